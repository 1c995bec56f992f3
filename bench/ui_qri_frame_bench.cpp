// The render-interface UI back end on "qri-gl", timed beside bench/ui_gl_frame_bench (needs a display; on
// this machine Xvfb and Mesa llvmpipe): the same frame of 50,000 mixed primitives and 5,000 glyphs at
// 1280 x 720, recorded, sorted, uploaded through staging transfers, drawn as one recorded draw, executed
// and presented by the render interface, then finished with glFinish (ms per frame).
#include <benchmark/benchmark.h>
#include <unistd.h>

#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <epoxy/gl.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "qio/qio.h"
#include "qri/qri.h"
#include "qri/technique.h"
#include "qts/qts.h"
#include "qui/renderer/backend_qri.h"
#include "qui/renderer/font_files.h"
#include "qui/renderer/renderer.h"

namespace {

using namespace qui::renderer;

constexpr int WIDTH = 1280, HEIGHT = 720;

// Owns everything a frame needs, from the temporary folder to the renderer. The constructor's
// order matters: tasks, mounts and window exist before init receives pointers to them. q is handed
// over through options.user, so it has to stay at the same address while r is in use.
struct Qri_Renderer {
    std::string folder;
    qts::Context tasks;
    qio::Context* vfs = nullptr;
    SDL_Window* window = nullptr;
    qri::Context q{};
    Renderer r;

    Qri_Renderer() {
        // mkdtemp replaces the X characters in place, so this has to be a writable array. The
        // returned pointer points into it, hence the copy into folder.
        char pattern[] = "/tmp/relvyn-qri-bench-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made) fail("mkdtemp");
        folder = made;
        std::filesystem::create_directories(folder + "/home");
        std::filesystem::create_directories(folder + "/exe");
        if (!qts::init(tasks, 1)) fail("qts::init");
        vfs = &qio::global_context();
        vfs->sys_mount = qio::mount(vfs, "sys", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::sys_operations, {}).value;
        vfs->mem_mount = qio::mount(vfs, "mem", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::mem_operations, {}).value;
        for (const char* name : {"home", "exe"})
            qio::mount(vfs, name, qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::path_operations,
                       qio::Mount_Request::from_string(qio::File_Flag::READ | qio::File_Flag::WRITE, folder + "/" + name));
        vfs->platform_paths[static_cast<int>(qio::Platform_Path::EXE)] = folder + "/exe";
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) fail("SDL_Init");
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
        // Asks for a context without GL error checking, where an invalid call is undefined
        // behaviour instead of an error code. bench/ui_gl_frame_bench does not ask for this, which
        // matters when the two times are compared.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_NO_ERROR, 1);
        window = SDL_CreateWindow("ui_qri_frame_bench", 0, 0, WIDTH, HEIGHT, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window) fail("SDL_CreateWindow");
        Backend_Options options;
        options.window = window;
        options.qts_ctx = &tasks;
        options.qio_ctx = vfs;
        options.backend = "qri-gl";
        options.user = &q;
        if (!init(r, options)) fail("renderer init");
        // Applies to the current GL context, so it follows init. With 0 a present does not wait
        // for the display's refresh, which would otherwise be timed.
        SDL_GL_SetSwapInterval(0);
    }
    // Tears down in reverse: the renderer while its window still exists, then the file system and
    // tasks, and the folder once the mounts on it are closed.
    ~Qri_Renderer() {
        fini(r);
        SDL_DestroyWindow(window);
        SDL_Quit();
        qio::fini(vfs);
        qts::fini(tasks);
        std::filesystem::remove_all(folder);
    }
    static void fail(const char* what) {
        std::fprintf(stderr, "%s failed: %s\n", what, SDL_GetError());
        std::exit(1);
    }
};

