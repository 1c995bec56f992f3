// The viewport capture state: programs, timer and capture targets.
#include "relvyn/terrain/capture.h"

#include "qri/context.h"
#include "qri/technique.h"
#include "relvyn/terrain/internal.h"

namespace relvyn::terrain {

namespace {

// The recorder's procedure. Its frames belong to the target's capture requests, which the viewport
// renderer creates and writes out as images; until it serves them, a delivered frame is dropped.
void capture_frame_received(void*, void*, u64) {}

// Installed before a target's recorder is destroyed: frames the render interface still flushes go
// nowhere.
void capture_frame_discarded(void*, void*, u64) {}

}  // namespace

bool capture_init(Capture* capture, qri::Context* qri_ctx, qam::Context* qam_ctx, std::array<u32, 2> size) {
    qri::Technique* technique = qri::find_technique(qri_ctx, "capture");
    if (!technique) return false;
    qri::Technique_Configuration* configuration = technique->configurations.lookup("FOR_MAIN");
    if (!configuration) return false;

    capture->qri_ctx = qri_ctx;
    capture->qam_ctx = qam_ctx;
    capture->timer = qri::create_timer(qri_ctx, "Capture");
    if (!capture->timer) return false;

    auto* target = new Capture_Target{};
    capture->targets.push_back(target);
    if (!capture_target_init(target, capture, size)) {
        capture_target_fini(target);
        return false;
    }

    for (usize v = 0; v < CAPTURE_TMO_COUNT; ++v) {
        capture->programs[v] = qri::technique_configuration_get_program(*configuration, v);
        if (!capture->programs[v]) return false;
    }
    return true;
}

bool capture_target_init(Capture_Target* target, Capture* capture, std::array<u32, 2> size) {
    target->capture = capture;
    target->texture = qri::create_texture(capture->qri_ctx, size[0], size[1], qri::Texture_Format::R_UNORM16,
                                          qri::Texture_Usage::ATTACHMENT, 1, "Capture");
    if (!target->texture) return false;
    const qri::Target_Attachment attachments[] = {{target->texture, 0, std::nullopt}};
    target->target = qri::create_target(capture->qri_ctx, attachments, "Capture");
    if (!target->target) return false;
    target->recorder = qri::create_recorder(capture->qri_ctx, qri::Resource::of(target->target),
                                            capture_frame_received, target);
    return target->recorder != nullptr;
}

void capture_target_fini(Capture_Target* target) {
    target->requests.clear();
    release(target->recorder);
    release(target->texture);
    release(target->target);
    *target = Capture_Target{};
}

void capture_fini(Capture* capture) {
    for (Capture_Target* target : capture->targets) {
        if (target->recorder) {
            target->recorder->callback = capture_frame_discarded;
            target->recorder->user_data = nullptr;
        }
        capture_target_fini(target);
        delete target;
    }
    release(capture->timer);
    *capture = Capture{};
}

}  // namespace relvyn::terrain
