// The atmosphere on the machine's GL driver: the objects `atmosphere_init` makes inside the terrain
// engine's start (tables, target, timers, the sample buffer and its uploaded contents), initialisation
// failures with a missing technique, the three tables read back and compared with the single-precision
// C++ versions of the kernels for the default Renderer and for edge media, the shader modules through a
// test technique, and the per-frame step over a table of frames. The default sky-view table is saved as
// PNG in the build's test output folder.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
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
Compare_Result compare_table(const ref::Table& got, int step, f32 relative, f32 absolute, F&& want,
                             const std::function<bool(int, int)>& skip = {}, f32 per_depth = 0) {
    Compare_Result r;
    for (int y = 0; y < got.h; y += step)
        for (int x = 0; x < got.w; x += step) {
            if (skip && skip(x, y)) continue;
            const V3 g = got.at(x, y), w = want(x, y);
            const f32 c[3][2] = {{g.x, w.x}, {g.y, w.y}, {g.z, w.z}};
            for (const auto& p : c) {
                // A transmittance exp(-depth) carries the relative error of its optical depth times the depth.
                const f32 depth = per_depth > 0 && p[1] > 0 ? std::max(0.0f, -std::log(p[1])) : 0.0f;
                const f32 excess =
                    std::fabs(p[0] - p[1]) / (absolute + (relative + per_depth * depth) * std::fabs(p[1]));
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

// ---- Tables against the C++ kernels ----------------------------------------------------------------------

// The three tables of the step's cached parameters compared with the C++ kernels: the transmittance
// kernel on its own, the multiple-scattering kernel over the transmittance table read back, the
// sky-view kernel over both read back (so each comparison sees one kernel's error only).
struct Tables {
    ref::Table transmittance, multiscattering, sky_view;
};

class Atmosphere_Tables_Gl : public Atmosphere_Gl {
protected:
    Tables build(const nodes::Node_Renderer& r) {
        run_until_built(r);
        return {read_table(atmosphere().transmittance_lut), read_table(atmosphere().multiscattering_lut),
                read_table(atmosphere().lut)};
    }

    void expect_kernels(const Tables& t, const qrf::Atmosphere_Parameters& p, const std::string& name) {
        SCOPED_TRACE(name);
        // Every texel was written (alpha 1): the dispatches and the draw cover the whole tables.
        for (const ref::Table* table : {&t.transmittance, &t.multiscattering, &t.sky_view}) {
            int unwritten = 0;
            for (usize i = 3; i < table->rgba.size(); i += 4) unwritten += table->rgba[i] != 1.0f;
            EXPECT_EQ(unwritten, 0);
        }
        const ref::Medium m = medium_of(p);
        // Half-float storage (2^-9 relative) and 1024 exponential sums in another order.
        // Rays that nearly graze the ground are ill-conditioned in single precision (the discriminant
        // cancels and the driver's asin moves the ray), so texels whose ray passes within about 10% of
        // the tangent, hitting or missing the ground, are left out.
        int skipped = 0;
        const auto grazing = [&](int x, int y) {
            const f64 sin_theta = -1.0 + 2.0 * (y + 0.5) / 128.0;
            const f64 height = ((f64)m.atmosphere_radius - m.planet_radius) * (x + 0.5) / 128.0;
            const f64 r = m.planet_radius + height;
            const f64 b = 2.0 * r * sin_theta, c = r * r - (f64)m.planet_radius * m.planet_radius;
            const bool ill = b < 0 && std::fabs(b * b - 4.0 * c) < 0.1 * b * b;
            skipped += ill;
            return ill;
        };
        const Compare_Result tr = compare_table(
            t.transmittance, 3, 4e-3f, 1e-6f, [&](int x, int y) { return ref::transmittance_texel(m, x, y, 128, 128); },
            grazing, 2e-3f);
        EXPECT_LT(skipped, 43 * 43 / 20);
        EXPECT_LE(tr.worst, 1.0f) << "transmittance at " << tr.x << ", " << tr.y;

        const auto s = qrf::atmosphere_samples();
        const std::vector<std::array<f32, 2>> samples(s.begin(), s.end());
        const V3 albedo{0.8f, 0.8f, 0.8f}, one{1, 1, 1};
        const Compare_Result ms = compare_table(t.multiscattering, 5, 6e-3f, 1e-7f, [&](int x, int y) {
            return ref::multiscattering_texel(m, t.transmittance, samples, albedo, one, x, y, 128, 128);
        });
        EXPECT_LE(ms.worst, 1.0f) << "multiple scattering at " << ms.x << ", " << ms.y;

        const auto sun = qrf::atmosphere_sun_direction(p.azimuth, p.elevation);
        const V3 intensity{p.sun_color[0] * p.sun_intensity, p.sun_color[1] * p.sun_intensity,
                           p.sun_color[2] * p.sun_intensity};
        // The driver's acos and asin approximations near the horizon move a step's sun elevation a little.
        const Compare_Result sv = compare_table(t.sky_view, 1, 1.5e-2f, 1e-5f, [&](int x, int y) {
            return ref::sky_view_texel(m, t.transmittance, p.multiscattering ? &t.multiscattering : nullptr,
                                       {0, 0, 1300}, {sun[0], sun[1], sun[2]}, intensity, x, y, 64, 64);
        });
        EXPECT_LE(sv.worst, 1.0f) << "sky view at " << sv.x << ", " << sv.y;
    }
};

f32 luminance(V3 v) { return 0.2126f * v.x + 0.7152f * v.y + 0.0722f * v.z; }

TEST_F(Atmosphere_Tables_Gl, DefaultRendererMatchesTheKernelsAndLightensTowardsTheSun) {
    const auto r = default_renderer();
    const Tables t = build(*r);
    const qrf::Atmosphere_Parameters p = atmosphere_parameters_from_renderer(r.get());
    EXPECT_FALSE(qrf::atmosphere_parameters_changed(atmosphere().parameters, p));
    expect_kernels(t, p, "default");

    // Plausible physics: looking straight up from the ground lets most light through, blue least.
    const V3 up = t.transmittance.at(0, 127);
    EXPECT_GT(up.x, up.z);
    EXPECT_GT(up.z, 0.5f);
    // A ray straight down from the lowest column crosses a few hundred metres of air only.
    const V3 down = t.transmittance.at(0, 0);
    EXPECT_GT(down.x, 0.98f);
    EXPECT_LT(down.z, down.x);

    // The sky-view table for a person: 1 - exp(-x) per channel.
    render_picture::Picture pic{64, 64, std::vector<uint8_t>(64 * 64 * 4)};
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const V3 c = t.sky_view.at(x, 63 - y);  // the zenith at the top
            const f32 v[3] = {c.x, c.y, c.z};
            for (int k = 0; k < 3; ++k)
                pic.rgba[(size_t)(4 * (y * 64 + x) + k)] = (uint8_t)std::lround(255.0f * (1.0f - std::exp(-4.0f * v[k])));
            pic.rgba[(size_t)(4 * (y * 64 + x) + 3)] = 255;
        }
    render_picture::save("atmosphere_sky_view_default", pic);

    // The sun (azimuth 45, elevation 30) is seen along azimuth 225 degrees: u = 0.625, v of 30 degrees
    // = 0.5 + 0.5 sqrt(1/3). The sky is brighter there than on the opposite side at the same elevation.
    const int sun_x = 40, away_x = 8;
    const int row = (int)std::floor((0.5f + 0.5f * std::sqrt(1.0f / 3.0f)) * 64.0f);
    EXPECT_GT(luminance(t.sky_view.at(sun_x, row)), 1.5f * luminance(t.sky_view.at(away_x, row)));
    // Around the horizon too.
    EXPECT_GT(luminance(t.sky_view.at(sun_x, 33)), luminance(t.sky_view.at(away_x, 33)));
}

TEST_F(Atmosphere_Tables_Gl, EdgeMediaMatchTheKernels) {
    struct Case {
        const char* name;
        void (*change)(nodes::Node_Renderer&);
    };
    const Case cases[] = {
        {"all coefficients zero",
         [](nodes::Node_Renderer& r) {
             r.scatter_rayleigh[0] = r.scatter_rayleigh[1] = r.scatter_rayleigh[2] = 0;
             r.scatter_mie = r.absorb_mie = 0;
             r.absorb_ozone[0] = r.absorb_ozone[1] = r.absorb_ozone[2] = 0;
         }},
        {"no ozone, no Mie absorption",
         [](nodes::Node_Renderer& r) {
             r.absorb_mie = 0;
             r.absorb_ozone[0] = r.absorb_ozone[1] = r.absorb_ozone[2] = 0;
         }},
        {"Rayleigh and Mie scattering zero",
         [](nodes::Node_Renderer& r) {
             r.scatter_rayleigh[0] = r.scatter_rayleigh[1] = r.scatter_rayleigh[2] = 0;
             r.scatter_mie = 0;
         }},
        // In range but degenerate: scale heights and ozone thickness 0, Mie asymmetry 1, looking at the sun.
        {"zero scale heights and thickness, asymmetry 1",
         [](nodes::Node_Renderer& r) {
             r.density_rayleigh = r.density_mie = r.ozone_thickness = 0;
             r.asymmetry_mie = 1;
         }},
        {"asymmetry 1", [](nodes::Node_Renderer& r) { r.asymmetry_mie = 1; }},
        // A dense atmosphere where the transfer factor passes 1.
        {"dense",
         [](nodes::Node_Renderer& r) {
             r.scatter_rayleigh[0] = r.scatter_rayleigh[1] = r.scatter_rayleigh[2] = 50;
             r.scatter_mie = 10;
             r.absorb_mie = 0;
             r.density_rayleigh = r.density_mie = 25;
         }},
    };
    for (const Case& c : cases) {
        auto r = default_renderer();
        c.change(*r);
        const Tables t = build(*r);
        const qrf::Atmosphere_Parameters p = atmosphere_parameters_from_renderer(r.get());
        expect_kernels(t, p, c.name);
        for (const ref::Table* table : {&t.transmittance, &t.multiscattering, &t.sky_view})
            for (f32 v : table->rgba) ASSERT_TRUE(std::isfinite(v)) << c.name;

        const std::string name = c.name;
        if (name == "all coefficients zero") {
            for (f32 v : t.transmittance.rgba) EXPECT_EQ(v, 1.0f);
            for (usize i = 0; i < t.sky_view.rgba.size(); ++i)
                if (i % 4 != 3) { EXPECT_EQ(t.sky_view.rgba[i], 0.0f); }
            // Only the ground bounce: the share of the 32 directions that meet the ground, times the sun's
            // height above the horizon, the albedo and 1 / pi.
            const auto samples = qrf::atmosphere_samples();
            const f32 R_p = p.planet_radius;
            for (int x : {0, 64, 127}) {
                const f32 height = (p.atmosphere_radius - R_p) * ((f32)x + 0.5f) / 128.0f;
                int ground = 0;
                for (int i = 0; i < 32; ++i) {
                    const V3 w = ref::distribution_uniform_on_unit_sphere(samples[(usize)i][0], samples[(usize)i][1]);
                    float tt = 0;
                    ground += ref::intersect_with_sphere({0, height + R_p, 0}, w, R_p, tt) ? 1 : 0;
                }
                for (int y : {10, 64, 100, 127}) {
                    const f32 sin_s = -1.0f + 2.0f * ((f32)y + 0.5f) / 128.0f;
                    const f32 want = (f32)ground / 32.0f * std::max(0.0f, sin_s) * 0.8f / 3.14159265f;
                    EXPECT_NEAR(t.multiscattering.at(x, y).x, want, 2e-3f * want + 1e-6f) << x << ", " << y;
                }
            }
        }
        if (name == "Rayleigh and Mie scattering zero") {
            for (usize i = 0; i < t.sky_view.rgba.size(); ++i)
                if (i % 4 != 3) { EXPECT_EQ(t.sky_view.rgba[i], 0.0f); }
            for (usize i = 0; i < t.multiscattering.rgba.size(); ++i)
                if (i % 4 != 3) { EXPECT_GE(t.multiscattering.rgba[i], 0.0f); }
            // Absorption alone still dims the light: straight up from the ground, below 1.
            EXPECT_LT(t.transmittance.at(0, 127).y, 1.0f);
        }
    }
}

// Every end of every range the Renderer offers for the atmosphere and for the sun that lights the
// sky-view table, one setting at a time from the defaults, gives three tables of finite values. So do
// atmospheres thinner than the sky-view eye's 1300 m (the eye above the shell's top), none at all with
// a medium of zero coefficients and scale heights or without Rayleigh scattering, and the thickest one
// with the densest medium.
TEST_F(Atmosphere_Tables_Gl, EveryRangeEndGivesFiniteTables) {
    using Set = void (*)(nodes::Node_Renderer&, f64);
    struct Setting {
        const char* name;
        Set set;
        f64 low, high;
    };
    const Setting settings[] = {
        {"planet_atmosphere", [](nodes::Node_Renderer& r, f64 v) { r.planet_atmosphere = v; }, 0, 100},
        {"scatter_rayleigh",
         [](nodes::Node_Renderer& r, f64 v) { r.scatter_rayleigh[0] = r.scatter_rayleigh[1] = r.scatter_rayleigh[2] = v; },
         0, 50},
        {"density_rayleigh", [](nodes::Node_Renderer& r, f64 v) { r.density_rayleigh = v; }, 0, 25},
        {"scatter_mie", [](nodes::Node_Renderer& r, f64 v) { r.scatter_mie = v; }, 0, 10},
        {"asymmetry_mie", [](nodes::Node_Renderer& r, f64 v) { r.asymmetry_mie = v; }, 0, 1},
        {"absorb_mie", [](nodes::Node_Renderer& r, f64 v) { r.absorb_mie = v; }, 0, 10},
        {"density_mie", [](nodes::Node_Renderer& r, f64 v) { r.density_mie = v; }, 0, 10},
        {"absorb_ozone",
         [](nodes::Node_Renderer& r, f64 v) { r.absorb_ozone[0] = r.absorb_ozone[1] = r.absorb_ozone[2] = v; }, 0, 2.5},
        {"ozone_center_height", [](nodes::Node_Renderer& r, f64 v) { r.ozone_center_height = v; }, 0, 100},
        {"ozone_thickness", [](nodes::Node_Renderer& r, f64 v) { r.ozone_thickness = v; }, 0, 100},
        {"multiscattering", [](nodes::Node_Renderer& r, f64 v) { r.multiscattering = v != 0; }, 0, 1},
        {"azimuth", [](nodes::Node_Renderer& r, f64 v) { r.azimuth = v; }, -360, 360},
        {"elevation", [](nodes::Node_Renderer& r, f64 v) { r.elevation = v; }, -89, 89},
        {"sun_intensity", [](nodes::Node_Renderer& r, f64 v) { r.sun_intensity = v; }, 100, 2000},
        {"sun_color", [](nodes::Node_Renderer& r, f64 v) { r.sun_color.v[0] = r.sun_color.v[1] = r.sun_color.v[2] = v; },
         0, 1},
    };
    struct Case {
        std::string name;
        std::function<void(nodes::Node_Renderer&)> change;
    };
    std::vector<Case> cases;
    for (const Setting& s : settings)
        for (f64 v : {s.low, s.high})
            cases.push_back({std::string(s.name) + " " + std::to_string(v), [s, v](nodes::Node_Renderer& r) { s.set(r, v); }});
    // Shells 500 m, 1000 m and 1300 m thick: the eye above the top and on it.
    for (f64 v : {0.01, 0.02, 0.026})
        cases.push_back({"planet_atmosphere " + std::to_string(v), [v](nodes::Node_Renderer& r) { r.planet_atmosphere = v; }});
    cases.push_back({"no atmosphere, empty medium", [](nodes::Node_Renderer& r) {
                         r.planet_atmosphere = 0;
                         r.scatter_rayleigh[0] = r.scatter_rayleigh[1] = r.scatter_rayleigh[2] = 0;
                         r.scatter_mie = r.absorb_mie = 0;
                         r.absorb_ozone[0] = r.absorb_ozone[1] = r.absorb_ozone[2] = 0;
                         r.density_rayleigh = r.density_mie = r.ozone_thickness = 0;
                     }});
    // No shell and no Rayleigh scattering: a march across the planet from a point on its surface meets
    // zero coefficients times an overflowing density.
    cases.push_back({"no atmosphere, no Rayleigh scattering", [](nodes::Node_Renderer& r) {
                         r.planet_atmosphere = 0;
                         r.scatter_rayleigh[0] = r.scatter_rayleigh[1] = r.scatter_rayleigh[2] = 0;
                     }});
    cases.push_back({"thickest and densest", [](nodes::Node_Renderer& r) {
                         r.planet_atmosphere = 100;
                         r.scatter_rayleigh[0] = r.scatter_rayleigh[1] = r.scatter_rayleigh[2] = 50;
                         r.scatter_mie = r.absorb_mie = 10;
                         r.absorb_ozone[0] = r.absorb_ozone[1] = r.absorb_ozone[2] = 2.5;
                         r.density_rayleigh = 25;
                         r.density_mie = 10;
                         r.ozone_thickness = 100;
                     }});
    for (const Case& c : cases) {
        auto r = default_renderer();
        c.change(*r);
        const Tables t = build(*r);
        if (HasFatalFailure()) return;
        const std::pair<const char*, const ref::Table*> tables[] = {
            {"transmittance", &t.transmittance}, {"multiple scattering", &t.multiscattering}, {"sky view", &t.sky_view}};
        for (const auto& [table_name, table] : tables) {
            usize bad = 0, first = 0;
            for (usize i = 0; i < table->rgba.size(); ++i)
                if (!std::isfinite(table->rgba[i]) && bad++ == 0) first = i;
            EXPECT_EQ(bad, 0u) << c.name << ": " << table_name << " has " << bad << " values not finite of "
                               << table->rgba.size() << ", the first at texel (" << first / 4 % (usize)table->w
                               << ", " << first / 4 / (usize)table->w << ")";
        }
    }
}

TEST_F(Atmosphere_Tables_Gl, MultiscatteringTableIsTheSameWhenBuiltAgain) {
    auto r = default_renderer();
    const Tables first = build(*r);
    r->azimuth += 10;  // any change rebuilds both tables
    const Tables second = build(*r);
    EXPECT_EQ(first.multiscattering.rgba, second.multiscattering.rgba);
    EXPECT_EQ(first.transmittance.rgba, second.transmittance.rgba);
    EXPECT_NE(first.sky_view.rgba, second.sky_view.rgba);
}

// ---- The per-frame step ----------------------------------------------------------------------------------

// What one frame of the step recorded.
struct Frame_Record {
    bool result;
    u64 dispatches;
    u64 draws;
};

class Atmosphere_Frames_Gl : public Atmosphere_Gl {
protected:
    Frame_Record frame(const nodes::Node_Renderer& r) {
        const u64 d = qri_ctx.stat_dispatches[0], w = qri_ctx.stat_draws[0];
        const bool ok = atmosphere_frame_update(&tc.atmosphere, &r);
        return {ok, qri_ctx.stat_dispatches[0] - d, qri_ctx.stat_draws[0] - w};
    }

    // A program of a technique of its own whose build has started and is never carried out while no
    // frame executes: a program "still building".
    qri::Technique_Program* building_program() {
        qri::Technique* t = engine_test::install_technique(
            &qri_ctx, "#pragma QVX name atmosphere_test_building\n#pragma QVX configuration general FOR_MAIN\n"
                      "#pragma QVX shader compute\n#pragma QVX local_size 16 16 1\nvoid main() {}\n");
        qri::Technique_Program* p = qri::technique_configuration_get_program(*t->configurations.lookup("FOR_MAIN"), 0);
        EXPECT_FALSE(qri::technique_program_evaluate(&qri_ctx, *p).ready);
        return p;
    }
};

// The sky-view table reads only the parameters and the two other tables: it is drawn again only when
// they changed.
TEST_F(Atmosphere_Frames_Gl, FramesRebuildTablesAndTheSkyViewOnlyOnChanges) {
    auto r = default_renderer();
    // Both sky-view programs are built; a restart of the atmosphere keeps them.
    r->multiscattering = false;
    run_until_built(*r);
    r->multiscattering = true;
    run_until_built(*r);
    qrf::atmosphere_fini(&tc.atmosphere);
    qrf::atmosphere_init(&tc.atmosphere, &qri_ctx);
    run_frames();  // the samples upload

    struct Step {
        const char* name;
        void (*change)(nodes::Node_Renderer&);
        Frame_Record want;
    };
    const Step steps[] = {
        {"first frame builds all three", nullptr, {true, 2, 1}},
        {"unchanged settings: nothing", nullptr, {true, 0, 0}},
        {"unchanged again", nullptr, {true, 0, 0}},
        {"azimuth alone rebuilds all three", [](nodes::Node_Renderer& x) { x.azimuth = 100; }, {true, 2, 1}},
        {"sun colour rebuilds all three", [](nodes::Node_Renderer& x) { x.sun_color.v[1] = 0.5; }, {true, 2, 1}},
        {"sun intensity", [](nodes::Node_Renderer& x) { x.sun_intensity = 900; }, {true, 2, 1}},
        {"multiscattering off", [](nodes::Node_Renderer& x) { x.multiscattering = false; }, {true, 2, 1}},
        {"unchanged while off", nullptr, {true, 0, 0}},
        {"multiscattering on", [](nodes::Node_Renderer& x) { x.multiscattering = true; }, {true, 2, 1}},
        {"ozone", [](nodes::Node_Renderer& x) { x.ozone_thickness = 20; }, {true, 2, 1}},
        {"atmosphere thickness", [](nodes::Node_Renderer& x) { x.planet_atmosphere = 2; }, {true, 2, 1}},
        {"unchanged after it", nullptr, {true, 0, 0}},
    };
    for (const Step& s : steps) {
        if (s.change) s.change(*r);
        const Frame_Record got = frame(*r);
        EXPECT_EQ(got.result, s.want.result) << s.name;
        EXPECT_EQ(got.dispatches, s.want.dispatches) << s.name;
        EXPECT_EQ(got.draws, s.want.draws) << s.name;
        EXPECT_FALSE(qrf::atmosphere_parameters_changed(tc.atmosphere.parameters,
                                                        atmosphere_parameters_from_renderer(r.get())))
            << s.name;
        run_frames();
    }
    EXPECT_EQ(tc.atmosphere.parameters.atmosphere_radius, 5100000.0f);
}

// The toggle switches the sky-view program and its samplers: with multiple scattering the sky view
// holds the extra light of the second table, without it the single scattering alone.
TEST_F(Atmosphere_Frames_Gl, MultiscatteringToggleSwitchesProgramAndSamplers) {
    auto r = default_renderer();
    run_until_built(*r);
    const ref::Table transmittance = read_table(tc.atmosphere.transmittance_lut);
    const ref::Table multiscattering = read_table(tc.atmosphere.multiscattering_lut);
    const ref::Table with = read_table(tc.atmosphere.lut);
    r->multiscattering = false;
    run_until_built(*r);
    const ref::Table without = read_table(tc.atmosphere.lut);

    const qrf::Atmosphere_Parameters p = atmosphere_parameters_from_renderer(r.get());
    const ref::Medium m = medium_of(p);
    const auto sun = qrf::atmosphere_sun_direction(p.azimuth, p.elevation);
    const V3 intensity{p.sun_color[0] * p.sun_intensity, p.sun_color[1] * p.sun_intensity,
                       p.sun_color[2] * p.sun_intensity};
    for (const auto& [table, ms] : {std::pair{&with, &multiscattering}, std::pair{&without, (const ref::Table*)nullptr}}) {
        const Compare_Result c = compare_table(*table, 1, 1.5e-2f, 1e-5f, [&](int x, int y) {
            return ref::sky_view_texel(m, transmittance, ms, {0, 0, 1300}, {sun[0], sun[1], sun[2]}, intensity, x, y, 64, 64);
        });
        EXPECT_LE(c.worst, 1.0f) << (ms ? "with" : "without") << " at " << c.x << ", " << c.y;
    }
    f32 sum_with = 0, sum_without = 0;
    for (usize i = 0; i < with.rgba.size(); ++i) {
        sum_with += with.rgba[i];
        sum_without += without.rgba[i];
    }
    EXPECT_GT(sum_with, sum_without * 1.01f);
}

TEST_F(Atmosphere_Frames_Gl, BuildingProgramOrPendingUploadStopsAfterTheTransmittanceDispatch) {
    auto r = default_renderer();
    run_until_built(*r);
    const qrf::Atmosphere_Parameters built = tc.atmosphere.parameters;

    // The multiple-scattering program still building: the frame stops after the transmittance
    // dispatch, the next frame repeats it, the cache stays until both passes were recorded.
    r->azimuth = 10;
    qri::Technique_Program* real = tc.atmosphere.multiscattering_program;
    tc.atmosphere.multiscattering_program = building_program();
    for (int i = 0; i < 2; ++i) {
        const Frame_Record f = frame(*r);
        EXPECT_FALSE(f.result);
        EXPECT_EQ(f.dispatches, 1u);
        EXPECT_EQ(f.draws, 0u);
        EXPECT_FALSE(qrf::atmosphere_parameters_changed(tc.atmosphere.parameters, built));
    }
    tc.atmosphere.multiscattering_program = real;
    Frame_Record f = frame(*r);
    EXPECT_TRUE(f.result);
    EXPECT_EQ(f.dispatches, 2u);
    EXPECT_EQ(f.draws, 1u);
    EXPECT_EQ(tc.atmosphere.parameters.azimuth, 10.0f);
    run_frames();

    // A samples upload not yet done: the same stop; once it succeeds the promise is retired and
    // forgotten.
    qri::Promise_Data upload;
    upload.store(qri::PENDING);
    tc.atmosphere.multiscattering_upload = &upload;
    r->azimuth = 20;
    for (int i = 0; i < 2; ++i) {
        f = frame(*r);
        EXPECT_FALSE(f.result);
        EXPECT_EQ(f.dispatches, 1u);
        EXPECT_EQ(f.draws, 0u);
    }
    EXPECT_EQ(tc.atmosphere.parameters.azimuth, 10.0f);
    upload.store(qri::READY);
    f = frame(*r);
    EXPECT_TRUE(f.result);
    EXPECT_EQ(f.dispatches, 2u);
    EXPECT_EQ(upload.load(), qri::CONSUMED);
    EXPECT_EQ(tc.atmosphere.multiscattering_upload, nullptr);
    EXPECT_EQ(tc.atmosphere.parameters.azimuth, 20.0f);
    run_frames();
}

// A samples upload that ends failed is retired and made again (logged once); once the new upload is
// done the frames go on, rather than stopping every 3D frame from then on.
TEST_F(Atmosphere_Frames_Gl, FailedSamplesUploadIsUploadedAgain) {
    auto r = default_renderer();
    run_until_built(*r);
    // Fill the buffer with something else, so that only a new upload brings the samples back.
    const GLuint heap = qri::gl_block<qri::GL_Heap>(tc.atmosphere.multiscattering_samples->heap)->buffer;
    const std::vector<f32> junk(128, 0.5f);
    glNamedBufferSubData(heap, (GLintptr)tc.atmosphere.multiscattering_samples->offset, 512, junk.data());

    int logged = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        qri::Promise_Data failed;
        failed.store(qri::FAILED);
        tc.atmosphere.multiscattering_upload = &failed;
        r->azimuth = 30 + attempt;
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        const Frame_Record f = frame(*r);
        const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        for (usize at = out.find("uploading again"); at != std::string::npos; at = out.find("uploading again", at + 1))
            ++logged;
        EXPECT_FALSE(f.result);
        EXPECT_EQ(f.dispatches, 1u);
        EXPECT_EQ(failed.load(), qri::CONSUMED);
        ASSERT_NE(tc.atmosphere.multiscattering_upload, nullptr);
        EXPECT_NE(tc.atmosphere.multiscattering_upload, &failed);
        run_frames();
        EXPECT_EQ(tc.atmosphere.multiscattering_upload->load(), qri::READY);
    }
    EXPECT_EQ(logged, 1);
    const Frame_Record f = frame(*r);
    EXPECT_TRUE(f.result);
    EXPECT_EQ(f.dispatches, 2u);
    run_frames();
    glFinish();
    std::vector<f32> read(128);
    glGetNamedBufferSubData(heap, (GLintptr)tc.atmosphere.multiscattering_samples->offset, 512, read.data());
    EXPECT_EQ(read[0], qrf::atmosphere_samples()[0][0]);
    EXPECT_EQ(read[127], qrf::atmosphere_samples()[63][1]);
}

// The frame driver's pass runs the step for the graph's Renderer and does nothing without one.
TEST_F(Atmosphere_Frames_Gl, RenderStepNeedsTheGraphRenderer) {
    EXPECT_EQ(terrain_render_passes.atmosphere_frame_update, &atmosphere_render_step);
    auto r = default_renderer();
    Render_Frame without;
    u64 d = qri_ctx.stat_dispatches[0], w = qri_ctx.stat_draws[0];
    EXPECT_TRUE(atmosphere_render_step(&tc, without));
    EXPECT_EQ(qri_ctx.stat_dispatches[0] - d, 0u);
    EXPECT_EQ(qri_ctx.stat_draws[0] - w, 0u);
    run_until_built(*r);
    // The Renderer's sun moved: the step rebuilds the tables from it.
    r->azimuth += 10;
    Render_Frame with;
    with.graph_renderer = r.get();
    d = qri_ctx.stat_dispatches[0];
    w = qri_ctx.stat_draws[0];
    EXPECT_TRUE(atmosphere_render_step(&tc, with));
    EXPECT_EQ(qri_ctx.stat_dispatches[0] - d, 2u);
    EXPECT_EQ(qri_ctx.stat_draws[0] - w, 1u);
    const Atmosphere_Tables tables = atmosphere_tables(&tc);
    EXPECT_EQ(tables.transmittance, tc.atmosphere.transmittance_lut);
    EXPECT_EQ(tables.multiscattering, tc.atmosphere.multiscattering_lut);
    EXPECT_EQ(tables.sky_view, tc.atmosphere.lut);
    run_frames();
}

// ---- Shader modules --------------------------------------------------------------------------------------

// Rows 0-255: bayer_4x4 of (x, y) and of (x + 256, y + 512). Row 256: phase functions over the cosine.
// Row 257: the intersection cases. Row 258: directions on the sphere. Row 259: the terrain aerial
// perspective for lights from below to above the horizontal plane.
const char* const MODULE_TEST_TECHNIQUE = R"(#pragma QVX name atmosphere_test_modules
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform image2D(rgba_f32:w) u_out
#pragma QVX uniform sampler2D(rgba_f16) u_transmittance_lut
#pragma QVX uniform vec3 u_scatter_rayleigh
#pragma QVX uniform float u_density_rayleigh
#pragma QVX uniform float u_scatter_mie
#pragma QVX uniform float u_asymmetry_mie
#pragma QVX uniform float u_absorb_mie
#pragma QVX uniform float u_density_mie
#pragma QVX uniform vec3 u_absorb_ozone
#pragma QVX uniform float u_ozone_center_height
#pragma QVX uniform float u_ozone_thickness
#pragma QVX uniform float u_planet_radius
#pragma QVX uniform float u_atmosphere_radius
#pragma QVX uniform vec3 u_sun_intensity
#pragma QVX uniform sampler2D(r_f32) u_heightmap
#pragma QVX shader compute
#pragma QVX local_size 16 16 1
#pragma QVX import math_constants
#pragma QVX import intersect
#pragma QVX import sky
#pragma QVX import distribution
#pragma QVX import dither
#pragma QVX import atmosphere

const vec3 RAY_O[8] = vec3[8](vec3(0, 0, 0), vec3(-5, 0, 0), vec3(5, 0, 0), vec3(-5, 3, 0), vec3(-5, 2, 0),
                              vec3(2, 0, 0), vec3(0, 0, -5), vec3(1, 1, 0));
const vec3 RAY_D[8] = vec3[8](vec3(1, 0, 0), vec3(1, 0, 0), vec3(1, 0, 0), vec3(1, 0, 0), vec3(1, 0, 0),
                              vec3(1, 0, 0), vec3(0, 0, 2), vec3(0, -1, 0));

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(u_out)))) return;
    vec4 v = vec4(0.0);
    if (p.y < 256) {
        v = vec4(bayer_4x4(uvec2(p)), bayer_4x4(uvec2(p) + uvec2(256, 512)), 0.0, 1.0);
    } else if (p.y == 256) {
        float u = -1.0 + 2.0 * float(p.x) / 255.0;
        v = vec4(sky_phase_rayleigh(u), sky_phase_mie(u, 0.8), sky_phase_mie(u, 0.0), sky_phase_mie(u, 1.0));
    } else if (p.y == 257) {
        if (p.x < 8) {
            float t = 99.0;
            bool hit = intersect_with_sphere(RAY_O[p.x], RAY_D[p.x], 2.0, t);
            float tc = 99.0;
            bool hit_c = intersect_with_circle(RAY_O[p.x].xy, RAY_D[p.x].xy, 2.0, tc);
            v = vec4(hit ? 1.0 : 0.0, t, intersect_with_sphere(RAY_O[p.x], RAY_D[p.x], 2.0) ? 1.0 : 0.0,
                     hit_c ? tc : -100.0);
        }
    } else if (p.y == 258) {
        vec2 u = vec2((float(p.x) + 0.5) / 256.0, (float((p.x * 37) % 256) + 0.5) / 256.0);
        vec3 d = distribution_uniform_on_unit_sphere(u);
        v = vec4(d, length(d));
    } else if (p.y == 259 && p.x < 16) {
        vec3 light = normalize(vec3(0.6, 0.2, -0.5 + float(p.x) / 15.0));
        vec3 origin = vec3(0.0, 0.0, u_planet_radius + 1000.0);
        vec3 dir = normalize(vec3(1.0, 0.0, 0.1));
        v = get_atmosphere_terrain_new(origin, dir, 20000.0, light, u_sun_intensity, u_planet_radius,
                                       u_atmosphere_radius, 0.37);
    } else if (p.y == 259 && p.x >= 16 && p.x < 22) {
        int i = p.x - 16;
        vec3 start = vec3(0.0, 0.0, u_planet_radius + 2000.0);
        vec3 end = start + vec3(30000.0, 4000.0 * float(i), 3000.0 - 1000.0 * float(i));
        vec3 sun = i < 4 ? normalize(vec3(-0.3 + 0.2 * float(i), 0.1, -1.0)) : normalize(vec3(0.2, 0.1, 1.0));
        v = get_atmosphere_planet(u_heightmap, start, end, u_planet_radius, u_atmosphere_radius,
                                  u_planet_radius + 10000.0, sun, 0.25 + 0.1 * float(i));
    }
    imageStore(u_out, p, v);
}
)";

