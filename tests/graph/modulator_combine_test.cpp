// Constant, Combine, Time Shift and Math: fixed signals, signals computed from the modulators linked to
// their inputs, and user expressions with their variables.
#include <cmath>

#include "modulator_fixture.h"

namespace modulator_test {
namespace {

using graph::Modulator_Signal;

// Known sources for the tests below, so that expected signals can be worked out by hand: a
// Constant for fixed values and a Math node that reports the time it is evaluated at.
class Modulator_Combining_Test : public Modulator_Test {
protected:
    // Takes percentages, not signal values: constant(20, 40, 60) outputs (0.2, 0.4, 0.6).
    Constant* constant(f64 x, f64 y, f64 z) {
        auto* c = make<Constant>();
        c->fields.value[0] = x;
        c->fields.value[1] = y;
        c->fields.value[2] = z;
        return c;
    }
    // A Math node whose first component is the time it is asked for.
    Math* clock() {
        // The other two expressions keep their defaults, a.y and a.z, and so read the zero inputs;
        // callers look at component 0.
        auto* m = make<Math>();
        m->fields.expressions[0] = "t";
        return m;
    }
};

// The tolerance absorbs rounding in sums such as 0.2 + 0.3. Tests that need a tighter match use
// EXPECT_DOUBLE_EQ on single components instead.
void expect_signal(const Modulator_Signal& got, const Modulator_Signal& want) {
    for (usize c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 1e-12) << "component " << c;
}

// The time 7 plays no part in the expected values, which are just the percentages divided by 100.
TEST_F(Modulator_Combining_Test, ConstantOutputsItsPercentages) {
    expect_signal(output(node(constant(50, -100, 0)), 7), {0.5, -1, 0});
}

// The Add rows fit a weight of min(1, 1 - mix / 100) for A and min(1, 1 + mix / 100) for B. At mix
// 150 that is -0.5 and 1, so the third component is -0.5 · -0.5 + 0.5 = 0.75. The last row is a
// mode outside the enumeration, which gives zeros and does not fall back to Add.
TEST_F(Modulator_Combining_Test, CombineWeightsAndModes) {
    struct Case {
        graph::Combine_Mode mode;
        f64 mix;
        Modulator_Signal expected;
    };
    // A = (0.5, 0, -0.5), B = (0.25, 1, 0.5)
    const Case cases[] = {
        {graph::Combine_Mode::Add, 0, {0.75, 1, 0}},
        {graph::Combine_Mode::Add, -50, {0.5 + 0.125, 0.5, -0.25}},  // A weighted 1, B 0.5
        {graph::Combine_Mode::Add, 100, {0.25, 1, 0.5}},             // only B
        {graph::Combine_Mode::Add, -100, {0.5, 0, -0.5}},            // only A
        {graph::Combine_Mode::Add, 150, {-0.25 + 0.25, 1, 0.25 + 0.5}},  // A's weight turns negative
        {graph::Combine_Mode::Subtract, 0, {0.25, -1, -1}},
        {graph::Combine_Mode::Multiply, 0, {0.125, 0, -0.25}},
        {static_cast<graph::Combine_Mode>(7), 0, {0, 0, 0}},
    };
    // One node and one pair of links serve all cases; mode and mix are written before each
    // evaluation, so each output call has to read the current fields.
    auto* combine = make<Combine>();
    link(node(constant(50, 0, -50)), node(combine)->inputs[0]);
    link(node(constant(25, 100, 50)), node(combine)->inputs[1]);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.mode) << " mix " << c.mix);
        combine->fields.mode = c.mode;
        combine->fields.mix = c.mix;
        expect_signal(output(node(combine), 0), c.expected);
    }
}

