// The text code that runs every frame for every visible item: `search_match` and `fuzzy_match` over
// 10,000 labels with a three-word query, and `truncate_string` over 1,000 labels that fit and 1,000 that
// do not, with the UI font (Roboto Medium, 12 px) over the "null" renderer back end.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "qui/qui.h"

namespace {

using namespace qui;

// Labels built from the words of node and parameter names, the same every run.
std::vector<std::string> make_labels(int count, int min_words, int max_words, u32 seed) {
    static const char* words[] = {"Height", "Map",     "Noise",   "Erosion", "Thermal", "Sediment", "Snow",
                                  "Crater", "Ridge",   "Terrace", "Warp",    "Blend",   "Mask",     "Color",
                                  "Slope",  "Curve",   "Gradient", "Shore",  "Water",   "Rock",     "Flow",
                                  "Detail", "Scale",   "Offset",  "Seed",    "Octaves", "Strength", "Radius"};
    // The standard fixes this generator's sequence, and the plain % below keeps the labels equal
    // across standard libraries, which the library distributions would not promise.
    std::mt19937 rng(seed);
    std::vector<std::string> out;
    out.reserve(usize(count));
    for (int i = 0; i < count; ++i) {
        // Both limits are included: 1 and 4 give 1 + (0 to 3) words. max_words must not be below
        // min_words.
        const int n = min_words + int(rng() % u32(max_words - min_words + 1));
        std::string s;
        for (int w = 0; w < n; ++w) {
            if (w) s += rng() % 4 == 0 ? "_" : " ";
            s += words[rng() % (sizeof(words) / sizeof(words[0]))];
        }
        // The trailing index makes each label unique even when the words repeat.
        s += ' ';
        s += std::to_string(i);
        out.push_back(std::move(s));
    }
    return out;
}

const std::vector<std::string>& search_labels() {
    // Built on first use and kept, so both match benchmarks, and repeated calls of each, see the
    // same labels.
    static const std::vector<std::string> labels = make_labels(10'000, 1, 4, 7);
    return labels;
}

void BM_SearchMatch(benchmark::State& state) {
    const auto& labels = search_labels();
    i64 matched = 0;
    for (auto _ : state) {
        // Adding up the matches also keeps the calls from being optimised away.
        for (const std::string& label : labels) matched += common::search_match(label, "noise map hei").matched;
        // Temporary memory is released once per pass, so it cannot pile up over the iterations;
        // this cost is part of the time.
        core::free_all_temp();
    }
    // The sum covers all passes, so dividing gives matches per pass: 360 over 3 passes reports
    // 120.
    state.counters["matched"] = f64(matched) / f64(state.iterations());
    // The library multiplies by the iterations and divides by the time: 10,000 labels in 100
    // passes over 0.5 s give 2,000,000 per second.
    state.counters["labels/s"] = benchmark::Counter(f64(labels.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SearchMatch)->Unit(benchmark::kMicrosecond);

void BM_FuzzyMatch(benchmark::State& state) {
    const auto& labels = search_labels();
    i64 matched = 0;
    for (auto _ : state) {
        for (const std::string& label : labels) matched += common::fuzzy_match(label, "hei map noi").matched;
        core::free_all_temp();
    }
    state.counters["matched"] = f64(matched) / f64(state.iterations());
    state.counters["labels/s"] = benchmark::Counter(f64(labels.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FuzzyMatch)->Unit(benchmark::kMicrosecond);

// A context with the UI fonts loaded, kept for the whole program.
renderer::Font* ui_font() {
    static Context* ctx = [] {
        Context* c = create_context(nullptr, nullptr, nullptr, default_style());
        renderer::Backend_Options options;
        options.backend = "null";
        // The cast gives both returns of the lambda the same type, which its return type deduction
        // needs. A failure is kept too, so later calls also return null.
        if (!renderer::init(c->renderer, options)) return static_cast<Context*>(nullptr);
        load_fonts(*c);
        return c;
    }();
    return ctx ? ctx->style.font(Font_Id::Font) : nullptr;
}

void truncate_labels(benchmark::State& state, i32 max_width) {
    renderer::Font* font = ui_font();
    if (!font) {
        state.SkipWithError("fonts");
        return;
    }
    // One list serves both truncation benchmarks; only max_width differs between them.
    static const std::vector<std::string> labels = make_labels(1'000, 2, 5, 11);
    i64 shortened = 0;
    for (auto _ : state) {
        // Compares addresses, not text: a result that starts at the label's own characters counts
        // as uncut.
        for (const std::string& label : labels)
            shortened += common::truncate_string(*font, label, max_width).data() != label.data();
        core::free_all_temp();
    }
    state.counters["shortened"] = f64(shortened) / f64(state.iterations());
    state.counters["labels/s"] = benchmark::Counter(f64(labels.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// The longest possible label has 48 characters (five words of 8, four separators, a space and
// three digits), far below 10,000 pixels at this font size.
void BM_TruncateFits(benchmark::State& state) { truncate_labels(state, 10'000); }
BENCHMARK(BM_TruncateFits)->Unit(benchmark::kMicrosecond);

// At 60 pixels the shortened counter tells how many of the 1,000 labels were really cut.
void BM_TruncateCuts(benchmark::State& state) { truncate_labels(state, 60); }
BENCHMARK(BM_TruncateCuts)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
