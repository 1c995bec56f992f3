// The project record's lifecycle: creation, the clean/dirty state across commits, undo, redo, saves and
// loads, tags, the clock, the default project and the comparison with a file.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "project_fixture.h"
#include "qui/context.h"
#include "qui/shortcuts.h"
#include "relvyn/app/app.h"
#include "relvyn/app/loop.h"
#include "relvyn/nodes/node_heightmap_base.h"
#include "support/ui_harness.h"

namespace {

using namespace project_test;

struct Dialog {
    std::string title, text, detail, icon;
};
std::vector<Dialog>& dialogs() {
    static std::vector<Dialog> d;
    return d;
}
void record_dialog(std::string_view title, std::string_view text, std::string_view detail, std::string_view icon) {
    dialogs().push_back({std::string(title), std::string(text), std::string(detail), std::string(icon)});
}
int& restarts() {
    static int n = 0;
    return n;
}
void count_restart(Project*) { ++restarts(); }
std::vector<Project*>& loaded_projects() {
    static std::vector<Project*> v;
    return v;
}
void record_loaded(Project* p) { loaded_projects().push_back(p); }

class Project_Lifecycle : public Project_Fixture {
protected:
    void SetUp() override {
        Project_Fixture::SetUp();
        dialogs().clear();
        restarts() = 0;
        loaded_projects().clear();
        project_environment().show_dialog = record_dialog;
        project_environment().restart_engine = count_restart;
        project_environment().on_project_loaded = record_loaded;
    }
};

TEST_F(Project_Lifecycle, NewProjectHasTheNewProjectValues) {
    project_environment().play_on_load = true;
    project_environment().max_undo_history = 200;
    Project* p = new_project_with_graph();
    EXPECT_TRUE(p->playing);
    EXPECT_EQ(p->settings.loop_region[0], 0);
    EXPECT_EQ(p->settings.loop_region[1], 128.0 / 60.0);
    EXPECT_FALSE(p->settings.loop);
    EXPECT_EQ(p->settings.frames_per_second, 60);
    EXPECT_EQ(p->settings.export_quality.Shadows_resolution, nodes::MIP_Accuracy_Extended::max);
    EXPECT_EQ(p->settings.export_quality.Heightmap_resolution, nodes::MIP_Accuracy_Extended::max);
    EXPECT_EQ(p->settings.export_quality.Preset_Level, Render_Quality_Preset_Type::Ultra);
    EXPECT_EQ(p->settings.terrain_size_in_meters, 1024);
    EXPECT_EQ(p->settings.planet_resolution, 1024);
    EXPECT_EQ(p->settings.meters_per_pixel, 1.0);
    EXPECT_TRUE(p->graph->nodes.empty());
    ASSERT_NE(p->default_camera, nullptr);
    EXPECT_EQ(p->undo.max_history, 200);
    EXPECT_GE(p->undo.entries.capacity(), 200u);
    EXPECT_TRUE(p->undo.entries.empty());
    EXPECT_FALSE(project_is_dirty(p));
    EXPECT_TRUE(p->app_version.empty());
    delete_project(p);
}

// One step of the table: what happens, then whether the project is dirty and how many entries it has.
TEST_F(Project_Lifecycle, CleanAndDirtyAcrossCommitUndoRedoSaveAndLoad) {
    Project* p = new_project_with_graph();
    f64 now = 10;
    auto input = [&] { now += 1; };
    auto rest = [&] {
        handle_project_undo_redo(p, now, now + 0.05, false, false);
        now += 0.05;
    };
    auto edit = [&](std::string_view type) {
        input();
        add_node(p->graph, type);
        rest();
    };
    auto undo = [&] { handle_project_undo_redo(p, 0, now, true, false); };
    auto redo = [&] { handle_project_undo_redo(p, 0, now, false, true); };

    // Input without an edit: the first snapshot is the baseline of an unedited project.
    input();
    rest();
    EXPECT_EQ(p->undo.entries.size(), 1u);
    EXPECT_FALSE(project_is_dirty(p));
    // Input that has not rested 0.05 s yet: no commit.
    input();
    add_node(p->graph, "Node_Heightmap_Base");
    handle_project_undo_redo(p, now, now + 0.04, false, false);
    EXPECT_EQ(p->undo.entries.size(), 1u);
    EXPECT_FALSE(project_is_dirty(p));
    rest();
    EXPECT_EQ(p->undo.entries.size(), 2u);
    EXPECT_TRUE(project_is_dirty(p));
    // Saved, then undo and a new edit: dirty, the graph differs from the file.
    project_mark_saved(p);
    EXPECT_FALSE(project_is_dirty(p));
    undo();
    EXPECT_TRUE(project_is_dirty(p));
    EXPECT_TRUE(p->graph->nodes.empty());
    edit("Node_Warp_Noise");
    EXPECT_TRUE(project_is_dirty(p));
    // Undo and redo back to the saved graph still count as changes.
    project_mark_saved(p);
    undo();
    redo();
    EXPECT_TRUE(project_is_dirty(p));
    EXPECT_EQ(p->graph->nodes.size(), 1u);
    // The restored graph is not committed again as an edit.
    project_mark_saved(p);
    rest();
    EXPECT_FALSE(project_is_dirty(p));
    // An edit saved before its input rested (a paste, then Ctrl+S at once) is saved with the project: the
    // deferred commit afterwards finds nothing new.
    input();
    add_node(p->graph, "Node_Heightmap_Base");
    project_mark_saved(p);
    EXPECT_FALSE(project_is_dirty(p));
    const usize entries = p->undo.entries.size();
    rest();
    EXPECT_FALSE(project_is_dirty(p));
    EXPECT_EQ(p->undo.entries.size(), entries);
    undo();
    EXPECT_EQ(p->graph->nodes.size(), 1u);
    redo();
    project_mark_saved(p);
    // Settings, tags, camera and current camera do not make it dirty.
    p->settings.loop = true;
    project_add_tag(p, "x");
    p->default_camera->exposed.yaw = 20;
    p->current_camera = 5;
    input();
    rest();
    EXPECT_FALSE(project_is_dirty(p));
    // Reloading the saved file gives a clean project with one entry, which cannot be undone.
    ASSERT_TRUE(dump_project(p, "exe://cycle.relvyn"));
    Project_Load_Result r = load_project("exe://cycle.relvyn");
    ASSERT_TRUE(r.ok) << r.error;
    delete_project(p);
    p = r.project;
    EXPECT_EQ(p->undo.entries.size(), 1u);
    EXPECT_FALSE(project_is_dirty(p));
    const i64 before = p->version;
    undo();
    EXPECT_EQ(p->version, before);
    EXPECT_FALSE(project_is_dirty(p));
    delete_project(p);
}

TEST_F(Project_Lifecycle, EngineRestartsAfterEveryUndoOrRedoThatSteps) {
    Project* p = new_project_with_graph();
    const graph::Graph_Context* untouched = p->graph;
    EXPECT_FALSE(handle_project_undo_redo(p, 0, 1, true, false));  // nothing to undo: nothing changes
    EXPECT_FALSE(handle_project_undo_redo(p, 0, 1.2, false, true));  // nor to redo
    EXPECT_EQ(restarts(), 0);
    EXPECT_EQ(p->graph, untouched);
    EXPECT_EQ(p->version, 0);
    EXPECT_EQ(p->last_commit_time, 0);
    add_node(p->graph, "Node_Heightmap_Base");
    handle_project_undo_redo(p, 1, 2, false, false);
    add_node(p->graph, "Node_Warp_Noise");
    handle_project_undo_redo(p, 2.5, 3, false, false);
    EXPECT_EQ(restarts(), 0);
    EXPECT_TRUE(handle_project_undo_redo(p, 0, 4, true, false));
    EXPECT_EQ(restarts(), 1);
    EXPECT_EQ(p->last_commit_time, 4);
    EXPECT_EQ(p->graph->nodes.size(), 1u);
    // Past the first snapshot: the graph, the version and the engine stay.
    const graph::Graph_Context* first = p->graph;
    const i64 version = p->version;
    EXPECT_FALSE(handle_project_undo_redo(p, 0, 4.5, true, false));
    EXPECT_EQ(restarts(), 1);
    EXPECT_EQ(p->graph, first);
    EXPECT_EQ(p->version, version);
    EXPECT_TRUE(handle_project_undo_redo(p, 0, 5, false, true));
    EXPECT_EQ(restarts(), 2);
    EXPECT_EQ(p->graph->nodes.size(), 2u);
    EXPECT_FALSE(handle_project_undo_redo(p, 0, 6, false, true));  // past the end
    EXPECT_EQ(restarts(), 2);
    EXPECT_EQ(p->last_commit_time, 5);
    delete_project(p);
}

// The frame's form reads the UI clock, the last input and the performed commands.
TEST_F(Project_Lifecycle, UndoHandlingFromTheUiContext) {
    auto ui = std::make_unique<qui::Context>();
    Project* p = new_project_with_graph();
    add_node(p->graph, "Node_Heightmap_Base");
    ui->io.last_input_time = 1;
    ui->current_time = 1.05;
    handle_project_undo_redo(p, *ui);
    EXPECT_EQ(p->undo.entries.size(), 1u);
    EXPECT_EQ(p->last_commit_time, 1.05);
    add_node(p->graph, "Node_Warp_Noise");
    ui->io.last_input_time = 2;
    ui->current_time = 2.1;
    handle_project_undo_redo(p, *ui);
    EXPECT_EQ(p->undo.entries.size(), 2u);
    ui->current_time = 3;
    qui::perform_shortcut(*ui, "undo");
    handle_project_undo_redo(p, *ui);
    EXPECT_EQ(p->graph->nodes.size(), 1u);
    EXPECT_EQ(restarts(), 1);
    qui::perform_shortcut(*ui, "redo");
    handle_project_undo_redo(p, *ui);
    EXPECT_EQ(p->graph->nodes.size(), 2u);
    EXPECT_EQ(restarts(), 2);
    handle_project_undo_redo(p, *ui);  // nothing performed any more
    EXPECT_EQ(restarts(), 2);
    delete_project(p);
}

// A key pressed and released between two frames (a quick stroke on a slow frame) is held at no frame's
// end; the edit it made is still committed in the next frame, so that undo takes it back.
TEST_F(Project_Lifecycle, AnEditByAStrokeWithinOneFrameIsCommittedAndUndone) {
    test_support::Ui_Harness ui({800, 600}, false);
    Project* p = new_project_with_graph();
    add_node(p->graph, "Node_Heightmap_Base");
    handle_project_undo_redo(p, 0.5, 1.0, false, false);  // the baseline
    ASSERT_EQ(p->undo.entries.size(), 1u);
    ui.time = 2;
    ui.tap(qui::Key::Delete);
    ui.frame([&](qui::Context& c) {
        handle_project_undo_redo(p, c);
        add_node(p->graph, "Node_Warp_Noise");  // what the stroke's command did in this frame
    });
    ui.time = 2.1;
    ui.frame([&](qui::Context& c) { handle_project_undo_redo(p, c); });
    EXPECT_EQ(p->undo.entries.size(), 2u);
    ui.time = 2.2;
    ui.frame([&](qui::Context& c) {
        qui::perform_shortcut(c, "undo");
        handle_project_undo_redo(p, c);
    });
    EXPECT_EQ(p->graph->nodes.size(), 1u);
    delete_project(p);
}

TEST_F(Project_Lifecycle, Tags) {
    Project* p = new_project_with_graph();
    EXPECT_EQ(normalize_tag(" big  peak#"), "big--peak");
    EXPECT_EQ(normalize_tag("  "), "");
    EXPECT_EQ(normalize_tag("#a b#"), "a-b");
    project_add_tag(p, " big  peak#");
    project_add_tag(p, "snow");
    EXPECT_EQ(p->tags, (std::vector<std::string>{"big--peak", "snow"}));
    project_add_tag(p, "big  peak");  // again: moved last, not doubled
    EXPECT_EQ(p->tags, (std::vector<std::string>{"snow", "big--peak"}));
    EXPECT_TRUE(project_remove_tag(p, " big  peak"));
    EXPECT_EQ(p->tags, std::vector<std::string>{"snow"});
    EXPECT_FALSE(project_remove_tag(p, "rock"));
    EXPECT_EQ(p->tags, std::vector<std::string>{"snow"});
    delete_project(p);
}

TEST_F(Project_Lifecycle, StepProject) {
    struct Case {
        const char* what;
        bool playing, loop, set_time;
        f64 loop_start, loop_end, time, last_tick, tick;
        f64 want_time, want_last_tick;
    };
    const f64 step = 1.0 / 60.0;
    const f64 nan = std::nan("");
    const Case cases[] = {
        {"stopped", false, false, false, 0, 2, 1, 0, 5, 1, 0},
        {"same tick", true, false, false, 0, 2, 1, 0.5, 0.5, 1, 0.5},
        {"small tick change", true, false, false, 0, 2, 1, 0.5, 0.5 + 1.0 / 24, 1 + step, 0.5 + 1.0 / 24},
        {"large tick change", true, false, false, 0, 2, 1, 0.5, 100, 1 + step, 100},
        {"set time", true, false, true, 0, 2, 1, 0.5, 7, 7, 0.5},
        {"loop wraps", true, true, true, 1, 3, 0, 0, 3.05, 1.05, 0},
        {"loop at end", true, true, true, 1, 3, 0, 0, 3, 1, 0},
        {"before loop start", true, true, true, 1, 3, 0, 0, 0.5, 0.5, 0},
        {"empty loop region", true, true, true, 2, 2, 0, 0, 3, 3, 0},
        {"reversed loop region", true, true, true, 3, 1, 0, 0, 5, 5, 0},
        {"NaN loop end", true, true, true, 1, nan, 0, 0, 5, 5, 0},
    };
    Project* p = new_project_with_graph();
    for (const Case& c : cases) {
        p->playing = c.playing;
        p->settings.loop = c.loop;
        p->settings.loop_region[0] = c.loop_start;
        p->settings.loop_region[1] = c.loop_end;
        p->time = c.time;
        p->last_tick = c.last_tick;
        step_project(p, c.tick, c.set_time);
        EXPECT_NEAR(p->time, c.want_time, 1e-12) << c.what;
        EXPECT_EQ(p->last_tick, c.want_last_tick) << c.what;
    }
    delete_project(p);
}

// Playing lands on the frames' own times (n / 60, as a typed frame): a key typed at frame 180 holds from
// the step that shows frame 180, however many steps led there, and the step before still shows the key
// before. A time between two frames steps to the frame after the one shown; with timeline sync the wall
// clock picks the frame nearest it; a loop wrap on a region of whole frames gives a frame's time.
TEST_F(Project_Lifecycle, PlayingLandsOnTheFrames) {
    Project* p = new_project_with_graph();
    nodes::Node_Heightmap_Base* base = add_keyed_rotation(p->graph);
    ASSERT_NE(base, nullptr);
    ASSERT_FALSE(p->settings.loop);
    p->playing = true;
    for (const auto& [from, steps] : {std::pair{174, 6}, std::pair{0, 180}}) {
        SCOPED_TRACE(from);
        p->time = from / 60.0;
        for (int i = 1; i <= steps; ++i) {
            step_project(p, i / 24.0, false);
            const f64 frame = from + i;
            ASSERT_EQ(p->time, frame / 60) << "step " << i;
            EXPECT_EQ(base->rotation, frame >= 180 ? 270 : 90) << "step " << i;
        }
    }

    // With sync: the quantised UI clock (seconds since the epoch) relative to its origin, 2.5 frames a
    // tick; every other tick is a whole frame's own time in spite of the origin's rounding, the ticks
    // between stay between, and the key reads from frame 180 (the second tick) on.
    const f64 epoch = 1'750'000'000.123;
    Timeline_Clock clock;
    p->time = 175 / 60.0;
    for (int i = 0; i <= 8; ++i) {
        const f64 tick = timeline_tick(clock, p, p->time, true, frame_clock_tick(epoch + i / 24.0), true);
        step_project(p, tick, true);
        timeline_stepped(clock, p->time);
        const f64 frames = 175 + 2.5 * i;
        if (i % 2 == 0) EXPECT_EQ(p->time, frames / 60) << "tick " << i;
        else EXPECT_NEAR(p->time, frames / 60, 1e-5) << "tick " << i;
        EXPECT_EQ(base->rotation, frames >= 180 ? 270 : 90) << "tick " << i;
    }

    // Between frames: a step goes to the frame after the one shown (1.2345 s shows frame 74), a sync
    // tick stays where it is unless it is a frame's but for rounding; a stopped project keeps any time.
    struct Case {
        const char* what;
        bool set_time;
        f64 time, tick, want;
    };
    const Case cases[] = {
        {"step from 1.2345 s", false, 1.2345, 1, 75 / 60.0},
        {"step from just under frame 180", false, 2.9999999999999996, 2, 181 / 60.0},
        {"step from 1.245 s (frame 74.7 shows 75)", false, 1.245, 3, 76 / 60.0},
        {"sync tick at 1.2345 s", true, 0, 1.2345, 1.2345},
        {"sync tick just under frame 180", true, 0, 2.9999998, 3.0},
        {"sync tick halfway between two frames", true, 0, 177.5 / 60, 177.5 / 60},
    };
    for (const Case& c : cases) {
        p->playing = true;
        p->time = c.time;
        step_project(p, c.tick, c.set_time);
        EXPECT_EQ(p->time, c.want) << c.what;
    }
    p->playing = false;
    p->time = 1.2345;
    step_project(p, 10, false);
    EXPECT_EQ(p->time, 1.2345);

    // Loop wraps: a region of whole frames gives whole frames (the plain remainder is a few ulps off); a
    // remainder between frames stays as it is.
    p->playing = p->settings.loop = true;
    const struct {
        f64 start, end, tick, want;
    } wraps[] = {
        {0.5, 128 / 60.0, 130 / 60.0, 32 / 60.0},
        {0, 128 / 60.0, 129 / 60.0, 1 / 60.0},
        {7 / 60.0, 128 / 60.0, 133 / 60.0, 12 / 60.0},
        {0.1, 2.105, 2.25, 0.1 + std::fmod(2.25 - 0.1, 2.105 - 0.1)},
        {0, 128 / 60.0, 130.5 / 60.0, std::fmod(130.5 / 60.0, 128 / 60.0)},  // half a frame stays half
    };
    for (const auto& w : wraps) {
        p->settings.loop_region[0] = w.start;
        p->settings.loop_region[1] = w.end;
        step_project(p, w.tick, true);
        EXPECT_EQ(p->time, w.want) << w.start << " " << w.end << " " << w.tick;
    }
    delete_project(p);
}

TEST_F(Project_Lifecycle, DefaultProjectFromTemplateBuiltInOrEmpty) {
    // A template that cannot be loaded: the dialog, then the built-in default project.
    project_environment().template_project = "exe://missing.relvyn";
    new_default_project(true);
    ASSERT_EQ(dialogs().size(), 1u);
    EXPECT_EQ(dialogs()[0].title, "Template Project");
    EXPECT_EQ(dialogs()[0].text, "The template project could not be loaded.");
    EXPECT_EQ(dialogs()[0].detail, "The template project path can be changed in the preferences.");
    EXPECT_EQ(dialogs()[0].icon, "popup_error");
    ASSERT_NE(current_project(), nullptr);
    EXPECT_EQ(current_project()->graph->nodes.size(), 5u);
    ASSERT_EQ(loaded_projects().size(), 1u);
    EXPECT_EQ(loaded_projects()[0], current_project());

    // The same, without the built-in project: an empty one (the previous is deleted).
    new_default_project(false);
    EXPECT_EQ(dialogs().size(), 2u);
    ASSERT_NE(current_project(), nullptr);
    EXPECT_TRUE(current_project()->graph->nodes.empty());

    // A readable template is used as it is.
    Project* t = new_project_with_graph();
    add_node(t->graph, "Node_Warp_Noise");
    project_add_tag(t, "template");
    ASSERT_TRUE(dump_project(t, "exe://template.relvyn"));
    delete_project(t);
    project_environment().template_project = "exe://template.relvyn";
    new_default_project(true);
    EXPECT_EQ(dialogs().size(), 2u);
    EXPECT_EQ(current_project()->tags, std::vector<std::string>{"template"});
    EXPECT_EQ(current_project()->graph->nodes.size(), 1u);
    EXPECT_EQ(loaded_projects().size(), 3u);
}

TEST_F(Project_Lifecycle, DefaultProjectReleasesTheImportedModelsOfThePreviousOne) {
    // What had been loaded when the models were released: before the new project is announced.
    static std::vector<usize> released_after;
    released_after.clear();
    project_environment().release_imported_models = [] { released_after.push_back(loaded_projects().size()); };
    new_default_project(false);
    new_default_project(false);
    EXPECT_EQ(released_after, (std::vector<usize>{0, 1}));
    EXPECT_EQ(loaded_projects().size(), 2u);
}

TEST_F(Project_Lifecycle, FavoriteChangesAgainstFile) {
    current_project() = new_project_with_graph();
    auto* base = reinterpret_cast<nodes::Node_Heightmap_Base*>(add_node(current_project()->graph, "Node_Heightmap_Base"));
    ASSERT_TRUE(dump_project(current_project(), "exe://last.relvyn"));
    base->scale += 100;
    favorite_changes_against_file("exe://last.relvyn");
    bool any = false;
    for (const auto& [index, favorite] : base->node.node.parameter_favorites) any |= favorite;
    EXPECT_TRUE(any);
    EXPECT_TRUE(dialogs().empty());

    favorite_changes_against_file("exe://none.relvyn");
    ASSERT_EQ(dialogs().size(), 1u);
    EXPECT_EQ(dialogs()[0].title, "Project Error");
    EXPECT_EQ(dialogs()[0].text, "Failed to load the project");
    EXPECT_EQ(dialogs()[0].detail, "Failed to load file");
    EXPECT_EQ(dialogs()[0].icon, "popup_error");
}

}  // namespace
