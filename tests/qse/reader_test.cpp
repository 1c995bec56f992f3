#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "qse/qse.h"
#include "test_helpers.h"

using qse::Value_Kind;
using qse_test::hex;
using qse_test::span_of;

namespace {

u64 bits_of(f64 x) {
    u64 b;
    std::memcpy(&b, &x, 8);
    return b;
}

f64 from_bits(u64 b) {
    f64 x;
    std::memcpy(&x, &b, 8);
    return x;
}

TEST(Reader, WorkedObjectDocumentReadsBack) {
    auto doc = hex("11 0E 01000000 61 05 0100000000000000 0E 01000000 62 0F 02000000 12");
    qse::Reader r = qse::memory_reader(span_of(doc));
    qse::Value top = qse::read_value(&r);
    ASSERT_TRUE(top.is(Value_Kind::Object));
    EXPECT_EQ(top.level, 1);

    qse::Key_Value kv = qse::read_key_value(&r, top.level);
    ASSERT_TRUE(kv.ok);
    EXPECT_EQ(kv.key.as_string(), "a");
    ASSERT_TRUE(kv.value.is(Value_Kind::Int));
    EXPECT_EQ(kv.value.i[0], 1);

    kv = qse::read_key_value(&r, top.level);
    ASSERT_TRUE(kv.ok);
    EXPECT_EQ(kv.key.as_string(), "b");
    ASSERT_TRUE(kv.value.is_string());
    EXPECT_EQ(kv.value.as_string(), "a");
    EXPECT_EQ(kv.value.as_string().data(), reinterpret_cast<const char*>(doc.data() + 6));  // a view, not a copy
    EXPECT_EQ(r.offset, 27);  // back after the reference

    kv = qse::read_key_value(&r, top.level);
    EXPECT_FALSE(kv.ok);
    EXPECT_TRUE(kv.key.is(Value_Kind::End));
    EXPECT_EQ(r.level, 0);
    EXPECT_TRUE(qse::read_value(&r).is(Value_Kind::Error));
}

TEST(Reader, WorkedArrayDocumentReadsBack) {
    auto doc = hex("10 09 000000000000E03F 01 01 12");
    ASSERT_EQ(doc.size(), 13u);
    qse::Reader r = qse::memory_reader(span_of(doc));
    qse::Value top = qse::read_value(&r);
    ASSERT_TRUE(top.is(Value_Kind::Array));
    qse::Read_Result e = qse::read_array_element(&r, top.level);
    ASSERT_TRUE(e.ok && e.value.is(Value_Kind::Float));
    EXPECT_EQ(e.value.f[0], 0.5);
    e = qse::read_array_element(&r, top.level);
    ASSERT_TRUE(e.ok && e.value.is(Value_Kind::Bool));
    EXPECT_TRUE(e.value.b[0]);
    e = qse::read_array_element(&r, top.level);
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(r.level, 0);
}

TEST(Reader, EveryKindRoundTripsThroughTheWriter) {
    const u8 blob[] = {0, 1, 2, 0xFF};
    std::vector<qse::Value> values = {
        qse::Value::of_bool(false),
        qse::Value::of_bools({true, false}),
        qse::Value::of_bools({false, true, true}),
        qse::Value::of_bools({true, true, false, true}),
        qse::Value::of_int(std::numeric_limits<i64>::min()),
        qse::Value::of_ints({-1, 2}),
        qse::Value::of_ints({3, -4, 5}),
        qse::Value::of_ints({6, 7, 8, std::numeric_limits<i64>::max()}),
        qse::Value::of_float(-0.0),
        qse::Value::of_floats({INFINITY, -INFINITY}),
        qse::Value::of_floats({from_bits(0x7FF8000000000BADull), from_bits(0xFFF0000000000001ull), 5e-324}),
        qse::Value::of_floats({1.0, 2.0, 3.0, std::numeric_limits<f64>::max()}),
        qse::Value::of_bytes(blob, sizeof blob),
        qse::Value::of_string(""),
        qse::Value::of_string("text"),
        qse::Value::of_string(""),
        qse::Value::of_string("text"),
    };
    qse::Writer w = qse::make_writer();
    for (const qse::Value& v : values) qse::write_value(&w, v);
    std::vector<u8> doc = qse_test::bytes_of(w);
    qse::destroy_writer(&w);

    qse::Reader r = qse::memory_reader(span_of(doc));
    for (usize k = 0; k < values.size(); ++k) {
        const qse::Value& want = values[k];
        qse::Value got = qse::read_value(&r);
        ASSERT_EQ(got.kind, want.kind) << "value " << k;
        switch (want.kind) {
        case Value_Kind::Bool:
        case Value_Kind::Bool2:
        case Value_Kind::Bool3:
        case Value_Kind::Bool4:
            for (int j = 0; j <= int(want.kind) - int(Value_Kind::Bool); ++j) EXPECT_EQ(got.b[j], want.b[j]) << k;
            break;
        case Value_Kind::Int:
        case Value_Kind::Int2:
        case Value_Kind::Int3:
        case Value_Kind::Int4:
            for (int j = 0; j <= int(want.kind) - int(Value_Kind::Int); ++j) EXPECT_EQ(got.i[j], want.i[j]) << k;
            break;
        case Value_Kind::Float:
        case Value_Kind::Float2:
        case Value_Kind::Float3:
        case Value_Kind::Float4:
            for (int j = 0; j <= int(want.kind) - int(Value_Kind::Float); ++j)
                EXPECT_EQ(bits_of(got.f[j]), bits_of(want.f[j])) << k;  // bit for bit, NaN payloads too
            break;
        default: {
            auto a = got.as_bytes(), b = want.as_bytes();
            EXPECT_TRUE(a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin())) << k;
        }
        }
    }
    EXPECT_TRUE(qse::reader_at_end(&r));
}

