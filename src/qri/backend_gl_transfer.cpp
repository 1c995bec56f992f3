// Transfers, copies, clears and frame streams of the OpenGL backend: bytes between staging memory and
// heaps or textures, copies between textures, targets and heaps, clears of heaps, textures and target
// attachments, recorder rings that read frames out and replayer rings that feed frames in, and the
// fences of the upload belt.
#include <algorithm>
#include <cstring>
#include <optional>

#include "qri/backend_gl.h"
#include "qri/context.h"
#include "qri/texture.h"

namespace qri {

namespace {

// CopyImageSubData, used by gl_blit, is the one transfer call here that wants a target beside each
// texture name; the other texture calls take the name alone.
GLenum texture_target(Texture_Kind kind) {
    switch (kind) {
    case Texture_Kind::TEXTURE_1D: return GL_TEXTURE_1D;
    case Texture_Kind::TEXTURE_2D: return GL_TEXTURE_2D;
    case Texture_Kind::TEXTURE_3D: return GL_TEXTURE_3D;
    case Texture_Kind::TEXTURE_CM: return GL_TEXTURE_CUBE_MAP;
    }
    // Reached only when the kind holds a value outside the four cases above.
    return GL_TEXTURE_2D;
}

// Accepts a null transfer or one without a promise. The state is stored with an atomic exchange,
// so call it only once the staging bytes are final or no longer needed: whoever sees READY may use
// them at once.
void settle(Transfer* transfer, u8 state) {
    if (transfer && transfer->promise) transfer->promise->exchange(state);
}

// The transfer's staging bytes, or null when it holds none.
u8* staging_of(Transfer* transfer, u64* size) {
    *size = transfer ? transfer->size.load() : 0;
    // A null transfer has already been given size 0, so the first test also keeps the dereferences
    // after it from running on null.
    if (*size == 0 || !transfer->node || !transfer->node->data) return nullptr;
    return transfer->node->data + transfer->offset;
}

// Subtracts instead of adding, because offset + length could wrap. With offset 8, size 16 and
// length 2^64 - 4 the sum wraps to 4 and would look fine, while here the length is compared with 8
// and refused. An empty range at the very end (offset == size, length 0) is accepted.
bool within(u64 offset, u64 length, u64 size) { return offset <= size && length <= size - offset; }

// A texture whose storage the GPU refused, and a target over one, hold nothing: every transfer, copy, clear
// and read-back naming them is passed over (a transfer's promise then fails).
Texture* texture_of(const Resource& r) {
    // The handle is cast only once the tag matches, so a resource of another kind gives null.
    // heap_of and target_of work the same way, and callers rely on it: their null test is also
    // their check of the resource's kind.
    auto* t = r.tag == Resource_Tag::TEXTURE ? static_cast<Texture*>(r.handle) : nullptr;
    return t && !t->storage_failed ? t : nullptr;
}
Heap* heap_of(const Resource& r) { return r.tag == Resource_Tag::HEAP ? static_cast<Heap*>(r.handle) : nullptr; }
Target* target_of(const Resource& r) {
    auto* t = r.tag == Resource_Tag::TARGET ? static_cast<Target*>(r.handle) : nullptr;
    return t && !target_storage_failed(t) ? t : nullptr;
}

// Hands out the barrier bit once and clears the mark, so the caller has to pass the result to
// memory_barrier. Call it only after the bounds checks: a call followed by an early return would
// use up the mark without a barrier, and a later access could miss shader writes.
GLbitfield heap_update_barrier(Heap* heap) {
    GL_Heap* h = gl_block<GL_Heap>(heap);
    if (!h->update_due) return 0;
    h->update_due = false;
    return GL_BUFFER_UPDATE_BARRIER_BIT;
}

bool is_cube(const Texture* t) { return t->kind == Texture_Kind::TEXTURE_CM; }

// A sub-region in the form GL takes it: for a cube map the face is the layer (z) and one layer deep.
struct Box {
    u32 x, y, z, w, h, d;
};

// Overwrites the axes a kind does not have, so whatever a caller left there is ignored. A 2D
// region with offset z = 5 and depth 0 becomes z = 0, d = 1.
Box box_of(const Texture* t, const Texture_Subregion& r) {
    Box b{r.offset[0], r.offset[1], r.offset[2], r.size[0], r.size[1], r.size[2]};
    switch (t->kind) {
    case Texture_Kind::TEXTURE_1D: b.y = b.z = 0, b.h = b.d = 1; break;
    case Texture_Kind::TEXTURE_2D: b.z = 0, b.d = 1; break;
    case Texture_Kind::TEXTURE_3D: break;
    // Layered GL calls address a cube face as a z offset, so the face replaces the caller's z and
    // the region's depth is ignored.
    case Texture_Kind::TEXTURE_CM: b.z = static_cast<u32>(r.face), b.d = 1; break;
    }
    return b;
}

// The level a sub-region names, when the box lies inside it; null otherwise.
const Texture_Level* subregion_level(const Texture* t, const Texture_Subregion& r, Box* box) {
    // The level has to exist in the texture and also fit the fixed levels array, which is indexed
    // on the next line.
    if (r.level >= static_cast<u64>(t->level_count) || r.level >= static_cast<u64>(MAX_TEXTURE_LEVELS)) return nullptr;
    // From here on the box is written even if a later check refuses the region, so callers may use
    // it only when the result is not null.
    const Texture_Level& l = t->levels[r.level];
    *box = box_of(t, r);
    // 1D and 2D boxes are always one layer deep, so they pass the z check only if the level
    // records a third extent of at least 1.
    const u64 layers = is_cube(t) ? 6 : l.extent[2];
    if (is_cube(t) && static_cast<u64>(r.face) >= 6) return nullptr;
    if (!within(box->x, box->w, l.extent[0]) || !within(box->y, box->h, l.extent[1]) || !within(box->z, box->d, layers))
        return nullptr;
    return &l;
}

// Byte offset of a sub-region's first texel in the level's bytes (a cube face starts at its sixth).
u64 subregion_offset(const Texture* t, const Texture_Level& l, const Box& b) {
    const u64 bits = gl_format_info[static_cast<u16>(t->format)].bits;
    if (is_cube(t)) return b.z * (l.size / 6) + texel_offset(b.x, b.y, 0, l.extent[0], l.extent[1], bits);
    return texel_offset(b.x, b.y, b.z, l.extent[0], l.extent[1], bits);
}

// Bytes a sub-region spans in the level's layout, from its first texel to the end of its last.
u64 subregion_span(const Texture* t, const Texture_Level& l, const Box& b) {
    // An empty box has no last texel, and the unsigned subtractions below would wrap around.
    if (b.w == 0 || b.h == 0 || b.d == 0) return 0;
    const u64 bits = gl_format_info[static_cast<u16>(t->format)].bits;
    const Box last{b.x + b.w - 1, b.y + b.h - 1, b.z + b.d - 1, 1, 1, 1};
    return subregion_offset(t, l, last) + (bits + 7) / 8 - subregion_offset(t, l, b);
}

// Pixel store of sub-region transfers: whole rows of the level (and whole images of a 3D level).
void subregion_store(GL_Context* ctx, int pack, const Texture* t, const Texture_Level& l) {
    switch (t->kind) {
    case Texture_Kind::TEXTURE_1D: set_pixel_store(ctx, pack, 1, 0, 0); break;
    case Texture_Kind::TEXTURE_3D:
        set_pixel_store(ctx, pack, 1, static_cast<i32>(l.extent[0]), static_cast<i32>(l.extent[1]));
        break;
    default: set_pixel_store(ctx, pack, 1, static_cast<i32>(l.extent[0]), 0); break;
    }
}

// Expects the level's bytes tightly packed at `data`, so the caller resets the pixel store first.
// It must also leave no buffer bound for unpacking, or GL would take the pointer as an offset into
// that buffer.
void upload_level(GL_Context* ctx, const Texture* t, GLuint name, u64 level, const Texture_Level& l, const u8* data) {
    const GL_Functions& gl = ctx->gl;
    const GL_Format_Info& f = gl_format_info[static_cast<u16>(t->format)];
    const auto lv = static_cast<GLint>(level);
    const auto w = static_cast<GLsizei>(l.extent[0]), h = static_cast<GLsizei>(l.extent[1]),
               d = static_cast<GLsizei>(l.extent[2]);
    switch (t->kind) {
    case Texture_Kind::TEXTURE_1D: gl.TextureSubImage1D(name, lv, 0, w, f.format, f.type, data); break;
    case Texture_Kind::TEXTURE_2D: gl.TextureSubImage2D(name, lv, 0, 0, w, h, f.format, f.type, data); break;
    case Texture_Kind::TEXTURE_3D: gl.TextureSubImage3D(name, lv, 0, 0, 0, w, h, d, f.format, f.type, data); break;
    case Texture_Kind::TEXTURE_CM:
        // The named upload call sees the six faces as layers 0 to 5. Each takes a sixth of the
        // level: with l.size 384, face 5 is read from byte 320.
        for (GLint face = 0; face < 6; face++)
            gl.TextureSubImage3D(name, lv, 0, 0, face, w, h, 1, f.format, f.type, data + face * (l.size / 6));
        break;
    }
}

// The pixel format and type a clear value takes for a texture of `format`: depth textures are
// cleared through their depth layout, and an integer value never clears a non-integer texture (nor
// the reverse). Nothing when the value cannot clear such a texture.
std::optional<GL_Clear_Format> texture_clear_format(Texture_Format format, Clear_Value_Tag tag) {
    GL_Clear_Format f = clear_value_format(tag);
    // A zero format is how clear_value_format reports a tag without a mapping.
    if (f.format == 0) return std::nullopt;
    if (format == Texture_Format::D32F) {
        // In the numbering used by clear_value_format, tags 1 to 4 are the one-channel types that
        // are not integers (8 and 16 bit normalised, half and float). This range test depends on
        // the enumerators keeping that order.
        const bool one_channel = tag >= Clear_Value_Tag::r_unorm8 && tag <= Clear_Value_Tag::f32;
        if (!one_channel) return std::nullopt;
        // Only the format changes; the type still describes the value's own bytes, so an f32 value
        // is read as GL_DEPTH_COMPONENT with GL_FLOAT.
        f.format = GL_DEPTH_COMPONENT;
        return f;
    }
    if (format == Texture_Format::D24_S8) {
        // The packed type holds both parts in one 32-bit word, depth in the upper 24 bits and
        // stencil in the lower 8, so only a single u32 fits. The value 0xFFFFFF00 clears depth to
        // 1.0 and stencil to 0.
        if (tag != Clear_Value_Tag::u32) return std::nullopt;
        f.format = GL_DEPTH_STENCIL;
        f.type = GL_UNSIGNED_INT_24_8;
        return f;
    }
    if (f.integer != gl_format_info[static_cast<u16>(format)].unsigned_integer) return std::nullopt;
    return f;
}

// GL clears obey the scissor and the write masks, so a draw state that opens the masks of the
// chosen attachments is applied first. The draw buffers are set next, and only then are the
// attachments cleared.
void clear_target(GL_Context* ctx, Target* target, const Target_Region& region, const Command_Clear_Target_Data& data) {
    const GL_Functions& gl = ctx->gl;
    const Target_Attachments clears = data.clears;
    auto cleared = [&](Target_Attachment_Kind k) { return (clears & attachment_bit(k)) != 0; };
    // A negative count becomes 0 and a large one stops at MAX_DRAW_BUFFERS, which bounds how many
    // entries of region.buffers are used.
    const i64 count = std::clamp<i64>(region.count, 0, MAX_DRAW_BUFFERS);

    Draw_State state = default_draw_state;
    if (cleared(Target_Attachment_Kind::DEPTH)) {
        state.depth.test = true;
        // With depth writes off, GL would leave the depth buffer unchanged by the clear.
        state.depth.write = true;
        state.depth.compare = 7;  // always
    }
    if (cleared(Target_Attachment_Kind::STENCIL)) {
        state.stencil.enabled = true;
        // Setting the front mask is enough, because GL clears use the front stencil write mask and
        // ignore the back one.
        state.stencil.front.write_mask = 0xFFFF;
        state.stencil.front.compare = 7;  // always
    }
    state.viewports[0] = Viewport{0, 0, static_cast<f32>(target->size[0]), static_cast<f32>(target->size[1])};
    i64 highest = -1;
    for (i64 i = 0; i < 8; i++) {
        if (!(clears & (attachment_bit(Target_Attachment_Kind::COLOR0) << i))) continue;
        // A cleared slot keeps the blend setup now in force and only has its write mask opened.
        // Blending itself has no effect on a clear, but a closed colour mask would suppress it.
        state.blend[i] = ctx->render_state.blend[i];
        state.blend[i].color_write_mask = 0xFF;
        highest = i;
    }
    // The count has to reach the highest cleared slot, not the number of slots: clearing colours 0
    // and 2 passes 3, and clearing no colour passes 0.
    apply_render_state(ctx, state, highest + 1);
    // Has to come before the clears, since the index given to a colour clear counts through this
    // list of draw buffers and does not name an attachment.
    apply_srgb_draw_buffers(ctx, target, region.buffers, count, 0);

    const GLuint framebuffer = gl_block<GL_Target>(target)->framebuffer;
    const bool window = target->ctx && target == target->ctx->swapchain_target;
    for (i64 i = 0; i < 8; i++) {
        if (!(clears & (attachment_bit(Target_Attachment_Kind::COLOR0) << i))) continue;
        // Colour i goes to the i-th draw buffer just set, which shows attachment buffers[i].
        if (i >= count) continue;
        if (window && i == 0) {
            // The window's colour is cleared with glClear on its bound framebuffer: Mesa's llvmpipe
            // leaves the window unchanged on glClearNamedFramebufferfv once a draw has used it.
            if (ctx->draw_framebuffer != framebuffer) {
                gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
                // The context remembers the bound framebuffer to skip repeated binds. Every bind
                // has to update this value, or a later comparison would skip a bind that is
                // needed.
                ctx->draw_framebuffer = framebuffer;
            }
            gl.ClearColor(data.colors[i][0], data.colors[i][1], data.colors[i][2], data.colors[i][3]);
            gl.Clear(GL_COLOR_BUFFER_BIT);
            continue;
        }
        gl.ClearNamedFramebufferfv(framebuffer, GL_COLOR, static_cast<GLint>(i), data.colors[i]);
    }
    const bool depth = cleared(Target_Attachment_Kind::DEPTH), stencil = cleared(Target_Attachment_Kind::STENCIL);
    // The iv form of the clear reads its value through a GLint pointer, so the value needs a
    // variable of that type.
    const GLint stencil_value = data.stencil;
    if (depth && stencil && target->depth && target->depth == target->stencil) {
        gl.ClearNamedFramebufferfi(framebuffer, GL_DEPTH_STENCIL, 0, data.depth, stencil_value);
    } else if (depth) {
        gl.ClearNamedFramebufferfv(framebuffer, GL_DEPTH, 0, &data.depth);
    } else if (stencil) {
        gl.ClearNamedFramebufferiv(framebuffer, GL_STENCIL, 0, &stencil_value);
    }
}

// GL_FRAMEBUFFER_BARRIER_BIT when an attachment of the target was written as an image.
GLbitfield framebuffer_barrier(const Target* target) {
    bool written = false;
    for (i64 i = 0; i < target->color_count && i < 8; i++) {
        const Texture* t = target->colors[i].texture;
        if (t && (gl_block<GL_Texture>(const_cast<Texture*>(t))->barrier_bits & GL_BARRIER_WRITTEN)) written = true;
    }
    return written ? GL_FRAMEBUFFER_BARRIER_BIT : 0;
}

bool is_swapchain(const Target* target) { return target->ctx && target == target->ctx->swapchain_target; }

// The read buffer is state of the framebuffer object, not of the context, so the last index is
// kept in the target's own block and stays right when other targets are used in between.
void set_read_buffer(GL_Context* ctx, Target* target, u32 index) {
    if (is_swapchain(target)) return;  // the window's framebuffer reads its back buffer
    GL_Target* block = gl_block<GL_Target>(target);
    if (block->read_buffer == index) return;
    // Attachment enums are consecutive, so index 2 selects GL_COLOR_ATTACHMENT2.
    ctx->gl.NamedFramebufferReadBuffer(block->framebuffer, GL_COLOR_ATTACHMENT0 + index);
    block->read_buffer = index;
}

}  // namespace

// Multiplies by the bit size before dividing by 8, and in 64 bits throughout, so large volumes do
// not wrap. With w = 8, h = 4 and 32 bits, the texel (3, 2, 1) has index 8 * (1 * 4 + 2) + 3 = 51
// and starts at byte 204.
u64 texel_offset(u64 x, u64 y, u64 z, u64 w, u64 h, u64 bits) { return ((w * (z * h + y) + x) * bits) / 8; }

// Tags 1 to 40 are computed as 1 + element + 10 * (channels - 1), which the divisions below undo.
// Tag 24 gives 23, so element 3 and channel index 2: GL_RGB32F, GL_RGB and GL_FLOAT. The
// arithmetic breaks if enumerators are reordered or inserted.
GL_Clear_Format clear_value_format(Clear_Value_Tag tag) {
    const auto t = static_cast<u8>(tag);
    // Handled ahead of the range check because this tag does not follow the element and channel
    // pattern.
    if (t == static_cast<u8>(Clear_Value_Tag::srgba)) return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, false};
    // The empty result has format 0, which callers test before they pass anything to GL.
    if (t == 0 || t > 40) return {};
    const int element = (t - 1) % 10, channels = (t - 1) / 10;  // channels 0..3 for 1..4
    // Rows are element types and columns are channel counts less one. The rows must stay in step
    // with `types` below, and the integer types must stay in rows 4 to 9, because is_integer is
    // decided from the row number.
    static constexpr GLenum internal[10][4] = {
        {GL_R8, GL_RG8, GL_RGB8, GL_RGBA8},          {GL_R16, GL_RG16, GL_RGB16, GL_RGBA16},
        {GL_R16F, GL_RG16F, GL_RGB16F, GL_RGBA16F},  {GL_R32F, GL_RG32F, GL_RGB32F, GL_RGBA32F},
        {GL_R8I, GL_RG8I, GL_RGB8I, GL_RGBA8I},      {GL_R16I, GL_RG16I, GL_RGB16I, GL_RGBA16I},
        {GL_R32I, GL_RG32I, GL_RGB32I, GL_RGBA32I},  {GL_R8UI, GL_RG8UI, GL_RGB8UI, GL_RGBA8UI},
        {GL_R16UI, GL_RG16UI, GL_RGB16UI, GL_RGBA16UI}, {GL_R32UI, GL_RG32UI, GL_RGB32UI, GL_RGBA32UI},
    };
    static constexpr GLenum types[10] = {GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_HALF_FLOAT, GL_FLOAT,
                                         GL_BYTE,          GL_SHORT,          GL_INT,        GL_UNSIGNED_BYTE,
                                         GL_UNSIGNED_SHORT, GL_UNSIGNED_INT};
    static constexpr GLenum plain[4] = {GL_RED, GL_RG, GL_RGB, GL_RGBA};
    // GL refuses plain formats such as GL_RED for integer data, so integer values need these
    // names.
    static constexpr GLenum integer[4] = {GL_RED_INTEGER, GL_RG_INTEGER, GL_RGB_INTEGER, GL_RGBA_INTEGER};
    const bool is_integer = element >= 4;
    // The internal format matters only for heap clears, where a buffer has no format of its own;
    // texture clears use just the format and the type.
    return {internal[element][channels], is_integer ? integer[channels] : plain[channels], types[element], is_integer};
}

