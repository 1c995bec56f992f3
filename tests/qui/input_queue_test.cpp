// Input that arrives during one long frame, taken from the toolkit's queue over the frames that follow
// (qui/io.h): presses act where they happened on what is there then, a press, a release and another
// press are a click and a new press, one key stroke a frame, double clicks and typed text survive the
// split, typing into a text field that has the keyboard comes in whole with the commands among it kept
// in order, and the frame that last received input is noted. Driven frame by frame through the headless
// harness with its queued input.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "qui/number_drag.h"
#include "qui/textbox.h"
#include "support/ui_harness.h"
#include "typed_keys.h"

namespace {

using namespace qui;
using test_support::Ui_Harness;
using B = Widget_Result_Bit;

// Two buttons in the harness window, one above the other.
constexpr Rect node{10, 10, 100, 20};
constexpr Rect canvas{10, 100, 100, 20};
constexpr Int2 on_node{50, 20}, on_canvas{50, 110};

struct Tally {
    int activated = 0, clicks = 0, held = 0;
};

// One frame with both buttons; their results are added to the tallies and returned.
std::map<std::string, u16> step(Ui_Harness& ui, std::map<std::string, Tally>& tallies) {
    std::map<std::string, u16> out;
    ui.frame([&](Context& c) {
        for (const auto& [name, rect] : {std::pair<std::string, Rect>{"node", node}, {"canvas", canvas}}) {
            const Widget_Result r = update_control(c, get_id(c, name), rect);
            out[name] = r.bits;
            Tally& t = tallies[name];
            t.activated += r.has(B::Activated);
            t.clicks += r.has(B::Click);
            t.held += r.has(B::Held);
        }
    });
    // Long frames: half a second each.
    ui.advance(0.5);
    return out;
}

// A harness whose pointer has rested on `at` long enough for the widget there to be hovered.
void rest(Ui_Harness& ui, std::map<std::string, Tally>& tallies, Int2 at) {
    ui.move(at[0], at[1]);
    for (int i = 0; i < 3; ++i) step(ui, tallies);
}

TEST(Input_Queue, APressActsOnWhatIsWhereItHappenedNotOnWhatTheLastFrameHovered) {
    Ui_Harness ui;
    ui.queued_input = true;
    std::map<std::string, Tally> t;
    rest(ui, t, on_node);
    ASSERT_EQ(ui.ctx().hover_id, ui.id("node"));
    // During one frame the pointer leaves the node for the canvas and clicks there.
    ui.move(on_canvas[0], on_canvas[1]);
    ui.press();
    ui.release();
    const auto first = step(ui, t);
    EXPECT_FALSE(first.at("canvas") & u16(B::Activated)) << "the canvas was not hovered in the last frame";
    EXPECT_EQ(ui.ctx().io.mouse_pos, on_canvas) << "the frame looks where the press happened";
    EXPECT_FALSE(ui.ctx().io.queued_input.empty());
    const auto second = step(ui, t);
    EXPECT_TRUE(second.at("canvas") & u16(B::Activated));
    EXPECT_TRUE(second.at("canvas") & u16(B::Click));
    step(ui, t);
    EXPECT_EQ(t["node"].activated, 0) << "nothing acted on the node";
    EXPECT_EQ(t["node"].clicks, 0);
    EXPECT_EQ(t["canvas"].clicks, 1);
    EXPECT_TRUE(ui.ctx().io.queued_input.empty());
}

TEST(Input_Queue, APressReleaseAndPressInOneFrameAreAClickAndThenANewPressWhereItHappened) {
    Ui_Harness ui;
    ui.queued_input = true;
    std::map<std::string, Tally> t;
    rest(ui, t, on_node);
    // A quick click on the node, then a drag that starts on the canvas, all within one frame.
    ui.press();
    ui.release();
    ui.move(on_canvas[0], on_canvas[1]);
    ui.press();
    ui.move(on_canvas[0] + 20, on_canvas[1]);
    const auto click = step(ui, t);
    EXPECT_EQ(click.at("node"), u16(B::Activated) | u16(B::Click));
    EXPECT_EQ(ui.ctx().io.mouse_pos, on_node) << "the click's frame looks where the click happened";
    for (int i = 0; i < 4; ++i) step(ui, t);
    EXPECT_EQ(t["node"].activated, 1);
    EXPECT_EQ(t["node"].clicks, 1) << "the click acted once";
    EXPECT_EQ(t["node"].held, 0) << "the drag did not take the node";
    EXPECT_EQ(t["canvas"].activated, 1);
    EXPECT_GT(t["canvas"].held, 0) << "the drag took the canvas";
    EXPECT_EQ(ui.ctx().active_id, ui.id("canvas"));
    EXPECT_EQ(ui.ctx().io.mouse_pos, (Int2{on_canvas[0] + 20, on_canvas[1]}));
    ui.release();
    step(ui, t);
    EXPECT_EQ(ui.ctx().active_id, 0u);
}

// The node is drawn before the canvas: a pointer that leaves the canvas for the node clears the hover in
// one frame and hovers the node only in the next, so a press on the node must wait for that frame.
TEST(Input_Queue, APressOnAWidgetDrawnBeforeTheOneThePointerLeftActsOnceThatWidgetIsHovered) {
    struct Case {
        const char* what;
        bool click_canvas_first;  // a quick click on the canvas comes first, in the same frame
        bool drag;                // the press on the node is a drag off its right end, else a 0.3 s click
    };
    const Case cases[] = {
        {"a quick click on the node", false, false},
        {"a click on the canvas, then a drag from the node", true, true},
        {"a click on the canvas, then a click on the node", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ui_Harness ui;
        ui.queued_input = true;
        std::map<std::string, Tally> t;
        rest(ui, t, on_canvas);
        ASSERT_EQ(ui.ctx().hover_id, ui.id("canvas"));
        // Everything arrives while one frame runs.
        if (c.click_canvas_first) {
            ui.press();
            ui.release();
        }
        ui.move(on_node[0] + 1, on_node[1]);
        ui.move(on_node[0], on_node[1]);
        ui.press();
        if (c.drag) {
            for (int dx : {20, 45, 70}) ui.move(on_node[0] + dx, on_node[1]);
        } else {
            ui.advance(0.3);
        }
        ui.release();
        int node_down_frames = 0;
        for (int i = 0; i < 8; ++i) {
            const auto r = step(ui, t);
            node_down_frames += (r.at("node") & u16(B::Held)) != 0;
        }
        EXPECT_EQ(t["node"].activated, 1) << "the press acted on the node";
        EXPECT_EQ(t["node"].clicks, c.drag ? 0 : 1);
        if (c.drag) { EXPECT_GT(node_down_frames, 0) << "the drag's stretch was seen with the node held"; }
        EXPECT_EQ(t["canvas"].activated, c.click_canvas_first ? 1 : 0);
        EXPECT_EQ(t["canvas"].clicks, c.click_canvas_first ? 1 : 0);
        EXPECT_EQ(t["canvas"].held, 0);
        EXPECT_TRUE(ui.ctx().io.queued_input.empty());
        EXPECT_EQ(ui.ctx().active_id, 0u);
    }
}

TEST(Input_Queue, ADragWhoseMovesAndReleaseArriveInOneFrameIsSeenHeldBeforeItsRelease) {
    Ui_Harness ui;
    ui.queued_input = true;
    std::map<std::string, Tally> t;
    rest(ui, t, on_canvas);
    ui.press();
    EXPECT_TRUE(step(ui, t).at("canvas") & u16(B::Activated));
    // The whole drag, a stretch of 30 pixels, and the release come while one frame runs.
    for (int dx : {10, 20, 30}) ui.move(on_canvas[0] + dx, on_canvas[1]);
    ui.release();
    const auto moved = step(ui, t);
    EXPECT_TRUE(moved.at("canvas") & u16(B::Held)) << "the stretch moved a held button";
    EXPECT_EQ(ui.ctx().io.mouse_pos, (Int2{on_canvas[0] + 30, on_canvas[1]}));
    EXPECT_FALSE(ui.ctx().io.mouse_down.empty());
    const auto released = step(ui, t);
    EXPECT_TRUE(released.at("canvas") & u16(B::Deactivated));
    EXPECT_TRUE(ui.ctx().io.mouse_down.empty());
}

TEST(Input_Queue, ADragThatKeepsThePointerWhereItBeganCountsItsStretchOnceAndEndsAtItsRelease) {
    // A view that turns by the pointer's motion while held and then moves the pointer back to where the
    // press happened; the platform reports each such move as a pointer move after what it had received.
    for (const bool release_with_moves : {true, false}) {
        SCOPED_TRACE(release_with_moves ? "the moves and the release in one frame" : "the release a frame later");
        Ui_Harness ui;
        ui.queued_input = true;
        std::map<std::string, Tally> t;
        rest(ui, t, on_canvas);
        int turned = 0, held_frames = 0;
        bool active = false;
        auto frame = [&] {
            const usize warps = ui.pointer_warps.size();
            ui.frame([&](Context& c) {
                Io& io = c.io;
                const Widget_Result r = update_control(c, get_id(c, "canvas"), canvas);
                active = c.active_id == get_id(c, "canvas");
                if (!r.has(B::Held)) return;
                held_frames += 1;
                if (io.mouse_delta[0] == 0 && io.mouse_delta[1] == 0) return;
                turned += io.mouse_delta[0];
                if (io.set_mouse_pos(io.udata, io.mouse_pressed_pos)) io.mouse_pos = io.mouse_pressed_pos;
            });
            ui.advance(0.5);
            for (usize i = warps; i < ui.pointer_warps.size(); ++i) ui.move(ui.pointer_warps[i][0], ui.pointer_warps[i][1]);
        };
        ui.press();
        frame();
        ASSERT_TRUE(active);
        for (int dx : {10, 20, 30}) ui.move(on_canvas[0] + dx, on_canvas[1]);
        if (!release_with_moves) frame();
        ui.release();
        for (int i = 0; i < 6; ++i) frame();
        EXPECT_EQ(turned, 30) << "the drag's stretch was counted once";
        EXPECT_GT(held_frames, 0);
        EXPECT_FALSE(active) << "the release ended the drag";
        EXPECT_TRUE(ui.ctx().io.mouse_down.empty());
        EXPECT_TRUE(ui.ctx().io.queued_input.empty());
        EXPECT_EQ(ui.ctx().io.mouse_pos, on_canvas) << "the pointer stays where the drag began";
    }
}

TEST(Input_Queue, KeysOfOneFrameAreTakenOneStrokeAFrameInTheirOrder) {
    struct Event {
        bool press;
        Key key;
        const char* text = nullptr;  // typed with the press
    };
    struct Case {
        const char* what;
        std::vector<Event> events;
        std::vector<Key_Stroke> strokes;  // the stroke each frame sees, in order
        std::string typed;                // the text of all frames together, in order
    };
    const Modifier_Set none, ctrl{Modifier_Key::Ctrl}, shift{Modifier_Key::Shift};
    const Case cases[] = {
        {"the same key twice", {{true, Key::Z, "z"}, {false, Key::Z}, {true, Key::Z, "z"}, {false, Key::Z}},
         {{none, Key::Z}, {none, Key::Z}}, "zz"},
        {"two letters typed", {{true, Key::A, "a"}, {true, Key::B, "b"}, {false, Key::A}, {false, Key::B}},
         {{none, Key::A}, {none, Key::B}}, "ab"},
        {"ctrl+z, then a plain y after ctrl is up",
         {{true, Key::Left_Ctrl}, {true, Key::Z}, {false, Key::Z}, {false, Key::Left_Ctrl}, {true, Key::Y, "y"},
          {false, Key::Y}},
         {{ctrl, Key::Z}, {none, Key::Y}}, "y"},
        {"a key, then shift held for the next one",
         {{true, Key::Q, "q"}, {true, Key::Left_Shift}, {true, Key::W, "W"}, {false, Key::W}, {false, Key::Left_Shift},
          {false, Key::Q}},
         {{none, Key::Q}, {shift, Key::W}}, "qW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ui_Harness ui({800, 600}, false);
        ui.queued_input = true;
        ui.frame(nullptr);
        for (const Event& e : c.events) {
            if (e.press) ui.key_press(e.key);
            else ui.key_release(e.key);
            if (e.text) {
                Input_Event text;
                text.kind = Input_Event_Kind::Text;
                text.text = e.text;
                queue_input(ui.ctx(), text);
            }
        }
        std::vector<Key_Stroke> strokes;
        std::string typed;
        for (int frame = 0; frame < 6; ++frame) {
            ui.raw_frame([&](Context& ctx) {
                if (ctx.io.pressed_key_stroke.key != Key::Invalid) strokes.push_back(ctx.io.pressed_key_stroke);
                for (char32_t r : ctx.io.text) typed += char(r);
            });
        }
        EXPECT_EQ(strokes, c.strokes);
        EXPECT_EQ(typed, c.typed);
        EXPECT_TRUE(ui.ctx().io.queued_input.empty());
        EXPECT_TRUE(ui.ctx().io.key_down.empty());
        EXPECT_TRUE(ui.ctx().io.modifiers.empty());
    }
}

TEST(Input_Queue, KeysPressedAfterARightClickOfTheFrameWaitForTheNextFrame) {
    Ui_Harness ui({800, 600}, false);
    ui.queued_input = true;
    std::map<std::string, Tally> t;
    rest(ui, t, on_canvas);
    // A right click, then a letter typed before the next frame: the letter waits for the click's frame to
    // end and, while no text field has the keyboard, for the frame after it, which draws (and focuses)
    // what the click opened; then it is taken.
    ui.press(Mouse_Button::Right);
    ui.release(Mouse_Button::Right);
    ui.key_press(Key::A);
    ui.type("a");
    ui.key_release(Key::A);
    struct Seen {
        bool clicked;
        Key stroke;
        std::string text;
    };
    std::vector<Seen> seen;
    for (int i = 0; i < 3; ++i) {
        ui.raw_frame([&](Context& ctx) {
            std::string text;
            for (char32_t r : ctx.io.text) text += char(r);
            seen.push_back({!ctx.io.mouse_released.empty(), ctx.io.pressed_key_stroke.key, text});
        });
    }
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0].clicked);
    EXPECT_EQ(seen[0].stroke, Key::Invalid) << "the letter came in the click's frame";
    EXPECT_EQ(seen[0].text, "");
    EXPECT_FALSE(seen[1].clicked);
    EXPECT_EQ(seen[1].stroke, Key::Invalid) << "the letter came before what the click opened was drawn";
    EXPECT_EQ(seen[2].stroke, Key::A);
    EXPECT_EQ(seen[2].text, "a");
    EXPECT_TRUE(ui.ctx().io.queued_input.empty());
}

TEST(Input_Queue, AMoveAfterAKeyStrokeOfTheFrameWaitsForTheNextFrame) {
    Ui_Harness ui({800, 600}, false);
    ui.queued_input = true;
    std::map<std::string, Tally> t;
    rest(ui, t, on_node);
    ui.move(200, 200);
    ui.key_press(Key::V);
    ui.key_release(Key::V);
    ui.move(300, 250);
    std::vector<std::pair<Key, Int2>> seen;
    for (int i = 0; i < 2; ++i)
        ui.raw_frame([&](Context& ctx) { seen.emplace_back(ctx.io.pressed_key_stroke.key, ctx.io.mouse_pos); });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (std::pair<Key, Int2>{Key::V, {200, 200}})) << "the key acts where the pointer was";
    EXPECT_EQ(seen[1], (std::pair<Key, Int2>{Key::Invalid, {300, 250}}));
}

