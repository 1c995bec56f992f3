// The colour-gradient editor through the headless harness: the default keys, adding keys on the bar,
// dragging handles, the bar's and the handle's menus, deletion, the selection and its clearing, the
// colour picker, the presets row, the file actions behind "Import" and "Export", and the eyedropper.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "core/context.h"
#include "qio/qio.h"
#include "qui/color_gradient/cache.h"
#include "qui/color_gradient/main.h"
#include "qui/colorpicker.h"
#include "qui/context.h"
#include "qui/shortcuts.h"
#include "support/ui_harness.h"
#include "widget_fixture.h"

namespace {

using namespace qui;
namespace cg = ::color_gradient;
namespace qcg = qui::color_gradient;
using test_support::Decoded_Primitive;
using test_support::Ui_Harness;

// The icons the editor draws, in the order `widget_test::icon_index` numbers them.
enum Icon { Handle, Handle_Border, Eyedropper, Add };

constexpr f64 nan = std::numeric_limits<f64>::quiet_NaN();
constexpr f64 inf = std::numeric_limits<f64>::infinity();

// Builds a key with the position first, although the aggregate holds the colour first. The grey
// default serves the tests where just the position matters.
cg::Key key(f64 position, cg::Color color = {0.5, 0.5, 0.5, 1}) { return {color, position}; }

// The editor "Gradient" over the gradient `g`, its cell queued at `bar` (the bar's own rect).
struct Gradient_Editor : ::testing::Test {
    Ui_Harness ui;
    cg::Color_Gradient g;
    Color_Presets colors;
    // Read from the style in SetUp. The bar's height, the handles and the swatches are all
    // measured in it.
    i32 H = 0;
    Rect bar;
    f64 step = 1.0;  // seconds between frames: far apart, so two clicks never make a double click

    // The first four names follow the order of `Icon`, because `icon_index` results are compared
    // with that enum. The bar is 600 pixels wide, so positions such as 0.1, 0.5 and 0.75 fall on
    // whole pixels (60, 300, 450). The presets live in a list shared between tests, so it is
    // emptied both here and in TearDown.
    void SetUp() override {
        widget_test::fake_icons(ui.ctx(), {"gradient_handle", "gradient_handle_border", "color_picker", "add_button",
                                           "scroll_down", "reset", "close"});
        H = ui.ctx().style.size(Size_Id::Height);
        bar = {20, 30, 600, H};
        qcg::gradient_presets().clear();
    }
    void TearDown() override { qcg::gradient_presets().clear(); }

