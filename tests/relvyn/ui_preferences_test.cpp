// The Preferences window driven frame by frame through the headless UI: the stepper and its table, the
// General rows that write, clamp or reset their settings, the quality presets, the Shortcuts page (rows,
// search, capture popup, per-command reset and delete, reset of every binding), the Camera page and the
// User Variables page, and the settings file's User Variables section read back in file order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "graph/midi_handler.h"
#include "ini/ini.h"
#include "qio/qio.h"
#include "qui/context.h"
#include "qui/io.h"
#include "qui/layout.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "qui/window.h"
#include "relvyn/app/app.h"
#include "relvyn/app/shell.h"
#include "relvyn/config/lists.h"
#include "relvyn/nodes/node.h"
#include "relvyn/ui/main.h"
#include "relvyn/ui/windows/preferences.h"
#include "relvyn/ui/shortcuts.h"
#include "support/ui_harness.h"

namespace {

using namespace relvyn;
using qui::Key;

// Fixture that opens the window in a headless context. Settings, dialog, panel tree, search text,
// MIDI port names and the restart flag are all reached through global accessors, so SetUp puts
// them back before each test. Tests hold no widget coordinates: they compute the id a widget will
// have, sweep the pointer until hover_id equals it, then press and release over that spot.
class Preferences : public ::testing::Test {
protected:
    std::unique_ptr<test_support::Ui_Harness> ui;
    // Filled by point_at and point_near and read by tests that need coordinates. An entry is only
    // a first guess: point_at checks it again and overwrites it after a sweep if the widget has
    // moved.
    std::map<u64, qui::Int2> found;  // where each widget was found hovered

    void SetUp() override {
        application().settings = Application_Settings{};
        application().dialog = {};
        application().panel_tree = {};
        graph::midi_handler().port_names.clear();
        preferences_search().clear();
        preferences_restart_required() = false;
        ui = std::make_unique<test_support::Ui_Harness>(qui::Int2{800, 1000});
        shell_ui_override() = &ui->ctx();
        // The bindings live in the context's io, so each new harness needs them registered again
        // before the Shortcuts page has rows to show.
        register_default_shortcuts(ui->ctx());
        // Tall enough that every row of the General page shows without scrolling.
        qui::Window* w = qui::get_window(ui->ctx(), PREFERENCES_WINDOW);
        // The flag and the rect are set directly, with no menu or shortcut involved. The sweep in
        // point_at depends on this placement: its columns (20 to 770) and rows (2 to 986) must all
        // fall inside 790 by 990.
        w->open = true;
        w->rect = {0, 0, 790, 990};
    }
    // The override points into the harness's context, so it is cleared before the harness is
    // destroyed.
    void TearDown() override {
        shell_ui_override() = nullptr;
        ui.reset();
        application().settings = Application_Settings{};
        application().dialog = {};
        graph::midi_handler().port_names.clear();
        preferences_search().clear();
    }

    qui::Context& ctx() { return ui->ctx(); }
    Application_Settings& settings() { return application().settings; }

    // The callback runs inside the same UI frame, straight after the window is built, so it sees
    // what the window changed during that frame and not only what is left afterwards.
    void frame(const std::function<void(qui::Context&)>& after = {}) {
        ui->raw_frame([&](qui::Context& c) {
            ui_preferences(c);
            if (after) after(c);
        });
        ui->advance(0.5);  // no two presses count as a double click
    }

    // The id of a label under the window, its body panel and the scopes in order.
    u64 id_in(std::initializer_list<std::string_view> scopes, std::string_view label) {
        qui::Context& c = ctx();
        // push_id both pushes the window's id and returns it, and the raw push repeats it for the
        // body. Those two pushes are the + 2 in the pop loop. The id stack must end as it began,
        // because this runs between frames on the live context.
        const u64 window = qui::push_id(c, PREFERENCES_WINDOW);
        qui::push_id_raw(c, window);
        for (std::string_view s : scopes) qui::push_id(c, s);
        const u64 id = qui::get_id(c, label);
        for (usize i = 0; i < scopes.size() + 2; ++i) qui::pop_id(c);
        return id;
    }
    // Rows of a plain page sit directly in the body panel. A stepper adds its own name as a scope,
    // so "##plus" has a different id in each stepper.
    u64 page_id(std::string_view label) { return id_in({"#panel"}, label); }
    u64 stepper_id(std::string_view stepper, std::string_view label) { return id_in({"#panel", stepper}, label); }
    // The Shortcuts list is a panel inside the body panel, and each row is scoped by its command.
    // "##add" under "quit" and "##add" under "toggle-loop" are therefore different widgets.
    u64 shortcut_id(std::string_view command, std::string_view label) {
        return id_in({"#panel", "#panel", command}, label);
    }

    // A retained window (popup) under the scopes; nil when it was never made.
    qui::Window* window_in(std::initializer_list<std::string_view> scopes, std::string_view name) {
        // A popup stays retained after it closes, so a non-null result does not mean it is
        // showing. Callers check the open flag as well.
        return qui::get_window_by_id(ctx(), id_in(scopes, name), qui::Widget_Opt::Closed);
    }