TEST(Input_Queue, ADoubleClickOfOneFrameIsStillADoubleClickWhenItsSecondPressWaits) {
    Ui_Harness ui({800, 600}, false);
    ui.queued_input = true;
    std::map<std::string, Tally> t;
    rest(ui, t, on_node);
    // Both clicks arrive while one frame runs: they were received together.
    for (int i = 0; i < 2; ++i) {
        ui.press();
        ui.release();
    }
    std::vector<i64> counts;
    for (int i = 0; i < 3; ++i) {
        ui.raw_frame([&](Context& ctx) {
            if (!ctx.io.mouse_pressed.empty()) counts.push_back(ctx.io.click_count);
        });
        ui.advance(0.5);
    }
    EXPECT_EQ(counts, (std::vector<i64>{1, 2})) << "one press a frame, the second one counted as the second click";
}

TEST(Input_Queue, AFocusLossAfterAPressWaitsForTheNextFrame) {
    Ui_Harness ui({800, 600}, false);
    ui.queued_input = true;
    std::map<std::string, Tally> t;
    rest(ui, t, on_node);
    ui.press();
    queue_input(ui.ctx(), Input_Event{Input_Event_Kind::Focus_Lost});
    const auto pressed = step(ui, t);
    EXPECT_TRUE(pressed.at("node") & u16(B::Activated)) << "the press was not forgotten with the focus";
    step(ui, t);
    EXPECT_TRUE(ui.ctx().io.mouse_down.empty()) << "the focus loss came after it";
}