// Each case does all its checks before it touches GL and breaks out on a failure, which leaves the
// outcome at FAILED. The promise is settled once at the end. By then GL has copied the bytes out
// of staging, so the memory can be reused as soon as READY shows.
void gl_upload(GL_Context* ctx, const Command_Transfer& payload) {
    Transfer* transfer = payload.transfer;
    u64 size = 0;
    u8* staging = staging_of(transfer, &size);
    if (!staging) {
        settle(transfer, FAILED);
        return;
    }
    const GL_Functions& gl = ctx->gl;
    // With a buffer bound for unpacking, GL would read pixel data from that buffer.
    bind_buffer(ctx, 0, 3);
    const Resource_Region& region = payload.region;
    u8 outcome = FAILED;
    switch (region.tag) {
    case Region_Tag::HEAP_REGION:
        // Staging may be shorter than the heap: the bytes go to the heap's start and the rest of
        // it is unchanged. gl_download asks for the opposite, a staging block at least as large as
        // the heap.
        if (Heap* heap = heap_of(payload.resource); heap && size <= heap->size) {
            memory_barrier(ctx, heap_update_barrier(heap));
            gl.NamedBufferSubData(gl_block<GL_Heap>(heap)->buffer, 0, static_cast<GLsizeiptr>(size), staging);
            outcome = READY;
        }
        break;
    case Region_Tag::HEAP_SUBREGION:
        if (Heap* heap = heap_of(payload.resource)) {
            const Heap_Subregion& r = region.heap_subregion;
            // The suboffset counts on both sides, while the offset applies to the heap only. With
            // offset 256, suboffset 16 and length 32, staging bytes 16 to 47 go to heap bytes 272
            // to 303, and each range is checked against its own size.
            if (within(r.offset + r.suboffset, r.length, heap->size) && within(r.suboffset, r.length, size)) {
                memory_barrier(ctx, heap_update_barrier(heap));
                gl.NamedBufferSubData(gl_block<GL_Heap>(heap)->buffer, static_cast<GLintptr>(r.offset + r.suboffset),
                                      static_cast<GLsizeiptr>(r.length), staging + r.suboffset);
                outcome = READY;
            }
        }
        break;
    case Region_Tag::TEXTURE_REGION:
        if (Texture* t = texture_of(payload.resource)) {
            const u64 level = region.texture_region.level;
            if (level >= static_cast<u64>(t->level_count) || level >= static_cast<u64>(MAX_TEXTURE_LEVELS)) break;
            const Texture_Level& l = t->levels[level];
            // Staging mirrors the layout of the whole texture, with each level at its own offset,
            // so it has to reach at least to the end of this level.
            if (!within(l.offset, l.size, size)) break;
            memory_barrier(ctx, texture_update_barrier(t));
            // Pixel store settings persist in the context. A row length left by an earlier
            // sub-region transfer would make GL read this packed level with the wrong stride.
            set_pixel_store(ctx, 0, 1, 0, 0);
            upload_level(ctx, t, gl_block<GL_Texture>(t)->name, level, l, staging + l.offset);
            outcome = READY;
        }
        break;
    case Region_Tag::TEXTURE_SUBREGION:
        if (Texture* t = texture_of(payload.resource)) {
            const Texture_Subregion& r = region.texture_subregion;
            Box b;
            const Texture_Level* l = subregion_level(t, r, &b);
            if (!l) break;
            const u64 start = l->offset + subregion_offset(t, *l, b);
            // Checks the exact span, so a staging block that ends right after the box's last texel
            // is still accepted.
            if (!within(start, subregion_span(t, *l, b), size)) break;
            memory_barrier(ctx, texture_update_barrier(t));
            subregion_store(ctx, 0, t, *l);
            const GL_Format_Info& f = gl_format_info[static_cast<u16>(t->format)];
            const GLuint name = gl_block<GL_Texture>(t)->name;
            const auto lv = static_cast<GLint>(r.level);
            const u8* data = staging + start;
            switch (t->kind) {
            case Texture_Kind::TEXTURE_1D:
                gl.TextureSubImage1D(name, lv, static_cast<GLint>(b.x), static_cast<GLsizei>(b.w), f.format, f.type, data);
                break;
            case Texture_Kind::TEXTURE_2D:
                gl.TextureSubImage2D(name, lv, static_cast<GLint>(b.x), static_cast<GLint>(b.y), static_cast<GLsizei>(b.w),
                                     static_cast<GLsizei>(b.h), f.format, f.type, data);
                break;
            // Serves 3D textures and cube maps alike: for a cube map, b.z is the face and b.d is
            // 1.
            default:
                gl.TextureSubImage3D(name, lv, static_cast<GLint>(b.x), static_cast<GLint>(b.y), static_cast<GLint>(b.z),
                                     static_cast<GLsizei>(b.w), static_cast<GLsizei>(b.h), static_cast<GLsizei>(b.d),
                                     f.format, f.type, data);
                break;
            }
            outcome = READY;
        }
        break;
    default: break;  // a target is no destination of an upload
    }
    settle(transfer, outcome);
}