    // Moves the pointer over the window until the widget is hovered: along the rows, at a few columns
    // (the widget cells first, then the labels and the category list).
    bool point_at(u64 id, bool from_bottom = false) {
        // A remembered point costs one or two frames instead of a sweep. If the page has shifted
        // since, the hover does not match and the full sweep below runs.
        if (auto it = found.find(id); it != found.end()) {
            ui->move(it->second[0], it->second[1]);
            frame();
            if (ctx().hover_id != id) frame();
            if (ctx().hover_id == id) return true;
        }
        frame();
        // A widget takes the hover one frame after the pointer left another: two frames per point.
        static constexpr i32 columns[] = {410, 560, 720, 770, 750, 480, 640, 300, 180, 90, 20};
        // 247 rows of 4 pixels cover y from 2 to 986, or the reverse with from_bottom. A widget
        // that is absent costs the whole grid, 247 times 11 points with up to two frames each, so
        // expecting false here is the slow case.
        for (i32 row = 0; row < 247; ++row)
            for (i32 x : columns) {
                const i32 y = from_bottom ? 986 - 4 * row : 2 + 4 * row;
                ui->move(x, y);
                frame();
                if (ctx().hover_id != id) frame();
                if (ctx().hover_id == id) {
                    found[id] = {x, y};
                    return true;
                }
            }
        return false;
    }
    // Along the row of an already found point, to its right and left.
    bool point_near(u64 id, qui::Int2 at) {
        // Steps of 3 pixels out to 117 on both sides at a fixed height. This finds the small
        // buttons of a row, which the coarse columns of point_at can step over, once one neighbour
        // in that row is known.
        for (i32 dx = 0; dx < 120; dx += 3)
            for (i32 x : {at[0] + dx, at[0] - dx}) {
                ui->move(x, at[1]);
                frame();
                if (ctx().hover_id != id) frame();
                if (ctx().hover_id == id) {
                    found[id] = {x, at[1]};
                    return true;
                }
            }
        return false;
    }
    // Press and release go into separate frames so that the widget sees both edges. The callback
    // is attached to the release frame, where the click takes effect. When the widget is not found
    // nothing is pressed, and the caller gets false.
    bool click(u64 id, const std::function<void(qui::Context&)>& after = {}, bool from_bottom = false) {
        if (!point_at(id, from_bottom)) return false;
        ui->press();
        frame();
        ui->release();
        frame(after);
        return true;
    }
    // Page names live under "#sections", not under "#panel". The assertion ends only this helper,
    // so a test whose page was not found still runs on, with the failure recorded.
    void select_page(std::string_view label) { ASSERT_TRUE(click(id_in({"#sections"}, label))) << label; }
};

// ---- The stepper ---------------------------------------------------------------------------------------

TEST(Preferences_Stepper, TableSteps) {
    // The step depends on the value and on the direction: 100 goes down by 10 but up by 25, and 1
    // goes down by 0.1 but up by 1. Zero stays zero both ways. These functions do not clamp: 0.002
    // steps down to -0.003, and keeping the value in range is left to the stepper widget.
    const struct {
        f64 value;
        f64 down, up;
    } cases[] = {
        {100, 90, 125}, {200, 175, 250}, {1, 0.9, 2}, {0, 0, 0}, {0.002, -0.003, 0.007}, {0.001, 0.001, 0.006},
        {250, 200, 300}, {10, 9, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // A small tolerance is used because results such as 0.9 have no exact binary form.
        EXPECT_NEAR(ui_scale_step_down(c.value), c.down, 1e-12);
        EXPECT_NEAR(ui_scale_step_up(c.value), c.up, 1e-12);
    }
}

// The stepper alone in a 200-pixel cell: minus at its left end, plus at its right end.
TEST(Preferences_Stepper, ButtonsClampEveryFrameAndReportOnlyAChange) {
    test_support::Ui_Harness ui;
    f64 value = 0;
    qui::Widget_Result result;
    auto frame = [&](f64 min, f64 max) {
        ui.frame([&](qui::Context& ctx) {
            qui::layout_row(ctx, {qui::Unit(200)}, {qui::Unit(qui::Size_Id::Height)}, true);
            // The result is overwritten in every frame, so after a click it describes the latest
            // frame and not the one in which the value changed.
            result = ui_scale_stepper(min, max, ctx, "#s", &value);
        });
        ui.advance(0.5);
    };
    // The two frames before the press let the hover settle on the button. The limits are passed
    // along each time because every frame drawn applies them.
    auto click = [&](i32 x, f64 min, f64 max) {
        ui.move(x, 10);
        frame(min, max);
        frame(min, max);
        ui.press();
        frame(min, max);
        ui.release();
        frame(min, max);
    };
    // The limits matter in three of these. From 250 the plus would reach 300 and is held at 250;
    // from 50 the minus is held at 50; from 0.002 the minus gives -0.003 and is held at 0. The
    // value 0.001 stays put because the step table itself has no lower step there.
    const struct {
        f64 start, min, max;
        bool plus;
        f64 expected;
    } cases[] = {
        {100, 50, 250, true, 125},   {100, 50, 250, false, 90}, {200, 0, 1000, false, 175},
        {200, 50, 250, true, 250},   {250, 50, 250, true, 250}, {50, 50, 250, false, 50},
        {1, 0, 1000, false, 0.9},    {0, 0, 1000, true, 0},     {0.002, 0, 1000, false, 0},
        {0.001, 0, 1000, false, 0.001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << (c.plus ? " plus" : " minus"));
        value = c.start;
        click(c.plus ? 175 : 10, c.min, c.max);
        EXPECT_NEAR(value, c.expected, 1e-12);
        // One more frame without input separates the change from its report: the value keeps what
        // the click gave it, while the result bits go back to 0.
        frame(c.min, c.max);
        EXPECT_EQ(result.bits, 0) << "no change in a frame without a click";
    }

    // Out of range: clamped without a click, reported once.
    value = 300;
    frame(50, 250);
    EXPECT_EQ(value, 250);
    EXPECT_EQ(result.bits, 3);
    // The value already equals the limit now, so clamping changes nothing and nothing is reported.
    frame(50, 250);
    EXPECT_EQ(result.bits, 0);
}

// ---- General -------------------------------------------------------------------------------------------

TEST_F(Preferences, UiScalePlusGives125AndNewSizesInTheSameFrame) {
    const i32 default_height = ctx().default_style.size(qui::Size_Id::Height);
    ASSERT_EQ(default_height, 22);
    f64 scale_in_frame = 0;
    i32 height_in_frame = 0;
    // Both values are read in the release frame itself. Had the new scale been put off to the next
    // frame, the old 22-pixel height would still be seen here.
    ASSERT_TRUE(click(stepper_id("#ui_scale", "##plus"), [&](qui::Context& c) {
        scale_in_frame = c.style.scale;
        height_in_frame = c.style.size(qui::Size_Id::Height);
    }));
    EXPECT_DOUBLE_EQ(scale_in_frame, 1.25);
    // 22 times 1.25 is 27.5, which becomes 28 whole pixels.
    EXPECT_EQ(height_in_frame, 28);

    // A stored scale of 3.0 is applied as 2.5 once the page shows; the sizes come from the default style.
    qui::set_ui_scale(ctx(), 3.0);
    frame();
    EXPECT_DOUBLE_EQ(ctx().style.scale, 2.5);
    // 22 times 2.5 is 55. Scaling a height that was already enlarged would compound the factors:
    // 28 times 2.5 would be 70.
    EXPECT_EQ(ctx().style.size(qui::Size_Id::Height), 55);
}

TEST_F(Preferences, ClampedRowsAndTheUndoCopy) {
    settings().frame_limit = 5;
    settings().minimap_scale = 0.1;
    settings().max_undo_history = 5000;
    // Merely drawing the page clamps the values, with no click: 5 rises to the lowest limit of 20
    // and 0.1 rises to 0.4.
    frame();
    EXPECT_EQ(settings().frame_limit, 20);
    EXPECT_DOUBLE_EQ(settings().minimap_scale, 0.4);
    // The undo row behaves differently from the clamped rows: drawing it leaves the stored 5000
    // alone and does not raise the restart notice.
    EXPECT_EQ(settings().max_undo_history, 5000);
    EXPECT_FALSE(preferences_restart_required());

    // Zero lies below the lower limit of 20 but has a meaning of its own, so the clamp must let it
    // through and not turn it into 20.
    settings().frame_limit = 0;
    settings().minimap_scale = 3;
    frame();
    EXPECT_EQ(settings().frame_limit, 0) << "0 is unlimited";
    EXPECT_DOUBLE_EQ(settings().minimap_scale, 2.0);

    // The minimap stepper's plus from 100 % gives 125 %.
    settings().minimap_scale = 1.0;
    // The setting is a fraction while the step is taken in percent: 1.0 becomes 100, steps to 125
    // and is stored as 1.25. Stepping the fraction itself would give 2, as the table has it for 1.
    ASSERT_TRUE(click(stepper_id("#graph_minimap_scale", "##plus")));
    EXPECT_DOUBLE_EQ(settings().minimap_scale, 1.25);
}

TEST_F(Preferences, LayoutDropdownShowsCustomThenTheChosenPresetFromTheNextFrame) {
    // SetUp left an empty panel tree, which matches no preset and is therefore named "Custom".
    frame();
    EXPECT_EQ(panel_layout_name(application().panel_tree), "Custom");
    ASSERT_TRUE(click(page_id("Custom")));
    qui::Window* popup = window_in({"#panel"}, "#layout_preset_dropdown");
    ASSERT_TRUE(popup && popup->open);
    // Step through the popup's rows, choosing each, until the tree is the legacy one; the button's label
    // (and so its id) is the shown name.
    std::string_view picked;
    // The row order is not assumed: the popup is probed every 3 pixels and the name of the
    // resulting tree decides. After a choice other than "Legacy" the button is clicked again, by
    // the name it now shows, so that the list is open for the next probe.
    for (i32 y = popup->rect.y + 2; y < popup->rect.y + popup->rect.h; y += 3) {
        ui->move(popup->rect.x + 10, y);
        frame();
        frame();
        ui->press();
        frame();
        ui->release();
        frame();
        picked = panel_layout_name(application().panel_tree);
        if (picked == "Legacy") break;
        ASSERT_TRUE(click(page_id(picked)));
    }
    EXPECT_EQ(picked, "Legacy");
    EXPECT_TRUE(panel_tree_has_panel(application().panel_tree, PANEL_GRAPH));
    // The stored bytes follow.
    Panel_Tree from_live;
    // The saved bytes are parsed back and copied into a Panel_Tree, the type panel_layout_name
    // takes, so live tree and stored form are judged by the same function.
    auto loaded = qui::panel_tree::panel_tree_from_bytes(application().live_layout);
    ASSERT_TRUE(loaded.has_value());
    from_live.root = loaded->root;
    from_live.nodes = loaded->nodes;
    EXPECT_EQ(panel_layout_name(from_live), "Legacy");
}

// Used for the providers "alpha" and "beta". It ignores its context and returns no data with a
// success flag, so either can be made current without a desktop dialog service.
qio::Result<void*> provider_ok(qio::Context*) { return {nullptr, true}; }

TEST_F(Preferences, FileDialogRowSwitchesTheProvider) {
    // The provider list belongs to the process-wide context, so the test swaps its own list in and
    // puts the saved one back at the end.
    qio::Context* files = &qio::global_context();
    std::vector<qio::Dialog_Entry> saved;
    i64 saved_current;
    {
        // The list is edited through the unlocked functions while this guard is held. The guard
        // ends with the block, before any frame runs, so it is not held while the window's code
        // works with the providers.
        std::lock_guard guard(files->mount_mutex);
        saved.swap(files->dialog_providers);
        saved_current = files->dialog_provider;
        qio::register_dialog_unlocked(files, {"alpha", provider_ok});
        qio::register_dialog_unlocked(files, {"beta", provider_ok});
        qio::register_dialog_unlocked(files, qio::null_dialog_provider);
        files->dialog_provider = 0;
    }
    const u64 selector = id_in({"#panel", "#file-dialog-selector"}, "alpha");
    ASSERT_TRUE(click(selector));
    // The list opens below the button: the second row is "beta".
    const qui::Int2 at = found[selector];
    // The probe moves down from the button 4 pixels at a time until the current index leaves 0.
    // Pressing "alpha" closes the list but keeps index 0, so the list is opened again whenever it
    // is found closed without a change.
    for (i32 dy = 8; dy < 120 && qio::dialog_providers(files).current == 0; dy += 4) {
        ui->move(at[0], at[1] + dy);
        frame();
        frame();
        ui->press();
        frame();
        ui->release();
        frame();
        qui::Window* list = window_in({"#panel", "#file-dialog-selector"}, "#dropdown");
        if (qio::dialog_providers(files).current == 0 && !(list && list->open)) { ASSERT_TRUE(click(selector)); }
    }
    EXPECT_EQ(qio::dialog_providers(files).current, 1);
    EXPECT_EQ(settings().dialog_provider, "gtk3") << "the setting is not changed by the row";
    {
        std::lock_guard guard(files->mount_mutex);
        files->dialog_providers.swap(saved);
        files->dialog_provider = saved_current;
    }
}

// The box names the provider in use, also "null", which the list never offers. The dropdown's button
// takes its id from the text it shows, so a box showing a name is found by that name.
TEST_F(Preferences, FileDialogBoxNamesTheProviderInUseNullIncluded) {
    qio::Context* files = &qio::global_context();
    std::vector<qio::Dialog_Entry> saved;
    i64 saved_current;
    {
        std::lock_guard guard(files->mount_mutex);
        saved.swap(files->dialog_providers);
        // The swap leaves the global list empty here; each case below registers the providers it
        // needs.
        saved_current = files->dialog_provider;
    }
    const struct {
        const char* name;
        bool with_alpha;
        const char* select;
        const char* shown;
    } cases[] = {
        {"a real provider", true, "alpha", "alpha"},
        {"null chosen", true, "null", "null"},
        {"only null registered", false, nullptr, "null"},
    };
    qui::Int2 box{};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard guard(files->mount_mutex);
            // The cases share one context, so what the previous case registered has to go first.
            // Otherwise "alpha" would still be present in the case that registers only null.
            qio::fini_dialog_providers(files);
            if (c.with_alpha) qio::register_dialog_unlocked(files, {"alpha", provider_ok});
            qio::register_dialog_unlocked(files, qio::null_dialog_provider);
        }
        // The last case selects nothing on purpose: with null as the sole entry, the box must name
        // it without a choice having been made.
        if (c.select) qio::select_dialog_provider(files, c.select);
        const u64 shown = id_in({"#panel", "#file-dialog-selector"}, c.shown);
        // A zero point means the box has not been found yet; no sweep point is at zero, the
        // smallest being 20, 2. Only the first case pays for a sweep. Later ones look around the
        // same spot, since the box stays there while its text, and with it its id, changes.
        if (box == qui::Int2{}) {
            ASSERT_TRUE(point_at(shown)) << "no box shows " << c.shown;
            box = found[shown];
        } else {
            EXPECT_TRUE(point_near(shown, box)) << "no box shows " << c.shown;
        }
    }
    // The box naming "null" still opens the list, and choosing its first row makes "alpha" the provider.
    {
        std::lock_guard guard(files->mount_mutex);
        qio::fini_dialog_providers(files);
        qio::register_dialog_unlocked(files, {"alpha", provider_ok});
        qio::register_dialog_unlocked(files, qio::null_dialog_provider);
    }
    qio::select_dialog_provider(files, "null");
    const u64 null_box = id_in({"#panel", "#file-dialog-selector"}, "null");
    ASSERT_TRUE(click(null_box));
    // The loop compares names and not indices, and ends as soon as "alpha" is active. As null is
    // not offered, the first row of the list is "alpha", so a short distance below the box is
    // enough.
    for (i32 dy = 8; dy < 60 && qio::active_dialog_provider(files) == "null"; dy += 4) {
        ui->move(box[0], box[1] + dy);
        frame();
        frame();
        ui->press();
        frame();
        ui->release();
        frame();
        qui::Window* list = window_in({"#panel", "#file-dialog-selector"}, "#dropdown");
        if (qio::active_dialog_provider(files) == "null" && !(list && list->open)) { ASSERT_TRUE(click(null_box)); }
    }
    EXPECT_EQ(qio::active_dialog_provider(files), "alpha");
    {
        std::lock_guard guard(files->mount_mutex);
        // The test's own providers are finished before the saved list is swapped back, so none of
        // them outlives the test.
        qio::fini_dialog_providers(files);
        files->dialog_providers.swap(saved);
        files->dialog_provider = saved_current;
    }
}

