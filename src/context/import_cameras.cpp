// The camera and light passes: the kit scene's camera and light nodes as the scene's cameras and
// lights, with the cameras' sampled transform and field of view per take.
#include <cmath>

#include "context/import.h"

namespace context {

namespace {

using kit::FbxCamera;
using kit::FbxLight;
using kit::FbxNodeAttribute;

// Releases what a camera or light record holds.
template <class Record>
void release_record(Record* record) {
    // Works for cameras and lights alike, because both keep a name and animations under tail. A
    // new owning field in either record has to be released here too.
    record->tail.name.release();
    free_keyframe_animations(&record->tail.animations);
}

// Removes the last record of a list again.
template <class Record>
void drop_last(Vector<Record>* list) {
    // The list must not be empty, or size - 1 would wrap around. Both callers appended the record
    // just before, so the last one is the one that failed.
    release_record(&list->data[list->size - 1]);
    list->size--;
}

// Passes no evaluator and no time, so it reads a property's unanimated value. The component
// selects one part of a property with several, such as 0 to 2 for a colour.
float number(const FbxNodeAttribute& attribute, const char* name, int component = 0) {
    return static_cast<float>(kit::attribute_property(attribute, name, component));
}

}  // namespace

// Walks the tree depth first and collects nodes by the type of their attribute, parents before
// later siblings. A null node counts as nothing found, which also covers a scene without a root.
bool Context::find_nodes(kit::FbxNode* node, FbxNodeAttribute::EType type, Vector<kit::FbxNode*>* list) {
    if (!node) return false;
    const FbxNodeAttribute* attribute = node->GetNodeAttribute();
    if (attribute && attribute->GetAttributeType() == type) {
        if (kit::FbxNode** slot = list->append()) *slot = node;
        // Returning here ends the descent, so a light below another light, or a camera below
        // another camera, is not collected.
        return true;
    }
    bool found = false;
    // The recursive call stands to the left of the || on purpose. The other way round, the search
    // would stop at the first child with a match and miss the rest.
    for (int i = 0; i < node->GetChildCount(); i++) found = find_nodes(node->GetChild(i), type, list) || found;
    return found;
}

// Gives the field of view at one moment, choosing the property by the camera's aperture mode.
// rd_camera uses it both for the static value and for every frame, so the two follow the same
// rules.
float Context::camera_fov(const FbxNodeAttribute& camera, const kit::FbxAnimEvaluator* evaluator, kit::FbxTime time,
                          float aspect) {
    // The evaluator and time go along with each read, so an animated property yields its value at
    // that time in the current take.
    auto value = [&](const char* name) { return kit::attribute_property(camera, name, 0, evaluator, time); };
    switch (kit::document_int(value("ApertureMode"), -1)) {
    case FbxCamera::eHorizAndVert: return static_cast<float>(value("FieldOfViewX"));
    case FbxCamera::eHorizontal: return static_cast<float>(value("FieldOfView"));
    case FbxCamera::eVertical: {
        const float fov = static_cast<float>(value("FieldOfView"));
        return 2.0f * std::atan(std::tan(fov * 0.017453292f * 0.5f) / aspect) * 57.29578f;
    }
    case FbxCamera::eFocalLength:
        return static_cast<float>(kit::camera_focal_length_to_fov(camera, value("FocalLength"), evaluator, time));
    default: return 0;
    }
}

// ---- Lights ------------------------------------------------------------------------------------

bool Context::rd_lights(FBX_Scene* out) {
    // With all three light options off the pass ends before the search, so a strict import does
    // not fail over missing lights nobody asked for.
    const bool spot = option(Import_Spot_Lights), point = option(Import_Point_Lights);
    const bool directional = option(Import_Directional_Lights);
    if (!spot && !point && !directional) return true;

    Vector<kit::FbxNode*> found;
    struct Release {
        Vector<kit::FbxNode*>* list;
        // Frees the list alone. The nodes in it belong to the kit's scene.
        ~Release() { list->release(); }
    } release_found{&found};
    if (!scene || !find_nodes(scene->GetRootNode(), FbxNodeAttribute::eLight, &found)) {
        if (option(Import_Strict)) {
            log.error("Scene does not contain any lights");
            return false;
        }
        return true;
    }

    Vector<kit::FbxNode*> collected;
    struct Release_Collected {
        Vector<kit::FbxNode*>* list;
        ~Release_Collected() { list->release(); }
    } release_collected{&collected};
    for (u64 i = 0; i < found.size; i++) {
        const FbxNodeAttribute& light = *found.data[i]->GetNodeAttribute();
        // Inside this switch, continue moves on to the next light, while break only leaves the
        // switch and lets the light be collected.
        switch (kit::document_int(kit::attribute_property(light, "LightType"), -1)) {
        case FbxLight::eSpot:
            if (!spot) continue;
            break;
        case FbxLight::ePoint:
            if (!point) continue;
            break;
        case FbxLight::eDirectional:
            if (!directional) continue;
            break;
        case FbxLight::eArea:
        // The light is still collected after the warning. It gets a record for a moment, rd_light
        // returns false for its type, and the record is dropped again.
        case FbxLight::eVolume: log.warning("Skipping unsupported light \"%s\"", light.GetName()); break;
        default: break;
        }
        kit::FbxNode** slot = collected.append();
        if (!slot) {
            log.out_of_memory();
            return false;
        }
        *slot = found.data[i];
    }
    if (collected.size == 0) {
        if (option(Import_Strict)) {
            log.error("Scene does not contain any supported lights");
            return false;
        }
        return true;
    }

    log.information("Detected %zu lights", static_cast<std::size_t>(collected.size));
    Vector<FBX_Light>& lights = out->tail.lights;
    for (u64 i = 0; i < collected.size; i++) {
        // The pointer is used only until the next append, which may move the records.
        FBX_Light* light = lights.append();
        if (!light) {
            log.out_of_memory();
            return false;
        }
        *light = FBX_Light{};
        Text name = unique_name(Name_Light, collected.data[i]->GetNodeAttribute()->GetName());
        if (!name.ok || !copy_name(&light->tail.name, name)) {
            log.out_of_memory();
            return false;
        }
        // A light that cannot be read costs only itself, not the import. This includes a take
        // refused by the sample budget or a failed allocation inside rd_light: the record is
        // dropped and the loop goes on.
        if (!rd_light(collected.data[i], out, light)) {
            log.warning("Skipping light \"%s\" due to errors", name.data);
            drop_last(&lights);
        }
    }
    return true;
}

// The node must carry a light attribute, since it is dereferenced without a check. find_nodes
// collects only such nodes.
bool Context::rd_light(const kit::FbxNode* node, FBX_Scene* out, FBX_Light* light) {
    const FbxNodeAttribute& attribute = *node->GetNodeAttribute();
    // A light's position stays in the document's unit.
    const FBX_Transform placed = decompose(world_matrix(node));
    light->color = float4{number(attribute, "Color", 0), number(attribute, "Color", 1), number(attribute, "Color", 2), 0};
    light->intensity = number(attribute, "Intensity");
    // The type says which member of per_type was filled, so readers have to check it before using
    // a position, rotation or angle.
    switch (kit::document_int(kit::attribute_property(attribute, "LightType"), -1)) {
    case FbxLight::ePoint:
        light->type = Point;
        light->per_type.point.position = placed.translation;
        break;
    case FbxLight::eDirectional:
        light->type = Directional;
        light->per_type.directional.rotation = placed.rotation;
        break;
    case FbxLight::eSpot:
        light->type = Spot;
        light->per_type.spot.position = placed.translation;
        light->per_type.spot.rotation = placed.rotation;
        light->per_type.spot.inner_angle = number(attribute, "InnerAngle");
        light->per_type.spot.outer_angle = number(attribute, "OuterAngle");
        break;
    // Reached for area and volume lights and for types that match no case. The caller then removes
    // the record, including the colour and intensity already written.
    default: return false;
    }
    // The keyframes go through sample and are multiplied by unit_scale, unlike the static position
    // above. Code that combines the two has to bring them to one unit.
    if (option(Import_Animations)) return rd_keyframe_animations(node, out, &light->tail.animations);
    return true;
}

// ---- Cameras -----------------------------------------------------------------------------------

bool Context::rd_cameras(FBX_Scene* out) {
    Vector<kit::FbxNode*> found;
    struct Release {
        Vector<kit::FbxNode*>* list;
        ~Release() { list->release(); }
    } release_found{&found};
    // A missing scene is treated like one without cameras: an error in a strict import, otherwise
    // an empty result.
    if (!scene || !find_nodes(scene->GetRootNode(), FbxNodeAttribute::eCamera, &found)) {
        if (option(Import_Strict)) {
            log.error("Scene does not contain any cameras");
            return false;
        }
        return true;
    }
    log.information("Detected %zu cameras", static_cast<std::size_t>(found.size));
    Vector<FBX_Camera>& cameras = out->tail.cameras;
    for (u64 i = 0; i < found.size; i++) {
        FBX_Camera* camera = cameras.append();
        if (!camera) {
            log.out_of_memory();
            return false;
        }
        *camera = FBX_Camera{};
        Text name = unique_name(Name_Camera, found.data[i]->GetNodeAttribute()->GetName());
        if (!name.ok || !copy_name(&camera->tail.name, name)) {
            log.out_of_memory();
            return false;
        }
        log.information("  %s", name.data);
        // As with lights, a camera that fails at any step, its takes included, is removed and the
        // remaining ones are still read.
        if (!rd_camera(found.data[i], out, camera)) {
            log.warning("Skipping camera \"%s\" due to errors", name.data);
            drop_last(&cameras);
        }
    }
    return true;
}

bool Context::rd_camera(const kit::FbxNode* node, FBX_Scene* out, FBX_Camera* camera) {
    const FbxNodeAttribute& attribute = *node->GetNodeAttribute();

    // 1. The aspect ratio. One that is not a positive number (a zero height or ratio) is taken as 1,
    // as for a mode without a ratio, rather than making the field of view NaN or 180 degrees.
    const float width = number(attribute, "AspectWidth"), height = number(attribute, "AspectHeight");
    const float pixel = number(attribute, "PixelAspectRatio");
    float aspect = 1;
    // The modes give the same fields different roles. With a fixed resolution, 1920 by 1080 and a
    // pixel ratio of 1 give about 1.778, while with a fixed ratio the width field alone is the
    // aspect.
    switch (kit::document_int(kit::attribute_property(attribute, "AspectRatioMode"), -1)) {
    case FbxCamera::eWindowSize: aspect = width / height; break;
    case FbxCamera::eFixedRatio: aspect = width; break;
    case FbxCamera::eFixedResolution: aspect = pixel * width / height; break;
    case FbxCamera::eFixedWidth: aspect = pixel / height; break;
    case FbxCamera::eFixedHeight: aspect = pixel * width; break;
    default: break;
    }
    // The first test also catches the NaN of 0 / 0, and the second the infinity of a width divided
    // by 0.
    if (!(aspect > 0) || !std::isfinite(aspect)) aspect = 1;

    // 2. The film back in millimetres (the kit keeps inches); the squeeze widens the width only.
    camera->dimensions = float2{number(attribute, "FilmWidth") * number(attribute, "FilmSqueezeRatio") * 25.4f,
                                number(attribute, "FilmHeight") * 25.4f};
    // For a film of 0.816 by 0.612 with a squeeze of 2, the width is 0.816 * 2 * 25.4 = 41.45 and
    // the height 15.54. Negated comparisons send a NaN to the fallback too.
    if (!(camera->dimensions.x > 0) || !(camera->dimensions.y > 0)) {
        const Zero_Terminated name(camera->tail.name);
        log.warning("Camera \"%s\" has malformed dimensions. Continuing but assuming 1920x1080 dimensions.", name);
        // Both sides are replaced even if only one was bad, so the pair keeps a sensible ratio.
        camera->dimensions = float2{1920, 1080};
    }

    // 3. to 5. Placement, field of view and planes, in metres.
    camera->transform = sample(world_matrix(node));
    // The evaluator may be null here when the takes were not read, so this call has to work
    // without one.
    camera->fov = camera_fov(attribute, evaluator.get(), kit::FBXSDK_TIME_INFINITE, aspect);
    // The planes are distances along the view, so they take the same factor as the translation in
    // sample.
    camera->near = unit_scale * number(attribute, "NearPlane");
    camera->far = unit_scale * number(attribute, "FarPlane");

    // 6. Per take and frame: the transform, then the field of view in the translation's x.
    const u64 takes = evaluator ? out->tail.animations.size : 0;
    Vector<FBX_Keyframe_Animation>* list = &camera->tail.animations;
    if (!list->reserve(takes)) {
        log.out_of_memory();
        return false;
    }
    while (list->size < takes) list->append();  // room was reserved
    for (u64 i = 0; i < takes; i++) {
        const FBX_Animation& animation = out->tail.animations.data[i];
        FBX_Keyframe_Animation& entry = list->data[i];
        entry.animation = static_cast<i64>(i);
        const u64 frames = animation.frame_count > 0 ? static_cast<u64>(animation.frame_count) : 0;
        // The extra unit pays for the field of view of each frame. A camera two levels below the
        // root costs 2 * FBX_NODE_UNITS + 1.
        if (!take_samples(animation, FBX_NODE_UNITS * chain_length(node) + 1)) return false;
        // Two transforms per frame, so the array is twice as long as the take's frame count.
        // frames comes from a 32-bit count, so doubling it cannot overflow.
        if (!size_keyframes(&entry.tail.keyframes, 2 * frames)) {
            log.out_of_memory();
            return false;
        }
        // Needed before both reads in the loop below, since the global transform and the field of
        // view depend on the current take.
        evaluator->SetCurrentAnimationStack(static_cast<int>(i));
        // Frame times stepped in single precision, as the takes give them.
        float t = animation.start;
        const float step = 1.0f / animation.frame_rate;
        for (u64 j = 0; j < frames; j++, t += step) {
            kit::FbxTime time;
            time.SetSecondDouble(double(t));
            time = evaluator->ValidateTime(time);
            // No geometric offset is applied, unlike in rd_keyframe_animations. Frame 3 stores its
            // transform at index 6 and its field of view at 7.
            entry.tail.keyframes.data[2 * j] = sample(evaluator->GetNodeGlobalTransform(*node, time));
            FBX_Transform fov{};
            // Written directly instead of through sample, because an angle must not be multiplied
            // by unit_scale.
            fov.translation = float4{camera_fov(attribute, evaluator.get(), time, aspect), 0, 0, 1};
            entry.tail.keyframes.data[2 * j + 1] = fov;
        }
    }
    return true;
}

}  // namespace context
