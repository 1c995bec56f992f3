// The viewport frame through the frame driver (`terrain_render`) with the program's own pass table, on
// the machine's GL driver: Noise -> Renderer over a 2048 m terrain at work resolution 1024, seen by a
// 1280 x 720 viewport. Each frame is recorded, executed and waited for (glFinish); milliseconds per frame,
// medians of the timed frames:
//   preview_changed  the 3D preview of the Noise node while the camera turns a little every frame (the
//                    caches stay: what every frame of a moving or edited view costs)
//   preview_still    the same view, nothing changed between frames
//   final_changed    the Renderer's final render (raymarching) while the camera turns
//   final_refining   the final render with nothing changed (it refines its picture)
// After the timed frames of each view, a fixed sequence of frames is drawn from a fixed state (the same
// frame ids, camera and settings in every run) and `main_render` is read back: its FNV-1a 64 hash is
// printed, and with RELVYN_BENCH_DUMP=<folder> its bytes are written there (<view>.rgba, 1280 x 720 x 4),
// so that two builds can be compared byte for byte: the preview after two frames, the final render in
// each render mode and with water after eight.
//
// Needs a display (DISPLAY) with an OpenGL 4.5 driver. Build with -DRELVYN_BENCH=ON in a Release build
// directory of its own; the numbers of a sanitized build mean nothing.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_renderer.h"
#include "relvyn/terrain/terrain.h"
#include "relvyn/terrain/terrain_render.h"
#include "terrain_bench_session.h"

