/*
 * Builds text for durations, floats and values described by run-time type information. Durations
 * are written from right to left into a fixed buffer, smallest unit first, so no length has to be
 * known beforehand. Floats take the shortest digits that read back to the same value and lay them
 * out in plain or exponent form. append_any walks a value by its type, calling itself for elements
 * and fields and using the float printer for floats.
 */
#include "core/format.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace core {

// ---- Durations -----------------------------------------------------------------------------------

namespace {

// Writes the fraction of v / 10^prec backwards into buf ending at w, dropping trailing zeros and a
// bare point; returns the new start and v / 10^prec.
usize put_fraction(char* buf, usize w, u64& v, int prec) {
    // Turns true at the first nonzero digit from the right, which drops the trailing zeros. For v
    // = 1500 and prec = 3 it writes ".5" and leaves v = 1 for put_int.
    bool print = false;
    for (int i = 0; i < prec; ++i) {
        const u64 digit = v % 10;
        print = print || digit != 0;
        if (print) buf[--w] = static_cast<char>('0' + digit);
        v /= 10;
    }
    if (print) buf[--w] = '.';
    return w;
}

usize put_int(char* buf, usize w, u64 v) {
    // The loop below writes nothing for 0, yet "1m0s" needs the digit.
    if (v == 0) {
        buf[--w] = '0';
        return w;
    }
    while (v > 0) {
        buf[--w] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    return w;
}

}  // namespace

std::string format_duration(Duration d) {
    if (d.ns == 0) return "0s";
    // The longest 64-bit duration, "-2562047h47m16.854775808s", takes 25 characters.
    char buf[40];
    usize w = sizeof buf;
    const bool negative = d.ns < 0;
    // Negates in unsigned arithmetic, since the lowest signed value has no positive counterpart.
    u64 u = negative ? 0 - static_cast<u64>(d.ns) : static_cast<u64>(d.ns);
    constexpr u64 kMicro = 1000, kMilli = 1000 * kMicro, kSecond = 1000 * kMilli;
    if (u < kSecond) {
        int prec;
        buf[--w] = 's';
        if (u < kMicro) {
            prec = 0;
            buf[--w] = 'n';
        } else if (u < kMilli) {
            prec = 3;
            buf[--w] = '\xb5';  // "µ", U+00B5 in UTF-8
            buf[--w] = '\xc2';
        } else {
            prec = 6;
            buf[--w] = 'm';
        }
        w = put_fraction(buf, w, u, prec);
        w = put_int(buf, w, u);
    } else {
        buf[--w] = 's';
        // For 90.5 s this writes ".5" and leaves 90, which then splits into 30 seconds and 1
        // minute: "1m30.5s".
        w = put_fraction(buf, w, u, 9);
        w = put_int(buf, w, u % 60);
        u /= 60;
        if (u > 0) {  // whole minutes: "1m0s", and with hours "1h0m0s"
            buf[--w] = 'm';
            w = put_int(buf, w, u % 60);
            u /= 60;
            if (u > 0) {
                buf[--w] = 'h';
                w = put_int(buf, w, u);
            }
        }
    }
    if (negative) buf[--w] = '-';
    return std::string(buf + w, sizeof buf - w);
}

// ---- Floats --------------------------------------------------------------------------------------

namespace {

// Kept generic because the shortest digits depend on the width: 0.1f gives "0.1", but widened to
// f64 it would give "0.10000000149011612".
template <class F>
std::string shortest(F v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<usize>(res.ptr - buf));  // "-1.2345e+06", shortest digits
    std::string out;
    if (!sci.empty() && sci[0] == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const usize e_at = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_at))
        if (c != '.') digits += c;
    int exp = 0;
    // Skips a "+", which from_chars does not accept; a "-" is read as part of the number.
    std::from_chars(sci.data() + e_at + 1 + (sci[e_at + 1] == '+'), sci.data() + sci.size(), exp);

    // Very small and very large values use an exponent of at least two digits: 0.00001 gives
    // "1e-05" and 1e21 gives "1e+21".
    if (exp < -4 || exp >= 21) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += exp < 0 ? "e-" : "e+";
        const int a = exp < 0 ? -exp : exp;
        if (a < 10) out += '0';
        out += std::to_string(a);
    } else if (exp < 0) {
        out += "0.";
        // 0.00123 has the digits "123" and exp = -3, so two zeros go in between.
        out.append(static_cast<usize>(-exp - 1), '0');
        out += digits;
    } else {
        const usize int_len = static_cast<usize>(exp) + 1;
        // 1500 has the digits "15" and int_len = 4, so two zeros follow; 1234.5 has five digits
        // and gets its point after the fourth.
        if (digits.size() <= int_len) {
            out += digits;
            out.append(int_len - digits.size(), '0');
        } else {
            out.append(digits, 0, int_len);
            out += '.';
            out.append(digits, int_len);
        }
    }
    return out;
}

// `p` is the address of the value itself, and a missing type or address prints "<nil>".
void append_any(std::string& out, Type t, const void* p) {
    if (!t || !p) {
        out += "<nil>";
        return;
    }
    Type b = base_type(t);
    switch (b->kind) {
    case Type_Kind::Bool: out += *get_bool(b, p) ? "true" : "false"; return;
    case Type_Kind::Integer:
        // Going through u64 keeps a value with its top bit set from printing as negative.
        if (!b->is_signed && b->size == 8) out += std::to_string(static_cast<u64>(*get_int(b, p)));
        else out += std::to_string(*get_int(b, p));
        return;
    case Type_Kind::Float:
        // Narrowing back to f32 selects that width's shorter digits.
        if (b->size == 4) out += shortest(static_cast<f32>(*get_float(b, p)));
        else out += shortest(*get_float(b, p));  // a half widens exactly, and prints shortest as f64
        return;
    case Type_Kind::String: out += *get_string(b, p); return;
    case Type_Kind::Enum: out += enum_to_string(b, *get_int(b, p)); return;
    case Type_Kind::Fixed_Array:
    case Type_Kind::Dynamic_Array: {
        out += '[';
        const usize n = array_length(b, p);
        for (usize i = 0; i < n; ++i) {
            if (i) out += ", ";
            append_any(out, b->elem(), array_element(b, p, i));
        }
        out += ']';
        return;
    }
    case Type_Kind::Record: {
        out += b->name;
        out += '{';
        bool first = true;
        for (const Field& f : b->fields()) {
            if (!first) out += ", ";
            first = false;
            out += f.name;
            out += " = ";
            append_any(out, f.type(), static_cast<const u8*>(p) + f.offset);
        }
        out += '}';
        return;
    }
    case Type_Kind::Pointer: {
        // Prints the address stored at `p` without following it, so records that point at each
        // other cannot cause endless recursion.
        const void* target;
        std::memcpy(&target, p, sizeof target);
        out += target ? fmt::format("{}", target) : "nil";
        return;
    }
    case Type_Kind::Named: break;
    }
    out += "<?>";
}

}  // namespace

std::string format_float(f64 v) { return shortest(v); }
std::string format_float(f32 v) { return shortest(v); }

std::string format_any(Any value) {
    std::string out;
    append_any(out, value.type, value.data);
    return out;
}

}  // namespace core
