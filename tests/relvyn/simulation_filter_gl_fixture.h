#pragma once
// The simulation filters on the machine's GL driver: the program's node types and built-in techniques,
// a test source that writes a known heightmap (a closed bowl with or without a rough relief) and its
// mip chain, and a driver that runs a filter's queue one step at a time through the engine's step
// procedure, reading every texture of the node back before and after each step so that the step's
// single-precision C++ version can be applied to the same inputs and compared with what the driver
// wrote (every texture, every level: a step that writes where it should not shows too).
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "relvyn/nodes/node_renderer.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/terrain/engine.h"
#include "shader_reference_filters.h"
#include "terrain_gl_fixture.h"

namespace simulation_test {

namespace nodes = relvyn::nodes;
namespace fref = shader_reference::filters;
using relvyn::terrain::terrain_update;
using terrain_test::stdout_lines;

// A heightmap of the tests' own: amplitude x 4 |uv - 0.5|^2 (a bowl, 0 at the centre), plus a per-texel
// relief of `roughness` and a gentle wave, plus a square wall rising linearly by `wall` over the outer
// eighth on every side (steep enough that everything at the border flows inwards: a closed bowl), with
// its mip chain. A `plateau` radius above 0 flattens the bowl beyond that distance from the centre.
struct Node_Filter_Test_Source {
    nodes::Node node;
    f64 amplitude = 0;
    f64 roughness = 0;
    f64 wall = 0;
    f64 plateau = 0;
};
CORE_RECORD(Node_Filter_Test_Source, node, amplitude, roughness, wall, plateau);

// The same heightmap in an output that keeps no mip chain (level 0 only), as some node types' outputs.
struct Node_Filter_Test_Source_Level0 {
    nodes::Node node;
    f64 amplitude = 0;
    f64 roughness = 0;
    f64 wall = 0;
    f64 plateau = 0;
};
CORE_RECORD(Node_Filter_Test_Source_Level0, node, amplitude, roughness, wall, plateau);

// A mask of the tests' own: a smooth pattern between 0.1 and 0.9 (phase `phase`), level 0 only.
struct Node_Filter_Test_Mask {
    nodes::Node node;
    f64 phase = 0;
};
CORE_RECORD(Node_Filter_Test_Mask, node, phase);

inline constexpr const char* MASK_TECHNIQUE = R"(#pragma QVX name filter_test_mask
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform float u_phase
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX uniform image2D(r_unorm16:w) u_output_main
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, u_terrain_mip_isize))) return;
    vec2 uv = (vec2(p) + 0.5) / vec2(u_terrain_mip_isize);
    float m = 0.5 + 0.4 * sin(uv.x * 7.0 + u_phase) * cos(uv.y * 5.0 - 2.0 * u_phase);
    imageStore(u_output_main, p, vec4(m, 0.0, 0.0, 1.0));
}
)";

inline constexpr const char* SOURCE_TECHNIQUE = R"(#pragma QVX name filter_test_source
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform float u_amplitude
#pragma QVX uniform float u_roughness
#pragma QVX uniform float u_wall
#pragma QVX uniform float u_plateau
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, u_terrain_mip_isize))) return;
    vec2 d = (vec2(p) + 0.5) / vec2(u_terrain_mip_isize) - 0.5;
    uint s = uint(p.x) * 2654435761u ^ uint(p.y) * 2246822519u;
    s ^= s >> 15; s *= 2246822519u; s ^= s >> 13;
    float r = float(s & 65535u) / 65535.0;
    float bowl = u_plateau > 0.0 ? min(dot(d, d), u_plateau * u_plateau) : dot(d, d);
    float h = u_amplitude * 4.0 * bowl + u_roughness * (r + 0.5 * sin(d.x * 17.0) * cos(d.y * 11.0));
    h += u_wall * max(0.0, max(abs(d.x), abs(d.y)) - 0.375) * 8.0;
    imageStore(u_output_main, p, vec4(h, 0.0, 0.0, 1.0));
}
)";

inline const nodes::Texture_Data* slot(const nodes::Node* n, std::string_view name) {
    for (const nodes::Texture_Data& t : n->textureData)
        if (t.internal_name == name) return &t;
    return nullptr;
}

