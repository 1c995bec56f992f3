// The modulator node types' descriptors: names, texts, tabs, pins, parameter tables and the rows of
// their tabs; and the node-head pattern (records over an application head whose default procedures run
// before the types' own).
#include <array>
#include <optional>

#include "modulator_fixture.h"

namespace modulator_test {
namespace {

using graph::Node;
using graph::Node_Info;

// What one node type must look like in the registry and in its Node_Info. Properties shared by all
// eight types are checked in the loop of the test and have no field here.
struct Type_Case {
    core::Type type;
    const char* name;
    // Selects the type's member of the shared infos record. Lambdas without captures convert to
    // this pointer type, which keeps each row a plain aggregate.
    const Node_Info* (*info)(const graph::Modulator_Node_Infos&);
    const char* label;
    // The labels in pin order; empty for a type without input pins.
    std::vector<std::string> inputs;
    const char* output_description;
    // Whether the type must be listed in the registry's compatible_types_modulator.
    bool modulator_pin_compatible;
};

// Registers nothing itself: the fixture's registry and infos are inspected as they stand. A new
// modulator type needs a row here and, if it is in the compatible list, an entry in the exact list
// after the loop.
TEST_F(Modulator_Test, TypesRegisterUnderPlainNamesWithSharedConventions) {
    // The output description used by seven of the eight types. Time Shift's ends with a full stop,
    // so it is spelled out in its row.
    const char* plain = "Signal to send to exposed parameter(s)";
    const std::vector<Type_Case> cases = {
        {core::type_of<Adsr>(), "Node_Adsr", [](auto& i) { return &i.adsr; }, "Mod: ADSR", {}, plain, false},
        {core::type_of<Oscillator>(), "Node_Oscillator", [](auto& i) { return &i.oscillator; }, "Mod: Oscillator", {},
         plain, true},
        {core::type_of<Cycle>(), "Node_Cycle", [](auto& i) { return &i.cycle; }, "Mod: Cycle", {}, plain, true},
        {core::type_of<Constant>(), "Node_Constant", [](auto& i) { return &i.constant; }, "Mod: Constant", {}, plain,
         true},
        {core::type_of<Combine>(), "Node_Combine", [](auto& i) { return &i.combine; }, "Mod: Combine",
         {"Signal A", "Signal B"}, plain, true},
        {core::type_of<Time_Shift>(), "Node_Time_Shift", [](auto& i) { return &i.time_shift; }, "Mod: Time Shift",
         {"Signal"}, "Signal to send to exposed parameter(s).", true},
        {core::type_of<Math>(), "Node_Math", [](auto& i) { return &i.math; }, "Mod: Math", {}, plain, true},
        {core::type_of<Midi>(), "Node_Midi", [](auto& i) { return &i.midi; }, "Mod: MIDI", {}, plain, false},
    };
    for (const Type_Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fatal, so that the lookups below read an entry that registration made.
        ASSERT_TRUE(registry.node_traits.contains(c.type));
        EXPECT_EQ(registry.node_traits[c.type].name, c.name);
        // The registry maps in both directions, type to name and name to type, and the two must
        // agree.
        EXPECT_EQ(registry.node_string_type_map[c.name], c.type);
        const Node_Info* info = c.info(infos);
        EXPECT_EQ(info->base.label, c.label);
        EXPECT_TRUE(info->base.toggleable);
        EXPECT_FALSE(info->base.unique);
        EXPECT_FALSE(info->base.exporter);
        EXPECT_EQ(info->base.max_instances, 0);
        EXPECT_EQ(info->base.tabs, (std::vector<std::string>{"Output", "Main"}));
        EXPECT_NE(info->base.vtable.modulator_output, nullptr);
        // Fatal because the checks that follow index the first output pin.
        ASSERT_EQ(info->output_pins.size(), 1u);
        EXPECT_EQ(info->output_pins[0].base.label, "Signal");
        EXPECT_EQ(info->output_pins[0].base.description, c.output_description);
        EXPECT_FALSE(info->output_pins[0].base.singleton);
        EXPECT_TRUE(info->output_pins[0].base.compatible_types.empty());
        std::vector<std::string> inputs;
        for (const graph::Pin_Info& p : info->input_pins) {
            inputs.push_back(p.base.label);
            EXPECT_FALSE(p.base.singleton);
            EXPECT_TRUE(p.base.compatible_types.empty());
        }
        // Comparing the collected labels in one step covers number and order of the input pins as
        // well as their text.
        EXPECT_EQ(inputs, c.inputs);
        const auto& list = registry.compatible_types_modulator;
        // Checked in both directions: ADSR and MIDI must be absent, the other six present.
        EXPECT_EQ(std::find(list.begin(), list.end(), c.type) != list.end(), c.modulator_pin_compatible);
    }
    // Membership alone would miss a changed order or a duplicate. The order expected here differs
    // from that of the cases above.
    EXPECT_EQ(registry.compatible_types_modulator,
              (std::vector<core::Type>{core::type_of<Constant>(), core::type_of<Oscillator>(), core::type_of<Cycle>(),
                                       core::type_of<Combine>(), core::type_of<Math>(), core::type_of<Time_Shift>()}));
    // Texts are compared to the letter, including the full stop that Time Shift's has and
    // Combine's lack.
    EXPECT_EQ(infos.combine.input_pins[0].base.description, "First modulator input signal");
    EXPECT_EQ(infos.combine.input_pins[1].base.description, "Second modulator input signal");
    EXPECT_EQ(infos.time_shift.input_pins[0].base.description, "Modulator input signal.");
    EXPECT_EQ(infos.constant.base.description,
              "Generates a signal of a constant value which can be sent to pin-exposed parameters of other nodes.\n\n"
              "Allows synced parameters between nodes or acts a 'base' when used on the same input as other "
              "modulator nodes");
}

// One row of a parameter table: the descriptor after registration.
struct Param_Row {
    // The path to the field within the fields record. An element of an array of enumerations or
    // texts has a row of its own, such as waveforms.0.
    const char* name;
    const char* label;
    const char* unit;
    // Both are 0 in the rows for enumerations, bools and texts.
    f64 min, max;
    std::vector<f64> defaults;  // numeric components; empty for enumerations, bools and strings
    // Compared with the descriptor's limit_mode as a bare number.
    i64 limit;
    // Also 1 for parameters without a numeric range, not 0.
    f64 power;
};

// The position in the table is the parameter index, so the order of the rows is checked along with
// their content. Inserting a parameter shifts the later ones, and with them the indices written as
// numbers in other tests.
void expect_table(graph::Node* n, const std::vector<Param_Row>& table) {
    // Fatal, so that the loop does not ask for a parameter that is not there. It leaves this
    // helper alone; the calling test goes on with its next table.
    ASSERT_EQ(n->info->parameter_count, static_cast<i64>(table.size()));
    for (usize i = 0; i < table.size(); ++i) {
        const Param_Row& row = table[i];
        SCOPED_TRACE(row.name);
        const graph::Parameter_Info* p = graph::get_parameter_info(n, static_cast<i64>(i));
        EXPECT_EQ(p->name, row.name);
        EXPECT_EQ(p->label, row.label);
        EXPECT_EQ(p->unit, row.unit);
        EXPECT_EQ(p->min, row.min);
        EXPECT_EQ(p->max, row.max);
        EXPECT_EQ(p->limit_mode, row.limit);
        EXPECT_EQ(p->power, row.power);
        // The wording of a parameter's description is left open; it just has to exist.
        EXPECT_FALSE(p->description.empty());
        // The field holds the default after creation; compare through the generic f64 layout.
        const f64* value = static_cast<const f64*>(graph::get_parameter_address(n, static_cast<i64>(i)));
        // Rows with empty defaults do not enter the loop, so an enumeration, a bool or a string is
        // not read through the f64 pointer. The MIDI node's note, control_id and channel are read
        // this way although their type is graph::Integer, so the comparison relies on that type
        // having the layout of an f64.
        for (usize c = 0; c < row.defaults.size(); ++c) EXPECT_EQ(value[c], row.defaults[c]) << "component " << c;
    }
}

// Each node is freshly made, so its fields still hold the defaults that expect_table compares.
TEST_F(Modulator_Test, ParameterTablesFollowTheDescriptors) {
    // A numeric parameter with three components is one row with three defaults, as base is, while
    // attack and the other times have a single value.
    expect_table(node(make<Adsr>()), {
                                         {"active", "Active", "", 0, 0, {}, 0, 1},
                                         {"base", "Base", "%", -100, 100, {0, 0, 0}, 0, 1},
                                         {"amount", "Amount", "%", -100, 100, {25, 25, 25}, 0, 1},
                                         {"attack", "Attack", "s", 0, 4, {0.15}, 3, 2},
                                         {"decay", "Decay", "s", 0, 4, {0.2}, 3, 2},
                                         {"sustain", "Sustain", "", 0, 1, {0.5}, 1, 1},
                                         {"release", "Release", "s", 0, 4, {0.2}, 3, 2},
                                         {"slopes", "Slope", "", -5, 5, {0, 0, 0}, 0, 1},
                                     });
    // The waveforms take three rows, one per component, because each is a separate enumeration
    // parameter. That puts frequency at index 4.
    expect_table(node(make<Oscillator>()), {
                                               {"waveforms.0", "Waveform X", "", 0, 0, {}, 0, 1},
                                               {"waveforms.1", "Waveform Y", "", 0, 0, {}, 0, 1},
                                               {"waveforms.2", "Waveform Z", "", 0, 0, {}, 0, 1},
                                               {"base", "Base", "%", -100, 100, {0, 0, 0}, 0, 1},
                                               {"frequency", "Frequency", "Hz", 0.001, 10, {1, 1, 1}, 0, 2},
                                               {"phase", "Phase", "°", 0, 360, {0, 0, 0}, 0, 1},
                                               {"amount", "Amount", "%", -100, 100, {100, 100, 100}, 0, 1},
                                               {"attenuation", "Attenuation", "%", 0, 100, {100}, 0, 1},
                                           });
    // The phase starts at 180 for Cycle, unlike the Oscillator's 0.
    expect_table(node(make<Cycle>()), {
                                          {"modes.0", "Mode 1", "", 0, 0, {}, 0, 1},
                                          {"modes.1", "Mode 2", "", 0, 0, {}, 0, 1},
                                          {"modes.2", "Mode 3", "", 0, 0, {}, 0, 1},
                                          {"frequency", "Frequency", "Hz", 0.001, 10, {1, 1, 1}, 0, 2},
                                          {"phase", "Phase", "°", 0, 360, {180, 180, 180}, 0, 1},
                                      });
    expect_table(node(make<Constant>()), {{"value", "Value", "%", -100, 100, {0, 0, 0}, 0, 1}});
    expect_table(node(make<Combine>()), {
                                            {"mode", "Mode", "", 0, 0, {}, 0, 1},
                                            {"mix", "Mix", "%", -100, 100, {0}, 0, 1},
                                        });
    // The defaults leave the time unchanged: t · 100 / 100 + 0. The scale cannot go below 0, while
    // the offset may be negative.
    expect_table(node(make<Time_Shift>()), {
                                               {"offset", "Temporal offset", "s", -2, 2, {0}, 0, 3},
                                               {"scale", "Temporal scale", "%", 0, 300, {100}, 3, 2},
                                           });
    // The inputs take the indices 0 to 2 and the expressions 3 to 5; the check of no_overrides in
    // the next test depends on this split.
    expect_table(node(make<Math>()), {
                                         {"ins.0", "Input A", "", -1, 1, {0, 0, 0}, 0, 1},
                                         {"ins.1", "Input B", "", -1, 1, {0, 0, 0}, 0, 1},
                                         {"ins.2", "Input C", "", -1, 1, {0, 0, 0}, 0, 1},
                                         {"expressions.0", "Expression 1", "", 0, 0, {}, 0, 1},
                                         {"expressions.1", "Expression 2", "", 0, 0, {}, 0, 1},
                                         {"expressions.2", "Expression 3", "", 0, 0, {}, 0, 1},
                                     });
    // Six parameters exist twice, with three components and as a _solo twin whose default equals
    // the first component, such as 60 for note_solo beside 60, 62, 64. The attenuation has no
    // twin. The channel range starts at -1, the number that the MIDI handler's lookups take as all
    // channels.
    expect_table(node(make<Midi>()), {
                                         {"node_width", "Component count", "", 0, 0, {}, 0, 1},
                                         {"control_type", "Midi event", "", 0, 0, {}, 0, 1},
                                         {"base", "Base", "%", -100, 100, {0, 0, 0}, 0, 1},
                                         {"decay_rate", "Decay rate", "Unit per second", 0.001, 10, {0.5, 0.5, 0.5}, 0, 5},
                                         {"note", "Note", "", 0, 127, {60, 62, 64}, 0, 1},
                                         {"control_id", "Control ID", "", 0, 127, {60, 62, 64}, 0, 1},
                                         {"channel", "Channel", "", -1, 15, {-1, -1, -1}, 0, 1},
                                         {"amount", "Amount", "%", -100, 100, {25, 25, 25}, 0, 1},
                                         {"attenuation", "Attenuation", "%", 0, 100, {100}, 0, 1},
                                         {"base_solo", "Base", "%", -100, 100, {0}, 0, 1},
                                         {"decay_rate_solo", "Decay rate", "Unit per second", 0.001, 10, {0.5}, 0, 5},
                                         {"note_solo", "Note", "", 0, 127, {60}, 0, 1},
                                         {"control_id_solo", "Control ID", "", 0, 127, {60}, 0, 1},
                                         {"channel_solo", "Channel", "", -1, 15, {-1}, 0, 1},
                                         {"amount_solo", "Amount", "%", -100, 100, {25}, 0, 1},
                                     });
}

// Covers what expect_table leaves out: defaults that are not numbers, the types of the parameters,
// and fields that are not parameters at all.
TEST_F(Modulator_Test, EnumerationAndTextDefaultsAndTheirParameterTypes) {
    auto* osc = make<Oscillator>();
    for (auto w : osc->fields.waveforms) EXPECT_EQ(w, graph::Waveform::Sine);
    // Parameter 2 is waveforms.2, and its type is that of the element, not of the whole array. The
    // MIDI note at index 4 is the opposite case and keeps its array type.
    EXPECT_EQ(graph::get_parameter_type(node(osc), 2), core::type_of<graph::Waveform>());
    auto* cycle = make<Cycle>();
    for (auto m : cycle->fields.modes) EXPECT_EQ(m, graph::Cycle_Mode::Normal);
    auto* combine = make<Combine>();
    EXPECT_EQ(combine->fields.mode, graph::Combine_Mode::Add);
    auto* midi = make<Midi>();
    EXPECT_EQ(midi->fields.node_width, graph::Midi_Control_Width::Single_Channel);
    EXPECT_EQ(midi->fields.control_type, graph::Midi_Control_Type::Note_Trigger);
    // Has to be set explicitly, since a zeroed field would be a valid index.
    EXPECT_EQ(midi->fields.pending_midi_learn_idx, -1);
    EXPECT_EQ(graph::get_parameter_type(node(midi), 4), core::type_of<graph::Integer[3]>());
    // These defaults make a fresh Math node hand Input A through component by component.
    auto* math = make<Math>();
    EXPECT_EQ(math->fields.expressions[0], "a.x");
    EXPECT_EQ(math->fields.expressions[1], "a.y");
    EXPECT_EQ(math->fields.expressions[2], "a.z");
    // Text parameters cannot be driven: registration marks them.
    for (i64 i = 3; i < 6; ++i) EXPECT_TRUE(graph::get_parameter_info(node(math), i)->no_overrides);
    // The marking is per parameter: the numeric inputs of the same node can still be driven.
    for (i64 i = 0; i < 3; ++i) EXPECT_FALSE(graph::get_parameter_info(node(math), i)->no_overrides);
    // The custom waveform starts as the points (0, 0) and (1, 1).
    EXPECT_EQ(osc->fields.custom_waveform_positions, (std::vector<f64>{0, 1}));
    // Positions and values are parallel lists, with point i made of entry i of each, so both must
    // have the same length.
    EXPECT_EQ(osc->fields.custom_waveform_values, (std::vector<f64>{0, 1}));
}

// The rows are rebuilt from the node's current fields on each call, so several cases below change
// a field on a living node and ask again.
TEST_F(Modulator_Test, TabRowsPerType) {
    using V = std::vector<std::string>;
    // What all types share is checked in one loop: a single row in the Output tab, and an empty
    // list, not an error, for a tab name they do not know.
    for (graph::Node* n : {node(make<Adsr>()), node(make<Oscillator>()), node(make<Cycle>()), node(make<Constant>()),
                           node(make<Combine>()), node(make<Time_Shift>()), node(make<Math>()), node(make<Midi>())}) {
        SCOPED_TRACE(n->info->label);
        EXPECT_EQ(rows(n, "Output"), V{"#modulator_output"});
        EXPECT_EQ(rows(n, "Other"), V{});
        EXPECT_EQ(graph::get_node_tabs(n), (V{"Output", "Main"}));
    }
    // Entries with a leading # are special rows; the others are parameter names and must match
    // those in the parameter table.
    EXPECT_EQ(rows(node(make<Adsr>()), "Main"), (V{"active", "#space", "base", "amount", "#space", "#envelope_preview",
                                                  "attack", "decay", "sustain", "release", "#space", "slopes"}));
    auto* osc = make<Oscillator>();
    const V osc_rows{"waveforms.0", "waveforms.1", "waveforms.2", "base", "frequency", "phase", "amount", "attenuation"};
    EXPECT_EQ(rows(node(osc), "Main"), osc_rows);
    // One component set to Custom is enough to bring up the editor row. It goes before the other
    // rows and leaves them as they were.
    osc->fields.waveforms[1] = graph::Waveform::Custom;
    V with_custom{"#custom_waveform"};
    with_custom.insert(with_custom.end(), osc_rows.begin(), osc_rows.end());
    EXPECT_EQ(rows(node(osc), "Main"), with_custom);
    EXPECT_EQ(rows(node(make<Cycle>()), "Main"), (V{"modes.0", "modes.1", "modes.2", "frequency", "phase"}));
    EXPECT_EQ(rows(node(make<Constant>()), "Main"), V{"value"});
    EXPECT_EQ(rows(node(make<Combine>()), "Main"), (V{"mode", "mix"}));
    EXPECT_EQ(rows(node(make<Time_Shift>()), "Main"), (V{"offset", "scale"}));
    // No attention rows appear because the default expressions evaluate without error.
    EXPECT_EQ(rows(node(make<Math>()), "Main"),
              (V{"ins.0", "ins.1", "ins.2", "expressions.0", "expressions.1", "expressions.2"}));

    auto* midi = make<Midi>();
    // At the defaults, a single channel and a note trigger, the rows use the _solo names and offer
    // the note but not the control ID.
    EXPECT_EQ(rows(node(midi), "Main"),
              (V{"#no_midi_warning", "node_width", "#midi_learn_buttons", "control_type", "base_solo", "amount_solo",
                 "decay_rate_solo", "note_solo", "channel_solo", "attenuation", "#last_message"}));
    // Both switches change at once: the width exchanges the _solo names for the three-component
    // ones, and the control type exchanges note for control_id. The decay rate is listed either
    // way.
    midi->fields.control_type = graph::Midi_Control_Type::Control_Change;
    midi->fields.node_width = graph::Midi_Control_Width::Triple_Channel;
    EXPECT_EQ(rows(node(midi), "Main"),
              (V{"#no_midi_warning", "node_width", "#midi_learn_buttons", "control_type", "base", "amount", "decay_rate",
                 "control_id", "channel", "attenuation", "#last_message"}));
}

// ---- Records over an application head -----------------------------------------------------------------

// A node head with fields of its own before the modulator's, as the application's node record has.
struct App_Head {
    // Must stay the first member: head_of and the casts to Node* in the tests treat the address of
    // the record and of this node as the same.
    graph::Node node;
    // Gives head_write something to store, so that the head's part can be recognised in the
    // written data.
    std::string preset_name;
    // The four counters tell how often each head procedure ran.
    i64 inits = 0;
    i64 updates = 0;
    i64 reads = 0;
    i64 writes = 0;
    // Records the sequence of init and update calls, which separate counters cannot show.
    std::vector<std::string> order;
};
// The order log is not listed, so the record description does not include it; the tests read it
// directly from the struct.
CORE_RECORD(App_Head, node, preset_name, inits, updates, reads, writes);

// Valid just for nodes whose type was registered over App_Head. On a node with a plain graph::Node
// head it would reach into the fields that follow.
App_Head* head_of(Node* n) { return reinterpret_cast<App_Head*>(n); }

// Set as the registry's default init, it runs for each node type registered over this head, ahead
// of the type's own init.
void head_init(Node* n) {
    head_of(n)->inits += 1;
    head_of(n)->order.push_back("head init");
}
void head_update(Node* n) {
    head_of(n)->updates += 1;
    head_of(n)->order.push_back("head update");
}
// Counts the call and takes nothing from the reader, so the type's own reader starts at the first
// entry of the object and has to get past the preset entry by itself.
void head_read(Node* n, qse::Reader*, const qse::Value&) { head_of(n)->reads += 1; }
// Writes a key and its value with no tags around them, because the caller has already opened the
// object that both the head and the node type write into.
void head_write(Node* n, qse::Writer* w) {
    head_of(n)->writes += 1;
    qse::write_value(w, qse::Value::of_string("preset"));
    qse::write_value(w, qse::Value::of_string(head_of(n)->preset_name));
}

// Registers the same modulator types as the other fixture does, but over App_Head, with the head's
// procedures as the registry's defaults.
class Modulator_Head_Test : public ::testing::Test {
protected:
    void SetUp() override {
        // The four defaults are in place before the types are registered.
        registry.node_default_vtable.init = head_init;
        registry.node_default_vtable.update = head_update;
        registry.node_default_vtable.read_data = head_read;
        registry.node_default_vtable.write_data = head_write;
        // The template argument decides the head of each node record. Fatal, because the tests
        // cannot make nodes of types that failed to register.
        ASSERT_TRUE(graph::register_modulator_node_types<App_Head>(&registry, &infos));
    }
    // The tests delete their nodes themselves, which has happened by the time the registry goes
    // away.
    void TearDown() override { graph::registry_fini(&registry); }

