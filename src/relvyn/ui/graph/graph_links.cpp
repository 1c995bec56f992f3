// The graph canvas's links (colours, the link under the pointer, the link being dragged with its
// verdict) and the canvas-wide input after the nodes: dropped files, export progress, a dragged link
// released over empty canvas, grabbing a link, the drop point and the status-bar hints.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "qui/context.h"
#include "qui/curve_handles.h"
#include "qui/draw.h"
#include "qui/graph/canvas_items.h"
#include "qui/graph/links.h"
#include "qui/io.h"
#include "qui/popup.h"
#include "qui/shortcuts.h"
#include "qui/status_bar/status_bar.h"
#include "qui/style.h"
#include "relvyn/ui/graph/graph.h"

namespace relvyn::ui_graph {

namespace {

namespace qg = qui::graph;
using qui::Color;
using qui::Color_Id;
using qui::Rect;

constexpr std::string_view REPLACE_MESSAGE = "The existing connection will be replaced";

// A null pin or a pin without info counts as not singleton, so callers can pass either unchecked.
bool singleton(const ::graph::Pin* pin) { return pin && pin->info && pin->info->singleton; }

// Compares the whole set: left and right together are not "exactly left", and neither is an empty
// set.
bool exactly(const qui::Mouse_Buttons& b, qui::Mouse_Button button) { return b == qui::Mouse_Buttons{button}; }

// Gives a bare point the shape of a pin's rectangle, so draw_link and the tooltip can take either.
Rect point_rect(qui::Int2 p) { return Rect{p[0], p[1], 1, 1}; }

// Posts the verdict of a dragged link for the hovered control, about `rect`, shown at once.
void post_message(qui::Context& ctx, qg::Graph_Editor_State& state, const std::string& message, Rect rect) {
    ctx.last_id = ctx.hover_id;
    ctx.last_rect = rect;
    state.pending_tooltip = {ctx.hover_id, rect, message, "attention_small", nullptr, nullptr, true};
}

}  // namespace

// The rules run from weakest to strongest, each overwriting the one before: the muted pin colour,
// then a pin warning, then a link about to be replaced, then the hovered link. Reordering them
// changes which state the user sees when several apply.
Color link_color(const qui::Style& style, const qg::Graph_Editor_State& state, const ::graph::Output_Pin* output,
                 const ::graph::Input_Pin* input) {
    Color c = pin_color(style, output);
    if (c != style.color(Color_Id::Text_Dim)) {
        const Color bg = style.color(Color_Id::Background);
        // Blends 60% background with 40% pin colour and truncates: background 30 and pin 201 give
        // 18 + 80.4, so 98. Pins already in the dim text colour skip the blend.
        const auto mix = [](u8 b, u8 v) { return u8(std::trunc(0.6 * f64(b) + 0.4 * f64(v))); };
        c = Color{mix(bg.r, c.r), mix(bg.g, c.g), mix(bg.b, c.b), mix(bg.a, c.a)};
    }
    if (!get_pin_warning(state, input).ok) c = style.color(Color_Id::Attention);
    // links_pass colours the existing links before it resets the replace pins, so these are the
    // ones the previous pass left. Only singleton pins count, since linking to another kind of pin
    // replaces nothing. The singleton test also keeps two null pointers from matching.
    if ((output == state.replace_output_pin && singleton(output)) || (input == state.replace_input_pin && singleton(input)))
        c = style.color(Color_Id::Error);
    if (output == state.hovered_link.output && input == state.hovered_link.input) c = style.color(Color_Id::Text);
    return c;
}

// Flattens the link's cubic curve into 32 straight pieces, finds the nearest point on each and
// returns the distance to the closest one in whole pixels, rounded down.
i64 link_distance(const qui::Context& ctx, std::array<qui::Int2, 2> ends, qui::Int2 pointer) {
    const auto [c0, c1] = qui::link_control_points(ctx, ends[0], ends[1]);
    const f32 p0x = f32(ends[0][0]), p0y = f32(ends[0][1]), p3x = f32(ends[1][0]), p3y = f32(ends[1][1]);
    const f32 c0x = f32(c0[0]), c0y = f32(c0[1]), c1x = f32(c1[0]), c1y = f32(c1[1]);
    const f64 mx = f64(pointer[0]), my = f64(pointer[1]);
    // Squared distances in double precision: far-off links at high zoom overflow what single precision
    // (and 32-bit integers) hold.
    f64 best = std::numeric_limits<f64>::max();
    f64 qx = p0x, qy = p0y;
    f32 ax = p0x, ay = p0y;
    for (int k = 1; k <= 32; ++k) {
        const f32 t = f32(k) / 32.0f, u = 1.0f - t;
        // The four cubic Bezier weights, which add up to 1. At k = 32, t is 1 and only w3 is left,
        // so the last piece ends on the second end point.
        const f32 w0 = u * u * u, w1 = 3.0f * u * u * t, w2 = 3.0f * u * t * t, w3 = t * t * t;
        const f32 bx = w0 * p0x + w1 * c0x + w2 * c1x + w3 * p3x;
        const f32 by = w0 * p0y + w1 * c0y + w2 * c1y + w3 * p3y;
        const f64 sx = f64(bx) - ax, sy = f64(by) - ay;
        const f64 len = sx * sx + sy * sy;
        // Position of the pointer's projection along the piece, 0 at its start and 1 at its end. A
        // piece of zero length would divide by zero, so its start point is used. The clamp keeps
        // the point on the piece instead of on the endless line through it.
        f64 s = len > 0 ? ((mx - ax) * sx + (my - ay) * sy) / len : 0;
        s = std::clamp(s, 0.0, 1.0);
        const f64 px = ax + s * sx, py = ay + s * sy;
        const f64 d2 = (px - mx) * (px - mx) + (py - my) * (py - my);
        if (d2 < best) {
            best = d2;
            qx = px;
            qy = py;
        }
        ax = bx;
        ay = by;
    }
    // The nearest point is cut to whole pixels before measuring. With the point at (10.7, 5.2) and
    // the pointer at (13, 9), the offsets are 3 and 4 and the distance is 5.
    const f64 dx = mx - std::trunc(qx), dy = my - std::trunc(qy);
    const f64 d = std::trunc(std::sqrt(dx * dx + dy * dy));
    // Converting a double beyond the i64 range is undefined, so the cut-off sits just below that
    // range. A NaN fails the comparison too and counts as infinitely far.
    return d < 9.0e18 ? i64(d) : std::numeric_limits<i64>::max();
}

// Draws the existing links, then the dragged one, then those waiting on a drop menu, and returns
// the existing link nearest the pointer, or an empty reference. grab_link takes that result as its
// hovered link. The dragged link is tested against the target pins set before this call, which are
// cleared at the end.
qg::Link_Ref links_pass(qui::Context& ctx, qg::Graph_Editor_State& state) {
    qg::Link_Ref nearest;
    if (!state.graph) return nearest;
    const qui::Io& io = ctx.io;
    // Links are measured only when the pointer is inside the current clip rect, no control is
    // hovered, and no button is being held from an earlier frame. The frame of the press itself
    // still counts, otherwise a click could never find the link it lands on.
    const bool gate = !ctx.clip_stack.empty() && qui::mouse_over(ctx, ctx.clip_stack.back()) && ctx.hover_id == 0 &&
                      (io.mouse_down.empty() || !io.mouse_pressed.empty());
    const i64 tolerance = qui::resolve_unit(ctx, qui::Unit(6));
    i64 best = 1000000;

    // Existing links, nodes in stacking order.
    for (::graph::Node* node : qg::nodes_in_stacking_order(*state.graph)) {
        for (::graph::Output_Pin* out : node->outputs) {
            for (::graph::Input_Pin* in : out->outputs()) {
                const Color c = link_color(ctx.style, state, out, in);
                const auto ends = qg::draw_link(state, ctx, qg::cached_rect(state, out), qg::cached_rect(state, in), c);
                if (!gate) continue;
                const i64 d = link_distance(ctx, ends, io.mouse_pos);
                // Both comparisons are strict, so of two links equally near, the one drawn first
                // is kept.
                if (d < tolerance && d < best) {
                    nearest = {out, in, d};
                    best = d;
                }
            }
        }
    }

    // Must come after the loop above, which still needs the old values for its colours, and before
    // the drag branches below, which set them for the next pass.
    state.replace_output_pin = nullptr;
    state.replace_input_pin = nullptr;
    ::graph::Registry* registry = state.graph->registry;
    const bool released_left = exactly(io.mouse_released, qui::Mouse_Button::Left);

    // A link dragged from an input pin.
    if (::graph::Input_Pin* in = state.dragged_input_pin) {
        const Rect pin_end = qg::cached_rect(state, in);
        Rect free_end = point_rect(io.mouse_pos);
        // Set even without a target: while a singleton input is dragged, its present link already
        // shows in the error colour.
        state.replace_input_pin = in;
        std::string message;
        Color c = ctx.style.color(Color_Id::Accent);
        if (::graph::Output_Pin* target = state.target_output_pin) {
            free_end = qg::cached_rect(state, target);
            const ::graph::Check_Result r = ::graph::check_link(registry, target, in, true);
            if (r.ok) {
                state.replace_output_pin = target;
                state.replace_input_pin = in;
                c = ctx.style.color(Color_Id::Success);
                // The link is made only in the frame of the release, and only after check_link has
                // accepted the pair. Until then the colour is just a preview.
                if (released_left) ::graph::link_pin(registry, target, in);
            } else {
                message = r.message;
                c = ctx.style.color(Color_Id::Error);
            }
        }
        Rect about = free_end;
        // A refusal takes precedence over the replacement notice. The notice is placed at the
        // input pin itself, because the link to be replaced ends there and not at the free end.
        if (message.empty() && singleton(in) && !in->links.empty()) {
            message = REPLACE_MESSAGE;
            about = pin_end;
        }
        if (!message.empty()) post_message(ctx, state, message, about);
        qg::draw_link(state, ctx, free_end, pin_end, c);
    }

    // A link dragged from an output pin.
    if (::graph::Output_Pin* out = state.dragged_output_pin) {
        const Rect pin_end = qg::cached_rect(state, out);
        Rect free_end = point_rect(io.mouse_pos);
        std::string message;
        Color c = ctx.style.color(Color_Id::Accent);
        if (::graph::Input_Pin* target = state.target_input_pin) {
            free_end = qg::cached_rect(state, target);
            const ::graph::Check_Result r = ::graph::check_link(registry, out, target, true);
            if (r.ok) {
                state.replace_output_pin = out;
                state.replace_input_pin = target;
                // Read before link_pin below can change the target's links, so it reflects what
                // was connected before this release.
                if (singleton(target) && !target->links.empty()) message = REPLACE_MESSAGE;
                c = ctx.style.color(Color_Id::Success);
                if (released_left) ::graph::link_pin(registry, out, target);
            } else {
                message = r.message;
                c = ctx.style.color(Color_Id::Error);
            }
        }
        if (!message.empty()) post_message(ctx, state, message, free_end);
        qg::draw_link(state, ctx, pin_end, free_end, c);
    }

    // The link of a drop stays while its menu is open.
    const Rect drop = point_rect({state.drop_point[0], state.drop_point[1]});
    const Color dim = ctx.style.color(Color_Id::Text_Dim);
    // draw_link takes the output end first, so the drop point stands in for whichever end is
    // missing: first here, second for a dropped output.
    if (state.dropped_input_pin) qg::draw_link(state, ctx, drop, qg::cached_rect(state, state.dropped_input_pin), dim);
    if (state.dropped_output_pin) qg::draw_link(state, ctx, qg::cached_rect(state, state.dropped_output_pin), drop, dim);

    // Clicks and targets hold for one pass only. Clearing them here lets the node pass that
    // follows set them anew. Left in place, a pin the pointer has moved away from would still
    // attract the dragged link.
    state.output_pin_clicked = false;
    state.input_pin_clicked = false;
    state.target_input_pin = nullptr;
    state.target_output_pin = nullptr;
    return nearest;
}

// Matches what follows the last dot, lowercased, against the node's import list: "Scene.PNG" is
// looked up as "png" and "a.tar.gz" as "gz". Entries in the list have to be lowercase to match.
bool node_accepts_file(const ::graph::Node_Info_Base* info, std::string_view path) {
    if (!info) return false;
    const usize dot = path.rfind('.');
    // Without this test, npos + 1 would wrap to 0 and the whole path would be taken for an
    // extension.
    if (dot == std::string_view::npos) return false;
    std::string ext(path.substr(dot + 1));
    // Lowers A to Z only, leaving other bytes as they are, so the result doesn't depend on the
    // locale.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](char ch) {
        return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch;
    });
    return std::find(info->import_file_ext.begin(), info->import_file_ext.end(), ext) != info->import_file_ext.end();
}

