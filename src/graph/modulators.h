#pragma once
// The eight modulator node types of the graph: envelope ("Mod: ADSR"), oscillator, cycle (a ramp),
// constant, combine, time shift, math (user expressions) and MIDI. A modulator's product is a signal,
// three 64-bit floats nominally -1 … 1, that its `modulator_output` computes for a time in seconds;
// the graph update sums the signals linked to a parameter pin into that parameter.
//
// The node records are templates over the node head the application registers its node types over:
// the record begins with that head (the graph's `Node`, or the application's own node record that
// itself begins with a `Node`), followed by the type's own fields. Registration resolves parameter
// paths such as "waveforms.0" against the record, so the record's run-time description lists the head
// as "node" and then the fields of the type flat, at their offsets within the record. Every type
// registers under its plain name ("Node_Oscillator"), whatever the head.
//
//     graph::Modulator_Node_Infos infos;   // must outlive the registry
//     graph::register_modulator_node_types<graph::Node>(&registry, &infos);
//     registry.compatible_types_modulator = graph::modulator_compatible_types<graph::Node>();
//
// The procedures work on the type's fields record (`Oscillator_Fields`, ...) and receive the `Node`
// for what lives in the head (pins, the registry's default procedures); the slot procedures of the
// descriptors are thin adapters that find the fields through the node's `variant`. Everything runs on
// the main thread.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph.h"
#include "graph/head_record.h"

