// Node textures by type on the null backend: format per type, a zero clear of every level in every
// channel, failures that clear nothing; the temporary pool's matching, labels, verbose lines and release.
#include <gtest/gtest.h>

#include <cstring>

#include "terrain_fixture.h"

namespace {

using namespace terrain_test;
using F = qri::Texture_Format;
using S = relvyn::nodes::Texture_Scaling;
using Tag = qri::Clear_Value_Tag;

// The test that uses these rows walks the table and not the enum, so a new Texture_Type goes
// unchecked until it is given a row here.
struct Type_Row {
    Texture_Type type;
    F format;
};
// The format each type is created in.
const Type_Row TYPE_FORMATS[] = {
    {Texture_Type::Undefined, F::R_F16},           {Texture_Type::Heightmap, F::R_F32},
    {Texture_Type::Mask, F::R_UNORM16},            {Texture_Type::Normal, F::RGBA_F16},
    {Texture_Type::Domain, F::RG_F32},             {Texture_Type::Color, F::RGBA_F16},
    {Texture_Type::OneHalf, F::R_F16},             {Texture_Type::OneFloat, F::R_F32},
    {Texture_Type::TwoHalf, F::RG_F16},            {Texture_Type::TwoFloat, F::RG_F32},
    {Texture_Type::FourHalf, F::RGBA_F16},         {Texture_Type::FourFloat, F::RGBA_F32},
    {Texture_Type::UnsignedInt, F::R_U32},         {Texture_Type::RenderHDR, F::RGBA_F32},
    {Texture_Type::RenderLDR, F::RGBA_F16},        {Texture_Type::FourMask, F::RGBA_UNORM16},
    {Texture_Type::Planet_Heightmap, F::R_F32},    {Texture_Type::Planet_Mask, F::R_UNORM16},
    {Texture_Type::Planet_Color, F::RGBA_F16},     {Texture_Type::Planet_Domain, F::RGBA_F32},
};

// Reads the channel count from the enumerator's name. RGBA has to be tested before RG, since
// "RGBA_F16" also starts with "RG" and would count as two. Whatever matches neither prefix, such
// as R_UNORM16, counts as one. The lookup is dereferenced unchecked, so f must be a named value.
int format_channels(F f) {
    std::string_view name = *core::enum_to_name(f);
    return name.starts_with("RGBA") ? 4 : name.starts_with("RG") ? 2 : 1;
}

// Tags not listed fall to one channel, which is right for f16, f32 and u32. A new tag with several
// channels needs its own case, or the comparison with format_channels fails for it.
int tag_channels(Tag t) {
    switch (t) {
    case Tag::f16x2:
    case Tag::f32x2: return 2;
    case Tag::f16x4:
    case Tag::f32x4:
    case Tag::rgba_unorm16: return 4;
    default: return 1;
    }
}

class TerrainNodeTextures : public Terrain_Test {};

TEST_F(TerrainNodeTextures, EachTypeGetsItsFormatAndAZeroClearOfEveryLevel) {
    for (const Type_Row& row : TYPE_FORMATS) {
        SCOPED_TRACE(fmt::format("{}", row.type));
        const std::string label = fmt::format("Texture of {}", row.type);
        // A full chain for 64 x 32 would have 7 levels, down to 1 x 1. Asking for 5 stops at 4 x
        // 2, so the level count below shows that the requested number is used and not one derived
        // from the size.
        qri::Texture* t = create_texture_of_type(&tc, row.type, {64, 32}, 5, label);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->format, row.format);
        EXPECT_EQ(t->extent[0], 64u);
        EXPECT_EQ(t->extent[1], 32u);
        EXPECT_EQ(t->extent[2], 1u);
        EXPECT_EQ(t->kind, qri::Texture_Kind::TEXTURE_2D);
        EXPECT_EQ(t->usage, qri::Texture_Usage::STATIC);
        EXPECT_EQ(t->level_count, 5);
        EXPECT_EQ(label_of(t), label);

        // Five clears, levels 0 to 4 in order, all after the creation.
        std::vector<qri::Command_Clear> clears = clears_of(t);
        // Asserted and not just expected, because the loop below takes each clear's index as the
        // level it must have cleared.
        ASSERT_EQ(clears.size(), 5u);
        // The creation must itself be found at a position of 0 or more; otherwise the order check
        // after it could pass with no creation recorded.
        const i64 created = position_of(qri::Command_Kind::INITIALIZE, t);
        EXPECT_GE(created, 0);
        EXPECT_GT(position_of(qri::Command_Kind::CLEAR, t), created);
        for (usize level = 0; level < clears.size(); ++level) {
            const qri::Command_Clear& c = clears[level];
            // The tag says which member of the region holds the data, so it is asserted before
            // that member is read; the same goes for the clear data below.
            ASSERT_EQ(c.region.tag, qri::Region_Tag::TEXTURE_REGION);
            EXPECT_EQ(c.region.texture_region.level, level);
            ASSERT_EQ(c.data.tag, qri::Clear_Data_Tag::VALUE);
            const qri::Clear_Value& v = c.data.value;
            // Zero in every channel the texture has: as many channels in the value as in the format.
            EXPECT_EQ(tag_channels(v.tag), format_channels(row.format)) << "tag " << static_cast<int>(v.tag);
            const u8 zeros[16] = {};
            // All 16 bytes are compared, including those past the tag's own channels: a
            // one-channel f32 value must leave the other 12 bytes zero too. Zero bytes mean zero
            // in float, unorm and integer channels alike, so one comparison serves every type.
            EXPECT_EQ(std::memcmp(v.bytes, zeros, sizeof zeros), 0);
        }
        qri::destroy_texture(t);
    }
}

