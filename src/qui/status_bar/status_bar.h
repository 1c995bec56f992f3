#pragma once
// The status bar of input hints: editors add (input, action) pairs during a frame; the main window draws
// them in order at the end of its drawing and empties the bar, so each item lives for one frame.
#include <string>
#include <string_view>
#include <vector>

#include "qui/context.h"

namespace qui::status_bar {

struct Status_Item {
    std::string input;
    std::string action;  // empty for a notice
};

struct Status_Bar {
    std::vector<Status_Item> items;
};

// Appends copies of both texts; false (nothing appended) for a nil bar.
bool add_item(Status_Bar* bar, std::string_view input, std::string_view action);
// Draws the items in the current layout (input in `Text_Dim`, action in `Dimmer`, a 12-unit gap after
// each item), then empties the bar, keeping its storage. Texts are measured and drawn with the style's
// `Font`; the caller pushes the small font over it for the bar's strip.
void draw(Context& ctx, Status_Bar& bar);
void fini(Status_Bar& bar);

}  // namespace qui::status_bar
