// The terrain node's "data" object: exact bytes, round trips, the alternative keys and layouts the
// reader accepts, and damaged data. Import Height Texture adds its RAW options to it.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <map>

#include "nodes_fixture.h"
#include "qse/qse.h"
#include "relvyn/nodes/node_import_height_texture.h"

namespace {

using namespace nodes_test;
using qse::Value;
using qse::Value_Tag;

// Expected bytes, with strings interned as the writer interns them.
struct Doc {
    std::vector<u8> bytes;
    // Maps a text to the offset of its length field in bytes, the number that a later reference
    // stores. The transparent comparison lets find take a string_view without building a string
    // first.
    std::map<std::string, u32, std::less<>> strings;

    void tag(Value_Tag t) { bytes.push_back(static_cast<u8>(t)); }
    void u32le(u32 v) {
        // Lowest byte first, whatever the byte order of the machine: 0x01020304 is stored as 04 03
        // 02 01.
        for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<u8>(v >> (8 * k)));
    }
    void u64le(u64 v) {
        for (int k = 0; k < 8; ++k) bytes.push_back(static_cast<u8>(v >> (8 * k)));
    }
    void str(std::string_view s) {
        // A text is spelled out once and referred to afterwards. The offset is taken after the tag
        // and before the length: with "preset" as the first text, the tag is byte 0, the recorded
        // offset is 1, the length fills bytes 1 to 4 and the letters bytes 5 to 10. A repeat costs
        // five bytes, the tag and the offset.
        auto found = strings.find(s);
        if (found != strings.end()) {
            tag(Value_Tag::String_Ref);
            u32le(found->second);
            return;
        }
        tag(Value_Tag::String);
        strings.emplace(std::string(s), static_cast<u32>(bytes.size()));
        u32le(static_cast<u32>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    void integer(i64 v) {
        tag(Value_Tag::Int);
        // The cast keeps the bit pattern, so negative values go out in two's complement and a
        // 64-bit hash with its top bit set passes through unchanged.
        u64le(static_cast<u64>(v));
    }
    void number(f64 v) {
        tag(Value_Tag::Float);
        u64le(std::bit_cast<u64>(v));
    }
    void number4(f64 a, f64 b, f64 c, f64 d) {
        // One tag covers all four numbers, which makes 33 bytes instead of the 36 of four single
        // numbers.
        tag(Value_Tag::Float4);
        for (f64 v : {a, b, c, d}) u64le(std::bit_cast<u64>(v));
    }
    void blob(const std::vector<u8>& b) {
        // Same shape as a string, a 32-bit length and then the content, but never interned: equal
        // blobs would be written twice.
        tag(Value_Tag::Bytes);
        u32le(static_cast<u32>(b.size()));
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
};

std::vector<u8> written_data(graph::Node* node) {
    qse::Writer w = qse::make_writer();
    // The entries are written bare, with no Object tag before them. String references hold offsets
    // from the start of the stream, so Doc has to start at the same point for the bytes to match.
    write_data(node, &w);
    EXPECT_FALSE(w.failed);
    // The bytes are copied out before the writer is destroyed, because writer_bytes gives a view
    // into the writer. EXPECT is used above because ASSERT cannot be used in a function that
    // returns a value.
    std::vector<u8> out(qse::writer_bytes(&w).begin(), qse::writer_bytes(&w).end());
    qse::destroy_writer(&w);
    return out;
}

// A whole "data" Object as the graph writer frames it: Object, the entries, End.
std::vector<u8> framed(const std::function<void(qse::Writer*)>& entries) {
    qse::Writer w = qse::make_writer();
    qse::write_tag(&w, Value_Tag::Object);
    // The callback writes key and value pairs only. The frame around them is closed here, so a
    // callback has to end each object or array it opens itself.
    entries(&w);
    qse::write_tag(&w, Value_Tag::End);
    std::vector<u8> out(qse::writer_bytes(&w).begin(), qse::writer_bytes(&w).end());
    qse::destroy_writer(&w);
    return out;
}

// A key has no tag of its own: it is an ordinary string value, and the value after it belongs to
// it. Forgetting one of the two shifts all the pairs that follow.
void key(qse::Writer* w, std::string_view k) { qse::write_value(w, Value::of_string(k)); }

// Reads a framed data object into the node and checks the reader comes back untouched.
// With `own`, through the node type's own slot (as the graph's loader calls it) instead of the common one.
void read_into(graph::Node* node, const std::vector<u8>& bytes, bool own = false) {
    qse::Reader r = qse::memory_reader(bytes);
    // Reading the value consumes the Object tag alone, so the reader now stands on the first
    // entry. That is the state the data readers expect, and the one they must restore.
    const Value object = qse::read_value(&r);
    ASSERT_TRUE(object.is(qse::Value_Kind::Object));
    const i64 offset = r.offset, level = r.level;
    // The common function knows just the shared entries. A type with additional ones, such as
    // Import Height Texture, has to be read through its own slot. The ASSERTs in this helper leave
    // the helper alone; the calling test goes on.
    if (own) {
        ASSERT_TRUE(node->vtable && node->vtable->read_data);
        node->vtable->read_data(node, &r, object);
    } else {
        read_data(node, &r, object);
    }
    EXPECT_EQ(r.offset, offset);
    EXPECT_EQ(r.level, level);
}

std::vector<u8> equalizer_bytes(usize count, f64 base) {
    std::vector<u8> b;
    // Weights rise by one from base and take eight bytes each, lowest byte first: 20 weights from
    // 5.0 are 160 bytes holding 5 to 24.
    for (usize i = 0; i < count; ++i) {
        const u64 bits = std::bit_cast<u64>(base + static_cast<f64>(i));
        for (int k = 0; k < 8; ++k) b.push_back(static_cast<u8>(bits >> (8 * k)));
    }
    return b;
}

struct Key_Spec {
    // dt is the reach in time of both tangents of the key; set_keys negates it for the first one.
    f64 position, value, dt;
};

void set_keys(curve::Key_List* keys, std::initializer_list<Key_Spec> specs) {
    // Whatever the list held before is dropped first, so a node's preset keys do not mix with the
    // given ones.
    curve::clear_keys_array(keys);
    for (const Key_Spec& s : specs) curve::add_key_to_array(keys, false, s.position, s.value);
    // Positions are given in ascending order, the order the list keeps.
    usize i = 0;
    // Tangents are set in a second pass, after the last insertion, so they hold these values
    // whatever insertion gave them. Keys and specs are paired by index, which works only while the
    // specs come in ascending position.
    for (const Key_Spec& s : specs) {
        curve::Key* k = (*keys)[i++];
        k->handle_type = curve::Tangent_Handle_Type::Free;
        // The two sides differ in mode, in the sign of the time and in the value, so a reader that
        // swapped them would be caught. With dt 0.1 the first side gets -0.1 and the second 0.1.
        k->tangents[0] = {curve::Tangent_Mode::Linear, -s.dt, 0.125};
        k->tangents[1] = {curve::Tangent_Mode::Bezier, s.dt, -0.25};
    }
}

void expect_same_keys(const curve::Key_List& a, const curve::Key_List& b) {
    // A differing size ends the comparison, since the loop indexes both lists with the size of the
    // first. Numbers are compared exactly, because they are stored as raw bits and nothing may be
    // rounded.
    ASSERT_EQ(a.size(), b.size());
    for (usize i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i]->position, b[i]->position);
        EXPECT_EQ(a[i]->value, b[i]->value);
        EXPECT_EQ(a[i]->handle_type, b[i]->handle_type);
        for (int s = 0; s < 2; ++s) {
            EXPECT_EQ(a[i]->tangents[s].mode, b[i]->tangents[s].mode);
            EXPECT_EQ(a[i]->tangents[s].delta_time, b[i]->tangents[s].delta_time);
            EXPECT_EQ(a[i]->tangents[s].delta_value, b[i]->tangents[s].delta_value);
        }
    }
}

class Data : public Nodes_Test {};

TEST_F(Data, WrittenBytesAreExact) {
    auto* n = make<Node_Test_Terrain>();
    ASSERT_NE(n, nullptr);
    Node& t = n->node;
    t.node_preset.name = "Ridge";
    // The top bit is set on purpose: as a signed integer this hash is negative, and it must still
    // come out with the same bits.
    t.node_preset.hash = 0x8000000000000001ull;
    // The presets would fill the curves with keys. Emptied, each curve is written as its label
    // with an empty array, which keeps the expected bytes short.
    for (Curve_Data& c : t.curves) curve::clear_keys_array(&c.keys);
    t.gradients[0].gradient.keys = {{{0.25, 0.5, 0.75, 1}, 0.5}};
    t.gradients[1].gradient.keys.clear();

    Doc d;
    d.str("preset");
    d.tag(Value_Tag::Object);
    d.str("name");
    d.str("Ridge");
    d.str("hash");
    // The stream has signed integers, so the hash is written through a cast, as the writer must
    // do.
    d.integer(static_cast<i64>(0x8000000000000001ull));
    d.tag(Value_Tag::End);
    d.str("curves");
    d.tag(Value_Tag::Object);
    d.str("Falloff");
    d.tag(Value_Tag::Array);
    d.tag(Value_Tag::End);
    d.str("Profile");
    d.tag(Value_Tag::Array);
    d.tag(Value_Tag::End);
    d.tag(Value_Tag::End);
    d.str("gradients");
    d.tag(Value_Tag::Array);
    d.tag(Value_Tag::Object);
    d.str("color_space");
    d.str("RGB");
    d.str("keys");
    d.tag(Value_Tag::Array);
    d.tag(Value_Tag::Object);
    // Position comes before color in the stream, although the key's initializer above gives the
    // color first.
    d.str("position");
    d.number(0.5);
    d.str("color");
    d.number4(0.25, 0.5, 0.75, 1);
    d.tag(Value_Tag::End);
    d.tag(Value_Tag::End);
    d.tag(Value_Tag::End);
    d.tag(Value_Tag::Object);
    // From here on color_space, RGB and keys have been seen before, so these calls produce
    // references to the first gradient's strings. The test thereby checks the writer's interning
    // across elements.
    d.str("color_space");
    d.str("RGB");
    d.str("keys");
    d.tag(Value_Tag::Array);
    d.tag(Value_Tag::End);
    d.tag(Value_Tag::End);
    d.tag(Value_Tag::End);
    EXPECT_EQ(written_data(head(&t)), d.bytes);  // inactive equalizer: not written

    t.equalizer.active = true;
    // The weights run from -1 in steps of 0.5 up to 8.5. Each of them has an exact binary form.
    for (usize i = 0; i < EQUALIZER_LEVELS; ++i) t.equalizer.ref_values[i] = 0.5 * static_cast<f64>(i) - 1;
    // The expected document is continued, not rebuilt: the equalizer is the last entry and the
    // entries have no closing tag, so everything written before it stays as it was.
    d.str("equalizer");
    std::vector<u8> weights;
    for (usize i = 0; i < EQUALIZER_LEVELS; ++i) {
        const u64 bits = std::bit_cast<u64>(t.equalizer.ref_values[i]);
        for (int k = 0; k < 8; ++k) weights.push_back(static_cast<u8>(bits >> (8 * k)));
    }
    // 20 levels of eight bytes each.
    ASSERT_EQ(weights.size(), 160u);
    d.blob(weights);
    EXPECT_EQ(written_data(head(&t)), d.bytes);
}

TEST_F(Data, RoundTripKeepsPresetCurvesGradientsAndEqualizer) {
    auto* a = make<Node_Test_Terrain>();
    ASSERT_NE(a, nullptr);
    a->node.node_preset = {"Canyon walls", 0xFEDCBA9876543210ull};
    set_keys(&a->node.curves[0].keys, {{0, 0.1, 0.05}, {0.4, 0.9, 0.1}, {1, 0.3, 0.2}});
    set_keys(&a->node.curves[1].keys, {{0.5, 0.5, 0.25}});
    a->node.gradients[0].gradient = {color_gradient::Color_Space::HSV, {{{0.1, 0.2, 0.3, 0.4}, 0.25}, {{1, 0, 1, 1}, 0.75}}};
    // A gradient without keys has to come back without keys, not with the ones the target node had
    // from its presets.
    a->node.gradients[1].gradient = {color_gradient::Color_Space::OKLab, {}};
    a->node.equalizer.active = true;
    // Values such as 1/3 have no exact binary form, so the equality check below would notice any
    // detour through text or a shorter float.
    for (usize i = 0; i < EQUALIZER_LEVELS; ++i) a->node.equalizer.ref_values[i] = 1.0 / static_cast<f64>(i + 3);

    const std::vector<u8> bytes = framed([&](qse::Writer* w) { write_data(head(&a->node), w); });
    auto* b = make<Node_Test_Terrain>();
    ASSERT_NE(b, nullptr);
    read_into(head(&b->node), bytes);

    EXPECT_EQ(b->node.node_preset.name, "Canyon walls");
    EXPECT_EQ(b->node.node_preset.hash, 0xFEDCBA9876543210ull);
    for (usize c = 0; c < 2; ++c) expect_same_keys(a->node.curves[c].keys, b->node.curves[c].keys);
    for (usize g = 0; g < 2; ++g) {
        EXPECT_EQ(b->node.gradients[g].gradient.color_space, a->node.gradients[g].gradient.color_space);
        ASSERT_EQ(b->node.gradients[g].gradient.keys.size(), a->node.gradients[g].gradient.keys.size());
        for (usize k = 0; k < a->node.gradients[g].gradient.keys.size(); ++k) {
            EXPECT_EQ(b->node.gradients[g].gradient.keys[k].color, a->node.gradients[g].gradient.keys[k].color);
            EXPECT_EQ(b->node.gradients[g].gradient.keys[k].position, a->node.gradients[g].gradient.keys[k].position);
        }
    }
    EXPECT_EQ(b->node.equalizer.ref_values, a->node.equalizer.ref_values);
    // Reading sets no flag of its own: the next update sees the new keys in its hashes.
    EXPECT_FALSE(b->node.equalizer.active);
    // The flag is cleared first, so that finding it set afterwards can only come from update
    // noticing the changed content.
    b->node.has_to_update = false;
    update(head(&b->node));
    EXPECT_TRUE(b->node.has_to_update);
    // Both hashes are computed from content, so two separate nodes with the same data must agree
    // after each has been updated.
    update(head(&a->node));
    EXPECT_EQ(b->node.hash_update, a->node.hash_update);
    EXPECT_EQ(b->node.hash_update_post, a->node.hash_update_post);
}

TEST_F(Data, SurvivesTheGraphBodyWriterAndLoader) {
    auto* a = make<Node_Test_Terrain>();
    ASSERT_NE(a, nullptr);
    a->node.node_preset = {"Dunes", 42};
    set_keys(&a->node.curves[1].keys, {{0.2, 0.7, 0.1}, {0.9, 0.1, 0.1}});
    qse::Writer w = qse::make_writer();
    // This goes through the graph's own writer and loader, which call the data slots of the node
    // type, so it also checks that the slots are connected and that the surrounding node body fits
    // around the data.
    graph::dump_node(&w, &registry, head(&a->node));
    ASSERT_FALSE(w.failed);
    std::vector<u8> bytes(qse::writer_bytes(&w).begin(), qse::writer_bytes(&w).end());
    qse::destroy_writer(&w);

    qse::Reader r = qse::memory_reader(bytes);
    const Value object = qse::read_value(&r);
    ASSERT_TRUE(object.is(qse::Value_Kind::Object));
    // The loader gets the level of the object value that was just read, which tells it where this
    // node's body ends.
    graph::Node* loaded = graph::load_node(&r, &registry, object.level, nullptr, nullptr);
    ASSERT_NE(loaded, nullptr);
    // The loaded node did not come from make, so it is put on the fixture's list by hand.
    made.push_back(loaded);
    Node* t = terrain_node(loaded);
    EXPECT_EQ(t->node_preset.name, "Dunes");
    EXPECT_EQ(t->node_preset.hash, 42u);
    expect_same_keys(a->node.curves[1].keys, t->curves[1].keys);
    // Curve 0 was never edited; its preset keys must survive as well.
    expect_same_keys(a->node.curves[0].keys, t->curves[0].keys);
}

TEST_F(Data, AlternativeKeysAndLayoutsReadTheSame) {
    auto* a = make<Node_Test_Terrain>();
    ASSERT_NE(a, nullptr);
    set_keys(&a->node.curves[0].keys, {{0.1, 0.2, 0.3}});
    set_keys(&a->node.curves[1].keys, {{0.6, 0.4, 0.2}, {0.8, 0.9, 0.1}});
    a->node.gradients[1].gradient = {color_gradient::Color_Space::sRGB, {{{0, 0.5, 0, 1}, 0.5}}};

    const std::vector<u8> by_label_reversed = framed([&](qse::Writer* w) {
        key(w, "curve_data");
        qse::write_tag(w, Value_Tag::Object);
        // The curves are stored by label and in the wrong order on purpose. A reader that went by
        // position would put Profile's single-step neighbour data in the wrong curve: curve 0
        // would get two keys instead of one.
        key(w, "Profile");
        curve::dump_curve_keys(w, a->node.curves[1].keys);
        // A label the node does not have must be skipped with its whole value, or Falloff after it
        // would not be read.
        key(w, "Unknown curve");
        curve::dump_curve_keys(w, a->node.curves[0].keys);
        key(w, "Falloff");
        curve::dump_curve_keys(w, a->node.curves[0].keys);
        qse::write_tag(w, Value_Tag::End);
        key(w, "gradient_data");
        qse::write_tag(w, Value_Tag::Array);
        color_gradient::dump_color_gradient(w, a->node.gradients[0].gradient);
        color_gradient::dump_color_gradient(w, a->node.gradients[1].gradient);
        color_gradient::dump_color_gradient(w, a->node.gradients[1].gradient);  // beyond the node's gradients
        qse::write_tag(w, Value_Tag::End);
    });
    const std::vector<u8> by_position = framed([&](qse::Writer* w) {
        key(w, "curves");
        // The same curves as an array carry no labels, so the position alone decides: element 0
        // goes to curve 0 and element 1 to curve 1.
        qse::write_tag(w, Value_Tag::Array);
        curve::dump_curve_keys(w, a->node.curves[0].keys);
        curve::dump_curve_keys(w, a->node.curves[1].keys);
        curve::dump_curve_keys(w, a->node.curves[1].keys);  // beyond the node's curves
        qse::write_tag(w, Value_Tag::End);
        key(w, "gradients");
        qse::write_tag(w, Value_Tag::Array);
        color_gradient::dump_color_gradient(w, a->node.gradients[0].gradient);
        color_gradient::dump_color_gradient(w, a->node.gradients[1].gradient);
        qse::write_tag(w, Value_Tag::End);
    });
    for (const std::vector<u8>* bytes : {&by_label_reversed, &by_position}) {
        auto* b = make<Node_Test_Terrain>();
        ASSERT_NE(b, nullptr);
        read_into(head(&b->node), *bytes);
        expect_same_keys(a->node.curves[0].keys, b->node.curves[0].keys);
        expect_same_keys(a->node.curves[1].keys, b->node.curves[1].keys);
        // Gradient 1 is the one that tells something: gradient 0 was left at its preset, so it
        // would look right even if nothing had been read.
        EXPECT_EQ(b->node.gradients[1].gradient.color_space, color_gradient::Color_Space::sRGB);
        ASSERT_EQ(b->node.gradients[1].gradient.keys.size(), 1u);
        EXPECT_EQ(b->node.gradients[1].gradient.keys[0].position, 0.5);
    }
}

TEST_F(Data, ShortListsLeaveTheRestAtTheirPresets) {
    auto* fresh = make<Node_Test_Terrain>();
    auto* b = make<Node_Test_Terrain>();
    ASSERT_TRUE(fresh && b);
    // This list belongs to no node, so the test has to clear its keys itself at the end.
    curve::Key_List one;
    set_keys(&one, {{0.3, 0.3, 0.1}});
    const std::vector<u8> bytes = framed([&](qse::Writer* w) {
        key(w, "curves");
        qse::write_tag(w, Value_Tag::Array);
        // A single element for a node with two curves: curve 0 is replaced and curve 1 must not be
        // emptied.
        curve::dump_curve_keys(w, one);
        qse::write_tag(w, Value_Tag::End);
        key(w, "equalizer");
        const std::vector<u8> ten = equalizer_bytes(10, 2.0);
        qse::write_value(w, Value::of_bytes(ten.data(), 83));  // ten weights and three stray bytes
    });
    read_into(head(&b->node), bytes);
    expect_same_keys(one, b->node.curves[0].keys);
    expect_same_keys(fresh->node.curves[1].keys, b->node.curves[1].keys);  // still the preset
    // The data has no gradient entry at all, so the two keys of the preset are still there.
    EXPECT_EQ(b->node.gradients[0].gradient.keys.size(), 2u);
    for (usize i = 0; i < EQUALIZER_LEVELS; ++i) EXPECT_EQ(b->node.equalizer.ref_values[i], i < 10 ? 2.0 + static_cast<f64>(i) : 1.0);
    EXPECT_TRUE(b->node.node_preset.name.empty());  // no "preset" entry
    EXPECT_EQ(b->node.node_preset.hash, 0u);
    curve::clear_keys_array(&one);
}

// Values of another kind than the writer gives are skipped with a warning; everything else of the
// object is still read, and nothing stops the program.
TEST_F(Data, ValuesOfTheWrongKindAreSkippedWithAWarning) {
    curve::Key_List keys;
    set_keys(&keys, {{0.5, 0.25, 0.1}});
    const color_gradient::Color_Gradient gradient{color_gradient::Color_Space::HSV, {{{1, 1, 0, 1}, 0.5}}};
    const std::vector<u8> weights = equalizer_bytes(20, 5.0);
    // Appended after the faulty entry. If skipping ended too early or too late, the reader would
    // not find this key, so weight 19 shows that the faulty value was passed over as a whole.
    auto valid_tail = [&](qse::Writer* w) {
        key(w, "equalizer");
        qse::write_value(w, Value::of_bytes(weights.data(), weights.size()));
    };
    struct Case {
        const char* what;
        // std::function is needed because several of these lambdas capture the shared keys and
        // gradient, which a plain function pointer cannot do.
        std::function<void(qse::Writer*)> entries;
        std::function<void(Node*)> check;
    };
    const Case cases[] = {
        {"preset not an object",
         [&](qse::Writer* w) {
             key(w, "preset");
             qse::write_value(w, Value::of_int(3));
         },
         [](Node* t) { EXPECT_TRUE(t->node_preset.name.empty()); }},
        {"preset members of other kinds",
         [&](qse::Writer* w) {
             key(w, "preset");
             qse::write_tag(w, Value_Tag::Object);
             key(w, "name");
             // The name is given twice. The float is skipped and the later string is taken, so one
             // bad member does not end the preset. The hash given as text is not converted and
             // stays 0.
             qse::write_value(w, Value::of_float(1.5));
             key(w, "hash");
             qse::write_value(w, Value::of_string("12"));
             key(w, "name");
             qse::write_value(w, Value::of_string("Kept"));
             qse::write_tag(w, Value_Tag::End);
         },
         [](Node* t) {
             EXPECT_EQ(t->node_preset.name, "Kept");
             EXPECT_EQ(t->node_preset.hash, 0u);
         }},
        {"curves a string",
         [&](qse::Writer* w) {
             key(w, "curves");
             qse::write_value(w, Value::of_string("none"));
         },
         [](Node* t) { EXPECT_EQ(t->curves[0].keys.size(), 2u); }},
        {"curve element not an array",
         [&](qse::Writer* w) {
             key(w, "curves");
             qse::write_tag(w, Value_Tag::Array);
             // An empty object stands where curve 0 is expected. It must still count as element 0,
             // or the valid keys after it would land in the wrong curve.
             qse::write_tag(w, Value_Tag::Object);
             qse::write_tag(w, Value_Tag::End);
             curve::dump_curve_keys(w, keys);
             qse::write_tag(w, Value_Tag::End);
         },
         [&](Node* t) {
             EXPECT_EQ(t->curves[0].keys.size(), 2u);
             expect_same_keys(keys, t->curves[1].keys);  // element 1 still goes to curve 1
         }},
        {"curve by label not an array",
         [&](qse::Writer* w) {
             key(w, "curves");
             qse::write_tag(w, Value_Tag::Object);
             key(w, "Falloff");
             // Found by its label but of the wrong kind: the curve keeps its two preset keys, and
             // the next label is still read.
             qse::write_value(w, Value::of_float(2));
             key(w, "Profile");
             curve::dump_curve_keys(w, keys);
             qse::write_tag(w, Value_Tag::End);
         },
         [&](Node* t) {
             EXPECT_EQ(t->curves[0].keys.size(), 2u);
             expect_same_keys(keys, t->curves[1].keys);
         }},
        {"gradients an object",
         [&](qse::Writer* w) {
             key(w, "gradients");
             // dump_color_gradient writes one object, where the reader expects an array of them.
             // The gradient must not be taken as the first element.
             color_gradient::dump_color_gradient(w, gradient);
         },
         [](Node* t) { EXPECT_EQ(t->gradients[0].gradient.color_space, color_gradient::Color_Space::RGB); }},
        {"gradient element not an object",
         [&](qse::Writer* w) {
             key(w, "gradient_data");
             qse::write_tag(w, Value_Tag::Array);
             // As with the curves, the bad element uses up position 0, so the valid gradient goes
             // to gradient 1.
             qse::write_value(w, Value::of_string("red"));
             color_gradient::dump_color_gradient(w, gradient);
             qse::write_tag(w, Value_Tag::End);
         },
         [](Node* t) {
             EXPECT_EQ(t->gradients[0].gradient.keys.size(), 2u);
             EXPECT_EQ(t->gradients[1].gradient.color_space, color_gradient::Color_Space::HSV);
         }},
        {"equalizer not bytes",
         [&](qse::Writer* w) {
             key(w, "equalizer");
             qse::write_value(w, Value::of_floats({1, 2, 3, 4}));
         },
         [](Node*) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* n = make<Node_Test_Terrain>();
        ASSERT_NE(n, nullptr);
        Log_Capture log;
        // The text is compared through std::string, since comparing two char pointers would
        // compare addresses.
        const bool wrong_equalizer = std::string(c.what) == "equalizer not bytes";
        read_into(head(&n->node), framed([&](qse::Writer* w) {
                      c.entries(w);
                      // The equalizer case gets no valid tail, because a second and correct
                      // equalizer entry would hide that the first one was refused.
                      if (!wrong_equalizer) valid_tail(w);
                  }));
        EXPECT_FALSE(log.warnings().empty());
        c.check(&n->node);
        // Weight 19 of the valid tail is 5 + 19 = 24. In the equalizer case it keeps its default
        // of 1.
        EXPECT_EQ(n->node.equalizer.ref_values[19], wrong_equalizer ? 1.0 : 24.0);
    }
    curve::clear_keys_array(&keys);
}

TEST_F(Data, CutDataStopsTheReadWithoutHarm) {
    auto* a = make<Node_Test_Terrain>();
    ASSERT_NE(a, nullptr);
    a->node.node_preset.name = "Cut";
    // Switching the equalizer on puts its blob into the data too, so some of the cuts fall inside
    // the weights.
    a->node.equalizer.active = true;
    const std::vector<u8> whole = framed([&](qse::Writer* w) { write_data(head(&a->node), w); });
    Log_Capture log;
    // Lengths run 1, 8, 15 and so on, always short of the whole. Length 1 is the bare Object tag;
    // the step of seven makes the cuts fall at varying places inside tags, lengths, texts and
    // numbers.
    for (usize len = 1; len < whole.size(); len += 7) {
        std::vector<u8> cut(whole.begin(), whole.begin() + static_cast<isize>(len));
        auto* b = make<Node_Test_Terrain>();
        ASSERT_NE(b, nullptr);
        qse::Reader r = qse::memory_reader(cut);
        const Value object = qse::read_value(&r);
        if (!object.is(qse::Value_Kind::Object)) continue;
        // A copy of the reader taken after the object header. Even when the data ends in the
        // middle of a value, the offset has to return to this point.
        const qse::Reader before = r;
        read_data(head(&b->node), &r, object);
        EXPECT_EQ(r.offset, before.offset);
        EXPECT_EQ(b->node.curves.size(), 2u);
    }
}

// The RAW options of an Import Height Texture are no parameters: the node's data object carries them
// through the graph's node writer and loader, next to the common entries.
TEST_F(Data, ImportHeightTextureKeepsItsRawOptions) {
    auto* a = make<Node_Import_Height_Texture>();
    ASSERT_NE(a, nullptr);
    a->height_filename = "/terrains/valley.raw";
    a->height_raw = true;
    // Width and height differ, so exchanged numbers would show. The other options also differ from
    // their defaults, or a lost entry would go unnoticed.
    a->height_dimensions = {1024, 513};
    a->height_format = 2;
    a->height_raw_endianess = 1;
    a->node.node_preset = {"Valley", 7};
    auto* plain = make<Node_Import_Height_Texture>();
    ASSERT_NE(plain, nullptr);

    auto round_trip = [&](graph::Node* node) -> Node_Import_Height_Texture* {
        qse::Writer w = qse::make_writer();
        graph::dump_node(&w, &registry, node);
        // The lambda returns a pointer, so it cannot use ASSERT. A failed load comes back as null
        // instead, and the callers stop on that.
        EXPECT_FALSE(w.failed);
        std::vector<u8> bytes(qse::writer_bytes(&w).begin(), qse::writer_bytes(&w).end());
        qse::destroy_writer(&w);
        qse::Reader r = qse::memory_reader(bytes);
        const Value object = qse::read_value(&r);
        EXPECT_TRUE(object.is(qse::Value_Kind::Object));
        graph::Node* loaded = graph::load_node(&r, &registry, object.level, nullptr, nullptr);
        if (loaded) made.push_back(loaded);
        // The cast relies on the terrain node being the head of the record, so that both have the
        // same address.
        return loaded ? reinterpret_cast<Node_Import_Height_Texture*>(loaded) : nullptr;
    };
    const Node_Import_Height_Texture* b = round_trip(head(&a->node));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->height_filename, "/terrains/valley.raw");
    EXPECT_TRUE(b->height_raw);
    EXPECT_EQ(b->height_dimensions, (std::array<f64, 2>{1024, 513}));
    EXPECT_EQ(b->height_format, 2);
    EXPECT_EQ(b->height_raw_endianess, 1);
    // The type's own data functions have to handle the common entries in addition to the RAW ones;
    // the preset shows that they do.
    EXPECT_EQ(b->node.node_preset.name, "Valley");
    EXPECT_EQ(b->node.node_preset.hash, 7u);

    // A node without RAW options loads without them (nothing left over from another node).
    const Node_Import_Height_Texture* c = round_trip(head(&plain->node));
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->height_raw);
    EXPECT_EQ(c->height_dimensions, (std::array<f64, 2>{0, 0}));
    EXPECT_EQ(c->height_format, 0);
    EXPECT_EQ(c->height_raw_endianess, 0);
}

