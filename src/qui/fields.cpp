/*
 * Draws compound rows by combining a text box, a button or labels with the layout and control
 * state of the context. The number field lets its text box run first and handles dragging only
 * when that box is not editing; a double click or Ctrl+click leaves an edit request in the context
 * for a later call. The path field and the statistics row each split their cell with a sub-layout
 * that must be closed before returning.
 */
#include "qui/fields.h"

#include <algorithm>
#include <cmath>

#include "qui/button.h"
#include "qui/common/text.h"
#include "qui/context.h"
#include "qui/draw.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/number_textbox.h"
#include "qui/renderer/font.h"
#include "qui/style.h"
#include "qui/textbox.h"
#include "qui/value_format.h"

namespace qui {

void number_drag_unit(Context& ctx, std::string_view label, f64* value, std::string_view unit, f64 min, f64 max,
                      f64 step) {
    if (!value) return;
    const u64 id = get_id(ctx, label);
    const Rect cell = layout_next(ctx);
    // While the text box edits this field (or has just confirmed it) it has drawn the field itself.
    if (number_textbox_raw(ctx, id, cell, value, "%v", min, max).editing) return;
    const Widget_Result r = update_control(ctx, id, cell);
    Io& io = ctx.io;
    if (r.has(Widget_Result::Activated) && io.mouse_pressed.has(Mouse_Button::Left) &&
        (io.modifiers.has(Modifier_Key::Ctrl) || io.click_count == 2))
        ctx.text_edit_state.pending_number_edit = id;
    // A drag of 5 pixels with step 0.1 takes 0.8 to 1.3, which bounds of 0 and 1 cut to 1.
    if (r.has(Widget_Result::Held)) {
        *value += f64(io.mouse_delta[0]) * (step == 0 ? 1.0 : step);
        // Equal bounds are unbounded; so is a NaN bound (every comparison with it is false).
        const bool unbounded = min == max || std::isnan(min) || std::isnan(max);
        // Well defined even when min exceeds max, unlike `std::clamp`: max then wins.
        if (!unbounded) *value = std::min(std::max(*value, min), max);
        if (!io.use_mouse_compatibility_mode) {
            io.mouse_cursor = Mouse_Cursor::None;
            // The stored position follows only a warp that reported success, so it keeps matching
            // the real pointer.
            if (io.set_mouse_pos && io.set_mouse_pos(io.udata, io.mouse_pressed_pos)) io.mouse_pos = io.mouse_pressed_pos;
        }
    }
    draw_widget_rect(ctx, cell, ctx.style.color(Color_Id::Widget));
    // Formatted after the drag, so the text shows this frame's value.
    const std::string text = format_value("%v", *value);
    const i32 w = draw_label(ctx, cell, text, ctx.style.color(Color_Id::Text), Font_Id::Font);
    if (!unit.empty()) {
        renderer::Font* f = ctx.style.font(Font_Id::Font);
        const i32 space = f ? renderer::text_width(" ", *f) : 0;
        draw_label(ctx, {cell.x + w + space, cell.y, cell.w, cell.h}, unit, ctx.style.color(Color_Id::Text_Dim),
                   Font_Id::Font);
    }
    draw_control_frame(ctx, id, cell);
}

Widget_Result path_field(Context& ctx, std::string* path, std::string_view title,
                         std::span<const qio::File_Filter> filters, std::string_view default_directory, bool save) {
    if (!path) return {};
    begin_sub_layout(ctx, Unit(0), Unit(0));
    layout_row(ctx, {Unit(0), Unit(22)}, {}, true);
    // The bytes of the pointer are hashed, not the characters, so the id survives edits to the
    // text; it changes if the string object moves.
    const std::string* address = path;
    const u64 id = get_id_bytes(ctx, &address, sizeof(address));
    ctx.last_id = id;
    Widget_Result result = textbox_raw(ctx, id, layout_next(ctx), path, "",
                                       Widget_Opts{Widget_Opt::Text_Align_Right, Widget_Opt::No_Ellipses});
    if (button(ctx, "", "open_finder", Widget_Opts{Widget_Opt::Hand_Cursor, Widget_Opt::No_Frame})
            .has(Widget_Result::Submit)) {
        std::string_view directory = default_directory, name;
        const std::string_view current = *path;
        // "a/b.txt" opens in "a/" with the name "b.txt"; "b.txt" gets an empty directory, not the
        // default one, which serves only an empty path.
        if (!current.empty()) {
            const usize slash = current.rfind('/');
            directory = slash == std::string_view::npos ? std::string_view() : current.substr(0, slash + 1);
            name = slash == std::string_view::npos ? current : current.substr(slash + 1);
        }
        // The split views the caller's string, which stays untouched until the dialog has answered.
        qio::Context* files = &qio::global_context();
        auto [chosen, ok] = save ? qio::dialog_save_file(files, title, directory, name, filters)
                                 : qio::dialog_open_file(files, title, directory, name, filters);
        // A cancelled or failed dialog leaves the path and the result alone, but the hover reset
        // below still runs.
        if (ok) {
            common::replace_string(*path, chosen);
            result.add(Widget_Result::Submit);
        }
        // The pointer went to the dialog: whatever was hovered before is stale.
        ctx.hover_id = 0;
        ctx.hover_priority = -1;
        ctx.updated_hover = true;
    }
    end_sub_layout(ctx);
    return result;
}

void viewport_stat_row(Context& ctx, std::string_view key, std::string_view value) {
    const Rect c = layout_next(ctx);
    // The cell was taken to paint its background; queuing it again hands the same cell to the
    // sub-layout, so the row uses only one.
    layout_queue_rect(ctx, c);
    draw_rect(ctx, c, ctx.style.color(Color_Id::Widget));
    begin_sub_layout(ctx, Unit(0), Unit(0));
    // The value takes the width its text needs and the key the rest: a fixed value column left a narrow
    // box's longer keys ("Update queue") cut.
    Font* font = ctx.style.font(Font_Id::Font);
    // Rounded up so a fraction of a pixel is not lost: 41.2 with a padding of 5 gives 42 + 10 =
    // 52.
    const i32 value_width = (font ? i32(std::ceil(renderer::measure_text(*font, value))) : 0) +
                            2 * ctx.style.size(Size_Id::Padding_X);
    // At least 1, because 0 is the unit with which the key's column takes the rest.
    layout_row(ctx, {Unit(0), Unit(-std::max(value_width, 1))}, {Unit(0)}, true);
    draw_label(ctx, layout_next(ctx), key, ctx.style.color(Color_Id::Text_Dim), Font_Id::Font);
    draw_label(ctx, layout_next(ctx), value, ctx.style.color(Color_Id::Text), Font_Id::Font,
               Widget_Opt::Text_Align_Right);
    end_sub_layout(ctx);
}

}  // namespace qui
