// The viewport's 3D preview, timed on the machine's GL driver: a 1024-texel terrain (a synthetic relief
// uploaded as its heightmap) seen by a 1280 x 720 viewport. Two frames are timed, each recorded and
// executed to completion (glFinish): a steady frame (the water texture, which every terrain frame
// rewrites, and the preview render) and a frame that also rebuilds the caches of a changed heightmap
// (the maximum-height pyramid in two phases, the normals and the shadow). Reported in milliseconds per
// frame. Needs a display (DISPLAY) with an OpenGL 4.5 driver.
//
// The frame driver is bypassed: the techniques of the final renders do not exist yet, so the programs
// of these passes are resolved here and the pass procedures called in the driver's order.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "qio/qio.h"
#include "qri/backend_gl.h"
#include "qri/context.h"
#include "qri/hot_reload.h"
#include "qri/technique.h"
#include "qri/texture.h"
#include "qts/qts.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/terrain/capture.h"
#include "relvyn/terrain/engine.h"
#include "relvyn/terrain/terrain.h"
#include "relvyn/terrain/terrain_render.h"
#include "relvyn/terrain/terrain_render_passes.h"

namespace {

namespace nodes = relvyn::nodes;
namespace terrain = relvyn::terrain;
using Clock = std::chrono::steady_clock;

constexpr u32 TERRAIN_METERS = 2048;
constexpr u32 WORK_RESOLUTION = 1024;
constexpr std::array<i32, 2> VIEWPORT = {1280, 720};

// Stands in for a technique the shader archive does not hold yet (the capture and model-drawing ones
// the engine looks up at start-up): a variant configuration with empty programs.
void add_placeholder_technique(qri::Context* ctx, std::string_view name, usize programs) {
    if (ctx->techniques.contains(name)) return;
    auto* t = new qri::Technique;
    qri::technique_init(*t, qri::file_info_init("placeholder.glsl", 0), name);
    qri::Technique_Configuration c;
    c.kind = qri::Technique_Configuration_Kind::VARIANT;
    c.name = "FOR_MAIN";
    for (usize i = 0; i < programs; ++i) c.programs.push_back(std::make_unique<qri::Technique_Program>());
    t->configurations.insert("FOR_MAIN", std::move(c));
    ctx->techniques[t->name] = t;
}

// The program's services over a hidden window, the terrain context at one resolution, and the graph.
class Session {
public:
    bool start(u32 resolution, std::array<i32, 2> viewport) {
        char pattern[] = "/tmp/relvyn-bench-XXXXXX";
        if (!mkdtemp(pattern)) return false;
        folder_ = pattern;
        std::filesystem::create_directories(folder_ + "/home");
        std::filesystem::create_directories(folder_ + "/exe");
        if (!qts::init(tasks_, 2)) return false;
        tasks_started_ = true;
        vfs_ = &qio::global_context();
        const auto rw = qio::Mount_Flag::READ | qio::Mount_Flag::WRITE;
        auto [sys, sys_ok] = qio::mount(vfs_, "sys", rw, &qio::sys_operations, {});
        auto [mem, mem_ok] = qio::mount(vfs_, "mem", rw, &qio::mem_operations, {});
        if (!sys_ok || !mem_ok) return false;
        vfs_->sys_mount = sys;
        vfs_->mem_mount = mem;
        for (const char* name : {"home", "exe"}) {
            auto [m, ok] = qio::mount(vfs_, name, rw, &qio::path_operations,
                                      qio::Mount_Request::from_string(qio::File_Flag::READ | qio::File_Flag::WRITE,
                                                                      folder_ + "/" + name));
            if (!ok) return false;
        }
        vfs_->platform_paths[static_cast<int>(qio::Platform_Path::EXE)] = folder_ + "/exe";

        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            std::fprintf(stderr, "no display: %s\n", SDL_GetError());
            return false;
        }
        video_ = true;
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_NO_ERROR, 1);
        window_ = SDL_CreateWindow("relvyn-bench", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 48,
                                   SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
        if (!window_) return false;
        qri::Backend_Options options;
        options.window = window_;
        options.qts_ctx = &tasks_;
        options.qio_ctx = vfs_;
        const std::vector<std::string> modules = {"simulator/modules", "render/modules", "terrain/modules"};
        const std::vector<std::string> techniques = {"simulator/techniques", "render/techniques", "terrain/techniques"};
        if (!qri::init(&qri_, "qri-gl", modules, techniques, options))
            return false;
        qri_started_ = true;
        // No hot-reload passes: a pass would drop the in-memory techniques added below mid-run.
        qri::hot_reload_stop(&qri_);
        add_placeholder_technique(&qri_, "capture", terrain::CAPTURE_TMO_COUNT);
        add_placeholder_technique(&qri_, "render_model", 1);

        nodes::register_node_types(&registry_);
        graph_.registry = &registry_;
        terrain::terrain_init(&tc_, terrain::Terrain_Services{&qri_, nullptr, nullptr}, &graph_,
                              {TERRAIN_METERS, TERRAIN_METERS, TERRAIN_METERS}, viewport,
                              (f32)TERRAIN_METERS / (f32)resolution, 64);
        if (!tc_.initialized || tc_.work_resolution[0] != resolution) return false;
        return resolve_programs();
    }

