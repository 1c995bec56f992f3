#include "qui/dialog_box.h"

#include <fmt/format.h>

#include "qui/button.h"
#include "qui/context.h"
#include "qui/draw.h"
#include "qui/icons.h"
#include "qui/layout.h"
#include "qui/style.h"
#include "qui/window.h"

namespace qui {

namespace {

constexpr i64 dialog_text_direct_limit = 321;  // longer body texts go into a scroll panel
constexpr Widget_Opts dialog_button_opts{Widget_Opt::Text_Align_Center, Widget_Opt::Hand_Cursor};

void release(Dialog_Box& d) {
    d.title.clear();
    d.title.shrink_to_fit();
    d.header.clear();
    d.header.shrink_to_fit();
    d.text.clear();
    d.text.shrink_to_fit();
    d.icon.clear();
    d.icon.shrink_to_fit();
    d.buttons.clear();
    d.buttons.shrink_to_fit();
}

// The header and body text in the text cell (the next layout cell).
void dialog_text(Context& ctx, const Dialog_Box& dialog) {
    begin_sub_layout(ctx, Unit(0), Unit(0));
    layout_row(ctx, {Unit(0)}, {Unit(1)}, true);
    label_wrapped(ctx, dialog.header, Font_Id::Font2_Bold);
    push_color(ctx, Color_Id::Text, ctx.style.color(Color_Id::Text_Dim));
    if (i64(dialog.text.size()) < dialog_text_direct_limit) {
        label_wrapped(ctx, dialog.text, Font_Id::Font2);
    } else {
        layout_row(ctx, {Unit(0)}, {Unit(250)}, true);
        const Rect r = layout_next(ctx);
        const u64 id = get_id(ctx, "text");
        push_color(ctx, Color_Id::Background, ctx.style.color(Color_Id::Background2));
        begin_panel_raw(ctx, get_panel_by_id(ctx, id), id, r, Widget_Opt::No_Round_Corners);
        pop_color(ctx);
        layout_row(ctx, {Unit(0)}, {Unit(1)}, true);
        label_wrapped(ctx, dialog.text, Font_Id::Font2);
        end_panel(ctx);
        draw_box(ctx, r, ctx.style.color(Color_Id::Divider));
    }
    pop_color(ctx);
    end_sub_layout(ctx);
}

// The width of the window's body: that of the button row (three buttons, the gap and the spacings between
// the four cells), which the header row fills; plus the body's padding on both sides.
i32 dialog_window_width(const Context& ctx) {
    return 3 * resolve_unit(ctx, Unit(132)) + resolve_unit(ctx, Unit(20)) + 3 * resolve_unit(ctx, Unit(16)) +
           2 * ctx.style.size(Size_Id::Content_Padding_X);
}

}  // namespace

void empty_callback(void*, i64) {}

i64 dialog_escape_button(std::span<const std::string> buttons) {
    for (std::string_view label : {"Cancel", "Dismiss"})
        for (usize i = 0; i < buttons.size(); ++i)
            if (buttons[i] == label) return i64(i);
    return buttons.size() == 1 ? 0 : -1;
}

void show_dialog(Dialog_Box& dialog, std::string_view title, std::string_view header, std::string_view text,
                 std::string_view icon, std::span<const std::string_view> buttons, Dialog_Callback callback,
                 void* user_data) {
    // The new texts are copied before the old ones go, so a caller may pass the record's own strings.
    Dialog_Box next;
    next.open = true;
    next.title = title;
    next.header = header;
    next.text = text;
    next.icon = icon;
    next.buttons.assign(buttons.begin(), buttons.end());
    if (next.buttons.empty()) next.buttons.emplace_back(dialog_default_button);
    next.callback = callback ? callback : empty_callback;
    next.user_data = user_data;
    dialog = std::move(next);
}

void withdraw_dialog(Dialog_Box& dialog) {
    if (!dialog_pending(dialog)) return;
    // A window on screen can only be closed where the context is at hand: the next draw closes it.
    dialog.withdrawn = dialog.showing;
    dialog.open = false;
    dialog.showing = false;
    dialog.callback = empty_callback;
    dialog.user_data = nullptr;
}

void dialog_window(Context& ctx, Dialog_Box& dialog) {
    // 1. The dialog's id is its address.
    const Dialog_Box* address = &dialog;
    push_id_raw(ctx, get_id_bytes(ctx, &address, sizeof address));
    // 2. A withdrawn window closes unanswered; opening places the window centred on top.
    if (dialog.withdrawn) {
        get_window(ctx, "###dialog")->open = false;
        dialog.withdrawn = false;
    }
    if (dialog.open) {
        Window* w = get_window(ctx, "###dialog");
        w->rect = {};
        w->panel.content_size = {0, 0};
        ctx.top_z_index += 1;
        w->z_index = ctx.top_z_index;
        w->open = true;
        w->pending_position = true;
        w->pending_anchor = Anchor::Center;
        w->pending_offset = {0, 0};
        dialog.open = false;
        dialog.showing = true;
    }
    // 3. The window, modal and sized to its content.
    const std::string title = fmt::format("{}###dialog", dialog.title);
    i64 chosen = -1;
    // Its first frame lays it out at its final width (nothing of it shows at height 0), so the texts wrap
    // as they are shown: it is measured whole before it is first seen and placed by that size.
    const bool drawn = begin_window(ctx, title, {0, 0, dialog_window_width(ctx), 0},
                                    {Widget_Opt::Size_To_Content, Widget_Opt::Closed, Widget_Opt::No_Close,
                                     Widget_Opt::Modal});
    // A window that is not open (closed by a choice, withdrawn, never opened) shows nothing.
    if (!drawn) dialog.showing = false;
    if (drawn) {
        Window* window = ctx.window_stack.back();
        // 4. Large fonts and buttons.
        push_font(ctx, Font_Id::Font, ctx.style.font(Font_Id::Font2));
        push_font(ctx, Font_Id::Font_Bold, ctx.style.font(Font_Id::Font2_Bold));
        push_size(ctx, Size_Id::Width, Unit(132));
        push_size(ctx, Size_Id::Height, Unit(32));
        push_size(ctx, Size_Id::Spacing_X, Unit(16));
        push_size(ctx, Size_Id::Spacing_Y, Unit(16));
        // 5. Header row: the icon and the text, or the text across the whole row.
        layout_row(ctx, {Unit(70), Unit(0)}, {Unit(70)}, true);
        if (!dialog.icon.empty()) {
            draw_widget_icon(ctx, ~u64(0), layout_next(ctx), dialog.icon);
        } else {
            const Rect a = layout_next(ctx);
            const Rect b = layout_next(ctx);
            layout_queue_rect(ctx, {a.x, a.y, b.x + b.w - a.x, a.h});
        }
        dialog_text(ctx, dialog);
        // 6. A thin gap above the buttons.
        layout_row(ctx, {Unit(0)}, {Unit(1)}, true);
        layout_next(ctx);
        // 7. The third button (a ghost) at the far left, a gap, the second, the primary at the right.
        const usize n = dialog.buttons.size();
        layout_row(ctx, {Unit(Size_Id::Width), Unit(20), Unit(Size_Id::Width), Unit(Size_Id::Width)},
                   {Unit(Size_Id::Height)}, true);
        bool clicked[3] = {false, false, false};
        if (n >= 3) {
            push_color(ctx, Color_Id::Widget, Color{0, 0, 0, 0});
            clicked[2] = button(ctx, dialog.buttons[2], {}, dialog_button_opts).has(Widget_Result::Click);
            pop_color(ctx);
            draw_box(ctx, ctx.last_rect, ctx.style.color(Color_Id::Dimmer));
        } else {
            layout_next(ctx);
        }
        layout_next(ctx);
        if (n >= 2) clicked[1] = button(ctx, dialog.buttons[1], {}, dialog_button_opts).has(Widget_Result::Click);
        else layout_next(ctx);
        if (n >= 1) {
            push_font(ctx, Font_Id::Font, ctx.style.font(Font_Id::Font_Bold));
            push_color(ctx, Color_Id::Widget, ctx.style.color(Color_Id::Accent));
            clicked[0] = button(ctx, dialog.buttons[0], {}, dialog_button_opts).has(Widget_Result::Click);
            pop_color(ctx);
            pop_font(ctx);
        }
        // 8. The button clicked (Return: the primary one) closes the dialog.
        if (clicked[0]) chosen = 0;
        else if (clicked[1]) chosen = 1;
        else if (clicked[2]) chosen = 2;
        if (ctx.io.key_pressed.has(Key::Return) && ctx.io.modifiers.empty()) chosen = 0;
        // Escape answers as the cancelling button does; only the first three buttons are drawn.
        if (chosen < 0) {
            const i64 cancel = dialog_escape_button(dialog.buttons);
            if (cancel >= 0 && cancel < 3 && take_escape(ctx, window)) chosen = cancel;
        }
        if (chosen >= 0) {
            window->open = false;
            dialog.showing = false;
        }
        for (int i = 0; i < 4; ++i) pop_size(ctx);
        pop_font(ctx);
        pop_font(ctx);
        end_window(ctx);
    }
    // 9. After the window has ended, so the callback may show the next dialog on this record.
    if (chosen >= 0) {
        const Dialog_Callback callback = dialog.callback ? dialog.callback : empty_callback;
        callback(dialog.user_data, chosen);
    }
    pop_id(ctx);
}

void fini(Context*, void* dialog) {
    if (dialog) release(*static_cast<Dialog_Box*>(dialog));
}

}  // namespace qui
