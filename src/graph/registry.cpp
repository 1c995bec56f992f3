// The node-type registry: registration completes and checks each descriptor against the run-time type
// information of its node record.
#include <fmt/format.h>

#include "graph/graph.h"

namespace graph {

namespace {

bool is_color_type(core::Type t) {
    return t && (t == core::type_of<Color_Rgb>() || t == core::type_of<Color_Rgba>() ||
                 t == core::type_of<Color_Rgb_Gradient>() || t == core::type_of<Color_Rgba_Gradient>());
}

bool is_float_vector(core::Type t) {
    return t && (t == core::type_f64() || t == core::type_of<f64[2]>() || t == core::type_of<f64[3]>() ||
                 t == core::type_of<f64[4]>());
}

bool is_declared(core::Type t) {
    return t && (t->kind == core::Type_Kind::Named || t->kind == core::Type_Kind::Record || t->kind == core::Type_Kind::Enum);
}

// "<place> <package>.<name>" of a declared type; for any other type all three parts are empty.
std::string describe_for_message(core::Type t) {
    if (!is_declared(t)) return " .";
    return fmt::format("{}({}) {}.{}", t->file, t->line, t->package, t->name);
}

}  // namespace

// Wraps the core lookup so that a miss raises a runtime assertion with the lookup's message. The
// failed result is still returned, so callers have to test it before using the offset.
core::Field_Lookup find_field(core::Type type, std::string_view name, usize base) {
    core::Field_Lookup r = core::find_field(type, name, base);
    if (!r) runtime_assertion(r.error);
    return r;
}

core::Field_Lookup find_field_path(core::Type type, std::string_view path, usize base) {
    core::Field_Lookup r = core::find_field_path(type, path, base);
    if (!r) runtime_assertion(r.error);
    return r;
}

// Cuts the printed name at the first "(" or "<", so a type printed as "Mix<f64>" is registered as
// "Mix". Types that differ only in their arguments share one name, and the string map then holds
// the one registered last.
std::string registered_type_name(core::Type type) {
    std::string printed = core::type_name(type);
    const usize cut = printed.find_first_of("(<");
    if (cut != std::string::npos) printed.resize(cut);
    return printed;
}

bool init_parameter_info(core::Type type, Parameter_Info* info) {
    core::Field_Lookup field = graph::find_field_path(type, info->name, 0);
    if (!field) return false;
    info->offset = field.offset;
    // default_ refers to the storage that default_value holds, so it is good only while
    // default_value stays in place. Without a default it is empty, and the type and range checks
    // later pass over the parameter.
    info->default_ = info->default_value.type ? core::Any{info->default_value.data(), info->default_value.type} : core::Any{};
    if (info->label.empty()) info->label = prettify_name(info->name);
    // Zero counts as not set.
    if (info->power == 0) info->power = 1;
    // Colour channels run from 0 to 1, whatever bounds the descriptor gave.
    if (is_color_type(info->default_.type)) {
        info->min = 0;
        info->max = 1;
    }
    return true;
}

// Both bounds are inclusive. A NaN fails both comparisons, so it is reported like any value out of
// range; the first bad value ends the check.
bool check(const Node_Info_Base* info, const Parameter_Info* parameter, std::span<const f64> values) {
    for (f64 v : values) {
        if (parameter->min <= v && v <= parameter->max) continue;
        runtime_assertion(fmt::format("Value {} is outside of bounds [{}, {}] for parameter \"{}\" on node \"{}\"", v,
                                      parameter->min, parameter->max, parameter->name, info->label));
        return false;
    }
    return true;
}

// Fills the gaps in the node's vtable from the registry's defaults, then checks defaults and pins.
// It reads info->registry, info->type and each parameter's default_, so registry_add_registration
// sets these first. The vtable stays filled in even when a later check fails.
bool check_node_info(const Node_Registration& r) {
    Node_Info_Base* info = r.base;
    const Node_Vtable& fallback = info->registry ? info->registry->node_default_vtable : Node_Vtable{};
    Node_Vtable& v = info->vtable;
    if (!v.init) v.init = fallback.init;
    if (!v.delete_) v.delete_ = fallback.delete_;
    if (!v.get_parameters) v.get_parameters = fallback.get_parameters;
    if (!v.get_tabs) v.get_tabs = fallback.get_tabs;
    if (!v.update) v.update = fallback.update;
    if (!v.update_from_time) v.update_from_time = fallback.update_from_time;
    if (!v.read_data) v.read_data = fallback.read_data;
    if (!v.write_data) v.write_data = fallback.write_data;

    for (Parameter_Info& p : r.parameters)
        if (p.default_.type == core::type_string()) p.no_overrides = true;

    for (Parameter_Info& p : r.parameters) {
        core::Field_Lookup field = graph::find_field_path(info->type, p.name, 0);
        if (!field) return false;
        // The types must be identical, with no conversion: the default of an f64 field has to be
        // an f64 itself. The field comes from the path in the parameter's name, looked up in the
        // node record.
        if (p.default_.type && p.default_.type != field.type) {
            runtime_assertion(fmt::format("Type for field '{}' of '{}' is incorrect, got '{}', expected '{}'", p.name,
                                          core::type_name(info->type), describe_for_message(p.default_.type),
                                          describe_for_message(field.type)));
            return false;
        }
    }

    for (Parameter_Info& p : r.parameters) {
        if (!is_float_vector(p.default_.type)) continue;
        // A plain f64 has no element count, so it is taken as one value. The vector types let
        // through above hold at most four, which is the size of the buffer.
        const usize n = p.default_.type == core::type_f64() ? 1 : p.default_.type->count;
        f64 values[4] = {};
        std::memcpy(values, p.default_.data, n * sizeof(f64));
        if (!check(info, &p, std::span<const f64>(values, n))) return false;
    }

    for (const auto* pins : {&r.input_pins, &r.output_pins}) {
        for (const Pin_Info_Base* pin : *pins) {
            if (!pin || !pin->unique) continue;
            runtime_assertion(
                fmt::format("`unique` field set on pin info for {} node; use `singleton` instead", info->label));
            return false;
        }
    }
    return true;
}

// Registering a type twice succeeds and leaves the first descriptor in force. The registry's own
// maps are written last, so a descriptor that fails a check cannot be found through them, though
// the fields already filled in stay changed.
bool registry_add_registration(Registry* registry, const Node_Registration& r) {
    if (!registry || !r.base || !r.type) return false;
    if (registry->node_traits.contains(r.type)) return true;

    Node_Info_Base* info = r.base;
    info->parameter_count = static_cast<i64>(r.parameters.size());
    info->registry = registry;
    for (usize i = 0; i < r.parameters.size(); ++i) {
        if (!init_parameter_info(r.type, &r.parameters[i])) return false;
        // The position in r.parameters is the index by which nodes refer to a parameter, in their
        // pins and automation for example, so the order of the descriptors matters.
        info->parameter_name_map[r.parameters[i].name] = static_cast<i64>(i);
    }
    std::string name = registered_type_name(r.type);
    info->type = r.type;
    if (!check_node_info(r)) return false;

    // The name is used as a key here before the next line moves it into the traits.
    registry->node_string_type_map[name] = r.type;
    registry->node_traits[r.type] = Node_Traits{info, std::move(name), r.pointer_type};
    return true;
}

void registry_fini(Registry* registry) {
    if (!registry) return;
    // Swapped with empty maps rather than cleared, so the buckets are given back too: a descriptor
    // outlives the registry, and a cleared map would keep its storage until the process ends.
    for (auto& entry : registry->node_traits)
        if (entry.second.info) decltype(entry.second.info->parameter_name_map)().swap(entry.second.info->parameter_name_map);
    // The traits go only after the loop above, which reaches the descriptors through them.
    decltype(registry->node_traits)().swap(registry->node_traits);
    decltype(registry->node_string_type_map)().swap(registry->node_string_type_map);
}

}  // namespace graph
