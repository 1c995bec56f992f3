// The multi-scale relief masks (Mask Curvature, Mask Cavity, Mask Occlusion, Mask Slope, Mask
// Orientation) on the machine's GL driver, end to end through the terrain engine on a 64-texel terrain
// and a 64-texel planet: every level the Pre stage measured against single-precision C++ versions of
// the measures from the input heightmap's levels (rough noise, a sloped plane, a bowl, a dome, flat
// ground, a heightmap without a mip chain, a planet noise whose map holds both poles and every fold),
// then the Main stage's output against the C++ band mix of those very levels, with its contrast, remap
// curve and background; the band's weights and the equalizer that shows them; bands that reach no
// level; repeated runs; and the switch between the terrain and planet forms when the input changes.
#include <type_traits>

#include "mask_gl_fixture.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_mask_cavity.h"
#include "relvyn/nodes/node_mask_curvature.h"
#include "relvyn/nodes/node_mask_occlusion.h"
#include "relvyn/nodes/node_mask_orientation.h"
#include "relvyn/nodes/node_mask_slope.h"
#include "relvyn/nodes/node_planet_heightmap_noise.h"
#include "relvyn/nodes/pins.h"
#include "shader_reference_relief.h"

namespace {

using namespace mask_test;
using nodes::Node_Heightmap_Noise;
using nodes::Node_Mask_Cavity;
using nodes::Node_Mask_Curvature;
using nodes::Node_Mask_Occlusion;
using nodes::Node_Mask_Orientation;
using nodes::Node_Mask_Slope;
using nodes::Node_Planet_Heightmap_Noise;
using Measure = ref::Relief_Measure;

// A test heightmap of a closed form, with its mip chain: heights in texels of level 0 (times the
// texel's size in height units) of a sloped plane, a bowl, a dome or flat ground.
struct Node_Test_Relief {
    nodes::Node node;
    f64 shape = 0;
};
CORE_RECORD(Node_Test_Relief, node, shape);

enum Relief_Shape { PLANE = 0, BOWL = 1, DOME = 2, FLAT = 3 };

// A test planet heightmap of a closed form of the sphere point p, with its mip chain: a constant
// height (a sphere), a dome on the pole +z (the map's centre), a bowl whose bottom is the pole -z (the
// map's corners, where the four folds meet), and a ridge along the great circle x = 0, across both
// poles and the folds of the lower hemisphere.
struct Node_Test_Planet_Relief {
    nodes::Node node;
    f64 shape = 0;
};
CORE_RECORD(Node_Test_Planet_Relief, node, shape);

enum Planet_Shape { SPHERE = 0, NORTH_DOME = 1, SOUTH_BOWL = 2, RIDGE = 3 };

constexpr int LEVELS = 6;  // log2 of 64: the Pre stage measures levels 0 .. 5

// The measure a node type computes.
template <class T>
constexpr Measure measure_of() {
    if constexpr (std::is_same_v<T, Node_Mask_Curvature>) return Measure::Curvature;
    else if constexpr (std::is_same_v<T, Node_Mask_Cavity>) return Measure::Cavity;
    else if constexpr (std::is_same_v<T, Node_Mask_Occlusion>) return Measure::Occlusion;
    else if constexpr (std::is_same_v<T, Node_Mask_Slope>) return Measure::Slope;
    else return Measure::Orientation;
}

const char* measure_name(Measure m) {
    switch (m) {
    case Measure::Curvature: return "curvature";
    case Measure::Cavity: return "cavity";
    case Measure::Occlusion: return "occlusion";
    case Measure::Slope: return "slope";
    case Measure::Orientation: return "orientation";
    }
    return "";
}

// Bounds of the comparisons (in parentheses the worst differences measured past the 16-bit rounding).
// Curvature and cavity go through normalisations and the driver's atan2 (5e-6); the occlusion sums 80
// of the driver's acos (8e-5 on terrains); slope and orientation are one acos divided by the width of
// the angle range (the driver's acos is off by up to about 1.6e-4 radians); the planet forms add dozens
// of normalisations and bilinear reads across the folds. The Main mix of stored levels adds little
// (1e-7) to the rounding.
constexpr f32 PRE_TOLERANCE = UNORM16_HALF_STEP + 5e-5f;
constexpr f32 OCCLUSION_PRE_TOLERANCE = UNORM16_HALF_STEP + 5e-4f;
constexpr f32 PLANET_PRE_TOLERANCE = UNORM16_HALF_STEP + 5e-5f;
constexpr f32 PLANET_OCCLUSION_PRE_TOLERANCE = UNORM16_HALF_STEP + 3e-3f;  // (5.2e-4: 15 x the terrain's sum)
constexpr f32 MAIN_TOLERANCE = UNORM16_HALF_STEP + 2e-5f;

// Mask Slope's raw value on flat ground with the default reference (straight up) and range 0 .. 90.
f32 flat_slope_raw() { return 1.0f - std::acos(1.0f / 1.0001f) / 1.5707963f; }

// The Pre bound of a terrain measure with the given direction uniforms.
f32 pre_tolerance(Measure m, const ref::Direction_Uniforms& d) {
    if (m == Measure::Occlusion) return OCCLUSION_PRE_TOLERANCE;
    if (m != Measure::Slope && m != Measure::Orientation) return PRE_TOLERANCE;
    const f32 width = std::fabs(d.angle_range.y - d.angle_range.x);
    return UNORM16_HALF_STEP + (width > 0 ? 1.6e-3f / width : 0.0f);
}

class Mask_Relief_Gl : public Mask_Gl {
protected:
    void SetUp() override {
        Mask_Gl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        engine_test::install_technique(
            &qri_ctx, engine_test::compute_technique(
                          "mask_test_relief",
                          "#pragma QVX uniform image2D(r_f32:w) u_output_main\n"
                          "#pragma QVX uniform vec3 u_multi_inv_size\n"
                          "#pragma QVX uniform float u_shape\n",
                          "    ivec2 p = ivec2(gl_GlobalInvocationID.xy);\n"
                          "    if (any(greaterThanEqual(p, imageSize(u_output_main)))) return;\n"
                          "    vec2 c = vec2(p) - 31.5;\n"
                          "    float r2 = dot(c, c);\n"
                          "    float texels = 5.0;\n"
                          "    if (u_shape == 0.0) texels = 0.3 * float(p.x) + 0.2 * float(p.y);\n"
                          "    else if (u_shape == 1.0) texels = 0.02 * r2;\n"
                          "    else if (u_shape == 2.0) texels = 20.0 - 0.02 * r2;\n"
                          "    imageStore(u_output_main, p, vec4(texels * u_multi_inv_size.x, 0.0, 0.0, 1.0));\n"));
        nodes::Node_Info info;
        info.base.label = "Test Relief";
        info.gpu_node = true;
        graph::Parameter_Info p;
        p.name = "shape";
        p.default_value = graph::Parameter_Default::of(0.0);
        p.min = 0;
        p.max = 10;
        info.parameters = {p};
        info.output_pins = {nodes::output_pin("Out", "", "output_main", nodes::texture_types({nodes::Texture_Type::Heightmap}),
                                              true)};
        info.shaders = {nodes::shader(nodes::ShaderStage::Main, "mask_test_relief", nodes::Shader_execution_mip_level::Zero,
                                      nodes::Shader_execution_mip_level::Zero),
                        nodes::shader(nodes::ShaderStage::Post, "height_mip_output_main_R",
                                      nodes::Shader_execution_mip_level::One, nodes::Shader_execution_mip_level::Max)};
        relief_info = std::make_unique<nodes::Node_Info>(info);
        nodes::mark_terrain_info(relief_info.get());
        ASSERT_TRUE((graph::registry_add_node<Node_Test_Relief, nodes::Node_Info>(&registry, relief_info.get())));

        engine_test::install_technique(
            &qri_ctx, engine_test::compute_technique(
                          "mask_test_planet_relief",
                          "#pragma QVX uniform image2D(r_f32:w) u_output_main\n"
                          "#pragma QVX uniform vec3 u_multi_inv_size\n"
                          "#pragma QVX uniform float u_shape\n",
                          "    ivec2 i = ivec2(gl_GlobalInvocationID.xy);\n"
                          "    if (any(greaterThanEqual(i, imageSize(u_output_main)))) return;\n"
                          // The planet module's octahedral_to_world, written out.
                          "    vec2 q = 2.0 * (vec2(i) + 0.5) * u_multi_inv_size.xy - 1.0;\n"
                          "    vec3 p = vec3(q, 1.0 - abs(q.x) - abs(q.y));\n"
                          "    float t = clamp(-p.z, 0.0, 1.0);\n"
                          "    p.xy -= t * vec2(p.x >= 0.0 ? 1.0 : -1.0, p.y >= 0.0 ? 1.0 : -1.0);\n"
                          "    p = normalize(p);\n"
                          "    float h = 0.2;\n"
                          "    if (u_shape == 1.0) h = 0.5 * max(0.0, p.z - 0.6);\n"
                          "    else if (u_shape == 2.0) h = 0.4 * (p.z + 1.0) * (p.z + 1.0);\n"
                          "    else if (u_shape == 3.0) h = 0.3 * max(0.0, 1.0 - abs(p.x) / 0.3);\n"
                          "    imageStore(u_output_main, i, vec4(h, 0.0, 0.0, 1.0));\n"));
        info.base.label = "Test Planet Relief";
        info.planet = true;
        info.output_pins = {nodes::output_pin("Out", "", "output_main",
                                              nodes::texture_types({nodes::Texture_Type::Planet_Heightmap}), true)};
        info.shaders[0] = nodes::shader(nodes::ShaderStage::Main, "mask_test_planet_relief",
                                        nodes::Shader_execution_mip_level::Zero, nodes::Shader_execution_mip_level::Zero);
        planet_relief_info = std::make_unique<nodes::Node_Info>(std::move(info));
        nodes::mark_terrain_info(planet_relief_info.get());
        ASSERT_TRUE((graph::registry_add_node<Node_Test_Planet_Relief, nodes::Node_Info>(&registry,
                                                                                         planet_relief_info.get())));
    }