// Tolerance of a compared level: relative to the largest magnitude the level holds (a few dozen float
// steps of it: the driver's transcendental functions and fused multiply-adds part from the C++ version
// in the last bits); a mask always allows one 16-bit step.
struct Tolerance {
    f32 relative = 4e-6f;
    f32 absolute = 1e-9f;
};

class Simulation_Filter_Gl : public terrain_test::TerrainGl {
protected:
    static constexpr u32 SIZE = 64;            // texels
    static constexpr f32 METERS_PER_TEXEL = 1;  // a 64 m terrain

    void SetUp() override {
        TerrainGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        stdout_lines([&] { nodes::register_node_types(&registry); });
        graph.registry = &registry;
        ASSERT_TRUE(register_source<Node_Filter_Test_Source>("Filter Test Source", true));
        ASSERT_TRUE(register_source<Node_Filter_Test_Source_Level0>("Filter Test Source Level 0", false));
        engine_test::install_technique(&qri_ctx, SOURCE_TECHNIQUE);
        {
            nodes::Node_Info mask;
            mask.parameters = {engine_test::param("phase", graph::Parameter_Default::of(0.0), -10, 10)};
            mask.output_pins = {nodes::texture_pin("Mask", "", "output_main", nodes::texture_types({nodes::Texture_Type::Mask}),
                                                   nodes::Texture_Scaling::Identical, false, false)};
            mask.shaders = {engine_test::shader(nodes::ShaderStage::Pre, "filter_test_mask")};
            mask.gpu_node = true;
            mask.base.label = "Filter Test Mask";
            source_infos.push_back(std::make_unique<nodes::Node_Info>(std::move(mask)));
            nodes::mark_terrain_info(source_infos.back().get());
            ASSERT_TRUE((graph::registry_add_node<Node_Filter_Test_Mask, nodes::Node_Info>(&registry, source_infos.back().get())));
        }
        engine_test::install_technique(&qri_ctx, MASK_TECHNIQUE);
        init(SIZE, METERS_PER_TEXEL, {48, 32});
        ASSERT_TRUE(tc.initialized);
        ASSERT_EQ(tc.work_resolution[0], SIZE);
    }

    void TearDown() override {
        if (started) {
            while (!graph.nodes.empty()) graph::remove_node(&graph, graph.nodes.back());
            graph::registry_fini(&registry);
            run_frames();
        }
        TerrainGl::TearDown();
    }

    // A test source type: the source technique, then (with a mip chain) the mip-output post.
    template <class S>
    bool register_source(std::string label, bool chain) {
        nodes::Node_Info source;
        source.parameters = {engine_test::param("amplitude", graph::Parameter_Default::of(0.5), 0, 10),
                             engine_test::param("roughness", graph::Parameter_Default::of(0.0), 0, 1),
                             engine_test::param("wall", graph::Parameter_Default::of(0.0), 0, 1),
                             engine_test::param("plateau", graph::Parameter_Default::of(0.0), 0, 1)};
        source.output_pins = {engine_test::heightmap_pin("Heightmap", "output_main", chain)};
        source.shaders = {engine_test::shader(nodes::ShaderStage::Pre, "filter_test_source")};
        if (chain)
            source.shaders.push_back(engine_test::shader(nodes::ShaderStage::Post, "height_mip_output_main_R",
                                                         nodes::Shader_execution_mip_level::One,
                                                         nodes::Shader_execution_mip_level::Max));
        source.gpu_node = true;
        source.base.label = std::move(label);
        source_infos.push_back(std::make_unique<nodes::Node_Info>(std::move(source)));
        nodes::mark_terrain_info(source_infos.back().get());
        return graph::registry_add_node<S, nodes::Node_Info>(&registry, source_infos.back().get());
    }

    template <class T>
    T* add() {
        T* n = nullptr;
        stdout_lines([&] { n = graph::new_node<T>(&registry); });
        EXPECT_NE(n, nullptr);
        if (n) graph::add_node_without_selecting(&graph, &n->node.node);
        return n;
    }

    void link(nodes::Node* from, usize output, nodes::Node* to, usize input) {
        EXPECT_TRUE(graph::link_pin(&registry, from->node.outputs[output], to->node.inputs[input]).ok);
    }

