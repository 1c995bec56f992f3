// Source locations made from data. The standard library offers no constructor for them; in the
// library this program is built with (libstdc++), a std::source_location is one pointer to a record of
// file name, function name, line and column, which is what Source_Location_Fields lays out.
#include <bit>
#include <cstddef>

#include "core/log.h"

namespace core {

static_assert(sizeof(std::source_location) == sizeof(const void*));

namespace {

// The libstdc++ record a source location points to.
struct Library_Record {
    const char* file_name;
    const char* function_name;
    unsigned line;
    unsigned column;
};
static_assert(sizeof(Library_Record) == sizeof(Source_Location_Fields));
static_assert(offsetof(Library_Record, line) == offsetof(Source_Location_Fields, line));

}  // namespace

std::source_location source_location_from(const Source_Location_Fields* fields) {
    return std::bit_cast<std::source_location>(fields);
}

}  // namespace core
