#pragma once
// The bridge's formatted text, its zero-terminated copies of names and its log.
#include <cstdarg>

#include "context/context.h"
#include "context/vector.h"

namespace context {

// printf-style text: `size` bytes followed by a zero byte, in storage of `capacity` bytes. `ok` is
// false when the formatting or its allocation failed (then there is no data).
struct Text {
    char* data = nullptr;
    u64 size = 0;
    u64 capacity = 0;
    bool owned = false;
    bool ok = false;

    Text() = default;
    Text(Text&& other) noexcept;
    Text& operator=(Text&& other) noexcept;
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text();
};

// Measures the text with a counting pass, then formats it into a zeroed buffer whose capacity follows
// the growth rule up to size + 1.
Text format_text_v(const char* format, std::va_list args);
Text format_text_c(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A name as a zero-terminated text for a "%s" argument, in a buffer sized by the growth rule for
// size + 1 bytes and freed with this temporary. When the copy cannot be allocated the argument is
// the empty text.
class Zero_Terminated {
public:
    explicit Zero_Terminated(const Vector<char>& name);
    explicit Zero_Terminated(View<char> name);
    Zero_Terminated(const Zero_Terminated&) = delete;
    Zero_Terminated& operator=(const Zero_Terminated&) = delete;
    ~Zero_Terminated();
    const char* c_str() const { return data_ ? data_ : ""; }
    u64 capacity() const { return capacity_; }

private:
    void copy(const char* bytes, u64 size);
    char* data_ = nullptr;
    u64 capacity_ = 0;
};

// What a formatting call passes for each argument: names as their zero-terminated copies, everything
// else unchanged.
inline const char* format_argument(const Zero_Terminated& name) { return name.c_str(); }
template <class T>
inline T format_argument(T value) {
    return value;
}

template <class... Args>
Text format_text(const char* format, const Args&... args) {
    return format_text_c(format, format_argument(args)...);
}

enum Severity : i32 { Severity_Error = 0, Severity_Warning = 1, Severity_Information = 2 };

// A message's format and the place it is reported from: the reporting procedure's bare name and
// source line, taken where the message is written.
struct Where {
    const char* format;
    const char* procedure;
    i32 line;
    Where(const char* format_, const char* procedure_ = __builtin_FUNCTION(), i32 line_ = __builtin_LINE())
        : format(format_), procedure(procedure_), line(line_) {}
};

// The host's log sink as the bridge calls it. A message is formatted, handed to the sink with the
// location {"src/context", procedure, line} and freed; a message whose formatting fails is dropped.
class Log {
public:
    Log() = default;
    Log(const Log_Table* table, void* user) : table_(table), user_(user) {}

    template <class... Args>
    void error(Where where, const Args&... args) { report(Severity_Error, where, args...); }
    template <class... Args>
    void warning(Where where, const Args&... args) { report(Severity_Warning, where, args...); }
    template <class... Args>
    void information(Where where, const Args&... args) { report(Severity_Information, where, args...); }

    // The error "Out of memory", passed as it stands: nothing is formatted or allocated for it.
    void out_of_memory(const char* procedure = __builtin_FUNCTION(), i32 line = __builtin_LINE());

    template <class... Args>
    void report(Severity severity, Where where, const Args&... args) {
        if (!table_ || !table_->procedure) return;
        Text text = format_text(where.format, args...);
        if (!text.ok) return;
        send(severity, where.procedure, where.line, text.data, static_cast<i64>(text.size));
    }

private:
    void send(Severity severity, const char* procedure, i32 line, const char* text, i64 length);
    const Log_Table* table_ = nullptr;
    void* user_ = nullptr;
};

}  // namespace context
