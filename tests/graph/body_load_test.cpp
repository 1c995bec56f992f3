// Loading graph bodies: round trips of every feature, what is dropped, duplicate ids, loading into a
// given node, and the shapes of data the writer never produces.
#include <cmath>
#include <limits>
#include <set>

#include "body_fixture.h"

namespace body_test {
namespace {

class Load_Test : public Body_Test {
protected:
    void TearDown() override {
        for (graph::Graph_Context* g : graphs_) graph::delete_context(g);
        Body_Test::TearDown();
    }
    // Deleted at the end of the test.
    graph::Graph_Context* keep(graph::Graph_Context* g) {
        graphs_.push_back(g);
        return g;
    }
    graph::Graph_Context* loaded(std::span<const u8> body) { return keep(load(body)); }

    // The one node loaded from a single-node body, deleted at the end of the test.
    // A new node goes into `owner` (a new graph when none).
    graph::Node* node_from(std::span<const u8> node_object, graph::Node* into = nullptr,
                           graph::Graph_Context* owner = nullptr) {
        qse::Reader r = qse::memory_reader(node_object);
        const qse::Value top = qse::read_value(&r);
        graph::Node* n = graph::load_node(&r, &registry, top.level, into, nullptr);
        if (n && !into) (owner ? owner : keep(graph::new_context(&registry)))->nodes.push_back(n);
        return n;
    }

private:
    std::vector<graph::Graph_Context*> graphs_;
};

std::string pin_labels(const graph::Pin* pin) {
    std::string s;
    for (const graph::Pin* other : pin->links) s += (s.empty() ? "" : ",") + other->info->label;
    return s;
}

TEST_F(Load_Test, EveryFeatureSurvivesDumpLoadDumpByteForByte) {
    graph::Graph_Context* g = keep(full_graph());
    const std::vector<u8> first = dump(g);
    graph::Graph_Context* h = loaded(first);
    EXPECT_EQ(dump(h), first);
    // Loading the same body twice gives the same ids again.
    graph::Graph_Context* k = loaded(first);
    EXPECT_EQ(dump(k), first);
    EXPECT_TRUE(assertions().empty());

    ASSERT_EQ(h->nodes.size(), 4u);
    ASSERT_EQ(h->groups.size(), 2u);
    ASSERT_EQ(h->notes.size(), 1u);
    for (usize i = 0; i < 4; ++i) EXPECT_EQ(h->nodes[i]->id, g->nodes[i]->id);
    EXPECT_EQ(h->nodes[1]->id, k->nodes[1]->id);

    Node_Mixer* a = as<Node_Mixer>(h->nodes[1]);
    Node_Mixer* b = as<Node_Mixer>(h->nodes[2]);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->node.label, "first");
    EXPECT_TRUE(a->node.disabled);
    EXPECT_FALSE(b->node.on);
    EXPECT_EQ(a->seed, 42);
    EXPECT_EQ(a->node_preset.name, "cliffs");
    EXPECT_EQ(a->node_preset.hash, 77u);
    EXPECT_EQ(a->title, "rock");
    EXPECT_EQ(a->blend, Blend::Screen);
    // A randomized parameter stores no value: it has the value a new node has, and its ranges.
    EXPECT_EQ(a->offset[1], 0);
    EXPECT_EQ(a->node.parameter_randomization.at(OFFSET)[1], (std::array<f64, 2>{0.25, 0.5}));
    // Lanes without keys restored the value of their component.
    EXPECT_EQ(a->tint.v[1], 0.5);
    EXPECT_EQ(a->node.parameter_automation.at(TINT).lanes[0].keys.size(), 2u);
    // Links, in the order of the output's connection list, and the modulator into the parameter pin.
    EXPECT_EQ(pin_labels(a->node.outputs[0]), "Base,In");
    EXPECT_EQ(a->node.outputs[0]->links[0]->parent, &b->node);
    EXPECT_EQ(pin_labels(h->nodes[0]->outputs[0]), "Amount");
    EXPECT_EQ(a->node.parameter_pins.at(AMOUNT)->links.size(), 1u);
    // Every node's update ran once after loading (once more than at creation).
    EXPECT_EQ(a->updates, 2);
    EXPECT_EQ(b->updates, 2);
    EXPECT_EQ(h->groups[1]->comment, "Detail");
    EXPECT_EQ(h->notes[0]->text, "remember");
}

TEST_F(Load_Test, BodiesWithNothingUsableGiveEmptyGraphs) {
    std::vector<std::vector<u8>> bodies;
    bodies.push_back(B().obj().end().bytes());
    bodies.push_back(B().obj().key("version").integer(3).key("graph").obj().end().end().bytes());
    bodies.push_back(B().obj().key("nodes").integer(1).key("groups").str("x").end().bytes());
    bodies.push_back(B().obj().key("nodes").arr().integer(4).str("x").arr().end().end().end().bytes());
    for (const auto& body : bodies) {
        graph::Graph_Context* g = loaded(body);
        EXPECT_TRUE(g->nodes.empty() && g->groups.empty() && g->notes.empty());
        EXPECT_EQ(g->registry, &registry);
    }
}

TEST_F(Load_Test, UnknownNodeTypesAreDroppedWithTheirLinks) {
    graph::Graph_Context* g = keep(full_graph());
    const std::vector<u8> body = dump(g);

    // The modulator is gone: its link into the parameter pin goes with it.
    graph::Graph_Context* h = loaded(edited(body, {{"nodes.0.type", qse::Value::of_string("Node_Gone")}}));
    ASSERT_EQ(h->nodes.size(), 3u);
    EXPECT_EQ(h->nodes[0]->id, g->nodes[1]->id);
    EXPECT_TRUE(h->nodes[0]->parameter_pins.at(AMOUNT)->links.empty());
    EXPECT_EQ(pin_labels(h->nodes[0]->outputs[0]), "Base,In");

    // A link target is gone: only the other link of the same output stays.
    h = loaded(edited(body, {{"nodes.2.type", qse::Value::of_string("")}}));
    ASSERT_EQ(h->nodes.size(), 3u);
    EXPECT_EQ(pin_labels(h->nodes[1]->outputs[0]), "In");

    // A type that is not a string counts as unknown.
    h = loaded(edited(body, {{"nodes.3.type", qse::Value::of_int(3)}}));
    EXPECT_EQ(h->nodes.size(), 3u);
    EXPECT_TRUE(assertions().empty());
}

TEST_F(Load_Test, UnknownParametersPinsCurvesAndTargetsAreDropped) {
    graph::Graph_Context* g = keep(full_graph());
    const std::vector<u8> body = dump(g);
    graph::Graph_Context* h = loaded(edited(body, {
                                                      {"nodes.1.parameters.2.name", qse::Value::of_string("tint_old")},
                                                      {"nodes.1.links.0.to_pin", qse::Value::of_string("base")},
                                                      {"nodes.0.links.0.from_pin", qse::Value::of_string("Sig")},
                                                      {"nodes.1.curve_datas.@falloff", qse::Value::of_string("edge")},
                                                      {"nodes.1.links.1.to_node", qse::Value::of_int(12345)},
                                                  }));
    ASSERT_EQ(h->nodes.size(), 4u);
    Node_Mixer* a = as<Node_Mixer>(h->nodes[1]);
    // The whole parameter Object was skipped, its automation included; the next one was read.
    EXPECT_FALSE(a->node.parameter_automation.contains(TINT));
    EXPECT_EQ(a->tint.v[0], 1);
    EXPECT_TRUE(a->node.parameter_randomization.contains(OFFSET));
    // Labels are compared byte for byte; an id the body does not hold drops the link.
    EXPECT_TRUE(a->node.outputs[0]->links.empty());
    EXPECT_TRUE(a->node.parameter_pins.at(AMOUNT)->links.empty());
    // The curve kept the keys its preset laid out.
    graph::Node* fresh = graph::new_node(&registry, core::type_of<Node_Mixer>());
    EXPECT_EQ(a->node.curve_datas[0].keys.size(), fresh->curve_datas[0].keys.size());
    graph::delete_node(fresh);
}

TEST_F(Load_Test, MissingEnumerationNameIsLoggedAndKeepsTheValue) {
    graph::Graph_Context* g = keep(full_graph());
    Log_Capture log;
    graph::Graph_Context* h = loaded(edited(dump(g), {
                                                         {"nodes.1.parameters.6.value", qse::Value::of_string("Overlay")},
                                                         {"nodes.1.parameters.2.automation.lanes.0.loop_mode",
                                                          qse::Value::of_string("Bounce")},
                                                     }));
    EXPECT_EQ(as<Node_Mixer>(h->nodes[1])->blend, Blend::Multiply);
    EXPECT_EQ(h->nodes[1]->parameter_automation.at(TINT).lanes[0].loop_mode, curve::Key_Loop_Mode::None);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].level, core::Error);
    EXPECT_EQ(log.lines[0].text, "serialization: missing enum: Blend Overlay");
}

