// The colour node types: descriptors, the constant's and the selector's writes into the parameters
// they feed during a graph update, and the gradient node's stored data and metadata.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graph/color_nodes.h"

namespace color_nodes_test {

using Constant = graph::Node_Color<graph::Node>;
using Gradient = graph::Node_Color_Gradient<graph::Node>;
using Selector = graph::Node_Color_Selector<graph::Node>;
using color_gradient::Color;
using color_gradient::Color_Space;

// A node whose parameters receive colours.
struct Node_Receiver {
    // The node has to come first: records are cast to graph::Node* and back, which works just when
    // both share an address.
    graph::Node node;
    graph::Color_Rgb tint{};                 // 0
    graph::Color_Rgba tint_alpha{};          // 1
    graph::Integer cells[3] = {};            // 2: bounds 0 … 8
    graph::Min_Max_Float range{};            // 3
    f64 level = 0;                           // 4: bounds 0 … 10
    graph::Color_Rgb_Gradient ramp{};        // 5
    graph::Color_Rgba_Gradient ramp_alpha{}; // 6
};
CORE_RECORD(Node_Receiver, node, tint, tint_alpha, cells, range, level, ramp, ramp_alpha);

// The values are positions in receiver_info.parameters, so both lists must keep the same order.
// LEVEL, for example, is 4 and picks the fifth entry.
enum Receiver_Parameter : i64 { TINT, TINT_ALPHA, CELLS, RANGE, LEVEL, RAMP, RAMP_ALPHA };

// A function-local static, because the assertion hook is a plain function and can't reach the
// fixture. It is built on first use and lives on across tests.
inline std::vector<std::string>& assertion_messages() {
    static std::vector<std::string> list;
    return list;
}

// Collects messages so that a test can require none, or one exact text. The view is copied into a
// string, as its characters may not outlive the call.
inline void record_assertion(std::string_view message, const std::source_location&) {
    assertion_messages().emplace_back(message);
}

graph::Parameter_Info param(std::string name, graph::Parameter_Default def, f64 min, f64 max) {
    graph::Parameter_Info p;
    p.name = std::move(name);
    p.default_value = std::move(def);
    p.min = min;
    p.max = max;
    return p;
}

class Color_Nodes_Test : public ::testing::Test {
protected:
    void SetUp() override {
        // The list survives from test to test, so it is emptied before the hook is installed. The
        // hook in turn comes before registration, so that the check at the end of SetUp covers
        // anything raised while registering.
        assertion_messages().clear();
        previous_ = graph::set_assertion_proc(record_assertion);
        ASSERT_TRUE(graph::register_color_node_types<graph::Node>(&registry, &infos));
        // The application's colour lists (without the modulators, which these tests do not use).
        registry.compatible_types_color = {core::type_of<Constant>(), core::type_of<Selector>()};
        registry.compatible_types_color_gradient = {core::type_of<Constant>(), core::type_of<Gradient>()};

        using graph::Parameter_Default;
        receiver_info.base.label = "Receiver";
        // The bounds of cells and level differ from 0 to 1 on purpose: a colour channel scaled
        // through them gives another number than one written as it is, which is how the tests tell
        // the two kinds of write apart.
        receiver_info.parameters = {
            param("tint", Parameter_Default::of(graph::Color_Rgb{{0.9, 0.9, 0.9}}), 0, 1),
            param("tint_alpha", Parameter_Default::of(graph::Color_Rgba{{0.9, 0.9, 0.9, 0.9}}), 0, 1),
            param("cells", Parameter_Default::of(std::array<graph::Integer, 3>{}), 0, 8),
            param("range", Parameter_Default::of(graph::Min_Max_Float{{0, 1}}), 0, 1),
            param("level", Parameter_Default::of(0.0), 0, 10),
            param("ramp", Parameter_Default::of(graph::Color_Rgb_Gradient{{0, 0, 0}}), 0, 1),
            param("ramp_alpha", Parameter_Default::of(graph::Color_Rgba_Gradient{{0, 0, 0, 0}}), 0, 1),
        };
        // A plain input that belongs to no parameter. SelectorWritesFieldsDirectly links to it to
        // check that such a link is passed over.
        receiver_info.input_pins = {graph::Pin_Info{}};
        receiver_info.input_pins[0].base.label = "In";
        ASSERT_TRUE(graph::registry_add_node<Node_Receiver>(&registry, &receiver_info));
        ctx = graph::new_context(&registry);
        ASSERT_TRUE(assertion_messages().empty()) << assertion_messages().front();
    }

