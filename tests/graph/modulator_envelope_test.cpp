// The envelope: its stages stepping 1/60 s per update, trigger edges, slopes, stage lengths of 0 and
// the output mapping.
#include <cmath>

#include "modulator_fixture.h"

namespace modulator_test {
namespace {

using graph::Node_Adsr_State;

// Each test gets its own default envelope and mostly drives it by writing `active` and calling
// step(), which runs the node's update directly without a graph context. The envelope belongs to
// the base fixture, which deletes it in TearDown.
class Modulator_Envelope_Test : public Modulator_Test {
protected:
    void SetUp() override {
        Modulator_Test::SetUp();
        // Must follow the base SetUp, because make() creates the node from the registry filled
        // there.
        env = make<Adsr>();
    }
    // One graph step.
    void step() { node(env)->vtable->update(node(env)); }
    Adsr* env = nullptr;
};

TEST_F(Modulator_Envelope_Test, NewEnvelopeRestsAtZero) {
    EXPECT_EQ(env->fields.state, Node_Adsr_State::None);
    EXPECT_EQ(env->fields.value, 0);
    EXPECT_FALSE(env->fields.active);
    // With `active` still false there is no trigger edge, so an update leaves the envelope at
    // rest.
    step();
    EXPECT_EQ(env->fields.state, Node_Adsr_State::None);
    EXPECT_EQ(env->fields.value, 0);
}

TEST_F(Modulator_Envelope_Test, DefaultEnvelopeThroughAttackDecayAndSustain) {
    env->fields.active = true;
    // Attack: value e / 0.15 for the elapsed time at the start of each step, e = 0, 1/60, 2/60 ...
    f64 e = 0;
    int steps = 0;
    // `e` is summed the same way as the envelope's own elapsed time. A step computes its value
    // first and advances the time afterwards, so the first step gives 0 and the ninth gives (8/60)
    // / 0.15 = 8/9.
    while (e < 0.15) {
        step();
        ++steps;
        EXPECT_EQ(env->fields.state, Node_Adsr_State::Attack);
        EXPECT_DOUBLE_EQ(env->fields.value, e / 0.15) << "step " << steps;
        e += 1.0 / 60;
    }
    EXPECT_EQ(steps, 9);  // 0 … 8/60; the ninth-sixtieth reaches the attack's end
    EXPECT_NEAR(env->fields.value, 8.0 / 9.0, 1e-12);
    // The tenth step finds the attack complete: it gives exactly 1 and enters the decay with its
    // time at 0, which is why the step after it gives 1 again.
    step();
    EXPECT_EQ(env->fields.state, Node_Adsr_State::Decay);
    EXPECT_EQ(env->fields.value, 1);
    // Decay toward 0.5 over 0.2 s, linearly with slope 0.
    step();
    EXPECT_DOUBLE_EQ(env->fields.value, 1.0);  // e = 0 in the decay
    step();
    // One twelfth of the decay has passed: 0.5 + 11/12 * 0.5 = 0.9583.
    EXPECT_DOUBLE_EQ(env->fields.value, 0.5 + (1 - (1.0 / 60) / 0.2) * 0.5);
    // The decay lasts about 12 steps, so 20 more are sure to end in the sustain.
    for (int i = 0; i < 20; ++i) step();
    EXPECT_EQ(env->fields.state, Node_Adsr_State::Sustain);
    EXPECT_EQ(env->fields.value, 0.5);
    const f64 elapsed = env->fields.elapsed;
    step();
    EXPECT_EQ(env->fields.elapsed, elapsed);  // the sustain does not advance
    EXPECT_EQ(env->fields.value, 0.5);
}

TEST_F(Modulator_Envelope_Test, ReleaseDuringAttackStartsFromTheValueReached) {
    env->fields.active = true;
    // Five steps evaluate e = 0 to 4/60, and (4/60) / 0.15 = 4/9.
    for (int i = 0; i < 5; ++i) step();
    const f64 reached = env->fields.value;
    ASSERT_NEAR(reached, 4.0 / 9.0, 1e-12);
    env->fields.active = false;
    // The falling edge stores the current value as the release's starting level, so cutting the
    // attack short causes no jump to 1 or to the sustain level.
    step();
    EXPECT_EQ(env->fields.state, Node_Adsr_State::Release);
    EXPECT_EQ(env->fields.release_value, reached);
    EXPECT_DOUBLE_EQ(env->fields.value, reached);  // e = 0
    step();
    // 4/9 * 11/12 = 0.4074: the release scales the stored level down to 0 over its 0.2 s.
    EXPECT_DOUBLE_EQ(env->fields.value, reached * (1 - (1.0 / 60) / 0.2));
    for (int i = 0; i < 20; ++i) step();
    EXPECT_EQ(env->fields.state, Node_Adsr_State::None);
    EXPECT_EQ(env->fields.value, 0);
}

TEST_F(Modulator_Envelope_Test, RetriggerDuringReleaseRestartsTheAttackFromZero) {
    env->fields.active = true;
    // 30 steps are 0.5 s, longer than attack plus decay (0.35 s), so the release begins from the
    // sustain level 0.5.
    for (int i = 0; i < 30; ++i) step();
    env->fields.active = false;
    step();
    step();
    ASSERT_EQ(env->fields.state, Node_Adsr_State::Release);
    env->fields.active = true;
    // The release had only fallen to 0.5 * 11/12 = 0.458, so the 0 expected below proves that the
    // attack does not continue from the old level.
    step();
    EXPECT_EQ(env->fields.state, Node_Adsr_State::Attack);
    EXPECT_EQ(env->fields.value, 0);
    EXPECT_DOUBLE_EQ(env->fields.elapsed, 1.0 / 60);
}

TEST_F(Modulator_Envelope_Test, StagesOfLengthZero) {
    env->fields.attack = 0;
    env->fields.decay = 0;
    env->fields.active = true;
    // A stage of length 0 counts as finished at elapsed 0 and gives its end value at once. Still,
    // a step completes only one stage, so the decay waits for the next update.
    step();
    EXPECT_EQ(env->fields.value, 1);  // the very step of the trigger
    EXPECT_EQ(env->fields.state, Node_Adsr_State::Decay);
    step();
    EXPECT_EQ(env->fields.value, 0.5);  // one step later
    EXPECT_EQ(env->fields.state, Node_Adsr_State::Sustain);
    env->fields.release = 0;
    env->fields.active = false;
    step();
    EXPECT_EQ(env->fields.value, 0);
    EXPECT_EQ(env->fields.state, Node_Adsr_State::None);
}

TEST_F(Modulator_Envelope_Test, FullSustainHoldsOneUntilRelease) {
    // The decay then runs from 1 to 1, so the value must stay exactly 1 throughout it. The 40
    // steps (0.67 s) outlast attack and decay.
    env->fields.sustain = 1;
    env->fields.active = true;
    for (int i = 0; i < 40; ++i) {
        step();
        if (env->fields.state == Node_Adsr_State::Decay || env->fields.state == Node_Adsr_State::Sustain) {
            EXPECT_EQ(env->fields.value, 1) << "step " << i;
        }
    }
    EXPECT_EQ(env->fields.state, Node_Adsr_State::Sustain);
}

TEST_F(Modulator_Envelope_Test, SlopesShapeEveryStageWithPositiveExponents) {
    struct Case {
        f64 slope;
        f64 attack_exponent;
        f64 fall_exponent;
    };
    // Attack: 1 / (1 - k) below 0, k + 1 from 0; decay and release: 1 / (1 + k) above 0, 1 - k up to 0.
    for (const Case c : {Case{0, 1, 1}, Case{2, 3, 1.0 / 3}, Case{-3, 0.25, 4}, Case{5, 6, 1.0 / 6}, Case{-5, 1.0 / 6, 6}}) {
        SCOPED_TRACE(c.slope);
        // A copy takes the changed settings, so `env` keeps its defaults for the check after the
        // loop.
        graph::Adsr_Fields f = env->fields;
        f.slopes[0] = f.slopes[1] = f.slopes[2] = c.slope;
        f.attack = 1;
        f.decay = 1;
        f.release = 1;
        f.sustain = 0.25;
        // The arguments after the stage are the elapsed time, the release's starting level and the
        // time step. Elapsed 0.5 of a 1 s stage is halfway: slope 2 gives 0.5^3 = 0.125.
        const auto a = graph::adsr_stage_value(&f, Node_Adsr_State::Attack, 0.5, 0, 0.1);
        EXPECT_DOUBLE_EQ(a.value, std::pow(0.5, c.attack_exponent));
        EXPECT_EQ(a.state, Node_Adsr_State::Attack);
        EXPECT_DOUBLE_EQ(a.elapsed, 0.6);
        // The decay covers the span from 1 down to the sustain level 0.25, hence the factor 0.75.
        const auto d = graph::adsr_stage_value(&f, Node_Adsr_State::Decay, 0.5, 0, 0.1);
        EXPECT_DOUBLE_EQ(d.value, 0.25 + std::pow(0.5, c.fall_exponent) * 0.75);
        // The release starts at the 0.8 passed in: slope -3 gives 0.8 * 0.5^4 = 0.05.
        const auto r = graph::adsr_stage_value(&f, Node_Adsr_State::Release, 0.5, 0.8, 0.1);
        EXPECT_DOUBLE_EQ(r.value, 0.8 * std::pow(0.5, c.fall_exponent));
    }
    // A value outside the enumeration rests like None and changes nothing.
    const auto odd = graph::adsr_stage_value(&env->fields, static_cast<Node_Adsr_State>(9), 0.3, 1, 0.1);
    EXPECT_EQ(odd.value, 0);
    EXPECT_EQ(odd.elapsed, 0.3);
    EXPECT_EQ(odd.state, static_cast<Node_Adsr_State>(9));
}

TEST_F(Modulator_Envelope_Test, OutputMapsTheEnvelopeThroughBaseAndAmountIgnoringTime) {
    // `base` and `amount` are percentages: a base of -20 adds -0.2, and an amount of 50 gives a
    // swing of 1.0 at full level.
    env->fields.amount[1] = 50;
    env->fields.base[2] = -20;
    env->fields.value = 0;
    EXPECT_EQ(output(node(env), 0), (graph::Modulator_Signal{0, 0, -0.2}));
    env->fields.value = 1;
    const auto at1 = output(node(env), 3.5);
    EXPECT_DOUBLE_EQ(at1[0], 0.5);  // default amount 25 %: 0 … 0.5
    EXPECT_DOUBLE_EQ(at1[1], 1.0);
    EXPECT_DOUBLE_EQ(at1[2], -0.2 + 0.5);
    EXPECT_EQ(output(node(env), -100), at1);
}

TEST_F(Modulator_Envelope_Test, GraphStepsAdvanceTheEnvelopeOncePerUpdate) {
    graph::Graph_Context* ctx = graph::new_context(&registry);
    // Created without make(), so the fixture's TearDown does not delete this node; it is handed to
    // the context instead.
    auto* e = graph::new_node<Adsr>(&registry);
    graph::add_node_without_selecting(ctx, node(e));
    e->fields.active = true;
    // The time given to the graph makes no difference: each step is 1/60 s of envelope time.
    graph::update_graph(ctx, 0);
    graph::update_graph(ctx, 100);
    graph::update_graph(ctx, 100);
    EXPECT_EQ(e->fields.state, Node_Adsr_State::Attack);
    // Three updates evaluate e = 0, 1/60 and 2/60, so the last value is 2/9.
    EXPECT_DOUBLE_EQ(e->fields.value, (2.0 / 60) / 0.15);
    graph::delete_context(ctx);
}

}  // namespace
}  // namespace modulator_test
