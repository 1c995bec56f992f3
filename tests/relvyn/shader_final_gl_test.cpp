// The final terrain render's shader pieces (module final_shading, module pathtracing) on the machine's
// GL driver, through small test techniques that declare the final render's uniform list (read from the
// real technique file) and call one piece per pixel; the results are compared with the single-precision
// C++ versions in shader_reference_final.cpp or with closed forms.
#include <bit>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "relvyn/terrain/engine.h"
#include "shader_library_fixture.h"
#include "shader_reference_final.h"

namespace {

using namespace shader_library_test;
namespace fr = shader_reference::final_render;
namespace rm = shader_reference::raymarch;
using shader_reference::vec2;
using shader_reference::vec3;
using qri::Texture_Format;

constexpr u32 SIDE = GRID;  // the output image is SIDE x SIDE

// The uniform declarations of the real final technique, in order.
std::string final_declarations() {
    std::ifstream f(std::string(RELVYN_SOURCE_DIR "/shaders/render/techniques/viewport/render_final_3D.glsl"));
    std::string line, out;
    while (std::getline(f, line))
        if (line.rfind("#pragma QVX uniform ", 0) == 0) out += line + "\n";
    return out;
}

std::string num(float v) {
    char b[48];
    std::snprintf(b, sizeof b, "%.9g", (double)v);
    std::string s = b;
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

struct Sampler_Slot {
    const char* name;
    Texture_Format format;
};
// The sixteen sampler uniforms of the final technique, in declaration order.
const Sampler_Slot SLOTS[16] = {
    {"u_lut", Texture_Format::RGBA_F16},          {"u_input", Texture_Format::R_F32},
    {"u_normal", Texture_Format::RGBA_F16},       {"u_shadow", Texture_Format::R_F16},
    {"u_water_normal_texture", Texture_Format::RGBA_F16}, {"u_color", Texture_Format::RGBA_F16},
    {"u_roughness", Texture_Format::R_UNORM16},   {"u_emissive", Texture_Format::RGBA_F16},
    {"u_previous_frame", Texture_Format::RGBA_F32}, {"u_lightmap", Texture_Format::RGBA_F16},
    {"u_mask", Texture_Format::R_UNORM16},        {"u_detail_normal", Texture_Format::RGBA_F16},
    {"u_detail_albedo", Texture_Format::RGBA_F16}, {"u_transmittance_lut", Texture_Format::RGBA_F16},
    {"u_multiscattering_lut", Texture_Format::RGBA_F16}, {"u_water_color_texture", Texture_Format::RGBA_F16},
};

class Shader_Final : public Shader_Library {
protected:
    using Values = std::map<std::string, std::vector<f32>>;

    // A uniform's value by name; bools and ints from the first value. Uniforms the variant dropped
    // are skipped.
    void set(qri::Program* p, const std::string& name, const std::vector<f32>& v) {
        const qri::Uniform* u = uniform(p, name);
        ASSERT_NE(u, nullptr) << name;
        if (u->register_ < 0) return;
        using K = qri::Value_Kind;
        if (u->properties.kind == K::BOOL) {
            relvyn::terrain::write_uniform_bool(p, *u, v[0] != 0.0f);
        } else if (u->properties.kind == K::INT) {
            relvyn::terrain::write_uniform_int(p, *u, (i32)v[0]);
        } else {
            std::vector<u32> words;
            for (f32 x : v) words.push_back(std::bit_cast<u32>(x));
            relvyn::terrain::write_uniform_words(p, *u, words, true);
        }
    }

    // A constant 4 x 4 texture of the slot's format.
    qri::Texture* constant(Texture_Format format, std::array<f32, 4> v) {
        qri::Texture* t = texture(4, 4, format);
        std::vector<f32> rgba;
        for (int i = 0; i < 16; ++i) rgba.insert(rgba.end(), v.begin(), v.end());
        upload(t, 0, 4, 4, rgba);
        return t;
    }

    // Runs `body` (GLSL statements with the pixel `px`, setting the vec4 `r`) once per pixel of a
    // SIDE x SIDE image with specialisation `index` (USE_REGULAR, USE_PATHTRACING, USE_REGULAR_LIGHTMAP,
    // USE_REGULAR_DETAILS) of a technique declaring the final render's uniforms.
    std::vector<f32> run(const std::string& body, const Values& values, std::map<std::string, qri::Texture*> bound = {},
                         std::map<std::string, std::array<f32, 4>> colours = {}, u32 index = 0,
                         const std::string& functions = "") {
        std::string text = "#pragma QVX name final_shading_test\n#pragma QVX configuration variant FOR_MAIN\n";
        for (const char* s : {"USE_REGULAR", "USE_PATHTRACING", "USE_REGULAR_LIGHTMAP", "USE_REGULAR_DETAILS"})
            text += std::string("#pragma QVX specialize FOR_MAIN ") + s + "\n";
        text += final_declarations();
        text += "#pragma QVX shader compute\n#pragma QVX local_size 8 8 1\n#pragma QVX import final_shading\n" + functions +
                "void main() {\n    ivec2 px = ivec2(gl_GlobalInvocationID.xy);\n"
                "    if (any(greaterThanEqual(px, imageSize(u_output)))) return;\n    vec4 r = vec4(0.0);\n" +
                body + "\n    imageStore(u_output, px, r);\n}\n";
        return run_text(text, values, bound, colours, index);
    }

    // As run, for a whole technique text declaring the final render's sixteen samplers and u_output.
    std::vector<f32> run_text(const std::string& text, const Values& values, std::map<std::string, qri::Texture*> bound = {},
                              std::map<std::string, std::array<f32, 4>> colours = {}, u32 index = 0) {
        qri::Program* p = compile(text, index);
        if (!p) return {};
        for (const auto& [name, v] : values) set(p, name, v);
        std::vector<qri::Texture_Descriptor> samplers;
        for (const Sampler_Slot& s : SLOTS) {
            qri::Texture* t = bound.count(s.name) ? bound[s.name]
                                                  : constant(s.format, colours.count(s.name) ? colours[s.name]
                                                                                              : std::array<f32, 4>{0, 0, 0, 1});
            qri::Texture_Descriptor d = sampled(t, true);
            d.sampler.mip_filter = 0;
            samplers.push_back(d);
        }
        i32 unit = 0;
        for (const qri::Uniform& u : p->uniforms) {
            if (!qri::is_sampler(u.properties.kind)) continue;
            if (u.register_ >= 0) relvyn::terrain::write_uniform_int(p, u, unit);
            ++unit;
        }
        qri::Texture* out = texture(SIDE, SIDE, Texture_Format::RGBA_F32);
        if (const qri::Uniform* u = uniform(p, "u_output")) relvyn::terrain::write_uniform_int(p, *u, 0);
        const qri::Image_Descriptor images[] = {image(out, 0, qri::VALUE_ACCESS_WRITE)};
        dispatch(p, images, samplers, SIDE, SIDE);
        return download(out, 0);
    }

    static vec3 at(const std::vector<f32>& out, u32 x, u32 y) {
        const f32* q = &out[4 * (y * SIDE + x)];
        return {q[0], q[1], q[2]};
    }
};

void expect_vec3(vec3 got, vec3 want, float tolerance, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, tolerance * std::fmax(1.0f, std::fabs(want.x))) << what;
    EXPECT_NEAR(got.y, want.y, tolerance * std::fmax(1.0f, std::fabs(want.y))) << what;
    EXPECT_NEAR(got.z, want.z, tolerance * std::fmax(1.0f, std::fabs(want.z))) << what;
}

// The seed, the order of the draws and the camera ray with jitter and lens, against the C++ version,
// with and without temporal anti-aliasing and depth of field: the five draws are made in every case.
TEST_F(Shader_Final, SeedDrawOrderAndCameraRayWithDepthOfField) {
    struct Case {
        const char* what;
        bool taa;
        float sensor;
        int frame;
    };
    const Case cases[] = {{"plain", false, 0.0f, 7}, {"temporal jitter", true, 0.0f, 8}, {"lens", false, 2.5f, 9},
                          {"both, frame past 2^31", true, 1.5f, (int)0xFFFFFFF9u}};
    fr::Camera c;
    c.position = {-70, -110, 90};
    c.forward = shader_reference::normalize({0.4f, 0.7f, -0.5f});
    c.right = shader_reference::normalize(shader_reference::cross(c.forward, {0, 0, 1}));
    c.up = shader_reference::cross(c.right, c.forward);
    c.fov = 0.9f;
    c.viewport = {(float)SIDE, (float)SIDE};
    c.focus_distance = 120.0f;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c.temporal_aa = k.taa;
        c.sensor_size = k.sensor;
        const Values v = {{"u_position", {c.position.x, c.position.y, c.position.z}},
                          {"u_forward", {c.forward.x, c.forward.y, c.forward.z}},
                          {"u_right", {c.right.x, c.right.y, c.right.z}},
                          {"u_up", {c.up.x, c.up.y, c.up.z}},
                          {"u_fov", {c.fov}},
                          {"u_viewport_size", {(f32)SIDE, (f32)SIDE}},
                          {"u_temporal_aa", {k.taa ? 1.0f : 0.0f}},
                          {"u_dof_focus_distance", {c.focus_distance}},
                          {"u_dof_sensor_size", {k.sensor}},
                          {"u_frame", {(f32)k.frame}}};
        // Direction in rgb, the draw after the five of the ray in a; the origin from a second run.
        const std::vector<f32> dirs = run("    uint s = final_seed(px, u_frame);\n    vec3 o, d;\n"
                                          "    final_camera_ray(px, s, o, d);\n    r = vec4(d, Hash_Float01(s));\n",
                                          v);
        const std::vector<f32> origins = run("    uint s = final_seed(px, u_frame);\n    vec3 o, d;\n"
                                             "    final_camera_ray(px, s, o, d);\n    r = vec4(o, 0.0);\n",
                                             v);
        ASSERT_EQ(dirs.size(), 4u * SIDE * SIDE);
        ASSERT_EQ(origins.size(), 4u * SIDE * SIDE);
        for (u32 y = 0; y < SIDE; y += 5)
            for (u32 x = 0; x < SIDE; x += 3) {
                uint32_t s = fr::final_seed((int)x, (int)y, k.frame);
                vec3 o, d;
                fr::camera_ray((int)x, (int)y, c, s, o, d);
                const std::string where = std::to_string(x) + "," + std::to_string(y);
                expect_vec3(at(dirs, x, y), d, 2e-5f, "direction " + where);
                expect_vec3(at(origins, x, y), o, 2e-5f, "origin " + where);
                EXPECT_EQ(dirs[4 * (y * SIDE + x) + 3], shader_reference::Hash_Float01(s)) << "sixth draw " << where;
            }
    }
}