// Counting channels cannot tell f16x2 from f32x2, so this test pins the exact tag. The tag need
// not mirror the format's name: Mask is created as R_UNORM16 but cleared through f16, while
// FourMask uses rgba_unorm16.
TEST_F(TerrainNodeTextures, ClearVariantsFollowTheType) {
    const std::pair<Texture_Type, Tag> cases[] = {
        {Texture_Type::Heightmap, Tag::f32},      {Texture_Type::Mask, Tag::f16},
        {Texture_Type::Normal, Tag::f16x4},       {Texture_Type::Domain, Tag::f32x2},
        {Texture_Type::TwoHalf, Tag::f16x2},      {Texture_Type::UnsignedInt, Tag::u32},
        {Texture_Type::RenderHDR, Tag::f32x4},    {Texture_Type::FourMask, Tag::rgba_unorm16},
        {Texture_Type::Planet_Domain, Tag::f32x4},
    };
    for (auto [type, tag] : cases) {
        qri::Texture* t = create_texture_of_type(&tc, type, {8, 8}, 1, "T");
        ASSERT_NE(t, nullptr);
        std::vector<qri::Command_Clear> clears = clears_of(t);
        ASSERT_EQ(clears.size(), 1u);
        EXPECT_EQ(clears[0].data.value.tag, tag) << fmt::format("{}", type);
        qri::destroy_texture(t);
    }
}

TEST_F(TerrainNodeTextures, FailedCreationClearsNothing) {
    const usize before = records().size();
    // Here the width of 16385 makes the creation fail. The second request has an ordinary 4 x 4
    // size and fails because fill_texture_pool ran first.
    EXPECT_EQ(create_texture_of_type(&tc, Texture_Type::Heightmap, {16385, 4}, 3, "T"), nullptr);
    fill_texture_pool(0);
    EXPECT_EQ(create_texture_of_type(&tc, Texture_Type::Heightmap, {4, 4}, 3, "T"), nullptr);
    // Only the fillers' creations were recorded.
    usize clears = 0;
    std::vector<qri::Command_Header*> all = records();
    // A failed creation leaves no texture to look clears up by, so every clear recorded since the
    // start of the test is counted, whatever its target. Each comparison adds 0 or 1.
    for (usize i = before; i < all.size(); ++i) clears += all[i]->kind == qri::Command_Kind::CLEAR;
    EXPECT_EQ(clears, 0u);
}

// A request returns an index into textures_pool and marks that entry in use. Nothing here frees an
// entry on its own; the test does it by resetting in_use.
TEST_F(TerrainNodeTextures, PoolLendsFreeEntriesByTypeMipsAndScaling) {
    const i64 a = terrain_get_texture_from_pool(&tc, {64, 64}, Texture_Type::Heightmap, 1, S::Identical);
    const i64 b = terrain_get_texture_from_pool(&tc, {64, 64}, Texture_Type::Heightmap, 1, S::Identical);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);  // the first is lent: a second entry
    ASSERT_EQ(tc.textures_pool.size(), 2u);
    EXPECT_NE(tc.textures_pool[0].texture, tc.textures_pool[1].texture);
    EXPECT_TRUE(tc.textures_pool[0].in_use);
    EXPECT_TRUE(tc.textures_pool[1].in_use);

    // The node's queue completed: everything is free again.
    for (Pool_Texture& e : tc.textures_pool) e.in_use = false;
    // Both entries are free and match, and the lower index wins. Entry 0 is now lent again, which
    // is why the next request gets 1.
    EXPECT_EQ(terrain_get_texture_from_pool(&tc, {64, 64}, Texture_Type::Heightmap, 1, S::Identical), 0);

    // The size takes no part: a free entry of another size is lent.
    EXPECT_EQ(terrain_get_texture_from_pool(&tc, {128, 16}, Texture_Type::Heightmap, 1, S::Identical), 1);
    // The lent texture keeps the size it was created with: the request for 128 x 16 received the
    // 64 x 64 one. A caller must not take the extent from its own request.
    EXPECT_EQ(tc.textures_pool[1].texture->extent[0], 64u);

    // With entries 0 and 1 free again, the new entries below can only come from a mismatch and not
    // from everything being lent.
    for (Pool_Texture& e : tc.textures_pool) e.in_use = false;
    // Differing only in mip count, type or scaling: new entries.
    EXPECT_EQ(terrain_get_texture_from_pool(&tc, {64, 64}, Texture_Type::Heightmap, 12, S::Identical), 2);
    EXPECT_EQ(terrain_get_texture_from_pool(&tc, {64, 64}, Texture_Type::Mask, 1, S::Identical), 3);
    EXPECT_EQ(terrain_get_texture_from_pool(&tc, {64, 64}, Texture_Type::Heightmap, 1, S::Half), 4);
    const Pool_Texture& e = tc.textures_pool[2];
    EXPECT_EQ(e.texture_type, Texture_Type::Heightmap);
    EXPECT_EQ(e.mip_count, 12u);
    EXPECT_EQ(e.scaling, S::Identical);
    EXPECT_EQ(e.texture->level_count, 12);
    EXPECT_EQ(tc.textures_pool[3].texture->format, F::R_UNORM16);
}

