// The thumbnail record of project files and the least of a thumbnail's lifetime.
#include "qui/thumbnail/thumbnail.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "qam/qam.h"
#include "qio/qio.h"
#include "qts/qts.h"
#include "qui/context.h"
#include "qui/renderer/renderer.h"

namespace qui::thumbnail {

namespace {

// Flags of every thumbnail image read: layers of three channels arrive widened to four (opaque alpha).
constexpr u64 READ_FLAGS = 2;

qam::Context* assets_of(const Thumbnail_Context* ctx) { return ctx ? ctx->assets : nullptr; }

qio::Mount* memory_mount(qam::Context* assets) { return assets && assets->qio_ctx ? assets->qio_ctx->mem_mount : nullptr; }

void remove_memory_file(qio::Mount* mount, std::string_view path) {
    mount->lock.lock();
    if (mount->operations->remove) mount->operations->remove(mount, path);
    mount->lock.unlock();
}

// A new file in the memory mount holding a copy of the bytes; its path inside the mount, or empty.
std::string link_copy(qio::Mount* mount, std::span<const u8> bytes) {
    auto* mem = static_cast<qio::Mem_FS*>(mount->instance);
    mem->lock.lock();
    auto [path, linked] = qio::mem_fs_link_unlocked(mem, bytes, true);
    mem->lock.unlock();
    return linked ? path : std::string();
}

std::string mount_path(const qio::Mount* mount, std::string_view path) {
    return std::string(mount->label) + "://" + std::string(path);
}

// Starts a read of a copy of the bytes with the handler (the copy lives in the memory mount until the
// read closes it). None when the bytes could not be linked or the request not made.
qam::Resource* read_from_memory(qam::Context* assets, std::span<const u8> bytes, std::string_view handler,
                                u64 flags = READ_FLAGS) {
    qio::Mount* mount = memory_mount(assets);
    if (!mount) return nullptr;
    const std::string path = link_copy(mount, bytes);
    if (path.empty()) return nullptr;
    qam::Resource* read = qam::read_file(assets, mount_path(mount, path), handler, flags);
    // Never opened, so never removed by a close.
    if (!read) remove_memory_file(mount, path);
    return read;
}

// The decoded image of a thumbnail's completed read (waiting for it), or none.
const qam::Image* decoded_image(Thumbnail* t) {
    if (!t->resource) return nullptr;
    void* object = qam::resource_wait(t->resource);
    if (!object) return nullptr;
    // Only an image reader's object is an image.
    const auto* asset = static_cast<const qam::Asset*>(static_cast<qam::Resource_Private*>(t->resource)->data);
    return asset->free == qam::image_free_untyped ? static_cast<const qam::Image*>(object) : nullptr;
}

Thumbnail* make_thumbnail(Thumbnail_Context* ctx, Thumbnail_Kind kind) {
    auto* t = new Thumbnail;
    t->ctx = ctx;
    t->kind = kind;
    t->renderer = ctx ? ctx->renderer : nullptr;
    if (ctx) {
        ctx->thumbnails.push_back(t);
        ctx->pending.push_back(t);
    }
    return t;
}

void erase_entry(std::vector<Thumbnail*>& list, Thumbnail* t) {
    auto it = std::find(list.begin(), list.end(), t);
    if (it != list.end()) list.erase(it);
}

void register_entry(Thumbnail_Context* ctx, Thumbnail* t) {
    t->cached = true;
    ctx->cache[t->path] = t;
}

Thumbnail* registered(Thumbnail_Context* ctx, std::string_view path) {
    auto it = ctx->cache.find(path);
    return it == ctx->cache.end() ? nullptr : it->second;
}

// A project entry whose record has arrived takes it: the flipbook values (clamped before anything
// divides by them) and the stored JPG, read by the JPG reader alone. Bytes that are not a JPG of an
// accepted size are never read: the entry ends failed at the next step.
void take_preview(Thumbnail* t) {
    Project_Read* p = t->project;
    p->taken = true;
    i64 columns = p->columns, rows = p->rows, frames = p->frame_count;
    f64 rate = p->frame_rate;
    clamp_flipbook(&columns, &rows, &frames, &rate);
    t->columns = columns;
    t->rows = rows;
    t->frame_count = frames;
    t->frame_rate = rate;
    if (p->explicitly_created) t->explicitly_created = true;
    i64 w = 0, h = 0;
    if (jpg_dimensions(p->data, &w, &h) && w <= MAX_THUMBNAIL_SIDE && h <= MAX_THUMBNAIL_SIDE) {
        if (qam::Context* assets = assets_of(t->ctx)) t->resource = read_from_memory(assets, p->data, "JPG");
    }
    std::vector<u8>().swap(p->data);
}

}  // namespace

Thumbnail_Context& thumbnail_context() {
    static Thumbnail_Context ctx;
    return ctx;
}

void init(Thumbnail_Context* ctx, qio::Context* file_system, qui::Context* ui) {
    ctx->file_system = file_system;
    ctx->ui = ui;
    ctx->assets = ui ? ui->qam_ctx : nullptr;
    ctx->renderer = ui ? &ui->renderer : nullptr;
    ctx->tasks = ui && ui->qts_ctx ? ui->qts_ctx : ctx->assets ? ctx->assets->qts_ctx : nullptr;
}

void clamp_flipbook(i64* columns, i64* rows, i64* frame_count, f64* frame_rate) {
    *columns = std::clamp<i64>(*columns, 1, 256);
    *rows = std::clamp<i64>(*rows, 1, 256);
    *frame_count = std::clamp<i64>(*frame_count, 1, *columns * *rows);
    *frame_rate = std::isfinite(*frame_rate) ? std::clamp(*frame_rate, 1.0, 60.0) : 1.0;
}

void serialize_thumbnail(qse::Writer* w, const Thumbnail& t) {
    qse::write_tag(w, qse::Value_Tag::Object);
    qse::write_tag_and_string(w, "frame_count");
    qse::write_value(w, qse::Value::of_int(t.frame_count));
    qse::write_tag_and_string(w, "frame_rate");
    qse::write_value(w, qse::Value::of_int(static_cast<i64>(std::trunc(t.frame_rate))));
    qse::write_tag_and_string(w, "flipbook_col_row");
    qse::write_value(w, qse::Value::of_ints({t.columns, t.rows}));
    qse::write_tag_and_string(w, "data");
    qse::write_value(w, qse::Value::of_bytes(t.jpg.data(), t.jpg.size()));
    if (t.explicitly_created) {
        qse::write_tag_and_string(w, "explicitly_created");
        qse::write_value(w, qse::Value::of_bool(true));
    }
    qse::write_tag(w, qse::Value_Tag::End);
}

bool read_thumbnail_record(qse::Reader* r, i64 level, Thumbnail_Record* out) {
    for (;;) {
        qse::Key_Value kv = qse::read_key_value(r, level);
        if (!kv.ok) return true;
        if (!kv.key.is_string()) return false;
        const std::string_view key = kv.key.as_string();
        const qse::Value& v = kv.value;
        // A known key with a value of another kind is never taken as the record's: the record is refused.
        if (key == "frame_count") {
            if (!v.is(qse::Value_Kind::Int)) return false;
            out->frame_count = v.i[0];
        } else if (key == "frame_rate") {
            if (v.is(qse::Value_Kind::Int)) out->frame_rate = static_cast<f64>(v.i[0]);
            else if (v.is(qse::Value_Kind::Float)) out->frame_rate = v.f[0];
            else return false;
        } else if (key == "flipbook_col_row") {
            if (!v.is(qse::Value_Kind::Int2)) return false;
            out->columns = v.i[0];
            out->rows = v.i[1];
        } else if (key == "data") {
            if (!v.is(qse::Value_Kind::Bytes)) return false;
            out->data = v.as_bytes();
        } else if (key == "explicitly_created") {
            if (!v.is(qse::Value_Kind::Bool)) return false;
            out->explicitly_created = v.b[0];
        }
    }
}

bool jpg_dimensions(std::span<const u8> b, i64* width, i64* height) {
    if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8 || b[2] != 0xFF) return false;
    usize p = 2;
    while (p + 4 <= b.size()) {
        if (b[p] != 0xFF) return false;
        const u8 marker = b[p + 1];
        if (marker == 0xFF) {
            ++p;
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            p += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return false;  // no frame header before the scan
        const usize len = (static_cast<usize>(b[p + 2]) << 8) | b[p + 3];
        if (len < 2 || p + 2 + len > b.size()) return false;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (len < 8) return false;
            *height = (static_cast<i64>(b[p + 5]) << 8) | b[p + 6];
            *width = (static_cast<i64>(b[p + 7]) << 8) | b[p + 8];
            return *width > 0 && *height > 0;
        }
        p += 2 + len;
    }
    return false;
}

