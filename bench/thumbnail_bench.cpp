// The home screen's thumbnail costs per frame: the atlas packing of 200 card frames and its emptying,
// and the cache's per-frame work for a page of 95 project cards (each card's lookup by path, then
// `update`, with the registered entries at the eviction limit).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "qui/home_screen/atlas.h"
#include "qui/thumbnail/thumbnail.h"

namespace {

namespace hs = qui::home_screen;
namespace th = qui::thumbnail;

void BM_AtlasPack200Cards(benchmark::State& state) {
    hs::Atlas_Node root;
    i64 placed = 0;
    for (auto _ : state) {
        hs::atlas_empty(&root, hs::ATLAS_SIZE, hs::ATLAS_SIZE);
        for (int k = 0; k < 200; ++k) {
            // Cards of two sizes, as a page of project and video cards gives.
            const i32 w = k % 3 ? 256 : 320, h = k % 3 ? 144 : 180;
            placed += hs::atlas_node_allocate(&root, w, h) != nullptr;
        }
        benchmark::DoNotOptimize(root.left);
    }
    hs::atlas_empty(&root, 0, 0);
    state.counters["cells_per_frame"] = benchmark::Counter(f64(placed) / f64(state.iterations()));
}
BENCHMARK(BM_AtlasPack200Cards);

void BM_CacheFrame95Cards(benchmark::State& state) {
    // No asset system: the entries settle at their first update, so the frames measured are the steady
    // state of a shown page: 95 lookups that hit and an update that walks nothing and evicts nothing.
    th::Thumbnail_Context ctx;
    std::vector<std::string> paths;
    for (int k = 0; k < 95; ++k) paths.push_back("/home/user/projects/landscape_" + std::to_string(k) + ".relvyn");
    for (const std::string& p : paths) th::project(&ctx, p);
    th::update(&ctx);
    usize found = 0;
    for (auto _ : state) {
        for (const std::string& p : paths) found += th::project(&ctx, p) != nullptr;
        th::update(&ctx);
    }
    benchmark::DoNotOptimize(found);
    state.counters["registered"] = f64(ctx.cache.size());
    th::fini(&ctx);
}
BENCHMARK(BM_CacheFrame95Cards);

}  // namespace

BENCHMARK_MAIN();
