// The viewport renderer's picture passes on the machine's GL driver: the 2D preview of every kind of
// node texture (a Noise heightmap made by the engine, masks, warp fields, colours, the types without a
// texture), its placement, pan, zoom and reset; the bloom pyramid and tone mapping of uploaded HDR values
// in every tone curve. `main_render` and the bloom levels are read back and compared per pixel with the
// single-precision C++ versions of the techniques; every picture is saved as PNG in the build's test
// output folder, and a few are compared with golden PNGs.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "qrf/gizmos/gizmos.h"
#include "qrf/gizmos/meshes.h"
#include "qri/context.h"
#include "qri/technique.h"
#include "qri/record.h"
#include "relvyn/app/gizmos.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_renderer.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/terrain/engine.h"
#include "relvyn/terrain/internal.h"
#include "relvyn/terrain/terrain_render.h"
#include "render_picture.h"
#include "render_test_techniques.h"
#include "shader_reference_render.h"
#include "terrain_gl_fixture.h"

namespace {

namespace nodes = relvyn::nodes;
namespace ref = shader_reference::render;
using nodes::Texture_Type;
using render_picture::Picture;
using shader_reference::vec4;
using terrain_test::stdout_lines;
using namespace relvyn::terrain;

constexpr u32 TERRAIN_METERS = 2048;
constexpr u32 RESOLUTION = 128;
constexpr i32 VIEW_W = 160, VIEW_H = 96;  // bloom textures of 80 x 48 texels, six levels

class Render_Gl : public terrain_test::TerrainGl {
protected:
    void SetUp() override {
        TerrainGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        stdout_lines([&] { nodes::register_node_types(&registry); });
        graph.registry = &registry;
        render_test::install_stand_ins(&qri_ctx);
        init(TERRAIN_METERS, (f32)TERRAIN_METERS / (f32)RESOLUTION, {VIEW_W, VIEW_H});
        ASSERT_TRUE(tc.initialized);
        ASSERT_NE(tc.main_render, nullptr);
        ASSERT_NE(tc.preview_2D_programs[1], nullptr);
        ASSERT_NE(tc.tonemapping_program, nullptr);
        ASSERT_NE(tc.lightmap_program, nullptr) << "every program table entry resolves";
        run_frames();
    }

    void TearDown() override {
        terrain_render_passes = program_render_passes();
        if (started) {
            while (!graph.nodes.empty()) graph::remove_node(&graph, graph.nodes.back());
            graph::registry_fini(&registry);
            for (qri::Texture* t : made) qri::destroy_texture(t);
            run_frames();
        }
        TerrainGl::TearDown();
    }

    // The ready GPU program of a table entry (builds run in the background).
    qri::Program* ready(qri::Technique_Program* tp) {
        if (!tp) return nullptr;
        for (int i = 0; i < 4000; ++i) {
            const qri::Program_Evaluation e = qri::technique_program_evaluate(&qri_ctx, *tp);
            if (e.ready && e.program) return e.program;
            qri::execute(&qri_ctx);
            SDL_Delay(1);
        }
        ADD_FAILURE() << "program not ready";
        return nullptr;
    }

    qri::Texture* texture(qri::Texture_Format format, const ref::Image& img, const char* label) {
        qri::Texture* t = qri::create_texture(&qri_ctx, (u32)img.w, (u32)img.h, format, qri::Texture_Usage::STATIC, 1, label);
        EXPECT_NE(t, nullptr);
        if (!t) return nullptr;
        made.push_back(t);
        run_frames();
        upload(t, 0, img);
        return t;
    }

    static void upload(qri::Texture* t, int level, const ref::Image& img) {
        glTextureSubImage2D(name_of(t), level, 0, 0, img.w, img.h, GL_RGBA, GL_FLOAT, img.rgba.data());
    }

    static ref::Image read_level(const qri::Texture* t, int level) {
        ref::Image img(std::max((int)t->extent[0] >> level, 1), std::max((int)t->extent[1] >> level, 1));
        glGetTextureImage(name_of(t), level, GL_RGBA, GL_FLOAT, (GLsizei)(img.rgba.size() * 4), img.rgba.data());
        return img;
    }

