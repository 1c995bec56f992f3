// The home screen's page on My Projects with 300 recent-project cards (about 30 of them visible in a
// 1280 x 800 window, the rest culled but keeping their cells) through the tests' headless harness drawn
// by its GL back end (needs a display): one whole frame, page, draw-list sort, GL drawing and read-back
// included, in microseconds per frame; and the same page on the null back end (the page's own cost).
#include <benchmark/benchmark.h>

#include <string>

#include "core/context.h"
#include "qui/home_screen/home_screen.h"
#include "support/ui_harness.h"

namespace {

namespace hs = qui::home_screen;

constexpr int CARDS = 300;

void fill(hs::Home_Screen_Context* c) {
    for (int i = 0; i < CARDS; ++i) {
        hs::Item item;
        item.kind = hs::Item_Kind::Recent_Project;
        const std::string path = "/nonexistent/project_" + std::to_string(i) + ".relvyn";
        item.path = hs::copy_item_string(c, path);
        item.fields.name = hs::copy_item_string(c, "Project " + std::to_string(i));
        item.fields.modification_time = i64(i) * 3'600'000'000'000;
        hs::add_item(c, item);
    }
}

void run(benchmark::State& state, test_support::Harness_Backend backend) {
    test_support::Ui_Harness ui({1280, 800}, true, backend);
    if (!ui.gl_skip_reason.empty()) {
        state.SkipWithError(ui.gl_skip_reason.c_str());
        return;
    }
    ui.window_rect = {0, 0, 1280, 800};
    hs::Home_Screen_Context c;
    hs::init_context(ui.ctx(), &c, nullptr, nullptr);
    auto frame = [&] {
        ui.frame([&](qui::Context& ctx) { hs::home_screen(ctx, &c); });
        core::free_all_temp();
    };
    frame();
    c.tab = hs::Home_Tab::My_Projects;
    fill(&c);
    // Warm up: the tags cache tries one file per frame; let it see every path once.
    for (int i = 0; i < CARDS + 2; ++i) frame();
    for (auto _ : state) {
        ui.advance(1.0 / 60);
        frame();
    }
    hs::deinit_context(&ui.ctx(), &c);
}

void BM_My_Projects_300_Cards_Gl(benchmark::State& state) { run(state, test_support::Harness_Backend::Gl); }
void BM_My_Projects_300_Cards_Null(benchmark::State& state) { run(state, test_support::Harness_Backend::Null); }

BENCHMARK(BM_My_Projects_300_Cards_Gl)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_My_Projects_300_Cards_Null)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
