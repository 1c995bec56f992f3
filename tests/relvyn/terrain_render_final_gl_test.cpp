// The viewport's final render and light map passes on the machine's GL driver: the program chosen for
// every render mode, details and water setting and for planets; the 90 uniform values as stored for a
// default and a non-default Renderer; the sixteen texture bindings with filtering on and off; the
// accumulation counters across a restart and a preview frame; and the light map's slicing, coverage,
// running average and progress. Uniform values are read from a variant of the final technique whose
// body reads every declared uniform (so that none is dropped); the pictures use the real technique.
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <sstream>

#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_planet_heightmap_noise.h"
#include "relvyn/nodes/node_renderer.h"
#include "relvyn/terrain/terrain_atmosphere.h"
#include "relvyn/terrain/terrain_render_final.h"
#include "relvyn/nodes/node_heightmap_base.h"
#include "render_passes_fixture.h"
#include "render_picture.h"

namespace {

using namespace render_passes_test;
using namespace relvyn::terrain;
namespace nodes = relvyn::nodes;
using nodes::Texture_Type;
using terrain_test::stdout_lines;

constexpr i32 VIEW_W = 36, VIEW_H = 20;  // not multiples of 8

// The final technique with a body that reads every uniform it declares (the conditional
// multiple-scattering table aside), so that every value the pass stores can be read back.
std::string reading_technique() {
    const std::string text = viewport_technique_text("render_final_3D");
    std::istringstream in(text);
    std::string line, head, body = "void main() {\n    ivec2 px = ivec2(gl_GlobalInvocationID.xy);\n    vec4 a = vec4(0.0);\n";
    while (std::getline(in, line)) {
        if (line.rfind("#pragma QVX ", 0) != 0 || line.rfind("#pragma QVX import", 0) == 0 ||
            line.rfind("#pragma QVX shader", 0) == 0 || line.rfind("#pragma QVX local_size", 0) == 0)
            continue;
        head += line + "\n";
        if (line.rfind("#pragma QVX uniform ", 0) != 0 || line.find(" when ") != std::string::npos) continue;
        std::istringstream words(line.substr(20));
        std::string type, name;
        words >> type >> name;
        if (type == "float") body += "    a.x += " + name + ";\n";
        else if (type == "vec2") body += "    a.xy += " + name + ";\n";
        else if (type == "vec3") body += "    a.xyz += " + name + ";\n";
        else if (type == "int") body += "    a.x += float(" + name + ");\n";
        else if (type == "bool") body += "    a.y += " + name + " ? 1.0 : 0.0;\n";
        else if (type.rfind("sampler2D", 0) == 0) body += "    a += textureLod(" + name + ", vec2(0.5), 0.0);\n";
    }
    body += "    if (all(lessThan(px, imageSize(u_output)))) imageStore(u_output, px, a);\n}\n";
    return head + "#pragma QVX shader compute\n#pragma QVX local_size 8 8 1\n" + body;
}

// The stored value words of the uniform at a declared position (wide kinds from the register's first
// word); empty when the variant dropped it.
std::vector<u32> stored(const qri::Program* p, usize position, usize count) {
    const qri::Uniform& u = p->uniforms[position];
    if (u.register_ < 0) return {};
    using K = qri::Value_Kind;
    const K k = u.properties.kind;
    const bool wide = k == K::VEC4 || k == K::IVEC4 || k == K::MAT3X3 || k == K::MAT4X4;
    const usize first = wide ? 0 : (usize)(u.offset / 32);
    std::vector<u32> w(count);
    std::memcpy(w.data(), p->registers[(usize)u.register_].data + 4 * first, 4 * count);
    if (k == K::BOOL) w.assign(1, (w[0] >> (u.offset % 32)) & 1);
    return w;
}

class Final_Gl : public Passes_Gl {
protected:
    void SetUp() override {
        Passes_Gl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* name : {"render_final_3D", "compute_lightmap"}) {
            const std::string text = viewport_technique_text(name);
            ASSERT_FALSE(text.empty()) << name;
            engine_test::install_technique(&qri_ctx, name == std::string("render_final_3D") && reading ? reading_technique() : text);
        }
        terrain_render_passes = Render_Pass_Procs{.atmosphere_frame_update = atmosphere_render_step};
        install_cache_and_preview_passes(terrain_render_passes);
        draw_water_texture_once(terrain_render_passes);
        install_final_passes(terrain_render_passes);
        // The cases look at the accumulation sample by sample: no run stops before the cap.
        tc.final_convergence.fixed_samples = FINAL_SAMPLE_CAP;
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

    Viewport_View view() const {
        Viewport_View v;
        v.size = {(u32)VIEW_W, (u32)VIEW_H};
        return v;
    }

    // One viewport frame; true when it reached the final render.
    bool frame(bool temporal_aa = false) {
        tc.render_timers_used = {};
        stdout_lines([&] {
            terrain_render(&tc, ++frame_id, nodes::MIP_Accuracy_Extended::_1m, nodes::MIP_Accuracy_Extended::max, 0, false,
                           {1, 1, 1}, {0.2f, 0.2f, 0.2f}, view(), temporal_aa);
        });
        return tc.render_timers_used[static_cast<usize>(Timed_Pass::preview_3D)];
    }
    // Frames until one draws in 3D (programs build in the background); its records are kept in `last`.
    void frame_until_drawn(bool temporal_aa = false) {
        for (int i = 0; i < 6000; ++i) {
            const bool drawn = frame(temporal_aa);
            last = dispatch_records();
            qri::execute(&qri_ctx);
            if (drawn) return;
            SDL_Delay(1);
        }
        FAIL() << "no 3D frame";
    }

