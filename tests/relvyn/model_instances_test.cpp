// The instance grid of an imported model: the rotation generator for its seed, and the transforms of
// small grids (translations, the rotations of the first instances, the scale as column lengths)
// against values computed here in f64 from separate rotation matrices; a damaged atlas size kept
// inside the 64 instances; the same rotations in every frame.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>

#include "relvyn/nodes/node_import_model.h"
#include "relvyn/terrain/imports.h"

namespace {

using relvyn::nodes::Node_Import_Model;
using relvyn::nodes::Splatter_Atlas_Size;
using relvyn::terrain::Imported_Model;
namespace terrain = relvyn::terrain;

// The generator written out separately: 64-bit state and stream, XOR-shifted output rotated by the
// state's top five bits.
struct Reference_Random {
    u64 state = 0, stream = 0;
    explicit Reference_Random(u64 seed) : stream(2 * seed + 1) {
        next();
        state += seed;
        next();
    }
    u64 next() {
        const u64 old = state;
        state = old * 6364136223846793005ull + (stream | 1);
        const u64 mixed = (((old >> 59) + 5) ^ old) * 12605985483714917081ull;
        return std::rotr(mixed, (int)(old >> 59));
    }
};

using M = std::array<std::array<f64, 4>, 4>;  // [row][column]

M mul(const M& a, const M& b) {
    M r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
}

M identity() {
    M m{};
    for (int i = 0; i < 4; ++i) m[i][i] = 1;
    return m;
}

M rotation(int axis, f64 degrees) {
    const f64 r = degrees * 0.017453292, c = std::cos(r), s = std::sin(r);
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    M m = identity();
    m[a][a] = c;
    m[a][b] = -s;
    m[b][a] = s;
    m[b][b] = c;
    return m;
}

// T x Rz x Ry x Rx x S.
M expected_instance(std::array<f64, 3> t, std::array<f64, 3> degrees, f64 s) {
    M T = identity(), S = identity();
    for (int i = 0; i < 3; ++i) {
        T[i][3] = t[(usize)i];
        S[i][i] = s;
    }
    return mul(mul(mul(mul(T, rotation(2, degrees[2])), rotation(1, degrees[1])), rotation(0, degrees[0])), S);
}

TEST(ModelInstances, GeneratorForTheSeedMatchesTheReference) {
    terrain::Model_Random r = terrain::model_random_seeded(123456);
    Reference_Random reference(123456);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(terrain::model_random_next(r), reference.next()) << i;
    // Another seed gives another sequence.
    terrain::Model_Random other = terrain::model_random_seeded(123457);
    terrain::Model_Random again = terrain::model_random_seeded(123456);
    EXPECT_NE(terrain::model_random_next(other), terrain::model_random_next(again));
}

TEST(ModelInstances, GridsMatchTransformsComputedSeparately) {
    struct Case {
        Splatter_Atlas_Size atlas;
        i64 n;  // instances per side
        f64 scale;
        f32 terrain_size;
    };
    const Case cases[] = {
        {Splatter_Atlas_Size::_1, 1, 100.0, 512.0f},
        {Splatter_Atlas_Size::_3_by_3, 3, 57.1, 300.0f},
        {Splatter_Atlas_Size::_8_by_8, 8, 250.0, 1024.0f},
        {Splatter_Atlas_Size(200), 8, 80.0, 1024.0f},  // a damaged value stays within the table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        Node_Import_Model node{};
        node.position = {10.0, -20.0, 5.0};
        node.rotation = {30.0, -45.0, 200.0};
        node.scale = c.scale;
        node.atlas_size = c.atlas;
        auto model = std::make_unique<Imported_Model>();
        terrain::layout_model_instances(model.get(), node, c.terrain_size);
        ASSERT_EQ(model->instance_count, c.n * c.n);

        Reference_Random random(123456);
        const f64 cell = (f64)c.terrain_size / (f64)c.n;
        const f32 s = (f32)(c.scale * 0.01 / (f64)c.n);
        for (i64 a = 0; a < c.n; ++a) {
            for (i64 b = 0; b < c.n; ++b) {
                const i64 i = a * c.n + b;
                std::array<f64, 3> degrees = node.rotation;
                if (i > 0)
                    for (f64& d : degrees) d = (f64)(random.next() & 0xFFFFFF) * 360.0 / 16777216.0;
                const std::array<f64, 3> t = {10.0 + (f64)a * cell - c.terrain_size / 2.0 + cell / 2.0,
                                              -20.0 + (f64)b * cell - c.terrain_size / 2.0 + cell / 2.0, 5.0};
                const M want = expected_instance(t, degrees, s);
                const terrain::Matrix4& got = model->instances[(usize)i];
                for (int row = 0; row < 4; ++row)
                    for (int col = 0; col < 4; ++col)
                        EXPECT_NEAR(got[(usize)(4 * col + row)], want[row][col], col == 3 ? 1e-3 : 1e-5)
                            << "instance " << i << " row " << row << " column " << col;
                // The scale is the length of each of the first three columns.
                for (int col = 0; col < 3; ++col) {
                    const f32* v = &got[(usize)(4 * col)];
                    EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), s, 1e-6) << i;
                }
            }
        }
    }
}

