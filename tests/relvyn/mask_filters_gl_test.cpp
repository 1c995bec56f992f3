// Mask Filter, the mask Denoise and Mask Edge Detect on the machine's GL driver through the terrain engine,
// each against its single-precision C++ version texel by texel on 64-texel maps, every level of the
// output's chain checked: Mask Filter's four filter types with and without Radius and Intensity masks,
// post blurs and the two-tap floor of a tiny radius (the two separable passes ping-pong through
// temp_mask and are stored in 16 bits); Denoise at several radii and thresholds; Mask Edge Detect's
// terrain and planet forms (switching the planet mode switches the program), a uniform mask giving 0 and
// a hard border saturating at 1.
#include "mask_modifier_gl_fixture.h"

namespace {

using namespace mask_modifier_test;
using FT = nodes::Mask_Filter_Type;

class Mask_Filters_Gl : public Mask_Modifier_Gl {
protected:
    static ref::Grid output(const nodes::Node* n) { return grid(texture_of(n, "output_mask")); }
};

// ---- Mask Filter --------------------------------------------------------------------------------------

TEST_F(Mask_Filters_Gl, MaskFilterTypesWithAndWithoutModulatingMasks) {
    auto* noise = noise_mask(0.2);
    auto* radius = add<Node_Mask_Shape>();
    auto* intensity = noise_mask(0.7);
    auto* filter = add<Node_Mask_Filter>();
    ASSERT_TRUE(noise && radius && intensity && filter);
    ASSERT_TRUE(link(&noise->node, &filter->node, "Mask"));
    // The descriptor's defaults.
    EXPECT_EQ(filter->mask_filter_type, FT::Gaussian_blur);
    EXPECT_EQ(filter->radius, 50.0);
    EXPECT_EQ(filter->post_blur_radius.value, 3.0);
    radius->scale = 900;
    struct Case {
        const char* what;
        FT type;
        f64 radius, intensity, post_blur;
    };
    const Case cases[] = {
        {"blur", FT::Gaussian_blur, 50, 100, 3},        {"expand", FT::Expand, 80, 100, 1},
        {"shrink", FT::Shrink, 80, 70, 2},              {"sharpen", FT::Sharpen, 60, 250, 3},
        {"wide blur", FT::Gaussian_blur, 200, 100, 5},  {"tiny radius", FT::Expand, 0.01, 100, 1},
        {"expand past the filtered value", FT::Expand, 40, 300, 3},
    };
    for (int modulated = 0; modulated < 2; ++modulated) {
        if (modulated) {
            ASSERT_TRUE(link(&radius->node, &filter->node, "Radius Mask"));
            ASSERT_TRUE(link(&intensity->node, &filter->node, "Intensity Mask"));
        }
        for (const Case& c : cases) {
            const std::string what = std::string("filter_") + c.what + (modulated ? "_modulated" : "");
            SCOPED_TRACE(what);
            filter->mask_filter_type = c.type;
            filter->radius = c.radius, filter->intensity = c.intensity;
            filter->post_blur_radius = graph::Integer{c.post_blur};
            ASSERT_TRUE(settle(&filter->node));
            expect_filter(filter, what);
            if (HasFailure()) return;
        }
    }
}

// Expand spreads a lone white area and Shrink erodes it; a radius below half a texel still filters over
// two taps (the texel and its left or lower neighbour), which moves a hard edge by one texel.
TEST_F(Mask_Filters_Gl, MaskFilterExpandAndShrinkMoveEdges) {
    auto* shape = add<Node_Mask_Shape>();
    auto* filter = add<Node_Mask_Filter>();
    ASSERT_TRUE(shape && filter);
    shape->shape_type = nodes::Shape_type::Pyramid, shape->inner_width = 100, shape->scale = 400;
    ASSERT_TRUE(link(&shape->node, &filter->node, "Mask"));
    const ref::Grid in_before = [&] {
        EXPECT_TRUE(settle(&shape->node));
        return output(&shape->node);
    }();
    auto covered = [](const ref::Grid& g) {
        int n = 0;
        for (f32 v : g.v) n += v > 0.5f;
        return n;
    };
    filter->post_blur_radius = graph::Integer{1};
    filter->radius = 60;
    filter->mask_filter_type = FT::Expand;
    ASSERT_TRUE(settle(&filter->node));
    expect_filter(filter, "filter_expand_square");
    const int expanded = covered(output(&filter->node));
    filter->mask_filter_type = FT::Shrink;
    ASSERT_TRUE(settle(&filter->node));
    expect_filter(filter, "filter_shrink_square");
    const int shrunk = covered(output(&filter->node));
    const int original = covered(in_before);
    EXPECT_GT(original, 100);
    EXPECT_GT(expanded, original);
    EXPECT_LT(shrunk, original);
}

// ---- Denoise ------------------------------------------------------------------------------------------

TEST_F(Mask_Filters_Gl, DenoiseAtSeveralRadiiAndThresholds) {
    auto* noise = noise_mask(0.4);
    auto* denoise = add<Node_Mask_Denoise>();
    ASSERT_TRUE(noise && denoise);
    noise->octaves.v[1] = 8;  // fine detail for the filter to remove
    ASSERT_TRUE(link(&noise->node, &denoise->node, "Mask"));
    EXPECT_EQ(denoise->sigma, 5.0);
    EXPECT_EQ(denoise->threshold, 30.0);
    struct Case {
        const char* what;
        f64 sigma, threshold;
    };
    const Case cases[] = {
        {"defaults", 5, 30}, {"sigma 0", 0, 30}, {"radius 20 m", 20, 60}, {"wide threshold", 16, 150}, {"threshold 0", 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        denoise->sigma = c.sigma, denoise->threshold = c.threshold;
        ASSERT_TRUE(settle(&denoise->node));
        expect_denoise(denoise, std::string("denoise_") + c.what);
        if (HasFailure()) return;
    }
}

// ---- Mask Edge Detect ---------------------------------------------------------------------------------

TEST_F(Mask_Filters_Gl, EdgeDetectOnATerrain) {
    auto* noise = noise_mask(0.5);
    auto* edge = add<Node_Mask_Edge_Detect>();
    ASSERT_TRUE(noise && edge);
    ASSERT_TRUE(link(&noise->node, &edge->node, "Mask"));
    struct Case {
        const char* what;
        f64 sharpness, center;
    };
    const Case cases[] = {{"defaults", 50, 50}, {"soft", 0, 50}, {"low centre", 40, 30}, {"high centre", 70, 65}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        edge->sharpness = c.sharpness, edge->center = c.center;
        ASSERT_TRUE(settle(&edge->node));
        EXPECT_EQ(edge->node.shaders_specialization_target, nodes::u128{0});
        expect_edge(edge, std::string("edge_") + c.what);
        if (HasFailure()) return;
    }
}

// A mask that is 0 or 1 everywhere gives 0; across a hard 0/1 border the gradient saturates at 1.
TEST_F(Mask_Filters_Gl, EdgeDetectOfUniformMasksAndHardBorders) {
    auto* edge = add<Node_Mask_Edge_Detect>();
    auto* shape = add<Node_Mask_Shape>();
    ASSERT_TRUE(edge && shape);
    edge->sharpness = 100;
    ASSERT_TRUE(settle(&edge->node));  // unconnected: white
    for (f32 v : output(&edge->node).v) ASSERT_EQ(v, 0.0f);

    shape->shape_type = nodes::Shape_type::Pyramid, shape->inner_width = 100, shape->scale = 500;
    ASSERT_TRUE(link(&shape->node, &edge->node, "Mask"));
    ASSERT_TRUE(settle(&edge->node));
    const ref::Grid in = output(&shape->node), out = output(&edge->node);
    int ones = 0;
    for (int y = 0; y < (int)RESOLUTION; ++y)
        for (int x = 0; x < (int)RESOLUTION; ++x) {
            bool uniform = true;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i) uniform &= in.at(x + i, y + j) == in.at(x, y) && (in.at(x, y) == 0.0f || in.at(x, y) == 1.0f);
            if (uniform) {
                ASSERT_EQ(out.at(x, y), 0.0f) << x << " " << y;
            }
            ones += out.at(x, y) == 1.0f;
        }
    EXPECT_GT(ones, 40);
    // With the soft threshold the same border is a compared line below 1.
    edge->sharpness = 30;
    ASSERT_TRUE(settle(&edge->node));
    expect_edge(edge, "edge_hard_border_soft");
}

// Planet Noise -> Mask Height -> Mask Edge Detect on a planet (bicubic reads across the octahedral
// folds), then the same node on a terrain mask: the planet mode switches the program.
TEST_F(Mask_Filters_Gl, EdgeDetectOnAPlanetAndBack) {
    auto* planet = add<Node_Planet_Heightmap_Noise>();
    auto* height = add<Node_Mask_Height>();
    auto* noise = noise_mask(0.5);
    auto* edge = add<Node_Mask_Edge_Detect>();
    ASSERT_TRUE(planet && height && noise && edge);
    ASSERT_TRUE(link(&planet->node, &height->node, "Heightmap"));
    height->in_range.v[0] = 0, height->in_range.v[1] = 150;
    ASSERT_TRUE(link(&height->node, &edge->node, "Mask"));
    edge->sharpness = 40, edge->center = 50;
    ASSERT_TRUE(settle(&edge->node));
    ASSERT_TRUE(nodes::is_planet(&edge->node.node));
    EXPECT_EQ(edge->node.shaders_specialization_target, nodes::u128{1});
    expect_edge(edge, "edge_planet");
    int lit = 0;
    for (f32 v : output(&edge->node).v) lit += v > 0.1f;
    EXPECT_GT(lit, 50);

    ASSERT_TRUE(link(&noise->node, &edge->node, "Mask"));
    ASSERT_TRUE(settle(&edge->node));
    ASSERT_FALSE(nodes::is_planet(&edge->node.node));
    EXPECT_EQ(edge->node.shaders_specialization_target, nodes::u128{0});
    expect_edge(edge, "edge_back_on_terrain");
}

}  // namespace
