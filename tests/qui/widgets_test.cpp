// Toggle buttons, leader labels, tree rows and line graphs driven through the headless harness and read
// back from the draw list.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "qui/renderer/font.h"
#include "qui/widgets.h"
#include "qui/window.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using renderer::Prim_Kind;
using test_support::Decoded_Primitive;
using test_support::Ui_Harness;

// Decodes the draw list of the last frame run and keeps the primitives of one kind, in draw order.
// Every call decodes afresh, so the result describes only the latest `ui.frame`, and a test must
// call this before it runs another one.
std::vector<Decoded_Primitive> prims(const Ui_Harness& ui, Prim_Kind kind) {
    const auto f = ui.decode();
    // `f.errors[0]` is evaluated only when the expectation fails, that is, when there is at least
    // one error, so an empty list is never indexed.
    EXPECT_TRUE(f.errors.empty()) << f.errors[0];
    std::vector<Decoded_Primitive> out;
    for (const auto& p : f.primitives)
        if (p.kind == kind) out.push_back(p);
    return out;
}

// The harness bakes no icons: stand-ins with distinct atlas places tell which icon a widget drew.
const std::vector<std::string_view> fake_icon_names = {"eye_off", "eye_on", "minimize_cell", "expand_cell", "blank",
                                                       "folder"};
// Icon k gets the left edge 0.0625 x (k + 1), so "eye_off" sits at 0.0625 and "folder" at 0.375.
// `icons_drawn` turns that number back into a name, so the two formulas must change together. Only
// the x100 table is filled.
void add_fake_icons(Context& ctx) {
    for (usize k = 0; k < fake_icon_names.size(); ++k) {
        Icon icon;
        icon.id = fake_icon_names[k];
        icon.size = {16, 16};
        icon.uv1 = {0.0625 * f64(k + 1), 0};
        icon.uv2 = {0.0625 * f64(k + 1) + 0.05, 0.5};
        ctx.icons.texture_data[usize(Icon_Scale::x100)][fake_icon_names[k]] = icon;
    }
}
// The names of the icons drawn in the last frame, in order.
std::vector<std::string_view> icons_drawn(const Ui_Harness& ui) {
    std::vector<std::string_view> out;
    // Glyphs are textured rects too, so the texture is compared as well as the left edge.
    // Neighbouring places are 0.0625 apart, far more than the 1e-6 tolerance, so a rect matches
    // one name at most. For example, 0.1875 is k = 2, "minimize_cell".
    for (const auto& p : prims(ui, Prim_Kind::Rect_Textured))
        for (usize k = 0; k < fake_icon_names.size(); ++k)
            if (p.command_texture == u32(Texture_Id::Icons) && std::abs(p.uv0_x - 0.0625f * f32(k + 1)) < 1e-6f)
                out.push_back(fake_icon_names[k]);
    return out;
}

// Press and release each get a frame of their own, because the widgets react to the press in one
// frame and act on the release in a later one. The pointer must already be over the target:
// callers move it and run two frames first. On return the last frame is the release frame, the one
// in which a submit shows.
void click(Ui_Harness& ui, const std::function<void(Context&)>& body, Mouse_Button b = Mouse_Button::Left) {
    ui.press(b);
    ui.frame(body);
    ui.release(b);
    ui.frame(body);
}

// ---- toggle_button ---------------------------------------------------------------------------------------