// The sun: unit direction with exactly-zero components replaced by 0.0001, and its strength fading in
// between 0.025 radians below the horizon and the horizon.
TEST_F(Shader_Final, SunDirectionAndStrength) {
    const float az[] = {0.0f, 1.5707964f, 0.7f, 3.1415927f, 0.0f, 2.0f};
    const float el[] = {0.5f, 0.0f, 0.3f, -0.0125f, -0.03f, 1.0f};
    std::string table = "    const float AZ[6] = float[](";
    for (int i = 0; i < 6; ++i) table += (i ? ", " : "") + num(az[i]);
    table += ");\n    const float EL[6] = float[](";
    for (int i = 0; i < 6; ++i) table += (i ? ", " : "") + num(el[i]);
    table += ");\n    int k = min(px.x, 5);\n";
    const std::vector<f32> out = run(table + "    r = vec4(final_sun_direction(AZ[k], EL[k]), 0.0);\n", {});
    ASSERT_EQ(out.size(), 4u * SIDE * SIDE);
    for (int i = 0; i < 6; ++i) {
        const vec3 want = fr::sun_direction(az[i], el[i]);
        expect_vec3(at(out, (u32)i, 0), want, 2e-6f, "direction " + std::to_string(i));
    }
    EXPECT_EQ(out[0], 0.0001f) << "sin(0) is exactly 0";
    EXPECT_EQ(out[4 * 1 + 2], 0.0001f) << "an elevation of 0 gives z exactly 0";
    // Strength: a column per elevation.
    for (float e : {-0.03f, -0.025f, -0.0125f, 0.0f, 0.2f}) {
        const std::vector<f32> s = run("    r = vec4(final_sun_strength());\n", {{"u_sun_intensity_float", {2.0f}}, {"u_elevation", {e}}});
        ASSERT_FALSE(s.empty());
        EXPECT_NEAR(s[0], fr::sun_strength(2.0f, e), 1e-6f) << "elevation " << e;
    }
}

// Sky and ground: checker parity of ten-unit squares fading to grey far away, the terrain's soft
// shadow on the ground, the sky-view table or black under a full atmosphere, and the sun disc.
TEST_F(Shader_Final, SkyGroundCheckerParityAndSunDisc) {
    fr::Sky sky;
    sky.checker_a = {1, 0, 0};
    sky.checker_b = {0, 0, 1};
    sky.sun_color = {1.0f, 0.9f, 0.8f};
    sky.ambient_color = {0.2f, 0.3f, 0.4f};
    sky.sky_intensity = 0.5f;
    sky.sun_size = 1.0f;
    sky.lut_colour = {0.25f, 0.5f, 0.75f};
    const vec3 L = fr::sun_direction(0.6f, 0.4f);
    const float s = 3.0f;
    // A flat terrain at height 0.
    const rm::Level flat(16, 16, 0.0f);
    qri::Texture* heights = texture(16, 16, Texture_Format::R_F32);
    upload(heights, 0, 16, 16, std::vector<f32>(16 * 16 * 4, 0.0f));
    struct Ray {
        vec3 o, d;
    };
    std::vector<Ray> rays;
    for (int i = 0; i < 12; ++i)  // down onto the ground at spread points, parities alternating
        rays.push_back({{-300.0f + 57.0f * (float)i, 20.0f + 11.0f * (float)i, 30.0f},
                        shader_reference::normalize({0.05f * (float)i, -0.02f, -1.0f})});
    rays.push_back({{0, 0, 10}, shader_reference::normalize({0.3f, 0.2f, 0.6f})});  // the sky
    rays.push_back({{0, 0, 10}, L});                                                // the sun's centre
    rays.push_back({{0, 0, 10}, shader_reference::normalize(L + vec3{0.0f, 0.0f, 0.2f})});  // beside the disc
    rays.push_back({{3000, 0, 30}, shader_reference::normalize({1, 0, -0.01f})});         // far ground: grey
    std::string table = "    const vec3 O[" + std::to_string(rays.size()) + "] = vec3[](";
    std::string dirs = "    const vec3 D[" + std::to_string(rays.size()) + "] = vec3[](";
    for (size_t i = 0; i < rays.size(); ++i) {
        table += (i ? ", " : "") + ("vec3(" + num(rays[i].o.x) + ", " + num(rays[i].o.y) + ", " + num(rays[i].o.z) + ")");
        dirs += (i ? ", " : "") + ("vec3(" + num(rays[i].d.x) + ", " + num(rays[i].d.y) + ", " + num(rays[i].d.z) + ")");
    }
    table += ");\n" + dirs + ");\n    int k = min(px.x, " + std::to_string(rays.size() - 1) + ");\n";
    const std::string body = table + "    uint st = final_seed(px, 3);\n    vec3 L = " + "vec3(" + num(L.x) + ", " + num(L.y) +
                             ", " + num(L.z) + ");\n    r = vec4(get_sky_color(O[k], D[k], st, L, " + num(s) + "), 0.0);\n";
    for (bool full : {true, false}) {
        SCOPED_TRACE(full ? "full atmosphere" : "sky-view table");
        sky.full_atmosphere = full;
        const Values v = {{"u_checkerboard_color_a", {1, 0, 0}}, {"u_checkerboard_color_b", {0, 0, 1}},
                          {"u_sun_color", {1.0f, 0.9f, 0.8f}},   {"u_ambient_color", {0.2f, 0.3f, 0.4f}},
                          {"u_sky_intensity", {0.5f}},           {"u_sun_size", {1.0f}},
                          {"u_full_atmosphere", {full ? 1.0f : 0.0f}}};
        const std::vector<f32> out = run(body, v, {{"u_input", heights}}, {{"u_lut", {0.25f, 0.5f, 0.75f, 1.0f}}});
        ASSERT_EQ(out.size(), 4u * SIDE * SIDE);
        for (size_t i = 0; i < rays.size(); ++i) {
            uint32_t st = fr::final_seed((int)i, 0, 3);
            const vec3 want = fr::sky_and_ground(rays[i].o, rays[i].d, st, L, s, sky, {flat});
            expect_vec3(at(out, (u32)i, 0), want, 1e-4f, "ray " + std::to_string(i));
        }
        // Both parities appear among the first rays, and the disc's centre is bright.
        int red = 0, blue = 0;
        for (u32 i = 0; i < 12; ++i) {
            const vec3 c = at(out, i, 0);
            red += c.x > c.z, blue += c.z > c.x;
        }
        EXPECT_GT(red, 2);
        EXPECT_GT(blue, 2);
        EXPECT_GT(at(out, 13, 0).x, at(out, 14, 0).x + 2.0f) << "the sun disc's centre against a ray beside it";
        const vec3 far = at(out, 15, 0);
        EXPECT_EQ(far.y, 0.0f) << "far away the checker fades to the mean of red and blue";
        EXPECT_GT(far.x, 0.05f);
        EXPECT_GT(far.z, 0.05f);
    }
}

