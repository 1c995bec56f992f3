// The selection set over five items in a row: click rules, the rubber-band box with and without a Ctrl
// base, forgetting items that were not announced, and drag detection.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "qui/selection.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using test_support::Ui_Harness;

// Five items 60 x 40 at x = 100, 200, ..., 500, y = 100; item i is keyed by &items[i].
struct Editor {
    std::array<int, 5> items{};
    Selection<int*> sel;
    std::array<bool, 5> shown{true, true, true, true, true};

    static Rect rect_of(int i) { return {100 + 100 * i, 100, 60, 40}; }
    static Int2 centre_of(int i) { return {130 + 100 * i, 120}; }

    void frame(Ui_Harness& ui) {
        ui.frame([&](Context& c) {
            begin_items(c, sel);
            for (int i = 0; i < 5; ++i) {
                if (!shown[usize(i)]) continue;
                const u64 id = get_id(c, "item" + std::to_string(i));
                update_control(c, id, rect_of(i));
                c.last_id = id;
                c.last_rect = rect_of(i);
                update_item(c, sel, &items[usize(i)]);
            }
            end_items(c, sel);
        });
    }
    std::set<int> selected() const {
        std::set<int> out;
        for (const auto& [k, v] : sel.selected) {
            EXPECT_TRUE(v);
            out.insert(int(k - items.data()));
        }
        return out;
    }
};

Key key_of(Modifier_Key m) {
    return m == Modifier_Key::Ctrl ? Key::Left_Ctrl : m == Modifier_Key::Shift ? Key::Left_Shift : Key::Left_Alt;
}

TEST(Selection, ClickRules) {
    struct Case {
        const char* what;
        std::set<int> before;
        std::initializer_list<Modifier_Key> mods;
        Mouse_Button button;
        int item;
        std::set<int> after;
        bool pressed;  // item_pressed right after the press
    };
    const Case cases[] = {
        {"plain on unselected", {0, 1}, {}, Mouse_Button::Left, 2, {2}, true},
        {"ctrl adds", {0, 1}, {Modifier_Key::Ctrl}, Mouse_Button::Left, 2, {0, 1, 2}, true},
        {"ctrl removes", {0, 1}, {Modifier_Key::Ctrl}, Mouse_Button::Left, 1, {0}, true},
        {"plain on selected keeps", {0, 1, 3}, {}, Mouse_Button::Left, 1, {0, 1, 3}, true},
        {"shift is a plain click", {0, 1}, {Modifier_Key::Shift}, Mouse_Button::Left, 2, {2}, true},
        {"ctrl+shift is a plain click", {0, 1}, {Modifier_Key::Ctrl, Modifier_Key::Shift}, Mouse_Button::Left, 1,
         {0, 1}, true},
        {"right on unselected", {0, 1}, {}, Mouse_Button::Right, 3, {3}, true},
        {"right on selected keeps", {0, 1}, {}, Mouse_Button::Right, 0, {0, 1}, true},
        {"middle changes nothing", {0, 1}, {}, Mouse_Button::Middle, 3, {0, 1}, false},
    };
    for (const Case& k : cases) {
        Ui_Harness ui;
        Editor e;
        for (int i : k.before) select(e.sel, &e.items[usize(i)]);
        for (Modifier_Key m : k.mods) ui.key_press(key_of(m));
        const Int2 p = Editor::centre_of(k.item);
        ui.move(p[0], p[1]);
        e.frame(ui);
        e.frame(ui);  // the window takes the hover, then the item
        ui.press(k.button);
        e.frame(ui);
        EXPECT_EQ(e.selected(), k.after) << k.what;
        // item_pressed survives the press frame only for a left press (the held buttons are exactly {Left}).
        if (k.button == Mouse_Button::Left) {
            EXPECT_EQ(e.sel.item_pressed, k.pressed) << k.what;
        }
        EXPECT_FALSE(e.sel.box_selecting) << k.what;
        ui.release(k.button);
        e.frame(ui);
        EXPECT_EQ(e.selected(), k.after) << k.what;
        EXPECT_FALSE(e.sel.item_pressed) << k.what;
        EXPECT_FALSE(e.sel.dragging) << k.what;
    }
}

