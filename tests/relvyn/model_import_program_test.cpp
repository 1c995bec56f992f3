// An imported model in the real program: a project whose Import Model node names the two-part FBX fixture
// (two squares in centimetres, 256 m and 128 m wide, placed apart by the file) with its heightmap and its
// colour linked into the Renderer, on a terrain of 1024 m. The model is drawn in its own colour, magenta,
// over the dark grey around it: the 3D view's screenshot (kept as PNG) shows two separate magenta areas.
#include <vector>

#include "relvyn/nodes/node_import_model.h"
#include "relvyn/nodes/node_renderer.h"
#include "viewport_run_fixture.h"

namespace {

using viewport_run::Picture;

// Red and blue well above green and near each other, as a lit magenta surface is (the gizmo's red "X"
// discs have far less blue than red).
bool magenta(std::array<int, 3> c) {
    return c[0] > 2 * c[1] + 30 && c[2] > 2 * c[1] + 30 && 10 * c[2] >= 6 * c[0] && 10 * c[0] >= 6 * c[2];
}

// The sizes (in pixels) of the 4-connected magenta areas of the left half of the picture (the 3D view),
// largest first.
std::vector<int> magenta_areas(const Picture& p) {
    const int w = p.width / 2, h = p.height;
    std::vector<char> seen(usize(w) * usize(h), 0);
    std::vector<int> sizes;
    std::vector<std::array<int, 2>> stack;
    for (int y0 = 0; y0 < h; ++y0)
        for (int x0 = 0; x0 < w; ++x0) {
            if (seen[usize(y0) * usize(w) + usize(x0)] || !magenta(p.at(x0, y0))) continue;
            int size = 0;
            stack.push_back({x0, y0});
            seen[usize(y0) * usize(w) + usize(x0)] = 1;
            while (!stack.empty()) {
                const auto [x, y] = stack.back();
                stack.pop_back();
                ++size;
                const std::array<int, 2> next[] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
                for (const auto& [nx, ny] : next) {
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    char& s = seen[usize(ny) * usize(w) + usize(nx)];
                    if (s || !magenta(p.at(nx, ny))) continue;
                    s = 1;
                    stack.push_back({nx, ny});
                }
            }
            sizes.push_back(size);
        }
    std::sort(sizes.rbegin(), sizes.rend());
    return sizes;
}

class Model_Import_Program : public viewport_run::Viewport_Run_Test {
protected:
    Model_Import_Program() : Viewport_Run_Test("model_import") {}
};

TEST_F(Model_Import_Program, BothPartsOfATwoPartModelShowInThe3DView) {
    relvyn::Project* p = relvyn::new_project_with_graph();
    p->settings.terrain_size_in_meters = 1024;
    p->settings.meters_per_pixel = 8;
    p->settings.planet_resolution = 128;
    auto* model = add<relvyn::nodes::Node_Import_Model>(p);
    model->filename = std::string(RELVYN_SOURCE_DIR "/tests/qam/fixtures/fbx/blender_parts_cm.fbx");
    model->scale = 100;
    auto* renderer = add<relvyn::nodes::Node_Renderer>(p);
    link(&model->node.node, 0, &renderer->node.node, 0);  // heightmap
    link(&model->node.node, 2, &renderer->node.node, 1);  // colour
    write(p);

    Run run = start();
    ASSERT_NE(run.window, 0u) << run.program->stop().err;
    // Areas of at least 200 pixels: each square covers thousands at this view, its edges and the gaps
    // between shadowed texels make small specks.
    const Picture shown = look_until(run, "two_parts", [](const Picture& pic) {
        const std::vector<int> areas = magenta_areas(pic);
        return areas.size() >= 2 && areas[1] >= 200;
    });
    EXPECT_TRUE(shown.ok()) << "no two magenta areas in the 3D view\n" << test_support::sandbox_logs(*box);
    end(run);
}

}  // namespace