    Node_Test_Planet_Relief* planet_relief(Planet_Shape shape) {
        auto* n = add<Node_Test_Planet_Relief>();
        if (n) n->shape = shape;
        return n;
    }

    Node_Test_Relief* relief(Relief_Shape shape) {
        auto* n = add<Node_Test_Relief>();
        if (n) n->shape = shape;
        return n;
    }

    // A rough terrain: heights up to about 0.1 of the terrain's side.
    Node_Heightmap_Noise* rough_terrain() {
        auto* noise = add<Node_Heightmap_Noise>();
        if (noise) noise->scale = 600, noise->amplitude = 20;
        return noise;
    }

    // Links `from` into the input labelled `input`, replacing what it held; the test types link through
    // a copy of the pin's descriptor that accepts any type.
    bool relink(nodes::Node* from, nodes::Node* to, std::string_view input) {
        for (graph::Input_Pin* pin : to->node.inputs) {
            if (!pin || !pin->info || pin->info->label != input) continue;
            while (!pin->links.empty()) graph::unlink_pin(static_cast<graph::Output_Pin*>(pin->links.back()), pin);
            if (from->node.info != &relief_info->base && from->node.info != &planet_relief_info->base)
                return link(from, to, input);
            graph::Pin_Info_Base* shared = pin->info;
            graph::Pin_Info open = *reinterpret_cast<const graph::Pin_Info*>(shared);
            open.base.compatible_types.clear();
            pin->info = &open.base;
            const bool ok = graph::link_pin(&registry, from->node.outputs.at(0), pin).ok;
            pin->info = shared;
            EXPECT_TRUE(ok) << "link into " << input;
            return ok;
        }
        ADD_FAILURE() << "no input labelled " << input;
        return false;
    }

