// The parser: a single recursive-descent pass that computes values as it reads, without a tree.
#include <cmath>

#include "core/context.h"
#include "expr_lang/builtins.h"
#include "expr_lang/expr_lang.h"
#include "expr_lang/tokenizer.h"

namespace expr_lang {

namespace {

using S = Expr_State;

// Nesting levels (parentheses, signs and call arguments) one evaluation may enter. Far beyond any
// hand-written expression, and small enough that the parser's frames stay well inside a thread's stack.
constexpr int MAX_DEPTH = 256;

Value parse_binary(S* s, int precedence_in);

int precedence(Token t) {
    switch (t) {
    case Token::Add:
    case Token::Sub: return 1;
    case Token::Mul:
    case Token::Quo:
    case Token::Rem: return 2;
    case Token::Pow: return 3;
    default: return 0;
    }
}

Value binary_value(S* s, Token op, Value x, Value y) {
    if (!x.is_number()) return x;
    if (!y.is_number()) {
        record_error(s, "failed binary value calculation");
        return Value::none();
    }
    f64 a = x.number;
    f64 b = y.number;
    switch (op) {
    case Token::Add: return Value::of(a + b);
    case Token::Sub: return Value::of(a - b);
    case Token::Mul: return Value::of(a * b);
    case Token::Quo:
    case Token::Rem:
        if (b == 0) {  // +0 and -0; a NaN divisor divides normally
            record_error(s, "failed binary value calculation");
            return Value::none();
        }
        return Value::of(op == Token::Quo ? a / b : std::fmod(a, b));
    case Token::Pow: return Value::of(std::pow(a, b));
    default: return Value::none();
    }
}

Value named_value(S* s, std::string_view name) {
    Function f = function_from_name(name);
    if (f != Function::_invalid) return Value::of(f);
    if (name == "pi" || name == "Pi" || name == "PI") return Value::of(3.141592653589793);
    if (name == "tau" || name == "Tau" || name == "TAU") return Value::of(6.283185307179586);
    if (name == "phi" || name == "Phi" || name == "PHI") return Value::of(1.618033988749895);
    if (name == "e" || name == "E") return Value::of(2.718281828459045);
    if (s->resolver) return s->resolver(name, s->user_data);
    return Value::none();
}

Value parse_operand(S* s) {
    switch (s->token) {
    case Token::Integer:
    case Token::Float: {
        f64 v = number_value(s->token, s->token_text);
        next_token(s);
        return Value::of(v);
    }
    case Token::Ident: {
        Value v = named_value(s, s->token_text);
        next_token(s);
        return v;
    }
    case Token::Open_Paren: {
        next_token(s);
        Value v = parse_binary(s, 1);
        next_token(s);  // the closing parenthesis, taken untested: «(1+2» is 3
        return v;
    }
    default: return Value::none();
    }
}

Value parse_call(S* s, Value x) {
    while (s->token == Token::Open_Paren) {
        next_token(s);
        Value args[MAX_CALL_ARGUMENTS];
        int count = 0;
        while (s->token != Token::Close_Paren && s->token != Token::EOF_) {
            if (count == MAX_CALL_ARGUMENTS) {
                record_errorf(s, "maximum number of arguments met for function call, maximum is {}",
                              MAX_CALL_ARGUMENTS);
                break;
            }
            args[count++] = parse_binary(s, 1);
            if (s->token != Token::Comma) break;
            next_token(s);
        }
        if (s->token != Token::Close_Paren) record_errorf(s, "expected ), got {}", s->token_text);
        next_token(s);

        f64 numbers[MAX_CALL_ARGUMENTS] = {};
        for (int i = 0; i < count; ++i) {
            if (args[i].is_number()) {
                numbers[i] = args[i].number;
            } else {
                record_error(s, "expected a number as function call argument");
            }
        }

        if (x.is_function()) {
            Function f = alias_for(count, x.function);
            if (!has_procedure(count, f)) {
                record_errorf(s, "invalid function used '{}' with {} argument{}", function_name(f), count,
                              count == 1 ? "" : "s");
                x = Value::none();
            } else {
                x = Value::of(call_procedure(f, count, numbers));
            }
        } else if (x.is_number() && count == 1) {
            x = Value::of(x.number * numbers[0]);  // «2(3)» is 6
        } else {
            record_error(s, "invalid use of call");
            x = Value::none();
        }
    }
    return x;
}

Value parse_unary(S* s) {
    if (s->depth >= MAX_DEPTH) {
        record_errorf(s, "maximum nesting depth met in expression, maximum is {}", MAX_DEPTH);
        return Value::none();
    }
    ++s->depth;
    Value result;
    if (s->token == Token::Add || s->token == Token::Sub) {
        Token op = s->token;
        next_token(s);
        Value x = parse_unary(s);
        if (!x.is_number()) {
            record_errorf(s, "invalid value for unary operator {}", op == Token::Add ? "+" : "-");
            result = Value::none();
        } else {
            result = op == Token::Sub ? Value::of(-x.number) : x;  // negation flips the sign bit: «-0» is -0
        }
    } else {
        result = parse_call(s, parse_operand(s));
    }
    --s->depth;
    return result;
}

// Precedence climbing; every level is left-associative, «2^3^2» included.
Value parse_binary(S* s, int precedence_in) {
    Value x = parse_unary(s);
    for (int p = precedence(s->token); p >= precedence_in; --p) {
        while (precedence(s->token) == p) {
            Token op = s->token;
            next_token(s);
            Value y = parse_binary(s, p + 1);
            x = binary_value(s, op, x, y);
        }
    }
    return x;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A text calls a function when, for some "(", going back over blanks and then digits reaches a letter:
// «sin(», «sin (», «atan2(» and «log10(» do; «2(», «1,5(» and «)(» do not.
bool contains_call(std::string_view text) {
    for (usize i = 0; i < text.size(); ++i) {
        if (text[i] != '(') continue;
        usize j = i;
        while (j > 0 && text[j - 1] == ' ') --j;
        while (j > 0 && is_ascii_digit(text[j - 1])) --j;
        if (j > 0 && is_ascii_letter(text[j - 1])) return true;
    }
    return false;
}

}  // namespace

Expression_Result evaluate_expression(std::string_view text, Resolver resolver, void* user_data) {
    Expression_Result result;

    // Without a function call, "," is a decimal comma: «3,5» is 3.5.
    if (text.find(',') != std::string_view::npos && !contains_call(text)) {
        auto* copy = static_cast<char*>(core::mem_alloc(text.size() + 1, 1, core::context().temp_allocator));
        if (!copy) {
            result.error = "invalid expression";
            return result;
        }
        for (usize i = 0; i < text.size(); ++i) copy[i] = text[i] == ',' ? '.' : text[i];
        text = std::string_view(copy, text.size());
    }

    Expr_State s;
    state_init(&s, text, resolver, user_data);
    Value v = parse_binary(&s, 1);
    // Tokens after the expression are ignored («1 2» is 1), but its characters are still checked, so a
    // NUL, an invalid UTF-8 sequence or a stray byte-order mark anywhere fails the evaluation.
    while (s.ch != -1) next_rune(&s);

    if (s.error_count == 0 && v.is_number() && std::isfinite(v.number)) {
        result.value = Value::of(v.number == 0 ? 0.0 : v.number);  // -0 is returned as +0
        result.valid = true;
        return result;
    }
    result.error = s.error_count != 0 && !s.error_message.empty() ? s.error_message : "invalid expression";
    return result;
}

}  // namespace expr_lang
