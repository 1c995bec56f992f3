// The icon registry: packing, the first-frame bake through the asset system (pictures of every stored
// form, pictures that cannot be baked, an atlas the back end refuses), the sizes of each UI scale, the
// quads `draw_icon` writes, the states and second layers of `draw_widget_icon`, and the names.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "icons_fixture.h"
#include "qui/draw.h"
#include "qui/graph/node_ui.h"
#include "qui/icons.h"

namespace {

using namespace qui;
using namespace icons_test;
using renderer::Prim_Kind;
using test_support::Decoded_Frame;
using test_support::Decoded_Primitive;

constexpr Icon_Colors white3{Color_Id::White, Color_Id::White, Color_Id::White};

// ---- Packing ---------------------------------------------------------------------------------------------

struct Pack_Case {
    const char* what;
    std::vector<std::array<i32, 2>> sizes;    // in packing order
    std::vector<std::array<i32, 2>> offsets;  // expected
    i32 height;
};

TEST(Icon_Packing, Cases) {
    const std::vector<Pack_Case> cases = {
        {"a second picture that does not fit starts a new row at x 0", {{2000, 30}, {60, 20}}, {{1, 1}, {0, 32}}, 53},
        {"2,046 wide fits the first row", {{2046, 5}}, {{1, 1}}, 7},
        {"2,046 wide fills the first row exactly", {{2046, 5}, {1, 1}}, {{1, 1}, {0, 7}}, 9},
        {"2,047 wide starts a new row", {{2047, 5}}, {{0, 2}}, 8},
        {"2,048 wide takes a row of its own", {{2048, 4}, {10, 4}}, {{0, 2}, {0, 7}}, 12},
        {"two placeholders", {{12, 12}, {12, 12}}, {{1, 1}, {14, 1}}, 14},
        {"nothing to pack", {}, {}, 2},
        {"a mixed set, tallest first", {{30, 20}, {1000, 10}, {1100, 10}, {7, 5}, {40, 5}},
         {{1, 1}, {32, 1}, {0, 22}, {1101, 22}, {1109, 22}}, 33},
    };
    for (const Pack_Case& c : cases) {
        std::vector<Icon_Bake_Entry> entries(c.sizes.size());
        for (usize i = 0; i < c.sizes.size(); ++i) entries[i].icon.size = c.sizes[i];
        EXPECT_EQ(pack_icons(entries), c.height) << c.what;
        for (usize i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].icon.offset, c.offsets[i]) << c.what << " #" << i;
    }
}

// ---- Baking ----------------------------------------------------------------------------------------------

using Icon_Bake = Icons_Test;

TEST_F(Icon_Bake, PlaceholdersAloneMakeAnAtlas2049By14) {
    const Icon_Textures t = bake_icons(ctx());
    EXPECT_TRUE(was_logged(core::Debug, "Total icons: 2"));
    const Made_Texture* atlas = made("QUI: Icons");
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->width, 2049);
    EXPECT_EQ(atlas->height, 14);
    EXPECT_EQ(atlas->channels, renderer::Channel_Kind::RGBA);
    EXPECT_NE(t.icons, nullptr);
    for (const auto& set : ctx().icons.texture_data) {
        ASSERT_EQ(set.size(), 1u);
        const Icon& p = set.at(placeholder_icon_name);
        EXPECT_EQ(p.size, (std::array<i32, 2>{12, 12}));
        EXPECT_EQ(p.offset[1], 1);
    }
    // Both sit on the first row, one at x 1 and the other at x 14.
    std::array<i32, 2> xs = {ctx().icons.texture_data[0].at(placeholder_icon_name).offset[0],
                             ctx().icons.texture_data[1].at(placeholder_icon_name).offset[0]};
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(xs, (std::array<i32, 2>{1, 14}));
    // The placeholder is white where it is opaque (so the pink tint shows), and the shadow is black with an
    // alpha rising to about 200 at the bottom-right corner.
    const u8* corner = &atlas->pixels[(1 * 2049 + 1) * 4];
    EXPECT_EQ((std::array<u8, 4>{corner[0], corner[1], corner[2], corner[3]}), (std::array<u8, 4>{255, 255, 255, 255}));
    const Made_Texture* shadow = made("QUI: Shadow");
    ASSERT_NE(shadow, nullptr);
    EXPECT_NE(t.shadow, nullptr);
    EXPECT_EQ(shadow->width, 65);
    EXPECT_EQ(shadow->height, 62);
    ASSERT_EQ(shadow->channels, renderer::Channel_Kind::RGBA);
    auto alpha = [&](i32 x, i32 y) { return shadow->pixels[usize(y * 65 + x) * 4 + 3]; };
    EXPECT_LT(alpha(0, 0), 3);
    EXPECT_NEAR(alpha(64, 61), 200, 8);
    EXPECT_LT(alpha(10, 10), alpha(30, 30));
    EXPECT_LT(alpha(30, 30), alpha(60, 58));
    EXPECT_EQ(shadow->pixels[usize(61 * 65 + 64) * 4], 0);  // black
}

