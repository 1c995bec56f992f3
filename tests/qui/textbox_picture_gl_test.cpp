// Text boxes drawn through the "gl" back end and saved for review: an active box with a selection and a
// blinking caret, inactive boxes with search and clear icons and a placeholder, a password box, a
// multi-line box grown by the layout, and the error outline. The pixels are checked with tolerance.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "qam/formats.h"
#include "qam/qam.h"
#include "qio/qio.h"
#include "qts/qts.h"
#include "qui/icons.h"
#include "qui/icons_builtin.h"
#include "qui/layout.h"
#include "qui/renderer/font.h"
#include "qui/style.h"
#include "qui/text_edit.h"
#include "qui/textbox.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using test_support::Harness_Backend;
using test_support::Ui_Harness;

// The services the icon bake reads the built-in pictures through: two workers, a memory mount, the asset
// system. Made before the harness and released after it.
struct Asset_Services {
    qts::Context tasks;
    qio::Context* files = nullptr;
    qam::Context* assets = nullptr;
    bool ok = false;
    Asset_Services() {
        if (!qts::init(tasks, 2)) return;
        files = &qio::global_context();
        auto [mem, mounted] = qio::mount(files, "mem", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::mem_operations, {});
        files->mem_mount = mem;
        assets = new qam::Context();
        ok = mounted && qam::start_up(assets, &tasks, files, qam::image_reader_rows(), qam::image_writer_rows());
    }
    ~Asset_Services() {
        if (assets) {
            qam::fini(assets);
            delete assets;
        }
        if (files) {
            qio::fini(files);
            files->mem_mount = nullptr;
        }
        qts::fini(tasks);
        core::free_all_temp();
    }
};

using Pixel = std::array<int, 4>;

int distance(Pixel p, Color c) { return std::abs(p[0] - c.r) + std::abs(p[1] - c.g) + std::abs(p[2] - c.b); }

// A colour with alpha a (0..255) blended over an opaque one, per channel.
Color over(Color src, Color dst) {
    const auto mix = [&](u8 s, u8 d) { return u8(std::lround((s * src.a + d * (255 - src.a)) / 255.0)); };
    return {mix(src.r, dst.r), mix(src.g, dst.g), mix(src.b, dst.b), 255};
}

class Textbox_Picture : public ::testing::Test {
protected:
    static constexpr i32 W = 320, H = 260;
    Asset_Services services;
    Ui_Harness ui{{W, H}, true, Harness_Backend::Gl};
    Icon_Textures textures;
    Text_Edit_State& s = ui.ctx().text_edit_state;

    const Rect active_rect{10, 10, 200, 24};
    const Rect icons_rect{10, 44, 200, 24};
    const Rect empty_rect{10, 78, 200, 24};
    const Rect password_rect{10, 112, 200, 24};
    const Rect multi_cell{10, 146, 200, 24};
    std::string active_text = "select this text", icons_text = "heightmap", empty_text,
                password_text = "p\xC3\xA4sSw\xC3\xB6rd!", multi_text = "first line\nsecond line\nthird";
    Rect multi_taken{};

    void SetUp() override {
        if (!ui.gl_skip_reason.empty()) GTEST_SKIP() << ui.gl_skip_reason;
        ASSERT_TRUE(services.ok) << "the asset services did not start";
        ui.ctx().qam_ctx = services.assets;
        ui.renderer().qam_ctx = services.assets;
        ui.window_rect = {0, 0, W, H};
        for (const Builtin_Icon_Row& row : builtin_icon_rows()) {
            if (row.name != "search" && row.name != "close_comment_small") continue;
            register_icon(ui.ctx(), row.name, builtin_png_bytes(row.x100), Icon_Scale::x100, row.colors, row.layer2);
            register_icon(ui.ctx(), row.name, builtin_png_bytes(row.x250), Icon_Scale::x250, row.colors, row.layer2);
        }
        textures = bake_icons(ui.ctx());
        ASSERT_NE(textures.icons, nullptr);
    }
    void TearDown() override {
        renderer::Renderer& r = ui.renderer();
        if (textures.icons) r.backend->texture_destroy(r.ctx, textures.icons);
        if (textures.shadow) r.backend->texture_destroy(r.ctx, textures.shadow);
    }

