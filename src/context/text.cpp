/*
 * Builds heap strings for messages and names, and passes log messages to the host's procedure. A
 * Text carries an owned flag that decides whether its destructor frees the buffer, and moving it
 * hands that duty over. Formatting measures first and then prints into a buffer of sufficient
 * size.
 */
#include "context/text.h"

#include <cstdio>
#include <utility>

namespace context {

Text::Text(Text&& other) noexcept
    : data(other.data), size(other.size), capacity(other.capacity), owned(other.owned), ok(other.ok) {
    // The source gives up ownership, so its destructor does not free the buffer a second time.
    other.data = nullptr;
    other.size = other.capacity = 0;
    other.owned = other.ok = false;
}

Text& Text::operator=(Text&& other) noexcept {
    // Without this test a self-move would free the buffer and then lose it.
    if (this != &other) {
        if (owned) heap_free(data);
        data = std::exchange(other.data, nullptr);
        size = std::exchange(other.size, 0);
        capacity = std::exchange(other.capacity, 0);
        owned = std::exchange(other.owned, false);
        ok = std::exchange(other.ok, false);
    }
    return *this;
}

Text::~Text() {
    if (owned) heap_free(data);
}

Text format_text_v(const char* format, std::va_list args) {
    Text text;
    std::va_list counting;
    // Measuring uses up an argument list, so it runs on a copy and `args` stays fresh for the real
    // print.
    va_copy(counting, args);
    const int count = std::vsnprintf(nullptr, 0, format, counting);
    va_end(counting);
    if (count < 0) return text;
    u64 capacity = 0;
    // One byte more for the terminator: "abc" counts 3 and asks for 4, while size stays 3.
    if (!grow_capacity(&capacity, static_cast<u64>(count) + 1)) return text;
    auto* data = static_cast<char*>(heap_alloc(capacity));
    if (!data) return text;
    std::memset(data, 0, capacity);
    std::vsnprintf(data, static_cast<size_t>(count) + 1, format, args);
    text.data = data;
    text.size = static_cast<u64>(count);
    text.capacity = capacity;
    text.owned = true;
    text.ok = true;
    return text;
}

Text format_text_c(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    Text text = format_text_v(format, args);
    va_end(args);
    return text;
}

Zero_Terminated::Zero_Terminated(const Vector<char>& name) { copy(name.data, name.size); }

Zero_Terminated::Zero_Terminated(View<char> name) {
    // A negative count is treated as an empty name.
    copy(name.data, name.count > 0 ? static_cast<u64>(name.count) : 0);
}

void Zero_Terminated::copy(const char* bytes, u64 size) {
    u64 capacity = 0;
    // At the largest size, size + 1 would wrap to 0, so it is refused before the addition.
    if (size == UINT64_MAX || !grow_capacity(&capacity, size + 1)) return;
    data_ = static_cast<char*>(heap_alloc(capacity));
    if (!data_) return;
    capacity_ = capacity;
    if (size) std::memcpy(data_, bytes, size);
    data_[size] = 0;
}

Zero_Terminated::~Zero_Terminated() { heap_free(data_); }

void Log::out_of_memory(const char* procedure, i32 line) {
    // send calls the procedure without checking, so the test has to happen here.
    if (!table_ || !table_->procedure) return;
    static const char text[] = "Out of memory";
    // The text is a static array, so reporting needs no allocation here; the length passed is 13,
    // without the terminator.
    send(Severity_Error, procedure, line, text, sizeof(text) - 1);
}

void Log::send(Severity severity, const char* procedure, i32 line, const char* text, i64 length) {
    // Lives on the stack, so the pointer is valid only during the call.
    const Log_Location location{"src/context", procedure, line};
    table_->procedure(user_, severity, &location, text, length);
}

}  // namespace context
