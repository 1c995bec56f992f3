#pragma once
// Shared by the Project Settings window's tests: the project shell's fixture (file system, node
// registry, stand-in file dialog, application globals) with a headless UI on which the window runs
// frame by frame, opened as the main window opens it, and pointer helpers that find a widget by its id
// (moving the pointer over the window until the widget reports the hover) and click it.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "qui/context.h"
#include "qui/io.h"
#include "relvyn/ui/windows/project_settings.h"
#include "shell_fixture.h"
#include "support/ui_harness.h"

namespace project_settings_test {

using namespace shell_test;

class Project_Settings_Fixture : public Shell_Fixture {
protected:
    std::unique_ptr<test_support::Ui_Harness> ui;
    qui::Int2 last_point{-1, -1};

    void SetUp() override {
        Shell_Fixture::SetUp();
        start_ui();
    }
    void TearDown() override {
        stop_ui();
        Shell_Fixture::TearDown();
    }

    void start_ui(test_support::Harness_Backend backend = test_support::Harness_Backend::Null) {
        ui = std::make_unique<test_support::Ui_Harness>(qui::Int2{800, 600}, true, backend);
        shell_ui_override() = &ui->ctx();
        project_settings_new_tag_text().clear();
        pending_capture() = Pending_Capture{};
        qui::Window* w = qui::get_window(ui->ctx(), PROJECT_SETTINGS_WINDOW);
        ASSERT_NE(w, nullptr);
        w->open = true;
    }
    void stop_ui() {
        shell_ui_override() = nullptr;
        project_settings_new_tag_text().clear();
        pending_capture() = Pending_Capture{};
        ui.reset();
    }

    qui::Context& ctx() { return ui->ctx(); }

    // One frame of the window; `after` runs inside the frame, after the window.
    void frame(const std::function<void(qui::Context&)>& after = {}) {
        ui->raw_frame([&](qui::Context& c) {
            ui_project_settings(c);
            if (after) after(c);
        });
        ui->advance(0.5);  // no two presses count as a double click
    }

    // The id of `label` under the chain of id scopes the window pushes: the window's id (twice: the window
    // and its body panel), then each scope name in order.
    u64 id_in(std::initializer_list<std::string_view> scopes, std::string_view label) {
        qui::Context& c = ctx();
        const u64 window = qui::push_id(c, PROJECT_SETTINGS_WINDOW);
        qui::push_id_raw(c, window);
        for (std::string_view s : scopes) qui::push_id(c, s);
        const u64 id = qui::get_id(c, label);
        for (usize i = 0; i < scopes.size() + 2; ++i) qui::pop_id(c);
        return id;
    }
    u64 panel_id(std::string_view label) { return id_in({"#panel"}, label); }
    u64 thumbnail_id(std::string_view label) { return id_in({"#panel", "#thumbnail_settings"}, label); }
    // The id of a text box bound to a variable (the address's bytes, seeded with the panel's id).
    u64 address_id(const void* variable) {
        qui::Context& c = ctx();
        const u64 window = qui::push_id(c, PROJECT_SETTINGS_WINDOW);
        qui::push_id_raw(c, window);
        qui::push_id(c, "#panel");
        const u64 address = u64(reinterpret_cast<uintptr_t>(variable));
        const u64 id = qui::get_id_bytes(c, &address, sizeof(address));
        for (int i = 0; i < 3; ++i) qui::pop_id(c);
        return id;
    }

    // Moves the pointer over the window (rows first) until the widget `id` is hovered; false when no
    // point of the window hovers it.
    bool point_at(u64 id) {
        frame();
        for (i32 y = 2; y < 500; y += 4)
            for (i32 x = 4; x < 640; x += 12) {
                ui->move(x, y);
                frame();
                if (ctx().hover_id == id) {
                    last_point = {x, y};
                    return true;
                }
            }
        return false;
    }
    bool click(u64 id) {
        if (!point_at(id)) return false;
        ui->press();
        frame();
        ui->release();
        frame();
        return true;
    }
    void select_section(std::string_view label) { ASSERT_TRUE(click(id_in({"#sections"}, label))) << label; }
};

}  // namespace project_settings_test
