// Pins and links: creation and removal of pins, parameter pins, the link rules and both ends of a link.
#include <algorithm>

#include <fmt/format.h>

#include "core/log.h"
#include "graph/graph.h"

namespace graph {

namespace {

bool contains(const std::vector<Pin*>& links, const Pin* pin) {
    return std::find(links.begin(), links.end(), pin) != links.end();
}

// Moves the last element into the place of the first occurrence of `pin`.
bool unordered_remove(std::vector<Pin*>* links, const Pin* pin) {
    auto at = std::find(links->begin(), links->end(), pin);
    if (at == links->end()) return false;
    *at = links->back();
    // Removal takes no shifting but does not keep the order: taking A out of [A, B, C] leaves [C,
    // B].
    links->pop_back();
    return true;
}

// A pin without info has no connection limit.
bool is_singleton(const Pin* pin) { return pin->info && pin->info->singleton; }

core::Type parent_type(const Pin* pin) { return pin->parent && pin->parent->info ? pin->parent->info->type : nullptr; }

// Tests the type of the node at the other end against the pin's list. A pin without info or with
// an empty list accepts every node, even one whose type is null; otherwise the type must match an
// entry exactly.
bool allows(const Pin* pin, core::Type other) {
    if (!pin->info || pin->info->compatible_types.empty()) return true;
    const auto& list = pin->info->compatible_types;
    return std::find(list.begin(), list.end(), other) != list.end();
}

// The rules of `check_link` in their order; `skip_existing` leaves out the first rule (the caller
// decides it itself).
Check_Result check_link_rules(Registry* registry, Output_Pin* output, Input_Pin* input, bool ignore_singleton_limits,
                              bool skip_existing) {
    if (!skip_existing && contains(output->links, input)) return {false, "Connection already exists"};
    if (output->parent == input->parent) return {false, "Pins share the same parent"};
    // link_pin lifts these limits because it drops the old links of a singleton itself.
    if (!ignore_singleton_limits) {
        if (is_singleton(input) && input->links.size() == 1) return {false, "Input can only have one connection"};
        if (is_singleton(output) && output->links.size() == 1) return {false, "Output can only have one connection"};
    }
    if (!allows(input, parent_type(output))) return {false, "Node is not compatible with input pin"};
    if (!allows(output, parent_type(input))) return {false, "Output pin is not compatible with node"};
    // The new link would lead from the output's node to the input's node, so it closes a cycle
    // when the input's node already reaches the output's. With A feeding B, linking an output of B
    // to an input of A is refused.
    if (node_reaches(input->parent, output->parent)) return {false, "Connection would result in a cycle"};
    // The registry has the last word and is asked only about pairs that passed all the rules
    // above.
    if (registry && registry->check_pin_compatibility) {
        Check_Result r = registry->check_pin_compatibility(output, input);
        if (!r.ok) return {false, std::move(r.message)};
    }
    return {true, {}};
}

// Depth-first search downstream, from a node's outputs to the nodes owning the linked inputs. A
// node counts as reaching itself.
bool reaches(Node* from, Node* to, std::vector<Node*>* seen) {
    if (from == to) return true;
    if (!from) return false;
    // The graph is acyclic; remembering the nodes already searched only keeps diamonds from being
    // walked once per path.
    if (std::find(seen->begin(), seen->end(), from) != seen->end()) return false;
    seen->push_back(from);
    for (Output_Pin* out : from->outputs)
        for (Input_Pin* in : out->outputs())
            if (reaches(in->parent, to, seen)) return true;
    return false;
}

std::string_view pin_label(const Pin* pin) { return pin && pin->info ? std::string_view(pin->info->label) : ""; }

// Frees the info with the registry's pin info type, or Pin_Info without one, the same choice
// add_parameter_pin makes when it creates it. It reads the parent node, which must still be alive.
void delete_pin_info(Pin* pin) {
    core::Type type = core::type_of<Pin_Info>();
    if (pin->parent && pin->parent->info && pin->parent->info->registry && pin->parent->info->registry->pin_info_type)
        type = pin->parent->info->registry->pin_info_type;
    core::delete_value(type, pin->info, core::heap_allocator());
    pin->info = nullptr;
}

}  // namespace

// Appends a new pin to the node. The info is kept as a pointer and not copied; delete_pin frees it
// only when it is marked unique, so a shared info must outlive the pin.
Input_Pin* add_input_pin(Node* node, Pin_Info_Base* info) {
    auto* pin = new Input_Pin;
    pin->parent = node;
    pin->info = info;
    node->inputs.push_back(pin);
    return pin;
}

Output_Pin* add_output_pin(Node* node, Pin_Info_Base* info) {
    auto* pin = new Output_Pin;
    pin->parent = node;
    pin->info = info;
    node->outputs.push_back(pin);
    return pin;
}

Input_Pin* add_parameter_pin(Node* node, i64 index) {
    const Parameter_Info* d = get_parameter_info(node, index);
    if (!d) return nullptr;
    // A parameter has at most one override, so an existing pin, automation or randomization blocks
    // a new pin.
    if (get_parameter_override(node, index) != Parameter_Override::None) {
        core::log_error("Tried to add parameter pin to parameter with existing override ('{}')", d->name);
        return nullptr;
    }

    Registry* registry = node->info->registry;
    // Lets the list pointer refer to an empty list. A type that matches no branch below keeps it,
    // and `allows` reads an empty list as no restriction.
    static const std::vector<core::Type> none;
    const core::Type t = d->default_.type;
    const std::vector<core::Type>* list = &none;
    bool singleton = false;
    if (t == core::type_of<Color_Rgb_Gradient>() || t == core::type_of<Color_Rgba_Gradient>()) {
        list = &registry->compatible_types_color_gradient;
        // A gradient input takes a single link, and link_pin then replaces the old link instead of
        // adding a second one.
        singleton = true;
    } else if (t == core::type_of<Color_Rgb>() || t == core::type_of<Color_Rgba>()) {
        list = &registry->compatible_types_color;
    } else if (t && (t == core::type_f64() || t == core::type_of<Integer>() || t == core::type_of<f64[2]>() ||
                     t == core::type_of<f64[3]>() || t == core::type_of<f64[4]>() || t == core::type_of<Integer[2]>() ||
                     t == core::type_of<Integer[3]>() || t == core::type_of<Image_Dimensions>() ||
                     t == core::type_of<Min_Max_Int>() || t == core::type_of<Min_Max_Float>() ||
                     t == core::type_bool() || t == core::type_of<Parameter_Enum>() || core::is_enum(t))) {
        list = &registry->compatible_types_modulator;
    }

    const core::Type info_type = registry->pin_info_type ? registry->pin_info_type : core::type_of<Pin_Info>();
    auto* info = static_cast<Pin_Info_Base*>(core::new_value(info_type, core::heap_allocator()));
    // Nothing on the node has changed yet, so failing here leaves it as it was.
    if (!info) return nullptr;
    // This info belongs to the one pin, and the mark makes delete_pin free it.
    info->unique = true;
    info->label = d->label;
    info->description = "Parameter override";
    info->compatible_types = *list;
    // Stored one higher than the index: parameter 0 becomes 1, so readers must subtract one.
    info->param_idx = index + 1;
    info->singleton = singleton;

    Input_Pin* pin = add_input_pin(node, info);
    // Must be entered before the reordering below, which recognises parameter pins by this map.
    node->parameter_pins[index] = pin;

    // Descriptor inputs keep their order; parameter pins follow by ascending parameter index.
    std::erase_if(node->inputs, [&](Input_Pin* p) {
        for (const auto& entry : node->parameter_pins)
            if (entry.second == p) return true;
        return false;
    });
    // Puts the parameter pins back behind the others in map order. With inputs [a, b, p5], adding
    // a pin for parameter 2 gives [a, b, p5, p2], then [a, b], then [a, b, p2, p5].
    for (const auto& entry : node->parameter_pins) node->inputs.push_back(entry.second);
    return pin;
}

void remove_parameter_pin(Node* node, i64 index) {
    auto found = node->parameter_pins.find(index);
    if (found == node->parameter_pins.end()) {
        const Parameter_Info* d = get_parameter_info(node, index);
        runtime_assertion(fmt::format("Pin does not exist for parameter '{}' on '{}' node", d ? d->name : "",
                                      node->info ? node->info->label : ""));
        return;
    }
    Input_Pin* pin = found->second;
    // The pointer is saved first because erasing invalidates the iterator. The map entry has to go
    // too, as remove_pin deletes the pin and does not touch this map.
    node->parameter_pins.erase(found);
    remove_pin(node, pin);
}

// Finds the pin by address among the inputs, then the outputs, takes it off the list and deletes
// it. Parameter pins go through remove_parameter_pin, which also clears their map entry.
void remove_pin(Node* node, Any_Pin_Ptr pin) {
    auto in = std::find(node->inputs.begin(), node->inputs.end(), pin.pin);
    if (in != node->inputs.end()) {
        Input_Pin* p = *in;
        node->inputs.erase(in);
        delete_pin(p);
        return;
    }
    auto out = std::find(node->outputs.begin(), node->outputs.end(), pin.pin);
    if (out != node->outputs.end()) {
        Output_Pin* p = *out;
        node->outputs.erase(out);
        delete_pin(p);
        return;
    }
    runtime_assertion(fmt::format("Pin ({}) does not exist in inputs or outputs", fmt::ptr(pin.pin)));
}

// Breaks all links, frees a unique info and deletes the pin; null is ignored. The node's own list
// is not touched, so remove_pin takes the pin off it beforehand. The loops take the last link
// afresh each time because unlink_pin shortens the vector.
void delete_pin(Any_Pin_Ptr any) {
    if (!any.pin) return;
    if (Output_Pin* out = any.output()) {
        while (!out->links.empty()) unlink_pin(out, static_cast<Input_Pin*>(out->links.back()));
        // The info goes before the pin, since delete_pin_info reaches the registry through the
        // pin's parent.
        if (out->info && out->info->unique) delete_pin_info(out);
        delete out;
    } else if (Input_Pin* in = any.input()) {
        while (!in->links.empty()) unlink_pin(static_cast<Output_Pin*>(in->links.back()), in);
        if (in->info && in->info->unique) delete_pin_info(in);
        delete in;
    }
}

Check_Result check_link(Registry* registry, Output_Pin* output, Input_Pin* input, bool ignore_singleton_limits) {
    // A missing end is refused with an empty message.
    if (!output || !input) return {false, {}};
    return check_link_rules(registry, output, input, ignore_singleton_limits, false);
}

Check_Result link_pin(Registry* registry, Output_Pin* output, Input_Pin* input) {
    if (!output || !input) return {false, {}};
    const bool output_singleton = is_singleton(output);
    const bool input_singleton = is_singleton(input);

    // Decide before changing anything: a refused pair must leave every existing link in place. The
    // links of a singleton side are about to go, so the singleton limits do not apply, and an existing
    // link between the two stands in the way only when neither side is a singleton (otherwise it is
    // removed and made again).
    Check_Result r;
    if (contains(output->links, input) && !output_singleton && !input_singleton)
        r = {false, "Connection already exists"};
    else
        r = check_link_rules(registry, output, input, true, true);
    if (!r.ok) {
        core::log_warning("Tried to connect unconnectable pins: {} - ({} -> {})", r.message, pin_label(output),
                          pin_label(input));
        return r;
    }

    // The old links go only after the pair is accepted. The cycle rule has the same answer before
    // and after: these links leave the output's node or enter the input's node, and in an acyclic
    // graph no path from the input's node to the output's uses them.
    if (output_singleton)
        while (!output->links.empty()) unlink_pin(output, static_cast<Input_Pin*>(output->links.back()));
    if (input_singleton)
        while (!input->links.empty()) unlink_pin(static_cast<Output_Pin*>(input->links.back()), input);
    // Each link is recorded on both pins, and unlink_pin expects to find it on both.
    output->links.push_back(input);
    input->links.push_back(output);
    return r;
}

void unlink_pin(Output_Pin* output, Input_Pin* input) {
    // Both ends are checked before either is changed, so a failed call leaves both lists
    // untouched.
    if (!output || !input || !contains(output->links, input) || !contains(input->links, output)) {
        runtime_assertion(fmt::format("Tried to unlink pins that are not linked ({} -> {})", fmt::ptr(output),
                                      fmt::ptr(input)));
        return;
    }
    unordered_remove(&output->links, input);
    unordered_remove(&input->links, output);
}

bool node_reaches(Node* from, Node* to) {
    // Every query starts with an empty list of visited nodes, as links may have changed since the
    // last one.
    std::vector<Node*> seen;
    return reaches(from, to, &seen);
}

}  // namespace graph
