// The tokenizer: UTF-8 decoding with its error checks, tokens, and the values of number tokens.
#include "expr_lang/tokenizer.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace expr_lang {

namespace {

// A failed decode and a real U+FFFD in the text give the same code point, so this value alone
// proves no error; next_rune also looks at the width, which is 1 only for a failed decode.
constexpr i32 RUNE_ERROR = 0xFFFD;
constexpr i32 RUNE_BOM = 0xFEFF;

// ASCII only. The end marker -1 and code points above 0x7F fail both this test and is_digit, so
// they can never start or extend a name or number.
bool is_letter(i32 c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(i32 c) { return c >= '0' && c <= '9'; }
// The point and the brackets count as name characters so that «a[0]» or «v.x» reaches the resolver
// as one identifier. Nothing here checks that brackets balance.
bool is_ident_char(i32 c) {
    return is_letter(c) || is_digit(c) || c == '.' || c == '[' || c == ']' || c == '_';
}

// Returns 16 for anything that is not a hexadecimal digit, including -1 at the end of the text.
// That is not below any base in use, so `digit_value(c) < base` is a complete test and ends the
// scanning loop.
int digit_value(i32 c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 16;
}

// Strict UTF-8 decoding: overlong forms, surrogates and values above U+10FFFF are invalid. An invalid
// sequence yields U+FFFD with a width of one byte, so decoding resumes at the next byte.
void decode_rune(std::string_view s, i32* rune, usize* width) {
    // Past the end this yields 0x100, which fails both the continuation test (0x100 & 0xC0 is 0)
    // and the `b1 > hi` tests. A sequence cut off by the end of the text is therefore invalid
    // without separate length checks.
    auto byte = [&](usize i) -> u32 { return i < s.size() ? static_cast<u8>(s[i]) : 0x100u; };
    auto cont = [&](usize i) { return (byte(i) & 0xC0u) == 0x80u; };
    u32 b0 = byte(0);
    *rune = RUNE_ERROR;
    *width = 1;
    if (b0 < 0x80) {
        *rune = static_cast<i32>(b0);
        return;
    }
    // Lead bytes 0xC0 and 0xC1 are left out because they could only encode values below 0x80,
    // which is overlong. Example: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        if (!cont(1)) return;
        *rune = static_cast<i32>(((b0 & 0x1Fu) << 6) | (byte(1) & 0x3Fu));
        *width = 2;
        return;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        u32 b1 = byte(1);
        // After E0 a second byte below 0xA0 would encode a value under 0x800 (overlong); after ED
        // one above 0x9F would encode a surrogate, 0xD800 and up.
        u32 lo = b0 == 0xE0 ? 0xA0 : 0x80;
        u32 hi = b0 == 0xED ? 0x9F : 0xBF;
        if (b1 < lo || b1 > hi || !cont(2)) return;
        *rune = static_cast<i32>(((b0 & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (byte(2) & 0x3Fu));
        *width = 3;
        return;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        u32 b1 = byte(1);
        // After F0 a second byte below 0x90 would encode a value under 0x10000; after F4 one above
        // 0x8F would pass 0x10FFFF.
        u32 lo = b0 == 0xF0 ? 0x90 : 0x80;
        u32 hi = b0 == 0xF4 ? 0x8F : 0xBF;
        if (b1 < lo || b1 > hi || !cont(2) || !cont(3)) return;
        *rune = static_cast<i32>(((b0 & 0x07u) << 18) | ((b1 & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) |
                                 (byte(3) & 0x3Fu));
        *width = 4;
        return;
    }
}

void scan_digits(Expr_State* s) {
    while (is_digit(s->ch) || s->ch == '_') next_rune(s);
}

// Called with the current character on the first digit, or on the first digit after a leading "."
// that the caller has already taken (`seen_point`).
Token scan_number(Expr_State* s, bool seen_point) {
    if (!seen_point && s->ch == '0') {
        next_rune(s);
        int base = 0;
        const char* message = nullptr;
        switch (s->ch) {
        case 'b': case 'B': base = 2; message = "expected binary digits after prefix"; break;
        case 'o': case 'O': base = 8; message = "expected octal digits after prefix"; break;
        case 'x': case 'X': base = 16; message = "expected hexadecimal digits after prefix"; break;
        default: break;
        }
        if (base != 0) {
            next_rune(s);
            usize digits = 0;
            // Stops at the first character that is no digit of the base, without an error: «0b12»
            // ends as the token «0b1», and the next token starts at the 2.
            while (digit_value(s->ch) < base || s->ch == '_') {
                if (s->ch != '_') ++digits;
                next_rune(s);
            }
            // Underscores are not counted, so «0x_» is an error just like «0x». The token is still
            // Integer, and prefixed_value gives 0 for it.
            if (digits == 0) record_error(s, message);
            return Token::Integer;
        }
        // A leading zero is an ordinary decimal digit: «007» is 7.
    }
    Token kind = seen_point ? Token::Float : Token::Integer;
    scan_digits(s);
    // One point at most belongs to a number: «1.2.3» is the Float «1.2» followed by the Float
    // «.3».
    if (!seen_point && s->ch == '.') {
        kind = Token::Float;
        next_rune(s);
        scan_digits(s);
    }
    // An e directly after the digits always starts an exponent, so «2e» is an invalid number and
    // not 2 times the constant e.
    if (s->ch == 'e' || s->ch == 'E') {
        kind = Token::Float;
        next_rune(s);
        if (s->ch == '+' || s->ch == '-') next_rune(s);
        if (is_digit(s->ch)) {
            scan_digits(s);
        } else {
            record_error(s, "invalid number");
        }
    }
    return kind;
}

// The nearest binary64 to a prefixed integer's digits in base 2, 8 or 16 ("_" already skipped by the
// caller), however many there are: the leading 64 significant bits are kept, every later bit only
// counts as "something below", which is enough for correct rounding.
f64 prefixed_value(std::string_view digits, int bits_per_digit) {
    u64 mantissa = 0;
    int shift = 0;
    bool sticky = false;
    for (char c : digits) {
        if (c == '_') continue;
        int d = digit_value(static_cast<u8>(c));
        for (int bit = bits_per_digit - 1; bit >= 0; --bit) {
            u64 b = static_cast<u64>((d >> bit) & 1);
            // A clear top bit means there is room for one more bit. Leading zeros leave the
            // mantissa at 0 and so use up no room. Example: hexadecimal 1 followed by 16 zeros has
            // 65 significant bits; the first 64 give 2^63, the last raises shift to 1, and the
            // result is 2^64.
            if ((mantissa >> 63) == 0) {
                mantissa = (mantissa << 1) | b;
            } else {
                sticky |= b != 0;
                if (shift < 100000) ++shift;  // far past overflow already; keep the count bounded
            }
        }
    }
    if (sticky) mantissa |= 1;  // 11 bits below the rounding point, so this only breaks ties upward
    // The cast rounds once, from 64 to 53 bits; ldexp then only scales by a power of two and
    // yields infinity when the result is too large.
    return std::ldexp(static_cast<f64>(mantissa), shift);
}

// Created on first use and shared by all threads, since initialization of a local static is
// thread-safe; it is never freed. It is null if newlocale fails, which number_value handles.
locale_t c_locale() {
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

void record_error(Expr_State* s, std::string_view message) {
    if (s->error_count == 0) s->error_message = core::temp_string(message);
    if (s->error_count < 0xFFFF) ++s->error_count;
}

// The result is a view into `b`, so it must be used while the caller's buffer is alive. Example:
// U+20AC takes the three-byte branch and becomes E2 82 AC.
std::string_view rune_text(i32 r, char (&b)[4]) {
    if (r < 0 || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = RUNE_ERROR;
    u32 c = static_cast<u32>(r);
    if (c < 0x80) {
        b[0] = static_cast<char>(c);
        return {b, 1};
    }
    if (c < 0x800) {
        b[0] = static_cast<char>(0xC0 | (c >> 6));
        b[1] = static_cast<char>(0x80 | (c & 0x3F));
        return {b, 2};
    }
    if (c < 0x10000) {
        b[0] = static_cast<char>(0xE0 | (c >> 12));
        b[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        b[2] = static_cast<char>(0x80 | (c & 0x3F));
        return {b, 3};
    }
    b[0] = static_cast<char>(0xF0 | (c >> 18));
    b[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    b[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    b[3] = static_cast<char>(0x80 | (c & 0x3F));
    return {b, 4};
}

void next_rune(Expr_State* s) {
    if (s->read_offset >= s->source.size()) {
        // Moving offset to the end lets next_token cut the last token at the right place. Repeated
        // calls at the end change nothing more.
        s->offset = s->source.size();
        s->ch = -1;
        return;
    }
    s->offset = s->read_offset;
    i32 r = static_cast<u8>(s->source[s->read_offset]);
    usize width = 1;
    if (r == 0) {
        record_error(s, "NUL character found");
    } else if (r >= 0x80) {
        decode_rune(s->source.substr(s->read_offset), &r, &width);
        if (r == RUNE_ERROR && width == 1) {
            char b[4];
            record_errorf(s, "invalid character found {}", rune_text(r, b));
        } else if (r == RUNE_BOM && s->offset > 0) {
            // U+FEFF at offset 0 passes without an error, because state_init skips it there.
            record_error(s, "invalid BOM found");
        }
    }
    s->read_offset += width;
    s->ch = r;
}

void next_token(Expr_State* s) {
    while (s->ch == ' ' || (s->ch >= 9 && s->ch <= 13)) next_rune(s);
    // On entry the current character is the first one not yet consumed, and on return it is the
    // first one after the token. The token's text is therefore the span from start to the new
    // offset.
    usize start = s->offset;
    Token kind = Token::Illegal;
    if (is_letter(s->ch)) {
        while (is_ident_char(s->ch)) next_rune(s);
        kind = Token::Ident;
    } else if (is_digit(s->ch)) {
        kind = scan_number(s, false);
    } else if (s->ch == -1) {
        // Consumes nothing, so every further call gives EOF_ again, with an empty text.
        kind = Token::EOF_;
    } else {
        i32 c = s->ch;
        // The character is consumed before the switch, so inside it `c` is the token's first
        // character and `s->ch` the one after it, which serves as lookahead for «.5» and «**».
        next_rune(s);
        switch (c) {
        case '.':
            // start lies before the point, so «.5» keeps it in its text. A point without a digit
            // stays Illegal and is reported below.
            if (is_digit(s->ch)) kind = scan_number(s, true);
            break;
        case '+': kind = Token::Add; break;
        case '-': kind = Token::Sub; break;
        case '*':
            kind = Token::Mul;
            if (s->ch == '*') {
                next_rune(s);
                kind = Token::Pow;
            }
            break;
        case '/': kind = Token::Quo; break;
        case '%': kind = Token::Rem; break;
        case '^': kind = Token::Pow; break;
        case '(': kind = Token::Open_Paren; break;
        case ')': kind = Token::Close_Paren; break;
        case ',': kind = Token::Comma; break;
        case ';': kind = Token::Semicolon; break;
        default: break;
        }
        // A misplaced U+FEFF has already been reported by next_rune.
        if (kind == Token::Illegal && c != RUNE_BOM) {
            char b[4];
            record_errorf(s, "invalid token found {}", rune_text(c, b));
        }
    }
    s->token = kind;
    s->token_text = s->source.substr(start, s->offset - start);
}

void state_init(Expr_State* s, std::string_view text, Resolver resolver, void* user_data) {
    *s = Expr_State{};
    s->source = text;
    s->resolver = resolver;
    s->user_data = user_data;
    // A blank start value only; the first next_rune replaces it, with -1 for an empty text.
    s->ch = ' ';
    next_rune(s);
    // Only one mark is skipped: a second one sits at offset 3, where next_rune reports it.
    if (s->ch == RUNE_BOM) next_rune(s);
    next_token(s);
}

f64 number_value(Token kind, std::string_view text) {
    // Only Integer tokens can have a base prefix. «007» has a 0 as its second character, reaches
    // `default` and is read as decimal below.
    if (kind == Token::Integer && text.size() >= 2 && text[0] == '0') {
        switch (text[1]) {
        case 'b': case 'B': return prefixed_value(text.substr(2), 1);
        case 'o': case 'O': return prefixed_value(text.substr(2), 3);
        case 'x': case 'X': return prefixed_value(text.substr(2), 4);
        default: break;
        }
    }
    // Decimal text, "_" removed, read as the nearest binary64 regardless of the process locale.
    char small[128];
    char* buffer = small;
    // The extra byte is for the terminator: a text of 127 characters still fits the stack buffer,
    // 128 go to the temporary arena.
    if (text.size() + 1 > sizeof small) {
        buffer = static_cast<char*>(core::mem_alloc(text.size() + 1, 1, core::context().temp_allocator));
        if (!buffer) return std::nan("");
    }
    usize n = 0;
    for (char c : text) {
        // strtod would stop at the first underscore and read «1_000» as 1.
        if (c != '_') buffer[n++] = c;
    }
    buffer[n] = 0;
    locale_t locale = c_locale();
    // In a process locale with a decimal comma, plain strtod would stop at the point of «3.5»; it
    // serves only when the C locale could not be created.
    return locale ? strtod_l(buffer, nullptr, locale) : std::strtod(buffer, nullptr);
}

}  // namespace expr_lang
