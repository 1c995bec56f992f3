// The frame's model imports, terrain step and viewport render step, and their hooks.
#include "relvyn/app/terrain_frame.h"

#include <algorithm>
#include <cmath>

#include "graph/graph.h"
#include "qui/context.h"
#include "relvyn/app/app.h"
#include "relvyn/app/loop.h"
#include "relvyn/app/steps.h"
#include "relvyn/nodes/node_camera.h"
#include "relvyn/project/project.h"
#include "relvyn/terrain/engine.h"
#include "relvyn/terrain/imports.h"
#include "relvyn/terrain/step_schedule.h"
#include "relvyn/terrain/terrain.h"

namespace relvyn {

// Feeds the terrain engine once per frame and draws the viewport from its result. The terrain hook
// notes the frame's input, runs the update on the project's viewed node, then calls the export
// step if one is installed. The render hook hands over the quality settings, rebuilds the camera
// and its matrices, and passes the view record to the renderer. Both hooks share the terrain
// context: its camera pair, its accumulation counter and its step schedule carry over from frame
// to frame.
void (*export_update_proc)(terrain::Terrain_Context* ctx) = nullptr;

// One object built on the first call and returned by reference ever after, so what the panel
// writes is what the render hook reads.
Viewport_Panel_State& viewport_panel_state() {
    static Viewport_Panel_State state;
    return state;
}

// ---- Step 15 --------------------------------------------------------------------------------------------

void terrain_step(terrain::Terrain_Context* ctx, Project* project, u64 frame_id) {
    if (!ctx || !project) return;
    graph::Graph_Context* graph = ctx->graph_ctx;
    const bool exists = graph && std::any_of(graph->nodes.begin(), graph->nodes.end(),
                                             [&](const graph::Node* n) { return n->id == project->viewed_node; });
    // A project without a graph counts as not having the node either. The reset comes before the
    // update, so the engine is not handed the id of a deleted node.
    if (!exists) project->viewed_node = 0;
    terrain::terrain_update(ctx, frame_id, project->viewed_node, (i64)project->viewed_node_output);
    if (export_update_proc) export_update_proc(ctx);
}

void note_frame_input(terrain::Terrain_Context* ctx, const qui::Context& ui) {
    if (!ctx) return;
    terrain::step_schedule_note_input(ctx->step_schedule, ui.io.last_input_frame == ui.current_frame, ui.current_time);
    // This holds longer than the flag noted above: input in frame 10 sets that flag in frame 10
    // alone, but keeps `answering` true in frames 10, 11 and 12, and for as long as events are
    // queued.
    ctx->step_schedule.answering = answering_input(ui);
}

// ---- Step 16 --------------------------------------------------------------------------------------------

nodes::Node_Camera* viewport_camera(Project* project) {
    if (!project) return nullptr;
    if (project->graph) {
        for (graph::Node* n : project->graph->nodes) {
            if (n->id != (u64)project->current_camera) continue;
            // A node that has the id but is not a camera is passed over, and the search ends at
            // the default camera.
            if (auto* camera = graph::node_as<nodes::Node_Camera>(n)) return camera;
        }
    }
    return project->default_camera;
}

Mat4 mat4_multiply(const Mat4& a, const Mat4& b) {
    Mat4 r{};
    for (usize c = 0; c < 4; ++c)
        for (usize row = 0; row < 4; ++row) {
            f32 sum = 0;
            for (usize k = 0; k < 4; ++k) sum += a[4 * k + row] * b[4 * c + k];
            // Column c, row `row` sits at 4 * c + row. Element 13 (column 3, row 1) is a[1]*b[12]
            // + a[5]*b[13] + a[9]*b[14] + a[13]*b[15].
            r[4 * c + row] = sum;
        }
    return r;
}

Mat4 mat4_inverse(const Mat4& m) {
    // Cofactors of the transpose (the adjugate), by 2 x 2 sub-determinants of the column pairs.
    const f32 a00 = m[0], a01 = m[1], a02 = m[2], a03 = m[3];
    const f32 a10 = m[4], a11 = m[5], a12 = m[6], a13 = m[7];
    const f32 a20 = m[8], a21 = m[9], a22 = m[10], a23 = m[11];
    const f32 a30 = m[12], a31 = m[13], a32 = m[14], a33 = m[15];
    // b00 to b05 are the 2 x 2 minors of the first two columns, b06 to b11 those of the last two.
    // The determinant multiplies each by the minor of the two other rows, such as b00 (rows 0 and
    // 1) by b11 (rows 2 and 3).
    const f32 b00 = a00 * a11 - a01 * a10, b01 = a00 * a12 - a02 * a10, b02 = a00 * a13 - a03 * a10;
    const f32 b03 = a01 * a12 - a02 * a11, b04 = a01 * a13 - a03 * a11, b05 = a02 * a13 - a03 * a12;
    const f32 b06 = a20 * a31 - a21 * a30, b07 = a20 * a32 - a22 * a30, b08 = a20 * a33 - a23 * a30;
    const f32 b09 = a21 * a32 - a22 * a31, b10 = a21 * a33 - a23 * a31, b11 = a22 * a33 - a23 * a32;
    const f32 det = b00 * b11 - b01 * b10 + b02 * b09 + b03 * b08 - b04 * b07 + b05 * b06;
    const Mat4 adj{
        a11 * b11 - a12 * b10 + a13 * b09, a02 * b10 - a01 * b11 - a03 * b09, a31 * b05 - a32 * b04 + a33 * b03,
        a22 * b04 - a21 * b05 - a23 * b03, a12 * b08 - a10 * b11 - a13 * b07, a00 * b11 - a02 * b08 + a03 * b07,
        a32 * b02 - a30 * b05 - a33 * b01, a20 * b05 - a22 * b02 + a23 * b01, a10 * b10 - a11 * b08 + a13 * b06,
        a01 * b08 - a00 * b10 - a03 * b06, a30 * b04 - a31 * b02 + a33 * b00, a21 * b02 - a20 * b04 - a23 * b00,
        a11 * b07 - a10 * b09 - a12 * b06, a00 * b09 - a01 * b07 + a02 * b06, a31 * b01 - a30 * b03 - a32 * b00,
        a20 * b03 - a21 * b01 + a22 * b00,
    };
    Mat4 r{};
    // The matrix must be invertible: the determinant is divided by without a test, and a zero one
    // gives infinities or NaN.
    for (usize i = 0; i < 16; ++i) r[i] = adj[i] / det;
    return r;
}

namespace {

using Vec3 = std::array<f32, 3>;

// Normalised in f64, stored as f32.
Vec3 unit_f64(const nodes::Camera_Vector& v) {
    // A zero vector divides 0 by 0 and comes out as NaN in all three components.
    const f64 length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {(f32)(v[0] / length), (f32)(v[1] / length), (f32)(v[2] / length)};
}

Vec3 unit_f32(const Vec3& v) {
    const f32 length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / length, v[1] / length, v[2] / length};
}

f32 dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A NaN on either side compares as equal.
bool moved(f32 a, f32 b) { return a != b && !std::isnan(a) && !std::isnan(b); }
bool moved(const Vec3& a, const Vec3& b) { return moved(a[0], b[0]) || moved(a[1], b[1]) || moved(a[2], b[2]); }

}  // namespace

