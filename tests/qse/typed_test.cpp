/*
 * Checks how qse turns C++ records into tagged documents and back, guided by the type descriptions
 * from core::type_of. The write helper sends a value through write_any and returns its bytes; load
 * reads the first value of a document and passes it, with the reader, to _load_any. Doc builds
 * documents tag by tag without the typed writer, so expected bytes and odd inputs don't depend on
 * the code under test. A mismatch or a cut document makes load return false but keeps the fields
 * already loaded, while an unsupported type stops the program.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/half.h"
#include "core/type_info.h"
#include "qse/qse.h"
#include "test_helpers.h"

using qse::Value_Kind;
using qse_test::span_of;

namespace typed_fixture {

// With a u8 base the type can hold numbers that have no name, such as 7, which the enumeration
// test uses to reach the bad-value text.
enum class Resolution : u8 { _256m, _512m, _1024m, _2048m };
CORE_ENUM(Resolution, _256m, _512m, _1024m, _2048m);

enum class Quality_Preset { Low, Medium, High, Ultra };
CORE_ENUM(Quality_Preset, Low, Medium, High, Ultra);

struct Render_Quality_Settings {
    Resolution Shadows_resolution = Resolution::_256m;
    Resolution Heightmap_resolution = Resolution::_256m;
    Quality_Preset Preset_Level = Quality_Preset::Low;
};
CORE_RECORD(Render_Quality_Settings, Shadows_resolution, Heightmap_resolution, Preset_Level);

// One value is negative and the other, 2^40, needs more than 32 bits, so losing either the sign or
// the upper half of the isize would show.
enum class Wide : isize { Negative = -5, Big = isize(1) << 40 };
CORE_ENUM(Wide, Negative, Big);

// 60000 is above 32767: read as a signed 16-bit number, B would come out as -5536.
enum class Narrow : u16 { A = 1, B = 60000 };
CORE_ENUM(Narrow, A, B);

struct Inner {
    f64 pair[2] = {0, 0};
    bool flag = false;
};
CORE_RECORD(Inner, pair, flag);

// Reaches a C array through Inner and holds a std::array directly; a document shows both as Array.
struct Outer {
    Inner inner;
    std::array<f64, 2> span = {0, 0};
};
CORE_RECORD(Outer, inner, span);

struct Scalars {
    i8 s8 = 0;
    i32 s32 = 0;
    i64 s64 = 0;
    u8 n8 = 0;
    u32 n32 = 0;
    u64 n64 = 0;
    f32 single = 0;
    f64 dbl = 0;
    core::f16 half{};
    bool b = false;
    std::string text;
    Wide wide = Wide::Negative;
    Narrow narrow = Narrow::A;
};
// Keys are written in the order of this list, and the scalar test picks pairs by position: n32 is
// pair 4, n64 pair 5, half pair 8 and narrow pair 12, counting from zero. A field added in the
// middle shifts those positions and the expected count of 13.
CORE_RECORD(Scalars, s8, s32, s64, n8, n32, n64, single, dbl, half, b, text, wide, narrow);

// As a field this loads through its f64 base, but writing one stops the program, so With_Named is
// only ever loaded here.
struct Meters {
    f64 value;
};
CORE_NAMED(Meters, f64);

struct With_Named {
    Meters length{0};
    i32 after = 0;
};
CORE_RECORD(With_Named, length, after);

struct Named_Record {
    Inner inner;
};
CORE_NAMED(Named_Record, Inner);

struct Has_I16 {
    i16 small = 0;
};
CORE_RECORD(Has_I16, small);

struct Has_Vector {
    std::vector<i32> list;
};
CORE_RECORD(Has_Vector, list);

}  // namespace typed_fixture

using namespace typed_fixture;

namespace {

// Owns one writer and destroys it at the end of its scope, so hand a Doc on by reference. The
// methods return *this to allow chaining. Nothing is closed automatically: each obj() or arr()
// needs its own end(), and leaving one out is how a test makes an unfinished document.
struct Doc {
    qse::Writer w = qse::make_writer();
    ~Doc() { qse::destroy_writer(&w); }
    Doc& tag(qse::Value_Tag t) {
        qse::write_tag(&w, t);
        return *this;
    }
    Doc& obj() { return tag(qse::Value_Tag::Object); }
    Doc& arr() { return tag(qse::Value_Tag::Array); }
    Doc& end() { return tag(qse::Value_Tag::End); }
    Doc& v(const qse::Value& value) {
        qse::write_value(&w, value);
        return *this;
    }
    Doc& s(std::string_view t) { return v(qse::Value::of_string(t)); }
    Doc& i(i64 x) { return v(qse::Value::of_int(x)); }
    Doc& f(f64 x) { return v(qse::Value::of_float(x)); }
    // The vector holds its own bytes, so a lambda may return it after its local Doc is gone.
    std::vector<u8> bytes() const { return qse_test::bytes_of(w); }
};

// Takes any type that has a core::type_of description. The bytes are copied out before
// destroy_writer, because the buffer belongs to the writer.
template <class T>
std::vector<u8> write(const T& value) {
    qse::Writer w = qse::make_writer();
    qse::write_any(&w, &value, core::type_of<T>());
    EXPECT_FALSE(w.failed);
    std::vector<u8> out = qse_test::bytes_of(w);
    qse::destroy_writer(&w);
    return out;
}

// Loads the document's first value into `dest`; returns what the loader reported.
template <class T>
bool load(const std::vector<u8>& doc, T* dest) {
    // The reader works on a span over doc, so doc has to live until the load ends. Reading the
    // first value moves the reader past it; for an Object or Array, _load_any then takes the
    // contents from the same reader.
    qse::Reader r = qse::memory_reader(span_of(doc));
    qse::Value top = qse::read_value(&r);
    return qse::_load_any(&r, dest, core::type_of<T>(), core::heap_allocator(), top);
}

TEST(Typed, WorkedSettingsDocument) {
    Render_Quality_Settings s{Resolution::_1024m, Resolution::_512m, Quality_Preset::Medium};
    Doc want;
    want.obj().s("Shadows_resolution").s("_1024m").s("Heightmap_resolution").s("_512m");
    want.s("Preset_Level").s("Medium").end();
    // Comparing hex text rather than vectors makes a failure print both documents in full.
    EXPECT_EQ(qse_test::to_hex(write(s)), qse_test::to_hex(want.bytes()));

    Render_Quality_Settings loaded;
    EXPECT_TRUE(load(want.bytes(), &loaded));
    EXPECT_EQ(loaded.Shadows_resolution, Resolution::_1024m);
    EXPECT_EQ(loaded.Heightmap_resolution, Resolution::_512m);
    EXPECT_EQ(loaded.Preset_Level, Quality_Preset::Medium);

    // A document without "Preset_Level" leaves that field as it was.
    Doc partial;
    partial.obj().s("Heightmap_resolution").s("_2048m").end();
    Render_Quality_Settings kept{Resolution::_512m, Resolution::_256m, Quality_Preset::Ultra};
    EXPECT_TRUE(load(partial.bytes(), &kept));
    EXPECT_EQ(kept.Shadows_resolution, Resolution::_512m);
    EXPECT_EQ(kept.Heightmap_resolution, Resolution::_2048m);
    EXPECT_EQ(kept.Preset_Level, Quality_Preset::Ultra);
}

TEST(Typed, NestedRecordsAndFixedArraysBecomeObjectsAndArrays) {
    Outer o;
    o.inner.pair[0] = 1.5;
    o.inner.pair[1] = -2;
    o.inner.flag = true;
    // These are whole numbers in f64 fields, so the expected document has to use f() for them; i()
    // would give a different tag.
    o.span = {3, 4};
    Doc want;
    want.obj().s("inner").obj().s("pair").arr().f(1.5).f(-2).end().s("flag").v(qse::Value::of_bool(true)).end();
    want.s("span").arr().f(3).f(4).end().end();
    std::vector<u8> doc = write(o);
    EXPECT_EQ(qse_test::to_hex(doc), qse_test::to_hex(want.bytes()));

    Outer back;
    EXPECT_TRUE(load(doc, &back));
    EXPECT_EQ(back.inner.pair[0], 1.5);
    EXPECT_EQ(back.inner.pair[1], -2);
    EXPECT_TRUE(back.inner.flag);
    EXPECT_EQ(back.span[1], 4);

    // A named type over a record is written and loaded through its base.
    Named_Record nr{o.inner};
    std::vector<u8> named_doc = write(nr);
    Named_Record nr_back{};
    EXPECT_TRUE(load(named_doc, &nr_back));
    EXPECT_EQ(nr_back.inner.pair[0], 1.5);
}

TEST(Typed, ScalarWidthsRoundTripAndTruncateAsTheyShould) {
    Scalars s;
    s.s8 = -100;
    s.s32 = -2'000'000'000;
    s.s64 = INT64_MIN;
    s.n8 = 250;
    s.n32 = 4'000'000'000u;
    s.n64 = UINT64_MAX;
    s.single = 0.1f;
    s.dbl = 0.1;
    s.half = core::f32_to_f16(0.5f);
    s.b = true;
    s.text = "caf\xC3\xA9";
    s.wide = Wide::Big;
    s.narrow = Narrow::B;
    std::vector<u8> doc = write(s);

    // Every integer travels as Int (unsigned zero-extended), every float widened to binary64.
    qse::Reader r = qse::memory_reader(span_of(doc));
    qse::Value top = qse::read_value(&r);
    std::vector<std::pair<std::string, qse::Value>> pairs;
    // Each call reads a key with its value, and the loop ends when ok turns false at the End of
    // the object that top.level stands for.
    for (qse::Key_Value kv = qse::read_key_value(&r, top.level); kv.ok; kv = qse::read_key_value(&r, top.level))
        pairs.emplace_back(std::string(kv.key.as_string()), kv.value);
    // An assertion that stops the test, since the fixed indexes below would run past a shorter
    // list.
    ASSERT_EQ(pairs.size(), 13u);
    EXPECT_EQ(pairs[4].first, "n32");
    // Sign extension of the u32 would give -294967296 here.
    EXPECT_EQ(pairs[4].second.i[0], 4'000'000'000);
    EXPECT_EQ(pairs[5].second.i[0], -1);  // 2^64 - 1 reads back as a negative Int
    EXPECT_EQ(pairs[6].second.f[0], static_cast<f64>(0.1f));
    // Widening keeps the rounding error of the f32, so the stored number is the f64 nearest to
    // 0.1f and not the f64 literal 0.1.
    EXPECT_NE(pairs[6].second.f[0], 0.1);
    EXPECT_EQ(pairs[8].second.f[0], 0.5);
    EXPECT_TRUE(pairs[9].second.is(Value_Kind::Bool));
    EXPECT_EQ(pairs[11].second.as_string(), "Big");
    EXPECT_EQ(pairs[12].second.as_string(), "B");

    Scalars back;
    EXPECT_TRUE(load(doc, &back));
    EXPECT_EQ(back.s8, -100);
    EXPECT_EQ(back.s32, -2'000'000'000);
    EXPECT_EQ(back.s64, INT64_MIN);
    EXPECT_EQ(back.n8, 250);
    EXPECT_EQ(back.n32, 4'000'000'000u);
    EXPECT_EQ(back.n64, UINT64_MAX);
    EXPECT_EQ(back.single, 0.1f);
    EXPECT_EQ(back.dbl, 0.1);
    EXPECT_EQ(core::f16_to_f32(back.half), 0.5f);
    EXPECT_TRUE(back.b);
    EXPECT_EQ(back.text, "caf\xC3\xA9");
    EXPECT_EQ(back.wide, Wide::Big);
    EXPECT_EQ(back.narrow, Narrow::B);

    // Integers keep the low bits that fit; floats are rounded to the target's width.
    Doc d;
    // Only the low bits of the target's width survive: 300 is 0x12C, whose low byte 0x2C is 44;
    // 2^32 + 7 leaves 7 in 32 bits; -1 fills an unsigned field with ones, giving 255 and
    // 0xFFFFFFFF.
    d.obj().s("n8").i(-1).s("s8").i(300).s("n32").i(-1).s("s32").i(int64_t(1) << 32 | 7);
    // 1e-12 is far below the spacing of f32 values near 1, so the sum rounds to 1. 65504 is the
    // largest finite half, so four times that becomes infinity. Neither counts as a failed load.
    d.s("single").f(1.0 + 1e-12).s("half").f(65504.0 * 4).end();
    Scalars t;
    EXPECT_TRUE(load(d.bytes(), &t));
    EXPECT_EQ(t.n8, 255);
    EXPECT_EQ(t.s8, 44);
    EXPECT_EQ(t.n32, 0xFFFFFFFFu);
    EXPECT_EQ(t.s32, 7);
    EXPECT_EQ(t.single, 1.0f);
    EXPECT_TRUE(std::isinf(core::f16_to_f32(t.half)));
}

TEST(Typed, EnumerationsAreNamesWhateverTheirBase) {
    Render_Quality_Settings bad{static_cast<Resolution>(7), Resolution::_512m, Quality_Preset::High};
    std::vector<u8> doc = write(bad);
    qse::Reader r = qse::memory_reader(span_of(doc));
    // The inner read_value has to run first: it consumes the Object tag and yields the level that
    // read_key_value needs. Being an argument, it is evaluated before the call.
    qse::Key_Value kv = qse::read_key_value(&r, qse::read_value(&r).level);
    EXPECT_EQ(kv.value.as_string(), "%!(BAD ENUM VALUE=7)");

    Render_Quality_Settings dest{Resolution::_2048m, Resolution::_256m, Quality_Preset::Low};
    // A string that names no enumerator is skipped and load still reports success. A value that
    // isn't a string, such as an Int, counts as a mismatch and reports failure.
    EXPECT_TRUE(load(doc, &dest));
    EXPECT_EQ(dest.Shadows_resolution, Resolution::_2048m);  // the unknown name leaves it unchanged
    EXPECT_EQ(dest.Heightmap_resolution, Resolution::_512m);
    EXPECT_EQ(dest.Preset_Level, Quality_Preset::High);

    // Names compare byte for byte.
    Doc d;
    d.obj().s("Preset_Level").s("medium").s("Shadows_resolution").s("_1024m").end();
    EXPECT_TRUE(load(d.bytes(), &dest));
    // High is left from the load above, because the lower-case "medium" matches no name.
    EXPECT_EQ(dest.Preset_Level, Quality_Preset::High);
    EXPECT_EQ(dest.Shadows_resolution, Resolution::_1024m);

    // A lookup that finds nothing is expected to give 0, which may also be a real enumerator's
    // number, so found must be tested before value is used. The misses cover a wrong case, an Int,
    // a type that is no enumeration, and a field name looked up in a record.
    struct Case {
        qse::Value value;
        core::Type type;
        bool found;
        i64 result;
    };
    const Case cases[] = {
        {qse::Value::of_string("Negative"), core::type_of<Wide>(), true, -5},
        {qse::Value::of_string("Big"), core::type_of<Wide>(), true, i64(1) << 40},
        {qse::Value::of_string("B"), core::type_of<Narrow>(), true, 60000},
        {qse::Value::of_string("Ultra"), core::type_of<Quality_Preset>(), true, 3},
        {qse::Value::of_string("ultra"), core::type_of<Quality_Preset>(), false, 0},
        {qse::Value::of_int(1), core::type_of<Quality_Preset>(), false, 0},
        {qse::Value::of_string("Ultra"), core::type_of<i32>(), false, 0},
        {qse::Value::of_string("inner"), core::type_of<Outer>(), false, 0},
    };
    for (const Case& c : cases) {
        qse::Enum_Lookup e = qse::enum_value_from_string(c.type, c.value);
        EXPECT_EQ(e.found, c.found) << c.value.as_string();
        EXPECT_EQ(e.value, c.result) << c.value.as_string();
    }
}

TEST(Typed, KeysMatchFieldsByNameInAnyOrder) {
    Doc d;
    d.obj();
    d.s("after").i(1);
    // The value of an unknown key is skipped as a whole, however deeply it nests. The reader has
    // to come out exactly behind the matching End, or the keys that follow would be misread.
    d.s("unknown").arr().obj().s("after").i(100).s("deep").arr().arr().end().end().end().obj().end().end();
    d.s("length").f(2.5);  // a named scalar loads through its base
    d.s("after").i(2);     // a repeated key: the later wins
    // The 99 comes after the 2.5, so matching keys inside a skipped object would overwrite length
    // and fail the check below.
    d.s("also_unknown").obj().s("length").f(99).end();
    d.end();
    With_Named w;
    EXPECT_TRUE(load(d.bytes(), &w));
    EXPECT_EQ(w.length.value, 2.5);
    EXPECT_EQ(w.after, 2);
}

TEST(Typed, FixedArraysTakeWhatFitsAndStayInStep) {
    Doc longer;
    // span holds two numbers but gets four elements, the last an object. The surplus must be read
    // and dropped up to the array's own End, and it doesn't make the load fail.
    longer.obj().s("span").arr().f(1).f(2).f(3).obj().s("x").i(1).end().end().s("inner").obj().s("flag");
    longer.v(qse::Value::of_bool(true)).end().end();
    Outer o;
    o.span = {9, 9};
    EXPECT_TRUE(load(longer.bytes(), &o));
    EXPECT_EQ(o.span[0], 1);
    EXPECT_EQ(o.span[1], 2);
    EXPECT_TRUE(o.inner.flag);  // the key after the over-long array still loads

    Doc shorter;
    // Loads into the same o, so span[1] still holds the 2 from the longer document; elements that
    // the array lacks aren't reset to zero.
    shorter.obj().s("span").arr().f(5).end().end();
    EXPECT_TRUE(load(shorter.bytes(), &o));
    EXPECT_EQ(o.span[0], 5);
    EXPECT_EQ(o.span[1], 2);
}

TEST(Typed, MismatchesLeaveFieldsUnchangedAndReportFailure) {
    struct Case {
        const char* name;
        std::vector<u8> doc;
    };
    auto make = [](auto build) {
        Doc d;
        build(d);
        return d.bytes();
    };
    // Every document has one fault and is otherwise complete. In "object for a string" the nested
    // key is again "text", so descending into the rejected object instead of skipping it would
    // store "inner".
    const Case cases[] = {
        {"float for an integer", make([](Doc& d) { d.obj().s("s32").f(1).end(); })},
        {"int for a float", make([](Doc& d) { d.obj().s("dbl").i(1).end(); })},
        {"int for a bool", make([](Doc& d) { d.obj().s("b").i(1).end(); })},
        {"bool2 for a bool", make([](Doc& d) { d.obj().s("b").v(qse::Value::of_bools({true, true})).end(); })},
        {"bytes for a string", make([](Doc& d) { d.obj().s("text").v(qse::Value::of_bytes("xy", 2)).end(); })},
        {"int for an enumeration", make([](Doc& d) { d.obj().s("wide").i(1).end(); })},
        {"object for a string", make([](Doc& d) { d.obj().s("text").obj().s("text").s("inner").end().end(); })},
        {"array for an integer", make([](Doc& d) { d.obj().s("s64").arr().i(5).end().end(); })},
        {"integer key", make([](Doc& d) { d.obj().i(3).i(4).end(); })},
    };
    for (const Case& c : cases) {
        // A fresh record for each case, seeded with values other than the defaults, so that a
        // field reset to zero or emptied on a mismatch is noticed.
        Scalars s;
        s.s32 = 11;
        s.dbl = 12;
        s.b = true;
        s.text = "keep";
        s.s64 = 13;
        s.wide = Wide::Big;
        EXPECT_FALSE(load(c.doc, &s)) << c.name;
        EXPECT_EQ(s.s32, 11) << c.name;
        EXPECT_EQ(s.dbl, 12) << c.name;
        EXPECT_TRUE(s.b) << c.name;
        EXPECT_EQ(s.text, "keep") << c.name;
        EXPECT_EQ(s.s64, 13) << c.name;
        EXPECT_EQ(s.wide, Wide::Big) << c.name;
    }

    // The top-level value of the wrong kind.
    Outer o;
    // A complete Int 1 where an Object is wanted; the next line tries a document with no bytes at
    // all.
    EXPECT_FALSE(load(qse_test::hex("05 0100000000000000"), &o));
    EXPECT_FALSE(load(qse_test::hex(""), &o));

    // A mismatch in one field does not stop the others from loading.
    Doc d;
    d.obj().s("s8").s("not a number").s("s32").i(5).end();
    Scalars s;
    EXPECT_FALSE(load(d.bytes(), &s));
    EXPECT_EQ(s.s32, 5);
}

TEST(Typed, DocumentCutShortLoadsWhatCameBeforeTheCut) {
    Scalars s;
    s.s8 = 1;
    s.s32 = 2;
    s.text = "three";
    std::vector<u8> doc = write(s);
    // Runs from no bytes up to all but the last one, so even a document that lacks nothing but its
    // closing End must be reported as failed.
    for (usize cut = 0; cut < doc.size(); ++cut) {
        Scalars dest;
        dest.s32 = -1;
        EXPECT_FALSE(load(std::vector<u8>(doc.begin(), doc.begin() + cut), &dest)) << cut;
    }
    // Cut right after the value of "s32": s8 and s32 loaded, the rest untouched.
    Doc prefix;
    prefix.obj().s("s8").i(1).s("s32").i(2);
    Scalars dest;
    EXPECT_FALSE(load(prefix.bytes(), &dest));
    EXPECT_EQ(dest.s8, 1);
    EXPECT_EQ(dest.s32, 2);
    EXPECT_EQ(dest.text, "");
}

using TypedDeathTest = ::testing::Test;

TEST(TypedDeathTest, UnsupportedTypesStopTheProgram) {
    // In this style the child process runs the test binary again up to the death statement, so the
    // lines before each EXPECT_DEATH are repeated there. The parent's own h, v and m are not
    // touched by it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Has_I16 h;
    EXPECT_DEATH(write(h), "Unsupported type: i16");
    Has_Vector v;
    // The expected text is a regular expression, which is why the brackets are escaped.
    EXPECT_DEATH(write(v), "Unsupported type: \\[dynamic\\]i32");
    Meters m{1};
    EXPECT_DEATH(write(m), "Unsupported type: Meters");

    // The key has to match a field's name: the type is looked at only once there is a value to
    // store in it.
    Doc d;
    d.obj().s("small").i(1).end();
    EXPECT_DEATH(load(d.bytes(), &h), "Unsupported type: i16");
    // A key that is absent never reaches the unsupported field.
    Doc other;
    other.obj().s("x").i(1).end();
    EXPECT_TRUE(load(other.bytes(), &h));
}

}  // namespace
