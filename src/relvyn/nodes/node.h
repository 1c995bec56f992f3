#pragma once
// The terrain node record and descriptor, and the procedures every terrain node type shares.
//
// A terrain node type is data plus a few procedures: a descriptor (`Node_Info`, which begins with the
// graph's `Node_Info` and so with its `Node_Info_Base`) and a record of its own whose first field is
// the terrain `Node`, which itself begins with the graph `Node`:
//
//     struct Node_Heightmap_Dent {
//         nodes::Node node;       // graph::Node first, then the terrain fields
//         f64 distance = 0;       // the type's parameters follow
//     };
//     CORE_RECORD(Node_Heightmap_Dent, node, distance);
//
// A pointer to any of the three records is a pointer to the other two. The common procedures turn a
// descriptor into a working node (textures, shader stages, curves, gradients, equalizer), decide each
// frame by hashing whether the node must run again, save and load the node's own "data" object, and
// release its GPU objects. The terrain engine builds and runs the step queue from these records.
//
// Graph node types (modulators, colour nodes) are registered over this record too, so they receive
// the common procedures in the slots their descriptors leave empty; their descriptors are plain graph
// descriptors, which the common procedures read as having no textures, stages, curves or gradients.
//
// Everything here runs on the main thread.
#include <array>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "color_gradient/color_gradient.h"
#include "core/type_info.h"
#include "core/types.h"
#include "curve/curve.h"
#include "graph/graph.h"
#include "qri/types.h"
#include "relvyn/nodes/mip_accuracy.h"

namespace qri {
struct Texture;
struct Timer;
struct Program;
struct Technique_Program;
}  // namespace qri

