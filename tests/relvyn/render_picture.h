#pragma once
// Pictures of the viewport tests: 8-bit RGBA images written as PNG into the build's test output folder
// (for a person to look at) or read back from the tests' golden PNGs, and a comparison with tolerance.
// The reader takes what the writer makes: 8-bit RGBA, no interlacing, every row with filter 0.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace render_picture {

struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;  // rows from y = 0
    const uint8_t* at(int x, int y) const { return &rgba[(size_t)(4 * (y * w + x))]; }
};

inline std::string output_folder() {
    const std::string folder = std::string(RELVYN_BINARY_DIR "/test-output/relvyn");
    std::filesystem::create_directories(folder);
    return folder;
}

inline std::string golden_path(const std::string& name) {
    return (std::filesystem::path(RELVYN_SOURCE_DIR "/tests/relvyn/golden") / (std::string(name) + ".png")).string();
}

namespace detail {

inline void put32(std::string& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back((char)((v >> s) & 0xff));
}

inline void chunk(std::string& out, const char* type, const std::string& data) {
    put32(out, (uint32_t)data.size());
    const std::string body = std::string(type, 4) + data;
    out += body;
    put32(out, (uint32_t)crc32(0, reinterpret_cast<const Bytef*>(body.data()), (uInt)body.size()));
}

inline uint32_t get32(const std::string& s, size_t at) {
    return (uint32_t)(uint8_t)s[at] << 24 | (uint32_t)(uint8_t)s[at + 1] << 16 | (uint32_t)(uint8_t)s[at + 2] << 8 |
           (uint32_t)(uint8_t)s[at + 3];
}

}  // namespace detail

inline bool write_png(const std::string& path, const Picture& p) {
    std::string raw;
    for (int y = 0; y < p.h; ++y) {
        raw.push_back(0);
        raw.append(reinterpret_cast<const char*>(p.at(0, y)), (size_t)(4 * p.w));
    }
    uLongf size = compressBound((uLong)raw.size());
    std::string z(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  (uLong)raw.size(), 9) != Z_OK) {
        return false;
    }
    z.resize(size);
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string header;
    detail::put32(header, (uint32_t)p.w);
    detail::put32(header, (uint32_t)p.h);
    header += std::string("\x08\x06\x00\x00\x00", 5);
    detail::chunk(out, "IHDR", header);
    detail::chunk(out, "IDAT", z);
    detail::chunk(out, "IEND", "");
    std::ofstream f(path, std::ios::binary);
    f << out;
    return (bool)f;
}

// Writes the picture as <name>.png into the test output folder.
inline void save(const std::string& name, const Picture& p) { write_png(output_folder() + "/" + name + ".png", p); }

inline bool read_png(const std::string& path, Picture& p) {
    std::ifstream f(path, std::ios::binary);
    const std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (s.size() < 33 || s.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
    std::string z;
    for (size_t at = 8; at + 12 <= s.size();) {
        const uint32_t len = detail::get32(s, at);
        const std::string type = s.substr(at + 4, 4);
        if (at + 12 + len > s.size()) return false;
        if (type == "IHDR") {
            p.w = (int)detail::get32(s, at + 8);
            p.h = (int)detail::get32(s, at + 12);
            if (s[at + 16] != 8 || s[at + 17] != 6 || s[at + 20] != 0) return false;
        } else if (type == "IDAT") {
            z += s.substr(at + 8, len);
        }
        at += 12 + len;
    }
    if (p.w <= 0 || p.h <= 0) return false;
    std::string raw((size_t)(p.h * (4 * p.w + 1)), '\0');
    uLongf size = (uLongf)raw.size();
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &size, reinterpret_cast<const Bytef*>(z.data()), (uLong)z.size()) !=
            Z_OK ||
        size != raw.size()) {
        return false;
    }
    p.rgba.clear();
    for (int y = 0; y < p.h; ++y) {
        const size_t row = (size_t)y * (size_t)(4 * p.w + 1);
        if (raw[row] != 0) return false;
        p.rgba.insert(p.rgba.end(), raw.begin() + (long)row + 1, raw.begin() + (long)(row + 1 + 4 * (size_t)p.w));
    }
    return true;
}

// Pixels whose largest channel difference exceeds `tolerance` levels.
inline int count_differences(const Picture& a, const Picture& b, int tolerance) {
    if (a.w != b.w || a.h != b.h) return a.w * a.h + 1;
    int n = 0;
    for (size_t i = 0; i < a.rgba.size(); i += 4) {
        int worst = 0;
        for (size_t c = 0; c < 4; ++c) worst = std::max(worst, std::abs((int)a.rgba[i + c] - (int)b.rgba[i + c]));
        n += worst > tolerance;
    }
    return n;
}

// Saves the picture as <name>.png in the test output folder and counts the pixels that differ from its
// golden by more than `tolerance` levels (the golden is first written from the picture when
// RELVYN_UPDATE_GOLDEN is set); -1 when the golden cannot be read.
inline int golden_differences(const std::string& name, const Picture& got, int tolerance = 4) {
    save(name, got);
    const std::string path = golden_path(name);
    if (std::getenv("RELVYN_UPDATE_GOLDEN")) write_png(path, got);
    Picture want;
    if (!read_png(path, want)) return -1;
    return count_differences(got, want, tolerance);
}

}  // namespace render_picture