// Heaps and texture sub-regions are read straight into staging, which makes the CPU wait for the
// GPU, and are settled here. A whole texture level instead goes through a buffer, without that
// wait, and its promise is settled later.
void gl_download(GL_Context* ctx, const Command_Transfer& payload) {
    Transfer* transfer = payload.transfer;
    u64 size = 0;
    u8* staging = staging_of(transfer, &size);
    if (!staging) {
        settle(transfer, FAILED);
        return;
    }
    const GL_Functions& gl = ctx->gl;
    const Resource_Region& region = payload.region;
    u8 outcome = FAILED;
    switch (region.tag) {
    case Region_Tag::HEAP_REGION:
        // The whole heap is always copied, so staging has to hold all of it.
        if (Heap* heap = heap_of(payload.resource); heap && heap->size <= size) {
            memory_barrier(ctx, heap_update_barrier(heap));
            gl.GetNamedBufferSubData(gl_block<GL_Heap>(heap)->buffer, 0, static_cast<GLsizeiptr>(heap->size), staging);
            outcome = READY;
        }
        break;
    case Region_Tag::HEAP_SUBREGION:
        if (Heap* heap = heap_of(payload.resource)) {
            const Heap_Subregion& r = region.heap_subregion;
            if (within(r.offset + r.suboffset, r.length, heap->size) && within(r.suboffset, r.length, size)) {
                memory_barrier(ctx, heap_update_barrier(heap));
                gl.GetNamedBufferSubData(gl_block<GL_Heap>(heap)->buffer,
                                         static_cast<GLintptr>(r.offset + r.suboffset),
                                         static_cast<GLsizeiptr>(r.length), staging + r.suboffset);
                outcome = READY;
            }
        }
        break;
    case Region_Tag::TEXTURE_REGION:
        if (Texture* t = texture_of(payload.resource)) {
            // A whole level is read into a pixel-pack buffer; frame begin copies it out frames later.
            const u64 level = region.texture_region.level;
            if (level >= static_cast<u64>(t->level_count) || level >= static_cast<u64>(MAX_TEXTURE_LEVELS)) break;
            const Texture_Level& l = t->levels[level];
            // An empty level is refused as well, because GL does not create buffer storage of size
            // 0.
            if (!within(l.offset, l.size, size) || l.size == 0) break;
            memory_barrier(ctx, texture_update_barrier(t));
            GLuint buffer = 0;
            gl.CreateBuffers(1, &buffer);
            // This storage is immutable, so the right to map it for reading has to be asked for at
            // creation.
            gl.NamedBufferStorage(buffer, static_cast<GLsizeiptr>(l.size), nullptr, GL_MAP_READ_BIT);
            // Has to precede the read below: with a pack buffer bound, the null pointer given to
            // GetTextureImage means offset 0 in that buffer and not client memory.
            bind_buffer(ctx, buffer, 2);
            // The record now carries the buffer name and the transfer, so both must stay alive
            // until the bytes have been copied out.
            Pending_Download pending;
            pending.resource = payload.resource;
            pending.region = region;
            pending.transfer = transfer;
            pending.buffer = buffer;
            pending.frames_left = 120;
            ctx->pending_downloads.push_back(pending);
            set_pixel_store(ctx, 1, 1, 0, 0);
            const GL_Format_Info& f = gl_format_info[static_cast<u16>(t->format)];
            gl.GetTextureImage(gl_block<GL_Texture>(t)->name, static_cast<GLint>(level), f.format, f.type,
                               static_cast<GLsizei>(l.size), nullptr);
            return;  // the promise stays pending
        }
        break;
    case Region_Tag::TEXTURE_SUBREGION:
        if (Texture* t = texture_of(payload.resource)) {
            const Texture_Subregion& r = region.texture_subregion;
            Box b;
            const Texture_Level* l = subregion_level(t, r, &b);
            if (!l) break;
            const u64 start = l->offset + subregion_offset(t, *l, b);
            if (!within(start, subregion_span(t, *l, b), size)) break;
            memory_barrier(ctx, texture_update_barrier(t));
            // Here the destination is a real pointer into staging. A pack buffer still bound from
            // a whole-level download or a recorder would turn that pointer into a buffer offset.
            bind_buffer(ctx, 0, 2);
            subregion_store(ctx, 1, t, *l);
            const GL_Format_Info& f = gl_format_info[static_cast<u16>(t->format)];
            // The size limit given to GL is a signed 32-bit number, so the remaining staging bytes
            // are capped at 0x7FFFFFFF; 3 GiB left would otherwise turn negative in the cast.
            gl.GetTextureSubImage(gl_block<GL_Texture>(t)->name, static_cast<GLint>(r.level), static_cast<GLint>(b.x),
                                  static_cast<GLint>(b.y), static_cast<GLint>(b.z), static_cast<GLsizei>(b.w),
                                  static_cast<GLsizei>(b.h), static_cast<GLsizei>(b.d), f.format, f.type,
                                  static_cast<GLsizei>(std::min<u64>(size - start, 0x7FFFFFFF)), staging + start);
            outcome = READY;
        }
        break;
    default: break;  // a target is no source of a download
    }
    settle(transfer, outcome);
}

