/*
 * Builds PNG bytes from small pictures with zlib, and sets up a headless UI whose texture requests
 * and log lines land in vectors that a test can read. The texture record and the log lines are
 * single process-wide objects, so SetUp empties both before each test. SetUp starts tasks, files,
 * assets and then the harness, and TearDown goes back in the opposite order, because the assets
 * were given the tasks and files, and the harness the assets. A test registers encoded pictures,
 * bakes them and finds the result by label with `made`.
 */
#pragma once
// Shared pieces of the icon tests: a PNG encoder for pictures in every stored form (grey, grey and alpha,
// RGB, RGBA, palettes of 1 to 8 bits), and a fixture that runs the headless UI harness over a real asset
// system (task system, memory mount, the image readers) with a back end that records the textures made.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "qam/formats.h"
#include "qam/qam.h"
#include "qio/qio.h"
#include "qts/qts.h"
#include "qui/icons.h"
#include "support/ui_harness.h"

namespace icons_test {

// ---- PNG files ---------------------------------------------------------------------------------------

enum class Png_Color : u8 { Grey = 0, Rgb = 2, Palette = 3, Grey_Alpha = 4, Rgba = 6 };

struct Png_Picture {
    i32 width = 0, height = 0;
    Png_Color color = Png_Color::Rgba;
    u8 bit_depth = 8;
    // Must hold height rows of width * channels bytes (twice that at 16 bits) with no padding,
    // since encode_png walks it by pointer. Below 8 bits a sample still takes a whole byte here
    // and must fit the bit depth; the encoder does the packing.
    std::vector<u8> samples;                  // one value per channel (palette: the index; 16 bits: two bytes,
                                              // high first), rows top to bottom
    std::vector<std::array<u8, 3>> palette;   // Palette only
    std::vector<u8> palette_alpha;            // optional tRNS entries
};

// Most significant byte first, as PNG stores its integers: 2049 goes out as 00 00 08 01.
inline void put_be32(std::vector<u8>& out, u32 v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(u8(v >> s));
}

inline void put_chunk(std::vector<u8>& out, const char* type, const std::vector<u8>& data) {
    put_be32(out, u32(data.size()));
    // The length field counts the data alone, while the CRC covers the type and the data, so the
    // checksum starts here, after the length.
    const usize start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_be32(out, u32(crc32(0, out.data() + start, uInt(out.size() - start))));
}

inline i32 png_channels(Png_Color c) {
    switch (c) {
    case Png_Color::Grey: return 1;
    case Png_Color::Grey_Alpha: return 2;
    case Png_Color::Rgb: return 3;
    case Png_Color::Rgba: return 4;
    case Png_Color::Palette: return 1;
    }
    // Reached only by a value outside the enumerators.
    return 0;
}

// A valid, non-interlaced PNG file of the picture (filter 0 on every row).
inline std::vector<u8> encode_png(const Png_Picture& p) {
    std::vector<u8> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<u8> ihdr;
    put_be32(ihdr, u32(p.width));
    put_be32(ihdr, u32(p.height));
    // After depth and colour type come compression, filter method and interlace, all 0.
    ihdr.insert(ihdr.end(), {p.bit_depth, u8(p.color), 0, 0, 0});
    put_chunk(out, "IHDR", ihdr);
    if (p.color == Png_Color::Palette) {
        std::vector<u8> plte;
        for (const auto& c : p.palette) plte.insert(plte.end(), c.begin(), c.end());
        // PNG wants PLTE before tRNS and both before IDAT, so these writes cannot be reordered.
        put_chunk(out, "PLTE", plte);
        if (!p.palette_alpha.empty()) put_chunk(out, "tRNS", p.palette_alpha);
    }
    // Bytes in `samples`, not in the file: a 1-bit row of two pixels is 2 here but packs into one
    // byte, and a 16-bit RGBA row of two pixels is 2 * 4 * 2 = 16.
    const i32 per_row = p.width * png_channels(p.color) * (p.bit_depth == 16 ? 2 : 1);
    std::vector<u8> raw;
    for (i32 y = 0; y < p.height; ++y) {
        raw.push_back(0);
        const u8* row = p.samples.data() + usize(y) * usize(per_row);
        if (p.bit_depth >= 8) {
            raw.insert(raw.end(), row, row + per_row);
        } else {
            // Restarted for each row, because a PNG row begins on a byte boundary. Depths 1, 2 and
            // 4 divide 8, so `bits` reaches exactly 8 when a byte is full.
            u32 acc = 0;
            int bits = 0;
            for (i32 i = 0; i < per_row; ++i) {
                acc = (acc << p.bit_depth) | row[i];
                bits += p.bit_depth;
                if (bits == 8) raw.push_back(u8(acc)), acc = 0, bits = 0;
            }
            // A part-filled last byte keeps its pixels in the high bits: samples 1, 0 at depth 1
            // give acc 0b10 and bits 2, so 0x80 is written.
            if (bits) raw.push_back(u8(acc << (8 - bits)));
        }
    }
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<u8> z(size);
    // `size` goes in as the buffer's capacity and comes back as the compressed length, which the
    // resize then applies. EXPECT is used because a fatal ASSERT cannot stand in a function that
    // returns a value.
    EXPECT_EQ(compress(z.data(), &size, raw.data(), uLong(raw.size())), Z_OK);
    z.resize(size);
    put_chunk(out, "IDAT", z);
    put_chunk(out, "IEND", {});
    return out;
}

// An RGBA picture of one colour per pixel from a function.
template <class F>
std::vector<u8> rgba_png(i32 w, i32 h, F&& pixel) {
    Png_Picture p{w, h, Png_Color::Rgba, 8, {}, {}, {}};
    for (i32 y = 0; y < h; ++y)
        for (i32 x = 0; x < w; ++x) {
            std::array<u8, 4> c = pixel(x, y);
            p.samples.insert(p.samples.end(), c.begin(), c.end());
        }
    return encode_png(p);
}

inline std::vector<u8> solid_png(i32 w, i32 h, std::array<u8, 4> c = {255, 255, 255, 255}) {
    return rgba_png(w, h, [&](i32, i32) { return c; });
}

// ---- A back end that keeps what it was asked to make ---------------------------------------------------

struct Made_Texture {
    std::string label;
    i32 width = 0, height = 0;
    qui::renderer::Channel_Kind channels = qui::renderer::Channel_Kind::NONE;
    std::vector<u8> pixels;
};

struct Texture_Record {
    std::mutex mutex;
    std::vector<Made_Texture> made;
    std::vector<qui::renderer::Texture> destroyed;  // in the order texture_destroy was called
    // Compared with the whole label; empty refuses nothing.
    std::string refuse_label;  // texture_create refuses textures of this label
};

inline Texture_Record& texture_record() {
    static Texture_Record r;
    return r;
}

// Only the addresses matter: they serve as non-null texture handles.
inline u8 recorded_texture_storage[64];

inline qui::renderer::Texture_Create_Result record_texture_create(void*, qui::renderer::Texture_Filter,
                                                                   qui::renderer::Texture_Wrap, std::string_view label,
                                                                   const qui::renderer::Image& image) {
    Texture_Record& r = texture_record();
    std::lock_guard g(r.mutex);
    // Refused before anything is recorded, so `made` has no entry for it.
    if (!r.refuse_label.empty() && label == r.refuse_label) return {nullptr, false};
    r.made.push_back({std::string(label), image.width, image.height, image.channels,
                      std::vector<u8>(image.data.begin(), image.data.end())});
    // The size is taken after the push, so the first texture gets element 1 and the 64th gets
    // element 0; handles repeat after 64 textures.
    return {reinterpret_cast<qui::renderer::Texture>(&recorded_texture_storage[r.made.size() % 64]), true};
}

inline void record_texture_destroy(void*, qui::renderer::Texture texture) {
    Texture_Record& r = texture_record();
    std::lock_guard g(r.mutex);
    r.destroyed.push_back(texture);
}

inline const qui::renderer::Backend& recording_backend() {
    static const qui::renderer::Backend b = [] {
        qui::renderer::Backend copy = qui::renderer::null_backend;
        copy.texture_create = record_texture_create;
        copy.texture_destroy = record_texture_destroy;
        return copy;
    }();
    return b;
}

// ---- Captured log lines of the main thread ---------------------------------------------------------

struct Logged {
    core::Logger_Level level;
    std::string text;
};

// Has no lock, so the capturing logger must stay on one thread.
inline std::vector<Logged>& logged() {
    static std::vector<Logged> lines;
    return lines;
}

inline void capture_line(void*, core::Logger_Level level, std::string_view text, core::Logger_Options,
                         const std::source_location&) {
    logged().push_back({level, std::string(text)});
}

// ---- The fixture -----------------------------------------------------------------------------------

class Icons_Test : public ::testing::Test {
protected:
    qts::Context tasks;
    // Borrowed from the process, unlike `assets` and `ui`, which TearDown deletes.
    qio::Context* files = nullptr;
    qam::Context* assets = nullptr;
    test_support::Ui_Harness* ui = nullptr;
    core::Logger saved_logger;

