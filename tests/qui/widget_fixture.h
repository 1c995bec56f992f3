#pragma once
// Shared pieces of the widget tests (buttons, popups, tooltips) on the headless harness: icons that draw
// without baking an atlas, and the decoded primitives of the last frame filtered by kind and colour.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "qui/icons.h"
#include "support/ui_harness.h"

namespace widget_test {

// Registers the built-in set (names, colour triples, second layers) and enters each named icon into the
// x100 set as if baked: size s x s, and a uv rect whose u starts at 0.1 x its position in the list, so a
// decoded `Rect_Textured` tells which icon it is (`icon_index`).
inline void fake_icons(qui::Context& ctx, std::initializer_list<std::string_view> names, i32 s = 14) {
    qui::register_builtin_icons(ctx);
    f64 u = 0;
    for (std::string_view n : names) {
        qui::Icon icon;
        icon.id = n;
        icon.size = {s, s};
        icon.uv1 = {u, 0};
        icon.uv2 = {u + 0.05, 0.05};
        ctx.icons.texture_data[usize(qui::Icon_Scale::x100)][n] = icon;
        u += 0.1;
    }
}
// The window of the name begun in the harness's root window (ids seeded with the root's), or null.
inline qui::Window* window_in_root(test_support::Ui_Harness& ui, std::string_view name) {
    qui::Context& c = ui.ctx();
    qui::push_id_raw(c, qui::get_id(c, ui.window_name));
    const u64 id = qui::get_id(c, name);
    qui::pop_id(c);
    auto it = c.window_state.find(id);
    return it == c.window_state.end() ? nullptr : it->second;
}

inline int icon_index(const test_support::Decoded_Primitive& p) { return int(p.uv0_x * 10.0f + 0.5f); }

inline std::vector<test_support::Decoded_Primitive> prims(const test_support::Ui_Harness& ui,
                                                          qui::renderer::Prim_Kind kind) {
    const test_support::Decoded_Frame f = ui.decode();
    EXPECT_TRUE(f.errors.empty()) << f.errors[0];
    std::vector<test_support::Decoded_Primitive> out;
    for (const auto& p : f.primitives)
        if (p.kind == kind) out.push_back(p);
    return out;
}

// Icons are drawn from the icon atlas (texture 2); glyphs from a font atlas.
inline std::vector<test_support::Decoded_Primitive> icon_prims(const test_support::Ui_Harness& ui) {
    std::vector<test_support::Decoded_Primitive> out;
    for (const auto& p : prims(ui, qui::renderer::Prim_Kind::Rect_Textured))
        if (p.texture == u32(qui::Texture_Id::Icons)) out.push_back(p);
    return out;
}

// Glyph quads of the last frame drawn in the colour.
inline std::vector<test_support::Decoded_Primitive> glyphs_in(const test_support::Ui_Harness& ui, qui::Color color) {
    std::vector<test_support::Decoded_Primitive> out;
    for (const auto& p : prims(ui, qui::renderer::Prim_Kind::Rect_Textured))
        if (p.texture != u32(qui::Texture_Id::Icons) && p.color == color) out.push_back(p);
    return out;
}

// Every primitive of the last frame as one line (kind, rect, first uv, colour), in recording order: two
// frames that drew the same things give equal lists, so a frame can be checked against one drawn by hand.
inline std::vector<std::string> primitive_lines(const test_support::Ui_Harness& ui) {
    const test_support::Decoded_Frame f = ui.decode();
    EXPECT_TRUE(f.errors.empty()) << f.errors[0];
    std::vector<std::string> out;
    for (const auto& p : f.primitives) {
        char line[200];
        std::snprintf(line, sizeof(line), "%d %g,%g %gx%g uv %g,%g rgba %d,%d,%d,%d z %d", int(p.kind), p.x, p.y, p.w,
                      p.h, p.uv0_x, p.uv0_y, p.color.r, p.color.g, p.color.b, p.color.a, p.z_index);
        out.emplace_back(line);
    }
    return out;
}

}  // namespace widget_test
