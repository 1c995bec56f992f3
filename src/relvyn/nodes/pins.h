#pragma once
// Pin typing: whether a node works on planet data, which kind of data (terrain, planet, or either
// still open) a pin carries given its connections, and whether two pins may be linked.
#include <unordered_map>

#include "graph/graph.h"
#include "relvyn/nodes/node.h"

namespace relvyn::nodes {

// Texture types of flat terrains and of planets; every other type belongs to neither.
inline constexpr Texture_Type_Set TERRAIN_TEXTURE_TYPES =
    texture_types({Texture_Type::Heightmap, Texture_Type::Mask, Texture_Type::Domain, Texture_Type::Color});
inline constexpr Texture_Type_Set PLANET_TEXTURE_TYPES = texture_types(
    {Texture_Type::Planet_Heightmap, Texture_Type::Planet_Mask, Texture_Type::Planet_Color, Texture_Type::Planet_Domain});

// A set of the two kinds a pin can carry, one byte: bit 0 terrain, bit 1 planet. Both: undecided;
// none: the pin carries neither kind.
using Pin_Soft_Type = u8;
inline constexpr Pin_Soft_Type SOFT_TERRAIN = 1;
inline constexpr Pin_Soft_Type SOFT_PLANET = 2;

// Answers already given, per pin (both directions); the caller empties it when links may have changed.
using Soft_Type_Cache = std::unordered_map<const graph::Pin*, Pin_Soft_Type>;

// The kinds the pin's own texture types allow.
Pin_Soft_Type own_soft_type(const graph::Pin* pin);

// The descriptor says planet, or a node linked into one of the node's inputs is a planet node
// (upstream, transitively).
bool is_planet(const graph::Node* node);

// An undecided pin takes the kind of what lies upstream: an input through its first link, else (like an
// output) through the first linked input of its node that is undecided by its own types. With nothing
// decided upstream it stays undecided.
Pin_Soft_Type get_pin_soft_type(const graph::Input_Pin* pin, Soft_Type_Cache* cache);
Pin_Soft_Type get_pin_soft_type(const graph::Output_Pin* pin, Soft_Type_Cache* cache);

// The registry's pin rule: the two pins' texture type sets are both empty or share a type; otherwise
// "Pins have different types".
graph::Check_Result check_pin_compatibility(graph::Output_Pin* output, graph::Input_Pin* input);

}  // namespace relvyn::nodes
