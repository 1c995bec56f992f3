#pragma once
// Shared by the warp GL tests: the program's node types and built-in techniques on the machine's GL
// driver (a 2048 m terrain of 128 x 128 texels, planets of 64 x 64), plus two mask sources of the
// tests' own (a terrain Mask and a Planet_Mask holding a fixed pattern with exact 0s and 1s) to feed
// Modulation and Weight inputs, since no mask node of the program runs on the GPU yet. Graphs run
// frame by frame as the application runs them, each frame checked against the dispatch limit and the
// budget; textures are read back level by level, warp fields also saved as pictures.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include "engine_fixture.h"
#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/node_planet_warp_noise.h"
#include "relvyn/nodes/node_renderer.h"
#include "relvyn/nodes/node_warp_blend.h"
#include "relvyn/nodes/node_warp_from_heightmap.h"
#include "relvyn/nodes/node_warp_noise.h"
#include "relvyn/nodes/node_warp_shape.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/terrain/engine.h"
#include "shader_reference_warp.h"
#include "terrain_gl_fixture.h"

namespace warp_test {

namespace nodes = relvyn::nodes;
namespace ref = shader_reference;
using relvyn::terrain::terrain_update;
using terrain_test::stdout_lines;

constexpr u32 TERRAIN_METERS = 2048;
constexpr u32 RESOLUTION = 128;        // 16 m per texel
constexpr u32 PLANET_RESOLUTION = 64;  // the fixture's planet resolution

struct Node_Warp_Test_Mask {
    nodes::Node node;
};
CORE_RECORD(Node_Warp_Test_Mask, node);

struct Node_Warp_Test_Planet_Mask {
    nodes::Node node;
};
CORE_RECORD(Node_Warp_Test_Planet_Mask, node);

// A band pattern over the whole 0..1 range with plateaus at 0 and at 1.
inline std::string mask_technique(std::string_view name) {
    return engine_test::compute_technique(
        name, "#pragma QVX uniform image2D(r_unorm16:w) u_output_mask\n",
        "    ivec2 i = ivec2(gl_GlobalInvocationID.xy);\n"
        "    if (any(greaterThanEqual(i, imageSize(u_output_mask)))) return;\n"
        "    float m = clamp(1.3 * (0.5 + 0.5 * sin(0.11 * float(i.x) + 0.07 * float(i.y))) - 0.15, 0.0, 1.0);\n"
        "    imageStore(u_output_mask, i, vec4(m, 0.0, 0.0, 1.0));\n");
}

inline const nodes::Texture_Data* slot(const nodes::Node* n, std::string_view name) {
    for (const nodes::Texture_Data& t : n->textureData)
        if (t.internal_name == name) return &t;
    return nullptr;
}

// Every field after the node header, from one record of a type to another (a fresh node's defaults).
template <class T>
void copy_fields(T* to, const T* from) {
    constexpr usize offset = sizeof(nodes::Node);
    std::memcpy(reinterpret_cast<u8*>(to) + offset, reinterpret_cast<const u8*>(from) + offset, sizeof(T) - offset);
}

// Unit conversions as the engine applies them to parameters.
inline f32 meters(f64 v) { return (f32)v * (1.0f / (f32)TERRAIN_METERS); }
inline f32 percent(f64 v) { return (f32)v * 0.01f; }
inline f32 degrees(f64 v) { return (f32)v * 0.017453292f; }

// ---- The uniforms the engine hands each technique, from the node's record --------------------------

inline ref::NoiseData noise_data(f64 seed, const graph::Min_Max_Float& octaves, u8 kind, u8 distance, u8 result,
                                 f64 voronoi_ramp, f64 roughness) {
    ref::NoiseData d;
    d.voronoi_ramp = percent(voronoi_ramp);
    d.voronoi_distance_type = distance;
    d.voronoi_result = result;
    d.roughness = percent(roughness);
    d.first_octave = (f32)octaves.v[0];
    d.last_octave = (f32)octaves.v[1];
    d.noise_type_1 = kind;
    d.seed = (f32)seed;
    return d;
}

inline ref::Warp_Noise_Uniforms warp_noise_uniforms(const nodes::Node_Warp_Noise* n) {
    ref::Warp_Noise_Uniforms u;
    const f32 inv = 1.0f / (f32)RESOLUTION;
    u.terrain_inv_size = {inv, inv};
    u.position = {meters(n->position[0]), meters(n->position[1])};
    u.rotation = degrees(n->rotation);
    u.rotation_pivot = {meters(n->rotation_pivot[0]), meters(n->rotation_pivot[1])};
    u.rotation_folding = percent(n->rotation_folding);
    u.scale = meters(n->scale);
    u.anisotropy = percent(n->anisotropy);
    u.amplitude_meters = meters(n->amplitude_meters);
    u.amplitude_modulation = percent(n->amplitude_modulation);
    u.warp_amplitude = percent(n->warp_amplitude);
    u.roughness_modulation = percent(n->roughness_modulation);
    u.warp_rotation = degrees(n->warp_rotation);
    u.warp_rotation_modulation = percent(n->warp_rotation_modulation);
    u.bias_orientation = degrees(n->bias_orientation);
    u.bias_intensity = percent(n->bias_intensity);
    u.bias_amplitude = percent(n->bias_amplitude);
    u.bias_amplitude_modulation = percent(n->bias_amplitude_modulation);
    u.data = noise_data(n->seed, n->octaves, (u8)n->noise_type_1, (u8)n->voronoi_distance_type, (u8)n->voronoi_result,
                        n->voronoi_ramp, n->roughness);
    return u;
}

inline ref::Planet_Warp_Noise_Uniforms planet_warp_noise_uniforms(const nodes::Node_Planet_Warp_Noise* n) {
    ref::Planet_Warp_Noise_Uniforms u;
    const f32 inv = 1.0f / (f32)PLANET_RESOLUTION;
    u.planet_inv_size = {inv, inv};
    // The position is in "meters" like every length of the program: a fraction of the terrain size.
    u.position = {meters(n->position[0]), meters(n->position[1]), meters(n->position[2])};
    u.rotation = {degrees(n->rotation[0]), degrees(n->rotation[1]), degrees(n->rotation[2])};
    u.scale = percent(n->scale);
    u.amplitude = percent(n->amplitude);
    u.amplitude_modulation = percent(n->amplitude_modulation);
    u.warp_amplitude = percent(n->warp_amplitude);
    u.roughness_modulation = percent(n->roughness_modulation);
    u.warp_rotation = degrees(n->warp_rotation);
    u.warp_rotation_modulation = percent(n->warp_rotation_modulation);
    u.data = noise_data(n->seed, n->octaves, (u8)n->noise_type_1, (u8)n->voronoi_distance_type, (u8)n->voronoi_result,
                        n->voronoi_ramp, n->roughness);
    return u;
}

inline ref::Warp_Shape_Uniforms warp_shape_uniforms(const nodes::Node_Warp_Shape* n) {
    ref::Warp_Shape_Uniforms u;
    const f32 inv = 1.0f / (f32)RESOLUTION;
    u.terrain_inv_size = {inv, inv};
    u.position = {meters(n->position[0]), meters(n->position[1])};
    u.rotation = degrees(n->rotation);
    u.rotation_pivot = {meters(n->rotation_pivot[0]), meters(n->rotation_pivot[1])};
    u.scale = meters(n->scale);
    u.amplitude_meters = meters(n->amplitude_meters);
    u.warp_amplitude = percent(n->warp_amplitude);
    u.attract = percent(n->attract);
    u.rotate = degrees(n->rotate);
    u.spiral_rotation = percent(n->spiral_rotation);
    u.horizontal_modulation_amplitude = percent(n->horizontal_modulation_amplitude);
    u.horizontal_modulation_phase = degrees(n->horizontal_modulation_phase);
    u.horizontal_modulation_frequency = meters(n->horizontal_modulation_frequency);
    u.horizontal_tiling = n->horizontal_tiling;
    u.vertical_modulation_amplitude = percent(n->vertical_modulation_amplitude);
    u.vertical_modulation_phase = degrees(n->vertical_modulation_phase);
    u.vertical_modulation_frequency = meters(n->vertical_modulation_frequency);
    u.vertical_tiling = n->vertical_tiling;
    u.bias_rotation = degrees(n->bias_rotation);
    u.bias_amplitude = percent(n->bias_amplitude);
    u.curve_ID_0 = (int)n->node.curves[0].uid;
    u.curve_ID_1 = (int)n->node.curves[1].uid;
    return u;
}

// The level of a mip accuracy on the fixture's terrain (16 m per texel, levels up to 6).
inline int accuracy_level(nodes::MIP_Accuracy a) {
    const f64 size = 1024.0 / (f64)(1u << (u32)a);
    const f64 q = std::floor(size / ((f64)TERRAIN_METERS / (f64)RESOLUTION));
    if (q < 1) return 0;
    return std::min((int)std::bit_width(RESOLUTION) - 2, (int)std::floor(std::log2(q)));
}

inline ref::Warp_From_Heightmap_Uniforms warp_from_heightmap_uniforms(const nodes::Node_Warp_From_Heightmap* n) {
    ref::Warp_From_Heightmap_Uniforms u;
    const f32 inv = 1.0f / (f32)RESOLUTION;
    u.terrain_inv_size = {inv, inv};
    u.max_mip_level = (int)std::bit_width(RESOLUTION) - 1;
    u.amplitude_meters = meters(n->amplitude_meters);
    u.amplitude_modulation = percent(n->amplitude_modulation);
    u.rotation = degrees(n->rotation);
    u.reference_coarse_size = accuracy_level(n->reference_coarse_size);
    u.reference_fine_adjust = (f32)n->reference_fine_adjust;
    u.reference_width = (f32)n->reference_width;
    return u;
}

// One level of a texture as `channels` floats per texel.
struct Level {
    u32 side = 0;
    int channels = 1;
    std::vector<f32> v;
    f32 at(u32 x, u32 y, int c = 0) const { return v[((usize)y * side + x) * (usize)channels + (usize)c]; }
    ref::vec2 rg(u32 x, u32 y) const { return {at(x, y, 0), at(x, y, 1)}; }
    ref::vec3 rgb(u32 x, u32 y) const { return {at(x, y, 0), at(x, y, 1), at(x, y, 2)}; }
};

class Warp_Gl : public terrain_test::TerrainGl {
protected:
    void SetUp() override {
        TerrainGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        stdout_lines([&] { nodes::register_node_types(&registry); });
        graph.registry = &registry;
        for (bool planet : {false, true}) {
            nodes::Node_Info info;
            info.base.label = planet ? "Warp Test Planet Mask" : "Warp Test Mask";
            info.planet = planet;
            info.gpu_node = true;
            const auto type = planet ? nodes::Texture_Type::Planet_Mask : nodes::Texture_Type::Mask;
            const std::string technique = planet ? "warp_test_planet_mask" : "warp_test_mask";
            info.output_pins = {nodes::output_pin("Mask", "", "output_mask", nodes::texture_types({type}))};
            info.shaders = {nodes::shader(nodes::ShaderStage::Main, technique, nodes::Shader_execution_mip_level::Zero,
                                          nodes::Shader_execution_mip_level::Zero)};
            ASSERT_NE(engine_test::install_technique(&qri_ctx, mask_technique(technique)), nullptr);
            descriptors.push_back(std::make_unique<nodes::Node_Info>(std::move(info)));
            nodes::mark_terrain_info(descriptors.back().get());
            if (planet)
                ASSERT_TRUE((graph::registry_add_node<Node_Warp_Test_Planet_Mask, nodes::Node_Info>(&registry, descriptors.back().get())));
            else
                ASSERT_TRUE((graph::registry_add_node<Node_Warp_Test_Mask, nodes::Node_Info>(&registry, descriptors.back().get())));
        }
        init(TERRAIN_METERS, (f32)TERRAIN_METERS / (f32)RESOLUTION, {48, 32});
        ASSERT_TRUE(tc.initialized);
        ASSERT_EQ(tc.work_resolution[0], RESOLUTION);
        ASSERT_EQ(tc.planet_resolution, PLANET_RESOLUTION);
    }

