// Graphs of warp nodes on the machine's GL driver, end to end through the terrain engine, frame by
// frame within the frame's limits until their work is done: Warp Noise -> Noise (Warp); Warp Shape and
// Warp Noise -> Blend Warp -> Base (Warp) under each operator; Noise -> Heightmap To Warp -> Noise
// (Warp); Warp Noise -> Warp Noise (Warp) and -> Warp Shape (Warp); Planet Warp Noise -> Planet Warp
// Noise (Warp); Planet Warp Noise -> Planet Noise (Warp); the height sources viewed through a
// Renderer. Every node's result equals its C++ version given what its inputs hold on the driver, and
// every warp output's mip chain holds the 2 x 2 means of the level below.
#include <functional>

#include "relvyn/nodes/node_heightmap_base.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_planet_heightmap_noise.h"
#include "warp_gl_fixture.h"

namespace {

using namespace warp_test;
using nodes::Node_Heightmap_Base;
using nodes::Node_Heightmap_Noise;
using nodes::Node_Planet_Heightmap_Noise;
using nodes::Node_Planet_Warp_Noise;
using nodes::Node_Warp_Blend;
using nodes::Node_Warp_From_Heightmap;
using nodes::Node_Warp_Noise;
using nodes::Node_Warp_Shape;

// Relative agreement of the driver with the C++ versions (see the technique tests): heights relative
// to scale x amplitude, warps to their largest displacement, Heightmap To Warp to its amplitude.
constexpr f32 HEIGHT_AGREEMENT = 2e-6f;
// Applied to Warp Shape and Blend Warp, the warps compared here that do not evaluate noise
// themselves.
constexpr f32 AGREEMENT = 3e-6f;
// Bound for the terrain Warp Noise fields, whether or not another warp feeds them.
constexpr f32 NOISE_AGREEMENT = 1e-5f;
// Bound for Planet Warp Noise only. The planet heights, like the terrain ones, are held to
// HEIGHT_AGREEMENT.
constexpr f32 PLANET_NOISE_AGREEMENT = 5e-5f;
// Used for Heightmap To Warp, together with an explicit scale of amplitude times amplitude
// modulation.
constexpr f32 NORMAL_AGREEMENT = 2e-6f;

using Warp_Graphs_Gl = Warp_Gl;

// Pads a value with zeros to the vec3 that the expect_field callbacks return, so heights and
// terrain warps go through the same comparison as planet warps. The number passed to expect_field
// matches the real components: 1 for a height, 2 for a terrain warp, 3 for a planet warp.
ref::vec3 as3(ref::vec2 v) { return {v.x, v.y, 0}; }
ref::vec3 as3(f32 h) { return {h, 0, 0}; }

// Turns a node's settings into the inputs of ref::heightmap_noise. It reads the node at the time
// of the call, so it has to follow the last change of a setting. It carries curve IDs only: the
// curve values come from curve_rows, which take_curve_rows must have filled before the reference
// is evaluated.
ref::Heightmap_Noise_Uniforms noise_uniforms(const Node_Heightmap_Noise* n) {
    ref::Heightmap_Noise_Uniforms u;
    const f32 inv = 1.0f / (f32)RESOLUTION;
    u.terrain_inv_size = {inv, inv};
    u.position = {meters(n->position[0]), meters(n->position[1])};
    u.rotation = degrees(n->rotation);
    u.rotation_pivot = {meters(n->rotation_pivot[0]), meters(n->rotation_pivot[1])};
    u.scale = meters(n->scale);
    // Percentages become fractions, so 150 % is 1.5. The product of scale and amplitude is the
    // height range that the tests pass to expect_field as the tolerance's scale.
    u.amplitude = percent(n->amplitude);
    u.amplitude_modulation = percent(n->amplitude_modulation);
    u.anisotropy = percent(n->anisotropy);
    u.warp_amplitude = percent(n->warp_amplitude);
    u.blending_ramp_modulation = percent(n->blending_ramp_modulation);
    u.roughness_modulation = percent(n->roughness_modulation);
    u.offset = meters(n->offset);
    u.offset_modulation = percent(n->offset_modulation);
    // This assigns the whole of data, so it must come before the single fields below. Set earlier,
    // the blending ramp, the second noise type and the two curve IDs would be overwritten.
    u.data = noise_data(n->seed, n->octaves, (u8)n->noise_type_1, (u8)n->voronoi_distance_type, (u8)n->voronoi_result,
                        n->voronoi_ramp, n->roughness);
    u.data.blending_ramp = percent(n->blending_ramp);
    u.data.noise_type_2 = (int)n->noise_type_2;
    u.data.curve_ID_0 = (int)n->node.curves[0].uid;
    u.data.curve_ID_1 = (int)n->node.curves[1].uid;
    // The third curve's ID lies beside data, not inside it like the first two.
    u.curve_ID_2 = (int)n->node.curves[2].uid;
    return u;
}

// Planet counterpart of noise_uniforms. Position, scale and offset are percentages instead of
// meters, position and rotation have three components, and there is no pivot or anisotropy. The
// texel size comes from PLANET_RESOLUTION, so the result fits only an output of that side.
ref::Planet_Heightmap_Noise_Uniforms planet_noise_uniforms(const Node_Planet_Heightmap_Noise* n) {
    ref::Planet_Heightmap_Noise_Uniforms u;
    const f32 inv = 1.0f / (f32)PLANET_RESOLUTION;
    u.planet_inv_size = {inv, inv};
    u.position = {percent(n->position[0]), percent(n->position[1]), percent(n->position[2])};
    u.rotation = {degrees(n->rotation[0]), degrees(n->rotation[1]), degrees(n->rotation[2])};
    u.scale = percent(n->scale);
    u.amplitude = percent(n->amplitude);
    u.amplitude_modulation = percent(n->amplitude_modulation);
    u.warp_amplitude = percent(n->warp_amplitude);
    u.blending_ramp_modulation = percent(n->blending_ramp_modulation);
    u.roughness_modulation = percent(n->roughness_modulation);
    u.offset = percent(n->offset);
    u.offset_modulation = percent(n->offset_modulation);
    u.data = noise_data(n->seed, n->octaves, (u8)n->noise_type_1, (u8)n->voronoi_distance_type, (u8)n->voronoi_result,
                        n->voronoi_ramp, n->roughness);
    u.data.blending_ramp = percent(n->blending_ramp);
    u.data.noise_type_2 = (int)n->noise_type_2;
    u.data.curve_ID_0 = (int)n->node.curves[0].uid;
    u.data.curve_ID_1 = (int)n->node.curves[1].uid;
    u.curve_ID_2 = (int)n->node.curves[2].uid;
    return u;
}

// Inputs of ref::heightmap_base for a node's present settings, with the same need for curve_rows
// as the noise. Whole-number settings that the reference takes as floats, such as seeds and
// steepness, are cast here.
ref::Heightmap_Base_Uniforms base_uniforms(const Node_Heightmap_Base* n) {
    ref::Heightmap_Base_Uniforms u;
    const f32 inv = 1.0f / (f32)RESOLUTION;
    u.terrain_inv_size = {inv, inv};
    u.position = {meters(n->position[0]), meters(n->position[1])};
    u.rotation = degrees(n->rotation);
    u.rotation_pivot = {meters(n->rotation_pivot[0]), meters(n->rotation_pivot[1])};
    u.scale = meters(n->scale);
    u.amplitude = percent(n->amplitude);
    u.warp_amplitude = percent(n->warp_amplitude);
    u.offset = meters(n->offset);
    u.fade_to_edge_distance = meters(n->fade_to_edge_distance);
    // The ground relief has its own height in meters, apart from scale times amplitude. That is
    // why the Base comparisons use the sum of both as their scale.
    u.ground_relief_amplitude = meters(n->ground_relief_amplitude);
    u.ground_relief_scale = meters(n->ground_relief_scale);
    u.ground_relief_details = (f32)n->ground_relief_details;
    u.ground_relief_roughness = percent(n->ground_relief_roughness);
    u.preset = (int)n->preset;
    u.chaos = percent(n->chaos);
    u.chaos_scale = (f32)n->chaos_scale;
    u.chaos_seed = (f32)n->chaos_seed;
    u.width = percent(n->width);
    u.details = percent(n->details);
    u.seed = (f32)n->seed;
    u.smoothness = percent(n->smoothness);
    u.tangent_chaos_scale = percent(n->tangent_chaos_scale);
    u.steepness = (f32)n->steepness;
    u.curve_ID_0 = (int)n->node.curves[0].uid;
    return u;
}

TEST_F(Warp_Graphs_Gl, WarpNoiseWarpsANoise) {
    auto* warp = add<Node_Warp_Noise>();
    auto* noise = add<Node_Heightmap_Noise>();
    ASSERT_TRUE(warp && noise);
    link(&warp->node, &noise->node, "Warp");
    nodes::Node* renderer = view(&noise->node);
    ASSERT_NE(renderer, nullptr);
    warp->octaves.v[1] = 6, warp->amplitude_meters = 200;
    noise->octaves.v[1] = 9, noise->warp_amplitude = 150;
    // Settings and links must be in place before this call, and the readbacks must come after it,
    // since they are compared with uniforms built from the same settings.
    settle(renderer);

    const Level w = warp_of(&warp->node);
    // The warp node has no Warp input here, so the reference gets a zero warp.
    expect_field(w, 2, [&](int x, int y) { return as3(ref::warp_noise(x, y, warp_noise_uniforms(warp), {0, 0}, 1.0f)); },
                 NOISE_AGREEMENT, "warp");
    expect_mip_chain(&warp->node, 2, "warp");
    take_curve_rows(&noise->node);
    const ref::Heightmap_Noise_Uniforms u = noise_uniforms(noise);
    const Level h = read(&noise->node, "output_main", 1);
    // The reference noise is fed the warp read back from the driver, texel by texel, not the C++
    // warp. Small differences in the first node are therefore not counted again in the second.
    expect_field(h, 1, [&](int x, int y) { return as3(ref::heightmap_noise(x, y, u, w.rg((u32)x, (u32)y), 1.0f, curve_rows)); },
                 HEIGHT_AGREEMENT, "warped noise", u.scale * u.amplitude);
    save_picture(w, "graph warp noise");

    // The warp moved the pattern: the same noise without it differs.
    i64 moved = 0;
    // The comparison binds tighter than the addition, so each texel adds 0 or 1. Without this
    // count the check above would also pass if the warp were zero everywhere, since both sides
    // would then be equally unwarped.
    for (u32 y = 0; y < RESOLUTION; ++y)
        for (u32 x = 0; x < RESOLUTION; ++x)
            moved += std::fabs(h.at(x, y) - ref::heightmap_noise((int)x, (int)y, u, {0, 0}, 1.0f, curve_rows)) >
                     1e-3f * u.scale * u.amplitude;
    // More than half of the texels must have changed by over a thousandth of the height range. For
    // a side of 512 that would mean at least 131073 of 262144.
    EXPECT_GT(moved, (i64)(RESOLUTION * RESOLUTION / 2));
}

TEST_F(Warp_Graphs_Gl, WarpNoiseWarpedByAWarpNoiseCountsItFifteenTimes) {
    auto* first = add<Node_Warp_Noise>();
    auto* second = add<Node_Warp_Noise>();
    ASSERT_TRUE(first && second);
    link(&first->node, &second->node, "Warp");
    first->octaves.v[1] = 5, first->amplitude_meters = 20, first->seed = 0.6;
    second->octaves.v[1] = 7;
    settle(&second->node);

    const Level a = warp_of(&first->node), b = warp_of(&second->node);
    const ref::Warp_Noise_Uniforms u = warp_noise_uniforms(second);
    // The default must be exactly 1 for the counter-check below, which replaces it with 1/15 to
    // stand for a single reading.
    EXPECT_EQ(u.warp_amplitude, 1.0f);  // the default 100 %
    expect_field(b, 2, [&](int x, int y) { return as3(ref::warp_noise(x, y, u, a.rg((u32)x, (u32)y), 1.0f)); },
                 NOISE_AGREEMENT, "chained warp");
    expect_mip_chain(&first->node, 2, "first");
    expect_mip_chain(&second->node, 2, "second");
    save_picture(b, "graph chained warp noise");

    // Read once instead of 15 times, the first warp would give another field.
    i64 differ = 0;
    ref::Warp_Noise_Uniforms once = u;
    // The reference itself multiplies the incoming warp by 15, so an amplitude of 1/15 cancels
    // that: 15 x 1/15 = 1.
    once.warp_amplitude = 1.0f / 15.0f;
    // Every third texel on both axes is sampled, about a ninth of the field.
    for (u32 y = 0; y < RESOLUTION; y += 3)
        for (u32 x = 0; x < RESOLUTION; x += 3) {
            const ref::vec2 r = ref::warp_noise((int)x, (int)y, once, a.rg(x, y), 1.0f);
            differ += std::fabs(r.x - b.at(x, y, 0)) + std::fabs(r.y - b.at(x, y, 1)) > 1e-3f;
        }
    // The bar is half of that ninth in whole-number division. For a side of 512, 171 x 171 = 29241
    // samples would be taken and more than 14563 of them would have to differ.
    EXPECT_GT(differ, (i64)(RESOLUTION * RESOLUTION / 9 / 2));
}

// The other warp nodes with a Warp input count it 15 times as well: Warp Shape on terrains, Planet
// Warp Noise on planets.
TEST_F(Warp_Graphs_Gl, WarpShapeAndPlanetWarpNoiseCountTheirWarpFifteenTimes) {
    auto* noise = add<Node_Warp_Noise>();
    auto* shape = add<Node_Warp_Shape>();
    ASSERT_TRUE(noise && shape);
    link(&noise->node, &shape->node, "Warp");
    noise->octaves.v[1] = 5, noise->amplitude_meters = 10;
    // A warp amplitude other than 100 % also shows that the setting is applied along with the
    // factor of 15: 0.7 x 15 = 10.5 times the incoming warp.
    shape->attract = 40, shape->rotate = 30, shape->warp_amplitude = 70;
    settle(&shape->node);
    // Warp Shape reads a curve, so its rows must be fetched before the reference runs. Warp Noise
    // needs none.
    take_curve_rows(&shape->node);
    const Level a = warp_of(&noise->node), b = warp_of(&shape->node);
    const ref::Warp_Shape_Uniforms u = warp_shape_uniforms(shape);
    expect_field(b, 2, [&](int x, int y) { return as3(ref::warp_shape(x, y, u, a.rg((u32)x, (u32)y), 1.0f, curve_rows)); },
                 AGREEMENT, "shape warped by noise");
    expect_mip_chain(&shape->node, 2, "shape warped by noise");
    ref::Warp_Shape_Uniforms once = u;
    // The node's own amplitude is kept and only the factor is cancelled: 0.7 / 15 is about 0.047,
    // and 15 times that is 0.7 again.
    once.warp_amplitude = u.warp_amplitude / 15.0f;
    f32 apart = 0;
    for (u32 y = 0; y < RESOLUTION; ++y)
        for (u32 x = 0; x < RESOLUTION; ++x) {
            const ref::vec2 r = ref::warp_shape((int)x, (int)y, once, a.rg(x, y), 1.0f, curve_rows);
            apart = std::max(apart, std::fabs(r.x - b.at(x, y, 0)) + std::fabs(r.y - b.at(x, y, 1)));
        }
    // The largest gap is tested, not a count, so one texel is enough. The bar is a hundredth of
    // the shape's amplitude: 3 for an amplitude of 300.
    EXPECT_GT(apart, 0.1f * u.amplitude_meters * 0.1f) << "the warp read once would give another field";
    save_picture(b, "graph shape warped by noise");

    auto* first = add<Node_Planet_Warp_Noise>();
    auto* second = add<Node_Planet_Warp_Noise>();
    ASSERT_TRUE(first && second);
    link(&first->node, &second->node, "Warp");
    first->octaves.v[1] = 4, first->amplitude = 8, first->seed = 0.4;
    second->octaves.v[1] = 6;
    settle(&second->node);
    // The flag goes with planet nodes, whose warps are read as three components through rgb.
    const Level p = warp_of(&first->node, true), q = warp_of(&second->node, true);
    const ref::Planet_Warp_Noise_Uniforms pu = planet_warp_noise_uniforms(second);
    expect_field(q, 3, [&](int x, int y) { return ref::planet_warp_noise(x, y, pu, p.rgb((u32)x, (u32)y), 1.0f); },
                 PLANET_NOISE_AGREEMENT, "chained planet warp");
    // The mip check covers four channels, though the field comparison above covers only three.
    expect_mip_chain(&second->node, 4, "chained planet warp");
    ref::Planet_Warp_Noise_Uniforms planet_once = pu;
    planet_once.warp_amplitude = pu.warp_amplitude / 15.0f;
    f32 planet_apart = 0;
    for (u32 y = 0; y < PLANET_RESOLUTION; ++y)
        for (u32 x = 0; x < PLANET_RESOLUTION; ++x) {
            const ref::vec3 r = ref::planet_warp_noise((int)x, (int)y, planet_once, p.rgb(x, y), 1.0f);
            planet_apart = std::max(planet_apart, ref::length(r - q.rgb(x, y)));
        }
    // An absolute bar on the length of the difference vector, not scaled by the amplitude as for
    // the shape.
    EXPECT_GT(planet_apart, 0.01f) << "the warp read once would give another field";
    save_picture(q, "graph chained planet warp noise");
}

TEST_F(Warp_Graphs_Gl, ShapeAndNoiseBlendedWarpABase) {
    auto* shape = add<Node_Warp_Shape>();
    auto* noise = add<Node_Warp_Noise>();
    auto* blend = add<Node_Warp_Blend>();
    auto* weight = add<Node_Warp_Test_Mask>();
    auto* base = add<Node_Heightmap_Base>();
    ASSERT_TRUE(shape && noise && blend && weight && base);
    // The defaults are pinned because the first case relies on the same pair, Alpha at 100 %, to
    // give the Foreground unchanged.
    EXPECT_EQ(blend->blend_mode, nodes::Warp_Blending::Alpha);
    EXPECT_EQ(blend->blend_intensity, 100.0);
    shape->attract = 60, shape->rotate = 40, shape->amplitude_meters = 400;
    noise->octaves.v[1] = 6;
    base->preset = nodes::Heightmap_Preset::Base, base->details = 50, base->scale = 1500;
    link(&shape->node, &blend->node, "Foreground");
    link(&noise->node, &blend->node, "Background");
    link(&blend->node, &base->node, "Warp");
    nodes::Node* renderer = view(&base->node);
    ASSERT_NE(renderer, nullptr);

    using B = nodes::Warp_Blending;
    struct Case {
        B mode;
        f64 intensity;
        bool weighted;
        const char* what;
    };
    const Case cases[] = {
        {B::Alpha, 100, false, "foreground over everything"},
        {B::Alpha, 70, true, "alpha under the weight"},
        {B::Add, 100, true, "added under the weight"},
        {B::Sub, 100, false, "background less foreground"},
        {B::Sub, 40, true, "subtracted under the weight"},
        {B::Average, 90, true, "averaged under the weight"},
    };
    // One graph serves all cases, so each pass must set everything that the former one may have
    // changed and settle again before reading.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        blend->blend_mode = c.mode, blend->blend_intensity = c.intensity;
        // Unlinking comes first in every pass. Otherwise the unweighted Sub case would still be
        // blended under the weight linked for the Add case before it.
        unlink(&blend->node, "Weight");
        if (c.weighted) link(&weight->node, &blend->node, "Weight");
        settle(renderer);
        take_curve_rows(&blend->node);
        // Blend and Base each have a curve of their own, looked up by uid in the shared
        // curve_rows, so both must be fetched.
        take_curve_rows(&base->node);

        const Level A = warp_of(&shape->node), Bk = warp_of(&noise->node), got = warp_of(&blend->node);
        // Without a weight the Level stays empty. The lambda below must then not index it and uses
        // 1 instead.
        const Level m = c.weighted ? mask_of(&weight->node) : Level{};
        const float* row = curve_rows[blend->node.curves[0].uid];
        expect_field(got, 2, [&](int x, int y) {
            // The Foreground comes first, then the Background. Swapped, the Sub cases would change
            // sign.
            return as3(ref::warp_blend((int)c.mode, percent(c.intensity), A.rg((u32)x, (u32)y), Bk.rg((u32)x, (u32)y),
                                       c.weighted ? m.at((u32)x, (u32)y) : 1.0f, row));
        }, AGREEMENT, c.what);
        expect_mip_chain(&blend->node, 2, c.what);
        save_picture(got, std::string("graph blend ") + c.what);
        // Unweighted at full intensity: Alpha gives the Foreground, Sub the Background less it (to the
        // rounding of the mix).
        if (!c.weighted && c.mode == B::Alpha) {
            for (usize i = 0; i < got.v.size(); ++i) ASSERT_NEAR(got.v[i], A.v[i], 1e-7f) << i;
        }
        if (!c.weighted && c.mode == B::Sub) {
            // Foreground 3 over Background 5 must give 2. This checks the direction of the
            // subtraction without going through the reference.
            for (usize i = 0; i < got.v.size(); ++i) ASSERT_NEAR(got.v[i], Bk.v[i] - A.v[i], 1e-7f) << i;
        }

        const ref::Heightmap_Base_Uniforms u = base_uniforms(base);
        const Level h = read(&base->node, "output_main", 1);
        expect_field(h, 1, [&](int x, int y) { return as3(ref::heightmap_base(x, y, u, got.rg((u32)x, (u32)y), curve_rows)); },
                     HEIGHT_AGREEMENT, std::string("base warped by ") + c.what,
                     u.scale * u.amplitude + u.ground_relief_amplitude);
    }