    // One frame of the whole sheet; the atlas and the shadow are referenced first, as the platform does.
    void frame(f64 step = 1.0) {
        ui.frame([&](Context& c) {
            renderer::Renderer& r = c.renderer;
            EXPECT_EQ(r.backend->texture_reference(r.ctx, textures.icons).id, u32(Texture_Id::Icons));
            r.backend->texture_reference(r.ctx, textures.shadow);
            textbox_raw(c, get_id(c, "active"), active_rect, &active_text, "", {});
            textbox_raw(c, get_id(c, "icons"), icons_rect, &icons_text, "",
                        Widget_Opts{Widget_Opt::Search_Icon, Widget_Opt::Clear_Icon});
            textbox_raw(c, get_id(c, "empty"), empty_rect, &empty_text, "Search nodes",
                        Widget_Opts{Widget_Opt::Search_Icon, Widget_Opt::Clear_Icon});
            textbox_raw(c, get_id(c, "password"), password_rect, &password_text, "", Widget_Opt::Password);
            push_layout(c, {multi_cell.x, multi_cell.y, multi_cell.w, H - multi_cell.y}, {0, 0});
            layout_row(c, {Unit(multi_cell.w)}, {Unit(multi_cell.h)}, true);
            textbox_raw(c, get_id(c, "multi"), layout_next(c), &multi_text, "", Widget_Opt::Multi_Line);
            multi_taken = c.last_rect;
            pop_layout(c);
        });
        ui.advance(step);
    }
    void click(Rect r) {
        ui.move(r.x + r.w / 2, r.y + r.h / 2);
        frame();
        frame();
        ui.press();
        frame();
        ui.release();
        frame();
        ui.move(W - 5, H - 5);  // away, so no box shows its hover frame
        frame();
    }

    renderer::Font& font() { return *ui.ctx().style.font(Font_Id::Font); }
    i32 width(std::string_view text) { return text.empty() ? 0 : renderer::text_width(text, font()); }
    i32 line_height() { return i32(font().character_height * ui.ctx().style.line_height); }
    Color color(Color_Id id) { return ui.ctx().style.color(id); }
    Pixel at(int x, int y) { return ui.picture().at(x, y); }

    // Pixels of a region that differ from a colour by more than a threshold.
    int differing(Rect r, Color c, int threshold) {
        int n = 0;
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x) n += distance(at(x, y), c) > threshold;
        return n;
    }
    // The first and last columns with ink (a pixel far from the background) in a band.
    std::pair<int, int> inked_columns(Rect band, Color background) {
        int first = -1, last = -1;
        for (int x = band.x; x < band.x + band.w; ++x)
            for (int y = band.y; y < band.y + band.h; ++y)
                if (distance(at(x, y), background) > 90) {
                    if (first < 0) first = x;
                    last = x;
                    break;
                }
        return {first, last};
    }
    // The password's ink: one star per rune (nine runes in eleven bytes), starting at the text origin, as wide
    // as nine stars and not as the letters; stars sit high, so nothing in the lower third of the line.
    void expect_stars(Rect box, Color background) {
        const i32 pad = ui.ctx().style.size(Size_Id::Padding_X);
        const i32 top = box.y + (box.h - line_height()) / 2;
        const auto [first, last] = inked_columns({box.x + 2, box.y + 3, box.w - 4, box.h - 6}, background);
        EXPECT_LE(std::abs(first - (box.x + pad)), 2);
        EXPECT_LE(std::abs((last - first + 1) - width("*********")), 3) << first << " " << last;
        EXPECT_GT(std::abs(width("*********") - width(password_text)), 6);  // the two are told apart
        const i32 lower = top + line_height() * 2 / 3;
        EXPECT_EQ(differing({box.x + 2, lower, box.w - 4, top + line_height() - lower}, background, 90), 0);
    }
};

