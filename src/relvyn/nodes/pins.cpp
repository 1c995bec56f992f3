// Pin typing and the pin rule of the registry.
#include <unordered_set>
#include <vector>

#include "relvyn/nodes/pins.h"

namespace relvyn::nodes {

namespace {

// A null pin and a pin without a descriptor both give the empty set: `own_soft_type` then answers
// 0, and `check_pin_compatibility` matches such a pin only with another empty one.
Texture_Type_Set texture_set(const graph::Pin* pin) {
    // Pin descriptors are the graph's Pin_Info (the registry's pin record type).
    return pin && pin->info ? reinterpret_cast<const Pin_Info*>(pin->info)->texture_data_type : 0;
}

constexpr Pin_Soft_Type UNDECIDED = SOFT_TERRAIN | SOFT_PLANET;

// The first input of the node that its own types leave undecided and that has a link.
const graph::Input_Pin* first_undecided_linked_input(const graph::Node* node) {
    if (!node) return nullptr;
    // The test uses the inputs' own types, not their resolved kind, so nothing recurses here; the
    // caller follows the pin returned.
    for (const graph::Input_Pin* q : node->inputs)
        if (!q->links.empty() && own_soft_type(q) == UNDECIDED) return q;
    return nullptr;
}

}  // namespace

// A pin that accepts Heightmap and Planet_Heightmap gives 1 | 2 = 3, undecided; Heightmap alone
// gives 1; a type outside both sets gives 0.
Pin_Soft_Type own_soft_type(const graph::Pin* pin) {
    const Texture_Type_Set set = texture_set(pin);
    Pin_Soft_Type t = 0;
    if (set & TERRAIN_TEXTURE_TYPES) t |= SOFT_TERRAIN;
    if (set & PLANET_TEXTURE_TYPES) t |= SOFT_PLANET;
    return t;
}

bool is_planet(const graph::Node* node) {
    if (!node) return false;
    // Upstream nodes are visited once each, so shared ancestors cost nothing more.
    std::vector<const graph::Node*> pending{node};
    // The start node counts as seen from the beginning, so a chain of links that leads back to it
    // adds nothing to `pending`.
    std::unordered_set<const graph::Node*> seen{node};
    while (!pending.empty()) {
        const graph::Node* n = pending.back();
        pending.pop_back();
        const Node_Info* info = terrain_info(n->info);
        if (info && info->planet) return true;
        for (const graph::Input_Pin* pin : n->inputs)
            for (const graph::Pin* upstream : pin->links)
                if (upstream && upstream->parent && seen.insert(upstream->parent).second) pending.push_back(upstream->parent);
    }
    return false;
}

Pin_Soft_Type get_pin_soft_type(const graph::Input_Pin* pin, Soft_Type_Cache* cache) {
    if (!pin) return 0;
    if (cache) {
        auto found = cache->find(pin);
        if (found != cache->end()) return found->second;
    }
    Pin_Soft_Type t = own_soft_type(pin);
    // Only the value 3 is looked up through the graph; 0 and a single kind are final.
    if (t == UNDECIDED) {
        if (!pin->links.empty()) {
            t = get_pin_soft_type(static_cast<const graph::Output_Pin*>(pin->links.front()), cache);
        } else if (const graph::Input_Pin* q = first_undecided_linked_input(pin->parent)) {
            // This input has no link, so the pin found is another input of the node, and the
            // recursion goes on through that one's first link.
            t = get_pin_soft_type(q, cache);
        }
    }
    // An answer that stayed undecided is stored as well, so later calls do not repeat the walk.
    if (cache) (*cache)[pin] = t;
    return t;
}

Pin_Soft_Type get_pin_soft_type(const graph::Output_Pin* pin, Soft_Type_Cache* cache) {
    if (!pin) return 0;
    if (cache) {
        auto found = cache->find(pin);
        if (found != cache->end()) return found->second;
    }
    Pin_Soft_Type t = own_soft_type(pin);
    if (t == UNDECIDED)
        if (const graph::Input_Pin* q = first_undecided_linked_input(pin->parent)) t = get_pin_soft_type(q, cache);
    if (cache) (*cache)[pin] = t;
    return t;
}

graph::Check_Result check_pin_compatibility(graph::Output_Pin* output, graph::Input_Pin* input) {
    const Texture_Type_Set a = texture_set(output);
    const Texture_Type_Set b = texture_set(input);
    // One shared type is enough: {Heightmap, Mask} links with {Mask}. An empty set against a
    // filled one is refused.
    if ((a == 0 && b == 0) || (a & b) != 0) return {true, {}};
    return {false, "Pins have different types"};
}

}  // namespace relvyn::nodes