    // A source linked into input 0 of the filter.
    template <class S = Node_Filter_Test_Source>
    S* source_into(nodes::Node* filter, f64 amplitude, f64 roughness, f64 wall = 0) {
        auto* s = add<S>();
        if (!s) return nullptr;
        s->amplitude = amplitude;
        s->roughness = roughness;
        s->wall = wall;
        // The filters' inputs accept the program's height nodes; the test source stands in for one.
        graph::Pin_Info_Base* info = filter->node.inputs[0]->info;
        const core::Type source_type = core::type_of<S>();
        if (std::find(info->compatible_types.begin(), info->compatible_types.end(), source_type) == info->compatible_types.end())
            info->compatible_types.push_back(source_type);
        link(&s->node, 0, filter, 0);
        return s;
    }

    // Masks linked into the given inputs of the filter, each with its own phase.
    void masks_into(nodes::Node* filter, std::initializer_list<usize> inputs) {
        f64 phase = 0.3;
        for (usize input : inputs) {
            auto* m = add<Node_Filter_Test_Mask>();
            ASSERT_NE(m, nullptr);
            m->phase = phase;
            phase += 1.1;
            graph::Pin_Info_Base* info = filter->node.inputs[input]->info;
            const core::Type mask_type = core::type_of<Node_Filter_Test_Mask>();
            if (std::find(info->compatible_types.begin(), info->compatible_types.end(), mask_type) == info->compatible_types.end())
                info->compatible_types.push_back(mask_type);
            link(&m->node, 0, filter, input);
        }
    }

    struct Run {
        i64 frames = 0;
        i64 dispatches = 0;
        bool settled = false;
    };

    // Frames as the application runs them until the viewed node and everything upstream is done;
    // checks each frame's limits.
    Run run_until_settled(nodes::Node* viewed, int max_frames = 20000) {
        Run run;
        for (int i = 0; i < max_frames && !run.settled; ++i) {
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
            EXPECT_LE(tc.invocation_count, (i64)(budget * 100.0) * (i64{1} << 20) + (i64)(SIZE * SIZE)) << "frame " << i;
            run.settled = !viewed->has_to_update && viewed->shaders_current_queue_index >= 0 &&
                          viewed->shaders_current_queue_index >= (i64)viewed->shaders_execution_queue.size();
            if (i > 20) SDL_Delay(1);  // programs build in the background
        }
        run_frames();
        glFinish();
        return run;
    }

    // Runs the upstream node to completion while the filter's programs build (the engine runs nothing
    // until every pending node's programs are usable), then leaves the filter's queue to the test.
    void prepare(nodes::Node* upstream, nodes::Node* filter) {
        const Run run = run_until_settled(upstream);
        ASSERT_TRUE(run.settled) << "the source did not settle";
        // Every other node upstream of the filter (its masks) too.
        for (graph::Input_Pin* pin : filter->node.inputs) {
            if (!pin || pin->links.empty()) continue;
            nodes::Node* other = nodes::terrain_node(pin->links[0]->parent);
            if (other && other != upstream) {
                ASSERT_TRUE(run_until_settled(other).settled) << "a mask did not settle";
            }
        }
        ASSERT_TRUE(filter->shaders_initialized) << "the filter's programs were not loaded";
        stdout_lines([&] { graph::update_graph(&graph, 0.0); });
        ASSERT_TRUE(relvyn::terrain::terrain_update_textures(filter, &tc));
        if (filter->equalizer.active && !filter->equalizer.display) relvyn::terrain::terrain_update_equalizer(&tc, filter);
        if (filter->shaders_current_queue_index < 0)
            relvyn::terrain::build_shader_execution_queue(filter, SIZE, relvyn::terrain::terrain_mip_from_accuracy(&tc, filter->mip_limit));
        take_curve_rows(filter);
        run_frames();  // the textures the filter borrowed exist on the driver
        glFinish();
    }

    // The node's textures by physical buffer: "<name>@0" and "<name>@1" for a double-buffered one.
    fref::State read_physical(const nodes::Node* n) {
        fref::State s;
        for (const nodes::Texture_Data& t : n->textureData) {
            if (!t.texture[0]) continue;
            if (t.is_double_buffer) {
                s[std::string(t.internal_name) + "@0"] = read_chain(t.texture[0]);
                s[std::string(t.internal_name) + "@1"] = read_chain(t.texture[1]);
            } else {
                s[std::string(t.internal_name)] = read_chain(t.texture[0]);
            }
        }
        return s;
    }

