// The Planet Warp Noise node: the planet twin of Warp Noise, whose builder holds both tables.
#include "relvyn/nodes/node_planet_warp_noise.h"

#include "relvyn/nodes/node_warp_noise.h"

namespace relvyn::nodes {

void build_node_planet_warp_noise_info(Node_Info* out) { build_warp_noise_info(out, true); }

}  // namespace relvyn::nodes
