#pragma once
// A small INI reader: sections of "key = value" lines, names matched without regard to case.
//
// Lines are split at line feeds and trimmed of Unicode White_Space. ";" starts a comment line, "["
// a section header (the name runs to the first "]" and keeps any spaces inside the brackets). A key
// line is split at the "=" of its first " =", or at its first "=" when there is no " =" or a double
// quote comes before it (anywhere but the first character). Values beginning with a double quote are
// unquoted; a value that does not unquote drops its line. Section names and keys are stored in lower
// case, values as read. Key lines before the first header go into the section named "".
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/types.h"

namespace ini {

using Ini_Section = std::map<std::string, std::string, std::less<>>;
using Ini_Sections = std::map<std::string, Ini_Section, std::less<>>;

template <class T>
struct Result {
    T value{};
    bool ok = false;
};

Ini_Sections load_text(std::string_view text);
// Reads the whole file through the virtual file system; ok is false, with no sections, when the
// file cannot be read.
Result<Ini_Sections> load_file(std::string_view path);
void delete_loaded(Ini_Sections& sections);

// The key lines of one section (its name matched without regard to case), in file order, each key with
// its case kept and every repeated key kept. A later header of the same name starts the section afresh,
// as in `load_text`.
using Ordered_Entries = std::vector<std::pair<std::string, std::string>>;
Ordered_Entries load_section_entries(std::string_view text, std::string_view section);
// The whole file's bytes through the virtual file system; ok is false when it cannot be read.
Result<std::string> read_file_text(std::string_view path);

// The decoded text between the quotes of a value that begins with a double quote; ok is false for a
// value of one character, an unknown or cut-short escape, or an unescaped double quote.
Result<std::string> unquote(std::string_view value);

// Unicode White_Space: tab, line feed, vertical tab, form feed, carriage return, space, U+0085,
// U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_white_space(char32_t c);

// One code point of well-formed UTF-8 at the start of a text: its value and length, or length 0 when
// the bytes there are not well-formed (overlong forms, surrogates and values above U+10FFFF included).
struct Decoded {
    char32_t c = 0;
    usize length = 0;
};
Decoded decode_utf8(std::string_view s);
std::string_view trim(std::string_view text);
// The first and last code points of a text are White_Space (false for an empty text).
bool begins_with_white_space(std::string_view text);
bool ends_with_white_space(std::string_view text);
// Lower case per code point (Unicode simple mapping); bytes that are not valid UTF-8 are kept.
std::string to_lower(std::string_view text);

}  // namespace ini
