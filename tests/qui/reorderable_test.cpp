// Reorderable lists: drops through `move_element`, the marker in the gap, presses below the last row and a
// list that is not drawn during the release.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "qui/draw.h"
#include "qui/reorderable/reorderable.h"
#include "qui/style.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using renderer::Prim_Kind;
using test_support::Ui_Harness;

constexpr i32 row_h = 20;

// Five rows of 200 x 20 pixels from the top of the window; returns the rows' cells.
std::vector<Rect> list_frame(Ui_Harness& ui, std::span<int> elements, bool draw = true) {
    std::vector<Rect> cells;
    ui.frame([&](Context& c) {
        if (!draw) return;
        begin_reorderable(c, "#list", {0, 0, 200, 0});
        for (usize i = 0; i < elements.size(); ++i) {
            layout_row(c, {Unit(-200)}, {Unit(-row_h)}, true);
            c.last_rect = layout_next(c);
            cells.push_back(c.last_rect);
            reorderable_item(c);
        }
        move_element(c, elements);
    });
    return cells;
}

constexpr i32 missing = -1'000'000;

i32 marker_y(const Ui_Harness& ui, Color accent, i32* height) {
    for (const auto& p : ui.decode().primitives)
        if (p.kind == Prim_Kind::Rect && p.color == accent && p.w == 200) {
            *height = i32(p.h);
            return i32(p.y);
        }
    return missing;
}

// Presses row `from`, moves to y and releases there; returns the order afterwards.
std::array<int, 5> drag(i32 from, i32 to_y, bool* marker_shown = nullptr) {
    Ui_Harness ui;
    std::array<int, 5> e{0, 1, 2, 3, 4};
    auto cells = list_frame(ui, e);
    ui.move(10, cells[usize(from)].y + 5);
    list_frame(ui, e);
    ui.press();
    list_frame(ui, e);
    ui.move(10, to_y);
    list_frame(ui, e);
    i32 h = 0;
    if (marker_shown) *marker_shown = marker_y(ui, ui.ctx().style.color(Color_Id::Accent), &h) != missing;
    ui.release();
    list_frame(ui, e);
    return e;
}

TEST(Reorderable, MovesThroughMoveElement) {
    Ui_Harness probe;
    std::array<int, 5> e{};
    const auto cells = list_frame(probe, e);
    auto mid = [&](i32 row) { return cells[usize(row)].y + row_h / 2; };
    struct Case {
        i32 from, y;
        std::array<int, 5> order;
        bool marker;
    };
    const Case cases[] = {
        {2, mid(2) - 3, {0, 1, 2, 3, 4}, false},  // upper half of row 2: drop 2
        {2, mid(2) + 3, {0, 1, 2, 3, 4}, false},  // lower half of row 2: drop 3
        {0, mid(4) + 3, {1, 2, 3, 4, 0}, true},   // below the middle of the last row: to 5
        {4, mid(0) - 3, {4, 0, 1, 2, 3}, true},   // above the middle of row 0: to 0
        {1, mid(3) - 3, {0, 2, 1, 3, 4}, true},   // to 3, inserted at 2
        {1, 5000, {0, 2, 3, 4, 1}, true},         // far below the list: the virtual row
    };
    for (const Case& k : cases) {
        bool marker = false;
        EXPECT_EQ(drag(k.from, k.y, &marker), k.order) << k.from << " " << k.y;
        EXPECT_EQ(marker, k.marker) << k.from << " " << k.y;
    }
}

TEST(Reorderable, MarkerCentredInTheGap) {
    for (f64 scale : {1.0, 2.0}) {
        Ui_Harness ui;
        set_ui_scale(ui.ctx(), scale);
        std::array<int, 5> e{0, 1, 2, 3, 4};
        auto cells = list_frame(ui, e);
        ui.move(10, cells[0].y + 5);
        list_frame(ui, e);
        ui.press();
        list_frame(ui, e);
        ui.move(10, cells[3].y + 2);  // drop before row 3
        list_frame(ui, e);
        i32 h = 0;
        const i32 y = marker_y(ui, ui.ctx().style.color(Color_Id::Accent), &h);
        const i32 t = i32(2 * scale), sy = ui.ctx().style.size(Size_Id::Spacing_Y);
        EXPECT_EQ(h, t) << scale;
        EXPECT_EQ(y, cells[3].y - t / 2 - sy / 2) << scale;
        ui.release();
        list_frame(ui, e);
    }
}

TEST(Reorderable, PressBelowLastRowAndUndrawnList) {
    Ui_Harness ui;
    std::array<int, 5> e{0, 1, 2, 3, 4};
    auto cells = list_frame(ui, e);
    // A press just below the last row lands on the virtual row: no move.
    ui.move(10, cells[4].y + row_h + 8);
    list_frame(ui, e);
    ui.press();
    list_frame(ui, e);
    ui.move(10, cells[0].y + 2);
    list_frame(ui, e);
    ui.release();
    list_frame(ui, e);
    EXPECT_EQ(e, (std::array<int, 5>{0, 1, 2, 3, 4}));
    // A list not drawn while the button is released keeps its drag until it is drawn again.
    ui.move(10, cells[0].y + 5);
    list_frame(ui, e);
    ui.press();
    list_frame(ui, e);
    ui.move(10, cells[4].y + 15);
    ui.release();
    list_frame(ui, e, false);
    list_frame(ui, e, false);
    list_frame(ui, e);
    EXPECT_EQ(e, (std::array<int, 5>{1, 2, 3, 4, 0}));
    list_frame(ui, e);
    EXPECT_EQ(e, (std::array<int, 5>{1, 2, 3, 4, 0}));
}

TEST(Reorderable, ShortSliceMovesNothing) {
    Ui_Harness ui;
    std::array<int, 5> e{0, 1, 2, 3, 4};
    std::array<int, 2> shorter{7, 8};
    auto cells = list_frame(ui, e);
    auto rows = [&](std::span<int> slice) {
        ui.frame([&](Context& c) {
            begin_reorderable(c, "#list", {0, 0, 200, 0});
            for (usize i = 0; i < 5; ++i) {
                layout_row(c, {Unit(-200)}, {Unit(-row_h)}, true);
                c.last_rect = layout_next(c);
                reorderable_item(c);
            }
            move_element(c, slice);
        });
    };
    ui.move(10, cells[4].y + 5);
    rows(shorter);
    ui.press();
    rows(shorter);
    ui.move(10, cells[0].y + 2);
    rows(shorter);
    ui.release();
    rows(shorter);  // from 4 is past the two elements
    EXPECT_EQ(shorter, (std::array<int, 2>{7, 8}));
}

}  // namespace
