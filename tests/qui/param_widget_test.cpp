// The parameter value widget through the harness: the widget each value type gets and the value it
// writes, the bound-mode options, a linked pin's disabled fields that still take right clicks, the
// viewport's drag, auto-keying, the resolution presets with naming, the reset and randomize buttons, and
// the bounds window: limits of typed bounds, the write-back with the value and keys following, the
// out-of-bounds messages and a typed minimum through the window itself.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "graph/graph_fixture.h"
#include "qui/context.h"
#include "qui/graph/parameters/parameters.h"
#include "qui/layout.h"
#include "qui/popup.h"
#include "qui/window.h"
#include "graph/mapping.h"
#include "support/ui_harness.h"
#include "widget_fixture.h"

namespace {

using namespace qui;
using namespace qui::graph::parameters;
using graph_test::Mode;
using test_support::Ui_Harness;

// One field for each kind of value under test. The position of a field is its parameter index, so
// a new field has to be added at the same place in CORE_RECORD, in the index enum and in
// panel_info(). The node itself comes first in the record but is not counted as a parameter.
struct Node_Panel {
    ::graph::Node node;
    f64 amount = 0;                          // 0
    ::graph::Integer count{};                // 1
    f64 offset[2] = {};                      // 2
    ::graph::Integer cells[3] = {};          // 3
    ::graph::Image_Dimensions size{};        // 4
    ::graph::Min_Max_Int irange{};           // 5
    ::graph::Min_Max_Float frange{};         // 6
    ::graph::Color_Rgb tint{};               // 7
    ::graph::Color_Rgba tint_alpha{};        // 8
    bool on = false;                         // 9
    std::string title;                       // 10
    Mode mode = Mode::First;                 // 11: buttons
    Mode mode_list = Mode::First;            // 12: dropdown
    bool flags[3] = {};                      // 13: no widget
};
CORE_RECORD(Node_Panel, node, amount, count, offset, cells, size, irange, frange, tint, tint_alpha, on, title, mode,
            mode_list, flags);

enum : i64 { AMOUNT, COUNT, OFFSET, CELLS, SIZE, IRANGE, FRANGE, TINT, TINT_ALPHA, ON, TITLE, MODE, MODE_LIST, FLAGS };

::graph::Node_Info panel_info() {
    using ::graph::Parameter_Default;
    using graph_test::param;
    ::graph::Node_Info info;
    info.base.label = "Panel";
    info.parameters = {
        param("amount", Parameter_Default::of(2.5), 0, 10),
        param("count", Parameter_Default::of(::graph::Integer{3}), 0, 10),
        param("offset", Parameter_Default::of(std::array<f64, 2>{1, 2}), -5, 5),
        param("cells", Parameter_Default::of(std::array<::graph::Integer, 3>{}), 0, 8),
        param("size", Parameter_Default::of(::graph::Image_Dimensions{{{1920}, {1080}}}), 1, 8192),
        param("irange", Parameter_Default::of(::graph::Min_Max_Int{{2, 6}}), 0, 10),
        param("frange", Parameter_Default::of(::graph::Min_Max_Float{{0.25, 0.75}}), 0, 1),
        param("tint", Parameter_Default::of(::graph::Color_Rgb{{0.5, 0.25, 1}})),
        param("tint_alpha", Parameter_Default::of(::graph::Color_Rgba{{1, 0, 0, 1}})),
        param("on", Parameter_Default::of(true)),
        param("title", Parameter_Default::of("untitled")),
        param("mode", Parameter_Default::of(Mode::Second)),
        param("mode_list", Parameter_Default::of(Mode::Third)),
        param("flags", Parameter_Default::of(std::array<bool, 3>{true, false, true})),
    };
    // mode and mode_list share the enum type Mode, and this flag alone makes the first one a row
    // of buttons and leaves the second a dropdown.
    info.parameters[MODE].enum_buttons = true;
    info.output_pins = {graph_test::pin("Out")};
    return info;
}

// Drives param_widget on one node through a headless harness. The helpers build on frame(), which
// leaves the rect and id of the last drawn widget in last and last_id; a test usually calls
// frame() once to find a widget and then aims the mouse at that rect.
class Param_Widget : public graph_test::Graph_Test {
protected:
    void SetUp() override {
        // The base class has to run first, because registering the node type and making the node
        // both use what it sets up.
        Graph_Test::SetUp();
        ASSERT_TRUE(::graph::registry_add_node<Node_Panel>(&registry, keep(panel_info())));
        p = make<Node_Panel>();
        n = &p->node;
        pctx.image_dimension_presets = &presets;
        // Both flags live outside the fixture, in the parameters code, so they are cleared here to
        // keep a preset naming left open by one test from showing up in the next.
        naming = false;
        naming_first_frame = false;
        widget_test::fake_icons(ui.ctx(), {"reset", "random", "param_update", "delete", "add_button"});
    }
    ::graph::Parameter_Info* info(i64 index) { return ::graph::get_parameter_info(n, index); }