// Terrain shading per mode at fixed points over constant textures, against closed forms: the ambient
// term, the path tracer (every path escapes the flat terrain at its first bounce: albedo x sky), the
// light map (its de-noised constant), the details, the checkerboard and the shadow.
TEST_F(Shader_Final, TerrainShadingPerModeMatchesClosedForms) {
    const vec3 a = {0.5f, 0.4f, 0.3f}, e = {0.1f, 0.0f, 0.05f}, sun = {1.0f, 0.95f, 0.9f}, amb = {0.3f, 0.35f, 0.4f};
    const vec3 lut = {0.2f, 0.4f, 0.8f}, lightmap = {0.3f, 0.2f, 0.1f};
    const float roughness = 0.8f, sky_i = 0.7f, emissive_i = 2.0f, s = 2.5f, shadow = 0.75f;
    const vec3 L = fr::sun_direction(1.0f, 0.6f);
    const vec3 d = shader_reference::normalize({0.2f, 0.5f, -0.7f});
    qri::Texture* heights = texture(16, 16, Texture_Format::R_F32);
    upload(heights, 0, 16, 16, std::vector<f32>(16 * 16 * 4, 0.2f));
    const std::map<std::string, std::array<f32, 4>> colours = {
        {"u_normal", {0, 0, 1, 0}},      {"u_color", {a.x, a.y, a.z, 1}},      {"u_roughness", {roughness, 0, 0, 1}},
        {"u_emissive", {e.x, e.y, e.z, 1}}, {"u_shadow", {shadow, 0, 0, 1}},  {"u_lut", {lut.x, lut.y, lut.z, 1}},
        {"u_lightmap", {lightmap.x, lightmap.y, lightmap.z, 1}}, {"u_detail_normal", {0.5f, 0.5f, 1.0f, 1}},
        {"u_detail_albedo", {0.25f, 0.25f, 0.25f, 1}}};
    Values v = {{"u_sun_color", {sun.x, sun.y, sun.z}},  {"u_ambient_color", {amb.x, amb.y, amb.z}},
                {"u_sky_intensity", {sky_i}},             {"u_emissive_intensity", {emissive_i}},
                {"u_emissive_boost_intensity", {1.0f}},   {"u_sharpening", {0.5f}},
                {"u_lightmap_progress", {3.0f}},          {"u_albedo_details_intensity", {0.5f}},
                {"u_normal_details_intensity", {1.0f}},   {"u_details_scale", {4.0f}},
                {"u_input_size", {64, 64}},               {"u_pixel_ratio", {1.0f}},
                {"u_checkboard", {0.0f}},                 {"u_shadow_distortion", {0.0f}}};
    const std::string body = "    vec3 P = vec3(-40.0 + 5.0 * float(px.x), -30.0 + 4.0 * float(px.y), 20.0);\n"
                             "    uint st = final_seed(px, 1);\n    vec3 L = vec3(" + num(L.x) + ", " + num(L.y) + ", " + num(L.z) +
                             ");\n    vec3 d = vec3(" + num(d.x) + ", " + num(d.y) + ", " + num(d.z) + ");\n"
                             "    r = vec4(get_terrain_color(P, d, st, L, " + num(s) + "), 0.0);\n";
    auto direct = [&](vec3 albedo) {
        return rm::PBRshading({0, 0, 1}, d * -1.0f, L, albedo, sun * (shadow * s), roughness, 0.0f, 1.0f);
    };
    const vec3 emission = e * emissive_i;
    struct Mode {
        const char* name;
        u32 index;
        vec3 want;
    };
    const vec3 a_details = a * 0.75f;  // mix(1, 2 x 0.25, 0.5)
    const Mode modes[] = {
        {"ray marching", 0, direct(a) + fr::mul(amb, a) * sky_i + emission},
        {"path tracing", 1, direct(a) + fr::mul(a, lut) * sky_i + emission * 1.0f + emission},
        {"light map", 2, direct(a) + fr::mul(lightmap, a) + emission},
        {"ray marching with details", 3, direct(a_details) + fr::mul(amb, a_details) * sky_i + emission},
    };
    // The path tracer's paths start on the plane: steep ones escape (albedo x sky), grazing ones meet the
    // plane again; its C++ version follows the same draws.
    fr::Path_Scene scene;
    scene.heights = std::vector<rm::Level>(3, rm::Level(16, 16, 0.2f));
    scene.normal = [](vec2) { return vec3{0, 0, 1}; };
    scene.colour = [&](vec2) { return a; };
    scene.emissive = [&](vec2) { return e; };
    scene.sky = [&](vec3 w) { return w.z > 0.0f ? lut : vec3{0.1f, 0.03f, 0.01f}; };
    scene.shadow = [&](vec2) { return shadow; };
    scene.emissive_intensity = emissive_i;
    scene.emissive_boost = 1.0f;
    scene.sky_intensity = sky_i;
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        const std::vector<f32> out = run(body, v, {{"u_input", heights}}, colours, m.index);
        ASSERT_EQ(out.size(), 4u * SIDE * SIDE);
        int matched = 0, total = 0, escaped = 0;
        for (u32 y = 0; y < SIDE; y += 3)
            for (u32 x = 0; x < SIDE; x += 4) {
                const std::string where = std::to_string(x) + "," + std::to_string(y);
                if (m.index != 1) {
                    expect_vec3(at(out, x, y), m.want, 2e-3f, where);
                    continue;
                }
                uint32_t st = fr::final_seed((int)x, (int)y, 1);
                const vec3 P = {-40.0f + 5.0f * (float)x, -30.0f + 4.0f * (float)y, 20.0f};
                const vec3 want = direct(a) + fr::PathTracingIndirectOnly(P, st, L, sun * s, scene, true) + emission;
                const vec3 got = at(out, x, y);
                ++total;
                matched += std::fabs(got.x - want.x) < 2e-3f && std::fabs(got.y - want.y) < 2e-3f &&
                           std::fabs(got.z - want.z) < 2e-3f;
                const vec3 open = m.want;
                escaped += std::fabs(got.z - open.z) < 2e-3f;
            }
        if (m.index == 1) {
            EXPECT_GE(matched, total * 9 / 10) << matched << " of " << total;
            EXPECT_GT(escaped, 0) << "some paths escape at once: albedo x sky";
        }
    }
    // The checkerboard halves the albedo of every other one-metre cell (64 cells across at 1 m).
    v["u_checkboard"] = {1.0f};
    const std::vector<f32> out = run(body, v, {{"u_input", heights}}, colours, 0);
    ASSERT_EQ(out.size(), 4u * SIDE * SIDE);
    int half = 0, full = 0;
    for (u32 x = 0; x < SIDE; ++x) {
        const vec3 c = at(out, x, 0);
        const float u = 0.5f + 0.01f * (-40.0f + 5.0f * (float)x), w = 0.5f + 0.01f * -30.0f;
        const int parity = ((int)(u * 64.0f) & 1) ^ ((int)(w * 64.0f) & 1);
        const vec3 albedo = a * (0.5f + 0.5f * (float)parity);
        expect_vec3(c, direct(albedo) + fr::mul(amb, albedo) * sky_i + emission, 2e-3f, "checker " + std::to_string(x));
        (parity ? full : half)++;
    }
    EXPECT_GT(half, 0);
    EXPECT_GT(full, 0);
}

