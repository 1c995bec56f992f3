// The profiler window's GPU tree on real GL timestamps (llvmpipe): a frame of CPU scope Work holding GPU
// block A, which holds CPU scope Step holding GPU block B. The GPU times are resolved when the window
// samples the frame; B is drawn directly under A (the CPU scope between them passes through); B's tooltip
// has the GPU lines and no CPU lines in the GPU tree; a click on B's bar focuses it in the GPU tree, which
// hides the CPU tree; Up Parent moves to A (the nearest GPU block), then clears the focus.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "qui/context.h"
#include "qui/qprofiler/qprofiler.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "qui/window.h"
#include "relvyn/ui/windows/profiler.h"
#include "support/gl_fixture.h"
#include "support/ui_harness.h"

namespace {

using namespace relvyn;
using qui::qprofiler::Profile_Node;
namespace qp = qui::qprofiler;

class Profiler_Gpu_Tree : public test_support::Gl_Test {
protected:
    std::unique_ptr<test_support::Ui_Harness> ui;
    GLuint fbo = 0, color = 0;
    u32 offset_shown = 0;
    bool started = false;

    void SetUp() override {
        Gl_Test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        profiler_window_state() = Profiler_Window_State{};
        qp::init_global_state(core::heap_allocator(), qp::Event_Recording);
        started = true;
        ui = std::make_unique<test_support::Ui_Harness>(qui::Int2{1000, 1000});
        qui::get_window(ui->ctx(), PROFILER_WINDOW)->open = true;
        // Work for the GPU blocks: clears of a 256 x 256 target.
        glGenTextures(1, &color);
        glBindTexture(GL_TEXTURE_2D, color);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 256, 256);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    }
    void TearDown() override {
        ui.reset();
        if (started) qp::fini_global_state();
        profiler_window_state() = Profiler_Window_State{};
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (fbo) glDeleteFramebuffers(1, &fbo);
        if (color) glDeleteTextures(1, &color);
        Gl_Test::TearDown();
    }

    static void clears(int n) {
        for (int i = 0; i < n; ++i) {
            glClearColor(0.1f * f32(i % 10), 0.2f, 0.3f, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
    }
    void record() {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        qp::profile_scope_begin("Work");
        qp::profile_opengl_block(qp::Event_Kind::Begin_OpenGL_Block, "A");
        clears(2);
        qp::profile_scope_begin("Step");
        qp::profile_opengl_block(qp::Event_Kind::Begin_OpenGL_Block, "B");
        clears(40);
        qp::profile_opengl_block(qp::Event_Kind::End_OpenGL_Block, "B");
        qp::profile_scope_end("Step");
        clears(2);
        qp::profile_opengl_block(qp::Event_Kind::End_OpenGL_Block, "A");
        qp::profile_scope_end("Work");
        glFinish();
        qp::end_frame();
    }
    void frame() {
        ui->advance(1.0 / 60);
        offset_shown = profiler_window_state().viewing_frame_offset;
        ui->raw_frame([](qui::Context& c) { ui_profiler(c); });
        profiler_window_state().viewing_frame_offset = 0;  // keep showing the newest frame
    }
    Profile_Node* node(std::string_view name) {
        qp::Profiler_Global_State& p = qp::global_state();
        std::function<Profile_Node*(Profile_Node*)> find = [&](Profile_Node* n) -> Profile_Node* {
            if (n->event.name == name) return n;
            for (Profile_Node* c = n->first_child; c; c = c->next)
                if (Profile_Node* f = find(c)) return f;
            return nullptr;
        };
        for (qp::Profile_Root* r = p.frames[profiler_shown_slot(p, offset_shown)].roots; r; r = r->next)
            if (Profile_Node* f = find(&r->node)) return f;
        return nullptr;
    }
    // Every drawn primitive of the node's bar colour, in drawing order. Colours come from a hash of the
    // scope's place in the source, whose path is the checkout's: two scopes can share one.
    std::vector<qui::Rect> bars(const Profile_Node* n) {
        const qui::Color c = profiler_bar_color(n->id);
        std::vector<qui::Rect> found;
        for (const auto& p : ui->decode().primitives)
            if (p.color == c && p.w > 0) found.push_back(qui::Rect{i32(p.x), i32(p.y), i32(p.w), i32(p.h)});
        return found;
    }
};

TEST_F(Profiler_Gpu_Tree, GpuBlocksNestUnderTheNearestGpuBlockAndFocusWalksUpToIt) {
    for (int i = 0; i < 10; ++i) record();
    frame();
    Profile_Node* a = node("A");
    Profile_Node* b = node("B");
    Profile_Node* step = node("Step");
    ASSERT_TRUE(a && b && step);
    ASSERT_TRUE(a->is_gpu && b->is_gpu && !step->is_gpu);
    // Resolved by the window's sampling.
    EXPECT_GT(a->gpu_duration, 0);
    EXPECT_GT(b->gpu_duration, 0);
    EXPECT_GE(b->gpu_start, a->gpu_start);
    EXPECT_LE(b->gpu_end, a->gpu_end);
    const Profile_Stats& stats = profiler_window_state().profile_stats_by_id.at(b->unique_id);
    EXPECT_EQ(stats.gpu[usize(stats.head)], b->gpu_duration);

    // The tooltip of the GPU tree: GPU lines, no CPU lines.
    const auto lines = profiler_tooltip_lines(b, stats, false);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].value, "B");
    EXPECT_EQ(lines[1].label, "GPU");
    EXPECT_EQ(lines[2].label, "Mean GPU");
    EXPECT_EQ(lines[3].label, "Location");

