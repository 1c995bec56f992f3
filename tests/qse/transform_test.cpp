#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qse/qse.h"
#include "qse/transform/transform.h"
#include "test_helpers.h"

namespace qt = qse::transform;
using qse::Value_Kind;
using qse_test::span_of;

namespace {

// A small writer front end so fixtures read like the documents they build.
struct Doc {
    qse::Writer w = qse::make_writer();
    ~Doc() { qse::destroy_writer(&w); }
    Doc& obj() { return tag(qse::Value_Tag::Object); }
    Doc& arr() { return tag(qse::Value_Tag::Array); }
    Doc& end() { return tag(qse::Value_Tag::End); }
    Doc& tag(qse::Value_Tag t) {
        qse::write_tag(&w, t);
        return *this;
    }
    Doc& s(std::string_view text) {
        qse::write_value(&w, qse::Value::of_string(text));
        return *this;
    }
    Doc& i(i64 v) {
        qse::write_value(&w, qse::Value::of_int(v));
        return *this;
    }
    std::vector<u8> bytes() const { return qse_test::bytes_of(w); }
};

// A tree over its own copy of the document, freed at the end of the test.
struct Tree {
    std::vector<u8> doc;
    qse::Reader reader;
    qt::Node root;
    bool complete = false;
    explicit Tree(std::vector<u8> bytes) : doc(std::move(bytes)) {
        reader = qse::memory_reader(span_of(doc));
        root = qt::to_node(&reader, core::heap_allocator(), qse::read_value(&reader), &complete);
    }
    ~Tree() { qt::free_node(&root, core::heap_allocator()); }
};

// Text of each matched node: strings as themselves, integers in decimal, anything else as "?".
std::vector<std::string> find(qt::Node* root, std::string_view pattern) {
    std::span<qt::Node*> found = qt::find_all_values(root, pattern, core::heap_allocator());
    std::vector<std::string> out;
    for (qt::Node* n : found) {
        if (n->kind == qt::Node_Kind::Value && n->value.is_string())
            out.emplace_back(n->value.as_string());
        else if (n->kind == qt::Node_Kind::Value && n->value.is(Value_Kind::Int))
            out.push_back(std::to_string(n->value.i[0]));
        else
            out.emplace_back("?");
    }
    core::mem_free(found.data(), core::heap_allocator());
    return out;
}

std::vector<u8> project_document() {
    Doc d;
    d.obj();
    d.s("project_version").i(3);
    d.s("nodes").arr();
    {
        d.obj().s("type").s("Node_Mask_Propagation");
        d.s("links").arr();
        d.obj().s("to_pin").s("p1").end();
        d.obj().s("to_pin").s("p2").end();
        d.end().end();
    }
    {
        d.obj().s("type").s("Node_Noise");
        d.s("links").arr().obj().s("to_pin").s("p3").end().end();
        d.end();
    }
    {
        d.obj().s("type").i(7);  // a "type" that is not a string
        d.s("links").arr().obj().s("to_pin").s("p4").end().end();
        d.end();
    }
    {
        d.obj();  // no "type" at all
        d.s("links").arr().obj().s("to_pin").s("p5").end().end();
        d.end();
    }
    d.end();
    d.s("graph").obj();  // nodes held in an object rather than an array
    d.s("a").obj().s("type").s("Node_Mask_Propagation");
    d.s("links").obj().s("first").obj().s("to_pin").s("q1").end().end().end();
    d.s("b").obj().s("type").s("X").s("links").arr().obj().s("to_pin").s("q2").end().end().end();
    d.end();
    d.s("dup").i(1).s("dup").i(2);
    d.s("").s("empty key");
    d.s("*{").s("literal");
    d.s("odd").obj().s("a=b=c").i(1).end();
    d.end();
    return d.bytes();
}

TEST(Transform, PathPatternsFindExactlyWhatTheyName) {
    Tree t(project_document());
    ASSERT_TRUE(t.complete);
    struct Case {
        const char* pattern;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"project_version", {"3"}},
        {"missing", {}},
        {"nodes.*.links.*.to_pin", {"p1", "p2", "p3", "p4", "p5"}},
        {"nodes.*{type=Node_Mask_Propagation}.links.*.to_pin", {"p1", "p2"}},
        {"nodes.*{type=Node_Noise}.type", {"Node_Noise"}},
        {"graph.*.links.*.to_pin", {"q1", "q2"}},
        {"graph.*{type=Node_Mask_Propagation}.links.*.to_pin", {"q1"}},
        {"nodes.*{type=a=b}.links", {}},  // three pieces
        {"nodes.*{}.links", {}},          // one piece
        {"nodes.*{type}.links", {}},      // one piece
        {"*{", {"literal"}},              // no closing brace: a plain key
        {"", {"empty key"}},              // the empty key, never the root
        {"dup", {"1"}},                   // a plain key follows the first pair only
        {"project_version.*", {}},        // "*" on a scalar
        {"nodes.0", {}},                  // plain keys do not index arrays
        {"nodes.*.type", {"Node_Mask_Propagation", "Node_Noise", "7"}},
        {"*", {"3", "?", "?", "1", "2", "empty key", "literal", "?"}},  // every top-level value, "dup" twice
    };
    for (const Case& c : cases) EXPECT_EQ(find(&t.root, c.pattern), c.want) << '"' << c.pattern << '"';
}

