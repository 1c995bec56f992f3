// The panel-tree host: the main area with the fullscreen panel or the tree pass, the four panels, docking,
// the fullscreen toggle under the pointer, and the frame that stands in for a panel not built yet.
#include <array>

#include "qui/draw.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/onboarding/rect_registry.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "relvyn/ui/main.h"

namespace relvyn {

namespace pt = qui::panel_tree;

namespace {

struct Panel_Row {
    std::string_view name;
    Fullscreen_Panel value;
    Panel_Proc Main_Window_Slots::*slot;
};
// In the order of the tree pass.
constexpr std::array<Panel_Row, 4> PANELS{{
    {PANEL_VIEWPORT, Fullscreen_Panel::Viewport, &Main_Window_Slots::ui_viewport_panel},
    {PANEL_TIMELINE, Fullscreen_Panel::Timeline, &Main_Window_Slots::ui_timeline_panel},
    {PANEL_GRAPH, Fullscreen_Panel::Graph, &Main_Window_Slots::ui_graph},
    {PANEL_PARAMETERS, Fullscreen_Panel::Node_Details, &Main_Window_Slots::ui_parameters_section},
}};

void call_panel(qui::Context& ctx, const Panel_Row& row, Panel_Tree* tree) {
    if (Panel_Proc proc = main_window_slots().*row.slot) {
        proc(ctx, tree);
    } else {
        empty_panel(ctx, tree, row.name, row.value);
    }
}

constexpr std::string_view FULLSCREEN_UNDER_MOUSE = "toggle-fullscreen-under-mouse";

}  // namespace

void panel_fullscreen_toggle(qui::Context& ctx, Fullscreen_Panel panel) {
    App& app = application();
    if (app.fullscreen_panel != Fullscreen_Panel::None && qui::was_command_performed(ctx, FULLSCREEN_UNDER_MOUSE)) {
        app.fullscreen_panel = Fullscreen_Panel::None;
        return;
    }
    // A look at the panel's cell, which is queued back for the panel.
    const qui::Rect cell = qui::layout_next(ctx);
    qui::layout_queue_rect(ctx, cell);
    if (qui::mouse_over(ctx, cell) && qui::was_command_performed(ctx, FULLSCREEN_UNDER_MOUSE))
        app.fullscreen_panel = app.fullscreen_panel == panel ? Fullscreen_Panel::None : panel;
}

void empty_panel(qui::Context& ctx, Panel_Tree* tree, std::string_view name, Fullscreen_Panel panel) {
    App& app = application();
    const pt::Handle handle = qui::onboarding::add_target_rect(ctx, app.tour_rects, tree, name);
    panel_fullscreen_toggle(ctx, panel);
    const qui::Rect r = qui::layout_next(ctx);
    if (r.w <= 0 || r.h <= 0) return;
    qui::push_id(ctx, name);
    const qui::Rect strip{r.x, r.y, r.w, std::min(ctx.style.size(qui::Size_Id::Height), r.h)};
    qui::draw_rect(ctx, strip, ctx.style.color(qui::Color_Id::Background2));
    qui::draw_label(ctx, strip, name, ctx.style.color(qui::Color_Id::Text_Dim), qui::Font_Id::Font);
    qui::draw_box(ctx, r, ctx.style.color(qui::Color_Id::Divider), qui::Widget_Opt::No_Round_Corners);
    // A drag on the name strip (past the drag protection) starts docking this panel, once per press: a tree
    // replaced under the drag ends it for good.
    if (tree && handle != 0) {
        const u64 id = qui::get_id(ctx, "#panel_header");
        qui::update_control(ctx, id, strip);
        const bool held = ctx.active_id == id && ctx.io.mouse_down == qui::Mouse_Buttons{qui::Mouse_Button::Left};
        const bool started = held && qui::get_state<bool>(ctx, id, false);
        if (held && !started && !ctx.io.mouse_drag_protection) {
            tree->dragging = handle;
            qui::set_state(ctx, id, true);
        } else if (!held) {
            qui::set_state(ctx, id, false);
        }
    }
    qui::pop_id(ctx);
}

void ui_main_area(qui::Context& ctx) {
    App& app = application();
    // One panel alone, without the tree, which is then neither laid out nor changed.
    for (const Panel_Row& row : PANELS) {
        if (app.fullscreen_panel == row.value) {
            call_panel(ctx, row, nullptr);
            return;
        }
    }
    Panel_Tree& tree = app.panel_tree;
    const pt::Node_Tag root_tag = tree.root < pt::node_count ? tree.nodes[tree.root].tag : pt::Node_Tag::Empty;
    pt::layout_panel_tree(ctx, tree);
    // A tree without a root node took no cell: the main area's cell is used up here.
    if (root_tag == pt::Node_Tag::Empty) qui::layout_next(ctx);
    for (const Panel_Row& row : PANELS) {
        if (row.value == Fullscreen_Panel::Timeline && !app.settings.show_timeline) continue;
        call_panel(ctx, row, &tree);
    }
    if (tree.dragging != 0) pt::update_panel_drag(ctx, tree);
}

}  // namespace relvyn