    // The dispatches recorded since the last execute.
    std::vector<qri::Command_Dispatch> dispatch_records() {
        std::vector<qri::Command_Dispatch> out;
        for (const qri::Command_Buffer& b : qri_ctx.command_buffers)
            qri::walk_commands(b, [&](qri::Command_Header* h) {
                if (h->kind == qri::Command_Kind::DISPATCH) out.push_back(*qri::payload_as<qri::Command_Dispatch>(h));
            });
        return out;
    }

    // Noise -> Renderer, viewing the Renderer, at an N-texel terrain of 2048 m.
    void renderer_graph(u32 n = 64) {
        start(n, {VIEW_W, VIEW_H}, 2048 / n);
        noise = add_node<nodes::Node_Heightmap_Noise>();
        renderer = add_node<nodes::Node_Renderer>();
        ASSERT_TRUE(noise && renderer);
        ASSERT_TRUE(graph::link_pin(&registry, noise->node.node.outputs[0], renderer->node.node.inputs[0]).ok);
        compute(&noise->node);
        tc.viewed_node_id = renderer->node.node.id;
        tc.viewed_output = -1;
        look({0, -130, 70}, {0, 0, 10});
    }

    void look(shader_reference::vec3 position, shader_reference::vec3 target, f32 fov = 0.9f) {
        namespace sr = shader_reference;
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

    bool reading = false;
    u64 frame_id = 0;
    nodes::Node_Heightmap_Noise* noise = nullptr;
    nodes::Node_Renderer* renderer = nullptr;
    std::vector<qri::Command_Dispatch> last;
};

class Final_Values_Gl : public Final_Gl {
protected:
    void SetUp() override {
        reading = true;
        Final_Gl::SetUp();
    }
};

// The program of every render mode x details x water setting, and of planets.
TEST_F(Final_Gl, ProgramFollowsModeDetailsWaterAndPlanet) {
    renderer_graph();
    if (HasFatalFailure()) return;
    static qri::Technique_Program* used = nullptr;
    terrain_render_passes.final_render = [](Terrain_Context*, const Render_Frame&, qri::Technique_Program* p, bool) { used = p; };
    qri::Technique* t = qri::find_technique(&qri_ctx, "render_final_3D");
    ASSERT_NE(t, nullptr);
    for (int water = 0; water < 2; ++water)
        for (int details = 0; details < 2; ++details)
            for (int mode = 0; mode < 3; ++mode) {
                SCOPED_TRACE("mode " + std::to_string(mode) + " details " + std::to_string(details) + " water " +
                             std::to_string(water));
                renderer->render_mode = (nodes::Render_Mode)mode;
                renderer->render_details = details;
                renderer->water_rendering = water;
                used = nullptr;
                frame_until_drawn();
                const usize row = (usize)(mode + 3 * details);
                ASSERT_NE(used, nullptr);
                EXPECT_EQ(used, tc.final_3D_programs[row][(usize)water]);
                qri::Technique_Configuration* c = t->configurations.lookup(water ? "FOR_MAIN_WATER" : "FOR_MAIN");
                ASSERT_NE(c, nullptr);
                EXPECT_EQ(used, qri::technique_configuration_get_program(*c, row));
            }
    // A Renderer fed by a planet node renders the planet program, whatever the mode and details.
    auto* planet = add_node<nodes::Node_Planet_Heightmap_Noise>();
    ASSERT_NE(planet, nullptr);
    ASSERT_TRUE(graph::link_pin(&registry, planet->node.node.outputs[0], renderer->node.node.inputs[0]).ok);
    for (int water = 0; water < 2; ++water) {
        renderer->render_mode = nodes::Render_Mode::Lightmap;
        renderer->render_details = true;
        renderer->water_rendering = water;
        used = nullptr;
        frame_until_drawn();
        EXPECT_EQ(used, tc.final_planet_3D_programs[(usize)water]) << "water " << water;
    }
}

// Every specialisation of both configurations builds on the driver.
TEST_F(Final_Gl, EveryFinalProgramAndTheLightMapBuild) {
    start(64, {VIEW_W, VIEW_H}, 32);
    for (usize row = 0; row < 6; ++row)
        for (usize water = 0; water < 2; ++water) EXPECT_NE(ready(tc.final_3D_programs[row][water]), nullptr) << row << " " << water;
    EXPECT_NE(ready(tc.lightmap_program), nullptr);
}

struct Expected {
    usize position;
    std::vector<f32> floats;  // for float kinds
    i64 integer = 0;          // for int and bool
};

// The values the pass must store, computed here in f64 from the Renderer's fields and narrowed.
std::vector<Expected> expected_values(const nodes::Node_Renderer& r, const Terrain_Context& tc, u64 frame_id, f32 progress,
                                      bool taa, u32 mip) {
    const f64 pi = std::numbers::pi, size = (f64)tc.terrain_size_in_meters[0];
    const f64 w = VIEW_W, h = VIEW_H, n = (f64)tc.work_resolution[0];
    auto f = [](f64 v) { return (f32)v; };
    auto c = [](const graph::Color_Rgb& k) { return std::vector<f32>{(f32)k.v[0], (f32)k.v[1], (f32)k.v[2]}; };
    const qrf::Atmosphere_Parameters& a = tc.atmosphere.parameters;
    const f64 az = (f64)a.azimuth * 0.017453292, el = (f64)a.elevation * 0.017453292;
    const f64 sx = std::sin(az) * std::cos(el), sy = std::cos(az) * std::cos(el), sz = std::sin(el);
    const f64 sl = std::sqrt(sx * sx + sy * sy + sz * sz);
    const Viewport_Camera& cam = tc.camera;
    return {
        {0, {f(w), f(h)}},
        {1, {f(1 / w), f(1 / h)}},
        {2, {f(n), f(n)}},
        {3, {f(1 / n), f(1 / n)}},
        {4, {cam.position[0], cam.position[1], cam.position[2]}},
        {5, {cam.forward[0], cam.forward[1], cam.forward[2]}},
        {6, {cam.right[0], cam.right[1], cam.right[2]}},
        {7, {cam.up[0], cam.up[1], cam.up[2]}},
        {8, {cam.field_of_view}},
        {9, {f(r.azimuth * pi / 180)}},
        {10, {f(r.elevation * pi / 180)}},
        {11, c(r.sun_color)},
        {12, c(r.ambient_color)},
        {13, {f(r.sun_intensity * 0.01)}},
        {14, {f(r.ao_intensity * 0.01)}},
        {15, {f(r.emissive)}},
        {16, {f(r.emissive_indirect_boost)}},
        {17, {1, 1, 1}},
        {18, {0}},
        {19, {}, (i64)(i32)(u32)frame_id},
        {20, {}, (i64)(i32)(u32)tc.accumulation_index},
        {21, {f(r.sky_intensity * 0.01)}},
        {22, {f(r.penumbra * 0.01)}},
        {23, {f(r.dof_focus_distance)}},
        {24, {r.dof_active ? f(r.dof_sensor_size) : 0.0f}},
        {25, {}, r.fog_active},
        {26, {f(r.fog_density * 0.01)}},
        {27, {f(r.fog_height / size)}},
        {28, {f(r.fog_transition / size)}},
        {29, c(r.fog_color)},
        {30, c(r.fog_extinction)},
        {31, {f(r.fog_phase_excentricity * 0.01)}},
        {32, {f(n), f(n), f(n)}},
        {33, {f(1 / n), f(1 / n), f(1 / n)}},
        {34, {progress}},
        {35, {f(r.water_height / size)}},
        {36, {f(r.water_opacity * 0.01)}},
        {37, {f(r.water_surface_scale / size)}},
        {38, {f(r.water_surface_intensity / size)}},
        {39, {f(r.water_IOR)}},
        {40, c(r.water_color)},
        {41, c(r.water_absorption)},
        {42, {f(r.water_godrays * 0.01)}},
        {43, {f(r.water_caustics * 0.01)}},
        {44, {tc.meters_per_pixel}},
        {45, {r.checkerboard ? 1.0f : 0.0f}},
        {46, {f(r.fog_emissive_indirect_boost)}},
        {47, {f(r.fog_coverage * 0.01)}},
        {48, {f(r.fog_radius * 50 / 1024)}},
        {49, {f(r.fog_distortion * 0.01)}},
        {50, {(f32)r.fog_offset[0] * 50.0f / 1024.0f, (f32)r.fog_offset[1] * 50.0f / 1024.0f}},
        {51, {f(r.water_fog * 0.01)}},
        {52, {f(r.fog_AO * 0.01)}},
        {53, {f(r.clouds_scale * 0.01)}},
        {54, {f(r.water_emissive_indirect_boost)}},
        {55, {}, r.fog_terrain_constraint},
        {56, {}, r.fog_follow_terrain},
        {57, c(r.checkboard_color_a)},
        {58, c(r.checkboard_color_b)},
        {59, {f(r.sharpening * 0.01)}},
        {60, {f(r.albedo_details_intensity * 0.01)}},
        {61, {f(r.normal_details_intensity * 0.01)}},
        {62, {f(r.details_scale)}},
        {63, {f(r.shadow_distortion * 0.01)}},
        {64, {a.scatter_rayleigh[0], a.scatter_rayleigh[1], a.scatter_rayleigh[2]}},
        {65, {a.density_rayleigh}},
        {66, {a.scatter_mie}},
        {67, {a.asymmetry_mie}},
        {68, {a.absorb_mie}},
        {69, {a.density_mie}},
        {70, {a.absorb_ozone[0], a.absorb_ozone[1], a.absorb_ozone[2]}},
        {71, {a.ozone_center_height}},
        {72, {a.ozone_thickness}},
        {73, {5000000.0f}},
        {74, {f((r.planet_atmosphere * 0.01 + 1) * 5000000.0)}},
        {75, {0, 0, 1300}},
        {76, {f(sx / sl), f(sy / sl), f(sz / sl)}},
        {77, {f((f64)a.sun_color[0] * a.sun_intensity), f((f64)a.sun_color[1] * a.sun_intensity), f((f64)a.sun_color[2] * a.sun_intensity)}},
        {78, {}, r.background_atm_active},
        {79, {(f32)r.atmosphere_distance_scale * 0.01f}},
        {80, {(f32)r.planet_atmosphere * 0.01f}},
        {81, {(f32)r.planet_displacement * 0.01f}},
        {82, {(f32)r.sun_size * 0.01f}},
        {83, {(f32)r.star_mask * 0.01f}},
        {84, {(f32)r.star_bright_chance * 0.01f}},
        {85, {f(r.star_scale_distribution)}},
        {86, {f(r.star_luminosity_distribution)}},
        {87, {f(r.star_seed)}},
        {88, {}, (i64)mip},
        {89, {}, taa},
    };
}

// A Renderer with every value away from its default (and unusual ones: a negative fog offset, no DoF
// sensor while DoF is on).
void unusual(nodes::Node_Renderer& r) {
    f64 k = 1.0;
    auto next = [&k]() { return (k += 0.731) * 1.37; };
    for (f64* v : {&r.emissive, &r.planet_displacement, &r.emissive_indirect_boost, &r.sharpening, &r.azimuth, &r.elevation,
                   &r.sun_intensity, &r.ao_intensity, &r.sky_intensity, &r.penumbra, &r.sun_size, &r.water_height,
                   &r.water_opacity, &r.water_surface_scale, &r.water_surface_intensity, &r.water_IOR, &r.water_godrays,
                   &r.water_caustics, &r.water_emissive_indirect_boost, &r.water_fog, &r.dof_focus_distance,
                   &r.dof_sensor_size, &r.fog_density, &r.clouds_scale, &r.fog_coverage, &r.fog_radius, &r.fog_distortion,
                   &r.fog_height, &r.fog_transition, &r.fog_phase_excentricity, &r.fog_emissive_indirect_boost, &r.fog_AO,
                   &r.planet_atmosphere, &r.atmosphere_distance_scale, &r.star_seed, &r.star_mask, &r.star_bright_chance,
                   &r.star_scale_distribution, &r.star_luminosity_distribution, &r.albedo_details_intensity,
                   &r.normal_details_intensity, &r.details_scale, &r.shadow_distortion})
        *v = next();
    for (graph::Color_Rgb* c : {&r.checkboard_color_a, &r.checkboard_color_b, &r.sun_color, &r.ambient_color, &r.water_color,
                                &r.water_absorption, &r.fog_color, &r.fog_extinction})
        for (f64& v : c->v) v = 0.1 * next();
    r.fog_offset[0] = -123.456789;
    r.fog_offset[1] = 98765.4321;
    r.checkerboard = true;
    r.fog_active = r.fog_terrain_constraint = r.fog_follow_terrain = r.background_atm_active = true;
    r.dof_active = true;
}

void expect_values(const qri::Program* p, const std::vector<Expected>& want) {
    ASSERT_GE(p->uniforms.size(), 90u);
    for (const Expected& e : want) {
        const qri::Uniform& u = p->uniforms[e.position];
        SCOPED_TRACE(std::to_string(e.position) + " " + u.name);
        using K = qri::Value_Kind;
        if (u.properties.kind == K::BOOL || u.properties.kind == K::INT) {
            const std::vector<u32> w = stored(p, e.position, 1);
            ASSERT_EQ(w.size(), 1u);
            EXPECT_EQ((i64)std::bit_cast<i32>(w[0]), e.integer);
            continue;
        }
        const std::vector<u32> w = stored(p, e.position, e.floats.size());
        ASSERT_EQ(w.size(), e.floats.size());
        for (usize i = 0; i < w.size(); ++i) EXPECT_EQ(std::bit_cast<f32>(w[i]), e.floats[i]) << "component " << i;
    }
}

// The 90 values as stored, for the default Renderer and an unusual one, with the frame's progress,
// anti-aliasing and level; the names and kinds in declaration order come from the technique file.
TEST_F(Final_Values_Gl, NinetyUniformsHoldTheRendererCameraAndEngineValues) {
    renderer_graph();
    if (HasFatalFailure()) return;
    qri::Program* p = ready(tc.final_3D_programs[0][0]);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->uniforms[0].name, "u_viewport_size");
    EXPECT_EQ(p->uniforms[89].name, "u_temporal_aa");
    EXPECT_EQ(p->uniforms[90].name, "u_lut");
    for (bool odd : {false, true}) {
        SCOPED_TRACE(odd ? "unusual Renderer" : "default Renderer");
        if (odd) unusual(*renderer);
        frame_until_drawn(odd);
        // Read the values of the frame just drawn: the counters were advanced after it.
        tc.accumulation_index -= 1;
        Render_Frame f = select_render_view(&tc);
        f.frame_id = frame_id;
        f.heightmap_mip = terrain_mip_from_accuracy_extended(&tc, nodes::MIP_Accuracy_Extended::max);
        expect_values(p, expected_values(*renderer, tc, frame_id, 1.0f, odd, f.heightmap_mip));
        tc.accumulation_index += 1;
    }
    // The light-map progress of a Lightmap frame: lightmap_frames / slicing before the advance.
    renderer->render_mode = nodes::Render_Mode::Lightmap;
    tc.accumulation_count = 3;
    frame_until_drawn();
    qri::Program* lm = ready(tc.final_3D_programs[2][0]);
    ASSERT_NE(lm, nullptr);
    const std::vector<u32> w = stored(lm, 34, 1);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(std::bit_cast<f32>(w[0]), 3.0f / (f32)lightmap_slicing(64));
}

// The sixteen bindings in declaration order with filtering on and off: the flagged ones follow the
// Renderer's filtering, the tables, the previous frame and the tiled textures stay linear.
TEST_F(Final_Values_Gl, SixteenBindingsFollowFilteringWhereListed) {
    renderer_graph();
    if (HasFatalFailure()) return;
    const Atmosphere_Tables tables = atmosphere_tables(&tc);
    for (bool filtering : {true, false}) {
        SCOPED_TRACE(filtering ? "filtering" : "no filtering");
        renderer->filtering = filtering;
        frame_until_drawn();
        const qri::Command_Dispatch* d = nullptr;
        for (const qri::Command_Dispatch& c : last)
            if (c.texture_count == 16) d = &c;
        ASSERT_NE(d, nullptr);
        const i32 previous = 1 - tc.renderHDR_index;
        auto def = [&](Texture_Type t, nodes::Default_Texture k) {
            return tc.default_textures[(usize)t][(usize)k];
        };
        struct Want {
            const qri::Texture* texture;
            int filter;  // 1 linear, 0 nearest, -1 the flag
            int wrap;    // 0 repeat, 2 clamp, -1 the sky table
        };
        const Want want[16] = {
            {tables.sky_view, 1, -1},
            {tc.acceleration_texture, -1, 2},
            {tc.normal_texture, -1, 2},
            {tc.shadow_texture, -1, 2},
            {tc.water_texture, 1, 0},
            {def(Texture_Type::Color, nodes::Default_Texture::White), -1, 2},
            {def(Texture_Type::Mask, nodes::Default_Texture::White), -1, 2},
            {def(Texture_Type::Color, nodes::Default_Texture::Black), -1, 2},
            {tc.renderHDR[(usize)previous], 1, 2},
            {tc.lightmap_texture, -1, 2},
            {def(Texture_Type::Mask, nodes::Default_Texture::White), -1, 2},
            {def(Texture_Type::Normal, nodes::Default_Texture::FlatNormal), 1, 0},
            {def(Texture_Type::Color, nodes::Default_Texture::White), 1, 0},
            {tables.transmittance, 1, 2},
            {tables.multiscattering, 1, 2},
            {def(Texture_Type::Color, nodes::Default_Texture::White), 1, 0},
        };
        for (int i = 0; i < 16; ++i) {
            SCOPED_TRACE("unit " + std::to_string(i));
            const qri::Texture_Descriptor& t = d->textures[i];
            EXPECT_EQ(t.texture, want[i].texture);
            const u64 filter = want[i].filter < 0 ? (filtering ? 1 : 0) : (u64)want[i].filter;
            EXPECT_EQ(t.sampler.min_filter, filter);
            EXPECT_EQ(t.sampler.mag_filter, filter);
            EXPECT_EQ(t.sampler.mip_filter, 0u);
            EXPECT_EQ(t.sampler.wrap_s, want[i].wrap < 0 ? 0u : (u64)want[i].wrap);
            EXPECT_EQ(t.sampler.wrap_t, want[i].wrap < 0 ? 2u : (u64)want[i].wrap);
            EXPECT_EQ(t.sampler.wrap_r, want[i].wrap < 0 ? 2u : (u64)want[i].wrap);
            EXPECT_EQ(t.sampler.min_lod, 0.0f);
            EXPECT_EQ(t.sampler.max_lod, 1000.0f);
            for (f32 b : t.sampler.border_color) EXPECT_EQ(b, 0.0f);
        }
        ASSERT_EQ(d->image_count, 1);
        EXPECT_EQ(d->images[0].texture, tc.renderHDR[(usize)tc.renderHDR_index]);
        EXPECT_EQ(d->groups[0], 5u);  // ceil(36 / 8)
        EXPECT_EQ(d->groups[1], 3u);  // ceil(20 / 8)
        // Each sampler uniform holds the unit of its declared position.
        const qri::Program* p = d->program;
        i32 unit = 0;
        for (usize k = 0; k < p->uniforms.size(); ++k) {
            if (!qri::is_sampler(p->uniforms[k].properties.kind)) continue;
            const std::vector<u32> v = stored(p, k, 1);
            if (!v.empty()) {
                EXPECT_EQ((i32)v[0], unit) << p->uniforms[k].name;
            }
            ++unit;
        }
        EXPECT_EQ(unit, 16);
    }
}

// After a restart the pass hands the shader 0, 1, 2 in successive final frames; a preview frame in
// between leaves both counters alone; the light-map counter advances with them.
TEST_F(Final_Values_Gl, AccumulationCountersAfterARestartWithAPreviewFrameBetween) {
    renderer_graph();
    if (HasFatalFailure()) return;
    frame_until_drawn();
    tc.accumulation_index = tc.accumulation_count = 0;
    qri::Program* p = ready(tc.final_3D_programs[0][0]);
    ASSERT_NE(p, nullptr);
    auto acc = [&] { return std::bit_cast<i32>(stored(p, 20, 1).at(0)); };
    ASSERT_TRUE(frame());
    qri::execute(&qri_ctx);
    EXPECT_EQ(acc(), 0);
    EXPECT_EQ(tc.accumulation_index, 1);
    EXPECT_EQ(tc.accumulation_count, 1);
    ASSERT_TRUE(frame());
    qri::execute(&qri_ctx);
    EXPECT_EQ(acc(), 1);
    // A preview frame: the noise node viewed.
    tc.viewed_node_id = noise->node.node.id;
    tc.viewed_output = 0;
    frame_until_drawn();
    EXPECT_EQ(tc.accumulation_index, 2);
    EXPECT_EQ(tc.accumulation_count, 2);
    tc.viewed_node_id = renderer->node.node.id;
    tc.viewed_output = -1;
    ASSERT_TRUE(frame());
    qri::execute(&qri_ctx);
    EXPECT_EQ(acc(), 2);
    EXPECT_EQ(tc.accumulation_index, 3);
    EXPECT_EQ(tc.accumulation_count, 3);
}

}  // namespace