Thumbnail* thumbnail_from_jpg(std::span<const u8> bytes, Thumbnail_Context* ctx) {
    i64 w = 0, h = 0;
    if (!jpg_dimensions(bytes, &w, &h)) return nullptr;
    if (w > MAX_THUMBNAIL_SIDE || h > MAX_THUMBNAIL_SIDE) return nullptr;
    Thumbnail* t = make_thumbnail(ctx, Thumbnail_Kind::Custom);
    t->jpg.assign(bytes.begin(), bytes.end());
    t->width = w;
    t->height = h;
    t->image_loaded = true;
    // The JPG reader by name: content that only claims to be a JPG is never handed to another reader.
    if (qam::Context* assets = assets_of(ctx)) t->resource = read_from_memory(assets, t->jpg, "JPG");
    return t;
}

Thumbnail* load_thumbnail_file(Thumbnail_Context* ctx, std::string_view path) {
    Thumbnail* t = make_thumbnail(ctx, Thumbnail_Kind::File);
    t->path = path;
    qam::Context* assets = assets_of(ctx);
    if (assets && !t->path.empty()) t->resource = qam::read_file(assets, t->path, "", READ_FLAGS);
    return t;
}

Thumbnail* load_thumbnail_custom(Thumbnail_Context* ctx, std::span<const u8> bytes, const qam::RAW_Options* raw) {
    Thumbnail* t = make_thumbnail(ctx, Thumbnail_Kind::Custom);
    qam::Context* assets = assets_of(ctx);
    if (!assets || bytes.empty()) return t;
    if (raw) {
        qam::RAW_Options options = *raw;
        options.flags = 2;
        t->resource = read_from_memory(assets, bytes, "RAW", qam::raw_options_to_flags(options));
    } else {
        t->resource = read_from_memory(assets, bytes, "", READ_FLAGS);
    }
    return t;
}

