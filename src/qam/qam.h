#pragma once
// Package qam: the asset system. Files are read and written asynchronously on the task system's
// workers; an owner gets a handle at once, learns the outcome through the request's Future (polling
// `resource_status` without a lock, or `resource_wait`), and gives the handle back with `dispose`.
// Loaded objects are shared by content: two reads of byte-identical content with the same flags get
// the same asset. Formats are rows of two tables (readers and writers) registered at start-up.
//
// Locks, outer first: a Future's mutex (held by the worker for the whole handling of its request),
// inside it `rw_mutex` or `asset_mutex` (never both at once); the context's `mutex` is held while
// `request_mutex` is taken and while a job is queued; `retry_mutex` and `dispose_mutex` are each held
// while a job is queued; `request_mutex` is taken by a worker only after it released the Future.
#include <condition_variable>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/core.h"
#include "qam/image.h"
#include "qts/sync.h"

namespace qts {
struct Context;
}
namespace qio {
struct Context;
struct Stream;
}  // namespace qio

namespace qam {

using u128 = unsigned __int128;

enum class Status : u64 {
    PENDING = 0,  // the only value that is not final
    NOT_FOUND = 1,
    UNSUPPORTED = 2,
    MALFORMED = 3,
    COMPLETED = 4,
    OUT_OF_MEMORY = 5,
};
CORE_ENUM(Status, PENDING, NOT_FOUND, UNSUPPORTED, MALFORMED, COMPLETED, OUT_OF_MEMORY);

struct Context;
struct Future_Pool;

// The outcome of one request. Lives in a pool slot; a free slot is cleared.
struct Future {
    Future_Pool* pool = nullptr;
    qts::Mutex mutex;  // held by the worker while it serves the request
    std::condition_variable cond;  // signalled once, when the request completes
    qts::Atomic<bool> pinned;      // a worker holds the request (or a disposal claimed it)
    qts::Atomic<Status> status;
    // Why a write failed: the system's error number (errno), 0 when none is known. Stored by the worker
    // before the final status.
    qts::Atomic<i32> error;
};

constexpr i64 FUTURE_POOL_SIZE = 8192;

struct Future_Pool {
    Context* ctx = nullptr;
    Future futures[FUTURE_POOL_SIZE];
    u32 occupied[FUTURE_POOL_SIZE / 32] = {};  // bit i % 32 of word i / 32: slot i is in use
    i64 count = 0;
};

// ---- Format rows -------------------------------------------------------------------------------

struct Read_Result {
    void* data = nullptr;
    bool ok = false;
    // With `ok` false: the content is well formed but of a kind the reader does not read (a BMP
    // compressed with run lengths), which the request reports as UNSUPPORTED rather than MALFORMED.
    bool unsupported = false;
};

// Looks at the content from the stream's position (0); may leave the position anywhere.
using Test_Proc = bool (*)(Context* ctx, qio::Stream* stream);
// Builds a new object from the stream; `flags` is the request's word, unchanged.
using Read_Proc = Read_Result (*)(Context* ctx, qio::Stream* stream, u64 flags);
// Writes the clone; true only when everything was written. Bit 0 of `flags` is always clear.
using Write_Proc = bool (*)(Context* ctx, qio::Stream* dst, void* data, u64 flags);
// The object a write request owns from now on (a copy, a shared reference, or null).
using Clone_Proc = void* (*)(Context* ctx, void* data, u64 flags);
using Free_Proc = void (*)(Context* ctx, void* data);

// Row names are compared byte for byte and are not copied: they must outlive the context.
struct Reader {
    std::string_view name;
    Test_Proc test = nullptr;
    Read_Proc read = nullptr;
    Free_Proc free = nullptr;
};

struct Writer {
    std::string_view name;
    Write_Proc write = nullptr;
    Clone_Proc clone = nullptr;
    Free_Proc free = nullptr;
};

// One loaded object, shared by every request that read the same content with the same flags.
struct Asset {
    qts::Atomic<i64> references;
    u128 hash = 0;  // the content key
    void* data = nullptr;
    Free_Proc free = nullptr;  // the reader's
    std::string path;          // of the request that loaded it
};

// ---- Requests ----------------------------------------------------------------------------------

// The handle owners hold: the empty first part of a `Resource_Private`, at the same address.
struct Resource {};

enum class Request_Kind : u8 {
    Read = 0,
    Read_Again = 1,  // a read whose stream was opened but not ready yet
    Write = 2,
};

struct Request {
    Request_Kind kind = Request_Kind::Read;
    std::string path;               // the path to read or write (a Read_Again's `result`)
    qio::Stream* stream = nullptr;  // Read_Again: the open stream that was not ready
};

struct Resource_Private : Resource {
    Future* future = nullptr;
    Request request;
    u64 flags = 0;
    std::string_view handler;  // not copied: the caller keeps it alive until the request is freed
    void* data = nullptr;      // write: the clone until written; read: the Asset once COMPLETED
    Free_Proc free = nullptr;  // the writer's free for the clone in `data`
};

struct U128_Hash {
    usize operator()(u128 v) const { return static_cast<usize>(static_cast<u64>(v) ^ static_cast<u64>(v >> 64)); }
};

// ---- The context -------------------------------------------------------------------------------

struct Context {
    qts::Context* qts_ctx = nullptr;
    qio::Context* qio_ctx = nullptr;

