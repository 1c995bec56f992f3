// The first frame's icon bake: the whole built-in set (913 names in two sets and the two placeholders,
// 1,828 pictures) decoded one at a time through the asset system, packed, copied into the atlas and, with
// the "gl" back end, uploaded as the "QUI: Icons" texture; then the shadow texture and the style's fonts.
// Each iteration builds a fresh toolkit context and registers the set untimed, then times `bake_icons`.
// The "gl" case needs a display (Xvfb and Mesa llvmpipe here).
#include <benchmark/benchmark.h>

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "qam/formats.h"
#include "qam/qam.h"
#include "qio/qio.h"
#include "qts/qts.h"
#include "qui/context.h"
#include "qui/icons.h"
#include "qui/renderer/renderer.h"

namespace {

struct Services {
    qts::Context tasks;
    qio::Context* files = nullptr;
    qam::Context assets;

    Services() {
        if (!qts::init(tasks, 4)) fail("qts::init");
        files = &qio::global_context();
        files->mem_mount =
            qio::mount(files, "mem", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::mem_operations, {}).value;
        if (!files->mem_mount) fail("mounting mem");
        if (!qam::start_up(&assets, &tasks, files, qam::image_reader_rows(), qam::image_writer_rows())) fail("qam::start_up");
    }
    ~Services() {
        qam::fini(&assets);
        qio::fini(files);
        qts::fini(tasks);
    }
    static void fail(const char* what) {
        std::fprintf(stderr, "%s failed\n", what);
        std::exit(1);
    }
};

Services& services() {
    static Services s;
    return s;
}

// One fresh context with the set registered, the renderer on the named back end.
qui::Context* make_context(std::string_view backend, SDL_Window* window) {
    Services& s = services();
    qui::Context* ctx = qui::create_context(&s.tasks, s.files, &s.assets, qui::default_style());
    qui::renderer::Backend_Options options;
    options.window = window;
    options.qts_ctx = &s.tasks;
    options.qio_ctx = s.files;
    options.qam_ctx = &s.assets;
    options.backend = backend;
    if (!qui::renderer::init(ctx->renderer, options)) Services::fail("renderer init");
    qui::register_builtin_icons(*ctx);
    return ctx;
}

void drop_context(qui::Context* ctx, const qui::Icon_Textures& t) {
    qui::renderer::Renderer& r = ctx->renderer;
    if (t.shadow) r.backend->texture_destroy(r.ctx, t.shadow);
    if (t.icons) r.backend->texture_destroy(r.ctx, t.icons);
    qui::fini_context(*ctx);
    qui::renderer::fini(r);
    qui::destroy_context(ctx);
}

void run(benchmark::State& state, std::string_view backend, SDL_Window* window) {
    // Quiet: the bake logs a line per bake.
    core::context().logger.lowest_level = core::Warning;
    for (auto _ : state) {
        state.PauseTiming();
        qui::Context* ctx = make_context(backend, window);
        state.ResumeTiming();
        qui::Icon_Textures t = qui::bake_icons(*ctx);
        benchmark::DoNotOptimize(t);
        state.PauseTiming();
        if (!t.icons || !t.shadow) state.SkipWithError("a texture was not made");
        drop_context(ctx, t);
        state.ResumeTiming();
    }
    state.counters["pictures"] = 1828;
}

void BM_bake_icons_null(benchmark::State& state) { run(state, "null", nullptr); }

void BM_bake_icons_gl(benchmark::State& state) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no display");
        for (auto _ : state) {
        }
        return;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    SDL_Window* window = SDL_CreateWindow("ui_icon_bench", 0, 0, 256, 256, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) Services::fail("SDL_CreateWindow");
    run(state, "gl", window);
    SDL_DestroyWindow(window);
    SDL_Quit();
}

BENCHMARK(BM_bake_icons_null)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_bake_icons_gl)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