// A file dropped over a node goes to that node; over free canvas it creates a node of the first
// type that accepts it. Either way the node is named in a request on the editor context. The path
// serves here only to pick the node and is not part of that request.
void drop_files_on_canvas(qui::Context& ctx, qg::Graph_Editor_State& state, qui::Int2 origin) {
    if (ctx.io.dropped_files.empty() || !state.graph || ctx.clip_stack.empty() ||
        !qui::mouse_over(ctx, ctx.clip_stack.back()))
        return;
    // When several files are dropped at once, only the last one counts.
    const std::string path = ctx.io.dropped_files.back();
    qg::Graph_Editor_Context* ec = state.context;
    if (::graph::Node* node = state.hovered_node) {
        if (node_accepts_file(node->info, path) && ec) {
            ec->request_kind = 3;
            ec->request_node_id = node->id;
        }
        // Leaves even when the hovered node refuses the file, so no new node is created on top of
        // an existing one.
        return;
    }
    ::graph::Registry* registry = state.graph->registry;
    if (!registry) return;
    // The registry keeps its types in a hash map; walking them by registered name makes the choice the
    // same on every run.
    std::vector<const ::graph::Node_Traits*> types;
    for (const auto& [type, traits] : registry->node_traits) types.push_back(&traits);
    std::sort(types.begin(), types.end(), [](const auto* a, const auto* b) { return a->name < b->name; });
    for (const ::graph::Node_Traits* traits : types) {
        if (!node_accepts_file(traits->info, path)) continue;
        ::graph::Node* node = ::graph::new_node(registry, traits->info->type);
        if (!node) return;
        // Turns the screen position into graph coordinates: pointer x 500, origin 100 and scale 2
        // give 200. A scale of zero would divide by zero, so the node then keeps the position it
        // was created with.
        if (state.view_scale > 0) {
            node->pos = {f64(ctx.io.mouse_pos[0] - origin[0]) / state.view_scale,
                         f64(ctx.io.mouse_pos[1] - origin[1]) / state.view_scale};
        }
        // A limit of 0 or less is no limit.
        const i64 limit = traits->info->max_instances;
        if (limit > 0) {
            i64 enabled = 0;
            for (const ::graph::Node* n : state.graph->nodes)
                if (!n->disabled && n->info && n->info->type == traits->info->type) ++enabled;
            // The new node is not in the graph yet, hence the + 1. With a limit of 2 and two
            // enabled nodes of the type, 3 exceeds 2 and the node is added disabled rather than
            // refused. Nodes already disabled don't use up the limit.
            if (enabled + 1 > limit) node->disabled = true;
        }
        ::graph::add_node_without_selecting(state.graph, node);
        if (ec) {
            ec->request_kind = 3;
            ec->request_node_id = node->id;
        }
        // One drop makes at most one node, so the remaining types are not tried.
        return;
    }
}

