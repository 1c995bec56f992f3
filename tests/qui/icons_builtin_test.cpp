// The built-in icon set: every listed name registered in both sets with its size, colour triple and second
// layer, every picture an 8-bit RGBA PNG, and the whole set baked through the asset system.
#include <gtest/gtest.h>

#include <map>

#include "icons_fixture.h"
#include "qui/icons.h"
#include "qui/icons_builtin.h"
// The generator's rows: the list of names with their sizes, colours and second layers that the set is
// drawn from.
#include "../../tools/icon_set/icon_table.h"

namespace {

using namespace qui;
using namespace icons_test;

u32 be32(const u8* p) { return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | u32(p[3]); }

struct Png_Header {
    u32 width = 0, height = 0;
    u8 bit_depth = 0, color_type = 0;
};

// The IHDR of a PNG file (all zero when the bytes do not start like one).
Png_Header header(std::span<const u8> png) {
    static const u8 signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < 33 || std::memcmp(png.data(), signature, 8) != 0 || std::memcmp(png.data() + 12, "IHDR", 4) != 0)
        return {};
    return {be32(png.data() + 16), be32(png.data() + 20), png[24], png[25]};
}

Color_Id color_id(std::string_view name) {
#define ID(n) {#n, Color_Id::n}
    static const std::map<std::string_view, Color_Id> ids = {
        ID(Text), ID(Text_Dim), ID(Black), ID(White), ID(Accent), ID(Dynamic_Accent), ID(Locked), ID(Favorite),
        ID(Settings_Icon), ID(Record), ID(Error), ID(Attention), ID(Success), ID(Icon1), ID(Icon2), ID(Icon3),
        ID(Icon_Disk), ID(Icon_Twitter), ID(Icon_Facebook), ID(Icon_Youtube), ID(Icon_Linkedin), ID(Community),
        ID(Panel_Icon), ID(Node_Primitive1), ID(Node_Primitive2), ID(Node_Primitive3), ID(Node_Forces), ID(Node_Camera),
        ID(Node_Collider_Red), ID(Node_Collider_Green), ID(Node_Collider_Blue), ID(Node_Light1), ID(Node_Light3),
        ID(Node_Emitter), ID(Node_Volume), ID(Node_Render), ID(Node_Ground), ID(Node_Sky), ID(Node_Simulation),
        ID(Node_Gradient), ID(Node_Export), ID(Node_Grey_Color), ID(Node_Generator), ID(Node_Modifier),
        ID(Node_Filter), ID(Node_Mask), ID(Node_Lighting), ID(Node_Renderer), ID(Node_Warp),
    };
#undef ID
    auto it = ids.find(name);
    EXPECT_NE(it, ids.end()) << name;
    return it == ids.end() ? Color_Id::Text : it->second;
}

i32 x250_size(std::string_view name, i32 n) { return name == "blank" ? n : i32(std::floor(n * 2.5 + 0.5)); }

using Builtin_Icons = Icons_Test;

