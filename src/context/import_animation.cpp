// The animation passes: the scene's takes and the sampled transforms of nodes.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "context/import.h"

namespace context {

namespace {

// Copies a formatted name into a name vector; false when it cannot be allocated.
bool copy_name(Vector<char>* name, const Text& text) {
    name->release();
    if (!name->reserve(text.size)) return false;
    if (text.size) std::memcpy(name->data, text.data, text.size);
    name->size = text.size;
    return true;
}

// Sizes a keyframe array to exactly `count` transforms; new ones are the identity.
bool size_keyframes(Vector<FBX_Transform>* keys, u64 count) {
    if (count > keys->size) {
        if (!keys->reserve(count)) return false;
        while (keys->size < count) keys->data[keys->size++] = FBX_Transform{};
    }
    keys->size = count;
    return true;
}

}  // namespace

FBX_Transform Context::sample(const kit::FbxAMatrix& matrix) const {
    FBX_Transform t = decompose(matrix);
    const float s = unit_scale;
    t.translation = float4{t.translation.x * s, t.translation.y * s, t.translation.z * s, t.translation.w * s};
    t.scale = float4{t.scale.x * s, t.scale.y * s, t.scale.z * s, t.scale.w * s};
    return t;
}

bool Context::rd_animations(FBX_Scene* out) {
    evaluator = std::make_unique<kit::FbxAnimEvaluator>(*scene);
    const int count = evaluator->GetStackCount();
    Vector<FBX_Animation>& list = out->tail.animations;
    if (!list.reserve(static_cast<u64>(count))) {
        log.out_of_memory();
        return false;
    }
    while (list.size < static_cast<u64>(count)) {
        FBX_Animation* entry = list.append();  // room was reserved
        entry->start = FLT_MAX;
        entry->end = -FLT_MAX;
    }
    log.information("Detected %d animations", count);

    const kit::FbxGlobalSettings& settings = scene->GetGlobalSettings();
    for (int i = 0; i < count; i++) {
        const kit::FbxAnimStack* stack = evaluator->GetStack(i);
        if (!stack) return false;
        FBX_Animation& animation = list.data[i];
        Text name = unique_name(Name_Animation, stack->GetName());
        if (!name.ok || !copy_name(&animation.tail.name, name)) {
            log.out_of_memory();
            return false;
        }
        const kit::FbxGlobalSettings::EMode mode = settings.GetTimeMode();
        const double custom = settings.GetCustomFrameRate();

        // The frames of the first and last keys over every curve of the take.
        bool found = false;
        i64 first = std::numeric_limits<i64>::max(), last = std::numeric_limits<i64>::min();
        for (int l = 0; l < stack->GetMemberCount(); l++) {
            const kit::FbxAnimLayer* layer = stack->GetMember(l);
            for (int n = 0; n < layer->GetCurveNodeCount(); n++) {
                const kit::FbxAnimCurveNode* node = layer->GetCurveNode(n);
                for (int c = 0; c < node->GetChannelsCount(); c++)
                    for (int k = 0; k < node->GetCurveCount(c); k++) {
                        const kit::FbxAnimCurve* curve = node->GetCurve(c, k);
                        const int keys = curve->KeyGetCount();
                        const kit::FbxTime a = keys > 0 ? curve->KeyGetTime(0) : kit::FbxTime(0);
                        const kit::FbxTime b = keys > 0 ? curve->KeyGetTime(keys - 1) : kit::FbxTime(0);
                        first = std::min(first, a.GetFrameCount(mode, custom));
                        last = std::max(last, b.GetFrameCount(mode, custom));
                        found = true;
                    }
            }
        }
        double rate;
        if (found) {
            animation.start = float(kit::FbxTime::from_frame(first, mode, custom).GetSecondDouble());
            animation.end = float(kit::FbxTime::from_frame(last, mode, custom).GetSecondDouble());
            if (animation.start > animation.end) std::swap(animation.start, animation.end);
        } else {
            const kit::FbxTimeSpan& span = settings.GetTimelineDefaultTimeSpan();
            animation.start = float(kit::FbxTime::from_document(span.start).GetSecondDouble());
            animation.end = float(kit::FbxTime::from_document(span.stop).GetSecondDouble());
        }
        rate = kit::FbxGlobalSettings::frame_rate(mode, custom);
        animation.frame_rate = float(rate);
        animation.duration = animation.end - animation.start;
        // The count in double precision: a rate or span that gives no whole count of at least one
        // frame within an int32 is refused rather than sizing arrays from garbage.
        const double frames = std::round(double(animation.duration) * double(animation.frame_rate)) + 1;
        if (!(animation.frame_rate > 0) || !std::isfinite(animation.frame_rate) || !(frames >= 1) ||
            !(frames <= double(std::numeric_limits<i32>::max()))) {
            log.error("Animation \"%s\" has an invalid frame range or rate", name.data);
            return false;
        }
        animation.frame_count = static_cast<i32>(frames);
        log.information("  %s (%fs @ %f fps)", name.data, double(animation.duration), double(animation.frame_rate));
    }
    return true;
}

bool Context::rd_keyframe_animations(const kit::FbxNode* node, FBX_Scene* out, Vector<FBX_Keyframe_Animation>* list) {
    const u64 takes = evaluator ? out->tail.animations.size : 0;
    // Entries beyond the takes are released; new ones start empty.
    while (list->size > takes) list->data[--list->size].tail.keyframes.release();
    if (!list->reserve(takes)) {
        log.out_of_memory();
        return false;
    }
    while (list->size < takes) list->append();  // room was reserved
    const kit::FbxAMatrix offset = kit::geometric_offset(*node);
    for (u64 i = 0; i < takes; i++) {
        const FBX_Animation& animation = out->tail.animations.data[i];
        FBX_Keyframe_Animation& entry = list->data[i];
        entry.animation = static_cast<i64>(i);
        const u64 frames = animation.frame_count > 0 ? static_cast<u64>(animation.frame_count) : 0;
        if (!size_keyframes(&entry.tail.keyframes, frames)) {
            log.out_of_memory();
            return false;
        }
        evaluator->SetCurrentAnimationStack(static_cast<int>(i));
        // Frame times stepped in single precision, as the takes give them.
        float t = animation.start;
        const float step = 1.0f / animation.frame_rate;
        for (u64 j = 0; j < frames; j++, t += step) {
            kit::FbxTime time;
            time.SetSecondDouble(double(t));
            time = evaluator->ValidateTime(time);
            entry.tail.keyframes.data[j] = sample(evaluator->GetNodeGlobalTransform(*node, time) * offset);
        }
    }
    return true;
}

}  // namespace context
