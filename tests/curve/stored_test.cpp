// The stored key-curve Array: its exact layout, round trips, and reading what other writers (or
// damage) may leave: unknown names and members, wrong kinds, elements that are not Objects, cut data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "curve/curve.h"
#include "qse/qse.h"

namespace {

using curve::Key;
using curve::Key_List;
using curve::Tangent;
using curve::Tangent_Handle_Type;
using curve::Tangent_Mode;

struct Owned_Keys {
    Key_List keys;
    ~Owned_Keys() { curve::clear_keys_array(&keys); }
};

// A writer freed at the end of the scope.
struct Scoped_Writer {
    qse::Writer w = qse::make_writer();
    ~Scoped_Writer() { qse::destroy_writer(&w); }
    std::vector<u8> bytes() const {
        auto b = qse::writer_bytes(&w);
        return {b.begin(), b.end()};
    }
};

// Reads a document that holds one key-curve Array into the list.
void load(const std::vector<u8>& bytes, Key_List* keys) {
    qse::Reader r = qse::memory_reader(bytes);
    const qse::Value array = qse::read_value(&r);
    ASSERT_TRUE(array.is(qse::Value_Kind::Array));
    curve::load_curve_keys(&r, array.level, keys);
}

// Member names of the Object whose contents lie at `level`, in stored order, with nested Objects'
// names in brackets after their key.
std::string member_layout(qse::Reader* r, i64 level) {
    std::string out;
    for (;;) {
        const qse::Key_Value kv = qse::read_key_value(r, level);
        if (!kv.ok) break;
        out += std::string(kv.key.as_string());
        if (kv.value.is(qse::Value_Kind::Object)) out += "{" + member_layout(r, kv.value.level) + "}";
        if (kv.value.is(qse::Value_Kind::String)) out += "=" + std::string(kv.value.as_string());
        if (kv.value.is(qse::Value_Kind::Float)) out += ":f";
        out += " ";
    }
    return out;
}

TEST(Stored, LayoutOfTheKeyArray) {
    Owned_Keys list;
    curve::add_key_to_array(&list.keys, false, 0, 0.5);
    list.keys[0]->tangents[1].mode = Tangent_Mode::Linear;
    Scoped_Writer sw;
    curve::dump_curve_keys(&sw.w, list.keys);
    ASSERT_FALSE(sw.w.failed);

    const std::vector<u8> bytes = sw.bytes();
    qse::Reader r = qse::memory_reader(bytes);
    const qse::Value array = qse::read_value(&r);
    ASSERT_TRUE(array.is(qse::Value_Kind::Array));
    const qse::Read_Result element = qse::read_array_element(&r, array.level);
    ASSERT_TRUE(element.ok);
    ASSERT_TRUE(element.value.is(qse::Value_Kind::Object));
    EXPECT_EQ(member_layout(&r, element.value.level),
              "value:f position:f handle_type=Auto_Clamped "
              "tangent_left{mode=Bezier delta_time:f delta_value:f } "
              "tangent_right{mode=Linear delta_time:f delta_value:f } ");
    EXPECT_FALSE(qse::read_array_element(&r, array.level).ok);
    EXPECT_TRUE(qse::reader_at_end(&r));

    // An empty list is an empty Array.
    Scoped_Writer empty;
    curve::dump_curve_keys(&empty.w, {});
    EXPECT_EQ(empty.bytes(), (std::vector<u8>{16, 18}));
}

TEST(Stored, RoundTripKeepsEveryKey) {
    Owned_Keys written;
    const Tangent_Handle_Type handles[] = {Tangent_Handle_Type::Aligned, Tangent_Handle_Type::Free,
                                           Tangent_Handle_Type::Auto_Clamped, Tangent_Handle_Type::Auto_Vectored};
    const Tangent_Mode modes[] = {Tangent_Mode::Bezier, Tangent_Mode::Smooth, Tangent_Mode::Linear, Tangent_Mode::Constant};
    for (int i = 0; i < 4; ++i) {
        curve::add_key_to_array(&written.keys, false, i * 1.5, 0.1 * i - 0.05);
        Key* k = written.keys.back();
        k->handle_type = handles[i];
        k->tangents[0] = Tangent{modes[i], -0.25 * (i + 1), 1e-300 * i};
        k->tangents[1] = Tangent{modes[3 - i], 0.5 + i, -7.125};
    }
    // Stored order is list order, even when it is not sorted.
    std::swap(written.keys[0], written.keys[3]);

    Scoped_Writer sw;
    curve::dump_curve_keys(&sw.w, written.keys);
    Owned_Keys read;
    load(sw.bytes(), &read.keys);
    ASSERT_EQ(read.keys.size(), written.keys.size());
    for (usize i = 0; i < read.keys.size(); ++i) {
        const Key* a = written.keys[i];
        const Key* b = read.keys[i];
        EXPECT_NE(a, b);
        EXPECT_EQ(b->value, a->value) << i;
        EXPECT_EQ(b->position, a->position) << i;
        EXPECT_EQ(b->handle_type, a->handle_type) << i;
        for (int s = 0; s < 2; ++s) {
            EXPECT_EQ(b->tangents[s].mode, a->tangents[s].mode) << i;
            EXPECT_EQ(b->tangents[s].delta_time, a->tangents[s].delta_time) << i;
            EXPECT_EQ(b->tangents[s].delta_value, a->tangents[s].delta_value) << i;
        }
    }
}

// Builds documents by hand for the reading cases.
struct Doc {
    Scoped_Writer sw;
    Doc& open_array() {
        qse::write_tag(&sw.w, qse::Value_Tag::Array);
        return *this;
    }
    Doc& open_object() {
        qse::write_tag(&sw.w, qse::Value_Tag::Object);
        return *this;
    }
    Doc& end() {
        qse::write_tag(&sw.w, qse::Value_Tag::End);
        return *this;
    }
    Doc& key(std::string_view k) {
        qse::write_value(&sw.w, qse::Value::of_string(k));
        return *this;
    }
    Doc& value(const qse::Value& v) {
        qse::write_value(&sw.w, v);
        return *this;
    }
    Doc& f(std::string_view k, f64 v) { return key(k).value(qse::Value::of_float(v)); }
    Doc& s(std::string_view k, std::string_view v) { return key(k).value(qse::Value::of_string(v)); }
};

TEST(Stored, ReadingToleratesOtherWriters) {
    Doc d;
    d.open_array();
    // Members in another order, an unknown member holding a nested Object, names that are no members.
    d.open_object()
        .key("tangent_right")
        .open_object()
        .f("delta_value", 2)
        .s("mode", "Linear")
        .key("extra")
        .value(qse::Value::of_int(4))
        .f("delta_time", 0.5)
        .end()
        .key("unknown")
        .open_object()
        .f("value", 99)
        .end()
        .s("handle_type", "Sideways")
        .f("position", 3)
        .f("value", 1.25)
        .key("tangent_left")
        .open_object()
        .s("mode", "Curly")
        .end()
        .end();
    // Not an Object: skipped.
    d.value(qse::Value::of_float(8));
    // Members of the wrong kind keep their zero.
    d.open_object().key("value").value(qse::Value::of_int(5)).s("position", "far").key("handle_type").value(qse::Value::of_int(1)).end();
    // An empty Object is a key with every field zero.
    d.open_object().s("handle_type", "Free").end();
    d.end();

    Owned_Keys list;
    curve::add_key_to_array(&list.keys, false, 0, 1);  // held keys are freed and replaced
    load(d.sw.bytes(), &list.keys);
    ASSERT_EQ(list.keys.size(), 3u);

    const Key* a = list.keys[0];
    EXPECT_EQ(a->value, 1.25);
    EXPECT_EQ(a->position, 3);
    EXPECT_EQ(a->handle_type, Tangent_Handle_Type::Aligned);
    EXPECT_EQ(a->tangents[0].mode, Tangent_Mode::Bezier);
    EXPECT_EQ(a->tangents[0].delta_time, 0);
    EXPECT_EQ(a->tangents[1].mode, Tangent_Mode::Linear);
    EXPECT_EQ(a->tangents[1].delta_time, 0.5);
    EXPECT_EQ(a->tangents[1].delta_value, 2);

    const Key* b = list.keys[1];
    EXPECT_EQ(b->value, 0);
    EXPECT_EQ(b->position, 0);
    EXPECT_EQ(b->handle_type, Tangent_Handle_Type::Aligned);

    EXPECT_EQ(list.keys[2]->handle_type, Tangent_Handle_Type::Free);
}

TEST(Stored, CutDataKeepsWhatWasRead) {
    Owned_Keys source;
    for (f64 p : {0.0, 1.0, 2.0}) curve::add_key_to_array(&source.keys, false, p, p * 2);
    Scoped_Writer sw;
    curve::dump_curve_keys(&sw.w, source.keys);
    const std::vector<u8> whole = sw.bytes();

    // Every cut of the document reads without a fault; the keys before the cut come back whole.
    for (usize cut = 1; cut < whole.size(); ++cut) {
        const std::vector<u8> part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        Owned_Keys list;
        load(part, &list.keys);
        ASSERT_LE(list.keys.size(), 3u);
        for (usize i = 0; i + 1 < list.keys.size(); ++i) {
            EXPECT_EQ(list.keys[i]->position, static_cast<f64>(i)) << cut;
            EXPECT_EQ(list.keys[i]->value, 2.0 * static_cast<f64>(i)) << cut;
        }
    }
}

}  // namespace