    // Program `index` of a technique's FOR_MAIN configuration.
    qri::Technique_Program* program(std::string_view name, u32 index) {
        qri::Technique* t = qri::find_technique(&qri_, name);
        if (!t) return nullptr;
        qri::Technique_Configuration* c = t->configurations.lookup("FOR_MAIN");
        return c ? qri::technique_configuration_get_program(*c, index) : nullptr;
    }

    // The programs of the timed passes, built before any timing.
    bool resolve_programs() {
        tc_.acceleration_programs = {program("compute_render_acceleration_0", 0), program("compute_render_acceleration_1", 0)};
        tc_.normal_program = program("compute_normal", 0);
        tc_.water_normal_program = program("compute_water_normal", 0);
        tc_.shadow_program = program("compute_shadow", 0);
        preview_ = program("render_preview_3D", 1);  // USE_HEIGHTMAP
        for (qri::Technique_Program* p : {tc_.acceleration_programs[0], tc_.acceleration_programs[1], tc_.normal_program,
                                          tc_.water_normal_program, tc_.shadow_program, preview_}) {
            if (!p) return false;
            bool ready = false;
            for (int i = 0; i < 100000 && !ready; ++i) {
                const qri::Program_Evaluation e = qri::technique_program_evaluate(&qri_, *p);
                ready = e.ready && e.program;
                if (p->pending_failed) return false;
                if (!ready) {
                    qri::execute(&qri_);
                    SDL_Delay(1);
                }
            }
            if (!ready) return false;
        }
        return make_heightmap();
    }

    // Rolling hills with a ridge across them, heights within [0.05, 0.45].
    bool make_heightmap() {
        const u32 n = WORK_RESOLUTION;
        heightmap_ = qri::create_texture(&qri_, n, n, qri::Texture_Format::R_F32, qri::Texture_Usage::STATIC, 1, "Bench heightmap");
        if (!heightmap_) return false;
        for (int i = 0; i < 3; ++i) qri::execute(&qri_);
        std::vector<f32> rgba(4u * n * n, 1.0f);
        for (u32 y = 0; y < n; ++y)
            for (u32 x = 0; x < n; ++x) {
                const f32 u = (f32)x / (f32)n, v = (f32)y / (f32)n;
                const f32 h = 0.25f + 0.1f * std::sin(u * 19.0f) * std::cos(v * 13.0f) + 0.1f * std::exp(-std::pow((u - v) * 6.0f, 2.0f));
                rgba[4u * (y * n + x)] = h;
            }
        glTextureSubImage2D(static_cast<GLuint>(heightmap_->handle), 0, 0, 0, (GLsizei)n, (GLsizei)n, GL_RGBA, GL_FLOAT, rgba.data());
        glFinish();
        // A camera south-west of the terrain, looking at its centre from above.
        terrain::Viewport_Camera& c = tc_.camera;
        c.position = {-70.0f, -110.0f, 90.0f};
        const f32 f[3] = {70.0f / 162.9f, 110.0f / 162.9f, -80.0f / 162.9f};
        const f32 len = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
        c.forward = {f[0] / len, f[1] / len, f[2] / len};
        const f32 r[3] = {c.forward[1], -c.forward[0], 0.0f};
        const f32 rl = std::sqrt(r[0] * r[0] + r[1] * r[1]);
        c.right = {r[0] / rl, r[1] / rl, 0.0f};
        c.up = {c.right[1] * c.forward[2] - c.right[2] * c.forward[1], c.right[2] * c.forward[0] - c.right[0] * c.forward[2],
                c.right[0] * c.forward[1] - c.right[1] * c.forward[0]};
        c.field_of_view = 0.9f;
        return true;
    }