    // Runs one frame of the editor and then moves the clock by `step`, so input given between two
    // calls is seen by the next frame. The gradient and the colour presets are passed by pointer
    // and keep the editor's changes from frame to frame.
    void frame() {
        ui.frame([&](Context& c) {
            layout_queue_rect(c, bar);
            qcg::color_gradient_with_presets(c, "Gradient", &g, &colors);
        });
        ui.advance(step);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // The pointer rests there for three frames (a popup opened before gets its size and the hover).
    void hover(Int2 p) {
        ui.move(p[0], p[1]);
        frames(3);
    }
    // Leaves the button down, so a test can look at the state between press and release or start a
    // drag. The caller has to release it.
    void press_at(Int2 p, Mouse_Button b = Mouse_Button::Left) {
        hover(p);
        ui.press(b);
        frame();
    }
    // Press and release fall in separate frames. With the three resting frames that makes five
    // frames, so with the default `step` two calls are seconds apart.
    void click(Int2 p, Mouse_Button b = Mouse_Button::Left) {
        press_at(p, b);
        ui.release(b);
        frame();
    }

    // Places: the bar's upper part at fraction t, a handle's middle, the eyedropper, a preset swatch.
    Int2 on_bar(f64 t) const { return {bar.x + i32(std::trunc(t * bar.w)), bar.y + H / 4}; }
    // The handles hang from 4 pixels above the bar's lower edge and are H tall, so their middle
    // lies below the bar. `on_bar` aims at a quarter of the bar's height instead, which keeps a
    // click on the bar off the handles.
    Int2 on_handle(f64 position) const { return {bar.x + i32(std::trunc(position * bar.w)), bar.y + H - 4 + H / 2}; }
    Int2 on_eyedropper() const { return {bar.x + bar.w + 13, bar.y + H / 2}; }
    i32 presets_y() { return bar.y + 2 * H + ui.ctx().style.size(Size_Id::Spacing_Y); }
    // Swatches run ten to a row with 4 pixels between them: index 15 is column 5 of the second
    // row. The index equal to the number of presets is the cell of the add button.
    Rect preset_cell(usize i) {
        return {bar.x + i32(i % 10) * (H + 4), presets_y() + i32(i / 10) * (H + 4), H, H};
    }
    Int2 middle(Rect r) const { return {r.x + r.w / 2, r.y + r.h / 2}; }
    // "Import" and "Export" follow the swatches' cell (the rest of the width) at a spacing of 4.
    Rect import_cell() {
        // 58 and 68 are the widths of the two buttons; the swatches' cell takes what is left of
        // the bar's width after them and two style spacings.
        const i32 rest = bar.w - 58 - 68 - 2 * ui.ctx().style.size(Size_Id::Spacing_X);
        return {bar.x + rest + 4, presets_y(), 58, H};
    }
    Rect export_cell() {
        const Rect i = import_cell();
        return {i.x + i.w + 4, i.y, 68, H};
    }

    // Ids and windows in the editor's scopes: the label, then the label again (the bar and handles).
    u64 inner_id(std::string_view label) {
        // Repeats the editor's id scopes by hand: the widget's raw id, then the label hashed once
        // more inside it. The id stack belongs to the context the editor draws with, so each push
        // needs its pop before the next frame.
        Context& c = ui.ctx();
        push_id_raw(c, ui.id("Gradient"));
        push_id(c, "Gradient");
        const u64 id = get_id(c, label);
        pop_id(c);
        pop_id(c);
        return id;
    }
    // Null until a window with this id has been registered, which is why `open` tests the pointer
    // before the flag.
    Window* window(u64 id) {
        auto it = ui.ctx().window_state.find(id);
        return it == ui.ctx().window_state.end() ? nullptr : it->second;
    }
    bool open(u64 window_id) {
        Window* w = window(window_id);
        return w && w->open;
    }
    Window* inner_window(std::string_view name) { return window(inner_id(name)); }
    // The default of -100 tells "nothing was ever stored" apart from -1, the editor's own value
    // for "no key selected". The type has to be the i64 the tests also store under this id.
    i64 selected() { return get_state<i64>(ui.ctx(), inner_id("##color_gradient_ctx"), -100); }
    // A failed ASSERT in a helper returns from the helper alone, so the calling test goes on;
    // tests that depend on a certain index check it again.
    void select(Int2 handle) {
        click(handle);
        ASSERT_GE(selected(), 0);
    }

    // A popup's row k (rows of `Menu_Item_Height` from the popup's top).
    Int2 row(const Window* popup, i32 k) {
        // Rows count from 0 and the point is the row's middle: row 2 lies at 2 * h + h / 2 below
        // the popup's top. The popup's rect must be current, so a frame has to run after it opens.
        const i32 h = ui.ctx().style.size(Size_Id::Menu_Item_Height);
        return {popup->rect.x + 20, popup->rect.y + k * h + h / 2};
    }
    // Opens the bar's menu and chooses its row k.
    void bar_menu(i32 k) {
        click(on_bar(0.75), Mouse_Button::Right);
        Window* menu = inner_window("#gradient_context_menu");
        ASSERT_TRUE(menu && menu->open);
        frame();  // the popup opened on the release takes its size
        click(row(menu, k));
    }

    // Keeps the order in which the icons were drawn in the latest frame. Tests index the result by
    // key, for example `handles[1]` for `g.keys[1]`.
    std::vector<Decoded_Primitive> icons(Icon which) const {
        std::vector<Decoded_Primitive> out;
        for (const auto& p : widget_test::icon_prims(ui))
            if (widget_test::icon_index(p) == int(which)) out.push_back(p);
        return out;
    }
    // The left edge of the handle rect an icon of 14 pixels was centred in.
    i32 handle_x(const Decoded_Primitive& p) const { return i32(p.x) - (H - 14) / 2; }
    // `offset` is in pixels from the bar's left edge. A handle is H wide and centred on its key,
    // so the handle of position 0 starts H / 2 to the left of the bar.
    i32 expected_handle_x(i32 offset) const { return bar.x + offset - H / 2; }
};

// ---- default keys and the bar ----------------------------------------------------------------------------

TEST_F(Gradient_Editor, AGradientWithoutKeysIsShownAndStoredAsBlackToWhiteFromTheFirstFrame) {
    // A single frame has to be enough: the editor writes the two default keys into the caller's
    // gradient before it draws, so picture, handles and data agree from the start.
    frame();
    ASSERT_EQ(g.keys.size(), 2u);
    EXPECT_EQ(g.keys[0].color, (cg::Color{0, 0, 0, 1}));
    EXPECT_EQ(g.keys[0].position, 0.0);
    EXPECT_EQ(g.keys[1].color, (cg::Color{1, 1, 1, 1}));
    EXPECT_EQ(g.keys[1].position, 1.0);
    // The bar was drawn from those keys: the cache holds their picture.
    const u64 hash = qcg::gradient_content_hash(g);
    bool cached = false;
    // Entries with serial 0 do not count, so a matching hash in such a slot cannot make the test
    // pass.
    for (const auto& e : qcg::gradient_texture_cache(ui.ctx())->entries) cached |= e.serial != 0 && e.hash == hash;
    EXPECT_TRUE(cached);
    // One handle per key, at the ends of the bar, each in its key's colour.
    const auto handles = icons(Handle);
    ASSERT_EQ(handles.size(), 2u);
    EXPECT_EQ(handle_x(handles[0]), expected_handle_x(0));
    EXPECT_EQ(handle_x(handles[1]), expected_handle_x(bar.w));
    EXPECT_EQ(handles[0].color, (Color{0, 0, 0, 255}));
    EXPECT_EQ(handles[1].color, (Color{255, 255, 255, 255}));
    EXPECT_TRUE(icons(Handle_Border).empty());
    EXPECT_EQ(selected(), -1);
}

// The new key goes to the end of the array, not to its place by position, and becomes the selected
// one. The last two cases pin an exact comparison: 0.7500000000000001 reads as the next double
// above 0.75, and this smallest difference is already enough for a key to be added.
TEST_F(Gradient_Editor, AClickOnTheBarAddsASampledKeyUnlessAKeyLiesExactlyThere) {
    struct Case {
        const char* what;
        std::vector<cg::Key> keys;
        bool added;
    };
    // The click lands at t = 450 / 600 = 0.75.
    const Case cases[] = {
        {"between two keys", {key(0, {0, 0, 0, 1}), key(1, {1, 0.5, 0, 0.5})}, true},
        {"on a key's exact position", {key(0, {0, 0, 0, 1}), key(0.75, {1, 0, 0, 1}), key(1)}, false},
        {"next to a key", {key(0, {0, 0, 0, 1}), key(0.7500000000000001, {1, 0, 0, 1}), key(1)}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        g.keys = k.keys;
        // The click changes `g`, and the new key's colour must equal what the gradient showed at
        // 0.75 before the key existed, so the old state is copied first.
        const cg::Color_Gradient before = g;
        click(on_bar(0.75));
        // The refused click selects nothing either, so this case can skip the clearing click at
        // the loop's end.
        if (!k.added) {
            EXPECT_EQ(g.keys.size(), before.keys.size());
            EXPECT_EQ(selected(), -1);
            continue;
        }
        ASSERT_EQ(g.keys.size(), before.keys.size() + 1);
        EXPECT_EQ(g.keys.back().position, 0.75);
        EXPECT_EQ(g.keys.back().color, cg::sample_color_gradient(before, 0.75));
        EXPECT_EQ(selected(), i64(g.keys.size()) - 1);
        // The new key's handle is the one with the selection border.
        const auto border = icons(Handle_Border);
        ASSERT_EQ(border.size(), 1u);
        EXPECT_EQ(handle_x(border[0]), expected_handle_x(450));
        // Clear the selection for the next case.
        click({700, 500});
    }
}

// A bar without width (a collapsed panel) gives no position: a handle dragged over it keeps its place.
TEST_F(Gradient_Editor, ABarWithoutWidthNeverWritesAPosition) {
    // With a width of 0 the usual (x - bar.x) / bar.w would divide by zero and give an infinity or
    // NaN. The pointer goes 40 pixels to both sides and onto the bar's x itself, so positive, zero
    // and negative distances are all covered.
    bar.w = 0;
    g.keys = {key(0.25), key(0.75)};
    press_at(on_handle(0));  // both handles sit at the bar's x; the later one takes the hover
    for (const i32 x : {bar.x + 40, bar.x, bar.x - 40}) {
        ui.move(x, on_handle(0)[1]);
        frame();
        EXPECT_EQ(g.keys[0].position, 0.25);
        EXPECT_EQ(g.keys[1].position, 0.75);
    }
    ui.release();
    frame();
}

// Positions that are not numbers (damaged data) draw their handle at the bar's start; huge ones far off.
TEST_F(Gradient_Editor, HandlesOfKeysAtPositionsThatAreNotFiniteSitAtTheStart) {
    // NaN, the infinities and 1e300 * 600 have no i32 value, and converting such a double is
    // undefined behaviour, so they must be dealt with before the pixel is computed. Positive
    // infinity goes to the start of the bar like NaN, not to the right end.
    g.keys = {key(nan), key(inf), key(-inf), key(0.5), key(1e300)};
    frame();
    const auto handles = icons(Handle);
    // Four are enough because the handle of 1e300 may or may not be among the drawn primitives.
    // The one of 0.5 follows the non-finite three and sits at 0.5 * 600 = 300.
    ASSERT_GE(handles.size(), 4u);  // the last one lies far off to the right
    for (usize i = 0; i < 3; ++i) EXPECT_EQ(handle_x(handles[i]), expected_handle_x(0)) << i;
    EXPECT_EQ(handle_x(handles[3]), expected_handle_x(300));
    // NaN compares unequal to itself, so the check needs `isnan`; EXPECT_EQ would fail on the
    // value it expects.
    EXPECT_TRUE(std::isnan(g.keys[0].position));  // left as it is
}

TEST_F(Gradient_Editor, HandleColoursSaturate) {
    g.keys = {key(0.2, {-0.5, 2, nan, 0.1}), key(0.4, {inf, -inf, 0.5, 1}), key(0.6, {1, 0.999, 0.2, 0})};
    frame();
    const auto handles = icons(Handle);
    ASSERT_EQ(handles.size(), 3u);
    EXPECT_EQ(handles[0].color, (Color{0, 255, 0, 255}));
    EXPECT_EQ(handles[1].color, (Color{255, 0, 127, 255}));
    EXPECT_EQ(handles[2].color, (Color{255, 254, 51, 255}));
}

// ---- dragging --------------------------------------------------------------------------------------------

TEST_F(Gradient_Editor, AHandleMovesOnlyPastTheDragThresholdAndStaysOnTheBar) {
    g.keys = {key(0), key(0.5), key(1)};
    press_at(on_handle(0.5));
    // The button is still down here: the selection is made by the press and does not wait for the
    // release.
    EXPECT_EQ(selected(), 1);
    struct Step {
        i32 x;
        f64 position;
        i32 drawn_at;  // the handle's drawn offset from the bar's x
    };
    // The steps form one continuous drag, so their order matters. The 3-pixel move has to come
    // first, while the handle is not yet held; after the 150-pixel move the drag is running and
    // each further move counts. The last one gives 60 / 600 = 0.1, back from beyond the right end.
    const Step steps[] = {
        {bar.x + 300 + 3, 0.5, 300},  // within the threshold: not held yet
        {bar.x + 450, 0.75, 450},
        {bar.x - 200, 0.0, 0},        // pinned at the left end
        {bar.x + bar.w + 150, 1.0, bar.w},
        {bar.x + 60, 0.1, 60},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.x);
        ui.move(s.x, on_handle(0.5)[1]);
        frame();
        EXPECT_DOUBLE_EQ(g.keys[1].position, s.position);
        // `at` throws when the second handle is missing, which fails the test instead of reading
        // past the vector's end.
        EXPECT_EQ(handle_x(icons(Handle).at(1)), expected_handle_x(s.drawn_at));
    }
    // The release must neither move the key again nor count as a click on the bar, which would add
    // a fourth key.
    ui.release();
    frame();
    EXPECT_DOUBLE_EQ(g.keys[1].position, 0.1);
    EXPECT_EQ(g.keys.size(), 3u);
}

TEST_F(Gradient_Editor, APressAndReleaseWithoutDraggingLeavesThePosition) {
    g.keys = {key(0), key(0.5), key(1)};
    press_at(on_handle(0.5));
    // 4 pixels left and 2 down is a small slip of the hand and stays within the drag threshold.
    // The exact comparison below shows that the position was not recomputed from the pointer,
    // which would have given 296 / 600.
    ui.move(on_handle(0.5)[0] - 4, on_handle(0.5)[1] + 2);
    frame();
    ui.release();
    frame();
    EXPECT_EQ(g.keys[1].position, 0.5);
    EXPECT_EQ(g.keys.size(), 3u);  // and no key was added
    EXPECT_EQ(selected(), 1);
}

// ---- the bar's menu -------------------------------------------------------------------------------------

TEST_F(Gradient_Editor, EquallyDistributeSortsAndSpacesReverseMirrorsInPlace) {
    const cg::Color a{1, 0, 0, 1}, b{0, 1, 0, 1}, c{0, 0, 1, 1};
    struct Case {
        i32 row;
        std::vector<cg::Key> after;
    };
    // Row 1 sorts a, b, c at 0, 0.9, 0.1 into a, c, b and spreads them to 0, 0.5, 1. Row 2 keeps
    // the array order and replaces each position p by 1 - p. The expected values are written as 1
    // - 0.9 because the comparison is exact and that difference is not the same double as 0.1.
    const Case cases[] = {
        {1, {key(0, a), key(0.5, c), key(1, b)}},
        {2, {key(1, a), key(1 - 0.9, b), key(1 - 0.1, c)}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.row);
        // Both the order and the positions are changed by the menu, so each case starts from a
        // fresh, unsorted set.
        g.keys = {key(0.0, a), key(0.9, b), key(0.1, c)};
        bar_menu(k.row);
        ASSERT_EQ(g.keys.size(), 3u);
        for (usize i = 0; i < 3; ++i) {
            EXPECT_EQ(g.keys[i].color, k.after[i].color) << i;
            EXPECT_EQ(g.keys[i].position, k.after[i].position) << i;
        }
        EXPECT_FALSE(open(inner_id("#gradient_context_menu")));
    }
}

TEST_F(Gradient_Editor, ResetEmptiesTheKeysAndTheNextFrameRestoresBlackToWhite) {
    // One key gives the short menu and three keys the long one; Reset is row 0 in both.
    for (const usize count : {1u, 3u}) {
        SCOPED_TRACE(count);
        g.keys.assign(count, key(0.3, {1, 0, 0, 1}));
        bar_menu(0);
        // The keys are empty just for the rest of this frame: the row acts in the release frame,
        // the last one `bar_menu` runs, and the next frame fills in the defaults. An extra frame
        // before this line would hide the empty state.
        EXPECT_TRUE(g.keys.empty());
        frame();
        ASSERT_EQ(g.keys.size(), 2u);
        EXPECT_EQ(g.keys[1].color, (cg::Color{1, 1, 1, 1}));
    }
}

TEST_F(Gradient_Editor, TheMenuOfASingleKeyOffersOnlyReset) {
    const i32 row_h = ui.ctx().style.size(Size_Id::Menu_Item_Height);
    // Two keys are the smallest count with all three rows, so the pair 1 and 2 pins the boundary.
    for (const usize count : {1u, 2u}) {
        SCOPED_TRACE(count);
        g.keys.assign(count, key(0.3));
        click(on_bar(0.75), Mouse_Button::Right);
        const Window* menu = inner_window("#gradient_context_menu");
        ASSERT_TRUE(menu && menu->open);
        // The menu opened during the release frame; its height is valid after one more frame.
        frame();
        EXPECT_EQ(menu->rect.h, (count == 1 ? 1 : 3) * row_h);
        click({700, 500});  // closes it
        EXPECT_FALSE(menu->open);
    }
}

// ---- deletion and the handle's menu -----------------------------------------------------------------------

TEST_F(Gradient_Editor, DeleteMovesTheLastKeyIntoTheSelectedSlot) {
    // Deletion fills the gap with the last key: [a, b, c] without index 0 becomes [c, b], not [b,
    // c]. The array order therefore says nothing about the positions, and an index kept from
    // before the deletion may name another key, which is why the selection goes back to -1.
    const cg::Key a = key(0.2, {1, 0, 0, 1}), b = key(0.5, {0, 1, 0, 1}), c = key(0.8, {0, 0, 1, 1});
    struct Case {
        const char* what;
        // This `Key` is the keyboard key from `qui`; the gradient's key type is written `cg::Key`
        // throughout.
        std::vector<Key> held;
        bool deleted;
    };
    const Case cases[] = {{"Delete", {}, true}, {"Ctrl+Delete", {Key::Left_Ctrl}, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        g.keys = {a, b, c};
        select(on_handle(0.2));
        EXPECT_EQ(selected(), 0);
        // The modifiers go down before the tap and come up after the frame, so the frame that
        // handles Delete sees them held. With Ctrl down the shortcut must not match.
        for (Key m : k.held) ui.key_press(m);
        ui.tap(Key::Delete);
        frame();
        for (Key m : k.held) ui.key_release(m);
        if (k.deleted) {
            ASSERT_EQ(g.keys.size(), 2u);
            EXPECT_EQ(g.keys[0].color, c.color);
            EXPECT_EQ(g.keys[0].position, c.position);
            EXPECT_EQ(g.keys[1].color, b.color);
            EXPECT_EQ(selected(), -1);
        } else {
            EXPECT_EQ(g.keys.size(), 3u);
            EXPECT_EQ(selected(), 0);
        }
    }
}

TEST_F(Gradient_Editor, DeleteWithoutASelectionDeletesNothing) {
    g.keys = {key(0.2), key(0.5)};
    // A frame before the tap lets the editor exist and settle on "no selection" before the key
    // arrives.
    frame();
    ui.tap(Key::Delete);
    frame();
    EXPECT_EQ(g.keys.size(), 2u);
}

TEST_F(Gradient_Editor, ARightClickSelectsAHandleAndItsMenuDeletesItOrOpensThePicker) {
    // b's channels all differ, so the picker's opening colour below can have come from no other
    // key.
    const cg::Key a = key(0.2, {1, 0, 0, 1}), b = key(0.5, {0.2, 0.4, 0.6, 0.8}), c = key(0.8, {0, 0, 1, 1});
    for (const i32 choice : {0, 1}) {
        SCOPED_TRACE(choice);
        g.keys = {a, b, c};
        // The first pass leaves the picker open. It is closed by hand so that the second pass
        // starts alike; on the first pass the window does not exist yet and the lookup gives null.
        if (Window* picker = inner_window("Color Picker")) picker->open = false;
        click(on_handle(0.5), Mouse_Button::Right);
        EXPECT_EQ(selected(), 1);
        Window* menu = inner_window("#handle_context_menu");
        ASSERT_TRUE(menu && menu->open);
        frame();
        EXPECT_EQ(menu->rect.h, 2 * ui.ctx().style.size(Size_Id::Menu_Item_Height));
        press_at(row(menu, choice));
        ui.release();
        frame();
        // Asked right after the release frame, the one in which the menu row acts, and kept in a
        // variable because the branch below runs a further frame before all checks are done.
        const bool performed = was_command_performed(ui.ctx(), "delete");
        EXPECT_FALSE(menu->open);
        if (choice == 0) {  // "Change Color"
            EXPECT_EQ(g.keys.size(), 3u);
            EXPECT_EQ(selected(), 1);
            EXPECT_TRUE(open(inner_id("Color Picker")));
            EXPECT_FALSE(performed);
            // The picker window opens during the release frame; this frame draws it, after which
            // its state holds the colour it was opened with.
            frame();
            EXPECT_EQ(color_picker_state(ui.ctx())->opening_color, b.color);
        } else {  // "delete"
            // Index 1 was deleted, so c moves from slot 2 into slot 1 and a stays where it was.
            ASSERT_EQ(g.keys.size(), 2u);
            EXPECT_EQ(g.keys[1].color, c.color);
            EXPECT_EQ(selected(), -1);
            EXPECT_TRUE(performed);
        }
    }
}

// ---- the colour picker ------------------------------------------------------------------------------------

TEST_F(Gradient_Editor, ADoubleClickOpensThePickerWhichEditsTheSelectedKey) {
    // With 0.05 seconds per frame the second press comes 0.1 seconds after the first, close enough
    // for a double click. With the default step they would be 2 seconds apart.
    step = 0.05;
    const cg::Key a = key(0.2, {1, 0, 0, 1}), b = key(0.5, {0.2, 0.4, 0.6, 0.8});
    g.keys = {a, b};
    click(on_handle(0.5));
    EXPECT_FALSE(open(inner_id("Color Picker")));  // a single click only selects
    // Pressed directly and not through `click`, whose three resting frames would add another 0.15
    // seconds between the presses.
    ui.press();
    frame();
    ui.release();
    frame();
    ASSERT_TRUE(open(inner_id("Color Picker")));
    frames(3);
    EXPECT_EQ(color_picker_state(ui.ctx())->opening_color, b.color);
    // The picker's reset button (in its title bar) writes its opening colour into the key; the press
    // inside the picker keeps the selection.
    color_picker_state(ui.ctx())->opening_color = {0.25, 0.5, 1, 0.5};
    // The button's left edge is the window's right edge less the title height and 24 units; half
    // of 32 units further on is the point to click. The units go through `resolve_unit` so that
    // the place follows the interface's scale.
    const Rect w = inner_window("Color Picker")->rect;
    const i32 title = ui.ctx().style.size(Size_Id::Title_Height);
    const i32 g24 = resolve_unit(ui.ctx(), Unit(24)), b32 = resolve_unit(ui.ctx(), Unit(32));
    // Back to slow frames, so the click on the reset button is not taken together with the earlier
    // ones.
    step = 1.0;
    click({w.x + w.w - title - g24 + b32 / 2, w.y + title / 2});
    EXPECT_EQ(selected(), 1);
    // The picker writes to whichever key is selected, so a selection lost by the press in the
    // picker would leave this key unchanged.
    EXPECT_EQ(g.keys[1].color, (cg::Color{0.25, 0.5, 1, 0.5}));
    EXPECT_EQ(g.keys[0].color, a.color);
}

// ---- the selection ----------------------------------------------------------------------------------------

TEST_F(Gradient_Editor, APressElsewhereInTheWindowClearsTheSelection) {
    // One preset is needed so that cell 0 is a swatch; with an empty list the add button would
    // stand there.
    qcg::gradient_presets() = {cg::Color_Gradient{cg::Color_Space::sRGB, {key(0.3, {1, 0, 0, 1})}}};
    struct Case {
        const char* what;
        Int2 at;
        Mouse_Button button;
        bool kept;
    };
    // Just the bar and the handles keep the selection. Empty space clears it with the left and the
    // right button, and so does a press on the editor's other controls, even the middle button on
    // Import.
    const Case cases[] = {
        {"middle press on the bar", on_bar(0.75), Mouse_Button::Middle, true},
        {"right press on the selected handle", on_handle(0.5), Mouse_Button::Right, true},
        {"press on empty space", {700, 500}, Mouse_Button::Left, false},
        {"right press on empty space", {700, 500}, Mouse_Button::Right, false},
        {"press on a preset", middle(preset_cell(0)), Mouse_Button::Left, false},
        {"press on the eyedropper", on_eyedropper(), Mouse_Button::Left, false},
        {"press on Import", middle(import_cell()), Mouse_Button::Middle, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Refilled in each pass because the release at the end may act: letting go over the preset
        // copies its single key into `g`.
        g.keys = {key(0.2), key(0.5), key(0.8)};
        select(on_handle(0.5));
        press_at(k.at, k.button);
        // Checked with the button still down, since the clearing belongs to the press.
        EXPECT_EQ(selected(), k.kept ? 1 : -1);
        ui.release(k.button);
        frame();
        // Close whatever the press opened.
        for (auto& [id, w] : ui.ctx().window_state)
            if (w->popup) w->open = false;
    }
}

// The index is kept in the context while the caller owns the keys and may replace them between
// frames, so it can go stale. Each frame checks it against the current count and writes -1 back
// when it is out of range; 3 is the first invalid index for three keys. The valid 1 comes last to
// show that a bad value leaves nothing behind.
TEST_F(Gradient_Editor, AStoredIndexOutsideTheKeysReadsAsNone) {
    g.keys = {key(0.2), key(0.5), key(0.8)};
    for (const i64 stored : {i64(-5), i64(-1), i64(3), i64(7), i64(1)}) {
        SCOPED_TRACE(stored);
        set_state(ui.ctx(), inner_id("##color_gradient_ctx"), stored);
        frame();
        const bool valid = stored >= 0 && stored < 3;
        EXPECT_EQ(selected(), valid ? stored : -1);
        EXPECT_EQ(icons(Handle_Border).size(), valid ? 1u : 0u);
    }
}

// ---- presets ----------------------------------------------------------------------------------------------

TEST_F(Gradient_Editor, PresetsAreCopiedThroughTheTextFormInHalfPrecision) {
    qcg::gradient_presets() = {
        cg::Color_Gradient{cg::Color_Space::HSV, {key(0.3, {0.1, 0.3, 1, 0.5}), key(0.1, {0, 0.1, 0.3, 1})}},
        cg::Color_Gradient{cg::Color_Space::sRGB, {key(0.5, {1, 1, 0, 1})}},
    };
    g.keys = {key(0), key(1)};
    frame();
    // Each swatch shows its preset.
    const auto textured = widget_test::prims(ui, renderer::Prim_Kind::Rect_Textured);
    // A swatch counts as shown when a textured rect covers exactly its cell and does not take its
    // texture from the icon atlas.
    for (usize i = 0; i < 2; ++i) {
        const Rect cell = preset_cell(i);
        bool shown = false;
        for (const auto& p : textured)
            shown |= i32(p.x) == cell.x && i32(p.y) == cell.y && i32(p.w) == H && i32(p.h) == H &&
                     p.texture != u32(Texture_Id::Icons);
        EXPECT_TRUE(shown) << i;
    }
    click(middle(preset_cell(0)));
    EXPECT_EQ(g.color_space, cg::Color_Space::HSV);
    ASSERT_EQ(g.keys.size(), 2u);
    // The nearest half-precision values: between 0.25 and 0.5 they are 1/4096 apart, so 0.3
    // becomes 1229 / 4096 = 0.300048828125, and between 0.0625 and 0.125 they are 1/16384 apart,
    // so 0.1 becomes 1638 / 16384. Values such as 0.5 and 1 are exact. The keys also keep their
    // stored order, with the larger position first.
    EXPECT_EQ(g.keys[0].position, 0.300048828125);
    EXPECT_EQ(g.keys[1].position, 0.0999755859375);
    EXPECT_EQ(g.keys[0].color, (cg::Color{0.0999755859375, 0.300048828125, 1, 0.5}));
    EXPECT_EQ(g.keys[1].color, (cg::Color{0, 0.0999755859375, 0.300048828125, 1}));
    // The preset itself is untouched.
    EXPECT_EQ(qcg::gradient_presets()[0].keys[0].position, 0.3);
}

// Sixteen is the most the row holds. Fifteen presets leave the add button in cell 15; adding one
// more puts a swatch there, and removing one brings the button back.
TEST_F(Gradient_Editor, SixteenPresetsHideTheAddButtonAndItsTooltip) {
    for (int i = 0; i < 15; ++i)
        qcg::gradient_presets().push_back({cg::Color_Space::sRGB, {key(i / 16.0, {i / 15.0, 0, 0, 1})}});
    g.keys = {key(0.3, {0, 1, 0, 1}), key(0.9, {0, 0, 1, 1})};
    // The tooltip's id is made in the widget's outer scope, with one push, unlike the ids from
    // `inner_id`, which lie one scope deeper.
    const u64 tooltip_id = [&] {
        push_id_raw(ui.ctx(), ui.id("Gradient"));
        const u64 id = get_id(ui.ctx(), "#tooltip");
        pop_id(ui.ctx());
        return id;
    }();
    const auto tooltip_shown = [&] {
        const Window* w = window(tooltip_id);
        // The open flag alone is not enough, as a window that is no longer drawn may keep it; it
        // must also have been updated in the current frame.
        return w && w->open && w->last_update_frame == ui.ctx().current_frame;
    };
    const Int2 add = middle(preset_cell(15));

    hover(add);
    EXPECT_EQ(icons(Add).size(), 1u);
    EXPECT_TRUE(tooltip_shown());
    // The pointer already rests on the button, so the press needs no further hover.
    ui.press();
    frame();
    ui.release();
    frame();
    ASSERT_EQ(qcg::gradient_presets().size(), 16u);
    // The edited gradient's first position, 0.3, comes back in half precision: adding a preset
    // goes through the text form, just as applying one does.
    EXPECT_EQ(qcg::gradient_presets()[15].keys[0].position, 0.300048828125);
    // Full: no button and no tooltip where it was.
    frames(3);
    EXPECT_TRUE(icons(Add).empty());
    EXPECT_FALSE(tooltip_shown());

    // Deleting a preset from its menu keeps the others' order and brings the button back.
    std::vector<f64> expected;
    // The positions are i / 16 for the first fifteen and 0.300048828125 for the added one, all
    // different, so each identifies its preset. Removing index 3 must close the gap in order,
    // unlike the deletion of a key, which moves the last one.
    for (usize i = 0; i < 16; ++i)
        if (i != 3) expected.push_back(qcg::gradient_presets()[i].keys[0].position);
    click(middle(preset_cell(3)), Mouse_Button::Right);
    push_id_raw(ui.ctx(), ui.id("Gradient"));
    const i64 index = 3;
    // A preset's menu has the same name as the bar's and differs by scope: the widget's id, then
    // the preset's index. The index is hashed by its bytes, so its type and width matter as well
    // as its value.
    push_id_raw(ui.ctx(), get_id_bytes(ui.ctx(), &index, sizeof index));
    const u64 menu_id = get_id(ui.ctx(), "#gradient_context_menu");
    pop_id(ui.ctx());
    pop_id(ui.ctx());
    Window* menu = window(menu_id);
    ASSERT_TRUE(menu && menu->open);
    frame();
    EXPECT_EQ(menu->rect.h, ui.ctx().style.size(Size_Id::Menu_Item_Height));  // "Delete" only
    click(row(menu, 0));
    ASSERT_EQ(qcg::gradient_presets().size(), 15u);
    for (usize i = 0; i < 15; ++i) EXPECT_EQ(qcg::gradient_presets()[i].keys[0].position, expected[i]) << i;
    EXPECT_EQ(icons(Add).size(), 1u);
    EXPECT_EQ(g.keys.size(), 2u);  // the edited gradient is left alone
}

// Captured log lines of this thread.
std::vector<std::pair<core::Logger_Level, std::string>> logged;
void capture_line(void*, core::Logger_Level level, std::string_view text, core::Logger_Options,
                  const std::source_location&) {
    // The text is copied because the view is not sure to stay valid after the call.
    logged.emplace_back(level, std::string(text));
}

// A preset has to pass through the text form, which holds at most MAX_TEXT_KEYS keys. One more
// makes the add fail with a single error line and leaves the list as it was.
TEST_F(Gradient_Editor, AGradientWithoutATextFormIsNotAddedAsAPreset) {
    g.keys.assign(cg::MAX_TEXT_KEYS + 1, key(0.5));
    logged.clear();
    const core::Logger saved = core::context().logger;
    core::context().logger = {capture_line, nullptr, core::Debug, {}};
    click(middle(preset_cell(0)));
    // Restored before the first ASSERT, which could leave the test early and keep the capturing
    // logger installed for the tests that follow.
    core::context().logger = saved;
    EXPECT_TRUE(qcg::gradient_presets().empty());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].first, core::Error);
    // One key fewer has a text form and is added.
    g.keys.pop_back();
    // The add button is still in cell 0, since the refused attempt appended nothing.
    click(middle(preset_cell(0)));
    ASSERT_EQ(qcg::gradient_presets().size(), 1u);
    EXPECT_EQ(qcg::gradient_presets()[0].keys.size(), cg::MAX_TEXT_KEYS);
}

// ---- file actions ----------------------------------------------------------------------------------------

// The stand-in dialog: records each request and answers with `answer` (empty: cancelled).
struct Dialog_Call {
    std::string kind, title, dir;
};
// At namespace scope because the provider's callbacks are lambdas without captures and could not
// reach members of the fixture.
std::vector<Dialog_Call> dialog_calls;
std::string dialog_answer;

qio::Result<std::string_view> fake_dialog(const char* kind, std::string_view title, std::string_view dir) {
    // Recorded before the answer is looked at, so cancelled requests count too.
    dialog_calls.push_back({kind, std::string(title), std::string(dir)});
    if (dialog_answer.empty()) return {};
    // The view points into `dialog_answer` itself, so it is valid until a test assigns the next
    // answer.
    return {dialog_answer, true};
}
// Filled by position, so the entries must follow the field order of `Dialog_Provider`. Nothing is
// captured, which lets the lambdas become plain function pointers; results travel through the
// globals above.
const qio::Dialog_Provider fake_provider = {
    "fake",
    [](qio::Context*) -> qio::Result<void*> { return {nullptr, true}; },
    nullptr,
    [](void*, std::string_view t, std::string_view d, std::string_view, std::span<const qio::File_Filter>) {
        return fake_dialog("open", t, d);
    },
    [](void*, std::string_view t, std::string_view d, std::string_view, std::span<const qio::File_Filter>) {
        return fake_dialog("save", t, d);
    },
    nullptr,
};

struct Gradient_Editor_Files : Gradient_Editor {
    // The process-wide file context, shared with whatever runs before and after, so SetUp checks
    // that it has no mounts and TearDown shuts it down.
    qio::Context* files = &qio::global_context();
    std::string folder;

