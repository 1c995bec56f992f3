#pragma once
// Package expr_lang: the small arithmetic language of number fields and of the math modulator.
//
//     auto r = expr_lang::evaluate_expression("2*pi + sqrt(2)/2");
//     if (r.valid) use(r.value.number); else show(r.error);
//
// An expression has numbers (decimal, 0b/0o/0x integers, "_" separators, exponents), the constants
// pi/tau/phi/e, the caller's variables (through a resolver), the operators + - * / % ^ (** is ^),
// parentheses, implicit products «2(3)», and calls of built-in functions. A text without a function
// call reads "," as a decimal point, so «3,5» is 3.5.
//
// Evaluation is single-pass and allocation-free apart from the calling thread's temporary arena
// (core::context().temp_allocator), which holds the error message; a caller that keeps the message
// past the arena's next reset copies it. Any thread may evaluate; the random built-ins share one
// thread-safe generator.
#include <string_view>

#include "core/types.h"

namespace expr_lang {

// The built-in function names. The enumerator names are the names the language accepts, exactly and
// case-sensitively; `_invalid` cannot be written. Values are fixed.
enum class Function : u8 {
    _invalid = 0,
    rand = 1,
    norm_rand = 2,
    normal = 3,
    gaussian = 4,
    pass = 5,
    abs = 6,
    sqrt = 7,
    cbrt = 8,
    sin = 9,
    cos = 10,
    tan = 11,
    asin = 12,
    acos = 13,
    atan = 14,
    sinh = 15,
    cosh = 16,
    tanh = 17,
    floor = 18,
    ceil = 19,
    round = 20,
    trunc = 21,
    ln = 22,
    log = 23,
    loge = 24,
    log2 = 25,
    log10 = 26,
    exp = 27,
    exp2 = 28,
    exp10 = 29,
    sign = 30,
    saturate = 31,
    step = 32,
    inversesqrt = 33,
    invsqrt = 34,
    isqrt = 35,
    min = 36,
    max = 37,
    pow = 38,
    atan2 = 39,
    rand_range = 40,
    norm_rand_args = 41,
    clamp = 42,
    lerp = 43,
    mix = 44,
    min3 = 45,
    max3 = 46,
};

inline constexpr int FUNCTION_COUNT = 47;

// The name of a function as the language spells it ("_invalid" for that value and anything out of range).
std::string_view function_name(Function f);

// The function with exactly this name, or `_invalid`.
Function function_from_name(std::string_view name);

// A number, a function name that has not been called yet, or no value.
struct Value {
    enum class Kind : u8 { None, Number, Function };
    Kind kind = Kind::None;
    f64 number = 0;
    Function function = Function::_invalid;

    static constexpr Value none() { return Value{}; }
    static constexpr Value of(f64 x) { return Value{Kind::Number, x, Function::_invalid}; }
    static constexpr Value of(Function f) { return Value{Kind::Function, 0, f}; }
    constexpr bool is_number() const { return kind == Kind::Number; }
    constexpr bool is_function() const { return kind == Kind::Function; }
};

// The caller's variables. `name` is the identifier exactly as written (for instance «a[0]» or «v.x»);
// return `Value::none()` for a name the resolver does not know.
using Resolver = Value (*)(std::string_view name, void* user_data);

struct Expression_Result {
    Value value;             // a finite number when `valid`, else no value
    bool valid = false;      // accept `value.number` only when set
    std::string_view error;  // empty when valid; else the first error met (in the temporary arena)
};

// Evaluates `text` (UTF-8, need not be terminated). A zero result is always +0.
Expression_Result evaluate_expression(std::string_view text, Resolver resolver = nullptr,
                                      void* user_data = nullptr);

}  // namespace expr_lang