namespace graph {

// =====================================================================================================
// Enumerations
// =====================================================================================================

enum class Node_Adsr_State : i64 { None = 0, Attack = 1, Decay = 2, Sustain = 3, Release = 4 };
CORE_ENUM(Node_Adsr_State, None, Attack, Decay, Sustain, Release);

enum class Waveform : u8 {
    None = 0,
    Sine = 1,
    Saw = 2,
    Pulse = 3,
    Noise = 4,
    Random_Saw = 5,
    Random_Pulse = 6,
    Random_Step = 7,
    Custom = 8,
};
CORE_ENUM(Waveform, None, Sine, Saw, Pulse, Noise, Random_Saw, Random_Pulse, Random_Step, Custom);

enum class Cycle_Mode : u8 { None = 0, Normal = 1, Inverted = 2 };
CORE_ENUM(Cycle_Mode, None, Normal, Inverted);

enum class Combine_Mode : u8 { Add = 0, Subtract = 1, Multiply = 2 };
CORE_ENUM(Combine_Mode, Add, Subtract, Multiply);

enum class Midi_Control_Width : u8 { Single_Channel = 0, Triple_Channel = 1 };
CORE_ENUM(Midi_Control_Width, Single_Channel, Triple_Channel);

enum class Midi_Control_Type : u8 { Note_Trigger = 0, Control_Change = 1 };
CORE_ENUM(Midi_Control_Type, Note_Trigger, Control_Change);

// =====================================================================================================
// The fields of each type, after the node head
// =====================================================================================================
// Percent parameters (unit "%") hold percentages; every formula divides them by 100.

struct Adsr_Fields {
    bool prev_active = false;   // `active` at the end of the previous update
    f64 value = 0;              // the envelope, 0 … 1
    f64 elapsed = 0;            // seconds spent in the current stage
    Node_Adsr_State state = Node_Adsr_State::None;
    bool active = false;        // parameter: the trigger
    f64 release_value = 0;      // `value` when the trigger was released
    f64 base[3] = {};           // %
    f64 amount[3] = {};         // %
    f64 attack = 0;
    f64 decay = 0;
    f64 sustain = 0;
    f64 release = 0;
    f64 slopes[3] = {};         // curve shape of attack, decay and release
};
CORE_RECORD(Adsr_Fields, prev_active, value, elapsed, state, active, release_value, base, amount, attack, decay,
            sustain, release, slopes);

struct Oscillator_Fields {
    Waveform waveforms[3] = {};
    f64 frequency[3] = {};
    f64 phase[3] = {};  // degrees
    f64 base[3] = {};   // %
    f64 amount[3] = {}; // %
    f64 attenuation = 0;  // %, common to the three components
    // Point k of the custom waveform is (positions[k], values[k]); only the first min(lengths) count.
    std::vector<f64> custom_waveform_values;
    std::vector<f64> custom_waveform_positions;
};
CORE_RECORD(Oscillator_Fields, waveforms, frequency, phase, base, amount, attenuation, custom_waveform_values,
            custom_waveform_positions);

struct Cycle_Fields {
    Cycle_Mode modes[3] = {};
    f64 frequency[3] = {};
    f64 phase[3] = {};  // degrees
};
CORE_RECORD(Cycle_Fields, modes, frequency, phase);

struct Constant_Fields {
    f64 value[3] = {};  // %
};
CORE_RECORD(Constant_Fields, value);

struct Combine_Fields {
    Combine_Mode mode = Combine_Mode::Add;
    f64 mix = 0;  // %
};
CORE_RECORD(Combine_Fields, mode, mix);

struct Time_Shift_Fields {
    f64 offset = 0;  // seconds
    f64 scale = 0;   // %
};
CORE_RECORD(Time_Shift_Fields, offset, scale);

struct Math_Fields {
    f64 ins[3][3] = {};           // the input vectors a, b and c
    std::string expressions[3];   // one per output component
};
CORE_RECORD(Math_Fields, ins, expressions);

struct Midi_Fields {
    Midi_Control_Width node_width = Midi_Control_Width::Single_Channel;
    Midi_Control_Type control_type = Midi_Control_Type::Note_Trigger;
    f64 attenuation = 0;  // %
    f64 base[3] = {};     // %
    f64 amount[3] = {};   // %
    f64 decay_rate[3] = {};
    Integer note[3] = {};
    Integer control_id[3] = {};
    Integer channel[3] = {};
    f64 base_solo = 0;
    f64 amount_solo = 0;
    f64 decay_rate_solo = 0;
    Integer note_solo{};
    Integer control_id_solo{};
    Integer channel_solo{};
    f64 current_value[3] = {};       // raw level per component, 0 … 1; not stored
    i64 pending_midi_learn_idx = 0;  // -1: not learning; else MIDI learn is armed (the component to learn)
};
CORE_RECORD(Midi_Fields, node_width, control_type, attenuation, base, amount, decay_rate, note, control_id, channel,
            base_solo, amount_solo, decay_rate_solo, note_solo, control_id_solo, channel_solo, current_value,
            pending_midi_learn_idx);

// =====================================================================================================
// The node records
// =====================================================================================================

template <class Head>
struct Node_Adsr {
    Head node;
    Adsr_Fields fields;
};
template <class Head>
struct Node_Oscillator {
    Head node;
    Oscillator_Fields fields;
};
template <class Head>
struct Node_Cycle {
    Head node;
    Cycle_Fields fields;
};
template <class Head>
struct Node_Constant {
    Head node;
    Constant_Fields fields;
};
template <class Head>
struct Node_Combine {
    Head node;
    Combine_Fields fields;
};
template <class Head>
struct Node_Time_Shift {
    Head node;
    Time_Shift_Fields fields;
};
template <class Head>
struct Node_Math {
    Head node;
    Math_Fields fields;
};
template <class Head>
struct Node_Midi {
    Head node;
    Midi_Fields fields;
};

// The descriptions, found by argument-dependent lookup like those of CORE_RECORD. The signature texts
// give the records their plain qualified names ("graph::Node_Adsr").
template <class Head>
core::Type core_type_info(Node_Adsr<Head>*) {
    return head_record::describe<Node_Adsr<Head>, Adsr_Fields>("core::Type graph::core_type_info(Node_Adsr*)");
}
template <class Head>
core::Type core_type_info(Node_Oscillator<Head>*) {
    return head_record::describe<Node_Oscillator<Head>, Oscillator_Fields>(
        "core::Type graph::core_type_info(Node_Oscillator*)");
}
template <class Head>
core::Type core_type_info(Node_Cycle<Head>*) {
    return head_record::describe<Node_Cycle<Head>, Cycle_Fields>("core::Type graph::core_type_info(Node_Cycle*)");
}
template <class Head>
core::Type core_type_info(Node_Constant<Head>*) {
    return head_record::describe<Node_Constant<Head>, Constant_Fields>(
        "core::Type graph::core_type_info(Node_Constant*)");
}
template <class Head>
core::Type core_type_info(Node_Combine<Head>*) {
    return head_record::describe<Node_Combine<Head>, Combine_Fields>(
        "core::Type graph::core_type_info(Node_Combine*)");
}
template <class Head>
core::Type core_type_info(Node_Time_Shift<Head>*) {
    return head_record::describe<Node_Time_Shift<Head>, Time_Shift_Fields>(
        "core::Type graph::core_type_info(Node_Time_Shift*)");
}
template <class Head>
core::Type core_type_info(Node_Math<Head>*) {
    return head_record::describe<Node_Math<Head>, Math_Fields>("core::Type graph::core_type_info(Node_Math*)");
}
template <class Head>
core::Type core_type_info(Node_Midi<Head>*) {
    return head_record::describe<Node_Midi<Head>, Midi_Fields>("core::Type graph::core_type_info(Node_Midi*)");
}

// =====================================================================================================
// Shared
// =====================================================================================================

// The component-wise sum of the signals of the modulators linked to the input pin, in link order.
// Disabled and switched-off nodes, and nodes whose type has no `modulator_output`, are skipped; no
// signals sum to (0, 0, 0).
Modulator_Signal sum_linked_signals(Input_Pin* pin, f64 t);

// =====================================================================================================
// Envelope
// =====================================================================================================

struct Adsr_Step {
    f64 value = 0;
    Node_Adsr_State state = Node_Adsr_State::None;
    f64 elapsed = 0;
};

// The envelope's fixed step: 1/60 s whatever the time between two graph steps.
inline constexpr f64 ADSR_STEP = 1.0 / 60.0;

// One step inside the current stage: reads attack, decay, sustain, release and slopes; changes nothing.
// The value belongs to the elapsed time at the start of the step.
Adsr_Step adsr_stage_value(const Adsr_Fields* envelope, Node_Adsr_State state, f64 elapsed, f64 release_value, f64 dt);
// The registry's default `update`, the trigger edges, then one stage step of 1/60 s.
void adsr_update(Node* node, Adsr_Fields* f);
void adsr_get_parameters(Node* node, Adsr_Fields* f, std::string_view tab, std::vector<std::string>* rows);
// base / 100 + 2 · value · amount / 100 per component; the time is not used.
Modulator_Signal adsr_modulator_output(Node* node, Adsr_Fields* f, f64 t);

// =====================================================================================================
// Oscillator and cycle
// =====================================================================================================

// Truncates toward zero to a 32-bit signed integer, wrapping modulo 2^32 beyond its range; NaN and
// the infinities give 0.
i32 trunc32(f64 x);
// The integer-lattice noise, in (-1, 1]; the arithmetic wraps as unsigned 32-bit.
f64 oscillator_noise(i32 n);
// The custom waveform's value at position x (0.5 without points).
f64 get_custom_waveform_value(const Oscillator_Fields* f, f64 x);

void oscillator_init(Node* node, Oscillator_Fields* f);
void oscillator_get_parameters(Node* node, Oscillator_Fields* f, std::string_view tab, std::vector<std::string>* rows);
Modulator_Signal oscillator_modulator_output(Node* node, Oscillator_Fields* f, f64 t);
// The node's "data" entries: "custom_waveform", an Array of Float2 (position, value).
void oscillator_read_data(Node* node, Oscillator_Fields* f, qse::Reader* r, const qse::Value& object);
void oscillator_write_data(Node* node, Oscillator_Fields* f, qse::Writer* w);
// "custom_waveform_positions" and "custom_waveform_values": the arrays' f64 as little-endian bytes.
void oscillator_read_metadata(Node* node, Oscillator_Fields* f, Metadata_Handler* handler);
void oscillator_write_metadata(Node* node, Oscillator_Fields* f, Metadata_Handler* handler);

void cycle_get_parameters(Node* node, Cycle_Fields* f, std::string_view tab, std::vector<std::string>* rows);
Modulator_Signal cycle_modulator_output(Node* node, Cycle_Fields* f, f64 t);

// =====================================================================================================
// Constant, combine, time shift
// =====================================================================================================

void constant_get_parameters(Node* node, Constant_Fields* f, std::string_view tab, std::vector<std::string>* rows);
Modulator_Signal constant_modulator_output(Node* node, Constant_Fields* f, f64 t);
void combine_get_parameters(Node* node, Combine_Fields* f, std::string_view tab, std::vector<std::string>* rows);
Modulator_Signal combine_modulator_output(Node* node, Combine_Fields* f, f64 t);
void time_shift_get_parameters(Node* node, Time_Shift_Fields* f, std::string_view tab, std::vector<std::string>* rows);
Modulator_Signal time_shift_modulator_output(Node* node, Time_Shift_Fields* f, f64 t);

// =====================================================================================================
// Math
// =====================================================================================================

// What the expression evaluator hands the variable resolver for one component.
struct Math_Variable_Context {
    Node* node = nullptr;
    const Math_Fields* fields = nullptr;
    i64 component = 0;  // the expression being evaluated, 0 … 2
    f64 time = 0;
};

struct Math_Variable {
    f64 value = 0;
    bool found = false;
};

// The inputs a, b, c by their components ("a.x", "A[2]", ...), the bare letters (the component being
// evaluated) and "t"/"T" (the time); names compare exactly.
Math_Variable math_resolve_variable(std::string_view name, const Math_Variable_Context* context);
// Input k (0 … 2): the raw sum of the signals linked to its parameter pin when that pin has a link,
// else the slider values.
Modulator_Signal math_input_value(Node* node, const Math_Fields* f, i64 k, f64 t);

struct Math_Evaluation {
    f64 value = 0;
    bool ok = false;
    std::string message;  // the evaluator's failure message when not ok
};
// Evaluates expression `component` with the node's variables at time t.
Math_Evaluation math_evaluate(Node* node, const Math_Fields* f, i64 component, f64 t);

void math_get_parameters(Node* node, Math_Fields* f, std::string_view tab, std::vector<std::string>* rows);
Modulator_Signal math_modulator_output(Node* node, Math_Fields* f, f64 t);

// =====================================================================================================
// MIDI modulator (the MIDI input itself is graph/midi_handler.h)
// =====================================================================================================

// The registry's default `init`, then learning off.
void midi_init_node(Node* node, Midi_Fields* f);
// The registry's default `update`, MIDI learn from the latest logged message, then the levels.
void midi_node_update(Node* node, Midi_Fields* f);
void midi_get_parameters(Node* node, Midi_Fields* f, std::string_view tab, std::vector<std::string>* rows);
Modulator_Signal midi_modulator_output(Node* node, Midi_Fields* f, f64 t);

// A parameter of type Integer as a channel or note number: rounded to the nearest whole number,
// halves away from zero; NaN, the infinities and values beyond ±2^53 read as -1 (no such channel or
// number).
i64 midi_integer(Integer value);

// =====================================================================================================
// Descriptors and registration
// =====================================================================================================

// The descriptors without their procedures (the slot procedures depend on the head).
Node_Info adsr_node_info_base();
Node_Info oscillator_node_info_base();
Node_Info cycle_node_info_base();
Node_Info constant_node_info_base();
Node_Info combine_node_info_base();
Node_Info time_shift_node_info_base();
Node_Info math_node_info_base();
Node_Info midi_node_info_base();

namespace modulator_detail {

using head_record::fields_of;
using head_record::slot_metadata;
using head_record::slot_node;
using head_record::slot_read;
using head_record::slot_rows;
using head_record::slot_write;

template <class R, auto Proc>
Modulator_Signal slot_signal(Node* node, f64 t) {
    auto* f = fields_of<R>(node);
    return f ? Proc(node, f, t) : Modulator_Signal{0, 0, 0};
}

}  // namespace modulator_detail

// The descriptors of the eight types, with the slot procedures for records over `Head`. The slots a
// type does not set stay empty and are filled from the registry's default table at registration.
struct Modulator_Node_Infos {
    Node_Info adsr, oscillator, cycle, constant, combine, time_shift, math, midi;
};

template <class Head>
void make_modulator_node_infos(Modulator_Node_Infos* out) {
    using namespace modulator_detail;
    out->adsr = adsr_node_info_base();
    {
        Node_Vtable& v = out->adsr.base.vtable;
        v.update = slot_node<Node_Adsr<Head>, adsr_update>;
        v.get_parameters = slot_rows<Node_Adsr<Head>, adsr_get_parameters>;
        v.modulator_output = slot_signal<Node_Adsr<Head>, adsr_modulator_output>;
    }
    out->oscillator = oscillator_node_info_base();
    {
        using R = Node_Oscillator<Head>;
        Node_Vtable& v = out->oscillator.base.vtable;
        v.init = slot_node<R, oscillator_init>;
        v.get_parameters = slot_rows<R, oscillator_get_parameters>;
        v.read_data = slot_read<R, oscillator_read_data>;
        v.write_data = slot_write<R, oscillator_write_data>;
        v.modulator_output = slot_signal<R, oscillator_modulator_output>;
        v.read_metadata = slot_metadata<R, oscillator_read_metadata>;
        v.write_metadata = slot_metadata<R, oscillator_write_metadata>;
    }
    out->cycle = cycle_node_info_base();
    out->cycle.base.vtable.get_parameters = slot_rows<Node_Cycle<Head>, cycle_get_parameters>;
    out->cycle.base.vtable.modulator_output = slot_signal<Node_Cycle<Head>, cycle_modulator_output>;
    out->constant = constant_node_info_base();
    out->constant.base.vtable.get_parameters = slot_rows<Node_Constant<Head>, constant_get_parameters>;
    out->constant.base.vtable.modulator_output = slot_signal<Node_Constant<Head>, constant_modulator_output>;
    out->combine = combine_node_info_base();
    out->combine.base.vtable.get_parameters = slot_rows<Node_Combine<Head>, combine_get_parameters>;
    out->combine.base.vtable.modulator_output = slot_signal<Node_Combine<Head>, combine_modulator_output>;
    out->time_shift = time_shift_node_info_base();
    out->time_shift.base.vtable.get_parameters = slot_rows<Node_Time_Shift<Head>, time_shift_get_parameters>;
    out->time_shift.base.vtable.modulator_output = slot_signal<Node_Time_Shift<Head>, time_shift_modulator_output>;
    out->math = math_node_info_base();
    out->math.base.vtable.get_parameters = slot_rows<Node_Math<Head>, math_get_parameters>;
    out->math.base.vtable.modulator_output = slot_signal<Node_Math<Head>, math_modulator_output>;
    out->midi = midi_node_info_base();
    {
        using R = Node_Midi<Head>;
        Node_Vtable& v = out->midi.base.vtable;
        v.init = slot_node<R, midi_init_node>;
        v.update = slot_node<R, midi_node_update>;
        v.get_parameters = slot_rows<R, midi_get_parameters>;
        v.modulator_output = slot_signal<R, midi_modulator_output>;
    }
}

// Fills `infos` (which must outlive the registry) and registers the eight types in the order ADSR,
// oscillator, cycle, constant, combine, time shift, math, MIDI. False when a registration failed (the
// assertion path has reported it).
template <class Head>
bool register_modulator_node_types(Registry* registry, Modulator_Node_Infos* infos) {
    make_modulator_node_infos<Head>(infos);
    bool ok = registry_add_node<Node_Adsr<Head>>(registry, &infos->adsr);
    ok = registry_add_node<Node_Oscillator<Head>>(registry, &infos->oscillator) && ok;
    ok = registry_add_node<Node_Cycle<Head>>(registry, &infos->cycle) && ok;
    ok = registry_add_node<Node_Constant<Head>>(registry, &infos->constant) && ok;
    ok = registry_add_node<Node_Combine<Head>>(registry, &infos->combine) && ok;
    ok = registry_add_node<Node_Time_Shift<Head>>(registry, &infos->time_shift) && ok;
    ok = registry_add_node<Node_Math<Head>>(registry, &infos->math) && ok;
    ok = registry_add_node<Node_Midi<Head>>(registry, &infos->midi) && ok;
    return ok;
}

// The modulators that may feed numeric, bool and enumeration parameter pins, in the registry's order:
// constant, oscillator, cycle, combine, math, time shift (not the envelope and MIDI types).
template <class Head>
std::vector<core::Type> modulator_compatible_types() {
    return {core::type_of<Node_Constant<Head>>(), core::type_of<Node_Oscillator<Head>>(),
            core::type_of<Node_Cycle<Head>>(),    core::type_of<Node_Combine<Head>>(),
            core::type_of<Node_Math<Head>>(),     core::type_of<Node_Time_Shift<Head>>()};
}

}  // namespace graph
