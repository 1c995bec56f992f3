// "Mod: Oscillator" (periodic and noise waveforms, and a custom waveform stored with the node) and
// "Mod: Cycle" (a ramp over the full range). Both are functions of the time and their parameters only.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "graph/modulator_internal.h"
#include "graph/modulators.h"

namespace graph {

namespace {

constexpr f64 TAU = 6.283185307179586;

using modulator_internal::clamp_or_low;

struct Point {
    f64 position;
    f64 value;
};

Registry* registry_of(Node* node) { return node && node->info ? node->info->registry : nullptr; }

usize point_count(const Oscillator_Fields* f) {
    return std::min(f->custom_waveform_values.size(), f->custom_waveform_positions.size());
}

// The integer part (toward zero) and the fraction, both with the sign of x.
struct Split {
    f64 whole;
    f64 fraction;
};
Split split(f64 x) {
    const f64 n = std::trunc(x);
    return {n, x - n};
}

f64 wave_value(const Oscillator_Fields* f, usize i, f64 t) {
    const Split x = split(f->phase[i] / 360 + f->frequency[i] * t);
    const f64 frac = x.fraction;
    switch (f->waveforms[i]) {
    case Waveform::Sine: return std::sin(TAU * frac);
    case Waveform::Saw: return 2 * frac - 1;
    case Waveform::Pulse: return frac < 0.5 ? -1 : 1;
    case Waveform::Noise: {
        // Two lattice cells per cycle; the phase picks another sequence instead of shifting this one.
        const Split y = split(2 * f->frequency[i] * t);
        const u32 b = static_cast<u32>(trunc32(y.whole)) + static_cast<u32>(trunc32(f->phase[i] * 10000));
        f64 l[4];
        for (u32 k = 0; k < 4; ++k) l[k] = oscillator_noise(static_cast<i32>(b + k));
        const f64 p = (l[3] - l[2]) - (l[0] - l[1]);
        const f64 q = (l[0] - l[1]) - p;
        const f64 r = l[2] - l[0];
        const f64 g = y.fraction;
        return p * g * g * g + q * g * g + r * g + l[1];
    }
    case Waveform::Random_Saw:
    case Waveform::Random_Pulse:
    case Waveform::Random_Step: {
        const i32 c = trunc32(x.whole + f->phase[i] * 10000);
        if (f->waveforms[i] == Waveform::Random_Step) return oscillator_noise(c);
        const f64 u = (oscillator_noise(c) + 1) / 2;
        if (f->waveforms[i] == Waveform::Random_Saw) return 2 * frac * u - 1;
        return frac >= 0.5 ? 2 * u - 1 : -1;
    }
    case Waveform::Custom: return 2 * get_custom_waveform_value(f, 1 - frac) - 1;
    case Waveform::None:
    default: return 0;
    }
}

}  // namespace

i32 trunc32(f64 x) {
    if (!std::isfinite(x)) return 0;
    f64 r = std::fmod(std::trunc(x), 4294967296.0);  // exact
    if (r < 0) r += 4294967296.0;
    return static_cast<i32>(static_cast<u32>(r));
}

f64 oscillator_noise(i32 n) {
    const u32 un = static_cast<u32>(n);
    const u32 s = (un << 13) ^ un;
    const u32 h = ((s * s * 15731u + 789221u) * s + 1376312589u) & 0x7FFFFFFFu;
    return 1 - static_cast<f64>(h) / 1073741824.0;
}

f64 get_custom_waveform_value(const Oscillator_Fields* f, f64 x) {
    const usize k = point_count(f);
    if (k == 0) return 0.5;
    if (k == 1) return f->custom_waveform_values[0];
    if (std::isnan(x)) return x;

    // Sorted copies in the per-frame temporary memory; points without a position (NaN, from damaged
    // data) cannot be ordered and are left out.
    void* memory = core::mem_alloc(k * sizeof(Point), alignof(Point), core::context().temp_allocator);
    if (!memory) return 0.5;
    Point* points = static_cast<Point*>(memory);
    usize n = 0;
    for (usize i = 0; i < k; ++i) {
        const f64 position = f->custom_waveform_positions[i];
        if (!std::isnan(position)) points[n++] = Point{position, f->custom_waveform_values[i]};
    }
    if (n == 0) return 0.5;
    if (n == 1) return points[0].value;
    std::sort(points, points + n, [](const Point& a, const Point& b) { return a.position < b.position; });

    if (x <= points[0].position) return points[0].value;
    if (x >= points[n - 1].position) return points[n - 1].value;
    usize next = 1;
    while (next < n - 1 && !(points[next].position > x)) ++next;
    const Point& a = points[next - 1];
    const Point& b = points[next];
    const f64 s = (x - a.position) / (b.position - a.position);
    return (1 - s) * a.value + s * b.value;
}

void oscillator_init(Node* node, Oscillator_Fields* f) {
    modulator_internal::call_default_init(node);
    f->custom_waveform_values.push_back(0);
    f->custom_waveform_values.push_back(1);
    f->custom_waveform_positions.push_back(0);
    f->custom_waveform_positions.push_back(1);
}

void oscillator_get_parameters(Node* node, Oscillator_Fields* f, std::string_view tab,
                               std::vector<std::string>* rows) {
    if (modulator_internal::output_tab_rows(tab, rows)) return;
    if (tab != "Main") return;
    if (std::any_of(std::begin(f->waveforms), std::end(f->waveforms), [](Waveform w) { return w == Waveform::Custom; }))
        rows->emplace_back("#custom_waveform");
    modulator_internal::append_parameter_names(node, rows);
}

Modulator_Signal oscillator_modulator_output(Node*, Oscillator_Fields* f, f64 t) {
    Modulator_Signal out;
    for (usize i = 0; i < 3; ++i) {
        const f64 w = clamp_or_low(wave_value(f, i, t), -1, 1);
        out[i] = f->base[i] / 100 + (f->attenuation / 100) * (f->amount[i] / 100) * w;
    }
    return out;
}

void oscillator_write_data(Node* node, Oscillator_Fields* f, qse::Writer* w) {
    if (Registry* r = registry_of(node); r && r->node_default_vtable.write_data) r->node_default_vtable.write_data(node, w);
    qse::write_value(w, qse::Value::of_string("custom_waveform"));
    qse::write_tag(w, qse::Value_Tag::Array);
    const usize k = point_count(f);
    for (usize i = 0; i < k; ++i)
        qse::write_value(w, qse::Value::of_floats({f->custom_waveform_positions[i], f->custom_waveform_values[i]}));
    qse::write_tag(w, qse::Value_Tag::End);
}

void oscillator_read_data(Node* node, Oscillator_Fields* f, qse::Reader* r, const qse::Value& object) {
    if (Registry* reg = registry_of(node); reg && reg->node_default_vtable.read_data)
        reg->node_default_vtable.read_data(node, r, object);
    if (!object.is(qse::Value_Kind::Object)) return;
    for (;;) {
        const qse::Key_Value kv = qse::read_key_value(r, object.level);
        // The Object's End, or damage: a key that is not a string (the end of the data reads as Error).
        if (!kv.ok || !kv.key.is_string()) break;
        if (kv.key.as_string() != "custom_waveform" || !kv.value.is(qse::Value_Kind::Array)) continue;
        f->custom_waveform_positions.clear();
        f->custom_waveform_values.clear();
        for (;;) {
            const qse::Read_Result e = qse::read_array_element(r, kv.value.level);
            if (!e.ok || e.value.is(qse::Value_Kind::Error)) break;
            // Elements of another kind are passed over (containers are skipped by the next read).
            if (!e.value.is(qse::Value_Kind::Float2)) continue;
            f->custom_waveform_positions.push_back(e.value.f[0]);
            f->custom_waveform_values.push_back(e.value.f[1]);
        }
    }
}

void oscillator_write_metadata(Node*, Oscillator_Fields* f, Metadata_Handler* handler) {
    add_metadata_entry_for_slice(handler, "custom_waveform_positions",
                                 std::span<const f64>(f->custom_waveform_positions));
    add_metadata_entry_for_slice(handler, "custom_waveform_values", std::span<const f64>(f->custom_waveform_values));
}

void oscillator_read_metadata(Node*, Oscillator_Fields* f, Metadata_Handler* handler) {
    if (!handler || !handler->entries) return;
    for (const Metadata_Entry& entry : *handler->entries) {
        std::vector<f64>* target = nullptr;
        if (entry.key == "custom_waveform_positions") target = &f->custom_waveform_positions;
        else if (entry.key == "custom_waveform_values") target = &f->custom_waveform_values;
        const auto* bytes = std::get_if<std::span<const u8>>(&entry.value);
        if (!target || !bytes) continue;
        const usize n = bytes->size() / 8;
        target->resize(n);
        for (usize i = 0; i < n; ++i) {
            u64 bits = 0;
            for (usize b = 0; b < 8; ++b) bits |= static_cast<u64>((*bytes)[i * 8 + b]) << (8 * b);
            std::memcpy(&(*target)[i], &bits, 8);
        }
    }
}

void cycle_get_parameters(Node* node, Cycle_Fields*, std::string_view tab, std::vector<std::string>* rows) {
    modulator_internal::default_rows(node, tab, rows);
}

Modulator_Signal cycle_modulator_output(Node*, Cycle_Fields* f, f64 t) {
    Modulator_Signal out;
    for (usize i = 0; i < 3; ++i) {
        const f64 p = f->phase[i] / 360;
        const f64 frac = split(f->frequency[i] * t + p).fraction;
        f64 v = p;
        if (f->modes[i] == Cycle_Mode::Normal) v = frac;
        else if (f->modes[i] == Cycle_Mode::Inverted) v = 1 - frac;
        out[i] = 2 * v - 1;
    }
    return out;
}

}  // namespace graph
