#pragma once
// The kit's scene side: the manager that owns every kit object, the importer that reads a document
// from a stream, the scene with its node tree, node attributes and global settings (axis system,
// system unit, time mode), and the axis-system conversion. Kit objects allocate through the standard
// containers; an allocation failure is thrown as std::bad_alloc, which the bridge's entry catches.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "context/kit/document.h"
#include "context/kit/kit.h"

namespace context::kit {

// A number of the document taken as an int (a mode, an axis, a sign, an order): `otherwise` when it is
// not a number within an int's range, where converting it would be undefined (a fuzzed axis of 4.6e10).
int document_int(double value, int otherwise);

class FbxManager;
class FbxScene;
class FbxNode;

// A 4 × 4 matrix acting on column vectors (p' = M p): m[row][column], the translation in column 3.
struct FbxAMatrix {
    double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    FbxAMatrix operator*(const FbxAMatrix& other) const;
    static FbxAMatrix translation(double x, double y, double z);
    static FbxAMatrix scaling(double x, double y, double z);
    // Rotation by Euler angles in degrees, applied about X, Y and Z in the order `order` gives
    // (FbxNode::Rotation_Order; 0 rotates about X first, then Y, then Z).
    static FbxAMatrix rotation(double x, double y, double z, int order = 0);
    // The inverse of an affine matrix (the last row 0 0 0 1); the identity for a singular one.
    FbxAMatrix inverse() const;
};

// One property of an object, from its Properties70 list or its class's template: the name, the type
// name and the values after the four header fields (numbers, or a text).
struct FbxProperty {
    std::string name;
    std::string type;
    std::vector<double> numbers;
    std::string text;

    double number(std::size_t index, double fallback = 0) const {
        return index < numbers.size() ? numbers[index] : fallback;
    }
};
using Property_List = std::vector<FbxProperty>;

// An object of the document: its id, name, class (the record's name, e.g. "Model", "Geometry"),
// subclass (e.g. "Mesh", "Null"), record, own properties and its class's template.
class FbxObject {
public:
    virtual ~FbxObject();
    const char* GetName() const { return name_.c_str(); }
    std::int64_t GetUniqueID() const { return id_; }
    const std::string& GetClassName() const { return class_name_; }
    const std::string& GetSubclass() const { return subclass_; }
    // The object's record in the document (null for the root node).
    const Record* GetRecord() const { return record_; }
    // The property of that name: the object's own value, else its class template's, else null.
    const FbxProperty* FindProperty(const char* name) const;
    // A property's three numbers, or the fallback when it is missing or short.
    std::array<double, 3> Double3(const char* name, std::array<double, 3> fallback) const;
    double Double(const char* name, double fallback) const;

protected:
    friend class FbxImporter;
    friend class FbxScene;
    std::int64_t id_ = 0;
    std::string name_;
    std::string class_name_;
    std::string subclass_;
    const Record* record_ = nullptr;
    Property_List properties_;
    const Property_List* template_ = nullptr;
};

class FbxNodeAttribute : public FbxObject {
public:
    // The kit's numbering of attribute types (mesh 4, camera 7, light 10).
    enum EType : int {
        eUnknown = 0, eNull = 1, eMarker = 2, eSkeleton = 3, eMesh = 4, eNurbs = 5, ePatch = 6, eCamera = 7,
        eCameraStereo = 8, eCameraSwitcher = 9, eLight = 10, eOpticalReference = 11, eOpticalMarker = 12,
        eNurbsCurve = 13, eTrimNurbsSurface = 14, eBoundary = 15, eNurbsSurface = 16, eShape = 17, eLODGroup = 18,
        eSubDiv = 19, eCachedEffect = 20, eLine = 21
    };
    EType GetAttributeType() const { return type_; }
    // The nodes this attribute hangs under, in connection order (several for an instanced mesh).
    int GetNodeCount() const { return static_cast<int>(nodes_.size()); }
    FbxNode* GetNode(int index = 0) const;

private:
    friend class FbxImporter;
    EType type_ = eUnknown;
    std::vector<FbxNode*> nodes_;
};

// The properties that place a node relative to its parent: translation, rotation and scaling with
// their offsets, pivots, pre- and post-rotation (degrees), and the rotation order.
struct Transform_Properties {
    std::array<double, 3> translation{0, 0, 0}, rotation{0, 0, 0}, scaling{1, 1, 1};
    std::array<double, 3> pre_rotation{0, 0, 0}, post_rotation{0, 0, 0};
    std::array<double, 3> rotation_offset{0, 0, 0}, rotation_pivot{0, 0, 0};
    std::array<double, 3> scaling_offset{0, 0, 0}, scaling_pivot{0, 0, 0};
    bool rotation_active = false;
    int rotation_order = 0;