void draw_export_progress(qui::Context& ctx, const qg::Graph_Editor_State& state) {
    if (!state.graph) return;
    const i32 u = qui::resolve_unit(ctx, qui::Unit(4));
    Color back = ctx.style.color(Color_Id::Text);
    back.a = u8(std::trunc(f64(back.a) * 0.2));
    const Color front = ctx.style.color(Color_Id::Success);
    for (const ::graph::Node* node : qg::nodes_in_stacking_order(*state.graph)) {
        const f64 p = node->export_progress;
        // Exactly 0 and exactly 1 mean there is nothing to show. Other values outside that range
        // still get a bar, which the clamp below draws empty or full.
        if (p == 0 || p == 1) continue;
        const Rect r = qg::cached_rect(state, node);
        // The bar is u high and floats u above the node: with u = 4 and the node's top at 100, it
        // covers 92 to 96.
        const Rect bar{r.x, r.y - 2 * u, r.w, u};
        qui::draw_widget_rect(ctx, bar, back);
        // Rounded down to whole pixels: a quarter of a 90 pixel wide node fills 22.
        const f64 w = std::trunc(f64(r.w) * std::clamp(p, 0.0, 1.0));
        qui::draw_widget_rect(ctx, Rect{bar.x, bar.y, i32(w), bar.h}, front);
    }
}

