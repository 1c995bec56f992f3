// Floating windows driven frame by frame through the headless harness: creation and stacking, the close
// button, dragging, resizing, scale changes, keeping inside the bounds, raising, popup chains, the modal
// dimmer, the drop shadow and sizing to content.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "qui/window.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using renderer::Prim_Kind;
using test_support::Decoded_Frame;
using test_support::Decoded_Primitive;
using test_support::Ui_Harness;

constexpr u32 shadow_texture = 3;

// One frame that begins each listed window with its rect and options and runs the body when shown.
struct Win {
    std::string_view title;
    Rect rect;
    Widget_Opts opts;
    std::function<void(Context&)> body;
};

std::vector<bool> frame(Ui_Harness& ui, const std::vector<Win>& wins) {
    std::vector<bool> shown;
    ui.raw_frame([&](Context& c) {
        for (const Win& w : wins) {
            const bool s = begin_window(c, w.title, w.rect, w.opts);
            shown.push_back(s);
            if (!s) continue;
            if (w.body) w.body(c);
            end_window(c);
        }
        EXPECT_TRUE(c.window_stack.empty() && c.panel_stack.empty() && c.layout_stack.empty() &&
                    c.clip_stack.empty() && c.id_stack.empty() && c.size_stack.empty());
    });
    return shown;
}

Window* win(Ui_Harness& ui, std::string_view title) { return ui.ctx().window_state[get_id(ui.ctx(), title)]; }
// A window begun inside another window's body: its id is seeded with the parent's.
Window* win_in(Ui_Harness& ui, std::string_view parent, std::string_view title) {
    push_id_raw(ui.ctx(), get_id(ui.ctx(), parent));
    const u64 id = get_id(ui.ctx(), title);
    pop_id(ui.ctx());
    return ui.ctx().window_state[id];
}

// The pointer moved onto a widget: one frame decides the hover window, the next the hovered widget.
void hover(Ui_Harness& ui, i32 x, i32 y, const std::vector<Win>& wins) {
    ui.move(x, y);
    frame(ui, wins);
    frame(ui, wins);
}

std::vector<Decoded_Primitive> prims(const Ui_Harness& ui, Prim_Kind kind, u32 texture = ~0u) {
    const Decoded_Frame f = ui.decode();
    EXPECT_TRUE(f.errors.empty()) << f.errors[0];
    std::vector<Decoded_Primitive> out;
    for (const auto& p : f.primitives)
        if (p.kind == kind && (texture == ~0u || p.texture == texture)) out.push_back(p);
    return out;
}

TEST(Window, CreatedOnTopAndClosedCreatesNothing) {
    Ui_Harness ui;
    auto shown = frame(ui, {{"A", {10, 10, 200, 100}, {}, {}}, {"B", {50, 50, 200, 100}, {}, {}}});
    EXPECT_EQ(shown, (std::vector<bool>{true, true}));
    Window* a = win(ui, "A");
    Window* b = win(ui, "B");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b->z_index, a->z_index + 1);
    EXPECT_EQ(ui.ctx().top_z_index, b->z_index);
    EXPECT_EQ(a->rect, (Rect{10, 10, 200, 100}));
    EXPECT_TRUE(a->open);

    const usize n = ui.ctx().window_state.size();
    shown = frame(ui, {{"C", {0, 0, 100, 100}, Widget_Opt::Closed, {}}});
    EXPECT_EQ(shown, std::vector<bool>{false});
    EXPECT_EQ(ui.ctx().window_state.size(), n);
    shown = frame(ui, {{"C", {0, 0, 100, 100}, {}, {}}});
    EXPECT_EQ(shown, std::vector<bool>{true});
    EXPECT_EQ(win(ui, "C")->z_index, ui.ctx().top_z_index);
    // The rect argument counts only while the stored size is 0.
    frame(ui, {{"C", {5, 5, 300, 300}, {}, {}}});
    EXPECT_EQ(win(ui, "C")->rect, (Rect{0, 0, 100, 100}));
}

