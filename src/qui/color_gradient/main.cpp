// The colour-gradient editor: the bar and its key handles (`color_gradient`), the eyedropper, the row of
// saved presets and the "Import" / "Export" controls (`color_gradient_with_presets`).
#include "qui/color_gradient/main.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/log.h"
#include "qui/button.h"
#include "qui/color_gradient/cache.h"
#include "qui/colorpicker.h"
#include "qui/context.h"
#include "qui/draw.h"
#include "qui/icons.h"
#include "qui/layout.h"
#include "qui/popup.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "qui/tooltip.h"
#include "qui/widgets.h"

namespace qui::color_gradient {

namespace cg = ::color_gradient;

namespace {

constexpr Widget_Opts menu_row_opts{Widget_Opt::No_Round_Corners, Widget_Opt::Hand_Cursor};
constexpr Widget_Opts icon_button_opts{Widget_Opt::No_Highlight, Widget_Opt::No_Frame, Widget_Opt::Hand_Cursor};

constexpr std::string_view eyedropper_tooltip =
    "Activate gradient eyedropper. Once active press the left mouse button where you want to begin sampling and "
    "release it where you want to end sampling";
constexpr std::string_view add_preset_tooltip = "Save the current color gradient as a preset";

// Whole pixels of a bar offset: truncated; a value that is not finite (a key position read from damaged
// data) counts as 0, and finite ones are kept to +-2^30 so no conversion or later sum overflows.
i32 pixels(f64 v) {
    if (!std::isfinite(v)) return 0;
    constexpr f64 limit = f64(1 << 30);
    return i32(std::clamp(std::trunc(v), -limit, limit));
}

// The colour of a handle: the key's colour as opaque bytes, each channel saturated.
Color handle_color(const cg::Color& c) {
    return {gradient_channel_byte(c[0]), gradient_channel_byte(c[1]), gradient_channel_byte(c[2]), 255};
}

// A copy of the gradient made through its text form, as presets are stored; false (nothing written) when
// the gradient has no text form (more keys than the form holds).
bool copy_through_text(const cg::Color_Gradient& from, cg::Color_Gradient* to) {
    const std::string text = cg::color_gradient_to_string(from);
    if (text.empty()) return false;
    return cg::from_string(to, text);
}

}  // namespace

void collapse_similar_keys(cg::Color_Gradient* gradient) {
    std::vector<cg::Key>& keys = gradient->keys;
    const auto largest_difference = [](const cg::Color& a, const cg::Color& b) {
        f64 d = 0;
        for (usize c = 0; c < 4; ++c) d = std::max(d, std::abs(a[c] - b[c]));
        return d;
    };
    cg::Color a{-1, -1, -1, -1}, b{-1, -1, -1, -1};
    for (usize k = keys.size(); k-- > 0;) {
        const cg::Color cur = keys[k].color;
        if (largest_difference(a, cur) < 0.02 && largest_difference(a, b) < 0.02) {
            keys.erase(keys.begin() + i64(k + 1));
        } else {
            b = a;
            a = cur;
        }
    }
}

bool sample_screen_line(Context& ctx, Int2 from, Int2 to, std::array<cg::Color, EYEDROPPER_SAMPLES>* colors) {
    if (!ctx.io.sample_screen) return false;
    constexpr i32 last = i32(EYEDROPPER_SAMPLES) - 1;
    for (i32 i = 0; i <= last; ++i) {
        const f64 s = f64(i) / f64(last);
        // The nearest pixel: a point on a whole pixel (up to rounding) reads that pixel.
        const Int2 p{i32(std::lround(f64(from[0]) * (1 - s) + f64(to[0]) * s)),
                     i32(std::lround(f64(from[1]) * (1 - s) + f64(to[1]) * s))};
        const Screen_Sample sample = ctx.io.sample_screen(ctx.io.udata, p);
        if (!sample.ok) return false;
        cg::Color& c = (*colors)[usize(i)];
        for (usize k = 0; k < 4; ++k) c[k] = f64(sample.rgba[k]) / 255;
    }
    return true;
}

void color_gradient(Context& ctx, std::string_view label, cg::Color_Gradient* gradient, Color_Presets* presets) {
    push_id(ctx, label);
    begin_window_draw(ctx);
    std::vector<cg::Key>& keys = gradient->keys;

    // Default keys: black to white.
    if (keys.empty()) {
        keys.push_back({{0, 0, 0, 1}, 0});
        keys.push_back({{1, 1, 1, 1}, 1});
    }

    // The selected key; an index outside the keys (below -1 too) reads as none.
    const u64 state_id = get_id(ctx, "##color_gradient_ctx");
    i64 selected = get_state<i64>(ctx, state_id, -1);
    if (selected < -1 || selected >= i64(keys.size())) selected = -1;

    // The bar and the handle strip below it: the cell taken again at twice its height.
    const Rect bar = layout_next(ctx);
    const Rect bar_and_strip{bar.x, bar.y, bar.w, 2 * bar.h};
    if (!ctx.layout_stack.empty() && ctx.layout_stack.back().rect_buf.len < 16) {
        layout_queue_rect(ctx, bar_and_strip);
        layout_next(ctx);
    }
    const Rect strip{bar.x, bar.y + bar.h, bar.w, bar.h};
    // Positions come from dividing by the width: a bar without width (a collapsed panel) places no key.
    const bool has_width = bar.w > 0;
    const auto position_at = [&](i32 x) { return f64(x - bar.x) / f64(bar.w); };

    draw_gradient_image(ctx, bar, get_gradient_texture(ctx, *gradient));

    bool activated = false;
    const Widget_Result box = update_control(ctx, get_id(ctx, "gradient_box"), bar);
    if (box.has(Widget_Result::Click) && has_width) {
        const f64 t = position_at(ctx.io.mouse_pos[0]);
        const bool on_key = std::any_of(keys.begin(), keys.end(), [&](const cg::Key& k) { return k.position == t; });
        if (!on_key) {
            const cg::Color c = cg::sample_color_gradient(*gradient, t);
            keys.push_back({c, t});
            selected = i64(keys.size()) - 1;
        }
    }
    if (box.has(Widget_Result::Right_Click)) open_popup(ctx, "#gradient_context_menu");
    if (box.has(Widget_Result::Activated)) activated = true;

    // The bar's menu.
    bool reset = false;
    const bool bar_menu = begin_popup(ctx, "#gradient_context_menu");
    if (bar_menu) {
        if (menu_item(ctx, "Reset", {}, {}, menu_row_opts).has(Widget_Result::Submit)) reset = true;
        if (keys.size() > 1) {
            if (menu_item(ctx, "Equally Distribute", {}, {}, menu_row_opts).has(Widget_Result::Submit)) {
                cg::sort_keys(keys);
                const f64 last = f64(keys.size() - 1);
                for (usize i = 0; i < keys.size(); ++i) keys[i].position = f64(i) / last;
            }
            if (menu_item(ctx, "Reverse", {}, {}, menu_row_opts).has(Widget_Result::Submit))
                for (cg::Key& k : keys) k.position = 1 - k.position;
        }
    }
    end_popup(ctx, bar_menu);

    // The handles.
    const i32 height = ctx.style.size(Size_Id::Height);
    const i32 half = height / 2;
    const i32 overlap = std::max<i32>(i32(round_half_away(4.0 * ctx.style.scale)), 1);
    i64 marked = -1;
    for (usize i = 0; i < keys.size(); ++i) {
        cg::Key& key = keys[i];
        const u64 id = get_id(ctx, fmt::format("gradient_handle{}", i));
        Rect r{bar.x + pixels(f64(bar.w) * key.position) - half, strip.y - overlap, height, strip.h};
        const Widget_Result result = update_control(ctx, id, r);
        if (result.has(Widget_Result::Activated)) {
            selected = i64(i);
            activated = true;
        }
        if (result.has(Widget_Result::Held)) {
            if (has_width) key.position = std::clamp(position_at(ctx.io.mouse_pos[0]), 0.0, 1.0);
            r.x = std::clamp(ctx.io.mouse_pos[0], bar.x, bar.x + bar.w) - half;
        }
        if (result.has(Widget_Result::Right_Click)) open_popup(ctx, "#handle_context_menu");
        if (ctx.hover_id == id && ctx.io.mouse_pressed == Mouse_Buttons{Mouse_Button::Left} && ctx.io.click_count == 2)
            open_popup(ctx, "Color Picker");

        push_color(ctx, Color_Id::Text, handle_color(key.color));
        draw_widget_icon(ctx, id, r, "gradient_handle");
        pop_color(ctx);
        if (selected == i64(i)) draw_widget_icon(ctx, id, r, "gradient_handle_border");
    }
    if (selected >= 0 && ctx.io.key_pressed.has(Key::Delete) && ctx.io.modifiers.empty()) marked = selected;

    // The handle's menu; both rows act on the selected key, which the right press selected.
    bool open_picker = false;
    const bool handle_menu = begin_popup(ctx, "#handle_context_menu");
    if (handle_menu) {
        activated = true;
        if (menu_item(ctx, "Change Color", {}, {}, menu_row_opts).has(Widget_Result::Submit)) open_picker = true;
        const std::string delete_label = get_command_label(ctx, "delete");
        if (menu_item_command(ctx, "delete", delete_label, {}, menu_row_opts).has(Widget_Result::Submit))
            marked = selected;
    }
    end_popup(ctx, handle_menu);
    // The chosen row has closed the menu; the picker is opened here, in the editor's own id scope, where
    // the picker below looks for its window (inside the menu the menu's id is the scope).
    if (open_picker) open_popup(ctx, "Color Picker");

    // Deletion: the last key moves into the slot, and nothing stays selected.
    if (marked >= 0 && marked < i64(keys.size())) {
        keys[usize(marked)] = keys.back();
        keys.pop_back();
        selected = -1;
    }

    // `selected` is a key's index or -1 here.
    if (selected >= 0) {
        cg::Key& key = keys[usize(selected)];
        color_picker_window_alpha(ctx, key.color.data(), &key.color[3], presets);
    }
    const Window* building = ctx.window_stack.empty() ? nullptr : ctx.window_stack.back();
    if (!activated && !ctx.io.mouse_pressed.empty() && ctx.hover_window == building) selected = -1;
    if (reset) keys.clear();

    ctx.last_id = state_id;
    ctx.last_rect = bar_and_strip;
    set_state(ctx, state_id, selected);
    pop_id(ctx);
}

void color_gradient_with_presets(Context& ctx, std::string_view label, cg::Color_Gradient* gradient,
                                 Color_Presets* presets) {
    push_id(ctx, label);
    begin_sub_layout(ctx, Unit(), Unit());
    color_gradient(ctx, label, gradient, presets);
    const Rect bar{ctx.last_rect.x, ctx.last_rect.y, ctx.last_rect.w, ctx.last_rect.h / 2};
    const i32 height = ctx.style.size(Size_Id::Height);

    // The eyedropper, right of the bar.
    layout_queue_rect(ctx, {bar.x + bar.w, bar.y, resolve_unit(ctx, Unit(26)), height});
    const Widget_Result eyedropper =
        button(ctx, "##eyedropper", "color_picker", icon_button_opts | Widget_Opts{Widget_Opt::Text_Align_Center});
    tooltip(ctx, eyedropper_tooltip);
    if (eyedropper.has(Widget_Result::Submit) && ctx.io.capture_global_click) {
        const Global_Click_Capture click = ctx.io.capture_global_click(ctx.io.udata);
        std::array<cg::Color, EYEDROPPER_SAMPLES> colors{};
        if (click.captured && sample_screen_line(ctx, click.pressed_pos, click.released_pos, &colors)) {
            cg::from_slice(gradient, colors);
            collapse_similar_keys(gradient);
        }
    }

    // The presets row: swatches, then "Import" and "Export".
    std::vector<cg::Color_Gradient>& saved = gradient_presets();
    layout_row(ctx, {Unit(0), Unit(58), Unit(68)}, {}, true);
    push_size(ctx, Size_Id::Spacing_X, Unit(4));
    push_size(ctx, Size_Id::Spacing_Y, Unit(4));
    begin_sub_layout(ctx, Unit(), Unit());
    {
        std::array<Unit, 10> columns;
        columns.fill(Unit(Size_Id::Height));
        const Unit rows[1] = {Unit(Size_Id::Height)};
        layout_row(ctx, columns, rows, true);
    }
    i64 removed = -1;
    for (usize i = 0; i < saved.size(); ++i) {
        const i64 index = i64(i);
        push_id_raw(ctx, get_id_bytes(ctx, &index, sizeof index));
        const Begin_Widget_Result swatch = begin_widget(ctx, "#gradient_preview", Widget_Opt::Hand_Cursor);
        draw_gradient_image(ctx, swatch.rect, get_gradient_texture(ctx, saved[i]));
        if (swatch.result.has(Widget_Result::Click)) copy_through_text(saved[i], gradient);
        if (swatch.result.has(Widget_Result::Right_Click)) open_popup(ctx, "#gradient_context_menu");
        const bool menu = begin_popup(ctx, "#gradient_context_menu");
        if (menu && menu_item(ctx, "Delete", {}, {}, menu_row_opts).has(Widget_Result::Submit)) removed = index;
        end_popup(ctx, menu);
        pop_id(ctx);
    }
    if (removed >= 0) saved.erase(saved.begin() + removed);

    if (saved.size() < GRADIENT_PRESETS_MAX) {
        const bool add = button(ctx, "", "add_button", icon_button_opts).has(Widget_Result::Submit);
        tooltip(ctx, add_preset_tooltip);
        if (add) {
            cg::Color_Gradient copy;
            if (copy_through_text(*gradient, &copy))
                saved.push_back(std::move(copy));
            else
                core::log_error("Gradient preset not added: a gradient of {} keys has no text form (at most {})",
                                gradient->keys.size(), cg::MAX_TEXT_KEYS);
        }
    }
    end_sub_layout(ctx);

    Gradient_File_Action action = Gradient_File_Action::None;
    push_color(ctx, Color_Id::Widget, {0, 0, 0, 0});
    const bool import = button(ctx, "Import", {}, {Widget_Opt::Text_Align_Center, Widget_Opt::Hand_Cursor})
                            .has(Widget_Result::Submit);
    pop_color(ctx);
    draw_box(ctx, ctx.last_rect, ctx.style.color(Color_Id::Dimmer));
    if (import) action = Gradient_File_Action::Import;

    if (dropdown_button(ctx, "Export", {}, true, {Widget_Opt::No_Ellipses, Widget_Opt::Hand_Cursor})
            .has(Widget_Result::Submit))
        toggle_popup(ctx, "#gradient-export-dropdown");
    const bool export_menu = begin_dropdown_popup(ctx, "#gradient-export-dropdown");
    if (export_menu) {
        const Unit width[1] = {Unit(120)};
        layout_row(ctx, width, {}, true);
        if (menu_item(ctx, "tollwcg", {}, {}, menu_row_opts).has(Widget_Result::Submit) &&
            action == Gradient_File_Action::None)
            action = Gradient_File_Action::Export_Tollwcg;
        if (menu_item(ctx, "PNG", "512x16px", {}, menu_row_opts).has(Widget_Result::Submit) &&
            action == Gradient_File_Action::None)
            action = Gradient_File_Action::Export_Png;
    }
    end_popup(ctx, export_menu);

    pop_size(ctx);
    pop_size(ctx);
    end_sub_layout(ctx);
    pop_id(ctx);

    if (action != Gradient_File_Action::None) run_gradient_file_action(ctx, action, gradient);
}

}  // namespace qui::color_gradient
