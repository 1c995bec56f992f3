// The kit's meshes: reading their arrays, bad-polygon removal, triangulation and normal generation.
#include "context/kit/geometry.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace context::kit {

namespace {

using i64 = std::int64_t;
using Vec = std::array<double, 3>;

Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Ties one element kind to the record names that hold it. `components` is how many consecutive
// numbers of the `values` array make one value; the table is indexed by kind, so its order must
// match.
struct Element_Names {
    const char* record;
    const char* values;
    const char* indices;
    int components;
};
// In the order of FbxMesh's kinds.
const Element_Names element_names[5] = {
    {"LayerElementNormal", "Normals", "NormalsIndex", 3},
    {"LayerElementTangent", "Tangents", "TangentsIndex", 3},
    {"LayerElementBinormal", "Binormals", "BinormalsIndex", 3},
    {"LayerElementColor", "Colors", "ColorIndex", 4},
    {"LayerElementUV", "UV", "UVIndex", 2},
};

// Gives an empty string when the child is missing, has no property or holds something other than
// text. For a layer element that empty text then reads as mapping eNone or as an unknown reference
// mode.
std::string child_text(const Record& record, const char* name) {
    const Record* child = record.find(name);
    if (!child || child->properties.empty() || !child->properties[0].is_text()) return {};
    return child->properties[0].text;
}

// Three spellings share the control point mapping. Unrecognised text gives eNone, which the corner
// lookups answer with nothing and remap_corners leaves untouched.
FbxLayerElement::EMappingMode mapping_of(const std::string& text) {
    if (text == "ByControlPoint" || text == "ByVertice" || text == "ByVertex") return FbxLayerElement::eByControlPoint;
    if (text == "ByPolygonVertex") return FbxLayerElement::eByPolygonVertex;
    if (text == "ByPolygon") return FbxLayerElement::eByPolygon;
    if (text == "ByEdge") return FbxLayerElement::eByEdge;
    if (text == "AllSame") return FbxLayerElement::eAllSame;
    return FbxLayerElement::eNone;
}

// The Newell normal of a polygon: counter-clockwise corners give a normal toward the viewer whose
// length is twice the polygon's area.
Vec newell_normal(const std::vector<Vec>& points) {
    // Sums one term per edge, including the closing edge from the last corner back to the first.
    // The unit square (0,0), (1,0), (1,1), (0,1) in the xy plane gives a z sum of 2, twice its
    // area. Slightly non-planar polygons still get a sensible average direction.
    Vec n{0, 0, 0};
    for (std::size_t k = 0; k < points.size(); k++) {
        const Vec& a = points[k];
        const Vec& b = points[(k + 1) % points.size()];
        n[0] += (a[1] - b[1]) * (a[2] + b[2]);
        n[1] += (a[2] - b[2]) * (a[0] + b[0]);
        n[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    return n;
}

// Ear clipping of one polygon in its best-fit plane: triangles as positions in `points`, in the
// polygon's winding.
std::vector<std::array<int, 3>> clip_ears(const std::vector<Vec>& points) {
    const int n = int(points.size());
    std::vector<std::array<int, 3>> triangles;
    Vec normal = newell_normal(points);
    const double length = std::sqrt(dot(normal, normal));
    // A basis of the plane: u along the longest edge direction orthogonal to the normal.
    Vec u{1, 0, 0}, v{0, 1, 0};
    // A polygon without area has no plane to derive, so the default x and y axes stay and the
    // corners are simply projected on xy.
    if (length > 0) {
        normal = {normal[0] / length, normal[1] / length, normal[2] / length};
        // The helper axis must not be parallel to the normal, or the cross product would be zero
        // and the division by `ul` would fail. The y axis takes over once the normal is within
        // about 26 degrees of x.
        const Vec axis = std::abs(normal[0]) < 0.9 ? Vec{1, 0, 0} : Vec{0, 1, 0};
        u = cross(axis, normal);
        const double ul = std::sqrt(dot(u, u));
        u = {u[0] / ul, u[1] / ul, u[2] / ul};
        // With this operand order u, v and the normal form a right-handed basis. As the normal
        // comes from the polygon itself, its overall winding is counter-clockwise in `flat`,
        // whichever way it faces in space, so the tests below need only one sign.
        v = cross(normal, u);
    }
    std::vector<std::array<double, 2>> flat(n);
    for (int k = 0; k < n; k++) flat[k] = {dot(points[k], u), dot(points[k], v)};
    // Twice the signed area of triangle a, b, c in the plane: positive for a left turn at b,
    // negative for a reflex corner, zero when the three are in line.
    auto turn = [&](int a, int b, int c) {
        return (flat[b][0] - flat[a][0]) * (flat[c][1] - flat[a][1]) -
               (flat[b][1] - flat[a][1]) * (flat[c][0] - flat[a][0]);
    };
    // Expects a, b, c counter-clockwise. Points on an edge or on a corner count as inside, so a
    // vertex that merely touches a candidate ear blocks it.
    auto inside = [&](int p, int a, int b, int c) {
        return turn(a, b, p) >= 0 && turn(b, c, p) >= 0 && turn(c, a, p) >= 0;
    };
    // A convex polygon (no corner turning the other way) is a fan from its first corner.
    bool convex = true;
    for (int k = 0; k < n && convex; k++) convex = turn((k + n - 1) % n, k, (k + 1) % n) >= 0;
    if (convex) {
        // Five corners give (0,1,2), (0,2,3), (0,3,4): always two triangles fewer than corners,
        // the same number that the clipping below produces.
        for (int k = 1; k + 1 < n; k++) triangles.push_back({0, k, k + 1});
        return triangles;
    }
    // `ring` holds the positions still uncut, in polygon order. Each pass removes exactly one,
    // which bounds the loop to n - 3 passes.
    std::vector<int> ring(n);
    for (int k = 0; k < n; k++) ring[k] = k;
    while (ring.size() > 3) {
        const int m = int(ring.size());
        int ear = -1;
        // Takes the first ear found. For (0,0), (4,0), (1,1), (0,4), corner 0 turns left but its
        // triangle contains (1,1), so it is refused; corner 1 is free and gives (0,1,2), leaving
        // (0,2,3) as the last triangle.
        for (int k = 0; k < m && ear < 0; k++) {
            const int a = ring[(k + m - 1) % m], b = ring[k], c = ring[(k + 1) % m];
            if (turn(a, b, c) <= 0) continue;  // reflex or flat corner
            bool empty = true;
            for (int q : ring)
                if (q != a && q != b && q != c && inside(q, a, b, c)) {
                    empty = false;
                    break;
                }
            if (empty) ear = k;
        }
        // No ear (a degenerate or self-crossing polygon): cut the corner that turns most.
        if (ear < 0) {
            double best = -INFINITY;
            for (int k = 0; k < m; k++) {
                const double t = turn(ring[(k + m - 1) % m], ring[k], ring[(k + 1) % m]);
                if (t > best) best = t, ear = k;
            }
        }
        // Previous, tip, next keeps the polygon's winding. The triangle must be stored before the
        // erase, which shifts the positions after `ear`.
        triangles.push_back({ring[(ear + m - 1) % m], ring[ear], ring[(ear + 1) % m]});
        ring.erase(ring.begin() + ear);
    }
    if (ring.size() == 3) {
        // Keep the polygon's corner order from its first remaining corner.
        triangles.push_back({ring[0], ring[1], ring[2]});
    }
    return triangles;
}

}  // namespace

// ---- Layer elements ----------------------------------------------------------------------------

i64 FbxLayerElement::value_index(i64 at) const {
    // An unknown reference mode leaves `reference` at its default eDirect, so `reference_code` has
    // to be tested before `reference` is trusted. The sign test comes first because the casts
    // below would turn a negative number into a huge one.
    if (broken || at < 0 || reference_code < 0) return -1;
    i64 position = at;
    if (reference != eDirect) {
        // With indices {2, 0} and three values, element index 0 leads to position 2, index 1 to
        // position 0, and index 2 gives -1.
        if (std::uint64_t(at) >= indices.size()) return -1;
        position = indices[std::size_t(at)];
    }
    return position >= 0 && std::uint64_t(position) < values.size() ? position : -1;
}

std::optional<Double4> FbxLayerElement::value(i64 at) const {
    const i64 position = value_index(at);
    if (position < 0) return std::nullopt;
    return values[std::size_t(position)];
}

bool FbxLayerElement::covers(i64 count) const {
    // A count of zero is covered by any element, even a broken one.
    for (i64 at = 0; at < count; at++)
        if (value_index(at) < 0) return false;
    return true;
}

// ---- Meshes ------------------------------------------------------------------------------------

void FbxMesh::load() const {
    if (loaded_) return;
    // The accessors are const and load on demand, so the arrays are mutable and this flag makes
    // the read happen once. Later edits, such as triangulation, are therefore not overwritten by
    // another read.
    loaded_ = true;
    const Record* record = GetRecord();
    if (!record) return;
    if (const Record* vertices = record->find("Vertices"); vertices && !vertices->properties.empty()) {
        const std::vector<double> v = vertices->properties[0].as_reals();
        // Control points are consecutive triples; one or two numbers left at the end are dropped,
        // so seven numbers give two points.
        for (std::size_t k = 0; k + 2 < v.size(); k += 3) points_.push_back({v[k], v[k + 1], v[k + 2]});
    }
    if (const Record* list = record->find("PolygonVertexIndex"); list && !list->properties.empty()) {
        const std::vector<i64> entries = list->properties[0].as_integers();
        bool open = false;
        for (i64 entry : entries) {
            if (!open) starts_.push_back(i64(corners_.size()));
            open = true;
            // A negative entry closes its polygon and stores the control point as its bitwise
            // complement, which lets point 0 be written as -1. Entries 0, 1, 2, -4, 4, 5, -7 give
            // corners 0 to 6 and starts 0, 4, 7.
            if (entry < 0) {
                corners_.push_back(~entry);
                open = false;
            } else {
                corners_.push_back(entry);
            }
        }
        open_end_ = open;
    }
    // The closing sentinel lets polygon p be read as starts_[p] up to starts_[p + 1], the last one
    // included. Code that rebuilds `starts_` must append it too.
    starts_.push_back(i64(corners_.size()));

    for (int kind = 0; kind < 5; kind++) {
        const Element_Names& names = element_names[kind];
        std::vector<std::pair<i64, const Record*>> found;
        for (const Record& child : record->children)
            if (child.name == names.record)
                found.emplace_back(child.properties.empty() ? 0 : child.properties[0].as_integer(), &child);
        // Elements are ordered by the layer number in their first property, and equal numbers keep
        // document order. Callers address them by position afterwards: layers 0 and 2 become
        // elements 0 and 1.
        std::stable_sort(found.begin(), found.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [layer, child] : found) {
            FbxLayerElement& element = elements_[kind].emplace_back();
            element.name = child_text(*child, "Name");
            element.mapping = mapping_of(child_text(*child, "MappingInformationType"));
            const std::string reference = child_text(*child, "ReferenceInformationType");
            if (reference == "Direct") element.reference = FbxLayerElement::eDirect;
            else if (reference == "Index") element.reference = FbxLayerElement::eIndex;
            else if (reference == "IndexToDirect") element.reference = FbxLayerElement::eIndexToDirect;
            else element.reference_code = -1;
            const Record* values = child->find(names.values);
            if (!values || values->properties.empty() || !values->properties[0].is_array())
                throw std::runtime_error(std::string("A layer element has no ") + names.values);
            const std::vector<double> v = values->properties[0].as_reals();
            const std::size_t c = std::size_t(names.components);
            // A trailing group with too few numbers is dropped. Missing components are filled with
            // 0 and a fourth component of 1, so a UV pair becomes (u, v, 0, 1); colours supply all
            // four themselves.
            for (std::size_t k = 0; k + c <= v.size(); k += c) {
                Double4 value{0, 0, 0, names.components == 4 ? 0.0 : 1.0};
                for (std::size_t j = 0; j < c; j++) value[j] = v[k + j];
                element.values.push_back(value);
            }
            if (const Record* index = child->find(names.indices); index && !index->properties.empty())
                element.indices = index->properties[0].as_integers();
        }
    }
}

int FbxMesh::GetControlPointsCount() const {
    load();
    return int(points_.size());
}

const std::vector<std::array<double, 3>>& FbxMesh::control_points() const {
    load();
    return points_;
}

int FbxMesh::GetPolygonCount() const {
    load();
    // The sentinel in `starts_` is not a polygon, hence the subtraction.
    return int(starts_.size()) - 1;
}

int FbxMesh::GetPolygonSize(int polygon) const {
    load();
    if (polygon < 0 || polygon >= GetPolygonCount()) return -1;
    return int(starts_[polygon + 1] - starts_[polygon]);
}

int FbxMesh::GetPolygonVertex(int polygon, int corner) const {
    const int size = GetPolygonSize(polygon);
    // For a polygon out of range the size is -1, so every corner number fails this test before
    // `starts_` is touched.
    if (corner < 0 || corner >= size) return -1;
    return int(corners_[std::size_t(starts_[polygon] + corner)]);
}

int FbxMesh::GetPolygonVertexIndex(int polygon) const {
    if (GetPolygonSize(polygon) < 0) return -1;
    return int(starts_[polygon]);
}

int FbxMesh::GetPolygonVertexCount() const {
    load();
    return int(corners_.size());
}

bool FbxMesh::all_triangles() const {
    // A mesh without polygons counts as all triangles.
    for (int p = 0; p < GetPolygonCount(); p++)
        if (GetPolygonSize(p) != 3) return false;
    return true;
}

const std::vector<FbxLayerElement>& FbxMesh::elements(Kind kind) const {
    load();
    return elements_[kind];
}

const FbxLayerElement* FbxMesh::element(Kind kind, int i) const {
    const auto& list = elements(kind);
    return i >= 0 && std::size_t(i) < list.size() ? &list[std::size_t(i)] : nullptr;
}

std::optional<Double4> FbxMesh::GetPolygonVertexNormal(int polygon, int corner) const {
    const FbxLayerElement* normals = GetElementNormal();
    const int point = GetPolygonVertex(polygon, corner);
    if (!normals || point < 0) return std::nullopt;
    if (normals->mapping == FbxLayerElement::eByControlPoint) return normals->value(point);
    // An element mapped by polygon vertex is addressed by the running corner number: corner 1 of a
    // polygon starting at 4 reads element index 5. The element lookups above have already loaded
    // `starts_`.
    if (normals->mapping == FbxLayerElement::eByPolygonVertex) return normals->value(starts_[polygon] + corner);
    return std::nullopt;
}

i64 FbxMesh::GetTextureUVIndex(int polygon, int corner, int channel) const {
    const FbxLayerElement* uvs = GetElementUV(channel);
    // The result is a position for the caller to compare or follow, so corners sharing a UV
    // through the index array get the same number.
    if (!uvs || uvs->mapping != FbxLayerElement::eByPolygonVertex || GetPolygonVertex(polygon, corner) < 0) return -1;
    return uvs->value_index(starts_[polygon] + corner);
}

void FbxMesh::remap_corners(const std::vector<i64>& from) {
    for (auto& list : elements_)
        for (FbxLayerElement& element : list) {
            // Elements mapped by control point need no change, because polygon edits leave the
            // points and their numbering alone.
            if (element.mapping != FbxLayerElement::eByPolygonVertex || element.broken) continue;
            bool reaches = true;
            // The whole list is checked before anything moves, so an element is either carried
            // completely or marked broken with its arrays intact. It also makes the unchecked
            // subscripts below valid.
            for (i64 old : from) reaches = reaches && element.value_index(old) >= 0;
            if (!reaches) {
                element.broken = true;
                continue;
            }
            if (element.reference == FbxLayerElement::eDirect) {
                std::vector<Double4> values;
                values.reserve(from.size());
                // `from` may name an old corner several times, as triangulation does, so values
                // are copied rather than moved.
                for (i64 old : from) values.push_back(element.values[std::size_t(old)]);
                element.values = std::move(values);
            } else {
                std::vector<i64> indices;
                indices.reserve(from.size());
                // Only the index array follows the corners. The values stay in place, which keeps
                // sharing between corners and may leave some values unreferenced.
                for (i64 old : from) indices.push_back(element.indices[std::size_t(old)]);
                element.indices = std::move(indices);
            }
        }
}

int FbxMesh::RemoveBadPolygons() {
    load();
    if (open_end_) return -1;
    const i64 point_count = i64(points_.size());
    std::vector<i64> corners, starts, from;
    int removed = 0;
    for (int p = 0; p < GetPolygonCount(); p++) {
        const i64 begin = starts_[p], end = starts_[p + 1];
        bool bad = end - begin < 3;
        // The size test comes first, so a polygon already known to be too short is not scanned.
        // One invalid corner condemns the whole polygon.
        for (i64 k = begin; k < end && !bad; k++) bad = corners_[k] < 0 || corners_[k] >= point_count;
        if (bad) {
            removed++;
            continue;
        }
        starts.push_back(i64(corners.size()));
        for (i64 k = begin; k < end; k++) {
            corners.push_back(corners_[k]);
            // Records the old corner behind each new one. If a first polygon of four corners is
            // dropped and a triangle follows, `from` is 4, 5, 6.
            from.push_back(k);
        }
    }
    // With nothing removed the elements are not even examined, so one that fails to cover its
    // corners is not marked broken here.
    if (removed == 0) return 0;
    starts.push_back(i64(corners.size()));
    corners_ = std::move(corners);
    starts_ = std::move(starts);
    remap_corners(from);
    return removed;
}

bool FbxMesh::Triangulate() {
    load();
    if (open_end_) return false;
    const i64 point_count = i64(points_.size());
    // The new lists are built aside and swapped in only after the last polygon succeeds, so a
    // false return leaves the mesh as it was.
    std::vector<i64> corners, starts, from;
    for (int p = 0; p < GetPolygonCount(); p++) {
        const i64 begin = starts_[p], end = starts_[p + 1];
        if (end - begin < 3) return false;
        std::vector<Vec> points;
        for (i64 k = begin; k < end; k++) {
            if (corners_[k] < 0 || corners_[k] >= point_count) return false;
            points.push_back(points_[std::size_t(corners_[k])]);
        }
        // clip_ears answers with positions within this polygon, so `begin` is added to reach the
        // mesh's corner numbers. A quad starting at corner 4 and split as a fan yields old corners
        // 4, 5, 6 and 4, 6, 7.
        for (const auto& triangle : clip_ears(points)) {
            starts.push_back(i64(corners.size()));
            for (int c : triangle) {
                corners.push_back(corners_[std::size_t(begin + c)]);
                from.push_back(begin + c);
            }
        }
    }
    starts.push_back(i64(corners.size()));
    corners_ = std::move(corners);
    starts_ = std::move(starts);
    // Runs even when every polygon was already a triangle, so elements that do not cover their
    // corners become broken in that case too.
    remap_corners(from);
    return true;
}

bool FbxMesh::GenerateNormals() {
    load();
    if (open_end_) return false;
    const i64 point_count = i64(points_.size());
    std::vector<Vec> sums(points_.size(), Vec{0, 0, 0});
    for (int p = 0; p < GetPolygonCount(); p++) {
        std::vector<Vec> points;
        for (i64 k = starts_[p]; k < starts_[p + 1]; k++) {
            // Each polygon is checked in full before it adds to `sums`. As every corner belongs to
            // a polygon, the final loop can index `sums` without checking again.
            if (corners_[k] < 0 || corners_[k] >= point_count) return false;
            points.push_back(points_[std::size_t(corners_[k])]);
        }
        // Left unnormalised on purpose of the weighting: its length is proportional to the area,
        // so large polygons pull the shared normal more.
        const Vec n = newell_normal(points);
        for (i64 k = starts_[p]; k < starts_[p + 1]; k++)
            for (int j = 0; j < 3; j++) sums[std::size_t(corners_[k])][j] += n[j];
    }
    FbxLayerElement normals;
    normals.mapping = FbxLayerElement::eByPolygonVertex;
    normals.reference = FbxLayerElement::eDirect;
    normals.values.reserve(corners_.size());
    // One value per corner in corner order, as a direct element mapped by polygon vertex requires.
    // Corners on the same control point get equal normals, so the result is smooth across edges; a
    // zero sum stays a zero vector.
    for (i64 point : corners_) {
        const Vec& s = sums[std::size_t(point)];
        const double length = std::sqrt(dot(s, s));
        normals.values.push_back(length > 0 ? Double4{s[0] / length, s[1] / length, s[2] / length, 1}
                                            : Double4{0, 0, 0, 1});
    }
    elements_[Normals].clear();
    elements_[Normals].push_back(std::move(normals));
    return true;
}

FbxNodeAttribute* FbxGeometryConverter::Triangulate(FbxNodeAttribute* attribute, bool, bool) {
    // The cast gives null for a null attribute and for attributes that are not meshes. Both flags
    // are ignored: the mesh is changed in place and the same object is returned.
    auto* mesh = dynamic_cast<FbxMesh*>(attribute);
    if (!mesh || !mesh->Triangulate()) return nullptr;
    return mesh;
}

FbxAMatrix geometric_offset(const FbxNode& node) {
    const auto t = node.Double3("GeometricTranslation", {0, 0, 0});
    const auto r = node.Double3("GeometricRotation", {0, 0, 0});
    const auto s = node.Double3("GeometricScaling", {1, 1, 1});
    // The order of the factors matters, since these matrices do not commute in general. The second
    // arguments above are the neutral values of each factor: 0 for translation and rotation, 1 for
    // scaling.
    return FbxAMatrix::translation(t[0], t[1], t[2]) * FbxAMatrix::rotation(r[0], r[1], r[2]) *
           FbxAMatrix::scaling(s[0], s[1], s[2]);
}

}  // namespace context::kit
