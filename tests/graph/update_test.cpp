// Evaluating a graph at a time: the order of automation, modulation and node updates, the modulation
// arithmetic and its per-step cache, chains of modulators, and the removal of hidden parameter pins.
#include <cmath>

#include <fmt/format.h>

#include "graph_fixture.h"

namespace graph_test {
namespace {

using graph::Node;

// What the node types below did, in order.
std::vector<std::string>& events() {
    static std::vector<std::string> list;
    return list;
}

// A modulator whose signal is its own parameter `level` (in -1 … 1) on every component, or the
// three fixed components of `fixed` when `use_fixed` is set.
struct Node_Mod {
    Node node;
    f64 level = 0;  // 0: [-1, 1]
    bool use_fixed = false;
    f64 fixed[3] = {};
    i32 calls = 0;
};
CORE_RECORD(Node_Mod, node, level, use_fixed, fixed, calls);

graph::Modulator_Signal mod_output(Node* node, f64) {
    auto* m = graph::node_as<Node_Mod>(node);
    m->calls += 1;
    events().push_back(fmt::format("{} out {}", node->label, m->level));
    if (m->use_fixed) return {m->fixed[0], m->fixed[1], m->fixed[2]};
    return {m->level, m->level, m->level};
}

// A node that only receives: numbers, colours, four floats, a bool; `extra` is listed on its tab
// only while `show_extra` is set.
struct Node_Target {
    Node node;
    f64 amount = 0;             // 0: [0, 10]
    graph::Color_Rgba color{};  // 1
    f64 quad[4] = {};           // 2: [2, 4]
    graph::Color_Rgb tint{};    // 3
    f64 extra = 0;              // 4: [0, 1]
    bool show_extra = true;     // 5
};
CORE_RECORD(Node_Target, node, amount, color, quad, tint, extra, show_extra);

enum Target_Parameter : i64 { T_AMOUNT, T_COLOR, T_QUAD, T_TINT, T_EXTRA, T_SHOW_EXTRA };

void log_update(Node* node) {
    if (auto* t = graph::node_as<Node_Target>(node))
        events().push_back(fmt::format("{} update {}", node->label, t->amount));
    else
        events().push_back(fmt::format("{} update", node->label));
}

void log_time(Node* node, f64 t) { events().push_back(fmt::format("{} time {}", node->label, t)); }

void target_parameters(Node* node, std::string_view, std::vector<std::string>* res) {
    auto* t = graph::node_as<Node_Target>(node);
    for (const char* name : {"amount", "color", "quad", "tint", "show_extra"}) res->push_back(name);
    if (t->show_extra) res->push_back("#attention extra shown while the switch is on");
}

class Update_Test : public Graph_Test {
protected:
    void SetUp() override {
        Graph_Test::SetUp();
        events().clear();
        mod_info.base.label = "Mod";
        mod_info.base.vtable.modulator_output = mod_output;
        mod_info.base.vtable.update = log_update;
        mod_info.base.vtable.update_from_time = log_time;
        mod_info.parameters = {param("level", graph::Parameter_Default::of(0.0), -1, 1)};
        mod_info.output_pins = {pin("Signal")};
        ASSERT_TRUE(graph::registry_add_node<Node_Mod>(&registry, &mod_info));

        target_info.base.label = "Target";
        target_info.base.vtable.update = log_update;
        target_info.base.vtable.update_from_time = log_time;
        target_info.base.vtable.get_parameters = target_parameters;
        target_info.parameters = {
            param("amount", graph::Parameter_Default::of(0.0), 0, 10),
            param("color", graph::Parameter_Default::of(graph::Color_Rgba{})),
            param("quad", graph::Parameter_Default::of(std::array<f64, 4>{2, 2, 2, 2}), 2, 4),
            param("tint", graph::Parameter_Default::of(graph::Color_Rgb{})),
            param("extra", graph::Parameter_Default::of(0.0), 0, 1),
            param("show_extra", graph::Parameter_Default::of(true)),
        };
        target_info.output_pins = {pin("Out")};
        ASSERT_TRUE(graph::registry_add_node<Node_Target>(&registry, &target_info));

        for (auto* list : {&registry.compatible_types_modulator, &registry.compatible_types_color})
            list->push_back(core::type_of<Node_Mod>());
        ctx = graph::new_context(&registry);
    }

