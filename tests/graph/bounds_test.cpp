// Parameter bounds overrides with their automation keys, clamping and fitting, equal and inverted
// bounds, modulation ranges, labels, the value text, changed parameters and the pin check between
// node types.
#include <cmath>

#include "graph_fixture.h"

namespace graph_test {
namespace {

using graph::Node;

// Each test starts with a fresh wave node, reachable as the typed record w and, through n, as the
// plain node that the graph functions take. n points into w's record, so both refer to the same
// storage, and a value set through w is seen by a call on n.
class Bounds_Test : public Graph_Test {
protected:
    void SetUp() override {
        Graph_Test::SetUp();
        w = make<Node_Wave>();
        n = &w->node;
    }
    void TearDown() override {
        // The selected curve parameter is a global that outlives the test, and ValueText leaves it
        // pointing at its own node. Clearing it before the base teardown keeps a later test from
        // starting with a selection from this one; ValueText's first check relies on nothing being
        // selected.
        graph::curve_editor_parameter = {};
        core::free_all_temp();
        Graph_Test::TearDown();
    }

    // One key at time 0 on lane `lane` of the parameter's (new) automation.
    curve::Key* key_at(i64 index, f64 normalized, usize lane = 0) {
        // Adding the automation just once lets a test call this repeatedly for one parameter, for
        // instance on lanes 1 and 2, without disturbing keys placed earlier.
        if (!n->parameter_automation.contains(index)) graph::add_parameter_automation(n, index);
        curve::Key_List& keys = n->parameter_automation[index].lanes[lane].keys;
        // The lane's key count serves as the time, so a first key lands at 0 and a second would
        // land at 1. The new key is therefore the latest in its lane, which is why back() is the
        // one to return.
        curve::add_key_to_array(&keys, false, static_cast<f64>(keys.size()), normalized);
        return keys.back();
    }

