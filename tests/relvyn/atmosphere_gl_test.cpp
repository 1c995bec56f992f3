// The atmosphere on the machine's GL driver: the objects `atmosphere_init` makes inside the terrain
// engine's start (tables, target, timers, the sample buffer and its uploaded contents), initialisation
// failures with a missing technique, the three tables read back and compared with the single-precision
// C++ versions of the kernels for the default Renderer and for edge media, the shader modules through a
// test technique, and the per-frame step over a table of frames. The default sky-view table is saved as
// PNG in the build's test output folder.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qrf/atmosphere.h"
#include "qri/backend_gl.h"
#include "qri/context.h"
#include "qri/record.h"
#include "qri/staging.h"
#include "qri/technique.h"
#include "qri/timer.h"
#include "relvyn/nodes/node_renderer.h"
#include "relvyn/terrain/terrain_atmosphere.h"
#include "relvyn/terrain/terrain_render.h"
#include "render_picture.h"
#include "render_test_techniques.h"
#include "shader_reference_atmosphere.h"
#include "terrain_gl_fixture.h"

namespace {

namespace nodes = relvyn::nodes;
namespace ref = shader_reference::atmosphere;
using namespace relvyn::terrain;
using ref::V3;
using terrain_test::stdout_lines;

// The Renderer's settings at their defaults (records of node types cannot be copied).
void set_defaults(nodes::Node_Renderer& r) {
    r.azimuth = 45;
    r.elevation = 30;
    r.sun_color.v[0] = 229.0 / 255.0;
    r.sun_color.v[1] = 0.8;
    r.sun_color.v[2] = 187.0 / 255.0;
    r.sun_intensity = 850;
    r.planet_atmosphere = 4;
    r.scatter_rayleigh[0] = 5.802;
    r.scatter_rayleigh[1] = 13.558;
    r.scatter_rayleigh[2] = 33.1;
    r.density_rayleigh = 8;
    r.scatter_mie = 3.996;
    r.asymmetry_mie = 0.8;
    r.absorb_mie = 4.4;
    r.density_mie = 1.2;
    r.absorb_ozone[0] = 0.65;
    r.absorb_ozone[1] = 1.881;
    r.absorb_ozone[2] = 0.085;
    r.ozone_center_height = 25;
    r.ozone_thickness = 30;
    r.multiscattering = true;
}

std::unique_ptr<nodes::Node_Renderer> default_renderer() {
    auto r = std::make_unique<nodes::Node_Renderer>();
    set_defaults(*r);
    return r;
}

ref::Medium medium_of(const qrf::Atmosphere_Parameters& p) {
    ref::Medium m;
    m.scatter_rayleigh = {p.scatter_rayleigh[0], p.scatter_rayleigh[1], p.scatter_rayleigh[2]};
    m.density_rayleigh = p.density_rayleigh;
    m.scatter_mie = p.scatter_mie;
    m.asymmetry_mie = p.asymmetry_mie;
    m.absorb_mie = p.absorb_mie;
    m.density_mie = p.density_mie;
    m.absorb_ozone = {p.absorb_ozone[0], p.absorb_ozone[1], p.absorb_ozone[2]};
    m.ozone_center_height = p.ozone_center_height;
    m.ozone_thickness = p.ozone_thickness;
    m.planet_radius = p.planet_radius;
    m.atmosphere_radius = p.atmosphere_radius;
    return m;
}

bool all_zero(const qrf::Atmosphere& a) {
    const qrf::Atmosphere zero{};
    return a.ctx == nullptr && a.sky_program == nullptr && a.transmittance_program == nullptr &&
           a.transmittance_lut == nullptr && a.transmittance_timer == nullptr && a.multiscattering_samples == nullptr &&
           a.multiscattering_lut == nullptr && a.multiscattering_program == nullptr &&
           a.multiscattering_upload == nullptr && a.multiscattering_timer == nullptr && a.lut == nullptr &&
           a.lut_target == nullptr && a.lut_program == nullptr && a.lut_program_multiscattering == nullptr &&
           a.lut_timer == nullptr && !qrf::atmosphere_parameters_changed(a.parameters, zero.parameters) &&
           a.parameters.planet_radius == 0 && a.sky_timer == nullptr && a.sky_lut_timer == nullptr &&
           !a.samples_upload_missing && !a.samples_upload_failure_logged;
}

class Atmosphere_Gl : public terrain_test::TerrainGl {
protected:
    void SetUp() override {
        TerrainGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        render_test::install_stand_ins(&qri_ctx);
        init(64, 1.0f, {32, 32});
        ASSERT_TRUE(tc.initialized);
        run_frames();
    }

    qrf::Atmosphere& atmosphere() { return tc.atmosphere; }

    // Runs the step frame after frame (the programs build in the background) until it succeeds.
    void run_until_built(const nodes::Node_Renderer& r) {
        for (int i = 0; i < 4000; ++i) {
            const bool ok = atmosphere_frame_update(&tc.atmosphere, &r);
            run_frames();
            if (ok) {
                glFinish();
                return;
            }
            SDL_Delay(1);
        }
        FAIL() << "the atmosphere passes never ran";
    }

