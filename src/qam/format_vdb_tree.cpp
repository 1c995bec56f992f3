// The VDB tree: grids, their nodes made on demand, leaves in the grid's arena, and the statistics
// (active voxel count, bounding boxes) kept as leaves are filled.
#include <bit>
#include <cstring>
#include <new>

#include "qam/format_vdb.h"

namespace qam {

namespace {

// The initial size handed to the node arena, 1 MiB. The arena supplies the leaves' voxel arrays;
// the nodes themselves come from the grid's allocator.
constexpr usize ARENA_FIRST_BLOCK = 1u << 20;

// No constructor runs here, so callers depend on the block arriving zero-filled: child masks and
// `active_count` are read before anything in these procedures sets them.
template <class T>
T* zeroed(core::Allocator a) {
    return static_cast<T*>(core::mem_alloc(sizeof(T), 64, a));
}

}  // namespace

// Bytes per voxel. An unlisted type gives 0, which `leaf_new` and `leaf_from_tile` accept as a
// leaf without voxel data.
usize grid_value_size(Grid_Value_Type type) {
    switch (type) {
        case Grid_Value_Type::FLOAT_HALF: return 2;
        case Grid_Value_Type::FLOAT: return 4;
        case Grid_Value_Type::VEC3S_HALF: return 6;
        case Grid_Value_Type::VEC3S: return 12;
    }
    return 0;
}

Grid* grid_init(std::string_view name, Grid_Value_Type value_type, u8 compression, const f64* transform) {
    core::Allocator a = core::context().allocator;
    void* memory = core::mem_alloc(sizeof(Grid), alignof(Grid), a);
    if (!memory) return nullptr;
    Grid* grid = new (memory) Grid{};
    grid->allocator = a;
    grid->value_type = value_type;
    grid->compression = compression;
    // Without a transform the grid keeps the one `Grid{}` gave it.
    if (transform) std::memcpy(grid->transform, transform, sizeof grid->transform);
    char* text = name.empty() ? nullptr : static_cast<char*>(core::mem_alloc(name.size(), 1, a));
    // A null `text` is a failure only when there was a name to copy.
    bool ok = name.empty() || text;
    if (text) {
        std::memcpy(text, name.data(), name.size());
        grid->name = std::string_view(text, name.size());
    }
    if (ok && core::virtual_arena_init(&grid->node_arena, ARENA_FIRST_BLOCK) != core::Virtual_Arena_Error::None) ok = false;
    if (!ok) {
        core::mem_free(text, a);
        // The grid was built by placement new, so its destructor is called by hand before its
        // memory goes back.
        grid->~Grid();
        core::mem_free(grid, a);
        return nullptr;
    }
    return grid;
}

Upper_Node* grid_find_node(Grid* grid, i64 x, i64 y, i64 z) {
    // Bit 12 of each coordinate picks the slot, and masking with -4096 rounds down, also below
    // zero: (-1, 0, 4096) gives slot 5 and origin (-4096, 0, 4096).
    usize slot = static_cast<usize>(((x >> 12) & 1) * 4 + ((y >> 12) & 1) * 2 + ((z >> 12) & 1));
    if (Upper_Node* node = grid->root[slot]) return node;
    auto* node = zeroed<Upper_Node>(grid->allocator);
    if (!node) return nullptr;
    node->origin[0] = static_cast<i32>(x & -4096);
    node->origin[1] = static_cast<i32>(y & -4096);
    node->origin[2] = static_cast<i32>(z & -4096);
    grid->root[slot] = node;
    return node;
}

Lower_Node* node_find_child(Grid* grid, Upper_Node* node, u32 n) {
    if (node->child_mask[n / 64] >> (n % 64) & 1) return node->children[n];
    auto* child = zeroed<Lower_Node>(grid->allocator);
    if (!child) return nullptr;
    // The mask bit is set only once the child exists, so a failed allocation leaves the entry
    // absent. Child 130 is bit 2 of word 2.
    node->children[n] = child;
    node->child_mask[n / 64] |= u64{1} << (n % 64);
    return child;
}

Leaf_Node* leaf_new(Lower_Node* node, u32 n, Grid* grid) {
    if (node->child_mask[n / 64] >> (n % 64) & 1) return node->children[n];
    usize size = grid_value_size(grid->value_type);
    auto* data = static_cast<u8*>(core::virtual_arena_alloc(&grid->node_arena, 512 * size, 64));
    if (!data && size) return nullptr;
    auto* leaf = zeroed<Leaf_Node>(grid->allocator);
    if (!leaf) return nullptr;  // the arena keeps the array until the grid goes
    leaf->data = data;
    // Inverted bounds let the first active voxel replace both ends, and mark a leaf with none.
    for (int i = 0; i < 3; i++) {
        leaf->bbox_min[i] = INT32_MAX;
        leaf->bbox_max[i] = INT32_MIN;
    }
    node->children[n] = leaf;
    node->child_mask[n / 64] |= u64{1} << (n % 64);
    return leaf;
}

// Takes the leaf's position in units of leaves, not voxels. The counts are added to, not replaced,
// so call it once per leaf, after its value mask is final.
void leaf_update_bbox(Leaf_Node* leaf, Grid* grid, i64 x, i64 y, i64 z) {
    // A full leaf (every tile turned into a leaf is one) spans 0..7 on every axis: no walk over its bits.
    bool full = true;
    for (u64 word : leaf->value_mask) full = full && word == ~u64{0};
    for (usize w = 0; w < 8 && full; w++) {
        leaf->active_count = static_cast<u16>(leaf->active_count + 64);
        grid->active_voxel_count += 64;
    }
    if (full) {
        for (int i = 0; i < 3; i++) {
            leaf->bbox_min[i] = 0;
            leaf->bbox_max[i] = 7;
        }
    }
    for (usize w = 0; w < 8 && !full; w++) {
        u64 word = leaf->value_mask[w];
        u32 count = static_cast<u32>(std::popcount(word));
        leaf->active_count = static_cast<u16>(leaf->active_count + count);
        grid->active_voxel_count += count;
        for (; word; word &= word - 1) {
            // The z index varies fastest: bit 10 of word 1 is n = 74, voxel (1, 1, 2).
            u32 n = static_cast<u32>(w * 64 + static_cast<usize>(std::countr_zero(word)));
            i32 local[3] = {static_cast<i32>(n >> 6), static_cast<i32>((n >> 3) & 7), static_cast<i32>(n & 7)};
            for (int i = 0; i < 3; i++) {
                if (local[i] < leaf->bbox_min[i]) leaf->bbox_min[i] = local[i];
                if (local[i] > leaf->bbox_max[i]) leaf->bbox_max[i] = local[i];
            }
        }
    }
    const i64 coordinate[3] = {x, y, z};
    bool non_empty = true;
    for (int i = 0; i < 3; i++) non_empty = non_empty && leaf->bbox_min[i] <= leaf->bbox_max[i];
    // An empty leaf must stop here, or its INT32 sentinels would be added to the origin and spoil
    // the grid's box.
    if (!non_empty) return;
    for (int i = 0; i < 3; i++) {
        // Leaf 5 with local bounds 2..6 covers voxels 42..46, both ends included.
        i32 origin = static_cast<i32>(coordinate[i] * 8);
        i32 lo = origin + leaf->bbox_min[i];
        i32 hi = origin + leaf->bbox_max[i];
        if (lo < grid->bbox_min[i]) grid->bbox_min[i] = lo;
        if (hi > grid->bbox_max[i]) grid->bbox_max[i] = hi;
    }
}

Leaf_Node* leaf_from_tile(Lower_Node* node, u32 n, const u8* value, usize length, Grid* grid, i64 x, i64 y, i64 z) {
    Leaf_Node* leaf = leaf_new(node, n, grid);
    if (!leaf) return nullptr;
    // The mask has to be full before the statistics are taken from it.
    for (u64& word : leaf->value_mask) word = ~u64{0};
    leaf_update_bbox(leaf, grid, x, y, z);
    usize size = grid_value_size(grid->value_type);
    usize copy = length < size ? length : size;
    if (size == 0) return leaf;
    // The first value, then the filled part copied onto the rest, doubling.
    std::memcpy(leaf->data, value, copy);
    // Nine copies of 1, 2, 4 up to 256 voxels fill all 512.
    for (usize done = 1; done < 512; done *= 2)
        std::memcpy(leaf->data + done * size, leaf->data, (done < 512 - done ? done : 512 - done) * size);
    return leaf;
}

// Turns the three child indices into a position in leaves, as `leaf_update_bbox` expects. Each
// axis takes 1 bit of `slot`, 5 of `u` and 4 of `l`, x highest: slot 5, u 1058, l 291 gives (529,
// 18, 547).
void leaf_coordinate(u32 slot, u32 u, u32 l, i64 out[3]) {
    out[0] = 512 * ((slot >> 2) & 1) + 16 * (u >> 10) + (l >> 8);
    out[1] = 512 * ((slot >> 1) & 1) + 16 * ((u >> 5) & 31) + ((l >> 4) & 15);
    out[2] = 512 * (slot & 1) + 16 * (u & 31) + (l & 15);
}

}  // namespace qam
