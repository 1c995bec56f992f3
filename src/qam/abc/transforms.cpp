// Object placement: property lookups, the ".xform" operations of an object, their composition along
// the parent chain, and the decomposition of a matrix into the scene's transform record.
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "qam/abc/abc.h"

namespace qam::abc {

namespace {

template <class T>
T* find_kind(const Compound_Property_Data* compound, std::string_view name) {
    if (!compound) return nullptr;
    const auto index = name_map_find(compound->property_map, name);
    if (!index || *index >= compound->properties.size()) return nullptr;
    const auto& data = compound->properties[*index].data;
    return std::holds_alternative<T*>(data) ? std::get<T*>(data) : nullptr;
}

constexpr f64 DEGREES_TO_RADIANS = 0.017453292519943295;
constexpr u64 VALUE_BUFFER = 256;

// Rotation by `degrees` about the axis (x, y, z) divided by its length.
Matrix4 rotation(f64 x, f64 y, f64 z, f64 degrees) {
    const f64 length = std::sqrt(x * x + y * y + z * z);
    // No axis, no rotation (dividing by a zero length would fill the matrix with NaN).
    if (!(length > 0) || !std::isfinite(length)) return Matrix4{};
    x /= length;
    y /= length;
    z /= length;
    const f64 theta = degrees * DEGREES_TO_RADIANS;
    const f64 c = std::cos(theta), s = std::sin(theta), t = 1 - c;
    Matrix4 m;
    // Column 0, then 1, then 2 (row r of column k at 4k + r).
    m.e[0] = t * x * x + c;
    m.e[1] = t * x * y + s * z;
    m.e[2] = t * x * z - s * y;
    m.e[4] = t * x * y - s * z;
    m.e[5] = t * y * y + c;
    m.e[6] = t * y * z + s * x;
    m.e[8] = t * x * z + s * y;
    m.e[9] = t * y * z - s * x;
    m.e[10] = t * z * z + c;
    return m;
}

// The matrix of one operation byte from the values at `*at` (values past the buffer read as 0); the
// position advances by the values the operation takes.
Matrix4 operation(u8 op, const f64* values, u64* at) {
    auto value = [&](u64 k) { return *at + k < VALUE_BUFFER ? values[*at + k] : 0.0; };
    Matrix4 m;
    switch (op >> 4) {
        case 0:  // scale
            m.e[0] = value(0);
            m.e[5] = value(1);
            m.e[10] = value(2);
            *at += 3;
            break;
        case 1:  // translate
            m.e[12] = value(0);
            m.e[13] = value(1);
            m.e[14] = value(2);
            *at += 3;
            break;
        case 2:  // rotate about an axis
            m = rotation(value(0), value(1), value(2), value(3));
            *at += 4;
            break;
        case 3:  // matrix
            for (u64 k = 0; k < 16; k++) m.e[k] = value(k);
            *at += 16;
            break;
        case 4:
            m = rotation(1, 0, 0, value(0));
            *at += 1;
            break;
        case 5:
            m = rotation(0, 1, 0, value(0));
            *at += 1;
            break;
        case 6:
            m = rotation(0, 0, 1, value(0));
            *at += 1;
            break;
        default: break;  // no operation: identity, no values
    }
    return m;
}

}  // namespace

Matrix4 matrix_multiply(const Matrix4& a, const Matrix4& b) {
    Matrix4 m;
    for (int c = 0; c < 4; c++) {
        for (int r = 0; r < 4; r++) {
            f64 sum = 0;
            for (int k = 0; k < 4; k++) sum += a.e[4 * k + r] * b.e[4 * c + k];
            m.e[4 * c + r] = sum;
        }
    }
    return m;
}

Compound_Property_Data* find_compound_property(const Compound_Property_Data* compound, std::string_view name) {
    return find_kind<Compound_Property_Data>(compound, name);
}
Scalar_Property_Data* find_scalar_property(const Compound_Property_Data* compound, std::string_view name) {
    return find_kind<Scalar_Property_Data>(compound, name);
}
Array_Property_Data* find_array_property(const Compound_Property_Data* compound, std::string_view name) {
    return find_kind<Array_Property_Data>(compound, name);
}

List<Matrix4> read_local_xform(const Object_Data* object, core::Allocator allocator) {
    List<Matrix4> result{List_Allocator<Matrix4>(allocator)};
    if (!object) return result;
    const Compound_Property_Data* xform = find_compound_property(&object->properties, ".xform");
    if (!xform) return result;
    const Scalar_Property_Data* ops = find_scalar_property(xform, ".ops");
    const Scalar_Property_Data* vals = find_scalar_property(xform, ".vals");
    if (!vals || vals->samples.empty() || !ops) return result;

    result.reserve(vals->samples.size());
    f64 values[VALUE_BUFFER] = {};
    const u64 extent = vals->header ? vals->header->header.data_type.extent : 0;
    for (u64 i = 0; i < vals->samples.size(); i++) {
        // Samples announced many times but stored once view the same bytes: the matrix is the same,
        // so it is not evaluated again (a long operation list times many samples stays cheap).
        const std::span<const u8> bytes = vals->samples[i].data;
        std::span<const u8> op_bytes;
        if (!ops->samples.empty()) op_bytes = ops->samples[i < ops->samples.size() ? i : 0].data;
        if (i > 0 && bytes.data() == vals->samples[i - 1].data.data() && bytes.size() == vals->samples[i - 1].data.size()) {
            const std::span<const u8> previous_ops = ops->samples.empty() ? std::span<const u8>()
                                                     : ops->samples[i - 1 < ops->samples.size() ? i - 1 : 0].data;
            if (previous_ops.data() == op_bytes.data() && previous_ops.size() == op_bytes.size()) {
                result.push_back(result.back());
                continue;
            }
        }
        // `extent` values from the sample; a sample shorter than that leaves the rest at 0.
        const u64 held = std::min<u64>(bytes.size() / 8, extent);
        if (held > 0) std::memcpy(values, bytes.data(), held * 8);
        for (u64 k = held; k < extent; k++) values[k] = 0;

        Matrix4 m;
        u64 at = 0;
        for (u8 op : op_bytes) m = matrix_multiply(m, operation(op, values, &at));
        result.push_back(m);
    }
    return result;
}

// The chain from `object` up, at most `ABC_MAX_DEPTH` levels of it, so no archive can exhaust the stack.
static List<Matrix4> global_xform(const Object_Data* object, core::Allocator allocator, u32 depth) {
    List<Matrix4> local = read_local_xform(object, allocator);
    if (!object || !object->parent || depth + 1 >= ABC_MAX_DEPTH) return local;
    List<Matrix4> parent = global_xform(object->parent, allocator, depth + 1);
    const u64 n = local.size(), p = parent.size();
    if (n == 0) return parent;
    if (p == 0) return local;
    if (n == p) {
        for (u64 i = 0; i < n; i++) local[i] = matrix_multiply(parent[i], local[i]);
        return local;
    }
    if (p == 1) {
        for (u64 i = 0; i < n; i++) local[i] = matrix_multiply(parent[0], local[i]);
        return local;
    }
    if (n == 1) {
        for (u64 i = 0; i < p; i++) parent[i] = matrix_multiply(parent[i], local[0]);
        return parent;
    }
    core::log_warning(
        "Alembic Cameras Global Transform Read: parent and child transform lengths are non-congruent: parent {} != child {}",
        p, n);
    return local;
}

List<Matrix4> read_global_xform(const Object_Data* object, core::Allocator allocator) {
    return global_xform(object, allocator, 0);
}

FBX_Transform matrix_to_fbx_transform(const Matrix4& m, bool camera) {
    f64 scale[3];
    f64 r[3][3];  // r[row][column]
    for (int c = 0; c < 3; c++) {
        const f64 x = m.e[4 * c], y = m.e[4 * c + 1], z = m.e[4 * c + 2];
        scale[c] = std::sqrt(x * x + y * y + z * z);
        const f64 d = scale[c] == 0 ? 1 : scale[c];
        r[0][c] = x / d;
        r[1][c] = y / d;
        r[2][c] = z / d;
    }
    const f64 candidates[4] = {r[0][0] + r[1][1] + r[2][2], r[0][0] - r[1][1] - r[2][2],
                               r[1][1] - r[0][0] - r[2][2], r[2][2] - r[0][0] - r[1][1]};
    int largest = 0;
    for (int k = 1; k < 4; k++)
        if (candidates[k] > candidates[largest]) largest = k;
    const f64 b = std::sqrt(candidates[largest] + 1) * 0.5;
    const f64 mul = 0.25 / b;
    f64 qx, qy, qz, qw;
    switch (largest) {
        case 0:
            qx = (r[2][1] - r[1][2]) * mul;
            qy = (r[0][2] - r[2][0]) * mul;
            qz = (r[1][0] - r[0][1]) * mul;
            qw = b;
            break;
        case 1:
            qx = b;
            qy = (r[1][0] + r[0][1]) * mul;
            qz = (r[2][0] + r[0][2]) * mul;
            qw = (r[2][1] - r[1][2]) * mul;
            break;
        case 2:
            qx = (r[1][0] + r[0][1]) * mul;
            qy = b;
            qz = (r[1][2] + r[2][1]) * mul;
            qw = (r[0][2] - r[2][0]) * mul;
            break;
        default:
            qx = (r[2][0] + r[0][2]) * mul;
            qy = (r[2][1] + r[1][2]) * mul;
            qz = b;
            qw = (r[1][0] - r[0][1]) * mul;
            break;
    }
    // Y-up to Z-up: (x, y, z) → (x, −z, y) for vectors and the quaternion's axis; scale swaps y, z.
    f64 tx = m.e[12], ty = -m.e[14], tz = m.e[13];
    f64 ax = qx, ay = -qz, az = qy, aw = qw;
    if (camera) {
        // q ⊗ c with c = (0.5, 0.5, 0.5, 0.5).
        const f64 cx = 0.5, cy = 0.5, cz = 0.5, cw = 0.5;
        const f64 x = aw * cx + ax * cw + ay * cz - az * cy;
        const f64 y = aw * cy - ax * cz + ay * cw + az * cx;
        const f64 z = aw * cz + ax * cy - ay * cx + az * cw;
        const f64 w = aw * cw - ax * cx - ay * cy - az * cz;
        ax = x;
        ay = y;
        az = z;
        aw = w;
    }
    FBX_Transform t;
    t.translation = {f32(tx), f32(ty), f32(tz), 1};
    t.rotation = {f32(ax), f32(ay), f32(az), f32(aw)};
    t.scale = {f32(scale[0]), f32(scale[2]), f32(scale[1]), 0};
    return t;
}

}  // namespace qam::abc
