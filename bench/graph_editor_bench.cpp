// The graph editor's frame and its editing procedures on a 500-node graph of the application's node
// types (about 700 links, a few groups and notes) through the headless UI harness on the null back end:
// an idle frame with every node in view and the pointer among the links, a frame dragging 100 selected
// nodes, auto-arrange of all 500, autolink of 100, "select-upstream" from a sink, and auto-arrange of a
// 40-layer diamond lattice. Each reports the mean and the worst milliseconds per iteration.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/context.h"
#include "graph/graph.h"
#include "qui/graph/arrange.h"
#include "qui/graph/editor.h"
#include "qui/layout.h"
#include "qui/selection.h"
#include "qui/shortcuts.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/ui/graph/graph.h"
#include "relvyn/ui/nodes.h"
#include "support/ui_harness.h"

namespace {

namespace g = ::graph;
namespace qg = qui::graph;
using Clock = std::chrono::steady_clock;

// Registered types that take no input, and types with at least `inputs` inputs, both with an output.
struct Types {
    std::vector<core::Type> sources, filters, two_inputs;
};

struct Bench_Graph {
    g::Registry registry;
    g::Graph_Context* graph = nullptr;
    Types types;
    test_support::Ui_Harness ui{{1280, 800}};
    std::unordered_map<core::Type, g::Node*> current;
    std::vector<u64> selected_ids;
    qg::Grid_Type grid = qg::Grid_Type::Dot;
    bool tree_visible = false;
    f64 tree_split = 0.2;
    qg::Graph_Editor_Context ec;
    qg::Graph_Editor_State* state = nullptr;
    qui::Rect canvas{0, 0, 1280, 800};

