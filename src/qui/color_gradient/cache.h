#pragma once
// Gradients shown in the interface: a gradient baked into a 512 x 1 RGBA image, a small per-context cache
// of such images as UI textures (an unchanged gradient is never uploaded again), and the drawing of one
// over a checkerboard so that transparent keys show.
#include <array>

#include "color_gradient/color_gradient.h"
#include "core/context.h"
#include "core/types.h"
#include "qui/layout.h"
#include "qui/renderer/image.h"

namespace qui {
struct Context;
}

namespace qui::color_gradient {

inline constexpr i32 GRADIENT_IMAGE_WIDTH = 512;
inline constexpr usize GRADIENT_IMAGE_BYTES = usize(GRADIENT_IMAGE_WIDTH) * 4;
inline constexpr usize GRADIENT_CACHE_SLOTS = 32;

// One cache slot: the content hash of the gradient it shows, the fill serial (0: never filled) and the
// texture (null while never filled).
struct Gradient_Cache_Entry {
    u64 hash = 0;
    i64 serial = 0;
    renderer::Texture texture = nullptr;
};

// The cache of one UI context, a retained state object under "#color_gradient_tex_cache" formed at the
// root of the id stack. `counter` is the serial of the most recent fill.
struct Gradient_Texture_Cache {
    std::array<Gradient_Cache_Entry, GRADIENT_CACHE_SLOTS> entries{};
    i64 counter = 0;
};

// The byte a colour channel becomes: trunc(c x 255) for c in 0..1; below 0 (and NaN) 0, above 1 255.
u8 gradient_channel_byte(f64 c);

// 64-bit FNV-1 over the colour-space byte and, for each key in array order, its four channels and its
// position as little-endian 64-bit floats (40 bytes a key).
u64 gradient_content_hash(const ::color_gradient::Color_Gradient& gradient);

// The gradient as 512 x 1 RGBA pixels, sampled at 0 and then at a running sum of 1/511 (pixel 511 just
// short of 1). The 2,048 bytes come from the allocator; the caller owns them (`data` points at them).
renderer::Image make_gradient_image(const ::color_gradient::Color_Gradient& gradient, core::Allocator allocator);

// The context's cache, created (zeroed, with `gradient_cache_fini` registered) on first use.
Gradient_Texture_Cache* gradient_texture_cache(Context& ctx);

// The texture showing the gradient. A hit returns its slot's texture without touching the serial; a miss
// bakes the image and fills the first slot with the smallest serial (never-filled slots first, then the
// one filled longest ago): an update of its texture, or a new NEAREST / CLAMP texture for a never-filled
// slot. When the back end cannot create the texture the slot stays unfilled (tried again on the next
// call) and the result is null. Between frame begin and end, on the UI thread.
renderer::Texture get_gradient_texture(Context& ctx, const ::color_gradient::Color_Gradient& gradient);

// The cache's finalizer: destroys every texture it made.
void gradient_cache_fini(Context* ctx, void* cache);

// Draws the texture stretched over the rect with a checkerboard (inset one pixel left and right, cells of
// h / 3 whole pixels) behind it, each clipped to its rect within the current clip with the toolkit's
// default rounded corners. A null texture (nothing could be uploaded) draws the checkerboard alone.
void draw_gradient_image(Context& ctx, Rect rect, renderer::Texture texture);

}  // namespace qui::color_gradient
