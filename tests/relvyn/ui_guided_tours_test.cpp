// The guided tours panel in the headless harness: the header's proportions, the close button (the panel
// still drawn in that frame), the header texture made once through the asset system and the back end and
// destroyed once when the UI context ends, a picture that cannot be made logged once and never retried.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "qam/formats.h"
#include "qam/qam.h"
#include "qio/qio.h"
#include "qts/qts.h"
#include "qui/layout.h"
#include "qui/renderer/backend.h"
#include "relvyn/app/app.h"
#include "relvyn/ui/windows/guided_tours.h"
#include "relvyn/ui/main.h"
#include "support/ui_harness.h"

namespace {

using namespace relvyn;
using test_support::Ui_Harness;

// A back end that counts the textures made and destroyed (and their sizes), drawing nothing.
struct Counting {
    int created = 0, destroyed = 0;
    i32 width = 0, height = 0;
    // Stays null until the first creation, and texture_destroy compares against it.
    qui::renderer::Texture last = nullptr;
};
// File-wide because the back end's callbacks capture nothing and so have no test object to reach;
// SetUp zeroes it for each test.
Counting counting;
// Supplies a non-null address to pose as a texture handle; the bytes themselves carry no data.
alignas(16) unsigned char fake_slot[64];
const qui::renderer::Texture fake_texture = reinterpret_cast<qui::renderer::Texture>(fake_slot);
// Starts from a copy of the null back end, so every entry other than the two texture callbacks
// keeps its behaviour.
qui::renderer::Backend counting_backend() {
    qui::renderer::Backend b = qui::renderer::null_backend;
    b.texture_create = [](void*, qui::renderer::Texture_Filter, qui::renderer::Texture_Wrap, std::string_view,
                          const qui::renderer::Image& image) -> qui::renderer::Texture_Create_Result {
        counting.created++;
        counting.width = image.width;
        counting.height = image.height;
        counting.last = fake_texture;
        return {fake_texture, true};
    };
    b.texture_destroy = [](void*, qui::renderer::Texture t) {
        if (t == counting.last) counting.destroyed++;
    };
    return b;
}

std::vector<std::string> logged_errors;
void capture_line(void*, core::Logger_Level level, std::string_view text, core::Logger_Options,
                  const std::source_location&) {
    // Keeps a copy, because the string_view need not outlive the call.
    if (level >= core::Error) logged_errors.emplace_back(text);
}

constexpr qui::Rect PANEL_CELL{500, 0, 300, 600};

void panel_frame(Ui_Harness& ui, bool* drawn_text = nullptr) {
    ui.frame([&](qui::Context& ctx) {
        // The queued rectangle must come before the panel call, which takes its place from the
        // layout.
        qui::layout_queue_rect(ctx, PANEL_CELL);
        ui_guided_tours_panel(ctx);
    });
    // Decoding happens after the frame has ended; more than ten primitives counts as a drawn
    // panel.
    if (drawn_text) *drawn_text = ui.decode().primitives.size() > 10;
}

class Guided_Tours_Panel : public ::testing::Test {
protected:
    // Tests lend the renderer this member's address. The harness is a local of the test body, so
    // it is gone before the fixture and this back end are.
    qui::renderer::Backend backend = counting_backend();
    bool saved_flag = false;
    core::Logger saved_logger;
    void SetUp() override {
        counting = {};
        logged_errors.clear();
        saved_flag = application().show_guided_tours;
        saved_logger = core::context().logger;
        // Installed before the test body builds its harness, so errors from the very first frame
        // are captured too.
        core::context().logger = {capture_line, nullptr, core::Debug, {}};
    }
    void TearDown() override {
        core::context().logger = saved_logger;
        // The application object outlives the test, so a flag changed here would leak into later
        // ones.
        application().show_guided_tours = saved_flag;
    }
};

TEST_F(Guided_Tours_Panel, HeaderIsFortyPercentOfTheRowWidthTruncated) {
    struct Case {
        qui::Rect row;
        i32 h;
    } cases[] = {{{10, 20, 300, 90}, 120}, {{0, 0, 333, 90}, 133}, {{5, 5, 718, 90}, 287}, {{0, 0, 2, 90}, 0}};
    // The height follows the width alone: 333 gives 133.2, cut to 133, and 2 gives 0.8, cut to 0.
    // The row's own height of 90 plays no part.
    for (const Case& c : cases) {
        const qui::Rect r = guided_tours_header_rect(c.row);
        EXPECT_EQ(r.x, c.row.x);
        EXPECT_EQ(r.y, c.row.y);
        EXPECT_EQ(r.w, c.row.w);
        EXPECT_EQ(r.h, c.h) << c.row.w;
    }
}

TEST_F(Guided_Tours_Panel, TextureMadeOnceFromTheBuiltInPictureAndDestroyedOnceAtTheEnd) {
    qts::Context tasks;
    ASSERT_TRUE(qts::init(tasks, 1));
    // The asset system decodes from memory through the file system's "mem" mount.
    qio::Context* vfs = &qio::global_context();
    auto [mem, mem_ok] = qio::mount(vfs, "mem", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::mem_operations, {});
    ASSERT_TRUE(mem_ok);
    vfs->mem_mount = mem;
    qam::Context assets;
    ASSERT_TRUE(qam::start_up(&assets, &tasks, vfs, qam::image_reader_rows(), qam::image_writer_rows()));
    {
        // The inner scope ends the UI while the asset system is still up, so the destroyed count
        // can be checked right after the brace.
        Ui_Harness ui({800, 600});
        ui.renderer().backend = &backend;
        ui.renderer().qam_ctx = &assets;
        // Three frames, so a texture made anew per frame would show as a count of 3.
        for (int i = 0; i < 3; ++i) panel_frame(ui);
        EXPECT_EQ(counting.created, 1);
        EXPECT_EQ(counting.width, 718);
        EXPECT_EQ(counting.height, 285);
        qui::renderer::Texture shown = nullptr;
        ui.frame([&](qui::Context& ctx) { shown = guided_tours_header(ctx).texture; });
        EXPECT_EQ(shown, fake_texture);
        EXPECT_EQ(counting.destroyed, 0);
        // The streamed message is evaluated only on failure, when element 0 exists.
        EXPECT_TRUE(logged_errors.empty()) << logged_errors[0];
        EXPECT_TRUE(ui.assertions.empty()) << ui.assertions[0];
    }
    EXPECT_EQ(counting.created, 1);
    EXPECT_EQ(counting.destroyed, 1);
    // Shut down in reverse of the start: the asset system was given both the file system and the
    // tasks, so it goes first.
    qam::fini(&assets);
    qio::fini(vfs);
    // The file system context is global; clearing the mounts keeps later users from finding
    // pointers to ended ones.
    vfs->sys_mount = vfs->mem_mount = nullptr;
    qts::fini(tasks);
}

TEST_F(Guided_Tours_Panel, PictureThatCannotBeMadeIsLoggedOnceAndNeverDrawn) {
    Ui_Harness ui({800, 600});
    ui.renderer().backend = &backend;  // no asset system: nothing decodes
    for (int i = 0; i < 4; ++i) panel_frame(ui);
    EXPECT_EQ(counting.created, 0);
    // One error over four frames shows that the failure is remembered.
    EXPECT_EQ(logged_errors.size(), 1u);
    // No picture over the header (glyphs and icons are textured rects too, all far smaller).
    for (const auto& p : ui.decode().primitives)
        if (p.kind == qui::renderer::Prim_Kind::Rect_Textured) { EXPECT_LT(p.w, 200) << p.x << "," << p.y; }
    EXPECT_TRUE(ui.assertions.empty()) << ui.assertions[0];
}

TEST_F(Guided_Tours_Panel, CloseButtonClearsTheFlagAfterDrawingTheWholePanel) {
    Ui_Harness ui({800, 600});
    application().show_guided_tours = true;
    bool drawn = false;
    panel_frame(ui, &drawn);
    // Stops here if nothing was drawn, since a baseline near zero would make the later comparison
    // pass trivially.
    ASSERT_TRUE(drawn);
    const usize full = ui.decode().primitives.size();
    const i32 cpx = ui.ctx().style.size(qui::Size_Id::Content_Padding_X);
    const i32 cpy = ui.ctx().style.size(qui::Size_Id::Content_Padding_Y);
    const i32 header_right = PANEL_CELL.x + PANEL_CELL.w - cpx;
    // The 36 x 36 button in the header's top-right corner.
    ui.move(header_right - 18, PANEL_CELL.y + cpy + 18);
    // Move, press and release each get their own frame, so the flag can be checked between press
    // and release: the press alone must leave it set.
    panel_frame(ui);
    ui.press();
    panel_frame(ui);
    EXPECT_TRUE(application().show_guided_tours);
    ui.release();
    panel_frame(ui);
    EXPECT_FALSE(application().show_guided_tours);
    // Allows two primitives fewer than the baseline: with 40 before, 38 still passes.
    EXPECT_GE(ui.decode().primitives.size() + 2, full) << "the rest of the panel is still drawn";
    // Outside the button nothing closes.
    application().show_guided_tours = true;
    // The button reaches 36 left of the header's edge, so 60 is 24 clear of it at the same height.
    ui.move(header_right - 60, PANEL_CELL.y + cpy + 18);
    panel_frame(ui);
    ui.press();
    panel_frame(ui);
    ui.release();
    panel_frame(ui);
    EXPECT_TRUE(application().show_guided_tours);
    EXPECT_TRUE(ui.assertions.empty()) << ui.assertions[0];
}

}  // namespace