TEST(Window, TitleShowsTheLabelUpToItsLastDoubleHash) {
    Ui_Harness ui;
    frame(ui, {{"Settings##one", {0, 0, 300, 200}, Widget_Opt::No_Close, {}}});
    // The title glyphs are the only text drawn: eight letters, starting at Padding_X 12.
    const auto g = prims(ui, Prim_Kind::Rect_Textured, 0);
    ASSERT_EQ(g.size(), 8u);
    EXPECT_NEAR(g[0].x, 12.0f, 2.0f);
    frame(ui, {{"Tools###two", {0, 0, 300, 200}, Widget_Opt::No_Close, {}}});
    EXPECT_EQ(prims(ui, Prim_Kind::Rect_Textured, 0).size(), 5u);
}

TEST(Window, CloseButtonClosesFromTheNextFrame) {
    Ui_Harness ui;
    const Win w{"Closable", {100, 100, 300, 200}, {}, {}};
    frame(ui, {w});
    hover(ui, 380, 110, {w});  // the close square {368, 100, 32, 32}
    ui.press();
    frame(ui, {w});
    ui.release();
    bool body_built = false;
    Win with_body = w;
    with_body.body = [&](Context&) { body_built = true; };
    EXPECT_EQ(frame(ui, {with_body}), std::vector<bool>{true});
    EXPECT_TRUE(body_built);
    EXPECT_FALSE(win(ui, "Closable")->open);
    EXPECT_EQ(frame(ui, {w}), std::vector<bool>{false});
}

