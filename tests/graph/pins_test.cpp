// Pins and links: the link rules in their order, singleton replacement, refused links, unlinking,
// parameter pins and their order.
#include "graph_fixture.h"

namespace graph_test {
namespace {

using graph::Input_Pin;
using graph::Output_Pin;

// Returns a copy, so a result is a snapshot that later link or unlink calls don't alter. Taking
// the base Pin lets input and output pins share it, and the result compares directly with a braced
// vector.
std::vector<graph::Pin*> links_of(const graph::Pin* p) { return p->links; }

// The graph is src -> a -> b, with src on a's singleton input. Most refused cases break two rules
// at once, so the message shows which rule is tested first.
TEST_F(Graph_Test, CheckLinkRulesInOrder) {
    Node_Source* src = make<Node_Source>();
    Node_Sink* a = make<Node_Sink>();
    Node_Sink* b = make<Node_Sink>();
    Output_Pin* out = src->node.outputs[0];
    Input_Pin* single = a->node.inputs[1];  // singleton
    ASSERT_TRUE(graph::link_pin(&registry, out, single).ok);
    ASSERT_TRUE(graph::link_pin(&registry, a->node.outputs[0], b->node.inputs[0]).ok);  // a feeds b

    struct Case {
        const char* what;
        Output_Pin* output;
        Input_Pin* input;
        bool ignore_singleton_limits;
        // Compared in full: a refusal must give its exact message, and a passing check must leave
        // the message empty.
        graph::Check_Result expected;
    };
    // How the cases overlap: repeating out -> single also meets a full singleton, yet "already
    // exists" wins, with or without the limits. Linking a to itself is also a cycle, yet the
    // shared parent wins. Linking b into a's full singleton would also close a -> b -> a, yet the
    // singleton wins. Only the free inputs[0] of a lets the cycle message through. The plain case
    // also shows that b's inputs[0] takes a second link.
    const Case cases[] = {
        {"existing link", out, single, false, {false, "Connection already exists"}},
        {"existing link, limits ignored", out, single, true, {false, "Connection already exists"}},
        {"own input", a->node.outputs[0], a->node.inputs[0], false, {false, "Pins share the same parent"}},
        {"second link into a singleton", b->node.outputs[0], single, false, {false, "Input can only have one connection"}},
        {"cycle", b->node.outputs[0], a->node.inputs[0], false, {false, "Connection would result in a cycle"}},
        {"plain", out, b->node.inputs[0], false, {true, ""}},
    };
    for (const Case& c : cases) {
        const graph::Check_Result r = graph::check_link(&registry, c.output, c.input, c.ignore_singleton_limits);
        EXPECT_EQ(r.ok, c.expected.ok) << c.what;
        EXPECT_EQ(r.message, c.expected.message) << c.what;
    }
    // With the limits ignored, the singleton input is judged as if it were free: the cycle decides.
    EXPECT_EQ(graph::check_link(&registry, b->node.outputs[0], single, true).message, "Connection would result in a cycle");
}

// Adds pins with special descriptors to ordinary nodes, so each limit or type list is met on its
// own, first on the output side and then on the input side.
TEST_F(Graph_Test, SingletonOutputAndCompatibleTypes) {
    Node_Source* src = make<Node_Source>();
    Node_Sink* a = make<Node_Sink>();
    Node_Sink* b = make<Node_Sink>();
    Node_Constant* k = make<Node_Constant>();

    // The pin added below refers to this local's base, so the local has to stay alive as long as
    // the pin does.
    graph::Pin_Info single_out = pin("Single", true);
    Output_Pin* extra = graph::add_output_pin(&src->node, &single_out.base);
    ASSERT_TRUE(graph::link_pin(&registry, extra, a->node.inputs[0]).ok);
    // b's inputs[0] is free here, so the refusal can only come from extra, whose one link already
    // goes to a.
    EXPECT_EQ(graph::check_link(&registry, extra, b->node.inputs[0], false).message, "Output can only have one connection");
    EXPECT_TRUE(graph::check_link(&registry, extra, b->node.inputs[0], true).ok);

    graph::Pin_Info constants_only = pin("Constants", false, {core::type_of<Node_Constant>()});
    Input_Pin* picky_in = graph::add_input_pin(&b->node, &constants_only.base);
    // An input's type list is matched against the node that owns the output: Node_Source is not
    // listed, while the Node_Constant k below is.
    EXPECT_EQ(graph::check_link(&registry, src->node.outputs[0], picky_in, false).message,
              "Node is not compatible with input pin");
    EXPECT_TRUE(graph::check_link(&registry, k->node.outputs[0], picky_in, false).ok);

    graph::Pin_Info to_constants = pin("To constants", false, {core::type_of<Node_Constant>()});
    Output_Pin* picky_out = graph::add_output_pin(&src->node, &to_constants.base);
    // The mirror case: an output's list is matched against the node that owns the input, and
    // Node_Sink is not in it.
    EXPECT_EQ(graph::check_link(&registry, picky_out, b->node.inputs[0], false).message,
              "Output pin is not compatible with node");
    // Locals are destroyed when the test body returns, before the fixture's teardown, so pins that
    // refer to the descriptors above are removed first. extra is still linked to a when it goes.
    graph::remove_pin(&src->node, extra);
    graph::remove_pin(&src->node, picky_out);
    graph::remove_pin(&b->node, picky_in);
}

graph::Check_Result refuse_gain(Output_Pin*, Input_Pin* input) {
    if (input->info->label == "Only") return {false, "Pins have different types"};
    return {true, {}};
}

TEST_F(Graph_Test, TheApplicationRuleComesLast) {
    registry.check_pin_compatibility = refuse_gain;
    Node_Source* src = make<Node_Source>();
    Node_Sink* a = make<Node_Sink>();
    EXPECT_EQ(graph::check_link(&registry, src->node.outputs[0], a->node.inputs[1], false).message,
              "Pins have different types");
    EXPECT_TRUE(graph::check_link(&registry, src->node.outputs[0], a->node.inputs[0], false).ok);
    // Earlier rules win over it.
    EXPECT_EQ(graph::check_link(&registry, a->node.outputs[0], a->node.inputs[1], false).message,
              "Pins share the same parent");
}

// check_link and link_pin differ on a full singleton: the strict check refuses the pair, while
// link_pin accepts it and drops the old link.
TEST_F(Graph_Test, LinkingIntoASingletonReplacesItsLink) {
    Node_Source* s1 = make<Node_Source>();
    Node_Source* s2 = make<Node_Source>();
    Node_Sink* a = make<Node_Sink>();
    Input_Pin* single = a->node.inputs[1];
    ASSERT_TRUE(graph::link_pin(&registry, s1->node.outputs[0], single).ok);
    EXPECT_EQ(graph::check_link(&registry, s2->node.outputs[0], single, false).message,
              "Input can only have one connection");

    const graph::Check_Result r = graph::link_pin(&registry, s2->node.outputs[0], single);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.message.empty());
    EXPECT_EQ(links_of(single), std::vector<graph::Pin*>{s2->node.outputs[0]});
    // A replaced link must vanish from both ends. A leftover entry here would leave s1 pointing at
    // an input that no longer lists it.
    EXPECT_TRUE(s1->node.outputs[0]->links.empty());