    // The names a step binds: "<name>_1" the buffer being read, "<name>_2" the other one.
    static fref::State logical(const nodes::Node* n, const fref::State& physical) {
        fref::State s;
        for (const nodes::Texture_Data& t : n->textureData) {
            const std::string name(t.internal_name);
            if (t.is_double_buffer) {
                const i64 c = t.currentTexture & 1;
                if (physical.count(name + "@0")) {
                    s[t.internal_name_idx1] = physical.at(name + "@" + std::to_string(c));
                    s[t.internal_name_idx2] = physical.at(name + "@" + std::to_string(1 - c));
                }
            } else if (physical.count(name)) {
                s[name] = physical.at(name);
            }
        }
        return s;
    }

    static fref::State to_physical(const nodes::Node* n, const fref::State& logical_state, const std::vector<i64>& current) {
        fref::State s;
        usize i = 0;
        for (const nodes::Texture_Data& t : n->textureData) {
            const std::string name(t.internal_name);
            if (t.is_double_buffer) {
                const i64 c = current[i] & 1;
                if (logical_state.count(t.internal_name_idx1)) {
                    s[name + "@" + std::to_string(c)] = logical_state.at(t.internal_name_idx1);
                    s[name + "@" + std::to_string(1 - c)] = logical_state.at(t.internal_name_idx2);
                }
            } else if (logical_state.count(name)) {
                s[name] = logical_state.at(name);
            }
            ++i;
        }
        return s;
    }

    static int channels_of(qri::Texture_Format f) {
        using F = qri::Texture_Format;
        switch (f) {
            case F::RGBA_F32: case F::RGBA_F16: case F::RGBA_UNORM16: case F::RGBA_U32: return 4;
            case F::RG_F32: case F::RG_F16: return 2;
            default: return 1;
        }
    }

    static fref::Chain read_chain(const qri::Texture* t) {
        fref::Chain c;
        const int channels = channels_of(t->format);
        const bool integer = t->format == qri::Texture_Format::R_U32;
        for (i64 l = 0; l < t->level_count; ++l) {
            const int w = (int)std::max(t->extent[0] >> l, 1u), h = (int)std::max(t->extent[1] >> l, 1u);
            fref::Image img{w, h, channels, std::vector<f32>((usize)(w * h * channels))};
            if (integer) {
                std::vector<u32> raw((usize)(w * h));
                glGetTextureImage(name_of(t), (GLint)l, GL_RED_INTEGER, GL_UNSIGNED_INT, (GLsizei)(raw.size() * 4), raw.data());
                for (usize i = 0; i < raw.size(); ++i) img.v[i] = std::bit_cast<f32>(raw[i]);
            } else {
                const GLenum format = channels == 4 ? GL_RGBA : channels == 2 ? GL_RG : GL_RED;
                glGetTextureImage(name_of(t), (GLint)l, format, GL_FLOAT, (GLsizei)(img.v.size() * 4), img.v.data());
            }
            EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << "reading " << terrain_test::label_of(t) << " level " << l;
            c.push_back(std::move(img));
        }
        return c;
    }

    // The C++ version of one step: given the step's bound textures and values, writes what the step writes.
    using Reference = std::function<void(fref::State&, const nodes::ShaderExecutionData&, const fref::Step&)>;

    fref::Step step_values(const nodes::Node* n, const nodes::ShaderExecutionData& e) const {
        fref::Step st;
        st.level = (int)e.mip;
        st.new_mip = e.new_mip;
        st.iteration = (int)e.iteration_index;
        st.iteration_progression = (f32)e.iteration_index / (f32)e.iterations_count;
        st.iteration_percentage = 1.0f / (f32)n->iterations_count;
        st.mip_progression = (f32)e.mip_index / (f32)e.mips_count;
        st.mip_percentage = 1.0f / (f32)e.mips_count;
        const auto& values = n->equalizer.values;
        st.current_weight = e.mip < values.size() ? (f32)values[values.size() - 1 - e.mip] : 0.0f;
        st.size = (int)SIZE;
        st.size_z = (f32)tc.work_resolution[2];
        st.max_mip_level = (int)std::bit_width(SIZE) - 1;
        st.inv_size_meters = 1.0f / (f32)tc.terrain_size_in_meters[0];
        return st;
    }

