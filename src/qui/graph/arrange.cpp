// Auto-arrange, autolink and unlink of the selected nodes.
#include "qui/graph/arrange.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "qui/graph/links.h"

namespace qui::graph {

namespace g = ::graph;

namespace {

// A node's size in graph units: its cached rect over the view scale (0 x 0 without a rect).
std::array<f64, 2> node_size(const Graph_Editor_State& state, const g::Node* node) {
    const Rect r = cached_rect(state, node);
    const f64 s = state.view_scale > 0 ? state.view_scale : 1.0;
    return {f64(r.w) / s, f64(r.h) / s};
}

// A position component as arranging reads it: not finite as 0, beyond the limit as the limit.
f64 usable(f64 c) {
    return std::isfinite(c) ? std::clamp(c, -arrange_position_limit, arrange_position_limit) : 0.0;
}

i64 input_index(const g::Input_Pin* pin) {
    const g::Node* parent = pin->parent;
    if (!parent) return 0;
    const auto it = std::find(parent->inputs.begin(), parent->inputs.end(), pin);
    return it == parent->inputs.end() ? 0 : i64(it - parent->inputs.begin());
}

}  // namespace

void set_depth(Node_Depths& depths, g::Node* node, i64 depth, const Node_Set& arranged) {
    const auto found = depths.find(node);
    if (found != depths.end() && found->second >= depth) return;
    depths[node] = depth;
    for (g::Input_Pin* in : node->inputs)
        for (g::Output_Pin* out : in->inputs())
            if (out->parent && arranged.contains(out->parent)) set_depth(depths, out->parent, depth + 1, arranged);
}

void auto_arrange(Graph_Editor_State& state, f64 header_height) {
    g::Graph_Context* graph = state.graph;
    if (!graph) return;

    // 1. What each selected group holds, judged before anything moves.
    const std::vector<g::Group*> groups = get_selected_items_of_type<g::Group>(state);
    std::vector<std::vector<g::Node*>> contents;
    contents.reserve(groups.size());
    for (g::Group* group : groups)
        contents.push_back(get_items_in_group<g::Node>(std::span<g::Node* const>(graph->nodes), state, group));

    // 2. Selected nodes are arranged as a block about their centroid.
    const std::vector<g::Node*> selected = get_selected_items_of_type<g::Node>(state);
    if (!selected.empty()) {
        const Node_Set arranged(selected.begin(), selected.end());
        // Every arranged node is placed anew: a damaged or far-off position is brought into the range
        // first, so it cannot make the centroid, and with it every node of the block, NaN or infinite.
        for (g::Node* n : selected) n->pos = {usable(n->pos[0]), usable(n->pos[1])};
        // 3. The centroid.
        std::array<f64, 2> c0{};
        for (g::Node* n : selected) {
            c0[0] += n->pos[0];
            c0[1] += n->pos[1];
        }
        c0[0] /= f64(selected.size());
        c0[1] /= f64(selected.size());

        // 4. Roots feed no arranged node.
        std::vector<g::Node*> roots;
        for (g::Node* n : selected) {
            bool feeds = false;
            for (g::Output_Pin* out : n->outputs) {
                for (g::Input_Pin* in : out->outputs())
                    if (in->parent && arranged.contains(in->parent)) feeds = true;
                if (feeds) break;
            }
            if (!feeds) roots.push_back(n);
        }

        // 5. to 9.
        if (!roots.empty()) {
            Node_Depths depths;
            for (g::Node* root : roots) set_depth(depths, root, 0, arranged);
            i64 max_depth = 0;
            for (const auto& [node, d] : depths) max_depth = std::max(max_depth, d);
            std::vector<std::vector<g::Node*>> layers(usize(max_depth + 1));
            // Layers are filled in selection order so that runs repeat.
            for (g::Node* n : selected) {
                const auto it = depths.find(n);
                if (it != depths.end()) layers[usize(it->second)].push_back(n);
            }

            g::Node* first_root = roots.front();
            f64 x = first_root->pos[0];
            for (std::vector<g::Node*>& layer : layers) {
                // Anchor: the mean centre of every node the column feeds.
                f64 anchor_sum = 0;
                i64 anchor_count = 0;
                for (g::Node* n : layer)
                    for (g::Output_Pin* out : n->outputs)
                        for (g::Input_Pin* in : out->outputs())
                            if (g::Node* t = in->parent) {
                                anchor_sum += usable(t->pos[1]) + node_size(state, t)[1] / 2;
                                ++anchor_count;
                            }
                const f64 anchor = anchor_count ? anchor_sum / f64(anchor_count) : first_root->pos[1];

                // Ordering key: the mean y of the fed nodes, the input's index breaking ties.
                for (g::Node* n : layer) {
                    f64 key = 0;
                    i64 count = 0;
                    for (g::Output_Pin* out : n->outputs)
                        for (g::Input_Pin* in : out->outputs())
                            if (g::Node* t = in->parent) {
                                key += usable(t->pos[1]) + 0.01 * f64(input_index(in));
                                ++count;
                            }
                    if (count) n->pos[1] = key / f64(count);
                }
                if (layer.size() >= 2)
                    std::stable_sort(layer.begin(), layer.end(),
                                     [](const g::Node* a, const g::Node* b) { return a->pos[1] < b->pos[1]; });

                f64 total = 0, w = 0;
                for (g::Node* n : layer) {
                    const auto size = node_size(state, n);
                    total += size[1];
                    w = std::max(w, size[0]);
                }
                total += arrange_node_gap * f64(layer.size() - 1);
                x -= w + arrange_column_gap;
                f64 y = anchor - total / 2;
                for (g::Node* n : layer) {
                    n->pos = {x, y};
                    y += node_size(state, n)[1] + arrange_node_gap;
                }
            }

            // The block keeps its centroid.
            std::array<f64, 2> c1{};
            for (g::Node* n : selected) {
                c1[0] += n->pos[0];
                c1[1] += n->pos[1];
            }
            c1[0] /= f64(selected.size());
            c1[1] /= f64(selected.size());
            for (g::Node* n : selected) {
                n->pos[0] += c0[0] - c1[0];
                n->pos[1] += c0[1] - c1[1];
            }
        }
    }

    // 11. Refit, whatever moved.
    for (usize i = 0; i < groups.size(); ++i) {
        if (contents[i].empty()) continue;
        std::array<f64, 2> lo{INFINITY, INFINITY}, hi{-INFINITY, -INFINITY};
        for (g::Node* n : contents[i]) {
            const auto size = node_size(state, n);
            lo = {std::min(lo[0], n->pos[0]), std::min(lo[1], n->pos[1])};
            hi = {std::max(hi[0], n->pos[0] + size[0]), std::max(hi[1], n->pos[1] + size[1])};
        }
        const f64 top = lo[1] - header_height;
        groups[i]->pos = {lo[0] - arrange_group_margin, top - arrange_group_margin};
        groups[i]->size = {hi[0] - lo[0] + 2 * arrange_group_margin, hi[1] - top + 2 * arrange_group_margin};
    }
}

void traverse(Graph_Editor_State& state, g::Node* node, std::span<g::Node* const> sorted, Node_Set& visited) {
    if (!visited.insert(node).second) return;
    const Rect r = cached_rect(state, node);
    const i32 edge = i32(i64(r.x) + i64(std::trunc(f64(r.w) * 0.7)));
    g::Registry* registry = state.graph ? state.graph->registry : nullptr;
    for (g::Node* m : sorted) {
        if (cached_rect(state, m).x <= edge) continue;
        for (g::Output_Pin* out : node->outputs)
            for (g::Input_Pin* in : m->inputs)
                if (!is_pin_upstream_of_node(out, m) && g::check_link(registry, out, in, false).ok)
                    g::link_pin(registry, out, in);
        traverse(state, m, sorted, visited);
    }
}

void autolink_nodes(Graph_Editor_State& state, std::span<g::Node* const> selected) {
    std::vector<g::Node*> sorted(selected.begin(), selected.end());
    // The y term only breaks ties of equal x.
    if (sorted.size() >= 2)
        std::stable_sort(sorted.begin(), sorted.end(), [](const g::Node* a, const g::Node* b) {
            return a->pos[0] + a->pos[1] / 1e11 < b->pos[0] + b->pos[1] / 1e11;
        });
    Node_Set visited;
    for (g::Node* n : sorted) traverse(state, n, sorted, visited);
}

void unlink_nodes(std::span<g::Node* const> selected) {
    const Node_Set set(selected.begin(), selected.end());
    for (g::Node* n : selected)
        for (g::Output_Pin* out : n->outputs)
            for (usize i = out->links.size(); i-- > 0;) {
                // `unlink_pin` moves the last link into the vacated place, so walking backwards visits each once.
                g::Input_Pin* in = out->outputs()[i];
                if (in->parent && set.contains(in->parent)) g::unlink_pin(out, in);
            }
}

bool are_any_nodes_directly_linked(std::span<g::Node* const> selected) {
    const Node_Set set(selected.begin(), selected.end());
    for (g::Node* n : selected) {
        for (g::Input_Pin* in : n->inputs)
            for (g::Output_Pin* out : in->inputs())
                if (out->parent && set.contains(out->parent)) return true;
        for (g::Output_Pin* out : n->outputs)
            for (g::Input_Pin* in : out->outputs())
                if (in->parent && set.contains(in->parent)) return true;
    }
    return false;
}

}  // namespace qui::graph
