// The kit's manager, importer, scene, node tree, global settings and axis conversion.
#include "context/kit/scene.h"

#include "context/kit/geometry.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace context::kit {

int document_int(double value, int otherwise) {
    return value >= -2147483648.0 && value < 2147483648.0 ? static_cast<int>(value) : otherwise;
}

namespace {

using i64 = std::int64_t;

// `format` must hold a single %lld conversion, as the value is passed as a long long. Text beyond
// 159 characters is cut to fit the buffer.
std::string format_text(const char* format, long long value) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// A record's property list "Properties70": each "P" record holds the name, the type, a label, flags
// and the values.
Property_List read_properties(const Record* record) {
    // A missing record or block gives an empty list, so lookups in it end at their fallbacks.
    Property_List list;
    if (!record) return list;
    const Record* block = record->find("Properties70");
    if (!block) return list;
    for (const Record& p : block->children) {
        // The four header fields and a text name are required. A record with just those four is
        // kept with no values: it can be found by name, yet number lookups on it return the
        // fallback.
        if (p.name != "P" || p.properties.size() < 4 || !p.properties[0].is_text()) continue;
        FbxProperty& property = list.emplace_back();
        property.name = p.properties[0].text;
        if (p.properties[1].is_text()) property.type = p.properties[1].text;
        for (std::size_t k = 4; k < p.properties.size(); k++) {
            const Property& value = p.properties[k];
            if (value.is_text()) {
                // The first non-empty text value stands and later ones are dropped, while numbers
                // are all collected in order.
                if (property.text.empty()) property.text = value.text;
            } else if (!value.is_array()) {
                property.numbers.push_back(value.as_real());
            }
        }
    }
    return list;
}

// With duplicate names the first entry wins. The pointer leads into the list, so it holds only
// while the list is left unchanged.
const FbxProperty* find_in(const Property_List& list, const char* name) {
    for (const FbxProperty& property : list)
        if (property.name == name) return &property;
    return nullptr;
}

double number_in(const Property_List& list, const char* name, double fallback) {
    const FbxProperty* property = find_in(list, name);
    return property && !property->numbers.empty() ? property->numbers[0] : fallback;
}

// Geometry returns within its own branch, so a NodeAttribute record with subclass "Mesh" comes out
// as eUnknown. That keeps the type in step with `build`, which makes an FbxMesh for exactly the
// records given eMesh here.
FbxNodeAttribute::EType attribute_type(const std::string& class_name, const std::string& subclass) {
    if (class_name == "Geometry") {
        if (subclass == "Mesh") return FbxNodeAttribute::eMesh;
        if (subclass == "Shape") return FbxNodeAttribute::eShape;
        if (subclass == "Line") return FbxNodeAttribute::eLine;
        if (subclass == "NurbsCurve") return FbxNodeAttribute::eNurbsCurve;
        return FbxNodeAttribute::eUnknown;
    }
    if (subclass == "Camera") return FbxNodeAttribute::eCamera;
    if (subclass == "Light") return FbxNodeAttribute::eLight;
    if (subclass == "LimbNode" || subclass == "Limb" || subclass == "Root") return FbxNodeAttribute::eSkeleton;
    if (subclass == "Null") return FbxNodeAttribute::eNull;
    return FbxNodeAttribute::eUnknown;
}

struct Vec3 {
    int v[3] = {0, 0, 0};
};
// The axis is used as an index without a check, so it must be 0, 1 or 2. Axis 2 with sign -1 gives
// (0, 0, -1).
Vec3 axis_vector(FbxAxisSystem::Axis a) {
    Vec3 out;
    out.v[a.axis] = a.sign;
    return out;
}
// For two different signed axes the result is the third axis with a sign: Y × Z gives +X and Z × Y
// gives -X.
Vec3 cross(Vec3 a, Vec3 b) {
    return Vec3{{a.v[1] * b.v[2] - a.v[2] * b.v[1], a.v[2] * b.v[0] - a.v[0] * b.v[2], a.v[0] * b.v[1] - a.v[1] * b.v[0]}};
}

// Finds the top of a node's tree with path compression (`link` holds each node's tree parent or itself).
std::size_t find_top(std::vector<std::size_t>& link, std::size_t node) {
    std::size_t top = node;
    while (link[top] != top) top = link[top];
    // The second pass points the nodes on the path straight at the top, so long chains of models
    // are not walked in full again. With links 3→2→1 and 1 its own top, looking up 3 rewrites
    // link[3] to 1. The links therefore stop telling a node's direct parent; `parent_` keeps that.
    while (link[node] != top) {
        const std::size_t next = link[node];
        link[node] = top;
        node = next;
    }
    return top;
}

}  // namespace

