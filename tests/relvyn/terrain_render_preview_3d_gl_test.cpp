// The viewport's 3D preview on the machine's GL driver: frames of the frame driver over graphs the
// engine computes (a Noise node feeding a Renderer, a Base mountain lit from the east), and the preview
// pass itself for every preview type and heightmap colouring mode over a hand-made relief. Pictures are
// saved as PNG in the build's test output folder (upright: the top row is the top of the view) and the
// small ones are compared with golden PNGs with tolerance.
#include <bit>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <functional>

#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_renderer.h"
#include "render_passes_fixture.h"
#include "render_picture.h"

namespace {

using namespace render_passes_test;
using namespace relvyn::terrain;
namespace nodes = relvyn::nodes;
using nodes::Texture_Type;
using render_picture::Picture;
using shader_reference::vec3;
using terrain_test::stdout_lines;

constexpr i32 VIEW_W = 90, VIEW_H = 60;  // not multiples of 8

struct Hdr {
    int w = 0, h = 0;
    std::vector<f32> rgba;
    vec3 at(int x, int y) const {
        const f32* p = &rgba[(size_t)(4 * (y * w + x))];
        return {p[0], p[1], p[2]};
    }
};

// The picture a person looks at: gamma 2.2 and rows flipped so that the view's top is the PNG's top.
Picture picture_of(const Hdr& hdr) {
    Picture p{hdr.w, hdr.h, std::vector<uint8_t>((size_t)(4 * hdr.w * hdr.h))};
    for (int y = 0; y < hdr.h; ++y)
        for (int x = 0; x < hdr.w; ++x) {
            const vec3 c = hdr.at(x, hdr.h - 1 - y);
            uint8_t* q = &p.rgba[(size_t)(4 * (y * hdr.w + x))];
            const float v[3] = {c.x, c.y, c.z};
            for (int i = 0; i < 3; ++i) {
                const float s = std::pow(std::fmin(std::fmax(v[i], 0.0f), 1.0f), 1.0f / 2.2f);
                q[i] = (uint8_t)std::lround(s * 255.0f);
            }
            q[3] = 255;
        }
    return p;
}

// The sky gradient of the preview along the ray direction d.
vec3 sky(vec3 d) {
    const float t = std::pow(std::fmax(0.0f, d.z), 0.25f);
    return vec3{0.4f, 0.8f, 1.0f} * (1.0f - t) + vec3{0.05f, 0.2f, 0.4f} * t;
}

float distance(vec3 a, vec3 b) { return shader_reference::length(a - b); }

class Preview_Gl : public Passes_Gl {
protected:
    void SetUp() override {
        Passes_Gl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        terrain_render_passes = Render_Pass_Procs{};
        install_cache_and_preview_passes(terrain_render_passes);
        draw_water_texture_once(terrain_render_passes);
    }
    void TearDown() override {
        terrain_render_passes = program_render_passes();
        Passes_Gl::TearDown();
    }

    // A 2048-metre terrain at 128 texels (or n) across: the node types' default shapes fit in it.
    void start_preview(u32 n = 128) {
        start(n, {VIEW_W, VIEW_H}, 2048 / n);
        ASSERT_NE(ready(tc.preview_3D_programs[(usize)Texture_Type::Heightmap]), nullptr);
    }

    // A camera at `position` looking at `target` with the world's z up (or y up when looking straight down).
    void look(vec3 position, vec3 target, f32 fov = 0.9f) {
        const vec3 f = shader_reference::normalize(target - position);
        const vec3 world_up = std::fabs(f.z) > 0.99f ? vec3{0, 1, 0} : vec3{0, 0, 1};
        const vec3 r = shader_reference::normalize(shader_reference::cross(f, world_up));
        const vec3 u = shader_reference::cross(r, f);
        tc.camera.position = {position.x, position.y, position.z};
        tc.camera.forward = {f.x, f.y, f.z};
        tc.camera.right = {r.x, r.y, r.z};
        tc.camera.up = {u.x, u.y, u.z};
        tc.camera.field_of_view = fov;
    }

