// Nodes: creation, destruction, ids, labels and metadata entries.
#include <set>

#include <fmt/format.h>

#include "graph/node_id.h"
#include "graph_fixture.h"

namespace graph_test {
namespace {

// The values checked here come from the registered descriptor, not from the struct's own
// initialisers. The node keeps pointers into that descriptor (info, vtable and each pin's info),
// so the descriptor has to outlive the node, and editing it later changes what existing nodes see.
TEST_F(Graph_Test, NewNodeStartsAtItsDefaultsWithItsPins) {
    Node_Wave* w = make<Node_Wave>();
    ASSERT_NE(w, nullptr);
    graph::Node& n = w->node;
    EXPECT_TRUE(n.on);
    EXPECT_FALSE(n.disabled);
    EXPECT_TRUE(n.label.empty());
    EXPECT_EQ(n.pos, (std::array<f64, 2>{0, 0}));
    EXPECT_EQ(n.z_index, 0);
    EXPECT_NE(n.id, 0u);
    EXPECT_EQ(n.info, &wave->base);
    EXPECT_EQ(n.vtable, &wave->base.vtable);
    // The node stores its own address. The variant refers to this field, so a node that was moved
    // or copied bytewise would still point at its old place.
    EXPECT_EQ(n.self, &n);

    EXPECT_EQ(w->frequency, 2.5);
    EXPECT_EQ(w->waveforms[2], Waveform::Triangle);
    EXPECT_EQ(w->waveforms[0], Waveform::Sine);
    EXPECT_EQ(w->seed.value, 3);
    EXPECT_EQ(w->tint.v[1], 0.25);
    EXPECT_EQ(w->title, "untitled");
    EXPECT_TRUE(w->enabled);
    EXPECT_EQ(w->offsets[3], 4);
    EXPECT_EQ(w->mode, Mode::Second);
    EXPECT_EQ(w->shape.mode, Mode::Fourth);
    EXPECT_EQ(w->spare, 0);

    ASSERT_EQ(n.inputs.size(), 2u);
    EXPECT_EQ(n.inputs[0]->info, &wave->input_pins[0].base);
    EXPECT_EQ(n.inputs[1]->info, &wave->input_pins[1].base);
    ASSERT_EQ(n.outputs.size(), 1u);
    EXPECT_EQ(n.outputs[0]->parent, &n);
    EXPECT_EQ(n.outputs[0]->info, &wave->output_pins[0].base);

    EXPECT_TRUE(n.parameter_pins.empty());
    EXPECT_TRUE(n.parameter_automation.empty());
    EXPECT_TRUE(n.parameter_randomization.empty());
    EXPECT_TRUE(n.parameter_modulation_bounds.empty());
    EXPECT_TRUE(n.parameter_favorites.empty());
    EXPECT_TRUE(n.parameter_label_overrides.empty());
    EXPECT_TRUE(n.bounds_overrides.empty());
}

TEST_F(Graph_Test, VariantRefersToTheNodeWithItsPointerType) {
    Node_Wave* w = make<Node_Wave>();
    graph::Node* n = &w->node;
    EXPECT_EQ(n->variant.type, core::type_of<Node_Wave*>());
    // The variant's type is a pointer type, so its data must be the address of a pointer. That is
    // why it points at self and not at the node.
    EXPECT_EQ(n->variant.data, &n->self);
    EXPECT_EQ(graph::node_as<Node_Wave>(n), w);
    EXPECT_EQ(graph::node_as<Node_Sink>(n), nullptr);
}

TEST_F(Graph_Test, StringDefaultsAreCopiesOwnedByEachNode) {
    Node_Wave* a = make<Node_Wave>();
    Node_Wave* b = make<Node_Wave>();
    a->title = "changed";
    // Changing one node's string must reach neither another node nor the descriptor's default,
    // from which later nodes are filled.
    EXPECT_EQ(b->title, "untitled");
    EXPECT_EQ(*static_cast<const std::string*>(wave->parameters[P_TITLE].default_.data), "untitled");
}

TEST_F(Graph_Test, UnregisteredTypeIsReported) {
    // Failure has two signs: a null result and exactly one reported assertion, which names the
    // type.
    EXPECT_EQ(graph::new_node(&registry, core::type_of<Exposed>()), nullptr);
    ASSERT_EQ(assertions().size(), 1u);
    EXPECT_EQ(assertions()[0], "No mapping for type Exposed");
}

TEST(Node_Id, NeverZeroAndDistinct) {
    std::set<u64> seen;
    for (int i = 0; i < 64; ++i) {
        const u64 id = graph::random_node_id("/dev/urandom");
        EXPECT_NE(id, 0u);
        seen.insert(id);
    }
    // 64 draws give 2016 pairs, so a chance collision among 64-bit ids is about 1 in 10^16. A
    // repeat here means a broken generator.
    EXPECT_EQ(seen.size(), 64u);
}

TEST(Node_Id, FallsBackWhenTheDeviceCannotBeRead) {
    std::set<u64> seen;
    // Three ways to get no random bytes: the open fails, the read returns nothing, and there is no
    // path. The cast is needed because a bare nullptr has another type than the literals, and the
    // list's element type could not be deduced.
    for (const char* device : {"/nonexistent/urandom", "/dev/null", static_cast<const char*>(nullptr)}) {
        for (int i = 0; i < 16; ++i) {
            const u64 id = graph::random_node_id(device);
            EXPECT_NE(id, 0u);
            seen.insert(id);
        }
    }
    // The set spans the three devices, 3 · 16 = 48 ids, so a fallback that started the same
    // sequence again for each device would fail.
    EXPECT_EQ(seen.size(), 48u);
}

// ---- Procedure order ----------------------------------------------------------------------------------

std::vector<std::string>& calls() {
    // The hooks below are plain functions with no state of their own, so they log to this one
    // list. It lives as long as the process; a test clears it before the phase it wants to
    // observe.
    static std::vector<std::string> list;
    return list;
}

// The Node comes first so that the record and its Node share one address; the variant reads the
// Node's self pointer as a pointer to the whole record.
struct Node_Curvy {
    graph::Node node;
    f64 amount = 0;
};
CORE_RECORD(Node_Curvy, node, amount);

void curvy_init(graph::Node* n) {
    // Pins and defaults exist before init.
    calls().push_back(fmt::format("init pins={} amount={}", n->outputs.size(), graph::node_as<Node_Curvy>(n)->amount));
    curve::Curve_Data ramp;
    ramp.name = "ramp";
    ramp.label = "Ramp";
    // Only the preset is named here and no keys are added. Node creation fills the keys from it
    // after init returns, which the key count logged by update confirms.
    ramp.default_preset = curve::Curve_Preset::Ramp_up;
    n->curve_datas.push_back(std::move(ramp));
    curve::Curve_Data flat;
    flat.name = "flat";
    flat.default_preset = curve::Curve_Preset::All_off;
    n->curve_datas.push_back(std::move(flat));
}

// Indexing the first curve is valid only because init has already added it. Run before the presets
// were applied, this would log 0 keys instead of 2.
void curvy_update(graph::Node* n) { calls().push_back(fmt::format("update keys={}", n->curve_datas[0].keys.size())); }

void curvy_delete(graph::Node* n) {
    // The node can still read its pins and links when its delete runs.
    calls().push_back(fmt::format("delete links={}", n->outputs[0]->links.size()));
}

TEST_F(Graph_Test, InitRunsAfterPinsAndDefaultsThenCurvePresetsThenUpdate) {
    calls().clear();
    graph::Node_Info* info = keep(simple_info("Curvy", "amount", {}, {pin("Out")}));
    // The struct initialises amount to 0, so 0.75 in the init log can only come from this default.
    info->parameters[0].default_value = graph::Parameter_Default::of(0.75);
    info->base.vtable.init = curvy_init;
    info->base.vtable.update = curvy_update;
    info->base.vtable.delete_ = curvy_delete;
    ASSERT_TRUE(graph::registry_add_node<Node_Curvy>(&registry, info));

    Node_Curvy* c = graph::new_node<Node_Curvy>(&registry);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(calls(), (std::vector<std::string>{"init pins=1 amount=0.75", "update keys=2"}));

    // Ramp_up: (0, 0) and (1, 1) with free handles on the straight line.
    const auto& keys = c->node.curve_datas[0].keys;
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0]->position, 0);
    EXPECT_EQ(keys[1]->value, 1);
    EXPECT_EQ(keys[0]->handle_type, curve::Tangent_Handle_Type::Free);
    EXPECT_EQ(keys[0]->tangents[1].delta_value, 0.25);
    // The flat curve ends at 0 where the ramp ends at 1, so each curve was given its own preset.
    EXPECT_EQ(c->node.curve_datas[1].keys[1]->value, 0);

