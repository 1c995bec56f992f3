// The catalogue of the terrain node types, the node menu, the type lists and the shared procedure
// table, and the completion of the terrain descriptors.
#include <memory>
#include <unordered_map>

#include "graph/color_nodes.h"
#include "graph/modulators.h"
#include "relvyn/nodes/catalogue.h"
#include "relvyn/nodes/node_camera.h"
#include "relvyn/nodes/node_camera_look_at.h"
#include "relvyn/nodes/node_color_adjust.h"
#include "relvyn/nodes/node_color_colorize.h"
#include "relvyn/nodes/node_color_mix.h"
#include "relvyn/nodes/node_color_splatter.h"
#include "relvyn/nodes/node_color_tileable.h"
#include "relvyn/nodes/node_export_color.h"
#include "relvyn/nodes/node_export_heightmap.h"
#include "relvyn/nodes/node_export_mask.h"
#include "relvyn/nodes/node_export_mesh.h"
#include "relvyn/nodes/node_export_multimask.h"
#include "relvyn/nodes/node_filter_blend.h"
#include "relvyn/nodes/node_filter_crease.h"
#include "relvyn/nodes/node_filter_crumbling.h"
#include "relvyn/nodes/node_filter_fluvial_erosion.h"
#include "relvyn/nodes/node_filter_sediment.h"
#include "relvyn/nodes/node_filter_shore.h"
#include "relvyn/nodes/node_filter_snow.h"
#include "relvyn/nodes/node_filter_thermal_erosion.h"
#include "relvyn/nodes/node_filter_water.h"
#include "relvyn/nodes/node_heightmap_adjust.h"
#include "relvyn/nodes/node_heightmap_base.h"
#include "relvyn/nodes/node_heightmap_blend.h"
#include "relvyn/nodes/node_heightmap_blur.h"
#include "relvyn/nodes/node_heightmap_craters.h"
#include "relvyn/nodes/node_heightmap_crystallizer.h"
#include "relvyn/nodes/node_heightmap_denoise.h"
#include "relvyn/nodes/node_heightmap_dent.h"
#include "relvyn/nodes/node_heightmap_escarpment.h"
#include "relvyn/nodes/node_heightmap_fast_erosion.h"
#include "relvyn/nodes/node_heightmap_faulting.h"
#include "relvyn/nodes/node_heightmap_from_mask.h"
#include "relvyn/nodes/node_heightmap_micro_craters.h"
#include "relvyn/nodes/node_heightmap_mipgen.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_heightmap_ridge_bulge.h"
#include "relvyn/nodes/node_heightmap_rock.h"
#include "relvyn/nodes/node_heightmap_shape.h"
#include "relvyn/nodes/node_heightmap_slice_extract.h"
#include "relvyn/nodes/node_heightmap_splatter.h"
#include "relvyn/nodes/node_heightmap_terrace.h"
#include "relvyn/nodes/node_heightmap_tileable.h"
#include "relvyn/nodes/node_heightmap_transform.h"
#include "relvyn/nodes/node_import_height_texture.h"
#include "relvyn/nodes/node_import_model.h"
#include "relvyn/nodes/node_import_texture.h"
#include "relvyn/nodes/node_mask_adjust.h"
#include "relvyn/nodes/node_mask_blend.h"
#include "relvyn/nodes/node_mask_cavity.h"
#include "relvyn/nodes/node_mask_curvature.h"
#include "relvyn/nodes/node_mask_delta.h"
#include "relvyn/nodes/node_mask_denoise.h"
#include "relvyn/nodes/node_mask_edge_detect.h"
#include "relvyn/nodes/node_mask_filter.h"
#include "relvyn/nodes/node_mask_height.h"
#include "relvyn/nodes/node_mask_noise.h"
#include "relvyn/nodes/node_mask_occlusion.h"
#include "relvyn/nodes/node_mask_orientation.h"
#include "relvyn/nodes/node_mask_propagation.h"
#include "relvyn/nodes/node_mask_shadow.h"
#include "relvyn/nodes/node_mask_shape.h"
#include "relvyn/nodes/node_mask_slope.h"
#include "relvyn/nodes/node_mask_splatter.h"
#include "relvyn/nodes/node_mask_tileable.h"
#include "relvyn/nodes/node_mask_transform.h"
#include "relvyn/nodes/node_planet_heightmap_noise.h"
#include "relvyn/nodes/node_planet_heightmap_transform.h"
#include "relvyn/nodes/node_planet_mask_noise.h"
#include "relvyn/nodes/node_planet_mask_weather.h"
#include "relvyn/nodes/node_planet_warp_noise.h"
#include "relvyn/nodes/node_renderer.h"
#include "relvyn/nodes/node_warp_blend.h"
#include "relvyn/nodes/node_warp_from_heightmap.h"
#include "relvyn/nodes/node_warp_noise.h"
#include "relvyn/nodes/node_warp_shape.h"

