// The graph panel: the "Node Graph" section header with its search box and seven buttons around the
// node-graph editor, the editor context of the open project and the application, the current camera
// chosen with a Camera node's toggle, and the exports the editor's export commands ask for.
#include <unordered_map>
#include <vector>

#include "graph/graph.h"
#include "qui/draw.h"
#include "qui/layout.h"
#include "qui/onboarding/rect_registry.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "relvyn/app/app.h"
#include "relvyn/app/gizmos.h"
#include "relvyn/nodes/node_camera.h"
#include "relvyn/nodes/node_export.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/graph/graph.h"
#include "relvyn/ui/nodes.h"

namespace relvyn {

namespace {

// What the editor context points at between frames.
struct Graph_Panel_Data {
    std::vector<u64> selected_node_ids;
    std::string search_text;
    qui::graph::Minimap_Settings minimap;
    qui::graph::Preview_Output preview;
};

Graph_Panel_Data& panel_data() {
    static Graph_Panel_Data data;
    return data;
}

constexpr std::string_view TITLE = "Node Graph";

}  // namespace

std::vector<u64>& graph_selected_node_ids() { return panel_data().selected_node_ids; }

std::string& graph_search_text() { return panel_data().search_text; }

}  // namespace relvyn

namespace relvyn::ui_graph {

std::array<qui::Section_Button, 7> graph_header_buttons(bool show_graph_tree, bool show_minimap, bool fullscreen) {
    return {{
        {show_graph_tree ? "graph_tree_active" : "graph_tree", "Toggle graph tree"},
        {show_minimap ? "minimap_active" : "minimap", "Toggle graph minimap"},
        {"randomize", "Randomize all seed parameter values"},
        {"center_view", "Move view to center of nodes"},
        {"center_view_selection", "Move view to center of selected nodes"},
        {"default_zoom", "Reset zoom to default"},
        {fullscreen ? "exit_fullscreen" : "enter_fullscreen", "Toggle panel fullscreen"},
    }};
}

void randomize_all_parameters(::graph::Graph_Context* graph) {
    if (!graph) return;
    for (::graph::Node* node : graph->nodes) {
        // The indices first: randomizing writes values only, yet the map is the node's.
        std::vector<i64> indices;
        indices.reserve(node->parameter_randomization.size());
        for (const auto& entry : node->parameter_randomization) indices.push_back(entry.first);
        for (i64 index : indices) ::graph::randomize_parameter(node, index, -1);
    }
}

void apply_current_camera_request(Project* project, const qui::graph::Graph_Editor_Context& context) {
    if (!project || context.request_kind != 4 || context.request_type != core::type_of<nodes::Node_Camera>()) return;
    ::graph::Node* chosen = context.request_nodes && context.request_count > 0 ? context.request_nodes[0] : nullptr;
    project->camera_transition.active = false;
    if (chosen) {
        project->current_camera = i64(chosen->id);
    } else {
        project->current_camera = project->default_camera ? i64(project->default_camera->node.node.id) : 0;
    }
}

void apply_export_request(const qui::graph::Graph_Editor_Context& context) {
    if (context.request_kind != 1 || !context.request_nodes) return;
    for (i64 i = 0; i < context.request_count; ++i)
        if (::graph::Node* node = context.request_nodes[i]; node && !nodes::is_exporting(node)) nodes::start_export(node);
}

void ui_graph(qui::Context& ctx, Panel_Tree* tree) {
    App& app = application();
    Application_Settings& settings = app.settings;
    Project* project = current_project();
    std::string& search_text = graph_search_text();

    // 1.-3.
    const qui::panel_tree::Handle handle = qui::onboarding::add_target_rect(ctx, app.tour_rects, tree, PANEL_GRAPH);
    panel_fullscreen_toggle(ctx, Fullscreen_Panel::Graph);
    if (qui::was_command_performed(ctx, "search-node-graph")) qui::perform_shortcut(ctx, "search-section");

    // 4. The header; the search box's focus is judged by the active widget before the header ran.
    const u64 active_before = ctx.active_id;
    const std::array<qui::Section_Button, 7> buttons = graph_header_buttons(
        settings.show_graph_tree, settings.show_minimap, app.fullscreen_panel == Fullscreen_Panel::Graph);
    const qui::Section_Result header = qui::begin_section(ctx, TITLE, &search_text, buttons);
    // The box's id as the section makes it: the search text's address under the section's id.
    const u64 address = u64(reinterpret_cast<std::uintptr_t>(&search_text));
    const u64 search_id = qui::get_id_bytes(ctx, &address, sizeof address);
    const bool search_active = active_before == search_id;

    // 5. The title, in the small font; the last widget stays the one before it.
    const qui::Rect last_rect = ctx.last_rect;
    qui::push_font(ctx, qui::Font_Id::Font, ctx.style.font(qui::Font_Id::Font_Small));
    qui::draw_label(ctx, qui::layout_next(ctx), TITLE, ctx.style.color(qui::Color_Id::Text), qui::Font_Id::Font);
    qui::pop_font(ctx);
    ctx.last_rect = last_rect;

    // 6. The body's layout.
    qui::push_layout(ctx, qui::layout_next(ctx), {0, 0});

    // 7. What a header button does.
    if (header.activated) {
        switch (header.index) {
            case -1:
                if (tree) tree->dragging = handle;
                break;
            case 0: qui::perform_shortcut(ctx, "toggle-node-graph-tree"); break;
            case 1: qui::perform_shortcut(ctx, "toggle-node-graph-minimap"); break;
            case 2:
                if (project) randomize_all_parameters(project->graph);
                break;
            case 3: qui::perform_shortcut(ctx, "center-graph"); break;
            case 4: qui::perform_shortcut(ctx, "center-graph-on-selection"); break;
            case 5: qui::perform_shortcut(ctx, "reset-graph-zoom"); break;
            case 6:
                app.fullscreen_panel = app.fullscreen_panel == Fullscreen_Panel::Graph ? Fullscreen_Panel::None
                                                                                      : Fullscreen_Panel::Graph;
                break;
            default: break;
        }
    }

    // 8. The editor, with this frame's map of current nodes (room for two, one entry: the current camera).
    if (project && project->graph) {
        Graph_Panel_Data& data = panel_data();
        std::unordered_map<core::Type, ::graph::Node*> current_nodes;
        current_nodes.reserve(2);
        nodes::Node_Camera* camera = gizmo_current_camera(project);
        current_nodes[core::type_of<nodes::Node_Camera>()] = camera ? &camera->node.node : nullptr;
        data.minimap = {&settings.show_minimap, &settings.minimap_scale, &settings.minimap_location};
        data.preview = {&project->viewed_node, &project->viewed_node_output};

        qui::graph::Graph_Editor_Context ec;
        ec.current_nodes = &current_nodes;
        ec.selected_node_ids = &data.selected_node_ids;
        ec.status_bar = &app.status_items;
        ec.tree_visible = &settings.show_graph_tree;
        ec.tree_split = &settings.graph_tree_split;
        ec.grid_type = &settings.graph_grid_type;
        ec.tour_targets = &app.tour_rects.rects;
        ec.open_window_request = &app.window_to_open;
        ec.minimap_settings = &data.minimap;
        ec.node_ui_registry = &node_ui_registry;
        ec.preview_output = &data.preview;
        graph(ctx, project->graph, &ec, search_text, search_active);

        // 9. A current camera or an export request, then close the section.
        apply_current_camera_request(project, ec);
        apply_export_request(ec);
    }
    qui::pop_layout(ctx);
    qui::pop_id(ctx);  // the section's id
}

}  // namespace relvyn::ui_graph