    // Linking the same pair again keeps exactly one link.
    EXPECT_TRUE(graph::link_pin(&registry, s2->node.outputs[0], single).ok);
    EXPECT_EQ(links_of(single), std::vector<graph::Pin*>{s2->node.outputs[0]});
    // Counted from the output side as well, since a repeat could duplicate the entry there.
    // Success is particular to the singleton: repeating a link into an ordinary input is refused
    // with "Connection already exists".
    EXPECT_EQ(s2->node.outputs[0]->links.size(), 1u);
}

TEST_F(Graph_Test, ARefusedLinkLeavesTheExistingLinks) {
    // s feeds a's singleton input and a feeds b. Linking b into that singleton would close a cycle:
    // it is refused, and s keeps the link it would have replaced.
    Node_Source* s = make<Node_Source>();
    Node_Sink* a = make<Node_Sink>();
    Node_Sink* b = make<Node_Sink>();
    Input_Pin* single = a->node.inputs[1];
    ASSERT_TRUE(graph::link_pin(&registry, s->node.outputs[0], single).ok);
    ASSERT_TRUE(graph::link_pin(&registry, a->node.outputs[0], b->node.inputs[0]).ok);

    const graph::Check_Result r = graph::link_pin(&registry, b->node.outputs[0], single);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "Connection would result in a cycle");
    // Both ends are compared, so the old link can't have been dropped on one side before the cycle
    // was found.
    EXPECT_EQ(links_of(single), std::vector<graph::Pin*>{s->node.outputs[0]});
    EXPECT_EQ(links_of(s->node.outputs[0]), std::vector<graph::Pin*>{single});