    // With neither input the blend is zero, and the Base is its unwarped self.
    unlink(&blend->node, "Foreground");
    // Only these two inputs go. The last case's Average at 90 % and its Weight link stay, so the
    // zero result is tested with a weight still connected.
    unlink(&blend->node, "Background");
    settle(renderer);
    for (f32 v : warp_of(&blend->node).v) ASSERT_EQ(v, 0.0f);
    // The curve rows fetched in the last pass still serve, as no curve has been changed since.
    const ref::Heightmap_Base_Uniforms u = base_uniforms(base);
    expect_field(read(&base->node, "output_main", 1), 1,
                 [&](int x, int y) { return as3(ref::heightmap_base(x, y, u, {0, 0}, curve_rows)); }, HEIGHT_AGREEMENT,
                 "base without warp", u.scale * u.amplitude + u.ground_relief_amplitude);
}

TEST_F(Warp_Graphs_Gl, HeightmapToWarpWarpsANoise) {
    auto* relief = add<Node_Heightmap_Noise>();
    auto* to_warp = add<Node_Warp_From_Heightmap>();
    auto* noise = add<Node_Heightmap_Noise>();
    ASSERT_TRUE(relief && to_warp && noise);
    relief->octaves.v[1] = 7, relief->seed = 0.3;
    to_warp->reference_coarse_size = nodes::MIP_Accuracy::_128m, to_warp->amplitude_meters = 250, to_warp->rotation = 30;
    noise->octaves.v[1] = 9, noise->scale = 600;
    link(&relief->node, &to_warp->node, "Heightmap");
    link(&to_warp->node, &noise->node, "Warp");
    nodes::Node* renderer = view(&noise->node);
    ASSERT_NE(renderer, nullptr);
    settle(renderer);

    const ref::Warp_From_Heightmap_Uniforms wu = warp_from_heightmap_uniforms(to_warp);
    // Pins the number behind the enum value, since the reference receives it as a plain integer.
    EXPECT_EQ(wu.reference_coarse_size, 3);
    // This reference needs the relief's whole mip pyramid, not one texel like the other nodes. The
    // levels are read from the driver and taken as given: the relief's own heights are not
    // compared here.
    const std::vector<ref::Height_Level> levels = pyramid_of(&relief->node);
    const Level w = warp_of(&to_warp->node);
    expect_field(w, 2, [&](int x, int y) { return as3(ref::warp_from_heightmap(x, y, wu, levels, 1.0f)); },
                 NORMAL_AGREEMENT, "warp from the relief", wu.amplitude_meters * wu.amplitude_modulation);
    expect_mip_chain(&to_warp->node, 2, "warp from the relief");
    save_picture(w, "graph heightmap to warp");

    take_curve_rows(&noise->node);
    const ref::Heightmap_Noise_Uniforms u = noise_uniforms(noise);
    // The second noise is checked against the warp read back, so this holds even where that warp
    // differs slightly from its own reference.
    expect_field(read(&noise->node, "output_main", 1), 1,
                 [&](int x, int y) { return as3(ref::heightmap_noise(x, y, u, w.rg((u32)x, (u32)y), 1.0f, curve_rows)); },
                 HEIGHT_AGREEMENT, "noise warped by the relief", u.scale * u.amplitude);
}

