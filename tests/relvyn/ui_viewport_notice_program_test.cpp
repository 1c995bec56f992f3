// The graph-error notice in the real program: a project of Noise -> Dent -> Renderer whose Dent has no
// warp shows the notice over the panel's background and no terrain; the same project with a Warp Noise
// linked into the Dent's warp shows the terrain image where the background was (screenshots kept as PNG).
#include <map>

#include "relvyn/nodes/node_heightmap_dent.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_renderer.h"
#include "relvyn/nodes/node_warp_noise.h"
#include "viewport_run_fixture.h"

namespace {

using viewport_run::Picture;

// A grid of places over the 3D view (the left half of the window, below the panel's header and above the
// timeline), without the middle band where the notice stands.
std::vector<std::array<int, 2>> view_grid(const Picture& p) {
    std::vector<std::array<int, 2>> out;
    for (int y = p.height * 10 / 100; y < p.height * 60 / 100; y += 8) {
        if (std::abs(y - p.height * 35 / 100) < p.height * 12 / 100) continue;
        for (int x = p.width * 3 / 100; x < p.width * 47 / 100; x += 8) out.push_back({x, y});
    }
    return out;
}

// The most frequent colour of the grid and the share of the grid in it.
std::pair<std::array<int, 3>, f64> commonest(const Picture& p) {
    std::map<std::array<int, 3>, int> count;
    const auto grid = view_grid(p);
    for (const auto& [x, y] : grid) ++count[p.at(x, y)];
    auto best = count.begin();
    for (auto it = count.begin(); it != count.end(); ++it)
        if (it->second > best->second) best = it;
    return {best->first, f64(best->second) / f64(grid.size())};
}

// The camera gizmo's "Z" disc at full value, (0, 0.54, 1) times 255 truncated: drawn only with the 3D view.
constexpr std::array<int, 3> Z_DISC{0, 137, 255};
bool gizmo_shown(const Picture& p) {
    int n = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width / 2; ++x) n += viewport_run::near(p.at(x, y), Z_DISC, 6);
    return n >= 20;
}

// The share of the grid that is lit (not near black) and not within a few levels of `colour`.
f64 share_lit_besides(const Picture& p, std::array<int, 3> colour) {
    const auto grid = view_grid(p);
    int n = 0;
    for (const auto& [x, y] : grid)
        n += viewport_run::brightness(p.at(x, y)) > 60 && !viewport_run::near(p.at(x, y), colour, 3);
    return f64(n) / f64(grid.size());
}

int brightness_at_view(const Picture& p) { return viewport_run::brightness(p.at(p.width / 4, p.height / 2)); }

class Viewport_Notice_Program : public viewport_run::Viewport_Run_Test {
protected:
    Viewport_Notice_Program() : Viewport_Run_Test("ui_viewport") {}

    void write_project(bool warp) {
        relvyn::Project* p = relvyn::new_project_with_graph();
        p->settings.terrain_size_in_meters = 128;
        p->settings.planet_resolution = 128;
        auto* noise = add<relvyn::nodes::Node_Heightmap_Noise>(p);
        auto* dent = add<relvyn::nodes::Node_Heightmap_Dent>(p);
        auto* renderer = add<relvyn::nodes::Node_Renderer>(p);
        link(&noise->node.node, 0, &dent->node.node, 0);
        link(&dent->node.node, 0, &renderer->node.node, 0);
        if (warp) link(&add<relvyn::nodes::Node_Warp_Noise>(p)->node.node, 0, &dent->node.node, 1);
        write(p);
    }
};

TEST_F(Viewport_Notice_Program, TheNoticeStandsOnThePanelBackgroundUntilTheGraphIsFixed) {
    write_project(false);
    Run broken = start();
    ASSERT_NE(broken.window, 0u) << broken.program->stop().err;
    // The panel drawn, then a few more frames: the view stays one flat colour around the notice.
    ASSERT_TRUE(look_until(broken, "notice_first", [](const Picture& p) { return brightness_at_view(p) > 0; }).ok());
    frames(broken, 5);
    const Picture notice = look_until(broken, "notice_background", [](const Picture&) { return true; });
    ASSERT_TRUE(notice.ok());
    end(broken);
    EXPECT_FALSE(gizmo_shown(notice)) << "the 3D view was drawn";
    const auto [background, share] = commonest(notice);
    EXPECT_GT(share, 0.95) << "the view around the notice is not the plain panel background";

    write_project(true);
    Run fixed = start();
    ASSERT_NE(fixed.window, 0u) << fixed.program->stop().err;
    // The view drawn (its gizmo shows), and the sky and the terrain where the background was.
    const Picture terrain = look_until(fixed, "notice_fixed", [&](const Picture& p) {
        return gizmo_shown(p) && share_lit_besides(p, background) > 0.8;
    });
    EXPECT_TRUE(terrain.ok()) << "the view shows no terrain image over the panel background (" << background[0] << ", " << background[1]
                              << ", " << background[2] << ")";
    end(fixed);
}

}  // namespace
