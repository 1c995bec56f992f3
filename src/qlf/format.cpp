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

}  // namespace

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
