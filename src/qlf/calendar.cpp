// Conversions between nanoseconds since 1970-01-01 UTC and calendar dates, counting in 400-year eras that
// start on March 1st so that the leap day ends each era's year.
#include "qlf/calendar.h"

namespace qlf {

Civil civil_from_time(i64 time) {
    i64 days = time / NS_PER_DAY;
    i64 rest = time % NS_PER_DAY;
    if (rest < 0) {
        rest += NS_PER_DAY;
        days -= 1;
    }
    i64 seconds = rest / 1'000'000'000;
    i64 z = days + 719468;
    i64 era = (z >= 0 ? z : z - 146096) / 146097;
    i64 doe = z - era * 146097;
    i64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    i64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    i64 mp = (5 * doy + 2) / 153;
    i64 day = doy - (153 * mp + 2) / 5 + 1;
    i64 month = mp < 10 ? mp + 3 : mp - 9;
    i64 year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day, seconds / 3600, seconds / 60 % 60, seconds % 60};
}

__int128 days_from_civil(i64 year_in, i64 month, i64 day) {
    __int128 year = year_in - (month <= 2 ? 1 : 0);
    __int128 era = (year >= 0 ? year : year - 399) / 400;
    __int128 yoe = year - era * 400;
    __int128 doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    __int128 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace qlf