// ---- Matrices ----------------------------------------------------------------------------------

FbxAMatrix FbxAMatrix::operator*(const FbxAMatrix& other) const {
    // Since matrices act on column vectors, the product applies `other` first and this matrix
    // second. Swapping the operands changes the result.
    FbxAMatrix out;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            double sum = 0;
            for (int k = 0; k < 4; k++) sum += m[r][k] * other.m[k][c];
            out.m[r][c] = sum;
        }
    return out;
}

FbxAMatrix FbxAMatrix::translation(double x, double y, double z) {
    FbxAMatrix out;
    out.m[0][3] = x;
    out.m[1][3] = y;
    out.m[2][3] = z;
    return out;
}

FbxAMatrix FbxAMatrix::scaling(double x, double y, double z) {
    FbxAMatrix out;
    out.m[0][0] = x;
    out.m[1][1] = y;
    out.m[2][2] = z;
    return out;
}

// Positive angles turn counterclockwise in a right-handed frame: 90 about Z takes +X to +Y. The
// order matters as soon as two angles are set: with x = 90 and z = 90, order 0 takes +Y to +Z,
// while order 5 turns about Z first and takes +Y to -X. Any order outside 1 to 5 is handled as
// XYZ.
FbxAMatrix FbxAMatrix::rotation(double x, double y, double z, int order) {
    const double k = std::numbers::pi / 180;
    const double cx = std::cos(x * k), sx = std::sin(x * k);
    const double cy = std::cos(y * k), sy = std::sin(y * k);
    const double cz = std::cos(z * k), sz = std::sin(z * k);
    FbxAMatrix rx, ry, rz;
    rx.m[1][1] = cx, rx.m[1][2] = -sx, rx.m[2][1] = sx, rx.m[2][2] = cx;
    ry.m[0][0] = cy, ry.m[0][2] = sy, ry.m[2][0] = -sy, ry.m[2][2] = cy;
    rz.m[0][0] = cz, rz.m[0][1] = -sz, rz.m[1][0] = sz, rz.m[1][1] = cz;
    // The order names the axis rotated about first; later rotations multiply from the left.
    switch (order) {
    case 1: return ry * rz * rx;  // XZY
    case 2: return rx * rz * ry;  // YZX
    case 3: return rz * rx * ry;  // YXZ
    case 4: return ry * rx * rz;  // ZXY
    case 5: return rx * ry * rz;  // ZYX
    default: return rz * ry * rx;  // XYZ
    }
}

FbxAMatrix FbxAMatrix::inverse() const {
    const double a = m[0][0], b = m[0][1], c = m[0][2];
    const double d = m[1][0], e = m[1][1], f = m[1][2];
    const double g = m[2][0], h = m[2][1], i = m[2][2];
    // The cofactors of the first row serve twice: they give the determinant here, and divided by
    // it they become the first column of the inverse.
    const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const double det = a * A + b * B + c * C;
    // Reached for example when a scaling of 0 flattens an axis, or when an element is infinite or
    // NaN; the early return avoids dividing by such a determinant.
    if (det == 0 || !std::isfinite(det)) return FbxAMatrix{};
    FbxAMatrix out;
    out.m[0][0] = A / det;
    out.m[1][0] = B / det;
    out.m[2][0] = C / det;
    out.m[0][1] = -(b * i - c * h) / det;
    out.m[1][1] = (a * i - c * g) / det;
    out.m[2][1] = -(a * h - b * g) / det;
    out.m[0][2] = (b * f - c * e) / det;
    out.m[1][2] = -(a * f - c * d) / det;
    out.m[2][2] = (a * e - b * d) / det;
    // The inverse translation is the old one taken through the inverted 3 × 3 part and negated, so
    // that part must be complete first. A scale of 2 with a translation of 6 along X inverts to a
    // scale of 0.5 and a translation of -3.
    for (int r = 0; r < 3; r++)
        out.m[r][3] = -(out.m[r][0] * m[0][3] + out.m[r][1] * m[1][3] + out.m[r][2] * m[2][3]);
    return out;
}

// ---- Objects and nodes -------------------------------------------------------------------------

FbxObject::~FbxObject() = default;

// An own entry hides the template's even when it carries no values; `Double` and `Double3` then
// return the caller's fallback and do not go on to the template's numbers.
const FbxProperty* FbxObject::FindProperty(const char* name) const {
    if (const FbxProperty* own = find_in(properties_, name)) return own;
    return template_ ? find_in(*template_, name) : nullptr;
}

