// The shared pieces of the range modifiers on the machine's GL driver against their C++ versions: the
// math module's smoothstep for edges in either order (equal edges a hard step at e0), and level 0 of
// the min/max/average pyramid, which reduces per texel the block of input texels it covers at the
// input's own size (twice, four times and half the pyramid's size).
#include <cmath>

#include "shader_library_fixture.h"
#include "shader_reference_modifiers.h"

namespace {

using namespace shader_library_test;

using Range_Modifier_Library = Shader_Library;

TEST_F(Range_Modifier_Library, SmoothstepTakesEitherOrderOfTheEdges) {
    // (e0, e1) per row, x along the row: rising, falling, zero width at 0 and at a negative edge.
    const f32 edges[][2] = {{-0.5f, 1.5f}, {1.5f, -0.5f}, {0.0f, 0.0f}, {-0.3f, -0.3f}, {0.2f, 0.25f}, {3.0f, 1.0f}};
    const std::vector<f32> inputs = grid_inputs([&](u32 x, u32 y) {
        const auto& e = edges[y % 6];
        // x = -1 .. 2 in steps of 0.2, with the edges themselves hit exactly at x = 0 (y in 2..3).
        return std::array<f32, 4>{e[0], e[1], (y == 2 || y == 3) && x == 5 ? e[0] : -1.0f + 0.2f * (f32)x, 0};
    });
    const std::vector<f32> got = evaluate({"math"}, "r.x = smoothstep_any(a.x, a.y, a.z);", inputs);
    ASSERT_EQ(got.size(), inputs.size());
    for (usize i = 0; i < got.size(); i += 4) {
        const f32 want = ref::smoothstep_any(inputs[i], inputs[i + 1], inputs[i + 2]);
        ASSERT_NEAR(got[i], want, 1e-6f) << inputs[i] << " " << inputs[i + 1] << " " << inputs[i + 2];
    }
    // The cases themselves: falling edges mirror the rising ones; equal edges step at e0, 1 from e0 on.
    EXPECT_EQ(ref::smoothstep_any(1.5f, -0.5f, -1.0f), 1.0f);
    EXPECT_EQ(ref::smoothstep_any(1.5f, -0.5f, 2.0f), 0.0f);
    EXPECT_NEAR(ref::smoothstep_any(1.5f, -0.5f, 0.0f), 1.0f - ref::smoothstep_any(-0.5f, 1.5f, 0.0f), 1e-6f);
    EXPECT_EQ(ref::smoothstep_any(0.0f, 0.0f, -1e-7f), 0.0f);
    EXPECT_EQ(ref::smoothstep_any(0.0f, 0.0f, 0.0f), 1.0f);
}

TEST_F(Range_Modifier_Library, PyramidLevelZeroReducesTheBlockEachTexelCovers) {
    qri::Program* p = loaded("height_mip_min_max_avg_init");
    ASSERT_NE(p, nullptr);
    // (input side, pyramid side): a terrain node's half-size pyramid, a pyramid a quarter of its input
    // (a planet smaller than the terrain) and one twice its input (a planet larger than the terrain).
    const int sizes[][2] = {{32, 16}, {64, 16}, {16, 32}, {8, 1}};
    for (const auto& s : sizes) {
        const int n = s[0], m = s[1];
        SCOPED_TRACE(std::to_string(n) + " into " + std::to_string(m));
        std::vector<f32> heights((usize)n * (usize)n), rgba;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const f32 h = 0.3f * std::sin(0.9f * (f32)x + 0.31f * (f32)y) + 0.01f * (f32)(x * y % 13) - 0.05f;
                heights[(usize)y * (usize)n + (usize)x] = h;
                rgba.insert(rgba.end(), {h, 0, 0, 1});
            }
        qri::Texture* in = texture((u32)n, (u32)n, Texture_Format::R_F32);
        qri::Texture* out = texture((u32)m, (u32)m, Texture_Format::RGBA_F16);
        upload(in, 0, (u32)n, (u32)n, rgba);
        set_int(p, "u_output_mipgen", 0);
        set_int(p, "u_input_main", 0);
        const std::vector<qri::Image_Descriptor> images = {image(out, 0, qri::VALUE_ACCESS_WRITE)};
        const std::vector<qri::Texture_Descriptor> samplers = {sampled(in)};
        dispatch(p, images, samplers, (u32)m, (u32)m);
        const std::vector<f32> got = download(out, 0);
        const std::vector<ref::Min_Max_Avg> want = ref::min_max_avg_init(heights, n, m);
        ASSERT_EQ(got.size(), 4 * want.size());
        for (usize i = 0; i < want.size(); ++i) {
            // Half-float storage: one step of |v| x 2^-10 between the driver's rounding and ours.
            auto near = [](f32 g, f32 w) { return std::fabs(g - w) <= std::fabs(w) * 0x1p-10f + 1e-7f; };
            ASSERT_TRUE(near(got[4 * i], want[i].avg)) << i << ": " << got[4 * i] << " " << want[i].avg;
            ASSERT_TRUE(near(got[4 * i + 1], want[i].lo)) << i << ": " << got[4 * i + 1] << " " << want[i].lo;
            ASSERT_TRUE(near(got[4 * i + 2], want[i].hi)) << i << ": " << got[4 * i + 2] << " " << want[i].hi;
        }
        // A 2 x 2 block for the half-size pyramid; the pyramid larger than its input repeats texels.
        if (n == 2 * m) {
            EXPECT_EQ(want[0].lo, ref::to_half(std::min(std::min(heights[0], heights[1]), std::min(heights[(usize)n], heights[(usize)n + 1]))));
        }
        if (m > n) {
            EXPECT_EQ(want[0].lo, want[1].lo);
            EXPECT_EQ(want[0].hi, ref::to_half(heights[0]));
        }
    }
}

}  // namespace
