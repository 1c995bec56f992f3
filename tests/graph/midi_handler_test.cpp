// The MIDI handler against a scripted RtMidi: initialisation and its failures, port opening, the note
// and controller table, the message log, receive failures, the per-frame step; and the real library on
// a machine without a MIDI system.
#include <sys/stat.h>

#include "midi_fake.h"

namespace midi_test {
namespace {

using graph::midi_handler;
using graph::Midi_Message;

TEST_F(Midi_Handler_Test, InitCreatesTheInputAndListsThePorts) {
    fake().ports = {"Through", "Keyboard:0", ""};
    graph::midi_init();
    EXPECT_EQ(fake().client_name, "Tollwick");
    EXPECT_EQ(fake().api, RTMIDI_API_UNSPECIFIED);
    EXPECT_EQ(fake().queue_limit, 1024u);
    EXPECT_NE(midi_handler().input, nullptr);
    EXPECT_EQ(midi_handler().port_names, (std::vector<std::string>{"Through", "Keyboard:0", ""}));
    EXPECT_EQ(midi_handler().open_port, -1);
    // Nothing is opened before the first update.
    for (const std::string& call : fake().calls) EXPECT_EQ(call.rfind("open", 0), std::string::npos);
}

TEST_F(Midi_Handler_Test, EveryInitFailureReturnsToIdleAndFreesTheInput) {
    struct Case {
        const char* what;
        void (*script)(Fake_Midi&);
        bool freed;  // an input existed and was given back
    };
    const Case cases[] = {
        {"no input", [](Fake_Midi& f) { f.create_returns_null = true; }, false},
        {"input not ok", [](Fake_Midi& f) { f.create_fails = true; }, true},
        {"port count fails", [](Fake_Midi& f) { f.count_fails = true; }, true},
        {"no ports", [](Fake_Midi& f) { f.ports.clear(); }, true},
        {"a port name fails", [](Fake_Midi& f) { f.name_fails_at = 1; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake() = Fake_Midi{};
        fake().ports = {"A", "B", "C"};
        c.script(fake());
        graph::midi_init();
        EXPECT_EQ(midi_handler().input, nullptr);
        EXPECT_TRUE(midi_handler().port_names.empty());
        EXPECT_EQ(midi_handler().open_port, -1);
        EXPECT_EQ(fake().live_handles, 0);
        const bool freed = std::find(fake().calls.begin(), fake().calls.end(), "free") != fake().calls.end();
        EXPECT_EQ(freed, c.freed);  // never a free of no input
        // Updating an idle handler does nothing.
        graph::midi_update(0);
        EXPECT_EQ(fake().receives, 0);
    }
}

TEST_F(Midi_Handler_Test, UpdateOpensTheChosenPortOnceByName) {
    start(3, 1);
    const std::vector<std::string> expected = {"close", "open 1 Port 1", "ignore 000"};
    std::vector<std::string> opening(fake().calls.end() - 3, fake().calls.end());
    EXPECT_EQ(opening, expected);
    EXPECT_EQ(midi_handler().open_port, 1);
    const usize calls = fake().calls.size();
    graph::midi_update(1);
    EXPECT_EQ(fake().calls.size(), calls);  // already open
    graph::midi_update(2);
    EXPECT_EQ(fake().calls.back(), "ignore 000");
    EXPECT_EQ(midi_handler().open_port, 2);
    EXPECT_EQ(fake().capacities.back(), 1024u);
}

TEST_F(Midi_Handler_Test, PortBeyondTheListOpensNothingButStillPolls) {
    start(2, 0);
    fake().send({0x90, 60, 100});
    graph::midi_update(5);
    EXPECT_EQ(midi_handler().open_port, 0);
    EXPECT_EQ(std::count(fake().calls.begin(), fake().calls.end(), "close"), 1);
    EXPECT_TRUE(graph::midi_get_triggered(0, 60));
}

TEST_F(Midi_Handler_Test, NegativePortStopsPollingAndKeepsTheTable) {
    start(1, 0);
    fake().send({0xB0, 7, 90});
    graph::midi_update(0);
    fake().send({0xB0, 7, 10});
    const i64 receives = fake().receives;
    graph::midi_update(-1);
    EXPECT_EQ(fake().receives, receives);
    EXPECT_EQ(entry(0, 7).value, 90);
    EXPECT_EQ(fake().queue.size(), 1u);
}

TEST_F(Midi_Handler_Test, FailedOpenLeavesNoPortOpen) {
    fake().open_fails = true;
    start(2, 1);
    EXPECT_EQ(midi_handler().open_port, -1);
}

TEST_F(Midi_Handler_Test, NotesAreHeldUntilTheClearAfterTheirNoteOff) {
    start();
    fake().send({0x90, 60, 100});  // Note On, channel 0
    graph::midi_update(0);
    EXPECT_EQ(entry(0, 60).velocity, 100);
    EXPECT_TRUE(graph::midi_get_triggered(0, 60));
    EXPECT_TRUE(graph::midi_get_triggered(-1, 60));
    EXPECT_FALSE(graph::midi_get_triggered(1, 60));
    fake().send({0x80, 60, 0});  // Note Off
    graph::midi_update(0);
    EXPECT_EQ(entry(0, 60).released, 1);
    EXPECT_TRUE(graph::midi_get_triggered(0, 60));  // held until the next poll's clear
    graph::midi_update(0);
    EXPECT_EQ(entry(0, 60).released, 0);
    EXPECT_EQ(entry(0, 60).velocity, 0);
    EXPECT_FALSE(graph::midi_get_triggered(-1, 60));

    // On and Off in one poll: held until the next poll.
    fake().send({0x95, 61, 20});
    fake().send({0x85, 61, 0});
    graph::midi_update(0);
    EXPECT_TRUE(graph::midi_get_triggered(5, 61));
    graph::midi_update(0);
    EXPECT_FALSE(graph::midi_get_triggered(5, 61));

    // A Note On with velocity 0 releases at once.
    fake().send({0x92, 62, 50});
    graph::midi_update(0);
    fake().send({0x92, 62, 0});
    graph::midi_update(0);
    EXPECT_FALSE(graph::midi_get_triggered(2, 62));
}

TEST_F(Midi_Handler_Test, ControllersKeepTheirValueAndAllChannelsTakeTheLargest) {
    start();
    fake().send({0xB3, 7, 127});  // channel 3
    fake().send({0xB5, 7, 64});   // channel 5
    graph::midi_update(0);
    EXPECT_DOUBLE_EQ(graph::midi_get_value(3, 7), 1.0);
    EXPECT_DOUBLE_EQ(graph::midi_get_value(5, 7), 64 / 127.0);
    EXPECT_DOUBLE_EQ(graph::midi_get_value(-1, 7), 1.0);
    EXPECT_DOUBLE_EQ(graph::midi_get_value(16, 7), 1.0);  // outside 0 … 15: all channels
    EXPECT_EQ(graph::midi_get_value(3, 8), 0);
    graph::midi_update(0);
    graph::midi_update(0);
    EXPECT_EQ(entry(3, 7).value, 127);  // never cleared
    for (i64 number : {-1LL, 128LL, 1LL << 40})
        EXPECT_EQ(graph::midi_get_value(3, number), 0) << number;
}

TEST_F(Midi_Handler_Test, OutOfRangeNumbersAndDataBytesNeverReachTheTable) {
    start();
    // Data bytes of 128 and more (a device that sends them, or a status byte in the data position) are
    // logged but change nothing, in the number's place and in the value's.
    fake().send({0x9F, 200, 100});
    fake().send({0xBF, 128, 5});
    fake().send({0x8F, 255, 0});
    fake().send({0x90, 127, 255});
    fake().send({0xB2, 7, 0x80});
    fake().send({0xB2, 8, 0x7F});  // the largest value a controller sends
    graph::midi_update(0);
    EXPECT_EQ(midi_handler().messages.size(), 6u);
    int touched = 0;
    for (const auto& channel : midi_handler().entries)
        for (const graph::Midi_Entry& e : channel) touched += (e.released || e.velocity || e.value) ? 1 : 0;
    EXPECT_EQ(touched, 1);
    EXPECT_EQ(entry(0, 127).velocity, 0);
    EXPECT_FALSE(graph::midi_get_triggered(0, 127));
    EXPECT_EQ(graph::midi_get_value(2, 7), 0.0);
    EXPECT_EQ(graph::midi_get_value(2, 8), 1.0);
    EXPECT_EQ(graph::midi_get_value(-1, 8), 1.0);
    EXPECT_FALSE(graph::midi_get_triggered(-1, 128));
    EXPECT_FALSE(graph::midi_get_triggered(15, -3));
    EXPECT_FALSE(graph::midi_get_triggered(3, 1LL << 40));
}

TEST_F(Midi_Handler_Test, OtherStatusesChangeNothing) {
    start();
    for (u8 status : {0xA0, 0xC0, 0xD0, 0xE0, 0xF0, 0xF8, 0x10}) fake().send({status, 60, 99});
    graph::midi_update(0);
    EXPECT_EQ(midi_handler().messages.size(), 7u);
    for (int c = 0; c < 16; ++c) {
        EXPECT_EQ(entry(c, 60).velocity, 0);
        EXPECT_EQ(entry(c, 60).value, 0);
        EXPECT_EQ(entry(c, 60).released, 0);
    }
}

TEST_F(Midi_Handler_Test, MessagesAreCutOrPaddedToThreeBytes) {
    start();
    fake().send({0xC2, 5});                          // program change: two bytes
    fake().send({0xF0, 1, 2, 3, 4, 5, 0xF7});        // system exclusive: the first three bytes
    fake().send({0xB1});                             // a lone status
    graph::midi_update(0);
    EXPECT_EQ(midi_handler().messages,
              (std::vector<Midi_Message>{{0xC2, 5, 0}, {0xF0, 1, 2}, {0xB1, 0, 0}}));
    // A message longer than the buffer is not copied: its bytes read as zeros.
    std::vector<u8> long_message(2000, 0x11);
    long_message[0] = 0x90;
    long_message[1] = 60;
    long_message[2] = 100;
    fake().send(long_message);
    graph::midi_update(0);
    EXPECT_EQ(midi_handler().messages.back(), (Midi_Message{0, 0, 0}));
    EXPECT_FALSE(graph::midi_get_triggered(0, 60));
}

TEST_F(Midi_Handler_Test, LogKeepsTheLatestFifteenDistinctMessages) {
    start();
    // A controller sending one value twice is logged once and dispatched twice.
    fake().send({0xB0, 1, 10});
    fake().send({0xB0, 1, 10});
    const i64 before = fake().receives;
    graph::midi_update(0);
    EXPECT_EQ(midi_handler().messages.size(), 1u);
    EXPECT_EQ(fake().receives - before, 3);  // two messages and the empty answer
    // Only the latest entry is compared: A B A is three entries.
    fake().send({0xB0, 2, 1});
    fake().send({0xB0, 1, 10});
    graph::midi_update(0);
    EXPECT_EQ(midi_handler().messages.size(), 3u);

    graph::midi_fini();
    fake() = Fake_Midi{};
    start();
    for (u8 i = 0; i < 17; ++i) fake().send({0xB0, i, 64});
    graph::midi_update(0);
    ASSERT_EQ(midi_handler().messages.size(), 15u);
    EXPECT_EQ(midi_handler().messages.front(), (Midi_Message{0xB0, 2, 64}));
    EXPECT_EQ(midi_handler().messages.back(), (Midi_Message{0xB0, 16, 64}));
    for (u8 i = 0; i < 17; ++i) EXPECT_EQ(entry(0, i).value, 64);  // all dispatched
}

TEST_F(Midi_Handler_Test, AReceiveFailureEndsTheFramesPolling) {
    start();
    fake().receive_fails_after = fake().receives + 1;
    fake().send({0x90, 1, 1});
    fake().send({0x90, 2, 1});
    graph::midi_update(0);
    EXPECT_TRUE(graph::midi_get_triggered(0, 1));
    EXPECT_FALSE(graph::midi_get_triggered(0, 2));
    EXPECT_EQ(fake().queue.size(), 1u);
}

TEST_F(Midi_Handler_Test, PollInitialisesWhileNoInputExistsAndOnlyWhenEnabled) {
    graph::midi_poll(false, 0);
    EXPECT_EQ(fake().creates, 0);
    // No ports: every enabled frame tries again.
    graph::midi_poll(true, 0);
    graph::midi_poll(true, 0);
    EXPECT_EQ(fake().creates, 2);
    EXPECT_EQ(midi_handler().input, nullptr);
    fake().ports = {"Keys"};
    fake().send({0x90, 60, 1});
    graph::midi_poll(true, 0);
    EXPECT_EQ(fake().creates, 3);
    EXPECT_EQ(midi_handler().open_port, 0);
    EXPECT_TRUE(graph::midi_get_triggered(0, 60));
    graph::midi_poll(true, 0);
    EXPECT_EQ(fake().creates, 3);  // the port list is not refreshed
    // Disabled: the port stays open and the table as it was.
    fake().send({0x80, 60, 0});
    graph::midi_poll(false, 0);
    EXPECT_EQ(midi_handler().open_port, 0);
    EXPECT_TRUE(graph::midi_get_triggered(0, 60));
    EXPECT_EQ(fake().queue.size(), 1u);
}

TEST_F(Midi_Handler_Test, FiniReturnsToIdleAndMaySeeIdleAgain) {
    start();
    fake().send({0xB0, 3, 3});
    graph::midi_update(0);
    graph::midi_fini();
    EXPECT_EQ(midi_handler().input, nullptr);
    EXPECT_EQ(midi_handler().open_port, -1);
    EXPECT_TRUE(midi_handler().port_names.empty());
    EXPECT_TRUE(midi_handler().messages.empty());
    EXPECT_EQ(entry(0, 3).value, 0);
    graph::midi_fini();  // idle: nothing to free
    EXPECT_EQ(std::count(fake().calls.begin(), fake().calls.end(), "free"), 1);
    // A second init gives back the input of the first.
    start();
    graph::midi_init();
    EXPECT_EQ(fake().live_handles, 1);
}

TEST_F(Midi_Handler_Test, ReceiveOneTakesASingleMessageAsThePollDoes) {
    // Idle, or an input without ports: nothing is asked of the library.
    EXPECT_FALSE(graph::midi_receive_one());
    EXPECT_EQ(fake().receives, 0);
    start(1, 0);
    EXPECT_FALSE(graph::midi_receive_one());  // nothing waiting
    fake().send({0xB3, 0x07, 0x64});
    fake().send({0x93, 0x3C, 0x40});
    ASSERT_TRUE(graph::midi_receive_one());
    EXPECT_EQ(fake().capacities.back(), 1024u);  // the full buffer, never 0 bytes
    EXPECT_EQ(entry(3, 7).value, 100);
    EXPECT_EQ(midi_handler().messages.back(), (Midi_Message{0xB3, 0x07, 0x64}));
    EXPECT_EQ(fake().queue.size(), 1u);  // one message per call
    EXPECT_FALSE(graph::midi_get_triggered(3, 0x3C));
}

TEST_F(Midi_Handler_Test, ReceivedCountsTheMessagesOfTheLastPollOnly) {
    start(1, 0);
    const struct {
        int messages;
        bool enabled;
        i64 port;
        i64 received;
    } frames[] = {
        {3, true, 0, 3},   // all taken
        {0, true, 0, 0},   // a quiet frame: back to 0
        {2, true, -1, 0},  // a negative port polls nothing
        {0, false, 0, 0},  // disabled: nothing taken, nothing counted
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.messages);
        fake().queue.clear();
        for (int i = 0; i < f.messages; ++i) fake().send({0xB0, u8(i), 1});
        graph::midi_poll(f.enabled, f.port);
        EXPECT_EQ(midi_handler().received, f.received);
    }
}

// The real library on this machine: without an ALSA sequencer device RtMidi cannot make an input, and
// the handler must end idle without touching the broken handle.
TEST(Midi_Real_Library, NoMidiSystemLeavesTheHandlerIdle) {
    graph::set_midi_api(nullptr);
    graph::midi_fini();
    struct stat st{};
    const bool has_sequencer = stat("/dev/snd/seq", &st) == 0;
    for (int frame = 0; frame < 3; ++frame) graph::midi_poll(true, 0);
    const graph::Midi_Handler& h = midi_handler();
    if (!has_sequencer) {
        EXPECT_EQ(h.input, nullptr);
        EXPECT_TRUE(h.port_names.empty());
        EXPECT_EQ(h.open_port, -1);
    } else {
        // A machine with a sequencer: either idle or initialised with its ports.
        EXPECT_EQ(h.input == nullptr, h.port_names.empty());
    }
    EXPECT_EQ(graph::midi_get_value(-1, 7), 0);
    graph::midi_fini();
    EXPECT_EQ(h.input, nullptr);
}

}  // namespace
}  // namespace midi_test
