#pragma once
// Number fields edited as text: `number_textbox_raw` is the text-entry stage of a float field (the typed
// text is evaluated as an expression, accepted only when finite, and clamped), `integer_field` a complete
// labelled field for a signed 128-bit value with the caller's parse procedure.
#include <string_view>

#include "qui/context.h"
#include "qui/value_format.h"

namespace qui {

struct Number_Textbox_Result {
    bool editing = false;
    Widget_Result bits;
};

Number_Textbox_Result number_textbox_raw(Context& ctx, u64 id, Rect rect, f64* value, std::string_view format,
                                         f64 min, f64 max, Widget_Opts opts = {});

struct Integer_Parse_Result {
    i128 value = 0;
    bool ok = false;
};
using Integer_Parse_Proc = Integer_Parse_Result (*)(std::string_view text);

Widget_Result integer_field(Context& ctx, std::string_view label, i128* value, i128 min, i128 max,
                            std::string_view unit, std::string_view format, Integer_Parse_Proc parse,
                            Widget_Opts opts = {});

}  // namespace qui
