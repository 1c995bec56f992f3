// The mesh passes of an import: collecting and repairing the kit meshes, converting each once into a
// template record, and placing one copy per node that uses it.
#include <cmath>
#include <set>
#include <vector>

#include "context/import.h"
#include "context/math.h"

namespace context {

namespace {

// The mesh attributes of the scene in the order the document gives them: depth first (a node's
// attributes, then its children), a mesh shared by several nodes once, where its first node is. (Ordered by
// their addresses, the meshes, the log lines that name them and the records made of them would come in an
// order that depends on where the kit's objects were allocated.)
struct Mesh_Set {
    std::vector<kit::FbxNodeAttribute*, Heap_Allocator<kit::FbxNodeAttribute*>> order;
    std::set<const kit::FbxNodeAttribute*, std::less<const kit::FbxNodeAttribute*>,
             Heap_Allocator<const kit::FbxNodeAttribute*>>
        seen;
    void clear() {
        order.clear();
        seen.clear();
    }
    auto begin() const { return order.begin(); }
    auto end() const { return order.end(); }
};

// Walks the tree depth first and adds to whatever the set already holds, so a caller that wants a
// fresh list clears it first, as collect_meshes does before its second walk.
void gather_meshes(const kit::FbxNode* node, Mesh_Set* set) {
    for (int a = 0; a < node->GetNodeAttributeCount(); a++) {
        kit::FbxNodeAttribute* attribute = node->GetNodeAttributeByIndex(a);
        // The insert comes last in the condition on purpose: only mesh attributes enter the seen
        // set, and its result is true only the first time an attribute turns up, which keeps a
        // shared mesh from being appended twice.
        if (attribute && attribute->GetAttributeType() == kit::FbxNodeAttribute::eMesh && set->seen.insert(attribute).second)
            set->order.push_back(attribute);
    }
    for (int c = 0; c < node->GetChildCount(); c++) gather_meshes(node->GetChild(c), set);
}

const char* first_node_name(const kit::FbxNodeAttribute* mesh) {
    const kit::FbxNode* node = mesh->GetNode(0);
    return node ? node->GetName() : "";
}

// A mesh without a node, or whose node has no Visibility property, counts as visible.
bool first_node_visible(const kit::FbxNodeAttribute* mesh) {
    const kit::FbxNode* node = mesh->GetNode(0);
    return !node || node->Double("Visibility", 1) != 0;
}

// An attribute that is not a kit mesh counts as having zero polygons, so collect_meshes ignores it
// just like an empty mesh.
int polygon_count(const kit::FbxNodeAttribute* mesh) {
    const auto* m = dynamic_cast<const kit::FbxMesh*>(mesh);
    return m ? m->GetPolygonCount() : 0;
}

float4 to_float4(const kit::Double4& v) { return float4{float(v[0]), float(v[1]), float(v[2]), float(v[3])}; }

// Exact comparison without a tolerance. A NaN component makes two values differ even when they
// hold the same bits, so a vertex with one never welds.
bool same(const float4& a, const float4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

// Appends to a vector that was reserved or grows it; false when it cannot grow.
template <class T>
bool push(Vector<T>* vector, const T& value) {
    T* slot = vector->append();
    if (!slot) return false;
    *slot = value;
    return true;
}

// Copies a formatted name into a name vector; false when it cannot be allocated.
bool set_name(Vector<char>* name, const Text& text) {
    // The old name goes first, so after a failed reserve the vector no longer holds it and the
    // caller must treat the mesh as unnamed.
    name->release();
    if (!name->reserve(text.size)) return false;
    if (text.size) std::memcpy(name->data, text.data, text.size);
    name->size = text.size;
    return true;
}

}  // namespace

// ---- Matrices ------------------------------------------------------------------------------------

FBX_Transform Context::decompose(const kit::FbxAMatrix& matrix) {
    // The matrix acts on column vectors: column 3 holds the translation and columns 0 to 2 the
    // scaled axes. The scale is therefore the length of each column, and dividing the columns by
    // it leaves the rotation. Shear has no place in the result.
    const auto& m = matrix.m;
    FBX_Transform out;
    out.translation = float4{float(m[0][3]), float(m[1][3]), float(m[2][3]), 1};
    double s[3];
    for (int c = 0; c < 3; c++) s[c] = std::sqrt(m[0][c] * m[0][c] + m[1][c] * m[1][c] + m[2][c] * m[2][c]);
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    // A mirroring matrix keeps a proper rotation and takes the mirror into the scale.
    if (det < 0)
        for (double& v : s) v = -v;
    // With a mirror, all three scales were negated. For diag(-2, 3, 4) the determinant is -24, the
    // scales become -2, -3, -4 and the quotient is diag(1, -1, -1), a half turn about x;
    // multiplied back it gives the original matrix. A quaternion cannot express a mirror, so the
    // sign has to live in the scale.
    double r[3][3];
    // A column of zero length has no direction. It takes the identity column instead of dividing
    // by zero, which would put NaN into the quaternion.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) r[i][j] = s[j] != 0 ? m[i][j] / s[j] : (i == j ? 1 : 0);
    double q[4];  // x, y, z, w
    const double trace = r[0][0] + r[1][1] + r[2][2];
    // Four ways to the same quaternion, chosen so that the component found by the square root is
    // well away from zero, because the other three are divided by it. For the identity the trace
    // is 3, k is 0.25 and w is 1.
    if (trace > 0) {
        const double k = 0.5 / std::sqrt(trace + 1);
        q[3] = 0.25 / k;
        q[0] = (r[2][1] - r[1][2]) * k;
        q[1] = (r[0][2] - r[2][0]) * k;
        q[2] = (r[1][0] - r[0][1]) * k;
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        // Reached when the trace is not positive and x is the largest part. The half turn diag(1,
        // -1, -1) has trace -1 and gives k = 4, x = 1, w = 0. The max keeps a rounding error from
        // putting a negative number under the root.
        const double k = 2 * std::sqrt(std::max(0.0, 1 + r[0][0] - r[1][1] - r[2][2]));
        q[3] = (r[2][1] - r[1][2]) / k;
        q[0] = 0.25 * k;
        q[1] = (r[0][1] + r[1][0]) / k;
        q[2] = (r[0][2] + r[2][0]) / k;
    } else if (r[1][1] > r[2][2]) {
        const double k = 2 * std::sqrt(std::max(0.0, 1 + r[1][1] - r[0][0] - r[2][2]));
        q[3] = (r[0][2] - r[2][0]) / k;
        q[0] = (r[0][1] + r[1][0]) / k;
        q[1] = 0.25 * k;
        q[2] = (r[1][2] + r[2][1]) / k;
    } else {
        const double k = 2 * std::sqrt(std::max(0.0, 1 + r[2][2] - r[0][0] - r[1][1]));
        q[3] = (r[1][0] - r[0][1]) / k;
        q[0] = (r[0][2] + r[2][0]) / k;
        q[1] = (r[1][2] + r[2][1]) / k;
        q[2] = 0.25 * k;
    }
    // Rounding, or columns that are not quite perpendicular, can leave the quaternion slightly off
    // unit length, so it is normalized after the cut to float.
    out.rotation = normalize4(float4{float(q[0]), float(q[1]), float(q[2]), float(q[3])});
    out.scale = float4{float(s[0]), float(s[1]), float(s[2]), 1};
    return out;
}

// The geometric offset stands on the right, so it is applied to the points before the node's
// global transform.
kit::FbxAMatrix Context::world_matrix(const kit::FbxNode* node) {
    return node->EvaluateGlobalTransform() * kit::geometric_offset(*node);
}

// The mapping mode decides which of the two indices is used: the control point, or the running
// corner number over the whole mesh. An empty result stands for a missing element or any other
// mapping; rd_mesh_data tests for the element first, so there it means an unsupported format.
std::optional<kit::Double4> Context::read_layer_vector(const kit::FbxLayerElement* element, i64 point, i64 corner) {
    if (!element) return std::nullopt;
    switch (element->GetMappingMode()) {
    case kit::FbxLayerElement::eByControlPoint: return element->value(point);
    case kit::FbxLayerElement::eByPolygonVertex: return element->value(corner);
    default: return std::nullopt;
    }
}

// ---- Collecting ----------------------------------------------------------------------------------

bool Context::collect_meshes() {
    // Two walks are needed. The first repairs and triangulates, which may swap attributes in the
    // tree; the second records the attributes that are there afterwards, since rd_mesh_node later
    // looks meshes up by address.
    kit::FbxGeometryConverter converter(manager);
    Mesh_Set set;
    gather_meshes(scene->GetRootNode(), &set);
    for (kit::FbxNodeAttribute* mesh : set) {
        // Only the first node is asked. A mesh shared by several nodes is kept or ignored as a
        // whole, whatever the other nodes say.
        if (!first_node_visible(mesh)) {
            log.information("Mesh \"%s\" is disabled in the scene. Continuing but mesh is being ignored.",
                            first_node_name(mesh));
        } else if (polygon_count(mesh) == 0) {
            log.information("Mesh \"%s\" contains no polygons. Continuing but mesh is being ignored.",
                            first_node_name(mesh));
        } else {
            // A local copy receives the replacement; it is not stored here, because the second
            // walk finds it in the tree.
            kit::FbxNodeAttribute* prepared = mesh;
            if (!rd_mesh_prep(&converter, &prepared)) return false;
        }
    }
    // Triangulation may replace mesh objects: walk the tree again.
    set.clear();
    gather_meshes(scene->GetRootNode(), &set);
    for (kit::FbxNodeAttribute* mesh : set) {
        // The tests run again because the new list starts from nothing, and because removing bad
        // polygons may have emptied a mesh that had some before.
        if (!first_node_visible(mesh) || polygon_count(mesh) == 0) continue;
        // The index must be taken before the push: it is the position the mesh is about to get in
        // kit_meshes, and rd_all_meshes gives its template the same position.
        if (!mesh_indices.count(mesh)) mesh_indices.emplace(mesh, static_cast<u32>(kit_meshes.size));
        if (!push(&kit_meshes, mesh)) return false;
    }
    return true;
}

// Prepares one mesh in a fixed order: drop bad polygons, triangulate, then see to the normals.
// Normals come last because triangulation changes the number of corners they must cover. False
// aborts the whole import; an attribute that is not a kit mesh passes untouched.
bool Context::rd_mesh_prep(kit::FbxGeometryConverter* converter, kit::FbxNodeAttribute** attribute) {
    const char* name = first_node_name(*attribute);
    auto* mesh = dynamic_cast<kit::FbxMesh*>(*attribute);
    if (!mesh) return true;
    const int removed = mesh->RemoveBadPolygons();
    if (removed < 0) {
        log.error("Mesh \"%s\" has broken topology and cannot be imported", name);
        return false;
    }
    if (removed > 0)
        log.warning("Mesh \"%s\" contains %d bad polygon(s). Continuing but ignoring the bad polygons.", name, removed);
    // rd_mesh_data reads exactly three corners from each polygon, so nothing but triangles may
    // leave this function.
    if (!mesh->all_triangles()) {
        log.information("Triangulating mesh \"%s\"", name);
        // The first flag asks the converter to put the result in place of the original on its
        // nodes, which is why the caller has to walk the tree again.
        kit::FbxNodeAttribute* result = converter->Triangulate(mesh, true, false);
        mesh = dynamic_cast<kit::FbxMesh*>(result);
        if (!mesh || !mesh->all_triangles()) {
            log.error("Failed to triangulate mesh \"%s\"", name);
            return false;
        }
        *attribute = mesh;
    }
    if (option(Import_Normals)) {
        // Normals by polygon vertex that reach every corner are kept; any others are regenerated.
        const kit::FbxLayerElement* normals = mesh->GetElementNormal(0);
        const bool usable = normals && normals->GetMappingMode() == kit::FbxLayerElement::eByPolygonVertex &&
                            normals->covers(mesh->GetPolygonVertexCount());
        if (!usable) {
            log.information("Generating normals for mesh \"%s\"", name);
            if (!mesh->GenerateNormals()) {
                log.error("Failed to generate normals for mesh \"%s\"", name);
                return false;
            }
        }
    }
    return true;
}

// ---- Templates and instances -----------------------------------------------------------------------

bool Context::rd_all_meshes(FBX_Model* model, bool skinning) {
    // Builds in three steps: a named template for each collected mesh, then the data of each
    // template, then one copy per using node. The templates are working storage and are freed on
    // the way out, whether the import succeeds or not.
    log.information("Detected %zu meshes", static_cast<std::size_t>(kit_meshes.size));
    Vector<FBX_Mesh> templates;
    Vector<Vector<u32>> control_point_vertices;
    auto release = [&] {
        for (u64 t = 0; t < templates.size; t++) free_mesh(&templates.data[t]);
        templates.release();
        for (u64 c = 0; c < control_point_vertices.size; c++) control_point_vertices.data[c].release();
        control_point_vertices.release();
    };
    // Declared after both vectors and the lambda, so it is destroyed before them and can still use
    // them. It covers each early return below as well as an exception.
    struct Release {
        decltype(release)& f;
        ~Release() { f(); }
    } guard{release};

    // Template k belongs to kit_meshes entry k. The appends all happen in this loop, so the
    // addresses of templates passed on in the next loop are not disturbed by growth.
    for (u64 k = 0; k < kit_meshes.size; k++) {
        FBX_Mesh* mesh = templates.append();
        if (!mesh) {
            log.out_of_memory();
            return false;
        }
        Text name = unique_name(Name_Mesh, first_node_name(kit_meshes.data[k]));
        if (!name.ok || !set_name(&mesh->tail.name, name)) {
            log.out_of_memory();
            return false;
        }
        log.information("  %s", name.data);
    }
    for (u64 k = 0; k < kit_meshes.size; k++) {
        const auto* mesh = dynamic_cast<const kit::FbxMesh*>(kit_meshes.data[k]);
        if (!mesh) continue;
        // The lists describe one mesh only. Each inner vector is released before the size is set
        // to zero, otherwise its storage would be lost; the outer storage is kept for the next
        // mesh.
        for (u64 c = 0; c < control_point_vertices.size; c++) control_point_vertices.data[c].release();
        control_point_vertices.size = 0;
        const u64 points = static_cast<u64>(mesh->GetControlPointsCount());
        if (!control_point_vertices.reserve(points)) {
            log.out_of_memory();
            return false;
        }
        // One list per control point has to exist up front, because rd_mesh_data indexes this
        // vector directly by control point. The appends need no check after the reserve.
        for (u64 c = 0; c < points; c++) control_point_vertices.append();
        if (!rd_mesh_data(mesh, &templates.data[k], &control_point_vertices)) return false;
        // Skinning has to follow rd_mesh_data, which fills the lists that lead from a control
        // point to the vertices made from it.
        if (skinning && !rd_mesh_skinning_data(mesh, model, &templates.data[k], &control_point_vertices)) return false;
        if (option(Import_Animations) && !rd_mesh_vertex_animations(mesh, &templates.data[k], record)) return false;
    }
    // Instances are copies, so every template must be complete, skinning and animations included,
    // before the first one is placed.
    if (!rd_mesh_node(scene->GetRootNode(), model, &templates)) {
        log.error("Failed to create mesh instances");
        return false;
    }
    if (option(Import_Strict) && !model->tail.has_skeleton) {
        log.error("Model doesn't contain a skeleton");
        return false;
    }
    return true;
}

// Turns polygon corners into an indexed vertex list. Each corner is read in full, then either
// refers to an earlier vertex of its control point or adds a new one. The vertex arrays run in
// parallel, and the lists in control_point_vertices record which vertices came from which point.
bool Context::rd_mesh_data(const kit::FbxMesh* mesh, FBX_Mesh* out, Vector<Vector<u32>>* control_point_vertices) {
    const Zero_Terminated name(out->tail.name);
    const int polygons = mesh->GetPolygonCount();
    log.information("Mesh \"%s\" has %d polygons", name, polygons);
    FBX_Vertices::Tail& v = out->tail.vertices.tail;
    // The upper limit, reached when no corner is welded: 100 triangles reserve 300 entries. The
    // index and UV arrays are not reserved here and grow through push.
    const u64 corners = 3 * static_cast<u64>(polygons);
    const bool normals = option(Import_Normals), colors = option(Import_Vertex_Colors),
               tangents = option(Import_Tangents), uvs = option(Import_Uvs);
    if (!v.positions.reserve(corners) || (normals && !v.normals.reserve(corners)) ||
        (colors && !v.colors.reserve(corners)) || (tangents && !v.tangents.reserve(corners))) {
        log.out_of_memory();
        return false;
    }
    const kit::FbxLayerElement* color_element = mesh->GetElementVertexColor(0);
    const kit::FbxLayerElement* tangent_element = mesh->GetElementTangent(0);
    const kit::FbxLayerElement* binormal_element = mesh->GetElementBinormal(0);
    int uv_channels = 0;
    if (uvs) {
        uv_channels = mesh->GetElementUVCount();
        if (uv_channels > 4) {
            log.warning("Mesh \"%s\" has too many UV channels (%d), only %d channels are supported. Continuing but "
                        "ignoring the other channels",
                        name, uv_channels, 4);
            uv_channels = 4;
        }
    }
    const auto& points = mesh->control_points();
    // Counts corners across the whole mesh, in step with p and c: corner 1 of polygon 2 is number
    // 7. Elements mapped by polygon vertex are read with it, so it must advance even when a corner
    // is welded; the loop header does that.
    i64 n = 0;
    for (int p = 0; p < polygons; p++) {
        for (int c = 0; c < 3; c++, n++) {
            const int i = mesh->GetPolygonVertex(p, c);
            // Checked before anything else, since i indexes the points here and the per-point
            // lists further down.
            if (i < 0 || static_cast<std::size_t>(i) >= points.size()) {
                log.error("Mesh \"%s\" has broken topology and cannot be imported", name);
                return false;
            }
            const auto& point = points[static_cast<std::size_t>(i)];
            const float4 position{float(point[0]), float(point[1]), float(point[2]), 1};
            // These values stand when the mesh lacks an attribute that was asked for, so the
            // arrays keep one entry per vertex.
            float4 normal{0, 0, 0, 0}, color{0, 0, 0, 0}, tangent{0, 0, 0, 1};
            if (normals) {
                if (const auto value = mesh->GetPolygonVertexNormal(p, c)) normal = normalize3(to_float4(*value));
            }
            if (colors && color_element) {
                const auto mapping = color_element->GetMappingMode();
                std::optional<kit::Double4> value;
                if (mapping == kit::FbxLayerElement::eByControlPoint) value = color_element->value(i);
                else if (mapping == kit::FbxLayerElement::eByPolygonVertex) value = color_element->value(n);
                // A mesh without colors keeps zeros, but one whose colors use another mapping
                // fails the import.
                if (!value) {
                    log.error("Unsupported color format in mesh \"%s\"", name);
                    return false;
                }
                color = to_float4(*value);
            }
            if (tangents) {
                float4 t{0, 0, 0, 0}, b{0, 0, 0, 0};
                if (tangent_element) {
                    const auto value = read_layer_vector(tangent_element, i, n);
                    if (!value) {
                        log.error("Unsupported tangent format in mesh \"%s\"", name);
                        return false;
                    }
                    t = normalize3(to_float4(*value));
                }
                if (binormal_element) {
                    const auto value = read_layer_vector(binormal_element, i, n);
                    if (!value) {
                        log.error("Unsupported binormal format in mesh \"%s\"", name);
                        return false;
                    }
                    b = normalize3(to_float4(*value));
                }
                // The w component stores the handedness, so that the binormal can be rebuilt from
                // normal and tangent. Normal (0, 0, 1) and tangent (1, 0, 0) cross to (0, 1, 0); a
                // binormal of (0, -1, 0) gives a dot product of -1 and so w = -1. Without a
                // binormal the product is zero and w is 1.
                tangent = float4{t.x, t.y, t.z, dot3(cross3(normal, t), b) < 0 ? -1.0f : 1.0f};
            }
            float2 uv[4] = {};
            for (int k = 0; k < uv_channels; k++) {
                const kit::FbxLayerElement* element = mesh->GetElementUV(k);
                std::optional<kit::Double4> value;
                if (element->GetMappingMode() == kit::FbxLayerElement::eByControlPoint) {
                    value = element->value(i);
                } else if (element->GetMappingMode() == kit::FbxLayerElement::eByPolygonVertex) {
                    // Each channel through its own index array.
                    const i64 at = mesh->GetTextureUVIndex(p, c, k);
                    // The index is already resolved, so it reads the values directly. A negative
                    // one leaves the value empty and ends in the error below.
                    if (at >= 0) value = element->values[static_cast<std::size_t>(at)];
                }
                if (!value) {
                    log.error("Unsupported UV format in mesh \"%s\".", name);
                    return false;
                }
                // V is flipped to run from the opposite edge: 0.25 becomes 0.75.
                uv[k] = float2{float((*value)[0]), float(1 - (*value)[1])};
            }

            // Weld with an earlier vertex of the same control point.
            Vector<u32>& made = control_point_vertices->data[i];
            bool reused = false;
            for (u64 m = 0; m < made.size && !reused; m++) {
                const u32 index = made.data[m];
                if (!same(v.positions.data[index], position)) continue;
                if (normals && !same(v.normals.data[index], normal)) continue;
                if (colors && !same(v.colors.data[index], color)) continue;
                if (tangents && !same(v.tangents.data[index], tangent)) continue;
                if (!push(&out->tail.indices, index) ||
                    (!out->tail.control_points.get(u32(i)) && !out->tail.control_points.put(u32(i), index))) {
                    log.out_of_memory();
                    return false;
                }
                reused = true;
            }
            if (reused) continue;
            // Taken before the push, when the size is the number the new vertex will get. Each
            // enabled array must then grow by exactly one, or this index would no longer address
            // the same vertex in all of them.
            const u32 index = static_cast<u32>(v.positions.size);
            bool ok = push(&out->tail.indices, index) && push(&v.positions, position);
            if (ok && normals) ok = push(&v.normals, normal);
            if (ok && colors) ok = push(&v.colors, color);
            if (ok && tangents) ok = push(&v.tangents, tangent);
            for (int k = 0; ok && k < uv_channels; k++) ok = push(&v.uvs[k], uv[k]);
            // Keeps the first vertex made from a control point; later vertices split from the same
            // point do not replace it.
            if (ok && !out->tail.control_points.get(u32(i))) ok = out->tail.control_points.put(u32(i), index);
            if (ok) ok = push(&made, index);
            if (!ok) {
                log.out_of_memory();
                return false;
            }
        }
    }
    return true;
}

// Places the meshes of one node, then goes down to its children, so instances come in depth-first
// order. The transform is already global, so nothing is handed down from parent to child.
bool Context::rd_mesh_node(const kit::FbxNode* node, FBX_Model* model, Vector<FBX_Mesh>* templates) {
    const FBX_Transform transform = decompose(world_matrix(node));
    for (int a = 0; a < node->GetNodeAttributeCount(); a++) {
        const kit::FbxNodeAttribute* attribute = node->GetNodeAttributeByIndex(a);
        if (!attribute || attribute->GetAttributeType() != kit::FbxNodeAttribute::eMesh) continue;
        const auto found = mesh_indices.find(attribute);
        // Meshes that collect_meshes ignored have no index and are passed over without an error.
        if (found == mesh_indices.end()) continue;
        // The copy is freed unless the model takes it (naming may throw when memory runs out).
        struct Owned_Copy {
            FBX_Mesh mesh;
            bool owned = false;
            ~Owned_Copy() {
                if (owned) free_mesh(&mesh);
            }
        } held;
        FBX_Mesh& copy = held.mesh;
        if (!copy_mesh(templates->data[found->second], &copy)) {
            log.out_of_memory();
            return false;
        }
        // Set only once copy_mesh has succeeded; from here on, each early return or exception
        // frees the copy.
        held.owned = true;
        Text name = unique_name(Name_Mesh_Instance, node->GetName());
        if (!name.ok || !set_name(&copy.tail.name, name)) {
            log.out_of_memory();
            return false;
        }
        copy.transform = transform;
        // The vertices stay in document units, and the instance transform carries the conversion.
        // With a unit_scale of 0.01, a translation of 250 becomes 2.5 and a scale of 1 becomes
        // 0.01.
        const float s = unit_scale;
        copy.transform.translation = float4{transform.translation.x * s, transform.translation.y * s,
                                            transform.translation.z * s, transform.translation.w * s};
        copy.transform.scale = float4{transform.scale.x * s, transform.scale.y * s, transform.scale.z * s,
                                      transform.scale.w * s};
        // Keyframes belong to the node, not to the mesh, so they go into the copy and two nodes
        // sharing a mesh can move differently.
        if (option(Import_Animations) && !rd_keyframe_animations(node, record, &copy.tail.keyframe_animations))
            return false;
        // The slot is taken last, when nothing else can fail, so the model never holds a
        // half-built mesh.
        FBX_Mesh* slot = model->tail.meshes.append();
        if (!slot) {
            log.out_of_memory();
            return false;
        }
        // The bytes are moved, not cloned: the slot now holds the same buffers. Ownership must be
        // dropped right after, or the destructor would free what the model uses.
        std::memcpy(static_cast<void*>(slot), static_cast<const void*>(&copy), sizeof(FBX_Mesh));
        held.owned = false;
    }
    for (int c = 0; c < node->GetChildCount(); c++)
        if (!rd_mesh_node(node->GetChild(c), model, templates)) return false;
    return true;
}

}  // namespace context