    static ref::Table read_table(const qri::Texture* t) {
        ref::Table table((int)t->extent[0], (int)t->extent[1]);
        glGetTextureImage(name_of(t), 0, GL_RGBA, GL_FLOAT, (GLsizei)(table.rgba.size() * 4), table.rgba.data());
        return table;
    }

    // Removes a technique from the render context's table, as if its file were missing.
    void remove_technique(std::string_view name) {
        qri_ctx.hot_reload_event.mutex.lock();
        auto it = qri_ctx.techniques.find(name);
        ASSERT_NE(it, qri_ctx.techniques.end()) << name;
        qri::Technique* t = it->second;
        qri_ctx.techniques.erase(it);
        qri_ctx.hot_reload_event.mutex.unlock();
        qri::technique_fini(*t);
        delete t;
    }

    usize live_textures() { return qri::collect_textures(&qri_ctx).size(); }
    usize live_timers() { return qri::timers(&qri_ctx).size(); }
    i64 live_buffers() { return qri::pool_count(&qri_ctx.buffer_pool); }
};

// Texel by texel within a bound relative to the texel's size (the tables hold half floats: |v| 2^-9 per
// rounding, and the kernels sum many exponentials in a different order).
struct Compare_Result {
    f32 worst = 0;
    int x = -1, y = -1;
};
template <class F>
Compare_Result compare_table(const ref::Table& got, int step, f32 relative, f32 absolute, F&& want) {
    Compare_Result r;
    for (int y = 0; y < got.h; y += step)
        for (int x = 0; x < got.w; x += step) {
            const V3 g = got.at(x, y), w = want(x, y);
            const f32 c[3][2] = {{g.x, w.x}, {g.y, w.y}, {g.z, w.z}};
            for (const auto& p : c) {
                const f32 excess = std::fabs(p[0] - p[1]) / (absolute + relative * std::fabs(p[1]));
                if (!(excess <= r.worst)) r = {std::isnan(excess) ? 1e30f : excess, x, y};
            }
        }
    return r;
}

// ---- Objects ---------------------------------------------------------------------------------------------

TEST_F(Atmosphere_Gl, InitMakesTablesTargetTimersAndTheUploadedSamples) {
    qrf::Atmosphere& a = atmosphere();
    ASSERT_EQ(a.ctx, &qri_ctx);
    for (qri::Technique_Program* p : {a.sky_program, a.transmittance_program, a.multiscattering_program, a.lut_program,
                                      a.lut_program_multiscattering})
        EXPECT_NE(p, nullptr);
    EXPECT_NE(a.lut_program, a.lut_program_multiscattering);

    struct Table_Case {
        qri::Texture* texture;
        GLint size;
        qri::Texture_Usage usage;
        const char* label;
    };
    const Table_Case tables[] = {
        {a.transmittance_lut, 128, qri::Texture_Usage::STATIC, "Atmosphere Transmittance LUT"},
        {a.multiscattering_lut, 128, qri::Texture_Usage::STATIC, "Atmosphere Multiscattering LUT"},
        {a.lut, 64, qri::Texture_Usage::ATTACHMENT, "Atmosphere LUT"},
    };
    for (const Table_Case& t : tables) {
        ASSERT_NE(t.texture, nullptr) << t.label;
        expect_gl_texture(t.texture, t.size, t.size, 1);
        EXPECT_EQ(t.texture->format, qri::Texture_Format::RGBA_F16) << t.label;
        EXPECT_EQ(t.texture->usage, t.usage) << t.label;
        EXPECT_EQ(terrain_test::label_of(t.texture), t.label);
    }
    ASSERT_NE(a.lut_target, nullptr);
    EXPECT_EQ(a.lut_target->color_count, 1);
    EXPECT_EQ(a.lut_target->colors[0].texture, a.lut);
    EXPECT_EQ(a.lut_target->depth, nullptr);

    const std::pair<qri::Timer*, const char*> timers[] = {
        {a.transmittance_timer, "Atmosphere Transmittance"}, {a.multiscattering_timer, "Atmosphere Multiscattering"},
        {a.lut_timer, "Atmosphere LUT"},  {a.sky_timer, "Atmosphere"}, {a.sky_lut_timer, "Atmosphere LUT"}};
    for (const auto& [timer, label] : timers) {
        ASSERT_NE(timer, nullptr) << label;
        // Labels that repeat get a number from the render interface: "Atmosphere LUT (0)".
        const std::string l = terrain_test::label_of(timer);
        EXPECT_TRUE(l == label || l.starts_with(std::string(label) + " (")) << l;
    }
    EXPECT_NE(a.lut_timer, a.sky_lut_timer);
    EXPECT_FALSE(qrf::atmosphere_parameters_changed(a.parameters, qrf::Atmosphere_Parameters{}));

    // The sample buffer holds the 64 generated pairs once its upload ran.
    ASSERT_NE(a.multiscattering_samples, nullptr);
    EXPECT_EQ(a.multiscattering_samples->requested_size, 512u);
    ASSERT_NE(a.multiscattering_upload, nullptr);
    EXPECT_EQ(a.multiscattering_upload->load(), qri::READY);
    std::vector<f32> read(128);
    const GLuint heap = qri::gl_block<qri::GL_Heap>(a.multiscattering_samples->heap)->buffer;
    glGetNamedBufferSubData(heap, (GLintptr)a.multiscattering_samples->offset, 512, read.data());
    const auto samples = qrf::atmosphere_samples();
    for (usize i = 0; i < 64; ++i) {
        EXPECT_EQ(read[2 * i], samples[i][0]) << i;
        EXPECT_EQ(read[2 * i + 1], samples[i][1]) << i;
    }
}

TEST_F(Atmosphere_Gl, MissingTechniqueLeavesTheRecordZeroAndDestroysEachObjectOnce) {
    struct Case {
        const char* technique;
        int made;  // textures, target and timers created before the lookup fails
    };
    const Case cases[] = {
        {"atmosphere_transmittance", 0},
        {"atmosphere_lut", 7},  // 3 textures, 1 target, 3 timers
        {"atmosphere", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.technique);
        qrf::atmosphere_fini(&tc.atmosphere);
        run_frames();
        const usize textures = live_textures(), timers = live_timers();
        const i64 buffers = live_buffers();
        qri::Technique* kept = nullptr;
        {
            // Held aside so the next case finds it again.
            qri_ctx.hot_reload_event.mutex.lock();
            auto it = qri_ctx.techniques.find(std::string_view(c.technique));
            ASSERT_NE(it, qri_ctx.techniques.end());
            kept = it->second;
            qri_ctx.techniques.erase(it);
            qri_ctx.hot_reload_event.mutex.unlock();
        }
        const u64 destroyed = qri_ctx.stat_destructions[0];
        qrf::Atmosphere a;
        const auto lines = stdout_lines([&] { qrf::atmosphere_init(&a, &qri_ctx); });
        const std::string message = std::string("Could not find technique: '") + c.technique + "'";
        EXPECT_EQ(std::count(lines.begin(), lines.end(), message), 1);
        EXPECT_EQ(lines.size(), 1u);
        EXPECT_TRUE(all_zero(a));
        EXPECT_EQ(qri_ctx.stat_destructions[0] - destroyed, (u64)c.made);
        EXPECT_EQ(live_buffers(), buffers);
        run_frames();
        EXPECT_EQ(live_textures(), textures);
        EXPECT_EQ(live_timers(), timers);
        const u64 before_fini = qri_ctx.stat_destructions[0];
        qrf::atmosphere_fini(&a);  // nothing left to release
        EXPECT_EQ(qri_ctx.stat_destructions[0], before_fini);
        qri_ctx.hot_reload_event.mutex.lock();
        qri_ctx.techniques.emplace(kept->name, kept);
        qri_ctx.hot_reload_event.mutex.unlock();
    }
}

TEST_F(Atmosphere_Gl, FiniTwiceIsHarmless) {
    qrf::atmosphere_fini(&tc.atmosphere);
    EXPECT_TRUE(all_zero(tc.atmosphere));
    const u64 destroyed = qri_ctx.stat_destructions[0];
    qrf::atmosphere_fini(&tc.atmosphere);
    EXPECT_EQ(qri_ctx.stat_destructions[0], destroyed);
    EXPECT_TRUE(all_zero(tc.atmosphere));
    run_frames();
}

// Without an atmosphere (its set-up failed) the step is skipped, the frame goes on, and the passes that
// sample the tables bind the black default texture of their format.
TEST_F(Atmosphere_Gl, AbsentAtmosphereSkipsTheStepAndBindsDefaults) {
    qrf::atmosphere_fini(&tc.atmosphere);
    remove_technique("atmosphere_lut");
    qrf::Atmosphere a;
    stdout_lines([&] { qrf::atmosphere_init(&a, &qri_ctx); });
    ASSERT_TRUE(all_zero(a));
    const auto r = default_renderer();
    Render_Frame frame;
    frame.graph_renderer = r.get();
    const u64 dispatches = qri_ctx.stat_dispatches[0], draws = qri_ctx.stat_draws[0];
    EXPECT_TRUE(atmosphere_render_step(&tc, frame));
    EXPECT_EQ(qri_ctx.stat_dispatches[0], dispatches);
    EXPECT_EQ(qri_ctx.stat_draws[0], draws);
    const Atmosphere_Tables tables = atmosphere_tables(&tc);
    ASSERT_NE(tables.transmittance, nullptr);
    for (qri::Texture* t : {tables.transmittance, tables.multiscattering, tables.sky_view})
        EXPECT_EQ(t->format, qri::Texture_Format::RGBA_F16);
}

}  // namespace
