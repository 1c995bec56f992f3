/*
 * Drives a Stream over an in-memory Host whose read, write and size procedures are reached through
 * an Io_Table and a user pointer. The Host counts its calls and keeps the last position it was
 * given, so the tests can tell what the stream decides itself from what it passes on. The stream
 * holds the current position: seeks change it, and successful transfers advance it by the bytes
 * moved. A reader or writer mode looks up a format id in a registry, and that id decides whether
 * the state is Open or Closed. Further tests check the registry's name matching, the order of the
 * virtual procedures and line reading built on Read.
 */
#include "context/stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace context;
using Origin = kit::FbxStream::Seek_Origin;

// A host stream over bytes in memory that records every call.
struct Host {
    std::vector<unsigned char> bytes;
    // The value is handed back as it is unless it is -2, so 0 plays a host that cannot tell its
    // size.
    i64 size_answer = -2;  // -2: the byte count
    int reads = 0, writes = 0, sizes = 0;
    i64 last_position = -1;

    static i64 read(void* user, void* buffer, i64 size, i64 position) {
        auto* h = static_cast<Host*>(user);
        h->reads++;
        h->last_position = position;
        // Outside the bytes the answer is 0, which the stream turns into -1. The early return also
        // keeps the subtraction below positive.
        if (position < 0 || position >= i64(h->bytes.size())) return 0;
        // Cuts the request to what is left: 100 bytes asked at 950 of 1000 gives 50.
        const i64 n = std::min<i64>(size, i64(h->bytes.size()) - position);
        std::memcpy(buffer, h->bytes.data() + position, size_t(n));
        return n;
    }
    static i64 write(void* user, const void* data, i64 size, i64 position) {
        auto* h = static_cast<Host*>(user);
        h->writes++;
        h->last_position = position;
        // A position equal to the size is accepted, so appending works. One byte further would
        // leave a gap and is refused with 0.
        if (position < 0 || position > i64(h->bytes.size())) return 0;
        // Grows only when the write ends past the last byte. Two bytes at position 2 of 7 end at
        // 4, so the size stays 7.
        if (i64(h->bytes.size()) < position + size) h->bytes.resize(size_t(position + size));
        std::memcpy(h->bytes.data() + position, data, size_t(size));
        return size;
    }
    static i64 size(void* user) {
        auto* h = static_cast<Host*>(user);
        h->sizes++;
        return h->size_answer == -2 ? i64(h->bytes.size()) : h->size_answer;
    }
};
const Io_Table host_io{Host::read, Host::write, Host::size, nullptr};

Host thousand_bytes() {
    Host h;
    h.bytes.resize(1000);
    // The product wraps at 256, but neighbouring bytes still differ by 7, so a read from a
    // position off by one shows up in the values.
    for (size_t i = 0; i < h.bytes.size(); i++) h.bytes[i] = static_cast<unsigned char>(i * 7);
    return h;
}

TEST(Bridge_Stream, ReadsAtItsOwnPosition) {
    Host host = thousand_bytes();
    Stream stream(&host_io, &host);
    stream.set_reader_mode(kit::FbxIOPluginRegistry());
    ASSERT_TRUE(stream.Open(nullptr));
    std::vector<unsigned char> buffer(100);
    struct Step {
        i64 seek;  // -1: no seek
        int size;
        int result;
        i64 position_after;
        int host_reads;
    } steps[] = {
        {950, 100, 50, 1000, 1},  // a short read
        {-1, 100, -1, 1000, 2},   // at the end: the host's 0 is a failure
        {10, 0, 0, 10, 2},        // nothing asked: no host call
        {-1, -5, 0, 10, 2},
        {-1, 4, 4, 14, 3},
    };
    // The rows share one stream and run in order. A row without a seek starts where the previous
    // one ended: the last reads at 10, because the two rows before it moved nothing.
    for (const Step& s : steps) {
        if (s.seek >= 0) stream.Seek(s.seek, Origin::Begin);
        EXPECT_EQ(stream.Read(buffer.data(), s.size), s.result) << "size " << s.size;
        EXPECT_EQ(stream.GetPosition(), s.position_after);
        // The count is a running total over the rows, so an unchanged number proves that the host
        // was not called.
        EXPECT_EQ(host.reads, s.host_reads);
    }
    // The last read put the bytes from positions 10 to 13 at the front of the buffer: 70 first and
    // 91 fourth.
    EXPECT_EQ(buffer[0], static_cast<unsigned char>(10 * 7));
    EXPECT_EQ(buffer[3], static_cast<unsigned char>(13 * 7));
    // The failed read at the end was reported through its result alone; the error code stays 0.
    EXPECT_EQ(stream.GetError(), 0);
}