// On the "null" back end itself (as headless runs of the program have it) both textures are made and the
// icons are baked.
TEST_F(Icon_Bake, BakesOnTheNullBackEnd) {
    ctx().renderer.backend = &renderer::null_backend;
    std::vector<u8> png = solid_png(7, 9);
    register_icon(ctx(), "dot", png, Icon_Scale::x100, white3, "");
    const Icon_Textures t = bake_icons(ctx());
    EXPECT_NE(t.icons, nullptr);
    EXPECT_NE(t.shadow, nullptr);
    EXPECT_EQ(get_icon(ctx(), "dot").size, (std::array<i32, 2>{7, 9}));
    EXPECT_TRUE(texture_record().made.empty());
}

// Pictures in every stored form come out as the same 8-bit RGBA in the atlas, at their offsets, with
// transparent black around them; offsets and uvs follow the packing.
TEST_F(Icon_Bake, EveryStoredFormBecomesRgbaAtItsOffset) {
    struct Form {
        const char* name;
        Png_Picture picture;
        std::array<u8, 4> pixel0;  // expected RGBA of pixel (0, 0)
        std::array<u8, 4> pixel1;  // and of pixel (1, 0)
    };
    // Two pixels wide, three high; the second column differs from the first.
    auto two_columns = [](Png_Color c, std::vector<u8> a, std::vector<u8> b) {
        Png_Picture p{2, 3, c, 8, {}, {}, {}};
        for (int y = 0; y < 3; ++y) {
            p.samples.insert(p.samples.end(), a.begin(), a.end());
            p.samples.insert(p.samples.end(), b.begin(), b.end());
        }
        return p;
    };
    Png_Picture palette1{2, 3, Png_Color::Palette, 1, {1, 0, 1, 0, 1, 0}, {{10, 20, 30}, {200, 150, 100}}, {}};
    Png_Picture palette4{2, 3, Png_Color::Palette, 4, {0, 2, 0, 2, 0, 2}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {128, 255, 64}};
    Png_Picture rgba16 = two_columns(Png_Color::Rgba, {0x12, 0, 0x34, 0, 0x56, 0, 0x78, 0}, {0xFE, 1, 0xDC, 2, 0xBA, 3, 0x98, 4});
    rgba16.bit_depth = 16;
    std::vector<Form> forms = {
        {"grey", two_columns(Png_Color::Grey, {90}, {200}), {90, 90, 90, 255}, {200, 200, 200, 255}},
        {"grey_alpha", two_columns(Png_Color::Grey_Alpha, {90, 10}, {200, 250}), {90, 90, 90, 10}, {200, 200, 200, 250}},
        {"rgb", two_columns(Png_Color::Rgb, {1, 2, 3}, {4, 5, 6}), {1, 2, 3, 255}, {4, 5, 6, 255}},
        {"rgba", two_columns(Png_Color::Rgba, {1, 2, 3, 4}, {5, 6, 7, 8}), {1, 2, 3, 4}, {5, 6, 7, 8}},
        {"palette1", palette1, {200, 150, 100, 255}, {10, 20, 30, 255}},
        {"rgba16", rgba16, {0x12, 0x34, 0x56, 0x78}, {0xFE, 0xDC, 0xBA, 0x98}},
        {"palette4_alpha", palette4, {1, 2, 3, 128}, {7, 8, 9, 64}},
    };
    std::vector<std::vector<u8>> files;  // the registry borrows the bytes
    for (const Form& f : forms) files.push_back(encode_png(f.picture));
    for (usize i = 0; i < forms.size(); ++i) register_icon(ctx(), forms[i].name, files[i], Icon_Scale::x100, white3, "");
    std::vector<u8> tall = solid_png(2040, 20, {9, 8, 7, 6});
    register_icon(ctx(), "tall", tall, Icon_Scale::x250, white3, "");

    bake_icons(ctx());
    EXPECT_TRUE(was_logged(core::Debug, "Total icons: 10"));
    const Made_Texture* atlas = made("QUI: Icons");
    ASSERT_NE(atlas, nullptr);
    ASSERT_EQ(atlas->width, 2049);
    // "tall" fills the first row; the placeholders and then the seven forms make the second.
    ASSERT_EQ(atlas->height, 1 + 20 + 1 + 12 + 1);
    auto px = [&](i32 x, i32 y) {
        const u8* p = &atlas->pixels[(usize(y) * 2049 + usize(x)) * 4];
        return std::array<u8, 4>{p[0], p[1], p[2], p[3]};
    };
    const Icon& t = ctx().icons.texture_data[1].at("tall");
    EXPECT_EQ(t.offset, (std::array<i32, 2>{1, 1}));
    EXPECT_EQ(px(1, 1), (std::array<u8, 4>{9, 8, 7, 6}));
    EXPECT_EQ(px(0, 0), (std::array<u8, 4>{0, 0, 0, 0}));
    EXPECT_EQ(px(2040, 20), (std::array<u8, 4>{9, 8, 7, 6}));
    EXPECT_EQ(px(2041, 5), (std::array<u8, 4>{0, 0, 0, 0}));  // the gap after "tall"
    EXPECT_EQ(px(5, 21), (std::array<u8, 4>{0, 0, 0, 0}));    // the gap between the rows
    std::vector<i32> xs;
    for (const Form& f : forms) {
        const Icon& icon = ctx().icons.texture_data[0].at(f.name);
        EXPECT_EQ(icon.size, (std::array<i32, 2>{2, 3})) << f.name;
        EXPECT_EQ(icon.offset[1], 22) << f.name;
        xs.push_back(icon.offset[0]);
        for (i32 y = 0; y < 3; ++y) {
            EXPECT_EQ(px(icon.offset[0], icon.offset[1] + y), f.pixel0) << f.name << " row " << y;
            EXPECT_EQ(px(icon.offset[0] + 1, icon.offset[1] + y), f.pixel1) << f.name << " row " << y;
        }
        EXPECT_EQ(px(icon.offset[0] + 2, icon.offset[1]), (std::array<u8, 4>{0, 0, 0, 0})) << f.name;
        EXPECT_DOUBLE_EQ(icon.uv1[0], icon.offset[0] / 2049.0);
        EXPECT_DOUBLE_EQ(icon.uv1[1], 22.0 / 35.0);
        EXPECT_DOUBLE_EQ(icon.uv2[0], (icon.offset[0] + 2) / 2049.0);
        EXPECT_DOUBLE_EQ(icon.uv2[1], 25.0 / 35.0);
        EXPECT_EQ(icon.png_data.data(), files[&f - forms.data()].data());
    }
    // The second row starts at x 0 with the two placeholders; the pictures sit one transparent pixel apart.
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(xs, (std::vector<i32>{26, 29, 32, 35, 38, 41, 44}));
    EXPECT_EQ(ctx().icons.texture_data[0].at(placeholder_icon_name).offset, (std::array<i32, 2>{0, 22}));
    EXPECT_TRUE(ctx().icons.texture_data[1].find("grey") == ctx().icons.texture_data[1].end());
}