    vec3 ray(int x, int y) const {
        const vec3 f = {tc.camera.forward[0], tc.camera.forward[1], tc.camera.forward[2]};
        const vec3 r = {tc.camera.right[0], tc.camera.right[1], tc.camera.right[2]};
        const vec3 u = {tc.camera.up[0], tc.camera.up[1], tc.camera.up[2]};
        return rm::camera_direction({2.0f * (f32)x / VIEW_W - 1.0f, 2.0f * (f32)y / VIEW_H - 1.0f}, f, r, u,
                                    tc.camera.field_of_view, {(f32)VIEW_W, (f32)VIEW_H});
    }

    Hdr read_hdr() {
        finish();
        Hdr h;
        h.rgba = read_level(tc.renderHDR[(usize)(tc.renderHDR_index & 1)], 0, h.w, h.h);
        return h;
    }

    template <class T>
    T* add_node() {
        T* n = nullptr;
        stdout_lines([&] { n = graph::new_node<T>(&registry); });
        EXPECT_NE(n, nullptr);
        if (n) graph::add_node_without_selecting(&graph, &n->node.node);
        return n;
    }

    // Terrain frames until the viewed node's outputs are computed.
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

    // Viewport frames until one draws the 3D preview.
    void preview_frames(u8 mode, const std::array<f32, 3>& primary = {1, 1, 1}) {
        Viewport_View view;
        view.size = {(u32)VIEW_W, (u32)VIEW_H};
        const auto used = [&] { return tc.render_timers_used[static_cast<usize>(Timed_Pass::preview_3D)]; };
        tc.render_timers_used = {};
        // Drawn anew even when nothing it reads changed since the last frame (which would present that
        // frame's picture instead).
        tc.drawn_inputs_valid = false;
        for (int i = 0; i < 4000 && !used(); ++i) {
            stdout_lines([&] {
                terrain_render(&tc, ++frame_id, nodes::MIP_Accuracy_Extended::_1m, nodes::MIP_Accuracy_Extended::max,
                               mode, false, primary, {0.2f, 0.2f, 0.2f}, view, false);
            });
            qri::execute(&qri_ctx);
            if (!used()) SDL_Delay(1);
        }
        ASSERT_TRUE(used());
    }

    u64 frame_id = 0;
};

// Noise -> Renderer, viewing the Noise node: sky in the top rows, the terrain in the middle.
TEST_F(Preview_Gl, NoiseFeedingARendererRendersSkyAboveTerrain) {
    start_preview();
    auto* noise = add_node<nodes::Node_Heightmap_Noise>();
    auto* renderer = add_node<nodes::Node_Renderer>();
    ASSERT_TRUE(noise && renderer);
    ASSERT_TRUE(graph::link_pin(&registry, noise->node.node.outputs[0], renderer->node.node.inputs[0]).ok);
    compute(&noise->node);
    tc.viewed_node_id = noise->node.node.id;
    tc.viewed_output = 0;
    look({0.3f, -200, 110}, {0.3f, 0, 40});
    preview_frames(0);
    preview_frames(0);  // a frame after the caches were built
    const Hdr hdr = read_hdr();
    ASSERT_EQ(hdr.w, VIEW_W);
    render_picture::save("preview3d_noise_renderer", picture_of(hdr));
    // The top rows look above the horizon: the sky gradient.
    for (int y = VIEW_H - 3; y < VIEW_H; ++y)
        for (int x = 0; x < VIEW_W; x += 7) EXPECT_LT(distance(hdr.at(x, y), sky(ray(x, y))), 0.02f) << x << ", " << y;
    // The middle of the view is the terrain: neither sky nor the grid's background.
    int terrain = 0, total = 0;
    for (int y = VIEW_H / 2 - 6; y < VIEW_H / 2 + 6; ++y)
        for (int x = VIEW_W / 2 - 10; x < VIEW_W / 2 + 10; ++x, ++total) {
            const vec3 c = hdr.at(x, y);
            terrain += distance(c, sky(ray(x, y))) > 0.05f && distance(c, {0.09f, 0.09f, 0.09f}) > 0.03f;
        }
    EXPECT_GT(terrain, total * 3 / 4);
    // The block's side walls, where both marches start at the surface, are drawn flat (0.05, 0.05, 0.05).
    int walls = 0;
    for (int y = 0; y < VIEW_H; ++y)
        for (int x = 0; x < VIEW_W; ++x) walls += distance(hdr.at(x, y), {0.05f, 0.05f, 0.05f}) < 1e-6f;
    EXPECT_GT(walls, 20);
    for (f32 v : hdr.rgba) ASSERT_TRUE(std::isfinite(v));
    // The tone-mapped viewport image is drawn too.
    finish();
    Picture main{(int)tc.main_render->extent[0], (int)tc.main_render->extent[1], {}};
    main.rgba.resize((size_t)(4 * main.w * main.h));
    glGetTextureImage(name_of(tc.main_render), 0, GL_RGBA, GL_UNSIGNED_BYTE, (GLsizei)main.rgba.size(), main.rgba.data());
    render_picture::save("preview3d_noise_renderer_viewport", main);
}

class Preview_Types_Gl : public Preview_Gl {
protected:
    // A smooth bump over a low plain and the caches of it, the sun without a Renderer.
    void SetUp() override {
        Preview_Gl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        start_preview(64);
        rm::Level bump(64, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const float dx = ((float)x - 28.0f) / 14.0f, dy = ((float)y - 34.0f) / 14.0f;
                bump.at(x, y) = 0.04f + 0.3f * std::exp(-(dx * dx + dy * dy));
            }
        relief = heightmap(bump);
        render_acceleration(&tc, relief);
        render_normals(&tc, relief);
        render_shadows(&tc, nullptr, nodes::MIP_Accuracy_Extended::_1m);
        finish();
        look({-70, -110, 90}, {0, 0, 10});
    }

