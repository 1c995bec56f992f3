// The hash of the displays' current modes.
#include "relvyn/app/display_layout.h"

#include <SDL.h>

#include <vector>

#include "core/hash.h"

namespace relvyn {

u32 display_layout_hash(std::span<const Display_Size> displays) {
    std::vector<u8> bytes;
    bytes.reserve(displays.size() * 8);
    auto put = [&](i32 value) {
        u32 v = u32(value);
        for (int k = 0; k < 4; k++) bytes.push_back(u8(v >> (8 * k)));
    };
    for (const Display_Size& d : displays) {
        put(d.width);
        put(d.height);
    }
    return core::adler32(bytes.data(), bytes.size());
}

u32 display_layout_hash() {
    std::vector<Display_Size> displays;
    int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; i++) {
        SDL_DisplayMode mode{};
        // A display whose mode cannot be read counts with a size of 0 x 0.
        SDL_GetCurrentDisplayMode(i, &mode);
        displays.push_back({mode.w, mode.h});
    }
    return display_layout_hash(displays);
}

}  // namespace relvyn