    // Likewise for a singleton output whose new target is refused by a pin rule.
    registry.check_pin_compatibility = refuse_gain;
    graph::Pin_Info single_out = pin("Single", true);
    Output_Pin* one = graph::add_output_pin(&s->node, &single_out.base);
    ASSERT_TRUE(graph::link_pin(&registry, one, b->node.inputs[0]).ok);
    // The hook accepts b's inputs[0], so the first link stands, but refuses inputs[1]. The
    // output's single link must survive that refusal just as the input's did.
    EXPECT_EQ(graph::link_pin(&registry, one, b->node.inputs[1]).message, "Pins have different types");
    EXPECT_EQ(links_of(one), std::vector<graph::Pin*>{b->node.inputs[0]});
    graph::remove_pin(&s->node, one);
}

TEST_F(Graph_Test, ALinkThatExistsIsNotMadeTwice) {
    Node_Source* s = make<Node_Source>();
    Node_Sink* a = make<Node_Sink>();
    ASSERT_TRUE(graph::link_pin(&registry, s->node.outputs[0], a->node.inputs[0]).ok);
    EXPECT_EQ(graph::link_pin(&registry, s->node.outputs[0], a->node.inputs[0]).message, "Connection already exists");
    EXPECT_EQ(a->node.inputs[0]->links.size(), 1u);
    // A null output gives a failed result instead of a crash. Only the output side is covered
    // here.
    EXPECT_FALSE(graph::link_pin(&registry, nullptr, a->node.inputs[0]).ok);
}

// Link order is not kept on removal, so code that walks links must not rely on the order in which
// they were made.
TEST_F(Graph_Test, UnlinkingMovesTheLastLinkIntoThePlace) {
    Node_Source* s = make<Node_Source>();
    Node_Sink* a = make<Node_Sink>();
    Node_Sink* b = make<Node_Sink>();
    Node_Sink* c = make<Node_Sink>();
    Output_Pin* out = s->node.outputs[0];
    for (Node_Sink* n : {a, b, c}) ASSERT_TRUE(graph::link_pin(&registry, out, n->node.inputs[0]).ok);
    graph::unlink_pin(out, a->node.inputs[0]);
    // Links start as a, b, c. Removing a moves the last entry, c, into slot 0, which gives c, b.
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(links_of(out), (std::vector<graph::Pin*>{c->node.inputs[0], b->node.inputs[0]}));
    EXPECT_TRUE(a->node.inputs[0]->links.empty());

    // This pair is no longer linked. The call records one assertion, returns, and leaves the two
    // remaining links in place.
    graph::unlink_pin(out, a->node.inputs[0]);
    ASSERT_EQ(assertions().size(), 1u);
    EXPECT_EQ(links_of(out).size(), 2u);
}

TEST_F(Graph_Test, NodeReachesDownstreamOnly) {
    // s -> a -> b and s -> b (a diamond), c apart.
    Node_Source* s = make<Node_Source>();
    Node_Sink* a = make<Node_Sink>();
    Node_Sink* b = make<Node_Sink>();
    Node_Sink* c = make<Node_Sink>();
    ASSERT_TRUE(graph::link_pin(&registry, s->node.outputs[0], a->node.inputs[0]).ok);
    ASSERT_TRUE(graph::link_pin(&registry, a->node.outputs[0], b->node.inputs[0]).ok);
    ASSERT_TRUE(graph::link_pin(&registry, s->node.outputs[0], b->node.inputs[1]).ok);
    EXPECT_TRUE(graph::node_reaches(&s->node, &b->node));
    // A node reaches itself without any link, as the starting node counts as reached.
    EXPECT_TRUE(graph::node_reaches(&a->node, &a->node));
    // Only the direction from outputs to inputs is followed. A link from X to Y closes a loop
    // exactly when Y already reaches X, so the direction matters for the cycle rule.
    EXPECT_FALSE(graph::node_reaches(&b->node, &s->node));
    EXPECT_FALSE(graph::node_reaches(&s->node, &c->node));
}

// ---- Parameter pins -------------------------------------------------------------------------------------

