#pragma once
// Package http: a small asynchronous HTTP and HTTPS client over libcurl's easy interface.
//
// A caller fills an `Http_Request`, calls `request` and gets an `Http_Future` back at once; the transfer
// runs as one job on the task system's workers. The caller polls `future_done` (normally once per
// frame), reads the answer with `future_wait`, and hands the future to `dispose` exactly once:
//
//     http::Http_Future* f = http::request(client, {.url = "example.org/list.json"});
//     ... later, each frame:  if (http::future_done(f)) { const Response& r = http::future_wait(f); ...
//                                                         http::dispose(f); }
//
// Only http and https are fetched (also across redirects); TLS peers are always verified. An HTTP error
// status (404, 500) is not a failure of the client: it arrives as an `Event_Response` with that code.
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/context.h"
#include "core/types.h"
#include "qts/sync.h"

namespace qts {
struct Context;
}

namespace http {

using Header_Map = std::unordered_map<std::string, std::string>;

enum class Method : i64 { Get = 0, Post = 1 };

struct Http_Request {
    Method method = Method::Get;
    std::string url;      // without its query part; a URL without a scheme is fetched over https
    std::string body;     // when not empty the request is a POST whatever `method` says; may hold any bytes
    std::string cookies;  // the text of the Cookie header, empty for none
    Header_Map headers;   // extra request header fields, name -> value
    Header_Map query;     // appended to `url` encoded with `uri_encode`, in the map's order
    i64 timeout = 0;      // nanoseconds for the whole transfer; 0 means no limit
};

enum class Error : i64 { None = 0, Unknown = 1, Out_Of_Memory = 2, Timedout = 3 };

struct Event_Response {
    i64 code = 0;              // status of the last response of the transfer (after redirects)
    std::string content_type;  // as libcurl reports it; empty when there is none
    std::span<u8> data;        // the body exactly as received; allocated with `data_allocator`
    std::string cookies;       // always empty: the client keeps no cookies
    Header_Map headers;        // every response header field of the transfer, names lower-cased
    core::Allocator data_allocator;

    std::string_view text() const { return {reinterpret_cast<const char*>(data.data()), data.size()}; }
};

struct Event_Error {
    Error error = Error::None;
};

// Empty until the transfer has finished; written exactly once.
struct Response {
    enum class Kind : u8 { None, Response, Error };
    Kind kind = Kind::None;
    Event_Response response;  // valid when kind is Response
    Event_Error error;        // valid when kind is Error
};

// libcurl's result codes that the client tells apart (the numbers are libcurl's).
enum class Curl_Code : i64 { CURLE_OK = 0, CURLE_OUT_OF_MEMORY = 27, CURLE_OPERATION_TIMEDOUT = 28 };

struct Http_Context;

struct Http_Future {
    Http_Context* ctx = nullptr;
    Http_Request request;  // the future's own copy; emptied when the transfer ends
    Response response;     // guarded by `mutex`
    qts::Mutex mutex;      // guards `response` and the change of `done`
    qts::Cond cond;        // signalled once when `done` becomes true
    qts::Atomic<bool> running;  // a worker performs the transfer, or the future is being released
    qts::Atomic<bool> done;     // `response` is final; never reset
    qts::Atomic<i64> progress;  // download progress in percent, 0 to 100
};

struct Http_Context {
    std::string user_agent;
    qts::Context* task_context = nullptr;
    qts::Mutex pending_mutex;
    std::vector<Http_Future*> pending;  // transfers not started yet, oldest first
    qts::Mutex dispose_mutex;
    std::vector<Http_Future*> disposing;  // handed to `dispose` and not released yet
    qts::Mutex active_mutex;
    qts::Cond active_cond;
    qts::Atomic<i64> active;  // requests queued or running
    // Jobs of this client on the task system that have not finished, including those of cancelled
    // requests and release passes: `fini` waits for them too, so no job outlives the context.
    qts::Atomic<i64> jobs;
    // A PEM file of the certificate authorities to trust instead of the system's store; empty means the
    // system's. Verification of the peer and its host name is always on. Set it before the first request.
    std::string ca_file;
    bool curl_share = false;  // this client holds a share of libcurl's global state
};

// Prepares a client; false when no task-system context is given or libcurl cannot start.
bool init(Http_Context* ctx, qts::Context* task_context);
// Waits for every queued and running request and every job of the client, releases the disposed
// futures, and gives up the client's share of libcurl. Futures never disposed are not released.
void fini(Http_Context* ctx);

// Builds the URL, copies the request into a new future, queues the transfer and returns at once.
Http_Future* request(Http_Context* ctx, Http_Request request);
bool future_done(Http_Future* future);
// Waits until the response is in place. The response belongs to the future and stays valid until the
// future is disposed.
const Response& future_wait(Http_Future* future);
// Gives the future back (none is ignored). A transfer that has not started is cancelled; the future is
// released later on a worker.
void dispose(Http_Future* future);

// Percent-encodes one query key or value byte by byte: A-Z, a-z, 0-9 and "-._~" stay, every other byte
// becomes "%" and two lower-case hexadecimal digits. The text is allocated with `allocator`.
std::string_view uri_encode(std::string_view text, core::Allocator allocator);

// The steps the client runs on the task system, and its release step.
void request_worker_proc(void* data, i64 tid);
void dispose_worker_proc(void* data, i64 tid);
bool future_dispose(Http_Future* future);
void request_fini(Http_Request* request);

// The text without leading and trailing white space (ASCII and Unicode white space in UTF-8).
std::string_view trim_space(std::string_view text);
std::string_view trim_left_space(std::string_view text);

}  // namespace http
