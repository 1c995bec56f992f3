// The style: defaults, units, pushes, scaling, bad factors and font reloading on scale changes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "font_fixture.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using test_support::Ui_Harness;

// Pins the default style tables and checks the arithmetic that scales them, the push and pop
// stacks that override single entries, and the loading of fonts that follows a scale change.
// `set_ui_scale` changes the numbers in the context's style at once, but the font pointers change
// only when `update_fonts` runs at the start of a frame. Tests that need only numbers build the
// harness with `false`, which leaves the font slots null. The expected values depend on rounding
// halves away from zero and on a lower bound of 1 for scaled sizes.
TEST(Style, DefaultsOfTheTables) {
    const Style s = default_style();
    EXPECT_EQ(s.scale, 1.0);
    EXPECT_EQ(s.line_height, 1.4);
    EXPECT_EQ(s.size(Size_Id::Padding_X), 8);
    EXPECT_EQ(s.size(Size_Id::Height), 22);
    EXPECT_EQ(s.size(Size_Id::Header_Height), 62);
    EXPECT_EQ(s.size(Size_Id::Param_Width2), 0);
    EXPECT_EQ(s.size(Size_Id::Tool_Button_Size), 36);
    // The tables are indexed by these enumerators, so inserting or reordering one shifts the
    // entries after it; the position checks here catch that.
    EXPECT_EQ(u64(Size_Id::Tool_Button_Size), 25u);
    EXPECT_EQ(s.color(Color_Id::Text), (Color{255, 254, 254, 214}));
    EXPECT_EQ(s.color(Color_Id::Widget), (Color{40, 38, 38, 255}));
    EXPECT_EQ(s.color(Color_Id::Node_Warp), (Color{140, 226, 235, 255}));
    EXPECT_EQ(u64(Color_Id::Node_Warp), 89u);
    EXPECT_EQ(u64(Color_Id::Accent), 30u);
    EXPECT_EQ(s.font_sizes, (std::array<i64, font_id_count>{12, 12, 14, 14, 11, 11, 18, 18, 24, 24, 12}));
    for (Font* f : s.fonts) EXPECT_EQ(f, nullptr);
    EXPECT_EQ(font_face_name(Font_Id::Font), "Roboto-Medium.ttf");
    EXPECT_EQ(font_face_name(Font_Id::Font_Huge_Bold), "Roboto-Bold.ttf");
    EXPECT_EQ(font_face_name(Font_Id::Font_Mono), "RobotoMono-Medium.ttf");
}

TEST(Style, ResolveUnit) {
    Ui_Harness ui({800, 600}, false);
    Context& ctx = ui.ctx();
    struct Case {
        f64 scale;
        Unit unit;
        i32 expected;
    };
    // Positive pixels are scaled, rounded and kept at 1 or more: 3 at 1.5 is 4.5 -> 5, and 1 at
    // 0.4 is 0.4 -> 1. Negative pixels are exact, so -5 is 5 at any scale, and zero stays zero. A
    // size id reads the table that is already scaled: Height at 1.25 is 27.5 -> 28 and is not
    // scaled a second time.
    const Case cases[] = {
        {1.0, Unit(), 0},     {1.0, Unit(0), 0},     {1.0, Unit(10), 10}, {0.4, Unit(1), 1},  {0.4, Unit(-5), 5},
        {2.4, Unit(-5), 5},   {1.5, Unit(3), 5},     {1.5, Unit(1), 2},   {1.25, Unit(2), 3}, {0.5, Unit(3), 2},
        {0.5, Unit(1), 1},    {2.4, Unit(0), 0},     {1.25, Unit(Size_Id::Height), 28},
        {1.0, Unit(Size_Id::Corner_Radius), 4},
    };
    for (const Case& c : cases) {
        set_ui_scale(ctx, c.scale);
        // `pixels` is read only for pixel units; -1000 marks a size id in the failure message.
        const i32 n = c.unit.kind == Unit::Kind::Pixels ? c.unit.pixels : -1000;
        EXPECT_EQ(resolve_unit(ctx, c.unit), c.expected) << "scale " << c.scale << " unit " << n;
    }
    EXPECT_EQ(round_half_away(2.5), 3);
    EXPECT_EQ(round_half_away(-2.5), -3);
    EXPECT_EQ(round_half_away(-2.4), -2);
}