TEST(Reader, DamageBecomesValues) {
    struct Case {
        const char* name;
        const char* doc;
        Value_Kind kind;  // of the first read_value
        i64 offset;       // after it
        i64 level;
    };
    const Case cases[] = {
        {"empty document", "", Value_Kind::Error, 0, 0},
        {"tag 0", "00 05", Value_Kind::Error, 1, 0},
        {"truncated int", "05 01 02 03", Value_Kind::Error, 1, 0},
        {"truncated int4", "08 0100000000000000", Value_Kind::Error, 1, 0},
        {"truncated bool2", "02 01", Value_Kind::Error, 1, 0},
        {"length field cut", "0E 01 00", Value_Kind::Error, 1, 0},
        {"payload cut", "0E 05000000 61 62", Value_Kind::Error, 5, 0},
        {"bytes payload cut", "0D 02000000 61", Value_Kind::Error, 5, 0},
        {"reference cut", "0F 01 00", Value_Kind::Error, 1, 0},
        {"reference beyond the data", "0F FFFFFF00 05", Value_Kind::Error, 5, 0},
        {"reference to the last position", "0F FFFFFFFF", Value_Kind::Error, 5, 0},
        // Resolving reads the reference's own bytes as a length of 15 that runs past the end; the
        // reader must come back after the reference, not stay inside bytes it already read.
        {"reference into itself", "0F 00000000 05 0700000000000000", Value_Kind::Error, 5, 0},
        {"unknown tag 19", "13 05", Value_Kind::None, 1, 0},
        {"unknown tag 255", "FF", Value_Kind::None, 1, 0},
        {"end at level 0", "12", Value_Kind::End, 1, -1},
        {"object tag alone", "11", Value_Kind::Object, 1, 1},
    };
    for (const Case& c : cases) {
        auto doc = hex(c.doc);
        qse::Reader r = qse::memory_reader(span_of(doc));
        qse::Value v = qse::read_value(&r);
        EXPECT_EQ(v.kind, c.kind) << c.name;
        EXPECT_EQ(r.offset, c.offset) << c.name;
        EXPECT_EQ(r.level, c.level) << c.name;
    }
}

