// The node-type catalogue (menu categories, type lists, the shared procedure table, descriptor
// completion) and the registration of the node types.
#include <gtest/gtest.h>

#include <set>

#include "graph/color_nodes.h"
#include "graph/modulators.h"
#include "nodes_fixture.h"
#include "relvyn/nodes/node_heightmap_denoise.h"
#include "relvyn/nodes/node_heightmap_escarpment.h"
#include "relvyn/nodes/node_heightmap_mipgen.h"
#include "relvyn/nodes/node_mask_denoise.h"

namespace {

using namespace nodes_test;

// The record's head is the terrain node record.
bool begins_with_graph_node_over_terrain(core::Type type) {
    // The lookup gives null for a type without a member called "node", which counts as a plain
    // false here. Offset 0 matters as much as the member's type: code such as terrain_node and the
    // casts in these tests goes from the head to the whole record and back through the same
    // address.
    const core::Field* head = core::field_named(type, "node");
    return head && head->offset == 0 && head->type() == core::type_of<Node>();
}

std::vector<std::string> names_of(std::span<const core::Type> types) {
    // Names are compared instead of raw types so that a failed list comparison prints something
    // readable. Input order and repeats are kept, so comparing two results also checks order and
    // duplicates.
    std::vector<std::string> out;
    for (core::Type t : types) out.push_back(graph::registered_type_name(t));
    return out;
}

TEST(Catalogue, CategoriesInMenuOrder) {
    struct Expect {
        const char* label;
        const char* icon;
        std::vector<std::string> members;
    };
    // Both the rows and the members inside a row are in menu order, since they are matched by
    // index and as vectors. A new node type has to be added at its exact place, and the totals
    // further down move with it.
    const Expect expected[] = {
        {"Height source", "menu_icon_heightmap",
         {"Node_Heightmap_Base", "Node_Heightmap_Noise", "Node_Heightmap_Shape", "Node_Heightmap_From_Mask",
          "Node_Heightmap_Slice_Extract", "Node_Planet_Heightmap_Noise"}},
        {"Height modifier", "menu_icon_heightmap_modifier",
         {"Node_Heightmap_Adjust", "Node_Heightmap_Tileable", "Node_Heightmap_Blend", "Node_Heightmap_Transform",
          "Node_Heightmap_Splatter", "Node_Heightmap_Blur", "Node_Heightmap_Rock", "Node_Heightmap_Terrace",
          "Node_Heightmap_Faulting", "Node_Heightmap_Craters", "Node_Heightmap_Micro_Craters",
          "Node_Heightmap_Fast_Erosion", "Node_Heightmap_Denoise", "Node_Heightmap_Dent", "Node_Heightmap_Crystallizer",
          "Node_Heightmap_Ridge_Bulge", "Node_Planet_Heightmap_Transform"}},
        {"Domain warping", "menu_icon_warp",
         {"Node_Warp_Noise", "Node_Warp_Shape", "Node_Warp_Blend", "Node_Warp_From_Heightmap", "Node_Planet_Warp_Noise"}},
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
         {"Node_Export_Heightmap", "Node_Export_Mask", "Node_Export_MultiMask", "Node_Export_Color", "Node_Export_Mesh"}},
        {"Camera", "camera_node_small", {"Node_Camera", "Node_Camera_Utility_Look_At"}},
        {"Color", "color",
         {"Node_Color_Colorize", "Node_Color_Adjust", "Node_Color_Mix", "Node_Color_Splatter", "Node_Color_Tileable"}},
        {"Modulator", "oscillator_node_small",
         {"Node_Combine", "Node_Constant", "Node_Cycle", "Node_Math", "Node_Oscillator", "Node_Time_Shift", "Node_Adsr",
          "Node_Midi"}},
    };
    const std::span<const Node_Category> categories = node_categories();
    // This has to stop the test on a mismatch: the loop indexes expected with the catalogue's own
    // count, so a thirteenth category would read past the end of the table.
    ASSERT_EQ(categories.size(), 12u);
    usize terrain_members = 0;
    for (usize i = 0; i < categories.size(); ++i) {
        SCOPED_TRACE(expected[i].label);
        EXPECT_EQ(categories[i].label, expected[i].label);
        EXPECT_EQ(categories[i].icon, expected[i].icon);
        EXPECT_EQ(names_of(categories[i].types), expected[i].members);
        // Row 11, the modulators, is left out because its eight members are graph types and not
        // entries of the terrain catalogue. The other rows add up as 6 + 17 + 5 + 9 + 13 + 8 + 3 +
        // 1 + 5 + 2 + 5 = 74.
        if (i < 11) terrain_members += categories[i].types.size();
    }
    EXPECT_EQ(terrain_members, 74u);
    // The modulators of the menu are the graph's types over the terrain node record.
    EXPECT_EQ(categories[11].types[0], core::type_of<graph::Node_Combine<Node>>());
    // These two types are in the terrain catalogue but on no menu. They are the difference between
    // its 76 entries and the 74 counted above, and the same two that the next test finds under
    // NO_CATEGORY.
    for (const Node_Category& c : categories) {
        for (core::Type t : c.types) {
            EXPECT_NE(t, core::type_of<Node_Heightmap_Mipgen>());
            EXPECT_NE(t, core::type_of<Node_Heightmap_Escarpment>());
        }
    }
}

