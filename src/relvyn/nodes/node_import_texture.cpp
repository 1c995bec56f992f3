// "Import Texture": parameter rows, update and delete; its descriptor is built with Import Height
// Texture's.
#include "relvyn/nodes/node_import_texture.h"

#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/image_import.h"

namespace relvyn::nodes {

namespace {

// The RAW options of the record have no rows here; the file is handled by
// "#import_heightmap_file".
void get_parameters(graph::Node* node, std::string_view tab, std::vector<std::string>* rows) {
    if (!checked_node<Node_Import_Texture>(node) || tab != "Main") return;
    rows->insert(rows->end(), {"flip_horizontal", "flip_vertical", "invert_red_channel", "invert_green_channel",
                               "invert_blue_channel", "#import_heightmap_file", "#force_reimport"});
}

void update_import_texture(graph::Node* node) {
    if (auto* n = checked_node<Node_Import_Texture>(node)) update_image_import_node(n);
}

void delete_import_texture(graph::Node* node) {
    auto* n = checked_node<Node_Import_Texture>(node);
    if (!n) return;
    // Must precede delete_: the import pointer is stored inside the node, so it has to be released
    // while the node still exists.
    release_import(&n->import_context);
    delete_(node);
}

}  // namespace

void build_node_import_texture_info(Node_Info* out) {
    // Runs first because it fills the shared descriptor; the three vtable entries set afterwards
    // are then certain to be this node's own.
    build_image_import_info(out, Image_Import_Kind::Texture);
    out->base.vtable.get_parameters = get_parameters;
    out->base.vtable.update = update_import_texture;
    out->base.vtable.delete_ = delete_import_texture;
}

}  // namespace relvyn::nodes