    void TearDown() override {
        // Undoes SetUp in reverse: the context before the registry it was made from, and the hook
        // last, so that messages raised during the teardown still go to the recorder.
        graph::delete_context(ctx);
        graph::registry_fini(&registry);
        graph::set_assertion_proc(previous_);
    }

    // A node of the type, added to the graph.
    template <class T>
    T* add() {
        // The context takes the node over, so tests don't delete what they add here. Nodes made
        // without it, as in Descriptors, have to be deleted by hand.
        T* record = graph::new_node<T>(&registry);
        EXPECT_NE(record, nullptr);
        graph::add_node_without_selecting(ctx, node(record));
        return record;
    }

    template <class T>
    static graph::Node* node(T* record) {
        return reinterpret_cast<graph::Node*>(record);
    }

    // Links the node's "Color" output to the receiver's parameter, exposing it first.
    void link_parameter(graph::Node* source, Node_Receiver* receiver, i64 index) {
        // An existing pin is reused, which lets two sources be linked to the same parameter;
        // OnlyThePinsFirstLinkWrites depends on that.
        graph::Input_Pin* pin = node(receiver)->parameter_pins.contains(index)
                                    ? node(receiver)->parameter_pins[index]
                                    : graph::add_parameter_pin(node(receiver), index);
        // A failed ASSERT leaves just this helper, not the calling test, which then runs on with
        // the link missing.
        ASSERT_NE(pin, nullptr);
        const graph::Check_Result r = graph::link_pin(&registry, source->outputs.at(0), pin);
        ASSERT_TRUE(r.ok) << r.message;
    }

    // The selector's input takes a single link, so linking a second gradient replaces the first
    // instead of failing.
    void link_gradient(Gradient* gradient, Selector* selector) {
        const graph::Check_Result r =
            graph::link_pin(&registry, node(gradient)->outputs.at(0), node(selector)->inputs.at(0));
        ASSERT_TRUE(r.ok) << r.message;
    }