// Escape closes the topmost window that closes by it, and only that one, and no widget under it sees the
// key; a window on top that answers Escape itself (a question, a menu) leaves every window open, as does
// a widget with the keyboard. Each case: the windows of one frame, bottom first; then Escape.
TEST(Window, EscapeClosesTheTopmostClosableWindowOnly) {
    const Widget_Opts menu{Widget_Opt::No_Title, Widget_Opt::Popup};
    const Widget_Opts question{Widget_Opt::No_Close, Widget_Opt::Modal};
    const Widget_Opts tooltip{Widget_Opt::No_Title};
    struct Case {
        const char* name;
        std::vector<std::pair<std::string_view, Widget_Opts>> windows;
        const char* closed;   // the window Escape closes, or none
        const char* target;   // the window Escape is for, or none
        bool keyboard_taken = false;  // a widget has the keyboard
        bool shift = false;           // Shift is held
    } cases[] = {
        {"one window", {{"A", {}}}, "A", "A"},
        {"the upper of two", {{"A", {}}, {"B", {}}}, "B", "B"},
        {"a window without a close button on top", {{"A", {}}, {"B", Widget_Opt::No_Close}}, nullptr, "B"},
        {"a menu on top answers it", {{"A", {}}, {"M", menu}}, nullptr, "M"},
        {"a question on top answers it", {{"A", {}}, {"Q", question}}, nullptr, "Q"},
        {"a tooltip over it does not count", {{"A", {}}, {"T", tooltip}}, "A", "A"},
        {"a text field has the keyboard", {{"A", {}}}, nullptr, nullptr, true},
        {"with Shift held", {{"A", {}}}, nullptr, nullptr, false, true},
        {"no window", {{"T", tooltip}}, nullptr, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Ui_Harness ui;
        std::vector<Win> wins;
        i32 x = 0;
        for (const auto& [title, opts] : k.windows) wins.push_back({title, {x += 40, 40, 300, 200}, opts, {}});
        frame(ui, wins);
        frame(ui, wins);
        if (k.keyboard_taken) ui.ctx().active_id = 77;
        if (k.shift) ui.key_press(Key::Left_Shift);
        ui.tap(Key::Escape);
        // What the bottom window's body sees of the key, when it is still drawn.
        std::optional<bool> seen_under;
        wins.front().body = [&](Context& c) { seen_under = c.io.key_pressed.has(Key::Escape); };
        frame(ui, wins);
        const Window* target = k.target ? win(ui, k.target) : nullptr;
        EXPECT_EQ(ui.ctx().escape_window, target);
        for (const auto& [title, opts] : k.windows) {
            const bool closed = k.closed && title == k.closed;
            EXPECT_EQ(win(ui, title)->open, !closed) << title;
        }
        // A window closed by the key takes it: nothing under it sees it.
        if (seen_under) {
            EXPECT_EQ(*seen_under, k.closed == nullptr);
        }
    }
}

// A window that answers Escape itself takes it once: the first `take_escape` for it is true and takes the
// key, a later one (or one for another window) is false.
TEST(Window, TakeEscapeAnswersOnceForTheWindowItIsFor) {
    Ui_Harness ui;
    const std::vector<Win> wins{{"A", {10, 10, 200, 100}, {}, {}}, {"Q", {50, 50, 200, 100}, Widget_Opt::Modal, {}}};
    frame(ui, wins);
    frame(ui, wins);
    ui.tap(Key::Escape);
    bool for_a = true, first = false, second = true;
    ui.raw_frame([&](Context& c) {
        for_a = take_escape(c, win(ui, "A"));
        first = take_escape(c, win(ui, "Q"));
        second = take_escape(c, win(ui, "Q"));
    });
    EXPECT_FALSE(for_a);
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_TRUE(win(ui, "A")->open);
    EXPECT_TRUE(win(ui, "Q")->open);
}

TEST(Window, TitleDragMovesAndKeepsInsideOnlyAfterRelease) {
    Ui_Harness ui;
    const Win w{"Drag", {100, 100, 300, 200}, {}, {}};
    frame(ui, {w});
    hover(ui, 150, 110, {w});
    ui.press();
    frame(ui, {w});
    ui.move(180, 130);
    frame(ui, {w});
    EXPECT_EQ(win(ui, "Drag")->rect, (Rect{130, 120, 300, 200}));
    // Dragged past the left edge: not pushed back while the button is down...
    ui.move(0, 130);
    frame(ui, {w});
    EXPECT_EQ(win(ui, "Drag")->rect.x, -50);
    // ...but once all buttons are up.
    ui.release();
    frame(ui, {w});
    EXPECT_EQ(win(ui, "Drag")->rect.x, 0);

    // No_Move: the title bar is inert.
    const Win fixed{"Fixed", {400, 300, 200, 100}, Widget_Opt::No_Move, {}};
    frame(ui, {fixed});
    hover(ui, 450, 310, {fixed});
    ui.press();
    frame(ui, {fixed});
    ui.move(500, 350);
    frame(ui, {fixed});
    ui.release();
    EXPECT_EQ(win(ui, "Fixed")->rect, (Rect{400, 300, 200, 100}));
}

TEST(Window, ResizeStopsAtTheMinimumSize) {
    for (f64 scale : {1.0, 1.5}) {
        Ui_Harness ui({1600, 1200});
        set_ui_scale(ui.ctx(), scale);
        const Win w{"Resize", {100, 100, 400, 300}, Widget_Opt::Resizable, {}};
        frame(ui, {w});
        const i32 s = resolve_unit(ui.ctx(), Unit(16));
        hover(ui, 500 - s / 2 + 1, 400 - s / 2 + 1, {w});
        EXPECT_EQ(ui.ctx().io.mouse_cursor, Mouse_Cursor::Nwse_Resize);
        ui.press();
        frame(ui, {w});
        ui.move(500 - s / 2 + 51, 400 - s / 2 + 31);
        frame(ui, {w});
        EXPECT_EQ(win(ui, "Resize")->rect, (Rect{100, 100, 450, 330})) << scale;
        ui.move(0, 0);
        frame(ui, {w});
        EXPECT_EQ(win(ui, "Resize")->rect.w, resolve_unit(ui.ctx(), Unit(180))) << scale;
        EXPECT_EQ(win(ui, "Resize")->rect.h, resolve_unit(ui.ctx(), Unit(120))) << scale;
        ui.release();
    }
}

TEST(Window, ScaleChangeRescalesExceptAPopupPlacedThisFrame) {
    Ui_Harness ui({1600, 1200});
    const Win w{"Scaled", {100, 100, 200, 100}, {}, {}};
    const Win p{"Popup", {0, 0, 0, 0}, Widget_Opt::Popup, {}};
    frame(ui, {w, p});
    frame(ui, {w});  // the popup is not shown: its next showing starts afresh
    set_ui_scale(ui.ctx(), 1.5);
    win(ui, "Popup")->rect = {400, 300, 60, 40};
    frame(ui, {w, p});
    EXPECT_EQ(win(ui, "Scaled")->rect, (Rect{150, 150, 300, 150}));
    EXPECT_EQ(win(ui, "Popup")->rect, (Rect{400, 300, 60, 40}));
    EXPECT_EQ(win(ui, "Popup")->last_scale, 1.5);
    // Truncation toward zero, negative coordinates included.
    set_ui_scale(ui.ctx(), 1.0);
    win(ui, "Scaled")->rect = {-3, 5, 301, 151};
    ui.press();  // a held button keeps the titled window where it is
    frame(ui, {w});
    ui.release();
    EXPECT_EQ(win(ui, "Scaled")->rect, (Rect{-2, 3, 200, 100}));
}

// Windows stay inside the bounds, and no larger than them: a titled window once no button is held, an
// untitled one always. Only a window pinned below the others (a negative z-index, as the root window over
// the whole application window) keeps its size, and moves only when smaller than the application window.
TEST(Window, KeepInsideRules) {
    Ui_Harness ui;  // 800 x 600
    struct Case {
        std::string_view title;
        Rect rect;
        Widget_Opts opts;
        bool button_down;
        Rect expect;
        i32 z_index = 0;  // 0: the window's own
    } cases[] = {
        {"k1", {700, 550, 200, 100}, {}, false, {600, 500, 200, 100}},
        {"k2", {-40, -10, 200, 100}, {}, true, {-40, -10, 200, 100}},
        {"k3", {-40, -10, 200, 100}, Widget_Opt::No_Title, true, {0, 0, 200, 100}},
        {"k4", {-40, 20, 800, 100}, Widget_Opt::No_Title, false, {0, 20, 800, 100}},  // as wide as the screen
        {"k5", {-40, 20, 100, 600}, {}, false, {0, 0, 100, 600}},                     // as tall
        {"k6", {-25, -175, 1750, 1250}, {}, false, {0, 0, 800, 600}},                 // larger: fitted
        {"k7", {-25, -175, 1750, 1250}, {}, true, {-25, -175, 1750, 1250}},           // ... once released
        {"k8", {300, 200, 900, 400}, Widget_Opts{Widget_Opt::No_Title, Widget_Opt::Popup}, true, {0, 200, 800, 400}},
        {"k9", {-40, -10, 900, 700}, Widget_Opt::No_Title, false, {-40, -10, 900, 700}, -1000},  // pinned below
        {"k10", {-40, -10, 200, 100}, Widget_Opt::No_Title, false, {0, 0, 200, 100}, -1000},
    };
    for (const Case& k : cases) {
        if (k.z_index != 0) get_window(ui.ctx(), k.title)->z_index = k.z_index;
        ui.move(790, 590);
        if (k.button_down) ui.press();
        frame(ui, {{k.title, k.rect, k.opts, {}}});
        if (k.button_down) ui.release();
        EXPECT_EQ(win(ui, k.title)->rect, k.expect) << k.title;
    }
}

// A window fitted to the bounds still wants its own size: it grows back when the bounds grow, a change of
// scale scales what it wants (not what the bounds allowed), and a size the user gives it replaces it.
TEST(Window, AFittedWindowKeepsTheSizeItWants) {
    Ui_Harness ui;  // 800 x 600
    const Win w{"Preferences", {50, 40, 700, 500}, Widget_Opt::Resizable, {}};
    Context& c = ui.ctx();
    frame(ui, {w});
    Window* r = win(ui, "Preferences");
    ASSERT_EQ(r->rect, (Rect{50, 40, 700, 500}));
    const struct {
        const char* step;
        f64 scale;
        Int2 window_size;
        Rect expect;
    } steps[] = {
        {"scale 2.5: 1750 x 1250 wanted, the bounds given", 2.5, {800, 600}, {0, 0, 800, 600}},
        {"a larger window: as much of it as fits", 2.5, {1600, 1000}, {0, 0, 1600, 1000}},
        {"the whole of it once it fits", 2.5, {1900, 1300}, {0, 0, 1750, 1250}},
        {"a smaller window again", 2.5, {800, 600}, {0, 0, 800, 600}},
        {"back to scale 1: its own 700 x 500", 1.0, {800, 600}, {0, 0, 700, 500}},
        {"a window narrower than it", 1.0, {600, 600}, {0, 0, 600, 500}},
        {"scale 2 while fitted: 1400 x 1000 wanted", 2.0, {600, 600}, {0, 0, 600, 600}},
        {"scale 1 on a wide window", 1.0, {1000, 800}, {0, 0, 700, 500}},
    };
    for (const auto& s : steps) {
        set_ui_scale(c, s.scale);
        c.io.window_size = s.window_size;
        frame(ui, {w});
        EXPECT_EQ(r->rect, s.expect) << s.step;
    }
    // A size of the user's while it is fitted: that is what it wants from then on.
    c.io.window_size = {600, 400};
    frame(ui, {w});
    ASSERT_EQ(r->rect, (Rect{0, 0, 600, 400}));
    r->rect.w = 300;
    r->rect.h = 200;
    c.io.window_size = {1000, 800};
    frame(ui, {w});
    EXPECT_EQ(r->rect, (Rect{0, 0, 300, 200}));
}

// A sized-to-content window wider than the bounds gets the bounds' width and scrolls sideways to the right
// end of its contents.
TEST(Window, ASizedToContentWindowWiderThanTheBoundsScrollsSideways) {
    Ui_Harness ui;  // 800 x 600
    const Win w{"Wide", {0, 0, 0, 0}, Widget_Opt::Size_To_Content, [](Context& c) {
                    layout_row(c, {Unit(-1200)}, {Unit(-100)}, true);
                    layout_next(c);
                }};
    for (int i = 0; i < 6; ++i) frame(ui, {w});
    Window* r = win(ui, "Wide");
    EXPECT_EQ(r->rect.w, 800);
    EXPECT_LT(r->rect.h, 600);
    EXPECT_EQ(r->rect.x, 0);
    r->panel.scroll_target = {100000, 0};
    for (int i = 0; i < 3; ++i) frame(ui, {w});
    const i32 pad = ui.ctx().style.size(Size_Id::Content_Padding_X);
    EXPECT_EQ(r->panel.scroll_target[0], 1200 + 2 * pad - r->panel.last_body_size[0]);
    EXPECT_GT(r->panel.scroll_target[0], 0);
}

TEST(Window, PressRaisesTheHoverWindowButNeverANegativeOne) {
    Ui_Harness ui;
    const Win a{"A", {0, 0, 300, 300}, {}, {}}, b{"B", {100, 100, 300, 300}, {}, {}};
    frame(ui, {a, b});
    ui.move(50, 50);  // only in A
    frame(ui, {a, b});
    EXPECT_EQ(ui.ctx().hover_window, win(ui, "A"));
    ui.press();
    frame(ui, {a, b});
    ui.release();
    EXPECT_EQ(win(ui, "A")->z_index, ui.ctx().top_z_index);
    EXPECT_GT(win(ui, "A")->z_index, win(ui, "B")->z_index);
    // The overlap now goes to A; B drew under it.
    ui.move(150, 150);
    frame(ui, {a, b});
    EXPECT_EQ(ui.ctx().hover_window, win(ui, "A"));

    // A root window at -1000 is never raised.
    win(ui, "B")->z_index = -1000;
    ui.move(350, 350);
    frame(ui, {a, b});
    const i32 top = ui.ctx().top_z_index;
    ui.press();
    frame(ui, {a, b});
    ui.release();
    EXPECT_EQ(win(ui, "B")->z_index, -1000);
    EXPECT_EQ(ui.ctx().top_z_index, top);
}

TEST(Window, PopupChainClosesOnAPressOutsideTheInnermost) {
    Ui_Harness ui;
    const Win inner{"Inner", {400, 100, 200, 200}, Widget_Opt::Popup, {}};
    Win outer{"Outer", {100, 100, 200, 200}, Widget_Opt::Popup, {}};
    outer.body = [&](Context& c) {
        if (begin_window(c, inner.title, inner.rect, inner.opts)) end_window(c);
    };
    frame(ui, {outer});
    // A press inside the innermost popup keeps the whole chain open.
    ui.move(450, 150);
    frame(ui, {outer});
    ASSERT_EQ(ui.ctx().hover_window, win_in(ui, "Outer", "Inner"));
    ui.press();
    frame(ui, {outer});
    ui.release();
    EXPECT_TRUE(win(ui, "Outer")->open);
    EXPECT_TRUE(win_in(ui, "Outer", "Inner")->open);
    // A press in the outer popup (not the innermost) closes both.
    ui.move(150, 150);
    frame(ui, {outer});
    ui.press();
    frame(ui, {outer});
    ui.release();
    EXPECT_FALSE(win(ui, "Outer")->open);
    EXPECT_FALSE(win_in(ui, "Outer", "Inner")->open);
    EXPECT_EQ(frame(ui, {outer}), std::vector<bool>{false});

    // Reopened, a press anywhere outside closes the chain too.
    win(ui, "Outer")->open = win_in(ui, "Outer", "Inner")->open = true;
    frame(ui, {outer});
    ui.move(790, 590);
    frame(ui, {outer});
    ui.press();
    frame(ui, {outer});
    ui.release();
    EXPECT_FALSE(win(ui, "Outer")->open);
    EXPECT_FALSE(win_in(ui, "Outer", "Inner")->open);
}

TEST(Window, ModalHoverDimmerFadeAndRaise) {
    Ui_Harness ui;
    const Win back{"Back", {0, 0, 300, 300}, {}, {}};
    const Win modal{"Modal", {300, 200, 200, 100}, {Widget_Opt::Modal, Widget_Opt::Popup}, {}};
    const Win later{"Later", {600, 0, 100, 100}, {}, {}};
    ui.raw_frame(nullptr);  // past the first frame, so that every showing starts its fades
    frame(ui, {back, modal, later});  // Later is created above the modal
    ASSERT_GT(win(ui, "Later")->z_index, win(ui, "Modal")->z_index);
    const i32 old_z = win(ui, "Modal")->z_index;
    auto dimmer = [&](i32& z) {
        for (const auto& p : prims(ui, Prim_Kind::Rect))
            if (p.w == 100000.0f && p.h == 100000.0f) {
                z = p.z_index;
                return p.color;
            }
        ADD_FAILURE() << "no dimmer";
        return Color{};
    };
    i32 z = 0;
    EXPECT_EQ(dimmer(z).a, 0);  // the first frame of a showing
    // The next frame raises it above Later; its dimmer still carries the old z-index.
    frame(ui, {back, modal});
    EXPECT_EQ(dimmer(z).a, 0);
    EXPECT_EQ(z, old_z);
    EXPECT_EQ(win(ui, "Modal")->z_index, ui.ctx().top_z_index);
    EXPECT_GT(win(ui, "Modal")->z_index, win(ui, "Later")->z_index);
    EXPECT_TRUE(ui.ctx().modal_window_active);

    // The pointer is outside the modal window, yet the modal window is the hover window.
    ui.move(50, 50);
    ui.advance(0.15);
    frame(ui, {back, modal});
    EXPECT_EQ(ui.ctx().hover_window, win(ui, "Modal"));
    EXPECT_EQ(dimmer(z), ui.ctx().style.color(Color_Id::Modal_Background));
    EXPECT_EQ(z, win(ui, "Modal")->z_index);

    // A press outside its rect closes a modal popup.
    ui.press();
    frame(ui, {back, modal});
    ui.release();
    EXPECT_FALSE(win(ui, "Modal")->open);
}

TEST(Window, ShadowGrowsOverTheFirstFifthOfASecond) {
    Ui_Harness ui;
    const Win w{"Shadowed", {100, 100, 200, 100}, {}, {}};
    auto images = [&] { return prims(ui, Prim_Kind::Rect_Textured, shadow_texture); };
    ui.raw_frame(nullptr);
    frame(ui, {w});
    auto s = images();
    ASSERT_EQ(s.size(), 8u);
    // S = the rect inset by Corner_Radius2 (8): {108, 108, 184, 84}; at the start s = 12 and alpha 27.
    EXPECT_EQ(s[0].x, 96.0f);
    EXPECT_EQ(s[0].w, 12.0f);
    EXPECT_EQ(s[0].color, (Color{255, 255, 255, 27}));
    ui.advance(0.2);
    frame(ui, {w});
    s = images();
    ASSERT_EQ(s.size(), 8u);
    const f32 expect[8][8] = {
        {68, 68, 40, 40, 0, 0, 1, 1},   {292, 68, 40, 40, 1, 0, 0, 1},  {68, 192, 40, 40, 0, 1, 1, 0},
        {292, 192, 40, 40, 1, 1, 0, 0}, {108, 68, 184, 40, 1, 0, 1, 1}, {108, 192, 184, 40, 1, 1, 1, 0},
        {68, 108, 40, 84, 0, 1, 1, 1},  {292, 108, 40, 84, 1, 1, 0, 1},
    };
    for (int i = 0; i < 8; ++i) {
        const auto& p = s[usize(i)];
        EXPECT_EQ((std::array<f32, 8>{p.x, p.y, p.w, p.h, p.uv0_x, p.uv0_y, p.uv1_x, p.uv1_y}),
                  (std::array<f32, 8>{expect[i][0], expect[i][1], expect[i][2], expect[i][3], expect[i][4],
                                      expect[i][5], expect[i][6], expect[i][7]}))
            << "image " << i;
        EXPECT_EQ(p.color, (Color{255, 255, 255, 90}));
        EXPECT_FALSE(p.clip.clipped && p.clip.rect.w < 100000.0f);  // drawn outside the window's clip
    }
    // A skipped frame starts a new showing: the shadow shrinks back and grows again.
    ui.raw_frame(nullptr);
    frame(ui, {w});
    s = images();
    ASSERT_EQ(s.size(), 8u);
    EXPECT_EQ(s[0].w, 12.0f);
    // No_Shadow and No_Frame draw none.
    frame(ui, {{"Plain", {0, 0, 100, 100}, Widget_Opt::No_Shadow, {}}, {"Bare", {0, 0, 100, 100}, Widget_Opt::No_Frame, {}}});
    EXPECT_TRUE(images().empty());
}

TEST(Window, DrawOrderWithinAWindow) {
    Ui_Harness ui;
    frame(ui, {{"Order", {100, 100, 300, 200}, {}, {}}});
    const Decoded_Frame f = ui.decode();
    ASSERT_TRUE(f.errors.empty());
    // shadow (8 images), background, title fill, title glyphs, divider.
    std::vector<Prim_Kind> kinds;
    for (const auto& p : f.primitives) kinds.push_back(p.kind);
    ASSERT_GE(kinds.size(), 13u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(kinds[usize(i)], Prim_Kind::Rect_Textured);
    EXPECT_EQ(kinds[8], Prim_Kind::Rect);  // a rounded rect of radius 0 is written as a plain rect
    EXPECT_EQ(f.primitives[8].color, ui.ctx().style.color(Color_Id::Background));
    EXPECT_EQ(kinds[9], Prim_Kind::Rect);
    EXPECT_EQ(f.primitives[9].color, ui.ctx().style.color(Color_Id::Background2));
    EXPECT_EQ((std::array<f32, 4>{f.primitives[9].x, f.primitives[9].y, f.primitives[9].w, f.primitives[9].h}),
              (std::array<f32, 4>{100, 100, 300, 32}));
    const auto& divider = f.primitives.back();
    EXPECT_EQ(divider.color, ui.ctx().style.color(Color_Id::Divider));
    EXPECT_EQ((std::array<f32, 4>{divider.x, divider.y, divider.w, divider.h}), (std::array<f32, 4>{100, 131, 300, 1}));
}

TEST(Window, SizeToContentMeasuredAgainAfterAGap) {
    Ui_Harness ui;
    i32 content_h = 50;
    const Win w{"Fitted", {200, 100, 0, 0}, {Widget_Opt::Size_To_Content, Widget_Opt::Popup}, [&](Context& c) {
                    layout_row(c, {Unit(-300)}, {Unit(-content_h)}, true);
                    layout_next(c);
                }};
    // The window's background fill as drawn in the last frame: {x, y, w, h}, or nothing.
    auto background = [&]() -> std::optional<std::array<f32, 4>> {
        const Color bg = ui.ctx().style.color(Color_Id::Background);
        for (const auto& p : prims(ui, Prim_Kind::Rect))
            if (p.color == bg && p.w > 0 && p.h > 0) return std::array<f32, 4>{p.x, p.y, p.w, p.h};
        return std::nullopt;
    };
    ui.raw_frame(nullptr);
    frame(ui, {w});
    // The first frame measures: nothing of the window shows (size 0, no shadow, no background) ...
    EXPECT_TRUE(prims(ui, Prim_Kind::Rect_Textured, shadow_texture).empty());
    EXPECT_FALSE(background());
    // ... and the rect is fitted when it ends: content plus the padding (24 each side) and the title bar
    // (32), so the next frame draws it whole.
    EXPECT_EQ(win(ui, "Fitted")->rect.w, 348);
    EXPECT_EQ(win(ui, "Fitted")->rect.h, 50 + 48 + 32);
    frame(ui, {w});
    EXPECT_FALSE(prims(ui, Prim_Kind::Rect_Textured, shadow_texture).empty());
    EXPECT_EQ(background(), (std::array<f32, 4>{f32(win(ui, "Fitted")->rect.x), f32(win(ui, "Fitted")->rect.y), 348, 130}));
    frame(ui, {w});
    EXPECT_EQ(win(ui, "Fitted")->rect.w, 348);
    EXPECT_EQ(win(ui, "Fitted")->rect.h, 130);
    EXPECT_EQ(background(), (std::array<f32, 4>{f32(win(ui, "Fitted")->rect.x), f32(win(ui, "Fitted")->rect.y), 348, 130}));
    // Below the bounds' height a sized-to-content body takes no scrollbar room (the step is skipped).
    EXPECT_EQ(win(ui, "Fitted")->panel.last_body_size, (Int2{0, 0}));

    // Not shown for a frame, then shown with other contents: size 0 again in the first frame.
    ui.raw_frame(nullptr);
    content_h = 2000;
    frame(ui, {w});
    EXPECT_TRUE(prims(ui, Prim_Kind::Rect_Textured, shadow_texture).empty());
    EXPECT_FALSE(background());
    EXPECT_EQ(win(ui, "Fitted")->rect.h, 600);  // never taller than the bounds
    frame(ui, {w});
    EXPECT_EQ(win(ui, "Fitted")->rect.h, 600);
    // At the bounds' height the body gets its vertical scrollbar, and the window widens by the bar over
    // the next frames (the measurement includes it): 300 + 48 + 17, the body 348 wide again.
    for (int i = 0; i < 3; ++i) frame(ui, {w});
    EXPECT_EQ(win(ui, "Fitted")->rect.w, 365);
    EXPECT_EQ(win(ui, "Fitted")->panel.last_body_size, (Int2{348, 600 - 32}));
    win(ui, "Fitted")->panel.scroll_target = {0, 100000};
    frame(ui, {w});
    EXPECT_EQ(win(ui, "Fitted")->panel.scroll_target[1], 2000 + 48 - (600 - 32));

    // An empty body measures nothing: the window stays unsized instead of going negative.
    const Win empty{"Empty", {0, 0, 0, 0}, Widget_Opt::Size_To_Content, {}};
    for (int i = 0; i < 3; ++i) frame(ui, {empty});
    EXPECT_EQ(win(ui, "Empty")->panel.content_size, (Int2{0, 0}));
    EXPECT_GE(win(ui, "Empty")->rect.w, 0);
    EXPECT_GE(win(ui, "Empty")->rect.h, 0);
}

TEST(Window, PendingPlacementCentres) {
    Ui_Harness ui;
    Window* w = get_window(ui.ctx(), "Dialog");
    w->rect = {0, 0, 200, 100};
    w->pending_position = true;
    w->pending_anchor = Anchor::Center;
    frame(ui, {{"Dialog", {}, {}, {}}});
    EXPECT_EQ(w->rect, (Rect{300, 250, 200, 100}));
    EXPECT_FALSE(w->pending_position);
}

}  // namespace
