// The VDB tree: root slots and node origins, nodes and leaves made once, statistics, tiles turned
// into leaves, and failed allocations answered with null.
#include <gtest/gtest.h>

#include <cstring>

#include "qam/format_vdb.h"

namespace {

using qam::Grid;
using qam::Grid_Value_Type;

// Keeps a grid inside a volume for the length of a test. Once appended, the grid belongs to the
// volume, and the destructor releases both, so tests must not free the grid or its nodes.
struct Grid_Holder {
    qam::Volume volume;
    Grid* grid = nullptr;
    explicit Grid_Holder(Grid_Value_Type type = Grid_Value_Type::FLOAT) {
        qam::volume_init(&volume);
        grid = qam::grid_init("g", type, 0, nullptr);
        EXPECT_NE(grid, nullptr);
        // The constructor uses EXPECT because a fatal ASSERT returns from the function, which a
        // constructor does not allow. The null check keeps a failed grid out of the volume.
        if (grid) { EXPECT_TRUE(qam::volume_append_grid(&volume, grid)); }
    }
    // volume_fini releases the contents only; the volume is a member here and was not allocated on
    // its own.
    ~Grid_Holder() { qam::volume_fini(&volume); }
};

// An upper node spans 4096 voxels along each axis, and the slot takes one bit per axis: 4 for x, 2
// for y, 1 for z. For (4100, 10, 8191) the axes give 1, 0, 1, so slot 5, and clearing the low
// twelve bits gives the origin (4096, 0, 4096).
TEST(Vdb_Tree, UpperNodesTakeTheSlotOfTheirOriginWithTheLowBitsCleared) {
    struct Case {
        i64 x, y, z;
        int slot;
        i32 origin[3];
    } cases[] = {
        {4100, 10, 8191, 5, {4096, 0, 4096}},
        {0, 0, 0, 0, {0, 0, 0}},
        {4095, 4095, 4095, 0, {0, 0, 0}},
        {8191, 8191, 8191, 7, {4096, 4096, 4096}},
        {0, 4096, 0, 2, {0, 4096, 0}},
    };
    for (const Case& c : cases) {
        // A new grid for each case, so the slot is empty before the lookup.
        Grid_Holder h;
        qam::Upper_Node* node = qam::grid_find_node(h.grid, c.x, c.y, c.z);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(h.grid->root[c.slot], node) << c.x << " " << c.y << " " << c.z;
        for (int i = 0; i < 3; i++) EXPECT_EQ(node->origin[i], c.origin[i]) << c.x << " " << c.y << " " << c.z;
        // Looking up the origin must lead back to the same node and not make another.
        EXPECT_EQ(qam::grid_find_node(h.grid, c.origin[0], c.origin[1], c.origin[2]), node);
    }
}

TEST(Vdb_Tree, RepeatedLookupsReturnTheSameNodeAndAllocateOnce) {
    Grid_Holder h;
    qam::Upper_Node* upper = qam::grid_find_node(h.grid, 0, 0, 0);
    qam::Lower_Node* lower = qam::node_find_child(h.grid, upper, 1234);
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(qam::node_find_child(h.grid, upper, 1234), lower);
    // Child 1234 is bit 18 of word 19 (19 * 64 = 1216). Comparing the whole word also shows that
    // no neighbouring bit was set.
    EXPECT_EQ(upper->child_mask[1234 / 64], u64{1} << (1234 % 64));
    qam::Leaf_Node* leaf = qam::leaf_new(lower, 4095, h.grid);
    ASSERT_NE(leaf, nullptr);
    // The arena's use after one leaf, at least 512 floats of 4 bytes. Asking for the same leaf
    // again must not take more.
    usize used = h.grid->node_arena.total_used;
    EXPECT_GE(used, 512u * 4);
    EXPECT_EQ(qam::leaf_new(lower, 4095, h.grid), leaf);
    EXPECT_EQ(h.grid->node_arena.total_used, used);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(leaf->data) % 64, 0u);
    EXPECT_EQ(lower->child_mask[63], u64{1} << 63);
    // The box of a leaf without voxels is inside out, with the minimum at the largest value and
    // the maximum at the smallest, so the first active voxel replaces both.
    EXPECT_EQ(leaf->bbox_min[0], INT32_MAX);
    EXPECT_EQ(leaf->bbox_max[2], INT32_MIN);
}