    Picture read_main() {
        run_frames();
        glFinish();
        Picture p{(int)tc.main_render->extent[0], (int)tc.main_render->extent[1], {}};
        p.rgba.resize((size_t)(4 * p.w * p.h));
        glGetTextureImage(name_of(tc.main_render), 0, GL_RGBA, GL_UNSIGNED_BYTE, (GLsizei)p.rgba.size(), p.rgba.data());
        return p;
    }

    // The viewport cleared to the 2D background, as the frame does before the preview.
    void clear_2d_background() {
        const u32 draw_buffers[] = {0};
        const qri::Color_RGBA color[] = {{0.025f, 0.025f, 0.025f, 1.0f}};
        ASSERT_TRUE(qri::clear_target(tc.main_render_target, draw_buffers,
                                      qri::attachment_bit(qri::Target_Attachment_Kind::COLOR0), color));
    }

    static Picture preview_reference(ref::Preview_Variant variant, const ref::Image* input, const ref::Preview_View& v) {
        Picture p{v.width, v.height, std::vector<uint8_t>((size_t)(4 * v.width * v.height))};
        const uint8_t background = ref::unorm8(0.025f);
        for (int y = 0; y < v.height; ++y)
            for (int x = 0; x < v.width; ++x) {
                const auto px = ref::preview_2d_pixel(variant, input, v, x, y);
                const ref::Pixel c = px ? *px : ref::Pixel{background, background, background, 255};
                std::copy(c.begin(), c.end(), p.rgba.begin() + 4 * (y * v.width + x));
            }
        return p;
    }

    // The picture equals the reference within two levels but for a few pixels (one in a thousand) on
    // sample boundaries; both are saved. With a golden name, the golden PNG (written from the reference
    // when RELVYN_UPDATE_GOLDEN is set) must match as well.
    void expect_picture(const std::string& name, const Picture& got, const Picture& want, const char* golden = nullptr) {
        render_picture::save(name, got);
        render_picture::save(name + "_reference", want);
        const int allowed = got.w * got.h / 1000;
        EXPECT_LE(render_picture::count_differences(got, want, 2), allowed) << name;
        if (!golden) return;
        const std::string path = render_picture::golden_path(golden);
        if (std::getenv("RELVYN_UPDATE_GOLDEN")) render_picture::write_png(path, want);
        Picture g;
        ASSERT_TRUE(render_picture::read_png(path, g)) << path;
        EXPECT_LE(render_picture::count_differences(got, g, 3), allowed) << golden;
    }

