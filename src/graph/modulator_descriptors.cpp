// The descriptors of the eight modulator node types (labels, descriptions, tabs, pins and parameter
// tables), the flattened run-time description of their records, and what the types share: the sum of
// linked signals and the rows of the "Output" tab.
#include <array>

#include <fmt/format.h>

#include "graph/modulator_internal.h"
#include "graph/modulators.h"

namespace graph {

Modulator_Signal sum_linked_signals(Input_Pin* pin, f64 t) {
    Modulator_Signal sum{0, 0, 0};
    if (!pin) return sum;
    for (Output_Pin* out : pin->inputs()) {
        Node* source = out ? out->parent : nullptr;
        if (!source || source->disabled || !source->on || !source->vtable || !source->vtable->modulator_output)
            continue;
        const Modulator_Signal s = source->vtable->modulator_output(source, t);
        for (usize c = 0; c < 3; ++c) sum[c] += s[c];
    }
    return sum;
}

namespace modulator_internal {

bool output_tab_rows(std::string_view tab, std::vector<std::string>* rows) {
    if (tab != "Output") return false;
    rows->emplace_back("#modulator_output");
    return true;
}

void append_parameter_names(Node* node, std::vector<std::string>* rows) {
    if (!node || !node->info) return;
    for (i64 i = 0; i < node->info->parameter_count; ++i)
        if (const Parameter_Info* p = get_parameter_info(node, i)) rows->push_back(p->name);
}

void default_rows(Node* node, std::string_view tab, std::vector<std::string>* rows) {
    if (output_tab_rows(tab, rows)) return;
    if (tab == "Main") append_parameter_names(node, rows);
}

Registry* registry_of(Node* node) { return node && node->info ? node->info->registry : nullptr; }

void call_default_init(Node* node) {
    Registry* r = registry_of(node);
    if (r && r->node_default_vtable.init) r->node_default_vtable.init(node);
}

void call_default_update(Node* node) {
    Registry* r = registry_of(node);
    if (r && r->node_default_vtable.update) r->node_default_vtable.update(node);
}

}  // namespace modulator_internal

namespace {

constexpr i64 NEITHER = 0;
constexpr i64 BOTH = 1;
constexpr i64 MIN_ONLY = 3;

Parameter_Info param(std::string name, std::string label, std::string unit, f64 min, f64 max, Parameter_Default def,
                     i64 limit, f64 power, std::string description) {
    Parameter_Info p;
    p.name = std::move(name);
    p.label = std::move(label);
    p.unit = std::move(unit);
    p.min = min;
    p.max = max;
    p.default_value = std::move(def);
    p.limit_mode = limit;
    p.power = power;
    p.description = std::move(description);
    return p;
}

Parameter_Default f3(f64 a, f64 b, f64 c) { return Parameter_Default::of(std::array<f64, 3>{a, b, c}); }
Parameter_Default i3(f64 a, f64 b, f64 c) {
    return Parameter_Default::of(std::array<Integer, 3>{Integer{a}, Integer{b}, Integer{c}});
}

Pin_Info signal_pin(std::string label, std::string description) {
    Pin_Info p;
    p.base.label = std::move(label);
    p.base.description = std::move(description);
    return p;
}

// What every modulator descriptor shares: switchable, the tabs "Output" and "Main", one output pin.
Node_Info modulator_info(std::string label, std::string description,
                         std::string output_description = "Signal to send to exposed parameter(s)") {
    Node_Info info;
    info.base.label = std::move(label);
    info.base.description = std::move(description);
    info.base.tabs = {"Output", "Main"};
    info.base.toggleable = true;
    info.output_pins = {signal_pin("Signal", std::move(output_description))};
    return info;
}

const std::string BASE_DESCRIPTION = "Center value for the parameter";

}  // namespace

Node_Info adsr_node_info_base() {
    Node_Info info = modulator_info("Mod: ADSR", "Outputs the result of an ADSR envelope");
    info.parameters = {
        param("active", "Active", "", 0, 0, Parameter_Default::of(false), NEITHER, 1,
              "Triggers the envelope. When enabled the envelope is triggered and enters the 'attack' phase; when "
              "disabled the envelope enters the 'release' phase"),
        param("base", "Base", "%", -100, 100, f3(0, 0, 0), NEITHER, 1, BASE_DESCRIPTION),
        param("amount", "Amount", "%", -100, 100, f3(25, 25, 25), NEITHER, 1, "ADSR modifier amount for the value"),
        param("attack", "Attack", "s", 0, 4, Parameter_Default::of(0.15), MIN_ONLY, 2, "Envelope's attack value"),
        param("decay", "Decay", "s", 0, 4, Parameter_Default::of(0.2), MIN_ONLY, 2, "Envelope's decay value"),
        param("sustain", "Sustain", "", 0, 1, Parameter_Default::of(0.5), BOTH, 1, "Envelope's sustain value"),
        param("release", "Release", "s", 0, 4, Parameter_Default::of(0.2), MIN_ONLY, 2, "Envelope's release value"),
        param("slopes", "Slope", "", -5, 5, f3(0, 0, 0), NEITHER, 1, "Envelope's attack decay release slope"),
    };
    return info;
}

Node_Info oscillator_node_info_base() {
    Node_Info info = modulator_info(
        "Mod: Oscillator",
        "Uses an oscillator to generate a waveform signal which can be used to drive the values of exposed "
        "parameters on other nodes. Supports various wave forms such as sine and noise.");
    info.parameters = {
        param("waveforms.0", "Waveform X", "", 0, 0, Parameter_Default::of(Waveform::Sine), NEITHER, 1,
              "Waveform for the first oscillator"),
        param("waveforms.1", "Waveform Y", "", 0, 0, Parameter_Default::of(Waveform::Sine), NEITHER, 1,
              "Waveform for the second oscillator"),
        param("waveforms.2", "Waveform Z", "", 0, 0, Parameter_Default::of(Waveform::Sine), NEITHER, 1,
              "Waveform for the third oscillator"),
        param("base", "Base", "%", -100, 100, f3(0, 0, 0), NEITHER, 1, BASE_DESCRIPTION),
        param("frequency", "Frequency", "Hz", 0.001, 10, f3(1, 1, 1), NEITHER, 2, "Frequency of the oscillators"),
        param("phase", "Phase", "°", 0, 360, f3(0, 0, 0), NEITHER, 1, "Phase of the oscillators"),
        param("amount", "Amount", "%", -100, 100, f3(100, 100, 100), NEITHER, 1,
              "Oscillator modifier amount for the value"),
        param("attenuation", "Attenuation", "%", 0, 100, Parameter_Default::of(100.0), NEITHER, 1,
              "Amount multiplier for all oscillators"),
    };
    return info;
}

Node_Info cycle_node_info_base() {
    Node_Info info = modulator_info(
        "Mod: Cycle",
        "Outputs a constantly linearly increasing (or decreasing) value for the full range of the output "
        "parameter. This node can be used to quickly set up automatic rotations.");
    info.parameters = {
        param("modes.0", "Mode 1", "", 0, 0, Parameter_Default::of(Cycle_Mode::Normal), NEITHER, 1,
              "Mode for the first parameter output"),
        param("modes.1", "Mode 2", "", 0, 0, Parameter_Default::of(Cycle_Mode::Normal), NEITHER, 1,
              "Mode for the second parameter output"),
        param("modes.2", "Mode 3", "", 0, 0, Parameter_Default::of(Cycle_Mode::Normal), NEITHER, 1,
              "Mode for the third parameter output"),
        param("frequency", "Frequency", "Hz", 0.001, 10, f3(1, 1, 1), NEITHER, 2, "Frequency of the cycles"),
        param("phase", "Phase", "°", 0, 360, f3(180, 180, 180), NEITHER, 1, "Phase of the cycles"),
    };
    return info;
}

Node_Info constant_node_info_base() {
    Node_Info info = modulator_info(
        "Mod: Constant",
        "Generates a signal of a constant value which can be sent to pin-exposed parameters of other nodes.\n\n"
        "Allows synced parameters between nodes or acts a 'base' when used on the same input as other "
        "modulator nodes");
    info.parameters = {
        param("value", "Value", "%", -100, 100, f3(0, 0, 0), NEITHER, 1, "Outputted modulation value"),
    };
    return info;
}

Node_Info combine_node_info_base() {
    Node_Info info = modulator_info("Mod: Combine", "Combines the signal from two modulator nodes");
    info.parameters = {
        param("mode", "Mode", "", 0, 0, Parameter_Default::of(Combine_Mode::Add), NEITHER, 1,
              "Means of which to combine the two modulators"),
        param("mix", "Mix", "%", -100, 100, Parameter_Default::of(0.0), NEITHER, 1,
              "Mix of the two inputs: -100% is the first input only, 100% is the second input only; 0% is an "
              "equal mix of the two"),
    };
    info.input_pins = {signal_pin("Signal A", "First modulator input signal"),
                       signal_pin("Signal B", "Second modulator input signal")};
    return info;
}

Node_Info time_shift_node_info_base() {
    Node_Info info = modulator_info(
        "Mod: Time Shift",
        "Shifts the signal of a modulator backwards or forwards in time. Useful for creating shapes that follow "
        "each others exact paths, but with a delay.",
        "Signal to send to exposed parameter(s).");
    info.parameters = {
        param("offset", "Temporal offset", "s", -2, 2, Parameter_Default::of(0.0), NEITHER, 3,
              "The amount of time in seconds that the input signal is offset by. This allows you to shift time "
              "forwards or backwards."),
        param("scale", "Temporal scale", "%", 0, 300, Parameter_Default::of(100.0), MIN_ONLY, 2,
              "The speed at which time moves."),
    };
    info.input_pins = {signal_pin("Signal", "Modulator input signal.")};
    return info;
}

Node_Info math_node_info_base() {
    Node_Info info = modulator_info("Mod: Math", "Outputs a signal the result of mathematical expressions");
    auto input = [](int k, char letter, const char* label) {
        return param(fmt::format("ins.{}", k), label, "", -1, 1, f3(0, 0, 0), NEITHER, 1,
                     fmt::format("Sliders which can be referenced in the expressions by using the variable {0}. "
                                 "Specific components can be accessed by using {0}.x, {0}.y, and {0}.z",
                                 letter));
    };
    info.parameters = {
        input(0, 'a', "Input A"),
        input(1, 'b', "Input B"),
        input(2, 'c', "Input C"),
        param("expressions.0", "Expression 1", "", 0, 0, Parameter_Default::of("a.x"), NEITHER, 1,
              "Expression for the first component"),
        param("expressions.1", "Expression 2", "", 0, 0, Parameter_Default::of("a.y"), NEITHER, 1,
              "Expression for the second component"),
        param("expressions.2", "Expression 3", "", 0, 0, Parameter_Default::of("a.z"), NEITHER, 1,
              "Expression for the third component"),
    };
    return info;
}

Node_Info midi_node_info_base() {
    Node_Info info = modulator_info("Mod: MIDI", "Uses a midi channel to modulate parameters of other nodes");
    const std::string decay = "Decay rate of the value";
    const std::string amount = "Oscillator modifier amount for the value";
    info.parameters = {
        param("node_width", "Component count", "", 0, 0, Parameter_Default::of(Midi_Control_Width::Single_Channel),
              NEITHER, 1, "Toggle between 3 outputs or a single output"),
        param("control_type", "Midi event", "", 0, 0, Parameter_Default::of(Midi_Control_Type::Note_Trigger), NEITHER,
              1, "Select the type of events that will modify the values"),
        param("base", "Base", "%", -100, 100, f3(0, 0, 0), NEITHER, 1, BASE_DESCRIPTION),
        param("decay_rate", "Decay rate", "Unit per second", 0.001, 10, f3(0.5, 0.5, 0.5), NEITHER, 5, decay),
        param("note", "Note", "", 0, 127, i3(60, 62, 64), NEITHER, 1, "Trigger note"),
        param("control_id", "Control ID", "", 0, 127, i3(60, 62, 64), NEITHER, 1, "Control ID to track"),
        param("channel", "Channel", "", -1, 15, i3(-1, -1, -1), NEITHER, 1, "Trigger channel"),
        param("amount", "Amount", "%", -100, 100, f3(25, 25, 25), NEITHER, 1, amount),
        param("attenuation", "Attenuation", "%", 0, 100, Parameter_Default::of(100.0), NEITHER, 1,
              "Amount multiplier for all oscillators"),
        param("base_solo", "Base", "%", -100, 100, Parameter_Default::of(0.0), NEITHER, 1, BASE_DESCRIPTION),
        param("decay_rate_solo", "Decay rate", "Unit per second", 0.001, 10, Parameter_Default::of(0.5), NEITHER, 5,
              decay),
        param("note_solo", "Note", "", 0, 127, Parameter_Default::of(Integer{60}), NEITHER, 1, "Trigger note"),
        param("control_id_solo", "Control ID", "", 0, 127, Parameter_Default::of(Integer{60}), NEITHER, 1,
              "Control ID to track"),
        param("channel_solo", "Channel", "", -1, 15, Parameter_Default::of(Integer{-1}), NEITHER, 1,
              "Trigger channel (a value of -1 means all channels)"),
        param("amount_solo", "Amount", "%", -100, 100, Parameter_Default::of(25.0), NEITHER, 1, amount),
    };
    return info;
}

}  // namespace graph
