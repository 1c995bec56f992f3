/*
 * Draws links as sampled Bezier curves, chooses the colours of groups and links, and works on the
 * pin graph by adding links and searching upstream. draw_link computes its end points first and
 * returns them on every path, so the caller gets them even when nothing is drawn.
 * link_pin_to_nodes changes the graph through the registry, while is_pin_upstream_of_node only
 * reads it.
 */
#include "qui/graph/links.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "qui/context.h"
#include "qui/curve_handles.h"
#include "qui/draw.h"
#include "qui/renderer/draw_list.h"

namespace qui::graph {

namespace g = ::graph;

Color group_color(const Style& style, i64 color_idx) {
    if (color_idx >= 1 && color_idx <= 9) return GROUP_COLORS[usize(color_idx)];
    return style.color(Color_Id::Group_Header);
}

Color opaque_link_color(Color color) {
    if (color.a == 255 || color.a == 0) return color;
    const f32 a = f32(color.a);
    // A channel of 200 at alpha 128 becomes round(100.39) = 100.
    const auto scale = [a](u8 c) {
        const f32 v = std::round(f32(c) * a / 255.0f);  // halves away from zero
        return u8(std::clamp(v, 0.0f, 255.0f));
    };
    return Color{scale(color.r), scale(color.g), scale(color.b), 255};
}

std::array<Int2, 2> draw_link(Graph_Editor_State& state, Context& ctx, Rect from, Rect to, Color color) {
    const Int2 start{i32(i64(from.x) + from.w), i32(i64(from.y) + from.h / 2)};
    const Int2 end{to.x, i32(i64(to.y) + to.h / 2)};
    if (color.a == 0) return {start, end};
    const Color c = opaque_link_color(color);
    // The ceil applies before the style scale: view scale 1.2 with style scale 1.5 gives 2 x 1.5 =
    // 3 pixels.
    const f32 width = f32(std::max(1.0, std::ceil(state.view_scale)) * ctx.style.scale);
    const auto [c1, c2] = link_control_points(ctx, start, end);
    if (ctx.window_stack.empty() || !ctx.window_stack.back() || !ctx.renderer.draw_list) return {start, end};
    renderer::Draw_List& dl = *ctx.renderer.draw_list;
    // temp_path is scratch storage of the draw list; points left in it would become part of this
    // curve.
    array_clear(dl.temp_path);
    const renderer::Vec2 p0{f32(start[0]), f32(start[1])}, p1{f32(c1[0]), f32(c1[1])}, p2{f32(c2[0]), f32(c2[1])},
        p3{f32(end[0]), f32(end[1])};
    bool room = array_push(dl.temp_path, p0);
    // The step 1/32 is exact in binary floating point, so the last t is exactly 1 and the curve
    // ends on p3 without a gap. At i = 16 the weights are 1/8, 3/8, 3/8, 1/8.
    for (int i = 1; i <= 32 && room; ++i) {
        const f32 t = f32(i) * 0.03125f;
        const f32 u = 1.0f - t;
        const f32 w0 = u * u * u, w1 = 3.0f * u * u * t, w2 = 3.0f * u * t * t, w3 = t * t * t;
        room = array_push(dl.temp_path, renderer::Vec2{w0 * p0[0] + w1 * p1[0] + w2 * p2[0] + w3 * p3[0],
                                                       w0 * p0[1] + w1 * p1[1] + w2 * p2[1] + w3 * p3[1]});
    }
    // A push that failed leaves only part of the curve, which is dropped instead of drawn.
    if (!room) return {start, end};
    renderer::add_draw_command_on_change(dl, ctx.window_stack.back()->z_index);
    renderer::add_polyline(ctx.renderer, std::span<const renderer::Vec2>(dl.temp_path.data, usize(dl.temp_path.len)),
                           c, width);
    return {start, end};
}

void link_pin_to_nodes(g::Registry* registry, g::Any_Pin_Ptr pin, std::span<g::Node* const> nodes) {
    if (g::Output_Pin* out = pin.output()) {
        for (g::Node* node : nodes) {
            if (!node) continue;
            // The check runs right before each link_pin, so every pair is judged with the links
            // already made by this loop in place.
            for (g::Input_Pin* in : node->inputs)
                if (g::check_link(registry, out, in, false).ok) g::link_pin(registry, out, in);
        }
    } else if (g::Input_Pin* in = pin.input()) {
        for (g::Node* node : nodes) {
            if (!node) continue;
            for (g::Output_Pin* o : node->outputs)
                if (g::check_link(registry, o, in, false).ok) g::link_pin(registry, o, in);
        }
    }
}

bool is_pin_upstream_of_node(const g::Output_Pin* output, const g::Node* node) {
    if (!output || !node) return false;
    // Depth-first over the nodes upstream of `node`; a node already walked cannot answer differently.
    std::unordered_set<const g::Node*> visited{node};
    // The start node is already in `visited`, so a cycle leading back to it ends. Links are
    // compared with `output` before their parent is looked up there, so a match on a node already
    // walked is still found.
    std::vector<const g::Node*> stack{node};
    while (!stack.empty()) {
        const g::Node* n = stack.back();
        stack.pop_back();
        for (const g::Input_Pin* in : n->inputs) {
            for (const g::Pin* linked : in->links) {
                if (linked == output) return true;
                const g::Node* up = linked ? linked->parent : nullptr;
                if (up && visited.insert(up).second) stack.push_back(up);
            }
        }
    }
    return false;
}

}  // namespace qui::graph
