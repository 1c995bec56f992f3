// GL objects behind render objects: their creation when an Initialize command is replayed and their
// deletion when a Destroy command is, with the GL names kept in each object's backend block.
#include <algorithm>

#include "core/log.h"
#include "qri/backend_gl.h"
#include "qri/context.h"
#include "qri/texture.h"

namespace qri {

// Rows are looked up by the numeric value of Texture_Format, so their order must match that
// enumeration. A row gives the internal format for storage, the format and type for pixel
// transfers, the bits per texel, the shader's image format name and whether texels are integers.
// RG16F has two 16-bit channels, hence 32.
const GL_Format_Info gl_format_info[TEXTURE_FORMAT_COUNT] = {
    {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 32, "rgba8", false},
    {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 64, "rgba16", false},
    {GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, 32, "rgba8ui", true},
    {GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, 64, "rgba16ui", true},
    {GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, 128, "rgba32ui", true},
    {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 64, "rgba16f", false},
    {GL_RGBA32F, GL_RGBA, GL_FLOAT, 128, "rgba32f", false},
    {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 16, "rg8", false},
    {GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 32, "rg16", false},
    {GL_RG8UI, GL_RG_INTEGER, GL_UNSIGNED_BYTE, 16, "rg8ui", true},
    {GL_RG16UI, GL_RG_INTEGER, GL_UNSIGNED_SHORT, 32, "rg16ui", true},
    {GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT, 64, "rg32ui", true},
    {GL_RG16F, GL_RG, GL_HALF_FLOAT, 32, "rg16f", false},
    {GL_RG32F, GL_RG, GL_FLOAT, 64, "rg32f", false},
    {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 8, "r8", false},
    {GL_R16, GL_RED, GL_UNSIGNED_SHORT, 16, "r16", false},
    {GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, 8, "r8ui", true},
    {GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, 16, "r16ui", true},
    {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, 32, "r32ui", true},
    {GL_R16F, GL_RED, GL_HALF_FLOAT, 16, "r16f", false},
    {GL_R32F, GL_RED, GL_FLOAT, 32, "r32f", false},
    {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 32, "", false},
    {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 32, "", false},
};

namespace {

// The length is passed because a string_view need not end in a zero byte. Contexts without
// debugging, or without the ObjectLabel entry point, skip the call.
void label_object(GL_Context* ctx, GLenum identifier, GLuint name, const Label_Private* label) {
    if (!ctx->debug || !ctx->gl.ObjectLabel) return;
    std::string_view text = label_text(label);
    if (text.empty()) return;
    ctx->gl.ObjectLabel(identifier, name, static_cast<GLsizei>(text.size()), text.data());
}

// The block is reset first and its name filled in only once the storage exists, so each early
// return leaves a name of 0, which do_destroy skips and attach treats as no texture.
void initialize_texture(GL_Context* ctx, Texture* texture) {
    const GL_Functions& gl = ctx->gl;
    GL_Texture* block = gl_block<GL_Texture>(texture);
    *block = GL_Texture{};
    GLenum target;
    switch (texture->kind) {
    case Texture_Kind::TEXTURE_1D: target = GL_TEXTURE_1D; break;
    case Texture_Kind::TEXTURE_2D: target = GL_TEXTURE_2D; break;
    case Texture_Kind::TEXTURE_3D: target = GL_TEXTURE_3D; break;
    case Texture_Kind::TEXTURE_CM: target = GL_TEXTURE_CUBE_MAP; break;
    default: return;
    }
    GLuint name = 0;
    gl.CreateTextures(target, 1, &name);
    label_object(ctx, GL_TEXTURE, name, texture->label);
    const GLsizei levels = static_cast<GLsizei>(texture->level_count);
    gl.TextureParameteri(name, GL_TEXTURE_BASE_LEVEL, 0);
    gl.TextureParameteri(name, GL_TEXTURE_MAX_LEVEL, levels - 1);
    const GLenum format = gl_format_info[static_cast<u16>(texture->format)].internal_format;
    const auto w = static_cast<GLsizei>(texture->extent[0]), h = static_cast<GLsizei>(texture->extent[1]),
               d = static_cast<GLsizei>(texture->extent[2]);
    // The storage is the one step that may fail for want of memory. GL_OUT_OF_MEMORY is reported even in a
    // no-error context: flags left by earlier calls are read first, so that the one read after the storage
    // is its own. A refusal fails this texture alone; any other error reported meanwhile loses the device.
    for (int flags = 0; flags < 8 && gl.GetError() != GL_NO_ERROR;) ++flags;
    // The error flag is cleared before making_texture_storage is raised, so an earlier error is
    // not charged to this allocation. GetError is read while making_texture_storage is still up.
    ctx->texture_storage_error.store(false);
    ctx->making_texture_storage.store(true);
    // Cube maps take the default branch: two-dimensional storage on a cube map texture allocates
    // its six faces in one call.
    switch (texture->kind) {
    case Texture_Kind::TEXTURE_1D: gl.TextureStorage1D(name, levels, format, w); break;
    case Texture_Kind::TEXTURE_3D: gl.TextureStorage3D(name, levels, format, w, h, d); break;
    default: gl.TextureStorage2D(name, levels, format, w, h); break;
    }
    const GLenum error = gl.GetError();
    ctx->making_texture_storage.store(false);
    if (error == GL_OUT_OF_MEMORY) {
        core::log_warning("The GPU has no memory for texture '{}' ({} x {} x {}, {} levels, {} bytes); it stays empty",
                          label_text(texture->label), w, h, d, levels, texture->total_bytes);
        // The name without storage is given back at once. storage_failed then makes bind_textures
        // leave the unit empty instead of using the texture.
        gl.DeleteTextures(1, &name);
        texture->storage_failed = true;
        texture->handle = 0;
        return;
    }
    if (ctx->texture_storage_error.load()) mark_device_lost(ctx);
    block->name = name;
    // GL makes views only of immutable storage, so this follows the allocation. GenTextures is
    // used because TextureView needs a name that has no target yet, and CreateTextures would
    // already have set one. The view shares the texels and differs in reading them as sRGB; for a
    // cube map it spans 6 layers.
    if (texture->format == Texture_Format::RGBA_UNORM8) {
        GLuint view = 0;
        gl.GenTextures(1, &view);
        const GLuint layers = texture->kind == Texture_Kind::TEXTURE_CM ? 6 : 1;
        gl.TextureView(view, target, name, GL_SRGB8_ALPHA8, 0, static_cast<GLuint>(levels), 0, layers);
        label_object(ctx, GL_TEXTURE, view, texture->label);
        block->view = view;
    }
    texture->handle = name;
}

// A slot holds two timestamp queries, one for the beginning and one for the end. gl_timers keeps a
// pointer to the block itself, so the block must stay in place until do_destroy takes it off the
// list.
void initialize_timer(GL_Context* ctx, Timer* timer) {
    GL_Timer* block = gl_block<GL_Timer>(timer);
    *block = GL_Timer{};
    block->timer = timer;
    for (Timer_Query_Slot& slot : block->slots) {
        GLuint queries[2] = {};
        ctx->gl.CreateQueries(GL_TIMESTAMP, 2, queries);
        slot.begin_query = queries[0];
        slot.end_query = queries[1];
    }
    ctx->gl_timers.push_back(block);
}

// A null texture gives name 0, which leaves the attachment empty. With a layer only that slice or
// cube face is attached, without one the whole level. The GL name is copied now, so the texture
// must have been initialized before the target.
void attach(const GL_Functions& gl, GLuint framebuffer, GLenum attachment, const Texture* texture, GLint level,
            const std::optional<i64>& layer) {
    GLuint name = texture ? gl_block<GL_Texture>(const_cast<Texture*>(texture))->name : 0;
    if (layer) gl.NamedFramebufferTextureLayer(framebuffer, attachment, name, level, static_cast<GLint>(*layer));
    else gl.NamedFramebufferTexture(framebuffer, attachment, name, level);
}

void initialize_target(GL_Context* ctx, Target* target) {
    const GL_Functions& gl = ctx->gl;
    GL_Target* block = gl_block<GL_Target>(target);
    *block = GL_Target{};
    // The swapchain target borrows the context's default framebuffer and creates none; do_destroy
    // compares against the same name and does not delete it.
    if (target->ctx && target == target->ctx->swapchain_target) {
        block->framebuffer = ctx->default_framebuffer;
        target->handle = ctx->default_framebuffer;
        return;
    }
    GLuint framebuffer = 0;
    gl.CreateFramebuffers(1, &framebuffer);
    label_object(ctx, GL_FRAMEBUFFER, framebuffer, target->label);
    // One texture that serves as both depth and stencil goes to the combined attachment point in a
    // single call.
    if (target->depth && target->depth == target->stencil)
        attach(gl, framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, target->depth, 0, std::nullopt);
    else if (target->depth)
        attach(gl, framebuffer, GL_DEPTH_ATTACHMENT, target->depth, 0, std::nullopt);
    else if (target->stencil)
        attach(gl, framebuffer, GL_STENCIL_ATTACHMENT, target->stencil, 0, std::nullopt);
    for (i64 i = 0; i < target->color_count && i < 8; i++) {
        const Target_Attachment& a = target->colors[i];
        attach(gl, framebuffer, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i), a.texture, static_cast<GLint>(a.level),
               a.layer);
    }
    block->framebuffer = framebuffer;
    target->handle = framebuffer;
}

// The belt heap is recognised by identity with the context's record. ctx->belt.heap must therefore
// be set before the heap is initialized and still be set when it is destroyed, or the mapping is
// neither made nor released.
bool is_belt_heap(const Heap* heap) { return heap->ctx && heap->ctx->belt.heap == heap; }

void initialize_heap(GL_Context* ctx, Heap* heap) {
    const GL_Functions& gl = ctx->gl;
    GL_Heap* block = gl_block<GL_Heap>(heap);
    *block = GL_Heap{};
    GLuint buffer = 0;
    gl.CreateBuffers(1, &buffer);
    label_object(ctx, GL_BUFFER, buffer, heap->label);
    const bool belt = is_belt_heap(heap);
    // GL_DYNAMIC_STORAGE_BIT is in each choice because immutable storage refuses
    // NamedBufferSubData without it.
    GLbitfield flags = GL_DYNAMIC_STORAGE_BIT;
    if (belt) flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT | GL_DYNAMIC_STORAGE_BIT;
    else if (heap->flags & 4) flags = GL_DYNAMIC_STORAGE_BIT | GL_CLIENT_STORAGE_BIT;
    gl.NamedBufferStorage(buffer, static_cast<GLsizeiptr>(heap->size), nullptr, flags);
    // A persistent mapping stays valid while the GPU uses the buffer, and coherent writes need no
    // flush. GL requires its access bits to be among the storage flags given above. belt_memory
    // can be used until do_destroy unmaps the buffer.
    if (belt) {
        ctx->belt_memory = gl.MapNamedBufferRange(buffer, 0, static_cast<GLsizeiptr>(heap->size),
                                                  GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT);
    }
    block->buffer = buffer;
    heap->handle = buffer;
}

// Each buffer holds one frame, and the count is clamped to the size of the block's array. The
// flags decide the direction of mapping: a recorder maps for reading, a replayer for writing. A
// count of 0 gives an empty ring, which do_destroy accepts.
void initialize_ring(GL_Context* ctx, GL_Stream_Ring* ring, i64 count, u64 frame_size, GLbitfield flags) {
    *ring = GL_Stream_Ring{};
    ring->count = std::clamp<i64>(count, 0, GL_MAX_PBOS);
    ctx->gl.CreateBuffers(static_cast<GLsizei>(ring->count), ring->buffers);
    for (i64 i = 0; i < ring->count; i++)
        ctx->gl.NamedBufferStorage(ring->buffers[i], static_cast<GLsizeiptr>(frame_size), nullptr, flags);
}

// GL may give a deleted name to the next buffer. If buffer 12 stayed on record and a new heap
// received 12, bind_buffer would see it as bound and skip the call while GL has nothing there.
void forget_buffer(GL_Context* ctx, GLuint buffer) {
    for (u32& b : ctx->bound_buffers)
        if (b == buffer) b = 0;
    for (GL_Bound_Storage_Buffer& b : ctx->bound_storage_buffers)
        if (b.buffer == buffer) b = GL_Bound_Storage_Buffer{};
}

// A texture name can be on record by unit and kind, by unit alone, and by image unit. Each is
// zeroed so that a later texture with the same name is bound anew.
void forget_texture(GL_Context* ctx, GLuint name) {
    for (auto& unit : ctx->texture_units)
        for (u32& t : unit)
            if (t == name) t = 0;
    for (u32& t : ctx->bound_textures)
        if (t == name) t = 0;
    for (GL_Bound_Image& image : ctx->bound_images)
        if (image.texture == name) image = GL_Bound_Image{};
}

bool same_resource(const Resource& a, const Resource& b) {
    return a.tag == b.tag && (a.tag == Resource_Tag::NONE || a.handle == b.handle);
}

}  // namespace

