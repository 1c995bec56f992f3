#pragma once
// Package graph: the node graph model. Nodes and their procedure tables, the node-type registry with
// its descriptor checks, the graph context with groups and notes, pins and links, typed access to
// parameter values with their normalised (0 … 1) form, the per-node overrides of bounds, labels and
// modulation ranges, the drivers of parameters (keyframe automation, randomization, modulator signals
// arriving at parameter pins) and the evaluation of a graph at a time (`update_graph`).
//
// A node type is a record whose first field is a `Node` (directly, or through a larger record that
// itself begins with one), described for the run-time type information with CORE_RECORD, together
// with a descriptor that begins with a `Node_Info_Base`:
//
//     struct Node_Wave {
//         graph::Node node;
//         f64 frequency = 0;
//         Waveform waveforms[3] = {};
//     };
//     CORE_RECORD(Node_Wave, node, frequency, waveforms);
//
//     graph::Node_Info wave_info = ...;   // label, vtable, parameters ("frequency", "waveforms.2"), pins
//     graph::registry_add_node<Node_Wave>(&registry, &wave_info);
//     auto* n = graph::new_node<Node_Wave>(&registry);
//
// The graph belongs to the main thread; nothing here locks. Nodes, pins, groups and notes are
// allocated one by one and keep their address for as long as they live, so the editor can hash and
// hold pointers to them. Each of them, and the graph context, carries a `core::Record_Serial`: an editor
// that keeps pointers from one frame to the next tells by it a record made at the address of a freed one
// from the freed one (core/record_serial.h).
//
// Programming errors (a bad descriptor, a pin or item that does not exist, an unnormalisable
// parameter) go to the assertion path of curve/curve.h, re-exported here as `set_assertion_proc`.
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/context.h"
#include "core/record_serial.h"
#include "core/type_info.h"
#include "core/types.h"
#include "curve/curve.h"
#include "qse/qse.h"

namespace graph {

using curve::Assertion_Proc;
using curve::runtime_assertion;
using curve::set_assertion_proc;

struct Node;
struct Pin;
struct Input_Pin;
struct Output_Pin;
struct Node_Info_Base;
struct Registry;
struct Metadata_Handler;

// =====================================================================================================
// Parameter value types
// =====================================================================================================
// Distinct types over 64-bit floats that parameters are declared with. Each has the layout of its
// base and is handled by the parameter procedures through its generic type (see
// `get_parameter_generic_type`).

struct Integer {
    f64 value;
};
CORE_NAMED(Integer, f64);

struct Min_Max_Int {
    f64 v[2];
};
CORE_NAMED(Min_Max_Int, f64[2]);

struct Min_Max_Float {
    f64 v[2];
};
CORE_NAMED(Min_Max_Float, f64[2]);

struct Image_Dimensions {
    Integer v[2];
};
CORE_NAMED(Image_Dimensions, Integer[2]);

struct Color_Rgb {
    f64 v[3];
};
CORE_NAMED(Color_Rgb, f64[3]);

struct Color_Rgba {
    f64 v[4];
};
CORE_NAMED(Color_Rgba, f64[4]);

struct Color_Rgb_Gradient {
    f64 v[3];
};
CORE_NAMED(Color_Rgb_Gradient, f64[3]);

struct Color_Rgba_Gradient {
    f64 v[4];
};
CORE_NAMED(Color_Rgba_Gradient, f64[4]);

// Stands for any enumeration type; no field is declared with it.
struct Parameter_Enum {
    i64 value;
};
CORE_NAMED(Parameter_Enum, i64);

// =====================================================================================================
// Node-type procedures
// =====================================================================================================

using Modulator_Signal = std::array<f64, 3>;  // nominally -1 … 1 per component

using Node_Proc = void (*)(Node* node);
using Node_Time_Proc = void (*)(Node* node, f64 t);
using Node_Get_Parameters_Proc = void (*)(Node* node, std::string_view tab, std::vector<std::string>* res);
using Node_Get_Tabs_Proc = void (*)(Node* node, std::vector<std::string>* res);
// `obj` is the Object value of the node's "data" entry; its `level` finds the members.
using Node_Read_Data_Proc = void (*)(Node* node, qse::Reader* r, const qse::Value& obj);
using Node_Write_Data_Proc = void (*)(Node* node, qse::Writer* w);
using Node_Modulator_Output_Proc = Modulator_Signal (*)(Node* node, f64 t);
using Node_Metadata_Proc = void (*)(Node* node, Metadata_Handler* handler);

// The procedures of a node type, in slot order. Registration fills every empty slot but
// `modulator_output`, `read_metadata` and `write_metadata` from the registry's default table; a node
// type is a modulator exactly when `modulator_output` is set.
struct Node_Vtable {
    Node_Proc init = nullptr;                          // after pins and defaults exist
    Node_Proc delete_ = nullptr;                       // first thing `delete_node` does
    Node_Proc update = nullptr;                        // end of `new_node`, every graph step, after loading
    Node_Time_Proc update_from_time = nullptr;         // every graph step, right after `update`
    Node_Get_Parameters_Proc get_parameters = nullptr; // the parameter names (tab entries) of one tab
    Node_Get_Tabs_Proc get_tabs = nullptr;             // the tab names
    Node_Read_Data_Proc read_data = nullptr;
    Node_Write_Data_Proc write_data = nullptr;
    Node_Modulator_Output_Proc modulator_output = nullptr;
    Node_Metadata_Proc read_metadata = nullptr;
    Node_Metadata_Proc write_metadata = nullptr;
};

// The graph's own default table: every slot does nothing, except `get_parameters` (appends the name
// of every parameter descriptor, whatever the tab) and `get_tabs` (appends the descriptor's tabs);
// `modulator_output` is empty.
Node_Vtable default_node_vtable();

// ---- Metadata: extra per-node data a node type exports or imports as keyed entries ------------------

using Metadata_Entry_Value =
    std::variant<bool, std::array<bool, 2>, std::array<bool, 3>, std::array<bool, 4>, i64, std::array<i64, 2>,
                 std::array<i64, 3>, std::array<i64, 4>, f64, std::array<f64, 2>, std::array<f64, 3>,
                 std::array<f64, 4>, std::string, std::span<const u8>>;

struct Metadata_Entry {
    std::string key;
    Metadata_Entry_Value value;
};

// The caller's conversions between key lists and entry values.
struct Metadata_Vtable {
    std::vector<curve::Key*> (*read_keys)(Metadata_Handler* handler, const Metadata_Entry_Value& value) = nullptr;
    Metadata_Entry_Value (*write_keys)(Metadata_Handler* handler, std::span<curve::Key* const> keys) = nullptr;
};

struct Metadata_Handler {
    const Metadata_Vtable* vtable = nullptr;
    std::vector<Metadata_Entry>* entries = nullptr;  // being filled or read
    void* user_data = nullptr;
};

// Appends an entry whose value views the bytes (no copy): valid as long as the bytes are.
void add_metadata_entry_for_slice(Metadata_Handler* handler, std::string_view key, std::span<const u8> bytes);
template <class T>
void add_metadata_entry_for_slice(Metadata_Handler* handler, std::string_view key, std::span<const T> slice) {
    add_metadata_entry_for_slice(handler, key,
                                 std::span<const u8>(reinterpret_cast<const u8*>(slice.data()), slice.size_bytes()));
}

// =====================================================================================================
// Descriptors
// =====================================================================================================

// The stored default of a parameter: a typed value (none: no default). Build it with `of`:
// Parameter_Default::of(0.5), ::of(graph::Color_Rgb{{1, 0, 0}}), ::of(Waveform::Square), ::of("text").
struct Parameter_Default {
    core::Type type = nullptr;
    alignas(8) std::array<u8, 32> payload{};  // every kind but strings (the largest is four f64)
    std::string text;                          // the payload of a string default

