// "Mod: MIDI": a note makes a component jump to 1 and decay once released; a controller makes it follow
// the controller's value. MIDI learn takes the note or controller number from the latest logged message.
#include <algorithm>
#include <cmath>

#include "graph/midi_handler.h"
#include "graph/modulator_internal.h"
#include "graph/modulators.h"

namespace graph {

namespace {

constexpr f64 STEP = 1.0 / 60.0;

void learn(Midi_Fields* f) {
    if (f->pending_midi_learn_idx < 0) return;
    const std::vector<Midi_Message>& log = midi_handler().messages;
    if (log.empty()) return;  // stays armed until a message arrives
    const Midi_Message m = log.back();
    const u8 kind = m[0] & 0xF0;
    const bool triple = f->node_width == Midi_Control_Width::Triple_Channel;
    const i64 idx = f->pending_midi_learn_idx;
    const Integer number{static_cast<f64>(m[1])};
    if (kind == 0xB0 || kind == 0x90) {
        const bool control = kind == 0xB0;
        f->control_type = control ? Midi_Control_Type::Control_Change : Midi_Control_Type::Note_Trigger;
        Integer* target = nullptr;
        if (!triple) target = control ? &f->control_id_solo : &f->note_solo;
        else if (idx <= 2) target = control ? &f->control_id[idx] : &f->note[idx];  // no component past the third
        if (target) *target = number;
    }
    f->pending_midi_learn_idx = -1;
}

}  // namespace

i64 midi_integer(Integer value) {
    const f64 r = std::round(value.value);  // halves away from zero
    if (!(std::fabs(r) <= 9007199254740992.0)) return -1;  // NaN, infinities, beyond 2^53
    return static_cast<i64>(r);
}

void midi_init_node(Node* node, Midi_Fields* f) {
    modulator_internal::call_default_init(node);
    f->pending_midi_learn_idx = -1;
}

void midi_node_update(Node* node, Midi_Fields* f) {
    modulator_internal::call_default_update(node);
    learn(f);

    const bool triple = f->node_width == Midi_Control_Width::Triple_Channel;
    if (f->control_type == Midi_Control_Type::Control_Change) {
        if (triple) {
            for (usize i = 0; i < 3; ++i)
                f->current_value[i] = midi_get_value(midi_integer(f->channel[i]), midi_integer(f->control_id[i]));
        } else {
            const f64 v = midi_get_value(midi_integer(f->channel_solo), midi_integer(f->control_id_solo));
            for (f64& c : f->current_value) c = v;
        }
    } else if (triple) {
        for (usize i = 0; i < 3; ++i) {
            if (midi_get_triggered(midi_integer(f->channel[i]), midi_integer(f->note[i])))
                f->current_value[i] = 1;
            else
                f->current_value[i] = std::max(0.0, f->current_value[i] - f->decay_rate[i] * STEP);
        }
    } else {
        const bool held = midi_get_triggered(midi_integer(f->channel_solo), midi_integer(f->note_solo));
        for (f64& c : f->current_value) c = held ? 1 : std::max(0.0, c - f->decay_rate_solo * STEP);
    }
}

void midi_get_parameters(Node*, Midi_Fields* f, std::string_view tab, std::vector<std::string>* rows) {
    if (modulator_internal::output_tab_rows(tab, rows)) return;
    if (tab != "Main") return;
    const bool control = f->control_type == Midi_Control_Type::Control_Change;
    rows->emplace_back("#no_midi_warning");
    rows->emplace_back("node_width");
    rows->emplace_back("#midi_learn_buttons");
    rows->emplace_back("control_type");
    if (f->node_width == Midi_Control_Width::Triple_Channel) {
        for (const char* row : {"base", "amount", "decay_rate"}) rows->emplace_back(row);
        rows->emplace_back(control ? "control_id" : "note");
        rows->emplace_back("channel");
    } else {
        for (const char* row : {"base_solo", "amount_solo", "decay_rate_solo"}) rows->emplace_back(row);
        rows->emplace_back(control ? "control_id_solo" : "note_solo");
        rows->emplace_back("channel_solo");
    }
    rows->emplace_back("attenuation");
    rows->emplace_back("#last_message");
}

Modulator_Signal midi_modulator_output(Node*, Midi_Fields* f, f64) {
    using modulator_internal::clamp_or_low;
    Modulator_Signal out;
    if (f->node_width == Midi_Control_Width::Triple_Channel) {
        for (usize i = 0; i < 3; ++i)
            out[i] = f->base[i] / 100 + (f->amount[i] / 100) * (f->attenuation / 100) *
                                            clamp_or_low(f->current_value[i], -1, 1);
    } else {
        const f64 v = f->base_solo / 100 +
                      (f->attenuation / 100) * (f->amount_solo / 100) * clamp_or_low(f->current_value[0], -1, 1);
        out = {v, v, v};
    }
    return out;
}

}  // namespace graph
