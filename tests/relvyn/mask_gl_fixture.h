#pragma once
// The harness of the mask GL tests (the mask sources, and the mask nodes built on them): the program's
// node types and built-in techniques on the machine's GL driver, a 64 x 64 terrain (1024 m, 16 m per
// texel) and a 64-texel planet, graphs built by pin label and run frame by frame through the terrain
// engine until their work is done (never past the frame's dispatch limit or budget), the textures the
// nodes bound read back as grids for the C++ versions, and the check of a mask output: level 0 against
// the C++ version once the 16-bit store has rounded it, every further level of the chain the mean of
// the 2 x 2 texels below it, and level 0 saved as a 16-bit PNG under the build's test output folder
// (test_output/masks).
//
// Two test node types of the harness: "Test Warp" writes a smooth warp field (a Domain) for the nodes'
// Warp inputs, amplitude x (sin 2 pi v, cos 2 pi u / 2) at texture coordinates (u, v); "Test Terrace"
// writes a heightmap that varies along x only, flat but for two ramps of slope `rise` (in texels of
// height per texel) over texels 24 to 30 and 40 to 46, up and down again: every Sobel slope of it is
// 0, rise / 2 or rise, exactly, which keeps slope thresholds away from rounding.
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine_fixture.h"
#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/node_enums.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/terrain/engine.h"
#include "shader_reference_mask.h"
#include "terrain_gl_fixture.h"

namespace mask_test {

namespace nodes = relvyn::nodes;
namespace ref = shader_reference;
using terrain_test::stdout_lines;

constexpr u32 TERRAIN_METERS = 1024;
constexpr u32 RESOLUTION = 64;         // 16 m per texel
constexpr u32 PLANET_RESOLUTION = 64;  // the terrain fixture's planet resolution

// Half a step of a 16-bit normalised texel: how far a stored mask may lie from the value written.
constexpr f32 UNORM16_HALF_STEP = 0.5f / 65535.0f;

struct Node_Test_Warp {
    nodes::Node node;
    f64 amplitude = 0;
};
CORE_RECORD(Node_Test_Warp, node, amplitude);

struct Node_Test_Terrace {
    nodes::Node node;
    f64 rise = 0;
};
CORE_RECORD(Node_Test_Terrace, node, rise);

inline const nodes::Texture_Data* slot(const nodes::Node* n, std::string_view name) {
    for (const nodes::Texture_Data& t : n->textureData)
        if (t.internal_name == name) return &t;
    return nullptr;
}

// A 16-bit grey PNG of the grid, +y up, values clamped to [0, 1].
inline bool write_png16(const std::string& path, const ref::Grid& g) {
    auto be32 = [](std::vector<u8>& out, u32 v) {
        for (int s = 24; s >= 0; s -= 8) out.push_back((u8)(v >> s));
    };
    auto chunk = [&](std::vector<u8>& out, const char* type, const std::vector<u8>& data) {
        be32(out, (u32)data.size());
        const usize start = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), data.begin(), data.end());
        be32(out, (u32)crc32(0, out.data() + start, (uInt)(out.size() - start)));
    };
    std::vector<u8> raw;
    for (int y = g.h - 1; y >= 0; --y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < g.w; ++x) {
            const u16 v = (u16)std::lround(std::clamp(g.v[(usize)(y * g.w + x)], 0.0f, 1.0f) * 65535.0f);
            raw.push_back((u8)(v >> 8));
            raw.push_back((u8)v);
        }
    }
    uLongf packed_size = compressBound((uLong)raw.size());
    std::vector<u8> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), (uLong)raw.size(), 9) != Z_OK) return false;
    packed.resize(packed_size);
    std::vector<u8> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<u8> header;
    be32(header, (u32)g.w);
    be32(header, (u32)g.h);
    header.insert(header.end(), {16, 0, 0, 0, 0});  // 16 bits, grey, deflate, no filter, no interlace
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", {});
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    return std::fclose(f) == 0 && ok;
}

// The folder where the mask tests leave their pictures.
inline std::string test_output_folder() {
    const std::string folder = std::string(RELVYN_BINARY_DIR "/test_output/masks");
    std::filesystem::create_directories(folder);
    return folder;
}