    // The preview of one kind of output, drawn by the pass itself.
    Hdr draw(Texture_Type type, qri::Texture* texture, u8 mode, const nodes::Node_Renderer* renderer = nullptr,
             bool preview_water = false, qri::Texture* heights = nullptr, u32 heightmap_mip = 0) {
        Render_Frame f;
        f.heightmap_mip = heightmap_mip;
        f.preview_type = type;
        f.preview_texture = texture;
        f.render_heightmap = heights ? heights : relief;
        f.graph_renderer = const_cast<nodes::Node_Renderer*>(renderer);
        f.filtering = true;
        qri::Technique_Program* program = tc.preview_3D_programs[(usize)type];
        EXPECT_NE(ready(program), nullptr);
        preview_render_pass(&tc, f, program, mode, preview_water, {0.9f, 0.8f, 0.3f}, {0.1f, 0.3f, 0.9f});
        return read_hdr();
    }

    qri::Texture* filled_texture(qri::Texture_Format format, int w, int h, const std::function<std::array<f32, 4>(int, int)>& f) {
        qri::Texture* t = make((u32)w, (u32)h, format);
        std::vector<f32> rgba;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const auto v = f(x, y);
                rgba.insert(rgba.end(), v.begin(), v.end());
            }
        glTextureSubImage2D(name_of(t), 0, 0, 0, w, h, GL_RGBA, GL_FLOAT, rgba.data());
        return t;
    }

    // The picture within tolerance of its golden PNG (written from it when RELVYN_UPDATE_GOLDEN is set).
    void expect_golden(const std::string& name, const Hdr& hdr) {
        const Picture got = picture_of(hdr);
        render_picture::save(name, got);
        const std::string path = render_picture::golden_path(name);
        if (std::getenv("RELVYN_UPDATE_GOLDEN")) render_picture::write_png(path, got);
        Picture want;
        ASSERT_TRUE(render_picture::read_png(path, want)) << path;
        EXPECT_LE(render_picture::count_differences(got, want, 3), got.w * got.h / 100) << name;
    }

    qri::Texture* relief = nullptr;
};