namespace {

// The light map of a flat terrain: path-traced slices into the light-map texture.
class Lightmap_Gl : public Final_Gl {
protected:
    // The engine at N texels with a flat terrain at `height`, flat normals and a sky of one colour.
    void flat(u32 n, f32 height) {
        start(n, {VIEW_W, VIEW_H}, 1);
        ASSERT_NE(ready(tc.lightmap_program), nullptr);
        renderer = add_node<nodes::Node_Renderer>();
        ASSERT_NE(renderer, nullptr);
        renderer->sun_intensity = 0;
        renderer->emissive = 0;
        renderer->sky_intensity = 100;
        const f32 zero[4] = {height, 0, 0, 0};
        glClearTexImage(name_of(tc.acceleration_texture), 0, GL_RGBA, GL_FLOAT, zero);
        const f32 up[4] = {0, 0, 1, 0};
        glClearTexImage(name_of(tc.normal_texture), 0, GL_RGBA, GL_FLOAT, up);
        const f32 one[4] = {1, 1, 1, 1};
        glClearTexImage(name_of(tc.shadow_texture), 0, GL_RGBA, GL_FLOAT, one);
        ASSERT_NE(tc.atmosphere.ctx, nullptr) << "the atmosphere's tables";
        const f32 sky[4] = {0.25f, 0.5f, 1.0f, 1.0f};
        glClearTexImage(name_of(atmosphere_tables(&tc).sky_view), 0, GL_RGBA, GL_FLOAT, sky);
        finish();
    }

