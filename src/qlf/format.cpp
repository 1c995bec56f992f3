// The bytes of one log line: level header (coloured on a terminal), UTC date and time, source location,
// thread id and text, each part present only when its option asks for it.
#include <fmt/format.h>

#include "qlf/calendar.h"
#include "qlf/qlf.h"

namespace qlf {

namespace {

constexpr std::string_view reset_sequence = "\x1b[0m";

std::string_view level_header(i64 level) {
    if (level < 10) return "[DEBUG] --- ";
    if (level < 20) return "[INFO ] --- ";
    if (level < 30) return "[WARN ] --- ";
    if (level < 40) return "[ERROR] --- ";
    return "[FATAL] --- ";
}

std::string_view level_color(i64 level) {
    switch (level) {
    case 0: return "\x1b[90m";
    case 10: return "\x1b[0m";
    case 20: return "\x1b[33m";
    case 30:
    case 40: return "\x1b[31m";
    default: return "\x1b[0m";
    }
}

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

std::string_view format(const Log_Message& m, Logger_Options o) {
    using O = Logger_Option;
    fmt::memory_buffer out;
    auto put = [&](std::string_view text) { out.append(text.data(), text.data() + text.size()); };

    if (o.has(O::Level)) {
        if (o.has(O::Terminal_Color)) put(level_color(m.level));
        put(level_header(m.level));
        if (o.has(O::Terminal_Color)) put(reset_sequence);
    }

    if (o.has(O::Date) || o.has(O::Time)) {
        Civil t = civil_from_time(m.time);
        put("[");
        if (o.has(O::Date)) fmt::format_to(std::back_inserter(out), "{}-{:02}-{:02} ", t.year, t.month, t.day);
        if (o.has(O::Time)) fmt::format_to(std::back_inserter(out), "{:02}:{:02}:{:02}", t.hour, t.minute, t.second);
        put("] ");
    }

    // Paths under the source repository's folder are printed from that folder on.
    std::string_view file = m.location.file_path;
    if (size_t at = file.find("Tollwick"); at != std::string_view::npos) file = file.substr(at);

    const bool short_path = o.has(O::Short_File_Path);
    const bool any_path = short_path || o.has(O::Long_File_Path);
    if (any_path || o.has(O::Line) || o.has(O::Procedure)) {
        put("[");
        if (short_path) {
            size_t slash = file.rfind('/');
            if (slash != std::string_view::npos) file = file.substr(slash + 1);
        }
        if (any_path) put(file);
        if (o.has(O::Line)) {
            if (any_path) put(":");
            fmt::format_to(std::back_inserter(out), "{}", m.location.line);
        }
        if (o.has(O::Procedure)) {
            if (any_path || o.has(O::Line)) put(":");
            put(m.location.procedure);
            put("()");
        }
        put("] ");
    }

    if (o.has(O::Thread_Id)) fmt::format_to(std::back_inserter(out), "[{}] ", m.thread_id);

    put(m.text);
    put("\n");
    return core::temp_string(std::string_view(out.data(), out.size()));
}

Logger_Options default_file_options() {
    using O = Logger_Option;
    return core::make_options({O::Level, O::Date, O::Time, O::Long_File_Path, O::Line, O::Procedure});
}

Logger_Options default_terminal_options(bool stdout_is_terminal) {
    Logger_Options o = default_file_options();
    if (stdout_is_terminal) o.set(Logger_Option::Terminal_Color);
    return o;
}

}  // namespace qlf
