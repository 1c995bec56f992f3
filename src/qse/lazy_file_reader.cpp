#include <algorithm>

#include "qio/qio.h"
#include "qse/qse.h"

namespace qse {

namespace {

// The file's size: the page cache's when the stream has one, else the driver's.
qio::Result<u64> file_size(qio::Stream* s) {
    if (s->flags & qio::Stream_Flag::CACHED) return {static_cast<u64>(s->cache.size), true};
    if (!s->mount->operations->stat) return {};
    return s->mount->operations->stat(s->mount, s->file);
}

// A reader over the open stream holding its first `held` bytes; the stream is closed when it cannot be made.
Lazy_File_Reader reader_over(qio::Stream* stream, u64 held, i64 chunk, core::Allocator allocator) {
    // One byte more than needed keeps the allocation non-empty for an empty file.
    auto* buffer = static_cast<u8*>(core::mem_alloc(held + 1, 16, allocator));
    auto* state = static_cast<Lazy_File_State*>(
        core::mem_alloc(sizeof(Lazy_File_State), alignof(Lazy_File_State), allocator));
    if (!buffer || !state) {
        core::mem_free(buffer, allocator);
        core::mem_free(state, allocator);
        qio::stream_close(stream);
        return {};
    }
    std::fill(buffer, buffer + held, u8{0});
    *state = Lazy_File_State{allocator, stream, chunk, 0};
    Lazy_File_Reader out;
    out.reader = Reader{lazy_file_read_hook, state, std::span<const u8>(buffer, held), 0, 0};
    out.ok = true;
    return out;
}

}  // namespace

Lazy_File_Reader make_lazy_file_reader(qio::Context* ctx, std::string_view path, i64 chunk,
                                       core::Allocator allocator) {
    qio::Resolved_Path where = qio::resolve_path(ctx, path);
    if (!where.ok) return {};
    auto [stream, opened] = qio::stream_open_file_on(ctx, where.mount, where.rest, qio::File_Flag::READ);
    if (!opened) return {};
    qio::Result<u64> size = file_size(stream);
    if (!stream->good || !size.ok || size.value > static_cast<u64>(INT64_MAX)) {
        qio::stream_close(stream);
        return {};
    }
    return reader_over(stream, size.value, chunk, allocator);
}

Lazy_File_Reader make_lazy_regular_file_reader(qio::Context* ctx, std::string_view path, i64 chunk,
                                               core::Allocator allocator, u64 limit, Lazy_File_Facts* facts) {
    Lazy_File_Facts found;
    Lazy_File_Reader out;
    qio::Regular_File file = qio::open_regular_file(ctx, path);
    if (!file.stream) {
        found.refusal = file.refusal;
        found.reason = std::move(file.reason);
    } else {
        found.file_size = file.size;
        out = reader_over(file.stream, std::min({file.size, limit, static_cast<u64>(INT64_MAX)}), chunk, allocator);
        if (!out.ok) found.refusal = qio::Refusal::Failed;
    }
    if (facts) *facts = std::move(found);
    return out;
}

void lazy_file_read_hook(Reader* r, i64 end) {
    auto* state = static_cast<Lazy_File_State*>(r->udata);
    if (end <= state->loaded) return;  // the common case, and every String_Ref to earlier bytes
    i64 size = static_cast<i64>(r->data.size());
    i64 n = std::min(std::max(end - state->loaded, state->chunk), size - state->loaded);
    if (n <= 0) return;
    // The buffer is this reader's own; the reader only sees it as const.
    u8* destination = const_cast<u8*>(r->data.data()) + state->loaded;
    // A short read marks the stream failed; the bytes that did not arrive stay zero.
    if (state->stream->good) qio::stream_read_full(state->stream, destination, static_cast<u64>(n));
    state->loaded += n;
}

void destroy_lazy_file_reader(Reader* r) {
    auto* state = static_cast<Lazy_File_State*>(r->udata);
    if (!state) return;
    core::Allocator allocator = state->allocator;
    qio::stream_close(state->stream);
    core::mem_free(const_cast<u8*>(r->data.data()), allocator);
    core::mem_free(state, allocator);
    *r = Reader{};
}

}  // namespace qse