class Mask_Gl : public terrain_test::TerrainGl {
protected:
    void SetUp() override {
        TerrainGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        stdout_lines([&] { nodes::register_node_types(&registry); });
        register_test_types();
        graph.registry = &registry;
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

    // Links output `output` of `from` to the input of `to` labelled `input`.
    bool link(nodes::Node* from, nodes::Node* to, std::string_view input, usize output = 0) {
        for (graph::Input_Pin* pin : to->node.inputs) {
            if (!pin || !pin->info || pin->info->label != input) continue;
            // The program's terrain inputs accept the program's node types only: for the harness's own
            // type the link is made through a copy of the pin's descriptor that accepts any type.
            graph::Pin_Info_Base* shared = pin->info;
            graph::Pin_Info open = *reinterpret_cast<const graph::Pin_Info*>(shared);
            open.base.compatible_types.clear();
            const bool test_type = from->node.info == &warp_info->base || from->node.info == &terrace_info->base;
            if (test_type) pin->info = &open.base;
            const bool ok = graph::link_pin(&registry, from->node.outputs.at(output), pin).ok;
            pin->info = shared;
            EXPECT_TRUE(ok) << "link into " << input;
            return ok;
        }
        ADD_FAILURE() << "no input labelled " << input;
        return false;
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
            run.settled = true;
            for (nodes::Node* n : upstream_of(viewed)) run.settled &= !n->has_to_update;
            if (i > 20) SDL_Delay(1);  // programs build in the background
        }
        run_frames();
        glFinish();
        return run;
    }

    // The node and every node it reads from, directly or not.
    static std::vector<nodes::Node*> upstream_of(nodes::Node* viewed) {
        std::vector<nodes::Node*> out{viewed};
        for (usize i = 0; i < out.size(); ++i) {
            for (graph::Input_Pin* pin : out[i]->node.inputs) {
                if (!pin) continue;
                for (graph::Pin* from : pin->links) {
                    nodes::Node* up = from->parent ? nodes::terrain_node(from->parent) : nullptr;
                    if (up && std::find(out.begin(), out.end(), up) == out.end()) out.push_back(up);
                }
            }
        }
        return out;
    }

    // Runs the graph to completion for the viewed node; false (with a failure) when it does not settle.
    bool settle(nodes::Node* viewed) {
        const Run run = run_until_settled(viewed);
        EXPECT_TRUE(run.settled) << "the graph did not settle";
        EXPECT_GT(run.dispatches, 0);
        return run.settled;
    }

    // One level of a texture, `channels` floats per texel (GL converts every format).
    static std::vector<f32> read_level(const qri::Texture* t, i32 level, int channels = 1) {
        const u32 w = std::max(t->extent[0] >> level, 1u), h = std::max(t->extent[1] >> level, 1u);
        std::vector<f32> texels((usize)channels * w * h);
        glGetTextureImage(name_of(t), level, channels == 1 ? GL_RED : channels == 2 ? GL_RG : GL_RGBA, GL_FLOAT,
                          (GLsizei)(texels.size() * 4), texels.data());
        return texels;
    }

    static ref::Grid grid(const qri::Texture* t, i32 level = 0) {
        return ref::Grid{(int)std::max(t->extent[0] >> level, 1u), (int)std::max(t->extent[1] >> level, 1u),
                         read_level(t, level)};
    }

    // Every level the texture keeps.
    static ref::Grid_Pyramid pyramid(const qri::Texture* t) {
        ref::Grid_Pyramid p;
        for (i32 l = 0; l < (i32)t->level_count; ++l) p.push_back(grid(t, l));
        return p;
    }

    // The texture a node's slot holds (an input: what it reads; an output: the buffer written last).
    static const qri::Texture* texture_of(const nodes::Node* n, std::string_view name) {
        const nodes::Texture_Data* t = slot(n, name);
        EXPECT_NE(t, nullptr) << name;
        if (!t) return nullptr;
        const qri::Texture* tex = t->texture[t->is_double_buffer ? (usize)(t->currentOutTexture & 1) : 0];
        EXPECT_NE(tex, nullptr) << name;
        return tex;
    }

    // The value of a grid at texel (x, y) of a node of `resolution` texels, read as the techniques read
    // their inputs: at the texel's uv, through a linear sampler clamped to the edge (exact on a texture
    // of the node's size, and how the 32 x 32 default textures of unconnected inputs are read).
    static f32 at_uv(const ref::Grid& g, int x, int y, u32 resolution = RESOLUTION) {
        return g.bilinear(((f32)x + 0.5f) / (f32)resolution, ((f32)y + 0.5f) / (f32)resolution);
    }