TEST(Style, SetUiScale) {
    struct Case {
        f64 scale;
        i32 height, padding_x, divider, param_width2, content_padding;
        i64 font, font_huge, font_small;
    };
    const Case cases[] = {
        {0.5, 11, 4, 1, 1, 12, 6, 12, 6},       // 5.5 -> 6
        {1.0, 22, 8, 1, 1, 24, 12, 24, 11},     // Param_Width2 0 becomes 1
        {1.25, 28, 10, 1, 1, 30, 15, 30, 14},   // 27.5 -> 28, 13.75 -> 14
        {1.5, 33, 12, 2, 1, 36, 18, 36, 17},    // 16.5 -> 17, 1.5 -> 2
        {2.4, 53, 19, 2, 1, 58, 29, 58, 26},    // 52.8, 19.2, 2.4, 57.6, 28.8, 57.6, 26.4
    };
    Ui_Harness ui({800, 600}, false);
    Context& ctx = ui.ctx();
    ctx.style.color(Color_Id::Accent) = {1, 2, 3, 4};
    // The result must not depend on the scale before it. Scaling the current table instead of the
    // defaults would add up rounding errors: Font_Small at 0.5 is 5.5 -> 6, and 6 x 2.5 is 15, not
    // the 14 expected at 1.25.
    for (f64 first : {1.0, 2.4, 0.5}) {
        for (const Case& c : cases) {
            set_ui_scale(ctx, first);  // from any earlier scale
            set_ui_scale(ctx, c.scale);
            SCOPED_TRACE(c.scale);
            EXPECT_EQ(ctx.style.scale, c.scale);
            EXPECT_EQ(ctx.style.size(Size_Id::Height), c.height);
            EXPECT_EQ(ctx.style.size(Size_Id::Padding_X), c.padding_x);
            EXPECT_EQ(ctx.style.size(Size_Id::Divider), c.divider);
            EXPECT_EQ(ctx.style.size(Size_Id::Param_Width2), c.param_width2);
            EXPECT_EQ(ctx.style.size(Size_Id::Content_Padding_X), c.content_padding);
            EXPECT_EQ(ctx.style.font_sizes[usize(Font_Id::Font)], c.font);
            EXPECT_EQ(ctx.style.font_sizes[usize(Font_Id::Font_Huge)], c.font_huge);
            EXPECT_EQ(ctx.style.font_sizes[usize(Font_Id::Font_Small)], c.font_small);
            EXPECT_EQ(ctx.style.color(Color_Id::Accent), (Color{1, 2, 3, 4}));  // colours stay
            // The unscaled copy in the context has to stay as it was, since later scales start
            // from it.
            EXPECT_EQ(ctx.default_style.size(Size_Id::Height), 22);
        }
    }
}

