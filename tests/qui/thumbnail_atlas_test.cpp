// The thumbnail atlas's packing tree (cells and the free rectangles they leave, search order, exact
// fits, refusals, emptying) and the choice of a flipbook frame and the tint alpha.
#include <gtest/gtest.h>

#include <tuple>

#include "qui/home_screen/atlas.h"

namespace {

namespace hs = qui::home_screen;

using Rect = std::tuple<i32, i32, i32, i32>;
Rect rect(const hs::Atlas_Node* n) { return {n->x, n->y, n->w, n->h}; }

class Atlas_Tree_Test : public ::testing::Test {
protected:
    hs::Atlas_Node root;
    void SetUp() override { hs::atlas_empty(&root, hs::ATLAS_SIZE, hs::ATLAS_SIZE); }
    void TearDown() override { hs::atlas_empty(&root, 0, 0); }
};

TEST_F(Atlas_Tree_Test, SplitsFollowTheLargerLeftover) {
    struct Case {
        i32 w, h;
        Rect left, right;
    };
    const Case cases[] = {
        // dw 3,072 < dh 3,584: the space to the right, then the full-width strip below.
        {1024, 512, {1024, 0, 3072, 512}, {0, 512, 4096, 3584}},
        // dw 2,048 < dh 3,072.
        {2048, 1024, {2048, 0, 2048, 1024}, {0, 1024, 4096, 3072}},
        // dw 3,096 > dh 96: the space below, then the full-height strip to the right.
        {1000, 4000, {0, 4000, 1000, 96}, {1000, 0, 3096, 4096}},
        // A tie splits as the right-hand case.
        {96, 96, {96, 0, 4000, 96}, {0, 96, 4096, 4000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        hs::atlas_empty(&root, hs::ATLAS_SIZE, hs::ATLAS_SIZE);
        hs::Atlas_Node* cell = hs::atlas_node_allocate(&root, c.w, c.h);
        ASSERT_EQ(cell, &root);
        EXPECT_EQ(rect(cell), Rect(0, 0, c.w, c.h));
        ASSERT_TRUE(cell->left && cell->right);
        EXPECT_EQ(rect(cell->left), c.left);
        EXPECT_EQ(rect(cell->right), c.right);
    }
}

TEST_F(Atlas_Tree_Test, DepthFirstLeftFirst) {
    hs::Atlas_Node* a = hs::atlas_node_allocate(&root, 1024, 512);
    hs::Atlas_Node* b = hs::atlas_node_allocate(&root, 1024, 512);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(rect(b), Rect(1024, 0, 1024, 512)) << "the leftover beside the first cell comes first";
    // Two more fill the first row; the fifth goes into the strip below.
    for (int k = 0; k < 2; ++k) ASSERT_NE(hs::atlas_node_allocate(&root, 1024, 512), nullptr);
    hs::Atlas_Node* fifth = hs::atlas_node_allocate(&root, 1024, 512);
    ASSERT_NE(fifth, nullptr);
    EXPECT_EQ(rect(fifth), Rect(0, 512, 1024, 512));
}

TEST_F(Atlas_Tree_Test, ExactFitAndRefusals) {
    hs::Atlas_Node* all = hs::atlas_node_allocate(&root, hs::ATLAS_SIZE, hs::ATLAS_SIZE);
    ASSERT_EQ(all, &root);
    ASSERT_TRUE(root.left && root.right);
    EXPECT_EQ(rect(root.left), Rect(4096, 0, 0, 4096));
    EXPECT_EQ(rect(root.right), Rect(0, 4096, 4096, 0));
    EXPECT_EQ(hs::atlas_node_allocate(&root, 1, 1), nullptr);

    hs::atlas_empty(&root, hs::ATLAS_SIZE, hs::ATLAS_SIZE);
    EXPECT_EQ(hs::atlas_node_allocate(&root, 4097, 16), nullptr);
    EXPECT_EQ(root.left, nullptr) << "a refusal changes nothing";
    ASSERT_NE(hs::atlas_node_allocate(&root, 4000, 4000), nullptr);
    EXPECT_EQ(hs::atlas_node_allocate(&root, 200, 200), nullptr) << "wider and taller than every free rectangle";
    EXPECT_EQ(rect(root.left), Rect(4000, 0, 96, 4000));
    EXPECT_EQ(rect(root.right), Rect(0, 4000, 4096, 96));
    EXPECT_EQ(root.left->left, nullptr);
    EXPECT_EQ(root.right->left, nullptr);
}

TEST_F(Atlas_Tree_Test, EmptyingFreesEveryCell) {
    // Two hundred card frames, then the next frame starts over at (0, 0) (leaks show under the sanitizer).
    for (int k = 0; k < 200; ++k) ASSERT_NE(hs::atlas_node_allocate(&root, 256, 144), nullptr);
    hs::atlas_empty(&root, hs::ATLAS_SIZE, hs::ATLAS_SIZE);
    EXPECT_EQ(rect(&root), Rect(0, 0, 4096, 4096));
    EXPECT_EQ(root.left, nullptr);
    EXPECT_EQ(root.right, nullptr);
    hs::Atlas_Node* first = hs::atlas_node_allocate(&root, 256, 144);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(rect(first), Rect(0, 0, 256, 144));
}

TEST(Flipbook_Frame_Test, FrameSelection) {
    struct Case {
        i64 sheet_w, sheet_h, columns, rows, count, index;
        i32 w, h, column, row;
        f32 u, v;
    };
    const Case cases[] = {
        {64, 32, 4, 2, 8, 6, 16, 16, 2, 1, 0.5f, 0.5f},
        {64, 32, 4, 2, 1, 6, 16, 16, 0, 0, 0, 0},     // one frame played: always frame 0
        {40, 30, 1, 1, 1, 3, 40, 30, 0, 0, 0, 0},     // a single image is copied whole
        {64, 32, 4, 2, 20, 5, 16, 16, 1, 1, 0.25f, 0.5f},  // frames: the smaller of 8 and 20
        {64, 32, 0, 0, 8, 3, 64, 32, 0, 0, 0, 0},     // no columns or rows: one frame, no division by zero
        {30, 10, 4, 1, 4, 3, 7, 10, 3, 0, 0.7f, 0},   // integer frame width
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows << " count " << c.count << " index " << c.index);
        const hs::Flipbook_Frame f = hs::flipbook_frame(c.sheet_w, c.sheet_h, c.columns, c.rows, c.count, c.index);
        EXPECT_EQ(f.w, c.w);
        EXPECT_EQ(f.h, c.h);
        EXPECT_EQ(f.column, c.column);
        EXPECT_EQ(f.row, c.row);
        EXPECT_FLOAT_EQ(f.offset[0], c.u);
        EXPECT_FLOAT_EQ(f.offset[1], c.v);
    }
}

TEST(Flipbook_Frame_Test, TintAlphaIsTruncated) {
    EXPECT_EQ(hs::tint_alpha(0.5), 127);
    EXPECT_EQ(hs::tint_alpha(1.0), 255);
    EXPECT_EQ(hs::tint_alpha(0.0), 0);
    EXPECT_EQ(hs::tint_alpha(0.999), 254);
    EXPECT_EQ(hs::tint_alpha(2.0), 255);
    EXPECT_EQ(hs::tint_alpha(-1.0), 0);
}

}  // namespace
