// The camera gizmo in the 3D view's bottom-left corner: six axis discs seen through the current camera,
// a click on a disc turning the camera towards that side, a drag orbiting it.
#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "qui/colorpicker.h"
#include "qui/draw.h"
#include "qui/label.h"
#include "qui/renderer/draw_list.h"
#include "qui/style.h"
#include "relvyn/app/app.h"
#include "relvyn/nodes/node_camera.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/viewport/camera.h"
#include "relvyn/ui/viewport/viewport_camera.h"

namespace relvyn {

// Path length of the current drag, summed frame by frame in ui_camera_gizmo. It tells a click from
// a drag on release and goes back to 0 on an unlocked frame without a drag.
f64 gizmo_drag_distance = 0;

namespace {

using Vec = std::array<f64, 3>;

Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
f64 dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

struct Axis_Row {
    Vec world;
    std::string_view label;
    Vec color;
    f64 pitch, yaw;
};
// The row index goes along as the axis number, which names the disc's control. Pitch and yaw, in
// degrees, are the view a click turns to. Only the positive axes have a label, and with it a line
// and a letter.
constexpr Axis_Row AXES[6] = {
    {{1, 0, 0}, "X", {1.0, 0.0, 0.24}, 0, 90},    {{0, 1, 0}, "Y", {0.0, 0.9, 0.0}, 0, 180},
    {{0, 0, 1}, "Z", {0.0, 0.54, 1.0}, -90, 0},   {{-1, 0, 0}, "", {1.0, 0.0, 0.24}, 0, -90},
    {{0, -1, 0}, "", {0.0, 0.9, 0.0}, 0, 0},      {{0, 0, -1}, "", {0.0, 0.54, 1.0}, 90, 0},
};

u32 fw(f32 v) { return std::bit_cast<u32>(v); }

void add_disc(qui::Context& ctx, qui::Color color, std::array<f32, 2> centre, f32 radius) {
    // Written as a negation so that a NaN radius is rejected too.
    if (!(radius > 0) || !qui::begin_window_draw(ctx)) return;
    qui::renderer::add_draw_command_on_texture_change(*ctx.renderer.draw_list, 0);
    const u32 fields[] = {fw(centre[0]), fw(centre[1]), fw(0), fw(radius), qui::renderer::pack_color(color)};
    qui::renderer::record_quad(ctx.renderer, qui::renderer::Prim_Kind::Circle, 0, fields);
}

qui::Color disc_color(const Vec& rgb, bool dimmed) {
    Vec c{std::clamp(rgb[0], 0.0, 1.0), std::clamp(rgb[1], 0.0, 1.0), std::clamp(rgb[2], 0.0, 1.0)};
    // Dimming halves the HSV value and lowers the alpha: the green 0.9 of Y becomes 0.45.
    if (dimmed) {
        qui::Hsv hsv = qui::rgb_to_hsv(c);
        hsv[2] *= 0.5;
        c = qui::hsv_to_rgb(hsv);
    }
    return {qui::component_to_byte(c[0]), qui::component_to_byte(c[1]), qui::component_to_byte(c[2]),
            u8(dimmed ? 215 : 255)};
}

}  // namespace

std::optional<std::array<Gizmo_Axis, 6>> camera_gizmo_axes(const nodes::Node_Camera& camera) {
    const Vec f = camera.forward, u = camera.up;
    Vec right = cross(f, u);
    const f64 rl = std::sqrt(dot(right, right));
    // Forward parallel to up gives a zero cross product and so no right vector. The negated test
    // also catches NaN, and the caller then draws no discs.
    if (!(rl > 0) || !std::isfinite(rl)) return std::nullopt;
    right = {right[0] / rl, right[1] / rl, right[2] / rl};
    // Up is rebuilt from right and forward, since the camera's own up need not be perpendicular to
    // its forward.
    const Vec up = cross(right, f);
    const Vec back{-f[0], -f[1], -f[2]};
    std::array<Gizmo_Axis, 6> out{};
    for (usize i = 0; i < 6; ++i) {
        const Axis_Row& row = AXES[i];
        Vec d{dot(right, row.world), dot(up, row.world), dot(back, row.world)};
        const f64 l = std::sqrt(dot(d, d));
        if (!(l > 0) || !std::isfinite(l)) return std::nullopt;
        // Screen y grows downwards, hence the minus. With forward (0,1,0) and up (0,0,1), right is
        // (1,0,0): X lies to the right, Z at (0,-1,0) above the centre, and Y at depth -1, behind
        // it.
        out[i] = {i32(i), {d[0] / l, -d[1] / l, d[2] / l}, row.label, row.color, row.pitch, row.yaw};
    }
    // Ascending depth puts the farthest disc first: drawing runs forwards through this order and
    // hit testing backwards. Equal depths keep their table order, so the result is repeatable.
    std::stable_sort(out.begin(), out.end(),
                     [](const Gizmo_Axis& a, const Gizmo_Axis& b) { return a.direction[2] < b.direction[2]; });
    return out;
}

i32 camera_gizmo_unit(const qui::Context& ctx) {
    return i32(qui::round_half_away(f64(ctx.style.font_sizes[usize(qui::Font_Id::Font)]) * 0.6));
}

std::array<f32, 2> camera_gizmo_centre(const qui::Context& ctx, qui::Rect view) {
    const i32 s = camera_gizmo_unit(ctx);
    return {f32(view.x + 6 * s), f32(view.y + view.h - 6 * s)};
}

void ui_camera_gizmo(qui::Context& ctx, Project* project, nodes::Node_Camera* camera, qui::Rect view) {
    if (!camera) return;
    qui::Io& io = ctx.io;
    const f32 s = f32(camera_gizmo_unit(ctx));
    const std::array<f32, 2> centre = camera_gizmo_centre(ctx, view);
    // Discs sit 4 units from the centre with a hit radius of 1.5, so they reach exactly to this
    // edge of 5.5. At a unit of 12 pixels that is 48, 18 and 66.
    const f32 widget_radius = 5.5f * s;
    const std::optional<std::array<Gizmo_Axis, 6>> axes = camera_gizmo_axes(*camera);
    const auto disc_centre = [&](const Gizmo_Axis& a) {
        return std::array<f32, 2>{f32(centre[0] + a.direction[0] * 4 * s), f32(centre[1] + a.direction[1] * 4 * s)};
    };

    const u64 widget_id = qui::push_id(ctx, "##camera-gizmo-widget");
    std::array<u64, 6> disc_ids{};
    // The id comes from the axis, not from the sorted position. A disc held during a drag keeps
    // its id when the turning camera changes the order.
    if (axes)
        for (usize i = 0; i < 6; ++i) disc_ids[i] = qui::get_id(ctx, fmt::format("axis-{}", (*axes)[i].axis));
    qui::pop_id(ctx);

    bool dragging = false;
    bool over = false;
    if (!camera_control_linked(camera) && !camera->locked) {
        bool disc_hovered = false, disc_held = false;
        if (axes) {
            // From the nearest disc to the farthest, the reverse of the drawing order.
            for (usize k = 6; k-- > 0;) {
                const Gizmo_Axis& a = (*axes)[k];
                const qui::Widget_Result r = qui::update_control_circle(ctx, disc_ids[k], disc_centre(a), 1.5f * s);
                if (ctx.hover_id == disc_ids[k]) disc_hovered = true;
                // A click is a release of the left button alone after less than 2 units of travel.
                // This runs before the reset below, so the distance of the press is still there.
                if (r.has(qui::Widget_Result::Deactivated) &&
                    io.mouse_released == qui::Mouse_Buttons{qui::Mouse_Button::Left} && gizmo_drag_distance < 2)
                    start_camera_transition(project, camera, ctx.current_time, 0, a.pitch, a.yaw, 0);
                if (r.has(qui::Widget_Result::Held)) disc_held = true;
            }
        }
        bool drag = false;
        if (disc_hovered) {
            drag = disc_held;
        } else {
            const qui::Widget_Result r = qui::update_control_circle(ctx, widget_id, centre, widget_radius);
            // A disc that is still held keeps the drag going after the pointer has left it.
            drag = disc_held || r.has(qui::Widget_Result::Held);
        }
        if (drag) {
            f64 dx = f64(io.mouse_delta[0]), dy = f64(io.mouse_delta[1]);
            if (application().settings.zoom_invert_direction_mouse) {
                dx = -dx;
                dy = -dy;
            }
            gizmo_drag_distance += std::sqrt(dx * dx + dy * dy);
            // Putting the pointer back where it was pressed keeps the screen edge from ending the
            // drag. The stored position follows only when the move succeeded.
            if (!io.use_mouse_compatibility_mode) {
                io.mouse_cursor = qui::Mouse_Cursor::None;
                if (io.set_mouse_pos && io.set_mouse_pos(io.udata, io.mouse_pressed_pos)) io.mouse_pos = io.mouse_pressed_pos;
            }
            camera_orbit(camera, dx, dy);
            dragging = true;
        } else {
            gizmo_drag_distance = 0;
        }
    }
    // Tested outside the lock check, so the backdrop also lights up for a camera that takes no
    // input here.
    over = qui::mouse_over_circle(ctx, centre, widget_radius);

    // Drawing.
    if (over || dragging) add_disc(ctx, qui::Color{255, 255, 255, 100}, centre, widget_radius);
    if (!axes) return;
    for (usize k = 0; k < 6; ++k) {
        const Gizmo_Axis& a = (*axes)[k];
        // Opposite axes have opposite depths, so the first three in the order are the half facing
        // away.
        const bool dimmed = k < 3;
        qui::Color color = disc_color(a.color, dimmed);
        if (ctx.hover_id == disc_ids[k] && !dragging) color = qui::Color{255, 255, 255, 255};
        const std::array<f32, 2> c = disc_centre(a);
        // The line goes first so that the disc covers its end.
        if (!a.label.empty() && qui::begin_window_draw(ctx))
            qui::renderer::add_line(ctx.renderer, color, {centre[0], centre[1]}, {c[0], c[1]}, 3.0f);
        add_disc(ctx, color, c, s);
        if (!a.label.empty()) {
            const i32 si = i32(s);
            qui::draw_label(ctx, {i32(std::lround(c[0])) - si, i32(std::lround(c[1])) - si, 2 * si, 2 * si}, a.label,
                            qui::Color{32, 34, 36, color.a}, qui::Font_Id::Font,
                            {qui::Widget_Opt::Text_Align_Center, qui::Widget_Opt::No_Ellipses});
        }
    }
}

}  // namespace relvyn
