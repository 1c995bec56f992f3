// Automation and randomization: adding and removing drivers with their assertions, the driver cycle
// for one node and for a selection, recording keys, and random values from a scripted source.
#include <cmath>
#include <deque>
#include <limits>

#include "graph/random.h"
#include "graph_fixture.h"

namespace graph_test {
namespace {

using graph::Node;
using graph::Parameter_Override;

// Random bits handed out in order; a value u in [0, 1) is the 53-bit fraction (bits >> 11) / 2^53.
std::deque<u64>& script() {
    // A local static is built on first use and outlives each test, so bits left over from one test
    // would reach the next if SetUp did not clear them.
    static std::deque<u64> bits;
    return bits;
}
u64 scripted() {
    // A script that has run out gives zero bits, the lowest draw, and no failure. Tests that care
    // about the number of draws therefore look at what is left in the script.
    if (script().empty()) return 0;
    const u64 v = script().front();
    script().pop_front();
    return v;
}
// Places the fraction in the top 53 bits: 0.5 becomes 2^52, shifted to 2^63, and the reader's
// shift by 11 gives 2^52 / 2^53 = 0.5 again. u must stay below 1, because 1.0 would shift out of
// the 64 bits and give 0.
u64 unit_bits(f64 u) { return static_cast<u64>(u * 0x1.0p53) << 11; }

// Gives each test a fresh Node_Wave and swaps the graph's random source for the scripted one. The
// source is global to the graph code, so the old one is kept and put back in TearDown; otherwise
// later tests would draw from the script.
class Automation_Test : public Graph_Test {
protected:
    // The base fixture is set up first and torn down last, so what this class adds lies within its
    // lifetime.
    void SetUp() override {
        Graph_Test::SetUp();
        w = make<Node_Wave>();
        n = &w->node;
        script().clear();
        previous_source = graph::set_random_source(scripted);
    }
    void TearDown() override {
        graph::set_random_source(previous_source);
        Graph_Test::TearDown();
    }

    Parameter_Override driver(i64 index = P_FREQUENCY) const { return graph::get_parameter_override(n, index); }
    // The tests add automation to the parameter before they ask for one of its lanes.
    curve::Key_List& lane(i64 index, usize c) { return n->parameter_automation[index].lanes[c].keys; }