std::array<double, 3> FbxObject::Double3(const char* name, std::array<double, 3> fallback) const {
    const FbxProperty* property = FindProperty(name);
    if (!property || property->numbers.size() < 3) return fallback;
    return {property->numbers[0], property->numbers[1], property->numbers[2]};
}

double FbxObject::Double(const char* name, double fallback) const {
    const FbxProperty* property = FindProperty(name);
    return property && !property->numbers.empty() ? property->numbers[0] : fallback;
}

FbxNode* FbxNodeAttribute::GetNode(int index) const {
    return index >= 0 && index < GetNodeCount() ? nodes_[static_cast<std::size_t>(index)] : nullptr;
}

FbxNode* FbxNode::GetChild(int index) const {
    return index >= 0 && index < GetChildCount() ? children_[static_cast<std::size_t>(index)] : nullptr;
}

FbxNodeAttribute* FbxNode::GetNodeAttributeByIndex(int index) const {
    return index >= 0 && index < GetNodeAttributeCount() ? attributes_[static_cast<std::size_t>(index)] : nullptr;
}

// The fallbacks are the neutral values, so a node without any of these properties gets the
// identity: zeros throughout, but 1 for the scaling, where 0 would collapse the node to a point.
Transform_Properties FbxNode::transform_properties() const {
    Transform_Properties p;
    p.translation = Double3("Lcl Translation", {0, 0, 0});
    p.rotation = Double3("Lcl Rotation", {0, 0, 0});
    p.scaling = Double3("Lcl Scaling", {1, 1, 1});
    p.rotation_active = Double("RotationActive", 0) != 0;
    // A number that does not fit an int becomes order 0; one that fits but names no known order is
    // passed on, and `FbxAMatrix::rotation` takes it as XYZ.
    p.rotation_order = document_int(Double("RotationOrder", 0), 0);
    p.pre_rotation = Double3("PreRotation", {0, 0, 0});
    p.post_rotation = Double3("PostRotation", {0, 0, 0});
    p.rotation_offset = Double3("RotationOffset", {0, 0, 0});
    p.rotation_pivot = Double3("RotationPivot", {0, 0, 0});
    p.scaling_offset = Double3("ScalingOffset", {0, 0, 0});
    p.scaling_pivot = Double3("ScalingPivot", {0, 0, 0});
    return p;
}

FbxAMatrix Transform_Properties::matrix() const {
    using M = FbxAMatrix;
    // An inactive rotation still applies the local rotation itself, but in XYZ order and with pre-
    // and post-rotation zeroed. The chosen order governs the local rotation alone: pre- and
    // post-rotation are built in XYZ order in either case.
    const int order = rotation_active ? rotation_order : 0;
    const std::array<double, 3> zero{0, 0, 0};
    const auto& pre = rotation_active ? pre_rotation : zero;
    const auto& post = rotation_active ? post_rotation : zero;
    const auto& t = translation;
    const auto& r = rotation;
    const auto& s = scaling;
    const auto& roff = rotation_offset;
    const auto& rp = rotation_pivot;
    const auto& soff = scaling_offset;
    const auto& sp = scaling_pivot;
    // The rightmost factor acts on a point first, so scaling about its pivot comes before rotation
    // about its own pivot, and the translation comes last. With a scaling pivot of 5 and a scaling
    // of 2 along X, a point at 7 goes to 2, then 4, then back to 9, while the pivot itself stays
    // at 5.
    return M::translation(t[0], t[1], t[2]) * M::translation(roff[0], roff[1], roff[2]) *
           M::translation(rp[0], rp[1], rp[2]) * M::rotation(pre[0], pre[1], pre[2]) *
           M::rotation(r[0], r[1], r[2], order) * M::rotation(post[0], post[1], post[2]).inverse() *
           M::translation(-rp[0], -rp[1], -rp[2]) * M::translation(soff[0], soff[1], soff[2]) *
           M::translation(sp[0], sp[1], sp[2]) * M::scaling(s[0], s[1], s[2]) *
           M::translation(-sp[0], -sp[1], -sp[2]);
}

// ---- Axis system and units ---------------------------------------------------------------------

const FbxSystemUnit FbxSystemUnit::m{100};
const FbxSystemUnit FbxSystemUnit::cm{1};