// Returns a view of one mip level, made on first use and kept until do_destroy removes it with its
// texture. A view of level 3 starts there and has a single level, so a shader finds it as level 0.
// The texture must be two-dimensional with the level in range, which bind_textures checks.
u32 level_view(GL_Context* ctx, Texture* texture, u8 level) {
    for (const GL_Context::Level_View& v : ctx->level_views)
        if (v.texture == texture && v.level == level) return v.name;
    const GL_Texture* block = gl_block<GL_Texture>(texture);
    GLuint view = 0;
    ctx->gl.GenTextures(1, &view);
    ctx->gl.TextureView(view, GL_TEXTURE_2D, block->name, gl_format_info[static_cast<u16>(texture->format)].internal_format,
                        level, 1, 0, 1);
    label_object(ctx, GL_TEXTURE, view, texture->label);
    ctx->level_views.push_back({texture, level, view});
    return view;
}

// A null handle, or a tag without a case here, is ignored. Only programs receive the promise.
void do_initialize(GL_Context* ctx, const Command_Initialize& payload) {
    void* object = payload.resource.handle;
    if (!object) return;
    switch (payload.resource.tag) {
    case Resource_Tag::TEXTURE: initialize_texture(ctx, static_cast<Texture*>(object)); break;
    case Resource_Tag::TIMER: initialize_timer(ctx, static_cast<Timer*>(object)); break;
    case Resource_Tag::TARGET: initialize_target(ctx, static_cast<Target*>(object)); break;
    case Resource_Tag::HEAP: initialize_heap(ctx, static_cast<Heap*>(object)); break;
    case Resource_Tag::PROGRAM: initialize_program(ctx, static_cast<Program*>(object), payload.promise); break;
    case Resource_Tag::RECORDER: {
        auto* recorder = static_cast<Recorder*>(object);
        initialize_ring(ctx, gl_block<GL_Stream_Ring>(recorder), ctx->recorder_pbo_count, recorder->size,
                        GL_MAP_READ_BIT);
        break;
    }
    case Resource_Tag::REPLAYER: {
        auto* replayer = static_cast<Replayer*>(object);
        initialize_ring(ctx, gl_block<GL_Stream_Ring>(replayer), ctx->replayer_pbo_count, replayer->size,
                        GL_MAP_WRITE_BIT);
        break;
    }
    default: break;
    }
}