    template <class T>
    ref::Band_Uniforms band_of(const T* n) {
        ref::Band_Uniforms u;
        u.max_mip_level = LEVELS;
        u.coarse = (f32)relvyn::terrain::terrain_mip_from_accuracy(&tc, n->reference_coarse_size);
        u.fine = (f32)n->reference_fine_adjust;
        u.width = (f32)n->reference_width;
        u.contrast = percent(n->contrast);
        u.curve_ID_0 = (int)n->node.curves[0].uid;
        u.combining = combining(n);
        return u;
    }

    template <class T>
    static ref::Direction_Uniforms direction_of(const T* n) {
        ref::Direction_Uniforms d;
        if constexpr (std::is_same_v<T, Node_Mask_Slope> || std::is_same_v<T, Node_Mask_Orientation>) {
            d.azimuth = degrees(n->azimuth);
            d.angle_range = {degrees(n->angle_range.v[0]), degrees(n->angle_range.v[1])};
        }
        if constexpr (std::is_same_v<T, Node_Mask_Slope>) d.elevation = degrees(n->elevation);
        return d;
    }

    // Every level 0 .. 5 of the node's band levels against the C++ measure of the heightmap it read,
    // once the 16-bit store has clamped and rounded it.
    void expect_pre_levels(const nodes::Node* n, Measure measure, bool planet, const ref::Direction_Uniforms& d,
                          f32 tolerance, const std::string& what) {
        const ref::Grid_Pyramid input = pyramid(texture_of(n, "input_height"));
        const qri::Texture* t = texture_of(n, nodes::BAND_LEVELS_TEXTURE);
        if (!t) return;
        EXPECT_EQ(t->extent[0], RESOLUTION);
        EXPECT_GE(t->level_count, LEVELS);
        f32 worst = 0;
        for (int m = 0; m < LEVELS; ++m) {
            const ref::Grid got = grid(t, m);
            int mismatches = 0;
            for (int y = 0; y < got.h; ++y) {
                for (int x = 0; x < got.w; ++x) {
                    const f32 want = ref::relief_pre(measure, planet, input, m, x, y, (int)RESOLUTION, d);
                    const f32 diff = std::fabs(got.at(x, y) - std::clamp(want, 0.0f, 1.0f));
                    worst = std::max(worst, diff);
                    if (!(diff <= tolerance) && mismatches++ < 5)
                        ADD_FAILURE() << what << " level " << m << " at " << x << " " << y << ": " << got.at(x, y)
                                      << " instead of " << want;
                }
            }
        }
        std::printf("[ relief   ] %s Pre levels: worst difference %.3g\n", what.c_str(), (double)worst);
    }

