// The curve editor driven frame by frame through the headless harness: adding keys by double click and
// Shift+click, group drags against the border, the flips of the context menu, the keyboard only after a
// press inside, the last key that is never deleted, tangent handles per selection and mode, the key
// context menu on one or on all selected keys, the curve line (dimmed outside the keys), an empty list,
// editors without width or height, and a deletion in the middle of a drag.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qui/layout.h"
#include "qui/popup.h"
#include "qui/value_curve/editor.h"
#include "support/reusing_allocator.h"
#include "support/ui_harness.h"
#include "widget_fixture.h"

namespace {

using namespace qui;
using namespace qui::value_curve;
using curve::Tangent_Handle_Type;
using curve::Tangent_Mode;
using renderer::Prim_Kind;
using test_support::Ui_Harness;

// The icons the editor and its menus draw, in the order `widget_test::icon_index` numbers them.
enum Icon { Point, Pin, Circle, Check, Blank, Arrow };

void fake_editor_icons(Context& ctx) {
    widget_test::fake_icons(ctx, {"animation_curve_point", "pin", "circle", "check_button", "blank", "scroll_right"},
                           14);
}

usize count_icons(const Ui_Harness& ui, Icon icon) {
    usize n = 0;
    for (const auto& p : widget_test::icon_prims(ui))
        if (widget_test::icon_index(p) == int(icon)) ++n;
    return n;
}

// The editor "Curve" in a cell of w x h pixels (or the queued rect), over keys it owns.
struct Editor {
    Ui_Harness ui;
    curve::Key_List keys;
    Rect rect{};
    Color color{230, 140, 30, 255};
    i32 w = 400, h = 200;
    std::optional<Rect> cell;

    Editor() { fake_editor_icons(ui.ctx()); }
    ~Editor() { curve::clear_keys_array(&keys); }

    // A key with explicit handles (Free, so the end-of-frame tangent update keeps them).
    curve::Key* add(f64 position, f64 value, Tangent_Mode mode = Tangent_Mode::Bezier) {
        curve::add_key_to_array(&keys, false, position, value);
        for (curve::Key* k : keys) {
            if (k->position == position && k->value == value && k->handle_type == Tangent_Handle_Type::Auto_Clamped) {
                k->handle_type = Tangent_Handle_Type::Free;
                k->tangents[0] = {mode, -0.05, 0.1};
                k->tangents[1] = {mode, 0.05, -0.1};
                return k;
            }
        }
        ADD_FAILURE() << "key not added";
        return nullptr;
    }

