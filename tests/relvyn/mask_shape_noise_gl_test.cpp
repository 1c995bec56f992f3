// Mask Shape and Mask Noise on the machine's GL driver, end to end through the terrain engine on a
// 64-texel terrain: every shape with its placement, pivot, width profile, masking shapes and warp; the
// noise kinds and octave combinations with placement, stretch, warp, modulation and quantization, and
// a Mask Shape as Mask Noise's background; each compared texel by texel with the C++ version, every
// level of the mask's chain checked.
#include "curve/curve.h"
#include "mask_gl_fixture.h"
#include "relvyn/nodes/node_mask_noise.h"
#include "relvyn/nodes/node_mask_shape.h"

namespace {

using namespace mask_test;
using nodes::Mask_Blending;
using nodes::Node_Mask_Noise;
using nodes::Node_Mask_Shape;

// Checks each node against its C++ version by running one node through a table of cases. For a
// case the node is reset, changed, given its remap curve and any extra input, and settled. Only
// then are its curves and inputs read back and its settings turned into the uniforms that the C++
// version takes. That order matters: the expected value of each texel is computed from what the
// node holds and read after the run, so a read made earlier would describe the previous case.
// Inputs are created the first time a case asks for them and are reused after that.
class Mask_Shape_Noise_Gl : public Mask_Gl {
protected:
    // Copies the node's present settings, so call it after the case has changed them. Lengths,
    // angles and percentages go through meters, degrees and percent first, because the reference
    // works on the converted values and not on the numbers the node stores.
    ref::Mask_Shape_Uniforms shape_uniforms(const Node_Mask_Shape* n) {
        ref::Mask_Shape_Uniforms u;
        // The size of one texel in terrain coordinates: at 64 texels it is 1/64 = 0.015625 on both
        // axes.
        const f32 inv = 1.0f / (f32)RESOLUTION;
        u.inv_size = {inv, inv};
        u.position = {meters(n->position[0]), meters(n->position[1])};
        u.rotation = degrees(n->rotation);
        u.rotation_pivot = {meters(n->rotation_pivot[0]), meters(n->rotation_pivot[1])};
        u.scale = meters(n->scale);
        u.width = percent(n->width);
        u.inner_width = percent(n->inner_width);
        u.warp_amplitude = percent(n->warp_amplitude);
        u.masking_amplitude = percent(n->masking_amplitude);
        u.shape_type = (int)n->shape_type;
        u.shape_masking_type = (int)n->shape_masking_type;
        // The curves are passed by uid, which is also the index into curve_rows. The rows must
        // therefore have been taken from this same node before the reference is evaluated.
        u.curve_ID_0 = (int)n->node.curves[0].uid;
        u.curve_ID_1 = (int)n->node.curves[1].uid;
        u.curve_ID_2 = (int)n->node.curves[2].uid;
        u.combining = combining(n);
        return u;
    }