TEST(Vdb_Tree, LeafCoordinatesAreXMajorInEveryNode) {
    // Slot 7; upper position (1, 2, 3); lower position (4, 5, 6).
    i64 at[3];
    // The result counts leaves, not voxels. An upper node is 512 leaves wide and a lower node 16,
    // so x is 512 + 1 * 16 + 4 = 532. Within a node the position is x * width * width + y * width
    // + z, with width 32 in the upper node and 16 in the lower.
    qam::leaf_coordinate(7, 1 * 1024 + 2 * 32 + 3, 4 * 256 + 5 * 16 + 6, at);
    EXPECT_EQ(at[0], 512 + 16 + 4);
    EXPECT_EQ(at[1], 512 + 32 + 5);
    EXPECT_EQ(at[2], 512 + 48 + 6);
    // Slot 4 has only the x bit set, so y and z stay in the lower half.
    qam::leaf_coordinate(4, 0, 0, at);
    EXPECT_EQ(at[0], 512);
    EXPECT_EQ(at[1], 0);
    EXPECT_EQ(at[2], 0);
}

// The leaf's box is kept in voxels of the leaf, 0 to 7, and the grid's box in voxels of the grid.
// Leaf coordinate (2, 3, 4) adds (16, 24, 32), so voxel (1, 2, 3) lies at (17, 26, 35) and voxel
// (6, 0, 7) at (22, 24, 39).
TEST(Vdb_Tree, BoxesAndCountsFollowTheActiveVoxels) {
    Grid_Holder h;
    qam::Upper_Node* upper = qam::grid_find_node(h.grid, 0, 0, 0);
    qam::Lower_Node* lower = qam::node_find_child(h.grid, upper, 0);
    // An empty leaf adds nothing.
    qam::Leaf_Node* empty = qam::leaf_new(lower, 0, h.grid);
    // With no bit set the coordinate must not enter the grid's box, or an empty leaf would pull it
    // to the origin.
    qam::leaf_update_bbox(empty, h.grid, 0, 0, 0);
    EXPECT_EQ(h.grid->active_voxel_count, 0u);
    EXPECT_EQ(empty->active_count, 0u);
    EXPECT_EQ(empty->bbox_min[0], INT32_MAX);
    EXPECT_EQ(h.grid->bbox_min[0], INT32_MAX);
    EXPECT_EQ(h.grid->bbox_max[0], INT32_MIN);
    // Voxels (1, 2, 3) and (6, 0, 7) of the leaf at leaf coordinate (2, 3, 4).
    qam::Leaf_Node* leaf = qam::leaf_new(lower, 1, h.grid);
    // The voxel's bit is x * 64 + y * 8 + z: 83 for the first, bit 19 of word 1, and 391 for the
    // second, bit 7 of word 6.
    for (u32 n : {1u * 64 + 2 * 8 + 3, 6u * 64 + 0 * 8 + 7}) leaf->value_mask[n / 64] |= u64{1} << (n % 64);
    qam::leaf_update_bbox(leaf, h.grid, 2, 3, 4);
    EXPECT_EQ(leaf->active_count, 2u);
    EXPECT_EQ(h.grid->active_voxel_count, 2u);
    // The corners mix the two voxels: the lowest x comes from the first and the lowest y from the
    // second, so each axis has to be followed on its own.
    const i32 leaf_min[3] = {1, 0, 3}, leaf_max[3] = {6, 2, 7};
    const i32 grid_min[3] = {17, 24, 35}, grid_max[3] = {22, 26, 39};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(leaf->bbox_min[i], leaf_min[i]) << i;
        EXPECT_EQ(leaf->bbox_max[i], leaf_max[i]) << i;
        EXPECT_EQ(h.grid->bbox_min[i], grid_min[i]) << i;
        EXPECT_EQ(h.grid->bbox_max[i], grid_max[i]) << i;
    }
}