TEST(Style, ScaleStyleAndBadFactors) {
    Style s = default_style();
    scale_style(s, 1.0);
    const Style d = default_style();
    // A factor of 1 still applies the lower bound, so the one zero size becomes 1 and the others
    // keep their values.
    for (int i = 0; i < size_id_count; ++i)
        EXPECT_EQ(s.sizes[usize(i)], i == int(Size_Id::Param_Width2) ? 1 : d.sizes[usize(i)]) << i;
    // Unlike `set_ui_scale`, the factors multiply: the scale goes 1 -> 2 -> 1 and Height goes 22
    // -> 44 -> 22.
    scale_style(s, 2.0);
    scale_style(s, 0.5);
    EXPECT_EQ(s.scale, 1.0);
    EXPECT_EQ(s.size(Size_Id::Height), 22);
    // Font sizes have no lower bound.
    Style tiny = default_style();
    scale_style(tiny, 0.01);
    // 12 x 0.01 = 0.12 rounds to 0 and stays there, while Height, 0.22, is raised to 1.
    EXPECT_EQ(tiny.font_sizes[0], 0);
    EXPECT_EQ(tiny.size(Size_Id::Height), 1);

    qui_test::Log_Capture log;
    Ui_Harness ui({800, 600}, false);
    set_ui_scale(ui.ctx(), 1.25);
    // NaN compares false with every number, so a plain test for zero or less would let it through;
    // infinity is positive and needs its own check too.
    for (f64 bad : {0.0, -1.0, std::numeric_limits<f64>::quiet_NaN(), std::numeric_limits<f64>::infinity()}) {
        Style t = default_style();
        scale_style(t, bad);
        EXPECT_EQ(t.sizes, d.sizes);
        EXPECT_EQ(t.scale, 1.0);
        // A refused factor keeps the scale set before, 1.25, and does not fall back to 1.
        set_ui_scale(ui.ctx(), bad);
        EXPECT_EQ(ui.ctx().style.scale, 1.25);
        EXPECT_EQ(ui.ctx().style.size(Size_Id::Height), 28);
    }
    // Four bad factors through two functions, one log line each; the valid change to 1.25 logs
    // nothing.
    EXPECT_EQ(log.lines.size(), 8u);
}

TEST(Style, PushesAndPops) {
    Ui_Harness ui({800, 600}, false);
    Context& ctx = ui.ctx();
    push_size(ctx, Size_Id::Height, Size_Id::Height);
    EXPECT_EQ(ctx.style.size(Size_Id::Height), 22);
    pop_size(ctx);
    EXPECT_EQ(ctx.style.size(Size_Id::Height), 22);
    push_size(ctx, Size_Id::Spacing_X, 2);
    push_size(ctx, Size_Id::Spacing_X, 4);
    EXPECT_EQ(ctx.style.size(Size_Id::Spacing_X), 4);
    // Spacing_X is 4 at this point, from the second push, so Padding_Y becomes 4 and not the
    // default 8.
    push_size(ctx, Size_Id::Padding_Y, Size_Id::Spacing_X);  // reads the current table
    EXPECT_EQ(ctx.style.size(Size_Id::Padding_Y), 4);
    // Pops take no id and undo the latest push first: this one restores Padding_Y, the next takes
    // Spacing_X from 4 back to 2.
    pop_size(ctx);
    pop_size(ctx);
    EXPECT_EQ(ctx.style.size(Size_Id::Spacing_X), 2);
    pop_size(ctx);
    EXPECT_EQ(ctx.style.size(Size_Id::Spacing_X), 8);
    EXPECT_EQ(ctx.style.size(Size_Id::Padding_Y), 8);
    set_ui_scale(ctx, 1.5);
    push_size(ctx, Size_Id::Width, 10);   // scaled
    EXPECT_EQ(ctx.style.size(Size_Id::Width), 15);
    push_size(ctx, Size_Id::Width, -10);  // exact
    EXPECT_EQ(ctx.style.size(Size_Id::Width), 10);
    // Back to 15 first, then to the scaled default, because each pop restores the value its push
    // replaced.
    pop_size(ctx);
    pop_size(ctx);
    EXPECT_EQ(ctx.style.size(Size_Id::Width), 218);  // 145 x 1.5 = 217.5

    push_color(ctx, Color_Id::Text, {1, 1, 1, 1});
    push_color(ctx, Color_Id::Text, {2, 2, 2, 2});
    EXPECT_EQ(ctx.style.color(Color_Id::Text), (Color{2, 2, 2, 2}));
    pop_color(ctx);
    EXPECT_EQ(ctx.style.color(Color_Id::Text), (Color{1, 1, 1, 1}));
    pop_color(ctx);
    EXPECT_EQ(ctx.style.color(Color_Id::Text), (Color{255, 254, 254, 214}));
    // An arbitrary address that is only compared, never dereferenced.
    Font* marker = reinterpret_cast<Font*>(uintptr_t(0x1000));
    push_font(ctx, Font_Id::Font_Mono, marker);
    EXPECT_EQ(ctx.style.font(Font_Id::Font_Mono), marker);
    pop_font(ctx);
    EXPECT_EQ(ctx.style.font(Font_Id::Font_Mono), nullptr);
    EXPECT_TRUE(ctx.size_stack.empty() && ctx.color_stack.empty() && ctx.font_stack.empty());
    // Every push above has its pop, so the stacks end empty and no assertion is reported.
    EXPECT_TRUE(ui.assertions.empty());
}

