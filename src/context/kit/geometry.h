#pragma once
// The kit's geometry: a mesh node attribute with its control points, polygons and layer elements
// (normals, tangents, binormals, vertex colours, UVs), the removal of bad polygons, triangulation and
// normal generation. A mesh reads its arrays from its document record the first time they are asked
// for; every index the document gives is checked before it is followed.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "context/kit/scene.h"

namespace context::kit {

using Double4 = std::array<double, 4>;

// One layer element: values with a mapping mode and a reference mode, and the index array of the
// index and index-to-direct reference modes.
struct FbxLayerElement {
    enum EMappingMode : int { eNone = 0, eByControlPoint, eByPolygonVertex, eByPolygon, eByEdge, eAllSame };
    enum EReferenceMode : int { eDirect = 0, eIndex, eIndexToDirect };

    std::string name;
    EMappingMode mapping = eNone;
    EReferenceMode reference = eDirect;
    int reference_code = 0;  // -1 for a reference mode the kit does not know
    std::vector<Double4> values;
    std::vector<std::int64_t> indices;
    // Set when triangulation or polygon removal could not carry the element's corners (it did not
    // cover the corners it maps): the element gives no values from then on.
    bool broken = false;

    EMappingMode GetMappingMode() const { return mapping; }
    EReferenceMode GetReferenceMode() const { return reference; }
    // The position in `values` for element index `at` (a control point for mapping by control point,
    // a polygon vertex for mapping by polygon vertex); -1 when `at` or the index it leads to is outside
    // its array, or the reference mode is unknown.
    std::int64_t value_index(std::int64_t at) const;
    // The value for element index `at`, or none (see value_index).
    std::optional<Double4> value(std::int64_t at) const;
    // Whether every one of `count` element indices gives a value.
    bool covers(std::int64_t count) const;
};

class FbxMesh : public FbxNodeAttribute {
public:
    // The mesh's arrays from its record. Throws std::runtime_error when a layer element has no value
    // array (the import is then abandoned).
    void load() const;

    int GetControlPointsCount() const;
    const std::vector<std::array<double, 3>>& control_points() const;
    int GetPolygonCount() const;
    int GetPolygonSize(int polygon) const;
    // The control point of a polygon's corner (as the document gives it, not checked).
    int GetPolygonVertex(int polygon, int corner) const;
    // The running corner number of a polygon's first corner.
    int GetPolygonVertexIndex(int polygon) const;
    int GetPolygonVertexCount() const;
    bool all_triangles() const;

    int GetElementNormalCount() const { return int(elements(Normals).size()); }
    int GetElementTangentCount() const { return int(elements(Tangents).size()); }
    int GetElementBinormalCount() const { return int(elements(Binormals).size()); }
    int GetElementVertexColorCount() const { return int(elements(Colors).size()); }
    int GetElementUVCount() const { return int(elements(Uvs).size()); }
    const FbxLayerElement* GetElementNormal(int i = 0) const { return element(Normals, i); }
    const FbxLayerElement* GetElementTangent(int i = 0) const { return element(Tangents, i); }
    const FbxLayerElement* GetElementBinormal(int i = 0) const { return element(Binormals, i); }
    const FbxLayerElement* GetElementVertexColor(int i = 0) const { return element(Colors, i); }
    const FbxLayerElement* GetElementUV(int i = 0) const { return element(Uvs, i); }

    // The first normal element's value at a corner (by control point or by polygon vertex), or none.
    std::optional<Double4> GetPolygonVertexNormal(int polygon, int corner) const;
    // The position in UV channel `channel`'s values of a corner mapped by polygon vertex, through that
    // channel's own index array; -1 when there is none.
    std::int64_t GetTextureUVIndex(int polygon, int corner, int channel = 0) const;

    // Removes polygons of fewer than 3 corners or naming a control point that does not exist, and the
    // corners they held in every element mapped by polygon vertex. The count removed, or -1 when the
    // polygon list is inconsistent (its last polygon not closed by a negative entry).
    int RemoveBadPolygons();
    // Splits every polygon of more than three corners into triangles by ear clipping in the polygon's
    // best-fit plane (concave polygons included); elements mapped by polygon vertex follow their
    // corners. False when a polygon could not be split.
    bool Triangulate();
    // Replaces the normals by one element mapped by polygon vertex (direct): each corner takes the
    // area-weighted sum of the counter-clockwise normals of the polygons around its control point,
    // normalised. False when the mesh has bad polygons.
    bool GenerateNormals();

private:
    enum Kind { Normals = 0, Tangents, Binormals, Colors, Uvs };
    const std::vector<FbxLayerElement>& elements(Kind kind) const;
    const FbxLayerElement* element(Kind kind, int i) const;
    // Reorders every element mapped by polygon vertex to the corners `from` lists (each an old corner);
    // an element that gives no value for one of them is marked broken instead.
    void remap_corners(const std::vector<std::int64_t>& from);

    mutable bool loaded_ = false;
    mutable std::vector<std::array<double, 3>> points_;
    mutable std::vector<std::int64_t> corners_;  // control point of every corner
    mutable std::vector<std::int64_t> starts_;   // first corner of every polygon, then the corner count
    mutable bool open_end_ = false;              // the last polygon was not closed
    mutable std::vector<FbxLayerElement> elements_[5];
};

// The geometry operations of a manager: triangulation of a node attribute's mesh.
class FbxGeometryConverter {
public:
    explicit FbxGeometryConverter(FbxManager* manager) : manager_(manager) {}
    // Triangulates the mesh in place (it keeps its place in every node) and returns it; null when it
    // cannot be triangulated.
    FbxNodeAttribute* Triangulate(FbxNodeAttribute* attribute, bool replace, bool legacy = false);

private:
    [[maybe_unused]] FbxManager* manager_;
};

// The geometric offset of a node: T(geometric translation) · R(geometric rotation) · S(geometric scaling).
FbxAMatrix geometric_offset(const FbxNode& node);

}  // namespace context::kit