    void SetUp() override {
        Gradient_Editor::SetUp();
        dialog_calls.clear();
        dialog_answer.clear();
        ASSERT_TRUE(files->mounts.empty());
        auto [sys, ok] = qio::mount_unlocked(files, "sys", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE,
                                             &qio::sys_operations, {});
        ASSERT_TRUE(ok);
        files->sys_mount = sys;
        qio::register_dialog_unlocked(files, fake_provider);
        qio::select_dialog_provider(files, "fake");
        // `mkdtemp` replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char templ[] = "/tmp/gradient_editor_XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        folder = templ;
        // The hook captures nothing, and a static can be used in it without a capture and outlives
        // SetUp. Its initialiser would run just once, hence the separate assignment with each
        // test's new folder.
        static std::string start;
        start = folder;
        qcg::set_gradient_directory_hooks({[](void*) { return start; }, nullptr, nullptr});
    }
    void TearDown() override {
        // The hook goes first, while the folder it names still exists; the dialog providers are
        // ended before the file context they were registered with, and the base fixture comes
        // last.
        qcg::set_gradient_directory_hooks({});
        qio::fini_dialog_providers(files);
        qio::fini(files);
        std::filesystem::remove_all(folder);
        Gradient_Editor::TearDown();
    }
    std::string read(const std::string& path) {
        // Binary mode keeps the bytes as they are, which matters for the picture and for the exact
        // comparison of the text.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Opens the "Export" dropdown and chooses its row k.
    void export_row(i32 k) {
        click(middle(export_cell()));
        // The dropdown belongs to the widget's outer scope, so its id is made with one push
        // instead of through `inner_id`.
        Window* menu = window([&] {
            push_id_raw(ui.ctx(), ui.id("Gradient"));
            const u64 id = get_id(ui.ctx(), "#gradient-export-dropdown");
            pop_id(ui.ctx());
            return id;
        }());
        ASSERT_TRUE(menu && menu->open);
        EXPECT_EQ(menu->rect.w, 120);
        EXPECT_EQ(menu->rect.y, export_cell().y + H + ui.ctx().style.size(Size_Id::Divider));
        click(row(menu, k));
        EXPECT_FALSE(menu->open);
    }
};

TEST_F(Gradient_Editor_Files, ImportAndEachExportRowRunTheirOwnAction) {
    g.keys = {key(0.25, {1, 0, 0, 1}), key(0.75, {0, 0, 1, 0.5})};
    frame();
    // Kept as the reference for two checks: cancelled dialogs must leave the gradient equal to it,
    // and the exported text file must hold exactly this string.
    const std::string text = cg::color_gradient_to_string(g);

    // Cancelled dialogs: one request each, nothing changed.
    click(middle(import_cell()));
    // `dialog_answer` is still empty from SetUp, so the provider reports each request as
    // cancelled.
    export_row(0);
    export_row(1);
    ASSERT_EQ(dialog_calls.size(), 3u);
    EXPECT_EQ(dialog_calls[0].kind, "open");
    EXPECT_EQ(dialog_calls[0].title, "Load Color Gradient");
    EXPECT_EQ(dialog_calls[1].kind, "save");
    EXPECT_EQ(dialog_calls[1].title, "Save Color Gradient");
    EXPECT_EQ(dialog_calls[2].kind, "save");
    EXPECT_NE(dialog_calls[2].title, "Save Color Gradient");
    // The starting folder comes from the directory hook set in SetUp, for opening as well as for
    // both kinds of saving.
    for (const auto& c : dialog_calls) EXPECT_EQ(c.dir, folder);
    EXPECT_EQ(cg::color_gradient_to_string(g), text);
    EXPECT_TRUE(std::filesystem::is_empty(folder));

    // Chosen paths: the text file, the picture, and the import of another gradient's file.
    dialog_answer = folder + "/mine.tollwcg";
    export_row(0);
    EXPECT_EQ(read(dialog_answer), text);
    dialog_answer = folder + "/mine.png";
    export_row(1);
    // A PNG file starts with the byte 0x89 followed by the letters "PNG", so the comparison skips
    // the first byte.
    EXPECT_EQ(read(dialog_answer).substr(1, 3), "PNG");
    const cg::Color_Gradient other{cg::Color_Space::OKLab, {key(0.5, {0, 1, 0, 1})}};
    dialog_answer = folder + "/other.tollwcg";
    // The stream is a temporary, destroyed at the end of this statement, so the file is written
    // and closed before the import reads it.
    std::ofstream(dialog_answer) << cg::color_gradient_to_string(other);
    click(middle(import_cell()));
    EXPECT_EQ(g.color_space, cg::Color_Space::OKLab);
    ASSERT_EQ(g.keys.size(), 1u);
    EXPECT_EQ(g.keys[0].color, other.keys[0].color);
    // Three cancelled requests and three answered ones: no action asks twice.
    EXPECT_EQ(dialog_calls.size(), 6u);
}

// ---- the eyedropper ----------------------------------------------------------------------------------------

struct Screen {
    // What the capture callback hands back: whether a click was caught, then the points of its
    // press and its release.
    Global_Click_Capture capture;
    bool readable = true;
    std::vector<Int2> read;
};

TEST_F(Gradient_Editor, TheEyedropperRebuildsTheGradientFrom32ScreenSamples) {
    Screen screen;
    // The callbacks get this pointer as their argument. `screen` is assigned anew for each case
    // but stays the same object, so the pointer remains valid.
    ui.ctx().io.udata = &screen;
    const auto capture = [](void* u) { return static_cast<Screen*>(u)->capture; };
    // Red left of x = 26, blue from there on; a pixel that cannot be read when asked so.
    const auto sample = [](void* u, Int2 p) {
        Screen* s = static_cast<Screen*>(u);
        s->read.push_back(p);
        if (!s->readable) return Screen_Sample{};
        return p[0] < 26 ? Screen_Sample{true, {255, 0, 0, 255}} : Screen_Sample{true, {0, 0, 255, 255}};
    };
    struct Case {
        const char* what;
        bool has_capture, captured, has_sampler, readable;
        bool rebuilt;
    };
    // Each of the first four cases breaks one condition and must leave the gradient's single key
    // as it was; even a failure during the reading changes nothing. Just the last case, with all
    // conditions met, rebuilds it.
    const Case cases[] = {
        {"no capture procedure", false, true, true, true, false},
        {"nothing captured", true, false, true, true, false},
        {"no screen reading", true, true, false, true, false},
        {"an unreadable pixel", true, true, true, false, false},
        {"captured and read", true, true, true, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        g.keys = {key(0.3, {0, 1, 0, 1})};
        screen = Screen{{k.captured, {10, 5}, {41, 5}}, k.readable, {}};
        // The unary plus turns the lambda into a function pointer; the conditional operator finds
        // no common type for a lambda and `nullptr`.
        ui.ctx().io.capture_global_click = k.has_capture ? +capture : nullptr;
        ui.ctx().io.sample_screen = k.has_sampler ? +sample : nullptr;
        click(on_eyedropper());
        if (!k.rebuilt) {
            ASSERT_EQ(g.keys.size(), 1u);
            EXPECT_EQ(g.keys[0].position, 0.3);
            continue;
        }
        // 32 points from the press to the release, one pixel apart here.
        ASSERT_EQ(screen.read.size(), 32u);
        for (usize i = 0; i < 32; ++i) EXPECT_EQ(screen.read[i], (Int2{10 + i32(i), 5})) << i;
        // Sixteen red samples then sixteen blue ones: each run keeps its end keys.
        ASSERT_EQ(g.keys.size(), 4u);
        // Sample i lies at i / 31. The x values 10 to 25 are red (samples 0 to 15) and 26 to 41
        // blue (16 to 31), so the four end keys remain and the edge between the colours stays one
        // sample wide.
        const f64 positions[] = {0, 15.0 / 31, 16.0 / 31, 1};
        const cg::Color red{1, 0, 0, 1}, blue{0, 0, 1, 1};
        for (usize i = 0; i < 4; ++i) {
            EXPECT_EQ(g.keys[i].position, positions[i]) << i;
            EXPECT_EQ(g.keys[i].color, i < 2 ? red : blue) << i;
        }
    }
}

// Goes from (100, 40) to (38, 102): 62 pixels on each axis over 31 intervals, so 2 pixels a step,
// with x falling while y rises. Both end points are sampled themselves.
TEST(Gradient_Eyedropper, SamplePointsRunEvenlyFromThePressToTheRelease) {
    Ui_Harness ui;
    std::vector<Int2> read;
    ui.ctx().io.udata = &read;
    ui.ctx().io.sample_screen = [](void* u, Int2 p) {
        static_cast<std::vector<Int2>*>(u)->push_back(p);
        // The colour carries the point's coordinates, so each result shows which pixel it came
        // from. All coordinates here are at most 102 and fit into a byte.
        return Screen_Sample{true, {u8(p[0]), u8(p[1]), 0, 128}};
    };
    std::array<cg::Color, qcg::EYEDROPPER_SAMPLES> colors{};
    ASSERT_TRUE(qcg::sample_screen_line(ui.ctx(), {100, 40}, {38, 102}, &colors));
    ASSERT_EQ(read.size(), 32u);
    EXPECT_EQ(read.front(), (Int2{100, 40}));
    EXPECT_EQ(read.back(), (Int2{38, 102}));
    for (usize i = 0; i < 32; ++i) {
        EXPECT_EQ(read[i], (Int2{100 - 2 * i32(i), 40 + 2 * i32(i)})) << i;
        // The channels, alpha included, are just divided by 255; no colour-space conversion takes
        // place.
        EXPECT_EQ(colors[i], (cg::Color{read[i][0] / 255.0, read[i][1] / 255.0, 0, 128 / 255.0})) << i;
    }
}

TEST(Gradient_Eyedropper, CollapsingKeepsTheEndsOfRunsOfNearlyEqualColours) {
    struct Case {
        const char* what;
        std::vector<cg::Color> colors;
        std::vector<usize> kept;  // indices of the colours whose keys remain
    };
    // r2 differs from r by 0.015 in one channel, which is within the tolerance of 0.02.
    const cg::Color r{1, 0, 0, 1}, r2{1, 0.015, 0, 1}, b{0, 0, 1, 1};
    // In {r, r, r, b, b, b} the keys 1 and 4 lie inside runs and go, while 2 and 3 stay and keep
    // the change of colour sharp. A run of one or two keys has no inside, so the last two cases
    // lose nothing.
    const Case cases[] = {
        {"one colour throughout", {r, r, r, r, r}, {0, 4}},
        {"within 0.02", {r, r2, r, r2}, {0, 3}},
        {"two runs", {r, r, r, b, b, b}, {0, 2, 3, 5}},
        {"all different", {r, b, r, b}, {0, 1, 2, 3}},
        {"two keys", {r, r}, {0, 1}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        cg::Color_Gradient g;
        cg::from_slice(&g, k.colors);
        // Collapsing works in place, so the copy supplies the positions and colours that the
        // remaining keys must still have.
        const cg::Color_Gradient before = g;
        qcg::collapse_similar_keys(&g);
        ASSERT_EQ(g.keys.size(), k.kept.size());
        for (usize i = 0; i < k.kept.size(); ++i) {
            EXPECT_EQ(g.keys[i].position, before.keys[k.kept[i]].position) << i;
            EXPECT_EQ(g.keys[i].color, before.keys[k.kept[i]].color) << i;
        }
    }
}

}  // namespace