TEST_F(Preferences, MidiPortRowOnlyWhileSupportIsOnAndAnInvalidPortIsReset) {
    // Off: no port row.
    const u64 notice = id_in({"#panel", "#value"}, "No MIDI port detected");
    frame();
    // With support off the whole window is swept without a hit. The same id is found further down
    // once support is on, which shows that the id itself is right.
    EXPECT_FALSE(point_at(notice));

    // On without ports: the row offers the notice, which changes nothing.
    settings().enable_midi_support = true;
    settings().midi_port = 3;
    EXPECT_TRUE(point_at(notice));
    // With no ports at all any index is out of range, yet the stored 3 is kept. The reset happens
    // only when there is a list to check against: with two ports the valid indices are 0 and 1.
    EXPECT_EQ(settings().midi_port, 3);

    // Two ports: the stored 3 names none and becomes 0.
    graph::midi_handler().port_names = {"Keys In", "Pads In"};
    frame();
    EXPECT_EQ(settings().midi_port, 0);

    // Index 0 is "Keys In", so the selector now carries that text as its label.
    EXPECT_TRUE(point_at(id_in({"#panel", "#value"}, "Keys In")));
}

TEST_F(Preferences, UndoHistoryChangeSetsTheRestartNoticeForGood) {
    frame();
    const u64 slider = page_id("#undo_history");
    ASSERT_TRUE(point_at(slider));
    // Drag to the right: the value grows and is stored as an integer.
    ui->press();
    frame();
    // Five moves of 10 pixels with the button held, one frame each, so the slider follows a real
    // drag of 50 pixels. How far the value goes depends on the slider's width, so only growth
    // beyond 1024 is checked.
    for (i32 i = 1; i <= 5; ++i) {
        ui->move(found[slider][0] + 10 * i, found[slider][1]);
        frame();
    }
    ui->release();
    frame();
    EXPECT_GT(settings().max_undo_history, 1024);
    EXPECT_TRUE(preferences_restart_required());
    // Putting the old number back and rebuilding the page by switching away and returning must not
    // clear the notice: the flag is not worked out from comparing values.
    settings().max_undo_history = 1024;
    select_page("Camera");
    select_page("General");
    EXPECT_TRUE(preferences_restart_required());
}