// The path tracer of the indirect light over a flat lit plane and at the bottom of a walled pit, against
// the C++ version: escapes return the sky, hits gather albedo over pi, emission and the shadowed sun.
TEST_F(Shader_Final, PathTracingIndirectOnlyOnAFlatLitPlaneAndInAPit) {
    const vec3 albedo = {0.6f, 0.5f, 0.4f}, emission = {0.2f, 0.1f, 0.0f}, sky = {0.3f, 0.5f, 0.9f}, sun = {2.0f, 1.8f, 1.6f};
    const vec3 L = fr::sun_direction(0.5f, 0.8f);
    for (bool pit : {false, true}) {
        SCOPED_TRACE(pit ? "pit" : "flat plane");
        rm::Level h(32, 32, 0.1f);
        if (pit)
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x)
                    if (std::abs(x - 16) > 3 || std::abs(y - 16) > 3) h.at(x, y) = 0.6f;
        qri::Texture* heights = texture(32, 32, Texture_Format::R_F32);
        std::vector<f32> rgba;
        for (float z : h.v) rgba.insert(rgba.end(), {z, 0, 0, 1});
        upload(heights, 0, 32, 32, rgba);
        fr::Path_Scene scene;
        scene.heights = std::vector<rm::Level>(3, h);  // no mipmapping: level 2 reads the base level
        scene.normal = [](vec2) { return vec3{0, 0, 1}; };
        scene.colour = [&](vec2) { return albedo; };
        scene.emissive = [&](vec2) { return emission; };
        scene.sky = [&](vec3 w) { return w.z > 0.0f ? sky : vec3{0.1f, 0.03f, 0.01f}; };
        scene.shadow = [](vec2) { return 1.0f; };
        scene.emissive_intensity = 1.5f;
        scene.emissive_boost = 2.0f;
        scene.sky_intensity = 0.8f;
        const Values v = {{"u_emissive_intensity", {1.5f}}, {"u_emissive_boost_intensity", {2.0f}}, {"u_sky_intensity", {0.8f}}};
        const std::string body =
            "    vec3 P = vec3(-1.5 + 0.2 * float(px.x), -1.5 + 0.2 * float(px.y), " + num(pit ? 10.0f : 10.0f) + ");\n"
            "    uint st = final_seed(px, 5);\n"
            "    r = vec4(PathTracingIndirectOnly(P, st, vec3(" + num(L.x) + ", " + num(L.y) + ", " + num(L.z) + "), vec3(" +
            num(sun.x) + ", " + num(sun.y) + ", " + num(sun.z) + "), u_input, u_shadow, u_color, u_emissive, u_normal, "
            "0.0, u_lut, false), 0.0);\n";
        const std::vector<f32> out = run(body, v, {{"u_input", heights}},
                                         {{"u_normal", {0, 0, 1, 0}}, {"u_color", {albedo.x, albedo.y, albedo.z, 1}},
                                          {"u_emissive", {emission.x, emission.y, emission.z, 1}}, {"u_shadow", {1, 0, 0, 1}},
                                          {"u_lut", {sky.x, sky.y, sky.z, 1}}});
        ASSERT_EQ(out.size(), 4u * SIDE * SIDE);
        int matched = 0, total = 0, hits = 0, escaped = 0;
        for (u32 y = 0; y < SIDE; ++y)
            for (u32 x = 0; x < SIDE; ++x) {
                uint32_t st = fr::final_seed((int)x, (int)y, 5);
                const vec3 P = {-1.5f + 0.2f * (float)x, -1.5f + 0.2f * (float)y, 10.0f};
                const vec3 want = fr::PathTracingIndirectOnly(P, st, L, sun, scene, false);
                const vec3 got = at(out, x, y);
                ++total;
                const bool same = std::fabs(got.x - want.x) < 2e-3f && std::fabs(got.y - want.y) < 2e-3f &&
                                  std::fabs(got.z - want.z) < 2e-3f;
                matched += same;
                hits += std::fabs(want.z - sky.z * 0.8f) > 1e-3f;
                // A path that escapes at once returns the sky (a half-float table) times the sky intensity.
                escaped += std::fabs(got.x - sky.x * 0.8f) < 1e-3f && std::fabs(got.z - sky.z * 0.8f) < 1e-3f;
            }
        // Grazing marches may end one step apart on the two sides; almost every path agrees.
        EXPECT_GE(matched, total * 9 / 10) << matched << " of " << total;
        if (pit) {
            EXPECT_GT(hits, total / 4) << "paths in the pit meet its walls";
        } else {
            EXPECT_GT(escaped, total / 2) << "steep paths leave the flat plane at once";
            EXPECT_GT(hits, 0) << "grazing paths meet the plane again and gather its light";
        }
    }
}

// The running average: the first two samples after a restart replace the history, the third frame is the
// mean of the second and third samples; a non-finite sample leaves the history (black right after a
// restart).
TEST_F(Shader_Final, AccumulationWeightsAndNonFiniteSamples) {
    const std::string body =
        "    vec3 garbage = vec3(9.0, 9.0, 9.0);\n"
        "    vec3 s0 = vec3(1.0, 2.0, 3.0), s1 = vec3(0.5, 0.25, 0.125), s2 = vec3(2.0, 4.0, 8.0), s3 = vec3(4.0);\n"
        "    vec3 c0 = final_accumulate(garbage, s0, 0);\n"
        "    vec3 c1 = final_accumulate(c0, s1, 1);\n"
        "    vec3 c2 = final_accumulate(c1, s2, 2);\n"
        "    vec3 c3 = final_accumulate(c2, s3, 3);\n"
        "    if (px.y == 0) r = vec4(px.x == 0 ? c0 : px.x == 1 ? c1 : px.x == 2 ? c2 : c3, 0.0);\n"
        "    if (px.y == 1) {\n"
        "        float nan = uintBitsToFloat(0x7fc00000u), inf = uintBitsToFloat(0x7f800000u);\n"
        "        vec3 bad = (px.x & 1) == 0 ? vec3(nan, 1.0, 1.0) : vec3(1.0, inf, -inf);\n"
        "        int k = px.x / 2;\n"
        "        vec3 n = k == 0 ? final_accumulate(garbage, bad, 0) : final_accumulate(c1, bad, 2);\n"
        "        if (k == 2) n = final_accumulate(n, s2, 3);\n"
        "        r = vec4(n, 0.0);\n"
        "    }\n";
    const std::vector<f32> out = run(body, {});
    ASSERT_EQ(out.size(), 4u * SIDE * SIDE);
    const vec3 s0 = {1, 2, 3}, s1 = {0.5f, 0.25f, 0.125f}, s2 = {2, 4, 8}, s3 = {4, 4, 4};
    expect_vec3(at(out, 0, 0), s0, 1e-6f, "frame 0 replaces");
    expect_vec3(at(out, 1, 0), s1, 1e-6f, "frame 1 replaces");
    expect_vec3(at(out, 2, 0), (s1 + s2) * 0.5f, 1e-6f, "frame 2: mean of the second and third samples");
    expect_vec3(at(out, 3, 0), (s1 + s2 + s3) * (1.0f / 3.0f), 1e-6f, "frame 3: mean of three");
    for (u32 x = 0; x < 6; ++x) {
        const vec3 want = x < 2 ? vec3{} : x < 4 ? s1 : s1 * (2.0f / 3.0f) + s2 * (1.0f / 3.0f);
        const vec3 got = at(out, x, 1);
        EXPECT_TRUE(std::isfinite(got.x) && std::isfinite(got.y) && std::isfinite(got.z)) << x;
        expect_vec3(got, want, 1e-6f, "non-finite sample, case " + std::to_string(x));
        if (x < 4) expect_vec3(want, fr::accumulate(x < 2 ? vec3{9, 9, 9} : s1, {NAN, 1, 1}, x < 2 ? 0 : 2), 0.0f, "C++ version");
    }
}