    std::vector<qri::Texture*> made;
    graph::Registry registry;
    u64 frame_id = 0;
};

// ---- 2D preview ----------------------------------------------------------------------------------------

ref::Image pattern(int w, int h, const std::function<vec4(int, int)>& f) {
    ref::Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.set(x, y, f(x, y));
    return img;
}

TEST_F(Render_Gl, PreviewOfEachTextureKindMatchesTheReference) {
    using V = ref::Preview_Variant;
    using F = qri::Texture_Format;
    // Mask: exact 0 on the left, exact 1 on the right, a ramp of 16-bit values between.
    const ref::Image mask = pattern(32, 32, [](int x, int) {
        const f32 v = x < 10 ? 0.0f : x >= 22 ? 1.0f : std::round((f32)(x - 10) / 12.0f * 65535.0f) / 65535.0f;
        return vec4{v, 0, 0, 1};
    });
    const ref::Image no_warp(32, 32);
    const ref::Image warp = pattern(32, 32, [](int x, int y) {
        return vec4{0.04f * std::sin((f32)y * 0.3f), -0.03f * std::cos((f32)x * 0.2f), 0, 0};
    });
    // Colours of multiples of 1/256, exact in half precision.
    const ref::Image color = pattern(32, 32, [](int x, int y) {
        return vec4{(f32)(x * 8) / 256.0f, (f32)(y * 8) / 256.0f, (f32)((x + y) * 4) / 256.0f, 1};
    });
    struct Case {
        const char* name;
        Texture_Type type;
        V variant;
        F format;
        const ref::Image* input;  // none: the type's stand-in texture, black
        const char* golden;
    };
    const Case cases[] = {
        {"preview_mask", Texture_Type::Mask, V::Mask, F::R_UNORM16, &mask, "preview_mask"},
        {"preview_domain_zero", Texture_Type::Domain, V::Domain, F::RG_F32, &no_warp, "preview_domain_zero"},
        {"preview_domain_warped", Texture_Type::Domain, V::Domain, F::RG_F32, &warp, nullptr},
        {"preview_planet_domain_zero", Texture_Type::Planet_Domain, V::PlanetDomain, F::RGBA_F32, &no_warp, nullptr},
        {"preview_color", Texture_Type::Color, V::Color, F::RGBA_F16, &color, "preview_color"},
        {"preview_undefined", Texture_Type::Undefined, V::Undefined, F::R_F16, nullptr, nullptr},
        {"preview_normal", Texture_Type::Normal, V::Normal, F::RGBA_F16, nullptr, nullptr},
        {"preview_fourhalf", Texture_Type::FourHalf, V::Color, F::RGBA_F16, nullptr, nullptr},
        // Its own black default is a one-channel float texture; a black colour texture stands in.
        {"preview_onefloat", Texture_Type::OneFloat, V::Color, F::R_F32, nullptr, nullptr},
        {"preview_renderhdr", Texture_Type::RenderHDR, V::RenderHDR, F::RGBA_F32, nullptr, nullptr},
    };
    const ref::Image black(32, 32);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qri::Program* program = ready(tc.preview_2D_programs[static_cast<usize>(c.type)]);
        ASSERT_NE(program, nullptr);
        qri::Texture* input = c.input ? texture(c.format, *c.input, c.name) : nullptr;
        tc.preview_view = {0, 0, 0};
        clear_2d_background();
        render_preview_2d(&tc, program, c.type, input, nullptr);
        const Picture got = read_main();
        const Picture want = preview_reference(c.variant, c.input ? c.input : &black, {VIEW_W, VIEW_H, 0, 0, 0});
        expect_picture(c.name, got, want, c.golden);
    }
}

