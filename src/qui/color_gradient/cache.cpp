/*
 * Bakes gradients into pixel rows, keeps them as textures in a fixed set of slots, and draws them.
 * A lookup hashes the gradient and scans the slots; only a miss bakes and uploads, taking over the
 * slot with the smallest serial. The slots live in the context's retained state, and the finalizer
 * hands their textures back to the back end. Drawing accepts a null texture, so a failed lookup
 * needs no special handling.
 */
#include "qui/color_gradient/cache.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/hash.h"
#include "qui/context.h"
#include "qui/draw.h"

namespace qui::color_gradient {

namespace cg = ::color_gradient;

u8 gradient_channel_byte(f64 c) {
    if (!(c > 0)) return 0;  // negative, zero and NaN
    if (c >= 1) return 255;
    // Truncation keeps 255 for full channels: 0.5 gives 127 (from 127.5) and 0.999 gives 254.
    return u8(std::trunc(c * 255.0));
}

u64 gradient_content_hash(const cg::Color_Gradient& gradient) {
    const u8 space = u8(gradient.color_space);
    u64 h = core::fnv64(&space, 1);
    for (const cg::Key& key : gradient.keys) {
        // Five little-endian doubles per key, whatever the record's layout.
        u8 bytes[40];
        const f64 values[5] = {key.color[0], key.color[1], key.color[2], key.color[3], key.position};
        for (usize v = 0; v < 5; ++v) {
            u64 bits = 0;
            std::memcpy(&bits, &values[v], 8);
            for (usize b = 0; b < 8; ++b) bytes[v * 8 + b] = u8(bits >> (8 * b));
        }
        // The running hash seeds the next step, so key order counts: the same keys in another
        // order hash differently and take a slot of their own.
        h = core::fnv64(bytes, sizeof(bytes), h);
    }
    return h;
}

renderer::Image make_gradient_image(const cg::Color_Gradient& gradient, core::Allocator allocator) {
    renderer::Image image;
    auto* data = static_cast<u8*>(core::mem_alloc(GRADIENT_IMAGE_BYTES, 16, allocator));
    // Empty `data` is the failure signal that callers test.
    if (!data) return image;
    // Sorting works on a copy, so the caller's gradient keeps its key order.
    std::vector<cg::Key> sorted(gradient.keys);
    cg::sort_keys(sorted);
    const std::span<const cg::Key> keys(sorted);
    f64 t = 0;
    for (usize i = 0; i < usize(GRADIENT_IMAGE_WIDTH); ++i) {
        const cg::Color c = cg::sample_color_gradient(gradient, t, keys);
        // Four bytes a pixel: channel 2 of pixel 3 lands at byte 14.
        for (usize ch = 0; ch < 4; ++ch) data[4 * i + ch] = gradient_channel_byte(c[ch]);
        t += 1.0 / 511.0;
    }
    image.width = GRADIENT_IMAGE_WIDTH;
    image.height = 1;
    image.channels = renderer::Channel_Kind::RGBA;
    image.data = {data, GRADIENT_IMAGE_BYTES};
    return image;
}

Gradient_Texture_Cache* gradient_texture_cache(Context& ctx) {
    // The same record for every caller, whatever ids they have pushed.
    push_id_raw(ctx, core::FNV64_OFFSET_BASIS);
    const u64 id = get_id(ctx, "#color_gradient_tex_cache");
    Gradient_Texture_Cache* cache = get_state_object_by_id<Gradient_Texture_Cache>(ctx, id, gradient_cache_fini).first;
    pop_id(ctx);
    return cache;
}

renderer::Texture get_gradient_texture(Context& ctx, const cg::Color_Gradient& gradient) {
    Gradient_Texture_Cache& cache = *gradient_texture_cache(ctx);
    const u64 hash = gradient_content_hash(gradient);

    usize victim = 0;
    for (usize i = 0; i < cache.entries.size(); ++i) {
        const Gradient_Cache_Entry& e = cache.entries[i];
        if (e.hash == hash) return e.texture;
        // The strict comparison keeps the first of equal serials. With serials 1, 2, 0, 0 the
        // victim moves from slot 0 to slot 2 and stays there.
        if (e.serial < cache.entries[victim].serial) victim = i;
    }

    renderer::Renderer& r = ctx.renderer;
    // Checked after the scan, so a hit is answered even without a back end.
    if (!r.backend) return nullptr;
    // The pixels are temporary memory, so no path below frees them; the slot keeps just the
    // texture.
    const renderer::Image image = make_gradient_image(gradient, core::context().temp_allocator);
    if (image.data.empty()) return nullptr;
    Gradient_Cache_Entry& slot = cache.entries[victim];
    renderer::Texture texture = slot.texture;
    // A filled slot keeps its texture and gets new pixels; only a slot with serial 0 creates one.
    if (slot.serial != 0) {
        r.backend->texture_update(r.ctx, texture, image);
    } else {
        texture = r.backend->texture_create(r.ctx, renderer::Texture_Filter::NEAREST, renderer::Texture_Wrap::CLAMP,
                                            "", image)
                      .texture;
        // No texture (the back end is out of slots): the slot stays unfilled and is tried again next time;
        // it is never updated or referenced through a null texture.
        if (!texture) return nullptr;
    }
    // Raised only once the slot has a texture. The first fill gets serial 1, which leaves 0 to
    // mean never filled.
    cache.counter += 1;
    slot = {hash, cache.counter, texture};
    return texture;
}

void gradient_cache_fini(Context* ctx, void* object) {
    auto* cache = static_cast<Gradient_Texture_Cache*>(object);
    if (!ctx || !cache) return;
    renderer::Renderer& r = ctx->renderer;
    for (Gradient_Cache_Entry& e : cache->entries) {
        if (e.texture && r.backend) r.backend->texture_destroy(r.ctx, e.texture);
        // A cleared entry has a null texture, so running the finalizer again destroys nothing
        // twice.
        e = {};
    }
}

void draw_gradient_image(Context& ctx, Rect rect, renderer::Texture texture) {
    if (!begin_window_draw(ctx)) return;
    renderer::Renderer& r = ctx.renderer;
    renderer::Texture_Id id = 0;
    if (texture && r.backend) id = r.backend->texture_reference(r.ctx, texture).id;

    const renderer::Vec2 pos{f32(rect.x), f32(rect.y)};
    const renderer::Vec2 size{f32(rect.w), f32(rect.h)};
    // Only the clip is inset, not the swatch: a rect at x 10, 100 wide, clips to 11 up to 109,
    // which keeps the checkerboard out of the outermost columns.
    push_clip_rect(ctx, {rect.x + 1, rect.y, rect.w - 2, rect.h}, true);
    const std::array<renderer::Color, 2> checker{renderer::Color{204, 204, 204, 255},
                                                 renderer::Color{128, 128, 128, 255}};
    // The division is done in whole pixels before the conversion: a height of 26 gives cells of 8.
    renderer::add_color_swatch(r, renderer::Color{0, 0, 0, 0}, checker, pos, size, f32(rect.h / 3), {0, 0});
    pop_clip_rect(ctx);

    if (!texture) return;  // nothing uploaded: the checkerboard alone
    push_clip_rect(ctx, rect, true);
    // White leaves the texture's own colours and alpha unchanged, so the checkerboard shows
    // through where keys are transparent.
    renderer::add_rect_textured(r, id, renderer::Color{255, 255, 255, 255}, pos, size, {0, 0}, {1, 1});
    pop_clip_rect(ctx);
}

}  // namespace qui::color_gradient
