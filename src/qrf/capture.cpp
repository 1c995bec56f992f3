// Viewport capture: the state, its targets, the per-frame service of the requests, the recorder
// callback and the operation that issues requests.
#include "qrf/capture.h"

#include "core/format.h"
#include "core/log.h"
#include "qam/qam.h"
#include "qri/command.h"
#include "qri/context.h"
#include "qri/program.h"
#include "qri/record.h"
#include "qri/staging.h"
#include "qri/technique.h"
#include "qri/texture.h"
#include "qri/timer.h"
#include "qrf/uniform_words.h"

namespace qrf {

using qam::Image_Format;

const std::array<Image_Format, qri::TEXTURE_FORMAT_COUNT> capture_texture_image_formats = {
    Image_Format::RGBA_UNORM8, Image_Format::RGBA_UNORM16, Image_Format::RGBA_U8,    Image_Format::RGBA_U16,
    Image_Format::RGBA_U32,    Image_Format::RGBA_F16,     Image_Format::RGBA_F32,   Image_Format::RG_UNORM8,
    Image_Format::RG_UNORM16,  Image_Format::RG_U8,        Image_Format::RG_U16,     Image_Format::RG_U32,
    Image_Format::RG_F16,      Image_Format::RG_F32,       Image_Format::R_UNORM8,   Image_Format::R_UNORM16,
    Image_Format::R_U8,        Image_Format::R_U16,        Image_Format::R_U32,      Image_Format::R_F16,
    Image_Format::R_F32,       static_cast<Image_Format>(0), static_cast<Image_Format>(0),
};

namespace {

constexpr const char* TECHNIQUE = "capture";
constexpr const char* CONFIGURATION = "FOR_MAIN";
// Position of the sampler in the technique.
constexpr usize U_SAMPLER = 0;

// The recorder's procedure: its user data is the target.
void capture_recorder_proc(void* user_data, void* memory, u64 size) {
    capture_frame_callback(static_cast<Capture_Target*>(user_data), memory, size);
}

// Installed before a target's recorder is destroyed: frames the render interface still flushes go
// nowhere.
void capture_empty_proc(void*, void*, u64) {}

// The writers a capture may name. The asset system keeps a view of a write request's handler name
// until it frees the request, later and on another thread, so requests are given these static texts
// rather than the request's own string (which moves with the request array).
constexpr std::string_view CAPTURE_WRITERS[] = {"PNG", "JPG", "RAW", "EXR"};

std::string_view static_writer_name(std::string_view name) {
    for (std::string_view w : CAPTURE_WRITERS)
        if (w == name) return w;
    return {};
}

void free_image(void*& data) {
    qam::image_free(static_cast<qam::Image*>(data));
    data = nullptr;
}

// Gives back everything a request holds, for a request that is removed.
void release_request(Capture_Request& r) {
    if (r.transfer) qri::release_transfer(r.transfer);
    r.transfer = nullptr;
    r.promise = nullptr;
    if (r.resource) qam::dispose(r.resource);
    r.resource = nullptr;
    free_image(r.data);
}

// The draw's sampler: linear, no mipmapping, clamped to the edge, levels of detail 0 to 1000.
qri::Sampler_State source_sampler() {
    qri::Sampler_State s{};
    s.min_filter = s.mag_filter = 1;
    s.wrap_s = s.wrap_t = s.wrap_r = 2;
    s.min_lod = 0;
    s.max_lod = 1000;
    return s;
}

std::array<u32, 2> size_of(const Capture_Target* target) {
    return {target->texture ? target->texture->extent[0] : 0, target->texture ? target->texture->extent[1] : 0};
}

}  // namespace

bool capture_init(Capture* capture, qri::Context* ctx, qam::Context* assets, std::array<u32, 2> size) {
    auto fail = [&] {
        capture_fini(capture);
        return false;
    };
    qri::Technique* technique = qri::find_technique(ctx, TECHNIQUE);
    if (!technique) return fail();
    qri::Technique_Configuration* configuration = technique->configurations.lookup(CONFIGURATION);
    if (!configuration) return fail();

    capture->ctx = ctx;
    capture->assets = assets;
    capture->timer = qri::create_timer(ctx, "Capture");
    if (!capture->timer) return fail();

    auto* target = new Capture_Target{};
    capture->targets.push_back(target);
    if (!capture_target_init(target, capture, size)) return fail();

    for (usize k = 0; k < CAPTURE_TMO_COUNT; ++k) {
        capture->programs[k] = qri::technique_configuration_get_program(*configuration, k);
        if (!capture->programs[k]) return fail();
    }
    return true;
}

bool capture_target_init(Capture_Target* target, Capture* capture, std::array<u32, 2> size) {
    target->capture = capture;
    target->texture = qri::create_texture(capture->ctx, size[0], size[1], CAPTURE_TEXTURE_FORMAT,
                                          qri::Texture_Usage::ATTACHMENT, 1, "Capture");
    if (target->texture) {
        const qri::Target_Attachment attachments[] = {{target->texture, 0, std::nullopt}};
        target->target = qri::create_target(capture->ctx, attachments, "Capture");
    }
    if (target->target) {
        target->recorder = qri::create_recorder(capture->ctx, qri::Resource::of(target->target),
                                                capture_recorder_proc, target);
    }
    if (target->recorder) return true;
    capture_target_fini(target);
    return false;
}

void capture_update(Capture* capture) {
    if (capture->ctx) {
        for (qri::Technique_Program* program : capture->programs) {
            if (program) qri::technique_program_evaluate(capture->ctx, *program);
        }
    }
    for (Capture_Target* target : capture->targets) capture_target_update(target);

    // Targets older than the current one go once their requests are gone; the order stays.
    for (usize i = 0; i + 1 < capture->targets.size();) {
        Capture_Target* target = capture->targets[i];
        if (!target->requests.empty()) {
            ++i;
            continue;
        }
        capture_target_fini(target);
        delete target;
        capture->targets.erase(capture->targets.begin() + (std::ptrdiff_t)i);
    }
}

void capture_target_update(Capture_Target* target) {
    std::vector<Capture_Request>& requests = target->requests;
    for (usize j = 0; j < requests.size();) {
        Capture_Request& r = requests[j];
        if (r.promise) {
            u8 expected = qri::READY;
            if (r.promise->compare_exchange(expected, qri::CONSUMED)) {
                // The pixels are in the staging memory the image borrows; the writer's clone copies them,
                // so the image and the staging memory are given back at once.
                r.resource = qam::write_file(target->capture->assets, r.path, static_writer_name(r.handler), r.data, 0);
                free_image(r.data);
                if (r.transfer) qri::release_transfer(r.transfer);
                r.promise = nullptr;
                r.transfer = nullptr;
                ++j;
                continue;
            }
            expected = qri::FAILED;
            if (r.promise->compare_exchange(expected, qri::CONSUMED)) {
                r.promise = nullptr;  // consumed: frame execution reclaims it with its transfer
                release_request(r);
                requests.erase(requests.begin() + (std::ptrdiff_t)j);
                continue;
            }
            ++j;  // the download is still pending
            continue;
        }
        if (r.frames_pending != 0 || (r.resource && qam::resource_status(r.resource) == qam::Status::PENDING)) {
            ++j;
            continue;
        }
        release_request(r);
        requests.erase(requests.begin() + (std::ptrdiff_t)j);
    }
}

void capture_frame_callback(Capture_Target* target, const void* pixels, u64 byte_size) {
    if (!target || !target->texture) return;
    Capture_Request* request = nullptr;
    for (Capture_Request& r : target->requests) {
        if (!r.transfer && !r.resource) {
            request = &r;
            break;
        }
    }
    if (!request) return;  // no request waits for a frame: dropped

    // A frame of another size than the target's image is not this target's picture.
    const qri::Texture* texture = target->texture;
    if (texture->level_count < 1 || byte_size != texture->levels[0].size) return;
    const Image_Format format = capture_texture_image_formats[(usize)texture->format];
    const qam::Image_Size size{texture->extent[0], texture->extent[1]};

    qam::Image* image = qam::image_new("main");
    if (!image) return;
    const std::span<const u8> bytes(static_cast<const u8*>(pixels), (usize)byte_size);
    if (!qam::image_add_layer(image, "main", format, size, bytes, qam::Layer_Data_Mode::COPY)) {
        qam::image_free(image);
        return;
    }
    request->data = image;
    u64 options = 0;
    if (request->handler == "RAW") {
        options = qam::raw_options_to_flags(
            qam::RAW_Options{static_cast<u16>(size.width), static_cast<u16>(size.height), format, 0});
    }
    request->resource =
        qam::write_file(target->capture->assets, request->path, static_writer_name(request->handler), image, options);
    // The writer works on its clone.
    free_image(request->data);
    request->frames_pending -= 1;
}

void capture_target_fini(Capture_Target* target) {
    for (Capture_Request& r : target->requests) {
        // A download still in flight keeps its promise; frame execution reclaims the released transfer
        // once the render interface is done with it.
        release_request(r);
    }
    target->requests.clear();
    if (target->recorder) qri::destroy_recorder(target->recorder);
    if (target->texture) qri::destroy_texture(target->texture);
    if (target->target) qri::destroy_target(target->target);
    *target = Capture_Target{};
}

void capture_fini(Capture* capture) {
    for (Capture_Target* target : capture->targets) {
        if (target->recorder) {
            target->recorder->callback = capture_empty_proc;
            target->recorder->user_data = nullptr;
        }
        capture_target_fini(target);
        delete target;
    }
    if (capture->timer) qri::destroy_timer(capture->timer);
    *capture = Capture{};
}

Capture_Request_Result capture_request(Capture* capture, qri::Texture* source, Capture_TMO tmo, std::string_view path,
                                       std::string_view handler, Capture_Read read) {
    using R = Capture_Request_Result;
    const i64 k = static_cast<i64>(tmo);
    if (!capture->ctx || capture->targets.empty() || !source || k < 0 || k >= (i64)CAPTURE_TMO_COUNT ||
        !capture->programs[(usize)k]) {
        core::log_error("Capture: no capture state, source or tone-mapping operator");
        return R::REFUSED;
    }
    if (static_writer_name(handler).empty()) {
        core::log_error("Capture: unknown image writer '{}' (PNG, JPG, RAW or EXR)", handler);
        return R::REFUSED;
    }
    if (path.empty()) {
        core::log_error("Capture: no destination path");
        return R::REFUSED;
    }
    const qri::Program_Evaluation e = qri::technique_program_evaluate(capture->ctx, *capture->programs[(usize)k]);
    if (!e.ready || !e.program) return R::NOT_READY;
    qri::Program* program = e.program;

    // The source is bound only when it is a 2D texture of a format the program's sampler takes.
    if (U_SAMPLER >= program->uniforms.size() || !program->uniforms[U_SAMPLER].properties.format) {
        core::log_error("Capture: the program has no sampler");
        return R::REFUSED;
    }
    const qri::Texture_Format declared = *program->uniforms[U_SAMPLER].properties.format;
    if (source->kind != qri::Texture_Kind::TEXTURE_2D || !qri::texture_format_compatible(source->format, declared)) {
        core::log_error("Capture: cannot capture a {} texture of format {}; the capture reads 2D textures of format {}",
                        qri::texture_kind_suffix(source->kind), source->format, declared);
        return R::REFUSED;
    }

    // The current target takes the source's size; a new one replaces it when the sizes differ.
    const std::array<u32, 2> size{source->extent[0], source->extent[1]};
    if (size_of(capture->targets.back()) != size) {
        auto* target = new Capture_Target{};
        if (!capture_target_init(target, capture, size)) {
            delete target;
            core::log_error("Capture: no capture target of {} x {}", size[0], size[1]);
            return R::REFUSED;
        }
        capture->targets.push_back(target);
    }
    Capture_Target* target = capture->targets.back();

    Capture_Request request;
    request.handler = std::string(handler);
    request.path = std::string(path);
    if (read == Capture_Read::DOWNLOAD) {
        // The image borrows the staging memory that the download fills.
        const qri::Transfer_Memory memory = qri::create_texture_transfer(target->texture);
        if (!memory.transfer) {
            core::log_error("Capture: no staging memory for a {} x {} download", size[0], size[1]);
            return R::REFUSED;
        }
        const u64 bytes = target->texture->levels[0].size;
        qam::Image* image = qam::image_new("main");
        if (!image || memory.bytes.size() < bytes ||
            !qam::image_add_layer(image, "main", capture_texture_image_formats[(usize)target->texture->format],
                                  qam::Image_Size{size[0], size[1]}, memory.bytes.first((usize)bytes),
                                  qam::Layer_Data_Mode::BORROW)) {
            qam::image_free(image);
            qri::release_transfer(memory.transfer);
            core::log_error("Capture: no image for a {} x {} download", size[0], size[1]);
            return R::REFUSED;
        }
        request.transfer = memory.transfer;
        request.data = image;
    }

    const bool group = qri::debug_begin(capture->ctx, -1, "Capture");
    const bool timed = capture->timer && qri::profile_begin(capture->ctx, capture->timer);
    detail::samplers_to_unit_zero(program);
    qri::Draw_State state = qri::default_draw_state;
    state.viewports[0] = {0, 0, (f32)size[0], (f32)size[1]};
    const u32 draw_buffers[] = {0};
    const qri::Texture_Descriptor textures[] = {{source, source_sampler()}};
    bool recorded = qri::draw(target->target, program, draw_buffers, 3, 0, state, qri::Vertex_Input{}, {}, textures);
    if (recorded) {
        if (read == Capture_Read::RECORDER) {
            recorded = qri::record_frame(target->recorder);
            request.frames_pending = 1;
        } else {
            const qri::Transfer_Result t = qri::download_texture(target->texture, request.transfer);
            recorded = t.ok;
            request.promise = t.promise;
        }
    }
    if (timed) qri::profile_end(capture->ctx, capture->timer, timed);
    qri::debug_end(capture->ctx, group);

    if (!recorded) {
        release_request(request);
        core::log_error("Capture: the capture's commands could not be recorded");
        return R::REFUSED;
    }
    target->requests.push_back(std::move(request));
    return R::QUEUED;
}

}  // namespace qrf
