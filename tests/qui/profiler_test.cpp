// The profiler's recording, frame ring and tree building (no GL: CPU blocks only).
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "qui/qprofiler/qprofiler.h"

namespace {

using namespace qui::qprofiler;

// The profiler's state is global, so it is set up and shut down around each test, and head,
// counters and pool start afresh. Tests close frames themselves by calling end_frame.
class Profiler : public ::testing::Test {
protected:
    void SetUp() override { init_global_state(core::heap_allocator(), Event_Recording); }
    void TearDown() override { fini_global_state(); }

    static Profiler_Global_State& s() { return global_state(); }
    // The frame at head is still open. end_frame first works through the recorded events and then
    // records a new marker, which takes effect on the next call; blocks recorded just before an
    // end_frame are therefore found here after it.
    static Profile_Frame& building() { return s().frames[s().head]; }

    // Roots form a linked list with one entry per thread seen in the frame; a thread that recorded
    // nothing there gives null.
    static Profile_Root* root_of(Profile_Frame& f, u32 thread_id) {
        for (Profile_Root* r = f.roots; r; r = r->next)
            if (r->thread->thread_id == thread_id) return r;
        return nullptr;
    }
    static int count_roots(const Profile_Frame& f) {
        int n = 0;
        for (Profile_Root* r = f.roots; r; r = r->next) ++n;
        return n;
    }
    static u32 tid() { return u32(gettid()); }
};

TEST(Profiler_Hash, BlockIdAndUniqueIdFollowTheFoldedChain) {
    const Source_Location loc{"src/a.cpp", 12, 5, "draw"};
    // Fixed results pin the hash chain: changing how the parts are combined changes the ids and
    // fails here.
    EXPECT_EQ(block_id(loc, "Block"), 0x4c1f21b12953cebeull);
    EXPECT_EQ(unique_node_id(0x4c1f21b12953cebeull, 1), 0x74cf1a58dce37877ull);
    EXPECT_EQ(unique_node_id(0x4c1f21b12953cebeull, 2), 0x46c78d0c3f21f59aull);
    // fold clears the top bit, which leaves 0 for this input, and 0 is replaced by 1.
    EXPECT_EQ(fold(u64(1) << 63), 1u) << "a hash that folds to 0 becomes 1";
    EXPECT_EQ(fold(~u64(0)), ~u64(0) >> 1);
    // The two locations differ in their line alone, 12 against 13, and that must be enough to
    // separate the ids.
    EXPECT_NE(block_id(loc, "Block"), block_id(Source_Location{"src/a.cpp", 13, 5, "draw"}, "Block"));
}

TEST_F(Profiler, SameBlockHasOneIdAndPerFrameUniqueIds) {
    for (int frame = 0; frame < 2; ++frame) {
        for (int k = 0; k < 2; ++k) {
            profile_scope_begin("Loop");  // one source location for all four
            profile_scope_end("Loop");
        }
        end_frame();
        Profile_Root* root = root_of(building(), tid());
        ASSERT_NE(root, nullptr);
        Profile_Node* a = root->node.first_child;
        ASSERT_NE(a, nullptr);
        Profile_Node* b = a->next;
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->id, b->id);
        EXPECT_EQ(a->unique_id, unique_node_id(a->id, 1));
        // The unique id mixes in the block's occurrence number, counted from 1. The count restarts
        // with the frame, so the second pass expects 1 and 2 again, not 3 and 4.
        EXPECT_EQ(b->unique_id, unique_node_id(a->id, 2));
        EXPECT_EQ(a->id, block_id(a->event.location, "Loop"));
        EXPECT_EQ(a->event.name, "Loop");
        // The second pass also finds 2, because the marker from the first pass has moved
        // building() on to a new frame.
        EXPECT_EQ(building().node_count, 2);
        EXPECT_EQ(building().block_count, 2);
    }
}

