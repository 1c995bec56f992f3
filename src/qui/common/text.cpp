/*
 * Text helpers: rune case mapping and encoding, readable names and durations, free file names,
 * fitting text to a pixel width, and comparisons for sorting items. Text is walked one decoded
 * rune at a time, so cuts fall between runes. The line functions return views of the caller's
 * text, which must outlive them; truncate_string allocates only when it has to shorten. Widths go
 * through trunc_width, so fractions of a pixel are dropped before they are compared with a limit.
 */
#include "qui/common/text.h"

#include <locale.h>
#include <sys/stat.h>
#include <unicode/uchar.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fmt/format.h>

#include "qui/renderer/font.h"

namespace qui::common {

// ---- Runes ----------------------------------------------------------------------------------------------

u32 to_upper(u32 rune) {
    // ASCII is handled here without a call to ICU. Above it the mapping is one rune to one rune,
    // so a letter such as U+00DF, whose capital form is two letters, stays as it is.
    if (rune < 0x80) return rune >= 'a' && rune <= 'z' ? rune - 32 : rune;
    return u32(u_toupper(UChar32(rune)));
}

u32 to_lower(u32 rune) {
    if (rune < 0x80) return rune >= 'A' && rune <= 'Z' ? rune + 32 : rune;
    return u32(u_tolower(UChar32(rune)));
}

// Encodes one rune as UTF-8. Surrogates and values above 0x10FFFF cannot be encoded and are
// replaced first. U+20AC takes the three-byte branch and gives E2 82 AC.
void append_rune(std::string& out, u32 r) {
    if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = replacement_rune;
    if (r < 0x80) {
        out += char(r);
    } else if (r < 0x800) {
        out += char(0xC0 | (r >> 6));
        out += char(0x80 | (r & 0x3F));
    } else if (r < 0x10000) {
        out += char(0xE0 | (r >> 12));
        out += char(0x80 | ((r >> 6) & 0x3F));
        out += char(0x80 | (r & 0x3F));
    } else {
        out += char(0xF0 | (r >> 18));
        out += char(0x80 | ((r >> 12) & 0x3F));
        out += char(0x80 | ((r >> 6) & 0x3F));
        out += char(0x80 | (r & 0x3F));
    }
}

// ---- Text utilities ---------------------------------------------------------------------------------------

void replace_string(std::string& target, std::string_view value) {
    try {
        // The copy is made before the target changes, so `value` may be a view into `target`
        // itself. Moving it in also means the target does not hold on to a larger old buffer.
        std::string copy(value);
        target = std::move(copy);
    } catch (const std::bad_alloc&) {
        target = std::string();  // the old storage is released either way
    }
}

// "_foo-bar" becomes "Foo Bar": separators at the start are dropped, later ones turn into spaces,
// and the rune after white space is capitalised. Only the first letter of a word changes.
std::string prettify_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    bool capitalise_next = true;
    usize i = 0;
    while (i < name.size()) {
        const Decoded_Rune d = decode_rune(name.substr(i));
        i += usize(d.size);
        u32 r = d.rune;
        if (r == '_' || r == '-') {
            if (out.empty()) continue;
            r = ' ';
        } else if (capitalise_next) {
            r = to_upper(r);
        }
        append_rune(out, r);
        capitalise_next = is_white_space(r);
    }
    return out;
}

// Gives the largest non-zero units, cut off and not rounded: 90061 seconds with two parts is "1
// day 1 hour". The sign is dropped, so the caller has to express the direction.
std::string time_remaining_to_string(i64 seconds, i64 max_parts) {
    if (seconds == 0) return "0 seconds";
    // The magnitude as an unsigned count, so the most negative count has one too.
    u64 n = seconds < 0 ? u64(0) - u64(seconds) : u64(seconds);
    struct Unit {
        std::string_view name;
        u64 seconds;
    };
    static constexpr Unit units[] = {{"day", 86'400}, {"hour", 3'600}, {"minute", 60}, {"second", 1}};
    std::string out;
    i64 parts = 0;
    for (const Unit& u : units) {
        const u64 count = n / u.seconds;
        if (count == 0) continue;
        out += fmt::format("{} {}{} ", count, u.name, count == 1 ? "" : "s");
        parts += 1;
        // Tested after a part is added, so a `max_parts` of 0 or less still gives one part.
        if (parts >= max_parts) break;
        n -= count * u.seconds;
    }
    const usize first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const usize last = out.find_last_not_of(' ');
    return out.substr(first, last - first + 1);
}