// The destination's kind selects the branch, and the source has to be of the same kind, since the
// lookup of any other gives null. There is no promise to settle, so a copy that fails a check
// simply returns.
void gl_blit(GL_Context* ctx, const Command_Blit& payload) {
    const GL_Functions& gl = ctx->gl;
    switch (payload.dst.tag) {
    case Resource_Tag::TEXTURE: {
        Texture* src = texture_of(payload.src);
        Texture* dst = texture_of(payload.dst);
        if (!src || !dst || payload.src_region.tag != Region_Tag::TEXTURE_SUBREGION ||
            payload.dst_region.tag != Region_Tag::TEXTURE_SUBREGION)
            return;
        Box from, to;
        const Texture_Subregion& s = payload.src_region.texture_subregion;
        const Texture_Subregion& d = payload.dst_region.texture_subregion;
        if (!subregion_level(src, s, &from) || !subregion_level(dst, d, &to)) return;
        // The copy has the source's extent; it has to fit the destination level from its offset.
        Texture_Subregion fitted = d;
        // The destination region supplies only its level and offset. A source 64 texels wide,
        // placed at x = 32 in a level 80 wide, is refused because only 48 texels remain.
        fitted.size[0] = from.w, fitted.size[1] = from.h, fitted.size[2] = from.d;
        if (is_cube(dst)) fitted.size[2] = 1;
        Box check;
        if (!subregion_level(dst, fitted, &check)) return;
        // Joining the bits of both textures lets one barrier cover the read and the write.
        memory_barrier(ctx, texture_update_barrier(src) | texture_update_barrier(dst));
        // This call copies raw texels without converting them, so GL requires the two formats to
        // be compatible in size.
        gl.CopyImageSubData(gl_block<GL_Texture>(src)->name, texture_target(src->kind), static_cast<GLint>(s.level),
                            static_cast<GLint>(from.x), static_cast<GLint>(from.y), static_cast<GLint>(from.z),
                            gl_block<GL_Texture>(dst)->name, texture_target(dst->kind), static_cast<GLint>(d.level),
                            static_cast<GLint>(to.x), static_cast<GLint>(to.y), static_cast<GLint>(to.z),
                            static_cast<GLsizei>(from.w), static_cast<GLsizei>(from.h), static_cast<GLsizei>(from.d));
        return;
    }
    case Resource_Tag::TARGET: {
        Target* src = target_of(payload.src);
        Target* dst = target_of(payload.dst);
        if (!src || !dst || payload.src_region.tag != Region_Tag::TARGET_REGION ||
            payload.dst_region.tag != Region_Tag::TARGET_REGION || payload.data.tag != 1)
            return;
        const Target_Region& from = payload.src_region.target_region;
        const Target_Region& to = payload.dst_region.target_region;
        const Target_Attachments which = payload.data.target.attachments;
        const i64 to_count = std::clamp<i64>(to.count, 0, MAX_DRAW_BUFFERS);
        GLbitfield mask = 0;
        if (which & attachment_bit(Target_Attachment_Kind::DEPTH)) mask |= GL_DEPTH_BUFFER_BIT;
        if (which & attachment_bit(Target_Attachment_Kind::STENCIL)) mask |= GL_STENCIL_BUFFER_BIT;
        // GL has a single colour bit for a blit, so any chosen colour within the count sets it.
        // Which attachments are then written depends on the draw buffers set below.
        for (i64 i = 0; i < to_count; i++)
            if (which & (attachment_bit(Target_Attachment_Kind::COLOR0) << i)) mask |= GL_COLOR_BUFFER_BIT;
        // A blit is clipped by the scissor: a rectangle left by a draw must not cut the copy short.
        Draw_State state = ctx->render_state;
        state.scissor.enabled = false;
        apply_render_state(ctx, state, 0);
        apply_srgb_draw_buffers(ctx, dst, to.buffers, to_count, 0);
        // A framebuffer has one read buffer at a time, so only the first source entry is used and
        // its colour goes to each draw buffer.
        if (from.count > 0) set_read_buffer(ctx, src, from.buffers[0]);
        memory_barrier(ctx, framebuffer_barrier(src) | framebuffer_barrier(dst));
        // Whole target to whole target, so different sizes scale the picture. GL accepts depth or
        // stencil in a blit only with GL_NEAREST.
        gl.BlitNamedFramebuffer(gl_block<GL_Target>(src)->framebuffer, gl_block<GL_Target>(dst)->framebuffer, 0, 0,
                                static_cast<GLint>(src->size[0]), static_cast<GLint>(src->size[1]), 0, 0,
                                static_cast<GLint>(dst->size[0]), static_cast<GLint>(dst->size[1]), mask, GL_NEAREST);
        return;
    }
    case Resource_Tag::HEAP: {
        Heap* src = heap_of(payload.src);
        Heap* dst = heap_of(payload.dst);
        if (!src || payload.src_region.tag != Region_Tag::HEAP_SUBREGION ||
            payload.dst_region.tag != Region_Tag::HEAP_SUBREGION)
            return;
        const Heap_Subregion& s = payload.src_region.heap_subregion;
        const Heap_Subregion& d = payload.dst_region.heap_subregion;
        // The source's length governs both checks and the copy; the destination's length is not
        // consulted.
        if (!within(s.offset + s.suboffset, s.length, src->size) || !within(d.offset + d.suboffset, s.length, dst->size))
            return;
        // When both sides are the same heap, the first call clears the mark and the second returns
        // 0, but the joined bits still hold the barrier.
        memory_barrier(ctx, heap_update_barrier(src) | heap_update_barrier(dst));
        gl.CopyNamedBufferSubData(gl_block<GL_Heap>(src)->buffer, gl_block<GL_Heap>(dst)->buffer,
                                  static_cast<GLintptr>(s.offset + s.suboffset), static_cast<GLintptr>(d.offset + d.suboffset),
                                  static_cast<GLsizeiptr>(s.length));
        return;
    }
    default: return;
    }
}

