// The thumbnail record of project files and the least of a thumbnail's lifetime.
#include "qui/thumbnail/thumbnail.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qam/qam.h"
#include "qio/qio.h"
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
    return t;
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
        if (key == "frame_count" && v.is(qse::Value_Kind::Int)) out->frame_count = v.i[0];
        else if (key == "frame_rate" && v.is(qse::Value_Kind::Int)) out->frame_rate = static_cast<f64>(v.i[0]);
        else if (key == "frame_rate" && v.is(qse::Value_Kind::Float)) out->frame_rate = v.f[0];
        else if (key == "flipbook_col_row" && v.is(qse::Value_Kind::Int2)) {
            out->columns = v.i[0];
            out->rows = v.i[1];
        } else if (key == "data" && v.is(qse::Value_Kind::Bytes)) out->data = v.as_bytes();
        else if (key == "explicitly_created" && v.is(qse::Value_Kind::Bool)) out->explicitly_created = v.b[0];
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
    renderer::Renderer* r = t->renderer;
    if (r && r->backend && r->backend->texture_create) {
        // The two channel enumerations list the same layouts in the same order.
        const renderer::Image pixels{converted.width, converted.height,
                                     renderer::Channel_Kind(u32(converted.channels)), converted.data};
        t->texture = r->backend->texture_create(r->ctx, renderer::Texture_Filter::LINEAR, renderer::Texture_Wrap::CLAMP,
                                                "Thumbnail", pixels).texture;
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
    qam::dispose(t->resource);
    renderer::Renderer* r = t->renderer;
    if (t->texture && r && r->backend && r->backend->texture_destroy) r->backend->texture_destroy(r->ctx, t->texture);
    delete t;
}

}  // namespace qui::thumbnail
