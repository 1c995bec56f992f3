// The import and export types' tag rows: the file fields and buttons of the image, model and export nodes.
#include "relvyn/nodes/node_export_color.h"
#include "relvyn/nodes/node_export_heightmap.h"
#include "relvyn/nodes/node_export_mask.h"
#include "relvyn/nodes/node_export_mesh.h"
#include "relvyn/nodes/node_export_multimask.h"
#include "relvyn/nodes/node_import_height_texture.h"
#include "relvyn/nodes/node_import_model.h"
#include "relvyn/nodes/node_import_texture.h"
#include "relvyn/ui/parameters_param_tag_internal.h"

namespace relvyn {

// Each cast serves only as a yes or no: one non-null result is enough, and the later ones are then
// not tried. A new import type has to be added to this chain to be recognised.
bool is_import_node(graph::Node* node) {
    return graph::node_as<nodes::Node_Import_Height_Texture>(node) || graph::node_as<nodes::Node_Import_Texture>(node) ||
           graph::node_as<nodes::Node_Import_Model>(node);
}

// Works like is_import_node, over the five export types. The two lists share no type, so a new
// export type belongs in this one alone.
bool is_export_node(graph::Node* node) {
    return graph::node_as<nodes::Node_Export_Heightmap>(node) || graph::node_as<nodes::Node_Export_Mask>(node) ||
           graph::node_as<nodes::Node_Export_Color>(node) || graph::node_as<nodes::Node_Export_MultiMask>(node) ||
           graph::node_as<nodes::Node_Export_Mesh>(node);
}

void import_rows(qui::Context&, graph::Node*, std::string_view, core::Allocator) {}
void export_rows(qui::Context&, graph::Node*, std::string_view, core::Allocator) {}

}  // namespace relvyn