TEST(Bridge_Stream, WritesAtItsOwnPosition) {
    Host host;
    Stream stream(&host_io, &host);
    stream.set_writer_mode(kit::FbxIOPluginRegistry());
    EXPECT_EQ(stream.Write("abc", 0), 0);
    EXPECT_EQ(stream.Write("abc", -5), 0);
    // Sizes of zero and below are answered with 0 by the stream itself, before the host is
    // reached.
    EXPECT_EQ(host.writes, 0);
    EXPECT_EQ(stream.Write("Kaydara", 7), 7);
    EXPECT_EQ(stream.GetPosition(), 7);
    stream.SetPosition(2);
    EXPECT_EQ(stream.Write("XY", 2), 2);
    EXPECT_EQ(host.last_position, 2);
    EXPECT_EQ(std::string(host.bytes.begin(), host.bytes.end()), "KaXYara");
    // Setting the position is not checked. The write fails later: 100 is past the 7 bytes, the
    // host answers 0, the stream returns -1 and its position stays.
    stream.SetPosition(100);  // beyond what the host can write at
    EXPECT_EQ(stream.Write("z", 1), -1);
    EXPECT_EQ(stream.GetPosition(), 100);
    EXPECT_TRUE(stream.Flush());
    // Close answers false even though the Flush before it succeeded.
    EXPECT_FALSE(stream.Close());
}

TEST(Bridge_Stream, Seeks) {
    Host host = thousand_bytes();
    Stream stream(&host_io, &host);
    struct Case {
        i64 start, offset;
        Origin origin;
        i64 size_answer;
        i64 position;
    } cases[] = {
        {500, -21, Origin::End, -2, 979},
        {500, 30, Origin::Begin, -2, 30},
        {500, -30, Origin::Current, -2, 470},
        {500, 5000, Origin::Begin, -2, 5000},  // accepted as it stands
        {500, -21, Origin::End, 0, -21},       // the host could not tell its size
        {500, 9, static_cast<Origin>(3), -2, 500},
    };
    // An end-relative seek adds the offset to the host's size: 1000 - 21 = 979, and 0 - 21 = -21
    // when the host answers 0. The origin value 3 matches no case and leaves the position at 500.
    for (const Case& c : cases) {
        host.size_answer = c.size_answer;
        // Each row sets its own start, so the order of the rows does not matter.
        stream.SetPosition(c.start);
        stream.Seek(c.offset, c.origin);
        EXPECT_EQ(stream.GetPosition(), c.position) << c.offset << " from " << int(c.origin);
    }
    EXPECT_EQ(host.sizes, 2);  // only the end-relative seeks ask for the size
    // Negative positions are kept too. The host answers 0 for -1, so the read below fails instead
    // of being stopped by the stream.
    stream.Seek(-1, Origin::Begin);
    host.reads = 0;
    unsigned char b;
    EXPECT_EQ(stream.Read(&b, 1), -1);
    EXPECT_EQ(host.last_position, -1);  // the host receives the position unchanged
    // Opening rewinds, here from -1 to 0.
    EXPECT_TRUE(stream.Open(nullptr));
    EXPECT_EQ(stream.GetPosition(), 0);
}

TEST(Bridge_Stream, ModesStatesAndIds) {
    Host host;
    // An id is the index in the list, so "fbx" in second place gives reader id 1.
    const kit::Io_Format readers[] = {{"obj", "text"}, {"fbx", "any"}};
    // With no writers the lookup gives -1, and a stream in writer mode is then Closed.
    const kit::FbxIOPluginRegistry no_writers(readers, {});
    struct Case {
        bool writer;
        const kit::FbxIOPluginRegistry* registry;
        kit::FbxStream::State state;
        int reader_id, writer_id;
    };
    const kit::FbxIOPluginRegistry kit_formats;
    const Case cases[] = {
        {false, &kit_formats, kit::FbxStream::State::Open, 0, -1},
        {true, &kit_formats, kit::FbxStream::State::Open, -1, 0},
        {false, &no_writers, kit::FbxStream::State::Open, 1, -1},
        {true, &no_writers, kit::FbxStream::State::Closed, -1, -1},
    };
    for (const Case& c : cases) {
        Stream stream(&host_io, &host);
        if (c.writer) stream.set_writer_mode(*c.registry);
        else stream.set_reader_mode(*c.registry);
        EXPECT_EQ(stream.GetState(), c.state);
        // Only the id of the chosen mode is filled in; the other stays -1.
        EXPECT_EQ(stream.GetReaderID(), c.reader_id);
        EXPECT_EQ(stream.GetWriterID(), c.writer_id);
    }
    // A stream given no mode has no format.
    Stream fresh(&host_io, &host);
    EXPECT_EQ(fresh.GetState(), kit::FbxStream::State::Closed);
}

