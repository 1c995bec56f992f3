// The spawning nodes on the GPU, timed: graphs Noise -> X -> Renderer run through the terrain engine
// frame by frame, as the application runs them, until no node has work left, at work resolutions 512,
// 1024 and 2048 over a 2048 m terrain. X is Splatter (1 and 10 layers), Rock (its defaults), Micro
// Craters (its defaults) or Fast Erosion (5 and 15 octaves). Reported per graph and resolution: frames
// and compute dispatches to converge, seconds to converge (wall clock from the first frame to the last,
// program builds included) and the time of one budgeted frame (the median of the frames that dispatched
// work after the programs were ready, the GPU work waited for). Needs a display (DISPLAY) with an
// OpenGL 4.5 driver.
#include <benchmark/benchmark.h>

#include "relvyn/nodes/node_heightmap_fast_erosion.h"
#include "relvyn/nodes/node_heightmap_micro_craters.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_heightmap_rock.h"
#include "relvyn/nodes/node_heightmap_splatter.h"
#include "relvyn/nodes/node_renderer.h"
#include "terrain_bench_session.h"

namespace {

using namespace bench;

class Session : public Terrain_Session {
public:
    // Noise -> a node of type T (set up by `set`) -> Renderer, run until no node has work left.
    template <class T, class Set>
    Result run(Set set, const char* ground_pin) {
        auto* noise = graph::new_node<nodes::Node_Heightmap_Noise>(&registry_);
        auto* node = graph::new_node<T>(&registry_);
        auto* renderer = graph::new_node<nodes::Node_Renderer>(&registry_);
        if (!noise || !node || !renderer) return {};
        set(node);
        for (graph::Node* n : {&noise->node.node, &node->node.node, &renderer->node.node})
            graph::add_node_without_selecting(&graph_, n);
        graph::Input_Pin* ground = nullptr;
        for (graph::Input_Pin* p : node->node.node.inputs)
            if (p->info && p->info->label == ground_pin) ground = p;
        if (!ground || !graph::link_pin(&registry_, noise->node.node.outputs[0], ground).ok) return {};
        if (!graph::link_pin(&registry_, node->node.node.outputs[0], renderer->node.node.inputs[0]).ok) return {};
        return run_until_settled({&noise->node, &node->node, &renderer->node}, renderer->node.node.id);
    }
};

template <class T, class Set>
void timed(benchmark::State& state, const char* ground_pin, Set set) {
    const u32 resolution = (u32)state.range(0);
    for (auto _ : state) {
        Session session;
        if (!session.start(resolution)) {
            state.SkipWithError("the GL session could not start");
            return;
        }
        const Result r = session.run<T>(set, ground_pin);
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

void splatter_1_layer(benchmark::State& state) {
    timed<nodes::Node_Heightmap_Splatter>(state, "Base Heightmap", [](nodes::Node_Heightmap_Splatter* n) { n->iterations.value = 1; });
}
void splatter_10_layers(benchmark::State& state) {
    timed<nodes::Node_Heightmap_Splatter>(state, "Base Heightmap", [](nodes::Node_Heightmap_Splatter* n) { n->iterations.value = 10; });
}
void rock(benchmark::State& state) {
    timed<nodes::Node_Heightmap_Rock>(state, "Base Heightmap", [](nodes::Node_Heightmap_Rock*) {});
}
void micro_craters(benchmark::State& state) {
    timed<nodes::Node_Heightmap_Micro_Craters>(state, "Heightmap", [](nodes::Node_Heightmap_Micro_Craters*) {});
}
void fast_erosion_5_octaves(benchmark::State& state) {
    timed<nodes::Node_Heightmap_Fast_Erosion>(state, "Heightmap", [](nodes::Node_Heightmap_Fast_Erosion* n) { n->iterations.value = 5; });
}
void fast_erosion_15_octaves(benchmark::State& state) {
    timed<nodes::Node_Heightmap_Fast_Erosion>(state, "Heightmap", [](nodes::Node_Heightmap_Fast_Erosion* n) { n->iterations.value = 15; });
}

}  // namespace

BENCHMARK(splatter_1_layer)->Arg(512)->Arg(1024)->Arg(2048)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(splatter_10_layers)->Arg(512)->Arg(1024)->Arg(2048)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(rock)->Arg(512)->Arg(1024)->Arg(2048)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(micro_craters)->Arg(512)->Arg(1024)->Arg(2048)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(fast_erosion_5_octaves)->Arg(512)->Arg(1024)->Arg(2048)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(fast_erosion_15_octaves)->Arg(512)->Arg(1024)->Arg(2048)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