// A picture that does not decode, or is wider than the packing width, is skipped and logged by name and
// draws as the placeholder; one exactly as wide as a row is baked on a row of its own.
TEST_F(Icon_Bake, PicturesThatCannotBeBakedAreSkippedAndLogged) {
    const std::string garbage = "not a picture at all";
    const std::span<const u8> garbage_bytes(reinterpret_cast<const u8*>(garbage.data()), garbage.size());
    std::vector<u8> wide = solid_png(2049, 1);
    std::vector<u8> row = solid_png(2048, 2, {1, 2, 3, 4});
    std::vector<u8> truncated = solid_png(4, 4);
    truncated.resize(truncated.size() / 2);
    register_icon(ctx(), "garbage", garbage_bytes, Icon_Scale::x100, white3, "");
    register_icon(ctx(), "wide", wide, Icon_Scale::x100, white3, "");
    register_icon(ctx(), "row", row, Icon_Scale::x100, white3, "");
    register_icon(ctx(), "truncated", truncated, Icon_Scale::x250, white3, "");
    bake_icons(ctx());
    EXPECT_TRUE(was_logged(core::Debug, "Total icons: 3"));
    EXPECT_TRUE(logged_containing("\"garbage\""));
    EXPECT_TRUE(logged_containing("\"wide\""));
    EXPECT_TRUE(logged_containing("\"truncated\""));
    const Made_Texture* atlas = made("QUI: Icons");
    ASSERT_NE(atlas, nullptr);
    const Icon& r = ctx().icons.texture_data[0].at("row");
    EXPECT_EQ(r.offset, (std::array<i32, 2>{0, 14}));  // after the placeholders' row
    EXPECT_EQ(atlas->height, 1 + 12 + 1 + 2 + 1);
    EXPECT_EQ(atlas->pixels[(usize(15) * 2049 + 2047) * 4 + 3], 4);  // the row's last pixel, inside the atlas
    // The skipped names draw the pink placeholder.
    ui->frame([](Context& c) { draw_icon(c, {0, 0, 20, 20}, "wide", {1, 2, 3, 4}); });
    const Decoded_Frame f = ui->decode();
    ASSERT_EQ(f.primitives.size(), 1u);
    EXPECT_EQ(f.primitives[0].color, placeholder_tint);
    EXPECT_EQ(f.primitives[0].w, 12);
}