    template <class T>
    static Parameter_Default of(const T& value) {
        static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 32, "not a parameter value type");
        Parameter_Default d;
        d.type = core::type_of<T>();
        std::memcpy(d.payload.data(), &value, sizeof(T));
        return d;
    }
    static Parameter_Default of(std::string_view value);
    static Parameter_Default of(const char* value) { return of(std::string_view(value)); }

    // The address of the value: `text` for a string, else `payload`; none without a default.
    void* data();
};

// A parameter's descriptor. `offset`, `default_`, an empty `label` and a zero `power` are completed by
// registration.
struct Parameter_Info {
    std::string name;  // field path in the node record: "frequency", "waveforms.0", "exposed.projection"
    std::string label;
    std::string description;
    std::string unit;  // "%", "Hz", "°"
    usize offset = 0;  // byte offset of the field from the start of the node record
    bool no_overrides = false;  // no pin, automation or randomization (forced for strings)
    core::Any default_;         // typed view of `default_value`; its type is the parameter's type
    f64 min = 0;
    f64 max = 0;
    i64 limit_mode = 0;  // editor bounds: 0 neither, 1 both, 2 max only, 3 min only
    f64 power = 0;       // slider exponent; 0 becomes 1
    bool enum_buttons = false;  // the parameter panel shows an enumeration as a row of buttons
    std::map<i64, std::string> enum_labels;     // display text per enumeration member index
    std::vector<std::string> component_labels;  // names of the value's components
    Parameter_Default default_value;

    Parameter_Info() = default;
    // Copies keep `default_` pointing at their own `default_value`.
    Parameter_Info(const Parameter_Info& other);
    Parameter_Info(Parameter_Info&& other) noexcept;
    Parameter_Info& operator=(const Parameter_Info& other);
    Parameter_Info& operator=(Parameter_Info&& other) noexcept;

private:
    void repoint_default(const Parameter_Info& from);
};

// The head of every pin descriptor.
struct Pin_Info_Base {
    std::string label;  // identifies the pin of a link in stored graphs
    std::string description;
    bool singleton = false;  // at most one link
    bool unique = false;     // owned by one pin and freed with it (parameter pins only)
    std::vector<core::Type> compatible_types;  // node types allowed at the other end; empty: any
    i64 param_idx = 0;                         // parameter index + 1 for a parameter pin, else 0
};

// The head of every node-type descriptor.
struct Node_Info_Base {
    core::Type type = nullptr;  // the node record type; set by registration
    std::string label;          // "Mod: Oscillator"
    Node_Vtable vtable;         // empty slots are filled by registration
    std::string description;
    std::string known_issues;
    std::unordered_map<std::string, i64> parameter_name_map;  // filled by registration
    std::vector<std::string> tabs;
    std::map<std::string, std::string> tab_descriptions;
    i64 max_instances = 0;  // most nodes of the type in one graph; 0 or less: no limit
    bool unique = false;    // the descriptor belongs to one node and is freed with it
    bool toggleable = false;
    bool exporter = false;
    std::vector<std::string> import_file_ext;
    i64 parameter_count = 0;      // set by registration
    Registry* registry = nullptr;  // set by registration
};

