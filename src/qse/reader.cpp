#include <cstring>

#include "qse/qse.h"

namespace qse {

namespace {

// Takes n bytes at the reader's position: the hook loads them, the position moves past them.
// Null when they run past the end of the document: the position stays and the reader is failed, so
// every later take is refused too (a cut document is never read on from inside the cut value).
const u8* take(Reader* r, i64 n) {
    if (r->failed) return nullptr;
    i64 size = static_cast<i64>(r->data.size());
    if (n < 0 || r->offset < 0 || r->offset > size || n > size - r->offset) {
        r->failed = true;
        return nullptr;
    }
    i64 end = r->offset + n;
    if (r->read_hook) r->read_hook(r, end);
    const u8* p = r->data.data() + r->offset;
    r->offset = end;
    return p;
}

u32 load_u32(const u8* p) {
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

u64 load_u64(const u8* p) {
    u64 x = 0;
    for (int k = 7; k >= 0; --k) x = x << 8 | p[k];
    return x;
}

Value read_tuple(Reader* r, Value_Kind first_kind, int n, int element_size) {
    const u8* p = take(r, static_cast<i64>(n) * element_size);
    if (!p) return Value::error();
    Value v;
    v.kind = static_cast<Value_Kind>(static_cast<int>(first_kind) + n - 1);
    for (int k = 0; k < n; ++k) {
        if (first_kind == Value_Kind::Bool) {
            v.b[k] = p[k] != 0;
        } else if (first_kind == Value_Kind::Int) {
            v.i[k] = static_cast<i64>(load_u64(p + 8 * k));
        } else {
            u64 bits = load_u64(p + 8 * k);
            std::memcpy(&v.f[k], &bits, 8);
        }
    }
    return v;
}

}  // namespace

void nop_read_hook(Reader*, i64) {}

Read_Result read_length_prefixed(Reader* r, bool as_string) {
    const u8* len_bytes = take(r, 4);
    if (!len_bytes) return {Value::error(), false};
    u32 n = load_u32(len_bytes);
    const u8* p = take(r, n);
    if (!p) return {Value::error(), false};
    return {as_string ? Value::of_string({reinterpret_cast<const char*>(p), n}) : Value::of_bytes(p, n), true};
}

Value read_value(Reader* r) {
    const u8* tag_byte = take(r, 1);
    if (!tag_byte) return Value::error();
    u8 tag = *tag_byte;
    switch (static_cast<Value_Tag>(tag)) {
    case Value_Tag::Error: return Value::error();
    case Value_Tag::Bool:
    case Value_Tag::Bool2:
    case Value_Tag::Bool3:
    case Value_Tag::Bool4: return read_tuple(r, Value_Kind::Bool, tag, 1);
    case Value_Tag::Int:
    case Value_Tag::Int2:
    case Value_Tag::Int3:
    case Value_Tag::Int4: return read_tuple(r, Value_Kind::Int, tag - 4, 8);
    case Value_Tag::Float:
    case Value_Tag::Float2:
    case Value_Tag::Float3:
    case Value_Tag::Float4: return read_tuple(r, Value_Kind::Float, tag - 8, 8);
    case Value_Tag::Bytes:
    case Value_Tag::String: {
        Read_Result res = read_length_prefixed(r, tag == static_cast<u8>(Value_Tag::String));
        return res.ok ? res.value : Value::error();
    }
    case Value_Tag::String_Ref: {
        const u8* p = take(r, 4);
        if (!p) return Value::error();
        // Read the string at the recorded position, then come back to the byte after the reference.
        // An unresolvable reference also comes back, so reading never re-enters bytes already read;
        // it spoils only its own value (the document itself goes on after it), so it fails nothing.
        i64 after = r->offset;
        r->offset = static_cast<i64>(load_u32(p));
        Read_Result res = read_length_prefixed(r, true);
        r->offset = after;
        r->failed = false;
        return res.ok ? res.value : Value::error();
    }
    case Value_Tag::Array: r->level += 1; return Value::array(r->level);
    case Value_Tag::Object: r->level += 1; return Value::object(r->level);
    case Value_Tag::End: r->level -= 1; return Value::end();
    }
    return Value{};  // tags 19..255: a value of no kind; only the tag byte is consumed
}

namespace {

// Consumes whatever the caller left unread of containers nested in the one at `level`.
void skip_to_level(Reader* r, i64 level) {
    while (r->level != level) {
        if (read_value(r).is(Value_Kind::Error)) break;
    }
}

}  // namespace

Key_Value read_key_value(Reader* r, i64 level) {
    skip_to_level(r, level);
    Key_Value kv;
    kv.key = read_value(r);
    if (kv.key.is(Value_Kind::End)) return kv;
    kv.value = read_value(r);
    if (kv.value.is(Value_Kind::End)) return kv;
    kv.ok = true;
    return kv;
}

Read_Result read_array_element(Reader* r, i64 level) {
    skip_to_level(r, level);
    Read_Result res;
    res.value = read_value(r);
    res.ok = !res.value.is(Value_Kind::End);
    return res;
}

bool value_is_whole(std::span<const u8> bytes) {
    Reader r = memory_reader(bytes);
    const Value top = read_value(&r);
    if (top.is(Value_Kind::Object) || top.is(Value_Kind::Array)) {
        // Every read moves on by at least one byte or fails for good, so this ends.
        while (!r.failed && r.level >= top.level) read_value(&r);
    }
    return !r.failed && !top.is(Value_Kind::Error);
}

}  // namespace qse