// An atlas the back end refuses is logged, and then no icon draws anything (not even the placeholder,
// which would sample a texture that does not exist).
TEST_F(Icon_Bake, ARefusedAtlasIsLoggedAndIconsDrawNothing) {
    std::vector<u8> png = solid_png(8, 8);
    register_icon(ctx(), "dot", png, Icon_Scale::x100, white3, "");
    texture_record().refuse_label = "QUI: Icons";
    const Icon_Textures t = bake_icons(ctx());
    EXPECT_EQ(t.icons, nullptr);
    EXPECT_NE(t.shadow, nullptr);
    EXPECT_TRUE(logged_containing("icon atlas"));
    EXPECT_TRUE(get_icon(ctx(), "dot").id.empty());
    ui->frame([](Context& c) {
        draw_icon(c, {0, 0, 20, 20}, "dot", {255, 255, 255, 255});
        draw_widget_icon(c, 5, {0, 0, 20, 20}, "unknown");
    });
    EXPECT_TRUE(ui->decode().primitives.empty());
}

// ---- Sizes by UI scale -------------------------------------------------------------------------------------

class Icon_Sizes : public Icons_Test {
protected:
    std::vector<u8> small = solid_png(18, 18), large = solid_png(45, 45), blank = solid_png(16, 16);
    void SetUp() override {
        Icons_Test::SetUp();
        register_icon(ctx(), "icon", small, Icon_Scale::x100, white3, "");
        register_icon(ctx(), "icon", large, Icon_Scale::x250, white3, "");
        register_icon(ctx(), "blank", blank, Icon_Scale::x100, white3, "");
        register_icon(ctx(), "blank", blank, Icon_Scale::x250, white3, "");
        bake_icons(ctx());
    }
};