    graph::Registry registry;
    graph::Modulator_Node_Infos infos;
};

// Follows one oscillator through its life: registration, parameter addresses, creation, writing,
// reading back and deletion.
TEST_F(Modulator_Head_Test, FieldsResolveAfterTheHeadAndTheHeadProceduresRunFirst) {
    using Osc = graph::Node_Oscillator<App_Head>;
    // The head type leaves no trace in the registered name, so the name is the same whatever head
    // the application uses.
    EXPECT_EQ(registry.node_traits[core::type_of<Osc>()].name, "Node_Oscillator");
    auto* osc = graph::new_node<Osc>(&registry);
    ASSERT_NE(osc, nullptr);
    // The generic functions take a Node*, which is the same address as the oscillator's since the
    // head comes first.
    Node* n = reinterpret_cast<Node*>(osc);
    // Parameter paths land in the fields record, past the head's own fields.
    EXPECT_EQ(graph::get_parameter_address(n, 4), static_cast<void*>(&osc->fields.frequency));
    // An indexed path, waveforms.2, has to resolve to the element itself and not to the start of
    // the array.
    EXPECT_EQ(graph::get_parameter_address(n, 2), static_cast<void*>(&osc->fields.waveforms[2]));
    // The name node occurs on two levels: the oscillator's field of that name is the whole
    // App_Head, which in turn holds a graph::Node called node.
    const core::Field* head_field = core::field_named(core::type_of<Osc>(), "node");
    ASSERT_NE(head_field, nullptr);
    EXPECT_EQ(head_field->type(), core::type_of<App_Head>());
    // The head's init ran, then the oscillator's own (its points exist), then the head's update.
    EXPECT_EQ(osc->node.inits, 1);
    // Two entries in all, so creation runs the head's update once, and after its init.
    EXPECT_EQ(osc->node.order, (std::vector<std::string>{"head init", "head update"}));
    EXPECT_EQ(osc->fields.custom_waveform_positions.size(), 2u);

    // write_data: the head's members come first in the "data" Object, then "custom_waveform".
    osc->node.preset_name = "Windy";
    qse::Writer w = qse::make_writer();
    // write_data adds just members, so the test supplies the Object and End tags that enclose
    // them.
    qse::write_tag(&w, qse::Value_Tag::Object);
    n->vtable->write_data(n, &w);
    qse::write_tag(&w, qse::Value_Tag::End);
    EXPECT_EQ(osc->node.writes, 1);
    // Reads back the bytes just written, so the keys are checked as a reader meets them.
    qse::Reader r = qse::memory_reader(qse::writer_bytes(&w));
    const qse::Value object = qse::read_value(&r);
    ASSERT_TRUE(object.is(qse::Value_Kind::Object));
    std::vector<std::string> keys;
    // Stops at the first entry that is not a key with a value, which is the end of the object.
    // Reading at the object's own level keeps the contents of custom_waveform from showing up as
    // further keys.
    for (;;) {
        const qse::Key_Value kv = qse::read_key_value(&r, object.level);
        if (!kv.ok || !kv.key.is_string()) break;
        keys.emplace_back(kv.key.as_string());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"preset", "custom_waveform"}));

