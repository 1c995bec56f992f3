// The first terrain on the GPU, timed: a graph Noise -> Renderer (the Noise node at its defaults, a
// 13-octave Perlin fBm) runs through the terrain engine frame by frame, as the application runs it,
// until no node has work left, at work resolutions 512, 1024 and 2048 over a 2048 m terrain.
// Reported per resolution: frames and compute dispatches to converge, seconds to converge (wall clock
// from the first frame to the last, program builds included), and the time of one budgeted frame (the
// median of the frames that dispatched level-0 or mip work after the programs were ready, the GPU
// work waited for). Needs a display (DISPLAY) with an OpenGL 4.5 driver.
#include <benchmark/benchmark.h>

#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_renderer.h"
#include "terrain_bench_session.h"

namespace {

using namespace bench;

class Session : public Terrain_Session {
public:
    // Noise -> Renderer, run until no node has work left.
    Result run() {
        auto* noise = graph::new_node<nodes::Node_Heightmap_Noise>(&registry_);
        auto* renderer = graph::new_node<nodes::Node_Renderer>(&registry_);
        if (!noise || !renderer) return {};
        graph::add_node_without_selecting(&graph_, &noise->node.node);
        graph::add_node_without_selecting(&graph_, &renderer->node.node);
        if (!graph::link_pin(&registry_, noise->node.node.outputs[0], renderer->node.node.inputs[0]).ok) return {};
        return run_until_settled({&noise->node, &renderer->node}, renderer->node.node.id);
    }
};

void noise_to_renderer(benchmark::State& state) {
    const u32 resolution = (u32)state.range(0);
    for (auto _ : state) {
        Session session;
        if (!session.start(resolution)) {
            state.SkipWithError("the GL session could not start");
            return;
        }
        const Result r = session.run();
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

}  // namespace

BENCHMARK(noise_to_renderer)->Arg(512)->Arg(1024)->Arg(2048)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