    void frame() {
        ui.frame([&](Context& c) {
            if (cell) layout_queue_rect(c, *cell);
            else layout_row(c, {Unit(-w)}, {Unit(-h)}, true);
            value_curve_editor(c, "Curve", &keys, color);
            rect = c.last_rect;
        });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // The pointer moves there and rests for three frames (a popup opened in the last frame gets its size
    // and the hover), then a press and a release of the button a frame apart.
    void click(Int2 p, Mouse_Button b = Mouse_Button::Left) {
        ui.move(p[0], p[1]);
        frames(3);
        ui.press(b);
        frame();
        ui.release(b);
        frame();
    }
    // The pointer rests there, then the left button goes down (and stays down).
    void press_at(Int2 p) {
        ui.move(p[0], p[1]);
        frames(2);
        ui.press();
        frame();
    }
    void double_click(Int2 p) {
        click(p);
        ui.press();
        frame();
        ui.release();
        frame();
    }
    // The centre of a key's marker.
    Int2 at(const curve::Key* k) const {
        return {rect.x + i32(std::trunc(f64(rect.w) * k->position)), rect.y + i32(std::trunc((1 - k->value) * f64(rect.h)))};
    }
    Int2 point(f64 position, f64 value) const {
        return {rect.x + i32(std::trunc(f64(rect.w) * position)), rect.y + i32(std::trunc((1 - value) * f64(rect.h)))};
    }

    Curve_Editor_State& state() {
        Context& c = ui.ctx();
        push_id_raw(c, ui.id("Curve"));
        const u64 id = get_id(c, "#object");
        pop_id(c);
        void* const* p = std::get_if<void*>(&c.basic_state.at(id));
        return *static_cast<Curve_Editor_State*>(*p);
    }
    std::set<curve::Key*> selected() {
        std::set<curve::Key*> out;
        for (const auto& [k, v] : state().selection.selected) out.insert(k);
        return out;
    }
    void select_only(std::initializer_list<curve::Key*> ks) {
        state().selection.selected.clear();
        for (curve::Key* k : ks) select(state().selection, k);
    }
    bool sorted() const {
        return std::is_sorted(keys.begin(), keys.end(), [](auto* a, auto* b) { return a->position < b->position; });
    }
};

// Where the rows of a popup opened at p lie, and those of a sub-menu opened from its row `row`.
struct Menu_Geometry {
    Int2 at;
    i32 width, row_h, divider;
    explicit Menu_Geometry(const Context& c, Int2 p)
        : at(p),
          width(c.style.size(Size_Id::Width)),
          row_h(c.style.size(Size_Id::Menu_Item_Height)),
          divider(c.style.size(Size_Id::Divider)) {}
    Int2 row(i32 i) const { return {at[0] + 20, at[1] + i * row_h + row_h / 2}; }
    Int2 sub_row(i32 parent_row, i32 i) const {
        return {at[0] + width + divider + 20, at[1] + (parent_row + i) * row_h + row_h / 2};
    }
};

// ---- adding keys -------------------------------------------------------------------------------------------

TEST(Curve_Editor, AddsKeysUnderThePointerOnlyInEmptySpace) {
    struct Case {
        const char* what;
        bool double_click;
        std::initializer_list<Key> held;
        bool on_key;
        bool added;
    };
    const Case cases[] = {
        {"double click", true, {}, false, true},
        {"shift+click", false, {Key::Left_Shift}, false, true},
        {"plain click", false, {}, false, false},
        {"ctrl+click", false, {Key::Left_Ctrl}, false, false},
        {"ctrl+shift+click", false, {Key::Left_Ctrl, Key::Left_Shift}, false, false},
        {"double click on a key", true, {}, true, false},
        {"shift+click on a key", false, {Key::Left_Shift}, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Editor e;
        curve::Key* a = e.add(0.2, 0.3);
        e.add(0.8, 0.6);
        e.frame();
        const Int2 p = k.on_key ? e.at(a) : Int2{e.rect.x + 157, e.rect.y + 61};
        for (Key m : k.held) e.ui.key_press(m);
        if (k.double_click) e.double_click(p);
        else e.click(p);
        ASSERT_EQ(e.keys.size(), k.added ? 3u : 2u);
        EXPECT_TRUE(e.sorted());
        if (!k.added) continue;
        const curve::Key* n = e.keys[1];
        EXPECT_DOUBLE_EQ(n->position, 157.0 / e.rect.w);
        EXPECT_DOUBLE_EQ(n->value, 1.0 - 61.0 / e.rect.h);
        EXPECT_FALSE(e.selected().contains(const_cast<curve::Key*>(n)));
    }
}

// ---- moving ------------------------------------------------------------------------------------------------

TEST(Curve_Editor, GroupDragAgainstTheBorderKeepsItsShape) {
    Editor e;
    curve::Key* a = e.add(0.1, 0.5);
    curve::Key* b = e.add(0.3, 0.2);
    curve::Key* c = e.add(0.6, 0.8);
    e.frame();
    e.click(e.at(a));
    e.ui.key_press(Key::Left_Ctrl);
    e.click(e.at(b));
    e.ui.key_release(Key::Left_Ctrl);
    ASSERT_EQ(e.selected(), (std::set<curve::Key*>{a, b}));
    // Press on b and drag far left and down, past both borders: a stops at position 0, b at value 0.
    Int2 p = e.at(b);
    e.press_at(p);
    for (int i = 0; i < 4; ++i) {
        p = {p[0] - 30, p[1] + 20};
        e.ui.move(p[0], p[1]);
        e.frame();
        EXPECT_TRUE(e.state().selection.dragging);
    }
    e.ui.release();
    e.frame();
    EXPECT_FALSE(e.state().selection.dragging);
    EXPECT_EQ(a->position, 0.0);
    EXPECT_EQ(b->value, 0.0);
    EXPECT_NEAR(b->position - a->position, 0.2, 1e-12);
    EXPECT_NEAR(a->value - b->value, 0.3, 1e-12);
    EXPECT_EQ(c->position, 0.6);
    EXPECT_EQ(c->value, 0.8);
    // A drag within the square moves by the pointer's motion: 40 px right is 0.1, 20 px up is 0.1.
    p = e.at(b);
    e.press_at(p);
    e.ui.move(p[0] + 10, p[1]);  // past the drag threshold; this frame's motion starts the drag
    e.frame();
    e.ui.move(p[0] + 50, p[1] - 20);
    e.frame();
    e.ui.release();
    e.frame();
    EXPECT_NEAR(a->position, 0.1, 1e-12);
    EXPECT_NEAR(a->value, 0.4, 1e-12);
    EXPECT_NEAR(b->position, 0.3, 1e-12);
    EXPECT_NEAR(b->value, 0.1, 1e-12);
}

// ---- the editor's context menu --------------------------------------------------------------------------

TEST(Curve_Editor, FlipsFromTheContextMenu) {
    for (const bool horizontal : {true, false}) {
        SCOPED_TRACE(horizontal);
        Editor e;
        curve::Key* a = e.add(0.2, 0.1);
        curve::Key* b = e.add(0.7, 0.6);
        e.frame();
        const Int2 p{e.rect.x + 300, e.rect.y + 30};  // empty space
        e.click(p, Mouse_Button::Right);
        const Menu_Geometry m(e.ui.ctx(), p);
        e.click(m.row(horizontal ? 0 : 1));
        if (horizontal) {
            EXPECT_NEAR(a->position, 0.8, 1e-12);
            EXPECT_NEAR(b->position, 0.3, 1e-12);
            EXPECT_EQ(a->value, 0.1);
            EXPECT_EQ(b->value, 0.6);
            EXPECT_EQ(e.keys, (curve::Key_List{b, a}));  // sorted at the end of the frame
        } else {
            EXPECT_EQ(a->position, 0.2);
            EXPECT_EQ(b->position, 0.7);
            EXPECT_NEAR(a->value, 0.9, 1e-12);
            EXPECT_NEAR(b->value, 0.4, 1e-12);
            EXPECT_EQ(e.keys, (curve::Key_List{a, b}));
        }
        // The handles are left alone.
        EXPECT_EQ(a->tangents[1].delta_time, 0.05);
        EXPECT_EQ(a->tangents[1].delta_value, -0.1);
    }
}

// Outside the editor nothing opens; on a key only the key's own menu (the key is the active control).
TEST(Curve_Editor, ContextMenuOpensOnlyForARightClickInEmptySpace) {
    Editor e;
    curve::Key* k = e.add(0.5, 0.5);
    e.frame();
    const Int2 inside{e.rect.x + 300, e.rect.y + 30}, outside{e.rect.x + e.rect.w + 50, e.rect.y + 30};
    const Int2 on_key = e.at(k);
    const auto open = [&](std::initializer_list<u64> scope, std::string_view name) {
        Context& c = e.ui.ctx();
        push_id_raw(c, e.ui.id("Curve"));
        for (u64 id : scope) push_id_raw(c, id);
        Window* w = get_window(c, name, Widget_Opt::Closed);
        for (usize i = 0; i <= scope.size(); ++i) pop_id(c);
        return w != nullptr && w->open;
    };
    const u64 address = u64(reinterpret_cast<std::uintptr_t>(k));
    push_id_raw(e.ui.ctx(), e.ui.id("Curve"));
    const u64 key_scope = get_id_bytes(e.ui.ctx(), &address, sizeof address);
    pop_id(e.ui.ctx());
    for (const Int2 p : {outside, on_key, inside}) {
        SCOPED_TRACE(p[0]);
        e.click(p, Mouse_Button::Right);
        EXPECT_EQ(open({}, "#context_menu"), p == inside);
        EXPECT_EQ(open({key_scope}, "#key_context_menu"), p == on_key);
    }
}

// ---- keyboard --------------------------------------------------------------------------------------------

TEST(Curve_Editor, SelectAllAndDeleteOnlyAfterAPressInside) {
    struct Case {
        const char* what;
        bool press_inside;
        Mouse_Button later_press;  // pressed outside afterwards (Left: none)
        std::initializer_list<Key> held;
        Key key;
        usize selected_after;
        usize keys_after;
    };
    const Case cases[] = {
        {"ctrl+a after a press inside", true, Mouse_Button::Left, {Key::Left_Ctrl}, Key::A, 3, 3},
        {"ctrl+a without", false, Mouse_Button::Left, {Key::Left_Ctrl}, Key::A, 1, 3},
        {"ctrl+shift+a", true, Mouse_Button::Left, {Key::Left_Ctrl, Key::Left_Shift}, Key::A, 1, 3},
        {"a alone", true, Mouse_Button::Left, {}, Key::A, 1, 3},
        {"ctrl+a after a middle press outside", true, Mouse_Button::Middle, {Key::Left_Ctrl}, Key::A, 1, 3},
        {"ctrl+a after a right press outside", true, Mouse_Button::Right, {Key::Left_Ctrl}, Key::A, 1, 3},
        {"delete after a press inside", true, Mouse_Button::Left, {}, Key::Delete, 0, 2},
        {"delete without", false, Mouse_Button::Left, {}, Key::Delete, 1, 3},
        {"shift+delete", true, Mouse_Button::Left, {Key::Left_Shift}, Key::Delete, 1, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Editor e;
        e.add(0.2, 0.2);
        curve::Key* b = e.add(0.5, 0.5);
        e.add(0.8, 0.8);
        e.frame();
        e.select_only({b});
        // A press inside on empty space would clear the selection through the box: Ctrl+click keeps it.
        e.ui.key_press(Key::Left_Ctrl);
        e.click(k.press_inside ? Int2{e.rect.x + 300, e.rect.y + 30} : Int2{e.rect.x + 500, e.rect.y + 30});
        e.ui.key_release(Key::Left_Ctrl);
        e.frame();  // a released modifier leaves the set at the end of the next frame
        if (k.later_press != Mouse_Button::Left) e.click({e.rect.x + 500, e.rect.y + 30}, k.later_press);
        ASSERT_EQ(e.selected(), (std::set<curve::Key*>{b}));
        for (Key m : k.held) e.ui.key_press(m);
        e.ui.tap(k.key);
        e.frame();
        EXPECT_EQ(e.selected().size(), k.selected_after);
        EXPECT_EQ(e.keys.size(), k.keys_after);
        EXPECT_EQ(std::find(e.keys.begin(), e.keys.end(), b) == e.keys.end(), k.keys_after == 2);
    }
}

TEST(Curve_Editor, TheLastKeyIsNeverDeleted) {
    // All three selected and deleted: the rightmost stays. A single key stays too.
    Editor e;
    e.add(0.2, 0.2);
    e.add(0.5, 0.5);
    curve::Key* c = e.add(0.8, 0.8);
    e.frame();
    e.click({e.rect.x + 300, e.rect.y + 30});
    e.ui.key_press(Key::Left_Ctrl);
    e.ui.tap(Key::A);
    e.frame();
    e.ui.key_release(Key::Left_Ctrl);
    e.frame();
    ASSERT_EQ(e.selected().size(), 3u);
    e.ui.tap(Key::Delete);
    e.frame();
    ASSERT_EQ(e.keys, (curve::Key_List{c}));
    EXPECT_EQ(e.selected(), (std::set<curve::Key*>{c}));
    e.ui.tap(Key::Delete);
    e.frame();
    EXPECT_EQ(e.keys, (curve::Key_List{c}));
    EXPECT_EQ(c->position, 0.8);
}

// ---- tangent handles ------------------------------------------------------------------------------------

TEST(Curve_Editor, HandlesForExactlyOneSelectedKeyBesideBezierSegments) {
    struct Case {
        const char* what;
        std::initializer_list<int> selected;
        std::array<Tangent_Mode, 3> modes;
        usize pins;
        bool incoming, outgoing;  // of the single selected key
    };
    using M = Tangent_Mode;
    const Case cases[] = {
        {"middle, all bezier", {1}, {M::Bezier, M::Bezier, M::Bezier}, 2, true, true},
        {"first: no incoming", {0}, {M::Bezier, M::Bezier, M::Bezier}, 1, false, true},
        {"last: no outgoing", {2}, {M::Bezier, M::Bezier, M::Bezier}, 1, true, false},
        {"previous key linear", {1}, {M::Linear, M::Bezier, M::Bezier}, 1, false, true},
        {"own mode constant", {1}, {M::Bezier, M::Constant, M::Bezier}, 1, true, false},
        {"next key's mode plays no part", {1}, {M::Bezier, M::Bezier, M::Smooth}, 2, true, true},
        {"two selected", {0, 1}, {M::Bezier, M::Bezier, M::Bezier}, 0, false, false},
        {"none selected", {}, {M::Bezier, M::Bezier, M::Bezier}, 0, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Editor e;
        std::array<curve::Key*, 3> ks{e.add(0.2, 0.5, k.modes[0]), e.add(0.5, 0.5, k.modes[1]),
                                      e.add(0.8, 0.5, k.modes[2])};
        e.frame();
        e.state().selection.selected.clear();
        for (int i : k.selected) select(e.state().selection, ks[usize(i)]);
        e.ui.move(790, 590);
        e.frame();
        ASSERT_EQ(count_icons(e.ui, Pin), k.pins);
        EXPECT_EQ(count_icons(e.ui, Point), 3u);
        if (k.pins == 0) continue;
        // Each handle sits at the key's marker plus (dt w, -dv h), truncated; the fake icon is 14 px in the
        // 16 px marker, so its left edge is one pixel in.
        const curve::Key* key = ks[usize(*k.selected.begin())];
        const Int2 c = e.at(key);
        std::set<std::pair<i32, i32>> expected, found;
        if (k.incoming) expected.insert({c[0] - 8 + i32(std::trunc(-0.05 * 400)) + 1, c[1] - 8 - 20 + 1});
        if (k.outgoing) expected.insert({c[0] - 8 + 20 + 1, c[1] - 8 + 20 + 1});
        for (const auto& p : widget_test::icon_prims(e.ui))
            if (widget_test::icon_index(p) == Pin) found.insert({i32(p.x), i32(p.y)});
        EXPECT_EQ(found, expected);
    }
}

// ---- the key context menu ------------------------------------------------------------------------------

// Right-clicks `target` and chooses row `row` of the sub-menu `sub` (0 modes, 1 handle types), or the
// menu's own row `sub` when row is negative.
void key_menu_choose(Editor& e, curve::Key* target, i32 sub, i32 row) {
    const Int2 p = e.at(target);
    e.click(p, Mouse_Button::Right);
    const Menu_Geometry m(e.ui.ctx(), p);
    if (row < 0) {
        e.click(m.row(sub));
        return;
    }
    const Int2 opener = m.row(sub);
    e.ui.move(opener[0], opener[1]);
    e.frames(4);
    e.click(m.sub_row(sub, row));
}

TEST(Curve_Editor, KeyMenuActsOnOneOrOnAllSelectedKeys) {
    for (const bool target_selected : {true, false}) {
        SCOPED_TRACE(target_selected);
        Editor e;
        curve::Key* a = e.add(0.1, 0.5, Tangent_Mode::Linear);
        curve::Key* b = e.add(0.3, 0.5, Tangent_Mode::Bezier);
        curve::Key* c = e.add(0.5, 0.5, Tangent_Mode::Bezier);
        e.frame();
        e.click(e.at(a));
        e.ui.key_press(Key::Left_Ctrl);
        e.click(e.at(b));
        e.ui.key_release(Key::Left_Ctrl);
        ASSERT_EQ(e.selected(), (std::set<curve::Key*>{a, b}));
        key_menu_choose(e, target_selected ? b : c, 0, 3);  // Interpolation Mode > Constant
        const std::set<curve::Key*> acted = target_selected ? std::set<curve::Key*>{a, b} : std::set<curve::Key*>{c};
        EXPECT_EQ(e.selected(), acted);
        for (curve::Key* k : {a, b, c}) {
            const Tangent_Mode before = k == a ? Tangent_Mode::Linear : Tangent_Mode::Bezier;
            const Tangent_Mode want = acted.contains(k) ? Tangent_Mode::Constant : before;
            EXPECT_EQ(k->tangents[0].mode, want);
            EXPECT_EQ(k->tangents[1].mode, want);
        }
    }
}

TEST(Curve_Editor, KeyMenuCheckMarksShowTheRightClickedKey) {
    Editor e;
    curve::Key* a = e.add(0.1, 0.5, Tangent_Mode::Linear);
    curve::Key* b = e.add(0.3, 0.5, Tangent_Mode::Smooth);
    e.frame();
    e.select_only({a, b});
    const Int2 p = e.at(b);
    e.click(p, Mouse_Button::Right);
    ASSERT_EQ(e.selected(), (std::set<curve::Key*>{a, b}));
    const Menu_Geometry m(e.ui.ctx(), p);
    e.ui.move(m.row(0)[0], m.row(0)[1]);
    e.frames(4);
    // One check mark, on the "Smooth" row (b's mode); three blanks.
    usize checks = 0;
    for (const auto& q : widget_test::icon_prims(e.ui)) {
        if (widget_test::icon_index(q) != Check) continue;
        ++checks;
        EXPECT_GE(q.y, f32(m.at[1] + m.row_h));
        EXPECT_LT(q.y, f32(m.at[1] + 2 * m.row_h));
    }
    EXPECT_EQ(checks, 1u);
    EXPECT_EQ(count_icons(e.ui, Blank), 3u);
}

TEST(Curve_Editor, KeyMenuDeleteRemovesTheSelectedKeysButTheLast) {
    Editor e;
    curve::Key* a = e.add(0.1, 0.5);
    curve::Key* b = e.add(0.3, 0.5);
    curve::Key* c = e.add(0.5, 0.5);
    curve::Key* d = e.add(0.7, 0.5);
    e.frame();
    e.select_only({b, d});
    key_menu_choose(e, b, 2, -1);  // "Reset Handle"
    for (curve::Key* k : {b, d}) {
        EXPECT_EQ(k->handle_type, Tangent_Handle_Type::Auto_Clamped);
        EXPECT_EQ(k->tangents[0].mode, Tangent_Mode::Bezier);
    }
    EXPECT_EQ(a->handle_type, Tangent_Handle_Type::Free);
    key_menu_choose(e, d, 3, -1);  // "Delete"
    EXPECT_EQ(e.keys, (curve::Key_List{a, c}));
    EXPECT_TRUE(e.selected().empty());
    e.select_only({a, c});
    key_menu_choose(e, c, 3, -1);
    EXPECT_EQ(e.keys, (curve::Key_List{c}));
}

// curve_key_menu on its own, in a popup "Keys" opened at (50, 50).
struct Key_Menu {
    Ui_Harness ui;
    bool open_now = true;
    curve::Key* key = nullptr;
    std::vector<curve::Key*> list;
    void frame() {
        ui.frame([&](Context& c) {
            if (open_now) open_popup(c, "Keys");
            open_now = false;
            const bool b = begin_popup(c, "Keys");
            if (b) curve_key_menu(c, key, list, 0.25);
            end_popup(c, b);
        });
    }
    void choose(i32 sub, i32 row) {
        ui.move(50, 50);
        frame();
        const Menu_Geometry m(ui.ctx(), {50, 50});
        Int2 p = m.row(sub);
        if (row >= 0) {
            ui.move(p[0], p[1]);
            for (int i = 0; i < 4; ++i) frame();
            p = m.sub_row(sub, row);
        }
        ui.move(p[0], p[1]);
        for (int i = 0; i < 3; ++i) frame();  // the hover reaches the window, then the row
        ui.press();
        frame();
        ui.release();
        frame();
    }
};

curve::Key make_key(Tangent_Handle_Type type, curve::Tangent in, curve::Tangent out) {
    curve::Key k;
    k.handle_type = type;
    k.tangents = {in, out};
    return k;
}

TEST(Curve_Key_Menu, HandleTypesAlignedAndReset) {
    using T = Tangent_Handle_Type;
    using M = Tangent_Mode;
    struct Case {
        const char* what;
        i32 sub, row;
        T type_before;
        T type_after;
        curve::Tangent in, out;  // after
    };
    const curve::Tangent in0{M::Linear, -0.3, 0.1}, out0{M::Linear, 0.1, 0.3};
    const Case cases[] = {
        {"aligned averages the handles", 1, 0, T::Free, T::Aligned, {M::Linear, -0.2, -0.1}, {M::Linear, 0.2, 0.1}},
        {"aligned on aligned keeps them", 1, 0, T::Aligned, T::Aligned, in0, out0},
        {"free", 1, 1, T::Auto_Vectored, T::Free, in0, out0},
        {"auto clamped", 1, 2, T::Free, T::Auto_Clamped, in0, out0},
        {"auto vectored", 1, 3, T::Aligned, T::Auto_Vectored, in0, out0},
        {"reset handle", 2, -1, T::Free, T::Auto_Clamped, {M::Bezier, -0.25, 0}, {M::Bezier, 0.25, 0}},
        {"smooth", 0, 1, T::Free, T::Free, {M::Smooth, -0.3, 0.1}, {M::Smooth, 0.1, 0.3}},
    };
    for (const bool alone : {true, false}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.what) + (alone ? ", empty list" : ", listed"));
            Key_Menu m;
            widget_test::fake_icons(m.ui.ctx(), {"check_button", "blank"});
            curve::Key key = make_key(k.type_before, in0, out0);
            curve::Key other = make_key(k.type_before, in0, out0);
            curve::Key outside = make_key(k.type_before, in0, out0);
            m.key = &key;
            if (!alone) m.list = {&other, &key};
            m.choose(k.sub, k.row);
            for (const curve::Key* got : alone ? std::vector<const curve::Key*>{&key}
                                                : std::vector<const curve::Key*>{&key, &other}) {
                EXPECT_EQ(got->handle_type, k.type_after);
                for (int s = 0; s < 2; ++s) {
                    const curve::Tangent want = s == 0 ? k.in : k.out;
                    EXPECT_EQ(got->tangents[usize(s)].mode, want.mode);
                    EXPECT_NEAR(got->tangents[usize(s)].delta_time, want.delta_time, 1e-12);
                    EXPECT_NEAR(got->tangents[usize(s)].delta_value, want.delta_value, 1e-12);
                }
            }
            EXPECT_EQ(outside.handle_type, k.type_before);
            EXPECT_EQ(outside.tangents[0].delta_time, in0.delta_time);
        }
    }
}

// ---- drawing --------------------------------------------------------------------------------------------

struct Curve_Line {
    f32 x0, y0, x1, y1;
    Color color;
};

std::vector<Curve_Line> curve_lines(const Ui_Harness& ui, std::initializer_list<Color> colors) {
    std::vector<Curve_Line> out;
    for (const auto& p : widget_test::prims(ui, Prim_Kind::Line_AA))
        if (std::find(colors.begin(), colors.end(), p.color) != colors.end())
            out.push_back({p.x, p.y, p.x1, p.y1, p.color});
    return out;
}

TEST(Curve_Editor, CurveIsDimmedOutsideTheKeysAndMeetsEachKey) {
    Editor e;
    e.add(0.25, 0.2, Tangent_Mode::Linear);
    e.add(0.75, 0.9, Tangent_Mode::Linear);
    e.ui.move(790, 590);
    e.frames(2);
    const Color dimmer = e.ui.ctx().style.color(Color_Id::Dimmer);
    const std::vector<Curve_Line> lines = curve_lines(e.ui, {e.color, dimmer});
    // Samples every 3 px from x to x + w: w / 3 segments.
    ASSERT_EQ(lines.size(), usize(e.rect.w / 3));
    const f32 x = f32(e.rect.x), y = f32(e.rect.y), w = f32(e.rect.w), h = f32(e.rect.h);
    for (const Curve_Line& l : lines) {
        const f64 t = (f64(l.x1) - x) / w;
        const bool inside = t >= 0.25 && t <= 0.75;
        EXPECT_EQ(l.color, inside ? e.color : dimmer) << l.x1;
        EXPECT_EQ(l.x1 - l.x0, 3.0f);
        // Constant outside the keys; linear between them, at most one step off the straight line (a key
        // one step ahead gives its own value).
        f64 want = 0.2 + (t - 0.25) / 0.5 * 0.7, tolerance = 0.7 * h * 3 / (0.5 * w) + 0.01;
        if (!inside) {
            want = t < 0.25 ? 0.2 : 0.9;
            tolerance = 1e-3;
        }
        EXPECT_NEAR(l.y1, y + (1 - want) * h, tolerance) << l.x1;
    }
    // The two dashed guides through the middle.
    const auto dashes = widget_test::prims(e.ui, Prim_Kind::Dashed_Line);
    ASSERT_EQ(dashes.size(), 2u);
    EXPECT_EQ(dashes[0].y, y + 100);
    EXPECT_EQ(dashes[1].x, x + 200);
}

TEST(Curve_Editor, EmptyListShowsBackgroundAndGuidesOnly) {
    Editor e;
    e.ui.move(790, 590);
    e.frames(2);
    EXPECT_EQ(widget_test::prims(e.ui, Prim_Kind::Dashed_Line).size(), 2u);
    EXPECT_TRUE(widget_test::prims(e.ui, Prim_Kind::Line_AA).empty());
    EXPECT_TRUE(widget_test::icon_prims(e.ui).empty());
    EXPECT_EQ(widget_test::prims(e.ui, Prim_Kind::Rect_Rounded).size(), 1u);
    // Keys are still added to it, and the keyboard finds nothing to act on.
    e.click({e.rect.x + 300, e.rect.y + 30});
    e.ui.key_press(Key::Left_Ctrl);
    e.ui.tap(Key::A);
    e.frame();
    e.ui.key_release(Key::Left_Ctrl);
    e.frame();
    e.ui.tap(Key::Delete);
    e.frame();
    EXPECT_TRUE(e.keys.empty());
    e.double_click({e.rect.x + 100, e.rect.y + 50});
    ASSERT_EQ(e.keys.size(), 1u);
    EXPECT_DOUBLE_EQ(e.keys[0]->position, 0.25);
    EXPECT_DOUBLE_EQ(e.keys[0]->value, 0.75);
}

TEST(Curve_Editor, KeysAtOnePositionDrawANumberEverywhere) {
    Editor e;
    e.add(0.0, 0.1);
    e.add(0.0, 0.6);
    e.add(0.5, 0.3);
    e.add(0.5, 0.9);
    e.ui.move(790, 590);
    e.frames(2);
    const std::vector<Curve_Line> lines =
        curve_lines(e.ui, {e.color, e.ui.ctx().style.color(Color_Id::Dimmer)});
    ASSERT_FALSE(lines.empty());
    for (const Curve_Line& l : lines) {
        ASSERT_TRUE(std::isfinite(l.y0) && std::isfinite(l.y1)) << l.x0;
    }
    // At x exactly (t 0) the later of the two keys at 0 gives the value; past the last key, the last key's.
    EXPECT_FLOAT_EQ(lines.front().y0, f32(e.rect.y) + 0.4f * f32(e.rect.h));
    EXPECT_FLOAT_EQ(lines.back().y1, f32(e.rect.y) + f32(1 - 0.9) * f32(e.rect.h));
}

// ---- editors without area ---------------------------------------------------------------------------------

TEST(Curve_Editor, WithoutWidthOrHeightNoKeyIsAddedOrMoved) {
    for (const Rect cell : {Rect{100, 100, 0, 200}, Rect{100, 100, 300, 0}, Rect{100, 100, -20, 200}}) {
        SCOPED_TRACE(cell.w);
        Editor e;
        e.cell = cell;
        curve::Key* a = e.add(0.5, 0.5);
        e.frame();
        ASSERT_EQ(e.rect, cell);
        // Shift+click and a double click where the editor is: nothing added.
        e.ui.key_press(Key::Left_Shift);
        e.click({cell.x + 2, cell.y + 2});
        e.ui.key_release(Key::Left_Shift);
        e.double_click({cell.x + 2, cell.y + 2});
        EXPECT_EQ(e.keys.size(), 1u);
        // A drag of the key: its marker is there to press, but the key keeps its place.
        const Int2 p = e.at(a);
        e.press_at(p);
        // Diagonal, then straight up and straight right (a motion of 0 over a size of 0 is not a number).
        for (const Int2 m : {Int2{15, -10}, Int2{30, -20}, Int2{45, -30}, Int2{45, -50}, Int2{60, -50}}) {
            e.ui.move(p[0] + m[0], p[1] + m[1]);
            e.frame();
        }
        e.ui.release();
        e.frame();
        EXPECT_EQ(a->position, 0.5);
        EXPECT_EQ(a->value, 0.5);
        for (const auto& l : widget_test::prims(e.ui, Prim_Kind::Line_AA))
            EXPECT_TRUE(std::isfinite(l.x) && std::isfinite(l.y) && std::isfinite(l.x1) && std::isfinite(l.y1));
    }
}

// ---- deleting while dragging -----------------------------------------------------------------------------

// Keys the owner replaces between frames (a load or an undo of the node's curve): a new key that lands at a
// selected key's freed address is not the selected key. The keys come through an allocator that hands a
// freed block to the next key, so the address is reused in every build. Neither a drag nor Delete reaches
// the new key; the key that stays keeps its selection.
TEST(Curve_Editor, AKeyMadeWhereASelectedKeyWasFreedIsNotSelected) {
    test_support::Reusing_Allocator_Scope reuse;
    for (const bool delete_key : {false, true}) {
        SCOPED_TRACE(delete_key ? "Delete" : "drag");
        Editor e;
        curve::Key* a = e.add(0.2, 0.5);
        curve::Key* c = e.add(0.4, 0.5);  // never selected
        curve::Key* b = e.add(0.6, 0.5);
        e.frame();
        e.click(e.point(0.9, 0.9));  // a press inside, on empty space: the keyboard acts on the editor
        e.select_only({a, b});
        e.frame();
        // The owner frees b and makes a new key, which takes b's block.
        curve::remove_key_from_array(&e.keys, b, true);
        curve::add_key_to_array(&e.keys, false, 0.8, 0.25);
        curve::Key* n = e.keys.back();
        ASSERT_EQ(n->position, 0.8);
        ASSERT_EQ(static_cast<void*>(n), static_cast<void*>(b)) << "the new key is made at the freed key's address";
        e.frame();
        EXPECT_EQ(e.selected(), (std::set<curve::Key*>{a}));
        if (delete_key) {
            e.ui.tap(Key::Delete);
            e.frame();
            EXPECT_EQ(e.keys, (curve::Key_List{c, n})) << "only the selected key is deleted";
        } else {
            const Int2 p = e.at(a);
            e.press_at(p);
            e.ui.move(p[0] + 10, p[1]);
            e.frame();
            e.ui.move(p[0] + 50, p[1]);
            e.frame();
            e.ui.release();
            e.frame();
            EXPECT_GT(a->position, 0.2);
            EXPECT_EQ(c->position, 0.4);
            EXPECT_EQ(n->position, 0.8) << "the new key is not dragged";
            EXPECT_EQ(n->value, 0.25);
        }
    }
}

// Under ASan: keys freed by Delete in the middle of a drag are never written by the drag's later frames.
TEST(Curve_Editor, DeleteWhileDraggingFreesOnlyKeysThatLeftTheSelection) {
    Editor e;
    curve::Key* a = e.add(0.2, 0.5);
    curve::Key* b = e.add(0.4, 0.5);
    curve::Key* c = e.add(0.6, 0.5);
    curve::Key* d = e.add(0.8, 0.5);
    e.frame();
    e.select_only({b, c});
    const Int2 p = e.at(b);
    e.press_at(p);
    e.ui.move(p[0] + 10, p[1]);
    e.frame();
    ASSERT_TRUE(e.state().selection.dragging);
    e.ui.move(p[0] + 14, p[1]);  // 4 px: 0.01
    e.ui.tap(Key::Delete);
    e.frame();
    EXPECT_EQ(e.keys, (curve::Key_List{a, d}));
    EXPECT_TRUE(e.selected().empty());
    // Still dragging: the next frames move nothing (no key is selected) and touch no freed key.
    for (int i = 1; i <= 3; ++i) {
        e.ui.move(p[0] + 14 + 8 * i, p[1] - 4 * i);
        e.frame();
    }
    e.ui.release();
    e.frame();
    EXPECT_EQ(e.keys, (curve::Key_List{a, d}));
    EXPECT_EQ(a->position, 0.2);
    EXPECT_EQ(d->position, 0.8);
    // A new selection dragged afterwards moves as usual.
    e.select_only({d});
    const Int2 q = e.at(d);
    e.press_at(q);
    e.ui.move(q[0] - 10, q[1]);
    e.frame();
    e.ui.move(q[0] - 30, q[1]);
    e.frame();
    e.ui.release();
    e.frame();
    EXPECT_NEAR(d->position, 0.75, 1e-12);
}

}  // namespace