namespace relvyn::nodes {

using u128 = unsigned __int128;
using curve::Ramp_type;

// =====================================================================================================
// Enumerations
// =====================================================================================================

// What a node texture holds; decides its GPU format (`texture_type_format`).
enum class Texture_Type : u64 {
    Undefined = 0,
    Heightmap = 1,
    Mask = 2,
    Normal = 3,
    Domain = 4,
    Color = 5,
    OneHalf = 6,
    OneFloat = 7,
    TwoHalf = 8,
    TwoFloat = 9,
    FourHalf = 10,
    FourFloat = 11,
    UnsignedInt = 12,
    RenderHDR = 13,
    RenderLDR = 14,
    FourMask = 15,
    Planet_Heightmap = 16,
    Planet_Mask = 17,
    Planet_Color = 18,
    Planet_Domain = 19,
};
CORE_ENUM(Texture_Type, Undefined, Heightmap, Mask, Normal, Domain, Color, OneHalf, OneFloat, TwoHalf, TwoFloat,
          FourHalf, FourFloat, UnsignedInt, RenderHDR, RenderLDR, FourMask, Planet_Heightmap, Planet_Mask,
          Planet_Color, Planet_Domain);
inline constexpr i64 TEXTURE_TYPE_COUNT = 20;

// A set of texture types: bit n stands for the type of value n.
using Texture_Type_Set = u32;
constexpr Texture_Type_Set texture_type_bit(Texture_Type t) { return Texture_Type_Set{1} << static_cast<u32>(t); }
constexpr Texture_Type_Set texture_types(std::initializer_list<Texture_Type> types) {
    Texture_Type_Set s = 0;
    for (Texture_Type t : types) s |= texture_type_bit(t);
    return s;
}
// The GPU format a texture of the type is created in.
qri::Texture_Format texture_type_format(Texture_Type type);

enum class Texture_Allocation : u64 { Input = 0, Output = 1, Temporary = 2 };
CORE_ENUM(Texture_Allocation, Input, Output, Temporary);

// Size of a texture relative to the terrain's working resolution, or to the viewport.
enum class Texture_Scaling : u64 {
    Identical = 0,
    Half = 1,
    Quarter = 2,
    Double = 3,
    Quadruple = 4,
    Viewport = 5,
    ViewportHalf = 6,
    ViewportQuarter = 7,
    ViewportHeighth = 8,  // one eighth
    ViewportDouble = 9,
};
CORE_ENUM(Texture_Scaling, Identical, Half, Quarter, Double, Quadruple, Viewport, ViewportHalf, ViewportQuarter,
          ViewportHeighth, ViewportDouble);

// What an unconnected input reads.
enum class Default_Texture : u64 { White = 0, Black = 1, FlatNormal = 2 };
CORE_ENUM(Default_Texture, White, Black, FlatNormal);

enum class ShaderStage : u64 { Pre = 0, PreSecondary = 1, Main = 2, Post = 3, InnerPre = 4, InnerPost = 5 };
CORE_ENUM(ShaderStage, Pre, PreSecondary, Main, Post, InnerPre, InnerPost);
inline constexpr ShaderStage SHADER_STAGES[] = {ShaderStage::Pre,  ShaderStage::PreSecondary, ShaderStage::Main,
                                                ShaderStage::Post, ShaderStage::InnerPre,     ShaderStage::InnerPost};

// How a stage walks the mip levels.
enum class Stage_execution_type : u8 { Iterate_on_all_mips = 0, Iterate_per_mip = 1, Iterate_mip_times = 2 };
CORE_ENUM(Stage_execution_type, Iterate_on_all_mips, Iterate_per_mip, Iterate_mip_times);

// A symbolic mip level: the first or last level a shader runs on.
enum class Shader_execution_mip_level : u8 { Zero = 0, Max = 1, One = 2, Two = 3, Node_Limit = 4 };
CORE_ENUM(Shader_execution_mip_level, Zero, Max, One, Two, Node_Limit);

// The default of a node colour gradient.
enum class Gradient_type : u8 { Black_to_white = 0, White_to_black = 1, Rainbow = 2 };
CORE_ENUM(Gradient_type, Black_to_white, White_to_black, Rainbow);

// =====================================================================================================
// The descriptor
// =====================================================================================================

// A pin of a terrain node type is the graph's `Pin_Info`: its head, the name of the node texture it
// feeds or exposes, the texture types it carries and the texture's requirements.
using Pin_Info = graph::Pin_Info;
inline Texture_Scaling pin_required_scaling(const Pin_Info& pin) { return static_cast<Texture_Scaling>(pin.required_scaling); }

// A pin carrying a texture: label, description, the node texture's name and the types it carries;
// single-link and, unless told otherwise, of the working size without a mip chain.
Pin_Info texture_pin(std::string label, std::string description, std::string texture, Texture_Type_Set types,
                     Texture_Scaling scaling = Texture_Scaling::Identical, bool double_buffer = false,
                     bool mipmaps = false, bool external_texture = false);

struct Curve_Info {
    std::string label;  // shown in the panel; the curve's key in saved data
    Ramp_type default_ = Ramp_type::All_on;
    bool post_only = false;  // only the Post-stage shaders read the curve
};
CORE_RECORD(Curve_Info, label, default_, post_only);

struct Gradient_Info {
    std::string label;
    Gradient_type default_ = Gradient_type::Black_to_white;
    bool post_only = false;
};
CORE_RECORD(Gradient_Info, label, default_, post_only);

struct Node;

// What a step's invocations cover, and so the size of its dispatch. By default the largest image level
// the step binds. A shader whose invocations work on the texels of the step's level, on one particle per
// two of them, or on a count of items laid out row by row over the level says so: a coarse level, or a
// small count, then does not run the grid of the largest image it binds (a full-size particle store).
enum class Dispatch_Extent : u8 {
    Bound_Images,  // the largest bound image level
    Level,         // the step's level of the node's domain
    Level_Pairs,   // half the level's width (rounded up) by its height: one invocation per two texels
    Level_Items,   // the level's width by the rows that hold the first `dispatch_items` items
};
CORE_ENUM(Dispatch_Extent, Bound_Images, Level, Level_Pairs, Level_Items);

struct Shader_Info {
    ShaderStage stage = ShaderStage::Main;
    std::string technique;     // the technique's name
    bool specialized = false;  // built in the node's current specialization
    Shader_execution_mip_level start_mip = Shader_execution_mip_level::Zero;
    Shader_execution_mip_level end_mip = Shader_execution_mip_level::Zero;
    bool iterate = false;      // runs (levels of the range) times on level 0 with a counting iteration index
    bool forbid_swap = false;  // no double-buffer swap after this shader
    Dispatch_Extent dispatch = Dispatch_Extent::Bound_Images;
    u64 (*dispatch_items)(const Node& node) = nullptr;  // with Level_Items: how many items the step works on
};
CORE_RECORD(Shader_Info, stage, technique, specialized, start_mip, end_mip, iterate, forbid_swap);

// A texture of the node that no pin names.
struct Texture_Info {
    Texture_Type texture_type = Texture_Type::Undefined;
    Texture_Allocation allocation = Texture_Allocation::Temporary;
    std::string name;  // what the node's shaders bind
    Texture_Scaling scaling = Texture_Scaling::Identical;
    bool double_buffer = false;
    bool generate_mipmaps = false;
};
CORE_RECORD(Texture_Info, texture_type, allocation, name, scaling, double_buffer, generate_mipmaps);

struct Stage_Execution_Info {
    ShaderStage stage = ShaderStage::Main;
    Stage_execution_type execution_type = Stage_execution_type::Iterate_on_all_mips;
};
CORE_RECORD(Stage_Execution_Info, stage, execution_type);

// A terrain node type's descriptor. The graph part (head, parameters, pins) comes first, so the
// registry's getters read it as a graph descriptor; `terrain_info` gives back the full record.
struct Node_Info : graph::Node_Info {
    bool keeps_render_accumulation = false;  // false: finishing the queue restarts the viewport's refinement
    bool planet = false;                     // the type produces planet data
    bool gpu_node = false;                   // the type runs shader steps and owns textures
    bool has_presets = false;                // the panel offers saved node presets
    std::vector<Curve_Info> curves;
    std::vector<Gradient_Info> gradients;
    std::vector<Shader_Info> shaders;              // grouped by stage in this order
    std::vector<Texture_Info> textures;            // the node's own (non-pin) textures
    std::vector<Stage_Execution_Info> stage_execution;  // stages that do not use Iterate_on_all_mips

