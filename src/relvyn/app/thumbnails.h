#pragma once
// The thumbnail cache's places in the application: its contexts at start-up, its frame step, and its
// release at shutdown.

namespace relvyn {

struct App_Hooks;

void install_thumbnail_hooks(App_Hooks& hooks);

}  // namespace relvyn