// ---- Full descriptors --------------------------------------------------------------------------------
// The application's pin and node-type descriptors: a head the graph reads, followed by what the
// terrain node types need. The terrain node types extend these records (their further pin fields and
// node-type lists); graph node types and tests use them as they are. Registration is generic over the
// descriptor record, which only has to begin with `base` and hold `parameters`, `input_pins` and
// `output_pins`, each pin beginning with a `Pin_Info_Base` named `base`.

struct Pin_Info {
    Pin_Info_Base base;
    std::string matching_texture_name;  // the node texture the pin feeds or exposes; empty: none
    u32 texture_data_type = 0;          // set of texture types (bit n: type n); empty on signal pins
    // The texture the terrain node types keep for the pin: its size rule (a relvyn::nodes::
    // Texture_Scaling value, which graph does not interpret), two alternating buffers, a mip chain,
    // and, on an output, a texture the node does not own.
    u64 required_scaling = 0;
    bool double_buffer = false;
    bool mipmaps = false;
    bool external_texture = false;
};
CORE_RECORD(Pin_Info, matching_texture_name, texture_data_type, required_scaling, double_buffer, mipmaps,
            external_texture);

struct Node_Info {
    Node_Info_Base base;
    std::vector<Parameter_Info> parameters;
    std::vector<Pin_Info> input_pins;
    std::vector<Pin_Info> output_pins;
};

// A copy of a descriptor whose parameter, tab and pin lists (and each pin's compatible types) are its
// own: moves a descriptor assembled in temporary storage into lasting memory before registration.
template <class Info>
Info clone_node_info(const Info& descriptor) {
    return Info(descriptor);
}

// Pointers to the `Pin_Info_Base` heading each pin descriptor, in order. Use the result at once.
template <class P>
std::vector<Pin_Info_Base*> get_pin_infos(std::span<P> pins) {
    std::vector<Pin_Info_Base*> out;
    out.reserve(pins.size());
    for (P& p : pins) out.push_back(&p.base);
    return out;
}

// The registry getters over `Node_Info`, installed by default.
Parameter_Info* node_info_get_parameter_info(Node_Info_Base* nib, i64 idx);
std::vector<Pin_Info_Base*> node_info_get_input_pin_info_bases(Node_Info_Base* nib);
std::vector<Pin_Info_Base*> node_info_get_output_pin_info_bases(Node_Info_Base* nib);

// Frees a descriptor that one node owns (`unique` set); such a descriptor is a `Node_Info` made with
// `new`. Registered descriptors never set `unique`.
void delete_node_info(Node_Info_Base* info);

// =====================================================================================================
// Registry
// =====================================================================================================

// An answer with a reason: the link check, the pin rule, the instance limit. `message` is empty when ok.
struct Check_Result {
    bool ok = false;
    std::string message;
};

using Parameter_Info_Getter = Parameter_Info* (*)(Node_Info_Base* nib, i64 idx);
using Node_Pin_Info_Base_Getter = std::vector<Pin_Info_Base*> (*)(Node_Info_Base* nib);
using Pin_Compatibility_Checker = Check_Result (*)(Output_Pin* output, Input_Pin* input);

struct Node_Traits {
    Node_Info_Base* info = nullptr;
    std::string name;                   // the registered name
    core::Type pointer_type = nullptr;  // pointer to the node record type; every node's `variant` type
};

// The node-type registry. A value-initialised registry is ready: the getters read `Node_Info`
// descriptors, the default procedures are the graph's, parameter pins get a `Pin_Info`, and there is
// no extra pin rule. The application replaces what it needs before registering node types.
struct Registry {
    std::unordered_map<core::Type, Node_Traits> node_traits;
    std::unordered_map<std::string, core::Type> node_string_type_map;
    Parameter_Info_Getter get_parameter_info = node_info_get_parameter_info;
    Node_Pin_Info_Base_Getter get_input_pin_info_bases = node_info_get_input_pin_info_bases;
    Node_Pin_Info_Base_Getter get_output_pin_info_bases = node_info_get_output_pin_info_bases;
    Pin_Compatibility_Checker check_pin_compatibility = nullptr;  // applied last by `check_link`
    Node_Vtable node_default_vtable = default_node_vtable();
    core::Type pin_info_type = core::type_of<Pin_Info>();  // record allocated for parameter-pin descriptors
    std::vector<core::Type> compatible_types_modulator;      // may feed numeric, bool and enum parameter pins
    std::vector<core::Type> compatible_types_color;          // may feed colour parameter pins
    std::vector<core::Type> compatible_types_color_gradient; // may feed colour-gradient parameter pins
};

// What registration needs of a descriptor, gathered by `registry_add_node`.
struct Node_Registration {
    Node_Info_Base* base = nullptr;
    core::Type type = nullptr;          // the node record type
    core::Type pointer_type = nullptr;  // pointer to it
    std::span<Parameter_Info> parameters;
    std::vector<Pin_Info_Base*> input_pins;
    std::vector<Pin_Info_Base*> output_pins;
};

// Registers a node type: completes its parameter descriptors, names it, checks the descriptor and
// enters it in both maps. A type already registered is left alone. A defective descriptor (unknown
// field, wrong field type, default outside its bounds, pin flagged `unique`) is reported to the
// assertion path; when that returns, the type stays unregistered and the result is false.
bool registry_add_registration(Registry* registry, const Node_Registration& registration);

