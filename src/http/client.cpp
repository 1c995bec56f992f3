// The client: requests queued as task-system jobs, one libcurl easy handle per transfer, futures the
// caller polls and gives back with `dispose`, released on a worker once no transfer holds them.
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "http/http.h"
#include "qts/qts.h"

namespace http {

namespace {

// libcurl's global state is shared by every client of the process: the first client to start sets it
// up, the last to stop tears it down.
std::atomic<u8> global_lock{0};
i64 global_clients = 0;

void global_acquire() {
    while (global_lock.exchange(1, std::memory_order_acquire) != 0) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

void global_release() { global_lock.store(0, std::memory_order_release); }

// What libcurl hands to the three callbacks of one transfer.
struct Closure {
    core::Allocator allocator;  // the worker's allocator: the body grows with it
    u8* buffer = nullptr;
    u64 size = 0;
    Header_Map headers;
    qts::Atomic<i64>* progress = nullptr;
    bool out_of_memory = false;  // the body or a header could not be kept; the transfer was stopped
};

usize data_callback(char* bytes, usize size, usize count, void* user) {
    auto* closure = static_cast<Closure*>(user);
    usize n = size * count;
    if (n == 0) return 0;
    // The body grows by exactly the chunk. When it cannot grow the transfer stops here, so a cut body
    // is never handed out as a complete answer.
    void* grown = core::mem_resize(closure->buffer, closure->size, closure->size + n, 1, closure->allocator);
    if (!grown) {
        closure->out_of_memory = true;
        return 0;
    }
    closure->buffer = static_cast<u8*>(grown);
    std::copy(bytes, bytes + n, closure->buffer + closure->size);
    closure->size += n;
    return n;
}

usize header_callback(char* line, usize size, usize count, void* user) {
    auto* closure = static_cast<Closure*>(user);
    usize n = size * count;
    std::string_view text(line, n);
    usize colon = text.find(':');
    // Lines without a field name (the status line, the empty line ending a block) are not fields.
    if (colon == std::string_view::npos || colon == 0) return n;
    try {
        std::string name(text.substr(0, colon));
        for (char& c : name) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        closure->headers[std::move(name)] = std::string(trim_space(text.substr(colon + 1)));
    } catch (const std::bad_alloc&) {
        closure->out_of_memory = true;
        return 0;
    }
    return n;
}

int progress_callback(void* user, curl_off_t download_total, curl_off_t downloaded, curl_off_t, curl_off_t) {
    auto* closure = static_cast<Closure*>(user);
    if (download_total > 0) {
        f64 percent = std::ceil(f64(downloaded) / f64(download_total) * 100.0);
        closure->progress->store(percent > 100.0 ? 100 : static_cast<i64>(percent));
    }
    return 0;
}

void lower_active(Http_Context* ctx) {
    ctx->active_mutex.lock();
    ctx->active.sub(1);
    ctx->active_cond.broadcast();
    ctx->active_mutex.unlock();
}

// The last step of every job of the client: after this the job no longer touches the context.
void finish_job(Http_Context* ctx) {
    ctx->active_mutex.lock();
    ctx->jobs.sub(1);
    ctx->active_cond.broadcast();
    ctx->active_mutex.unlock();
}

void queue_job(Http_Context* ctx, qts::Work_Procedure procedure) {
    ctx->jobs.add(1);
    qts::queue(*ctx->task_context, procedure, ctx);
}

// Walks `disposing` from the front, releasing each future no worker holds. The caller holds
// `dispose_mutex`.
void release_pass(Http_Context* ctx) {
    auto& list = ctx->disposing;
    for (usize i = 0; i < list.size();) {
        if (future_dispose(list[i])) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            i++;
        }
    }
}

// Sets the options of one transfer; the first option libcurl refuses stops the transfer.
CURLcode set_options(CURL* h, Http_Future* f, Closure* closure, curl_slist** list) {
    Http_Context* ctx = f->ctx;
    const Http_Request& r = f->request;
    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(h, option, value);
    };
    set(CURLOPT_WRITEFUNCTION, &data_callback);
    set(CURLOPT_HEADERFUNCTION, &header_callback);
    set(CURLOPT_XFERINFOFUNCTION, &progress_callback);
    set(CURLOPT_WRITEDATA, static_cast<void*>(closure));
    set(CURLOPT_HEADERDATA, static_cast<void*>(closure));
    set(CURLOPT_XFERINFODATA, static_cast<void*>(closure));
    set(CURLOPT_USERAGENT, ctx->user_agent.c_str());
    set(CURLOPT_FOLLOWLOCATION, 1L);
    // Only web resources are fetched: neither the URL nor a redirect may reach files, mail or other
    // protocols libcurl knows.
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ctx->ca_file.empty()) set(CURLOPT_CAINFO, ctx->ca_file.c_str());
    set(CURLOPT_DEFAULT_PROTOCOL, "https");
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_URL, r.url.c_str());
    set(CURLOPT_COOKIE, r.cookies.empty() ? nullptr : r.cookies.c_str());
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(static_cast<i32>(r.timeout / 1'000'000)));
    if (r.method == Method::Post || !r.body.empty()) {
        // The size goes with the body, so bodies holding zero bytes are sent whole.
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
        set(CURLOPT_POSTFIELDS, r.body.c_str());
    } else {
        set(CURLOPT_HTTPGET, 1L);
    }
    if (rc != CURLE_OK) return rc;

    for (const auto& [name, value] : r.headers) {
        std::string line;
        try {
            line.reserve(name.size() + value.size() + 2);
            line.append(name).append(": ").append(value);
        } catch (const std::bad_alloc&) {
            return CURLE_OUT_OF_MEMORY;
        }
        curl_slist* grown = curl_slist_append(*list, line.c_str());
        if (!grown) return CURLE_OUT_OF_MEMORY;
        *list = grown;
    }
    return curl_easy_setopt(h, CURLOPT_HTTPHEADER, *list);
}

}  // namespace