    // Puts every field after the node header back to the descriptor's defaults (copied from a fresh node
    // of the type), so that each case of a table starts from them; links and curves stay as they are.
    template <class T>
    void reset(T* n) {
        T* fresh = add<T>();
        ASSERT_NE(fresh, nullptr);
        std::memcpy(reinterpret_cast<u8*>(n) + sizeof(nodes::Node), reinterpret_cast<const u8*>(fresh) + sizeof(nodes::Node),
                    sizeof(T) - sizeof(nodes::Node));
        graph::remove_node(&graph, &fresh->node.node);
    }

    // What an input reads, as a grid of level 0.
    static ref::Grid input_grid(const nodes::Node* n, std::string_view name) { return grid(texture_of(n, name)); }

    // A warp input's level 0, its two channels as grids.
    struct Warp_Grids {
        ref::Grid dx, dy;
        // The warp at texel (x, y) of a node of `resolution` texels, read at the texel's uv.
        ref::vec2 at(int x, int y, u32 resolution = RESOLUTION) const {
            const f32 u = ((f32)x + 0.5f) / (f32)resolution, v = ((f32)y + 0.5f) / (f32)resolution;
            return {dx.bilinear(u, v), dy.bilinear(u, v)};
        }
    };
    static Warp_Grids warp_of(const nodes::Node* n, std::string_view name = "input_warp") {
        const qri::Texture* t = texture_of(n, name);
        Warp_Grids g;
        if (!t) return g;
        const int w = (int)t->extent[0], h = (int)t->extent[1];
        const std::vector<f32> v = read_level(t, 0, 2);
        g.dx = {w, h, {}}, g.dy = {w, h, {}};
        for (usize i = 0; i + 1 < v.size(); i += 2) g.dx.v.push_back(v[i]), g.dy.v.push_back(v[i + 1]);
        return g;
    }

    // The engine's curve table as the C++ versions read it: row n holds the samples of the curve of id n.
    void take_curve_rows(const nodes::Node* n) {
        for (const nodes::Curve_Data& c : n->curves) {
            ASSERT_GE(c.uid, 0) << c.label;
            ASSERT_LT(c.uid, 128) << c.label;
            for (usize i = 0; i < 256; ++i) curve_rows[c.uid][i] = c.values[i][0];
        }
    }

    // Level 0 of the node's mask output against the C++ version of the value written (the texture rounds
    // it to a multiple of 1/65535, so `tolerance` is that half step plus what the float arithmetic may
    // add), then every further level of its chain against the 2 x 2 means of the level below; level 0 is
    // saved as "<picture>.png". Where a comparison of the C++ version cannot be decided to the last bit
    // (a floor or threshold right at its edge), `alternative` gives the value of the other outcome, and
    // either is accepted.
    void expect_mask(const nodes::Node* n, const std::function<f32(int, int)>& reference, f32 tolerance,
                     const std::string& picture, u32 resolution = RESOLUTION, std::string_view name = "output_mask",
                     const std::function<f32(int, int)>& alternative = {}) {
        const qri::Texture* t = texture_of(n, name);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->extent[0], resolution);
        ASSERT_EQ(t->extent[1], resolution);
        ref::Grid level = grid(t, 0);
        EXPECT_TRUE(write_png16(test_output_folder() + "/" + picture + ".png", level)) << picture;
        i64 mismatches = 0;
        f32 worst = 0;
        for (int y = 0; y < (int)resolution; ++y) {
            for (int x = 0; x < (int)resolution; ++x) {
                const f32 want = reference(x, y), got = level.v[(usize)(y * (int)resolution + x)];
                f32 d = std::fabs(got - std::clamp(want, 0.0f, 1.0f));
                if (alternative && d > tolerance) d = std::fabs(got - std::clamp(alternative(x, y), 0.0f, 1.0f));
                worst = std::max(worst, d);
                if (d > tolerance && mismatches++ < 5)
                    ADD_FAILURE() << picture << " at " << x << " " << y << ": " << got << " instead of " << want;
            }
        }
        EXPECT_EQ(mismatches, 0) << picture << ", worst difference " << worst;
        std::printf("[ mask     ] %s: worst difference %.3g\n", picture.c_str(), (double)worst);
        expect_mip_chain(t, picture);
    }

    // Every level past the first holds the means of the 2 x 2 texels below it, to the 16-bit rounding.
    static void expect_mip_chain(const qri::Texture* t, const std::string& what) {
        ref::Grid below = grid(t, 0);
        ASSERT_GE(t->level_count, 2);
        for (i32 l = 1; l < (i32)t->level_count; ++l) {
            const ref::Grid coarse = grid(t, l);
            for (int y = 0; y < coarse.h; ++y) {
                for (int x = 0; x < coarse.w; ++x) {
                    const f32 want = 0.25f * (below.at(2 * x, 2 * y) + below.at(2 * x + 1, 2 * y) +
                                              below.at(2 * x, 2 * y + 1) + below.at(2 * x + 1, 2 * y + 1));
                    ASSERT_NEAR(coarse.v[(usize)(y * coarse.w + x)], want, UNORM16_HALF_STEP + 1e-6f)
                        << what << " level " << l << " at " << x << " " << y;
                }
            }
            below = coarse;
        }
    }

    // Unit conversions as the engine applies them to parameters.
    static f32 meters(f64 v) { return (f32)v * (1.0f / (f32)TERRAIN_METERS); }
    static f32 percent(f64 v) { return (f32)v * 0.01f; }
    static f32 degrees(f64 v) { return (f32)v * 0.017453292f; }

    // The combining uniforms of a mask source's record.
    template <class T>
    static ref::Mask_Combining combining(const T* n) {
        return {(int)n->input_mask_operation, percent(n->input_mask_smoothness), percent(n->input_mask_intensity)};
    }

    graph::Registry registry;
    u64 frame_id = 0;
    float curve_rows[128][256] = {};