// Both times are in nanoseconds. The division truncates towards zero, so less than a second in
// either direction is "just now"; 90 seconds in the past is "1 minute ago".
std::string time_distance_to_string(i64 now, i64 then) {
    i64 difference = 0;
    // A difference that does not fit is replaced by the nearest limit, which keeps its direction.
    if (__builtin_sub_overflow(now, then, &difference)) difference = now < then ? INT64_MIN : INT64_MAX;
    const i64 s = difference / 1'000'000'000;
    if (s == 0) return "just now";
    return fmt::format("{} {}", time_remaining_to_string(s, 1), s > 0 ? "ago" : "from now");
}

namespace {

bool path_taken(const std::string& path) {
    struct stat st{};
    // lstat does not follow links, so a symbolic link whose target is gone still counts as taken.
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

// Counts up the digits at the end of the name, before the extension, until a path is free:
// "shot_009.png" tries "shot_010.png" first. A name without such digits gets a suffix, starting
// with "shot_2.png" for "shot.png". Nothing is created here, so the path is free only at the
// moment of the check.
std::string increment_filename(std::string_view path) {
    const usize slash = path.rfind('/');
    const usize element = slash == std::string_view::npos ? 0 : slash + 1;
    usize dot = path.rfind('.');
    // A dot in a directory name is not an extension: for "a.b/file" the whole path counts as the
    // stem.
    if (dot == std::string_view::npos || dot < element) dot = path.size();
    usize start = dot;
    while (start > element && path[start - 1] >= '0' && path[start - 1] <= '9') start -= 1;

    const std::string_view head = path.substr(0, start);
    const std::string_view tail = path.substr(dot);
    if (start < dot) {
        // The run's value, unless it does not fit (or cannot be counted on from) 64 bits.
        u64 n = 0;
        bool fits = true;
        for (usize i = start; i < dot && fits; ++i)
            fits = !__builtin_mul_overflow(n, u64(10), &n) && !__builtin_add_overflow(n, u64(path[i] - '0'), &n);
        if (fits) {
            // The new number is padded with zeros to the old width, so names keep sorting in
            // order; it grows wider when it needs to, as from 99 to 100.
            const int width = int(dot - start);
            while (n != UINT64_MAX) {
                n += 1;
                std::string candidate = fmt::format("{}{:0{}d}{}", head, n, width, tail);
                if (!path_taken(candidate)) return candidate;
            }
        }
    }
    // Reached without digits, or when the number is too large to count on from. In that case the
    // digits stay and the suffix follows them.
    const std::string_view base = path.substr(0, dot);
    for (u64 n = 2;; ++n) {
        std::string candidate = fmt::format("{}_{}{}", base, n, tail);
        if (!path_taken(candidate)) return candidate;
    }
}

// Converting a float outside the range of i32 is undefined in C++, so NaN becomes 0 and large
// values are saturated. The literal 2147483647.0f rounds to 2147483648, which makes `>=` the exact
// test.
i32 trunc_width(f32 width) {
    if (!(width == width)) return 0;
    if (width >= 2147483647.0f) return INT32_MAX;
    if (width <= -2147483648.0f) return INT32_MIN;
    return i32(width);
}

namespace {

// Joins two strings in memory from the allocator, without a terminating zero. A failed allocation
// gives an empty view.
std::string_view copy_into(core::Allocator allocator, std::string_view a, std::string_view b) {
    const usize n = a.size() + b.size();
    char* p = static_cast<char*>(core::mem_alloc(n ? n : 1, 1, allocator));
    if (!p) return {};
    if (!a.empty()) std::memcpy(p, a.data(), a.size());
    if (!b.empty()) std::memcpy(p + a.size(), b.data(), b.size());
    return {p, n};
}

i32 width_of(renderer::Font& font, std::string_view text) { return trunc_width(renderer::measure_text(font, text)); }

}  // namespace

// Returns `text` itself when it fits, otherwise a new string ending in three full stops. The
// result may therefore depend on the lifetime of either the text or the allocator. If not even the
// full stops fit, they are returned alone.
std::string_view truncate_string(renderer::Font& font, std::string_view text, i32 max_width,
                                 core::Allocator allocator) {
    if (width_of(font, text) <= max_width) return text;
    const i64 e = width_of(font, "...");
    usize cut = 0;
    for (usize p = 0; p < text.size();) {
        // Each prefix is measured whole, not summed rune by rune, so kerning is included. The sum
        // is taken in 64 bits because both widths can be as large as INT32_MAX.
        if (i64(width_of(font, text.substr(0, p))) + e > i64(max_width)) break;
        cut = p;
        p += usize(decode_rune(text.substr(p)).size);
    }
    // Trailing white space goes before the full stops.
    usize keep = 0;
    for (usize i = 0; i < cut;) {
        const Decoded_Rune d = decode_rune(text.substr(i, cut - i));
        i += usize(d.size);
        if (!is_trailing_white_space(d.rune)) keep = i;
    }
    return copy_into(allocator, text.substr(0, keep), "...");
}

// Breaks before the word that would exceed the width. White space stays with the word before it
// and counts towards its width, and a line feed stays at the end of its line. Joined together, the
// lines give the text again. An empty text has no lines, while one that ends in a line feed gets
// an empty last line.
renderer::Dynamic_Array<std::string_view> format_to_lines(renderer::Font& font, std::string_view text, i32 max_width,
                                                          core::Allocator allocator) {
    renderer::Dynamic_Array<std::string_view> lines;
    lines.allocator = allocator;
    usize line_start = 0, word_start = 0;
    f32 line_width = 0;
    for (usize i = 0; i < text.size();) {
        const Decoded_Rune d = decode_rune(text.substr(i));
        const usize size = usize(d.size);
        if (is_white_space(d.rune)) {
            const f32 w = renderer::measure_text(font, text.substr(word_start, i + size - word_start));
            line_width += w;
            if (trunc_width(line_width) > max_width) {
                // When the word that is too wide also begins the line, this pushes an empty line;
                // format_to_fitting_lines removes it again.
                renderer::array_push(lines, text.substr(line_start, word_start - line_start));
                line_start = word_start;
                line_width = w;
            }
            word_start = i + size;
            if (d.rune == 0x0A) {
                renderer::array_push(lines, text.substr(line_start, i + 1 - line_start));
                line_start = i + 1;
                line_width = 0;
            }
        }
        i += size;
    }
    if (text.empty()) return lines;
    // The last word has no white space after it, so the loop has not measured it yet.
    const f32 w = renderer::measure_text(font, text.substr(word_start));
    if (trunc_width(line_width + w) > max_width) {
        renderer::array_push(lines, text.substr(line_start, word_start - line_start));
        renderer::array_push(lines, text.substr(word_start));
    } else {
        renderer::array_push(lines, text.substr(line_start));
    }
    return lines;
}

// Scans forwards, remembering the end of the last rune that is not white space; a line of white
// space only becomes empty.
std::string_view without_trailing_white_space(std::string_view line) {
    usize keep = 0;
    for (usize i = 0; i < line.size();) {
        const Decoded_Rune d = decode_rune(line.substr(i));
        i += usize(d.size);
        if (!is_white_space(d.rune)) keep = i;
    }
    return line.substr(0, keep);
}

namespace {

bool holds_white_space(std::string_view text) {
    for (usize i = 0; i < text.size();) {
        const Decoded_Rune d = decode_rune(text.substr(i));
        if (is_white_space(d.rune)) return true;
        i += usize(d.size);
    }
    return false;
}

}  // namespace

// Takes the lines of format_to_lines and breaks up single words that are still too wide. The
// pieces are views of the same text. A piece can exceed `max_width` only when it is a single rune,
// since one rune is kept to make sure the loop advances.
renderer::Dynamic_Array<std::string_view> format_to_fitting_lines(renderer::Font& font, std::string_view text,
                                                                  i32 max_width, core::Allocator allocator) {
    const renderer::Dynamic_Array<std::string_view> lines = format_to_lines(font, text, max_width, allocator);
    renderer::Dynamic_Array<std::string_view> out;
    out.allocator = allocator;
    for (i64 k = 0; k < lines.len; ++k) {
        const std::string_view line = lines.data[k];
        const std::string_view word = without_trailing_white_space(line);
        // A line of several words fits by construction; only a word standing alone can be too wide.
        if (holds_white_space(word) || width_of(font, word) <= max_width) {
            renderer::array_push(out, line);
            continue;
        }
        // The empty line before a word that begins its line stands for nothing once the word is broken.
        if (!out.empty() && out.back().empty()) out.len -= 1;
        usize start = 0;
        while (start < word.size()) {
            // Runes are added while their advances fit, then the piece is measured whole (kerning) and
            // given back rune by rune while it does not fit; one rune always stays.
            usize end = start;
            f32 sum = 0;
            while (end < word.size()) {
                const usize size = usize(decode_rune(word.substr(end)).size);
                const f32 w = renderer::measure_text(font, word.substr(end, size));
                if (end > start && trunc_width(sum + w) > max_width) break;
                sum += w;
                end += size;
            }
            while (end < word.size() && width_of(font, word.substr(start, end - start)) > max_width) {
                // Steps back over UTF-8 continuation bytes (10xxxxxx) to the first byte of the
                // last rune, so the cut does not split a rune.
                usize back = end - 1;
                while (back > start && (u8(word[back]) & 0xC0) == 0x80) --back;
                if (back == start) break;
                end = back;
            }
            // The last piece keeps the white space (or line feed) that ended the line.
            const usize stop = end < word.size() ? end : line.size();
            renderer::array_push(out, line.substr(start, stop - start));
            start = end;
        }
    }
    return out;
}

// ---- Home-screen item orders --------------------------------------------------------------------------------

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Scans a run of digits (by `digit`), '_' and at most one '.' from `i`; appends the digits and the '.' to
// `out`. True when the run holds at least one digit.
template <class Digit>
bool scan_mantissa(std::string_view s, usize& i, std::string& out, Digit digit) {
    bool saw_dot = false, saw_digit = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        // Underscores are accepted as separators but not copied, because strtod_l would stop at
        // them.
        if (c == '_') continue;
        if (c == '.') {
            if (saw_dot) break;
            saw_dot = true;
            out += c;
            continue;
        }
        if (!digit(c)) break;
        saw_digit = true;
        out += c;
    }
    return saw_digit;
}

// An exponent after its letter: an optional sign, a decimal digit, then digits and '_'.
bool scan_exponent(std::string_view s, usize& i, std::string& out) {
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) out += s[i++];
    // A digit must come directly after the sign, so "e_5" is not an exponent although "e5_0" is.
    if (i >= s.size() || !is_digit(s[i])) return false;
    for (; i < s.size() && (is_digit(s[i]) || s[i] == '_'); ++i)
        if (s[i] != '_') out += s[i];
    return true;
}