TEST(Catalogue, EveryTypeWithItsLabelAndFlags) {
    const std::span<const Terrain_Node_Type> all = terrain_node_catalogue();
    ASSERT_EQ(all.size(), 76u);
    // Sets drop repeats, so a name or a type entered twice would leave fewer than 76 elements
    // after the loop.
    std::set<std::string_view> names;
    std::set<core::Type> types;
    i64 planets = 0, cpu_only = 0, uncategorised = 0;
    for (const Terrain_Node_Type& e : all) {
        names.insert(e.name);
        types.insert(e.type());
        EXPECT_EQ(graph::registered_type_name(e.type()), e.name);
        // The address is compared, not the content: the lookup must return the catalogue's own
        // entry. Callers can therefore hold the pointer as the identity of a node type.
        EXPECT_EQ(find_terrain_node_type(e.name), &e);
        // The flags are added up as 0 or 1. A newly added type that sets one of them by mistake
        // changes a total, even though no line below names that type.
        planets += e.planet;
        cpu_only += !e.gpu_node;
        uncategorised += e.category == NO_CATEGORY;
    }
    EXPECT_EQ(names.size(), 76u);
    EXPECT_EQ(types.size(), 76u);
    // The five planet types are the heightmap noise, heightmap transform, warp noise, mask noise
    // and mask weather nodes.
    EXPECT_EQ(planets, 5);
    EXPECT_EQ(cpu_only, 2);
    EXPECT_EQ(uncategorised, 2);
    EXPECT_EQ(find_terrain_node_type("Node_Heightmap_Escarpment")->label, "Escarpment  (NOT WORKING)");
    // Two entries share this label, so a label cannot identify a type; the lookup has to go by the
    // full name.
    EXPECT_EQ(find_terrain_node_type("Node_Mask_Denoise")->label, "Denoise");
    EXPECT_EQ(find_terrain_node_type("Node_Heightmap_Denoise")->label, "Denoise");
    EXPECT_EQ(find_terrain_node_type("Node_Mask_Transform")->label, "Mask transform");
    EXPECT_EQ(find_terrain_node_type("Node_Camera_Utility_Look_At")->label, "Camera: Look At");
    EXPECT_FALSE(find_terrain_node_type("Node_Camera")->gpu_node);
    EXPECT_TRUE(find_terrain_node_type("Node_Planet_Mask_Weather")->planet);
    // The oscillator stands on the menu beside terrain nodes, yet it is a graph type and so has no
    // catalogue entry. A caller that looks up a name taken from the menu must expect null.
    EXPECT_EQ(find_terrain_node_type("Node_Oscillator"), nullptr);
    EXPECT_EQ(find_terrain_node_type("Denoise"), nullptr);  // labels are not names
}

