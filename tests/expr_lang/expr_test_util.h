#pragma once
// Shared helpers of the expression-language tests.
#include <ostream>
#include <string>
#include <string_view>

#include "expr_lang/expr_lang.h"

namespace expr_test {

// An evaluation's outcome, copied out of the temporary arena.
struct Outcome {
    bool valid = false;
    double value = 0;
    bool has_value = false;
    std::string error;
};

inline Outcome eval(std::string_view text, expr_lang::Resolver resolver = nullptr, void* user = nullptr) {
    expr_lang::Expression_Result r = expr_lang::evaluate_expression(text, resolver, user);
    Outcome o;
    o.valid = r.valid;
    o.has_value = r.value.is_number();
    o.value = r.value.number;
    o.error = std::string(r.error);
    return o;
}

// Printable form of a test input: control and non-ASCII bytes as \xNN.
inline std::string printable(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            static const char* hex = "0123456789ABCDEF";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace expr_test
