// A frame of floating windows: 20 overlapping titled windows of 200 labels each, built with
// `begin_window`, laid out row by row, drawn with `draw_label` (shortened where too long) into the draw
// list of the "null" back end, then sorted. Reports the CPU time per frame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "qui/label.h"
#include "qui/qui.h"
#include "qui/window.h"

namespace {

using namespace qui;

constexpr int window_count = 20;
constexpr int labels_per_window = 200;

void BM_UiWindows(benchmark::State& state) {
    Context* ctx = create_context(nullptr, nullptr, nullptr, default_style());
    renderer::Backend_Options options;
    options.backend = "null";
    if (!renderer::init(ctx->renderer, options)) {
        state.SkipWithError("renderer");
        return;
    }
    load_fonts(*ctx);
    ctx->io.window_size = {1920, 1080};
    ctx->io.mouse_pos = {400, 300};
    std::vector<std::string> titles, labels;
    for (int i = 0; i < window_count; ++i) titles.push_back("Window " + std::to_string(i));
    for (int i = 0; i < labels_per_window; ++i)
        labels.push_back("Label number " + std::to_string(i) + (i % 3 == 0 ? " with a longer tail that gets cut" : ""));
    f64 now = 1000.0;
    ctx->clock = [](void* t) { return *static_cast<f64*>(t); };
    ctx->clock_udata = &now;
    for (auto _ : state) {
        now += 1.0 / 60.0;
        begin_ui_frame(*ctx);
        renderer::reset_draw_list(*ctx->renderer.draw_list);
        for (int w = 0; w < window_count; ++w) {
            const Rect r{40 + (w % 5) * 340, 40 + (w / 5) * 240, 320, 400};
            if (!begin_window(*ctx, titles[usize(w)], r)) continue;
            const Color text = ctx->style.color(Color_Id::Text);
            for (const std::string& label : labels) draw_label(*ctx, layout_next(*ctx), label, text, Font_Id::Font);
            end_window(*ctx);
        }
        renderer::sort_draw_commands(*ctx->renderer.draw_list);
        end_ui_frame(*ctx);
        core::free_all_temp();
    }
    state.counters["labels_per_frame"] = window_count * labels_per_window;
    fini_context(*ctx);
    renderer::fini(ctx->renderer);
    destroy_context(ctx);
}
BENCHMARK(BM_UiWindows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