    // read_data calls the head's reader first, then reads the waveform.
    osc->fields.custom_waveform_positions = {0.5};
    // The points are replaced by a single different one first. Without that, a read_data that did
    // nothing would leave the expected values in place and pass.
    osc->fields.custom_waveform_values = {0.5};
    // The first reader has been run to the end of the object, so reading starts again on a new
    // one.
    qse::Reader again = qse::memory_reader(qse::writer_bytes(&w));
    const qse::Value object2 = qse::read_value(&again);
    // The object's opening value has been read already; read_data gets it along with a reader that
    // stands at the first member.
    n->vtable->read_data(n, &again, object2);
    EXPECT_EQ(osc->node.reads, 1);
    EXPECT_EQ(osc->fields.custom_waveform_positions, (std::vector<f64>{0, 1}));
    // Kept until here because both readers work on this writer's bytes.
    qse::destroy_writer(&w);
    graph::delete_node(n);
}

// Types with an update of their own must still run the head's. One call through the vtable has to
// do both.
TEST_F(Modulator_Head_Test, EnvelopeAndMidiUpdatesCallTheHeadUpdateFirst) {
    auto* adsr = graph::new_node<graph::Node_Adsr<App_Head>>(&registry);
    Node* n = reinterpret_cast<Node*>(adsr);
    EXPECT_EQ(adsr->node.updates, 1);  // at creation
    adsr->fields.active = true;
    // Setting active does not start the envelope by itself; the change of state comes with the
    // update. The counter going from 1 to 2 shows the head's part, and the Attack state shows the
    // envelope's.
    n->vtable->update(n);
    EXPECT_EQ(adsr->node.updates, 2);
    EXPECT_EQ(adsr->fields.state, graph::Node_Adsr_State::Attack);
    graph::delete_node(n);

    auto* midi = graph::new_node<graph::Node_Midi<App_Head>>(&registry);
    EXPECT_EQ(midi->node.inits, 1);
    // The head's procedures run once each when the node is made, as for the oscillator.
    EXPECT_EQ(midi->node.updates, 1);
    // Shows that the MIDI node's own init ran as well and was not replaced by the head's.
    EXPECT_EQ(midi->fields.pending_midi_learn_idx, -1);
    graph::delete_node(reinterpret_cast<Node*>(midi));
}

}  // namespace
}  // namespace modulator_test