    // Focused on A in the GPU tree, A's bar spans the row and B's lies one row below it, inside it.
    Profiler_Window_State& s = profiler_window_state();
    s.profiler_focus = a->unique_id;
    s.profiler_focus_tree = Profile_Tree::GPU;
    frame();
    // A, the focused block, is drawn first; B's bar is the first of its colour that is not A's.
    const std::vector<qui::Rect> a_bars = bars(a), b_bars = bars(b);
    ASSERT_FALSE(a_bars.empty());
    const qui::Rect ra = a_bars.front();
    const auto b_bar = std::find_if(b_bars.begin(), b_bars.end(), [&](const qui::Rect& r) { return r != ra; });
    ASSERT_NE(b_bar, b_bars.end());
    const qui::Rect rb = *b_bar;
    const i32 d = ui->ctx().style.size(qui::Size_Id::Divider);
    EXPECT_EQ(rb.y, ra.y + ra.h + d);
    EXPECT_GE(rb.x, ra.x);
    EXPECT_LE(rb.x + rb.w, ra.x + ra.w);
    EXPECT_GT(rb.w, 0);
    // The CPU tree is hidden: nothing of Work's or Step's colour is drawn but A's and B's bars.
    for (const Profile_Node* hidden : {node("Work"), step})
        for (const qui::Rect& r : bars(hidden)) EXPECT_TRUE(r == ra || r == rb) << hidden->event.name;

    // A click on B focuses it in the GPU tree.
    ui->move(rb.x + rb.w / 2, rb.y + rb.h / 2);
    frame();
    frame();
    ui->press();
    frame();
    ui->release();
    frame();
    EXPECT_EQ(s.profiler_focus, b->unique_id);
    EXPECT_EQ(s.profiler_focus_tree, Profile_Tree::GPU);

    // Up Parent: past Step to A, then past Work to the thread root, which clears the focus.
    qui::perform_shortcut(ui->ctx(), PROFILER_UP_PARENT_COMMAND);
    frame();
    EXPECT_EQ(s.profiler_focus, a->unique_id);
    qui::perform_shortcut(ui->ctx(), PROFILER_UP_PARENT_COMMAND);
    frame();
    EXPECT_EQ(s.profiler_focus, 0u);
    EXPECT_TRUE(ui->assertions.empty()) << ui->assertions.front();
    EXPECT_TRUE(take_gl_errors().empty());
}

}  // namespace
