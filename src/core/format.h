#pragma once
// The "%v" forms of values as libfmt formatters and helpers:
//   durations  fmt::format("{}", core::Duration{1'500'000})   -> "1.5ms"
//   floats     core::format_float(0.1)                       -> "0.1" (shortest text that reads back
//              exactly; "+Inf", "-Inf", "NaN"; exponent form below 1e-4 and from 1e21)
//   enums      fmt::format("{}", Waveform::Square)           -> "Square" for any type described with
//              CORE_ENUM; a value without a member prints "%!(BAD ENUM VALUE=7)"
//   anything   fmt::format("{}", core::make_any(&record))    -> the value walked through its type
//              information: records "Name{a = 1, b = [1, 2]}", fixed arrays "[1, 2]", strings as they
//              are, booleans true/false, integers in decimal.
#include <fmt/format.h>

#include <string>
#include <string_view>
#include <type_traits>

#include "core/type_info.h"
#include "core/types.h"

namespace core {

// A signed span of time in nanoseconds.
struct Duration {
    i64 ns = 0;
    friend constexpr bool operator==(Duration, Duration) = default;
};

std::string format_duration(Duration d);
std::string format_float(f64 v);
std::string format_float(f32 v);  // shortest text that reads back as the same f32
std::string format_any(Any value);

}  // namespace core

template <>
struct fmt::formatter<core::Duration> : fmt::formatter<std::string_view> {
    template <class Ctx>
    auto format(core::Duration d, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(core::format_duration(d), ctx);
    }
};

template <>
struct fmt::formatter<core::Any> : fmt::formatter<std::string_view> {
    template <class Ctx>
    auto format(core::Any a, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(core::format_any(a), ctx);
    }
};

template <class T>
    requires(std::is_enum_v<T> && core::detail::Described<T>)
struct fmt::formatter<T> : fmt::formatter<std::string_view> {
    template <class Ctx>
    auto format(T v, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(
            core::enum_to_string(core::type_of<T>(), static_cast<i64>(v)), ctx);
    }
};