TEST(Transform, MatchesPointIntoTheTreeAndEditsAreWrittenBack) {
    Tree t(project_document());
    std::span<qt::Node*> pins =
        qt::find_all_values(&t.root, "nodes.*{type=Node_Mask_Propagation}.links.*.to_pin", core::heap_allocator());
    ASSERT_EQ(pins.size(), 2u);
    pins[0]->value = qse::Value::of_string("renamed");
    pins[1]->value = qse::Value::of_string("renamed");
    core::mem_free(pins.data(), core::heap_allocator());
    std::span<qt::Node*> v = qt::find_all_values(&t.root, "project_version", core::heap_allocator());
    ASSERT_EQ(v.size(), 1u);
    v[0]->value = qse::Value::of_int(4);
    core::mem_free(v.data(), core::heap_allocator());

    qse::Writer w = qse::make_writer();
    qt::write_node(&w, t.root);
    ASSERT_FALSE(w.failed);
    Tree again(qse_test::bytes_of(w));
    qse::destroy_writer(&w);
    ASSERT_TRUE(again.complete);
    EXPECT_EQ(find(&again.root, "nodes.*.links.*.to_pin"),
              (std::vector<std::string>{"renamed", "renamed", "p3", "p4", "p5"}));
    EXPECT_EQ(find(&again.root, "project_version"), std::vector<std::string>{"4"});
}

TEST(Transform, RoundTripOfAnInternedDocumentIsByteIdentical) {
    // A fresh writer given the same values in the same order interns identically, so reading into a
    // tree and writing it back reproduces the document exactly.
    std::vector<u8> doc = project_document();
    Tree t(doc);
    qse::Writer w = qse::make_writer();
    qt::write_node(&w, t.root);
    EXPECT_EQ(qse_test::bytes_of(w), doc);
    qse::destroy_writer(&w);
}

TEST(Transform, DataEndingInsideContainersStopsReading) {
    std::vector<u8> doc = project_document();
    // Every cut of the document gives a finite tree that writes back as a balanced document. (Where
    // a cut falls inside a payload, the bytes left over are read as whatever tags they hold: the
    // format has no integrity check to tell.)
    for (usize cut = 0; cut < doc.size(); ++cut) {
        Tree t(std::vector<u8>(doc.begin(), doc.begin() + cut));
        qse::Writer w = qse::make_writer();
        qt::write_node(&w, t.root);
        std::vector<u8> out = qse_test::bytes_of(w);
        qse::destroy_writer(&w);
        Tree re(out);
        EXPECT_TRUE(re.complete) << cut;
    }
    // Missing only the final End: incomplete, with every value that was there.
    Tree t(std::vector<u8>(doc.begin(), doc.end() - 1));
    EXPECT_FALSE(t.complete);
    EXPECT_EQ(find(&t.root, "nodes.*.links.*.to_pin"), (std::vector<std::string>{"p1", "p2", "p3", "p4", "p5"}));
    EXPECT_EQ(find(&t.root, "odd.*"), std::vector<std::string>{"1"});
    // Cut inside a nested container.
    Tree mid(std::vector<u8>(doc.begin(), doc.begin() + doc.size() / 2));
    EXPECT_FALSE(mid.complete);
    EXPECT_EQ(find(&mid.root, "project_version"), std::vector<std::string>{"3"});
}

TEST(Transform, ErrorInsideAContainerIsKeptAndReadingGoesOn) {
    // ["x", <reference to nowhere>, 5]
    auto doc = qse_test::hex("10 0E 01000000 78 0F FF000000 05 0500000000000000 12");
    Tree t(doc);
    EXPECT_TRUE(t.complete);
    ASSERT_EQ(t.root.kind, qt::Node_Kind::Array);
    ASSERT_EQ(t.root.elements.count, 3);
    EXPECT_EQ(t.root.elements[0].value.as_string(), "x");
    EXPECT_TRUE(t.root.elements[1].value.is(Value_Kind::Error));
    EXPECT_EQ(t.root.elements[2].value.i[0], 5);
}

TEST(Transform, NestingDepthIsBounded) {
    // Within the bound the tree is complete and nests all the way down.
    {
        std::vector<u8> doc(qt::MAX_NODE_DEPTH, 0x10);
        doc.insert(doc.end(), qt::MAX_NODE_DEPTH, 0x12);
        Tree t(doc);
        EXPECT_TRUE(t.complete);
        const qt::Node* n = &t.root;
        i64 depth = 1;
        while (n->elements.count == 1) {
            n = &n->elements[0];
            ++depth;
        }
        EXPECT_EQ(depth, qt::MAX_NODE_DEPTH);
    }
    // A hostile document of one byte per level, far deeper than any stack allows.
    for (u8 tag : {u8(0x10), u8(0x11)}) {
        std::vector<u8> doc(1'000'000, tag);
        Tree t(doc);
        EXPECT_FALSE(t.complete);
    }
    // Too deep a container becomes an Error node; what follows it is still read.
    {
        std::vector<u8> doc = {0x10};
        doc.insert(doc.end(), qt::MAX_NODE_DEPTH + 10, 0x10);
        doc.insert(doc.end(), qt::MAX_NODE_DEPTH + 10, 0x12);
        auto tail = qse_test::hex("05 0900000000000000 12");
        doc.insert(doc.end(), tail.begin(), tail.end());
        Tree t(doc);
        EXPECT_FALSE(t.complete);
        ASSERT_EQ(t.root.elements.count, 2);
        EXPECT_EQ(t.root.elements[1].value.i[0], 9);
    }
}

}  // namespace