template <class T, class Info = Node_Info>
bool registry_add_node(Registry* registry, Info* descriptor) {
    Node_Registration r;
    r.base = &descriptor->base;
    r.type = core::type_of<T>();
    r.pointer_type = core::type_of<T*>();
    r.parameters = std::span<Parameter_Info>(descriptor->parameters.data(), descriptor->parameters.size());
    r.input_pins = get_pin_infos(std::span(descriptor->input_pins.data(), descriptor->input_pins.size()));
    r.output_pins = get_pin_infos(std::span(descriptor->output_pins.data(), descriptor->output_pins.size()));
    return registry_add_registration(registry, r);
}

// Deletes each descriptor's `parameter_name_map` and both maps; the descriptors stay the caller's.
void registry_fini(Registry* registry);

// The registered name of a type: its printed name cut before the first "(" or "<" (the parameters of
// a parametrised record).
std::string registered_type_name(core::Type type);

// Completes one parameter descriptor of the node record type: offset from the field path, the typed
// default, the label from the name when empty, power 0 as 1, bounds [0, 1] for colour types.
// False (after reporting) when the path does not resolve.
bool init_parameter_info(core::Type type, Parameter_Info* info);
// Fills the empty procedure slots, marks string parameters `no_overrides` and checks field types,
// f64 defaults against their bounds and the pins' `unique` flags. False (after reporting) on a defect.
bool check_node_info(const Node_Registration& registration);
// Every value must lie in [min, max] (a NaN fails). False (after reporting) otherwise.
bool check(const Node_Info_Base* info, const Parameter_Info* parameter, std::span<const f64> values);

// Field paths through the run-time type information, reporting a path that does not resolve.
core::Field_Lookup find_field_path(core::Type type, std::string_view path, usize base = 0);
core::Field_Lookup find_field(core::Type type, std::string_view name, usize base = 0);

// =====================================================================================================
// Pins
// =====================================================================================================

// A typed view of a pin's link list (the pins at the other ends, in link order).
template <class T>
class Link_View {
public:
    struct iterator {
        std::vector<Pin*>::const_iterator it;
        T* operator*() const { return static_cast<T*>(*it); }
        iterator& operator++() {
            ++it;
            return *this;
        }
        bool operator==(const iterator& o) const { return it == o.it; }
        bool operator!=(const iterator& o) const { return it != o.it; }
    };
    explicit Link_View(const std::vector<Pin*>& links) : links_(&links) {}
    usize size() const { return links_->size(); }
    bool empty() const { return links_->empty(); }
    T* operator[](usize i) const { return static_cast<T*>((*links_)[i]); }
    iterator begin() const { return {links_->begin()}; }
    iterator end() const { return {links_->end()}; }

private:
    const std::vector<Pin*>* links_;
};

// The common part of both pin kinds. A link (output, input) is recorded on both sides.
struct Pin {
    std::vector<Pin*> links;  // the pins at the other ends, in link order
    Node* parent = nullptr;
    Pin_Info_Base* info = nullptr;
    core::Record_Serial serial{};
};

struct Input_Pin : Pin {
    Link_View<Output_Pin> inputs() const { return Link_View<Output_Pin>(links); }
};

struct Output_Pin : Pin {
    Link_View<Input_Pin> outputs() const { return Link_View<Input_Pin>(links); }
};

// Either kind of pin: tag 1 = input, 2 = output, 0 = none.
struct Any_Pin_Ptr {
    Pin* pin = nullptr;
    u8 tag = 0;
    Any_Pin_Ptr() = default;
    Any_Pin_Ptr(Input_Pin* p) : pin(p), tag(p ? 1 : 0) {}
    Any_Pin_Ptr(Output_Pin* p) : pin(p), tag(p ? 2 : 0) {}
    Input_Pin* input() const { return tag == 1 ? static_cast<Input_Pin*>(pin) : nullptr; }
    Output_Pin* output() const { return tag == 2 ? static_cast<Output_Pin*>(pin) : nullptr; }
};

// A new pin of the node with the descriptor, appended to `inputs` / `outputs`.
Input_Pin* add_input_pin(Node* node, Pin_Info_Base* info);
Output_Pin* add_output_pin(Node* node, Pin_Info_Base* info);
// Exposes parameter `index` as an input pin (after the descriptor's inputs, in ascending parameter
// index). A parameter that already has a driver gets no pin: the result is none and "Tried to add
// parameter pin to parameter with existing override ('<name>')" is logged.
Input_Pin* add_parameter_pin(Node* node, i64 index);
// Removes and deletes the parameter's pin with its links.
void remove_parameter_pin(Node* node, i64 index);
// Takes the pin out of the node's `inputs` or `outputs` and deletes it.
void remove_pin(Node* node, Any_Pin_Ptr pin);
// Unlinks the pin (most recent link first) and frees it, with its descriptor when `unique`.
void delete_pin(Any_Pin_Ptr pin);

// Whether the two pins may be linked; the first rule that applies gives the reason.
Check_Result check_link(Registry* registry, Output_Pin* output, Input_Pin* input, bool ignore_singleton_limits);
// Links the pins, first removing the existing links of a singleton side. A refused pair changes
// nothing; the result carries the reason and "Tried to connect unconnectable pins: ..." is logged.
Check_Result link_pin(Registry* registry, Output_Pin* output, Input_Pin* input);
// Removes an existing link; the last link of each list moves into the vacated place.
void unlink_pin(Output_Pin* output, Input_Pin* input);
// True when `to` is `from` or lies downstream of it.
bool node_reaches(Node* from, Node* to);