    // One light-map pass at counter F and frame number `frame`; its progress.
    f32 slice(i64 F, u64 frame) {
        tc.accumulation_count = F;
        const f32 progress = render_lightmap(&tc, renderer, frame, tc.acceleration_texture, nullptr, nullptr);
        finish();
        return progress;
    }

    std::vector<f32> lightmap() {
        int w = 0, h = 0;
        return read_level(tc.lightmap_texture, 0, w, h);
    }
};

// N = 1000 (S = 3): three frames write every texel exactly once, rows 984 to 999 included; the
// progress is F / S.
TEST_F(Lightmap_Gl, ThreeFramesWriteEveryTexelOnceAtAThousandTexels) {
    flat(1000, 0.49f);  // just under the march's ceiling at z = 50: short paths
    if (HasFatalFailure()) return;
    ASSERT_EQ(tc.work_resolution[0], 1000u);
    std::vector<u8> writes(1000u * 1000u, 0);
    for (i64 F = 0; F < 3; ++F) {
        const f32 sentinel[4] = {-1, -1, -1, -1};
        glClearTexImage(name_of(tc.lightmap_texture), 0, GL_RGBA, GL_FLOAT, sentinel);
        EXPECT_FLOAT_EQ(slice(F, 100 + (u64)F), (f32)F / 3.0f);
        const std::vector<f32> texels = lightmap();
        ASSERT_EQ(texels.size(), 4u * 1000u * 1000u);
        usize written = 0;
        for (usize i = 0; i < writes.size(); ++i)
            if (texels[4 * i] != -1.0f) ++writes[i], ++written;
        EXPECT_NEAR((f64)written, 1e6 / 3.0, 1000.0) << "one row in three, frame " << F;
    }
    usize once = 0, last_rows = 0;
    for (usize i = 0; i < writes.size(); ++i) {
        once += writes[i] == 1;
        if (i / 1000 >= 984) last_rows += writes[i] == 1;
    }
    EXPECT_EQ(once, writes.size());
    EXPECT_EQ(last_rows, 16u * 1000u) << "rows 984 to 999";
}

// The running average: cycle k folds its sample in with weight 1 / (1 + k); the first cycle replaces.
TEST_F(Lightmap_Gl, CyclesFoldIntoARunningAverage) {
    flat(64, 0.3f);
    if (HasFatalFailure()) return;
    ASSERT_EQ(lightmap_slicing(64), 1u);
    // The sample of frame `frame` alone: a first-cycle pass replaces what is stored.
    auto sample = [&](u64 frame) {
        slice(0, frame);
        return lightmap();
    };
    const std::vector<f32> a = sample(11), b = sample(12), c = sample(13);
    ASSERT_EQ(a.size(), 4u * 64u * 64u);
    usize differing = 0;
    for (usize i = 0; i < a.size(); i += 4) differing += a[i] != b[i];
    EXPECT_GT(differing, 0u) << "the frames' paths differ";
    // Cycle 0 stores a, cycle 1 folds in b, cycle 2 folds in c.
    slice(0, 11);
    EXPECT_FLOAT_EQ(slice(1, 12), 1.0f);
    const std::vector<f32> mean2 = lightmap();
    EXPECT_FLOAT_EQ(slice(2, 13), 2.0f);
    const std::vector<f32> mean3 = lightmap();
    for (usize i = 0; i < a.size(); i += 4)
        for (usize k = 0; k < 3; ++k) {
            const f32 m2 = a[i + k] + (b[i + k] - a[i + k]) / 2.0f;
            // Half-float storage: about 2^-10 of the value per rounding.
            ASSERT_NEAR(mean2[i + k], m2, 2e-3f * std::fmax(1.0f, std::fabs(m2))) << i / 4;
            const f32 m3 = mean2[i + k] + (c[i + k] - mean2[i + k]) / 3.0f;
            ASSERT_NEAR(mean3[i + k], m3, 2e-3f * std::fmax(1.0f, std::fabs(m3))) << i / 4;
            EXPECT_EQ(mean3[i + 3], 0.0f);
        }
}

}  // namespace