TEST_F(Builtin_Icons, EveryListedNameIsRegisteredInBothSetsWithItsSizeTripleAndSecondLayer) {
    register_builtin_icons(ctx());
    const Icons& icons = ctx().icons;
    ASSERT_EQ(icon_set::row_count, 913);
    EXPECT_EQ(icons.png_data[0].size(), 913u);
    EXPECT_EQ(icons.png_data[1].size(), 913u);
    EXPECT_EQ(icons.colors.size(), 913u);
    EXPECT_EQ(icons.layer2.size(), 913u);
    std::map<std::pair<i32, i32>, int> sizes;
    int with_layer = 0;
    for (const icon_set::Row& row : icon_set::rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(icons.png_data[0].count(row.name), 1u);
        ASSERT_EQ(icons.png_data[1].count(row.name), 1u);
        const Png_Header small = header(icons.png_data[0].at(row.name));
        const Png_Header large = header(icons.png_data[1].at(row.name));
        EXPECT_EQ(small.width, u32(row.width));
        EXPECT_EQ(small.height, u32(row.height));
        EXPECT_EQ(large.width, u32(x250_size(row.name, row.width)));
        EXPECT_EQ(large.height, u32(x250_size(row.name, row.height)));
        // 8-bit RGBA, so the reader hands back four bytes per pixel as they are.
        EXPECT_EQ(small.bit_depth, 8);
        EXPECT_EQ(small.color_type, 6);
        EXPECT_EQ(large.bit_depth, 8);
        EXPECT_EQ(large.color_type, 6);
        const Icon_Colors expected{color_id(row.colors[0]), color_id(row.colors[1]), color_id(row.colors[2])};
        EXPECT_EQ(icons.colors.at(row.name), expected);
        EXPECT_EQ(icons.layer2.at(row.name), row.layer2);
        // Every second layer names a registered picture: no pink placeholder is drawn over an icon.
        if (*row.layer2) {
            ++with_layer;
            EXPECT_EQ(icons.png_data[0].count(row.layer2), 1u) << row.layer2;
        }
        sizes[{row.width, row.height}]++;
    }
    EXPECT_EQ(with_layer, 181);
    // The counts of the list (with the three large icons added to the 22-pixel ones).
    EXPECT_EQ((sizes[{18, 18}]), 308);
    EXPECT_EQ((sizes[{22, 22}]), 276 + 3);
    EXPECT_EQ((sizes[{12, 12}]), 102);
    EXPECT_EQ((sizes[{16, 16}]), 99);
    EXPECT_EQ((sizes[{14, 14}]), 29);

    // Rows named in the list, checked on their own.
    struct Spot {
        const char* name;
        i32 w, h;
        Icon_Colors colors;
        const char* layer2;
    };
    using C = Color_Id;
    const Spot spots[] = {
        {"region_handle_left", 4, 10, {C::White, C::White, C::White}, ""},
        {"empty_random", 292, 122, {C::Text_Dim, C::Text_Dim, C::Text_Dim}, ""},
        {"primitive_node_large", 22, 25, {C::Node_Primitive1, C::Node_Primitive1, C::Node_Primitive1}, ""},
        {"disk_large", 62, 62, {C::Icon1, C::Icon1, C::Icon1}, "disk_large2"},
        {"disk_large2", 62, 62, {C::Icon_Disk, C::Icon_Disk, C::Icon_Disk}, ""},
        {"mask_blur_large", 22, 22, {C::Node_Mask, C::Node_Mask, C::Node_Mask}, "mask_blur2_large"},
        {"mask_wetness_small", 18, 18, {C::Node_Mask, C::Node_Mask, C::Node_Mask}, "mask_height_small2"},
        {"home_screen_play", 48, 48, {C::Icon_Youtube, C::Icon_Youtube, C::Icon_Youtube}, "home_screen_play_layer2"},
        {"mask_import_small2", 18, 18, {C::Node_Grey_Color, C::Node_Grey_Color, C::Node_Grey_Color}, "mask_import_small2"},
        {"checkbox_false", 14, 14, {C::Icon1, C::Accent, C::Accent}, ""},
        {"filter_outline", 12, 12, {C::Icon3, C::Icon1, C::Locked}, ""},
        {"popup_success", 96, 96, {C::Success, C::Success, C::Success}, ""},
        {"logo_christmas", 37, 34, {C::Icon2, C::Icon2, C::Icon2}, ""},
        // Second layers that named no picture take the one that fits.
        {"filter_denoise_large", 22, 22, {C::Node_Generator, C::Node_Generator, C::Node_Generator}, "filter_denoise2_large"},
        {"filter_heaving_large", 22, 22, {C::Node_Modifier, C::Node_Modifier, C::Node_Modifier}, "filter_heaving_large2"},
        {"ground_noise_node_small", 18, 18, {C::Node_Ground, C::Node_Ground, C::Node_Ground}, "ground_noise_node_small2"},
        {"sky_shades_node_large", 22, 22, {C::Node_Sky, C::Node_Sky, C::Node_Sky}, "sky_shades_node_large2"},
        {"sky_atmosphere_node_small", 18, 18, {C::White, C::White, C::White}, "sky_atmosphere_node_small2"},
        // The large planet icons take their large second layer.
        {"planet_mask_noise_node_large", 22, 22, {C::Node_Mask, C::Node_Mask, C::Node_Mask}, "planet_mask_noise_node_large2"},
        {"planet_warp_noise_node_large", 22, 22, {C::Icon1, C::Icon1, C::Icon1}, "planet_warp_noise_node_large2"},
        // The large icons of the three node types that had none.
        {"modifier_heaving_large", 22, 22, {C::Node_Modifier, C::Node_Modifier, C::Node_Modifier}, "filter_heaving_large2"},
        {"modifier_denoise_large", 22, 22, {C::Node_Modifier, C::Node_Modifier, C::Node_Modifier}, "filter_denoise2_large"},
        {"modifier_rock_large", 22, 22, {C::Node_Modifier, C::Node_Modifier, C::Node_Modifier}, ""},
    };
    for (const Spot& s : spots) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(icons.png_data[0].count(s.name), 1u);
        EXPECT_EQ(header(icons.png_data[0].at(s.name)).width, u32(s.w));
        EXPECT_EQ(header(icons.png_data[0].at(s.name)).height, u32(s.h));
        EXPECT_EQ(icons.colors.at(s.name), s.colors);
        EXPECT_EQ(icons.layer2.at(s.name), s.layer2);
    }
    // The placeholder and the shadow pictures.
    const Png_Header placeholder = header(builtin_png_bytes(builtin_placeholder_png));
    EXPECT_EQ(placeholder.width, 12u);
    EXPECT_EQ(placeholder.height, 12u);
    const Png_Header shadow = header(builtin_png_bytes(builtin_shadow_png));
    EXPECT_EQ(shadow.width, 65u);
    EXPECT_EQ(shadow.height, 62u);
}