    // Compares every texture and level; returns the number of mismatching texels (reports the first few).
    // Texels the reference marked undecided are left out (at every texture of their level).
    i64 compare(const fref::State& want, const fref::State& got, const std::string& what, Tolerance tol) {
        i64 bad = 0;
        const fref::Chain* undecided = want.count(fref::UNDECIDED) ? &want.at(fref::UNDECIDED) : nullptr;
        for (const auto& [name, chain] : want) {
            if (!got.count(name) || name == fref::UNDECIDED) continue;
            const fref::Chain& g = got.at(name);
            const bool mask = name.starts_with("output_mask") || name.starts_with("wind_clearance") ||
                              name.starts_with("active_mask") || name.starts_with("input_mask");
            const bool fixed = name == "removed_sediment" || name == "added_sediment" || name == "tracking";
            for (usize l = 0; l < chain.size() && l < g.size(); ++l) {
                f32 scale = 0;
                for (f32 v : chain[l].v) scale = std::max(scale, fixed ? (f32)std::bit_cast<u32>(v) : std::fabs(v));
                // Fixed-point sums: each addition of a float amount rounds down to a whole unit, so
                // amounts that differ in their last bit may differ by a unit per addition.
                const f32 limit = mask ? 1.5f / 65535.0f : fixed ? 64.0f + tol.relative * scale : tol.absolute + tol.relative * scale;
                for (usize i = 0; i < chain[l].v.size(); ++i) {
                    const usize texel = i / (usize)chain[l].c;
                    if (undecided && l < undecided->size() && (*undecided)[l].w == chain[l].w &&
                        (*undecided)[l].v[texel] != 0.0f) {
                        ++skipped;
                        continue;
                    }
                    f64 a = chain[l].v[i], b = g[l].v[i];
                    if (fixed) a = (f64)std::bit_cast<u32>(chain[l].v[i]), b = (f64)std::bit_cast<u32>(g[l].v[i]);
                    if (std::fabs(a - b) <= limit || (std::isnan(a) && std::isnan(b))) continue;
                    if (bad++ < 6) {
                        ADD_FAILURE() << what << ": " << name << " level " << l << " texel " << texel % (usize)chain[l].w << ", "
                                      << texel / (usize)chain[l].w << " channel " << i % (usize)chain[l].c << ": " << b
                                      << " instead of " << a << " (limit " << limit << ")";
                    }
                }
            }
        }
        return bad;
    }

