// The main window's frame: root window and splits, dropped project files, status bar, open-window request.
#include "relvyn/ui/main.h"
#include "relvyn/ui/windows/debug.h"
#include "relvyn/ui/dispatcher.h"
#include "relvyn/ui/graph/graph.h"
#include "relvyn/ui/home/home_screen.h"
#include "relvyn/ui/windows/information_windows.h"
#include "relvyn/ui/windows/guided_tours.h"
#include "relvyn/ui/viewport/overlays.h"
#include "relvyn/ui/menu_bar.h"
#include "relvyn/ui/panel_frames.h"
#include "relvyn/ui/parameters/parameters.h"
#include "relvyn/ui/windows/preferences.h"
#include "relvyn/ui/palettes.h"
#include "relvyn/ui/shortcuts.h"
#include "relvyn/ui/timeline/timeline.h"
#include "relvyn/ui/viewport/viewport_camera.h"
#include "relvyn/ui/viewport/viewport_panel.h"

#include <fmt/format.h>

#include "graph/graph.h"
#include "qui/draw.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/onboarding/rect_registry.h"
#include "qui/qprofiler/qprofiler.h"
#include "qui/split.h"
#include "qui/status_bar/status_bar.h"
#include "qui/style.h"
#include "qui/window.h"
#include "relvyn/app/loop.h"
#include "relvyn/app/shell.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/windows/profiler.h"
#include "relvyn/ui/windows/project_settings.h"
#include "relvyn/ui/windows/resource_inspector.h"

