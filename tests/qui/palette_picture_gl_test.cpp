// Pictures of the palettes and the debug panel for review, drawn by the headless harness through the
// "gl" back end with the built-in icon set baked: the command palette filtered by "sav" with its matches
// highlighted, the debug panel with open and closed sections, and the debug-variables window. Saved under
// <build>/test_output/ui_harness and sampled at a few pixels with a tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "qam/formats.h"
#include "qam/qam.h"
#include "qio/qio.h"
#include "qts/qts.h"
#include "qui/debug_panel.h"
#include "qui/icons.h"
#include "qui/palette.h"
#include "qui/shortcuts.h"
#include "qui/window.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using test_support::Harness_Backend;
using test_support::Ui_Harness;

class Palette_Picture : public ::testing::Test {
protected:
    qts::Context tasks;
    bool tasks_started = false;
    qio::Context* files = nullptr;
    qam::Context* assets = nullptr;
    std::unique_ptr<Ui_Harness> ui;
    Icon_Textures textures;

    // A harness of the size on the GL back end with the built-in icons and the shadow baked.
    bool start(Int2 size) {
        ui = std::make_unique<Ui_Harness>(size, true, Harness_Backend::Gl);
        if (!ui->gl_skip_reason.empty()) return false;
        ui->window_rect = {0, 0, size[0], size[1]};
        tasks_started = qts::init(tasks, 2);
        files = &qio::global_context();
        files->mem_mount =
            qio::mount(files, "mem", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::mem_operations, {}).value;
        assets = new qam::Context();
        EXPECT_TRUE(tasks_started && files->mem_mount &&
                    qam::start_up(assets, &tasks, files, qam::image_reader_rows(), qam::image_writer_rows()));
        ui->ctx().qam_ctx = assets;
        ui->renderer().qam_ctx = assets;
        register_builtin_icons(ui->ctx());
        textures = bake_icons(ui->ctx());
        EXPECT_TRUE(textures.icons && textures.shadow);
        return textures.icons && textures.shadow;
    }

    void TearDown() override {
        if (ui) {
            renderer::Renderer& r = ui->renderer();
            if (r.backend && textures.shadow) r.backend->texture_destroy(r.ctx, textures.shadow);
            if (r.backend && textures.icons) r.backend->texture_destroy(r.ctx, textures.icons);
            ui.reset();
        }
        if (assets) {
            if (tasks_started) qam::fini(assets);
            delete assets;
        }
        if (files) {
            qio::fini(files);
            files->mem_mount = nullptr;
        }
        if (tasks_started) qts::fini(tasks);
        core::free_all_temp();
    }

    // One frame: the icon atlas and the shadow are referenced first, so they get their fixed ids.
    void frame(const std::function<void(Context&)>& body) {
        ui->advance(1.0 / 60);
        ui->frame([&](Context& c) {
            renderer::Renderer& r = c.renderer;
            EXPECT_EQ(r.backend->texture_reference(r.ctx, textures.icons).id, u32(Texture_Id::Icons));
            EXPECT_EQ(r.backend->texture_reference(r.ctx, textures.shadow).id, u32(Texture_Id::Shadow));
            body(c);
        });
        core::free_all_temp();
    }

    std::array<int, 3> rgb(int x, int y) const {
        const auto p = ui->picture().at(x, y);
        return {p[0], p[1], p[2]};
    }
    static int distance(std::array<int, 3> a, std::array<int, 3> b) {
        return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
    }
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