bool update_thumbnail(Thumbnail* t, bool wait) {
    if (!t || t->uploaded || t->failed) return true;
    if (t->resource && !wait && qam::resource_status(t->resource) == qam::Status::PENDING) return false;
    const qam::Image* image = decoded_image(t);
    if (!image) {
        t->failed = true;
        t->image_loaded = false;
        return true;
    }
    qam::Renderer_Image converted = qam::image_to_renderer_image(image);
    // A first layer without UI layout (a float image) or of no size: cards and the atlas divide by the
    // size, so the thumbnail fails and no texture is made.
    if (converted.channels == qam::Channel_Kind::NONE || converted.width <= 0 || converted.height <= 0) {
        t->failed = true;
        t->image_loaded = false;
        return true;
    }
    renderer::Renderer* r = t->renderer;
    if (r && r->backend && r->backend->texture_create) {
        // The two channel enumerations list the same layouts in the same order.
        const renderer::Image pixels{converted.width, converted.height,
                                     renderer::Channel_Kind(u32(converted.channels)), converted.data};
        const renderer::Texture_Create_Result made = r->backend->texture_create(
            r->ctx, renderer::Texture_Filter::LINEAR, renderer::Texture_Wrap::CLAMP, "Thumbnail", pixels);
        if (!made.ok || !made.texture) {
            // A texture the back end refused: nothing to draw, so the thumbnail fails.
            if (made.texture && r->backend->texture_destroy) r->backend->texture_destroy(r->ctx, made.texture);
            t->failed = true;
            t->image_loaded = false;
            return true;
        }
        t->texture = made.texture;
    }
    t->width = converted.width;
    t->height = converted.height;
    t->uploaded = true;
    t->image_loaded = true;
    return true;
}

