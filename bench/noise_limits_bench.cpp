// The Noise node beside the limits of this machine, in one interleaved series: how long the terrain
// engine takes to make the default Noise heightmap, next to (a) the floor of the same OpenGL driver, a
// bare 13-octave gradient-noise fBm compute kernel with a cheap integer hash in the same GL context at
// the same size, and (b) a CPU noise library filling the same map on all cores, run as an external
// program (its path given with --peer) so that none of its code is part of this project.
//
// Per round and work resolution (rounds after one uncounted warm-up round, the order of the resolutions
// reversed on odd rounds):
//   start-up   the engine's first frame before any node exists, as the application runs it before a
//              graph is there: the engine's own textures, buffers and tables are made
//   converge   then the graph Noise -> Renderer over a 2048 m terrain, the frame loop of the application,
//              from its first frame to the frame after which no node has work left; the session's home
//              folder is kept across rounds, so the engine's program binary cache is warm
//   first      start-up plus converge: a fresh engine's wait for its first terrain
//   dispatch   the sum of the session's compute dispatches, each timed with a glFinish after it
//   change     the wait after an edit: the Noise node's seed changed, the graph run again to convergence
//              in the same session (programs built, textures made)
//   bare       the graph run once more after another seed change, every dispatch issued a second time
//              right after the engine's and timed alone: the bare work of each dispatch; "noise" is the
//              bare level-0 Noise dispatch, "sum" all of them
//   floor      the fBm kernel: median of --runs dispatches, each with a glFinish, after an untimed one
//   fresh      the fBm kernel once more in a GL context made for it alone: its machine code built by an
//              untimed one-group dispatch, then the first full-size dispatch ("fresh_first") and the
//              median of --runs after it; first/floor is how much slower the first full dispatch of a
//              fresh context runs on this driver and machine, with no engine code involved
//   peer       the peer program's median multi-threaded fill ("mode=mt" line) at the same size
// Reported: a line per round and resolution, then per resolution the medians over the rounds of the
// times and of the per-round ratios noise/floor, noise/peer, converge/floor, converge/peer,
// converge/sum of bare dispatches and change/sum of bare dispatches; and converge and change against
// the dispatch time of their own run (the engine's overhead, robust to a load that changes between runs).
//
//   noise_limits_bench [--rounds N] [--runs N] [--sizes 1024,2048] [--peer PATH] [--home DIR]
//
// The heap is put on huge pages as the application's is (glibc.malloc.hugetlb, see core/huge_pages.h);
// GLIBC_TUNABLES=glibc.malloc.hugetlb=0 measures without them.
//
// Needs a display (DISPLAY) with an OpenGL 4.5 driver. Build with -DRELVYN_BENCH=ON in a Release build
// directory of its own; the numbers of a sanitized build mean nothing.
#include <SDL.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/huge_pages.h"
#include "graph/graph.h"
#include "qio/qio.h"
#include "qri/backend_gl.h"
#include "qri/context.h"
#include "qri/hot_reload.h"
#include "qri/technique.h"
#include "qts/qts.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_renderer.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/terrain/capture.h"
#include "relvyn/terrain/engine.h"
#include "relvyn/terrain/terrain.h"