    // Level 0 of the output against the C++ band mix of the Pre levels the node wrote (and the output's
    // mip chain, and its picture).
    template <class T>
    void expect_main(const T* n, bool planet, f32 tolerance, const std::string& what) {
        take_curve_rows(&n->node);
        const ref::Grid_Pyramid levels = pyramid(texture_of(&n->node, nodes::BAND_LEVELS_TEXTURE));
        const ref::Grid background = input_grid(&n->node, "input_mask");
        const ref::Band_Uniforms u = band_of(n);
        const f32 inv = 1.0f / (f32)RESOLUTION;
        expect_mask(
            &n->node,
            [&](int x, int y) {
                const ref::vec2 uv{((f32)x + 0.5f) * inv, ((f32)y + 0.5f) * inv};
                return ref::relief_main(measure_of<T>(), planet, levels, uv, u, at_uv(background, x, y), curve_rows);
            },
            tolerance, what);
    }

    // Pre levels, then the Main stage's output, of a node that has settled.
    // The node must be the last that ran: its band levels are a pooled temporary that the next node
    // to run may borrow.
    template <class T>
    void expect_relief(const T* n, bool planet, const std::string& what) {
        const ref::Direction_Uniforms d = direction_of(n);
        expect_pre_levels(&n->node, measure_of<T>(), planet, d,
                          planet ? (measure_of<T>() == Measure::Occlusion ? PLANET_OCCLUSION_PRE_TOLERANCE
                                                                          : PLANET_PRE_TOLERANCE)
                                 : pre_tolerance(measure_of<T>(), d),
                          what);
        expect_main(n, planet, MAIN_TOLERANCE, what);
    }

