// Command buffers and the byte layout of command records.
#include <gtest/gtest.h>

#include <cstring>

#include "qri_fixtures.h"

namespace {

using namespace qri;
using qri_test::records;
using qri_test::Started_Context;

TEST(Command_Record, SizesOfEveryRecordedKind) {
    struct Row {
        Command_Kind kind;
        i64 size;
    };
    const Row rows[] = {
        {Command_Kind::INITIALIZE, 88}, {Command_Kind::DESTROY, 72},         {Command_Kind::UPLOAD, 136},
        {Command_Kind::DOWNLOAD, 136},  {Command_Kind::DEBUG, 88},           {Command_Kind::PROFILE, 120},
        {Command_Kind::DISPATCH, 2552}, {Command_Kind::DISPATCH_INDIRECT, 2552}, {Command_Kind::DRAW, 3224},
        {Command_Kind::DRAW_INDIRECT, 3208}, {Command_Kind::BLIT, 200},      {Command_Kind::CLEAR, 264},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(record_size(r.kind), r.size) << command_kind_name[(int)r.kind];
        EXPECT_EQ(record_size(r.kind) % 8, 0);
    }
    EXPECT_EQ(command_kind_name[(int)Command_Kind::CAPTURE], "Caputre");
    EXPECT_EQ(command_kind_name[(int)Command_Kind::GENERATE_MIPMAPS], "Generate Mipmaps");
}

TEST(Command_Record, ReserveWritesTheHeaderAndClearsThePayload) {
    Started_Context c;
    ASSERT_TRUE(c.ok);
    Command_Buffer& b = c.buffer();
    std::memset(b.data, 0xAB, 4096);  // stale bytes from an earlier frame

    c.ctx->mutex.lock();
    int line = __LINE__ + 1;
    auto* init = reserve<Command_Initialize>(c.get(), Command_Kind::INITIALIZE, std::source_location::current());
    auto* clear = reserve<Command_Clear>(c.get(), Command_Kind::CLEAR, std::source_location::current());
    c.ctx->mutex.unlock();
    ASSERT_NE(init, nullptr);
    ASSERT_NE(clear, nullptr);

    EXPECT_EQ(b.offset, 88u + 264u);
    auto* h = reinterpret_cast<Command_Header*>(b.data);
    EXPECT_EQ(b.data[0], (u8)Command_Kind::INITIALIZE);
    i64 size;
    std::memcpy(&size, b.data + 8, 8);
    EXPECT_EQ(size, 88);
    EXPECT_EQ(h->location.line, line);
    EXPECT_NE(h->location.file_path.view().find("command_test.cpp"), std::string_view::npos);
    EXPECT_EQ(reinterpret_cast<u8*>(init), b.data + 56);
    for (int i = 56; i < 88 + 264; ++i) {
        if (i >= 88 && i < 88 + 56) continue;  // the second header
        ASSERT_EQ(b.data[i], 0) << "byte " << i;
    }
    EXPECT_EQ(b.data[88], (u8)Command_Kind::CLEAR);
    b.offset = 0;
}

TEST(Command_Record, TheRegisterTailIsRoundedUpTo16AndNotCleared) {
    Started_Context c;
    Command_Buffer& b = c.buffer();
    std::memset(b.data, 0xCD, 8192);
    c.ctx->mutex.lock();
    auto* draw = reserve<Command_Draw>(c.get(), Command_Kind::DRAW, std::source_location::current(), 7);
    auto* disp = reserve<Command_Dispatch>(c.get(), Command_Kind::DISPATCH, std::source_location::current(), 16);
    auto* plain = reserve<Command_Dispatch>(c.get(), Command_Kind::DISPATCH, std::source_location::current(), 0);
    c.ctx->mutex.unlock();
    ASSERT_TRUE(draw && disp && plain);
    auto rs = records(b);
    ASSERT_EQ(rs.size(), 3u);
    EXPECT_EQ(rs[0]->size, 3240);
    EXPECT_EQ(rs[1]->size, 2568);
    EXPECT_EQ(rs[2]->size, 2552);
    // The fixed payload was cleared, the tail was not.
    EXPECT_EQ(reinterpret_cast<u8*>(draw)[3167], 0);
    EXPECT_EQ(reinterpret_cast<u8*>(draw)[3168], 0xCD);
    b.offset = 0;
}

TEST(Command_Buffer, ARecordEndingExactlyAtTheEndFitsOneByteMoreIsRefused) {
    Started_Context c;
    Command_Buffer& b = c.buffer();
    ASSERT_EQ(b.data_len, COMMAND_BUFFER_SIZE);
    c.ctx->mutex.lock();
    b.offset = (u64)(COMMAND_BUFFER_SIZE - 88);
    EXPECT_NE(reserve<Command_Debug>(c.get(), Command_Kind::DEBUG, std::source_location::current()), nullptr);
    EXPECT_EQ(b.offset, (u64)COMMAND_BUFFER_SIZE);
    b.offset = (u64)(COMMAND_BUFFER_SIZE - 87);
    EXPECT_EQ(reserve<Command_Debug>(c.get(), Command_Kind::DEBUG, std::source_location::current()), nullptr);
    EXPECT_EQ(b.offset, (u64)(COMMAND_BUFFER_SIZE - 87));  // nothing written, no new buffer pushed
    EXPECT_EQ(c.ctx->command_buffers.size(), 1u);
    b.offset = 0;
    c.ctx->mutex.unlock();
}

TEST(Command_Buffer, WalkingYieldsExactlyTheRecordsUpToTheOffset) {
    Started_Context c;
    Command_Buffer& b = c.buffer();
    EXPECT_TRUE(records(b).empty());
    c.ctx->mutex.lock();
    reserve<Command_Destroy>(c.get(), Command_Kind::DESTROY, std::source_location::current());
    c.ctx->mutex.unlock();
    auto one = records(b);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0]->kind, Command_Kind::DESTROY);
    EXPECT_EQ(one[0]->size, 72);
    b.offset = 0;
}

// An allocator that fails every request.
void* failing_proc(void*, core::Allocator_Mode, usize, usize, void*, usize) { return nullptr; }

TEST(Command_Buffer, APushThatCannotAllocateLeavesAnEmptyElementThatRefusesRecords) {
    Started_Context c;
    core::Allocator saved = core::context().allocator;
    core::context().allocator = core::Allocator{failing_proc, nullptr};
    bool pushed = push_command_buffer(c.get());
    core::context().allocator = saved;
    EXPECT_FALSE(pushed);
    ASSERT_EQ(c.ctx->command_buffers.size(), 2u);
    EXPECT_EQ(c.ctx->command_buffers.back().data, nullptr);
    EXPECT_FALSE(debug_begin(c.get(), 1, "refused"));
    // Frame execution drops every buffer but the first.
    execute(c.get());
    EXPECT_EQ(c.ctx->command_buffers.size(), 1u);
    EXPECT_TRUE(debug_begin(c.get(), 1, "accepted"));
}

}  // namespace
