#pragma once
// The update of the node types whose specialized techniques come in a terrain form and a planet form,
// the terrain one first (USE_HEIGHTMAP or USE_TERRAIN, then USE_PLANET).
#include "graph/graph.h"
#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/pins.h"

namespace relvyn::nodes {

inline constexpr u128 TERRAIN_SPECIALIZATION = 0;
inline constexpr u128 PLANET_SPECIALIZATION = 1;

// The type check (`checked_node`), the common update, then the specialization for the node's mode.
// Returns the record, none for a node of another type, for updates that have more to set.
template <class T>
T* terrain_or_planet_update(graph::Node* node) {
    T* n = checked_node<T>(node);
    if (!n) return nullptr;
    update(node);
    n->node.shaders_specialization_target = is_planet(node) ? PLANET_SPECIALIZATION : TERRAIN_SPECIALIZATION;
    return n;
}

// `terrain_or_planet_update` as a node type's update procedure.
template <class T>
void update_terrain_or_planet(graph::Node* node) {
    terrain_or_planet_update<T>(node);
}

}  // namespace relvyn::nodes
