/*
 * Moves typed memory to and from a document by walking runtime type information. `write_any` and
 * `load` recurse in parallel over fixed arrays, enumerations, records and scalars: arrays become
 * Array containers, records become Objects keyed by field name, and enumerations travel as names.
 * Data that does not fit the destination makes `load` return false, whereas a type the format
 * cannot carry stops the program. Loading works in place, so whatever was stored before a mismatch
 * stays stored.
 */
#include <cstdlib>

#include "core/log.h"
#include "core/type_info.h"
#include "qse/qse.h"

namespace qse {

namespace {

using core::Type;
using core::Type_Kind;

// Reached through the type passed in by the program, not through document content, which is why it
// aborts instead of reporting failure.
[[noreturn]] void unsupported_type(Type t) {
    core::log_at(core::Fatal, "Unsupported type: {}", core::type_name(t));
    std::abort();
}

const u8* at(const void* address, usize offset) { return static_cast<const u8*>(address) + offset; }
u8* at(void* address, usize offset) { return static_cast<u8*>(address) + offset; }

// Integers the format carries as scalars: 8, 32 and 64 bits; 16-bit ones only as an enumeration's base.
bool is_scalar_int(Type t) { return t->kind == Type_Kind::Integer && (t->size == 1 || t->size == 4 || t->size == 8); }

}  // namespace

// `t` is the resolved type and decides the compound cases; kinds not handled there fall through to
// the second switch, which looks at `type` itself.
void write_any(Writer* w, const void* address, Type type) {
    Type t = core::base_type(type);
    if (!t) unsupported_type(type);
    switch (t->kind) {
    case Type_Kind::Fixed_Array: {
        Type elem = t->elem();
        write_tag(w, Value_Tag::Array);
        // Elements lie `elem->size` bytes apart: with 4-byte elements, number 3 is at offset 12.
        // The count is not written; the `End` tag marks where the array stops.
        for (usize k = 0; k < t->count; ++k) write_any(w, at(address, k * elem->size), elem);
        write_tag(w, Value_Tag::End);
        return;
    }
    case Type_Kind::Enum: {
        i64 v = core::get_int(t, address).value_or(0);
        write_tag_and_string(w, core::enum_to_string(t, v));
        return;
    }
    case Type_Kind::Record:
        write_tag(w, Value_Tag::Object);
        for (const core::Field& f : t->fields()) {
            // Names go through the writer's string table, so when a record type repeats, a name
            // already recorded costs a 5-byte reference.
            write_tag_and_string(w, f.name);
            write_any(w, at(address, f.offset), f.type());
        }
        write_tag(w, Value_Tag::End);
        return;
    default: break;
    }
    // Scalars go by the type exactly as passed: a named type over a scalar is not resolved here.
    switch (type->kind) {
    case Type_Kind::Bool: write_value(w, Value::of_bool(*core::get_bool(type, address))); return;
    case Type_Kind::Integer:
        // Leaving the switch here leads to the fatal call below, so a plain 16-bit integer is
        // refused.
        if (!is_scalar_int(type)) break;
        write_value(w, Value::of_int(*core::get_int(type, address)));
        return;
    case Type_Kind::Float: write_value(w, Value::of_float(*core::get_float(type, address))); return;
    case Type_Kind::String: write_tag_and_string(w, *core::get_string(type, address)); return;
    default: break;
    }
    unsupported_type(type);
}

namespace {

// An Error read with every byte consumed: the data has ended and every further read is Error again.
bool data_ended(const Reader* r, const Value& v) { return v.is(Value_Kind::Error) && reader_at_end(r); }

// `value` has already been read; for a container, its contents are still ahead in the reader.
// Returning false on a kind mismatch may leave them unread, and the enclosing container's next
// read skips them.
bool load(Reader* r, void* address, Type type, core::Allocator allocator, const Value& value) {
    Type t = core::base_type(type);
    if (!t) unsupported_type(type);
    switch (t->kind) {
    case Type_Kind::Fixed_Array: {
        if (!value.is(Value_Kind::Array)) return false;
        Type elem = t->elem();
        bool ok = true;
        // The loop is bounded by the document, not by `t->count`. If the document has fewer
        // elements, the remaining destination elements keep their old contents and the result can
        // still be true.
        for (usize k = 0;; ++k) {
            Read_Result e = read_array_element(r, value.level);
            if (!e.ok) break;
            // Must come before the element is used: past the end of the data no `End` ever
            // arrives, and the loop would not finish.
            if (data_ended(r, e.value)) return false;
            // Elements beyond the destination's count are read and dropped, keeping the reader in step.
            if (k < t->count && !load(r, at(address, k * elem->size), elem, allocator, e.value)) ok = false;
        }
        return ok;
    }
    case Type_Kind::Enum: {
        if (!value.is_string()) return false;
        Enum_Lookup found = enum_value_from_string(t, value);
        // An unknown name leaves the destination as it was and still counts as success, so one
        // unrecognised enumerator does not fail the whole load.
        if (found.found) core::set_int(t, address, found.value);
        return true;
    }
    case Type_Kind::Record: {
        if (!value.is(Value_Kind::Object)) return false;
        bool ok = true;
        for (;;) {
            Key_Value kv = read_key_value(r, value.level);
            if (!kv.ok) break;
            if (data_ended(r, kv.key) || data_ended(r, kv.value)) return false;
            if (!kv.key.is_string()) {
                ok = false;  // damage: drop the pair, the next read skips whatever it opened
                continue;
            }
            // A key without a matching field is ignored, and a field missing from the document
            // keeps its present value.
            const core::Field* f = core::field_named(t, kv.key.as_string());
            if (f && !load(r, at(address, f->offset), f->type(), allocator, kv.value)) ok = false;
        }
        return ok;
    }
    case Type_Kind::Bool:
        if (!value.is(Value_Kind::Bool)) return false;
        return core::set_bool(t, address, value.b[0]);
    case Type_Kind::Integer:
        if (!is_scalar_int(t)) break;
        if (!value.is(Value_Kind::Int)) return false;
        return core::set_int(t, address, value.i[0]);
    case Type_Kind::Float:
        // Kinds must match exactly, with no conversion: an Int 1 in the document does not load
        // into a float field.
        if (!value.is(Value_Kind::Float)) return false;
        return core::set_float(t, address, value.f[0]);
    case Type_Kind::String:
        if (!value.is_string()) return false;
        return core::set_string(t, address, value.as_string());
    default: break;
    }
    unsupported_type(type);
}

}  // namespace

bool _load_any(Reader* r, void* address, Type type, core::Allocator allocator, const Value& value) {
    return load(r, address, type, allocator, value);
}

// Same load, with the allocator taken from the context current at the time of the call.
bool _load_any(Reader* r, void* address, Type type, const Value& value) {
    return load(r, address, type, core::context().allocator, value);
}

// Test `found` before using the value, since 0 may be a real enumerator.
Enum_Lookup enum_value_from_string(Type type, const Value& value) {
    if (!value.is_string() || !core::is_enum(type)) return {};
    std::optional<i64> v = core::enum_value(type, value.as_string());
    if (!v) return {};
    return {*v, true};
}

}  // namespace qse
