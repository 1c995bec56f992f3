// The viewport's planet pictures on the machine's GL driver: the planet preview technique (every
// specialisation) and the final planet technique (both water settings) build, and a Planet Noise node
// renders as a displaced sphere both in the preview (viewing the planet node) and in the final render
// (viewing a Renderer fed by it). The pictures are saved as PNG for a person to look at.
#include <cmath>

#include "relvyn/nodes/node_planet_heightmap_noise.h"
#include "relvyn/nodes/node_renderer.h"
#include "relvyn/terrain/terrain_atmosphere.h"
#include "relvyn/terrain/terrain_render_final.h"
#include "render_passes_fixture.h"
#include "render_picture.h"

namespace {

using namespace render_passes_test;
using namespace relvyn::terrain;
namespace nodes = relvyn::nodes;
namespace sr = shader_reference;
using terrain_test::stdout_lines;

constexpr i32 VIEW_W = 44, VIEW_H = 30;  // not multiples of 8

struct Hdr {
    int w = 0, h = 0;
    std::vector<f32> rgba;
    sr::vec3 at(int x, int y) const {
        const f32* p = &rgba[(size_t)(4 * (y * w + x))];
        return {p[0], p[1], p[2]};
    }
    f64 luminance(int x, int y) const {
        const sr::vec3 c = at(x, y);
        return (f64)c.x + c.y + c.z;
    }
};

// The picture a person looks at: gamma 2.2 and rows flipped so that the view's top is the PNG's top.
render_picture::Picture picture_of(const Hdr& hdr) {
    render_picture::Picture p{hdr.w, hdr.h, std::vector<uint8_t>((size_t)(4 * hdr.w * hdr.h))};
    for (int y = 0; y < hdr.h; ++y)
        for (int x = 0; x < hdr.w; ++x) {
            const sr::vec3 c = hdr.at(x, hdr.h - 1 - y);
            uint8_t* q = &p.rgba[(size_t)(4 * (y * hdr.w + x))];
            const float v[3] = {c.x, c.y, c.z};
            for (int i = 0; i < 3; ++i)
                q[i] = (uint8_t)std::lround(std::pow(std::fmin(std::fmax(v[i], 0.0f), 1.0f), 1.0f / 2.2f) * 255.0f);
            q[3] = 255;
        }
    return p;
}

class Planet_Gl : public Passes_Gl {
protected:
    void SetUp() override {
        Passes_Gl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* name : {"render_final_3D", "compute_lightmap", "render_preview_planet_3D", "render_final_planet_3D"}) {
            const std::string text = viewport_technique_text(name);
            ASSERT_FALSE(text.empty()) << name;
            engine_test::install_technique(&qri_ctx, text);
        }
        terrain_render_passes = Render_Pass_Procs{.atmosphere_frame_update = atmosphere_render_step};
        install_cache_and_preview_passes(terrain_render_passes);
        draw_water_texture_once(terrain_render_passes);
        install_final_passes(terrain_render_passes);
    }
    void TearDown() override {
        terrain_render_passes = program_render_passes();
        Passes_Gl::TearDown();
    }

    template <class T>
    T* add_node() {
        T* n = nullptr;
        stdout_lines([&] { n = graph::new_node<T>(&registry); });
        EXPECT_NE(n, nullptr);
        if (n) graph::add_node_without_selecting(&graph, &n->node.node);
        return n;
    }

    // Terrain frames until the node's outputs are computed.
    void compute(nodes::Node* viewed) {
        bool settled = false;
        for (int i = 0; i < 5000 && !settled; ++i) {
            stdout_lines([&] {
                graph::update_graph(&graph, 0.0);
                terrain_update(&tc, ++frame_id, viewed->node.id, 0);
            });
            qri::execute(&qri_ctx);
            settled = !viewed->has_to_update;
            if (i > 20) SDL_Delay(1);
        }
        ASSERT_TRUE(settled);
        finish();
    }

    // Moves the camera and restarts the running average, as the program does on a camera change.
    void look(sr::vec3 position, sr::vec3 target, f32 fov = 0.9f) {
        tc.accumulation_index = tc.accumulation_count = 0;
        const sr::vec3 f = sr::normalize(target - position);
        const sr::vec3 world_up = std::fabs(f.z) > 0.99f ? sr::vec3{0, 1, 0} : sr::vec3{0, 0, 1};
        const sr::vec3 r = sr::normalize(sr::cross(f, world_up));
        const sr::vec3 u = sr::cross(r, f);
        tc.camera.position = {position.x, position.y, position.z};
        tc.camera.forward = {f.x, f.y, f.z};
        tc.camera.right = {r.x, r.y, r.z};
        tc.camera.up = {u.x, u.y, u.z};
        tc.camera.field_of_view = fov;
    }

