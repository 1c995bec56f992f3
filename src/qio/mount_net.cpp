// The network mount "net": resources on web servers read as files. Opening never waits for the
// network: a fresh cached copy is served from the cache archive, anything else becomes a GET request
// (conditional when the record asks for revalidation) that `ready` reports on.
#include <cstring>
#include <mutex>

#include "qio/driver.h"
#include "qio/mount_net.h"

namespace qio {

namespace {

Net_Mount* net_of(Mount* m) { return static_cast<Net_Mount*>(m->instance); }
Net_File* file_of(File* f) { return reinterpret_cast<Net_File*>(f); }

// The entry of a key in the cache archive, for reading (and for writing, which leaves an existing
// entry as it is).
Result<Stream*> open_entry(Mount* m, u128 key) {
    Net_Cache& cache = net_of(m)->cache;
    if (!cache.mount) return {};
    return stream_open_file_on(m->ctx, cache.mount, net_cache_entry_name(key), File_Flag::READ | File_Flag::WRITE);
}

http::Http_Future* plain_request(Mount* m, const Net_File* f) {
    http::Http_Request r;
    r.method = http::Method::Get;
    r.url = f->path;
    return http::request(&net_of(m)->http, std::move(r));
}

http::Http_Future* conditional_request(Mount* m, const Net_File* f, const Net_Cache_Entry& record) {
    http::Http_Request r;
    r.method = http::Method::Get;
    r.url = f->path;
    r.headers.emplace("If-Modified-Since", net_http_date(record.time));
    return http::request(&net_of(m)->http, std::move(r));
}

// Puts a 200 answer's body into the archive as the key's entry, replacing the entry stored before,
// and records it. Nothing changes when the answer may not be stored or any step fails.
void store_answer(Mount* m, Net_File* f, const http::Event_Response& answer) {
    Net_Cache& cache = net_of(m)->cache;
    if (!cache.mount) return;
    Net_Cache_Entry record = net_freshness_record(answer.headers);
    if (record.flags & Cache_Control_Flag::NO_STORE) return;

    // The archive never overwrites an entry: the old body goes first, or it would keep being served
    // under the new record.
    std::string name = net_cache_entry_name(f->key);
    cache.mount->lock.lock();
    bool cleared = !query_path(cache.mount, name).ok || op_remove(cache.mount, name);
    cache.mount->lock.unlock();
    if (!cleared) return;

    auto [s, ok] = stream_open_file_on(m->ctx, cache.mount, name,
                                       File_Flag::READ | File_Flag::WRITE | File_Flag::CREATE |
                                           Stream_Flag::REMOVE_ON_FAILURE);
    if (!ok) return;
    // Closing puts the entry into the archive (a failed write removes it instead). Only an entry that
    // is in the archive gets a record, and the file then reads it through a stream of its own, so that
    // nothing the reader does (such as reading at the end, which marks a stream as failed) can take
    // the stored body out again.
    bool written = stream_write(s, answer.data);
    if (!stream_close(s) || !written) return;
    net_cache_update(&cache, f->key, record);
    if (auto [entry, opened] = open_entry(m, f->key); opened) f->cached = entry;
}

// ---- Driver procedures -----------------------------------------------------------------------------

Result<void*> net_init(Context* ctx, const Mount_Request&) {
    auto* m = new Net_Mount();
    if (!http::init(&m->http, ctx->qts_ctx)) {
        delete m;
        return {};
    }
    net_cache_read(&m->cache, ctx);
    return {m, true};
}

void net_fini(Context* ctx, void* instance) {
    auto* m = static_cast<Net_Mount*>(instance);
    http::fini(&m->http);
    net_cache_fini(&m->cache, ctx);
    delete m;
}

Result<File*> net_open(Mount* m, std::string_view path, u8 flags) {
    if (flags & (File_Flag::WRITE | File_Flag::CREATE)) return {};
    auto* f = new Net_File();
    f->path.assign(path);
    f->key = net_cache_key(path);

    auto [record, found] = net_cache_lookup(&net_of(m)->cache, f->key);
    if (!found) {
        f->request = plain_request(m, f);
    } else if (net_cache_fresh(record, net_now_seconds())) {
        if (record.flags & Cache_Control_Flag::NO_CACHE) {
            f->revalidation = conditional_request(m, f, record);
        } else if (auto [s, ok] = open_entry(m, f->key); ok) {
            f->cached = s;
        } else {
            f->request = plain_request(m, f);
        }
    } else if (record.flags & Cache_Control_Flag::MUST_REVALIDATE) {
        f->revalidation = conditional_request(m, f, record);
    } else {
        f->request = plain_request(m, f);
    }
    return {reinterpret_cast<File*>(f), true};
}

bool net_close(Mount*, File* file) {
    Net_File* f = file_of(file);
    http::dispose(f->request);
    http::dispose(f->revalidation);
    if (f->cached) stream_close(f->cached);
    delete f;
    return true;
}

bool net_ready(Mount* m, File* file) {
    Net_File* f = file_of(file);
    if (f->revalidation && http::future_done(f->revalidation)) {
        const http::Response& r = http::future_wait(f->revalidation);
        bool served = false;
        if (r.kind == http::Response::Kind::Response && r.response.code == 304) {
            // The copy on disk is still good: renew its record and serve it.
            Net_Cache_Entry record = net_freshness_record(r.response.headers);
            if (auto [s, ok] = open_entry(m, f->key); ok) {
                net_cache_update(&net_of(m)->cache, f->key, record);
                f->cached = s;
                served = true;
            }
        }
        // Any other answer is not used, and a 304 whose copy cannot be opened leaves nothing to serve:
        // both fetch the resource plainly.
        if (!served) {
            http::dispose(f->request);
            f->request = plain_request(m, f);
        }
        http::dispose(f->revalidation);
        f->revalidation = nullptr;
    }
    if (f->cached) return true;
    if (f->request) return http::future_done(f->request);
    return false;
}

u64 net_read_at(Mount* m, File* file, void* destination, u64 size, u64 offset) {
    if (size == 0) return 0;
    Net_File* f = file_of(file);
    if (Stream* s = f->cached) {
        u64 n = (s->flags & Stream_Flag::CACHED) ? cache_read(&s->cache, destination, size, offset)
                                                 : counted_read_at(s->mount, s->file, destination, size, offset);
        if (n == 0) s->good = false;
        return n;
    }
    auto [body, ok] = net_response_data(m, f);
    if (!ok || offset > body.size()) return 0;
    u64 n = std::min<u64>(size, body.size() - offset);
    if (n) std::memcpy(destination, body.data() + offset, n);
    return n;
}

Result<u64> net_stat(Mount* m, File* file) {
    Net_File* f = file_of(file);
    if (Stream* s = f->cached) {
        if (!s->good) return {};
        if (s->flags & Stream_Flag::CACHED) return {static_cast<u64>(s->cache.size), true};
        auto size = op_stat(s->mount, s->file);
        if (!size.ok) s->good = false;
        return size;
    }
    auto [body, ok] = net_response_data(m, f);
    if (!ok) return {};
    return {body.size(), true};
}

}  // namespace

Result<std::span<const u8>> net_response_data(Mount* m, Net_File* f) {
    if (!f->request) return {};
    const http::Response& r = http::future_wait(f->request);
    if (r.kind != http::Response::Kind::Response || r.response.code != 200) return {};
    // Offered to the cache once: a body that could not be stored is served from memory until close.
    if (!f->store_tried && !f->cached) {
        f->store_tried = true;
        store_answer(m, f, r.response);
    }
    return {r.response.data, true};
}

const Mount_Operations net_operations = {
    .name = "net",
    .init = net_init,
    .fini = net_fini,
    .open = net_open,
    .close = net_close,
    .read_at = net_read_at,
    .write_at = [](Mount*, File*, const void*, u64, u64) -> u64 { return 0; },
    .stat = net_stat,
    .truncate = [](Mount*, File*, u64) { return false; },
    .flush = [](Mount*, File*) { return false; },
    .ready = net_ready,
    .reset = [](Mount*, File*) {},
    .remove = [](Mount*, std::string_view) { return false; },
    .rename = [](Mount*, std::string_view, std::string_view) { return false; },
    .list = [](Mount*, std::string_view) { return Result<std::vector<Ent>>{}; },
    .mkdir = [](Mount*, std::string_view) { return false; },
    .rmdir = [](Mount*, std::string_view) { return false; },
    .query = [](Mount*, std::string_view) { return Result<Ent_Kind>{Ent_Kind::FILE, false}; },
    .abspath = [](Mount*, std::string_view path) { return Result<std::string>{std::string(path), true}; },
};

void net_set_ca_file(Context* ctx, std::string_view path) {
    if (!ctx || !ctx->net_mount || !ctx->net_mount->instance) return;
    static_cast<Net_Mount*>(ctx->net_mount->instance)->http.ca_file = std::string(path);
}

}  // namespace qio