    // The noise's own settings and curves 0 and 1 go into u.data, while placement, modulation,
    // quantization and curve 2 stay on the outer struct. Curve 2 is the final remap that the test
    // sets for each case.
    ref::Mask_Noise_Uniforms noise_uniforms(const Node_Mask_Noise* n) {
        ref::Mask_Noise_Uniforms u;
        const f32 inv = 1.0f / (f32)RESOLUTION;
        u.inv_size = {inv, inv};
        u.position = {meters(n->position[0]), meters(n->position[1])};
        u.rotation = degrees(n->rotation);
        u.rotation_pivot = {meters(n->rotation_pivot[0]), meters(n->rotation_pivot[1])};
        u.scale = meters(n->scale);
        u.anisotropy = percent(n->anisotropy);
        u.amplitude_modulation = percent(n->amplitude_modulation);
        u.warp_amplitude = percent(n->warp_amplitude);
        u.blending_ramp_modulation = percent(n->blending_ramp_modulation);
        u.roughness_modulation = percent(n->roughness_modulation);
        u.data.voronoi_ramp = percent(n->voronoi_ramp);
        u.data.voronoi_distance_type = (int)n->voronoi_distance_type;
        u.data.voronoi_result = (int)n->voronoi_result;
        u.data.blending_ramp = percent(n->blending_ramp);
        u.data.roughness = percent(n->roughness);
        // Both octave bounds stay fractional, since cases ask for ranges such as 1.5 to 7.25. A
        // cast to int here would make the reference sum different octaves from the node.
        u.data.first_octave = (f32)n->octaves.v[0];
        u.data.last_octave = (f32)n->octaves.v[1];
        u.data.noise_type_1 = (int)n->noise_type_1;
        u.data.noise_type_2 = (int)n->noise_type_2;
        u.data.seed = (f32)n->seed;
        u.data.curve_ID_0 = (int)n->node.curves[0].uid;
        u.data.curve_ID_1 = (int)n->node.curves[1].uid;
        u.curve_ID_2 = (int)n->node.curves[2].uid;
        u.quantize = n->quantize;
        u.quantize_levels = (int)n->quantize_levels.value;
        u.quantize_adjust = (f32)n->quantize_adjust;
        u.combining = combining(n);
        return u;
    }

