// "Import Model (experimental)": descriptor, parameter rows and init.
#include "relvyn/nodes/node_import_model.h"

#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/descriptor.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using T = Texture_Type;
using L = Shader_execution_mip_level;

// The common init, then every run of the queue starts with the model renderer drawing the model.
void init_import_model(graph::Node* node) {
    // A node of another type is left untouched: it does not even get the common init.
    Node_Import_Model* n = checked_node<Node_Import_Model>(node);
    if (!n) return;
    // The common init runs first so that nothing it sets can overwrite the render_mesh flag raised
    // after it.
    nodes::init(node);
    n->node.render_mesh = true;
}

// The "filename" parameter has no row under its own id; the file is handled by the
// "#import_model_file" row. Both conditions must hold, so a wrong node or any tab but "Main" adds
// nothing.
void get_parameters(graph::Node* node, std::string_view tab, std::vector<std::string>* rows) {
    if (!checked_node<Node_Import_Model>(node) || tab != "Main") return;
    rows->insert(rows->end(), {"position", "rotation", "scale", "atlas_size", "#import_model_file", "#force_reimport"});
}

}  // namespace

// There are no input pins, since the picture comes from the drawn model.
void build_node_import_model_info(Node_Info* out) {
    out->base.label = "Import Model (experimental)";
    out->base.description = "This node represents an imported model.";
    out->base.tabs = {"Main"};
    out->base.vtable.init = init_import_model;
    out->base.vtable.get_parameters = get_parameters;
    out->gpu_node = true;
    out->has_presets = false;

    // Scale is a percentage, so the default of 5000 means a factor of 50 and the upper bound of
    // 250000 a factor of 2500. The record's offset and import_status have no entry here and so are
    // not parameters.
    out->parameters = {
        parameter("position", "Position", "meters", Parameter_Default::of(std::array<f64, 3>{0, 0, 0}), -1024, 1024, 1,
                  "3D position of the pivot of the imported mesh."),
        parameter("rotation", "Rotation", "°", Parameter_Default::of(std::array<f64, 3>{0, 0, 0}), -180, 180, 1,
                  "3D rotation of the imported mesh."),
        parameter("scale", "Scale", "%", Parameter_Default::of(5000.0), 0, 250000, 3, "Scaling of the imported mesh."),
        parameter("atlas_size", "Atlas size", Parameter_Default::of(Splatter_Atlas_Size::_1),
                  "Size of the generated atlas."),
        parameter("filename", "Filename", Parameter_Default::of(""), "Filename of the mesh file."),
    };

    out->output_pins = {
        output_pin("Heightmap", "Represents a base heightmap.", "output_main", texture_types({T::Heightmap}), false),
        output_pin("Alpha Mask", "Represents a base heightmap.", "output_mask", texture_types({T::Mask}), false),
        output_pin("Color", ".", "output_color", texture_types({T::Color}), false),
    };
    // One pass at level Zero serves all three outputs; it relies on the model having been drawn
    // first, which init_import_model requests.
    out->shaders = {shader(ShaderStage::Main, "import_mesh", L::Zero, L::Zero)};
}

}  // namespace relvyn::nodes