    // T · Roff · Rp · Rpre · R · Rpost⁻¹ · Rp⁻¹ · Soff · Sp · S · Sp⁻¹ (pre- and post-rotation and the
    // order only when the rotation is active).
    FbxAMatrix matrix() const;
};

class FbxNode : public FbxObject {
public:
    FbxNode* GetParent() const { return parent_; }
    int GetChildCount() const { return static_cast<int>(children_.size()); }
    FbxNode* GetChild(int index) const;
    int GetNodeAttributeCount() const { return static_cast<int>(attributes_.size()); }
    FbxNodeAttribute* GetNodeAttributeByIndex(int index) const;
    // The first attribute, or null.
    FbxNodeAttribute* GetNodeAttribute() const { return attributes_.empty() ? nullptr : attributes_[0]; }
    // The node's transform relative to its parent at rest, from its transform properties.
    FbxAMatrix EvaluateLocalTransform() const { return transform_properties().matrix(); }
    // The transform properties at rest (their static values).
    Transform_Properties transform_properties() const;
    // The node's global transform at rest, in the scene's axis system (after any conversion).
    const FbxAMatrix& EvaluateGlobalTransform() const { return global_; }

private:
    friend class FbxImporter;
    friend class FbxScene;
    friend class FbxAxisSystem;
    FbxNode* parent_ = nullptr;
    std::vector<FbxNode*> children_;
    std::vector<FbxNodeAttribute*> attributes_;
    FbxAMatrix global_;
};

// An axis system: the up, front and right (coordinate) axes of a document, each an axis (0 X, 1 Y,
// 2 Z) and a sign. The front vector points from the scene toward the viewer: right × up = front in a
// right-handed system.
class FbxAxisSystem {
public:
    enum EUpVector : int { eXAxis = 1, eYAxis = 2, eZAxis = 3 };
    // Of the two axes other than up, parity even is the first in X, Y, Z order, odd the second.
    enum EFrontVector : int { eParityEven = 1, eParityOdd = 2 };
    enum ECoordSystem : int { eRightHanded = 0, eLeftHanded = 1 };
    struct Axis {
        int axis;
        int sign;
        bool operator==(const Axis&) const = default;
    };

    // The document default: Y up, +Z front, X right.
    FbxAxisSystem() = default;
    // Signed up and front vectors (e.g. eZAxis, -eParityOdd) and the handedness.
    FbxAxisSystem(int up, int front, ECoordSystem coord_system);
    FbxAxisSystem(Axis up, Axis front, Axis coord) : up_(up), front_(front), coord_(coord) {}

    Axis up() const { return up_; }
    Axis front() const { return front_; }
    Axis coord() const { return coord_; }
    ECoordSystem GetCoorSystem() const;
    // Whether the three axes are distinct X, Y, Z axes with signs ±1.
    bool valid() const;
    bool operator==(const FbxAxisSystem& other) const = default;

    // The change of basis from `from` to this system: right, up and front of `from` map to this
    // system's right, up and front.
    FbxAMatrix conversion_from(const FbxAxisSystem& from) const;
    // Converts the scene into this system: every node's global transform is left-multiplied by the
    // change of basis, which the scene keeps (for the bind matrices read later), and the scene's
    // global settings take this system. Nothing happens when the scene is already in it.
    void ConvertScene(FbxScene* scene) const;

private:
    Axis up_{1, 1};
    Axis front_{2, 1};
    Axis coord_{0, 1};
};

// A length unit given as its size in centimetres.
class FbxSystemUnit {
public:
    explicit FbxSystemUnit(double centimetres = 1) : centimetres_(centimetres) {}
    double GetScaleFactor() const { return centimetres_; }
    // How many of `other` one of this unit is.
    double GetConversionFactorTo(const FbxSystemUnit& other) const { return centimetres_ / other.centimetres_; }
    static const FbxSystemUnit m;
    static const FbxSystemUnit cm;

private:
    double centimetres_;
};

// Time: 46,186,158,000 ticks a second.
inline constexpr std::int64_t ticks_per_second = 46186158000;

struct FbxTimeSpan {
    std::int64_t start = 0;
    std::int64_t stop = 0;
};

class FbxGlobalSettings {
public:
    // The document's time modes (frame rates) as they are numbered in documents.
    enum EMode : int {
        eDefaultMode = 0, eFrames120, eFrames100, eFrames60, eFrames50, eFrames48, eFrames30, eFrames30Drop,
        eNTSCDropFrame, eNTSCFullFrame, ePAL, eFrames24, eFrames1000, eFilmFullFrame, eCustom, eFrames96,
        eFrames72, eFrames59dot94, eFrames119dot88
    };
    const FbxAxisSystem& GetAxisSystem() const { return axis_system_; }
    void SetAxisSystem(const FbxAxisSystem& axis_system) { axis_system_ = axis_system; }
    const FbxSystemUnit& GetSystemUnit() const { return system_unit_; }
    void SetSystemUnit(const FbxSystemUnit& unit) { system_unit_ = unit; }
    EMode GetTimeMode() const { return time_mode_; }
    double GetCustomFrameRate() const { return custom_frame_rate_; }
    const FbxTimeSpan& GetTimelineDefaultTimeSpan() const { return time_span_; }
    // Frames a second of a mode (the custom rate for eCustom; 30 for the default mode).
    static double frame_rate(EMode mode, double custom_rate);

private:
    friend class FbxImporter;
    FbxAxisSystem axis_system_;
    FbxSystemUnit system_unit_;
    EMode time_mode_ = eDefaultMode;
    double custom_frame_rate_ = -1;
    FbxTimeSpan time_span_;
};

// One connection of the document, in document order: "OO" (object to object) or "OP" (object to a
// property of an object, `property` naming it).
struct FbxConnection {
    std::string kind;
    std::int64_t child = 0;
    std::int64_t parent = 0;
    std::string property;
};

// What an importer or a scene reports: 0 for success, else a code and a text.
class FbxStatus {
public:
    enum EStatusCode : int { eSuccess = 0, eFailure, eInvalidFile, eInvalidFileVersion, eInvalidParameter };
    EStatusCode GetCode() const { return code_; }
    const char* GetErrorString() const { return text_.c_str(); }
    void SetCode(EStatusCode code, std::string text = {}) {
        code_ = code;
        text_ = std::move(text);
    }
    void Clear() { SetCode(eSuccess); }

private:
    EStatusCode code_ = eSuccess;
    std::string text_;
};

class FbxScene {
public:
    static FbxScene* Create(FbxManager* manager, const char* name);
    // Releases the scene and every object in it (the manager's other objects stay).
    void Destroy();