    // One frame recorded and executed to completion; milliseconds.
    f64 frame(bool rebuild) {
        terrain::Render_Frame f;
        f.preview_type = nodes::Texture_Type::Heightmap;
        f.render_heightmap = heightmap_;
        f.filtering = true;
        const Clock::time_point t0 = Clock::now();
        if (rebuild) terrain::render_acceleration(&tc_, heightmap_);
        if (rebuild) terrain::render_normals(&tc_, heightmap_);
        terrain::render_water_normals(&tc_);
        if (rebuild) terrain::render_shadows(&tc_, nullptr, nodes::MIP_Accuracy_Extended::max);
        terrain::preview_render_pass(&tc_, f, preview_, 0, false, {1, 1, 1}, {0.2f, 0.2f, 0.2f});
        qri::execute(&qri_);
        glFinish();
        return std::chrono::duration<f64, std::milli>(Clock::now() - t0).count();
    }

    ~Session() {
        if (heightmap_) qri::destroy_texture(heightmap_);
        if (qri_started_) {
            while (!graph_.nodes.empty()) graph::remove_node(&graph_, graph_.nodes.back());
            graph::registry_fini(&registry_);
            for (int i = 0; i < 3; ++i) qri::execute(&qri_);
            terrain::terrain_fini(&tc_);
            qri::fini(&qri_);
        }
        if (window_) SDL_DestroyWindow(window_);
        if (video_) SDL_Quit();
        if (vfs_) {
            qio::fini(vfs_);
            vfs_->sys_mount = vfs_->mem_mount = nullptr;
        }
        if (tasks_started_) qts::fini(tasks_);
        core::free_all_temp();
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

private:
    std::string folder_;
    qts::Context tasks_;
    bool tasks_started_ = false;
    qio::Context* vfs_ = nullptr;
    bool video_ = false;
    SDL_Window* window_ = nullptr;
    qri::Context qri_;
    bool qri_started_ = false;
    graph::Registry registry_;
    graph::Graph_Context graph_;
    terrain::Terrain_Context tc_;
    qri::Technique_Program* preview_ = nullptr;
    qri::Texture* heightmap_ = nullptr;
};

Session* session() {
    static Session* s = nullptr;
    static bool tried = false;
    if (!tried) {
        tried = true;
        s = new Session;
        if (!s->start(WORK_RESOLUTION, VIEWPORT)) {
            delete s;
            s = nullptr;
        }
    }
    return s;
}

void preview_frame(benchmark::State& state) {
    const bool rebuild = state.range(0) != 0;
    Session* s = session();
    if (!s) {
        state.SkipWithError("the GL session could not start");
        return;
    }
    s->frame(true);  // caches for the steady frames, and a first run of every program
    for (auto _ : state) state.SetIterationTime(s->frame(rebuild) / 1000.0);
    state.SetLabel(rebuild ? "rebuilds the caches" : "steady");
}

}  // namespace

BENCHMARK(preview_frame)->Arg(0)->Arg(1)->ArgName("rebuild")->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete session();
    return 0;
}