TEST(Input_Queue, APressIsTakenWithinTwoFramesEvenWhereTheHoveredWindowNeverSettles) {
    Ui_Harness ui({800, 600}, false);
    ui.queued_input = true;
    // A window under the pointer that is shown only every other frame: the window under the pointer
    // changes at every frame's end.
    int frame = 0;
    auto run = [&] {
        Mouse_Buttons pressed;
        ui.raw_frame([&](Context& ctx) {
            pressed = ctx.io.mouse_pressed;
            if (frame++ % 2 == 0 && test_support::begin_test_window(ctx, "flicker", {0, 0, 200, 200}))
                test_support::end_test_window(ctx);
        });
        return !pressed.empty();
    };
    ui.move(50, 50);
    for (int i = 0; i < 4; ++i) run();
    ui.press();
    int frames = 1;
    while (!run() && frames < 10) ++frames;
    EXPECT_LE(frames, 3);
}

TEST(Input_Queue, TheFrameThatLastReceivedInputIsNoted) {
    Ui_Harness ui({800, 600}, false);
    ui.queued_input = true;
    Io& io = ui.ctx().io;
    ui.move(5, 5);
    ui.frame(nullptr);
    const i64 moved = ui.ctx().current_frame;
    EXPECT_EQ(io.last_input_frame, moved);
    ui.move(5, 5);  // where it is already: no input
    ui.frame(nullptr);
    EXPECT_EQ(io.last_input_frame, moved);
    ui.key_press(Key::A);
    ui.frame(nullptr);
    EXPECT_EQ(io.last_input_frame, ui.ctx().current_frame);
}