namespace {

namespace nodes = relvyn::nodes;
namespace terrain = relvyn::terrain;
using Clock = std::chrono::steady_clock;

constexpr u32 TERRAIN_METERS = 2048;

f64 ms_since(Clock::time_point t0) { return std::chrono::duration<f64, std::milli>(Clock::now() - t0).count(); }

f64 median(std::vector<f64> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// ---- Dispatch timing through the backend's GL function table --------------------------------------

struct Dispatch_Timing {
    PFNGLDISPATCHCOMPUTEPROC real = nullptr;
    bool repeat = false;
    u32 resolution = 0;
    f64 dispatch_ms = 0;  // engine dispatches, each with a glFinish
    f64 bare_ms = 0;      // repeats, each timed alone
    f64 noise_bare_ms = -1;
} g_timing;

void APIENTRY timed_dispatch_compute(GLuint x, GLuint y, GLuint z) {
    const auto t0 = Clock::now();
    g_timing.real(x, y, z);
    glFinish();
    g_timing.dispatch_ms += ms_since(t0);
    if (!g_timing.repeat) return;
    const auto t1 = Clock::now();
    g_timing.real(x, y, z);
    glFinish();
    const f64 ms = ms_since(t1);
    g_timing.bare_ms += ms;
    // The Noise pass is the first full-resolution dispatch of the run (8 x 8 texels per group).
    if (g_timing.noise_bare_ms < 0 && x * 8 >= g_timing.resolution && y * 8 >= g_timing.resolution && z == 1)
        g_timing.noise_bare_ms = ms;
}

// ---- The floor: a bare fBm kernel on the same driver -----------------------------------------------

const char* FLOOR_FBM_SOURCE = R"(#version 450
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(r32f, binding = 0) uniform writeonly image2D u_out;
layout(location = 0) uniform vec2 u_inv_size;
layout(location = 1) uniform float u_scale;
layout(location = 2) uniform int u_octaves;
layout(location = 3) uniform uint u_seed;

uint lattice_hash(uvec2 c, uint seed) {
    uint h = (c.x * 0x8da6b343u) ^ (c.y * 0xd8163841u) ^ seed;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    return h;
}

vec2 lattice_gradient(uvec2 c, uint seed) {
    uint h = lattice_hash(c, seed);
    return vec2(float(h & 0xffffu), float(h >> 16)) * (2.0 / 65535.0) - 1.0;
}

float gradient_noise(vec2 p, uint seed) {
    vec2 i = floor(p);
    vec2 f = p - i;
    uvec2 c = uvec2(ivec2(i));
    float a = dot(lattice_gradient(c, seed), f);
    float b = dot(lattice_gradient(c + uvec2(1u, 0u), seed), f - vec2(1.0, 0.0));
    float d = dot(lattice_gradient(c + uvec2(0u, 1u), seed), f - vec2(0.0, 1.0));
    float e = dot(lattice_gradient(c + uvec2(1u, 1u), seed), f - vec2(1.0, 1.0));
    vec2 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
    return mix(mix(a, b, u.x), mix(d, e, u.x), u.y);
}

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_out)))) return;
    vec2 p = (vec2(index) * u_inv_size - 0.5) / u_scale + 0.5;
    const mat2 R = mat2(0.4258, -0.9048, 0.9048, 0.4258);
    float nz = 0.001, weight = 0.5, total = 0.001;
    for (int i = 0; i < u_octaves; i++) {
        nz += weight * (0.5 + 0.5 * gradient_noise(p, u_seed + uint(i)));
        total += weight;
        p = (p * R) * 2.02;
        weight *= 0.5;
    }
    imageStore(u_out, index, vec4(nz / total, 0.0, 0.0, 1.0));
}
)";

struct Floor_Times {
    f64 first_ms = 0;   // the first full-size dispatch after the machine code was built
    f64 median_ms = 0;  // median of the `runs` dispatches after it
};

// The fBm kernel at size x size in the current context: a one-group dispatch first, untimed (the driver
// builds the machine code there), then the first full-size dispatch and `runs` more, each with a
// glFinish. All zero when the kernel cannot be built.
Floor_Times floor_fbm(u32 size, int runs) {
    Floor_Times t;
    const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
    glShaderSource(shader, 1, &FLOOR_FBM_SOURCE, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    const GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    glDeleteShader(shader);
    if (!ok || !linked) {
        glDeleteProgram(program);
        return t;
    }
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, GL_R32F, (GLsizei)size, (GLsizei)size);
    glUseProgram(program);
    glBindImageTexture(0, texture, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R32F);
    glUniform2f(0, 1.0f / (f32)size, 1.0f / (f32)size);
    glUniform1f(1, 1280.0f / 2048.0f);
    glUniform1i(2, 13);
    glUniform1ui(3, 0u);
    glDispatchCompute(1, 1, 1);
    glFinish();
    const GLuint groups = (size + 7) / 8;
    const auto t0 = Clock::now();
    glDispatchCompute(groups, groups, 1);
    glFinish();
    t.first_ms = ms_since(t0);
    std::vector<f64> times;
    for (int r = 0; r < runs; ++r) {
        const auto t1 = Clock::now();
        glDispatchCompute(groups, groups, 1);
        glFinish();
        times.push_back(ms_since(t1));
    }
    t.median_ms = median(times);
    glUseProgram(0);
    glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R32F);
    glDeleteTextures(1, &texture);
    glDeleteProgram(program);
    return t;
}

// The fBm kernel in a GL context of its own, made for it and nothing else: how much slower the first
// full-size dispatch of a fresh context runs than the ones after it on this driver and machine, with no
// engine involved. The engine's converge run starts in such a context; the bare repeats do not.
Floor_Times floor_fbm_fresh_context(u32 size, int runs) {
    Floor_Times t;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return t;
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    if (SDL_Window* window = SDL_CreateWindow("relvyn-limits-floor", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64,
                                              48, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS)) {
        if (SDL_GLContext context = SDL_GL_CreateContext(window)) {
            t = floor_fbm(size, runs);
            SDL_GL_MakeCurrent(window, nullptr);
            SDL_GL_DeleteContext(context);
        }
        SDL_DestroyWindow(window);
    }
    SDL_Quit();
    return t;
}

