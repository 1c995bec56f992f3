// Handle picking and dragging, frame by frame with synthetic pointer input: a camera at (0, 0, 10) looking
// down -z (right +x, up +y), horizontal field of view 90 degrees, an 800 x 600 view at the window's
// origin. The manipulator size is chosen so that an item at the origin gets `scale` 1, which puts one
// world unit of the ground plane at 40 pixels. Expected positions come from the rays through the pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "qrf/gizmos/geometry.h"
#include "qrf/gizmos/picking.h"

namespace {

namespace gz = qrf::gizmos;
using gz::Manip;
using gz::Manip_Kind;
using gz::Manip_Mode;
using gz::Vec3;

constexpr u64 VIEW = 77;
constexpr double W = 800, H = 600;
constexpr double PI = std::numbers::pi;

void expect_vec(Vec3 got, Vec3 want, double tol, const std::string& what = "") {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[(size_t)i], want[(size_t)i], tol) << what << " component " << i;
}

class GizmoPicking : public testing::Test {
protected:
    void SetUp() override {
        saved_camera = gz::gizmo_camera;
        saved_vp = gz::view_projection;
        saved_size = gz::gizmo_size;
        saved_mode = gz::manip_mode;
        gz::Gizmo_Camera& c = gz::gizmo_camera;
        c = {};
        c.position = {0, 0, 10};
        c.forward = {0, 0, -1};
        c.right = {1, 0, 0};
        c.up = {0, 1, 0};
        c.fov = 90;
        c.aspect = W / H;
        c.screen_scale = {1, 1};
        c.viewport_width = W;
        // Projection x view: x_ndc = x / (10 - z), y_ndc = y / (0.75 (10 - z)).
        gz::Mat4 m{};
        const double n = 0.1, f = 1000;
        m[0] = 1;
        m[5] = 1 / 0.75;
        m[10] = (f + n) / (n - f);
        m[11] = -1;
        m[14] = (f + n) / (n - f) * -10 + 2 * f * n / (n - f);
        m[15] = 10;
        gz::view_projection = m;
        // scale = size x (90 / 60) x 10 x 140 / 800 = 1 at the origin.
        gz::gizmo_size = 800.0 / (1.5 * 10 * 140);
        gz::manip_mode = Manip_Mode::Move;
        gz::manip_items.clear();
        gz::scene_items.clear();
        gz::manip_has_mouse = false;
    }
    void TearDown() override {
        gz::gizmo_camera = saved_camera;
        gz::view_projection = saved_vp;
        gz::gizmo_size = saved_size;
        gz::manip_mode = saved_mode;
        gz::manip_items.clear();
        gz::scene_items.clear();
        gz::manip_has_mouse = false;
    }

    static Manip item(Manip_Kind kind, Vec3 position = {0, 0, 0}) {
        Manip m;
        m.kind = kind;
        m.position = m.drag_start_position = position;
        m.orientation = m.dragged_orientation = {0, 0, 0, 1};
        m.scale_ratio = {1, 1, 1};
        return m;
    }

    // The window pixel of a world point (y down).
    static gz::Vec2 pixel(Vec3 p) {
        const double w = 10 - p[2];
        return {(p[0] / w * 0.5 + 0.5) * W, H - (p[1] / (0.75 * w) * 0.5 + 0.5) * H};
    }

    // One frame: the pointer at `pos` having moved from the previous frame's position.
    void frame(gz::Vec2 pos, u32 down, u32 pressed = 0, bool shift = false, u64 hover = VIEW) {
        gz::Pointer_Input in;
        in.mouse_pos = pos;
        in.mouse_delta = started ? gz::Vec2{pos[0] - last[0], pos[1] - last[1]} : gz::Vec2{0, 0};
        in.mouse_down = down;
        in.mouse_pressed = pressed;
        in.shift_alone = shift;
        in.hover_id = hover;
        in.active_id = down ? hover : 0;
        gz::get_manip_hoverinfo(VIEW, {0, 0}, {(i32)W, (i32)H}, in);
        last = pos;
        started = true;
    }

    static std::array<bool, 4> flags(const Manip& m) { return {m.hover_x, m.hover_y, m.hover_z, m.center_hovered}; }

