#pragma once
// The least of a thumbnail: its JPG bytes (kept as read or last encoded, so a save writes them
// unchanged), the image's size, the flipbook layout, the explicitly-created flag, the record a project
// file stores, and the image's decoding on the task system with its upload to a UI texture. The
// thumbnail cache completes this (registered entries, the frame step over every pending thumbnail).
#include <atomic>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/types.h"
#include "qse/qse.h"
#include "qts/sync.h"
#include "qui/renderer/image.h"

namespace qam {
struct Context;
struct Resource;
struct RAW_Options;
}
namespace qio {
struct Context;
}
namespace qui {
struct Context;
}
namespace qui::renderer {
struct Renderer;
}

namespace qui::thumbnail {

// Largest side of a thumbnail image accepted from a file.
inline constexpr i64 MAX_THUMBNAIL_SIDE = 8192;
// How much of a project file's start the home screen reads for a card (the tags and the thumbnail record
// come before the settings and the graph): a record that does not end within it is no record, and a file
// of any size costs a card no more memory than this.
inline constexpr u64 MAX_PROJECT_HEAD = u64(8) << 20;

struct Thumbnail;
struct Project_Read;

// What thumbnails are read and uploaded with: the asset system (whose jobs run on its task system) and
// the renderer whose back end makes the textures, both taken from the UI context by `init`. Without an
// asset system thumbnails keep their JPG bytes and are never decoded.
// The context is also the thumbnail cache: every live entry, the entries still waiting for their
// texture, and the entries registered by path (home-screen cards ask for theirs in every frame).
// Main thread only.
struct Thumbnail_Context {
    qio::Context* file_system = nullptr;
    qui::Context* ui = nullptr;
    qam::Context* assets = nullptr;          // the UI context's `qam_ctx`
    renderer::Renderer* renderer = nullptr;  // the UI context's renderer
    qts::Context* tasks = nullptr;           // runs the reads of project files (the asset system's)
    std::vector<Thumbnail*> thumbnails;      // every live entry, oldest first
    std::vector<Thumbnail*> pending;         // entries without texture that are still looked at, oldest first
    // Registered entries; the key views the entry's own `path`.
    std::unordered_map<std::string_view, Thumbnail*> cache;
};

// Registered entries kept after each `update`: fewer than this.
inline constexpr usize MAX_CACHED_THUMBNAILS = 96;
// Entries that get their texture in one `update`.
inline constexpr int UPLOADS_PER_UPDATE = 2;

// The program's one thumbnail context.
Thumbnail_Context& thumbnail_context();
void init(Thumbnail_Context* ctx, qio::Context* file_system, qui::Context* ui);

enum class Thumbnail_Kind : u8 { Project = 0, File = 1, Custom = 2 };

struct Thumbnail {
    Thumbnail_Context* ctx = nullptr;
    Thumbnail_Kind kind = Thumbnail_Kind::Custom;
    qam::Resource* resource = nullptr;         // the image read; none until started or when it could not be made
    renderer::Renderer* renderer = nullptr;    // makes and destroys `texture`
    renderer::Texture texture = nullptr;       // none until the image is uploaded
    std::string path;                          // File: the image file read; Project: the project file
    std::vector<u8> jpg;  // encoded image
    i64 width = 0;
    i64 height = 0;
    // The image is known: JPG bytes accepted (size from their frame header) or an image read that
    // completed. A save writes the thumbnail only while this is set, even when the texture is not made yet.
    bool image_loaded = false;
    bool uploaded = false;  // the read completed and the back end was asked for the texture
    bool failed = false;    // the read ended without an image: `image_loaded` is cleared
    i64 frame_count = 1;
    f64 frame_rate = 60;
    i64 columns = 1;
    i64 rows = 1;
    bool explicitly_created = false;
    bool cached = false;  // registered in the context's `cache` (owned by the cache from then on)

