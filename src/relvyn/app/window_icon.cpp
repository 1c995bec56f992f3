// The application's window icon, linked in from assets/icons (drawn by tools/window_icon.py).
#include "relvyn/app/loop.h"
#include "relvyn/app/embedded_file.h"

RELVYN_EMBED_FILE(relvyn_window_icon, "icons/window_icon.png")

namespace relvyn {

std::span<const u8> window_icon_png() { return {relvyn_window_icon, relvyn_window_icon_end}; }

}  // namespace relvyn
