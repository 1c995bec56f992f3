// The viewport's 3D preview, timed on the machine's GL driver: a 1024-texel terrain (a synthetic relief
// uploaded as its heightmap) seen by a 1280 x 720 viewport. Two frames are timed, each recorded and
// executed to completion (glFinish): a steady frame (the background, the preview render and the tone
// mapping: what a frame costs whose view changed while the caches stay; the water texture is written
// once, by the session's first frame, as the frame driver does after every engine start) and a frame
// that also rebuilds the caches of a changed heightmap (the maximum-height pyramid in two phases, the
// normals and the shadow).
// Reported in milliseconds per frame. The final render of a Renderer node is timed the same way in each
// render mode, with and without detail textures: one sample per pixel (and, in Lightmap mode, one slice
// of the light map) after the caches and the atmosphere's tables were built, then the bloom and the tone
// mapping; then with fog and water on (the water program), and the final planet render of an octahedral
// heightmap at planet resolution 1024. Needs a display (DISPLAY) with an OpenGL 4.5 driver.
//
// Beside each frame's wall time, the time of each of its passes, two ways, printed as a table after the
// benchmark's iterations (medians over them):
//   timer_ms   the render interface's GPU timer of the pass (the engine's render timers, as the frame
//              driver opens them; the bloom has none in the engine and gets one of its own here), read
//              once the backend has harvested its queries, four frames later
//   bare_ms    the same frame run once more with every compute dispatch waited for before it starts and
//              after it ends (glFinish), its time summed by program: the pass's work alone
//   cpu_ms     the processor time the program's threads (the driver's among them) spent in those bare
//              dispatches: on a loaded machine the work of the pass, where bare_ms also holds the time the
//              driver's threads waited for a processor
// llvmpipe runs a compute dispatch on the CPU when it is issued but takes a timestamp when it flushes its
// draw work, so there the timers can show one pass's time under another (or 0); bare_ms is what each
// pass costs.
// "bare_sum" is the sum of the bare times, "wall" the frame's wall time; wall - bare_sum is what the
// frame spends outside the dispatches (recording, the backend's binding and upload work).
//
// The frame driver is bypassed: the programs of these passes are resolved here and the pass procedures
// called in the driver's order. Build with -DRELVYN_BENCH=ON in a Release build directory of its own;
// the numbers of a sanitized build mean nothing.
//
// With RELVYN_BENCH_NO_WATER set the preview frames leave out the water texture, so that the frame is
// the 3D pass and the tone mapping alone. With RELVYN_BENCH_DUMP set to a folder, the pictures of each
// benchmark's last frame are written there as raw bytes, so that two builds can be compared pixel by
// pixel: the viewport image (`main_render`, 8-bit RGBA, <frame>.rgba8) and the HDR render it was toned
// from (32-bit float RGBA, <frame>.rgba32f), <frame> naming the benchmark and its arguments.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "graph/graph.h"
#include "qio/qio.h"
#include "qri/backend_gl.h"
#include "qri/context.h"
#include "qri/hot_reload.h"
#include "qri/record.h"
#include "qri/technique.h"
#include "qri/texture.h"
#include "qri/timer.h"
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

f64 ms_since(Clock::time_point t0) { return std::chrono::duration<f64, std::milli>(Clock::now() - t0).count(); }

f64 median(std::vector<f64> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// ---- Dispatch timing through the backend's GL function table --------------------------------------

struct Program_Time {
    i64 dispatches = 0;
    f64 ms = 0;
    f64 cpu_ms = 0;
};

// Processor time of the whole process (all its threads), milliseconds.
f64 process_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return f64(t.tv_sec) * 1000.0 + f64(t.tv_nsec) / 1e6;
}

struct Dispatch_Timing {
    PFNGLDISPATCHCOMPUTEPROC real = nullptr;
    bool bare = false;  // off: the dispatches pass straight through
    std::map<GLuint, Program_Time> by_program;
} g_timing;