bool encode_thumbnail_jpg(Thumbnail* t) {
    if (!t) return false;
    if (!t->jpg.empty()) return true;
    qam::Context* assets = assets_of(t->ctx);
    qio::Mount* mount = memory_mount(assets);
    const qam::Image* image = decoded_image(t);
    if (!mount || !image) return false;
    const std::string path = link_copy(mount, {});
    if (path.empty()) return false;
    const std::string full = mount_path(mount, path);
    bool ok = false;
    // The writer clones the image; the asset keeps its own.
    qam::Resource* write = qam::write_file(assets, full, "JPG", const_cast<qam::Image*>(image), 0);
    if (write) {
        qam::resource_wait(write);
        ok = qam::resource_status(write) == qam::Status::COMPLETED;
    }
    if (ok) {
        auto [bytes, read] = qio::read_entire_file(full, core::heap_allocator());
        ok = read && !bytes.empty();
        if (ok) t->jpg.assign(bytes.begin(), bytes.end());
        if (read) core::mem_free(bytes.data(), core::heap_allocator());
    }
    qam::dispose(write);
    remove_memory_file(mount, path);
    return ok;
}

void dispose(Thumbnail* t) {
    if (!t) return;
    if (Thumbnail_Context* ctx = t->ctx) {
        if (t->cached) {
            for (auto it = ctx->cache.begin(); it != ctx->cache.end(); ++it)
                if (it->second == t) {
                    ctx->cache.erase(it);
                    break;
                }
        }
        erase_entry(ctx->pending, t);
    }
    if (Project_Read* p = t->project) {
        // The job holds the entry until it has delivered; queued jobs run here meanwhile.
        if (p->event.ctx) {
            p->event.mutex.lock();
            while (p->pending.load()) qts::event_wait(p->event);
            p->event.mutex.unlock();
        }
        delete p;
        t->project = nullptr;
    }
    if (t->ctx) erase_entry(t->ctx->thumbnails, t);
    qam::dispose(t->resource);
    renderer::Renderer* r = t->renderer;
    if (t->texture && r && r->backend && r->backend->texture_destroy) r->backend->texture_destroy(r->ctx, t->texture);
    delete t;
}

Thumbnail* file(Thumbnail_Context* ctx, std::string_view path, bool use_cache) {
    if (use_cache) {
        if (Thumbnail* t = registered(ctx, path)) return t->uploaded ? t : nullptr;
    }
    Thumbnail* t = load_thumbnail_file(ctx, path);
    if (use_cache) register_entry(ctx, t);
    return t;
}

Thumbnail* project(Thumbnail_Context* ctx, std::string_view path) {
    if (Thumbnail* t = registered(ctx, path)) return t;
    Thumbnail* t = load_thumbnail_project(ctx, path);
    register_entry(ctx, t);
    return t;
}

Thumbnail* load_thumbnail_project(Thumbnail_Context* ctx, std::string_view path) {
    Thumbnail* t = make_thumbnail(ctx, Thumbnail_Kind::Project);
    t->path = path;
    t->project = new Project_Read;
    qts::Context* tasks = ctx ? ctx->tasks : nullptr;
    if (!tasks) {
        // No task system: nothing is read, the entry fails at its first update.
        t->project->taken = true;
        return t;
    }
    t->project->event.ctx = tasks;
    t->project->pending.store(true);
    qts::queue(*tasks, read_project_thumbnail, t);
    return t;
}

