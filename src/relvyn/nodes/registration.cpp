// Registration of the node types: registry set-up, then the graph node types and the terrain node
// types in their fixed order.
#include "relvyn/nodes/registration.h"

#include "graph/color_nodes.h"
#include "graph/modulators.h"
#include "relvyn/nodes/catalogue.h"
#include "relvyn/nodes/pins.h"

namespace relvyn::nodes {

namespace {

// `register_node_types` walks this list from front to back. Each name has to be spelled as the
// catalogue or `register_graph_node_type` spells it, since a name neither of them knows registers
// nothing and comes back in the list of missing types.
constexpr std::string_view ORDER[] = {
    // Graph node types.
    "Node_Color_Gradient", "Node_Color_Selector", "Node_Oscillator", "Node_Adsr", "Node_Midi", "Node_Cycle",
    "Node_Constant", "Node_Combine", "Node_Math", "Node_Time_Shift", "Node_Color",
    // Terrain node types.
    "Node_Camera", "Node_Camera_Utility_Look_At", "Node_Color_Colorize", "Node_Color_Adjust", "Node_Color_Mix",
    "Node_Color_Splatter", "Node_Color_Tileable", "Node_Export_Color", "Node_Export_Heightmap", "Node_Export_Mask",
    "Node_Export_MultiMask", "Node_Export_Mesh", "Node_Filter_Blend", "Node_Filter_Crease", "Node_Filter_Crumbling",
    "Node_Filter_Fluvial_Erosion", "Node_Filter_Sediment", "Node_Filter_Shore", "Node_Filter_Snow",
    "Node_Filter_Thermal_Erosion", "Node_Filter_Water", "Node_Heightmap_Adjust", "Node_Heightmap_Base",
    "Node_Heightmap_Blend", "Node_Heightmap_Blur", "Node_Heightmap_Craters", "Node_Heightmap_Crystallizer",
    "Node_Heightmap_Denoise", "Node_Heightmap_Dent", "Node_Heightmap_Escarpment", "Node_Heightmap_Fast_Erosion",
    "Node_Heightmap_Faulting", "Node_Heightmap_From_Mask", "Node_Heightmap_Micro_Craters", "Node_Heightmap_Mipgen",
    "Node_Heightmap_Noise", "Node_Heightmap_Ridge_Bulge", "Node_Heightmap_Rock", "Node_Heightmap_Shape",
    "Node_Heightmap_Slice_Extract", "Node_Heightmap_Splatter", "Node_Heightmap_Terrace", "Node_Heightmap_Tileable",
    "Node_Heightmap_Transform", "Node_Import_Height_Texture", "Node_Import_Model", "Node_Import_Texture",
    "Node_Mask_Adjust", "Node_Mask_Blend", "Node_Mask_Cavity", "Node_Mask_Curvature", "Node_Mask_Delta",
    "Node_Mask_Denoise", "Node_Mask_Edge_Detect", "Node_Mask_Filter", "Node_Mask_Height", "Node_Mask_Noise",
    "Node_Mask_Occlusion", "Node_Mask_Orientation", "Node_Mask_Propagation", "Node_Mask_Shadow", "Node_Mask_Shape",
    "Node_Mask_Slope", "Node_Mask_Splatter", "Node_Mask_Tileable", "Node_Mask_Transform",
    "Node_Planet_Heightmap_Noise", "Node_Planet_Heightmap_Transform", "Node_Planet_Mask_Noise",
    "Node_Planet_Mask_Weather", "Node_Planet_Warp_Noise", "Node_Renderer", "Node_Warp_Blend",
    "Node_Warp_From_Heightmap", "Node_Warp_Noise", "Node_Warp_Shape",
};
// Eleven graph types and 76 terrain types make 87. The check covers the count only, not spelling
// or duplicates, so adding or removing a type means changing the number here too.
static_assert(std::size(ORDER) == 87);

// The descriptors of the graph node types over the terrain node record; built once, kept for the run.
graph::Modulator_Node_Infos& modulator_infos() {
    // The object is created on the first call and never deleted. The registry is handed the
    // addresses of its members, which therefore stay valid until the process ends, static
    // destruction included.
    static graph::Modulator_Node_Infos* infos = [] {
        auto* i = new graph::Modulator_Node_Infos();
        graph::make_modulator_node_infos<Node>(i);
        return i;
    }();
    return *infos;
}

// Works like `modulator_infos`: one heap object, built at first use and never freed, because the
// registry is given pointers into it.
graph::Color_Node_Infos& color_infos() {
    static graph::Color_Node_Infos* infos = [] {
        auto* i = new graph::Color_Node_Infos();
        graph::make_color_node_infos<Node>(i);
        return i;
    }();
    return *infos;
}

// Registers one graph node type by name; false for a name that is none of them.
bool register_graph_node_type(graph::Registry* registry, std::string_view name) {
    // Both descriptor sets are fetched before the name is compared, so the first call builds both,
    // whichever type it asks for. Each branch pairs a record type with the descriptor member that
    // belongs to it, and the two must be changed together.
    graph::Modulator_Node_Infos& m = modulator_infos();
    graph::Color_Node_Infos& c = color_infos();
    if (name == "Node_Color_Gradient") return graph::registry_add_node<graph::Node_Color_Gradient<Node>>(registry, &c.gradient);
    if (name == "Node_Color_Selector") return graph::registry_add_node<graph::Node_Color_Selector<Node>>(registry, &c.selector);
    if (name == "Node_Color") return graph::registry_add_node<graph::Node_Color<Node>>(registry, &c.constant);
    if (name == "Node_Oscillator") return graph::registry_add_node<graph::Node_Oscillator<Node>>(registry, &m.oscillator);
    if (name == "Node_Adsr") return graph::registry_add_node<graph::Node_Adsr<Node>>(registry, &m.adsr);
    if (name == "Node_Midi") return graph::registry_add_node<graph::Node_Midi<Node>>(registry, &m.midi);
    if (name == "Node_Cycle") return graph::registry_add_node<graph::Node_Cycle<Node>>(registry, &m.cycle);
    if (name == "Node_Constant") return graph::registry_add_node<graph::Node_Constant<Node>>(registry, &m.constant);
    if (name == "Node_Combine") return graph::registry_add_node<graph::Node_Combine<Node>>(registry, &m.combine);
    if (name == "Node_Math") return graph::registry_add_node<graph::Node_Math<Node>>(registry, &m.math);
    if (name == "Node_Time_Shift") return graph::registry_add_node<graph::Node_Time_Shift<Node>>(registry, &m.time_shift);
    return false;
}

}  // namespace

// The span views a constant array with static storage, so callers may keep it for the whole run.
std::span<const std::string_view> node_registration_order() { return ORDER; }

void init_node_registry(graph::Registry* registry) {
    if (!registry) return;
    // Clearing comes first, so a second call starts from an empty registry, and types added before
    // it must be registered again.
    registry->node_traits.clear();
    registry->node_string_type_map.clear();
    registry->get_parameter_info = graph::node_info_get_parameter_info;
    registry->get_input_pin_info_bases = graph::node_info_get_input_pin_info_bases;
    registry->get_output_pin_info_bases = graph::node_info_get_output_pin_info_bases;
    // The graph code reaches the terrain pin rule through this pointer. That rule reads each pin's
    // descriptor as a `Pin_Info`, the record type installed in the next step, so the two settings
    // belong together.
    registry->check_pin_compatibility = check_pin_compatibility;
    registry->pin_info_type = core::type_of<Pin_Info>();
    registry->node_default_vtable = terrain_node_vtable();
    registry->compatible_types_modulator = compatible_types_modulator();
    registry->compatible_types_color = compatible_types_color();
    registry->compatible_types_color_gradient = compatible_types_color_gradient();
}

bool register_terrain_node_type(graph::Registry* registry, std::string_view name, Node_Info* descriptor) {
    const Terrain_Node_Type* entry = find_terrain_node_type(name);
    if (!registry || !entry || !descriptor) return false;
    // The test comes before the descriptor is completed, so a repeated call returns true without
    // touching the descriptor it was given.
    if (registry->node_traits.contains(entry->type())) return true;
    // Completion has to precede registration, so that the registry receives the descriptor with
    // the catalogue's data already in it.
    complete_node_info(descriptor, *entry);
    return entry->register_(registry, descriptor);
}

std::vector<std::string_view> register_node_types(graph::Registry* registry) {
    std::vector<std::string_view> missing;
    // A null registry also gives an empty list, although nothing was registered.
    if (!registry) return missing;
    init_node_registry(registry);
    for (std::string_view name : ORDER) {
        bool done = false;
        // The catalogue decides first. A name found there is handled as a terrain type and does
        // not fall through to the graph types, even when it has no descriptor.
        if (const Terrain_Node_Type* entry = find_terrain_node_type(name)) {
            Node_Info* info = terrain_node_info(*entry);
            // The null test short-circuits, so a terrain type without a descriptor is not passed
            // to its registration procedure.
            done = info && entry->register_(registry, info);
        } else {
            done = register_graph_node_type(registry, name);
        }
        // A failure does not end the loop; the remaining types are still registered. The views
        // collected refer to the literals in `ORDER` and so outlive the registry.
        if (!done) missing.push_back(name);
    }
    return missing;
}

}  // namespace relvyn::nodes
