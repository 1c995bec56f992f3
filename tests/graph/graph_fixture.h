/*
 * Supplies small node structs, the descriptors that describe them to the registry, and two layered
 * fixtures. Recording_Test swaps in a handler that appends to one shared list of messages, and
 * Graph_Test then registers the node types and tracks the nodes that tests create. A derived
 * fixture must call the base SetUp first and the base TearDown last. Teardown runs in a fixed
 * order: remaining nodes, then the registry, then the previous assertion handler.
 */
#pragma once
// Node types, descriptors and a registry for the graph tests, plus an assertion handler that records
// messages instead of stopping the program.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graph/graph.h"

namespace graph_test {

// Stored in one byte, while Mode below takes four, so the tests meet enumerations of different
// widths.
enum class Waveform : u8 { Sine, Square, Triangle };
CORE_ENUM(Waveform, Sine, Square, Triangle);

// Four members backed by a 32-bit integer.
enum class Mode : i32 { First, Second, Third, Fourth };
CORE_ENUM(Mode, First, Second, Third, Fourth);

// A named type over an enumeration.
struct Shape {
    // The value sits inside a struct of its own, so a Shape parameter has a different type from a
    // plain Mode parameter.
    Mode mode;
};
CORE_NAMED(Shape, Mode);

// Nested in Node_Wave to provide a member reached by a path, "exposed.roll". No parameter of
// wave_info refers to `projection`.
struct Exposed {
    f64 roll = 0;
    bool projection = false;
};
CORE_RECORD(Exposed, roll, projection);

// A node type with one parameter of every kind the tests need.
struct Node_Wave {
    // Must stay the first member here and in the other node types: the tests cast between the
    // record's address and graph::Node*, which works only if both are the same.
    graph::Node node;
    f64 frequency = 0;                // 0
    // Only the third element is a parameter, whereas `offsets` and `cells` are each exposed as a
    // whole array.
    Waveform waveforms[3] = {};       // 1: "waveforms.2"
    Exposed exposed;                  // 2: "exposed.roll"
    graph::Integer seed{};            // 3
    graph::Color_Rgb tint{};          // 4
    graph::Color_Rgba tint_alpha{};   // 5
    std::string title;                // 6
    bool enabled = false;             // 7
    graph::Min_Max_Float range{};     // 8
    graph::Color_Rgb_Gradient ramp{}; // 9
    f64 offsets[4] = {};              // 10
    graph::Integer cells[3] = {};     // 11
    Mode mode = Mode::First;          // 12
    Shape shape{};                    // 13
    f64 spare = 0;                    // 14: no default
};
// The parameter names in wave_info are strings that spell these members, so renaming a member
// means changing its string too.
CORE_RECORD(Node_Wave, node, frequency, waveforms, exposed, seed, tint, tint_alpha, title, enabled, range, ramp, offsets,
            cells, mode, shape, spare);

// Plain node types for linking.
struct Node_Source {
    graph::Node node;
    f64 level = 0;
};
CORE_RECORD(Node_Source, node, level);

struct Node_Sink {
    graph::Node node;
    f64 gain = 0;
};
CORE_RECORD(Node_Sink, node, gain);

// Has no member besides the node, matching the empty parameter name in its descriptor.
struct Node_Color_Gradient {
    graph::Node node;
};
CORE_RECORD(Node_Color_Gradient, node);

struct Node_Constant {
    graph::Node node;
    f64 value = 0;
};
CORE_RECORD(Node_Constant, node, value);

// Leaving out the range gives 0 for min, max and power, as for "title" and "mode" in wave_info.
inline graph::Parameter_Info param(std::string name, graph::Parameter_Default def, f64 min = 0, f64 max = 0,
                                   f64 power = 0) {
    graph::Parameter_Info p;
    p.name = std::move(name);
    p.default_value = std::move(def);
    p.min = min;
    p.max = max;
    p.power = power;
    return p;
}

// By default a pin is not a singleton and its list of compatible types is empty.
inline graph::Pin_Info pin(std::string label, bool singleton = false, std::vector<core::Type> compatible = {}) {
    graph::Pin_Info p;
    p.base.label = std::move(label);
    p.base.singleton = singleton;
    p.base.compatible_types = std::move(compatible);
    return p;
}

// The descriptor of Node_Wave, before registration.
inline graph::Node_Info wave_info() {
    using graph::Parameter_Default;
    graph::Node_Info info;
    info.base.label = "Wave";
    info.base.tabs = {"Main", "Extra"};
    // The position in this list is the parameter's index, so it has to match Wave_Parameter and
    // the numbers beside the members of Node_Wave. Several defaults differ from the member
    // initialisers, such as 2.5 against 0 for "frequency", which lets a test tell whether the
    // default was applied.
    info.parameters = {
        param("frequency", Parameter_Default::of(2.5), 0, 10, 2),
        param("waveforms.2", Parameter_Default::of(Waveform::Triangle)),
        param("exposed.roll", Parameter_Default::of(0.0), -10, 10),
        param("seed", Parameter_Default::of(graph::Integer{3}), 0, 10),
        param("tint", Parameter_Default::of(graph::Color_Rgb{{0.5, 0.25, 1}}), 0, 255),
        param("tint_alpha", Parameter_Default::of(graph::Color_Rgba{{1, 0, 0, 1}})),
        param("title", Parameter_Default::of("untitled")),
        param("enabled", Parameter_Default::of(true)),
        param("range", Parameter_Default::of(graph::Min_Max_Float{{0.25, 0.75}}), 0, 1),
        param("ramp", Parameter_Default::of(graph::Color_Rgb_Gradient{{0, 0, 0}})),
        param("offsets", Parameter_Default::of(std::array<f64, 4>{1, 2, 3, 4}), -2, 6, 2),
        param("cells", Parameter_Default::of(std::array<graph::Integer, 3>{}), 0, 8),
        param("mode", Parameter_Default::of(Mode::Second)),
        param("shape", Parameter_Default::of(Shape{Mode::Fourth})),
        param("spare", Parameter_Default{}),
    };
    info.input_pins = {pin("In A"), pin("In B")};
    info.output_pins = {pin("Out")};
    return info;
}

// Indices into wave_info's parameters, from 0 for P_FREQUENCY to 14 for P_SPARE. Inserting a
// parameter in the middle shifts the ones after it, so both lists must change together.
enum Wave_Parameter : i64 {
    P_FREQUENCY,
    P_WAVEFORM,
    P_ROLL,
    P_SEED,
    P_TINT,
    P_TINT_ALPHA,
    P_TITLE,
    P_ENABLED,
    P_RANGE,
    P_RAMP,
    P_OFFSETS,
    P_CELLS,
    P_MODE,
    P_SHAPE,
    P_SPARE,
};

inline graph::Node_Info simple_info(std::string label, std::string param_name, std::vector<graph::Pin_Info> inputs,
                                    std::vector<graph::Pin_Info> outputs) {
    graph::Node_Info info;
    info.base.label = std::move(label);
    // An empty name means no parameters at all; otherwise there is exactly one, with default 0 and
    // range 0 to 1.
    if (!param_name.empty()) info.parameters = {param(std::move(param_name), graph::Parameter_Default::of(0.0), 0, 1)};
    info.input_pins = std::move(inputs);
    info.output_pins = std::move(outputs);
    return info;
}

// Messages reported to the assertion path while a fixture is active.
inline std::vector<std::string>& assertions() {
    // Being a static in an inline function, the list is shared by all source files of the test
    // program and outlives each test, which is why SetUp clears it.
    static std::vector<std::string> list;
    return list;
}

inline void record_assertion(std::string_view message, const std::source_location&) {
    // The view is copied into a string, since the message's storage may be gone once the handler
    // returns.
    assertions().emplace_back(message);
}

// Installs the recording assertion handler for the test's duration.
class Recording_Test : public ::testing::Test {
protected:
    void SetUp() override {
        assertions().clear();
        // The earlier handler is kept so that TearDown can put it back instead of assuming a
        // default.
        previous_ = graph::set_assertion_proc(record_assertion);
    }
    void TearDown() override { graph::set_assertion_proc(previous_); }

private:
    graph::Assertion_Proc previous_ = nullptr;
};

// A registry with Node_Wave, Node_Source (one output), Node_Sink (two inputs, the second singleton),
// Node_Color_Gradient (one output) and Node_Constant (one output) registered; nodes made through it
// are deleted at the end unless a test deleted them.
class Graph_Test : public Recording_Test {
protected:
    void SetUp() override {
        Recording_Test::SetUp();
        // The registry receives raw pointers to these descriptors, so they stay on the heap at
        // fixed addresses and outlive registry_fini. Tests may also edit them, for example to set
        // max_instances.
        wave = std::make_unique<graph::Node_Info>(wave_info());
        source = std::make_unique<graph::Node_Info>(simple_info("Source", "level", {}, {pin("Out")}));
        sink = std::make_unique<graph::Node_Info>(
            simple_info("Sink", "gain", {pin("In"), pin("Only", true)}, {pin("Out")}));
        gradient = std::make_unique<graph::Node_Info>(simple_info("Gradient", "", {}, {pin("Colors")}));
        constant = std::make_unique<graph::Node_Info>(simple_info("Constant", "value", {}, {pin("Signal")}));
        registry.compatible_types_modulator = {core::type_of<Node_Constant>()};
        registry.compatible_types_color = {core::type_of<Node_Constant>()};
        // Gradient inputs take two node types, while the modulator and color lists hold
        // Node_Constant alone.
        registry.compatible_types_color_gradient = {core::type_of<Node_Constant>(), core::type_of<Node_Color_Gradient>()};
        ASSERT_TRUE(graph::registry_add_node<Node_Wave>(&registry, wave.get()));
        ASSERT_TRUE(graph::registry_add_node<Node_Source>(&registry, source.get()));
        ASSERT_TRUE(graph::registry_add_node<Node_Sink>(&registry, sink.get()));
        ASSERT_TRUE(graph::registry_add_node<Node_Color_Gradient>(&registry, gradient.get()));
        ASSERT_TRUE(graph::registry_add_node<Node_Constant>(&registry, constant.get()));
        // Registration must not have recorded anything, so a test that expects one assertion
        // counts only its own.
        ASSERT_TRUE(assertions().empty());
    }

