// Evaluating a graph at a time: automation, modulation with its per-step cache, node updates and the
// removal of parameter pins that are no longer shown; and the walk over what a modulator drives.
#include <algorithm>
#include <new>
#include <unordered_map>

#include "graph/graph.h"

namespace graph {

namespace {

// A standard allocator over the calling thread's temporary arena: frees are no-ops there, and the
// whole lot goes when the arena is reset.
template <class T>
struct Temp_Allocator {
    using value_type = T;
    core::Allocator allocator;

    explicit Temp_Allocator(core::Allocator a) : allocator(a) {}
    template <class U>
    Temp_Allocator(const Temp_Allocator<U>& other) : allocator(other.allocator) {}

    T* allocate(usize n) {
        void* p = core::mem_alloc(n * sizeof(T), alignof(T), allocator);
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, usize) { core::mem_free(p, allocator); }
    template <class U>
    bool operator==(const Temp_Allocator<U>& other) const {
        // Equal allocators may free each other's memory, so both the procedure and its data have
        // to match.
        return allocator.procedure == other.allocator.procedure && allocator.data == other.allocator.data;
    }
};

bool is_active_modulator(const Node* m) {
    return m && m->vtable && m->vtable->modulator_output && !m->disabled && m->on;
}

f64 clamp01(f64 v) { return std::clamp(v, 0.0, 1.0); }

}  // namespace

// Holds the signal of each modulator already evaluated in this step, so one that drives several
// parameters runs once and gives them all the same signal.
struct Modulation_Cache {
    using Entry = std::pair<Node* const, Modulator_Signal>;
    std::unordered_map<Node*, Modulator_Signal, std::hash<Node*>, std::equal_to<Node*>, Temp_Allocator<Entry>> signals;