TEST_F(Icon_Sizes, FollowTheScaleFromTheChosenSet) {
    struct Case {
        f64 scale;
        i32 icon, blank, placeholder;
    };
    const Case cases[] = {
        {0.75, 13, 12, 9}, {0.8, 14, 12, 9},  {1.0, 18, 16, 12},  {1.25, 22, 8, 6},
        {2.0, 36, 12, 9},  {2.5, 45, 16, 12}, {3.0, 54, 19, 14},
    };
    for (const Case& c : cases) {
        ctx().style.scale = c.scale;
        EXPECT_EQ(get_icon(ctx(), "icon").size, (std::array<i32, 2>{c.icon, c.icon})) << c.scale;
        EXPECT_EQ(get_icon(ctx(), "blank").size, (std::array<i32, 2>{c.blank, c.blank})) << c.scale;
        EXPECT_EQ(get_icon(ctx(), placeholder_icon_name).size, (std::array<i32, 2>{c.placeholder, c.placeholder})) << c.scale;
        // Offsets and uvs are never scaled.
        const Icon& stored = ctx().icons.texture_data[c.scale > 1.0 ? 1 : 0].at("icon");
        EXPECT_EQ(get_icon(ctx(), "icon").offset, stored.offset);
        EXPECT_EQ(get_icon(ctx(), "icon").uv2, stored.uv2);
    }
    // A scale that compares neither below nor equal to 1 takes the large set (and no size to speak of).
    ctx().style.scale = std::numeric_limits<f64>::quiet_NaN();
    const Icon nan = get_icon(ctx(), "icon");
    EXPECT_EQ(nan.id, "icon");
    EXPECT_EQ(nan.png_data.data(), large.data());
    EXPECT_EQ(nan.size, (std::array<i32, 2>{0, 0}));
    // Lookups of absent names never insert.
    ctx().style.scale = 1.0;
    EXPECT_TRUE(get_icon(ctx(), "absent").id.empty());
    EXPECT_EQ(ctx().icons.texture_data[0].size(), 3u);
    EXPECT_EQ(ctx().icons.colors.count("absent"), 0u);
}

// ---- Drawing -------------------------------------------------------------------------------------------

std::array<f32, 4> rect_of(const Decoded_Primitive& p) { return {p.x, p.y, p.w, p.h}; }