TEST(Style, FontsFollowTheScaleAndAreReused) {
    Ui_Harness ui;
    Context& ctx = ui.ctx();
    // A copy of the pointers, so later updates of the style do not change what is compared.
    std::array<Font*, font_id_count> first = ctx.style.fonts;
    for (int i = 0; i < font_id_count; ++i) {
        ASSERT_NE(first[usize(i)], nullptr);
        EXPECT_EQ(first[usize(i)]->name, font_face_name(Font_Id(i)));
        EXPECT_EQ(first[usize(i)]->path, "fonts");
        EXPECT_EQ(first[usize(i)]->character_height, f32(default_font_sizes[i]));
    }
    const usize loaded = ctx.renderer.font_library.fonts.size();
    EXPECT_EQ(loaded, 11u);  // eleven distinct (face, size) pairs
    set_ui_scale(ctx, 1.25);
    EXPECT_EQ(ctx.style.fonts, first);  // the fonts follow at the next update
    ui.frame(nullptr);                  // update_fonts runs as the frame begins
    EXPECT_EQ(ctx.style.font(Font_Id::Font)->character_height, 15.0f);
    EXPECT_EQ(ctx.style.font(Font_Id::Font_Huge)->character_height, 30.0f);
    EXPECT_EQ(ctx.style.font(Font_Id::Font_Mono)->name, "RobotoMono-Medium.ttf");
    const usize after_up = ctx.renderer.font_library.fonts.size();
    // Fonts of the new sizes are added beside the old ones, which stay loaded; that is why going
    // back to 1.0 can return the same pointers.
    EXPECT_GT(after_up, loaded);
    set_ui_scale(ctx, 1.0);
    ui.frame(nullptr);
    EXPECT_EQ(ctx.style.fonts, first);  // the first fonts come back
    set_ui_scale(ctx, 1.25);
    ui.frame(nullptr);
    // Both sets of sizes are loaded by now, so switching between them only looks fonts up.
    EXPECT_EQ(ctx.renderer.font_library.fonts.size(), after_up);  // nothing new loaded
    // A frame with nothing changed loads nothing.
    ui.frame(nullptr);
    EXPECT_EQ(ctx.renderer.font_library.fonts.size(), after_up);
}

TEST(Style, FontThatCannotBeLoadedIsFatal) {
    Ui_Harness ui;
    Context& ctx = ui.ctx();
    // A font whose face data is not a font: reloading it at another size fails.
    static const u8 junk[16] = {1, 2, 3};
    Font fake;
    fake.name = "Broken.ttf";
    fake.path = "nowhere";
    fake.file_memory = std::span<const u8>(junk, sizeof junk);
    fake.character_height = 12;
    Font* saved = ctx.style.font(Font_Id::Font_Mono);
    ctx.style.font(Font_Id::Font_Mono) = &fake;
    // The slot asks for 13 while the fake font is 12 high; this difference makes `update_fonts`
    // try a reload from the junk bytes.
    ctx.style.font_sizes[usize(Font_Id::Font_Mono)] = 13;
    update_fonts(ctx);
    // The harness records the fatal error instead of ending the process, so the test can go on and
    // read the message.
    ASSERT_EQ(ui.assertions.size(), 1u);
    EXPECT_EQ(ui.assertions[0], "Fatal error: failed to load font: Broken.ttf");
    // `fake` is destroyed before the harness, which was declared first, so the style must not
    // still point at it by then.
    ctx.style.font(Font_Id::Font_Mono) = saved;
}

}  // namespace