// One link of a node Object's "links".
void link(B& b, std::string_view from, std::string_view to, i64 to_node) {
    b.obj().key("from_pin").str(from).key("to_pin").str(to).key("to_node").integer(to_node).end();
}

TEST_F(Load_Test, CollidingIdsKeepLinksOnTheNodesThatStoredThem) {
    B b;
    b.obj().key("nodes").arr();
    // Two mixers claim id 5; each stores a link of its own.
    for (const auto& [target_pin, target] : {std::pair{"In", 9}, std::pair{"Base", 7}}) {
        b.obj().key("type").str("Node_Mixer").key("id").integer(5);
        b.key("parameters").arr().obj().key("name").str("amount").key("has_pin_override").boolean(true).end().end();
        b.key("links").arr();
        link(b, "Out", target_pin, target);
        b.end().end();
    }
    b.obj().key("type").str("Node_Out").key("id").integer(9).end();
    b.obj().key("type").str("Node_Mixer").key("id").integer(7).end();
    b.obj().key("type").str("Node_Lfo").key("id").integer(3).key("links").arr();
    link(b, "Signal", "Amount", 5);
    b.end().end();
    b.obj().key("type").str("Node_Out").key("id").integer(0).end();  // 0 names no node
    b.end().end();

    graph::Graph_Context* h = loaded(b.bytes());
    ASSERT_EQ(h->nodes.size(), 6u);
    graph::Node* first = h->nodes[0];
    graph::Node* second = h->nodes[1];
    // The first holder keeps the id; the later claimant and the zero id get fresh ones.
    EXPECT_EQ(first->id, 5u);
    EXPECT_NE(second->id, 5u);
    EXPECT_NE(second->id, 0u);
    EXPECT_NE(h->nodes[5]->id, 0u);
    std::set<u64> ids;
    for (graph::Node* n : h->nodes) ids.insert(n->id);
    EXPECT_EQ(ids.size(), 6u);
    // Each link leaves the node that stored it, and the link addressed to id 5 reaches its holder.
    EXPECT_EQ(pin_labels(first->outputs[0]), "In");
    EXPECT_EQ(first->outputs[0]->links[0]->parent, h->nodes[2]);
    EXPECT_EQ(pin_labels(second->outputs[0]), "Base");
    EXPECT_EQ(second->outputs[0]->links[0]->parent, h->nodes[3]);
    EXPECT_EQ(first->parameter_pins.at(AMOUNT)->links.size(), 1u);
    EXPECT_TRUE(second->parameter_pins.at(AMOUNT)->links.empty());
    // Both were updated after loading, although they shared an id.
    EXPECT_EQ(as<Node_Mixer>(first)->updates, 2);
    EXPECT_EQ(as<Node_Mixer>(second)->updates, 2);
    // The graph is consistent: its body loads to the same body.
    const std::vector<u8> again = dump(h);
    EXPECT_EQ(dump(loaded(again)), again);
}