// The kind of region and the kind of clear data have to agree: attachments take target data, while
// heaps and textures take a value. A mismatch does nothing.
void gl_clear(GL_Context* ctx, const Command_Clear& payload) {
    const GL_Functions& gl = ctx->gl;
    const Resource_Region& region = payload.region;
    if (region.tag == Region_Tag::TARGET_REGION) {
        Target* target = target_of(payload.resource);
        if (!target || payload.data.tag != Clear_Data_Tag::TARGET) return;
        memory_barrier(ctx, framebuffer_barrier(target));
        clear_target(ctx, target, region.target_region, payload.data.target);
        return;
    }
    if (payload.data.tag != Clear_Data_Tag::VALUE) return;
    const Clear_Value& value = payload.data.value;
    switch (region.tag) {
    case Region_Tag::HEAP_REGION:
    case Region_Tag::HEAP_SUBREGION: {
        Heap* heap = heap_of(payload.resource);
        const GL_Clear_Format f = clear_value_format(value.tag);
        if (!heap || f.format == 0) return;
        const GLuint buffer = gl_block<GL_Heap>(heap)->buffer;
        if (region.tag == Region_Tag::HEAP_REGION) {
            memory_barrier(ctx, heap_update_barrier(heap));
            // GL repeats the value over the entire buffer, reading it in the format and type given
            // here.
            gl.ClearNamedBufferData(buffer, f.internal_format, f.format, f.type, value.bytes);
            return;
        }
        const Heap_Subregion& r = region.heap_subregion;
        if (!within(r.offset + r.suboffset, r.length, heap->size)) return;
        memory_barrier(ctx, heap_update_barrier(heap));
        // GL takes the offset and length only as multiples of one element of the internal format,
        // for example 16 bytes for GL_RGBA32F.
        gl.ClearNamedBufferSubData(buffer, f.internal_format, static_cast<GLintptr>(r.offset + r.suboffset),
                                   static_cast<GLsizeiptr>(r.length), f.format, f.type, value.bytes);
        return;
    }
    case Region_Tag::TEXTURE_REGION: {
        Texture* t = texture_of(payload.resource);
        if (!t) return;
        const u64 level = region.texture_region.level;
        const std::optional<GL_Clear_Format> f = texture_clear_format(t->format, value.tag);
        // The limit of the levels array is not needed here, because the array is not read: GL
        // finds the level's size itself.
        if (level >= static_cast<u64>(t->level_count) || !f) return;
        memory_barrier(ctx, texture_update_barrier(t));
        // Clears the complete level, including all slices of a 3D texture and all six faces of a
        // cube map.
        gl.ClearTexImage(gl_block<GL_Texture>(t)->name, static_cast<GLint>(level), f->format, f->type, value.bytes);
        return;
    }
    case Region_Tag::TEXTURE_SUBREGION: {
        Texture* t = texture_of(payload.resource);
        if (!t) return;
        Box b;
        const Texture_Subregion& r = region.texture_subregion;
        const std::optional<GL_Clear_Format> f = texture_clear_format(t->format, value.tag);
        if (!subregion_level(t, r, &b) || !f) return;
        memory_barrier(ctx, texture_update_barrier(t));
        gl.ClearTexSubImage(gl_block<GL_Texture>(t)->name, static_cast<GLint>(r.level), static_cast<GLint>(b.x),
                            static_cast<GLint>(b.y), static_cast<GLint>(b.z), static_cast<GLsizei>(b.w),
                            static_cast<GLsizei>(b.h), static_cast<GLsizei>(b.d), f->format, f->type, value.bytes);
        return;
    }
    default: return;
    }
}

