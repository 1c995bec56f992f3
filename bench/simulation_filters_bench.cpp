// The simulation filters on the GPU, timed: graphs Noise -> Fluvial Erosion, Noise -> Thermal Erosion,
// Noise -> Filter Water, Noise -> Filter Crumbling, Noise -> Shore (the Renderer's water at 100 m) and
// Noise -> Filter Water's mask -> Slice Extract (every node otherwise at its defaults), each into a
// Renderer, run through the terrain engine frame by frame as the application runs them, until no node
// has work left, at work resolutions 512, 1024 and 2048 over a 2048 m terrain. Reported per graph and
// resolution: frames and compute dispatches to converge, seconds to converge (wall clock from the first
// frame to the last, program builds included), and the time of one budgeted frame (the median of the
// frames that dispatched work, the GPU work waited for).
// Needs a display (DISPLAY) with an OpenGL 4.5 driver.
#include <benchmark/benchmark.h>

#include "relvyn/nodes/node_filter_crumbling.h"
#include "relvyn/nodes/node_filter_fluvial_erosion.h"
#include "relvyn/nodes/node_filter_shore.h"
#include "relvyn/nodes/node_filter_thermal_erosion.h"
#include "relvyn/nodes/node_filter_water.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_heightmap_slice_extract.h"
#include "relvyn/nodes/node_renderer.h"
#include "terrain_bench_session.h"

namespace {

using namespace bench;

class Session : public Terrain_Session {
public:
    template <class T>
    T* add() {
        T* n = graph::new_node<T>(&registry_);
        if (n) graph::add_node_without_selecting(&graph_, &n->node.node);
        return n;
    }

    bool link(nodes::Node* from, usize output, nodes::Node* to, usize input) {
        return graph::link_pin(&registry_, from->node.outputs[output], to->node.inputs[input]).ok;
    }

    // Noise -> filter T -> Renderer, run until no node has work left.
    template <class T>
    Result run() {
        auto* noise = add<nodes::Node_Heightmap_Noise>();
        auto* filter = add<T>();
        auto* renderer = add<nodes::Node_Renderer>();
        if (!noise || !filter || !renderer) return {};
        if (!link(&noise->node, 0, &filter->node, 0) || !link(&filter->node, 0, &renderer->node, 0)) return {};
        return run_until_settled({&noise->node, &filter->node, &renderer->node}, renderer->node.node.id);
    }

    // Noise -> Shore -> Renderer, the Renderer's water drawn at a height that cuts the noise.
    Result run_shore() {
        auto* noise = add<nodes::Node_Heightmap_Noise>();
        auto* shore = add<nodes::Node_Filter_Shore>();
        auto* renderer = add<nodes::Node_Renderer>();
        if (!noise || !shore || !renderer) return {};
        renderer->water_rendering = true;
        renderer->water_height = 100;
        if (!link(&noise->node, 0, &shore->node, 0) || !link(&shore->node, 0, &renderer->node, 0)) return {};
        return run_until_settled({&noise->node, &shore->node, &renderer->node}, renderer->node.node.id);
    }

    // Noise -> Filter Water, its water mask -> Slice Extract -> Renderer.
    Result run_slice_extract() {
        auto* noise = add<nodes::Node_Heightmap_Noise>();
        auto* water = add<nodes::Node_Filter_Water>();
        auto* slice = add<nodes::Node_Heightmap_Slice_Extract>();
        auto* renderer = add<nodes::Node_Renderer>();
        if (!noise || !water || !slice || !renderer) return {};
        if (!link(&noise->node, 0, &water->node, 0) || !link(&water->node, 1, &slice->node, 0) ||
            !link(&slice->node, 0, &renderer->node, 0))
            return {};
        return run_until_settled({&noise->node, &water->node, &slice->node, &renderer->node}, renderer->node.node.id);
    }
};

void report(benchmark::State& state, Result (*graph)(Session&)) {
    const u32 resolution = (u32)state.range(0);
    for (auto _ : state) {
        Session session;
        if (!session.start(resolution)) {
            state.SkipWithError("the GL session could not start");
            return;
        }
        const Result r = graph(session);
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

template <class T>
void noise_through_filter(benchmark::State& state) {
    report(state, [](Session& s) { return s.run<T>(); });
}

void noise_shore(benchmark::State& state) {
    report(state, [](Session& s) { return s.run_shore(); });
}

void noise_water_slice_extract(benchmark::State& state) {
    report(state, [](Session& s) { return s.run_slice_extract(); });
}

}  // namespace

BENCHMARK(noise_through_filter<nodes::Node_Filter_Fluvial_Erosion>)
    ->Name("noise_fluvial_erosion")->Arg(512)->Arg(1024)->Arg(2048)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(noise_through_filter<nodes::Node_Filter_Thermal_Erosion>)
    ->Name("noise_thermal_erosion")->Arg(512)->Arg(1024)->Arg(2048)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(noise_through_filter<nodes::Node_Filter_Water>)
    ->Name("noise_filter_water")->Arg(512)->Arg(1024)->Arg(2048)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK(noise_through_filter<nodes::Node_Filter_Crumbling>)
    ->Name("noise_filter_crumbling")->Arg(512)->Arg(1024)->Arg(2048)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(noise_shore)->Name("noise_shore")->Arg(512)->Arg(1024)->Arg(2048)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(noise_water_slice_extract)
    ->Name("noise_filter_water_slice_extract")->Arg(512)->Arg(1024)->Arg(2048)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