TEST_F(Atmosphere_Gl, ModulesMatchTheirCppVersions) {
    // The transmittance table of the default Renderer feeds the aerial perspective.
    auto r = default_renderer();
    run_until_built(*r);
    const qrf::Atmosphere_Parameters p = tc.atmosphere.parameters;
    const ref::Table transmittance = read_table(tc.atmosphere.transmittance_lut);

    qri::Technique* t = engine_test::install_technique(&qri_ctx, MODULE_TEST_TECHNIQUE);
    ASSERT_NE(t, nullptr);
    qri::Technique_Program* tp = qri::technique_configuration_get_program(*t->configurations.lookup("FOR_MAIN"), 0);
    ASSERT_NE(tp, nullptr);
    qri::Program* program = nullptr;
    for (int i = 0; i < 4000 && !program; ++i) {
        const qri::Program_Evaluation e = qri::technique_program_evaluate(&qri_ctx, *tp);
        if (e.ready) program = e.program;
        run_frames();
        SDL_Delay(1);
    }
    ASSERT_NE(program, nullptr);
    qri::Texture* out = qri::create_texture(&qri_ctx, 256, 260, qri::Texture_Format::RGBA_F32,
                                            qri::Texture_Usage::STATIC, 1, "module test output");
    ASSERT_NE(out, nullptr);
    run_frames();
    // Uniforms by position: image 0, sampler 0, the medium, the sun intensity.
    auto set = [&](usize position, std::initializer_list<f32> values) {
        std::vector<u32> words;
        for (f32 v : values) words.push_back(std::bit_cast<u32>(v));
        write_uniform_words(program, program->uniforms[position], words, true);
    };
    write_uniform_int(program, program->uniforms[0], 0);
    write_uniform_int(program, program->uniforms[1], 0);
    usize at = 2;
    set(at++, {p.scatter_rayleigh[0], p.scatter_rayleigh[1], p.scatter_rayleigh[2]});
    for (f32 v : {p.density_rayleigh, p.scatter_mie, p.asymmetry_mie, p.absorb_mie, p.density_mie}) set(at++, {v});
    set(at++, {p.absorb_ozone[0], p.absorb_ozone[1], p.absorb_ozone[2]});
    for (f32 v : {p.ozone_center_height, p.ozone_thickness, p.planet_radius, p.atmosphere_radius}) set(at++, {v});
    set(at++, {2.0f, 3.0f, 4.0f});
    qri::Sampler_State linear{};
    linear.min_filter = linear.mag_filter = 1;
    linear.wrap_s = linear.wrap_t = linear.wrap_r = 2;
    linear.max_lod = 1000;
    write_uniform_int(program, program->uniforms[at], 1);  // u_heightmap: sampler 1, the flat default
    qri::Texture* flat = tc.default_textures[(usize)nodes::Texture_Type::Heightmap][(usize)nodes::Default_Texture::Black];
    const qri::Texture_Descriptor samplers[] = {{tc.atmosphere.transmittance_lut, linear}, {flat, linear}};
    const qri::Image_Descriptor images[] = {{out, 0, qri::Value_Access{qri::VALUE_ACCESS_WRITE, 0}, {}}};
    ASSERT_TRUE(qri::dispatch(program, {}, images, samplers, {16, 17, 1}));
    run_frames();
    glFinish();
    std::vector<f32> img(4u * 256 * 260);
    glGetTextureImage(name_of(out), 0, GL_RGBA, GL_FLOAT, (GLsizei)(img.size() * 4), img.data());
    auto px = [&](int x, int y) { return &img[(usize)(4 * (y * 256 + x))]; };

    // bayer_4x4: the classic matrix in the corner, a period of 256, every k / 65536 once per block (the
    // scale 1.52588e-05 is 1 / 65536 to six digits).
    const int classic[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_NEAR(px(x, y)[0], (f32)classic[y][x] / 16.0f, 2e-6f) << x << ", " << y;
    EXPECT_EQ(px(0, 0)[0], 0.0f);
    EXPECT_NEAR(px(1, 0)[0], 0.5f, 1e-6f);
    EXPECT_EQ(px(0, 3)[1], px(0, 3)[0]);
    std::vector<int> seen(65536);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const f32 v = px(x, y)[0];
            ASSERT_EQ(v, ref::bayer_4x4((unsigned)x, (unsigned)y)) << x << ", " << y;
            EXPECT_EQ(px(x, y)[1], v) << "period of 256 at " << x << ", " << y;
            const int k = (int)std::lround(v / 1.52588e-05f);
            ASSERT_TRUE(k >= 0 && k < 65536);
            ++seen[(usize)k];
        }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 65536);

    // Phase functions: the C++ versions, g = 0 equal to Rayleigh, g = 1 finite (0 everywhere).
    for (int x = 0; x < 256; ++x) {
        const f32 u = -1.0f + 2.0f * (f32)x / 255.0f;
        const f32* v = px(x, 256);
        EXPECT_NEAR(v[0], ref::phase_rayleigh(u), 1e-6f);
        EXPECT_NEAR(v[1], ref::phase_mie(u, 0.8f), 2e-5f * ref::phase_mie(u, 0.8f));
        EXPECT_NEAR(v[2], v[0], 1e-6f) << "g = 0 is the Rayleigh phase";
        EXPECT_EQ(v[3], 0.0f) << "g = 1 at u = " << u;
    }

    // Intersections: hit, t (99 when left unchanged), the blocked test, the circle's t.
    struct Ray_Case {
        f32 hit, t, blocked, circle_t;
    };
    const Ray_Case rays[8] = {
        {1, 2, 1, 2},                                      // inside: exit distance
        {1, 3, 1, 3},                                      // outside, towards: entry distance
        {0, 99, 0, -100},                                  // outside, away: no hit, t unchanged
        {0, 99, 0, -100},                                  // misses: t unchanged
        {1, 5, 1, 5},                                      // tangent
        {1, 0, 1, 0},                                      // on the surface, pointing out
        {1, 1.5f, 1, -100},                                // a direction of length 2; the circle sees no ray
        {1, 1.0f + std::sqrt(3.0f), 1, 1.0f + std::sqrt(3.0f)},  // inside, off centre
    };
    for (int i = 0; i < 8; ++i) {
        const f32* v = px(i, 257);
        EXPECT_EQ(v[0], rays[i].hit) << i;
        EXPECT_NEAR(v[1], rays[i].t, 1e-5f) << i;
        EXPECT_EQ(v[2], rays[i].blocked) << i;
        if (i != 6) { EXPECT_NEAR(v[3], rays[i].circle_t, 1e-5f) << i; }
    }

    // Directions: unit length, equal to the C++ version.
    for (int x = 0; x < 256; ++x) {
        const f32* v = px(x, 258);
        const V3 want = ref::distribution_uniform_on_unit_sphere(((f32)x + 0.5f) / 256.0f,
                                                                 ((f32)((x * 37) % 256) + 0.5f) / 256.0f);
        EXPECT_NEAR(v[0], want.x, 2e-6f);
        EXPECT_NEAR(v[1], want.y, 2e-6f);
        EXPECT_NEAR(v[2], want.z, 2e-6f);
        EXPECT_NEAR(v[3], 1.0f, 2e-6f);
    }

    // Terrain aerial perspective: the C++ version, and no sunlight once the light comes from above the
    // horizontal plane (z >= 0).
    const ref::Medium m = medium_of(p);
    for (int x = 0; x < 16; ++x) {
        const V3 light = ref::normalize3({0.6f, 0.2f, -0.5f + (f32)x / 15.0f});
        const V3 want = ref::atmosphere_terrain(m, transmittance, {0, 0, p.planet_radius + 1000.0f},
                                                ref::normalize3({1, 0, 0.1f}), 20000.0f, light, {2, 3, 4}, 0.37f);
        const f32* v = px(x, 259);
        EXPECT_NEAR(v[0], want.x, 1e-2f * want.x + 1e-7f) << x;
        EXPECT_NEAR(v[2], want.z, 1e-2f * want.z + 1e-7f) << x;
        EXPECT_EQ(v[3], 1.0f);
        if (light.z >= 0) { EXPECT_EQ(v[0], 0.0f) << x; }
        if (light.z < -0.01f) { EXPECT_GT(v[2], 0.0f) << x; }
    }
    // Planet aerial perspective: the C++ version; nothing once the sun is under the horizon.
    for (int i = 0; i < 6; ++i) {
        const V3 start{0, 0, p.planet_radius + 2000.0f};
        const V3 end = start + V3{30000.0f, 4000.0f * (f32)i, 3000.0f - 1000.0f * (f32)i};
        const V3 sun = i < 4 ? ref::normalize3({-0.3f + 0.2f * (f32)i, 0.1f, -1.0f}) : ref::normalize3({0.2f, 0.1f, 1.0f});
        const V3 want = ref::atmosphere_planet_flat(m, transmittance, start, end, sun, {2, 3, 4}, 0.25f + 0.1f * (f32)i);
        const f32* v = px(16 + i, 259);
        EXPECT_NEAR(v[0], want.x, 1e-2f * want.x + 1e-7f) << i;
        EXPECT_NEAR(v[2], want.z, 1e-2f * want.z + 1e-7f) << i;
        if (i < 4) { EXPECT_GT(v[2], 0.0f) << i; }
        else EXPECT_EQ(v[2], 0.0f) << i;
    }
    qri::destroy_texture(out);
    run_frames();
}