FbxAxisSystem::FbxAxisSystem(int up, int front, ECoordSystem coord_system) {
    // `up` must be ±1 to ±3: with those values one axis equals `up_axis` and the other two fill
    // `others` in X, Y, Z order.
    const int up_axis = std::abs(up) - 1;
    up_ = Axis{up_axis, up < 0 ? -1 : 1};
    int others[2], n = 0;
    for (int a = 0; a < 3; a++)
        if (a != up_axis) others[n++] = a;
    // For eZAxis with -eParityOdd, `others` is X, Y, so odd picks Y and the sign makes the front
    // -Y. Then Z × -Y is +X, which is the right axis for a right-handed system; a left-handed one
    // gets -X.
    front_ = Axis{std::abs(front) == eParityOdd ? others[1] : others[0], front < 0 ? -1 : 1};
    Vec3 right = cross(axis_vector(up_), axis_vector(front_));
    if (coord_system == eLeftHanded)
        for (int& c : right.v) c = -c;
    // The cross product of two different axes has a single non-zero component, and its index and
    // sign become the coordinate axis.
    for (int a = 0; a < 3; a++)
        if (right.v[a] != 0) coord_ = Axis{a, right.v[a]};
}

// Axes read from a document can hold any int, so `build` calls this before anything uses them as
// indices.
bool FbxAxisSystem::valid() const {
    for (const Axis& a : {up_, front_, coord_})
        if (a.axis < 0 || a.axis > 2 || (a.sign != 1 && a.sign != -1)) return false;
    return up_.axis != front_.axis && up_.axis != coord_.axis && front_.axis != coord_.axis;
}

// In a valid system the coordinate axis is either up × front or its opposite, so anything but
// equality means left-handed. The default system gives Y × Z = +X, hence right-handed.
FbxAxisSystem::ECoordSystem FbxAxisSystem::GetCoorSystem() const {
    const Vec3 right = cross(axis_vector(up_), axis_vector(front_));
    const Vec3 coord = axis_vector(coord_);
    return right.v[0] == coord.v[0] && right.v[1] == coord.v[1] && right.v[2] == coord.v[2] ? eRightHanded : eLeftHanded;
}

// The transpose stands in for the inverse because each system's columns are perpendicular unit
// vectors. From the default system to Z up, -Y front, X right, the result takes X to X, Y to Z and
// Z to -Y. Between systems of different handedness the determinant is -1 and the conversion
// mirrors.
FbxAMatrix FbxAxisSystem::conversion_from(const FbxAxisSystem& from) const {
    // Columns right, up, front of each system: C = B_to · B_fromᵀ.
    const Vec3 to[3] = {axis_vector(coord_), axis_vector(up_), axis_vector(front_)};
    const Vec3 source[3] = {axis_vector(from.coord_), axis_vector(from.up_), axis_vector(from.front_)};
    FbxAMatrix c;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            int sum = 0;
            for (int k = 0; k < 3; k++) sum += to[k].v[i] * source[k].v[j];
            c.m[i][j] = sum;
        }
    return c;
}

void FbxAxisSystem::ConvertScene(FbxScene* scene) const {
    // A reference into the scene's settings, not a copy: the matrix has to be computed from it
    // before `SetAxisSystem` overwrites it at the end.
    const FbxAxisSystem& from = scene->settings_.GetAxisSystem();
    if (from == *this) return;
    // The conversion goes into the stored global transforms alone; the local transform properties
    // stay in the document's frame. A child of the root therefore ends up with a global transform
    // of c times its local one, while deeper nodes still equal their parent's global times their
    // local. Lengths are not rescaled, as the system unit plays no part here.
    const FbxAMatrix c = conversion_from(from);
    // The root stands for the document's frame itself and stays the identity.
    for (FbxNode* node : scene->nodes_)
        if (node != scene->root_) node->global_ = c * node->global_;
    // Multiplied from the left, so that after several conversions the earliest acts first and the
    // product maps the document's own frame into the current one.
    scene->axis_conversion_ = c * scene->axis_conversion_;
    scene->settings_.SetAxisSystem(*this);
}

// The two NTSC modes share the rate 30000 / 1001, about 29.97, whereas eFrames30Drop is exactly
// 30. The custom rate is returned unchecked, and it is -1 in settings whose document gave none.
double FbxGlobalSettings::frame_rate(EMode mode, double custom_rate) {
    switch (mode) {
    case eFrames120: return 120;
    case eFrames100: return 100;
    case eFrames60: return 60;
    case eFrames50: return 50;
    case eFrames48: return 48;
    case eFrames30:
    case eFrames30Drop: return 30;
    case eNTSCDropFrame:
    case eNTSCFullFrame: return 30000.0 / 1001;
    case ePAL: return 25;
    case eFrames24: return 24;
    case eFrames1000: return 1000;
    case eFilmFullFrame: return 24000.0 / 1001;
    case eCustom: return custom_rate;
    case eFrames96: return 96;
    case eFrames72: return 72;
    case eFrames59dot94: return 60000.0 / 1001;
    case eFrames119dot88: return 120000.0 / 1001;
    default: return 30;
    }
}