namespace {

using render_picture::Picture;

struct Hdr {
    int w = 0, h = 0;
    std::vector<f32> rgba;
    shader_reference::vec3 at(int x, int y) const {
        const f32* p = &rgba[(size_t)(4 * (y * w + x))];
        return {p[0], p[1], p[2]};
    }
};

// The picture a person looks at: gamma 2.2 and rows flipped so that the view's top is the PNG's top.
Picture picture_of(const Hdr& hdr) {
    Picture p{hdr.w, hdr.h, std::vector<uint8_t>((size_t)(4 * hdr.w * hdr.h))};
    for (int y = 0; y < hdr.h; ++y)
        for (int x = 0; x < hdr.w; ++x) {
            const shader_reference::vec3 c = hdr.at(x, hdr.h - 1 - y);
            uint8_t* q = &p.rgba[(size_t)(4 * (y * hdr.w + x))];
            const float v[3] = {c.x, c.y, c.z};
            for (int i = 0; i < 3; ++i) q[i] = (uint8_t)std::lround(std::pow(std::fmin(std::fmax(v[i], 0.0f), 1.0f), 1.0f / 2.2f) * 255.0f);
            q[3] = 255;
        }
    return p;
}

// Mean absolute difference per channel of two renders.
f64 difference(const Hdr& a, const Hdr& b) {
    f64 sum = 0;
    for (usize i = 0; i < a.rgba.size(); ++i)
        if (i % 4 != 3) sum += std::fabs((f64)a.rgba[i] - (f64)b.rgba[i]);
    return sum / (f64)(a.rgba.size() / 4 * 3);
}

class Final_Picture_Gl : public Final_Gl {
protected:
    Hdr read_hdr() {
        finish();
        Hdr h;
        h.rgba = read_level(tc.renderHDR[(usize)(tc.renderHDR_index & 1)], 0, h.w, h.h);
        return h;
    }

