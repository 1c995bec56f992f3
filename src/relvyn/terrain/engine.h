#pragma once
// The execution side of the terrain engine: the per-frame update, each node's queue of shader steps
// over mip levels and iterations, the pull that brings the viewed node and everything upstream of it
// up to date under the frame's work budget, the node textures a step needs, the programs of the nodes'
// shaders, the uniform values a step's program receives, the drawing of imported models, and the
// gradient and curve tables the shaders read.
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

namespace graph {
struct Node;
}

namespace relvyn::nodes {
struct Node;
struct ShaderExecutionData;
struct Equalizer;
enum class MIP_Accuracy : u8;
enum class Texture_Scaling : u64;
}  // namespace relvyn::nodes

namespace relvyn::terrain {

struct Terrain_Context;
struct Texture_Sizes;

// ---- The frame's update ----------------------------------------------------------------------------

// Once per frame, after the project step and before the export step and the viewport render: resolves
// the viewed node (the single enabled Renderer node when none is given), requeues the nodes that follow
// the Renderer's water height and sun, gives image import nodes their import state, loads the pending
// nodes' programs, refreshes the gradient and curve tables and the equalizer display, then pulls the
// viewed node under the work budget and adapts the budget to the measured frame time. `frame_id` is
// the application's frame counter: never 0, strictly increasing.
// The nodes upstream of the inputs of the export nodes in `export_waiting_nodes` are pulled after the
// viewed node, under the same budget, so that an export gets what its inputs compute whatever the view
// shows.
void terrain_update(Terrain_Context* ctx, u64 frame_id, u64 viewed_node_id, i64 viewed_pin);

// Whether every node upstream of the node's linked inputs has finished its work (no update requested,
// no steps left, no imported image on its way): their output textures are then their results.
bool terrain_inputs_settled(graph::Node* node);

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

// ---- Node textures ---------------------------------------------------------------------------------

// The size of a slot of that scaling: from the terrain's work resolution, or from the planet
// resolution p as (p, p, p) for planet data; the viewport scalings take the viewport (planet data
// ignores them).
std::array<u32, 3> terrain_texture_size(const Terrain_Context* ctx, nodes::Texture_Scaling scaling, bool planet);
// The same from the three sizes alone (for a definition the engine does not run yet).
std::array<u32, 3> terrain_texture_size(const Texture_Sizes& sizes, nodes::Texture_Scaling scaling, bool planet);
// The context's three sizes.
Texture_Sizes texture_sizes_of(const Terrain_Context* ctx);

// The bytes the node's own texture slots take at those sizes (outputs, internal textures and temporaries:
// every slot but the inputs, both buffers of a double-buffered one, every level of one that makes mipmaps),
// by the size, level and format rules its texture pass creates them with.
u64 node_textures_bytes(const nodes::Node* node, const Texture_Sizes& sizes);

// Makes the node's texture slots usable before a step: creates its own outputs (again when their size
// changed), borrows its temporaries from the pool (handing resized ones back to it) and points every
// input at the buffer its upstream node wrote last, or at a default texture. False when an output
// could not be created or a descriptor does not fit its links.
bool terrain_update_textures(nodes::Node* node, Terrain_Context* ctx);

// ---- Node shader programs -------------------------------------------------------------------------

enum class Shaders_Outcome : u8 {
    ready,    // every pending node has all its programs
    failed,   // a node's techniques, configurations, programs or timers could not be had
    waiting,  // some program is not usable yet (still building)
};
struct Load_Shaders_Result {
    Shaders_Outcome outcome = Shaders_Outcome::ready;
    bool any_pending = false;  // some node has work to do
};

// For every node with work to do: on first use its stage timers and its shaders' technique programs,
// the programs of a new specialization, and every frame each shader's usable program.
Load_Shaders_Result load_shaders(Terrain_Context* ctx);

// ---- Step execution --------------------------------------------------------------------------------

// Runs the step at the node's queue position with `program`: binds uniforms, samplers and images and
// records one dispatch. True when a dispatch was recorded. The position advances by one, except for a
// step that was not ready, which keeps its position so that it is retried. A Render Mesh step goes to
// `model_renderer_draw`.
bool terrain_execute_program_MIP(nodes::Node* node, Terrain_Context* ctx, qri::Program* program,
                                 std::string_view name);

// The Render Mesh step: clears the import/export target and draws every instance and mesh of the
// node's imported model into it with an orthographic projection over the terrain. False, with the
// queue position kept, while the model renderer's program is not ready.
bool model_renderer_draw(nodes::Node* node, Terrain_Context* ctx);

// The orthographic projection of the box -h .. h on every axis (z negated) for a terrain `size` metres
// wide, h = size / 2; column-major.
std::array<f32, 16> model_projection(f32 terrain_size_meters);
// The upper-left 3 x 3 of the inverse transpose of `m`, column-major.
std::array<f32, 9> normal_matrix(const std::array<f32, 16>& m);
// a * b of column-major matrices.
std::array<f32, 16> multiply(const std::array<f32, 16>& a, const std::array<f32, 16>& b);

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
// that is neither is a fatal descriptor error (false when the assertion path returns).
bool resolve_uniform_value(nodes::Node* node, Terrain_Context* ctx, qri::Program* program,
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

// Ids for the nodes' new gradients and curves, every gradient and curve baked into its row, and both
// tables uploaded whole; rows without an id (all 128 taken) are neither baked nor written.
void terrain_update_tables(Terrain_Context* ctx, std::span<nodes::Node* const> nodes);

// The equalizer rows of a node in display mode: labels from the node's mip limit down, weights a
// smoothstep bump of half-width `display_width` around the displayed level, the last row also taking
// the weight that falls past the end.
void terrain_update_equalizer_display(Terrain_Context* ctx, nodes::Node* node);

}  // namespace relvyn::terrain
