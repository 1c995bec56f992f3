// The colour picker window: the hue ring and triangle, preview and hex field, RGB or HSV channel rows,
// alpha row and the recent and saved colours, editing the caller's colour in place.
#include "qui/colorpicker.h"

#include <algorithm>
#include <cstring>

#include "qui/button.h"
#include "qui/context.h"
#include "qui/draw.h"
#include "qui/label.h"
#include "qui/textbox.h"
#include "qui/window.h"

namespace qui {

namespace {

// The right and bottom edges are excluded: a rect at x 10 with width 5 holds x 10 to 14, and a
// rect of zero width or height holds no point.
bool inside(Int2 p, Rect r) { return p[0] >= r.x && p[0] < r.x + r.w && p[1] >= r.y && p[1] < r.y + r.h; }

// Releases the state's owned text when the context is torn down.
void release_picker_state(Context*, void* udata) { std::string().swap(static_cast<Color_Picker_State*>(udata)->hex_text); }

// The screen sample at a position as a working colour (alpha 1); false when the platform has none.
bool sample_at(Context& ctx, Int2 pos, Rgba* work) {
    // On every false return `work` is left as it was, so callers can ignore the result and simply
    // keep the current colour.
    if (!ctx.io.sample_screen) return false;
    const Screen_Sample s = ctx.io.sample_screen(ctx.io.udata, pos);
    if (!s.ok) return false;
    *work = {f64(s.rgba[0]) / 255, f64(s.rgba[1]) / 255, f64(s.rgba[2]) / 255, 1};
    return true;
}

// Compares the stored bits, not the numbers: a NaN component left alone counts as unchanged, where
// `==` would report a change every frame.
bool same_bits(const Rgba& a, const Rgba& b) { return std::memcmp(a.data(), b.data(), sizeof(Rgba)) == 0; }

}  // namespace

Color_Picker_State* color_picker_state(Context& ctx) {
    // The fixed seed replaces the caller's id scope for this lookup, so pickers opened from
    // different buttons reach the same state object. The matching pop restores the caller's scope.
    push_id_raw(ctx, fnv_offset_basis);
    const u64 id = get_id(ctx, "##colorpicker_ctx");
    pop_id(ctx);
    return get_state_object_by_id<Color_Picker_State>(ctx, id, release_picker_state).first;
}

u32 color_picker_window_alpha(Context& ctx, f64* rgb, f64* alpha, Color_Presets* presets) {
    // 1.-2. State and window.
    Color_Picker_State* state = color_picker_state(ctx);
    // The window is looked up before `begin_window` because its rect has to be set, and its last
    // update frame read, ahead of the new frame's processing. It may be null, so each use before
    // the `shown` check tests it.
    Window* w = get_window(ctx, "Color Picker", Widget_Opt::Closed);
    i64 last_update_frame = 0;
    bool pushed_colors = false;
    if (w) {
        // Moves this picker to where the last one stood, since the state is shared by all pickers
        // of the context. A zero rect means that no position has been stored yet.
        if (state->window_rect != Rect{}) w->rect = state->window_rect;
        last_update_frame = w->last_update_frame;
        if (w->open) {
            // Both colours are transparent only while `begin_window` runs. The flag records that
            // they were pushed, so the pops below match even if `open` changes in between.
            push_color(ctx, Color_Id::Divider, {0, 0, 0, 0});
            push_color(ctx, Color_Id::Background2, {0, 0, 0, 0});
            pushed_colors = true;
        }
    }
    // 3.-4.
    const bool shown = begin_window(ctx, "Color Picker", {},
                                    {Widget_Opt::Wide_Round_Corners, Widget_Opt::Size_To_Content,
                                     Widget_Opt::No_Content_Padding, Widget_Opt::Closed});
    if (pushed_colors) {
        pop_color(ctx);
        pop_color(ctx);
    }
    if (!shown) {
        // The position is also kept on this early return, so the shared state holds it for the
        // next picker.
        if (w) state->window_rect = w->rect;
        return 0;
    }

    // 5. The working colour: a high-dynamic-range colour is edited at its normalised colour.
    const f64 m = std::max({rgb[0], rgb[1], rgb[2], 1.0});
    // The divisor is at least 1, so displayable colours pass through unscaled. For (4, 2, 1) `m`
    // is 4 and the widgets edit (1, 0.5, 0.25); step 18 multiplies by the same `m`.
    Rgba work{rgb[0] / m, rgb[1] / m, rgb[2] / m, alpha ? *alpha : 1.0};
    Hsv hsv = rgb_to_hsv({work[0], work[1], work[2]});
    // Taken before any widget can write to `work`; the change bit at the end and the HSV rows both
    // refer to it.
    const Rgba start = work;
    // 6. Not shown in the previous frame: it opened now.
    if (last_update_frame != ctx.current_frame - 1) state->opening_color = work;

    // 7. Title-bar buttons, outside the content clip.
    const Rect content_clip = ctx.clip_stack.back();
    pop_clip_rect(ctx);
    const i32 b = resolve_unit(ctx, Unit(32)), g = resolve_unit(ctx, Unit(24));
    const i32 title = ctx.style.size(Size_Id::Title_Height);
    // Placed from the window's right edge and centred in the title bar. With a window 300 wide at
    // the origin, `title` 40, `b` 32 and `g` 24, this button starts at (236, 4) and the eyedropper
    // at x 212.
    const Rect reset{w->rect.x + w->rect.w - title - g, w->rect.y + (title - b) / 2, b, b};
    const Widget_Opts icon_opts{Widget_Opt::No_Highlight, Widget_Opt::No_Frame, Widget_Opt::Hand_Cursor};
    layout_queue_rect(ctx, reset);
    if (button(ctx, "##reset", "reset", icon_opts).has(Widget_Result::Submit)) work = state->opening_color;
    layout_queue_rect(ctx, {reset.x - g, reset.y, b, b});
    const Widget_Result eyedrop = button(ctx, "##eyedrop", "color_picker", icon_opts);
    // While the button is held, the colour under the pointer is taken on every frame as a live
    // preview. A successful sample also sets the working alpha to 1.
    if (eyedrop.has(Widget_Result::Held)) {
        ctx.io.mouse_cursor = Mouse_Cursor::Crosshair;
        sample_at(ctx, ctx.io.mouse_pos, &work);
    } else if (eyedrop.has(Widget_Result::Click) && ctx.io.capture_global_click) {
        // A plain click, without dragging, hands over to the platform's global capture and samples
        // where that click was released. Without a capture the colour stays as it is.
        const Global_Click_Capture click = ctx.io.capture_global_click(ctx.io.udata);
        if (click.captured) sample_at(ctx, click.released_pos, &work);
    }
    // 8. Clip to the content.
    push_clip_rect(ctx, content_clip, true, Widget_Opt::Wide_Round_Corners);

    // 9. A press outside closes the window; the close is reported below.
    if (!ctx.io.mouse_pressed.empty() && !inside(ctx.io.mouse_pos, w->rect) && ctx.hover_window != w) w->open = false;

    // 10. Colour area.
    layout_row(ctx, {Unit(270)}, {}, true);
    layout_row(ctx, {Unit(270)}, {Unit(170)}, true);
    hue_ring_triangle(ctx, layout_next(ctx), state, &hsv, &work);

    // 11. Lower panel on `Background2`, inset.
    const Rect lower = layout_next(ctx);
    // The cell was taken only to learn where the panel starts. Queuing its rect lets the next
    // `layout_next` hand out the same cell again.
    layout_queue_rect(ctx, lower);
    draw_rect(ctx, {0, lower.y, 10000, 10000}, ctx.style.color(Color_Id::Background2));
    const Rect panel = layout_next(ctx);
    const i32 inset = resolve_unit(ctx, Unit(18));
    push_layout(ctx, {panel.x + inset, panel.y + inset, panel.w - 2 * inset, panel.h - 2 * inset}, {0, 0});

    // 12. Preview and hex.
    const i32 height = ctx.style.size(Size_Id::Height);
    layout_row(ctx, {Unit(-(alpha ? 2 : 1) * height), Unit(0), Unit(120)}, {Unit(Size_Id::Height)}, true);
    if (alpha) {
        // The swatch function calls this picker function again inside the preview's id scope.
        // `No_Interact` keeps a click from opening a window there, so the inner call returns at
        // once and the recursion ends.
        color_button_alpha(ctx, "#preview", &work, nullptr, Widget_Opt::No_Interact);
    } else {
        const Begin_Widget_Result p = begin_widget(ctx, "#preview", Widget_Opt::No_Interact);
        if (begin_window_draw(ctx)) {
            const i32 shorter = std::min(p.rect.w, p.rect.h);
            // The renderer takes the radius as a fraction of half the shorter side: radius 6 on a
            // 24 pixel high preview gives 0.5. The test avoids dividing by zero on an empty cell.
            const f32 rounding = shorter > 0 ? 2.0f * f32(ctx.style.size(Size_Id::Corner_Radius)) / f32(shorter) : 0.0f;
            renderer::add_rect_rounded(ctx.renderer, color_to_bytes({work[0], work[1], work[2], 1}),
                                       renderer::Rounded_Corners::all(), {f32(p.rect.x), f32(p.rect.y)},
                                       {f32(p.rect.w), f32(p.rect.h)}, rounding);
        }
        draw_control_frame(ctx, p.id, p.rect, Widget_Opt::No_Interact);
    }
    push_layout(ctx, layout_next(ctx), {0, 0});
    layout_row(ctx, {Unit(32), Unit(0)}, {}, true);
    draw_label(ctx, layout_next(ctx), "HEX", ctx.style.color(Color_Id::Text_Dim), Font_Id::Font,
               Widget_Opt::No_Ellipses);
    // The text follows the ring, reset and eyedropper edits made above in this frame. Edits from
    // the rows below reach it on the next frame.
    if (std::string text = rgb_to_hex({work[0], work[1], work[2]}); text != state->hex_text) state->hex_text = text;
    const u64 hex_address = u64(reinterpret_cast<uintptr_t>(&state->hex_text));
    const u64 hex_id = get_id_bytes(ctx, &hex_address, sizeof(hex_address));
    const Widget_Result hex = textbox_raw(ctx, hex_id, layout_next(ctx), &state->hex_text, "");
    // The text is applied only on submit or when the field loses focus. Text shorter than 7 bytes
    // is refused and the colour kept; alpha is never touched here.
    if (hex.has(Widget_Result::Submit) || hex.has(Widget_Result::Deactivated)) {
        Rgb parsed{work[0], work[1], work[2]};
        if (hex_to_rgb(state->hex_text, &parsed)) std::copy(parsed.begin(), parsed.end(), work.begin());
    }
    pop_layout(ctx);

    // 13. Mode switch.
    layout_row(ctx, {Unit(0)}, {Unit(Size_Id::Height)}, true);
    layout_split(ctx, 2);
    const Widget_Opts mode_opts{Widget_Opt::Text_Align_Center, Widget_Opt::No_Round_Corners};
    // `current` is read once before the button, and the mode is assigned only after the pops, so a
    // click cannot unbalance the font and colour stacks. The channel rows below already use the
    // new mode in the same frame.
    auto mode_button = [&](std::string_view label, Color_Picker_Mode mode) {
        const bool current = state->mode == mode;
        if (current) {
            push_font(ctx, Font_Id::Font, ctx.style.font(Font_Id::Font_Bold));
            push_color(ctx, Color_Id::Widget, ctx.style.color(Color_Id::Accent));
        }
        const bool clicked = button(ctx, label, {}, mode_opts).has(Widget_Result::Submit);
        if (current) {
            pop_color(ctx);
            pop_font(ctx);
        }
        if (clicked) state->mode = mode;
    };
    mode_button("RGB", Color_Picker_Mode::RGB);
    mode_button("HSV", Color_Picker_Mode::HSV);
    pop_clip_rect(ctx);

    // 14. Channel rows.
    layout_row(ctx, {Unit(8), Unit(50), Unit(0)}, {}, true);
    if (state->mode == Color_Picker_Mode::HSV) {
        // Edited from the colour as it was at the start of the frame.
        Hsv hsv_rows = rgb_to_hsv({start[0], start[1], start[2]});
        u16 bits = 0;
        bits |= hsv_slider(ctx, "H", &hsv_rows, 0).bits;
        bits |= hsv_slider(ctx, "S", &hsv_rows, 1).bits;
        bits |= hsv_slider(ctx, "V", &hsv_rows, 2).bits;
        // The sliders write their channels back within 0.001..1 even when nobody touches them.
        // Converting only on a reported edit keeps an idle black or grey from drifting and being
        // reported as changed.
        if (bits & (u16(Widget_Result::Submit) | u16(Widget_Result::Change))) {
            const Rgb c = hsv_to_rgb(hsv_rows);
            std::copy(c.begin(), c.end(), work.begin());
        }
    } else {
        rgba_slider(ctx, "R", &work, 0);
        rgba_slider(ctx, "G", &work, 1);
        rgba_slider(ctx, "B", &work, 2);
    }
    if (alpha) rgba_slider(ctx, "A", &work, 3);

    // 15. Divider.
    layout_row(ctx, {Unit(0)}, {Unit(1)}, true);
    const Rect divider = layout_next(ctx);
    draw_rect(ctx, {0, divider.y, 10000, divider.h}, ctx.style.color(Color_Id::Divider));
    // 16. Preset colours.
    if (presets) color_presets_section(ctx, presets, &work);
    // 17. Bottom margin.
    layout_row(ctx, {Unit(0)}, {Unit(10)}, true);
    // Nothing is drawn in this cell; taking it reserves the space below the last row.
    layout_next(ctx);
    end_sub_layout(ctx);

    // 18. Write back, intensity restored.
    for (usize i = 0; i < 3; ++i) rgb[i] = work[i] * m;
    if (alpha) *alpha = work[3];
    u32 result = 0;
    // The closed value already contains the changed bit, so the test below can add that bit
    // without altering it. The recent list receives the normalised colour, without the intensity
    // `m`.
    if (!w->open) {
        result = color_picker_closed;
        if (presets) add_recent_color(presets, work);
    }
    if (!same_bits(work, start)) result |= color_picker_changed;
    // 19.-20.
    end_window(ctx);
    // Stored after `end_window`, so that the next picker starts from the rect this frame ended
    // with.
    state->window_rect = w->rect;
    return result;
}

}  // namespace qui