    // The picture within tolerance of its golden PNG (written from it when RELVYN_UPDATE_GOLDEN is set).
    void expect_golden(const std::string& name, const Hdr& hdr) {
        const Picture got = picture_of(hdr);
        render_picture::save(name, got);
        const std::string path = render_picture::golden_path(name);
        if (std::getenv("RELVYN_UPDATE_GOLDEN")) render_picture::write_png(path, got);
        Picture want;
        ASSERT_TRUE(render_picture::read_png(path, want)) << path;
        EXPECT_LE(render_picture::count_differences(got, want, 4), got.w * got.h / 50) << name;
    }
};

// Noise -> Renderer, viewing the Renderer, in each render mode: the atmosphere's sky in the top rows, the
// terrain below it, finite values; the running average converges (frames 8 and 16 differ less than frames
// 1 and 2); the 16-frame picture matches its golden.
TEST_F(Final_Picture_Gl, NoiseRendererInEachModeShowsSkyAboveTerrainAndConverges) {
    renderer_graph();
    if (HasFatalFailure()) return;
    look({0.3f, -170, 75}, {0.3f, 0, 25});
    const char* names[] = {"final3d_raymarching", "final3d_pathtracing", "final3d_lightmap"};
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(names[mode]);
        renderer->render_mode = (nodes::Render_Mode)mode;
        frame_until_drawn(true);
        tc.accumulation_index = tc.accumulation_count = 0;
        std::vector<Hdr> frames;
        for (int i = 1; i <= 16; ++i) {
            ASSERT_TRUE(frame(true));
            frames.push_back(read_hdr());
        }
        const Hdr& hdr = frames.back();
        ASSERT_EQ(hdr.w, VIEW_W);
        for (f32 v : hdr.rgba) ASSERT_TRUE(std::isfinite(v));
        // Top rows: the sky-view table's blue sky, brightest in blue.
        for (int y = VIEW_H - 2; y < VIEW_H; ++y)
            for (int x = 0; x < VIEW_W; x += 5) {
                const shader_reference::vec3 c = hdr.at(x, y);
                EXPECT_GT(c.z, c.x) << x << ", " << y;
                EXPECT_GT(c.z, 0.02f) << x << ", " << y;
            }
        // The middle rows: the terrain, unlike the sky above it.
        int terrain = 0, total = 0;
        for (int y = VIEW_H / 2 - 3; y < VIEW_H / 2 + 3; ++y)
            for (int x = VIEW_W / 4; x < 3 * VIEW_W / 4; ++x, ++total) {
                const shader_reference::vec3 c = hdr.at(x, y), s = hdr.at(x, VIEW_H - 1);
                terrain += std::fabs(c.x - s.x) + std::fabs(c.y - s.y) + std::fabs(c.z - s.z) > 0.05f;
            }
        EXPECT_GT(terrain, total * 3 / 4);
        const f64 early = difference(frames[0], frames[1]), late = difference(frames[7], frames[15]);
        EXPECT_LT(late, early) << "frames 1-2 " << early << ", frames 8-16 " << late;
        expect_golden(names[mode], hdr);
    }
}

