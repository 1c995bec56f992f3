// The viewport frame with the program's own pass table: the terrain engine started by `terrain_init`
// as the application starts it, on the real shader tree, with `terrain_render_passes` left as the
// program has it. A camera above the ground looking up must show the sky after tone mapping, both in
// the 3D preview of an empty graph and in the final render of a Noise -> Renderer graph in each
// render mode; the pictures are saved as PNG in the build's test output folder.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_renderer.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/terrain/engine.h"
#include "relvyn/terrain/terrain_render.h"
#include "relvyn/terrain/terrain_render_converge.h"
#include "render_picture.h"
#include "terrain_gl_fixture.h"

namespace {

namespace nodes = relvyn::nodes;
using namespace relvyn::terrain;
using render_picture::Picture;
using terrain_test::stdout_lines;

constexpr u32 VIEW_W = 160, VIEW_H = 90;
constexpr u32 TERRAIN_METERS = 2048, TERRAIN_TEXELS = 64;

class Render_Program_Table_Gl : public terrain_test::TerrainGl {
protected:
    void SetUp() override {
        TerrainGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        stdout_lines([&] { nodes::register_node_types(&registry); });
        graph.registry = &registry;
        // The program's start of the engine; the pass table is the one the program runs with.
        init(TERRAIN_METERS, (f32)TERRAIN_METERS / (f32)TERRAIN_TEXELS, {(i32)VIEW_W, (i32)VIEW_H});
        ASSERT_TRUE(tc.initialized);
        run_frames();
        // Above the ground (the terrain lies in z 0..100), looking 50 degrees up: every ray of the view
        // leaves the terrain's box upwards.
        const f32 up = 50.0f * 3.14159265f / 180.0f;
        tc.camera.position = {0, -130, 120};
        tc.camera.forward = {0, std::cos(up), std::sin(up)};
        tc.camera.right = {1, 0, 0};
        tc.camera.up = {0, -std::sin(up), std::cos(up)};
        tc.camera.field_of_view = 0.9f;
    }

    void TearDown() override {
        if (started) {
            while (!graph.nodes.empty()) graph::remove_node(&graph, graph.nodes.back());
            graph::registry_fini(&registry);
            run_frames();
        }
        TerrainGl::TearDown();
    }

    // One viewport frame; true when it reached tone mapping.
    bool frame() {
        stdout_lines([&] {
            Viewport_View view;
            view.size = {VIEW_W, VIEW_H};
            terrain_render(&tc, ++frame_id, nodes::MIP_Accuracy_Extended::_1m, nodes::MIP_Accuracy_Extended::max, 0,
                           false, {1, 1, 1}, {0.2f, 0.2f, 0.2f}, view, false);
        });
        const bool toned = tc.render_timers_used[static_cast<usize>(Timed_Pass::tonemapping)];
        qri::execute(&qri_ctx);
        return toned;
    }

    // Frames until one is tone-mapped (the programs build meanwhile), then one more.
    void frames_until_tone_mapped() {
        for (int i = 0; i < 100000; ++i)
            if (frame()) {
                // Drawn anew although nothing it reads changed (it would present the last picture).
                tc.drawn_inputs_valid = false;
                frame();
                return;
            }
        FAIL() << "no frame reached tone mapping";
    }

    // Terrain frames until the node's outputs are computed.
    void compute(nodes::Node* node) {
        for (int i = 0; i < 100000 && node->has_to_update; ++i) {
            stdout_lines([&] {
                graph::update_graph(&graph, 0.0);
                terrain_update(&tc, ++frame_id, node->node.id, 0);
            });
            qri::execute(&qri_ctx);
        }
        ASSERT_FALSE(node->has_to_update);
    }

    Picture main_render() {
        run_frames();
        glFinish();
        Picture p{(int)tc.main_render->extent[0], (int)tc.main_render->extent[1], {}};
        p.rgba.resize((size_t)(4 * p.w * p.h));
        glGetTextureImage(name_of(tc.main_render), 0, GL_RGBA, GL_UNSIGNED_BYTE, (GLsizei)p.rgba.size(), p.rgba.data());
        return p;
    }

    // The tone-mapped picture is a sky: every pixel bluer than it is red and visibly lit (a black HDR
    // texture maps to black), the sun's disc and its glow excepted (at most a twentieth of the view).
    void expect_sky(const std::string& name) {
        const Picture p = main_render();
        render_picture::save(name, p);
        ASSERT_EQ(p.w, (int)VIEW_W);
        ASSERT_EQ(p.h, (int)VIEW_H);
        int sky = 0, black = 0;
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) {
                const uint8_t* c = p.at(x, y);
                sky += c[2] > c[0] && c[2] >= 24;
                black += c[0] == 0 && c[1] == 0 && c[2] == 0;
            }
        EXPECT_EQ(black, 0) << name;
        EXPECT_GE(sky, p.w * p.h * 19 / 20) << name;
    }