// ---- Manager -----------------------------------------------------------------------------------

std::atomic<int> FbxManager::live_{0};

FbxManager::FbxManager() { live_++; }

// Each `Destroy` takes its object out of the list through `forget`, which is what ends these
// loops; iterating over the lists instead would run on iterators that the erasing invalidates. The
// live count drops only once the scenes and importers are gone.
FbxManager::~FbxManager() {
    while (!importers_.empty()) importers_.back()->Destroy();
    while (!scenes_.empty()) scenes_.back()->Destroy();
    live_--;
}

FbxManager* FbxManager::Create() { return new FbxManager(); }

void FbxManager::Destroy() { delete this; }

// Unlinks without deleting; the scene's own `Destroy` does the deletion.
void FbxManager::forget(FbxScene* scene) { std::erase(scenes_, scene); }

void FbxManager::forget(FbxImporter* importer) { std::erase(importers_, importer); }

// ---- Scene -------------------------------------------------------------------------------------

FbxScene::FbxScene(FbxManager* manager, const char* name) : manager_(manager), name_(name ? name : "") {}

FbxScene* FbxScene::Create(FbxManager* manager, const char* name) {
    if (!manager) return nullptr;
    // The smart pointer owns the scene until the manager has listed it, so an allocation that
    // throws in between frees it and leaves no stale entry in the list.
    std::unique_ptr<FbxScene> scene(new FbxScene(manager, name));
    // Gives the new scene its root node, so `GetRootNode` is usable before any import.
    scene->clear();
    manager->scenes_.push_back(scene.get());
    return scene.release();
}

void FbxScene::Destroy() {
    // Must come before the deletion: it reads `manager_`, and an entry left in the list would be
    // destroyed again by the manager. The manager has to be alive at this point.
    manager_->forget(this);
    delete this;
}

// Brings the scene back to a lone root node, keeping its name and manager. `objects_` owns the
// objects, while `nodes_`, `by_id_` and `root_` merely point at them, so every node, attribute or
// record pointer obtained from the scene earlier is dangling afterwards.
void FbxScene::clear() {
    document_ = Document{};
    nodes_.clear();
    by_id_.clear();
    objects_.clear();
    connections_.clear();
    templates_.clear();
    settings_ = FbxGlobalSettings{};
    axis_conversion_ = FbxAMatrix{};
    auto root = std::make_unique<FbxNode>();
    root->name_ = "RootNode";
    root->class_name_ = "Model";
    // Taken before the move, which leaves `root` empty.
    root_ = root.get();
    objects_.push_back(std::move(root));
    nodes_.push_back(root_);
}

FbxNode* FbxScene::GetNode(int index) const {
    return index >= 0 && index < GetNodeCount() ? nodes_[static_cast<std::size_t>(index)] : nullptr;
}

FbxObject* FbxScene::FindObject(std::int64_t id) const {
    // The root is not entered in `by_id_`; id 0 is how connections name it as a parent.
    if (id == 0) return root_;
    const auto found = by_id_.find(id);
    return found == by_id_.end() ? nullptr : found->second;
}

// ---- Importer ----------------------------------------------------------------------------------

FbxImporter* FbxImporter::Create(FbxManager* manager, const char* name) {
    if (!manager) return nullptr;
    std::unique_ptr<FbxImporter> importer(new FbxImporter(manager, name));
    manager->importers_.push_back(importer.get());
    return importer.release();
}

void FbxImporter::Destroy() {
    manager_->forget(this);
    delete this;
}

// The constant false lets callers set the status and return in one statement.
bool FbxImporter::fail(FbxStatus::EStatusCode code, std::string text) {
    status_.SetCode(code, std::move(text));
    return false;
}

