// The status bar.
#include "qui/status_bar/status_bar.h"

#include <array>

#include "qui/label.h"
#include "qui/layout.h"
#include "qui/style.h"

namespace qui::status_bar {

bool add_item(Status_Bar* bar, std::string_view input, std::string_view action) {
    if (!bar) return false;
    bar->items.push_back({std::string(input), std::string(action)});
    return true;
}

namespace {
void text_cell(Context& ctx, std::string_view text, Color_Id color) {
    const std::array<std::string_view, 1> labels{text};
    layout_fit_labels(ctx, labels, false, 0);
    const Rect r = layout_next(ctx);
    draw_label(ctx, r, text, ctx.style.color(color), Font_Id::Font);
}
}  // namespace

void draw(Context& ctx, Status_Bar& bar) {
    for (const Status_Item& item : bar.items) {
        text_cell(ctx, item.input, Color_Id::Text_Dim);
        if (!item.action.empty()) text_cell(ctx, item.action, Color_Id::Dimmer);
        layout_row(ctx, {Unit(12)}, {}, false);
        layout_next(ctx);
    }
    bar.items.clear();
}

void fini(Status_Bar& bar) {
    bar.items.clear();
    bar.items.shrink_to_fit();
}

}  // namespace qui::status_bar