// The aerial perspective: off leaves the colour; a segment inside the atmosphere adds light; a segment
// whose ray misses the atmosphere's sphere keeps its colour.
TEST_F(Shader_Final, AtmosphereAddsLightAndAMissKeepsTheColour) {
    Values v = {{"u_full_atmosphere", {1.0f}}, {"u_atmosphere_scale", {1.0f}}, {"u_planet_radius", {5000000.0f}},
                {"u_atmosphere_radius", {5100000.0f}}, {"u_sun_intensity", {10, 10, 10}},
                {"u_scatter_rayleigh", {5.8e-6f, 13.5e-6f, 33.1e-6f}}, {"u_density_rayleigh", {8000.0f}},
                {"u_scatter_mie", {3.996e-6f}}, {"u_asymmetry_mie", {0.8f}}, {"u_absorb_mie", {4.4e-6f}},
                {"u_density_mie", {1200.0f}}, {"u_absorb_ozone", {0.65e-6f, 1.881e-6f, 0.085e-6f}},
                {"u_ozone_center_height", {25000.0f}}, {"u_ozone_thickness", {15000.0f}}};
    qri::Texture* transmittance = texture(8, 8, Texture_Format::RGBA_F16);
    upload(transmittance, 0, 8, 8, std::vector<f32>(8 * 8 * 4, 1.0f));
    const std::string body =
        "    vec3 L = normalize(vec3(0.3, 0.4, 0.6));\n    vec3 base = vec3(0.1, 0.2, 0.3);\n"
        "    if (px.x == 0) r = vec4(applyAtmosphere(vec3(0.0, 0.0, 10.0), vec3(80.0, 0.0, 10.0), base, L, 0.5), 0.0);\n"
        // Far above the sphere looking up: the ray leaves without meeting it.
        "    if (px.x == 1) r = vec4(applyAtmosphere(vec3(0.0, 0.0, 100000.0), vec3(0.0, 0.0, 100100.0), base, L, 0.5), 0.0);\n";
    const std::vector<f32> on = run(body, v, {{"u_transmittance_lut", transmittance}});
    v["u_full_atmosphere"] = {0.0f};
    const std::vector<f32> off = run(body, v, {{"u_transmittance_lut", transmittance}});
    ASSERT_EQ(on.size(), 4u * SIDE * SIDE);
    ASSERT_EQ(off.size(), 4u * SIDE * SIDE);
    const vec3 base = {0.1f, 0.2f, 0.3f};
    const vec3 lit = at(on, 0, 0);
    EXPECT_GT(lit.z, base.z + 1e-4f) << "in-scattered light is added";
    EXPECT_GT(lit.z - base.z, lit.x - base.x) << "bluer than red";
    expect_vec3(at(on, 1, 0), base, 0.0f, "a ray missing the atmosphere keeps its colour");
    expect_vec3(at(off, 0, 0), base, 0.0f, "no atmosphere");
}

// The block's side walls: the mean colour of the map's four corners darkened by 15 %, lit by the sun on
// the wall's face and the ambient light.
TEST_F(Shader_Final, SideWallsTakeTheCornersMeanColour) {
    qri::Texture* colour = texture(4, 4, Texture_Format::RGBA_F16);
    std::vector<f32> rgba;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool corner = (x == 0 || x == 3) && (y == 0 || y == 3);
            const f32 v = corner ? 0.2f * (f32)(1 + x / 3 + 2 * (y / 3)) : 5.0f;  // corners 0.2, 0.4, 0.6, 0.8
            rgba.insert(rgba.end(), {v, 0.5f * v, 0.25f, 1});
        }
    upload(colour, 0, 4, 4, rgba);
    const vec3 L = fr::sun_direction(4.0f, 0.5f);  // from -x, -y
    const vec3 amb = {0.1f, 0.2f, 0.3f};
    const std::string body =
        "    vec3 L = vec3(" + num(L.x) + ", " + num(L.y) + ", " + num(L.z) + ");\n"
        "    vec3 o = px.x == 0 ? vec3(-80.0, 3.0, 10.0) : vec3(5.0, 90.0, 20.0);\n"
        "    vec3 d = px.x == 0 ? normalize(vec3(1.0, 0.05, 0.02)) : normalize(vec3(0.02, -1.0, -0.05));\n"
        "    r = vec4(get_side_wall_color(o, d, L), 0.0);\n";
    const std::vector<f32> out = run(body, {{"u_ambient_color", {amb.x, amb.y, amb.z}}, {"u_sky_intensity", {2.0f}}},
                                     {{"u_color", colour}});
    ASSERT_EQ(out.size(), 4u * SIDE * SIDE);
    const vec3 mean = vec3{0.5f, 0.25f, 0.25f} * 0.85f;
    const vec3 west = {-1, 0, 0}, north = {0, 1, 0};
    for (int k = 0; k < 2; ++k) {
        const vec3 n = k == 0 ? west : north;
        const float lit = std::fmax(0.0f, shader_reference::dot(n, L));
        expect_vec3(at(out, (u32)k, 0), fr::mul(mean, vec3{lit, lit, lit} + amb * 2.0f), 2e-3f, k == 0 ? "west wall" : "north wall");
    }
}

// The light-map term: the light map de-noised with sigma 1.5 + (1 - min(10, progress) x 0.1) x 5 over a
// disc of radius round(2 sigma), times the albedo. A single lit texel five texels away reaches the shaded
// point while the light map is young (sigma 6.5 and 6) and no longer once it has converged (sigma 1.5).
TEST_F(Shader_Final, LightMapDenoiseRadiusFollowsTheProgress) {
    rm::Level spike(32, 32, 0.0f);
    spike.at(16, 16) = 1.0f;
    qri::Texture* lightmap = texture(32, 32, Texture_Format::RGBA_F16);
    std::vector<f32> rgba;
    for (float v : spike.v) rgba.insert(rgba.end(), {v, v, v, 1});
    upload(lightmap, 0, 32, 32, rgba);
    // The bilateral filter of the module, on one channel.
    auto denoise = [&](float cx, float cy, float sigma) {
        const float radius = std::floor(2.0f * sigma + 0.5f);
        const float centre = rm::bilinear(spike, {cx, cy});
        float sum = 0, total = 0;
        for (float x = -radius; x <= radius; x += 1.0f) {
            const float q = std::sqrt(radius * radius - x * x);
            for (float y = -q; y <= q; y += 1.0f) {
                const float w = std::exp(-(x * x + y * y) * 0.5f / (sigma * sigma)) * 0.5f / (sigma * sigma) / 3.14159265f;
                const float s = rm::bilinear(spike, {cx + x / 32.0f, cy + y / 32.0f});
                const float r = std::exp(-(s - centre) * (s - centre) * 0.5f / (200.0f * 200.0f)) * 0.39894228f / 200.0f;
                sum += w * r * s;
                total += w * r;
            }
        }
        return sum / total;
    };
    // The shaded point: the centre of texel (21, 16); the world point over it.
    const float u = 21.5f / 32.0f, v = 16.5f / 32.0f;
    const std::string body = "    vec3 P = vec3(" + num((u - 0.5f) * 100.0f) + ", " + num((v - 0.5f) * 100.0f) +
                             ", 10.0);\n    uint st = 1u;\n    r = vec4(get_terrain_color(P, vec3(0.0, 0.0, -1.0), st, "
                             "vec3(0.0, 0.0001, 1.0), 0.0), 0.0);\n";
    const std::map<std::string, std::array<f32, 4>> colours = {{"u_normal", {0, 0, 1, 0}}, {"u_color", {1, 1, 1, 1}}};
    for (float progress : {0.0f, 1.0f, 10.0f, 25.0f}) {
        SCOPED_TRACE(progress);
        const std::vector<f32> out = run(body, {{"u_lightmap_progress", {progress}}}, {{"u_lightmap", lightmap}}, colours, 2);
        ASSERT_EQ(out.size(), 4u * SIDE * SIDE);
        const float sigma = 1.5f + (1.0f - std::fmin(10.0f, progress) * 0.1f) * 5.0f;
        const float want = denoise(u, v, std::fmax(0.5f, sigma));
        EXPECT_NEAR(out[0], want, 2e-3f * std::fmax(want, 1e-3f) + 1e-6f);
        if (progress < 10.0f) EXPECT_GT(out[0], 1e-3f) << "the lit texel is inside the disc";
        else EXPECT_EQ(out[0], 0.0f) << "the disc of radius 3 leaves it out";
    }
}

// ---- Fog and water ----------------------------------------------------------------------------------------

std::string glsl(vec3 v) { return "vec3(" + num(v.x) + ", " + num(v.y) + ", " + num(v.z) + ")"; }

// A GLSL constant array of vec3 named `name`.
std::string vec3_array(const char* name, const std::vector<vec3>& v) {
    std::string t = "    const vec3 " + std::string(name) + "[" + std::to_string(v.size()) + "] = vec3[](";
    for (size_t i = 0; i < v.size(); ++i) t += (i ? ", " : "") + glsl(v[i]);
    return t + ");\n";
}
std::string float_array(const char* name, const std::vector<float>& v) {
    std::string t = "    const float " + std::string(name) + "[" + std::to_string(v.size()) + "] = float[](";
    for (size_t i = 0; i < v.size(); ++i) t += (i ? ", " : "") + num(v[i]);
    return t + ");\n";
}

