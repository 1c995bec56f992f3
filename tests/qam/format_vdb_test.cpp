// The "VDB" rows' file header, volume record and release, typed value transfers and metadata entry
// list. Leaks are caught by the sanitizer build's leak checker.
#include <cstring>
#include <new>

#include "core/virtual_arena.h"
#include "qam/vdb_fixture.h"

namespace {

using namespace qam_vdb_test;
using qam::Volume;

// ---- Typed values ------------------------------------------------------------------------------

class Vdb_Values : public Vdb_Test {};

// Each case gets its own disk, mount and stream, so position, byte counter and contents all start
// from nothing. The lowest byte goes first: 0x56444220 written as an i64 is 20 42 44 56 and then
// four zero bytes, and -2 is stored in two's complement as FE FF FF FF.
TEST_F(Vdb_Values, WritesAreLittleEndianAtTheirNaturalWidth) {
    struct Case {
        const char* name;
        bool (*write)(qio::Stream*);
        std::vector<u8> bytes;
    } cases[] = {
        {"i32 224", [](qio::Stream* s) { return qam::write_value_i32(s, 224); }, {0xE0, 0, 0, 0}},
        {"i64 magic", [](qio::Stream* s) { return qam::write_value_i64(s, 0x56444220); },
         {0x20, 0x42, 0x44, 0x56, 0, 0, 0, 0}},
        {"f32 1.0", [](qio::Stream* s) { return qam::write_value_f32(s, 1.0f); }, {0, 0, 0x80, 0x3F}},
        {"f64 1.0", [](qio::Stream* s) { return qam::write_value_f64(s, 1.0); }, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"u8 200", [](qio::Stream* s) { return qam::write_value_u8(s, 200); }, {200}},
        {"i32 -2", [](qio::Stream* s) { return qam::write_value_i32(s, -2); }, {0xFE, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        qio_test::Fake_Disk disk;
        qio::Mount* m = mount_fake(&disk, "w");
        qio::Stream* s = open_on(m, "f", qio::File_Flag::WRITE | qio::File_Flag::CREATE);
        // Taken after the stream is open, so the difference below counts the bytes of this one
        // write only.
        u64 before = m->statistics.wr_bytes.load();
        EXPECT_TRUE(c.write(s)) << c.name;
        EXPECT_EQ(s->position, static_cast<i64>(c.bytes.size())) << c.name;
        EXPECT_EQ(m->statistics.wr_bytes.load() - before, c.bytes.size()) << c.name;
        qio::stream_close(s);
        EXPECT_EQ(disk.bytes, c.bytes) << c.name;
        qio::unmount_unlocked(ctx, m);
    }
}

// Two eight-byte values make sixteen requests when the disk moves one byte at a time, so a
// transfer has to go on until its whole width has moved.
TEST_F(Vdb_Values, ValuesMoveWholeThroughAMountThatMovesOneBytePerRequest) {
    qio_test::Fake_Disk disk;
    disk.max_write = 1;
    qio::Mount* m = mount_fake(&disk, "w");
    qio::Stream* s = open_on(m, "f", qio::File_Flag::READ | qio::File_Flag::WRITE | qio::File_Flag::CREATE);
    // The eight bytes of this value all differ, so a byte lost, repeated or out of place in the
    // loop of partial transfers would change what is read back.
    EXPECT_TRUE(qam::write_value_i64(s, 0x0123456789ABCDEF));
    EXPECT_TRUE(qam::write_value_f64(s, -2.5));
    EXPECT_EQ(disk.count('w'), 16u);
    disk.max_read = 1;
    // Reading starts again at the first byte of the same stream, which is why it was opened for
    // reading as well as writing.
    ASSERT_TRUE(qio::stream_seek(s, 0, qio::Seek_From::Start));
    auto a = qam::read_value_u64(s);
    auto b = qam::read_value_f64(s);
    EXPECT_TRUE(a.ok && b.ok);
    EXPECT_EQ(a.value, 0x0123456789ABCDEFu);
    EXPECT_EQ(b.value, -2.5);
    EXPECT_EQ(disk.count('r'), 16u);
    EXPECT_EQ(m->statistics.rd_bytes.load(), 16u);
    qio::stream_close(s);
    qio::unmount_unlocked(ctx, m);
}

// The disk holds six bytes. The first u32 takes four of them, 01 02 03 04, and gives 0x04030201;
// the second finds two where it needs four. It fails without moving the position and clears the
// stream's good flag, and that flag decides every later transfer.
TEST_F(Vdb_Values, AShortReadFailsInPlaceAndEveryLaterTransferFailsWithoutIo) {
    qio_test::Fake_Disk disk;
    disk.bytes = {1, 2, 3, 4, 5, 6};
    qio::Mount* m = mount_fake(&disk, "r");
    qio::Stream* s = open_on(m, "f", qio::File_Flag::READ);
    auto first = qam::read_value_u32(s);
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(first.value, 0x04030201u);
    auto second = qam::read_value_u32(s);  // two bytes left
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(s->position, 4);
    EXPECT_FALSE(s->good);
    // From here on no request may reach the disk. The one-byte reads below would fit in the two
    // bytes that are left, so they are refused because of the earlier failure and not because the
    // file has ended.
    u64 calls = disk.calls.size();
    EXPECT_FALSE(qam::read_value_u8(s).ok);
    EXPECT_EQ(qam::read_value_u8(s).value, 0u);  // zeroed, not left over
    EXPECT_FALSE(qam::write_value_i32(s, 1));
    EXPECT_EQ(disk.calls.size(), calls);
    EXPECT_EQ(s->position, 4);
    qio::stream_close(s);
    qio::unmount_unlocked(ctx, m);
}

// Starting from an empty list, the capacity goes 0 * 2 + 8 = 8, then 8 * 2 + 8 = 24, then 24 * 2 +
// 8 = 56. Entries 1, 9 and 25 are the ones that make it grow, so 25 entries are the fewest that
// show all three steps.
TEST(Vdb_Entries, TheListGrowsToTwiceItsCapacityPlusEight) {
    qam::Grid_Metadata_List list;
    qam::add_entry(nullptr, "ignored", {});  // no list: nothing happens
    std::vector<usize> capacities;
    for (int i = 0; i < 25; i++) {
        qam::Grid_Metadata_Value value;
        value.tag = qam::Grid_Metadata_Value::Tag::INT32;
        value.i32_value = i;
        qam::add_entry(&list, "k", value);
        // A capacity is recorded only when it differs from the last one, which leaves one element
        // per growth.
        if (capacities.empty() || capacities.back() != list.capacity) capacities.push_back(list.capacity);
    }
    EXPECT_EQ(capacities, (std::vector<usize>{8, 24, 56}));
    ASSERT_EQ(list.count, 25u);
    // Entries stored before a growth must still be there, in order, after it.
    for (int i = 0; i < 25; i++) EXPECT_EQ(list.data[i].value.i32_value, i);
    // The list does not release itself: whoever filled it frees the array, with the allocator the
    // list carries.
    core::mem_free(list.data, list.allocator);
}

TEST(Vdb_Entries, AnEntryThatCannotBeStoredIsDroppedSilently) {
    qam::Grid_Metadata_List list;
    // This allocator answers null to each request, so the very first growth fails.
    list.allocator = core::Allocator{[](void*, core::Allocator_Mode, usize, usize, void*, usize) -> void* { return nullptr; },
                                     nullptr};
    // add_entry reports nothing to its caller. A dropped entry shows only in the count, and count
    // and capacity must stay as they were so that the list never claims storage it does not have.
    qam::add_entry(&list, "k", {});
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.capacity, 0u);
}

// ---- The identifier ----------------------------------------------------------------------------

TEST(Vdb_Identifier, FourDrawsLittleEndianWithVersionAndVariantBits) {
    // The sixteen bytes count up from 00 once each draw is laid out lowest byte first, so each
    // pair of digits shows which byte it came from. Two bytes are altered: byte 6 has its high
    // digit replaced by 4 (06 becomes 46), and byte 8 has its top two bits set to 10 (08 becomes
    // 88).
    const u32 draws[4] = {0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C};
    // Exactly 36 characters with no terminating zero, so the text has to be compared with an
    // explicit length.
    char text[36];
    qam::vdb_identifier_text(draws, text);
    EXPECT_EQ(std::string_view(text, 36), "00010203-0405-4607-8809-0a0b0c0d0e0f");
    // With all bits set the fixed bits show as cleared ones: ff becomes 4f in byte 6 and bf in
    // byte 8.
    const u32 ones[4] = {~0u, ~0u, ~0u, ~0u};
    qam::vdb_identifier_text(ones, text);
    EXPECT_EQ(std::string_view(text, 36), "ffffffff-ffff-4fff-bfff-ffffffffffff");
}

// ---- Writing and reading the header ------------------------------------------------------------

class Vdb_File : public Vdb_Test {};

// The header with its identifier takes 57 bytes. The count of metadata entries and the count of
// grids follow, four bytes each and both zero here, which makes 65.
TEST_F(Vdb_File, AVolumeWithoutGridsIsSixtyFiveBytesAndReadsBack) {
    Producer_Volume p;
    // A value other than the default, so that the read below can show that the file does not carry
    // it: the volume read back has timestep 0.
    p.volume.timestep = 7;
    Volume before = p.volume;
    std::vector<u8> bytes;
    {
        // Fixing the draws makes the identifier predictable, so the whole file can be compared
        // byte for byte.
        Fixed_Draws draws({0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C});
        bool ok = false;
        bytes = write_host(&p.volume, &ok);
        EXPECT_TRUE(ok);
    }
    Bytes expected = vdb_header();
    expected.put<u32>(0).put<u32>(0);
    EXPECT_EQ(bytes, expected.v);
    EXPECT_EQ(bytes.size(), 65u);
    // The writer changes no field.
    EXPECT_EQ(std::memcmp(&before, &p.volume, sizeof(Volume)), 0);

    // Drops what the write logged, so that the lines checked below come from the read.
    qio_test::captured_logs().clear();
    bool ok = false;
    Volume* v = read_host(bytes, &ok);
    ASSERT_TRUE(ok);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->owned);
    EXPECT_EQ(v->grid_count, 0u);
    EXPECT_EQ(v->version, "1.0.1");
    EXPECT_EQ(v->timestep, 0);
    EXPECT_EQ(v->compressed_buffer.data, nullptr);  // no scratch memory after the read
    EXPECT_EQ(v->values_buffer.data, nullptr);
    EXPECT_TRUE(logged(core::Info, "Library version: 8.1"));
    EXPECT_TRUE(logged(core::Info, "GUID: 00010203-0405-4607-8809-0a0b0c0d0e0f"));
    EXPECT_TRUE(logged(core::Info, "File has 0 grid(s)"));
    // The volume that was read is owned, so this call has to release it; nothing else in the test
    // does.
    qam::volume_free_untyped(nullptr, v);
}

// The draws are not fixed here, so the two files get different identifiers. These are the 36
// characters at offsets 21 to 56; the 21 bytes before them and the 8 after them must match.
TEST_F(Vdb_File, TwoWritesDifferOnlyInTheIdentifier) {
    Producer_Volume p;
    bool ok1 = false, ok2 = false;
    std::vector<u8> a = write_host(&p.volume, &ok1, "a.vdb");
    std::vector<u8> b = write_host(&p.volume, &ok2, "b.vdb");
    ASSERT_TRUE(ok1 && ok2);
    ASSERT_EQ(a.size(), 65u);
    ASSERT_EQ(b.size(), 65u);
    EXPECT_NE(std::vector<u8>(a.begin() + 21, a.begin() + 57), std::vector<u8>(b.begin() + 21, b.begin() + 57));
    for (usize i = 0; i < 65; i++) {
        if (i >= 21 && i < 57) continue;
        EXPECT_EQ(a[i], b[i]) << i;
    }
    for (const auto* f : {&a, &b}) {
        std::string id((*f).begin() + 21, (*f).begin() + 57);
        // Character 14 opens the third group (8 digits, a dash, 4 digits, a dash) and holds the
        // version digit.
        EXPECT_EQ(id[14], '4') << id;
        // Character 19 opens the fourth group. Its top two bits are fixed to 10, which leaves the
        // digits 8, 9, a and b.
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        for (usize i : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[i], '-') << id;
        for (char c : id) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
    }
}

TEST_F(Vdb_File, AFailedWriteStopsAtThatWrite) {
    Producer_Volume p;
    // The budgets end the file in different fields: before the first byte, inside the eight-byte
    // magic, just before the identifier, inside it, inside the metadata count, and one byte short
    // of the full 65.
    for (u64 budget : {0u, 7u, 20u, 40u, 60u, 64u}) {
        qio_test::Fake_Disk disk;
        disk.write_budget = budget;
        qio::Mount* m = mount_fake(&disk, "limited");
        qio::Stream* s = open_on(m, "f", qio::File_Flag::WRITE | qio::File_Flag::CREATE);
        EXPECT_FALSE(qam::volume_write(nullptr, s, &p.volume, 0)) << budget;
        qio::stream_close(s);
        // The disk holds just the bytes its budget allowed: the failing write may leave a part of
        // its value behind, and nothing follows it.
        EXPECT_EQ(disk.bytes.size(), budget);
        qio::unmount_unlocked(ctx, m);
    }
}

TEST_F(Vdb_File, TheStreamIsReadFromItsFirstByteAfterTheRowTest) {
    Bytes file = vdb_header();
    file.put<u32>(0).put<u32>(0);
    qio_test::Fake_Disk disk;
    disk.bytes = file.v;
    qio::Mount* m = mount_fake(&disk, "t");
    qio::Stream* s = open_on(m, "f", qio::File_Flag::READ);
    // The test consumes the eight bytes of the magic and does not put the position back.
    ASSERT_TRUE(qam::vdb_test(nullptr, s));
    ASSERT_EQ(s->position, 8);
    // volume_read therefore has to return to byte 0 by itself. Going on from byte 8, it would take
    // the version and what follows for the magic.
    qam::Read_Result r = qam::volume_read(nullptr, s, 0);
    EXPECT_TRUE(r.ok);
    qam::volume_free_untyped(nullptr, r.data);
    qio::stream_close(s);
    qio::unmount_unlocked(ctx, m);
}

// Two kinds of failure are kept apart. A magic or version that is read but not accepted logs one
// message of its own. A file that merely ends too early, in the identifier or in a metadata value
// that claims 99 bytes, fails without logging an error from the header code.
TEST_F(Vdb_File, MalformedHeadersFailWithTheirMessage) {
    struct Case {
        const char* name;
        Bytes file;
        const char* error;  // null: no error of the header's own
    };
    Bytes swapped;
    // Read lowest byte first, these eight bytes give 0x2042445600000000 and not 0x56444220.
    swapped.raw(std::vector<u8>{0, 0, 0, 0, 0x56, 0x44, 0x42, 0x20}).put<u32>(224);
    Bytes ends_in_identifier = vdb_header();
    // Byte 40 lies inside the identifier, which runs from 21 to 56.
    ends_in_identifier.v.resize(40);
    Case cases[] = {
        {"magic in the other byte order", swapped, "Invalid magic number, is this really a VDB file?"},
        {"version 223", vdb_header(223).put<u32>(0).put<u32>(0), "Unsupported file version 223"},
        {"version 225", vdb_header(225).put<u32>(0).put<u32>(0), "Unsupported file version 225"},
        {"ends inside the identifier", ends_in_identifier, nullptr},
        {"metadata entry longer than the file", vdb_header().put<u32>(1).str("name").str("string").put<u32>(99), nullptr},
    };
    for (const Case& c : cases) {
        qio_test::captured_logs().clear();
        // Starts as true, so the failure has to be reported by the read itself.
        bool ok = true;
        EXPECT_EQ(read_fake(c.file.v, &ok), nullptr) << c.name;
        EXPECT_FALSE(ok) << c.name;
        if (c.error) {
            EXPECT_TRUE(logged(core::Error, c.error)) << c.name;
            // Exactly one error: the read stops at the first fault and does not report it again
            // further on.
            EXPECT_EQ(errors_logged(), 1u) << c.name;
        } else {
            EXPECT_EQ(errors_logged(), 0u) << c.name;
        }
    }
}

// The header carries one text entry and one int32 entry, so the cuts also fall inside names, type
// names, lengths and values.
TEST_F(Vdb_File, EveryTruncationOfAHeaderFailsCleanly) {
    Bytes file = vdb_header();
    file.put<u32>(2).str("creator").str("string").str("someone").str("x").str("int32").put<u32>(4).put<i32>(5);
    file.put<u32>(0);
    bool ok = false;
    // The uncut file has to be readable first; otherwise the failures below would prove nothing
    // about the cuts.
    qam::volume_free_untyped(nullptr, read_fake(file.v, &ok));
    ASSERT_TRUE(ok);
    // The loop ends one byte before the full length, since the full file is the valid one.
    for (usize n = 0; n < file.v.size(); n++) {
        std::vector<u8> cut(file.v.begin(), file.v.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(read_fake(cut, &ok), nullptr) << n;
        EXPECT_FALSE(ok) << n;
    }
}

// The grid count follows the metadata directly, so reading it as 0 depends on both entries being
// skipped by exactly their length. Moving one byte per request makes each of those steps a partial
// transfer as well.
TEST_F(Vdb_File, FileMetadataIsSkippedAndValuesComeWholeOneBytePerRequest) {
    Bytes file = vdb_header(224, 10, 0, 1);
    file.put<u32>(2).str("creator").str("string").str("a long creator text").str("count").str("int64").put<u32>(8).put<i64>(3);
    file.put<u32>(0);
    qio_test::captured_logs().clear();
    bool ok = false;
    Volume* v = read_fake(file.v, &ok, 1);
    ASSERT_TRUE(ok);
    EXPECT_EQ(v->grid_count, 0u);
    EXPECT_TRUE(logged(core::Info, "Library version: 10.0"));
    EXPECT_TRUE(logged(core::Info, "File has 0 grid(s)"));
    qam::volume_free_untyped(nullptr, v);
}

// ---- Lifetime ----------------------------------------------------------------------------------

TEST_F(Vdb_File, CloneSharesAndNeverChangesOwnership) {
    // A producer's volume: not owned; the request shares it and its free leaves it alone.
    Producer_Volume p;
    // Bit 0 of the flags asks for the volume to be shared. Without it there is no clone at all,
    // because a volume is not copied.
    EXPECT_EQ(qam::volume_clone(nullptr, &p.volume, 0), nullptr);
    EXPECT_EQ(qam::volume_clone(nullptr, &p.volume, 1), &p.volume);
    EXPECT_FALSE(p.volume.owned);
    // The request's release must leave a shared volume alone whether it is owned or not; the owned
    // case follows below.
    qam::volume_writer_free(nullptr, &p.volume);
    qam::volume_free_untyped(nullptr, &p.volume);  // not owned: nothing
    // The volume can still be used after both releases.
    EXPECT_EQ(p.volume.version, "1.0.1");

    // A read volume written again stays owned by its asset, which still releases it.
    Bytes file = vdb_header();
    file.put<u32>(0).put<u32>(0);
    bool ok = false;
    Volume* v = read_host(file.v, &ok);
    ASSERT_TRUE(ok);
    void* shared = qam::volume_clone(nullptr, v, 1);
    EXPECT_EQ(shared, v);
    EXPECT_TRUE(v->owned);
    // The request lets go first. If this released an owned volume, the asset's own release on the
    // next line would free it a second time.
    qam::volume_writer_free(nullptr, shared);
    qam::volume_free_untyped(nullptr, v);  // the leak checker sees whether this released it
}

// Builds the tree from raw allocations, without the functions that normally make nodes, so the
// release has to find each node through the child pointers and masks alone. Each piece comes from
// the allocator the release will return it to.
TEST(Vdb_Release, AHandBuiltTreeIsReleasedWhole) {
    core::Allocator a = core::context().allocator;
    // The volume itself is allocated too, and no other statement here frees it, so
    // volume_free_untyped has to release the object along with its contents.
    auto* v = new (core::mem_alloc(sizeof(Volume), alignof(Volume), a)) Volume{};
    qam::volume_init(v);
    v->owned = true;
    for (int g = 0; g < 2; g++) {
        auto* grid = new (core::mem_alloc(sizeof(qam::Grid), alignof(qam::Grid), a)) qam::Grid{};
        // The name needs a buffer of its own, since the grid's release gives it back. The view
        // covers the seven letters and leaves out the eighth byte.
        auto* name = static_cast<char*>(core::mem_alloc(8, 1, a));
        std::memcpy(name, "density", 7);
        grid->name = std::string_view(name, 7);
        // Each grid has an arena of its own for leaf values. The first grid places 2 * 4 * 3 = 24
        // leaves of 2048 bytes in it, 49152 bytes in all, well within the 1 MiB reserved.
        ASSERT_EQ(core::virtual_arena_init(&grid->node_arena, 1 << 20), core::Virtual_Arena_Error::None);
        if (g == 1) {
            ASSERT_TRUE(qam::volume_append_grid(v, grid));  // a grid with empty slots
            continue;
        }
        for (int slot : {0, 5}) {
            auto* upper = static_cast<qam::Upper_Node*>(core::mem_alloc(sizeof(qam::Upper_Node), 64, a));
            grid->root[slot] = upper;
            // These children sit at the edges of the mask words: bits 0 and 63 of word 0, bit 0 of
            // word 1, and bit 63 of word 511, the last of 32768. A walk that mishandles a word
            // boundary would miss one and leak it.
            for (int u : {0, 63, 64, 32767}) {
                auto* lower = static_cast<qam::Lower_Node*>(core::mem_alloc(sizeof(qam::Lower_Node), 64, a));
                upper->children[u] = lower;
                // Pointer and bit have to be set together, as the mask tells which children exist.
                upper->child_mask[u / 64] |= u64{1} << (u % 64);
                for (int l : {1, 2, 4095}) {
                    auto* leaf = static_cast<qam::Leaf_Node*>(core::mem_alloc(sizeof(qam::Leaf_Node), 64, a));
                    // The leaf comes from the general allocator but its values come from the
                    // grid's arena, so they go with the arena and must not be freed one by one.
                    leaf->data = static_cast<u8*>(core::virtual_arena_alloc(&grid->node_arena, 512 * 4, 64));
                    ASSERT_NE(leaf->data, nullptr);
                    lower->children[l] = leaf;
                    lower->child_mask[l / 64] |= u64{1} << (l % 64);
                }
            }
        }
        ASSERT_TRUE(qam::volume_append_grid(v, grid));
    }
    qam::volume_free_untyped(nullptr, v);
}

}  // namespace