    gz::Vec2 last{};
    bool started = false;
    gz::Gizmo_Camera saved_camera;
    gz::Mat4 saved_vp{};
    double saved_size = 0;
    Manip_Mode saved_mode{};
};

using F4 = std::array<bool, 4>;

TEST_F(GizmoPicking, TheViewProjectionOfTheFixtureMatchesTheRays) {
    // The rays through two pixels land where the fixture's matrix puts their world points.
    for (Vec3 p : {Vec3{1, 0, 0}, Vec3{-2, 1.5, 0}, Vec3{0.3, 0.4, 2}}) {
        const gz::Vec2 px = pixel(p);
        const double x = px[0] / W * 2 - 1, y = (H - px[1]) / H * 2 - 1;
        const Vec3 d = gz::get_ray_direction(x, y, W, H, gz::gizmo_camera);
        const double t = (p[2] - 10) / d[2];
        expect_vec({d[0] * t, d[1] * t, 10 + d[2] * t}, p, 1e-9);
        const std::array<double, 4> c = {
            gz::view_projection[0] * p[0], gz::view_projection[5] * p[1], 0, gz::view_projection[11] * p[2] + gz::view_projection[15]};
        EXPECT_NEAR(c[0] / c[3], x, 1e-12);
        EXPECT_NEAR(c[1] / c[3], y, 1e-12);
    }
}