    Node_Info() = default;
    Node_Info(const Node_Info&) = default;
    Node_Info(Node_Info&&) = default;
    Node_Info& operator=(const Node_Info&) = default;
    Node_Info& operator=(Node_Info&&) = default;
    // A descriptor that goes stops being known as a terrain descriptor (`terrain_info`).
    ~Node_Info();
};

// The procedure that fills a catalogued type's descriptor (parameters, pins, curves, gradients, stages,
// textures, procedures). A type's header names its own by specialising this for its record:
//
//     void build_node_heightmap_dent_info(Node_Info* out);
//     template <> inline constexpr Node_Info_Builder node_info_builder<Node_Heightmap_Dent> =
//         build_node_heightmap_dent_info;
//
// The catalogue picks it up; a type without one has no descriptor yet and is not registered.
using Node_Info_Builder = void (*)(Node_Info* out);
template <class T>
inline constexpr Node_Info_Builder node_info_builder = nullptr;

// =====================================================================================================
// The node record
// =====================================================================================================

// One texture slot of a node.
struct Texture_Data {
    std::string_view internal_name;  // the descriptor's name, shared with the descriptor
    std::string internal_name_idx1;  // "<name>_1": the buffer read by a step
    std::string internal_name_idx2;  // "<name>_2": the buffer written by a step
    Texture_Type texture_type = Texture_Type::Undefined;
    bool is_double_buffer = false;
    bool need_to_swap = false;
    bool is_initialized = false;  // its GPU textures exist
    Texture_Allocation allocation_type = Texture_Allocation::Input;
    bool generate_mipmaps = false;
    bool disposable = false;  // the slot does not own its GPU textures
    u32 max_mip_level = 0;
    Texture_Scaling scaling = Texture_Scaling::Identical;
    std::array<qri::Texture*, 2> texture{};  // the second only for a double-buffered texture
    i32 updateID = -1;                        // -1 until the engine first links the slot
    i64 currentTexture = 0;                   // which buffer is read
    i64 currentOutTexture = 0;                // which buffer is written
    Default_Texture default_ = Default_Texture::Black;  // what an unconnected input reads
    graph::Any_Pin_Ptr pin;                   // the pin bound to the slot, or none
};

// One shader step of a stage.
struct ShaderData {
    std::string_view shader_name;  // the technique's name, shared with the descriptor
    qri::Technique_Program* shader_technique_program = nullptr;
    qri::Program* shader_program = nullptr;
    Shader_execution_mip_level shader_start_mip = Shader_execution_mip_level::Zero;
    Shader_execution_mip_level shader_end_mip = Shader_execution_mip_level::Zero;
    bool shader_specialized = false;
    bool shader_iterate = false;
    bool shader_forbid_swap = false;
    Dispatch_Extent shader_dispatch = Dispatch_Extent::Bound_Images;
    u64 (*shader_dispatch_items)(const Node& node) = nullptr;
};

// The shaders of one stage.
struct ShaderDataStage {
    std::vector<ShaderData> shaders;  // descriptor order
    Stage_execution_type execution_type = Stage_execution_type::Iterate_on_all_mips;
    qri::Timer* timer = nullptr;  // created by the engine
};

// One step of a node's queue, built by the engine.
struct ShaderExecutionData {
    ShaderStage stage = ShaderStage::Pre;
    u64 index = 0;  // shader index within the stage
    u64 mip = 0;
    u64 iteration_index = 0;
    u64 iterations_count = 0;
    u64 mips_count = 0;
    u64 mip_index = 0;
    bool swap_textures = false;  // swap the double buffers after the step
    bool new_mip = false;        // the step starts a new mip level
    bool render_mesh = false;    // the step renders the node's mesh instead of a shader
};

using Sampled_Table = std::array<std::array<f32, 4>, 256>;

// One editable curve of a node (not the graph's curve record of the same name).
struct Curve_Data {
    i64 uid = -1;  // row of the common curve texture; -1: none
    std::string label;
    Ramp_type default_ = Ramp_type::All_on;
    bool post_only = false;
    curve::Key_List keys;  // owned by the node
    Sampled_Table values{};
    bool is_post_only = false;
};

// One colour gradient of a node.
struct Gradient_Data {
    i64 uid = -1;
    std::string label;
    Gradient_type default_ = Gradient_type::Black_to_white;
    color_gradient::Color_Gradient gradient;
    Sampled_Table colors{};
    bool is_post_only = false;
};

inline constexpr usize EQUALIZER_LEVELS = 20;

// Per-mip weights of a node.
struct Equalizer {
    std::string label;
    std::vector<std::string> value_labels;  // filled by the engine
    std::vector<f64> values;                // the weight of each shown level
    bool change = false;                    // the user changed a weight; consumed by change detection
    i64 start_mip = 0;
    i64 end_mip = 0;
    std::array<f64, EQUALIZER_LEVELS> ref_values{};  // weight of each mip level; saved with the node
    bool planet = false;
    bool active = false;  // the node type uses the equalizer
    bool display = false;
    MIP_Accuracy display_coarse = MIP_Accuracy::_1024m;
    f64 display_fine = 0;
    f64 display_width = 0;
};

// The head of every terrain node type's record.
struct Node {
    graph::Node node;
    std::vector<Texture_Data> textureData;  // descriptor textures, then input-pin, then output-pin textures
    bool render_mesh = false;               // the queue begins with a mesh-rendering step
    std::map<ShaderStage, ShaderDataStage> all_shaders_data;  // all six stages once initialised
    std::vector<ShaderExecutionData> shaders_execution_queue;
    i64 shaders_current_queue_index = 0;  // -1: the queue must be rebuilt
    u64 update_request_frame_id = 0;
    bool shaders_initialized = false;
    u128 shaders_specialization = 0;
    u128 shaders_specialization_target = 0;
    i64 previz_pin = 0;
    u64 hash_update = 0;
    u64 hash_update_post = 0;
    bool has_to_update = false;
    bool has_to_update_post = false;
    u64 node_update_id = 0;  // frame at which the node last completed its queue; 0: never
    std::vector<Curve_Data> curves;
    std::vector<Gradient_Data> gradients;
    Equalizer equalizer;
    i64 iterations_count = 0;
    MIP_Accuracy mip_limit = MIP_Accuracy::_1024m;
    bool initialized = false;
    graph::Node_Preset_State node_preset;
};
// Described with its scalar fields; the containers and handles are not parameters.
CORE_RECORD(Node, node, render_mesh, shaders_current_queue_index, update_request_frame_id, shaders_initialized,
            previz_pin, hash_update, hash_update_post, has_to_update, has_to_update_post, node_update_id,
            iterations_count, mip_limit, initialized, node_preset);

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(Node, node) == 0, "the terrain node record begins with the graph node");
#pragma GCC diagnostic pop

