// The node UI registry: every node type's icon and colour against the published table, the twelve menu
// categories, the icon names against the built-in icon set, the icons that follow a node's mode through
// the one resolution every reader uses, and the start-up filling it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "graph/color_nodes.h"
#include "graph/graph.h"
#include "graph/modulators.h"
#include "qui/graph/node_ui.h"
#include "qui/icons_builtin.h"
#include "relvyn/app/app.h"
#include "relvyn/nodes/catalogue.h"
#include "relvyn/nodes/node_heightmap_shape.h"
#include "relvyn/nodes/node_mask_blend.h"
#include "relvyn/nodes/node_mask_filter.h"
#include "relvyn/nodes/node_mask_shape.h"
#include "relvyn/nodes/node_warp_shape.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/ui/nodes.h"

namespace {

using namespace relvyn;
using qui::Color_Id;
using qui::graph::Node_UI_Registry;

// The record type of a node type by its registered name, looked up in a registry of all types.
core::Type registered_type(const graph::Registry& registry, std::string_view name) {
    // A name that was not registered comes back as nullptr rather than ending the run, so a caller
    // can name the missing type in its own failure message.
    const auto it = registry.node_string_type_map.find(std::string(name));
    return it == registry.node_string_type_map.end() ? nullptr : it->second;
}

// Gives each test its own type registry and a freshly filled node_ui_registry. That second
// registry is a global which outlives the fixture, so it is emptied on both sides of a test: a
// test neither inherits entries from the one before nor leaves any for the next.
class Node_UI : public ::testing::Test {
protected:
    void SetUp() override {
        // Types are registered before the UI registry is filled, the same order
        // start_node_registry is held to in the last test. The type records made here are the keys
        // by which the tests later look up the icons and colours.
        nodes::register_node_types(&registry);
        // Starting from a default value means the sizes checked below count only what
        // init_ui_node_registry put in.
        node_ui_registry = Node_UI_Registry{};
        init_ui_node_registry();
    }
    void TearDown() override {
        // The global is emptied before the type registry is finished, so its entries and menu
        // lists are not left standing for types whose registry has gone.
        node_ui_registry = Node_UI_Registry{};
        graph::registry_fini(&registry);
    }
    // Tests name types by string and compare the records found. Two lookups of one name in the
    // same registry give the same record, so a plain equality test is enough.
    core::Type type(std::string_view name) const { return registered_type(registry, name); }

    // The icon a reader shows for a node (small or large), in a scratch arena.
    std::string icon_of(graph::Node* node, bool large = false) {
        // The arena lasts for one call only. The name is built with its allocator, so it has to be
        // copied into the std::string before arena_destroy; returning the name itself would leave
        // it pointing at released memory.
        core::Arena arena;
        const std::string name(qui::graph::node_ui_icon_name(node_ui_registry, node, large, core::arena_allocator(&arena)));
        core::arena_destroy(&arena);
        return name;
    }