TEST_F(Profiler, FullBufferDropsTheEventAfterTheLast) {
    // No end_frame has run yet, so no marker takes up a slot and these pairs fill the buffer
    // exactly.
    for (int i = 0; i < EVENT_COUNT / 2; ++i) {
        profile_scope_begin("B");
        profile_scope_end("B");
    }
    profile_scope_begin("dropped");
    // The counter's top bit selects one of two event buffers and the low 31 bits are the next
    // slot, hence the mask. A dropped event still advances the counter, which ends one past
    // EVENT_COUNT.
    EXPECT_EQ(s().counter.load() & 0x7FFF'FFFFu, u32(EVENT_COUNT + 1));
    end_frame();
    EXPECT_EQ(building().block_count, EVENT_COUNT / 2);
    EXPECT_EQ(building().node_count, EVENT_COUNT / 2);
    Profile_Root* root = root_of(building(), tid());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->current, &root->node) << "the dropped begin opened nothing";
    EXPECT_EQ(s().counter.load() & 0x7FFF'FFFFu, 1u) << "only the frame marker in the new buffer";
}

TEST_F(Profiler, LongNameKeepsItsFirst256Bytes) {
    std::string name(300, 'x');
    // A repeating alphabet rather than one letter, so that bytes copied from the wrong offset
    // would show.
    for (size_t i = 0; i < name.size(); ++i) name[i] = char('a' + i % 26);
    profile_scope_begin(name);
    profile_scope_end(name);
    end_frame();
    Profile_Node* n = root_of(building(), tid())->node.first_child;
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->event.name, name.substr(0, 256));
    // A name still pointing into the event buffer would change once that slot is recorded over.
    EXPECT_EQ(n->event.name.data(), n->event.name_buf) << "the copy's name points into its own buffer";
}

// The expected tree on the main thread is Outer with the children Inner and Sibling, and Innermost
// below Inner. The worker's block belongs under a root of its own.
TEST_F(Profiler, NestedBlocksChainAndTwoThreadsMakeTwoRoots) {
    profile_scope_begin("Outer");
    profile_scope_begin("Inner");
    profile_scope_begin("Innermost");
    profile_scope_end("Innermost");
    profile_scope_end("Inner");
    profile_scope_begin("Sibling");
    profile_scope_end("Sibling");
    profile_scope_end("Outer");
    u32 other = 0;
    // The join comes before end_frame, so the worker's events are complete when the tree is built,
    // and reading its thread id afterwards is no race.
    std::thread([&] {
        other = u32(gettid());
        profile_scope_begin("Worker");
        profile_scope_end("Worker");
    }).join();
    end_frame();

    Profile_Frame& f = building();
    EXPECT_EQ(count_roots(f), 2);
    Profile_Root* main_root = root_of(f, tid());
    Profile_Root* worker_root = root_of(f, other);
    ASSERT_TRUE(main_root && worker_root);
    EXPECT_NE(main_root->thread, worker_root->thread);
    EXPECT_NE(main_root->thread->index, worker_root->thread->index);

    Profile_Node* outer = main_root->node.first_child;
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->event.name, "Outer");
    EXPECT_EQ(outer->next, nullptr);
    EXPECT_EQ(outer->parent, &main_root->node);
    Profile_Node* inner = outer->first_child;
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->event.name, "Inner");
    EXPECT_EQ(inner->first_child->event.name, "Innermost");
    EXPECT_EQ(inner->first_child->parent, inner);
    ASSERT_NE(inner->next, nullptr);
    EXPECT_EQ(inner->next->event.name, "Sibling");
    EXPECT_EQ(outer->last_child, inner->next);
    // Greater or equal, because two clock readings may be the same.
    EXPECT_GE(inner->duration, inner->first_child->duration);
    EXPECT_GE(outer->duration, inner->duration);
    EXPECT_EQ(outer->duration, outer->end - outer->start);
    EXPECT_EQ(main_root->current, &main_root->node) << "every block closed";
    EXPECT_EQ(worker_root->node.first_child->event.name, "Worker");
    // Four blocks from the main thread and one from the worker; the two roots are not counted.
    EXPECT_EQ(f.node_count, 5);
}

TEST_F(Profiler, EndWithoutBeginClosesTheRootAndLaterBlocksMakeNoNodes) {
    end_frame();  // start a frame so that it has a begin clock
    end_frame();
    // With no block open, the root itself is the current node, so this end closes it and leaves
    // current null. The later begin then has no parent to attach to, and the last end has nothing
    // to close.
    profile_scope_end("stray");
    profile_scope_begin("after");
    profile_scope_end("after");
    profile_scope_end("again");
    end_frame();
    Profile_Frame& f = building();
    Profile_Root* root = root_of(f, tid());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->current, nullptr);
    EXPECT_GT(root->node.end, 0);
    // The root's duration is measured from the frame's begin clock, which is why the test starts a
    // real frame first.
    EXPECT_EQ(root->node.duration, root->node.end - f.begin);
    EXPECT_EQ(root->node.first_child, nullptr);
    EXPECT_EQ(f.block_count, 1) << "the begin still counts";
    EXPECT_EQ(f.node_count, 0);
}

