// The worker-side body of one request: open the stream, send it round the retry list while its mount
// says it is not ready, choose the reader or writer, share loaded objects by content key, and complete
// the Future.
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "qam/internal.h"
#include "qio/qio.h"
#include "qio/replace_file.h"

namespace qam {

namespace {

constexpr u64 HASH_CHUNK = 262144;

qio::Stream* open_stream(Context* ctx, std::string_view path, u8 flags) {
    if (!ctx->qio_ctx) return nullptr;
    qio::Resolved_Path resolved = qio::resolve_path(ctx->qio_ctx, path);
    if (!resolved.ok) return nullptr;
    auto [stream, ok] = qio::stream_open_file_on(ctx->qio_ctx, resolved.mount, resolved.rest, flags);
    return ok ? stream : nullptr;
}

// A write goes to a temporary file of its own beside the target (the file system's replacement, as the
// saves use it) and takes the target's place only once every byte has reached it: a refused or failed
// write leaves a file already at the target as it was. Only a mount that cannot rename at all is
// written in place; a temporary file that cannot be made fails the write with the system's reason.
struct Write_Target {
    qio::Replacement replacement;
    bool in_place = false;
};

qio::Stream* open_write_stream(Context* ctx, std::string_view path, Write_Target* w) {
    if (!ctx->qio_ctx) return nullptr;
    qio::Resolved_Path resolved = qio::resolve_path(ctx->qio_ctx, path);
    if (!resolved.ok) return nullptr;
    const qio::Replace_Result begun = qio::replacement_begin(resolved.mount, resolved.rest, &w->replacement);
    if (!begun.ok) {
        errno = begun.error;
        return nullptr;
    }
    qio::Replacement& r = w->replacement;
    w->in_place = r.temporary.empty();
    u8 flags = qio::File_Flag::WRITE | qio::File_Flag::CREATE;
    // In place, a file that was there before is never removed for a failure; a new one is.
    if (w->in_place && !qio::query_path(r.mount, r.target).ok) flags |= qio::Stream_Flag::REMOVE_ON_FAILURE;
    auto [stream, ok] =
        qio::stream_open_file_on(ctx->qio_ctx, r.mount, w->in_place ? r.target : r.temporary, flags);
    if (ok) return stream;
    const i32 error = errno;
    qio::replacement_abandon(&r);
    errno = error;
    return nullptr;
}

// A mount without a `ready` procedure has nothing to wait for.
bool stream_ready(qio::Stream* s) {
    const qio::Mount_Operations* ops = s->mount->operations;
    return !ops->ready || ops->ready(s->mount, s->file);
}

// Ends a write on its stream. The stream's pages go to the file before it is closed, so that the reason
// of a failed write-back can still be read from the stream. The write counts as complete only when every
// byte reached the file, and the temporary file takes the target's place only then; otherwise it goes
// and a file already at the target is left as it was. `*error` gets the system's reason for a failure
// when one is known (errno), else stays as it was.
Status finish_write(qio::Stream* stream, Write_Target* target, Status status, i32* error) {
    if (status == Status::COMPLETED && stream->good) qio::stream_flush(stream);
    const bool good = stream->good;
    const i32 stream_error = stream->error;
    qio::Mount* mount = stream->mount;
    const u8 stream_flags = stream->flags;
    const std::string path = stream->path;
    const bool closed = qio::stream_close(stream);
    if (status == Status::COMPLETED && !(good && closed)) status = Status::MALFORMED;
    if (target->in_place) {
        // A new file written in place whose stream was still good at its close was not removed by the
        // close; its data is lost all the same (the driver could not store it at close).
        if (good && !closed && (stream_flags & qio::Stream_Flag::REMOVE_ON_FAILURE)) {
            std::lock_guard guard(mount->lock);
            if (mount->operations->remove) mount->operations->remove(mount, path);
        }
    } else {
        if (status == Status::COMPLETED) {
            const qio::Replace_Result r = qio::replacement_commit(&target->replacement);
            if (!r.ok) {
                status = Status::MALFORMED;
                *error = r.error;
            }
        } else {
            qio::replacement_abandon(&target->replacement);
        }
    }
    if (status != Status::COMPLETED && stream_error != 0) *error = stream_error;
    return status;
}

// Before each reader is tried: the stream must still be good and have a size; reading starts at 0.
bool prepare_stream(qio::Stream* s) {
    if (!s->good) return false;
    auto size = qio::stream_size(s);  // a failed size query leaves the stream not good
    if (!size.ok || static_cast<i64>(size.value) < 0) return false;
    s->position = 0;
    return true;
}

// The reader named by the handler when one is registered under that name; otherwise the first
// whose test accepts the content. False when none is chosen.
bool choose_reader(Context* ctx, Resource_Private* r, qio::Stream* s, Reader* chosen) {
    std::lock_guard lock(ctx->rw_mutex);
    if (!r->handler.empty()) {
        for (const Reader& row : ctx->readers) {
            if (row.name.size() != r->handler.size() || row.name != r->handler) continue;
            if (!prepare_stream(s)) return false;
            *chosen = row;
            return true;
        }
    }
    for (const Reader& row : ctx->readers) {
        if (!prepare_stream(s)) return false;
        if (row.test && row.test(ctx, s)) {
            *chosen = row;
            return true;
        }
    }
    return false;
}

struct Key_Result {
    u128 key = 0;
    bool ok = false;  // false only when the hashing buffer could not be had
};

// XXH3-128 of the whole content (read at explicit offsets, the position untouched) followed by the
// flags as 8 little-endian bytes. 0 when the stream's size cannot be obtained.
Key_Result content_key(qio::Stream* s, u64 flags) {
    auto size = qio::stream_size(s);
    if (!size.ok) {
        s->good = false;
        return {0, true};
    }
    core::Allocator heap = core::heap_allocator();
    auto* buffer = static_cast<u8*>(core::mem_alloc(HASH_CHUNK, 64, heap));
    if (!buffer) return {};

    XXH3_state_t state;
    XXH3_INITSTATE(&state);
    XXH3_128bits_reset(&state);
    u64 offset = 0;
    while (offset < size.value) {
        u64 n = std::min(HASH_CHUNK, size.value - offset);
        u64 got = qio::stream_read_at(s, buffer, n, offset);  // no bytes: the stream is not good
        if (got == 0) break;
        XXH3_128bits_update(&state, buffer, got);
        offset += got;
    }
    core::mem_free(buffer, heap);

    u8 tail[8];
    for (int i = 0; i < 8; i++) tail[i] = static_cast<u8>(flags >> (8 * i));
    XXH3_128bits_update(&state, tail, sizeof tail);
    XXH128_hash_t h = XXH3_128bits_digest(&state);
    return {(static_cast<u128>(h.high64) << 64) | h.low64, true};
}

Status write_with_writer(Context* ctx, Resource_Private* r, qio::Stream* s) {
    if (!r->data) return Status::UNSUPPORTED;  // no writer at creation, or its clone gave nothing
    Write_Proc write = nullptr;
    ctx->rw_mutex.lock();
    for (const Writer& w : ctx->writers) {
        if (w.name.size() == r->handler.size() && w.name == r->handler) {
            write = w.write;
            break;
        }
    }
    ctx->rw_mutex.unlock();
    if (!write) return Status::UNSUPPORTED;
    return write(ctx, s, r->data, r->flags) ? Status::COMPLETED : Status::MALFORMED;
}

Status read_with_reader(Context* ctx, Resource_Private* r, qio::Stream* s, Asset** result) {
    Reader reader;
    if (!choose_reader(ctx, r, s, &reader)) return Status::UNSUPPORTED;

    Key_Result key = content_key(s, r->flags);
    if (!key.ok) return Status::OUT_OF_MEMORY;

    ctx->asset_mutex.lock();
    auto found = ctx->assets.find(key.key);
    if (found != ctx->assets.end()) {
        Asset* shared = found->second;
        shared->references.add(1);
        ctx->asset_mutex.unlock();
        *result = shared;
        return Status::COMPLETED;
    }
    ctx->asset_mutex.unlock();

    s->position = 0;
    Read_Result read = reader.read ? reader.read(ctx, s, r->flags) : Read_Result{};
    if (!read.ok) return read.unsupported ? Status::UNSUPPORTED : Status::MALFORMED;

    auto* asset = new (std::nothrow) Asset();
    if (!asset) {
        if (reader.free) reader.free(ctx, read.data);
        return Status::OUT_OF_MEMORY;
    }
    asset->references.store(1);
    asset->hash = key.key;
    asset->data = read.data;
    asset->free = reader.free;
    asset->path = r->request.path;

    ctx->asset_mutex.lock();
    try {
        // A request for the same content that ran at the same time may have inserted its own asset:
        // the later insertion takes the entry; both assets stay valid for their own requests.
        ctx->assets.insert_or_assign(key.key, asset);
    } catch (const std::bad_alloc&) {
        // Not shared with later reads, but still this request's result.
    }
    ctx->asset_mutex.unlock();
    *result = asset;
    return Status::COMPLETED;
}

}  // namespace

void handle_resource(Context* ctx, Resource_Private* r) {
    Future* f = r->future;
    f->mutex.lock();
    Status status = Status::UNSUPPORTED;
    qio::Stream* stream = nullptr;
    bool write = false;
    Asset* result = nullptr;
    Write_Target target;
    i32 error = 0;  // why a write failed

    switch (r->request.kind) {
    case Request_Kind::Read:
        stream = open_stream(ctx, r->request.path, qio::File_Flag::READ);
        break;
    case Request_Kind::Write:
        errno = 0;
        stream = open_write_stream(ctx, r->request.path, &target);
        if (!stream) error = errno;
        write = true;
        break;
    case Request_Kind::Read_Again:
        stream = r->request.stream;
        break;
    }

    if (stream) {
        if (!stream_ready(stream)) {
            if (r->request.kind == Request_Kind::Read) {
                r->request.kind = Request_Kind::Read_Again;
                r->request.stream = stream;
            } else if (r->request.kind == Request_Kind::Write) {
                qio::stream_close(stream);  // opened again on the next turn
                qio::replacement_abandon(&target.replacement);
            }
            f->mutex.unlock();
            // Still PENDING and pinned; request_count unchanged.
            ctx->retry_mutex.lock();
            ctx->retry.push_back(r);
            queue_job(ctx, retry_worker_proc);
            ctx->retry_mutex.unlock();
            return;
        }

        if (write) {
            // Closing writes back the page cache and cuts the file; a stream that is not good by then
            // loses its file (REMOVE_ON_FAILURE).
            status = finish_write(stream, &target, write_with_writer(ctx, r, stream), &error);
        } else {
            status = read_with_reader(ctx, r, stream, &result);
            qio::stream_close(stream);
            if (r->request.kind == Request_Kind::Read_Again) r->request.stream = nullptr;
        }
    }

    if (write && r->free) {
        if (r->data) r->free(ctx, r->data);
        r->free = nullptr;
    }
    r->data = result;

    f->error.store(error);
    f->status.store(status);
    f->cond.notify_one();
    f->mutex.unlock();
    // The last touch of the Future: a pending disposal may clear the slot from here on.
    f->pinned.store(false);

    ctx->request_mutex.lock();
    ctx->request_count.sub(1);
    ctx->request_cond.signal();
    ctx->request_mutex.unlock();
}

}  // namespace qam