    graph::Registry registry;
    // The descriptors live in the fixture beside the registry. They are consulted after
    // registration too, so they must stay in place while it is in use, and
    // SelectorReadsNoOtherNodeAsAGradient can change one later.
    graph::Color_Node_Infos infos;
    graph::Node_Info receiver_info;
    graph::Graph_Context* ctx = nullptr;

private:
    graph::Assertion_Proc previous_ = nullptr;
};

TEST_F(Color_Nodes_Test, Descriptors) {
    struct Expected {
        core::Type type;
        const char* name;
        const char* label;
        std::vector<std::string> rows;
    } types[] = {
        {core::type_of<Constant>(), "Node_Color", "Color: Constant", {"RGBA"}},
        {core::type_of<Gradient>(), "Node_Color_Gradient", "Color: Gradient",
         {"color_gradient.color_space", "#color_gradient"}},
        {core::type_of<Selector>(), "Node_Color_Selector", "Color Selector",
         {"#gradient_preview", "position", "#color_preview"}},
    };
    // Each type is looked up both ways, from type to traits and from name to type; the name is
    // what a stored node can be found by.
    for (const Expected& e : types) {
        ASSERT_TRUE(registry.node_traits.contains(e.type)) << e.name;
        const graph::Node_Traits& traits = registry.node_traits[e.type];
        EXPECT_EQ(traits.name, e.name);
        EXPECT_EQ(registry.node_string_type_map[e.name], e.type);
        const graph::Node_Info_Base* info = traits.info;
        EXPECT_EQ(info->label, e.label);
        EXPECT_FALSE(info->toggleable);
        EXPECT_FALSE(info->unique);
        EXPECT_FALSE(info->exporter);
        EXPECT_TRUE(info->tabs.empty());
        EXPECT_EQ(info->max_instances, 0);
        EXPECT_EQ(info->vtable.modulator_output, nullptr) << "colour nodes are not modulators";

        // Built from the runtime type and never added to the context, so the loop deletes it
        // itself.
        graph::Node* n = graph::new_node(&registry, e.type);
        ASSERT_NE(n, nullptr);
        ASSERT_EQ(n->outputs.size(), 1u);
        EXPECT_EQ(n->outputs[0]->info->label, "Color");
        EXPECT_FALSE(n->outputs[0]->info->singleton);
        EXPECT_TRUE(n->outputs[0]->info->compatible_types.empty());
        // These types declare no tabs, so the tab name makes no difference and even an unknown one
        // gives the full list of rows.
        for (const char* tab : {"", "Main", "Other"}) EXPECT_EQ(graph::get_node_parameters(n, tab), e.rows) << e.name;
        graph::delete_node(n);
    }

    Constant* constant = add<Constant>();
    EXPECT_EQ(graph::get_parameter_info(node(constant), 0)->label, "Color");
    EXPECT_EQ(constant->fields.RGBA.v[0], 1);
    EXPECT_EQ(constant->fields.RGBA.v[3], 1);

    Gradient* gradient = add<Gradient>();
    const graph::Parameter_Info* space = graph::get_parameter_info(node(gradient), 0);
    EXPECT_EQ(space->label, "Interpolation color space");
    // A new gradient node starts in RGB, whereas a bare Color_Gradient starts in sRGB.
    // GradientDataOfOtherShapes uses that difference to see whether stored data was read.
    EXPECT_EQ(gradient->fields.color_gradient.color_space, Color_Space::RGB);
    EXPECT_TRUE(gradient->fields.color_gradient.keys.empty());
    // The parameter is addressed by a path into a nested struct, so its address must be that of
    // the inner color_space and not of the gradient around it.
    EXPECT_EQ(graph::get_parameter_address(node(gradient), 0), &gradient->fields.color_gradient.color_space);

    Selector* selector = add<Selector>();
    const graph::Parameter_Info* position = graph::get_parameter_info(node(selector), 0);
    EXPECT_EQ(position->unit, "%");
    EXPECT_EQ(position->max, 100);
    ASSERT_EQ(node(selector)->inputs.size(), 1u);
    const graph::Pin_Info_Base* in = node(selector)->inputs[0]->info;
    EXPECT_EQ(in->label, "Color gradient");
    EXPECT_EQ(in->description, "Input color gradient");
    EXPECT_TRUE(in->singleton);
    EXPECT_EQ(in->compatible_types, std::vector<core::Type>{core::type_of<Gradient>()});

    // Only a gradient node reaches the selector's input, and only one at a time.
    EXPECT_FALSE(graph::link_pin(&registry, node(constant)->outputs[0], node(selector)->inputs[0]).ok);
    Gradient* other = add<Gradient>();
    // The second link pushes out the first, and this has to happen quietly: one link remains and
    // no assertion is raised.
    link_gradient(gradient, selector);
    link_gradient(other, selector);
    EXPECT_EQ(node(selector)->inputs[0]->links.size(), 1u);
    EXPECT_TRUE(assertion_messages().empty());
}

TEST_F(Color_Nodes_Test, ConstantWritesNormalisedComponents) {
    Constant* constant = add<Constant>();
    constant->fields.RGBA = graph::Color_Rgba{{0.2, 0.4, 0.6, 1}};
    Node_Receiver* a = add<Node_Receiver>();
    Node_Receiver* b = add<Node_Receiver>();
    // The application's link rules let the constant reach colour pins; with the modulator list empty
    // the tests may also link it to other kinds of parameters.
    for (i64 index : {TINT, TINT_ALPHA, CELLS, RANGE, LEVEL, RAMP, RAMP_ALPHA}) link_parameter(node(constant), a, index);
    link_parameter(node(constant), b, TINT);

    graph::update_graph(ctx, 0);
    EXPECT_EQ(a->tint.v[0], 0.2);
    EXPECT_EQ(a->tint.v[1], 0.4);
    EXPECT_EQ(a->tint.v[2], 0.6);
    for (usize c = 0; c < 4; ++c) EXPECT_EQ(a->tint_alpha.v[c], constant->fields.RGBA.v[c]);
    // Normalised values go through the receiver's bounds: 0 … 8 for the cells, 0 … 10 for the level.
    EXPECT_DOUBLE_EQ(a->cells[0].value, 1.6);
    EXPECT_DOUBLE_EQ(a->cells[1].value, 3.2);
    EXPECT_DOUBLE_EQ(a->cells[2].value, 4.8);
    EXPECT_EQ(a->range.v[0], 0.2);
    EXPECT_EQ(a->range.v[1], 0.4);
    EXPECT_DOUBLE_EQ(a->level, 2);
    EXPECT_EQ(a->ramp.v[2], 0.6);
    EXPECT_EQ(a->ramp_alpha.v[3], 1);
    // The second receiver in the same update.
    EXPECT_EQ(b->tint.v[0], 0.2);
    EXPECT_EQ(b->tint.v[2], 0.6);

    // A later edit arrives at the next step.
    constant->fields.RGBA = graph::Color_Rgba{{1, 0, 0.5, 0.25}};
    // The links stay as they were; the new colour is read from the node at each update, so nothing
    // needs to be relinked after an edit.
    graph::update_graph(ctx, 1.0 / 60);
    EXPECT_EQ(b->tint.v[0], 1);
    EXPECT_EQ(b->tint.v[2], 0.5);
    EXPECT_EQ(a->tint_alpha.v[3], 0.25);
    EXPECT_TRUE(assertion_messages().empty());
}

TEST_F(Color_Nodes_Test, OnlyThePinsFirstLinkWrites) {
    Constant* first = add<Constant>();
    Constant* second = add<Constant>();
    first->fields.RGBA = graph::Color_Rgba{{0.1, 0.1, 0.1, 1}};
    second->fields.RGBA = graph::Color_Rgba{{0.7, 0.7, 0.7, 1}};
    Node_Receiver* r = add<Node_Receiver>();
    link_parameter(node(first), r, TINT);
    // Unlike the selector's input, a parameter pin accepts several links. The order of linking
    // then decides which source writes.
    link_parameter(node(second), r, TINT);
    ASSERT_EQ(node(r)->parameter_pins[TINT]->links.size(), 2u);
    // The second constant updates after the first, but the pin's first link is the first constant.
    graph::update_graph(ctx, 0);
    // If each linked constant wrote, the later one would win and leave 0.7 here.
    EXPECT_EQ(r->tint.v[0], 0.1);
}

TEST_F(Color_Nodes_Test, SelectorPicksFromTheLinkedGradient) {
    struct Case {
        Color_Space space;
        std::vector<color_gradient::Key> keys;  // none: a new gradient node
        f64 position;
        Color want;
        bool linked;
    };
    // In RGB the keys are blended as linear light and converted back with gamma 2.2. Halfway
    // between black and white is 0.5 in linear terms, and 0.5 to the power 1 / 2.2 is about 0.73;
    // sRGB blends the stored numbers and gives a plain 0.5.
    const f64 mid = std::pow(0.5, 1 / 2.2);
    const std::vector<color_gradient::Key> black_white = {{{0, 0, 0, 1}, 0}, {{1, 1, 1, 1}, 1}};
    // Positions are percentages, so 50 means 0.5 along the gradient. In the HSV row position 0
    // lies before the first key at 0.3 and takes that key's colour, alpha included. A gradient
    // without keys acts as a grey ramp, 40 giving 0.4.
    const Case cases[] = {
        {Color_Space::sRGB, black_white, 50, {0.5, 0.5, 0.5, 1}, true},
        {Color_Space::RGB, black_white, 50, {mid, mid, mid, 1}, true},
        {Color_Space::HSV, {{{0.3, 0.2, 0.1, 0.5}, 0.3}, {{1, 1, 1, 1}, 1}}, 0, {0.3, 0.2, 0.1, 0.5}, true},
        {Color_Space::RGB, {}, 40, {0.4, 0.4, 0.4, 1}, true},
        {Color_Space::sRGB, black_white, 50, {0, 0, 0, 0}, false},
    };
    // The rows share one context, so the nodes of earlier rows remain and are updated again; each
    // row therefore builds its own gradient, selector and receiver.
    for (const Case& c : cases) {
        Gradient* gradient = add<Gradient>();
        gradient->fields.color_gradient.color_space = c.space;
        gradient->fields.color_gradient.keys = c.keys;
        Selector* selector = add<Selector>();
        selector->fields.position = c.position;
        if (c.linked) link_gradient(gradient, selector);
        Node_Receiver* r = add<Node_Receiver>();
        // The starting 0.9 appears in none of the expected colours. It matters most in the
        // unlinked row, where the selector must still write and bring the receiver down to zero.
        r->tint_alpha = graph::Color_Rgba{{0.9, 0.9, 0.9, 0.9}};
        r->tint = graph::Color_Rgb{{0.9, 0.9, 0.9}};
        link_parameter(node(selector), r, TINT_ALPHA);
        link_parameter(node(selector), r, TINT);

        // The colour is queried before the update, so the query works on its own and doesn't
        // depend on a graph step having run.
        EXPECT_EQ(graph::color_selector_get_color(selector), c.want);
        graph::update_graph(ctx, 0);
        for (usize k = 0; k < 4; ++k) EXPECT_NEAR(r->tint_alpha.v[k], c.want[k], 1e-12) << c.position << " " << k;
        for (usize k = 0; k < 3; ++k) EXPECT_NEAR(r->tint.v[k], c.want[k], 1e-12) << c.position << " " << k;
    }
    EXPECT_TRUE(assertion_messages().empty());
}

TEST_F(Color_Nodes_Test, SelectorWritesFieldsDirectly) {
    Gradient* gradient = add<Gradient>();
    gradient->fields.color_gradient.color_space = Color_Space::sRGB;
    // A single key gives the same colour at any position. The channels are exact in binary, which
    // allows comparing without a tolerance.
    gradient->fields.color_gradient.keys = {{{0.25, 0.5, 0.75, 1}, 0}};
    Selector* selector = add<Selector>();
    link_gradient(gradient, selector);
    Node_Receiver* r = add<Node_Receiver>();
    // Not through the receiver's bounds (0 … 8): the channels land as they are.
    const graph::Check_Result linked = graph::link_pin(&registry, node(selector)->outputs[0],
                                                       graph::add_parameter_pin(node(r), CELLS));
    ASSERT_TRUE(linked.ok) << linked.message;
    link_parameter(node(selector), r, TINT_ALPHA);
    // A link to an input that is no parameter pin is passed over.
    ASSERT_TRUE(graph::link_pin(&registry, node(selector)->outputs[0], node(r)->inputs[0]).ok);

    graph::update_graph(ctx, 0);
    // Going through the bounds as the constant does would give 0.25 * 8 = 2. The selector copies
    // the channel itself, so its result ignores the receiver's range.
    EXPECT_EQ(r->cells[0].value, 0.25);
    EXPECT_EQ(r->cells[2].value, 0.75);
    EXPECT_EQ(r->tint_alpha.v[1], 0.5);
    EXPECT_EQ(r->tint_alpha.v[3], 1);
    EXPECT_TRUE(assertion_messages().empty());
}

TEST_F(Color_Nodes_Test, SelectorRefusesOtherParameterTypes) {
    Selector* selector = add<Selector>();
    Node_Receiver* r = add<Node_Receiver>();
    // The two halves differ from each other and from the default of 0 and 1, so a partial write
    // would be noticed.
    r->range = graph::Min_Max_Float{{0.3, 0.6}};
    // The link rules never let the selector reach a two-component parameter; the test links it anyway.
    link_parameter(node(selector), r, RANGE);
    graph::update_graph(ctx, 0);
    ASSERT_EQ(assertion_messages().size(), 1u);
    // The message names the receiver's label and the parameter's index, RANGE being 3. The refusal
    // is reported once and the update carries on.
    EXPECT_EQ(assertion_messages()[0], "bad generic type for parameter Receiver:3");
    EXPECT_EQ(r->range.v[0], 0.3);
    EXPECT_EQ(r->range.v[1], 0.6);
}

TEST_F(Color_Nodes_Test, SelectorReadsNoOtherNodeAsAGradient) {
    // With the compatible-type rule lifted, a constant could be linked to the selector's input; its
    // record must not be read as a gradient.
    infos.selector.input_pins[0].base.compatible_types.clear();
    Constant* constant = add<Constant>();
    Selector* selector = add<Selector>();
    selector->fields.position = 50;
    ASSERT_TRUE(graph::link_pin(&registry, node(constant)->outputs[0], node(selector)->inputs[0]).ok);
    // A source of the wrong type is handled like no source at all, giving the same transparent
    // black as the unlinked row above.
    EXPECT_EQ(graph::color_selector_get_color(selector), (Color{0, 0, 0, 0}));
}

// ---- Stored data --------------------------------------------------------------------------------------

// The node's "data" Object as the graph body writes it.
std::vector<u8> write_data(graph::Node* n) {
    // The node's callback writes just the entries, so the surrounding Object and End tags have to
    // be supplied here, as they are when a whole node is stored.
    qse::Writer w = qse::make_writer();
    qse::write_tag(&w, qse::Value_Tag::Object);
    n->vtable->write_data(n, &w);
    qse::write_tag(&w, qse::Value_Tag::End);
    // The span looks into the writer's own buffer, so the bytes must be copied out before the
    // writer is destroyed.
    const std::span<const u8> bytes = qse::writer_bytes(&w);
    std::vector<u8> out(bytes.begin(), bytes.end());
    qse::destroy_writer(&w);
    return out;
}

void read_data(graph::Node* n, const std::vector<u8>& bytes) {
    qse::Reader r = qse::memory_reader(bytes);
    // The opening Object is consumed here and passed along, because the callback expects to begin
    // at the first entry inside it.
    const qse::Value object = qse::read_value(&r);
    n->vtable->read_data(n, &r, object);
}

TEST_F(Color_Nodes_Test, GradientDataRoundTrip) {
    Gradient* g = add<Gradient>();
    g->fields.color_gradient.color_space = Color_Space::HSV;
    // The keys are out of position order, 0.9 before 0.1. The checks below expect that order back,
    // so neither writing nor reading may sort them.
    g->fields.color_gradient.keys = {{{0.1, 0.2, 0.3, 0.4}, 0.9}, {{1, 0, 0, 1}, 0.1}};
    const std::vector<u8> bytes = write_data(node(g));

    // "color_gradient" followed by the gradient's own Object.
    qse::Writer expected = qse::make_writer();
    qse::write_tag(&expected, qse::Value_Tag::Object);
    qse::write_value(&expected, qse::Value::of_string("color_gradient"));
    color_gradient::dump_color_gradient(&expected, g->fields.color_gradient);
    qse::write_tag(&expected, qse::Value_Tag::End);
    const std::span<const u8> want = qse::writer_bytes(&expected);
    // Comparing bytes fixes the stored format itself. A round trip alone would still pass if
    // writer and reader changed together.
    EXPECT_EQ(bytes, std::vector<u8>(want.begin(), want.end()));
    qse::destroy_writer(&expected);

    Gradient* back = add<Gradient>();
    read_data(node(back), bytes);
    EXPECT_EQ(back->fields.color_gradient.color_space, Color_Space::HSV);
    ASSERT_EQ(back->fields.color_gradient.keys.size(), 2u);
    EXPECT_EQ(back->fields.color_gradient.keys[0].position, 0.9);
    EXPECT_EQ(back->fields.color_gradient.keys[1].color, (Color{1, 0, 0, 1}));

    // Through the graph body: the whole node, then a new node loaded from it.
    qse::Writer w = qse::make_writer();
    graph::dump_node(&w, &registry, node(g));
    const std::span<const u8> body = qse::writer_bytes(&w);
    qse::Reader r = qse::memory_reader(body);
    const qse::Value object = qse::read_value(&r);
    // Passing the Object's level tells the loader which nesting depth the node's data belongs to.
    // The loaded node is not part of the context, hence the delete_node further down.
    graph::Node* loaded = graph::load_node(&r, &registry, object.level, nullptr, nullptr);
    ASSERT_NE(loaded, nullptr);
    auto* loaded_gradient = graph::node_as<Gradient>(loaded);
    ASSERT_NE(loaded_gradient, nullptr);
    EXPECT_EQ(loaded_gradient->fields.color_gradient.color_space, Color_Space::HSV);
    ASSERT_EQ(loaded_gradient->fields.color_gradient.keys.size(), 2u);
    EXPECT_EQ(loaded_gradient->fields.color_gradient.keys[1].position, 0.1);
    graph::delete_node(loaded);
    // Destroyed last, since body and the reader on it still look into this writer's buffer.
    qse::destroy_writer(&w);
}

TEST_F(Color_Nodes_Test, GradientDataOfOtherShapes) {
    // Wraps whatever entries the given function writes in an Object, so that each case below can
    // shape the contents freely, including ones write_data would not produce.
    const auto build = [](auto&& body) {
        qse::Writer w = qse::make_writer();
        qse::write_tag(&w, qse::Value_Tag::Object);
        body(&w);
        qse::write_tag(&w, qse::Value_Tag::End);
        const std::span<const u8> bytes = qse::writer_bytes(&w);
        std::vector<u8> out(bytes.begin(), bytes.end());
        qse::destroy_writer(&w);
        return out;
    };
    color_gradient::Color_Gradient one;
    one.keys = {{{0.5, 0.5, 0.5, 1}, 0.5}};

    // "color_gradient" that is no Object is passed over; a later good entry is read; unknown keys skipped.
    const std::vector<u8> mixed = build([&](qse::Writer* w) {
        qse::write_value(w, qse::Value::of_string("color_gradient"));
        qse::write_value(w, qse::Value::of_int(3));
        qse::write_value(w, qse::Value::of_string("other"));
        // The unknown entry holds an array, so skipping it means passing over everything up to its
        // End. Stopping after the first tag would leave the reader in the middle of the array.
        qse::write_tag(w, qse::Value_Tag::Array);
        qse::write_value(w, qse::Value::of_float(1));
        qse::write_tag(w, qse::Value_Tag::End);
        qse::write_value(w, qse::Value::of_string("color_gradient"));
        color_gradient::dump_color_gradient(w, one);
    });
    Gradient* g = add<Gradient>();
    read_data(node(g), mixed);
    ASSERT_EQ(g->fields.color_gradient.keys.size(), 1u);
    // The node started in RGB, so sRGB shows that the colour space came from the later entry along
    // with its key.
    EXPECT_EQ(g->fields.color_gradient.color_space, Color_Space::sRGB);

    // A key that is not a String stops the reading; what follows is not trusted.
    const std::vector<u8> bad_key = build([&](qse::Writer* w) {
        // An integer stands where a key belongs. Reading stops there, so the well-formed gradient
        // after it must have no effect.
        qse::write_value(w, qse::Value::of_int(1));
        qse::write_value(w, qse::Value::of_int(2));
        qse::write_value(w, qse::Value::of_string("color_gradient"));
        color_gradient::dump_color_gradient(w, one);
    });
    Gradient* h = add<Gradient>();
    read_data(node(h), bad_key);
    EXPECT_TRUE(h->fields.color_gradient.keys.empty());

    // Every cut of a good document reads without running past it.
    Gradient* source = add<Gradient>();
    source->fields.color_gradient.keys = {{{0.1, 0.2, 0.3, 0.4}, 0.9}, {{1, 0, 0, 1}, 0.1}};
    const std::vector<u8> full = write_data(node(source));
    // Starts with no bytes at all and ends one short of the full document, so the cut falls once
    // at each place inside a tag, a string or a number.
    for (usize n = 0; n < full.size(); ++n) {
        std::vector<u8> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        // Asks for the spare capacity to be dropped, so that a read past the end would leave the
        // allocation and could be caught by a memory checker. Each cut also gets a new node, so
        // keys can't carry over.
        cut.shrink_to_fit();
        Gradient* target = add<Gradient>();
        read_data(node(target), cut);
        // A cut may leave some keys already read, so the count isn't fixed; it just can't exceed
        // the two that were written.
        EXPECT_LE(target->fields.color_gradient.keys.size(), 2u);
    }
    EXPECT_TRUE(assertion_messages().empty());
}

TEST_F(Color_Nodes_Test, GradientMetadata) {
    Gradient* g = add<Gradient>();
    g->fields.color_gradient.keys = {{{0.1, 0.2, 0.3, 0.4}, 0.9}, {{1, 0, 0, 1}, 0.1}, {{0, 1, 0, 0.5}, 0.5}};
    std::vector<graph::Metadata_Entry> entries;
    graph::Metadata_Handler handler{nullptr, &entries, nullptr};
    node(g)->vtable->write_metadata(node(g), &handler);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].key, "key_positions");
    EXPECT_EQ(entries[1].key, "key_colors");
    // std::get throws if the entry holds another type, so these lines also check that both values
    // are stored as raw bytes.
    const auto positions = std::get<std::span<const u8>>(entries[0].value);
    const auto colors = std::get<std::span<const u8>>(entries[1].value);
    ASSERT_EQ(positions.size(), 3u * 8);
    ASSERT_EQ(colors.size(), 3u * 32);
    // Little-endian f64 in key order.
    const u8 half_le[8] = {0, 0, 0, 0, 0, 0, 0xE0, 0x3F};
    EXPECT_EQ(std::memcmp(positions.data() + 16, half_le, 8), 0);
    EXPECT_EQ(std::memcmp(colors.data() + 2 * 32 + 3 * 8, half_le, 8), 0);

    // Copies of the bytes, one byte off alignment, as a handler from elsewhere might hold them.
    std::vector<u8> storage(1 + positions.size() + colors.size());
    std::memcpy(storage.data() + 1, positions.data(), positions.size());
    std::memcpy(storage.data() + 1 + positions.size(), colors.data(), colors.size());
    std::vector<graph::Metadata_Entry> copied = {
        {"other", graph::Metadata_Entry_Value(f64{3})},
        {"key_positions", std::span<const u8>(storage.data() + 1, positions.size())},
        {"key_colors", std::span<const u8>(storage.data() + 1 + positions.size(), colors.size())},
    };
    Gradient* back = add<Gradient>();
    // A leftover key with odd values, to show that reading replaces the list and doesn't append to
    // it.
    back->fields.color_gradient.keys = {{{9, 9, 9, 9}, 9}};
    graph::Metadata_Handler reader{nullptr, &copied, nullptr};
    node(back)->vtable->read_metadata(node(back), &reader);
    ASSERT_EQ(back->fields.color_gradient.keys.size(), 3u);
    // Exact comparison is right here, since the bytes are copied and no arithmetic touches them.
    for (usize i = 0; i < 3; ++i) {
        EXPECT_EQ(back->fields.color_gradient.keys[i].position, g->fields.color_gradient.keys[i].position);
        EXPECT_EQ(back->fields.color_gradient.keys[i].color, g->fields.color_gradient.keys[i].color);
    }

    // Whole values only: 20 bytes of positions are two keys; colours alone leave positions at 0.
    std::vector<graph::Metadata_Entry> partial = {
        {"key_positions", std::span<const u8>(storage.data() + 1, 20)},
        {"key_colors", std::span<const u8>(storage.data() + 1 + positions.size(), 40)},
    };
    graph::Metadata_Handler partial_reader{nullptr, &partial, nullptr};
    node(back)->vtable->read_metadata(node(back), &partial_reader);
    // 20 bytes hold two positions with 4 left over, and 40 bytes hold one colour with 8 left over.
    // The node ends with the single key that has both parts, and the three keys from the previous
    // read are gone.
    ASSERT_EQ(back->fields.color_gradient.keys.size(), 1u);
    EXPECT_EQ(back->fields.color_gradient.keys[0].position, 0.9);
    EXPECT_EQ(back->fields.color_gradient.keys[0].color, (Color{0.1, 0.2, 0.3, 0.4}));

    std::vector<graph::Metadata_Entry> none;
    graph::Metadata_Handler empty_reader{nullptr, &none, nullptr};
    // The node still holds one key from the partial read, so an empty result means that missing
    // entries clear the list and don't leave it alone.
    node(back)->vtable->read_metadata(node(back), &empty_reader);
    EXPECT_TRUE(back->fields.color_gradient.keys.empty());
}

}  // namespace color_nodes_test
