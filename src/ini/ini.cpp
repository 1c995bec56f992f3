/*
 * Turns INI text into lower-cased section maps, or into the ordered entries of one section. Both
 * loaders run the same `walk_lines`, which trims each line and hands headers and key lines to two
 * callbacks, so they agree on what a header or an entry is and differ only in what they keep.
 * Trimming and lower-casing step through one strict UTF-8 decoder. No state outlives a call.
 */
#include "ini/ini.h"

#include <unicode/uchar.h>

#include "core/context.h"
#include "qio/qio.h"

namespace ini {

namespace {

// Encodes by value range, six bits per continuation byte: U+00E9 gives 0xC0 | 3 and 0x80 | 0x29,
// the bytes C3 A9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Length of the White_Space code point that ends `s`, or 0. Every White_Space code point is one to
// three bytes long, and a lead byte is never a continuation byte, so matching the tail is exact.
usize trailing_white_space(std::string_view s) {
    for (usize n = 1; n <= 3 && n <= s.size(); ++n) {
        Decoded d = decode_utf8(s.substr(s.size() - n));
        // The first suffix that decodes to exactly its own length is the last code point, so the
        // answer is final. For a text ending in U+3000 (E3 80 80), lengths 1 and 2 start on a
        // continuation byte and fail to decode, and length 3 matches.
        if (d.length == n) return is_white_space(d.c) ? n : 0;
    }
    return 0;
}

int hex_value(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

}  // namespace

Decoded decode_utf8(std::string_view s) {
    if (s.empty()) return {};
    auto b = [&](usize i) { return static_cast<u8>(s[i]); };
    u8 b0 = b(0);
    if (b0 < 0x80) return {b0, 1};
    usize n = 0;
    char32_t c = 0;
    char32_t min = 0;
    // C0 and C1 are left out because they could only begin overlong two-byte forms; F5 and above
    // would exceed U+10FFFF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2, c = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3, c = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4, c = b0 & 0x07, min = 0x10000;
    } else {
        return {};
    }
    if (s.size() < n) return {};
    for (usize i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80) return {};
        // E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
        c = (c << 6) | (b(i) & 0x3F);
    }
    // Needs the full value: E0 80 80 passes the byte checks but decodes to 0, below the three-byte
    // minimum of 0x800.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
    return {c, n};
}

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

bool begins_with_white_space(std::string_view text) {
    Decoded d = decode_utf8(text);
    return d.length > 0 && is_white_space(d.c);
}

bool ends_with_white_space(std::string_view text) { return trailing_white_space(text) > 0; }

std::string_view trim(std::string_view text) {
    while (true) {
        Decoded d = decode_utf8(text);
        // Malformed bytes count as text and stop the trimming; length 0 also ends the loop once
        // the text is used up.
        if (d.length == 0 || !is_white_space(d.c)) break;
        text.remove_prefix(d.length);
    }
    while (usize n = trailing_white_space(text)) text.remove_suffix(n);
    return text;
}

std::string to_lower(std::string_view text) {
    std::string out;
    // Only an estimate, since a mapping can change the encoded length: U+212A takes three bytes
    // and its lower case "k" takes one.
    out.reserve(text.size());
    while (!text.empty()) {
        Decoded d = decode_utf8(text);
        if (d.length == 0) {
            // Copying a single byte lets decoding resume at the next one, so one bad byte does not
            // disturb valid characters after it.
            out += text.front();
            text.remove_prefix(1);
            continue;
        }
        if (d.c < 0x80) {
            char ch = static_cast<char>(d.c);
            out += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
        } else {
            append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(d.c))));
        }
        text.remove_prefix(d.length);
    }
    return out;
}

Result<std::string> unquote(std::string_view value) {
    if (value.size() < 2) return {};
    std::string_view inner = value.substr(1, value.size() - 2);
    // Without a backslash or an inner quote there is nothing to decode, so the text is copied
    // whole.
    if (inner.find_first_of("\\\"") == std::string_view::npos) return {std::string(inner), true};
    std::string out;
    out.reserve(inner.size());
    usize i = 0;
    while (i < inner.size()) {
        char ch = inner[i];
        if (ch == '"') return {};
        if (ch != '\\') {
            out += ch;
            ++i;
            continue;
        }
        if (i + 1 >= inner.size()) return {};
        char e = inner[i + 1];
        // From here `i` is just past the escape letter; the numeric escapes below count their
        // digits from it.
        i += 2;
        switch (e) {
            case 'a': out += '\a'; continue;
            case 'b': out += '\b'; continue;
            case 'f': out += '\f'; continue;
            case 'n': out += '\n'; continue;
            case 'r': out += '\r'; continue;
            case 't': out += '\t'; continue;
            case 'v': out += '\v'; continue;
            case '\\': case '\'': case '"': out += e; continue;
            default: break;
        }
        if (e >= '0' && e <= '7') {
            // Three octal digits, the escape's first included.
            if (i + 2 > inner.size()) return {};
            u32 v = static_cast<u32>(e - '0');
            for (usize k = 0; k < 2; ++k) {
                char d = inner[i + k];
                if (d < '0' || d > '7') return {};
                // For \101 the value goes 1, 8, 65, which is "A".
                v = v * 8 + static_cast<u32>(d - '0');
            }
            // Three octal digits reach 511, but the result is one byte, so \400 and above are
            // refused.
            if (v > 255) return {};
            out += static_cast<char>(v);
            i += 2;
            continue;
        }
        usize digits = e == 'x' ? 2 : e == 'u' ? 4 : e == 'U' ? 8 : 0;
        if (digits == 0) return {};
        if (i + digits > inner.size()) return {};
        u32 v = 0;
        for (usize k = 0; k < digits; ++k) {
            int h = hex_value(inner[i + k]);
            if (h < 0) return {};
            v = v * 16 + static_cast<u32>(h);
        }
        i += digits;
        if (e == 'x') {
            out += static_cast<char>(v);
        } else {
            if (v > 0x10FFFF) return {};
            append_utf8(out, v);
        }
    }
    return {std::move(out), true};
}

