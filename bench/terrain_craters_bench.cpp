// The iterated relief modifiers on the GPU, timed: Base -> Craters -> Renderer with 50 craters (the
// default) and with 200, and Noise -> Faulting (100 faults) -> Renderer, every other parameter at its
// default, run through the terrain engine frame by frame, as the application runs them, until no node
// has work left, at work resolutions 512, 1024 and 2048 over a 2048 m terrain. Reported per graph and
// resolution: frames and compute dispatches to converge, seconds to converge (wall clock from the first
// frame to the last, program builds included), and the time of one budgeted frame (the median of the
// frames that dispatched work, the GPU work waited for). Needs a display (DISPLAY) with an OpenGL 4.5
// driver.
#include <benchmark/benchmark.h>

#include "relvyn/nodes/node_heightmap_base.h"
#include "relvyn/nodes/node_heightmap_craters.h"
#include "relvyn/nodes/node_heightmap_faulting.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_renderer.h"
#include "terrain_bench_session.h"

namespace {

using namespace bench;

class Session : public Terrain_Session {
public:
    // Source -> Modifier (with `set` applied) -> Renderer, run until no node has work left.
    template <class Source, class Modifier, class Set>
    Result run(Set set) {
        auto* source = graph::new_node<Source>(&registry_);
        auto* modifier = graph::new_node<Modifier>(&registry_);
        auto* renderer = graph::new_node<nodes::Node_Renderer>(&registry_);
        if (!source || !modifier || !renderer) return {};
        set(modifier);
        graph::add_node_without_selecting(&graph_, &source->node.node);
        graph::add_node_without_selecting(&graph_, &modifier->node.node);
        graph::add_node_without_selecting(&graph_, &renderer->node.node);
        if (!graph::link_pin(&registry_, source->node.node.outputs[0], modifier->node.node.inputs[0]).ok) return {};
        if (!graph::link_pin(&registry_, modifier->node.node.outputs[0], renderer->node.node.inputs[0]).ok) return {};
        return run_until_settled({&source->node, &modifier->node, &renderer->node}, renderer->node.node.id);
    }
};

template <class Run>
void measure(benchmark::State& state, Run run) {
    const u32 resolution = (u32)state.range(0);
    for (auto _ : state) {
        Session session;
        if (!session.start(resolution)) {
            state.SkipWithError("the GL session could not start");
            return;
        }
        const Result r = run(session);
        if (!r.settled) {
            state.SkipWithError("the graph did not converge");
            return;
        }
        state.SetIterationTime(r.seconds);
        state.counters["frames"] = (f64)r.frames;
        state.counters["dispatches"] = (f64)r.dispatches;
        state.counters["converge_s"] = r.seconds;
        state.counters["frame_ms"] = r.frame_ms;
    }
}

void base_craters(benchmark::State& state, f64 count) {
    measure(state, [&](Session& s) {
        return s.run<nodes::Node_Heightmap_Base, nodes::Node_Heightmap_Craters>(
            [&](nodes::Node_Heightmap_Craters* n) { n->craters_count.value = count; });
    });
}

void noise_faulting(benchmark::State& state) {
    measure(state, [&](Session& s) {
        return s.run<nodes::Node_Heightmap_Noise, nodes::Node_Heightmap_Faulting>(
            [](nodes::Node_Heightmap_Faulting* n) { n->iterations.value = 100; });
    });
}

}  // namespace

BENCHMARK_CAPTURE(base_craters, 50, 50.0)
    ->Name("base_craters_50")->Arg(512)->Arg(1024)->Arg(2048)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(base_craters, 200, 200.0)
    ->Name("base_craters_200")->Arg(512)->Arg(1024)->Arg(2048)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(noise_faulting)
    ->Name("noise_faulting_100")->Arg(512)->Arg(1024)->Arg(2048)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
