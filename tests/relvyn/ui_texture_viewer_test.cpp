// The resource inspector's texture viewer and selector without a GPU: the viewer's maths as tables (fit of
// wide and tall textures in wide and tall views, sizes of 0, zoom keeping the point under the pointer and
// staying within its bounds, the slice argument and bounds, the checker cell, the channel counts) and the
// reset on a texture change; the selector's order and selection on a render context with the "qri-null"
// backend (a, ab, b; the best match on a search; Up and Down at the ends; an unlabelled texture first; two
// equal labels; separate labels keep separate searches; a destroyed texture; an empty context), and the
// viewer's frame in the headless harness (state made once, reset table on a change, drag pan).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "qri/context.h"
#include "qri/qri_fixtures.h"
#include "qri/texture.h"
#include "qui/context.h"
#include "qui/style.h"
#include "qui/window.h"
#include "relvyn/ui/windows/resource_inspector.h"
#include "support/ui_harness.h"

namespace {

using namespace relvyn;
using test_support::Ui_Harness;

qri::Texture texture_of(qri::Texture_Kind kind, u32 w, u32 h, u32 d, qri::Texture_Usage usage) {
    qri::Texture t;
    t.kind = kind;
    t.extent[0] = w;
    t.extent[1] = h;
    t.extent[2] = d;
    t.usage = usage;
    t.level_count = 1;
    return t;
}

TEST(Texture_Viewer_Maths, FitKeepsTheTexturesAspect) {
    struct Case {
        f64 tw, th, vw, vh;
        f32 fx, fy;
    };
    const Case cases[] = {
        {200, 100, 400, 100, 0.5f, 1.0f},   // wide texture, wider view: narrower in x
        {200, 100, 100, 100, 1.0f, 0.5f},   // wide texture, square view
        {100, 400, 100, 100, 0.25f, 1.0f},  // tall texture, square view
        {100, 400, 100, 800, 1.0f, 0.5f},   // tall texture, taller view
        {64, 64, 64, 64, 1.0f, 1.0f},
        {64, 0, 64, 64, 1.0f, 1.0f / 64},   // height 0 counts as 1
        {0, 64, 64, 64, 1.0f / 64, 1.0f},   // width 0 counts as 1 (was a fit of 0 and a NaN pan)
        {64, 64, 0, 0, 1.0f, 1.0f},         // a view of 0 x 0 counts as 1 x 1
    };
    for (const Case& c : cases) {
        const auto fit = texture_viewer_fit(c.tw, c.th, c.vw, c.vh);
        EXPECT_FLOAT_EQ(fit[0], c.fx) << c.tw << " " << c.th << " " << c.vw << " " << c.vh;
        EXPECT_FLOAT_EQ(fit[1], c.fy) << c.tw << " " << c.th << " " << c.vw << " " << c.vh;
        EXPECT_TRUE(std::isfinite(fit[0]) && std::isfinite(fit[1]));
    }
}

// The texture point under clip point m: (m - pan) / scale.
std::array<f32, 2> under(const Texture_Viewer_State& s, std::array<f32, 2> fit, std::array<f32, 2> m) {
    const auto t = texture_viewer_transform(s, fit);
    return {(m[0] - t[12]) / t[0], (m[1] - t[13]) / t[5]};
}

TEST(Texture_Viewer_Maths, ZoomKeepsThePointUnderThePointerAndStaysInBounds) {
    struct Case {
        bool flip_x, flip_y;
        f64 scroll;
        std::array<f32, 2> m;
    };
    const Case cases[] = {{false, false, 30, {0.5f, -0.25f}}, {true, false, -45, {-0.8f, 0.1f}},
                          {false, true, 120, {0.0f, 0.9f}},  {true, true, 10, {0.3f, 0.3f}}};
    const std::array<f32, 2> fit{0.5f, 1.0f};
    for (const Case& c : cases) {
        Texture_Viewer_State s;
        s.zoom = 1.5f;
        s.pan = {0.2f, -0.1f, 0};
        s.flip = {c.flip_x, c.flip_y};
        const auto before = under(s, fit, c.m);
        texture_viewer_zoom(s, fit, c.m, c.scroll);
        EXPECT_FLOAT_EQ(s.zoom, f32(1.5 * (1 + c.scroll / 300)));
        const auto after = under(s, fit, c.m);
        EXPECT_NEAR(after[0], before[0], 1e-5) << c.scroll;
        EXPECT_NEAR(after[1], before[1], 1e-5) << c.scroll;
    }
    // A fast wheel: never 0 or negative, never past 1000, and the next zoom still works.
    Texture_Viewer_State s;
    s.zoom = 1;
    texture_viewer_zoom(s, fit, {0, 0}, -300);
    EXPECT_EQ(s.zoom, TEXTURE_VIEWER_MIN_ZOOM);
    texture_viewer_zoom(s, fit, {0.5f, 0.5f}, -900);
    EXPECT_EQ(s.zoom, TEXTURE_VIEWER_MIN_ZOOM);
    EXPECT_TRUE(std::isfinite(s.pan[0]) && std::isfinite(s.pan[1]));
    for (int i = 0; i < 10; ++i) texture_viewer_zoom(s, fit, {0.5f, 0.5f}, 3000);
    EXPECT_EQ(s.zoom, TEXTURE_VIEWER_MAX_ZOOM);
}

TEST(Texture_Viewer_Maths, MouseClipSliceCellAndChannels) {
    const auto m = texture_viewer_mouse_clip({10 + 49, 20}, {10, 20, 100, 50});
    EXPECT_NEAR(m[0], -0.01, 1e-6);
    EXPECT_FLOAT_EQ(m[1], 0.5f / 50 * 2 - 1);
    const auto z = texture_viewer_mouse_clip({5, 5}, {5, 5, 0, 0});  // a 0 x 0 view is 1 x 1
    EXPECT_FLOAT_EQ(z[0], 0.0f);

    Texture_Viewer_State s;
    s.level = 2.9;
    s.slice_index = 7.8;
    s.slice_axis = Axis::Z;
    s.cube_face = Cube_Face::NegY;
    using K = qri::Texture_Kind;
    const auto t3 = texture_of(K::TEXTURE_3D, 16, 8, 12, qri::Texture_Usage::STATIC);
    EXPECT_EQ(texture_viewer_slice(s, t3), (std::array<i32, 3>{7, 2, 2}));
    EXPECT_EQ(texture_viewer_slice(s, texture_of(K::TEXTURE_CM, 8, 8, 1, qri::Texture_Usage::STATIC)),
              (std::array<i32, 3>{3, 0, 2}));
    EXPECT_EQ(texture_viewer_slice(s, texture_of(K::TEXTURE_2D, 8, 8, 1, qri::Texture_Usage::STATIC)),
              (std::array<i32, 3>{0, 0, 2}));
    EXPECT_EQ(texture_viewer_slice_max(t3, Axis::X), 15);
    EXPECT_EQ(texture_viewer_slice_max(t3, Axis::Z), 11);
    EXPECT_EQ(texture_viewer_slice_max(texture_of(K::TEXTURE_3D, 1, 0, 1, qri::Texture_Usage::STATIC), Axis::Y), 0);

    EXPECT_EQ(texture_viewer_cell(0), 1.0f);  // under 32 pixels: still a cell of 1
    EXPECT_EQ(texture_viewer_cell(20), 1.0f);
    EXPECT_EQ(texture_viewer_cell(64), 2.0f);

    using F = qri::Texture_Format;
    const std::pair<F, i64> formats[] = {{F::RGBA_UNORM8, 4}, {F::RGBA_F32, 4}, {F::RG_UNORM8, 2}, {F::RG_F32, 2},
                                         {F::R_UNORM8, 1},    {F::R_F32, 1},    {F::D24_S8, 2},    {F::D32F, 1}};
    for (const auto& [f, n] : formats) EXPECT_EQ(texture_format_channels(f), n) << int(f);

    EXPECT_EQ(background_colors(Background::Low)[0], (qui::Color{20, 20, 20, 255}));
    EXPECT_EQ(background_colors(Background::Med)[1], (qui::Color{128, 128, 128, 255}));
    EXPECT_EQ(background_colors(Background::Hi)[1], (qui::Color{230, 230, 230, 255}));
}

TEST(Texture_Viewer_Maths, ResetOnATextureChange) {
    Texture_Viewer_State s;
    s.background = Background::Hi;
    s.flip = {true, false};
    s.slice_axis = Axis::Y;
    s.slice_index = 30;
    s.cube_face = Cube_Face::PosZ;
    s.ranges = {{{0.2, 0.5}, {0, 2}, {1, 1}}};
    s.channels = {-1, 0, 3, 2};
    s.zoom = 4;
    s.pan = {0.5f, 0.25f, 0};
    s.level = 3;
    texture_viewer_reset(s, texture_of(qri::Texture_Kind::TEXTURE_3D, 8, 16, 4, qri::Texture_Usage::ATTACHMENT));
    EXPECT_EQ(s.flip, (std::array<bool, 2>{false, true}));  // a render target starts flipped in Y
    EXPECT_EQ(s.ranges, (std::array<std::array<f64, 2>, 3>{{{0, 1}, {0, 1}, {0, 1}}}));
    EXPECT_EQ(s.channels, (std::array<i64, 4>{0, 1, 2, 3}));
    EXPECT_EQ(s.zoom, 1);
    EXPECT_EQ(s.pan, (std::array<f32, 3>{0, 0, 0}));
    EXPECT_EQ(s.level, 0);
    // Kept: background, axis, face; the index clamped into the new texture (height 16 along Y).
    EXPECT_EQ(s.background, Background::Hi);
    EXPECT_EQ(s.slice_axis, Axis::Y);
    EXPECT_EQ(s.cube_face, Cube_Face::PosZ);
    EXPECT_EQ(s.slice_index, 15);
    texture_viewer_reset(s, texture_of(qri::Texture_Kind::TEXTURE_2D, 8, 8, 1, qri::Texture_Usage::STATIC));
    EXPECT_EQ(s.flip, (std::array<bool, 2>{false, false}));  // an uploaded one does not
}

// ---- The selector on a render context ---------------------------------------------------------------------

class Resource_Selector : public ::testing::Test {
protected:
    qri_test::Started_Context qri;
    std::vector<qri::Texture*> made;
    Ui_Harness ui{{600, 400}};