TEST(Toggle_Button, ClickFlipsAndShowsTheOnIconInTheSameFrame) {
    Ui_Harness ui;
    add_fake_icons(ui.ctx());
    bool value = false;
    Widget_Result r;
    const Widget_Opts opts{Widget_Opt::No_Highlight, Widget_Opt::No_Frame, Widget_Opt::Hand_Cursor};
    auto body = [&](Context& c) {
        layout_row(c, {Unit(30)}, {Unit(30)}, true);
        r = toggle_button(c, "Visible##lane", &value, "eye_off", "eye_on", opts);
    };
    ui.move(15, 15);
    ui.frame(body);
    ui.frame(body);
    // The hover may be reported as having begun in this very frame or may already be settled in
    // `hover_id`; either one is accepted.
    EXPECT_TRUE(r.has(Widget_Result::Hover_Began) || ui.ctx().hover_id == ui.id("Visible##lane"));
    EXPECT_EQ(icons_drawn(ui), (std::vector<std::string_view>{"eye_off"}));
    ui.press();
    ui.frame(body);
    // The press alone neither flips the value nor reports anything; both wait for the release.
    EXPECT_FALSE(value);
    EXPECT_FALSE(r.has(Widget_Result::Submit) || r.has(Widget_Result::Change));
    ui.release();
    ui.frame(body);
    EXPECT_TRUE(value);
    // The low three bits are all set in the release frame and all clear one frame later, so they
    // mark an event and not a state. The mask keeps other bits, such as hover reports, out of the
    // comparison.
    EXPECT_EQ(r.bits & 0x7, 0x1 | 0x2 | 0x4);
    // The new icon in the release frame shows that the value is flipped before the icon is chosen.
    // With the opposite order the button would lag one frame behind.
    EXPECT_EQ(icons_drawn(ui), (std::vector<std::string_view>{"eye_on"}));
    ui.frame(body);
    EXPECT_TRUE(value);
    EXPECT_EQ(r.bits & 0x7, 0);
    EXPECT_EQ(icons_drawn(ui), (std::vector<std::string_view>{"eye_on"}));
    click(ui, body);
    EXPECT_FALSE(value);
    EXPECT_EQ(r.bits & 0x7, 0x7);
    EXPECT_EQ(icons_drawn(ui), (std::vector<std::string_view>{"eye_off"}));
}

// The background: `Widget` while off, `Widget_Selected` while on, none at all with `No_Frame`; its corners
// follow the options.
TEST(Toggle_Button, BackgroundColourCornersAndNoFrame) {
    Ui_Harness ui;
    const Color widget = ui.ctx().style.color(Color_Id::Widget);
    const Color selected = ui.ctx().style.color(Color_Id::Widget_Selected);
    // `corners` is a bit mask: left only gives 0x9, so the right pair is 0x6. The case with both
    // the top and the right option expects 0x6, which means that the right option decides and the
    // two are neither joined nor intersected. The roundings are 2 x 4 / 20 = 0.4 and 2 x 8 / 20 =
    // 0.8.
    struct Case {
        bool value;
        Widget_Opts opts;
        bool background;
        Color color;
        u8 corners;
        f32 rounding;  // 2r / min(w, h), r of 4 or 8 over the 20-pixel side
    } cases[] = {
        {false, {}, true, widget, 0xF, 0.4f},
        {true, {}, true, selected, 0xF, 0.4f},
        {true, Widget_Opt::Wide_Round_Corners, true, selected, 0xF, 0.8f},
        {true, Widget_Opt::Round_Left_Corners_Only, true, selected, 0x9, 0.4f},
        {false, {Widget_Opt::Round_Top_Corners_Only, Widget_Opt::Round_Right_Corners_Only}, true, widget, 0x6, 0.4f},
        {true, Widget_Opt::No_Round_Corners, true, selected, 0, 0},
        {true, Widget_Opt::No_Frame, false, {}, 0, 0},
        {false, Widget_Opt::No_Frame, false, {}, 0, 0},
    };
    ui.move(700, 500);  // away, so no hover frame joins the background
    for (const Case& k : cases) {
        // A fresh copy for each case, since the button gets a pointer to it and the table is
        // const.
        bool value = k.value;
        ui.frame([&](Context& c) {
            layout_row(c, {Unit(40)}, {Unit(20)}, true);
            toggle_button(c, "t", &value, "eye_off", "eye_on", k.opts);
        });
        std::vector<Decoded_Primitive> bg;
        // Square backgrounds arrive as `Rect` and rounded ones as `Rect_Rounded`, so both kinds
        // are searched. The exact 40 x 20 bounds single out a primitive that fills the cell.
        for (Prim_Kind kind : {Prim_Kind::Rect, Prim_Kind::Rect_Rounded})
            for (const auto& p : prims(ui, kind))
                if (p.x == 0 && p.y == 0 && p.w == 40 && p.h == 20) bg.push_back(p);
        SCOPED_TRACE(::testing::Message() << "value " << k.value << " opts " << k.opts.bits);
        if (!k.background) {
            EXPECT_TRUE(bg.empty());
            continue;
        }
        // Fatal on purpose: the checks below index `bg[0]`. A count of one also rules out a
        // background drawn twice, which would look wrong with a translucent colour.
        ASSERT_EQ(bg.size(), 1u);
        EXPECT_EQ(bg[0].color, k.color);
        if (k.corners == 0) {
            EXPECT_EQ(bg[0].kind, Prim_Kind::Rect);
        } else {
            EXPECT_EQ(bg[0].corners, k.corners);
            // The decoded rounding is a byte fraction, so 0.4 is stored as 102 of 255. The
            // tolerance allows one step of that byte.
            EXPECT_NEAR(bg[0].rounding / 255.0f, k.rounding, 1.0f / 255.0f);
        }
        // The pushed colour is popped again.
        EXPECT_EQ(ui.ctx().style.color(Color_Id::Widget), widget);
    }
}

