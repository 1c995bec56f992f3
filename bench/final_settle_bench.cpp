// Where the final render stops, and how far its picture then lies from the one of FINAL_SAMPLE_CAP
// samples (the count every run took before the render measured its own picture): the default project
// (the file the built-in one is made from) in the 3D view of the program's default window (850 x 812
// pixels), its terrain computed and its camera, viewport quality and temporal anti-aliasing as the
// program has them, driven through the frame driver with the program's pass table as the application
// drives it. For each render mode (the project's ray marching, then path tracing and the light map):
// frames from a restart until the render stops by itself (the samples it took, the seconds), then the
// same restart (the same frame ids, so the same seeds) with the run fixed at the cap. The two pictures
// (`main_render`, the tone-mapped view) are compared at full size and at half size (2 x 2 pixels
// averaged, as a person looking at the whole view sees them): the mean of the colour channels'
// difference in levels, the 99th percentile and the largest of the pixels' largest channel difference.
// Beside them, the same figures for two runs fixed at the cap from other frame ids (other seeds): how far
// two pictures of the cap's samples lie apart by their noise alone.
// With RELVYN_BENCH_DUMP=<folder> the pictures are written there (<mode>_settled.rgba, <mode>_cap.rgba,
// <mode>_cap_other_seeds.rgba).
//
// Needs a display (DISPLAY) with an OpenGL 4.5 driver. Build with -DRELVYN_BENCH=ON in a Release build
// directory of its own; the numbers of a sanitized build mean nothing.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "relvyn/app/terrain_frame.h"
#include "relvyn/config/settings.h"
#include "relvyn/nodes/node_renderer.h"
#include "relvyn/project/project.h"
#include "relvyn/terrain/terrain_render.h"
#include "relvyn/terrain/terrain_render_converge.h"
#include "terrain_bench_session.h"

namespace {

using namespace bench;
using relvyn::terrain::Picture_Difference;

constexpr i32 VIEW_W = 850, VIEW_H = 812;

class Project_Session : public Terrain_Session {
public:
    bool start(const std::string& path) {
        if (!Terrain_Session::start(64, {VIEW_W, VIEW_H})) return false;
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        relvyn::project_environment() = relvyn::Project_Environment{};
        relvyn::project_environment().registry = &registry_;
        relvyn::Project_Load_Result loaded =
            relvyn::load_project_from_bytes({reinterpret_cast<const u8*>(bytes.data()), bytes.size()});
        if (!loaded.ok) return false;
        project_ = loaded.project;
        for (graph::Node* n : project_->graph->nodes)
            if (auto* r = graph::node_as<nodes::Node_Renderer>(n)) renderer_ = r;
        if (!renderer_) return false;
        // The terrain computed, as the program's frames compute it.
        for (int i = 0; i < 100000 && !settled(); ++i) frame(false);
        return settled();
    }

    ~Project_Session() {
        for (int i = 0; i < 3; ++i) qri::execute(&qri_);
        terrain::terrain_fini(&tc_);
        if (project_) relvyn::delete_project(project_);
        relvyn::project_environment() = relvyn::Project_Environment{};
    }

    // One frame as the application runs it: the engine's restart when the project's terrain differs,
    // the graph, the budgeted terrain update, the camera and the viewport render; executed and waited for.
    void frame(bool render = true) {
        terrain::terrain_update_all(&tc_, project_->settings, project_->graph);
        graph::update_graph(project_->graph, 0.0);
        terrain::terrain_update(&tc_, ++frame_, project_->viewed_node, (i64)project_->viewed_node_output);
        if (render) {
            const relvyn::Render_Quality_Settings& quality = settings_.viewport_render_quality;
            terrain::terrain_update_render_quality(&tc_, quality);
            const terrain::Render_View view = relvyn::update_render_camera(
                &tc_, *relvyn::viewport_camera(project_), qui::Rect{0, 0, VIEW_W, VIEW_H}, {VIEW_W, VIEW_H}, false);
            terrain::terrain_render(&tc_, frame_, quality.Shadows_resolution, quality.Heightmap_resolution, 0, false,
                                    {1, 1, 1}, {0.2f, 0.2f, 0.2f}, view, settings_.enable_temporal_aa);
        }
        qri::execute(&qri_);
        glFinish();
    }

    bool settled() const {
        for (const graph::Node* n : project_->graph->nodes)
            if (const nodes::Node* t = nodes::terrain_node(n);
                t && (t->has_to_update || t->shaders_current_queue_index < (i64)t->shaders_execution_queue.size()))
                return false;
        return tc_.initialized && !tc_.work_pending;
    }