TEST_F(Load_Test, LinksTheRulesRefuseAreDroppedQuietly) {
    B b;
    b.obj().key("nodes").arr();
    // Two mixers feeding each other (a cycle), one link stored twice, two links into a singleton input.
    b.obj().key("type").str("Node_Mixer").key("id").integer(1).key("links").arr();
    link(b, "Out", "Base", 2);
    link(b, "Out", "Base", 2);
    link(b, "Out", "In", 3);
    b.end().end();
    b.obj().key("type").str("Node_Mixer").key("id").integer(2).key("links").arr();
    link(b, "Out", "Detail", 1);
    link(b, "Out", "In", 3);
    b.end().end();
    b.obj().key("type").str("Node_Out").key("id").integer(3).end();
    b.end().end();
    Log_Capture log;
    graph::Graph_Context* h = loaded(b.bytes());
    ASSERT_EQ(h->nodes.size(), 3u);
    EXPECT_EQ(pin_labels(h->nodes[0]->outputs[0]), "Base");
    // The later link into the singleton input replaced the earlier one.
    EXPECT_EQ(pin_labels(h->nodes[1]->outputs[0]), "In");
    EXPECT_EQ(pin_labels(h->nodes[2]->inputs[0]), "Out");
    EXPECT_EQ(h->nodes[2]->inputs[0]->links[0]->parent, h->nodes[1]);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(Load_Test, PinPresenceAloneExposesTheParameter) {
    graph::Graph_Context* g = keep(full_graph());
    graph::Graph_Context* h =
        loaded(edited(dump(g), {{"nodes.1.parameters.0.has_pin_override", qse::Value::of_bool(false)}}));
    EXPECT_TRUE(h->nodes[1]->parameter_pins.contains(AMOUNT));
    EXPECT_EQ(h->nodes[1]->parameter_pins.at(AMOUNT)->links.size(), 1u);
}

TEST_F(Load_Test, GivenNodeTakesEntriesAndMatchesParametersByName) {
    Node_Out* o = graph::new_node<Node_Out>(&registry);
    graph::Graph_Context* holder = keep(graph::new_context(&registry));
    holder->nodes.push_back(as_node(o));
    // A registered type other than the node's own: entries apply, parameters match by name.
    const std::vector<u8> body = B().obj()
                                     .key("type").str("Node_Mixer")
                                     .key("label").str("renamed")
                                     .key("pos").num2(4, 5)
                                     .key("parameters").arr()
                                     .obj().key("name").str("gain").key("value").num(3).end()
                                     .obj().key("name").str("amount").key("value").num(0.1).end()
                                     .end()
                                     .key("links").arr().obj().key("from_pin").str("Out").end().end()
                                     .end()
                                     .bytes();
    EXPECT_EQ(node_from(body, as_node(o)), as_node(o));
    EXPECT_EQ(o->node.label, "renamed");
    EXPECT_EQ(o->node.pos, (std::array<f64, 2>{4, 5}));
    EXPECT_EQ(o->gain, 3);

    // An unregistered type leaves the given node untouched.
    const std::vector<u8> other =
        B().obj().key("type").str("Node_Gone").key("label").str("lost").key("id").integer(9).end().bytes();
    const u64 id = o->node.id;
    EXPECT_EQ(node_from(other, as_node(o)), nullptr);
    EXPECT_EQ(o->node.label, "renamed");
    EXPECT_EQ(o->node.id, id);
}

TEST_F(Load_Test, EntriesBeforeTheTypeOrNameAreIgnored) {
    const std::vector<u8> body = B().obj()
                                     .key("label").str("early")
                                     .key("id").integer(77)
                                     .key("type").str("Node_Out")
                                     .key("type").str("Node_Mixer")
                                     .key("label").str("late")
                                     .key("parameters").arr()
                                     .obj().key("value").num(3).key("name").str("gain").end()
                                     .end()
                                     .end()
                                     .bytes();
    graph::Node* n = node_from(body);
    ASSERT_NE(n, nullptr);
    EXPECT_NE(as<Node_Out>(n), nullptr);
    EXPECT_EQ(n->label, "late");
    EXPECT_NE(n->id, 77u);
    EXPECT_EQ(as<Node_Out>(n)->gain, 1);  // the value came before the name
    EXPECT_EQ(node_from(B().obj().key("label").str("no type").end().bytes()), nullptr);
}

// Shapes the writer never produces: a parameter keeps at most one driver, drivers stay off
// parameters that cannot be driven, extra lanes and ranges are ignored, values of the wrong kind and
// ranges that are not finite change nothing.
TEST_F(Load_Test, MalformedParameterObjectsKeepTheModelSound) {
    const f64 inf = INFINITY;
    const std::vector<u8> body =
        B().obj().key("type").str("Node_Mixer").key("parameters").arr()
            // amount: a pin first, then automation and randomization, which are dropped
            .obj().key("name").str("amount").key("has_pin_override").boolean(true)
            .key("automation").obj().key("lanes").arr().obj().key("keys").arr()
            .obj().key("position").num(0).key("value").num(1).end().end().end().end().end()
            .key("randomization").obj().key("ranges").arr().num2(0, 1).end().end()
            .key("has_pin_override").boolean(true).end()
            // count: automation with six lanes, each with a value: only lane 0 is a component
            .obj().key("name").str("count").key("automation").obj().key("lanes").arr()
            .obj().key("value").num(0.5).end().obj().key("value").num(0.25).end().obj().end()
            .obj().end().obj().key("keys").arr().obj().key("value").num(1).end().end().end().obj().end()
            .end().end().key("automation").obj().key("disabled").boolean(true).end().end()
            // title: a string cannot be driven
            .obj().key("name").str("title").key("has_pin_override").boolean(true)
            .key("automation").obj().key("lanes").arr().obj().key("value").num(0.5).end().end().end()
            .key("randomization").obj().end().key("modulation_bounds").obj().end().end()
            // offset: six ranges; wrong kinds; bounds that are not finite
            .obj().key("name").str("offset").key("randomization").obj().key("ranges").arr()
            .num2(0.1, 0.2).num(7).num2(0.3, 0.4).num2(0.5, 0.6).num2(0.7, 0.8).num2(0.9, 1).end().end()
            .key("value").num(4).key("bounds").num2(-inf, 2).key("label").integer(3).end()
            .end().end().bytes();
    graph::Graph_Context* g = keep(graph::new_context(&registry));
    graph::Node* n = node_from(body, nullptr, g);
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(assertions().empty());

    EXPECT_EQ(graph::get_parameter_override(n, AMOUNT), graph::Parameter_Override::Pin);
    EXPECT_FALSE(n->parameter_automation.contains(AMOUNT));
    EXPECT_FALSE(n->parameter_randomization.contains(AMOUNT));

    // The later automation replaced the earlier one (its keys freed); lane 0's value was applied.
    ASSERT_TRUE(n->parameter_automation.contains(COUNT));
    EXPECT_TRUE(n->parameter_automation.at(COUNT).disabled);
    EXPECT_EQ(as<Node_Mixer>(n)->count.value, 8);

    EXPECT_EQ(graph::get_parameter_override(n, TITLE), graph::Parameter_Override::None);
    EXPECT_FALSE(n->parameter_modulation_bounds.contains(TITLE));
    EXPECT_EQ(as<Node_Mixer>(n)->title, "mix");

    const graph::Component_Ranges& r = n->parameter_randomization.at(OFFSET);
    EXPECT_EQ(r[0], (std::array<f64, 2>{0.1, 0.2}));
    EXPECT_EQ(r[1], (std::array<f64, 2>{0, 0}));  // the Float in its place stored nothing
    EXPECT_EQ(r[3], (std::array<f64, 2>{0.5, 0.6}));
    EXPECT_EQ(as<Node_Mixer>(n)->offset[0], 0);
    EXPECT_FALSE(n->bounds_overrides.contains(OFFSET));
    EXPECT_FALSE(n->parameter_label_overrides.contains(OFFSET));

    // What was loaded can be evaluated.
    Node_Lfo* l = add<Node_Lfo>(g);
    ASSERT_TRUE(graph::link_pin(&registry, l->node.outputs[0], n->parameter_pins.at(AMOUNT)).ok);
    graph::update_graph(g, 0.5);
    EXPECT_TRUE(assertions().empty());
    EXPECT_EQ(as<Node_Mixer>(n)->amount, 0.75);
}

TEST_F(Load_Test, LaneWithKeysAndValueLoadsBoth) {
    const std::vector<u8> body =
        B().obj().key("type").str("Node_Mixer").key("parameters").arr()
            .obj().key("name").str("amount").key("automation").obj().key("lanes").arr()
            .obj().key("visible").boolean(true).key("keys").arr()
            .obj().key("position").num(1).key("value").num(0.5).end().end().key("value").num(0.75).end()
            .end().end().end()
            .end().end().bytes();
    graph::Node* n = node_from(body);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->parameter_automation.at(AMOUNT).lanes[0].keys.size(), 1u);
    EXPECT_TRUE(n->parameter_automation.at(AMOUNT).lanes[0].visible);
    EXPECT_EQ(as<Node_Mixer>(n)->amount, 0.75);
}

