// Handle picking and dragging of the manipulator items.
#include "qrf/gizmos/picking.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "qrf/gizmos/geometry.h"
#include "qrf/gizmos/render.h"
#include "qrf/gizmos/vector_math.h"

namespace qrf::gizmos {

using namespace vmath;

namespace {

constexpr f64 CENTRE_RADIUS_PIXELS = 15.75;
constexpr f64 RING_TUBE = 0.09;           // tube radius of a ring per unit of `scale`
constexpr f64 LOOK_AT_TOLERANCE = 0.09;   // of the look-at circle's radius
constexpr f64 HORIZON_SPHERE = 1.15;      // horizon sphere radius per unit of `scale`
constexpr i64 RING_TEST_POINTS = 100;
constexpr i64 WHOLE_BELOW = 30;           // a ring with fewer points in front is drawn whole
constexpr f64 MOVE_LIMIT = 10000.0;
constexpr f64 MOVE_SNAP = 10.0;
constexpr f64 ROTATE_SNAP = std::numbers::pi / 12;
constexpr f64 ROTATE_PER_UNIT = 3.333;

bool has_anchors(const Manip& m) {
    const i64 k = (i64)m.kind;
    return k == 2 || k == 4 || k == 11;
}

bool finite3(Vec3 v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

void clear_hover(Manip& m) { m.hover_x = m.hover_y = m.hover_z = false; }

// The viewport's pixel geometry for one frame: mouse in viewport pixels (y up from the bottom edge) and
// its screen point (normalised device coordinates times the camera's screen scale).
struct View {
    f64 w = 1, h = 1;
    Vec2 mouse{};       // viewport pixels
    Vec2 point{};       // scaled screen point of the mouse
    bool inside = false;
};

View make_view(std::array<i32, 2> position, std::array<i32, 2> size, const Pointer_Input& ui) {
    View v;
    v.w = (f64)size[0];
    v.h = (f64)size[1];
    v.mouse = {ui.mouse_pos[0] - position[0], v.h - (ui.mouse_pos[1] - position[1])};
    v.inside = v.mouse[0] >= 0 && v.mouse[0] < v.w && v.mouse[1] >= 0 && v.mouse[1] < v.h;
    const Vec2 s = gizmo_camera.screen_scale;
    v.point = {(v.mouse[0] / v.w * 2 - 1) * s[0], (v.mouse[1] / v.h * 2 - 1) * s[1]};
    return v;
}

// Pixel distance between the mouse and a world point's place on screen (no screen scale).
f64 screen_distance(const View& v, Vec3 p) {
    const std::array<f64, 4> c = transform(view_projection, p);
    const f64 x = (c[0] / c[3] * 0.5 + 0.5) * v.w, y = (c[1] / c[3] * 0.5 + 0.5) * v.h;
    return std::hypot(x - v.mouse[0], y - v.mouse[1]);
}

// A world point's screen point under `m`, times the camera's screen scale.
Vec2 scaled_screen_point(const Mat4& m, Vec3 p) {
    const std::array<f64, 4> c = transform(m, p);
    const Vec2 s = gizmo_camera.screen_scale;
    return {c[0] / c[3] * s[0], c[1] / c[3] * s[1]};
}

Vec3 rotate_z(Vec3 v, f64 angle) {
    const f64 c = std::cos(angle), s = std::sin(angle);
    return {v[0] * c - v[1] * s, v[0] * s + v[1] * c, v[2]};
}

// ---- Move path ---------------------------------------------------------------------------------------------

// Grabs the anchor on a press of the left button alone; true when the mouse is within the centre radius.
bool pick_anchor(Manip& m, const View& v, const Pointer_Input& ui, i64 anchor, Vec3 point) {
    if (screen_distance(v, point) > CENTRE_RADIUS_PIXELS) return false;
    if (ui.mouse_pressed == MOUSE_LEFT) {
        m.active_anchor = anchor;
        m.position = m.drag_start_position = point;
        m.move_offset = {0, 0, 0};
    }
    if (m.active_anchor == anchor) {
        m.center_hovered = true;
        clear_hover(m);
    }
    return true;
}

void pick_move(Manip& m, const View& v, const Pointer_Input& ui) {
    m.center_hovered = false;
    if (!v.inside) {
        clear_hover(m);
        return;
    }
    const Vec3 d = get_ray_direction(v.point[0], v.point[1], v.w, v.h, gizmo_camera);
    const Axis_Handle_Hit axes = intersect_axis_handles(m, v.point[0], v.point[1], d);
    const Plane_Handle_Hit planes = intersect_plane_handles(m, v.point[0], v.point[1], d);
    const bool any_axis = axes.hit[0] || axes.hit[1] || axes.hit[2];
    if (any_axis && axes.nearest < planes.nearest) {
        // The nearest hit axis; X before Y before Z at equal distances.
        i64 chosen = -1;
        for (i64 i = 0; i < 3; ++i)
            if (axes.hit[(usize)i] && (chosen < 0 || axes.distance[(usize)i] < axes.distance[(usize)chosen])) chosen = i;
        m.hover_x = chosen == 0;
        m.hover_y = chosen == 1;
        m.hover_z = chosen == 2;
    } else if (!planes.in_front) {
        pick_axis_lines(m, v.point[0], v.point[1], v.mouse, v.w, v.h, d);
    } else if (planes.nearest_plane[0]) {
        m.hover_x = m.hover_y = true;
        m.hover_z = false;
    } else if (planes.nearest_plane[1]) {
        m.hover_y = m.hover_z = true;
        m.hover_x = false;
    } else if (planes.nearest_plane[2]) {
        m.hover_x = m.hover_z = true;
        m.hover_y = false;
    }

    if (m.kind == Manip_Kind::Camera) {
        // A camera manipulator item's one anchor is its own position: it has no focus anchor (the focus
        // point belongs to the camera's scene item), and an anchor left at the world origin would move the
        // camera there on a click.
        m.anchor_point = m.position;
        m.active_anchor = 0;
        pick_anchor(m, v, ui, 0, m.anchor_point);
    } else if (has_anchors(m)) {
        if (!pick_anchor(m, v, ui, 0, m.anchor_point)) pick_anchor(m, v, ui, 1, m.focus_point);
    } else if (screen_distance(v, m.position) <= CENTRE_RADIUS_PIXELS) {
        m.center_hovered = true;
        clear_hover(m);
    }
    if (gizmo_camera.moved_by_input) {
        clear_hover(m);
        m.center_hovered = false;
    }
    if (m.kind == Manip_Kind::Move_2D) m.hover_z = false;
    m.hovered = m.hover_x || m.hover_y || m.hover_z || m.center_hovered;
}

// ---- Rotate path -------------------------------------------------------------------------------------------

// Which rings face the viewer: fewer than 30 of 100 points of the ring lie in front of the horizon of a
// sphere 1.15 scales wide, seen from the eye. With the eye at the item there is no horizon and no ring
// is whole.
void compute_show_whole(Manip& m) {
    m.show_whole = {false, false, false};
    const Gizmo_Camera& cam = gizmo_camera;
    const std::array<f64, 4> c = transform(view_projection, m.position);
    Vec3 e = get_ray_origin(c[0] / c[3] * cam.screen_scale[0], c[1] / c[3] * cam.screen_scale[1]);
    if (cam.orthographic) {
        const Vec3 back = sub(m.position, e);
        e = sub(m.position, mul(back, cam.orthographic_width / length(back)));
    }
    const f64 radius = m.scale * HORIZON_SPHERE;
    const f64 d = length(sub(e, m.position));
    const f64 k = (d * d - radius * radius) / d;
    const Vec3 h = mul(unit(sub(m.position, e)), k);
    if (!(d > 0) || !finite3(h)) return;
    const f64 hh = dot(h, h);

    Vec3 ring_r{0, 1, 0}, ring_u{0, 0, 1};  // the X ring's in-plane axes
    if (has_anchors(m)) {
        const Vec3 f{std::cos(m.yaw), std::sin(m.yaw), 0};
        Vec3 r = cross(f, cam.up);
        // A ring axis along the camera's up gives no cross product: the camera's right stands in.
        r = dot(r, r) > 0 && finite3(unit(r)) ? unit(r) : cam.right;
        ring_r = r;
        ring_u = unit(cross(f, r));
    }
    const f64 s = m.scale;
    for (usize ring = 0; ring < 3; ++ring) {
        i64 in_front = 0;
        for (i64 i = 0; i < RING_TEST_POINTS; ++i) {
            const f64 theta = 2 * std::numbers::pi * (f64)i / (f64)(RING_TEST_POINTS - 1);
            const f64 co = std::cos(theta), si = std::sin(theta);
            Vec3 local;
            if (ring == 0) local = add(mul(ring_r, co), mul(ring_u, si));
            else if (ring == 1) local = {co, 0, si};
            else local = {co, si, 0};
            const Vec3 p = add(m.position, mul(local, s));
            if (dot(sub(p, e), h) < hh) ++in_front;
        }
        m.show_whole[ring] = in_front < WHOLE_BELOW;
    }
}

void pick_rotate(Manip& m, const View& v, bool any_drag) {
    compute_show_whole(m);
    if (any_drag) return;
    clear_hover(m);
    m.center_hovered = false;
    if (!v.inside) return;

    const Gizmo_Camera& cam = gizmo_camera;
    const Vec3 O = get_ray_origin(v.point[0], v.point[1]);
    const Vec3 D = get_ray_direction(v.point[0], v.point[1], v.w, v.h, cam);
    const Vec3 o = sub(O, m.position);
    const f64 R = m.scale, r = m.scale * RING_TUBE;

    std::array<f64, 3> t{};
    {
        Vec3 ox = o, dx = D;
        if (has_anchors(m)) {
            ox = rotate_z(ox, -m.yaw);
            dx = rotate_z(dx, -m.yaw);
        }
        t[0] = ray_torus_intersect(R, r, {ox[2], ox[1], ox[0]}, {dx[2], dx[1], dx[0]});
    }
    t[1] = has_anchors(m) ? -1.0 : ray_torus_intersect(R, r, {o[0], o[2], o[1]}, {D[0], D[2], D[1]});
    t[2] = ray_torus_intersect(R, r, o, {D[0], D[1], D[2] + 0.001});

    f64 best = std::numeric_limits<f64>::max();
    i64 chosen = -1;
    for (usize i = 0; i < 3; ++i) {
        if (!(t[i] > 0 && t[i] < best)) continue;
        const Vec3 p = add(O, mul(D, t[i]));
        if (dot(cam.forward, sub(p, m.position)) < 0 || m.show_whole[i]) {
            best = t[i];
            chosen = (i64)i;
        }
    }
    m.hover_x = chosen == 0;
    m.hover_y = chosen == 1;
    m.hover_z = chosen == 2;

    if (m.show_whole[0] || m.show_whole[1] || m.show_whole[2]) {
        // The look-at circle: the outline of the sphere of radius `scale` seen from the ray's origin.
        const f64 d = length(sub(O, m.position));
        const f64 tt = std::sqrt(d * d - m.scale * m.scale);
        const f64 radius = m.scale * tt / d;
        const Vec3 q = add(O, mul(unit(sub(m.position, O)), tt * tt / d));
        const Vec3 hit_point = add(O, mul(D, dot(sub(q, O), cam.forward) / dot(D, cam.forward)));
        const bool hit = std::abs(length(sub(hit_point, q)) - radius) < radius * LOOK_AT_TOLERANCE;
        bool* flags[3] = {&m.hover_x, &m.hover_y, &m.hover_z};
        for (usize i = 0; i < 3; ++i) {
            if (!m.show_whole[i]) continue;
            *flags[i] = hit;
            if (hit)
                for (usize j = 0; j < 3; ++j)
                    if (j != i) *flags[j] = false;
        }
    }
    if (cam.moved_by_input) {
        clear_hover(m);
        m.center_hovered = false;
    }
    if (m.kind == Manip_Kind::Rotate_2D) m.hover_x = m.hover_y = false;
    m.hovered = m.hover_x || m.hover_y || m.hover_z || m.center_hovered;
}

// ---- Drags -------------------------------------------------------------------------------------------------

bool is_zero_bits(f64 v) {
    u64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits == 0;
}

Quaternion quat_mul(const Quaternion& a, const Quaternion& b) {
    return {
        a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
        a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
        a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
        a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
    };
}

void limit_distance(Manip& m) {
    const Vec3 v = sub(m.position, gizmo_camera.position);
    const f64 l = length(v);
    if (l > MOVE_LIMIT) m.position = add(gizmo_camera.position, mul(v, MOVE_LIMIT / l));
}

void drag_move(Manip& m, const View& v, const Pointer_Input& ui, const Mat4& vp) {
    const bool flagged = m.hover_x || m.hover_y || m.hover_z || m.center_hovered;
    if (flagged && (ui.mouse_pressed == MOUSE_LEFT || (m.dragging && ui.mouse_down == MOUSE_LEFT))) {
        if (!m.dragging) m.drag_mouse_delta = {0, 0};
        m.dragging = true;
    } else {
        m.dragging = false;
        limit_distance(m);
        return;
    }

    const Gizmo_Camera& cam = gizmo_camera;
    const Vec3 P = m.drag_start_position;
    const Vec3 a{m.hover_x ? 1.0 : 0.0, m.hover_y ? 1.0 : 0.0, m.hover_z ? 1.0 : 0.0};
    const i64 axes = (i64)m.hover_x + (i64)m.hover_y + (i64)m.hover_z;
    const Vec2 p0 = scaled_screen_point(vp, P);
    Vec2 T{p0[0] + 2 * m.drag_mouse_delta[0] / v.w * cam.screen_scale[0],
           p0[1] - 2 * m.drag_mouse_delta[1] / v.h * cam.screen_scale[1]};
    Vec3 d{0, 0, 0};

    if (axes == 1) {
        // Along the axis's line on screen, then back into the world on a coordinate plane holding the axis.
        const Vec2 E = scaled_screen_point(vp, add(P, a));
        const Vec2 u{E[0] - p0[0], E[1] - p0[1]};
        const f64 uu = u[0] * u[0] + u[1] * u[1];
        if (uu != 0) {
            const f64 k = ((T[0] - p0[0]) * u[0] + (T[1] - p0[1]) * u[1]) / uu;
            T = {p0[0] + u[0] * k, p0[1] + u[1] * k};
        } else {
            T = p0;
        }
        const Vec3 r = get_ray_direction(T[0], T[1], v.w, v.h, cam);
        if (dot(cam.forward, r) > 0) {
            const Vec3 o = get_ray_origin(T[0], T[1]);
            f64 t = 0;
            for (usize c = 0; c < 3; ++c) {
                if (a[c] == 0 && r[c] != 0) {
                    t = (P[c] - o[c]) / r[c];
                    break;
                }
            }
            if (t > 0) d = sub(add(o, mul(r, t)), P);
        }
    } else if (axes > 1 || m.center_hovered) {
        const Vec3 n = m.center_hovered ? cam.forward : sub({1, 1, 1}, a);
        const Vec3 r = get_ray_direction(T[0], T[1], v.w, v.h, cam);
        const Vec3 o = get_ray_origin(T[0], T[1]);
        const Vec3 nn = unit(n);
        const f64 t = dot(sub(P, o), nn) / dot(r, nn);
        const Vec3 H = add(o, mul(r, t));
        if (dot(unit(sub(H, o)), cam.forward) > 0) {
            d = sub(H, P);
            if (axes > 1) d = {d[0] * a[0], d[1] * a[1], d[2] * a[2]};
        }
    }

    // A ray parallel to the plane, or a hit at infinity, moves nothing.
    if (finite3(d) && !(is_zero_bits(d[0]) && is_zero_bits(d[1]) && is_zero_bits(d[2]))) {
        m.move_offset = d;
        if (m.shift_held) {
            // Truncated in f64: a far hit may lie beyond any 32-bit count of steps.
            const Vec3 s{std::trunc(d[0] / MOVE_SNAP) * MOVE_SNAP, std::trunc(d[1] / MOVE_SNAP) * MOVE_SNAP,
                         std::trunc(d[2] / MOVE_SNAP) * MOVE_SNAP};
            m.position = add(P, s);
        } else {
            m.position = add(P, d);
        }
    }
    m.drag_mouse_delta[0] += ui.mouse_delta[0];
    m.drag_mouse_delta[1] += ui.mouse_delta[1];
    limit_distance(m);
}

void drag_rotate(Manip& m, const View& v, const Pointer_Input& ui) {
    const bool ring = m.hover_x || m.hover_y || m.hover_z;
    const bool moved = ui.mouse_delta[0] != 0 || ui.mouse_delta[1] != 0;
    if (!(ring && ui.mouse_down == MOUSE_LEFT && (moved || m.dragging))) {
        m.dragging = false;
        return;
    }
    const Gizmo_Camera& cam = gizmo_camera;
    const bool camera = m.kind == Manip_Kind::Camera;
    Vec3 A{m.hover_x ? 1.0 : 0.0, m.hover_y ? 1.0 : 0.0, m.hover_z ? 1.0 : 0.0};
    if (camera && m.hover_x) A = {-std::sin(m.yaw), std::cos(m.yaw), 0};
    const bool F = m.show_whole[m.hover_x ? 0 : m.hover_y ? 1 : 2];
    if (F && dot(cam.forward, A) < 0) A = mul(A, -1);
    const Vec3 An = unit(A);

    if (!m.dragging) {
        const Vec2 mp = v.point;
        const Vec3 o = get_ray_origin(mp[0], mp[1]);
        const Vec3 r = get_ray_direction(mp[0], mp[1], v.w, v.h, cam);
        const f64 t = dot(sub(m.position, o), An) / dot(r, An);
        const Vec3 G = add(o, mul(r, t));
        const Vec3 g = sub(G, m.position);
        const Vec3 V = unit(g);
        const Vec3 n = unit(cross(V, A));
        const Vec2 K = scaled_screen_point(view_projection, add(G, n));
        const Vec2 km{K[0] - mp[0], K[1] - mp[1]};
        const f64 kl = std::hypot(km[0], km[1]);
        const Vec2 tangent{-km[0] / kl, -km[1] / kl};

        f64 angle;
        if (F) {
            const Vec3 f = unit(sub(m.position, o));
            const Vec3 R = unit(cross(f, cam.up));
            const Vec3 U = unit(cross(f, R));
            angle = std::numbers::pi / 2 - std::atan2(dot(R, g), dot(U, g));
        } else if (m.hover_x) {
            angle = std::numbers::pi - std::atan2(g[1], g[2]);
        } else if (m.hover_y) {
            angle = std::atan2(g[0], g[2]) - std::numbers::pi / 2;
        } else {
            angle = std::numbers::pi / 2 - std::atan2(g[0], g[1]);
        }
        if (!F && camera && !m.hover_z && m.yaw > 0) angle = -angle;
        // A grab at the ring's centre or a ray along the ring's plane has no tangent: no drag starts.
        if (!finite3(G) || !std::isfinite(tangent[0]) || !std::isfinite(tangent[1]) || !std::isfinite(angle)) return;
        m.rotate_screen_tangent = tangent;
        m.rotate_start_angle = angle;
        m.drag_mouse_delta = {0, 0};
    }

    m.dragging = true;
    m.drag_mouse_delta[0] += ui.mouse_delta[0];
    m.drag_mouse_delta[1] -= ui.mouse_delta[1];
    const Vec2 M{2 * m.drag_mouse_delta[0] / v.w * cam.screen_scale[0], 2 * m.drag_mouse_delta[1] / v.h * cam.screen_scale[1]};
    f64 angle = ROTATE_PER_UNIT * (M[0] * m.rotate_screen_tangent[0] + M[1] * m.rotate_screen_tangent[1]);
    if (camera && m.hover_x) angle = -angle;
    if (m.shift_held) angle = std::floor(angle / ROTATE_SNAP) * ROTATE_SNAP;
    m.rotate_angle = angle;
    const f64 sh = std::sin(angle / 2);
    const Quaternion q{An[0] * sh, An[1] * sh, An[2] * sh, std::cos(angle / 2)};
    m.dragged_orientation = quat_mul(q, m.orientation);
}

}  // namespace

void get_manip_hoverinfo(u64 id, std::array<i32, 2> viewport_position, std::array<i32, 2> viewport_size,
                         const Pointer_Input& ui) {
    update_gizmo_scale(ui.ui_scale);
    const View v = make_view(viewport_position, viewport_size, ui);

    bool any_drag = false;
    for (const std::vector<Manip>* items : {&manip_items, &scene_items})
        for (const Manip& m : *items) any_drag = any_drag || m.dragging;
    for (Manip& m : manip_items) m.shift_held = ui.shift_alone;

    for (Manip& m : manip_items) {
        if (manip_mode == Manip_Mode::Move || (manip_mode == Manip_Mode::Rotate && m.kind == Manip_Kind::Move_2D)) {
            if (!any_drag) pick_move(m, v, ui);
        } else if (manip_mode == Manip_Mode::Rotate) {
            pick_rotate(m, v, any_drag);
        }
    }

    // The manipulator keeps the mouse through a drag that began on a handle.
    if (!(manip_has_mouse && ui.mouse_down == MOUSE_LEFT)) {
        bool hovered = false;
        for (const Manip& m : manip_items) hovered = hovered || m.hovered;
        manip_has_mouse = hovered;
    }
    // The mouse belongs to other UI: no handle is lit (a centre hover stays).
    if (ui.hover_id != id && ui.active_id != id) {
        for (Manip& m : manip_items) clear_hover(m);
        for (Manip& m : scene_items) clear_hover(m);
    }
    // A 2D pattern's move handles win over its ring.
    if (manip_mode == Manip_Mode::Rotate && manip_items.size() >= 2 && manip_items[1].kind == Manip_Kind::Move_2D &&
        manip_items[0].hovered && manip_items[1].hovered) {
        clear_hover(manip_items[0]);
        manip_items[0].center_hovered = false;
    }
    update_manip_drag(id, viewport_position, viewport_size, ui, view_projection);
}

void update_manip_drag(u64 id, std::array<i32, 2> viewport_position, std::array<i32, 2> viewport_size,
                       const Pointer_Input& ui, Mat4 vp) {
    if (ui.hover_id != id && ui.active_id != id) return;
    const View v = make_view(viewport_position, viewport_size, ui);
    for (Manip& m : manip_items) {
        if (manip_mode == Manip_Mode::Move || (manip_mode == Manip_Mode::Rotate && m.kind == Manip_Kind::Move_2D))
            drag_move(m, v, ui, vp);
        else if (manip_mode == Manip_Mode::Rotate)
            drag_rotate(m, v, ui);
    }
}

}  // namespace qrf::gizmos
