// The drivers that live in the node: keyframe automation and randomization, the driver cycle of the
// parameter panel, key recording and random values.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "graph/graph.h"
#include "graph/random.h"

namespace graph {

namespace {

// Keys within this time of the recording time are overwritten instead of joined by a new key.
constexpr f64 KEY_TIME_TOLERANCE = 1.0 / 120.0;

// Used in assertion messages; gives an empty name when the index has no parameter info.
std::string_view parameter_name(const Node* node, i64 index) {
    const Parameter_Info* d = get_parameter_info(node, index);
    return d ? std::string_view(d->name) : std::string_view{};
}

// Limited to 4 because drivers keep four lanes or ranges per parameter, and the callers loop up to
// this count.
i64 component_count(const Node* node, i64 index) {
    return std::min<i64>(get_parameter_component_count(get_parameter_type(node, index)), 4);
}

// Removes whatever driver the parameter has.
void remove_parameter_driver(Node* node, i64 index) {
    // Afterwards the parameter has no override, which add_parameter_automation and
    // add_parameter_randomization demand before they accept it.
    switch (get_parameter_override(node, index)) {
    case Parameter_Override::None: break;
    case Parameter_Override::Automation: remove_parameter_automation(node, index); break;
    case Parameter_Override::Pin: remove_parameter_pin(node, index); break;
    case Parameter_Override::Randomization: remove_parameter_randomization(node, index); break;
    }
}

// One step forward through None, Automation, Pin and back to None. Randomization is not part of
// the cycle; a step from it leads to None.
void cycle_step(Node* node, i64 index) {
    switch (get_parameter_override(node, index)) {
    case Parameter_Override::None: add_parameter_automation(node, index); break;
    case Parameter_Override::Automation:
        remove_parameter_automation(node, index);
        add_parameter_pin(node, index);
        break;
    case Parameter_Override::Pin: remove_parameter_pin(node, index); break;
    case Parameter_Override::Randomization: remove_parameter_randomization(node, index); break;
    }
}

void set_component_key(Node* node, i64 index, i64 component, f64 time, Automation* automation) {
    if (component < 0 || component >= 4) return;
    // Keys hold normalized values, so the recorded value is the parameter's current one converted
    // to that scale, not the raw field.
    const f64 n = get_component_as_normalized_f64(node, index, component);
    Lane& lane = automation->lanes[static_cast<usize>(component)];

    curve::Key* near = nullptr;
    // With several keys inside the tolerance the last one in the list wins. Example: for a key at
    // 1.000, recording at 1.005 hits it (0.005 is within 1/120, about 0.0083), while recording at
    // 1.010 adds a new key.
    for (curve::Key* key : lane.keys)
        if (std::fabs(key->position - time) <= KEY_TIME_TOLERANCE) near = key;
    if (near) {
        // Only the value changes; the key keeps its own position and does not move to the
        // recording time.
        near->value = n;
        return;
    }
    const core::Type generic = get_parameter_generic_type(get_parameter_type(node, index));
    // Bool and enum values have nothing meaningful in between, so their keys are added with the
    // stepped flag set.
    const bool stepped = generic == core::type_bool() || generic == core::type_of<Parameter_Enum>();
    curve::add_key_to_array(&lane.keys, stepped, time, n);
    // Only the first key switches the lane to visible; later keys leave the setting alone, so a
    // lane hidden by then stays hidden.
    if (lane.keys.size() == 1) lane.visible = true;
}

}  // namespace

void add_parameter_automation(Node* node, i64 index) {
    // Any existing driver blocks the call, an earlier automation included, so recorded keys are
    // never replaced by an empty automation.
    const Parameter_Override current = get_parameter_override(node, index);
    if (current != Parameter_Override::None) {
        runtime_assertion(fmt::format("Tried to add parameter automation to parameter with existing override ('{}')",
                                      parameter_name(node, index)));
        return;
    }
    node->parameter_automation.try_emplace(index);
}

void remove_parameter_automation(Node* node, i64 index) {
    auto found = node->parameter_automation.find(index);
    if (found == node->parameter_automation.end()) {
        runtime_assertion("Tried to remove automation mapping that doesn't exist");
        return;
    }
    // Must come before the erase, which destroys the entry and invalidates `found`.
    delete_automation(&found->second);
    node->parameter_automation.erase(found);
}

void remove_all_automation(Node* node) {
    // The indices are collected first because each removal erases from the map, which would
    // invalidate an iterator walking it.
    std::vector<i64> indices;
    for (const auto& entry : node->parameter_automation) indices.push_back(entry.first);
    for (i64 index : indices) remove_parameter_automation(node, index);
}

void add_parameter_randomization(Node* node, i64 index) {
    if (get_parameter_override(node, index) != Parameter_Override::None) {
        runtime_assertion(fmt::format("Tried to add parameter randomization to parameter with existing override ('{}')",
                                      parameter_name(node, index)));
        return;
    }
    Component_Ranges ranges;
    // Every component starts with the whole normalized range from 0 to 1.
    ranges.fill({0, 1});
    node->parameter_randomization[index] = ranges;
}

void remove_parameter_randomization(Node* node, i64 index) {
    if (node->parameter_randomization.erase(index) == 0)
        runtime_assertion("Tried to remove randomization mapping that doesn't exist");
}

void cycle_parameter_override(Node* node, i64 index, bool reverse) {
    cycle_step(node, index);
    // The cycle has three states, so two steps forward equal one step back: from Automation
    // through Pin to None. From Randomization the two steps end at Automation.
    if (reverse) cycle_step(node, index);
}

void cycle_parameter_overrides(const Parameter_Override_Change& change) {
    if (change.nodes.empty()) return;
    // Compared across all nodes before any is changed; testing inside the loop below would see
    // drivers it had just replaced.
    const Parameter_Override first = get_parameter_override(change.nodes[0], change.index);
    bool mixed = false;
    for (const Node* node : change.nodes)
        if (get_parameter_override(node, change.index) != first) mixed = true;

    for (Node* node : change.nodes) {
        if (change.randomize) {
            remove_parameter_driver(node, change.index);
            add_parameter_randomization(node, change.index);
        } else if (mixed) {
            // Nodes that disagree are all brought to None first, so the next call finds them equal
            // and cycles them together. A randomize request comes before this and applies to mixed
            // nodes too.
            remove_parameter_driver(node, change.index);
        } else {
            cycle_parameter_override(node, change.index, change.reverse);
        }
        // Tested after the change: a key is set only on nodes that end up automated, for all
        // components.
        if (change.key_now && get_parameter_override(node, change.index) == Parameter_Override::Automation)
            set_parameter_key(node, change.index, -1, change.time);
    }
}

void set_parameter_key(Node* node, i64 index, i64 component, f64 time) {
    // Without automation there is nothing to record into, and the call quietly does nothing.
    if (!node->parameter_automation.contains(index)) return;
    // Runs before set_component_key reads the normalized values, since a key stores its value
    // relative to the bounds.
    fit_parameter_bounds(node);
    Automation* automation = &node->parameter_automation.at(index);
    if (component == -1) {
        for (i64 c = 0; c < component_count(node, index); ++c) set_component_key(node, index, c, time, automation);
        return;
    }
    set_component_key(node, index, component, time, automation);
}

void update_all_automation_tangents(Graph_Context* graph) {
    // Walks all lanes of all automated parameters. The overwrite in set_component_key changes a
    // key's value without recomputing tangents itself.
    for (Node* node : graph->nodes)
        for (auto& entry : node->parameter_automation)
            for (Lane& lane : entry.second.lanes) curve::update_key_tangents(lane.keys);
}

void randomize_parameter(Node* node, i64 index, i64 component) {
    auto found = node->parameter_randomization.find(index);
    if (found == node->parameter_randomization.end()) return;
    // A copy, so the draws do not depend on the map entry while components are being set.
    const Component_Ranges ranges = found->second;
    auto draw = [&](i64 c) {
        if (c < 0 || c >= 4) return;
        auto [low, high] = ranges[static_cast<usize>(c)];
        // A pair that is not finite (a damaged file) is the whole range, never a NaN value.
        if (!std::isfinite(low) || !std::isfinite(high)) low = 0, high = 1;
        // With the range 0.2 to 0.6 and a draw of 0.5 this is 0.2 + 0.4 * 0.5 = 0.4. For an equal
        // pair such as (0.5, 0.5) the sum reaches high, and the next step gives back low.
        f64 value = low + (high - low) * random_unit();
        // Rounding can carry the sum onto the high end, which the interval leaves out.
        if (value >= high) value = std::max(low, high * 0.9999999999999998);
        set_component_from_normalized_f64(node, index, c, value);
    };
    if (component == -1) {
        for (i64 c = 0; c < component_count(node, index); ++c) draw(c);
        return;
    }
    draw(component);
}

void randomize_parameter_values(Node* node, i64 index) {
    f64 u[4];
    // Unlike randomize_parameter this needs no randomization entry and ignores its ranges. Four
    // numbers are drawn however many components the parameter has.
    for (f64& v : u) v = random_unit();
    const core::Type type = get_parameter_type(node, index);
    // These types hold a lower and an upper value, so the draws are put in order: 0.8 and 0.3 are
    // stored as 0.3 and 0.8.
    if ((type == core::type_of<Min_Max_Int>() || type == core::type_of<Min_Max_Float>()) && u[0] > u[1])
        std::swap(u[0], u[1]);
    for (i64 c = 0; c < component_count(node, index); ++c) set_component_from_normalized_f64(node, index, c, u[c]);
}

}  // namespace graph