// The phase functions integrate to 1 over the sphere of directions for any asymmetry in (-1, 1).
TEST(Atmosphere_Phase, PhaseFunctionsIntegrateToOne) {
    for (f32 g : {-0.9f, -0.3f, 0.0f, 0.5f, 0.8f, 0.95f}) {
        // 2 pi times the integral over u in [-1, 1], midpoint rule in double over the float function.
        const int n = 200000;
        f64 mie = 0, rayleigh = 0;
        for (int i = 0; i < n; ++i) {
            const f32 u = (f32)(-1.0 + 2.0 * (i + 0.5) / n);
            mie += ref::phase_mie(u, g);
            rayleigh += ref::phase_rayleigh(u);
        }
        mie *= 2.0 * M_PI * 2.0 / n;
        rayleigh *= 2.0 * M_PI * 2.0 / n;
        EXPECT_NEAR(mie, 1.0, 2e-3) << g;
        EXPECT_NEAR(rayleigh, 1.0, 1e-4);
    }
}

// The sky draw: a full-screen triangle whose pixels read the sky-view table along their direction.
// With identity matrices every direction is horizontal (theta 0, v 0.5) and the azimuth turns around
// the picture's centre.
TEST_F(Atmosphere_Gl, SkyDrawReadsTheSkyViewAlongEachDirection) {
    auto r = default_renderer();
    run_until_built(*r);
    const ref::Table lut = read_table(tc.atmosphere.lut);
    qri::Program* program = nullptr;
    for (int i = 0; i < 4000 && !program; ++i) {
        const qri::Program_Evaluation e = qri::technique_program_evaluate(&qri_ctx, *tc.atmosphere.sky_program);
        if (e.ready) program = e.program;
        run_frames();
        SDL_Delay(1);
    }
    ASSERT_NE(program, nullptr);
    qri::Texture* color = qri::create_texture(&qri_ctx, 32, 32, qri::Texture_Format::RGBA_F32,
                                              qri::Texture_Usage::ATTACHMENT, 1, "sky draw");
    ASSERT_NE(color, nullptr);
    const qri::Target_Attachment attachments[] = {{color, 0, {}}};
    qri::Target* target = qri::create_target(&qri_ctx, attachments, "sky draw");
    ASSERT_NE(target, nullptr);
    const f32 identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<u32> words;
    for (f32 v : identity) words.push_back(std::bit_cast<u32>(v));
    // u_lut keeps its initial unit 0.
    write_uniform_words(program, program->uniforms[1], words, true);
    write_uniform_words(program, program->uniforms[2], words, true);
    qri::Sampler_State sampler{};
    sampler.min_filter = sampler.mag_filter = 1;
    sampler.wrap_s = 0;  // the azimuth wraps around
    sampler.wrap_t = sampler.wrap_r = 2;
    sampler.max_lod = 1000;
    const qri::Texture_Descriptor textures[] = {{tc.atmosphere.lut, sampler}};
    qri::Draw_State state = qri::default_draw_state;
    state.viewports[0] = {0, 0, 32, 32};
    const u32 draw_buffers[] = {0};
    ASSERT_TRUE(qri::draw(target, program, draw_buffers, 3, 0, state, qri::Vertex_Input{}, {}, textures));
    run_frames();
    glFinish();
    const ref::Table got = read_table(color);
    int compared = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const f32 cx = -1.0f + 2.0f * ((f32)x + 0.5f) / 32.0f, cy = -1.0f + 2.0f * ((f32)y + 0.5f) / 32.0f;
            f32 u = std::atan2(cx, cy) / (2.0f * 3.14159265f);
            if (u < 0) u += 1.0f;
            // Next to the wrap the filter reads across the seam; those pixels are left out.
            if (u * 64.0f < 1.0f || u * 64.0f > 63.0f) continue;
            const V3 want = lut.sample(u, 0.5f);
            const f32 dither = ref::bayer_4x4((unsigned)x, (unsigned)y) / 255.0f;
            const V3 g = got.at(x, y);
            EXPECT_NEAR(g.x, want.x + dither, 2e-3f * want.x + 1e-4f) << x << ", " << y;
            EXPECT_NEAR(g.z, want.z + dither, 2e-3f * want.z + 1e-4f) << x << ", " << y;
            ++compared;
        }
    EXPECT_GT(compared, 900);
    qri::destroy_target(target);
    qri::destroy_texture(color);
    run_frames();
}

}  // namespace