// Several links at one pin add up before the mode is applied: 20 % and 30 % arrive as 0.5 in the
// first component.
TEST_F(Modulator_Combining_Test, CombineSumsSeveralLinksAndSkipsInactiveSources) {
    auto* combine = make<Combine>();
    // Multiply comes first because it shows that an unlinked input counts as zero and not as a
    // neutral 1. Under Add the same zero would go unnoticed.
    combine->fields.mode = graph::Combine_Mode::Multiply;
    auto* a1 = constant(20, 40, 60);
    auto* a2 = constant(30, 10, -10);
    link(node(a1), node(combine)->inputs[0]);
    link(node(a2), node(combine)->inputs[0]);
    // Nothing at "Signal B": a product with (0, 0, 0).
    expect_signal(output(node(combine), 0), {0, 0, 0});
    combine->fields.mode = graph::Combine_Mode::Add;
    expect_signal(output(node(combine), 0), {0.5, 0.5, 0.5});
    // Two separate flags take a source out of the sum, disabled and on. Each is tried alone, so a2
    // is enabled again before a1 is switched off, and what remains is exactly the other constant.
    node(a2)->disabled = true;
    expect_signal(output(node(combine), 0), {0.2, 0.4, 0.6});
    node(a2)->disabled = false;
    node(a1)->on = false;
    expect_signal(output(node(combine), 0), {0.3, 0.1, -0.1});
}

// The input sees time · scale / 100 + offset, so time 3 at 200 % with offset -1 becomes 5.
TEST_F(Modulator_Combining_Test, TimeShiftEvaluatesItsInputAtAShiftedScaledTime) {
    auto* shift = make<Time_Shift>();
    link(node(clock()), node(shift)->inputs[0]);
    EXPECT_DOUBLE_EQ(output(node(shift), 3)[0], 3);  // defaults: unchanged
    shift->fields.scale = 200;
    shift->fields.offset = -1;
    EXPECT_DOUBLE_EQ(output(node(shift), 3)[0], 5);
    // A scale of 0 freezes the input at the offset: the times 3 and -40 both give 1.5.
    shift->fields.scale = 0;
    shift->fields.offset = 1.5;
    EXPECT_DOUBLE_EQ(output(node(shift), 3)[0], 1.5);
    EXPECT_DOUBLE_EQ(output(node(shift), -40)[0], 1.5);
    // A saw wave at a negative shifted time keeps the fraction's sign and is clamped.
    auto* saw_shift = make<Time_Shift>();
    auto* osc = make<Oscillator>();
    // With the oscillator's default frequency of 1 and phase of 0, the shifted time puts the wave
    // a quarter cycle before its start.
    for (auto& w : osc->fields.waveforms) w = graph::Waveform::Saw;
    link(node(osc), node(saw_shift)->inputs[0]);
    saw_shift->fields.offset = -0.25;
    EXPECT_DOUBLE_EQ(output(node(saw_shift), 0)[0], -1);
    // Nothing linked: (0, 0, 0).
    expect_signal(output(node(make<Time_Shift>()), 1), {0, 0, 0});
}

TEST_F(Modulator_Combining_Test, MathDefaultsPassInputA) {
    auto* m = make<Math>();
    m->fields.ins[0][0] = 0.2;
    m->fields.ins[0][1] = 0.4;
    m->fields.ins[0][2] = 0.6;
    expect_signal(output(node(m), 0), {0.2, 0.4, 0.6});
}

