// Picking rays, intersection tests, handle hit tests, manipulator matrices and axis-line clipping.
#include "qrf/gizmos/geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "qrf/gizmos/vector_math.h"

namespace qrf::gizmos {

namespace {

using namespace vmath;

// Zero and NaN both give 0, unlike `std::copysign`, which would keep a sign for zero.
f64 sign(f64 v) { return v > 0 ? 1.0 : v < 0 ? -1.0 : 0.0; }

// A handle distance: positive values as they are, anything else (misses, hits behind, NaN) none.
f64 handle_distance(f64 t) { return t > 0 ? t : NO_HIT; }

// In units of the item's scale, measured from its position: the head cone runs from 1 to this
// value. `pick_axis_lines` ends its segments here too, so both tests reach equally far.
constexpr f64 HEAD_END = 1.18864;

Vec3 axis_vector(int axis, f64 s) {
    Vec3 a{};
    a[(usize)axis] = s;
    return a;
}

}  // namespace

// ---- Rays ----------------------------------------------------------------------------------------------

Vec3 get_ray_origin(f64 x, f64 y) {
    const Gizmo_Camera& c = gizmo_camera;
    // A perspective ray starts at the camera whatever x and y are. An orthographic one slides
    // across the camera plane: x = 1 moves it by `orthographic_width` times `right`. The camera is
    // the global one, so a direction paired with this origin has to come from the same camera.
    if (!c.orthographic) return c.position;
    Vec3 o{};
    for (usize i = 0; i < 3; ++i)
        o[i] = c.position[i] + c.right[i] * x * c.orthographic_width + c.up[i] * y * c.orthographic_width;
    return o;
}

Vec3 get_ray_direction(f64 x, f64 y, f64 viewport_width, f64 viewport_height, Gizmo_Camera camera) {
    if (camera.orthographic) return camera.forward;
    const f64 angle = camera.fov / 2 * 0.017453292519943295;
    const f64 t = std::sin(angle) / std::cos(angle);
    const f64 along_right = t * x, along_up = t * viewport_height / viewport_width * y;
    Vec3 d{};
    for (usize i = 0; i < 3; ++i) d[i] = camera.forward[i] + camera.right[i] * along_right + camera.up[i] * along_up;
    return unit(d);
}

// p1-p2 counts as an endless line because `mua` is not clamped, while `mub` is held to 0..1 so
// that `point_b` stays between p3 and p4. `point_a` is found before that clamp, so it belongs to
// the unclamped solution.
Closest_Points closest_points_segments(Vec3 p1, Vec3 p2, Vec3 p3, Vec3 p4) {
    const Vec3 p13 = sub(p1, p3), p43 = sub(p4, p3);
    if (dot(p43, p43) < 1.0e-9) return {};
    const Vec3 p21 = sub(p2, p1);
    if (dot(p21, p21) < 1.0e-9) return {};
    const f64 d1343 = dot(p13, p43), d4321 = dot(p43, p21), d1321 = dot(p13, p21), d4343 = dot(p43, p43),
              d2121 = dot(p21, p21);
    const f64 denominator = d2121 * d4343 - d4321 * d4321;
    // The denominator is the product of the squared lengths times the squared sine of the angle
    // between the lines, so it vanishes when they are parallel and no single closest pair exists.
    if (std::abs(denominator) < 1.0e-9) return {};
    const f64 mua = (d1343 * d4321 - d1321 * d4343) / denominator;
    f64 mub = (d1343 + d4321 * mua) / d4343;
    mub = std::max(mub, 0.0);
    mub = std::min(mub, 1.0);
    return {true, add(p1, mul(p21, mua)), add(p3, mul(p43, mub))};
}

// Cone from a (radius ra) to b (radius rb); equal radii make a cylinder. `d` must have unit
// length, since the quadratic leaves out its d·d factor. A miss gives -1, but an end disc behind
// the origin also gives a negative distance, so callers accept positive values only.
f64 ray_cone_intersect(f64 ra, f64 rb, Vec3 o, Vec3 d, Vec3 a, Vec3 b) {
    const Vec3 ba = sub(b, a), oa = sub(o, a), ob = sub(o, b);
    const f64 m0 = dot(ba, ba), m1 = dot(oa, ba), m2 = dot(ob, ba), m3 = dot(d, ba);

    // The end disc on the origin's side.
    if (m1 < 0) {
        // c / m3 is the offset of the plane hit from the disc's centre. Comparing squares avoids
        // dividing early: for a ray square to the axis m3 is 0, the strict test fails and the
        // division is not reached.
        const Vec3 c = sub(mul(oa, m3), mul(d, m1));
        if (dot(c, c) < ra * ra * m3 * m3) return -m1 / m3;
    } else if (m2 > 0) {
        const Vec3 c = sub(mul(ob, m3), mul(d, m2));
        if (dot(c, c) < rb * rb * m3 * m3) return -m2 / m3;
    }

    // The side.
    const f64 m4 = dot(d, oa), m5 = dot(oa, oa), rr = ra - rb, hy = m0 + rr * rr;
    const f64 k2 = m0 * m0 - m3 * m3 * hy;
    const f64 k1 = m0 * m0 * m4 - m1 * m3 * hy + m0 * ra * rr * m3;
    const f64 k0 = m0 * m0 * m5 - m1 * m1 * hy + m0 * ra * (2 * rr * m1 - m0 * ra);
    // Example: a = (0,0,0), b = (10,0,0), both radii 0.3, ray from (5,0,20) along -z. k2 = 10000,
    // k1 = -200000, k0 = 3999100, so h = 9000000 and t = (200000 - 3000) / 10000 = 19.7, the near
    // side of the cylinder.
    const f64 h = k1 * k1 - k2 * k0;
    if (h < 0) return -1.0;
    const f64 t = (-k1 - std::sqrt(h)) / k2;
    // Position along the axis scaled by its squared length: 0 at a, m0 at b. Hits on the surface's
    // extension past either end are rejected.
    const f64 y = m1 + t * m3;
    if (y > 0 && y < m0) return t;
    return -1.0;
}

Triangle_Hit ray_triangle_intersect(Vec3 o, Vec3 d, Vec3 a, Vec3 b, Vec3 c) {
    const Vec3 e1 = sub(b, a), e2 = sub(c, a), s = sub(o, a);
    const Vec3 n = cross(e1, e2), q = cross(s, d);
    // A zero divisor gives an infinity or NaN here, which the finiteness test below turns into a
    // miss. The divisor's sign cancels out, so both faces of the triangle are hit.
    const f64 f = 1 / dot(d, n);
    Triangle_Hit hit;
    hit.u = f * dot(mul(q, -1), e2);
    hit.v = f * dot(q, e1);
    hit.t = f * dot(mul(n, -1), s);
    if (hit.u < 0 || hit.v < 0 || hit.u > 1 || hit.u + hit.v > 1) hit.t = -1.0;
    // A ray parallel to the triangle's plane meets it nowhere: a miss, not an undefined distance.
    if (!std::isfinite(hit.t)) hit.t = -1.0;
    // A miss shows only in `t`: u and v, the weights of b and c, keep whatever was computed. A
    // negative `t` can also be a plane hit behind the origin.
    return hit;
}

// The torus is centred on the origin with its axis along z, so callers must bring the ray into
// that frame first, with `d` of unit length. Both -1 and `TORUS_NO_ROOT` mean that nothing was
// hit.
f64 ray_torus_intersect(f64 major_radius, f64 minor_radius, Vec3 o, Vec3 d) {
    f64 po = 1.0;
    const f64 m = dot(o, o), n = dot(o, d);
    const f64 R2 = major_radius * major_radius, r2 = minor_radius * minor_radius;

    // The ray meets the surface where t^4 + 4 k3 t^3 + 4 k2 t^2 + 8 k1 t + 4 k0 = 0.
    const f64 k = (m - r2 - R2) / 2;
    f64 k3 = n;
    f64 k2 = n * n + R2 * d[2] * d[2] + k;
    f64 k1 = k * n + R2 * o[2] * d[2];
    f64 k0 = k * k + R2 * o[2] * o[2] - R2 * r2;

    // Near a double root the polynomial in 1/t is better conditioned.
    if (std::abs(k3 * (k3 * k3 - k2) + k1) < 0.01) {
        // Substituting t = 2 / s gives a quartic of the same form with k1 and k3 exchanged and
        // everything divided by k0. `po` remembers this, so the roots are turned back with 2 / s
        // at the end.
        po = -1.0;
        std::swap(k1, k3);
        k0 = 1 / k0;
        k1 = k1 * k0;
        k2 = k2 * k0;
        k3 = k3 * k0;
    }

    // Shifting by k3 removes the cubic term and leaves x^4 + 6 c2 x^2 + 4 c1 x + 3 c0 = 0, which
    // is why k3 is subtracted from each root below.
    const f64 c2 = (2 * k2 - 3 * k3 * k3) / 3;
    const f64 c1 = 2 * (k3 * (k3 * k3 - k2) + k1);
    const f64 c0 = (k3 * (k3 * (-3 * k3 * k3 + 4 * k2) - 8 * k1) + 4 * k0) / 3;

    const f64 Q = c2 * c2 + c0;
    const f64 S = 3 * c0 * c2 - c2 * c2 * c2 - c1 * c1;
    f64 h = S * S - Q * Q * Q;
    f64 z;
    // Negative h means three real roots of the resolvent cubic, taken in the cosine form. It also
    // implies Q > 0, so the square root and the division are defined.
    if (h < 0) {
        const f64 sQ = std::sqrt(Q);
        z = 2 * sQ * std::cos(std::acos(S / (Q * sQ)) / 3);
    } else {
        const f64 s = std::pow(std::sqrt(h) + std::abs(S), 0.3333333333333333);
        z = sign(S) * std::abs(s + Q / s);
    }
    z = c2 - z;

    // The quartic splits into x^2 + 2 d1 x + z - d2 and x^2 - 2 d1 x + z + d2. Normally d2 follows
    // from the linear term as c1 / d1; when d1 is almost zero that quotient is unusable and d2
    // comes from the constant term.
    f64 d1 = z - 3 * c2;
    f64 d2 = z * z - 3 * c0;
    if (std::abs(d1) < 1.0e-4) {
        if (d2 < 0) return -1.0;
        d2 = std::sqrt(d2);
    } else {
        if (d1 < 0) return -1.0;
        d1 = std::sqrt(d1 / 2);
        d2 = c1 / d1;
    }

    f64 result = TORUS_NO_ROOT;
    h = d1 * d1 - z + d2;
    if (h > 0) {
        const f64 g = std::sqrt(h);
        f64 t1 = -d1 - g - k3, t2 = -d1 + g - k3;
        if (po < 0) {
            t1 = 2 / t1;
            t2 = 2 / t2;
        }
        if (t1 > 0) result = t1;
        if (t2 > 0) result = std::min(result, t2);
    }
    h = d1 * d1 - z - d2;
    if (h > 0) {
        const f64 g = std::sqrt(h);
        f64 t1 = d1 - g - k3, t2 = d1 + g - k3;
        if (po < 0) {
            t1 = 2 / t1;
            t2 = 2 / t2;
        }
        if (t1 > 0) result = std::min(result, t1);
        if (t2 > 0) result = std::min(result, t2);
    }
    return result;
}

// ---- Handle hit tests ------------------------------------------------------------------------------------

Axis_Handle_Hit intersect_axis_handles(const Manip& item, f64 x, f64 y, Vec3 direction) {
    const f64 s = item.scale;
    const Vec3 p = item.position, o = get_ray_origin(x, y);
    Axis_Handle_Hit out;
    for (int i = 0; i < 3; ++i) {
        const Vec3 a = axis_vector(i, s);
        const f64 shaft = ray_cone_intersect(0.03 * s, 0.03 * s, o, direction, p, add(p, a));
        // A zero end radius makes the head a pointed cone, starting where the shaft stops.
        const f64 head = ray_cone_intersect(0.072 * s, 0, o, direction, add(p, a), add(p, mul(a, HEAD_END)));
        out.distance[(usize)i] = std::min(handle_distance(shaft), handle_distance(head));
        out.hit[(usize)i] = out.distance[(usize)i] != NO_HIT;
    }
    out.nearest = out.distance[0];
    for (usize i = 1; i < 3; ++i)
        if (out.distance[i] < out.nearest) out.nearest = out.distance[i];
    return out;
}

// Corners of the three plane handles: plane 0 lies in xy, 1 in yz, any other in xz. Corner 0 is
// the right angle, farthest from the item. For scale 10, plane 1, corner 1 the offset is (0, 2.5,
// 4.9).
Vec3 manip_point_to_world(const Manip& item, i64 plane, i64 corner) {
    f64 a = 0.49, b = 0.25;
    if (corner == 0) {
        a = 0.49;
        b = 0.49;
    } else if (corner == 1) {
        a = 0.25;
        b = 0.49;
    }
    a *= item.scale;
    b *= item.scale;
    Vec3 offset{a, b, 0};
    if (plane == 1) offset = {0, a, b};
    else if (plane == 2) offset = {a, 0, b};
    return add(item.position, offset);
}

Plane_Handle_Hit intersect_plane_handles(const Manip& item, f64 x, f64 y, Vec3 direction) {
    const Vec3 o = get_ray_origin(x, y);
    f64 t[3];
    for (i64 p = 0; p < 3; ++p)
        t[p] = ray_triangle_intersect(o, direction, manip_point_to_world(item, p, 0), manip_point_to_world(item, p, 1),
                                      manip_point_to_world(item, p, 2))
                   .t;
    Plane_Handle_Hit out;
    out.in_front = std::max(std::max(t[0], t[1]), t[2]) > 0;
    if (!out.in_front) return out;
    f64 nearest = NO_HIT;
    for (f64 v : t)
        if (v > 0) nearest = std::min(nearest, v);
    if (nearest == NO_HIT) return out;
    out.nearest = nearest;
    // `nearest` is a copy of one of these values, so the exact comparison is sound. Planes at
    // equal distances are all marked.
    for (usize p = 0; p < 3; ++p) out.nearest_plane[p] = t[p] == nearest;
    return out;
}

void pick_axis_lines(Manip& item, f64 x, f64 y, Vec2 mouse, f64 viewport_width, f64 viewport_height,
                     Vec3 direction) {
    const f64 s = item.scale;
    const Vec3 p = item.position, o = get_ray_origin(x, y);
    // Pixels to -1..1 without a vertical flip, so the mouse's y must grow in the same direction as
    // the projected y.
    const Vec2 m{2 * mouse[0] / viewport_width - 1, 2 * mouse[1] / viewport_height - 1};
    f64 best = NO_HIT;
    int chosen = -1;
    for (int i = 0; i < 3; ++i) {
        const Closest_Points r = closest_points_segments(o, add(o, direction), p, add(p, mul(axis_vector(i, s), HEAD_END)));
        if (!r.found) continue;
        const Vec2 c = screen_point(view_projection, r.point_b);
        // Back to pixels, so the threshold below is the same in both directions: a difference of
        // 0.05 in a 1600 pixel wide view is 40 pixels, too far to hover.
        const f64 dx = (m[0] - c[0]) * viewport_width * 0.5, dy = (m[1] - c[1]) * viewport_height * 0.5;
        const f64 distance = std::sqrt(dx * dx + dy * dy);
        // Must precede the update of `best`, or no axis would ever be chosen. On a tie the earlier
        // axis stays.
        if (distance < best) chosen = i;
        best = std::min(best, distance);
    }
    item.hover_x = item.hover_y = item.hover_z = false;
    if (best < 30.0 && chosen >= 0) (chosen == 0 ? item.hover_x : chosen == 1 ? item.hover_y : item.hover_z) = true;
}

// ---- Manipulator matrices --------------------------------------------------------------------------------

Mat4 compute_head_model(const Manip& item, Vec3 axis) {
    const Vec3 forward = gizmo_camera.forward;
    // An undefined view direction counts as an axis lying across the view.
    const f64 k = dot(forward, forward) == 0 ? 1.0 : 1 - std::abs(dot(axis, unit(forward)));
    // k is 0 for an axis along the view and 1 for one across it. Across, the head sits at 1.135 *
    // 0.9 = 1.0215 item scales from the position, because the offset is applied inside the
    // scaling.
    const f64 g = 1 - 0.1 * k, l = 1 + 0.135 * k;
    Mat4 r;
    if (axis[0] == 1) r = rotation({0, 1, 0}, std::numbers::pi / 2);
    else if (axis[1] == 1) r = rotation({1, 0, 0}, -std::numbers::pi / 2);
    else r = rotation({1, 0, 0}, 0);
    Mat4 m = mat_mul(translation(item.position), scaling(item.scale * g));
    m = mat_mul(m, translation(mul(axis, l)));
    m = mat_mul(m, r);
    return mat_mul(m, scaling(0.58));
}

Mat4 compute_manip_pvm(const Manip& item, const Mat4& model) {
    const Vec3 to_camera = sub(gizmo_camera.position, item.position);
    Vec3 n;
    if (dot(to_camera, to_camera) > 0) {
        n = unit(to_camera);
    } else {
        // A camera standing on the item: toward the viewer is against the view direction.
        const Vec3 f = gizmo_camera.forward;
        n = dot(f, f) > 0 ? unit(mul(f, -1)) : Vec3{0, 0, 1};
    }
    const Mat4 b = mat_mul(view_projection, model);
    const Mat4 a = mat_mul(mat_mul(view_projection, translation(mul(n, item.scale))), model);
    // Depth gained by moving the model's origin one item scale toward the camera. Only this
    // difference is added to the unmoved projection, so the manipulator is nearer in depth while
    // its place and size on screen stay unchanged.
    const f64 offset = a[14] / a[15] - b[14] / b[15];
    return mat_mul(translation({0, 0, offset}), b);
}

// ---- Axis-line clipping ----------------------------------------------------------------------------------

Clipped_Line clip_line_to_view(f64 viewport_width, f64 viewport_height, Vec3 p0, Vec3 p1, const Mat4& matrix,
                               Gizmo_Camera camera, Vec3 eye) {
    const Vec2 s0 = screen_point(matrix, p0), s1 = screen_point(matrix, p1);
    const Vec3 d = sub(p1, p0);

    struct Candidate {
        f64 t;
        Vec3 world;
        Vec2 screen;
    };
    Candidate candidates[6];
    if (camera.orthographic) {
        // The corner rays coincide; the projection is affine, so the segment is cut on screen by the
        // view's edges: bottom, right, top, left.
        const struct {
            int coordinate;
            f64 edge;
        } edges[4] = {{1, -1.0}, {0, 1.0}, {1, 1.0}, {0, -1.0}};
        for (int i = 0; i < 4; ++i) {
            const usize c = (usize)edges[i].coordinate;
            // For screen y from -2 to 2 the bottom edge gives t = 0.25 and the top edge 0.75. A
            // segment parallel to the edge divides by zero, and the tests below reject the result.
            const f64 t = (edges[i].edge - s0[c]) / (s1[c] - s0[c]);
            const Vec3 x = add(p0, mul(d, t));
            candidates[i] = {t, x, screen_point(matrix, x)};
        }
    } else {
        const Vec3 r0 = get_ray_direction(-1, -1, viewport_width, viewport_height, camera);
        const Vec3 r1 = get_ray_direction(1, -1, viewport_width, viewport_height, camera);
        const Vec3 r2 = get_ray_direction(-1, 1, viewport_width, viewport_height, camera);
        const Vec3 r3 = get_ray_direction(1, 1, viewport_width, viewport_height, camera);
        // Side planes through the eye in the order bottom, right, top, left. Their orientation
        // does not matter, as the normal appears in both halves of the quotient for t.
        const Vec3 normals[4] = {unit(cross(r0, r1)), unit(cross(r1, r3)), unit(cross(r3, r2)), unit(cross(r2, r0))};
        for (int i = 0; i < 4; ++i) {
            const f64 t = dot(sub(eye, p0), normals[i]) / dot(d, normals[i]);
            const Vec3 x = add(p0, mul(d, t));
            candidates[i] = {t, x, screen_point(matrix, x)};
        }
    }
    // The end points come last, so edge cuts are preferred and a segment wholly in view keeps its
    // own ends. Their t of 0 merely passes the range test, also for p1.
    candidates[4] = {0, p0, s0};
    candidates[5] = {0, p1, s1};

    const Candidate* accepted[2] = {};
    int count = 0;
    for (const Candidate& c : candidates) {
        // Written so that a value that is not a number fails every test.
        const bool ok = c.t >= -0.001 && c.t <= 1.001 && c.screen[1] >= -1.001 && c.screen[1] <= 1.001 &&
                        c.screen[0] >= -1.001 && c.screen[0] <= 1.001 && dot(sub(c.world, eye), camera.forward) > 0;
        if (!ok) continue;
        accepted[count++] = &c;
        if (count == 2) break;
    }
    if (count < 2) return {};
    // The ends follow candidate order, not the direction from p0 to p1: a segment falling from y =
    // 2 to y = -2 returns its bottom cut first.
    return {accepted[0]->screen, accepted[1]->screen, accepted[0]->world, accepted[1]->world};
}

}  // namespace qrf::gizmos
