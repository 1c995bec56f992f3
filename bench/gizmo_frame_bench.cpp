// The gizmo frame step timed on the machine's GL driver: one move manipulator item drawn in four jittered
// samples into "Gizmos" and accumulated into "Gizmos_accum" at 1280 x 720, each frame recorded and
// executed to completion (glFinish). Reported in milliseconds per frame. Needs a display (DISPLAY) with
// an OpenGL 4.5 driver.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "qio/qio.h"
#include "qrf/gizmos/gizmos.h"
#include "qrf/gizmos/meshes.h"
#include "qri/backend_gl.h"
#include "qri/context.h"
#include "qri/hot_reload.h"
#include "qri/technique.h"
#include "qts/qts.h"
#include "relvyn/app/gizmos.h"

namespace {

namespace gz = qrf::gizmos;
using Clock = std::chrono::steady_clock;

// Measures the time of one gizmo frame, from recording its draws to the GPU finishing them, on a
// hidden window's GL context. A single session is set up on first use and shared by every later
// call of the benchmark function. Setup goes from tasks and virtual file system to window,
// renderer and gizmo programs, each step needing the ones before it. The camera and the item are
// namespace-level state set once at the end of setup, so each frame is asked only for its size.
constexpr i32 W = 1280, H = 720;

struct Session {
    qts::Context tasks;
    qio::Context* vfs = nullptr;
    SDL_Window* window = nullptr;
    qri::Context qri;
    std::string folder;

