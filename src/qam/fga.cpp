// FGA: a vector field on a regular 3D grid as text. The first line gives the cell counts, the next two
// the grid's box, and every further line one vector, cells in file order:
//
//     2, 1, 1,
//     0, 0, 0,
//     1, 1, 1,
//     0.5, 0, 0,
//     0, 0.5, 0,
#include <charconv>
#include <cmath>
#include <string_view>

#include "qam/formats.h"
#include "qio/qio.h"

namespace qam {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// A decimal number (sign, fraction, exponent) taking the whole field.
bool parse_number(std::string_view field, f32* out) {
    if (!field.empty() && field.front() == '+') {
        field.remove_prefix(1);
        if (!field.empty() && field.front() == '-') return false;
    }
    if (field.empty()) return false;
    const char* end = field.data() + field.size();
    auto [ptr, ec] = std::from_chars(field.data(), end, *out, std::chars_format::general);
    return ec == std::errc() && ptr == end;
}

// The three numbers of a line; a fourth field must be empty, further ones are not looked at.
bool parse_line(std::string_view line, f32 out[3]) {
    for (int i = 0; i < 4; i++) {
        usize comma = line.find(',');
        std::string_view field = trim(line.substr(0, comma));
        if (i < 3) {
            if (!parse_number(field, &out[i])) return false;
            if (comma == std::string_view::npos) return i == 2;
        } else {
            return field.empty();
        }
        line.remove_prefix(comma + 1);
    }
    return true;
}

// A cell count: whole, at least 1 and small enough to be counted in 64 bits.
bool resolution_value(f32 v, i64* out) {
    if (!(v >= 1.0f) || v != std::trunc(v) || v >= 9.2e18f) return false;
    *out = static_cast<i64>(v);
    return true;
}

}  // namespace

void fga_free(FGA_Volume* volume) {
    if (!volume) return;
    if (volume->vectors.data()) core::mem_free(volume->vectors.data(), volume->allocator);
    delete volume;
}

void fga_free_untyped(Context*, void* data) { fga_free(static_cast<FGA_Volume*>(data)); }

Read_Result fga_read(Context*, qio::Stream* stream, u64) {
    auto* volume = new (std::nothrow) FGA_Volume();
    if (!volume) return {};
    volume->allocator = core::context().allocator;
    core::Allocator allocator = core::context().allocator;
    auto [bytes, ok] = qio::stream_read_all(stream, allocator);
    if (!ok) {
        fga_free(volume);
        return {};
    }

    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    int lines_used = 0;
    u64 next = 0;  // the next free value of `vectors`
    bool good = true;
    while (good && !text.empty()) {
        usize feed = text.find('\n');
        std::string_view line = text.substr(0, feed);
        text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;

        f32 v[3];
        if (!parse_line(line, v)) {
            good = false;
            break;
        }
        switch (lines_used) {
        case 0: {
            i64 cells = 1;
            for (int i = 0; i < 3 && good; i++) {
                good = resolution_value(v[i], &volume->resolution[i]) &&
                       !__builtin_mul_overflow(cells, volume->resolution[i], &cells);
            }
            good = good && cells <= FGA_MAX_CELLS;
            // Four values of four bytes per cell, counted without overflow.
            u64 values = 0, byte_count = 0;
            good = good && !__builtin_mul_overflow(static_cast<u64>(cells), u64{4}, &values) &&
                   !__builtin_mul_overflow(values, u64{sizeof(f32)}, &byte_count);
            if (good) {
                auto* memory = static_cast<f32*>(core::mem_alloc(byte_count, 16, volume->allocator));
                good = memory != nullptr;
                if (good) volume->vectors = std::span<f32>(memory, values);
            }
            break;
        }
        case 1:
            for (int i = 0; i < 3; i++) volume->bounds_min[i] = v[i];
            break;
        case 2:
            for (int i = 0; i < 3; i++) volume->bounds_max[i] = v[i];
            break;
        default:
            if (next == volume->vectors.size()) {
                good = false;  // one vector more than there are cells
                break;
            }
            volume->vectors[next] = v[0];
            volume->vectors[next + 1] = v[1];
            volume->vectors[next + 2] = v[2];
            volume->vectors[next + 3] = 1.0f;
            next += 4;
            break;
        }
        if (lines_used < 3) lines_used++;
    }
    core::mem_free(bytes.data(), allocator);
    if (!good) {
        fga_free(volume);
        return {};
    }
    return {volume, true};
}

}  // namespace qam
