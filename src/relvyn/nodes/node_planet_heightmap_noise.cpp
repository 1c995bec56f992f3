// The Planet Noise node: the planet twin of Noise, whose builder holds both tables.
#include "relvyn/nodes/node_planet_heightmap_noise.h"

#include "relvyn/nodes/node_heightmap_noise.h"

namespace relvyn::nodes {

void build_node_planet_heightmap_noise_info(Node_Info* out) { build_noise_info(out, true); }

}  // namespace relvyn::nodes