namespace relvyn::nodes {

namespace {

// Gives each node type a plain function with one common signature, so that a catalogue entry can
// hold it as a pointer and the type is looked up only when the pointer is called.
template <class T>
core::Type type_getter() {
    return core::type_of<T>();
}

// Fixes T at compile time, so code that holds only a catalogue entry can still register the right
// node class. The registry's bool result is passed straight back to the caller.
template <class T>
bool register_as(graph::Registry* registry, Node_Info* descriptor) {
    return graph::registry_add_node<T, Node_Info>(registry, descriptor);
}

// Builds one catalogue row from a node class and its menu data. The label is taken as a
// string_view, so it must refer to text that outlives the catalogue; the string literals used
// below do.
template <class T>
Terrain_Node_Type entry(std::string_view label, i64 category, bool planet, bool gpu_node) {
    Terrain_Node_Type e;
    // The name is that of the reflected type, not the menu label. find_terrain_node_type and the
    // camera tests in complete_node_info compare against it, so renaming a node class changes what
    // they match.
    e.name = core::type_of<T>()->name;
    e.label = label;
    e.category = category;
    e.planet = planet;
    e.gpu_node = gpu_node;
    e.type = &type_getter<T>;
    e.register_ = &register_as<T>;
    // May be null for a type without a builder; terrain_node_info skips such entries.
    e.build = node_info_builder<T>;
    return e;
}

// The master list of terrain node types, built on the first call and never changed afterwards.
// Because the vector is never resized, the address of an element stays the same, which
// terrain_node_info relies on when it uses these addresses as map keys.
const std::vector<Terrain_Node_Type>& catalogue() {
    // The number after the label is an index into the headings in node_categories, so 0 is "Height
    // source" and 8 is "Export". Row order within a category is the order of the types under that
    // heading. The two flags are planet and gpu_node; gpu_node is false just for the two camera
    // rows. Rows with NO_CATEGORY stay out of the menu but can still be found by name and still
    // get a descriptor if they have a builder.
    static const std::vector<Terrain_Node_Type> list = {
        entry<Node_Heightmap_Base>("Base", 0, false, true),
        entry<Node_Heightmap_Noise>("Noise", 0, false, true),
        entry<Node_Heightmap_Shape>("Shape", 0, false, true),
        entry<Node_Heightmap_From_Mask>("From Mask", 0, false, true),
        entry<Node_Heightmap_Slice_Extract>("Slice Extract", 0, false, true),
        entry<Node_Planet_Heightmap_Noise>("Planet Noise", 0, true, true),
        entry<Node_Heightmap_Adjust>("Adjust", 1, false, true),
        entry<Node_Heightmap_Tileable>("Tile Heightmap", 1, false, true),
        entry<Node_Heightmap_Blend>("Blend Heightmap", 1, false, true),
        entry<Node_Heightmap_Transform>("Transform", 1, false, true),
        entry<Node_Heightmap_Splatter>("Splatter", 1, false, true),
        entry<Node_Heightmap_Blur>("Blur", 1, false, true),
        entry<Node_Heightmap_Rock>("Rock", 1, false, true),
        entry<Node_Heightmap_Terrace>("Terrace", 1, false, true),
        entry<Node_Heightmap_Faulting>("Faulting", 1, false, true),
        entry<Node_Heightmap_Craters>("Craters", 1, false, true),
        entry<Node_Heightmap_Micro_Craters>("Micro Craters", 1, false, true),
        entry<Node_Heightmap_Fast_Erosion>("Fast Erosion", 1, false, true),
        entry<Node_Heightmap_Denoise>("Denoise", 1, false, true),
        entry<Node_Heightmap_Dent>("Dent", 1, false, true),
        entry<Node_Heightmap_Crystallizer>("Crystallizer", 1, false, true),
        entry<Node_Heightmap_Ridge_Bulge>("Ridge & Bulge", 1, false, true),
        entry<Node_Planet_Heightmap_Transform>("Planet Transform", 1, true, true),
        entry<Node_Warp_Noise>("Warp Noise", 2, false, true),
        entry<Node_Warp_Shape>("Warp Shape", 2, false, true),
        entry<Node_Warp_Blend>("Blend Warp", 2, false, true),
        entry<Node_Warp_From_Heightmap>("Heightmap To Warp", 2, false, true),
        entry<Node_Planet_Warp_Noise>("Planet Warp Noise", 2, true, true),
        entry<Node_Filter_Blend>("Blend Terrain", 3, false, true),
        entry<Node_Filter_Water>("Filter Water", 3, false, true),
        entry<Node_Filter_Crease>("Filter Crease", 3, false, true),
        entry<Node_Filter_Crumbling>("Filter Crumbling", 3, false, true),
        entry<Node_Filter_Snow>("Filter Snow", 3, false, true),
        entry<Node_Filter_Sediment>("Filter Sediment", 3, false, true),
        entry<Node_Filter_Fluvial_Erosion>("Fluvial Erosion", 3, false, true),
        entry<Node_Filter_Thermal_Erosion>("Thermal Erosion", 3, false, true),
        entry<Node_Filter_Shore>("Shore", 3, false, true),
        entry<Node_Mask_Shape>("Mask Shape", 4, false, true),
        entry<Node_Mask_Noise>("Mask Noise", 4, false, true),
        entry<Node_Mask_Height>("Mask Height", 4, false, true),
        entry<Node_Mask_Curvature>("Mask Curvature", 4, false, true),
        entry<Node_Mask_Cavity>("Mask Cavity", 4, false, true),
        entry<Node_Mask_Occlusion>("Mask Occlusion", 4, false, true),
        entry<Node_Mask_Slope>("Mask Slope", 4, false, true),
        entry<Node_Mask_Orientation>("Mask Orientation", 4, false, true),
        entry<Node_Mask_Shadow>("Mask Shadow", 4, false, true),
        entry<Node_Mask_Delta>("Mask Delta", 4, false, true),
        entry<Node_Mask_Propagation>("Mask Propagation (experimental)", 4, false, true),
        entry<Node_Planet_Mask_Noise>("Planet Mask Noise", 4, true, true),
        entry<Node_Planet_Mask_Weather>("Planet Mask Weather", 4, true, true),
        entry<Node_Mask_Adjust>("Mask Adjust", 5, false, true),
        entry<Node_Mask_Transform>("Mask transform", 5, false, true),
        entry<Node_Mask_Tileable>("Tile Mask", 5, false, true),
        entry<Node_Mask_Blend>("Blend Mask", 5, false, true),
        entry<Node_Mask_Filter>("Mask Filter", 5, false, true),
        entry<Node_Mask_Denoise>("Denoise", 5, false, true),
        entry<Node_Mask_Edge_Detect>("Mask Edge Detect", 5, false, true),
        entry<Node_Mask_Splatter>("Mask Splatter", 5, false, true),
        entry<Node_Import_Height_Texture>("Import Height Texture", 6, false, true),
        entry<Node_Import_Model>("Import Model (experimental)", 6, false, true),
        entry<Node_Import_Texture>("Import Texture", 6, false, true),
        entry<Node_Renderer>("Renderer", 7, false, true),
        entry<Node_Export_Heightmap>("Export Heightmap", 8, false, true),
        entry<Node_Export_Mask>("Export Mask", 8, false, true),
        entry<Node_Export_MultiMask>("Export Multi Masks", 8, false, true),
        entry<Node_Export_Color>("Export Color", 8, false, true),
        entry<Node_Export_Mesh>("Export Mesh", 8, false, true),
        entry<Node_Camera>("Camera", 9, false, false),
        entry<Node_Camera_Utility_Look_At>("Camera: Look At", 9, false, false),
        entry<Node_Color_Colorize>("Colorize", 10, false, true),
        entry<Node_Color_Adjust>("Color Adjust", 10, false, true),
        entry<Node_Color_Mix>("Color Mix", 10, false, true),
        entry<Node_Color_Splatter>("Color Splatter", 10, false, true),
        entry<Node_Color_Tileable>("Tile Color", 10, false, true),
        entry<Node_Heightmap_Mipgen>("Mipgen", NO_CATEGORY, false, true),
        entry<Node_Heightmap_Escarpment>("Escarpment  (NOT WORKING)", NO_CATEGORY, false, true),
    };
    return list;
}

}  // namespace

// The span views the static vector, so it and pointers to its elements stay usable after the call.
// Pass these elements on by reference when a descriptor is wanted, since a copy has a different
// address.
std::span<const Terrain_Node_Type> terrain_node_catalogue() { return catalogue(); }

// The types that complete_node_info puts on ordinary input pins as acceptable. It is kept by hand
// apart from the catalogue and in its own order: the five export types and the two camera types
// are left out, while Mipgen and Escarpment are included although they have no menu category. A
// new node type that should be accepted by those pins must be added here as well as to the
// catalogue.
std::span<const core::Type> terrain_node_types() {
    static const std::vector<core::Type> list = {
        core::type_of<Node_Import_Texture>(),
        core::type_of<Node_Import_Height_Texture>(),
        core::type_of<Node_Import_Model>(),
        core::type_of<Node_Heightmap_Base>(),
        core::type_of<Node_Heightmap_Noise>(),
        core::type_of<Node_Heightmap_Shape>(),
        core::type_of<Node_Heightmap_From_Mask>(),
        core::type_of<Node_Heightmap_Slice_Extract>(),
        core::type_of<Node_Heightmap_Transform>(),
        core::type_of<Node_Heightmap_Splatter>(),
        core::type_of<Node_Heightmap_Fast_Erosion>(),
        core::type_of<Node_Heightmap_Blur>(),
        core::type_of<Node_Heightmap_Mipgen>(),
        core::type_of<Node_Heightmap_Blend>(),
        core::type_of<Node_Heightmap_Rock>(),
        core::type_of<Node_Heightmap_Terrace>(),
        core::type_of<Node_Heightmap_Faulting>(),
        core::type_of<Node_Heightmap_Craters>(),
        core::type_of<Node_Heightmap_Micro_Craters>(),
        core::type_of<Node_Heightmap_Denoise>(),
        core::type_of<Node_Heightmap_Dent>(),
        core::type_of<Node_Heightmap_Crystallizer>(),
        core::type_of<Node_Heightmap_Ridge_Bulge>(),
        core::type_of<Node_Heightmap_Adjust>(),
        core::type_of<Node_Heightmap_Tileable>(),
        core::type_of<Node_Heightmap_Escarpment>(),
        core::type_of<Node_Warp_Noise>(),
        core::type_of<Node_Warp_Shape>(),
        core::type_of<Node_Warp_Blend>(),
        core::type_of<Node_Warp_From_Heightmap>(),
        core::type_of<Node_Mask_Adjust>(),
        core::type_of<Node_Mask_Blend>(),
        core::type_of<Node_Mask_Noise>(),
        core::type_of<Node_Mask_Shape>(),
        core::type_of<Node_Mask_Height>(),
        core::type_of<Node_Mask_Curvature>(),
        core::type_of<Node_Mask_Cavity>(),
        core::type_of<Node_Mask_Occlusion>(),
        core::type_of<Node_Mask_Slope>(),
        core::type_of<Node_Mask_Orientation>(),
        core::type_of<Node_Mask_Shadow>(),
        core::type_of<Node_Mask_Filter>(),
        core::type_of<Node_Mask_Edge_Detect>(),
        core::type_of<Node_Mask_Delta>(),
        core::type_of<Node_Mask_Propagation>(),
        core::type_of<Node_Mask_Denoise>(),
        core::type_of<Node_Mask_Splatter>(),
        core::type_of<Node_Mask_Tileable>(),
        core::type_of<Node_Mask_Transform>(),
        core::type_of<Node_Color_Colorize>(),
        core::type_of<Node_Color_Adjust>(),
        core::type_of<Node_Color_Mix>(),
        core::type_of<Node_Color_Splatter>(),
        core::type_of<Node_Color_Tileable>(),
        core::type_of<Node_Renderer>(),
        core::type_of<Node_Filter_Crease>(),
        core::type_of<Node_Filter_Crumbling>(),
        core::type_of<Node_Filter_Water>(),
        core::type_of<Node_Filter_Snow>(),
        core::type_of<Node_Filter_Sediment>(),
        core::type_of<Node_Filter_Fluvial_Erosion>(),
        core::type_of<Node_Filter_Thermal_Erosion>(),
        core::type_of<Node_Filter_Shore>(),
        core::type_of<Node_Filter_Blend>(),
        core::type_of<Node_Planet_Heightmap_Noise>(),
        core::type_of<Node_Planet_Mask_Noise>(),
        core::type_of<Node_Planet_Mask_Weather>(),
        core::type_of<Node_Planet_Warp_Noise>(),
        core::type_of<Node_Planet_Heightmap_Transform>(),
    };
    return list;
}

// Scans the catalogue in order and compares the whole name, case included: "Node_Camera" is found,
// but the label "Camera" is not. Returns null when nothing matches. A pointer that is returned
// refers to the catalogue's own element, so it can be dereferenced and handed to
// terrain_node_info.
const Terrain_Node_Type* find_terrain_node_type(std::string_view name) {
    for (const Terrain_Node_Type& e : catalogue())
        if (e.name == name) return &e;
    return nullptr;
}

// Builds the menu in three steps on the first call: the headings, then the catalogue types sorted
// into them, then the modulator types, which have no catalogue rows. Later calls return the same
// list, so the result can't follow changes made at run time.
std::span<const Node_Category> node_categories() {
    static const std::vector<Node_Category> list = [] {
        struct Head {
            const char* label;
            const char* icon;
        };
        // Position is meaning here: a catalogue row's category number selects the heading at that
        // index. Inserting or reordering a heading means renumbering the rows, and the modulator
        // heading has to stay last because it is filled through out.back().
        static constexpr Head heads[NODE_CATEGORY_COUNT] = {
            {"Height source", "menu_icon_heightmap"},
            {"Height modifier", "menu_icon_heightmap_modifier"},
            {"Domain warping", "menu_icon_warp"},
            {"Filters", "menu_icon_filter"},
            {"Mask source", "menu_icon_mask"},
            {"Mask modifier", "menu_icon_mask_modifier"},
            {"Import", "import_small"},
            {"Renderer", "renderer_node_small"},
            {"Export", "export_small"},
            {"Camera", "camera_node_small"},
            {"Color", "color"},
            {"Modulator", "oscillator_node_small"},
        };
        std::vector<Node_Category> out;
        // Every heading is created before any type is added, since the next loop indexes straight
        // into the vector. A heading that no row uses would remain with an empty type list.
        for (const Head& h : heads) out.push_back(Node_Category{h.label, h.icon, {}});
        // Skipping NO_CATEGORY is required, not just cosmetic, because the category is used
        // directly as an index. Any other value must lie within the headings. For example, the
        // "Renderer" row has category 7, so its type is appended to out[7].
        for (const Terrain_Node_Type& e : catalogue())
            if (e.category != NO_CATEGORY) out[static_cast<usize>(e.category)].types.push_back(e.type());
        // This assigns the list and does not append to it, so a catalogue row numbered with the
        // last category would lose its type here.
        out.back().types = {
            core::type_of<graph::Node_Combine<Node>>(),     core::type_of<graph::Node_Constant<Node>>(),
            core::type_of<graph::Node_Cycle<Node>>(),       core::type_of<graph::Node_Math<Node>>(),
            core::type_of<graph::Node_Oscillator<Node>>(),  core::type_of<graph::Node_Time_Shift<Node>>(),
            core::type_of<graph::Node_Adsr<Node>>(),        core::type_of<graph::Node_Midi<Node>>(),
        };
        return out;
    }();
    return list;
}

// The base list for pins that accept modulators. The two colour lists below start from a copy of
// it, so a type added to it reaches them too. It is held in a function-local static, which makes
// it ready whenever they first ask for it, whatever the order of calls.
const std::vector<core::Type>& compatible_types_modulator() {
    static const std::vector<core::Type> list = graph::modulator_compatible_types<Node>();
    return list;
}

// Copies the modulator list before extending it, so the shared list stays as it was. The result is
// the modulator types in their order, followed by the plain colour node and the colour selector.
const std::vector<core::Type>& compatible_types_color() {
    static const std::vector<core::Type> list = [] {
        std::vector<core::Type> l = compatible_types_modulator();
        l.push_back(core::type_of<graph::Node_Color<Node>>());
        l.push_back(core::type_of<graph::Node_Color_Selector<Node>>());
        return l;
    }();
    return list;
}

// Differs from compatible_types_color just in its last entry, which is the gradient node in place
// of the selector. A selector is therefore not in this list, and a gradient is not in the other.
const std::vector<core::Type>& compatible_types_color_gradient() {
    static const std::vector<core::Type> list = [] {
        std::vector<core::Type> l = compatible_types_modulator();
        l.push_back(core::type_of<graph::Node_Color<Node>>());
        l.push_back(core::type_of<graph::Node_Color_Gradient<Node>>());
        return l;
    }();
    return list;
}

// Assembles the procedure table in two passes: first the terrain procedures, then the graph
// library's default for each slot that is still null. A terrain procedure always wins over the
// default. The table is returned by value, so a caller can alter its copy without affecting
// others.
graph::Node_Vtable terrain_node_vtable() {
    graph::Node_Vtable v;
    v.init = init;
    v.delete_ = delete_;
    v.update = update;
    v.read_data = read_data;
    v.write_data = write_data;
    // Fetched once and used purely as a source of fallbacks. The tests below on update_from_time,
    // get_parameters and get_tabs, which are not set above, depend on Node_Vtable starting those
    // members as null.
    const graph::Node_Vtable d = graph::default_node_vtable();
    if (!v.init) v.init = d.init;
    if (!v.delete_) v.delete_ = d.delete_;
    if (!v.update) v.update = d.update;
    if (!v.update_from_time) v.update_from_time = d.update_from_time;
    if (!v.get_parameters) v.get_parameters = d.get_parameters;
    if (!v.get_tabs) v.get_tabs = d.get_tabs;
    if (!v.read_data) v.read_data = d.read_data;
    if (!v.write_data) v.write_data = d.write_data;
    return v;
}

// Finishes a descriptor after its builder has run, overwriting the label, the flags and the
// compatible types of each pin with values derived from the catalogue row. It must therefore come
// after the build step, or the pin loops would have no pins to work on. Values are assigned and
// not accumulated, and a null descriptor is ignored.
void complete_node_info(Node_Info* info, const Terrain_Node_Type& entry) {
    if (!info) return;
    info->base.label = std::string(entry.label);
    info->planet = entry.planet;
    info->gpu_node = entry.gpu_node;
    info->keeps_render_accumulation = false;

    const std::span<const core::Type> terrain = terrain_node_types();
    // Tests on the type name, not the label, pick out the two nodes whose connecting pins need
    // special lists. Neither camera type is in the terrain list, so without these cases the
    // "Control" input would not list the look-at node.
    const bool camera = entry.name == "Node_Camera";
    const bool look_at = entry.name == "Node_Camera_Utility_Look_At";
    // Both the node and the pin label must match for the special case. On Node_Camera the pin
    // "Control" accepts just the look-at type, while its other inputs, and a "Control" pin on
    // another node, get the full terrain list. Relabelling the pin in the node's own builder would
    // silently move it to the general case.
    for (Pin_Info& pin : info->input_pins) {
        if (camera && pin.base.label == "Control")
            pin.base.compatible_types = {core::type_of<Node_Camera_Utility_Look_At>()};
        else
            pin.base.compatible_types.assign(terrain.begin(), terrain.end());
    }
    // The mirror of the input rule: the look-at node's "Camera Control" output names Node_Camera
    // as its one partner. All other outputs end with an empty list, even if the builder had filled
    // it.
    for (Pin_Info& pin : info->output_pins) {
        if (look_at && pin.base.label == "Camera Control")
            pin.base.compatible_types = {core::type_of<Node_Camera>()};
        else
            pin.base.compatible_types.clear();
    }
    mark_terrain_info(info);
}

// Returns the finished descriptor for a catalogue row. The first call builds the descriptors for
// the whole catalogue, not just the one asked for, and later calls are plain lookups. Callers
// share one mutable Node_Info per row, so a change made through the pointer is seen by everyone.
// The map owns it; callers must not delete it.
Node_Info* terrain_node_info(const Terrain_Node_Type& entry) {
    // The map is allocated with new and never deleted, so no destructor runs at program exit and
    // the descriptors stay valid while other static objects are torn down. A builder must not call
    // terrain_node_info itself, because re-entering the initialization of a static local is
    // undefined behaviour.
    static std::unordered_map<const Terrain_Node_Type*, std::unique_ptr<Node_Info>>* built = [] {
        auto* map = new std::unordered_map<const Terrain_Node_Type*, std::unique_ptr<Node_Info>>();
        // The loop variable has to be a reference: its address becomes the map key, and a copy
        // would give the address of a temporary loop object.
        for (const Terrain_Node_Type& e : catalogue()) {
            if (!e.build) continue;
            auto info = std::make_unique<Node_Info>();
            e.build(info.get());
            // Runs between building and storing, so each descriptor in the map already has its
            // label, flags and pin lists.
            complete_node_info(info.get(), e);
            map->emplace(&e, std::move(info));
        }
        return map;
    }();
    // The lookup goes by address and not by name. A copy of a row, even with identical contents,
    // gives null, and so does a row that has no builder. Use a reference obtained from
    // terrain_node_catalogue or find_terrain_node_type.
    auto found = built->find(&entry);
    return found == built->end() ? nullptr : found->second.get();
}

}  // namespace relvyn::nodes
