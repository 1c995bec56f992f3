#pragma once
// The one checked formatter of the number widgets: a caller's printf-style format with exactly one
// conversion ("%.0f", "%5.2f", "%v", "%d", literal text and "%%" around it) applied to a float or a signed
// 128-bit integer. The conversion is checked against the value's type at run time: a float takes
// f F e E g G a A or v, an integer takes d i or v. "%v" prints a float as the shortest text that reads back
// exactly and an integer in decimal; 128-bit integers are always formatted exactly (never through a
// double). A conversion of the wrong type prints "%!c(BAD TYPE)" in its place, a malformed or missing
// conversion "%!(BAD FORMAT)", so a caller's mistake is visible in the field and never undefined.
#include <string>
#include <string_view>

#include "core/types.h"

namespace qui {

using i128 = __int128;

std::string format_value(std::string_view format, f64 value);
std::string format_value(std::string_view format, i128 value);

// The exact decimal text of a signed 128-bit integer.
std::string i128_to_string(i128 value);

}  // namespace qui