TEST_F(Profiler, MarkersCloseFramesAndTheRingKeeps127) {
    EXPECT_EQ(s().head, 0u);
    end_frame();  // records the first marker
    // Each pass handles the marker of the call before it, and then its own block goes into the
    // frame which that marker opened. Slot 1 thus gets the first pass's block, and slot 0 is
    // reused for the last one.
    for (int i = 0; i < 128; ++i) {
        profile_scope_begin("Frame work");
        profile_scope_end("Frame work");
        end_frame();
    }
    // 128 markers processed: the ring wrapped once and dropped the oldest frame.
    EXPECT_EQ(s().head, 0u);
    EXPECT_EQ(s().tail, 1u);
    EXPECT_EQ(s().last_frame, 127u);
    // The 128th marker moves last_frame from 126 to 127, but the view was already set from the old
    // value.
    EXPECT_EQ(s().view_frame, 126u) << "set from last_frame before the markers of that call";
    // (0 + 128 - 1) % 128 = 127 closed frames; the remaining slot is the one being built.
    EXPECT_EQ((s().head + FRAME_COUNT - s().tail) % FRAME_COUNT, 127u);
    for (u32 i = 1; i < 128; ++i) {
        const Profile_Frame& f = s().frames[i];
        EXPECT_EQ(f.number, i64(i) - 1) << i;  // numbers count from 0 at the first marker
        EXPECT_EQ(f.node_count, 1) << i;
        EXPECT_GE(f.end, f.begin);
    }
    EXPECT_EQ(s().frames[s().head].number, 127);
}

TEST_F(Profiler, MarkerCarriesTheRunLoopsFrameTime) {
    end_frame();
    // Moves the start back by 5,000,000 clock units, so the expected duration is clearly different
    // from the short real time between the calls.
    s().frame_start = clock_now() - 5'000'000;
    end_frame();  // closes frame 0 with the first marker, records the second
    // Read before the next end_frame, which may set these fields anew; the marker already carries
    // this value.
    const Duration expected = s().frame_end - s().frame_start;
    end_frame();
    // The third call handled the second marker, so last_frame is the frame whose duration came
    // from it.
    const Profile_Frame& closed = s().frames[s().last_frame];
    EXPECT_EQ(closed.duration, expected);
    EXPECT_GE(closed.duration, 5'000'000);
}

TEST_F(Profiler, PausedFrameIsReusedInPlaceAndTheViewStays) {
    end_frame();
    end_frame();
    end_frame();
    // Several frames are closed first, so head and view hold settled positions to compare with.
    const u32 view = s().view_frame;
    const u32 head = s().head;
    s().flags.fetch_or(Paused);
    for (int i = 0; i < 5; ++i) {
        profile_scope_begin("Paused work");
        profile_scope_end("Paused work");
        end_frame();
        EXPECT_EQ(s().head, head);
        EXPECT_EQ(s().view_frame, view);
    }
    // The marker emptied the frame and started it again in place; the last block is in it.
    EXPECT_EQ(building().node_count, 1);
    EXPECT_EQ(count_roots(building()), 1);
    // The complement of a small integer is an int, so it is cast back to the width of the flags.
    s().flags.fetch_and(u8(~Paused));
    // The marker left from the last paused call is now handled normally and moves head on.
    end_frame();
    EXPECT_NE(s().head, head);
}

