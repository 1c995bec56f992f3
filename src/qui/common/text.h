#pragma once
// The string work every widget shares: the two white-space sets, simple case mappings, display names,
// durations and relative times, numbered file names, owned-string replacement, shortening a text to a
// pixel width with "...", breaking a text into lines that fit a pixel width (words kept whole, or broken
// where one alone is too wide), and the name and time orders of the home screen's items with the sort
// that uses them.
//
// Texts are UTF-8 views; runes are decoded strictly (`decode_rune`). Procedures that hand back new
// memory take an allocator last (default: the calling thread's temporary allocator, which the frame
// resets); those that return an owned `std::string` allocate through it.
#include <algorithm>
#include <span>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/types.h"
#include "qui/common/utf8.h"
#include "qui/renderer/dynamic_array.h"

namespace qui::renderer {
struct Font;
}

namespace qui::common {

// ---- Runes ----------------------------------------------------------------------------------------------

// White space of display names, line breaking and fuzzy matching: U+0009..U+000D, U+0020, U+0085,
// U+00A0, U+1680, U+2000..U+200B, U+200E, U+200F, U+2028, U+2029, U+202F, U+205F, U+3000, U+FEFF.
constexpr bool is_white_space(u32 r) {
    if (r <= 0x20) return (r >= 0x09 && r <= 0x0D) || r == 0x20;
    switch (r) {
    case 0x85: case 0xA0: case 0x1680: case 0x200E: case 0x200F: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000: case 0xFEFF: return true;
    default: return r >= 0x2000 && r <= 0x200B;
    }
}

// The white space `truncate_string` removes before its "...": the set above without U+200B, U+200E,
// U+200F and U+FEFF.
constexpr bool is_trailing_white_space(u32 r) {
    return is_white_space(r) && r != 0x200B && r != 0x200E && r != 0x200F && r != 0xFEFF;
}

// Unicode simple (one code point to one code point) case mappings; unchanged where none exists.
u32 to_upper(u32 rune);
u32 to_lower(u32 rune);

// Appends the UTF-8 form of a rune (U+FFFD for a surrogate or a value above U+10FFFF).
void append_rune(std::string& out, u32 rune);

// ---- Text utilities ---------------------------------------------------------------------------------------

// The variable owns a copy of the value afterwards; when the copy cannot be made it is left empty.
void replace_string(std::string& target, std::string_view value);

// 'height_map' gives 'Height Map': leading '_' and '-' are dropped, later ones become one space each;
// the first rune and every rune after white space take their simple upper-case mapping; nothing is
// lower-cased.
std::string prettify_name(std::string_view name);

// '1 hour 2 minutes': the largest non-zero units (day, hour, minute, second), at most `max_parts` of
// them; a negative count is written like a positive one; 0 gives "0 seconds".
std::string time_remaining_to_string(i64 seconds, i64 max_parts);

// '2 hours ago', '1 minute from now' or "just now", from two times in nanoseconds.
std::string time_distance_to_string(i64 now, i64 then);

// The next free numbered name: '/p/take_1.ext' gives '/p/take_2.ext' (or further), '/p/scene.ext' gives
// '/p/scene_2.ext'. The '.' and the digit run are looked for in the last path element only, a digit run
// whose value does not fit in 64 bits counts as no number, and a name counts as taken when anything
// stands at it, a dangling symbolic link included (lstat).
std::string increment_filename(std::string_view path);

// A 32-bit float width truncated toward zero to an integer pixel count (saturating).
i32 trunc_width(f32 width);

// The text itself when its width fits `max_width`, else the longest rune-boundary prefix that fits with
// "..." behind it, trailing white space removed before the full stops; the new text comes from the
// allocator.
std::string_view truncate_string(renderer::Font& font, std::string_view text, i32 max_width,
                                 core::Allocator allocator = core::context().temp_allocator);

// Lines that fit `max_width`, as views into the text: a word is never broken, lines keep the white
// space that ends their last word, a line feed ends its line (and belongs to it).
renderer::Dynamic_Array<std::string_view> format_to_lines(renderer::Font& font, std::string_view text, i32 max_width,
                                                          core::Allocator allocator = core::context().temp_allocator);

// The text without the white space that ends it (a line feed included): a line as it is drawn.
std::string_view without_trailing_white_space(std::string_view line);

// The lines of `format_to_lines`, except that a word wider than `max_width` does not run past it: it is
// broken between its runes over as many lines as it needs (each holding at least one rune), without the
// empty line `format_to_lines` puts before such a word. Lines that fit are the same views; together the
// lines still cover the text without gaps. For texts that must be shown whole (notices, messages).
renderer::Dynamic_Array<std::string_view> format_to_fitting_lines(renderer::Font& font, std::string_view text,
                                                                  i32 max_width,
                                                                  core::Allocator allocator = core::context().temp_allocator);

// ---- Home-screen item orders --------------------------------------------------------------------------------

// The fields of a home-screen item that its orders compare; the home screen's item carries this record.
// The name views text its owner keeps (the home screen's item arena); times are nanoseconds since the
// Unix epoch.
struct Home_Item_Fields {
    std::string_view name;
    i64 creation_time = 0;
    i64 modification_time = 0;
};

// A number at the start of a name ("nan", a decimal or a hexadecimal float with its 'p' exponent, with
// '_' allowed in the digits), rounded to the nearest 64-bit float.
struct Leading_Number {
    f64 value = 0;
    bool ok = false;
};
Leading_Number read_leading_number(std::string_view name);

bool home_item_name_less(const Home_Item_Fields& a, const Home_Item_Fields& b);
bool home_item_modified_less(const Home_Item_Fields& a, const Home_Item_Fields& b);
bool home_item_created_less(const Home_Item_Fields& a, const Home_Item_Fields& b);

using Home_Item_Less = bool (*)(const Home_Item_Fields&, const Home_Item_Fields&);

// Sorts items ascending by one of the orders, then reverses the result for a descending list. The name
// order is not a strict weak order on every set of names, so this is a merge sort (std::stable_sort),
// which stays within the list and finishes whatever the order answers. `fields_of` gives an item's
// `Home_Item_Fields`.
template <class T, class Fields_Of>
void sort_home_items(std::span<T> items, Home_Item_Less less, bool descending, Fields_Of fields_of) {
    std::stable_sort(items.begin(), items.end(),
                     [&](const T& a, const T& b) { return less(fields_of(a), fields_of(b)); });
    if (descending) std::reverse(items.begin(), items.end());
}
inline void sort_home_items(std::span<Home_Item_Fields> items, Home_Item_Less less, bool descending) {
    sort_home_items(items, less, descending, [](const Home_Item_Fields& f) -> const Home_Item_Fields& { return f; });
}

}  // namespace qui::common