    // Noise -> Renderer, the noise computed and the Renderer viewed; null after a failure.
    nodes::Node_Renderer* noise_renderer() {
        auto* noise = graph::new_node<nodes::Node_Heightmap_Noise>(&registry);
        auto* renderer = graph::new_node<nodes::Node_Renderer>(&registry);
        EXPECT_TRUE(noise && renderer);
        if (!noise || !renderer) return nullptr;
        graph::add_node_without_selecting(&graph, &noise->node.node);
        graph::add_node_without_selecting(&graph, &renderer->node.node);
        EXPECT_TRUE(graph::link_pin(&registry, noise->node.node.outputs[0], renderer->node.node.inputs[0]).ok);
        compute(&noise->node);
        tc.viewed_node_id = renderer->node.node.id;
        tc.viewed_output = -1;
        return renderer;
    }

    graph::Registry registry;
    u64 frame_id = 0;
};

// Nothing viewed, no Renderer: the 3D preview of the default heightmap draws its sky gradient.
TEST_F(Render_Program_Table_Gl, FreshEngineLookingUpShowsTheSky) {
    frames_until_tone_mapped();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(tc.render_timers_used[static_cast<usize>(Timed_Pass::preview_3D)]);
    expect_sky("program_table_preview_sky");
}

// Noise -> Renderer, viewing the Renderer: the final render's sky from the atmosphere's sky-view table,
// in each render mode.
TEST_F(Render_Program_Table_Gl, NoiseRendererLookingUpShowsTheSkyInEachMode) {
    nodes::Node_Renderer* renderer = noise_renderer();
    if (HasFailure() || !renderer) return;
    const char* names[] = {"program_table_final_raymarching", "program_table_final_pathtracing",
                           "program_table_final_lightmap"};
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(names[mode]);
        renderer->render_mode = (nodes::Render_Mode)mode;
        frames_until_tone_mapped();
        if (HasFatalFailure()) return;
        EXPECT_TRUE(tc.render_timers_used[static_cast<usize>(Timed_Pass::preview_3D)]);
        expect_sky(names[mode]);
    }
}

// Noise -> Renderer seen from above the terrain, in each render mode: six samples drawn whole, one a
// frame, and the same six split as a small budget splits them (a first sample of 4 x 4 pixels, then
// bands of 24 rows over four frames a sample) leave the same accumulation and the same picture. The
// coarse first sample is one colour per block, and half-way through a sample the rows not drawn yet
// still hold the accumulation as it stood.
TEST_F(Render_Program_Table_Gl, SamplesSplitAcrossFramesGiveThePictureOfWholeSamples) {
    nodes::Node_Renderer* renderer = noise_renderer();
    if (HasFailure() || !renderer) return;
    const f32 down = 35.0f * 3.14159265f / 180.0f;
    tc.camera.forward = {0, std::cos(down), -std::sin(down)};
    tc.camera.up = {0, std::sin(down), std::cos(down)};

    const auto hdr = [&] {
        glFinish();
        std::vector<f32> v((size_t)4 * VIEW_W * VIEW_H);
        glGetTextureImage(name_of(tc.renderHDR[(usize)(tc.renderHDR_index & 1)]), 0, GL_RGBA, GL_FLOAT,
                          (GLsizei)(v.size() * sizeof(f32)), v.data());
        return v;
    };
    // Restarts the accumulation at the same frame id and draws frames until `samples` are accumulated.
    const auto restart = [&](u32 rows, u32 step) {
        tc.final_progress.fixed_rows = rows;
        tc.final_progress.fixed_step = step;
        tc.accumulation_index = tc.accumulation_count = 0;
        frame_id = 5000;
    };
    const auto samples = [&](i64 n) {
        int frames = 0;
        while (tc.accumulation_index < n && frames < 1000) {
            frame();
            ++frames;
        }
        return frames;
    };
    // The samples are compared one by one: no run stops before the cap.
    tc.final_convergence.fixed_samples = FINAL_SAMPLE_CAP;
    const char* names[] = {"raymarching", "pathtracing", "lightmap"};
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(names[mode]);
        renderer->render_mode = (nodes::Render_Mode)mode;
        // The programs of the mode are built first.
        restart(0, 0);
        samples(1);

        restart(0, 0);
        EXPECT_EQ(samples(6), 6);
        const std::vector<f32> whole = hdr();
        const Picture whole_picture = main_render();

        restart(24, 4);
        EXPECT_EQ(samples(1), 1);
        const std::vector<f32> coarse = hdr();
        const Picture coarse_picture = main_render();
        int uneven_blocks = 0;
        for (u32 y = 0; y < VIEW_H; ++y)
            for (u32 x = 0; x < VIEW_W; ++x)
                for (int c = 0; c < 3; ++c)
                    uneven_blocks += coarse[4 * (y * VIEW_W + x) + c] != coarse[4 * ((y & ~3u) * VIEW_W + (x & ~3u)) + c];
        EXPECT_EQ(uneven_blocks, 0);
        // Sample 1 after two of its four bands: the picture's 48 top rows (the image's last) are new, the
        // rest carried over.
        frame();
        frame();
        EXPECT_EQ(tc.accumulation_index, 1);
        const std::vector<f32> half = hdr();
        int carried = 0, drawn = 0;
        for (u32 y = 0; y < VIEW_H; ++y)
            for (u32 x = 0; x < VIEW_W; ++x) {
                const usize i = 4 * (y * VIEW_W + x);
                const bool same = half[i] == coarse[i] && half[i + 1] == coarse[i + 1] && half[i + 2] == coarse[i + 2];
                const bool top = y >= VIEW_H - 48;
                (top ? drawn : carried) += top ? !same : same;
            }
        EXPECT_EQ(carried, (int)(VIEW_W * (VIEW_H - 48)));
        EXPECT_GT(drawn, (int)(VIEW_W * 48 / 2));
        // The picture shows the bands: their rows are tone mapped anew, the others are the picture the
        // first sample left.
        const Picture half_picture = main_render();
        int kept_pixels = 0, new_pixels = 0;
        for (u32 y = 0; y < VIEW_H; ++y)
            for (u32 x = 0; x < VIEW_W; ++x) {
                const bool same = std::memcmp(half_picture.at((int)x, (int)y), coarse_picture.at((int)x, (int)y), 4) == 0;
                if (y >= VIEW_H - 48) new_pixels += !same;
                else kept_pixels += same;
            }
        EXPECT_EQ(kept_pixels, (int)(VIEW_W * (VIEW_H - 48)));
        EXPECT_GT(new_pixels, (int)(VIEW_W * 48 / 2));
        EXPECT_EQ(samples(6), 4 * 5 - 2);

        const std::vector<f32> split = hdr();
        const Picture split_picture = main_render();
        render_picture::save(std::string("program_table_split_whole_") + names[mode], whole_picture);
        render_picture::save(std::string("program_table_split_bands_") + names[mode], split_picture);
        ASSERT_EQ(split.size(), whole.size());
        int differing = 0;
        for (usize i = 0; i < whole.size(); ++i) differing += std::abs(split[i] - whole[i]) > 1e-6f * std::max(1.0f, std::abs(whole[i]));
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(render_picture::count_differences(whole_picture, split_picture, 1), 0);
    }
    tc.final_progress.fixed_rows = tc.final_progress.fixed_step = 0;
    tc.final_convergence.fixed_samples = 0;
}

