#pragma once
// Shared by the GL tests of the spawning nodes (Splatter, Rock): the shape tests' fixture with a
// comparison of a node's three outputs (heightmap after the before/after blend, unique values, covered
// mask) against a C++ version run layer by layer as the engine runs it (the ground first, then each
// layer over the stored result, the unique value kept in 16 bits between layers).
#include <functional>

#include "shader_reference_splatting.h"
#include "shape_gl_fixture.h"

namespace splatting_test {

using namespace shape_test;

// At an element's border, at a tie between two elements and at the lattice's cell boundaries on
// planets, a driver's sin, cos or atan (a few 1e-7 off) can tip a decision the other way; such texels
// may part from the reference, at most this share of them.
constexpr f64 DECISION_SHARE = 0.005;

// The inputs as read back from the linked nodes (empty: unconnected).
struct Inputs {
    Level ground, atlas, mask, atlas_mask, warp;
    ref::Grid_Pyramid ground_levels;  // the ground's chain, for reads at a coarser level
};

// One layer of a technique at a texel: (x, y, stored texel, layer index, layer count).
using Layer = std::function<ref::Splat_Texel(int, int, ref::Splat_Texel, i64, i64)>;

// The blending of the heightmap_mix_mask2 stage.
struct Blend {
    int mode = 0;
    f32 blending = 1, soft_radius = 0;
};

class Splatting_Gl : public Shape_Gl {
protected:
    static ref::Grid grid(const Level& l) { return l.v.empty() ? ref::Grid{} : ref::Grid{(int)l.side, (int)l.side, l.v}; }

    // The C++ version's inputs, for an output of `side` texels a side.
    static ref::Splat_Inputs splat_inputs(const Inputs& in, u32 side) {
        ref::Splat_Inputs ins;
        ins.ground = grid(in.ground), ins.atlas = grid(in.atlas), ins.mask = grid(in.mask), ins.atlas_mask = grid(in.atlas_mask);
        ins.ground_levels = in.ground_levels;
        if (ins.ground_levels.empty()) ins.ground_levels.push_back(in.ground.v.empty() ? ref::Grid{1, 1, {0.0f}} : ins.ground);
        if (!in.warp.v.empty())
            for (u32 y = 0; y < side; ++y)
                for (u32 x = 0; x < side; ++x)
                    ins.warp.push_back(in.warp.channels == 2 ? ref::vec3{in.warp.at(x, y, 0), in.warp.at(x, y, 1), 0}
                                                             : in.warp.rgb(x, y));
        return ins;
    }

    // Every level of a heightmap output as grids, level 0 first.
    static ref::Grid_Pyramid levels_of(const nodes::Node* n) {
        ref::Grid_Pyramid p;
        for (const ref::Height_Level& l : pyramid_of(n)) p.push_back({l.size, l.size, l.v});
        return p;
    }

    // The three outputs of node `n` (`side` texels a side, `layers` runs of `layer`) against the C++
    // version; heights within `agreement` of the result's magnitude.
    void expect_spawned(const nodes::Node* n, const ref::Splat_Inputs& ins, u32 side, i64 layers, const Layer& layer,
                        const Blend& blend, f32 agreement, const std::string& what) {
        const Level h = read(n, "output_main", 1);
        const Level unique = read(n, "output_mask", 1);
        const Level covered = read(n, "output_mask2", 1);
        ASSERT_EQ(h.side, side) << what;
        ASSERT_GE(layers, 1);
        const usize count = (usize)side * side;
        auto uv = [&](u32 x, u32 y) { return ref::vec2{((f32)x + 0.5f) / (f32)side, ((f32)y + 0.5f) / (f32)side}; };
        std::vector<ref::Splat_Texel> stored(count);
        for (u32 y = 0; y < side; ++y)
            for (u32 x = 0; x < side; ++x) stored[(usize)y * side + x] = {ins.ground_at(uv(x, y)), 0.0f};
        for (i64 l = 0; l < layers; ++l) {
            std::vector<ref::Splat_Texel> next(count);
            for (u32 y = 0; y < side; ++y)
                for (u32 x = 0; x < side; ++x) {
                    const usize i = (usize)y * side + x;
                    next[i] = layer((int)x, (int)y, stored[i], l, layers);
                    next[i].value = ref::unorm16(next[i].value);
                }
            stored = std::move(next);
        }
        f32 magnitude = 1e-3f;
        for (const ref::Splat_Texel& t : stored) magnitude = std::max(magnitude, std::fabs(t.height));
        const f32 tolerance = agreement * magnitude;
        i64 parted = 0, mismatches = 0, raised = 0;
        f32 worst = 0;
        for (u32 y = 0; y < side; ++y)
            for (u32 x = 0; x < side; ++x) {
                const usize i = (usize)y * side + x;
                f32 weight = 1;
                const f32 want_h = ref::self_blend_inner(blend.mode, ins.ground_at(uv(x, y)), stored[i].height,
                                                         blend.blending, blend.soft_radius, weight);
                const f32 want_u = stored[i].value;
                const f32 want_c = ref::unorm16(weight * ref::smoothstep(0.0f, 0.01f, want_u));
                if (!std::isfinite(h.v[i])) {
                    ADD_FAILURE() << what << ": not finite at " << x << " " << y;
                    return;
                }
                if (want_u > 0) ++raised;
                const f32 dh = std::fabs(h.v[i] - want_h);
                const f32 du = std::fabs(unique.v[i] - want_u), dc = std::fabs(covered.v[i] - want_c);
                if (dh <= tolerance && du <= 1.5f * MASK_STEP && dc <= 2.0f * MASK_STEP + 1e-6f) {
                    worst = std::max(worst, dh);
                    continue;
                }
                // A decision tipped the other way (the unique values tell which element won).
                if (++parted <= (i64)(DECISION_SHARE * (f64)count)) continue;
                if (mismatches++ < 5)
                    ADD_FAILURE() << what << " at " << x << " " << y << ": height " << h.v[i] << " instead of " << want_h
                                  << ", unique " << unique.v[i] << " instead of " << want_u << ", covered " << covered.v[i]
                                  << " instead of " << want_c;
            }
        EXPECT_EQ(mismatches, 0) << what << ": " << parted << " texels parted; worst difference elsewhere " << worst
                                 << " (bound " << tolerance << ")";
        EXPECT_LE(parted, (i64)(DECISION_SHARE * (f64)count)) << what;
        last_raised = raised;
        expect_chain(n, "output_main", 1e-6f * magnitude, what + " height chain");
        expect_chain(n, "output_mask", MASK_STEP, what + " unique chain");
        expect_chain(n, "output_mask2", MASK_STEP, what + " mask chain");
        save_grey(h, what + " height");
        save_grey(unique, what + " unique");
        save_grey(covered, what + " mask");
    }

    i64 last_raised = 0;  // texels the reference gave an element in the last comparison
};

}  // namespace splatting_test