// =====================================================================================================
// Nodes
// =====================================================================================================

using Component_Ranges = std::array<std::array<f64, 2>, 4>;  // one [low, high] pair per component

// Keyframe lanes of one parameter: lane c drives component c with normalised values.
struct Lane {
    curve::Key_List keys;  // positions are times in seconds
    bool visible = false;
    curve::Key_Loop_Mode loop_mode = curve::Key_Loop_Mode::None;
};

struct Automation {
    std::array<Lane, 4> lanes;
    bool disabled = false;
};

// Frees the keys of the four lanes.
void delete_automation(Automation* automation);

// The record every node begins with. A node is one allocation of its type's full record, made by
// `new_node` and destroyed by `delete_node`; it owns its pins, maps, label and curves.
struct Node {
    Node_Vtable* vtable = nullptr;  // the `vtable` inside the type's descriptor
    u64 id = 0;                     // random, never 0; stored in project files
    std::string label;              // user-given name
    Node_Info_Base* info = nullptr;
    std::vector<Input_Pin*> inputs;    // descriptor inputs, then parameter pins by ascending index
    std::vector<Output_Pin*> outputs;  // descriptor outputs
    std::map<i64, Input_Pin*> parameter_pins;
    std::map<i64, Automation> parameter_automation;
    std::map<i64, Component_Ranges> parameter_randomization;      // normalised ranges
    std::map<i64, Component_Ranges> parameter_modulation_bounds;  // normalised ranges
    std::map<i64, bool> parameter_favorites;
    std::map<i64, std::string> parameter_label_overrides;
    std::map<i64, std::array<f64, 2>> bounds_overrides;
    std::array<f64, 2> pos{};
    i32 z_index = 0;
    core::Any variant;  // data: &self; type: pointer to the node record type
    f64 export_progress = 0;
    bool disabled = false;
    bool on = false;
    std::vector<curve::Curve_Data> curve_datas;
    Node* self = nullptr;
    core::Allocator allocator;  // the allocator the record came from
    core::Record_Serial serial{};

    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
};
CORE_RECORD(Node, id, label, pos, z_index, export_progress, disabled, on);

// The node record of type T when the node is one, else none.
template <class T>
T* node_as(Node* node) {
    if (!node || node->variant.type != core::type_of<T*>()) return nullptr;
    return *static_cast<T**>(node->variant.data);
}

// One zero-filled, constructed allocation of the type.
void* alloc_from_typeid(core::Type type, core::Allocator allocator);
// Creates a node of a registered type: id, defaults, pins, `init`, curve presets, `update`. The node
// belongs to no graph yet. An unregistered type reports "No mapping for type %v" and gives none.
Node* new_node(Registry* registry, core::Type type);
template <class T>
T* new_node(Registry* registry) {
    static_assert(sizeof(T) >= sizeof(Node), "a node record begins with a graph::Node");
    return reinterpret_cast<T*>(new_node(registry, core::type_of<T>()));
}
// Destroys a node that is in no graph's list: `delete`, curves, pins (unlinking them), automation,
// maps, a unique descriptor, the record.
void delete_node(Node* node);
// Sets `id` from 8 bytes of the system random device (little-endian); never 0.
void generate_node_id(Node* node);
// Replaces the keys of the node's curve by the preset's layout.
void apply_curve_preset(Node* node, i64 curve_index, curve::Curve_Preset preset);

// Display label of an identifier: leading underscores dropped, other underscores become spaces, the
// first character and every character after white space upper-cased: slope_orientation -> Slope
// Orientation, __seed -> Seed.
std::string prettify_name(std::string_view name);
std::vector<std::string> prettify_names(std::span<const std::string> names);

// =====================================================================================================
// Graph context, groups and notes
// =====================================================================================================

struct Group {
    std::string comment;
    std::array<f64, 2> pos{};
    std::array<f64, 2> size{};
    i64 color_idx = 0;
    core::Record_Serial serial{};
};

struct Note {
    std::string text;
    std::array<f64, 2> pos{};
    std::array<f64, 2> size{};
    core::Record_Serial serial{};
};

// One item of the editor's selection.
using Entity_Ptr = std::variant<Node*, Group*, Note*>;

enum class Node_Traversal_Direction : u64 { Source = 0, Upstream = 1, Downstream = 2 };
CORE_ENUM(Node_Traversal_Direction, Source, Upstream, Downstream);

struct Graph_Context {
    std::vector<Node*> nodes;  // insertion order; owned
    std::vector<Group*> groups;
    std::vector<Note*> notes;
    u64 active_node_id = 0;  // 0: none
    i32 top_z_index = 0;     // the highest z-index handed out
    Registry* registry = nullptr;
    core::Record_Serial serial{};
};