    // One viewport frame; true when it drew in 3D.
    bool frame() {
        tc.render_timers_used = {};
        // Drawn anew even when nothing it reads changed since the last frame (which would present that
        // frame's picture instead).
        tc.drawn_inputs_valid = false;
        Viewport_View v;
        v.size = {(u32)VIEW_W, (u32)VIEW_H};
        stdout_lines([&] {
            terrain_render(&tc, ++frame_id, nodes::MIP_Accuracy_Extended::_1m, nodes::MIP_Accuracy_Extended::max, 0, false,
                           {1, 1, 1}, {0.2f, 0.2f, 0.2f}, v, false);
        });
        return tc.render_timers_used[static_cast<usize>(Timed_Pass::preview_3D)];
    }
    void frame_until_drawn() {
        for (int i = 0; i < 6000; ++i) {
            const bool drawn = frame();
            qri::execute(&qri_ctx);
            if (drawn) return;
            SDL_Delay(1);
        }
        FAIL() << "no 3D frame";
    }

    Hdr read_hdr() {
        finish();
        Hdr h;
        h.rgba = read_level(tc.renderHDR[(usize)(tc.renderHDR_index & 1)], 0, h.w, h.h);
        return h;
    }

    // A Planet Noise node, computed; with `with_renderer` a Renderer fed by it.
    void planet_graph(bool with_renderer) {
        start(32, {VIEW_W, VIEW_H}, 32);
        if (HasFatalFailure()) return;
        planet = add_node<nodes::Node_Planet_Heightmap_Noise>();
        ASSERT_NE(planet, nullptr);
        if (with_renderer) {
            renderer = add_node<nodes::Node_Renderer>();
            ASSERT_NE(renderer, nullptr);
            ASSERT_TRUE(graph::link_pin(&registry, planet->node.node.outputs[0], renderer->node.node.inputs[0]).ok);
        }
        compute(&planet->node);
        tc.viewed_node_id = with_renderer ? renderer->node.node.id : planet->node.node.id;
        tc.viewed_output = with_renderer ? -1 : 0;
        // Seen from -y at 160 units: +x is to the right of the picture.
        look({0, -160, 0}, {0, 0, 0});
    }

    // The mean luminance of the square of half-side 2 around (x, y).
    static f64 patch(const Hdr& hdr, int x, int y) {
        f64 s = 0;
        for (int j = -2; j <= 2; ++j)
            for (int i = -2; i <= 2; ++i) s += hdr.luminance(x + i, y + j);
        return s / 25.0;
    }

    // The picture within tolerance of its golden PNG (written from it when RELVYN_UPDATE_GOLDEN is set).
    void expect_golden(const std::string& name, const Hdr& hdr) {
        const int differences = render_picture::golden_differences(name, picture_of(hdr));
        EXPECT_GE(differences, 0) << render_picture::golden_path(name);
        EXPECT_LE(differences, hdr.w * hdr.h / 50) << name;
    }

    u64 frame_id = 0;
    nodes::Node_Planet_Heightmap_Noise* planet = nullptr;
    nodes::Node_Renderer* renderer = nullptr;
};

// Every specialisation of the preview and both final configurations build on the driver.
TEST_F(Planet_Gl, EveryPlanetProgramBuilds) {
    start(32, {VIEW_W, VIEW_H}, 32);
    if (HasFatalFailure()) return;
    for (usize i = 0; i < tc.preview_3D_programs.size(); ++i) {
        qri::Technique_Program* p = tc.preview_3D_programs[i];
        if (!p) continue;
        EXPECT_NE(ready(p), nullptr) << i;
    }
    qri::Technique* preview = qri::find_technique(&qri_ctx, "render_preview_planet_3D");
    ASSERT_NE(preview, nullptr);
    qri::Technique_Configuration* c = preview->configurations.lookup("FOR_MAIN");
    ASSERT_NE(c, nullptr);
    for (usize row = 0; row < 7; ++row) EXPECT_NE(ready(qri::technique_configuration_get_program(*c, row)), nullptr) << row;
    for (usize water = 0; water < 2; ++water) EXPECT_NE(ready(tc.final_planet_3D_programs[water]), nullptr) << water;
}