    explicit Modulation_Cache(core::Allocator a) : signals(16, std::hash<Node*>{}, std::equal_to<Node*>{}, Temp_Allocator<Entry>(a)) {}
};

// Passes an existing cache through and makes one for null, so get_modulator_output can also be
// called on its own. The result is valid until the temporary arena is reset, which must not happen
// during a step.
Modulation_Cache* init_node_modulation_cache(Modulation_Cache* cache) {
    if (cache) return cache;
    // Never destroyed: the cache and everything it allocates live in the temporary arena.
    const core::Allocator temp = core::context().temp_allocator;
    void* memory = core::mem_alloc(sizeof(Modulation_Cache), alignof(Modulation_Cache), temp);
    if (!memory) throw std::bad_alloc();
    return ::new (memory) Modulation_Cache(temp);
}

void apply_parameter_automation(Graph_Context* ctx, f64 t) {
    for (Node* node : ctx->nodes) {
        for (auto& [index, automation] : node->parameter_automation) {
            if (automation.disabled) continue;
            // At most four components are automated; a lane without keys leaves its component as
            // it was.
            const i64 n = std::min<i64>(get_parameter_component_count(get_parameter_type(node, index)), 4);
            for (i64 c = 0; c < n; ++c) {
                const Lane& lane = automation.lanes[static_cast<usize>(c)];
                if (lane.keys.empty()) continue;
                const f64 v = curve::get_lane_value_at_time(lane.keys, lane.loop_mode, t, 0);
                set_component_from_normalized_f64(node, index, c, clamp01(v));
            }
        }
    }
}

// Sums the signals of the active modulators linked to one parameter's pin and writes the result
// into the parameter. It calls itself for the modulators' own parameters first, so the links
// between modulators must not form a cycle: a signal enters the cache only after that recursion.
void get_modulator_output(Node* node, i64 index, Modulation_Cache* cache, f64 t) {
    cache = init_node_modulation_cache(cache);
    auto pin_entry = node->parameter_pins.find(index);
    if (pin_entry == node->parameter_pins.end()) return;
    Input_Pin* pin = pin_entry->second;

    Modulator_Signal sum{0, 0, 0};
    bool contributed = false;
    for (Output_Pin* out : pin->inputs()) {
        Node* m = out->parent;
        if (!is_active_modulator(m)) continue;
        Modulator_Signal signal;
        auto cached = cache->signals.find(m);
        if (cached != cache->signals.end()) {
            signal = cached->second;
        } else {
            // The modulator's own modulated parameters are brought up to date before it emits.
            std::vector<i64> own;
            // The indices are copied so that the walk does not depend on the map staying unchanged
            // while the calls below run.
            for (const auto& entry : m->parameter_pins) own.push_back(entry.first);
            for (i64 k : own) get_modulator_output(m, k, cache, t);
            signal = m->vtable->modulator_output(m, t);
            // The recursion may have added entries and rehashed the map, so the signal is inserted
            // by key and the earlier iterator is not used again.
            cache->signals.emplace(m, signal);
        }
        for (usize c = 0; c < 3; ++c) sum[c] += signal[c];
        contributed = true;
    }
    // With no active modulator the parameter keeps its value, such as the one automation has just
    // written.
    if (!contributed) return;

    const core::Type type = get_parameter_type(node, index);
    const i64 count = get_parameter_component_count(type);
    const auto ranges = node->parameter_modulation_bounds.find(index);
    for (i64 c = 0; c < std::min<i64>(count, 3); ++c) {
        // Maps a signal from [-1, 1] to [0, 1], then into the parameter's bounds. With bounds
        // [0.2, 0.6], a sum of 0.5 gives v = 0.75 and writes 0.2 + 0.4 * 0.75 = 0.5; a sum of 0
        // lands in the middle, at 0.4.
        const f64 v = (sum[static_cast<usize>(c)] + 1) * 0.5;
        f64 low = 0, high = 1;
        if (ranges != node->parameter_modulation_bounds.end()) {
            low = ranges->second[static_cast<usize>(c)][0];
            high = ranges->second[static_cast<usize>(c)][1];
        }
        set_component_from_normalized_f64(node, index, c, clamp01(low + (high - low) * v));
    }
    // The signal has three channels, so a fourth component gets a fixed value: 1 for Color_Rgba, 0
    // for the gradient and the plain vector. This replaces whatever automation wrote there in the
    // same step.
    if (type == core::type_of<Color_Rgba>())
        set_component_from_normalized_f64(node, index, 3, 1);
    else if (type == core::type_of<Color_Rgba_Gradient>() || type == core::type_of<f64[4]>())
        set_component_from_normalized_f64(node, index, 3, 0);
}

std::vector<std::string> get_node_tabs(Node* node) {
    std::vector<std::string> tabs;
    if (node && node->vtable && node->vtable->get_tabs) node->vtable->get_tabs(node, &tabs);
    // A node without tabs gets one with an empty name, so callers looping over the tabs still ask
    // for its parameters once.
    if (tabs.empty()) tabs.emplace_back();
    return tabs;
}

// A parameter counts as visible if any tab lists it, not just the one on display. Entries that
// match no parameter name are skipped.
void remove_non_visible_parameter_pins(Node* node) {
    std::set<i64> visible;
    for (const std::string& tab : get_node_tabs(node)) {
        for (const std::string& entry : get_node_parameters(node, tab)) {
            const std::string_view name = get_tab_entry_parameter_name(entry);
            auto found = node->info->parameter_name_map.find(std::string(name));
            if (found != node->info->parameter_name_map.end()) visible.insert(found->second);
        }
    }
    // Collected first, because removing pins while walking the map would invalidate the walk. The
    // second lookup covers an index that an earlier removal has already taken out.
    std::vector<i64> hidden;
    for (const auto& entry : node->parameter_pins)
        if (!visible.contains(entry.first)) hidden.push_back(entry.first);
    for (i64 index : hidden)
        if (node->parameter_pins.contains(index)) remove_parameter_pin(node, index);
}

// The order matters: modulation overwrites automation where both drive a parameter, and the node
// updates then see the final values. Pins are pruned last, so the tabs and parameters asked for
// reflect the state after the updates.
void update_graph(Graph_Context* ctx, f64 t) {
    apply_parameter_automation(ctx, t);

    // Walked by position, so a node type's procedure that adds a node to the graph does not
    // invalidate the walk.
    Modulation_Cache* cache = init_node_modulation_cache(nullptr);
    for (usize i = 0; i < ctx->nodes.size(); ++i) {
        Node* node = ctx->nodes[i];
        std::vector<i64> pinned;
        for (const auto& entry : node->parameter_pins) pinned.push_back(entry.first);
        for (i64 index : pinned) get_modulator_output(node, index, cache, t);
    }

    for (usize i = 0; i < ctx->nodes.size(); ++i) {
        Node* node = ctx->nodes[i];
        if (node->vtable->update) node->vtable->update(node);
        if (node->vtable->update_from_time) node->vtable->update_from_time(node, t);
    }

    for (usize i = 0; i < ctx->nodes.size(); ++i)
        if (!ctx->nodes[i]->parameter_pins.empty()) remove_non_visible_parameter_pins(ctx->nodes[i]);
}

void traverse(Node* node, std::set<Node_Parameter>* out) {
    for (Output_Pin* pin : node->outputs) {
        for (Input_Pin* linked : pin->outputs()) {
            Node* d = linked->parent;
            if (!d) continue;
            for (const auto& [index, parameter_pin] : d->parameter_pins) {
                // A link leads to the node but not to the parameter's index, so the index is found
                // by looking for the node's parameter pins among the links. Only links of the
                // first output count, even when d was reached through another; the loop over
                // outputs ensures that there is a first.
                const std::vector<Pin*>& first_links = node->outputs.front()->links;
                if (std::find(first_links.begin(), first_links.end(), parameter_pin) != first_links.end())
                    out->insert(Node_Parameter{d, index});
            }
            // A driven modulator passes the influence on: if A drives a parameter of B and B one
            // of C, starting at A gives both. Disabled modulators are followed too.
            if (d->vtable && d->vtable->modulator_output) traverse(d, out);
        }
    }
}

// The set removes duplicates, so a parameter reached by two routes is listed once, and the result
// comes in the order of Node_Parameter.
std::vector<Node_Parameter> get_modulated_parameters(Node* node) {
    std::set<Node_Parameter> found;
    traverse(node, &found);
    return {found.begin(), found.end()};
}

}  // namespace graph
