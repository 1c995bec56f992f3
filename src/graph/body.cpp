// The graph body writer: nodes with their parameters, drivers, links, data and curves; groups; notes.
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "graph/body_internal.h"
#include "graph/graph.h"

namespace graph {

// ---- Stored kinds --------------------------------------------------------------------------------------

Stored_Value_Kind stored_value_kind(core::Type type) {
    // A null type counts as Unhandled, so callers may pass the type of a parameter that has none.
    if (!type) return Stored_Value_Kind::Unhandled;
    // Tested on the type itself, before it is reduced to its generic type, because none of the
    // comparisons below matches an enum.
    if (core::is_enum(type)) return Stored_Value_Kind::Enum;
    const core::Type g = get_parameter_generic_type(type);
    if (g == core::type_f64()) return Stored_Value_Kind::Float;
    if (g == core::type_of<f64[2]>()) return Stored_Value_Kind::Float2;
    if (g == core::type_of<f64[3]>()) return Stored_Value_Kind::Float3;
    if (g == core::type_of<f64[4]>()) return Stored_Value_Kind::Float4;
    if (g == core::type_string()) return Stored_Value_Kind::String;
    if (g == core::type_bool()) return Stored_Value_Kind::Bool;
    if (g == core::type_of<bool[2]>()) return Stored_Value_Kind::Bool2;
    if (g == core::type_of<bool[3]>()) return Stored_Value_Kind::Bool3;
    if (g == core::type_of<bool[4]>()) return Stored_Value_Kind::Bool4;
    // Any type that reaches this point cannot be stored; dump_parameter_value raises an assertion
    // for it.
    return Stored_Value_Kind::Unhandled;
}

int stored_value_components(Stored_Value_Kind kind) {
    switch (kind) {
    case Stored_Value_Kind::Float:
    case Stored_Value_Kind::Bool: return 1;
    case Stored_Value_Kind::Float2:
    case Stored_Value_Kind::Bool2: return 2;
    case Stored_Value_Kind::Float3:
    case Stored_Value_Kind::Bool3: return 3;
    case Stored_Value_Kind::Float4:
    case Stored_Value_Kind::Bool4: return 4;
    // String, Enum and Unhandled have no components. Only the float and bool kinds use the count,
    // for their copy length and for choosing the stored kind.
    default: return 0;
    }
}

std::string_view registered_node_type_name(const Registry* registry, const Node* node) {
    // A missing registry, node or info gives an empty name, as does a type that is not registered.
    // The result is a view into the registry's string, so it must not outlive that entry.
    if (!registry || !node || !node->info) return {};
    auto found = registry->node_traits.find(node->info->type);
    return found == registry->node_traits.end() ? std::string_view{} : std::string_view(found->second.name);
}

// ---- Small writers -------------------------------------------------------------------------------------

void write_key(qse::Writer* w, std::string_view key) { qse::write_value(w, qse::Value::of_string(key)); }

namespace {

// Each open_object or open_array needs exactly one close on every path. The End tag is the same
// for both, so the nesting is given by order alone.
void open_object(qse::Writer* w) { qse::write_tag(w, qse::Value_Tag::Object); }
void open_array(qse::Writer* w) { qse::write_tag(w, qse::Value_Tag::Array); }
void close(qse::Writer* w) { qse::write_tag(w, qse::Value_Tag::End); }

// An Object is a run of key and value pairs, with the key written as an ordinary string value.
// Leaving out either half would shift everything after it.
void write_string(qse::Writer* w, std::string_view key, std::string_view value) {
    write_key(w, key);
    qse::write_value(w, qse::Value::of_string(value));
}

void write_bool(qse::Writer* w, std::string_view key, bool value) {
    write_key(w, key);
    qse::write_value(w, qse::Value::of_bool(value));
}

void write_float2(qse::Writer* w, std::string_view key, const std::array<f64, 2>& value) {
    write_key(w, key);
    qse::write_value(w, qse::Value::of_floats({value[0], value[1]}));
}

// Empty for a null pin or one without info, so dump_links can write a link whose pin is not
// described.
std::string_view pin_label(const Pin* pin) { return pin && pin->info ? std::string_view(pin->info->label) : ""; }

// The parameter's component count, at most the four that drivers keep.
i64 driver_components(const Node* node, i64 index) {
    return std::min<i64>(get_parameter_component_count(get_parameter_type(node, index)), 4);
}

// An Object with the single entry "ranges": the first n (low, high) pairs.
void write_ranges(qse::Writer* w, const Component_Ranges& ranges, i64 n) {
    open_object(w);
    write_key(w, "ranges");
    open_array(w);
    // `n` must not exceed the four pairs in a Component_Ranges; callers pass driver_components,
    // which is limited to 4.
    for (i64 c = 0; c < n; ++c) {
        const auto& pair = ranges[static_cast<usize>(c)];
        qse::write_value(w, qse::Value::of_floats({pair[0], pair[1]}));
    }
    // The first End closes the array, the second the surrounding object.
    close(w);
    close(w);
}

void write_lane(qse::Writer* w, Node* node, i64 index, i64 component, const Lane& lane) {
    open_object(w);
    write_bool(w, "visible", lane.visible);
    // A loop mode without a name is written as an empty string, so the entry is there in any case.
    const auto loop_mode = core::enum_to_name(lane.loop_mode);
    write_string(w, "loop_mode", loop_mode ? *loop_mode : std::string_view{});
    // A lane has either "keys" or "value", never both. A lane without keys stores the component's
    // current value, which would otherwise be lost because an automated parameter writes no
    // "value" of its own.
    if (!lane.keys.empty()) {
        write_key(w, "keys");
        curve::dump_curve_keys(w, lane.keys);
    } else {
        write_key(w, "value");
        // Normalized, like the values that set_component_key stores in keys, so both forms of a
        // lane share one scale.
        qse::write_value(w, qse::Value::of_float(get_component_as_normalized_f64(node, index, component)));
    }
    close(w);
}

void write_automation(qse::Writer* w, Node* node, i64 index, const Automation& automation) {
    open_object(w);
    write_bool(w, "disabled", automation.disabled);
    write_key(w, "lanes");
    open_array(w);
    // Lanes beyond the parameter's components are left out: a parameter with two components writes
    // two of its four lanes, and a lane's place in the array is its component number.
    const i64 n = driver_components(node, index);
    for (i64 c = 0; c < n; ++c) write_lane(w, node, index, c, automation.lanes[static_cast<usize>(c)]);
    close(w);
    close(w);
}

void dump_parameter(qse::Writer* w, Node* node, i64 index) {
    open_object(w);
    dump_parameter_head(w, node, index, false);
    // The override decides which entries follow the head: a plain value, the pin's entries, the
    // automation or the random ranges. An automated or randomized parameter gets no "value" entry.
    switch (get_parameter_override(node, index)) {
    case Parameter_Override::None:
        write_key(w, "value");
        dump_parameter_value(w, node, index);
        break;
    case Parameter_Override::Pin: {
        write_bool(w, "has_pin_override", true);
        // The entry is optional; the key is written only when bounds exist for this pin.
        auto bounds = node->parameter_modulation_bounds.find(index);
        if (bounds != node->parameter_modulation_bounds.end()) {
            write_key(w, "modulation_bounds");
            write_ranges(w, bounds->second, driver_components(node, index));
        }
        // `at` is used on the driver maps because operator[] would insert an empty entry into the
        // node while it is being written. A missing entry throws instead.
        const Input_Pin* pin = node->parameter_pins.at(index);
        // With a link attached the parameter is driven from outside, so its own value is stored
        // only while the pin has no links.
        if (!pin || pin->links.empty()) {
            write_key(w, "value");
            dump_parameter_value(w, node, index);
        }
        break;
    }
    case Parameter_Override::Automation:
        write_key(w, "automation");
        write_automation(w, node, index, node->parameter_automation.at(index));
        break;
    case Parameter_Override::Randomization:
        write_key(w, "randomization");
        write_ranges(w, node->parameter_randomization.at(index), driver_components(node, index));
        break;
    }
    close(w);
}

void dump_links(qse::Writer* w, Node* node) {
    write_key(w, "links");
    open_array(w);
    // Links are written from the output side only, so each appears once, under its source node,
    // and input pins are not walked.
    for (const Output_Pin* out : node->outputs) {
        for (const Input_Pin* in : out->outputs()) {
            open_object(w);
            write_string(w, "from_pin", pin_label(out));
            write_string(w, "to_pin", pin_label(in));
            write_key(w, "to_node");
            // The target is stored as a node id plus a pin label, with id 0 when the pin has no
            // parent. The id is not compared with the nodes being written, so when dump_graph gets
            // a selection it can name a node outside it.
            qse::write_value(w, qse::Value::of_int(static_cast<i64>(in->parent ? in->parent->id : 0)));
            close(w);
        }
    }
    close(w);
}

// Stores the rectangle, the comment and the color index, but no list of the nodes that lie inside
// the group.
void dump_group(qse::Writer* w, const Group* group) {
    open_object(w);
    write_string(w, "comment", group->comment);
    write_key(w, "color_idx");
    qse::write_value(w, qse::Value::of_int(group->color_idx));
    write_float2(w, "pos", group->pos);
    write_float2(w, "size", group->size);
    close(w);
}

void dump_note(qse::Writer* w, const Note* note) {
    open_object(w);
    write_string(w, "text", note->text);
    write_float2(w, "pos", note->pos);
    write_float2(w, "size", note->size);
    close(w);
}

}  // namespace

// ---- Parts shared with the node presets ----------------------------------------------------------------

void dump_parameter_head(qse::Writer* w, Node* node, i64 index, bool preset) {
    const Parameter_Info* d = get_parameter_info(node, index);
    write_string(w, "name", d ? std::string_view(d->name) : std::string_view{});
    auto label = node->parameter_label_overrides.find(index);
    // Label and bounds are written only when the node overrides them, so a missing entry means
    // that the parameter's defaults apply.
    if (label != node->parameter_label_overrides.end()) write_string(w, "label", label->second);
    auto bounds = node->bounds_overrides.find(index);
    if (bounds != node->bounds_overrides.end()) write_float2(w, "bounds", bounds->second);
    // The favorite mark is left out of presets; everything above this line is common to presets
    // and graphs.
    if (preset) return;
    auto favorite = node->parameter_favorites.find(index);
    // The map can hold false entries; they are treated like missing ones, so "favorited" only ever
    // appears as true.
    if (favorite != node->parameter_favorites.end() && favorite->second) write_bool(w, "favorited", true);
}

void dump_node_data(qse::Writer* w, Node* node) {
    write_key(w, "data");
    open_object(w);
    // The hook is optional, and the object is written even when it stays empty. The hook writes
    // inside the open object, so it has to emit whole key and value pairs and close whatever it
    // opens.
    if (node->vtable && node->vtable->write_data) node->vtable->write_data(node, w);
    close(w);
}

void dump_curve_datas(qse::Writer* w, Node* node) {
    write_key(w, "curve_datas");
    open_object(w);
    for (const curve::Curve_Data& c : node->curve_datas) {
        // The curve's name serves as its key in the object, so the curves of a node are told apart
        // by name and not by position.
        write_key(w, c.name);
        curve::dump_curve_keys(w, c.keys);
    }
    close(w);
}

// ---- Interface -----------------------------------------------------------------------------------------

void dump_parameter_value(qse::Writer* w, Node* node, i64 index) {
    const Parameter_Info* d = get_parameter_info(node, index);
    if (!d) return;
    const core::Type type = d->default_.type;
    // The offset is counted in bytes from the Node pointer itself; the value is read straight from
    // the node's memory, so type and offset in the parameter info must match the real field.
    const u8* field = reinterpret_cast<const u8*>(node) + d->offset;
    const Stored_Value_Kind kind = stored_value_kind(type);
    const int n = stored_value_components(kind);
    qse::Value v;
    switch (kind) {
    case Stored_Value_Kind::Float:
    case Stored_Value_Kind::Float2:
    case Stored_Value_Kind::Float3:
    case Stored_Value_Kind::Float4:
        // Relies on the one- to four-component float kinds following each other in
        // qse::Value_Kind: with n = 3 this is Float + 2. The bool kinds below use the same
        // arithmetic.
        v.kind = static_cast<qse::Value_Kind>(static_cast<int>(qse::Value_Kind::Float) + n - 1);
        // The components lie next to each other as f64 values, so n = 3 copies 24 bytes.
        std::memcpy(v.f, field, static_cast<usize>(n) * sizeof(f64));
        break;
    case Stored_Value_Kind::Bool:
    case Stored_Value_Kind::Bool2:
    case Stored_Value_Kind::Bool3:
    case Stored_Value_Kind::Bool4:
        v.kind = static_cast<qse::Value_Kind>(static_cast<int>(qse::Value_Kind::Bool) + n - 1);
        // Copied one by one and not as a block, so that any nonzero byte becomes true.
        for (int k = 0; k < n; ++k) v.b[k] = field[k] != 0;
        break;
    case Stored_Value_Kind::String:
        v = qse::Value::of_string(*reinterpret_cast<const std::string*>(field));
        break;
    case Stored_Value_Kind::Enum: {
        const std::optional<i64> value = core::get_int(type, field);
        // Enums are stored by name and not by number, so renumbering the enumerators keeps stored
        // graphs readable while renaming one does not. A value without a name is written as an
        // empty string.
        const std::optional<std::string_view> name = value ? core::enum_name(type, *value) : std::nullopt;
        v = qse::Value::of_string(name ? *name : std::string_view{});
        break;
    }
    case Stored_Value_Kind::Unhandled:
        runtime_assertion(fmt::format("Unhandled data type for writer: {}", core::type_name(type)));
        return;
    }
    qse::write_value(w, v);
}

void dump_node(qse::Writer* w, Registry* registry, Node* node) {
    open_object(w);
    write_string(w, "type", registered_node_type_name(registry, node));
    write_key(w, "id");
    qse::write_value(w, qse::Value::of_int(static_cast<i64>(node->id)));
    write_bool(w, "disabled", node->disabled);
    write_bool(w, "on", node->on);
    write_float2(w, "pos", node->pos);
    write_string(w, "label", node->label);

    write_key(w, "parameters");
    open_array(w);
    // A node without info writes an empty parameter array; the rest of its entries are still
    // written.
    const i64 count = node->info ? node->info->parameter_count : 0;
    // Written in index order, each with its name as given by dump_parameter_head.
    for (i64 i = 0; i < count; ++i) dump_parameter(w, node, i);
    close(w);

    dump_links(w, node);
    dump_node_data(w, node);
    dump_curve_datas(w, node);
    close(w);
}

void dump_graph(qse::Writer* w, Registry* registry, std::span<Node* const> nodes, std::span<Group* const> groups,
                std::span<Note* const> notes) {
    // The three arrays are written even when empty, and each keeps the order of its span. The
    // pointers must not be null, because the writers for nodes, groups and notes use them without
    // a check.
    open_object(w);
    write_key(w, "nodes");
    open_array(w);
    for (Node* node : nodes) dump_node(w, registry, node);
    close(w);
    write_key(w, "groups");
    open_array(w);
    for (const Group* group : groups) dump_group(w, group);
    close(w);
    write_key(w, "notes");
    open_array(w);
    for (const Note* note : notes) dump_note(w, note);
    close(w);
    close(w);
}

}  // namespace graph