void BM_qri_gl_frame_50k_primitives_5k_glyphs(benchmark::State& state) {
    Qri_Renderer g;
    Renderer& r = g.r;
    Font* font = font_init(r, style_font_path, "Roboto-Medium.ttf", 12, embedded_font_file("Roboto-Medium.ttf"));
    if (!font) std::abort();
    const std::string line = "Heightmap 0.125 Erosion Warp Noise Mask Blend 42 x";  // 50 characters
    const Backend& b = *r.backend;
    // This cast holds only for the back end named in Qri_Renderer's options.
    auto* c = static_cast<Qri_Backend_Context*>(r.ctx);
    i64 glyph_quads = 0, primitives = 0;
    // Shared by the warm-up and the timed loop, so both do the same work. The counts it writes are
    // those of the last frame.
    auto frame = [&] {
        reset_draw_list(*r.draw_list);
        b.begin(r.ctx, {WIDTH, HEIGHT}, {0.1f, 0.1f, 0.12f, 1});
        const i64 words_before = r.draw_list->vertex_len;
        for (int i = 0; i < 50'000; ++i) {
            // Spreads the shapes without random numbers: i = 100 gives x = 3700 % 1240 = 1220 and
            // y = 9100 % 680 = 260. The 40 pixel margin keeps the widest shape, 36 pixels, inside
            // the frame.
            const f32 x = f32((i * 37) % (WIDTH - 40)), y = f32((i * 91) % (HEIGHT - 40));
            const Color col{u8(i), u8(i * 3), u8(i * 7), 200};
            switch (i % 6) {
            case 0: add_rect(r, col, {x, y}, {24, 14}); break;
            case 1: add_rect_rounded(r, col, Rounded_Corners::all(), {x, y}, {30, 18}, 0.4f); break;
            case 2: add_rect_rounded_outline(r, col, Rounded_Corners::all(), {x, y}, {30, 18}, 0.4f, 1.5f); break;
            case 3: {
                // The fields are raw 32-bit words, so floats go in by bit pattern: 8.0f is stored
                // as 0x41000000, not as 8.
                const u32 f[] = {std::bit_cast<u32>(x + 10), std::bit_cast<u32>(y + 10), std::bit_cast<u32>(0.0f),
                                 std::bit_cast<u32>(8.0f), pack_color(col)};
                record_quad(r, Prim_Kind::Circle, 0, f);
                break;
            }
            case 4: add_line(r, col, {x, y}, {x + 30, y + 12}, 1.5f); break;
            case 5: add_dashed_line(r, col, {x, y}, {x + 36, y}, 1, 3, 2); break;
            }
        }
        // A quad adds 6 to vertex_len, so growth of 300,000 means 50,000 quads. A shape recorded
        // as several quads would raise the count.
        primitives = (r.draw_list->vertex_len - words_before) / 6;
        const i64 before_text = r.draw_list->vertex_len;
        // The 100 lines start 7 pixels apart, from y = 14 to 14 + 693 = 707, so neighbouring lines
        // of the 12 pixel font overlap.
        for (int k = 0; k < 100; ++k)
            add_text(r, *font, line, Color{230, 230, 230, 255}, {10, f32(14 + (k * 7) % (HEIGHT - 20))});
        glyph_quads = (r.draw_list->vertex_len - before_text) / 6;
        sort_draw_commands(*r.draw_list);
        b.end(r.ctx, r.draw_list);
        // Waits until GL has completed the frame; without it the time could leave out drawing
        // still queued.
        glFinish();
    };
    // The UI program is built during the first frames; timing starts once it draws.
    for (int i = 0; i < 2000 && !qri::technique_program_evaluate(&g.q, *c->program).ready; ++i) {
        frame();
        // Leaves the build some time between frames. The 2000 rounds bound the wait if the program
        // never becomes ready.
        SDL_Delay(1);
    }
    // One more untimed frame, so first-use costs of the finished program stay out of the result.
    frame();
    for (auto _ : state) frame();
    state.counters["primitives"] = double(primitives);
    state.counters["glyph_quads"] = double(glyph_quads);
}
BENCHMARK(BM_qri_gl_frame_50k_primitives_5k_glyphs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