// ---- Typing into a text field ------------------------------------------------------------------------------

// A key going down or up, or the text it typed, as the platform queues them.
struct Key_Event {
    enum Kind { Down, Up, Text } kind;
    Key key = Key::Invalid;
    std::string text;
};
using Key_Events = std::vector<Key_Event>;

template <class T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Key_Events down(Key k) { return {{Key_Event::Down, k, {}}}; }
Key_Events up(Key k) { return {{Key_Event::Up, k, {}}}; }
Key_Events tap(Key k) { return down(k) + up(k); }
Key_Events with_ctrl(Key k) { return down(Key::Left_Ctrl) + tap(k) + up(Key::Left_Ctrl); }
Key_Events typed_key(Key k, const char* text) { return down(k) + Key_Events{{Key_Event::Text, Key::Invalid, text}} + up(k); }

// What typing the text sends on a US layout: per character its key's press, the character and the key's
// release; capitals and "_" with Left Shift held around them.
Key_Events typing(std::string_view text) {
    Key_Events out;
    for (const char c : text) {
        const auto [key, shift] = typed_keys::key_typing(c);
        if (shift) out = out + down(Key::Left_Shift);
        out = out + down(key) + Key_Events{{Key_Event::Text, Key::Invalid, std::string(1, c)}} + up(key);
        if (shift) out = out + up(Key::Left_Shift);
    }
    return out;
}

