// OBJ text for one mesh: vertex, texture-coordinate, normal and face lines, with the scene's axes
// (x, y, z) written as x, z, -y; the "OBJ" writer row over a whole scene; the shared scene reference
// count of the mesh writer rows.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/virtual_arena.h"
#include "qam/mesh_formats.h"
#include "qio/qio.h"

namespace qam {

namespace {

bool reserve(Obj_Text* text, u64 extra) {
    if (text->failed) return false;
    if (text->size + extra <= text->capacity) return true;
    u64 grown = text->capacity ? text->capacity : 4096;
    while (grown < text->size + extra) {
        if (grown > UINT64_MAX / 2) {
            text->failed = true;
            return false;
        }
        grown *= 2;
    }
    const core::Allocator allocator = text->allocator.procedure ? text->allocator : core::context().allocator;
    auto* data = static_cast<char*>(core::mem_resize(text->data, text->capacity, grown, 1, allocator));
    if (!data) {
        text->failed = true;
        return false;
    }
    text->allocator = allocator;
    text->data = data;
    text->capacity = grown;
    return true;
}

void append(Obj_Text* text, const char* bytes, usize n) {
    if (!reserve(text, n)) return;
    std::memcpy(text->data + text->size, bytes, n);
    text->size += n;
}

void append(Obj_Text* text, std::string_view s) { append(text, s.data(), s.size()); }

void append_float(Obj_Text* text, f32 value) {
    char scratch[386];
    append(text, scratch, obj_format_float(scratch, value));
}

void append_index(Obj_Text* text, u32 value) {
    char scratch[10];
    const auto r = std::to_chars(scratch, scratch + sizeof scratch, value);
    append(text, scratch, usize(r.ptr - scratch));
}

float4 cross(float4 a, float4 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0}; }

// The quaternion as stored, not normalised: t = 2 (q.xyz × p), p + q.w t + q.xyz × t.
float4 rotate(float4 q, float4 p) {
    float4 t = cross(q, p);
    t = {2 * t.x, 2 * t.y, 2 * t.z, 0};
    const float4 u = cross(q, t);
    return {p.x + q.w * t.x + u.x, p.y + q.w * t.y + u.y, p.z + q.w * t.z + u.z, p.w};
}

// " x z -y" of a point or direction.
void append_axes(Obj_Text* text, float4 p) {
    append(text, " ");
    append_float(text, p.x);
    append(text, " ");
    append_float(text, p.z);
    append(text, " ");
    append_float(text, -p.y);
}

i64 count_of(i64 count) { return count > 0 ? count : 0; }

}  // namespace

void obj_text_free(Obj_Text* text) {
    if (text->data) core::mem_free(text->data, text->allocator);
    text->data = nullptr;
    text->size = text->capacity = 0;
}

usize obj_format_float(char* out, f32 value) {
    if (std::isnan(value)) {
        std::memcpy(out, "NaN", 3);
        return 3;
    }
    if (std::isinf(value)) {
        std::memcpy(out, value < 0 ? "-Inf" : "+Inf", 4);
        return 4;
    }
    usize n = 0;
    out[n++] = std::signbit(value) ? '-' : '+';
    // The shortest round-trip digits in scientific form, "d[.ddd]e±xx", with the point placed here:
    // fixed to_chars would print the exact binary value instead of the shortest digits.
    char sci[32];
    const auto r = std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific);
    char digits[16];
    int count = 0;
    const char* p = sci;
    for (; p < r.ptr && *p != 'e'; p++)
        if (*p != '.') digits[count++] = *p;
    int exponent = 0;
    std::from_chars(p + 1 + (p[1] == '+'), r.ptr, exponent);
    // The value is 0.d1d2...dn × 10^(exponent + 1).
    const int point = exponent + 1;  // digits before the decimal point
    if (point <= 0) {
        out[n++] = '0';
        if (!(count == 1 && digits[0] == '0')) {
            out[n++] = '.';
            for (int i = 0; i < -point; i++) out[n++] = '0';
            for (int i = 0; i < count; i++) out[n++] = digits[i];
        }
    } else {
        for (int i = 0; i < point; i++) out[n++] = i < count ? digits[i] : '0';
        if (count > point) {
            out[n++] = '.';
            for (int i = point; i < count; i++) out[n++] = digits[i];
        }
    }
    return n;
}

