// The height source nodes on the machine's GL driver, end to end: the program's node types and built-in
// techniques, a graph Noise -> Renderer (and Base -> Renderer for each shape preset) run through the
// terrain engine frame by frame until its work is done, never past the frame's dispatch limit or
// budget; the heightmap read back equals the single-precision C++ version of the technique, and every
// level of its mip chain holds the 2 x 2 averages of the level below.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "relvyn/nodes/node_heightmap_base.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_planet_heightmap_noise.h"
#include "relvyn/nodes/node_renderer.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/terrain/engine.h"
#include "shader_reference.h"
#include "terrain_gl_fixture.h"

namespace {

namespace nodes = relvyn::nodes;
namespace ref = shader_reference;
using nodes::Node_Heightmap_Base;
using nodes::Node_Heightmap_Noise;
using nodes::Node_Planet_Heightmap_Noise;
using relvyn::terrain::terrain_update;
using terrain_test::stdout_lines;

constexpr u32 TERRAIN_METERS = 2048;
constexpr u32 RESOLUTION = 128;  // 16 m per texel
constexpr u32 PLANET_RESOLUTION = 64;  // the fixture's planet resolution

const nodes::Texture_Data* slot(const nodes::Node* n, std::string_view name) {
    for (const nodes::Texture_Data& t : n->textureData)
        if (t.internal_name == name) return &t;
    return nullptr;
}

class Height_Sources_Gl : public terrain_test::TerrainGl {
protected:
    void SetUp() override {
        TerrainGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        stdout_lines([&] { nodes::register_node_types(&registry); });
        graph.registry = &registry;
        init(TERRAIN_METERS, (f32)TERRAIN_METERS / (f32)RESOLUTION, {48, 32});
        ASSERT_TRUE(tc.initialized);
        ASSERT_EQ(tc.work_resolution[0], RESOLUTION);
    }

    void TearDown() override {
        if (started) {
            while (!graph.nodes.empty()) graph::remove_node(&graph, graph.nodes.back());
            graph::registry_fini(&registry);
            run_frames();
        }
        TerrainGl::TearDown();
    }

    template <class T>
    T* add() {
        T* n = nullptr;
        stdout_lines([&] { n = graph::new_node<T>(&registry); });
        EXPECT_NE(n, nullptr);
        if (n) graph::add_node_without_selecting(&graph, &n->node.node);
        return n;
    }

    // A Renderer viewing the source's heightmap.
    nodes::Node* view(nodes::Node* source) {
        auto* renderer = add<nodes::Node_Renderer>();
        if (!renderer) return nullptr;
        EXPECT_TRUE(graph::link_pin(&registry, source->node.outputs[0], renderer->node.node.inputs[0]).ok);
        return &renderer->node;
    }

    struct Run {
        i64 frames = 0;
        i64 dispatches = 0;
        bool settled = false;
    };

    // Frames as the application runs them (graph evaluation, then the terrain update and the replay of
    // the recorded work) until no node has work left; checks each frame's limits.
    Run run_until_settled(nodes::Node* viewed) {
        Run run;
        for (int i = 0; i < 5000 && !run.settled; ++i) {
            const f64 budget = tc.budget;
            ++frame_id;
            stdout_lines([&] {
                graph::update_graph(&graph, 0.0);
                terrain_update(&tc, frame_id, viewed->node.id, 0);
            });
            qri::execute(&qri_ctx);
            ++run.frames;
            run.dispatches += tc.dispatch_count;
            EXPECT_LE(tc.dispatch_count, 300) << "frame " << i;
            // A step that crosses the budget still runs whole: at most one level-0 step past it.
            EXPECT_LE(tc.invocation_count, (i64)(budget * 100.0) * (i64{1} << 20) + (i64)(RESOLUTION * RESOLUTION))
                << "frame " << i;
            run.settled = true;
            for (graph::Node* g : graph.nodes) run.settled &= !reinterpret_cast<nodes::Node*>(g)->has_to_update;
            if (i > 20) SDL_Delay(1);  // programs build in the background
        }
        run_frames();
        glFinish();
        return run;
    }

