// Mip levels of accuracy settings, and the GPU time of the viewport render passes.
#include <algorithm>
#include <bit>
#include <cmath>

#include "qri/resource.h"
#include "relvyn/nodes/node.h"
#include "relvyn/terrain/terrain.h"

namespace relvyn::terrain {

namespace {

// Meters of MIP_Accuracy values 0 (_1024m) to 16 (max).
constexpr f32 ACCURACY_METERS[] = {1024.0f, 512.0f, 256.0f, 128.0f, 64.0f,  32.0f,    16.0f,     8.0f,      4.0f,
                                   2.0f,    1.0f,   0.5f,   0.25f,  0.125f, 0.0625f, 0.03125f, 0.00001f};
constexpr usize LENGTH_VALUES = std::size(ACCURACY_METERS);

// Texels across of MIP_Accuracy_Extended values 17 (_128pixels) to 24 (_16384pixels).
constexpr f32 ACCURACY_TEXELS[] = {128.0f, 256.0f, 512.0f, 1024.0f, 2048.0f, 4096.0f, 8192.0f, 16384.0f};

u32 floor_log2(u32 v) { return v == 0 ? 0 : (u32)std::bit_width(v) - 1; }

u32 smaller_side(const Terrain_Context* ctx) { return std::min(ctx->work_resolution[0], ctx->work_resolution[1]); }

// The level at which the working textures are two texels wide; a side below 2 has none and gives 0.
u32 last_level(const Terrain_Context* ctx) {
    u32 log = floor_log2(smaller_side(ctx));
    return log >= 1 ? log - 1 : 0;
}

// floor(log2(floor(q))), 0 when floor(q) is below 1 (or q is not a number). The exponent of a
// finite float is exact; an infinite quotient takes the largest level and is capped by the caller.
u32 level_of(f32 q) {
    f32 p = std::floor(q);
    if (!(p >= 1.0f)) return 0;
    if (std::isinf(p)) return UINT32_MAX;
    return (u32)std::ilogb(p);
}

// A length value above `max` (damaged data) is read as `max`, the finest level.
f32 meters_of(u8 value) { return ACCURACY_METERS[std::min<usize>(value, LENGTH_VALUES - 1)]; }

}  // namespace

u32 terrain_mip_from_accuracy(const Terrain_Context* ctx, nodes::MIP_Accuracy accuracy) {
    f32 q = meters_of(static_cast<u8>(accuracy)) / ctx->meters_per_pixel;
    return std::min(level_of(q), last_level(ctx));
}

u32 terrain_mip_from_accuracy_extended(const Terrain_Context* ctx, nodes::MIP_Accuracy_Extended accuracy) {
    u8 value = static_cast<u8>(accuracy);
    f32 q;
    if (value >= LENGTH_VALUES && value < LENGTH_VALUES + std::size(ACCURACY_TEXELS)) {
        q = (f32)smaller_side(ctx) / ACCURACY_TEXELS[value - LENGTH_VALUES];
    } else {
        q = meters_of(value) / ctx->meters_per_pixel;
    }
    return std::min(level_of(q), last_level(ctx));
}

u32 planet_max_mip(const Terrain_Context* ctx) {
    u32 r = ctx->planet_resolution;
    return r >= 2 ? floor_log2(r) - 1 : 0;
}

f64 terrain_render_time_total(const Terrain_Context* ctx) {
    const Render_Timers& t = ctx->render_timers;
    const std::pair<Timed_Pass, const qri::Timer*> passes[] = {
        {Timed_Pass::preview_2D, t.preview_2D},         {Timed_Pass::preview_3D, t.preview_3D},
        {Timed_Pass::tonemapping, t.tonemapping},       {Timed_Pass::acceleration_0, t.acceleration_0},
        {Timed_Pass::acceleration_1, t.acceleration_1}, {Timed_Pass::normal, t.normal},
        {Timed_Pass::shadow, t.shadow},                 {Timed_Pass::ao, t.ao},
        {Timed_Pass::lightmap, t.lightmap},
    };
    f64 total = 0;
    for (const auto& [pass, timer] : passes) {
        // A flagged pass whose timer could not be created counts nothing.
        if (ctx->render_timers_used[static_cast<usize>(pass)] && timer) total += timer->average;
    }
    return total;
}

}  // namespace relvyn::terrain