TEST_F(Icon_Sizes, DrawIconWritesOneCentredQuadFromTheAtlas) {
    const Icon icon = ctx().icons.texture_data[0].at("icon");
    ui->frame([](Context& c) {
        draw_icon(c, {100, 200, 40, 30}, "icon", {10, 20, 30, 40});
        draw_icon(c, {0, 0, 15, 15}, "missing", {1, 1, 1, 1});
        draw_icon(c, {50, 50, 4, 4}, "icon", {5, 5, 5, 5});
    });
    const Decoded_Frame f = ui->decode();
    ASSERT_TRUE(f.errors.empty()) << f.errors[0];
    ASSERT_EQ(f.primitives.size(), 3u);
    const Decoded_Primitive& a = f.primitives[0];
    EXPECT_EQ(a.kind, Prim_Kind::Rect_Textured);
    EXPECT_EQ(rect_of(a), (std::array<f32, 4>{100 + 20 - 9, 200 + 15 - 9, 18, 18}));
    EXPECT_EQ(a.texture, u32(Texture_Id::Icons));
    EXPECT_EQ(a.color, (Color{10, 20, 30, 40}));
    EXPECT_EQ((std::array<f32, 4>{a.uv0_x, a.uv0_y, a.uv1_x, a.uv1_y}),
              (std::array<f32, 4>{f32(icon.uv1[0]), f32(icon.uv1[1]), f32(icon.uv2[0]), f32(icon.uv2[1])}));
    // An unknown name: the 12-pixel placeholder in pink, at x + 1 in a 15-pixel rect.
    const Decoded_Primitive& b = f.primitives[1];
    const Icon placeholder = ctx().icons.texture_data[0].at(placeholder_icon_name);
    EXPECT_EQ(rect_of(b), (std::array<f32, 4>{1, 1, 12, 12}));
    EXPECT_EQ(b.color, placeholder_tint);
    EXPECT_EQ(b.uv0_x, f32(placeholder.uv1[0]));
    // A rect narrower than the icon: it overhangs on both sides, never stretched.
    EXPECT_EQ(rect_of(f.primitives[2]), (std::array<f32, 4>{50 + 2 - 9, 50 + 2 - 9, 18, 18}));
    // All in one command of the atlas texture.
    EXPECT_EQ(a.command, f.primitives[2].command);
}

TEST_F(Icon_Sizes, WidgetIconStatesTintsAndSecondLayers) {
    // "icon" with three different slots and "blank" as its second layer with its own triple.
    register_icon(ctx(), "icon", small, Icon_Scale::x100, {Color_Id::Icon1, Color_Id::Icon2, Color_Id::Accent}, "blank");
    ctx().icons.colors.insert_or_assign("blank", Icon_Colors{Color_Id::Error, Color_Id::Success, Color_Id::Attention});
    const Style& s = ctx().style;
    struct Case {
        const char* what;
        u64 id, hover, active;
        Widget_Opts opts;
        Color base, layer;
    };
    const u64 all_ones = ~u64(0);
    const Case cases[] = {
        {"normal", 7, 0, 0, {}, s.color(Color_Id::Icon1), s.color(Color_Id::Error)},
        {"hover", 7, 7, 0, {}, s.color(Color_Id::Icon2), s.color(Color_Id::Success)},
        {"active wins over hover", 7, 7, 7, {}, s.color(Color_Id::Accent), s.color(Color_Id::Attention)},
        {"id 0 is normal even when hovered", 0, 0, 0, {}, s.color(Color_Id::Icon1), s.color(Color_Id::Error)},
        {"the all-ones id is normal while it is the active id", all_ones, all_ones, all_ones, {}, s.color(Color_Id::Icon1),
         s.color(Color_Id::Error)},
        {"no-interact is locked even when active", 7, 7, 7, Widget_Opt::No_Interact, s.color(Color_Id::Dimmer),
         s.color(Color_Id::Dimmer)},
    };
    for (const Case& c : cases) {
        ui->frame([&](Context& x) {
            x.hover_id = c.hover;
            x.active_id = c.active;
            draw_widget_icon(x, c.id, {0, 0, 30, 30}, "icon", c.opts);
        });
        const Decoded_Frame f = ui->decode();
        ASSERT_EQ(f.primitives.size(), 2u) << c.what;
        EXPECT_EQ(f.primitives[0].color, c.base) << c.what;
        EXPECT_EQ(f.primitives[1].color, c.layer) << c.what;
        // The second layer is centred in the same rect at its own size.
        EXPECT_EQ(rect_of(f.primitives[1]), (std::array<f32, 4>{7, 7, 16, 16})) << c.what;
    }
    // Tints are read from the current style: a pushed colour counts. Only draw_widget_icon draws layers.
    ui->frame([](Context& x) {
        push_color(x, Color_Id::Icon1, {1, 2, 3, 4});
        draw_icon_state(x, {0, 0, 30, 30}, "icon", Icon_State::Normal);
        pop_color(x);
        draw_icon_state(x, {0, 0, 30, 30}, "icon", Icon_State::Locked);
        draw_icon_state(x, {0, 0, 30, 30}, "untinted", Icon_State::Hover);
    });
    const Decoded_Frame f = ui->decode();
    ASSERT_EQ(f.primitives.size(), 3u);
    EXPECT_EQ(f.primitives[0].color, (Color{1, 2, 3, 4}));
    EXPECT_EQ(f.primitives[1].color, s.color(Color_Id::Dimmer));
    EXPECT_EQ(f.primitives[2].color, placeholder_tint);  // unknown: the placeholder, whatever the tint
}

