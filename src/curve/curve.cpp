#include "curve/curve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <fmt/format.h>

#include "core/context.h"

namespace curve {

// ---- Assertions --------------------------------------------------------------------------------------

namespace {

void default_assertion(std::string_view message, const std::source_location& location) {
    core::log(core::Fatal, fmt::format("Runtime assertion: {}", message), location);
    std::fprintf(stderr, "A fatal error occurred:\nRuntime assertion: %.*s\nat %s(%u)\n", static_cast<int>(message.size()),
                 message.data(), location.file_name(), static_cast<unsigned>(location.line()));
    std::fflush(stderr);
    std::abort();
}

Assertion_Proc assertion_proc = default_assertion;

}  // namespace

Assertion_Proc set_assertion_proc(Assertion_Proc proc) {
    Assertion_Proc previous = assertion_proc;
    assertion_proc = proc ? proc : default_assertion;
    return previous;
}

void runtime_assertion(std::string_view message, const std::source_location& location) {
    assertion_proc(message, location);
}

// ---- Keys --------------------------------------------------------------------------------------------

namespace {

Key* new_key() {
    void* p = core::mem_alloc(sizeof(Key), alignof(Key), core::context().allocator);
    return p ? ::new (p) Key{} : nullptr;
}

void free_key(Key* key) {
    if (!key) return;
    key->~Key();
    core::mem_free(key, core::context().allocator);
}

// Inserts a new key and returns it (none when it cannot be allocated).
Key* insert_key(Key_List* keys, bool stepped, f64 position, f64 value) {
    Key* key = new_key();
    if (!key) return nullptr;
    key->value = value;
    key->position = position;
    key->handle_type = Tangent_Handle_Type::Auto_Clamped;
    key->tangents[0] = Tangent{Tangent_Mode::Bezier, -3.0, 0};
    key->tangents[1] = Tangent{Tangent_Mode::Bezier, 3.0, 0};

    if (stepped) {
        key->tangents[0].mode = Tangent_Mode::Constant;
        key->tangents[1].mode = Tangent_Mode::Constant;
    } else if (!keys->empty()) {
        // The key at or before the new position (the later among equals), else the first key.
        const Key* reference = nullptr;
        for (const Key* k : *keys)
            if (k->position <= position && (!reference || k->position >= reference->position)) reference = k;
        if (!reference) reference = keys->front();
        key->tangents[0].mode = reference->tangents[1].mode;
        key->tangents[1].mode = reference->tangents[0].mode;
    }

    keys->push_back(key);
    std::stable_sort(keys->begin(), keys->end(), [](const Key* a, const Key* b) { return a->position < b->position; });
    update_key_tangents(*keys);
    return key;
}

}  // namespace

void add_key_to_array(Key_List* keys, bool stepped, f64 position, f64 value) { insert_key(keys, stepped, position, value); }

void remove_key_from_array(Key_List* keys, Key* key, bool free_it) {
    auto at = std::find(keys->begin(), keys->end(), key);
    if (at == keys->end()) {
        runtime_assertion(fmt::format("Key does not exist in array: {}", fmt::ptr(key)));
        return;
    }
    keys->erase(at);
    if (free_it) free_key(key);
}

void clear_keys_array(Key_List* keys) {
    for (Key* k : *keys) free_key(k);
    keys->clear();
}

void update_key_tangents(std::span<Key* const> keys) {
    const usize n = keys.size();
    if (n < 2) return;
    for (usize i = 0; i < n; ++i) {
        Key* k = keys[i];
        if (k->handle_type != Tangent_Handle_Type::Auto_Clamped && k->handle_type != Tangent_Handle_Type::Auto_Vectored)
            continue;
        if (i == 0 || i == n - 1) {
            const f64 d = i == 0 ? keys[1]->position - k->position : k->position - keys[n - 2]->position;
            const f64 c = std::min(d * 0.5, 3.0);
            k->tangents[0].delta_time = -c;
            k->tangents[0].delta_value = 0;
            k->tangents[1].delta_time = c;
            k->tangents[1].delta_value = 0;
            continue;
        }
        const Key* p = keys[i - 1];
        const Key* nx = keys[i + 1];
        const f64 s = std::max(std::fabs(nx->position - p->position) * 0.5, 0.001);
        const f64 h = s * 0.5;
        const f64 a = std::sqrt(std::min(std::fabs(p->position - k->position) / s, 1.0));
        const f64 b = std::sqrt(std::min(std::fabs(k->position - nx->position) / s, 1.0));
        Tangent& left = k->tangents[0];
        Tangent& right = k->tangents[1];
        left.delta_time = -std::min(h * a, 3.0);
        right.delta_time = std::min(h * b, 3.0);
        left.delta_value = (p->value - k->value) * 0.5 * a;
        right.delta_value = (nx->value - k->value) * 0.5 * b;
        if (k->handle_type == Tangent_Handle_Type::Auto_Clamped) {
            // A neighbour at the key's own position leaves that side no time to rise in: its slope
            // counts as 0 rather than 0/0.
            auto slope = [](const Tangent& side) { return side.delta_time == 0 ? 0.0 : side.delta_value / side.delta_time; };
            const f64 g = (slope(right) + slope(left)) * 0.5;
            left.delta_value = left.delta_time * g;
            right.delta_value = right.delta_time * g;
        }
    }
}

// ---- Presets -----------------------------------------------------------------------------------------

namespace {

// One key of a preset layout. Tangents are set only where `set_left` / `set_right` say so; `free`
// makes the handle Free and `linear` both tangent modes Linear.
struct Preset_Key {
    f64 position;
    f64 value;
    bool free = false;
    bool linear = false;
    bool set_left = false;
    Tangent left{};
    bool set_right = false;
    Tangent right{};
};

// Adds the key and applies its settings to the key just added, wherever sorting placed it.
void add_preset_key(Key_List* keys, const Preset_Key& pk) {
    Key* added = insert_key(keys, false, pk.position, pk.value);
    if (!added) return;
    if (pk.linear) {
        added->tangents[0].mode = Tangent_Mode::Linear;
        added->tangents[1].mode = Tangent_Mode::Linear;
    }
    if (pk.free) added->handle_type = Tangent_Handle_Type::Free;
    if (pk.set_left) {
        added->tangents[0].delta_time = pk.left.delta_time;
        added->tangents[0].delta_value = pk.left.delta_value;
    }
    if (pk.set_right) {
        added->tangents[1].delta_time = pk.right.delta_time;
        added->tangents[1].delta_value = pk.right.delta_value;
    }
}

Preset_Key plain(f64 position, f64 value) { return Preset_Key{position, value}; }

Preset_Key free_key_with(f64 position, f64 value, bool set_left, f64 lt, f64 lv, bool set_right, f64 rt, f64 rv) {
    Preset_Key k{position, value};
    k.free = true;
    k.set_left = set_left;
    k.left = Tangent{Tangent_Mode::Bezier, lt, lv};
    k.set_right = set_right;
    k.right = Tangent{Tangent_Mode::Bezier, rt, rv};
    return k;
}

// A Free key with both tangent modes Linear.
Preset_Key linear_key_with(f64 position, f64 value, bool set_left, f64 lt, f64 lv, bool set_right, f64 rt, f64 rv) {
    Preset_Key k = free_key_with(position, value, set_left, lt, lv, set_right, rt, rv);
    k.linear = true;
    return k;
}

}  // namespace

void apply_curve_preset_to_keys(Key_List* keys, Curve_Preset preset) {
    clear_keys_array(keys);
    std::vector<Preset_Key> layout;
    switch (preset) {
    case Curve_Preset::All_on: layout = {plain(0, 1), plain(1, 1)}; break;
    case Curve_Preset::All_off: layout = {plain(0, 0), plain(1, 0)}; break;
    case Curve_Preset::Ramp_up:
        layout = {free_key_with(0, 0, false, 0, 0, true, 0.25, 0.25), free_key_with(1, 1, true, -0.25, -0.25, false, 0, 0)};
        break;
    case Curve_Preset::Ramp_down:
        layout = {free_key_with(0, 1, false, 0, 0, true, 0.25, -0.25), free_key_with(1, 0, true, -0.25, 0.25, false, 0, 0)};
        break;
    case Curve_Preset::Ramp_up_down:
        layout = {free_key_with(0, 0, false, 0, 0, true, 0.25, 0.5), free_key_with(0.5, 1, true, -0.25, -0.5, true, 0.25, -0.5),
                  free_key_with(1, 0, true, -0.25, 0.5, false, 0, 0)};
        break;
    case Curve_Preset::Ramp_down_up:
        layout = {free_key_with(0, 1, false, 0, 0, true, 0.25, -0.5), free_key_with(0.5, 0, true, -0.25, 0.5, true, 0.25, 0.5),
                  free_key_with(1, 1, true, -0.25, -0.5, false, 0, 0)};
        break;
    default: return;
    }
    for (const Preset_Key& k : layout) add_preset_key(keys, k);
}

void apply_ramp_preset_to_keys(Key_List* keys, Ramp_type preset) {
    clear_keys_array(keys);
    // Shorthands: L a Linear Free key, S a Free key; each with its left and right handles where set.
    auto L = linear_key_with;
    auto S = free_key_with;
    std::vector<Preset_Key> layout;
    switch (preset) {
    case Ramp_type::All_on: layout = {plain(0, 1), plain(1, 1)}; break;
    case Ramp_type::All_off: layout = {plain(0, 0), plain(1, 0)}; break;
    case Ramp_type::All_halfway: layout = {plain(0, 0.5), plain(1, 0.5)}; break;
    case Ramp_type::Ramp_up: layout = {L(0, 0, false, 0, 0, true, 0.25, 0), L(1, 1, true, -0.25, 0, false, 0, 0)}; break;
    case Ramp_type::Ramp_up_smooth:
        layout = {S(0, 0, false, 0, 0, true, 0.25, 0), S(1, 1, true, -0.25, 0, false, 0, 0)};
        break;
    case Ramp_type::Ramp_down: layout = {L(0, 1, false, 0, 0, true, 0.25, 0), L(1, 0, true, -0.25, 0, false, 0, 0)}; break;
    case Ramp_type::Ramp_down_smooth:
        layout = {S(0, 1, false, 0, 0, true, 0.25, 0), S(1, 0, true, -0.25, 0, false, 0, 0)};
        break;
    case Ramp_type::Ramp_up_down:
        layout = {L(0, 0, false, 0, 0, true, 0.25, 0), L(0.5, 1, true, -0.25, -0.5, true, 0.25, 0),
                  L(1, 0, true, -0.25, 0, false, 0, 0)};
        break;
    case Ramp_type::Ramp_up_down_smooth:
        layout = {S(0, 0, false, 0, 0, true, 0.25, 0), S(0.5, 1, true, -0.25, 0, true, 0.25, 0),
                  S(1, 0, true, -0.25, 0, false, 0, 0)};
        break;
    case Ramp_type::Ramp_down_up:
        layout = {L(0, 1, false, 0, 0, true, 0.25, 0), L(0.5, 0, true, -0.25, 0, true, 0.25, 0),
                  L(1, 1, true, -0.25, 0, false, 0, 0)};
        break;
    case Ramp_type::Ramp_down_up_smooth:
        layout = {S(0, 1, false, 0, 0, true, 0.25, 0), S(0.5, 0, true, -0.25, 0, true, 0.25, 0),
                  S(1, 1, true, -0.25, 0, false, 0, 0)};
        break;
    case Ramp_type::Ramp_up_short_left: layout = {plain(0, 0), plain(0.25, 1)}; break;
    case Ramp_type::Ramp_down_short_left: layout = {plain(0, 1), plain(0.25, 0)}; break;
    case Ramp_type::Ramp_up_short_right: layout = {plain(0.75, 0), plain(1, 1)}; break;
    case Ramp_type::Ramp_down_short_right: layout = {plain(0.75, 1), plain(1, 0)}; break;
    case Ramp_type::Ramp_up_short_middle: layout = {plain(0.375, 0), plain(0.625, 1)}; break;
    case Ramp_type::Ramp_down_short_middle: layout = {plain(0.375, 1), plain(0.625, 0)}; break;
    case Ramp_type::Ramp_slow_rising:
        layout = {S(0, 0, false, 0, 0, true, 0.5, 0), S(1, 1, true, 0, -0.5, false, 0, 0)};
        break;
    case Ramp_type::Ramp_fast_rising:
        layout = {S(0, 0, false, 0, 0, true, 0, 0.5), S(1, 1, true, -0.5, 0, false, 0, 0)};
        break;
    default: return;
    }
    for (const Preset_Key& k : layout) add_preset_key(keys, k);
}

}  // namespace curve