TEST_F(Render_Gl, PreviewSquareIsCentredPannedZoomedAboutTheCentreAndReset) {
    const ref::Image color = pattern(32, 32, [](int x, int y) {
        return vec4{(f32)(x * 8) / 256.0f, (f32)(y * 8) / 256.0f, (f32)((x ^ y) * 8) / 256.0f, 1};
    });
    qri::Texture* input = texture(qri::Texture_Format::RGBA_F16, color, "color");
    qri::Program* program = ready(tc.preview_2D_programs[static_cast<usize>(Texture_Type::Color)]);
    ASSERT_NE(program, nullptr);
    auto draw = [&](const char* name) {
        clear_2d_background();
        render_preview_2d(&tc, program, Texture_Type::Color, input, nullptr);
        const Picture got = read_main();
        expect_picture(name, got,
                       preview_reference(ref::Preview_Variant::Color, &color,
                                         {VIEW_W, VIEW_H, tc.preview_view[0], tc.preview_view[1], tc.preview_view[2]}));
        return got;
    };

    // Offset 0, zoom 0: the square spans the shorter side (96 pixels), centred, the rest is background.
    tc.preview_view = {0, 0, 0};
    const Picture centred = draw("preview_view_centred");
    EXPECT_EQ(centred.at(31, 48)[0], ref::unorm8(0.025f));   // left of the square
    EXPECT_NE(centred.at(33, 48)[0], centred.at(31, 48)[0]);  // inside it
    EXPECT_EQ(centred.at(129, 48)[0], ref::unorm8(0.025f));  // right of it

    // A pan moves the square by whole pixels: right by x, up by y.
    tc.preview_view_delta = {10, -6, 0};
    draw("preview_view_panned");
    EXPECT_EQ(tc.preview_view, (std::array<f32, 3>{10, -6, 0}));
    EXPECT_EQ(tc.preview_view_delta, (std::array<f32, 3>{0, 0, 0}));

    // Doubling the zoom doubles the offset, so the texture point at the centre stays there.
    tc.preview_view = {8, 4, 0};
    tc.preview_view_delta = {0, 0, std::log(2.0f)};
    draw("preview_view_zoomed");
    EXPECT_NEAR(tc.preview_view[0], 16.0f, 1e-4f);
    EXPECT_NEAR(tc.preview_view[1], 8.0f, 1e-4f);
    EXPECT_NEAR(tc.preview_view[2], std::log(2.0f), 1e-6f);

    // A reset returns to the centred view; the pan and zoom that came with it wait for the next pass.
    tc.preview_view = {5, 5, 1};
    tc.preview_view_delta = {3, 3, 0.5f};
    tc.preview_view_reset = true;
    const Picture reset = draw("preview_view_reset");
    EXPECT_EQ(render_picture::count_differences(reset, centred, 0), 0);
    EXPECT_FALSE(tc.preview_view_reset);
    EXPECT_EQ(tc.preview_view, (std::array<f32, 3>{0, 0, 0}));
    EXPECT_EQ(tc.preview_view_delta, (std::array<f32, 3>{3, 3, 0.5f}));
    draw("preview_view_after_reset");
    EXPECT_NEAR(tc.preview_view[0], 3.0f * std::exp(0.5f), 1e-4f);
    EXPECT_NEAR(tc.preview_view[2], 0.5f, 1e-6f);
}

// A Noise node's heightmap, made by the engine and shown by the frame in the "2D View" tab.
TEST_F(Render_Gl, FrameShowsTheNoiseHeightmapInTheTwoDimensionalView) {
    nodes::Node_Heightmap_Noise* noise = nullptr;
    stdout_lines([&] { noise = graph::new_node<nodes::Node_Heightmap_Noise>(&registry); });
    ASSERT_NE(noise, nullptr);
    graph::add_node_without_selecting(&graph, &noise->node.node);
    const u64 id = noise->node.node.id;
    bool settled = false;
    for (int i = 0; i < 5000 && !settled; ++i) {
        stdout_lines([&] {
            graph::update_graph(&graph, 0.0);
            terrain_update(&tc, ++frame_id, id, 0);
        });
        qri::execute(&qri_ctx);
        settled = !noise->node.has_to_update;
        if (i > 20) SDL_Delay(1);
    }
    ASSERT_TRUE(settled);
    run_frames();
    glFinish();

    Viewport_View view;
    view.size = {(u32)VIEW_W, (u32)VIEW_H};
    view.show_2d = true;
    tc.preview_view = {0, 0, 0};
    // The first frames may wait for programs still building; the 2D timer is used once it draws.
    for (int i = 0; i < 4000 && !tc.render_timers_used[static_cast<usize>(Timed_Pass::preview_2D)]; ++i) {
        terrain_render(&tc, ++frame_id, nodes::MIP_Accuracy_Extended::max, nodes::MIP_Accuracy_Extended::max, 0, false,
                       {}, {}, view, false);
        qri::execute(&qri_ctx);
        SDL_Delay(1);
    }
    ASSERT_TRUE(tc.render_timers_used[static_cast<usize>(Timed_Pass::preview_2D)]);
    const Picture got = read_main();
    const nodes::Texture_Data* out = nullptr;
    for (const nodes::Texture_Data& d : noise->node.textureData)
        if (d.texture_type == Texture_Type::Heightmap && d.allocation_type == nodes::Texture_Allocation::Output) out = &d;
    ASSERT_NE(out, nullptr);
    const ref::Image heights = read_level(out->texture[(usize)out->currentOutTexture], 0);
    f32 lowest = 1e9f, highest = -1e9f;
    for (usize i = 0; i < heights.rgba.size(); i += 4) lowest = std::min(lowest, heights.rgba[i]), highest = std::max(highest, heights.rgba[i]);
    EXPECT_GT(highest - lowest, 0.05f) << "a relief, not a flat map";
    expect_picture("preview_noise_heightmap", got,
                   preview_reference(ref::Preview_Variant::Heightmap, &heights, {VIEW_W, VIEW_H, 0, 0, 0}));
}