    // Stops at the first step that fails and returns false; the session may only be used for
    // frames after it returned true.
    bool start() {
        // A writable array, since mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/relvyn-bench-XXXXXX";
        if (!mkdtemp(pattern)) return false;
        folder = pattern;
        std::filesystem::create_directories(folder + "/home");
        std::filesystem::create_directories(folder + "/exe");
        if (!qts::init(tasks, 2)) return false;
        vfs = &qio::global_context();
        const auto rw = qio::Mount_Flag::READ | qio::Mount_Flag::WRITE;
        auto [sys, sys_ok] = qio::mount(vfs, "sys", rw, &qio::sys_operations, {});
        auto [mem, mem_ok] = qio::mount(vfs, "mem", rw, &qio::mem_operations, {});
        if (!sys_ok || !mem_ok) return false;
        vfs->sys_mount = sys;
        vfs->mem_mount = mem;
        // Each name is mounted on the subfolder of the same name in the temporary folder, which
        // has to exist by now.
        for (const char* name : {"home", "exe"}) {
            auto [m, ok] = qio::mount(vfs, name, rw, &qio::path_operations,
                                      qio::Mount_Request::from_string(qio::File_Flag::READ | qio::File_Flag::WRITE,
                                                                      folder + "/" + name));
            if (!ok) return false;
        }
        vfs->platform_paths[static_cast<int>(qio::Platform_Path::EXE)] = folder + "/exe";

        // SDL reads this hint during SDL_Init, so it must be set before. It keeps SDL from taking
        // over SIGINT and SIGTERM, and Ctrl-C still ends the run.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            std::fprintf(stderr, "no display: %s\n", SDL_GetError());
            return false;
        }
        SDL_GL_ResetAttributes();
        // GL attributes apply to windows and contexts created afterwards, so they have to precede
        // SDL_CreateWindow.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_NO_ERROR, 1);
        window = SDL_CreateWindow("relvyn-bench", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 48,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
        if (!window) return false;
        qri::Backend_Options options;
        options.window = window;
        options.qts_ctx = &tasks;
        options.qio_ctx = vfs;
        const std::vector<std::string> modules = {"simulator/modules", "render/modules", "terrain/modules"};
        const std::vector<std::string> techniques = {"simulator/techniques", "render/techniques", "terrain/techniques"};
        if (!qri::init(&qri, "qri-gl", modules, techniques, options)) return false;
        qri::hot_reload_stop(&qri);
        if (!gz::init(&qri, {(u32)W, (u32)H})) return false;

        gz::Gizmo_Render_State& s = gz::gizmo_render_state();
        for (qri::Technique_Program* p : {s.gizmo_move, s.gizmo_accum}) {
            bool ready = false;
            // Polls until the program is ready, running the renderer and sleeping 1 ms between
            // tries. A failed build ends setup at once instead of using up the 100000 tries.
            for (int i = 0; i < 100000 && !ready; ++i) {
                const qri::Program_Evaluation e = qri::technique_program_evaluate(&qri, *p);
                ready = e.ready && e.program;
                if (p->pending_failed) return false;
                if (!ready) {
                    qri::execute(&qri);
                    SDL_Delay(1);
                }
            }
            if (!ready) return false;
        }
        for (int i = 0; i < 20 && !qri::promise_group_all_ready(&s.upload_promises); ++i) qri::execute(&qri);

        // A camera at (0, -10, 2) looking along +y, 60 degrees across; the item in front of it.
        const f64 t = std::tan(M_PI / 6), a = (f64)W / H, n = 0.1, f = 1000;
        // Depth terms for a near plane of 0.1 and a far plane of 1000: A is about -1.0002 and B
        // about -0.20002. With d the distance ahead of the camera, clip z is -A * d + B, so d =
        // 0.1 gives z / w = -1 and d = 1000 gives 1.
        const f64 A = -(f + n) / (f - n), B = -2 * f * n / (f - n);
        gz::Mat4 vp{};
        // Translation sits in elements 12 to 15, and w = y + 10 is the distance ahead of the
        // camera. The item at (-0.5, 0, -0.3) gets w = 10, clip x = -0.5 / 0.577 = -0.866 and so x
        // / w = -0.087, a little left of the centre.
        vp[0] = 1 / t;
        vp[9] = a / t;
        vp[6] = -A;
        vp[14] = -10 * A + B;
        vp[7] = 1;
        vp[15] = 10;
        gz::view_projection = vp;
        gz::gizmo_camera = {};
        // These fields describe the same view as the matrix and must change with it: y = -10
        // matches the 10 in vp[15], and 60 degrees is twice the M_PI / 6 used for t.
        gz::gizmo_camera.position = {0, -10, 0};
        gz::gizmo_camera.forward = {0, 1, 0};
        gz::gizmo_camera.right = {1, 0, 0};
        gz::gizmo_camera.up = {0, 0, 1};
        gz::gizmo_camera.fov = 60;
        gz::gizmo_camera.viewport_width = W;
        gz::gizmo_size = 0.8;
        gz::manip_mode = gz::Manip_Mode::Move;
        gz::Manip item;
        item.position = {-0.5, 0, -0.3};
        gz::manip_items = {item};
        return true;
    }

    f64 frame() {
        const Clock::time_point t0 = Clock::now();
        relvyn::render_gizmo_samples({W, H});
        qri::execute(&qri);
        // Blocks until the GPU has completed the frame; without it the time would cover little
        // more than handing over the commands.
        glFinish();
        return std::chrono::duration<f64, std::milli>(Clock::now() - t0).count();
    }
};

Session* session() {
    static Session* s = nullptr;
    static bool tried = false;
    // Setup is tried once per process. After a failure later calls get null straight away instead
    // of repeating the waits.
    if (!tried) {
        tried = true;
        s = new Session;
        if (!s->start()) s = nullptr;  // left to the process's end
    }
    return s;
}

void gizmo_frame(benchmark::State& state) {
    Session* s = session();
    if (!s) {
        state.SkipWithError("no GL 4.5 context or gizmo module");
        return;
    }
    s->frame();  // the first frame sizes the render objects
    f64 total = 0;
    i64 frames = 0;
    for (auto _ : state) {
        total += s->frame();
        ++frames;
    }
    // The mean comes from the frames' own clock readings, so loop overhead stays out of it; with
    // no frames it is 0 rather than a division by zero.
    state.counters["ms_per_frame"] = frames ? total / (f64)frames : 0.0;
}
// To fill two seconds the library may call the function several times with growing iteration
// counts, which is why the session outlives a call.
BENCHMARK(gizmo_frame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
