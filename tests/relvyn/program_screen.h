#pragma once
// What the tests that run the real program under their own X server share: a screenshot read back as
// RGB pixels, a bounded wait that looks again every 100 ms, and one that looks again after each frame.
#include <stb/stb_image.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/types.h"
#include "qui/style.h"
#include "support/program_run.h"
#include "support/x_display.h"

namespace program_screen {

// An RGB picture; empty (`ok` false) when the file could not be read.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    bool ok() const { return width > 0; }
    std::array<int, 3> at(int x, int y) const {
        const unsigned char* p = rgb.data() + (usize(y) * usize(width) + usize(x)) * 3;
        return {p[0], p[1], p[2]};
    }
};

inline Picture read_png(const std::string& path) {
    const std::string bytes = test_support::read_whole_file(path);
    Picture pic;
    int n = 0;
    unsigned char* data = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()),
                                                &pic.width, &pic.height, &n, 3);
    if (!data) return {};
    pic.rgb.assign(data, data + usize(pic.width) * usize(pic.height) * 3);
    stbi_image_free(data);
    return pic;
}

// The engine's "Update queue" box at the top right of the 3D view (the window's left half, below the
// panel's header), shown while the engine works: a near-black run across much of its width, which the
// view's picture never has there.
inline bool update_queue_shown(const Picture& p) {
    if (!p.ok()) return false;
    for (int y = 60; y < 150 && y < p.height; ++y) {
        int run = 0, longest = 0;
        for (int x = p.width / 4; x < p.width / 2; ++x) {
            const auto c = p.at(x, y);
            run = c[0] <= 12 && c[1] <= 12 && c[2] <= 12 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        if (longest >= 120) return true;
    }
    return false;
}

// The File menu open: its panel's background colour, (40, 38, 38), over most of the area below the File
// title, where the 3D view shows a picture, or its own background (33, 32, 32) before the first one.
inline bool file_menu_shown(const Picture& p) {
    if (!p.ok()) return false;
    int panel = 0, all = 0;
    for (int y = 60; y < 200 && y < p.height; y += 2)
        for (int x = 70; x < 230 && x < p.width; x += 2, ++all) {
            const auto c = p.at(x, y);
            panel += std::abs(c[0] - 40) <= 3 && std::abs(c[1] - 38) <= 3 && std::abs(c[2] - 38) <= 3;
        }
    return all > 0 && panel * 10 >= all * 6;
}

// Whether a pixel is within `tolerance` of a colour in each channel.
inline bool near_colour(std::array<int, 3> a, qui::Color c, int tolerance) {
    return std::abs(a[0] - c.r) <= tolerance && std::abs(a[1] - c.g) <= tolerance && std::abs(a[2] - c.b) <= tolerance;
}

// The bounding box and count of the accent-coloured pixels in the middle of the picture (600 x 400), where
// the dialog box and the About window are centred (the node details' placeholder icon, in the accent
// colour too, lies further out).
struct Accent_Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    i64 count = 0;
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
    i64 area() const { return count ? i64(width()) * height() : 0; }
};
inline Accent_Box accent_button_box(const Picture& p) {
    const qui::Color accent = qui::default_style().color(qui::Color_Id::Accent);
    Accent_Box b;
    // Only runs of at least 30 pixels along a row count: a filled button has them beside its text, a link
    // or an icon outline of the same colour has not.
    const int x_end = std::min(p.width / 2 + 300, p.width);
    for (int y = std::max(p.height / 2 - 200, 0); y < std::min(p.height / 2 + 200, p.height); ++y)
        for (int x = std::max(p.width / 2 - 300, 0); x < x_end; ++x) {
            if (!near_colour(p.at(x, y), accent, 3)) continue;
            int end = x;
            while (end + 1 < x_end && near_colour(p.at(end + 1, y), accent, 3)) ++end;
            if (end - x + 1 >= 30) {
                b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, end);
                b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
                b.count += end - x + 1;
            }
            x = end;
        }
    return b;
}
// One button filled with the accent colour in the middle: the dialog box's primary button, or About's
// "Close".
inline bool accent_button_shown(const Picture& p) {
    const Accent_Box b = accent_button_box(p);
    return b.count > 0 && b.count * 10 >= b.area() * 6 && b.width() >= 60 && b.width() <= 400 && b.height() >= 16 &&
           b.height() <= 100;
}

// True as soon as `condition` holds; false when it still does not after `seconds`.
inline bool wait_for(const std::function<bool()>& condition, int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        if (condition()) return true;
        usleep(100000);
    }
    return condition();
}

// True as soon as `condition` holds, looked at first now and again after each frame the program draws;
// false when the program ended (`end_fd` readable), no frame came for `seconds`, or `seconds` of wall
// time passed. The time limit counts even while frames keep coming: a program that animates something
// draws without end.
inline bool look_after_frames(test_support::Window_Drawn& drawn, int end_fd, const std::function<bool()>& condition,
                              double seconds) {
    const double deadline = test_support::monotonic_seconds() + seconds;
    for (;;) {
        if (condition()) return true;
        const double left = deadline - test_support::monotonic_seconds();
        if (left <= 0 || !drawn.wait(end_fd, left)) return condition();
    }
}

}  // namespace program_screen
