#pragma once
// The guided tours side panel (header picture, title, explanation, close button) and the program's one
// tour state, whose gate and step the main window runs at the start and the end of its root window.
#include <span>

#include "qui/context.h"
#include "qui/onboarding/tour.h"

namespace relvyn {

// The program's tour (no tour is installed by the program itself).
qui::onboarding::Tour_State& tour_state();

// The header's rectangle in a full-width row: the row with its height made 40 % of its width (truncated).
qui::Rect guided_tours_header_rect(qui::Rect row);

// The header picture built into the program (718 x 285 RGBA PNG).
std::span<const u8> guided_tours_header_png();

// The header texture, a UI state object: loaded on the panel's first frame, destroyed when the UI context
// ends. `tried` keeps a picture that fails to decode from being decoded again every frame.
struct Guided_Tours_Header {
    qui::renderer::Texture texture = nullptr;
    bool tried = false;
};
Guided_Tours_Header& guided_tours_header(qui::Context& ctx);

// The panel in the next cell of the current layout; its close button clears `show_guided_tours`.
void ui_guided_tours_panel(qui::Context& ctx);

// Hooks the panel, the tour gate and the tour step into the main window's slots.
void install_guided_tours();

}  // namespace relvyn