    void SetUp() override {
        ASSERT_TRUE(qts::init(tasks, 2));
        files = &qio::global_context();
        ASSERT_TRUE(files->mounts.empty()) << "an earlier test left a mount behind";
        auto [mem, ok] = qio::mount(files, "mem", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::mem_operations, {});
        ASSERT_TRUE(ok);
        files->mem_mount = mem;
        assets = new qam::Context();
        ASSERT_TRUE(qam::start_up(assets, &tasks, files, qam::image_reader_rows(), qam::image_writer_rows()));
        {
            Texture_Record& r = texture_record();
            std::lock_guard g(r.mutex);
            r.made.clear();
            r.destroyed.clear();
            r.refuse_label.clear();
        }
        ui = new test_support::Ui_Harness();
        ui->ctx().qam_ctx = assets;
        ui->renderer().qam_ctx = assets;
        ui->renderer().backend = &recording_backend();
        // Captured after the workers started, so only this thread's lines arrive here.
        logged().clear();
        saved_logger = core::context().logger;
        core::context().logger = core::Logger{capture_line, nullptr, core::Debug, {}};
    }

    void TearDown() override {
        // Restored first, so lines logged during the shutdown below are not captured.
        core::context().logger = saved_logger;
        delete ui;
        qam::fini(assets);
        delete assets;
        qio::fini(files);
        // The global context outlives the test, so its pointer to the finished mount must not stay
        // behind.
        files->mem_mount = nullptr;
        qts::fini(tasks);
        core::free_all_temp();
    }

    qui::Context& ctx() { return ui->ctx(); }

    // The texture the bake made with that label, or null.
    static const Made_Texture* made(std::string_view label) {
        // The first match wins. The pointer goes into the vector, so it is good only until another
        // texture is made or the record is cleared.
        for (const Made_Texture& t : texture_record().made)
            if (t.label == label) return &t;
        return nullptr;
    }

    static bool was_logged(core::Logger_Level level, std::string_view text) {
        for (const Logged& l : logged())
            if (l.level == level && l.text == text) return true;
        return false;
    }
    static bool logged_containing(std::string_view part) {
        for (const Logged& l : logged())
            if (l.text.find(part) != std::string::npos) return true;
        return false;
    }
};

}  // namespace icons_test
