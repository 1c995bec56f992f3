/*
 * Tests the Alembic writer from the bottom up: positioned writes, container groups and data
 * blocks, object headers, properties and samples, then the helpers that turn particle arrays into
 * properties. Output goes to an in-memory fake device that records its transfers and can be told
 * to shorten or refuse them. Layout tests take the bytes written so far, follow the group slots
 * with a Walker and compare blocks, offsets and digests with expected values. Failure tests look
 * at the recorded transfers instead, to show where writing stopped. Samples are views, so the
 * arrays behind them must stay alive until the write is done.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "abc_fixture.h"
#include "core/hash.h"
#include "qam/abc/abc.h"
#include "qio/qio.h"

namespace {

using namespace abc_test;
using qio::File_Flag;
using qio_test::Fake_Disk;

// ---- The output record -----------------------------------------------------------------------------

class Abc_Output : public qio_test::Qio_Test {
protected:
    // Holds the bytes and the list of transfers. The limits max_write and write_budget are set by
    // single tests to force short or refused writes.
    Fake_Disk disk;
    // Stays null if opening fails, which TearDown checks before it cleans up.
    qio::Stream* stream = nullptr;
    // The record under test. It borrows the stream, which the fixture cleans up.
    Ogawa_Output output;

    // The base fixture is set up first, since the mount and the stream are made on top of it. The
    // stream is opened for reading as well as writing and is created if missing.
    void SetUp() override {
        Qio_Test::SetUp();
        stream = open_on(mount_fake(&disk), "f", File_Flag::READ | File_Flag::WRITE | File_Flag::CREATE);
        ASSERT_NE(stream, nullptr);
        output.stream = stream;
    }
    // Runs in the reverse order of SetUp: the stream goes before the base fixture. The null check
    // matters because gtest calls TearDown even when a fatal assertion ended SetUp early.
    void TearDown() override {
        if (stream) qio::stream_cleanup(stream, false);
        Qio_Test::TearDown();
    }
    std::string content() const { return std::string(disk.bytes.begin(), disk.bytes.end()); }
};

// An offset may be anything from 0 to the current size, so the output can never have a gap. With 6
// bytes written, offset 6 appends and offset 7 is refused. After a write the stream stands right
// behind the last byte written: 2 bytes at offset 1 leave it at 3, not at the end.
TEST_F(Abc_Output, WritesAtOrBeforeTheEndButNeverPastIt) {
    ASSERT_TRUE(ogawa_write_at(&output, "abcd", 4, 0));
    EXPECT_EQ(stream->position, 4);
    // At the size: appends.
    EXPECT_TRUE(ogawa_write_at(&output, "ef", 2, 4));
    EXPECT_EQ(content(), "abcdef");
    // Inside: overwrites.
    EXPECT_TRUE(ogawa_write_at(&output, "XY", 2, 1));
    EXPECT_EQ(content(), "aXYdef");
    EXPECT_EQ(stream->position, 3);
    // Past the size by one: refused without touching the stream, which stays usable.
    const u64 calls = disk.calls.size();
    EXPECT_FALSE(ogawa_write_at(&output, "g", 1, 7));
    EXPECT_FALSE(ogawa_write_zeros(&output, 1, 7));
    // An unchanged call count shows that the refusal comes before any transfer, and the stream's
    // good flag is left alone, so the append at 6 still works.
    EXPECT_EQ(disk.calls.size(), calls);
    EXPECT_TRUE(stream->good);
    EXPECT_TRUE(ogawa_write_at(&output, "g", 1, 6));
    EXPECT_EQ(content(), "aXYdefg");
}

// A device may take fewer bytes than it is given, and the write goes on from where it stopped.
// With at most 3 bytes per transfer, 8 bytes go out as 3, 3 and 2, at offsets 0, 3 and 6.
TEST_F(Abc_Output, RepeatsShortTransfers) {
    disk.max_write = 3;
    ASSERT_TRUE(ogawa_write_at(&output, "12345678", 8, 0));
    EXPECT_EQ(content(), "12345678");
    ASSERT_EQ(disk.count('w'), 3u);
    EXPECT_EQ(disk.calls[0].offset, 0u);
    EXPECT_EQ(disk.calls[1].offset, 3u);
    EXPECT_EQ(disk.calls[2].offset, 6u);
}

// The pieces follow from the count alone: as many eights as fit, then at most one each of 4, 2 and
// 1. So 23 gives 8, 8, 4, 2, 1 and 6 gives 4, 2. The three bytes written first make the runs start
// at unaligned offsets, which must not change the split.
TEST_F(Abc_Output, ZerosArriveInPiecesOfEightFourTwoAndOne) {
    ASSERT_TRUE(ogawa_write_at(&output, "abc", 3, 0));
    disk.calls.clear();
    struct Case {
        u64 count;
        std::vector<u64> pieces;
    };
    const Case cases[] = {{15, {8, 4, 2, 1}}, {8, {8}}, {23, {8, 8, 4, 2, 1}}, {6, {4, 2}}, {1, {1}}, {0, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        disk.calls.clear();
        // Each case appends behind the one before it, so the start is taken anew: 3 for the first
        // case, 18 for the second, 26 for the third.
        const u64 at = disk.bytes.size();
        ASSERT_TRUE(ogawa_write_zeros(&output, c.count, at));
        std::vector<u64> pieces;
        u64 expected_offset = at;
        for (const auto& call : disk.calls) {
            ASSERT_EQ(call.kind, 'w');
            // The pieces must follow each other without gap or overlap, so the expected offset
            // advances by the size of each recorded transfer.
            EXPECT_EQ(call.offset, expected_offset);
            expected_offset += call.size;
            pieces.push_back(call.size);
        }
        EXPECT_EQ(pieces, c.pieces);
        EXPECT_EQ(disk.bytes.size(), at + c.count);
        for (u64 i = at; i < disk.bytes.size(); i++) EXPECT_EQ(disk.bytes[i], 0);
    }
}

// Failure is sticky. A budget of 5 lets the first 4 bytes through and one byte of the next 4; the
// following transfer returns 0 and the stream is marked failed. From then on the stream's flag
// decides, not the state of the device.
TEST_F(Abc_Output, AFailedStreamFailsEveryLaterWriteAndNothingIsRetried) {
    disk.write_budget = 5;
    EXPECT_TRUE(ogawa_write_at(&output, "abcd", 4, 0));
    // The device takes one byte of the next write, then nothing: the stream is marked failed.
    EXPECT_FALSE(ogawa_write_at(&output, "efgh", 4, 4));
    EXPECT_FALSE(stream->good);
    const u64 calls = disk.calls.size();
    EXPECT_EQ(disk.calls.back().result, 0u);
    disk.write_budget = ~u64{0};  // the device would take bytes again: the stream still refuses
    EXPECT_FALSE(ogawa_write_at(&output, "x", 1, 0));
    EXPECT_FALSE(ogawa_write_zeros(&output, 15, 0));
    EXPECT_EQ(disk.calls.size(), calls) << "no transfer after the failure";
    // A count of 0 succeeds whatever the stream's state, and writes nothing.
    EXPECT_TRUE(ogawa_write_at(&output, "x", 0, 0));
    // Offset 1000 lies far past the 5 bytes on the device, yet the call succeeds: with a count of
    // 0 the rule about offsets is not applied either.
    EXPECT_TRUE(ogawa_write_zeros(&output, 0, 1000));
    EXPECT_EQ(disk.calls.size(), calls);
    EXPECT_EQ(content(), "abcde");
}

// The check of an offset needs the current size, so a size that can't be read must fail the write.
// Offset 0 would be valid in a new file, which leaves the failed query as the reason for the
// refusal.
TEST_F(Abc_Output, AFailedSizeQueryMarksTheStreamFailed) {
    // The same driver, but its size query fails.
    static qio::Mount_Operations no_stat = qio_test::fake_operations();
    // The copied table gets its own name, the one the mount below asks for.
    no_stat.name = "no_stat";
    // An empty result stands for the failed query; the other operations stay those of the fake
    // driver.
    no_stat.stat = [](qio::Mount*, qio::File*) -> qio::Result<u64> { return {}; };
    Fake_Disk other;
    qio::Mount* m = must_mount("no_stat", &no_stat, qio::Mount_Request::from_pointer(0, &other));
    qio::Stream* s = open_on(m, "f", File_Flag::WRITE | File_Flag::CREATE);
    ASSERT_NE(s, nullptr);
    Ogawa_Output o;
    o.stream = s;
    EXPECT_FALSE(ogawa_write_at(&o, "a", 1, 0));
    EXPECT_FALSE(s->good);
    // The write must stop before the device sees any byte.
    EXPECT_EQ(other.count('w'), 0u);
    // TearDown only knows the fixture's own stream, so this one is cleaned up here.
    qio::stream_cleanup(s, false);
}

// ---- Container primitives --------------------------------------------------------------------------

using Abc_Container = Abc_Test;

// A group is an 8-byte child count followed by one 8-byte slot per child, starting at a multiple
// of 8. From position 5 the padding leads to 8, and 8 + 24 more bytes end at 40. Slots start as
// zero because the children's offsets are not known until they are written.
TEST_F(Abc_Container, GroupsArePaddedToEightAndHaveZeroedSlots) {
    put("abcde", 5);
    auto group = write_group(&writer, 3);
    ASSERT_TRUE(group);
    EXPECT_EQ(*group, 8u);
    EXPECT_EQ(writer.position, 8u + 8 + 24);
    std::vector<u8> expected = {'a', 'b', 'c', 'd', 'e', 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
    expected.resize(40, 0);
    EXPECT_EQ(written(), expected);
    // Slots are filled by positioned writes at offset + 8 + 8·index; the position stays.
    ASSERT_TRUE(write_group_slot(&writer, *group, 2, 0x8000000000000123ull));
    EXPECT_EQ(writer.position, 40u);
    Walker walk{written()};
    // Slot 2 lies at 8 + 8 + 16 = 32, the last eight bytes of the group. The value has its top bit
    // set and must come back whole, with its neighbours still zero.
    EXPECT_EQ(walk.group(8), (std::vector<u64>{0, 0, 0x8000000000000123ull}));
    // A group of no children costs nothing and is offset 0.
    auto empty = write_group(&writer, 0);
    ASSERT_TRUE(empty);
    // Offset 0 is a valid result here, not a failure, so callers must test the optional and not
    // the value in it.
    EXPECT_EQ(*empty, 0u);
    EXPECT_EQ(writer.position, 40u);
    EXPECT_EQ(written().size(), 40u);
}

// A block is an 8-byte size followed by its bytes. The size isn't known at the start, so
// begin_data remembers where it goes and end_data fills it in. Offsets are returned with
// OGAWA_DATA_BIT set, which tells a data block from a group in a slot.
TEST_F(Abc_Container, DataBlocksPatchTheirSizeAndAnEmptyOneCostsNothing) {
    put("x", 1);
    ASSERT_TRUE(begin_data(&writer));
    EXPECT_EQ(writer.pending_size_offset, 8u);
    EXPECT_EQ(writer.pending_data_start, 16u);
    auto empty = end_data(&writer);
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, OGAWA_EMPTY_DATA);
    EXPECT_EQ(writer.position, 8u) << "the placeholder is taken back";
    EXPECT_EQ(writer.pending_size_offset, 0u);
    EXPECT_EQ(writer.pending_data_start, 0u);

    // The next block starts where the empty one would have.
    ASSERT_TRUE(begin_data(&writer));
    put("hello", 5);
    auto block = end_data(&writer);
    ASSERT_TRUE(block);
    EXPECT_EQ(*block, 8u | OGAWA_DATA_BIT);
    // The size field takes 8 to 16 and the five bytes end at 21. The end of a block isn't padded;
    // the next block pads its own start.
    EXPECT_EQ(writer.position, 21u);
    Walker walk{written()};
    EXPECT_EQ(walk.data(*block), (std::vector<u8>{'h', 'e', 'l', 'l', 'o'}));

    // A 4-byte integer block, padded first.
    auto version = write_i32_data(&writer, 10716);
    ASSERT_TRUE(version);
    // From 21 the padding leads to 24; the size field and the 4-byte value then end at 36.
    EXPECT_EQ(*version, 24u | OGAWA_DATA_BIT);
    EXPECT_EQ(writer.position, 36u);
    // The walker reads from the bytes it was given, so it needs the new content before it can find
    // the new block.
    walk.file = written();
    // 10716 is 0x29DC, stored with its low byte first.
    EXPECT_EQ(walk.data(*version), (std::vector<u8>{0xDC, 0x29, 0, 0}));
    EXPECT_EQ(walk.file[21], 0);
    EXPECT_EQ(walk.file[23], 0);
}

// Each digest takes 16 bytes and is written without padding or size field, so two of them end at
// position 32. The first input is the number 32, the size of a header block that holds just the
// two digests.
TEST_F(Abc_Container, SampleDigestIsSpookyHashOfTheBytes) {
    // The digest of the 8 bytes 20 00 .. 00 and of 16 zero bytes: the two digests of an object
    // without children.
    const u8 size32[8] = {0x20};
    const u8 zeros[16] = {};
    ASSERT_TRUE(write_sample_digest(&writer, size32));
    ASSERT_TRUE(write_sample_digest(&writer, zeros));
    EXPECT_EQ(writer.position, 32u);
    EXPECT_EQ(written(), hex_bytes("038b64445d9f0bcbdcb8e92f4207c724b8613a84801a46c691ba1681b66ddf56"));
}

// ---- Object header blocks --------------------------------------------------------------------------

using Abc_Objects = Abc_Tree_Test;

// Pins the order on disk. The group at 16 has a count and two slots and ends at 40; the header
// block takes 8 + 32 bytes and ends at 80; the compound's group takes 8 + 8 and ends at 96.
TEST_F(Abc_Objects, AnObjectWithoutChildrenWritesTheTwoDigestsAlone) {
    auto group = write_object_headers(&writer, {}, {});
    ASSERT_TRUE(group);
    EXPECT_EQ(*group, 16u);
    Walker walk{written()};
    // The first slot is the object's compound property and the last one its header block. Children
    // come between them, so two slots mean no children.
    std::vector<u64> slots = walk.group(16);
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[1], 40u | OGAWA_DATA_BIT);
    EXPECT_EQ(walk.data(slots[1]),
              hex_bytes("038b64445d9f0bcbdcb8e92f4207c724b8613a84801a46c691ba1681b66ddf56"));
    // Slot 0: the compound property of no properties, a group of one slot holding the empty block.
    EXPECT_EQ(slots[0], 80u);
    // Even a compound without properties has a group, since its header block always takes the last
    // slot. The slot holds the empty-data value because that block has no bytes.
    EXPECT_EQ(walk.group(80), std::vector<u64>{OGAWA_EMPTY_DATA});
    EXPECT_EQ(writer.position, 96u);
}

// The 42 bytes are an entry of 4 + 1 + 1 + 4 = 10 for name length, name, index and metadata
// length, plus two digests of 16 each.
TEST_F(Abc_Objects, OneChildWithoutMetadataWritesA42ByteBlock) {
    Output_Object child;
    child.name = "a";
    auto group = write_object_headers(&writer, {}, std::span<const Output_Object>(&child, 1));
    ASSERT_TRUE(group);
    Walker walk{written()};
    std::vector<u64> slots = walk.group(*group);
    ASSERT_EQ(slots.size(), 3u);
    std::vector<u8> block = walk.data(slots[2]);
    ASSERT_EQ(block.size(), 42u);
    // Name length, name, the inline-metadata index 255, metadata length 0.
    EXPECT_EQ(std::vector<u8>(block.begin(), block.begin() + 10), (std::vector<u8>{1, 0, 0, 0, 'a', 255, 0, 0, 0, 0}));
    // First digest over the block's size (42) and the entry; second over 16 zero bytes.
    std::vector<u8> covered = {42, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'a', 255, 0, 0, 0, 0};
    auto first = digest_of(covered.data(), covered.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), block.begin() + 10));
    EXPECT_EQ(std::vector<u8>(block.begin() + 26, block.end()), hex_bytes("b8613a84801a46c691ba1681b66ddf56"));
    // The child's own group follows its parent's compound.
    Read_Object read = walk.object(*group);
    ASSERT_EQ(read.children.size(), 1u);
    EXPECT_EQ(read.children[0].name, "a");
    EXPECT_GT(read.children[0].group, slots[0]);
}

// The first digest depends on the names and metadata of an object's children, not on where they
// lie in the file: parents 0 and 1 are at different offsets and must still agree.
TEST_F(Abc_Objects, ChildHeadersCarryInlineMetadataAndEqualChildrenGiveEqualDigests) {
    List<Output_Object> children(2);
    children[0].name = "points";
    children[0].metadata = {{"schema", "AbcGeom_Points_v1"}, {"schemaObjTitle", "AbcGeom_Points_v1:.geom"}};
    children[1].name = "xform";
    // Two parents with the same children get the same first digest; different children another.
    List<Output_Object> parents(3);
    parents[0].children = children;
    parents[1].children = children;
    parents[2].children = children;
    // The new name has the same length as the old one, so block sizes stay equal and the digest
    // can differ only through the name's bytes.
    parents[2].children[1].name = "xforn";
    auto group = write_object_headers(&writer, {}, parents);
    ASSERT_TRUE(group);
    Walker walk{written()};
    Read_Object read = walk.object(*group);
    ASSERT_EQ(read.children.size(), 3u);
    expect_same(parents[1], read.children[1]);
    EXPECT_EQ(read.children[0].children[0].metadata, "schema=AbcGeom_Points_v1;schemaObjTitle=AbcGeom_Points_v1:.geom");

    // The header block is in the last slot of an object's group, and its last 32 bytes are the two
    // digests.
    auto digests = [&](const Read_Object& o) {
        std::vector<u8> block = walk.data(walk.group(o.group).back());
        return std::vector<u8>(block.end() - 32, block.end());
    };
    EXPECT_EQ(digests(read.children[0]), digests(read.children[1]));
    EXPECT_NE(digests(read.children[0]), digests(read.children[2]));
    // The second digest is the same everywhere.
    for (const Read_Object& o : {read, read.children[0], read.children[0].children[1]}) {
        std::vector<u8> d = digests(o);
        EXPECT_EQ(std::vector<u8>(d.begin() + 16, d.end()), hex_bytes("b8613a84801a46c691ba1681b66ddf56"));
    }
    // The scratch buffer keeps its room between objects.
    EXPECT_GE(writer.scratch.capacity(), 16384u);
}

// ---- Property headers and samples ------------------------------------------------------------------

using Abc_Properties = Abc_Tree_Test;

// Builds a property without samples, metadata or children; the tests add what they need.
Output_Property make_property(std::string_view name, Property_Type type, Plain_Old_Data_Type pod, u8 extent) {
    Output_Property p;
    p.name = name;
    p.type = type;
    p.data_type = {pod, extent};
    return p;
}

// The rows show how the info word changes: the lowest two bits are 0 for compound, 1 for scalar
// and 2 for array, and homogenous adds 0x400. The count written is the larger of the announced and
// the carried number of samples, so 5 and 1 give 5, while 2 and 3 give 3. A differing count
// doesn't change the info word.
TEST_F(Abc_Properties, InfoWordsAndSampleCounts) {
    struct Case {
        const char* what;
        Property_Type type;
        bool homogenous;
        u32 next_sample_index;
        int samples;
        u32 info;
        u32 count;  // the sample count written, none for a compound
    };
    const Case cases[] = {
        {"scalar", Property_Type::Scalar, false, 0, 1, 0x0FF030A9u, 1},
        {"array", Property_Type::Array, false, 0, 1, 0x0FF030AAu, 1},
        {"compound", Property_Type::Compound, false, 0, 0, 0x0FF00008u, 0},
        {"homogenous scalar", Property_Type::Scalar, true, 0, 0, 0x0FF034A9u, 0},
        {"homogenous array", Property_Type::Array, true, 0, 0, 0x0FF034AAu, 0},
        {"homogenous compound", Property_Type::Compound, true, 0, 0, 0x0FF00408u, 0},
        {"announced more than carried", Property_Type::Scalar, false, 5, 1, 0x0FF030A9u, 5},
        {"carried more than announced", Property_Type::Array, false, 2, 3, 0x0FF030AAu, 3},
    };
    static const f32 xyz[3] = {1, 2, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Output_Property p = make_property("v", c.type, Plain_Old_Data_Type::Float32, 3);
        p.features.is_homogenous = c.homogenous;
        p.features.next_sample_index = c.next_sample_index;
        // All samples of a case view the same static array; only their number matters here.
        for (int i = 0; i < c.samples; i++) p.samples.emplace_back(reinterpret_cast<const u8*>(xyz), sizeof xyz);
        const u64 start = writer.position;
        auto group = write_compound_property(&writer, std::span<const Output_Property>(&p, 1));
        ASSERT_TRUE(group);
        Walker walk{written()};
        // A compound's header block sits in the last slot of its group, behind the slots of its
        // properties.
        std::vector<u8> header = walk.data(walk.group(*group).back());
        std::vector<u8> expected(4);
        std::memcpy(expected.data(), &c.info, 4);
        // A compound has no samples, so its header goes straight from the info word to the name.
        if (c.type != Property_Type::Compound) {
            expected.resize(8);
            std::memcpy(expected.data() + 4, &c.count, 4);
        }
        // Name length 1 in four bytes, the name itself, then a metadata length of 0 in four bytes.
        // A scalar or array header is thus 4 + 4 + 9 = 17 bytes, a compound's 13.
        for (u8 b : {1, 0, 0, 0, int{'v'}, 0, 0, 0, 0}) expected.push_back(b);
        EXPECT_EQ(header, expected);
        EXPECT_GT(writer.position, start);
    }
}

// Writes every kind of sample side by side and reads it back: a scalar, arrays with several
// samples or an empty one, properties without samples, and a string.
TEST_F(Abc_Properties, ScalarAndArraySamplesWithDigestsAndDimensions) {
    static const f64 bounds[6] = {-1, -2, -3, 1, 2, 3};
    static const f32 points[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    static const u16 halves[4] = {1, 2, 3, 4};
    List<Output_Property> props;
    props.push_back(make_property(".selfBnds", Property_Type::Scalar, Plain_Old_Data_Type::Float64, 6));
    props.back().samples.emplace_back(reinterpret_cast<const u8*>(bounds), sizeof bounds);
    props.push_back(make_property("P", Property_Type::Array, Plain_Old_Data_Type::Float32, 3));
    props.back().samples.emplace_back(reinterpret_cast<const u8*>(points), sizeof points);
    props.back().samples.emplace_back(reinterpret_cast<const u8*>(points), 0);
    props.back().samples.emplace_back(reinterpret_cast<const u8*>(points), 12);
    props.push_back(make_property("none", Property_Type::Scalar, Plain_Old_Data_Type::Int32, 1));
    props.push_back(make_property("none_array", Property_Type::Array, Plain_Old_Data_Type::Int32, 1));
    props.push_back(make_property("h", Property_Type::Array, Plain_Old_Data_Type::Float16, 2));
    props.back().samples.emplace_back(reinterpret_cast<const u8*>(halves), sizeof halves);
    props.push_back(make_property("name", Property_Type::Scalar, Plain_Old_Data_Type::String, 1));
    // The size of 6 includes the terminating zero, which belongs to a stored string.
    props.back().samples.emplace_back(reinterpret_cast<const u8*>("hello"), 6);

    auto group = write_compound_property(&writer, props);
    ASSERT_TRUE(group);
    Walker walk{written()};
    std::vector<Read_Property> read = walk.compound(*group);
    ASSERT_EQ(read.size(), props.size());
    for (size_t i = 0; i < props.size(); i++) expect_same(props[i], read[i]);
    // Dimensions are element counts: bytes / (element size × extent).
    EXPECT_EQ(read[1].dims, (std::vector<std::vector<u64>>{{3}, {0}, {1}}));
    EXPECT_EQ(read[4].dims, (std::vector<std::vector<u64>>{{2}}));
    // A sample of no bytes is a block of its digest alone: the digest of the empty input.
    std::vector<u64> p_slots = walk.group(read[1].group);
    // Each array sample takes two slots, its data and its dimensions, so three samples make six
    // and slot 2 is the data of the second, empty sample.
    ASSERT_EQ(p_slots.size(), 6u);
    std::vector<u8> empty_sample = walk.data(p_slots[2]);
    auto empty_digest = digest_of(nullptr, 0);
    EXPECT_EQ(empty_sample, std::vector<u8>(empty_digest.begin(), empty_digest.end()));
}

// An array's dimensions come from dividing its bytes by element size × extent. Strings have no
// fixed element size, an unknown type has none at all, and an extent of 0 would make the divisor
// 0.
TEST_F(Abc_Properties, ArraysWhoseElementCountCannotBeWrittenAreRefused) {
    static const u8 bytes[8] = {'a', 0, 'b', 0};
    struct Case {
        Plain_Old_Data_Type pod;
        u8 extent;
    };
    const Case cases[] = {{Plain_Old_Data_Type::String, 1},
                          {Plain_Old_Data_Type::Wstring, 1},
                          {Plain_Old_Data_Type::Float32, 0},
                          {Plain_Old_Data_Type::Unknown, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.pod));
        List<Output_Property> props;
        // A valid property comes first, so a check made only on reaching the bad one would already
        // have written something. The unchanged position and size show that the whole list is
        // checked beforehand.
        props.push_back(make_property("ok", Property_Type::Scalar, Plain_Old_Data_Type::Int32, 1));
        props.push_back(make_property("bad", Property_Type::Array, c.pod, c.extent));
        props.back().samples.emplace_back(bytes, sizeof bytes);
        const u64 before = writer.position;
        const u64 size_before = written().size();
        EXPECT_FALSE(write_compound_property(&writer, props));
        EXPECT_EQ(writer.position, before);
        EXPECT_EQ(written().size(), size_before) << "nothing of the compound is written";
        // Inside a nested compound the refusal reaches the top.
        Output_Property outer = make_property("outer", Property_Type::Compound, Plain_Old_Data_Type::Boolean, 0);
        outer.children = props;
        EXPECT_FALSE(write_compound_property(&writer, std::span<const Output_Property>(&outer, 1)));
        EXPECT_FALSE(write_object_headers(&writer, std::span<const Output_Property>(&outer, 1), {}));
    }
}

TEST_F(Abc_Properties, AFailedWriteEndsTheTreeAtOnce) {
    // A tree written to a device that stops taking bytes at some point: every stopping point gives
    // false, and the writer makes no transfer after the failing one.
    static const f32 values[4] = {1, 2, 3, 4};
    List<Output_Property> props;
    ASSERT_TRUE(add_vector(&props, values, 1));
    ASSERT_TRUE(add_scalar(&props, "density", values, 4));
    List<Output_Object> children(2);
    children[0].name = "a";
    children[0].properties = props;
    children[1].name = "b";

    // The whole tree's size on a device that takes everything.
    ASSERT_TRUE(write_object_headers(&writer, props, children));
    const u64 full = written().size();

    // The budgets start at 0, where the very first transfer fails. Others may run out in the
    // middle of a transfer: that one is then short but counts as progress, and the attempt to send
    // the rest returns 0.
    for (u64 budget : {u64{0}, u64{7}, u64{100}, full / 2, full - 1}) {
        SCOPED_TRACE(budget);
        Fake_Disk disk;
        disk.write_budget = budget;
        std::string label = "fake" + std::to_string(budget);
        qio::Stream* s = open_on(mount_fake(&disk, label), "f", File_Flag::WRITE | File_Flag::CREATE);
        ASSERT_NE(s, nullptr);
        Ogawa_Writer w;
        ogawa_writer_init(&w, s);
        EXPECT_FALSE(write_object_headers(&w, props, children));
        ASSERT_FALSE(disk.calls.empty());
        EXPECT_EQ(disk.calls.back().result, 0u) << "the failing transfer is the last one";
        u64 failures = 0;
        for (const auto& c : disk.calls) failures += c.result == 0;
        // Exactly one transfer with result 0 means the failure was passed up through all nested
        // writes, with no retry and no attempt at later children.
        EXPECT_EQ(failures, 1u);
        qio::stream_cleanup(s, false);
    }
}

// ---- Particle attributes ---------------------------------------------------------------------------

using Abc_Particles = Abc_Tree_Test;

// The count is the number of particles, not of floats: 2 vectors are 6 floats or 24 bytes, 2
// scalars are 8 bytes. The caller's arrays must therefore outlive the properties made from them.
TEST_F(Abc_Particles, VectorAndScalarPropertiesViewTheCallersArrays) {
    static const f32 texture[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    static const f32 density[2] = {7, 8};
    qio_test::captured_logs().clear();
    List<Output_Property> props;
    ASSERT_TRUE(add_vector(&props, texture, 2));
    ASSERT_TRUE(add_scalar(&props, "density", density, 2));
    ASSERT_EQ(props.size(), 2u);

    const Output_Property& v = props[0];
    EXPECT_EQ(v.name, "texture");
    EXPECT_EQ(v.type, Property_Type::Array);
    EXPECT_EQ(v.data_type.pod, Plain_Old_Data_Type::Float32);
    EXPECT_EQ(v.data_type.extent, 3);
    ASSERT_EQ(v.samples.size(), 1u);
    EXPECT_EQ(v.samples[0].data(), reinterpret_cast<const u8*>(texture)) << "a view, not a copy";
    EXPECT_EQ(v.samples[0].size(), 24u);
    EXPECT_FALSE(v.features.is_homogenous);
    EXPECT_EQ(v.features.next_sample_index, 0u);
    EXPECT_TRUE(v.children.empty());

    const Output_Property& s = props[1];
    EXPECT_EQ(s.name, "density");
    EXPECT_EQ(s.data_type.extent, 1);
    EXPECT_EQ(s.samples[0].data(), reinterpret_cast<const u8*>(density));
    EXPECT_EQ(s.samples[0].size(), 8u);

    // The metadata texts, in the table's key order.
    const std::string texture_text =
        "arrayExtent=1;geoScope=var;interpretation=vector;isGeomParam=true;podExtent=3;podName=float32_t";
    const std::string density_text = "arrayExtent=1;geoScope=var;isGeomParam=true;podExtent=1;podName=float32_t";
    // The texts differ in length by 22, which is exactly "interpretation=vector;", a pair the
    // scalar doesn't carry.
    EXPECT_EQ(texture_text.size(), 95u);
    EXPECT_EQ(density_text.size(), 73u);
    EXPECT_EQ(metadata_text(v.metadata), texture_text);
    EXPECT_EQ(metadata_text(s.metadata), density_text);

    // As written: the header block holds the length fields 95 and 73 before the texts; the one
    // sample of each has its element count, 2, as dimensions.
    auto group = write_compound_property(&writer, props);
    ASSERT_TRUE(group);
    Walker walk{written()};
    std::vector<Read_Property> read = walk.compound(*group);
    ASSERT_EQ(read.size(), 2u);
    expect_same(props[0], read[0]);
    expect_same(props[1], read[1]);
    EXPECT_EQ(read[0].samples, 1u);
    EXPECT_EQ(read[0].dims, (std::vector<std::vector<u64>>{{2}}));
    EXPECT_EQ(read[1].dims, (std::vector<std::vector<u64>>{{2}}));
    std::vector<u8> header = walk.data(walk.group(*group).back());
    const u32 texture_length = 95;
    std::vector<u8> needle(4);
    std::memcpy(needle.data(), &texture_length, 4);
    // Joining length and text makes the search succeed only if the text follows its length field
    // directly.
    needle.insert(needle.end(), texture_text.begin(), texture_text.end());
    EXPECT_NE(std::search(header.begin(), header.end(), needle.begin(), needle.end()), header.end());

    // The information lines.
    std::vector<std::string> info;
    for (const auto& line : qio_test::captured_logs()) {
        if (line.level == core::Info) info.push_back(line.text);
    }
    EXPECT_EQ(info, (std::vector<std::string>{"writing vector: texture add_vector", "writing scalar: density add_scalar"}));
}

// A count of 0 is a success that leaves the list and the log untouched. The pointer may then be
// null, as in the vector call.
TEST_F(Abc_Particles, NoParticlesAddNothingAndSucceed) {
    List<Output_Property> props;
    static const f32 one = 1;
    qio_test::captured_logs().clear();
    EXPECT_TRUE(add_vector(&props, nullptr, 0));
    EXPECT_TRUE(add_scalar(&props, "age", &one, 0));
    EXPECT_TRUE(props.empty());
    EXPECT_TRUE(qio_test::captured_logs().empty());
}

// An allocator that refuses every allocation.
void* refusing_allocator(void*, core::Allocator_Mode mode, usize, usize, void*, usize) {
    (void)mode;
    return nullptr;
}

// Two different allocations can fail: those inside the new property and the growth of the list
// that receives it. In both cases the caller gets false and the list keeps what it had.
TEST_F(Abc_Particles, APropertyThatCannotBeMadeIsReportedMissing) {
    static const f32 values[3] = {1, 2, 3};
    const core::Allocator refusing{refusing_allocator, nullptr};

    // The property's own lists come from the calling context's allocator, which refuses.
    List<Output_Property> props;
    ASSERT_TRUE(add_scalar(&props, "size", values, 3));
    const core::Allocator saved = core::context().allocator;
    core::context().allocator = refusing;
    // The results are kept in variables so that the normal allocator is back in place before any
    // check runs.
    bool added_vector = add_vector(&props, values, 1);
    bool added_scalar = add_scalar(&props, "age", values, 3);
    core::context().allocator = saved;
    EXPECT_FALSE(added_vector);
    EXPECT_FALSE(added_scalar);
    ASSERT_EQ(props.size(), 1u) << "nothing is appended for a property that could not be made";
    EXPECT_EQ(props[0].name, "size");

    // The list itself cannot grow.
    List<Output_Property> full{List_Allocator<Output_Property>(refusing)};
    EXPECT_FALSE(add_scalar(&full, "density", values, 3));
    EXPECT_TRUE(full.empty());
}

}  // namespace