// ---- Viewport Quality --------------------------------------------------------------------------------

TEST_F(Preferences, QualityPresetSetsBothResolutionsAndOnlyAFullMatchLightsAButton) {
    using nodes::MIP_Accuracy_Extended;
    select_page("Viewport Quality");
    const auto accent = ctx().style.color(qui::Color_Id::Accent);
    // The lit state is read from what was drawn: rectangles in the accent colour wider than 60
    // pixels. The width test leaves out smaller accent-coloured shapes, so that only preset
    // buttons are counted.
    auto lit_rects = [&] {
        std::vector<test_support::Decoded_Primitive> lit;
        for (const auto& p : ui->decode().primitives)
            if (p.color == qui::renderer::Color{accent.r, accent.g, accent.b, accent.a} && p.w > 60) lit.push_back(p);
        return lit;
    };
    auto lit_buttons = [&] { return i64(lit_rects().size()); };

    // Settings as a first start has them: the one lit button is "High".
    frame();
    const std::vector<test_support::Decoded_Primitive> first = lit_rects();
    ASSERT_EQ(first.size(), 1u);
    // One lit rectangle alone does not say which preset it is. The point at which "High" is
    // hovered has to fall inside that rectangle, which ties the drawing to the id.
    ASSERT_TRUE(point_at(page_id("High")));
    const qui::Int2 high = found[page_id("High")];
    EXPECT_TRUE(high[0] >= first[0].x && high[0] < first[0].x + first[0].w && high[1] >= first[0].y &&
                high[1] < first[0].y + first[0].h)
        << "the lit button is not the High preset's";
    ASSERT_TRUE(click(page_id("Low")));
    // This is a reference into the live settings, so the later checks see what the next click
    // writes, and the assignment further down acts like a change made by hand.
    Render_Quality_Settings& q = settings().viewport_render_quality;
    EXPECT_EQ(q.Shadows_resolution, MIP_Accuracy_Extended::_1024pixels);
    EXPECT_EQ(q.Heightmap_resolution, MIP_Accuracy_Extended::_1024pixels);
    EXPECT_EQ(q.Preset_Level, Render_Quality_Preset_Type::Low);
    frame();
    EXPECT_EQ(lit_buttons(), 1);

    ASSERT_TRUE(click(page_id("Ultra")));
    EXPECT_EQ(q.Shadows_resolution, MIP_Accuracy_Extended::_16384pixels);

    // A change by hand keeps the level: no button matches any more.
    q.Shadows_resolution = MIP_Accuracy_Extended::_2048pixels;
    frame();
    EXPECT_EQ(lit_buttons(), 0);
    EXPECT_EQ(q.Preset_Level, Render_Quality_Preset_Type::Ultra);
}