Graph_Context* new_context(Registry* registry);
// Removes and deletes every node, group and note, then frees the context.
void delete_context(Graph_Context* ctx);
// Appends the node, gives it the next z-index and makes it active; the selection is not touched.
Node* add_node_without_selecting(Graph_Context* ctx, Node* node);
// Makes the node active and brings it to the front (none: no active node).
void set_active_node(Graph_Context* ctx, Node* node);
// The node with `active_node_id`, or none.
Node* get_active_node(Graph_Context* ctx);
// Takes the node out of `nodes` (it must be there) and deletes it.
void remove_node(Graph_Context* ctx, Node* node);
// Whether one more node of the type may be added; refused with "There can only be a maximum of ...".
Check_Result check_max_instances(Graph_Context* ctx, core::Type type);
// A group at (0, 0), 400 × 200, colour 0, named "Comment <number of groups + 1>".
Group* add_group(Graph_Context* ctx);
void remove_group(Graph_Context* ctx, Group* group);
// A note at (0, 0), 200 × 200 holding a copy of the text.
Note* add_note(Graph_Context* ctx, std::string_view text = {});
void remove_note(Graph_Context* ctx, Note* note);
// Appends the node and everything downstream of it, once per path, skipping disabled or off nodes.
void get_all_connected_graph_nodes(Node* node, std::vector<Node*>* out);
// Appends the node and the nodes reachable in the direction, each once.
void get_all_connected_graph_nodes_no_duplicate(Node* node, Node_Traversal_Direction direction, std::vector<Node*>* out);

// =====================================================================================================
// Parameter values
// =====================================================================================================

// The driver of a parameter; at most one.
enum class Parameter_Override : u8 { None = 0, Automation = 1, Pin = 2, Randomization = 3 };
CORE_ENUM(Parameter_Override, None, Automation, Pin, Randomization);

// The descriptor of parameter `index` of the node's type, through its registry.
Parameter_Info* get_parameter_info(const Node* node, i64 index);
// The parameter's type (its default's type; none without a default).
core::Type get_parameter_type(const Node* node, i64 index);
// The address of the parameter's field in the node record.
void* get_parameter_address(Node* node, i64 index);

// The type a parameter is handled as: Integer -> f64; [2]Integer, Image_Dimensions, Min_Max_Int,
// Min_Max_Float -> [2]f64; [3]Integer, Color_Rgb, Color_Rgb_Gradient -> [3]f64; Color_Rgba,
// Color_Rgba_Gradient -> [4]f64; enumerations (through named types) -> Parameter_Enum; else itself.
core::Type get_parameter_generic_type(core::Type type);
i64 get_parameter_component_count(core::Type type);  // 1 … 4
bool is_parameter_numeric(const Node* node, i64 index);
// The node's bounds override when present, else the descriptor's [min, max].
std::array<f64, 2> get_parameter_bounds(const Node* node, i64 index);

// A component mapped to 0 … 1 through the bounds and the slider power (not clamped); bools read 0 or
// 1, enumerations 1 - (value + 0.5) / member count.
f64 get_component_as_normalized_f64(Node* node, i64 index, i64 component);
// The inverse: the value is clamped to 0 … 1 and mapped back; bools are set from 0.5 up; an
// enumeration selects member trunc(n · (1 - value)) clamped to 0 … n - 1.
void set_component_from_normalized_f64(Node* node, i64 index, i64 component, f64 value);
// Stores an integer with the width of the field's integer type (through named and enumeration types);
// any other field stores nothing.
void set_parameter_integer_value(Node* node, i64 index, i64 value);

// The member names of the parameter's enumeration, in declaration order.
std::vector<std::string_view> get_parameter_enum_names(const Node* node, i64 index);
// Display strings per member: the descriptor's `enum_labels` entry, else the prettified member name.
std::vector<std::string> get_parameter_enum_strings(const Node* node, i64 index);
std::string get_parameter_enum_string(const Node* node, i64 index, i64 member_index);
// The descriptor's component labels, else those of the parameter's type, else of its generic type.
std::span<const std::string> get_parameter_component_labels(const Node* node, i64 index);

// Copies the descriptor's default into the field.
void set_parameter_to_default(Node* node, i64 index);
// Copies the value of a parameter between two nodes of one type (nothing when they are the same node).
void copy_parameter(Node* source, Node* destination, i64 index);
// Copies a parameter through its normalised components; missing source components arrive as 0.
void copy_parameter_normalized(Node* source, i64 source_index, Node* destination, i64 destination_index);

// Pin, else Automation, else Randomization, else None.
Parameter_Override get_parameter_override(const Node* node, i64 index);
// The entries the node's `get_parameters` lists for the tab.
std::vector<std::string> get_node_parameters(Node* node, std::string_view tab);
// The parameter name of a tab entry: after a "#attention" or "#hidden" tag, the first word of the
// trimmed rest; an entry without a tag unchanged. The result views the entry.
std::string_view get_tab_entry_parameter_name(std::string_view entry);

// A parameter of a node: what the modulated-parameter walk and the changed-parameter search report.
struct Node_Parameter {
    Node* node = nullptr;
    i64 index = 0;
    auto operator<=>(const Node_Parameter&) const = default;
};

// =====================================================================================================
// Graph update and modulation
// =====================================================================================================
// Evaluating a graph at a time brings every parameter to its driven value: automation lanes first,
// then the signals of modulator nodes (nodes whose type sets `modulator_output`) summed into the
// parameters their outputs feed through parameter pins, then every node's `update` and
// `update_from_time`; last, parameter pins of parameters no tab lists any more are removed.
//
// A signal component s in -1 … 1 reaches a parameter as the normalised value low + (high - low) ·
// (Σs + 1) / 2, limited to 0 … 1, where [low, high] is the parameter's modulation range for that
// component ([0, 1] without an entry).

// The signals computed during one step, one per modulator node, so that each modulator's
// `modulator_output` runs at most once per step. It lives in the calling thread's temporary memory
// and is gone when that is released (once per frame on the main thread).
struct Modulation_Cache;