    // From a restart at frame id `first`, frames until the render stops (the run fixed at `fixed`
    // samples, or measured for 0): the samples and the seconds.
    std::pair<i64, f64> run(u64 first, i64 fixed) {
        tc_.final_convergence.fixed_samples = fixed;
        tc_.accumulation_index = tc_.accumulation_count = 0;
        frame_ = first;
        const auto t0 = Clock::now();
        for (int i = 0; i < 100000; ++i) {
            frame();
            if (!tc_.render_work_pending && tc_.final_convergence.settled) break;
        }
        return {tc_.accumulation_index, std::chrono::duration<f64>(Clock::now() - t0).count()};
    }

    std::vector<u8> picture() {
        std::vector<u8> bytes(4u * VIEW_W * VIEW_H);
        glFinish();
        glGetTextureImage(static_cast<GLuint>(tc_.main_render->handle), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                          (GLsizei)bytes.size(), bytes.data());
        return bytes;
    }

    nodes::Node_Renderer* renderer() { return renderer_; }
    u64 frame_id() const { return frame_; }

private:
    relvyn::Project* project_ = nullptr;
    nodes::Node_Renderer* renderer_ = nullptr;
    relvyn::Application_Settings settings_;
};

// Each 2 x 2 square of pixels averaged (RGB), rounded.
std::vector<u8> half_size(const std::vector<u8>& rgba, u32 w, u32 h) {
    std::vector<u8> out(usize(w / 2) * (h / 2) * 3);
    for (u32 y = 0; y + 1 < h; y += 2)
        for (u32 x = 0; x + 1 < w; x += 2)
            for (u32 c = 0; c < 3; ++c) {
                const u32 s = rgba[4 * (y * w + x) + c] + rgba[4 * (y * w + x + 1) + c] + rgba[4 * ((y + 1) * w + x) + c] +
                              rgba[4 * ((y + 1) * w + x + 1) + c];
                out[3 * ((y / 2) * (w / 2) + x / 2) + c] = u8((s + 2) / 4);
            }
    return out;
}

void dump(const std::string& name, const std::vector<u8>& bytes) {
    if (const char* dir = std::getenv("RELVYN_BENCH_DUMP"); dir && *dir)
        std::ofstream(std::string(dir) + "/" + name + ".rgba", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void final_settle(benchmark::State& state) {
    Project_Session s;
    if (!s.start(std::string(RELVYN_SOURCE_DIR "/assets/projects/default_project.relvyn")))
        return state.SkipWithError("the default project could not be opened and computed");
    const char* names[] = {"raymarching", "pathtracing", "lightmap"};
    for (auto _ : state) {
        for (int mode = 0; mode < 3; ++mode) {
            s.renderer()->render_mode = (nodes::Render_Mode)mode;
            s.run(s.frame_id() + 1, 2);  // the mode's programs built
            const u64 first = s.frame_id() + 1000;
            const auto [samples, seconds] = s.run(first, 0);
            const std::vector<u8> settled = s.picture();
            const auto [cap_samples, cap_seconds] = s.run(first, terrain::FINAL_SAMPLE_CAP);
            const std::vector<u8> cap = s.picture();
            s.run(first + 500, terrain::FINAL_SAMPLE_CAP);
            const std::vector<u8> other = s.picture();
            dump(std::string(names[mode]) + "_settled", settled);
            dump(std::string(names[mode]) + "_cap", cap);
            dump(std::string(names[mode]) + "_cap_other_seeds", other);
            const auto figures = [&](const std::vector<u8>& a, const std::vector<u8>& b) {
                const Picture_Difference full = terrain::picture_difference(a, b, VIEW_W, VIEW_H, 4);
                const Picture_Difference half = terrain::picture_difference(
                    half_size(a, VIEW_W, VIEW_H), half_size(b, VIEW_W, VIEW_H), VIEW_W / 2, VIEW_H / 2, 3);
                char text[256];
                std::snprintf(text, sizeof text,
                              "full size mean %.2f, 99th percentile %u, largest %u; half size mean %.2f, 99th "
                              "percentile %u, largest %u",
                              full.mean, full.p99, full.max, half.mean, half.p99, half.max);
                return std::string(text);
            };
            std::printf("%-11s stops after %3lld samples (%.1f s; %lld samples: %.1f s)\n  against %lld samples: %s\n"
                        "  %lld samples against %lld of other seeds: %s\n",
                        names[mode], (long long)samples, seconds, (long long)cap_samples, cap_seconds,
                        (long long)cap_samples, figures(settled, cap).c_str(), (long long)cap_samples,
                        (long long)cap_samples, figures(cap, other).c_str());
            std::fflush(stdout);
            state.counters[std::string(names[mode]) + "_samples"] = f64(samples);
        }
    }
}
BENCHMARK(final_settle)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
