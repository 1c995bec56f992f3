// The frame procedure's pure pieces and the after-frame frame limiter: the UI clock quantised for the
// project step, the timeline clock relative to its origin, the render mode written only to a single
// enabled Renderer node, the "--empty" argument, and the frame limiter on a driven clock.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "relvyn/app/loop.h"
#include "relvyn/nodes/node_renderer.h"
#include "relvyn/nodes/registration.h"

namespace {

using namespace relvyn;

// ---- The project step's clock ------------------------------------------------------------------------

TEST(App_Frame_Clock, TheUiClockIsQuantisedToWhole24thsHalvesAwayFromZero) {
    const struct {
        f64 ui_time, tick;
    } cases[] = {
        {10.02, 10.0},
        {10.03, 241.0 / 24.0},
        {0.0, 0.0},
        {0.5 / 24.0, 1.0 / 24.0},     // a half goes up
        {-0.5 / 24.0, -1.0 / 24.0},   // and away from zero below it
        {0.49 / 24.0, 0.0},
        {1.7e9 + 0.01, 1.7e9},        // today's wall clock keeps its 24ths
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(frame_clock_tick(c.ui_time), c.tick) << c.ui_time;
}

// With sync the project step receives a time that goes on from the project's own time, not the
// seconds since 1970 of the UI clock.
TEST(App_Frame_Clock, WithSyncTheTimelineGoesOnFromWhereItStands) {
    Timeline_Clock clock;
    int project_a = 0, project_b = 0;
    const f64 now = 1.7e9;
    struct Step {
        const void* project;
        f64 project_time;
        bool playing;
        f64 ui_clock;
        f64 expected;
        const char* what;
    };
    const Step steps[] = {
        {&project_a, 3.0, true, now, 3.0, "the first step starts at the project's time"},
        {&project_a, 3.0, true, now + 0.5, 3.5, "half a second later"},
        {&project_a, 3.5, true, now + 1.0, 4.0, "and on"},
        {&project_a, 10.0, true, now + 1.5, 10.0, "the user moved the time: from there on"},
        {&project_a, 10.0, true, now + 2.0, 10.5, "on from the new place"},
        {&project_a, 10.5, false, now + 5.0, 13.5, "paused: the step keeps the time itself"},
        {&project_a, 10.5, true, now + 9.0, 10.5, "playback starts again where it stopped"},
        {&project_a, 10.5, true, now + 9.25, 10.75, "and goes on"},
        {&project_b, 0.0, true, now + 9.5, 0.0, "another project starts at its own time"},
    };
    for (const Step& s : steps) {
        const f64 t = timeline_tick(clock, s.project, s.project_time, s.playing, s.ui_clock, true);
        EXPECT_DOUBLE_EQ(t, s.expected) << s.what;
        // The step with sync makes the project time t while playing.
        timeline_stepped(clock, s.playing ? t : s.project_time);
    }
    // Without sync the clock is handed on as it is (the step only looks for a change), and the origin
    // is set afresh when sync comes back.
    EXPECT_DOUBLE_EQ(timeline_tick(clock, &project_b, 0.25, true, now + 10.0, false), now + 10.0);
    EXPECT_DOUBLE_EQ(timeline_tick(clock, &project_b, 0.5, true, now + 11.0, true), 0.5);
}

// ---- The render mode --------------------------------------------------------------------------------------

class App_Render_Mode : public ::testing::Test {
protected:
    void SetUp() override {
        nodes::register_node_types(&registry);
        graph = graph::new_context(&registry);
    }
    void TearDown() override {
        graph::delete_context(graph);
        graph::registry_fini(&registry);
    }
    nodes::Node_Renderer* add_renderer(bool disabled = false, bool on = true) {
        auto* r = graph::new_node<nodes::Node_Renderer>(&registry);
        graph::Node* n = &r->node.node;
        n->disabled = disabled;
        n->on = on;
        graph::add_node_without_selecting(graph, n);
        return r;
    }
    graph::Registry registry;
    graph::Graph_Context* graph = nullptr;
};

TEST_F(App_Render_Mode, OnlyASingleEnabledRendererReceivesTheViewportsMode) {
    EXPECT_FALSE(apply_render_mode(graph, nodes::Render_Mode::Lightmap)) << "no Renderer node";
    EXPECT_FALSE(apply_render_mode(nullptr, nodes::Render_Mode::Lightmap));

    nodes::Node_Renderer* first = add_renderer();
    EXPECT_TRUE(apply_render_mode(graph, nodes::Render_Mode::Lightmap));
    EXPECT_EQ(first->render_mode, nodes::Render_Mode::Lightmap);

    // A disabled one and one switched off do not count.
    nodes::Node_Renderer* disabled = add_renderer(true);
    nodes::Node_Renderer* off = add_renderer(false, false);
    EXPECT_TRUE(apply_render_mode(graph, nodes::Render_Mode::Pathtracing));
    EXPECT_EQ(first->render_mode, nodes::Render_Mode::Pathtracing);
    EXPECT_EQ(disabled->render_mode, nodes::Render_Mode::Raymarching);
    EXPECT_EQ(off->render_mode, nodes::Render_Mode::Raymarching);

    // Two enabled ones: both are left alone.
    nodes::Node_Renderer* second = add_renderer();
    EXPECT_FALSE(apply_render_mode(graph, nodes::Render_Mode::Raymarching));
    EXPECT_EQ(first->render_mode, nodes::Render_Mode::Pathtracing);
    EXPECT_EQ(second->render_mode, nodes::Render_Mode::Raymarching);
    second->render_mode = nodes::Render_Mode::Lightmap;
    EXPECT_FALSE(apply_render_mode(graph, nodes::Render_Mode::Raymarching));
    EXPECT_EQ(second->render_mode, nodes::Render_Mode::Lightmap);
}

// ---- "--empty" ---------------------------------------------------------------------------------------------

TEST(App_Start, EmptyIsHonouredOnlyAsTheFirstArgument) {
    const struct {
        std::vector<std::string> args;
        bool empty;
    } cases[] = {
        {{"relvyn", "--empty"}, true},
        {{"relvyn", "--empty", "island.relvyn"}, true},
        {{"relvyn", "island.relvyn", "--empty"}, false},
        {{"relvyn"}, false},
        {{"relvyn", "--EMPTY"}, false},
        {{"relvyn", "--empty "}, false},
        {{"--empty"}, false},  // the program's own name
    };
    for (const auto& c : cases) EXPECT_EQ(empty_project_requested(c.args), c.empty) << c.args.back();
}

// ---- The frame limiter ---------------------------------------------------------------------------------------

// A clock the test drives: sleeping advances it by exactly the time slept.
struct Driven_Clock {
    static inline f64 now = 0;
    static inline std::vector<std::string> sleeps;
    static f64 read() { return now; }
    static void sleep_seconds(u32 s) {
        sleeps.push_back("sleep " + std::to_string(s));
        now += s;
    }
    static void sleep_nanoseconds(i64 s, i64 ns) {
        sleeps.push_back("nanosleep " + std::to_string(s) + " " + std::to_string(ns));
        now += f64(s) + f64(ns) / 1e9;
    }
    static Frame_Limiter_Calls calls() { return {read, sleep_seconds, sleep_nanoseconds}; }
    static void reset(f64 t) {
        now = t;
        sleeps.clear();
    }
};

TEST(App_After_Frame, ALimitOfZeroOrLessNeverSleepsNorMovesTheSlot) {
    for (f64 limit : {0.0, -30.0, std::nan("")}) {
        Driven_Clock::reset(1000.0);
        f64 last = 123.0;
        frame_limiter(limit, last, Driven_Clock::calls());
        EXPECT_TRUE(Driven_Clock::sleeps.empty()) << limit;
        EXPECT_EQ(last, 123.0) << limit;
    }
}

TEST(App_After_Frame, TheFirstCallStartsTheSlotNowWithoutSleeping) {
    Driven_Clock::reset(5000.0);
    f64 last = 0;
    frame_limiter(60.0, last, Driven_Clock::calls());
    EXPECT_TRUE(Driven_Clock::sleeps.empty());
    EXPECT_EQ(last, 5000.0);
}

TEST(App_After_Frame, FiveMillisecondFramesAt60SleepTheRestAndKeepExactSlots) {
    Driven_Clock::reset(100.0);
    f64 last = 0;
    frame_limiter(60.0, last, Driven_Clock::calls());
    ASSERT_EQ(last, 100.0);
    for (int frame = 1; frame <= 5; ++frame) {
        Driven_Clock::sleeps.clear();
        Driven_Clock::now += 0.005;  // the frame's work
        const f64 before = Driven_Clock::now;
        frame_limiter(60.0, last, Driven_Clock::calls());
        ASSERT_EQ(Driven_Clock::sleeps.size(), 1u) << frame;
        EXPECT_TRUE(Driven_Clock::sleeps[0].starts_with("nanosleep 0 ")) << Driven_Clock::sleeps[0];
        EXPECT_NEAR(Driven_Clock::now - before, 1.0 / 60.0 - 0.005, 1e-6) << frame;  // about 11.7 ms
        EXPECT_DOUBLE_EQ(last, 100.0 + frame / 60.0) << frame;
    }
}

TEST(App_After_Frame, AnOverrunningFrameStartsTheNextSlotAtItsEnd) {
    Driven_Clock::reset(200.0);
    f64 last = 200.0;
    Driven_Clock::now += 0.050;  // 50 ms at a limit of 60
    frame_limiter(60.0, last, Driven_Clock::calls());
    EXPECT_TRUE(Driven_Clock::sleeps.empty());
    EXPECT_EQ(last, 200.050);
    // The next frame of 5 ms sleeps up to one period after that end.
    Driven_Clock::now += 0.005;
    frame_limiter(60.0, last, Driven_Clock::calls());
    EXPECT_NEAR(Driven_Clock::now, 200.050 + 1.0 / 60.0, 1e-6);
}

TEST(App_After_Frame, WholeSecondsAreSleptFirstThenTheNanoseconds) {
    // A remaining time of 1.25 s: a limit of 0.5 frames per second (2 s slots) 0.75 s into the slot.
    Driven_Clock::reset(10.75);
    f64 last = 10.0;
    frame_limiter(0.5, last, Driven_Clock::calls());
    EXPECT_EQ(Driven_Clock::sleeps, (std::vector<std::string>{"sleep 1", "nanosleep 0 250000000"}));
    EXPECT_EQ(last, 12.0);
    // Exactly whole seconds: no nanosleep.
    Driven_Clock::reset(12.0);
    frame_limiter(0.5, last, Driven_Clock::calls());
    EXPECT_EQ(Driven_Clock::sleeps, (std::vector<std::string>{"sleep 2"}));
    EXPECT_EQ(last, 14.0);
}

// A limit from a damaged settings file whose period does not fit in 64-bit nanoseconds still gives a
// defined wait.
TEST(App_After_Frame, AnAbsurdlySmallLimitWaitsAFiniteTime) {
    Driven_Clock::reset(1.0);
    f64 last = 1.0;
    frame_limiter(1e-30, last, Driven_Clock::calls());
    EXPECT_EQ(Driven_Clock::sleeps, (std::vector<std::string>{"sleep 4294967295"}));
}

}  // namespace