TEST_F(TerrainNodeTextures, PoolLabelsCountFromZeroAfterEveryRelease) {
    for (int i = 0; i < 3; ++i) terrain_get_texture_from_pool(&tc, {16, 16}, Texture_Type::Color, 1, S::Identical);
    ASSERT_EQ(tc.textures_pool.size(), 3u);
    EXPECT_EQ(label_of(tc.textures_pool[0].texture), "Temporary_pool_'0'");
    EXPECT_EQ(label_of(tc.textures_pool[2].texture), "Temporary_pool_'2'");
    // The pointers are copied out first, since the release empties the pool and they are needed to
    // check which textures were destroyed, and in which order.
    std::vector<qri::Texture*> pooled;
    for (const Pool_Texture& e : tc.textures_pool) pooled.push_back(e.texture);

    // Three textures: three destructions, no entries left.
    const usize destroyed_before = destroyed().size();
    // All three entries are still marked in use here and are destroyed all the same, so the
    // release must wait until nobody uses a lent texture.
    terrain_release_textures_pool(&tc);
    EXPECT_TRUE(tc.textures_pool.empty());
    std::vector<void*> d = destroyed();
    ASSERT_EQ(d.size(), destroyed_before + 3);
    for (usize i = 0; i < 3; ++i) EXPECT_EQ(d[destroyed_before + i], pooled[i]);

    // Releasing an empty pool does nothing.
    terrain_release_textures_pool(&tc);
    EXPECT_EQ(destroyed().size(), destroyed_before + 3);

    qri::execute(&qri_ctx);  // the released textures go, and their labels with them
    terrain_get_texture_from_pool(&tc, {16, 16}, Texture_Type::Color, 1, S::Identical);
    EXPECT_EQ(tc.textures_pool.size(), 1u);
    EXPECT_EQ(label_of(tc.textures_pool[0].texture), "Temporary_pool_'0'");
    terrain_release_textures_pool(&tc);
}

TEST_F(TerrainNodeTextures, PoolEntryOfAFailedCreationHoldsNoTexture) {
    fill_texture_pool(0);
    // The pool filled above is not textures_pool, which is still empty, hence index 0. A valid
    // index does not prove that there is a texture: the entry is added and lent even when its
    // creation fails, so its pointer has to be checked.
    EXPECT_EQ(terrain_get_texture_from_pool(&tc, {16, 16}, Texture_Type::Mask, 1, S::Identical), 0);
    ASSERT_EQ(tc.textures_pool.size(), 1u);
    EXPECT_EQ(tc.textures_pool[0].texture, nullptr);
    EXPECT_TRUE(tc.textures_pool[0].in_use);
    const usize before = destroyed().size();
    terrain_release_textures_pool(&tc);  // the null entry is skipped
    EXPECT_EQ(destroyed().size(), before);
    EXPECT_TRUE(tc.textures_pool.empty());
}

TEST_F(TerrainNodeTextures, VerbosePoolPrintsFoundAndCreatedLines) {
    tc.verbose = true;
    std::vector<std::string> lines = stdout_lines([&] {
        terrain_get_texture_from_pool(&tc, {16, 16}, Texture_Type::Heightmap, 1, S::Identical);
        terrain_get_texture_from_pool(&tc, {16, 16}, Texture_Type::Mask, 5, S::ViewportHalf);
        // Only entry 1 is freed, so the third request finds it and prints "Found" with the same
        // index. Entry 0 stays lent.
        tc.textures_pool[1].in_use = false;
        terrain_get_texture_from_pool(&tc, {16, 16}, Texture_Type::Mask, 5, S::ViewportHalf);
    });
    const std::vector<std::string> expected = {
        "Creating texture 0  in pool  Heightmap 1 mip Identical",
        "Creating texture 1  in pool  Mask 5 mips ViewportHalf",
        "Found texture 1  in pool  Mask 5 mips ViewportHalf",
    };
    EXPECT_EQ(lines, expected);
    tc.verbose = false;
    // Entry 0 is still lent, so this request creates a third entry: it is the creating path that
    // is shown to be silent.
    EXPECT_TRUE(stdout_lines([&] {
                    terrain_get_texture_from_pool(&tc, {16, 16}, Texture_Type::Heightmap, 1, S::Identical);
                }).empty());
    terrain_release_textures_pool(&tc);
}

}  // namespace
