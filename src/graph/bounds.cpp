// Per-node parameter overrides: bounds (keeping values and automation keys consistent with them),
// modulation ranges and labels; the value text of the curve editor; the search for parameters that
// differ from a reference graph; and the pin check between node types.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "graph/graph.h"
#include "graph/mapping.h"

namespace graph {

// Names the parameter whose curve is being shown as text. format_parameter_value reads it on each
// call and returns an empty view while its node is null.
Curve_Editor_Parameter curve_editor_parameter;

namespace {

// Exponent for the conversions between normalised and absolute values. A missing descriptor or a
// stored power of 0 gives 1, so callers can pass the result on unchecked.
f64 power_of(const Node* node, i64 index) {
    const Parameter_Info* d = get_parameter_info(node, index);
    return d && d->power != 0 ? d->power : 1;
}

// Hands f a pointer to the key, so callers rewrite key->value in place. It goes through all lanes,
// because the keys of all of them are normalised under the same parameter bounds.
template <class F>
void for_each_key(Automation* automation, F&& f) {
    for (Lane& lane : automation->lanes)
        for (curve::Key* key : lane.keys) f(key);
}

// Component c lies at byte d->offset + c * 8 of the node record: with an offset of 200, component
// 2 is read from byte 216. Nothing is checked here, so the caller must pass a numeric parameter
// and a c below its component count.
f64 read_component(const Node* node, const Parameter_Info* d, i64 c) {
    f64 v;
    std::memcpy(&v, reinterpret_cast<const u8*>(node) + d->offset + c * 8, sizeof v);
    return v;
}

}  // namespace

// Limits the stored value and the automation keys to the range but leaves the bounds override
// alone. The keys are decoded under the bounds now in force, so a caller that is about to change
// those bounds must call this first.
void clamp_parameter_to_bounds(Node* node, i64 index, f64 low, f64 high) {
    const Parameter_Info* d = get_parameter_info(node, index);
    // Only numeric parameters hold their components as 64-bit floats; writing eight bytes into a bool
    // or an enumeration would run over the fields that follow it.
    if (!d || !is_parameter_numeric(node, index)) return;
    if (low > high) std::swap(low, high);

    const i64 n = get_parameter_component_count(d->default_.type);
    u8* field = reinterpret_cast<u8*>(node) + d->offset;
    for (i64 c = 0; c < n; ++c) {
        const f64 v = std::min(std::max(read_component(node, d, c), low), high);
        std::memcpy(field + c * 8, &v, sizeof v);
    }

    // The keys hold normalised values, so low and high cannot be compared with them directly.
    // Without automation the work ends with the field itself.
    auto automation = node->parameter_automation.find(index);
    if (automation == node->parameter_automation.end()) return;
    // Plain names, not a structured binding: clang before 16 cannot capture those in a lambda.
    const std::array<f64, 2> bounds = get_parameter_bounds(node, index);
    const f64 lo = bounds[0], hi = bounds[1];
    const f64 p = power_of(node, index);
    for_each_key(&automation->second, [&](curve::Key* key) {
        // Keys are kept 1e-7 inside the range, while the field above may sit exactly on its ends.
        // With a range of 2 to 5, a key that decodes to 7 becomes 4.9999999 and a field of 7
        // becomes 5. The result is normalised under the same lo and hi it was decoded with, since
        // the bounds have not changed.
        const f64 absolute = std::min(std::max(normalized_to_value(key->value, lo, hi, p), low + 1e-7), high - 1e-7);
        key->value = value_to_normalized(absolute, lo, hi, p);
    });
}

// Returns the range actually stored, which is wider than the one asked for when automation keys
// lie outside it. Callers that display or reuse the bounds should take the returned pair.
std::array<f64, 2> set_parameter_bounds_override(Node* node, i64 index, bool clamp, f64 low, f64 high) {
    // A range given high end first is the same range.
    if (low > high) std::swap(low, high);
    // Has to run before the override is written, because the clamp decodes the keys under the old
    // bounds. Keys clamped here then lie inside the new range, so they give the pass below no
    // reason to widen it.
    if (clamp) clamp_parameter_to_bounds(node, index, low, high);

    auto automation = node->parameter_automation.find(index);
    if (automation == node->parameter_automation.end()) {
        node->bounds_overrides[index] = {low, high};
        return {low, high};
    }

    // Keys hold normalised values: take them to absolute values under the bounds in force, widen the
    // new range to hold them all, and bring them back under the new bounds.
    // Plain names, not a structured binding: clang before 16 cannot capture those in a lambda.
    const std::array<f64, 2> bounds = get_parameter_bounds(node, index);
    const f64 lo = bounds[0], hi = bounds[1];
    const f64 p = power_of(node, index);
    for_each_key(&automation->second, [&](curve::Key* key) {
        // Until the second pass, key->value holds an absolute value. If a key decodes to 8 and the
        // range asked for is 0 to 4, the stored range becomes 0 to 8 and the key keeps its
        // meaning.
        key->value = normalized_to_value(key->value, lo, hi, p);
        low = std::min(low, key->value);
        high = std::max(high, key->value);
    });
    node->bounds_overrides[index] = {low, high};
    // Needs a pass of its own: low and high are final only once every key has been seen.
    // Normalising inside the first loop would leave early keys scaled to a range that later keys
    // still widen.
    for_each_key(&automation->second, [&](curve::Key* key) { key->value = value_to_normalized(key->value, low, high, p); });
    return {low, high};
}

// Widens the bounds of numeric parameters until their current values fit, and never narrows them.
// Parameters already within bounds get no override entry.
void fit_parameter_bounds(Node* node) {
    if (!node || !node->info) return;
    for (i64 i = 0; i < node->info->parameter_count; ++i) {
        if (!is_parameter_numeric(node, i)) continue;
        const Parameter_Info* d = get_parameter_info(node, i);
        const i64 n = get_parameter_component_count(d->default_.type);
        // All components share one pair of bounds, so only the smallest and largest matter.
        // Components 3, 12 and -1 under bounds 0 to 10 lead to an override of -1 to 12.
        f64 vmin = read_component(node, d, 0);
        f64 vmax = vmin;
        for (i64 c = 1; c < n; ++c) {
            vmin = std::min(vmin, read_component(node, d, c));
            vmax = std::max(vmax, read_component(node, d, c));
        }
        const auto [lo, hi] = get_parameter_bounds(node, i);
        // Clamping is off because the range is being fitted to the value, not the value to the
        // range. The existing bounds are merged in, and the call rescales any automation keys to
        // the new range.
        if (vmin < lo || vmax > hi) set_parameter_bounds_override(node, i, false, std::min(lo, vmin), std::max(hi, vmax));
    }
}

// Stores the range for one of up to four components, as given and without ordering its ends. A
// component outside 0 to 3 is ignored, which also protects the array index below.
void set_component_modulation_bounds(Node* node, i64 index, i64 component, f64 low, f64 high) {
    if (component < 0 || component > 3) return;
    auto [entry, inserted] = node->parameter_modulation_bounds.try_emplace(index);
    // Only a new entry is filled with the 0 to 1 default. Filling an existing one would wipe the
    // ranges set earlier for the other components.
    if (inserted) entry->second.fill({0, 1});
    entry->second[static_cast<usize>(component)] = {low, high};
}

// An override wins even when it is an empty string; with neither an override nor a descriptor the
// result is empty. The view owns no text, so it must not outlive the label it was taken from.
std::string_view get_parameter_label(const Node* node, i64 index) {
    auto found = node->parameter_label_overrides.find(index);
    if (found != node->parameter_label_overrides.end()) return found->second;
    const Parameter_Info* d = get_parameter_info(node, index);
    return d ? std::string_view(d->label) : std::string_view{};
}

// Turns a normalised curve value into the text for the parameter in curve_editor_parameter. The
// result is empty when there is no node or descriptor, when an enumeration has no members, and for
// types that are not numeric, bool or enumeration.
std::string_view format_parameter_value(f64 value) {
    Node* node = curve_editor_parameter.node;
    const i64 index = curve_editor_parameter.index;
    const Parameter_Info* d = node ? get_parameter_info(node, index) : nullptr;
    if (!d) return {};

    const core::Type generic = get_parameter_generic_type(d->default_.type);
    std::string text;
    if (is_parameter_numeric(node, index)) {
        const auto [lo, hi] = get_parameter_bounds(node, index);
        text = fmt::format("{} {}", normalized_to_value(value, lo, hi, power_of(node, index)), d->unit);
    } else if (generic == core::type_bool()) {
        text = value >= 0.5 ? "true" : "false";
    } else if (generic == core::type_of<Parameter_Enum>()) {
        const usize n = core::enum_members(d->default_.type).size();
        if (n == 0) return {};
        // Members run from the top of the curve downwards: 1 picks the first, 0 the last. With
        // four members, 0.6 gives trunc(1.6) = 1, while 0 gives 4, which the min below brings back
        // to 3. Values above 1 turn negative and end at 0.
        f64 k = std::trunc(static_cast<f64>(n) * (1 - value));
        if (!(k >= 0)) k = 0;  // NaN too
        k = std::min(k, static_cast<f64>(n - 1));
        text = get_parameter_enum_string(node, index, static_cast<i64>(k));
    } else {
        return {};
    }
    return core::temp_string(text);
}

// ---- Changed parameters ------------------------------------------------------------------------------

namespace {

// Strings are compared by content, since the bytes of two equal std::string objects can differ in
// their pointers. Other types are compared as type->size raw bytes, so both addresses must hold a
// full value of that type.
bool same_value(core::Type type, const void* a, const void* b) {
    if (type == core::type_string())
        return *static_cast<const std::string*>(a) == *static_cast<const std::string*>(b);
    return std::memcmp(a, b, type->size) == 0;
}

// Tries the strongest evidence first: the same id, then the same type if only one instance may
// exist, then the same type at nearly the same place. A match by id may have another type, so the
// caller must compare types before using it. The node needs a non-null info.
Node* find_counterpart(Node* node, Graph_Context* reference) {
    for (Node* r : reference->nodes)
        if (r->id == node->id) return r;
    const core::Type type = node->info->type;
    if (node->info->max_instances == 1) {
        for (Node* r : reference->nodes)
            if (r->info && r->info->type == type) return r;
        return nullptr;
    }
    // The first node in list order within 5 units on both axes wins. A node at (100, 100) matches
    // one at (104, 97) but not one at (106, 100).
    for (Node* r : reference->nodes)
        if (r->info && r->info->type == type && std::fabs(r->pos[0] - node->pos[0]) <= 5 &&
            std::fabs(r->pos[1] - node->pos[1]) <= 5)
            return r;
    return nullptr;
}

}  // namespace

// Compares each node with its counterpart in the reference graph, or with the descriptor's
// defaults if it has none of its type. Parameters with an override are left out of both
// comparisons. Both graphs go through update_graph first, so neither is treated as read-only.
std::vector<Node_Parameter> get_all_changed_parameters(Graph_Context* graph, Graph_Context* reference) {
    update_graph(graph, 0);
    update_graph(reference, 0);

    std::vector<Node_Parameter> changed;
    for (Node* node : graph->nodes) {
        if (!node->info) continue;
        Node* counterpart = find_counterpart(node, reference);
        // The same index in another node type would address an unrelated field, so a counterpart
        // of a different type is treated like none at all.
        if (counterpart && counterpart->info && counterpart->info->type == node->info->type) {
            for (const std::string& tab : get_node_tabs(node)) {
                for (const std::string& entry : get_node_parameters(node, tab)) {
                    auto found = node->info->parameter_name_map.find(entry);
                    // A tab can list rows that are not parameters; those have no entry in the name
                    // map and are skipped.
                    if (found == node->info->parameter_name_map.end()) continue;
                    const i64 index = found->second;
                    if (get_parameter_override(node, index) != Parameter_Override::None) continue;
                    const core::Type type = get_parameter_type(node, index);
                    if (!type) continue;
                    if (!same_value(type, get_parameter_address(node, index), get_parameter_address(counterpart, index)))
                        changed.push_back({node, index});
                }
            }
            continue;
        }
        // Without a counterpart every index is checked, whether or not a tab lists it.
        for (i64 index = 0; index < node->info->parameter_count; ++index) {
            if (get_parameter_override(node, index) != Parameter_Override::None) continue;
            const Parameter_Info* d = get_parameter_info(node, index);
            if (!d || !d->default_.type || !d->default_.data) continue;
            if (!same_value(d->default_.type, get_parameter_address(node, index), d->default_.data))
                changed.push_back({node, index});
        }
    }
    return changed;
}

// Only adds favourites; those already set on unchanged parameters stay.
void favorite_all_changed_parameters(Graph_Context* graph, Graph_Context* reference) {
    for (const Node_Parameter& p : get_all_changed_parameters(graph, reference)) p.node->parameter_favorites[p.index] = true;
}

// ---- Pin compatibility between node types -------------------------------------------------------------

namespace {

// An empty list accepts every node type. Otherwise the type must be listed, and a missing node
// type is looked up as a null entry.
bool lists(const Pin_Info_Base* pin, const Node_Info_Base* type) {
    if (pin->compatible_types.empty()) return true;
    const core::Type t = type ? type->type : nullptr;
    return std::find(pin->compatible_types.begin(), pin->compatible_types.end(), t) != pin->compatible_types.end();
}

// A blank record of the node type (a bare node when the type's record cannot be made) with only
// `info` set.
struct Blank_Parent {
    Node* node = nullptr;
    // Also tells the destructor how the node was allocated: a set type means core::new_value, none
    // means plain new. Each needs its matching release.
    core::Type record_type = nullptr;  // none: a bare `Node`