TEST(Catalogue, TerrainNodeTypesAcceptEverythingButExportsAndCameras) {
    const std::vector<std::string> names = names_of(terrain_node_types());
    ASSERT_EQ(names.size(), 69u);
    // A few fixed positions pin the order of the list, which differs from the menu order: the menu
    // starts with the height sources, this list with an import node.
    EXPECT_EQ(names.front(), "Node_Import_Texture");
    EXPECT_EQ(names[12], "Node_Heightmap_Mipgen");
    EXPECT_EQ(names[54], "Node_Renderer");
    EXPECT_EQ(names.back(), "Node_Planet_Heightmap_Transform");
    std::set<std::string> in(names.begin(), names.end());
    // With no duplicates among the 69 names, the loop below settles the content completely, since
    // it tests each catalogue entry for being in or out.
    EXPECT_EQ(in.size(), 69u);
    for (const Terrain_Node_Type& e : terrain_node_catalogue()) {
        // The prefixes cover five export types and two camera types, and 76 - 7 = 69. The second
        // prefix has no trailing underscore, so that it matches Node_Camera itself as well as
        // Node_Camera_Utility_Look_At.
        const bool excluded = e.name.starts_with("Node_Export_") || e.name.starts_with("Node_Camera");
        EXPECT_EQ(in.contains(std::string(e.name)), !excluded) << e.name;
    }
}

TEST(Catalogue, ParameterPinTypeLists) {
    // Six of the eight modulators on the menu are accepted by parameter pins; Node_Adsr and
    // Node_Midi are not among them. The order is part of the expectation, because the lists are
    // compared as vectors.
    const std::vector<std::string> six = {"Node_Constant", "Node_Oscillator", "Node_Cycle",
                                          "Node_Combine",  "Node_Math",       "Node_Time_Shift"};
    EXPECT_EQ(names_of(compatible_types_modulator()), six);
    // The color and gradient lists are the six modulators followed by two types of their own. Both
    // take Node_Color, while the selector goes with color pins and the gradient with gradient
    // pins.
    std::vector<std::string> color = six, gradient = six;
    color.insert(color.end(), {"Node_Color", "Node_Color_Selector"});
    gradient.insert(gradient.end(), {"Node_Color", "Node_Color_Gradient"});
    EXPECT_EQ(names_of(compatible_types_color()), color);
    EXPECT_EQ(names_of(compatible_types_color_gradient()), gradient);
    // The graph's types over the terrain node record.
    EXPECT_EQ(compatible_types_color()[6], core::type_of<graph::Node_Color<Node>>());
    EXPECT_EQ(compatible_types_modulator()[0], core::type_of<graph::Node_Constant<Node>>());
}

TEST(Catalogue, SharedProcedureTable) {
    // The shared table is a mixture. Five slots are the terrain functions, three are taken over
    // from the graph's defaults and three stay null. Function addresses are compared, so a wrapper
    // around the right function would fail as well.
    const graph::Node_Vtable v = terrain_node_vtable();
    const graph::Node_Vtable d = graph::default_node_vtable();
    EXPECT_EQ(v.init, &init);
    EXPECT_EQ(v.delete_, &delete_);
    EXPECT_EQ(v.update, &update);
    EXPECT_EQ(v.read_data, &read_data);
    EXPECT_EQ(v.write_data, &write_data);
    EXPECT_EQ(v.update_from_time, d.update_from_time);
    EXPECT_EQ(v.get_parameters, d.get_parameters);
    EXPECT_EQ(v.get_tabs, d.get_tabs);
    // These slots are empty on purpose in the common table: a caller has to test them before
    // calling, and a type that needs one must set it in its own descriptor.
    EXPECT_EQ(v.modulator_output, nullptr);
    EXPECT_EQ(v.read_metadata, nullptr);
    EXPECT_EQ(v.write_metadata, nullptr);
}