    Node_Sink* s = make<Node_Sink>();
    ASSERT_TRUE(graph::link_pin(&registry, c->node.outputs[0], s->node.inputs[0]).ok);
    // Drops the creation entries, so the comparison after the delete sees the delete hook alone.
    calls().clear();
    graph::delete_node(&c->node);  // keys and pins are freed; ASan checks that nothing leaks
    EXPECT_EQ(calls(), (std::vector<std::string>{"delete links=1"}));
    // The hook still counted one link, yet the far pin is empty now: unlinking happens after the
    // hook and covers both ends.
    EXPECT_TRUE(s->node.inputs[0]->links.empty());
}

// One output feeds three pins, two of them on the same node, so the links must be undone pin by
// pin and not once per connected node.
TEST_F(Graph_Test, DeletingANodeDisconnectsEveryLinkedPin) {
    Node_Source* src = make<Node_Source>();
    Node_Sink* a = make<Node_Sink>();
    Node_Sink* b = make<Node_Sink>();
    graph::Output_Pin* out = src->node.outputs[0];
    ASSERT_TRUE(graph::link_pin(&registry, out, a->node.inputs[0]).ok);
    ASSERT_TRUE(graph::link_pin(&registry, out, a->node.inputs[1]).ok);
    ASSERT_TRUE(graph::link_pin(&registry, out, b->node.inputs[0]).ok);
    // b also feeds a, so a keeps that link.
    ASSERT_TRUE(graph::link_pin(&registry, b->node.outputs[0], a->node.inputs[0]).ok);

    destroy(&src->node);
    EXPECT_EQ(a->node.inputs[0]->links.size(), 1u);
    // This input held two links, src first and b second. Removing src's link moves b's from index
    // 1 to index 0.
    EXPECT_EQ(a->node.inputs[0]->links[0], b->node.outputs[0]);
    EXPECT_TRUE(a->node.inputs[1]->links.empty());
    EXPECT_TRUE(b->node.inputs[0]->links.empty());
}