// ---- Bloom and tone mapping ----------------------------------------------------------------------------

ref::Image hdr_pattern(int w, int h) {
    return pattern(w, h, [w, h](int x, int y) {
        const f32 u = (f32)x / (f32)w, v = (f32)y / (f32)h;
        // Mostly moderate values with a few bright spots for the bloom to pick up.
        const bool spot = (x % 37 == 5 && y % 23 == 7);
        return vec4{spot ? 20.0f : 0.6f * u, spot ? 15.0f : 0.4f * v, spot ? 10.0f : 0.25f * (1.0f - u) * v, 1};
    });
}

class Render_Post_Gl : public Render_Gl {
protected:
    void SetUp() override {
        Render_Gl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        select = ready(tc.bloom_select_program);
        horizontal = ready(tc.bloom_blur_programs[0]);
        vertical = ready(tc.bloom_blur_programs[1]);
        tonemapping = ready(tc.tonemapping_program);
        ASSERT_TRUE(select && horizontal && vertical && tonemapping);
    }

    qri::Texture* hdr() { return tc.renderHDR[(usize)tc.renderHDR_index]; }

    std::vector<ref::Image> read_bloom() {
        run_frames();
        glFinish();
        std::vector<ref::Image> levels;
        for (i64 k = 0; k < tc.bloom[0]->level_count; ++k) levels.push_back(read_level(tc.bloom[0], (int)k));
        return levels;
    }

    Picture tonemap_reference(const ref::Image& hdr_values, const std::vector<ref::Image>& bloom,
                              const ref::Tonemap_Settings& s) {
        Picture p{hdr_values.w, hdr_values.h, std::vector<uint8_t>((size_t)(4 * hdr_values.w * hdr_values.h))};
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) {
                const ref::Pixel c = ref::tonemap_pixel(hdr_values, bloom, s, x, y);
                std::copy(c.begin(), c.end(), p.rgba.begin() + 4 * (y * p.w + x));
            }
        return p;
    }

    qri::Program *select = nullptr, *horizontal = nullptr, *vertical = nullptr, *tonemapping = nullptr;
};

void expect_levels_near(const std::vector<ref::Image>& got, const std::vector<ref::Image>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (usize k = 0; k < got.size(); ++k) {
        ASSERT_EQ(got[k].w, want[k].w) << "level " << k;
        ASSERT_EQ(got[k].h, want[k].h) << "level " << k;
        for (usize i = 0; i < got[k].rgba.size(); ++i) {
            const f32 w = want[k].rgba[i];
            ASSERT_NEAR(got[k].rgba[i], w, 1e-4f + 1e-4f * std::fabs(w)) << "level " << k << " value " << i;
        }
    }
}