namespace {

// Whether the output still feeds the input: a double click on a pin, a delete or the parameter panel may
// have removed the link since it was grabbed.
bool linked(const ::graph::Output_Pin* out, const ::graph::Input_Pin* in) {
    return out && in && std::find(out->links.begin(), out->links.end(), in) != out->links.end();
}

// A link released over a pin that this frame's node pass found under it, which the link pass (working from
// the pins the last frame found) did not connect: on a slow machine the frame that took the drag's last
// stretch may also be the one in which the drag began, after the target's node had been drawn, so no
// frame before the release saw the target.
void connect_at_release(qg::Graph_Editor_State& state) {
    ::graph::Registry* registry = state.graph ? state.graph->registry : nullptr;
    ::graph::Output_Pin* out = state.dragged_output_pin ? state.dragged_output_pin : state.target_output_pin;
    ::graph::Input_Pin* in = state.dragged_input_pin ? state.dragged_input_pin : state.target_input_pin;
    // One end must come from the drag and the other from a target of the opposite kind. Checking
    // this first also ensures that both pins are non-null below.
    const bool dragged = (state.dragged_output_pin && state.target_input_pin) ||
                         (state.dragged_input_pin && state.target_output_pin);
    // links_pass may have made this very link already in the same frame; it must not be made
    // twice.
    if (!dragged || linked(out, in)) return;
    if (::graph::check_link(registry, out, in, true).ok) ::graph::link_pin(registry, out, in);
}

}  // namespace