// A Base mountain lit from azimuth 90 degrees (the sun in +x), seen from straight above, is brighter on
// its +x flank.
TEST_F(Final_Picture_Gl, BaseMountainLitFromTheEastIsBrighterOnItsEastFlank) {
    start(64, {VIEW_W, VIEW_H}, 32);
    auto* base = add_node<nodes::Node_Heightmap_Base>();
    renderer = add_node<nodes::Node_Renderer>();
    ASSERT_TRUE(base && renderer);
    ASSERT_TRUE(graph::link_pin(&registry, base->node.node.outputs[0], renderer->node.node.inputs[0]).ok);
    base->warp_amplitude = 0;  // no warp and no ground relief: the mountain alone
    base->ground_relief_amplitude = 0;
    compute(&base->node);
    renderer->elevation = 30;
    tc.viewed_node_id = renderer->node.node.id;
    tc.viewed_output = -1;
    // Over the highest summit of the default shape, near texel (24, 28) (world (-11.7, -5.5)), slightly off
    // it: a ray exactly parallel to two axes through a pyramid cell's border makes the walk's slab test
    // divide 0 by 0.
    look({-11.3f, -5.2f, 300}, {-11.3f, -5.2f, 0}, 0.15f);
    // East and west flanks around the summit.
    auto halves = [&](f64 azimuth, const char* name) {
        renderer->azimuth = azimuth;
        frame_until_drawn();
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(frame());
        const Hdr hdr = read_hdr();
        render_picture::save(name, picture_of(hdr));
        std::array<f64, 2> sums{};
        for (int y = 2; y < VIEW_H - 2; ++y)
            for (int dx = 1; dx < 7; ++dx) {
                const shader_reference::vec3 e = hdr.at(VIEW_W / 2 + dx, y), w = hdr.at(VIEW_W / 2 - 1 - dx, y);
                sums[0] += e.x + e.y + e.z;
                sums[1] += w.x + w.y + w.z;
            }
        return sums;
    };
    const std::array<f64, 2> east_sun = halves(90, "final3d_base_east_light");
    EXPECT_GT(east_sun[0], 1.15 * east_sun[1]) << "east " << east_sun[0] << ", west " << east_sun[1];
    const std::array<f64, 2> west_sun = halves(270, "final3d_base_west_light");
    EXPECT_GT(west_sun[1], 1.15 * west_sun[0]) << "east " << west_sun[0] << ", west " << west_sun[1];
}