void APIENTRY timed_dispatch_compute(GLuint x, GLuint y, GLuint z) {
    if (!g_timing.bare) {
        g_timing.real(x, y, z);
        return;
    }
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glFinish();
    const Clock::time_point t0 = Clock::now();
    const f64 cpu0 = process_cpu_ms();
    g_timing.real(x, y, z);
    glFinish();
    Program_Time& p = g_timing.by_program[(GLuint)program];
    ++p.dispatches;
    p.ms += ms_since(t0);
    p.cpu_ms += process_cpu_ms() - cpu0;
}

// The passes of one frame: per pass (a technique's name), its timer's reading and its bare time.
struct Pass_Row {
    std::vector<f64> timer_ms;
    std::vector<f64> bare_ms;
    std::vector<f64> cpu_ms;
    i64 dispatches = 0;
};

struct Frame_Table {
    std::vector<std::pair<std::string, Pass_Row>> rows;  // in the frame's order
    std::vector<f64> wall_ms;
    std::vector<f64> bare_sum_ms;

    Pass_Row& row(const std::string& pass) {
        for (auto& [name, r] : rows)
            if (name == pass) return r;
        return rows.emplace_back(pass, Pass_Row{}).second;
    }

    void print(const std::string& title) const {
        std::printf("%s: wall %.1f ms, bare_sum %.1f ms (medians of %zu frames)\n", title.c_str(), median(wall_ms),
                    median(bare_sum_ms), wall_ms.size());
        std::printf("  %-40s %10s %10s %10s %10s\n", "pass", "timer_ms", "bare_ms", "dispatches", "cpu_ms");
        auto cell = [](const std::vector<f64>& v) {
            char text[32] = "-";
            if (!v.empty()) std::snprintf(text, sizeof text, "%.2f", median(v));
            return std::string(text);
        };
        for (const auto& [name, r] : rows)
            std::printf("  %-40s %10s %10s %10lld %10s\n", name.c_str(), cell(r.timer_ms).c_str(), cell(r.bare_ms).c_str(),
                        (long long)r.dispatches, cell(r.cpu_ms).c_str());
        std::fflush(stdout);
    }
};

