// Node presets: the preset Object, bytes that do not depend on the recorded preset, applying a preset
// to another node, damaged preset bytes, and preset file names that stay in their folder.
#include "body_fixture.h"

namespace body_test {
namespace {

using Preset_Test = Body_Test;

std::vector<u8> preset_of(graph::Node* node) {
    Node_Mixer* m = graph::node_as<Node_Mixer>(node);
    const std::span<const u8> bytes = graph::dump_node_preset(node, m ? &m->node_preset : nullptr);
    return {bytes.begin(), bytes.end()};
}

TEST_F(Preset_Test, PresetHoldsSettingsWithoutPlaceOrDrivers) {
    graph::Graph_Context* g = full_graph();
    graph::Node* a = g->nodes[1];
    const Doc doc(preset_of(a));
    EXPECT_EQ(doc.keys(), "type,parameters,data,curve_datas");
    EXPECT_EQ(doc.text("type"), "\"Node_Mixer\"");
    EXPECT_EQ(doc.count("parameters"), MIXER_PARAMETERS);
    // Driven parameters give their name only, even an unconnected pin; no favourites.
    EXPECT_EQ(doc.text("parameters.0"), "{name:\"amount\"}");
    EXPECT_EQ(doc.text("parameters.1"), "{name:\"count\",label:\"Cells\",bounds:(0,32),value:7}");
    EXPECT_EQ(doc.text("parameters.2"), "{name:\"tint\"}");
    EXPECT_EQ(doc.text("parameters.3"), "{name:\"offset\"}");
    EXPECT_EQ(doc.text("parameters.6"), "{name:\"blend\",value:\"Screen\"}");
    // The recorded preset reads as none while the data is written, and is kept.
    EXPECT_EQ(doc.text("data"), "{preset:{name:\"\",hash:0},seed:42}");
    EXPECT_EQ(as<Node_Mixer>(a)->node_preset.name, "cliffs");
    EXPECT_EQ(as<Node_Mixer>(a)->node_preset.hash, 77u);
    EXPECT_EQ(doc.count("curve_datas.falloff"), 1);
    EXPECT_EQ(doc.text("parameters.2.name"), "\"tint\"");

    const Doc unconnected(preset_of(g->nodes[2]));
    EXPECT_EQ(unconnected.text("parameters.2"), "{name:\"tint\"}");
    graph::delete_context(g);
}

TEST_F(Preset_Test, BytesDependOnlyOnTheSettings) {
    graph::Graph_Context* g = full_graph();
    graph::Node* a = g->nodes[1];
    const std::vector<u8> first = preset_of(a);
    as<Node_Mixer>(a)->node_preset = {"other", 12};
    EXPECT_EQ(preset_of(a), first);
    a->pos = {99, 99};
    a->label = "moved";
    a->parameter_favorites[COUNT] = false;
    EXPECT_EQ(preset_of(a), first);
    as<Node_Mixer>(a)->title = "sand";
    EXPECT_NE(preset_of(a), first);
    graph::delete_context(g);
}

TEST_F(Preset_Test, ApplyingSetsUndrivenValuesOverridesDataAndCurves) {
    graph::Graph_Context* g = full_graph();
    graph::Node* a = g->nodes[1];
    const std::vector<u8> preset = preset_of(a);

    Node_Mixer* c = add<Node_Mixer>(g);
    graph::Node* nc = as_node(c);
    nc->label = "target";
    nc->pos = {7, 8};
    nc->parameter_favorites[TITLE] = true;
    nc->parameter_label_overrides[FLAG] = "Switch";
    nc->parameter_randomization[SIZE] = {{{0, 1}, {0, 1}, {0, 0}, {0, 0}}};
    ASSERT_TRUE(graph::link_pin(&registry, nc->outputs[0], g->nodes[3]->inputs[0]).ok);
    c->amount = 0.125;
    const u64 id = nc->id;

    ASSERT_TRUE(graph::apply_node_preset(nc, preset));
    // Values of the parameters that had no driver on the source, overrides, data, curves.
    EXPECT_EQ(c->count.value, 7);
    EXPECT_TRUE(c->flag);
    EXPECT_EQ(c->blend, Blend::Screen);
    EXPECT_EQ(c->title, "rock");
    EXPECT_EQ(c->size.v[0].value, 512);
    EXPECT_EQ(nc->parameter_label_overrides.at(COUNT), "Cells");
    EXPECT_EQ(nc->bounds_overrides.at(COUNT), (std::array<f64, 2>{0, 32}));
    EXPECT_EQ(c->seed, 42);
    ASSERT_EQ(nc->curve_datas[0].keys.size(), 1u);
    EXPECT_EQ(nc->curve_datas[0].keys[0]->position, 0.5);
    // Parameters driven on the source keep their values; the node keeps its place and its drivers.
    EXPECT_EQ(c->amount, 0.125);
    EXPECT_EQ(nc->id, id);
    EXPECT_EQ(nc->pos, (std::array<f64, 2>{7, 8}));
    EXPECT_EQ(nc->label, "target");
    EXPECT_TRUE(nc->parameter_favorites.at(TITLE));
    EXPECT_EQ(nc->parameter_label_overrides.at(FLAG), "Switch");
    EXPECT_TRUE(nc->parameter_randomization.contains(SIZE));
    EXPECT_TRUE(nc->parameter_pins.empty());
    EXPECT_TRUE(nc->parameter_automation.empty());
    EXPECT_EQ(nc->outputs[0]->links.size(), 1u);
    graph::delete_context(g);
}

TEST_F(Preset_Test, NodeWithoutParametersOrCurves) {
    graph::Graph_Context* g = graph::new_context(&registry);
    graph::Node* n = as_node(add<Node_Bare>(g));
    const Doc doc(graph::dump_node_preset(n, nullptr));
    EXPECT_EQ(doc.text(), "{type:\"Node_Bare\",parameters:[],data:{},curve_datas:{}}");
    graph::delete_context(g);
}

TEST_F(Preset_Test, DamagedPresetsNeverStopTheProgram) {
    graph::Graph_Context* g = full_graph();
    const std::vector<u8> preset = preset_of(g->nodes[1]);
    Node_Mixer* target = add<Node_Mixer>(g);
    const u64 id = target->node.id;
    EXPECT_FALSE(graph::apply_node_preset(as_node(target), {}));
    EXPECT_FALSE(graph::apply_node_preset(as_node(target), B().arr().end().bytes()));
    const std::vector<u8> gone = edited(preset, {{"type", qse::Value::of_string("Node_Gone")}});
    EXPECT_FALSE(graph::apply_node_preset(as_node(target), gone));
    EXPECT_EQ(target->title, "mix");
    // A preset that claims an id or a position does not move the node.
    const std::vector<u8> placed = B().obj().key("type").str("Node_Mixer").key("id").integer(3).key("pos").num2(1, 2)
                                       .key("label").str("named").end().bytes();
    EXPECT_TRUE(graph::apply_node_preset(as_node(target), placed));
    EXPECT_EQ(target->node.id, id);
    EXPECT_EQ(target->node.pos, (std::array<f64, 2>{0, 0}));
    for (usize len = 0; len < preset.size(); ++len)
        graph::apply_node_preset(as_node(target), std::span(preset.data(), len));
    EXPECT_EQ(target->node.id, id);
    EXPECT_TRUE(assertions().empty());
    graph::delete_context(g);
}

// Every prefix of a preset is refused before any of it is applied: the node keeps every setting the
// whole preset would change.
TEST_F(Preset_Test, APresetCutAtAnyByteChangesNothing) {
    graph::Graph_Context* g = full_graph();
    const std::vector<u8> preset = preset_of(g->nodes[1]);
    Node_Mixer* target = add<Node_Mixer>(g);
    const std::vector<u8> before = preset_of(as_node(target));
    ASSERT_NE(before, preset);
    for (usize len = 0; len < preset.size(); ++len) {
        EXPECT_FALSE(graph::apply_node_preset(as_node(target), std::span(preset.data(), len))) << len;
        ASSERT_EQ(preset_of(as_node(target)), before) << "changed by the first " << len << " of " << preset.size()
                                                      << " bytes";
    }
    EXPECT_EQ(target->title, "mix");
    ASSERT_TRUE(graph::apply_node_preset(as_node(target), preset));
    EXPECT_EQ(target->title, "rock");
    EXPECT_EQ(target->seed, 42);
    graph::delete_context(g);
}

TEST_F(Preset_Test, PresetFilesStayInTheirTypesFolder) {
    const core::Type type = core::type_of<Node_Mixer>();
    EXPECT_EQ(graph::node_preset_folder(type), "exe://node_presets/Node_Mixer");
    EXPECT_EQ(graph::node_preset_path(type, "cliffs"), "exe://node_presets/Node_Mixer/cliffs.node_preset");
    // Dots inside a name are part of one file name.
    EXPECT_EQ(graph::node_preset_path(type, "v1..2 final"), "exe://node_presets/Node_Mixer/v1..2 final.node_preset");
    const std::string_view refused[] = {
        "", ".", "..", "../escape", "..\\escape", "a/b", "/etc/passwd", "a\\b", "sub/../../x", std::string_view("a\0/b", 4),
    };
    for (std::string_view name : refused) EXPECT_EQ(graph::node_preset_path(type, name), std::nullopt) << name;
}

}  // namespace
}  // namespace body_test