private:
    template <class T>
    std::unique_ptr<nodes::Node_Info> register_test_type(std::string label, std::string technique, std::string parameter,
                                                          f64 value, nodes::Texture_Type type, std::string texture) {
        nodes::Node_Info info;
        info.base.label = std::move(label);
        info.gpu_node = true;
        graph::Parameter_Info p;
        p.name = std::move(parameter);
        p.default_value = graph::Parameter_Default::of(value);
        p.min = 0;
        p.max = 10;
        info.parameters = {p};
        info.output_pins = {nodes::output_pin("Out", "", std::move(texture), nodes::texture_types({type}), false)};
        info.shaders = {nodes::shader(nodes::ShaderStage::Main, std::move(technique), nodes::Shader_execution_mip_level::Zero,
                                      nodes::Shader_execution_mip_level::Zero)};
        auto out = std::make_unique<nodes::Node_Info>(std::move(info));
        nodes::mark_terrain_info(out.get());
        EXPECT_TRUE((graph::registry_add_node<T, nodes::Node_Info>(&registry, out.get())));
        return out;
    }

    void register_test_types() {
        engine_test::install_technique(
            &qri_ctx, engine_test::compute_technique(
                          "mask_test_warp",
                          "#pragma QVX uniform image2D(rg_f32:w) u_output_warp\n"
                          "#pragma QVX uniform vec3 u_multi_inv_size\n"
                          "#pragma QVX uniform float u_amplitude\n",
                          "    ivec2 p = ivec2(gl_GlobalInvocationID.xy);\n"
                          "    if (any(greaterThanEqual(p, imageSize(u_output_warp)))) return;\n"
                          "    vec2 uv = (vec2(p) + 0.5) * u_multi_inv_size.xy;\n"
                          "    imageStore(u_output_warp, p, vec4(u_amplitude * sin(6.2831853 * uv.y),\n"
                          "                                      u_amplitude * 0.5 * cos(6.2831853 * uv.x), 0.0, 1.0));\n"));
        engine_test::install_technique(
            &qri_ctx, engine_test::compute_technique(
                          "mask_test_terrace",
                          "#pragma QVX uniform image2D(r_f32:w) u_output_main\n"
                          "#pragma QVX uniform vec3 u_multi_inv_size\n"
                          "#pragma QVX uniform float u_rise\n",
                          "    ivec2 p = ivec2(gl_GlobalInvocationID.xy);\n"
                          "    if (any(greaterThanEqual(p, imageSize(u_output_main)))) return;\n"
                          "    float x = float(p.x);\n"
                          "    float texels = u_rise * (clamp(x - 24.0, 0.0, 6.0) - clamp(x - 40.0, 0.0, 6.0));\n"
                          "    imageStore(u_output_main, p, vec4(texels * u_multi_inv_size.x, 0.0, 0.0, 1.0));\n"));
        warp_info = register_test_type<Node_Test_Warp>("Test Warp", "mask_test_warp", "amplitude", 0.05,
                                                       nodes::Texture_Type::Domain, "output_warp");
        terrace_info = register_test_type<Node_Test_Terrace>("Test Terrace", "mask_test_terrace", "rise", 1.5,
                                                             nodes::Texture_Type::Heightmap, "output_main");
    }

    std::unique_ptr<nodes::Node_Info> warp_info, terrace_info;
};

}  // namespace mask_test