TEST(ModelInstances, SingleInstanceSitsAtThePositionWithTheNodesRotation) {
    Node_Import_Model node{};
    node.position = {123.25, -7.5, 40.0};
    node.rotation = {0.0, 0.0, 90.0};
    node.scale = 100.0;
    node.atlas_size = Splatter_Atlas_Size::_1;
    auto model = std::make_unique<Imported_Model>();
    terrain::layout_model_instances(model.get(), node, 4096.0f);
    const terrain::Matrix4& m = model->instances[0];
    EXPECT_EQ(m[12], 123.25f);
    EXPECT_EQ(m[13], -7.5f);
    EXPECT_EQ(m[14], 40.0f);
    // 90 degrees about z takes x to y.
    EXPECT_NEAR(m[0], 0.0f, 1e-6);
    EXPECT_NEAR(m[1], 1.0f, 1e-6);
}

TEST(ModelInstances, ScaleIsComputedInDoubleThenStoredAsFloat) {
    const f64 scale = 57.1;
    const i64 n = 3;
    // The value chosen so that single-precision arithmetic gives another float.
    ASSERT_NE((f32)(scale * 0.01 / (f64)n), (f32)scale * 0.01f / (f32)n);
    Node_Import_Model node{};
    node.scale = scale;
    node.atlas_size = Splatter_Atlas_Size::_3_by_3;
    auto model = std::make_unique<Imported_Model>();
    terrain::layout_model_instances(model.get(), node, 300.0f);
    // Instance 0 keeps the node's rotation (none): its diagonal is the scale itself.
    EXPECT_EQ(model->instances[0][0], (f32)(scale * 0.01 / (f64)n));
    EXPECT_EQ(model->instances[0][5], (f32)(scale * 0.01 / (f64)n));
    EXPECT_EQ(model->instances[0][10], (f32)(scale * 0.01 / (f64)n));
}

TEST(ModelInstances, EveryFrameGivesTheSameRotations) {
    Node_Import_Model node{};
    node.scale = 100.0;
    node.atlas_size = Splatter_Atlas_Size::_4_by_4;
    auto first = std::make_unique<Imported_Model>();
    auto second = std::make_unique<Imported_Model>();
    terrain::layout_model_instances(first.get(), node, 256.0f);
    // Another model laid out in between does not move the sequence of this one.
    auto other = std::make_unique<Imported_Model>();
    terrain::layout_model_instances(other.get(), node, 512.0f);
    terrain::layout_model_instances(second.get(), node, 256.0f);
    EXPECT_EQ(first->instances, second->instances);
    // Random angles differ between instances.
    EXPECT_NE(first->instances[1][0], first->instances[2][0]);
}

}  // namespace
