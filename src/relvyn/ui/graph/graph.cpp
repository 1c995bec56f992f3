// The node-graph editor's frame.
#include "relvyn/ui/graph/graph.h"

#include <algorithm>
#include <vector>

#include "qui/graph/canvas_items.h"
#include "qui/graph/minimap.h"
#include "qui/graph/tree.h"
#include "qui/layout.h"
#include "qui/onboarding/rect_registry.h"
#include "qui/qprofiler/qprofiler.h"
#include "qui/shortcuts.h"
#include "qui/split.h"
#include "qui/style.h"
#include "qui/window.h"
#include "relvyn/app/app.h"
#include "relvyn/nodes/node_camera.h"
#include "relvyn/nodes/pins.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/nodes.h"

namespace relvyn::ui_graph {

namespace qg = qui::graph;
using qui::Widget_Opt;

namespace {

constexpr f64 PRESS_FADE_SECONDS = 0.15;
constexpr f64 DEFAULT_TREE_SPLIT = 0.2;

// Every input pin, then every output pin of every node resolved to its texture family.
void rebuild_pin_soft_types(qg::Graph_Editor_State& state, ::graph::Graph_Context* graph) {
    state.pin_soft_types.clear();
    if (!graph) return;
    for (::graph::Node* node : graph->nodes) {
        for (const ::graph::Input_Pin* pin : node->inputs) nodes::get_pin_soft_type(pin, &state.pin_soft_types);
        for (const ::graph::Output_Pin* pin : node->outputs) nodes::get_pin_soft_type(pin, &state.pin_soft_types);
    }
}

}  // namespace

void graph(qui::Context& ctx, ::graph::Graph_Context* graph_context, qg::Graph_Editor_Context* editor_context,
           std::string_view search_text, bool search_active) {
    // 1. Profile the whole editor.
    qui::qprofiler::profile_scope_begin("UI: Graph");

    // 2. The editor's state (made on the first frame).
    bool created = false;
    qg::Graph_Editor_State* state = qg::get_graph_editor_state(ctx, &created);

    // 3. A key press forgets the pins a link was dropped on.
    if (!ctx.io.key_pressed.empty()) {
        state->dropped_output_pin = nullptr;
        state->dropped_input_pin = nullptr;
    }

    // 4. Pointers kept from earlier frames are checked against the graph first: an undo, a redo or another
    // project may have freed what they point at.
    qg::scrub_state_pointers(*state, graph_context);
    state->graph = graph_context;
    state->context = editor_context;
    state->press_fade = std::min((ctx.current_time - ctx.io.last_mouse_press_time) / PRESS_FADE_SECONDS, 1.0);

    // 5. Scroll to a node made current elsewhere.
    follow_current_node(*state);

    // 6. The canvas, with the tree beside it when shown.
    qui::layout_row(ctx, {qui::Unit(0)}, {qui::Unit(0)}, true);
    qui::Rect canvas_rect = qui::layout_next(ctx);
    if (editor_context && editor_context->tree_visible && *editor_context->tree_visible) {
        qui::push_layout(ctx, canvas_rect, {0, 0});
        qui::draggable(ctx, "#graph_tree_split", false, editor_context->tree_split, false, DEFAULT_TREE_SPLIT);
        const qui::Rect tree_rect = qui::layout_next(ctx);
        canvas_rect = qui::layout_next(ctx);
        qui::pop_layout(ctx);
        const u64 tree_id = qui::get_id(ctx, "#node_graph_tree");
        qui::begin_panel_raw(ctx, qui::get_panel_by_id(ctx, tree_id), tree_id, tree_rect,
                             qui::Widget_Opts{Widget_Opt::No_Round_Corners, Widget_Opt::No_Content_Padding,
                                              Widget_Opt::Edge_Auto_Scroll});
        qg::graph_tree(ctx, *state, search_text);
        qui::end_panel(ctx);
    }

    // 7. The canvas panel.
    const u64 canvas_id = qui::get_id(ctx, "#node_graph");
    qui::Panel* panel = qui::get_panel_by_id(ctx, canvas_id);
    qui::begin_panel_raw(ctx, panel, canvas_id, canvas_rect,
                         qui::Widget_Opts{Widget_Opt::Drag_To_Scroll, Widget_Opt::Edge_Auto_Scroll,
                                          Widget_Opt::No_Scrollbar_X, Widget_Opt::No_Scrollbar_Y});

    const qui::Rect body = ctx.layout_stack.back().body;
    // The minimap works from the view as the frame began, before this frame's wheel zoom.
    const qg::Minimap_View minimap_view{canvas_rect, state->ui_scale * state->zoom, {body.x, body.y}};

    // 8. The view, the scaled style and the grid.
    qg::update_canvas_view(ctx, *state, *panel, canvas_rect, created);
    qg::scale_canvas_style(ctx, *state);
    qg::draw_grid(ctx, editor_context && editor_context->grid_type ? *editor_context->grid_type : qg::Grid_Type::None);

    // 9. Cached rects, pin types and search matches.
    qg::update_rects_cache(ctx, *state, graph_context);
    rebuild_pin_soft_types(*state, graph_context);
    if (search_active) select_search_matches(*state, *panel, canvas_rect, search_text);

    // 10. Notes and groups first, under everything.
    qui::begin_items(ctx, state->selection);
    notes_pass(ctx, *state);
    groups_pass(ctx, *state);

    // 11. The links, noting the one hovered.
    const qg::Link_Ref hovered_link = links_pass(ctx, *state);

    // 12. The nodes, then the end of the rubber band.
    nodes_pass(ctx, *state, search_text);
    end_canvas_selection(ctx, *state);

    // 13. Dropped files, export progress, dragging and links. Where the pointer is is taken before a
    // menu opens: one opened by a click taken whole in this frame is hovered from then on.
    const bool on_canvas = pointer_on_canvas(ctx);
    drop_files_on_canvas(ctx, *state, {body.x, body.y});
    draw_export_progress(ctx, *state);
    if (state->selection.dragging) qg::move_drag_set(*state, ctx.io.mouse_delta);
    release_dragged_link(ctx, *state);
    grab_link(ctx, *state, hovered_link);
    qg::restore_canvas_style(ctx, *state);
    show_pending_tooltip(ctx, *state);
    dropped_pin_menus(ctx, *state, {body.x, body.y});
    context_menus(ctx, *state);
    if (state->rename_group_requested) open_comment_editor(ctx, *state);
    group_comment_bubble(ctx, *state, canvas_rect);
    group_comment_editor(ctx, *state, canvas_rect);
    note_editor(ctx, *state);
    empty_space_menu(ctx, *state, {body.x, body.y});
    state->rename_group_requested = false;
    canvas_drop_point_and_scope(ctx, *state, panel, on_canvas);

    // 14. Close the panel; zoom, hints and commands.
    qui::end_panel(ctx);
    qg::wheel_zoom(ctx, *state, *panel, canvas_rect);
    status_bar_hints(ctx, *state, panel, canvas_rect);
    const qui::Int2 origin{body.x, body.y};
    const Command_Results commands = run_commands(ctx, *state, *panel, canvas_rect, origin);
    ::graph::Group* new_group = commands.new_group;
    if (::graph::Group* placed = run_placement(ctx, *state, canvas_rect, origin, commands.placement_started))
        new_group = placed;
    frame_tail(ctx, *state, canvas_rect, new_group);
    qg::minimap(ctx, *state, *panel, minimap_view);
    // Every pointer the state keeps leads to a live record now: which record stands at each address is
    // what the next frame's scrub tells a record made since at a freed one's address by.
    qg::note_state_records(*state, graph_context);

    // 15. End the profile.
    qui::qprofiler::profile_scope_end("UI: Graph");
}

}  // namespace relvyn::ui_graph
