// The viewport's 3D preview, timed on the machine's GL driver: a 1024-texel terrain (a synthetic relief
// uploaded as its heightmap) seen by a 1280 x 720 viewport. Two frames are timed, each recorded and
// executed to completion (glFinish): a steady frame (the water texture, which every terrain frame
// rewrites, and the preview render) and a frame that also rebuilds the caches of a changed heightmap
// (the maximum-height pyramid in two phases, the normals and the shadow). Reported in milliseconds per
// frame. The final render of a Renderer node is timed the same way in each render mode, with and without
// detail textures: one sample per pixel (and, in Lightmap mode, one slice of the light map) after the
// caches and the atmosphere's tables were built; then with fog and water on (the water program), and the
// final planet render of an octahedral heightmap at planet resolution 1024. Needs a display (DISPLAY)
// with an OpenGL 4.5 driver.
//
// The frame driver is bypassed: the programs of these passes are resolved here and the pass procedures
// called in the driver's order.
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
#include "relvyn/nodes/node_renderer.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/terrain/capture.h"
#include "relvyn/terrain/engine.h"
#include "relvyn/terrain/terrain.h"
#include "relvyn/terrain/terrain_atmosphere.h"
#include "relvyn/terrain/terrain_render.h"
#include "relvyn/terrain/terrain_render_final.h"
#include "relvyn/terrain/terrain_render_passes.h"
#include "terrain_bench_session.h"

namespace {

using namespace bench;

constexpr u32 WORK_RESOLUTION = 1024;
constexpr u32 PLANET_RESOLUTION = 1024;
constexpr std::array<i32, 2> VIEWPORT = {1280, 720};

// The terrain session with the viewport's programs resolved and a heightmap of its own.
class Session : public Terrain_Session {
public:
    bool start(u32 resolution, std::array<i32, 2> viewport) {
        return Terrain_Session::start(resolution, viewport, PLANET_RESOLUTION) && resolve_programs();
    }

    // Program `index` of a technique's configuration.
    qri::Technique_Program* program(std::string_view name, u32 index, const char* configuration = "FOR_MAIN") {
        qri::Technique* t = qri::find_technique(&qri_, name);
        if (!t) return nullptr;
        qri::Technique_Configuration* c = t->configurations.lookup(configuration);
        return c ? qri::technique_configuration_get_program(*c, index) : nullptr;
    }