TEST_F(Profiler, RecordingOffRecordsNothingAndFramesStop) {
    end_frame();
    end_frame();
    const u32 head = s().head;
    // Clears Event_Recording along with any other flag. The marker from the second end_frame is
    // already in the buffer and is still handled later.
    s().flags.exchange(0);
    profile_scope_begin("off");
    profile_scope_end("off");
    EXPECT_EQ(s().counter.load() & 0x7FFF'FFFFu, 1u) << "only the marker recorded before";
    end_frame();
    end_frame();
    // Zero rather than the usual 1: with recording off, end_frame puts no marker into the new
    // buffer.
    EXPECT_EQ(s().counter.load() & 0x7FFF'FFFFu, 0u);
    EXPECT_EQ(s().head, (head + 1) % FRAME_COUNT) << "the pending marker closed one frame, then none";
}

TEST_F(Profiler, PoolCountsBlocksAndOutOfBandAllocations) {
    Dynamic_Pool& pool = s().pool;
    EXPECT_EQ(pool.used_block_count, 0);
    // 6,554 bytes are still served from a pool block, while the request one byte larger below is
    // counted as out of band.
    void* small = pool_alloc(pool, 6'554);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(small) % 8, 0u);
    EXPECT_EQ(pool.used_block_count, 1);
    EXPECT_EQ(pool.out_band_count, 0);
    void* big = pool_alloc(pool, 6'555);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(pool.out_band_count, 1);
    // Ten allocations take 60,000 bytes and an eleventh would need 66,000, more than one block
    // holds, so twenty must open a second block.
    for (int i = 0; i < 20; ++i) pool_alloc(pool, 6'000);
    EXPECT_GE(pool.used_block_count, 2) << "65,536-byte blocks hold ten of these at most";
}

// Eight threads record while the main thread closes frames; run under ASan this checks that no slot is
// read while it is written and that every node the trees hold is well linked.
TEST_F(Profiler, EightThreadsRecordAtOnce) {
    // The workers wait for this flag, so they start recording together instead of one after
    // another as they are created.
    std::atomic<bool> go{false};
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < 2'000; ++i) {
                profile_scope_begin("Worker block");
                profile_scope_begin("Worker inner");
                profile_scope_end("Worker inner");
                profile_scope_end("Worker block");
            }
            finished.fetch_add(1);
        });
    }
    go.store(true);
    // Every completed frame is checked as it closes: its nodes are linked into its roots' trees.
    int frames = 0, nodes = 0;
    // An end_frame whose frame marker was dropped (a full buffer) closes no frame: the last closed frame
    // is then the one already counted, and is not counted twice.
    u32 counted_frame = ~0u;
    // Looks at the closed frame, not at the one at head. The trees are built inside end_frame on
    // this same thread, so they can be walked while the workers go on recording.
    auto check_closed_frame = [&] {
        if (s().last_frame == counted_frame) return;
        counted_frame = s().last_frame;
        const Profile_Frame& f = s().frames[s().last_frame];
        int counted = 0;
        // A slot dropped while its writer was still filling it can leave a block open, so trees may be
        // deeper than the two levels the threads record.
        std::function<void(Profile_Node*, Profile_Root*)> walk = [&](Profile_Node* parent, Profile_Root* r) {
            for (Profile_Node* n = parent->first_child; n; n = n->next) {
                EXPECT_EQ(n->root, r);
                EXPECT_EQ(n->parent, parent);
                ++counted;
                walk(n, r);
            }
        };
        for (Profile_Root* r = f.roots; r; r = r->next) walk(&r->node, r);
        // Roots are left out of both numbers: the walk starts at their children.
        EXPECT_EQ(counted, f.node_count);
        nodes += counted;
    };
    bool done = false;
    while (!done) {
        // Read before end_frame, not after it: once all eight have finished, this last pass still
        // collects whatever they recorded up to then.
        done = finished.load() == 8;
        end_frame();
        ++frames;
        check_closed_frame();
    }
    for (std::thread& t : threads) t.join();
    // The blocks collected by the last pass are in a frame that is still open; this call handles
    // its marker, so that it can be checked as well.
    end_frame();
    check_closed_frame();
    EXPECT_GT(frames, 0);
    EXPECT_GT(nodes, 0);
    // 8 threads times 2,000 rounds times 2 blocks is 32,000. Fewer is allowed, since events that
    // meet a full buffer or are not complete in time are dropped.
    EXPECT_LE(nodes, 8 * 2'000 * 2);
}

// A slot reserved by a thread that has not finished writing it carries no completion mark: end_frame
// drops it instead of reading it half-written.
TEST_F(Profiler, SlotWithoutCompletionMarkIsDropped) {
    end_frame();
    end_frame();
    const u32 reserved = s().counter.fetch_add(1);  // as a writer would, which then stalls
    // Split the same way as the counter: the top bit gives the buffer, the low 31 bits the slot.
    Event& half = s().events[reserved >> 31][reserved & 0x7FFF'FFFFu];
    // Blanks the slot, so no completion mark from an earlier use can remain in it.
    half = Event{};
    // A begin makes a wrong read visible: it would raise block_count to 2 and put "complete" under
    // the half-written block instead of under the root.
    half.kind = Event_Kind::Begin_Block;
    profile_scope_begin("complete");
    profile_scope_end("complete");
    end_frame();
    EXPECT_EQ(building().block_count, 1);
    Profile_Root* root = root_of(building(), tid());
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->node.first_child, nullptr);
    EXPECT_EQ(root->node.first_child->event.name, "complete");
    EXPECT_EQ(root->node.first_child->parent, &root->node);
}

}  // namespace