TEST(Selection, PressModifiersTakenOnLeftPressOnly) {
    Ui_Harness ui;
    Editor e;
    ui.move(700, 300);
    e.frame(ui);
    ui.key_press(Key::Left_Shift);
    ui.key_press(Key::Left_Alt);
    ui.press();
    e.frame(ui);
    EXPECT_EQ(e.sel.press_modifiers, (Modifier_Set{Modifier_Key::Shift, Modifier_Key::Alt}));
    ui.release();
    ui.key_release(Key::Left_Shift);
    ui.key_release(Key::Left_Alt);
    e.frame(ui);
    ui.key_press(Key::Left_Ctrl);
    ui.press(Mouse_Button::Right);
    e.frame(ui);
    EXPECT_EQ(e.sel.press_modifiers, (Modifier_Set{Modifier_Key::Shift, Modifier_Key::Alt}));
    ui.release(Mouse_Button::Right);
    ui.press();
    e.frame(ui);
    EXPECT_EQ(e.sel.press_modifiers, (Modifier_Set{Modifier_Key::Ctrl}));
}

// A box from (90, 80) dragged right: frame by frame the selection is exactly the items under it. The
// box is updated after the items (at the end of the frame), so the items follow it one frame later.
TEST(Selection, BoxWithoutCtrlFollowsTheBox) {
    Ui_Harness ui;
    Editor e;
    select(e.sel, &e.items[4]);
    ui.move(90, 80);
    e.frame(ui);
    ui.press();
    e.frame(ui);
    EXPECT_TRUE(e.sel.box_selecting);
    EXPECT_TRUE(e.sel.box_base.empty());
    struct Step {
        i32 x, y;
        std::set<int> sel;
    };
    // x 100 is where item 0 begins: a box ending there only touches it. y 100 likewise for the top edge.
    for (Step s : {Step{100, 150, {}}, Step{101, 150, {0}}, Step{350, 150, {0, 1, 2}}, Step{350, 100, {}},
                   Step{350, 101, {0, 1, 2}}, Step{250, 150, {0, 1}}, Step{550, 150, {0, 1, 2, 3, 4}},
                   Step{350, 150, {0, 1, 2}}}) {
        ui.move(s.x, s.y);
        e.frame(ui);
        EXPECT_EQ(e.sel.box_rect, (Rect{90, std::min(80, s.y), s.x - 90, std::abs(s.y - 80)}));
        e.frame(ui);
        EXPECT_EQ(e.selected(), s.sel) << s.x << "," << s.y;
    }
    ui.release();
    e.frame(ui);
    EXPECT_FALSE(e.sel.box_selecting);
    EXPECT_EQ(e.selected(), (std::set<int>{0, 1, 2}));
    // The next box without Ctrl starts from nothing, even over the old selection's items.
    ui.move(390, 80);
    e.frame(ui);
    ui.press();
    ui.move(470, 130);
    e.frame(ui);
    e.frame(ui);
    EXPECT_EQ(e.selected(), (std::set<int>{3}));
}