    // Filled in SetUp and released in TearDown. Nodes made from it in a test are deleted by that
    // test, before the registry is finished.
    graph::Registry registry;
};

// One expected entry. The icon is a base name without the "_small" or "_large" ending that the
// reader adds, so "mask_noise" is shown as "mask_noise_small". An empty string means the type has
// an entry and a colour but no icon of its own.
struct Row {
    const char* type;
    const char* icon;
    Color_Id color;
};

// The published table, grouped by colour.
const Row expected_rows[] = {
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

// Proves equality in both directions without walking the registry for strangers. The 87 rows name
// different types and each is found among the entries, so with exactly 87 entries there is no room
// for one that the table lacks. A new node type therefore needs a new row here and the three
// counts raised together.
TEST_F(Node_UI, EveryRegisteredTypeHasItsIconAndColourAndNothingElseIsThere) {
    ASSERT_EQ(std::size(expected_rows), 87u);
    EXPECT_EQ(registry.node_traits.size(), 87u);
    EXPECT_EQ(node_ui_registry.infos.size(), 87u);
    for (const Row& row : expected_rows) {
        // Looks the type up by name first, because the UI registry is keyed by the type record and
        // not by its name.
        const core::Type t = type(row.type);
        ASSERT_NE(t, nullptr) << row.type << " is not registered";
        const auto it = node_ui_registry.infos.find(t);
        // Has to be an ASSERT: the next lines dereference the iterator, which is not allowed for
        // end().
        ASSERT_NE(it, node_ui_registry.infos.end()) << row.type;
        EXPECT_EQ(it->second.icon, row.icon) << row.type;
        EXPECT_EQ(it->second.color, row.color) << row.type;
        // Reads the colour a second time through the function that readers call, so the stored
        // value and the looked-up one are both held to the table.
        EXPECT_EQ(qui::graph::node_ui_color(node_ui_registry, t), row.color) << row.type;
    }
    // Filling never grew the map: it was made with room for 198 entries.
    EXPECT_GE((f64)node_ui_registry.infos.bucket_count() * node_ui_registry.infos.max_load_factor(), 198.0);
    // Filling it again replaces the entries.
    init_ui_node_registry();
    // Still 87 and not 174, because the second fill meets the same type records as keys.
    EXPECT_EQ(node_ui_registry.infos.size(), 87u);
    // An empty icon survives the refill as a real entry; at() would throw if the type had been
    // dropped for having no icon.
    EXPECT_EQ(node_ui_registry.infos.at(type("Node_Mask_Transform")).icon, "");
}

// Checks labels, icons and the position of every type within its category. The lists hold 6 + 17 +
// 5 + 9 + 13 + 8 + 3 + 1 + 5 + 2 + 5 + 8 = 82 types. Category and colour are separate groupings:
// Node_Heightmap_Transform has the generator colour but is listed under "Height modifier".
TEST_F(Node_UI, TheTwelveCategoriesListEightyTwoTypesInMenuOrder) {
    struct Category {
        const char* label;
        // A complete icon name, unlike the base names in Row: no size ending is added, which is
        // why some of them already end in "_small".
        const char* icon;
        std::vector<const char*> types;
    };
    // The order is part of the expectation, both of the categories and of the types inside each,
    // since the loops below compare index by index.
    const Category expected[] = {
        {"Height source", "menu_icon_heightmap",
         {"Node_Heightmap_Base", "Node_Heightmap_Noise", "Node_Heightmap_Shape", "Node_Heightmap_From_Mask",
          "Node_Heightmap_Slice_Extract", "Node_Planet_Heightmap_Noise"}},
        {"Height modifier", "menu_icon_heightmap_modifier",
         {"Node_Heightmap_Adjust", "Node_Heightmap_Tileable", "Node_Heightmap_Blend", "Node_Heightmap_Transform",
          "Node_Heightmap_Splatter", "Node_Heightmap_Blur", "Node_Heightmap_Rock", "Node_Heightmap_Terrace",
          "Node_Heightmap_Faulting", "Node_Heightmap_Craters", "Node_Heightmap_Micro_Craters",
          "Node_Heightmap_Fast_Erosion", "Node_Heightmap_Denoise", "Node_Heightmap_Dent",
          "Node_Heightmap_Crystallizer", "Node_Heightmap_Ridge_Bulge", "Node_Planet_Heightmap_Transform"}},
        {"Domain warping", "menu_icon_warp",
         {"Node_Warp_Noise", "Node_Warp_Shape", "Node_Warp_Blend", "Node_Warp_From_Heightmap",
          "Node_Planet_Warp_Noise"}},
        {"Filters", "menu_icon_filter",
         {"Node_Filter_Blend", "Node_Filter_Water", "Node_Filter_Crease", "Node_Filter_Crumbling", "Node_Filter_Snow",
          "Node_Filter_Sediment", "Node_Filter_Fluvial_Erosion", "Node_Filter_Thermal_Erosion", "Node_Filter_Shore"}},
        {"Mask source", "menu_icon_mask",
         {"Node_Mask_Shape", "Node_Mask_Noise", "Node_Mask_Height", "Node_Mask_Curvature", "Node_Mask_Cavity",
          "Node_Mask_Occlusion", "Node_Mask_Slope", "Node_Mask_Orientation", "Node_Mask_Shadow", "Node_Mask_Delta",
          "Node_Mask_Propagation", "Node_Planet_Mask_Noise", "Node_Planet_Mask_Weather"}},
        {"Mask modifier", "menu_icon_mask_modifier",
         {"Node_Mask_Adjust", "Node_Mask_Transform", "Node_Mask_Tileable", "Node_Mask_Blend", "Node_Mask_Filter",
          "Node_Mask_Denoise", "Node_Mask_Edge_Detect", "Node_Mask_Splatter"}},
        {"Import", "import_small", {"Node_Import_Height_Texture", "Node_Import_Model", "Node_Import_Texture"}},
        {"Renderer", "renderer_node_small", {"Node_Renderer"}},
        {"Export", "export_small",
         {"Node_Export_Heightmap", "Node_Export_Mask", "Node_Export_MultiMask", "Node_Export_Color",
          "Node_Export_Mesh"}},
        {"Camera", "camera_node_small", {"Node_Camera", "Node_Camera_Utility_Look_At"}},
        {"Color", "color",
         {"Node_Color_Colorize", "Node_Color_Adjust", "Node_Color_Mix", "Node_Color_Splatter", "Node_Color_Tileable"}},
        {"Modulator", "oscillator_node_small",
         {"Node_Combine", "Node_Constant", "Node_Cycle", "Node_Math", "Node_Oscillator", "Node_Time_Shift",
          "Node_Adsr", "Node_Midi"}},
    };
    const auto& categories = node_ui_registry.categories;
    // Stops the test on a wrong count, as the loop below indexes twelve categories without
    // checking further.
    ASSERT_EQ(categories.size(), 12u);
    // The registry refers to the start-up's records; it does not copy them.
    EXPECT_EQ(categories.data(), nodes::node_categories().data());
    // Collects the types over all categories, so that one listed twice is counted once.
    std::set<core::Type> listed;
    for (usize i = 0; i < 12; ++i) {
        EXPECT_EQ(categories[i].label, expected[i].label) << i;
        EXPECT_EQ(categories[i].icon, expected[i].icon) << i;
        // Also an ASSERT, because the inner loop takes its bound from the expected list and would
        // read past a shorter actual one.
        ASSERT_EQ(categories[i].types.size(), expected[i].types.size()) << expected[i].label;
        for (usize k = 0; k < expected[i].types.size(); ++k) {
            EXPECT_EQ(categories[i].types[k], type(expected[i].types[k])) << expected[i].label << " " << k;
            listed.insert(categories[i].types[k]);
        }
    }
    // The lists have 82 places in total, so 82 different types means that none appears in two
    // categories or twice in one. A single repeat would give 81.
    EXPECT_EQ(listed.size(), 82u);
    // These five make up the difference between the 87 registered types and the 82 listed. They
    // have icon and colour entries like the rest, but the menu categories do not offer them.
    for (const char* absent :
         {"Node_Heightmap_Escarpment", "Node_Heightmap_Mipgen", "Node_Color", "Node_Color_Gradient", "Node_Color_Selector"})
        EXPECT_EQ(listed.count(type(absent)), 0u) << absent;
}

// Guards against an icon name that is spelt the same in the registry and the expected table but
// has no picture behind it. Only the types' own icons are tried here; the names that depend on a
// node's mode are not looked up in the set.
TEST_F(Node_UI, EveryBaseNameIsInTheBuiltInIconSetWithTheSmallAndAllButThreeWithTheLargeSuffix) {
    std::set<std::string_view> builtin;
    for (const qui::Builtin_Icon_Row& row : qui::builtin_icon_rows()) builtin.insert(row.name);
    const std::set<std::string_view> small_only = {"modifier_rock", "modifier_denoise", "modifier_heaving"};
    // Counts the skipped entries, so that an icon lost from a type shows up as a fourth empty one
    // instead of passing unseen through the continue.
    int empty = 0;
    for (const auto& [t, info] : node_ui_registry.infos) {
        // Without this skip the lookup would be for the bare ending "_small", which names no
        // type's icon.
        if (info.icon.empty()) {
            ++empty;
            continue;
        }
        EXPECT_EQ(builtin.count(info.icon + "_small"), 1u) << info.icon;
        // The three need no large icon (the set draws one for them all the same).
        if (!small_only.count(info.icon)) { EXPECT_EQ(builtin.count(info.icon + "_large"), 1u) << info.icon; }
    }
    // The three are Node_Mask_Transform, Node_Heightmap_Escarpment and Node_Heightmap_Mipgen.
    EXPECT_EQ(empty, 3);
    // The complete icon names of the categories are in the set as they stand.
    for (const qui::graph::Node_Category& c : node_ui_registry.categories) EXPECT_EQ(builtin.count(c.icon), 1u) << c.icon;
}

// The icon is worked out in two steps: node_variant_icon_name gives a base name for the node's
// present mode, or an empty string, in which case the type's icon from the registry is used; then
// the size ending is added. The test changes the mode on live nodes and asks again, so a name
// remembered from an earlier call would fail.
TEST_F(Node_UI, TheIconOfANodeFollowsItsModeForEveryEnumerator) {
    auto* filter = graph::new_node<nodes::Node_Mask_Filter>(&registry);
    auto* blend = graph::new_node<nodes::Node_Mask_Blend>(&registry);
    auto* shape = graph::new_node<nodes::Node_Heightmap_Shape>(&registry);
    auto* mask_shape = graph::new_node<nodes::Node_Mask_Shape>(&registry);
    auto* warp_shape = graph::new_node<nodes::Node_Warp_Shape>(&registry);
    // The mode fields belong to the outer records, while the icon functions take the graph::Node
    // embedded two levels down. Both refer to the same object, so a mode set through the outer
    // pointer is seen through this one.
    graph::Node* fn = &filter->node.node;
    graph::Node* bn = &blend->node.node;
    graph::Node* sn = &shape->node.node;

    using F = nodes::Mask_Filter_Type;
    // A mode added to the enumeration has to be added here by hand; the loop covers only what the
    // list names.
    const std::pair<F, const char*> filters[] = {
        {F::Shrink, "mask_contract"}, {F::Expand, "mask_extend"}, {F::Sharpen, "mask_sharpen"}, {F::Gaussian_blur, "mask_blur"}};
    for (const auto& [mode, icon] : filters) {
        filter->mask_filter_type = mode;
        EXPECT_EQ(icon_of(fn), std::string(icon) + "_small");
        // The mode's icon replaces the type's icon in the large size too, not just in the small
        // one.
        EXPECT_EQ(icon_of(fn, true), std::string(icon) + "_large");
    }
    using B = nodes::Mask_Blending;
    // Alpha has no icon of its own and gives an empty string. The smooth versions share the
    // picture of the plain ones, so Min and Smooth_Min both give "mask_min".
    const std::pair<B, const char*> blends[] = {
        {B::Alpha, ""},           {B::Multiply, "mask_multiply"}, {B::Min, "mask_min"},
        {B::Smooth_Min, "mask_min"}, {B::Max, "mask_max"},         {B::Smooth_Max, "mask_max"},
        {B::Saturate_Add, "mask_add"}, {B::Saturate_Sub, "mask_subtract"}};
    for (const auto& [mode, icon] : blends) {
        blend->blend_mode = mode;
        // Calls the mode step directly, so the names here have no size ending. Through icon_of an
        // empty result would be hidden behind the type's icon.
        EXPECT_EQ(node_variant_icon_name(&node_ui_registry, bn, {}), icon) << (int)mode;
    }
    blend->blend_mode = B::Alpha;
    // Traced: Alpha gives "", the entry for Node_Mask_Blend gives "mask_alpha", and the ending
    // makes it "mask_alpha_small".
    EXPECT_EQ(icon_of(bn), "mask_alpha_small");  // the type's own icon
    blend->blend_mode = B::Smooth_Max;
    EXPECT_EQ(icon_of(bn), "mask_max_small");

    using S = nodes::Shape_type;
    // The Cone name equals the type's own icon, so for that shape the mode and the fallback give
    // the same result; the other five tell them apart.
    const std::pair<S, const char*> shapes[] = {{S::Cone, "generator_cone"},         {S::Hemisphere, "generator_hemisphere"},
                                                {S::Pyramid, "generator_pyramid"},   {S::Ramp, "generator_ramp"},
                                                {S::Crescent, "generator_crescent"}, {S::Crest, "generator_crest"}};
    for (const auto& [mode, icon] : shapes) {
        shape->shape_type = mode;
        EXPECT_EQ(icon_of(sn), std::string(icon) + "_small");
    }
    // A value outside its enumeration falls back to the type's icon.
    shape->shape_type = static_cast<S>(77);
    // Asks the mode step itself, because "generator_cone_small" on the next line would also come
    // out if an unknown value were wrongly treated as Cone.
    EXPECT_EQ(node_variant_icon_name(&node_ui_registry, sn, {}), "");
    EXPECT_EQ(icon_of(sn), "generator_cone_small");
    filter->mask_filter_type = static_cast<F>(9);
    // "mask_blur" is the type's icon as well as the one for Gaussian_blur, so after the Sharpen
    // and Shrink names seen above this shows the fallback and not a leftover.
    EXPECT_EQ(icon_of(fn), "mask_blur_small");

    // A Mask Shape keeps its type's icon whatever its shape; so does a Warp Shape.
    mask_shape->shape_type = S::Crest;
    // Crest would give "generator_crest" on a Heightmap Shape. The same enumeration value has no
    // effect here, so the mode step depends on the node's type and not just on the shape value.
    EXPECT_EQ(icon_of(&mask_shape->node.node), "mask_cone_small");
    EXPECT_EQ(icon_of(&warp_shape->node.node), "warp_cone_small");

    // The checks in this test are all EXPECTs, so a failed one still reaches this line and the
    // nodes are deleted before TearDown finishes the registry.
    for (graph::Node* n : {fn, bn, sn, &mask_shape->node.node, &warp_shape->node.node}) graph::delete_node(n);
}

// Covers two different gaps: a type that has an entry with an empty icon, which keeps its colour,
// and a type with no entry at all, which falls back to Color_Id::Text. The icon name is the bare
// ending in both cases, not an empty string.
TEST_F(Node_UI, TypesWithoutAnEntryOrAnIconGiveTheBareSuffixAndTheTextColour) {
    auto* escarpment = graph::new_node(&registry, type("Node_Heightmap_Escarpment"));
    // The calls below read the node, and delete_node is given it at the end, so the test stops
    // here if it was not made.
    ASSERT_NE(escarpment, nullptr);
    EXPECT_EQ(icon_of(escarpment), "_small");
    EXPECT_EQ(qui::graph::node_ui_color(node_ui_registry, escarpment), Color_Id::Node_Generator);
    // An empty registry: no variant procedure, no entries.
    const Node_UI_Registry saved = node_ui_registry;
    // Swaps the global for a default one while the node stays alive, which gives a node of a known
    // type that the UI registry has never heard of.
    node_ui_registry = Node_UI_Registry{};
    EXPECT_EQ(icon_of(escarpment, true), "_large");
    EXPECT_EQ(qui::graph::node_ui_color(node_ui_registry, escarpment), Color_Id::Text);
    // The function takes either a type or a node, so the cast says which one the null stands for.
    // A null node gets the text colour instead of being read.
    EXPECT_EQ(qui::graph::node_ui_color(node_ui_registry, (graph::Node*)nullptr), Color_Id::Text);
    // Puts the filled registry back before the node is deleted, so the rest of the test runs in
    // the state SetUp made.
    node_ui_registry = saved;
    graph::delete_node(escarpment);
}

// Runs without the fixture, since the point is that start_node_registry alone does both fillings.
// It therefore has to empty the global itself before and after, and finish the App's registry by
// hand.
TEST(Node_UI_Startup, TheNodeRegistryStartFillsTheUiRegistryRightAfterTheTypes) {
    node_ui_registry = Node_UI_Registry{};
    App app;
    start_node_registry(app);
    EXPECT_EQ(app.registry.node_traits.size(), 87u);
    EXPECT_EQ(node_ui_registry.infos.size(), 87u);
    EXPECT_EQ(node_ui_registry.categories.size(), 12u);
    // Ties the start-up to the mode tests above: the procedure they exercise is the one installed
    // here. Without it nodes would show their type's icon whatever their mode.
    EXPECT_EQ(node_ui_registry.get_variant_icon, &node_variant_icon_name);
    // Together with the equal counts of 87 this shows that both maps hold the same types, not
    // merely the same number of them.
    for (const auto& [t, traits] : app.registry.node_traits) EXPECT_EQ(node_ui_registry.infos.count(t), 1u) << traits.name;
    graph::registry_fini(&app.registry);
    node_ui_registry = Node_UI_Registry{};
}

}  // namespace