// Each call starts a read into the next buffer of the ring and hands on the oldest one, which
// gives the GPU time to finish. With 3 buffers and indices from 0, calls 1 and 2 fill buffers 0
// and 1; call 3 fills buffer 2 and delivers buffer 0; call 4 refills buffer 0 and delivers buffer
// 1. A frame therefore arrives two calls late.
void gl_record(GL_Context* ctx, const Command_Record& payload) {
    Recorder* recorder = payload.recorder;
    if (!recorder) return;
    const GL_Functions& gl = ctx->gl;
    GL_Stream_Ring* ring = gl_block<GL_Stream_Ring>(recorder);
    // Also protects the modulo operations below from a zero divisor.
    if (ring->count <= 0) return;
    // A resource whose storage was refused has no image: nothing is read and no frame is handed on.
    if (!texture_of(recorder->resource) && !target_of(recorder->resource)) return;
    bind_buffer(ctx, ring->buffers[ring->write_index % ring->count], 2);
    ring->write_index++;
    set_pixel_store(ctx, 1, 1, 0, 0);
    if (Texture* t = texture_of(recorder->resource)) {
        memory_barrier(ctx, texture_update_barrier(t));
        const GL_Format_Info& f = gl_format_info[static_cast<u16>(t->format)];
        gl.GetTextureImage(gl_block<GL_Texture>(t)->name, 0, f.format, f.type, static_cast<GLsizei>(recorder->size),
                           nullptr);
    } else if (Target* target = target_of(recorder->resource)) {
        // The frame is the first colour attachment: made the read buffer, read in its format.
        const Texture* colour = target->color_count > 0 ? target->colors[0].texture : nullptr;
        const GLuint framebuffer = gl_block<GL_Target>(target)->framebuffer;
        // glReadPixels has no form that names a framebuffer, so the target must be bound for
        // reading; the context's record avoids repeated binds.
        if (ctx->read_framebuffer != framebuffer) {
            gl.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
            ctx->read_framebuffer = framebuffer;
        }
        if (colour) {
            set_read_buffer(ctx, target, 0);
            memory_barrier(ctx, framebuffer_barrier(target));
            const GL_Format_Info& f = gl_format_info[static_cast<u16>(colour->format)];
            // The null pointer is offset 0 in the ring buffer bound above, so the call can return
            // before the pixels have arrived.
            gl.ReadPixels(0, 0, static_cast<GLsizei>(target->size[0]), static_cast<GLsizei>(target->size[1]), f.format,
                          f.type, nullptr);
        }
    }
    if (ring->write_index >= ring->count) {
        const GLuint buffer = ring->buffers[ring->read_index % ring->count];
        // Mapping waits for the GPU if the read into this buffer is still running, which is most
        // likely with a very short ring.
        if (void* memory = gl.MapNamedBuffer(buffer, GL_READ_ONLY)) {
            // The pointer is valid only during the callback, since the buffer is unmapped right
            // after it; a callback that needs the frame later has to copy it.
            if (recorder->callback) recorder->callback(recorder->user_data, memory, recorder->size);
            gl.UnmapNamedBuffer(buffer);
            ring->read_index++;
        }
    }
}