TEST(Reader, UnresolvableReferenceLeavesTheReaderAfterIt) {
    // Reference to position 0, whose bytes (0F 00 00 00) announce 15 bytes the document lacks. The
    // next value must be the Int that follows the reference.
    auto doc = hex("0F 00000000 05 0700000000000000");
    qse::Reader r = qse::memory_reader(span_of(doc));
    EXPECT_TRUE(qse::read_value(&r).is(Value_Kind::Error));
    qse::Value v = qse::read_value(&r);
    ASSERT_TRUE(v.is(Value_Kind::Int));
    EXPECT_EQ(v.i[0], 7);
    EXPECT_TRUE(qse::reader_at_end(&r));

    // A resolvable reference (even a forward one) reads the string there and comes back.
    auto fwd = hex("0F 06000000 0E 02000000 68 69");
    r = qse::memory_reader(span_of(fwd));
    EXPECT_EQ(qse::read_value(&r).as_string(), "hi");
    EXPECT_EQ(r.offset, 5);
    EXPECT_EQ(qse::read_value(&r).as_string(), "hi");
    EXPECT_TRUE(qse::reader_at_end(&r));
}

TEST(Reader, DocumentCutInsideContainersGivesErrorFromTheCutOn) {
    // {"a": [1, {"b": true, "c": ... cut
    qse::Writer w = qse::make_writer();
    qse::write_tag(&w, qse::Value_Tag::Object);
    qse::write_value(&w, qse::Value::of_string("a"));
    qse::write_tag(&w, qse::Value_Tag::Array);
    qse::write_value(&w, qse::Value::of_int(1));
    qse::write_tag(&w, qse::Value_Tag::Object);
    qse::write_value(&w, qse::Value::of_string("b"));
    qse::write_value(&w, qse::Value::of_bool(true));
    qse::write_value(&w, qse::Value::of_string("c"));
    std::vector<u8> doc = qse_test::bytes_of(w);
    qse::destroy_writer(&w);

    qse::Reader r = qse::memory_reader(span_of(doc));
    qse::Value top = qse::read_value(&r);
    qse::Key_Value kv = qse::read_key_value(&r, top.level);
    ASSERT_TRUE(kv.ok && kv.value.is(Value_Kind::Array));
    ASSERT_EQ(qse::read_array_element(&r, kv.value.level).value.i[0], 1);
    // Leave the inner object unread; the outer object's next read skips into the cut.
    for (int k = 0; k < 3; ++k) {
        qse::Key_Value cut = qse::read_key_value(&r, top.level);
        EXPECT_TRUE(cut.ok);
        EXPECT_TRUE(cut.key.is(Value_Kind::Error));
        EXPECT_TRUE(cut.value.is(Value_Kind::Error));
        EXPECT_EQ(r.level, 3);  // where the last complete container tag left it
        qse::Read_Result e = qse::read_array_element(&r, 2);
        EXPECT_TRUE(e.ok && e.value.is(Value_Kind::Error));
    }
}

