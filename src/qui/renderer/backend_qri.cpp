/*
 * Draws the UI's draw list through the render interface and offers that as a table of functions,
 * with each texture held in a slot of a fixed pool. Within a frame, begin resizes and clears the
 * window target, texture references and links hand out frame ids, and end uploads the list, splits
 * it into draws by texture id, executes and presents. Frame ids and borrowed slots last until that
 * end, so a texture has to be referenced again in each frame that draws it. Upload promises
 * collect in one group on the context and are retired at later ends. Init unwinds through the same
 * teardown that ends a full run, so teardown accepts a partly built context.
 */
#include "qui/renderer/backend_qri.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/log.h"
#include "qri/heap.h"
#include "qri/qri.h"
#include "qri/technique.h"

namespace qui::renderer {

namespace {

const std::vector<std::string> module_folders{"simulator/modules", "render/modules", "terrain/modules"};
const std::vector<std::string> technique_folders{"simulator/techniques", "render/techniques", "terrain/techniques"};

// A Texture handle is the address of its slot inside the context, so it means nothing once the
// context is gone, and after a destroy the same address can serve a new texture.
Qri_Backend_Context* as_ctx(void* ctx) { return static_cast<Qri_Backend_Context*>(ctx); }
Qri_Texture_Slot* as_slot(Texture t) { return reinterpret_cast<Qri_Texture_Slot*>(t); }
Texture as_texture(Qri_Texture_Slot* s) { return reinterpret_cast<Texture>(s); }

// Position of a slot in the pool, or -1 when the pointer lies outside it; freeing and updating use
// the -1 to ignore such handles. A pointer to the fourth slot gives 3.
i32 slot_index(const Qri_Backend_Context& c, const Qri_Texture_Slot* s) {
    const std::ptrdiff_t i = s - c.slots.data();
    return i >= 0 && i < QRI_TEXTURE_SLOTS ? i32(i) : -1;
}

// First fit, or -1 when the pool is full. The slot is not marked here: the caller sets its bit
// once it is sure to use it.
i32 lowest_free_slot(const Qri_Backend_Context& c) {
    for (i32 i = 0; i < QRI_TEXTURE_SLOTS; ++i)
        if (!c.slots_used.test(usize(i))) return i;
    return -1;
}

// NONE, and a value that matches no case, end up as 8-bit RGBA, so there is no failure to check
// for.
qri::Texture_Format texture_format(Channel_Kind kind) {
    using F = qri::Texture_Format;
    switch (kind) {
    case Channel_Kind::R: return F::R_UNORM8;
    case Channel_Kind::RG: return F::RG_UNORM8;
    case Channel_Kind::RGBA: return F::RGBA_UNORM8;
    case Channel_Kind::RF16: return F::R_F16;
    case Channel_Kind::RGF16: return F::RG_F16;
    case Channel_Kind::RGBAF16: return F::RGBA_F16;
    case Channel_Kind::NONE: break;
    }
    return F::RGBA_UNORM8;
}

// Frees a slot: its render-interface texture is destroyed when the slot owns one (the texture lives on
// until the GPU no longer uses it).
void texture_pool_free(Qri_Backend_Context& c, Qri_Texture_Slot* s) {
    const i32 i = slot_index(c, s);
    if (i < 0) return;
    // A borrowed texture is only forgotten, since its owner still uses it.
    if (s->owned && s->texture) qri::destroy_texture(s->texture);
    // Clearing the bit and the contents together keeps the pool's rule: a slot without its bit
    // holds no texture and can be handed out again.
    c.slots_used.reset(usize(i));
    *s = Qri_Texture_Slot{};
}

// Gives every borrowed slot back and forgets the frame's texture list.
void release_borrowed(Qri_Backend_Context& c) {
    for (i32 i = 0; i < QRI_TEXTURE_SLOTS; ++i)
        if (c.slots_used.test(usize(i)) && !c.slots[usize(i)].owned) texture_pool_free(c, &c.slots[usize(i)]);
    // The list points into the slots just freed, so it has to be emptied with them.
    c.frame_textures = {};
    c.frame_texture_count = 0;
}

// Records the upload of the transfer's first `length` bytes into the buffer; the promise, or nil when
// nothing could be recorded (the transfer's bytes are then given back).
qri::Promise upload_buffer(qri::Context* ctx, qri::Buffer* buffer, qri::Transfer* transfer, u64 length) {
    // One hold of the context's mutex covers the promise, the command and the counters, which is
    // why the promise is made with the unlocked variant.
    ctx->mutex.lock();
    qri::Promise promise = qri::promise_create_unlocked(ctx);
    auto* cmd = promise ? qri::reserve<qri::Command_Transfer>(ctx, qri::Command_Kind::UPLOAD,
                                                              std::source_location::current())
                        : nullptr;
    if (!cmd) {
        // No command will ever complete this promise, so it goes straight back to its pool while
        // the mutex is still held.
        if (promise) qri::pool_free(&ctx->promise_pool, promise);
        ctx->mutex.unlock();
        qri::release_transfer(transfer);
        return nullptr;
    }
    cmd->transfer = transfer;
    // A heap that grew since the buffer was made holds its bytes now (the old one is destroyed).
    cmd->resource = qri::Resource::of(qri::current_heap(buffer->heap));
    // The target is the whole heap, so the region starts at the buffer's own offset within it. A
    // buffer at offset 4096 with 1200 bytes staged writes heap bytes 4096 to 5295.
    cmd->region = qri::Resource_Region::of(qri::Heap_Subregion{buffer->offset, 0, length});
    transfer->promise = promise;
    ctx->stat_upload_bytes[0] += length;
    ctx->stat_uploads[0] += 1;
    ctx->mutex.unlock();
    return promise;
}

// Copies up to `bytes` bytes into a staging transfer of the buffer and records its upload, also when
// there is nothing to copy (the frame then still has pending work, so the render interface presents it);
// returns the bytes that will reach the buffer.
u64 stage_buffer(Qri_Backend_Context& c, qri::Buffer* buffer, const void* data, u64 bytes) {
    // Every failure here returns 0, which the caller reads as "nothing to draw" for the vertex
    // words.
    if (!buffer) return 0;
    qri::Transfer_Memory m = qri::create_buffer_transfer(buffer);
    if (!m.transfer) return 0;
    // Null data counts as zero bytes, and data larger than the staging memory is cut to fit.
    const u64 n = data ? std::min<u64>(bytes, m.bytes.size()) : 0;
    if (n > 0) std::memcpy(m.bytes.data(), data, n);
    qri::Promise p = upload_buffer(c.qri_ctx, buffer, m.transfer, n);
    if (!p) return 0;
    // The group keeps the promise until a later frame end finds it ready.
    qri::promise_group_add(&c.promises, p);
    return n;
}

// Writes the 16 values of a 4 x 4 matrix uniform; its register is marked changed only when a value
// differs from the stored one.
void write_matrix(qri::Program* program, std::string_view name, const f32 (&values)[16]) {
    // The first uniform of that name decides. An unknown name, or a uniform whose register index
    // is out of range, leaves the program untouched.
    for (const qri::Uniform& u : program->uniforms) {
        if (u.name != name) continue;
        if (u.register_ < 0 || u.register_ >= i64(program->registers.size())) return;
        u8* data = program->registers[usize(u.register_)].data;
        bool changed = false;
        for (usize i = 0; i < 16 && !changed; ++i) {
            f32 old;
            // Registers are raw bytes, so each stored float is copied out before it is compared.
            std::memcpy(&old, data + 4 * i, 4);
            changed = old != values[i];
        }
        if (!changed) return;
        std::memcpy(data, values, sizeof values);
        const u64 r = u64(u.register_);
        // One bit per register, 64 to a word: register 70 sets bit 6 of word 1.
        program->dirty_registers[r / 64] |= u64{1} << (r % 64);
        return;
    }
}

void qri_fini(void* ctx);

// Shared start-up. With a table the render interface runs on that back end and `options.backend`
// is not read; without one, `options.backend` selects it. The hook runs before the "qui" technique
// is looked up, so what it does to the context is already in place for that lookup.
Backend_Init_Result init_impl(const Backend_Options& options, const qri::Backend* table,
                              void (*after_start)(qri::Context*)) {
    // Teardown frees with the allocator current at that time, so init and fini must run under the
    // same one.
    const core::Allocator allocator = core::context().allocator;
    void* mem = core::mem_alloc(sizeof(Qri_Backend_Context), alignof(Qri_Backend_Context), allocator);
    if (!mem) return {nullptr, false};
    auto* c = new (mem) Qri_Backend_Context{};
    c->window = options.window;
    // Done before the first exit through teardown, which finishes the group unconditionally.
    qri::promise_group_init(&c->promises);

    auto* qri_ctx = static_cast<qri::Context*>(options.user);
    if (!qri_ctx) {
        core::log_error("The render-interface UI back end needs the render-interface context as its user pointer");
        qri_fini(c);
        return {nullptr, false};
    }
    qri::Backend_Options o;
    o.debug = true;
    o.window = options.window;
    o.qts_ctx = options.qts_ctx;
    o.qio_ctx = options.qio_ctx;
    const bool started = table ? qri::init_with_backend(qri_ctx, *table, module_folders, technique_folders, o)
                               : qri::init(qri_ctx, options.backend, module_folders, technique_folders, o);
    if (!started) {
        qri_fini(c);
        return {nullptr, false};
    }
    // From here on a failure shuts the render interface down again.
    c->qri_ctx = qri_ctx;
    if (after_start) after_start(qri_ctx);

    // The technique, its configuration and its program are all picked under one hold of the
    // hot-reload mutex.
    qri_ctx->hot_reload_event.mutex.lock();
    auto it = qri_ctx->techniques.find(std::string_view("qui"));
    qri::Technique* technique = it == qri_ctx->techniques.end() ? nullptr : it->second;
    if (!technique) {
        std::fprintf(stdout, "Could not find technique: '%s'\n", "qui");
        std::fflush(stdout);
    } else if (qri::Technique_Configuration* config = technique->configurations.lookup("FOR_MAIN")) {
        // The program need not be built yet; each frame end asks whether it is ready. A missing
        // technique or configuration leaves the pointer null, and init then fails.
        c->program = qri::technique_configuration_get_program(*config, 0);
    }
    qri_ctx->hot_reload_event.mutex.unlock();
    if (!c->program) {
        qri_fini(c);
        return {nullptr, false};
    }

    c->index_buffer = qri::create_buffer(qri_ctx, qri::HEAP_GEOMETRY, QRI_INDEX_BUFFER_BYTES);
    // Not attempted when the index buffer failed; the check below handles both cases.
    c->storage_buffer = c->index_buffer ? qri::create_buffer(qri_ctx, 0, QRI_STORAGE_BUFFER_BYTES) : nullptr;
    if (!c->index_buffer || !c->storage_buffer) {
        qri_fini(c);
        return {nullptr, false};
    }
    return {c, true};
}

Backend_Init_Result qri_init(const Backend_Options& options) { return init_impl(options, nullptr, nullptr); }

// Order matters: slots, buffers and promises belong to the render interface, so they are given
// back before it shuts down.
void qri_fini(void* ctx) {
    Qri_Backend_Context* c = as_ctx(ctx);
    if (!c) return;
    release_borrowed(*c);
    if (c->index_buffer) qri::destroy_buffer(c->index_buffer);
    if (c->storage_buffer) qri::destroy_buffer(c->storage_buffer);
    c->index_buffer = c->storage_buffer = nullptr;
    qri::promise_group_fini(&c->promises);
    // Set only after a successful start, so a context whose start failed does not shut down
    // something that never ran.
    if (c->qri_ctx) qri::fini(c->qri_ctx);
    // The context was built with placement new in allocator memory, so its destructor is called by
    // hand before the memory is freed.
    c->~Qri_Backend_Context();
    core::mem_free(c, core::context().allocator);
}

bool qri_begin(void* ctx, std::array<i32, 2> size, std::array<f32, 4> clear) {
    Qri_Backend_Context* c = as_ctx(ctx);
    qri::Context* q = c->qri_ctx;
    // Negative sizes become 0: -5 x 600 is treated as 0 x 600.
    const std::array<u32, 2> wanted{u32(std::max(size[0], 0)), u32(std::max(size[1], 0))};
    // The target is touched only when the size differs from the last one seen. Target, texture and
    // the texture's first level all carry the size and are changed together under the mutex.
    if (wanted != c->size) {
        q->mutex.lock();
        if (q->swapchain_target) {
            q->swapchain_target->size[0] = wanted[0];
            q->swapchain_target->size[1] = wanted[1];
        }
        if (q->swapchain_texture) {
            q->swapchain_texture->extent[0] = wanted[0];
            q->swapchain_texture->extent[1] = wanted[1];
            q->swapchain_texture->levels[0].extent[0] = wanted[0];
            q->swapchain_texture->levels[0].extent[1] = wanted[1];
        }
        q->mutex.unlock();
        c->size = wanted;
    }
    if (!q->swapchain_target) return false;
    const u32 draw_buffers[] = {0};
    const qri::Color_RGBA colors[] = {{clear[0], clear[1], clear[2], clear[3]}};
    // Recorded now, ahead of the draws that the frame end records, so the UI lands on top of the
    // cleared colour.
    qri::clear_target(q->swapchain_target, draw_buffers, qri::attachment_bit(qri::Target_Attachment_Kind::COLOR0),
                      colors);
    return true;
}

bool qri_end(void* ctx, Draw_List* dl) {
    Qri_Backend_Context* c = as_ctx(ctx);
    qri::Context* q = c->qri_ctx;

    // 1. Uploads of earlier frames that completed are retired.
    qri::promise_group_all_ready(&c->promises);

    // 2. Vertex words and primitive records through staging transfers; the draw counts only the words
    //    that were uploaded.
    const i64 len = dl ? std::clamp<i64>(dl->vertex_len, 0, i64(dl->sorted_vertex_buffer.size())) : 0;
    // Lengths from the draw list are clamped to its buffers: a negative one becomes 0, one past
    // the end becomes the buffer's size.
    const i64 bytes = dl ? std::clamp<i64>(dl->primitive_size, 0, i64(dl->primitive_buffer.size())) : 0;
    // Staged bytes are turned back into whole words. 300 words ask for 1200 bytes; if the staging
    // memory held only 1000, 250 words would be drawn.
    const u64 words = stage_buffer(*c, c->index_buffer, dl ? dl->sorted_vertex_buffer.data() : nullptr, u64(len) * 4) / 4;
    stage_buffer(*c, c->storage_buffer, dl ? dl->primitive_buffer.data() : nullptr, u64(bytes));

    // 3. The draw, once the program is built.
    const qri::Program_Evaluation e = qri::technique_program_evaluate(q, *c->program);
    qri::Target* target = q->swapchain_target;
    // While the program is not ready the frame still executes, showing the clear colour without
    // UI.
    if (e.ready && e.program && target) {
        const f32 w = f32(target->size[0]), h = f32(target->size[1]);
        // Maps pixels with the origin at the top left to clip space, stored column by column: x' =
        // 2x/w - 1 and y' = 1 - 2y/h. For 800 x 600, (0, 0) goes to (-1, 1) and (800, 600) to (1,
        // -1).
        const f32 proj[16] = {2.0f / w, 0, 0, 0, 0, -2.0f / h, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1};
        write_matrix(e.program, "u_proj", proj);

        qri::Draw_State state = qri::default_draw_state;
        state.viewports[0] = qri::Viewport{0, 0, w, h};
        qri::Blend_State& blend = state.blend[0];
        blend.enabled = true;
        blend.color_src = blend.alpha_src = 6;  // source alpha
        blend.color_dst = blend.alpha_dst = 7;  // one minus source alpha
        blend.color_equation = blend.alpha_equation = 0;  // add

        qri::Vertex_Input input{};
        input.index_buffer = c->index_buffer;
        input.index_kind = qri::Index_Kind::U32;
        qri::Buffer_Descriptor storage{};
        storage.buffer = c->storage_buffer;
        storage.access.access = qri::VALUE_ACCESS_READ;
        // The whole requested size is bound, not just the bytes this frame uploaded.
        storage.length = c->storage_buffer->requested_size;
        const u32 draw_buffers[] = {0};
        // One draw per run of words that samples one frame texture, that texture bound to the sampler.
        qri_draw_runs({dl ? dl->sorted_vertex_buffer.data() : nullptr, usize(words)},
                      {dl ? dl->primitive_buffer.data() : nullptr, usize(bytes)}, c->runs);
        // Runs are drawn in word order, which keeps later UI blended over earlier UI.
        for (const Qri_Draw_Run& run : c->runs) {
            // Frame ids start at 2, so id 2 is entry 0 of the frame's list. A run without a
            // texture has id 0, gives -2 and is drawn with no texture bound.
            const i32 slot = i32(run.texture) - 2;
            const bool sampled = slot >= 0 && slot < c->frame_texture_count;
            const qri::Texture_Descriptor texture =
                sampled ? qri::Texture_Descriptor{c->frame_textures[usize(slot)]->texture,
                                                  c->frame_textures[usize(slot)]->sampler}
                        : qri::Texture_Descriptor{};
            qri::draw(target, e.program, draw_buffers, run.count, run.first, state, input, {&storage, 1},
                      {&texture, sampled ? 1u : 0u});
        }
    }

    // 4. The frame: everything recorded goes to the GPU in recording order, then it is presented.
    const bool ok = qri::execute(q);

    // 5. Borrowed textures last one frame.
    release_borrowed(*c);
    return ok;
}

void qri_texture_update(void* ctx, Texture t, const Image& image);

Texture_Create_Result qri_texture_create(void* ctx, Texture_Filter filter, Texture_Wrap wrap, std::string_view label,
                                         const Image& image) {
    Qri_Backend_Context* c = as_ctx(ctx);
    if (image.width <= 0 || image.height <= 0) {
        core::log_error("Cannot create a texture of {}x{} pixels", image.width, image.height);
        return {nullptr, false};
    }
    qri::Sampler_State sampler{};
    // The same values appear in `qri_default_sampler`, which therefore means nearest filtering
    // without repeat.
    sampler.min_filter = sampler.mag_filter = filter == Texture_Filter::NEAREST ? 0 : 1;
    sampler.wrap_s = sampler.wrap_t = sampler.wrap_r = wrap == Texture_Wrap::REPEAT ? 0 : 2;
    sampler.max_lod = 1000.0f;

    // A texture made without pixels is one to be drawn into (the home screen's thumbnail atlas): it can
    // be a render target's attachment. Either kind can still be uploaded to.
    const qri::Texture_Usage usage = image.data.empty() ? qri::Texture_Usage::ATTACHMENT : qri::Texture_Usage::DYNAMIC;
    qri::Texture* texture = qri::create_texture(c->qri_ctx, u32(image.width), u32(image.height),
                                                texture_format(image.channels), usage, 1, label);
    if (!texture) return {nullptr, false};
    const i32 i = lowest_free_slot(*c);
    if (i < 0) {
        // The texture was made before a slot was sought, so a full pool has to destroy it again.
        qri::destroy_texture(texture);
        return {nullptr, false};
    }
    Qri_Texture_Slot& s = c->slots[usize(i)];
    c->slots_used.set(usize(i));
    s.owned = true;
    s.texture = texture;
    s.sampler = sampler;
    if (!image.data.empty()) qri_texture_update(c, as_texture(&s), image);
    return {as_texture(&s), true};
}

void qri_texture_destroy(void* ctx, Texture t) {
    Qri_Backend_Context* c = as_ctx(ctx);
    // A null handle is ignored. For a borrowed slot this ends the loan and leaves the texture
    // alive.
    if (Qri_Texture_Slot* s = as_slot(t)) texture_pool_free(*c, s);
}

void qri_texture_update(void* ctx, Texture t, const Image& image) {
    Qri_Backend_Context* c = as_ctx(ctx);
    Qri_Texture_Slot* s = as_slot(t);
    // A null or foreign handle, or a slot without a texture, makes the update a silent no-op.
    if (!s || slot_index(*c, s) < 0 || !s->texture) return;
    qri::Transfer_Memory m = qri::create_texture_transfer(s->texture);
    if (!m.transfer) return;
    // At most what the staging transfer holds; bytes the image does not cover are zero, never whatever
    // the staging memory held before.
    const usize n = std::min(image.data.size(), m.bytes.size());
    if (n > 0) std::memcpy(m.bytes.data(), image.data.data(), n);
    // With 300 image bytes and 400 staging bytes, the last 100 are cleared.
    if (n < m.bytes.size()) std::memset(m.bytes.data() + n, 0, m.bytes.size() - n);
    const qri::Transfer_Result r = qri::upload_texture(s->texture, m.transfer);
    if (!r.ok) {
        // A refused upload did not take over the transfer, so it is released here.
        qri::release_transfer(m.transfer);
        return;
    }
    qri::promise_group_add(&c->promises, r.promise);
}

// Gives the texture its id for this frame. Asking again in the same frame returns the same id, so
// repeated use costs one entry; a full list or a null handle fails with id 0.
Texture_Id_Result qri_texture_reference(void* ctx, Texture t) {
    Qri_Backend_Context* c = as_ctx(ctx);
    Qri_Texture_Slot* s = as_slot(t);
    if (!s) return {0, false};
    for (i32 i = 0; i < c->frame_texture_count; ++i)
        if (c->frame_textures[usize(i)] == s) return {Texture_Id(2 + i), true};
    if (c->frame_texture_count >= QRI_FRAME_TEXTURES) return {0, false};
    c->frame_textures[usize(c->frame_texture_count)] = s;
    // The id uses the count before the increment: the first texture gets 2, the second 3.
    return {Texture_Id(2 + c->frame_texture_count++), true};
}

// The result is the render-interface texture itself, the same kind of handle that
// `qri_texture_link` takes.
uintptr_t qri_texture_handle(void*, Texture t) {
    Qri_Texture_Slot* s = as_slot(t);
    return s ? reinterpret_cast<uintptr_t>(s->texture) : 0;
}

Texture_Id_Result qri_texture_link(void* ctx, uintptr_t handle) {
    Qri_Backend_Context* c = as_ctx(ctx);
    auto* texture = reinterpret_cast<qri::Texture*>(handle);
    if (!texture) return {0, false};
    // A texture already in the pool, owned or borrowed, keeps its slot and with it its own
    // sampler; a second slot would give it a second frame id.
    for (i32 i = 0; i < QRI_TEXTURE_SLOTS; ++i)
        if (c->slots_used.test(usize(i)) && c->slots[usize(i)].texture == texture)
            return qri_texture_reference(c, as_texture(&c->slots[usize(i)]));
    const i32 i = lowest_free_slot(*c);
    if (i < 0) return {0, false};
    c->slots_used.set(usize(i));
    c->slots[usize(i)] = Qri_Texture_Slot{texture, qri_default_sampler(), false};
    const Texture_Id_Result r = qri_texture_reference(c, as_texture(&c->slots[usize(i)]));
    if (!r.ok) {
        // The frame list was full, so the new slot is given back at once; being borrowed, its
        // texture survives.
        texture_pool_free(*c, &c->slots[usize(i)]);
        return {0, false};
    }
    return r;
}

// The texture id a vertex word's record names (0 for kinds that sample none, or a record outside the
// uploaded bytes).
Texture_Id word_texture(Vertex word, std::span<const u8> records) {
    const Prim_Kind kind = Prim_Kind(word & 0x3Fu);
    // The low 6 bits are the kind, and bits 8 and up the record's position in 4-byte units: 0x1403
    // is kind 3 with its record at unit 20.
    const u64 record = u64(word >> 8);
    u64 field = 0;
    // Units from the record's start to its texture id. For a textured rectangle at unit 20 the id
    // sits at byte (20 + 9) * 4 = 116, so at least 120 record bytes are needed.
    if (kind == Prim_Kind::Rect_Textured) field = 9;
    else if (kind == Prim_Kind::Vertex_Textured) field = 5;
    else return 0;
    const u64 at = (record + field) * 4;
    if (at + 4 > records.size()) return 0;
    u32 id = 0;
    std::memcpy(&id, records.data() + at, 4);
    return id;
}

}  // namespace

// Splits the words into consecutive runs that each need at most one frame texture. Triangles with
// texture ids 0, 2, 0, 3, 3 give two runs: words 0 to 8 with texture 2 and words 9 to 14 with
// texture 3.
void qri_draw_runs(std::span<const Vertex> words, std::span<const u8> records, std::vector<Qri_Draw_Run>& runs) {
    runs.clear();
    if (words.empty()) return;
    Qri_Draw_Run run;
    for (usize t = 0; t + 3 <= words.size(); t += 3) {
        // The third word of a triangle speaks for all three.
        const Texture_Id id = word_texture(words[t + 2], records);
        // Ids below 2 are not frame textures, so such triangles join the current run whatever it
        // samples.
        if (id >= 2) {
            // A run that has no texture yet adopts the first one it meets; only a second,
            // different texture starts a new run.
            if (run.texture != 0 && run.texture != id) {
                runs.push_back(run);
                run = Qri_Draw_Run{u32(t), 0, 0};
            }
            run.texture = id;
        }
        run.count += 3;
    }
    // A last partial triangle draws nothing; it stays with the last run.
    run.count = u32(words.size()) - run.first;
    runs.push_back(run);
}

// Sampler for linked textures, which arrive as a bare handle without filter or wrap settings.
qri::Sampler_State qri_default_sampler() {
    qri::Sampler_State s{};
    s.min_filter = s.mag_filter = 0;
    s.wrap_s = s.wrap_t = s.wrap_r = 2;
    s.max_lod = 1000.0f;
    return s;
}

Backend_Init_Result qri_backend_init_with(const Backend_Options& options, const qri::Backend& table,
                                          void (*after_start)(qri::Context*)) {
    return init_impl(options, &table, after_start);
}

// Filled by position, so the order here must match the order of the members of `Backend`.
const Backend qri_backend = {
    qri_init,
    qri_fini,
    qri_begin,
    qri_end,
    qri_texture_create,
    qri_texture_destroy,
    qri_texture_update,
    qri_texture_reference,
    qri_texture_handle,
    qri_texture_link,
};

}  // namespace qui::renderer
