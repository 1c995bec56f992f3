// The toolkit core's cost per widget: 10,000 labelled widgets per frame, each an id from its label, a
// cell from the layout and one `update_control`, inside one window with the pointer over the first one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "qui/qui.h"

namespace {

using namespace qui;

constexpr int widget_count = 10'000;

void BM_UiCoreWidgets(benchmark::State& state) {
    Context* ctx = create_context(nullptr, nullptr, nullptr, default_style());
    renderer::Backend_Options options;
    options.backend = "null";
    if (!renderer::init(ctx->renderer, options)) {
        state.SkipWithError("renderer");
        return;
    }
    ctx->io.window_size = {1280, 720};
    ctx->io.mouse_pos = {20, 10};
    std::vector<std::string> labels;
    labels.reserve(widget_count);
    // The index keeps the 10,000 labels distinct, and building them before the clock starts keeps
    // string formatting out of the measured time.
    for (int i = 0; i < widget_count; ++i) labels.push_back("Widget " + std::to_string(i) + "##row");
    const u64 window_id = get_id(*ctx, "Bench");
    Window* window = get_window_by_id(*ctx, window_id);
    const Rect body{0, 0, 1280, 720};
    u64 results = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        begin_ui_frame(*ctx);
        renderer::reset_draw_list(*ctx->renderer.draw_list);
        // The window, clip, panel, id and layout stacks are pushed by hand instead of through
        // `begin_window`, so its cost stays out of the figure; the pops below run in reverse order
        // and leave the stacks balanced for the next frame.
        ctx->window_stack.push_back(window);
        ctx->pending_hover_window = window;
        push_clip_rect(*ctx, body, false);
        window->panel.focus_counter = 2;
        ctx->panel_stack.push_back(&window->panel);
        push_id_raw(*ctx, window_id);
        push_layout(*ctx, body, {});
        layout_row(*ctx, {Unit(200), Unit(200), Unit(0)}, {}, true);
        for (const std::string& label : labels) {
            // The id is derived again from the label text in each frame, so that work is part of
            // the cost per widget.
            const u64 id = get_id(*ctx, label);
            const Rect r = layout_next(*ctx);
            results += update_control(*ctx, id, r).bits;
        }
        pop_layout(*ctx);
        pop_id(*ctx);
        ctx->panel_stack.pop_back();
        pop_clip_rect(*ctx);
        ctx->window_stack.pop_back();
        end_ui_frame(*ctx);
    }
    // The span covers whole frames, set-up and `end_ui_frame` included, spread over the widgets: 2
    // iterations in 4 ms give 4,000,000 / (2 * 10,000) = 200 ns.
    const auto ns = std::chrono::duration<f64, std::nano>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(results);
    state.counters["ns_per_widget"] = ns / (f64(state.iterations()) * widget_count);
    // The renderer is a member of the context, so `destroy_context` has to come last.
    fini_context(*ctx);
    renderer::fini(ctx->renderer);
    destroy_context(ctx);
}
BENCHMARK(BM_UiCoreWidgets)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
