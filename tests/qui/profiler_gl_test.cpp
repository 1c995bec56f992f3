// The profiler's GPU blocks: timestamp queries, their results and their recycling.
#include <unistd.h>

#include "qui/qprofiler/qprofiler.h"
#include "support/gl_fixture.h"

namespace {

using namespace qui::qprofiler;

// Each test gets its own profiler state on top of the GL fixture, with Event_Recording as its
// starting flag. The profiler is shut down before the GL fixture, the reverse of the set-up order.
class Profiler_Gpu : public test_support::Gl_Test {
protected:
    void SetUp() override {
        Gl_Test::SetUp();
        // A skip or fatal failure inside the base SetUp ends just that function, so it has to be
        // checked here before the profiler is started.
        if (IsSkipped() || HasFatalFailure()) return;
        init_global_state(core::heap_allocator(), Event_Recording);
        initialized_ = true;
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a skipped or failed SetUp; the flag keeps
        // fini_global_state from running without its init.
        if (initialized_) fini_global_state();
        Gl_Test::TearDown();
    }

    static Profiler_Global_State& s() { return global_state(); }
    static Profile_Root* main_root() {
        // Looks in the frame at head, the one still being built, and gives null when this thread
        // has no root there.
        for (Profile_Root* r = s().frames[s().head].roots; r; r = r->next)
            if (r->thread->thread_id == u32(gettid())) return r;
        return nullptr;
    }
    // Some GPU work between two timestamps.
    static void gpu_work() {
        glClearColor(0.1f, 0.2f, 0.3f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    bool initialized_ = false;
};

TEST_F(Profiler_Gpu, GpuTimesAreFilledAfterFinishAndTimestampsReturn) {
    profile_opengl_block(Event_Kind::Begin_OpenGL_Block, "GPU");
    gpu_work();
    profile_opengl_block(Event_Kind::End_OpenGL_Block, "GPU");
    // One call is enough to see the block: it builds the nodes, while the frame marker it records
    // is handled by the next call, so the block's frame is still at head.
    end_frame();
    Profile_Root* root = main_root();
    ASSERT_NE(root, nullptr);
    Profile_Node* n = root->node.first_child;
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(n->is_gpu);
    ASSERT_NE(n->timestamps[0], nullptr);
    ASSERT_NE(n->timestamps[1], nullptr);
    EXPECT_EQ(s().timestamps.len, 2);
    EXPECT_EQ(s().free_timestamps.len, 0);
    OpenGL_Timestamp* begin = n->timestamps[0];
    // Kept in a local because the node gives up its timestamp pointers once the times are
    // resolved.
    const u32 query = begin->query;
    EXPECT_NE(query, 0u);
    EXPECT_EQ(begin->expire_frames, 120);

    // Waits for the GPU, so that both query results are available when the node asks for them.
    glFinish();
    update_node_gpu_time(*n);
    EXPECT_GT(n->gpu_start, 0);
    EXPECT_GE(n->gpu_end, n->gpu_start);
    EXPECT_EQ(n->gpu_duration, n->gpu_end - n->gpu_start);
    EXPECT_EQ(n->timestamps[0], nullptr);
    EXPECT_EQ(n->timestamps[1], nullptr);
    EXPECT_EQ(s().free_timestamps.len, 2) << "both back on the free list";
    const i64 duration = n->gpu_duration;
    // A second release of the same pair would raise the free count above 2.
    update_node_gpu_time(*n);  // nothing left to do
    EXPECT_EQ(n->gpu_duration, duration);
    EXPECT_EQ(s().free_timestamps.len, 2);

    // The next frame's block reuses the records and their query objects.
    profile_opengl_block(Event_Kind::Begin_OpenGL_Block, "GPU");
    profile_opengl_block(Event_Kind::End_OpenGL_Block, "GPU");
    end_frame();
    EXPECT_EQ(s().timestamps.len, 2);
    EXPECT_EQ(s().free_timestamps.len, 0);
    Profile_Node* again = main_root()->node.first_child;
    ASSERT_NE(again, nullptr);
    ASSERT_NE(again->timestamps[0], nullptr);
    // The order in which the free list hands records out is not fixed here, so either end of the
    // new block may hold the old query.
    EXPECT_TRUE(again->timestamps[0]->query == query || again->timestamps[1]->query == query);
    EXPECT_FALSE(again->timestamps[0]->has(OpenGL_Timestamp_Flag::Expired));
}

TEST_F(Profiler_Gpu, FramesDroppedFromTheRingGiveTheirTimestampsBack) {
    end_frame();
    profile_opengl_block(Event_Kind::Begin_OpenGL_Block, "GPU");
    profile_opengl_block(Event_Kind::End_OpenGL_Block, "GPU");
    // The block lands in slot 1 of the 128-slot ring. The 129th marker brings head back to slot 1,
    // so 130 calls are enough, with one to spare.
    for (int i = 0; i < 130; ++i) end_frame();
    EXPECT_EQ(s().timestamps.len, 2);
    EXPECT_EQ(s().free_timestamps.len, 2);
}

// A GPU begin after a stray end makes no node, and a GPU end with no open GPU node has nowhere to go:
// both timestamps go back to the free list instead of being lost.
TEST_F(Profiler_Gpu, TimestampsWithoutANodeAreExpired) {
    end_frame();
    profile_opengl_block(Event_Kind::End_OpenGL_Block, "stray GPU end");  // closes the root's node
    profile_opengl_block(Event_Kind::Begin_OpenGL_Block, "no node");
    profile_opengl_block(Event_Kind::End_OpenGL_Block, "ignored");
    end_frame();
    // A timestamp is taken while recording, before the tree shows that there is no node for it;
    // three calls therefore make three records.
    EXPECT_EQ(s().timestamps.len, 3);
    EXPECT_EQ(s().free_timestamps.len, 3);
    Profile_Root* root = main_root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->node.first_child, nullptr);
    EXPECT_EQ(root->node.timestamps[1], nullptr);

    // A CPU block closed by a GPU end keeps no timestamp either.
    profile_scope_begin("CPU");
    profile_opengl_block(Event_Kind::End_OpenGL_Block, "GPU end of a CPU block");
    end_frame();
    end_frame();
    // Compared with the total rather than with 3, so the check holds whether the last end reused a
    // record or added one.
    EXPECT_EQ(s().free_timestamps.len, s().timestamps.len);
}

TEST_F(Profiler_Gpu, TimerGroupResolvesMeasurementsIntoItsRing) {
    OpenGL_Timestamp* begin = opengl_timestamp_create();
    gpu_work();
    OpenGL_Timestamp* end = opengl_timestamp_create();
    ASSERT_TRUE(begin && end);
    timer_group_add("Viewport", begin, end);
    // Without this wait the results might not be ready at end_frame, and the pair could still be
    // pending.
    glFinish();
    end_frame();
    Profile_Timer_Group* g = s().timer_groups.at("Viewport");
    EXPECT_EQ(g->pending.len, 0);
    EXPECT_EQ(g->ring_count, 1u);
    // The index has moved past the slot just written: the first measurement is in durations[0] and
    // the index is 1.
    EXPECT_EQ(g->ring_index, 1u);
    EXPECT_GE(g->durations[0], 0);
    // The records stay readable after they expire, so their GPU times can still be compared with
    // the stored duration.
    EXPECT_EQ(g->durations[0], end->gpu - begin->gpu);
    EXPECT_TRUE(begin->has(OpenGL_Timestamp_Flag::Expired));
    EXPECT_TRUE(end->has(OpenGL_Timestamp_Flag::Expired));
}

}  // namespace
