// The Export Heightmap node: the image export descriptor it shares with the other image export
// types, and the rows of its tab.
#include "relvyn/nodes/node_export_heightmap.h"

#include "relvyn/nodes/pins.h"

namespace relvyn::nodes {

namespace {

void get_parameters(graph::Node* gnode, std::string_view tab, std::vector<std::string>* res) {
    const auto* node = graph::node_as<Node_Export_Heightmap>(gnode);
    if (!node) return;
    append_image_export_rows(Export_Kind::Heightmap, is_planet(gnode), node->snap_mode, tab, res);
}

}  // namespace

void build_node_export_heightmap_info(Node_Info* out) {
    build_image_export_info(out, Export_Kind::Heightmap);
    out->base.vtable.get_parameters = get_parameters;
}

}  // namespace relvyn::nodes