void queue_keys(Ui_Harness& ui, const Key_Events& events) {
    for (const Key_Event& e : events) {
        if (e.kind == Key_Event::Down) ui.key_press(e.key);
        else if (e.kind == Key_Event::Up) ui.key_release(e.key);
        else ui.type(e.text);
    }
}

// What one frame saw: its typed text, the key stroke it took when that was not typing (a command:
// Return, Ctrl+A, ...), the field's text at its end (the working copy while it is being edited) and
// whether the field submitted.
struct Seen {
    std::string text;
    std::string command;
    std::string field;
    bool submit = false;
    friend bool operator==(const Seen&, const Seen&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Seen& s) {
        return os << "{\"" << s.text << "\", \"" << s.command << "\", \"" << s.field << "\"" << (s.submit ? ", submit" : "")
                  << "}";
    }
};

// One stroke a frame: each character of the text in a frame of its own, without a field.
std::vector<Seen> one_per_frame(std::string_view text) {
    std::vector<Seen> out;
    for (const char c : text) out.push_back({std::string(1, c), "", "", false});
    return out;
}

enum class Field { None, One_Line, Multi_Line };

// A harness window with one text box (or none), clicked into with queued input so that it has the
// keyboard; `run` then drives frames until the queue is empty and tells what each frame saw.
struct Typing_Fixture {
    Ui_Harness ui;
    Field field;
    std::string value;
    Rect box{10, 10, 300, 24};