    explicit Blank_Parent(Node_Info_Base* info) {
        if (info && info->type) {
            node = static_cast<Node*>(core::new_value(info->type, core::heap_allocator()));
            if (node) record_type = info->type;
        }
        if (!node) node = new Node;
        node->info = info;
    }
    ~Blank_Parent() {
        if (record_type)
            core::delete_value(record_type, node, core::heap_allocator());
        else
            delete node;
    }
    // The destructor frees the node, so a copy would free it twice.
    Blank_Parent(const Blank_Parent&) = delete;
    Blank_Parent& operator=(const Blank_Parent&) = delete;
};

}  // namespace

// Here a is the output side and b the input side. Each pin's list must accept the other node's
// type before the registry's own check is asked; without such a check the two lists decide alone.
bool check_pin_info_compatibility(Registry* registry, Node_Info_Base* a, Pin_Info_Base* pin_a, Node_Info_Base* b,
                                  Pin_Info_Base* pin_b) {
    if (!lists(pin_b, a)) return false;
    if (!lists(pin_a, b)) return false;
    if (!registry || !registry->check_pin_compatibility) return true;

    // The registry's check takes linked-up pins rather than descriptors, so temporary pins are
    // built on blank parents. These live until the function returns, which covers the call.
    const Blank_Parent parent_a(a);
    const Blank_Parent parent_b(b);
    Output_Pin output;
    output.parent = parent_a.node;
    output.info = pin_a;
    Input_Pin input;
    input.parent = parent_b.node;
    input.info = pin_b;
    return registry->check_pin_compatibility(&output, &input).ok;
}

}  // namespace graph
