#pragma once
// The kit's writing side: meshes built for export, the scene they are exported in, and the exporter
// that writes a binary FBX 7.5 document (64-bit record fields) through an FbxStream. Records go
// straight to the stream; each record's end offset and property sizes are patched by seeking back
// once they are known, so no whole document is ever held in memory.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "context/kit/kit.h"
#include "context/kit/scene.h"

namespace context::kit {

struct FbxVector4 {
    double data[4] = {};
};
struct FbxVector2 {
    double data[2] = {};
};
struct FbxColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
};

// The storage of one layer element, filled directly while locked.
template <class T>
class FbxExportLayerElementArray {
public:
    void Resize(std::size_t count) { data_.resize(count); }
    std::size_t GetCount() const { return data_.size(); }
    T* GetLocked() { return data_.data(); }
    void Release() {}
    const std::vector<T>& values() const { return data_; }

private:
    std::vector<T> data_;
};

// A layer element mapped by control point with direct reference.
template <class T>
class FbxExportLayerElement {
public:
    explicit FbxExportLayerElement(std::string name = {}) : name_(std::move(name)) {}
    FbxExportLayerElementArray<T>& GetDirectArray() { return direct_; }
    const FbxExportLayerElementArray<T>& GetDirectArray() const { return direct_; }
    const std::string& GetName() const { return name_; }

private:
    std::string name_;
    FbxExportLayerElementArray<T> direct_;
};
using FbxGeometryElementNormal = FbxExportLayerElement<FbxVector4>;
using FbxGeometryElementVertexColor = FbxExportLayerElement<FbxColor>;
using FbxGeometryElementUV = FbxExportLayerElement<FbxVector2>;

// A polygon mesh: control points, polygons as lists of control-point indices, and layer elements.
// The n-th element of a kind lies in layer n.
class FbxExportMesh {
public:
    explicit FbxExportMesh(std::string name) : name_(std::move(name)) {}
    const char* GetName() const { return name_.c_str(); }
    void InitControlPoints(std::int64_t count) { control_points_.assign(std::size_t(count), FbxVector4{}); }
    FbxVector4* GetControlPoints() { return control_points_.data(); }
    std::int64_t GetControlPointsCount() const { return std::int64_t(control_points_.size()); }
    FbxGeometryElementNormal* CreateElementNormal();
    FbxGeometryElementVertexColor* CreateElementVertexColor();
    FbxGeometryElementUV* CreateElementUV(const char* set_name);
    void BeginPolygon() { open_ = true; }
    // Indices are stored in 32 bits, as the document does: the exporter refuses meshes of more than
    // 2^31 - 1 control points.
    void AddPolygon(std::int64_t index) { corners_.push_back(std::int32_t(index)); }
    // The last corner of the polygon is stored as -(index + 1), the document's end-of-polygon mark.
    void EndPolygon();

    const std::vector<FbxVector4>& control_points() const { return control_points_; }
    const std::vector<std::int32_t>& polygon_vertices() const { return corners_; }
    const std::vector<std::unique_ptr<FbxGeometryElementNormal>>& normals() const { return normals_; }
    const std::vector<std::unique_ptr<FbxGeometryElementVertexColor>>& colors() const { return colors_; }
    const std::vector<std::unique_ptr<FbxGeometryElementUV>>& uvs() const { return uvs_; }

private:
    std::string name_;
    std::vector<FbxVector4> control_points_;
    std::vector<std::int32_t> corners_;
    std::size_t polygon_start_ = 0;
    bool open_ = false;
    std::vector<std::unique_ptr<FbxGeometryElementNormal>> normals_;
    std::vector<std::unique_ptr<FbxGeometryElementVertexColor>> colors_;
    std::vector<std::unique_ptr<FbxGeometryElementUV>> uvs_;
};

// What an export writes: the global settings and the meshes, each under its own node (named like
// the mesh) directly below the root, in order.
class FbxExportScene {
public:
    explicit FbxExportScene(std::string name) : name_(std::move(name)) {}
    FbxGlobalSettings& GetGlobalSettings() { return settings_; }
    const FbxGlobalSettings& GetGlobalSettings() const { return settings_; }
    // A new mesh hung under the root by a node of the same name.
    FbxExportMesh* AddMeshNode(const char* name);
    const std::vector<std::unique_ptr<FbxExportMesh>>& meshes() const { return meshes_; }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    FbxGlobalSettings settings_;
    std::vector<std::unique_ptr<FbxExportMesh>> meshes_;
};

class FbxExporter {
public:
    explicit FbxExporter(std::string name) : name_(std::move(name)) {}
    // Takes the stream (opened with `stream_data`) and its writer: `file_format` -1 means the stream's
    // writer id, which must be the registry's FBX writer; anything else is refused. The status code is
    // not zero on failure.
    bool Initialize(FbxStream* stream, void* stream_data = nullptr, int file_format = -1, void* io_settings = nullptr);
    // Writes the whole document. False with the status set when the stream refused bytes or a mesh
    // does not fit the document's fields.
    bool Export(const FbxExportScene& scene, bool non_blocking = false);
    FbxStatus& GetStatus() { return status_; }
    // Arrays of at least this many bytes are stored zlib-compressed; 0 stores every array raw.
    void SetCompressionThreshold(std::size_t bytes) { compression_threshold_ = bytes; }

private:
    std::string name_;
    FbxStream* stream_ = nullptr;
    FbxStatus status_;
    std::size_t compression_threshold_ = 128;
};

// The document version the exporter writes.
inline constexpr std::uint32_t written_version = 7500;

}  // namespace context::kit