// Covers how names resolve, without going through the expression parser.
TEST_F(Modulator_Combining_Test, MathVariablesByNameAndComponent) {
    auto* m = make<Math>();
    // Each input component gets a value of its own, so reading the wrong input or the wrong
    // component shows up as a wrong number.
    for (usize k = 0; k < 3; ++k)
        for (usize c = 0; c < 3; ++c) m->fields.ins[k][c] = static_cast<f64>(10 * (k + 1) + c);  // a = 10, 11, 12 ...
    struct Case {
        const char* name;
        i64 component;
        bool found;
        f64 value;
    };
    // The letter may be in either case, but the axis after the dot must be lower case: A.y
    // resolves and A.X does not. An indexed name ignores the component being evaluated, as C[0]
    // gives 30 for component 1, while a bare letter follows it: a gives 12 for component 2. A
    // trailing space is enough to fail.
    const Case cases[] = {
        {"a[0]", 0, true, 10}, {"A[1]", 0, true, 11}, {"a.z", 0, true, 12},  {"A.y", 2, true, 11},
        {"b.x", 0, true, 20},  {"B[2]", 0, true, 22}, {"c.y", 1, true, 31},  {"C[0]", 1, true, 30},
        {"a", 2, true, 12},    {"B", 1, true, 21},    {"c", 0, true, 30},    {"t", 0, true, 4.5},
        {"T", 1, true, 4.5},   {"A.X", 0, false, 0},  {"a[3]", 0, false, 0}, {"d.x", 0, false, 0},
        {"a.w", 0, false, 0},  {"ab", 0, false, 0},   {"", 0, false, 0},     {"a[0] ", 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The context carries the component and the time of the evaluation; 4.5 is what t and T
        // must return.
        graph::Math_Variable_Context ctx{node(m), &m->fields, c.component, 4.5};
        const graph::Math_Variable v = graph::math_resolve_variable(c.name, &ctx);
        EXPECT_EQ(v.found, c.found);
        if (c.found) {
            EXPECT_EQ(v.value, c.value);
        }
    }
}

TEST_F(Modulator_Combining_Test, MathExpressionsUseTheComponentAndTime) {
    auto* m = make<Math>();
    m->fields.ins[0][1] = 0.3;
    m->fields.expressions[0] = "t";
    m->fields.expressions[1] = "a * 2";  // the bare a reads component 1 in the second expression
    // Mixes a function, an input component and a constant, so c.x has to read ins[2][0] although
    // this is the third expression.
    m->fields.expressions[2] = "sin(t) + c.x + pi";
    m->fields.ins[2][0] = -0.5;
    const auto s = output(node(m), 12.5);
    EXPECT_DOUBLE_EQ(s[0], 12.5);  // not clamped
    EXPECT_DOUBLE_EQ(s[1], 0.6);
    EXPECT_DOUBLE_EQ(s[2], std::sin(12.5) - 0.5 + M_PI);
}

// The three expressions fail differently: an unknown name, a division by zero at one time, and a
// syntax error. The attention rows come from an evaluation at time 0, where 1 / (0 - 2) is valid,
// so the second expression keeps its plain row.
TEST_F(Modulator_Combining_Test, FailingExpressionsGiveZeroAndAnAttentionRow) {
    auto* m = make<Math>();
    m->fields.expressions[0] = "frobnicate";
    m->fields.expressions[1] = "1 / (t - 2)";  // fails only at t = 2
    m->fields.expressions[2] = "(1 +";
    m->fields.ins[0][1] = 0.25;
    const auto main = rows(node(m), "Main");
    ASSERT_EQ(main.size(), 6u);
    EXPECT_EQ(main[0], "ins.0");
    EXPECT_EQ(main[2], "ins.2");
    const graph::Math_Evaluation e0 = graph::math_evaluate(node(m), &m->fields, 0, 0);
    ASSERT_FALSE(e0.ok);
    EXPECT_FALSE(e0.message.empty());
    // A failing expression's row is replaced, not added to, which is why the tab still has six
    // rows. The row carries the evaluator's own message.
    EXPECT_EQ(main[3], "#attention expressions.0 " + e0.message);
    EXPECT_EQ(main[4], "expressions.1");  // evaluated at time 0 only
    EXPECT_EQ(main[5].rfind("#attention expressions.2 ", 0), 0u);
    // Both forms name the parameter.
    EXPECT_EQ(graph::get_tab_entry_parameter_name(main[3]), "expressions.0");
    EXPECT_EQ(graph::get_tab_entry_parameter_name(main[4]), "expressions.1");
    // At time 2 all three expressions fail. At time 3 the second gives 1 / (3 - 2) = 1 again, so a
    // failure does not stick to the node.
    expect_signal(output(node(m), 2), {0, 0, 0});
    EXPECT_DOUBLE_EQ(output(node(m), 3)[1], 1);
}

TEST_F(Modulator_Combining_Test, MathInputWithALinkedPinReadsTheRawSignal) {
    // This test needs a context because update_graph is what writes the mapped value into the
    // parameter.
    graph::Graph_Context* ctx = graph::new_context(&registry);
    auto* m = graph::new_node<Math>(&registry);
    auto* osc = graph::new_node<Oscillator>(&registry);
    graph::add_node_without_selecting(ctx, node(m));
    graph::add_node_without_selecting(ctx, node(osc));
    m->fields.expressions[0] = "b.y";
    m->fields.expressions[1] = "b";
    osc->fields.amount[1] = 50;  // raw signal 0.5 at a quarter cycle
    osc->fields.amount[0] = 50;
    // Parameter 1 is ins.1, the input that expressions call b.
    graph::Input_Pin* pin = graph::add_parameter_pin(node(m), 1);
    ASSERT_NE(pin, nullptr);
    link(node(osc), pin);
    // A modulation range makes the mapped parameter value differ from the raw signal.
    graph::set_component_modulation_bounds(node(m), 1, 1, 0.5, 1);
    graph::update_graph(ctx, 0.25);
    EXPECT_DOUBLE_EQ(m->fields.ins[1][1], 0.75);  // mapped: -1 + 2 · (0.5 + 0.5 · 0.75)
    // Both spellings must bypass the mapped 0.75 held in the field and return the oscillator's own
    // 0.5.
    const auto s = output(node(m), 0.25);
    EXPECT_DOUBLE_EQ(s[0], 0.5);
    EXPECT_DOUBLE_EQ(s[1], 0.5);
    // Unlinked, the input reads the slider values again.
    graph::unlink_pin(node(osc)->outputs[0], pin);
    // No further graph update runs after the unlinking, so this value stays in the field until it
    // is read.
    m->fields.ins[1][1] = -0.125;
    EXPECT_DOUBLE_EQ(output(node(m), 0.25)[0], -0.125);
    graph::delete_context(ctx);
}

TEST_F(Modulator_Combining_Test, ModulatorChainsDriveAParameterThroughTheGraphUpdate) {
    graph::Graph_Context* ctx = graph::new_context(&registry);
    auto* target = graph::new_node<Node_Receiver>(&registry);
    auto* combine = graph::new_node<Combine>(&registry);
    auto* a = graph::new_node<Constant>(&registry);
    auto* b = graph::new_node<Constant>(&registry);
    // The receiver is added before the nodes that feed it, yet one update must carry the signal
    // all the way through.
    for (graph::Node* n : {node(target), node(combine), node(a), node(b)}) graph::add_node_without_selecting(ctx, n);
    a->fields.value[0] = 20;
    b->fields.value[0] = 30;
    link(node(a), node(combine)->inputs[0]);
    link(node(b), node(combine)->inputs[1]);
    graph::Input_Pin* pin = graph::add_parameter_pin(node(target), 0);
    ASSERT_NE(pin, nullptr);
    link(node(combine), pin);
    graph::update_graph(ctx, 0);
    // Combine is at its defaults, Add with mix 0, so 0.2 + 0.3 = 0.5. The signal range -1 … 1 maps
    // onto the parameter's range: (0.5 + 1) / 2 = 0.75, and so 7.5.
    EXPECT_DOUBLE_EQ(target->amount, 10 * (0.5 + 1) / 2);  // signal 0.5 onto 0 … 10
    graph::delete_context(ctx);
}

}  // namespace
}  // namespace modulator_test