// ---- leader_label -------------------------------------------------------------------------------------

TEST(Leader_Label, LineStartEndAndHeightAtTwoScales) {
    struct Case {
        // Expected pixels for each scale. At 1.5 the padding goes from 8 to 12, the height from 22
        // to 33 and the gap from 2 to 3, while the thickness of 1.5 rounds up to 2.
        f64 scale;
        i32 padding, height_px, y, thickness, gap;
    } cases[] = {
        // y: trunc(12 x 1.4) - 1 and trunc(18 x 1.4) - round(1.5)
        {1.0, 8, 22, 16 - 1, 1, 2},
        {1.5, 12, 33, 25 - 2, 2, 3},
    };
    for (const Case& k : cases) {
        Ui_Harness ui;
        set_ui_scale(ui.ctx(), k.scale);
        ui.frame([&](Context& c) {
            layout_row(c, {Unit(300)}, {Unit(22)}, true);
            layout_next(c);  // the label goes into the second row
            leader_label(c, "Vsync");
        });
        // The font is fetched after the scaled frame, so the widths below are measured with the
        // font that the label was drawn with.
        Font& font = *ui.ctx().style.font(Font_Id::Font);
        const i32 w = renderer::text_width("Vsync", font);
        const i32 space = renderer::text_width(" ", font);
        // With a space of zero width the start of the line would be the same whether or not the
        // widget counted the space, and the check below would prove less.
        ASSERT_GT(space, 0);
        // The first, empty row pushes the label down, so a line placed from the window's top
        // instead of the cell's top would fail. At scale 1 with a spacing of 8 the row starts at
        // 30 and the line lies at 45.
        const i32 row_y = k.height_px + ui.ctx().style.size(Size_Id::Spacing_Y);
        const auto lines = prims(ui, Prim_Kind::Dashed_Line);
        SCOPED_TRACE(k.scale);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].x, f32(w + k.padding + space));
        // The cell starts at x 0, so its right edge equals its width: 300 at scale 1 and 450 at
        // 1.5.
        EXPECT_EQ(lines[0].x1, f32(round_half_away(300 * k.scale)));
        EXPECT_EQ(lines[0].y, f32(row_y + k.y));
        EXPECT_EQ(lines[0].y1, lines[0].y);
        EXPECT_EQ(lines[0].thickness, f32(k.thickness));
        // The dash is as long as the line is thick, which makes square dots; only the gap differs.
        EXPECT_EQ(lines[0].dash, f32(k.thickness));
        EXPECT_EQ(lines[0].gap, f32(k.gap));
        EXPECT_EQ(lines[0].color, ui.ctx().style.color(Color_Id::Dimmer));
        // The text itself is drawn in the cell.
        EXPECT_EQ(prims(ui, Prim_Kind::Rect_Textured).size(), 5u);
    }
}

TEST(Leader_Label, NoLineWhenTheLabelFillsTheCell) {
    Ui_Harness ui;
    ui.frame([](Context&) {});
    Font& font = *ui.ctx().style.font(Font_Id::Font);
    // Where the line would start: text, padding of 8 and one space. The cases sit on both sides of
    // this limit: a cell of exactly `x0` leaves a length of zero and draws nothing, and one more
    // pixel is enough for a line.
    const i32 x0 = renderer::text_width("Filepath", font) + 8 + renderer::text_width(" ", font);
    struct Case {
        i32 cell_px;
        bool line;
    } cases[] = {{x0 - 20, false}, {x0, false}, {x0 + 1, true}, {x0 + 40, true}};
    for (const Case& k : cases) {
        ui.frame([&](Context& c) {
            layout_row(c, {Unit(-k.cell_px)}, {Unit(22)}, true);
            leader_label(c, "Filepath");
        });
        EXPECT_EQ(prims(ui, Prim_Kind::Dashed_Line).size(), k.line ? 1u : 0u) << k.cell_px;
    }
}

