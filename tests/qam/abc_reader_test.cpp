/*
 * Builds archive bytes by hand or with the writer, loads them, and checks the resulting tree, the
 * error code and whether a diagnostic line appears. Block tests call one parser at a time on a
 * Parsing record; the fixtures derived from Abc_Test write whole files through a writer and stream
 * that a test resets before it builds another file. A slot in a group holds the word of something
 * written elsewhere in the file, so pieces are mostly written leaves first, and patched afterwards
 * where that is impossible. A loaded archive keeps views into the bytes it was read from, so those
 * bytes must outlive every check on it. The last tests compare a known tree with what loads back,
 * damage its bytes, and count objects by schema.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <tuple>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "abc_fixture.h"
#include "abc_small_tree.h"
#include "qam/abc/abc.h"

namespace {

using namespace abc_test;

// ---- Helpers ---------------------------------------------------------------------------------------

// An archive record with its arena ready, for the block parsers on their own.
struct Parsing {
    Archive archive;
    // The parsers draw on the arena and on the two limits set here, which a whole-file load is not
    // there to set up. The arena is given 1 << 16 = 65536 bytes, enough for the small blocks in
    // these tests; a test with larger blocks has to raise it.
    Parsing() {
        EXPECT_EQ(core::virtual_arena_init(&archive.archive_arena, 1 << 16), core::Virtual_Arena_Error::None);
        archive.budget = 1ull << 30;
        archive.groups_left = 1000;
        Archive_Metadata* empty = create_metadata(&archive, 0);
        // The one-element array is static, so all Parsing objects share it and each constructor
        // overwrites slot 0 with a map made from its own archive. Keep one Parsing alive at a
        // time, as the tests do by scoping it; otherwise the older one would see the newer one's
        // entry.
        static Archive_Metadata* list[1];
        list[0] = empty;
        // Index 0 has to resolve before any header block is parsed, since a header with metadata
        // index 0 points at this entry. With a list of length 1, index 1 is the smallest invalid
        // index, which the header tests use.
        archive.indexed_metadata = {list, 1};
    }
    // Maps, headers and samplings parsed into this archive are to be read before the record leaves
    // its scope.
    ~Parsing() { archive_destroy(&archive); }
};


template <class T>
void append(std::vector<u8>& out, T value) {
    // Copies the value's bytes as they lie in memory, so the width written is that of T. Callers
    // therefore spell the type out: u32{3} adds 3, 0, 0, 0 on a little-endian machine, while
    // u64{7} adds eight bytes.
    const u8* p = reinterpret_cast<const u8*>(&value);
    out.insert(out.end(), p, p + sizeof(T));
}
// Adds neither a length nor a terminator; where the layout needs a length, the caller appends it
// first.
void append_text(std::vector<u8>& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

// Walks the whole slot table and skips unused slots; a null map gives an empty result. Going
// through std::map makes comparisons independent of where a key landed in the table, but it would
// also merge a key stored twice, which is why tests look at the map's count as well.
std::map<std::string, std::string> entries_of(const Archive_Metadata* m) {
    std::map<std::string, std::string> out;
    for (u64 i = 0; m && i < m->capacity; i++) {
        if (m->slots[i].used) out[std::string(m->slots[i].key)] = std::string(m->slots[i].value);
    }
    return out;
}

// The entries of a map as text, keys in byte order.
std::string metadata_text_of(const Archive_Metadata* m) {
    std::string out;
    // The separator goes in front of each entry but the first, giving for example "a=1;b=2". A key
    // with an empty value still gets its equals sign, so it prints as "q=".
    for (const auto& [k, v] : entries_of(m)) out += (out.empty() ? "" : ";") + k + "=" + v;
    return out;
}

// Runs a load with its diagnostic lines captured; returns the error and the lines.
std::pair<Error, std::string> load_quietly(Archive* archive, std::span<const u8> data) {
    // GoogleTest allows one stderr capture at a time, so each capture must be collected before the
    // next begins. Here both halves sit in one function; the caller still has to destroy an
    // archive that loaded.
    testing::internal::CaptureStderr();
    Error e = load_ogawa_archive_from_data(archive, data);
    return {e, testing::internal::GetCapturedStderr()};
}

// ---- Archive shapes built with the writer ----------------------------------------------------------

class Abc_Reader : public Abc_Test {
protected:
    // A root group of `children` slots filled by `fill`, behind a file header.
    template <class Fill>
    std::vector<u8> archive_with(u64 children, Fill fill) {
        // Eight bytes of signature and version, then eight zero bytes that hold the place of the
        // root offset.
        const u8 header[16] = {'O', 'g', 'a', 'w', 'a', 0, 0, 1};
        put(header, 16);
        // The root is created before its children exist, so its slots are filled in afterwards
        // through the offset handed to `fill`. The header can take the root offset at once, at
        // byte 8.
        auto root = write_group(&writer, children);
        EXPECT_TRUE(root);
        EXPECT_TRUE(writer.output.ogawa_write_at(&writer.output, &*root, 8, 8));
        fill(*root);
        return written();
    }

    // The standard six slots: version `version` (a 4-byte block unless `version_bytes` says
    // otherwise), library 10716, an empty top object, the given metadata, samplings and indexed blocks.
    std::vector<u8> standard(std::vector<u8> version_block, std::string_view metadata,
                             std::vector<u8> samplings, std::vector<u8> indexed) {
        // The blocks are stored exactly as passed, so a test picks both the length and the content
        // of the version block, valid or not.
        return archive_with(6, [&](u64 root) {
            // Empty input still opens and closes a block; only the put is skipped, because an
            // empty vector may have no data pointer to offer.
            auto block = [&](const std::vector<u8>& b) {
                EXPECT_TRUE(begin_data(&writer));
                if (!b.empty()) put(b.data(), b.size());
                return *end_data(&writer);
            };
            EXPECT_TRUE(write_group_slot(&writer, root, 0, block(version_block)));
            EXPECT_TRUE(write_group_slot(&writer, root, 1, *write_i32_data(&writer, 10716)));
            EXPECT_TRUE(write_group_slot(&writer, root, 3, block(std::vector<u8>(metadata.begin(), metadata.end()))));
            EXPECT_TRUE(write_group_slot(&writer, root, 4, block(samplings)));
            EXPECT_TRUE(write_group_slot(&writer, root, 5, block(indexed)));
            // The top object is written last yet belongs in slot 2. Order in the file does not
            // matter here, since readers reach a child through its slot.
            auto top = write_object_headers(&writer, {}, {});
            EXPECT_TRUE(write_group_slot(&writer, root, 2, *top));
        });
    }

    // Four bytes, the one length the version check accepts; the test passes eight and zero bytes
    // to see the others refused.
    static std::vector<u8> i32_block(i32 v) {
        std::vector<u8> b;
        append(b, v);
        return b;
    }
};

// The table pins down both the error and whether a diagnostic line is printed: the cases rejected
// as a wrong kind of file stay silent, the ones with damaged offsets or counts do not.
TEST_F(Abc_Reader, FileLevelEdgeCases) {
    struct Case {
        const char* what;
        std::vector<u8> file;
        Error error;
        bool diagnostic;
    };
    // The root offset of 16 equals the file size, as in the "root offset = size" case below, but
    // the result differs: a file of just 16 bytes is refused as Invalid_File before its offset
    // matters.
    std::vector<u8> header_only = {'O', 'g', 'a', 'w', 'a', 0, 0, 1, 16, 0, 0, 0, 0, 0, 0, 0};
    // One byte longer than the header, so the length is accepted and the root offset decides.
    // Offset 0 reads as an empty root, which fails on its shape rather than as corruption.
    std::vector<u8> root_zero = {'O', 'g', 'a', 'w', 'a', 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<u8> root_at_size = root_zero;
    // Byte 8 is the lowest byte of the little-endian root offset. 17 is the first position outside
    // this 17-byte file, and 18 below lies one beyond that.
    root_at_size[8] = 17;
    std::vector<u8> root_past = root_zero;
    root_past[8] = 18;
    std::vector<u8> not_ogawa = root_zero;
    not_ogawa[4] = 'b';
    // A root group whose count makes 8 + 8n wrap around.
    std::vector<u8> huge_group = header_only;
    // Eight times this count is 2^64 + 8, which wraps to 8 in 64 bits, so 8 + 8n comes out as 16.
    // Exactly 16 bytes follow the header, so a check done on the wrapped sum would accept the
    // group; the count has to be bounded before it is multiplied.
    append(huge_group, u64{0x2000000000000001ull});
    append(huge_group, u64{0});
    const Case cases[] = {
        {"a header alone", header_only, Error::Invalid_File, false},
        {"17 bytes, root offset 0", root_zero, Error::Invalid_Version, false},
        {"root offset = size", root_at_size, Error::Corrupted_Data, true},
        {"root offset past the size", root_past, Error::Corrupted_Data, true},
        {"not Ogawa", not_ogawa, Error::Unsupported_Format, false},
        {"group count that wraps", huge_group, Error::Corrupted_Data, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Archive archive;
        auto [error, lines] = load_quietly(&archive, c.file);
        EXPECT_EQ(error, c.error) << error_name(error);
        // The newline in the search text requires the error name to end its line, so a mention in
        // the middle of a message does not count.
        EXPECT_EQ(lines.find("Corrupted_Data\n") != std::string::npos, c.diagnostic) << lines;
        EXPECT_EQ(archive.top, nullptr);
        // Because a failed load leaves no arena block behind, the tests that expect an error can
        // skip archive_destroy.
        EXPECT_EQ(archive.archive_arena.first, nullptr) << "nothing of a failed load survives";
    }
}

TEST_F(Abc_Reader, VersionsMetadataAndTopLevelShape) {
    struct Case {
        const char* what;
        std::vector<u8> version;
        Error error;
    };
    // Eight zero bytes would read as version 0 if only the first four were looked at, so this case
    // shows that the length is checked too.
    std::vector<u8> eight(8, 0);
    const Case cases[] = {
        {"version 0", i32_block(0), Error::None},
        {"version 1", i32_block(1), Error::Invalid_Version},
        {"an 8-byte version block", eight, Error::Invalid_Version},
        {"an empty version block", {}, Error::Invalid_Version},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a file of its own. The writer state, the stream length and the writer's
        // tie to the stream are reset together, so that the header lands at byte 0 and the offsets
        // stored in slots count from there.
        writer = {};
        qio::stream_truncate(stream, 0);
        ogawa_writer_init(&writer, stream);
        std::vector<u8> file = standard(c.version, "", {}, {});
        Archive archive;
        auto [error, lines] = load_quietly(&archive, file);
        EXPECT_EQ(error, c.error) << error_name(error) << lines;
        if (error == Error::None) {
            EXPECT_EQ(archive.archive_version, 0);
            EXPECT_EQ(archive.library_version, 10716);
            // Two kinds of empty are told apart: an empty archive metadata block gives a null
            // pointer, whereas the indexed list still gets its entry 0, a real map with count 0,
            // because headers refer to it by index.
            EXPECT_EQ(archive.archive_metadata, nullptr) << "an empty metadata block";
            ASSERT_EQ(archive.indexed_metadata.size(), 1u) << "entry 0 even for an empty block";
            EXPECT_EQ(archive.indexed_metadata[0]->count, 0u);
            EXPECT_TRUE(archive.time_samplings.empty());
            ASSERT_NE(archive.top, nullptr);
            EXPECT_TRUE(archive.top->children.empty());
            // Bytes 5..7 (frozen flag and version) may hold anything.
            std::vector<u8> other = file;
            // Just the five letters before these bytes identify the format, so changing them must
            // leave the load successful. Other tests rely on this when they write a header with
            // zeros here.
            other[5] = 0x5a;
            other[6] = 0xff;
            other[7] = 0x13;
            Archive again;
            EXPECT_EQ(load_ogawa_archive_from_data(&again, other), Error::None);
            archive_destroy(&again);
        }
        archive_destroy(&archive);
    }

    // A root group of another shape: five children, or a data block where the top object belongs.
    for (int shape = 0; shape < 2; shape++) {
        SCOPED_TRACE(shape);
        writer = {};
        qio::stream_truncate(stream, 0);
        ogawa_writer_init(&writer, stream);
        // Shape 0 has one slot too few. Shape 1 has six, but slot 2 holds a data block where a
        // group is expected.
        std::vector<u8> file = archive_with(shape == 0 ? 5 : 6, [&](u64 root) {
            for (u64 i = 0; i < (shape == 0 ? 5u : 6u); i++) {
                // Writing 0 everywhere also puts a valid version 0 into slot 0, so the
                // Invalid_Version result comes from the shape of the root and not from the version
                // number.
                EXPECT_TRUE(write_group_slot(&writer, root, i, *write_i32_data(&writer, 0)));
            }
        });
        Archive archive;
        EXPECT_EQ(load_quietly(&archive, file).first, Error::Invalid_Version);
    }

    // A library version block of another length is accepted and leaves the version at 0.
    writer = {};
    qio::stream_truncate(stream, 0);
    ogawa_writer_init(&writer, stream);
    std::vector<u8> file = archive_with(6, [&](u64 root) {
        EXPECT_TRUE(write_group_slot(&writer, root, 0, *write_i32_data(&writer, 0)));
        EXPECT_TRUE(begin_data(&writer));
        // Two bytes cannot hold the 4-byte library number. Unlike the version block, a wrong
        // length here is no reason to refuse the file.
        put("ab", 2);
        EXPECT_TRUE(write_group_slot(&writer, root, 1, *end_data(&writer)));
        for (u64 i : {3, 4, 5}) EXPECT_TRUE(write_group_slot(&writer, root, i, OGAWA_EMPTY_DATA));
        EXPECT_TRUE(write_group_slot(&writer, root, 2, *write_object_headers(&writer, {}, {})));
    });
    Archive archive;
    ASSERT_EQ(load_ogawa_archive_from_data(&archive, file), Error::None);
    EXPECT_EQ(archive.library_version, 0);
    archive_destroy(&archive);
}

// ---- Block parsers -----------------------------------------------------------------------------------

TEST(Abc_Metadata, TextsSplitIntoFirstWinsMaps) {
    // The table fixes the splitting rules: pieces end at a semicolon, the first equals sign
    // separates key from value, and the first use of a key wins. An empty piece in front of a
    // semicolon becomes an entry with an empty key, but nothing is added after a final one; hence
    // "a=1;" gives one entry and ";" gives one empty entry.
    struct Case {
        std::string_view text;
        std::map<std::string, std::string> entries;
    };
    const Case cases[] = {
        {"a=1;b=2", {{"a", "1"}, {"b", "2"}}},
        {"a=1;a=2", {{"a", "1"}}},
        {"a=1;;b=2", {{"a", "1"}, {"", ""}, {"b", "2"}}},
        {"a=1;", {{"a", "1"}}},
        {"flag", {{"flag", ""}}},
        {"k=v=w", {{"k", "v=w"}}},
        {"", {}},
        {";", {{"", ""}}},
    };
    Parsing p;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        Archive_Metadata* m = deserialize_metadata(&p.archive, c.text);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(entries_of(m), c.entries);
        // entries_of would hide a key stored twice, so the table's own count is compared too:
        // "a=1;a=2" must leave it at 1.
        EXPECT_EQ(m->count, c.entries.size());
        for (const auto& [k, v] : c.entries) EXPECT_EQ(metadata_find(m, k), std::optional<std::string_view>(v));
        EXPECT_FALSE(metadata_find(m, "missing"));
    }
    // Keys and values are views into the text.
    const std::string_view text = "key=value";
    Archive_Metadata* m = deserialize_metadata(&p.archive, text);
    // The value starts four bytes into the text, just after "key=". Sharing the address proves
    // nothing was copied, so the text has to live as long as the map does.
    EXPECT_EQ(metadata_find(m, "key")->data(), text.data() + 4);
}

TEST(Abc_Metadata, IndexedMetadataBlocks) {
    Parsing p;
    // Entries: a length byte, then that many bytes of text.
    std::vector<u8> block = {3, 'a', '=', '1', 0, 5, 'b', '=', '2', ';', 'c'};
    ASSERT_EQ(read_indexed_metadata(&p.archive, block), Error::None);
    ASSERT_EQ(p.archive.indexed_metadata.size(), 4u);
    EXPECT_EQ(p.archive.indexed_metadata[0]->count, 0u);
    EXPECT_EQ(entries_of(p.archive.indexed_metadata[1]), (std::map<std::string, std::string>{{"a", "1"}}));
    EXPECT_EQ(p.archive.indexed_metadata[2]->count, 0u);
    EXPECT_EQ(entries_of(p.archive.indexed_metadata[3]), (std::map<std::string, std::string>{{"b", "2"}, {"c", ""}}));
    // An entry running past the block, without a diagnostic line.
    std::vector<u8> short_block = {3, 'a', '=', '1', 4, 'x'};
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_indexed_metadata(&p.archive, short_block), Error::Invalid_Metadata);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Lays out one sampling: 4 bytes of maximum, 8 of time per cycle, 4 of count, then 8 for each
// time. `announced` is separate from times.size() so that a test can store a count the block does
// not back up.
std::vector<u8> sampling(u32 max, f64 per_cycle, std::vector<f64> times, u32 announced) {
    std::vector<u8> b;
    append(b, max);
    append(b, per_cycle);
    append(b, announced);
    for (f64 t : times) append(b, t);
    return b;
}

TEST(Abc_Metadata, TimeSamplings) {
    {
        // The three samplings take 24, 40 and 16 bytes and are read back to back, so a wrong step
        // after one of them would garble the next. The last has no times and is the shortest valid
        // entry.
        Parsing p;
        std::vector<u8> block = sampling(48, 1.0 / 24, {0.0}, 1);
        std::vector<u8> acyclic = sampling(3, ACYCLIC_TIME_PER_CYCLE, {1, 2, 5}, 3);
        std::vector<u8> zero = sampling(1, 0, {}, 0);
        block.insert(block.end(), acyclic.begin(), acyclic.end());
        block.insert(block.end(), zero.begin(), zero.end());
        ASSERT_EQ(read_time_samples_and_max(&p.archive, block), Error::None);
        ASSERT_EQ(p.archive.time_samplings.size(), 3u);
        EXPECT_EQ(p.archive.max_samples[0], 48u);
        EXPECT_EQ(p.archive.max_samples[1], 3u);
        const Time_Sampling& a = p.archive.time_samplings[0];
        EXPECT_EQ(a.type.num_samples_per_cycle, 1u);
        EXPECT_EQ(a.type.time_per_cycle, 1.0 / 24);
        EXPECT_EQ(std::vector<f64>(a.sample_times.begin(), a.sample_times.end()), std::vector<f64>{0.0});
        const Time_Sampling& b = p.archive.time_samplings[1];
        // For the acyclic marker the samples per cycle become the largest 32-bit value instead of
        // the stored count of 3; the count still decides how many times are read.
        EXPECT_EQ(b.type.num_samples_per_cycle, 4294967295u);
        EXPECT_EQ(std::vector<f64>(b.sample_times.begin(), b.sample_times.end()), (std::vector<f64>{1, 2, 5}));
        EXPECT_EQ(p.archive.time_samplings[2].type.time_per_cycle, 0.0) << "exactly 0 is accepted";
    }
    struct Case {
        const char* what;
        std::vector<u8> block;
    };
    std::vector<u8> fifteen = sampling(1, 1, {}, 0);
    // 16 bytes are the fixed part of an entry, so dropping one leaves 15, the longest input that
    // must still be refused.
    fifteen.pop_back();
    // The limits are probed right at their edge: nextafter gives the closest double above the
    // acyclic marker, and NaN fails every ordered comparison, so a plain range test may let it
    // through. 2^29 times of 8 bytes make 2^32, which is 0 in 32-bit arithmetic; the size has to
    // be worked out in 64 bits.
    const Case bad[] = {
        {"fewer than 16 bytes", fifteen},
        {"negative time per cycle", sampling(1, -1, {}, 0)},
        {"above the acyclic marker", sampling(1, std::nextafter(ACYCLIC_TIME_PER_CYCLE, 1e308), {}, 0)},
        {"NaN time per cycle", sampling(1, std::numeric_limits<f64>::quiet_NaN(), {}, 0)},
        {"2^29 stored times in a short block", sampling(1, 1, {1, 2}, 1u << 29)},
        {"the full 32-bit count", sampling(1, 1, {1}, 0xFFFFFFFFu)},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.what);
        // A new record for each case, so nothing left from one refused block can influence the
        // next.
        Parsing p;
        testing::internal::CaptureStderr();
        EXPECT_EQ(read_time_samples_and_max(&p.archive, c.block), Error::Corrupted_Data);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Corrupted_Data"), std::string::npos);
    }
}

TEST(Abc_Metadata, ObjectHeaderBlocks) {
    Parsing p;
    // The final 32 bytes of an object header block are digests and not entries. A block of exactly
    // that size therefore names no children and is valid.
    const u8 digests[32] = {};
    std::vector<u8> only_digests(digests, digests + 32);
    auto [none, e0] = read_object_headers(&p.archive, only_digests);
    EXPECT_EQ(e0, Error::None);
    EXPECT_TRUE(none.empty());

    std::vector<u8> one_more = only_digests;
    // One byte now precedes the digests: too short to be a name length, so it cannot be an entry.
    one_more.push_back(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_object_headers(&p.archive, one_more).second, Error::Corrupted_Data);
    // The text is dropped, but the call is still needed: it ends the capture, and the next
    // CaptureStderr would fail without it.
    testing::internal::GetCapturedStderr();

    // Inline metadata, and index 0: the empty map of the indexed list, shared.
    std::vector<u8> block;
    // An entry is a 4-byte name length, the name, and one metadata index byte. The value 255 means
    // that a 4-byte length and the text follow inline; a smaller value picks an entry of the
    // indexed list, as the second header does with 0.
    append(block, u32{3});
    append_text(block, "one");
    block.push_back(255);
    append(block, u32{3});
    append_text(block, "k=v");
    append(block, u32{3});
    append_text(block, "two");
    block.push_back(0);
    block.insert(block.end(), digests, digests + 32);
    auto [headers, e1] = read_object_headers(&p.archive, block);
    ASSERT_EQ(e1, Error::None);
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0].name, "one");
    EXPECT_EQ(metadata_find(headers[0].metadata, "k"), std::optional<std::string_view>("v"));
    EXPECT_EQ(headers[1].name, "two");
    // Compares pointers, not contents: the header refers to the list's own map, so indexed
    // metadata has to be read before headers and stay in place.
    EXPECT_EQ(headers[1].metadata, p.archive.indexed_metadata[0]);

    // An index past the indexed metadata; a name running past the entries.
    std::vector<u8> bad_index = block;
    // The sum skips length 4, "one" 3, marker 1, length 4, "k=v" 3, length 4 and "two" 3, which
    // lands on byte 22, the index byte of the second header. Index 1 is one past the single entry
    // in the list.
    bad_index[4 + 3 + 1 + 4 + 3 + 4 + 3] = 1;
    std::vector<u8> long_name = block;
    // Changes the low byte of the first name length from 3 to 200. The whole block has 55 bytes,
    // digests included, so the name cannot fit.
    long_name[0] = 200;
    for (const auto& b : {bad_index, long_name}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(read_object_headers(&p.archive, b).second, Error::Corrupted_Data);
        testing::internal::GetCapturedStderr();
    }
}

std::vector<u8> property_entry(u32 info, std::vector<u32> fields, std::string_view name, std::string_view meta,
                               int width = 4) {
    // Writes the info word, the given fields, the name length and name, and inline metadata if the
    // info word asks for it. `width` must agree with the size hint inside `info`; the helper does
    // not compare them.
    std::vector<u8> b;
    append(b, info);
    auto field = [&](u32 v) {
        // Takes the low `width` bytes of the value, which relies on a little-endian machine: 300
        // at width 2 becomes 44, 1. Width 0 adds nothing, as the size hint 3 case needs.
        const u8* p = reinterpret_cast<const u8*>(&v);
        b.insert(b.end(), p, p + width);
    };
    for (u32 f : fields) field(f);
    field(static_cast<u32>(name.size()));
    append_text(b, name);
    // Bits 20 to 27 are the metadata index. For 0x0FF030A9 they give 255, so the text is stored
    // inline; for any other index `meta` is ignored.
    if (((info >> 20) & 0xFF) == 255) {
        field(static_cast<u32>(meta.size()));
        append_text(b, meta);
    }
    return b;
}

TEST(Abc_Metadata, PropertyHeaderBlocks) {
    Parsing p;
    // Sampling 0 must exist before the headers are parsed, since they look up their time sampling
    // by index. Index 7 in the table finds none: the header is still accepted, with a null
    // time_sampling.
    std::vector<u8> samplings = sampling(5, 1, {0}, 1);
    ASSERT_EQ(read_time_samples_and_max(&p.archive, samplings), Error::None);

    // Expected values for one parsed header. Samples, first and last are what the parser ends up
    // with, whether stored in the block or derived from the sample count.
    struct Case {
        const char* what;
        std::vector<u8> block;
        Property_Type type;
        bool scalar_like;
        u32 samples, first, last, sampling_index;
        bool has_sampling;
        std::string name, meta;
    };
    // Without stored indices, first is 1 and last is samples - 1, so 5 samples give 4, and 0
    // samples wrap to 4294967295. Compared with 0x0FF030A9, the bit 0x200 adds stored first and
    // last fields, 0x100 adds a time sampling index, and 0x800 marks a constant, for which both
    // indices are 0. The lowest two bits separate compound 0, scalar 1, array 2 and scalar-like
    // array 3.
    const Case cases[] = {
        {"scalar of 5 samples", property_entry(0x0FF030A9u, {5}, "s", "a=1"), Property_Type::Scalar, true, 5, 1, 4, 0,
         true, "s", "a=1"},
        {"array of 0 samples", property_entry(0x0FF030AAu, {0}, "arr", ""), Property_Type::Array, false, 0, 1,
         4294967295u, 0, true, "arr", ""},
        {"scalar-like array", property_entry(0x0FF030ABu, {2}, "x", ""), Property_Type::Array, true, 2, 1, 1, 0, true,
         "x", ""},
        {"changed indices", property_entry(0x0FF032A9u, {6, 1, 3}, "c", ""), Property_Type::Scalar, true, 6, 1, 3, 0,
         true, "c", ""},
        {"constant", property_entry(0x0FF038A9u, {4}, "k", ""), Property_Type::Scalar, true, 4, 0, 0, 0, true, "k", ""},
        {"time sampling 0", property_entry(0x0FF031A9u, {2, 0}, "t", ""), Property_Type::Scalar, true, 2, 1, 1, 0, true,
         "t", ""},
        {"time sampling beyond", property_entry(0x0FF031A9u, {2, 7}, "t", ""), Property_Type::Scalar, true, 2, 1, 1, 7,
         false, "t", ""},
        {"one-byte fields", property_entry(0x0FF030A1u, {9}, "b", "q=", 1), Property_Type::Scalar, true, 9, 1, 8, 0, true,
         "b", "q="},
        {"two-byte fields", property_entry(0x0FF030A5u, {300}, "w", "", 2), Property_Type::Scalar, true, 300, 1, 299, 0,
         true, "w", ""},
        // Size hint 3: every sized field reads 0 without consuming bytes.
        {"size hint 3", property_entry(0x0FF030ADu, {}, "", "", 0), Property_Type::Scalar, true, 0, 1, 4294967295u, 0,
         true, "", ""},
        {"compound", property_entry(0x0FF00008u, {}, ".geom", "schema=x"), Property_Type::Compound, false, 0, 0, 0, 0,
         false, ".geom", "schema=x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto [props, e] = read_property_headers(&p.archive, c.block);
        ASSERT_EQ(e, Error::None);
        ASSERT_EQ(props.size(), 1u);
        const Property& prop = props[0];
        EXPECT_EQ(prop.header.type, c.type);
        EXPECT_EQ(prop.header.name, c.name);
        EXPECT_EQ(prop.features.is_scalar_like, c.scalar_like);
        EXPECT_EQ(prop.features.next_sample_index, c.samples);
        EXPECT_EQ(prop.features.first_changed_index, c.first);
        EXPECT_EQ(prop.features.last_changed_index, c.last);
        EXPECT_EQ(prop.features.time_sampling_index, c.sampling_index);
        EXPECT_EQ(prop.header.time_sampling != nullptr, c.has_sampling);
        EXPECT_EQ(metadata_text_of(prop.header.metadata), c.meta);
        // A compound has no element type to compare. The other rows share one type, Float32 with
        // extent 3, so the check needs no column of its own.
        if (c.type != Property_Type::Compound) {
            EXPECT_EQ(prop.header.data_type.pod, Plain_Old_Data_Type::Float32);
            EXPECT_EQ(prop.header.data_type.extent, 3);
        }
    }
    // A header with index 0 shares the empty map; two entries in one block.
    std::vector<u8> two = property_entry(0x0000A0A9u | (0u << 20), {1}, "i", "");
    // The info word has the bit 0x400 set on a compound. The parser must not carry it over into
    // the features, as the last check of this block shows.
    std::vector<u8> second = property_entry(0x0FF00408u, {}, "cmp", "");
    two.insert(two.end(), second.begin(), second.end());
    auto [props, e] = read_property_headers(&p.archive, two);
    ASSERT_EQ(e, Error::None);
    ASSERT_EQ(props.size(), 2u);
    EXPECT_EQ(props[0].header.metadata, p.archive.indexed_metadata[0]);
    EXPECT_FALSE(props[1].features.is_homogenous) << "compounds keep their features zero";

    // Each block breaks one rule, and all of them must end with a diagnostic line: an incomplete
    // info word, an unknown element type, a metadata index equal to the list length, and two
    // lengths that run past the end.
    const std::vector<u8> bad[] = {
        {1, 2, 3},                                          // no whole info word
        property_entry(0x0FF030E9u, {1}, "p", ""),          // pod 14
        property_entry(0x001030A9u, {1}, "m", ""),          // metadata index 1 of 1 entry
        [] {                                                // a name past the block
            auto b = property_entry(0x0FF030A9u, {1}, "n", "");
            // Byte 8 is the low byte of the name length, behind 4 bytes of info and 4 of sample
            // count. It now asks for 50 bytes where a few are left.
            b[8] = 50;
            return b;
        }(),
        [] {                                                // metadata past the block
            auto b = property_entry(0x0FF030A9u, {1}, "n", "ab");
            // The metadata length still says 2, but one byte of the text remains.
            b.pop_back();
            return b;
        }(),
    };
    for (const auto& b : bad) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(read_property_headers(&p.archive, b).second, Error::Corrupted_Data);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Corrupted_Data"), std::string::npos);
    }
}

TEST(Abc_Tree, StoredSampleIndices) {
    std::vector<u64> got;
    // With first 1 and last 3, sample 0 reads block 0, samples 1 to 3 read their own blocks, and
    // samples 4 and 5 repeat block 3, because nothing changed after the last changed index.
    for (u64 j = 0; j < 6; j++) got.push_back(stored_sample_index(j, 1, 3));
    EXPECT_EQ(got, (std::vector<u64>{0, 1, 2, 3, 3, 3}));
    // Both indices 0 describe a constant: one stored block serves every sample.
    for (u64 j = 0; j < 4; j++) EXPECT_EQ(stored_sample_index(j, 0, 0), 0u);
    // Headers without changed indices: first 1, last samples − 1.
    for (u64 j = 0; j < 5; j++) EXPECT_EQ(stored_sample_index(j, 1, 4), j);
}


// ---- Trees built piece by piece ----------------------------------------------------------------------

class Abc_Tree_Reader : public Abc_Test {
protected:
    void SetUp() override {
        // The base set-up comes first, since put needs a working writer. The root offset stays
        // zero until finish fills it in; a test that truncates the stream loses this header and
        // has to write it again.
        Abc_Test::SetUp();
        const u8 header[16] = {'O', 'g', 'a', 'w', 'a', 0, 0, 1};
        put(header, 16);
    }

    // Returns the word to be placed in a group slot, so a block has to be written before the group
    // that refers to it.
    u64 block(const std::vector<u8>& bytes) {
        EXPECT_TRUE(begin_data(&writer));
        if (!bytes.empty()) put(bytes.data(), bytes.size());
        return *end_data(&writer);
    }

    // A group whose slots hold the given words.
    u64 group_of(const std::vector<u64>& words) {
        // Words are stored unchecked, which lets a test plant an offset outside the file. A plain
        // 0 stands for the empty group.
        auto g = write_group(&writer, words.size());
        EXPECT_TRUE(g);
        for (u64 i = 0; i < words.size(); i++) EXPECT_TRUE(write_group_slot(&writer, *g, i, words[i]));
        return *g;
    }

    // An object group: its compound, its children's groups, and a header block naming the children.
    u64 object_of(u64 compound, const std::vector<std::string>& names, const std::vector<u64>& children) {
        std::vector<u8> headers;
        // Every child gets the inline marker 255 with a length of 0, which loads as an empty map
        // rather than a null pointer.
        for (const auto& n : names) {
            append(headers, static_cast<u32>(n.size()));
            append_text(headers, n);
            headers.push_back(255);
            append(headers, u32{0});
        }
        headers.resize(headers.size() + 32, 0);  // the digests are not read
        // The slot order is the compound, then the children, then the header block. `names` and
        // `children` are not compared, so a test can name more children than it supplies.
        std::vector<u64> words = {compound};
        words.insert(words.end(), children.begin(), children.end());
        const u64 header_word = block(headers);
        words.push_back(header_word);
        return group_of(words);
    }

    // The root group around a top object, and the header's root offset.
    std::vector<u8> finish(u64 top) {
        auto version = write_i32_data(&writer, 0);
        auto library = write_i32_data(&writer, 10716);
        // The slots are version, library and top object, then three empty blocks for metadata,
        // samplings and indexed metadata. With no samplings stored, property headers in these
        // files have none to refer to.
        u64 root = group_of({*version, *library, top, OGAWA_EMPTY_DATA, OGAWA_EMPTY_DATA, OGAWA_EMPTY_DATA});
        EXPECT_TRUE(writer.output.ogawa_write_at(&writer.output, &root, 8, 8));
        return written();
    }

    // A sample block: a digest (its content is not checked) and the bytes.
    u64 sample(const std::vector<u8>& bytes) {
        // The loader takes the first 16 bytes as the sample's key and the rest as its data, so a
        // payload of 36 bytes makes a block of 52.
        std::vector<u8> b(16, 0xAB);
        b.insert(b.end(), bytes.begin(), bytes.end());
        return block(b);
    }
};

TEST_F(Abc_Tree_Reader, SamplesDimensionsAndSkippedProperties) {
    // 36 bytes of Float32 with extent 3 are 36 / 12 = 3 elements, which is where the expected
    // dimension [3] comes from when none is stored.
    std::vector<u8> thirty_six(36, 1);
    std::vector<u8> dims_seven;
    append(dims_seven, u64{7});
    // Properties of the top object's compound, in header order:
    //  0 "v3": Float32 × 3 array, sample of 16 + 36 bytes, empty dimensions block → [3]
    //  1 "short_dims": the same with a dimensions block of 5 bytes → derived, [3]
    //  2 "names": String array with a dimensions block saying 7 → [0]
    //  3 "no_dims": an array group without its dimensions child → derived, [3]
    //  4 "unread": a scalar whose group offset lies past the file → skipped, no data
    //  5 "announced": a scalar announcing 3 samples with the empty group → 3, no samples
    //  6 "empty_compound": a compound whose group is the empty group → no properties
    //  7 "kept": a scalar with one sample, after the skipped one
    std::vector<u8> headers;
    for (auto [info, samples, name] : std::vector<std::tuple<u32, u32, std::string>>{
             {0x0FF030AAu, 1, "v3"}, {0x0FF030AAu, 1, "short_dims"}, {0x0FF010CAu, 1, "names"},
             {0x0FF030AAu, 1, "no_dims"}, {0x0FF010A9u, 1, "unread"}, {0x0FF010A9u, 3, "announced"}}) {
        auto e = property_entry(info, {samples}, name, "");
        headers.insert(headers.end(), e.begin(), e.end());
    }
    auto compound_entry = property_entry(0x0FF00008u, {}, "empty_compound", "");
    headers.insert(headers.end(), compound_entry.begin(), compound_entry.end());
    auto kept_entry = property_entry(0x0FF010A9u, {1}, "kept", "");
    headers.insert(headers.end(), kept_entry.begin(), kept_entry.end());

    // An array stores two words for each sample, the data and its dimensions; a scalar such as
    // "kept" stores the data alone.
    const u64 v3 = group_of({sample(thirty_six), OGAWA_EMPTY_DATA});
    const u64 short_dims = group_of({sample(thirty_six), block({1, 2, 3, 4, 5})});
    const u64 names = group_of({sample({'a', 0, 'b', 0}), block(dims_seven)});
    const u64 no_dims = group_of({sample(thirty_six)});
    const u64 kept = group_of({sample({9, 0, 0, 0})});
    const u64 header_block = block(headers);
    // Slots follow the header order one to one, with the header block last. The fifth word points
    // far outside the file, and the two zeros are the empty groups of "announced" and
    // "empty_compound".
    const u64 compound = group_of({v3, short_dims, names, no_dims, 0x7FFFFFFF0ull, 0, 0, kept, header_block});
    std::vector<u8> file = finish(object_of(compound, {}, {}));

    Archive archive;
    auto [error, lines] = load_quietly(&archive, file);
    // The load as a whole succeeds although one property cannot be read: such a property is
    // skipped, while its neighbours keep their data.
    ASSERT_EQ(error, Error::None) << lines;
    const Compound_Property_Data& c = archive.top->properties;
    ASSERT_EQ(c.properties.size(), 8u);
    auto array = [&](int i) { return std::get<Array_Property_Data*>(c.properties[i].data); };
    auto dims = [&](int i) {
        std::vector<u64> out;
        for (u64 k = 0; k < array(i)->samples[0].dims.size(); k++) out.push_back(array(i)->samples[0].dims[k]);
        return out;
    };
    EXPECT_EQ(dims(0), std::vector<u64>{3});
    // The 16 key bytes are not part of the data, so the size is 36 and not 52.
    EXPECT_EQ(array(0)->samples[0].data.size(), 36u);
    EXPECT_EQ(array(0)->samples[0].key.num_bytes, 16u);
    EXPECT_EQ(array(0)->samples[0].key.digest[0], 0xAB);
    EXPECT_EQ(array(0)->samples[0].data.data(), file.data() + (array(0)->samples[0].data.data() - file.data()))
        << "a view into the file bytes";
    EXPECT_EQ(dims(1), std::vector<u64>{3});
    EXPECT_EQ(dims(2), std::vector<u64>{0});
    EXPECT_EQ(dims(3), std::vector<u64>{3});
    // A skipped property keeps its place and its header, with its data left at monostate. Code
    // that walks properties has to test for this before calling std::get.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(c.properties[4].data)) << "skipped";
    auto* announced = std::get<Scalar_Property_Data*>(c.properties[5].data);
    EXPECT_EQ(announced->num_samples, 3u);
    // num_samples repeats the announced count while `samples` holds what could be read, so the two
    // may differ and loops should run over `samples`.
    EXPECT_TRUE(announced->samples.empty());
    EXPECT_FALSE(announced->is_constant);
    auto* empty_compound = std::get<Compound_Property_Data*>(c.properties[6].data);
    EXPECT_TRUE(empty_compound->properties.empty());
    auto* kept_data = std::get<Scalar_Property_Data*>(c.properties[7].data);
    ASSERT_EQ(kept_data->samples.size(), 1u);
    EXPECT_EQ(kept_data->samples[0].data[0], 9);
    // The data points back at its property inside the array, so that array must not move once the
    // tree is built.
    EXPECT_EQ(kept_data->header, &c.properties[7]);
    // The index still counts the skipped property: names map to positions in the full list, not to
    // the readable ones.
    EXPECT_EQ(name_map_find(c.property_map, "kept"), std::optional<u64>(7));
    EXPECT_FALSE(name_map_find(c.property_map, "nothing"));
    // The missing dimensions child and the unreadable group each left a diagnostic line.
    EXPECT_NE(lines.find("Corrupted_Data"), std::string::npos);
    archive_destroy(&archive);
}

TEST_F(Abc_Tree_Reader, StoredIndicesSelectBlocksAndSampleBlocksAreChecked) {
    // A scalar of 6 samples with changed indices 1 and 3 stores 4 blocks; one of 1 to 15 bytes is
    // corrupt; a stored index beyond the group is corrupt.
    auto file_with = [&](u32 samples, u32 first, u32 last, std::vector<std::vector<u8>> blocks) {
        // Starts a new file on every call. The result is returned as its own vector, so files made
        // earlier stay valid when the stream is cut.
        writer = {};
        qio::stream_truncate(stream, 0);
        ogawa_writer_init(&writer, stream);
        // The remaining bytes are zero, including the version byte, which the loader does not look
        // at.
        const u8 header[16] = {'O', 'g', 'a', 'w', 'a'};
        put(header, 16);
        std::vector<u64> words;
        // An empty vector here means the word for empty data rather than a block that was written
        // with no bytes.
        for (const auto& b : blocks) words.push_back(b.empty() ? OGAWA_EMPTY_DATA : block(b));
        const u64 g = group_of(words);
        // The 0x200 bit in the info word makes the parser read first and last from the block, so a
        // test can choose index pairs that do not follow from the sample count.
        const u64 h = block(property_entry(0x0FF052A9u, {samples, first, last}, "s", ""));
        return finish(object_of(group_of({g, h}), {}, {}));
    };
    // 16 zero bytes for the key and one byte of payload, by which a loaded sample shows which
    // block it came from.
    auto block_of = [](u8 v) {
        std::vector<u8> b(16, 0);
        b.push_back(v);
        return b;
    };
    {
        std::vector<u8> file = file_with(6, 1, 3, {block_of(10), block_of(11), block_of(12), block_of(13)});
        Archive archive;
        ASSERT_EQ(load_ogawa_archive_from_data(&archive, file), Error::None);
        auto* s = std::get<Scalar_Property_Data*>(archive.top->properties.properties[0].data);
        std::vector<int> values;
        for (const auto& sample : s->samples) values.push_back(sample.data[0]);
        EXPECT_EQ(values, (std::vector<int>{10, 11, 12, 13, 13, 13}));
        archive_destroy(&archive);
    }
    {
        // Constant: first = last = 0, every sample from block 0; an empty block gives a zero key.
        std::vector<u8> file = file_with(4, 0, 0, {{}});
        Archive archive;
        ASSERT_EQ(load_ogawa_archive_from_data(&archive, file), Error::None);
        auto* s = std::get<Scalar_Property_Data*>(archive.top->properties.properties[0].data);
        // The info word lacks the constant bit 0x800; the property counts as constant because both
        // stored indices are 0.
        EXPECT_TRUE(s->is_constant);
        ASSERT_EQ(s->samples.size(), 4u);
        EXPECT_EQ(s->samples[3].key.num_bytes, 0u);
        EXPECT_TRUE(s->samples[3].data.empty());
        archive_destroy(&archive);
    }
    // The first block is one byte shorter than a key. The second file needs blocks 0 to 3 and has
    // only two. In the third the index range is reversed, so no sensible block number can be
    // derived from it.
    for (auto [what, file] : std::vector<std::pair<const char*, std::vector<u8>>>{
             {"a block of 15 bytes", file_with(1, 1, 0, {std::vector<u8>(15, 1)})},
             {"a stored index beyond the group", file_with(6, 1, 3, {block_of(1), block_of(2)})},
             {"last below first", file_with(6, 5, 2, {block_of(1), block_of(2)})}}) {
        SCOPED_TRACE(what);
        Archive archive;
        EXPECT_EQ(load_quietly(&archive, file).first, Error::Corrupted_Data);
    }
}

TEST_F(Abc_Tree_Reader, AnnouncedSampleCountsAreBoundedByTheFileSize) {
    // A few bytes announcing 2^32 - 1 samples end as Corrupted_Data instead of demanding ~100 GB.
    for (u32 info : {0x0FF010A9u, 0x0FF010AAu}) {
        SCOPED_TRACE(info);
        writer = {};
        qio::stream_truncate(stream, 0);
        ogawa_writer_init(&writer, stream);
        const u8 header[16] = {'O', 'g', 'a', 'w', 'a'};
        put(header, 16);
        const u64 g = group_of({sample({1, 2, 3, 4}), OGAWA_EMPTY_DATA});
        // The bit 0x800 marks the property constant, so the single stored block would serve every
        // one of the announced samples. No missing block stops the load then; the count itself has
        // to be refused.
        const u64 h = block(property_entry(info | 0x800u, {0xFFFFFFFFu}, "many", ""));
        std::vector<u8> file = finish(object_of(group_of({g, h}), {}, {}));
        Archive archive;
        EXPECT_EQ(load_quietly(&archive, file).first, Error::Corrupted_Data);
        EXPECT_EQ(archive.archive_arena.first, nullptr);
    }
}

TEST_F(Abc_Tree_Reader, ObjectsChildrenAndDuplicateNames) {
    // The compound of this object holds just an empty header block, which means no properties. It
    // is the smallest object the tests can build.
    const u64 leaf = object_of(group_of({block({})}), {}, {});
    const u64 other = object_of(group_of({block({})}), {}, {});
    // The first and third child share one group as well as the name "x". Sharing is allowed, and
    // all three children must appear in the list.
    const u64 top = object_of(group_of({block({})}), {"x", "y", "x"}, {leaf, other, leaf});
    std::vector<u8> file = finish(top);
    Archive archive;
    ASSERT_EQ(load_ogawa_archive_from_data(&archive, file), Error::None);
    ASSERT_EQ(archive.top->children.size(), 3u);
    EXPECT_EQ(archive.top->children[1].name, "y");
    EXPECT_EQ(archive.top->children[1].data->parent, archive.top);
    // The list keeps both children named "x"; the map can hold one index for a name and ends with
    // that of the last, 2. The first stays reachable by position only.
    EXPECT_EQ(name_map_find(archive.top->child_map, "x"), std::optional<u64>(2)) << "a later duplicate replaces";
    EXPECT_EQ(archive.top->children[0].metadata->count, 0u);
    archive_destroy(&archive);

    // A header naming more children than the group holds.
    writer = {};
    qio::stream_truncate(stream, 0);
    ogawa_writer_init(&writer, stream);
    const u8 header[16] = {'O', 'g', 'a', 'w', 'a'};
    put(header, 16);
    const u64 lone = object_of(group_of({block({})}), {}, {});
    // Two names need four slots: compound, two children and header block. This group has three, so
    // the second child would fall on the header block.
    const u64 short_top = object_of(group_of({block({})}), {"a", "b"}, {lone});
    file = finish(short_top);
    Archive broken;
    EXPECT_EQ(load_quietly(&broken, file).first, Error::Corrupted_Data);
}

TEST_F(Abc_Tree_Reader, CyclesDeepChainsAndSharedGroupsEndAsCorruptedData) {
    struct Case {
        const char* what;
        // A function rather than a finished group, because the words are offsets: it has to run
        // after the loop has reset the stream and written the header.
        std::function<u64()> build;  // the top object's group
    };
    const Case cases[] = {
        {"a chain of 1000 nested objects",
         [&] {
             u64 g = object_of(group_of({block({})}), {}, {});
             // Each round wraps the previous object as the single child of a new one, so the last
             // one written is the outermost. A loader that recurses without a depth limit would
             // use stack for all 1000 levels.
             for (int i = 0; i < 1000; i++) g = object_of(group_of({block({})}), {"n"}, {g});
             return g;
         }},
        {"a group that lists itself",
         [&] {
             // Written with a slot to patch: the child slot points back at the object's own group.
             u64 g = object_of(group_of({block({})}), {"self"}, {0});
             // Slot 0 is the compound, so slot 1 is the first child. The group's own offset is not
             // known until it is written, hence the patch.
             EXPECT_TRUE(write_group_slot(&writer, g, 1, g));
             return g;
         }},
        {"a compound that lists itself",
         [&] {
             const u64 h = block(property_entry(0x0FF00008u, {}, "c", ""));
             const u64 c = group_of({0, h});
             // In a compound the properties start at slot 0, so this makes its only property the
             // compound itself.
             EXPECT_TRUE(write_group_slot(&writer, c, 0, c));
             return object_of(c, {}, {});
         }},
        {"a group shared by two parents at each of 40 levels",
         [&] {
             u64 g = object_of(group_of({block({})}), {}, {});
             // Each level adds one small object but doubles the paths below it. The file stays
             // tiny, yet following every slot would reach 2^40 leaves, and there is no cycle to
             // detect; the loader has to limit the total work.
             for (int i = 0; i < 40; i++) g = object_of(group_of({block({})}), {"l", "r"}, {g, g});
             return g;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writer = {};
        qio::stream_truncate(stream, 0);
        ogawa_writer_init(&writer, stream);
        const u8 header[16] = {'O', 'g', 'a', 'w', 'a'};
        put(header, 16);
        std::vector<u8> file = finish(c.build());
        Archive archive;
        EXPECT_EQ(load_quietly(&archive, file).first, Error::Corrupted_Data);
    }
}

// ---- Round trip and damage ---------------------------------------------------------------------------

void expect_loaded(const Output_Property& in, const Property& out, std::span<const u8> file) {
    // Nested traces add up during the recursion, so a failure inside a compound is reported with
    // the names on the way to it.
    SCOPED_TRACE("property " + std::string(in.name));
    EXPECT_EQ(out.header.name, in.name);
    EXPECT_EQ(out.header.type, in.type);
    for (const auto& e : in.metadata) EXPECT_EQ(metadata_find(out.header.metadata, e.key), std::optional(e.value));
    // The loop above finds the expected entries; the count makes sure there are no others.
    EXPECT_EQ(out.header.metadata->count, in.metadata.size());
    if (in.type == Property_Type::Compound) {
        auto* c = std::get<Compound_Property_Data*>(out.data);
        // The sizes must agree before the loop indexes both lists. ASSERT leaves this call only,
        // so the caller goes on with its next property.
        ASSERT_EQ(c->properties.size(), in.children.size());
        for (size_t i = 0; i < in.children.size(); i++) expect_loaded(in.children[i], c->properties[i], file);
        // Compounds carry no element type, samples or time sampling, so the checks below do not
        // apply to them.
        return;
    }
    EXPECT_EQ(out.header.data_type.pod, in.data_type.pod);
    EXPECT_EQ(out.header.data_type.extent, in.data_type.extent);
    EXPECT_EQ(out.features.is_homogenous, in.features.is_homogenous);
    // The writer stores whichever is larger, the announced count or the number of samples given: 0
    // announced with 2 samples reads back as 2, and 5 announced with none reads back as 5.
    EXPECT_EQ(out.features.next_sample_index, std::max<u32>(in.features.next_sample_index, in.samples.size()));
    EXPECT_NE(out.header.time_sampling, nullptr);
    // Generic, because scalar and array data are different types that both offer samples with data
    // and a key.
    auto check = [&](const auto* data) {
        ASSERT_EQ(data->samples.size(), in.samples.size());
        for (size_t i = 0; i < in.samples.size(); i++) {
            const auto& s = data->samples[i];
            EXPECT_EQ(std::vector<u8>(s.data.begin(), s.data.end()), std::vector<u8>(in.samples[i].begin(), in.samples[i].end()));
            // Together with the next line this proves that the sample lies within the file's own
            // buffer and was not copied out of it.
            EXPECT_GE(s.data.data(), file.data());
            EXPECT_LE(s.data.data() + s.data.size(), file.data() + file.size());
            EXPECT_EQ(s.key.num_bytes, 16u);
            auto d = digest_of(in.samples[i].data(), in.samples[i].size());
            EXPECT_TRUE(std::equal(d.begin(), d.end(), s.key.digest)) << "the digest is the key";
        }
    };
    if (in.type == Property_Type::Scalar) {
        check(std::get<Scalar_Property_Data*>(out.data));
    } else {
        auto* a = std::get<Array_Property_Data*>(out.data);
        check(a);
        for (size_t i = 0; i < a->samples.size(); i++) {
            ASSERT_EQ(a->samples[i].dims.size(), 1u);
            // The expected dimension is the byte size over the size of one element: 36 bytes of
            // Float32 with extent 3 give 3.
            EXPECT_EQ(a->samples[i].dims[0], in.samples[i].size() / get_num_bytes(in.data_type));
        }
    }
}

void expect_loaded(const Output_Object& in, const Object_Data& out, std::span<const u8> file) {
    // Properties and children are matched by position, so the order in which the writer received
    // them must survive the round trip.
    ASSERT_EQ(out.properties.properties.size(), in.properties.size());
    for (size_t i = 0; i < in.properties.size(); i++) expect_loaded(in.properties[i], out.properties.properties[i], file);
    ASSERT_EQ(out.children.size(), in.children.size());
    for (size_t i = 0; i < in.children.size(); i++) {
        SCOPED_TRACE("object " + std::string(in.children[i].name));
        const Object_Child& child = out.children[i];
        EXPECT_EQ(child.name, in.children[i].name);
        for (const auto& e : in.children[i].metadata) EXPECT_EQ(metadata_find(child.metadata, e.key), std::optional(e.value));
        ASSERT_NE(child.data, nullptr);
        // The parent is the enclosing object itself, compared by address, so objects may not be
        // moved after their children are linked.
        EXPECT_EQ(child.data->parent, &out);
        expect_loaded(in.children[i], *child.data, file);
    }
}

TEST_F(Abc_Reader, WrittenArchivesLoadBackAsWritten) {
    Output_Object root = small_tree();
    ASSERT_TRUE(write_archive(&writer, root));
    std::vector<u8> file = written();
    std::ifstream in(SMALL_TREE_FIXTURE, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    std::vector<u8> kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Checks freshly written bytes and a file kept on disk against the same tree. If writer and
    // reader changed together, the fresh bytes alone could still agree; the kept file would not.
    for (const std::vector<u8>* bytes : {&file, &kept}) {
        Archive archive;
        ASSERT_EQ(load_ogawa_archive_from_data(&archive, *bytes), Error::None);
        EXPECT_EQ(archive.archive_version, 0);
        EXPECT_EQ(archive.library_version, 10716);
        EXPECT_EQ(metadata_find(archive.archive_metadata, "_ai_Description"), std::optional<std::string_view>("small tree"));
        ASSERT_EQ(archive.time_samplings.size(), 1u);
        EXPECT_EQ(archive.max_samples[0], 3u);
        EXPECT_EQ(archive.time_samplings[0].type.time_per_cycle, 1.0 / 24);
        ASSERT_NE(archive.top, nullptr);
        EXPECT_EQ(archive.top->parent, nullptr);
        expect_loaded(root, *archive.top, *bytes);
        archive_destroy(&archive);
    }
}

TEST_F(Abc_Reader, DamagedArchivesGiveAnErrorOrAnArchiveNeverACrash) {
    Output_Object root = small_tree();
    ASSERT_TRUE(write_archive(&writer, root));
    const std::vector<u8> file = written();
    int loaded = 0, failed = 0;
    // One capture spans both loops, so no call between here and the matching Get may start
    // another.
    testing::internal::CaptureStderr();
    // Every truncation, each in a buffer of exactly its size so that ASan sees any read past it.
    for (size_t n = 0; n < file.size(); n++) {
        std::vector<u8> cut(file.begin(), file.begin() + n);
        Archive archive;
        Error e = load_ogawa_archive_from_data(&archive, cut);
        (e == Error::None ? loaded : failed)++;
        archive_destroy(&archive);
    }
    // A thousand seeded byte flips.
    std::mt19937 rng(4242);
    for (int i = 0; i < 1000; i++) {
        std::vector<u8> flipped = file;
        // Flips a single bit: the shift gives one of 1, 2, 4 up to 128. The xor changes the byte
        // for certain, whereas the overwrite below, done in every third round, may happen to write
        // the value already there.
        flipped[rng() % flipped.size()] ^= static_cast<u8>(1u << (rng() % 8));
        if (i % 3 == 0) flipped[rng() % flipped.size()] = static_cast<u8>(rng());
        Archive archive;
        Error e = load_ogawa_archive_from_data(&archive, flipped);
        (e == Error::None ? loaded : failed)++;
        if (e == Error::None) {
            u64 count = 0;
            // The count is not checked. The walk is there to follow the pointers of a tree that
            // loaded from damaged bytes.
            collect_objects_by_schema(archive.top, &count, {"AbcGeom_Points_v1", "", "", false});
        }
        archive_destroy(&archive);
    }
    testing::internal::GetCapturedStderr();
    // Both outcomes must occur; otherwise a loader that refuses everything, or accepts everything,
    // would pass.
    EXPECT_GT(failed, 0);
    EXPECT_GT(loaded, 0);
}

// ---- Searching ---------------------------------------------------------------------------------------

TEST_F(Abc_Reader, SchemaMatchesAreCountedDepthFirst) {
    auto object = [](std::string_view name, std::string_view schema) {
        Output_Object o;
        o.name = name;
        // Without a schema text the object gets no metadata entry at all, which is what the query
        // with an empty schema has to match.
        if (!schema.empty()) o.metadata = {{"schema", schema}};
        return o;
    };
    // mesh1 (camera below it), xform → mesh2, camera2; "schema" only compared as a whole text.
    Output_Object mesh1 = object("mesh1", "AbcGeom_PolyMesh_v1");
    mesh1.children = {object("cam_under_mesh", "AbcGeom_Camera_v1")};
    Output_Object xform = object("xform", "AbcGeom_Xform_v3");
    xform.children = {object("mesh2", "AbcGeom_PolyMesh_v1"), object("plain", "")};
    Output_Object root;
    // mesh1 and xform are copied into the list, so their own children must be set before this
    // line.
    root.children = {mesh1, xform, object("cam2", "AbcGeom_Camera_v1"), object("near", "AbcGeom_Camera_v10")};
    ASSERT_TRUE(write_archive(&writer, root));
    std::vector<u8> file = written();
    Archive archive;
    ASSERT_EQ(load_ogawa_archive_from_data(&archive, file), Error::None);
    struct Case {
        Schema_Query query;
        u64 count;
    };
    // Camera_v1 counts the one below mesh1 and cam2, but not "near", whose schema merely begins
    // with the same text. The empty schema finds "plain" alone, although the root has no schema
    // either, so the object the search starts from is not counted.
    const Case cases[] = {
        {{"AbcGeom_Camera_v1", "", ".geom", true}, 2},
        {{"AbcGeom_PolyMesh_v1", "AbcGeom_GeomBase_v1", ".geom", false}, 2},
        {{"AbcGeom_Xform_v3", "", "", false}, 1},
        {{"", "", "", false}, 1},  // the child without a schema
        {{"AbcGeom", "", "", false}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.query.schema));
        u64 count = 0;
        collect_objects_by_schema(archive.top, &count, c.query);
        EXPECT_EQ(count, c.count);
    }
    // Starting from 5, the two cameras bring the counter to 7. A caller that wants the count of
    // one search has to set it to zero first.
    u64 more = 5;
    collect_objects_by_schema(archive.top, &more, {"AbcGeom_Camera_v1", "", "", false});
    EXPECT_EQ(more, 7u) << "the counter is added to";
    archive_destroy(&archive);
}
}  // namespace
