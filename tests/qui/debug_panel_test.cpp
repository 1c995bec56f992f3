// The debug panel's pieces through the headless harness, over a temporary installation folder mounted
// as "exe": the section flags read from ".debug_ui" when the state is made (short, missing and damaged
// files), toggling a header by a click, the 64 bytes written at `fini_context` and read back by a second
// context, headers past the 64th, the checkbox row, and `human_size_bytes`.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/context.h"
#include "qio/qio.h"
#include "qui/debug_panel.h"
#include "qui/layout.h"
#include "qui/style.h"
#include "qui/window.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using renderer::Prim_Kind;
using test_support::Ui_Harness;

// A temporary folder mounted as the installation folder "exe" of the global file-system context.
class Debug_Panel : public testing::Test {
protected:
    void SetUp() override {
        std::string base = std::filesystem::temp_directory_path().string() + "/qui_debug_panel_XXXXXX";
        ASSERT_NE(mkdtemp(base.data()), nullptr);
        tmp = base;
        vfs = &qio::global_context();
        ASSERT_TRUE(vfs->mounts.empty()) << "an earlier test left a mount behind";
        auto [sys, sys_ok] = qio::mount(vfs, "sys", qio::Mount_Flag::READ, &qio::sys_operations, {});
        ASSERT_TRUE(sys_ok);
        vfs->sys_mount = sys;
        constexpr u8 rw = u8(qio::File_Flag::READ | qio::File_Flag::WRITE);
        auto [exe, ok] = qio::mount(vfs, "exe", u8(qio::Mount_Flag::READ | qio::Mount_Flag::WRITE), &qio::path_operations,
                                    qio::Mount_Request::from_string(rw, tmp));
        ASSERT_TRUE(ok);
    }
    void TearDown() override {
        qio::fini(vfs);
        std::error_code ec;
        std::filesystem::remove_all(tmp, ec);
        core::free_all_temp();
    }

