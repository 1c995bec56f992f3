/*
 * Checks the terrain engine's planning and bookkeeping on objects built by hand, without issuing
 * any GPU work. The queue tests fill a node's stage table, let build_shader_execution_queue
 * flatten it into an ordered list of steps, and compare that list's levels, iteration numbers and
 * swap flags. The others cover the per-frame budget, uniform writes that mark a register dirty
 * when its value changes, and the baking and numbering of curve and gradient tables. Each test
 * owns its objects, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "qri/program.h"
#include "relvyn/nodes/node.h"
#include "relvyn/terrain/engine.h"

namespace {

using namespace relvyn;
using nodes::Shader_execution_mip_level;
using nodes::ShaderStage;
using nodes::Stage_execution_type;
using L = Shader_execution_mip_level;

// The order of start and end sets the direction: Two to Zero visits levels 2, 1, 0, while One to
// Max climbs from level 1.
nodes::ShaderData shader(L start, L end, bool forbid = false, bool iterate = false) {
    nodes::ShaderData s;
    s.shader_start_mip = start;
    s.shader_end_mip = end;
    s.shader_forbid_swap = forbid;
    s.shader_iterate = iterate;
    return s;
}

TEST(EngineQueue, PerMipWorkedCaseHasEighteenStepsWithParity) {
    nodes::Node n;
    n.iterations_count = 2;
    // The second shader's own range of Zero to Zero does not confine it here: it is expected at
    // levels 2 and 1 as well, once per iteration. Each level therefore takes InnerPre, two
    // iterations of two Main shaders, and InnerPost, which is 6 steps, or 18 over three levels.
    n.all_shaders_data[ShaderStage::Main] = {{shader(L::Two, L::Zero), shader(L::Zero, L::Zero)},
                                             Stage_execution_type::Iterate_per_mip};
    n.all_shaders_data[ShaderStage::InnerPre] = {{shader(L::Zero, L::Zero)}, Stage_execution_type::Iterate_on_all_mips};
    n.all_shaders_data[ShaderStage::InnerPost] = {{shader(L::Zero, L::Zero)}, Stage_execution_type::Iterate_on_all_mips};
    terrain::build_shader_execution_queue(&n, 1024, 0);
    const auto& q = n.shaders_execution_queue;
    ASSERT_EQ(q.size(), 18u);
    EXPECT_EQ(n.shaders_current_queue_index, 0);
    const u64 levels[] = {2, 1, 0};
    for (usize m = 0; m < 3; ++m) {
        const auto* s = &q[m * 6];
        EXPECT_EQ(s[0].stage, ShaderStage::InnerPre);
        EXPECT_EQ(s[5].stage, ShaderStage::InnerPost);
        const u64 idx[] = {0, 0, 1, 0, 1, 0};
        const u64 it[] = {0, 0, 0, 1, 1, 0};
        for (usize k = 0; k < 6; ++k) {
            SCOPED_TRACE(m * 6 + k);
            EXPECT_EQ(s[k].mip, levels[m]);
            EXPECT_EQ(s[k].mip_index, m);
            EXPECT_EQ(s[k].mips_count, 3u);
            EXPECT_EQ(s[k].index, idx[k]);
            // The iteration number is checked for the four Main steps; the zeros at both ends of
            // the table are fillers for the inner stages.
            if (k >= 1 && k <= 4) {
                EXPECT_EQ(s[k].iteration_index, it[k]);
            }
            EXPECT_EQ(s[k].new_mip, k == 0 || k == 5 || it[k] == 0);
            // The last Main step of a level must not swap while another level follows, so the swap
            // is withheld at steps 4 and 10 but happens at step 16.
            const bool last_b = k == 4;
            EXPECT_EQ(s[k].swap_textures, !(last_b && m < 2));
        }
    }
}

TEST(EngineQueue, AllMipsAndMipTimes) {
    nodes::Node n;
    // Zero iterations remove the Main stage altogether, although its range covers three levels.
    n.iterations_count = 0;
    n.all_shaders_data[ShaderStage::Pre] = {{shader(L::Max, L::Zero)}, Stage_execution_type::Iterate_on_all_mips};
    n.all_shaders_data[ShaderStage::Main] = {{shader(L::Zero, L::Two)}, Stage_execution_type::Iterate_on_all_mips};
    n.all_shaders_data[ShaderStage::Post] = {{shader(L::Zero, L::Two, false, true), shader(L::Zero, L::Two, true, false)},
                                             Stage_execution_type::Iterate_mip_times};
    n.render_mesh = true;
    terrain::build_shader_execution_queue(&n, 1024, 0);  // Max = 9
    const auto& q = n.shaders_execution_queue;
    // One mesh step, levels 9 to 0 for Pre, nothing for Main, three repeats of the iterating Post
    // shader and one run of the other make 15.
    ASSERT_EQ(q.size(), 1u + 10u + 0u + 3u + 1u);
    EXPECT_TRUE(q[0].render_mesh);
    for (u64 k = 0; k < 10; ++k) {
        EXPECT_EQ(q[1 + k].mip, 9 - k);
        EXPECT_EQ(q[1 + k].swap_textures, k == 9);
        EXPECT_TRUE(q[1 + k].new_mip);
    }
    // Here the range Zero to Two serves as a repeat count: three runs, all at level 0, numbered 0
    // to 2.
    for (u64 k = 0; k < 3; ++k) {
        EXPECT_EQ(q[11 + k].mip, 0u);
        EXPECT_EQ(q[11 + k].iteration_index, k);
        EXPECT_EQ(q[11 + k].iterations_count, 3u);
        EXPECT_TRUE(q[11 + k].swap_textures);
    }
    EXPECT_FALSE(q[14].swap_textures);  // forbidden swap
    EXPECT_EQ(q[14].iterations_count, 1u);
}

TEST(EngineBudget, AdaptationAndLimits) {
    // The third argument is subtracted from the second: 40 - 5 = 35, and a budget of 1.0 is scaled
    // by 16 / 35 to about 0.457.
    EXPECT_NEAR(terrain::terrain_adapt_budget(1.0, 40, 5), 16.0 / 35.0, 1e-12);
    EXPECT_NEAR(terrain::terrain_adapt_budget(0.5, 12, 4), 0.525, 1e-12);
    EXPECT_EQ(terrain::terrain_adapt_budget(0.7, 0, 0), 0.7);
    // Scaling by 16 / 1000 would give 0.0016, so this pins the lower bound of 0.1.
    EXPECT_EQ(terrain::terrain_adapt_budget(0.1, 1000, 0), 0.1);
    EXPECT_EQ(terrain::terrain_adapt_budget(20, 12, 0), 1.0);  // a fast frame drops an out-of-range budget to the target
    // A budget of 0.1 allows 10 * 2^20 invocations. The comparison is strict, so reaching the
    // limit exactly refuses the next step, as does the 300th dispatch below.
    EXPECT_TRUE(terrain::terrain_budget_allows_step(0.1, 10 * (1 << 20) - 1, 0));
    EXPECT_FALSE(terrain::terrain_budget_allows_step(0.1, 10 * (1 << 20), 0));
    EXPECT_TRUE(terrain::terrain_budget_allows_step(1.0, 0, 299));
    EXPECT_FALSE(terrain::terrain_budget_allows_step(1.0, 0, 300));
}

TEST(EngineUniforms, NamesAndWriteOnChange) {
    EXPECT_EQ(terrain::normalize_uniform_name("u_time"), "time");
    EXPECT_EQ(terrain::normalize_uniform_name("u"), "u");
    EXPECT_EQ(terrain::parse_table_index("u_curve_ID_1", "u_curve_ID_"), 1);
    // A name without the prefix yields 0, which the caller cannot tell from a real index 0.
    EXPECT_EQ(terrain::parse_table_index("curve_ID_1", "u_curve_ID_"), 0);
    // The minus sign is kept and the inner underscore skipped, so "-1_2" reads as -12.
    EXPECT_EQ(terrain::parse_table_index("u_gradient_ID_-1_2", "u_gradient_ID_"), -12);

    alignas(16) u8 storage[64] = {};
    qri::Program p;
    p.registers.resize(1);
    p.registers[0].data = storage;
    qri::Uniform u;
    u.register_ = 0;
    // Offsets count bits: 32 lands at byte 4, where the value is read back.
    u.offset = 32;
    u.properties.kind = qri::Value_Kind::INT;
    terrain::write_uniform_int(&p, u, 7);
    i32 v;
    std::memcpy(&v, storage + 4, 4);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(p.dirty_registers[0], 1u);
    p.dirty_registers[0] = 0;
    terrain::write_uniform_int(&p, u, 7);
    EXPECT_EQ(p.dirty_registers[0], 0u);
    qri::Uniform b = u;
    // Bit 35 is bit 3 of the word that already holds 7. Setting it must keep the neighbouring
    // bits, giving 7 | 8 = 15.
    b.offset = 35;
    b.properties.kind = qri::Value_Kind::BOOL;
    terrain::write_uniform_bool(&p, b, true);
    std::memcpy(&v, storage + 4, 4);
    EXPECT_EQ(v, 7 | 8);
    EXPECT_EQ(p.dirty_registers[0], 1u);
    qri::Uniform none = u;
    // A negative register marks a uniform with no storage; the write must be skipped before it is
    // used as an index.
    none.register_ = -1;
    p.dirty_registers[0] = 0;
    terrain::write_uniform_int(&p, none, 9);
    EXPECT_EQ(p.dirty_registers[0], 0u);
}

TEST(EngineTables, CurveRowNeighboursAndIds) {
    std::vector<curve::Key*> keys;
    curve::add_key_to_array(&keys, false, 0.2, 0.5);
    curve::add_key_to_array(&keys, false, 0.8, 1.0);
    std::array<std::array<f32, 4>, 256> row{};
    terrain::bake_curve_row(keys, row);
    EXPECT_EQ(row[0][0], 0.5f);
    EXPECT_EQ(row[255][0], 1.0f);
    // Column 1 holds the previous entry's value and column 2 the next one's. At the two ends,
    // where no neighbour exists, the entry's own value stands in.
    EXPECT_EQ(row[0][1], row[0][0]);
    EXPECT_EQ(row[0][2], row[1][0]);
    EXPECT_EQ(row[255][2], row[255][0]);
    EXPECT_EQ(row[255][1], row[254][0]);
    curve::clear_keys_array(&keys);

    nodes::Node a, b;
    a.gradients.resize(3);
    b.curves.resize(1);
    nodes::Node* list[] = {&a, &b};
    terrain::assign_table_ids(list, false);
    // Gradients and curves are numbered separately, so b's curve gets 0 although a's gradients
    // already hold 0 to 2.
    EXPECT_EQ(a.gradients[2].uid, 2);
    EXPECT_EQ(b.curves[0].uid, 0);
    a.gradients.erase(a.gradients.begin() + 1);
    a.gradients.emplace_back();
    terrain::assign_table_ids(list, false);
    // The new gradient takes the freed id 1; numbering by position would have given it 2.
    EXPECT_EQ(a.gradients[2].uid, 1);
}

}  // namespace

namespace {

// A Post stage up to Max rebuilds an output's mip chain: it runs down to the chain's single texel
// (level log2 of the resolution), while other stages stop at the two-texel level.
TEST(EngineQueue, PostStagesToMaxReachTheChainsSingleTexel) {
    for (u32 resolution : {64u, 1024u}) {
        SCOPED_TRACE(resolution);
        // For 64 this is 6, so Pre visits levels 1 to 5, while Post runs once at level 0 and then
        // at 1 to 6.
        const u64 top = (u64)std::bit_width(resolution) - 1;
        nodes::Node n;
        n.iterations_count = 1;
        n.all_shaders_data[ShaderStage::Pre] = {{shader(L::One, L::Max)}, Stage_execution_type::Iterate_on_all_mips};
        n.all_shaders_data[ShaderStage::Post] = {{shader(L::Zero, L::Zero), shader(L::One, L::Max)},
                                                 Stage_execution_type::Iterate_on_all_mips};
        terrain::build_shader_execution_queue(&n, resolution, 0);
        std::vector<u64> pre, post;
        for (const nodes::ShaderExecutionData& s : n.shaders_execution_queue)
            (s.stage == ShaderStage::Pre ? pre : post).push_back(s.mip);
        ASSERT_EQ(pre.size(), top - 1);
        EXPECT_EQ(pre.back(), top - 1);
        ASSERT_EQ(post.size(), 1 + top);
        EXPECT_EQ(post.front(), 0u);
        for (u64 k = 1; k <= top; ++k) EXPECT_EQ(post[k], k);
        EXPECT_TRUE(n.shaders_execution_queue.back().swap_textures);
    }
}

}  // namespace