// ---- begin_tree_node -------------------------------------------------------------------------------------

struct Tree {
    Rect row{};
    bool open = false;
    // `child` and `child_id` are written only while the row is open. After it closes they keep the
    // values of the last open frame, unlike `open`, `row` and `after`, which every frame sets.
    Rect child{};
    u64 child_id = 0;
    Rect after{};
};

TEST(Tree_Node, DefaultOpenToggleAndIcons) {
    Ui_Harness ui;
    add_fake_icons(ui.ctx());
    Tree t;
    Widget_Opts opts;
    bool default_open = true;
    auto body = [&](Context& c) {
        t.open = begin_tree_node(c, "Layers##tree", "folder", default_open, {}, {}, {}, opts);
        // Read straight after the row is begun, before the child's own layout call.
        t.row = c.last_rect;
        if (t.open) {
            t.child = layout_next(c);
            t.child_id = get_id(c, "child");
            // `end_tree_node` is called only when `begin_tree_node` returned true; a closed row
            // has nothing to end.
            end_tree_node(c, true);
        }
        t.after = layout_next(c);
    };
    ui.frame(body);
    EXPECT_TRUE(t.open);
    EXPECT_EQ(t.row, (Rect{0, 0, 800, 22}));
    // The row's own icon is drawn first and the toggle icon after it.
    EXPECT_EQ(icons_drawn(ui), (std::vector<std::string_view>{"folder", "minimize_cell"}));
    // The children: indented by `Treenode_Indent` (and the layout's spacing), under the row's id.
    const Style& st = ui.ctx().style;
    const i32 indent = st.size(Size_Id::Treenode_Indent), sx = st.size(Size_Id::Spacing_X), sy = st.size(Size_Id::Spacing_Y);
    // With a spacing of 8 the child starts at y 30. Its width is what remains up to the window's
    // right edge at 800, so the indent narrows the row and does not shift it out of the window.
    EXPECT_EQ(t.child, (Rect{indent + sx, 22 + sy, 800 - indent - sx, 22}));
    // Rebuilds the child's id by hand: the same name hashed under the row's id must give the id
    // seen inside the open row. The pop restores the stack for the check that it is empty.
    push_id_raw(ui.ctx(), ui.id("Layers##tree"));
    EXPECT_EQ(t.child_id, get_id(ui.ctx(), "child"));
    pop_id(ui.ctx());
    // The row and one child come first, so the next cell is the third row, and x 0 shows that the
    // indent has been undone.
    EXPECT_EQ(t.after.y, 2 * (22 + sy));
    EXPECT_EQ(t.after.x, 0);
    EXPECT_TRUE(ui.ctx().id_stack.empty());

    // A click closes it; holding the button changes nothing until the release.
    ui.move(100, 10);
    ui.frame(body);
    ui.frame(body);
    ui.press();
    ui.frame(body);
    EXPECT_TRUE(t.open);
    // Time passes with the button held, so a toggle driven by a repeat or a hold would show up in
    // the next frame.
    ui.advance(1.0);
    ui.frame(body);
    EXPECT_TRUE(t.open);
    ui.release();
    ui.frame(body);
    EXPECT_FALSE(t.open);
    EXPECT_EQ(icons_drawn(ui), (std::vector<std::string_view>{"folder", "expand_cell"}));
    EXPECT_EQ(t.after.y, 22 + sy);
    // The fallback is true, so reading false proves that the closed state was stored and not just
    // defaulted.
    EXPECT_EQ(get_state<bool>(ui.ctx(), ui.id("Layers##tree"), true), false);
    click(ui, body);
    EXPECT_TRUE(t.open);
    click(ui, body);
    EXPECT_FALSE(t.open);

    // A row first shown closed stays closed until clicked.
    default_open = false;
    // A label without stored state is needed here, since "Layers##tree" already has one that would
    // win over the default.
    ui.frame([&](Context& c) {
        t.open = begin_tree_node(c, "Other", {}, false);
        if (t.open) end_tree_node(c, true);
    });
    EXPECT_FALSE(t.open);
    EXPECT_EQ(icons_drawn(ui), (std::vector<std::string_view>{"expand_cell"}));
}