TEST_F(Warp_Graphs_Gl, PlanetWarpNoiseWarpsAPlanetNoise) {
    auto* warp = add<Node_Planet_Warp_Noise>();
    auto* noise = add<Node_Planet_Heightmap_Noise>();
    ASSERT_TRUE(warp && noise);
    link(&warp->node, &noise->node, "Warp");
    nodes::Node* renderer = view(&noise->node);
    ASSERT_NE(renderer, nullptr);
    warp->octaves.v[1] = 6, warp->amplitude = 60;
    noise->noise_type_1 = nodes::Noise_3D_type_primary::Perlin, noise->octaves.v[1] = 8;
    settle(renderer);

    const Level w = warp_of(&warp->node, true);
    expect_field(w, 3, [&](int x, int y) {
        // The uniforms are rebuilt for each texel. The result stays the same because the node's
        // settings no longer change after settling.
        return ref::planet_warp_noise(x, y, planet_warp_noise_uniforms(warp), {0, 0, 0}, 1.0f);
    }, PLANET_NOISE_AGREEMENT, "planet warp");
    expect_mip_chain(&warp->node, 4, "planet warp");
    save_picture(w, "graph planet warp noise");

    take_curve_rows(&noise->node);
    const ref::Planet_Heightmap_Noise_Uniforms u = planet_noise_uniforms(noise);
    const Level h = read(&noise->node, "output_main", 1);
    // The uniforms were built for this side, and the warp is read at the same texel as the height.
    // With another size the comparison would be meaningless, so the test stops here.
    ASSERT_EQ(h.side, PLANET_RESOLUTION);
    // Planet heights are judged relative to the amplitude alone, without the scale that the
    // terrain noise multiplies in.
    expect_field(h, 1, [&](int x, int y) {
        return as3(ref::planet_heightmap_noise(x, y, u, w.rgb((u32)x, (u32)y), 1.0f, curve_rows));
    }, HEIGHT_AGREEMENT, "warped planet noise", u.amplitude);
}

}  // namespace