// Entries of another kind are skipped with a warning and the rest still read; data written before the
// options were kept (no such entries) leaves them at their defaults; the reader comes back untouched.
TEST_F(Data, ImportHeightTextureSkipsRawOptionsOfTheWrongKind) {
    auto* n = make<Node_Import_Height_Texture>();
    ASSERT_NE(n, nullptr);
    Log_Capture log;
    read_into(head(&n->node), framed([](qse::Writer* w) {
        key(w, "height_raw");
        // An integer is not accepted for a boolean, so 1 does not become true. In the same way,
        // the integer pair below is not turned into the floating-point dimensions.
        qse::write_value(w, Value::of_int(1));
        key(w, "height_dimensions");
        qse::write_value(w, Value::of_ints({640, 480}));
        key(w, "height_format");
        qse::write_value(w, Value::of_string("FLOAT"));
        key(w, "height_raw_endianess");
        // The one entry of the right kind comes last, so reading it proves that the three before
        // it were skipped completely.
        qse::write_value(w, Value::of_int(1));
    }), true);
    EXPECT_FALSE(n->height_raw);
    EXPECT_EQ(n->height_dimensions, (std::array<f64, 2>{0, 0}));
    EXPECT_EQ(n->height_format, 0);
    EXPECT_EQ(n->height_raw_endianess, 1);
    // One warning for each refused entry and none for the valid one.
    EXPECT_EQ(log.warnings().size(), 3u);

    auto* old = make<Node_Import_Height_Texture>();
    ASSERT_NE(old, nullptr);
    read_into(head(&old->node), framed([](qse::Writer* w) {
        key(w, "preset");
        qse::write_tag(w, Value_Tag::Object);
        // An empty preset object is valid as well: it has no members to read, and the reader goes
        // on after it.
        qse::write_tag(w, Value_Tag::End);
    }), true);
    EXPECT_FALSE(old->height_raw);
    EXPECT_EQ(old->height_format, 0);
}

}  // namespace