// The mirror of gl_record: the callback fills one buffer while an older one is uploaded. With 3
// buffers and indices from 0, calls 1 and 2 only fill buffers 0 and 1; call 3 fills buffer 2 and
// uploads buffer 0.
void gl_replay(GL_Context* ctx, const Command_Replay& payload) {
    Replayer* replayer = payload.replayer;
    if (!replayer) return;
    const GL_Functions& gl = ctx->gl;
    GL_Stream_Ring* ring = gl_block<GL_Stream_Ring>(replayer);
    if (ring->count <= 0) return;
    const GLuint mapped = ring->buffers[ring->write_index % ring->count];
    void* memory = gl.MapNamedBuffer(mapped, GL_WRITE_ONLY);
    if (!memory) return;  // no frame is written this time
    // A replayer without a callback is treated like one whose callback had no frame to give.
    const bool wrote = replayer->callback &&
                       replayer->callback(replayer->user_data, memory, replayer->size, ring->write_index > ring->count);
    // The write index stays where it is, so the same buffer is offered again next time, and the
    // texture keeps its last frame.
    if (!wrote) {
        gl.UnmapNamedBuffer(mapped);
        return;
    }
    ring->write_index++;
    if (ring->write_index >= ring->count) {
        // Binding for unpacking makes the null pointers below mean offset 0 in this buffer. With
        // two or more buffers it is a different one from the buffer still mapped, which matters
        // because GL refuses to read pixels from a mapped buffer.
        bind_buffer(ctx, ring->buffers[ring->read_index % ring->count], 3);
        ring->read_index++;
        if (Texture* t = texture_of(replayer->resource); t && t->level_count > 0) {
            memory_barrier(ctx, texture_update_barrier(t));
            set_pixel_store(ctx, 0, 1, 0, 0);
            const GL_Format_Info& f = gl_format_info[static_cast<u16>(t->format)];
            const GLuint name = gl_block<GL_Texture>(t)->name;
            const auto w = static_cast<GLsizei>(t->extent[0]), h = static_cast<GLsizei>(t->extent[1]),
                       d = static_cast<GLsizei>(t->extent[2]);
            switch (t->kind) {
            case Texture_Kind::TEXTURE_1D: gl.TextureSubImage1D(name, 0, 0, w, f.format, f.type, nullptr); break;
            case Texture_Kind::TEXTURE_2D: gl.TextureSubImage2D(name, 0, 0, 0, w, h, f.format, f.type, nullptr); break;
            case Texture_Kind::TEXTURE_3D:
                gl.TextureSubImage3D(name, 0, 0, 0, 0, w, h, d, f.format, f.type, nullptr);
                break;
            case Texture_Kind::TEXTURE_CM: break;  // a cube map receives nothing
            }
        }
    }
    // The new frame has to be unmapped before a later call can upload from this buffer.
    gl.UnmapNamedBuffer(mapped);
}

