// The three palettes as the main window draws them: the command palette over the default table with
// the bindings in force, a chosen command performed once, a chosen parameter becoming the scroll
// request, and a recent project (newest first) handed to the project shell.
#include "relvyn/ui/palettes.h"

#include "qui/palette.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "project_fixture.h"
#include "qui/shortcuts.h"
#include "qui/window.h"
#include "relvyn/app/app.h"
#include "relvyn/project/project.h"
#include "support/ui_harness.h"

namespace {

using namespace relvyn;
using test_support::Ui_Harness;

// Draws the palettes every frame; `open` opens one window by name the way the main window does.
struct Driver {
    Ui_Harness& ui;
    std::function<void(qui::Context&)> after = [](qui::Context&) {};
    std::string open_request{};

    void frame() {
        ui.advance(1.0 / 60);
        ui.frame([&](qui::Context& c) {
            if (!open_request.empty()) {
                qui::get_window(c, open_request)->open = true;
                open_request.clear();
            }
            palettes(c);
            after(c);
        });
    }
    void open(std::string_view title) {
        ui.frame([](qui::Context&) {});
        open_request = title;
        frame();
        ui.advance(0.2);
        frame();
    }
    void pick(int row) {
        for (int i = 0; i < row; ++i) {
            ui.tap(qui::Key::Down);
            frame();
        }
        ui.tap(qui::Key::Return);
        frame();
    }
};

class Palettes : public project_test::Project_Fixture {
protected:
    Application_Settings saved_settings;
    void SetUp() override {
        Project_Fixture::SetUp();
        saved_settings = application().settings;
        application().settings = Application_Settings();
        application().pending_open_path.clear();
        parameter_scroll_request() = {};
        current_project() = new_project_with_graph();
    }
    void TearDown() override {
        application().settings = saved_settings;
        application().pending_open_path.clear();
        parameter_scroll_request() = {};
        Project_Fixture::TearDown();
    }
};

TEST_F(Palettes, CommandPaletteListsEveryCommandOnceWithTheBindingInForce) {
    Ui_Harness ui({640, 480});
    register_default_shortcuts(ui.ctx());
    const auto items = qui::command_palette_items(ui.ctx(), std::span(palette_commands(), DEFAULT_SHORTCUT_COUNT));
    ASSERT_EQ(items.size(), 104u);
    EXPECT_EQ(items[0].label, "Quit");
    EXPECT_EQ(items[0].detail, "Ctrl+Q");
    bool seen_debug = false;
    for (const qui::Palette_Item& item : items) {
        EXPECT_NE(item.label, "Open Command Palette");
        if (item.label == "Toggle Debug") {
            seen_debug = true;
            EXPECT_EQ(item.detail, "");  // "ctrl+d" stays with "duplicate"
        }
        if (item.label == "Duplicate") { EXPECT_EQ(item.detail, "Ctrl+D"); }
        if (item.label == "Zoom In") { EXPECT_EQ(item.detail, "Ctrl+="); }  // the first of its two strokes
    }
    EXPECT_TRUE(seen_debug);
}

TEST_F(Palettes, AChosenCommandIsPerformedOnce) {
    Ui_Harness ui({640, 480});
    register_default_shortcuts(ui.ctx());
    int quits = 0;
    Driver d{ui};
    d.after = [&](qui::Context& c) { quits += qui::was_command_performed(c, "quit") ? 1 : 0; };
    d.open("Command Palette");
    d.pick(0);
    d.frame();
    d.frame();
    EXPECT_EQ(quits, 1);
}

TEST_F(Palettes, AChosenParameterIsSelectedAndAsksTheParameterListToScroll) {
    graph::Node* noise = add_node(current_project()->graph, "Node_Heightmap_Noise");
    ASSERT_NE(noise, nullptr);
    Ui_Harness ui({640, 480});
    Driver d{ui};

    // The node's own entry: selected, no scroll request.
    d.open("Parameter Palette");
    d.pick(0);
    EXPECT_EQ(current_project()->graph->active_node_id, noise->id);
    EXPECT_FALSE(parameter_scroll_request().pending);

    // Its first parameter: the request carries the index and the UI time of the choice.
    d.open("Parameter Palette");
    d.pick(1);
    const Parameter_Scroll_Request request = parameter_scroll_request();
    EXPECT_TRUE(request.pending);
    EXPECT_GE(request.index, 0);
    EXPECT_EQ(request.time, ui.ctx().current_time);
}

TEST_F(Palettes, TheNewestRecentProjectComesFirstAndGoesToTheProjectShell) {
    application().settings.recent_projects = {"/nowhere/old.relvyn", "/nowhere/new.relvyn"};
    Ui_Harness ui({640, 480});
    Driver d{ui};
    d.open("Project Palette");
    d.pick(0);
    EXPECT_EQ(application().pending_open_path, "/nowhere/new.relvyn");
}

}  // namespace
