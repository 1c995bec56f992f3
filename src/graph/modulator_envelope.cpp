// "Mod: ADSR": an attack-decay-sustain-release envelope triggered by its `active` parameter. It steps
// by a fixed 1/60 s per update, so its output follows graph steps, not the timeline position.
#include <cmath>

#include "graph/modulator_internal.h"
#include "graph/modulators.h"

namespace graph {

namespace {

// Attack: positive slopes start slowly; every exponent stays positive whatever the slope.
f64 attack_exponent(f64 k) { return k < 0 ? 1 / (1 - k) : k + 1; }
// Decay and release.
f64 fall_exponent(f64 k) { return k > 0 ? 1 / (1 + k) : 1 - k; }

}  // namespace

Adsr_Step adsr_stage_value(const Adsr_Fields* f, Node_Adsr_State state, f64 e, f64 r, f64 dt) {
    Adsr_Step s{0, state, e + dt};
    switch (state) {
    case Node_Adsr_State::Attack:
        if (e >= f->attack) {
            s = {1, Node_Adsr_State::Decay, 0};
        } else {
            s.value = std::pow(e / f->attack, attack_exponent(f->slopes[0]));
        }
        break;
    case Node_Adsr_State::Decay:
        if (e >= f->decay) {
            s = {f->sustain, Node_Adsr_State::Sustain, 0};
        } else {
            s.value = f->sustain + std::pow(1 - e / f->decay, fall_exponent(f->slopes[1])) * (1 - f->sustain);
        }
        break;
    case Node_Adsr_State::Sustain:
        s.value = f->sustain;
        s.elapsed = e;
        break;
    case Node_Adsr_State::Release:
        if (e >= f->release) {
            s = {0, Node_Adsr_State::None, 0};
        } else {
            s.value = r * std::pow(1 - e / f->release, fall_exponent(f->slopes[2]));
        }
        break;
    case Node_Adsr_State::None:
    default:
        s.value = 0;
        s.elapsed = e;
        break;
    }
    return s;
}

void adsr_update(Node* node, Adsr_Fields* f) {
    modulator_internal::call_default_update(node);
    if (f->prev_active && !f->active) {
        f->state = Node_Adsr_State::Release;
        f->release_value = f->value;
        f->elapsed = 0;
    } else if (!f->prev_active && f->active) {
        f->state = Node_Adsr_State::Attack;
        f->value = 0;
        f->elapsed = 0;
    }
    f->prev_active = f->active;
    const Adsr_Step s = adsr_stage_value(f, f->state, f->elapsed, f->release_value, ADSR_STEP);
    f->value = s.value;
    f->state = s.state;
    f->elapsed = s.elapsed;
}

void adsr_get_parameters(Node*, Adsr_Fields*, std::string_view tab, std::vector<std::string>* rows) {
    if (modulator_internal::output_tab_rows(tab, rows)) return;
    if (tab != "Main") return;
    for (const char* row : {"active", "#space", "base", "amount", "#space", "#envelope_preview", "attack", "decay",
                            "sustain", "release", "#space", "slopes"})
        rows->emplace_back(row);
}

Modulator_Signal adsr_modulator_output(Node*, Adsr_Fields* f, f64) {
    Modulator_Signal out;
    for (usize i = 0; i < 3; ++i) out[i] = f->base[i] / 100 + 2 * f->value * f->amount[i] / 100;
    return out;
}

}  // namespace graph