// The order matters: first connect to a pin under the pointer, then open a menu for a release over
// empty canvas, and only then forget the drag, since both earlier steps read the dragged pins.
void release_dragged_link(qui::Context& ctx, qg::Graph_Editor_State& state) {
    if (exactly(ctx.io.mouse_released, qui::Mouse_Button::Left)) connect_at_release(state);
    if (exactly(ctx.io.mouse_released, qui::Mouse_Button::Left) && ctx.hover_id == 0) {
        if (state.dragged_input_pin) {
            // The pin moves from dragged to dropped, so it survives the clearing below and
            // links_pass can go on drawing its link to the drop point.
            state.dropped_input_pin = state.dragged_input_pin;
            qui::open_popup(ctx, "#dropped_input_pin_menu");
        }
        if (state.dragged_output_pin) {
            state.dropped_output_pin = state.dragged_output_pin;
            qui::open_popup(ctx, "#dropped_output_pin_menu");
        }
    }
    // Any state other than the left button held alone ends the drag, including a second button
    // pressed during it.
    if (!exactly(ctx.io.mouse_down, qui::Mouse_Button::Left)) {
        state.dragged_output_pin = nullptr;
        state.dragged_input_pin = nullptr;
    }
}


// Turns presses on the link found by links_pass into unlinking or dragging. A plain click changes
// no link: the grab waits for movement before it takes the link off. The hovered link is stored
// last, and link_color uses it for highlighting.
void grab_link(qui::Context& ctx, qg::Graph_Editor_State& state, const qg::Link_Ref& hovered) {
    const qui::Io& io = ctx.io;
    // 1. A left press on a link grabs it; a double click unlinks it.
    if (ctx.active_id == 0 && exactly(io.mouse_pressed, qui::Mouse_Button::Left) && hovered.output) {
        if (io.click_count == 2) {
            if (linked(hovered.output, hovered.input)) ::graph::unlink_pin(hovered.output, hovered.input);
            state.grabbed_link = {};
        } else {
            state.grabbed_link = hovered;
            // The same press may also have begun a box selection on the canvas; grabbing a link
            // cancels it.
            state.selection.box_selecting = false;
        }
    }
    // 2. Releasing the button lets go.
    if (!exactly(io.mouse_down, qui::Mouse_Button::Left) || !io.mouse_released.empty()) state.grabbed_link = {};
    // 3. A grabbed link dragged a few pixels is taken off its input and dragged from its output.
    if (state.grabbed_link.output) {
        const i64 limit = qui::resolve_unit(ctx, qui::Unit(6));
        // Widened to 64 bits before subtracting, so positions far apart can't overflow.
        const i64 dx = std::abs(i64(io.mouse_pos[0]) - io.mouse_pressed_pos[0]);
        const i64 dy = std::abs(i64(io.mouse_pos[1]) - io.mouse_pressed_pos[1]);
        // Each axis is tested alone and must exceed the limit: with a limit of 6, a move of (6, 6)
        // still counts as a click, while (7, 0) starts the drag.
        if (dx > limit || dy > limit) {
            ::graph::Output_Pin* out = state.grabbed_link.output;
            if (linked(out, state.grabbed_link.input)) {
                ::graph::unlink_pin(out, state.grabbed_link.input);
                // From here on the link is an ordinary drag from the output pin, handled by
                // links_pass and release_dragged_link. If the link had vanished in the meantime,
                // the grab simply ends without a drag.
                state.dragged_output_pin = out;
            }
            state.grabbed_link = {};
        }
    }
    // 4. Note the link hovered.
    state.hovered_link = hovered;
}