bool obj_write_mesh(Obj_Text* text, Obj_Offsets* offsets, const FBX_Mesh& mesh) {
    static const FBX_Vertices no_vertices{};
    const FBX_Vertices& v = mesh.vertices ? *mesh.vertices : no_vertices;
    const i64 P = count_of(v.positions.count);
    const i64 N = count_of(v.normals.count);
    const i64 C = count_of(v.colors.count);

    if (N > 0 && N != P) core::log_warning("Mesh has {} positions but {} normals", P, N);
    if (C > 0 && C != P) core::log_warning("Mesh has {} positions but {} colors", P, C);
    int channels = 0;
    const FBX_View<float2>* uvs = nullptr;
    for (const FBX_View<float2>& channel : v.uvs) {
        if (channel.count <= 0) continue;
        channels++;
        if (!uvs) uvs = &channel;
    }
    if (channels > 1) core::log_warning("Mesh has {} UV channels. Only the first channel will be exported.", channels);
    const i64 U = uvs ? uvs->count : 0;
    if (uvs && U != P) core::log_warning("Mesh has {} positions but {} UVs", P, U);

    const FBX_Transform& transform = mesh.transform;
    for (i64 i = 0; i < P; i++) {
        const float4 p0 = v.positions.data[i];
        const float4& s = transform.scale;
        float4 p = rotate(transform.rotation, {p0.x * s.x, p0.y * s.y, p0.z * s.z, p0.w * s.w});
        p = {p.x + transform.translation.x, p.y + transform.translation.y, p.z + transform.translation.z, p.w};
        append(text, "v");
        append_axes(text, p);
        if (C > 0) {
            const float4 c = i < C ? v.colors.data[i] : float4{0, 0, 0, 0};
            for (f32 channel : {c.x, c.y, c.z}) {
                append(text, " ");
                append_float(text, channel);
            }
        }
        append(text, "\n");
    }

    const i64 B = std::min(P, U);
    if (B > 0) {
        for (i64 i = 0; i < B; i++) {
            append(text, "vt ");
            append_float(text, uvs->data[i].x);
            append(text, " ");
            append_float(text, uvs->data[i].y);
            append(text, "\n");
        }
        for (i64 i = U; i < P; i++) append(text, "vt +0 +0\n");
    }

    const i64 E = std::min(P, N);
    if (E > 0) {
        for (i64 i = 0; i < E; i++) {
            const float4 n = rotate(transform.rotation, v.normals.data[i]);
            const f32 length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            // A zero-length normal has no direction: written as the zero vector, not as NaN.
            if (length == 0) {
                append(text, "vn +0 +0 +0\n");
                continue;
            }
            append(text, "vn");
            append_axes(text, {n.x / length, n.y / length, n.z / length, 0});
            append(text, "\n");
        }
        for (i64 i = N; i < P; i++) append(text, "vn +0 +0 +0\n");
    }

    // Triangles that would name vertices the file does not have are left out.
    const i64 index_count = count_of(mesh.indices.count);
    const i64 whole = index_count - index_count % 3;
    if (whole != index_count)
        core::log_warning("Mesh has {} indices, which is not a multiple of three; the last {} are skipped",
                          index_count, index_count - whole);
    i64 skipped = 0;
    const u32 ov = offsets->v + 1, ot = offsets->vt + 1, on = offsets->vn + 1;
    for (i64 k = 0; k < whole; k += 3) {
        const u32* corner = mesh.indices.data + k;
        if (u64(corner[0]) >= u64(P) || u64(corner[1]) >= u64(P) || u64(corner[2]) >= u64(P)) {
            skipped++;
            continue;
        }
        append(text, "f");
        for (int c = 0; c < 3; c++) {
            append(text, " ");
            append_index(text, corner[c] + ov);
            if (B > 0 || E > 0) append(text, "/");
            if (B > 0) append_index(text, corner[c] + ot);
            if (E > 0) {
                append(text, "/");
                append_index(text, corner[c] + on);
            }
        }
        append(text, "\n");
    }
    if (skipped) core::log_warning("Mesh has {} triangles with an index past its {} positions; they are skipped", skipped, P);

    offsets->v += u32(P);
    if (B > 0) offsets->vt += u32(P);
    if (E > 0) offsets->vn += u32(P);
    return !text->failed;
}

// ---- The scene's reference count ------------------------------------------------------------------

void* fbx_scene_share(void* data, u64 copy) {
    if (!(copy & 1) || !data) return nullptr;
    static_cast<FBX_Scene*>(data)->ref_count += 1;
    return data;
}

void fbx_scene_unshare(void* data) {
    if (!data) return;
    auto* scene = static_cast<FBX_Scene*>(data);
    scene->ref_count -= 1;
    if (scene->ref_count == 0) return;
    // More than one outstanding clone: the invariant of one writer reference per scene is broken.
    const std::string message = fmt::format("ref_count = {}", scene->ref_count);
    core::log(core::Fatal, message);
    std::fprintf(stderr, "runtime assertion failed: %s\n", message.c_str());
    std::fflush(nullptr);
    std::abort();
}

// ---- The "OBJ" writer row ------------------------------------------------------------------------

bool obj_write(Context*, qio::Stream* stream, void* data, u64) {
    // A clone made without the copy flag leaves the request without a scene.
    if (!data) return false;
    const auto* scene = static_cast<const FBX_Scene*>(data);

    core::Virtual_Arena arena;
    if (core::virtual_arena_init(&arena, 1 << 20) != core::Virtual_Arena_Error::None) {
        core::log_debug("Failed to initialize virtual arena");
        return false;
    }
    Obj_Text text;
    text.allocator = core::virtual_arena_allocator(&arena);
    // The offsets carry one vertex numbering across all meshes of the file.
    Obj_Offsets offsets;
    for (i64 m = 0; m < scene->models.count; m++) {
        const FBX_Model& model = scene->models.data[m];
        for (i64 k = 0; k < model.meshes.count; k++) obj_write_mesh(&text, &offsets, model.meshes.data[k]);
    }

    bool ok;
    if (!stream->good) {
        ok = false;
    } else if (text.failed) {
        // A text cut short by a failed append is not a file worth writing.
        core::log_error("The OBJ text could not grow; nothing is written");
        ok = false;
    } else {
        ok = text.size == 0 || qio::stream_write_full(stream, text.data, text.size);
    }
    core::virtual_arena_destroy(&arena);
    return ok;
}

void* obj_writer_clone(Context*, void* data, u64 copy) { return fbx_scene_share(data, copy); }

void obj_writer_free(Context*, void* data) { fbx_scene_unshare(data); }

Writer obj_writer_row() { return Writer{"OBJ", obj_write, obj_writer_clone, obj_writer_free}; }

}  // namespace qam
