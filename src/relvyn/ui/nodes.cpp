// The node UI registry's content: each node type's icon base name and colour, by type name, and the
// icons that a node's mode selects.
#include "relvyn/ui/nodes.h"

#include "graph/color_nodes.h"
#include "graph/modulators.h"
#include "relvyn/nodes/catalogue.h"
#include "relvyn/nodes/node_heightmap_shape.h"
#include "relvyn/nodes/node_mask_blend.h"
#include "relvyn/nodes/node_mask_filter.h"

namespace relvyn {

// Turns a fixed table of type names, icon names and colour ids into a registry keyed by runtime
// type, kept in this one global object. init_ui_node_registry walks the table, has type_by_name
// resolve each name to a record type, and stores the icon and colour under that type. It also
// installs node_variant_icon_name as a callback, which looks at a live node's mode and passes it
// to one of three switch functions to name a more specific icon. Until init_ui_node_registry has
// run, none of the table's rows are in the registry, so it has to come before code that looks up a
// node's icon or colour.
qui::graph::Node_UI_Registry node_ui_registry;

namespace {

using qui::Color_Id;

// One row of the table below. The views point at string literals, so rows own no memory and the
// table can be constexpr; the icon name is copied into a std::string when the registry is filled.
struct Entry {
    std::string_view type;  // the record's name ("Node_Mask_Blend")
    // The icon for the type as a whole, before a node's mode is considered. It need not be unique:
    // the three Node_Import_ types share "import".
    std::string_view icon;
    // An id rather than a colour value; a style object resolves it, as the menu bar does with
    // ctx.style.color.
    Color_Id color;
};

// clang-format off
constexpr Entry entries[] = {
    {"Node_Color", "color_node", Color_Id::Node_Gradient},
    {"Node_Color_Gradient", "color_gradient_node", Color_Id::Node_Gradient},
    {"Node_Color_Selector", "color_selector_node", Color_Id::Node_Gradient},
    {"Node_Color_Mix", "color_mix", Color_Id::Node_Gradient},
    {"Node_Color_Splatter", "color_splatter", Color_Id::Node_Gradient},
    {"Node_Color_Colorize", "color_colorize", Color_Id::Node_Gradient},
    {"Node_Color_Adjust", "color_colorize", Color_Id::Node_Gradient},
    {"Node_Color_Tileable", "color_tileable_node", Color_Id::Node_Gradient},
    {"Node_Export_Color", "export_color", Color_Id::Node_Gradient},

    {"Node_Oscillator", "oscillator_node", Color_Id::Node_Primitive2},
    {"Node_Cycle", "cycle_node", Color_Id::Node_Primitive2},
    {"Node_Constant", "constant_node", Color_Id::Node_Primitive2},
    {"Node_Combine", "combine_node", Color_Id::Node_Primitive2},
    {"Node_Math", "math_node", Color_Id::Node_Primitive2},
    {"Node_Time_Shift", "time_shift_node", Color_Id::Node_Primitive2},

    {"Node_Midi", "midi_keyboard_node", Color_Id::Node_Primitive3},
    {"Node_Adsr", "adsr_node", Color_Id::Node_Primitive3},

    {"Node_Camera", "camera_node", Color_Id::Node_Camera},
    {"Node_Camera_Utility_Look_At", "camera_node", Color_Id::Node_Camera},

    {"Node_Renderer", "renderer_node", Color_Id::Node_Renderer},
    {"Node_Export_Heightmap", "export_heightmap", Color_Id::Node_Renderer},
    {"Node_Export_Mesh", "export_heightmap", Color_Id::Node_Renderer},

    {"Node_Export_Mask", "export_mask", Color_Id::Node_Mask},
    {"Node_Export_MultiMask", "export_multiple_masks", Color_Id::Node_Mask},
    {"Node_Mask_Noise", "mask_noise", Color_Id::Node_Mask},
    {"Node_Mask_Shape", "mask_cone", Color_Id::Node_Mask},
    {"Node_Mask_Slope", "mask_slope", Color_Id::Node_Mask},
    {"Node_Mask_Tileable", "mask_tileable_node", Color_Id::Node_Mask},
    {"Node_Mask_Orientation", "mask_slope", Color_Id::Node_Mask},
    {"Node_Mask_Height", "mask_height", Color_Id::Node_Mask},
    {"Node_Mask_Curvature", "mask_curvature", Color_Id::Node_Mask},
    {"Node_Mask_Cavity", "mask_curvature", Color_Id::Node_Mask},
    {"Node_Mask_Blend", "mask_alpha", Color_Id::Node_Mask},
    {"Node_Mask_Adjust", "mask_adjust", Color_Id::Node_Mask},
    {"Node_Mask_Transform", "", Color_Id::Node_Mask},
    {"Node_Mask_Occlusion", "mask_occluded", Color_Id::Node_Mask},
    {"Node_Mask_Propagation", "mask_normal", Color_Id::Node_Mask},
    {"Node_Mask_Shadow", "mask_shadow", Color_Id::Node_Mask},
    {"Node_Mask_Filter", "mask_blur", Color_Id::Node_Mask},
    {"Node_Mask_Edge_Detect", "mask_edge_detect", Color_Id::Node_Mask},
    {"Node_Mask_Delta", "mask_delta", Color_Id::Node_Mask},
    {"Node_Mask_Denoise", "mask_denoise", Color_Id::Node_Mask},
    {"Node_Mask_Splatter", "mask_splatter", Color_Id::Node_Mask},
    {"Node_Planet_Mask_Noise", "planet_mask_noise_node", Color_Id::Node_Mask},
    {"Node_Planet_Mask_Weather", "planet_mask_weather_node", Color_Id::Node_Mask},

    {"Node_Heightmap_Base", "generator_base", Color_Id::Node_Generator},
    {"Node_Heightmap_Noise", "generator_noise", Color_Id::Node_Generator},
    {"Node_Heightmap_Transform", "modifier_transform", Color_Id::Node_Generator},
    {"Node_Heightmap_Splatter", "modifier_splatter", Color_Id::Node_Generator},
    {"Node_Heightmap_Fast_Erosion", "modifier_fast_erosion", Color_Id::Node_Generator},
    {"Node_Import_Texture", "import", Color_Id::Node_Generator},
    {"Node_Import_Height_Texture", "import", Color_Id::Node_Generator},
    {"Node_Import_Model", "import", Color_Id::Node_Generator},
    {"Node_Heightmap_Adjust", "modifier_adjust", Color_Id::Node_Generator},
    {"Node_Heightmap_Tileable", "heightmap_tileable_node", Color_Id::Node_Generator},
    {"Node_Heightmap_Escarpment", "", Color_Id::Node_Generator},
    {"Node_Heightmap_Shape", "generator_cone", Color_Id::Node_Generator},
    {"Node_Heightmap_Rock", "modifier_rock", Color_Id::Node_Generator},
    {"Node_Heightmap_From_Mask", "generator_heightmap_from_mask", Color_Id::Node_Generator},
    {"Node_Heightmap_Slice_Extract", "generator_slice", Color_Id::Node_Generator},
    {"Node_Planet_Heightmap_Noise", "planet_noise_node", Color_Id::Node_Generator},
    {"Node_Planet_Heightmap_Transform", "planet_transform_node", Color_Id::Node_Generator},
    {"Node_Heightmap_Faulting", "modifier_faulting", Color_Id::Node_Generator},

    {"Node_Heightmap_Blur", "modifier_blur", Color_Id::Node_Modifier},
    {"Node_Heightmap_Mipgen", "", Color_Id::Node_Modifier},
    {"Node_Heightmap_Blend", "modifier_alpha", Color_Id::Node_Modifier},
    {"Node_Heightmap_Terrace", "modifier_terrace", Color_Id::Node_Modifier},
    {"Node_Heightmap_Craters", "modifier_craters", Color_Id::Node_Modifier},
    {"Node_Heightmap_Micro_Craters", "modifier_craters", Color_Id::Node_Modifier},
    {"Node_Heightmap_Denoise", "modifier_denoise", Color_Id::Node_Modifier},
    {"Node_Heightmap_Dent", "modifier_heaving", Color_Id::Node_Modifier},
    {"Node_Heightmap_Crystallizer", "modifier_crystalizer", Color_Id::Node_Modifier},
    {"Node_Heightmap_Ridge_Bulge", "modifier_ridge_and_bulge", Color_Id::Node_Modifier},

    {"Node_Filter_Snow", "filter_snow_flow", Color_Id::Node_Filter},
    {"Node_Filter_Water", "filter_water_flow", Color_Id::Node_Filter},
    {"Node_Filter_Crease", "filter_water_flow", Color_Id::Node_Filter},
    {"Node_Filter_Crumbling", "filter_water_flow", Color_Id::Node_Filter},
    {"Node_Filter_Sediment", "filter_sediment_depot", Color_Id::Node_Filter},
    {"Node_Filter_Fluvial_Erosion", "filter_fluvial_erosion", Color_Id::Node_Filter},
    {"Node_Filter_Thermal_Erosion", "filter_particles_erosion", Color_Id::Node_Filter},
    {"Node_Filter_Shore", "filter_thermal_erosion", Color_Id::Node_Filter},
    {"Node_Filter_Blend", "filter_blend", Color_Id::Node_Filter},

    {"Node_Planet_Warp_Noise", "planet_warp_noise_node", Color_Id::Node_Warp},
    {"Node_Warp_Blend", "warp_alpha", Color_Id::Node_Warp},
    {"Node_Warp_Noise", "warp_noise", Color_Id::Node_Warp},
    {"Node_Warp_Shape", "warp_cone", Color_Id::Node_Warp},
    {"Node_Warp_From_Heightmap", "warp_heightmap", Color_Id::Node_Warp},
};
// clang-format on
static_assert(std::size(entries) == 87);

// The record type of a node type by its name: the terrain types from their catalogue, the graph
// model's colour and modulator types by their instantiation over the application's node record.
core::Type type_by_name(std::string_view name) {
    using N = nodes::Node;
    // The catalogue is asked first, so a name known to both sources resolves to the terrain type.
    // Names such as "Node_Color_Mix", which are missing from the list below, can resolve only
    // here.
    if (const nodes::Terrain_Node_Type* t = nodes::find_terrain_node_type(name)) return t->type();
    // Pairs a name with a function that yields its type. The graph model's types are templates
    // over the node record, so each one has to be spelled out here as an instantiation.
    struct Graph_Type {
        std::string_view name;
        // Holds the address of a core::type_of instantiation; it is called for the matching row
        // and not while the list is built.
        core::Type (*type)();
    };
    // A new graph-model type needs a row here as well as one in `entries`. With just the row in
    // `entries`, the lookup returns null and init_ui_node_registry skips it with a logged error.
    static const Graph_Type graph_types[] = {
        {"Node_Color", core::type_of<graph::Node_Color<N>>},
        {"Node_Color_Gradient", core::type_of<graph::Node_Color_Gradient<N>>},
        {"Node_Color_Selector", core::type_of<graph::Node_Color_Selector<N>>},
        {"Node_Oscillator", core::type_of<graph::Node_Oscillator<N>>},
        {"Node_Cycle", core::type_of<graph::Node_Cycle<N>>},
        {"Node_Constant", core::type_of<graph::Node_Constant<N>>},
        {"Node_Combine", core::type_of<graph::Node_Combine<N>>},
        {"Node_Math", core::type_of<graph::Node_Math<N>>},
        {"Node_Time_Shift", core::type_of<graph::Node_Time_Shift<N>>},
        {"Node_Midi", core::type_of<graph::Node_Midi<N>>},
        {"Node_Adsr", core::type_of<graph::Node_Adsr<N>>},
    };
    // A linear scan over a handful of names, run while the registry is filled and not per drawn
    // node.
    for (const Graph_Type& g : graph_types)
        if (g.name == name) return g.type();
    // Null means that neither source knows the name; the caller must test for it before using the
    // type as a key.
    return nullptr;
}

// Names the icon for a filter node's current mode. Gaussian_blur gives "mask_blur", the same icon
// the table holds for Node_Mask_Filter, while Expand gives "mask_extend".
std::string_view mask_filter_icon(nodes::Mask_Filter_Type t) {
    using T = nodes::Mask_Filter_Type;
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a newly added mode.
    switch (t) {
    case T::Gaussian_blur: return "mask_blur";
    case T::Expand: return "mask_extend";
    case T::Shrink: return "mask_contract";
    case T::Sharpen: return "mask_sharpen";
    }
    // Reached when the value matches no case; the empty view says that there is no icon for this
    // mode.
    return {};
}

// Maps a blend mode to its icon, with the smooth variants sharing the icon of their plain
// counterpart: Min and Smooth_Min both give "mask_min".
std::string_view mask_blend_icon(nodes::Mask_Blending m) {
    using M = nodes::Mask_Blending;
    switch (m) {
    // Alpha names no variant of its own; the table's icon for Node_Mask_Blend is already
    // "mask_alpha".
    case M::Alpha: return {};
    case M::Multiply: return "mask_multiply";
    case M::Min:
    case M::Smooth_Min: return "mask_min";
    case M::Max:
    case M::Smooth_Max: return "mask_max";
    case M::Saturate_Add: return "mask_add";
    case M::Saturate_Sub: return "mask_subtract";
    }
    return {};
}

// Maps the shape of a heightmap shape node to its icon. Cone repeats the table's "generator_cone";
// a value outside the listed shapes yields an empty view.
std::string_view shape_icon(nodes::Shape_type s) {
    using S = nodes::Shape_type;
    switch (s) {
    case S::Cone: return "generator_cone";
    case S::Hemisphere: return "generator_hemisphere";
    case S::Pyramid: return "generator_pyramid";
    case S::Ramp: return "generator_ramp";
    case S::Crescent: return "generator_crescent";
    case S::Crest: return "generator_crest";
    }
    return {};
}

}  // namespace

// Fills the global registry in place. Running it again overwrites the infos under the same keys
// and reassigns the categories and callback, so it adds no duplicates.
void init_ui_node_registry() {
    qui::graph::Node_UI_Registry& r = node_ui_registry;
    // Asks for the room before the loop, so that the inserts have less need to grow the container
    // step by step.
    r.infos.reserve(NODE_UI_REGISTRY_CAPACITY);
    for (const Entry& e : entries) {
        const core::Type type = type_by_name(e.type);
        // Every name of the table is a type of the program; a missing one is a build defect.
        if (!type) {
            core::log(core::Error, std::string("Node UI registry: no node type ") + std::string(e.type));
            // A name that does not resolve loses just its own row; the rest of the table is still
            // registered.
            continue;
        }
        // The type is the key, so if two names resolved to one type, the later row would win. For
        // "Node_Mask_Blend" the stored info is "mask_alpha" with Color_Id::Node_Mask.
        r.infos.insert_or_assign(type, qui::graph::Node_UI_Info{std::string(e.icon), e.color});
    }
    r.categories = nodes::node_categories();
    // The registry keeps the function itself, so the variant icon is worked out from the node's
    // mode at the time of each call, and a changed mode needs no new registration.
    r.get_variant_icon = node_variant_icon_name;
}

// The registry and allocator parameters come with the callback's signature and are left unnamed
// because the result needs neither: the returned views point at string literals, or are empty, so
// the caller has nothing to free.
std::string_view node_variant_icon_name(const qui::graph::Node_UI_Registry*, const graph::Node* node,
                                        core::Allocator) {
    graph::Node* n = const_cast<graph::Node*>(node);  // `node_as` only reads the node's variant
    // Each test yields null unless the node holds that variant, so at most one of the three switch
    // functions runs. A further node type with mode icons needs its own test here, or it falls
    // through to the empty result.
    if (const auto* f = graph::node_as<nodes::Node_Mask_Filter>(n)) return mask_filter_icon(f->mask_filter_type);
    if (const auto* b = graph::node_as<nodes::Node_Mask_Blend>(n)) return mask_blend_icon(b->blend_mode);
    if (const auto* s = graph::node_as<nodes::Node_Heightmap_Shape>(n)) return shape_icon(s->shape_type);
    return {};
}

}  // namespace relvyn