TEST_F(Preview_Types_Gl, EveryHeightmapModeMatchesItsGolden) {
    struct Case {
        const char* name;
        u8 mode;
    };
    const Case cases[] = {{"preview3d_heightmap_rainbow", 0}, {"preview3d_heightmap_primary", 1},
                          {"preview3d_heightmap_height_blend", 2}, {"preview3d_heightmap_checkerboard", 3},
                          {"preview3d_heightmap_unknown_mode", 9}};
    std::vector<Hdr> pictures;
    for (const Case& c : cases) {
        pictures.push_back(draw(Texture_Type::Heightmap, nullptr, c.mode));
        expect_golden(c.name, pictures.back());
    }
    // The centre of the view is on the bump: the primary colour (warm) in mode 1, red in an unknown mode.
    const vec3 primary = pictures[1].at(VIEW_W / 2, VIEW_H / 2), red = pictures[4].at(VIEW_W / 2, VIEW_H / 2);
    EXPECT_GT(primary.x, primary.z);
    EXPECT_GT(red.x, 4.0f * std::fmax(red.y, red.z));
    // The checkerboard alternates its two colours over the terrain.
    int warm = 0, cold = 0;
    for (int x = 10; x < 80; ++x) {
        const vec3 c = pictures[3].at(x, VIEW_H / 2);
        warm += c.x > c.z, cold += c.z > c.x;
    }
    EXPECT_GT(warm, 5);
    EXPECT_GT(cold, 5);
    // Every mode sees the same relief over the same ground: the top row (the grid beyond the terrain) agrees.
    for (size_t i = 1; i < pictures.size(); ++i)
        for (int x = 0; x < VIEW_W; ++x) EXPECT_LT(distance(pictures[0].at(x, VIEW_H - 1), pictures[i].at(x, VIEW_H - 1)), 1e-6f);
}

TEST_F(Preview_Types_Gl, EveryPreviewTypeMatchesItsGolden) {
    // A mask: exact 0 on the left, a ramp, exact 1 on the right.
    qri::Texture* mask = filled_texture(qri::Texture_Format::R_UNORM16, 64, 64, [](int x, int) {
        const f32 v = x < 20 ? 0.0f : x >= 44 ? 1.0f : (f32)(x - 20) / 24.0f;
        return std::array<f32, 4>{v, 0, 0, 1};
    });
    qri::Texture* domain = filled_texture(qri::Texture_Format::RG_F32, 64, 64, [](int x, int y) {
        return std::array<f32, 4>{0.02f * std::sin((f32)y * 0.2f), 0.02f * std::cos((f32)x * 0.15f), 0, 0};
    });
    qri::Texture* color = filled_texture(qri::Texture_Format::RGBA_F16, 64, 64, [](int x, int y) {
        return std::array<f32, 4>{(f32)x / 64.0f, (f32)y / 64.0f, 0.25f, 1};
    });
    const Hdr mask_hdr = draw(Texture_Type::Mask, mask, 0);
    expect_golden("preview3d_mask", mask_hdr);
    expect_golden("preview3d_normal", draw(Texture_Type::Normal, nullptr, 0));
    expect_golden("preview3d_domain", draw(Texture_Type::Domain, domain, 0));
    expect_golden("preview3d_color", draw(Texture_Type::Color, color, 0));
    const Hdr undefined = draw(Texture_Type::Undefined, nullptr, 0);
    expect_golden("preview3d_undefined", undefined);
    // An undefined output is grey (0.5), as is a normal-type output over the default black mask.
    EXPECT_EQ(render_picture::count_differences(picture_of(undefined), picture_of(draw(Texture_Type::Normal, nullptr, 0)), 0), 0);
    // Saturated mask values are hatched: the dark pixels lie on the four-pixel pattern only.
    int dark = 0, off_pattern = 0;
    for (int y = 0; y < VIEW_H; ++y)
        for (int x = 0; x < VIEW_W; ++x) {
            const vec3 c = mask_hdr.at(x, y);
            if (c.x + c.y + c.z >= 0.01f) continue;
            ++dark;
            off_pattern += ((x % 4) + (y % 4)) % 4 != 0;
        }
    EXPECT_GT(dark, 10);
    EXPECT_EQ(off_pattern, 0);
}

