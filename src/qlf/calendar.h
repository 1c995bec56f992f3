#pragma once
// UTC calendar arithmetic (proleptic Gregorian) shared by line formatting, the daily file names and the
// retention pass.
#include "core/types.h"

namespace qlf {

constexpr i64 NS_PER_DAY = 86'400'000'000'000;

struct Civil {
    i64 year, month, day, hour, minute, second;
};

// Calendar date and time of day in UTC for nanoseconds since 1970-01-01.
Civil civil_from_time(i64 time);

// Days from 1970-01-01 to a date; a day past the end of its month runs on into the next month
// (February 31 of a common year is March 3). Wide enough for any 64-bit year.
__int128 days_from_civil(i64 year, i64 month, i64 day);

}  // namespace qlf