    std::unique_ptr<nodes::Node_Info> relief_info, planet_relief_info;
};

// Noise, a plane, a bowl, a dome and flat ground into each of the five; every Pre level and the mix.
TEST_F(Mask_Relief_Gl, EveryPreLevelAndTheMixMatchTheReferenceOnTerrains) {
    auto* noise = rough_terrain();
    auto* plane = relief(PLANE);
    auto* bowl = relief(BOWL);
    auto* dome = relief(DOME);
    auto* flat = relief(FLAT);
    auto* curvature = add<Node_Mask_Curvature>();
    auto* cavity = add<Node_Mask_Cavity>();
    auto* occlusion = add<Node_Mask_Occlusion>();
    auto* slope = add<Node_Mask_Slope>();
    auto* orientation = add<Node_Mask_Orientation>();
    ASSERT_TRUE(noise && plane && bowl && dome && flat && curvature && cavity && occlusion && slope && orientation);
    // A band about level 2 (64 m at 16 m per texel), so that every level takes part somewhere.
    curvature->reference_coarse_size = nodes::MIP_Accuracy::_64m;
    cavity->reference_fine_adjust = -1.5;
    occlusion->reference_width = 5;
    slope->azimuth = 30, slope->elevation = 70, slope->angle_range.v[0] = 5, slope->angle_range.v[1] = 40;
    orientation->azimuth = 120, orientation->angle_range.v[0] = 10, orientation->angle_range.v[1] = 60;
    orientation->reference_coarse_size = nodes::MIP_Accuracy::_32m;

    const std::pair<nodes::Node*, const char*> sources[] = {
        {&noise->node, "noise"}, {&plane->node, "plane"}, {&bowl->node, "bowl"}, {&dome->node, "dome"}, {&flat->node, "flat"}};
    for (const auto& [source, source_name] : sources) {
        SCOPED_TRACE(source_name);
        auto run = [&](auto* mask) {
            using T = std::remove_pointer_t<decltype(mask)>;
            const std::string what = std::string(source_name) + "_" + measure_name(measure_of<T>());
            SCOPED_TRACE(what);
            ASSERT_TRUE(relink(source, &mask->node, "Heightmap"));
            ASSERT_TRUE(settle(&mask->node));
            EXPECT_FALSE(nodes::is_planet(&mask->node.node));
            expect_relief(mask, false, what);
        };
        run(curvature);
        run(cavity);
        run(occlusion);
        run(slope);
        run(orientation);
    }
}

// Flat ground and the plane: the values the measures must take whatever the driver.
TEST_F(Mask_Relief_Gl, FlatGroundAndPlanesGiveTheKnownValues) {
    auto* flat = relief(FLAT);
    auto* plane = relief(PLANE);
    auto* curvature = add<Node_Mask_Curvature>();
    auto* cavity = add<Node_Mask_Cavity>();
    auto* occlusion = add<Node_Mask_Occlusion>();
    auto* slope = add<Node_Mask_Slope>();
    auto* orientation = add<Node_Mask_Orientation>();
    ASSERT_TRUE(flat && plane && curvature && cavity && occlusion && slope && orientation);

    auto every_pre = [&](const nodes::Node* n, f32 want, f32 tolerance) {
        const qri::Texture* t = texture_of(n, nodes::BAND_LEVELS_TEXTURE);
        ASSERT_NE(t, nullptr);
        for (int m = 0; m < LEVELS; ++m)
            for (f32 v : grid(t, m).v) ASSERT_NEAR(v, want, tolerance) << "level " << m;
    };
    auto every_output = [&](const nodes::Node* n, f32 want, f32 tolerance) {
        for (f32 v : grid(texture_of(n, "output_mask")).v) ASSERT_NEAR(v, want, tolerance);
    };
    const f32 store = UNORM16_HALF_STEP + 1e-6f;

    // The curve's value at x, as the engine baked it.
    auto curve_at = [&](const nodes::Node* n, f32 x) {
        take_curve_rows(n);
        return ref::get_curve_at(x, curve_rows[n->curves[0].uid]);
    };
    // Each node is checked as soon as it has run: its band levels are a pooled temporary that the next
    // node to run may borrow.
    auto run = [&](nodes::Node* n) {
        ASSERT_TRUE(relink(&flat->node, n, "Heightmap"));
        ASSERT_TRUE(settle(n));
    };
    // Curvature 0.5 before the curve, Ramp_up keeps it; cavity 0.25, which its contrast maps to 0.5.
    run(&curvature->node);
    every_pre(&curvature->node, 0.5f, store);
    every_output(&curvature->node, curve_at(&curvature->node, 0.5f), store);
    run(&cavity->node);
    every_pre(&cavity->node, 0.25f, store);
    every_output(&cavity->node, curve_at(&cavity->node, 0.5f), store);
    // Occlusion 0: (0 - 0.25) * 2 + 0.25 = -0.25, the curve's value at 0.
    run(&occlusion->node);
    every_pre(&occlusion->node, 0.0f, store);
    every_output(&occlusion->node, curve_at(&occlusion->node, 0.0f), store);
    // Slope with its defaults: the reference direction is shortened by 1 / (1 + 0.0001), so flat ground
    // is not quite at angle 0 from it (0.0141 radians, raw 0.991 at every level); with contrast 350 %
    // the mix lands past 1, Ramp_down's value at 1.
    slope->contrast = 350;
    run(&slope->node);
    every_pre(&slope->node, flat_slope_raw(), pre_tolerance(Measure::Slope, direction_of(slope)));
    every_output(&slope->node, curve_at(&slope->node, 1.0f), store);
    // Orientation: a flat texel faces nowhere, a = 90 degrees, raw 1 whatever the azimuth.
    orientation->azimuth = 77;
    run(&orientation->node);
    every_pre(&orientation->node, 1.0f, store);

    // Slope with the reference straight down: a = 180 degrees, raw -1 stored as 0; Ramp_down gives 1.
    slope->elevation = -90;
    ASSERT_TRUE(settle(&slope->node));
    every_pre(&slope->node, 0.0f, store);
    every_output(&slope->node, curve_at(&slope->node, (0.0f - 0.6f) * 3.5f + 0.6f), store);

    // A range with equal ends is a step: 1 at or below the angle, 0 above, never a division by zero.
    // The plane rises 0.3 and 0.2 texels per texel: a slope of atan(0.36) = 19.8 degrees at every
    // level, but on the edges x = 0 and x = 63, whose clamped reads halve the x difference: atan(0.25)
    // = 14 degrees.
    slope->elevation = 90;
    slope->angle_range.v[0] = slope->angle_range.v[1] = 15;
    ASSERT_TRUE(relink(&plane->node, &slope->node, "Heightmap"));
    ASSERT_TRUE(settle(&slope->node));
    expect_relief(slope, false, "plane_slope_step");
    {
        const ref::Grid level0 = grid(texture_of(&slope->node, nodes::BAND_LEVELS_TEXTURE), 0);
        EXPECT_EQ(level0.at(20, 20), 0.0f);  // 19.8 degrees: above
        EXPECT_EQ(level0.at(0, 20), 1.0f);   // 14 degrees: at or below
        for (f32 v : level0.v) EXPECT_TRUE(v == 0.0f || v == 1.0f) << v;
    }
    orientation->angle_range.v[0] = orientation->angle_range.v[1] = 20;
    ASSERT_TRUE(relink(&plane->node, &orientation->node, "Heightmap"));
    ASSERT_TRUE(settle(&orientation->node));
    expect_relief(orientation, false, "plane_orientation_step");

    // Azimuth 360 behaves as 0 and -90 as 270 (to the driver's sine and cosine).
    orientation->angle_range.v[0] = 0, orientation->angle_range.v[1] = 60;
    const std::pair<f64, f64> same[] = {{360, 0}, {-90, 270}};
    for (const auto& [a, b] : same) {
        orientation->azimuth = a;
        ASSERT_TRUE(settle(&orientation->node));
        const ref::Grid first = grid(texture_of(&orientation->node, "output_mask"));
        orientation->azimuth = b;
        ASSERT_TRUE(settle(&orientation->node));
        const ref::Grid second = grid(texture_of(&orientation->node, "output_mask"));
        for (usize i = 0; i < first.v.size(); ++i) ASSERT_NEAR(first.v[i], second.v[i], 1e-4f) << a << " against " << b;
    }
}

// A heightmap without a mip chain: every Pre level past its only level reads that level at the texel's
// uv (the relief is measured there at the scale of level 0).
TEST_F(Mask_Relief_Gl, LevelsPastTheInputsChainReadItsLastLevel) {
    auto* terrace = add<Node_Test_Terrace>();
    auto* curvature = add<Node_Mask_Curvature>();
    auto* occlusion = add<Node_Mask_Occlusion>();
    auto* slope = add<Node_Mask_Slope>();
    ASSERT_TRUE(terrace && curvature && occlusion && slope);
    terrace->rise = 1.5;
    ASSERT_TRUE(link(&terrace->node, &curvature->node, "Heightmap"));
    ASSERT_TRUE(link(&terrace->node, &occlusion->node, "Heightmap"));
    ASSERT_TRUE(link(&terrace->node, &slope->node, "Heightmap"));
    ASSERT_TRUE(settle(&curvature->node));
    ASSERT_EQ(texture_of(&curvature->node, "input_height")->level_count, 1);
    expect_relief(curvature, false, "chainless_curvature");
    ASSERT_TRUE(settle(&occlusion->node));
    expect_relief(occlusion, false, "chainless_occlusion");
    ASSERT_TRUE(settle(&slope->node));
    expect_relief(slope, false, "chainless_slope");
    // Level 3 (8 x 8) reads the ramps of level 0 under its texels' centres, at x = 28 and 44 in
    // texels of level 0: both on a ramp, so the slope there is not 0 but the flat texels' is.
    const ref::Grid level3 = grid(texture_of(&slope->node, nodes::BAND_LEVELS_TEXTURE), 3);
    EXPECT_LT(level3.at(3, 4), flat_slope_raw() - 0.1f);
    EXPECT_NEAR(level3.at(0, 4), flat_slope_raw(), pre_tolerance(Measure::Slope, direction_of(slope)));
}

// Planet Noise into the three planet forms: every Pre level (the map's centre is the pole +z, its
// corners the pole -z, its edges folds) and the mix with octahedral bicubic reads.
TEST_F(Mask_Relief_Gl, PlanetFormsMatchTheReferenceAtPolesAndFolds) {
    auto* noise = add<Node_Planet_Heightmap_Noise>();
    auto* curvature = add<Node_Mask_Curvature>();
    auto* cavity = add<Node_Mask_Cavity>();
    auto* occlusion = add<Node_Mask_Occlusion>();
    ASSERT_TRUE(noise && curvature && cavity && occlusion);
    curvature->contrast = 20;
    occlusion->reference_coarse_size = nodes::MIP_Accuracy::_64m;
    ASSERT_TRUE(link(&noise->node, &curvature->node, "Heightmap"));
    ASSERT_TRUE(link(&noise->node, &cavity->node, "Heightmap"));
    ASSERT_TRUE(link(&noise->node, &occlusion->node, "Heightmap"));
    auto run = [&](auto* mask, const char* what) {
        ASSERT_TRUE(settle(&mask->node));
        EXPECT_TRUE(nodes::is_planet(&mask->node.node));
        EXPECT_EQ(mask->node.shaders_specialization, nodes::RELIEF_MASK_PLANET_SPECIALIZATION);
        EXPECT_EQ(texture_of(&mask->node, nodes::BAND_LEVELS_TEXTURE)->extent[0], PLANET_RESOLUTION);
        expect_relief(mask, true, what);
    };
    run(curvature, "planet_curvature");
    run(cavity, "planet_cavity");
    run(occlusion, "planet_occlusion");
}

// Closed-form planets into the three planet forms: a sphere, a dome on one pole, a bowl on the other
// (where the folds meet) and a ridge across the folds.
TEST_F(Mask_Relief_Gl, PlanetFormsMatchTheReferenceOnClosedFormPlanets) {
    auto* curvature = add<Node_Mask_Curvature>();
    auto* cavity = add<Node_Mask_Cavity>();
    auto* occlusion = add<Node_Mask_Occlusion>();
    ASSERT_TRUE(curvature && cavity && occlusion);
    curvature->contrast = 20;
    cavity->reference_coarse_size = nodes::MIP_Accuracy::_32m;
    const std::pair<Planet_Shape, const char*> shapes[] = {
        {SPHERE, "sphere"}, {NORTH_DOME, "north_dome"}, {SOUTH_BOWL, "south_bowl"}, {RIDGE, "ridge"}};
    for (const auto& [shape, shape_name] : shapes) {
        SCOPED_TRACE(shape_name);
        auto* source = planet_relief(shape);
        ASSERT_NE(source, nullptr);
        auto run = [&](auto* mask) {
            using T = std::remove_pointer_t<decltype(mask)>;
            const std::string what = std::string("planet_") + shape_name + "_" + measure_name(measure_of<T>());
            SCOPED_TRACE(what);
            ASSERT_TRUE(relink(&source->node, &mask->node, "Heightmap"));
            ASSERT_TRUE(settle(&mask->node));
            ASSERT_TRUE(nodes::is_planet(&mask->node.node));
            expect_relief(mask, true, what);
        };
        run(curvature);
        run(cavity);
        run(occlusion);
    }
}

// The Main stage reads only what the Pre stage wrote: three runs give the same bytes, each the C++ mix
// of its Pre levels (checked in the other tests).
TEST_F(Mask_Relief_Gl, RepeatedRunsGiveIdenticalBytes) {
    auto* noise = rough_terrain();
    auto* curvature = add<Node_Mask_Curvature>();
    auto* occlusion = add<Node_Mask_Occlusion>();
    ASSERT_TRUE(noise && curvature && occlusion);
    ASSERT_TRUE(link(&noise->node, &curvature->node, "Heightmap"));
    ASSERT_TRUE(link(&noise->node, &occlusion->node, "Heightmap"));
    curvature->reference_coarse_size = occlusion->reference_coarse_size = nodes::MIP_Accuracy::_32m;
    auto bytes = [&](const nodes::Node* n) {
        const qri::Texture* t = texture_of(n, "output_mask");
        std::vector<u16> out(RESOLUTION * RESOLUTION);
        glGetTextureImage(name_of(t), 0, GL_RED, GL_UNSIGNED_SHORT, (GLsizei)(out.size() * 2), out.data());
        return out;
    };
    std::vector<u16> first[2];
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        // Each run rebuilds both nodes: a change of the band and back requeues them.
        curvature->reference_fine_adjust = occlusion->reference_fine_adjust = 0.5;
        ASSERT_TRUE(settle(&curvature->node));
        ASSERT_TRUE(settle(&occlusion->node));
        curvature->reference_fine_adjust = occlusion->reference_fine_adjust = 0;
        ASSERT_TRUE(settle(&curvature->node));
        if (run == 0) expect_main(curvature, false, MAIN_TOLERANCE, "repeated_curvature");
        ASSERT_TRUE(settle(&occlusion->node));
        if (run == 0) expect_main(occlusion, false, MAIN_TOLERANCE, "repeated_occlusion");
        const std::vector<u16> now[2] = {bytes(&curvature->node), bytes(&occlusion->node)};
        for (int k = 0; k < 2; ++k) {
            if (run == 0) first[k] = now[k];
            else EXPECT_TRUE(now[k] == first[k]) << "node " << k;
        }
    }
}