    explicit Typing_Fixture(Field f) : field(f) {
        ui.queued_input = true;
        ui.move(box.x + 20, box.y + 12);
        for (int i = 0; i < 3; ++i) frame();
        if (field == Field::None) return;
        ui.press();
        ui.release();
        for (int i = 0; i < 2; ++i) frame();
        EXPECT_EQ(ui.ctx().active_id, ui.id("box"));
        EXPECT_EQ(ui.ctx().text_edit_state.id, ui.id("box"));
    }
    Seen frame() {
        Seen seen;
        ui.frame([&](Context& ctx) {
            for (const char32_t r : ctx.io.text) seen.text += char(r);
            const Key_Stroke k = ctx.io.pressed_key_stroke;
            // The keys `typing` uses: one character named, or Space.
            const bool typed = (key_name(k.key).size() == 1 || k.key == Key::Space) &&
                               (k.modifiers.bits & ~Modifier_Set{Modifier_Key::Shift}.bits) == 0;
            if (k.key != Key::Invalid && !typed) seen.command = key_stroke_to_string(k);
            if (field == Field::None) return;
            Widget_Opts opts;
            if (field == Field::Multi_Line) opts = opts | Widget_Opt::Multi_Line;
            const u64 id = get_id(ctx, "box");
            seen.submit = textbox_raw(ctx, id, box, &value, "", opts).has(Widget_Result::Submit);
            seen.field = ctx.text_edit_state.id == id ? ctx.text_edit_state.text : value;
        });
        ui.advance(0.6);  // the frames of a software renderer
        return seen;
    }
    std::vector<Seen> run(const Key_Events& events) {
        queue_keys(ui, events);
        std::vector<Seen> out;
        while (!ui.ctx().io.queued_input.empty() && out.size() < 60) out.push_back(frame());
        return out;
    }
};