    std::string file() const { return tmp + "/.debug_ui"; }
    void write_settings(std::vector<u8> bytes) {
        std::ofstream out(file(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::vector<u8> read_settings() {
        std::ifstream in(file(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::string tmp;
    qio::Context* vfs = nullptr;
};

// One frame of a panel with `count` sections, as the application draws it; returns the open flags.
std::vector<bool> panel_frame(Ui_Harness& ui, int count, Debug_Panel_State** state_out = nullptr) {
    std::vector<bool> open;
    ui.advance(1.0 / 60);
    ui.frame([&](Context& c) {
        layout_row(c, {Unit(0)}, {Unit(560)}, true);
        Debug_Panel_State* state = begin(c);
        for (int i = 0; i < count; ++i) open.push_back(panel_section_header(c, state, "Section " + std::to_string(i)));
        pop_size(c);
        pop_font(c);
        pop_font(c);
        end_panel(c);
        state->previous_frame_time = c.current_time;
        if (state_out) *state_out = state;
    });
    return open;
}

// The headers' fills (rects in `Background3`) of the last frame, top first.
std::vector<test_support::Decoded_Primitive> header_fills(Ui_Harness& ui) {
    std::vector<test_support::Decoded_Primitive> out;
    for (const auto& p : ui.decode().primitives)
        if (p.kind == Prim_Kind::Rect && p.color == ui.ctx().style.color(Color_Id::Background3)) out.push_back(p);
    return out;
}

TEST_F(Debug_Panel, SectionFlagsComeFromTheSettingsFile) {
    struct Case {
        const char* name;
        bool write;
        std::vector<u8> bytes;
        std::vector<bool> expected;  // of the first five sections
    };
    const Case cases[] = {
        {"three bytes", true, {1, 0, 1}, {true, false, true, false, false}},
        {"missing", false, {}, {false, false, false, false, false}},
        {"empty", true, {}, {false, false, false, false, false}},
        {"damaged bytes", true, {0, 2, 255, 0, 1}, {false, true, true, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file());
        if (c.write) write_settings(c.bytes);
        {
            Ui_Harness ui;
            Debug_Panel_State* state = nullptr;
            EXPECT_EQ(panel_frame(ui, 5, &state), c.expected);
            ASSERT_NE(state, nullptr);
            EXPECT_EQ(state->settings_path, "exe://.debug_ui");
            EXPECT_EQ(state->section_index, 5);
            for (usize i = 5; i < debug_panel_section_count; ++i) EXPECT_FALSE(state->open[i]) << i;
            // Read once: a file changed later does not reach the running panel.
            write_settings(std::vector<u8>(64, 1));
            EXPECT_EQ(panel_frame(ui, 5), c.expected);
            EXPECT_EQ(header_fills(ui).size(), 5u);
        }
        // Written at shutdown: the 64 flags, one byte each.
        std::vector<u8> written(64, 0);
        for (usize i = 0; i < c.expected.size(); ++i) written[i] = c.expected[i] ? 1 : 0;
        EXPECT_EQ(read_settings(), written);
    }
}

TEST_F(Debug_Panel, ClickingAHeaderTogglesItAndTheStateSurvivesARestart) {
    write_settings({1, 0, 1});
    {
        Ui_Harness ui;
        panel_frame(ui, 4);
        const auto fills = header_fills(ui);
        ASSERT_EQ(fills.size(), 4u);
        // The header spans the panel from edge to edge (the clip rect cuts it).
        EXPECT_LT(fills[1].x, 0);
        EXPECT_GT(fills[1].w, 800);
        const i32 y1 = i32(fills[1].y + fills[1].h / 2);
        const i32 y2 = i32(fills[2].y + fills[2].h / 2);
        for (i32 y : {y1, y2}) {
            ui.move(300, y);
            panel_frame(ui, 4);
            ui.press();
            panel_frame(ui, 4);
            ui.release();
            panel_frame(ui, 4);
        }
        EXPECT_EQ(panel_frame(ui, 4), (std::vector<bool>{true, true, false, false}));
    }
    std::vector<u8> expected(64, 0);
    expected[0] = expected[1] = 1;
    EXPECT_EQ(read_settings(), expected);

    Ui_Harness second;
    EXPECT_EQ(panel_frame(second, 4), (std::vector<bool>{true, true, false, false}));
}

// A header past the 64th has no flag: it is drawn closed, a click on it changes nothing, and the state
// around the flags stays intact.
TEST_F(Debug_Panel, HeadersPastTheLastFlagStayClosed) {
    write_settings(std::vector<u8>(64, 1));
    Ui_Harness ui;
    auto frame = [&](std::vector<bool>* open) {
        ui.advance(1.0 / 60);
        ui.frame([&](Context& c) {
            layout_row(c, {Unit(0)}, {Unit(560)}, true);
            Debug_Panel_State* state = begin(c);
            state->section_index = 64;  // as if 64 headers came before, out of view
            open->push_back(panel_section_header(c, state, "Extra"));
            open->push_back(panel_section_header(c, state, "Extra 2"));
            EXPECT_EQ(state->section_index, 66);
            EXPECT_EQ(state->settings_path, "exe://.debug_ui");
            pop_size(c);
            pop_font(c);
            pop_font(c);
            end_panel(c);
        });
    };
    std::vector<bool> open;
    frame(&open);
    const auto fills = header_fills(ui);
    ASSERT_EQ(fills.size(), 2u);
    ui.move(300, i32(fills[0].y + fills[0].h / 2));
    frame(&open);
    ui.press();
    frame(&open);
    ui.release();
    frame(&open);
    frame(&open);
    for (bool b : open) EXPECT_FALSE(b);
}

TEST_F(Debug_Panel, CheckboxRowTogglesItsValue) {
    Ui_Harness ui;
    bool value = false;
    Rect box;
    auto frame = [&] {
        ui.advance(1.0 / 60);
        ui.frame([&](Context& c) {
            layout_row(c, {Unit(0)}, {Unit(560)}, true);
            begin(c);
            panel_checkbox(c, "Show Bounds", &value);
            box = c.last_rect;
            panel_checkbox(c, "Null Value", nullptr);
            pop_size(c);
            pop_font(c);
            pop_font(c);
            end_panel(c);
        });
    };
    frame();
    EXPECT_GE(box.x, 120);  // after the 120-unit label column
    ui.move(box.x + 5, box.y + box.h / 2);
    for (bool expected : {true, false}) {
        frame();
        ui.press();
        frame();
        ui.release();
        frame();
        EXPECT_EQ(value, expected);
    }
    EXPECT_TRUE(ui.assertions.empty());
}

TEST(Human_Size_Bytes, CutsToTwoDecimalsInTheLargestUnit) {
    const u64 k = 1024;
    const std::pair<u64, const char*> cases[] = {
        {0, "0.00 B"},
        {1023, "1023.00 B"},
        {1024, "1.00 KiB"},
        {1535, "1.49 KiB"},
        {1'048'575, "1023.99 KiB"},
        {1'048'576, "1.00 MiB"},
        {k * k * k * 5 / 2, "2.50 GiB"},
        {k * k * k * k, "1.00 TiB"},
        {k * k * k * k * k - 1, "1023.99 TiB"},
        {k * k * k * k * k, "1.00 PiB"},                 // no longer ends the program
        {k * k * k * k * k * k * 3 / 2, "1.50 EiB"},
        {~u64(0), "16.00 EiB"},
    };
    for (const auto& [count, text] : cases) EXPECT_EQ(human_size_bytes(count), text) << count;
    core::free_all_temp();
}

}  // namespace
