// The simulation filters on the GPU, timed: graphs Noise -> Fluvial Erosion, Noise -> Thermal Erosion
// and Noise -> Filter Water (every node at its defaults) run through the terrain engine frame by frame,
// as the application runs them, until no node has work left, at work resolutions 512, 1024 and 2048
// over a 2048 m terrain. Reported per graph and resolution: frames and compute dispatches to converge,
// seconds to converge (wall clock from the first frame to the last, program builds included), and the
// time of one budgeted frame (the median of the frames that dispatched work, the GPU work waited for).
// Needs a display (DISPLAY) with an OpenGL 4.5 driver.
#include <benchmark/benchmark.h>

#include "relvyn/nodes/node_filter_fluvial_erosion.h"
#include "relvyn/nodes/node_filter_thermal_erosion.h"
#include "relvyn/nodes/node_filter_water.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_renderer.h"
#include "terrain_bench_session.h"

namespace {

using namespace bench;

class Session : public Terrain_Session {
public:
    // Noise -> filter T -> Renderer, run until no node has work left.
    template <class T>
    Result run() {
        auto* noise = graph::new_node<nodes::Node_Heightmap_Noise>(&registry_);
        auto* filter = graph::new_node<T>(&registry_);
        auto* renderer = graph::new_node<nodes::Node_Renderer>(&registry_);
        if (!noise || !filter || !renderer) return {};
        graph::add_node_without_selecting(&graph_, &noise->node.node);
        graph::add_node_without_selecting(&graph_, &filter->node.node);
        graph::add_node_without_selecting(&graph_, &renderer->node.node);
        if (!graph::link_pin(&registry_, noise->node.node.outputs[0], filter->node.node.inputs[0]).ok) return {};
        if (!graph::link_pin(&registry_, filter->node.node.outputs[0], renderer->node.node.inputs[0]).ok) return {};
        return run_until_settled({&noise->node, &filter->node, &renderer->node}, renderer->node.node.id);
    }
};

template <class T>
void noise_through_filter(benchmark::State& state) {
    const u32 resolution = (u32)state.range(0);
    for (auto _ : state) {
        Session session;
        if (!session.start(resolution)) {
            state.SkipWithError("the GL session could not start");
            return;
        }
        const Result r = session.run<T>();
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

BENCHMARK(noise_through_filter<nodes::Node_Filter_Fluvial_Erosion>)
    ->Name("noise_fluvial_erosion")->Arg(512)->Arg(1024)->Arg(2048)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(noise_through_filter<nodes::Node_Filter_Thermal_Erosion>)
    ->Name("noise_thermal_erosion")->Arg(512)->Arg(1024)->Arg(2048)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(noise_through_filter<nodes::Node_Filter_Water>)
    ->Name("noise_filter_water")->Arg(512)->Arg(1024)->Arg(2048)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
