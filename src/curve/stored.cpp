// The stored form of a key list: the key-curve Array of the tagged binary format.
#include <new>

#include "core/context.h"
#include "curve/curve.h"
#include "qse/qse.h"

namespace curve {

namespace {

// Keys inside an Object are plain String values, so a call here has to be followed by exactly one
// value or the reader's pairing of keys with values shifts.
void write_key(qse::Writer* w, std::string_view key) { qse::write_value(w, qse::Value::of_string(key)); }

void write_float(qse::Writer* w, std::string_view key, f64 value) {
    write_key(w, key);
    qse::write_value(w, qse::Value::of_float(value));
}

// Enumerations are stored by member name, which keeps stored data independent of the numbers
// behind the names. A value with no name still writes an empty String, so the key is never left
// without a value.
template <class E>
void write_enum(qse::Writer* w, std::string_view key, E value) {
    write_key(w, key);
    const auto name = core::enum_to_name(value);
    qse::write_value(w, qse::Value::of_string(name ? *name : std::string_view{}));
}

// The member of E named by a String value; the first member (value 0) for any other name.
template <class E>
E read_enum(const qse::Value& value) {
    // The lookup goes through the type information of E. An unknown handle type therefore reads as
    // Aligned and an unknown tangent mode as Bezier.
    const qse::Enum_Lookup found = qse::enum_value_from_string(core::type_of<E>(), value);
    return found.found ? static_cast<E>(found.value) : static_cast<E>(0);
}

// Reads the members of one key Object into the key.
void load_key(qse::Reader* r, i64 level, Key* key) {
    // Members that are absent or of the wrong kind leave the key's current field alone, and a
    // repeated member overwrites the earlier one.
    for (;;) {
        const qse::Key_Value kv = qse::read_key_value(r, level);
        if (!kv.ok || !kv.key.is_string()) return;
        const std::string_view name = kv.key.as_string();
        const qse::Value& v = kv.value;
        if (name == "value") {
            if (v.is(qse::Value_Kind::Float)) key->value = v.f[0];
        } else if (name == "position") {
            if (v.is(qse::Value_Kind::Float)) key->position = v.f[0];
        } else if (name == "handle_type") {
            if (v.is_string()) key->handle_type = read_enum<Tangent_Handle_Type>(v);
        } else if (name == "tangent_left" || name == "tangent_right") {
            // The tangent's members come next in the reader, so they are read at the nested level
            // before this loop asks for the key's next member. The whole side is replaced: members
            // missing from the stored tangent become those of a default Tangent.
            if (v.is(qse::Value_Kind::Object)) key->tangents[name == "tangent_left" ? 0 : 1] = load_tangent(r, v.level);
        }
    }
}

}  // namespace

void dump_tangent(qse::Writer* w, const Tangent& tangent) {
    qse::write_tag(w, qse::Value_Tag::Object);
    write_enum(w, "mode", tangent.mode);
    write_float(w, "delta_time", tangent.delta_time);
    write_float(w, "delta_value", tangent.delta_value);
    qse::write_tag(w, qse::Value_Tag::End);
}

void dump_curve_keys(qse::Writer* w, std::span<Key* const> keys) {
    qse::write_tag(w, qse::Value_Tag::Array);
    for (const Key* key : keys) {
        qse::write_tag(w, qse::Value_Tag::Object);
        write_float(w, "value", key->value);
        write_float(w, "position", key->position);
        write_enum(w, "handle_type", key->handle_type);
        write_key(w, "tangent_left");
        // Index 0 is the left side and 1 the right, the same mapping that load_key uses.
        dump_tangent(w, key->tangents[0]);
        write_key(w, "tangent_right");
        dump_tangent(w, key->tangents[1]);
        qse::write_tag(w, qse::Value_Tag::End);
    }
    qse::write_tag(w, qse::Value_Tag::End);
}

// When reading stops early, the members read so far are returned and the rest keep their defaults.
Tangent load_tangent(qse::Reader* r, i64 level) {
    Tangent tangent{};
    for (;;) {
        const qse::Key_Value kv = qse::read_key_value(r, level);
        if (!kv.ok || !kv.key.is_string()) break;
        const std::string_view name = kv.key.as_string();
        const qse::Value& v = kv.value;
        if (name == "mode") {
            if (v.is_string()) tangent.mode = read_enum<Tangent_Mode>(v);
        } else if (name == "delta_time") {
            if (v.is(qse::Value_Kind::Float)) tangent.delta_time = v.f[0];
        } else if (name == "delta_value") {
            if (v.is(qse::Value_Kind::Float)) tangent.delta_value = v.f[0];
        }
    }
    return tangent;
}

void load_curve_keys(qse::Reader* r, i64 level, Key_List* keys) {
    // The list owns its keys; the ones it held are replaced, not leaked.
    clear_keys_array(keys);
    for (;;) {
        const qse::Read_Result element = qse::read_array_element(r, level);
        if (!element.ok || element.value.is(qse::Value_Kind::Error) || element.value.is(qse::Value_Kind::None)) break;
        // A foreign element is passed over without ending the list: a Float followed by an Object
        // loads one key.
        if (!element.value.is(qse::Value_Kind::Object)) continue;
        void* memory = core::mem_alloc(sizeof(Key), alignof(Key), core::context().allocator);
        // On allocation failure the list keeps the keys loaded so far; the caller gets no signal.
        if (!memory) break;
        Key* key = ::new (memory) Key{};
        load_key(r, element.value.level, key);
        // The key is added even when load_key stopped early, so the list owns it and no allocated
        // key is lost.
        keys->push_back(key);
    }
}

}  // namespace curve