// ---- Shortcuts ---------------------------------------------------------------------------------------

TEST_F(Preferences, ShortcutRowsFollowTheTableAndTheSearch) {
    const std::vector<Shortcut_Page_Row> rows = shortcut_page_rows(ctx().io.shortcuts, "");
    // The count follows the default table, so adding or removing a listed command changes it.
    ASSERT_EQ(rows.size(), 105u);
    EXPECT_EQ(rows.front().command, default_shortcuts.front().command);
    // Checks that the rows are a subsequence of the table: the index advances only when the
    // current row's command comes up. Equal lengths cannot be expected, since a command may have
    // several table entries but one row, as "zoom-in" does with its two bindings.
    usize next = 0;
    for (const Default_Shortcut& d : default_shortcuts) {
        if (next < rows.size() && rows[next].command == d.command) ++next;
    }
    EXPECT_EQ(next, rows.size()) << "rows not in table order";
    const auto zoom = std::ranges::find(rows, std::string_view("zoom-in"), &Shortcut_Page_Row::command);
    ASSERT_NE(zoom, rows.end());
    EXPECT_EQ(zoom->bindings, "Ctrl+=     Ctrl+Keypad_add");
    EXPECT_EQ(zoom->label, "Zoom In");

    const std::vector<Shortcut_Page_Row> loop = shortcut_page_rows(ctx().io.shortcuts, "loop");
    ASSERT_FALSE(loop.empty());
    for (const Shortcut_Page_Row& r : loop) EXPECT_NE(r.command.find("loop"), std::string_view::npos) << r.command;
    const auto toggle = std::ranges::find(loop, std::string_view("toggle-loop"), &Shortcut_Page_Row::command);
    ASSERT_NE(toggle, loop.end());
    EXPECT_EQ(toggle->label, "Toggle Loop");
    ASSERT_EQ(toggle->highlights.size(), 1u);
    // The range is half open and counts within the label: in "Toggle Loop" the match starts at 7
    // and ends before 11. The lower-case search text also finds the capital L.
    EXPECT_EQ(toggle->highlights[0], (std::pair<i64, i64>{7, 11}));

    // The page draws the search's rows only; the search text survives page switches.
    select_page("Shortcuts");
    preferences_search() = "loop";
    EXPECT_TRUE(point_at(shortcut_id("toggle-loop", "##add")));
    EXPECT_FALSE(point_at(shortcut_id("quit", "##add")));
    select_page("Camera");
    select_page("Shortcuts");
    EXPECT_EQ(preferences_search(), "loop");
}

