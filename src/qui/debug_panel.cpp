/*
 * Builds the developer's debug panel and a window for editing variables that are registered anew
 * for each frame. The application calls `begin` first, which loads or finds the state and resets
 * its section index; each header then takes the next index and tells the caller whether to draw
 * that section. Open flags are read from disk when the state is created and written back by its
 * finalizer. Variables travel separately: they gather in the context's list until the window draws
 * them, stores the edited values and empties it.
 */
#include "qui/debug_panel.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>
#include <cstdarg>
#include <cstdio>

#include "core/context.h"
#include "qio/qio.h"
#include "qui/button.h"
#include "qui/context.h"
#include "qui/draw.h"
#include "qui/fields.h"
#include "qui/icons.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/style.h"
#include "qui/window.h"

namespace qui {

namespace {

constexpr std::string_view settings_path = "exe://.debug_ui";

// One column across the panel, 14 units high: the row after headers and dividers.
void default_row(Context& ctx) { layout_row(ctx, {Unit(0)}, {Unit(14)}, true); }

// The dragged value back into an integer: truncated toward zero and clamped to the type's range (the
// float may lie outside it, and converting such a float is undefined); a NaN keeps the old value.
template <class I>
I narrow_to_integer(f64 value, I old) {
    if (std::isnan(value)) return old;
    constexpr f64 low = f64(std::numeric_limits<I>::min());  // -2^(n-1), exact
    if (value <= low) return std::numeric_limits<I>::min();
    if (value >= -low) return std::numeric_limits<I>::max();
    return I(value);
}

}  // namespace

Debug_Panel_State* begin(Context& ctx) {
    const Rect cell = layout_next(ctx);
    const u64 panel_id = get_id(ctx, "#debug");
    // The zero padding is meant for the panel's opening only and is popped right after it; the
    // fonts and spacing pushed below stay for the content.
    push_size(ctx, Size_Id::Content_Padding_Y, Unit(0));
    begin_panel_raw(ctx, get_panel_by_id(ctx, panel_id), panel_id, cell, Widget_Opt::No_Round_Corners);
    pop_size(ctx);

    push_font(ctx, Font_Id::Font, ctx.style.font(Font_Id::Font_Small));
    push_font(ctx, Font_Id::Font_Bold, ctx.style.font(Font_Id::Font_Small_Bold));
    push_size(ctx, Size_Id::Spacing_Y, Unit(6));

    auto [state, found] = get_state_object_by_id<Debug_Panel_State>(ctx, get_id(ctx, "#debug_obj"), debug_panel_fini);
    // The file is read only when the state is new. If reading fails, every section starts closed;
    // a shorter file leaves the remaining ones closed.
    if (!found) {
        state->settings_path = std::string(settings_path);
        const core::Allocator temp = core::context().temp_allocator;
        const qio::Result<std::span<u8>> file = qio::read_entire_file(state->settings_path, temp);
        if (file.ok) {
            // Bytes become flags by comparison: a damaged file never puts other values into a bool.
            const usize n = std::min(file.value.size(), state->open.size());
            for (usize i = 0; i < n; ++i) state->open[i] = file.value[i] != 0;
        }
    }
    state->section_index = 0;
    return state;
}

bool panel_section_header(Context& ctx, Debug_Panel_State* state, std::string_view label) {
    // A flag belongs to a position in the drawing order, not to a label. Skipping or inserting a
    // header shifts the flags of those after it, including the saved ones. Without a state the
    // index is -1, which means no flag.
    const i64 index = state ? state->section_index : -1;
    const bool has_flag = index >= 0 && usize(index) < debug_panel_section_count;

    layout_row(ctx, {Unit(0)}, {Unit(30)}, true);
    const Rect own = layout_next(ctx);
    Rect cell = own;
    // Widened equally on both sides, so the background and the clickable area run past the panel's
    // padding.
    cell.x -= 10'000;
    cell.w += 20'000;
    const u64 id = get_id(ctx, label);
    const Widget_Result result = update_control(ctx, id, cell, Widget_Opt::Hand_Cursor);
    if (has_flag && result.has(Widget_Result::Click)) state->open[usize(index)] = !state->open[usize(index)];
    // Read after the toggle, so a click already changes the icon and the returned value in this
    // frame.
    const bool open = has_flag && state->open[usize(index)];

    draw_rect(ctx, cell, ctx.style.color(Color_Id::Background3));
    const i32 inset = resolve_unit(ctx, Unit(2));
    // The label goes in the header's own cell: aligned in the widened one it would start far outside
    // the panel and never be seen.
    const Rect text_rect{own.x, own.y + inset, own.w, own.h - 2 * inset};
    const bool lit = ctx.hover_id == id || ctx.active_id == id;
    draw_text_icon_label(ctx, id, text_rect, label, open ? "minimize_cell" : "expand_cell",
                         ctx.style.color(lit ? Color_Id::Text : Color_Id::Text_Dim), Font_Id::Font);

    default_row(ctx);
    // Advances for headers without a flag too, and whether or not the section is open.
    if (state) state->section_index += 1;
    return open;
}

void panel_divider(Context& ctx) {
    layout_row(ctx, {Unit(0)}, {}, true);
    const Rect cell = layout_next(ctx);
    const i32 d = ctx.style.size(Size_Id::Divider);
    draw_rect(ctx, {cell.x, cell.y + (cell.h - d) / 2, cell.w, d}, ctx.style.color(Color_Id::Dimmer));
    default_row(ctx);
}

void panel_value_row(Context& ctx, std::string_view label, const char* format, ...) {
    layout_row(ctx, {Unit(180), Unit(0)}, {}, true);
    push_color(ctx, Color_Id::Text, ctx.style.color(Color_Id::Text_Dim));
    icon_label_list(ctx, label, {});
    pop_color(ctx);

    char small[256];
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    // The first vsnprintf uses up its argument list, so the second pass needs a copy taken
    // beforehand.
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string_view text;
    std::string large;
    // A result of exactly 256 characters does not fit, as the terminating zero needs a place. 300
    // characters take the second pass with a buffer of 301, cut back to 300; a formatting error
    // leaves the text empty.
    if (n >= 0 && usize(n) < sizeof small) {
        text = std::string_view(small, usize(n));
    } else if (n > 0) {
        large.resize(usize(n) + 1);
        std::vsnprintf(large.data(), large.size(), format, again);
        large.resize(usize(n));
        text = large;
    }
    va_end(again);
    const Rect value_cell = layout_next(ctx);
    draw_label(ctx, value_cell, core::temp_string(text), ctx.style.color(Color_Id::Text), Font_Id::Font);
}

void panel_checkbox(Context& ctx, std::string_view label, bool* value) {
    layout_row(ctx, {Unit(120), Unit(0)}, {}, true);
    push_color(ctx, Color_Id::Text, ctx.style.color(Color_Id::Text_Dim));
    icon_label_list(ctx, label, {});
    pop_color(ctx);
    const Begin_Widget_Result b = begin_widget(ctx, label, Widget_Opt::Hand_Cursor);
    // A null value draws an unchecked box that ignores clicks. The icon is chosen after the toggle
    // and so shows the new state at once.
    if (value && b.result.has(Widget_Result::Click)) *value = !*value;
    const bool on = value && *value;
    const Rect box{b.rect.x, b.rect.y + resolve_unit(ctx, Unit(1)), ctx.style.size(Size_Id::Checkbox_Size), b.rect.h};
    draw_widget_icon(ctx, b.id, box, on ? "checkbox_true" : "checkbox_false");
}

std::string_view human_size_bytes(u64 count, const std::source_location&) {
    static constexpr std::string_view units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    f64 x = f64(count);
    usize unit = 0;
    // Even the largest u64 ends at 16 EiB after six divisions, so the index stays within the
    // table.
    while (x >= 1024 && unit + 1 < std::size(units)) {
        x /= 1024;
        ++unit;
    }
    // Every decimal digit of x (the shortest text that reads back as x), cut two digits after the point.
    char digits[400];
    const auto written = std::to_chars(digits, digits + sizeof digits, x, std::chars_format::fixed);
    std::string number(digits, written.ec == std::errc{} ? written.ptr : digits);
    const usize point = number.find('.');
    if (point == std::string::npos) {
        number += ".00";
    } else {
        // Cuts or pads to two decimals: 1536 bytes are 1.5 and become "1.50 KiB", while 2047 bytes
        // are 1.9990234375 and become "1.99 KiB".
        number.resize(point + 3, '0');
    }
    number += ' ';
    number += units[unit];
    return core::temp_string(number);
}

// The flags are written before the path is cleared, since the write still needs it.
void debug_panel_fini(Context*, void* object) {
    auto* state = static_cast<Debug_Panel_State*>(object);
    if (!state) return;
    std::array<u8, debug_panel_section_count> bytes{};
    for (usize i = 0; i < bytes.size(); ++i) bytes[i] = state->open[i] ? 1 : 0;
    (void)qio::write_entire_file(state->settings_path, bytes);
    state->settings_path.clear();
    state->settings_path.shrink_to_fit();
}

// The variant holds a raw pointer that is read and written later, when the window is drawn, so the
// variable must live at least until then.
void register_debug_variable(Context& ctx, std::string_view label, Debug_Variable var) {
    ctx.debug_variables.push_back({std::string(label), var});
}

f64 debug_variable_value(const Debug_Variable& var) {
    // A null pointer shows as 0, and storing to it does nothing.
    return std::visit([](auto* p) { return p ? f64(*p) : 0.0; }, var);
}

void store_debug_variable(const Debug_Variable& var, f64 value) {
    std::visit(
        [value](auto* p) {
            using T = std::remove_pointer_t<decltype(p)>;
            if (!p) return;
            if constexpr (std::is_floating_point_v<T>) *p = T(value);
            else *p = narrow_to_integer<T>(value, *p);
        },
        var);
}

void debug_variables_window(Context& ctx) {
    if (ctx.debug_variables.empty()) return;
    push_color(ctx, Color_Id::Background2, Color{0, 0, 0, 0});
    push_color(ctx, Color_Id::Divider, Color{0, 0, 0, 0});
    push_color(ctx, Color_Id::Background, Color{0, 0, 0, 210});
    push_size(ctx, Size_Id::Content_Padding_X, Unit(12));
    push_size(ctx, Size_Id::Content_Padding_Y, Unit(12));
    push_font(ctx, Font_Id::Font, ctx.style.font(Font_Id::Font_Small));
    const f64 scale = ctx.style.scale;
    const auto scaled = [scale](f64 v) { return i32(round_half_away(v * scale)); };
    const Rect rect{scaled(200), scaled(200), scaled(300), scaled(260)};
    if (begin_window(ctx, "Debug Variables", rect, {Widget_Opt::No_Close, Widget_Opt::Resizable})) {
        for (usize i = 0; i < ctx.debug_variables.size(); ++i) {
            // The index goes into the id so that two variables with the same label get separate
            // fields.
            push_id_raw(ctx, get_id_bytes(ctx, &i, sizeof i));
            const Debug_Variable_Item& item = ctx.debug_variables[i];
            layout_row(ctx, {Unit(120), Unit(0)}, {}, true);
            label(ctx, item.label);
            f64 value = debug_variable_value(item.var);
            number_drag_unit(ctx, item.label, &value, "", 0, 0, 1);
            store_debug_variable(item.var, value);
            pop_id(ctx);
        }
        end_window(ctx);
    }
    // These pops mirror the pushes above and run even when the window was not drawn; only
    // `end_window` depends on `begin_window` returning true.
    pop_font(ctx);
    pop_size(ctx);
    pop_size(ctx);
    pop_color(ctx);
    pop_color(ctx);
    pop_color(ctx);
    // Emptied even if the window was not drawn, otherwise the next frame's registrations would
    // pile up behind stale pointers.
    ctx.debug_variables.clear();
}

}  // namespace qui