TEST(Vdb_Tree, ATileBecomesADenseLeafOfItsValue) {
    // Four bytes are passed for each type. They fill a FLOAT completely but only the first four of
    // the six bytes of a VEC3S_HALF, which shows the zeroed rest.
    for (Grid_Value_Type type : {Grid_Value_Type::FLOAT, Grid_Value_Type::VEC3S_HALF}) {
        Grid_Holder h(type);
        usize size = qam::grid_value_size(type);
        qam::Upper_Node* upper = qam::grid_find_node(h.grid, 4096, 0, 0);
        qam::Lower_Node* lower = qam::node_find_child(h.grid, upper, 5);
        const u8 value[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        // The boxes follow the leaf coordinate given here, (512, 0, 7), and not the child
        // positions 5 and 7. Times eight, that puts the lowest x at 4096 and the highest z at 7 *
        // 8 + 7 = 63.
        qam::Leaf_Node* leaf = qam::leaf_from_tile(lower, 7, value, 4, h.grid, 512, 0, 7);
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(leaf->active_count, 512u);
        EXPECT_EQ(h.grid->active_voxel_count, 512u);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(leaf->bbox_min[i], 0);
            EXPECT_EQ(leaf->bbox_max[i], 7);
        }
        EXPECT_EQ(h.grid->bbox_min[0], 4096);
        EXPECT_EQ(h.grid->bbox_max[2], 63);
        // The first min(length, value size) bytes of the value; the rest of each value stays zero.
        for (usize n = 0; n < 512; n++) {
            for (usize b = 0; b < size; b++) {
                u8 want = b < 4 ? value[b] : 0;
                ASSERT_EQ(leaf->data[n * size + b], want) << n << " " << b;
            }
        }
    }
}

TEST(Vdb_Tree, ValueSizesOfTheFourKindsAndOfAnyOther) {
    EXPECT_EQ(qam::grid_value_size(Grid_Value_Type::FLOAT_HALF), 2u);
    EXPECT_EQ(qam::grid_value_size(Grid_Value_Type::FLOAT), 4u);
    EXPECT_EQ(qam::grid_value_size(Grid_Value_Type::VEC3S_HALF), 6u);
    EXPECT_EQ(qam::grid_value_size(Grid_Value_Type::VEC3S), 12u);
    // A value outside the four kinds gives size 0, which a caller can test for.
    EXPECT_EQ(qam::grid_value_size(static_cast<Grid_Value_Type>(4)), 0u);
}

// An allocator that refuses everything.
core::Allocator refusing_allocator() {
    // The mode is ignored, so a request to free does nothing either. This allocator has to be
    // swapped out again before real memory is released.
    return core::Allocator{[](void*, core::Allocator_Mode mode, usize, usize, void*, usize) -> void* {
                               (void)mode;
                               return nullptr;
                           },
                           nullptr};
}

TEST(Vdb_Tree, FailedAllocationsAnswerNull) {
    {
        core::Allocator saved = core::context().allocator;
        core::context().allocator = refusing_allocator();
        Grid* g = qam::grid_init("name", Grid_Value_Type::FLOAT, 0, nullptr);
        // Put back at once, since the Grid_Holder below allocates through the context.
        core::context().allocator = saved;
        EXPECT_EQ(g, nullptr);
    }
    Grid_Holder h;
    qam::Upper_Node* upper = qam::grid_find_node(h.grid, 0, 0, 0);
    qam::Lower_Node* lower = qam::node_find_child(h.grid, upper, 0);
    core::Allocator saved = h.grid->allocator;
    // Nodes are taken from the grid's own allocator, not the context's, so the refusal has to be
    // placed there.
    h.grid->allocator = refusing_allocator();
    EXPECT_EQ(qam::grid_find_node(h.grid, 4096, 0, 0), nullptr);
    // (4096, 0, 0) belongs in slot 4, which must stay empty after the failure.
    EXPECT_EQ(h.grid->root[4], nullptr);
    EXPECT_EQ(qam::node_find_child(h.grid, upper, 1), nullptr);
    // Only the bit of child 0, made before the swap, is set. A bit without a child behind it would
    // send a later walk to a null pointer.
    EXPECT_EQ(upper->child_mask[0], 1u);
    EXPECT_EQ(qam::leaf_new(lower, 0, h.grid), nullptr);
    EXPECT_EQ(lower->child_mask[0], 0u);
    const u8 value[4] = {};
    EXPECT_EQ(qam::leaf_from_tile(lower, 0, value, 4, h.grid, 0, 0, 0), nullptr);
    EXPECT_EQ(h.grid->active_voxel_count, 0u);
    // The holder's destructor frees the nodes through this allocator, so it has to be the real one
    // again. The checks above are EXPECTs, which do not return early, so this line is reached even
    // when one fails.
    h.grid->allocator = saved;
}

}  // namespace
