// The Export Color node: the image export descriptor it shares with the other image export
// types, and the rows of its tab.
#include "relvyn/nodes/node_export_color.h"

#include "relvyn/nodes/pins.h"

namespace relvyn::nodes {

namespace {

void get_parameters(graph::Node* gnode, std::string_view tab, std::vector<std::string>* res) {
    const auto* node = graph::node_as<Node_Export_Color>(gnode);
    if (!node) return;
    append_image_export_rows(Export_Kind::Color, is_planet(gnode), node->snap_mode, tab, res);
}

}  // namespace

void build_node_export_color_info(Node_Info* out) {
    build_image_export_info(out, Export_Kind::Color);
    out->base.vtable.get_parameters = get_parameters;
}

}  // namespace relvyn::nodes
