// The same timed input gives the same result on 16 ms frames and on 400 ms frames. Each case sends a
// hand's input at its own times while frames of one length run (the slow frames of a software renderer:
// what happened during a frame reaches the toolkit's queue before the next, qui/io.h), through the real
// widgets of one small scene: two buttons, a label renamed by F2 in a field that opens a frame after the
// command (as the graph editor's node does), a number field, two dropdowns, a canvas whose right click
// opens a menu with its search box focused, and a scrolled list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qui/number_drag.h"
#include "qui/popup.h"
#include "qui/shortcuts.h"
#include "qui/textbox.h"
#include "qui/window.h"
#include "support/ui_harness.h"
#include "typed_keys.h"

namespace {

using namespace qui;
using test_support::Ui_Harness;
using Timed = Ui_Harness::Timed_Event;
using B = Widget_Result_Bit;

constexpr Rect button_a{10, 10, 100, 20}, button_b{10, 40, 100, 20};
constexpr Rect label_cell{200, 10, 200, 20}, number_cell{200, 40, 200, 20};
constexpr Rect mode_cell{10, 100, 120, 20}, kind_cell{150, 100, 120, 20};
constexpr Rect canvas{450, 100, 300, 150};
constexpr Rect list_rect{10, 200, 300, 200};
constexpr i32 row_height = 20, rows = 60;

Int2 centre(Rect r) { return {r.x + r.w / 2, r.y + r.h / 2}; }

// The scene and what it did: a log of what acted, in order, and the state a probe looks at.
struct Scene {
    std::vector<std::string> log;
    std::string label;
    bool rename_requested = false, renaming = false;
    f64 number = 5;
    i64 mode = 0, kind = 0;
    std::string search;
    bool menu_opened = false;

    // Looked at between frames: a dropdown's popup is named "#dropdown" under the dropdown's label.
    static bool dropdown_open(Ui_Harness& ui, std::string_view name) {
        Context& ctx = ui.ctx();
        push_id_raw(ctx, ui.id(name));
        const Window* w = get_window(ctx, "#dropdown", Widget_Opt::Closed);
        pop_id(ctx);
        return w && w->open;
    }
    // The search box's text: the working copy while it is edited.
    std::string search_text(const Context& ctx) const {
        return ctx.text_edit_state.id == search_id ? ctx.text_edit_state.text : search;
    }
    u64 search_id = 0;

    void frame(Context& ctx) {
        for (const auto& [name, rect] : {std::pair<std::string, Rect>{"A", button_a}, {"B", button_b}}) {
            const Widget_Result r = update_control(ctx, get_id(ctx, name), rect);
            if (r.has(B::Activated) && ctx.io.click_count == 2) log.push_back(name + " double");
            if (r.has(B::Click)) log.push_back(name + " click");
        }

        // The label's field opens in the frame after F2's command and takes the keyboard after it is
        // drawn, as the graph editor's rename does.
        if (renaming) {
            const u64 id = get_id(ctx, "label");
            const Widget_Result r = textbox_raw(ctx, id, label_cell, &label, "Node", {});
            if (r.has(B::Submit)) log.push_back("renamed " + label);
            if (rename_requested) {
                ctx.active_id = id;
                ctx.updated_active = true;
                rename_requested = false;
            }
            if (ctx.active_id != id) renaming = false;
        }

        layout_queue_rect(ctx, number_cell);
        const f64 before = number;
        number_field(ctx, "number", &number, "", 0, 0, "%v");
        if (number != before) log.push_back(fmt_number(number));

        static constexpr std::string_view items[] = {"One", "Two", "Three"};
        layout_queue_rect(ctx, mode_cell);
        dropdown(ctx, "Mode", &mode, items);
        layout_queue_rect(ctx, kind_cell);
        dropdown(ctx, "Kind", &kind, items);

        // A right click on the canvas opens a menu at the pointer whose search box has the keyboard.
        if (update_control(ctx, get_id(ctx, "canvas"), canvas).has(B::Right_Click)) {
            open_popup(ctx, "#menu");
            menu_opened = true;
        }
        const bool begun = begin_popup(ctx, "#menu");
        if (begun) {
            const u64 id = search_id = get_id(ctx, "search");
            layout_queue_rect(ctx, {ctx.last_rect.x, ctx.last_rect.y, 200, 20});
            textbox_raw(ctx, id, layout_next(ctx), &search, "Search", {});
            if (menu_opened) {
                ctx.active_id = id;
                ctx.updated_active = true;
                menu_opened = false;
            }
        }
        end_popup(ctx, begun);

        const u64 list_id = get_id(ctx, "list");
        Panel* list = get_panel_by_id(ctx, list_id);
        begin_panel_raw(ctx, list, list_id, list_rect, Widget_Opt::No_Content_Padding);
        layout_row(ctx, {Unit(-280)}, {Unit(-row_height)}, true);
        push_size(ctx, Size_Id::Spacing_Y, Unit(0));
        for (int i = 0; i < rows; ++i) {
            const std::string name = "row " + std::to_string(i);
            const Widget_Result r = update_control(ctx, get_id(ctx, name), layout_next(ctx));
            if (r.has(B::Activated) && ctx.io.click_count == 2) log.push_back(name + " double");
        }
        pop_size(ctx);
        end_panel(ctx, Widget_Opt::No_Content_Padding);

        // The command acts once the frame's widgets are drawn.
        if (was_command_performed(ctx, "rename")) renaming = rename_requested = true;
    }