TEST_F(Preferences, CaptureWaitsThroughModifiersMovesAStrokeAndEscapeCancels) {
    qui::Shortcuts& s = ctx().io.shortcuts;
    // The capture below relies on Ctrl+W already belonging to another command, because moving a
    // taken stroke is what is tested.
    ASSERT_EQ(command_binding_text(s, "toggle-viewport-fly-mode"), "Ctrl+W");
    select_page("Shortcuts");
    ASSERT_TRUE(click(shortcut_id("quit", "##add")));
    qui::Window* popup = window_in({"#panel", "#panel"}, "add_shortcut");
    ASSERT_TRUE(popup && popup->open);
    EXPECT_EQ(preferences_mapping_command(), "quit");

    ui->key_press(Key::Left_Shift);
    frame();
    ui->key_release(Key::Left_Shift);
    frame();
    EXPECT_TRUE(popup->open) << "a modifier alone binds nothing";
    EXPECT_EQ(ctx().active_id, 1u);

    ui->key_press(Key::Left_Ctrl);
    frame();
    // Ctrl is held from an earlier frame, so the stroke is complete only when W arrives. It then
    // belongs to "quit" alone: a stroke has one command, and fly mode is left without a binding.
    ui->key_press(Key::W);
    frame();
    ui->key_release(Key::W);
    ui->key_release(Key::Left_Ctrl);
    frame();
    EXPECT_FALSE(popup->open);
    EXPECT_EQ(command_binding_text(s, "quit"), "Ctrl+Q     Ctrl+W");
    EXPECT_EQ(command_binding_text(s, "toggle-viewport-fly-mode"), "");
    EXPECT_FALSE(qui::was_command_performed(ctx(), "quit")) << "the captured stroke performs nothing";
    EXPECT_FALSE(qui::was_command_performed(ctx(), "toggle-viewport-fly-mode"));

    // Escape closes the popup and binds nothing.
    const std::vector<qui::Shortcut_Item> before = s.registered;
    ASSERT_TRUE(click(shortcut_id("quit", "##add")));
    ASSERT_TRUE(popup->open);
    ui->tap(Key::Escape);
    frame();
    EXPECT_FALSE(popup->open);
    ASSERT_EQ(s.registered.size(), before.size());
    for (usize i = 0; i < before.size(); ++i) {
        EXPECT_EQ(s.registered[i].key_stroke, before[i].key_stroke);
        EXPECT_EQ(s.registered[i].command, before[i].command);
    }
}