    // The programs of the timed passes, built before any timing.
    bool resolve_programs() {
        tc_.acceleration_programs = {program("compute_render_acceleration_0", 0), program("compute_render_acceleration_1", 0)};
        tc_.normal_program = program("compute_normal", 0);
        tc_.water_normal_program = program("compute_water_normal", 0);
        tc_.shadow_program = program("compute_shadow", 0);
        preview_ = program("render_preview_3D", 1);  // USE_HEIGHTMAP
        tc_.lightmap_program = program("compute_lightmap", 0);
        for (u32 row = 0; row < 6; ++row) tc_.final_3D_programs[row][0] = program("render_final_3D", row);
        for (u32 row = 0; row < 2; ++row) tc_.final_3D_programs[row][1] = program("render_final_3D", row, "FOR_MAIN_WATER");
        tc_.final_planet_3D_programs[0] = program("render_final_planet_3D", 0);
        for (qri::Technique_Program* p : {tc_.final_3D_programs[0][1], tc_.final_3D_programs[1][1], tc_.final_planet_3D_programs[0],tc_.acceleration_programs[0], tc_.acceleration_programs[1], tc_.normal_program,
                                          tc_.water_normal_program, tc_.shadow_program, preview_, tc_.lightmap_program,
                                          tc_.final_3D_programs[0][0], tc_.final_3D_programs[1][0], tc_.final_3D_programs[2][0],
                                          tc_.final_3D_programs[3][0], tc_.final_3D_programs[4][0], tc_.final_3D_programs[5][0]}) {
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
        // The planet's octahedral heightmap: the same relief, scaled to the planet size.
        const u32 m = PLANET_RESOLUTION;
        planet_heightmap_ = qri::create_texture(&qri_, m, m, qri::Texture_Format::R_F32, qri::Texture_Usage::STATIC, 1, "Bench planet");
        if (!planet_heightmap_) return false;
        for (int i = 0; i < 3; ++i) qri::execute(&qri_);
        if (m != n) rgba.assign(4u * m * m, 1.0f);
        for (u32 y = 0; y < m; ++y)
            for (u32 x = 0; x < m; ++x) {
                const f32 u = (f32)x / (f32)m, v = (f32)y / (f32)m;
                rgba[4u * (y * m + x)] = 0.5f + 0.5f * std::sin(u * 31.0f) * std::cos(v * 23.0f);
            }
        glTextureSubImage2D(static_cast<GLuint>(planet_heightmap_->handle), 0, 0, 0, (GLsizei)m, (GLsizei)m, GL_RGBA, GL_FLOAT,
                            rgba.data());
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

    // One final frame of the Renderer in `mode`, with or without details, after the caches and the
    // atmosphere's tables; milliseconds.
    f64 final_frame(nodes::Render_Mode mode, bool details, bool fog_and_water = false) {
        if (!renderer_) {
            renderer_ = graph::new_node<nodes::Node_Renderer>(&registry_);
            if (!renderer_) return 0;
            terrain::render_acceleration(&tc_, heightmap_);
            terrain::render_normals(&tc_, heightmap_);
            terrain::render_water_normals(&tc_);
            terrain::render_shadows(&tc_, renderer_, nodes::MIP_Accuracy_Extended::max);
            if (tc_.atmosphere.ctx) terrain::atmosphere_frame_update(&tc_.atmosphere, renderer_);
            qri::execute(&qri_);
            glFinish();
        }
        renderer_->render_mode = mode;
        renderer_->render_details = details;
        renderer_->fog_active = fog_and_water;
        renderer_->water_rendering = fog_and_water;
        renderer_->water_height = 300;  // metres of the 2048 m terrain
        terrain::Render_Frame f;
        f.render_heightmap = heightmap_;
        f.filtering = true;
        f.graph_renderer = f.active_renderer = renderer_;
        f.frame_id = ++frame_id_;
        const Clock::time_point t0 = Clock::now();
        tc_.renderHDR_index = 1 - tc_.renderHDR_index;
        if (mode == nodes::Render_Mode::Lightmap)
            f.lightmap_progress = terrain::render_lightmap(&tc_, renderer_, f.frame_id, heightmap_, nullptr, nullptr);
        const usize row = (usize)mode + (details ? 3 : 0);
        terrain::final_render_pass(&tc_, f, tc_.final_3D_programs[row][fog_and_water ? 1 : 0], false);
        tc_.accumulation_index += 1;
        tc_.accumulation_count += 1;
        qri::execute(&qri_);
        glFinish();
        return std::chrono::duration<f64, std::milli>(Clock::now() - t0).count();
    }

    // One final frame of the planet seen from 160 units; milliseconds.
    f64 planet_frame() {
        if (!renderer_) final_frame(nodes::Render_Mode::Raymarching, false);
        renderer_->render_mode = nodes::Render_Mode::Raymarching;
        renderer_->render_details = false;
        renderer_->fog_active = false;
        renderer_->water_rendering = false;
        terrain::Viewport_Camera saved = tc_.camera;
        terrain::Viewport_Camera& c = tc_.camera;
        c.position = {0.0f, -160.0f, 0.0f};
        c.forward = {0.0f, 1.0f, 0.0f};
        c.right = {1.0f, 0.0f, 0.0f};
        c.up = {0.0f, 0.0f, 1.0f};
        terrain::Render_Frame f;
        f.planet = true;
        f.render_heightmap = planet_heightmap_;
        f.filtering = true;
        f.graph_renderer = f.active_renderer = renderer_;
        f.frame_id = ++frame_id_;
        const Clock::time_point t0 = Clock::now();
        tc_.renderHDR_index = 1 - tc_.renderHDR_index;
        terrain::final_render_pass(&tc_, f, tc_.final_planet_3D_programs[0], false);
        tc_.accumulation_index += 1;
        tc_.accumulation_count += 1;
        qri::execute(&qri_);
        glFinish();
        const f64 ms = std::chrono::duration<f64, std::milli>(Clock::now() - t0).count();
        tc_.camera = saved;
        return ms;
    }

    ~Session() {
        if (renderer_) graph::delete_node(&renderer_->node.node);
        if (heightmap_) qri::destroy_texture(heightmap_);
        if (planet_heightmap_) qri::destroy_texture(planet_heightmap_);
    }

private:
    qri::Technique_Program* preview_ = nullptr;
    qri::Texture* heightmap_ = nullptr;
    qri::Texture* planet_heightmap_ = nullptr;
    nodes::Node_Renderer* renderer_ = nullptr;
    u64 frame_id_ = 0;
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

void final_frame(benchmark::State& state) {
    const auto mode = static_cast<nodes::Render_Mode>(state.range(0));
    const bool details = state.range(1) != 0;
    Session* s = session();
    if (!s) {
        state.SkipWithError("the GL session could not start");
        return;
    }
    s->final_frame(mode, details);  // a first run of the programs
    for (auto _ : state) state.SetIterationTime(s->final_frame(mode, details) / 1000.0);
    static const char* const names[] = {"Raymarching", "Pathtracing", "Lightmap"};
    state.SetLabel(std::string(names[state.range(0)]) + (details ? ", details" : ""));
}

BENCHMARK(final_frame)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"mode", "details"})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void final_frame_fog_water(benchmark::State& state) {
    const auto mode = static_cast<nodes::Render_Mode>(state.range(0));
    Session* s = session();
    if (!s) {
        state.SkipWithError("the GL session could not start");
        return;
    }
    s->final_frame(mode, false, true);  // a first run of the programs
    for (auto _ : state) state.SetIterationTime(s->final_frame(mode, false, true) / 1000.0);
    static const char* const names[] = {"Raymarching", "Pathtracing"};
    state.SetLabel(std::string(names[state.range(0)]) + ", fog and water");
}

BENCHMARK(final_frame_fog_water)->Arg(0)->Arg(1)->ArgName("mode")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void final_planet_frame(benchmark::State& state) {
    Session* s = session();
    if (!s) {
        state.SkipWithError("the GL session could not start");
        return;
    }
    s->planet_frame();  // a first run of the program
    for (auto _ : state) state.SetIterationTime(s->planet_frame() / 1000.0);
    state.SetLabel("planet resolution 1024");
}

BENCHMARK(final_planet_frame)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete session();
    return 0;
}
