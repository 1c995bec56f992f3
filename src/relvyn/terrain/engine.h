#pragma once
// The execution side of the terrain engine: each node's queue of shader steps over mip levels and
// iterations, the pull that brings the viewed node and everything upstream of it up to date under the
// frame's work budget, the uniform values a step's program receives, and the gradient and curve
// tables the shaders read.
//
// Main thread only. GPU work is recorded through the render interface and replayed later in the frame.
#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace qri {
struct Program;
struct Uniform;
}  // namespace qri

namespace curve {
struct Key;
}

namespace relvyn::nodes {
struct Node;
struct ShaderExecutionData;
struct Equalizer;
enum class MIP_Accuracy : u8;
}  // namespace relvyn::nodes

namespace relvyn::terrain {

struct Terrain_Context;

// ---- Work budget -----------------------------------------------------------------------------------

// The budget after a frame of `frame_ms` of which the viewport render took `render_ms`: an over-long
// frame cuts it at once in proportion, a fast one lets it creep back toward 1 by 5 % of the gap;
// always within [0.1, 10]. A frame time of zero or less leaves it unchanged.
f64 terrain_adapt_budget(f64 budget, f64 frame_ms, f64 render_ms);

// Whether another step may start in this frame: fewer than trunc(budget x 100) x 2^20 invocations and
// at most 299 dispatches recorded so far.
bool terrain_budget_allows_step(f64 budget, i64 invocations, i64 dispatches);

// ---- Step queue ------------------------------------------------------------------------------------

// Rebuilds the node's queue from its shader stages for a domain of `resolution` texels (the planet
// resolution for a planet node, else the work resolution's width) and the node's mip limit level
// `node_limit`. The queue position becomes 0.
void build_shader_execution_queue(nodes::Node* node, u32 resolution, u32 node_limit, bool verbose = false);

struct Refresh_Result {
    bool ok = false;
    bool finished = false;
};

// Runs the next step of the node's queue (rebuilding it first when its position is -1). finished: the
// queue is complete after the call; ok false: the node's textures could not be made or the step did
// not run.
Refresh_Result refresh_shader_execution_queue(nodes::Node* node, Terrain_Context* ctx);

// The labels of the equalizer's levels for the node's mip limit; never reads past the 17-entry tables.
void terrain_update_equalizer(Terrain_Context* ctx, nodes::Node* node);
// Label number `index` of the metre or planet table; past the last entry, the last ("max").
std::string_view equalizer_label(bool planet, i64 index);

// ---- Pull ------------------------------------------------------------------------------------------

struct Update_Result {
    bool busy = false;        // this node or an upstream node visited still has work
    bool takes_part = false;  // the node's type runs shader steps
};

// Brings the node up to date: upstream nodes first (depth first along the input pins), then as many
// of its own steps as the frame's budget allows. Frame ids are never 0 and strictly increase.
Update_Result terrain_update_node(nodes::Node* node, Terrain_Context* ctx, u64 frame_id, i64 now_ns);

// Sum of the queue positions of the nodes stepped in the current frame (reset by the frame's update).
extern i64 terrain_update_queue_total;

// ---- Step execution --------------------------------------------------------------------------------

// Runs the step at the node's queue position with `program`: binds uniforms, samplers and images and
// records one dispatch. True when a dispatch was recorded. The position advances by one, except for a
// step that was not ready, which keeps its position so that it is retried.
bool terrain_execute_program_MIP(nodes::Node* node, Terrain_Context* ctx, qri::Program* program,
                                 std::string_view name);

// ---- Uniform values --------------------------------------------------------------------------------

// Per-step values shared by the uniforms of one step.
struct Step_Values {
    u32 resolution = 0;                 // domain resolution R
    std::array<f32, 3> domain_size{};   // S
    u32 mip_scale = 1;                  // R / (R >> mip); 1 when R >> mip is 0
    u32 max_mip_level = 0;              // trunc(log2 R)
    f32 iteration_progression = 0;
    f32 mip_progression = 0;
    f32 iteration_percentage = 0;
    f32 mip_percentage = 0;
};
Step_Values compute_step_values(const nodes::Node* node, const Terrain_Context* ctx,
                                const nodes::ShaderExecutionData& step);

// Writes `words` at the uniform's place (word offset / 32 of its register, or word 0 for the 4-wide and
// matrix kinds) when any of them differs from the stored one, and marks the register changed. Float
// words compare as floats (NaN always differs). Nothing for a uniform without a register.
void write_uniform_words(qri::Program* program, const qri::Uniform& uniform, std::span<const u32> words,
                         bool as_floats);
void write_uniform_bool(qri::Program* program, const qri::Uniform& uniform, bool value);
void write_uniform_int(qri::Program* program, const qri::Uniform& uniform, i32 value);

// Gives a non-texture uniform its value for the step (parameter of that name, else fixed name). A name
// that is neither is a fatal descriptor error. `name` is the normalised name (no "u_").
void resolve_uniform_value(nodes::Node* node, Terrain_Context* ctx, qri::Program* program,
                           const qri::Uniform& uniform, const nodes::ShaderExecutionData& step,
                           const Step_Values& values, std::string_view shader_name);

// The name without a leading "u_".
std::string_view normalize_uniform_name(std::string_view name);
// The row number a "curve_ID_<n>" / "gradient_ID_<n>" uniform names: optional sign, then the leading
// digits with underscores skipped; 0 without digits.
i64 parse_table_index(std::string_view declared_name, std::string_view prefix);

// ---- Gradient and curve tables --------------------------------------------------------------------

inline constexpr i64 TABLE_ROWS = 128;

// Gives every gradient and every curve of the nodes with a negative id the lowest free id (separate
// spaces, 0 to 127), or -1 when all are taken.
void assign_table_ids(std::span<nodes::Node* const> nodes, bool verbose);
// The 256 baked texels of a curve row: (v[i], v[i-1], v[i+1], v[i+2]) clamped at the ends. A curve
// without keys first receives (0, 0) and (1, 1).
void bake_curve_row(std::vector<curve::Key*>& keys, std::array<std::array<f32, 4>, 256>& out);

}  // namespace relvyn::terrain