// ---- Completion and registration ----------------------------------------------------------------------

class Registration : public Nodes_Test {};

TEST_F(Registration, RegistryIsSetUpForTerrainNodes) {
    // The registry has to carry the terrain hooks, the pin record type and the default table,
    // because the graph code works through the registry and knows nothing of terrain types by
    // itself.
    EXPECT_EQ(registry.check_pin_compatibility, &check_pin_compatibility);
    EXPECT_EQ(registry.pin_info_type, core::type_of<Pin_Info>());
    EXPECT_EQ(registry.node_default_vtable.init, &init);
    EXPECT_EQ(registry.node_default_vtable.read_metadata, nullptr);
    EXPECT_EQ(registry.compatible_types_modulator, compatible_types_modulator());
    EXPECT_EQ(registry.compatible_types_color, compatible_types_color());
    EXPECT_EQ(registry.compatible_types_color_gradient, compatible_types_color_gradient());
}

TEST_F(Registration, OrderAndNames) {
    const std::span<const std::string_view> order = node_registration_order();
    // 87 is 11 graph types followed by the 76 of the terrain catalogue. The index checks below
    // mark the seam: row 10 is the last graph type and row 11 the first terrain type.
    ASSERT_EQ(order.size(), 87u);
    EXPECT_EQ(order[0], "Node_Color_Gradient");
    EXPECT_EQ(order[10], "Node_Color");
    EXPECT_EQ(order[11], "Node_Camera");
    EXPECT_EQ(order[86], "Node_Warp_Shape");
    std::set<std::string_view> distinct(order.begin(), order.end());
    EXPECT_EQ(distinct.size(), 87u);
    // Rows 12 to 87 are exactly the catalogue.
    std::set<std::string_view> terrain(order.begin() + 11, order.end());
    // Checking one direction is enough. The 87 rows are distinct, so 76 remain after the first
    // eleven, and the catalogue has 76 distinct names; if each of them is found, nothing else can
    // be among those rows.
    for (const Terrain_Node_Type& e : terrain_node_catalogue()) EXPECT_TRUE(terrain.contains(e.name)) << e.name;

    // Every registered type is found by its name, and its traits carry that name.
    for (std::string_view name : order) {
        auto found = registry.node_string_type_map.find(std::string(name));
        // A terrain type without a descriptor is not registered, so a missing name is passed over
        // here. WhatIsNotRegisteredIsReported checks that such names are reported.
        if (found == registry.node_string_type_map.end()) continue;
        // Two maps have to agree: the name leads to a type, and that type leads to the traits.
        // at() throws when the second map lacks the type, which fails the test instead of
        // inserting an empty entry.
        const graph::Node_Traits& traits = registry.node_traits.at(found->second);
        EXPECT_EQ(traits.name, name);
        EXPECT_EQ(traits.info->type, found->second);
        // The traits also keep the pointer type of the node, and its element must lead back to the
        // registered type.
        EXPECT_EQ(traits.pointer_type->elem(), found->second);
    }
    // The modulators are registered over the terrain node record.
    EXPECT_EQ(registry.node_string_type_map.at("Node_Oscillator"), core::type_of<graph::Node_Oscillator<Node>>());
    // The type is spelled over the terrain node record. The same modulator over another record
    // would be a different type and at() would not find it.
    EXPECT_EQ(registry.node_traits.at(core::type_of<graph::Node_Adsr<Node>>()).info->label, "Mod: ADSR");
}

