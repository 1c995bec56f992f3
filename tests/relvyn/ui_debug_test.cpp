// The debug panel: `human_size_bytes` as the application uses it; the rows of every section read from live
// objects (a graph with links, an undo store with snapshots, a task system with one busy worker, GPU
// timers of a render context, the profiler's pool, a mount's counters, font atlases, the UI context);
// and the whole panel in the headless harness: the open-flags file missing, of 3 bytes and of 64 bytes,
// written at UI shutdown after opening Fonts and Graph by clicks, the worker count asked from the
// "#threads" value (2.49 gives 2, 2.5 gives 3), and no statistics or resize while the Scheduler is closed.
#include "relvyn/ui/windows/debug.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "project_fixture.h"
#include "qio/qio.h"
#include "qri/context.h"
#include "qri/qri_fixtures.h"
#include "qri/timer.h"
#include "qts/qts.h"
#include "qui/debug_panel.h"
#include "qui/qprofiler/qprofiler.h"
#include "qui/renderer/font.h"
#include "qui/style.h"
#include "relvyn/project/project.h"
#include "support/ui_harness.h"
#include "undo/undo.h"

namespace {

using namespace relvyn;
using test_support::Ui_Harness;

TEST(Debug_Human_Size_Bytes, CutsToTwoDecimalsInTheLargestUnit) {
    const u64 k = 1024;
    const std::pair<u64, std::string_view> cases[] = {
        {0, "0.00 B"},
        {1023, "1023.00 B"},
        {1024, "1.00 KiB"},
        {1536, "1.50 KiB"},
        {1'048'575, "1023.99 KiB"},  // cut, not rounded up to 1024.00
        {k * k * k * k, "1.00 TiB"},
        {k * k * k * k * k - 1, "1023.99 TiB"},
        {k * k * k * k * k, "1.00 PiB"},  // beyond the five units: printed, never a stop
        {123'456'789, "117.73 MiB"},
    };
    for (const auto& [count, text] : cases) EXPECT_EQ(qui::human_size_bytes(count), text) << count;
    core::free_all_temp();
}

TEST(Debug_Figures, WorkerCountRoundsHalvesAwayFromZero) {
    const std::pair<f64, i64> cases[] = {{2.5, 3}, {2.49, 2}, {1, 1}, {127.5, 128}, {3.5000001, 4}, {1.4999, 1}};
    for (const auto& [value, count] : cases) EXPECT_EQ(debug_thread_request(value), count) << value;
}

TEST(Debug_Figures, ProfilerCheckboxesFlipOnlyTheChangedBits) {
    using qui::qprofiler::Event_Recording;
    using qui::qprofiler::Paused;
    struct Case {
        u8 old;
        bool paused, recording;
        u8 next;
    };
    const Case cases[] = {
        {Event_Recording, false, true, Event_Recording},               // nothing changed
        {Event_Recording, true, false, Paused},                         // both ticked in one frame
        {u8(Event_Recording | 1 | 0x80), true, true, u8(Paused | Event_Recording | 1 | 0x80)},  // other bits kept
        {Paused, false, false, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(debug_profiler_flags(c.old, c.paused, c.recording), c.next) << int(c.old);
}

TEST(Debug_Figures, WorkerAndMountRows) {
    qts::Worker_Statistics workers[] = {{12.34, false}, {0, true}};
    qts::Task_Statistics stats;
    stats.workers = workers;
    stats.queued = 7;
    EXPECT_EQ(debug_worker_rows(stats),
              (Debug_Rows{{"Tasks", "7"}, {" 0:", "12.3% (running)"}, {" 1:", "0.0% (idle)"}}));

    qio::Mount_Info mount;
    mount.label = "exe";
    mount.statistics = {.wr_bytes = 1536, .rd_bytes = 1'048'575, .total_files = 12, .opened_files = 2};
    EXPECT_EQ(debug_mount_rows(mount), (Debug_Rows{{"Mount", "exe"},
                                                   {"Total Files", "12"},
                                                   {"Opened Files", "2"},
                                                   {"Reads", "1023.99 KiB"},
                                                   {"Writes", "1.50 KiB"}}));
    core::free_all_temp();
}

TEST(Debug_Figures, ProfilerPoolRows) {
    qui::qprofiler::Profiler_Global_State& p = qui::qprofiler::global_state();
    ASSERT_FALSE(p.initialized);
    qui::qprofiler::init_global_state(core::heap_allocator(), qui::qprofiler::Event_Recording);
    qui::qprofiler::pool_alloc(p.pool, 100);
    qui::qprofiler::pool_alloc(p.pool, 10'000);  // out of band
    const Debug_Rows rows = debug_profiler_pool_rows(p);
    const i64 used = p.pool.used_block_count;
    const f64 kib = f64((used + p.pool.unused_block_count) * 65'536 + 6'554) / 1024.0;
    char total[64];
    std::snprintf(total, sizeof total, "%.3f KiB", kib);
    EXPECT_EQ(rows, (Debug_Rows{{"Pool: Total Memory Reserved", total},
                                {"Pool: Used Blocks", std::to_string(used)},
                                {"Pool: Unused Blocks", std::to_string(p.pool.unused_block_count)},
                                {"Pool: Out Band", "1"}}));
    EXPECT_GE(used, 1);
    qui::qprofiler::fini_global_state();
}

// Two atlases, one with lines: the fill is (8/32 + 10 * 4 / (64 * 32)) / 2, the memory both bitmaps.
TEST(Debug_Figures, FontRowsFromTheAtlases) {
    Ui_Harness ui({320, 200}, false);
    qui::renderer::Font_Library library;
    qui::renderer::Font font;
    font.library = &library;
    std::vector<u8> big(64 * 32 * 4), small(16 * 16 * 4);
    qui::renderer::Font_Atlas a, b;
    a.bitmap = {64, 32, qui::renderer::Channel_Kind::RGBA, big};
    b.bitmap = {16, 16, qui::renderer::Channel_Kind::RGBA, small};
    qui::renderer::Font_Line first{&a, 60, 0, 8}, last{&a, 10, 8, 4};
    a.lines = {&first, &last};
    library.atlases = {&a, &b};
    library.fonts = {&font, &font, &font};
    qui::renderer::Font* saved = ui.ctx().style.fonts[0];
    ui.ctx().style.fonts[0] = &font;
    EXPECT_DOUBLE_EQ(font_atlas_fill(ui.ctx()), (8.0 / 32 + 40.0 / 2048) / 2);
    EXPECT_EQ(debug_font_rows(ui.ctx()), (Debug_Rows{{"Fonts", "3"},
                                                     {"Atlases", "2"},
                                                     {"Atlas Memory", "0.009 MiB"},
                                                     {"Atlas Usage", "13.477 %"}}));
    library.atlases.clear();
    EXPECT_NE(debug_font_rows(ui.ctx())[3].value.find("nan"), std::string::npos);  // 0 / 0 with no atlas
    ui.ctx().style.fonts[0] = saved;
}

TEST(Debug_Figures, UiRowsFromTheContext) {
    Ui_Harness ui({320, 200}, false);
    qui::Context& c = ui.ctx();
    const i64 saved_offset = c.arena.offset;
    c.current_time = 10.5;
    c.current_frame = 42;
    c.arena.offset = 5 * 1024 + 1000;  // 6120 bytes
    c.active_id = 0xBEEF;
    c.hover_id = 0x1234ABCD;
    const Debug_Rows rows = debug_ui_rows(c, 10.5 - 0.02);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[0], (Debug_Row{"FPS", "50.0 fps (20.0 ms)"}));
    EXPECT_EQ(rows[1], (Debug_Row{"Current Frame", "42"}));
    EXPECT_EQ(rows[2], (Debug_Row{"Arena Usage", "5 KiB (0.06%)"}));
    EXPECT_EQ(rows[3], (Debug_Row{"Window Count", std::to_string(c.window_state.size())}));
    EXPECT_EQ(rows[4], (Debug_Row{"Panel Count", std::to_string(c.panel_state.size())}));
    EXPECT_EQ(rows[5], (Debug_Row{"Basic State Count", std::to_string(c.basic_state.size())}));
    EXPECT_EQ(rows[6], (Debug_Row{"Active Id", "beef"}));
    EXPECT_EQ(rows[7], (Debug_Row{"Hover Id", "1234abcd"}));
    // The first frame after the state is made: the last time is 0, so dt is the context's time.
    EXPECT_EQ(debug_ui_rows(c, 0)[0].value, "0.1 fps (10500.0 ms)");
    c.arena.offset = saved_offset;
}

TEST(Debug_Figures, TimerRowsOfTheLiveTimers) {
    qri_test::Started_Context qri;
    ASSERT_TRUE(qri.ok);
    qri::Timer* timer = qri::create_timer(qri.get(), "Spin");
    ASSERT_NE(timer, nullptr);
    qri::timer_add_sample(timer, {1.0, 4.0});
    const Debug_Rows rows = debug_timer_rows(qri.get());
    const Debug_Row expected{"Spin", core::format_float(timer->average) + " ms"};
    EXPECT_NE(std::find(rows.begin(), rows.end(), expected), rows.end());
    EXPECT_EQ(rows.size(), qri::timers(qri.get()).size());
    EXPECT_TRUE(debug_timer_rows(nullptr).empty());
    qri::destroy_timer(timer);
}

// ---- Project, undo store and graph -------------------------------------------------------------------------

class Debug_Project : public project_test::Project_Fixture {};

TEST_F(Debug_Project, RowsOfTheProjectItsUndoStoreAndGraph) {
    Project* p = new_project_with_graph();
    ASSERT_NE(p, nullptr);
    add_default_graph(p->graph);  // five nodes, five links
    p->graph->active_node_id = p->graph->nodes[2]->id;
    p->path = "/tmp/scene.relvyn";
    p->time = 1.25;
    p->settings.loop_region[0] = 0.5;
    p->settings.loop_region[1] = 4;
    p->version = 3;
    p->saved_version = 2;

    // Three snapshots, one step undone: index 1, one redo state.
    undo::context_init(&p->undo, 10);
    ASSERT_TRUE(undo::commit(&p->undo, p->graph));
    p->graph->nodes[0]->pos[0] += 10;
    ASSERT_TRUE(undo::commit(&p->undo, p->graph));
    p->graph->nodes[0]->pos[0] += 10;
    ASSERT_TRUE(undo::commit(&p->undo, p->graph));
    ASSERT_TRUE(undo::_undo(&p->undo, &p->graph, -1));

    EXPECT_EQ(debug_project_rows(p), (Debug_Rows{{"Dirty:", "true"},
                                                 {"Current State Index:", "3"},
                                                 {"Clean State Index:", "2"},
                                                 {"Filename", "/tmp/scene.relvyn"},
                                                 {"Play Position", "1.25"},
                                                 {"Loop Region", "[0.5, 4]"}}));
    char memory[64];
    std::snprintf(memory, sizeof memory, "%.3f KiB", f64(p->undo.memory_usage) / 1024.0);
    EXPECT_GT(p->undo.memory_usage, 0);
    EXPECT_EQ(debug_undo_rows(p), (Debug_Rows{{"Memory Usage", memory},
                                              {"Undo States", "1"},
                                              {"Redo States", "1"},
                                              {"Total States", "3"},
                                              {"Max States", "11"}}));
    EXPECT_EQ(debug_graph_rows(p), (Debug_Rows{{"Node Count", "5"},
                                               {"Link Count", "5"},
                                               {"Active Node", std::to_string(p->graph->active_node_id)}}));

    p->saved_version = 3;
    EXPECT_EQ(debug_project_rows(p)[0].value, "false");
    // An empty store: index -1, no redo states.
    undo::context_destroy(&p->undo);
    undo::context_init(&p->undo, 0);
    EXPECT_EQ(debug_undo_rows(p), (Debug_Rows{{"Memory Usage", "0.000 KiB"},
                                              {"Undo States", "-1"},
                                              {"Redo States", "0"},
                                              {"Total States", "0"},
                                              {"Max States", "1"}}));
    EXPECT_TRUE(debug_project_rows(nullptr).empty());
    EXPECT_TRUE(debug_undo_rows(nullptr).empty());
    EXPECT_TRUE(debug_graph_rows(nullptr).empty());
    delete_project(p);
}

// ---- The whole panel in the harness --------------------------------------------------------------------------

// A task system whose one worker can be held busy by a job until it is let go.
struct Held_Job {
    std::mutex m;
    std::condition_variable cv;
    bool started = false, released = false;
    static void run(void* user, i64) {
        auto* job = static_cast<Held_Job*>(user);
        std::unique_lock lock(job->m);
        job->started = true;
        job->cv.notify_all();
        job->cv.wait(lock, [job] { return job->released; });
    }
    void wait_started() {
        std::unique_lock lock(m);
        cv.wait(lock, [this] { return started; });
    }
    void release() {
        std::lock_guard lock(m);
        released = true;
        cv.notify_all();
    }
};

class Debug_Panel_Frame : public project_test::Project_Fixture {
protected:
    // Declared before the task system: a worker woken from the held job may still be inside it while the
    // test ends, so the job outlives the task system's shutdown, which joins the worker.
    Held_Job held;
    qts::Context tasks;
    bool tasks_started = false;

    void SetUp() override {
        Project_Fixture::SetUp();
        tasks_started = qts::init(tasks, 1);
        ASSERT_TRUE(tasks_started);
    }
    void TearDown() override {
        if (tasks_started) qts::fini(tasks);
        Project_Fixture::TearDown();
    }

    Debug_Panel_Sources sources() {
        Debug_Panel_Sources s;
        s.tasks = &tasks;
        s.files = &qio::global_context();
        return s;
    }

    void write_flags(const std::vector<u8>& bytes) { ASSERT_TRUE(qio::write_entire_file("exe://.debug_ui", bytes)); }
    std::vector<u8> read_flags() { return read_bytes("exe://.debug_ui"); }

    // One frame of the panel in a 300 x 700 column.
    void frame(Ui_Harness& ui, const Debug_Panel_Sources& s) {
        ui.advance(1.0 / 60);
        ui.frame([&](qui::Context& c) {
            qui::layout_row(c, {qui::Unit(300)}, {qui::Unit(700)}, true);
            ui_debug(c, s);
        });
    }
    // The panel's state, found through its finalizer.
    static qui::Debug_Panel_State* state(Ui_Harness& ui) {
        for (const qui::Finalizer& f : ui.ctx().finalizers)
            if (f.fn == qui::debug_panel_fini) return static_cast<qui::Debug_Panel_State*>(f.udata);
        return nullptr;
    }
    // The headers of the last frame (their fills in Background3), top first.
    static std::vector<test_support::Decoded_Primitive> headers(Ui_Harness& ui) {
        std::vector<test_support::Decoded_Primitive> out;
        for (const auto& p : ui.decode().primitives)
            if (p.kind == qui::renderer::Prim_Kind::Rect && p.color == ui.ctx().style.color(qui::Color_Id::Background3))
                out.push_back(p);
        return out;
    }
    // The "#threads" value, under the panel's id.
    static f64* threads_value(Ui_Harness& ui) {
        qui::Context& c = ui.ctx();
        qui::push_id_raw(c, ui.id("#debug"));
        const u64 id = qui::get_id(c, "#threads");
        qui::pop_id(c);
        const auto it = c.basic_state.find(id);
        if (it == c.basic_state.end()) return nullptr;
        void* const* p = std::get_if<void*>(&it->second);
        return p ? static_cast<f64*>(*p) : nullptr;
    }
    i64 worker_count() {
        std::lock_guard lock(tasks.mutex);
        return tasks.threads.count;
    }
};

TEST_F(Debug_Panel_Frame, OpenFlagsFromTheFile) {
    struct Case {
        const char* name;
        bool write;
        std::vector<u8> bytes;
    };
    std::vector<u8> all(64, 0);
    all[8] = all[4] = all[63] = 1;
    const Case cases[] = {{"missing", false, {}}, {"three bytes", true, {1, 0, 1}}, {"64 bytes", true, all}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Missing only in the first case (the mount is fresh); each later case writes its bytes.
        if (c.write) write_flags(c.bytes);
        std::vector<u8> expected(64, 0);
        std::copy(c.bytes.begin(), c.bytes.end(), expected.begin());
        {
            Ui_Harness ui({400, 800});
            frame(ui, sources());
            qui::Debug_Panel_State* s = state(ui);
            ASSERT_NE(s, nullptr);
            for (usize i = 0; i < 64; ++i) EXPECT_EQ(s->open[i], expected[i] != 0) << i;
            EXPECT_EQ(s->section_index, DEBUG_SECTION_COUNT);
            EXPECT_EQ(headers(ui).size(), usize(DEBUG_SECTION_COUNT));
            EXPECT_EQ(s->previous_frame_time, ui.ctx().current_time);
            EXPECT_TRUE(ui.assertions.empty()) << ui.assertions.front();
        }
        EXPECT_EQ(read_flags(), expected);
    }
    core::free_all_temp();
}

// Fonts (section 1) and Graph (section 6) opened by clicks; the file written at UI shutdown holds them.
TEST_F(Debug_Panel_Frame, SectionsOpenedByClicksAreWrittenAtShutdown) {
    Project* p = new_project_with_graph();
    add_default_graph(p->graph);
    current_project() = p;
    Debug_Panel_Sources s = sources();
    s.project = p;
    {
        Ui_Harness ui({400, 800});
        frame(ui, s);
        for (usize section : {usize(1), usize(6)}) {
            const auto h = headers(ui);
            ASSERT_EQ(h.size(), usize(DEBUG_SECTION_COUNT));
            ui.move(100, i32(h[section].y + h[section].h / 2));
            frame(ui, s);
            ui.press();
            frame(ui, s);
            ui.release();
            frame(ui, s);
            EXPECT_TRUE(state(ui)->open[section]) << section;
        }
        // Every section open at once draws without a toolkit complaint.
        for (usize i = 0; i < usize(DEBUG_SECTION_COUNT); ++i) state(ui)->open[i] = true;
        frame(ui, s);
        frame(ui, s);
        EXPECT_TRUE(ui.assertions.empty()) << ui.assertions.front();
        for (usize i = 0; i < usize(DEBUG_SECTION_COUNT); ++i) state(ui)->open[i] = i == 1 || i == 6;
    }
    std::vector<u8> expected(64, 0);
    expected[1] = expected[6] = 1;
    EXPECT_EQ(read_flags(), expected);

    // The next start shows them open.
    Ui_Harness again({400, 800});
    frame(again, s);
    EXPECT_TRUE(state(again)->open[1]);
    EXPECT_TRUE(state(again)->open[6]);
    EXPECT_FALSE(state(again)->open[0]);
    core::free_all_temp();
}

TEST_F(Debug_Panel_Frame, SchedulerAsksForTheRoundedWorkerCountOnlyWhileOpen) {
    std::vector<u8> flags(64, 0);
    write_flags(flags);
    // The copy `statistics` takes of a worker's figures shows whether it ran: the worker writes only its
    // current figures.
    auto set_sentinel = [&] {
        std::lock_guard lock(tasks.mutex);
        qts::Worker_Thread* w = tasks.threads.data[0];
        std::lock_guard worker(w->lock);
        w->total_duration[1] = -777;
    };
    auto sentinel_kept = [&] {
        std::lock_guard lock(tasks.mutex);
        qts::Worker_Thread* w = tasks.threads.data[0];
        std::lock_guard worker(w->lock);
        return w->total_duration[1] == -777;
    };

    Ui_Harness ui({400, 800});
    set_sentinel();
    frame(ui, sources());
    frame(ui, sources());
    EXPECT_TRUE(sentinel_kept());
    EXPECT_EQ(threads_value(ui), nullptr);  // not made while closed
    EXPECT_EQ(worker_count(), 1);

    // Open: the value starts at the worker count, statistics are taken, and the count is asked for.
    state(ui)->open[3] = true;
    frame(ui, sources());
    EXPECT_FALSE(sentinel_kept());
    f64* value = threads_value(ui);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, 1);
    EXPECT_EQ(worker_count(), 1);
    *value = 2.49;
    frame(ui, sources());
    EXPECT_EQ(worker_count(), 2);
    *value = 2.5;
    frame(ui, sources());
    EXPECT_EQ(worker_count(), 3);

    // Closed again: nothing is taken or asked for, whatever the value says.
    state(ui)->open[3] = false;
    *value = 5;
    set_sentinel();
    frame(ui, sources());
    EXPECT_TRUE(sentinel_kept());
    EXPECT_EQ(worker_count(), 3);
    core::free_all_temp();
}

TEST_F(Debug_Panel_Frame, BusyWorkerShowsRunning) {
    qts::queue(tasks, Held_Job::run, &held);
    held.wait_started();
    // The worker is let go however the test ends, so the task system's shutdown never waits on it.
    struct Release {
        Held_Job& job;
        ~Release() { job.release(); }
    } release{held};
    std::vector<u8> flags(64, 0);
    flags[3] = 1;
    write_flags(flags);
    {
        Ui_Harness ui({400, 800});
        frame(ui, sources());
        EXPECT_TRUE(ui.assertions.empty());
        const Debug_Rows rows = debug_worker_rows(qts::statistics(tasks, core::context().temp_allocator));
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0], (Debug_Row{"Tasks", "0"}));
        EXPECT_EQ(rows[1].label, " 0:");
        EXPECT_TRUE(rows[1].value.ends_with("% (running)")) << rows[1].value;
    }
    core::free_all_temp();
}

}  // namespace
