// The "gl" UI back end and the profiler, timed (needs a display; on this machine Xvfb and Mesa llvmpipe):
// - a frame of 50,000 mixed primitives (rects, rounded rects, outlines, circles, anti-aliased and dashed
//   lines, textured rects) and 5,000 glyphs into a 1280 x 720 offscreen framebuffer, recorded, sorted,
//   drawn and finished with glFinish (ms per frame);
// - a full re-upload of a 4096 x 4096 RGBA glyph atlas through texture_update, finished (ms);
// - one profile_scope_begin / profile_scope_end pair, on 1 and on 8 threads (ns per pair, recording only).
#include <benchmark/benchmark.h>

#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qui/qprofiler/qprofiler.h"
#include "qui/renderer/font_files.h"
#include "qui/renderer/renderer.h"

namespace {

using namespace qui::renderer;

constexpr int WIDTH = 1280, HEIGHT = 720;

struct Gl_Renderer {
    SDL_Window* window = nullptr;
    Renderer r;
    GLuint fbo = 0, color = 0;

    Gl_Renderer() {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) fail("SDL_Init");
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
        window = SDL_CreateWindow("ui_gl_frame_bench", 0, 0, WIDTH, HEIGHT, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window) fail("SDL_CreateWindow");
        Backend_Options options;
        options.window = window;
        options.backend = "gl";
        if (!init(r, options)) fail("renderer init");
        SDL_GL_SetSwapInterval(0);
        glCreateTextures(GL_TEXTURE_2D, 1, &color);
        glTextureStorage2D(color, 1, GL_RGBA8, WIDTH, HEIGHT);
        glCreateFramebuffers(1, &fbo);
        glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, color, 0);
    }
    ~Gl_Renderer() {
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &color);
        fini(r);
        SDL_DestroyWindow(window);
        SDL_Quit();
    }
    static void fail(const char* what) {
        std::fprintf(stderr, "%s failed: %s\n", what, SDL_GetError());
        std::exit(1);
    }
};

void BM_gl_frame_50k_primitives_5k_glyphs(benchmark::State& state) {
    Gl_Renderer g;
    Renderer& r = g.r;
    Font* font = font_init(r, style_font_path, "Roboto-Medium.ttf", 12, embedded_font_file("Roboto-Medium.ttf"));
    if (!font) std::abort();
    const std::string line = "Heightmap 0.125 Erosion Warp Noise Mask Blend 42 x";  // 50 characters
    const Backend& b = *r.backend;
    i64 glyph_quads = 0, primitives = 0;
    for (auto _ : state) {
        reset_draw_list(*r.draw_list);
        glBindFramebuffer(GL_FRAMEBUFFER, g.fbo);
        b.begin(r.ctx, {WIDTH, HEIGHT}, {0.1f, 0.1f, 0.12f, 1});
        const i64 words_before = r.draw_list->vertex_len;
        for (int i = 0; i < 50'000; ++i) {
            const f32 x = f32((i * 37) % (WIDTH - 40)), y = f32((i * 91) % (HEIGHT - 40));
            const Color c{u8(i), u8(i * 3), u8(i * 7), 200};
            switch (i % 6) {
            case 0: add_rect(r, c, {x, y}, {24, 14}); break;
            case 1: add_rect_rounded(r, c, Rounded_Corners::all(), {x, y}, {30, 18}, 0.4f); break;
            case 2: add_rect_rounded_outline(r, c, Rounded_Corners::all(), {x, y}, {30, 18}, 0.4f, 1.5f); break;
            case 3: {
                const u32 f[] = {std::bit_cast<u32>(x + 10), std::bit_cast<u32>(y + 10), std::bit_cast<u32>(0.0f),
                                 std::bit_cast<u32>(8.0f), pack_color(c)};
                record_quad(r, Prim_Kind::Circle, 0, f);
                break;
            }
            case 4: add_line(r, c, {x, y}, {x + 30, y + 12}, 1.5f); break;
            case 5: add_dashed_line(r, c, {x, y}, {x + 36, y}, 1, 3, 2); break;
            }
        }
        primitives = (r.draw_list->vertex_len - words_before) / 6;
        const i64 before_text = r.draw_list->vertex_len;
        for (int k = 0; k < 100; ++k)  // 100 lines of 50 characters: 5,000 glyph quads
            add_text(r, *font, line, Color{230, 230, 230, 255}, {10, f32(14 + (k * 7) % (HEIGHT - 20))});
        glyph_quads = (r.draw_list->vertex_len - before_text) / 6;
        sort_draw_commands(*r.draw_list);
        b.end(r.ctx, r.draw_list);
        glFinish();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    state.counters["primitives"] = double(primitives);
    state.counters["glyph_quads"] = double(glyph_quads);
}
BENCHMARK(BM_gl_frame_50k_primitives_5k_glyphs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_gl_atlas_reupload_4096(benchmark::State& state) {
    Gl_Renderer g;
    Renderer& r = g.r;
    std::vector<u8> pixels(size_t(4096) * 4096 * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = u8(i * 2654435761u >> 24);
    const Image image{4096, 4096, Channel_Kind::RGBA, pixels};
    Texture t = r.backend->texture_create(r.ctx, Texture_Filter::LINEAR, Texture_Wrap::CLAMP, "atlas",
                                          Image{4096, 4096, Channel_Kind::RGBA, {}}).texture;
    if (!t) std::abort();
    for (auto _ : state) {
        r.backend->texture_update(r.ctx, t, image);
        glFinish();
    }
    r.backend->texture_destroy(r.ctx, t);
}
BENCHMARK(BM_gl_atlas_reupload_4096)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Recording only: the first thread closes a profiler frame every 4,096 / threads of its pairs with its
// timer paused. On one thread no event is dropped; on eight the other threads fill the 16,384-event buffer
// while the first one builds the frame, and the share of dropped events (which cost less) is reported.
void BM_profile_scope_pair(benchmark::State& state) {
    namespace qp = qui::qprofiler;
    if (state.thread_index() == 0) qp::init_global_state(core::heap_allocator(), qp::Event_Recording);
    const i64 every = 4'096 / state.threads();
    i64 n = 0, reserved = 0, dropped = 0;
    for (auto _ : state) {
        qp::profile_scope_begin("Bench block");
        qp::profile_scope_end("Bench block");
        if (state.thread_index() == 0 && ++n % every == 0) {
            state.PauseTiming();
            const i64 r = i64(qp::global_state().counter.load() & 0x7FFF'FFFFu);
            reserved += r;
            dropped += std::max<i64>(r - qp::EVENT_COUNT, 0);
            qp::end_frame();
            state.ResumeTiming();
        }
    }
    if (state.thread_index() == 0) {
        state.counters["dropped_share"] = reserved ? double(dropped) / double(reserved) : 0.0;
        qp::fini_global_state();
    }
}
BENCHMARK(BM_profile_scope_pair)->Threads(1)->Threads(8);

}  // namespace

BENCHMARK_MAIN();
