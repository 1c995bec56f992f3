// Input overlays: input flash, software cursor, input feedback.
#include "relvyn/ui/viewport/overlays.h"

#include <algorithm>
#include <cmath>

#include "graph/random.h"
#include "qui/button.h"
#include "qui/draw.h"
#include "qui/icons.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/style.h"
#include "qui/window.h"
#include "relvyn/app/app.h"
#include "relvyn/ui/main.h"

namespace relvyn {

namespace {

// Black at alpha 200 of 255, so the scene stays faintly visible through it. It fills the boxes
// that are not held and the backdrop of the stroke history.
constexpr qui::Color OVERLAY_BACKGROUND{0, 0, 0, 200};

void input_flash(qui::Context& ctx) {
    const qui::Io& io = ctx.io;
    const bool mouse_pressed = io.mouse_pressed.bits != 0;
    const bool key_pressed = !io.key_pressed.empty();
    // Two 53-bit uniforms for the offsets, three 24-bit draws for the colour, in this order.
    const std::array<f64, 2> u{graph::random_unit(), graph::random_unit()};
    // Shifting a 64-bit draw right by 40 leaves its top 24 bits, 0 to 16777215. The elements of a
    // braced list are evaluated from left to right, which is what fixes the order of the draws; as
    // arguments of an ordinary call they would have none.
    const std::array<u32, 3> v{u32(graph::random_u64() >> 40), u32(graph::random_u64() >> 40),
                               u32(graph::random_u64() >> 40)};
    const Input_Shake_Frame f = input_shake_frame(input_flash_state(), mouse_pressed, key_pressed, ctx.current_time,
                                                  ctx.style.scale, u, v, io.mouse_pos);
    // This stands before the size test, so the innermost panel's scroll is replaced, not added to,
    // on frames that draw no bar as well.
    if (!ctx.panel_stack.empty()) ctx.panel_stack.back()->scroll = {f.offset[0], f.offset[1]};
    if (f.size <= 0) return;
    qui::draw_rect(ctx, f.bar, f.color);
    if (f.flash) qui::draw_rect(ctx, {0, 0, INPUT_SHAKE_EXTENT, INPUT_SHAKE_EXTENT}, f.color);
}

void software_cursor(qui::Context& ctx) {
    // The window is looked up under the name that `begin_window` uses below, so its z index is
    // already set when it begins.
    qui::Window* w = qui::get_window(ctx, "##software_cursor_dummy");
    w->z_index = 268435455;
    if (!qui::begin_window(ctx, "##software_cursor_dummy", {0, 0, 10, 10},
                           {qui::Widget_Opt::No_Frame, qui::Widget_Opt::No_Title, qui::Widget_Opt::No_Shadow}))
        return;
    // The window itself covers only 10 by 10 pixels in the corner while the icon follows the
    // pointer, so the clip is set to the whole application window. It is popped before the window
    // ends.
    qui::push_clip_rect(ctx, {0, 0, ctx.io.window_size[0], ctx.io.window_size[1]}, false);
    const i32 size = qui::resolve_unit(ctx, qui::Unit(16));
    qui::draw_icon(ctx, {ctx.io.mouse_pos[0], ctx.io.mouse_pos[1], size, size}, "software_cursor",
                   {255, 255, 255, 255});
    qui::pop_clip_rect(ctx);
    qui::end_window(ctx);
}

// A non-interactive box labelled with the name, lit in the Accent colour while held.
void held_box(qui::Context& ctx, std::string_view name, bool held) {
    const qui::Color c = held ? ctx.style.color(qui::Color_Id::Accent) : OVERLAY_BACKGROUND;
    // The button is painted in the Widget colour, so the colour is replaced for this one button
    // and restored at once.
    qui::push_color(ctx, qui::Color_Id::Widget, c);
    qui::button(ctx, name, {}, {qui::Widget_Opt::No_Interact, qui::Widget_Opt::No_Round_Corners});
    qui::pop_color(ctx);
}

// The toolkit keeps a released modifier in `modifiers` until the frame ends; the box goes dark at once.
bool modifier_held(const qui::Io& io, qui::Modifier_Key m) { return io.modifiers.has(m) && !io.modifiers_released.has(m); }

void input_feedback(qui::Context& ctx) {
    auto [history, found] =
        qui::get_state_object_by_id<Input_Feedback_History>(ctx, qui::get_id(ctx, "##input_feedback_state"));
    (void)found;
    // The whole window: the root window's cells are all taken by now.
    qui::Rect bounds{0, 0, ctx.io.window_size[0], ctx.io.window_size[1]};
    if (!ctx.window_stack.empty()) bounds = ctx.window_stack.back()->rect;
    const i32 px = ctx.style.size(qui::Size_Id::Padding_X);
    const i32 inset_y = qui::resolve_unit(ctx, qui::Unit(34));
    qui::push_layout(ctx, {bounds.x + px, bounds.y + inset_y, bounds.w - 2 * px, bounds.h - 2 * inset_y}, {0, 0});
    // The row's first cell is taken only to step past it; the second, 200 units wide, holds the
    // whole column.
    qui::layout_row(ctx, {qui::Unit(0), qui::Unit(200)}, {}, true);
    qui::layout_next(ctx);
    const qui::Rect column = qui::layout_next(ctx);
    qui::push_layout(ctx, column, {0, 0});

    qui::push_font(ctx, qui::Font_Id::Font, ctx.style.font(qui::Font_Id::Font_Bold));
    qui::push_color(ctx, qui::Color_Id::Text_Dim, ctx.style.color(qui::Color_Id::Text));
    qui::push_size(ctx, qui::Size_Id::Spacing_Y, qui::Unit(-ctx.style.size(qui::Size_Id::Divider)));

    qui::layout_split(ctx, 3);
    held_box(ctx, "Left", ctx.io.mouse_down.has(qui::Mouse_Button::Left));
    held_box(ctx, "Middle", ctx.io.mouse_down.has(qui::Mouse_Button::Middle));
    held_box(ctx, "Right", ctx.io.mouse_down.has(qui::Mouse_Button::Right));
    qui::pop_clip_rect(ctx);  // the split's clip
    qui::layout_split(ctx, 4);
    held_box(ctx, "Ctrl", modifier_held(ctx.io, qui::Modifier_Key::Ctrl));
    held_box(ctx, "Shift", modifier_held(ctx.io, qui::Modifier_Key::Shift));
    held_box(ctx, "Alt", modifier_held(ctx.io, qui::Modifier_Key::Alt));
    held_box(ctx, "Super", modifier_held(ctx.io, qui::Modifier_Key::Super));
    qui::pop_clip_rect(ctx);

    // Recording comes before the drawing, so a stroke shows in the frame it was pressed and the
    // backdrop below already counts it.
    input_feedback_record(*history, ctx.io.pressed_key_stroke, ctx.current_time, ctx.io.shortcuts);

    // Read while the negative spacing pushed above is in force, so a row advances by less than its
    // height. With a height of 24 and a spacing of -1, three entries get a backdrop of 69 pixels.
    const i32 spacing = ctx.style.size(qui::Size_Id::Spacing_Y);
    const i32 height = ctx.style.size(qui::Size_Id::Height);
    // Copied before anything else is drawn: it is the rectangle of the last modifier box, under
    // which the history starts.
    const qui::Rect last = ctx.last_rect;
    qui::draw_widget_rect(ctx,
                          {column.x, last.y + last.h + spacing, column.w,
                           (spacing + height) * i32(history->entries.size())},
                          OVERLAY_BACKGROUND);
    qui::layout_row(ctx, {qui::Unit(100), qui::Unit(0)}, {}, true);
    const qui::Color text = ctx.style.color(qui::Color_Id::Text);
    for (const Input_Feedback_Entry& e : history->entries) {
        const f64 f = input_feedback_fade(ctx.current_time - e.time);
        qui::Color c = text;
        // An alpha of 255 at an age of 0.5 s has the factor 0.75 and becomes 191. Only the local
        // copy changes, so each entry fades from the full text colour.
        c.a = u8(std::trunc(f64(text.a) * f));
        qui::push_color(ctx, qui::Color_Id::Text, c);
        qui::draw_label(ctx, qui::layout_next(ctx), qui::key_stroke_to_string(e.stroke), c, qui::Font_Id::Font, {});
        qui::draw_label(ctx, qui::layout_next(ctx), e.command, c, qui::Font_Id::Font, {});
        qui::pop_color(ctx);
    }

    // The pops undo the two layouts and the size, colour and font pushed above; a push added to
    // this function needs its own pop here.
    qui::pop_layout(ctx);
    qui::pop_layout(ctx);
    qui::pop_size(ctx);
    qui::pop_color(ctx);
    qui::pop_font(ctx);
}

}  // namespace

void input_feedback_record(Input_Feedback_History& history, qui::Key_Stroke stroke, f64 now,
                           const qui::Shortcuts& shortcuts) {
    if (stroke.key == qui::Key::Invalid) return;
    // The newest entry is at the front, so the back is the oldest. Dropping it before the
    // insertion keeps the size within the limit.
    if (history.entries.size() >= INPUT_FEEDBACK_HISTORY) history.entries.pop_back();
    Input_Feedback_Entry entry{stroke, now, {}};
    // The search stops at the first match, so when two shortcuts share a stroke the one registered
    // earlier gives the text.
    for (const qui::Shortcut_Item& item : shortcuts.registered) {
        if (item.key_stroke == stroke) {
            entry.command = item.command;
            break;
        }
    }
    history.entries.insert(history.entries.begin(), std::move(entry));
}

// At 1 s the factor is 0.5; at 3 s the line would give -0.5 and the floor of 0.2 holds.
f64 input_feedback_fade(f64 age) { return std::max(0.2, 1.0 - 0.5 * age); }

bool software_cursor_visible(bool software_cursor, bool input_feedback, qui::Mouse_Cursor cursor) {
    // The camera controller sets the pointer to None while a drag moves the view, and that value
    // hides the drawn cursor too.
    return (software_cursor || input_feedback) && cursor != qui::Mouse_Cursor::None;
}

Input_Shake& input_flash_state() {
    // Constructed on the first call and shared by all later ones, so the counter carries over from
    // frame to frame.
    static Input_Shake state;
    return state;
}

void input_overlays(qui::Context& ctx) {
    const App& app = application();
    // The flags are tested independently, and input feedback alone is enough to bring the software
    // cursor with it.
    if (app.cheat_effect_enabled) input_flash(ctx);
    if (software_cursor_visible(app.software_cursor_enabled, app.input_feedback_enabled, ctx.io.mouse_cursor))
        software_cursor(ctx);
    if (app.input_feedback_enabled) input_feedback(ctx);
}

// A plain assignment, so installing twice does not draw the overlays twice.
void install_input_overlays() { main_window_slots().input_overlays = input_overlays; }

}  // namespace relvyn