// Noise -> Renderer seen from above the terrain, in each render mode: the render stops by itself once
// its picture no longer changes visibly, and that picture lies within a level on average, and within a
// level over any area of the view (99 % of its blocks), of the one of FINAL_SAMPLE_CAP samples with the
// same seeds. Ray marching, whose samples differ only in their jitter, stops after a few samples; path
// tracing, much noisier, takes more; the light map, whose picture keeps changing while the map fills in,
// does not stop before its picture is as close. The pictures are saved for a person to look at.
TEST_F(Render_Program_Table_Gl, TheFinalRenderStopsOnceItsPictureSettlesWithinALevelOfMoreSamples) {
    nodes::Node_Renderer* renderer = noise_renderer();
    if (HasFailure() || !renderer) return;
    const f32 down = 35.0f * 3.14159265f / 180.0f;
    tc.camera.forward = {0, std::cos(down), -std::sin(down)};
    tc.camera.up = {0, std::sin(down), std::cos(down)};
    // From a restart at the same frame id, frames until the render stops; the samples it took.
    const auto run = [&](i64 fixed) {
        tc.final_convergence.fixed_samples = fixed;
        tc.accumulation_index = tc.accumulation_count = 0;
        frame_id = 5000;
        for (int frames = 0; frames < 4 * FINAL_SAMPLE_CAP; ++frames) {
            frame();
            if (!tc.render_work_pending) break;
        }
        return tc.accumulation_index;
    };
    const char* names[] = {"raymarching", "pathtracing", "lightmap"};
    i64 taken[3] = {};
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(names[mode]);
        renderer->render_mode = (nodes::Render_Mode)mode;
        run(2);  // the mode's programs built
        taken[mode] = run(0);
        EXPECT_TRUE(tc.final_convergence.settled);
        const Picture settled = main_render();
        EXPECT_EQ(run(FINAL_SAMPLE_CAP), FINAL_SAMPLE_CAP);
        const Picture many = main_render();
        render_picture::save(std::string("program_table_settled_") + names[mode], settled);
        render_picture::save(std::string("program_table_settled_") + names[mode] + "_cap", many);
        const Picture_Difference d = picture_difference(settled.rgba, many.rgba, VIEW_W, VIEW_H, 4);
        std::cout << names[mode] << ": settled after " << taken[mode] << " samples; against " << FINAL_SAMPLE_CAP
                  << ": mean " << d.mean << ", blocks " << d.block << ", 99th percentile " << d.p99 << ", largest "
                  << d.max << "\n";
        EXPECT_GE(taken[mode], FINAL_FIRST_CHECK);
        EXPECT_LE(d.mean, 1.0);
        EXPECT_LE(d.block, 1.0);
    }
    EXPECT_LT(taken[0], FINAL_SAMPLE_CAP / 4) << "ray marching takes few samples";
    EXPECT_GT(taken[1], taken[0]) << "path tracing takes more";
    tc.final_convergence.fixed_samples = 0;
}

}  // namespace