TEST_F(Preferences, PerCommandDeleteAndResetAndTheResetOfEveryBinding) {
    qui::Shortcuts& s = ctx().io.shortcuts;
    select_page("Shortcuts");
    ASSERT_TRUE(point_at(shortcut_id("quit", "##add")));
    const qui::Int2 add = found[shortcut_id("quit", "##add")];
    // The three buttons share a row. With "##add" located, the other two are looked for beside it,
    // and the clicks below reuse the remembered points.
    ASSERT_TRUE(point_near(shortcut_id("quit", "##delete"), add));
    ASSERT_TRUE(point_near(shortcut_id("quit", "##reset"), add));
    ASSERT_TRUE(click(shortcut_id("quit", "##delete")));
    EXPECT_EQ(command_binding_text(s, "quit"), "");
    ASSERT_TRUE(click(shortcut_id("quit", "##reset")));
    EXPECT_EQ(command_binding_text(s, "quit"), "Ctrl+Q");

    // clear_mapping_for_command keeps the others' order.
    std::vector<std::string> commands;
    for (const auto& item : s.registered)
        if (item.command != "zoom-in") commands.push_back(item.command);
    clear_mapping_for_command(ctx(), "zoom-in");
    ASSERT_EQ(s.registered.size(), commands.size());
    for (usize i = 0; i < commands.size(); ++i) EXPECT_EQ(s.registered[i].command, commands[i]);
    // A command that has no bindings leaves the list as it is.
    clear_mapping_for_command(ctx(), "no-such-command");
    EXPECT_EQ(s.registered.size(), commands.size());

    // Reset To Defaults asks first; Cancel keeps, Confirm restores exactly the defaults.
    qui::add_shortcut(&s, "ctrl+w", "quit");
    // The button sits low on the page, so the sweep starts at the bottom. Its id has a single
    // "#panel", since it lies outside the list's inner panel.
    ASSERT_TRUE(click(id_in({"#panel"}, "Reset To Defaults"), {}, true));
    Dialog_State& d = application().dialog;
    EXPECT_TRUE(d.open);
    EXPECT_EQ(d.title, "Reset To Default");
    EXPECT_EQ(d.header, "Are you sure you want to reset all the keyboard shortcuts to the defaults?");
    EXPECT_EQ(d.text, "This will remove all your custom keyboard shortcuts.");
    ASSERT_EQ(d.buttons, (std::vector<std::string>{"Confirm", "Cancel"}));
    // frame() draws only the Preferences window, so the dialog's answer is given by calling its
    // callback with a button index: 1 is "Cancel" and 0 is "Confirm", in the order of the buttons
    // list.
    d.callback(d.user_data, 1);
    EXPECT_EQ(command_binding_text(s, "quit"), "Ctrl+W     Ctrl+Q") << "Ctrl+W took fly mode's place";
    d.callback(d.user_data, 0);
    // A second table, filled by the same registration function, serves as the reference. Order is
    // compared too, so a reset that only added the missing strokes at the end would fail.
    qui::Shortcuts defaults;
    register_default_shortcuts(defaults);
    ASSERT_EQ(s.registered.size(), defaults.registered.size());
    for (usize i = 0; i < s.registered.size(); ++i) {
        EXPECT_EQ(s.registered[i].key_stroke, defaults.registered[i].key_stroke);
        EXPECT_EQ(s.registered[i].command, defaults.registered[i].command);
    }
    qui::delete_shortcuts(&defaults);
}

// ---- Camera ------------------------------------------------------------------------------------------

TEST_F(Preferences, CameraPanRowOnlyForDefaultAndResetWithoutAsking) {
    select_page("Camera");
    const u64 pan = id_in({"#panel", "Orbit & Pan"}, "#pan_sensitivity");
    const u64 orbit = id_in({"#panel", "Orbit & Pan"}, "#turntable_sensitivity");
    (void)orbit;
    // Every value is moved away from what the reset should give, and two are out of range: 20 is
    // above the orbit limit of 15, and 0 is below the pan limit of 1.
    settings().control_kind = Camera_Control_Kind::Blender;
    settings().orbit_sensitivity_degrees = 20;
    settings().pan_sensitivity = 0;
    settings().orbit_invert_y = true;
    settings().zoom_axis = Camera_Zoom_Axis::Horizontal;
    settings().zoom_invert_direction_mouse = true;
    settings().zoom_invert_direction_wheel = true;
    frame();
    EXPECT_EQ(settings().orbit_sensitivity_degrees, 15);
    EXPECT_EQ(settings().pan_sensitivity, 0) << "the hidden row leaves its value";
    EXPECT_FALSE(point_at(pan));
    settings().control_kind = Camera_Control_Kind::Default;
    // The pan row is drawn again with the Default control kind, and drawing it is what clamps the
    // value from 0 to 1.
    frame();
    EXPECT_EQ(settings().pan_sensitivity, 1);

    ASSERT_TRUE(click(page_id("Reset To Defaults"), {}, true));
    EXPECT_EQ(settings().control_kind, Camera_Control_Kind::Default);
    EXPECT_EQ(settings().orbit_sensitivity_degrees, 0.4);
    EXPECT_FALSE(settings().orbit_invert_y);
    EXPECT_EQ(settings().pan_sensitivity, 10);
    EXPECT_EQ(settings().zoom_axis, Camera_Zoom_Axis::Vertical);
    EXPECT_FALSE(settings().zoom_invert_direction_mouse);
    EXPECT_FALSE(settings().zoom_invert_direction_wheel);
    // Unlike the Shortcuts page, this reset acts at once, within the click, and opens no
    // confirmation.
    EXPECT_FALSE(application().dialog.open);
}

// ---- User Variables ----------------------------------------------------------------------------------

