// The viewport and timeline panel frames and the floating viewport window.
#include "relvyn/ui/panel_frames.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "graph/graph.h"
#include "qui/button.h"
#include "qui/draw.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/number_textbox.h"
#include "qui/onboarding/rect_registry.h"
#include "qui/renderer/draw_list.h"
#include "qui/renderer/font.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "qui/tabs.h"
#include "qui/tooltip.h"
#include "qui/widgets.h"
#include "qui/window.h"
#include "relvyn/app/app.h"
#include "relvyn/app/terrain_frame.h"
#include "relvyn/nodes/node_camera.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/dispatcher.h"
#include "relvyn/ui/viewport/viewport_export.h"

namespace relvyn {

using qui::Rect;
using qui::Unit;
using qui::Widget_Opt;

Panel_Editor_Slots& panel_editor_slots() {
    static Panel_Editor_Slots slots;
    return slots;
}

Panel_Frames_State& panel_frames_state() {
    static Panel_Frames_State state;
    return state;
}

namespace {

constexpr std::string_view TOGGLE_FULLSCREEN_TIP = "Toggle panel fullscreen";

std::string_view fullscreen_icon(Fullscreen_Panel panel) {
    return application().fullscreen_panel == panel ? "exit_fullscreen" : "enter_fullscreen";
}

void toggle_fullscreen(Fullscreen_Panel panel) {
    Fullscreen_Panel& f = application().fullscreen_panel;
    f = f == panel ? Fullscreen_Panel::None : panel;
}

// A press on the header's drag handle starts docking the panel (only a panel of the tree can move).
void start_drag(Panel_Tree* tree, qui::panel_tree::Handle handle) {
    if (tree) tree->dragging = handle;
}

// The queued cell of an editor that is not there yet is still taken.
void call_cell(qui::Context& ctx, Ui_Proc proc) {
    if (proc) {
        proc(ctx);
    } else {
        qui::layout_next(ctx);
    }
}

i32 units(const qui::Context& ctx, i32 n) { return qui::resolve_unit(ctx, Unit(n)); }

// The capture size fields type integer expressions.
qui::Integer_Parse_Result parse_size(std::string_view text) { return parse_integer_expression(text); }

void capture_size_field(qui::Context& ctx, std::string_view id, i64& value) {
    qui::i128 v = std::clamp<i64>(value, 1, CAPTURE_SIZE_MAX);
    qui::integer_field(ctx, id, &v, 1, CAPTURE_SIZE_MAX, "", "%v", parse_size);
    value = i64(std::clamp<qui::i128>(v, 1, CAPTURE_SIZE_MAX));
}

// The previewed output's node and pin label, when the selection names an output of the graph.
struct Preview_Output {
    graph::Node* node = nullptr;
    std::string text;
};
Preview_Output preview_output(const Project* project) {
    if (!project || !project->graph || project->viewed_node == 0) return {};
    for (graph::Node* node : project->graph->nodes) {
        if (node->id != project->viewed_node) continue;
        if (project->viewed_node_output >= node->outputs.size()) return {};
        const graph::Output_Pin* pin = node->outputs[project->viewed_node_output];
        const std::string_view name = !node->label.empty() ? std::string_view(node->label)
                                      : node->info                ? std::string_view(node->info->label)
                                                                  : std::string_view();
        const std::string_view pin_label = pin && pin->info ? std::string_view(pin->info->label) : std::string_view();
        return {node, fmt::format("{} / {}", name, pin_label)};
    }
    return {};
}

// The caption of the previewed output over the top of the view: a black pill (alpha 0xAA) with the text
// in bold and a close button at its right end that goes back to the final render.
void preview_caption(qui::Context& ctx, Project* project, const Preview_Output& preview, Rect v) {
    const i32 height = ctx.style.size(qui::Size_Id::Height);
    const i32 padding = ctx.style.size(qui::Size_Id::Padding_X);
    qui::renderer::Font* bold = ctx.style.font(qui::Font_Id::Font_Bold);
    const i32 text_w = bold ? qui::renderer::text_width(preview.text, *bold) : 0;
    const i32 w = text_w + padding + height;
    const Rect pill{v.x + (v.w - w) / 2, v.y + ctx.style.size(qui::Size_Id::Content_Padding_Y), w, height};
    if (qui::begin_window_draw(ctx)) {
        qui::renderer::add_rect_rounded(ctx.renderer, qui::Color{0, 0, 0, 0xAA},
                                        qui::renderer::Rounded_Corners::all(), {f32(pill.x), f32(pill.y)},
                                        {f32(pill.w), f32(pill.h)}, pill.h > 0 ? 1.0f : 0.0f);
    }
    qui::draw_label(ctx, {pill.x, pill.y, pill.w - height, pill.h}, preview.text, ctx.style.color(qui::Color_Id::Text),
                    qui::Font_Id::Font_Bold, {Widget_Opt::Text_Align_Center, Widget_Opt::No_Ellipses});
    qui::layout_queue_rect(ctx, {pill.x + pill.w - height, pill.y, height, height});
    const qui::Widget_Result close = qui::button(
        ctx, "##close", "lil_cross", {Widget_Opt::Text_Align_Center, Widget_Opt::No_Frame, Widget_Opt::Hand_Cursor});
    qui::tooltip(ctx, "Show final render");
    if (close.has(qui::Widget_Result::Submit)) {
        project->viewed_node = 0;
        project->viewed_node_output = 0;
    }
}

}  // namespace

// ---- Timeline panel ------------------------------------------------------------------------------------

void ui_timeline_panel(qui::Context& ctx, Panel_Tree* tree) {
    App& app = application();
    // 1. The panel's tour target and its fullscreen toggle.
    const qui::panel_tree::Handle h = qui::onboarding::add_target_rect(ctx, app.tour_rects, tree, PANEL_TIMELINE);
    panel_fullscreen_toggle(ctx, Fullscreen_Panel::Timeline);
    // 2. The header's buttons.
    const qui::Section_Button buttons[] = {
        {"center_view", "Fit view to all keys"},
        {"fitview", "Fit view to selected keys"},
        {"default_zoom", "Reset vertical zoom to default; Shift+Click to reset vertical and horizontal zoom"},
        {fullscreen_icon(Fullscreen_Panel::Timeline), TOGGLE_FULLSCREEN_TIP},
    };
    const qui::Section_Result header = qui::begin_section(ctx, "Timeline", nullptr, buttons);
    // 3. The title.
    qui::push_font(ctx, qui::Font_Id::Font, ctx.style.font(qui::Font_Id::Font_Small));
    qui::draw_label(ctx, qui::layout_next(ctx), "Timeline", ctx.style.color(qui::Color_Id::Text), qui::Font_Id::Font);
    qui::pop_font(ctx);
    // 4. The body's layout.
    qui::push_layout(ctx, qui::layout_next(ctx), {0, 0});
    // 5. What a header button does.
    if (header.activated) {
        switch (header.index) {
            case -1: start_drag(tree, h); break;
            case 0: qui::perform_shortcut(ctx, "fit-timeline-view-to-all"); break;
            case 1: qui::perform_shortcut(ctx, "fit-timeline-view-to-selected"); break;
            case 2:
                qui::perform_shortcut(ctx, ctx.io.modifiers == qui::Modifier_Set{qui::Modifier_Key::Shift}
                                               ? "reset-timeline-zoom"
                                               : "reset-curve-editor-zoom");
                break;
            case 3: toggle_fullscreen(Fullscreen_Panel::Timeline); break;
            default: break;
        }
    }
    // 6. The editor takes the whole body as its cell.
    qui::layout_row(ctx, {Unit(0)}, {Unit(0)}, false);
    if (Ui_Proc timeline = panel_editor_slots().ui_timeline) timeline(ctx);
    qui::pop_layout(ctx);
    qui::pop_id(ctx);  // the section's id
}

// ---- Viewport panel ------------------------------------------------------------------------------------

void ui_viewport_panel(qui::Context& ctx, Panel_Tree* tree) {
    App& app = application();
    Command_State& commands = command_state();
    Panel_Frames_State& frames = panel_frames_state();
    Project* project = current_project();
    Panel_Editor_Slots& editors = panel_editor_slots();

    // 1. The panel's tour target and its fullscreen toggle.
    const qui::panel_tree::Handle h = qui::onboarding::add_target_rect(ctx, app.tour_rects, tree, PANEL_VIEWPORT);
    panel_fullscreen_toggle(ctx, Fullscreen_Panel::Viewport);

    // 2. The tabs' and the menus' tour targets at the top of the cell.
    const Rect c = qui::layout_next(ctx);
    qui::layout_queue_rect(ctx, c);
    const i32 tabs_w = units(ctx, 220), strip_h = units(ctx, 26);
    qui::onboarding::add_rect_rect(app.tour_rects, "viewport/tabs", {c.x, c.y, tabs_w, strip_h}, false);
    qui::onboarding::add_rect_rect(app.tour_rects, "viewport/dropdown_menus", {c.x + tabs_w, c.y, units(ctx, 184), strip_h},
                                   false);

    // 3. The header; its buttons follow the tab of the previous frame.
    graph::Node* active = project && project->graph ? graph::get_active_node(project->graph) : nullptr;
    const bool zoom_button = commands.viewport_tab == 1 && graph::node_as<nodes::Node_Camera>(active) != nullptr;
    const qui::Section_Button with_zoom[] = {
        {"default_zoom", "Reset render preview zoom to 100%"},
        {fullscreen_icon(Fullscreen_Panel::Viewport), TOGGLE_FULLSCREEN_TIP},
    };
    const std::span<const qui::Section_Button> buttons =
        zoom_button ? std::span<const qui::Section_Button>(with_zoom) : std::span<const qui::Section_Button>(with_zoom).subspan(1);
    const qui::Section_Result header = qui::begin_section(ctx, "#viewport", nullptr, buttons);
    if (header.activated) {
        if (header.index == -1) {
            start_drag(tree, h);
        } else if (zoom_button && header.index == 0) {
            qui::perform_shortcut(ctx, "render-preview-default-zoom");
        } else {
            toggle_fullscreen(Fullscreen_Panel::Viewport);
        }
    }

    // 4. A forced tab: the first performed command wins, the others stay performed.
    i64 forced = -1;
    if (qui::was_command_performed(ctx, "switch-tab-to-viewport")) {
        forced = 0;
    } else if (qui::was_command_performed(ctx, "switch-tab-to-render")) {
        forced = 1;
    } else if (qui::was_command_performed(ctx, "switch-tab-to-export")) {
        forced = 2;
    }

    // 5. The tab strip and, beside it, the area of the viewport's menus.
    qui::push_layout(ctx, qui::layout_next(ctx), {0, 0});
    qui::layout_row(ctx, {Unit(112), Unit(0)}, {Unit(0)}, false);
    qui::push_id(ctx, "#viewport");
    const i64 stored = qui::get_state<i64>(ctx, qui::get_id(ctx, "#tab_idx"), 0);
    qui::pop_id(ctx);
    static constexpr std::string_view labels[] = {"3D View", "2D View"};
    const qui::Selector_Result tab = qui::tabs(ctx, "#viewport", labels, forced);
    if (tab.selected != stored && tab.selected == 2 && project) project->playing = false;
    Rect r = qui::layout_next(ctx);
    qui::pop_layout(ctx);

    // 6. The section's body is the view area.
    const Rect v = qui::layout_next(ctx);
    qui::push_layout(ctx, v, {0, 0});

    Rect view = v;
    if (commands.capture_mode) {
        // 7. The capture size fields at the left of the menus' area, the view fixed at the area's top left.
        qui::push_layout(ctx, r, {0, 0});
        qui::push_size(ctx, qui::Size_Id::Spacing_X, Unit(0));
        qui::layout_row(ctx, {Unit(10), Unit(50), Unit(20), Unit(50), Unit(10)}, {Unit(0)}, false);
        qui::layout_next(ctx);
        capture_size_field(ctx, "#width", frames.capture_width);
        qui::draw_label(ctx, qui::layout_next(ctx), "x", ctx.style.color(qui::Color_Id::Text_Dim), qui::Font_Id::Font,
                        {Widget_Opt::Text_Align_Center, Widget_Opt::No_Ellipses});
        capture_size_field(ctx, "#height", frames.capture_height);
        qui::layout_next(ctx);
        qui::pop_size(ctx);
        qui::pop_layout(ctx);
        view = {v.x, v.y, i32(frames.capture_width), i32(frames.capture_height)};
        r.x += 170;
        r.w -= 170;
    }
    // 8. The 3D view's rectangle goes to the render step; the editor draws its menus and the view.
    viewport_panel_state().rect = view;
    qui::layout_queue_rect(ctx, view);
    if (editors.ui_viewport) {
        editors.ui_viewport(ctx, r);
    } else {
        qui::layout_next(ctx);
    }
    if (!commands.capture_mode) {
        commands.viewport_tab = tab.selected;
        if (project) project->view_mode = tab.selected;
    }

    // 9. The caption of a previewed output, or the hint of the empty 2D tab.
    const Preview_Output preview = preview_output(project);
    if (preview.node) {
        preview_caption(ctx, project, preview, v);
    } else if (tab.selected == 1) {
        qui::draw_label(ctx, v, "Click the output pin of a node to show the 2d preview",
                        ctx.style.color(qui::Color_Id::Text_Dim), qui::Font_Id::Font, Widget_Opt::Text_Align_Center);
    }

    // 10. Close the section.
    qui::pop_layout(ctx);
    qui::pop_id(ctx);  // the section's id
}

// ---- Floating viewport ---------------------------------------------------------------------------------

qui::Rect floating_viewport_rect(const qui::Context& ctx, qui::Int2 window_size) {
    const i32 w = units(ctx, 400), h = units(ctx, 300);
    return {window_size[0] - w - ctx.style.size(qui::Size_Id::Content_Padding_X), units(ctx, 84), w, h};
}

void ui_floating_viewport(qui::Context& ctx) {
    App& app = application();
    // 1. The floating viewport's window, leaving the last id as it was.
    const u64 saved_last_id = ctx.last_id;
    qui::Window* window = qui::get_window(ctx, "Viewport");
    ctx.last_id = saved_last_id;
    window->open = app.settings.show_floating_viewport;
    // 2. Only beside a fullscreen graph, node details or timeline panel.
    const Fullscreen_Panel f = app.fullscreen_panel;
    if (f == Fullscreen_Panel::Graph || f == Fullscreen_Panel::Node_Details || f == Fullscreen_Panel::Timeline) {
        const qui::Widget_Opts opts{Widget_Opt::No_Content_Padding, Widget_Opt::No_Scrollbar_X,
                                    Widget_Opt::No_Scrollbar_Y, Widget_Opt::Resizable};
        if (qui::begin_window(ctx, "Viewport", floating_viewport_rect(ctx, ctx.io.window_size), opts)) {
            qui::push_size(ctx, qui::Size_Id::Spacing_Y, Unit(0));
            qui::layout_row(ctx, {Unit(0)}, {Unit(24)}, false);
            call_cell(ctx, panel_editor_slots().ui_viewport_dropdown_menus);
            qui::layout_row(ctx, {Unit(0)}, {Unit(0)}, true);
            call_cell(ctx, panel_editor_slots().ui_viewport_camera);
            qui::pop_size(ctx);
            qui::end_window(ctx);
        }
    }
    // 3. The window's close button turns the setting off.
    app.settings.show_floating_viewport = window->open;
}

void install_panel_frames() {
    Main_Window_Slots& slots = main_window_slots();
    slots.ui_viewport_panel = ui_viewport_panel;
    slots.ui_timeline_panel = ui_timeline_panel;
    slots.floating_viewport = ui_floating_viewport;
    slots.viewport_export = ui_temporary_viewport_export;
}

}  // namespace relvyn
