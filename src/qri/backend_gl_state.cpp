// GL state of the OpenGL backend that repeats for every command: the render state of draws and clears,
// sRGB draw buffers, image units and storage-buffer bindings, with their mirrors in the GL_Context, and
// the forgetting of every mirror when the state cache is off.
#include <algorithm>
#include <cstring>

#include "qri/backend_gl.h"
#include "qri/context.h"

namespace qri {

namespace {

// A blend code in Blend_State is an index into this table, so moving an entry changes what
// existing states mean. Codes 6 and 7, for instance, give GL_SRC_ALPHA and GL_ONE_MINUS_SRC_ALPHA,
// the usual pair for transparency.
constexpr GLenum blend_factors[15] = {
    GL_ZERO,
    GL_ONE,
    GL_SRC_COLOR,
    GL_ONE_MINUS_SRC_COLOR,
    GL_DST_COLOR,
    GL_ONE_MINUS_DST_COLOR,
    GL_SRC_ALPHA,
    GL_ONE_MINUS_SRC_ALPHA,
    GL_DST_ALPHA,
    GL_ONE_MINUS_DST_ALPHA,
    GL_CONSTANT_COLOR,
    GL_CONSTANT_ALPHA,
    GL_ONE_MINUS_CONSTANT_ALPHA,
    GL_ONE_MINUS_CONSTANT_COLOR,
    GL_SRC_ALPHA_SATURATE,
};
constexpr GLenum blend_equations[5] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
constexpr GLenum depth_functions[8] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                       GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
// The order differs from depth_functions, so a compare code cannot be carried from one table to
// the other: code 2 is GL_EQUAL for depth but GL_LEQUAL here, and code 5 is GL_NOTEQUAL for depth
// but GL_EQUAL here.
constexpr GLenum stencil_functions[8] = {GL_NEVER, GL_LESS,  GL_LEQUAL,   GL_GREATER,
                                         GL_GEQUAL, GL_EQUAL, GL_NOTEQUAL, GL_ALWAYS};
// Codes 3 and 5 clamp at the ends of the stencil range while 4 and 6 wrap round: in an 8-bit
// stencil buffer, 255 stays 255 under code 3 and becomes 0 under code 4.
constexpr GLenum stencil_operations[8] = {GL_KEEP, GL_ZERO,   GL_REPLACE,   GL_INCR,
                                          GL_INCR_WRAP, GL_DECR, GL_DECR_WRAP, GL_INVERT};

// Codes outside a table fall back to its first entry rather than reading past it.
template <usize N>
GLenum code(const GLenum (&table)[N], u8 value) {
    // A blend factor of 15 or more thus becomes GL_ZERO, a depth compare of 8 or more GL_NEVER,
    // and a stencil operation of 8 or more GL_KEEP.
    return value < N ? table[value] : table[0];
}

void enable(const GL_Functions& gl, GLenum cap, bool on) {
    if (on) gl.Enable(cap);
    else gl.Disable(cap);
}

template <class T>
bool same_bytes(const T& a, const T& b) {
    // Used as a shortcut by the apply functions. Equal bytes mean equal fields, but unequal bytes
    // may come from padding or from 0.0 against -0.0, so a mismatch leads on to the comparison
    // field by field and not straight to a GL call.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

bool same_viewport(const Viewport& a, const Viewport& b) {
    // Compared as floats, so a NaN never equals its cached value; apply_viewports then meets it as
    // a changed viewport and stops there, because NaN is not greater than zero.
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Whether a part's GL value is unknown (the caches were invalidated and nothing has sent it since).
bool unknown(const GL_Context* ctx, u64 part) { return (ctx->state_unknown & part) != 0; }
// Call this once GL and the mirror both hold the new value. Clearing a bit that covers several
// fields after sending just some of them would make later calls believe stale mirror fields.
void sent(GL_Context* ctx, u64 part) { ctx->state_unknown &= ~part; }

void apply_scissor(GL_Context* ctx, const Scissor_State& wanted) {
    Scissor_State& c = ctx->render_state.scissor;
    const bool any_unknown = unknown(ctx, GL_STATE_SCISSOR | GL_STATE_SCISSOR_RECT);
    // The unknown bits come before the comparison: after an invalidation the mirror still holds
    // its old values, and a match with them says nothing about what GL has.
    if (!any_unknown && same_bytes(wanted, c)) return;
    const GL_Functions& gl = ctx->gl;
    if (unknown(ctx, GL_STATE_SCISSOR) || wanted.enabled != c.enabled) {
        enable(gl, GL_SCISSOR_TEST, wanted.enabled);
        c.enabled = wanted.enabled;
        sent(ctx, GL_STATE_SCISSOR);
    }
    // The skipped rectangle is not written to the mirror either, and its unknown bit stays set.
    // The next enabled scissor is therefore compared with the rectangle GL last received, not with
    // one it never saw.
    if (!wanted.enabled) return;  // the rectangle waits until the test is on
    if (unknown(ctx, GL_STATE_SCISSOR_RECT) || wanted.x != c.x || wanted.y != c.y || wanted.width != c.width ||
        wanted.height != c.height) {
        gl.Scissor(wanted.x, wanted.y, wanted.width, wanted.height);
        c.x = wanted.x;
        c.y = wanted.y;
        c.width = wanted.width;
        c.height = wanted.height;
        sent(ctx, GL_STATE_SCISSOR_RECT);
    }
}

void apply_blend(GL_Context* ctx, const Blend_State& wanted, Blend_State& c, GLuint i) {
    // Each draw buffer has its own pair of bits, found by shifting the bits of buffer 0. One
    // covers the enable switch and the write mask, the other the factors and equations, since the
    // second group may stay unsent for long.
    const u64 switch_part = GL_STATE_BLEND0 << i, function_part = GL_STATE_BLEND_FUNCTION0 << i;
    if (!unknown(ctx, switch_part | function_part) && same_bytes(wanted, c)) return;
    const GL_Functions& gl = ctx->gl;
    // Read once into a local because two separate decisions below depend on it, and the bit is
    // cleared only after both were made.
    const bool switch_unknown = unknown(ctx, switch_part);
    if (switch_unknown || wanted.enabled != c.enabled) {
        if (wanted.enabled) gl.Enablei(GL_BLEND, i);
        else gl.Disablei(GL_BLEND, i);
        c.enabled = wanted.enabled;
    }
    if (switch_unknown || wanted.color_write_mask != c.color_write_mask) {
        const u8 m = wanted.color_write_mask;
        // Bits 0 to 3 stand for red, green, blue and alpha. A mask of 7 writes colour and leaves
        // alpha alone; 0 writes nothing to this draw buffer.
        gl.ColorMaski(i, (m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0);
        c.color_write_mask = m;
    }
    // The write mask acts on draws with blending off too, so the switch and the mask are both
    // settled here, before the early return for disabled blending.
    sent(ctx, switch_part);
    c.srgb = wanted.srgb;  // applied per attachment by apply_srgb_draw_buffers
    if (!wanted.enabled) return;  // factors and equations wait until blending is on
    const bool function_unknown = unknown(ctx, function_part);
    if (function_unknown || wanted.color_src != c.color_src || wanted.color_dst != c.color_dst ||
        wanted.alpha_src != c.alpha_src || wanted.alpha_dst != c.alpha_dst) {
        gl.BlendFuncSeparatei(i, code(blend_factors, wanted.color_src), code(blend_factors, wanted.color_dst),
                              code(blend_factors, wanted.alpha_src), code(blend_factors, wanted.alpha_dst));
        c.color_src = wanted.color_src;
        c.color_dst = wanted.color_dst;
        c.alpha_src = wanted.alpha_src;
        c.alpha_dst = wanted.alpha_dst;
    }
    // Factors and equations are compared separately but share one unknown bit, so after an
    // invalidation both calls are made before the bit is cleared.
    if (function_unknown || wanted.color_equation != c.color_equation || wanted.alpha_equation != c.alpha_equation) {
        gl.BlendEquationSeparatei(i, code(blend_equations, wanted.color_equation),
                                  code(blend_equations, wanted.alpha_equation));
        c.color_equation = wanted.color_equation;
        c.alpha_equation = wanted.alpha_equation;
    }
    sent(ctx, function_part);
}

void apply_depth(GL_Context* ctx, const Depth_State& wanted) {
    Depth_State& c = ctx->render_state.depth;
    if (!unknown(ctx, GL_STATE_DEPTH | GL_STATE_DEPTH_VALUES) && same_bytes(wanted, c)) return;
    const GL_Functions& gl = ctx->gl;
    if (unknown(ctx, GL_STATE_DEPTH) || wanted.test != c.test) {
        enable(gl, GL_DEPTH_TEST, wanted.test);
        c.test = wanted.test;
        sent(ctx, GL_STATE_DEPTH);
    }
    // With the test off GL writes no depth either, so the mask and the compare function can wait.
    // Mirror and unknown bit keep describing what GL last received until a state with the test on
    // arrives.
    if (!wanted.test) return;
    const bool values_unknown = unknown(ctx, GL_STATE_DEPTH_VALUES);
    if (values_unknown || wanted.write != c.write) {
        gl.DepthMask(wanted.write ? GL_TRUE : GL_FALSE);
        c.write = wanted.write;
    }
    if (values_unknown || wanted.compare != c.compare) {
        gl.DepthFunc(code(depth_functions, wanted.compare));
        c.compare = wanted.compare;
    }
    if (values_unknown || wanted.range_near != c.range_near || wanted.range_far != c.range_far) {
        gl.DepthRangef(wanted.range_near, wanted.range_far);
        c.range_near = wanted.range_near;
        c.range_far = wanted.range_far;
    }
    // One bit covers mask, function and range, so it may be cleared only here, after the three
    // checks. An early return between them would have to leave it set.
    sent(ctx, GL_STATE_DEPTH_VALUES);
}

void apply_cull(GL_Context* ctx, const Cull_State& wanted) {
    Cull_State& c = ctx->render_state.cull;
    if (!unknown(ctx, GL_STATE_CULL | GL_STATE_CULL_VALUES) && same_bytes(wanted, c)) return;
    const GL_Functions& gl = ctx->gl;
    if (unknown(ctx, GL_STATE_CULL) || wanted.enabled != c.enabled) {
        enable(gl, GL_CULL_FACE, wanted.enabled);
        c.enabled = wanted.enabled;
        sent(ctx, GL_STATE_CULL);
    }
    if (!wanted.enabled) return;
    const bool values_unknown = unknown(ctx, GL_STATE_CULL_VALUES);
    if (values_unknown || wanted.front_face != c.front_face) {
        // Zero selects clockwise front faces and any other value counter-clockwise; in the same
        // way, a cull_face other than FRONT culls back faces.
        gl.FrontFace(wanted.front_face == 0 ? GL_CW : GL_CCW);
        c.front_face = wanted.front_face;
    }
    if (values_unknown || wanted.cull_face != c.cull_face) {
        gl.CullFace(wanted.cull_face == Cull_Face_Type::FRONT ? GL_FRONT : GL_BACK);
        c.cull_face = wanted.cull_face;
    }
    sent(ctx, GL_STATE_CULL_VALUES);
}

// Brings one face up to date in three groups, one for each GL call. With known false the three
// calls are made whatever the mirror says. The function leaves the unknown bits alone, because one
// bit stands for both faces and belongs to the caller.
void apply_stencil_face(GL_Context* ctx, Stencil_Face& cached, const Stencil_Face& wanted, GLenum face, bool known) {
    const GL_Functions& gl = ctx->gl;
    if (!known || wanted.write_mask != cached.write_mask) {
        gl.StencilMaskSeparate(face, wanted.write_mask);
        cached.write_mask = wanted.write_mask;
    }
    if (!known || wanted.compare != cached.compare || wanted.reference != cached.reference ||
        wanted.read_mask != cached.read_mask) {
        // GL takes function, reference and read mask in a single call, so a change of the
        // reference alone, say from 1 to 2, sends the other two again and caches the three
        // together.
        gl.StencilFuncSeparate(face, code(stencil_functions, wanted.compare), wanted.reference, wanted.read_mask);
        cached.compare = wanted.compare;
        cached.reference = wanted.reference;
        cached.read_mask = wanted.read_mask;
    }
    if (!known || wanted.fail_op != cached.fail_op || wanted.depth_fail_op != cached.depth_fail_op ||
        wanted.pass_op != cached.pass_op) {
        gl.StencilOpSeparate(face, code(stencil_operations, wanted.fail_op), code(stencil_operations, wanted.depth_fail_op),
                             code(stencil_operations, wanted.pass_op));
        cached.fail_op = wanted.fail_op;
        cached.depth_fail_op = wanted.depth_fail_op;
        cached.pass_op = wanted.pass_op;
    }
}


void apply_stencil(GL_Context* ctx, const Stencil_State& wanted) {
    Stencil_State& c = ctx->render_state.stencil;
    if (!unknown(ctx, GL_STATE_STENCIL | GL_STATE_STENCIL_FACES) && same_bytes(wanted, c)) return;
    if (unknown(ctx, GL_STATE_STENCIL) || wanted.enabled != c.enabled) {
        enable(ctx->gl, GL_STENCIL_TEST, wanted.enabled);
        c.enabled = wanted.enabled;
        sent(ctx, GL_STATE_STENCIL);
    }
    if (!wanted.enabled) return;
    // Taken before the first face is sent and passed to both. Clearing the bit between the two
    // calls would let the back face be compared with a mirror that is not valid yet.
    const bool known = !unknown(ctx, GL_STATE_STENCIL_FACES);
    apply_stencil_face(ctx, c.front, wanted.front, GL_FRONT, known);
    apply_stencil_face(ctx, c.back, wanted.back, GL_BACK, known);
    sent(ctx, GL_STATE_STENCIL_FACES);
}

// Sends the changed viewports: one call for one, one array call from the first to the last changed
// one for several. A changed viewport without area ends the walk. Only what was sent is cached.
void apply_viewports(GL_Context* ctx, const Viewport (&wanted)[8]) {
    Viewport (&c)[8] = ctx->render_state.viewports;
    i64 first = -1, last = -1, counted = 0;
    for (i64 i = 0; i < 8; i++) {
        // An unknown viewport counts as changed even if it equals the mirror, which is how
        // viewports are sent again after an invalidation.
        const bool known = !unknown(ctx, GL_STATE_VIEWPORT0 << i);
        if (known && same_viewport(wanted[i], c[i])) continue;
        // Written as a negated comparison so that NaN sizes stop the walk as well. Changed
        // viewports after this one are left out too, and they keep their old mirror and unknown
        // bit.
        if (!(wanted[i].width > 0) || !(wanted[i].height > 0)) break;
        if (first < 0) first = i;
        last = i;
        counted++;
    }
    if (counted == 0) return;
    const GL_Functions& gl = ctx->gl;
    if (counted == 1) {
        const Viewport& v = wanted[first];
        gl.ViewportIndexedf(static_cast<GLuint>(first), v.x, v.y, v.width, v.height);
    } else {
        GLfloat values[32];
        // Unchanged viewports between the first and last changed ones are sent along, which is
        // harmless as GL already has those values. If 1 and 3 changed, the call starts at index 1
        // with three viewports, 12 of the 32 floats.
        for (i64 i = first; i <= last; i++) {
            values[(i - first) * 4 + 0] = wanted[i].x;
            values[(i - first) * 4 + 1] = wanted[i].y;
            values[(i - first) * 4 + 2] = wanted[i].width;
            values[(i - first) * 4 + 3] = wanted[i].height;
        }
        gl.ViewportArrayv(static_cast<GLuint>(first), static_cast<GLsizei>(last - first + 1), values);
    }
    for (i64 i = first; i <= last; i++) {
        c[i] = wanted[i];
        sent(ctx, GL_STATE_VIEWPORT0 << i);
    }
}

GLenum image_access(Value_Access access) {
    const bool read = (access.access & VALUE_ACCESS_READ) != 0;
    const bool write = (access.access & VALUE_ACCESS_WRITE) != 0;
    // An access with neither bit set ends up as GL_WRITE_ONLY too, since the read bit is tested
    // first.
    if (!read) return GL_WRITE_ONLY;
    return write ? GL_READ_WRITE : GL_READ_ONLY;
}

}  // namespace

// Despite its name this compares the whole face, and a difference in function or operations is
// sent as well. To change the write mask alone, pass a wanted face whose other fields equal the
// cached ones. The mirror is taken as known.
void apply_stencil_mask(GL_Context* ctx, Stencil_Face& cached, const Stencil_Face& wanted, GLenum face) {
    apply_stencil_face(ctx, cached, wanted, face, true);
}

// Brings GL from the mirrored state to the wanted one, each part sending its own differences and
// updating the mirror as it goes. Blending covers just the first draw_buffer_count buffers, so
// those beyond keep their GL state and mirror. Passing the mirror itself as the state leaves GL as
// it is.
void apply_render_state(GL_Context* ctx, const Draw_State& state, i64 draw_buffer_count) {
    if (&state == &ctx->render_state) return;
    apply_scissor(ctx, state.scissor);
    const i64 n = std::clamp<i64>(draw_buffer_count, 0, MAX_DRAW_BUFFERS);
    for (i64 i = 0; i < n; i++) apply_blend(ctx, state.blend[i], ctx->render_state.blend[i], static_cast<GLuint>(i));
    apply_depth(ctx, state.depth);
    apply_cull(ctx, state.cull);
    apply_stencil(ctx, state.stencil);
    apply_viewports(ctx, state.viewports);
}

void apply_srgb_draw_buffers(GL_Context* ctx, Target* target, const u32* draw_buffers, i64 count, u32 srgb_mask) {
    const GL_Functions& gl = ctx->gl;
    count = std::clamp<i64>(count, 0, MAX_DRAW_BUFFERS);
    if (target->ctx && target == target->ctx->swapchain_target) {
        // The window's framebuffer has no attachments to swap: the switch follows the first draw
        // buffer. Without draw buffers it stays as it is.
        if (count == 0) return;
        // srgb_mask is indexed by attachment, not by position in draw_buffers. The check against
        // 32 comes first because shifting a 32-bit value by 32 or more is undefined.
        const bool on = draw_buffers[0] < 32 && ((srgb_mask >> draw_buffers[0]) & 1) != 0;
        if (unknown(ctx, GL_STATE_FRAMEBUFFER_SRGB) || on != ctx->framebuffer_srgb) {
            enable(gl, GL_FRAMEBUFFER_SRGB, on);
            ctx->framebuffer_srgb = on;
            sent(ctx, GL_STATE_FRAMEBUFFER_SRGB);
        }
        return;
    }
    // For other targets the switch stays on, and the format of each attachment decides whether GL
    // converts: an sRGB view is encoded on write, a linear texture is not.
    if (unknown(ctx, GL_STATE_FRAMEBUFFER_SRGB) || !ctx->framebuffer_srgb) {
        gl.Enable(GL_FRAMEBUFFER_SRGB);
        ctx->framebuffer_srgb = true;
        sent(ctx, GL_STATE_FRAMEBUFFER_SRGB);
    }
    GL_Target* block = gl_block<GL_Target>(target);
    const GLuint framebuffer = block->framebuffer;
    // Starts from what is attached now, because attachments outside this draw's list are not
    // touched. With 0b10 attached, 0b01 wanted and just attachment 0 drawn to, the result is 0b11:
    // attachment 1 still has its sRGB view.
    u32 applied = block->srgb_mask;
    for (i64 i = 0; i < count; i++) {
        const u32 index = draw_buffers[i];
        if (index >= 8 || static_cast<i64>(index) >= target->color_count) continue;
        const u32 bit = 1u << index;
        // The exclusive or leaves the bits that differ, so an attachment already in the wanted
        // form costs no GL call.
        if (((srgb_mask ^ block->srgb_mask) & bit) == 0) continue;
        const Target_Attachment& a = target->colors[index];
        const GL_Texture* t = a.texture ? gl_block<GL_Texture>(a.texture) : nullptr;
        GLuint texture = t ? t->name : 0;
        // Only RGBA_UNORM8 textures have an sRGB view; any other keeps its own storage attached.
        if ((srgb_mask & bit) && t && t->view) texture = t->view;
        const GLenum attachment = GL_COLOR_ATTACHMENT0 + index;
        // With a layer, that single layer is attached. Without one, the whole level is, which
        // makes array, 3D and cube textures layered attachments. A texture name of 0 detaches the
        // point.
        if (a.layer) {
            gl.NamedFramebufferTextureLayer(framebuffer, attachment, texture, static_cast<GLint>(a.level),
                                            static_cast<GLint>(*a.layer));
        } else {
            gl.NamedFramebufferTexture(framebuffer, attachment, texture, static_cast<GLint>(a.level));
        }
        applied = (applied & ~bit) | (srgb_mask & bit);
    }
    block->srgb_mask = applied;

    GLenum buffers[MAX_DRAW_BUFFERS];
    // Fragment output i writes to attachment draw_buffers[i]: a list of {2, 0} sends output 0 to
    // attachment 2 and output 1 to attachment 0.
    for (i64 i = 0; i < count; i++) buffers[i] = GL_COLOR_ATTACHMENT0 + draw_buffers[i];
    if (count == 0) gl.NamedFramebufferDrawBuffer(framebuffer, GL_NONE);
    else if (count == 1) gl.NamedFramebufferDrawBuffer(framebuffer, buffers[0]);
    else gl.NamedFramebufferDrawBuffers(framebuffer, static_cast<GLsizei>(count), buffers);
    for (i64 i = 0; i < count; i++) block->draw_buffers[i] = draw_buffers[i];
    block->draw_buffer_count = count;
}

void bind_images(GL_Context* ctx, const Image_Descriptor* images, i64 count) {
    count = std::clamp<i64>(count, 0, MAX_DESCRIPTORS);
    for (i64 i = 0; i < count; i++) {
        const Image_Descriptor& d = images[i];
        // An empty descriptor leaves its image unit and mirror untouched; positions are not closed
        // up, so descriptor i always belongs to unit i.
        if (!d.texture) continue;
        GL_Bound_Image wanted;
        wanted.texture = gl_block<GL_Texture>(d.texture)->name;
        wanted.level = static_cast<u32>(d.level);
        wanted.access = image_access(d.access);
        wanted.format = gl_format_info[static_cast<u16>(d.texture->format)].internal_format;
        GL_Bound_Image& c = ctx->bound_images[i];
        if (c.texture == wanted.texture && c.level == wanted.level && c.access == wanted.access &&
            c.format == wanted.format)
            continue;
        // 3D textures and cube maps are bound with their layers so that a shader can address them
        // by a third coordinate; GL then ignores the layer argument of 0.
        const bool layered = d.texture->kind == Texture_Kind::TEXTURE_3D || d.texture->kind == Texture_Kind::TEXTURE_CM;
        ctx->gl.BindImageTexture(static_cast<GLuint>(i), wanted.texture, static_cast<GLint>(wanted.level),
                                 layered ? GL_TRUE : GL_FALSE, 0, wanted.access, wanted.format);
        c = wanted;
    }
}

void bind_storage_buffers(GL_Context* ctx, const Buffer_Descriptor* buffers, i64 count) {
    count = std::clamp<i64>(count, 0, MAX_DESCRIPTORS);
    for (i64 i = 0; i < count; i++) {
        const Buffer_Descriptor& d = buffers[i];
        if (!d.buffer || !d.buffer->heap) continue;
        GL_Bound_Storage_Buffer wanted;
        wanted.buffer = gl_block<GL_Heap>(d.buffer->heap)->buffer;
        // Buffers are ranges within a heap's GL buffer, so the two offsets add up: a buffer at
        // 4096 in its heap with a descriptor offset of 256 is bound at 4352.
        wanted.offset = static_cast<i64>(d.buffer->offset + d.offset);
        wanted.size = static_cast<i64>(d.length);
        if (ctx->device.vendor == Device_Vendor::INTEL)
            wanted.size = static_cast<i64>(d.buffer->requested_size) - static_cast<i64>(d.offset);
        GL_Bound_Storage_Buffer& c = ctx->bound_storage_buffers[i];
        // A bound range that starts at the same place and is at least as long already covers the
        // request. With 512 bytes bound, asking for 128 sends nothing and the mirror keeps 512;
        // asking for 1024 binds again.
        if (c.buffer == wanted.buffer && c.offset == wanted.offset && c.size >= wanted.size) continue;
        ctx->gl.BindBufferRange(GL_SHADER_STORAGE_BUFFER, static_cast<GLuint>(i), wanted.buffer,
                                static_cast<GLintptr>(wanted.offset), static_cast<GLsizeiptr>(wanted.size));
        c = wanted;
    }
}

void set_pixel_store(GL_Context* ctx, int pack, i32 alignment, i32 row_length, i32 image_height) {
    static constexpr GLenum names[6] = {GL_UNPACK_ALIGNMENT, GL_UNPACK_ROW_LENGTH, GL_UNPACK_IMAGE_HEIGHT,
                                        GL_PACK_ALIGNMENT,   GL_PACK_ROW_LENGTH,   GL_PACK_IMAGE_HEIGHT};
    const i32 wanted[3] = {alignment, row_length, image_height};
    // The mirror uses the same layout as names, unpack in 0 to 2 and pack in 3 to 5, so with pack
    // set the row length is entry 3 + 1 = 4 in both.
    const int base = pack ? 3 : 0;
    for (int i = 0; i < 3; i++) {
        if (ctx->pixel_store[base + i] == wanted[i]) continue;
        ctx->gl.PixelStorei(names[base + i], wanted[i]);
        ctx->pixel_store[base + i] = wanted[i];
    }
}

void memory_barrier(GL_Context* ctx, GLbitfield bits) {
    // Zero means nothing is pending, so the result of texture_update_barrier can be passed
    // straight in.
    if (bits != 0) ctx->gl.MemoryBarrier(bits);
}

GLbitfield texture_update_barrier(Texture* texture) {
    if (!texture) return 0;
    GL_Texture* t = gl_block<GL_Texture>(texture);
    if (!(t->barrier_bits & GL_BARRIER_UPDATE)) return 0;
    // The pending bit is cleared as it is reported, so a second call returns 0. The caller has to
    // issue the returned barrier, or the need for it is lost.
    t->barrier_bits &= ~u32(GL_BARRIER_UPDATE);
    return GL_TEXTURE_UPDATE_BARRIER_BIT;
}

void invalidate_state_caches(GL_Context* ctx) {
    // Names no GL object can have stand for "unknown", so that a binding of 0 is sent again as well.
    constexpr u32 unknown = ~0u;
    // Render state and the sRGB switch keep their mirrored values; these bits alone make the apply
    // functions send them again.
    ctx->state_unknown = GL_STATE_ALL;
    // Pixel store has no unknown bits, so it uses a value that GL accepts for none of these
    // parameters and that no valid request can match.
    for (i32& v : ctx->pixel_store) v = -1;
    ctx->bound_program = 0;
    for (u32& b : ctx->bound_buffers) b = unknown;
    ctx->bound_vertex_array = 0;
    ctx->draw_framebuffer = unknown;
    ctx->read_framebuffer = unknown;
    std::memset(ctx->bound_samplers, 0, sizeof ctx->bound_samplers);
    std::memset(ctx->bound_textures, 0, sizeof ctx->bound_textures);
    std::memset(ctx->texture_units, 0, sizeof ctx->texture_units);
    for (GL_Bound_Image& image : ctx->bound_images) image = GL_Bound_Image{};
    for (GL_Bound_Storage_Buffer& b : ctx->bound_storage_buffers) b = GL_Bound_Storage_Buffer{};
    ctx->sampler_cache.clear(ctx);
    ctx->vertex_array_cache.clear(ctx);
}

}  // namespace qri
