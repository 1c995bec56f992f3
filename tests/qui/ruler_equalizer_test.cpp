// The time ruler and the equalizer through the harness, read back as decoded primitives: the ruler's
// ticks, heights, labels and sub-ticks across zoom levels, offsets before time 0 and between units, and
// spacings or offsets that cannot be drawn; the equalizer's absolute drags, read-only mode, guides,
// shading records, curve and handle colours, captions, and lists of fewer than two values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "qui/layout.h"
#include "qui/widgets.h"
#include "support/ui_harness.h"
#include "widget_fixture.h"

namespace {

using namespace qui;
using test_support::Decoded_Primitive;
using test_support::Ui_Harness;

constexpr f64 inf = std::numeric_limits<f64>::infinity();
constexpr f64 nan = std::numeric_limits<f64>::quiet_NaN();

// ---- timeruler ------------------------------------------------------------------------------------------

struct Ruler_Frame {
    std::vector<i32> long_ticks, short_ticks;  // x of the ticks
    std::vector<Decoded_Primitive> baselines;
    std::vector<f32> label_centres;  // centre of each cluster of `Text` glyphs (unit labels)
    usize label_glyphs = 0;
    usize sub_label_glyphs = 0;  // `Text_Dim` glyphs: the two-decimal labels of the sub-ticks
};

class Time_Ruler : public ::testing::Test {
protected:
    Ui_Harness ui;
    static constexpr i32 height = 30;

    void SetUp() override { widget_test::fake_icons(ui.ctx(), {}); }