TEST_F(Builtin_Icons, TheWholeSetBakesIntoOneAtlas) {
    register_builtin_icons(ctx());
    bake_icons(ctx());
    EXPECT_TRUE(was_logged(core::Debug, "Total icons: 1828"));
    for (const Logged& l : logged()) EXPECT_LT(l.level, core::Warning) << l.text;
    const Made_Texture* atlas = made("QUI: Icons");
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->width, 2049);
    EXPECT_GT(atlas->height, 1000);
    EXPECT_LT(atlas->height, 4000);
    const Icons& icons = ctx().icons;
    ASSERT_EQ(icons.texture_data[0].size(), 914u);
    ASSERT_EQ(icons.texture_data[1].size(), 914u);
    for (const icon_set::Row& row : icon_set::rows) {
        const Icon& small = icons.texture_data[0].at(row.name);
        const Icon& large = icons.texture_data[1].at(row.name);
        EXPECT_EQ(small.size, (std::array<i32, 2>{row.width, row.height})) << row.name;
        EXPECT_EQ(large.size, (std::array<i32, 2>{x250_size(row.name, row.width), x250_size(row.name, row.height)})) << row.name;
        // Inside the atlas, and never overlapping the one-pixel border of the first row.
        for (const Icon* icon : {&small, &large}) {
            EXPECT_GE(icon->offset[0], 0);
            EXPECT_GE(icon->offset[1], 1);
            EXPECT_LE(icon->offset[0] + icon->size[0], 2049);
            EXPECT_LE(icon->offset[1] + icon->size[1], atlas->height);
        }
    }

    // "blank" is 16 at scale 1 and 12 at scale 2, where an 18-pixel icon is 36.
    EXPECT_EQ(get_icon(ctx(), "blank").size, (std::array<i32, 2>{16, 16}));
    ctx().style.scale = 2.0;
    EXPECT_EQ(get_icon(ctx(), "blank").size, (std::array<i32, 2>{12, 12}));
    EXPECT_EQ(get_icon(ctx(), "home_arrow").size, (std::array<i32, 2>{36, 36}));
    ctx().style.scale = 1.0;

    // Second layers: "disk_large" gets "disk_large2" over it in its own colours; a picture that is its own
    // second layer is drawn twice at the same place; no registered row shows the placeholder.
    ui->frame([](Context& c) {
        draw_widget_icon(c, 0, {0, 0, 80, 80}, "disk_large");
        draw_widget_icon(c, 0, {0, 0, 30, 30}, "mask_import_small2");
    });
    test_support::Decoded_Frame f = ui->decode();
    ASSERT_EQ(f.primitives.size(), 4u);
    EXPECT_EQ(f.primitives[0].color, ctx().style.color(Color_Id::Icon1));
    EXPECT_EQ(f.primitives[1].color, ctx().style.color(Color_Id::Icon_Disk));
    EXPECT_EQ(f.primitives[1].uv0_x, f32(icons.texture_data[0].at("disk_large2").uv1[0]));
    EXPECT_EQ(f.primitives[2].x, f.primitives[3].x);
    EXPECT_EQ(f.primitives[2].uv0_x, f.primitives[3].uv0_x);
    for (f64 scale : {1.0, 2.0}) {
        ctx().style.scale = scale;
        ui->frame([](Context& c) {
            for (const icon_set::Row& row : icon_set::rows) draw_widget_icon(c, 0, {0, 0, 40, 40}, row.name);
        });
        for (const auto& p : ui->decode().primitives) ASSERT_NE(p.color, placeholder_tint) << scale;
    }
}

}  // namespace