    Bench_Graph() {
        relvyn::nodes::register_node_types(&registry);
        relvyn::init_ui_node_registry();
        graph = g::new_context(&registry);
        // Registry maps are unordered: walk the names sorted so that runs repeat.
        std::vector<std::pair<std::string, core::Type>> named(registry.node_string_type_map.begin(),
                                                              registry.node_string_type_map.end());
        std::sort(named.begin(), named.end());
        for (const auto& [name, type] : named) {
            g::Node* probe = g::new_node(&registry, type);
            if (!probe) continue;
            if (!probe->outputs.empty()) {
                if (probe->inputs.empty()) types.sources.push_back(type);
                else types.filters.push_back(type);
                if (probe->inputs.size() >= 2) types.two_inputs.push_back(type);
            }
            g::delete_node(probe);
        }
        ec.current_nodes = &current;
        ec.selected_node_ids = &selected_ids;
        ec.grid_type = &grid;
        ec.tree_visible = &tree_visible;
        ec.tree_split = &tree_split;
        ec.node_ui_registry = &relvyn::node_ui_registry;
    }
    ~Bench_Graph() {
        g::delete_context(graph);
        core::free_all_temp();
        g::registry_fini(&registry);
    }
    g::Node* add(core::Type type, f64 x, f64 y) {
        g::Node* n = g::new_node(&registry, type);
        n->pos = {x, y};
        g::add_node_without_selecting(graph, n);
        return n;
    }
    // Links the output to the first free input that takes it; false when none does.
    bool link_any(g::Node* from, g::Node* to) {
        for (g::Input_Pin* in : to->inputs)
            if (in->links.empty() && g::check_link(&registry, from->outputs[0], in, false).ok)
                return g::link_pin(&registry, from->outputs[0], in).ok;
        return false;
    }
    // Feeds the input from the first of up to 40 random earlier nodes with an output that fits.
    bool feed(g::Input_Pin* in, std::mt19937& rng) {
        const usize earlier = graph->nodes.size() - 1;
        for (int attempt = 0; attempt < 40; ++attempt) {
            g::Node* from = graph->nodes[std::uniform_int_distribution<usize>(0, earlier - 1)(rng)];
            for (g::Output_Pin* out : from->outputs)
                if (g::check_link(&registry, out, in, false).ok) return g::link_pin(&registry, out, in).ok;
        }
        return false;
    }
    // 100 sources, then 400 filters in 8 columns, each fed from up to two earlier nodes; groups and notes.
    i64 build_500() {
        std::mt19937 rng(7);
        i64 links = 0;
        for (int i = 0; i < 100; ++i) add(types.sources[usize(i) % types.sources.size()], 0, f64(i) * 120);
        for (int i = 0; i < 400; ++i) {
            g::Node* n = add(types.filters[usize(i * 7) % types.filters.size()], 300 + f64(i / 50) * 300, f64(i % 50) * 240);
            for (usize k = 0; k < std::min<usize>(2, n->inputs.size()); ++k) links += feed(n->inputs[k], rng) ? 1 : 0;
        }
        for (int i = 0; i < 4; ++i) {
            g::Group* gr = g::add_group(graph);
            gr->pos = {f64(i) * 600, -300};
            gr->size = {500, 2000};
            g::Note* note = g::add_note(graph, "A note about this part of the graph");
            note->pos = {f64(i) * 600 + 100, -500};
        }
        return links;
    }
    void frame() {
        ui.frame([&](qui::Context& ctx) {
            qui::push_layout(ctx, canvas, {0, 0});
            relvyn::ui_graph::graph(ctx, graph, &ec, {}, false);
            state = qg::get_graph_editor_state(ctx);
            qui::pop_layout(ctx);
        });
        core::free_all_temp();
    }
    void select(std::span<g::Node* const> nodes) {
        state->selection.selected.clear();
        for (g::Node* n : nodes) qui::select(state->selection, g::Entity_Ptr(n));
    }
};

// Times each iteration and reports the mean and the worst in milliseconds.
template <class F>
void timed(benchmark::State& st, F&& body) {
    f64 total = 0, worst = 0;
    for (auto _ : st) {
        const auto t0 = Clock::now();
        body();
        const f64 ms = std::chrono::duration<f64, std::milli>(Clock::now() - t0).count();
        total += ms;
        worst = std::max(worst, ms);
    }
    st.counters["mean_ms"] = total / f64(std::max<i64>(1, st.iterations()));
    st.counters["worst_ms"] = worst;
}

void zoom_out_on_all(Bench_Graph& b) {
    b.frame();
    b.state->zoom = 0.2;
    b.frame();
    qui::perform_shortcut(b.ui.ctx(), "center-graph");
    b.frame();
    b.frame();
}

void BM_GraphIdleFrame(benchmark::State& st) {
    Bench_Graph b;
    st.counters["links"] = f64(b.build_500());
    zoom_out_on_all(b);
    b.ui.move(640, 400);  // among the links in the middle of the canvas
    b.frame();
    timed(st, [&] { b.frame(); });
}
BENCHMARK(BM_GraphIdleFrame)->Unit(benchmark::kMillisecond);

void BM_GraphDrag100(benchmark::State& st) {
    Bench_Graph b;
    b.build_500();
    zoom_out_on_all(b);
    std::vector<g::Node*> hundred(b.graph->nodes.begin() + 100, b.graph->nodes.begin() + 200);
    b.select(hundred);
    b.frame();
    const qui::Rect r = qg::cached_rect(*b.state, hundred[0]);
    b.ui.move(r.x + r.w / 2, r.y + 3);
    b.frame();
    b.ui.press();
    b.frame();
    i32 dx = 1;
    timed(st, [&] {
        b.ui.move(b.ui.ctx().io.mouse_pos[0] + dx, b.ui.ctx().io.mouse_pos[1]);
        dx = -dx;
        b.frame();
    });
    b.ui.release();
    b.frame();
}
BENCHMARK(BM_GraphDrag100)->Unit(benchmark::kMillisecond);

void BM_GraphAutoArrange500(benchmark::State& st) {
    Bench_Graph b;
    b.build_500();
    zoom_out_on_all(b);
    b.select(b.graph->nodes);
    timed(st, [&] { qg::auto_arrange(*b.state, 20); });
}
BENCHMARK(BM_GraphAutoArrange500)->Unit(benchmark::kMillisecond);

void BM_GraphAutolink100(benchmark::State& st) {
    Bench_Graph b;
    for (int i = 0; i < 100; ++i)
        b.add(b.types.filters[usize(i) % b.types.filters.size()], f64(i % 10) * 300, f64(i / 10) * 200);
    zoom_out_on_all(b);
    std::vector<g::Node*> all(b.graph->nodes);
    timed(st, [&] { qg::autolink_nodes(*b.state, all); });
}
BENCHMARK(BM_GraphAutolink100)->Unit(benchmark::kMillisecond);

void BM_GraphSelectUpstream(benchmark::State& st) {
    Bench_Graph b;
    b.build_500();
    b.frame();
    // The last node fed by anything: far downstream in the graph.
    g::Node* sink = b.graph->nodes.back();
    for (auto it = b.graph->nodes.rbegin(); it != b.graph->nodes.rend(); ++it)
        if (!(*it)->inputs.empty() && !(*it)->inputs[0]->links.empty()) {
            sink = *it;
            break;
        }
    timed(st, [&] {
        b.state->selection.selected.clear();
        qg::select_all_connected_nodes(*b.state, g::Node_Traversal_Direction::Upstream, sink);
    });
    st.counters["selected"] = f64(b.state->selection.selected.size());
}
BENCHMARK(BM_GraphSelectUpstream)->Unit(benchmark::kMillisecond);

void BM_GraphDiamondLattice40(benchmark::State& st) {
    Bench_Graph b;
    if (b.types.two_inputs.empty()) {
        st.SkipWithError("no node type with two inputs");
        return;
    }
    // A type whose first two inputs both take its own first output.
    core::Type t = nullptr;
    for (core::Type candidate : b.types.two_inputs) {
        g::Node* x = g::new_node(&b.registry, candidate);
        g::Node* y = g::new_node(&b.registry, candidate);
        const bool fits = g::check_link(&b.registry, x->outputs[0], y->inputs[0], false).ok &&
                          g::check_link(&b.registry, x->outputs[0], y->inputs[1], false).ok;
        g::delete_node(x);
        g::delete_node(y);
        if (fits) {
            t = candidate;
            break;
        }
    }
    if (!t) {
        st.SkipWithError("no node type with two inputs fed by its own output");
        return;
    }
    std::vector<g::Node*> layer{b.add(t, 0, 0)};
    i64 links = 0;
    for (int i = 0; i < 40; ++i) {
        std::vector<g::Node*> next{b.add(t, f64(i + 1) * 300, 0), b.add(t, f64(i + 1) * 300, 200)};
        for (g::Node* n : next)
            for (g::Node* up : layer) links += b.link_any(up, n) ? 1 : 0;
        layer = next;
    }
    st.counters["links"] = f64(links);
    b.frame();
    b.select(b.graph->nodes);
    timed(st, [&] { qg::auto_arrange(*b.state, 20); });
}
BENCHMARK(BM_GraphDiamondLattice40)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