    static std::string fmt_number(f64 v) {
        std::string s = std::to_string(v);
        s.erase(s.find_last_not_of('0') + 1);
        if (!s.empty() && s.back() == '.') s.pop_back();
        return "number " + s;
    }
};

// Input pieces at given times: a move of the hand in steps, a click held `hold` seconds, key taps,
// typing at 80 ms a letter.
void move_to(std::vector<Timed>& out, f64 at, Int2 from, Int2 to, int steps = 4) {
    for (int i = 1; i <= steps; ++i) {
        const Int2 p{from[0] + (to[0] - from[0]) * i / steps, from[1] + (to[1] - from[1]) * i / steps};
        out.push_back({at + 0.03 * (i - 1), [p](Ui_Harness& ui) { ui.move(p[0], p[1]); }});
    }
}
void click(std::vector<Timed>& out, f64 at, f64 hold = 0.13, Mouse_Button b = Mouse_Button::Left) {
    out.push_back({at, [b](Ui_Harness& ui) { ui.press(b); }});
    out.push_back({at + hold, [b](Ui_Harness& ui) { ui.release(b); }});
}
void tap(std::vector<Timed>& out, f64 at, Key k) {
    out.push_back({at, [k](Ui_Harness& ui) { ui.key_press(k); }});
    out.push_back({at + 0.05, [k](Ui_Harness& ui) { ui.key_release(k); }});
}
// Returns when the typing ends.
f64 type(std::vector<Timed>& out, f64 at, std::string_view text) {
    for (const char c : text) {
        const auto [key, shift] = typed_keys::key_typing(c);
        const std::string s(1, c);
        out.push_back({at, [key, shift, s](Ui_Harness& ui) {
                           if (shift) ui.key_press(Key::Left_Shift);
                           ui.key_press(key);
                           ui.type(s);
                       }});
        out.push_back({at + 0.04, [key, shift](Ui_Harness& ui) {
                           ui.key_release(key);
                           if (shift) ui.key_release(Key::Left_Shift);
                       }});
        at += 0.08;
    }
    return at;
}

struct Case {
    const char* what;
    Int2 rest;  // where the pointer rests before the case begins
    std::function<std::vector<Timed>(Scene&)> input;
    std::vector<std::string> expected;
};

// Runs the case on a fresh scene with frames of the given length; returns the scene's log.
std::vector<std::string> run(const Case& c, f64 frame_seconds) {
    Ui_Harness ui;
    ui.queued_input = true;
    add_shortcut(&ui.ctx().io.shortcuts, "f2", "rename");
    Scene scene;
    auto body = [&](Context& ctx) { scene.frame(ctx); };
    // The pointer rests where the hand starts.
    ui.run_timed({{0, [&](Ui_Harness& u) { u.move(c.rest[0], c.rest[1]); }}}, frame_seconds, 0.5, body);
    ui.run_timed(c.input(scene), frame_seconds, 1.5, body);
    EXPECT_TRUE(ui.ctx().io.queued_input.empty());
    return scene.log;
}

TEST(Input_Timing, TheSameTimedInputGivesTheSameResultOnShortAndLongFrames) {
    const Int2 on_list = centre({list_rect.x, list_rect.y + 5 * row_height, 280, row_height});
    const Case cases[] = {
        {"a move and a press in one frame press what is under the pointer at the press", centre(button_a),
         [](Scene&) {
             std::vector<Timed> in;
             move_to(in, 0.5, centre(button_a), centre(button_b), 2);
             click(in, 0.55, 0.05);
             return in;
         },
         {"B click"}},
        {"a double click is decided by the events' own times", centre(button_a),
         [](Scene&) {
             std::vector<Timed> in;
             click(in, 0.5, 0.05);
             click(in, 0.75, 0.05);
             click(in, 2.0, 0.05);
             click(in, 2.6, 0.05);
             return in;
         },
         {"A click", "A double", "A click", "A click", "A click"}},
        {"letters typed right after F2 reach the field F2 opens", centre(button_b),
         [](Scene&) {
             std::vector<Timed> in;
             tap(in, 0.5, Key::F2);
             const f64 end = type(in, 0.8, "River1");
             tap(in, end + 0.1, Key::Return);
             return in;
         },
         {"renamed River1"}},
        {"letters typed right after a click on a number field reach its entry", centre(number_cell),
         [](Scene&) {
             std::vector<Timed> in;
             click(in, 0.5, 0.1);
             const f64 end = type(in, 0.65, "12.75");
             tap(in, end + 0.05, Key::Return);
             return in;
         },
         {"number 12.75"}},
        {"letters typed right after a right click reach the menu's search box", centre(canvas),
         [](Scene& s) {
             std::vector<Timed> in;
             click(in, 0.5, 0.1, Mouse_Button::Right);
             type(in, 0.65, "tex");
             in.push_back({2.0, [&s](Ui_Harness& ui) { s.log.push_back("search " + s.search_text(ui.ctx())); }});
             return in;
         },
         {"search tex"}},
        {"Escape closes an open dropdown before a click elsewhere", centre(mode_cell),
         [](Scene& s) {
             std::vector<Timed> in;
             click(in, 0.5);
             tap(in, 1.1, Key::Escape);
             in.push_back({1.75, [&s](Ui_Harness& ui) {
                               s.log.push_back(Scene::dropdown_open(ui, "Mode") ? "Mode open after Escape"
                                                                                 : "Mode closed after Escape");
                           }});
             move_to(in, 1.9, centre(mode_cell), centre(kind_cell));
             click(in, 2.1);
             in.push_back({3.0, [&s](Ui_Harness& ui) {
                               if (Scene::dropdown_open(ui, "Mode")) s.log.push_back("Mode open");
                               if (Scene::dropdown_open(ui, "Kind")) s.log.push_back("Kind open");
                           }});
             return in;
         },
         {"Mode closed after Escape", "Kind open"}},
        {"a double click after the wheel lands on the row the list comes to rest with", on_list,
         [](Scene&) {
             std::vector<Timed> in;
             for (int i = 0; i < 3; ++i) in.push_back({0.5 + 0.05 * i, [](Ui_Harness& ui) { ui.scroll(0, -1); }});
             click(in, 1.1, 0.05);
             click(in, 1.25, 0.05);
             return in;
         },
         // Three notches of 40 pixels move the list by 6 rows of 20.
         {"row 11 double"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> expected = c.expected;
        const std::vector<std::string> fast = run(c, 0.016);
        const std::vector<std::string> slow = run(c, 0.4);
        EXPECT_EQ(fast, expected);
        EXPECT_EQ(slow, expected) << "400 ms frames";
    }
}

}  // namespace