TEST_F(Graph_Test, ParameterPinsFollowTheInputsInParameterOrder) {
    Node_Wave* w = make<Node_Wave>();
    graph::Node& n = w->node;
    Input_Pin* in_a = n.inputs[0];
    Input_Pin* in_b = n.inputs[1];
    // Added as 5, 2, 9 on purpose: the order of the calls must not decide the order of the pins.
    Input_Pin* p5 = graph::add_parameter_pin(&n, 5);
    Input_Pin* p2 = graph::add_parameter_pin(&n, 2);
    Input_Pin* p9 = graph::add_parameter_pin(&n, 9);
    ASSERT_TRUE(p5 && p2 && p9);
    // Ordinary inputs stay in front, then the parameter pins sorted by parameter index: 2, 5, 9.
    EXPECT_EQ(n.inputs, (std::vector<Input_Pin*>{in_a, in_b, p2, p5, p9}));
    EXPECT_EQ(n.parameter_pins.at(5), p5);
    EXPECT_EQ(graph::get_parameter_override(&n, 5), graph::Parameter_Override::Pin);

    EXPECT_EQ(p2->info->label, "Exposed.roll");
    EXPECT_EQ(p2->info->description, "Parameter override");
    // Stored as the parameter index plus one: the pin for parameter 2 holds 3.
    EXPECT_EQ(p2->info->param_idx, 3);
    EXPECT_TRUE(p2->info->unique);
    EXPECT_EQ(p2->parent, &n);

    // Takes a parameter index, not a position in inputs. The pin must leave both the inputs list
    // and the parameter_pins map, and its neighbours close up in order.
    graph::remove_parameter_pin(&n, 5);
    EXPECT_EQ(n.inputs, (std::vector<Input_Pin*>{in_a, in_b, p2, p9}));
    EXPECT_FALSE(n.parameter_pins.contains(5));
}

TEST_F(Graph_Test, ParameterPinKindDependsOnTheParameterType) {
    Node_Wave* w = make<Node_Wave>();
    const std::vector<core::Type> modulators = registry.compatible_types_modulator;
    const std::vector<core::Type> colors = registry.compatible_types_color;
    const std::vector<core::Type> gradients = registry.compatible_types_color_gradient;
    const std::vector<core::Type> none;
    struct Case {
        i64 index;
        const std::vector<core::Type>* list;
        bool singleton;
    };
    // Each row gives a parameter, the registry list its pin must copy, and whether it is a
    // singleton. The ramp is the one singleton, and the title's list is empty.
    const Case cases[] = {
        {P_FREQUENCY, &modulators, false}, {P_WAVEFORM, &modulators, false}, {P_SEED, &modulators, false},
        {P_TINT, &colors, false},          {P_TINT_ALPHA, &colors, false},   {P_ENABLED, &modulators, false},
        {P_RANGE, &modulators, false},     {P_RAMP, &gradients, true},        {P_OFFSETS, &modulators, false},
        {P_CELLS, &modulators, false},     {P_SHAPE, &modulators, false},     {P_TITLE, &none, false},
    };
    for (const Case& c : cases) {
        // All pins go onto one node, which works because each parameter appears once in the table;
        // a second pin for the same parameter would come back as null.
        Input_Pin* p = graph::add_parameter_pin(&w->node, c.index);
        ASSERT_NE(p, nullptr) << c.index;
        EXPECT_EQ(p->info->compatible_types, *c.list) << c.index;
        EXPECT_EQ(p->info->singleton, c.singleton) << c.index;
    }
    // The descriptor record is the registry's pin type, zeroed apart from the head.
    const auto* full = reinterpret_cast<const graph::Pin_Info*>(w->node.parameter_pins.at(P_TINT)->info);
    EXPECT_TRUE(full->matching_texture_name.empty());
    EXPECT_EQ(full->texture_data_type, 0u);
}

TEST_F(Graph_Test, ColourParameterPinsAcceptTheirListsOnly) {
    Node_Wave* w = make<Node_Wave>();
    Node_Color_Gradient* g = make<Node_Color_Gradient>();
    Node_Constant* k = make<Node_Constant>();
    Input_Pin* tint = graph::add_parameter_pin(&w->node, P_TINT);
    Input_Pin* ramp = graph::add_parameter_pin(&w->node, P_RAMP);
    // The colour list leaves out Node_Color_Gradient, whereas the gradient list used by ramp takes
    // both the gradient and the constant.
    EXPECT_EQ(graph::check_link(&registry, g->node.outputs[0], tint, false).message, "Node is not compatible with input pin");
    EXPECT_TRUE(graph::link_pin(&registry, g->node.outputs[0], ramp).ok);
    // The gradient pin is a singleton: a constant replaces the gradient.
    EXPECT_TRUE(graph::link_pin(&registry, k->node.outputs[0], ramp).ok);
    EXPECT_EQ(links_of(ramp), std::vector<graph::Pin*>{k->node.outputs[0]});
    EXPECT_TRUE(g->node.outputs[0]->links.empty());
}

