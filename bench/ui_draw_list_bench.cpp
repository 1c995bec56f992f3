// The UI draw list, timed: one frame of 200,000 mixed quads (rects, rounded rects, textured rects on two
// textures, lines) recorded over 20 interleaved window layers (the layer changes every 10 quads), then
// the end-of-frame sort. Reported: ns per quad call while recording, the quads the frame could hold (the
// 4 MiB primitive buffer fills before 200,000 records of this mix fit; the rest are refused, as in a
// real frame), and ms per sort of the recorded frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "core/context.h"
#include "qui/renderer/renderer.h"

namespace {

using namespace qui::renderer;

constexpr int quad_count = 200'000;
constexpr int layers = 20;

// Records one frame; returns the number of quads written.
int record_frame(Renderer& r) {
    Draw_List& dl = *r.draw_list;
    reset_draw_list(dl);
    int written = 0;
    for (int i = 0; i < quad_count; ++i) {
        if (i % 10 == 0) add_draw_command_on_change(dl, (i / 10) % layers);
        const f32 x = f32(i % 1920), y = f32((i / 1920) % 1080);
        const Color c{u8(i), u8(i >> 8), 200, 255};
        std::span<Vertex> w;
        switch (i % 5) {
        case 0:
        case 1: w = add_rect(r, c, {x, y}, {12, 8}); break;
        case 2: w = add_rect_rounded(r, c, Rounded_Corners::all(), {x, y}, {40, 20}, 0.5f); break;
        case 3: w = add_rect_textured(r, 2 + Texture_Id((i / 5) % 2), c, {x, y}, {7, 12}, {0, 0}, {0.1f, 0.1f}); break;
        case 4: w = add_line(r, c, {x, y}, {x + 30, y + 4}, 1.5f); break;
        }
        written += !w.empty();
    }
    return written;
}

struct Bench_Renderer {
    Renderer r;
    Bench_Renderer() {
        Backend_Options options;
        options.backend = "null";
        if (!init(r, options)) std::abort();
    }
    ~Bench_Renderer() { fini(r); }
};

void BM_record(benchmark::State& state) {
    Bench_Renderer br;
    int written = 0;
    double ns = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        written = record_frame(br.r);
        benchmark::DoNotOptimize(br.r.draw_list->vertex_buffer.data());
        ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["ns_per_quad"] = ns / (double(state.iterations()) * quad_count);
    state.counters["quads_written"] = written;
    state.counters["commands"] = double(br.r.draw_list->commands.len);
}

void BM_sort(benchmark::State& state) {
    Bench_Renderer br;
    for (auto _ : state) {
        state.PauseTiming();
        core::free_all_temp();
        record_frame(br.r);
        state.ResumeTiming();
        sort_draw_commands(*br.r.draw_list);
        benchmark::DoNotOptimize(br.r.draw_list->sorted_vertex_buffer.data());
    }
    state.counters["sorted_commands"] = double(br.r.draw_list->commands.len);
    state.counters["words"] = double(br.r.draw_list->vertex_len);
}

BENCHMARK(BM_record)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sort)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