TEST_F(Icon_Sizes, UnregisteredSecondLayerAndSelfLayer) {
    std::vector<u8> p = solid_png(10, 10);
    register_icon(ctx(), "self", p, Icon_Scale::x100, white3, "self");
    register_icon(ctx(), "dangling", p, Icon_Scale::x100, white3, "nowhere");
    // Registered after the bake: never baked, so both draw as placeholders.
    ui->frame([](Context& x) {
        draw_widget_icon(x, 0, {0, 0, 30, 30}, "self");
        draw_widget_icon(x, 0, {0, 0, 30, 30}, "dangling");
    });
    EXPECT_EQ(ui->decode().primitives.size(), 4u);
}

// ---- Registration and names ------------------------------------------------------------------------------

TEST_F(Icon_Bake, RegisteringANameAgainReplacesItsPictureAndTheLastColoursWin) {
    std::vector<u8> a = solid_png(4, 4), b = solid_png(6, 6);
    register_icon(ctx(), "x", a, Icon_Scale::x100, white3, "one");
    register_icon(ctx(), "x", a, Icon_Scale::x250, white3, "one");
    register_icon(ctx(), "x", b, Icon_Scale::x100, {Color_Id::Icon3, Color_Id::Icon2, Color_Id::Icon1}, "two");
    EXPECT_EQ(ctx().icons.png_data[0].at("x").data(), b.data());
    EXPECT_EQ(ctx().icons.png_data[1].at("x").data(), a.data());
    EXPECT_EQ(ctx().icons.layer2.at("x"), "two");
    EXPECT_EQ(ctx().icons.colors.at("x")[0], Color_Id::Icon3);
    bake_icons(ctx());
    EXPECT_EQ(ctx().icons.texture_data[0].at("x").size, (std::array<i32, 2>{6, 6}));
    EXPECT_EQ(ctx().icons.texture_data[1].at("x").size, (std::array<i32, 2>{4, 4}));
    // The placeholder has neither colours nor a second layer.
    EXPECT_EQ(ctx().icons.colors.count(placeholder_icon_name), 0u);
    EXPECT_EQ(ctx().icons.layer2.count(placeholder_icon_name), 0u);
}

TEST(Icon_Names, SizedAndNodeIconNames) {
    core::Arena arena;
    core::Allocator a = core::arena_allocator(&arena);
    EXPECT_EQ(sized_icon_name("mask_blur", true, a), "mask_blur_large");
    EXPECT_EQ(sized_icon_name("mask_blur", false, a), "mask_blur_small");
    static const core::Type_Info known_info{}, other_info{};
    Node_Icon_Map map{{&known_info, {"generator_noise"}}};
    EXPECT_EQ(node_icon_name(map, &known_info, false, a), "generator_noise_small");
    EXPECT_EQ(node_icon_name(map, &other_info, true, a), "_large");
    EXPECT_EQ(node_icon_name(map, nullptr, false, a), "_small");
    EXPECT_EQ(map.size(), 1u);
    core::arena_destroy(&arena);
}

}  // namespace
