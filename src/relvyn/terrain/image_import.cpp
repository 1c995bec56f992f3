// The image importer: asset reads into RGBA_F32 textures, swapped in once their upload has completed;
// an import that ends without its image says why.
#include "relvyn/terrain/image_import.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/half.h"
#include "core/log.h"
#include "qam/formats.h"
#include "qam/qam.h"
#include "qio/qio.h"
#include "qri/staging.h"
#include "qri/texture.h"

namespace relvyn::terrain {

namespace {

// The "RAW" handler name must outlive the request (the asset system keeps a view of it).
constexpr std::string_view RAW_HANDLER = "RAW";

bool ends_with_raw(std::string_view path) { return path.size() >= 4 && path.substr(path.size() - 4) == ".raw"; }

f32 read_component(qam::Image_Component kind, const u8* p) {
    switch (kind) {
    case qam::Image_Component::UNORM8: return f32(p[0]) / 255.0f;
    case qam::Image_Component::U8: return f32(p[0]) / 255.0f;
    case qam::Image_Component::UNORM16:
    case qam::Image_Component::U16: {
        u16 v;
        std::memcpy(&v, p, 2);
        return f32(v) / 65535.0f;
    }
    case qam::Image_Component::F16: {
        core::f16 v;
        std::memcpy(&v, p, 2);
        return core::f16_to_f32(v);
    }
    case qam::Image_Component::F32: {
        f32 v;
        std::memcpy(&v, p, 4);
        return v;
    }
    case qam::Image_Component::U32: {
        u32 v;
        std::memcpy(&v, p, 4);
        return f32(f64(v) / f64(std::numeric_limits<u32>::max()));
    }
    }
    return 0;
}

i64 component_bytes(qam::Image_Component kind) {
    switch (kind) {
    case qam::Image_Component::UNORM8:
    case qam::Image_Component::U8: return 1;
    case qam::Image_Component::UNORM16:
    case qam::Image_Component::U16:
    case qam::Image_Component::F16: return 2;
    case qam::Image_Component::F32:
    case qam::Image_Component::U32: return 4;
    }
    return 0;
}

// The image a completed read holds, or null when its asset is something else (a mesh or volume file
// whose content matched another reader).
qam::Image* completed_image(qam::Resource* resource) {
    void* data = qam::resource_wait(resource);
    if (!data) return nullptr;
    const auto* asset = static_cast<const qam::Asset*>(static_cast<qam::Resource_Private*>(resource)->data);
    if (!asset || asset->free != &qam::image_free_untyped) return nullptr;
    return static_cast<qam::Image*>(data);
}

// Creates the new texture for a layer and records its upload into `c->pending`. On any failure
// everything made here is released, the pending fields stay clear and the reason is returned; empty
// when the upload was recorded.
std::string begin_upload(Import_Context* c, const qam::Image_Layer& layer) {
    const u32 w = layer.size.width, h = layer.size.height;
    if (w == 0 || h == 0) return "the image has no pixels";
    if (w > qri::MAX_TEXTURE_EXTENT || h > qri::MAX_TEXTURE_EXTENT)
        return fmt::format("the image is {} x {} pixels, more than {} on a side", w, h, qri::MAX_TEXTURE_EXTENT);
    if (!qam::image_format_valid(layer.format)) return "the image's pixel format is not supported";
    qri::Texture* texture =
        qri::create_texture(c->qri_ctx, w, h, qri::Texture_Format::RGBA_F32, qri::Texture_Usage::STATIC, 1, layer.name);
    if (!texture) return "no GPU memory for the image";
    const qri::Transfer_Memory memory = qri::create_texture_transfer(texture);
    const u64 pixels = u64(w) * h;
    if (!memory.transfer || memory.bytes.size() < pixels * 16) {
        if (memory.transfer) qri::release_transfer(memory.transfer);
        qri::destroy_texture(texture);
        return "no GPU memory for the image";
    }
    std::span<f32> out(reinterpret_cast<f32*>(memory.bytes.data()), pixels * 4);
    if (!layer_to_rgba_f32(layer, out, c->decode_srgb)) {
        qri::release_transfer(memory.transfer);
        qri::destroy_texture(texture);
        return "the image's pixel format is not supported";
    }
    const qri::Transfer_Result upload = qri::upload_texture(texture, memory.transfer);
    if (!upload.ok || !upload.promise) {
        qri::release_transfer(memory.transfer);
        qri::destroy_texture(texture);
        return "the image could not be sent to the GPU";
    }
    c->pending.texture = texture;
    c->pending.transfer = memory.transfer;
    c->pending.promise = upload.promise;
    return {};
}

// Whether the path names a file that exists: the asset system reports a file it cannot open as having
// no reader, as it does a file whose content no reader takes.
bool file_exists(const Import_Context* c, std::string_view path) {
    qio::Context* files = c->qam_ctx && c->qam_ctx->qio_ctx ? c->qam_ctx->qio_ctx : &qio::global_context();
    const qio::Resolved_Path resolved = qio::resolve_path(files, path);
    if (!resolved.ok || !resolved.mount) return false;
    const auto [kind, ok] = qio::query_path(resolved.mount, resolved.rest);
    return ok && kind == qio::Ent_Kind::FILE;
}

// The import ended without its image: the reason stays for the node's row, and one line says which file.
void import_failed(Import_Context* c, std::string_view reason) {
    c->failure = std::string(reason);
    core::log_error("Import of '{}' failed: {}", c->file, reason);
}

}  // namespace

namespace {

// The linear value of each of `levels` sRGB-encoded levels: (level / (levels - 1)) ^ 2.2. Made once per
// depth, on the first image of that depth.
std::vector<f32> linear_levels(usize levels) {
    std::vector<f32> linear(levels);
    const f32 top = f32(levels - 1);
    for (usize level = 0; level < levels; ++level) linear[level] = std::pow(f32(level) / top, 2.2f);
    return linear;
}

}  // namespace

bool layer_to_rgba_f32(const qam::Image_Layer& layer, std::span<f32> out, bool decode_srgb) {
    const qam::Image_Format format = layer.format;
    const u64 pixel_count = u64(layer.size.width) * layer.size.height;
    if (!qam::image_format_valid(format) || out.size() < pixel_count * 4) return false;
    const qam::Image_Format_Info& info = qam::format_info(format);
    const i64 width = component_bytes(info.component);
    const i64 channels = info.channels;
    if (width == 0 || channels < 1 || channels > 4 || info.bits != width * 8 * channels) return false;
    if (layer.data.size() < pixel_count * u64(width * channels)) return false;
    const u8* p = layer.data.data();
    for (u64 i = 0; i < pixel_count; i++, p += width * channels) {
        f32 v[4] = {0, 0, 0, 1};
        for (i64 k = 0; k < channels; k++) v[k] = read_component(info.component, p + k * width);
        f32* o = out.data() + i * 4;
        if (channels <= 2) {
            o[0] = o[1] = o[2] = v[0];
            o[3] = channels == 2 ? v[1] : 1.0f;
        } else {
            o[0] = v[0], o[1] = v[1], o[2] = v[2];
            o[3] = channels == 4 ? v[3] : 1.0f;
        }
    }
    if (!decode_srgb || !qam::image_layer_srgb_encoded(layer)) return true;
    // One power per level, not per sample: 256 levels for 8 bits, 65,536 for 16. Only those two depths
    // are ever sRGB-encoded; anything else stays as stored. Grey (with or without alpha) decodes its one
    // value into the three colour channels, as a colour layer of that grey decodes each of its own.
    const auto source = [grey = channels <= 2](i64 k) { return grey ? 0 : k; };
    if (info.component == qam::Image_Component::UNORM8) {
        static const std::vector<f32> linear = linear_levels(256);
        p = layer.data.data();
        for (u64 i = 0; i < pixel_count; i++, p += channels)
            for (i64 k = 0; k < 3; k++) out[i * 4 + u64(k)] = linear[p[source(k)]];
    } else if (info.component == qam::Image_Component::UNORM16) {
        static const std::vector<f32> linear = linear_levels(65536);
        p = layer.data.data();
        for (u64 i = 0; i < pixel_count; i++, p += 2 * channels)
            for (i64 k = 0; k < 3; k++) {
                const i64 c = source(k);
                out[i * 4 + u64(k)] = linear[usize(p[2 * c]) | usize(p[2 * c + 1]) << 8];
            }
    }
    return true;
}

void import_start(Import_Context* c, std::string_view path, std::array<i32, 2> dimensions, qam::Image_Format format,
                  bool byte_swap, bool decode_srgb) {
    if (!c || !c->qam_ctx || path.empty()) return;
    qam::Resource* request = nullptr;
    if (ends_with_raw(path)) {
        qam::RAW_Options options;
        options.w = u16(dimensions[0]);
        options.h = u16(dimensions[1]);
        options.format = format;
        options.flags = u16(qam::RAW_Flag::GPU | (byte_swap ? qam::RAW_Flag::SWAP_BYTES : 0));
        request = qam::read_file(c->qam_ctx, path, RAW_HANDLER, qam::raw_options_to_flags(options));
    } else {
        request = qam::read_file(c->qam_ctx, path, {}, qam::RAW_Flag::GPU);
    }
    // No request: whatever is in flight goes on.
    if (!request) return;
    import_cancel(c);
    c->pending.resource = request;
    c->file = std::string(path);
    c->raw = ends_with_raw(path);
    c->decode_srgb = decode_srgb;
    c->failure.clear();
}

std::string_view import_read_failure(qam::Status status, bool raw) {
    switch (status) {
    case qam::Status::NOT_FOUND: return "the file was not found";
    case qam::Status::UNSUPPORTED: return "not an image file this program reads";
    case qam::Status::MALFORMED:
        return raw ? "the file's size does not match the RAW width, height and format"
                   : "the file is damaged or cut short";
    case qam::Status::OUT_OF_MEMORY: return "out of memory";
    default: return "the file could not be read";
    }
}

bool import_update(Import_Context* c) {
    if (!c) return false;
    // Read stage: a finished read becomes the upload of a new texture, or ends here.
    if (c->pending.resource && qam::resource_status(c->pending.resource) != qam::Status::PENDING) {
        const qam::Status status = qam::resource_status(c->pending.resource);
        std::string failure;
        if (status == qam::Status::COMPLETED) {
            const qam::Image* image = completed_image(c->pending.resource);
            const qam::Image_Layer* layer = image ? qam::image_first_layer(image) : nullptr;
            if (!layer) failure = "the file holds no image";
            else if (!c->qri_ctx) failure = "no GPU to show the image";
            else failure = begin_upload(c, *layer);
        } else if (status == qam::Status::UNSUPPORTED && !file_exists(c, c->file)) {
            failure = std::string(import_read_failure(qam::Status::NOT_FOUND, c->raw));
        } else {
            failure = std::string(import_read_failure(status, c->raw));
        }
        qam::dispose(c->pending.resource);
        c->pending.resource = nullptr;
        if (!failure.empty()) import_failed(c, failure);
    }
    // Upload stage: the promise is consumed exactly once, completed or failed.
    if (!c->pending.promise) return false;
    u8 expected = qri::READY;
    if (c->pending.promise->compare_exchange(expected, qri::CONSUMED)) {
        // The consumed promise hands the transfer back to the render interface.
        if (c->texture) qri::destroy_texture(c->texture);
        c->texture = c->pending.texture;
        c->pending = {};
        return true;
    }
    expected = qri::FAILED;
    if (c->pending.promise->compare_exchange(expected, qri::CONSUMED)) {
        qri::destroy_texture(c->pending.texture);
        c->pending = {};
        import_failed(c, "the image could not be sent to the GPU");
    }
    return false;
}

void import_cancel(Import_Context* c) {
    if (!c) return;
    qam::dispose(c->pending.resource);
    if (c->pending.texture) qri::destroy_texture(c->pending.texture);
    // The upload may still read the staging bytes: releasing them lets the render interface free them
    // once the backend is done with them; the promise is never polled again.
    if (c->pending.transfer) qri::release_transfer(c->pending.transfer);
    c->pending = {};
}

void import_fini(Import_Context* c) {
    if (!c) return;
    import_cancel(c);
    if (c->texture) qri::destroy_texture(c->texture);
    *c = Import_Context{};
}

nodes::Image_Import_Procedures image_import_procedures() {
    nodes::Image_Import_Procedures p;
    p.start = [](Import_Context* c, const nodes::Image_Read& read) {
        import_start(c, read.file_name, {i32(read.width), i32(read.height)}, qam::Image_Format(u16(read.format)),
                     (read.flags & nodes::RAW_FLAG_SWAP_BYTES) != 0, read.decode_srgb);
    };
    p.update = import_update;
    p.fini = import_fini;
    return p;
}

void install_image_importer() { nodes::set_image_import_procedures(image_import_procedures()); }

}  // namespace relvyn::terrain