// Evaluates the graph at time t (seconds): automation, modulation, every node's update, removal of
// hidden parameter pins, in that order.
void update_graph(Graph_Context* ctx, f64 t);
// Writes every parameter with an enabled automation from the lanes that hold keys, component by
// component; lanes without keys leave their component alone.
void apply_parameter_automation(Graph_Context* ctx, f64 t);
// The given cache, or a new empty one in the temporary memory.
Modulation_Cache* init_node_modulation_cache(Modulation_Cache* cache);
// Sets parameter `index` (which has a parameter pin) from the signals of the enabled, switched-on
// modulators linked to its pin; a modulator's own parameter pins are served before it emits. When
// nothing contributes the parameter keeps its value. Of a four-component parameter only three
// components are modulated; the fourth is set to normalised 1 for Color_Rgba, 0 otherwise.
void get_modulator_output(Node* node, i64 index, Modulation_Cache* cache, f64 t);
// The node's tab names; a single empty name when its `get_tabs` gives none.
std::vector<std::string> get_node_tabs(Node* node);
// Removes (with their links) the parameter pins of parameters that no tab of the node lists.
void remove_non_visible_parameter_pins(Node* node);
// Adds every parameter that the modulator drives, directly or through the modulators it feeds.
void traverse(Node* node, std::set<Node_Parameter>* out);
std::vector<Node_Parameter> get_modulated_parameters(Node* node);

// =====================================================================================================
// Parameter bounds, overrides, labels and display
// =====================================================================================================

// Stores a bounds override for the parameter and returns the pair stored. With `clamp`, the value and
// the automation keys are first clamped into the new range. Automation keys (normalised values) keep
// the absolute values they stand for: the range is widened to contain every key and the keys are
// converted to it. A pair given high end first is stored low end first.
std::array<f64, 2> set_parameter_bounds_override(Node* node, i64 index, bool clamp, f64 low, f64 high);
// Clamps every component of a numeric parameter into [low, high], and the automation keys into
// [low + 1e-7, high - 1e-7] (as absolute values under the current bounds). Other parameters are left
// alone.
void clamp_parameter_to_bounds(Node* node, i64 index, f64 low, f64 high);
// Widens the bounds of every numeric parameter whose value lies outside them.
void fit_parameter_bounds(Node* node);
// Sets the modulation range of one component (0 … 3), creating the parameter's entry ([0, 1] for
// every component) when needed.
void set_component_modulation_bounds(Node* node, i64 index, i64 component, f64 low, f64 high);
// The node's label override when present (even an empty one), else the descriptor's label.
std::string_view get_parameter_label(const Node* node, i64 index);

// The parameter whose lane holds the timeline's single selected key; the timeline sets it before it
// labels its value axis with `format_parameter_value`. Main thread only.
struct Curve_Editor_Parameter {
    Node* node = nullptr;  // none: no key selected in a lane
    i64 index = -1;
};
extern Curve_Editor_Parameter curve_editor_parameter;

// The text of a normalised value of `curve_editor_parameter`: "<value> <unit>" for numbers, "true" or
// "false", an enumeration member's display string; empty for other types or with no node. The text
// lives in the temporary memory.
std::string_view format_parameter_value(f64 value);

// Updates both graphs at time 0 and lists the parameters without a driver whose value differs from
// the reference: from the counterpart node (same id; else, for a type limited to one instance, the
// same type; else the same type within 5 units in x and y) for the parameters its tabs list, else
// from the descriptor's default for every parameter.
std::vector<Node_Parameter> get_all_changed_parameters(Graph_Context* graph, Graph_Context* reference);
// Marks every parameter `get_all_changed_parameters` reports as a favourite.
void favorite_all_changed_parameters(Graph_Context* graph, Graph_Context* reference);

// Whether an output pin with descriptor `pin_a` on a node of type `a` could be linked to an input pin
// with descriptor `pin_b` on a node of type `b`: both compatible-type lists, then the registry's pin
// rule on two temporary unlinked pins.
bool check_pin_info_compatibility(Registry* registry, Node_Info_Base* a, Pin_Info_Base* pin_a, Node_Info_Base* b,
                                  Pin_Info_Base* pin_b);

// =====================================================================================================
// Automation and randomization
// =====================================================================================================
// Both drivers work in normalised values: lane keys are normalised component values over time in
// seconds, randomization ranges are normalised intervals per component. Adding a driver to a
// parameter that has one, or removing one that is not there, is a programming error.

// An automation with four empty, hidden lanes (loop mode None), enabled.
void add_parameter_automation(Node* node, i64 index);
void remove_parameter_automation(Node* node, i64 index);
void remove_all_automation(Node* node);
// Ranges [0, 1] for every component.
void add_parameter_randomization(Node* node, i64 index);
void remove_parameter_randomization(Node* node, i64 index);

// One step of the driver cycle None -> Automation -> Pin -> None (a randomized parameter goes to
// None); `reverse` takes two steps, so the cycle runs None -> Pin -> Automation -> None.
void cycle_parameter_override(Node* node, i64 index, bool reverse);

// The parameter panel's driver change for a selection of nodes.
struct Parameter_Override_Change {
    std::span<Node* const> nodes;  // at least one
    i64 index = 0;
    bool reverse = false;
    bool randomize = false;  // replace every driver by fresh randomization
    f64 time = 0;            // the timeline's time, for `key_now`
    bool key_now = false;    // record a key on the nodes that end up automated
};
// A mixed selection (drivers differ) first loses every driver; otherwise each node takes one cycle step.
void cycle_parameter_overrides(const Parameter_Override_Change& change);

