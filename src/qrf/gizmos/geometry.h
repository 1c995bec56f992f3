#pragma once
// The geometry under every gizmo interaction, in f64 world units (z up): picking rays through screen
// points, exact ray tests against capped cones, triangles and tori, the closest approach of a ray and a
// segment, the move manipulator's handle hit tests, the two manipulator matrix helpers and the
// clipping of axis guide lines to the view.
//
// Screen points are normalised device coordinates (x from -1 left to +1 right, y from -1 bottom to +1
// top) already multiplied by the camera's `screen_scale`. Ray tests return a distance along a unit
// direction; a miss is -1.0 (or 1.0e20 for the torus), and the handle tests turn every non-positive or
// undefined distance into NO_HIT.
#include <array>
#include <limits>

#include "qrf/gizmos/gizmos.h"

namespace qrf::gizmos {

// The distance of a handle that is not hit: the largest finite f64.
constexpr f64 NO_HIT = std::numeric_limits<f64>::max();
// The torus test's result when no root lies ahead of the ray's origin.
constexpr f64 TORUS_NO_ROOT = 1.0e20;

// ---- Rays and intersection tests --------------------------------------------------------------------

// Where the ray through the screen point starts: the camera's position, or for an orthographic camera
// that position moved across the image plane (the `right` term first, then the `up` term).
Vec3 get_ray_origin(f64 x, f64 y);
// The unit direction of the ray through the screen point; an orthographic camera gives its `forward`
// as it stands.
Vec3 get_ray_direction(f64 x, f64 y, f64 viewport_width, f64 viewport_height, Gizmo_Camera camera);

struct Closest_Points {
    bool found = false;  // false for a degenerate segment or parallel lines
    Vec3 point_a{};      // on the unbounded line through p1 and p2
    Vec3 point_b{};      // on the segment p3 p4
};
// The closest approach of the line through p1, p2 and the segment p3, p4.
Closest_Points closest_points_segments(Vec3 p1, Vec3 p2, Vec3 p3, Vec3 p4);

// The first hit of the ray with the solid frustum between the disc centres a (radius ra) and b (radius
// rb): only the end disc on the origin's side is tested, then the side. -1.0 on a miss; a hit behind
// the origin comes back negative.
f64 ray_cone_intersect(f64 ra, f64 rb, Vec3 origin, Vec3 direction, Vec3 a, Vec3 b);

struct Triangle_Hit {
    f64 t = -1.0;  // distance, -1.0 on a miss (a parallel ray included)
    f64 u = 0;     // barycentric weight of B, also on a miss
    f64 v = 0;     // barycentric weight of C
};
Triangle_Hit ray_triangle_intersect(Vec3 origin, Vec3 direction, Vec3 a, Vec3 b, Vec3 c);

// The nearest positive hit of the ray with the torus about +z of major radius R and tube radius r, in
// the torus's frame; TORUS_NO_ROOT when no root lies ahead, -1.0 when the resolvent rules out a hit.
f64 ray_torus_intersect(f64 major_radius, f64 minor_radius, Vec3 origin, Vec3 direction);

// ---- Handle hit tests of the move manipulator --------------------------------------------------------

struct Axis_Handle_Hit {
    Vec3 distance{NO_HIT, NO_HIT, NO_HIT};  // per axis: the nearer of shaft and head
    std::array<bool, 3> hit{};
    f64 nearest = NO_HIT;
};
// The three arrows (shaft: cylinder of radius 0.03 from the centre to the axis end; head: cone of base
// radius 0.072 from there to 1.18864) in units of the item's `scale`, against the ray from
// `get_ray_origin`(x, y) along `direction`.
Axis_Handle_Hit intersect_axis_handles(const Manip& item, f64 x, f64 y, Vec3 direction);

struct Plane_Handle_Hit {
    f64 nearest = NO_HIT;
    bool in_front = false;                 // the largest of the three triangle distances is positive
    std::array<bool, 3> nearest_plane{};   // XY, YZ, XZ
};
Plane_Handle_Hit intersect_plane_handles(const Manip& item, f64 x, f64 y, Vec3 direction);

// Clears the item's three hover flags, then sets the one of the axis whose nearest point to the mouse
// ray lies closest on screen to the mouse, when that is under 30 pixels (ties: X, then Y, then Z).
// `mouse` is in viewport pixels, y up from the bottom edge.
void pick_axis_lines(Manip& item, f64 x, f64 y, Vec2 mouse, f64 viewport_width, f64 viewport_height,
                     Vec3 direction);

// Corner 0, 1 or 2 of plane handle 0 (XY), 1 (YZ) or 2 (XZ) in world space.
Vec3 manip_point_to_world(const Manip& item, i64 plane, i64 corner);

// ---- Manipulator matrices ----------------------------------------------------------------------------

// The model matrix of the arrow head on a unit world axis, moved outward and shrunk as the axis turns
// across the view (`gizmo_camera.forward`; a zero forward counts as an axis across the view).
Mat4 compute_head_model(const Manip& item, Vec3 axis);
// `view_projection` x model with a depth bias: every normalised depth moves by what moving the model's
// origin `scale` world units toward the camera (`gizmo_camera.position`) moves it; screen x and y stay
// exact. With the camera at the item's position the bias points along -`forward` (+z when that is zero).
Mat4 compute_manip_pvm(const Manip& item, const Mat4& model);

// ---- Axis-line clipping ------------------------------------------------------------------------------

struct Clipped_Line {
    Vec2 screen_start{};
    Vec2 screen_end{};
    Vec3 world_start{};
    Vec3 world_end{};
};
// The visible part of the segment p0 p1: the first two accepted of its crossings with the view's
// bottom, right, top and left sides, then p0 and p1 (parameter within [-0.001, 1.001], screen point
// within [-1.001, 1.001], in front of the eye). All zero when fewer than two are accepted. With an
// orthographic camera the sides are the edges of the projected segment (the projection is affine).
Clipped_Line clip_line_to_view(f64 viewport_width, f64 viewport_height, Vec3 p0, Vec3 p1, const Mat4& view_projection,
                               Gizmo_Camera camera, Vec3 eye);

}  // namespace qrf::gizmos
