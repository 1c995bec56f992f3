#pragma once
// Reading back what a GL test drew and saving it as a PNG for review.
//
// `read_framebuffer` reads the RGBA8 pixels of the framebuffer bound for reading (an offscreen one the
// test bound) and returns them with the top row first, so that (x, y) is a UI pixel with y downwards.
// `save_png` writes such an image into a folder (created when missing) with stb_image_write.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct Rgba_Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // RGBA, rows top to bottom

    std::array<int, 4> at(int x, int y) const {
        const std::uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

// The pixels (0, 0) to (width, height) of the read framebuffer, top row first.
Rgba_Image read_framebuffer(int width, int height);

// Writes folder/name.png; false (with the reason on standard error) when it cannot.
bool save_png(const std::string& folder, const std::string& name, const Rgba_Image& image);

}  // namespace test_support
