#pragma once
// The short text of a parameter's value that the parameter panel lists when several selected nodes
// disagree ("Set All To...").
#include <string>

#include "core/types.h"

namespace graph {

struct Node;

// Numbers with three decimals ("%.0f" for the `Integer` kinds) followed by the unit after a space, "W x H"
// sizes, "lo .. hi" ranges, "rgb(r, g, b)" and "rgba(r, g, b, a)" colours (channels x 255 rounded halves
// away from zero, alpha with two decimals), "true"/"false", strings as they are, enumerations by their
// display text; "NaN", "+Inf", "-Inf" for numbers that are not finite; "???" for any other type. Keyed
// by the exact type: `Color_Rgb` is not a plain [3]f64, `Min_Max_Float` not a plain [2]f64.
std::string get_parameter_value_as_string(Node* node, i64 index);

}  // namespace graph