// The band's weights, the equalizer that shows them, and bands at the ends of the scale.
TEST_F(Mask_Relief_Gl, BandWeightsAndBandsWithoutALevel) {
    // The default width 3: distance 0, 1, 2, 3 from the centre weigh 1, 20/27, 7/27, 0.
    EXPECT_FLOAT_EQ(ref::band_weight(2, 3, 2), 1.0f);
    EXPECT_FLOAT_EQ(ref::band_weight(2, 3, 3), 20.0f / 27.0f);
    EXPECT_FLOAT_EQ(ref::band_weight(2, 3, 0), 7.0f / 27.0f);
    EXPECT_FLOAT_EQ(ref::band_weight(2, 3, 5), 0.0f);

    auto* noise = rough_terrain();
    auto* cavity = add<Node_Mask_Cavity>();
    ASSERT_TRUE(noise && cavity);
    ASSERT_TRUE(link(&noise->node, &cavity->node, "Heightmap"));
    cavity->reference_coarse_size = nodes::MIP_Accuracy::_64m;  // level 2
    ASSERT_TRUE(settle(&cavity->node));
    // The equalizer shows, in display mode, the weight the Main stage gives each level (its rows run
    // from the 1024 m level down to level 0).
    const nodes::Equalizer& eq = cavity->node.equalizer;
    ASSERT_TRUE(eq.display);
    ASSERT_GE(eq.values.size(), (usize)LEVELS);
    const ref::Band_Uniforms u = band_of(cavity);
    EXPECT_EQ(u.coarse, 2.0f);
    for (int m = 0; m < LEVELS; ++m) {
        const usize row = eq.values.size() - 1 - (usize)m;
        EXPECT_NEAR(eq.values[row], ref::band_weight(2, 3, m), 1e-6) << "level " << m;
    }
    expect_main(cavity, false, MAIN_TOLERANCE, "band_level_2");

    struct Case {
        const char* what;
        nodes::MIP_Accuracy coarse;
        f64 fine, width;
    };
    const Case cases[] = {
        {"fine size moves the centre below level 0: clamped to 0", nodes::MIP_Accuracy::_2m, 5, 3},
        {"a band past the coarsest level: that level alone", nodes::MIP_Accuracy::_1024m, -5, 1},
        {"a narrow band between two levels", nodes::MIP_Accuracy::_64m, 0.5, 1},
        {"a wide band", nodes::MIP_Accuracy::_128m, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cavity->reference_coarse_size = c.coarse, cavity->reference_fine_adjust = c.fine, cavity->reference_width = c.width;
        ASSERT_TRUE(settle(&cavity->node));
        expect_main(cavity, false, MAIN_TOLERANCE, std::string("band_") + std::to_string(&c - cases));
    }
    // The band past the coarsest level gives every level weight 0: the level nearest it (5, two texels
    // wide) is used alone, a finite mask.
    cavity->reference_coarse_size = nodes::MIP_Accuracy::_1024m, cavity->reference_fine_adjust = -5;
    cavity->reference_width = 1;
    ASSERT_TRUE(settle(&cavity->node));
    const ref::Band_Uniforms far = band_of(cavity);
    for (int m = 0; m < LEVELS; ++m) EXPECT_EQ(ref::band_weight(far.coarse - far.fine, far.width, m), 0.0f);
    for (f32 v : grid(texture_of(&cavity->node, "output_mask")).v) ASSERT_TRUE(std::isfinite(v));
}

// Switching the Heightmap input between a terrain and a planet heightmap switches both specialized
// stages on the next rebuild; each result matches the other form's reference.
TEST_F(Mask_Relief_Gl, SwitchingBetweenTerrainAndPlanetInputsSwitchesTheForms) {
    auto* terrain = rough_terrain();
    auto* planet = add<Node_Planet_Heightmap_Noise>();
    auto* occlusion = add<Node_Mask_Occlusion>();
    ASSERT_TRUE(terrain && planet && occlusion);
    const std::pair<nodes::Node*, bool> inputs[] = {{&terrain->node, false}, {&planet->node, true}, {&terrain->node, false}};
    for (const auto& [input, is_planet] : inputs) {
        SCOPED_TRACE(is_planet ? "planet" : "terrain");
        ASSERT_TRUE(relink(input, &occlusion->node, "Heightmap"));
        ASSERT_TRUE(settle(&occlusion->node));
        EXPECT_EQ(nodes::is_planet(&occlusion->node.node), is_planet);
        EXPECT_EQ(occlusion->node.shaders_specialization_target, is_planet ? nodes::RELIEF_MASK_PLANET_SPECIALIZATION
                                                                          : nodes::RELIEF_MASK_TERRAIN_SPECIALIZATION);
        EXPECT_EQ(occlusion->node.shaders_specialization, occlusion->node.shaders_specialization_target);
        // Both specialized stages run the program of the wanted form.
        for (nodes::ShaderStage stage : {nodes::ShaderStage::Pre, nodes::ShaderStage::Main}) {
            for (const nodes::ShaderData& shader : occlusion->node.all_shaders_data[stage].shaders) {
                auto it = qri_ctx.techniques.find(shader.shader_name);
                ASSERT_NE(it, qri_ctx.techniques.end()) << shader.shader_name;
                qri::Technique_Configuration* c = it->second->configurations.lookup("FOR_MAIN");
                ASSERT_NE(c, nullptr);
                EXPECT_EQ(shader.shader_technique_program,
                          qri::technique_configuration_get_program(*c, is_planet ? 1 : 0))
                    << shader.shader_name;
            }
        }
        expect_relief(occlusion, is_planet, std::string("switch_occlusion_") + (is_planet ? "planet" : "terrain"));
    }
}

// A relief mask as the Background Mask of another, viewed: both settle, and the second combines the
// first's final mask.
TEST_F(Mask_Relief_Gl, AReliefMaskAsTheBackgroundOfAnother) {
    auto* noise = rough_terrain();
    auto* curvature = add<Node_Mask_Curvature>();
    auto* slope = add<Node_Mask_Slope>();
    ASSERT_TRUE(noise && curvature && slope);
    ASSERT_TRUE(link(&noise->node, &curvature->node, "Heightmap"));
    ASSERT_TRUE(link(&noise->node, &slope->node, "Heightmap"));
    ASSERT_TRUE(link(&curvature->node, &slope->node, "Background Mask"));
    slope->input_mask_operation = nodes::Mask_Blending::Max;
    curvature->contrast = 400;
    ASSERT_TRUE(settle(&curvature->node));
    expect_relief(curvature, false, "background_curvature");
    ASSERT_TRUE(settle(&slope->node));
    expect_relief(slope, false, "slope_over_curvature");
    // The background read is the curvature's final mask.
    const ref::Grid background = input_grid(&slope->node, "input_mask");
    const ref::Grid curvature_out = grid(texture_of(&curvature->node, "output_mask"));
    EXPECT_TRUE(background.v == curvature_out.v);
}

}  // namespace
