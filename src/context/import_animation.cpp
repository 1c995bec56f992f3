// The animation passes: the scene's takes and the sampled transforms of nodes.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>
#include <limits>
#include <unordered_map>

#include "context/import.h"

namespace context {

// Copies a formatted name into a name vector; false when it cannot be allocated.
bool copy_name(Vector<char>* name, const Text& text) {
    // The old name goes before the new one is stored, so a failed reserve leaves no stale name
    // behind. For the same reason the text must not point into this vector's own data.
    name->release();
    if (!name->reserve(text.size)) return false;
    // An empty text skips the copy, since memcpy must not be given a null pointer even for zero
    // bytes. Just text.size characters are stored, and code that prints a stored name wraps it in
    // Zero_Terminated first.
    if (text.size) std::memcpy(name->data, text.data, text.size);
    name->size = text.size;
    return true;
}

// Sizes a keyframe array to exactly `count` transforms; new ones are the identity.
bool size_keyframes(Vector<FBX_Transform>* keys, u64 count) {
    // Growing from 3 to 5 keeps transforms 0 to 2 and writes identities at 3 and 4. Shrinking from
    // 5 to 2 skips this block and only lowers the size below, so it cannot fail.
    if (count > keys->size) {
        if (!keys->reserve(count)) return false;
        while (keys->size < count) keys->data[keys->size++] = FBX_Transform{};
    }
    keys->size = count;
    return true;
}

namespace {

// One bone's influence on a vertex.
struct Influence {
    // Index into the model's whole skeleton, not the cluster's number within its own skin.
    u32 bone;
    float weight;
};

// Tied to the four components of uint4 and float4 that rd_mesh_skinning_data fills. Raising it
// alone would let a fifth weight take part in the normalisation and then be left out when the
// weights are packed.
constexpr int FBX_MAX_BONE_INFLUENCES = 4;

}  // namespace

// Decomposes a document-space matrix and multiplies translation and scale by unit_scale, leaving
// the rotation alone. Scaling both lets the result act on points still in document units: with a
// unit_scale of 0.01, a translation of 250 becomes 2.5 and a scale of 1 becomes 0.01, so an
// unrotated point at 100 lands at 2.5 + 1 = 3.5.
FBX_Transform Context::sample(const kit::FbxAMatrix& matrix) const {
    FBX_Transform t = decompose(matrix);
    const float s = unit_scale;
    t.translation = float4{t.translation.x * s, t.translation.y * s, t.translation.z * s, t.translation.w * s};
    t.scale = float4{t.scale.x * s, t.scale.y * s, t.scale.z * s, t.scale.w * s};
    return t;
}

// Charges a take's work against one budget that the animation passes share through samples_taken.
// Callers charge before they size their arrays, so an oversized take is refused before memory is
// spent on it. A refused charge leaves the counter as it was.
bool Context::take_samples(const FBX_Animation& take, u64 per_frame, const char* procedure, i32 line) {
    const u64 frames = take.frame_count > 0 ? static_cast<u64>(take.frame_count) : 0;
    u64 count = 0;
    // The order matters: count is valid for the comparison only once the multiplication is known
    // not to overflow. Comparing with the remaining budget, rather than adding first, avoids a
    // wrap in the sum. With 10 units left, 3 frames of 4 units make 12 and are refused.
    if (frames > FBX_MAX_TAKE_FRAMES || __builtin_mul_overflow(frames, per_frame, &count) ||
        count > FBX_MAX_SAMPLES - samples_taken) {
        const Zero_Terminated name(take.tail.name);
        log.error(Where("Animation \"%s\" has more samples than the import allows", procedure, line), name);
        return false;
    }
    // Keeps samples_taken at or below FBX_MAX_SAMPLES, which the subtraction above relies on. The
    // charge stays even if the caller fails later.
    samples_taken += count;
    return true;
}

// Measures what one global transform costs, since it depends on the node's ancestors: the node and
// each parent below the scene root count one. For root > A > B, B gives 2 and A gives 1. Without a
// scene the walk runs up to the topmost node and counts it too.
u64 Context::chain_length(const kit::FbxNode* node) const {
    u64 length = 0;
    const kit::FbxNode* root = scene ? scene->GetRootNode() : nullptr;
    for (const kit::FbxNode* up = node; up && up != root; up = up->GetParent()) length++;
    // The root itself and a null node would count 0, so they are raised to 1 and still cost
    // something per frame.
    return std::max<u64>(length, 1);
}

// Has to run before the passes that sample nodes: it creates the evaluator they test for and the
// take list whose indices they use. Entry i describes animation stack i, and the other passes hand
// the same i to SetCurrentAnimationStack.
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
        // An inverted range marks a take that has not been read yet. Both ends are overwritten
        // below, but an early return leaves the remaining takes like this.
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
        // The extremes make the first curve replace both values. They must not reach the time
        // conversion themselves, which is why found records whether a curve was seen.
        i64 first = std::numeric_limits<i64>::max(), last = std::numeric_limits<i64>::min();
        for (int l = 0; l < stack->GetMemberCount(); l++) {
            const kit::FbxAnimLayer* layer = stack->GetMember(l);
            for (int n = 0; n < layer->GetCurveNodeCount(); n++) {
                const kit::FbxAnimCurveNode* node = layer->GetCurveNode(n);
                for (int c = 0; c < node->GetChannelsCount(); c++)
                    for (int k = 0; k < node->GetCurveCount(c); k++) {
                        const kit::FbxAnimCurve* curve = node->GetCurve(c, k);
                        const int keys = curve->KeyGetCount();
                        // Only the first and last key are read, so the range relies on keys being
                        // in time order. A curve without keys counts as time 0 and widens the
                        // range: keys on frames 10 to 20 beside an empty curve give 0 to 20.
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
            // The ends are turned back from whole frame numbers, in the same time mode that
            // produced them, so start and end sit on frame boundaries even when keys lie between
            // frames.
            animation.start = float(kit::FbxTime::from_frame(first, mode, custom).GetSecondDouble());
            animation.end = float(kit::FbxTime::from_frame(last, mode, custom).GetSecondDouble());
            // The ends can be reversed when a curve's first key is later than its last: frames 20
            // and 5 from a single curve become the range 5 to 20.
            if (animation.start > animation.end) std::swap(animation.start, animation.end);
        } else {
            // A take without curves falls back to the document's default time span. It is not
            // swapped here, so a span that runs backwards by a frame or more ends in the refusal
            // below.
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
        // Both ends of the range are frames, hence the added one: 2 seconds at 24 frames per
        // second give 48 + 1 = 49, and a take with a single key time gives 1. The comparisons are
        // negated so that a NaN fails them as well.
        if (!(animation.frame_rate > 0) || !std::isfinite(animation.frame_rate) || !(frames >= 1) ||
            !(frames <= double(std::numeric_limits<i32>::max()))) {
            log.error("Animation \"%s\" has an invalid frame range or rate", name.data);
            return false;
        }
        // The cast is defined only because the range was checked above. The other passes also
        // count on a positive frame_rate, as they divide by it.
        animation.frame_count = static_cast<i32>(frames);
        log.information("  %s (%fs @ %f fps)", name.data, double(animation.duration), double(animation.frame_rate));
    }
    return true;
}

// Fills one entry per take with the node's global transform at each frame. Existing entries are
// reused and resized, so it may be called again on the same list. Without an evaluator there are
// no takes, and the list ends up empty.
bool Context::rd_keyframe_animations(const kit::FbxNode* node, FBX_Scene* out, Vector<FBX_Keyframe_Animation>* list) {
    const u64 takes = evaluator ? out->tail.animations.size : 0;
    // Entries beyond the takes are released; new ones start empty.
    while (list->size > takes) list->data[--list->size].tail.keyframes.release();
    if (!list->reserve(takes)) {
        log.out_of_memory();
        return false;
    }
    while (list->size < takes) list->append();  // room was reserved
    // Multiplied on the right below, so it applies to the node's own content before the global
    // transform does. It does not depend on time and is computed once for all takes.
    const kit::FbxAMatrix offset = kit::geometric_offset(*node);
    for (u64 i = 0; i < takes; i++) {
        const FBX_Animation& animation = out->tail.animations.data[i];
        FBX_Keyframe_Animation& entry = list->data[i];
        entry.animation = static_cast<i64>(i);
        const u64 frames = animation.frame_count > 0 ? static_cast<u64>(animation.frame_count) : 0;
        // A frame costs FBX_NODE_UNITS for each node in the chain, so a node two levels below the
        // root is charged twice that per frame.
        if (!take_samples(animation, FBX_NODE_UNITS * chain_length(node))) return false;
        if (!size_keyframes(&entry.tail.keyframes, frames)) {
            log.out_of_memory();
            return false;
        }
        // The current stack is state inside the shared evaluator, and other passes change it too.
        // It has to be set for each take before the first transform is read, or the samples would
        // come from another take.
        evaluator->SetCurrentAnimationStack(static_cast<int>(i));
        // Frame times stepped in single precision, as the takes give them.
        float t = animation.start;
        const float step = 1.0f / animation.frame_rate;
        for (u64 j = 0; j < frames; j++, t += step) {
            kit::FbxTime time;
            time.SetSecondDouble(double(t));
            // Only the local time is validated. The running t is untouched, so one adjusted time
            // does not shift the frames after it. The bone pass leaves this step out.
            time = evaluator->ValidateTime(time);
            entry.tail.keyframes.data[j] = sample(evaluator->GetNodeGlobalTransform(*node, time) * offset);
        }
    }
    return true;
}

// ---- Skins and skeletons -------------------------------------------------------------------------

bool Context::rd_mesh_skinning_data(const kit::FbxMesh* mesh, FBX_Model* model, FBX_Mesh* out,
                                    const Vector<Vector<u32>>* control_point_vertices) {
    const Zero_Terminated name(out->tail.name);
    // Built on first use and kept in the context, so this pass and the vertex animation pass share
    // one instance whichever needs it first.
    if (!deformers) deformers = std::make_unique<kit::FbxDeformers>(*scene);
    const std::vector<const kit::FbxSkin*>& skins = deformers->skins(mesh);
    if (skins.empty()) {
        if (option(Import_Strict)) {
            log.error("No skinning data found for mesh \"%s\"", name);
            return false;
        }
        return true;
    }
    if (skins.size() == 1) log.information("Reading skinning data for mesh \"%s\".", name);
    else log.warning("More than one skin found in mesh \"%s\". Continuing but only using the first skin.", name);
    const kit::FbxSkin& skin = *skins[0];
    // Blend skinning goes on with its cluster weights alone, while dual quaternion skinning fails
    // the mesh. Both are settled before the skeleton is touched, so a refused skin adds no bones.
    switch (skin.GetSkinningType()) {
    case kit::FbxSkin::eBlend:
        log.warning("Unsupported: Blend skinning in mesh \"%s\". Continuing but treating as Linear skinning.", name);
        break;
    case kit::FbxSkin::eDualQuaternion:
        log.error("Unsupported: Dual Quaternion skinning in mesh \"%s\".", name);
        return false;
    default: break;
    }

    model->tail.has_skeleton = true;
    Vector<FBX_Bone>& bones = model->tail.skeleton.tail.bones;
    // Meshes of one model share a skeleton, and each appends its bones after those already there.
    // If the first mesh brought 3 bones, cluster 1 of the second becomes bone 3 + 1 = 4. A node
    // bound by both meshes gets two bones.
    const u64 base = bones.size;
    const u64 vertices = out->tail.vertices.tail.positions.size;

    // Per vertex, its influences; released whatever happens.
    Vector<Vector<Influence>> influences;
    struct Release {
        Vector<Vector<Influence>>& v;
        // The inner lists are released first, since they can only be reached through the outer
        // array.
        ~Release() {
            for (u64 i = 0; i < v.size; i++) v.data[i].release();
            v.release();
        }
    } release{influences};
    if (!influences.reserve(vertices)) {
        log.out_of_memory();
        return false;
    }
    // Every vertex gets a list, even an empty one, because the loops below index influences by
    // vertex number.
    for (u64 v = 0; v < vertices; v++) influences.append();  // room was reserved

    // Covers this mesh's clusters only, which keeps parent links from pointing at bones another
    // mesh added.
    std::unordered_map<const kit::FbxNode*, u32> bone_of;
    const int clusters = skin.GetClusterCount();
    for (int c = 0; c < clusters; c++) {
        const kit::FbxCluster& cluster = *skin.GetCluster(c);
        // Must equal the position that bones.append() is about to fill. That holds because every
        // cluster either adds one bone or ends the function. Skipping a cluster with continue
        // would shift all later bone numbers.
        const u32 b = static_cast<u32>(base + u64(c));
        kit::FbxNode* link = cluster.GetLink();
        if (!link) {
            log.error("No node is linked to cluster \"%s\"", cluster.GetName());
            return false;
        }
        if (cluster.GetLinkMode() == kit::FbxCluster::eAdditive) {
            log.error("Unsupported link mode for joint \"%s\"", link->GetName());
            return false;
        }
        FBX_Bone* bone = bones.append();
        if (!bone) {
            log.out_of_memory();
            return false;
        }
        // Stands for no parent and remains unless the parent pass below finds one.
        bone->parent = -1;
        Text bone_name = unique_name(Name_Bone, link->GetName());
        if (!bone_name.ok || !copy_name(&bone->tail.name, bone_name)) {
            log.out_of_memory();
            return false;
        }
        // The inverse bind pose maps the mesh's coordinates to the bone's, both in document units.
        bone->inverse_bind_pose =
            decompose(cluster.GetTransformLinkMatrix().inverse() * cluster.GetTransformMatrix());
        // Goes through sample like the animated poses, so bind pose and keyframes share one scale.
        // The inverse bind pose above is left unscaled because it is applied to mesh coordinates
        // in document units.
        bone->bind_pose = sample(cluster.GetTransformLinkMatrix());

        // Indices outside the mesh's control points are skipped; the lists pair up to the shorter.
        const auto& indices = cluster.GetControlPointIndices();
        const auto& weights = cluster.GetControlPointWeights();
        const int count = cluster.GetControlPointIndicesCount();
        for (int k = 0; k < count; k++) {
            const float w = static_cast<float>(weights[std::size_t(k)]);
            // Written as a negation so that a NaN weight is dropped along with zero and negative
            // ones. A NaN would otherwise spread to all weights of the vertex when they are
            // normalised.
            if (!(w > 0)) continue;
            const i64 point = indices[std::size_t(k)];
            if (point < 0 || u64(point) >= control_point_vertices->size) continue;
            // A control point may have been split into several vertices, and each needs the same
            // influence. If point 5 made vertices 12 and 13, both receive this bone and weight.
            const Vector<u32>& made = control_point_vertices->data[point];
            for (u64 m = 0; m < made.size; m++) {
                const u32 v = made.data[m];
                if (v >= vertices) continue;
                Influence* slot = influences.data[v].append();
                if (!slot) {
                    log.out_of_memory();
                    return false;
                }
                *slot = Influence{b, w};
            }
        }
        // If two clusters link the same node, emplace keeps the first bone number, so children
        // attach to the first of the two.
        bone_of.emplace(link, b);
        // bone_nodes runs in step with the bones: rd_skeletal_animations takes the node for bone b
        // from bone_nodes at b. Adding to one without the other would animate bones with the wrong
        // nodes.
        kit::FbxNode** node_slot = bone_nodes.append();
        if (!node_slot) {
            log.out_of_memory();
            return false;
        }
        *node_slot = link;
    }

    // Parents, among this mesh's own bones: the first skeleton ancestor, unless a null comes first.
    for (int c = 0; c < clusters; c++) {
        // This is a second pass because a parent's cluster may come after its child's, and bone_of
        // is complete only now.
        const kit::FbxNode* link = skin.GetCluster(c)->GetLink();
        for (const kit::FbxNode* up = link->GetParent(); up; up = up->GetParent()) {
            const kit::FbxNodeAttribute* attribute = up->GetNodeAttribute();
            if (!attribute) continue;
            if (attribute->GetAttributeType() == kit::FbxNodeAttribute::eNull) break;
            if (attribute->GetAttributeType() != kit::FbxNodeAttribute::eSkeleton) continue;
            // The search ends at the first skeleton ancestor even if it is not bound here. With a
            // chain hand, elbow, shoulder where only hand and shoulder have clusters, the hand
            // keeps parent -1 and is not attached to the shoulder.
            if (const auto found = bone_of.find(up); found != bone_of.end())
                bones.data[base + u64(c)].parent = static_cast<i32>(found->second);
            break;
        }
    }

    // At most four influences per vertex: the smallest goes first (the first of equals), the order
    // of the rest is kept; then the weights are renormalised.
    u64 most = 0;
    for (u64 v = 0; v < vertices; v++) {
        Vector<Influence>& list = influences.data[v];
        // Taken before the list is trimmed, so the warning reports the count the document had.
        most = std::max(most, list.size);
        while (list.size > u64(FBX_MAX_BONE_INFLUENCES)) {
            u64 smallest = 0;
            // For weights 0.4, 0.05, 0.3, 0.05, 0.2 the strict comparison picks index 1. The
            // remaining four sum to 0.95 and become about 0.421, 0.316, 0.053 and 0.211.
            for (u64 i = 1; i < list.size; i++)
                if (list.data[i].weight < list.data[smallest].weight) smallest = i;
            // The ranges overlap, which memmove allows and memcpy does not. When the smallest is
            // last, zero bytes move and only the size drops.
            std::memmove(list.data + smallest, list.data + smallest + 1, (list.size - smallest - 1) * sizeof(Influence));
            list.size--;
        }
        float sum = 0;
        for (u64 i = 0; i < list.size; i++) sum += list.data[i].weight;
        // A vertex without influences has a sum of 0 and is left alone, avoiding a division by
        // zero.
        if (sum > 0)
            for (u64 i = 0; i < list.size; i++) list.data[i].weight /= sum;
    }
    if (most > u64(FBX_MAX_BONE_INFLUENCES))
        log.warning("Too many skinning influences (%zu) per bone in mesh \"%s\". Continuing but influences have been "
                    "reduced to a maximum of %d vertices per bone.",
                    static_cast<std::size_t>(most), name, FBX_MAX_BONE_INFLUENCES);

    FBX_Vertices::Tail& v = out->tail.vertices.tail;
    if (!v.bone_indices.reserve(vertices) || !v.bone_weights.reserve(vertices)) {
        log.out_of_memory();
        return false;
    }
    for (u64 i = 0; i < vertices; i++) {
        uint4 index{0, 0, 0, 0};
        float4 weight{0, 0, 0, 0};
        const Vector<Influence>& list = influences.data[i];
        // Pointers to the components let the loop address them by number. Slots beyond the list
        // keep bone 0 with weight 0, which adds nothing to a weighted sum.
        u32* index_slots[4] = {&index.x, &index.y, &index.z, &index.w};
        float* weight_slots[4] = {&weight.x, &weight.y, &weight.z, &weight.w};
        for (u64 k = 0; k < list.size && k < 4; k++) {
            *index_slots[k] = list.data[k].bone;
            *weight_slots[k] = list.data[k].weight;
        }
        v.bone_indices.data[i] = index;
        v.bone_weights.data[i] = weight;
    }
    // The elements were written by index into reserved room, so the sizes are set by hand. Both
    // arrays match the positions one to one.
    v.bone_indices.size = v.bone_weights.size = vertices;
    // Set last, so only a mesh whose bone arrays are complete is marked. rd_skeletal_animations
    // counts the vertices of marked meshes.
    out->skinning = 1;
    return true;
}

// Samples all bones of a model for every take, so it has to follow the skinning pass of all the
// model's meshes: the bones, their nodes and the skinning marks come from there. Entries are
// appended, and a second call for the same model would add a second set.
bool Context::rd_skeletal_animations(FBX_Scene* out, FBX_Model* model) {
    if (!option(Import_Animations)) return true;
    const u64 takes = evaluator ? out->tail.animations.size : 0;
    if (takes == 0 && option(Import_Strict)) {
        log.error("Scene contains no animations");
        return false;
    }
    if (!model->tail.has_skeleton) {
        if (!option(Import_Strict)) return true;
        log.error("Model does not contain a skeleton. Continuing but ignoring model for skinning.");
        return false;
    }
    FBX_Skeleton& skeleton = model->tail.skeleton;
    const u64 bones = skeleton.tail.bones.size;
    // The poses are there to be skinned: every vertex bound to the skeleton is posed at every frame of a
    // take (the model's per-frame bounds do it), FBX_SKIN_UNITS a vertex, so a frame of a skeleton that
    // moves many vertices costs more than its bones.
    u64 skinned = 0;
    for (u64 m = 0; m < model->tail.meshes.size; m++) {
        const FBX_Mesh& mesh = model->tail.meshes.data[m];
        if (mesh.skinning) skinned += mesh.tail.vertices.tail.positions.size;
    }
    u64 skinning_units = 0;
    // On overflow the cost is set to the largest value instead of a small wrapped one, so
    // take_samples sees it as too expensive.
    if (__builtin_mul_overflow(skinned, FBX_SKIN_UNITS, &skinning_units)) skinning_units = ~u64{0};
    for (u64 i = 0; i < takes; i++) {
        const FBX_Animation& animation = out->tail.animations.data[i];
        const u64 frames = animation.frame_count > 0 ? static_cast<u64>(animation.frame_count) : 0;
        FBX_Keyframe_Animation* entry = skeleton.tail.animations.append();
        if (!entry) {
            log.out_of_memory();
            return false;
        }
        entry->animation = static_cast<i64>(i);
        u64 units = 0;
        for (u64 b = 0; b < bones && b < bone_nodes.size; b++)
            units += FBX_NODE_UNITS * chain_length(bone_nodes.data[b]);
        u64 per_frame = 0;
        // At least one unit is charged per bone, because each bone gets a keyframe even if it has
        // no node to sample.
        if (__builtin_add_overflow(std::max(units, bones), skinning_units, &per_frame)) per_frame = ~u64{0};
        if (!take_samples(animation, per_frame)) return false;
        // The product cannot overflow: per_frame is at least bones, and take_samples has just
        // accepted frames times per_frame.
        if (!size_keyframes(&entry->tail.keyframes, bones * frames)) {
            log.out_of_memory();
            return false;
        }
        evaluator->SetCurrentAnimationStack(static_cast<int>(i));
        // Going bone by bone lets each offset be computed once per take. Bones beyond bone_nodes
        // keep the identity transforms that size_keyframes gave them.
        for (u64 b = 0; b < bones && b < bone_nodes.size; b++) {
            const kit::FbxNode& node = *bone_nodes.data[b];
            const kit::FbxAMatrix offset = kit::geometric_offset(node);
            // Bones are sampled at every frame time without clamping into the take.
            float t = animation.start;
            const float step = 1.0f / animation.frame_rate;
            for (u64 j = 0; j < frames; j++, t += step) {
                kit::FbxTime time;
                time.SetSecondDouble(double(t));
                // Keyframes are stored frame by frame, with all bones of a frame side by side.
                // With 3 bones, bone 1 at frame 2 is at 2 * 3 + 1 = 7.
                entry->tail.keyframes.data[j * bones + b] = sample(evaluator->GetNodeGlobalTransform(node, time) * offset);
            }
        }
    }
    return true;
}

// ---- Vertex animation ----------------------------------------------------------------------------

bool Context::rd_mesh_vertex_animations(const kit::FbxMesh* mesh, FBX_Mesh* out, FBX_Scene* scene_record) {
    // The takes come from scene_record, the output, while the scene member is the document being
    // read. With no takes there is nothing to bake, and the mesh keeps only its base shape.
    const u64 takes = evaluator ? scene_record->tail.animations.size : 0;
    if (takes == 0) return true;
    if (!deformers) deformers = std::make_unique<kit::FbxDeformers>(*scene);
    const Zero_Terminated name(out->tail.name);
    const auto& points = mesh->control_points();
    const u64 count = points.size();

    // The channels that deform: each one's last target, when it has as many points as the mesh.
    struct Target {
        const kit::FbxObject* channel;
        // Borrowed from the channel rather than copied, so deformers has to stay alive while the
        // targets are used.
        const std::vector<std::array<double, 3>>* points;
    };
    std::vector<Target> targets;
    bool any_target = false;
    for (const kit::FbxBlendShape* shape : deformers->blend_shapes(mesh))
        for (int c = 0; c < shape->GetBlendShapeChannelCount(); c++) {
            const kit::FbxBlendShapeChannel* channel = shape->GetBlendShapeChannel(c);
            const int n = channel->GetTargetShapeCount();
            if (n < 1) continue;
            // Set before the point counts are compared, so a mesh whose targets all have the wrong
            // size is still baked, with frames that repeat its base points.
            any_target = true;
            const auto& last = channel->target(n - 1);
            if (last.size() == count) targets.push_back({channel->object(), &last});
        }

    const FBX_Vertices::Tail& source = out->tail.vertices.tail;
    const u64 corners = out->tail.indices.size;
    for (u64 i = 0; i < takes; i++) {
        evaluator->SetCurrentAnimationStack(static_cast<int>(i));
        // A point cache: the first active positions cache with a cache object. Caches live outside
        // the document, so opening one fails and the take has no cache.
        bool cache = false;
        for (const kit::FbxVertexCacheDeformer* deformer : deformers->vertex_caches(mesh))
            if (deformer->active() && deformer->channel_type() == 0 && deformer->has_cache()) {
                cache = deformer->OpenFileForRead();
                break;
            }
        // A skipped take gets no entry, so the list may be shorter than the take list. Readers
        // have to go by the entry's animation index, not by its position.
        if (!cache && !any_target) continue;

        const FBX_Animation& animation = scene_record->tail.animations.data[i];
        log.information("Baking %d frames of vertex animation for mesh \"%s\"", animation.frame_count, name);
        FBX_Vertex_Animation* baked = out->tail.vertex_animations.append();
        if (!baked) {
            log.out_of_memory();
            return false;
        }
        baked->animation = static_cast<i64>(i);
        const u64 frames = animation.frame_count > 0 ? static_cast<u64>(animation.frame_count) : 0;
        // Each frame costs one unit per corner written and one per point and target blended: 36
        // corners, 8 points and 2 targets make 36 + 16 = 52.
        if (!take_samples(animation, corners + count * targets.size())) return false;
        if (!baked->tail.frames.reserve(frames)) {
            log.out_of_memory();
            return false;
        }
        // Both buffers are sized after the charge was accepted and are reused for every frame of
        // the take.
        std::vector<float4> deformed(count);
        std::vector<double> percents(targets.size());
        float t = animation.start;
        const float step = 1.0f / animation.frame_rate;
        for (u64 j = 0; j < frames; j++, t += step) {
            kit::FbxTime time;
            time.SetSecondDouble(double(t));
            // The percentages depend on time but not on the point, so they are read once per frame
            // instead of inside the point loop.
            for (std::size_t k = 0; k < targets.size(); k++)
                percents[k] = evaluator->GetPropertyValue(*targets[k].channel, "DeformPercent", 0, time);
            for (u64 p = 0; p < count; p++) {
                // Each target adds its difference from the base, not from the running result, so
                // the order of targets does not matter. A base x of 1 and a target x of 3 at 50
                // percent give 1 + 2 * 50 / 100 = 2.
                double d[3] = {points[p][0], points[p][1], points[p][2]};
                for (std::size_t k = 0; k < targets.size(); k++)
                    for (int a = 0; a < 3; a++)
                        d[a] += ((*targets[k].points)[p][std::size_t(a)] - points[p][std::size_t(a)]) * percents[k] / 100;
                deformed[p] = float4{float(d[0]), float(d[1]), float(d[2]), 1};
            }

            FBX_Vertices* frame = baked->tail.frames.append();  // room was reserved
            FBX_Vertices::Tail& v = frame->tail;
            // Attributes the template carries come along from the first vertex of each control point.
            auto reserve = [&](auto& array, const auto& from) { return from.size == 0 || array.reserve(corners); };
            // Room is made for one vertex per corner, because a baked frame does not share
            // vertices through indices. Attributes the source mesh lacks stay empty.
            bool ok = v.positions.reserve(corners) && reserve(v.normals, source.normals) &&
                      reserve(v.colors, source.colors) && reserve(v.tangents, source.tangents) &&
                      reserve(v.bone_weights, source.bone_weights) && reserve(v.bone_indices, source.bone_indices);
            for (int u = 0; u < 4; u++) ok = ok && reserve(v.uvs[u], source.uvs[u]);
            if (!ok) {
                log.out_of_memory();
                return false;
            }
            for (u64 k = 0; k < corners; k++) {
                // Takes for granted that the mesh consists of triangles: corner 7 is corner 1 of
                // polygon 2.
                const int point = mesh->GetPolygonVertex(static_cast<int>(k / 3), static_cast<int>(k % 3));
                // A corner without a valid point adds no vertex, so a frame may hold fewer
                // vertices than there are corners.
                if (point < 0 || u64(point) >= count) continue;
                v.positions.data[v.positions.size++] = deformed[std::size_t(point)];
                const u32* first = out->tail.control_points.get(static_cast<u32>(point));
                // Attributes come from the vertex recorded for the control point. When none is
                // recorded, the vertex that the index list names for this corner is used instead.
                const u64 at = first ? *first : out->tail.indices.data[k];
                auto copy = [&](auto& array, const auto& from) {
                    if (from.size != 0 && at < from.size) array.data[array.size++] = from.data[at];
                };
                copy(v.normals, source.normals);
                copy(v.colors, source.colors);
                copy(v.tangents, source.tangents);
                for (int u = 0; u < 4; u++) copy(v.uvs[u], source.uvs[u]);
                copy(v.bone_weights, source.bone_weights);
                copy(v.bone_indices, source.bone_indices);
            }
        }
    }
    return true;
}

}  // namespace context