    Node_Wave* w = nullptr;
    Node* n = nullptr;
};

// ---- Overrides and automation keys ------------------------------------------------------------------

TEST_F(Bounds_Test, OverridesKeepTheAbsoluteValuesOfKeys) {
    // Each row gives a key's position before the override, the requested ends and the expected
    // result. For the first row, 0.8 under [0, 10] is absolute 8; the request [0, 5] can't hold
    // it, so [0, 8] is stored and the key becomes 8 / 8 = 1. Under [0, 20] the same key becomes 8
    // / 20 = 0.4.
    struct Case {
        const char* what;
        i64 index;
        f64 key;  // normalised under the descriptor's bounds
        bool clamp;
        f64 low, high;
        std::array<f64, 2> stored;
        f64 key_after;
    };
    // seed: [0, 10], power 1; frequency: [0, 10], power 2; roll: [-10, 10], power 1.
    const Case cases[] = {
        {"narrower range widens to hold the key", P_SEED, 0.8, false, 0, 5, {0, 8}, 1.0},
        {"wider range", P_SEED, 0.8, false, 0, 20, {0, 20}, 0.4},
        {"clamping first keeps the narrow range", P_SEED, 0.8, true, 0, 5, {0, 5}, (5 - 1e-7) / 5},
        {"high end first is the same range", P_SEED, 0.8, false, 20, 0, {0, 20}, 0.4},
        {"equal ends widen to the key", P_SEED, 0.8, false, 3, 3, {3, 8}, 1.0},
        {"power curve", P_FREQUENCY, 0.5, false, 0, 5, {0, 5}, std::sqrt(0.5)},
        {"split at zero", P_ROLL, 0.25, false, -20, 10, {-20, 10}, 0.5},
    };
    // With clamping the key is moved first, to 1e-7 inside the requested end, so [0, 5] needs no
    // widening. The power row works on the curve: 0.5 squared times 10 is 2.5, and under [0, 5]
    // that is sqrt(2.5 / 5). In the roll row 0.25 stands for -5, which is (-5 + 20) / 30 = 0.5
    // under [-20, 10].
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new node per row, because an override and its converted key would otherwise be the
        // starting point of the next row.
        Node* node = reinterpret_cast<Node*>(make<Node_Wave>());
        graph::add_parameter_automation(node, c.index);
        curve::add_key_to_array(&node->parameter_automation[c.index].lanes[0].keys, false, 0, c.key);
        const auto stored = graph::set_parameter_bounds_override(node, c.index, c.clamp, c.low, c.high);
        // The returned pair is what was stored, not what was asked for. The next check reads it
        // back through the getter, so a caller can rely on either.
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(graph::get_parameter_bounds(node, c.index), c.stored);
        EXPECT_NEAR(node->parameter_automation[c.index].lanes[0].keys[0]->value, c.key_after, 1e-12);
    }
}

TEST_F(Bounds_Test, ClampingMovesValueAndKeysInside) {
    w->seed.value = 8;
    // The two keys sit on separate lanes, one below and one above the coming range, so the clamp
    // has to visit more than the first lane and handle both ends.
    curve::Key* low_key = key_at(P_SEED, 0.05, 1);   // absolute 0.5
    curve::Key* high_key = key_at(P_SEED, 0.9, 2);   // absolute 9
    graph::clamp_parameter_to_bounds(n, P_SEED, 2, 5);
    // The value lands exactly on the bound, 8 becoming 5, while keys stop 1e-7 short of it in
    // absolute terms. The low key goes from 0.5 to 2 + 1e-7, which is about 0.2 when normalised.
    EXPECT_EQ(w->seed.value, 5);
    EXPECT_NEAR(low_key->value, (2 + 1e-7) / 10, 1e-15);  // still normalised under [0, 10]
    EXPECT_NEAR(high_key->value, (5 - 1e-7) / 10, 1e-15);
    // Clamping stores no override. The range passed in limits the value and keys, but the keys
    // stay normalised under the bounds in force, so a caller that wants the narrower range has to
    // set it separately.
    EXPECT_EQ(graph::get_parameter_bounds(n, P_SEED), (std::array<f64, 2>{0, 10}));

    // Every component of a multi-component parameter.
    w->cells[0].value = -1;
    w->cells[1].value = 4;
    w->cells[2].value = 9;
    // One component lies below the range, one inside and one above: -1, 4 and 9 become 0, 4 and 8,
    // so the middle one also shows that a value inside is left as it was.
    graph::clamp_parameter_to_bounds(n, P_CELLS, 0, 8);
    EXPECT_EQ(w->cells[0].value, 0);
    EXPECT_EQ(w->cells[1].value, 4);
    EXPECT_EQ(w->cells[2].value, 8);

    // Only numeric parameters are touched: a bool's neighbours are not overwritten.
    w->enabled = true;
    // Both halves of the range lie outside [0.5, 0.6], so a numeric write that spilled over from a
    // non-numeric parameter would show up as 0.5 or 0.6 here.
    w->range = graph::Min_Max_Float{{0.25, 0.75}};
    graph::clamp_parameter_to_bounds(n, P_ENABLED, 0.5, 0.6);
    graph::clamp_parameter_to_bounds(n, P_MODE, 0.5, 0.6);
    EXPECT_TRUE(w->enabled);
    EXPECT_EQ(w->range.v[0], 0.25);
    EXPECT_EQ(w->range.v[1], 0.75);
    EXPECT_EQ(w->mode, Mode::Second);
}

TEST_F(Bounds_Test, EqualAndInvertedBoundsStayFinite) {
    // Bounds stored the wrong way round (an old file, an edited override) read as the same range.
    n->bounds_overrides[P_FREQUENCY] = {10, 0};
    // The getter puts the ends in order when reading; the stored pair itself was written directly
    // as {10, 0}, past the setter.
    EXPECT_EQ(graph::get_parameter_bounds(n, P_FREQUENCY), (std::array<f64, 2>{0, 10}));
    w->frequency = 2.5;
    // Power 2 makes the normalised value a square root: sqrt(2.5 / 10) = 0.5.
    EXPECT_DOUBLE_EQ(graph::get_component_as_normalized_f64(n, P_FREQUENCY, 0), 0.5);
    n->bounds_overrides[P_ROLL] = {5, -15};
    w->exposed.roll = 2.5;
    // The override reads as [-15, 5], so 2.5 is (2.5 + 15) / 20 = 0.875. The way back below gives
    // -15 + 0.375 * 20 = -7.5.
    EXPECT_DOUBLE_EQ(graph::get_component_as_normalized_f64(n, P_ROLL, 0), 0.875);
    graph::set_component_from_normalized_f64(n, P_ROLL, 0, 0.375);
    EXPECT_DOUBLE_EQ(w->exposed.roll, -7.5);

    // Equal bounds, on either side of zero, in both directions and with a power.
    struct Case {
        i64 index;
        f64 bound;
    };
    // The rows cover a power curve, a range below zero and one at zero itself, since each could
    // divide by a zero width or raise a doubtful base to a power in its own way.
    for (const Case& c : {Case{P_FREQUENCY, 4}, Case{P_ROLL, -3}, Case{P_ROLL, 0}, Case{P_OFFSETS, -1}}) {
        // The pair is stored directly because the setter may widen equal ends to hold a value, as
        // the {3, 8} row in the first test shows.
        n->bounds_overrides[c.index] = {c.bound, c.bound};
        for (f64 t : {0.0, 0.3, 1.0}) {
            // With no width, t has nothing to select: 0, 0.3 and 1 must land exactly on the bound,
            // and reading back must give 0 instead of the NaN of 0 / 0.
            graph::set_component_from_normalized_f64(n, c.index, 0, t);
            EXPECT_EQ(*static_cast<f64*>(graph::get_parameter_address(n, c.index)), c.bound) << c.index << " " << t;
            EXPECT_EQ(graph::get_component_as_normalized_f64(n, c.index, 0), 0) << c.index;
        }
    }

    // Keys converted under equal bounds keep their absolute value.
    Node* other = reinterpret_cast<Node*>(make<Node_Wave>());
    graph::add_parameter_automation(other, P_ROLL);
    curve::add_key_to_array(&other->parameter_automation[P_ROLL].lanes[0].keys, false, 0, 0.35);  // -3
    // The key is placed under [-10, 10] first, where 0.35 means -3, and the equal override is
    // stored afterwards without conversion. The setter below then has to convert from equal bounds
    // to equal bounds, where both directions have zero width.
    other->bounds_overrides[P_ROLL] = {-3, -3};
    EXPECT_EQ(graph::set_parameter_bounds_override(other, P_ROLL, true, -3, -3), (std::array<f64, 2>{-3, -3}));
    const f64 key = other->parameter_automation[P_ROLL].lanes[0].keys[0]->value;
    // The normalised number itself is not fixed by the test. It must be finite and must lead back
    // to -3 when written through the parameter.
    EXPECT_TRUE(std::isfinite(key));
    graph::set_component_from_normalized_f64(other, P_ROLL, 0, key);
    EXPECT_EQ(graph::node_as<Node_Wave>(other)->exposed.roll, -3);
}

TEST_F(Bounds_Test, FittingWidensOnlyWhereValuesLieOutside) {
    w->frequency = 12;
    w->range = graph::Min_Max_Float{{-0.5, 2}};
    w->exposed.roll = -4;
    curve::Key* key = key_at(P_FREQUENCY, 0.5);  // absolute 2.5 under [0, 10] with power 2
    // Fitting takes in the current values: 12 lies above [0, 10] and moves that end, while -0.5
    // and 2 move both ends of the range parameter. The value -4 already fits within [-10, 10].
    graph::fit_parameter_bounds(n);
    EXPECT_EQ(graph::get_parameter_bounds(n, P_FREQUENCY), (std::array<f64, 2>{0, 12}));
    // Widening converts the keys as well. The key keeps its absolute 2.5, so its position falls
    // from 0.5 to sqrt(2.5 / 12), about 0.456.
    EXPECT_DOUBLE_EQ(key->value, std::sqrt(2.5 / 12));
    EXPECT_EQ(graph::get_parameter_bounds(n, P_RANGE), (std::array<f64, 2>{-0.5, 2}));
    // The map is asked directly because the getter would return the descriptor's bounds and hide a
    // needless override. The size check then confirms that just the frequency and the range
    // received one.
    EXPECT_FALSE(n->bounds_overrides.contains(P_ROLL));
    EXPECT_FALSE(n->bounds_overrides.contains(P_SEED));
    EXPECT_EQ(n->bounds_overrides.size(), 2u);
}

// ---- Modulation ranges and labels --------------------------------------------------------------------

TEST_F(Bounds_Test, ModulationRangesAndLabels) {
    // Setting one component of a parameter that has no entry yet creates the whole set, with the
    // others at the full range 0 to 1.
    graph::set_component_modulation_bounds(n, P_TINT, 2, 0.25, 0.5);
    const graph::Component_Ranges expected{{{0, 1}, {0, 1}, {0.25, 0.5}, {0, 1}}};
    EXPECT_EQ(n->parameter_modulation_bounds[P_TINT], expected);
    // A second call changes its own component and keeps what was set earlier for component 2.
    graph::set_component_modulation_bounds(n, P_TINT, 0, 0.1, 0.2);
    EXPECT_EQ(n->parameter_modulation_bounds[P_TINT][0], (std::array<f64, 2>{0.1, 0.2}));
    EXPECT_EQ(n->parameter_modulation_bounds[P_TINT][2], (std::array<f64, 2>{0.25, 0.5}));
    // Component 4 is out of range, and the call must not leave an entry behind. The check uses
    // contains, since indexing the map, as the lines above do, could create the entry it looks
    // for.
    graph::set_component_modulation_bounds(n, P_SEED, 4, 0.1, 0.2);
    EXPECT_FALSE(n->parameter_modulation_bounds.contains(P_SEED));

    EXPECT_EQ(graph::get_parameter_label(n, P_FREQUENCY), "Frequency");
    n->parameter_label_overrides[P_FREQUENCY] = "";
    EXPECT_EQ(graph::get_parameter_label(n, P_FREQUENCY), "");
    n->parameter_label_overrides[P_FREQUENCY] = "Pitch";
    EXPECT_EQ(graph::get_parameter_label(n, P_FREQUENCY), "Pitch");
}

// ---- Value text --------------------------------------------------------------------------------------

TEST_F(Bounds_Test, ValueText) {
    EXPECT_EQ(graph::format_parameter_value(0.5), "");  // no key selected
    // Unit and bounds are set up before the table runs: the unit comes from the descriptor and the
    // range from the node's override, so 0.5 reads as 50 and not as 5.
    wave->parameters[P_SEED].unit = "%";
    n->bounds_overrides[P_SEED] = {0, 100};
    struct Case {
        i64 index;
        f64 value;
        const char* text;
    };
    // Values beyond 1 are held at the top, so 1.5 gives 100. A bool turns true at 0.5. The four
    // mode labels run from the top down: 0.76 and 0.875 fall in the upper quarter and give the
    // first label, 0.0 gives the fourth.
    const Case cases[] = {
        {P_SEED, 0.5, "50 %"},
        {P_SEED, 1.5, "100 %"},
        {P_SEED, 0.125, "12.5 %"},
        {P_FREQUENCY, 0.5, "2.5 "},   // power 2, no unit
        {P_ROLL, 0.25, "-5 "},        // split at zero
        {P_ENABLED, 0.49, "false"},
        {P_ENABLED, 0.5, "true"},
        {P_MODE, 0.875, "First"},
        {P_MODE, 0.76, "First"},
        {P_MODE, 0.0, "Fourth"},
        {P_WAVEFORM, 0.5, "Square"},
        {P_TITLE, 0.5, ""},
        {P_SPARE, 0.5, ""},
    };
    for (const Case& c : cases) {
        // The formatter receives just a number; the global selection tells it which node and
        // parameter supply the bounds, unit and labels.
        graph::curve_editor_parameter = {n, c.index};
        EXPECT_EQ(graph::format_parameter_value(c.value), c.text) << c.index << " " << c.value;
    }
    // Labels are read when the text is made, so a change to the descriptor shows at once. 0.1 lies
    // in the lowest quarter, which is entry 3.
    wave->parameters[P_MODE].enum_labels[3] = "Last one";
    graph::curve_editor_parameter = {n, P_MODE};
    EXPECT_EQ(graph::format_parameter_value(0.1), "Last one");
    graph::curve_editor_parameter = {n, 99};
    EXPECT_EQ(graph::format_parameter_value(0.1), "");
}

// ---- Changed parameters -------------------------------------------------------------------------------

class Changed_Test : public Graph_Test {
protected:
    // Both contexts use one registry, so a node and its counterpart share the same descriptors and
    // differ just in their values, ids and places.
    void SetUp() override {
        Graph_Test::SetUp();
        graph_ = graph::new_context(&registry);
        reference = graph::new_context(&registry);
    }
    // The contexts go before the base teardown, because they were created from the fixture's
    // registry.
    void TearDown() override {
        graph::delete_context(graph_);
        graph::delete_context(reference);
        Graph_Test::TearDown();
    }
    // Creates a node, places it and hands it to the context. The position is set because
    // counterparts can be matched by place; nodes added without one all sit at the origin. The
    // cast relies on the record starting with its Node.
    template <class T>
    T* add(graph::Graph_Context* ctx, std::array<f64, 2> pos = {}) {
        T* record = graph::new_node<T>(&registry);
        auto* node = reinterpret_cast<Node*>(record);
        node->pos = pos;
        graph::add_node_without_selecting(ctx, node);
        return record;
    }
    // Reduces the result to node and index pairs, keeping order and repeats, so that a test can
    // check both.
    std::vector<std::pair<Node*, i64>> changed() {
        std::vector<std::pair<Node*, i64>> out;
        for (const graph::Node_Parameter& p : graph::get_all_changed_parameters(graph_, reference))
            out.emplace_back(p.node, p.index);
        return out;
    }