namespace qam {

Status write_file_sync(Context* ctx, std::string_view path, std::string_view handler, void* data, u64 flags,
                       i32* error) {
    i32 ignored = 0;
    if (!error) error = &ignored;
    *error = 0;
    Writer row;
    bool found = false;
    ctx->rw_mutex.lock();
    for (const Writer& w : ctx->writers) {
        if (w.name.size() != handler.size() || w.name != handler) continue;
        row = w;
        found = true;
        break;
    }
    ctx->rw_mutex.unlock();
    if (!found) return Status::UNSUPPORTED;

    const u64 clone_flags = handler == "RAW" ? flags & ~u64{1} : flags;
    void* clone = row.clone ? row.clone(ctx, data, clone_flags) : nullptr;
    Status status = Status::UNSUPPORTED;
    if (clone && row.write) {
        Write_Target target;
        qio::Stream* stream = nullptr;
        for (;;) {
            errno = 0;
            stream = open_write_stream(ctx, path, &target);
            if (!stream) *error = errno;
            if (!stream || stream_ready(stream)) break;
            // The worker would send the request round the retry list; here the caller's thread waits.
            qio::stream_close(stream);
            qio::replacement_abandon(&target.replacement);
            stream = nullptr;
            std::this_thread::yield();
        }
        if (stream) {
            // The same outcome rules as a worker's write.
            const bool written = row.write(ctx, stream, clone, flags & ~u64{1});
            status = finish_write(stream, &target, written ? Status::COMPLETED : Status::MALFORMED, error);
        } else {
            status = Status::NOT_FOUND;
        }
    }
    if (clone && row.free) row.free(ctx, clone);
    return status;
}

}  // namespace qam
