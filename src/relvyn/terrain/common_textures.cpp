// Common textures: the default textures of unconnected inputs, the gradient and curve lookup
// textures, the caches of the viewport renderer and the timers of its passes.
#include <cmath>
#include <optional>

#include "relvyn/nodes/node.h"
#include "relvyn/terrain/clear_values.h"
#include "relvyn/terrain/internal.h"
#include "relvyn/terrain/terrain.h"

namespace relvyn::terrain {

namespace {

using nodes::Default_Texture;
using nodes::Texture_Type;

// The value a default texture is cleared with on top of its zero clear; none leaves it at zero.
std::optional<qri::Clear_Value> default_value(Texture_Type type, Default_Texture kind) {
    const bool white = kind == Default_Texture::White;
    const bool flat = kind == Default_Texture::FlatNormal;
    const f32 one = white ? 1.0f : 0.0f;
    const u16 full = white ? 65535 : 0;
    switch (type) {
    case Texture_Type::Heightmap: return clear_float({one});
    case Texture_Type::Mask:
    case Texture_Type::Planet_Mask: return clear_unorm16({full});
    case Texture_Type::Normal:
        if (flat) return clear_half({0, 0, 1, 0});
        return clear_half({one, one, one, one});
    case Texture_Type::Domain: return clear_float({one, one});
    case Texture_Type::Color:
        if (white) return clear_float({1, 1, 1, 1});
        if (flat) return clear_half({0, 0, 1, 0});
        return clear_half({0, 0, 0, 0});
    case Texture_Type::FourMask: return clear_unorm16({full, full, full, full});
    default: break;
    }
    if (flat) return std::nullopt;
    switch (type) {
    case Texture_Type::OneHalf: return clear_half({one});
    case Texture_Type::OneFloat:
    case Texture_Type::Planet_Heightmap: return clear_float({one});
    case Texture_Type::TwoHalf: return clear_half({one, one});
    case Texture_Type::TwoFloat: return clear_float({one, one});
    case Texture_Type::FourHalf:
    case Texture_Type::Planet_Color:
    case Texture_Type::Planet_Domain:
        if (white) return clear_float({1, 1, 1, 1});
        return clear_half({0, 0, 0, 0});
    case Texture_Type::FourFloat: return clear_float({one, one, one, one});
    default: return std::nullopt;  // Undefined, UnsignedInt, RenderHDR, RenderLDR
    }
}

// Levels of the maximum-height pyramid: ln(m) and ln(2) each rounded to single precision and divided
// in single precision, truncated (so a side of 8192 gives 12, not 13).
u32 acceleration_levels(std::array<u32, 3> work_resolution) {
    const u32 m = std::min(work_resolution[0], work_resolution[1]);
    if (m < 2) return 0;
    const f32 a = (f32)std::log((f64)m);
    const f32 b = (f32)std::log(2.0);
    return (u32)(a / b);
}

struct Common_Texture {
    qri::Texture* Terrain_Context::*field;
    const char* label;
    bool work_sized;  // else 256 x 256, or 512 x 512 for the water
    qri::Texture_Format format;
    qri::Texture_Usage usage;
};

using F = qri::Texture_Format;
using U = qri::Texture_Usage;
const Common_Texture COMMON_TEXTURES[] = {
    {&Terrain_Context::gradient_texture, "Terrain: Gradient texture", false, F::RGBA_F32, U::DYNAMIC},
    {&Terrain_Context::curve_texture, "Terrain: Curve texture", false, F::RGBA_F32, U::DYNAMIC},
    {&Terrain_Context::water_texture, "Terrain: Water texture", false, F::RGBA_F16, U::STATIC},
    {&Terrain_Context::shadow_texture, "Terrain: Shadow texture", true, F::R_F16, U::STATIC},
    {&Terrain_Context::ao_texture, "Terrain: AO texture", true, F::R_F16, U::STATIC},
    {&Terrain_Context::lightmap_texture, "Terrain: Lightmap texture", true, F::RGBA_F16, U::STATIC},
    {&Terrain_Context::normal_texture, "Terrain: Normal texture", true, F::RGBA_F16, U::STATIC},
    {&Terrain_Context::acceleration_texture, "Terrain: Acceleration texture", true, F::R_F32, U::STATIC},
};

// Width, height and levels of a common texture at a work resolution.
struct Common_Shape {
    u32 width, height, levels;
};
Common_Shape common_shape(const Common_Texture& c, std::array<u32, 3> work_resolution) {
    const u32 side = c.field == &Terrain_Context::water_texture ? 512 : 256;
    const u32 levels = c.field == &Terrain_Context::acceleration_texture ? acceleration_levels(work_resolution) : 1;
    if (c.work_sized) return {work_resolution[0], work_resolution[1], levels};
    return {side, side, levels};
}

}  // namespace

u64 common_textures_bytes(std::array<u32, 3> work_resolution) {
    u64 bytes = 0;
    for (usize t = 0; t < TEXTURE_TYPE_COUNT; ++t) {
        const qri::Texture_Format format = nodes::texture_type_format(static_cast<Texture_Type>(t));
        bytes += DEFAULT_TEXTURE_COUNT * qri::texture_storage_bytes(DEFAULT_TEXTURE_SIZE, DEFAULT_TEXTURE_SIZE, format, 1);
    }
    for (const Common_Texture& c : COMMON_TEXTURES) {
        const Common_Shape shape = common_shape(c, work_resolution);
        bytes += qri::texture_storage_bytes(shape.width, shape.height, c.format, shape.levels);
    }
    return bytes;
}

bool terrain_init_common_textures(Terrain_Context* ctx, std::array<i32, 2> viewport_size) {
    ctx->viewport_size = viewport_size;

    for (usize t = 0; t < TEXTURE_TYPE_COUNT; ++t) {
        for (usize k = 0; k < DEFAULT_TEXTURE_COUNT; ++k) {
            const auto type = static_cast<Texture_Type>(t);
            const auto kind = static_cast<Default_Texture>(k);
            if (ctx->verbose) print_line("Initializing ", type, kind);
            const std::string label = fmt::format("Default_{}_{}", type, kind);
            qri::Texture* texture =
                create_texture_of_type(ctx, type, {DEFAULT_TEXTURE_SIZE, DEFAULT_TEXTURE_SIZE}, 1, label);
            if (!texture) return false;
            ctx->default_textures[t][k] = texture;
            if (auto value = default_value(type, kind)) qri::clear_texture(texture, 0, *value);
        }
    }

    for (const Common_Texture& c : COMMON_TEXTURES) {
        const auto [width, height, levels] = common_shape(c, ctx->work_resolution);
        qri::Texture* texture = qri::create_texture(ctx->qri_ctx, width, height, c.format, c.usage, levels, c.label);
        if (!texture) return false;
        ctx->*c.field = texture;
    }
    // The new water texture is written by the next frame that shows a terrain; the render caches hold
    // nothing a frame drew.
    ctx->water_texture_pending = true;
    ctx->drawn_inputs_valid = false;
    // The new tables hold nothing yet: the next refresh uploads them whole.
    ctx->gradients_uploaded = {};
    ctx->curves_uploaded = {};

    Render_Timers& timers = ctx->render_timers;
    const std::pair<qri::Timer* Render_Timers::*, const char*> timer_list[] = {
        {&Render_Timers::preview_2D, "2D preview"},
        {&Render_Timers::preview_3D, "3D preview"},
        {&Render_Timers::tonemapping, "Tonemapping"},
        {&Render_Timers::acceleration_0, "3D acceleration 0"},
        {&Render_Timers::acceleration_1, "3D acceleration 1"},
        {&Render_Timers::normal, "3D normal"},
        {&Render_Timers::water_normal, "3D water normal"},
        {&Render_Timers::shadow, "3D shadow"},
        {&Render_Timers::ao, "3D AO"},
        {&Render_Timers::lightmap, "3D lightmap"},
        {&Render_Timers::terrain_steps, "Terrain steps"},
    };
    for (const auto& [field, label] : timer_list) {
        qri::Timer* timer = qri::create_timer(ctx->qri_ctx, label);
        if (!timer) return false;
        timers.*field = timer;
    }
    // New timers count their issues from 1: the final dispatches noted for the old ones pair with none of
    // theirs, and no sample is in progress in the new render textures. The cost learnt stays.
    Final_Progress& progress = ctx->final_progress;
    progress.dispatches = {};
    progress.cpu_issue_seen = progress.gpu_issue_seen = 0;
    progress.one_off_issues = {};
    progress.banded = false;

    ctx->render_heightmap =
        ctx->default_textures[static_cast<usize>(Texture_Type::Heightmap)][static_cast<usize>(Default_Texture::Black)];
    // Four 32-bit float channels of zero, the format imports deliver: no height and no colour until an
    // import delivers its image.
    ctx->import_fallback_texture =
        ctx->default_textures[static_cast<usize>(Texture_Type::FourFloat)][static_cast<usize>(Default_Texture::Black)];
    return true;
}

void terrain_fini_common_textures(Terrain_Context* ctx) {
    Render_Timers& t = ctx->render_timers;
    for (qri::Timer** timer : {&t.preview_2D, &t.preview_3D, &t.tonemapping, &t.acceleration_0, &t.acceleration_1,
                               &t.normal, &t.water_normal, &t.shadow, &t.ao, &t.lightmap, &t.terrain_steps}) {
        release(*timer);
    }
    for (qri::Texture** texture : {&ctx->acceleration_texture, &ctx->normal_texture, &ctx->ao_texture,
                                   &ctx->lightmap_texture, &ctx->water_texture, &ctx->shadow_texture,
                                   &ctx->gradient_texture, &ctx->curve_texture, &ctx->heightmap_quads}) {
        release(*texture);
    }
    for (auto& row : ctx->default_textures) {
        for (qri::Texture*& texture : row) release(texture);
    }
    ctx->water_texture_pending = false;
    ctx->drawn_inputs_valid = false;
    // It named a default texture or a node's texture; the renderer sets it again before drawing.
    ctx->render_heightmap = nullptr;
    ctx->import_fallback_texture = nullptr;
    terrain_release_textures_pool(ctx);
}

}  // namespace relvyn::terrain