bool FbxImporter::Initialize(FbxStream* stream, void* stream_data, int file_format, void*) {
    status_.Clear();
    // Earlier state is dropped before any check, so a call that fails leaves `Import` nothing to
    // read, not even a document initialized before.
    initialized_ = false;
    bytes_.clear();
    if (!stream) return fail(FbxStatus::eInvalidParameter, "No stream to read the document from");
    if (file_format != -1 && file_format != manager_->registry_.FindReaderIDByExtension("FBX"))
        return fail(FbxStatus::eInvalidParameter, format_text("The file format %lld is not one the kit reads", file_format));
    if (!stream->Open(stream_data)) return fail(FbxStatus::eInvalidFile, "The stream could not be opened");

    // The whole document: the size the stream tells (its end, through Seek), then slices until the
    // stream has no more, so a size that was not told or was wrong still reads everything.
    stream->Seek(0, FbxStream::Seek_Origin::End);
    const std::int64_t told = stream->GetPosition();
    stream->Seek(0, FbxStream::Seek_Origin::Begin);
    // A told size sets the first request: 1000 bytes told asks for 1001, gets 1000, and the next
    // request finds the end. A size of zero, negative or of 2^40 and more is disregarded, and
    // reading starts with 64 KiB slices.
    std::size_t slice = told > 0 && told < (std::int64_t(1) << 40) ? std::size_t(told) + 1 : std::size_t(1) << 16;
    while (true) {
        const std::size_t at = bytes_.size();
        // `Read` takes its size as an int, so a single request is capped at 1 GiB; the remainder
        // of a larger document follows in 64 KiB slices.
        const int ask = static_cast<int>(std::min<std::size_t>(slice, std::size_t(1) << 30));
        bytes_.resize(at + std::size_t(ask));
        const int read = stream->Read(bytes_.data() + at, ask);
        // Cuts the buffer back to the bytes really delivered. A short read does not end the loop;
        // 0 or -1 does, and adds nothing.
        bytes_.resize(at + static_cast<std::size_t>(read > 0 ? read : 0));
        if (read <= 0) break;
        slice = std::size_t(1) << 16;
    }
    bytes_.shrink_to_fit();
    if (bytes_.empty()) return fail(FbxStatus::eInvalidFile, "The document is empty or could not be read");

    binary_ = bytes_.size() >= binary_signature.size() &&
              std::equal(binary_signature.begin(), binary_signature.end(), bytes_.begin());
    if (binary_) {
        // The version takes four bytes from offset 23, so 27 is the least size that can be read.
        // It is copied with memcpy because that offset need not be aligned for a 32-bit integer.
        if (bytes_.size() < 27) return fail(FbxStatus::eInvalidFile, "The document ends inside its header");
        std::uint32_t version;
        std::memcpy(&version, bytes_.data() + 23, 4);
        if (version < 7000)
            return fail(FbxStatus::eInvalidFileVersion,
                        format_text("FBX version %lld is not supported (7000 or later is)", version));
    } else {
        // The text form states its version in its header; it is read whole at the import.
        const std::uint32_t version =
            text_document_version(std::string_view(reinterpret_cast<const char*>(bytes_.data()), bytes_.size()));
        if (version == 0) return fail(FbxStatus::eInvalidFile, "The text document gives no FBX version");
        if (version < 7000)
            return fail(FbxStatus::eInvalidFileVersion,
                        format_text("FBX version %lld is not supported (7000 or later is)", version));
    }
    // Set last, after every check has passed; `Import` relies on it alone.
    initialized_ = true;
    return true;
}

bool FbxImporter::Import(FbxScene* scene, bool) {
    if (!scene) return fail(FbxStatus::eInvalidParameter, "No scene to import into");
    if (!initialized_) return fail(FbxStatus::eFailure, "The importer holds no initialized document");
    // An initialized document serves one import: whatever the outcome, its bytes are released
    // below, and another `Import` without a new `Initialize` fails with eFailure.
    initialized_ = false;
    scene->clear();
    std::string error;
    // Parsed straight into the scene, because the objects built next keep pointers to its records
    // and need them for as long as they live.
    const bool ok = read_document(bytes_, &scene->document_, &error);
    bytes_.clear();
    bytes_.shrink_to_fit();
    if (!ok) {
        scene->clear();
        return fail(FbxStatus::eInvalidFile, error);
    }
    // No status is set on this path since `build` has already set it. The clearing leaves a failed
    // import with the bare root and not a half-built tree.
    if (!build(scene)) {
        scene->clear();
        return false;
    }
    status_.Clear();
    return true;
}

