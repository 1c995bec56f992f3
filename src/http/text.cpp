// Text helpers of the client: query encoding and white-space trimming.
#include <cstring>

#include "http/http.h"

namespace http {

std::string_view uri_encode(std::string_view text, core::Allocator allocator) {
    static constexpr char HEX[] = "0123456789abcdef";
    usize length = 0;
    auto kept = [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_' || c == '~';
    };
    for (unsigned char c : text) length += kept(c) ? 1 : 3;
    if (length == 0) return {};
    auto* out = static_cast<char*>(core::mem_alloc(length + 1, 1, allocator));
    if (!out) return {};
    usize n = 0;
    for (unsigned char c : text) {
        if (kept(c)) {
            out[n++] = static_cast<char>(c);
        } else {
            out[n++] = '%';
            out[n++] = HEX[c >> 4];
            out[n++] = HEX[c & 15];
        }
    }
    return {out, n};
}

namespace {

// The UTF-8 forms of the white-space characters above ASCII: U+0085, U+00A0, U+1680, U+2000 to
// U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
constexpr std::string_view WIDE_SPACES[] = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The length of the white-space character that `text` starts (or ends) with, or 0.
usize leading_space(std::string_view text) {
    if (text.empty()) return 0;
    if (ascii_space(text.front())) return 1;
    for (std::string_view s : WIDE_SPACES) {
        if (text.starts_with(s)) return s.size();
    }
    return 0;
}

usize trailing_space(std::string_view text) {
    if (text.empty()) return 0;
    if (ascii_space(text.back())) return 1;
    for (std::string_view s : WIDE_SPACES) {
        if (text.ends_with(s)) return s.size();
    }
    return 0;
}

}  // namespace

std::string_view trim_left_space(std::string_view text) {
    while (usize n = leading_space(text)) text.remove_prefix(n);
    return text;
}

std::string_view trim_space(std::string_view text) {
    text = trim_left_space(text);
    while (usize n = trailing_space(text)) text.remove_suffix(n);
    return text;
}

}  // namespace http