TEST_F(Render_Post_Gl, BloomPyramidAndEveryToneCurveMatchTheReference) {
    const ref::Image values = hdr_pattern(VIEW_W, VIEW_H);
    upload(hdr(), 0, values);
    nodes::Node_Renderer renderer{};
    renderer.bloom_intensity_threshold.v[0] = 0;
    renderer.bloom_intensity_threshold.v[1] = 50;
    renderer.bloom_radius = 50;
    renderer.exposure = 1.5;

    render_bloom(&tc, &renderer, select, horizontal, vertical);
    const std::vector<ref::Image> bloom = read_bloom();
    ASSERT_EQ(bloom.size(), 6u);
    const std::vector<ref::Image> want_bloom = ref::bloom_pyramid(values, 6, 0.0f, 0.5f);
    expect_levels_near(bloom, want_bloom);

    // Ten curves and a value outside them, without and with the glow.
    std::vector<Picture> without_glow;
    for (int intensity : {0, 80}) {
        for (int mode : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " bloom " << intensity);
            renderer.hdr_tonemapping_mode = static_cast<nodes::HDR_tonemapping_mode>(mode);
            renderer.bloom_intensity = intensity;
            render_tonemapping(&tc, &renderer, tonemapping);
            const Picture got = read_main();
            ref::Tonemap_Settings s{1.5f, mode, 0.5f, (f32)intensity * 0.01f};
            const std::string name = "tonemap_mode_" + std::to_string(mode) + (intensity ? "_bloom" : "");
            expect_picture(name, got, tonemap_reference(values, bloom, s),
                           mode == 9 && intensity ? "tonemap_aces_fitted_bloom" : nullptr);
            // The glow brightens the neighbourhood of the bright spots.
            if (!intensity) without_glow.push_back(got);
            else EXPECT_GT(render_picture::count_differences(got, without_glow.at(mode == 12 ? 10 : (usize)mode), 2), 100);
        }
    }
}

TEST_F(Render_Post_Gl, WithoutRendererToneMappingUsesTheDefaultsAndAddsNoBloom) {
    const ref::Image values = hdr_pattern(VIEW_W, VIEW_H);
    upload(hdr(), 0, values);
    // Whatever the bloom texture holds is not added.
    const ref::Image bright = pattern(VIEW_W / 2, VIEW_H / 2, [](int, int) { return vec4{50, 50, 50, 1}; });
    upload(tc.bloom[0], 0, bright);
    render_tonemapping(&tc, nullptr, tonemapping);
    expect_picture("tonemap_defaults", read_main(), tonemap_reference(values, {}, ref::Tonemap_Settings{}));
}

// The manipulators' accumulation laid over the tone-mapped picture: a move item drawn by the gizmo module
// (the archive's gizmo_move and gizmo_accum) shows its X head in the axis's own colour, and the picture
// elsewhere is the tone curve's alone.
TEST_F(Render_Post_Gl, TheViewportShowsTheGizmoOverlayInItsOwnColours) {
    namespace gz = qrf::gizmos;
    ASSERT_TRUE(gz::init(&qri_ctx, {(u32)VIEW_W, (u32)VIEW_H}));
    gz::Gizmo_Render_State& s = gz::gizmo_render_state();
    ASSERT_NE(ready(s.gizmo_move), nullptr);
    ASSERT_NE(ready(s.gizmo_accum), nullptr);
    for (int i = 0; i < 20 && !qri::promise_group_all_ready(&s.upload_promises); ++i) run_frames();

    // A camera at (0, -10, 0) looking along +y (x right, z up), 60 degrees across.
    const f64 t = std::tan(M_PI / 6), a = (f64)VIEW_W / VIEW_H, n = 0.1, f = 1000;
    // Eye space: x, z up, -(y + 10) toward the viewer; w = y + 10.
    const f64 A = -(f + n) / (f - n), B = -2 * f * n / (f - n);
    gz::Mat4 vp{};
    vp[0] = 1 / t;
    vp[9] = a / t;
    vp[6] = -A;
    vp[14] = -10 * A + B;
    vp[7] = 1;
    vp[15] = 10;
    gz::view_projection = vp;
    gz::gizmo_camera = {};
    gz::gizmo_camera.position = {0, -10, 0};
    gz::gizmo_camera.forward = {0, 1, 0};
    gz::gizmo_camera.right = {1, 0, 0};
    gz::gizmo_camera.up = {0, 0, 1};
    gz::gizmo_camera.fov = 60;
    gz::gizmo_camera.viewport_width = VIEW_W;
    gz::gizmo_size = 0.3;
    gz::manip_mode = gz::Manip_Mode::Move;
    gz::Manip item;
    item.position = {-1, 0, 0};
    gz::manip_items = {item};
    EXPECT_EQ(relvyn::render_gizmo_samples({VIEW_W, VIEW_H}), 4);
    run_frames();

    const ref::Image values = pattern(VIEW_W, VIEW_H, [](int, int) { return vec4{0.05f, 0.08f, 0.1f, 1}; });
    upload(hdr(), 0, values);
    tc.gizmo_ctx = &s;
    render_tonemapping(&tc, nullptr, tonemapping);
    const Picture got = read_main();
    render_picture::save("viewport_gizmo_overlay", got);
    tc.gizmo_ctx = nullptr;

    // The X head 1.04 gizmo units to the right of the item.
    const f64 k = gz::manip_items[0].scale;
    auto pixel = [&](gz::Vec3 p) {
        f64 c[4] = {};
        for (int r = 0; r < 4; ++r)
            c[r] = vp[(usize)r] * p[0] + vp[(usize)(4 + r)] * p[1] + vp[(usize)(8 + r)] * p[2] + vp[(usize)(12 + r)];
        return std::array<int, 2>{(int)((c[0] / c[3] + 1) / 2 * VIEW_W), (int)((c[1] / c[3] + 1) / 2 * VIEW_H)};
    };
    const std::array<int, 2> head = pixel({-1 + 1.04 * k, 0, 0});
    ASSERT_TRUE(head[0] > 0 && head[0] < VIEW_W && head[1] > 0 && head[1] < VIEW_H);
    const uint8_t* c = got.at(head[0], head[1]);
    EXPECT_NEAR(c[0], 255, 1);
    EXPECT_NEAR(c[1], 45, 1);
    EXPECT_NEAR(c[2], 70, 1);
    // Far from the gizmo the tone curve's picture is unchanged.
    const Picture plain = tonemap_reference(values, {}, ref::Tonemap_Settings{});
    for (std::array<int, 2> p : {std::array<int, 2>{5, 5}, {VIEW_W - 4, 3}, {VIEW_W - 3, VIEW_H - 3}})
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(got.at(p[0], p[1])[ch], plain.at(p[0], p[1])[ch], 1);
    gz::fini();
    run_frames();
}

