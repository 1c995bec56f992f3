// UI text, timed, on the "null" back end with the committed Roboto Medium:
// - warm: convert + measure of 10,000 labels whose glyphs are all cached (ns per label);
// - cold: creation of 600 glyphs, 200 Latin, Greek and Cyrillic runes at 11, 14 and 24 pixels, in a fresh
//   font library (rasterising and atlas packing; ns per glyph);
// - add_text of a 2,000-glyph page (40 lines of 50 characters) into the draw list (glyphs per second).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "qui/renderer/font_files.h"
#include "qui/renderer/renderer.h"

namespace {

using namespace qui::renderer;

struct Bench_Renderer {
    Renderer r;
    Bench_Renderer() {
        Backend_Options options;
        options.backend = "null";
        if (!init(r, options)) std::abort();
        reset_draw_list(*r.draw_list);
    }
    ~Bench_Renderer() { fini(r); }
    Font* font(i64 size) {
        Font* f = font_init(r, style_font_path, "Roboto-Medium.ttf", size, embedded_font_file("Roboto-Medium.ttf"));
        if (!f) std::abort();
        return f;
    }
};

void BM_measure_labels_warm(benchmark::State& state) {
    Bench_Renderer br;
    Font* font = br.font(12);
    std::vector<std::string> labels;
    for (int i = 0; i < 10'000; ++i) labels.push_back("Parameter " + std::to_string(i * 7919 % 100000) + " (Offset)");
    for (const std::string& l : labels) measure_text(*font, l);  // warm the caches
    double ns = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        f32 sum = 0;
        for (const std::string& l : labels) sum += measure_text(*font, l);
        benchmark::DoNotOptimize(sum);
        ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["ns_per_label"] = ns / (double(state.iterations()) * double(labels.size()));
}

void BM_create_glyphs_cold(benchmark::State& state) {
    std::vector<u32> runes;
    for (u32 r = 0xC0; r < 0xC0 + 80; ++r) runes.push_back(r);    // Latin-1 and Latin Extended-A
    for (u32 r = 0x391; r < 0x391 + 50; ++r) runes.push_back(r);  // Greek
    for (u32 r = 0x410; r < 0x410 + 70; ++r) runes.push_back(r);  // Cyrillic
    const i64 sizes[] = {11, 14, 24};
    double ns = 0;
    usize created = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto* br = new Bench_Renderer();
        Font* fonts[3] = {br->font(sizes[0]), br->font(sizes[1]), br->font(sizes[2])};
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        for (Font* f : fonts)
            for (u32 r : runes) benchmark::DoNotOptimize(find_or_create_glyph(*f, r));
        ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        created = 0;
        for (Font* f : fonts) created += f->glyphs.size() - 95;  // less the ASCII created at load
        delete br;
        state.ResumeTiming();
    }
    state.counters["glyphs"] = double(created);
    state.counters["ns_per_glyph"] = ns / (double(state.iterations()) * double(runes.size() * 3));
}

void BM_add_text_page(benchmark::State& state) {
    Bench_Renderer br;
    Font* font = br.font(14);
    std::vector<std::string> lines;
    const std::string words = "The quick brown fox jumps over the lazy dog. 0123456789 ";
    for (int i = 0; i < 40; ++i) lines.push_back(words.substr(usize(i) % 6, 50));
    usize glyphs = 0;
    for (const std::string& l : lines) glyphs += l.size();
    double ns = 0;
    for (auto _ : state) {
        reset_draw_list(*br.r.draw_list);
        const auto t0 = std::chrono::steady_clock::now();
        for (usize i = 0; i < lines.size(); ++i) add_text(br.r, *font, lines[i], Color{230, 230, 230, 255}, {8, 20.0f + 18 * f32(i)});
        benchmark::DoNotOptimize(br.r.draw_list->vertex_len);
        ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["glyphs"] = double(glyphs);
    state.counters["glyphs_per_second"] = double(glyphs) * double(state.iterations()) / (ns * 1e-9);
}

BENCHMARK(BM_measure_labels_warm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_create_glyphs_cold)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_add_text_page)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
