// The profiler window without GPU blocks: the bar colour of given scope hashes, the mean and deviation
// (the deviation of 128 samples of 600 ms, which overflowed 64-bit integers), the frame stepped back by
// the offset, sampling once per frame number with the 129th sample replacing the oldest, the time ranges,
// bar rects of known nested scopes (a child starting before its parent, one longer than its parent),
// tooltip lines for 1 and 2 samples, and the window over the real profiler in the headless harness:
// clicking a bar focuses it, Up Parent, Reset, pause holding the frame and the statistics, the offset
// field's bounds.
#include "relvyn/ui/windows/profiler.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "qui/context.h"
#include "qui/qprofiler/qprofiler.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "qui/window.h"
#include "support/ui_harness.h"

namespace {

using namespace relvyn;
using qui::qprofiler::Profile_Node;
using test_support::Ui_Harness;
namespace qp = qui::qprofiler;

// A hand-made scope tree; nodes stay where they are made.
struct Tree {
    std::deque<Profile_Node> nodes;
    Profile_Node* add(Profile_Node* parent, std::string_view name, i64 start, i64 end, u64 unique_id, u64 scope_hash) {
        Profile_Node& n = nodes.emplace_back();
        n.event.name = name;
        n.start = start;
        n.end = end;
        n.duration = end - start;
        n.unique_id = unique_id;
        n.id = scope_hash;
        n.parent = parent;
        if (parent) {
            if (parent->last_child) parent->last_child->next = &n;
            else parent->first_child = &n;
            parent->last_child = &n;
        }
        return &n;
    }
};

class Profiler_Test : public ::testing::Test {
protected:
    void SetUp() override { profiler_window_state() = Profiler_Window_State{}; }
    void TearDown() override { profiler_window_state() = Profiler_Window_State{}; }
};

TEST(Profiler_Bars, ColourMixesTwoPaletteEntriesByTheHash) {
    struct Case {
        u64 hash;
        qui::Color color;
    };
    const Case cases[] = {
        {16, {0xef, 0x53, 0x50, 0x66}},          // entries 16 and 0, t = 0: the first alone
        {0x8000, {38, 182, 186, 0x66}},          // entries 9 and 10, t = 0.5
        {0xFF00, {140, 110, 99, 0x66}},          // entries 0 and 1, t = 255 / 256, truncated
        {~u64(0), {0x78, 0x90, 0x9c, 0x66}},     // h + 1 wraps to 0: entry 0 twice
    };
    for (const Case& c : cases) EXPECT_EQ(profiler_bar_color(c.hash), c.color) << c.hash;
}

TEST(Profiler_Stats, MeanAndDeviationOfTheNewestSamples) {
    std::array<i64, PROFILE_HISTORY> h{};
    h.fill(999'999);  // older slots that no longer count
    h[5] = 40;
    EXPECT_EQ(profile_stats_mean(h, 5, 1).mean, 40);  // one sample: itself, deviation 0
    EXPECT_EQ(profile_stats_mean(h, 5, 1).deviation, 0);
    h[4] = 1;
    h[3] = 2;
    h[2] = 3;
    h[5] = 4;
    // 1..4: mean 10 / 4 = 2 in integers, deviation sqrt((1 + 0 + 1 + 4) / 4) = 1.22 -> 1.
    const Profile_Mean m = profile_stats_mean(h, 5, 4);
    EXPECT_EQ(m.mean, 2);
    EXPECT_EQ(m.deviation, 1);
    // Across the end of the ring: head 1 with three samples reads 1, 0 and 127.
    h[1] = 10;
    h[0] = 20;
    h[127] = 30;
    EXPECT_EQ(profile_stats_mean(h, 1, 3).mean, 20);
    EXPECT_EQ(profile_stats_mean(h, 1, 0).mean, 0);

    // 128 samples alternating 0 and 600 ms: the squares sum to 1.15e19, past the 64-bit range.
    for (usize i = 0; i < h.size(); ++i) h[i] = i % 2 ? 600'000'000 : 0;
    const Profile_Mean big = profile_stats_mean(h, 17, 128);
    EXPECT_EQ(big.mean, 300'000'000);
    EXPECT_EQ(big.deviation, 300'000'000);
}

TEST(Profiler_Frames, OffsetStepsBackAndStopsAtTheOldestFrame) {
    auto p = std::make_unique<qp::Profiler_Global_State>();
    struct Case {
        u32 view, tail, offset, slot;
    };
    const Case cases[] = {{5, 2, 0, 5}, {5, 2, 2, 3}, {5, 2, 10, 2}, {1, 100, 3, 126}, {1, 2, 62, 67}, {3, 2, 62, 2}, {7, 7, 4, 7}};
    for (const Case& c : cases) {
        p->view_frame = c.view;
        p->tail = c.tail;
        EXPECT_EQ(profiler_shown_slot(*p, c.offset), c.slot) << c.view << " " << c.tail << " " << c.offset;
    }
}

TEST_F(Profiler_Test, SamplesOncePerNewerFrameAndKeeps128) {
    Tree t;
    Profile_Node* root = t.add(nullptr, "", 0, 0, 0, 0);
    Profile_Node* a = t.add(root, "A", 0, 1, 11, 1);
    Profile_Node* again = t.add(root, "A again", 0, 1, 11, 1);  // the same id later in the frame
    Profiler_Window_State& s = profiler_window_state();
    Profile_Node_Map map;
    add_nodes_to_map(s, map, root, 10);
    EXPECT_EQ(map.at(11), again);
    EXPECT_EQ(map.at(0), root);
    EXPECT_EQ(s.profile_stats_by_id.at(11).count, 1);
    // The same frame shown again, and an older one (browsing back): no sample.
    add_nodes_to_map(s, map, root, 10);
    add_nodes_to_map(s, map, root, 9);
    EXPECT_EQ(s.profile_stats_by_id.at(11).count, 1);
    EXPECT_EQ(s.profile_stats_by_id.at(11).last_frame, 10);

    // Frames 11 to 139 with A lasting its frame number: 128 kept, the oldest ones replaced.
    s.profile_stats_by_id.clear();
    for (i64 f = 1; f <= 129; ++f) {
        a->duration = again->duration = f;
        Profile_Node_Map m;
        add_nodes_to_map(s, m, a, f);
    }
    const Profile_Stats& st = s.profile_stats_by_id.at(11);
    EXPECT_EQ(st.count, 128);
    EXPECT_EQ(st.head, 129 % 128);
    EXPECT_EQ(st.cpu[usize(st.head)], 129);
    EXPECT_EQ(profile_stats_mean(st.cpu, st.head, st.count).mean, (129 * 130 / 2 - 1) / 128);  // 2..129
}

TEST(Profiler_Ranges, CpuAndGpuKindsApart) {
    Tree t;
    Profile_Node* root = t.add(nullptr, "", 0, 0, 0, 0);
    Profile_Node* cpu = t.add(root, "cpu", 100, 400, 1, 1);
    Profile_Node* gpu = t.add(cpu, "gpu", 150, 900, 2, 2);
    gpu->is_gpu = true;
    gpu->gpu_start = 5000;
    gpu->gpu_end = 5600;
    t.add(cpu, "late", 380, 450, 3, 3);
    const Profile_Time_Range r = profile_node_time_range(cpu);
    EXPECT_EQ(r.begin, 100);
    EXPECT_EQ(r.end, 450);
    const Profile_Time_Range g = profile_node_gpu_time_range(root);
    EXPECT_EQ(g.begin, 5000);
    EXPECT_EQ(g.end, 5600);
    const Profile_Time_Range none = profile_node_gpu_time_range(cpu->last_child);
    EXPECT_EQ(none.begin, std::numeric_limits<i64>::max());
    EXPECT_EQ(none.end, std::numeric_limits<i64>::min());
}

TEST_F(Profiler_Test, TooltipLinesForOneAndTwoSamples) {
    Tree t;
    Profile_Node* n = t.add(nullptr, "Build", 0, 2'000'000, 7, 7);
    n->event.location = {"src/a.cpp", 12, 5, "build"};
    Profile_Stats stats;
    Profile_Node_Map map;
    profiler_window_state().profile_stats_by_id.clear();
    add_nodes_to_map(profiler_window_state(), map, n, 1);
    stats = profiler_window_state().profile_stats_by_id.at(7);
    using L = Profiler_Tooltip_Line;
    EXPECT_EQ(profiler_tooltip_lines(n, stats, true),
              (std::vector<L>{{"Event", "Build"},
                              {"CPU", "2.000 ms"},
                              {"Mean CPU", "2.000 ± 0.000 ms"},
                              {"Location", "src/a.cpp(12:5)"},
                              {"Procedure", "build"}}));
    n->duration = 4'000'000;
    add_nodes_to_map(profiler_window_state(), map, n, 2);
    stats = profiler_window_state().profile_stats_by_id.at(7);
    EXPECT_EQ(profiler_tooltip_lines(n, stats, true)[2], (L{"Mean CPU", "3.000 ± 1.000 ms"}));
    // A GPU block: its GPU lines; in the GPU tree no CPU lines.
    n->is_gpu = true;
    n->gpu_duration = 1'500'000;
    const auto gpu = profiler_tooltip_lines(n, stats, false);
    ASSERT_EQ(gpu.size(), 5u);
    EXPECT_EQ(gpu[1], (L{"GPU", "1.500 ms"}));
    EXPECT_EQ(gpu[2], (L{"Mean GPU", "0.000 ± 0.000 ms"}));
    EXPECT_EQ(gpu[3].label, "Location");
}

// The rects of the bars drawn in the last frame, by their colours, in drawing order. Scopes recorded
// in this file take their colours from a hash of their place in the source, whose path is the
// checkout's: two of them can share one.
std::vector<qui::Rect> bar_rects(Ui_Harness& ui, u64 scope_hash) {
    const qui::Color c = profiler_bar_color(scope_hash);
    std::vector<qui::Rect> found;
    for (const auto& p : ui.decode().primitives)
        if (p.color == c && p.w > 0) found.push_back(qui::Rect{i32(p.x), i32(p.y), i32(p.w), i32(p.h)});
    return found;
}
std::optional<qui::Rect> bar_rect(Ui_Harness& ui, u64 scope_hash) {
    const std::vector<qui::Rect> found = bar_rects(ui, scope_hash);
    if (found.empty()) return std::nullopt;
    return found.front();
}

TEST_F(Profiler_Test, BarRectsOfNestedScopes) {
    Tree t;
    // Scope hashes 10 to 13 pick distinct palette entries (t = 0); the root's 99 another one.
    Profile_Node* root = t.add(nullptr, "", 0, 1000, 0, 99);
    Profile_Node* a = t.add(root, "A", 0, 500, 1, 10);
    t.add(root, "B", 250, 1000, 2, 11);
    t.add(a, "early", -100, 1900, 3, 12);  // starts before A and outlasts it
    t.add(a, "late", 400, 450, 4, 13);
    Ui_Harness ui({800, 400});
    const qui::Rect row{10, 20, 400, 16};
    Profile_Node_Result result;
    ui.frame([&](qui::Context& c) { result = profiler_cpu_node(c, root, row, -1, {0, 1000}); });
    const i32 d = ui.ctx().style.size(qui::Size_Id::Divider);
    EXPECT_FALSE(bar_rect(ui, 99).has_value());  // a thread root (depth -1) draws no bar
    const auto ra = bar_rect(ui, 10), rb = bar_rect(ui, 11), early = bar_rect(ui, 12), late = bar_rect(ui, 13);
    ASSERT_TRUE(ra && rb && early && late);
    EXPECT_EQ(*ra, (qui::Rect{10, 20 + 16 + d, 200, 16}));
    EXPECT_EQ(*rb, (qui::Rect{110, 20 + 16 + d, 300, 16}));
    EXPECT_EQ(*early, (qui::Rect{10, 20 + 2 * (16 + d), 200, 16}));  // clamped to A's left edge and width
    EXPECT_EQ(*late, (qui::Rect{10 + 160, 20 + 2 * (16 + d), 20, 16}));
    EXPECT_EQ(result.clicked, 0u);
    EXPECT_EQ(result.bottom, 20 + 3 * 16 + 2 * d);

    // A click on B reports its per-frame id.
    ui.move(rb->x + 5, rb->y + 5);
    ui.frame([&](qui::Context& c) { profiler_cpu_node(c, root, row, -1, {0, 1000}); });
    ui.press();
    ui.frame([&](qui::Context& c) { profiler_cpu_node(c, root, row, -1, {0, 1000}); });
    ui.release();
    ui.frame([&](qui::Context& c) { result = profiler_cpu_node(c, root, row, -1, {0, 1000}); });
    EXPECT_EQ(result.clicked, 2u);
}

// ---- The window over the real profiler ----------------------------------------------------------------------

class Profiler_Window : public Profiler_Test {
protected:
    Ui_Harness ui{{1000, 1000}};

    void SetUp() override {
        Profiler_Test::SetUp();
        qp::init_global_state(core::heap_allocator(), qp::Event_Recording);
        qui::Window* w = qui::get_window(ui.ctx(), PROFILER_WINDOW);
        w->open = true;
    }
    void TearDown() override {
        qp::fini_global_state();
        Profiler_Test::TearDown();
    }
    // One recorded frame: Outer { Inner }. A frame's events reach the ring at the next end of frame and
    // the frame to view is the last completed one, so the window shows a frame two ends later (and the
    // first frames are numbered 0, which shows nothing): tests record ten before looking.
    static void record() {
        qp::profile_scope_begin("Outer");
        qp::profile_scope_begin("Inner");
        qp::profile_scope_end("Inner");
        qp::profile_scope_end("Outer");
        qp::end_frame();
    }
    void frame() {
        ui.advance(1.0 / 60);
        offset_shown = profiler_window_state().viewing_frame_offset;
        ui.raw_frame([](qui::Context& c) { ui_profiler(c); });
    }
    // The frame the last window frame showed (its offset field may have changed the offset since).
    u32 offset_shown = 0;
    qp::Profile_Frame& shown() {
        qp::Profiler_Global_State& p = qp::global_state();
        return p.frames[profiler_shown_slot(p, offset_shown)];
    }
    // The shown frame's node of that name on the test's thread.
    Profile_Node* node(std::string_view name) {
        std::function<Profile_Node*(Profile_Node*)> find = [&](Profile_Node* n) -> Profile_Node* {
            if (n->event.name == name) return n;
            for (Profile_Node* c = n->first_child; c; c = c->next)
                if (Profile_Node* f = find(c)) return f;
            return nullptr;
        };
        for (qp::Profile_Root* r = shown().roots; r; r = r->next)
            if (Profile_Node* f = find(&r->node)) return f;
        return nullptr;
    }
    i32 samples(std::string_view name) {
        Profile_Node* n = node(name);
        if (!n) return -1;
        const auto& m = profiler_window_state().profile_stats_by_id;
        const auto it = m.find(n->unique_id);
        return it == m.end() ? 0 : it->second.count;
    }
    void click(qui::Rect r) {
        ui.move(r.x + r.w / 2, r.y + r.h / 2);
        frame();
        frame();
        ui.press();
        frame();
        ui.release();
        frame();
    }
};

TEST_F(Profiler_Window, FramesAreSampledOncePauseHoldsThemAndTheOffsetBrowses) {
    for (int i = 0; i < 10; ++i) record();
    frame();
    const i64 first = shown().number;
    EXPECT_GT(first, 0);
    EXPECT_EQ(samples("Outer"), 1);
    frame();  // the same frame again
    EXPECT_EQ(samples("Outer"), 1);
    EXPECT_EQ(profiler_window_state().viewing_frame_offset, PROFILER_MIN_OFFSET);  // 0 until the field kept it

    // Back to offset 0 so the newest frame is shown; each new frame adds one sample.
    profiler_window_state().viewing_frame_offset = 0;
    record();
    frame();
    EXPECT_EQ(shown().number, first + 1);
    // The field brought the offset back to 4; browsing back samples nothing.
    const i32 newest = samples("Outer");
    EXPECT_EQ(newest, 2);
    record();
    frame();
    EXPECT_EQ(shown().number, first + 2 - 4);
    EXPECT_EQ(samples("Outer"), newest);

    // Paused: the frame to view stays and no sample is added, whatever is recorded.
    profiler_window_state().viewing_frame_offset = 0;
    frame();
    const i64 held = shown().number;
    qp::global_state().flags.fetch_or(qp::Paused);
    const i32 before = samples("Outer");
    for (int i = 0; i < 3; ++i) {
        record();
        profiler_window_state().viewing_frame_offset = 0;
        frame();
    }
    EXPECT_EQ(shown().number, held);
    EXPECT_EQ(samples("Outer"), before);

    // The offset stops at the oldest kept frame: with few frames 62 shows the first one.
    qp::global_state().flags.fetch_and(u8(~qp::Paused));
    profiler_window_state().viewing_frame_offset = 62;
    frame();
    EXPECT_EQ(profiler_shown_slot(qp::global_state(), 62), qp::global_state().tail);
    EXPECT_TRUE(ui.assertions.empty()) << ui.assertions.front();
}

TEST_F(Profiler_Window, ClickFocusUpParentAndReset) {
    for (int i = 0; i < 10; ++i) record();
    profiler_window_state().viewing_frame_offset = 0;
    frame();
    Profiler_Window_State& s = profiler_window_state();
    Profile_Node* inner = node("Inner");
    Profile_Node* outer = node("Outer");
    ASSERT_TRUE(inner && outer);
    // Real scopes this short draw no visible bar: Outer is made to span the frame, Inner its first half.
    const qp::Profile_Frame& f = shown();
    outer->start = inner->start = f.begin;
    outer->end = f.end;
    inner->end = f.begin + (f.end - f.begin) / 2;
    outer->duration = outer->end - outer->start;
    inner->duration = inner->end - inner->start;
    s.viewing_frame_offset = 0;
    frame();
    // Inner's bar: the first of its colour that is not Outer's, which is drawn first.
    const std::optional<qui::Rect> outer_bar = bar_rect(ui, outer->id);
    ASSERT_TRUE(outer_bar.has_value());
    std::optional<qui::Rect> bar;
    for (const qui::Rect& r : bar_rects(ui, inner->id))
        if (!bar && r != *outer_bar) bar = r;
    ASSERT_TRUE(bar.has_value());
    EXPECT_GT(bar->w, 100);
    const u64 inner_id = inner->unique_id, outer_id = outer->unique_id;

    // Clicking Inner's bar focuses it in the CPU tree (the offset stays where the field keeps it).
    s.viewing_frame_offset = 0;
    // The window under the pointer takes the hover a frame after the move, its widget the next.
    ui.move(bar->x + bar->w / 2, bar->y + bar->h / 2);
    frame();
    s.viewing_frame_offset = 0;
    frame();
    s.viewing_frame_offset = 0;
    ui.press();
    frame();
    s.viewing_frame_offset = 0;
    ui.release();
    frame();
    EXPECT_EQ(s.profiler_focus, inner_id);
    EXPECT_EQ(s.profiler_focus_tree, Profile_Tree::CPU);

    // Up Parent: to Outer, then to the thread root, which clears the focus.
    for (u64 expected : {outer_id, u64(0)}) {
        qui::perform_shortcut(ui.ctx(), PROFILER_UP_PARENT_COMMAND);
        s.viewing_frame_offset = 0;
        frame();
        EXPECT_EQ(s.profiler_focus, expected);
    }
    // A focus absent from the shown frame: Up Parent only clears it.
    s.profiler_focus = 0x1234;
    qui::perform_shortcut(ui.ctx(), PROFILER_UP_PARENT_COMMAND);
    s.viewing_frame_offset = 0;
    frame();
    EXPECT_EQ(s.profiler_focus, 0u);

    // Reset, beside Pause, clears the focus.
    s.profiler_focus = outer_id;
    s.viewing_frame_offset = 0;
    frame();
    // The Pause button is the bar in Accent; Reset sits in the 70-unit cell left of it.
    std::optional<qui::Rect> pause;
    for (const auto& p : ui.decode().primitives)
        if (p.color == ui.ctx().style.color(qui::Color_Id::Accent) && p.w > 20) pause = qui::Rect{i32(p.x), i32(p.y), i32(p.w), i32(p.h)};
    ASSERT_TRUE(pause.has_value());
    const i32 cell = qui::resolve_unit(ui.ctx(), qui::Unit(70));
    s.viewing_frame_offset = 0;
    click({pause->x - cell, pause->y, pause->w, pause->h});
    EXPECT_EQ(s.profiler_focus, 0u);

    // Pause and Resume flip the paused bit.
    click(*pause);
    EXPECT_TRUE(qp::global_state().flags.load() & qp::Paused);
    click(*pause);
    EXPECT_FALSE(qp::global_state().flags.load() & qp::Paused);
    EXPECT_TRUE(qp::global_state().flags.load() & qp::Event_Recording);
    EXPECT_TRUE(ui.assertions.empty()) << ui.assertions.front();
}

}  // namespace