TEST_F(Preview_Types_Gl, WaterTintNeedsTheRendererTheToggleAndItsWaterAndTheDefaultHeightmapShowsAFlatBlock) {
    nodes::Node_Renderer renderer{};
    renderer.azimuth = 45;
    renderer.elevation = 30;
    renderer.sky_intensity = 300;
    renderer.water_rendering = true;
    renderer.water_height = 0.2 * (f64)tc.terrain_size_in_meters[0];  // 20 world units
    const Hdr off = draw(Texture_Type::Heightmap, nullptr, 1, &renderer, false);
    const Hdr on = draw(Texture_Type::Heightmap, nullptr, 1, &renderer, true);
    const Hdr none = draw(Texture_Type::Heightmap, nullptr, 1, nullptr, true);
    render_picture::save("preview3d_water_on", picture_of(on));
    // Without the toggle, or without a Renderer, nothing is tinted; the two pictures agree.
    EXPECT_EQ(render_picture::count_differences(picture_of(off), picture_of(none), 2), 0);
    // With both, the water box over the low plain is tinted towards (0.1, 0.5, 1.0).
    int tinted = 0, changed = 0;
    for (int y = 0; y < VIEW_H; ++y)
        for (int x = 0; x < VIEW_W; ++x) {
            const vec3 a = off.at(x, y), b = on.at(x, y);
            if (distance(a, b) < 1e-4f) continue;
            ++changed;
            const vec3 want = a * 0.3f + vec3{0.1f, 0.5f, 1.0f} * 0.7f;
            tinted += distance(b, want) < 1e-3f;
        }
    EXPECT_GT(changed, VIEW_W * VIEW_H / 10);
    EXPECT_EQ(tinted, changed);

    // The default heightmap: a flat block at height 0 with the default caches (flat normal, full light).
    qri::Texture* default_heightmap =
        tc.default_textures[(usize)Texture_Type::Heightmap][(usize)nodes::Default_Texture::Black];
    const Hdr flat = draw(Texture_Type::Heightmap, nullptr, 1, nullptr, false, default_heightmap);
    expect_golden("preview3d_default_heightmap", flat);
    // Lit alike everywhere the block is seen from above: the centre and a point beside it agree.
    EXPECT_LT(distance(flat.at(VIEW_W / 2, VIEW_H / 2), flat.at(VIEW_W / 2 + 6, VIEW_H / 2 - 3)), 0.03f);
}

// A single mountain lit from azimuth 90 degrees (the sun in +x) is brighter on its +x flank.
TEST_F(Preview_Types_Gl, MountainLitFromTheEastIsBrighterOnItsEastFlank) {
    nodes::Node_Renderer renderer{};
    renderer.azimuth = 90;
    renderer.elevation = 30;
    renderer.penumbra = 3;
    render_shadows(&tc, &renderer, nodes::MIP_Accuracy_Extended::_1m);
    finish();
    // Straight down over the summit (texel (28, 34), world (-6.25, 3.125)): pixel columns run along x.
    look({-6.25f, 3.125f, 300}, {-6.25f, 3.125f, 0}, 0.25f);
    const Hdr hdr = draw(Texture_Type::Heightmap, nullptr, 1, &renderer);
    render_picture::save("preview3d_mountain_east_light", picture_of(hdr));
    double east = 0, west = 0;
    for (int y = VIEW_H / 2 - 6; y < VIEW_H / 2 + 6; ++y)
        for (int dx = 3; dx < 14; ++dx) {
            const vec3 e = hdr.at(VIEW_W / 2 + dx, y), w = hdr.at(VIEW_W / 2 - 1 - dx, y);
            east += e.x + e.y + e.z;
            west += w.x + w.y + w.z;
        }
    EXPECT_GT(east, 1.5 * west) << "east " << east << ", west " << west;
}

// The value words of a uniform as the pass stored them (wide kinds from the register's first word).
std::vector<u32> uniform_words(const qri::Program* p, std::string_view name, usize count) {
    for (const qri::Uniform& u : p->uniforms) {
        if (u.name != name || u.register_ < 0) continue;
        using K = qri::Value_Kind;
        const K k = u.properties.kind;
        const bool wide = k == K::VEC4 || k == K::IVEC4 || k == K::MAT3X3 || k == K::MAT4X4;
        const usize first = wide ? 0 : (usize)(u.offset / 32);
        std::vector<u32> w(count);
        std::memcpy(w.data(), p->registers[(usize)u.register_].data + 4 * first, 4 * count);
        if (k == K::BOOL) w[0] = (w[0] >> (u.offset % 32)) & 1;
        return w;
    }
    return {};
}
f32 uniform_float(const qri::Program* p, std::string_view name, usize i = 0) {
    const std::vector<u32> w = uniform_words(p, name, i + 1);
    return w.empty() ? NAN : std::bit_cast<f32>(w[i]);
}