void read_project_thumbnail(void* data, i64 /*tid*/) {
    auto* t = static_cast<Thumbnail*>(data);
    Thumbnail_Record record;
    std::vector<u8> bytes;
    bool found = false;
    qio::Context* files = t->ctx ? t->ctx->file_system : nullptr;
    qse::Lazy_File_Reader lazy{};
    qse::Lazy_File_Facts facts;
    if (files)
        lazy = qse::make_lazy_regular_file_reader(files, t->path, 4096, core::heap_allocator(), MAX_PROJECT_HEAD, &facts);
    // A missing file is an old entry of the recent projects, and says nothing; anything else there that
    // cannot be read is named in the log.
    if (!lazy.ok && facts.refusal != qio::Refusal::Missing && facts.refusal != qio::Refusal::None) {
        const std::string_view why = facts.reason.empty() ? std::string_view("no memory to read it") : facts.reason;
        core::log_warning("Skipped the thumbnail of {}: {}", t->path, why);
    }
    if (lazy.ok) {
        qse::Reader* r = &lazy.reader;
        const qse::Value document = qse::read_value(r);
        if (document.is(qse::Value_Kind::Object)) {
            for (;;) {
                qse::Key_Value kv = qse::read_key_value(r, document.level);
                if (!kv.ok || (kv.key.is(qse::Value_Kind::Error) && kv.value.is(qse::Value_Kind::Error))) break;
                if (!kv.key.is_string() || kv.key.as_string() != "thumbnail") continue;
                // A "thumbnail" that is not an Object, or a record that is cut short or malformed, is no record.
                if (kv.value.is(qse::Value_Kind::Object) && read_thumbnail_record(r, kv.value.level, &record)) {
                    bytes.assign(record.data.begin(), record.data.end());
                    found = true;
                }
                break;
            }
        }
        if (!found && qse::cut_at_limit(*r, facts))
            core::log_warning("Skipped the thumbnail of {}: its record does not end within the file's first {}",
                              t->path, qio::byte_size_text(MAX_PROJECT_HEAD));
        qse::destroy_lazy_file_reader(r);
    }
    Project_Read* p = t->project;
    p->event.mutex.lock();
    if (found) {
        p->frame_count = record.frame_count;
        p->frame_rate = record.frame_rate;
        p->columns = record.columns;
        p->rows = record.rows;
        p->explicitly_created = record.explicitly_created;
        p->data = std::move(bytes);
    }
    p->pending.store(false);
    p->event.cond.signal();
    p->event.mutex.unlock();
}

void update(Thumbnail_Context* ctx) {
    int completions = 0;
    for (usize k = 0; k < ctx->pending.size();) {
        Thumbnail* t = ctx->pending[k];
        if (Project_Read* p = t->project) {
            if (p->pending.load()) {
                ++k;
                continue;
            }
            if (!p->taken) take_preview(t);
        }
        if (t->uploaded || t->failed) {
            // Settled by a direct `update_thumbnail`, or failed earlier: out of the walk.
            ctx->pending.erase(ctx->pending.begin() + std::ptrdiff_t(k));
            continue;
        }
        if (completions >= UPLOADS_PER_UPDATE) {
            ++k;
            continue;
        }
        if (!update_thumbnail(t)) {
            ++k;
            continue;
        }
        // A failed entry leaves the walk too: no read is ever retried.
        if (t->uploaded) ++completions;
        ctx->pending.erase(ctx->pending.begin() + std::ptrdiff_t(k));
    }
    while (ctx->cache.size() >= MAX_CACHED_THUMBNAILS) {
        auto oldest = std::find_if(ctx->thumbnails.begin(), ctx->thumbnails.end(), [](Thumbnail* t) { return t->cached; });
        if (oldest == ctx->thumbnails.end()) break;
        dispose(*oldest);
    }
}

bool work_ready(const Thumbnail_Context* ctx) {
    for (const Thumbnail* t : ctx->pending) {
        if (const Project_Read* p = t->project) {
            if (p->pending.load()) continue;  // the record is still being read
            if (!p->taken) return true;       // the record arrived: its image read is to be started
        }
        if (t->uploaded || t->failed || !t->resource) return true;
        if (qam::resource_status(t->resource) != qam::Status::PENDING) return true;
    }
    return false;
}

void clear(Thumbnail_Context* ctx) {
    std::vector<Thumbnail*> registered_entries;
    for (Thumbnail* t : ctx->thumbnails)
        if (t->cached) registered_entries.push_back(t);
    for (Thumbnail* t : registered_entries) dispose(t);
    ctx->cache.clear();
}

void fini(Thumbnail_Context* ctx) {
    clear(ctx);
    std::vector<Thumbnail*>().swap(ctx->thumbnails);
    std::vector<Thumbnail*>().swap(ctx->pending);
    std::unordered_map<std::string_view, Thumbnail*>().swap(ctx->cache);
}

}  // namespace qui::thumbnail