terrain::Render_View update_render_camera(terrain::Terrain_Context* ctx, const nodes::Node_Camera& camera,
                                          qui::Rect viewport, std::array<i32, 2> second_extent, bool preview_2d) {
    terrain::Viewport_Camera& c = ctx->camera;
    // `c` is a reference to the live camera, so the copy must be taken before the assignments
    // below. A second call in the same frame would make the previous camera equal to the current
    // one and lose the motion between frames.
    ctx->camera_previous = c;
    const terrain::Viewport_Camera& previous = ctx->camera_previous;

    const f32 w = (f32)viewport.w, h = (f32)viewport.h;
    // The floor of 1 keeps a collapsed panel from dividing by zero; `viewport_size` below still
    // reports the real size.
    const f32 aspect = std::max(w, 1.0f) / std::max(h, 1.0f);
    const f32 fov = (f32)camera.field_of_view * 0.017453292f;

    c.position = {(f32)camera.position[0], (f32)camera.position[1], (f32)camera.position[2]};
    c.right = unit_f64(camera.right);
    c.forward = unit_f64(camera.forward);
    c.up = unit_f64(camera.up);
    c.field_of_view = fov;
    // The test is exact, on the stored f32 values, so a change lost in rounding does not count.
    // NaN differs even from itself; were it not treated as equal, a degenerate vector would
    // restart the accumulation every frame.
    if (moved(c.position, previous.position) || moved(c.right, previous.right) ||
        moved(c.forward, previous.forward) || moved(c.up, previous.up) ||
        moved(c.field_of_view, previous.field_of_view)) {
        ctx->accumulation_index = 0;
    }

    // The camera's angle is horizontal, and the vertical one follows from the aspect ratio. With
    // 90 degrees and an aspect of 2, tan(45°) / 2 makes `t` 0.5, so the projection scales x by 1
    // and y by 2.
    const f64 vertical = 2.0 * std::atan2(std::tan((f64)fov / 2.0) / (f64)aspect, 1.0);
    const f32 half = (f32)(vertical / 2.0);
    const f32 t = std::sin(half) / std::cos(half);

    const Vec3 R = unit_f32(c.right), U = unit_f32(c.up), F = unit_f32(c.forward), p = c.position;
    terrain::Render_View v;
    // The rows are right, up and minus forward, so the camera looks down negative z: a point one
    // unit ahead of it lands at z = -1. The last column moves the camera's position to the origin.
    v.view = {R[0], U[0], -F[0], 0, R[1], U[1], -F[1], 0, R[2], U[2], -F[2], 0, -dot(R, p), -dot(U, p), dot(F, p), 1};

    const f32 near = 0.1f, far = 100000.0f;
    // These terms map the near distance to depth -1 and the far distance to +1 after the divide by
    // w, which is OpenGL's default clip range.
    const f32 depth_scale = (far + near) / (far - near);
    const f32 depth_offset = 2.0f * far * near / (far - near);
    v.projection = {1.0f / (aspect * t), 0, 0, 0, 0, 1.0f / t, 0, 0, 0, 0, -depth_scale, -1, 0, 0, -depth_offset, 0};

    v.view_projection = mat4_multiply(v.projection, v.view);
    v.inverse_view = mat4_inverse(v.view);
    v.inverse_projection = mat4_inverse(v.projection);
    v.inverse_view_projection = mat4_inverse(v.view_projection);
    v.viewport_size = {(i32)w, (i32)h};
    v.second_extent = second_extent;
    v.preview_2d = preview_2d;
    return v;
}

