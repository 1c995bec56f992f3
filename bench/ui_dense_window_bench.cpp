// A dense parameter window, the frame time the parameter panel will have: one window of 1,000 rows (a
// label, a drag bar and a toggle button: 3,000 widgets) plus a range slider after every tenth row, in a
// panel scrolled to the middle, with the built-in icon set baked.
// - "null" back end: CPU time per frame of the toolkit, the draw list and the sort (ms);
// - "gl" back end on a shown 1280 x 720 window (on this machine Xvfb and Mesa llvmpipe): time per
//   presented frame, drawn into the window, swapped and finished (ms).
#include <benchmark/benchmark.h>

#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/context.h"
#include "qam/formats.h"
#include "qam/qam.h"
#include "qio/qio.h"
#include "qts/qts.h"
#include "qui/qui.h"
#include "qui/window.h"

namespace {

using namespace qui;

constexpr int row_count = 1'000;
constexpr int width = 1280, height = 720;

// The rows' texts and values, made once.
struct Rows {
    std::vector<std::string> labels, drag_ids, toggle_ids, slider_ids;
    std::vector<f64> values;
    std::vector<char> flags;
    std::vector<std::array<f64, 2>> ranges;
    Rows() {
        for (int i = 0; i < row_count; ++i) {
            labels.push_back("Parameter " + std::to_string(i));
            drag_ids.push_back("#drag" + std::to_string(i));
            toggle_ids.push_back("#toggle" + std::to_string(i));
            values.push_back(f64(i % 100));
            flags.push_back(i % 3 == 0);
            if (i % 10 == 9) {
                slider_ids.push_back("#range" + std::to_string(i));
                ranges.push_back({f64(i % 40), f64(i % 40 + 30)});
            }
        }
    }
};

// A context on the named back end with fonts, the built-in icons and the shadow baked (which needs the
// task system, the file system's memory mount and the asset system).
struct Ui_Setup {
    Context* ctx = nullptr;
    qts::Context tasks;
    qio::Context* files = nullptr;
    qam::Context* assets = nullptr;
    Icon_Textures textures;
    f64 now = 1000.0;