bool init(Http_Context* ctx, qts::Context* task_context) {
    global_acquire();
    if (global_clients > 0 || curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK) {
        global_clients += 1;
        ctx->curl_share = true;
    }
    global_release();
    if (!task_context || !ctx->curl_share) {
        fini(ctx);
        return false;
    }
    ctx->user_agent = "Mozilla/5.0";
    ctx->task_context = task_context;
    ctx->active.store(0);
    ctx->jobs.store(0);
    return true;
}

void fini(Http_Context* ctx) {
    ctx->active_mutex.lock();
    while (ctx->active.load() != 0 || ctx->jobs.load() != 0) ctx->active_cond.wait(ctx->active_mutex);
    ctx->active_mutex.unlock();

    ctx->dispose_mutex.lock();
    release_pass(ctx);
    ctx->dispose_mutex.unlock();

    ctx->pending = {};
    ctx->disposing = {};
    ctx->user_agent = {};
    ctx->task_context = nullptr;
    if (ctx->curl_share) {
        global_acquire();
        if (global_clients == 1) curl_global_cleanup();
        global_clients -= 1;
        global_release();
        ctx->curl_share = false;
    }
}

Http_Future* request(Http_Context* ctx, Http_Request r) {
    core::Allocator temp = core::context().temp_allocator;
    std::string url = std::move(r.url);
    bool first = true;
    for (const auto& [key, value] : r.query) {
        url += first ? '?' : '&';
        url += uri_encode(key, temp);
        url += '=';
        url += uri_encode(value, temp);
        first = false;
    }

    auto* f = new Http_Future();
    f->ctx = ctx;
    f->request.method = r.method;
    f->request.url = std::move(url);
    f->request.body = std::move(r.body);
    f->request.cookies = std::move(r.cookies);
    f->request.headers = std::move(r.headers);
    f->request.timeout = r.timeout;

    ctx->active.add(1);
    ctx->pending_mutex.lock();
    ctx->pending.push_back(f);
    ctx->pending_mutex.unlock();
    queue_job(ctx, request_worker_proc);
    return f;
}