    Ruler_Frame draw(f64 offset, f64 spacing, i32 width) {
        u64 last = 0;
        ui.frame([&](Context& ctx) {
            layout_row(ctx, {Unit(width)}, {Unit(height)}, true);
            timeruler(ctx, &offset, &spacing);
            last = ctx.last_id;
        });
        EXPECT_EQ(last, ui.id("#timeruler"));
        Ruler_Frame r;
        const Color dim = ui.ctx().style.color(Color_Id::Text_Dim), text = ui.ctx().style.color(Color_Id::Text);
        for (const Decoded_Primitive& p : widget_test::prims(ui, renderer::Prim_Kind::Rect)) {
            if (p.color != dim) continue;
            if (p.h == 1) r.baselines.push_back(p);
            else if (p.h == 7 && p.y == height - 8) r.long_ticks.push_back(i32(p.x));
            else if (p.h == 2 && p.y == height - 3) r.short_ticks.push_back(i32(p.x));
            else ADD_FAILURE() << "unexpected rect " << p.x << "," << p.y << " " << p.w << "x" << p.h;
            EXPECT_TRUE(p.h == 1 ? p.y == height - 1 : p.w == 1);
        }
        f32 sum = 0;
        usize count = 0;
        f32 last_right = -1e9f;
        for (const Decoded_Primitive& p : widget_test::glyphs_in(ui, text)) {
            if (p.w <= 0) continue;
            if (count > 0 && p.x - last_right > 6) {  // a new label
                r.label_centres.push_back(sum / f32(count));
                sum = 0, count = 0;
            }
            sum += p.x + p.w / 2, ++count;
            last_right = p.x + p.w;
            ++r.label_glyphs;
        }
        if (count > 0) r.label_centres.push_back(sum / f32(count));
        for (const Decoded_Primitive& p : widget_test::glyphs_in(ui, dim)) r.sub_label_glyphs += p.w > 0;
        return r;
    }
};

TEST_F(Time_Ruler, TicksLabelsAndSubTicksFollowTheZoom) {
    struct Case {
        f64 a;
        i32 width;
        std::vector<i32> long_ticks, short_ticks;
        std::vector<i32> labels;  // x of each label's centre
        usize label_glyphs, sub_label_glyphs;
    };
    const Case cases[] = {
        // Every unit long and labelled, no sub-ticks (50 is not more than 80).
        {50, 300, {0, 50, 100, 150, 200, 250}, {}, {0, 50, 100, 150, 200, 250}, 6, 0},
        // Exactly 40: step 5; short ticks between the multiples of 5.
        {40, 300, {0, 200}, {40, 80, 120, 160, 240, 280}, {0, 200}, 2, 0},
        // 200: labels at every unit, sub-ticks at the halves (100 > 80) and quarters, not the eighths; the
        // sub-ticks come after each unit, middle first.
        {200, 400, {0, 200}, {100, 50, 150, 300, 250, 350}, {0, 200}, 2, 6 * 4},
        // 20: step 5, short at every other unit.
        {20, 300, {0, 100, 200}, {20, 40, 60, 80, 120, 140, 160, 180, 220, 240, 260, 280}, {0, 100, 200}, 4, 0},
        // 3: step 20; only multiples of 5, short unless a multiple of 20.
        {3, 300, {0, 60, 120, 180, 240}, {15, 30, 45, 75, 90, 105, 135, 150, 165, 195, 210, 225, 255, 270, 285},
         {0, 60, 120, 180, 240}, 9, 0},
        // 0.5: step 160; only the multiples of 160, each long and labelled.
        {0.5, 300, {0, 80, 160, 240}, {}, {0, 80, 160, 240}, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        const Ruler_Frame r = draw(0, c.a, c.width);
        EXPECT_EQ(r.long_ticks, c.long_ticks);
        EXPECT_EQ(r.short_ticks, c.short_ticks);
        ASSERT_EQ(r.label_centres.size(), c.labels.size());
        for (usize i = 0; i < c.labels.size(); ++i) EXPECT_NEAR(r.label_centres[i], c.labels[i] + 0.5, 2.5) << i;
        EXPECT_EQ(r.label_glyphs, c.label_glyphs);
        EXPECT_EQ(r.sub_label_glyphs, c.sub_label_glyphs);
        ASSERT_EQ(r.baselines.size(), 1u);
        EXPECT_EQ(r.baselines[0].x, 0);
        EXPECT_EQ(r.baselines[0].w, f32(c.width));
    }
}

TEST_F(Time_Ruler, OffsetsBeforeTimeZeroAndBetweenUnits) {
    struct Case {
        const char* what;
        f64 offset;
        std::vector<i32> long_ticks;
        usize label_glyphs;  // one digit per labelled unit
        i32 baseline_x;
    };
    const Case cases[] = {
        {"scrolled 120 pixels before time 0", -120, {120, 170, 220, 270}, 4, 120},
        {"a whole unit and a half in", 75, {-25, 25, 75, 125, 175, 225, 275}, 7, -25},
        {"a quarter unit in: positions truncated", 12.5, {-12, 37, 87, 137, 187, 237, 287}, 7, -12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Ruler_Frame r = draw(c.offset, 50, 300);
        EXPECT_EQ(r.long_ticks, c.long_ticks);
        EXPECT_EQ(r.label_glyphs, c.label_glyphs);
        ASSERT_EQ(r.baselines.size(), 1u);
        EXPECT_EQ(r.baselines[0].x, f32(c.baseline_x));
        EXPECT_EQ(r.baselines[0].w, f32(300 - c.baseline_x));
        // The baseline is drawn after the ticks.
        const auto rects = widget_test::prims(ui, renderer::Prim_Kind::Rect);
        EXPECT_EQ(rects.back().h, 1);
    }
}

TEST_F(Time_Ruler, UnusableSpacingsAndOffsetsDrawOnlyTheBaseline) {
    struct Case {
        const char* what;
        f64 offset, spacing;
    };
    const Case cases[] = {
        {"spacing 0", 0, 0},         {"negative spacing", 0, -5},     {"NaN spacing", 0, nan},
        {"infinite spacing", 0, inf}, {"below 1e-6 pixels", 0, 5e-7}, {"NaN offset", nan, 50},
        {"infinite offset", -inf, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Ruler_Frame r = draw(c.offset, c.spacing, 300);
        EXPECT_TRUE(r.long_ticks.empty());
        EXPECT_TRUE(r.short_ticks.empty());
        EXPECT_EQ(r.label_glyphs, 0u);
        ASSERT_EQ(r.baselines.size(), 1u);
        EXPECT_EQ(r.baselines[0].x, 0);
        EXPECT_EQ(r.baselines[0].w, 300);
    }
}

TEST_F(Time_Ruler, AUnitFarLeftOfTheCellIsDrawnAtAPixelInsideTheIntegerRange) {
    // 1e12 pixels per unit, half a unit scrolled in: unit 0 lies 5e11 pixels left, unit 1 far right.
    const Ruler_Frame r = draw(5e11, 1e12, 300);
    ASSERT_EQ(r.long_ticks.size(), 1u);
    EXPECT_EQ(r.long_ticks[0], -(1 << 30));
    ASSERT_EQ(r.baselines.size(), 1u);
    EXPECT_EQ(r.baselines[0].x, f32(-(1 << 30)));
}

TEST_F(Time_Ruler, DeepZoomOutDrawsOnlyTheLabelledUnitsWithoutVisitingTheOthers) {
    // 1e-5 pixels per unit: the label step is 5 x 2^20 units, 52.4288 pixels apart; a far offset before 0.
    const Ruler_Frame r = draw(-1e9, 1e-5, 300);  // unit 0 sits 1e9 pixels right, beyond the edge
    EXPECT_TRUE(r.long_ticks.empty());
    ASSERT_EQ(r.baselines.size(), 1u);
    EXPECT_EQ(r.baselines[0].x, 300);  // the view starts after the cell's right edge
    const Ruler_Frame near = draw(0, 1e-5, 300);
    const std::vector<i32> expected{0, 52, 104, 157, 209, 262};
    EXPECT_EQ(near.long_ticks, expected);
    EXPECT_TRUE(near.short_ticks.empty());
}

// ---- equalizer ------------------------------------------------------------------------------------------

class Equalizer : public ::testing::Test {
protected:
    Ui_Harness ui;
    std::vector<f64> values{0.2, 0.5, 0.8};
    std::vector<std::string> labels{"1 m", "2 m", "4 m"};
    Color color{0, 0, 0, 0};
    Widget_Opts opts;
    Widget_Result result;
    Rect plot;  // the cell: at (100, 100), 300 x 100
    u64 last_id = 0;

    void SetUp() override { widget_test::fake_icons(ui.ctx(), {"animation_curve_point"}); }

    void frame() {
        ui.frame([&](Context& ctx) {
            layout_row(ctx, {Unit(300)}, {Unit(100)}, true);
            ctx.layout_stack.back().position = {100, 100};
            result = equalizer(ctx, values, labels, color, opts);
            plot = ctx.last_rect;
            last_id = ctx.last_id;
        });
        ui.advance(1.0);
    }
    u64 point_id(i64 i) {
        Context& c = ui.ctx();
        push_id_raw(c, ui.id("Data range"));
        push_id_raw(c, get_id_bytes(c, &i, sizeof i));
        const u64 id = get_id(c, "#point");
        pop_id(c);
        pop_id(c);
        return id;
    }
    // Press in the column of point i at height y, then move to each of ys in turn (one frame each).
    std::vector<f64> drag(usize i, i32 y, std::vector<i32> ys) {
        frame();
        const i32 x = plot.x + i32(plot.w * f64(i) / f64(values.size() - 1));  // two values or more
        ui.move(x, y);
        frame();
        frame();
        ui.press();
        frame();
        std::vector<f64> seen{values[i]};
        for (i32 to : ys) {
            ui.move(x, to);
            frame();
            seen.push_back(values[i]);
        }
        ui.release();
        frame();
        return seen;
    }
    std::vector<Decoded_Primitive> of(renderer::Prim_Kind kind) { return widget_test::prims(ui, kind); }
};

TEST_F(Equalizer, APressSetsTheValueAtOnceAndDragsStayWithinZeroAndOne) {
    frame();
    ASSERT_EQ(plot, (Rect{100, 100, 300, 100}));
    // Point 1 (0.5) pressed near the bottom of its column: 0.9 of the height down gives 0.1 at once.
    const std::vector<f64> seen = drag(1, 190, {150, 40, 400, 195});
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_NEAR(seen[0], 0.1, 1e-12);
    EXPECT_NEAR(seen[1], 0.5, 1e-12);
    EXPECT_EQ(seen[2], 1);  // above the plot
    EXPECT_EQ(seen[3], 0);  // below it
    EXPECT_NEAR(seen[4], 0.05, 1e-12);
    EXPECT_EQ(values[0], 0.2);
    EXPECT_EQ(values[2], 0.8);
}

TEST_F(Equalizer, ResultAndLastWidgetAreThePlots) {
    frame();
    ui.move(250, 120);
    frame();
    frame();
    ui.press();
    frame();
    EXPECT_TRUE(result.has(Widget_Result::Change));  // 0.5 -> 0.8
    EXPECT_NEAR(values[1], 0.8, 1e-12);
    // The frame of the change still draws the point where it was; the next one where it is.
    const auto centre_y = [&] {
        const auto icons = widget_test::icon_prims(ui);
        EXPECT_EQ(icons.size(), 3u);
        return icons.size() == 3 ? icons[1].y + icons[1].h / 2 : -1.0f;
    };
    EXPECT_EQ(centre_y(), 150);
    frame();
    EXPECT_EQ(centre_y(), 120);
    EXPECT_FALSE(result.has(Widget_Result::Change));  // held still
    ui.release();
    frame();
    EXPECT_EQ(plot, (Rect{100, 100, 300, 100}));
    Context& c = ui.ctx();
    push_id_raw(c, ui.id("Data range"));
    const u64 main_id = get_id(c, "#main");
    pop_id(c);
    EXPECT_EQ(last_id, main_id);
}

TEST_F(Equalizer, ReadOnlyChangesNothingAndDrawsNoHandles) {
    opts = Widget_Opt::No_Interact;
    const std::vector<f64> before = values;
    const std::vector<f64> seen = drag(1, 190, {40});
    EXPECT_EQ(values, before);
    EXPECT_EQ(result, Widget_Result{});
    EXPECT_TRUE(widget_test::icon_prims(ui).empty());
    EXPECT_EQ(of(renderer::Prim_Kind::Vertex).size(), 2u * 4 * 6);  // shading
    EXPECT_EQ(of(renderer::Prim_Kind::Line_AA).size(), 1u + 2);    // one guide, two curve segments
    EXPECT_EQ(widget_test::glyphs_in(ui, ui.ctx().style.color(Color_Id::Dimmer)).size() > 6, true);  // captions, scale
    opts = {};
    frame();
    EXPECT_EQ(widget_test::icon_prims(ui).size(), 3u);
}

TEST_F(Equalizer, ShadingRecordsFadeTowardTheBottomEdge) {
    struct Case {
        const char* what;
        Color given, used;
    };
    const Color accent = ui.ctx().style.color(Color_Id::Accent);
    const Case cases[] = {
        {"all zero means Accent", {0, 0, 0, 0}, accent},
        {"alpha 0 red is used as given", {200, 0, 0, 0}, {200, 0, 0, 0}},
        {"a half-transparent green", {10, 250, 30, 128}, {10, 250, 30, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        values = {0.25, 0.75};
        color = c.given;
        frame();
        const auto v = of(renderer::Prim_Kind::Vertex);
        ASSERT_EQ(v.size(), 4u * 6);  // two values: one segment in 4 parts, 6 words each
        Color top = c.used, bottom = c.used;
        top.a = u8(std::trunc(c.used.a * 0.12));
        bottom.a = u8(std::trunc(c.used.a * 0.01));
        // Point 0 at (100, 175), point 1 at (400, 125); parts a quarter of the segment wide.
        for (usize k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            const f32 ax = 100 + 75.0f * f32(k), bx = ax + 75;
            const f32 ay = 175 - 12.5f * f32(k), by = ay - 12.5f;
            const struct {
                f32 x, y;
                Color c;
            } words[6] = {{ax, ay, top}, {bx, by, top}, {bx, 200, bottom}, {bx, 200, bottom}, {ax, 200, bottom}, {ax, ay, top}};
            for (usize w = 0; w < 6; ++w) {
                const Decoded_Primitive& p = v[6 * k + w];
                EXPECT_FLOAT_EQ(p.x, words[w].x) << w;
                EXPECT_FLOAT_EQ(p.y, words[w].y) << w;
                EXPECT_EQ(p.color, words[w].c) << w;
                EXPECT_EQ(p.command_texture, u32(Texture_Id::White));
            }
            // b' is one record for both of its words, as are a and its closing word.
            EXPECT_EQ(v[6 * k + 2].record_word, v[6 * k + 3].record_word);
            EXPECT_EQ(v[6 * k].record_word, v[6 * k + 5].record_word);
        }
        // The curve: halfway between the colour and `Background4`, channel by channel.
        const Color bg = ui.ctx().style.color(Color_Id::Background4);
        const auto half = [](u8 a, u8 b) { return u8(std::trunc(a * 0.5 + b * 0.5)); };
        const Color curve{half(c.used.r, bg.r), half(c.used.g, bg.g), half(c.used.b, bg.b), half(c.used.a, bg.a)};
        const auto lines = of(renderer::Prim_Kind::Line_AA);
        ASSERT_EQ(lines.size(), 1u);  // two values: no guides
        EXPECT_EQ(lines[0].color, curve);
        EXPECT_FLOAT_EQ(lines[0].x, 100);
        EXPECT_FLOAT_EQ(lines[0].y, 175);
        EXPECT_FLOAT_EQ(lines[0].x1, 400);
    }
}

TEST_F(Equalizer, GuidesAtInnerPointsAndTheHotPointStandsOut) {
    values = {0.1, 0.2, 0.3, 0.4, 0.5};  // points 75 pixels apart
    color = {100, 150, 200, 255};
    const Color dimmer = ui.ctx().style.color(Color_Id::Dimmer);
    Color faint = dimmer;
    faint.a = u8(std::trunc(dimmer.a * 0.4));
    const auto guides = [&] {
        std::vector<Decoded_Primitive> out;
        for (const auto& p : of(renderer::Prim_Kind::Line_AA))
            if (p.x == p.x1) out.push_back(p);
        return out;
    };
    frame();
    auto g = guides();
    ASSERT_EQ(g.size(), 3u);
    for (usize i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(g[i].x, 100 + 75.0f * f32(i + 1) - 0.5f);
        EXPECT_FLOAT_EQ(g[i].y, 100);
        EXPECT_FLOAT_EQ(g[i].y1, 200);
        EXPECT_EQ(g[i].color, faint);
    }
    // Hovering point 2 (anywhere in its column) makes it hot: full guide, handle 80 % toward white.
    ui.move(250, 110);
    frame();
    frame();
    g = guides();
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[0].color, faint);
    EXPECT_EQ(g[1].color, dimmer);
    EXPECT_EQ(g[2].color, faint);
    const auto icons = widget_test::icon_prims(ui);
    ASSERT_EQ(icons.size(), 5u);
    // 255 x (1 - 0.8) + 204 falls just short of 255 in doubles.
    const auto lighten = [](u8 c) { return u8(std::trunc(c * (1.0 - 0.8) + 255 * 0.8)); };
    EXPECT_EQ(icons[2].color, (Color{lighten(100), lighten(150), lighten(200), lighten(255)}));
    EXPECT_EQ(icons[1].color, color);
    // Handles centred on the points.
    EXPECT_EQ(icons[2].x + icons[2].w / 2, 250);
}

TEST_F(Equalizer, FewerThanTwoValuesAndMissingLabels) {
    // One value: at the plot's centre with its handle, no curve or shading; still draggable.
    values = {0.5};
    frame();
    EXPECT_TRUE(of(renderer::Prim_Kind::Vertex).empty());
    EXPECT_TRUE(of(renderer::Prim_Kind::Line_AA).empty());
    const auto icons = widget_test::icon_prims(ui);
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].x + icons[0].w / 2, 250);
    EXPECT_EQ(icons[0].y + icons[0].h / 2, 150);
    ui.move(250, 175);
    frame();
    frame();
    ui.press();
    frame();
    ui.release();
    frame();
    EXPECT_NEAR(values[0], 0.25, 1e-12);
    // None: background and scale only.
    values.clear();
    frame();
    EXPECT_TRUE(widget_test::icon_prims(ui).empty());
    EXPECT_TRUE(of(renderer::Prim_Kind::Line_AA).empty());
    EXPECT_EQ(of(renderer::Prim_Kind::Rect_Rounded).size(), 1u);
    EXPECT_FALSE(widget_test::glyphs_in(ui, ui.ctx().style.color(Color_Id::Dimmer)).empty());  // "0 %", ...
    EXPECT_EQ(result, Widget_Result{});
    // Fewer labels than values: the missing captions are empty.
    values = {0.1, 0.9, 0.4};
    labels = {"a"};
    frame();
    usize caption_glyphs = 0;
    for (const auto& p : widget_test::glyphs_in(ui, ui.ctx().style.color(Color_Id::Dimmer)))
        caption_glyphs += p.y >= 200 && p.w > 0;
    EXPECT_EQ(caption_glyphs, 1u);
}

TEST_F(Equalizer, APlotThatLosesItsHeightDuringADragIgnoresIt) {
    values = {0.3, 0.6};
    i32 plot_h = 100;
    const auto body = [&](Context& ctx) {
        layout_queue_rect(ctx, {100, 100, 300, plot_h});
        result = equalizer(ctx, values, labels, color, opts);
    };
    ui.frame(body);
    ui.move(100, 150);
    ui.frame(body);
    ui.frame(body);
    ui.press();
    ui.frame(body);
    EXPECT_NEAR(values[0], 0.5, 1e-12);
    // The plot collapses while the point is held: no scale for the pointer, the values stay.
    for (i32 h : {0, -20}) {
        SCOPED_TRACE(h);
        plot_h = h;
        ui.move(100, 40);
        ui.frame(body);
        EXPECT_EQ(ui.ctx().active_id, point_id(0));
        EXPECT_EQ(values[0], 0.5);
        EXPECT_EQ(values[1], 0.6);
        EXPECT_FALSE(result.has(Widget_Result::Change));
    }
    ui.release();
    ui.frame(body);
}

}  // namespace