    qts::Mutex mutex;  // queue, future_pools, every pool's slots and count
    std::deque<Resource_Private*> queue;
    std::vector<Future_Pool*> future_pools;

    qts::Mutex dispose_mutex;
    std::vector<Resource_Private*> disposed;

    qts::Mutex retry_mutex;
    std::deque<Resource_Private*> retry;

    qts::Mutex request_mutex;
    qts::Cond request_cond;            // signalled each time request_count is decremented
    qts::Atomic<u64> request_count;    // created and not yet finished or withdrawn

    qts::Mutex asset_mutex;  // assets and every asset's last reference
    std::unordered_map<u128, Asset*, U128_Hash> assets;

    qts::Mutex rw_mutex;
    std::vector<Reader> readers;  // in registration order: the order tests are tried
    std::vector<Writer> writers;

    // Jobs this context queued on the task system that have not finished yet; `fini` waits for them
    // (running them itself through the event) before it releases what they use.
    qts::Event jobs_event;
    i64 jobs = 0;           // guarded by jobs_event.mutex
    bool closing = false;   // set by fini (under dispose_mutex): disposal jobs stop re-queueing

    // Where `fini` sends each line of its report of assets still held (without the line feed); none
    // prints the report on standard output. The application sends it to its log.
    void (*report_line)(std::string_view line) = nullptr;
};

// Sets the two contexts; everything else starts empty and nothing is allocated.
void init(Context* ctx, qts::Context* qts_ctx, qio::Context* qio_ctx);
// Append a row unless one of the same name is there (false). No lock: call before any request.
bool register_reader_unlocked(Context* ctx, const Reader& row);
bool register_writer_unlocked(Context* ctx, const Writer& row);
// Start-up: `init`, every row in order, then "Initialized QAM in %v". When a registration is
// refused the asset system is shut down again at once (`fini`), nothing is logged and false returned.
bool start_up(Context* ctx, qts::Context* qts_ctx, qio::Context* qio_ctx, std::span<const Reader> readers,
              std::span<const Writer> writers);
// Waits for every request, frees the disposed ones, reports assets still held ("Leaked %d assets",
// through `report_line` or on standard output) and releases the context. Nothing may be called on it
// afterwards.
void fini(Context* ctx);

// The caller holds ctx->mutex. Null when no slot and no new pool can be had.
Future* future_allocate(Context* ctx);
void future_free(Future* future);

// Requests. Each returns the handle, or null when the request could not be made.
Resource* read_file(Context* ctx, std::string_view path, std::string_view handler, u64 flags);
Resource* read_request(Context* ctx, Request request, std::string_view handler, u64 flags);
// The writer's clone of `data` is taken at once; the caller keeps its own object. Bit 0 of `flags`
// asks the clone to share instead of copy (never for "RAW", whose word holds the width there).
Resource* write_file(Context* ctx, std::string_view path, std::string_view handler, void* data, u64 flags);
Resource* write_request(Context* ctx, Request request, std::string_view handler, void* data, u64 flags);

// A write on the calling thread, for callers that must not wait on a worker (a job running on one):
// the row's clone, its write under the same rules as a write request (a staging file beside the target,
// renamed onto it only when the writer and the close succeeded, else removed, an older file staying),
// then the row's free. UNSUPPORTED when no row has that name or its clone gives nothing; NOT_FOUND when
// the file cannot be opened; MALFORMED when the write failed. `error`, when given, gets the system's
// reason (errno) of a file that could not be opened or written, 0 when none is known.
Status write_file_sync(Context* ctx, std::string_view path, std::string_view handler, void* data, u64 flags,
                       i32* error = nullptr);

// Polls the outcome without a lock; anything but PENDING is final.
Status resource_status(const Resource* handle);
// Why a finished write failed: the system's error number (errno) of the file that could not be opened
// or written, 0 when none is known or the request succeeded or has not finished.
i32 resource_error(const Resource* handle);
// Waits for the outcome; the object of a COMPLETED read (owned by its asset: neither change nor free
// it), otherwise null.
void* resource_wait(Resource* handle);
// Gives the handle back (exactly once); null does nothing.
void dispose(Resource* handle);

// Jobs, each with the context as data.
void request_worker_proc(void* ctx, i64 tid);
void retry_worker_proc(void* ctx, i64 tid);
void dispose_worker_proc(void* ctx, i64 tid);

// Frees one disposed request unless a worker holds it.
bool resource_dispose(Context* ctx, Resource_Private* r);
void request_fini(Request* request);
// The worker-side body of one request.
void handle_resource(Context* ctx, Resource_Private* r);

// ---- RAW options -------------------------------------------------------------------------------

// A RAW request's whole flags word: w in bits 0-15, h 16-31, format 32-47, flags 48-63.
struct RAW_Options {
    u16 w = 0;
    u16 h = 0;
    Image_Format format = Image_Format::SRGB;
    u16 flags = 0;
};

inline u64 raw_options_to_flags(RAW_Options o) {
    return u64{o.w} | (u64{o.h} << 16) | (u64{static_cast<u16>(o.format)} << 32) | (u64{o.flags} << 48);
}
inline RAW_Options raw_options_from_flags(u64 f) {
    return RAW_Options{static_cast<u16>(f), static_cast<u16>(f >> 16), static_cast<Image_Format>(static_cast<u16>(f >> 32)),
                       static_cast<u16>(f >> 48)};
}

// ---- Procedures built on requests --------------------------------------------------------------

// The user interface renderer's image: what a UI texture is made from.
enum class Channel_Kind : u8 { NONE, R, RG, RGBA, RF16, RGF16, RGBAF16 };

struct Renderer_Image {
    i32 width = 0;
    i32 height = 0;
    Channel_Kind channels = Channel_Kind::NONE;
    std::vector<u8> data;
};

// The first layer as a renderer image (pixels copied): SRGBA and RGBA_UNORM8 give RGBA, R_UNORM8 R,
// RG_UNORM8 RG, R_F16 RF16, RG_F16 RGF16, RGBA_F16 RGBAF16; RGBA_UNORM16, R_UNORM16 and RG_UNORM16
// give RGBA, R and RG of the samples' high bytes; anything else, or an image without a layer, an empty
// image (channels NONE).
Renderer_Image image_to_renderer_image(const Image* image);

struct Texture_Result {
    void* texture = nullptr;
    bool ok = false;
};

// What `create_texture_from_memory` needs of the user interface's renderer.
struct Texture_Renderer {
    Context* qam_ctx = nullptr;
    void* backend_ctx = nullptr;
    Texture_Result (*texture_create)(void* backend_ctx, const Renderer_Image& image, i64 filter, i64 wrap,
                                     std::string_view label) = nullptr;
};

// Decodes encoded image bytes (linked into the memory mount without a copy and read with flags 3)
// and makes a UI texture of the first layer. Fails without a texture when the bytes cannot be
// linked, read or decoded, or give an image without a usable layer.
Texture_Result create_texture_from_memory(Texture_Renderer* renderer, std::span<const u8> bytes, i64 filter,
                                          i64 wrap);

// One request slot of a viewport capture target.
struct Capture_Slot {
    Resource* request = nullptr;  // null when the slot is free
    Image* image = nullptr;
    std::string_view writer;
    std::string path;          // destination
    std::string request_path;  // the path as the request holds it
};

// What the capture's download callback reads and writes of its target.
struct Capture_Target {
    Context* qam_ctx = nullptr;
    std::string_view texture_format;  // the render interface's name of the target texture's format
    Image_Size size;
    std::span<Capture_Slot> slots;
    qts::Atomic<i64> pending_downloads;
};

// The image format that holds the pixels of a texture format named as the render interface names
// it: the same name, R_U32 for D24_S8 and R_F32 for D32F; none for another name.
std::optional<Image_Format> image_format_for_texture(std::string_view texture_format);

// The capture's download callback: writes the downloaded pixels through a write request in the first
// free slot. The pixels are copied by the request's clone, since they vanish when this returns.
void capture_write_image(Capture_Target* target, std::span<const u8> pixels);

}  // namespace qam