    static std::vector<f32> read_level(const qri::Texture* t, i32 level) {
        const u32 w = std::max(t->extent[0] >> level, 1u), h = std::max(t->extent[1] >> level, 1u);
        std::vector<f32> texels(w * h);
        glGetTextureImage(name_of(t), level, GL_RED, GL_FLOAT, (GLsizei)(texels.size() * 4), texels.data());
        return texels;
    }

    // The engine's curve table as the reference reads it: row n holds the samples of the curve with id n.
    void take_curve_rows(const nodes::Node* n) {
        for (const nodes::Curve_Data& c : n->curves) {
            ASSERT_GE(c.uid, 0) << c.label;
            ASSERT_LT(c.uid, 128) << c.label;
            for (usize i = 0; i < 256; ++i) curve_rows[c.uid][i] = c.values[i][0];
        }
    }

    // Level 0 against the reference, then every computed level against the averages of the one below.
    // A noise built on the sine hash (smooth Voronoi) cannot be reproduced bit for bit off the driver:
    // the sine of a large argument differs in its last bits, and the hash multiplies that up. There a
    // tenth of the texels may part from the reference, by at most `outlier_tolerance`.
    void expect_heightmap(const nodes::Node* n, const std::function<f32(int, int)>& reference, f32 tolerance,
                          const std::string& what, f32 outlier_tolerance = 0, u32 resolution = RESOLUTION) {
        const nodes::Texture_Data* out = slot(n, "output_main");
        ASSERT_NE(out, nullptr);
        const qri::Texture* t = out->texture[0];
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->extent[0], resolution);
        std::vector<f32> level = read_level(t, 0);
        i64 mismatches = 0, outliers = 0;
        f32 worst = 0;
        for (int y = 0; y < (int)resolution; ++y) {
            for (int x = 0; x < (int)resolution; ++x) {
                const f32 want = reference(x, y), got = level[(usize)(y * (int)resolution + x)];
                ASSERT_TRUE(std::isfinite(got)) << what << " at " << x << " " << y;
                const f32 d = std::fabs(got - want);
                worst = std::max(worst, d);
                if (d > tolerance && d <= outlier_tolerance) {
                    ++outliers;
                } else if (d > tolerance && mismatches++ < 5) {
                    ADD_FAILURE() << what << " at " << x << " " << y << ": " << got << " instead of " << want;
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << what << ", worst difference " << worst;
        EXPECT_LE(outliers, (i64)(resolution * resolution / 10)) << what << ", worst difference " << worst;
        // Levels 1 to log2(resolution), the single texel included, are built from level 0.
        const i32 last = (i32)std::bit_width(resolution) - 1;
        for (i32 l = 1; l <= last; ++l) {
            const u32 side = resolution >> l;
            const std::vector<f32> coarse = read_level(t, l);
            for (u32 y = 0; y < side; ++y) {
                for (u32 x = 0; x < side; ++x) {
                    auto below = [&](u32 dx, u32 dy) { return level[(2 * y + dy) * (2 * side) + 2 * x + dx]; };
                    const f32 want = (below(0, 0) + below(1, 0) + below(0, 1) + below(1, 1)) * 0.25f;
                    ASSERT_NEAR(coarse[y * side + x], want, 1e-6f * std::max(1.0f, std::fabs(want)))
                        << what << " level " << l << " at " << x << " " << y;
                }
            }
            level = coarse;
        }
    }

    // Unit conversions as the engine applies them to parameters.
    static f32 meters(f64 v) { return (f32)v * (1.0f / (f32)TERRAIN_METERS); }
    static f32 percent(f64 v) { return (f32)v * 0.01f; }
    static f32 degrees(f64 v) { return (f32)v * 0.017453292f; }

    graph::Registry registry;
    u64 frame_id = 0;
    float curve_rows[128][256] = {};
};

// Every field after the node header (plain numbers and enums), from one record of a type to another.
template <class T>
void copy_fields(T* to, const T* from) {
    const usize offset = (usize)(reinterpret_cast<const u8*>(&from->position) - reinterpret_cast<const u8*>(from));
    std::memcpy(reinterpret_cast<u8*>(to) + offset, reinterpret_cast<const u8*>(from) + offset, sizeof(T) - offset);
}

ref::Heightmap_Noise_Uniforms noise_uniforms(const Node_Heightmap_Noise* n, const nodes::Node* node) {
    ref::Heightmap_Noise_Uniforms u;
    const f32 inv = 1.0f / (f32)RESOLUTION;
    auto m = [](f64 v) { return (f32)v * (1.0f / (f32)TERRAIN_METERS); };
    auto pc = [](f64 v) { return (f32)v * 0.01f; };
    u.terrain_inv_size = {inv, inv};
    u.position = {m(n->position[0]), m(n->position[1])};
    u.rotation = (f32)n->rotation * 0.017453292f;
    u.rotation_pivot = {m(n->rotation_pivot[0]), m(n->rotation_pivot[1])};
    u.scale = m(n->scale);
    u.amplitude = pc(n->amplitude);
    u.amplitude_modulation = pc(n->amplitude_modulation);
    u.anisotropy = pc(n->anisotropy);
    u.warp_amplitude = pc(n->warp_amplitude);
    u.blending_ramp_modulation = pc(n->blending_ramp_modulation);
    u.roughness_modulation = pc(n->roughness_modulation);
    u.offset = m(n->offset);
    u.offset_modulation = pc(n->offset_modulation);
    u.data.voronoi_ramp = pc(n->voronoi_ramp);
    u.data.voronoi_distance_type = (int)n->voronoi_distance_type;
    u.data.voronoi_result = (int)n->voronoi_result;
    u.data.blending_ramp = pc(n->blending_ramp);
    u.data.roughness = pc(n->roughness);
    u.data.first_octave = (f32)n->octaves.v[0];
    u.data.last_octave = (f32)n->octaves.v[1];
    u.data.noise_type_1 = (int)n->noise_type_1;
    u.data.noise_type_2 = (int)n->noise_type_2;
    u.data.seed = (f32)n->seed;
    u.data.curve_ID_0 = (int)node->curves[0].uid;
    u.data.curve_ID_1 = (int)node->curves[1].uid;
    u.curve_ID_2 = (int)node->curves[2].uid;
    return u;
}

TEST_F(Height_Sources_Gl, NoiseToRendererMatchesTheReferenceForEachSetting) {
    auto* noise = add<Node_Heightmap_Noise>();
    ASSERT_NE(noise, nullptr);
    nodes::Node* renderer = view(&noise->node);
    ASSERT_NE(renderer, nullptr);
    // The descriptor's defaults: a 13-octave Perlin fBm at 1280 m.
    EXPECT_EQ(noise->scale, 1280.0);
    EXPECT_EQ(noise->octaves.v[1], 13.0);
    EXPECT_EQ(noise->noise_type_1, nodes::Noise_type_primary::Perlin);

    using P = nodes::Noise_type_primary;
    using S = nodes::Noise_type_secondary;
    struct Case {
        const char* what;
        std::function<void(Node_Heightmap_Noise*)> set;
    };
    const Case cases[] = {
        {"defaults", [](Node_Heightmap_Noise*) {}},
        {"placed, turned and stretched along x",
         [](Node_Heightmap_Noise* n) {
             n->position[0] = 300, n->position[1] = -170;
             n->rotation = 35, n->rotation_pivot[0] = 200, n->rotation_pivot[1] = -90;
             n->scale = 700, n->anisotropy = 60, n->amplitude = 220, n->seed = 0.37;
             n->octaves.v[0] = 1.5, n->octaves.v[1] = 7.25, n->offset = 40;
         }},
        {"stretched along y, billow of cubist cells",
         [](Node_Heightmap_Noise* n) {
             n->anisotropy = -45, n->noise_type_1 = P::Cubist, n->noise_type_2 = S::Billow, n->roughness = 65;
             n->octaves.v[1] = 6;
         }},
        {"ridged jittered triangles",
         [](Node_Heightmap_Noise* n) {
             n->noise_type_1 = P::Jittered_Triangulated, n->noise_type_2 = S::Ridge, n->blending_ramp = 40;
             n->octaves.v[1] = 5.5;
         }},
        {"natural combination of spikes",
         [](Node_Heightmap_Noise* n) {
             n->noise_type_1 = P::Spiked, n->noise_type_2 = S::Natural, n->voronoi_ramp = 30, n->blending_ramp = 60;
             n->octaves.v[1] = 6;
         }},
        {"multifractal perlin", [](Node_Heightmap_Noise* n) { n->noise_type_2 = S::Multifractal, n->octaves.v[1] = 8; }},
        // The unconnected Modulation reads 1: +100 % keeps the amplitude, -100 % takes it all away.
        {"modulated away", [](Node_Heightmap_Noise* n) { n->amplitude_modulation = -100, n->offset_modulation = 100; }},
        {"no octave", [](Node_Heightmap_Noise* n) { n->octaves.v[1] = 0, n->offset = 100; }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from the defaults of a fresh node's record.
        auto* fresh = add<Node_Heightmap_Noise>();
        ASSERT_NE(fresh, nullptr);
        copy_fields(noise, fresh);
        graph::remove_node(&graph, &fresh->node.node);
        c.set(noise);

        const Run run = run_until_settled(renderer);
        ASSERT_TRUE(run.settled) << "the graph did not settle";
        EXPECT_GT(run.dispatches, 0);
        take_curve_rows(&noise->node);
        const ref::Heightmap_Noise_Uniforms u = noise_uniforms(noise, &noise->node);
        // Heights are scale x amplitude at most; the driver and the reference agree to a few tenths of a
        // millionth of that (single-precision rounding of the octave sums).
        const f32 tolerance = 2e-6f * u.scale * u.amplitude + 1e-6f;
        expect_heightmap(&noise->node,
                         [&](int x, int y) { return ref::heightmap_noise(x, y, u, {0, 0}, 1.0f, curve_rows); },
                         tolerance, c.what);
    }

    // Without octaves the fBm is 1 everywhere: a flat (curve(1) + offset) x scale x amplitude.
    const std::vector<f32> flat = read_level(slot(&noise->node, "output_main")->texture[0], 0);
    const f32 end = curve_rows[noise->node.curves[2].uid][255];
    const f32 level = (end + meters(100)) * meters(1280) * percent(100);
    for (f32 v : flat) ASSERT_NEAR(v, level, 1e-6f);
}

// The output's whole mip chain is rebuilt, down to its single texel, whatever the texture held before:
// a flat output reads its height at every level.
TEST_F(Height_Sources_Gl, EveryLevelOfTheOutputChainIsWrittenOverWhatItHeld) {
    auto* noise = add<Node_Heightmap_Noise>();
    ASSERT_NE(noise, nullptr);
    nodes::Node* renderer = view(&noise->node);
    ASSERT_NE(renderer, nullptr);
    noise->octaves.v[1] = 0;  // no octave: flat
    noise->offset = 100;
    ASSERT_TRUE(run_until_settled(renderer).settled);
    const qri::Texture* t = slot(&noise->node, "output_main")->texture[0];
    ASSERT_NE(t, nullptr);
    const i32 levels = (i32)std::bit_width(RESOLUTION);  // 128 down to 1
    ASSERT_EQ(t->level_count, levels);

    // Stale data in every coarser level, as a texture used before holds; then the node runs again.
    const f32 stale = 12345.0f;
    for (i32 l = 1; l < levels; ++l) glClearTexImage(name_of(t), l, GL_RED, GL_FLOAT, &stale);
    noise->offset = 200;
    ASSERT_TRUE(run_until_settled(renderer).settled);
    const f32 flat = read_level(t, 0)[0];
    EXPECT_NE(flat, stale);
    for (i32 l = 0; l < levels; ++l) {
        for (f32 v : read_level(t, l)) ASSERT_NEAR(v, flat, 1e-6f * std::max(1.0f, std::fabs(flat))) << "level " << l;
    }
}

ref::Planet_Heightmap_Noise_Uniforms planet_noise_uniforms(const Node_Planet_Heightmap_Noise* n,
                                                           const nodes::Node* node) {
    ref::Planet_Heightmap_Noise_Uniforms u;
    const f32 inv = 1.0f / (f32)PLANET_RESOLUTION;
    auto pc = [](f64 v) { return (f32)v * 0.01f; };
    auto deg = [](f64 v) { return (f32)v * 0.017453292f; };
    u.planet_inv_size = {inv, inv};
    u.position = {pc(n->position[0]), pc(n->position[1]), pc(n->position[2])};
    u.rotation = {deg(n->rotation[0]), deg(n->rotation[1]), deg(n->rotation[2])};
    u.scale = pc(n->scale);
    u.amplitude = pc(n->amplitude);
    u.amplitude_modulation = pc(n->amplitude_modulation);
    u.warp_amplitude = pc(n->warp_amplitude);
    u.blending_ramp_modulation = pc(n->blending_ramp_modulation);
    u.roughness_modulation = pc(n->roughness_modulation);
    u.offset = pc(n->offset);
    u.offset_modulation = pc(n->offset_modulation);
    u.data.voronoi_ramp = pc(n->voronoi_ramp);
    u.data.voronoi_distance_type = (int)n->voronoi_distance_type;
    u.data.voronoi_result = (int)n->voronoi_result;
    u.data.blending_ramp = pc(n->blending_ramp);
    u.data.roughness = pc(n->roughness);
    u.data.first_octave = (f32)n->octaves.v[0];
    u.data.last_octave = (f32)n->octaves.v[1];
    u.data.noise_type_1 = (int)n->noise_type_1;
    u.data.noise_type_2 = (int)n->noise_type_2;
    u.data.seed = (f32)n->seed;
    u.data.curve_ID_0 = (int)node->curves[0].uid;
    u.data.curve_ID_1 = (int)node->curves[1].uid;
    u.curve_ID_2 = (int)node->curves[2].uid;
    return u;
}

// The sphere rotation turns about z first, then y, then x, each right-handed.
TEST(Planet_Rotation_Reference, TurnsAboutZThenYThenX) {
    const f32 q = 1.5707964f;
    auto near = [](ref::vec3 a, ref::vec3 b) {
        EXPECT_NEAR(a.x, b.x, 1e-6f);
        EXPECT_NEAR(a.y, b.y, 1e-6f);
        EXPECT_NEAR(a.z, b.z, 1e-6f);
    };
    near(ref::rotate_xyz({1, 0, 0}, {0, 0, q}), {0, 1, 0});
    near(ref::rotate_xyz({0, 0, 1}, {0, q, 0}), {1, 0, 0});
    near(ref::rotate_xyz({0, 1, 0}, {q, 0, 0}), {0, 0, 1});
    // x is carried to y by z, then y to z by x; y is left alone.
    near(ref::rotate_xyz({1, 0, 0}, {q, q, q}), ref::rotate_xyz(ref::rotate_xyz(ref::rotate_xyz({1, 0, 0}, {0, 0, q}), {0, q, 0}), {q, 0, 0}));
    near(ref::rotate_xyz({1, 0, 0}, {q, 0, q}), {0, 0, 1});
}

TEST_F(Height_Sources_Gl, PlanetNoiseToRendererMatchesTheReferenceForEachSetting) {
    ASSERT_EQ(tc.planet_resolution, PLANET_RESOLUTION);
    auto* noise = add<Node_Planet_Heightmap_Noise>();
    ASSERT_NE(noise, nullptr);
    nodes::Node* renderer = view(&noise->node);
    ASSERT_NE(renderer, nullptr);
    // The descriptor's defaults: Voronoi F1 cells at a quarter of the planet's radius.
    EXPECT_EQ(noise->scale, 25.0);
    EXPECT_EQ(noise->noise_type_1, nodes::Noise_3D_type_primary::Voronoi);

    using P = nodes::Noise_3D_type_primary;
    using S = nodes::Noise_type_secondary;
    struct Case {
        const char* what;
        std::function<void(Node_Planet_Heightmap_Noise*)> set;
    };
    const Case cases[] = {
        {"defaults", [](Node_Planet_Heightmap_Noise*) {}},
        {"turned a quarter about z", [](Node_Planet_Heightmap_Noise* n) { n->rotation[2] = 90; }},
        {"turned about every axis, moved, perlin fBm",
         [](Node_Planet_Heightmap_Noise* n) {
             n->rotation[0] = 30, n->rotation[1] = -65, n->rotation[2] = 140;
             n->position[0] = 40, n->position[1] = -75, n->position[2] = 120;
             n->noise_type_1 = P::Perlin, n->scale = 60, n->amplitude = 70, n->seed = 0.21;
             n->octaves.v[0] = 0.5, n->octaves.v[1] = 6.5, n->offset = 12;
         }},
        {"ridged cubist", [](Node_Planet_Heightmap_Noise* n) {
             n->noise_type_1 = P::Cubist, n->noise_type_2 = S::Ridge, n->blending_ramp = 40, n->rotation[1] = 25;
             n->octaves.v[1] = 5;
         }},
        {"modulated away", [](Node_Planet_Heightmap_Noise* n) { n->amplitude_modulation = -100, n->offset_modulation = 100; }},
        {"no octave", [](Node_Planet_Heightmap_Noise* n) { n->octaves.v[1] = 0, n->offset = 20, n->amplitude = 40; }},
    };

    std::vector<f32> unturned;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* fresh = add<Node_Planet_Heightmap_Noise>();
        ASSERT_NE(fresh, nullptr);
        copy_fields(noise, fresh);
        graph::remove_node(&graph, &fresh->node.node);
        c.set(noise);

        const Run run = run_until_settled(renderer);
        ASSERT_TRUE(run.settled) << "the graph did not settle";
        EXPECT_GT(run.dispatches, 0);
        take_curve_rows(&noise->node);
        const ref::Planet_Heightmap_Noise_Uniforms u = planet_noise_uniforms(noise, &noise->node);
        // Heights are fractions of the planet's displacement: the amplitude at most, never times the scale.
        // Cubist cells have steep flanks near their edges, where a difference in the last bit of the
        // sample position moves the value by up to about 1e-4 of the amplitude.
        const bool cubist = noise->noise_type_1 == P::Cubist;
        const f32 tolerance = (cubist ? 2e-4f : 4e-6f) * u.amplitude + 1e-6f;
        expect_heightmap(&noise->node,
                         [&](int x, int y) { return ref::planet_heightmap_noise(x, y, u, {0, 0, 0}, 1.0f, curve_rows); },
                         tolerance, c.what, 0, PLANET_RESOLUTION);

        const std::vector<f32> h = read_level(slot(&noise->node, "output_main")->texture[0], 0);
        if (std::string_view(c.what) == "defaults") unturned = h;
        if (std::string_view(c.what) == "turned a quarter about z") {
            // A quarter turn about z carries the texel centres of the octahedral map onto each other:
            // texel (i, j) now samples the sphere point of texel (N - 1 - j, i).
            ASSERT_EQ(unturned.size(), h.size());
            const int N = (int)PLANET_RESOLUTION;
            for (int j = 0; j < N; ++j)
                for (int i = 0; i < N; ++i)
                    ASSERT_NEAR(h[(usize)(j * N + i)], unturned[(usize)(i * N + (N - 1 - j))], tolerance)
                        << i << " " << j;
        }
    }

    // Without octaves the fBm is 1 everywhere: a flat (curve(1) + offset) x amplitude.
    const std::vector<f32> flat = read_level(slot(&noise->node, "output_main")->texture[0], 0);
    const f32 end = curve_rows[noise->node.curves[2].uid][255];
    for (f32 v : flat) ASSERT_NEAR(v, (end + percent(20)) * percent(40), 1e-6f);
}

ref::Heightmap_Base_Uniforms base_uniforms(const Node_Heightmap_Base* n, const nodes::Node* node) {
    ref::Heightmap_Base_Uniforms u;
    const f32 inv = 1.0f / (f32)RESOLUTION;
    auto m = [](f64 v) { return (f32)v * (1.0f / (f32)TERRAIN_METERS); };
    auto pc = [](f64 v) { return (f32)v * 0.01f; };
    u.terrain_inv_size = {inv, inv};
    u.position = {m(n->position[0]), m(n->position[1])};
    u.rotation = (f32)n->rotation * 0.017453292f;
    u.rotation_pivot = {m(n->rotation_pivot[0]), m(n->rotation_pivot[1])};
    u.scale = m(n->scale);
    u.amplitude = pc(n->amplitude);
    u.warp_amplitude = pc(n->warp_amplitude);
    u.offset = m(n->offset);
    u.fade_to_edge_distance = m(n->fade_to_edge_distance);
    u.ground_relief_amplitude = m(n->ground_relief_amplitude);
    u.ground_relief_scale = m(n->ground_relief_scale);
    u.ground_relief_details = (f32)n->ground_relief_details;
    u.ground_relief_roughness = pc(n->ground_relief_roughness);
    u.preset = (int)n->preset;
    u.chaos = pc(n->chaos);
    u.chaos_scale = (f32)n->chaos_scale;
    u.chaos_seed = (f32)n->chaos_seed;
    u.width = pc(n->width);
    u.details = pc(n->details);
    u.seed = (f32)n->seed;
    u.smoothness = pc(n->smoothness);
    u.tangent_chaos_scale = pc(n->tangent_chaos_scale);
    u.steepness = (f32)n->steepness;
    u.curve_ID_0 = (int)node->curves[0].uid;
    return u;
}

TEST_F(Height_Sources_Gl, BaseToRendererMatchesTheReferenceForEachPreset) {
    auto* base = add<Node_Heightmap_Base>();
    ASSERT_NE(base, nullptr);
    nodes::Node* renderer = view(&base->node);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(base->preset, nodes::Heightmap_Preset::Mountain_ridge);

    using H = nodes::Heightmap_Preset;
    struct Case {
        H preset;
        const char* what;
        std::function<void(Node_Heightmap_Base*)> set;
    };
    const Case cases[] = {
        {H::Mountain_ridge, "mountain ridge, defaults", [](Node_Heightmap_Base*) {}},
        {H::Base, "low-frequency noise with details and an edge fade",
         [](Node_Heightmap_Base* b) { b->details = 60, b->seed = 0.4, b->fade_to_edge_distance = 300; }},
        {H::Cliff, "cliff with chaos",
         [](Node_Heightmap_Base* b) { b->chaos = 50, b->details = 40, b->chaos_seed = 0.3, b->width = 60, b->rotation = 20; }},
        {H::Crevasse, "crevasse", [](Node_Heightmap_Base* b) { b->width = 30, b->position[0] = 150; }},
        {H::Island, "island cone without relief",
         [](Node_Heightmap_Base* b) { b->scale = 2048, b->ground_relief_amplitude = 0, b->offset = 0; }},
        {H::Mountain_ridge, "mountain ridge with details",
         [](Node_Heightmap_Base* b) { b->details = 50, b->seed = 0.6, b->smoothness = 10; }},
        {H::Undulations, "undulations",
         [](Node_Heightmap_Base* b) { b->scale = 900, b->ground_relief_roughness = 70, b->ground_relief_details = 6; }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* fresh = add<Node_Heightmap_Base>();
        ASSERT_NE(fresh, nullptr);
        copy_fields(base, fresh);
        graph::remove_node(&graph, &fresh->node.node);
        base->preset = c.preset;
        c.set(base);

        const Run run = run_until_settled(renderer);
        ASSERT_TRUE(run.settled) << "the graph did not settle";
        EXPECT_GT(run.dispatches, 0);
        // The program of the preset's form ran.
        EXPECT_EQ(base->node.shaders_specialization, (decltype(base->node.shaders_specialization))c.preset);
        take_curve_rows(&base->node);
        const ref::Heightmap_Base_Uniforms u = base_uniforms(base, &base->node);
        // The mountain ridge is a smooth Voronoi on the sine hash, whose last bits differ off the driver
        // and are multiplied up: it keeps a loose bound (and a tenth of outliers, below).
        const f32 relief = u.scale * u.amplitude + u.ground_relief_amplitude;
        const f32 tolerance = (c.preset == H::Mountain_ridge ? 4e-3f : 4e-6f) * relief + 1e-6f;
        const f32 outliers = c.preset == H::Mountain_ridge ? 0.03f * u.scale * u.amplitude : 0.0f;
        expect_heightmap(&base->node, [&](int x, int y) { return ref::heightmap_base(x, y, u, {0, 0}, curve_rows); },
                         tolerance, c.what, outliers);
        if (c.preset == H::Island) {
            // A cone of radius half the terrain: the corners are at the curve's start, the centre near its top.
            const std::vector<f32> h = read_level(slot(&base->node, "output_main")->texture[0], 0);
            EXPECT_NEAR(h[0], curve_rows[base->node.curves[0].uid][0] * u.amplitude * u.scale, 1e-5f);
            EXPECT_GT(h[(RESOLUTION / 2) * RESOLUTION + RESOLUTION / 2], h[(RESOLUTION / 4) * RESOLUTION + RESOLUTION / 2]);
        }
    }
}

}  // namespace