TEST_F(GizmoPicking, HoverOfAnAxisAPlaneAndTheCentre) {
    struct Case {
        const char* what;
        Vec3 at;
        F4 want;
    };
    const Case cases[] = {
        {"X shaft", {0.8, 0.025, 0}, {true, false, false, false}},
        {"Y head", {0.01, 1.1, 0}, {false, true, false, false}},
        {"XY plane handle", {0.425, 0.425, 0}, {true, true, false, false}},
        {"centre, though the axis lines are near", {0.125, 0.125, 0}, {false, false, false, true}},
        {"far from every handle", {3, -3, 0}, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        gz::manip_items = {item(Manip_Kind::Move_2D)};
        frame(pixel(c.at), 0);
        const Manip& m = gz::manip_items[0];
        EXPECT_NEAR(m.scale, 1.0, 1e-12);
        EXPECT_EQ(flags(m), c.want) << c.what;
        EXPECT_EQ(m.hovered, c.want != F4{}) << c.what;
        EXPECT_EQ(gz::manip_has_mouse, c.want != F4{}) << c.what;
        EXPECT_FALSE(m.dragging) << c.what;
    }
}

TEST_F(GizmoPicking, PressAndMotionMoveTheItemAlongXInXYAndInTheViewPlane) {
    struct Case {
        const char* what;
        Vec3 grab;
        gz::Vec2 motion;  // window pixels
        bool centre_only;
        Vec3 want;
    };
    // 40 pixels are one world unit on the ground; window y runs down, world y up.
    const Case cases[] = {
        {"X axis, the motion's y ignored", {0.8, 0.025, 0}, {40, 25}, false, {1, 0, 0}},
        {"XY plane", {0.425, 0.425, 0}, {40, 40}, false, {1, -1, 0}},
        {"view plane at the centre", {0.05, 0.05, 0}, {-20, -60}, true, {-0.5, 1.5, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gz::manip_items = {item(Manip_Kind::Move_2D)};
        started = false;
        const gz::Vec2 at = pixel(c.grab);
        frame(at, gz::MOUSE_LEFT, gz::MOUSE_LEFT);
        Manip& m = gz::manip_items[0];
        EXPECT_EQ(m.center_hovered, c.centre_only);
        ASSERT_TRUE(m.dragging);
        // The press frame moves nothing; the motion counts from the frame after it.
        expect_vec(m.position, {0, 0, 0}, 1e-12);
        frame({at[0] + c.motion[0] * 0.5, at[1] + c.motion[1] * 0.5}, gz::MOUSE_LEFT);
        frame({at[0] + c.motion[0], at[1] + c.motion[1]}, gz::MOUSE_LEFT);
        frame({at[0] + c.motion[0], at[1] + c.motion[1]}, gz::MOUSE_LEFT);
        EXPECT_TRUE(m.dragging);
        EXPECT_TRUE(gz::manip_has_mouse);
        expect_vec(m.position, c.want, 1e-9);
        expect_vec(m.move_offset, c.want, 1e-9);
        // Releasing ends the drag; the item keeps where it was taken.
        frame({at[0] + c.motion[0], at[1] + c.motion[1]}, 0);
        EXPECT_FALSE(m.dragging);
        expect_vec(m.position, c.want, 1e-9);
    }
}

TEST_F(GizmoPicking, ShiftSnapsTheAppliedOffsetButNotTheStoredOne) {
    gz::manip_items = {item(Manip_Kind::Move_2D)};
    const gz::Vec2 at = pixel({0.425, 0.425, 0});
    frame(at, gz::MOUSE_LEFT, gz::MOUSE_LEFT, true);
    // 14.9 units each way: 596 pixels.
    frame({at[0] + 596, at[1] + 596}, gz::MOUSE_LEFT, 0, true);
    frame({at[0] + 596, at[1] + 596}, gz::MOUSE_LEFT, 0, true);
    const Manip& m = gz::manip_items[0];
    expect_vec(m.move_offset, {14.9, -14.9, 0}, 1e-9);
    expect_vec(m.position, {10, -10, 0}, 1e-12);
    // Without Shift the same drag goes the whole way.
    frame({at[0] + 596, at[1] + 596}, gz::MOUSE_LEFT, 0, false);
    expect_vec(m.position, {14.9, -14.9, 0}, 1e-9);
}

TEST_F(GizmoPicking, AnItemBeyondTenThousandUnitsIsPulledBackIdleOrNot) {
    const Vec3 cam = gz::gizmo_camera.position;
    gz::manip_items = {item(Manip_Kind::Move_2D, {20000, 0, 0}), item(Manip_Kind::Move_2D, {10000, 0, 10})};
    frame({5, 5}, 0);
    const Manip& far = gz::manip_items[0];
    EXPECT_FALSE(far.dragging);
    const Vec3 v{far.position[0] - cam[0], far.position[1] - cam[1], far.position[2] - cam[2]};
    EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 10000, 1e-8);
    EXPECT_NEAR(v[2] / v[0], -10.0 / 20000, 1e-15);
    // Exactly 10000 away: it stays.
    expect_vec(gz::manip_items[1].position, {10000, 0, 10}, 0);
}

TEST_F(GizmoPicking, ASecondButtonStartsOrKeepsNoDrag) {
    gz::manip_items = {item(Manip_Kind::Move_2D)};
    const gz::Vec2 at = pixel({0.8, 0.025, 0});
    frame(at, gz::MOUSE_LEFT | gz::MOUSE_RIGHT, gz::MOUSE_LEFT | gz::MOUSE_RIGHT);
    EXPECT_TRUE(gz::manip_items[0].hover_x);
    EXPECT_FALSE(gz::manip_items[0].dragging);
    // A drag under way ends when a second button joins.
    frame(at, 0);
    frame(at, gz::MOUSE_LEFT, gz::MOUSE_LEFT);
    ASSERT_TRUE(gz::manip_items[0].dragging);
    frame({at[0] + 40, at[1]}, gz::MOUSE_LEFT | gz::MOUSE_MIDDLE, gz::MOUSE_MIDDLE);
    EXPECT_FALSE(gz::manip_items[0].dragging);
}

TEST_F(GizmoPicking, AViewNeitherHoveredNorActiveChangesNothingOfADrag) {
    gz::manip_items = {item(Manip_Kind::Move_2D)};
    const gz::Vec2 at = pixel({0.8, 0.025, 0});
    frame(at, gz::MOUSE_LEFT, gz::MOUSE_LEFT);
    frame({at[0] + 40, at[1]}, gz::MOUSE_LEFT);
    ASSERT_TRUE(gz::manip_items[0].dragging);
    const Manip before = gz::manip_items[0];
    frame({at[0] + 80, at[1]}, gz::MOUSE_LEFT, 0, false, /*hover=*/0);
    frame({at[0] + 80, at[1]}, 0, 0, false, /*hover=*/0);
    const Manip& m = gz::manip_items[0];
    EXPECT_TRUE(m.dragging);
    expect_vec(m.position, before.position, 0);
    EXPECT_EQ(m.drag_mouse_delta, before.drag_mouse_delta);
}

TEST_F(GizmoPicking, AParallelRayOrAHitAtInfinityMovesNothing) {
    // The camera looks along the ground: a drag in the XY plane has its rays parallel to the plane.
    gz::Gizmo_Camera& c = gz::gizmo_camera;
    c.position = {0, -10, 0};
    c.forward = {0, 1, 0};
    c.up = {0, 0, 1};
    gz::Mat4 m{};
    m[0] = 1;
    m[9] = 1 / 0.75;
    m[6] = -1.0001;
    m[14] = -0.2;
    m[7] = 1;
    m[15] = 10;
    gz::view_projection = m;  // x / (y + 10), z / (0.75 (y + 10))
    Manip it = item(Manip_Kind::Move_2D);
    it.hover_x = it.hover_y = true;
    it.dragging = true;
    it.drag_mouse_delta = {0, 0};
    gz::manip_items = {it};
    started = false;
    frame({400, 300}, gz::MOUSE_LEFT);
    frame({440, 300}, gz::MOUSE_LEFT);
    frame({440, 300}, gz::MOUSE_LEFT);
    const Manip& r = gz::manip_items[0];
    for (double v : r.position) EXPECT_TRUE(std::isfinite(v));
    expect_vec(r.position, {0, 0, 0}, 0);
}

TEST_F(GizmoPicking, ShiftSnapOfAFarPlaneHitKeepsItsDirection) {
    // The camera looks 1e-12 radians below the horizon: the view's centre meets the ground 1e13 units
    // ahead, beyond 2^31 steps of 10. The snapped offset keeps its sign (a 32-bit count of steps could
    // not hold it), and the distance limit then brings the item back to 10000 units along it.
    const double e = 1e-12;
    gz::Gizmo_Camera& c = gz::gizmo_camera;
    c.forward = {0, std::cos(e), -std::sin(e)};
    c.up = {0, std::sin(e), std::cos(e)};
    Manip it = item(Manip_Kind::Move_2D);
    it.hover_x = it.hover_y = true;
    it.dragging = true;
    gz::manip_items = {it};
    frame({400, 300}, gz::MOUSE_LEFT, 0, true);
    const Manip& m = gz::manip_items[0];
    EXPECT_NEAR(m.move_offset[1], 10 / std::sin(e), 1e3);
    EXPECT_EQ(m.move_offset[0], 0);
    EXPECT_GT(m.position[1], 9999);
    const Vec3 v{m.position[0] - c.position[0], m.position[1] - c.position[1], m.position[2] - c.position[2]};
    EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 10000, 1e-6);
}

// ---- Rotate ------------------------------------------------------------------------------------------------

TEST_F(GizmoPicking, RotateOnTheZRingOfAPatternItem) {
    gz::manip_mode = Manip_Mode::Rotate;
    gz::manip_items = {item(Manip_Kind::Rotate_2D)};
    const gz::Vec2 at = pixel({1, 0, 0});
    frame(at, gz::MOUSE_LEFT, gz::MOUSE_LEFT);
    Manip& m = gz::manip_items[0];
    // Seen along its axis the Z ring is drawn whole and picked on the look-at circle.
    EXPECT_EQ(m.show_whole, (std::array<bool, 3>{false, false, true}));
    EXPECT_EQ(flags(m), (F4{false, false, true, false}));
    // Holding without motion starts nothing.
    frame(at, gz::MOUSE_LEFT);
    EXPECT_FALSE(m.dragging);
    // 10 pixels up the screen.
    frame({at[0], at[1] - 10}, gz::MOUSE_LEFT);
    ASSERT_TRUE(m.dragging);
    // The drag starts from the mouse where it is now: the ray through it meets the ring's plane at
    // G = (1, 0.25, 0). The ring faces the viewer, so A = (0, 0, -1); the tangent n = V x A,
    // K = screen(G + n), tangent = -(K - m) / |K - m|.
    const Vec3 G{1, 0.25, 0};
    const double gl = std::hypot(G[0], G[1]);
    const Vec3 n{-G[1] / gl, G[0] / gl, 0};
    const gz::Vec2 K{(G[0] + n[0]) / 10, (G[1] + n[1]) / 7.5}, mp{0.1, 0.25 / 7.5};
    const double kl = std::hypot(K[0] - mp[0], K[1] - mp[1]);
    EXPECT_NEAR(m.rotate_screen_tangent[0], -(K[0] - mp[0]) / kl, 1e-9);
    EXPECT_NEAR(m.rotate_screen_tangent[1], -(K[1] - mp[1]) / kl, 1e-9);
    // f = (0, 0, -1), R = f x up = (1, 0, 0), U = f x R = (0, -1, 0): pi / 2 - atan2(R.g, U.g).
    EXPECT_NEAR(m.rotate_start_angle, PI / 2 - std::atan2(1.0, -0.25), 1e-9);
    // M = (0, 2 x 10 / 600); the angle 3.333 x (M . tangent).
    const double angle = 3.333 * (20.0 / 600) * m.rotate_screen_tangent[1];
    EXPECT_NEAR(m.rotate_angle, angle, 1e-12);
    EXPECT_LT(angle, 0);
    // About -z by that (negative) angle: a turn about +z by 0.111, counter-clockwise as the mouse went.
    EXPECT_NEAR(m.dragged_orientation.x, 0, 1e-12);
    EXPECT_NEAR(m.dragged_orientation.y, 0, 1e-12);
    EXPECT_NEAR(m.dragged_orientation.z, -std::sin(angle / 2), 1e-12);
    EXPECT_NEAR(m.dragged_orientation.w, std::cos(angle / 2), 1e-12);
    EXPECT_GT(m.dragged_orientation.z, 0);
    // Shift: the floor of the angle in steps of pi / 12.
    frame({at[0], at[1] - 10}, gz::MOUSE_LEFT, 0, true);
    EXPECT_NEAR(m.rotate_angle, -PI / 12, 1e-12);
    frame({at[0], at[1] - 10}, gz::MOUSE_LEFT, 0, false);
    EXPECT_NEAR(m.rotate_angle, angle, 1e-12);
    // Back where it started: no turn; the ring keeps its flag through the drag.
    frame(at, gz::MOUSE_LEFT);
    EXPECT_NEAR(m.rotate_angle, 0, 1e-12);
    EXPECT_NEAR(m.dragged_orientation.w, 1, 1e-12);
    EXPECT_TRUE(m.hover_z);
    EXPECT_TRUE(gz::manip_has_mouse);
    frame(at, 0);
    EXPECT_FALSE(m.dragging);
}

TEST_F(GizmoPicking, ACameraItemsXRingTurnsAboutYWithTheSignReversed) {
    gz::manip_mode = Manip_Mode::Rotate;
    // Off the camera's y = 0 plane, so that the ring's drag plane y = -2 meets the mouse ray.
    gz::manip_items = {item(Manip_Kind::Camera, {0, -2, 0})};
    frame({5, 5}, 0);
    const double s = gz::manip_items[0].scale;
    EXPECT_NEAR(s, std::sqrt(104.0) / 10, 1e-12);
    // A point of the X ring (about (1, 0, 0) in picking) on the viewer's side.
    const Vec3 on_ring{0, -2 + 0.5 * s, 0.866025403784 * s};
    const gz::Vec2 at = pixel(on_ring);
    started = false;
    frame(at, gz::MOUSE_LEFT, gz::MOUSE_LEFT);
    Manip& m = gz::manip_items[0];
    ASSERT_EQ(flags(m), (F4{true, false, false, false}));
    EXPECT_FALSE(m.dragging);
    // The first motion must leave the mouse on the ring (picking runs before the drag starts).
    frame({at[0] + 1, at[1] - 1}, gz::MOUSE_LEFT);
    ASSERT_TRUE(m.dragging);
    frame({at[0] + 6, at[1] - 8}, gz::MOUSE_LEFT);
    const gz::Vec2 M{2 * 6 / W, 2 * 8 / H};
    const double plain = 3.333 * (M[0] * m.rotate_screen_tangent[0] + M[1] * m.rotate_screen_tangent[1]);
    EXPECT_NE(plain, 0);
    EXPECT_NEAR(m.rotate_angle, -plain, 1e-12);
    // A turn about (0, 1, 0).
    EXPECT_NEAR(m.dragged_orientation.x, 0, 1e-12);
    EXPECT_NEAR(m.dragged_orientation.z, 0, 1e-12);
    EXPECT_NEAR(m.dragged_orientation.y, std::sin(m.rotate_angle / 2), 1e-12);
    EXPECT_NEAR(m.dragged_orientation.w, std::cos(m.rotate_angle / 2), 1e-12);
}

TEST_F(GizmoPicking, ARotateGrabAtTheRingsCentreStartsNoDrag) {
    // A drag plane through the eye (the camera item's X ring seen from y = 0) puts the grab point at the
    // eye: no tangent exists, so nothing starts and nothing becomes non-finite.
    gz::manip_mode = Manip_Mode::Rotate;
    Manip it = item(Manip_Kind::Camera);
    it.hover_x = true;
    gz::manip_items = {it};
    gz::Pointer_Input in;
    in.mouse_pos = pixel({0, 0.5, 0.866});
    in.mouse_delta = {3, 3};
    in.mouse_down = gz::MOUSE_LEFT;
    in.hover_id = in.active_id = VIEW;
    gz::update_manip_drag(VIEW, {0, 0}, {(i32)W, (i32)H}, in, gz::view_projection);
    const Manip& m = gz::manip_items[0];
    EXPECT_FALSE(m.dragging);
    EXPECT_TRUE(std::isfinite(m.rotate_angle) && std::isfinite(m.rotate_start_angle));
    EXPECT_TRUE(std::isfinite(m.dragged_orientation.w));
}

// ---- Edge cases of picking ---------------------------------------------------------------------------------

TEST_F(GizmoPicking, EdgeCasesOfPicking) {
    struct Case {
        const char* what;
        Manip_Mode mode;
        std::vector<Manip> items;
        gz::Vec2 at;
        u32 down = 0;
        u64 hover = VIEW;
        bool moved_by_input = false;
        bool has_mouse_before = false;
        std::vector<F4> want;
        bool want_has_mouse = false;
    };
    const gz::Vec2 centre = pixel({0.05, 0.05, 0});
    const gz::Vec2 x_shaft = pixel({0.8, 0.025, 0});
    const gz::Vec2 overlap = pixel({1.0, 0.025, 0});  // X arrow and Z ring both
    std::vector<Case> cases = {
        {"top pixel row is outside", Manip_Mode::Move, {item(Manip_Kind::Move_2D, {0, 7.49, 0})}, {400, 0}, 0, VIEW, false, false,
         {F4{}}, false},
        {"the row below is inside", Manip_Mode::Move, {item(Manip_Kind::Move_2D, {0, 7.49, 0})}, {400, 1}, 0, VIEW, false, false,
         {F4{false, false, false, true}}, true},
        {"a menu over the view: the axis flag clears", Manip_Mode::Move, {item(Manip_Kind::Move_2D)}, x_shaft, 0, 5, false, false,
         {F4{}}, true},
        {"a menu over the view: a centre hover stays", Manip_Mode::Move, {item(Manip_Kind::Move_2D)}, centre, 0, 5, false, false,
         {F4{false, false, false, true}}, true},
        {"the camera moved by input", Manip_Mode::Move, {item(Manip_Kind::Move_2D)}, x_shaft, 0, VIEW, true, false, {F4{}}, false},
        {"a 2D node's move handles win over its ring", Manip_Mode::Rotate,
         {item(Manip_Kind::Rotate_2D), item(Manip_Kind::Move_2D)}, overlap, 0, VIEW, false, false,
         {F4{}, F4{true, false, false, false}}, true},
        {"its ring alone where the handles are not", Manip_Mode::Rotate,
         {item(Manip_Kind::Rotate_2D), item(Manip_Kind::Move_2D)}, pixel({-1, 0.02, 0}), 0, VIEW, false, false,
         {F4{false, false, true, false}, F4{}}, true},
        {"empty list, button released", Manip_Mode::Move, {}, centre, 0, VIEW, false, true, {}, false},
        {"empty list, left held keeps the mouse", Manip_Mode::Move, {}, centre, gz::MOUSE_LEFT, VIEW, false, true, {}, true},
    };
    for (const Case& c : cases) {
        gz::manip_mode = c.mode;
        gz::manip_items = c.items;
        gz::gizmo_camera.moved_by_input = c.moved_by_input;
        gz::manip_has_mouse = c.has_mouse_before;
        started = false;
        frame(c.at, c.down, 0, false, c.hover);
        ASSERT_EQ(gz::manip_items.size(), c.want.size()) << c.what;
        for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(flags(gz::manip_items[i]), c.want[i]) << c.what << " item " << i;
        EXPECT_EQ(gz::manip_has_mouse, c.want_has_mouse) << c.what;
    }
}

TEST_F(GizmoPicking, WhileAnItemIsDraggedNoFlagChangesButTheWholeRingsAreRecomputed) {
    gz::manip_mode = Manip_Mode::Rotate;
    Manip ring = item(Manip_Kind::Rotate_2D);
    ring.hover_x = true;  // a stale flag the drag keeps
    ring.show_whole = {true, true, false};
    Manip handles = item(Manip_Kind::Move_2D);
    handles.dragging = true;
    handles.hover_y = true;
    gz::manip_items = {ring, handles};
    frame(pixel({1, 0.025, 0}), gz::MOUSE_LEFT);
    EXPECT_EQ(flags(gz::manip_items[0]), (F4{true, false, false, false}));
    EXPECT_EQ(flags(gz::manip_items[1]), (F4{false, true, false, false}));
    EXPECT_EQ(gz::manip_items[0].show_whole, (std::array<bool, 3>{false, false, true}));
}

TEST_F(GizmoPicking, ACameraItemsCentreIsItsOwnPositionNotTheOrigin) {
    Manip cam = item(Manip_Kind::Camera, {2, 1, 0});
    gz::manip_items = {cam};
    // A click at the world origin's screen point neither hovers the centre nor moves the camera there.
    frame(pixel({0, 0, 0}), gz::MOUSE_LEFT, gz::MOUSE_LEFT);
    EXPECT_FALSE(gz::manip_items[0].center_hovered);
    expect_vec(gz::manip_items[0].position, {2, 1, 0}, 0);
    frame(pixel({0, 0, 0}), 0);
    // At its own point the centre is hovered, and a press there keeps it in place.
    started = false;
    frame(pixel({2.05, 1.05, 0}), gz::MOUSE_LEFT, gz::MOUSE_LEFT);
    EXPECT_TRUE(gz::manip_items[0].center_hovered);
    EXPECT_TRUE(gz::manip_items[0].dragging);
    expect_vec(gz::manip_items[0].position, {2, 1, 0}, 1e-9);
}

TEST_F(GizmoPicking, TheFacingTestWithTheEyeAtTheItemMakesNoRingWhole) {
    gz::manip_mode = Manip_Mode::Rotate;
    // An eye at the item, and a camera item whose ring axis lies along the camera's up.
    for (Vec3 at : {Vec3{0, 0, 10}, Vec3{0, 0, 0}}) {
        Manip it = item(Manip_Kind::Camera, at);
        it.yaw = PI / 2;  // f = (0, 1, 0) = the camera's up
        gz::manip_items = {it};
        frame({400, 300}, 0);
        const Manip& m = gz::manip_items[0];
        if (at[2] == 10) {
            EXPECT_EQ(m.show_whole, (std::array<bool, 3>{false, false, false}));
        } else {
            // Seen from above the X ring (about (0, 1, 0), in the camera's right-and-view plane) is edge-on,
            // the Z ring whole.
            EXPECT_EQ(m.show_whole, (std::array<bool, 3>{false, false, true}));
        }
        for (double v : m.position) EXPECT_TRUE(std::isfinite(v));
    }
}

}  // namespace