    const char* GetName() const { return name_.c_str(); }
    FbxNode* GetRootNode() const { return root_; }
    // Every node, the root first, in depth-first order (children in connection order).
    int GetNodeCount() const { return static_cast<int>(nodes_.size()); }
    FbxNode* GetNode(int index) const;
    FbxGlobalSettings& GetGlobalSettings() { return settings_; }
    const FbxGlobalSettings& GetGlobalSettings() const { return settings_; }
    // The object of that id, or null.
    FbxObject* FindObject(std::int64_t id) const;
    const std::vector<FbxConnection>& connections() const { return connections_; }
    const Document& document() const { return document_; }
    // The change of basis every conversion so far applied (the identity when none did).
    const FbxAMatrix& axis_conversion() const { return axis_conversion_; }

private:
    friend class FbxManager;
    friend class FbxImporter;
    friend class FbxAxisSystem;
    FbxScene(FbxManager* manager, const char* name);
    void clear();

    FbxManager* manager_;
    std::string name_;
    Document document_;
    std::vector<std::unique_ptr<FbxObject>> objects_;
    std::unordered_map<std::int64_t, FbxObject*> by_id_;
    std::vector<FbxNode*> nodes_;
    FbxNode* root_ = nullptr;
    FbxGlobalSettings settings_;
    std::vector<FbxConnection> connections_;
    std::unordered_map<std::string, Property_List> templates_;  // class name → property template
    FbxAMatrix axis_conversion_;
};

class FbxImporter {
public:
    static FbxImporter* Create(FbxManager* manager, const char* name);
    void Destroy();

    // Reads the whole document from the stream (opened with `stream_data`) and checks its form and
    // version: binary when it begins with the signature (its header), else text (its stated version). `file_format` -1 detects the form, as does the
    // registry's FBX reader id; any other is refused. The status code is not zero on failure.
    bool Initialize(FbxStream* stream, void* stream_data = nullptr, int file_format = -1, void* io_settings = nullptr);
    // Reads the initialized document into the scene (which is emptied first): objects, connections,
    // the node tree, global settings and every node's global transform. False with the status set
    // for a malformed document.
    bool Import(FbxScene* scene, bool non_blocking = false);
    FbxStatus& GetStatus() { return status_; }

private:
    friend class FbxManager;
    FbxImporter(FbxManager* manager, const char* name) : manager_(manager), name_(name ? name : "") {}
    bool fail(FbxStatus::EStatusCode code, std::string text);
    bool build(FbxScene* scene);

    FbxManager* manager_;
    std::string name_;
    FbxStatus status_;
    std::vector<std::uint8_t> bytes_;
    bool initialized_ = false;
    bool binary_ = false;
};

class FbxManager {
public:
    static FbxManager* Create();
    // Releases the manager and every object still made on it.
    void Destroy();
    FbxIOPluginRegistry* GetIOPluginRegistry() { return &registry_; }

    // Managers alive in the process right now (for tests of the import lock).
    static int live_count() { return live_.load(); }

private:
    friend class FbxScene;
    friend class FbxImporter;
    FbxManager();
    ~FbxManager();
    void forget(FbxScene* scene);
    void forget(FbxImporter* importer);

    FbxIOPluginRegistry registry_;
    std::vector<FbxScene*> scenes_;
    std::vector<FbxImporter*> importers_;
    static std::atomic<int> live_;
};

}  // namespace context::kit
