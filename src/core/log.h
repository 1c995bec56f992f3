#pragma once
// Formatted log calls that capture the caller's source location:
//     core::log_info("Initialized QTS in {}", core::Duration{ns});   // Duration: core/format.h
#include <fmt/format.h>

#include <source_location>
#include <string_view>
#include <type_traits>

#include "core/context.h"

namespace core {

// The bare procedure name within a compiler's function signature, as log lines print it:
// "int relvyn::run(int, char**)" gives "run"; a lambda gives the procedure it is written in; operators
// keep their symbol ("operator()").
std::string_view procedure_name(std::string_view signature);

// The fields of a source location that was handed over as data (a component that reports its own file,
// procedure and line); the record must outlive every use of the location made from it.
struct Source_Location_Fields {
    const char* file_name;
    const char* function_name;
    u32 line;
    u32 column;
};

// A std::source_location that reads the given fields.
std::source_location source_location_from(const Source_Location_Fields* fields);

// A format string together with the location of the call that passed it.
struct Format_Location {
    fmt::string_view format;
    std::source_location location;

    template <class S, class = std::enable_if_t<std::is_convertible_v<const S&, fmt::string_view>>>
    Format_Location(const S& s, std::source_location l = std::source_location::current())
        : format(s), location(l) {}
};

template <class... Args>
void log_at(Logger_Level level, Format_Location f, const Args&... args) {
    const Logger& logger = context().logger;
    if (!logger.procedure || level < logger.lowest_level) return;
    log(level, fmt::vformat(f.format, fmt::make_format_args(args...)), f.location);
}

template <class... Args>
void log_debug(Format_Location f, const Args&... args) { log_at(Debug, f, args...); }
template <class... Args>
void log_info(Format_Location f, const Args&... args) { log_at(Info, f, args...); }
template <class... Args>
void log_warning(Format_Location f, const Args&... args) { log_at(Warning, f, args...); }
template <class... Args>
void log_error(Format_Location f, const Args&... args) { log_at(Error, f, args...); }

}  // namespace core