TEST(Tree_Node, NoToggleStoresClosedAndShowsBlank) {
    Ui_Harness ui;
    add_fake_icons(ui.ctx());
    bool open = true;
    auto body = [&](Context& c) {
        open = begin_tree_node(c, "Fixed", {}, true, {}, {}, {}, Widget_Opt::No_Toggle);
        if (open) end_tree_node(c, true);
    };
    // Together with the default of true this gives the row two reasons to open; `No_Toggle` must
    // beat both.
    set_state(ui.ctx(), ui.id("Fixed"), true);  // stored open by an earlier frame
    ui.frame(body);
    EXPECT_FALSE(open);
    // The stored true has been overwritten, not merely ignored: the fallback of true would hide a
    // missing entry.
    EXPECT_EQ(get_state<bool>(ui.ctx(), ui.id("Fixed"), true), false);
    EXPECT_EQ(icons_drawn(ui), (std::vector<std::string_view>{"blank"}));
    ui.move(50, 10);
    ui.frame(body);
    ui.frame(body);
    click(ui, body);
    EXPECT_FALSE(open);
    EXPECT_EQ(get_state<bool>(ui.ctx(), ui.id("Fixed"), true), false);
}

TEST(Tree_Node, RectOverrideTakesOnlyXAndWidth) {
    Ui_Harness ui;
    // A zero width turns the whole override off, so the x of 500 in the second case has no effect.
    // With a width, x and w are taken over, while y and h still come from the layout: 300 and 99
    // are dropped for 0 and 22.
    struct Case {
        Rect override_;
        Rect want;
    } cases[] = {
        {{}, {0, 0, 800, 22}},
        {{500, 300, 0, 99}, {0, 0, 800, 22}},
        {{40, 300, 200, 99}, {40, 0, 200, 22}},
    };
    for (const Case& k : cases) {
        Rect row{}, last{};
        ui.frame([&](Context& c) {
            const bool open = begin_tree_node(c, "Row", {}, true, {}, k.override_);
            last = c.last_rect;
            if (open) {
                layout_next(c);
                end_tree_node(c, true);
            }
        });
        row = last;
        EXPECT_EQ(row, k.want);
    }
    // The override's rect is the one the pointer hits.
    ui.move(30, 10);
    for (int i = 0; i < 2; ++i)
        ui.frame([&](Context& c) {
            if (begin_tree_node(c, "Row", {}, true, {}, {40, 0, 200, 0})) end_tree_node(c, true);
        });
    // x 30 lies inside the full layout row but left of the override's 40, so nothing is hovered.
    // At x 50, inside 40 to 240, the same row is hit.
    EXPECT_EQ(ui.ctx().hover_id, 0u);
    ui.move(50, 10);
    for (int i = 0; i < 2; ++i)
        ui.frame([&](Context& c) {
            if (begin_tree_node(c, "Row", {}, true, {}, {40, 0, 200, 0})) end_tree_node(c, true);
        });
    EXPECT_EQ(ui.ctx().hover_id, ui.id("Row"));
}

TEST(Tree_Node, RightClickOpensTheContextMenuAtThePointerEvenWhenClosed) {
    Ui_Harness ui;
    // Captured by reference, so clearing it further down changes what the same body passes.
    std::string_view menu_name = "node_context_menu";
    auto body = [&](Context& c) {
        if (begin_tree_node(c, "Node 1", {}, false, {}, {}, menu_name)) end_tree_node(c, true);
    };
    ui.move(120, 11);
    ui.frame(body);
    ui.frame(body);
    const i32 top_before = ui.ctx().top_z_index;
    click(ui, body, Mouse_Button::Right);
    Window* menu = nullptr;
    {
        // The menu's id depends on the window that holds the row, so the lookup has to run under
        // that window's id. Without the push the name would hash to a different window.
        push_id_raw(ui.ctx(), get_id(ui.ctx(), ui.window_name));
        menu = get_window(ui.ctx(), menu_name, Widget_Opt::Closed);
        pop_id(ui.ctx());
    }
    // Fatal, because the next lines dereference the pointer.
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->open);
    // The size is zero because the body never lays out the menu's content; only the position comes
    // from the click.
    EXPECT_EQ(menu->rect, (Rect{120, 11, 0, 0}));
    EXPECT_EQ(menu->z_index, ui.ctx().top_z_index);
    EXPECT_GT(ui.ctx().top_z_index, top_before);
    // The right click does not open the row.
    EXPECT_EQ(get_state<bool>(ui.ctx(), ui.id("Node 1"), false), false);

    // Without a menu name a right click does nothing.
    menu_name = {};
    // The menu from the first half still exists, so the counts are compared with a snapshot and
    // not with zero.
    const usize windows = ui.ctx().window_state.size();
    const i32 top = ui.ctx().top_z_index;
    click(ui, body, Mouse_Button::Right);
    EXPECT_EQ(ui.ctx().window_state.size(), windows);
    EXPECT_EQ(ui.ctx().top_z_index, top);
}