    // One frame with the widget of the parameter on the first line.
    Widget_Result frame(i64 index, Widget_Opts opts = {}) {
        Widget_Result r;
        ui.frame([&](Context& ctx) {
            layout_row(ctx, {0}, {24}, true);
            r = param_widget(ctx, &pctx, n, index, opts);
            last = ctx.last_rect;
            last_id = ctx.last_id;
        });
        // The harness clock moves only when told to, so each frame is followed by a step of 0.1
        // seconds.
        ui.advance(0.1);
        return r;
    }
    // Hovers the middle of the rectangle and reports the hovered id after two frames.
    u64 hovered(i64 index, Rect r) {
        ui.move(r.x + r.w / 2, r.y + r.h / 2);
        frame(index);
        frame(index);
        return ui.ctx().hover_id;
    }
    // A left click (press and release frames) at the point.
    Widget_Result click(i64 index, i32 x, i32 y) {
        ui.move(x, y);
        frame(index);
        frame(index);  // the hover is taken one frame after the move
        ui.press();
        Widget_Result r = frame(index);
        ui.release();
        const Widget_Result r2 = frame(index);
        r.bits = u16(r.bits | r2.bits);
        return r;
    }
    // Drags horizontally from the middle of the rectangle by dx pixels.
    Widget_Result drag(i64 index, Rect r, i32 dx) {
        const i32 x = r.x + r.w / 2, y = r.y + r.h / 2;
        ui.move(x, y);
        frame(index);
        frame(index);
        ui.press();
        frame(index);
        ui.move(x + 6, y);
        Widget_Result out = frame(index);
        ui.move(x + 6 + dx, y);
        out.bits = u16(out.bits | frame(index).bits);
        ui.release();
        frame(index);
        return out;
    }