    // Both pointers lead to the same node: w reaches the typed parameter fields, n is what the
    // graph functions take.
    Node_Wave* w = nullptr;
    Node* n = nullptr;
    graph::Random_Source previous_source = nullptr;
};

// ---- Drivers -----------------------------------------------------------------------------------------

TEST_F(Automation_Test, AddingAndRemovingDrivers) {
    graph::add_parameter_automation(n, P_FREQUENCY);
    const graph::Automation& a = n->parameter_automation.at(P_FREQUENCY);
    EXPECT_FALSE(a.disabled);
    for (const graph::Lane& lane : a.lanes) {
        EXPECT_TRUE(lane.keys.empty());
        EXPECT_FALSE(lane.visible);
        EXPECT_EQ(lane.loop_mode, curve::Key_Loop_Mode::None);
    }
    graph::add_parameter_randomization(n, P_SEED);
    graph::Component_Ranges unit;
    // All component slots start with the full range, whether or not the parameter uses them.
    unit.fill({0, 1});
    EXPECT_EQ(n->parameter_randomization.at(P_SEED), unit);

    // A second driver, or removing one that is not there, is refused and changes nothing.
    graph::add_parameter_automation(n, P_SEED);
    // The two parameters are crossed on purpose: each already has the other kind of driver, so
    // both adds and both removals must be refused.
    graph::add_parameter_randomization(n, P_FREQUENCY);
    graph::remove_parameter_automation(n, P_SEED);
    graph::remove_parameter_randomization(n, P_FREQUENCY);
    // Comparing the whole list checks the order and that the valid calls before it asserted
    // nothing.
    EXPECT_EQ(assertions(), (std::vector<std::string>{
                                "Tried to add parameter automation to parameter with existing override ('seed')",
                                "Tried to add parameter randomization to parameter with existing override ('frequency')",
                                "Tried to remove automation mapping that doesn't exist",
                                "Tried to remove randomization mapping that doesn't exist",
                            }));
    EXPECT_EQ(driver(P_FREQUENCY), Parameter_Override::Automation);
    EXPECT_EQ(driver(P_SEED), Parameter_Override::Randomization);

    // Removing every automation frees the keys (the sanitizer checks) and leaves other drivers.
    graph::add_parameter_automation(n, P_ROLL);
    curve::add_key_to_array(&lane(P_ROLL, 0), false, 0, 0.5);
    // This key sits in lane 1 rather than lane 0, so freeing only the first lane of each parameter
    // would leave it behind.
    curve::add_key_to_array(&lane(P_FREQUENCY, 1), false, 0, 0.5);
    graph::remove_all_automation(n);
    EXPECT_TRUE(n->parameter_automation.empty());
    EXPECT_EQ(driver(P_SEED), Parameter_Override::Randomization);
}

// Forward the cycle runs None, Automation, Pin, None, and in reverse the other way round.
// Randomization is not a stop on the way: it is only left, to None going forward and to Automation
// in reverse.
TEST_F(Automation_Test, DriverCycle) {
    using O = Parameter_Override;
    struct Case {
        O start;
        bool reverse;
        std::vector<O> steps;  // the driver after each call
    };
    const Case cases[] = {
        {O::None, false, {O::Automation, O::Pin, O::None}},
        {O::None, true, {O::Pin, O::Automation, O::None}},
        {O::Randomization, false, {O::None}},
        {O::Randomization, true, {O::Automation}},
    };
    for (const Case& c : cases) {
        Node* node = reinterpret_cast<Node*>(make<Node_Wave>());
        // Randomization has to be set by hand, as cycling never leads to it; a new node already
        // starts at None.
        if (c.start == O::Randomization) graph::add_parameter_randomization(node, P_FREQUENCY);
        for (usize i = 0; i < c.steps.size(); ++i) {
            graph::cycle_parameter_override(node, P_FREQUENCY, c.reverse);
            EXPECT_EQ(graph::get_parameter_override(node, P_FREQUENCY), c.steps[i])
                << static_cast<int>(c.start) << " reverse " << c.reverse << " step " << i;
        }
        // None of the sequences ends on Pin, so the expected count is 0 each time, and a pin left
        // behind by an earlier step would show here.
        EXPECT_EQ(node->parameter_pins.size(), graph::get_parameter_override(node, P_FREQUENCY) == O::Pin ? 1u : 0u);
    }
    EXPECT_TRUE(assertions().empty());
}

TEST_F(Automation_Test, SelectionChanges) {
    Node* a = reinterpret_cast<Node*>(make<Node_Wave>());
    Node* b = reinterpret_cast<Node*>(make<Node_Wave>());
    // The nodes are new and have no driver; the steps below build on each other, so their order
    // matters.
    Node* selection[] = {a, b};
    graph::Parameter_Override_Change change;
    change.nodes = selection;
    change.index = P_FREQUENCY;

    // Mixed: every driver goes; then both cycle together.
    graph::add_parameter_automation(b, P_FREQUENCY);
    graph::cycle_parameter_overrides(change);
    EXPECT_EQ(graph::get_parameter_override(a, P_FREQUENCY), Parameter_Override::None);
    EXPECT_EQ(graph::get_parameter_override(b, P_FREQUENCY), Parameter_Override::None);
    graph::cycle_parameter_overrides(change);
    EXPECT_EQ(graph::get_parameter_override(a, P_FREQUENCY), Parameter_Override::Automation);
    EXPECT_EQ(graph::get_parameter_override(b, P_FREQUENCY), Parameter_Override::Automation);

    // Randomize replaces whatever driver a node has, keys and all, with fresh ranges.
    curve::add_key_to_array(&a->parameter_automation[P_FREQUENCY].lanes[0].keys, false, 0, 0.5);
    graph::cycle_parameter_override(b, P_FREQUENCY, false);  // b is pinned now
    // At this point a is automated and holds a key while b is pinned, so one call has to clear two
    // different kinds of driver.
    change.randomize = true;
    graph::cycle_parameter_overrides(change);
    graph::Component_Ranges unit;
    unit.fill({0, 1});
    for (Node* node : selection) {
        EXPECT_EQ(graph::get_parameter_override(node, P_FREQUENCY), Parameter_Override::Randomization);
        EXPECT_EQ(node->parameter_randomization.at(P_FREQUENCY), unit);
        // A parameter has one driver at a time, so the old pin and the old automation must both be
        // gone.
        EXPECT_TRUE(node->parameter_pins.empty());
        EXPECT_FALSE(node->parameter_automation.contains(P_FREQUENCY));
    }

    // Key now: nodes that end up automated get a key at the time, on every component.
    change.randomize = false;
    change.reverse = true;  // Randomization -> None -> ... two steps: None, then Automation
    change.key_now = true;
    change.time = 2.5;
    graph::node_as<Node_Wave>(a)->frequency = 5;
    // One reverse call takes both nodes from Randomization to Automation, the same step as in
    // DriverCycle, and records the key in the same call.
    graph::cycle_parameter_overrides(change);
    ASSERT_EQ(graph::get_parameter_override(a, P_FREQUENCY), Parameter_Override::Automation);
    const curve::Key_List& keys = a->parameter_automation[P_FREQUENCY].lanes[0].keys;
    // ASSERT, because the next lines read the first key and must not run on an empty list.
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0]->position, 2.5);
    // Key values are fractions of the bounds before the power is applied: 5 is half of [0, 10],
    // and squaring sqrt(0.5) gives that half.
    EXPECT_DOUBLE_EQ(keys[0]->value, std::sqrt(0.5));  // 5 of [0, 10] under power 2
    EXPECT_TRUE(assertions().empty());
}

