#pragma once
// std::source_location for clang before version 15 with libstdc++, whose <source_location> needs the
// compiler builtin __builtin_source_location that those clangs lack. Force-included into every C++
// source of the fuzz build when the library offers none. It keeps libstdc++'s layout (one pointer to a
// record of file name, function name, line and column), which core's `source_location_from` relies on:
// `current()` takes the caller's file, function, line and column through the older builtins and finds
// the record for them in a table it fills once per call site (records live until the process ends).
#ifdef __cplusplus
#include <version>
#if !defined(__cpp_lib_source_location)
#include <atomic>
#include <cstdint>

namespace std {

struct source_location {
    struct __impl {
        const char* _M_file_name;
        const char* _M_function_name;
        unsigned _M_line;
        unsigned _M_column;
    };

    static source_location current(const char* file = __builtin_FILE(), const char* function = __builtin_FUNCTION(),
                                   unsigned line = __builtin_LINE(), unsigned column = __builtin_COLUMN()) noexcept {
        source_location location;
        location._M_impl = intern(file, function, line, column);
        return location;
    }

    constexpr source_location() noexcept = default;
    constexpr unsigned line() const noexcept { return _M_impl ? _M_impl->_M_line : 0u; }
    constexpr unsigned column() const noexcept { return _M_impl ? _M_impl->_M_column : 0u; }
    constexpr const char* file_name() const noexcept { return _M_impl ? _M_impl->_M_file_name : ""; }
    constexpr const char* function_name() const noexcept { return _M_impl ? _M_impl->_M_function_name : ""; }

private:
    // Open addressing over call sites; a record once published is never changed. A full table (more
    // call sites than slots) gives the last slot's fallback record.
    static const __impl* intern(const char* file, const char* function, unsigned line, unsigned column) noexcept {
        constexpr std::size_t slots = std::size_t{1} << 16;
        static std::atomic<const __impl*> table[slots];
        static const __impl unknown{"", "", 0, 0};
        std::uintptr_t h = reinterpret_cast<std::uintptr_t>(file) * 0x9E3779B97F4A7C15u;
        h ^= reinterpret_cast<std::uintptr_t>(function) + 0x632BE59BD9B4E019u + (h << 6) + (h >> 2);
        h ^= (std::uintptr_t(line) << 16 | column) + 0x9E3779B97F4A7C15u + (h << 6) + (h >> 2);
        for (std::size_t probe = 0; probe < slots; probe++) {
            std::atomic<const __impl*>& slot = table[(h + probe) & (slots - 1)];
            const __impl* seen = slot.load(std::memory_order_acquire);
            while (!seen) {
                const __impl* made = new __impl{file, function, line, column};
                if (slot.compare_exchange_strong(seen, made, std::memory_order_acq_rel)) return made;
                delete made;
            }
            if (seen->_M_file_name == file && seen->_M_function_name == function && seen->_M_line == line &&
                seen->_M_column == column)
                return seen;
        }
        return &unknown;
    }

    const __impl* _M_impl = nullptr;
};

}  // namespace std

#endif
#endif