TEST_F(Render_Post_Gl, ThresholdKeepsTheFadeOfTheLuminosityAndAHardStepWhenInverted) {
    struct Case {
        f64 threshold[2];
        f32 luminosity;
        f32 kept;  // fraction of the value level 0 keeps
    };
    const Case cases[] = {
        {{0, 50}, 0.0f, 0.0f},  {{0, 50}, 0.25f, 0.5f}, {{0, 50}, 0.5f, 1.0f},  {{0, 50}, 1.0f, 1.0f},
        // Minimum not below the maximum: a hard step at the minimum, never NaN.
        {{60, 20}, 0.5f, 0.0f}, {{60, 20}, 0.7f, 1.0f}, {{40, 40}, 0.3f, 0.0f}, {{40, 40}, 0.45f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threshold[0] << ".." << c.threshold[1] << " at " << c.luminosity);
        // Grey of that luminosity everywhere; the blur of a constant is the constant.
        upload(hdr(), 0, pattern(VIEW_W, VIEW_H, [&](int, int) { return vec4{c.luminosity, c.luminosity, c.luminosity, 1}; }));
        nodes::Node_Renderer renderer{};
        renderer.bloom_intensity_threshold.v[0] = c.threshold[0];
        renderer.bloom_intensity_threshold.v[1] = c.threshold[1];
        render_bloom(&tc, &renderer, select, horizontal, vertical);
        const ref::Image level0 = read_bloom()[0];
        for (usize i = 0; i < level0.rgba.size(); i += 4) {
            ASSERT_NEAR(level0.rgba[i], c.luminosity * c.kept, 1e-5f) << "texel " << i / 4;
            ASSERT_NEAR(level0.rgba[i + 3], c.kept, 1e-5f);
        }
    }
}