locale_t c_locale() {
    // Created once and kept for the life of the process. With the "C" locale the decimal separator
    // is a full stop, whatever locale the program runs in.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return loc;
}

f64 convert(const std::string& validated) {
    // strtod_l rounds to nearest and gives ±HUGE_VAL beyond the range; only the validated run reaches it.
    return strtod_l(validated.c_str(), nullptr, c_locale());
}

}  // namespace

// Reads a number at the start of the string and ignores what follows: "1_000.5 km" gives 1000.5.
// `run` collects a cleaned copy, which is converted only once its form has been checked.
Leading_Number read_leading_number(std::string_view s) {
    if (s.size() >= 3 && (s[0] | 0x20) == 'n' && (s[1] | 0x20) == 'a' && (s[2] | 0x20) == 'n')
        return {std::nan(""), true};
    usize i = 0;
    std::string run;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) run += s[i++];
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        if (i + 2 == s.size()) return {run == "-" ? -0.0 : 0.0, true};  // "0x" alone reads as 0
        i += 2;
        run += "0x";
        if (!scan_mantissa(s, i, run, is_hex_digit)) return {};
        // A hexadecimal number needs its binary exponent: "0x1.8p1" reads as 3, while "0x10" is
        // not a number here.
        if (i >= s.size() || (s[i] != 'p' && s[i] != 'P')) return {};
        ++i;
        run += 'p';
        if (!scan_exponent(s, i, run)) return {};
        return {convert(run), true};
    }
    if (!scan_mantissa(s, i, run, is_digit)) return {};
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        run += 'e';
        // An e after the digits must start a real exponent. "12 eggs" reads as 12, but "12eggs" is
        // no number and is compared as text.
        if (!scan_exponent(s, i, run)) return {};
    }
    return {convert(run), true};
}