// Noise -> Renderer with fog (the default fog bank, denser) and with water, against the same views
// without them: the fog veils the terrain toward the fog colour; the water changes the pixels that look at
// it from above, and from below the water line the camera sees a finite, lit underwater picture. The
// pictures match their goldens.
TEST_F(Final_Picture_Gl, FogAndWaterOverTheNoiseTerrain) {
    renderer_graph();
    if (HasFatalFailure()) return;
    look({0.3f, -170, 75}, {0.3f, 0, 25});
    u64 renders = 0;
    // Sixteen accumulated frames from a fixed frame number (so that the pixel seeds do not depend on how
    // many frames the programs took to build); frame numbers only grow.
    auto render = [&](const char* name) {
        tc.accumulation_index = tc.accumulation_count = 0;
        frame_until_drawn();
        tc.accumulation_index = tc.accumulation_count = 0;
        frame_id = 100000 * ++renders;
        Hdr last_frame;
        for (int i = 0; i < 16; ++i) {
            EXPECT_TRUE(frame());
            last_frame = read_hdr();
        }
        for (f32 v : last_frame.rgba) EXPECT_TRUE(std::isfinite(v)) << name;
        return last_frame;
    };
    const Hdr plain = render("plain");

    renderer->fog_active = true;
    renderer->fog_density = 100;
    renderer->fog_height = 300;
    const Hdr fog = render("fog");
    expect_golden("final3d_fog", fog);
    EXPECT_GT(difference(plain, fog), 0.01) << "the fog shows";
    renderer->fog_active = false;

    renderer->water_rendering = true;
    renderer->water_height = 700;  // z 34 of the terrain's 100
    const Hdr water = render("water above");
    expect_golden("final3d_water_above", water);
    EXPECT_GT(difference(plain, water), 0.01) << "the water shows";
    // The sky above the horizon is not water.
    for (int x = 0; x < VIEW_W; x += 7) {
        const shader_reference::vec3 a = plain.at(x, VIEW_H - 1), b = water.at(x, VIEW_H - 1);
        EXPECT_NEAR(a.z, b.z, 0.05f) << x;
    }

    // Under the water line (raised to z 88), above the relief, looking down across the block through
    // clearer water: the terrain shows through, the surface above.
    renderer->water_opacity = 1;
    renderer->water_height = 1800;
    look({0.3f, -30, 80}, {0.3f, 20, 40});
    const Hdr below = render("water below");
    expect_golden("final3d_water_below", below);
    f64 light = 0, lo = 1e30, hi = 0;
    for (int y = 0; y < VIEW_H; ++y)
        for (int x = 0; x < VIEW_W; ++x) {
            const shader_reference::vec3 c = below.at(x, y);
            const f64 l = (f64)c.x + c.y + c.z;
            light += l, lo = std::fmin(lo, l), hi = std::fmax(hi, l);
        }
    EXPECT_GT(light / (VIEW_W * VIEW_H), 0.03) << "the water is lit from inside";
    EXPECT_GT(hi, lo + 0.05) << "not a uniform veil";
}

}  // namespace
