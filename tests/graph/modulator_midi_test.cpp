// The MIDI modulator over the handler fed by the scripted RtMidi: note levels with their decay,
// controllers, the output mapping, MIDI learn and the rounding of its Integer parameters.
#include <limits>

#include "midi_fake.h"
#include "modulator_fixture.h"

namespace modulator_test {
namespace {

using graph::Midi_Control_Type;
using graph::Midi_Control_Width;
using midi_test::fake;

class Midi_Modulator_Test : public Modulator_Test {
protected:
    void SetUp() override {
        Modulator_Test::SetUp();
        graph::set_midi_api(nullptr);
        graph::midi_fini();
        fake() = midi_test::Fake_Midi{};
        fake().ports = {"Keys"};
        graph::set_midi_api(midi_test::fake_api());
        graph::midi_init();
        ASSERT_NE(graph::midi_handler().input, nullptr);
        graph::midi_update(0);
        mod = make<Midi>();
    }
    void TearDown() override {
        graph::midi_fini();
        graph::set_midi_api(nullptr);
        Modulator_Test::TearDown();
    }
    // One frame: the MIDI poll, then one graph step of the modulator.
    void frame() {
        graph::midi_update(0);
        node(mod)->vtable->update(node(mod));
    }
    Midi* mod = nullptr;
};

TEST_F(Midi_Modulator_Test, HeldNoteGivesFullLevelThenDecaysAfterRelease) {
    graph::Midi_Fields& f = mod->fields;  // single form, note 60, all channels, decay 0.5 per second
    fake().send({0x90, 60, 100});
    frame();
    EXPECT_EQ(f.current_value[0], 1);
    for (f64 v : output(node(mod), 0)) EXPECT_DOUBLE_EQ(v, 0.25);  // base 0, amount 25 %, attenuation 100 %
    frame();
    EXPECT_EQ(f.current_value[2], 1);
    fake().send({0x80, 60, 0});
    frame();  // the Note Off arrived: still held until the next clear
    EXPECT_EQ(f.current_value[1], 1);
    int steps = 0;
    f64 expected = 1;
    while (f.current_value[0] > 0 && steps < 1000) {
        frame();
        ++steps;
        expected = std::max(0.0, expected - 0.5 / 60);
        ASSERT_DOUBLE_EQ(f.current_value[0], expected);
    }
    EXPECT_NEAR(steps, 120, 1);  // about 2 s
    EXPECT_EQ(output(node(mod), 0), (graph::Modulator_Signal{0, 0, 0}));
}

TEST_F(Midi_Modulator_Test, NoteOnWithVelocityZeroReleasesAtOnce) {
    mod->fields.channel_solo = graph::Integer{0};
    fake().send({0x90, 60, 100});
    frame();
    fake().send({0x90, 60, 0});
    frame();
    EXPECT_DOUBLE_EQ(mod->fields.current_value[0], 1 - 0.5 / 60);
}

TEST_F(Midi_Modulator_Test, ControllerFollowsTheLargestValueOverChannels) {
    graph::Midi_Fields& f = mod->fields;
    f.control_type = Midi_Control_Type::Control_Change;
    f.control_id_solo = graph::Integer{7};
    fake().send({0xB3, 7, 127});
    frame();
    EXPECT_EQ(f.current_value[0], 1);
    fake().send({0xB4, 7, 64});  // another channel, lower: the maximum stays
    frame();
    EXPECT_EQ(f.current_value[0], 1);
    f.channel_solo = graph::Integer{4};
    frame();
    EXPECT_DOUBLE_EQ(f.current_value[1], 64 / 127.0);
}

TEST_F(Midi_Modulator_Test, TripleFormTracksEachComponent) {
    graph::Midi_Fields& f = mod->fields;
    f.node_width = Midi_Control_Width::Triple_Channel;
    f.channel[1] = graph::Integer{2};
    f.base[2] = 10;
    f.amount[0] = 100;
    f.attenuation = 50;
    fake().send({0x90, 60, 1});  // component 0: note 60 on any channel
    fake().send({0x91, 62, 1});  // component 1 listens on channel 2 only
    fake().send({0x9F, 64, 1});
    frame();
    EXPECT_EQ(f.current_value[0], 1);
    EXPECT_EQ(f.current_value[1], 0);
    EXPECT_EQ(f.current_value[2], 1);
    const auto s = output(node(mod), 0);
    EXPECT_DOUBLE_EQ(s[0], 1 * 0.5);
    EXPECT_DOUBLE_EQ(s[1], 0);
    EXPECT_DOUBLE_EQ(s[2], 0.1 + 0.25 * 0.5);
    // A value byte of 128 or more from a device changes nothing, so no level exceeds 1; the largest
    // controller value gives the full level.
    f.control_type = Midi_Control_Type::Control_Change;
    f.control_id[0] = graph::Integer{9};
    fake().send({0xB0, 9, 255});
    frame();
    EXPECT_EQ(f.current_value[0], 0);
    EXPECT_DOUBLE_EQ(output(node(mod), 0)[0], 0);
    fake().send({0xB0, 9, 127});
    frame();
    EXPECT_EQ(f.current_value[0], 1);
    EXPECT_DOUBLE_EQ(output(node(mod), 0)[0], 0.5);
}

TEST_F(Midi_Modulator_Test, LearnTakesTheLatestLoggedMessage) {
    graph::Midi_Fields& f = mod->fields;
    f.node_width = Midi_Control_Width::Triple_Channel;
    f.channel[2] = graph::Integer{5};
    f.pending_midi_learn_idx = 2;
    fake().send({0x90, 40, 1});
    fake().send({0xB6, 21, 64});
    frame();
    EXPECT_EQ(f.control_type, Midi_Control_Type::Control_Change);
    EXPECT_EQ(f.control_id[2].value, 21);
    EXPECT_EQ(f.control_id[0].value, 60);
    EXPECT_EQ(f.channel[2].value, 5);  // the channel is not learned
    EXPECT_EQ(f.pending_midi_learn_idx, -1);

    // Single form: any armed value learns into the solo parameters, even from a message that arrived
    // before learning was armed.
    f.node_width = Midi_Control_Width::Single_Channel;
    fake().send({0x93, 71, 9});
    frame();
    f.pending_midi_learn_idx = 1;
    frame();
    EXPECT_EQ(f.control_type, Midi_Control_Type::Note_Trigger);
    EXPECT_EQ(f.note_solo.value, 71);
    EXPECT_EQ(f.pending_midi_learn_idx, -1);

    // Another status ends the learning without changing anything.
    fake().send({0xE0, 5, 5});
    frame();
    f.pending_midi_learn_idx = 0;
    frame();
    EXPECT_EQ(f.pending_midi_learn_idx, -1);
    EXPECT_EQ(f.note_solo.value, 71);
    EXPECT_EQ(f.control_type, Midi_Control_Type::Note_Trigger);
}

TEST_F(Midi_Modulator_Test, LearnWaitsForAMessageAndNeverWritesPastTheComponents) {
    graph::Midi_Fields& f = mod->fields;
    f.pending_midi_learn_idx = 0;
    frame();
    EXPECT_EQ(f.pending_midi_learn_idx, 0);  // empty log: still armed
    // In the three-component form an index past the third component learns the type only.
    f.node_width = Midi_Control_Width::Triple_Channel;
    f.pending_midi_learn_idx = 3;
    const graph::Midi_Fields before = f;
    fake().send({0xB0, 33, 1});
    frame();
    EXPECT_EQ(f.pending_midi_learn_idx, -1);
    EXPECT_EQ(f.control_type, Midi_Control_Type::Control_Change);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f.control_id[i].value, before.control_id[i].value);
        EXPECT_EQ(f.channel[i].value, before.channel[i].value);
    }
    EXPECT_EQ(f.base_solo, before.base_solo);
}