    void TearDown() override {
        // Slots nulled by `destroy` or `release` are skipped, which prevents a second deletion.
        for (graph::Node* n : owned_)
            if (n) graph::delete_node(n);
        owned_.clear();
        graph::registry_fini(&registry);
        Recording_Test::TearDown();
    }

    template <class T>
    T* make() {
        T* n = graph::new_node<T>(&registry);
        // Every new node is recorded at once, so it is deleted even if the test stops early at a
        // failed ASSERT.
        owned_.push_back(reinterpret_cast<graph::Node*>(n));
        return n;
    }

    // Deletes a node made with `make` now.
    void destroy(graph::Node* n) {
        // The slot is set to null rather than erased. A node that is not in the list is still
        // deleted below.
        for (auto& o : owned_)
            if (o == n) o = nullptr;
        graph::delete_node(n);
    }

    // Hands a node made with `make` over to a graph context, which deletes it.
    void release(graph::Node* n) {
        // After this the fixture no longer deletes the node, so the caller must pass it to a new
        // owner or it leaks.
        for (auto& o : owned_)
            if (o == n) o = nullptr;
    }

    // Keeps a descriptor alive until the registry is released.
    graph::Node_Info* keep(graph::Node_Info info) {
        // Each descriptor has its own allocation, so the returned pointer stays valid when later
        // calls make the vector grow.
        extra_.push_back(std::make_unique<graph::Node_Info>(std::move(info)));
        return extra_.back().get();
    }

    graph::Registry registry;
    std::unique_ptr<graph::Node_Info> wave, source, sink, gradient, constant;

private:
    std::vector<graph::Node*> owned_;
    std::vector<std::unique_ptr<graph::Node_Info>> extra_;
};

// Valid only for a pointer to the start of a node record, because the cast from void* applies no
// offset and checks nothing.
inline graph::Node* as_node(void* record) { return static_cast<graph::Node*>(record); }

}  // namespace graph_test
