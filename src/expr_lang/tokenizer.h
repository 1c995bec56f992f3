#pragma once
// Internal: the evaluation state and the tokenizer that feeds the parser one token at a time.
#include <fmt/format.h>

#include <string_view>

#include "core/context.h"
#include "core/types.h"
#include "expr_lang/expr_lang.h"

namespace expr_lang {

enum class Token : u8 {
    Illegal = 0,
    EOF_ = 1,
    Integer = 2,
    Float = 3,
    Ident = 4,
    Add = 5,
    Sub = 6,
    Mul = 7,
    Quo = 8,
    Rem = 9,
    Pow = 10,
    Comma = 11,
    Semicolon = 12,
    Colon = 13,  // never produced
    Open_Paren = 14,
    Close_Paren = 15,
};

struct Expr_State {
    std::string_view source;
    usize offset = 0;       // byte position of the current character
    usize read_offset = 0;  // byte position of the character after it
    i32 ch = ' ';           // current code point, -1 at the end of the text
    u16 error_count = 0;    // saturates instead of wrapping back to "no error"
    std::string_view error_message;
    Token token = Token::EOF_;
    std::string_view token_text;  // a view into `source`
    Resolver resolver = nullptr;
    void* user_data = nullptr;
    int depth = 0;  // nesting of the parser, bounded so hostile input cannot exhaust the stack
};

// Records an error: the first message is kept (copied into the temporary arena), later ones only counted.
void record_error(Expr_State* s, std::string_view message);

// As `record_error`, formatting the message only when it is the first one.
template <class... Args>
void record_errorf(Expr_State* s, fmt::format_string<Args...> format, Args&&... args) {
    if (s->error_count == 0) {
        fmt::string_view text = format;
        auto list = fmt::make_format_args(args...);
        usize size = fmt::formatted_size(fmt::runtime(text), args...);
        auto* p = static_cast<char*>(core::mem_alloc(size + 1, 1, core::context().temp_allocator));
        if (p) {
            fmt::vformat_to(p, text, list);
            s->error_message = std::string_view(p, size);
        }
    }
    if (s->error_count < 0xFFFF) ++s->error_count;
}

// The UTF-8 form of a code point (U+FFFD for anything that is not one), as messages print a character.
std::string_view rune_text(i32 r, char (&buffer)[4]);

// Prepares `s` for `text`: reads the first character, skips one leading U+FEFF and reads the first token.
void state_init(Expr_State* s, std::string_view text, Resolver resolver, void* user_data);

// Decodes the next UTF-8 code point into `s->ch`.
void next_rune(Expr_State* s);

// Reads the next token into `s->token` and `s->token_text`.
void next_token(Expr_State* s);

// The value of an `Integer` or `Float` token's text: the nearest binary64 (+inf when too large).
f64 number_value(Token kind, std::string_view text);

}  // namespace expr_lang