TEST(Selection, CtrlBoxTogglesAgainstTheSelectionAtItsStart) {
    Ui_Harness ui;
    Editor e;
    select(e.sel, &e.items[1]);
    select(e.sel, &e.items[4]);
    ui.key_press(Key::Left_Ctrl);
    ui.move(170, 80);  // between items 0 and 1
    e.frame(ui);
    ui.press();
    e.frame(ui);
    e.frame(ui);  // the box began last frame: the base is taken now
    EXPECT_EQ(e.sel.box_base.size(), 2u);
    ui.move(350, 130);  // over items 1 and 2
    e.frame(ui);
    e.frame(ui);
    EXPECT_EQ(e.selected(), (std::set<int>{2, 4}));
    ui.move(250, 130);  // item 2 leaves the box: back to its state at the start
    e.frame(ui);
    e.frame(ui);
    EXPECT_EQ(e.selected(), (std::set<int>{4}));
    ui.move(350, 130);
    e.frame(ui);
    e.frame(ui);
    ui.release();
    e.frame(ui);
    EXPECT_EQ(e.selected(), (std::set<int>{2, 4}));
    // Ctrl released before the next box: no base, the box alone decides.
    ui.key_release(Key::Left_Ctrl);
    ui.move(170, 80);
    e.frame(ui);
    ui.press();
    e.frame(ui);
    e.frame(ui);
    EXPECT_TRUE(e.sel.box_base.empty());
    ui.move(350, 130);
    e.frame(ui);
    e.frame(ui);
    EXPECT_EQ(e.selected(), (std::set<int>{1, 2}));
}

TEST(Selection, BoxBlockedByShiftAltOrAnActiveWidget) {
    for (int k = 0; k < 3; ++k) {
        Ui_Harness ui;
        Editor e;
        select(e.sel, &e.items[0]);
        if (k == 0) ui.key_press(Key::Left_Shift);
        if (k == 1) ui.key_press(Key::Left_Alt);
        ui.move(90, 80);
        e.frame(ui);
        ui.press();
        if (k == 2) ui.ctx().active_id = 12345;
        e.frame(ui);
        ui.move(350, 130);
        e.frame(ui);
        EXPECT_FALSE(e.sel.box_selecting) << k;
        EXPECT_EQ(e.selected(), (std::set<int>{0})) << k;
    }
}

TEST(Selection, ItemsNotAnnouncedLeaveTheSelection) {
    Ui_Harness ui;
    Editor e;
    for (int i : {0, 2, 3}) select(e.sel, &e.items[usize(i)]);
    e.shown[2] = false;
    e.frame(ui);
    EXPECT_EQ(e.selected(), (std::set<int>{0, 3}));
    e.shown[2] = true;
    e.frame(ui);
    EXPECT_EQ(e.selected(), (std::set<int>{0, 3}));
    // An item hidden during a box is purged after the box has selected it.
    ui.move(90, 80);
    e.frame(ui);
    ui.press();
    ui.move(350, 130);
    e.frame(ui);
    e.shown[1] = false;
    e.frame(ui);
    EXPECT_EQ(e.selected(), (std::set<int>{0, 2}));
}

TEST(Selection, DraggingStartsPastTheThresholdAndEndsWithTheLeftButton) {
    struct Case {
        i32 dx;
        bool drags;
    };
    for (Case k : {Case{0, false}, Case{1, false}, Case{40, true}}) {
        Ui_Harness ui;
        Editor e;
        select(e.sel, &e.items[0]);
        select(e.sel, &e.items[1]);
        const Int2 p = Editor::centre_of(1);
        ui.move(p[0], p[1]);
        e.frame(ui);
        e.frame(ui);
        ui.press();
        e.frame(ui);
        EXPECT_TRUE(e.sel.item_pressed);
        EXPECT_FALSE(e.sel.dragging);
        ui.move(p[0] + k.dx, p[1]);
        e.frame(ui);
        EXPECT_EQ(e.sel.dragging, k.drags) << k.dx;
        EXPECT_EQ(e.selected(), (std::set<int>{0, 1}));
        if (k.drags) {
            // Another button joining ends the drag.
            ui.press(Mouse_Button::Right);
            e.frame(ui);
            EXPECT_FALSE(e.sel.dragging);
            EXPECT_FALSE(e.sel.item_pressed);
            ui.release(Mouse_Button::Right);
        }
        ui.release();
        e.frame(ui);
        EXPECT_FALSE(e.sel.dragging) << k.dx;
        EXPECT_FALSE(e.sel.item_pressed) << k.dx;
    }
}

