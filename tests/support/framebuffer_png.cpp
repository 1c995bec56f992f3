/*
 * Moves images from GL to disk: one function copies the read framebuffer into memory and flips its
 * rows, the other writes such an image as a PNG. Both rely on rows of width * 4 bytes with no
 * padding between them. Reading needs a current GL context; saving needs only the image.
 */
#include "support/framebuffer_png.h"

#include <epoxy/gl.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

// Static, so that a test executable that also links the asset system's copy of stb has no clash.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace test_support {

Rgba_Image read_framebuffer(int width, int height) {
    Rgba_Image image;
    image.width = width;
    image.height = height;
    std::vector<std::uint8_t> rows(static_cast<size_t>(width) * height * 4);
    // Keeps rows unpadded so they fit the buffer. With an alignment of 8 left set, a row of 3
    // pixels would take 16 bytes instead of 12.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    // GL returns the bottom row first.
    image.pixels.resize(rows.size());
    const size_t stride = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y)
        std::memcpy(image.pixels.data() + static_cast<size_t>(y) * stride,
                    rows.data() + static_cast<size_t>(height - 1 - y) * stride, stride);
    return image;
}

bool save_png(const std::string& folder, const std::string& name, const Rgba_Image& image) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The error code is tested because create_directories also returns false for a folder that
    // already exists.
    if (ec) {
        std::fprintf(stderr, "cannot create %s: %s\n", folder.c_str(), ec.message().c_str());
        return false;
    }
    const std::string path = folder + "/" + name + ".png";
    if (!stbi_write_png(path.c_str(), image.width, image.height, 4, image.pixels.data(), image.width * 4)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace test_support
