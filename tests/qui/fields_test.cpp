// Field rows through the harness: the drag field (steps and clamps, the drag protection, typed editing
// after Ctrl+click or a double click, the pointer warp and the compatibility mode), the path field with a
// stand-in file-dialog provider (chosen, cancelled, the directory and name handed to the dialog, the id
// of the string, the hover after the dialog) and the statistic row's cell.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "qio/dialog.h"
#include "qui/fields.h"
#include "qui/layout.h"
#include "qui/text_edit.h"
#include "support/ui_harness.h"
#include "widget_fixture.h"

namespace {

using namespace qui;
using test_support::Ui_Harness;

// ---- number_drag_unit ----------------------------------------------------------------------------------

class Drag_Field : public ::testing::Test {
protected:
    Ui_Harness ui;
    f64 value = 50;
    f64 min = 1, max = 100, step = 10;
    Rect cell;

    void frame() {
        ui.frame([&](Context& ctx) {
            number_drag_unit(ctx, "drag", &value, "px", min, max, step);
            cell = ctx.last_rect;
        });
        ui.advance(1.0);
    }
    Int2 centre() const { return {cell.x + cell.w / 2, cell.y + cell.h / 2}; }
    // Pointer over the field, hovered, pressed: the frame after the press has the field active.
    Int2 press_on_field() {
        frame();
        const Int2 c = centre();
        ui.move(c[0], c[1]);
        frame();
        frame();
        ui.press();
        frame();
        return c;
    }
};

TEST_F(Drag_Field, StepsClampsAndUnbounded) {
    struct Case {
        const char* what;
        f64 min, max, step, start;
        std::vector<i32> moves;  // pixels right of the press point, one frame each, after the protection
        std::vector<f64> expected;
    };
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    const Case cases[] = {
        {"3 then 5 pixels at step 10", 1, 100, 10, 50, {3, 5}, {80, 100}},
        {"to the left stops at the minimum", 1, 100, 10, 50, {-3, -3}, {20, 1}},
        {"equal bounds: unbounded", 0, 0, 10, 50, {3, 5}, {80, 130}},
        {"a NaN bound: unbounded", nan, 100, 10, 50, {-8}, {-30}},
        {"step 0: one per pixel", 1, 100, 0, 50, {3, 5}, {53, 58}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const usize warps = ui.pointer_warps.size();
        value = c.start;
        min = c.min, max = c.max, step = c.step;
        const Int2 p = press_on_field();
        // One pixel per frame: the four frames of the protection move nothing, the fifth is the first
        // held frame and counts its one pixel (then the pointer is back on the press point).
        for (i32 i = 1; i <= 4; ++i) {
            ui.move(p[0] + i, p[1]);
            frame();
            EXPECT_EQ(value, c.start) << "protected frame " << i;
        }
        ui.move(p[0] + 5, p[1]);
        frame();
        ASSERT_EQ(ui.pointer_warps.size(), warps + 1);
        EXPECT_EQ(ui.ctx().io.mouse_pos, p);
        // Start the table from the value after that first pixel.
        value = c.start;
        for (usize i = 0; i < c.moves.size(); ++i) {
            ui.move(p[0] + c.moves[i], p[1]);
            frame();
            EXPECT_EQ(value, c.expected[i]) << "move " << i;
        }
        ui.release();
        frame();
    }
}

TEST_F(Drag_Field, OnlyHeldFramesCountAndThePointerStaysOnThePressPoint) {
    const Int2 p = press_on_field();
    ui.move(p[0] + 4, p[1]);
    frame();
    EXPECT_EQ(value, 50);  // inside the protection
    ui.move(p[0] + 6, p[1]);
    frame();
    EXPECT_EQ(value, 70);  // the first held frame: 2 pixels since the last frame
    EXPECT_EQ(ui.ctx().io.mouse_cursor, Mouse_Cursor::None);
    ASSERT_EQ(ui.pointer_warps.size(), 1u);
    EXPECT_EQ(ui.pointer_warps[0], p);
    EXPECT_EQ(ui.ctx().io.mouse_pos, p);
    ui.move(p[0] + 1, p[1]);
    frame();
    EXPECT_EQ(value, 80);  // measured from the press point again
    EXPECT_EQ(ui.pointer_warps.size(), 2u);

    // A platform that cannot warp: the pointer stays where it was reported.
    ui.pointer_warp_moves = false;
    ui.move(p[0] + 2, p[1]);
    frame();
    EXPECT_EQ(value, 100);
    EXPECT_EQ(ui.ctx().io.mouse_pos, (Int2{p[0] + 2, p[1]}));
    ui.release();
    frame();
    EXPECT_NE(ui.ctx().io.mouse_cursor, Mouse_Cursor::None);
}

TEST_F(Drag_Field, CompatibilityModeLeavesThePointerAlone) {
    ui.ctx().io.use_mouse_compatibility_mode = true;
    const Int2 p = press_on_field();
    ui.move(p[0] + 5, p[1]);
    frame();
    EXPECT_EQ(value, 100);  // 5 pixels in the first held frame
    value = 50;
    ui.move(p[0] + 6, p[1]);
    frame();
    EXPECT_EQ(value, 60);  // one more pixel of travel, from where the pointer was
    ui.move(p[0] + 3, p[1]);
    frame();
    EXPECT_EQ(value, 30);
    EXPECT_TRUE(ui.pointer_warps.empty());
    EXPECT_EQ(ui.ctx().io.mouse_pos, (Int2{p[0] + 3, p[1]}));
    EXPECT_NE(ui.ctx().io.mouse_cursor, Mouse_Cursor::None);
}

TEST_F(Drag_Field, CtrlClickAndDoubleClickOpenTypedEditingNextFrame) {
    Text_Edit_State& s = ui.ctx().text_edit_state;
    const u64 id = ui.id("drag");
    enum class Click { Plain, Ctrl, Double };
    for (const Click kind : {Click::Plain, Click::Ctrl, Click::Double}) {
        SCOPED_TRACE(int(kind));
        value = 50;
        frame();
        const Int2 c = centre();
        ui.move(c[0], c[1]);
        frame();
        frame();
        if (kind == Click::Ctrl) ui.key_press(Key::Left_Ctrl);
        if (kind == Click::Double) {
            ui.press();  // the first click of the pair, on the same spot and moment
            ui.release();
        }
        ui.press();
        frame();
        ui.release();
        if (kind == Click::Ctrl) ui.key_release(Key::Left_Ctrl);
        EXPECT_EQ(value, 50);
        EXPECT_EQ(s.pending_number_edit, kind == Click::Plain ? 0u : id);
        EXPECT_NE(s.id, id);  // not yet this frame
        frame();
        EXPECT_EQ(s.id == id, kind != Click::Plain);
        EXPECT_EQ(value, 50);
        if (s.id == id) {
            EXPECT_EQ(s.text, "50");
            ui.tap(Key::Escape);
            frame();
            frame();
        }
    }
}

TEST_F(Drag_Field, DrawsTheValueThenTheDimmedUnitOneSpaceLater) {
    widget_test::fake_icons(ui.ctx(), {});
    frame();
    const auto value_glyphs = widget_test::glyphs_in(ui, ui.ctx().style.color(Color_Id::Text));
    const auto unit_glyphs = widget_test::glyphs_in(ui, ui.ctx().style.color(Color_Id::Text_Dim));
    ASSERT_EQ(value_glyphs.size(), 2u);  // "50"
    ASSERT_EQ(unit_glyphs.size(), 2u);   // "px"
    EXPECT_GT(unit_glyphs[0].x, value_glyphs[1].x + value_glyphs[1].w);
    // An empty unit draws only the value.
    ui.frame([&](Context& ctx) { number_drag_unit(ctx, "other", &value, "", min, max, step); });
    EXPECT_EQ(widget_test::glyphs_in(ui, ui.ctx().style.color(Color_Id::Text_Dim)).size(), 0u);
    EXPECT_EQ(widget_test::glyphs_in(ui, ui.ctx().style.color(Color_Id::Text)).size(), 2u);
}

// ---- path_field ----------------------------------------------------------------------------------------

// What the stand-in dialog saw, and how it answers.
struct Dialog_Record {
    std::vector<std::string> calls;  // "open" or "save"
    std::string title, dir, file;
    usize filters = 0;
    std::string answer = "/chosen/height.png";
    bool ok = true;
};
Dialog_Record dialog;

qio::Result<std::string_view> fake_dialog(const char* kind, std::string_view title, std::string_view dir,
                                          std::string_view file, std::span<const qio::File_Filter> filters) {
    dialog.calls.emplace_back(kind);
    dialog.title = title;
    dialog.dir = dir;
    dialog.file = file;
    dialog.filters = filters.size();
    if (!dialog.ok) return {};
    return {dialog.answer, true};
}
const qio::Dialog_Provider fake_provider = {
    "fake",
    [](qio::Context*) -> qio::Result<void*> { return {nullptr, true}; },
    nullptr,
    [](void*, std::string_view t, std::string_view d, std::string_view f, std::span<const qio::File_Filter> fl) {
        return fake_dialog("open", t, d, f, fl);
    },
    [](void*, std::string_view t, std::string_view d, std::string_view f, std::span<const qio::File_Filter> fl) {
        return fake_dialog("save", t, d, f, fl);
    },
    nullptr,
};

class Path_Field : public ::testing::Test {
protected:
    Ui_Harness ui;
    qio::Context* files = &qio::global_context();
    std::string path = "/data/maps/height.png";
    Widget_Result result;
    bool save = false;
    const std::string_view png[1] = {"png"};
    const qio::File_Filter filters[1] = {{"PNG", png}};

    void SetUp() override {
        dialog = Dialog_Record();
        ASSERT_TRUE(files->mounts.empty());
        auto [sys, ok] = qio::mount_unlocked(files, "sys", qio::Mount_Flag::READ, &qio::sys_operations, {});
        ASSERT_TRUE(ok);
        files->sys_mount = sys;
        qio::register_dialog_unlocked(files, fake_provider);
        qio::select_dialog_provider(files, "fake");
        widget_test::fake_icons(ui.ctx(), {"open_finder"});
    }
    void TearDown() override {
        qio::fini_dialog_providers(files);
        qio::fini(files);
    }
    void frame(std::string* p = nullptr) {
        ui.frame([&](Context& ctx) {
            layout_row(ctx, {Unit(300)}, {}, true);
            result = path_field(ctx, p ? p : &path, "Open heightmap", filters, "/default/", save);
        });
        ui.advance(1.0);
    }
    // The browse button sits at the right end of the 300-pixel cell.
    void click_browse() {
        frame();
        const Rect r = ui.ctx().last_rect;
        ui.move(r.x + r.w / 2, r.y + r.h / 2);
        frame();
        frame();
        ui.press();
        frame();
        ui.release();
        frame();
    }
    std::string host(std::string_view dir) { return std::string(qio::dialog_host_path(files, dir).host); }
};

TEST_F(Path_Field, ChosenPathReplacesTheStringCancelLeavesIt) {
    for (const bool ok : {true, false}) {
        for (const bool as_save : {false, true}) {
            SCOPED_TRACE(std::string(ok ? "chosen" : "cancelled") + (as_save ? " save" : " open"));
            path = "/data/maps/height.png";
            dialog.calls.clear();
            dialog.ok = ok;
            save = as_save;
            click_browse();
            ASSERT_EQ(dialog.calls, (std::vector<std::string>{as_save ? "save" : "open"}));
            EXPECT_EQ(dialog.title, "Open heightmap");
            EXPECT_EQ(dialog.filters, 1u);
            EXPECT_EQ(path, ok ? "/chosen/height.png" : "/data/maps/height.png");
            EXPECT_EQ(result.has(Widget_Result::Submit), ok);
            // The hover is cleared whatever the dialog answered.
            EXPECT_EQ(ui.ctx().hover_id, 0u);
            EXPECT_EQ(ui.ctx().hover_priority, -1);
            frame();
            EXPECT_FALSE(result.has(Widget_Result::Submit));
        }
    }
}

TEST_F(Path_Field, TheDialogStartsInTheDirectoryOfThePath) {
    struct Case {
        const char* path;
        const char* dir;  // before the host conversion of the dialog request
        const char* file;
    };
    const Case cases[] = {
        {"/data/maps/height.png", "/data/maps/", "height.png"},
        {"/data/maps/", "/data/maps/", ""},
        {"height.png", "", "height.png"},
        {"", "/default/", ""},
        {"a/b/c", "a/b/", "c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        path = c.path;
        dialog.calls.clear();
        dialog.ok = false;
        click_browse();
        ASSERT_EQ(dialog.calls.size(), 1u);
        EXPECT_EQ(dialog.dir, host(c.dir));
        EXPECT_EQ(dialog.file, c.file);
        EXPECT_EQ(path, c.path);
    }
}

TEST_F(Path_Field, FieldsOnOneStringShareTheirId) {
    std::string other = path;
    u64 own = 0, of_other = 0;
    Rect second, third;  // their browse buttons
    const auto two_fields_and_another = [&] {
        ui.frame([&](Context& ctx) {
            layout_row(ctx, {Unit(300)}, {}, true);
            path_field(ctx, &path, "t", {}, "", false);
            path_field(ctx, &path, "t", {}, "", true);
            second = ctx.last_rect;
            path_field(ctx, &other, "t", {}, "", false);
            third = ctx.last_rect;
            const std::string* a = &path;
            const std::string* b = &other;
            own = get_id_bytes(ctx, &a, sizeof(a));
            of_other = get_id_bytes(ctx, &b, sizeof(b));
        });
        ui.advance(1.0);
    };
    two_fields_and_another();
    // Over the text of the second field, left of its button.
    ui.move(second.x - 20, second.y + second.h / 2);
    two_fields_and_another();
    two_fields_and_another();
    EXPECT_NE(own, of_other);
    EXPECT_EQ(ui.ctx().hover_id, own);
    // Over the third field: the other string's id.
    ui.move(third.x - 20, third.y + third.h / 2);
    two_fields_and_another();
    two_fields_and_another();
    EXPECT_EQ(ui.ctx().hover_id, of_other);
}

// ---- viewport_stat_row --------------------------------------------------------------------------------

TEST(Viewport_Stat_Row, OneCellForBackgroundAndBothTexts) {
    Ui_Harness ui;
    Rect row, after;
    ui.frame([&](Context& ctx) {
        layout_row(ctx, {Unit(300)}, {Unit(24)}, true);
        viewport_stat_row(ctx, "Tris", "12");
        after = layout_next(ctx);
        row = {after.x, after.y - 24 - ctx.style.size(Size_Id::Spacing_Y), 300, 24};
    });
    const auto fills = widget_test::prims(ui, renderer::Prim_Kind::Rect);
    const Color widget = ui.ctx().style.color(Color_Id::Widget);
    bool background = false;
    for (const auto& p : fills)
        if (p.color == widget && i32(p.x) == row.x && i32(p.y) == row.y && i32(p.w) == 300) background = true;
    EXPECT_TRUE(background);
    const auto keys = widget_test::glyphs_in(ui, ui.ctx().style.color(Color_Id::Text_Dim));
    const auto values = widget_test::glyphs_in(ui, ui.ctx().style.color(Color_Id::Text));
    ASSERT_EQ(keys.size(), 4u);
    ASSERT_EQ(values.size(), 2u);
    for (const auto& g : keys) EXPECT_LT(g.y, f32(row.y + 24));
    for (const auto& g : values) {
        EXPECT_LT(g.y, f32(row.y + 24));
        EXPECT_GT(g.x, f32(row.x + 200));  // right-aligned in the last 100 pixels
    }
    EXPECT_GT(after.y, row.y);  // the widget after it gets the next cell
}

TEST(Viewport_Stat_Row, KeysOfTheViewportsStatisticsFitItsBoxBesideTheirValues) {
    // The viewport's statistics box is 190 pixels wide and draws its rows in the small bold font. The
    // glyphs of each key, drawn in a row of that box and in a wide one, are the same: none is cut.
    const auto key_glyphs = [](i32 width, std::string_view key, std::string_view value) {
        Ui_Harness ui;
        ui.frame([&](Context& ctx) {
            push_font(ctx, Font_Id::Font, ctx.style.font(Font_Id::Font_Small_Bold));
            layout_row(ctx, {Unit(-width)}, {Unit(24)}, true);
            viewport_stat_row(ctx, key, value);
            pop_font(ctx);
        });
        std::vector<std::pair<f32, f32>> glyphs;
        for (const auto& g : widget_test::glyphs_in(ui, ui.ctx().style.color(Color_Id::Text_Dim)))
            glyphs.emplace_back(g.uv0_x, g.uv0_y);
        return glyphs;
    };
    struct Row {
        const char* key;
        const char* value;
    };
    const Row rows[] = {{"Update queue", "2403"}, {"UI Framerate", "59.9"}, {"Used VRAM", "512.0 MB"}, {"Rendering", "12.345ms"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        const auto whole = key_glyphs(600, r.key, r.value);
        ASSERT_FALSE(whole.empty());
        EXPECT_EQ(key_glyphs(180, r.key, r.value), whole);
    }
}

}  // namespace
