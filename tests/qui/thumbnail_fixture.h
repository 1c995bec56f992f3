#pragma once
// Shared by the thumbnail tests of the UI toolkit and of projects: a real asset system over a task
// system and the memory mount, optionally a headless UI context whose back end records the textures it
// makes and destroys, a thumbnail context pointing at them, and JPG files written by the asset system's
// own JPG writer.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "icons_fixture.h"
#include "qui/thumbnail/thumbnail.h"
#include "support/framebuffer_png.h"

namespace thumbnail_test {

using Pixel = std::array<u8, 3>;

// A smooth picture that survives JPG compression: red grows to the right, green downwards, blue fixed.
inline Pixel gradient(i32 x, i32 y, i32 w, i32 h) {
    return {u8(255 * x / std::max(1, w - 1)), u8(255 * y / std::max(1, h - 1)), 96};
}

struct Thumbnail_Services {
    qts::Context tasks;
    qio::Context* files = nullptr;
    qio::Mount* mounted = nullptr;  // the memory mount made here (none when one was there)
    qam::Context* assets = nullptr;
    test_support::Ui_Harness* ui = nullptr;
    qui::thumbnail::Thumbnail_Context ctx;
    int written = 0;

    // With `with_ui`, a headless UI context on the recording back end, and `ctx` set from it by `init`;
    // without, `ctx` has the asset system only (the caller supplies the renderer).
    void start(bool with_ui) {
        ASSERT_TRUE(qts::init(tasks, 2));
        files = &qio::global_context();
        if (!files->mem_mount) {
            auto [mem, ok] = qio::mount(files, "mem", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::mem_operations, {});
            ASSERT_TRUE(ok);
            files->mem_mount = mounted = mem;
        }
        assets = new qam::Context();
        ASSERT_TRUE(qam::start_up(assets, &tasks, files, qam::image_reader_rows(), qam::image_writer_rows()));
        {
            icons_test::Texture_Record& r = icons_test::texture_record();
            std::lock_guard g(r.mutex);
            r.made.clear();
            r.destroyed.clear();
            r.refuse_label.clear();
        }
        if (with_ui) {
            ui = new test_support::Ui_Harness();
            ui->ctx().qam_ctx = assets;
            ui->renderer().qam_ctx = assets;
            ui->renderer().backend = &icons_test::recording_backend();
            qui::thumbnail::init(&ctx, files, &ui->ctx());
        } else {
            ctx.file_system = files;
            ctx.assets = assets;
        }
    }

    void stop() {
        ctx = {};
        delete ui;
        ui = nullptr;
        if (assets) qam::fini(assets);
        delete assets;
        assets = nullptr;
        if (mounted) {
            std::lock_guard guard(files->mount_mutex);
            qio::unmount_unlocked(files, mounted);
            files->mem_mount = nullptr;
            mounted = nullptr;
        }
        qts::fini(tasks);
        core::free_all_temp();
    }

    // A JPG of w x h pixels written by the asset system's JPG writer (quality 75..100).
    template <class F>
    std::vector<u8> write_jpg(i32 w, i32 h, F&& pixel, u64 quality = 95) {
        std::vector<u8> rgb;
        rgb.reserve(usize(w) * usize(h) * 3);
        for (i32 y = 0; y < h; ++y)
            for (i32 x = 0; x < w; ++x) {
                const Pixel p = pixel(x, y);
                rgb.insert(rgb.end(), p.begin(), p.end());
            }
        qam::Image* image = qam::image_new("main");
        EXPECT_NE(qam::image_add_layer(image, "main", qam::Image_Format::SRGB, {u32(w), u32(h)}, rgb,
                                       qam::Layer_Data_Mode::COPY),
                  nullptr);
        const std::string path = "mem://written_" + std::to_string(written++) + ".jpg";
        qam::Resource* write = qam::write_file(assets, path, "JPG", image, quality);
        EXPECT_NE(write, nullptr);
        std::vector<u8> out;
        if (write) {
            qam::resource_wait(write);
            EXPECT_EQ(qam::resource_status(write), qam::Status::COMPLETED);
            qam::dispose(write);
            auto [bytes, ok] = qio::read_entire_file(path, core::heap_allocator());
            EXPECT_TRUE(ok);
            out.assign(bytes.begin(), bytes.end());
            if (ok) core::mem_free(bytes.data(), core::heap_allocator());
        }
        qam::image_free(image);
        return out;
    }
    std::vector<u8> write_gradient_jpg(i32 w, i32 h) {
        return write_jpg(w, h, [&](i32 x, i32 y) { return gradient(x, y, w, h); });
    }
};

// The largest difference of any colour channel between RGBA pixels and the gradient, and whether every
// alpha is opaque.
inline int gradient_error(std::span<const u8> rgba, i32 w, i32 h, bool* opaque) {
    int worst = 0;
    *opaque = true;
    for (i32 y = 0; y < h; ++y)
        for (i32 x = 0; x < w; ++x) {
            const u8* p = rgba.data() + (usize(y) * usize(w) + usize(x)) * 4;
            const Pixel want = gradient(x, y, w, h);
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(p[c]) - int(want[usize(c)])));
            if (p[3] != 255) *opaque = false;
        }
    return worst;
}

// The JPG up to its first scan: every header, the frame's included, and no image data.
inline std::vector<u8> cut_before_scan(const std::vector<u8>& jpg) {
    for (usize k = 0; k + 1 < jpg.size(); ++k)
        if (jpg[k] == 0xFF && jpg[k + 1] == 0xDA) return std::vector<u8>(jpg.begin(), jpg.begin() + std::ptrdiff_t(k));
    return {};
}

inline void save_picture(const std::string& name, i32 w, i32 h, std::span<const u8> rgba) {
    test_support::Rgba_Image image{w, h, std::vector<u8>(rgba.begin(), rgba.end())};
    EXPECT_TRUE(test_support::save_png(std::string(RELVYN_BINARY_DIR "/test_output/thumbnail"), name, image));
}

}  // namespace thumbnail_test
