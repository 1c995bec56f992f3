/*
 * Brings grids from two sources into one form, `Flat_Grid`, so that they can be compared voxel by
 * voxel. A grid in memory is walked from root slots to leaves and flattened, while the Python
 * script prints the library's grids as text that is parsed back. The comparison then takes two
 * flat grids and does not care which source either came from. The script's line format and the
 * parser must change together.
 */
#pragma once
// Grids flattened for comparison: every active voxel with its values as floats (half values widened),
// and a text form the oracle script prints in the same shape.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/half.h"
#include "qam/format_vdb.h"

namespace qam_vdb_test {

// Orders by x, then y, then z, as `std::map` needs. Coordinates are signed, so voxels on the
// negative side sort first.
struct Voxel_Key {
    i64 x, y, z;
    friend bool operator<(const Voxel_Key& a, const Voxel_Key& b) {
        if (a.x != b.x) return a.x < b.x;
        if (a.y != b.y) return a.y < b.y;
        return a.z < b.z;
    }
};

struct Flat_Grid {
    std::string name;
    std::string type;  // "float" or "vec3s"
    bool half = false;
    f64 index_to_world[12] = {};  // images of (0,0,0), (1,0,0), (0,1,0), (0,0,1)
    // Kept apart from `voxels.size()`: it is the count the source itself reports, so a wrong
    // stored count shows even when the voxels agree.
    u64 active = 0;
    i64 bbox[6] = {};  // min x y z, max x y z
    std::map<Voxel_Key, std::vector<f32>> voxels;
};

inline std::vector<f32> voxel_values(const qam::Grid* g, const u8* bytes) {
    std::vector<f32> out;
    bool half = g->value_type == qam::Grid_Value_Type::FLOAT_HALF || g->value_type == qam::Grid_Value_Type::VEC3S_HALF;
    // Types other than the two float ones count as three components. The step is 2 bytes for
    // halves and 4 otherwise, so a half vector is read at bytes 0, 2 and 4. `memcpy` avoids any
    // demand on the alignment of `bytes`.
    int n = (g->value_type == qam::Grid_Value_Type::FLOAT_HALF || g->value_type == qam::Grid_Value_Type::FLOAT) ? 1 : 3;
    for (int i = 0; i < n; i++) {
        if (half) {
            core::f16 h;
            std::memcpy(&h.bits, bytes + 2 * i, 2);
            out.push_back(core::f16_to_f32(h));
        } else {
            f32 f;
            std::memcpy(&f, bytes + 4 * i, 4);
            out.push_back(f);
        }
    }
    return out;
}

// Calls f(leaf, leaf coordinate) for every leaf, slots, lower nodes and leaves ascending.
template <class F>
void each_leaf(const qam::Grid* g, F&& f) {
    for (u32 slot = 0; slot < 8; slot++) {
        const qam::Upper_Node* upper = g->root[slot];
        if (!upper) continue;
        for (u32 u = 0; u < 32768; u++) {
            // One bit per child in 64-bit words: child 130 is bit 2 of word 2. The child pointer
            // is read only when its bit is set.
            if (!(upper->child_mask[u / 64] >> (u % 64) & 1)) continue;
            const qam::Lower_Node* lower = upper->children[u];
            for (u32 l = 0; l < 4096; l++) {
                if (!(lower->child_mask[l / 64] >> (l % 64) & 1)) continue;
                i64 at[3];
                // The result counts in leaves, not voxels; `flatten` multiplies it by 8.
                qam::leaf_coordinate(slot, u, l, at);
                f(lower->children[l], at);
            }
        }
    }
}

inline Flat_Grid flatten(const qam::Grid* g) {
    Flat_Grid out;
    out.name = std::string(g->name);
    out.type = (g->value_type == qam::Grid_Value_Type::FLOAT_HALF || g->value_type == qam::Grid_Value_Type::FLOAT) ? "float"
                                                                                                                   : "vec3s";
    out.half = g->value_type == qam::Grid_Value_Type::FLOAT_HALF || g->value_type == qam::Grid_Value_Type::VEC3S_HALF;
    const f64* m = g->transform;
    // The images of the origin and the three unit points fix the affine map without comparing
    // matrix layouts. With a scale of 0.5 and a translation of (1, 2, 3), the origin gives 1, 2, 3
    // and the point (1,0,0) gives 1.5, 2, 3.
    const f64 points[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int p = 0; p < 4; p++) {
        for (int c = 0; c < 3; c++) {
            // Row vector times the row-major matrix: translation in row 3.
            out.index_to_world[p * 3 + c] = points[p][0] * m[0 * 4 + c] + points[p][1] * m[1 * 4 + c] +
                                            points[p][2] * m[2 * 4 + c] + m[3 * 4 + c];
        }
    }
    out.active = g->active_voxel_count;
    for (int i = 0; i < 3; i++) {
        out.bbox[i] = g->bbox_min[i];
        out.bbox[3 + i] = g->bbox_max[i];
    }
    usize size = qam::grid_value_size(g->value_type);
    each_leaf(g, [&](const qam::Leaf_Node* leaf, const i64* at) {
        for (u32 n = 0; n < 512; n++) {
            if (!(leaf->value_mask[n / 64] >> (n % 64) & 1)) continue;
            // Within a leaf z runs fastest: n = 83 is 1 * 64 + 2 * 8 + 3, so the local position is
            // (1, 2, 3). In the leaf at (-1, 0, 2) that is voxel (-7, 2, 19).
            Voxel_Key k{at[0] * 8 + (n >> 6), at[1] * 8 + ((n >> 3) & 7), at[2] * 8 + (n & 7)};
            out.voxels[k] = voxel_values(g, leaf->data + n * size);
        }
    });
    return out;
}

// Parses the oracle script's dump: per grid the lines "grid NAME TYPE HALF", "xform 12 numbers",
// "count N", "bbox 6 numbers", then "v X Y Z VALUES..." lines, and "end".
inline std::vector<Flat_Grid> parse_dump(const std::string& text) {
    std::vector<Flat_Grid> grids;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string kind;
        l >> kind;
        if (kind == "grid") {
            grids.emplace_back();
            int half = 0;
            // Fields are split at white space, so a grid's name must be a single word or the type
            // and half flag would be read from the wrong place.
            l >> grids.back().name >> grids.back().type >> half;
            grids.back().half = half;
        } else if (grids.empty()) {
            // Output before the first "grid" line, such as a warning from Python, has no grid to
            // go to and is skipped. Later lines of an unknown kind, and "end", match no branch.
            continue;
        } else if (kind == "xform") {
            for (f64& d : grids.back().index_to_world) l >> d;
        } else if (kind == "count") {
            l >> grids.back().active;
        } else if (kind == "bbox") {
            for (i64& b : grids.back().bbox) l >> b;
        } else if (kind == "v") {
            Voxel_Key k{};
            l >> k.x >> k.y >> k.z;
            std::vector<f32> values;
            f64 d;
            while (l >> d) values.push_back(static_cast<f32>(d));
            // The number of values is whatever the line holds, one or three. They are printed in
            // full double precision, so narrowing gives back the exact 32-bit float.
            grids.back().voxels[k] = values;
        }
    }
    return grids;
}

