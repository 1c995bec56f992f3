// The bare procedure name within a compiler's function signature, for the source location of log lines.
#include "core/log.h"

namespace core {

namespace {

bool is_identifier_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '~';
}

// Index of the bracket opening the one that closes at `close_at`, or npos.
size_t matching_open(std::string_view s, size_t close_at, char open, char close) {
    int depth = 0;
    for (size_t i = close_at + 1; i-- > 0;) {
        if (s[i] == close) {
            depth++;
        } else if (s[i] == open && --depth == 0) {
            return i;
        }
    }
    return std::string_view::npos;
}

std::string_view trim_right(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

}  // namespace

std::string_view procedure_name(std::string_view s) {
    constexpr auto npos = std::string_view::npos;
    s = trim_right(s);
    // Template functions end in " [with T = int]".
    if (!s.empty() && s.back() == ']') {
        size_t at = matching_open(s, s.size() - 1, '[', ']');
        if (at != npos) s = trim_right(s.substr(0, at));
    }
    // A lambda ("f(int)::<lambda()>") is named after the procedure it is written in.
    while (!s.empty() && s.back() == '>') {
        size_t at = matching_open(s, s.size() - 1, '<', '>');
        if (at == npos || at < 2 || s.substr(at - 2, 9) != "::<lambda") break;
        s = s.substr(0, at - 2);
    }
    // Qualifiers after the parameter list (" const", " &&", " noexcept").
    size_t close = s.rfind(')');
    if (close == npos) {  // not a function signature: its last word
        size_t space = s.rfind(' ');
        return space == npos ? s : s.substr(space + 1);
    }
    s = s.substr(0, close + 1);
    size_t open = matching_open(s, close, '(', ')');
    if (open == npos) return {};
    s = trim_right(s.substr(0, open));

    // Operators keep their symbol: "operator()", "operator<", "operator int".
    size_t at = s.rfind("operator");
    while (at != npos) {
        bool starts_word = at == 0 || !is_identifier_char(s[at - 1]);
        bool ends_word = at + 8 >= s.size() || !is_identifier_char(s[at + 8]);
        if (starts_word && ends_word) return s.substr(at);
        at = at == 0 ? npos : s.rfind("operator", at - 1);
    }

    size_t end = s.size();
    if (end > 0 && s[end - 1] == '>') {  // explicit template arguments: "f<int>"
        size_t at = matching_open(s, end - 1, '<', '>');
        if (at != npos) end = at;
    }
    size_t start = end;
    while (start > 0 && is_identifier_char(s[start - 1])) start--;
    return s.substr(start, end - start);
}

}  // namespace core