TEST_F(Midi_Modulator_Test, IntegerParametersRoundHalvesAwayFromZero) {
    struct Case {
        f64 value;
        i64 expected;
    };
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    const f64 inf = std::numeric_limits<f64>::infinity();
    for (const Case c : {Case{59.5, 60}, Case{60.49, 60}, Case{-0.5, -1}, Case{-1.4, -1}, Case{2.5, 3}, Case{nan, -1},
                         Case{inf, -1}, Case{-inf, -1}, Case{1e300, -1}})
        EXPECT_EQ(graph::midi_integer(graph::Integer{c.value}), c.expected) << c.value;

    graph::Midi_Fields& f = mod->fields;
    f.note_solo = graph::Integer{59.5};
    f.channel_solo = graph::Integer{2.5};  // channel 3
    fake().send({0x93, 60, 1});
    frame();
    EXPECT_EQ(f.current_value[0], 1);
    // Numbers and channels nobody can send never reach past the table.
    for (f64 bad : {nan, inf, 1e300, 128.0, -3.0}) {
        f.note_solo = graph::Integer{bad};
        f.channel_solo = graph::Integer{bad};
        frame();
    }
    f.control_type = Midi_Control_Type::Control_Change;
    f.control_id_solo = graph::Integer{1e300};
    frame();
    EXPECT_EQ(f.current_value[0], 0);
}

TEST_F(Midi_Modulator_Test, NegativePortKeepsTheLastLevels) {
    graph::Midi_Fields& f = mod->fields;
    f.control_type = Midi_Control_Type::Control_Change;
    f.control_id_solo = graph::Integer{7};
    fake().send({0xB0, 7, 127});
    frame();
    fake().send({0xB0, 7, 0});
    graph::midi_update(-1);
    node(mod)->vtable->update(node(mod));
    EXPECT_EQ(f.current_value[0], 1);
}

}  // namespace
}  // namespace modulator_test