TEST_F(Load_Test, LoadingIntoANodeReplacesWhatItHeld) {
    graph::Graph_Context* g = keep(full_graph());
    graph::Node* a = g->nodes[1];
    qse::Writer w = qse::make_writer(core::heap_allocator());
    graph::dump_node(&w, &registry, a);
    const std::vector<u8> body(w.data.data, w.data.data + w.data.len);
    qse::destroy_writer(&w);
    // Loading the node's own Object into it again and again replaces its automation, curve keys and
    // strings instead of adding to them (the leak checker sees the rest).
    for (int k = 0; k < 5; ++k) ASSERT_EQ(node_from(body, a), a);
    EXPECT_EQ(a->parameter_automation.at(TINT).lanes[0].keys.size(), 2u);
    EXPECT_EQ(a->curve_datas[0].keys.size(), 1u);
    qse::Writer again = qse::make_writer(core::heap_allocator());
    graph::dump_node(&again, &registry, a);
    EXPECT_EQ(std::vector<u8>(again.data.data, again.data.data + again.data.len), body);
    qse::destroy_writer(&again);
}

TEST_F(Load_Test, LoadEntitiesHandsOverTheItems) {
    graph::Graph_Context* g = keep(full_graph());
    const std::vector<u8> body = dump(g);
    qse::Reader r = qse::memory_reader(body);
    const qse::Value top = qse::read_value(&r);
    graph::Loaded_Entities e = graph::load_entities(&r, top.level, &registry);
    EXPECT_EQ(e.nodes.size(), 4u);
    EXPECT_EQ(e.groups.size(), 2u);
    EXPECT_EQ(e.notes.size(), 1u);
    graph::Graph_Context* target = keep(graph::new_context(&registry));
    for (graph::Node* n : e.nodes) graph::add_node_without_selecting(target, n);
    target->groups = e.groups;
    target->notes = e.notes;
    EXPECT_EQ(pin_labels(e.nodes[1]->outputs[0]), "Base,In");
}