TEST_F(Graph_Test, DeletingANodeReleasesAutomationKeysAndParameterPins) {
    Node_Wave* w = make<Node_Wave>();
    ASSERT_NE(graph::add_parameter_pin(&w->node, P_FREQUENCY), nullptr);
    graph::Automation& a = w->node.parameter_automation[P_SEED];
    curve::add_key_to_array(&a.lanes[0].keys, false, 0, 0.5);
    // The seed has one component but lane 2 gets a key as well, so the cleanup cannot stop at the
    // component count without leaking it.
    curve::add_key_to_array(&a.lanes[2].keys, true, 1, 0.25);
    destroy(&w->node);  // leaks would fail the sanitizer run
}

TEST_F(Recording_Test, ANodeOwnsAUniqueDescriptorAndFreesIt) {
    graph::Registry registry;
    // This descriptor lives on the stack and must never be freed by a node. The unique flag is
    // what tells the two kinds of descriptor apart.
    graph::Node_Info shared = simple_info("Shared", "value", {}, {pin("Out")});
    ASSERT_TRUE(graph::registry_add_node<Node_Constant>(&registry, &shared));
    graph::Node* n = reinterpret_cast<graph::Node*>(graph::new_node<Node_Constant>(&registry));
    // The node gets a descriptor of its own, made with new.
    auto* own = new graph::Node_Info(graph::clone_node_info(shared));
    own->base.unique = true;
    n->info = &own->base;
    // The vtable lies inside the descriptor, so both pointers are switched together; otherwise the
    // node would take its data from one descriptor and its procedures from another.
    n->vtable = &own->base.vtable;
    graph::delete_node(n);  // frees `own`; the sanitizer reports it otherwise
    EXPECT_TRUE(assertions().empty());
}

// ---- Labels -------------------------------------------------------------------------------------------

TEST(Prettify_Name, Examples) {
    // An underscore becomes a space, and a letter at the start or after white space is
    // upper-cased. Leading underscores vanish, while inner ones are kept one for one, so "a__b"
    // has two spaces. A dot starts no new word. Some literals are split because a hex escape
    // swallows the hex digits after it: the "b" and "e" of "ber" would join the escape.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"_", ""},
        {"__seed", "Seed"},
        {"slope_orientation", "Slope Orientation"},
        {"modes.0", "Modes.0"},
        {"a__b", "A  B"},
        {"already Pretty", "Already Pretty"},
        {"x_y_z", "X Y Z"},
        {"\xc3\xbc" "ber_stra\xc3\x9f" "e", "\xc3\x9c" "ber Stra\xc3\x9f" "e"},  // über_straße -> Über Straße
        {"camelCase_x", "CamelCase X"},
        {"tab\tnext", "Tab\tNext"},
        {"nbsp\xc2\xa0next", "Nbsp\xc2\xa0Next"},        // U+00A0 counts as white space
        {"\xce\xb1lpha_\xce\xb2", "\xce\x91lpha \xce\x92"},  // Greek letters upper-case
        {"\xff" "abc", "\xef\xbf\xbd" "abc"},              // an invalid byte reads as U+FFFD
        {"x_\xe2\x82", "X \xef\xbf\xbd\xef\xbf\xbd"},      // a cut sequence: one U+FFFD per byte
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(graph::prettify_name(in), out) << in;
}

TEST(Prettify_Name, Names) {
    const std::vector<std::string> names = {"_a", "b_c"};
    EXPECT_EQ(graph::prettify_names(names), (std::vector<std::string>{"A", "B C"}));
}

TEST(Metadata, SliceEntriesViewTheCallersBytes) {
    std::vector<graph::Metadata_Entry> entries;
    graph::Metadata_Handler handler;
    handler.entries = &entries;
    const std::vector<f64> values = {0.5, 1.5};
    // The entry holds a view, so the vector must stay alive and must not reallocate while the
    // entry is in use. The size counts bytes: 2 · 8 = 16.
    graph::add_metadata_entry_for_slice(&handler, "custom_waveform_values", std::span<const f64>(values));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].key, "custom_waveform_values");
    const auto bytes = std::get<std::span<const u8>>(entries[0].value);
    EXPECT_EQ(bytes.data(), reinterpret_cast<const u8*>(values.data()));
    EXPECT_EQ(bytes.size(), 16u);
}

}  // namespace
}  // namespace graph_test
