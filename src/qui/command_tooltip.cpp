/*
 * Shows a tooltip with a command's label and its key stroke in a tinted chip. The texts are looked
 * up first, then each is measured, laid out and drawn between begin_tooltip and end_tooltip.
 */
#include "qui/command_tooltip.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "qui/context.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "qui/tooltip.h"
#include "qui/widgets.h"

namespace qui {

void command_tooltip(Context& ctx, std::string_view command, std::string_view label) {
    // 1.-2.
    std::string registered;
    if (label.empty()) {
        // `label` becomes a view of `registered`, which is therefore declared outside this block.
        registered = get_command_label(ctx, command);
        label = registered;
    }
    std::string shortcut;
    for (const Shortcut_Item& item : ctx.io.shortcuts.registered) {
        if (item.command == command) {
            // The first registered key stroke wins.
            shortcut = key_stroke_to_string(item.key_stroke);
            break;
        }
    }
    // 3. The tooltip: the label, then the shortcut.
    const bool begun = begin_tooltip(ctx, {}, false, false);
    if (!begun) return;
    const Color text = ctx.style.color(Color_Id::Text);
    // a. The label.
    push_size(ctx, Size_Id::Padding_X, Unit(0));
    {
        const std::string_view labels[1] = {label};
        layout_fit_labels(ctx, labels, false, 0);
    }
    draw_label(ctx, layout_next(ctx), label, text, Font_Id::Font);
    pop_size(ctx);
    // b. The shortcut in its chip.
    push_size(ctx, Size_Id::Padding_X, Unit(2));
    {
        const std::string_view labels[1] = {shortcut};
        layout_fit_labels(ctx, labels, false, 0);
    }
    const i32 p = resolve_unit(ctx, Unit(3));
    Rect r = layout_next(ctx);
    // Hands the rectangle back to the layout, so the next layout_next places the text in the cell
    // the chip was drawn around.
    layout_queue_rect(ctx, r);
    Color tint = text;
    // A tenth of the text's alpha: 255 becomes 25.
    tint.a = u8(std::trunc(f64(tint.a) * 0.1));
    draw_widget_rect(ctx, {r.x - p, r.y - p, r.w + 2 * p, r.h + 2 * p}, tint, {});
    r = layout_next(ctx);
    draw_label(ctx, r, shortcut, text, Font_Id::Font);
    pop_size(ctx);
    // 4. Close it.
    end_tooltip(ctx, {}, begun);
}

}  // namespace qui
