// The per-node queue of shader steps: its expansion from the node's stages over mip levels and
// iterations, one step per call, the double-buffer flips after each step and the equalizer labels.
#include <bit>
#include <cmath>
#include <cstdlib>

#include "relvyn/nodes/node.h"
#include "relvyn/nodes/pins.h"
#include "relvyn/terrain/engine.h"
#include "relvyn/terrain/internal.h"
#include "relvyn/terrain/terrain.h"

namespace relvyn::terrain {

using nodes::Shader_execution_mip_level;
using nodes::ShaderExecutionData;
using nodes::ShaderStage;
using nodes::Stage_execution_type;

namespace {

// Each index halves the length before it, from 1024m at 0 through 1m at 10 to 0.03125m at 15.
// Index 16 is the catch-all that equalizer_label clamps to.
constexpr std::string_view METRE_LABELS[17] = {"1024m", "512m",  "256m",   "128m",    "64m",      "32m",
                                               "16m",   "8m",    "4m",     "2m",      "1m",       "0.5m",
                                               "0.25m", "0.125m", "0.0625m", "0.03125m", "max"};
// The same layout for planets, without a unit: entry k is 32768 divided by 2 to the power k, down
// to 1 at index 15.
constexpr std::string_view PLANET_LABELS[17] = {"32768", "16384", "8192", "4096", "2048", "1024",
                                                "512",   "256",   "128",  "64",   "32",   "16",
                                                "8",     "4",     "2",    "1",    "max"};

// `max` is passed in because it differs by stage; a value outside the enumeration resolves to
// level 0.
u64 resolve_level(Shader_execution_mip_level level, u64 max, u64 node_limit) {
    switch (level) {
        case Shader_execution_mip_level::Zero: return 0;
        case Shader_execution_mip_level::Max: return max;
        case Shader_execution_mip_level::One: return 1;
        case Shader_execution_mip_level::Two: return 2;
        case Shader_execution_mip_level::Node_Limit: return node_limit;
    }
    return 0;
}

struct Walk {
    u64 start = 0, end = 0, count = 1;
    // Runs in either direction, for k below count. From 9 to 6 the count is 4 and the levels are
    // 9, 8, 7, 6; staying below count keeps the unsigned subtraction from wrapping.
    u64 level(u64 k) const { return end > start ? start + k : start - k; }
};

Walk walk_of(const nodes::ShaderData& shader, u64 max, u64 node_limit) {
    Walk w;
    w.start = resolve_level(shader.shader_start_mip, max, node_limit);
    w.end = resolve_level(shader.shader_end_mip, max, node_limit);
    w.count = (w.end > w.start ? w.end - w.start : w.start - w.end) + 1;
    return w;
}

// Null means the node has no entry for the stage. An entry with an empty list is returned as it
// is, and the loops over it then do nothing.
const std::vector<nodes::ShaderData>* stage_shaders(const nodes::Node* node, ShaderStage stage) {
    auto it = node->all_shaders_data.find(stage);
    return it == node->all_shaders_data.end() ? nullptr : &it->second.shaders;
}

void print_queue(const nodes::Node* node) {
    print_line("Refreshing queue of Node :", node_type_label(&node->node));
    for (const ShaderExecutionData& s : node->shaders_execution_queue) {
        if (s.render_mesh) {
            print_line("Stage : Render mesh");
            continue;
        }
        print_line("Stage :", core::enum_to_name(s.stage).value_or("?"), ",Index :", s.index, ",Mip :", s.mip,
                   ",Iteration :", s.iteration_index, "/", s.iterations_count,
                   s.swap_textures ? ",Swap textures" : "", s.new_mip ? ",New mip" : "");
    }
}

}  // namespace

std::string_view equalizer_label(bool planet, i64 index) {
    if (index < 0) index = 0;
    if (index > 16) index = 16;
    return planet ? PLANET_LABELS[index] : METRE_LABELS[index];
}

// Expands the stages into a flat list that refresh_shader_execution_queue works through, and sets
// the index to 0, which replaces the negative value that asked for a rebuild.
void build_shader_execution_queue(nodes::Node* node, u32 resolution, u32 node_limit, bool verbose) {
    auto& queue = node->shaders_execution_queue;
    queue.clear();
    node->shaders_current_queue_index = 0;

    // The coarsest level in use: the one at which the textures are two texels wide.
    const u64 log2_res = resolution > 0 ? (u64)std::bit_width(resolution) - 1 : 0;
    // For 1024 the logarithm is 10 and the coarsest level 9, which is 1024 >> 9 = 2 texels wide.
    // Sizes between powers of two round down: 1000 gives 9 and 8. Resolutions of 0 and 1 give
    // level 0.
    const u64 coarsest = log2_res > 0 ? log2_res - 1 : 0;

    // The mesh step goes ahead of all shader steps. Its stage is just a filler value, since the
    // render_mesh flag makes the refresh skip the shader lookup.
    if (node->render_mesh) {
        ShaderExecutionData s{};
        s.stage = ShaderStage::Pre;
        s.render_mesh = true;
        queue.push_back(s);
    }

    // The inner stages are absent from this list because they are queued only inside a Main stage
    // that iterates per mip.
    for (ShaderStage stage : {ShaderStage::Pre, ShaderStage::PreSecondary, ShaderStage::Main, ShaderStage::Post}) {
        auto it = node->all_shaders_data.find(stage);
        // Skipping empty stages also guarantees that shaders[0] exists in the per-mip case below.
        if (it == node->all_shaders_data.end() || it->second.shaders.empty()) continue;
        const auto& shaders = it->second.shaders;
        // Only Main repeats. A count of zero or less gives no iterations, so the Main shaders are
        // left out wherever this count drives the loop.
        const u64 iterations =
            stage == ShaderStage::Main ? (node->iterations_count > 0 ? (u64)node->iterations_count : 0) : 1;
        // Post stages that run up to Max rebuild an output's mip chain level by level; the chain goes one
        // level further than Max, to its single texel, which would otherwise keep whatever the texture
        // held before. So for them Max is the chain's last level.
        const u64 max = stage == ShaderStage::Post ? log2_res : coarsest;

        switch (it->second.execution_type) {
            // Every shader covers its whole walk before the next one starts, and may flip the
            // buffers only after its last level, so all its levels land in the same texture. Two
            // iterations of 2 shaders over 4 levels make 16 steps, 4 of which can swap.
            case Stage_execution_type::Iterate_on_all_mips:
                for (u64 iter = 0; iter < iterations; ++iter) {
                    for (u64 j = 0; j < shaders.size(); ++j) {
                        Walk w = walk_of(shaders[j], max, node_limit);
                        for (u64 k = 0; k < w.count; ++k) {
                            ShaderExecutionData s{stage, j, w.level(k), iter, iterations, w.count, k,
                                                  k == w.count - 1 && !shaders[j].shader_forbid_swap, true, false};
                            queue.push_back(s);
                        }
                    }
                }
                break;
            // Uses the length of the walk as a repeat count and always draws at level 0. A shader
            // going from Max to Zero at resolution 1024 in the Main stage runs 10 times, with
            // iteration indices 0 to 9, and can swap after each run.
            case Stage_execution_type::Iterate_mip_times:
                for (u64 j = 0; j < shaders.size(); ++j) {
                    const bool swap = !shaders[j].shader_forbid_swap;
                    // A shader that does not iterate gets exactly one step here, whatever its mip
                    // range says.
                    if (!shaders[j].shader_iterate) {
                        queue.push_back({stage, j, 0, 0, 1, 1, 0, swap, true, false});
                        continue;
                    }
                    Walk w = walk_of(shaders[j], max, node_limit);
                    for (u64 k = 0; k < w.count; ++k) queue.push_back({stage, j, 0, k, w.count, w.count, 0, swap, true, false});
                }
                break;
            case Stage_execution_type::Iterate_per_mip: {
                // The first shader's range sets the levels for the whole stage; the ranges of the
                // others are not consulted.
                Walk w = walk_of(shaders[0], max, node_limit);
                // True while an even number of steps has been queued for this stage. Inner steps
                // and steps that forbid swapping are counted too, so adding either kind changes
                // which swaps survive below.
                bool parity = true;
                const auto* inner_pre = stage == ShaderStage::Main ? stage_shaders(node, ShaderStage::InnerPre) : nullptr;
                const auto* inner_post = stage == ShaderStage::Main ? stage_shaders(node, ShaderStage::InnerPost) : nullptr;
                for (u64 m = 0; m < w.count; ++m) {
                    const u64 level = w.level(m);
                    if (inner_pre) {
                        for (u64 i = 0; i < inner_pre->size(); ++i) {
                            parity = !parity;
                            queue.push_back({ShaderStage::InnerPre, i, level, 0, 1, w.count, m,
                                             !(*inner_pre)[i].shader_forbid_swap, true, false});
                        }
                    }
                    for (u64 iter = 0; iter < iterations; ++iter) {
                        for (u64 j = 0; j < shaders.size(); ++j) {
                            parity = !parity;
                            bool swap = !shaders[j].shader_forbid_swap;
                            // On every level but the last, the closing Main step keeps its swap
                            // only if the number of steps so far is even. With one shader, one
                            // iteration and three levels, the first level's step does not swap,
                            // while the second's and the third's do.
                            if (m < w.count - 1 && iter == iterations - 1 && j == shaders.size() - 1) swap = swap && parity;
                            queue.push_back({stage, j, level, iter, iterations, w.count, m, swap, iter == 0, false});
                        }
                    }
                    // Queued once per level, after all iterations. These steps flip the parity as
                    // well, and the new value carries over to the next level.
                    if (inner_post) {
                        for (u64 i = 0; i < inner_post->size(); ++i) {
                            parity = !parity;
                            queue.push_back({ShaderStage::InnerPost, i, level, 0, 1, w.count, m,
                                             !(*inner_post)[i].shader_forbid_swap, true, false});
                        }
                    }
                }
                break;
            }
        }
    }
    if (verbose) print_queue(node);
}

void terrain_update_equalizer(Terrain_Context* ctx, nodes::Node* node) {
    nodes::Equalizer& eq = node->equalizer;
    // `b` is the index of the last entry, so the lists get b + 1 items; a negative value would
    // leave them empty.
    const i64 b = eq.planet ? (i64)planet_max_mip(ctx) : (i64)terrain_mip_from_accuracy(ctx, node->mip_limit);
    eq.start_mip = b;
    eq.end_mip = 0;
    eq.value_labels.clear();
    eq.values.clear();
    // The limit shifts the window into the tables: with a limit of 2 and b equal to 7, the eight
    // labels run from 256m to 2m.
    const i64 first = (i64)node->mip_limit;
    for (i64 i = 0; i <= b; ++i) {
        // Levels past the tables' last entry repeat it ("max" and its weight).
        i64 n = std::min<i64>(first + i, 16);
        eq.value_labels.emplace_back(equalizer_label(eq.planet, n));
        // The values are refilled from ref_values on every call, so whatever they held before is
        // lost. Labels and values are appended together and share one index.
        eq.values.push_back(eq.ref_values[(usize)n]);
    }
}

// Runs at most one step per call. The first result tells whether the call succeeded, the second
// whether the node is finished, so the caller repeats it until the second is true.
Refresh_Result refresh_shader_execution_queue(nodes::Node* node, Terrain_Context* ctx) {
    auto& queue = node->shaders_execution_queue;
    // A finished queue is left alone until the index is set to a negative value, which is the
    // signal for a rebuild.
    if (node->shaders_current_queue_index >= (i64)queue.size()) return {true, true};

    if (node->equalizer.active && !node->equalizer.display) terrain_update_equalizer(ctx, node);

    // The textures are brought up to date before the queue is built and before a step draws into
    // them. A failure here leaves the queue and its index unchanged.
    if (!terrain_update_textures(node, ctx)) return {false, false};

    if (node->shaders_current_queue_index < 0) {
        const u32 res = nodes::is_planet(&node->node) ? ctx->planet_resolution : ctx->work_resolution[0];
        build_shader_execution_queue(node, res, terrain_mip_from_accuracy(ctx, node->mip_limit), ctx->verbose);
    }
    // Since the build leaves the index at 0, later calls return at the first test and do not count
    // against the cap again.
    if (queue.empty()) {
        ctx->dispatch_count += 1;  // an empty node still counts against the frame's dispatch cap
        return {true, true};
    }

    const ShaderExecutionData& step = queue[(usize)node->shaders_current_queue_index];
    // Stays null for the mesh step, which has no entry in all_shaders_data.
    qri::Program* program = nullptr;
    std::string_view name = "Mesh renderer";
    if (!step.render_mesh) {
        const nodes::ShaderData& shader = node->all_shaders_data[step.stage].shaders[step.index];
        if (!shader.shader_program) print_line("Shader is not evaluated ... what are you doing here :", shader.shader_name);
        program = shader.shader_program;
        name = shader.shader_name;
    }
    // The index is not advanced in this function; the test for the end of the queue below reads it
    // after this call.
    const bool ok = terrain_execute_program_MIP(node, ctx, program, name);

    // Runs even if the step failed, so no swap request carries over to a later step. Only
    // double-buffered textures flip between 0 and 1, and their output index then follows the
    // current one.
    for (nodes::Texture_Data& t : node->textureData) {
        if (t.is_double_buffer && t.need_to_swap) {
            t.currentTexture = 1 - t.currentTexture;
            t.currentOutTexture = t.currentTexture;
        }
        t.need_to_swap = false;
    }

    if (!ok) {
        print_line("Cannot update shader !!! ");
        return {false, false};
    }
    const bool finished = node->shaders_current_queue_index >= (i64)queue.size();
    // Pool textures stay lent across all the steps of a node, because later steps may still read
    // them. They become free together once its last step is done, ready for the next node.
    if (finished && !ctx->textures_pool.empty()) {
        for (Pool_Texture& p : ctx->textures_pool) p.in_use = false;
        if (ctx->verbose) print_line("All pool textures available. Pool size =", ctx->textures_pool.size());
    }
    return {true, finished};
}

}  // namespace relvyn::terrain
