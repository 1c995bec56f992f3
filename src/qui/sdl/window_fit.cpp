// Where the application window goes on the displays: its size and place at creation, and a saved
// placement fitted to the display it comes back on.
#include <SDL.h>

#include <algorithm>

#include "qui/sdl/sdl.h"

namespace qui::sdl {

namespace {

// One axis of a window of `size` wanted at `position` (or centred) within [start, start + extent).
struct Axis_Fit {
    i32 position = 0;
    i32 size = 0;
    i32 minimum = 0;
};

Axis_Fit fit_axis(i32 position, i32 size, bool centred, i32 start, i32 extent, i32 minimum) {
    Axis_Fit a;
    if (extent < minimum) {
        // Less room than the window's least size: it takes all there is, and may not be made larger.
        a.size = extent;
        a.minimum = extent;
    } else {
        a.size = std::clamp(size, minimum, extent);
        a.minimum = minimum;
    }
    a.position = centred ? start + (extent - a.size) / 2 : std::clamp(position, start, start + extent - a.size);
    return a;
}

i64 overlap_area(Rect a, Rect b) {
    const i64 w = std::min<i64>(i64(a.x) + a.w, i64(b.x) + b.w) - std::max(a.x, b.x);
    const i64 h = std::min<i64>(i64(a.y) + a.h, i64(b.y) + b.h) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

Window_Fit fit_window(Rect wanted, bool centred, Rect area, Int2 minimum) {
    const Axis_Fit x = fit_axis(wanted.x, wanted.w, centred, area.x, area.w, minimum[0]);
    const Axis_Fit y = fit_axis(wanted.y, wanted.h, centred, area.y, area.h, minimum[1]);
    return {{x.position, y.position, x.size, y.size}, {x.minimum, y.minimum}};
}

std::optional<Window_Fit> fit_saved_window(Rect saved, std::span<const Rect> areas, Int2 minimum, i32 title_height) {
    if (saved.w <= 0 || saved.h <= 0) return std::nullopt;
    // The display that holds most of the title bar, the part of the window it is moved by.
    const Rect title{saved.x, saved.y, saved.w, std::clamp(title_height, 1, saved.h)};
    const Rect* best = nullptr;
    i64 best_area = 0;
    for (const Rect& area : areas) {
        const i64 a = overlap_area(title, area);
        if (a > best_area) {
            best = &area;
            best_area = a;
        }
    }
    if (!best) return std::nullopt;
    return fit_window(saved, false, *best, minimum);
}

std::vector<Rect> usable_display_areas() {
    std::vector<Rect> areas;
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        SDL_Rect r{};
        // Without a window manager that announces its panels the usable area is the whole display.
        if (SDL_GetDisplayUsableBounds(i, &r) != 0 && SDL_GetDisplayBounds(i, &r) != 0) continue;
        if (r.w > 0 && r.h > 0) areas.push_back({r.x, r.y, r.w, r.h});
    }
    return areas;
}

}  // namespace qui::sdl