namespace {

using namespace bench;

constexpr u32 WORK_RESOLUTION = 1024;
constexpr std::array<u32, 2> VIEWPORT = {1280, 720};

f64 median(std::vector<f64> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

class Driver_Session : public Terrain_Session {
public:
    bool start() {
        if (!Terrain_Session::start(WORK_RESOLUTION, {(i32)VIEWPORT[0], (i32)VIEWPORT[1]})) return false;
        noise_ = graph::new_node<nodes::Node_Heightmap_Noise>(&registry_);
        renderer_ = graph::new_node<nodes::Node_Renderer>(&registry_);
        if (!noise_ || !renderer_) return false;
        graph::add_node_without_selecting(&graph_, &noise_->node.node);
        graph::add_node_without_selecting(&graph_, &renderer_->node.node);
        if (!graph::link_pin(&registry_, noise_->node.node.outputs[0], renderer_->node.node.inputs[0]).ok) return false;
        renderer_->water_height = 300;  // metres of the 2048 m terrain
        run_until_settled({&noise_->node}, noise_->node.node.id);
        reset_camera();
        // The fixed sequences and the timed frames refine sample after sample: no run stops before the cap.
        tc_.final_convergence.fixed_samples = terrain::FINAL_SAMPLE_CAP;
        // Frames until every program of both views is built and a frame was tone mapped.
        for (u64 viewed : {noise_->node.node.id, renderer_->node.node.id}) {
            bool toned = false;
            for (int i = 0; i < 100000 && !toned; ++i) {
                frame(viewed);
                toned = tc_.render_timers_used[static_cast<usize>(terrain::Timed_Pass::tonemapping)];
                if (!toned) SDL_Delay(1);
            }
            if (!toned) return false;
        }
        return true;
    }

    // A camera south-west of the terrain, looking at its centre from above.
    void reset_camera() {
        terrain::Viewport_Camera& c = tc_.camera;
        c.position = {-70.0f, -110.0f, 90.0f};
        const f32 f[3] = {70.0f, 110.0f, -80.0f};
        const f32 len = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
        c.forward = {f[0] / len, f[1] / len, f[2] / len};
        const f32 rl = std::sqrt(c.forward[1] * c.forward[1] + c.forward[0] * c.forward[0]);
        c.right = {c.forward[1] / rl, -c.forward[0] / rl, 0.0f};
        c.up = {c.right[1] * c.forward[2] - c.right[2] * c.forward[1], c.right[2] * c.forward[0] - c.right[0] * c.forward[2],
                c.right[0] * c.forward[1] - c.right[1] * c.forward[0]};
        c.field_of_view = 0.9f;
    }

    // Turns the camera about the vertical axis by a tenth of a degree.
    void turn() {
        terrain::Viewport_Camera& c = tc_.camera;
        const f32 a = 0.1f * 3.14159265f / 180.0f, ca = std::cos(a), sa = std::sin(a);
        for (std::array<f32, 3>* v : {&c.forward, &c.right, &c.up}) {
            const f32 x = (*v)[0], y = (*v)[1];
            (*v)[0] = ca * x - sa * y;
            (*v)[1] = sa * x + ca * y;
        }
    }

    // One driver frame viewing `viewed`, executed and waited for; milliseconds.
    f64 frame(u64 viewed) {
        tc_.viewed_node_id = viewed;
        tc_.viewed_output = viewed == renderer_->node.node.id ? -1 : 0;
        terrain::Viewport_View view;
        view.size = VIEWPORT;
        const Clock::time_point t0 = Clock::now();
        terrain::terrain_render(&tc_, ++frame_, nodes::MIP_Accuracy_Extended::_1m, nodes::MIP_Accuracy_Extended::max, 0,
                                false, {1, 1, 1}, {0.2f, 0.2f, 0.2f}, view, false);
        qri::execute(&qri_);
        glFinish();
        return std::chrono::duration<f64, std::milli>(Clock::now() - t0).count();
    }

    // A fixed state: frame ids from `first_id`, the reset camera, the accumulation restarted.
    void fixed_state(u64 first_id) {
        frame_ = first_id;
        reset_camera();
        tc_.accumulation_index = tc_.accumulation_count = 0;
    }

    // How the final render splits its samples: bands of `rows` and a first sample of pixel size `step`
    // (0, 0: as the budget decides), or the budget fixed at `budget_ms`.
    void split(u32 rows, u32 step, f64 budget_ms = 0) {
        tc_.final_progress.fixed_rows = rows;
        tc_.final_progress.fixed_step = step;
        tc_.final_progress.fixed_budget_ms = budget_ms;
    }

    // Final frames until one draws a sample: its programs are built.
    void ready() {
        tc_.accumulation_index = tc_.accumulation_count = 0;
        samples(1);
    }

    // Final frames until `samples` whole samples are accumulated; the frames it took.
    int samples(i64 samples) {
        int frames = 0;
        while (tc_.accumulation_index < samples && frames < 100000) {
            frame(renderer_id());
            ++frames;
        }
        return frames;
    }

    // main_render's bytes; its hash printed under `name`, and the bytes written when asked.
    void read_back(const std::string& name) {
        std::vector<u8> bytes(4u * VIEWPORT[0] * VIEWPORT[1]);
        glFinish();
        glGetTextureImage(static_cast<GLuint>(tc_.main_render->handle), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                          (GLsizei)bytes.size(), bytes.data());
        u64 h = 0xcbf29ce484222325ull;
        for (u8 b : bytes) h = (h ^ b) * 0x100000001b3ull;
        std::printf("main_render %-28s %016llx\n", name.c_str(), (unsigned long long)h);
        std::fflush(stdout);
        if (const char* dir = std::getenv("RELVYN_BENCH_DUMP"); dir && *dir)
            std::ofstream(std::string(dir) + "/" + name + ".rgba", std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    u64 noise_id() const { return noise_->node.node.id; }
    u64 renderer_id() const { return renderer_->node.node.id; }
    nodes::Node_Renderer* renderer() { return renderer_; }

private:
    nodes::Node_Heightmap_Noise* noise_ = nullptr;
    nodes::Node_Renderer* renderer_ = nullptr;
};

Driver_Session* session() {
    static Driver_Session* s = nullptr;
    static bool tried = false;
    if (!tried) {
        tried = true;
        s = new Driver_Session;
        if (!s->start()) {
            delete s;
            s = nullptr;
        }
    }
    return s;
}

// Frames of one view, the camera turned before each (changed) or not (still).
void driver_frames(benchmark::State& state, bool final, bool changed) {
    Driver_Session* s = session();
    if (!s) return state.SkipWithError("the GL session could not start");
    const u64 viewed = final ? s->renderer_id() : s->noise_id();
    s->reset_camera();
    s->frame(viewed);
    s->frame(viewed);
    std::vector<f64> ms;
    for (auto _ : state) {
        if (changed) s->turn();
        const f64 t = s->frame(viewed);
        ms.push_back(t);
        state.SetIterationTime(t / 1000.0);
    }
    state.counters["median_ms"] = median(ms);
}

void preview_changed(benchmark::State& state) { driver_frames(state, false, true); }
void preview_still(benchmark::State& state) { driver_frames(state, false, false); }
void final_changed(benchmark::State& state) { driver_frames(state, true, true); }
void final_refining(benchmark::State& state) { driver_frames(state, true, false); }

// The pictures of the fixed sequences, for comparing builds.
void pictures(benchmark::State& state) {
    Driver_Session* s = session();
    if (!s) return state.SkipWithError("the GL session could not start");
    for (auto _ : state) {
        s->fixed_state(1000000);
        s->renderer()->water_rendering = false;
        for (int i = 0; i < 2; ++i) s->frame(s->noise_id());
        s->read_back("preview");
        // Each final sequence three times: whole samples every frame (every row, full resolution), the
        // samples split into bands of 72 rows after a first sample at 4 x 4 pixels, and as a 6 ms budget
        // splits them. The same eight samples give the same picture.
        struct Split {
            const char* suffix;
            u32 rows, step;
            f64 budget_ms;
        };
        const Split splits[] = {{"", VIEWPORT[1], 1, 0}, {"_bands", 72, 4, 0}, {"_budget", 0, 0, 6.0}};
        const char* modes[] = {"final_raymarching", "final_pathtracing", "final_lightmap"};
        for (const Split& split : splits) {
            s->split(split.rows, split.step, split.budget_ms);
            for (int mode = 0; mode < 3; ++mode) {
                s->renderer()->render_mode = (nodes::Render_Mode)mode;
                s->ready();
                s->fixed_state(2000000 + 1000 * (u64)mode);
                const int frames = s->samples(8);
                s->read_back(std::string(modes[mode]) + split.suffix);
                std::printf("  (%d frames)\n", frames);
            }
            s->renderer()->render_mode = nodes::Render_Mode::Raymarching;
            s->renderer()->water_rendering = true;
            s->ready();
            s->fixed_state(3000000);
            const int frames = s->samples(8);
            s->read_back(std::string("final_water") + split.suffix);
            std::printf("  (%d frames)\n", frames);
            s->renderer()->water_rendering = false;
        }
        s->split(0, 0);
    }
}

}  // namespace

BENCHMARK(preview_changed)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(preview_still)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(final_changed)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(final_refining)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(pictures)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete session();
    return 0;
}
