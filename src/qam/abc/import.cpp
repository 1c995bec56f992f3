// The "ABC" reader row: the archive's time samplings become takes, its cameras and polygon meshes
// scene records; nothing of the archive outlives the read.
#include "qam/abc/import.h"
#include "qam/abc/scene_alloc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include <fmt/format.h>

#include "core/log.h"
#include "qio/qio.h"

namespace qam::abc {

namespace {

// The camera values of one ".core" sample.
struct Camera_Core {
    f64 focal_length = 0;
    f64 horizontal_aperture = 0;
    f64 vertical_aperture = 0;
    f64 near_plane = 0;
    f64 far_plane = 0;
};

// Sixteen f64 values (128 bytes or more), else sixteen f32 (64 bytes or more), else nothing.
std::optional<Camera_Core> core_values(const Scalar_Sample& sample) {
    f64 v[16];
    if (sample.data.size() >= 128) {
        std::memcpy(v, sample.data.data(), 128);
    } else if (sample.data.size() >= 64) {
        f32 f[16];
        std::memcpy(f, sample.data.data(), 64);
        for (int i = 0; i < 16; i++) v[i] = f[i];
    } else {
        return std::nullopt;
    }
    return Camera_Core{v[0], v[1], v[3], v[14], v[15]};
}

// Degrees of the horizontal field of view: apertures are in centimetres, the focal length in mm.
f32 field_of_view(const Camera_Core& c) {
    return static_cast<f32>(2 * std::atan2(c.horizontal_aperture * 10, 2 * c.focal_length) * 57.29577951308232);
}

Matrix4 identity() { return Matrix4{}; }

void free_camera(FBX_Camera* camera, core::Allocator allocator) {
    for (i64 k = 0; k < camera->animations.count; k++) core::mem_free(camera->animations.data[k].keyframes.data, allocator);
    core::mem_free(camera->animations.data, allocator);
    core::mem_free(camera->name.data, allocator);
    *camera = FBX_Camera{};
}

// One camera; false when it is to be left out (no ".geom").
bool read_camera(FBX_Camera* camera, const Object_Child* header, const Animation_Map& map, core::Allocator allocator) {
    const Object_Data* object = header->data;
    const Compound_Property_Data* geom = object ? find_compound_property(&object->properties, ".geom") : nullptr;
    if (!geom) return false;
    camera->name = copy_text(header->name, allocator);

    const Scalar_Property_Data* core = find_scalar_property(geom, ".core");
    std::optional<Camera_Core> values;
    if (core && !core->samples.empty()) values = core_values(core->samples[0]);
    if (values) {
        camera->dimensions = {static_cast<f32>(values->horizontal_aperture * 10), static_cast<f32>(values->vertical_aperture * 10)};
        camera->fov = field_of_view(*values);
        camera->near = values->near_plane > 0 ? static_cast<f32>(std::max(values->near_plane, 0.1) * 0.01) : 0.1f;
        camera->far = values->far_plane > 0 ? static_cast<f32>(std::max(values->far_plane, 0.1) * 0.01) : 1000.0f;
    }

    List<Matrix4> xforms = read_global_xform(object->parent, allocator);
    camera->transform = matrix_to_fbx_transform(xforms.empty() ? identity() : xforms[0], true);

    // One keyframe list per map entry; the core's own animation holds a transform and a field of
    // view per sample.
    const u64 c = core ? core->samples.size() : 0;
    const u64 m = xforms.size();
    const u64 u = std::max(c, m);
    const u64 a = core ? animation_index(map, core->header->header.time_sampling) : 0;
    const u64 slots = std::max<u64>(map.entries.size(), a + 1);
    camera->animations = {allocate_records<FBX_Keyframe_Animation>(slots, allocator), static_cast<i64>(slots)};
    FBX_Keyframe_Animation& slot = camera->animations.data[a];
    slot.animation = static_cast<i64>(a);
    slot.keyframes = {allocate_records<FBX_Transform>(2 * u, allocator), static_cast<i64>(2 * u)};
    for (u64 j = 0; j < u; j++) {
        slot.keyframes.data[2 * j] =
            j > 0 && m > 1 && j < m ? matrix_to_fbx_transform(xforms[j], true) : camera->transform;
        f32 fov = camera->fov;
        if (core && j > 0 && c >= 2) {
            const auto v = core_values(core->samples[j < c ? j : 0]);
            fov = v ? field_of_view(*v) : 0;
        }
        FBX_Transform& key = slot.keyframes.data[2 * j + 1];
        key.translation = {fov, 0, 0, 0};
        key.rotation = {0, 0, 0, 1};
        key.scale = {1, 1, 1, 0};
    }
    return true;
}

}  // namespace

void find_all_animations(FBX_Scene* scene, const Archive* archive, Animation_Map* map, core::Allocator allocator) {
    const u64 n = archive->time_samplings.size();
    // Without any time sampling "none" maps to 0, so that every keyframe list has the slot that its
    // records index.
    add_animation(map, n > 0 ? &archive->time_samplings[0] : nullptr, 0);
    if (n < 2) return;
    scene->animations = {allocate_records<FBX_Animation>(n - 1, allocator), static_cast<i64>(n - 1)};
    for (u64 i = 0; i + 1 < n; i++) {
        const Time_Sampling& ts = archive->time_samplings[i + 1];
        FBX_Animation& animation = scene->animations.data[i];
        animation.name = copy_text(fmt::format("animation{}", i + 1), allocator);
        const Chrono per_cycle = ts.type.time_per_cycle;
        animation.frame_rate = per_cycle > 0 ? static_cast<f32>(1 / per_cycle) : 1.0f;
        const u64 max_samples = i + 1 < archive->max_samples.size() ? archive->max_samples[i + 1] : 0;
        animation.frame_count = static_cast<i32>(std::min<u64>(max_samples, std::numeric_limits<i32>::max()));
        const std::span<const Chrono> times = ts.sample_times;
        const f32 frames = static_cast<f32>(animation.frame_count);
        if (times.size() >= 2) {
            animation.start = static_cast<f32>(times.front());
            animation.end = static_cast<f32>(times.back());
        } else {
            animation.start = times.size() == 1 ? static_cast<f32>(times[0]) : 0.0f;
            // A rate of 0 (an acyclic sampling narrowed to f32) would make the end infinite.
            animation.end = animation.frame_rate > 0 ? animation.start + frames / animation.frame_rate : animation.start;
            if (!std::isfinite(animation.end)) animation.end = animation.start;
        }
        animation.duration = animation.end - animation.start;
        add_animation(map, &ts, i);
    }
}

void find_all_cameras(FBX_Scene* scene, const Archive* archive, const Animation_Map& map, core::Allocator allocator) {
    List<const Object_Child*> found{List_Allocator<const Object_Child*>(allocator)};
    find_all_objects_by_schema(archive->top, &found, 0, {"AbcGeom_Camera_v1", "", ".geom", true});
    if (found.empty()) return;
    scene->cameras = {allocate_records<FBX_Camera>(found.size(), allocator), 0};
    for (const Object_Child* header : found) {
        FBX_Camera* camera = &scene->cameras.data[scene->cameras.count];
        try {
            if (!read_camera(camera, header, map, allocator)) continue;
        } catch (...) {
            free_camera(camera, allocator);
            throw;
        }
        scene->cameras.count++;
    }
}

bool abc_test(Context*, qio::Stream* stream) {
    if (!qio::stream_seek(stream, 0, qio::Seek_From::Start)) return false;
    char magic[5];
    return qio::stream_read_full(stream, magic, 5) && std::memcmp(magic, "Ogawa", 5) == 0;
}

Read_Result abc_read(Context* ctx, qio::Stream* stream, u64) {
    const core::Allocator allocator = core::context().allocator;
    // The file's bytes (the archive's samples point into them) live in an arena of this read, handed
    // back to the system with it: from the heap they would stay with the worker thread that read them,
    // as the C library keeps what a thread freed in that thread's own heap.
    core::Virtual_Arena file_arena;
    if (core::virtual_arena_init(&file_arena, 1u << 20) != core::Virtual_Arena_Error::None) return {};
    struct Release {
        core::Virtual_Arena* arena;
        ~Release() { core::virtual_arena_destroy(arena); }
    } release{&file_arena};
    const auto all = qio::stream_read_all(stream, core::virtual_arena_allocator(&file_arena));
    if (!all.ok) return {};
    Archive archive;
    if (Error e = load_ogawa_archive_from_data(&archive, all.value); e != Error::None) {
        core::log_error("Failed to load Ogawa archive {}", error_name(e));
        return {};
    }
    FBX_Scene* scene = nullptr;
    bool ok = true;
    try {
        Animation_Map map{List<std::pair<const Time_Sampling*, u64>>(List_Allocator<std::pair<const Time_Sampling*, u64>>(allocator))};
        scene = allocate_records<FBX_Scene>(1, allocator);
        scene->units = FBX_Units::Meters;
        scene->ref_count = 0;
        find_all_animations(scene, &archive, &map, allocator);
        find_all_cameras(scene, &archive, map, allocator);
        find_all_meshes(scene, &archive, map);
    } catch (const std::bad_alloc&) {
        // Out of memory is the one failure after a successful load.
        ok = false;
    }
    archive_destroy(&archive);
    if (!ok) {
        abc_free(ctx, scene);
        return {};
    }
    return {scene, true};
}

void abc_free(Context*, void* data) {
    auto* scene = static_cast<FBX_Scene*>(data);
    if (!scene) return;
    const core::Allocator allocator = core::context().allocator;
    for (i64 i = 0; i < scene->animations.count; i++) core::mem_free(scene->animations.data[i].name.data, allocator);
    core::mem_free(scene->animations.data, allocator);
    for (i64 i = 0; i < scene->cameras.count; i++) free_camera(&scene->cameras.data[i], allocator);
    core::mem_free(scene->cameras.data, allocator);
    for (i64 m = 0; m < scene->models.count; m++) {
        FBX_Model& model = scene->models.data[m];
        for (i64 i = 0; i < model.meshes.count; i++) delete_mesh(&model.meshes.data[i], allocator);
        core::mem_free(model.meshes.data, allocator);
    }
    core::mem_free(scene->models.data, allocator);
    core::mem_free(scene, allocator);
}

Reader abc_reader_row() { return Reader{"ABC", abc_test, abc_read, abc_free}; }

}  // namespace qam::abc