// The terrain session with the viewport's programs resolved and a heightmap of its own.
class Session : public Terrain_Session {
public:
    bool start(u32 resolution, std::array<i32, 2> viewport) {
        if (!Terrain_Session::start(resolution, viewport, PLANET_RESOLUTION)) return false;
        auto* gl = static_cast<qri::GL_Context*>(qri_.backend_ctx);
        g_timing.real = gl->gl.DispatchCompute;
        gl->gl.DispatchCompute = timed_dispatch_compute;
        bloom_timer_ = qri::create_timer(&qri_, "Bloom");
        return bloom_timer_ && resolve_programs();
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
        for (qri::Technique_Program* p : {tc_.tonemapping_program, tc_.bloom_select_program, tc_.bloom_blur_programs[0],
                                          tc_.bloom_blur_programs[1], tc_.final_3D_programs[0][1], tc_.final_3D_programs[1][1], tc_.final_planet_3D_programs[0],tc_.acceleration_programs[0], tc_.acceleration_programs[1], tc_.normal_program,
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

    // The ready GPU program of a technique program (resolved before any timing).
    qri::Program* ready(qri::Technique_Program* p) {
        return p ? qri::technique_program_evaluate(&qri_, *p).program : nullptr;
    }

    // Records `pass` inside a profile span of `timer`, as the frame driver does; the timer's pass is
    // remembered under `name` for `harvest`.
    template <class F>
    void timed(const char* name, qri::Timer* timer, F&& pass) {
        const bool begun = timer && qri::profile_begin(&qri_, timer);
        pass();
        if (timer) qri::profile_end(&qri_, timer, begun);
        if (timer) timed_passes_.emplace_back(name, timer);
    }

    // The background clear the frame driver starts every 3D frame with.
    void clear_background() {
        const u32 draw_buffers[] = {0};
        const qri::Color_RGBA color[] = {{0.12941f, 0.12549f, 0.12549f, 1.0f}};
        if (tc_.main_render_target)
            qri::clear_target(tc_.main_render_target, draw_buffers, qri::attachment_bit(qri::Target_Attachment_Kind::COLOR0),
                              color);
    }

    // Four empty frames, after which the backend has harvested the queries of the last timed frame;
    // then each timed pass's newest reading, taken after `since` (seconds of the performance counter).
    void harvest(Frame_Table& table) {
        const f64 since = (f64)SDL_GetPerformanceCounter() / (f64)SDL_GetPerformanceFrequency();
        for (int i = 0; i < 4; ++i) qri::execute(&qri_);
        for (const auto& [name, timer] : timed_passes_) {
            if (!timer->history.empty() && timer->history.back().time >= since)
                table.row(name).timer_ms.push_back(timer->history.back().duration);
        }
        timed_passes_.clear();
    }

    // Runs `frame` twice: timed by its wall clock with the GPU timers (harvested into the table), then
    // with every dispatch timed bare, summed into the table by technique. Returns the wall time.
    template <class F>
    f64 measured(Frame_Table* table, F&& frame) {
        const f64 wall = frame();
        if (!table) {
            timed_passes_.clear();
            return wall;
        }
        table->wall_ms.push_back(wall);
        harvest(*table);
        g_timing.by_program.clear();
        g_timing.bare = true;
        frame();
        g_timing.bare = false;
        timed_passes_.clear();
        // The programs of one technique (the two blur directions) are one pass.
        std::vector<std::pair<std::string, Program_Time>> passes;
        f64 sum = 0;
        for (const auto& [program, t] : g_timing.by_program) {
            const std::string name = technique_of(program);
            auto it = std::find_if(passes.begin(), passes.end(), [&](const auto& p) { return p.first == name; });
            if (it == passes.end()) it = passes.insert(passes.end(), {name, Program_Time{}});
            it->second.dispatches += t.dispatches;
            it->second.ms += t.ms;
            it->second.cpu_ms += t.cpu_ms;
            sum += t.ms;
        }
        for (const auto& [name, t] : passes) {
            Pass_Row& row = table->row(name);
            row.bare_ms.push_back(t.ms);
            row.cpu_ms.push_back(t.cpu_ms);
            row.dispatches = t.dispatches;
        }
        table->bare_sum_ms.push_back(sum);
        return wall;
    }

    // The technique whose program has the GL name, "?" when none has.
    std::string technique_of(GLuint program) {
        for (const auto& [name, technique] : qri_.techniques) {
            for (usize slot = 0; slot < technique->configurations.capacity; ++slot) {
                if (!technique->configurations.is_occupied(slot)) continue;
                const qri::Technique_Configuration& c = technique->configurations.values[slot];
                for (const auto& p : c.programs)
                    if (p && p->current_program && p->current_program->handle == program)
                        return std::string(name) + (c.name == "FOR_MAIN" ? "" : " " + c.name);
            }
        }
        return "?";
    }

    // One frame recorded and executed to completion; milliseconds. With a table, the frame is run a
    // second time for the bare times of its passes.
    f64 frame(bool rebuild, Frame_Table* table = nullptr) {
        return measured(table, [&] { return frame_once(rebuild); });
    }

    f64 frame_once(bool rebuild) {
        terrain::Render_Frame f;
        f.preview_type = nodes::Texture_Type::Heightmap;
        f.render_heightmap = heightmap_;
        f.filtering = true;
        terrain::Render_Timers& t = tc_.render_timers;
        const Clock::time_point t0 = Clock::now();
        tc_.renderHDR_index = 1 - tc_.renderHDR_index;
        clear_background();
        if (rebuild) {
            timed("compute_render_acceleration_0", t.acceleration_0,
                  [&] { terrain::render_acceleration_phase(&tc_, heightmap_, 0); });
            timed("compute_render_acceleration_1", t.acceleration_1,
                  [&] { terrain::render_acceleration_phase(&tc_, heightmap_, 1); });
            timed("compute_normal", t.normal, [&] { terrain::render_normals(&tc_, heightmap_); });
        }
        if (water_pending_ && !std::getenv("RELVYN_BENCH_NO_WATER")) {
            timed("compute_water_normal", t.water_normal, [&] { terrain::render_water_normals(&tc_); });
            water_pending_ = false;
        }
        if (rebuild)
            timed("compute_shadow", t.shadow,
                  [&] { terrain::render_shadows(&tc_, nullptr, nodes::MIP_Accuracy_Extended::max); });
        timed("render_preview_3D", t.preview_3D, [&] {
            terrain::preview_render_pass(&tc_, f, preview_, 0, false, {1, 1, 1}, {0.2f, 0.2f, 0.2f});
        });
        // The tone mapping opens its own timer.
        terrain::render_tonemapping(&tc_, nullptr, ready(tc_.tonemapping_program));
        timed_passes_.emplace_back("render_preview_tonemapping", t.tonemapping);
        qri::execute(&qri_);
        glFinish();
        return ms_since(t0);
    }

    // One final frame of the Renderer in `mode`, with or without details, after the caches and the
    // atmosphere's tables; milliseconds.
    f64 final_frame(nodes::Render_Mode mode, bool details, bool fog_and_water = false, Frame_Table* table = nullptr) {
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
        return measured(table, [&] {
            terrain::Render_Frame f;
            f.render_heightmap = heightmap_;
            f.filtering = true;
            f.graph_renderer = f.active_renderer = renderer_;
            f.frame_id = ++frame_id_;
            terrain::Render_Timers& t = tc_.render_timers;
            const Clock::time_point t0 = Clock::now();
            tc_.renderHDR_index = 1 - tc_.renderHDR_index;
            clear_background();
            if (mode == nodes::Render_Mode::Lightmap)
                timed("compute_lightmap", t.lightmap, [&] {
                    f.lightmap_progress = terrain::render_lightmap(&tc_, renderer_, f.frame_id, heightmap_, nullptr, nullptr);
                });
            const usize row = (usize)mode + (details ? 3 : 0);
            timed(fog_and_water ? "render_final_3D FOR_MAIN_WATER" : "render_final_3D", t.preview_3D,
                  [&] { terrain::final_render_pass(&tc_, f, tc_.final_3D_programs[row][fog_and_water ? 1 : 0], false); });
            return end_final_frame(t0);
        });
    }

    // The end of a final frame begun at t0: the accumulation counted, the bloom and the tone mapping, the
    // frame executed and waited for; milliseconds since t0.
    f64 end_final_frame(Clock::time_point t0) {
        tc_.accumulation_index += 1;
        tc_.accumulation_count += 1;
        post(renderer_);
        qri::execute(&qri_);
        glFinish();
        return ms_since(t0);
    }

    // The bloom and the tone mapping after a final render.
    void post(const nodes::Node_Renderer* renderer) {
        timed("bloom (render_bloom_select, render_bloom_blur)", bloom_timer_, [&] {
            terrain::render_bloom(&tc_, renderer, ready(tc_.bloom_select_program), ready(tc_.bloom_blur_programs[0]),
                                  ready(tc_.bloom_blur_programs[1]));
        });
        terrain::render_tonemapping(&tc_, renderer, ready(tc_.tonemapping_program));
        timed_passes_.emplace_back("render_preview_tonemapping", tc_.render_timers.tonemapping);
    }

    // One final frame of the planet seen from 160 units; milliseconds.
    f64 planet_frame(Frame_Table* table = nullptr) {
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
        const f64 ms = measured(table, [&] {
            terrain::Render_Frame f;
            f.planet = true;
            f.render_heightmap = planet_heightmap_;
            f.filtering = true;
            f.graph_renderer = f.active_renderer = renderer_;
            f.frame_id = ++frame_id_;
            const Clock::time_point t0 = Clock::now();
            tc_.renderHDR_index = 1 - tc_.renderHDR_index;
            clear_background();
            timed("render_final_planet_3D", tc_.render_timers.preview_3D,
                  [&] { terrain::final_render_pass(&tc_, f, tc_.final_planet_3D_programs[0], false); });
            return end_final_frame(t0);
        });
        tc_.camera = saved;
        return ms;
    }

    // The pictures of the last frame into RELVYN_BENCH_DUMP, when it is set: the viewport image and the
    // HDR render of the frame (the current one of the two).
    void dump(const std::string& frame) {
        const char* folder = std::getenv("RELVYN_BENCH_DUMP");
        if (!folder) return;
        auto write = [&](const qri::Texture* t, GLenum format, GLenum type, usize texel_bytes, const char* extension) {
            if (!t) return;
            const usize w = t->levels[0].extent[0], h = t->levels[0].extent[1];
            std::vector<u8> bytes(w * h * texel_bytes);
            glGetTextureImage(static_cast<GLuint>(t->handle), 0, format, type, GLsizei(bytes.size()), bytes.data());
            const std::string path = std::string(folder) + "/" + frame + extension;
            if (FILE* f = std::fopen(path.c_str(), "wb")) {
                std::fwrite(bytes.data(), 1, bytes.size(), f);
                std::fclose(f);
            }
        };
        glFinish();
        write(tc_.main_render, GL_RGBA, GL_UNSIGNED_BYTE, 4, ".rgba8");
        write(tc_.renderHDR[(usize)tc_.renderHDR_index], GL_RGBA, GL_FLOAT, 16, ".rgba32f");
    }

    ~Session() {
        if (bloom_timer_) qri::destroy_timer(bloom_timer_);
        if (renderer_) graph::delete_node(&renderer_->node.node);
        if (heightmap_) qri::destroy_texture(heightmap_);
        if (planet_heightmap_) qri::destroy_texture(planet_heightmap_);
    }

private:
    bool water_pending_ = true;  // the water texture was made and not written yet
    qri::Technique_Program* preview_ = nullptr;
    qri::Texture* heightmap_ = nullptr;
    qri::Texture* planet_heightmap_ = nullptr;
    nodes::Node_Renderer* renderer_ = nullptr;
    u64 frame_id_ = 0;
    qri::Timer* bloom_timer_ = nullptr;
    std::vector<std::pair<const char*, qri::Timer*>> timed_passes_;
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
    Frame_Table table;
    for (auto _ : state) state.SetIterationTime(s->frame(rebuild, &table) / 1000.0);
    state.SetLabel(rebuild ? "rebuilds the caches" : "steady");
    s->dump(rebuild ? "preview_rebuild" : "preview_steady");
    table.print(std::string("preview frame, ") + (rebuild ? "rebuilds the caches" : "steady"));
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
    Frame_Table table;
    for (auto _ : state) state.SetIterationTime(s->final_frame(mode, details, false, &table) / 1000.0);
    static const char* const names[] = {"Raymarching", "Pathtracing", "Lightmap"};
    state.SetLabel(std::string(names[state.range(0)]) + (details ? ", details" : ""));
    s->dump(std::string("final_") + names[state.range(0)] + (details ? "_details" : ""));
    table.print(std::string("final frame, ") + names[state.range(0)] + (details ? ", details" : ""));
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
    Frame_Table table;
    for (auto _ : state) state.SetIterationTime(s->final_frame(mode, false, true, &table) / 1000.0);
    static const char* const names[] = {"Raymarching", "Pathtracing"};
    state.SetLabel(std::string(names[state.range(0)]) + ", fog and water");
    s->dump(std::string("final_") + names[state.range(0)] + "_fog_water");
    table.print(std::string("final frame, ") + names[state.range(0)] + ", fog and water");
}

BENCHMARK(final_frame_fog_water)->Arg(0)->Arg(1)->ArgName("mode")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void final_planet_frame(benchmark::State& state) {
    Session* s = session();
    if (!s) {
        state.SkipWithError("the GL session could not start");
        return;
    }
    s->planet_frame();  // a first run of the program
    Frame_Table table;
    for (auto _ : state) state.SetIterationTime(s->planet_frame(&table) / 1000.0);
    state.SetLabel("planet resolution 1024");
    s->dump("final_planet");
    table.print("final planet frame, planet resolution 1024");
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