    bool start(const char* backend, SDL_Window* window) {
        if (!qts::init(tasks, 2)) return false;
        files = &qio::global_context();
        files->mem_mount =
            qio::mount(files, "mem", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::mem_operations, {}).value;
        assets = new qam::Context();
        if (!files->mem_mount ||
            !qam::start_up(assets, &tasks, files, qam::image_reader_rows(), qam::image_writer_rows()))
            return false;
        ctx = create_context(&tasks, files, assets, default_style());
        renderer::Backend_Options options;
        options.backend = backend;
        options.window = window;
        if (!renderer::init(ctx->renderer, options)) return false;
        ctx->renderer.qam_ctx = assets;
        load_fonts(*ctx);
        register_builtin_icons(*ctx);
        textures = bake_icons(*ctx);
        ctx->io.window_size = {width, height};
        ctx->io.mouse_pos = {300, 300};
        ctx->clock = [](void* t) { return *static_cast<f64*>(t); };
        ctx->clock_udata = &now;
        return textures.icons != nullptr;
    }
    ~Ui_Setup() {
        if (ctx) {
            renderer::Renderer& r = ctx->renderer;
            if (r.backend && textures.shadow) r.backend->texture_destroy(r.ctx, textures.shadow);
            if (r.backend && textures.icons) r.backend->texture_destroy(r.ctx, textures.icons);
            fini_context(*ctx);
            renderer::fini(ctx->renderer);
            destroy_context(ctx);
        }
        if (assets) {
            qam::fini(assets);
            delete assets;
        }
        if (files) {
            qio::fini(files);
            files->mem_mount = nullptr;
        }
        qts::fini(tasks);
        core::free_all_temp();
    }
};

// The window's body: 1,000 rows and 100 sliders; the panel is scrolled to the middle of its content.
void build_window(Context& ctx, Rows& rows) {
    const Rect rect{40, 40, 480, 640};
    if (Window* w = get_window(ctx, "Parameters")) {
        const i32 middle = w->panel.content_size[1] / 2;
        w->panel.scroll = {0, middle};
        w->panel.scroll_target = {0, middle};
    }
    if (!begin_window(ctx, "Parameters", rect)) return;
    usize slider = 0;
    for (int i = 0; i < row_count; ++i) {
        layout_row(ctx, {Unit(140), Unit(0), Unit(24)}, {Unit(22)}, true);
        label(ctx, rows.labels[usize(i)]);
        number_drag(ctx, rows.drag_ids[usize(i)], &rows.values[usize(i)], i % 2 ? "m" : "", 0, 100, 2, "%.2f");
        bool on = rows.flags[usize(i)] != 0;
        toggle_button(ctx, rows.toggle_ids[usize(i)], &on, "links_disabled", "links_enabled");
        rows.flags[usize(i)] = on;
        if (i % 10 == 9) {
            layout_row(ctx, {Unit(140), Unit(0)}, {Unit(22)}, true);
            label(ctx, "Range");
            range_slider(ctx, rows.slider_ids[slider], rows.ranges[slider].data(), "m", 0, 100, "%.0f");
            ++slider;
        }
    }
    end_window(ctx);
}

void BM_dense_window_null(benchmark::State& state) {
    Ui_Setup ui;
    if (!ui.start("null", nullptr)) {
        state.SkipWithError("set-up");
        return;
    }
    Context& ctx = *ui.ctx;
    Rows rows;
    i64 words = 0;
    const auto frame = [&] {
        ui.now += 1.0 / 60.0;
        begin_ui_frame(ctx);
        renderer::reset_draw_list(*ctx.renderer.draw_list);
        build_window(ctx, rows);
        words = ctx.renderer.draw_list->vertex_len;
        renderer::sort_draw_commands(*ctx.renderer.draw_list);
        end_ui_frame(ctx);
        core::free_all_temp();
    };
    for (int i = 0; i < 3; ++i) frame();  // the content size is known from the first frame on
    for (auto _ : state) frame();
    state.counters["widgets"] = row_count * 3 + row_count / 10;
    state.counters["vertex_words"] = double(words);
}
BENCHMARK(BM_dense_window_null)->Unit(benchmark::kMillisecond);

void BM_dense_window_gl(benchmark::State& state) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("SDL_Init (no display?)");
        return;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    SDL_Window* window = SDL_CreateWindow("ui_dense_window_bench", 0, 0, width, height, SDL_WINDOW_OPENGL);
    if (!window) {
        SDL_Quit();
        state.SkipWithError("SDL_CreateWindow");
        return;
    }
    {
        Ui_Setup ui;
        if (!ui.start("gl", window)) {
            state.SkipWithError("set-up");
        } else {
            SDL_GL_SetSwapInterval(0);
            Context& ctx = *ui.ctx;
            renderer::Renderer& r = ctx.renderer;
            Rows rows;
            const auto frame = [&] {
                ui.now += 1.0 / 60.0;
                begin_ui_frame(ctx);
                renderer::reset_draw_list(*r.draw_list);
                glBindFramebuffer(GL_FRAMEBUFFER, 0);
                r.backend->begin(r.ctx, {width, height}, {0.1f, 0.1f, 0.12f, 1});
                // The atlas and the shadow are referenced first, as the platform's frame does.
                r.backend->texture_reference(r.ctx, ui.textures.icons);
                r.backend->texture_reference(r.ctx, ui.textures.shadow);
                build_window(ctx, rows);
                renderer::sort_draw_commands(*r.draw_list);
                r.backend->end(r.ctx, r.draw_list);
                end_ui_frame(ctx);
                SDL_GL_SwapWindow(window);
                glFinish();
                core::free_all_temp();
            };
            for (int i = 0; i < 3; ++i) frame();
            for (auto _ : state) frame();
        }
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
}
BENCHMARK(BM_dense_window_gl)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
