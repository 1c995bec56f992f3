// Random and mutated documents through the reader, the transform tree and the typed loader. Every
// input must end in values or failures: no crash (the sanitizers watch memory), no hang (every walk
// is checked against a bound linear in the input's size), no view outside the document.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "core/type_info.h"
#include "qse/qse.h"
#include "qse/transform/transform.h"
#include "test_helpers.h"

namespace fuzz_fixture {

enum class Mode : u8 { Off, Low, High };
CORE_ENUM(Mode, Off, Low, High);

struct Item {
    i32 count = 0;
    f32 weight = 0;
    std::string label;
    Mode mode = Mode::Off;
    bool enabled = false;
};
CORE_RECORD(Item, count, weight, label, mode, enabled);

struct Settings {
    i64 version = 0;
    u8 flags = 0;
    Item main;
    Item items[3];
    std::array<f64, 2> range = {0, 0};
    std::string name;
    u64 seed = 0;
};
CORE_RECORD(Settings, version, flags, main, items, range, name, seed);

}  // namespace fuzz_fixture

using namespace fuzz_fixture;
using qse::Value_Kind;

namespace {

using Rng = std::mt19937_64;

u64 pick(Rng& rng, u64 n) { return n ? rng() % n : 0; }

const char* const WORDS[] = {"", "a", "version", "items", "main", "label", "mode", "High", "Low", "count",
                             "name", "range", "weight", "enabled", "flags", "seed", "x"};

// A random well-formed value; strings come from a small pool so that interning kicks in.
void random_value(Rng& rng, qse::Writer* w, int depth) {
    u64 kind = pick(rng, depth > 6 ? 14 : 18);
    switch (kind) {
    case 0: qse::write_value(w, qse::Value::of_bool(rng() & 1)); break;
    case 1: qse::write_value(w, qse::Value::of_bools({true, false, bool(rng() & 1)})); break;
    case 2: qse::write_value(w, qse::Value::of_int(static_cast<i64>(rng()))); break;
    case 3: qse::write_value(w, qse::Value::of_int(static_cast<i64>(pick(rng, 7)) - 3)); break;
    case 4: qse::write_value(w, qse::Value::of_ints({1, 2, 3, static_cast<i64>(rng())})); break;
    case 5: qse::write_value(w, qse::Value::of_float(static_cast<f64>(rng()) / 1e6)); break;
    case 6: qse::write_value(w, qse::Value::of_floats({0.5, -1.0})); break;
    case 7: {
        u8 blob[6];
        for (u8& b : blob) b = static_cast<u8>(rng());
        qse::write_value(w, qse::Value::of_bytes(blob, pick(rng, 7)));
        break;
    }
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13: qse::write_value(w, qse::Value::of_string(WORDS[pick(rng, std::size(WORDS))])); break;
    case 14:
    case 15: {
        qse::write_tag(w, qse::Value_Tag::Object);
        for (u64 n = pick(rng, 5); n > 0; --n) {
            qse::write_value(w, qse::Value::of_string(WORDS[pick(rng, std::size(WORDS))]));
            random_value(rng, w, depth + 1);
        }
        qse::write_tag(w, qse::Value_Tag::End);
        break;
    }
    default: {
        qse::write_tag(w, qse::Value_Tag::Array);
        for (u64 n = pick(rng, 5); n > 0; --n) random_value(rng, w, depth + 1);
        qse::write_tag(w, qse::Value_Tag::End);
        break;
    }
    }
}

std::vector<u8> random_document(Rng& rng) {
    qse::Writer w = qse::make_writer();
    qse::write_tag(&w, qse::Value_Tag::Object);
    for (u64 n = pick(rng, 8); n > 0; --n) {
        qse::write_value(&w, qse::Value::of_string(WORDS[pick(rng, std::size(WORDS))]));
        random_value(rng, &w, 1);
    }
    qse::write_tag(&w, qse::Value_Tag::End);
    std::vector<u8> doc = qse_test::bytes_of(w);
    qse::destroy_writer(&w);
    return doc;
}

// A settings record with random contents, written by the typed writer.
std::vector<u8> random_settings_document(Rng& rng, bool bad_enums = true) {
    Settings s;
    s.version = static_cast<i64>(rng());
    s.flags = static_cast<u8>(rng());
    s.main.label = WORDS[pick(rng, std::size(WORDS))];
    s.main.mode = static_cast<Mode>(pick(rng, bad_enums ? 4 : 3));  // 3 has no name
    s.main.weight = static_cast<f32>(static_cast<i32>(rng())) / 1024.0f;
    s.range = {static_cast<f64>(rng()), -0.0};
    s.seed = rng();
    for (Item& it : s.items) {
        it.mode = static_cast<Mode>(pick(rng, 3));
        it.count = static_cast<i32>(rng());
        it.label = WORDS[pick(rng, std::size(WORDS))];
        it.enabled = rng() & 1;
    }
    s.name = "settings";
    qse::Writer w = qse::make_writer();
    qse::write_any(&w, &s, core::type_of<Settings>());
    std::vector<u8> doc = qse_test::bytes_of(w);
    qse::destroy_writer(&w);
    return doc;
}

// Bytes that are mostly tags, with lengths and positions that sometimes fit the document.
std::vector<u8> random_bytes(Rng& rng) {
    std::vector<u8> doc(pick(rng, 200));
    for (u8& b : doc) {
        u64 r = pick(rng, 10);
        b = r < 6 ? static_cast<u8>(pick(rng, 20)) : r < 8 ? static_cast<u8>(pick(rng, 40)) : static_cast<u8>(rng());
    }
    return doc;
}

void mutate(Rng& rng, std::vector<u8>& doc) {
    for (u64 n = 1 + pick(rng, 4); n > 0; --n) {
        switch (pick(rng, 7)) {
        case 0:  // flip a bit
            if (!doc.empty()) doc[pick(rng, doc.size())] ^= static_cast<u8>(1u << pick(rng, 8));
            break;
        case 1:  // overwrite with a tag
            if (!doc.empty()) doc[pick(rng, doc.size())] = static_cast<u8>(pick(rng, 20));
            break;
        case 2:  // cut
            doc.resize(pick(rng, doc.size() + 1));
            break;
        case 3: {  // insert a few random bytes
            usize at = pick(rng, doc.size() + 1);
            for (u64 k = pick(rng, 4) + 1; k > 0; --k) doc.insert(doc.begin() + at, static_cast<u8>(rng()));
            break;
        }
        case 4: {  // a reference to anywhere, the document's own bytes included
            usize at = pick(rng, doc.size() + 1);
            u32 p = static_cast<u32>(pick(rng, doc.size() + 8));
            u8 ref[5] = {0x0F, u8(p), u8(p >> 8), u8(p >> 16), u8(p >> 24)};
            doc.insert(doc.begin() + at, ref, ref + 5);
            break;
        }
        case 5: {  // duplicate a slice elsewhere
            if (doc.empty()) break;
            usize a = pick(rng, doc.size()), len = pick(rng, doc.size() - a) + 1;
            std::vector<u8> slice(doc.begin() + a, doc.begin() + a + len);
            usize at = pick(rng, doc.size() + 1);
            doc.insert(doc.begin() + at, slice.begin(), slice.end());
            break;
        }
        default: {  // a huge length field
            if (doc.size() < 5) break;
            usize at = pick(rng, doc.size() - 4);
            doc[at] = 0x0E;
            doc[at + 1] = doc[at + 2] = doc[at + 3] = doc[at + 4] = 0xFF;
            break;
        }
        }
    }
}

void expect_inside(const std::vector<u8>& doc, const qse::Value& v) {
    if (!v.is(Value_Kind::String) && !v.is(Value_Kind::Bytes)) return;
    auto b = v.as_bytes();
    if (b.empty()) return;
    ASSERT_GE(b.data(), doc.data());
    ASSERT_LE(b.data() + b.size(), doc.data() + doc.size());
}

// Walks the whole document with the streaming reader, descending into containers or leaving them to
// be skipped at random. Returns the number of reads it took.
u64 walk(Rng& rng, const std::vector<u8>& doc) {
    qse::Reader r = qse::memory_reader(qse_test::span_of(doc));
    u64 steps = 0;
    std::vector<qse::Value> open;
    qse::Value top = qse::read_value(&r);
    expect_inside(doc, top);
    if (top.is(Value_Kind::Object) || top.is(Value_Kind::Array)) open.push_back(top);
    while (!open.empty()) {
        ++steps;
        qse::Value c = open.back();
        qse::Value got;
        bool ok;
        if (c.is(Value_Kind::Object)) {
            qse::Key_Value kv = qse::read_key_value(&r, c.level);
            expect_inside(doc, kv.key);
            expect_inside(doc, kv.value);
            ok = kv.ok;
            got = kv.value;
            if (ok && kv.key.is(Value_Kind::Error) && qse::reader_at_end(&r)) break;
        } else {
            qse::Read_Result e = qse::read_array_element(&r, c.level);
            expect_inside(doc, e.value);
            ok = e.ok;
            got = e.value;
        }
        EXPECT_LE(r.offset, static_cast<i64>(doc.size()));
        if (!ok) {
            open.pop_back();
            continue;
        }
        if (got.is(Value_Kind::Error) && qse::reader_at_end(&r)) break;
        if ((got.is(Value_Kind::Object) || got.is(Value_Kind::Array)) && (rng() & 3)) open.push_back(got);
        if (steps > 4 * doc.size() + 16) break;
    }
    return steps;
}

// A tree that writes back as exactly the values it holds: no Error or no-kind values (which write
// nothing, so the pairs around them shift) and no container used as a key.
bool is_clean(const qse::transform::Node& n) {
    using qse::transform::Node_Kind;
    if (n.kind == Node_Kind::Value) return !n.value.is(Value_Kind::Error) && !n.value.is(Value_Kind::None);
    for (const qse::transform::Node& e : n.elements)
        if (!is_clean(e)) return false;
    for (const qse::transform::Pair& p : n.pairs)
        if (p.key.kind != Node_Kind::Value || !is_clean(p.key) || !is_clean(p.val)) return false;
    return true;
}

struct Tally {
    int incomplete_trees = 0;
    int failed_loads = 0;
    int clean_loads = 0;
};

void feed(Rng& rng, const std::vector<u8>& doc, Tally& tally) {
    // Every read moves forward at least one byte or ends the walk, so reads are linear in the size.
    u64 steps = walk(rng, doc);
    ASSERT_LE(steps, 2 * doc.size() + 8) << qse_test::to_hex(doc);

    // The tree reads to a finite end; a clean tree writes back as a document that reads whole.
    {
        qse::Reader r = qse::memory_reader(qse_test::span_of(doc));
        bool complete = false;
        qse::transform::Node root = qse::transform::to_node(&r, core::heap_allocator(), qse::read_value(&r), &complete);
        tally.incomplete_trees += !complete;
        std::span<qse::transform::Node*> found =
            qse::transform::find_all_values(&root, "items.*{mode=High}.label", core::heap_allocator());
        core::mem_free(found.data(), core::heap_allocator());
        qse::Writer w = qse::make_writer();
        qse::transform::write_node(&w, root);
        std::vector<u8> again = qse_test::bytes_of(w);
        qse::destroy_writer(&w);
        bool clean = is_clean(root);
        qse::transform::free_node(&root, core::heap_allocator());

        qse::Reader r2 = qse::memory_reader(qse_test::span_of(again));
        qse::transform::Node root2 =
            qse::transform::to_node(&r2, core::heap_allocator(), qse::read_value(&r2), &complete);
        if (clean) {
            EXPECT_TRUE(complete) << qse_test::to_hex(doc);
        }
        qse::transform::free_node(&root2, core::heap_allocator());
    }

    // The typed loader fills what fits and leaves a record that is still whole: it can be written.
    {
        qse::Reader r = qse::memory_reader(qse_test::span_of(doc));
        Settings s;
        bool loaded = qse::_load_any(&r, &s, core::type_of<Settings>(), core::heap_allocator(), qse::read_value(&r));
        (loaded ? tally.clean_loads : tally.failed_loads) += 1;
        qse::Writer w = qse::make_writer();
        qse::write_any(&w, &s, core::type_of<Settings>());
        EXPECT_FALSE(w.failed);
        qse::destroy_writer(&w);
    }
}

TEST(Fuzz, RandomAndMutatedDocumentsNeverBreakTheReaders) {
    Rng rng(0x5EED'0001);
    Tally tally;
    for (int iteration = 0; iteration < 4000; ++iteration) {
        std::vector<u8> doc;
        switch (iteration % 4) {
        case 0: doc = random_document(rng); break;
        case 1: doc = random_settings_document(rng); break;
        case 2: doc = random_bytes(rng); break;
        default: doc = random_document(rng); break;
        }
        if (iteration % 4 != 0) mutate(rng, doc);
        feed(rng, doc, tally);
        if (HasFatalFailure() || HasNonfatalFailure()) {
            ADD_FAILURE() << "iteration " << iteration;
            return;
        }
    }
    // The corpus really mixes damage with documents that load.
    EXPECT_GT(tally.incomplete_trees, 100);
    EXPECT_GT(tally.failed_loads, 100);
    EXPECT_GT(tally.clean_loads, 100);
}

TEST(Fuzz, ValidDocumentsSurviveTheTreeUnchanged) {
    Rng rng(0x5EED'0002);
    for (int iteration = 0; iteration < 300; ++iteration) {
        std::vector<u8> doc = iteration % 2 ? random_document(rng) : random_settings_document(rng);
        qse::Reader r = qse::memory_reader(qse_test::span_of(doc));
        bool complete = false;
        qse::transform::Node root = qse::transform::to_node(&r, core::heap_allocator(), qse::read_value(&r), &complete);
        EXPECT_TRUE(complete);
        qse::Writer w = qse::make_writer();
        qse::transform::write_node(&w, root);
        EXPECT_EQ(qse_test::bytes_of(w), doc) << iteration;
        qse::destroy_writer(&w);
        qse::transform::free_node(&root, core::heap_allocator());
    }
}

TEST(Fuzz, TypedRecordsRoundTripExactly) {
    Rng rng(0x5EED'0003);
    for (int iteration = 0; iteration < 200; ++iteration) {
        std::vector<u8> doc = random_settings_document(rng, false);
        qse::Reader r = qse::memory_reader(qse_test::span_of(doc));
        Settings s;
        EXPECT_TRUE(qse::_load_any(&r, &s, core::type_of<Settings>(), core::heap_allocator(), qse::read_value(&r)));
        qse::Writer w = qse::make_writer();
        qse::write_any(&w, &s, core::type_of<Settings>());
        EXPECT_EQ(qse_test::bytes_of(w), doc) << iteration;
        qse::destroy_writer(&w);
    }
}

}  // namespace