namespace {

// One line's key and value by the rules above; false for a line that holds no key line.
bool parse_key_line(std::string_view line, std::string& key, std::string& value) {
    usize spaced = line.find(" =");
    usize quote = line.find('"');
    usize separator;
    // In k="x = y" the quote precedes the " =", which is therefore part of the value, and the
    // first "=" splits the line. Without a quote, a=b = c has the key "a=b". A quote at position 0
    // belongs to the key and does not count.
    if (spaced == std::string_view::npos || (quote < spaced && quote != 0)) {
        separator = line.find('=');
        if (separator == std::string_view::npos) return false;
    } else {
        // `spaced` is the position of the space, so the "=" is one further on.
        separator = spaced + 1;
    }
    key = std::string(trim(line.substr(0, separator)));
    std::string_view raw = trim(line.substr(separator + 1));
    if (!raw.empty() && raw.front() == '"') {
        auto [unquoted, ok] = unquote(raw);
        if (!ok) return false;
        value = std::move(unquoted);
    } else {
        value = std::string(raw);
    }
    return true;
}

// Calls `header(name)` for each section header and `entry(key, value)` for each key line, in file order.
template <class Header, class Entry>
void walk_lines(std::string_view text, Header header, Entry entry) {
    usize start = 0;
    // The last line sets `start` to size + 1, which ends the loop; `<=` merely adds an empty,
    // skipped line after a final line feed.
    while (start <= text.size()) {
        usize end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        // Trimming also removes the carriage return of CRLF line ends and any indentation before
        // ";" or "[".
        std::string_view line = trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            std::string_view name = line.substr(1);
            // With no "]" the find gives npos and the name is the rest of the line.
            header(name.substr(0, name.find(']')));
            continue;
        }
        std::string key, value;
        if (parse_key_line(line, key, value)) entry(std::move(key), std::move(value));
    }
}

}  // namespace

Ini_Sections load_text(std::string_view text) {
    Ini_Sections sections;
    std::string current;
    walk_lines(
        text,
        [&](std::string_view name) {
            current = to_lower(name);
            // Assigning an empty section discards the keys of an earlier header of the same name,
            // and keeps a section without keys in the result. Within a section, a repeated key
            // takes its last value.
            sections[current] = Ini_Section{};
        },
        [&](std::string key, std::string value) { sections[current][to_lower(key)] = std::move(value); });
    return sections;
}

Ordered_Entries load_section_entries(std::string_view text, std::string_view section) {
    Ordered_Entries entries;
    const std::string wanted = to_lower(section);
    // An empty name asks for the key lines before the first header, so collecting starts at once.
    bool inside = wanted.empty();
    walk_lines(
        text,
        [&](std::string_view name) {
            inside = to_lower(name) == wanted;
            // Keeps only the last section of that name, matching what `load_text` stores.
            if (inside) entries.clear();
        },
        [&](std::string key, std::string value) {
            if (inside) entries.emplace_back(std::move(key), std::move(value));
        });
    return entries;
}

Result<std::string> read_file_text(std::string_view path) {
    // Taken once so that the buffer is freed with the same allocator that was passed to the read.
    core::Allocator allocator = core::context().allocator;
    auto [bytes, ok] = qio::read_entire_file(path, allocator);
    if (!ok) return {};
    std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    core::mem_free(bytes.data(), allocator);
    return {std::move(text), true};
}

Result<Ini_Sections> load_file(std::string_view path) {
    Result<std::string> text = read_file_text(path);
    // Only a failed read gives ok false; text without any section still loads with ok true.
    if (!text.ok) return {};
    return {load_text(text.value), true};
}

void delete_loaded(Ini_Sections& sections) {
    for (auto& [name, keys] : sections) keys.clear();
    sections.clear();
}

}  // namespace ini