namespace relvyn {

Main_Window_Slots& main_window_slots() {
    static Main_Window_Slots slots;
    return slots;
}

std::string status_bar_version() {
    return fmt::format("{}.{}.{}-{}", VERSION_MAJOR, VERSION_MINOR, VERSION_PATCH, VERSION_TAG);
}

bool is_project_path(std::string_view path) { return path.size() >= 7 && path.ends_with(".relvyn"); }

void handle_open_window_request(qui::Context& ctx, std::string& request) {
    if (request.empty()) return;
    qui::Window* w = qui::get_window(ctx, request);
    w->rect = {};
    w->panel.content_size = {0, 0};
    ctx.top_z_index += 1;
    w->z_index = ctx.top_z_index;
    w->open = true;
    w->pending_position = true;
    w->pending_anchor = qui::Anchor::Center;
    w->pending_offset = {0, 0};
    request.clear();
}

namespace {

// A slot that is not set still takes the cell that belongs to it, so that the cells after it reach their
// own owners.
void call_cell_slot(qui::Context& ctx, Ui_Proc proc) {
    if (proc) {
        proc(ctx);
    } else {
        qui::layout_next(ctx);
    }
}

void call(qui::Context& ctx, Ui_Proc proc) {
    if (proc) proc(ctx);
}

// The status bar in the bottom cell of "#status_bar": the items of this frame, then the version at the
// right end; the items are emptied.
void ui_status_bar(qui::Context& ctx, App& app) {
    qui::Rect cell = qui::layout_next(ctx);
    const i32 px = ctx.style.size(qui::Size_Id::Padding_X);
    cell.x += px;
    cell.w -= 2 * px;
    qui::push_layout(ctx, cell, {0, 0});
    qui::push_font(ctx, qui::Font_Id::Font, ctx.style.font(qui::Font_Id::Font_Small));
    qui::push_size(ctx, qui::Size_Id::Padding_X, qui::Unit(0));
    qui::status_bar::draw(ctx, app.status_items);
    qui::layout_row(ctx, {qui::Unit(0)}, {}, false);
    const qui::Rect r = qui::layout_next(ctx);
    qui::draw_label(ctx, r, status_bar_version(), ctx.style.color(qui::Color_Id::Dimmer), qui::Font_Id::Font,
                    qui::Widget_Opt::Text_Align_Right);
    qui::pop_size(ctx);
    qui::pop_font(ctx);
    qui::pop_layout(ctx);
}

}  // namespace

void ui_main(qui::Context& ctx) {
    App& app = application();
    Main_Window_Slots& slots = main_window_slots();

    // 1. to 4. Profiler scope, tour targets, dropped project files, the viewport's widget.
    qui::qprofiler::profile_scope_begin("UI: Main");
    qui::onboarding::clear_rects(app.tour_rects);
    // The list may change while a project opens (a prompt, a new frame): each path is copied first.
    const std::vector<std::string> dropped = ctx.io.dropped_files;
    for (const std::string& path : dropped)
        if (is_project_path(path)) open_project(path);
    app.viewport_widget_id = 0;

    // 5. The background of the whole frame.
    const qui::Color background =
        ctx.style.color(app.show_home_screen ? qui::Color_Id::Background2 : qui::Color_Id::Background);
    qui::push_color(ctx, qui::Color_Id::Background, background);

    // 6. The tree follows `show_timeline`: it is rebuilt only when its reachable leaves disagree.
    if (app.settings.show_timeline != panel_tree_has_panel(app.panel_tree, PANEL_TIMELINE)) init_default_panel_layout();

    // 7. The root window over the whole window.
    const u64 saved_last_id = ctx.last_id;
    qui::Window* root = qui::get_window(ctx, "#root_window");
    ctx.last_id = saved_last_id;
    root->z_index = -1000;
    root->rect = {0, 0, ctx.io.window_size[0], ctx.io.window_size[1]};
    const qui::Widget_Opts root_opts{qui::Widget_Opt::No_Title, qui::Widget_Opt::No_Round_Corners,
                                     qui::Widget_Opt::No_Content_Padding, qui::Widget_Opt::No_Scrollbar_X,
                                     qui::Widget_Opt::No_Scrollbar_Y};
    if (qui::begin_window(ctx, "#root_window", root->rect, root_opts)) {
        // 8. The guided tour's input gate.
        call(ctx, slots.tour_input_gate);

        // 9. The menu bar's row; its divider is invisible over the home screen.
        qui::Color divider = ctx.style.color(qui::Color_Id::Divider);
        if (app.show_home_screen) divider = {0, 0, 0, 0};
        qui::push_color(ctx, qui::Color_Id::Divider, divider);
        qui::draggable(ctx, "#menu_bar", false, nullptr, true, 38);
        qui::pop_color(ctx);
        call_cell_slot(ctx, slots.ui_menu_bar_dropdown_items);

        // 10. The debug panel at the right.
        if (app.show_debug_panel) qui::draggable(ctx, "#debug_split", false, nullptr, false, 0.8);

        // 11. The home screen, or the project's area.
        if (app.show_home_screen) {
            call_cell_slot(ctx, slots.home_screen);
        } else {
            call(ctx, slots.clear_home_screen_caches);
            qui::draggable(ctx, "#status_bar", true, nullptr, true, 24);
            if (app.show_guided_tours) qui::draggable(ctx, "#onboarding_split", false, nullptr, false, 0.8);
            ui_main_area(ctx);
            if (app.show_guided_tours) call_cell_slot(ctx, slots.guided_tours_panel);
            ui_status_bar(ctx, app);
        }

        // 12. The debug panel.
        if (app.show_debug_panel) call_cell_slot(ctx, slots.ui_debug);

        // 13. Input overlays and the tour step.
        call(ctx, slots.input_overlays);
        call(ctx, slots.tour_step);

        // 14. Close the main window.
        qui::end_window(ctx);
    }

    // 15. to 17. The floating viewport, the open-window request, the floating parameter windows.
    if (app.settings.show_floating_viewport) call(ctx, slots.floating_viewport);
    handle_open_window_request(ctx, app.window_to_open);
    call(ctx, slots.floating_parameter_windows);

    // 18. to 20. The application's windows, then the commands of the frame.
    call(ctx, slots.ui_preferences);
    call(ctx, slots.ui_project_settings);
    call(ctx, slots.information_windows);
    call(ctx, slots.palettes);
    call(ctx, slots.resource_inspector);
    call(ctx, slots.profiler_window);
    call(ctx, slots.viewport_export);
    call(ctx, slots.command_dispatcher);

    // 21. Parameter bounds widen to the values the frame left.
    if (Project* project = current_project(); project && project->graph)
        for (graph::Node* node : project->graph->nodes) graph::fit_parameter_bounds(node);

    // 22. End the frame's colour and profile.
    qui::pop_color(ctx);
    qui::qprofiler::profile_scope_end("UI: Main");
}

void install_main_window(App_Hooks& hooks) {
    hooks.init_default_panel_layout = [](Panel_Layout&) { init_default_panel_layout(); };
    hooks.panel_layout_loaded = [](const Panel_Layout& live) {
        App& app = application();
        if (std::optional<Panel_Tree> tree = qui::panel_tree::panel_tree_from_bytes(live)) {
            app.panel_tree.root = tree->root;
            app.panel_tree.nodes = tree->nodes;
            app.panel_tree.dragging = 0;
        } else {
            init_default_panel_layout();
        }
        const auto bytes = qui::panel_tree::panel_tree_to_bytes(app.panel_tree);
        std::copy(bytes.begin(), bytes.end(), app.live_layout.begin());
    };
    hooks.ui_switch_layout = ui_switch_layout;
    hooks.ui_main = ui_main;
    hooks.register_default_shortcuts = [](qui::Context& ui) { register_default_shortcuts(ui); };
    main_window_slots().ui_graph = ui_graph::ui_graph;
    main_window_slots().ui_parameters_section = ui_parameters_section;
    main_window_slots().floating_parameter_windows = floating_parameter_windows;
    main_window_slots().ui_preferences = ui_preferences;
    main_window_slots().ui_project_settings = ui_project_settings;
    main_window_slots().palettes = palettes;
    main_window_slots().information_windows = information_windows;
    main_window_slots().ui_menu_bar_dropdown_items = ui_menu_bar_dropdown_items;
    main_window_slots().command_dispatcher = command_dispatcher;
    main_window_slots().ui_debug = ui_debug;
    main_window_slots().resource_inspector = ui_resource_inspector;
    resource_inspector_slots().selector = ui_resource_selector;
    resource_inspector_slots().texture_viewer = ui_resource_inspector_texture_viewer;
    main_window_slots().profiler_window = ui_profiler;
    main_window_slots().home_screen = ui_home_screen;
    main_window_slots().clear_home_screen_caches = clear_home_screen_caches;
    install_panel_frames();
    install_input_overlays();
    install_guided_tours();
    panel_editor_slots().ui_timeline = ui_timeline;
    panel_editor_slots().ui_viewport = ui_viewport;
    panel_editor_slots().ui_viewport_dropdown_menus = ui_viewport_dropdown_menus;
    panel_editor_slots().ui_viewport_camera = [](qui::Context& ctx) { ui_viewport_camera(ctx); };
}

}  // namespace relvyn