namespace {

// Used for comparison only: re-encoding can change the length, so offsets into the result do not
// apply to `name`.
std::string lower_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (usize i = 0; i < name.size();) {
        const Decoded_Rune d = decode_rune(name.substr(i));
        i += usize(d.size);
        append_rune(out, to_lower(d.rune));
    }
    return out;
}

}  // namespace

bool home_item_name_less(const Home_Item_Fields& a, const Home_Item_Fields& b) {
    const Leading_Number na = read_leading_number(a.name);
    const Leading_Number nb = read_leading_number(b.name);
    // Two numbers are compared by value, so "2 b" comes before "10 a", which plain text order
    // would reverse. If either name has no leading number, both are compared as lower-case text.
    if (na.ok && nb.ok) return na.value < nb.value;
    const std::string la = lower_name(a.name), lb = lower_name(b.name);
    const usize n = std::min(la.size(), lb.size());
    const int c = n ? std::memcmp(la.data(), lb.data(), n) : 0;  // memcmp compares as unsigned bytes
    if (c != 0) return c < 0;
    // One name is the beginning of the other, and the shorter one goes first.
    return la.size() < lb.size();
}

bool home_item_modified_less(const Home_Item_Fields& a, const Home_Item_Fields& b) {
    // A strict comparison, as std::sort requires: items with equal times are equivalent, and
    // smaller times come first.
    return a.modification_time < b.modification_time;
}

bool home_item_created_less(const Home_Item_Fields& a, const Home_Item_Fields& b) {
    return a.creation_time < b.creation_time;
}

}  // namespace qui::common
