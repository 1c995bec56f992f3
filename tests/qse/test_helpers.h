#pragma once
// Small helpers shared by the qse tests: byte vectors from hex text, and a writer whose document is
// copied out before the writer is destroyed.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "qse/qse.h"

namespace qse_test {

// "11 0E 01" -> {0x11, 0x0E, 0x01}; spaces are ignored.
inline std::vector<u8> hex(std::string_view text) {
    std::vector<u8> out;
    int nibbles = 0;
    u8 cur = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else continue;
        cur = static_cast<u8>(cur << 4 | d);
        if (++nibbles == 2) {
            out.push_back(cur);
            nibbles = 0;
            cur = 0;
        }
    }
    return out;
}

inline std::string to_hex(const std::vector<u8>& bytes) {
    std::string s;
    char buf[4];
    for (usize k = 0; k < bytes.size(); ++k) {
        std::snprintf(buf, sizeof buf, k ? " %02X" : "%02X", bytes[k]);
        s += buf;
    }
    return s;
}

inline std::vector<u8> bytes_of(const qse::Writer& w) {
    auto s = qse::writer_bytes(&w);
    return {s.begin(), s.end()};
}

inline std::span<const u8> span_of(const std::vector<u8>& v) { return {v.data(), v.size()}; }

inline std::vector<u8> bytes_of_text(std::string_view s) { return {s.begin(), s.end()}; }

}  // namespace qse_test
