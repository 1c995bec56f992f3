// Requests: making and queueing reads and writes, waiting for them, withdrawing and disposing them,
// the three jobs, and the two procedures built on requests (UI textures from memory, capture writes).
#include <algorithm>
#include <mutex>
#include <new>

#include "qam/internal.h"
#include "qio/qio.h"

namespace qam {

namespace {

// Appends a new request to the queue with its Future and its job; null (and nothing queued) when
// the Future or the queue's room cannot be had. Frees the record then.
Resource* enqueue(Context* ctx, Resource_Private* r) {
    ctx->mutex.lock();
    Future* f = future_allocate(ctx);
    if (!f) {
        ctx->mutex.unlock();
        return nullptr;
    }
    r->future = f;
    try {
        ctx->queue.push_back(r);
    } catch (const std::bad_alloc&) {
        ctx->mutex.unlock();
        future_free(f);
        return nullptr;
    }
    ctx->request_count.add(1);
    // Queued while the mutex is held, so the request is in the queue before its job can run.
    queue_job(ctx, request_worker_proc);
    ctx->mutex.unlock();
    return r;
}

}  // namespace

Resource* read_file(Context* ctx, std::string_view path, std::string_view handler, u64 flags) {
    Request request;
    request.kind = Request_Kind::Read;
    request.path.assign(path);
    return read_request(ctx, std::move(request), handler, flags);
}

Resource* read_request(Context* ctx, Request request, std::string_view handler, u64 flags) {
    auto* r = new (std::nothrow) Resource_Private();
    if (!r) return nullptr;
    r->request = std::move(request);
    r->flags = flags;
    r->handler = handler;
    if (Resource* handle = enqueue(ctx, r)) return handle;
    delete r;
    return nullptr;
}

Resource* write_file(Context* ctx, std::string_view path, std::string_view handler, void* data, u64 flags) {
    Request request;
    request.kind = Request_Kind::Write;
    request.path.assign(path);
    return write_request(ctx, std::move(request), handler, data, flags);
}

Resource* write_request(Context* ctx, Request request, std::string_view handler, void* data, u64 flags) {
    auto* r = new (std::nothrow) Resource_Private();
    if (!r) return nullptr;
    r->request = std::move(request);
    r->flags = flags & ~u64{1};
    r->handler = handler;

    ctx->rw_mutex.lock();
    for (const Writer& w : ctx->writers) {
        if (w.name.size() != handler.size() || w.name != handler) continue;
        // A RAW request's word is its options, whose bit 0 is part of the width: it never asks the
        // clone to share, so odd widths do not make the request borrow the caller's pixels.
        u64 clone_flags = handler == "RAW" ? flags & ~u64{1} : flags;
        r->data = w.clone ? w.clone(ctx, data, clone_flags) : nullptr;
        r->free = w.free;
        break;
    }
    ctx->rw_mutex.unlock();

    if (Resource* handle = enqueue(ctx, r)) return handle;
    if (r->free && r->data) r->free(ctx, r->data);
    delete r;
    return nullptr;
}

Status resource_status(const Resource* handle) {
    return static_cast<const Resource_Private*>(handle)->future->status.load();
}

i32 resource_error(const Resource* handle) {
    const Future* f = static_cast<const Resource_Private*>(handle)->future;
    return f->status.load() == Status::PENDING ? 0 : f->error.load();
}

void* resource_wait(Resource* handle) {
    auto* r = static_cast<Resource_Private*>(handle);
    Future* f = r->future;
    std::unique_lock lock(f->mutex.mutex);
    f->cond.wait(lock, [f] { return f->status.load() != Status::PENDING; });
    if (f->status.load() != Status::COMPLETED || !r->data) return nullptr;
    if (r->request.kind == Request_Kind::Write) return nullptr;
    return static_cast<Asset*>(r->data)->data;
}

void request_fini(Request* request) {
    // A Read_Again's stream belongs to the worker, which closes it.
    request->path.clear();
    request->path.shrink_to_fit();
}

void dispose(Resource* handle) {
    if (!handle) return;
    auto* r = static_cast<Resource_Private*>(handle);
    Context* ctx = r->future->pool->ctx;

    ctx->mutex.lock();
    auto it = std::find(ctx->queue.begin(), ctx->queue.end(), r);
    if (it != ctx->queue.end()) {
        // No worker took it: withdrawn. Its Future stays PENDING.
        ctx->queue.erase(it);
        ctx->request_mutex.lock();
        ctx->request_count.sub(1);
        ctx->request_cond.signal();
        ctx->request_mutex.unlock();
    }
    ctx->mutex.unlock();

    ctx->dispose_mutex.lock();
    ctx->disposed.push_back(r);
    queue_job(ctx, dispose_worker_proc);
    ctx->dispose_mutex.unlock();
}

bool resource_dispose(Context* ctx, Resource_Private* r) {
    if (r->future->pinned.exchange(true)) return false;  // a worker holds it
    request_fini(&r->request);
    if (r->free) {
        // A write whose clone was never written.
        if (r->data) r->free(ctx, r->data);
    } else if (r->data) {
        auto* asset = static_cast<Asset*>(r->data);
        ctx->asset_mutex.lock();
        if (asset->references.sub(1) == 1) {
            asset->free(ctx, asset->data);
            // Two reads of the same content may have inserted two assets; the map holds the later
            // one. Only this asset's own entry goes.
            auto entry = ctx->assets.find(asset->hash);
            if (entry != ctx->assets.end() && entry->second == asset) ctx->assets.erase(entry);
            delete asset;
        }
        ctx->asset_mutex.unlock();
    }
    future_free(r->future);
    delete r;
    return true;
}

void request_worker_proc(void* data, i64) {
    auto* ctx = static_cast<Context*>(data);
    ctx->mutex.lock();
    if (ctx->queue.empty()) {
        // The request this job was queued for has been withdrawn.
        ctx->mutex.unlock();
        job_done(ctx);
        return;
    }
    Resource_Private* r = ctx->queue.front();
    ctx->queue.pop_front();
    r->future->pinned.exchange(true);
    ctx->mutex.unlock();
    handle_resource(ctx, r);
    job_done(ctx);
}

void retry_worker_proc(void* data, i64) {
    auto* ctx = static_cast<Context*>(data);
    ctx->retry_mutex.lock();
    if (ctx->retry.empty()) {
        ctx->retry_mutex.unlock();
        job_done(ctx);
        return;
    }
    Resource_Private* r = ctx->retry.front();
    ctx->retry.pop_front();
    ctx->retry_mutex.unlock();
    handle_resource(ctx, r);  // still pinned from its first turn
    job_done(ctx);
}

void dispose_worker_proc(void* data, i64) {
    auto* ctx = static_cast<Context*>(data);
    ctx->dispose_mutex.lock();
    for (usize i = 0; i < ctx->disposed.size();) {
        if (resource_dispose(ctx, ctx->disposed[i])) {
            ctx->disposed.erase(ctx->disposed.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            i++;
        }
    }
    if (!ctx->disposed.empty() && !ctx->closing) queue_job(ctx, dispose_worker_proc);
    ctx->dispose_mutex.unlock();
    job_done(ctx);
}

// ---- UI textures from encoded bytes -------------------------------------------------------------

Renderer_Image image_to_renderer_image(const Image* image) {
    Renderer_Image out;
    const Image_Layer* layer = image_first_layer(image);
    if (!layer) return out;
    Channel_Kind kind = Channel_Kind::NONE;
    // 16-bit PNGs (read at full precision for heightmaps) reach the interface as the 8-bit pictures
    // they were before: the high byte of each sample.
    bool narrow = false;
    switch (layer->format) {
    case Image_Format::SRGBA:
    case Image_Format::RGBA_UNORM8: kind = Channel_Kind::RGBA; break;
    case Image_Format::R_UNORM8: kind = Channel_Kind::R; break;
    case Image_Format::RG_UNORM8: kind = Channel_Kind::RG; break;
    case Image_Format::R_F16: kind = Channel_Kind::RF16; break;
    case Image_Format::RG_F16: kind = Channel_Kind::RGF16; break;
    case Image_Format::RGBA_F16: kind = Channel_Kind::RGBAF16; break;
    case Image_Format::RGBA_UNORM16: kind = Channel_Kind::RGBA, narrow = true; break;
    case Image_Format::R_UNORM16: kind = Channel_Kind::R, narrow = true; break;
    case Image_Format::RG_UNORM16: kind = Channel_Kind::RG, narrow = true; break;
    default: return out;
    }
    out.width = static_cast<i32>(layer->size.width);
    out.height = static_cast<i32>(layer->size.height);
    out.channels = kind;
    if (narrow) {
        out.data.resize(layer->data.size() / 2);
        for (usize i = 0; i < out.data.size(); i++) out.data[i] = layer->data[2 * i + 1];
    } else {
        out.data.assign(layer->data.begin(), layer->data.end());
    }
    return out;
}

Texture_Result create_texture_from_memory(Texture_Renderer* renderer, std::span<const u8> bytes, i64 filter,
                                          i64 wrap) {
    Context* ctx = renderer->qam_ctx;
    qio::Mount* mem_mount = ctx->qio_ctx ? ctx->qio_ctx->mem_mount : nullptr;
    if (!mem_mount) return {};
    auto* mem = static_cast<qio::Mem_FS*>(mem_mount->instance);

    mem->lock.lock();
    auto [path, linked] = qio::mem_fs_link_unlocked(mem, bytes, false);
    mem->lock.unlock();
    if (!linked) return {};

    // Flags 3: the layers made ready for the GPU (bit 0 only keeps these reads apart in the map).
    Resource* handle = read_file(ctx, fmt::format("{}://{}", mem_mount->label, path), "", 3);
    if (!handle) {
        // Never opened, so never removed by a close: take the link back before the bytes go away.
        mem_mount->lock.lock();
        if (mem_mount->operations->remove) mem_mount->operations->remove(mem_mount, path);
        mem_mount->lock.unlock();
        return {};
    }

    void* object = resource_wait(handle);
    // Only an image reader's object is an image.
    auto* r = static_cast<Resource_Private*>(handle);
    const Image* image = nullptr;
    if (object && static_cast<Asset*>(r->data)->free == image_free_untyped) image = static_cast<const Image*>(object);
    bool has_layer = image_first_layer(image) != nullptr;
    Renderer_Image converted = image_to_renderer_image(image);
    dispose(handle);
    if (!has_layer || !renderer->texture_create) return {};

    return renderer->texture_create(renderer->backend_ctx, converted, filter, wrap, "");
}

// ---- Capture writes -----------------------------------------------------------------------------

std::optional<Image_Format> image_format_for_texture(std::string_view texture_format) {
    // The depth formats are four bytes per texel: 24 bits of depth with 8 of stencil, or a float.
    if (texture_format == "D24_S8") return Image_Format::R_U32;
    if (texture_format == "D32F") return Image_Format::R_F32;
    return core::enum_from_name<Image_Format>(texture_format);
}

void capture_write_image(Capture_Target* target, std::span<const u8> pixels) {
    Capture_Slot* slot = nullptr;
    for (Capture_Slot& s : target->slots) {
        if (!s.request) {
            slot = &s;
            break;
        }
    }
    std::optional<Image_Format> format = image_format_for_texture(target->texture_format);
    Image* image = slot && format ? image_new("main") : nullptr;
    // The pixels are borrowed here; the request's clone copies them, since the transfer buffer they
    // live in is released as soon as this callback returns.
    if (!image || !image_add_layer(image, "main", *format, target->size, pixels, Layer_Data_Mode::BORROW)) {
        // No free slot, a format without an image equivalent, or pixels that do not fill the layer:
        // an image without a layer is never handed to a writer.
        image_free(image);
        target->pending_downloads.sub(1);
        return;
    }
    slot->image = image;

    u64 flags = 0;
    if (slot->writer == "RAW") {
        flags = raw_options_to_flags(RAW_Options{static_cast<u16>(target->size.width),
                                                 static_cast<u16>(target->size.height), *format, 0});
    }
    slot->request = write_file(target->qam_ctx, slot->path, slot->writer, image, flags);
    if (slot->request) {
        slot->request_path = slot->path;
    } else {
        image_free(image);
        slot->image = nullptr;
    }
    target->pending_downloads.sub(1);
}

}  // namespace qam
