// The Export Mesh node: descriptor and the rows of its three tabs.
#include "relvyn/nodes/node_export_mesh.h"

#include <initializer_list>

#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/parameter_rows.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using T = Texture_Type;

// Describes the Export Mesh node: its parameters, its two input pins and which parameters each tab
// shows. `build_node_export_mesh_info` fills the descriptor and installs `get_parameters`, which
// is then asked for one tab at a time and matches the tab by its exact title. The export itself is
// requested elsewhere, from the values of these parameters.
void get_parameters(graph::Node* gnode, std::string_view tab, std::vector<std::string>* res) {
    if (!graph::node_as<Node_Export_Mesh>(gnode) || !res) return;
    if (tab == "General")
        append_rows(res, {"#filename", "#export", "srgb", "length_units", "scale"});
    else if (tab == "Terrain")
        append_rows(res, {"water", "water_height", "water_color"});
    else if (tab == "Planet")
        append_rows(res, {"planet_displacement", "planet_radius"});
}

}  // namespace

void build_node_export_mesh_info(Node_Info* out) {
    out->base.label = "Export Mesh";
    out->base.description = "This node exports meshes.";
    // These titles are the strings `get_parameters` compares with; a title changed only here would
    // leave its tab without rows. Both "Terrain" and "Planet" are filled whatever the node works
    // on.
    out->base.tabs = {"General", "Terrain", "Planet"};
    out->base.exporter = true;
    out->base.vtable.get_parameters = get_parameters;
    out->gpu_node = true;

    // These defaults differ from the initial values in the record: `scale` is 1.0 here and 0
    // there, `length_units` is Kilometers here and Millimeters there. The water colour is written
    // as 8-bit channels over 255, so 38 becomes about 0.149.
    out->parameters = {
        // No label or description: the panel shows the file name through the "#filename" row.
        parameter("filename", "", Parameter_Default::of(""), ""),
        parameter("srgb", "sRGB Colors", Parameter_Default::of(true), "If checked, colors will be in the gamma space."),
        parameter("water", "Export water surface", Parameter_Default::of(true),
                  "If checked, the water surface will be exported as a separate mesh"),
        parameter("water_height", "Water level", "meters", Parameter_Default::of(150.0), 0, 512, 1, "Water level"),
        parameter("water_color", "Water color", "",
                  Parameter_Default::of(graph::Color_Rgb{{38.0 / 255.0, 160.0 / 255.0, 166.0 / 255.0}}), 0, 1, 1,
                  "Base color of the water."),
        parameter("length_units", "Length Units", Parameter_Default::of(Length_Units::Kilometers),
                  "Length units on the exported file."),
        parameter("scale", "Scale", "", Parameter_Default::of(1.0), 1, 1000, 1, "Global scaling of the scene."),
        parameter("planet_displacement", "Displacement", "%", Parameter_Default::of(2.0), 0, 100, 1,
                  "Relative amount of heightmap displacement on the planet."),
        parameter("planet_radius", "Radius", "", Parameter_Default::of(100.0), 1, 1000, 1, "Radius of the planet."),
    };
    // The names "height_map" and "color_map" are the ones `export_request` lists as inputs for a
    // mesh, so both places must change together. Each pin takes the terrain and the planet form of
    // its texture.
    out->input_pins = {
        input_pin("Heightmap", "Heightmap to export", "height_map", texture_types({T::Heightmap, T::Planet_Heightmap})),
        input_pin("Color", "Color to export", "color_map", texture_types({T::Color, T::Planet_Color})),
    };
}

}  // namespace relvyn::nodes
