// Polygon meshes of an archive as scene meshes: every face fanned into triangles whose corners carry
// their own position, normal and colour, one frame per sample, placed by the parent's transforms.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/log.h"
#include "qam/abc/abc.h"
#include "qam/abc/scene_alloc.h"

namespace qam::abc {

namespace {

// Spells out element types for the log messages of read_frame.
std::string_view pod_name(Plain_Old_Data_Type pod) {
    switch (pod) {
        case Plain_Old_Data_Type::Boolean: return "Boolean";
        case Plain_Old_Data_Type::Uint8: return "Uint8";
        case Plain_Old_Data_Type::Int8: return "Int8";
        case Plain_Old_Data_Type::Uint16: return "Uint16";
        case Plain_Old_Data_Type::Int16: return "Int16";
        case Plain_Old_Data_Type::Uint32: return "Uint32";
        case Plain_Old_Data_Type::Int32: return "Int32";
        case Plain_Old_Data_Type::Uint64: return "Uint64";
        case Plain_Old_Data_Type::Int64: return "Int64";
        case Plain_Old_Data_Type::Float16: return "Float16";
        case Plain_Old_Data_Type::Float32: return "Float32";
        case Plain_Old_Data_Type::Float64: return "Float64";
        case Plain_Old_Data_Type::String: return "String";
        case Plain_Old_Data_Type::Wstring: return "Wstring";
        case Plain_Old_Data_Type::Num_Types: return "Num_Types";
        case Plain_Old_Data_Type::Unknown: return "Unknown";
    }
    // Reached only for a value that matches no enumerator, since each case above returns.
    return "Unknown";
}

const Data_Type& type_of(const Array_Property_Data* array) { return array->header->header.data_type; }

// Stored sample `i`, or sample 0 when there are no more than i.
const Array_Sample& frame_sample(const Array_Property_Data* array, u64 i) {
    // There must be at least one sample, because the fallback reads element 0. With 3 samples, i =
    // 2 gives the third and i = 5 gives the first again, so an array stored once serves every
    // frame.
    return array->samples[i < array->samples.size() ? i : 0];
}

// The element count of a sample of fixed-size elements: its first dimension, limited to what its
// bytes hold.
u64 element_count(const Array_Sample& sample, u64 element_bytes) {
    const u64 stated = sample.dims.empty() ? 0 : sample.dims[0];
    // A header may state more elements than were stored. With 10 stated and 32 bytes of 4-byte
    // elements the result is 8, so loops bounded by it stay inside the data. A trailing partial
    // element is dropped by the division.
    return std::min(stated, sample.data.size() / element_bytes);
}

// Copies the bytes out, so p needs no particular alignment. There is no bounds check: i must be
// below the element_count of the same sample.
u32 read_u32_at(const u8* p, u64 i) {
    u32 v;
    std::memcpy(&v, p + 4 * i, 4);
    return v;
}
u16 read_u16_at(const u8* p, u64 i) {
    u16 v;
    std::memcpy(&v, p + 2 * i, 2);
    return v;
}

// Y-up to Z-up.
qam::float4 axis_change(qam::float4 v) { return {v.x, -v.z, v.y, v.w}; }

// Vectors read for one frame, released when the frame is done.
struct Frame_Vectors {
    // Must be the allocator that v.data came from, as the destructor hands the buffer back to it.
    // An object of this type should not be copied, because both copies would release the same
    // buffer.
    core::Allocator allocator;
    F32_Vectors v;
    ~Frame_Vectors() { core::mem_free(v.data, allocator); }
};

// Colours of four components (extent 4): Float32 copied, Float64 narrowed; false for another
// element type ("unknown array type") or extent.
std::pair<F32_Vectors, bool> read_rgba(const Array_Property_Data* vals, u64 i, core::Allocator allocator) {
    const Data_Type& type = type_of(vals);
    // False here is not final: read_frame then tries the same array through the general vector
    // reader and sets the fourth component to 1.
    if (type.extent != 4) return {{}, false};
    u64 component = 0;
    // Bytes per component; 0 stays as the mark for a type this function does not convert.
    if (type.pod == Plain_Old_Data_Type::Float32) component = 4;
    else if (type.pod == Plain_Old_Data_Type::Float64) component = 8;
    if (component == 0) {
        core::log_warning("unknown array type");
        return {{}, false};
    }
    // No samples, or a sample without elements, counts as a successful read of zero colours, which
    // read_frame turns into white corners.
    if (vals->samples.empty()) return {{}, true};
    const Array_Sample& s = frame_sample(vals, i);
    const u64 count = element_count(s, 4 * component);
    if (count == 0) return {{}, true};
    // The buffer passes to the caller, which keeps it in a Frame_Vectors to have it released.
    auto* out = static_cast<qam::float4*>(core::mem_alloc(count * sizeof(qam::float4), alignof(qam::float4), allocator));
    if (!out) return {{}, false};
    for (u64 e = 0; e < count; e++) {
        f32 c[4];
        for (int k = 0; k < 4; k++) {
            if (component == 8) {
                f64 d;
                // Components lie interleaved, so component k of element e is number 4 * e + k. For
                // e = 2 and k = 1 that is component 9, at byte 72 for Float64 and byte 36 for
                // Float32.
                std::memcpy(&d, s.data.data() + (4 * e + k) * 8, 8);
                c[k] = static_cast<f32>(d);
            } else {
                std::memcpy(&c[k], s.data.data() + (4 * e + k) * 4, 4);
            }
        }
        out[e] = {c[0], c[1], c[2], c[3]};
    }
    return {{out, count}, true};
}

// Borrowed pointers into the archive, valid while it is loaded. read_mesh makes sure that counts,
// indices and positions are set before read_frame sees them; geom is kept for looking up the
// optional normals and colours.
struct Mesh_Source {
    const Compound_Property_Data* geom = nullptr;
    const Array_Property_Data* counts = nullptr;
    const Array_Property_Data* indices = nullptr;
    const Array_Property_Data* positions = nullptr;
};

// One frame's triangle corners into `out`. False when the frame cannot be read (logged).
bool read_frame(const Mesh_Source& src, u64 i, FBX_Vertices* out, core::Allocator allocator) {
    // Face counts.
    const Data_Type& count_type = type_of(src.counts);
    // Int32 counts are read as unsigned too. A count of -1 becomes 4294967295 corners, which the
    // later comparison with the index count turns away before anything is allocated for the
    // triangles.
    if (count_type.pod != Plain_Old_Data_Type::Uint32 && count_type.pod != Plain_Old_Data_Type::Int32) {
        core::log_warning("unknown mesh element count type: {}", pod_name(count_type.pod));
        return false;
    }
    const Array_Sample& counts = frame_sample(src.counts, i);
    const u64 faces = element_count(counts, 4);
    u64 corners = 0, triangle_corners = 0;
    for (u64 f = 0; f < faces; f++) {
        const u64 c = read_u32_at(counts.data.data(), f);
        corners += c;
        // A face of c corners fans into c - 2 triangles: a quad gives 6 triangle corners, a
        // pentagon 9. Faces of fewer than three corners give none but still add to corners, since
        // their indices take up room in the index array. The fill loop below must write exactly
        // this many.
        if (c >= 3) triangle_corners += 3 * (c - 2);
    }

    if (type_of(src.indices).extent != 1) {
        core::log_warning("invalid mesh element extent: {}", type_of(src.indices).extent);
        return false;
    }

    Frame_Vectors positions{allocator, {}};
    {
        auto [v, ok] = read_f32_vectors_from_array_to_fbx_vector(src.positions, i, allocator);
        if (!ok) return false;
        // From here the Frame_Vectors owns the buffer, so the early returns below and an exception
        // from an allocation release it.
        positions.v = v;
    }
    const u64 position_count = positions.v.count;

    Frame_Vectors normals{allocator, {}};
    bool normals_per_position = false;
    // Normals are optional, but an "N" that cannot be read or fits neither layout fails the frame,
    // while bad colours are merely dropped.
    if (const Array_Property_Data* n = find_array_property(src.geom, "N")) {
        auto [v, ok] = read_f32_vectors_from_array_to_fbx_vector(n, i, allocator);
        if (!ok) return false;
        normals.v = v;
        if (v.count > 0) {
            // The per-position layout is tested first and wins when both counts agree, as for a
            // single quad with 4 positions and 4 corners.
            if (v.count == position_count) {
                normals_per_position = true;
            } else if (v.count != corners) {
                core::log_warning("mesh normals are neither per-vertex nor per-element: normals {}, positions {}, elements {}",
                                  v.count, position_count, corners);
                return false;
            }
        }
    }

    Frame_Vectors colors{allocator, {}};
    bool colors_per_position = false;
    const Array_Property_Data* vals =
        find_array_property(find_compound_property(find_compound_property(src.geom, ".arbGeomParams"), "Color"), ".vals");
    if (vals) {
        auto [rgba, ok] = read_rgba(vals, i, allocator);
        if (!ok) {
            // Handles what read_rgba did not deliver, such as three-component colours. If this
            // read fails as well, colors stays empty and the mesh is kept.
            auto [rgb, ok3] = read_f32_vectors_from_array_to_fbx_vector(vals, i, allocator);
            ok = ok3;
            rgba = rgb;
            // The fourth component is set to 1 so that these colours match the white default used
            // for corners without a colour.
            for (u64 e = 0; e < rgba.count; e++) rgba.data[e].w = 1;
        }
        if (ok) colors.v = rgba;
        if (colors.v.count > 0 && colors.v.count != position_count) {
            if (colors.v.count != corners) {
                core::log_warning("mesh colors are neither per-vertex nor per-element: colors {}, positions {}, elements {}",
                                  colors.v.count, position_count, corners);
                core::mem_free(colors.v.data, allocator);
                // Cleared after the release, for two reasons: the destructor would otherwise free
                // the buffer again, and a count of 0 makes the fill loop write white.
                colors.v = {};
            }
        } else if (colors.v.count > 0) {
            colors_per_position = true;
        }
    }

    // Face indices.
    const Data_Type& index_type = type_of(src.indices);
    u64 width = 0;
    if (index_type.pod == Plain_Old_Data_Type::Uint16 || index_type.pod == Plain_Old_Data_Type::Int16) width = 2;
    else if (index_type.pod == Plain_Old_Data_Type::Uint32 || index_type.pod == Plain_Old_Data_Type::Int32) width = 4;
    if (width == 0) {
        core::log_warning("unknown mesh element type: {}", pod_name(index_type.pod));
        return false;
    }
    // read_mesh compares the stated num_samples, not the stored lists, so the list can still be
    // empty here, and frame_sample needs an entry.
    if (src.indices->samples.empty()) return false;
    const Array_Sample& index_sample = frame_sample(src.indices, i);
    const u64 index_count = element_count(index_sample, width);
    // The face counts must add up to the index count and every index must name a position; the
    // file is not trusted with either.
    if (corners != index_count) {
        // Equality also bounds the work: each face yields fewer than three triangle corners per
        // index, so the allocations below are limited by the index data actually present.
        core::log_warning("invalid mesh topology");
        return false;
    }
    // Maps a corner number, counted through all faces, to its position number. Signed index types
    // are read as unsigned, so negative values become large ones and go through the same range
    // check.
    auto index_at = [&](u64 corner) -> u64 {
        return width == 2 ? read_u16_at(index_sample.data.data(), corner) : read_u32_at(index_sample.data.data(), corner);
    };
    // All indices are checked before the triangles are allocated, which lets the fill loop use
    // them without further tests.
    for (u64 c = 0; c < corners; c++) {
        if (index_at(c) >= position_count) {
            core::log_warning("invalid mesh topology");
            return false;
        }
    }

    // Triangles as fans, in the face's own corner order.
    qam::float4* out_p = allocate_records<qam::float4>(triangle_corners, allocator);
    // Each array is attached to the frame as soon as it exists. If a later allocation throws,
    // delete_mesh finds the earlier arrays through the frame and releases them.
    out->positions = {out_p, static_cast<i64>(triangle_corners)};
    qam::float4* out_n = allocate_records<qam::float4>(triangle_corners, allocator);
    out->normals = {out_n, static_cast<i64>(triangle_corners)};
    qam::float4* out_c = allocate_records<qam::float4>(triangle_corners, allocator);
    out->colors = {out_c, static_cast<i64>(triangle_corners)};
    u64 written = 0;
    // Number of the current face's first corner within the whole index array.
    u64 start = 0;
    for (u64 f = 0; f < faces; f++) {
        const u64 count = read_u32_at(counts.data.data(), f);
        for (u64 k = 0; count >= 3 && k + 3 <= count; k++) {
            // Every triangle shares the face's first corner. With start = 10 and count = 5, k runs
            // from 0 to 2 and gives (10, 11, 12), (10, 12, 13) and (10, 13, 14).
            const u64 corner[3] = {start, start + k + 1, start + k + 2};
            qam::float4 p[3];
            // The axis change is a quarter turn about x, taking (1, 2, 3) to (1, -3, 2). As a
            // rotation it does not mirror the mesh, so the corner order keeps its facing.
            for (int j = 0; j < 3; j++) p[j] = axis_change(positions.v.data[index_at(corner[j])]);
            for (int j = 0; j < 3; j++) {
                out_p[written + j] = p[j];
                if (normals.v.count > 0) {
                    // Per-position normals go through the index, per-corner ones are addressed by
                    // the corner number itself. Colours follow the same choice.
                    const u64 at = normals_per_position ? index_at(corner[j]) : corner[j];
                    out_n[written + j] = axis_change(normals.v.data[at]);
                }
                if (colors.v.count > 0) {
                    out_c[written + j] = colors.v.data[colors_per_position ? index_at(corner[j]) : corner[j]];
                } else {
                    out_c[written + j] = {1, 1, 1, 1};
                }
            }
            if (normals.v.count == 0) {
                // Without stored normals the triangle gets a flat one, the cross product of its
                // two edges from the first corner. Edges (1, 0, 0) and (0, 1, 0) give (0, 0, 1).
                // The points in p are already Z-up, so no axis change is applied to the result.
                const f32 ux = p[1].x - p[0].x, uy = p[1].y - p[0].y, uz = p[1].z - p[0].z;
                const f32 vx = p[2].x - p[0].x, vy = p[2].y - p[0].y, vz = p[2].z - p[0].z;
                qam::float4 n{uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx, 0};
                const f32 length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
                // A triangle without area has a zero cross product; it keeps a zero normal, as
                // dividing by the length would give NaN.
                if (length != 0) n = {n.x / length, n.y / length, n.z / length, 0};
                else n = {0, 0, 0, 0};
                for (int j = 0; j < 3; j++) out_n[written + j] = n;
            }
            written += 3;
        }
        // Also advances past faces too small for a triangle, otherwise all later faces would read
        // their neighbours' corners.
        start += count;
    }
    return true;
}

}  // namespace

// ---- The animation map ---------------------------------------------------------------------------

void add_animation(Animation_Map* map, const Time_Sampling* sampling, u64 animation) {
    // The entries stay sorted by address, which animation_map_find relies on for its binary
    // search. std::less gives a total order even for pointers into unrelated objects, where the
    // plain operator does not promise one. Null is an ordinary key.
    auto& e = map->entries;
    auto it = std::lower_bound(e.begin(), e.end(), sampling, [](const auto& entry, const Time_Sampling* s) {
        return std::less<const Time_Sampling*>()(entry.first, s);
    });
    // Adding a sampling again replaces its animation, so each key occurs once.
    if (it != e.end() && it->first == sampling) it->second = animation;
    else e.insert(it, {sampling, animation});
}

std::optional<u64> animation_map_find(const Animation_Map& map, const Time_Sampling* sampling) {
    const auto& e = map.entries;
    auto it = std::lower_bound(e.begin(), e.end(), sampling, [](const auto& entry, const Time_Sampling* s) {
        return std::less<const Time_Sampling*>()(entry.first, s);
    });
    if (it != e.end() && it->first == sampling) return it->second;
    return std::nullopt;
}

u64 animation_index(const Animation_Map& map, const Time_Sampling* sampling) {
    // An unmapped sampling falls back to animation 0, which the caller cannot tell from a real
    // mapping to 0; animation_map_find keeps the two apart.
    return animation_map_find(map, sampling).value_or(0);
}

// ---- Searching -----------------------------------------------------------------------------------

void find_all_objects_by_schema(const Object_Data* object, List<const Object_Child*>* result, u32 depth,
                                const Schema_Query& query) {
    // Ends the recursion at children without data and limits how deep nested objects can take it.
    if (!object || !result || depth >= ABC_MAX_DEPTH) return;
    // Only the outermost call counts and reserves; the recursive calls append to the same list.
    if (depth == 0) {
        u64 count = 0;
        collect_objects_by_schema(object, &count, query);
        result->reserve(result->size() + count);
    }
    for (const Object_Child& child : object->children) {
        std::string_view schema = metadata_find(child.metadata, "schema").value_or(std::string_view());
        // The stored pointer refers to an element of the archive's own child list, so results must
        // not outlive the archive. A match is listed before its descendants, which are searched as
        // well.
        if (schema == query.schema) result->push_back(&child);
        find_all_objects_by_schema(child.data, result, depth + 1, query);
    }
}

// ---- Meshes --------------------------------------------------------------------------------------

void delete_mesh(FBX_Mesh* mesh, core::Allocator allocator) {
    // Also used on meshes that read_mesh gave up on halfway, so it goes by the counts set along
    // with each list. mesh->vertices is not freed: it points at a frame that belongs to
    // vertex_animations.
    if (!mesh) return;
    core::mem_free(mesh->name.data, allocator);
    core::mem_free(mesh->secondary_name.data, allocator);
    core::mem_free(mesh->indices.data, allocator);
    for (i64 k = 0; k < mesh->keyframe_animations.count; k++) {
        core::mem_free(mesh->keyframe_animations.data[k].keyframes.data, allocator);
    }
    core::mem_free(mesh->keyframe_animations.data, allocator);
    for (i64 a = 0; a < mesh->vertex_animations.count; a++) {
        FBX_Vertex_Animation& animation = mesh->vertex_animations.data[a];
        for (i64 f = 0; f < animation.frames.count; f++) {
            FBX_Vertices& v = animation.frames.data[f];
            core::mem_free(v.positions.data, allocator);
            core::mem_free(v.tangents.data, allocator);
            core::mem_free(v.normals.data, allocator);
            core::mem_free(v.colors.data, allocator);
            for (auto& uv : v.uvs) core::mem_free(uv.data, allocator);
            core::mem_free(v.bone_weights.data, allocator);
            core::mem_free(v.bone_indices.data, allocator);
        }
        core::mem_free(animation.frames.data, allocator);
    }
    core::mem_free(mesh->vertex_animations.data, allocator);
    *mesh = FBX_Mesh{};
}

// On false the mesh may be partly filled, and the caller must pass it to delete_mesh. Every frame
// has to read: one bad frame drops the whole mesh.
bool read_mesh(FBX_Mesh* mesh, const Object_Child* header, const Animation_Map& map, core::Allocator allocator) {
    const Object_Data* object = header ? header->data : nullptr;
    Mesh_Source src;
    src.geom = object ? find_compound_property(&object->properties, ".geom") : nullptr;
    src.counts = find_array_property(src.geom, ".faceCounts");
    src.indices = find_array_property(src.geom, ".faceIndices");
    src.positions = find_array_property(src.geom, "P");
    if (!src.counts || !src.indices || !src.positions) return false;
    if (src.counts->num_samples != src.indices->num_samples) {
        core::log_warning("non-matching sample counts: {} != {}", src.counts->num_samples, src.indices->num_samples);
        return false;
    }
    if (src.counts->num_samples != src.positions->num_samples) {
        core::log_warning("non-matching sample counts: {} != {}", src.counts->num_samples, src.positions->num_samples);
        return false;
    }
    if (type_of(src.counts).extent != 1) {
        core::log_warning("invalid mesh element count extent: {}", type_of(src.counts).extent);
        return false;
    }

    try {
        // The face counts' time sampling picks the animation for both the vertex frames and the
        // transform keys.
        const u64 a = animation_index(map, src.counts->header->header.time_sampling);
        mesh->name = copy_text(header->name, allocator);
        mesh->transform.translation = {0, 0, 0, 1};
        mesh->transform.rotation = {0, 0, 0, 1};
        mesh->transform.scale = {1, 1, 1, 0};

        List<Matrix4> xforms = read_global_xform(object->parent, allocator);
        // Only a single matrix becomes the fixed transform. With several, the transform stays the
        // identity set above and the motion is in the keyframes; a single matrix is stored in both
        // places.
        if (xforms.size() == 1) mesh->transform = matrix_to_fbx_transform(xforms[0], false);
        if (!xforms.empty()) {
            // One slot per map entry, and at least a + 1 so that slot a exists. With 3 entries and
            // a = 1 there are 3 slots, of which only the second is given keys.
            const u64 slots = std::max<u64>(map.entries.size(), a + 1);
            mesh->keyframe_animations = {allocate_records<FBX_Keyframe_Animation>(slots, allocator), static_cast<i64>(slots)};
            FBX_Keyframe_Animation& slot = mesh->keyframe_animations.data[a];
            slot.animation = static_cast<i64>(a);
            slot.keyframes = {allocate_records<FBX_Transform>(xforms.size(), allocator), static_cast<i64>(xforms.size())};
            for (u64 k = 0; k < xforms.size(); k++) slot.keyframes.data[k] = matrix_to_fbx_transform(xforms[k], false);
        }

        // At least one frame is made even for zero samples, because mesh->vertices below needs a
        // frame to point at.
        const u64 frames = std::max<u64>(src.counts->num_samples, 1);
        mesh->vertex_animations = {allocate_records<FBX_Vertex_Animation>(1, allocator), 1};
        FBX_Vertex_Animation& animation = mesh->vertex_animations.data[0];
        animation.animation = static_cast<i64>(a);
        animation.frames = {allocate_records<FBX_Vertices>(frames, allocator), static_cast<i64>(frames)};
        mesh->vertices = &animation.frames.data[0];
        // A mesh without stored face counts is kept with its frames unfilled; read_frame could not
        // run, as it takes a sample from the counts.
        if (src.counts->samples.empty()) return true;
        for (u64 i = 0; i < frames; i++) {
            if (!read_frame(src, i, &animation.frames.data[i], allocator)) return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        // Running out of memory is treated like an unreadable mesh, so find_all_meshes releases
        // this one and goes on to the next.
        return false;
    }
}

void find_all_meshes(FBX_Scene* scene, const Archive* archive, const Animation_Map& map) {
    // abc_free takes its allocator from the context as well, so both must run with the same one.
    const core::Allocator allocator = core::context().allocator;
    const Schema_Query query{"AbcGeom_PolyMesh_v1", "AbcGeom_GeomBase_v1", ".geom", false};
    FBX_Mesh* meshes = nullptr;
    u64 count = 0;
    FBX_Model* model = nullptr;
    try {
        List<const Object_Child*> found{List_Allocator<const Object_Child*>(allocator)};
        find_all_objects_by_schema(archive ? archive->top : nullptr, &found, 0, query);
        model = allocate_records<FBX_Model>(1, allocator);
        meshes = allocate_records<FBX_Mesh>(found.size(), allocator);
        // A mesh that does not read is left out (its warning is logged) and the search goes on.
        for (const Object_Child* child : found) {
            // Each mesh is read into the slot at count, which advances only on success. A failed
            // slot is emptied and used again: if the second of three meshes fails, the third lands
            // in slot 1.
            if (read_mesh(&meshes[count], child, map, allocator)) {
                count++;
            } else {
                delete_mesh(&meshes[count], allocator);
            }
        }
    } catch (const std::bad_alloc&) {
        // Without a model there is nothing to attach, and the scene is left without models. If
        // only a later allocation failed, the model is still attached with the meshes counted so
        // far. The exception ends here, so abc_read does not see it.
        if (!model) {
            core::mem_free(meshes, allocator);
            return;
        }
    }
    if (count == 0) {
        core::mem_free(meshes, allocator);
        meshes = nullptr;
    }
    model->meshes = {meshes, static_cast<i64>(count)};
    // The scene gets its one model even when no mesh was found.
    scene->models = {model, 1};
}

}  // namespace qam::abc