// The terrain record of a node whose record begins with one, else none (a node type registered over
// the bare graph node).
Node* terrain_node(graph::Node* node);
const Node* terrain_node(const graph::Node* node);
// The full descriptor when `info` heads a terrain descriptor completed by `complete_node_info`
// (catalogue.h), else none (the graph node types' descriptors).
const Node_Info* terrain_info(const graph::Node_Info_Base* info);
// Records `info` as a terrain descriptor.
void mark_terrain_info(const Node_Info* info);
// The descriptor's `gpu_node` flag; false for a node without a terrain descriptor.
bool is_gpu_node(const graph::Node* node);

// =====================================================================================================
// Common procedures (the slots of the shared procedure table)
// =====================================================================================================

// Builds the node's textures, stages, shaders, curves and gradients from its descriptor and hashes
// its inputs. Runs once, after the parameters hold their defaults and the pins exist.
void init(graph::Node* node);
// `hash_node_inputs`; a type with an update of its own calls this from it.
void update(graph::Node* node);
// Releases the GPU textures the node owns and the stage timers, the texture table and the curve keys.
void delete_(graph::Node* node);
// Hashes the parameters, the input links and the curve and gradient keys; a change (or a changed
// equalizer weight) resets the step queue and raises `has_to_update`. Sets the node's progress value.
void hash_node_inputs(graph::Node* node);
// Appends a texture slot. A name the node already has is a fatal descriptor error ("Fatal node error:
// texture '<name>' duplicated in node '<label>'"); when the assertion path returns, nothing is added.
void add_texture(Node* node, Texture_Type type, std::string_view name, Texture_Allocation allocation,
                 Texture_Scaling scaling, bool double_buffer, bool generate_mipmaps);

// Replaces the gradient's keys by those of its default, in the RGB colour space.
void modify_gradient_preset(Gradient_Data* gradient);
// The keys of a gradient preset.
std::vector<color_gradient::Key> gradient_preset_keys(Gradient_type type);

// The node's "data" entries: "preset", "curves", "gradients" and, while the equalizer is active,
// "equalizer".
void write_data(graph::Node* node, qse::Writer* w);
// Reads the entries of the node's "data" Object; the reader is left exactly as it was given. An entry
// whose value has another kind than the writer gives it is skipped with a warning.
void read_data(graph::Node* node, qse::Reader* r, const qse::Value& object);

}  // namespace relvyn::nodes
