// Colour buttons (a swatch that opens its own picker window) and the recent and saved colours.
#include <algorithm>
#include <bit>
#include <cmath>

#include "qui/button.h"
#include "qui/colorpicker.h"
#include "qui/context.h"
#include "qui/draw.h"
#include "qui/popup.h"
#include "qui/tooltip.h"
#include "qui/widgets.h"

namespace qui {

namespace {

constexpr renderer::Color checker_light{204, 204, 204, 255};
constexpr renderer::Color checker_dark{128, 128, 128, 255};

// Vertex records are arrays of 32-bit words, so a coordinate is stored by its bit pattern, not
// converted to an integer: 1.0f becomes 0x3F800000.
u32 fw(f32 v) { return std::bit_cast<u32>(v); }

renderer::Vec2 pos_of(Rect r) { return {f32(r.x), f32(r.y)}; }
renderer::Vec2 size_of(Rect r) { return {f32(r.w), f32(r.h)}; }

// The rounding factor of a corner radius on a rect: 2r / min(w, h); 0 on a rect without area.
f32 rounding_of(i32 radius, i32 w, i32 h) {
    // A radius of 4 on a 40 x 20 rect gives 0.4, and a radius of half the shorter side gives 1.
    const i32 shorter = std::min(w, h);
    return shorter > 0 ? 2.0f * f32(radius) / f32(shorter) : 0.0f;
}

// The press that opens the button's picker: a completed click opens "Color Picker" in the button's scope.
void open_on_click(Context& ctx, Widget_Result bits) {
    // The popup belongs to the current id scope, so callers push the button's id first and call
    // `color_picker_window_alpha` before popping it. Otherwise the picker would not be found, or
    // buttons would share one.
    if (bits.has(Widget_Result::Click)) open_popup(ctx, "Color Picker");
}

}  // namespace

u32 color_button(Context& ctx, std::string_view label, Rgb* color, Color_Presets* presets) {
    const Begin_Widget_Result b = begin_widget(ctx, label, Widget_Opt::Hand_Cursor);
    push_id_raw(ctx, b.id);
    open_on_click(ctx, b.result);
    if (begin_window_draw(ctx)) {
        const Rgb c = *color;
        renderer::add_rect_rounded(ctx.renderer, color_to_bytes({c[0], c[1], c[2], 1}), renderer::Rounded_Corners::all(),
                                   pos_of(b.rect), size_of(b.rect),
                                   rounding_of(ctx.style.size(Size_Id::Corner_Radius), b.rect.w, b.rect.h));
    }
    draw_control_frame(ctx, b.id, b.rect, Widget_Opt::Hand_Cursor);
    // Called on every frame, open or not, and edits the caller's array directly. The null alpha
    // leaves out the alpha row. The swatch is already drawn by now, so an edit shows in it on the
    // next frame.
    const u32 result = color_picker_window_alpha(ctx, color->data(), nullptr, presets);
    pop_id(ctx);
    return result;
}

u32 color_button_alpha(Context& ctx, std::string_view label, Rgba* color, Color_Presets* presets, Widget_Opts opts) {
    const Begin_Widget_Result b = begin_widget(ctx, label, opts);
    push_id_raw(ctx, b.id);
    open_on_click(ctx, b.result);

    // A copy from before the picker runs, so both halves show the same colour even though the call
    // at the end may change the original.
    const Rgba c = *color;
    const renderer::Color opaque = color_to_bytes({c[0], c[1], c[2], 1});
    const renderer::Color translucent = color_to_bytes(c);
    const Rect cell = b.rect;
    const Rect left{cell.x, cell.y, cell.w / 2, cell.h};
    // The right half takes the remainder of an odd width: 25 pixels split into 12 and 13, with no
    // gap at the seam.
    const Rect right{cell.x + cell.w / 2, cell.y, cell.w - cell.w / 2, cell.h};
    // `No_Round_Corners` wins when both corner options are given.
    const i32 r = opts.has(Widget_Opt::No_Round_Corners)     ? 0
                  : opts.has(Widget_Opt::Wide_Round_Corners) ? ctx.style.size(Size_Id::Corner_Radius2)
                                                             : ctx.style.size(Size_Id::Corner_Radius);
    using renderer::Rounded_Corner;
    if (begin_window_draw(ctx)) {
        renderer::Renderer& rr = ctx.renderer;
        // Only the outer corners are rounded, so the two halves meet along a straight edge.
        renderer::add_rect_rounded(rr, opaque, {Rounded_Corner::Top_Left, Rounded_Corner::Bottom_Left}, pos_of(left),
                                   size_of(left), rounding_of(r, left.w, left.h));
        const renderer::Rounded_Corners right_corners{Rounded_Corner::Top_Right, Rounded_Corner::Bottom_Right};
        const f32 right_rounding = rounding_of(r, right.w, right.h);
        // The checkerboard stops a pixel short of the right edge, so none of it shows past the colour's
        // antialiased rounded edge.
        renderer::_internal_add_clip_rect_rounded(rr, right_corners, true, pos_of(right),
                                                  {f32(right.w - 1), f32(right.h)}, right_rounding);
        renderer::add_color_swatch(rr, {0, 0, 0, 0}, {checker_light, checker_dark}, pos_of(right), size_of(right),
                                   f32(right.h) / 3, {0, 0});
        renderer::pop_draw_clip_rect(rr);
        // The colour gets its own clip at the full width, after the narrower one is popped.
        // `draw_rect` draws a plain rect, so this clip is what rounds it.
        renderer::_internal_add_clip_rect_rounded(rr, right_corners, true, pos_of(right), size_of(right),
                                                  right_rounding);
        draw_rect(ctx, right, translucent);
        renderer::pop_draw_clip_rect(rr);

        // The seam between the halves: a black line one scaled pixel wide, as one quad of vertices.
        const f64 width = std::max(1.0, ctx.style.scale);
        const std::array<f64, 2> start{f64(right.x), f64(right.y)}, end{f64(right.x), f64(right.y + right.h)};
        const f64 len = std::hypot(end[0] - start[0], end[1] - start[1]);
        // Skips the seam on a cell without height, which also keeps the division by `len` below
        // away from zero.
        if (len >= 0.5) {
            const std::array<f64, 2> d{(end[0] - start[0]) / len, (end[1] - start[1]) / len};
            // `k` is the line's direction turned by a right angle and scaled to half the width.
            // For this vertical line `d` is (0, 1), so a width of 2 gives `k` (1, 0) and a quad
            // reaching one pixel to each side.
            const std::array<f64, 2> k{d[1] * width / 2, -d[0] * width / 2};
            const u32 black = renderer::pack_color({0, 0, 0, 255});
            // Four corners of three words each: x, y and packed colour. The 3 passed below is this
            // record size and must change with the layout.
            const u32 fields[] = {fw(f32(start[0] + k[0])), fw(f32(start[1] + k[1])), black,
                                  fw(f32(end[0] + k[0])),   fw(f32(end[1] + k[1])),   black,
                                  fw(f32(end[0] - k[0])),   fw(f32(end[1] - k[1])),   black,
                                  fw(f32(start[0] - k[0])), fw(f32(start[1] - k[1])), black};
            // Corner numbers of two triangles, 0-1-2 and 2-3-0, which share the diagonal from 0 to
            // 2.
            const std::array<u32, 2> words[] = {{0, 0}, {1, 1}, {2, 2}, {2, 2}, {3, 3}, {0, 0}};
            renderer::add_draw_command_on_texture_change(*rr.draw_list, 0);
            renderer::add_vertex_records(rr, renderer::Prim_Kind::Vertex, fields, 3, words);
        }
    }
    draw_control_frame(ctx, b.id, cell, opts);
    // Passing the address of the fourth component makes the picker show its alpha row and write
    // alpha in place.
    const u32 result = color_picker_window_alpha(ctx, color->data(), &(*color)[3], presets);
    pop_id(ctx);
    return result;
}

// ---- Recent and saved colours -------------------------------------------------------------------------------

void color_presets_section(Context& ctx, Color_Presets* presets, Rgba* rgba) {
    if (!presets || !rgba) return;
    const i32 height = ctx.style.size(Size_Id::Height);
    layout_row(ctx, {Unit(115)}, {Unit(Size_Id::Height)}, true);
    static constexpr std::string_view lists[] = {"Recent Colors", "Saved Colors"};
    dropdown(ctx, "#preset_selector", &presets->selected, lists, Widget_Opt::Hand_Cursor);

    layout_row(ctx, {Unit(0)}, {Unit(Size_Id::Height)}, true);
    push_layout(ctx, layout_next(ctx), {0, 0});
    // Read after the dropdown, so choosing the other list takes effect in the same frame. The
    // value stays fixed from here on, keeping the swatches and the add button in step.
    const bool saved_shown = presets->selected != 0;
    std::vector<Rgba>& list = saved_shown ? presets->saved : presets->recent;

    push_size(ctx, Size_Id::Spacing_X, Unit(4));
    push_size(ctx, Size_Id::Spacing_Y, Unit(4));
    const Unit column(-height);
    // Nine columns match `recent_colors_max`, so a full recent list takes one row.
    layout_row(ctx, {column, column, column, column, column, column, column, column, column}, {}, true);
    // The length is read on every step: a removal shrinks the list during the walk.
    for (usize i = 0; i < list.size(); ++i) {
        const i64 index = i64(i);
        // The swatches have an empty label, so the position in the list tells them apart. It also
        // gives each swatch a context menu of its own.
        push_id_raw(ctx, get_id_bytes(ctx, &index, sizeof(index)));
        const Begin_Widget_Result b = begin_widget(ctx, "", Widget_Opt::Hand_Cursor);
        // A copy, because "Remove" below may erase this element while the swatch is being handled.
        const Rgba colour = list[i];
        push_clip_rect(ctx, b.rect, true);
        if (begin_window_draw(ctx)) {
            // The checkerboard is drawn only where it could show through; from alpha 0.98 upwards
            // the swatch is treated as opaque.
            if (colour[3] < 0.98)
                renderer::add_color_swatch(ctx.renderer, {0, 0, 0, 0}, {checker_light, checker_dark}, pos_of(b.rect),
                                           size_of(b.rect), f32(b.rect.h) / 3, {0, 0});
            draw_rect(ctx, b.rect, color_to_bytes(colour));
        }
        pop_clip_rect(ctx);
        draw_control_frame(ctx, b.id, b.rect, Widget_Opt::Hand_Cursor);
        // Takes all four components, so picking a swatch also replaces the current alpha.
        if (b.result.has(Widget_Result::Click)) *rgba = colour;
        if (b.result.has(Widget_Result::Right_Click)) open_popup(ctx, "context_menu");
        const bool menu = begin_popup(ctx, "context_menu");
        if (menu && menu_item(ctx, "Remove", {}, {}, {Widget_Opt::No_Round_Corners, Widget_Opt::Hand_Cursor})
                        .has(Widget_Result::Submit))
            list.erase(list.begin() + i64(i));
        // Runs whether or not the menu is open; `menu` tells it which case applies.
        end_popup(ctx, menu);
        pop_id(ctx);
    }
    if (saved_shown) {
        // Appended after the walk, so the new swatch first appears on the next frame. Equal
        // colours are not filtered out, and this list has no size limit here.
        if (button(ctx, "", "add_button", {Widget_Opt::No_Highlight, Widget_Opt::No_Frame, Widget_Opt::Hand_Cursor})
                .has(Widget_Result::Click))
            presets->saved.push_back(*rgba);
        tooltip(ctx, "Add the current color to presets");
    }
    // Undoes the two spacing overrides, so that they do not leak into the caller's rows.
    pop_size(ctx);
    pop_size(ctx);
    end_sub_layout(ctx);
}

void add_recent_color(Color_Presets* presets, Rgba c) {
    if (!presets) return;
    std::vector<Rgba>& recent = presets->recent;
    // The decrement sits in the condition, so the unsigned index ends cleanly at 0 and an empty
    // list is skipped.
    for (usize i = recent.size(); i-- > 0;) {
        const Rgba& e = recent[i];
        bool near = true;
        // Alpha counts too. The limit is about 0.0039: 0.500 and 0.503 are near, 0.500 and 0.504
        // are not.
        for (usize k = 0; k < 4; ++k) near = near && std::abs(e[k] - c[k]) < 1.0 / 256;
        if (near) {
            // Erasing invalidates `e`, so the loop must stop here; at most one entry is replaced.
            recent.erase(recent.begin() + i64(i));
            break;
        }
    }
    recent.push_back(c);
    // With 9 entries, a new colour makes 10 and the oldest goes. A near match was erased first, so
    // the count returns to 9 and nothing is dropped. One entry at most is dropped per call.
    if (recent.size() >= recent_colors_max + 1) recent.erase(recent.begin());
}

}  // namespace qui