TEST(Bridge_Kit, RegistryFindsFbxIgnoringCase) {
    const kit::FbxIOPluginRegistry registry;
    for (const char* name : {"FBX", "fbx", "Fbx", "fBx"}) {
        EXPECT_EQ(registry.FindReaderIDByExtension(name), 0) << name;
        EXPECT_EQ(registry.FindWriterIDByExtension(name), 0) << name;
    }
    // The whole name must match: a prefix, a longer name, the empty name and a leading dot all
    // miss.
    for (const char* name : {"OBJ", "FB", "FBXX", "", ".fbx"}) {
        EXPECT_EQ(registry.FindReaderIDByExtension(name), -1) << name;
        EXPECT_EQ(registry.FindWriterIDByExtension(name), -1) << name;
    }
    EXPECT_EQ(registry.FindReaderIDByExtension(nullptr), -1);
}

// The operations stand in the kit's slot order in the table of virtual procedures (read from the
// member pointers, which hold 1 + the slot's byte offset for a virtual procedure).
template <class F>
long slot_of(F member) {
    // Such a member pointer is two words: the procedure word and an adjustment of the object
    // pointer. Only the first is used below.
    static_assert(sizeof(member) == 2 * sizeof(void*));
    std::uintptr_t words[2];
    std::memcpy(words, &member, sizeof words);
    // With 8-byte pointers slot 2 lies at byte offset 16 and is stored as 17, so (17 - 1) / 8 = 2.
    return long((words[0] - 1) / sizeof(void*));
}

TEST(Bridge_Kit, StreamOperationsInSlotOrder) {
    using S = kit::FbxStream;
    EXPECT_EQ(slot_of(&S::GetState), 0);
    EXPECT_EQ(slot_of(&S::Open), 1);
    EXPECT_EQ(slot_of(&S::Close), 2);
    EXPECT_EQ(slot_of(&S::Flush), 3);
    EXPECT_EQ(slot_of(&S::Write), 4);
    EXPECT_EQ(slot_of(&S::Read), 5);
    EXPECT_EQ(slot_of(&S::ReadString), 6);
    EXPECT_EQ(slot_of(&S::GetReaderID), 7);
    EXPECT_EQ(slot_of(&S::GetWriterID), 8);
    EXPECT_EQ(slot_of(&S::Seek), 9);
    EXPECT_EQ(slot_of(&S::GetPosition), 10);
    EXPECT_EQ(slot_of(&S::SetPosition), 11);
    EXPECT_EQ(slot_of(&S::GetError), 12);
    EXPECT_EQ(slot_of(&S::ClearError), 13);
    // The destructors follow in slots 14 and 15: the deleting one releases the object.
    kit::FbxStream* owned = new Stream(&host_io, nullptr);
    // Deleting through the base type goes through the virtual destructor. The user pointer is
    // null, so a host procedure called here would dereference null.
    delete owned;
}

TEST(Bridge_Kit, ReadStringThroughRead) {
    Host host;
    const std::string text = "Kaydara FBX\nnext\tword";
    host.bytes.assign(text.begin(), text.end());
    Stream stream(&host_io, &host);
    char buffer[32];
    // The newline ends the string and is kept in it.
    EXPECT_STREQ(stream.ReadString(buffer, 32), "Kaydara FBX\n");
    // With the third argument true, the tab ends the string too. It is consumed but not stored, so
    // the next call starts at "word".
    EXPECT_STREQ(stream.ReadString(buffer, 32, true), "next");
    EXPECT_STREQ(stream.ReadString(buffer, 3), "wo");  // room for two bytes and the zero
    EXPECT_STREQ(stream.ReadString(buffer, 32), "rd");
    EXPECT_EQ(stream.ReadString(buffer, 32), nullptr);  // at the end
    EXPECT_EQ(stream.ReadString(buffer, 0), nullptr);
}

}  // namespace