// ---- The peer: an external program --------------------------------------------------------------

// The "mode=mt" median of the peer program at the size, 0 when there is none.
f64 peer_mt_ms(const std::string& peer, u32 size, int runs) {
    if (peer.empty()) return 0;
    const std::string command = "'" + peer + "' " + std::to_string(runs) + " " + std::to_string(size);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return 0;
    char line[1024];
    f64 ms = 0;
    while (std::fgets(line, sizeof line, pipe)) {
        if (!std::strstr(line, "mode=mt ")) continue;
        if (const char* m = std::strstr(line, "median_ms=")) ms = std::atof(m + 10);
    }
    pclose(pipe);
    return ms;
}

// ---- The engine session -------------------------------------------------------------------------

// Stands in for a technique the shader archive does not hold (the capture and model-drawing ones the
// engine looks up at start-up): a variant configuration with empty programs.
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

struct Run {
    i64 frames = 0;
    f64 seconds = 0;
    bool settled = false;
};

class Session {
public:
    bool start(u32 resolution, const std::string& home) {
        std::string pattern = (std::filesystem::temp_directory_path() / "relvyn-limits-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return false;
        folder_ = pattern;
        std::filesystem::create_directories(home);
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
        const std::pair<const char*, std::string> mounts[] = {{"home", home}, {"exe", folder_ + "/exe"}};
        for (const auto& [name, path] : mounts) {
            auto [m, ok] = qio::mount(vfs_, name, rw, &qio::path_operations,
                                      qio::Mount_Request::from_string(qio::File_Flag::READ | qio::File_Flag::WRITE, path));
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
        window_ = SDL_CreateWindow("relvyn-limits", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 48,
                                   SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
        if (!window_) return false;
        qri::Backend_Options options;
        options.window = window_;
        options.qts_ctx = &tasks_;
        options.qio_ctx = vfs_;
        const std::vector<std::string> modules = {"simulator/modules", "render/modules", "terrain/modules"};
        const std::vector<std::string> techniques = {"simulator/techniques", "render/techniques", "terrain/techniques"};
        if (!qri::init(&qri_, "qri-gl", modules, techniques, options)) return false;
        qri_started_ = true;
        // No hot-reload passes: a pass would drop the in-memory techniques added below mid-run.
        qri::hot_reload_stop(&qri_);
        auto* gl = static_cast<qri::GL_Context*>(qri_.backend_ctx);
        g_timing.real = gl->gl.DispatchCompute;
        gl->gl.DispatchCompute = timed_dispatch_compute;
        add_placeholder_technique(&qri_, "capture", terrain::CAPTURE_TMO_COUNT);
        add_placeholder_technique(&qri_, "render_model", 1);

        nodes::register_node_types(&registry_);
        graph_.registry = &registry_;
        terrain::terrain_init(&tc_, terrain::Terrain_Services{&qri_, nullptr, nullptr}, &graph_,
                              {TERRAIN_METERS, TERRAIN_METERS, TERRAIN_METERS}, {64, 48},
                              (f32)TERRAIN_METERS / (f32)resolution, 64);
        if (!tc_.initialized || tc_.work_resolution[0] != resolution) return false;
        // The engine's start-up frame, with no graph yet.
        const Clock::time_point start = Clock::now();
        ++frame_;
        terrain::terrain_update(&tc_, frame_, 0, 0);
        qri::execute(&qri_);
        glFinish();
        startup_seconds = std::chrono::duration<f64>(Clock::now() - start).count();
        return true;
    }

    f64 startup_seconds = 0;

    // The graph Noise -> Renderer, made on the first call; later calls change the Noise node's seed, as
    // an edit in the node editor does, and run the graph again.
    Run run() {
        Run r;
        if (!noise_) {
            noise_ = graph::new_node<nodes::Node_Heightmap_Noise>(&registry_);
            renderer_ = graph::new_node<nodes::Node_Renderer>(&registry_);
            if (!noise_ || !renderer_) return r;
            graph::add_node_without_selecting(&graph_, &noise_->node.node);
            graph::add_node_without_selecting(&graph_, &renderer_->node.node);
            if (!graph::link_pin(&registry_, noise_->node.node.outputs[0], renderer_->node.node.inputs[0]).ok) return r;
        } else {
            noise_->seed = noise_->seed == 0 ? 0.5 : 0;
        }
        const Clock::time_point start = Clock::now();
        for (u64 i = 0; i < 100000 && !r.settled; ++i) {
            ++frame_;
            graph::update_graph(&graph_, 0.0);
            terrain::terrain_update(&tc_, frame_, renderer_->node.node.id, 0);
            qri::execute(&qri_);
            glFinish();
            ++r.frames;
            r.settled = !noise_->node.has_to_update && !renderer_->node.has_to_update;
        }
        r.seconds = std::chrono::duration<f64>(Clock::now() - start).count();
        return r;
    }

    ~Session() {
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
    nodes::Node_Heightmap_Noise* noise_ = nullptr;
    nodes::Node_Renderer* renderer_ = nullptr;
    u64 frame_ = 0;
};

struct Round_Result {
    f64 startup_ms = 0, converge_ms = 0, dispatch_ms = 0, change_ms = 0, change_dispatch_ms = 0, bare_sum_ms = 0, noise_ms = 0,
        floor_ms = 0, fresh_first_ms = 0, fresh_ms = 0, peer_ms = 0;
    i64 frames = 0;
    bool ok = false;
};

Round_Result measure(u32 size, const std::string& home, const std::string& peer, int runs) {
    Round_Result r;
    {
        Session session;
        if (!session.start(size, home)) {
            std::fprintf(stderr, "the GL session could not start at %u\n", size);
            return r;
        }
        r.startup_ms = session.startup_seconds * 1000.0;
        g_timing.resolution = size;
        g_timing.repeat = false;
        g_timing.dispatch_ms = g_timing.bare_ms = 0;
        g_timing.noise_bare_ms = -1;
        const Run converge = session.run();
        r.converge_ms = converge.seconds * 1000.0;
        r.frames = converge.frames;
        r.dispatch_ms = g_timing.dispatch_ms;
        g_timing.dispatch_ms = 0;
        const Run change = session.run();
        r.change_ms = change.seconds * 1000.0;
        r.change_dispatch_ms = g_timing.dispatch_ms;
        g_timing.repeat = true;
        const Run again = session.run();
        g_timing.repeat = false;
        r.bare_sum_ms = g_timing.bare_ms;
        r.noise_ms = g_timing.noise_bare_ms;
        r.floor_ms = floor_fbm(size, runs).median_ms;
        r.ok = converge.settled && change.settled && again.settled && r.noise_ms > 0 && r.floor_ms > 0;
    }
    const Floor_Times fresh = floor_fbm_fresh_context(size, runs);
    r.fresh_first_ms = fresh.first_ms;
    r.fresh_ms = fresh.median_ms;
    r.ok = r.ok && r.fresh_ms > 0;
    r.peer_ms = peer_mt_ms(peer, size, runs);
    return r;
}

f64 ratio(f64 a, f64 b) { return b > 0 ? a / b : 0; }

}  // namespace

int main(int argc, char** argv) {
    core::relaunch_with_huge_page_heap(argv);
    int rounds = 5, runs = 7;
    std::vector<u32> sizes = {1024, 2048};
    std::string peer, home;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--rounds") rounds = std::max(1, std::atoi(value().c_str()));
        else if (a == "--runs") runs = std::max(1, std::atoi(value().c_str()));
        else if (a == "--peer") peer = value();
        else if (a == "--home") home = value();
        else if (a == "--sizes") {
            sizes.clear();
            std::string list = value();
            for (usize p = 0; p < list.size();) {
                const usize q = std::min(list.find(',', p), list.size());
                if (const int s = std::atoi(list.substr(p, q - p).c_str()); s >= 8) sizes.push_back((u32)s);
                p = q + 1;
            }
        } else {
            std::fprintf(stderr,
                         "usage: %s [--rounds N] [--runs N] [--sizes 1024,2048] [--peer PATH] [--home DIR]\n",
                         argv[0]);
            return 2;
        }
    }
    if (sizes.empty()) return 2;
    std::string temp_home;
    if (home.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "relvyn-limits-home-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return 1;
        home = temp_home = pattern;
    }
    if (!peer.empty() && access(peer.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "the peer program %s cannot be run\n", peer.c_str());
        return 1;
    }
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    std::printf("noise_limits rounds=%d runs=%d peer=%s GLIBC_TUNABLES=%s\n", rounds, runs,
                peer.empty() ? "none" : peer.c_str(), tunables ? tunables : "");

    std::map<u32, std::vector<Round_Result>> results;
    for (int round = 0; round <= rounds; ++round) {  // round 0 warms the caches and is not counted
        std::vector<u32> order = sizes;
        if (round % 2) std::reverse(order.begin(), order.end());
        for (u32 size : order) {
            const Round_Result r = measure(size, home, peer, runs);
            if (!r.ok) {
                std::fprintf(stderr, "round %d at %u failed\n", round, size);
                return 1;
            }
            std::printf("round=%d size=%u startup_ms=%.1f converge_ms=%.1f frames=%lld dispatch_ms=%.1f change_ms=%.1f "
                        "change_dispatch_ms=%.1f bare_sum_ms=%.1f noise_ms=%.1f floor_ms=%.2f fresh_first_ms=%.2f fresh_ms=%.2f "
                        "peer_mt_ms=%.2f%s\n",
                        round, size, r.startup_ms, r.converge_ms, (long long)r.frames, r.dispatch_ms, r.change_ms,
                        r.change_dispatch_ms, r.bare_sum_ms, r.noise_ms, r.floor_ms, r.fresh_first_ms, r.fresh_ms, r.peer_ms,
                        round == 0 ? " (warm-up)" : "");
            std::fflush(stdout);
            if (round > 0) results[size].push_back(r);
        }
    }

    std::printf("\nmedians over %d rounds (ratios: median of the per-round ratios)\n", rounds);
    std::printf("%6s %11s %9s %9s %9s %9s %9s | %11s %10s %14s %13s %13s %11s\n", "size", "converge_ms",
                "change_ms", "bare_sum", "noise_ms", "floor_ms", "peer_ms", "noise/floor", "noise/peer",
                "converge/floor", "converge/peer", "converge/bare", "change/bare");
    std::printf("(converge/bare and change/bare against the bare sum of another run; the same against the\n"
                " dispatches of their own run: converge/own, change/own)\n");
    for (u32 size : sizes) {
        const std::vector<Round_Result>& v = results[size];
        auto med = [&](auto f) {
            std::vector<f64> x;
            for (const Round_Result& r : v) x.push_back(f(r));
            return median(x);
        };
        std::printf("%6u %11.1f %9.1f %9.1f %9.1f %9.2f %9.2f | %11.2f %10.2f %14.2f %13.2f %13.3f %11.3f\n", size,
                    med([](const Round_Result& r) { return r.converge_ms; }),
                    med([](const Round_Result& r) { return r.change_ms; }),
                    med([](const Round_Result& r) { return r.bare_sum_ms; }),
                    med([](const Round_Result& r) { return r.noise_ms; }),
                    med([](const Round_Result& r) { return r.floor_ms; }),
                    med([](const Round_Result& r) { return r.peer_ms; }),
                    med([](const Round_Result& r) { return ratio(r.noise_ms, r.floor_ms); }),
                    med([](const Round_Result& r) { return ratio(r.noise_ms, r.peer_ms); }),
                    med([](const Round_Result& r) { return ratio(r.converge_ms, r.floor_ms); }),
                    med([](const Round_Result& r) { return ratio(r.converge_ms, r.peer_ms); }),
                    med([](const Round_Result& r) { return ratio(r.converge_ms, r.bare_sum_ms); }),
                    med([](const Round_Result& r) { return ratio(r.change_ms, r.bare_sum_ms); }));
        std::printf("%6s start-up %.1f ms  first %.1f ms  first/bare %.3f  converge/own %.3f  change/own %.3f  "
                    "frames %.0f\n", "", med([](const Round_Result& r) { return r.startup_ms; }),
                    med([](const Round_Result& r) { return r.startup_ms + r.converge_ms; }),
                    med([](const Round_Result& r) { return ratio(r.startup_ms + r.converge_ms, r.bare_sum_ms); }),
                    med([](const Round_Result& r) { return ratio(r.converge_ms, r.dispatch_ms); }),
                    med([](const Round_Result& r) { return ratio(r.change_ms, r.change_dispatch_ms); }),
                    med([](const Round_Result& r) { return (f64)r.frames; }));
        std::printf("%6s fresh context: floor first %.2f ms  floor %.2f ms  first/floor %.3f\n", "",
                    med([](const Round_Result& r) { return r.fresh_first_ms; }),
                    med([](const Round_Result& r) { return r.fresh_ms; }),
                    med([](const Round_Result& r) { return ratio(r.fresh_first_ms, r.fresh_ms); }));
    }
    if (!temp_home.empty()) std::filesystem::remove_all(temp_home);
    return 0;
}