// Viewing a Planet Noise node without a Renderer: the preview's grey relief lit from the default sun
// (azimuth 45, elevation 30 degrees: from +x, +y and above) in the middle of the picture, black space in
// the corners, finite values everywhere.
TEST_F(Planet_Gl, PlanetNoisePreviewShowsALitSphereInBlackSpace) {
    planet_graph(false);
    if (HasFatalFailure()) return;
    frame_until_drawn();
    const Hdr hdr = read_hdr();
    render_picture::save("preview3d_planet_noise", picture_of(hdr));
    ASSERT_EQ(hdr.w, VIEW_W);
    for (f32 v : hdr.rgba) ASSERT_TRUE(std::isfinite(v));
    // The corners miss the sphere (angular radius asin(51 / 160), about 0.32 of the 0.45 half field).
    for (auto [x, y] : {std::pair{0, 0}, {VIEW_W - 1, 0}, {0, VIEW_H - 1}, {VIEW_W - 1, VIEW_H - 1}})
        EXPECT_LT(hdr.luminance(x, y), 1e-3) << x << ", " << y;
    // The sphere: the lit right (+x) half is brighter than the left, and brighter than space.
    const f64 right = patch(hdr, VIEW_W / 2 + 5, VIEW_H / 2), left = patch(hdr, VIEW_W / 2 - 6, VIEW_H / 2);
    EXPECT_GT(right, 0.01);
    EXPECT_GT(right, left) << "right " << right << ", left " << left;
}

// A Renderer fed by a Planet Noise node, the sun in +x at the horizon, no atmosphere: the final planet
// render shows the lit right half far brighter than the dark left half (the terminator runs down the
// middle) with finite values, with and without the atmosphere and with displacement 0 (the smooth base
// sphere); inside the base sphere only stars show.
TEST_F(Planet_Gl, PlanetNoiseFinalRenderIsLitOnTheSunSide) {
    planet_graph(true);
    if (HasFatalFailure()) return;
    renderer->azimuth = 90;
    renderer->elevation = 0;
    renderer->background_atm_active = false;
    frame_until_drawn();
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(frame());
    const Hdr hdr = read_hdr();
    render_picture::save("final3d_planet_noise", picture_of(hdr));
    for (f32 v : hdr.rgba) ASSERT_TRUE(std::isfinite(v));
    const f64 lit = patch(hdr, VIEW_W / 2 + 6, VIEW_H / 2), dark = patch(hdr, VIEW_W / 2 - 7, VIEW_H / 2);
    EXPECT_GT(lit, 0.05);
    EXPECT_GT(lit, 4.0 * dark) << "lit " << lit << ", dark " << dark;

    // With the atmosphere on: still finite, the picture saved.
    renderer->background_atm_active = true;
    tc.accumulation_index = tc.accumulation_count = 0;
    frame_until_drawn();
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(frame());
    const Hdr with_atmosphere = read_hdr();
    render_picture::save("final3d_planet_noise_atmosphere", picture_of(with_atmosphere));
    for (f32 v : with_atmosphere.rgba) ASSERT_TRUE(std::isfinite(v));

    // Displacement 0: the base sphere itself, smooth, lit the same way.
    renderer->background_atm_active = false;
    renderer->planet_displacement = 0;
    tc.accumulation_index = tc.accumulation_count = 0;
    frame_until_drawn();
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(frame());
    const Hdr smooth = read_hdr();
    render_picture::save("final3d_planet_smooth", picture_of(smooth));
    for (f32 v : smooth.rgba) ASSERT_TRUE(std::isfinite(v));
    const f64 smooth_lit = patch(smooth, VIEW_W / 2 + 6, VIEW_H / 2), smooth_dark = patch(smooth, VIEW_W / 2 - 7, VIEW_H / 2);
    EXPECT_GT(smooth_lit, 0.05);
    EXPECT_GT(smooth_lit, 4.0 * smooth_dark) << "lit " << smooth_lit << ", dark " << smooth_dark;

    // From inside the base sphere no surface is seen, only the star field, which depends on the view
    // direction alone: two camera positions inside give the same picture.
    auto inside_at = [&](f32 y, const char* name) {
        look({0, y, 0}, {0, y + 10, 0});
        frame_until_drawn();
        for (int i = 0; i < 2; ++i) EXPECT_TRUE(frame());
        const Hdr h = read_hdr();
        render_picture::save(name, picture_of(h));
        return h;
    };
    const Hdr near_centre = inside_at(-5, "final3d_planet_inside_a");
    const Hdr far_from_centre = inside_at(-40, "final3d_planet_inside_b");
    f64 most = 0;
    for (usize i = 0; i < near_centre.rgba.size(); ++i) {
        ASSERT_TRUE(std::isfinite(near_centre.rgba[i]));
        most = std::fmax(most, std::fabs((f64)near_centre.rgba[i] - (f64)far_from_centre.rgba[i]));
    }
    EXPECT_LT(most, 1e-3);
}