TEST_F(Preferences, AddDeleteAndDragVariables) {
    std::vector<User_Variable>& vars = settings().user_variables;
    select_page("User Variables");
    ASSERT_TRUE(click(page_id("Add Variable")));
    ASSERT_TRUE(click(page_id("Add Variable")));
    ASSERT_EQ(vars.size(), 2u);
    // A new variable starts empty, and two of them may exist at once, so a row cannot be told
    // apart by its name.
    EXPECT_EQ(vars[0], (User_Variable{}));
    vars[0] = {"a", "1"};
    vars[1] = {"b", "2"};
    frame();

    // Rows are keyed by their position: the bytes of a 64-bit index are hashed and pushed, which
    // keeps ids distinct for empty or repeated names. The five pops match the two window pushes,
    // the panel, the reorderable list and the index.
    auto row_id = [&](usize i, std::string_view label) {
        qui::Context& c = ctx();
        const u64 window = qui::push_id(c, PREFERENCES_WINDOW);
        qui::push_id_raw(c, window);
        qui::push_id(c, "#panel");
        qui::push_id(c, "#user_variable_reorderable");
        const u64 index = u64(i);
        qui::push_id_raw(c, qui::get_id_bytes(c, &index, sizeof(index)));
        const u64 id = qui::get_id(c, label);
        for (int k = 0; k < 5; ++k) qui::pop_id(c);
        return id;
    };
    ASSERT_TRUE(click(row_id(0, "##delete")));
    // The remaining variable moves up to index 0, so the ids of the later rows now refer to other
    // variables.
    ASSERT_EQ(vars.size(), 1u);
    EXPECT_EQ(vars[0], (User_Variable{"b", "2"}));

    vars = {{"a", "1"}, {"b", "2"}, {"c", "3"}};
    frame();
    ASSERT_TRUE(point_at(row_id(0, "####drag_section")));
    const qui::Int2 top = found[row_id(0, "####drag_section")];
    // The last handle is looked up second on purpose: the search leaves the pointer on it, and the
    // press below starts the drag from there.
    ASSERT_TRUE(point_at(row_id(2, "####drag_section")));
    const qui::Int2 last = found[row_id(2, "####drag_section")];
    ui->press();
    frame();
    // The drag climbs 4 pixels per frame until it is past the first handle. The dragged row is
    // inserted and the others shift down, giving c, a, b; a plain swap of first and last would
    // give c, b, a.
    for (i32 y = last[1]; y > top[1] - 8; y -= 4) {
        ui->move(last[0], y);
        frame();
    }
    ui->release();
    frame();
    ASSERT_EQ(vars.size(), 3u);
    EXPECT_EQ(vars[0].name, "c");
    EXPECT_EQ(vars[1].name, "a");
    EXPECT_EQ(vars[2].name, "b");
}

TEST(Preferences_User_Variables, SettingsRoundTripKeepsOrderCaseAndRepeats) {
    // Names that differ only in case, a name used twice, padded values, a quote, an equals sign in
    // a value and non-ASCII text must all survive. A map keyed by name would merge the repeats and
    // lose the order.
    const std::vector<User_Variable> list = {
        {"Zeta", "last first"}, {"alpha", "1"}, {"ALPHA", "2"}, {"alpha", "3"}, {"Mixed_Case", " padded "},
        {"quote\"inside", "x = y"}, {"\xC3\xBCmlaut", "\xE2\x82\xAC"}, {"path", "$(alpha)/out"},
    };
    std::string text = "[User Variables]\n";
    save_user_variables(text, list);
    // A following section shows that reading stops at the next header. The lookup uses lower case
    // on purpose, since section names are matched without regard to case.
    text += "\n[Other]\nkey = value\n";
    std::vector<User_Variable> back;
    load_user_variables(back, ini::load_section_entries(text, "user variables"));
    EXPECT_EQ(back, list) << text;
}

TEST(Preferences_User_Variables, NamesThatWouldBreakTheFileAreRefusedAndNotWritten) {
    // Some characters matter only by position: "[" and ";" are refused at the start but accepted
    // inside "mid[dle;ok]". Blanks are refused at either end but accepted in the middle, and the
    // non-breaking space counts as a blank. An equals sign is refused anywhere, because it would
    // end the name early.
    const struct {
        std::string name;
        bool storable;
    } cases[] = {
        {"plain", true},           {"with space", true},  {"a=b", false},       {"line\nbreak", false},
        {"cr\rx", false},          {"tab\tx", false},     {"[section", false},  {";comment", false},
        {" lead", false},          {"trail ", false},     {"", false},          {"bad\xFFutf8", false},
        {"mid[dle;ok]", true},     {"nbsp\xC2\xA0", false}, {"del\x7F", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(user_variable_name_storable(c.name), c.storable);
        std::string text = "[User Variables]\n";
        // The second variable shows that a refused name drops only its own entry and not the ones
        // after it.
        save_user_variables(text, {{c.name, "v"}, {"after", "w"}});
        text += "[Camera]\n";
        const ini::Ini_Sections sections = ini::load_text(text);
        // The text holds two headers, User Variables and Camera. A name written out with a leading
        // bracket could be read as a third.
        EXPECT_EQ(sections.size(), 2u) << "a name added a section:\n" << text;
        std::vector<User_Variable> back;
        load_user_variables(back, ini::load_section_entries(text, "User Variables"));
        if (c.storable) {
            EXPECT_EQ(back, (std::vector<User_Variable>{{c.name, "v"}, {"after", "w"}})) << text;
        } else {
            EXPECT_EQ(back, (std::vector<User_Variable>{{"after", "w"}})) << text;
        }
    }
}

TEST(Preferences_User_Variables, RepeatedNamesAreMarked) {
    const std::vector<User_Variable> list = {{"a", ""}, {"b", ""}, {"a", ""}, {"", ""}, {"", ""}, {"A", ""}};
    // Only the later occurrence is marked, so of the two "a" entries index 2 is true and index 0
    // stays false. Empty names are not treated as repeats, and "A" differs from "a".
    EXPECT_EQ(repeated_user_variable_names(list), (std::vector<bool>{false, false, true, false, false, false}));
}

}  // namespace
