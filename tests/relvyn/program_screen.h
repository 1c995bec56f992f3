#pragma once
// What the tests that run the real program under their own X server share: a screenshot read back as
// RGB pixels, a bounded wait that looks again every 100 ms, and one that looks again after each frame.
#include <stb/stb_image.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "core/types.h"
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