TEST_F(Textbox_Picture, ActiveAndInactiveBoxes) {
    click(active_rect);
    ASSERT_EQ(s.id, ui.id("active"));
    s.selection[0] = 11;  // caret after "this", anchor before it
    s.selection[1] = 7;
    const f64 pi = 3.14159265358979323846;
    s.last_input_time = ui.time - pi / 16;  // the caret at full alpha
    frame();
    EXPECT_TRUE(ui.save_png("textbox_states"));

    const Color bg = color(Color_Id::Textbox_Background), widget = color(Color_Id::Widget);
    const Color accent = color(Color_Id::Accent);
    const i32 pad = ui.ctx().style.size(Size_Id::Padding_X);
    const i32 top = active_rect.y + (active_rect.h - line_height()) / 2;
    // Backgrounds: the active box in its own colour, the others in the widget colour.
    EXPECT_LE(distance(at(200, 20), bg), 6);
    EXPECT_LE(distance(at(150, icons_rect.y + 12), widget), 6);
    // The selection: "this" under a translucent accent.
    const i32 sel_x0 = active_rect.x + pad + width("select "), sel_x1 = active_rect.x + pad + width("select this");
    const Color selection = over({accent.r, accent.g, accent.b, 70}, bg);
    int tinted = 0, total = 0;
    for (int y = top; y < top + line_height(); ++y)
        for (int x = sel_x0 + 1; x < sel_x1 - 1; ++x, ++total) tinted += distance(at(x, y), selection) <= 9;
    EXPECT_GT(tinted * 2, total) << tinted << " of " << total;
    EXPECT_GT(distance(at(sel_x0 - 3, top + 1), selection), 20);  // not before it
    // The caret right after the selection, at full alpha.
    const i32 caret_x = sel_x1;
    EXPECT_LE(distance(at(caret_x, top + 2), accent), 9);
    EXPECT_LE(distance(at(caret_x + 1, top + line_height() - 3), accent), 9);

    // Icons: something drawn in both squares of the box with text; the empty one has no clear icon.
    const auto centre_of = [](Rect square) { return Rect{square.x + 4, square.y + 4, square.w - 8, square.h - 8}; };
    const Rect search_square{icons_rect.x, icons_rect.y, icons_rect.h, icons_rect.h};
    const Rect clear_square{icons_rect.x + icons_rect.w - icons_rect.h, icons_rect.y, icons_rect.h, icons_rect.h};
    EXPECT_GT(differing(centre_of(search_square), widget, 40), 6);
    EXPECT_GT(differing(centre_of(clear_square), widget, 40), 6);
    const Rect empty_search{empty_rect.x, empty_rect.y, empty_rect.h, empty_rect.h};
    const Rect empty_clear{empty_rect.x + empty_rect.w - empty_rect.h, empty_rect.y, empty_rect.h, empty_rect.h};
    EXPECT_GT(differing(centre_of(empty_search), widget, 40), 6);
    EXPECT_EQ(differing(centre_of(empty_clear), widget, 6), 0);
    // The placeholder, dim, right after the search square; the box's own text brighter than it.
    const Rect placeholder_band{empty_rect.x + empty_rect.h, empty_rect.y + 4, 100, empty_rect.h - 8};
    EXPECT_GT(differing(placeholder_band, widget, 40), 10);
    EXPECT_EQ(differing(placeholder_band, widget, 300), 0);
    const Rect text_band{icons_rect.x + icons_rect.h, icons_rect.y + 4, 100, icons_rect.h - 8};
    EXPECT_GT(differing(text_band, widget, 300), 10);

    // The password shows one star per rune.
    expect_stars(password_rect, widget);

    // The multi-line box grew to its three lines, and its background with it.
    const i32 pad_y = ui.ctx().style.size(Size_Id::Padding_Y);
    const i32 grown = 3 * line_height() + 2 * pad_y;
    ASSERT_GT(grown, multi_cell.h);
    EXPECT_EQ(multi_taken, (Rect{multi_cell.x, multi_cell.y, multi_cell.w, grown}));
    EXPECT_LE(distance(at(multi_cell.x + 150, multi_cell.y + grown - 3), widget), 6);
    EXPECT_LE(distance(at(multi_cell.x + 150, multi_cell.y + grown + 3), Color{0, 0, 0, 255}), 3);
    EXPECT_GT(differing({multi_cell.x + pad, multi_cell.y + pad_y + 2 * line_height(), 60, line_height()}, widget, 300), 10);

    // Half a blink later the caret is fully transparent; the selection stays.
    s.last_input_time = ui.time - 3 * pi / 16;
    frame();
    EXPECT_TRUE(ui.save_png("textbox_caret_off"));
    EXPECT_LE(distance(at(caret_x, top + 2), bg), 6);
    EXPECT_LE(distance(at(caret_x + 1, top + line_height() - 3), bg), 6);
    EXPECT_LE(distance(at((sel_x0 + sel_x1) / 2, top + 1), selection), 9);
}

TEST_F(Textbox_Picture, ErrorOutlineOnAnActivePasswordBox) {
    click(password_rect);
    ASSERT_EQ(s.id, ui.id("password"));
    s.selection[0] = s.selection[1] = i64(password_text.size());
    s.error = true;  // as a number field sets it after an entry it cannot read
    s.last_input_time = ui.time - 3 * 3.14159265358979323846 / 16;  // the caret transparent in this frame
    frame(0.1);
    EXPECT_TRUE(ui.save_png("textbox_error"));
    const Color error = color(Color_Id::Error), accent = color(Color_Id::Accent);
    const Color bg = color(Color_Id::Textbox_Background);
    const auto outline = [&] { return at(password_rect.x + password_rect.w / 2, password_rect.y); };
    EXPECT_LE(distance(outline(), error), 12);
    EXPECT_LE(distance(at(password_rect.x + password_rect.w - 1, password_rect.y + 12), error), 12);
    // The stars while editing, one per rune.
    expect_stars(password_rect, bg);

    // The error clears: 0.1 s later the outline is halfway to the accent colour, after 0.2 s it is the accent.
    s.error = false;
    frame(0.1);
    const Pixel half = outline();
    for (int k = 0; k < 3; ++k) {
        const int e = std::array<int, 3>{error.r, error.g, error.b}[usize(k)];
        const int a = std::array<int, 3>{accent.r, accent.g, accent.b}[usize(k)];
        EXPECT_NEAR(half[usize(k)], (e + a) / 2, 8) << k;
    }
    EXPECT_TRUE(ui.save_png("textbox_error_fading"));
    frame(0.1);
    EXPECT_LE(distance(outline(), accent), 12);
}

}  // namespace
