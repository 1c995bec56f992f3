/*
 * Turns pointer motion in pixels into changes of position and size in graph units, and works out
 * the order, outline colour and drag membership of the canvas items. A resize is always computed
 * from the size at the press, which resize_handles keeps in the context's io and passes to
 * resize_item. A drag instead accumulates: move_drag_set adds whatever motion it is given, so each
 * call needs only the motion since the last one. start_drag_set has to fill the set beforehand,
 * and it needs current cached rects to decide what lies inside a group.
 */
#include "qui/graph/canvas_items.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "qui/context.h"
#include "qui/style.h"

namespace qui::graph {

namespace g = ::graph;

void resize_item(std::array<f64, 2>& pos, std::array<f64, 2>& size, std::array<f64, 2> start_size, Int2 delta,
                 const Resize_Handle& handle, f64 view_scale) {
    // Written as a negated comparison so that a NaN scale is refused along with zero and negative
    // ones; the division below needs a positive scale.
    if (!(view_scale > 0)) return;
    for (usize k = 0; k < 2; ++k) {
        // A left handle has size factor -1, so dragging it 30 pixels left at scale 2 gives -30 /
        // (-1 * 2) = 15 units of growth.
        const f64 grown = start_size[k] + f64(delta[k]) / (handle.size_factor[k] * view_scale);
        const f64 next = std::max(grown, min_item_size);
        // The position moves by the change since the last call, not since the press, because it
        // already holds the earlier steps. This must come before size[k] is overwritten. Once the
        // size rests at the minimum, next equals size[k] and the position stops moving too.
        pos[k] -= handle.pos_factor[k] * (next - size[k]);
        size[k] = next;
    }
}

bool resize_handles(Context& ctx, const Graph_Editor_State& state, Rect rect, std::array<f64, 2>& pos,
                    std::array<f64, 2>& size) {
    // A handle hovered at the release would keep its cursor over a canvas that moved on.
    if (!ctx.io.mouse_released.empty()) return false;
    const i32 h = resolve_unit(ctx, Unit(16));
    const i32 m = h / 3;
    const Rect grown{rect.x - m, rect.y - m, rect.w + 2 * m, rect.h + 2 * m};
    bool hot = false;
    for (usize i = 0; i < RESIZE_HANDLES.size(); ++i) {
        const Resize_Handle& handle = RESIZE_HANDLES[i];
        const Rect r = align_rect(Rect{0, 0, h, h}, grown, handle.anchor);
        const u64 id = get_id(ctx, "#resize_handle" + std::to_string(i));
        const Widget_Result res = update_control(ctx, id, r);
        if (ctx.hover_id == id || ctx.active_id == id) {
            ctx.io.mouse_cursor = handle.cursor;
            hot = true;
        }
        // Later frames overwrite size, so the size at the press is kept apart as the fixed base
        // for the whole motion.
        if (res.has(Widget_Result::Activated)) ctx.io.active_in_value = size;
        if (ctx.active_id == id && res.has(Widget_Result::Held)) {
            const Int2 delta{ctx.io.mouse_pos[0] - ctx.io.mouse_pressed_pos[0],
                             ctx.io.mouse_pos[1] - ctx.io.mouse_pressed_pos[1]};
            resize_item(pos, size, ctx.io.active_in_value, delta, handle, state.view_scale);
        }
    }
    return hot;
}

std::vector<g::Node*> nodes_in_stacking_order(const g::Graph_Context& graph) {
    std::vector<g::Node*> out(graph.nodes.begin(), graph.nodes.end());
    std::stable_sort(out.begin(), out.end(), [](const g::Node* a, const g::Node* b) { return a->z_index < b->z_index; });
    return out;
}

void bring_to_front(g::Graph_Context& graph, g::Node* node) {
    if (!node) return;
    graph.top_z_index += 1;
    node->z_index = graph.top_z_index;
}

Color node_frame_color(const Style& style, bool selected, bool hovered, bool disabled) {
    const Color accent = style.color(Color_Id::Accent), background = style.color(Color_Id::Background);
    if (selected) return accent;
    if (disabled) return style.color(Color_Id::Error);
    if (!hovered) return background;
    // Background 41 and accent 200 give 28.7 + 60 = 88.7, stored as 88. The weights add up to 1,
    // so the result stays within a byte.
    const auto mix = [](u8 b, u8 a) { return u8(std::trunc(f64(b) * 0.7 + f64(a) * 0.3)); };
    return Color{mix(background.r, accent.r), mix(background.g, accent.g), mix(background.b, accent.b),
                 mix(background.a, accent.a)};
}

void start_drag_set(Graph_Editor_State& state) {
    state.drag_set.clear();
    // The set is keyed by item, so one reached both through the selection and through a group is
    // still moved only once.
    for (g::Node* n : get_selected_items_of_type<g::Node>(state)) state.drag_set[g::Entity_Ptr(n)] = true;
    const std::span<g::Group* const> all_groups =
        state.graph ? std::span<g::Group* const>(state.graph->groups) : std::span<g::Group* const>();
    const std::span<g::Node* const> all_nodes =
        state.graph ? std::span<g::Node* const>(state.graph->nodes) : std::span<g::Node* const>();
    const std::span<g::Note* const> all_notes =
        state.graph ? std::span<g::Note* const>(state.graph->notes) : std::span<g::Note* const>();
    std::vector<g::Group*> collected;
    const auto collect = [&](g::Group* group) {
        // A selected group may also lie inside another selected one; the search keeps its contents
        // from being gathered twice.
        if (std::find(collected.begin(), collected.end(), group) == collected.end()) collected.push_back(group);
    };
    for (g::Group* group : get_selected_items_of_type<g::Group>(state)) {
        collect(group);
        for (g::Group* inner : get_items_in_group(all_groups, state, group)) collect(inner);
    }
    for (g::Group* group : collected) {
        state.drag_set[g::Entity_Ptr(group)] = true;
        for (g::Node* n : get_items_in_group(all_nodes, state, group)) state.drag_set[g::Entity_Ptr(n)] = true;
        for (g::Note* n : get_items_in_group(all_notes, state, group)) state.drag_set[g::Entity_Ptr(n)] = true;
    }
    for (g::Note* n : get_selected_items_of_type<g::Note>(state)) state.drag_set[g::Entity_Ptr(n)] = true;
}

void move_drag_set(Graph_Editor_State& state, Int2 delta) {
    if (!(state.view_scale > 0)) return;
    const f64 dx = f64(delta[0]) / state.view_scale, dy = f64(delta[1]) / state.view_scale;
    // Being a key is what counts: the stored flag is not consulted.
    for (const auto& [item, in_set] : state.drag_set) {
        std::visit(
            [&](auto* p) {
                p->pos[0] += dx;
                p->pos[1] += dy;
            },
            item);
    }
}

}  // namespace qui::graph