TEST(Tree_Node, BackgroundUnlessNoFrameAndHoverFrameAlways) {
    Ui_Harness ui;
    // An unlikely colour, so the background can be told from the hover rect, which has the same
    // bounds and kind.
    ui.ctx().style.color(Color_Id::Treenode_Background) = {1, 2, 3, 40};
    ui.move(10, 10);
    for (Widget_Opts opts : {Widget_Opts{}, Widget_Opts{Widget_Opt::No_Frame}}) {
        auto body = [&](Context& c) {
            if (begin_tree_node(c, "Row", {}, false, {}, {}, {}, opts)) end_tree_node(c, true);
        };
        ui.frame(body);
        ui.frame(body);
        int background = 0, hover = 0;
        for (const auto& p : prims(ui, Prim_Kind::Rect_Rounded)) {
            // Keeps only rects that cover the whole row.
            if (p.w != 800 || p.h != 22) continue;
            if (p.color == Color{1, 2, 3, 40}) ++background;
            if (p.color == Color{255, 255, 255, 10}) ++hover;
        }
        EXPECT_EQ(background, opts.has(Widget_Opt::No_Frame) ? 0 : 1);
        // The hover rect of `draw_control_frame` follows the same option.
        EXPECT_EQ(hover, opts.has(Widget_Opt::No_Frame) ? 0 : 1);
    }
}

// ---- line graphs ----------------------------------------------------------------------------------------

TEST(Line_Graph, PrimitivesAtScaleOneAndAHalf) {
    Ui_Harness ui;
    set_ui_scale(ui.ctx(), 1.5);
    // Three values are spread evenly over the 300-pixel cell, at x 0, 150 and 300. With y = 75 -
    // value x 75 they land at 150, 0 and 75, which gives the two segments checked below.
    const std::vector<f64> values{-1.0, 1.0, 0.0};
    ui.frame([&](Context& c) {
        layout_row(c, {Unit(200)}, {Unit(100)}, true);
        line_graph_1d(c, values, {});
    });
    const Rect cell{0, 0, 300, 150};
    const auto bg = prims(ui, Prim_Kind::Rect_Rounded);
    ASSERT_EQ(bg.size(), 1u);
    EXPECT_EQ(bg[0].color, ui.ctx().style.color(Color_Id::Background4));
    EXPECT_EQ(bg[0].corners, 0xF);
    // The radius of 4 scales to 6, and the rounding is twice that over the shorter side: 12 / 150
    // = 0.08.
    EXPECT_NEAR(bg[0].rounding / 255.0f, 2.0f * 6 / 150, 1.0f / 255.0f);
    const auto dashes = prims(ui, Prim_Kind::Dashed_Line);
    ASSERT_EQ(dashes.size(), 2u);
    // Horizontal from x + 1, vertical over the full height; 2 pixels thick (1.5 rounds up), dashes and gaps
    // of 5 (4.5 rounds away from zero).
    EXPECT_EQ((std::array<f32, 4>{dashes[0].x, dashes[0].y, dashes[0].x1, dashes[0].y1}),
              (std::array<f32, 4>{1, 75, 300, 75}));
    EXPECT_EQ((std::array<f32, 4>{dashes[1].x, dashes[1].y, dashes[1].x1, dashes[1].y1}),
              (std::array<f32, 4>{150, 0, 150, 150}));
    for (const auto& d : dashes) {
        EXPECT_EQ(d.thickness, 2.0f);
        EXPECT_EQ(d.dash, 5.0f);
        EXPECT_EQ(d.gap, 5.0f);
        EXPECT_EQ(d.color, ui.ctx().style.color(Color_Id::Dimmer));
        EXPECT_TRUE(d.clip.clipped);
    }
    const auto lines = prims(ui, Prim_Kind::Line_AA);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ((std::array<f32, 4>{lines[0].x, lines[0].y, lines[0].x1, lines[0].y1}),
              (std::array<f32, 4>{0, 150, 150, 0}));
    EXPECT_EQ((std::array<f32, 4>{lines[1].x, lines[1].y, lines[1].x1, lines[1].y1}),
              (std::array<f32, 4>{150, 0, 300, 75}));
    for (const auto& l : lines) {
        // The curve keeps its fractional thickness, unlike the dashed markers, which are rounded
        // to whole pixels.
        EXPECT_EQ(l.thickness, 1.5f);
        EXPECT_EQ(l.color, ui.ctx().style.color(Color_Id::Text));
        // Clipped to the cell.
        EXPECT_EQ(l.clip.rect.x, f32(cell.x));
        EXPECT_EQ(l.clip.rect.w, f32(cell.w));
        EXPECT_EQ(l.clip.rect.h, f32(cell.h));
    }
    // The graph pushes a clip rect for its cell; an entry left behind would cut off whatever is
    // drawn next.
    EXPECT_TRUE(ui.ctx().clip_stack.empty());
}

