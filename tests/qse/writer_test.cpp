/*
 * Pins down the bytes that qse's writer produces and how it handles memory and failure. Most tests
 * fill a fresh writer and compare its buffer as hex with a hand-written dump. A string is written
 * in full the first time and afterwards as a 5-byte reference to the offset of that first copy's
 * length field, so expected references depend on everything written before them. An allocator that
 * counts live blocks and can refuse large requests shows that destroy_writer returns all the
 * memory, even after a failed write.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "qse/qse.h"
#include "test_helpers.h"

using qse_test::bytes_of;
using qse_test::hex;
using qse_test::to_hex;

namespace {

// Counts what passes through the heap so tests can see that a writer frees all it took, and can make
// allocation fail beyond a byte budget.
struct Counting {
    i64 live = 0;
    i64 allocations = 0;
    // Compared with each request by itself, not with the running total.
    u64 budget = ~0ull;  // larger requests fail
};

// Passes requests on to the heap while keeping count. live goes up when a block comes into being,
// which includes a Resize without an old block, and down when a non-null block is freed; resizing
// an existing block leaves it alone. A refused Resize returns before touching the old block, so
// that block stays live and its owner still has to free it.
void* counting_proc(void* data, core::Allocator_Mode mode, usize size, usize alignment, void* old, usize old_size) {
    auto* c = static_cast<Counting*>(data);
    core::Allocator heap = core::heap_allocator();
    switch (mode) {
    case core::Allocator_Mode::Alloc:
        if (size > c->budget) return nullptr;
        c->live += 1;
        c->allocations += 1;
        return core::mem_alloc(size, alignment, heap);
    case core::Allocator_Mode::Resize:
        if (size > c->budget) return nullptr;
        if (!old) {
            c->live += 1;
            c->allocations += 1;
        }
        return core::mem_resize(old, old_size, size, alignment, heap);
    case core::Allocator_Mode::Free:
        if (old) c->live -= 1;
        core::mem_free(old, heap);
        return nullptr;
    case core::Allocator_Mode::Free_All: return nullptr;
    }
    return nullptr;
}

// Keeps a plain pointer to c, so the Counting must outlive every writer made with this allocator.
core::Allocator counting(Counting* c) { return core::Allocator{counting_proc, c}; }

TEST(Writer, WorkedObjectDocumentIsExact) {
    qse::Writer w = qse::make_writer();
    qse::write_tag(&w, qse::Value_Tag::Object);
    qse::write_value(&w, qse::Value::of_string("a"));
    qse::write_value(&w, qse::Value::of_int(1));
    qse::write_value(&w, qse::Value::of_string("b"));
    // The first "a" has its tag at offset 1 and its length field at offset 2, so this second one
    // becomes 0F 02000000.
    qse::write_value(&w, qse::Value::of_string("a"));
    // Raw bytes go in as they are, without tag or length; this is the lone 12 at the end of the
    // dump.
    qse::write_raw_bytes(&w, "\x12", 1);
    EXPECT_EQ(to_hex(bytes_of(w)),
              to_hex(hex("11 0E 01000000 61 05 0100000000000000 0E 01000000 62 0F 02000000 12")));
    EXPECT_EQ(w.data.len, 28u);
    EXPECT_FALSE(w.failed);
    qse::destroy_writer(&w);
}

TEST(Writer, ScalarsAndTuplesAreLittleEndian) {
    struct Case {
        const char* name;
        qse::Value value;
        const char* bytes;
    };
    // Copied in with memcpy to keep the bit pattern, and checked as bytes, since a NaN never
    // compares equal to itself.
    u64 nan_bits = 0x7FF0000000000123ull;  // a signalling NaN with a payload
    f64 nan;
    std::memcpy(&nan, &nan_bits, 8);
    // The tag tells both the kind and the number of components: one Int is 05, two are 06, four
    // are 08. Bools take one byte each, numbers eight, low byte first. So 0.5, which is
    // 0x3FE0000000000000, ends in E0 3F.
    const Case cases[] = {
        {"true", qse::Value::of_bool(true), "01 01"},
        {"false", qse::Value::of_bool(false), "01 00"},
        {"bool3", qse::Value::of_bools({true, false, true}), "03 01 00 01"},
        {"bool4", qse::Value::of_bools({false, false, false, true}), "04 00 00 00 01"},
        {"int -2", qse::Value::of_int(-2), "05 FEFFFFFFFFFFFFFF"},
        {"int max", qse::Value::of_int(std::numeric_limits<i64>::max()), "05 FFFFFFFFFFFFFF7F"},
        {"int2", qse::Value::of_ints({1, -1}), "06 0100000000000000 FFFFFFFFFFFFFFFF"},
        {"int4", qse::Value::of_ints({1, 2, 3, 4}),
         "08 0100000000000000 0200000000000000 0300000000000000 0400000000000000"},
        {"0.5", qse::Value::of_float(0.5), "09 000000000000E03F"},
        {"-0", qse::Value::of_float(-0.0), "09 0000000000000080"},
        {"nan payload", qse::Value::of_float(nan), "09 230100000000F07F"},
        {"float3", qse::Value::of_floats({1.0, -2.0, 0.0}),
         "0B 000000000000F03F 00000000000000C0 0000000000000000"},
        {"bytes", qse::Value::of_bytes(reinterpret_cast<const u8*>("\x00\xff"), 2), "0D 02000000 00 FF"},
        {"empty bytes", qse::Value::of_bytes(nullptr, 0), "0D 00000000"},
        {"utf-8", qse::Value::of_string("\xC3\xA9"), "0E 02000000 C3 A9"},
    };
    for (const Case& c : cases) {
        qse::Writer w = qse::make_writer();
        qse::write_value(&w, c.value);
        EXPECT_EQ(to_hex(bytes_of(w)), to_hex(hex(c.bytes))) << c.name;
        qse::destroy_writer(&w);
    }
}

TEST(Writer, InternsStringsAcrossKeysAndValues) {
    struct Case {
        const char* name;
        std::vector<qse::Value> values;
        const char* bytes;
    };
    const std::vector<u8> blob = {'a'};
    // References count from the start of the document. In "position after other values" the Int
    // fills offsets 0 to 8 and the tag of "k" is at 9, so its length field is at 10 and the
    // reference reads 0A000000. An empty string is interned like any other.
    const Case cases[] = {
        {"same string twice", {qse::Value::of_string("a"), qse::Value::of_string("a")},
         "0E 01000000 61 0F 01000000"},
        {"empty string twice", {qse::Value::of_string(""), qse::Value::of_string("")}, "0E 00000000 0F 01000000"},
        {"case differs", {qse::Value::of_string("a"), qse::Value::of_string("A")}, "0E 01000000 61 0E 01000000 41"},
        // Bytes are never interned, even when equal to an interned string, and never become a target.
        {"bytes not interned",
         {qse::Value::of_string("a"), qse::Value::of_bytes(blob.data(), 1), qse::Value::of_bytes(blob.data(), 1)},
         "0E 01000000 61 0D 01000000 61 0D 01000000 61"},
        {"bytes then string", {qse::Value::of_bytes(blob.data(), 1), qse::Value::of_string("a")},
         "0D 01000000 61 0E 01000000 61"},
        // The reference names the length field of the first copy, wherever it lies.
        {"position after other values",
         {qse::Value::of_int(0), qse::Value::of_string("k"), qse::Value::of_string("k")},
         "05 0000000000000000 0E 01000000 6B 0F 0A000000"},
        // Containers, errors and no alternative write nothing.
        {"nothing for markers",
         {qse::Value::object(1), qse::Value::array(1), qse::Value::end(), qse::Value::error(), qse::Value{},
          qse::Value::of_ints({1})},
         ""},
    };
    for (const Case& c : cases) {
        // A new writer per case, because interned strings and offsets would otherwise carry over
        // from the case before.
        qse::Writer w = qse::make_writer();
        for (const qse::Value& v : c.values) qse::write_value(&w, v);
        EXPECT_EQ(to_hex(bytes_of(w)), to_hex(hex(c.bytes))) << c.name;
        qse::destroy_writer(&w);
    }
}

TEST(Writer, ManyDistinctStringsAllResolveToTheirFirstCopy) {
    // Enough strings to make the interning table grow several times.
    qse::Writer w = qse::make_writer();
    std::vector<std::string> texts;
    // 7919 and 1000 have no common factor, so the products modulo 1000 hit each number from 0 to
    // 999 once, in mixed order: 0, 919, 838 and so on. All texts are therefore distinct.
    for (int k = 0; k < 1000; ++k) texts.push_back("key_" + std::to_string(k * 7919 % 1000));
    for (const std::string& t : texts) qse::write_value(&w, qse::Value::of_string(t));
    u64 first_pass = w.data.len;
    for (const std::string& t : texts) qse::write_value(&w, qse::Value::of_string(t));
    EXPECT_EQ(w.data.len - first_pass, 5u * texts.size());  // every repetition is a 5-byte reference

    std::vector<u8> doc = bytes_of(w);
    qse::destroy_writer(&w);
    // The first pass reads the full strings and the second the references, which must yield the
    // same texts in the same order.
    qse::Reader r = qse::memory_reader(qse_test::span_of(doc));
    for (int pass = 0; pass < 2; ++pass)
        for (const std::string& t : texts) ASSERT_EQ(qse::read_value(&r).as_string(), t);
    EXPECT_TRUE(qse::reader_at_end(&r));
}

TEST(Writer, PayloadsBeyondU32LengthAreRefusedAndFailTheDocument) {
    // The payload is never read: the length is checked before anything is copied or hashed.
    static const char small[8] = "abcdefg";
    // The smallest length that no longer fits the 32-bit length field; cut to 32 bits it would
    // turn into 0. The ~0ull case goes further: adding even a 5-byte header to it would wrap round
    // to 4.
    const u64 too_long = 1ull << 32;
    struct Case {
        const char* name;
        qse::Value value;
    };
    const Case cases[] = {
        {"string", qse::Value::of_string(std::string_view(small, too_long))},
        {"bytes", qse::Value::of_bytes(small, too_long)},
        {"bytes far beyond", qse::Value::of_bytes(small, ~0ull)},
    };
    for (const Case& c : cases) {
        qse::Writer w = qse::make_writer();
        qse::write_tag(&w, qse::Value_Tag::Array);
        qse::write_value(&w, c.value);
        EXPECT_TRUE(w.failed) << c.name;
        EXPECT_EQ(to_hex(bytes_of(w)), "10") << c.name;  // nothing of the refused value was written
        // A failed document takes nothing more, so it can never pass for a complete one.
        qse::write_value(&w, qse::Value::of_int(1));
        qse::write_tag(&w, qse::Value_Tag::End);
        EXPECT_EQ(to_hex(bytes_of(w)), "10") << c.name;
        qse::destroy_writer(&w);
    }
}

TEST(Writer, FailedGrowthMarksTheDocumentFailed) {
    Counting c;
    // An Int takes 9 bytes, so at most 33 of the 100 values fit in 300 bytes and the buffer's
    // growth is bound to be refused on the way.
    c.budget = 300;
    qse::Writer w = qse::make_writer(counting(&c));
    for (int k = 0; k < 100; ++k) qse::write_value(&w, qse::Value::of_int(k));
    EXPECT_TRUE(w.failed);
    EXPECT_LE(w.data.len, 300u);
    EXPECT_EQ(w.data.len % 9, 0u);  // never a value cut in the middle
    qse::destroy_writer(&w);
    // Growth that failed must not lose the earlier buffer: destroy_writer still has to free it.
    EXPECT_EQ(c.live, 0);
}

TEST(Writer, DestroyFreesInternedCopiesButNotTheCallersStrings) {
    Counting c;
    std::string key = "settings";
    qse::Writer w = qse::make_writer(counting(&c));
    EXPECT_EQ(c.allocations, 0);  // nothing until the first write
    for (int k = 0; k < 50; ++k) qse::write_value(&w, qse::Value::of_string(key + std::to_string(k)));
    qse::write_value(&w, qse::Value::of_string(key));
    // 51 distinct strings were written, the bare key included, so their copies alone exceed 50.
    EXPECT_GT(c.live, 50);  // buffer, table and one copy per distinct string
    qse::destroy_writer(&w);
    EXPECT_EQ(c.live, 0);
    EXPECT_EQ(key, "settings");
}

}  // namespace