TEST_F(Render_Post_Gl, SmallViewportWithSingleBloomLevelWritesAndReadsOnlyThatLevel) {
    stdout_lines([&] {
        terrain_fini_textures(&tc);
        terrain_init_textures(&tc, {96, 64});
    });
    run_frames();
    ASSERT_NE(tc.bloom[0], nullptr);
    ASSERT_EQ(tc.bloom[0]->level_count, 1);
    const ref::Image values = hdr_pattern(96, 64);
    upload(hdr(), 0, values);
    nodes::Node_Renderer renderer{};
    renderer.bloom_intensity_threshold.v[1] = 100;
    renderer.bloom_radius = 100;
    renderer.bloom_intensity = 100;
    renderer.exposure = 2;
    renderer.hdr_tonemapping_mode = nodes::HDR_tonemapping_mode::Reinhard;
    render_bloom(&tc, &renderer, select, horizontal, vertical);
    const std::vector<ref::Image> bloom = read_bloom();
    const std::vector<ref::Image> want = ref::bloom_pyramid(values, 1, 0.0f, 1.0f);
    expect_levels_near(bloom, want);
    render_tonemapping(&tc, &renderer, tonemapping);
    expect_picture("tonemap_single_bloom_level", read_main(), tonemap_reference(values, want, {2.0f, 3, 1.0f, 1.0f}));
}

// The frame with the Renderer viewed: bloom and tone mapping of the HDR texture that is current after the
// frame's ping-pong flip, with the Renderer's settings.
TEST_F(Render_Post_Gl, FrameViewingTheRendererToneMapsTheCurrentHdrTextureWithItsBloom) {
    nodes::Node_Renderer* renderer = nullptr;
    stdout_lines([&] { renderer = graph::new_node<nodes::Node_Renderer>(&registry); });
    ASSERT_NE(renderer, nullptr);
    graph::add_node_without_selecting(&graph, &renderer->node.node);
    renderer->bloom_intensity_threshold.v[0] = 0, renderer->bloom_intensity_threshold.v[1] = 50;
    renderer->bloom_radius = 100, renderer->bloom_intensity = 60, renderer->exposure = 1;
    renderer->hdr_tonemapping_mode = nodes::HDR_tonemapping_mode::Reinhard2;
    tc.viewed_node_id = renderer->node.node.id;
    // The HDR values come from the test: no final render writes over them (the fixture's final technique
    // is a stand-in), and the frames draw however little they change.
    terrain_render_passes.final_render = nullptr;
    tc.final_convergence.fixed_samples = FINAL_SAMPLE_CAP;
    Viewport_View view;
    view.size = {(u32)VIEW_W, (u32)VIEW_H};
    auto frame = [&] {
        stdout_lines([&] {
            terrain_render(&tc, ++frame_id, nodes::MIP_Accuracy_Extended::max, nodes::MIP_Accuracy_Extended::max, 0,
                           false, {}, {}, view, false);
        });
        qri::execute(&qri_ctx);
    };
    // Frames until every program of the frame is built.
    for (int i = 0; i < 4000 && !tc.render_timers_used[static_cast<usize>(Timed_Pass::tonemapping)]; ++i) {
        frame();
        SDL_Delay(1);
    }
    ASSERT_TRUE(tc.render_timers_used[static_cast<usize>(Timed_Pass::tonemapping)]);
    // The next frame reads the other HDR texture.
    const ref::Image values = hdr_pattern(VIEW_W, VIEW_H);
    upload(tc.renderHDR[(usize)(1 - tc.renderHDR_index)], 0, values);
    upload(tc.renderHDR[(usize)tc.renderHDR_index], 0, ref::Image(VIEW_W, VIEW_H));
    run_frames();
    frame();
    const std::vector<ref::Image> want_bloom = ref::bloom_pyramid(values, 6, 0.0f, 0.5f);
    expect_picture("frame_renderer_reinhard2_bloom", read_main(),
                   tonemap_reference(values, want_bloom, {1.0f, 4, 1.0f, 0.6f}));
    expect_levels_near(read_bloom(), want_bloom);
}

}  // namespace
