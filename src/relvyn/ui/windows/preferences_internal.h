#pragma once
// The pages of the Preferences window that preferences_pages.cpp draws into the window's page panel.
#include "qui/layout.h"

namespace qui {
struct Context;
}

namespace relvyn {

void preferences_shortcuts_page(qui::Context& ctx);
// `page` is the page panel's rectangle, which the page fills with its background.
void preferences_camera_page(qui::Context& ctx, qui::Rect page);

}  // namespace relvyn