TEST_F(Registration, GraphNodeTypesWithTheirLabels) {
    const std::pair<const char*, const char*> expected[] = {
        {"Node_Color_Gradient", "Color: Gradient"}, {"Node_Color_Selector", "Color Selector"},
        {"Node_Oscillator", "Mod: Oscillator"},     {"Node_Adsr", "Mod: ADSR"},
        {"Node_Midi", "Mod: MIDI"},                 {"Node_Cycle", "Mod: Cycle"},
        {"Node_Constant", "Mod: Constant"},         {"Node_Combine", "Mod: Combine"},
        {"Node_Math", "Mod: Math"},                 {"Node_Time_Shift", "Mod: Time Shift"},
        {"Node_Color", "Color: Constant"},
    };
    // The table follows the registration order, so its index doubles as the row number in
    // node_registration_order().
    for (usize i = 0; i < std::size(expected); ++i) {
        const auto [name, label] = expected[i];
        SCOPED_TRACE(name);
        EXPECT_EQ(node_registration_order()[i], name);
        const core::Type type = registry.node_string_type_map.at(name);
        EXPECT_EQ(registry.node_traits.at(type).info->label, label);
        EXPECT_TRUE(begins_with_graph_node_over_terrain(type));
    }
    // Color: Gradient defines neither init nor update: it gets the terrain ones, not the graph's defaults.
    const graph::Node_Info_Base* gradient =
        registry.node_traits.at(core::type_of<graph::Node_Color_Gradient<Node>>()).info;
    // The node supplies its own delete_ and leaves init and update empty. Completion fills the
    // empty slots from the registry's default table, which holds the terrain functions, and keeps
    // the slot that was already set.
    EXPECT_EQ(gradient->vtable.init, &init);
    EXPECT_EQ(gradient->vtable.update, &update);
    EXPECT_NE(gradient->vtable.delete_, &delete_);  // its own
    EXPECT_EQ(gradient->vtable.get_tabs, graph::default_node_vtable().get_tabs);
    // The selector's input takes the gradient node over the same record.
    const auto* selector = reinterpret_cast<const graph::Node_Info*>(
        registry.node_traits.at(core::type_of<graph::Node_Color_Selector<Node>>()).info);
    // The traits point at the base part of the descriptor, so the pins are reached by a cast to
    // the full one. Exactly one type is allowed here, unlike the lists of the parameter pins.
    EXPECT_EQ(selector->input_pins.at(0).base.compatible_types,
              (std::vector<core::Type>{core::type_of<graph::Node_Color_Gradient<Node>>()}));
    graph::Node* g = make(core::type_of<graph::Node_Color_Gradient<Node>>());
    ASSERT_NE(g, nullptr);
    // Although the type comes from the graph, an instance must be recognised as a terrain node and
    // have its shader data set up, since the terrain init runs for it.
    ASSERT_NE(terrain_node(g), nullptr);
    EXPECT_EQ(terrain_node(g)->all_shaders_data.size(), 6u);
}

TEST_F(Registration, ATypeOverridingOneSlotGetsTheCommonOthers) {
    // The registry stores the address of the descriptor and makes no copy, so the descriptor must
    // stay alive until registry_fini.
    Node_Info* info = keep({});
    // The lambda captures nothing, which is what lets it convert to the plain function pointer
    // that the slot holds.
    info->base.vtable.get_parameters = [](graph::Node*, std::string_view, std::vector<std::string>* rows) {
        rows->push_back("#text only");
    };
    // A registry of its own: the fixture's has already registered the type with its own descriptor.
    graph::Registry own;
    // The defaults that complete a descriptor come from the registry, so it has to be set up
    // before the first type is registered.
    init_node_registry(&own);
    ASSERT_TRUE(register_terrain_node_type(&own, "Node_Heightmap_Blur", info));
    // Completion writes into the descriptor that was passed in, so the result can be read from
    // info itself without going through the registry.
    const graph::Node_Vtable& v = info->base.vtable;
    EXPECT_EQ(v.init, &init);
    EXPECT_EQ(v.update, &update);
    EXPECT_EQ(v.delete_, &delete_);
    EXPECT_EQ(v.read_data, &read_data);
    EXPECT_EQ(v.write_data, &write_data);
    EXPECT_EQ(v.get_tabs, graph::default_node_vtable().get_tabs);
    EXPECT_EQ(v.update_from_time, graph::default_node_vtable().update_from_time);
    // Completion must not replace a slot that is already filled, or the override would be lost
    // without any error.
    EXPECT_NE(v.get_parameters, graph::default_node_vtable().get_parameters);
    EXPECT_EQ(v.modulator_output, nullptr);
    EXPECT_EQ(v.read_metadata, nullptr);
    graph::registry_fini(&own);
}