// The stages depend on each other: templates come before the objects that point at them, objects
// before the connections that look them up by id, and the finished tree before the global
// transforms.
bool FbxImporter::build(FbxScene* scene) {
    const Document& document = scene->document_;
    const Record& root = document.root;

    // Property templates of the object classes.
    if (const Record* definitions = root.find("Definitions"))
        for (const Record& type : definitions->children) {
            if (type.name != "ObjectType" || type.properties.empty() || !type.properties[0].is_text()) continue;
            // If a class has several templates, the last one replaces the others.
            for (const Record& t : type.children)
                if (t.name == "PropertyTemplate")
                    scene->templates_[type.properties[0].text] = read_properties(&t);
        }

    // Objects.
    std::vector<FbxNode*> models;
    if (const Record* objects = root.find("Objects"))
        for (const Record& record : objects->children) {
            // An object needs a numeric id and a name field; other records are passed over without
            // failing the import.
            if (record.properties.size() < 2 || record.properties[0].is_text() || record.properties[0].is_array())
                continue;
            const i64 id = record.properties[0].as_integer();
            if (id == 0 || scene->by_id_.count(id)) continue;  // the root's id, or a duplicate: the first stands
            std::unique_ptr<FbxObject> object;
            FbxNode* node = nullptr;
            if (record.name == "Model") {
                auto made = std::make_unique<FbxNode>();
                node = made.get();
                object = std::move(made);
            } else if (record.name == "Geometry" || record.name == "NodeAttribute") {
                const std::string subclass = record.properties.size() > 2 ? record.properties[2].text : std::string();
                std::unique_ptr<FbxNodeAttribute> made;
                if (record.name == "Geometry" && subclass == "Mesh") made = std::make_unique<FbxMesh>();
                else made = std::make_unique<FbxNodeAttribute>();
                made->type_ = attribute_type(record.name, subclass);
                object = std::move(made);
            } else {
                object = std::make_unique<FbxObject>();
            }
            object->id_ = id;
            std::string class_name;
            split_object_name(record.properties[1].text, document.binary, &object->name_, &class_name);
            // The class comes from the record's name; the class part split off the name text is
            // discarded.
            object->class_name_ = record.name;
            if (record.properties.size() > 2) object->subclass_ = record.properties[2].text;
            // Points into the document's record tree, which therefore must not be changed or moved
            // while the scene holds its objects.
            object->record_ = &record;
            object->properties_ = read_properties(&record);
            const auto found = scene->templates_.find(record.name);
            // The address stays good because an unordered_map does not move its elements, and no
            // template is added after this stage.
            if (found != scene->templates_.end()) object->template_ = &found->second;
            // The raw pointer is stored before the move on the next line empties `object`. `node`
            // stays usable, as the object itself does not move.
            scene->by_id_[id] = object.get();
            scene->objects_.push_back(std::move(object));
            if (node) models.push_back(node);
        }

    // Global settings.
    {
        // Without a GlobalSettings record the list is empty and the defaults below apply: Y up, +Z
        // front, +X right and a unit of one centimetre.
        const Property_List settings = read_properties(root.find("GlobalSettings"));
        FbxGlobalSettings& g = scene->settings_;
        auto axis = [&](const char* name, const char* sign, int axis_default) {
            // Out of range: an axis and a sign no axis system has, refused below.
            return FbxAxisSystem::Axis{document_int(number_in(settings, name, axis_default), -1),
                                       document_int(number_in(settings, sign, 1), 0)};
        };
        g.axis_system_ = FbxAxisSystem(axis("UpAxis", "UpAxisSign", 1), axis("FrontAxis", "FrontAxisSign", 2),
                                       axis("CoordAxis", "CoordAxisSign", 0));
        if (!g.axis_system_.valid())
            return fail(FbxStatus::eInvalidFile, "The global settings give no valid axis system");
        // The range test is written as a negated condition so that a NaN, which fails every
        // comparison, is refused as well.
        const double unit = number_in(settings, "UnitScaleFactor", 1);
        // Positive, and within what a float scale keeps finite and non-zero.
        if (!(unit >= 1e-30 && unit <= 1e30))
            return fail(FbxStatus::eInvalidFile, "The global settings give no valid unit scale");
        g.system_unit_ = FbxSystemUnit(unit);
        // Kept if within 0 to 18, with a fraction cut off: 11.7 becomes 11, eFrames24. Anything
        // else, NaN included, gives the default mode.
        const double mode = number_in(settings, "TimeMode", 0);
        g.time_mode_ = mode >= 0 && mode <= double(FbxGlobalSettings::eFrames119dot88) ? static_cast<FbxGlobalSettings::EMode>(mode)
                                                                                : FbxGlobalSettings::eDefaultMode;
        g.custom_frame_rate_ = number_in(settings, "CustomFrameRate", -1);
        auto ticks = [&](const char* name, double fallback) {
            const double v = number_in(settings, name, fallback);
            // The bounds lie just inside the 64-bit range of about ±9.22e18, so the conversion is
            // defined; values beyond them become 0. Without a stop entry the span ends after one
            // second of ticks.
            return v > -9.2e18 && v < 9.2e18 ? static_cast<i64>(v) : 0;
        };
        g.time_span_ = FbxTimeSpan{ticks("TimeSpanStart", 0), ticks("TimeSpanStop", double(ticks_per_second))};
    }

    // Connections, in document order. A node takes its first parent; a connection that would give it
    // a second one or close a cycle is ignored, so the node tree is always a tree.
    std::unordered_map<const FbxNode*, std::size_t> index;
    // Slot 0 is the root and model k has slot k + 1. Each slot starts as its own top, and one that
    // is its own top belongs to a node without a parent so far.
    index[scene->root_] = 0;
    for (std::size_t k = 0; k < models.size(); k++) index[models[k]] = k + 1;
    std::vector<std::size_t> link(models.size() + 1);
    for (std::size_t k = 0; k < link.size(); k++) link[k] = k;

    if (const Record* connections = root.find("Connections"))
        for (const Record& c : connections->children) {
            if (c.name != "C" || c.properties.size() < 3 || !c.properties[0].is_text()) continue;
            // Recorded before any filtering, so `connections()` also lists the property
            // connections and those the tree ignores.
            FbxConnection& connection = scene->connections_.emplace_back();
            connection.kind = c.properties[0].text;
            connection.child = c.properties[1].as_integer();
            connection.parent = c.properties[2].as_integer();
            if (c.properties.size() > 3 && c.properties[3].is_text()) connection.property = c.properties[3].text;
            if (connection.kind != "OO") continue;
            // Id 0 as a child is turned into null, which keeps the root from being hung under
            // another node. Objects whose parent is not a node are skipped here too.
            FbxObject* child = connection.child == 0 ? nullptr : scene->FindObject(connection.child);
            auto* parent = dynamic_cast<FbxNode*>(scene->FindObject(connection.parent));
            if (!child || !parent) continue;
            if (auto* node = dynamic_cast<FbxNode*>(child)) {
                if (node->parent_) continue;
                // `node` has no parent yet, so it is its own top. If A already hangs under B, a
                // later connection of B under A finds B at the top of A and is dropped. A node
                // connected to itself is caught the same way.
                const std::size_t n = index[node], p = index[parent];
                if (find_top(link, p) == n) continue;  // the parent hangs below the child already
                // The link and `parent_` change together; the cycle test would miss ancestors if
                // one were set without the other.
                link[n] = p;
                node->parent_ = parent;
                parent->children_.push_back(node);
            } else if (auto* attribute = dynamic_cast<FbxNodeAttribute*>(child)) {
                // The root takes no attributes.
                if (parent == scene->root_) continue;
                // A repeated connection is counted once. The attribute's node list and the node's
                // attribute list are extended as a pair, so each mirrors the other.
                bool known = false;
                for (const FbxNodeAttribute* a : parent->attributes_) known |= a == attribute;
                if (known) continue;
                parent->attributes_.push_back(attribute);
                attribute->nodes_.push_back(parent);
            }
        }
    // Models connected to nothing hang under the root, in document order.
    for (FbxNode* node : models)
        if (!node->parent_) {
            // From here on every model has a parent and its chain ends at the root, so the walk
            // below reaches each one exactly once.
            node->parent_ = scene->root_;
            scene->root_->children_.push_back(node);
        }

    // Depth-first order and global transforms, parents before children, without recursion.
    scene->nodes_.clear();
    // An explicit stack keeps deeply nested documents from exhausting the call stack.
    std::vector<FbxNode*> stack{scene->root_};
    while (!stack.empty()) {
        FbxNode* node = stack.back();
        stack.pop_back();
        scene->nodes_.push_back(node);
        // The parent's transform is ready because a node is pushed only when its parent has been
        // taken off the stack and computed.
        node->global_ = node->parent_ ? node->parent_->global_ * node->EvaluateLocalTransform() : FbxAMatrix{};
        // Pushed in reverse so that the first child is taken next: for children A and B, B goes on
        // before A, and A's whole subtree is listed ahead of B.
        for (auto child = node->children_.rbegin(); child != node->children_.rend(); ++child) stack.push_back(*child);
    }
    return true;
}

}  // namespace context::kit