// A stored position component that is not finite is taken as 0, for nodes, groups and notes alike; a
// finite one, however large, is kept.
TEST_F(Load_Test, PositionsThatAreNotFiniteLoadAsZero) {
    const f64 nan = std::numeric_limits<f64>::quiet_NaN(), inf = std::numeric_limits<f64>::infinity();
    const struct {
        std::array<f64, 2> stored, loaded;
    } cases[] = {
        {{nan, 5}, {0, 5}},
        {{-3, nan}, {-3, 0}},
        {{inf, -inf}, {0, 0}},
        {{-1e308, 1.7e308}, {-1e308, 1.7e308}},
    };
    graph::Graph_Context* g = keep(full_graph());
    const std::vector<u8> body = dump(g);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.stored[0] << ", " << c.stored[1]);
        const qse::Value pos = qse::Value::of_floats({c.stored[0], c.stored[1]});
        graph::Graph_Context* h = loaded(edited(body, {{"nodes.1.pos", pos}, {"groups.0.pos", pos}, {"notes.0.pos", pos}}));
        ASSERT_EQ(h->nodes.size(), 4u);
        ASSERT_FALSE(h->groups.empty());
        ASSERT_FALSE(h->notes.empty());
        EXPECT_EQ(h->nodes[1]->pos, c.loaded);
        EXPECT_EQ(h->groups[0]->pos, c.loaded);
        EXPECT_EQ(h->notes[0]->pos, c.loaded);
        EXPECT_EQ(h->nodes[0]->pos, g->nodes[0]->pos);
    }
}

TEST_F(Load_Test, RangesReadPairsInOrder) {
    const std::vector<u8> body = B().obj().key("other").integer(1).key("ranges").arr().num2(0.5, 1).num2(0, 0.25)
                                     .end().end().bytes();
    qse::Reader r = qse::memory_reader(body);
    const qse::Value top = qse::read_value(&r);
    const graph::Component_Ranges ranges = graph::load_ranges(&r, top.level);
    EXPECT_EQ(ranges[0], (std::array<f64, 2>{0.5, 1}));
    EXPECT_EQ(ranges[1], (std::array<f64, 2>{0, 0.25}));
    EXPECT_EQ(ranges[2], (std::array<f64, 2>{0, 0}));
}

}  // namespace
}  // namespace body_test