TEST_F(Registration, WhatIsNotRegisteredIsReported) {
    graph::Registry own;
    const std::vector<std::string_view> missing = register_node_types(&own);
    // Everything registered or reported, nothing twice.
    EXPECT_EQ(own.node_traits.size() + missing.size(), 87u);
    for (std::string_view name : missing) EXPECT_FALSE(own.node_string_type_map.contains(std::string(name)));
    // The eleven graph types must be there in any case. Only terrain types may be reported as
    // missing.
    for (usize i = 0; i < 11; ++i)
        EXPECT_TRUE(own.node_string_type_map.contains(std::string(node_registration_order()[i])));
    // Terrain types are registered exactly when their descriptor exists.
    for (const Terrain_Node_Type& e : terrain_node_catalogue())
        EXPECT_EQ(own.node_string_type_map.contains(std::string(e.name)), terrain_node_info(e) != nullptr) << e.name;
    graph::registry_fini(&own);
}

TEST_F(Registration, CompletionSetsLabelFlagsAndPinLists) {
    const std::vector<std::string> terrain = names_of(terrain_node_types());
    EXPECT_EQ(dent->base.label, "Dent");
    EXPECT_TRUE(dent->gpu_node);
    EXPECT_FALSE(dent->planet || dent->keeps_render_accumulation);
    // Inputs get the 69 accepted types as their list, whereas ordinary outputs keep an empty one.
    // The camera types below differ: their lists name each other.
    for (const Pin_Info& p : dent->input_pins) EXPECT_EQ(names_of(p.base.compatible_types), terrain);
    for (const Pin_Info& p : dent->output_pins) EXPECT_TRUE(p.base.compatible_types.empty());
    EXPECT_TRUE(planet_noise->planet);
    EXPECT_EQ(planet_noise->base.label, "Planet Noise");

    EXPECT_EQ(camera->base.label, "Camera");
    EXPECT_FALSE(camera->gpu_node);
    EXPECT_EQ(names_of(camera->input_pins[0].base.compatible_types),
              (std::vector<std::string>{"Node_Camera_Utility_Look_At"}));
    for (const Pin_Info& p : look_at->input_pins) EXPECT_EQ(names_of(p.base.compatible_types), terrain);
    EXPECT_EQ(names_of(look_at->output_pins[0].base.compatible_types), (std::vector<std::string>{"Node_Camera"}));
    // The graph passes descriptors around by their base part; terrain_info must lead back from it
    // to the very same full descriptor.
    EXPECT_EQ(terrain_info(&camera->base), camera);

    // Linking follows the lists: a camera control into the camera; nothing of a camera into terrain inputs.
    auto* cam = make<Node_Camera>();
    auto* look = make<Node_Camera_Utility_Look_At>();
    auto* d = make<Node_Heightmap_Dent>();
    ASSERT_TRUE(cam && look && d);
    EXPECT_TRUE(graph::check_link(&registry, look->node.node.outputs[0], cam->node.node.inputs[0], false).ok);
    // Both ends refuse this link: the output lists Node_Camera alone, and the terrain input's list
    // contains no camera type.
    EXPECT_FALSE(graph::check_link(&registry, look->node.node.outputs[0], d->node.node.inputs[1], false).ok);
}

