/*
 * Gives every modulator test a freshly filled registry and collects the graph's assertion messages
 * so that setup can fail on them. SetUp installs the recorder before registering any type, and
 * TearDown deletes the nodes before closing the registry and putting the previous handler back.
 * Nodes made through make() belong to the fixture; a test that calls graph::new_node itself must
 * arrange their deletion.
 */
#pragma once
// A registry with the eight modulator node types over the graph's own node head, a receiving node
// type with a few numeric parameters, and helpers to make, link and step nodes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graph/modulators.h"

namespace modulator_test {

using Adsr = graph::Node_Adsr<graph::Node>;
using Oscillator = graph::Node_Oscillator<graph::Node>;
using Cycle = graph::Node_Cycle<graph::Node>;
using Constant = graph::Node_Constant<graph::Node>;
using Combine = graph::Node_Combine<graph::Node>;
using Time_Shift = graph::Node_Time_Shift<graph::Node>;
using Math = graph::Node_Math<graph::Node>;
using Midi = graph::Node_Midi<graph::Node>;

// A node that receives signals on `amount` (0 … 10).
struct Node_Receiver {
    // Must stay the first member: node() reinterprets a record's address as its graph::Node.
    graph::Node node;
    f64 amount = 0;
};
CORE_RECORD(Node_Receiver, node, amount);

// The recorder is a plain function without access to the fixture, so the list is a function-local
// static shared by all tests and cleared in each SetUp.
inline std::vector<std::string>& assertion_messages() {
    static std::vector<std::string> list;
    return list;
}

inline void record_assertion(std::string_view message, const std::source_location&) {
    // Copies the text into a std::string, so the list does not depend on the lifetime of the view.
    assertion_messages().emplace_back(message);
}

class Modulator_Test : public ::testing::Test {
protected:
    void SetUp() override {
        assertion_messages().clear();
        previous_ = graph::set_assertion_proc(record_assertion);
        registry.compatible_types_modulator = graph::modulator_compatible_types<graph::Node>();
        ASSERT_TRUE(graph::register_modulator_node_types<graph::Node>(&registry, &infos));
        graph::Parameter_Info amount;
        amount.name = "amount";
        amount.min = 0;
        amount.max = 10;
        amount.default_value = graph::Parameter_Default::of(0.0);
        receiver_info.base.label = "Receiver";
        receiver_info.parameters = {amount};
        ASSERT_TRUE(graph::registry_add_node<Node_Receiver>(&registry, &receiver_info));
        // Registration can succeed and still raise an assertion, so the list is checked
        // separately. front() is evaluated only when the check fails, when the list has an entry.
        ASSERT_TRUE(assertion_messages().empty()) << assertion_messages().front();
    }

    void TearDown() override {
        for (graph::Node* n : owned_) graph::delete_node(n);
        owned_.clear();
        graph::registry_fini(&registry);
        graph::set_assertion_proc(previous_);
    }

    template <class T>
    T* make() {
        // A null result is reported without stopping the test and is not added to `owned_`; the
        // caller receives the null.
        T* n = graph::new_node<T>(&registry);
        EXPECT_NE(n, nullptr);
        if (n) owned_.push_back(node(n));
        return n;
    }

    template <class T>
    static graph::Node* node(T* record) {
        return reinterpret_cast<graph::Node*>(record);
    }

    // Links the modulator's "Signal" output to an input pin.
    void link(graph::Node* modulator, graph::Input_Pin* input) {
        // ASSERT macros need a function returning void, and a failure leaves only link(), not the
        // calling test.
        ASSERT_EQ(modulator->outputs.size(), 1u);
        const graph::Check_Result r = graph::link_pin(&registry, modulator->outputs[0], input);
        ASSERT_TRUE(r.ok) << r.message;
    }

    // The node's own signal at time t.
    static graph::Modulator_Signal output(graph::Node* n, f64 t) { return n->vtable->modulator_output(n, t); }

    static std::vector<std::string> rows(graph::Node* n, std::string_view tab) {
        return graph::get_node_parameters(n, tab);
    }

    graph::Registry registry;
    graph::Modulator_Node_Infos infos;
    graph::Node_Info receiver_info;

private:
    std::vector<graph::Node*> owned_;
    // The handler found in SetUp, kept so that the recorder does not stay installed after the
    // test.
    graph::Assertion_Proc previous_ = nullptr;
};

}  // namespace modulator_test