// An editor frees a selected item while its drag goes on: deselect forgets it at once, so the rest of
// the frame and the next frames never see the freed record.
TEST(Selection, DeselectFreedItemDuringDrag) {
    Ui_Harness ui;
    Selection<int*> sel;
    std::array<int*, 3> items{new int(0), new int(1), new int(2)};
    std::array<bool, 3> alive{true, true, true};
    const auto frame = [&](bool free_selected) {
        ui.frame([&](Context& c) {
            begin_items(c, sel);
            for (usize i = 0; i < 3; ++i) {
                if (!alive[i]) continue;
                const Rect r{100 + 100 * i32(i), 100, 60, 40};
                const u64 id = get_id(c, "item" + std::to_string(i));
                update_control(c, id, r);
                c.last_id = id;
                c.last_rect = r;
                update_item(c, sel, items[i]);
            }
            if (free_selected) {
                for (usize i = 0; i < 3; ++i)
                    if (alive[i] && sel.selected.contains(items[i])) {
                        deselect(sel, items[i]);
                        delete items[i];
                        alive[i] = false;
                    }
            }
            // The drag step of an editor: every selected item written through its pointer.
            if (sel.dragging)
                for (const auto& [k, v] : sel.selected) *k += 10;
            end_items(c, sel);
        });
    };
    ui.move(90, 80);
    frame(false);
    ui.press();
    ui.move(250, 130);
    frame(false);
    frame(false);
    ui.release();
    frame(false);
    ASSERT_EQ(sel.selected.size(), 2u);
    ui.move(130, 120);
    frame(false);
    frame(false);
    ui.press();
    frame(false);
    ui.move(160, 120);
    frame(false);
    ASSERT_TRUE(sel.dragging);
    frame(true);  // Delete while dragging
    EXPECT_TRUE(sel.selected.empty());
    ui.move(180, 120);
    frame(false);
    EXPECT_EQ(*items[2], 2);
    ui.release();
    frame(false);
    delete_selection(sel);
    EXPECT_TRUE(sel.selected.empty() && sel.touched.empty() && sel.box_base.empty());
    delete items[2];
}

TEST(Selection, EntityKeysHashTheReferencedAddress) {
    graph::Node n1, n2;
    graph::Entity_Ptr a = &n1, b = &n2;
    EXPECT_EQ(selection_key_address(a), reinterpret_cast<std::uintptr_t>(&n1));
    Selection<graph::Entity_Ptr> sel;
    select(sel, a);
    select(sel, b);
    select(sel, graph::Entity_Ptr(&n1));
    EXPECT_EQ(sel.selected.size(), 2u);
    deselect(sel, graph::Entity_Ptr(&n2));
    EXPECT_TRUE(sel.selected.contains(a));
    EXPECT_FALSE(sel.selected.contains(b));
}

TEST(Selection, SelectAutomationKeys) {
    std::array<std::array<curve::Key, 2>, 4> keys{};
    graph::Node node;
    graph::Automation& a = node.parameter_automation[3];
    for (usize l = 0; l < 4; ++l)
        for (curve::Key& k : keys[l]) a.lanes[l].keys.push_back(&k);
    struct Case {
        i64 parameter, lane;
        std::set<const curve::Key*> want;
    };
    const Case cases[] = {
        {3, 1, {&keys[1][0], &keys[1][1]}},
        {3, -1,
         {&keys[0][0], &keys[0][1], &keys[1][0], &keys[1][1], &keys[2][0], &keys[2][1], &keys[3][0], &keys[3][1]}},
        {5, -1, {}},
    };
    for (const Case& k : cases) {
        Selection<curve::Key*> sel;
        select_automation_keys(sel, &node, k.parameter, k.lane);
        std::set<const curve::Key*> got;
        for (const auto& [key, v] : sel.selected) got.insert(key);
        EXPECT_EQ(got, k.want) << k.parameter << " " << k.lane;
    }
    for (auto& l : a.lanes) l.keys.clear();
}

}  // namespace