// The uniform table of the pass: the light, sky and water of a frame without and with a Renderer.
TEST_F(Preview_Types_Gl, UniformsFollowTheRendererOrTheirDefaults) {
    qri::Program* p = ready(tc.preview_3D_programs[(usize)Texture_Type::Heightmap]);
    ASSERT_NE(p, nullptr);
    // 29 value uniforms come first, the last of them the heightmap level.
    ASSERT_GE(p->uniforms.size(), 29u);
    for (usize i = 0; i < 29; ++i) EXPECT_FALSE(qri::is_sampler(p->uniforms[i].properties.kind) || qri::is_image(p->uniforms[i].properties.kind));
    EXPECT_EQ(p->uniforms[28].name, "u_heightmap_mip");
    draw(Texture_Type::Heightmap, nullptr, 2);
    const f32 degree = 3.14159265358979f / 180.0f;
    EXPECT_FLOAT_EQ(uniform_float(p, "u_viewport_size"), (f32)VIEW_W);
    EXPECT_FLOAT_EQ(uniform_float(p, "u_viewport_size", 1), (f32)VIEW_H);
    EXPECT_FLOAT_EQ(uniform_float(p, "u_azimuth"), 45.0f * degree);
    EXPECT_FLOAT_EQ(uniform_float(p, "u_elevation"), 30.0f * degree);
    EXPECT_FLOAT_EQ(uniform_float(p, "u_sky_multiplier"), 3.0f);
    EXPECT_FLOAT_EQ(uniform_float(p, "u_water_height"), -100.0f);
    EXPECT_FLOAT_EQ(uniform_float(p, "u_ao_intensity"), 1.5f);
    EXPECT_FLOAT_EQ(uniform_float(p, "u_sun_intensity"), 7.0f);
    EXPECT_FLOAT_EQ(uniform_float(p, "u_ambient_color", 2), 0.196f);
    EXPECT_FLOAT_EQ(uniform_float(p, "u_terrain_inv_size"), 1.0f / 64.0f);
    EXPECT_EQ(uniform_words(p, "u_use_atmosphere", 1), std::vector<u32>{0});
    EXPECT_EQ(uniform_words(p, "u_water_active", 1), std::vector<u32>{0});
    EXPECT_EQ(uniform_words(p, "u_heightmap_preview_mode", 1), std::vector<u32>{2});
    EXPECT_FLOAT_EQ(uniform_float(p, "u_heightmap_preview_secondary", 2), 0.9f);
    const f32 t = uniform_float(p, "u_time");
    EXPECT_GE(t, 0.0f);
    EXPECT_LT(t, 1.0f);

    nodes::Node_Renderer renderer{};
    renderer.azimuth = 120;
    renderer.elevation = 15;
    renderer.sky_intensity = 250;
    renderer.water_rendering = true;
    renderer.water_height = 512;
    draw(Texture_Type::Heightmap, nullptr, 0, &renderer, true);
    EXPECT_FLOAT_EQ(uniform_float(p, "u_azimuth"), (f32)(120.0 * 3.14159265358979323846 / 180.0));
    EXPECT_FLOAT_EQ(uniform_float(p, "u_elevation"), (f32)(15.0 * 3.14159265358979323846 / 180.0));
    EXPECT_FLOAT_EQ(uniform_float(p, "u_sky_multiplier"), 2.5f);
    EXPECT_FLOAT_EQ(uniform_float(p, "u_water_height"), 0.25f);  // 512 m of a 2048 m terrain
    EXPECT_EQ(uniform_words(p, "u_use_atmosphere", 1), std::vector<u32>{1});
    EXPECT_EQ(uniform_words(p, "u_water_active", 1), std::vector<u32>{1});
    // Other kinds of output use the weaker ambient occlusion factor.
    qri::Program* mask = ready(tc.preview_3D_programs[(usize)Texture_Type::Mask]);
    ASSERT_NE(mask, nullptr);
    draw(Texture_Type::Mask, nullptr, 0);
    EXPECT_FLOAT_EQ(uniform_float(mask, "u_ao_intensity"), 1.0f);
}

// A quality setting that asks for a level the heightmap lacks reads its last level: the one-level relief
// looks as it does at level 0 instead of vanishing.
TEST_F(Preview_Types_Gl, HeightmapLevelBeyondTheTextureReadsItsLastLevel) {
    const Hdr level0 = draw(Texture_Type::Heightmap, nullptr, 1);
    const Hdr level4 = draw(Texture_Type::Heightmap, nullptr, 1, nullptr, false, nullptr, 4);
    EXPECT_EQ(render_picture::count_differences(picture_of(level0), picture_of(level4), 0), 0);
}

}  // namespace