    // Null until a warped case links it, which keeps a second warp from being added to the same
    // input. GoogleTest builds a new fixture for each test, so both tests start with null.
    Node_Test_Warp* warp = nullptr;
};

// One Mask Shape node serves all the cases in turn. Each is compared over the whole mask, and two
// of them get a further check of a property that can be worked out by hand.
TEST_F(Mask_Shape_Noise_Gl, MaskShapeMatchesTheReferenceForEachShapeAndSetting) {
    auto* shape = add<Node_Mask_Shape>();
    ASSERT_NE(shape, nullptr);
    // The descriptor's defaults: a cone 800 m across, full width, combined by Multiply.
    EXPECT_EQ(shape->scale, 800.0);
    EXPECT_EQ(shape->shape_type, nodes::Shape_type::Cone);
    EXPECT_EQ(shape->width, 100.0);
    using S = nodes::Shape_type;
    using M = nodes::Shape_masking_type;
    // The fields are filled by position, so a case that needs its own tolerance must also spell
    // out warped and width_curve before it.
    struct Case {
        const char* what;
        std::function<void(Node_Mask_Shape*)> set;
        bool warped = false;
        // Preset for curve 2, the width along the shape's axis. The default leaves the width
        // alone, so only a case that names another ramp tests the narrowing.
        curve::Ramp_type width_curve = curve::Ramp_type::All_on;
        // Beyond the 16-bit rounding: the rotation's sine and cosine and the shape's square root come
        // from the driver's own functions, a few units in the last place.
        f32 tolerance = UNORM16_HALF_STEP + 2e-6f;
    };
    // A case's place in this table is also the number in its picture's name, so inserting one in
    // the middle renumbers the pictures after it.
    const Case cases[] = {
        {"defaults", [](Node_Mask_Shape*) {}},
        {"moved, turned about a pivot, smaller",
         [](Node_Mask_Shape* n) {
             n->position[0] = 120, n->position[1] = -80, n->rotation = 35, n->rotation_pivot[0] = 150;
             n->rotation_pivot[1] = 60, n->scale = 500;
         }},
        {"narrow hemisphere with an inner width",
         [](Node_Mask_Shape* n) { n->shape_type = S::Hemisphere, n->width = 40, n->inner_width = 30, n->rotation = -70; },
         // The hemisphere's profile sqrt(1 - n^2) has an unbounded slope at its rim (n near 1): one unit
         // in the last place of n there moves it by sqrt(2 x 6e-8), about 3.5e-4.
         false, curve::Ramp_type::All_on, 4e-4f},
        {"pyramid cut by a square", [](Node_Mask_Shape* n) {
             n->shape_type = S::Pyramid, n->shape_masking_type = M::Square, n->masking_amplitude = 60, n->scale = 900;
         }},
        {"ramp cut by a horizontal band",
         [](Node_Mask_Shape* n) { n->shape_type = S::Ramp, n->shape_masking_type = M::Horizontal, n->masking_amplitude = 50; }},
        {"crescent cut by a disc", [](Node_Mask_Shape* n) {
             n->shape_type = S::Crescent, n->shape_masking_type = M::Round, n->masking_amplitude = 80, n->rotation = 120;
         }},
        {"crest narrowed along its axis by the width curve",
         [](Node_Mask_Shape* n) { n->shape_type = S::Crest, n->inner_width = 50, n->shape_masking_type = M::Vertical; },
         false, curve::Ramp_type::Ramp_up},
        {"warped cone", [](Node_Mask_Shape* n) { n->warp_amplitude = 150, n->rotation = 20; }, true},
        {"width 0: only the axis", [](Node_Mask_Shape* n) { n->width = 0, n->scale = 600; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reset comes before the case's own changes, so that a case needs to list only what
        // differs from the defaults.
        reset(shape);
        c.set(shape);
        // Written for every case, even those with the default ramp, so the crest's Ramp_up does
        // not carry over into the warped cone that follows it.
        curve::apply_ramp_preset_to_keys(&shape->node.curves[2].keys, c.width_curve);
        if (c.warped && !warp) {
            warp = add<Node_Test_Warp>();
            ASSERT_NE(warp, nullptr);
            warp->amplitude = 0.05;
            ASSERT_TRUE(link(&warp->node, &shape->node, "Warp"));
        }
        // The node has to run before its curves, inputs and output are read. If it does not
        // settle, the assertion ends the test instead of comparing a mask left from an earlier
        // case.
        ASSERT_TRUE(settle(&shape->node));
        take_curve_rows(&shape->node);
        const ref::Mask_Shape_Uniforms u = shape_uniforms(shape);
        // Read for every case, not only the warped ones: the link made above is not removed here,
        // so the reference gets whatever warp the node has at that point.
        const Warp_Grids w = warp_of(&shape->node);
        const ref::Grid b = input_grid(&shape->node, "input_mask");
        auto warp_at = [&](int x, int y) { return w.at(x, y); };
        expect_mask(
            &shape->node,
            [&](int x, int y) { return ref::mask_shape(x, y, u, warp_at(x, y), at_uv(b, x, y), curve_rows); },
            c.tolerance, std::string("mask_shape_") + std::to_string(&c - cases));

        const ref::Grid out = grid(texture_of(&shape->node, "output_mask"));
        // The extra checks are chosen by the case's text. Renaming a case without changing the
        // comparison below would silently skip its check.
        const std::string_view what = c.what;
        if (what == "defaults") {
            // Near the apex at the centre: texel 31 lies 0.01 of the shape's span off its centre on both
            // axes (the cone falls from 0.99 at the apex); 0 outside the 800 m disc.
            const f32 p = 0.5f + (31.5f / 64.0f - 0.5f) / (800.0f / 1024.0f);
            // With 31.5/64 = 0.4921875, the offset from the centre is -0.0078125. Divided by
            // 800/1024 = 0.78125 it becomes -0.01, so p is 0.49. The value still goes through
            // curve 0, as the node's output does.
            const f32 apex = ref::get_curve_at(ref::getShape({p, p}, 0, 0.0f), curve_rows[shape->node.curves[0].uid]);
            EXPECT_NEAR(out.at(31, 31), apex, 1e-4f);
            EXPECT_GT(out.at(31, 31), 0.95f);
            // The corner texel's centre lies 504 m from the middle on both axes, about 713 m away,
            // well past the disc's 400 m radius. The comparison can therefore be exact.
            EXPECT_EQ(out.at(0, 0), 0.0f);
        }
        if (what == "width 0: only the axis") {
            // Texels off the shape's axis are divided by 0.000001 and fall outside it.
            int lit = 0;
            for (int y = 0; y < (int)RESOLUTION; ++y)
                for (int x = 0; x < (int)RESOLUTION; ++x) lit += out.at(x, y) > 0.0f;
            // The bound is one row's worth of texels, 64 out of 4096: enough for a thin line along
            // the axis, but not for a shape with any real width.
            EXPECT_LT(lit, (int)RESOLUTION);
        }
    }
}

// The reference is split into the raw noise and a finishing step that remaps, combines and
// quantizes. This lets the test run the finish again without quantization to find values that lie
// next to a level's edge.
TEST_F(Mask_Shape_Noise_Gl, MaskNoiseMatchesTheReferenceForNoiseKindsAndCombinations) {
    auto* noise = add<Node_Mask_Noise>();
    ASSERT_NE(noise, nullptr);
    // The descriptor's defaults: a 13-octave Perlin fBm at 512 m, remapped by Ramp_up_short_middle.
    EXPECT_EQ(noise->scale, 512.0);
    EXPECT_EQ(noise->octaves.v[1], 13.0);
    EXPECT_FALSE(noise->quantize);
    // Both masks stay linked once a case has asked for them. Cases that rely on an unconnected
    // Modulation or background must therefore stand earlier in the table than the first case that
    // links one.
    Node_Mask_Shape* modulation = nullptr;
    Node_Mask_Shape* background = nullptr;

    using P = nodes::Noise_type_primary;
    using S = nodes::Noise_type_secondary;
    struct Case {
        const char* what;
        std::function<void(Node_Mask_Noise*)> set;
        // Each flag asks for one extra input. They stand before final_curve, so a case that
        // changes only the curve has to write all three as false.
        bool warped = false, modulated = false, background = false;
        // The final remap; the identity for the kinds whose values the default's steep middle would
        // push all to one end.
        curve::Ramp_type final_curve = curve::Ramp_type::Ramp_up_short_middle;
    };
    // Ramp_up returns its input unchanged, so the comparison sees the spread of the noise values
    // themselves.
    const auto linear = curve::Ramp_type::Ramp_up;
    const Case cases[] = {
        {"defaults", [](Node_Mask_Noise*) {}},
        {"placed, turned about a pivot and stretched along x",
         [](Node_Mask_Noise* n) {
             n->position[0] = 300, n->position[1] = -170, n->rotation = 35, n->rotation_pivot[0] = 200;
             n->rotation_pivot[1] = -90, n->scale = 300, n->anisotropy = 60, n->seed = 0.37;
             n->octaves.v[0] = 1.5, n->octaves.v[1] = 7.25;
         }},
        {"stretched along y, billow of cubist cells",
         [](Node_Mask_Noise* n) {
             n->anisotropy = -100, n->noise_type_1 = P::Cubist, n->noise_type_2 = S::Billow, n->roughness = 65;
             n->octaves.v[1] = 6;
         }, false, false, false, linear},
        {"multifractal voronoi F2, manhattan", [](Node_Mask_Noise* n) {
             n->noise_type_1 = P::Voronoi, n->voronoi_result = nodes::Voronoi_Result::F2;
             n->voronoi_distance_type = nodes::Voronoi_Distance::Manhattan, n->noise_type_2 = S::Multifractal;
             n->octaves.v[1] = 5, n->scale = 400;
         }, false, false, false, linear},
        {"ridged jittered triangles", [](Node_Mask_Noise* n) {
             n->noise_type_1 = P::Jittered_Triangulated, n->noise_type_2 = S::Ridge, n->blending_ramp = 40;
             n->octaves.v[1] = 5.5;
         }, false, false, false, linear},
        {"grid triangles", [](Node_Mask_Noise* n) {
             n->noise_type_1 = P::Grid_Triangulated, n->octaves.v[1] = 4, n->rotation = 15;
         }, false, false, false, linear},
        {"voronoi smooth plateaus", [](Node_Mask_Noise* n) {
             n->noise_type_1 = P::Voronoi, n->voronoi_result = nodes::Voronoi_Result::Smooth_plateau;
             n->octaves.v[1] = 3, n->scale = 350;
         }, false, false, false, linear},
        {"natural combination of spikes", [](Node_Mask_Noise* n) {
             n->noise_type_1 = P::Spiked, n->noise_type_2 = S::Natural, n->voronoi_ramp = 30, n->blending_ramp = 60;
             n->octaves.v[1] = 6;
         }},
        {"turbulent polka dots, roughness floored", [](Node_Mask_Noise* n) {
             n->noise_type_1 = P::Extended_Polka_Dots, n->noise_type_2 = S::Turbulence, n->roughness = 5;
             n->roughness_modulation = -100, n->octaves.v[1] = 6;
         }},
        // The unconnected Modulation reads 1: -100 % takes the whole mask away before the combining.
        {"modulated away by the unconnected mask", [](Node_Mask_Noise* n) { n->amplitude_modulation = -100; }},
        {"warped", [](Node_Mask_Noise* n) { n->warp_amplitude = 180, n->octaves.v[1] = 8; }, true},
        {"modulated amplitude, roughness and blending ramp", [](Node_Mask_Noise* n) {
             n->amplitude_modulation = 70, n->roughness_modulation = -60, n->noise_type_2 = S::Hyperfractal;
             n->blending_ramp_modulation = 80, n->octaves.v[1] = 7;
         }, false, true, false, linear},
        {"quantized after the combining over a background", [](Node_Mask_Noise* n) {
             // With 8 levels and an adjustment of 0.5 the floor acts as rounding to the nearest
             // level: 0.30 gives 0.30 x 8 + 0.5 = 2.9, so level 2 and 0.25, while 0.32 gives 3.06,
             // so level 3 and 0.375.
             n->quantize = true, n->quantize_levels.value = 8, n->quantize_adjust = 0.5;
             n->input_mask_operation = Mask_Blending::Max, n->input_mask_intensity = 80;
         }, false, false, true},
        {"smooth minimum with the background", [](Node_Mask_Noise* n) {
             n->input_mask_operation = Mask_Blending::Smooth_Min, n->input_mask_smoothness = 40;
             n->noise_type_2 = S::Exponential, n->octaves.v[1] = 6;
         }, false, false, true, linear},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(noise);
        c.set(noise);
        // Set for every case, so that a linear remap does not leak into a following case that
        // expects the default curve.
        curve::apply_ramp_preset_to_keys(&noise->node.curves[2].keys, c.final_curve);
        if (c.warped && !warp) {
            warp = add<Node_Test_Warp>();
            ASSERT_NE(warp, nullptr);
            ASSERT_TRUE(link(&warp->node, &noise->node, "Warp"));
        }
        if (c.modulated && !modulation) {
            modulation = add<Node_Mask_Shape>();
            ASSERT_NE(modulation, nullptr);
            // A cone 700 m in radius on a terrain whose corners are 724 m from its centre: the
            // modulation varies over nearly the whole mask instead of being flat 0 outside a small
            // disc.
            modulation->scale = 1400;
            ASSERT_TRUE(link(&modulation->node, &noise->node, "Modulation"));
        }
        if (c.background && !background) {
            // Mask Shape -> Mask Noise's Background.
            background = add<Node_Mask_Shape>();
            ASSERT_NE(background, nullptr);
            background->shape_type = nodes::Shape_type::Hemisphere;
            ASSERT_TRUE(link(&background->node, &noise->node, "Background Mask"));
        }
        ASSERT_TRUE(settle(&noise->node));
        take_curve_rows(&noise->node);
        const ref::Mask_Noise_Uniforms u = noise_uniforms(noise);
        const Warp_Grids w = warp_of(&noise->node);
        const ref::Grid m = input_grid(&noise->node, "input_modulation");
        const ref::Grid b = input_grid(&noise->node, "input_mask");
        auto warp_at = [&](int x, int y) { return w.at(x, y); };
        // The modulation mask is needed twice: here for the noise itself, and again in the
        // finishing step below.
        auto raw = [&](int x, int y) { return ref::mask_noise_raw(x, y, u, warp_at(x, y), at_uv(m, x, y), curve_rows); };
        auto want = [&](int x, int y) {
            return ref::mask_noise_finish(raw(x, y), u, at_uv(m, x, y), at_uv(b, x, y), curve_rows);
        };
        // The quantization's floor may fall either way for a value within the noise's agreement of a
        // level's edge: there the next level down or up is accepted too.
        auto other_level = [&](int x, int y) {
            const f32 v = want(x, y);
            if (!u.quantize) return v;
            // A copy with quantization off yields the combined value before the floor. Scaling and
            // shifting it as the quantization does gives q, whose distance to a whole number tells
            // how close the floor is to tipping.
            ref::Mask_Noise_Uniforms un = u;
            un.quantize = false;
            const f32 q = ref::mask_noise_finish(raw(x, y), un, at_uv(m, x, y), at_uv(b, x, y), curve_rows) *
                              (f32)u.quantize_levels + u.quantize_adjust;
            const f32 edge = std::nearbyint(q);
            // For q = 2.9996 the reference floors to 2, so the other level is 3, or 0.375. For q =
            // 3.0004 it floors to 3, and the other level is 2, or 0.25.
            return std::fabs(q - edge) < 1e-3f ? (edge - (q < edge ? 0.0f : 1.0f)) / (f32)u.quantize_levels
                                               : v;
        };
        // The resolution and output name are written out only to reach the last parameter, which
        // takes the alternative value.
        expect_mask(&noise->node, want, UNORM16_HALF_STEP + 2e-6f, std::string("mask_noise_") + std::to_string(&c - cases),
                    RESOLUTION, "output_mask", other_level);
        const ref::Grid out = grid(texture_of(&noise->node, "output_mask"));
        const std::string_view what = c.what;
        if (u.quantize) {
            // Multiples of 1/8 only, several of them.
            std::vector<f32> levels;
            for (f32 v : out.v) {
                // Eighths are not exact in 16 bits: 1/8 is stored as 8192/65535, which times 8
                // gives about 1.000015. The two 65535 factors cancel, leaving eight half steps for
                // this rounding plus a margin of 0.001.
                ASSERT_NEAR(v * 8.0f, std::nearbyint(v * 8.0f), 65535.0f * 8.0f * UNORM16_HALF_STEP / 65535.0f + 1e-3f) << v;
                // Exact equality is enough to tell levels apart, because texels of one level are
                // stored as the same 16-bit value and read back as the same float.
                if (std::find(levels.begin(), levels.end(), v) == levels.end()) levels.push_back(v);
            }
            EXPECT_GE(levels.size(), 3u);
        }
        if (what == "modulated away by the unconnected mask") {
            // Exact zero is expected: the whole mask is taken away before the combining, so no
            // remainder is left to round.
            for (f32 v : out.v) ASSERT_EQ(v, 0.0f);
        } else {
            // A pattern, not a constant.
            std::vector<f32> values = out.v;
            // std::unique drops only neighbouring repeats, so the values must be sorted for the
            // count to be the number of distinct ones. The sort works on a copy and leaves the
            // mask's texel order alone.
            std::sort(values.begin(), values.end());
            // A quantized mask has few possible values, so more than 2 is enough there. Any other
            // case must show more than 200 distinct values among its 4096 texels.
            EXPECT_GT(std::unique(values.begin(), values.end()) - values.begin(), u.quantize ? 2 : 200);
        }
    }
}

}  // namespace
