#pragma once
// Shared fixture of the image-format tests: readers run over bytes in a host file (a cached stream)
// or on the recording "fake" driver (an uncached one), writers write into a host file, images are
// built from bytes, and the outside tools (ImageMagick, OpenEXR's tools and the standard-library
// codecs of image_tool.py) are run on the files.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/half.h"
#include "qam/formats.h"
#include "qio/qio.h"
#include "qio/qio_fixture.h"

namespace qam_format_test {

using qio_test::as_bytes;

struct Command_Result {
    int status = -1;  // the exit status, or -1 when the command did not run or was killed
    std::string output;  // standard output (standard error goes to the test log)
};

inline Command_Result run_command(const std::string& command) {
    Command_Result r;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
    int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

inline std::string image_tool() { return std::string("python3 " RELVYN_SOURCE_DIR "/tests/qam/image_tool.py"); }

inline std::string to_hex(std::span<const u8> bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (u8 b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

inline std::vector<u8> from_hex(std::string_view hex) {
    std::vector<u8> out;
    auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (usize i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<u8>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
    return out;
}

// Little-endian byte images of values.
template <class T>
std::vector<u8> bytes_of(std::initializer_list<T> values) {
    std::vector<u8> out(values.size() * sizeof(T));
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}

inline std::vector<u8> halves(std::initializer_list<f32> values) {
    std::vector<u8> out;
    for (f32 v : values) {
        u16 h = core::f32_to_f16(v).bits;
        out.push_back(static_cast<u8>(h));
        out.push_back(static_cast<u8>(h >> 8));
    }
    return out;
}

// An image named "" with the given layers (name, format, size, bytes); the bytes are copied.
struct Layer_Spec {
    std::string name;
    qam::Image_Format format;
    u32 width;
    u32 height;
    std::vector<u8> bytes;  // empty: zero-filled
};

inline qam::Image* make_image(std::initializer_list<Layer_Spec> layers) {
    qam::Image* image = qam::image_new("");
    for (const Layer_Spec& l : layers) {
        EXPECT_NE(qam::image_add_layer(image, l.name, l.format, {l.width, l.height}, l.bytes, qam::Layer_Data_Mode::COPY),
                  nullptr)
            << l.name;
    }
    return image;
}

// A deterministic pattern of n bytes.
inline std::vector<u8> pattern(usize n, u32 seed = 1) {
    std::vector<u8> out(n);
    u32 x = seed * 2654435761u + 12345u;
    for (usize i = 0; i < n; i++) {
        x = x * 1664525u + 1013904223u;
        out[i] = static_cast<u8>(x >> 24);
    }
    return out;
}

inline std::vector<u8> layer_bytes(const qam::Image_Layer* layer) {
    return std::vector<u8>(layer->data.begin(), layer->data.end());
}

// Writes `byte` over 256 KiB of the stack below the caller's frame, where the frames of a call made
// next will lie.
[[gnu::noinline]] inline void fill_stack(u8 byte) {
    u8 area[256 * 1024];
    std::memset(area, byte, sizeof area);
    asm volatile("" : : "r"(area) : "memory");  // the bytes are written, though nothing reads them
}

class Format_Test : public qio_test::Qio_Test {
protected:
    // The stb reader's read of `file` after the stack was filled with `fill` (a decode of memory stb
    // never set, such as a palette array on its stack, differs between two fills): the layer's bytes,
    // or nothing when the reader refused the file.
    std::optional<std::vector<u8>> read_after(const std::vector<u8>& file, u8 fill) {
        const std::string path = host("filled.bin");
        qio_test::write_host_file(path, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
        auto [s, ok] = qio::stream_open_file_on(ctx, ctx->sys_mount, path, qio::File_Flag::READ);
        EXPECT_TRUE(ok);
        if (!ok) return std::nullopt;
        fill_stack(fill);
        qam::Read_Result r = qam::image_read_stb(nullptr, s, 0);
        qio::stream_close(s);
        auto* image = static_cast<qam::Image*>(r.data);
        EXPECT_EQ(r.ok, image != nullptr);
        if (!image) return std::nullopt;
        std::vector<u8> pixels(image->layers[0]->data.begin(), image->layers[0]->data.end());
        qam::image_free(image);
        return pixels;
    }

    // Reads `bytes` from a host file (a cached stream) with a reader procedure.
    qam::Read_Result read_bytes(qam::Read_Proc read, std::span<const u8> bytes, u64 flags = 0,
                                std::string_view name = "input.bin") {
        std::string path = host(name);
        qio_test::write_host_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        return read_file(read, path, flags);
    }

    qam::Read_Result read_file(qam::Read_Proc read, const std::string& path, u64 flags = 0) {
        auto [s, ok] = qio::stream_open_file_on(ctx, ctx->sys_mount, path, qio::File_Flag::READ);
        EXPECT_TRUE(ok) << path;
        if (!ok) return {};
        qam::Read_Result r = read(nullptr, s, flags);
        qio::stream_close(s);
        return r;
    }

    // Runs a probe over bytes from position 0, through an uncached stream on the fake driver.
    struct Probe_Result {
        bool answer = false;
        i64 position = 0;
        bool good = false;
        u64 reads = 0;
    };
    Probe_Result probe(qam::Test_Proc test, std::span<const u8> bytes) {
        qio_test::Fake_Disk disk;
        disk.bytes.assign(bytes.begin(), bytes.end());
        qio::Mount* m = mount_fake(&disk, "probe");
        auto [s, ok] = qio::stream_open_file_on(ctx, m, "f", qio::File_Flag::READ);
        EXPECT_TRUE(ok);
        Probe_Result r;
        r.answer = test(nullptr, s);
        r.position = s->position;
        r.good = s->good;
        r.reads = disk.count('r');
        qio::stream_close(s);
        qio::unmount_unlocked(ctx, m);
        return r;
    }

    // Writes an image with a writer procedure into a host file; the file's bytes come back.
    struct Written {
        bool ok = false;
        std::string path;
        std::string bytes;
    };
    Written write_image(qam::Write_Proc write, qam::Image* image, u64 flags = 0, std::string_view name = "out.bin") {
        Written w;
        w.path = host(name);
        auto [s, ok] = qio::stream_open_file_on(ctx, ctx->sys_mount, w.path, qio::File_Flag::WRITE | qio::File_Flag::CREATE);
        EXPECT_TRUE(ok) << w.path;
        if (!ok) return w;
        w.ok = write(nullptr, s, image, flags);
        EXPECT_TRUE(qio::stream_close(s));
        w.bytes = qio_test::read_host_file(w.path);
        return w;
    }

    // Writes into the fake driver, which stops storing after `budget` bytes.
    Written write_limited(qam::Write_Proc write, qam::Image* image, u64 flags, u64 budget) {
        qio_test::Fake_Disk disk;
        disk.write_budget = budget;
        qio::Mount* m = mount_fake(&disk, "limited");
        auto [s, ok] = qio::stream_open_file_on(ctx, m, "f", qio::File_Flag::WRITE | qio::File_Flag::CREATE);
        EXPECT_TRUE(ok);
        Written w;
        w.ok = write(nullptr, s, image, flags);
        qio::stream_close(s);
        w.bytes.assign(disk.bytes.begin(), disk.bytes.end());
        qio::unmount_unlocked(ctx, m);
        return w;
    }
};

}  // namespace qam_format_test