    // Project entries: the read of the project file's record (owned; none for other kinds).
    Project_Read* project = nullptr;
};

// What a project entry's reading job shares with the main thread. The job delivers the record under
// `event`'s mutex, then clears `pending`; `update` takes it once (`taken`).
struct Project_Read {
    qts::Event event;
    std::atomic<bool> pending{false};
    bool taken = false;
    i64 frame_count = 0;
    f64 frame_rate = 0;
    i64 columns = 0;
    i64 rows = 0;
    bool explicitly_created = false;
    std::vector<u8> data;  // the stored JPG; freed once handed to the image read
};

// The "thumbnail" Object of a project file as read; `data` points into the reader's bytes.
struct Thumbnail_Record {
    i64 frame_count = 1;
    f64 frame_rate = 1;
    i64 columns = 1;
    i64 rows = 1;
    std::span<const u8> data;
    bool explicitly_created = false;
};

// Clamps the flipbook values before anything divides by them: columns and rows 1..256, frame count
// 1..columns x rows, frame rate finite in 1..60 (not finite: 1).
void clamp_flipbook(i64* columns, i64* rows, i64* frame_count, f64* frame_rate);

// Writes the Object (Object tag .. End): "frame_count", "frame_rate" (truncated), "flipbook_col_row",
// "data", and "explicitly_created" only when set.
void serialize_thumbnail(qse::Writer* w, const Thumbnail& thumbnail);
// Reads the Object whose level is `level`; false when the data ended inside it or a known key carries a
// value of another kind than the record's ("frame_rate" may be an Int or a Float). Other keys are
// skipped with their nested values.
bool read_thumbnail_record(qse::Reader* r, i64 level, Thumbnail_Record* out);
// Width and height of a baseline or progressive JPG from its frame header; false for other content.
bool jpg_dimensions(std::span<const u8> bytes, i64* width, i64* height);

// A new thumbnail from JPG bytes (copied), or none when they are not a JPG of an accepted size (checked
// on the frame header before anything is decoded). When the context has an asset system, a copy of the
// bytes is linked into the memory mount and read by the JPG reader alone on the task system; the upload
// follows in `update_thumbnail`.
Thumbnail* thumbnail_from_jpg(std::span<const u8> bytes, Thumbnail_Context* ctx = &thumbnail_context());
// A new thumbnail of an image file in any format the asset system reads (chosen by content), read on the
// task system; the upload follows in `update_thumbnail`. An empty path, or a context without an asset
// system, makes no read (the thumbnail then fails at its first update).
Thumbnail* load_thumbnail_file(Thumbnail_Context* ctx, std::string_view path);

// A new thumbnail of image bytes in memory (a copy is linked into the memory mount at once, so the
// caller may free them). With `raw` the bytes are pixels of the options' size and format, read by the
// "RAW" reader with the options' flags replaced by 2; without, an image file of any format the asset
// system reads by content. The upload follows in `update_thumbnail`.
Thumbnail* load_thumbnail_custom(Thumbnail_Context* ctx, std::span<const u8> bytes, const qam::RAW_Options* raw);

// The upload step. When the thumbnail's read has finished (or, with `wait`, once it has), a completed
// read's image (first layer, three channels widened to four) becomes a texture through the renderer's
// back end (filter LINEAR, wrap CLAMP, label "Thumbnail") and `width`, `height` take the decoded size;
// any other outcome, or no read at all, marks the thumbnail failed and clears `image_loaded`, so a save
// drops it. Returns true once the thumbnail is settled (uploaded or failed); later calls do nothing.
bool update_thumbnail(Thumbnail* thumbnail, bool wait = false);

// Encodes the decoded image of a thumbnail without JPG bytes (read from an image file) as JPG with the
// asset system's JPG writer, in memory, and keeps the bytes in `jpg`. Waits for the read and the write.
// False when there is no image to encode or the write or read-back fails; a thumbnail that has JPG
// bytes already keeps them and answers true.
bool encode_thumbnail_jpg(Thumbnail* thumbnail);

// Frees a thumbnail: takes it out of its context's lists (and `cache`), waits for the record of a
// project entry whose read is still running (running queued jobs meanwhile), gives its read back to the
// asset system and destroys its texture. None does nothing.
void dispose(Thumbnail* thumbnail);

// ---- The cache ---------------------------------------------------------------------------------------

// The thumbnail of an image file. With `use_cache`, an entry registered under `path` is returned only
// once it has its texture (none while it loads or after it failed, and no second read is made); without
// a registered entry a new one is made, registered and returned at once. Without `use_cache`, always a
// new entry the caller owns.
Thumbnail* file(Thumbnail_Context* ctx, std::string_view path, bool use_cache);
// The thumbnail stored in the project file at `path`: the registered entry in any state, or a new
// registered `Project` entry whose record is read on the task system.
Thumbnail* project(Thumbnail_Context* ctx, std::string_view path);
// A new `Project` entry (not registered) and the queued job reading its file's record.
Thumbnail* load_thumbnail_project(Thumbnail_Context* ctx, std::string_view path);
// The job (task-system `Work` procedure) reading the "thumbnail" record of a project file from the head
// of the file (its first `MAX_PROJECT_HEAD` bytes at most) with a lazy reader that never waits on the
// file's kind; `data` is the `Project` entry. A missing file, a document that is not an Object, a missing
// or malformed "thumbnail" value deliver an empty record. So do a file that is not a regular file (a
// FIFO, a socket, a device, a link to one), one that cannot be opened, and a record that does not end
// within the head, each with one log line naming the file and why.
void read_project_thumbnail(void* data, i64 tid);

// The frame step: project entries whose record has arrived start their image read (JPG only); at most
// two completed reads get their texture; failed entries leave the walk; then registered entries are
// evicted, oldest created first, until fewer than 96 remain.
void update(Thumbnail_Context* ctx);
// Whether the next `update` has something to do: an entry whose record or image read has arrived (or
// that has none to wait for) is still to be started, made a texture of or dropped. Entries whose reads
// are still running do not count; a caller that rests looks again until one has arrived.
bool work_ready(const Thumbnail_Context* ctx);
// Disposes every registered entry and empties `cache`; other entries are not touched.
void clear(Thumbnail_Context* ctx);
// `clear`, then frees the lists. Entries not registered must have been disposed by their owners.
void fini(Thumbnail_Context* ctx);

}  // namespace qui::thumbnail