// ---- Recording keys ------------------------------------------------------------------------------------

TEST_F(Automation_Test, RecordingNearAnExistingKeyUpdatesIt) {
    struct Case {
        f64 existing;
        bool replaced;
    };
    // Pins the tolerance from both sides: a key 0.005 away is reused, one 0.01 away is not and a
    // new key is added.
    for (const Case& c : {Case{1.005, true}, Case{0.995, true}, Case{1.01, false}, Case{0.99, false}}) {
        Node* node = reinterpret_cast<Node*>(make<Node_Wave>());
        auto* record = graph::node_as<Node_Wave>(node);
        graph::add_parameter_automation(node, P_SEED);
        curve::Key_List& keys = node->parameter_automation[P_SEED].lanes[0].keys;
        curve::add_key_to_array(&keys, false, c.existing, 0.1);
        // A distant neighbour, which must neither be changed nor be mistaken for the key to
        // update.
        curve::add_key_to_array(&keys, false, 5, 0.1);
        record->seed.value = 7;
        graph::set_parameter_key(node, P_SEED, 0, 1.0);
        ASSERT_EQ(keys.size(), c.replaced ? 2u : 3u) << c.existing;
        // Keys are ordered by position, so a new key at 1.0 comes after one at 0.99 (index 1) and
        // before one at 1.01 (index 0).
        const curve::Key* at = c.replaced ? keys[0] : keys[c.existing < 1 ? 1 : 0];
        EXPECT_DOUBLE_EQ(at->value, 0.7) << c.existing;
        // An updated key takes the new value but stays at its old position; it does not move to
        // the recording time.
        EXPECT_EQ(at->position, c.replaced ? c.existing : 1.0) << c.existing;
    }
}

TEST_F(Automation_Test, RecordedKeysByParameterKind) {
    // Every component of a colour; lane 3 stays empty; the first key shows the lane.
    graph::add_parameter_automation(n, P_TINT);
    w->tint = graph::Color_Rgb{{0.25, 0.5, 0.75}};
    // Component -1 records all components the parameter has, here three of the four lanes.
    graph::set_parameter_key(n, P_TINT, -1, 3);
    for (usize c = 0; c < 3; ++c) {
        ASSERT_EQ(lane(P_TINT, c).size(), 1u) << c;
        // The colour was chosen so that each lane has its own value, 0.25, 0.5 and 0.75; a mix-up
        // of components would show.
        EXPECT_EQ(lane(P_TINT, c)[0]->value, 0.25 * static_cast<f64>(c + 1));
        EXPECT_TRUE(n->parameter_automation[P_TINT].lanes[c].visible);
        EXPECT_EQ(lane(P_TINT, c)[0]->tangents[1].mode, curve::Tangent_Mode::Bezier);
    }
    EXPECT_TRUE(lane(P_TINT, 3).empty());
    EXPECT_FALSE(n->parameter_automation[P_TINT].lanes[3].visible);

    // Later keys leave the visibility as the user set it.
    n->parameter_automation[P_TINT].lanes[0].visible = false;
    // The lane already holds a key at 3, so this is not its first one and must not show the lane
    // again.
    graph::set_parameter_key(n, P_TINT, 0, 4);
    EXPECT_EQ(lane(P_TINT, 0).size(), 2u);
    EXPECT_FALSE(n->parameter_automation[P_TINT].lanes[0].visible);

    // Bools and enumerations step.
    for (i64 index : {P_ENABLED, P_MODE, P_WAVEFORM}) {
        graph::add_parameter_automation(n, index);
        graph::set_parameter_key(n, index, -1, 1);
        ASSERT_EQ(lane(index, 0).size(), 1u) << index;
        // Constant tangents on both sides hold a value until the next key, since there is nothing
        // meaningful between two enumeration entries.
        EXPECT_EQ(lane(index, 0)[0]->tangents[0].mode, curve::Tangent_Mode::Constant) << index;
        EXPECT_EQ(lane(index, 0)[0]->tangents[1].mode, curve::Tangent_Mode::Constant) << index;
    }
    EXPECT_EQ(lane(P_ENABLED, 0)[0]->value, 1);
    EXPECT_EQ(lane(P_MODE, 0)[0]->value, 0.625);

    // A parameter without automation is left alone.
    graph::set_parameter_key(n, P_ROLL, 0, 1);
    // The call must also not create an empty automation entry as a side effect.
    EXPECT_FALSE(n->parameter_automation.contains(P_ROLL));
}