// Deleted names are also taken out of the bound state, caches and lists that hold them, as a name
// or pointer left there could be mistaken for a later object.
void do_destroy(GL_Context* ctx, const Command_Destroy& payload) {
    const GL_Functions& gl = ctx->gl;
    const Resource& resource = payload.resource;

    // Read-backs of the object in flight lose their buffer; their transfers stay pending.
    for (usize i = 0; i < ctx->pending_downloads.size();) {
        Pending_Download& d = ctx->pending_downloads[i];
        if (!same_resource(d.resource, resource)) {
            i++;
            continue;
        }
        gl.DeleteBuffers(1, &d.buffer);
        forget_buffer(ctx, d.buffer);
        // erase moves the next entry to index i, so i is not advanced here.
        ctx->pending_downloads.erase(ctx->pending_downloads.begin() + static_cast<std::ptrdiff_t>(i));
    }

    void* object = resource.handle;
    if (!object) return;
    switch (resource.tag) {
    case Resource_Tag::TEXTURE: {
        auto* texture = static_cast<Texture*>(object);
        // apply_texture_barriers follows the pointers in both lists, so a destroyed texture must
        // not stay in either.
        for (std::vector<Texture*>* set : {&ctx->written_textures, &ctx->read_textures}) {
            auto it = std::find(set->begin(), set->end(), texture);
            if (it != set->end()) set->erase(it);
        }
        GL_Texture* block = gl_block<GL_Texture>(texture);
        // Level views share the texture's storage, and GL frees that storage only when the last
        // texture referring to it is deleted.
        auto& views = ctx->level_views;
        for (auto it = views.begin(); it != views.end();) {
            if (it->texture != texture) {
                ++it;
                continue;
            }
            forget_texture(ctx, it->name);
            gl.DeleteTextures(1, &it->name);
            it = views.erase(it);
        }
        // Either name may be 0: view for formats without an sRGB view, both when the storage was
        // refused.
        for (GLuint* name : {&block->view, &block->name}) {
            if (*name == 0) continue;
            forget_texture(ctx, *name);
            gl.DeleteTextures(1, name);
            *name = 0;
        }
        break;
    }
    case Resource_Tag::TIMER: {
        GL_Timer* block = gl_block<GL_Timer>(static_cast<Timer*>(object));
        for (Timer_Query_Slot& slot : block->slots) {
            GLuint queries[2] = {slot.begin_query, slot.end_query};
            gl.DeleteQueries(2, queries);
            slot = Timer_Query_Slot{};
        }
        auto it = std::find(ctx->gl_timers.begin(), ctx->gl_timers.end(), block);
        if (it != ctx->gl_timers.end()) ctx->gl_timers.erase(it);
        break;
    }
    case Resource_Tag::TARGET: {
        auto* target = static_cast<Target*>(object);
        GL_Target* block = gl_block<GL_Target>(target);
        if (block->framebuffer != 0 && block->framebuffer != ctx->default_framebuffer) {
            gl.DeleteFramebuffers(1, &block->framebuffer);
            // GL returns to framebuffer 0 when a bound one is deleted. The records follow, so a
            // new framebuffer with the same name is not taken as bound.
            if (ctx->draw_framebuffer == block->framebuffer) ctx->draw_framebuffer = 0;
            if (ctx->read_framebuffer == block->framebuffer) ctx->read_framebuffer = 0;
        }
        block->framebuffer = 0;
        break;
    }
    case Resource_Tag::HEAP: {
        auto* heap = static_cast<Heap*>(object);
        GL_Heap* block = gl_block<GL_Heap>(heap);
        forget_buffer(ctx, block->buffer);
        if (is_belt_heap(heap)) {
            // belt_memory points into the mapping and is void once the buffer is unmapped, so it
            // is nulled here, and the belt's fences are deleted with it.
            gl.UnmapNamedBuffer(block->buffer);
            for (Belt_Fence& fence : ctx->belt_fences) gl.DeleteSync(fence.sync);
            ctx->belt_fences.clear();
            ctx->belt_memory = nullptr;
        }
        gl.DeleteBuffers(1, &block->buffer);
        block->buffer = 0;
        // Cached vertex arrays may name the buffer.
        ctx->vertex_array_cache.clear(ctx);
        ctx->bound_vertex_array = 0;
        break;
    }
    case Resource_Tag::PROGRAM: {
        auto* program = static_cast<Program*>(object);
        GL_Program* block = gl_block<GL_Program>(program);
        if (ctx->bound_program == block->name) ctx->bound_program = 0;
        // A program still being built has shaders to release as well. They are detached only in
        // state 1, and this must happen before block->name is deleted below.
        for (usize i = 0; i < ctx->pending_programs.size(); i++) {
            Pending_Program& p = ctx->pending_programs[i];
            if (p.program != program) continue;
            for (Pending_Shader& s : p.shaders) {
                if (s.shader != 0) {
                    if (p.state == 1) gl.DetachShader(block->name, s.shader);
                    gl.DeleteShader(s.shader);
                }
                s = Pending_Shader{};
            }
            // The promise is settled as FAILED because the entry that carries it is about to be
            // erased, and a waiter would otherwise get no answer from it.
            if (p.promise) p.promise->exchange(FAILED);
            ctx->pending_programs.erase(ctx->pending_programs.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
        if (block->name != 0) gl.DeleteProgram(block->name);
        block->name = 0;
        break;
    }
    case Resource_Tag::RECORDER: {
        auto* recorder = static_cast<Recorder*>(object);
        GL_Stream_Ring* ring = gl_block<GL_Stream_Ring>(recorder);
        // Frames already recorded are delivered before the ring goes. With 3 buffers, read_index 4
        // and write_index 6, buffers 1 and 2 are handed over in that order. Mapping waits for the
        // GPU to finish with the buffer. A failed mapping skips that frame but still advances, so
        // the loop ends.
        while (ring->count > 0 && ring->read_index != ring->write_index) {
            GLuint buffer = ring->buffers[ring->read_index % ring->count];
            if (void* memory = gl.MapNamedBuffer(buffer, GL_READ_ONLY)) {
                if (recorder->callback) recorder->callback(recorder->user_data, memory, recorder->size);
                gl.UnmapNamedBuffer(buffer);
            }
            ring->read_index++;
        }
        gl.DeleteBuffers(static_cast<GLsizei>(ring->count), ring->buffers);
        for (i64 i = 0; i < ring->count; i++)
            if (ctx->bound_buffers[2] == ring->buffers[i]) ctx->bound_buffers[2] = 0;
        *ring = GL_Stream_Ring{};
        break;
    }
    case Resource_Tag::REPLAYER: {
        // Unlike a recorder, a replayer has nothing to deliver, so frames still in the ring are
        // dropped with their buffers.
        GL_Stream_Ring* ring = gl_block<GL_Stream_Ring>(static_cast<Replayer*>(object));
        gl.DeleteBuffers(static_cast<GLsizei>(ring->count), ring->buffers);
        for (i64 i = 0; i < ring->count; i++)
            if (ctx->bound_buffers[3] == ring->buffers[i]) ctx->bound_buffers[3] = 0;
        *ring = GL_Stream_Ring{};
        break;
    }
    default: break;
    }
}

}  // namespace qri
