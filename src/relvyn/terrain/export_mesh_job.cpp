// The mesh export job: the terrain grid (with its water surface) or the planet sphere built from the
// read-back samples in one arena, wrapped in a one-model scene and written on the job's own thread
// through the writer row the file's extension names. Every path ends in `Done` with the signal.
#include <fmt/format.h>

#include <cmath>
#include <new>

#include "core/format.h"
#include "qam/qam.h"
#include "qio/replace_file.h"
#include "relvyn/terrain/export.h"
#include "relvyn/terrain/export_mesh.h"

namespace relvyn {

namespace {

std::span<const qam::float4> samples_of(const std::string& bytes) {
    return {reinterpret_cast<const qam::float4*>(bytes.data()), bytes.size() / sizeof(qam::float4)};
}

// The colour channel of a terrain vertex: clamped (NaN to 0), gamma-encoded with `srgb`.
f32 terrain_channel(f32 v, bool srgb) {
    if (!(v >= 0)) v = 0;  // NaN and negatives
    if (v > 1) v = 1;
    return srgb ? std::pow(v, 0.45454547f) : v;
}

// The read-back buffers must hold the w·h samples the job reads.
bool samples_fit(const Export_Item_Mesh* item) {
    const u64 n = u64(item->size[0]) * item->size[1];
    if (item->data[0].size() / sizeof(qam::float4) < n) return false;
    return item->data[1].empty() || item->data[1].size() / sizeof(qam::float4) >= n;
}

struct Terrain_Scale {
    f32 sx = 0, sy = 0, sz = 0;
};

Terrain_Scale terrain_scale(const Export_Item_Mesh* item) {
    const f32 e = item->scale * length_unit_factor(u8(item->length_units));
    const f32 s = item->meters_per_pixel * e;
    return {s, s, f32(item->terrain_size[2]) * e};
}

}  // namespace

f32 length_unit_factor(u8 units) {
    switch (units) {
    case 0: return 1000.0f;
    case 1: return 100.0f;
    case 2: return 39.3701f;
    case 3: return 3.28084f;
    case 4: return 1.0f;
    case 5: return 0.001f;
    default: return 1.0f;
    }
}

qam::FBX_Units length_unit_scene_code(u8 units) {
    switch (units) {
    case 0: return qam::FBX_Units::Millimeters;
    case 1: return qam::FBX_Units::Centimeters;
    case 2: return qam::FBX_Units::Inches;
    case 3: return qam::FBX_Units::Feet;
    case 5: return qam::FBX_Units::Kilometers;
    default: return qam::FBX_Units::Meters;
    }
}

bool write_heightmap(const Export_Item_Mesh* item, FBX_Mesh_Builder* b) {
    const u32 w = item->size[0], h = item->size[1];
    const auto s0 = samples_of(item->data[0]);
    const auto s1 = samples_of(item->data[1]);
    const bool colors = !s1.empty();
    const Terrain_Scale sc = terrain_scale(item);
    const f32 cx = f32(w) * 0.5f, cy = f32(h) * 0.5f;
    for (u32 y = 0; y < h; y++) {
        for (u32 x = 0; x < w; x++) {
            const usize i = usize(y) * w + x;
            const qam::float4 n = s0[i];
            b->positions.push({-(f32(x) - cx) * sc.sx, -(f32(y) - cy) * sc.sy, n.w * sc.sz, 1});
            // Both horizontal axes are negated, so the normal's horizontal part turns with them.
            b->normals.push({-n.x, -n.y, n.z, 0});
            if (colors) {
                const qam::float4 c = s1[i];
                b->colors.push({terrain_channel(c.x, item->srgb), terrain_channel(c.y, item->srgb),
                                terrain_channel(c.z, item->srgb), 1});
            }
            b->uvs[0].push({1 - (f32(x) + 0.5f) / f32(w), 1 - (f32(y) + 0.5f) / f32(h)});
        }
        if (fbx_mesh_builder_failed(b)) return false;
    }
    for (u32 y = 0; y + 1 < h; y++) {
        for (u32 x = 0; x + 1 < w; x++) {
            const u32 a = y * w + x, bb = a + 1, c = a + w, d = c + 1;
            b->indices.push(a);
            b->indices.push(bb);
            b->indices.push(c);
            b->indices.push(c);
            b->indices.push(bb);
            b->indices.push(d);
        }
    }
    return !fbx_mesh_builder_failed(b);
}

bool write_water(const Export_Item_Mesh* item, FBX_Mesh_Builder* b) {
    const u32 w = item->size[0], h = item->size[1];
    const Terrain_Scale sc = terrain_scale(item);
    Water_Context wc;
    wc.builder = b;
    wc.heights = samples_of(item->data[0]);
    wc.water_height = item->water_height;
    wc.scale = {sc.sx, sc.sy, sc.sz};
    wc.size = {w, h};
    wc.half_size = {f32(w) * 0.5f, f32(h) * 0.5f};
    wc.has_colors = !item->data[1].empty();
    wc.water_color = item->water_color;
    // The tree and its vertex map (millions of entries on a large terrain) live in an arena of their
    // own, whose pages go back to the system when the surface is done. From the worker's heap they
    // would stay with that thread: the allocator keeps what a thread freed in the thread's own pool,
    // and each export may run on another worker.
    core::Virtual_Arena tree_arena;
    if (core::virtual_arena_init(&tree_arena, 1u << 20) != core::Virtual_Arena_Error::None) return false;
    bool built = true;
    try {
        QTree tree(core::virtual_arena_allocator(&tree_arena));
        tree.context = &wc;
        tree.side = qtree_side(wc.size);
        tree.vertex_ids.reserve(64);
        for (u32 y = 0; y + 1 < h; y++)
            for (u32 x = 0; x + 1 < w; x++) qtree_insert(&tree, x, y);
        qnode_emit(&tree, tree.nodes.empty() ? 0 : 1, 0, 0, 0, 0, 0, tree.side);
    } catch (const std::bad_alloc&) {
        built = false;
    }
    core::virtual_arena_destroy(&tree_arena);  // after the tree, whose destructor walks its storage
    return built && !fbx_mesh_builder_failed(b);
}

bool write_planet_mesh(const Export_Item_Mesh* item, FBX_Mesh_Builder* b) {
    const u32 cols = item->size[0], rows = item->size[1];
    if (rows < 2 || cols == 0) return false;
    const auto s0 = samples_of(item->data[0]);
    const auto s1 = samples_of(item->data[1]);
    const bool colors = !s1.empty();

    // Mean radius and colour of row 1 and of row rows − 1.
    f32 mean_r[2];
    qam::float4 mean_c[2];
    const u32 pole_rows[2] = {1, rows - 1};
    for (int p = 0; p < 2; p++) {
        f64 r = 0, cr = 0, cg = 0, cb = 0;
        for (u32 x = 0; x < cols; x++) {
            const usize i = usize(pole_rows[p]) * cols + x;
            r += s0[i].w;
            if (colors) cr += s1[i].x, cg += s1[i].y, cb += s1[i].z;
        }
        mean_r[p] = f32(r / cols);
        mean_c[p] = {f32(cr / cols), f32(cg / cols), f32(cb / cols), 1};
    }

    const f32 pi = 3.14159265358979323846f;
    for (u32 k = 1; k < rows; k++) {
        const f32 theta = (f32(k) / f32(rows)) * pi;
        const f32 v = 1 - f32(k) / f32(rows);
        const f32 st = std::sin(theta), ct = std::cos(theta);
        for (u32 j = 0; j <= cols; j++) {
            const f32 phi = (f32(j) / f32(cols)) * 2 * pi;
            const usize i = usize(k) * cols + (j % cols);
            const qam::float4 n = s0[i];
            const f32 r = n.w;
            b->positions.push({std::cos(phi) * st * r, std::sin(phi) * st * r, ct * r, 1});
            b->normals.push({n.x, n.y, n.z, 1});
            if (colors) b->colors.push({s1[i].x, s1[i].y, s1[i].z, 1});
            b->uvs[0].push({f32(j) / f32(cols), v});
        }
        if (fbx_mesh_builder_failed(b)) return false;
    }
    for (int p = 0; p < 2; p++) {
        for (u32 j = 0; j < cols; j++) {
            b->positions.push({0, 0, p == 0 ? mean_r[0] : -mean_r[1], 1});
            b->normals.push({0, 0, p == 0 ? 1.0f : -1.0f, 1});
            if (colors) b->colors.push(mean_c[p]);
            b->uvs[0].push({(f32(j) + 0.5f) / f32(cols), p == 0 ? 1.0f : 0.0f});
        }
    }
    const u32 R = cols + 1, N = R * (rows - 1), S = N + cols;
    auto tri = [b](u32 i0, u32 i1, u32 i2) {
        b->indices.push(i0);
        b->indices.push(i1);
        b->indices.push(i2);
    };
    for (u32 i = 0; i + 3 <= rows; i++) {
        for (u32 u = 0; u < cols; u++) {
            const u32 a = i * R + u, t = (i + 1) * R + u;
            tri(t, a + 1, a);
            tri(t + 1, a + 1, t);
        }
    }
    for (u32 u = 0; u < cols; u++) tri(u, u + 1, N + u);
    const u32 L = (rows - 2) * R;
    for (u32 u = 0; u < cols; u++) tri(S + u, L + u + 1, L + u);
    return !fbx_mesh_builder_failed(b);
}

qam::FBX_Scene* mesh_job_build_scene(const Export_Item_Mesh* item, core::Allocator allocator, std::string_view* reason) {
    *reason = {};
    if (item->planet && (item->size[1] < 2 || item->size[0] == 0)) {
        *reason = "planet grid needs two rows and a column";
        return nullptr;
    }
    if (!samples_fit(item)) {
        *reason = "read-back data shorter than the grid";
        return nullptr;
    }
    const bool water = !item->planet && item->water;
    const int count = water ? 2 : 1;
    auto* meshes = static_cast<qam::FBX_Mesh*>(core::mem_alloc(sizeof(qam::FBX_Mesh) * count, 16, allocator));
    auto* model = static_cast<qam::FBX_Model*>(core::mem_alloc(sizeof(qam::FBX_Model), 16, allocator));
    auto* scene = static_cast<qam::FBX_Scene*>(core::mem_alloc(sizeof(qam::FBX_Scene), 16, allocator));
    FBX_Mesh_Builder* first = fbx_mesh_builder_init(allocator);
    FBX_Mesh_Builder* second = water ? fbx_mesh_builder_init(allocator) : nullptr;
    *reason = "out of memory";
    if (!meshes || !model || !scene || !first || (water && !second)) return nullptr;

    if (item->planet) {
        if (!write_planet_mesh(item, first)) return nullptr;
        meshes[0] = fbx_mesh_builder_to_mesh(first, "planet", allocator);
    } else {
        if (!write_heightmap(item, first)) return nullptr;
        meshes[0] = fbx_mesh_builder_to_mesh(first, "terrain", allocator);
        if (water) {
            if (!write_water(item, second)) return nullptr;
            meshes[1] = fbx_mesh_builder_to_mesh(second, "water", allocator);
        }
    }
    for (int i = 0; i < count; i++)
        if (!meshes[i].vertices) return nullptr;
    new (model) qam::FBX_Model();
    model->meshes = {meshes, count};
    new (scene) qam::FBX_Scene();
    scene->models = {model, 1};
    scene->units = length_unit_scene_code(u8(item->length_units));
    *reason = {};
    return scene;
}

std::string_view mesh_writer_for(std::string_view filename) {
    const std::string ext = export_extension(filename);
    if (ext == ".OBJ") return "OBJ";
    if (ext == ".FBX") return "FBX";
    return {};
}

namespace {

// Builds and writes; the reason when no file was written, empty when it was.
std::string mesh_job_run(Export_Item_Mesh* item) {
    const std::string_view writer = mesh_writer_for(item->filename);
    if (writer.empty()) return "unsupported extension";
    qam::Context* qam_ctx = item->ctx ? item->ctx->qam_ctx : nullptr;
    if (!qam_ctx) return "no asset system";

    core::Virtual_Arena arena;
    if (core::virtual_arena_init(&arena, 1u << 20) != core::Virtual_Arena_Error::None) return "out of memory";
    std::string_view reason;
    qam::FBX_Scene* scene = mesh_job_build_scene(item, core::virtual_arena_allocator(&arena), &reason);
    std::string failure;
    if (!scene) {
        failure = std::string(reason);
    } else {
        // Written here, on the job's own thread: the row's clone, write and free all end before the
        // arena holding the scene goes.
        i32 error = 0;
        const qam::Status status = qam::write_file_sync(qam_ctx, item->filename, writer, scene, 1, &error);
        // The system's reason when the file could not be opened or written; the status otherwise.
        if (status != qam::Status::COMPLETED) {
            failure = error != 0 ? fmt::format("write failed: {}", qio::error_reason(error))
                                 : fmt::format("write failed ({})", status);
        }
    }
    core::virtual_arena_destroy(&arena);
    return failure;
}

}  // namespace

void write_planet(void* data, i64) {
    auto* item = static_cast<Export_Item_Mesh*>(data);
    std::string failure;
    try {
        failure = mesh_job_run(item);
    } catch (const std::bad_alloc&) {
        failure = "out of memory";
    }
    std::lock_guard lock(item->mutex);
    item->mesh_failure = std::move(failure);
    item->status.store(Export_Status::Done);
    item->cond.notify_one();
}

}  // namespace relvyn