    // Runs the filter's whole queue one step at a time; after each step compares every texture with the
    // reference applied to the textures before it. `check` (if any) sees the state after each step.
    // Without `compare_steps` the steps only run (and `check` sees them). `dispatched` counts the
    // dispatches the steps made. With `chained` set, the reference also runs the whole queue on its
    // own, each step on its own previous result from the textures as they stood before the first step;
    // `chained` receives that result by physical buffer. With `edit` set, it runs after each step and
    // may change the node's textures (the next step then starts from what it left).
    void run_steps(nodes::Node* filter, const Reference& reference, Tolerance tol = Tolerance{},
                   const std::function<void(const fref::State&, const nodes::ShaderExecutionData&)>& check = {},
                   bool compare_steps = true) {
        auto& queue = filter->shaders_execution_queue;
        ASSERT_FALSE(queue.empty());
        i64 failures = 0;
        dispatched = 0;
        fref::State before = read_physical(filter);
        if (chained) *chained = before;
        for (usize i = 0; i < queue.size() && failures == 0; ++i) {
            ASSERT_EQ(filter->shaders_current_queue_index, (i64)i);
            const nodes::ShaderExecutionData e = queue[i];
            std::vector<i64> current;
            for (const nodes::Texture_Data& t : filter->textureData) current.push_back(t.currentTexture);
            fref::State expected = logical(filter, before);
            expected[fref::UNDECIDED] = fref::make_chain((int)SIZE, (int)std::bit_width(SIZE), 1);
            const fref::Step st = step_values(filter, e);
            reference(expected, e, st);
            fref::State want = to_physical(filter, expected, current);
            want[fref::UNDECIDED] = expected[fref::UNDECIDED];

            if (chained) {
                fref::State own = logical(filter, *chained);
                own[fref::UNDECIDED] = fref::make_chain((int)SIZE, (int)std::bit_width(SIZE), 1);
                reference(own, e, st);
                own.erase(fref::UNDECIDED);
                *chained = to_physical(filter, own, current);
            }

            const i64 dispatches_before = tc.dispatch_count;
            bool ran = false;
            for (int attempt = 0; attempt < 2000 && !ran; ++attempt) {
                stdout_lines([&] { ran = relvyn::terrain::refresh_shader_execution_queue(filter, &tc).ok; });
                qri::execute(&qri_ctx);
                if (!ran) SDL_Delay(1);
            }
            ASSERT_TRUE(ran) << "step " << i << " did not run";
            dispatched += tc.dispatch_count - dispatches_before;
            glFinish();
            fref::State after = read_physical(filter);
            const std::string what = fmt::format("step {} ({} {} level {} iteration {})", i,
                                                 core::enum_to_name(e.stage).value_or("?"), e.index, e.mip, e.iteration_index);
            if (compare_steps) failures += compare(want, after, what, tol);
            if (check) check(logical(filter, after), e);
            if (edit) {
                edit(e);
                glFinish();
                after = read_physical(filter);
            }
            before = std::move(after);
        }
        EXPECT_EQ(failures, 0);
        EXPECT_EQ(filter->shaders_current_queue_index, (i64)queue.size());
        // Undecided texels are rare: a run that leaves out many compares little.
        EXPECT_LE(skipped, (i64)(SIZE * SIZE) / 8) << "texel values left out as undecided";
    }

    // The engine's curve table as the reference reads it: row n holds the samples of the curve with id n.
    void take_curve_rows(const nodes::Node* n) {
        for (const nodes::Curve_Data& c : n->curves) {
            ASSERT_GE(c.uid, 0) << c.label;
            ASSERT_LT(c.uid, 128) << c.label;
            for (usize i = 0; i < 256; ++i) curve_rows[c.uid][i] = c.values[i][0];
        }
    }
    const f32* curve_row(const nodes::Node* n, usize curve) const { return curve_rows[n->curves[curve].uid]; }

    // Saves level 0 of a one-channel texture as a grey PNG in the build's test output folder, scaled
    // from its own range.
    static void save_png(const fref::Chain& c, const std::string& file) {
        const fref::Image& L = c[0];
        f32 lo = L.v[0], hi = L.v[0];
        for (usize i = 0; i < L.v.size(); i += (usize)L.c) lo = std::min(lo, L.v[i]), hi = std::max(hi, L.v[i]);
        std::vector<u8> grey((usize)(L.w * L.h));
        for (int y = 0; y < L.h; ++y)
            for (int x = 0; x < L.w; ++x)
                grey[(usize)((L.h - 1 - y) * L.w + x)] = (u8)std::lround(hi > lo ? (L.get(x, y) - lo) / (hi - lo) * 255.0f : 0.0f);
        const std::string folder = std::string(RELVYN_BINARY_DIR "/test_output/simulation_filters");
        std::filesystem::create_directories(folder);
        stbi_write_png((folder + "/" + file).c_str(), L.w, L.h, 1, grey.data(), L.w);
    }

    // Unit conversions as the engine applies them to parameters.
    f32 meters(f64 v) const { return (f32)v * (1.0f / (f32)tc.terrain_size_in_meters[0]); }
    static f32 percent(f64 v) { return (f32)v * 0.01f; }
    static f32 degrees(f64 v) { return (f32)v * 0.017453292f; }

    graph::Registry registry;
    std::vector<std::unique_ptr<nodes::Node_Info>> source_infos;
    i64 skipped = 0;
    i64 dispatched = 0;
    fref::State* chained = nullptr;
    std::function<void(const nodes::ShaderExecutionData&)> edit;
    u64 frame_id = 0;
    float curve_rows[128][256] = {};
};

}  // namespace simulation_test