void request_worker_proc(void* data, i64) {
    auto* ctx = static_cast<Http_Context*>(data);
    Http_Future* f = nullptr;
    ctx->pending_mutex.lock();
    if (!ctx->pending.empty()) {
        f = ctx->pending.front();
        ctx->pending.erase(ctx->pending.begin());
        f->running.store(true);
    }
    ctx->pending_mutex.unlock();
    if (!f) {  // its request was cancelled
        finish_job(ctx);
        return;
    }

    Closure closure;
    closure.allocator = core::context().allocator;
    closure.progress = &f->progress;
    curl_slist* list = nullptr;
    CURL* h = curl_easy_init();
    CURLcode rc = h ? set_options(h, f, &closure, &list) : CURLE_OUT_OF_MEMORY;
    if (rc == CURLE_OK) rc = curl_easy_perform(h);

    f->mutex.lock();
    Response& response = f->response;
    if (closure.out_of_memory) {
        response.kind = Response::Kind::Error;
        response.error.error = Error::Out_Of_Memory;
    } else if (rc == CURLE_OK) {
        long code = 0;
        const char* content_type = nullptr;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
        curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &content_type);
        response.kind = Response::Kind::Response;
        response.response.code = code;
        if (content_type) response.response.content_type = content_type;
        response.response.data = std::span<u8>(closure.buffer, closure.size);
        response.response.data_allocator = closure.allocator;
        response.response.headers = std::move(closure.headers);
        closure.buffer = nullptr;
    } else {
        response.kind = Response::Kind::Error;
        response.error.error = rc == CURLE_OPERATION_TIMEDOUT ? Error::Timedout
                               : rc == CURLE_OUT_OF_MEMORY    ? Error::Out_Of_Memory
                                                              : Error::Unknown;
    }
    core::mem_free(closure.buffer, closure.allocator);
    request_fini(&f->request);
    f->done.store(true);
    f->cond.broadcast();
    f->mutex.unlock();
    f->running.store(false);  // from here on the future is not touched by this job

    lower_active(ctx);
    curl_slist_free_all(list);
    if (h) curl_easy_cleanup(h);
    finish_job(ctx);
}

bool future_done(Http_Future* future) { return future->done.load(); }

const Response& future_wait(Http_Future* future) {
    future->mutex.lock();
    while (!future->done.load()) future->cond.wait(future->mutex);
    future->mutex.unlock();
    return future->response;
}

void dispose(Http_Future* future) {
    if (!future) return;
    Http_Context* ctx = future->ctx;
    ctx->pending_mutex.lock();
    auto it = std::find(ctx->pending.begin(), ctx->pending.end(), future);
    if (it != ctx->pending.end()) {
        ctx->pending.erase(it);
        lower_active(ctx);
    }
    ctx->pending_mutex.unlock();

    ctx->dispose_mutex.lock();
    ctx->disposing.push_back(future);
    ctx->dispose_mutex.unlock();
    // Queued outside the lock: a task queue that cannot grow runs the job on this thread at once.
    queue_job(ctx, dispose_worker_proc);
}

void dispose_worker_proc(void* data, i64) {
    auto* ctx = static_cast<Http_Context*>(data);
    ctx->dispose_mutex.lock();
    release_pass(ctx);
    bool remaining = !ctx->disposing.empty();
    ctx->dispose_mutex.unlock();
    // Futures whose transfers are still running are tried again by a later job.
    if (remaining) queue_job(ctx, dispose_worker_proc);
    finish_job(ctx);
}

bool future_dispose(Http_Future* future) {
    if (future->running.exchange(true)) return false;
    request_fini(&future->request);
    Response& response = future->response;
    if (response.kind == Response::Kind::Response) {
        core::mem_free(response.response.data.data(), response.response.data_allocator);
    }
    response = Response{};
    future->running.store(false);
    delete future;
    return true;
}

void request_fini(Http_Request* request) { *request = Http_Request{}; }

}  // namespace http
