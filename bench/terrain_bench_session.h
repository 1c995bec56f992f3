#pragma once
// A terrain-engine session for benchmarks: the program's services over a hidden window, the terrain
// context at one work resolution over a 2048 m terrain, the node registry and a graph, and a frame loop
// that runs the graph as the application does until the watched nodes have no work left.
#include <SDL.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "qio/qio.h"
#include "qri/backend_gl.h"
#include "qri/context.h"
#include "qri/hot_reload.h"
#include "qri/technique.h"
#include "qts/qts.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/terrain/capture.h"
#include "relvyn/terrain/engine.h"
#include "relvyn/terrain/terrain.h"

namespace bench {

namespace nodes = relvyn::nodes;
namespace terrain = relvyn::terrain;
using Clock = std::chrono::steady_clock;

constexpr u32 TERRAIN_METERS = 2048;

// Stands in for a technique the shader archive does not hold yet (the capture and model-drawing ones
// the engine looks up at start-up): a variant configuration with empty programs.
inline void add_placeholder_technique(qri::Context* ctx, std::string_view name, usize programs) {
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

struct Result {
    i64 frames = 0;
    i64 dispatches = 0;
    f64 seconds = 0;
    f64 frame_ms = 0;
    bool settled = false;
};

// The program's services over a hidden window, the terrain context at one resolution, and the graph.
class Terrain_Session {
public:
    bool start(u32 resolution, std::array<i32, 2> viewport = {64, 48}, u32 planet_resolution = 64) {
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
                              (f32)TERRAIN_METERS / (f32)resolution, planet_resolution);
        return tc_.initialized && tc_.work_resolution[0] == resolution;
    }

    // Frames as the application runs them until none of `watched` has work left, viewing `viewed`:
    // frames, dispatches, seconds from the first frame to the last, and the median frame that worked.
    // The frame ids go on from the session's last run (the engine's ids only ever increase), so a run
    // after an edit updates what the edit changed.
    Result run_until_settled(std::initializer_list<const nodes::Node*> watched, u64 viewed) {
        Result r;
        std::vector<f64> working_ms;
        const Clock::time_point start = Clock::now();
        for (u64 i = 0; i < 100000 && !r.settled; ++i) {
            const u64 frame = ++frame_;
            const Clock::time_point f0 = Clock::now();
            graph::update_graph(&graph_, 0.0);
            terrain::terrain_update(&tc_, frame, viewed, 0);
            qri::execute(&qri_);
            glFinish();
            const f64 ms = std::chrono::duration<f64, std::milli>(Clock::now() - f0).count();
            ++r.frames;
            r.dispatches += tc_.dispatch_count;
            if (tc_.invocation_count > 0) working_ms.push_back(ms);
            r.settled = true;
            for (const nodes::Node* n : watched) r.settled = r.settled && !n->has_to_update;
        }
        r.seconds = std::chrono::duration<f64>(Clock::now() - start).count();
        if (!working_ms.empty()) {
            std::sort(working_ms.begin(), working_ms.end());
            r.frame_ms = working_ms[working_ms.size() / 2];
        }
        return r;
    }

    ~Terrain_Session() {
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

protected:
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
    u64 frame_ = 0;  // the id of the session's last frame
};


}  // namespace bench