// Without `wait`, a fence is recorded behind the commands issued so far, covering a byte range of
// the belt. With `wait`, each fence whose range overlaps the requested one is waited for and
// deleted, and the others stay in the list.
void gl_belt(GL_Context* ctx, const Command_Belt& payload) {
    const GL_Functions& gl = ctx->gl;
    if (!payload.wait) {
        Belt_Fence fence;
        fence.offset = payload.offset;
        fence.length = payload.length;
        std::memcpy(fence.flags, payload.flags, sizeof fence.flags);
        // The fence signals when all commands issued before it are complete, so it has to be
        // placed after the commands that use the range.
        fence.sync = gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        ctx->belt_fences.push_back(fence);
        return;
    }
    std::vector<Belt_Fence> kept;
    kept.reserve(16);
    for (const Belt_Fence& fence : ctx->belt_fences) {
        // Ranges are half open, so neighbours do not count: a fence over 0 to 256 and a request
        // for 256 to 512 fail the second comparison, because 256 < 256 is false.
        const bool overlaps = fence.offset < payload.offset + payload.length && payload.offset < fence.offset + fence.length;
        if (!overlaps) {
            kept.push_back(fence);
            continue;
        }
        // A nonzero first flag blocks the calling thread until the GPU has passed the fence, as is
        // needed before the CPU touches the range. Otherwise only the GPU's later commands are
        // held back.
        if (payload.flags[0] != 0) {
            GLbitfield flags = 0;
            GLuint64 timeout = 0;
            for (;;) {
                // The first pass is a poll with timeout 0 and no flush, which costs little when
                // the fence has already signalled. An expired timeout goes round the loop again.
                const GLenum result = gl.ClientWaitSync(fence.sync, flags, timeout);
                if (result == GL_ALREADY_SIGNALED || result == GL_CONDITION_SATISFIED) break;
                // Repeating a failed wait could loop forever, so the device is marked as lost and
                // the fence is dropped like a finished one.
                if (result == GL_WAIT_FAILED) {
                    ctx->device_lost.exchange(true);
                    break;
                }
                // A fence still sitting in an unflushed command queue would never signal, so the
                // repeated waits flush first. The timeout is in nanoseconds, making each further
                // wait one second at most.
                flags = GL_SYNC_FLUSH_COMMANDS_BIT;
                timeout = 1000000000;
            }
        } else {
            // GL accepts only flags 0 and GL_TIMEOUT_IGNORED for a wait on the GPU side.
            gl.WaitSync(fence.sync, 0, GL_TIMEOUT_IGNORED);
        }
        // Deleting right after WaitSync is allowed: GL keeps the sync object until waits on it are
        // over.
        gl.DeleteSync(fence.sync);
    }
    // The list is replaced only after the loop, so the vector being walked is never changed on the
    // way.
    ctx->belt_fences.swap(kept);
}

}  // namespace qri