// Two types share the label "Denoise": the registry knows them by type and by name only.
TEST_F(Registration, SharedLabelsAndRegisteringTwice) {
    Node_Info* heightmap_denoise = keep({});
    Node_Info* mask_denoise = keep({});
    // A registry of its own: the fixture's has already registered the types with their own descriptors.
    graph::Registry own;
    init_node_registry(&own);
    ASSERT_TRUE(register_terrain_node_type(&own, "Node_Heightmap_Denoise", heightmap_denoise));
    ASSERT_TRUE(register_terrain_node_type(&own, "Node_Mask_Denoise", mask_denoise));
    // The lookup is by full type name, so the two descriptors land under two separate types in
    // spite of the equal label.
    const core::Type h = own.node_string_type_map.at("Node_Heightmap_Denoise");
    const core::Type m = own.node_string_type_map.at("Node_Mask_Denoise");
    EXPECT_EQ(h, core::type_of<Node_Heightmap_Denoise>());
    EXPECT_EQ(m, core::type_of<Node_Mask_Denoise>());
    EXPECT_EQ(own.node_traits.at(h).info->label, "Denoise");
    EXPECT_EQ(own.node_traits.at(m).info->label, "Denoise");
    EXPECT_FALSE(own.node_string_type_map.contains("Denoise"));
    auto* made_mask = graph::new_node<Node_Mask_Denoise>(&own);
    ASSERT_NE(made_mask, nullptr);
    EXPECT_EQ(graph::node_as<Node_Mask_Denoise>(&made_mask->node.node), made_mask);
    // The node was made from own, so it is deleted while that registry is still set up.
    graph::delete_node(&made_mask->node.node);

    // A second registration changes neither the registry nor the descriptor, even with another descriptor.
    const usize count = own.node_traits.size();
    // The edited label is a marker: if the second call completed the stored descriptor again,
    // "Denoise" would overwrite it.
    mask_denoise->base.label = "Edited";
    auto other = std::make_unique<Node_Info>();
    // A type that is already registered counts as success, and the descriptor passed the second
    // time is ignored. Its label stays empty, which shows that completion never reached it.
    EXPECT_TRUE(register_terrain_node_type(&own, "Node_Mask_Denoise", other.get()));
    EXPECT_EQ(own.node_traits.size(), count);
    EXPECT_EQ(own.node_traits.at(m).info, &mask_denoise->base);
    EXPECT_EQ(mask_denoise->base.label, "Edited");
    EXPECT_TRUE(other->base.label.empty());
    // The lower-level call follows the same rule. Its blank registry pointer and parameter count
    // show that it left the second descriptor alone too.
    EXPECT_TRUE((graph::registry_add_node<Node_Mask_Denoise, Node_Info>(&own, other.get())));
    EXPECT_EQ(other->base.registry, nullptr);
    EXPECT_EQ(other->base.parameter_count, 0);

    graph::registry_fini(&own);

    // Here the descriptor is valid and the name is what fails: being known to the registry as a
    // graph type does not make it a terrain type.
    EXPECT_FALSE(register_terrain_node_type(&registry, "Node_Oscillator", other.get()));  // not a terrain type
    EXPECT_FALSE(register_terrain_node_type(&registry, "Denoise", other.get()));
    // Without a descriptor a catalogued type is not registered (on a registry that lacks it).
    graph::Registry fresh;
    // The fixture's registry would not do for this, because a type that is already registered
    // returns true whatever descriptor is passed.
    init_node_registry(&fresh);
    EXPECT_FALSE(register_terrain_node_type(&fresh, "Node_Renderer", nullptr));
    EXPECT_FALSE(fresh.node_string_type_map.contains("Node_Renderer"));
    graph::registry_fini(&fresh);
}

}  // namespace
