// The graph editor's state, canvas view, grid, item rectangles, selection queries and clipboard.
#include "qui/graph/editor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "graph/graph.h"
#include "qse/qse.h"
#include "qui/draw.h"
#include "qui/renderer/font.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "qui/window.h"

namespace qui::graph {

namespace g = ::graph;

namespace {

// Converting a double outside the target's range to an integer is undefined in C++, so NaN and
// both ends are handled before the cast. Infinities end up at the limits, and -2.7 becomes -2.
i32 saturate_i32(f64 v) {
    if (std::isnan(v)) return 0;
    constexpr f64 lo = f64(std::numeric_limits<i32>::min());
    constexpr f64 hi = f64(std::numeric_limits<i32>::max());
    if (v <= lo) return std::numeric_limits<i32>::min();
    if (v >= hi) return std::numeric_limits<i32>::max();
    return i32(v);  // truncation toward zero
}

// Adds in 64 bits and clamps afterwards, so pixel coordinates far from the origin stick at the
// 32-bit limits instead of wrapping to the other side.
i32 add_saturated(i64 a, i64 b) {
    const i64 s = a + b;
    return i32(std::clamp<i64>(s, std::numeric_limits<i32>::min(), std::numeric_limits<i32>::max()));
}

// Widest line of the text in the font; 0 for an empty text or a missing font.
i32 measure(const Context& ctx, Font_Id font_id, std::string_view text) {
    renderer::Font* font = ctx.style.font(font_id);
    if (!font || text.empty()) return 0;
    i32 widest = 0;
    usize start = 0;
    // The last line sets start to size + 1, which ends the loop. For "ab\ncd" the lines start at 0
    // and 3, then start is 6. A trailing newline leaves one empty line at start == size, which is
    // skipped.
    while (start <= text.size()) {
        usize end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        if (!line.empty()) widest = std::max(widest, renderer::text_width(line, *font));
        start = end + 1;
    }
    return widest;
}

// Whether the bytes begin with one whole Object: every nested value readable and every container closed.
// A cut or damaged payload is refused as a whole instead of pasting the part before the damage.
bool payload_is_complete(std::span<const u8> bytes) {
    qse::Reader r = qse::memory_reader(bytes);
    if (!qse::read_value(&r).is(qse::Value_Kind::Object)) return false;
    // The level falls back to 0 when the outer object closes, so bytes behind it are not examined.
    // Running out of input before that yields an error or no value, and the payload is refused.
    while (r.level > 0) {
        const qse::Value v = qse::read_value(&r);
        if (v.kind == qse::Value_Kind::Error || v.kind == qse::Value_Kind::None) return false;
    }
    return true;
}

// Adapts release_graph_editor_state to the finalizer signature; udata is the state pointer
// registered by get_graph_editor_state.
void graph_state_finalizer(Context*, void* udata) { release_graph_editor_state(*static_cast<Graph_Editor_State*>(udata)); }

}  // namespace

// ---- State and pointer upkeep ---------------------------------------------------------------------------

Graph_Editor_State* get_graph_editor_state(Context& ctx, bool* created) {
    const u64 id = get_id(ctx, graph_state_id);
    auto [state, found] = get_state_object_by_id<Graph_Editor_State>(ctx, id);
    // Runs once per state object, so its finalizer is registered a single time. Zoom needs a
    // nonzero start because zoom_about divides by it, and the shortcut requests centring for a
    // view that has no scroll position of its own yet.
    if (!found) {
        ctx.finalizers.push_back(Finalizer{graph_state_finalizer, state});
        state->zoom = 1.0;
        state->ui_scale = 1.0;
        perform_shortcut(ctx, "center-graph");
    }
    // The caller passes this on to update_canvas_view, which must not treat the first canvas size
    // as a resize.
    if (created) *created = !found;
    return state;
}

void release_graph_editor_state(Graph_Editor_State& state) {
    delete_selection(state.selection);
    // Swapping with an empty temporary gives up the buffer as well, whereas clear() may keep the
    // capacity allocated.
    Selection_Map<g::Entity_Ptr>().swap(state.drag_set);
    Rect_Cache().swap(state.rects);
    Pin_Soft_Types().swap(state.pin_soft_types);
    std::string().swap(state.group_comment_text);
    std::string().swap(state.add_node_search);
    state.pending_tooltip = Pending_Tooltip{};
    std::vector<i32>().swap(state.input_widths);
    std::vector<i32>().swap(state.output_widths);
    state.kept_records.release();
    state.live_records.release();
}

namespace {

// Used when the graph as a whole is replaced, so nothing is compared and no old pointer is
// followed. The gesture flags are reset too; otherwise a press or box selection begun on the old
// graph would carry on in the new one. Zoom and canvas size stay as they are.
void clear_item_pointers(Graph_Editor_State& s) {
    s.dragged_output_pin = nullptr;
    s.dragged_input_pin = nullptr;
    s.target_input_pin = nullptr;
    s.target_output_pin = nullptr;
    s.dropped_output_pin = nullptr;
    s.dropped_input_pin = nullptr;
    s.menu_pin = {};
    s.hovered_link = {};
    s.replace_output_pin = nullptr;
    s.replace_input_pin = nullptr;
    s.grabbed_link = {};
    s.menu_group = nullptr;
    s.comment_group = nullptr;
    s.hovered_group = nullptr;
    s.pressed_group = nullptr;
    s.hovered_node = nullptr;
    s.edit_note = nullptr;
    s.rename_node = nullptr;
    s.drag_set.clear();
    delete_selection(s.selection);
    s.selection.box_selecting = false;
    s.selection.was_box_selecting = false;
    s.selection.item_pressed = false;
    s.selection.dragging = false;
    s.pending_tooltip = Pending_Tooltip{};
    s.rects.clear();
    s.pin_soft_types.clear();
}

// Applies `dead` to every pointer field: a field whose pointer it answers true for is cleared.
template <class Dead>
void drop_pointers(Graph_Editor_State& s, const Dead& dead) {
    // Only the address is handed to the test. The pointer may refer to a freed record and must not
    // be dereferenced here.
    auto drop = [&](auto*& p) {
        if (p && dead(static_cast<const void*>(p))) p = nullptr;
    };
    drop(s.dragged_output_pin);
    drop(s.dragged_input_pin);
    drop(s.target_input_pin);
    drop(s.target_output_pin);
    drop(s.dropped_output_pin);
    drop(s.dropped_input_pin);
    drop(s.replace_output_pin);
    drop(s.replace_input_pin);
    if (s.menu_pin.pin && dead(static_cast<const void*>(s.menu_pin.pin))) s.menu_pin = {};
    // A link is cleared whole as soon as one of its ends is gone, so no reference is left with
    // just the surviving pin.
    for (Link_Ref* l : {&s.hovered_link, &s.grabbed_link})
        if ((l->output && dead(static_cast<const void*>(l->output))) || (l->input && dead(static_cast<const void*>(l->input))))
            *l = {};
    drop(s.menu_group);
    drop(s.comment_group);
    drop(s.hovered_group);
    drop(s.pressed_group);
    drop(s.hovered_node);
    drop(s.edit_note);
    drop(s.rename_node);
    // The drag set is keyed by entity variants, so each key is reduced to its bare address before
    // the same test applies.
    auto dead_key = [&](const g::Entity_Ptr& k) { return dead(reinterpret_cast<const void*>(selection_key_address(k))); };
    std::erase_if(s.drag_set, [&](const auto& kv) { return dead_key(kv.first); });
}

// The serial of every record of the graph by its address: the context, its nodes with their pins, its
// groups and notes.
void take_census(core::Record_Census& census, const g::Graph_Context* graph) {
    // Clearing comes before the null check, so a missing graph leaves an empty census and not the
    // previous one.
    census.clear();
    if (!graph) return;
    // Four entries per node is only a capacity estimate, the node and three pins; nodes with more
    // pins still fit.
    census.reserve(1 + graph->nodes.size() * 4 + graph->groups.size() + graph->notes.size());
    census.add(graph, graph->serial);
    for (const g::Node* n : graph->nodes) {
        // The serial tells apart two records that held the same address at different times, which
        // the pointer alone cannot do.
        census.add(n, n->serial);
        for (const g::Input_Pin* p : n->inputs) census.add(p, p->serial);
        for (const g::Output_Pin* p : n->outputs) census.add(p, p->serial);
    }
    for (const g::Group* gr : graph->groups) census.add(gr, gr->serial);
    for (const g::Note* nt : graph->notes) census.add(nt, nt->serial);
}

}  // namespace

// Runs before the state's pointers are used in a pass and compares the graph as it is now with the
// census stored by note_state_records. It does not assign state.graph; that is left to the caller.
void scrub_state_pointers(Graph_Editor_State& state, g::Graph_Context* graph) {
    core::Record_Census& live = state.live_records;
    take_census(live, graph);
    // A context freed and another made at its address is another graph too.
    if (graph != state.graph || (graph && !core::same_record(state.kept_records, live, graph))) {
        // Nothing can be carried over to another graph. The kept census is emptied with it, so
        // note_state_records has to record the new graph before its records can be recognised.
        clear_item_pointers(state);
        state.kept_records.clear();
        return;
    }
    if (!graph) return;
    // The selection noted each item's serial when it was selected; every other pointer is judged by the
    // census of the last pass.
    drop_replaced_items(state.selection, live);
    // If a node with serial 7 was freed and one with serial 12 now sits at its address, the
    // address matches but the serial does not, and the pointer counts as dead.
    const auto dead = [&](const void* p) { return !core::same_record(state.kept_records, live, p); };
    drop_pointers(state, dead);
    std::erase_if(state.rects, [&](const auto& kv) { return dead(kv.first); });
    std::erase_if(state.pin_soft_types, [&](const auto& kv) { return dead(kv.first); });
}

// Sets the baseline for the next scrub_state_pointers. Records added to the graph after this call
// are not in it.
void note_state_records(Graph_Editor_State& state, g::Graph_Context* graph) { take_census(state.kept_records, graph); }

// Call this while the item still exists: a node is dereferenced to find its pins.
void forget_item(Graph_Editor_State& state, g::Entity_Ptr item) {
    std::unordered_set<const void*> gone;
    gone.insert(reinterpret_cast<const void*>(selection_key_address(item)));
    if (g::Node* const* n = std::get_if<g::Node*>(&item)) {
        // Drags, menus and links refer to pins rather than to their node, so the pins have to be
        // forgotten together with it.
        for (g::Input_Pin* p : (*n)->inputs) gone.insert(p);
        for (g::Output_Pin* p : (*n)->outputs) gone.insert(p);
    }
    // drop_pointers leaves the selection alone, so the item is removed from it separately.
    deselect(state.selection, item);
    drop_pointers(state, [&](const void* p) { return gone.contains(p); });
    for (const void* p : gone) {
        state.rects.erase(p);
        // This map is keyed by pins; the address of a node, group or note simply matches no entry.
        state.pin_soft_types.erase(static_cast<const g::Pin*>(p));
    }
}

// ---- Canvas view -------------------------------------------------------------------------------------------

void update_canvas_view(Context& ctx, Graph_Editor_State& state, Panel& panel, Rect canvas, bool created) {
    const std::array<i32, 2> size{canvas.w, canvas.h};
    if (size != state.canvas_size) {
        if (!created)
            for (usize a = 0; a < 2; ++a) {
                // Keeps the point at the canvas centre in place. Going from 800 to 600 pixels adds
                // 400 - 300 = 100 to the scroll. Halving each size, not their difference, makes
                // the shifts of successive resizes cancel exactly, so odd sizes cause no drift.
                const i32 shift = state.canvas_size[a] / 2 - size[a] / 2;
                panel.scroll[a] += shift;
                panel.scroll_target[a] += shift;
            }
        state.canvas_size = size;
    }
    const f64 scale = ctx.style.scale;
    if (scale != state.ui_scale) {
        // Scroll is in pixels, so it grows with the UI scale: from scale 1 to 1.5 a scroll of 200
        // becomes 300. An old scale of 0 leaves it unchanged.
        const f64 r = state.ui_scale != 0 ? scale / state.ui_scale : 1.0;
        for (usize a = 0; a < 2; ++a) {
            panel.scroll[a] = saturate_i32(std::trunc(f64(panel.scroll[a]) * r));
            panel.scroll_target[a] = saturate_i32(std::trunc(f64(panel.scroll_target[a]) * r));
        }
        state.ui_scale = scale;
    }
    // Rects, drags and resizes all read this product. zoom_about changes only the zoom, so
    // view_scale follows at the next call of this function.
    state.view_scale = state.zoom * scale;
}

void scale_canvas_style(Context& ctx, Graph_Editor_State& state) {
    // The whole style is saved, so restoring undoes every change below. Each call needs its
    // restore_canvas_style before the next; a second call in a row would save the already scaled
    // style.
    state.saved_style = ctx.style;
    state.style_scaled = true;
    Style& st = ctx.style;
    st.scale = state.view_scale;
    // Sizes are multiplied by the zoom alone, while scale above takes zoom times UI scale. The
    // lower bound keeps thin sizes from vanishing: 1 at zoom 0.4 rounds to 0 and is raised to 1.
    for (i32& s : st.sizes) s = i32(std::max<i64>(1, round_half_away(f64(s) * state.zoom)));
    for (i64& f : st.font_sizes) f = round_half_away(f64(f) * state.zoom);
    update_fonts(ctx);
}

void restore_canvas_style(Context& ctx, Graph_Editor_State& state) {
    // Makes the call harmless when the style was not scaled, so saved_style is never copied back
    // without having been filled.
    if (!state.style_scaled) return;
    ctx.style = state.saved_style;
    state.style_scaled = false;
    update_fonts(ctx);
}

void draw_grid(Context& ctx, Grid_Type type) {
    if (type == Grid_Type::None || ctx.layout_stack.empty() || ctx.clip_stack.empty()) return;
    const i32 s = resolve_unit(ctx, Unit(14));
    // A grid this dense would cost many rectangles and read as a solid fill. The check also keeps
    // zero out of the remainders below.
    if (s < 6) return;
    const Rect body = ctx.layout_stack.back().body;
    const Rect clip = ctx.clip_stack.back();
    // Ties the pattern to the scrolled body. With a step of 14, body.x = -30 gives phase 2 and a
    // first column at clip.x - 2; body.x = 30 gives -2 and a start at clip.x + 2, since the
    // remainder keeps the sign of its dividend. Widening before the negation avoids overflow.
    const i64 phase_x = (-i64(body.x)) % s;
    const i64 phase_y = (-i64(body.y)) % s;
    if (type == Grid_Type::Grid) {
        const i32 t = resolve_unit(ctx, Unit(1));
        const Color c = ctx.style.color(Color_Id::Grid_Line);
        for (i64 x = clip.x - phase_x; x < i64(clip.x) + clip.w + phase_x; x += s) draw_rect(ctx, {i32(x), clip.y, t, clip.h}, c);
        for (i64 y = clip.y - phase_y; y < i64(clip.y) + clip.h + phase_y; y += s) draw_rect(ctx, {clip.x, i32(y), clip.w, t}, c);
    } else if (type == Grid_Type::Dot) {
        const i32 d = resolve_unit(ctx, Unit(2));
        const Color c = ctx.style.color(Color_Id::Grid_Dot);
        for (i64 y = clip.y - phase_y; y < i64(clip.y) + clip.h + s; y += s)
            for (i64 x = clip.x - phase_x; x < i64(clip.x) + clip.w + s; x += s) draw_rect(ctx, {i32(x), i32(y), d, d}, c);
    }
}

void zoom_about(Graph_Editor_State& state, Panel& panel, f64 new_zoom, std::array<f64, 2> anchor) {
    // Clamping would let NaN through, and it would then stay in the zoom and spread to the scroll.
    if (!std::isfinite(new_zoom)) return;
    const f64 z = std::clamp(new_zoom, min_zoom, max_zoom);
    // The ratio uses the clamped zoom, so at a limit r is 1 and further zooming does not move the
    // view.
    const f64 r = z / state.zoom;
    state.zoom = z;
    for (usize a = 0; a < 2; ++a) {
        // Keeps the graph point under the anchor in place. With scroll 100, anchor 50 and zoom
        // going from 1 to 2, the result is (100 + 50) * 2 - 50 = 250; the point formerly at 150 is
        // now at 300, again 50 from the canvas edge.
        panel.scroll[a] = saturate_i32(std::trunc((f64(panel.scroll[a]) + anchor[a]) * r - anchor[a]));
        // The target is set as well, or the view would go on scrolling towards a position meant
        // for the old zoom.
        panel.scroll_target[a] = panel.scroll[a];
    }
}

void wheel_zoom(Context& ctx, Graph_Editor_State& state, Panel& panel, Rect canvas) {
    const Io& io = ctx.io;
    if (io.scroll_delta[1] == 0 || !mouse_over(ctx, canvas)) return;
    Int2 anchor = io.mouse_pos;
    // With the wheel emulated by holding left and middle, the zoom stays anchored where the press
    // began even though the pointer moves.
    if (io.use_scroll_wheel_emulation && io.mouse_down == Mouse_Buttons{Mouse_Button::Left, Mouse_Button::Middle}) {
        anchor = io.mouse_pressed_pos;
        auto inside = [&](Rect r) {
            return anchor[0] >= r.x && anchor[1] >= r.y && anchor[0] < r.x + r.w && anchor[1] < r.y + r.h;
        };
        const bool own_window = !ctx.window_stack.empty() && ctx.hover_window == ctx.window_stack.back();
        // mouse_over tested the current pointer only. The press position therefore needs its own
        // checks against the canvas, the clip and the window, so a press begun elsewhere does not
        // zoom this graph.
        if (!inside(canvas) || (!ctx.clip_stack.empty() && !inside(ctx.clip_stack.back())) || !own_window) return;
    }
    // A delta of 30 multiplies the zoom by 1.1. Deltas of -300 and below give zero or a negative
    // value, which zoom_about clamps to min_zoom.
    const f64 z = state.zoom * (1.0 + f64(io.scroll_delta[1]) / 300.0);
    zoom_about(state, panel, z, {f64(anchor[0] - canvas.x), f64(anchor[1] - canvas.y)});
}

void reset_graph_zoom(Graph_Editor_State& state, Panel& panel, Rect canvas) {
    zoom_about(state, panel, 1.0, {f64(canvas.w / 2), f64(canvas.h / 2)});
}

void center_view_on_nodes(Graph_Editor_State& state, Panel& panel, Rect canvas, std::span<g::Node* const> nodes) {
    if (nodes.empty()) return;
    // Pixel centres of hundreds of nodes far from the origin overflow 32 bits: sum in 64.
    i64 sx = 0, sy = 0;
    for (g::Node* n : nodes) {
        // Needs rects from update_rects_cache. A node without one counts as an empty rect at the
        // origin and pulls the mean towards it.
        const Rect r = cached_rect(state, n);
        sx += i64(r.x) + r.w / 2;
        sy += i64(r.y) + r.h / 2;
    }
    const i64 count = i64(nodes.size());
    // With the nodes' mean centre at 700 and the canvas centre at 400, the scroll grows by 300,
    // which moves the nodes 300 pixels left.
    const i64 dx = sx / count - (i64(canvas.x) + canvas.w / 2);
    const i64 dy = sy / count - (i64(canvas.y) + canvas.h / 2);
    panel.scroll[0] = saturate_i32(f64(panel.scroll[0]) + f64(dx));
    panel.scroll[1] = saturate_i32(f64(panel.scroll[1]) + f64(dy));
    panel.scroll_target = panel.scroll;
}

// ---- Item rectangles -----------------------------------------------------------------------------------

i32 graph_to_pixels(f64 v, f64 scale) { return saturate_i32(std::trunc(v * scale)); }

// Position and size are truncated separately, so an item's pixel size does not change as it moves.
// The body's origin is not included; update_rects_cache adds it.
Rect store_from_position_and_size(std::array<f64, 2> position, std::array<f64, 2> size, f64 s) {
    return {graph_to_pixels(position[0], s), graph_to_pixels(position[1], s), graph_to_pixels(size[0], s),
            graph_to_pixels(size[1], s)};
}

Rect cached_rect(const Graph_Editor_State& state, const void* item) {
    auto it = state.rects.find(item);
    // Unknown items yield an empty rect, and the lookup adds no entry to the cache.
    return it == state.rects.end() ? Rect{} : it->second;
}

void update_rects_cache(Context& ctx, Graph_Editor_State& state, g::Graph_Context* graph) {
    // Rebuilt from nothing so that removed items leave no rect behind. Positions use view_scale
    // while paddings and text widths come from the current style, so both must be at the same zoom
    // when this runs.
    state.rects.clear();
    if (!graph) return;
    i32 ox = 0, oy = 0;
    if (!ctx.layout_stack.empty()) {
        ox = ctx.layout_stack.back().body.x;
        oy = ctx.layout_stack.back().body.y;
    }
    const Style& st = ctx.style;
    const i32 pad_x = st.size(Size_Id::Padding_X);
    const i32 pad_y = st.size(Size_Id::Padding_Y);
    const i32 height = st.size(Size_Id::Height);
    const i32 node_width = st.size(Size_Id::Node_Width);
    const f64 s = state.view_scale;
    auto* current = state.context ? state.context->current_nodes : nullptr;

    for (g::Node* node : graph->nodes) {
        const usize ni = node->inputs.size(), no = node->outputs.size();
        // The width buffers live in the state so that their capacity is reused from node to node
        // and from call to call.
        state.input_widths.assign(ni, 0);
        state.output_widths.assign(no, 0);
        for (usize j = 0; j < ni; ++j) {
            const g::Input_Pin* pin = node->inputs[j];
            std::string_view label = pin->info ? std::string_view(pin->info->label) : std::string_view{};
            // The index counts from 1, and 0 means that no parameter is attached. An empty
            // parameter label falls back to the pin's own.
            if (pin->info && pin->info->param_idx > 0) {
                const std::string_view p = g::get_parameter_label(node, pin->info->param_idx - 1);
                if (!p.empty()) label = p;
            }
            state.input_widths[j] = measure(ctx, Font_Id::Font_Small, label);
        }
        for (usize j = 0; j < no; ++j) {
            const g::Output_Pin* pin = node->outputs[j];
            state.output_widths[j] = pin->info ? measure(ctx, Font_Id::Font_Small, pin->info->label) : 0;
        }
        std::string_view title = node->label;
        if (title.empty() && node->info) title = node->info->label;
        // The least width that holds the title row: the text, one row height and the padding on
        // both sides. A toggle adds another square and its padding.
        i64 c = i64(measure(ctx, Font_Id::Font_Small, title)) + height + 2 * pad_x;
        const bool toggle = node->info && (node->info->toggleable || (current && current->contains(node->info->type)));
        if (toggle) c += height + pad_x;
        i64 w = std::max<i64>(node_width, c);
        const usize n = std::max(ni, no);
        for (usize j = 0; j < n; ++j) {
            const i64 a = j < ni ? state.input_widths[j] : 0;
            const i64 b = j < no ? state.output_widths[j] : 0;
            // Each pin rect is its label plus one row height wide, so three heights leave at least
            // one free between an input and the output opposite.
            w = std::max(w, a + b + 3 * i64(height));
        }
        const i32 W = i32(std::min<i64>(w, std::numeric_limits<i32>::max()));
        // One title row plus one row per pin line. With height 20, pad_y 4 and two lines this is
        // 60 + 4 + 2 = 66: the pins start at 24 and end at 64, leaving half a padding below.
        const i64 hn = i64(n + 1) * height + pad_y + pad_y / 2;
        const i32 H = i32(std::min<i64>(hn, std::numeric_limits<i32>::max()));
        const i32 x = add_saturated(graph_to_pixels(node->pos[0], s), ox);
        const i32 y = add_saturated(graph_to_pixels(node->pos[1], s), oy);
        state.rects[node] = Rect{x, y, W, H};
        for (usize j = 0; j < n; ++j) {
            const i32 r = add_saturated(i64(y) + height + pad_y, i64(j) * height);
            if (j < ni) state.rects[node->inputs[j]] = Rect{x, r, state.input_widths[j] + height, height};
            if (j < no) {
                const i32 pw = state.output_widths[j] + height;
                // Output pins are placed back from the node's right edge, so they stay flush with
                // it however wide the node becomes.
                state.rects[node->outputs[j]] = Rect{add_saturated(i64(x) + W, -i64(pw)), r, pw, height};
            }
        }
    }
    auto store = [&](const void* item, std::array<f64, 2> pos, std::array<f64, 2> size) {
        Rect r = store_from_position_and_size(pos, size, s);
        r.x = add_saturated(r.x, ox);
        r.y = add_saturated(r.y, oy);
        state.rects[item] = r;
    };
    for (g::Group* gr : graph->groups) store(gr, gr->pos, gr->size);
    for (g::Note* nt : graph->notes) store(nt, nt->pos, nt->size);
}

Comment_Window_Place place_group_comment_window(Context& ctx, Graph_Editor_State& state, Rect C,
                                                std::string_view window_id, g::Group* group, bool fit_to_text) {
    Window* window = get_window(ctx, window_id);
    auto it = group ? state.rects.find(group) : state.rects.end();
    // A null group and one without a cached rect both end here; the emptied rect keeps the window
    // from staying at its last place.
    if (it == state.rects.end()) {
        window->rect = {};
        return {0, false};
    }
    const Rect G = it->second;
    const i32 pad_x = ctx.style.size(Size_Id::Padding_X);
    const i32 pad_y = ctx.style.size(Size_Id::Padding_Y);
    // The width follows the group between 300 and 400 units. At scale 1, groups 200, 350 and 900
    // wide give 300, 350 and 400.
    i32 m = std::min(resolve_unit(ctx, Unit(400)), std::max(G.w, resolve_unit(ctx, Unit(300))));
    // Fitting to the text can only narrow the window; a long comment keeps the width found above.
    if (fit_to_text && !group->comment.empty()) m = std::min(m, measure(ctx, Font_Id::Font, group->comment) + 2 * pad_x);
    // The height is read from the window as it stands and is not written here, so the placement
    // relies on the last one set.
    const i32 h = window->rect.h;
    i64 x = i64(G.x) + (i64(G.w) - m) / 2;
    i64 y = i64(G.y) - pad_y - h;
    bool below = false;
    // Without room above, the window goes below the group's header row. With C.y = 0, G.y = 50,
    // pad_y = 4 and h = 60, y would be -14; a header of 20 makes it 74.
    if (y < C.y) {
        y = i64(G.y) + pad_y + ctx.style.size(Size_Id::Height);
        below = true;
    }
    // The far edge is applied last and wins when the window is larger than the canvas. std::clamp
    // would be undefined there, as its lower bound would exceed the upper one.
    x = std::min(std::max(x, i64(C.x)), i64(C.x) + C.w - m);
    y = std::min(std::max(y, i64(C.y)), i64(C.y) + C.h - h);
    window->rect.x = add_saturated(x, 0);
    window->rect.y = add_saturated(y, 0);
    window->rect.w = m;
    return {m, below};
}

// ---- Queries and clipboard -----------------------------------------------------------------------------

void select_all_connected_nodes(Graph_Editor_State& state, g::Node_Traversal_Direction direction, g::Node* node) {
    if (node) {
        std::vector<g::Node*> gathered;
        g::get_all_connected_graph_nodes_no_duplicate(node, direction, &gathered);
        for (g::Node* n : gathered) select(state.selection, g::Entity_Ptr(n));
        return;
    }
    // Without a node, every selected node serves as a start, each through the branch above.
    for (g::Node* start : get_selected_items_of_type<g::Node>(state)) select_all_connected_nodes(state, direction, start);
}

bool copy_selected_items(Context& ctx, Graph_Editor_State& state) {
    const auto nodes = get_selected_items_of_type<g::Node>(state);
    const auto groups = get_selected_items_of_type<g::Group>(state);
    const auto notes = get_selected_items_of_type<g::Note>(state);
    // An empty selection leaves the clipboard's present content untouched.
    if (nodes.empty() && groups.empty() && notes.empty()) return false;
    qse::Writer w = qse::make_writer(core::context().temp_allocator);
    g::dump_graph(&w, state.graph ? state.graph->registry : nullptr, nodes, groups, notes);
    // The bytes belong to the writer, so they must be handed over before it is destroyed.
    set_clipboard(ctx, copied_nodes_and_groups_kind, qse::writer_bytes(&w));
    qse::destroy_writer(&w);
    return true;
}

Pasted_Items paste_items(Context& ctx, Graph_Editor_State& state, std::array<f64, 2> position) {
    Pasted_Items out;
    if (!state.graph) return out;
    const Clipboard_Value value = get_clipboard(ctx);
    const std::optional<std::span<const u8>> bytes = clipboard_bytes_of_kind(value, copied_nodes_and_groups_kind, 1);
    if (!bytes || bytes->empty() || !payload_is_complete(*bytes)) return out;
    // The completeness check consumed a reader of its own; loading starts again from the first
    // byte.
    qse::Reader r = qse::memory_reader(*bytes);
    const qse::Value top = qse::read_value(&r);
    if (!top.is(qse::Value_Kind::Object)) return out;
    g::Loaded_Entities loaded = g::load_entities(&r, top.level, state.graph->registry);
    if (loaded.nodes.empty() && loaded.groups.empty() && loaded.notes.empty()) return out;

    // A position that is not finite is taken as 0 before the corner is found, so one damaged item cannot
    // make every pasted item's position NaN.
    std::array<f64, 2> m{std::numeric_limits<f64>::infinity(), std::numeric_limits<f64>::infinity()};
    auto take = [&](std::array<f64, 2>& pos) {
        for (usize a = 0; a < 2; ++a) {
            if (!std::isfinite(pos[a])) pos[a] = 0;
            m[a] = std::min(m[a], pos[a]);
        }
    };
    for (g::Node* n : loaded.nodes) take(n->pos);
    for (g::Group* gr : loaded.groups) take(gr->pos);
    for (g::Note* nt : loaded.notes) take(nt->pos);
    std::array<f64, 2> d{};
    // Puts the top left corner of all the pasted items at the requested position. Items at (10,
    // 20) and (40, 5) have the corner (10, 5); pasted at (100, 100) they land at (100, 115) and
    // (130, 100), keeping their arrangement.
    for (usize a = 0; a < 2; ++a) d[a] = (std::isfinite(position[a]) ? position[a] : 0) - m[a];
    auto move = [&](std::array<f64, 2>& pos) {
        for (usize a = 0; a < 2; ++a) {
            const f64 p = pos[a] + d[a];
            // Two finite values can still add up to infinity, so the sum is checked again.
            pos[a] = std::isfinite(p) ? p : 0;
        }
    };
    for (g::Node* n : loaded.nodes) {
        // The payload carries the ids of the copied nodes, which may still be in this graph, so
        // each node gets a new one before it is added.
        g::generate_node_id(n);
        g::add_node_without_selecting(state.graph, n);
        move(n->pos);
    }
    for (g::Group* gr : loaded.groups) {
        state.graph->groups.push_back(gr);
        move(gr->pos);
    }
    for (g::Note* nt : loaded.notes) {
        state.graph->notes.push_back(nt);
        move(nt->pos);
    }
    // The pasted items replace the selection, ready to be dragged as one.
    state.selection.selected.clear();
    for (g::Node* n : loaded.nodes) select(state.selection, g::Entity_Ptr(n));
    for (g::Group* gr : loaded.groups) select(state.selection, g::Entity_Ptr(gr));
    for (g::Note* nt : loaded.notes) select(state.selection, g::Entity_Ptr(nt));
    // Moved only now because the loops above still read the lists. The result names the same items
    // the graph now holds, not copies.
    out.nodes = std::move(loaded.nodes);
    out.groups = std::move(loaded.groups);
    out.notes = std::move(loaded.notes);
    out.ok = true;
    return out;
}

}  // namespace qui::graph