TEST_F(Graph_Test, ADrivenParameterGetsNoPin) {
    Node_Wave* w = make<Node_Wave>();
    // operator[] inserts a default entry. Its mere presence in the map marks the parameter as
    // driven, even though nothing in it has been set.
    w->node.parameter_automation[P_SEED];
    EXPECT_EQ(graph::add_parameter_pin(&w->node, P_SEED), nullptr);
    EXPECT_TRUE(w->node.parameter_pins.empty());
    EXPECT_EQ(w->node.inputs.size(), 2u);
    ASSERT_NE(graph::add_parameter_pin(&w->node, P_FREQUENCY), nullptr);
    // A pin is itself a driver, so a second request for the same parameter gives null and the
    // inputs stay at 2 + 1 = 3.
    EXPECT_EQ(graph::add_parameter_pin(&w->node, P_FREQUENCY), nullptr);
    EXPECT_EQ(w->node.inputs.size(), 3u);
}

TEST_F(Graph_Test, RemovingAParameterPinUnlinksIt) {
    Node_Wave* w = make<Node_Wave>();
    Node_Constant* k = make<Node_Constant>();
    Input_Pin* p = graph::add_parameter_pin(&w->node, P_FREQUENCY);
    ASSERT_TRUE(graph::link_pin(&registry, k->node.outputs[0], p).ok);
    graph::remove_parameter_pin(&w->node, P_FREQUENCY);
    // The pin at the other end must forget the link as well, otherwise k's output would keep a
    // pointer to a removed pin.
    EXPECT_TRUE(k->node.outputs[0]->links.empty());
    EXPECT_EQ(graph::get_parameter_override(&w->node, P_FREQUENCY), graph::Parameter_Override::None);
}

// The fixture collects assertion texts, so both calls return and the test can go on to compare
// what they reported.
TEST_F(Graph_Test, MissingPinsAreProgrammingErrors) {
    Node_Wave* w = make<Node_Wave>();
    Node_Sink* other = make<Node_Sink>();
    graph::remove_parameter_pin(&w->node, P_FREQUENCY);
    graph::remove_pin(&w->node, other->node.inputs[0]);
    ASSERT_EQ(assertions().size(), 2u);
    EXPECT_EQ(assertions()[0], "Pin does not exist for parameter 'frequency' on 'Wave' node");
    // rfind with position 0 can match only at the start, so this is a prefix test. The hexadecimal
    // digits vary between runs, so only the text around them is compared.
    EXPECT_EQ(assertions()[1].rfind("Pin (0x", 0), 0u);
    EXPECT_NE(assertions()[1].find(") does not exist in inputs or outputs"), std::string::npos);
    // The pin belongs to another node, and asking the wrong node to remove it must leave its real
    // owner untouched.
    EXPECT_EQ(other->node.inputs.size(), 2u);
}

TEST_F(Graph_Test, PinsKeepTheirAddressesWhileTheNodeGrows) {
    Node_Wave* w = make<Node_Wave>();
    Input_Pin* first = w->node.inputs[0];
    Output_Pin* out = w->node.outputs[0];
    // Sized once and never grown, because each added pin refers to the base of an element and a
    // reallocation would move them all.
    std::vector<graph::Pin_Info> extra(64);
    for (graph::Pin_Info& p : extra) graph::add_input_pin(&w->node, &p.base);
    for (i64 i = 0; i < 12; ++i) graph::add_parameter_pin(&w->node, i);
    // inputs may reallocate many times as it grows from 2 entries, but it stores pointers, so the
    // pins themselves must not move. Links and parameter_pins hold such pointers too.
    EXPECT_EQ(w->node.inputs[0], first);
    EXPECT_EQ(first->parent, &w->node);
    // The descriptor is shared, not copied: the pin points straight into the registered type's own
    // input_pins.
    EXPECT_EQ(first->info, &wave->input_pins[0].base);
    EXPECT_EQ(w->node.outputs[0], out);
    destroy(&w->node);  // `extra` outlives the pins that use it
}

}  // namespace
}  // namespace graph_test