    void TearDown() override {
        if (started) {
            while (!graph.nodes.empty()) graph::remove_node(&graph, graph.nodes.back());
            graph::registry_fini(&registry);
            run_frames();
        }
        TerrainGl::TearDown();
    }

    template <class T>
    T* add() {
        T* n = nullptr;
        stdout_lines([&] { n = graph::new_node<T>(&registry); });
        EXPECT_NE(n, nullptr);
        if (n) graph::add_node_without_selecting(&graph, &n->node.node);
        return n;
    }

    // Sets every parameter of `n` back to the defaults of its type.
    template <class T>
    void reset(T* n) {
        T* fresh = add<T>();
        ASSERT_NE(fresh, nullptr);
        copy_fields(n, fresh);
        graph::remove_node(&graph, &fresh->node.node);
    }

    static graph::Input_Pin* input(nodes::Node* n, std::string_view label) {
        for (graph::Input_Pin* p : n->node.inputs)
            if (p->info && p->info->label == label) return p;
        ADD_FAILURE() << "no input " << label;
        return nullptr;
    }

    void link(nodes::Node* from, nodes::Node* to, std::string_view input_label) {
        graph::Input_Pin* in = input(to, input_label);
        ASSERT_NE(in, nullptr);
        // The program's input pins list the node types they accept; this one pin of this one node
        // also accepts the tests' mask source (a copy of its descriptor entry that lives as long as
        // the fixture).
        const core::Type type = from->node.info->type;
        if (in->info && (type == core::type_of<Node_Warp_Test_Mask>() || type == core::type_of<Node_Warp_Test_Planet_Mask>())) {
            std::vector<core::Type>& allowed = in->info->compatible_types;
            if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), type) == allowed.end()) {
                pin_copies.push_back(std::make_unique<graph::Pin_Info>(*reinterpret_cast<graph::Pin_Info*>(in->info)));
                pin_copies.back()->base.compatible_types.push_back(type);
                in->info = &pin_copies.back()->base;
            }
        }
        const graph::Check_Result r = graph::link_pin(&registry, from->node.outputs[0], in);
        ASSERT_TRUE(r.ok) << r.message;
    }

    void unlink(nodes::Node* to, std::string_view input_label) {
        graph::Input_Pin* in = input(to, input_label);
        ASSERT_NE(in, nullptr);
        while (!in->links.empty()) graph::unlink_pin(static_cast<graph::Output_Pin*>(in->links.back()), in);
    }

    // A Renderer viewing the node's output.
    nodes::Node* view(nodes::Node* source) {
        auto* renderer = add<nodes::Node_Renderer>();
        if (!renderer) return nullptr;
        link(source, &renderer->node, renderer->node.node.inputs[0]->info->label);
        return &renderer->node;
    }

    struct Run {
        i64 frames = 0;
        i64 dispatches = 0;
        bool settled = false;
    };

    // Frames as the application runs them (graph evaluation, then the terrain update and the replay of
    // the recorded work) until no node has work left; checks each frame's limits.
    Run run_until_settled(nodes::Node* viewed) {
        Run run;
        for (int i = 0; i < 5000 && !run.settled; ++i) {
            const f64 budget = tc.budget;
            ++frame_id;
            stdout_lines([&] {
                graph::update_graph(&graph, 0.0);
                terrain_update(&tc, frame_id, viewed->node.id, 0);
            });
            qri::execute(&qri_ctx);
            ++run.frames;
            run.dispatches += tc.dispatch_count;
            EXPECT_LE(tc.dispatch_count, 300) << "frame " << i;
            // A step that crosses the budget still runs whole: at most one level-0 step past it.
            EXPECT_LE(tc.invocation_count, (i64)(budget * 100.0) * (i64{1} << 20) + (i64)(RESOLUTION * RESOLUTION))
                << "frame " << i;
            run.settled = settled(viewed);
            if (i > 20) SDL_Delay(1);  // programs build in the background
        }
        run_frames();
        glFinish();
        return run;
    }

    // The node and everything upstream of it have no work left.
    static bool settled(const nodes::Node* n) {
        if (n->has_to_update) return false;
        for (const graph::Input_Pin* in : n->node.inputs)
            for (const graph::Pin* from : in->links)
                if (from->parent && nodes::terrain_node(from->parent) && !settled(nodes::terrain_node(from->parent))) return false;
        return true;
    }

    // Runs the graph viewed through `viewed` to completion.
    void settle(nodes::Node* viewed) {
        const Run run = run_until_settled(viewed);
        ASSERT_TRUE(run.settled) << "the graph did not settle";
        EXPECT_GT(run.dispatches, 0);
    }

    static Level read_level(const qri::Texture* t, i32 level, int channels) {
        Level l;
        l.side = std::max(t->extent[0] >> level, 1u);
        l.channels = channels;
        l.v.resize((usize)l.side * l.side * (usize)channels);
        const GLenum format = channels == 1 ? GL_RED : channels == 2 ? GL_RG : GL_RGBA;
        glGetTextureImage(name_of(t), level, format, GL_FLOAT, (GLsizei)(l.v.size() * 4), l.v.data());
        return l;
    }

    // Level `level` of the node's texture slot `name`.
    static Level read(const nodes::Node* n, std::string_view name, int channels, i32 level = 0) {
        const nodes::Texture_Data* s = slot(n, name);
        EXPECT_NE(s, nullptr) << name;
        if (!s || !s->texture[0]) return {};
        return read_level(s->texture[0], level, channels);
    }

    static Level warp_of(const nodes::Node* n, bool planet = false) { return read(n, "output_warp", planet ? 4 : 2); }
    static Level mask_of(const nodes::Node* n) { return read(n, "output_mask", 1); }

    // The levels of a heightmap output, 0 first, as the reference reads them.
    static std::vector<ref::Height_Level> pyramid_of(const nodes::Node* n) {
        std::vector<ref::Height_Level> levels;
        const nodes::Texture_Data* s = slot(n, "output_main");
        EXPECT_NE(s, nullptr);
        if (!s || !s->texture[0]) return levels;
        const qri::Texture* t = s->texture[0];
        const i32 count = level_count(t);
        for (i32 l = 0; l < count; ++l) {
            Level r = read_level(t, l, 1);
            levels.push_back({(int)r.side, std::move(r.v)});
        }
        return levels;
    }

    static i32 level_count(const qri::Texture* t) { return texture_parameter(t, GL_TEXTURE_IMMUTABLE_LEVELS); }

    // Every level above 0 of the warp output holds the 2 x 2 means of the level below, channel by
    // channel (`channels` of them compared), up to the single texel at the top.
    static void expect_mip_chain(const nodes::Node* n, int channels, const std::string& what) {
        const nodes::Texture_Data* s = slot(n, "output_warp");
        ASSERT_NE(s, nullptr);
        const qri::Texture* t = s->texture[0];
        ASSERT_NE(t, nullptr);
        const i32 count = level_count(t);
        ASSERT_EQ(count, (i32)std::bit_width(t->extent[0])) << what << ": a full chain";
        const int stored = channels == 2 ? 2 : 4;
        Level below = read_level(t, 0, stored);
        for (i32 l = 1; l < count; ++l) {
            const Level level = read_level(t, l, stored);
            for (u32 y = 0; y < level.side; ++y) {
                for (u32 x = 0; x < level.side; ++x) {
                    for (int c = 0; c < stored; ++c) {
                        const f32 want = (below.at(2 * x, 2 * y, c) + below.at(2 * x + 1, 2 * y, c) +
                                          below.at(2 * x, 2 * y + 1, c) + below.at(2 * x + 1, 2 * y + 1, c)) * 0.25f;
                        const f32 got = level.at(x, y, c);
                        ASSERT_TRUE(std::isfinite(got)) << what << " level " << l;
                        ASSERT_NEAR(got, want, 1e-6f * std::max(1e-3f, std::fabs(want)))
                            << what << " level " << l << " at " << x << " " << y << " channel " << c;
                    }
                }
            }
            below = level;
        }
    }

    // Level 0 of a warp output against its reference texel by texel: each channel within `relative`
    // of `magnitude`, or when that is 0 of the field's largest magnitude (at least 1e-3).
    template <class F>
    void expect_field(const Level& got, int channels, F reference, f32 relative, const std::string& what,
                      f32 magnitude = 0) {
        std::vector<f32> want(got.v.size());
        f32 largest = 0;
        for (u32 y = 0; y < got.side; ++y)
            for (u32 x = 0; x < got.side; ++x) {
                const ref::vec3 w = reference((int)x, (int)y);
                const f32 c[3] = {w.x, w.y, w.z};
                for (int k = 0; k < channels; ++k) {
                    want[((usize)y * got.side + x) * (usize)got.channels + (usize)k] = c[k];
                    largest = std::max(largest, std::fabs(c[k]));
                }
            }
        const f32 tolerance = relative * (magnitude > 0 ? magnitude : std::max(largest, 1e-3f));
        i64 mismatches = 0;
        f32 worst = 0;
        for (u32 y = 0; y < got.side; ++y) {
            for (u32 x = 0; x < got.side; ++x) {
                for (int k = 0; k < channels; ++k) {
                    const usize i = ((usize)y * got.side + x) * (usize)got.channels + (usize)k;
                    ASSERT_TRUE(std::isfinite(got.v[i])) << what << " at " << x << " " << y;
                    const f32 d = std::fabs(got.v[i] - want[i]);
                    worst = std::max(worst, d);
                    if (d > tolerance && mismatches++ < 5)
                        ADD_FAILURE() << what << " at " << x << " " << y << " channel " << k << ": " << got.v[i]
                                      << " instead of " << want[i];
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << what << ", worst difference " << worst << " of " << largest;
    }

    // The engine's curve table as the reference reads it: row n holds the samples of the curve with id n.
    void take_curve_rows(const nodes::Node* n) {
        for (const nodes::Curve_Data& c : n->curves) {
            ASSERT_GE(c.uid, 0) << c.label;
            ASSERT_LT(c.uid, 128) << c.label;
            for (usize i = 0; i < 256; ++i) curve_rows[c.uid][i] = c.values[i][0];
        }
    }

    // Saves a warp field as a picture in the build's test output folder: red and green are the two
    // displacement channels (blue the third on planets) around mid grey, scaled to the field's extent.
    static void save_picture(const Level& l, const std::string& name) {
        const int shown = std::min(l.channels, 3);
        f32 extent = 1e-9f;
        for (u32 i = 0; i < l.side * l.side; ++i)
            for (int c = 0; c < shown; ++c) extent = std::max(extent, std::fabs(l.v[(usize)i * (usize)l.channels + (usize)c]));
        std::vector<u8> rgb((usize)l.side * l.side * 3, 128);
        for (u32 i = 0; i < l.side * l.side; ++i)
            for (int c = 0; c < shown; ++c)
                rgb[(usize)i * 3 + (usize)c] =
                    (u8)std::lround(127.5f + 127.5f * l.v[(usize)i * (usize)l.channels + (usize)c] / extent);
        const std::string folder = std::string(RELVYN_BINARY_DIR "/test_output/warp");
        std::filesystem::create_directories(folder);
        std::string file = name;
        for (char& ch : file)
            if (!std::isalnum((unsigned char)ch)) ch = '_';
        EXPECT_NE(stbi_write_png((folder + "/" + file + ".png").c_str(), (int)l.side, (int)l.side, 3, rgb.data(),
                                 (int)l.side * 3),
                  0)
            << file;
    }

    std::vector<std::unique_ptr<nodes::Node_Info>> descriptors;
    std::vector<std::unique_ptr<graph::Pin_Info>> pin_copies;
    graph::Registry registry;
    u64 frame_id = 0;
    float curve_rows[128][256] = {};
};

}  // namespace warp_test
