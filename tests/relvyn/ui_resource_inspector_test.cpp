// The "Resource Inspector" window's frame in the headless harness: the size at UI scale 1.5, centred
// when opened as the dispatcher opens it; the cells of its splits (tab strip, selector, viewer, status
// line); the tabs swapping the selector's id and dropping the viewer; the slots unset; and the status
// line's texts with and without a selection (a test selector returning a texture made in the test).
#include "relvyn/ui/windows/resource_inspector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qri/resource.h"
#include "qui/context.h"
#include "qui/style.h"
#include "qui/window.h"
#include "support/ui_harness.h"

namespace {

using namespace relvyn;
using test_support::Ui_Harness;

struct Calls {
    std::vector<std::string> selector_ids;
    std::vector<qui::Rect> selector_cells;
    std::vector<qri::Resource> viewed;
    std::vector<qui::Rect> viewer_cells;
    qri::Resource answer;
};
Calls calls;

qri::Resource test_selector(qui::Context& ctx, std::string_view label) {
    calls.selector_ids.emplace_back(label);
    calls.selector_cells.push_back(qui::layout_next(ctx));
    return calls.answer;
}
void test_viewer(qui::Context& ctx, qri::Resource resource) {
    calls.viewed.push_back(resource);
    calls.viewer_cells.push_back(qui::layout_next(ctx));
}

class Resource_Inspector_Window : public ::testing::Test {
protected:
    Ui_Harness ui{{2000, 1500}};
    qri::Texture texture;

    void SetUp() override {
        calls = Calls{};
        resource_inspector_slots() = {test_selector, test_viewer};
        texture.location.file_path = {"src/relvyn/terrain/textures.cpp", 31};
        texture.location.line = 120;
        texture.location.column = 9;
        texture.location.procedure = {"create_heightmap", 16};
    }
    void TearDown() override {
        resource_inspector_slots() = {};
        calls = Calls{};
    }
    // Opened as the dispatcher opens it: centred on its next frame.
    void open() {
        qui::Window* w = qui::get_window(ui.ctx(), RESOURCE_INSPECTOR_WINDOW);
        w->open = true;
        w->pending_position = true;
        w->pending_anchor = qui::Anchor::Center;
        w->pending_offset = {0, 0};
    }
    void frame() {
        ui.advance(1.0 / 60);
        ui.raw_frame([](qui::Context& c) { ui_resource_inspector(c); });
    }
    void select_tab(i64 tab) {
        qui::Context& c = ui.ctx();
        qui::push_id_raw(c, qui::get_id(c, RESOURCE_INSPECTOR_WINDOW));
        qui::push_id(c, "#tabs");
        const u64 id = qui::get_id(c, "#tab_idx");
        qui::pop_id(c);
        qui::pop_id(c);
        qui::set_state(c, id, tab);
    }
};

TEST_F(Resource_Inspector_Window, ClosedUntilOpenedThenCentredAndScaled) {
    frame();
    // A closed window has no record until it is opened.
    EXPECT_EQ(qui::get_window(ui.ctx(), RESOURCE_INSPECTOR_WINDOW, qui::Widget_Opt::Closed), nullptr);
    EXPECT_TRUE(calls.selector_ids.empty());

    ui.ctx().style.scale = 1.5;
    open();
    frame();
    frame();
    const qui::Rect r = qui::get_window(ui.ctx(), RESOURCE_INSPECTOR_WINDOW)->rect;
    EXPECT_EQ(r, (qui::Rect{(2000 - 1620) / 2, (1500 - 1080) / 2, 1620, 1080}));
}

TEST_F(Resource_Inspector_Window, SplitsTabsAndSlots) {
    open();
    frame();
    frame();
    const qui::Rect w = qui::get_window(ui.ctx(), RESOURCE_INSPECTOR_WINDOW)->rect;
    ASSERT_EQ(calls.selector_cells.size(), 2u);
    ASSERT_EQ(calls.viewer_cells.size(), 2u);
    EXPECT_EQ(calls.selector_ids.back(), "#texture_resource_selector");
    const qui::Rect sel = calls.selector_cells.back(), view = calls.viewer_cells.back();
    const i32 d = ui.ctx().style.size(qui::Size_Id::Divider);
    // Below the 24-unit tab strip, above the 24-unit status line, split at 0.2 of the body's width.
    const i32 title = ui.ctx().style.size(qui::Size_Id::Title_Height);
    EXPECT_EQ(sel.x, w.x);
    EXPECT_EQ(sel.y, w.y + title + 24 + d);
    EXPECT_EQ(sel.w, i32(0.2 * w.w) - d);
    EXPECT_EQ(view.x, sel.x + sel.w + d);
    EXPECT_EQ(view.x + view.w, w.x + w.w);
    EXPECT_EQ(view.y, sel.y);
    EXPECT_EQ(view.h, sel.h);
    EXPECT_EQ(sel.y + sel.h + 24, w.y + w.h);  // the status strip's divider is inside its 24 units
    EXPECT_EQ(calls.viewed.back().handle, nullptr);

    // Buffers: its own selector id and no viewer; Techniques likewise; back to Textures.
    const char* ids[] = {"#texture_resource_selector", "#technique_resource_selector", "#buffer_resource_selector"};
    for (i64 tab : {2, 1, 0}) {
        calls = Calls{};
        select_tab(tab);
        frame();
        ASSERT_EQ(calls.selector_ids.size(), 1u) << tab;
        EXPECT_EQ(calls.selector_ids[0], ids[tab]);
        EXPECT_EQ(calls.viewer_cells.size(), tab == 0 ? 1u : 0u);
        EXPECT_EQ(calls.selector_cells[0], sel);
    }

    // Without slots the areas stay empty and nothing fails.
    resource_inspector_slots() = {};
    frame();
    EXPECT_TRUE(ui.assertions.empty()) << ui.assertions.front();
}

TEST_F(Resource_Inspector_Window, StatusLineNamesTheSelectionsCreationSite) {
    const Resource_Status_Texts none = resource_status_texts({});
    EXPECT_EQ(none.left, ":0:0");
    EXPECT_EQ(none.right, "()");
    const Resource_Status_Texts t = resource_status_texts(qri::Resource::of(&texture));
    EXPECT_EQ(t.left, "src/relvyn/terrain/textures.cpp:120:9");
    EXPECT_EQ(t.right, "create_heightmap()");

    // The selection of the frame reaches the viewer (and the status line).
    calls.answer = qri::Resource::of(&texture);
    open();
    frame();
    ASSERT_FALSE(calls.viewed.empty());
    EXPECT_EQ(calls.viewed.back().handle, &texture);
    EXPECT_EQ(calls.viewed.back().tag, qri::Resource_Tag::TEXTURE);
}

}  // namespace
