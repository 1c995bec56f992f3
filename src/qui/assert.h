#pragma once
// The toolkit's programming-error and fatal-error path. A misuse of the stacks (a pop of an empty
// stack, a widget outside a window, a stored value of another kind) is reported through it; the default
// prints "A fatal error occurred:\n<prefix>: <message>\nat <file>(<line>)" to standard error and aborts.
// Tests install a procedure that records the report and returns; the failing procedure then gives up
// without touching anything out of range.
#include <source_location>
#include <string_view>

namespace qui {

using Assertion_Proc = void (*)(std::string_view prefix, std::string_view message,
                                const std::source_location& location);

// Installs the procedure and returns the previous one; nil restores the default.
Assertion_Proc set_assertion_proc(Assertion_Proc proc);

// A programming error (prefix "Runtime assertion").
void runtime_assertion(std::string_view message,
                       const std::source_location& location = std::source_location::current());
// An unrecoverable error such as a font that cannot be loaded (prefix "Fatal error").
void fatal_error(std::string_view message, const std::source_location& location = std::source_location::current());

}  // namespace qui