TEST_F(Automation_Test, RecordingFitsTheBoundsFirst) {
    graph::add_parameter_automation(n, P_FREQUENCY);
    curve::add_key_to_array(&lane(P_FREQUENCY, 0), false, 0, 0.5);  // absolute 2.5
    // Lies outside the bounds [0, 10], so they have to grow before the value can be stored as a
    // fraction of them.
    w->frequency = 40;
    w->exposed.roll = 12;  // fitting covers every parameter of the node
    graph::set_parameter_key(n, P_FREQUENCY, 0, 1);
    // Only the end that is exceeded moves: the low ends stay at 0 and -10, the high ends rise to
    // 40 and 12.
    EXPECT_EQ(graph::get_parameter_bounds(n, P_FREQUENCY), (std::array<f64, 2>{0, 40}));
    EXPECT_EQ(graph::get_parameter_bounds(n, P_ROLL), (std::array<f64, 2>{-10, 12}));
    ASSERT_EQ(lane(P_FREQUENCY, 0).size(), 2u);
    // The older key is rewritten so that it still means 2.5: 2.5 / 40 is 0.0625, and its square
    // root is 0.25. Left at 0.5 it would now mean 10.
    EXPECT_DOUBLE_EQ(lane(P_FREQUENCY, 0)[0]->value, 0.25);  // 2.5 of [0, 40] under power 2
    EXPECT_DOUBLE_EQ(lane(P_FREQUENCY, 0)[1]->value, 1);
}

TEST_F(Automation_Test, TangentsOfEveryLaneAreRecomputed) {
    graph::Graph_Context* ctx = graph::new_context(&registry);
    // The fixture gives the node up before the context takes it, so that it has a single owner
    // when the context is deleted.
    release(n);
    graph::add_node_without_selecting(ctx, n);
    graph::add_parameter_automation(n, P_TINT);
    // Lane 1 stays empty between the two filled ones, so an update that stopped at the first empty
    // lane would miss lane 2.
    for (usize c : {0u, 2u}) {
        for (f64 p : {0.0, 1.0, 2.0}) curve::add_key_to_array(&lane(P_TINT, c), false, p, p == 1.0 ? 1 : 0);
        lane(P_TINT, c)[2]->position = 10;  // moved by the timeline
    }
    // The position was written straight into the key, so its tangents still fit the old spacing
    // until this call.
    graph::update_all_automation_tangents(ctx);
    for (usize c : {0u, 2u}) {
        // The gap from 1 to 10 is 9, half of it is 4.5, and the cap makes it 3; the sign is
        // negative because this tangent points back in time.
        EXPECT_EQ(lane(P_TINT, c)[2]->tangents[0].delta_time, -3) << c;  // half of 9, capped at 3
        EXPECT_EQ(lane(P_TINT, c)[1]->tangents[1].delta_time, 2.5) << c;  // a quarter of the 10 around it
    }
    graph::delete_context(ctx);
}

// ---- Random values ---------------------------------------------------------------------------------------