// refract_full from either side of the surface against the C++ version and Snell's law: straight through
// unchanged, oblique rays bent by the index ratio (toward the normal going in, away coming out), and total
// internal reflection (the zero vector) past the critical angle from the dense side.
TEST_F(Shader_Final, RefractFullStraightObliqueAndTotalInternalReflection) {
    const vec3 up = {0, 0, 1};
    struct Case {
        vec3 I, N;
        float ior;
    };
    std::vector<Case> cases = {
        {{0, 0, -1}, up, 1.0f / 1.33f},                                    // straight down into the water
        {{0, 0, 1}, {0, 0, -1}, 1.033f},                                   // straight up out of it
        {shader_reference::normalize({0.5f, 0.0f, -1.0f}), up, 1.0f / 1.33f},  // oblique, going in
        {shader_reference::normalize({1.0f, 0.3f, -0.2f}), up, 1.0f / 1.33f},  // grazing, going in
        {shader_reference::normalize({0.3f, 0.0f, 1.0f}), {0, 0, -1}, 1.033f}, // oblique, coming out
        {shader_reference::normalize({1.0f, 0.0f, 0.3f}), {0, 0, -1}, 1.33f},  // past the critical angle
        {shader_reference::normalize({0.6f, 0.0f, 0.8f}), up, 1.33f},          // I along N: the swapped indices
        {shader_reference::normalize({1.0f, 0.0f, 0.01f}), up, 1.0f / 1.5f},   // nearly along the surface, TIR
    };
    std::vector<vec3> I, N;
    std::vector<float> ior;
    for (const Case& c : cases) I.push_back(c.I), N.push_back(c.N), ior.push_back(c.ior);
    const std::string body = vec3_array("I", I) + vec3_array("N", N) + float_array("K", ior) + "    int k = min(px.x, " +
                             std::to_string(cases.size() - 1) + ");\n    r = vec4(refract_full(I[k], N[k], K[k]), 0.0);\n";
    const std::vector<f32> out = run(body, {});
    ASSERT_EQ(out.size(), 4u * SIDE * SIDE);
    for (size_t i = 0; i < cases.size(); ++i) {
        const vec3 want = fr::refract_full(cases[i].I, cases[i].N, cases[i].ior);
        expect_vec3(at(out, (u32)i, 0), want, 1e-5f, "case " + std::to_string(i));
    }
    expect_vec3(at(out, 0, 0), {0, 0, -1}, 1e-6f, "straight through");
    expect_vec3(at(out, 1, 0), {0, 0, 1}, 1e-6f, "straight out");
    // Snell: n1 sin(a1) = n2 sin(a2), with sines from the x components of unit vectors.
    auto sine = [](vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y) / shader_reference::length(v); };
    EXPECT_NEAR(sine(at(out, 2, 0)), sine(cases[2].I) / 1.33f, 1e-5f) << "bent toward the normal going in";
    EXPECT_NEAR(sine(at(out, 4, 0)), sine(cases[4].I) * 1.033f, 1e-5f) << "bent away coming out";
    EXPECT_NEAR(shader_reference::length(at(out, 3, 0)), 1.0f, 1e-5f);
    expect_vec3(at(out, 5, 0), {0, 0, 0}, 0.0f, "total internal reflection");
    expect_vec3(at(out, 7, 0), {0, 0, 0}, 0.0f, "total internal reflection along the surface");
    EXPECT_GT(shader_reference::length(at(out, 6, 0)), 0.5f);
}

// The fog's phase function and its cloud noise (the lattice hash, the value noise, the eight-octave sum)
// at tables of arguments, against the C++ versions; the noise stays within [-1, 1] and is continuous
// across a lattice face.
TEST_F(Shader_Final, FogPhaseAndCloudNoiseTables) {
    const std::vector<float> costh = {-1.0f, -0.2f, 0.0f, 0.3f, 0.7f, 0.95f, 1.0f, 0.5f};
    const std::vector<float> g = {0.0f, 0.5f, 0.8f, -0.3f, 0.8f, 0.5f, 0.9f, 0.0f};
    const std::vector<float> n = {0.0f, 1.0f, 2.0f, 17.0f, 318.0f, 475.0f, -157.0f, 1234.0f, 4000.0f, 12345.0f, 0.5f};
    std::vector<vec3> points;
    for (int i = 0; i < 16; ++i)
        points.push_back({0.37f * (float)i - 2.1f, 1.3f - 0.23f * (float)i, 0.77f * (float)(i % 5) + 0.05f * (float)i});
    std::vector<vec3> far_points;
    for (int i = 0; i < 16; ++i)
        far_points.push_back({-60.0f + 8.3f * (float)i, 45.0f - 6.1f * (float)i, 3.0f + 4.7f * (float)(i % 7)});
    // Row 0: the phase; row 1: the hash; row 2: the noise; row 3: the sum at world-sized points; row 4:
    // the noise on both sides of the lattice face x = 1 (continuity).
    const std::string body = float_array("C", costh) + float_array("G", g) + float_array("H", n) +
                             vec3_array("P", points) + vec3_array("Q", far_points) +
                             "    if (px.y == 0 && px.x < 8) r.x = HenyeyGreenstein(C[px.x], G[px.x]);\n"
                             "    if (px.y == 1 && px.x < 11) r.x = cloud_hash(H[px.x]);\n"
                             "    if (px.y == 2) r.x = cloud_noise(P[px.x]);\n"
                             "    if (px.y == 3) r.x = cloud_fbmd(Q[px.x]);\n"
                             "    if (px.y == 4) r.x = cloud_noise(vec3(px.x < 8 ? 0.9999 : 1.0001, 0.3 + 0.1 * float(px.x % 8), 0.6));\n";
    const std::vector<f32> out = run(body, {});
    ASSERT_EQ(out.size(), 4u * SIDE * SIDE);
    for (size_t i = 0; i < costh.size(); ++i)
        EXPECT_NEAR(at(out, (u32)i, 0).x, fr::HenyeyGreenstein(costh[i], g[i]), 1e-5f * std::fmax(1.0f, fr::HenyeyGreenstein(costh[i], g[i])))
            << "phase " << costh[i] << ", " << g[i];
    // g = 0 is isotropic (pi / 4); forward scattering peaks at costh 1; backward angles all count as 0.
    EXPECT_NEAR(at(out, 0, 0).x, 0.78539816f, 1e-6f);
    EXPECT_NEAR(at(out, 7, 0).x, 0.78539816f, 1e-6f);
    EXPECT_GT(at(out, 6, 0).x, 10.0f);
    for (size_t i = 0; i < n.size(); ++i) EXPECT_NEAR(at(out, (u32)i, 1).x, fr::cloud_hash(n[i]), 1e-6f) << "hash " << n[i];
    for (size_t i = 0; i < points.size(); ++i) {
        const float v = at(out, (u32)i, 2).x;
        EXPECT_NEAR(v, fr::cloud_noise(points[i]), 2e-5f) << "noise " << i;
        EXPECT_LE(std::fabs(v), 1.0f);
    }
    for (size_t i = 0; i < far_points.size(); ++i)
        EXPECT_NEAR(at(out, (u32)i, 3).x, fr::cloud_fbmd(far_points[i]), 1e-4f) << "fbm " << i;
    for (u32 i = 0; i < 8; ++i) EXPECT_NEAR(at(out, i, 4).x, at(out, i + 8, 4).x, 2e-3f) << "across the face, " << i;
}