TEST(Input_Queue, TypingIntoATextFieldThatHasTheKeyboardComesInOneFrameAndCommandsAmongItKeepTheirOrder) {
    struct Case {
        const char* what;
        Field field;
        Key_Events events;   // all queued while one frame runs
        std::vector<Seen> frames;  // what each frame after it sees, until the queue is empty
    };
    const Case cases[] = {
        {"a word of 13 letters", Field::One_Line, typing("Extraordinary"), {{"Extraordinary", "", "Extraordinary"}}},
        {"a file name of 22 characters, capitals, repeated letters and a doubled key",
         Field::One_Line, typing("Erosion_Fluvial-200.qx"), {{"Erosion_Fluvial-200.qx", "", "Erosion_Fluvial-200.qx"}}},
        {"two words", Field::One_Line, typing("Hello World"), {{"Hello World", "", "Hello World"}}},
        {"text, Return and text: the text is submitted, then the field no longer has the keyboard",
         Field::One_Line, typing("abc") + tap(Key::Return) + typing("de"),
         {{"abc", "Return", "abc", true}, {"d", "", "abc"}, {"e", "", "abc"}}},
        {"text, Return and text in a multi-line field", Field::Multi_Line, typing("ab") + tap(Key::Return) + typing("cd"),
         {{"ab", "Return", "ab\n"}, {"cd", "", "ab\ncd"}}},
        {"Ctrl+A in the middle", Field::One_Line, typing("abc") + with_ctrl(Key::A) + typing("xy"),
         {{"abc", "", "abc"}, {"", "Ctrl+A", "abc"}, {"xy", "", "xy"}}},
        {"Backspace in the middle", Field::One_Line, typing("abc") + tap(Key::Backspace) + typing("de"),
         {{"abc", "Backspace", "ab"}, {"de", "", "abde"}}},
        {"Shift+Left in the middle", Field::One_Line,
         typing("abc") + down(Key::Left_Shift) + tap(Key::Left) + up(Key::Left_Shift) + typing("d"),
         {{"abc", "Shift+Left", "abc"}, {"d", "", "abd"}}},
        {"a Ctrl release, then letters", Field::One_Line, down(Key::Left_Ctrl) + up(Key::Left_Ctrl) + typing("ab"),
         {{"", "", ""}, {"ab", "", "ab"}}},
        {"letters, Ctrl down and up, letters", Field::One_Line,
         typing("ab") + down(Key::Left_Ctrl) + up(Key::Left_Ctrl) + typing("cd"),
         {{"ab", "", "ab"}, {"", "", "ab"}, {"cd", "", "abcd"}}},
        {"Return after a capital: Shift's release still counts in its frame", Field::One_Line,
         typing("Ab") + tap(Key::Return), {{"Ab", "", "Ab"}, {"", "Return", "Ab", true}}},
        {"Shift down again after its release, held into the next frame", Field::One_Line,
         down(Key::Left_Shift) + typed_key(Key::A, "A") + up(Key::Left_Shift) + down(Key::Left_Shift) +
             typed_key(Key::B, "B") + tap(Key::Left) + up(Key::Left_Shift) + typing("c"),
         {{"AB", "", "AB"}, {"", "Shift+Left", "AB"}, {"c", "", "Ac"}}},
        // The same queues without a text field: one stroke a frame, as before.
        {"a word of 13 letters, no field", Field::None, typing("Extraordinary"), one_per_frame("Extraordinary")},
        {"a file name of 22 characters, no field", Field::None, typing("Erosion_Fluvial-200.qx"),
         one_per_frame("Erosion_Fluvial-200.qx")},
        {"text, Return and text, no field", Field::None, typing("abc") + tap(Key::Return) + typing("de"),
         one_per_frame("abc") + std::vector<Seen>{{"", "Return", ""}} + one_per_frame("de")},
        {"Ctrl+A in the middle, no field", Field::None, typing("abc") + with_ctrl(Key::A) + typing("xy"),
         one_per_frame("abc") + std::vector<Seen>{{"", "Ctrl+A", ""}} + one_per_frame("xy")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Typing_Fixture f(c.field);
        EXPECT_EQ(f.run(c.events), c.frames);
        EXPECT_TRUE(f.ui.ctx().io.key_down.empty());
        EXPECT_TRUE(f.ui.ctx().io.modifiers.empty());
    }
}

// The ways a text field gets the keyboard, each with a word typed during the one long frame in which it
// got it: a click into a text box (its frame takes the click and the first letter, the next the rest), a
// search box made active by its caller after it was drawn (a menu that opens with its search focused),
// and a number field whose typed entry opens in the frame after the click.
TEST(Input_Queue, AWordTypedWhileAFieldGetsTheKeyboardIsInTheFieldWithinTwoFrames) {
    enum class Way { Click_Text_Box, Focus_After_Drawing, Click_Number_Field };
    const Way ways[] = {Way::Click_Text_Box, Way::Focus_After_Drawing, Way::Click_Number_Field};
    const Rect box{10, 10, 300, 24};
    for (const Way way : ways) {
        SCOPED_TRACE(int(way));
        Ui_Harness ui;
        ui.queued_input = true;
        std::string text;
        f64 number = 5;
        bool focus = false;
        auto frame = [&] {
            ui.frame([&](Context& ctx) {
                if (way == Way::Click_Number_Field) {
                    layout_row(ctx, {Unit(300)}, {Unit(24)}, true);
                    number_field(ctx, "field", &number, "", 0, 0, "%v");
                    return;
                }
                const u64 id = get_id(ctx, "box");
                textbox_raw(ctx, id, box, &text, "", {});
                if (focus) {
                    ctx.active_id = id;
                    ctx.updated_active = true;
                    focus = false;
                }
            });
            ui.advance(0.6);
        };
        ui.move(box.x + 20, box.y + 12);
        for (int i = 0; i < 3; ++i) frame();
        const std::string word = way == Way::Click_Number_Field ? "12.75" : "Extraordinary";
        if (way == Way::Focus_After_Drawing) {
            // The frame that focuses the box runs; the word is typed meanwhile.
            focus = true;
            frame();
            queue_keys(ui, typing(word));
        } else {
            // The click and the word arrive while one frame runs.
            ui.press();
            ui.release();
            queue_keys(ui, typing(word));
            frame();
        }
        frame();
        if (way == Way::Click_Number_Field) {
            ASSERT_EQ(ui.ctx().text_edit_state.id, ui.id("field"));
            EXPECT_EQ(ui.ctx().text_edit_state.text, word);
        } else {
            ASSERT_EQ(ui.ctx().text_edit_state.id, ui.id("box"));
            EXPECT_EQ(ui.ctx().text_edit_state.text, word);
        }
        EXPECT_TRUE(ui.ctx().io.queued_input.empty());
    }
}

}  // namespace
