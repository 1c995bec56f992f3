// The light map's slicing and work groups on the CPU side: one row in S per frame, S = (N x N) >> 18 at
// least 1, and row groups rounded up so that every row is covered when ceil(N / 8) is not a multiple of S.
#include <gtest/gtest.h>

#include "relvyn/terrain/terrain_render_final.h"

namespace {

using namespace relvyn::terrain;

TEST(Lightmap_Slicing, SlicingAndGroupCountsCoverEveryRow) {
    struct Case {
        u32 n, slicing;
        std::array<u32, 3> groups;
    };
    const Case cases[] = {
        {64, 1, {8, 8, 1}},         {512, 1, {64, 64, 1}},     {1000, 3, {125, 42, 1}},
        {1024, 4, {128, 32, 1}},    {2048, 16, {256, 16, 1}},  {4096, 64, {512, 8, 1}},
        {513, 1, {65, 65, 1}},      {1, 1, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(lightmap_slicing(c.n), c.slicing);
        EXPECT_EQ(lightmap_groups(c.n), c.groups);
        // The slices of S frames reach every row: the rows of the dispatched groups times S.
        EXPECT_GE(c.groups[1] * 8 * c.slicing, c.n);
        EXPECT_GE(c.groups[0] * 8, c.n);
    }
    // N = 1000: rounding the row groups down (41) would stop at row 984.
    EXPECT_LT(41u * 8u * 3u, 1000u);
}

}  // namespace