TEST_F(Automation_Test, RandomValuesStayInsideTheirRanges) {
    struct Case {
        const char* what;
        f64 low, high;
        u64 bits;
        // A value of -1 marks the case that has no exact result and is checked against limits
        // instead.
        f64 expected;  // normalised, seed has bounds [0, 10] and power 1
    };
    // The top 53 bits are all set, which gives (2^53 - 1) / 2^53, the largest draw below 1.
    const u64 all_ones = ~u64{0};
    const Case cases[] = {
        {"middle", 0.2, 0.6, unit_bits(0.5), 0.4},
        {"bottom", 0.2, 0.6, 0, 0.2},
        {"a point range", 0.2, 0.2, unit_bits(0.75), 0.2},
        {"low end above the high end", 0.6, 0.3, unit_bits(0.5), 0.6},
        {"the largest draw stays below the high end", 0.3, 0.7, all_ones, -1},
        // A pair that is not finite (a damaged file) is the whole range.
        {"a low end that is not a number", std::nan(""), 0.6, unit_bits(0.5), 0.5},
        {"an infinite high end", 0.2, std::numeric_limits<f64>::infinity(), unit_bits(0.25), 0.25},
    };
    // The draw is scaled into the range: 0.2 + 0.5 * (0.6 - 0.2) = 0.4. When the low end is above
    // the high end, the low end is the result.
    for (const Case& c : cases) {
        Node* node = reinterpret_cast<Node*>(make<Node_Wave>());
        graph::add_parameter_randomization(node, P_SEED);
        node->parameter_randomization[P_SEED][0] = {c.low, c.high};
        script() = {c.bits};
        graph::randomize_parameter(node, P_SEED, 0);
        // Seed has bounds [0, 10] and power 1, so dividing by 10 gives back the normalised value.
        const f64 got = graph::node_as<Node_Wave>(node)->seed.value / 10;
        if (c.expected >= 0) {
            EXPECT_NEAR(got, c.expected, 1e-15) << c.what;
        } else {
            // The high end is exclusive even for the largest draw, but the result must come very
            // close to it.
            EXPECT_LT(got, c.high) << c.what;
            EXPECT_GT(got, c.high - 1e-9) << c.what;
        }
    }

    // Every component from its own range; a parameter without randomization is left alone.
    graph::add_parameter_randomization(n, P_TINT);
    // With the same draw of 0.5 for each component, only the ranges can make the results differ:
    // 0.25, 0.75 and 0.25.
    n->parameter_randomization[P_TINT] = {{{0, 0.5}, {0.5, 1}, {0.25, 0.25}, {0, 1}}};
    script() = {unit_bits(0.5), unit_bits(0.5), unit_bits(0.5), unit_bits(0.5)};
    graph::randomize_parameter(n, P_TINT, -1);
    EXPECT_EQ(w->tint.v[0], 0.25);
    EXPECT_EQ(w->tint.v[1], 0.75);
    EXPECT_EQ(w->tint.v[2], 0.25);
    // Four draws were scripted, so one left over shows that the unused fourth slot consumed none.
    EXPECT_EQ(script().size(), 1u);  // three components, three draws
    w->frequency = 1;
    graph::randomize_parameter(n, P_FREQUENCY, -1);
    EXPECT_EQ(w->frequency, 1);
}

TEST_F(Automation_Test, RandomValuesIgnoreRangesAndOrderMinMax) {
    script() = {unit_bits(0.75), unit_bits(0.25), unit_bits(0.5), unit_bits(0.125)};
    // The first draw, 0.75, is above the second, 0.25; as this parameter is a minimum and maximum
    // pair, the two are put in order.
    graph::randomize_parameter_values(n, P_RANGE);
    EXPECT_EQ(w->range.v[0], 0.25);
    EXPECT_EQ(w->range.v[1], 0.75);
    EXPECT_TRUE(script().empty());  // four draws whatever the component count

    script() = {unit_bits(0.75), unit_bits(0.25), unit_bits(0.5), unit_bits(0.125)};
    graph::randomize_parameter_values(n, P_OFFSETS);  // [-2, 6], power 2: not swapped
    EXPECT_GT(w->offsets[0], w->offsets[1]);
    // Zero lies at 0.25 of [-2, 6], and the power bends the curve away from it on both sides. A
    // draw of 0.125 is halfway between zero and the low end: -2 * (1 - 0.5)^2 = -0.5.
    EXPECT_DOUBLE_EQ(w->offsets[3], -2 * std::pow(1 - 0.125 / 0.25, 2));

    // With the real generator: always inside [0, 1), minimum never above maximum.
    graph::set_random_source(previous_source);
    // These draws are not scripted, so the checks are only ones that must hold for any draw.
    for (int i = 0; i < 200; ++i) {
        graph::randomize_parameter_values(n, P_RANGE);
        EXPECT_LE(w->range.v[0], w->range.v[1]);
        EXPECT_GE(w->range.v[0], 0);
        EXPECT_LT(w->range.v[1], 1);
    }
    // Returns to the source that SetUp installed; TearDown then restores the earlier one as for
    // the other tests.
    graph::set_random_source(scripted);
}

}  // namespace
}  // namespace graph_test