    Ui_Harness ui;
    Node_Panel* p = nullptr;
    ::graph::Node* n = nullptr;
    // Empty at the start of each test. pctx holds its address, so entries the widget adds or
    // deletes show up here, and entries a test pushes are seen by the widget.
    std::vector<Image_Dimension_Preset> presets;
    Parameter_Panel_Context pctx;
    Rect last;
    u64 last_id = 0;
};

TEST_F(Param_Widget, EachValueTypeGetsItsWidgetUnderItsId) {
    // The expected id is that of the last widget in the row, which is why offset with two
    // components is checked through #y and cells with three through #z.
    struct Case {
        i64 index;
        const char* last_id;  // the id of the last widget the type draws
        i32 min_width;        // of the last widget
    };
    // Merged cells span three columns (126 + 4 + 126 units and spacing); per-component fields one.
    const Case cases[] = {
        {AMOUNT, "#value", 256}, {COUNT, "#value", 256}, {OFFSET, "#y", 126}, {CELLS, "#z", 126},
        {IRANGE, "#range", 256}, {FRANGE, "#range", 256}, {TINT, "#color", 1}, {TINT_ALPHA, "#color", 1},
        {ON, "##checkbox", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Draws once without regard to the mouse, to fill last before its width is checked and its
        // middle is hovered.
        frame(c.index);
        EXPECT_GE(last.w, c.min_width);
        EXPECT_EQ(hovered(c.index, last), ui.id(c.last_id));
    }
    // Colour swatches: square of the row height for RGB, twice as wide with alpha.
    frame(TINT);
    EXPECT_EQ(last.w, ui.ctx().style.size(Size_Id::Height));
    frame(TINT_ALPHA);
    EXPECT_EQ(last.w, 2 * last.h);
    // The string box's id is the hash of the field's address.
    frame(TITLE);
    EXPECT_EQ(last.w, 448);
    // The bytes hashed are those of the pointer, not of the text, so the id stays the same while
    // the title is being edited.
    const void* address = &p->title;
    u64 expected = 0;
    // The id is computed inside a frame and at the root level, outside any pushed id, and still
    // has to match the one the widget used.
    ui.frame([&](Context& ctx) { expected = get_id_bytes(ctx, &address, sizeof address); });
    EXPECT_EQ(last_id, expected);
}

TEST_F(Param_Widget, NumberFieldsWriteTheirComponentInPlace) {
    // component points straight into the node, so the check reads the stored value and not a copy
    // the widget might keep. For offset and cells it is the last component, because that is the
    // field whose rect frame() leaves in last.
    struct Case {
        i64 index;
        f64* component;
        f64 before;
    };
    const Case cases[] = {
        {AMOUNT, &p->amount, 2},
        {COUNT, &p->count.value, 2},
        {OFFSET, &p->offset[1], 0},
        {CELLS, &p->cells[2].value, 1},
        {SIZE, &p->size.v[1].value, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        *c.component = c.before;
        frame(c.index);
        Rect field = last;
        if (c.index == SIZE) {
            // The height field sits before the empty 4-unit column and the 100-unit preset cell.
            const i32 sx = ui.ctx().style.size(Size_Id::Spacing_X);
            // Steps back from the preset cell over a spacing, the 4-unit column, another spacing
            // and the 126-unit field itself. With a preset cell at x = 600 and a spacing of 4 the
            // height field starts at 600 - 8 - 4 - 126 = 462.
            field = Rect{last.x - 2 * sx - 4 - 126, last.y, 126, last.h};
        }

        const Widget_Result r = drag(c.index, field, 60);
        EXPECT_GT(*c.component, c.before);
        EXPECT_TRUE(r.has(Widget_Result::Change));
    }
}

TEST_F(Param_Widget, BoundModesDecideWhetherAFieldPullsItsValueBack) {
    // The range is [0, 10] and the table spells out the modes: 0 leaves both sides open, 1 limits
    // both, 2 limits only the top and 3 only the bottom. So -3 survives mode 2 but becomes 0 in
    // mode 3, and 15 does the opposite. While the viewport is the active item even mode 1 changes
    // nothing.
    struct Case {
        i64 mode;
        f64 value;
        bool viewport_active;
        f64 expected;
    };
    const Case cases[] = {
        {0, 15, false, 15}, {0, -3, false, -3}, {1, 15, false, 10}, {1, -3, false, 0}, {2, 15, false, 10},
        {2, -3, false, -3}, {3, 15, false, 15}, {3, -3, false, 0}, {1, 15, true, 15}, {1, -3, true, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.value) + (c.viewport_active ? " viewport" : ""));
        info(AMOUNT)->limit_mode = c.mode;
        p->amount = c.value;
        pctx.viewport_id = 0x5151;
        // Stands in for a drag in the viewport: the field lifts its limits when the active id
        // equals the viewport's id.
        ui.ctx().active_id = c.viewport_active ? pctx.viewport_id : 0;
        const Widget_Result r = frame(AMOUNT);
        EXPECT_EQ(p->amount, c.expected);
        // A result is reported exactly when the value was pulled back. Mode 1 with 15 gives 10 and
        // a result, while mode 2 with -3 leaves the value alone and stays silent.
        EXPECT_EQ(r.has(Widget_Result::Change) || r.has(Widget_Result::Submit), c.expected != c.value);
        ui.ctx().active_id = 0;
    }
    // A viewport id of 0 means no viewport: nothing active then does not lift the bounds.
    info(AMOUNT)->limit_mode = 1;
    // The active id is 0 here as well, so a bare comparison of the two ids would take the missing
    // viewport for an active one and let 15 through.
    pctx.viewport_id = 0;
    p->amount = 15;
    frame(AMOUNT);
    EXPECT_EQ(p->amount, 10);
}

TEST_F(Param_Widget, ALinkedPinDisablesTheFieldButRightClicksOpenTheRowMenu) {
    ::graph::Input_Pin* in = ::graph::add_parameter_pin(n, AMOUNT);
    ASSERT_NE(in, nullptr);
    auto* src = make<graph_test::Node_Constant>();
    ASSERT_TRUE(::graph::link_pin(&registry, src->node.outputs[0], in).ok);
    frame(AMOUNT);
    const Rect field = last;
    p->amount = 4;
    // The same drag is repeated after the link is removed, and there it has to raise the value.
    // That second run shows that this one fails because of the link and not because the mouse
    // missed the field.
    drag(AMOUNT, field, 80);
    EXPECT_EQ(p->amount, 4) << "a linked value is not edited";
    // A right click over the field (and over the empty label column before it) opens the context menu.
    for (i32 x : {field.x + field.w - 5, 2}) {
        SCOPED_TRACE(x);
        // Closes the menu left by the previous position, so that each right click has to open it
        // anew.
        close_popups(ui.ctx());
        ui.move(x, field.y + field.h / 2);
        frame(AMOUNT);
        ui.press(Mouse_Button::Right);
        Widget_Result r = frame(AMOUNT);
        ui.release(Mouse_Button::Right);
        r.bits = u16(r.bits | frame(AMOUNT).bits);
        EXPECT_TRUE(r.has(Widget_Result::Right_Click));
        EXPECT_NE(widget_test::window_in_root(ui, "#context_menu"), nullptr);
        EXPECT_TRUE(widget_test::window_in_root(ui, "#context_menu")->open);
    }
    // Unlinked, the pin no longer disables the field.
    ::graph::unlink_pin(src->node.outputs[0], in);
    drag(AMOUNT, field, 80);
    EXPECT_GT(p->amount, 4);
}

TEST_F(Param_Widget, AutokeyKeysEveryLaneOnlyWithAnEnabledAutomation) {
    // The time at which new keys are expected; the widget takes it from the panel context and not
    // from the harness clock.
    pctx.current_time = 2.0;
    for (bool disabled : {false, true}) {
        for (bool autokey : {true, false}) {
            SCOPED_TRACE(std::string(disabled ? "disabled " : "enabled ") + (autokey ? "autokey" : "no autokey"));
            ::graph::add_parameter_automation(n, OFFSET);
            // A disabled automation still exists on the node with its lanes, so the test can tell
            // a lane that received no key from one that is missing.
            n->parameter_automation[OFFSET].disabled = disabled;
            pctx.autokey = autokey;
            p->offset[0] = p->offset[1] = 0;
            frame(OFFSET);
            // last is the y field, so only offset[1] is dragged, yet both lanes must receive a
            // key.
            drag(OFFSET, last, 40);
            const bool keyed = autokey && !disabled;
            const auto& lanes = n->parameter_automation[OFFSET].lanes;
            // The drag runs over several frames at the same current time and must still leave
            // exactly one key in each lane.
            EXPECT_EQ(lanes[0].keys.size(), keyed ? 1u : 0u);
            EXPECT_EQ(lanes[1].keys.size(), keyed ? 1u : 0u);
            if (keyed) {
                EXPECT_EQ(lanes[1].keys[0]->position, 2.0);
            }
            ::graph::remove_parameter_automation(n, OFFSET);
        }
    }
}

TEST_F(Param_Widget, AnUnknownTypeShowsATextAndWritesNothing) {
    // The flags start as {true, false, true}, a mixed pattern, so clearing or setting them all
    // would be noticed.
    const bool before[3] = {p->flags[0], p->flags[1], p->flags[2]};
    EXPECT_TRUE(frame(FLAGS).empty());
    EXPECT_EQ(p->flags[0], before[0]);
    EXPECT_EQ(p->flags[1], before[1]);
    EXPECT_EQ(p->flags[2], before[2]);
    // The row must not be blank: at least one glyph in the text colour has to be drawn in place of
    // a widget.
    EXPECT_FALSE(widget_test::glyphs_in(ui, ui.ctx().style.color(Color_Id::Text)).empty());
}

TEST_F(Param_Widget, EnumButtonsAndDropdownStoreTheChosenMember) {
    frame(MODE);
    // Four equal buttons across the merged cell: the fourth one's middle.
    const Rect merged = last;
    const Widget_Result r = click(MODE, merged.x + merged.w / 2, merged.y + merged.h / 2);
    EXPECT_TRUE(r.has(Widget_Result::Submit));
    EXPECT_EQ(p->mode, Mode::Fourth);
    // The dropdown opens and Down then Enter steps to the next member.
    p->mode_list = Mode::Second;
    frame(MODE_LIST);
    const Rect box = last;
    click(MODE_LIST, box.x + 10, box.y + box.h / 2);
    const i32 mh = ui.ctx().style.size(Size_Id::Menu_Item_Height);
    const i32 d = ui.ctx().style.size(Size_Id::Divider);
    // The member is picked by a second click on the open list. Below the box come the divider and
    // three full rows, and half a row more reaches the middle of the fourth. With rows of 20 and a
    // divider of 2 that is 2 + 60 + 10 = 72 pixels under the box.
    const Widget_Result chosen = click(MODE_LIST, box.x + 10, box.y + box.h + d + 3 * mh + mh / 2);
    EXPECT_TRUE(chosen.has(Widget_Result::Change));
    EXPECT_EQ(p->mode_list, Mode::Fourth);
}

TEST(Resolution_Presets, MatchingRoundsHalvesAwayAndTheLastMatchWins) {
    const f64 nan = std::numeric_limits<f64>::quiet_NaN(), inf = std::numeric_limits<f64>::infinity();
    const std::vector<Image_Dimension_Preset> user = {{"HD", 1920, 1080}, {"Square", 512, 512}, {"Twin", 512, 512}};
    // A null user list leaves only the built-in presets. Rounding makes 1919.5 x 1079.5 into 1920
    // x 1080, and 512.4 x 511.5 into 512 x 512. User entries come after the built-in ones, so HD
    // wins over 1080p, and Twin wins over Square. NaN, infinity, 1e300 and negative sizes match
    // nothing and give Custom.
    struct Case {
        f64 w, h;
        const std::vector<Image_Dimension_Preset>* user;
        const char* name;
    };
    const Case cases[] = {
        {1919.6, 1080.4, nullptr, "1080p"}, {1919.5, 1079.5, nullptr, "1080p"}, {1280, 721, nullptr, "Custom"},
        {1280, 720, nullptr, "720p"},       {3840, 2160, nullptr, "4k"},         {1920, 1080, &user, "HD"},
        {512.4, 511.5, &user, "Twin"},      {nan, 1080, &user, "Custom"},        {1920, inf, &user, "Custom"},
        {1e300, 1080, &user, "Custom"},     {-1280, -720, nullptr, "Custom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        const Resolution_Preset_Match m = match_resolution_preset(c.w, c.h, c.user);
        EXPECT_EQ(m.name, c.name);
        EXPECT_EQ(m.is_custom, std::string(c.name) == "Custom");
    }
}

TEST_F(Param_Widget, PresetNamingCommitsOrCancelsAndPresetsAreChosenAndDeleted) {
    // One line off 720p, so no preset matches. The name field starts out with the name of the
    // match, which is why naming_text is Custom below.
    p->size = {{{1280}, {721}}};
    frame(SIZE);
    const Rect cell = last;  // the 100-unit preset cell
    // The add button sits right of the 82-unit dropdown.
    click(SIZE, cell.x + 90, cell.y + cell.h / 2);
    ASSERT_TRUE(naming);
    frame(SIZE);
    EXPECT_EQ(naming_text, "Custom");
    ui.ctx().text_edit_state.text.clear();
    for (const char* key : {"a"}) ui.type(key);
    // Replace the whole text: select all and type.
    ui.key_press(Key::Left_Ctrl);
    ui.tap(Key::A);
    ui.key_release(Key::Left_Ctrl);
    frame(SIZE);
    // The comma and the quotes must come through unchanged, both in the stored entry and in the
    // name that matching returns.
    ui.type("Wide, \"x\"");
    frame(SIZE);
    ui.tap(Key::Return);
    frame(SIZE);
    frame(SIZE);
    EXPECT_FALSE(naming);
    ASSERT_EQ(presets.size(), 1u);
    // The new entry pairs the typed name with the size the parameter has at that moment.
    EXPECT_EQ(presets[0], (Image_Dimension_Preset{"Wide, \"x\"", 1280, 721}));
    EXPECT_EQ(match_resolution_preset(1280, 721, &presets).name, "Wide, \"x\"");

    // Cancelled: a click elsewhere ends naming and appends nothing.
    p->size = {{{1000}, {1000}}};
    frame(SIZE);
    click(SIZE, cell.x + 90, cell.y + cell.h / 2);
    ASSERT_TRUE(naming);
    frame(SIZE);
    // The point lies away from the size row, so this click takes the focus from the name field
    // without confirming it.
    click(SIZE, 700, 400);
    EXPECT_FALSE(naming);
    EXPECT_EQ(presets.size(), 1u);

    // Choosing a preset from the dropdown writes its size; deleting removes only that entry.
    presets.push_back({"Other", 640, 480});
    click(SIZE, cell.x + 10, cell.y + cell.h / 2);
    Window* popup = widget_test::window_in_root(ui, "#resolution_preset_dropdown");
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->open);
    const Rect pr = popup->rect;
    const i32 row = ui.ctx().style.size(Size_Id::Menu_Item_Height);
    // Three rows come before the user's presets, so Wide is row 3 and Other is row 4, counted from
    // 0. With rows of 20 the click lands 80 + 10 + 2 = 92 pixels below the popup's top.
    const Widget_Result chosen = click(SIZE, pr.x + 20, pr.y + row * 4 + row / 2 + 2);
    EXPECT_TRUE(chosen.has(Widget_Result::Submit));
    EXPECT_EQ(p->size.v[0].value, 640);
    EXPECT_EQ(p->size.v[1].value, 480);
    click(SIZE, cell.x + 10, cell.y + cell.h / 2);
    popup = widget_test::window_in_root(ui, "#resolution_preset_dropdown");
    ASSERT_TRUE(popup->open);
    // Near the right end of a row the click deletes the entry where a click further left would
    // choose it. Row 3 is Wide, so Other is the one that remains.
    click(SIZE, popup->rect.x + popup->rect.w - 8, popup->rect.y + row * 3 + row / 2 + 2);
    ASSERT_EQ(presets.size(), 1u);
    EXPECT_EQ(presets[0].name, "Other");
}

TEST_F(Param_Widget, DefaultDetectionPerTypeAndPerComponent) {
    // Covers flags too: the comparison with the default works even for a type that has no widget.
    // The index -1 asks about the parameter as a whole.
    for (i64 i = AMOUNT; i <= FLAGS; ++i) {
        ::graph::set_parameter_to_default(n, i);
        EXPECT_TRUE(parameter_is_default(n, i, -1)) << i;
    }
    // The default is {1, 2}, so only component 1 differs now. One changed component is enough to
    // make the whole parameter count as changed.
    p->offset[1] = 9;
    EXPECT_TRUE(parameter_is_default(n, OFFSET, 0));
    EXPECT_FALSE(parameter_is_default(n, OFFSET, 1));
    EXPECT_FALSE(parameter_is_default(n, OFFSET, -1));
    // The default is {true, false, true}, so setting the middle flag changes component 1 and
    // leaves component 0 at its default.
    p->flags[1] = true;
    EXPECT_TRUE(parameter_is_default(n, FLAGS, 0));
    EXPECT_FALSE(parameter_is_default(n, FLAGS, 1));
    p->title = "untitled!";
    EXPECT_FALSE(parameter_is_default(n, TITLE, 0));
    p->mode = Mode::Fourth;
    EXPECT_FALSE(parameter_is_default(n, MODE, 0));
}

class Reset_Button : public Param_Widget {
protected:
    // Draws the reset button alone in a 24-unit cell and, like frame(), stores its rect in last
    // and moves the clock on.
    Widget_Result reset_frame(i64 index) {
        Widget_Result r;
        ui.frame([&](Context& ctx) {
            layout_row(ctx, {24}, {24}, true);
            r = param_reset_button(ctx, n, index);
            last = ctx.last_rect;
        });
        ui.advance(0.1);
        return r;
    }
    // Draws once to learn where the button is, hovers it, then presses and releases. Modifier keys
    // are left alone, so a test can hold Shift or Ctrl around the call.
    Widget_Result click_reset(i64 index) {
        reset_frame(index);
        ui.move(last.x + last.w / 2, last.y + last.h / 2);
        reset_frame(index);
        ui.press();
        Widget_Result r = reset_frame(index);
        ui.release();
        r.bits = u16(r.bits | reset_frame(index).bits);
        return r;
    }
};

TEST_F(Reset_Button, EnabledByTheTwoRules) {
    // Changed and undriven: resets.
    p->amount = 7;
    EXPECT_TRUE(click_reset(AMOUNT).has(Widget_Result::Submit));
    EXPECT_EQ(p->amount, 2.5);
    // At its default: disabled, even with a bounds override, unless Shift is held.
    n->bounds_overrides[AMOUNT] = {0, 50};
    EXPECT_FALSE(click_reset(AMOUNT).has(Widget_Result::Submit));
    EXPECT_TRUE(n->bounds_overrides.contains(AMOUNT));
    ui.key_press(Key::Left_Shift);
    EXPECT_TRUE(click_reset(AMOUNT).has(Widget_Result::Submit));
    ui.key_release(Key::Left_Shift);
    EXPECT_FALSE(n->bounds_overrides.contains(AMOUNT));
    // A driven parameter cannot be reset here.
    ::graph::add_parameter_automation(n, AMOUNT);
    // Away from the default, which alone would enable the button; the automation added above is
    // what blocks it.
    p->amount = 7;
    EXPECT_FALSE(click_reset(AMOUNT).has(Widget_Result::Submit));
    EXPECT_EQ(p->amount, 7);
}

TEST_F(Reset_Button, CtrlShiftRandomizesWithinTheBoundsExceptStrings) {
    ui.key_press(Key::Left_Ctrl);
    ui.key_press(Key::Left_Shift);
    // Random values could pass once by luck, so the checks are repeated. Both keys stay down for
    // all rounds and for the string check after them.
    for (int round = 0; round < 20; ++round) {
        p->irange = {{0, 0}};
        click_reset(IRANGE);
        // The two ends of a range must come out ordered as well as inside [0, 10].
        EXPECT_LE(p->irange.v[0], p->irange.v[1]);
        EXPECT_GE(p->irange.v[0], 0);
        EXPECT_LE(p->irange.v[1], 10);
        click_reset(OFFSET);
        EXPECT_GE(p->offset[0], -5);
        EXPECT_LE(p->offset[0], 5);
    }
    p->title = "kept";
    // The text differs from its default of untitled, so this also shows that the click does not
    // fall back to a reset.
    click_reset(TITLE);
    EXPECT_EQ(p->title, "kept");
    ui.key_release(Key::Left_Shift);
    ui.key_release(Key::Left_Ctrl);
}

TEST_F(Param_Widget, RandomResetButtonsWorkPerComponent) {
    p->offset[0] = 3;
    p->offset[1] = 4;
    Rect cell;
    const auto f = [&] {
        ui.frame([&](Context& ctx) {
            layout_row(ctx, {48}, {24}, true);
            // Takes the cell from the layout to learn where it is, then queues the same rect again
            // so that the buttons are drawn in it.
            cell = layout_next(ctx, false);
            layout_queue_rect(ctx, cell);
            param_random_reset_buttons(ctx, n, OFFSET, 1);
        });
        ui.advance(0.1);
    };
    f();
    // The 48-unit cell holds two buttons side by side, randomize on the left and reset on the
    // right, so three quarters across hits reset and one quarter hits randomize.
    ui.move(cell.x + cell.w * 3 / 4, cell.y + cell.h / 2);
    f();
    ui.press();
    f();
    ui.release();
    f();
    // The default of offset is {1, 2}, so component 1 returns to 2.
    EXPECT_EQ(p->offset[1], 2) << "the component is reset";
    EXPECT_EQ(p->offset[0], 3) << "the other component stays";
    // Randomize stays inside the node's randomization range of the component.
    ::graph::add_parameter_randomization(n, OFFSET);
    // The range is in normalized units. Over the bounds [-5, 5] the span from 0.5 to 0.6 means
    // real values from 0 to 1.
    n->parameter_randomization[OFFSET][1] = {0.5, 0.6};
    for (int round = 0; round < 10; ++round) {
        ui.move(cell.x + cell.w / 4, cell.y + cell.h / 2);
        f();
        f();
        ui.press();
        f();
        ui.release();
        f();
        // Maps the real value back to the normalized scale: 0.3 gives (0.3 + 5) / 10 = 0.53, which
        // is inside the range. The small margins below absorb rounding.
        const f64 t = (p->offset[1] + 5) / 10;
        EXPECT_GE(t, 0.5 - 1e-9);
        EXPECT_LE(t, 0.6 + 1e-9);
    }
    EXPECT_EQ(p->offset[0], 3);
}


TEST(Bounds_Limits, TypedBoundsAreLimitedAndKeptApart) {
    const f64 inf = std::numeric_limits<f64>::infinity(), nan = std::numeric_limits<f64>::quiet_NaN();
    // typed is the new bound, current the one it would replace and other the opposite end. A
    // refused bound yields current, so in those rows expected repeats the third number. A hard
    // limit first brings typed into the descriptor's range, as with -5 becoming 0, and the order
    // against other is checked after that. Equal bounds are refused too.
    struct Case {
        const char* what;
        f64 typed, current, other;
        bool is_lower, hard;
        f64 expected;
    };
    // Descriptor range [0, 1] throughout.
    const Case cases[] = {
        {"soft lower takes any value", -50, 0, 1, true, false, -50},
        {"soft upper takes any value", 70, 1, 0, false, false, 70},
        {"hard lower is limited to the range", -5, 0.5, 1, true, true, 0},
        {"hard upper is limited to the range", 5, 0.8, 0, false, true, 1},
        {"lower at the upper is refused", 1, 0.2, 1, true, false, 0.2},
        {"lower above the upper is refused", 3, 0.2, 1, true, false, 0.2},
        {"upper at the lower is refused", 0.3, 0.9, 0.3, false, false, 0.9},
        {"upper below the lower after the hard limit", 0.5, 0.9, 1, false, true, 0.9},
        {"infinite bound is refused", inf, 0.2, 1, true, false, 0.2},
        {"negative infinity is refused", -inf, 0.2, 1, true, false, 0.2},
        {"NaN is refused", nan, 0.9, 0, false, false, 0.9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(limit_bound(c.typed, c.current, c.other, c.is_lower, c.hard, 0, 1), c.expected);
    }
}

class Bounds_Window : public Param_Widget {
protected:
    // Keys on lane 0 at real values under the current bounds.
    void key_at(f64 time, f64 value) {
        // Called once for each key, so the automation is only added the first time and earlier
        // keys are kept.
        if (!n->parameter_automation.contains(AMOUNT)) ::graph::add_parameter_automation(n, AMOUNT);
        // The key is made from the parameter's current value, so that value has to be set first.
        // It stays changed afterwards, and a test that needs another value must set it after this
        // call.
        p->amount = value;
        ::graph::set_parameter_key(n, AMOUNT, 0, time);
    }
    // Keys are stored normalized, so the same stored number means a different real value once the
    // bounds change. This converts with the bounds in force at the time of the call.
    f64 key_real(usize i) {
        const auto [lo, hi] = ::graph::get_parameter_bounds(n, AMOUNT);
        return ::graph::normalized_to_value(n->parameter_automation[AMOUNT].lanes[0].keys[i]->value, lo, hi, 1);
    }
};

TEST_F(Bounds_Window, KeysKeepTheirRealValuesAcrossAChangeOfBounds) {
    key_at(0, 2);
    key_at(1, 9);
    write_parameter_bounds(n, AMOUNT, 0, 20);
    const auto& keys = n->parameter_automation[AMOUNT].lanes[0].keys;
    // Under [0, 10] the keys were stored as 0.2 and 0.9. Under [0, 20] the real values 2 and 9
    // have to become 2 / 20 = 0.1 and 9 / 20 = 0.45.
    EXPECT_NEAR(keys[0]->value, 0.1, 1e-12);
    EXPECT_NEAR(keys[1]->value, 0.45, 1e-12);
    EXPECT_NEAR(key_real(0), 2, 1e-9);
    EXPECT_NEAR(key_real(1), 9, 1e-9);
    // The message compares with the descriptor's [0, 10]. The value is 9 after the last key_at and
    // the keys stand for 2 and 9, so going back would change nothing.
    EXPECT_EQ(out_of_bounds_message(n, AMOUNT, 0, 20), "");
}

TEST_F(Bounds_Window, AMinimumAboveTheValueMovesTheValueUp) {
    p->amount = 2.5;
    write_parameter_bounds(n, AMOUNT, 4, 10);
    EXPECT_EQ(p->amount, 4);
    // Both bounds are stored, even though only the minimum differs from the descriptor's.
    EXPECT_EQ(n->bounds_overrides[AMOUNT], (std::array<f64, 2>{4, 10}));
}

TEST_F(Bounds_Window, MessagesAndResetBoundsRemovingTheOverride) {
    n->bounds_overrides[AMOUNT] = {0, 20};
    p->amount = 15;
    EXPECT_EQ(out_of_bounds_message(n, AMOUNT, 0, 20),
              "The Current parameter value is out of bounds; resetting the bounds will change this value.");
    key_at(0, 18);
    // key_at has just set the value to 18 as well. Bringing it back inside [0, 10] leaves the key
    // as the one thing out of bounds.
    p->amount = 5;
    EXPECT_EQ(out_of_bounds_message(n, AMOUNT, 0, 20),
              "Timeline keys are out of bounds; resetting the bounds will change these values.");
    p->amount = 15;
    EXPECT_EQ(out_of_bounds_message(n, AMOUNT, 0, 20),
              "The Current parameter value and timeline keys are out of bounds; resetting the bounds will change "
              "these values.");
    // Back to the descriptor's bounds: value and keys are pulled in and the override goes.
    write_parameter_bounds(n, AMOUNT, 0, 10);
    EXPECT_EQ(p->amount, 10);
    EXPECT_LE(key_real(0), 10);
    // The key may end slightly below 10, so it is checked against a narrow band, while the value
    // must be exactly 10.
    EXPECT_GT(key_real(0), 9.99);
    EXPECT_FALSE(n->bounds_overrides.contains(AMOUNT));
    EXPECT_EQ(out_of_bounds_message(n, AMOUNT, 0, 10), "");
}

TEST_F(Bounds_Window, TheWindowShowsDefaultsAndTakesATypedMinimum) {
    Rect body;
    // open is true for the first call only. body is refreshed in each frame and becomes an empty
    // rect if the window is gone.
    const auto f = [&](bool open) {
        ui.frame([&](Context& ctx) {
            if (open) open_popup(ctx, "Set Parameter Bounds");
            parameter_bounds_window(ctx, n, AMOUNT);
            Window* w = get_window(ctx, "Set Parameter Bounds");
            body = w ? w->rect : Rect{};
        });
        ui.advance(0.1);
    };
    ui.move(100, 100);
    f(true);
    f(false);
    f(false);
    // Nothing changed by merely showing the window; no override appears.
    EXPECT_FALSE(n->bounds_overrides.contains(AMOUNT));
    EXPECT_EQ(p->amount, 2.5);
    ASSERT_GT(body.w, 0);
    // The "#lower" field is the second cell of the first line: find it by hovering down the window.
    u64 lower_id = 0;
    ui.frame([&](Context& ctx) {
        // An id depends on the ids pushed around it, so #lower is hashed under the window's id to
        // match the field inside. The push is undone before the window is drawn, which would
        // otherwise shift its own ids.
        push_id_raw(ctx, get_id(ctx, "Set Parameter Bounds"));
        lower_id = get_id(ctx, "#lower");
        pop_id(ctx);
        parameter_bounds_window(ctx, n, AMOUNT);
    });
    Int2 at{-1, -1};
    // Tries points 3 pixels apart downwards and 10 across, with two frames at each because the
    // hover lags the mouse by one. Both loops stop at the first hit, which leaves the mouse on the
    // field for the press that follows.
    for (i32 y = body.y; y < body.y + body.h && at[0] < 0; y += 3)
        for (i32 x = body.x; x < body.x + body.w && at[0] < 0; x += 10) {
            ui.move(x, y);
            f(false);
            f(false);
            if (ui.ctx().hover_id == lower_id) at = {x, y};
        }
    ASSERT_GE(at[0], 0) << "no #lower field";
    ui.press();
    f(false);
    ui.release();
    f(false);
    f(false);
    // Selects the old number so that typing replaces it; without this the 4 would be added to the
    // text already there.
    ui.key_press(Key::Left_Ctrl);
    ui.tap(Key::A);
    ui.key_release(Key::Left_Ctrl);
    f(false);
    ui.type("4");
    f(false);
    ui.tap(Key::Return);
    f(false);
    f(false);
    // The maximum was not touched, so it is stored as the descriptor's 10. The value of 2.5 is now
    // below the minimum and moves up to 4.
    EXPECT_EQ(n->bounds_overrides[AMOUNT], (std::array<f64, 2>{4, 10}));
    EXPECT_EQ(p->amount, 4);
}

}  // namespace