    graph::Graph_Context* graph_ = nullptr;
    graph::Graph_Context* reference = nullptr;
};

TEST_F(Changed_Test, CounterpartsByIdTypeAndPlace) {
    // Same id: compared with the reference copy, once per tab that lists the parameter.
    Node_Wave* a = add<Node_Wave>(graph_);
    Node_Wave* a_ref = add<Node_Wave>(reference);
    // Copying the id is what pairs the two. The frequency is 3 on both sides and so is not
    // reported, whereas seed and title were changed in just one of them.
    a_ref->node.id = a->node.id;
    a->frequency = 3;
    a_ref->frequency = 3;
    a->seed.value = 4;
    a->title = "renamed";

    // Another id within 5 units: compared with that node (its changed level is the reference).
    Node_Source* s = add<Node_Source>(graph_, {100, 100});
    // The offset is 5 on each axis, about 7.07 in a straight line, so the limit applies per axis
    // and includes 5 itself.
    Node_Source* s_ref = add<Node_Source>(reference, {105, 95});
    s->level = 0.5;
    s_ref->level = 0.5;

    // 6 units away: no counterpart, compared with the defaults.
    Node_Sink* k = add<Node_Sink>(graph_, {0, 0});
    // The reference also has a wave node at the origin, right where this sink lies. It must not
    // serve as the counterpart, since the type has to agree as well as the place.
    Node_Sink* k_ref = add<Node_Sink>(reference, {6, 0});
    k->gain = 0.25;
    k_ref->gain = 0.25;

    const auto result = changed();
    // The gain is reported although both sinks hold 0.25, because without a counterpart it is
    // measured against its default. The source's level is missing, as its neighbour has the same
    // value.
    const std::vector<std::pair<Node*, i64>> expected = {
        {&a->node, P_SEED}, {&a->node, P_TITLE}, {&a->node, P_SEED}, {&a->node, P_TITLE}, {&k->node, 0}};
    EXPECT_EQ(result, expected);
}

TEST_F(Changed_Test, SingleInstanceTypesAndMismatchedIds) {
    // With a limit of one instance, the type alone identifies the counterpart: the sinks are 500
    // units apart and still count as a pair, so the equal gains give no difference.
    sink->base.max_instances = 1;
    Node_Sink* k = add<Node_Sink>(graph_, {0, 0});
    Node_Sink* k_ref = add<Node_Sink>(reference, {500, 0});
    k->gain = 0.25;
    k_ref->gain = 0.25;
    EXPECT_TRUE(changed().empty());

    // A same-id node of another type: the defaults decide.
    Node_Source* s = add<Node_Source>(graph_);
    Node_Sink* other = add<Node_Sink>(reference, {900, 900});
    // The shared id now points to a sink, which can't be compared with a source field by field.
    // The source's level is reported against its default, and the first sink still finds its pair.
    other->node.id = s->node.id;
    s->level = 0.75;
    EXPECT_EQ(changed(), (std::vector<std::pair<Node*, i64>>{{&s->node, 0}}));
}

TEST_F(Changed_Test, DrivenParametersAreNeverReported) {
    Node_Wave* a = add<Node_Wave>(graph_);
    a->frequency = 1;
    a->seed.value = 1;
    a->exposed.roll = 1;
    // Three ways of driving a parameter, one each: a pin, an automation and a randomization. The
    // values written above differ from the defaults but aren't the user's own settings any more,
    // so they are left out.
    graph::add_parameter_pin(&a->node, P_FREQUENCY);
    graph::add_parameter_automation(&a->node, P_SEED);
    graph::add_parameter_randomization(&a->node, P_ROLL);
    EXPECT_TRUE(changed().empty());

    // The graphs are evaluated at time 0 first: automation writes its value before the comparison.
    graph::remove_parameter_automation(&a->node, P_SEED);
    graph::add_parameter_automation(&a->node, P_TINT);
    curve::add_key_to_array(&a->node.parameter_automation[P_TINT].lanes[0].keys, false, 0, 0.5);
    // Without a counterpart every parameter is compared with its default once.
    EXPECT_EQ(changed(), (std::vector<std::pair<Node*, i64>>{{&a->node, P_SEED}}));
    // Nothing in the test writes the tint directly. The 0.5 comes from the key at time 0, so
    // calling the comparison has a side effect on the node's values.
    EXPECT_EQ(a->tint.v[0], 0.5);

    // Favourites follow the same list, so the driven tint gets no entry either.
    graph::favorite_all_changed_parameters(graph_, reference);
    EXPECT_EQ(a->node.parameter_favorites, (std::map<i64, bool>{{P_SEED, true}}));
}

// ---- Pin compatibility between node types --------------------------------------------------------------

struct Seen_Pins {
    // Records what the rule was given on its last call, for the test to examine afterwards.
    graph::Node_Info_Base* output_parent = nullptr;
    graph::Node_Info_Base* input_parent = nullptr;
    bool blank = false;
    int calls = 0;
};
// The rule is installed as a plain function and carries no state of its own, so its observations
// go into a global that the test resets before each case.
Seen_Pins seen;

graph::Check_Result texture_rule(graph::Output_Pin* output, graph::Input_Pin* input) {
    seen.calls += 1;
    seen.output_parent = output->parent->info;
    seen.input_parent = input->parent->info;
    // The comparison is between node types, with no nodes at hand, so the rule gets stand-alone
    // pins: no links, a parent with id 0 and no inputs. A rule that looks at links or neighbours
    // must cope with that.
    seen.blank = output->links.empty() && input->links.empty() && output->parent->id == 0 && input->parent->inputs.empty();
    // The pins carry pointers to the base part of their info. Casting back to the full Pin_Info is
    // valid here because the test passes the base of real Pin_Info objects.
    const auto* a = reinterpret_cast<const graph::Pin_Info*>(output->info);
    const auto* b = reinterpret_cast<const graph::Pin_Info*>(input->info);
    // The data types are bit sets. Height 1 and Both 3 share bit 1 and match; Height 1 and Mask 2
    // share none. Two pins without any bits match, but one without bits against one with them is
    // refused.
    if (a->texture_data_type == 0 && b->texture_data_type == 0) return {true, {}};
    if (a->texture_data_type & b->texture_data_type) return {true, {}};
    return {false, "Pins have different types"};
}

TEST_F(Bounds_Test, PinCompatibilityBetweenNodeTypes) {
    graph::Pin_Info any = pin("Any");
    graph::Pin_Info only_sinks = pin("Sinks only", false, {core::type_of<Node_Sink>()});
    graph::Pin_Info only_waves = pin("Waves only", false, {core::type_of<Node_Wave>()});
    graph::Pin_Info height = pin("Height");
    height.texture_data_type = 1;
    graph::Pin_Info mask = pin("Mask");
    mask.texture_data_type = 2;
    graph::Pin_Info both = pin("Both");
    both.texture_data_type = 3;

    struct Case {
        graph::Pin_Info* a;
        graph::Pin_Info* b;
        bool with_rule;
        bool expected;
    };
    // Pin a belongs to the wave type and pin b to the sink type throughout, so the lists are
    // checked crosswise: what a allows is compared with Sink, and what b allows with Wave.
    const Case cases[] = {
        {&any, &any, false, true},
        {&any, &only_sinks, false, false},  // B lists types and not A's (Wave)
        {&only_sinks, &any, false, true},   // A lists Sink, and B is a Sink
        {&only_waves, &any, false, false},  // A lists types and not B's
        {&height, &mask, false, true},      // no rule: nothing more to ask
        {&height, &mask, true, false},
        {&height, &both, true, true},
        {&any, &any, true, true},
    };
    for (const Case& c : cases) {
        // The rule is cleared as well as set, since the registry is shared by the rows and an
        // earlier row's rule would otherwise still apply.
        registry.check_pin_compatibility = c.with_rule ? texture_rule : nullptr;
        seen = {};
        EXPECT_EQ(graph::check_pin_info_compatibility(&registry, &wave->base, &c.a->base, &sink->base, &c.b->base),
                  c.expected)
            << c.a->base.label << " -> " << c.b->base.label << " rule " << c.with_rule;
        if (c.with_rule) {
            // One call per check, with the output side first. Asking twice or swapping the sides
            // would matter to a rule that isn't symmetric.
            EXPECT_EQ(seen.calls, 1);
            EXPECT_EQ(seen.output_parent, &wave->base);
            EXPECT_EQ(seen.input_parent, &sink->base);
            EXPECT_TRUE(seen.blank);
        }
    }
}

}  // namespace
}  // namespace graph_test