// Fog uniforms of a thick fog bank at height 0.2 (z 20) with a transition of 0.1.
std::map<std::string, std::vector<f32>> fog_values(bool constraint, bool follow) {
    return {{"u_fog_active", {1.0f}},          {"u_fog_height", {0.2f}},       {"u_fog_transition", {0.1f}},
            {"u_fog_density", {0.8f}},         {"u_fog_coverage", {0.9f}},     {"u_fog_radius", {300.0f}},
            {"u_fog_distortion", {0.3f}},      {"u_clouds_scale", {1.5f}},     {"u_fog_offset", {7.0f, -4.0f}},
            {"u_fog_terrain_constraint", {constraint ? 1.0f : 0.0f}},         {"u_fog_follow_terrain", {follow ? 1.0f : 0.0f}},
            {"u_fog_color", {0.9f, 0.85f, 0.8f}}, {"u_fog_extinction", {0.5f, 0.6f, 0.7f}},
            {"u_fog_phase_excentricity", {0.6f}}, {"u_fog_AO", {0.4f}},       {"u_sky_intensity", {0.8f}},
            {"u_sun_color", {1.0f, 0.95f, 0.9f}}};
}
fr::Fog fog_of(bool constraint, bool follow, float mask, float height) {
    fr::Fog f;
    f.height = 0.2f, f.transition = 0.1f, f.density = 0.8f, f.coverage = 0.9f, f.radius = 300.0f, f.distortion = 0.3f;
    f.clouds_scale = 1.5f, f.offset = {7.0f, -4.0f}, f.terrain_constraint = constraint, f.follow_terrain = follow;
    f.mask = [mask](vec2) { return mask; };
    f.heights = [height](vec2) { return height; };
    return f;
}

// The fog density at points inside and around the band and the terrain square, without the terrain
// constraint, with it (the mask scales it, nothing outside the square) and following the terrain (the
// band rises with the heightmap), against the C++ version.
TEST_F(Shader_Final, CloudDensityWithAndWithoutTerrainConstraint) {
    const float mask = 0.6f, height = 0.15f;  // the mask and the heightmap, constant
    std::vector<vec3> points;
    for (int i = 0; i < 12; ++i) points.push_back({-40.0f + 7.0f * (float)i, 30.0f - 5.0f * (float)i, 12.0f + 1.5f * (float)i});
    points.push_back({80.0f, 0.0f, 20.0f});    // outside the terrain square, in the band
    points.push_back({0.0f, -70.0f, 21.0f});   // outside the terrain square
    points.push_back({5.0f, 5.0f, 80.0f});     // far above the band
    points.push_back({5.0f, 5.0f, 35.0f});     // in the band once it follows the terrain (height 15 + 20)
    const std::string body = vec3_array("P", points) + "    r.x = cloud_density(P[min(px.x, 15)]);\n";
    qri::Texture* heights = constant(Texture_Format::R_F32, {height, height, height, 1});
    struct Setting {
        const char* what;
        bool constraint, follow;
    };
    std::array<std::vector<f32>, 3> outs;
    int k = 0;
    for (const Setting& s : {Setting{"free", false, false}, Setting{"constrained", true, false}, Setting{"following", true, true}}) {
        SCOPED_TRACE(s.what);
        const std::vector<f32> out = run(body, fog_values(s.constraint, s.follow), {{"u_input", heights}},
                                         {{"u_mask", {mask, mask, mask, 1}}});
        ASSERT_EQ(out.size(), 4u * SIDE * SIDE);
        const fr::Fog fog = fog_of(s.constraint, s.follow, mask, height);
        int positive = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            const float want = fr::cloud_density(points[i], fog);
            EXPECT_NEAR(at(out, (u32)i, 0).x, want, 1e-4f) << "point " << i;
            positive += want > 0.01f;
        }
        EXPECT_GT(positive, 1) << "the table reaches into the fog";
        outs[(size_t)k++] = out;
    }
    // Outside the square: fog without the constraint, none with it.
    EXPECT_GT(at(outs[0], 12, 0).x, 0.01f);
    EXPECT_EQ(at(outs[1], 12, 0).x, 0.0f);
    EXPECT_EQ(at(outs[1], 13, 0).x, 0.0f);
    // The mask scales the constrained density inside the square.
    for (u32 i = 0; i < 12; ++i) EXPECT_NEAR(at(outs[1], i, 0).x, mask * at(outs[0], i, 0).x, 1e-4f) << i;
    // Far above the band no fog; the band lifted by the terrain reaches z 35.
    EXPECT_EQ(at(outs[0], 14, 0).x, 0.0f);
    EXPECT_EQ(at(outs[0], 15, 0).x, 0.0f);
    EXPECT_GT(at(outs[2], 15, 0).x, 0.01f);
}

// The fog march along segments through the fog bank against the C++ version (ray-marching mode: no fog
// shadows, no glow); the fog switched off, and a segment of length zero (a camera on the surface), keep
// the colour exactly and stay finite, drawing the same randoms as a real march (the start and the sky
// sample).
TEST_F(Shader_Final, FogMarchAndAZeroLengthSegmentKeepsTheColour) {
    const vec3 L = fr::sun_direction(0.7f, 0.5f);
    const vec3 base = {0.3f, 0.2f, 0.1f};
    struct Segment {
        vec3 a, e;
    };
    const std::vector<Segment> segments = {
        {{-45, -40, 20}, {40, 35, 21}},  {{0, -90, 40}, {0, 30, 10}},  {{-20, 10, 18}, {-19, 11, 18.5f}},
        {{30, 30, 60}, {-30, -30, 5}},   {{10, 10, 20}, {10, 10, 20}},  // zero length
        {{-40, 0, 20}, {45, 5, 22}},
    };
    std::vector<vec3> A, E;
    for (const Segment& s : segments) A.push_back(s.a), E.push_back(s.e);
    const std::string body = vec3_array("A", A) + vec3_array("E", E) + "    int k = min(px.x, " +
                             std::to_string(segments.size() - 1) + ");\n    uint st = final_seed(px, 5);\n    vec3 L = " +
                             glsl(L) + ";\n    vec3 c = applyFog(A[k], E[k], " + glsl(base) +
                             ", dot(normalize(E[k] - A[k] + vec3(1e-6)), L), L, 2.0, st);\n"
                             "    r = vec4(c, float(Hash_Float01(st)));\n";
    const float lut[4] = {0.3f, 0.5f, 0.9f, 1.0f};
    fr::Fog_Light light;
    light.fog_colour = {0.9f, 0.85f, 0.8f}, light.extinction = {0.5f, 0.6f, 0.7f}, light.sun_colour = {1.0f, 0.95f, 0.9f};
    light.sky = {lut[0], lut[1], lut[2]}, light.phase_excentricity = 0.6f, light.ao = 0.4f, light.sky_intensity = 0.8f;
    const fr::Fog fog = fog_of(false, false, 1.0f, 0.0f);
    for (bool active : {true, false}) {
        SCOPED_TRACE(active ? "fog on" : "fog off");
        Values v = fog_values(false, false);
        v["u_fog_active"] = {active ? 1.0f : 0.0f};
        const std::vector<f32> out = run(body, v, {}, {{"u_lut", {lut[0], lut[1], lut[2], lut[3]}}});
        ASSERT_EQ(out.size(), 4u * SIDE * SIDE);
        for (size_t i = 0; i < segments.size(); ++i) {
            const vec3 got = at(out, (u32)i, 0);
            ASSERT_TRUE(std::isfinite(got.x) && std::isfinite(got.y) && std::isfinite(got.z)) << i;
            if (!active) {
                expect_vec3(got, base, 0.0f, "fog off, segment " + std::to_string(i));
                continue;
            }
            uint32_t st = fr::final_seed((int)i, 0, 5);
            const vec3 dir = segments[i].e - segments[i].a + vec3{1e-6f, 1e-6f, 1e-6f};
            const vec3 want = fr::applyFog(segments[i].a, segments[i].e, base, dot(shader_reference::normalize(dir), L), 2.0f,
                                           st, fog, light);
            expect_vec3(got, want, 2e-4f, "segment " + std::to_string(i));
            EXPECT_NEAR(out[4 * i + 3], shader_reference::Hash_Float01(st), 1e-7f) << "the draws after segment " << i;
        }
        if (active) {
            expect_vec3(at(out, 4, 0), base, 0.0f, "a zero-length segment keeps the colour");
            const vec3 through = at(out, 0, 0);
            EXPECT_GT(std::fabs(through.x - base.x) + std::fabs(through.z - base.z), 0.02f) << "the long segment meets fog";
        }
    }
}