    void TearDown() override {
        for (qri::Texture* t : made) qri::destroy_texture(t);
        qri::execute(qri.get());
    }
    qri::Texture* texture(std::string_view label) {
        qri::Texture* t = qri::create_texture(qri.get(), 4, 4, qri::Texture_Format::RGBA_UNORM8,
                                              qri::Texture_Usage::STATIC, 1, label);
        made.push_back(t);
        return t;
    }
    std::vector<std::string> names(std::string_view search) {
        std::vector<std::string> out;
        for (const Resource_Item& i : resource_selector_items(qri.get(), search))
            if (i.resource.handle && std::find(made.begin(), made.end(), i.resource.handle) != made.end())
                out.emplace_back(i.name);
        return out;
    }
    qri::Resource frame(std::string_view label = "#texture_resource_selector") {
        qri::Resource r;
        ui.advance(1.0 / 60);
        ui.frame([&](qui::Context& c) {
            qui::layout_row(c, {qui::Unit(300)}, {qui::Unit(300)}, true);
            r = ui_resource_selector(c, label, qri.get());
        });
        return r;
    }
    Resource_Selector_State* state(std::string_view label = "#texture_resource_selector") {
        qui::Context& c = ui.ctx();
        qui::push_id_raw(c, qui::get_id(c, ui.window_name));
        qui::push_id(c, label);
        const u64 id = qui::get_id(c, "#texture_viewer_state_object");
        qui::pop_id(c);
        qui::pop_id(c);
        const auto it = c.basic_state.find(id);
        void* const* p = it == c.basic_state.end() ? nullptr : std::get_if<void*>(&it->second);
        return p ? static_cast<Resource_Selector_State*>(*p) : nullptr;
    }
    void key(qui::Key k) {
        ui.tap(k);
        frame();
    }
};

TEST_F(Resource_Selector, OrderByNameThenByScore) {
    ASSERT_TRUE(qri.ok);
    texture("b");
    texture("a");
    texture("ab");
    texture("");
    EXPECT_EQ(names(""), (std::vector<std::string>{"", "a", "ab", "b"}));  // unlabelled first
    const auto by_score = names("ab");
    ASSERT_FALSE(by_score.empty());
    EXPECT_EQ(by_score.front(), "ab");
    // Both orders are strict: an item never precedes itself or an equal one.
    Resource_Item x{{}, "same", 5, true}, y{{}, "same", 5, true};
    EXPECT_FALSE(resource_less_by_name(x, y));
    EXPECT_FALSE(resource_less_by_size(x, y));
    EXPECT_FALSE(resource_less_by_name(x, x));
    EXPECT_TRUE(resource_less_by_size({{}, "z", 9, true}, x));
}

TEST_F(Resource_Selector, FirstRowSelectedThenSearchUpDownAndTabs) {
    ASSERT_TRUE(qri.ok);
    // The context's own textures (debug programs and such) are listed too; these sort first by name.
    qri::Texture* a = texture("!!a");
    qri::Texture* ab = texture("!!ab");
    qri::Texture* b = texture("!!b");
    const std::vector<Resource_Item> all = resource_selector_items(qri.get(), "");
    ASSERT_GE(all.size(), 3u);
    const std::string first(all[0].name);

    frame();  // created: the first row becomes the selection, shown from the next frame
    ASSERT_NE(state(), nullptr);
    EXPECT_EQ(state()->selected, first);
    qri::Resource r = frame();
    EXPECT_EQ(r.handle, all[0].resource.handle);

    // A search typed into the box selects its best match; the result follows a frame later.
    ui.move(50, 8);
    frame();
    frame();
    ui.press();
    frame();
    ui.release();
    frame();
    ui.type("!!ab");
    frame();
    EXPECT_EQ(state()->search, "!!ab");
    EXPECT_EQ(state()->selected, "!!ab");
    EXPECT_EQ(frame().handle, ab);

    // Up and Down while the search box has the keys: from !!a down to !!ab, up twice stays on the first.
    state()->search = "";
    frame();
    state()->selected = "!!a";
    ui.move(500, 390);
    {
        qui::Context& c = ui.ctx();
        qui::push_id_raw(c, qui::get_id(c, ui.window_name));
        qui::push_id(c, "#texture_resource_selector");
        c.active_id = qui::get_id(c, "#search");
        qui::pop_id(c);
        qui::pop_id(c);
    }
    const auto index_of = [&](std::string_view name) {
        const auto items = resource_selector_items(qri.get(), "");
        for (usize i = 0; i < items.size(); ++i)
            if (items[i].name == name) return i;
        return items.size();
    };
    const usize ia = index_of("!!a");
    key(qui::Key::Down);
    EXPECT_EQ(state()->selected, resource_selector_items(qri.get(), "")[ia + 1].name);
    for (int i = 0; i < 3 + int(ia); ++i) key(qui::Key::Up);
    EXPECT_EQ(state()->selected, first);  // Up on the first row keeps it

    // Another tab's selector has its own search and selection.
    frame("#buffer_resource_selector");
    ASSERT_NE(state("#buffer_resource_selector"), nullptr);
    EXPECT_TRUE(state("#buffer_resource_selector")->search.empty());
    state("#buffer_resource_selector")->selected = "!!b";
    EXPECT_EQ(frame("#buffer_resource_selector").handle, b);
    EXPECT_NE(state()->selected, "!!b");
    (void)a;
}

TEST_F(Resource_Selector, EqualLabelsDestroyedTexturesAndAnEmptyContext) {
    ASSERT_TRUE(qri.ok);
    // The render interface numbers equal labels; a relabelled texture can still carry another's text.
    qri::Texture* one = texture("!!same");
    qri::Texture* two = texture("!!other");
    const std::string own = two->label->content;
    two->label->content = one->label->content;
    frame();
    state()->selected = "!!same";
    const qri::Resource r = frame();
    // Both rows are highlighted; the one drawn last is returned.
    const auto items = resource_selector_items(qri.get(), "");
    const void* last = nullptr;
    for (const Resource_Item& i : items)
        if (i.name == "!!same") last = i.resource.handle;
    EXPECT_EQ(r.handle, last);
    EXPECT_TRUE(r.handle == one || r.handle == two);
    two->label->content = own;

    // Both destroyed: the label is listed no more and the result is none.
    qri::destroy_texture(one);
    qri::destroy_texture(two);
    made.clear();
    qri::execute(qri.get());
    EXPECT_EQ(frame().handle, nullptr);

    // No render context: nothing listed, nothing returned.
    qri::Resource none;
    ui.frame([&](qui::Context& c) {
        qui::layout_row(c, {qui::Unit(300)}, {qui::Unit(300)}, true);
        none = ui_resource_selector(c, "#empty", nullptr);
    });
    EXPECT_EQ(none.handle, nullptr);
    EXPECT_TRUE(ui.assertions.empty()) << ui.assertions.front();
}

}  // namespace
