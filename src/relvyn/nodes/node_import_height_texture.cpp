// "Import Height Texture": descriptor (shared with Import Texture), parameter rows, update and delete.
#include "relvyn/nodes/node_import_height_texture.h"

#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/image_import.h"

namespace relvyn::nodes {

namespace {

void get_parameters(graph::Node* node, std::string_view tab, std::vector<std::string>* rows) {
    if (!checked_node<Node_Import_Height_Texture>(node) || tab != "Main") return;
    rows->insert(rows->end(), {"position", "rotation", "rotation_pivot", "scale", "amplitude", "offset",
                               "flip_horizontal", "flip_vertical", "#import_heightmap_file", "#force_reimport",
                               "#curveData0"});
}

void update_import_height_texture(graph::Node* node) {
    if (auto* n = checked_node<Node_Import_Height_Texture>(node)) update_image_import_node(n);
}

void delete_import_height_texture(graph::Node* node) {
    auto* n = checked_node<Node_Import_Height_Texture>(node);
    if (!n) return;
    release_import(&n->import_context);
    delete_(node);
}

}  // namespace

void build_node_import_height_texture_info(Node_Info* out) {
    build_image_import_info(out, Image_Import_Kind::Height_Texture);
    out->base.vtable.get_parameters = get_parameters;
    out->base.vtable.update = update_import_height_texture;
    out->base.vtable.delete_ = delete_import_height_texture;
}

}  // namespace relvyn::nodes