void viewport_render_step(terrain::Terrain_Context* ctx, Project* project, const Application_Settings& settings,
                          const Viewport_Panel_State& panel, u64 frame_id) {
    if (!ctx || !project) return;
    const Render_Quality_Settings& quality = settings.viewport_render_quality;
    // Runs before the camera check, so the quality settings reach the engine even in a frame that
    // draws nothing.
    terrain::terrain_update_render_quality(ctx, quality);

    const nodes::Node_Camera* camera = viewport_camera(project);
    if (!camera) return;
    // Must precede `terrain_render`: besides returning the view, it updates the context's camera
    // and may reset the accumulation.
    const terrain::Render_View view =
        update_render_camera(ctx, *camera, panel.rect, panel.second_extent, project->view_mode == 1);
    const std::array<f32, 3> primary{(f32)settings.Heightmap_preview_primary_r, (f32)settings.Heightmap_preview_primary_g,
                                     (f32)settings.Heightmap_preview_primary_b};
    const std::array<f32, 3> secondary{(f32)settings.Heightmap_preview_secondary_r,
                                       (f32)settings.Heightmap_preview_secondary_g,
                                       (f32)settings.Heightmap_preview_secondary_b};
    terrain::terrain_render(ctx, frame_id, quality.Shadows_resolution, quality.Heightmap_resolution,
                            (u8)settings.Heightmap_preview_mode, panel.preview_water, primary, secondary, view,
                            settings.enable_temporal_aa);
}

// ---- Hooks ------------------------------------------------------------------------------------------------

void install_terrain_frame_hooks(App_Hooks& hooks) {
    // The hooks capture nothing and look up the context, project and settings on each call, so
    // they follow a project that is opened or closed later.
    hooks.update_imported_models = [](qui::sdl::Platform*) {
        if (current_project()) terrain::update_imported_models(terrain::terrain_ctx);
    };
    hooks.terrain_step = [](qui::sdl::Platform* platform) {
        // Without a UI context the schedule keeps the input state noted in an earlier frame, and
        // the terrain step still runs.
        if (platform && platform->ctx) note_frame_input(terrain::terrain_ctx, *platform->ctx);
        terrain_step(terrain::terrain_ctx, current_project(), application().frame_id);
    };
    hooks.viewport_render = [](qui::sdl::Platform*) {
        App& app = application();
        viewport_render_step(terrain::terrain_ctx, current_project(), app.settings, viewport_panel_state(), app.frame_id);
    };
    hooks.imported_models_destroy_all = [] { terrain::imported_models_destroy_all(terrain::terrain_ctx); };
}

}  // namespace relvyn
