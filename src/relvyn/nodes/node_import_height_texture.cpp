// "Import Height Texture": descriptor (shared with Import Texture), parameter rows, update and delete.
#include "relvyn/nodes/node_import_height_texture.h"

#include "core/log.h"
#include "qse/qse.h"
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

// The RAW options are no parameters, so the graph does not save them: they follow the common entries
// of the node's "data" object, which a project file and an undo snapshot both keep.
void write_import_height_texture_data(graph::Node* node, qse::Writer* w) {
    write_data(node, w);
    auto* n = checked_node<Node_Import_Height_Texture>(node);
    if (!n || !w) return;
    auto key = [w](std::string_view k) { qse::write_value(w, qse::Value::of_string(k)); };
    key("height_raw");
    qse::write_value(w, qse::Value::of_bool(n->height_raw));
    key("height_dimensions");
    qse::write_value(w, qse::Value::of_floats({n->height_dimensions[0], n->height_dimensions[1]}));
    key("height_format");
    qse::write_value(w, qse::Value::of_int(n->height_format));
    key("height_raw_endianess");
    qse::write_value(w, qse::Value::of_int(n->height_raw_endianess));
}

// Reads the RAW options back; the values are taken as stored (the rows and the import request bound
// them where they are used). An entry of another kind is skipped with a warning. The reader is left
// exactly as it was given.
void read_import_height_texture_data(graph::Node* node, qse::Reader* r, const qse::Value& object) {
    read_data(node, r, object);
    auto* n = checked_node<Node_Import_Height_Texture>(node);
    if (!n || !r || !object.is(qse::Value_Kind::Object)) return;
    const qse::Reader saved = *r;
    auto kind_is = [](const qse::Value& v, qse::Value_Kind kind, std::string_view key, std::string_view expected) {
        if (v.kind == kind) return true;
        core::log_warning("Node data: skipping \"{}\": expected {}", key, expected);
        return false;
    };
    for (;;) {
        qse::Key_Value kv = qse::read_key_value(r, object.level);
        if (!kv.ok || !kv.key.is_string()) break;
        const std::string_view key = kv.key.as_string();
        if (key == "height_raw") {
            if (kind_is(kv.value, qse::Value_Kind::Bool, key, "a boolean")) n->height_raw = kv.value.b[0];
        } else if (key == "height_dimensions") {
            if (kind_is(kv.value, qse::Value_Kind::Float2, key, "two numbers"))
                n->height_dimensions = {kv.value.f[0], kv.value.f[1]};
        } else if (key == "height_format") {
            if (kind_is(kv.value, qse::Value_Kind::Int, key, "an integer")) n->height_format = kv.value.i[0];
        } else if (key == "height_raw_endianess") {
            if (kind_is(kv.value, qse::Value_Kind::Int, key, "an integer")) n->height_raw_endianess = kv.value.i[0];
        }
    }
    *r = saved;
}

}  // namespace

void build_node_import_height_texture_info(Node_Info* out) {
    build_image_import_info(out, Image_Import_Kind::Height_Texture);
    out->base.vtable.get_parameters = get_parameters;
    out->base.vtable.update = update_import_height_texture;
    out->base.vtable.delete_ = delete_import_height_texture;
    out->base.vtable.write_data = write_import_height_texture_data;
    out->base.vtable.read_data = read_import_height_texture_data;
}

}  // namespace relvyn::nodes