// The Python side of the dump, over a list `grids` of the library's grids.
inline const char* DUMP_SCRIPT = R"(
def dump(grids):
    for g in grids:
        half = 1 if g.saveFloatAsHalf else 0
        print('grid', g.name, g.valueTypeName, half)
        pts = [g.transform.indexToWorld(p) for p in [(0,0,0),(1,0,0),(0,1,0),(0,0,1)]]
        print('xform', ' '.join(repr(float(c)) for p in pts for c in p))
        print('count', g.activeVoxelCount())
        lo, hi = g.evalActiveVoxelBoundingBox()
        print('bbox', *lo, *hi)
        for item in g.citerOnValues():
            (x0,y0,z0),(x1,y1,z1) = item.min, item.max
            val = item.value
            vals = ' '.join(repr(float(c)) for c in (val if isinstance(val, tuple) else (val,)))
            for x in range(x0, x1+1):
                for y in range(y0, y1+1):
                    for z in range(z0, z1+1):
                        print('v', x, y, z, vals)
        print('end')
)";

// The grid of that name in a dump (the library's grid list need not keep file order).
inline const Flat_Grid* find_grid(const std::vector<Flat_Grid>& grids, std::string_view name) {
    // The result points into `grids`, so it is valid only while that vector lives unchanged; null
    // means no grid has the name.
    for (const Flat_Grid& g : grids)
        if (g.name == name) return &g;
    return nullptr;
}

inline void expect_same_grid(const Flat_Grid& a, const Flat_Grid& b, const std::string& what) {
    EXPECT_EQ(a.name, b.name) << what;
    EXPECT_EQ(a.type, b.type) << what << " " << a.name;
    EXPECT_EQ(a.half, b.half) << what << " " << a.name;
    // Only the transform gets a tolerance, as its numbers come from separate floating-point
    // calculations. Voxel values must match exactly.
    for (int i = 0; i < 12; i++) EXPECT_NEAR(a.index_to_world[i], b.index_to_world[i], 1e-12) << what << " " << a.name << " " << i;
    EXPECT_EQ(a.active, b.active) << what << " " << a.name;
    for (int i = 0; i < 6; i++) EXPECT_EQ(a.bbox[i], b.bbox[i]) << what << " " << a.name << " bbox " << i;
    EXPECT_EQ(a.voxels.size(), b.voxels.size()) << what << " " << a.name;
    usize differences = 0;
    // Walking `a` alone is enough: with equal sizes and every key of `a` found in `b`, `b` cannot
    // hold an extra voxel.
    for (const auto& [k, v] : a.voxels) {
        auto it = b.voxels.find(k);
        if (it == b.voxels.end() || it->second != v) {
            // Only the first five differences are printed, but all are counted for the final
            // check.
            if (++differences <= 5) {
                ADD_FAILURE() << what << " " << a.name << ": voxel (" << k.x << ", " << k.y << ", " << k.z << ") differs";
            }
        }
    }
    EXPECT_EQ(differences, 0u) << what << " " << a.name;
}

}  // namespace qam_vdb_test
