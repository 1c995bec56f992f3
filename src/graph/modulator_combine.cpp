// "Mod: Constant", "Mod: Combine" and "Mod: Time Shift": a fixed signal, and two types that compute
// their signal from the modulators linked to their own input pins (read directly, uncached).
#include <algorithm>

#include "graph/modulator_internal.h"
#include "graph/modulators.h"

namespace graph {

namespace {

Input_Pin* input_pin(Node* node, usize index) {
    return node && index < node->inputs.size() ? node->inputs[index] : nullptr;
}

}  // namespace

void constant_get_parameters(Node* node, Constant_Fields*, std::string_view tab, std::vector<std::string>* rows) {
    modulator_internal::default_rows(node, tab, rows);
}

Modulator_Signal constant_modulator_output(Node*, Constant_Fields* f, f64) {
    return {f->value[0] / 100, f->value[1] / 100, f->value[2] / 100};
}

void combine_get_parameters(Node* node, Combine_Fields*, std::string_view tab, std::vector<std::string>* rows) {
    modulator_internal::default_rows(node, tab, rows);
}

Modulator_Signal combine_modulator_output(Node* node, Combine_Fields* f, f64 t) {
    Modulator_Signal a = sum_linked_signals(input_pin(node, 0), t);  // "Signal A"
    Modulator_Signal b = sum_linked_signals(input_pin(node, 1), t);  // "Signal B"
    const f64 m = f->mix / 100;
    const f64 wa = std::min(1.0, 1 - m);
    const f64 wb = std::min(1.0, 1 + m);
    Modulator_Signal out{0, 0, 0};
    for (usize c = 0; c < 3; ++c) {
        a[c] *= wa;
        b[c] *= wb;
        switch (f->mode) {
        case Combine_Mode::Add: out[c] = a[c] + b[c]; break;
        case Combine_Mode::Subtract: out[c] = a[c] - b[c]; break;
        case Combine_Mode::Multiply: out[c] = a[c] * b[c]; break;
        default: out[c] = 0; break;
        }
    }
    return out;
}

void time_shift_get_parameters(Node* node, Time_Shift_Fields*, std::string_view tab, std::vector<std::string>* rows) {
    modulator_internal::default_rows(node, tab, rows);
}

Modulator_Signal time_shift_modulator_output(Node* node, Time_Shift_Fields* f, f64 t) {
    return sum_linked_signals(input_pin(node, 0), t * f->scale / 100 + f->offset);  // "Signal"
}

}  // namespace graph
