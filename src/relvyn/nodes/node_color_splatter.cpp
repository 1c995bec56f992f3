// "Color Splatter": descriptor, parameter rows and update (layer count and technique variant).
#include "relvyn/nodes/node_color_splatter.h"

#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/parameter_rows.h"
#include "relvyn/nodes/pins.h"
#include "relvyn/nodes/simulation_filter.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using T = Texture_Type;
using L = Shader_execution_mip_level;

// The node's record; none for a node of another type.
Node_Color_Splatter* record(graph::Node* node) { return graph::node_as<Node_Color_Splatter>(node); }

// Derives the layer count and the shader variant from the node's current state, then hands over to
// the shared update. For a node of another type record() gives null, and the shared update is not
// run either.
void update_node(graph::Node* gnode) {
    Node_Color_Splatter* n = record(gnode);
    if (!n) return;
    // The count in the base node is derived again from the Layer count parameter on each update,
    // so a value set there by other code is overwritten here.
    n->node.iterations_count = iterations_from_parameter(n->iterations);
    // Picks the variant of the color_splatter shader: index 0 on a planet, 1 on a terrain. The two
    // constants have to stay in step with the order of the technique's variants.
    n->node.shaders_specialization_target =
        is_planet(gnode) ? COLOR_SPLATTER_PLANET_SPECIALIZATION : COLOR_SPLATTER_TERRAIN_SPECIALIZATION;
    // Comes last so that the new count and variant are already in the node when the shared update
    // runs.
    nodes::update(gnode);
}

// Appends the parameter names that belong to one tab and leaves the rows already collected in
// place. The tab strings have to equal the entries of base.tabs, and the name literals the names
// given to parameter(), so a rename has to be made in both places. An unknown tab or a node of
// another type adds nothing.
void get_parameters(graph::Node* gnode, std::string_view tab, std::vector<std::string>* rows) {
    const Node_Color_Splatter* n = record(gnode);
    if (!n) return;
    if (tab == "Main") {
        // The rows of Main depend on the node's state, so the shape and the planet flag are passed
        // along; the other tabs use neither.
        append_splatter_main_rows(rows, n->shape_type, is_planet(gnode));
    } else if (tab == "Orientation") {
        rows->insert(rows->end(), {"rotation_range", "flip_randomization"});
    } else if (tab == "Size") {
        rows->insert(rows->end(), {"scale_range", "scale_from_mask", "horizontal_scale_range"});
    } else if (tab == "Color") {
        // The four colour properties come in pairs: the range used for the random pick, then the
        // amount by which the mask modulates it.
        rows->insert(rows->end(), {"opacity_range", "opacity_from_mask", "luminance_range", "luminance_from_mask",
                                   "hue_range", "hue_from_mask", "saturation_range", "saturation_from_mask"});
    } else if (tab == "Position") {
        rows->emplace_back("position_randomization");
    } else if (tab == "Visibility") {
        append_visibility_rows(rows);
    }
}

// Wraps two numbers as the default of a Min_Max_Float parameter, low end first: range(30, 150)
// gives the pair 30 and 150. The ends are neither sorted nor checked, so the caller has to pass
// them in order. Equal ends, as in range(0, 0), leave no spread.
Parameter_Default range(f64 low, f64 high) { return Parameter_Default::of(graph::Min_Max_Float{{low, high}}); }

}  // namespace