TEST(Line_Graph, MarkerPointsAndShortLists) {
    Ui_Harness ui;
    // n points give n - 1 segments, and none for an empty list or a single point. The fourth case
    // steps back in x from 1 to 0.5, and its points still give three segments. Its marker (0.5,
    // -0.5) maps to x = 1.5 x 0.5 x 200 = 150 and y = 1.5 x 0.5 x 100 = 75.
    struct Case {
        std::vector<Graph_Point> points;
        Graph_Point marker;
        usize lines;
        std::array<f32, 2> hy_vx;  // the horizontal marker's y and the vertical marker's x
    } cases[] = {
        {{}, {0, 0}, 0, {50, 100}},
        {{{0.5, 0.5}}, {0, 0}, 0, {50, 100}},
        {{{-1, -1}, {1, 2}}, {0, 0}, 1, {50, 100}},              // the value 2 runs out of the top
        {{{-1, 0}, {0, 1}, {1, 0}, {0.5, -1}}, {0.5, -0.5}, 3, {75, 150}},
        {{}, {-0.3, 0.7}, 0, {15, 70}},                             // trunc(100 x 0.3 x 0.5), trunc(0.7 x 0.5 x 200)
    };
    for (const Case& k : cases) {
        ui.frame([&](Context& c) {
            layout_row(c, {Unit(200)}, {Unit(100)}, true);
            line_graph_plot(c, k.points, k.marker);
        });
        const auto dashes = prims(ui, Prim_Kind::Dashed_Line);
        ASSERT_EQ(dashes.size(), 2u);
        EXPECT_EQ(dashes[0].y, k.hy_vx[0]);
        EXPECT_EQ(dashes[1].x, k.hy_vx[1]);
        EXPECT_EQ(prims(ui, Prim_Kind::Line_AA).size(), k.lines);
        EXPECT_EQ(prims(ui, Prim_Kind::Rect_Rounded).size(), 1u);
    }
    // line_graph_1d with one value or none: the background and the cross, no line.
    for (usize n : {0u, 1u}) {
        // With fewer than two values there is no step to spread them by, as n - 1 is zero or less.
        const std::vector<f64> values(n, 0.5);
        ui.frame([&](Context& c) {
            layout_row(c, {Unit(200)}, {Unit(100)}, true);
            line_graph_1d(c, values, {});
        });
        EXPECT_EQ(prims(ui, Prim_Kind::Line_AA).size(), 0u);
        EXPECT_EQ(prims(ui, Prim_Kind::Dashed_Line).size(), 2u);
        EXPECT_EQ(prims(ui, Prim_Kind::Rect_Rounded).size(), 1u);
    }
    // The value 2 maps above the top edge (y = 50 - 2 x 50) and is left to the clip rect.
    ui.frame([&](Context& c) {
        layout_row(c, {Unit(200)}, {Unit(100)}, true);
        const Graph_Point pts[] = {{-1, -1}, {1, 2}};
        line_graph_plot(c, pts, {});
    });
    const auto lines = prims(ui, Prim_Kind::Line_AA);
    ASSERT_EQ(lines.size(), 1u);
    // Both ends keep their unclamped positions. Moving the second one to the edge at 0 would
    // flatten the slope; as it is, the line leaves the cell two thirds of the way across, near x
    // 133.
    EXPECT_EQ(lines[0].y, 100.0f);
    EXPECT_EQ(lines[0].y1, -50.0f);
    EXPECT_EQ(lines[0].clip.rect.y, 0.0f);
    EXPECT_EQ(lines[0].clip.rect.h, 100.0f);
}

}  // namespace