    void TearDown() override {
        graph::delete_context(ctx);
        core::free_all_temp();
        Graph_Test::TearDown();
    }

    template <class T>
    T* add(std::string label) {
        T* record = graph::new_node<T>(&registry);
        auto* n = reinterpret_cast<Node*>(record);
        n->label = std::move(label);
        graph::add_node_without_selecting(ctx, n);
        return record;
    }

    // Links the modulator's output into a new (or existing) parameter pin of the node.
    void drive(Node_Mod* m, Node* node, i64 index) {
        graph::Input_Pin* p = node->parameter_pins.contains(index) ? node->parameter_pins[index]
                                                                   : graph::add_parameter_pin(node, index);
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(graph::link_pin(&registry, m->node.outputs[0], p).ok);
    }

    Node_Mod* fixed_mod(std::string label, f64 a, f64 b, f64 c) {
        Node_Mod* m = add<Node_Mod>(std::move(label));
        m->use_fixed = true;
        m->fixed[0] = a;
        m->fixed[1] = b;
        m->fixed[2] = c;
        return m;
    }

    graph::Node_Info mod_info, target_info;
    graph::Graph_Context* ctx = nullptr;
};

// A linear lane from (0, v0) to (2, v2).
void linear_lane(graph::Lane* lane, f64 v0, f64 v2) {
    curve::add_key_to_array(&lane->keys, false, 0, v0);
    curve::add_key_to_array(&lane->keys, false, 2, v2);
    for (curve::Key* k : lane->keys) k->tangents[0].mode = k->tangents[1].mode = curve::Tangent_Mode::Linear;
}

TEST_F(Update_Test, AutomationThenModulationThenUpdatesThenPinRemoval) {
    // The target comes first in the list, so its pin is served before any node updates.
    Node_Target* t = add<Node_Target>("T");
    Node_Mod* m = add<Node_Mod>("M");
    drive(m, &t->node, T_AMOUNT);
    drive(m, &t->node, T_EXTRA);
    graph::add_parameter_automation(&m->node, 0);
    linear_lane(&m->node.parameter_automation[0].lanes[0], 0.5, 1.0);

    // The switch goes off in the target's own update: the pin of `extra` goes at the end of this step.
    target_info.base.vtable.update = [](Node* node) {
        log_update(node);
        graph::node_as<Node_Target>(node)->show_extra = false;
    };
    events().clear();  // `new_node` ran each node's update once

    graph::update_graph(ctx, 1);
    // At t = 1 the lane gives 0.75, the level 0.5; the signal 0.5 reaches the target as 0.75 of [0, 10].
    EXPECT_EQ(events(), (std::vector<std::string>{"M out 0.5", "T update 7.5", "T time 1", "M update", "M time 1"}));
    EXPECT_EQ(m->calls, 1);
    EXPECT_EQ(t->extra, 0.75);
    EXPECT_FALSE(t->node.parameter_pins.contains(T_EXTRA));
    EXPECT_TRUE(t->node.parameter_pins.contains(T_AMOUNT));
    EXPECT_EQ(m->node.outputs[0]->links.size(), 1u);  // the link into `extra` went with its pin
    EXPECT_TRUE(graph::get_modulated_parameters(&m->node) == (std::vector<graph::Node_Parameter>{{&t->node, T_AMOUNT}}));
}

TEST_F(Update_Test, ModulationArithmetic) {
    struct Case {
        const char* what;
        std::vector<f64> signals;  // one modulator per signal, all components equal
        bool ranged;
        f64 low, high;
        f64 expected;  // amount in [0, 10]
    };
    const Case cases[] = {
        {"one signal of 0 is the middle", {0}, false, 0, 0, 5},
        {"-1 is the bottom", {-1}, false, 0, 0, 0},
        {"two full signals sum past the top", {1, 1}, false, 0, 0, 10},
        {"signals cancel", {0.5, -0.5}, false, 0, 0, 5},
        {"range maps -1 to its low end", {-1}, true, 0.2, 0.4, 2},
        {"range maps 1 to its high end", {1}, true, 0.2, 0.4, 4},
        {"inverted range runs backwards", {-1}, true, 0.9, 0.1, 9},
        {"range reaching past 1 is limited", {1}, true, 0.5, 1.5, 10},
    };
    for (const Case& c : cases) {
        Node_Target* t = add<Node_Target>("T");
        for (f64 s : c.signals) drive(fixed_mod("M", s, s, s), &t->node, T_AMOUNT);
        if (c.ranged) graph::set_component_modulation_bounds(&t->node, T_AMOUNT, 0, c.low, c.high);
        graph::update_graph(ctx, 0);
        EXPECT_DOUBLE_EQ(t->amount, c.expected) << c.what;
        for (Node* n : std::vector<Node*>(ctx->nodes)) graph::remove_node(ctx, n);
    }
}

TEST_F(Update_Test, FourComponentParametersAndPerComponentSignals) {
    Node_Target* t = add<Node_Target>("T");
    Node_Mod* m = fixed_mod("M", -1, 0, 1);
    drive(m, &t->node, T_COLOR);
    drive(m, &t->node, T_QUAD);
    drive(m, &t->node, T_TINT);
    graph::set_component_modulation_bounds(&t->node, T_TINT, 1, 0.5, 1);
    graph::update_graph(ctx, 0);
    EXPECT_EQ(t->color.v[0], 0);
    EXPECT_EQ(t->color.v[1], 0.5);
    EXPECT_EQ(t->color.v[2], 1);
    EXPECT_EQ(t->color.v[3], 1);  // alpha full
    EXPECT_EQ(t->quad[0], 2);
    EXPECT_EQ(t->quad[1], 3);
    EXPECT_EQ(t->quad[2], 4);
    EXPECT_EQ(t->quad[3], 2);  // normalised 0: the lower bound
    EXPECT_EQ(t->tint.v[1], 0.75);
    EXPECT_EQ(m->calls, 1);  // one signal per step, however many parameters it feeds
}

TEST_F(Update_Test, SilentSourcesLeaveTheLastValue) {
    Node_Target* t = add<Node_Target>("T");
    Node_Mod* m = fixed_mod("M", 1, 1, 1);
    drive(m, &t->node, T_AMOUNT);
    graph::update_graph(ctx, 0);
    EXPECT_EQ(t->amount, 10);

    t->amount = 6;  // as an edit would
    m->node.disabled = true;
    graph::update_graph(ctx, 1);
    EXPECT_EQ(t->amount, 6);
    m->node.disabled = false;
    m->node.on = false;
    graph::update_graph(ctx, 2);
    EXPECT_EQ(t->amount, 6);
    EXPECT_EQ(m->calls, 1);

    // A node that is no modulator may feed the pin (it is in the compatible list) but emits nothing.
    m->node.on = true;
    graph::unlink_pin(m->node.outputs[0], t->node.parameter_pins[T_AMOUNT]);
    auto* c = reinterpret_cast<Node*>(graph::new_node<Node_Constant>(&registry));
    graph::add_node_without_selecting(ctx, c);
    ASSERT_TRUE(graph::link_pin(&registry, c->outputs[0], t->node.parameter_pins[T_AMOUNT]).ok);
    graph::update_graph(ctx, 3);
    EXPECT_EQ(t->amount, 6);
}

TEST_F(Update_Test, ChainedModulatorsAreServedFirstAndOnce) {
    // B drives A's level and the target's tint; A drives the target's amount. The target comes
    // first, so A is reached through the target's pin before A's own pin is visited.
    Node_Target* t = add<Node_Target>("T");
    Node_Mod* a = add<Node_Mod>("A");
    Node_Mod* b = fixed_mod("B", 0.5, 0.5, 0.5);
    drive(a, &t->node, T_AMOUNT);
    drive(b, &a->node, 0);
    drive(b, &t->node, T_TINT);
    events().clear();

    graph::update_graph(ctx, 0);
    // B's 0.5 gives A's level 0.75 of [-1, 1] = 0.5 before A emits; A's 0.5 gives 7.5.
    EXPECT_EQ(a->level, 0.5);
    EXPECT_EQ(t->amount, 7.5);
    EXPECT_EQ(t->tint.v[0], 0.75);
    EXPECT_EQ(a->calls, 1);
    EXPECT_EQ(b->calls, 1);
    EXPECT_EQ(events()[0], "B out 0");
    EXPECT_EQ(events()[1], "A out 0.5");

    // The walk from B reaches A's level directly and the target's amount through A.
    const auto driven = graph::get_modulated_parameters(&b->node);
    const std::set<graph::Node_Parameter> as_set(driven.begin(), driven.end());
    EXPECT_EQ(as_set, (std::set<graph::Node_Parameter>{{&a->node, 0}, {&t->node, T_AMOUNT}, {&t->node, T_TINT}}));
    EXPECT_EQ(driven.size(), as_set.size());
}

TEST_F(Update_Test, TheCacheBelongsToOneStep) {
    graph::Modulation_Cache* cache = graph::init_node_modulation_cache(nullptr);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(graph::init_node_modulation_cache(cache), cache);
    EXPECT_NE(graph::init_node_modulation_cache(nullptr), cache);

    Node_Target* t = add<Node_Target>("T");
    Node_Mod* m = fixed_mod("M", 0, 0, 0);
    drive(m, &t->node, T_AMOUNT);
    drive(m, &t->node, T_EXTRA);
    // With one cache the modulator emits once for both parameters; without one, once per call.
    graph::get_modulator_output(&t->node, T_AMOUNT, cache, 0);
    graph::get_modulator_output(&t->node, T_EXTRA, cache, 0);
    EXPECT_EQ(m->calls, 1);
    graph::get_modulator_output(&t->node, T_AMOUNT, nullptr, 0);
    graph::get_modulator_output(&t->node, T_EXTRA, nullptr, 0);
    EXPECT_EQ(m->calls, 3);
    // Each step has its own cache.
    graph::update_graph(ctx, 0);
    graph::update_graph(ctx, 0);
    EXPECT_EQ(m->calls, 5);
}

TEST_F(Update_Test, AutomationDrivesOnlyKeyedLanesWhileEnabled) {
    Node_Target* t = add<Node_Target>("T");
    t->tint = graph::Color_Rgb{{0.1, 0.2, 0.3}};
    graph::add_parameter_automation(&t->node, T_TINT);
    graph::Automation& automation = t->node.parameter_automation[T_TINT];
    linear_lane(&automation.lanes[1], 0, 1);

    graph::update_graph(ctx, 1);
    EXPECT_EQ(t->tint.v[0], 0.1);
    EXPECT_EQ(t->tint.v[1], 0.5);
    EXPECT_EQ(t->tint.v[2], 0.3);

    automation.disabled = true;
    graph::update_graph(ctx, 1.5);
    EXPECT_EQ(t->tint.v[1], 0.5);
    EXPECT_EQ(automation.lanes[1].keys.size(), 2u);
    automation.disabled = false;
    graph::update_graph(ctx, 1.5);
    EXPECT_EQ(t->tint.v[1], 0.75);

    // Lane values are limited to 0 … 1 before they are written; a looping lane repeats its span.
    automation.lanes[1].keys[1]->value = 3;
    automation.lanes[1].loop_mode = curve::Key_Loop_Mode::Loop;
    graph::update_graph(ctx, 3.5);  // 1.5 in the span: 2.25, limited to 1
    EXPECT_EQ(t->tint.v[1], 1);
}

TEST_F(Update_Test, TabsAndHiddenPins) {
    Node_Target* t = add<Node_Target>("T");
    EXPECT_EQ(graph::get_node_tabs(&t->node), (std::vector<std::string>{""}));
    auto* w = reinterpret_cast<Node*>(graph::new_node<Node_Wave>(&registry));
    graph::add_node_without_selecting(ctx, w);
    EXPECT_EQ(graph::get_node_tabs(w), (std::vector<std::string>{"Main", "Extra"}));

    // A pin whose parameter is listed behind a tag stays; once the switch hides it, it goes.
    Node_Mod* m = add<Node_Mod>("M");
    drive(m, &t->node, T_EXTRA);
    graph::remove_non_visible_parameter_pins(&t->node);
    EXPECT_TRUE(t->node.parameter_pins.contains(T_EXTRA));
    t->show_extra = false;
    graph::remove_non_visible_parameter_pins(&t->node);
    EXPECT_TRUE(t->node.parameter_pins.empty());
    EXPECT_TRUE(m->node.outputs[0]->links.empty());
    EXPECT_EQ(t->node.inputs.size(), 0u);
}

}  // namespace
}  // namespace graph_test
