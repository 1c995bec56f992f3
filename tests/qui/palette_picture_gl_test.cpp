// Pictures of the palettes and the debug panel for review, drawn by the headless harness through the
// "gl" back end with the built-in icon set baked: the command palette filtered by "sav" with its matches
// highlighted, the debug panel with open and closed sections, and the debug-variables window. Saved under
// <build>/test_output/ui_harness and sampled at a few pixels with a tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "qui/debug_panel.h"
#include "qui/palette.h"
#include "qui/shortcuts.h"
#include "qui/window.h"
#include "picture_fixture.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;

class Palette_Picture : public picture_test::Widget_Picture {
protected:
    Palette_Picture() { seconds_per_frame = 1.0 / 60; }
};

TEST_F(Palette_Picture, CommandPaletteFilteredBySav) {
    if (!start({800, 600})) GTEST_SKIP() << ui->gl_skip_reason;
    add_shortcut(&ui->ctx().io.shortcuts, "Ctrl+S", "save-project");
    add_shortcut(&ui->ctx().io.shortcuts, "Ctrl+Shift+S", "save-project-as");
    add_shortcut(&ui->ctx().io.shortcuts, "Ctrl+O", "open-project");
    const Palette_Command table[] = {
        {"Ctrl+S", "save-project"}, {"Ctrl+Shift+S", "save-project-as"}, {"Ctrl+O", "open-project"},
        {"Ctrl+Z", "undo"},         {"", "export-heightmap"},             {"", "save-all-previews"},
    };
    bool open_request = false;
    auto body = [&](Context& c) {
        if (open_request) {
            get_window(c, "Command Palette")->open = true;
            open_request = false;
        }
        command_palette_window(c, table);
    };
    frame(body);
    open_request = true;
    frame(body);
    ui->advance(0.2);
    frame(body);
    ui->type("sav");
    for (int i = 0; i < 4; ++i) frame(body);
    EXPECT_TRUE(ui->save_png("palette_command_sav"));
    // The palette's 600 x 500 window in the middle stands apart from the root window's background.
    EXPECT_GT(distance(rgb(400, 300), rgb(20, 20)), 6);
}

TEST_F(Palette_Picture, DebugPanelWithOpenAndClosedSections) {
    if (!start({420, 360})) GTEST_SKIP() << ui->gl_skip_reason;
    bool vsync = true;
    auto body = [&](Context& c) {
        layout_row(c, {Unit(0)}, {Unit(-340)}, true);
        Debug_Panel_State* state = begin(c);
        if (c.current_frame <= 1) state->open[0] = state->open[2] = true;  // no settings file here
        if (panel_section_header(c, state, "Frame")) {
            panel_value_row(c, "Frame Rate", "%.1f fps (%.1f ms)", 59.94, 16.68);
            panel_checkbox(c, "VSync", &vsync);
        }
        if (panel_section_header(c, state, "Memory")) panel_value_row(c, "Heap", "%s", "never shown");
        if (panel_section_header(c, state, "Fonts")) {
            panel_value_row(c, "Atlas", "%s", std::string(human_size_bytes(4'194'304)).c_str());
            panel_divider(c);
            panel_value_row(c, "Glyphs", "%d", 312);
        }
        pop_size(c);
        pop_font(c);
        pop_font(c);
        end_panel(c);
        state->previous_frame_time = c.current_time;
    };
    ui->move(400, 350);
    for (int i = 0; i < 4; ++i) frame(body);
    EXPECT_TRUE(ui->save_png("debug_panel_sections"));
    // Header bands stand apart from the rows of an open section.
    EXPECT_GT(distance(rgb(300, 5), rgb(300, 45)), 6);
}

TEST_F(Palette_Picture, DebugVariablesWindow) {
    if (!start({560, 500})) GTEST_SKIP() << ui->gl_skip_reason;
    f64 speed = 12.5;
    f32 gain = 0.75f;
    i64 seed = 1234567;
    i32 steps = -3;
    auto body = [&](Context& c) {
        register_debug_variable(c, "Speed", &speed);
        register_debug_variable(c, "Gain", &gain);
        register_debug_variable(c, "Seed", &seed);
        register_debug_variable(c, "Steps", &steps);
        debug_variables_window(c);
    };
    ui->move(10, 10);
    for (int i = 0; i < 4; ++i) frame(body);
    EXPECT_TRUE(ui->save_png("debug_variables_window"));
    // The first row's label ("Speed") and value ("12.5") are drawn in light text on the dark window.
    auto brightest = [&](int x0, int y0, int x1, int y1) {
        int best = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) best = std::max(best, distance(rgb(x, y), {0, 0, 0}));
        return best;
    };
    EXPECT_GT(brightest(215, 245, 260, 265), 300);
    EXPECT_GT(brightest(345, 245, 380, 265), 300);
    EXPECT_LT(brightest(20, 20, 150, 150), 30);
}

}  // namespace