// A read that runs past the end of the data fails the reader for good. Each document is an Object cut
// inside its one key or value, and the bytes left after the cut read as End: taken for values, they
// would close the Object and the cut document would seem complete.
TEST(Reader, AReadPastTheEndFailsEveryLaterRead) {
    struct Case {
        const char* name;
        const char* doc;
        i64 offset;  // where the failed read leaves the position
    };
    const Case cases[] = {
        {"key length cut", "11 0E 12", 2},
        {"key length cut, two bytes left", "11 0E 12 12 12", 2},
        {"key text cut", "11 0E 05000000 12 12", 6},
        {"int cut", "11 0E 01000000 61 05 12 12 12", 8},
        {"float2 cut", "11 0E 01000000 61 0A 0000000000000000 12", 8},
        {"bool3 cut", "11 0E 01000000 61 03 01 12", 8},
        {"bytes length cut", "11 0E 01000000 61 0D 12 12", 8},
        {"bytes payload cut", "11 0E 01000000 61 0D 03000000 12 12", 12},
        {"reference cut", "11 0E 01000000 61 0F 12 12", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = hex(c.doc);
        qse::Reader r = qse::memory_reader(span_of(doc));
        const qse::Value top = qse::read_value(&r);
        ASSERT_TRUE(top.is(Value_Kind::Object));
        qse::Key_Value kv = qse::read_key_value(&r, top.level);
        EXPECT_TRUE(kv.ok) << "the bytes after the cut were read as the Object's End";
        EXPECT_TRUE(kv.key.is(Value_Kind::Error) || kv.value.is(Value_Kind::Error));
        EXPECT_TRUE(r.failed);
        EXPECT_EQ(r.offset, c.offset);
        for (int k = 0; k < 3; ++k) {
            kv = qse::read_key_value(&r, top.level);
            EXPECT_TRUE(kv.ok && kv.key.is(Value_Kind::Error) && kv.value.is(Value_Kind::Error)) << k;
            EXPECT_TRUE(qse::read_value(&r).is(Value_Kind::Error)) << k;
            EXPECT_TRUE(qse::read_array_element(&r, top.level).value.is(Value_Kind::Error)) << k;
        }
        EXPECT_EQ(r.offset, c.offset);
        EXPECT_EQ(r.level, top.level);
        EXPECT_TRUE(qse::reader_at_end(&r));
    }
}

// Walks a document as the loaders do: the pairs of each Object with `read_key_value`, the elements of
// each Array with `read_array_element`, descending into every container. True when the container's
// End is reached with every key and value read.
bool read_as_loaders_do(qse::Reader* r, const qse::Value& container) {
    for (;;) {
        qse::Value v;
        if (container.is(Value_Kind::Object)) {
            const qse::Key_Value kv = qse::read_key_value(r, container.level);
            if (!kv.ok) return true;
            if (!kv.key.is_string()) return false;
            v = kv.value;
        } else {
            const qse::Read_Result e = qse::read_array_element(r, container.level);
            if (!e.ok) return true;
            v = e.value;
        }
        if (v.is(Value_Kind::Error)) return false;
        if ((v.is(Value_Kind::Object) || v.is(Value_Kind::Array)) && !read_as_loaders_do(r, v)) return false;
    }
}

// Every kind of value, with keys of 16, 17 and 18 bytes (lengths whose first byte reads as the Array,
// Object and End tags), references and nested containers.
std::vector<u8> document_of_every_kind() {
    qse::Writer w = qse::make_writer();
    auto str = [&](const char* s) { qse::write_value(&w, qse::Value::of_string(s)); };
    const u8 blob[18] = {0x12, 0x12, 0x12, 0x12, 0x11, 0x10, 0x12, 0x12, 0x12,
                         0x12, 0x12, 0x12, 0x12, 0x12, 0x12, 0x12, 0x12, 0x12};
    qse::write_tag(&w, qse::Value_Tag::Object);
    str("n");
    qse::write_value(&w, qse::Value::of_int(5));
    str("eighteen bytes....");
    qse::write_value(&w, qse::Value::of_bool(true));
    str("seventeen bytes..");
    str("eighteen bytes....");  // a reference
    str("list");
    qse::write_tag(&w, qse::Value_Tag::Array);
    qse::write_value(&w, qse::Value::of_float(0.5));
    qse::write_value(&w, qse::Value::of_bytes(blob, sizeof blob));
    str("n");  // a reference
    qse::write_tag(&w, qse::Value_Tag::Object);
    str("sixteen bytes...");
    qse::write_value(&w, qse::Value::of_bools({true, false}));
    qse::write_tag(&w, qse::Value_Tag::End);
    qse::write_value(&w, qse::Value::of_ints({1, 2, 3, 4}));
    qse::write_tag(&w, qse::Value_Tag::End);
    str("last key, eighteen");
    qse::write_value(&w, qse::Value::of_floats({1, 2, 3}));
    qse::write_tag(&w, qse::Value_Tag::End);
    std::vector<u8> doc = qse_test::bytes_of(w);
    qse::destroy_writer(&w);
    return doc;
}

TEST(Reader, NoPrefixOfADocumentReadsWhole) {
    const std::vector<u8> doc = document_of_every_kind();
    for (usize n = 0; n <= doc.size(); ++n) {
        const bool whole = n == doc.size();
        const std::span<const u8> prefix(doc.data(), n);
        qse::Reader r = qse::memory_reader(prefix);
        const qse::Value top = qse::read_value(&r);
        const bool read = top.is(Value_Kind::Object) && read_as_loaders_do(&r, top);
        EXPECT_EQ(read && !r.failed, whole) << n << " of " << doc.size() << " bytes";
        EXPECT_EQ(qse::value_is_whole(prefix), whole) << n << " of " << doc.size() << " bytes";
    }
    // One value that is no container reads whole when its payload is there.
    EXPECT_TRUE(qse::value_is_whole(span_of(hex("05 0700000000000000"))));
    EXPECT_FALSE(qse::value_is_whole(span_of(hex("05 07000000000000"))));
    EXPECT_FALSE(qse::value_is_whole(span_of(hex("00"))));
}

// {"skip": {"x": [1, {"deep": [[["s"]]]}, "s"], "y": "s"}, "next": 2}
std::vector<u8> nested_document() {
    qse::Writer w = qse::make_writer();
    auto tag = [&](qse::Value_Tag t) { qse::write_tag(&w, t); };
    auto str = [&](const char* s) { qse::write_value(&w, qse::Value::of_string(s)); };
    tag(qse::Value_Tag::Object);
    str("skip");
    tag(qse::Value_Tag::Object);
    str("x");
    tag(qse::Value_Tag::Array);
    qse::write_value(&w, qse::Value::of_int(1));
    tag(qse::Value_Tag::Object);
    str("deep");
    for (int k = 0; k < 3; ++k) tag(qse::Value_Tag::Array);
    str("s");
    for (int k = 0; k < 3; ++k) tag(qse::Value_Tag::End);
    tag(qse::Value_Tag::End);
    str("s");
    tag(qse::Value_Tag::End);
    str("y");
    str("s");
    tag(qse::Value_Tag::End);
    str("next");
    qse::write_value(&w, qse::Value::of_int(2));
    tag(qse::Value_Tag::End);
    std::vector<u8> doc = qse_test::bytes_of(w);
    qse::destroy_writer(&w);
    return doc;
}

TEST(Reader, SkipsUnreadContainersAtAnyDepth) {
    std::vector<u8> doc = nested_document();
    // Read into the nested object to different depths, then continue at the top level: the next
    // pair must always be ("next", 2), then the End.
    for (int read_steps = 0; read_steps < 8; ++read_steps) {
        qse::Reader r = qse::memory_reader(span_of(doc));
        qse::Value top = qse::read_value(&r);
        qse::Key_Value kv = qse::read_key_value(&r, top.level);
        ASSERT_EQ(kv.key.as_string(), "skip");
        for (int k = 0; k < read_steps; ++k) qse::read_value(&r);  // descend partway, token by token
        kv = qse::read_key_value(&r, top.level);
        ASSERT_TRUE(kv.ok) << read_steps;
        EXPECT_EQ(kv.key.as_string(), "next") << read_steps;
        EXPECT_EQ(kv.value.i[0], 2) << read_steps;
        kv = qse::read_key_value(&r, top.level);
        EXPECT_FALSE(kv.ok);
        EXPECT_EQ(r.level, top.level - 1);
        EXPECT_TRUE(qse::reader_at_end(&r));
    }

    // Arrays skip the same way: the array under "x" has three elements whatever is left unread.
    qse::Reader r = qse::memory_reader(span_of(doc));
    qse::Value top = qse::read_value(&r);
    qse::Value skip = qse::read_key_value(&r, top.level).value;
    qse::Value x = qse::read_key_value(&r, skip.level).value;
    ASSERT_TRUE(x.is(Value_Kind::Array));
    int count = 0;
    for (qse::Read_Result e = qse::read_array_element(&r, x.level); e.ok; e = qse::read_array_element(&r, x.level))
        ++count;
    EXPECT_EQ(count, 3);
    qse::Key_Value y = qse::read_key_value(&r, skip.level);
    EXPECT_EQ(y.key.as_string(), "y");
    EXPECT_EQ(y.value.as_string(), "s");
}

TEST(Reader, HookSeesEveryEndPositionBeforeTheBytesAreUsed) {
    struct Seen {
        std::vector<i64> ends;
    } seen;
    auto doc = hex("11 0E 01000000 61 0F 02000000 12");
    qse::Reader r = qse::memory_reader(span_of(doc));
    r.udata = &seen;
    r.read_hook = [](qse::Reader* rd, i64 end) { static_cast<Seen*>(rd->udata)->ends.push_back(end); };
    qse::Value top = qse::read_value(&r);
    qse::Key_Value kv = qse::read_key_value(&r, top.level);
    EXPECT_EQ(kv.key.as_string(), "a");
    EXPECT_EQ(kv.value.as_string(), "a");
    // tag, tag, length, bytes, tag, reference, then the excursion: length and bytes at position 2.
    EXPECT_EQ(seen.ends, (std::vector<i64>{1, 2, 6, 7, 8, 12, 6, 7}));
}

}  // namespace