// Records the parameter's current value as a key at `time` on lane `component` (-1: every component),
// after fitting the node's bounds to its values. A key within 1/120 s of the time takes the value
// instead; a new key is stepped for bool and enumeration parameters, and the first key of a lane
// makes it visible. A parameter without automation is left alone.
void set_parameter_key(Node* node, i64 index, i64 component, f64 time);
// Recomputes the automatic tangents of every lane of every automation in the graph.
void update_all_automation_tangents(Graph_Context* graph);

// Sets the component (-1: every component) to a random normalised value within its randomization
// range (a pair that is not finite counts as [0, 1]). A parameter without randomization is left alone.
void randomize_parameter(Node* node, i64 index, i64 component);
// Sets every component to a random normalised value in [0, 1); a minimum-maximum pair never gets a
// minimum above its maximum.
void randomize_parameter_values(Node* node, i64 index);

}  // namespace graph

// =====================================================================================================
// Graph bodies: saving, loading and node presets
// =====================================================================================================
// The graph body is the stored form of a selection of a graph (or all of it): one Object of the
// tagged binary format with the entries "nodes", "groups" and "notes", each an Array, always present.
// Project files, undo snapshots and the clipboard all hold it. Stored data names things and never
// addresses them: node types by registered name, parameters by field path, pins by descriptor label,
// enumeration values by member name, nodes by their 64-bit id. Readers skip keys they do not know,
// leave what is not stored at its default and never stop the program on damaged data.

#include <optional>

namespace graph {

// Appends one graph body Object. The caller has written the key it stands under, or it is the first
// value of the writer. `registry` serves only the "type" names.
void dump_graph(qse::Writer* w, Registry* registry, std::span<Node* const> nodes, std::span<Group* const> groups,
                std::span<Note* const> notes);
// Appends one node Object: type, id, flags, position, label, every parameter with its overrides and
// driver, the links leaving its outputs, the type's own "data" and the curve data.
void dump_node(qse::Writer* w, Registry* registry, Node* node);
// Appends the value of a parameter in its stored kind. A parameter type outside the stored kinds is a
// descriptor defect: "Unhandled data type for writer: <type>" goes to the assertion path.
void dump_parameter_value(qse::Writer* w, Node* node, i64 index);

// One stored link, waiting until every node of the body exists.
struct Pending_Link {
    u64 from_node = 0;  // the id of the node whose "links" held the link
    u64 to_node = 0;    // the stored "to_node"
    std::string from_pin;
    std::string to_pin;
    Node* from = nullptr;  // the node that stored the link, which its outputs are searched on
};

// What `load_entities` read; the caller owns the items.
struct Loaded_Entities {
    std::vector<Node*> nodes;
    std::vector<Group*> groups;
    std::vector<Note*> notes;
};

// A new graph context on the registry holding what the body Object at `level` holds (the level of the
// Object value just read). Always a context, empty when nothing in the body is usable.
Graph_Context* load_graph(qse::Reader* r, i64 level, Registry* registry);
// The nodes (with the links among them), groups and notes of the body Object at `level`, in stored
// order. Node types, parameters, pins and curves the registry does not know are dropped, with every
// link that names them. A node whose id is 0 or already held by an earlier node of the body gets a
// fresh id, so links addressed to an id reach the one node that holds it; a link is always taken from
// the node that stored it.
Loaded_Entities load_entities(qse::Reader* r, i64 level, Registry* registry);
// Reads one node Object at `level`. Without `node` it creates one of the stored type; with `node` it
// loads into that node, matching parameters by name in the node's own type. Stored links are added to
// `links` when given and ignored otherwise. None when the Object names no registered type (a given
// node is then left untouched).
Node* load_node(qse::Reader* r, Registry* registry, i64 level, Node* node, std::vector<Pending_Link>* links);
// Reads a "randomization" or "modulation_bounds" Object at `level`: pairs from its "ranges" Array,
// (0, 0) for every pair not stored.
Component_Ranges load_ranges(qse::Reader* r, i64 level);

// The preset a node records: the name of the node preset last applied to or saved from it, and the
// FNV-1a 64 hash of the node's preset bytes at that moment. A field of the terrain node record.
struct Node_Preset_State {
    std::string name;
    u64 hash = 0;
};
CORE_RECORD(Node_Preset_State, name, hash);

// The node's settings without its place in a graph: type, parameter values with their label and
// bounds overrides (values only of parameters without a driver), the type's "data" and the curve
// data, as one Object. `state` is the node's recorded preset: it reads as empty while the node's data
// is written, so the bytes do not depend on it, and is restored afterwards (none: nothing recorded).
// The bytes live in the calling thread's temporary memory.
std::span<const u8> dump_node_preset(Node* node, Node_Preset_State* state);
// Applies preset bytes to a node through `load_node`, without links; the node keeps its id and
// position. False, with the node unchanged, when the bytes do not begin with a whole Object naming a
// registered type.
bool apply_node_preset(Node* node, std::span<const u8> bytes);
// "exe://node_presets/<type name>": the folder of a node type's presets.
std::string node_preset_folder(core::Type type);
// "<folder>/<name>.node_preset", or none for a name that could name a file outside the folder (empty,
// "." or "..", or holding "/", "\" or a NUL byte).
std::optional<std::string> node_preset_path(core::Type type, std::string_view name);

}  // namespace graph