// The light through the water on known paths (constant wave and water colour textures; ray-marching mode)
// against the C++ version: longer paths absorb more of the colour behind and tint it toward the water
// colour; with the caustics off and on.
TEST_F(Shader_Final, WaterTraversalOnAKnownPath) {
    const vec3 L = fr::sun_direction(0.4f, 0.9f);
    const vec3 behind = {0.6f, 0.5f, 0.4f};
    // Values that the half-float textures hold exactly.
    const float wave = 0.5f, lut[3] = {0.25f, 0.5f, 0.875f};
    struct Path {
        vec3 origin, dir;
        float m;
    };
    const std::vector<Path> paths = {
        {{0, 0, 30}, {0, 0, -1}, 2.0f},   {{0, 0, 30}, {0, 0, -1}, 10.0f},  {{0, 0, 30}, {0, 0, -1}, 25.0f},
        {{-20, 5, 30}, shader_reference::normalize({0.6f, 0.1f, -0.5f}), 18.0f},
        {{10, -10, 12}, shader_reference::normalize({-0.2f, 0.3f, 0.9f}), 6.0f},
        {{0, 0, 30}, {0, 0, -1}, 0.0f},
    };
    std::vector<vec3> O, D;
    std::vector<float> M;
    for (const Path& p : paths) O.push_back(p.origin), D.push_back(p.dir), M.push_back(p.m);
    const std::string body = vec3_array("O", O) + vec3_array("D", D) + float_array("M", M) + "    int k = min(px.x, " +
                             std::to_string(paths.size() - 1) + ");\n    uint st = final_seed(px, 9);\n    r = vec4(water_traversal(" +
                             glsl(behind) + ", O[k], D[k], " + glsl(L) + ", M[k], 1.5, st), float(Hash_Float01(st)));\n";
    fr::Water w;
    w.height = 0.3f, w.opacity = 0.08f, w.surface_scale = 1.0f, w.surface_intensity = 0.7f, w.godrays = 0.5f;
    w.colour = {0.1f, 0.4f, 0.5f}, w.absorption = {0.6f, 0.3f, 0.2f}, w.sun_colour = {1.0f, 0.9f, 0.8f};
    w.sky = {lut[0], lut[1], lut[2]};
    w.wave_red = [wave](vec2) { return wave; };
    w.filter = [](vec2) { return vec3{0.875f, 1.0f, 0.75f}; };
    for (float caustics : {0.0f, 1.0f}) {
        SCOPED_TRACE(caustics);
        w.caustics = caustics;
        const Values v = {{"u_water_height", {0.3f}},      {"u_water_opacity", {0.08f}},   {"u_water_surface_scale", {1.0f}},
                          {"u_water_surface_intensity", {0.7f}}, {"u_water_godrays", {0.5f}}, {"u_water_caustics", {caustics}},
                          {"u_water_color", {0.1f, 0.4f, 0.5f}}, {"u_water_absorption", {0.6f, 0.3f, 0.2f}},
                          {"u_sun_color", {1.0f, 0.9f, 0.8f}}};
        const std::vector<f32> out = run(body, v, {},
                                         {{"u_lut", {lut[0], lut[1], lut[2], 1}},
                                          {"u_water_normal_texture", {wave, 0.2f, 0.9f, 0.0f}},
                                          {"u_water_color_texture", {0.875f, 1.0f, 0.75f, 1.0f}}});
        ASSERT_EQ(out.size(), 4u * SIDE * SIDE);
        for (size_t i = 0; i < paths.size(); ++i) {
            uint32_t st = fr::final_seed((int)i, 0, 9);
            const vec3 want = fr::water_traversal(behind, paths[i].origin, paths[i].dir, L, paths[i].m, 1.5f, st, w);
            expect_vec3(at(out, (u32)i, 0), want, 1e-4f, "path " + std::to_string(i));
            EXPECT_NEAR(out[4 * i + 3], shader_reference::Hash_Float01(st), 1e-7f) << "the draws after path " << i;
        }
        // Length 0: the colour behind unchanged (plus caustics at the end point when on).
        if (caustics == 0.0f) expect_vec3(at(out, 5, 0), behind, 1e-6f, "no water between");
        // Deeper paths are tinted further toward the water colour: red falls faster than blue.
        const vec3 a = at(out, 0, 0), c = at(out, 2, 0);
        EXPECT_LT(c.x / c.z, a.x / a.z);
    }
}

// A technique running the planet render's own star field: the final planet technique's declarations and
// functions (its text up to its main) with a main that evaluates `body`.
std::string planet_star_technique(const std::string& body) {
    std::ifstream f(std::string(RELVYN_SOURCE_DIR "/shaders/render/techniques/viewport/render_final_planet_3D.glsl"));
    std::string line, out = "#pragma QVX name star_field_test\n#pragma QVX configuration variant FOR_MAIN\n"
                            "#pragma QVX specialize FOR_MAIN USE_REGULAR\n";
    while (std::getline(f, line)) {
        if (line.rfind("void main()", 0) == 0) break;
        if (line.rfind("#pragma QVX name", 0) == 0 || line.rfind("#pragma QVX configuration", 0) == 0 ||
            line.rfind("#pragma QVX specialize", 0) == 0)
            continue;
        out += line + "\n";
    }
    return out + "void main() {\n    ivec2 px = ivec2(gl_GlobalInvocationID.xy);\n"
                 "    if (any(greaterThanEqual(px, imageSize(u_output)))) return;\n    vec4 r = vec4(0.0);\n" +
           body + "\n    imageStore(u_output, px, r);\n}\n";
}

// The planet render's star field for fixed seeds and directions (near lattice stars, so that sprites are
// hit, and between them) against the C++ version; equal seeds give identical values, another seed
// another field. The field is a function of the view direction alone (the camera's position does not
// enter it).
TEST_F(Shader_Final, StarFieldForFixedSeedsAndDirections) {
    std::vector<vec3> dirs;
    for (uint32_t i = 0; i < 16 * 8; ++i) {
        const uint32_t id = (i * 7919u + 13u) % 100000u;
        const vec3 q = fr::star_direction(id);
        // Beside the star by up to a few sprite radii, alternately.
        const float off = (i % 2 == 0) ? 2e-4f * (float)(i % 5) : 4e-3f;
        dirs.push_back(shader_reference::normalize(q + vec3{off, -0.5f * off, 0.3f * off}));
    }
    std::string table = "    const vec3 D[" + std::to_string(dirs.size()) + "] = vec3[](";
    for (size_t i = 0; i < dirs.size(); ++i) table += (i ? ", " : "") + glsl(dirs[i]);
    table += ");\n";
    const std::string body = table + "    int k = px.y * 16 + px.x;\n    if (k < " + std::to_string(dirs.size()) +
                             ") r = vec4(star_field(D[k]), 0.0);\n";
    const std::string text = planet_star_technique(body);
    auto field = [&](float seed) {
        return run_text(text, {{"u_star_seed", {seed}}, {"u_star_mask", {0.5f}}, {"u_star_bright_chance", {0.3f}},
                               {"u_star_scale_distribution", {2.0f}}, {"u_star_luminosity_distribution", {1.0f}}});
    };
    for (float seed : {0.0f, 0.37f}) {
        SCOPED_TRACE(seed);
        const std::vector<f32> a = field(seed), b = field(seed);
        ASSERT_EQ(a.size(), 4u * SIDE * SIDE);
        EXPECT_EQ(a, b) << "equal seeds, equal fields";
        fr::Stars stars{seed, 0.5f, 0.3f, 2.0f, 1.0f};
        int lit = 0, matched = 0;
        for (size_t i = 0; i < dirs.size(); ++i) {
            const vec3 got = at(a, (u32)(i % 16), (u32)(i / 16)), want = fr::star_field(dirs[i], stars);
            lit += want.x > 1e-4f;
            const float err = std::fabs(got.x - want.x) + std::fabs(got.y - want.y) + std::fabs(got.z - want.z);
            // The sprite coordinates magnify the direction about 3000 times, so the driver's acos, sin and
            // cos (a few 1e-6 off) move a sprite's intensity by up to about a third near its rim, where
            // (1 - |uv|)^6 is steep; its colour (the ratio of the channels) is unaffected.
            matched += err <= 1e-4f + 0.35f * (want.x + want.y + want.z);
            if (want.x > 1e-3f) {
                EXPECT_NEAR(got.z / got.x, want.z / want.x, 1e-3f) << "the colour of direction " << i;
            }
        }
        EXPECT_GT(lit, 10) << "sprites are hit";
        // The driver's atan and floor may tip a lattice border for a direction.
        EXPECT_GE(matched, (int)dirs.size() - 2) << "directions matching the C++ version";
    }
    const std::vector<f32> zero = field(0.0f), other = field(0.37f);
    EXPECT_NE(zero, other) << "another seed, another field";
}

}  // namespace
