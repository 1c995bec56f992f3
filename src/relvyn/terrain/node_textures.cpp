// Node textures by type and the temporary texture pool.
#include <fmt/format.h>

#include "relvyn/nodes/node.h"
#include "relvyn/terrain/clear_values.h"
#include "relvyn/terrain/internal.h"
#include "relvyn/terrain/terrain.h"

namespace relvyn::terrain {

namespace {

using nodes::Texture_Type;

// Zero in every channel of the type's format. Four-channel types get a four-channel zero: a value of
// fewer channels would leave the missing ones at the driver's fill values (alpha 1).
qri::Clear_Value zero_of(Texture_Type type) {
    // The channel count and number format of the clear value have to follow the type's texture
    // format, so a new type needs its own case here unless a single half-float zero suits it.
    switch (type) {
    case Texture_Type::Heightmap:
    case Texture_Type::OneFloat:
    case Texture_Type::Planet_Heightmap: return clear_float({0});
    case Texture_Type::Domain:
    case Texture_Type::TwoFloat: return clear_float({0, 0});
    case Texture_Type::FourFloat:
    case Texture_Type::RenderHDR:
    case Texture_Type::Planet_Domain: return clear_float({0, 0, 0, 0});
    case Texture_Type::TwoHalf: return clear_half({0, 0});
    case Texture_Type::Normal:
    case Texture_Type::Color:
    case Texture_Type::FourHalf:
    case Texture_Type::RenderLDR:
    case Texture_Type::Planet_Color: return clear_half({0, 0, 0, 0});
    case Texture_Type::FourMask: return clear_unorm16({0, 0, 0, 0});
    case Texture_Type::UnsignedInt: return clear_u32(0);
    case Texture_Type::Undefined:
    case Texture_Type::Mask:
    case Texture_Type::OneHalf:
    case Texture_Type::Planet_Mask: break;
    }
    return clear_half({0});
}

// Used only for the log lines; counts of 0 and 1 both give the singular.
std::string_view mip_word(u32 mip_levels) { return mip_levels < 2 ? "mip" : "mips"; }

}  // namespace

qri::Texture* create_texture_of_type(Terrain_Context* ctx, nodes::Texture_Type type, std::array<u32, 2> size,
                                     u32 mip_levels, std::string_view label, const std::source_location& loc) {
    qri::Texture* texture = qri::create_texture(ctx->qri_ctx, size[0], size[1], nodes::texture_type_format(type),
                                                qri::Texture_Usage::STATIC, mip_levels, label, loc);
    if (!texture) return nullptr;
    const qri::Clear_Value zero = zero_of(type);
    // Each level is cleared separately, so a shader that samples a level before anything has drawn
    // to it reads zeros.
    for (u32 level = 0; level < mip_levels; ++level) qri::clear_texture(texture, level, zero, loc);
    return texture;
}

namespace {

// Lends the first free entry of the type, mip count and scaling, and of the size when one is asked
// for; else appends a new entry made at `size`.
i64 lend_pool_texture(Terrain_Context* ctx, std::array<u32, 2> size, nodes::Texture_Type type, u32 mip_levels,
                      nodes::Texture_Scaling scaling, bool same_size) {
    for (usize i = 0; i < ctx->textures_pool.size(); ++i) {
        Pool_Texture& entry = ctx->textures_pool[i];
        // Type, mip count and scaling must match exactly; an entry with more mips than asked for
        // is not a substitute.
        if (entry.in_use || entry.texture_type != type || entry.mip_count != mip_levels || entry.scaling != scaling)
            continue;
        // An entry without a texture has no extent to compare, so it never satisfies a request for
        // a given size.
        if (same_size && (!entry.texture || entry.texture->extent[0] != size[0] || entry.texture->extent[1] != size[1]))
            continue;
        if (ctx->verbose) print_line("Found texture", i, " in pool ", type, mip_levels, mip_word(mip_levels), scaling);
        // The mark stays until the texture is returned, or until refresh_shader_execution_queue
        // frees all marks when a node finishes.
        entry.in_use = true;
        return (i64)i;
    }
    const usize index = ctx->textures_pool.size();
    if (ctx->verbose) print_line("Creating texture", index, " in pool ", type, mip_levels, mip_word(mip_levels), scaling);
    const std::string label = fmt::format("Temporary_pool_'{}'", index);
    qri::Texture* texture = create_texture_of_type(ctx, type, size, mip_levels, label);
    // The new entry is already marked as lent, and its position equals `index`. Entries are
    // appended and never removed singly, so a lent index stays valid until the whole pool is
    // released.
    ctx->textures_pool.push_back(Pool_Texture{type, mip_levels, scaling, texture, true});
    return (i64)index;
}

}  // namespace

i64 terrain_get_texture_from_pool(Terrain_Context* ctx, std::array<u32, 2> size, nodes::Texture_Type type,
                                  u32 mip_levels, nodes::Texture_Scaling scaling) {
    // The size matters only if a texture has to be made. Asking for 512 x 512 while a matching
    // 1024 x 1024 entry is free returns the larger one, so callers must read the extent from the
    // texture itself.
    return lend_pool_texture(ctx, size, type, mip_levels, scaling, false);
}

i64 terrain_get_texture_from_pool_of_size(Terrain_Context* ctx, std::array<u32, 2> size, nodes::Texture_Type type,
                                          u32 mip_levels, nodes::Texture_Scaling scaling) {
    return lend_pool_texture(ctx, size, type, mip_levels, scaling, true);
}

bool terrain_return_texture_to_pool(Terrain_Context* ctx, const qri::Texture* texture) {
    if (!texture) return false;
    for (Pool_Texture& entry : ctx->textures_pool) {
        // Found by pointer, not by index. The texture stays alive in the pool for the next
        // borrower, and one that is not from the pool is left alone with a false result.
        if (entry.texture != texture) continue;
        entry.in_use = false;
        return true;
    }
    return false;
}

void terrain_release_textures_pool(Terrain_Context* ctx) {
    // Releases lent entries too, so indices and texture pointers obtained earlier must not be used
    // afterwards.
    for (Pool_Texture& entry : ctx->textures_pool) release(entry.texture);
    ctx->textures_pool.clear();
}

}  // namespace relvyn::terrain