// Fills the descriptor for this node type; out is written without a null check, so it has to point
// to a live Node_Info. The lists are assigned rather than appended to, so they replace earlier
// content.
void build_node_color_splatter_info(Node_Info* out) {
    out->base.label = "Color Splatter";
    out->base.description = "This node represents a color splatter.";
    out->base.tabs = {"Main", "Orientation", "Size", "Color", "Position", "Visibility"};
    out->base.vtable.update = update_node;
    out->base.vtable.get_parameters = get_parameters;
    out->has_presets = true;

    // Shared by grid_size and grid_size_planet, which also carry the same label. Their units
    // differ, cells per side on a terrain but points of the whole set on a planet, hence defaults
    // of 30 to 150 against 4000 to 10000.
    const char* grid_description =
        "Size of the splatting grid. Higher grid size splats more elements, but smaller.";
    // The names match the fields of Node_Color_Splatter, and the type of a default follows its
    // field: a graph::Integer for iterations, a bool for flip_randomization, a pair for the
    // ranges. These defaults are not the record's own initialisers: shape_type is Cone (1) here
    // but Input (0) in a bare record, and visibility_randomization is 100 here but 0 there.
    out->parameters = {
        parameter("shape_type", "Shape type", Parameter_Default::of(Shape_type_extended::Cone),
                  "Type of shape used for splatting."),
        parameter("inner_width", "Inner width", "%", Parameter_Default::of(0.0), 0, 100, 1,
                  "Inner width of the splat shape."),
        parameter("atlas_size", "Atlas size", Parameter_Default::of(Splatter_Atlas_Size::_1),
                  "When using external output, defines the size of the mask atlas."),
        parameter("atlas_addressing_chaos", "Atlas addressing chaos", "%", Parameter_Default::of(100.0), 0, 100, 1,
                  "Randomization of the atlas mask values."),
        parameter("seed", "Seed", "", Parameter_Default::of(0.0), 0, 1, 1,
                  "Seed value used to randomize position, rotation and more. Different seeds give different results."),
        parameter("grid_size", "Grid size", "", range(30, 150), 1, 500, 1, grid_description),
        parameter("grid_size_planet", "Grid size", "", range(4000, 10000), 30, 150000, 1, grid_description),
        parameter("iterations", "Layer count", "", Parameter_Default::of(graph::Integer{1}), 1, 10, 1,
                  "Number of layers of splatting."),
        parameter("warp_amplitude", "Warp amplitude", "%", Parameter_Default::of(35.0), 0, 100, 2,
                  "Intensity of the coordinates warping based on what is plugged in the 'Warp' pin."),
        parameter("rotation_range", "Rotation range", "°", range(-180, 180), -180, 180, 1,
                  "Range of rotation angle used by the randomization."),
        parameter("flip_randomization", "Flip randomization", Parameter_Default::of(false),
                  "Randomly flip horizontally and vertically the elements."),
        parameter("scale_range", "Scale range", "%", range(120, 180), 0, 250, 1,
                  "Size of the elements relative to the grid cell size."),
        parameter("scale_from_mask", "Scale from mask", "%", Parameter_Default::of(0.0), 0, 100, 1,
                  "Scale the elements according the value of the mask plugged in the Mask pin."),
        parameter("horizontal_scale_range", "Horizontal scale range", "%", range(100, 100), 0, 100, 1,
                  "Range of horizontal scale of the elements used by the randomization."),
        parameter("opacity_range", "Opacity range", "%", range(10, 40), 0, 100, 1,
                  "Range of opacities used for for spawned elements."),
        parameter("opacity_from_mask", "Opacity from mask", "%", Parameter_Default::of(0.0), 0, 100, 1,
                  "Modulate the opacity according the value of the mask plugged in the Mask pin."),
        parameter("luminance_range", "Luminance range", "%", range(0, 0), -100, 100, 1,
                  "Range of luminance bias used for for spawned elements."),
        parameter("luminance_from_mask", "Luminance from mask", "%", Parameter_Default::of(0.0), 0, 100, 1,
                  "Modulate the luminance according the value of the mask plugged in the Mask pin."),
        parameter("hue_range", "Hue range", "%", range(0, 0), -100, 100, 1,
                  "Range of hue bias used for for spawned elements."),
        parameter("hue_from_mask", "Hue from mask", "%", Parameter_Default::of(0.0), 0, 100, 1,
                  "Modulate the hue according the value of the mask plugged in the Mask pin."),
        parameter("saturation_range", "Saturation range", "%", range(0, 0), -100, 100, 1,
                  "Range of saturation bias used for for spawned elements."),
        parameter("saturation_from_mask", "Saturation from mask", "%", Parameter_Default::of(0.0), 0, 100, 1,
                  "Modulate the saturation according the value of the mask plugged in the Mask pin."),
        parameter("position_randomization", "Position randomization", "%", Parameter_Default::of(100.0), 0, 100, 1,
                  "Randomization amount of the position of the elements on the grid."),
        parameter("visibility_randomization", "Overall visibility chance", "%", Parameter_Default::of(100.0), 0, 100,
                  1, "Overall amount of rocks visible."),
        parameter("visibility_mask", "Visibility from mask", "%", Parameter_Default::of(100.0), 0, 100, 1,
                  "Threshold on the Mask defining rocks that visible or not. Higher values shows more rocks."),
        parameter("visibility_mask_smoothness", "Visibility from mask transition", "%", Parameter_Default::of(0.0), 0,
                  100, 1,
                  "Defines the transition width between zero chance of being visible and maximum chance of being "
                  "visible."),
    };

    // The two brush pins accept only the plain Color and Mask kinds, while the other four also
    // accept the planet kinds. Mask modulates the parameters of the elements; Atlas Mask is
    // separate and selects the tile.
    out->input_pins = {
        input_pin("Brush Color", "Mask to duplicate", "input_main_color", texture_types({T::Color})),
        input_pin("Brush Mask", "Mask to duplicate", "input_main_mask", texture_types({T::Mask})),
        input_pin("Warp", "Domain map/coordinates", "input_warp", texture_types({T::Domain, T::Planet_Domain})),
        input_pin("Base Color", "Terrain base color", "input_color", texture_types({T::Color, T::Planet_Color})),
        input_pin("Mask", "Mask used to modulate parameters of the elements.", "input_mask",
                  texture_types({T::Mask, T::Planet_Mask})),
        input_pin("Atlas Mask", "Mask used to select which prefab to spawn when using an atlas.", "input_atlas_mask",
                  texture_types({T::Mask, T::Planet_Mask})),
    };
    out->output_pins = {output_pin("Color", "", "output_color", texture_types({T::Color}))};

    out->curves = {{"Shape remap", Ramp_type::Ramp_up, false}};
    // Pre and Main run on level Zero only. Main alone is flagged as specialized, so it is the
    // stage that the index chosen in update_node applies to.
    out->shaders = {
        shader(ShaderStage::Pre, "color_splatter_pre", L::Zero, L::Zero),
        shader(ShaderStage::Main, "color_splatter", L::Zero, L::Zero, /*specialized=*/true),
        // The output keeps a mip chain: the Post fills levels One to Max from level 0.
        shader(ShaderStage::Post, "color_mip_output_RGBA", L::One, L::Max),
    };
}

}  // namespace relvyn::nodes
