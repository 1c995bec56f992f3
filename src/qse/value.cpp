/*
 * Builds tagged values and gives views of their string or byte payload. Each constructor sets the
 * kind together with the payload member that belongs to it, and the accessors check the kind
 * before touching the payload. String and byte values hold a pointer and a length into memory
 * owned elsewhere, which must outlive them.
 */
#include "qse/qse.h"

namespace qse {

// `level` is the reader's nesting level inside the container; later reads use it to find their way
// back to this container.
Value Value::object(i64 level) {
    Value v = with_kind(Value_Kind::Object);
    v.level = level;
    return v;
}

Value Value::array(i64 level) {
    Value v = with_kind(Value_Kind::Array);
    v.level = level;
    return v;
}

Value Value::of_bool(bool x) {
    Value v = with_kind(Value_Kind::Bool);
    v.b[0] = x;
    return v;
}

Value Value::of_int(i64 x) {
    Value v = with_kind(Value_Kind::Int);
    v.i[0] = x;
    return v;
}

Value Value::of_float(f64 x) {
    Value v = with_kind(Value_Kind::Float);
    v.f[0] = x;
    return v;
}

namespace {

// Kind of a tuple of n elements whose one-element kind is `single`; None outside 2..4.
Value_Kind tuple_kind(Value_Kind single, usize n) {
    // Also keeps the constructors below from storing more than four elements.
    if (n < 2 || n > 4) return Value_Kind::None;
    // Relies on the kinds of one to four elements being consecutive: for n = 3 the result is
    // `single` + 2.
    return static_cast<Value_Kind>(static_cast<u8>(single) + n - 1);
}

}  // namespace

Value Value::of_bools(std::initializer_list<bool> list) {
    Value v = with_kind(tuple_kind(Value_Kind::Bool, list.size()));
    if (v.kind == Value_Kind::None) return v;
    usize k = 0;
    for (bool x : list) v.b[k++] = x;
    return v;
}

Value Value::of_ints(std::initializer_list<i64> list) {
    Value v = with_kind(tuple_kind(Value_Kind::Int, list.size()));
    if (v.kind == Value_Kind::None) return v;
    usize k = 0;
    for (i64 x : list) v.i[k++] = x;
    return v;
}

Value Value::of_floats(std::initializer_list<f64> list) {
    Value v = with_kind(tuple_kind(Value_Kind::Float, list.size()));
    if (v.kind == Value_Kind::None) return v;
    usize k = 0;
    for (f64 x : list) v.f[k++] = x;
    return v;
}

Value Value::of_string(std::string_view s) {
    Value v = with_kind(Value_Kind::String);
    v.bytes.data = s.data();
    v.bytes.len = s.size();
    return v;
}

Value Value::of_bytes(const void* data, u64 len) {
    Value v = with_kind(Value_Kind::Bytes);
    v.bytes.data = data;
    v.bytes.len = len;
    return v;
}

std::string_view Value::as_string() const {
    // A Bytes value gives an empty view here, the same result as an empty string, so check the
    // kind where the difference matters.
    if (kind != Value_Kind::String) return {};
    return {static_cast<const char*>(bytes.data), static_cast<usize>(bytes.len)};
}

std::span<const u8> Value::as_bytes() const {
    // Strings are accepted too, giving their raw characters.
    if (kind != Value_Kind::String && kind != Value_Kind::Bytes) return {};
    return {static_cast<const u8*>(bytes.data), static_cast<usize>(bytes.len)};
}

}  // namespace qse