// Tests the innermost clip rect, so it answers for the canvas only while the canvas's clip rect is
// on top of the stack.
bool pointer_on_canvas(const qui::Context& ctx) {
    return !ctx.clip_stack.empty() && qui::mouse_over(ctx, ctx.clip_stack.back());
}

void canvas_drop_point_and_scope(qui::Context& ctx, qg::Graph_Editor_State& state, qui::Panel* panel, bool on_canvas) {
    if (!on_canvas) return;
    // Recorded on the release of any button. links_pass uses it as the loose end of a dropped
    // link.
    if (!ctx.io.mouse_released.empty()) state.drop_point = {ctx.io.mouse_pos[0], ctx.io.mouse_pos[1]};
    // A press makes this panel the active one for shortcuts, which status_bar_hints checks before
    // listing key commands.
    if (!ctx.io.mouse_pressed.empty()) ctx.io.shortcuts.active_panel = panel;
}

void status_bar_hints(qui::Context& ctx, const qg::Graph_Editor_State& state, const qui::Panel* panel, Rect canvas) {
    qui::status_bar::Status_Bar* bar = state.context ? state.context->status_bar : nullptr;
    if (!bar) return;
    if (qui::mouse_over(ctx, canvas)) {
        if (state.create_item_active) {
            qui::status_bar::add_item(bar, "MouseWheel", "Zoom In/Out");
            qui::status_bar::add_item(bar, "MiddleClick", "Pan");
            qui::status_bar::add_item(
                bar, "LeftClick(+Drag)",
                state.create_item_kind == qg::Create_Item_Kind::Note ? "Create Note" : "Create Group");
        } else {
            qui::status_bar::add_item(bar, "Ctrl+Click", "Select Multiple");
            qui::status_bar::add_item(bar, "MouseWheel", "Zoom In/Out");
            qui::status_bar::add_item(bar, "MiddleClick", "Pan");
            qui::status_bar::add_item(bar, "RightClick", "Add Node");
        }
    }
    // Key hints depend on the active panel, not on the pointer, so they stay when the pointer
    // leaves the canvas. The null test keeps a missing panel from matching an unset active panel.
    if (panel && ctx.io.shortcuts.active_panel == panel && !state.create_item_active) {
        for (const auto& [command, action] : {std::pair{"create-comment", "Create Comment"},
                                              std::pair{"create-note", "Create Note"}}) {
            const qui::Key_Stroke stroke = qui::get_command_key_stroke(ctx.io.shortcuts, command);
            // A command with no key bound to it has an empty stroke and gets no hint.
            if (stroke == qui::Key_Stroke{}) continue;
            qui::status_bar::add_item(bar, qui::key_stroke_to_string(stroke), action);
        }
    }
}

}  // namespace relvyn::ui_graph
