// The gradient in the tagged binary format: one Object with the colour space's name and an Array of
// key Objects.
#include <fmt/format.h>

#include "color_gradient/color_gradient.h"
#include "core/format.h"
#include "qse/qse.h"

namespace color_gradient {

namespace {

// Reads the members of one key Object at `level` into `key`. False when the data end or hold
// something that is not a member key before the Object's End (the key is then not complete).
bool load_key(qse::Reader* r, i64 level, Key* key) {
    for (;;) {
        const qse::Key_Value kv = qse::read_key_value(r, level);
        if (!kv.ok) return true;  // the Object's End
        if (!kv.key.is_string()) return false;
        const std::string_view name = kv.key.as_string();
        if (name == "position") {
            if (kv.value.is(qse::Value_Kind::Float)) key->position = kv.value.f[0];
        } else if (name == "color" || name == "value") {
            if (kv.value.is(qse::Value_Kind::Float4))
                for (usize c = 0; c < 4; ++c) key->color[c] = kv.value.f[c];
        }
    }
}

// Appends one key per Object element of the Array at `level`; other elements are skipped. False when
// the data end or break off inside the Array.
bool load_keys(qse::Reader* r, i64 level, Color_Gradient* gradient) {
    for (;;) {
        const qse::Read_Result element = qse::read_array_element(r, level);
        if (!element.ok) return true;  // the Array's End
        if (element.value.is(qse::Value_Kind::Error)) return false;
        if (!element.value.is(qse::Value_Kind::Object)) continue;
        Key key;
        key.position = 0;
        key.color = {0, 0, 0, 0};
        if (!load_key(r, element.value.level, &key)) return false;
        gradient->keys.push_back(key);
    }
}

}  // namespace

void dump_color_gradient(qse::Writer* w, const Color_Gradient& gradient) {
    qse::write_tag(w, qse::Value_Tag::Object);
    qse::write_value(w, qse::Value::of_string("color_space"));
    const std::string space = fmt::format("{}", gradient.color_space);
    qse::write_value(w, qse::Value::of_string(space));
    qse::write_value(w, qse::Value::of_string("keys"));
    qse::write_tag(w, qse::Value_Tag::Array);
    for (const Key& key : gradient.keys) {
        qse::write_tag(w, qse::Value_Tag::Object);
        qse::write_value(w, qse::Value::of_string("position"));
        qse::write_value(w, qse::Value::of_float(key.position));
        qse::write_value(w, qse::Value::of_string("color"));
        qse::write_value(w, qse::Value::of_floats({key.color[0], key.color[1], key.color[2], key.color[3]}));
        qse::write_tag(w, qse::Value_Tag::End);
    }
    qse::write_tag(w, qse::Value_Tag::End);
    qse::write_tag(w, qse::Value_Tag::End);
}

void load_color_gradient(qse::Reader* r, const qse::Value& object, Color_Gradient* gradient) {
    gradient->keys.clear();
    if (!object.is(qse::Value_Kind::Object)) return;
    for (;;) {
        const qse::Key_Value kv = qse::read_key_value(r, object.level);
        if (!kv.ok) return;
        // A key that is no string is the end of the data or damage; nothing after it can be trusted.
        if (!kv.key.is_string()) return;
        const std::string_view name = kv.key.as_string();
        if (name == "color_space") {
            const qse::Enum_Lookup found = qse::enum_value_from_string(core::type_of<Color_Space>(), kv.value);
            gradient->color_space = found.found ? static_cast<Color_Space>(found.value) : Color_Space::sRGB;
        } else if (name == "keys" && kv.value.is(qse::Value_Kind::Array)) {
            if (!load_keys(r, kv.value.level, gradient)) return;
        }
    }
}

}  // namespace color_gradient
