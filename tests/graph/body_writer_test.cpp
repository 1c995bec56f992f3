// The graph body writer: exact bytes, the entries of nodes, parameters, drivers, lanes and links.
#include <cstring>
#include <map>

#include "body_fixture.h"

namespace body_test {
namespace {

// An encoder of the tagged format written independently of the serializer, for expected bytes.
class Expect {
public:
    // Opens an Object, which has no length: what follows belongs to it until the matching end().
    // Keys have no tag of their own, so an entry is a str() for the key followed by its value.
    Expect& obj() { return tag(17); }
    Expect& arr() { return tag(16); }
    Expect& end() { return tag(18); }
    // Writes a string in full the first time and as a reference afterwards. The reference is tag
    // 15 plus the offset of the first occurrence, so a second "pos" costs five bytes. Keys and
    // values share one table, and the empty string is treated like any other.
    Expect& str(const std::string& s) {
        auto seen = seen_.find(s);
        if (seen != seen_.end()) {
            tag(15);
            return u32_(seen->second);
        }
        tag(14);
        // The offset is taken after the tag and before the length, so a reference points at the
        // length field. In a body starting with obj().str("nodes"), tag 17 is byte 0, tag 14 is
        // byte 1, and the offset kept is 2.
        seen_[s] = static_cast<u32>(bytes.size());
        u32_(static_cast<u32>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    Expect& boolean(bool b) { return tag(1).tag(b ? 1 : 0); }
    Expect& integer(i64 v) { return tag(5).u64_(static_cast<u64>(v)); }
    Expect& floats(std::initializer_list<f64> v) {
        // The tag carries the number of floats and no separate count is written: {0.75} gets tag
        // 9, {1.5, -2} gets tag 10 and 16 bytes of payload. Six values would reach 14, the string
        // tag.
        tag(static_cast<u8>(8 + v.size()));
        for (f64 f : v) {
            u64 bits;
            std::memcpy(&bits, &f, 8);
            u64_(bits);
        }
        return *this;
    }
    std::vector<u8> bytes;

private:
    // Appends one raw byte. boolean() also uses it for its payload, so not every byte passed here
    // is a type tag.
    Expect& tag(u8 t) {
        bytes.push_back(t);
        return *this;
    }
    Expect& u32_(u32 v) {
        // Lowest byte first, built by shifts so the result does not depend on the byte order of
        // the host: 258 becomes 2, 1, 0, 0.
        for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<u8>(v >> (8 * k)));
        return *this;
    }
    Expect& u64_(u64 v) {
        for (int k = 0; k < 8; ++k) bytes.push_back(static_cast<u8>(v >> (8 * k)));
        return *this;
    }
    // Offsets into `bytes` by string. They hold for this one body only, so each expected body
    // needs its own Expect and `bytes` may only grow at its end.
    std::map<std::string, u32> seen_;
};

using Writer_Test = Body_Test;

TEST_F(Writer_Test, EmptyGraphIsThreeEmptyArrays) {
    graph::Graph_Context* g = graph::new_context(&registry);
    Expect e;
    // The last two end() calls close the notes array and then the top Object.
    e.obj().str("nodes").arr().end().str("groups").arr().end().str("notes").arr().end().end();
    EXPECT_EQ(dump(g), e.bytes);
    graph::delete_context(g);
}

TEST_F(Writer_Test, NodeGroupAndNoteBytesExactly) {
    graph::Graph_Context* g = graph::new_context(&registry);
    Node_Out* o = add<Node_Out>(g);
    o->node.id = 0x8000000000000001ull;  // top bit set: a negative Int with the same bits
    o->node.pos = {1.5, -2};
    o->gain = 0.75;
    graph::Group* group = graph::add_group(g);
    group->color_idx = 2;
    graph::add_note(g, "hi")->pos = {3, 4};

    Expect e;
    e.obj().str("nodes").arr();
    // The order of calls must match the writer's exactly, not only for the layout: whichever use
    // of a string comes first is the one written in full, and later ones depend on its offset. The
    // id is expected as -9223372036854775807.
    e.obj().str("type").str("Node_Out").str("id").integer(static_cast<i64>(0x8000000000000001ull));
    e.str("disabled").boolean(false).str("on").boolean(true).str("pos").floats({1.5, -2}).str("label").str("");
    e.str("parameters").arr().obj().str("name").str("gain").str("value").floats({0.75}).end().end();
    e.str("links").arr().end().str("data").obj().end().str("curve_datas").obj().end();
    e.end().end();
    // Only color_idx was set on the group, so the comment, position and size pin down what
    // add_group gives a new group. "pos" was already written by the node and becomes a reference
    // here; "size" is new and is referenced by the note below.
    e.str("groups").arr().obj().str("comment").str("Comment 1").str("color_idx").integer(2);
    e.str("pos").floats({0, 0}).str("size").floats({400, 200}).end().end();
    e.str("notes").arr().obj().str("text").str("hi").str("pos").floats({3, 4}).str("size").floats({200, 200});
    e.end().end().end();
    EXPECT_EQ(dump(g), e.bytes);
    graph::delete_context(g);
}

TEST_F(Writer_Test, NodeEntriesAndParameterValuesOfEveryKind) {
    graph::Graph_Context* g = graph::new_context(&registry);
    Node_Mixer* m = add<Node_Mixer>(g);
    m->node.label = "plain";
    m->count = graph::Integer{2.5};  // Integer components are written unrounded
    m->blend = Blend::Screen;
    m->seed = 9;
    const Doc doc(dump(g));
    EXPECT_EQ(doc.keys("nodes.0"), "type,id,disabled,on,pos,label,parameters,links,data,curve_datas");
    EXPECT_EQ(doc.text("nodes.0.type"), "\"Node_Mixer\"");
    EXPECT_EQ(doc.text("nodes.0.label"), "\"plain\"");
    EXPECT_EQ(doc.count("nodes.0.parameters"), MIXER_PARAMETERS);
    // Entry i is the value of parameter i. Entries 1 and 6 come from the assignments above, the
    // rest are what a new mixer holds. A parameter added to Node_Mixer needs an entry here,
    // because the loop indexes this list without a bounds check.
    const std::vector<std::string> values = {
        "0.5", "2.5", "(1,1,1,1)", "(0,0,0)", "false", "(true,false)", "\"Screen\"", "\"mix\"", "(0.25,0.75)",
        "(256,256)",
    };
    for (i64 i = 0; i < MIXER_PARAMETERS; ++i) {
        const std::string p = fmt::format("nodes.0.parameters.{}", i);
        EXPECT_EQ(doc.keys(p), "name,value") << i;
        EXPECT_EQ(doc.text(p + ".value"), values[static_cast<usize>(i)]) << i;
    }
    EXPECT_EQ(doc.text("nodes.0.parameters.3.name"), "\"offset\"");
    // The seed is stored under data and not among the parameters.
    EXPECT_EQ(doc.text("nodes.0.data"), "{preset:{name:\"\",hash:0},seed:9}");
    EXPECT_EQ(doc.text("nodes.0.curve_datas.falloff.0.position"), "0");
    EXPECT_EQ(doc.count("nodes.0.curve_datas"), 1);
    graph::delete_context(g);
}

TEST_F(Writer_Test, OverridesFavouritesAndEveryDriverShape) {
    graph::Graph_Context* g = full_graph();
    const Doc doc(dump(g));
    const std::string a = "nodes.1.parameters.";
    // Pin with modulation ranges (one pair: one component) and an arriving link: no value.
    EXPECT_EQ(doc.text(a + "0"), "{name:\"amount\",has_pin_override:true,modulation_bounds:{ranges:[(0.25,0.75)]}}");
    // Label and bounds overrides, a true favourite.
    EXPECT_EQ(doc.text(a + "1"), "{name:\"count\",label:\"Cells\",bounds:(0,32),favorited:true,value:7}");
    // Automation of a four-component colour: four lanes; keys where there are keys, else the value.
    EXPECT_EQ(doc.keys(a + "2"), "name,automation");
    EXPECT_EQ(doc.text(a + "2.automation.disabled"), "false");
    EXPECT_EQ(doc.count(a + "2.automation.lanes"), 4);
    EXPECT_EQ(doc.keys(a + "2.automation.lanes.0"), "visible,loop_mode,keys");
    EXPECT_EQ(doc.text(a + "2.automation.lanes.0.visible"), "true");
    EXPECT_EQ(doc.text(a + "2.automation.lanes.0.loop_mode"), "\"Loop\"");
    EXPECT_EQ(doc.count(a + "2.automation.lanes.0.keys"), 2);
    EXPECT_EQ(doc.text(a + "2.automation.lanes.1"), "{visible:false,loop_mode:\"None\",value:0.5}");
    // Loop mode and visibility are written for lanes without keys too, so Ping_Pong survives
    // although nothing loops yet.
    EXPECT_EQ(doc.text(a + "2.automation.lanes.2"), "{visible:false,loop_mode:\"Ping_Pong\",value:0.75}");
    EXPECT_EQ(doc.text(a + "2.automation.lanes.3"), "{visible:false,loop_mode:\"None\",value:1}");
    // Randomization of three components: three pairs, no value.
    EXPECT_EQ(doc.text(a + "3"), "{name:\"offset\",randomization:{ranges:[(0,1),(0.25,0.5),(0,0.125)]}}");
    // A false favourite writes nothing.
    EXPECT_EQ(doc.text(a + "4"), "{name:\"flag\",value:true}");

    const std::string b = "nodes.2.parameters.";
    // An automated f64 writes one lane, although the record holds four.
    EXPECT_EQ(doc.text(b + "0"),
              "{name:\"amount\",automation:{disabled:true,lanes:[{visible:false,loop_mode:\"None\",value:0.25}]}}");
    // A pin with nothing connected writes its value.
    EXPECT_EQ(doc.text(b + "2"), "{name:\"tint\",has_pin_override:true,value:(1,1,1,1)}");
    graph::delete_context(g);
}

TEST_F(Writer_Test, PinValueReturnsOnceTheLinkIsGone) {
    graph::Graph_Context* g = full_graph();
    graph::Node* a = g->nodes[1];
    graph::Input_Pin* pin = a->parameter_pins.at(AMOUNT);
    graph::unlink_pin(g->nodes[0]->outputs[0], pin);
    const Doc doc(dump(g));
    // Unlinking removes the connection but not the pin, so has_pin_override and the modulation
    // ranges stay. The value is expected again, as the last entry.
    EXPECT_EQ(doc.keys("nodes.1.parameters.0"), "name,has_pin_override,modulation_bounds,value");
    EXPECT_EQ(doc.text("nodes.1.parameters.0.value"), "0.5");
    graph::delete_context(g);
}

TEST_F(Writer_Test, LinksLeaveTheirOutputInConnectionOrder) {
    graph::Graph_Context* g = full_graph();
    const Doc doc(dump(g));
    // The body stores ids as signed integers, hence the casts below: an id with its top bit set
    // appears as a negative number.
    const u64 b = g->nodes[2]->id, o = g->nodes[3]->id, a = g->nodes[1]->id;
    EXPECT_EQ(doc.text("nodes.1.links"),
              fmt::format("[{{from_pin:\"Out\",to_pin:\"Base\",to_node:{}}},"
                          "{{from_pin:\"Out\",to_pin:\"In\",to_node:{}}}]",
                          static_cast<i64>(b), static_cast<i64>(o)));
    // The modulator's link reaches the parameter pin, named by its descriptor label.
    EXPECT_EQ(doc.text("nodes.0.links"),
              fmt::format("[{{from_pin:\"Signal\",to_pin:\"Amount\",to_node:{}}}]", static_cast<i64>(a)));
    // Inputs store nothing.
    EXPECT_EQ(doc.text("nodes.3.links"), "[]");
    graph::delete_context(g);
}

TEST_F(Writer_Test, SelectionsKeepLinksToNodesOutsideThem) {
    graph::Graph_Context* g = full_graph();
    graph::Node* only[] = {g->nodes[1]};
    qse::Writer w = qse::make_writer(core::heap_allocator());
    graph::dump_graph(&w, &registry, only, {}, {});
    const Doc doc(qse::writer_bytes(&w));
    EXPECT_EQ(doc.count("nodes"), 1);
    // Both targets, nodes 2 and 3 of the full graph, are outside the selection. The writer stores
    // their ids anyway; it is loading that drops a link whose target id the body does not hold.
    EXPECT_EQ(doc.count("nodes.0.links"), 2);
    EXPECT_EQ(doc.text("groups"), "[]");
    EXPECT_EQ(doc.text("notes"), "[]");
    qse::destroy_writer(&w);
    graph::delete_context(g);
}

TEST_F(Writer_Test, EnumFieldOutsideItsMembersWritesEmptyString) {
    graph::Graph_Context* g = graph::new_context(&registry);
    Node_Mixer* m = add<Node_Mixer>(g);
    u8 raw = 200;
    // Copies a single byte over the field to give it a value no member has, which relies on Blend
    // being one byte wide.
    std::memcpy(&m->blend, &raw, 1);
    const Doc doc(dump(g));
    EXPECT_EQ(doc.text(fmt::format("nodes.0.parameters.{}.value", static_cast<int>(BLEND))), "\"\"");
    graph::delete_context(g);
}

TEST_F(Writer_Test, UnregisteredTypeWritesEmptyTypeName) {
    graph::Graph_Context* g = graph::new_context(&registry);
    Node_Out* o = add<Node_Out>(g);
    graph::Registry names_only;  // serves the names: it knows none of these types
    qse::Writer w = qse::make_writer(core::heap_allocator());
    // The node is written as the top Object, so the paths below have no "nodes.0" prefix.
    graph::dump_node(&w, &names_only, as_node(o));
    const Doc doc(qse::writer_bytes(&w));
    EXPECT_EQ(doc.text("type"), "\"\"");
    // Parameters still come from the type's own registry.
    EXPECT_EQ(doc.text("parameters.0.name"), "\"gain\"");
    qse::destroy_writer(&w);
    graph::delete_context(g);
}

TEST_F(Writer_Test, ParameterTypeWithoutStoredFormIsADescriptorDefect) {
    graph::Graph_Context* g = graph::new_context(&registry);
    graph::Node* n = as_node(add<Node_Lfo>(g));
    // A descriptor whose parameter type has no stored form (f32 is not among them).
    graph::Parameter_Info* d = graph::get_parameter_info(n, 0);
    const core::Type saved = d->default_.type;
    d->default_.type = core::type_f32();
    qse::Writer w = qse::make_writer(core::heap_allocator());
    graph::dump_parameter_value(&w, n, 0);
    // Restored before the first check, because a failing ASSERT leaves the test at once and the
    // descriptor would keep the wrong type.
    d->default_.type = saved;
    ASSERT_EQ(assertions().size(), 1u);
    EXPECT_EQ(assertions()[0], "Unhandled data type for writer: f32");
    // The refusal comes before any output: not even a tag was written.
    EXPECT_EQ(w.data.len, 0u);
    qse::destroy_writer(&w);
    graph::delete_context(g);
}

}  // namespace
}  // namespace body_test