// The final planet render's pictures against their goldens, and what they must show: with every star
// bright (big sprites), starlight off the planet but none on its night side (the surface replaces the
// stars); the night side darker than the lit side; and with displacement 0 a smooth sphere whose lit
// side varies less from pixel to pixel than the displaced relief.
TEST_F(Planet_Gl, FinalPlanetStarsOffThePlanetAndASmoothSphereAtDisplacementZero) {
    planet_graph(true);
    if (HasFatalFailure()) return;
    renderer->azimuth = 90;
    renderer->elevation = 0;
    renderer->background_atm_active = false;
    renderer->star_bright_chance = 100;
    renderer->star_mask = 0;
    u64 renders = 0;
    // Eight accumulated frames from a fixed frame number, so that the pixel seeds do not depend on how
    // many frames the programs took to build.
    auto render = [&](const char* name) {
        tc.accumulation_index = tc.accumulation_count = 0;
        frame_until_drawn();
        tc.accumulation_index = tc.accumulation_count = 0;
        frame_id = 100000 * ++renders;
        for (int i = 0; i < 8; ++i) EXPECT_TRUE(frame());
        const Hdr hdr = read_hdr();
        for (f32 v : hdr.rgba) EXPECT_TRUE(std::isfinite(v)) << name;
        expect_golden(name, hdr);
        return hdr;
    };
    const Hdr relief = render("final3d_planet_stars");
    // The planet's disc covers about asin(51 / 160) / 0.45 of the half height: rows within 9 of the
    // middle, columns within 9 of the middle, lie on it.
    f64 night = 0, space = 0;
    for (int y = VIEW_H / 2 - 6; y <= VIEW_H / 2 + 6; ++y)
        for (int x = VIEW_W / 2 - 8; x <= VIEW_W / 2 - 3; ++x) night = std::fmax(night, relief.luminance(x, y));
    for (int y = 0; y < VIEW_H; ++y)
        for (int x = 0; x < 6; ++x) space += relief.luminance(x, y) + relief.luminance(VIEW_W - 1 - x, y);
    EXPECT_LT(night, 1e-3) << "no stars on the night side";
    EXPECT_GT(space, 0.05) << "starlight off the planet";
    const f64 lit = patch(relief, VIEW_W / 2 + 6, VIEW_H / 2);
    EXPECT_GT(lit, 0.05);

    // How much the lit side's luminance varies from pixel to pixel along the middle rows.
    auto roughness = [](const Hdr& h) {
        f64 sum = 0;
        for (int y = VIEW_H / 2 - 4; y <= VIEW_H / 2 + 4; ++y)
            for (int x = VIEW_W / 2 + 2; x <= VIEW_W / 2 + 8; ++x)
                sum += std::fabs(h.luminance(x - 1, y) - 2 * h.luminance(x, y) + h.luminance(x + 1, y));
        return sum;
    };
    renderer->planet_displacement = 0;
    const Hdr smooth = render("final3d_planet_base_sphere");
    EXPECT_GT(patch(smooth, VIEW_W / 2 + 6, VIEW_H / 2), 0.05);
    EXPECT_LT(roughness(smooth), 0.5 * roughness(relief))
        << "smooth " << roughness(smooth) << ", displaced " << roughness(relief);
}

// The preview of the planet node (no Renderer) against its golden.
TEST_F(Planet_Gl, PlanetNoisePreviewGolden) {
    planet_graph(false);
    if (HasFatalFailure()) return;
    frame_until_drawn();
    frame_id = 100000;
    ASSERT_TRUE(frame());
    const Hdr hdr = read_hdr();
    for (f32 v : hdr.rgba) ASSERT_TRUE(std::isfinite(v));
    expect_golden("preview3d_planet_node", hdr);
}

}  // namespace
