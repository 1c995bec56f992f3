// The gizmo module's globals and its sample pass: the render objects kept at the viewport's size, one
// jittered sample into "Gizmos", and the sample added at a quarter weight into "Gizmos_accum".
#include "qrf/gizmos/gizmos.h"

#include <algorithm>

#include "qrf/gizmos/render.h"
#include "qrf/uniform_words.h"
#include "qri/buffer.h"
#include "qri/context.h"
#include "qri/command.h"
#include "qri/record.h"
#include "qri/resource.h"
#include "qri/technique.h"
#include "qri/texture.h"

namespace qrf::gizmos {

std::vector<Manip> manip_items;
std::vector<Manip> scene_items;
Manip_Mode manip_mode = Manip_Mode::Move;
Mat4 view_projection{};
Gizmo_Camera gizmo_camera;
f64 gizmo_size = 0;
Vec3 terrain_offset{};
bool manip_has_mouse = false;

Gizmo_Render_State& gizmo_render_state() {
    static Gizmo_Render_State state;
    return state;
}

namespace {

constexpr u32 DRAW_BUFFER_0[] = {0};
constexpr qri::Color_RGBA TRANSPARENT_BLACK[] = {{0, 0, 0, 0}};

// A 2D RGBA_F16 texture of that size with a target drawing into it, both under `label`. False when
// either cannot be made; nothing of it is left then.
bool make_render_pair(qri::Context* ctx, std::array<u32, 2> size, const char* label, qri::Texture*& texture,
                      qri::Target*& target) {
    texture = qri::create_texture(ctx, size[0], size[1], qri::Texture_Format::RGBA_F16, qri::Texture_Usage::ATTACHMENT,
                                  1, label);
    if (!texture) return false;
    const qri::Target_Attachment attachments[] = {{texture, 0, std::nullopt}};
    target = qri::create_target(ctx, attachments, label);
    if (target) return true;
    qri::destroy_texture(texture);
    texture = nullptr;
    return false;
}

}  // namespace

bool gizmos_resize(std::array<i32, 2> viewport_size) {
    Gizmo_Render_State& s = gizmo_render_state();
    if (!s.gizmo_target) return false;
    // Compared as unsigned numbers: a negative side counts as a very large one.
    const std::array<u32, 2> size{std::max((u32)viewport_size[0], 4u), std::max((u32)viewport_size[1], 4u)};
    if (s.gizmo_target->size[0] == size[0] && s.gizmo_target->size[1] == size[1]) return false;

    qri::Texture *texture = nullptr, *accum_texture = nullptr;
    qri::Target *target = nullptr, *accum_target = nullptr;
    if (!make_render_pair(s.gizmo_context, size, "Gizmos", texture, target)) return false;
    if (!make_render_pair(s.gizmo_context, size, "Gizmos_accum", accum_texture, accum_target)) {
        qri::destroy_texture(texture);
        qri::destroy_target(target);
        return false;
    }
    if (s.gizmo_texture) qri::destroy_texture(s.gizmo_texture);
    if (s.gizmo_target) qri::destroy_target(s.gizmo_target);
    if (s.accum_texture) qri::destroy_texture(s.accum_texture);
    if (s.accum_target) qri::destroy_target(s.accum_target);
    s.gizmo_texture = texture;
    s.gizmo_target = target;
    s.accum_texture = accum_texture;
    s.accum_target = accum_target;
    return true;
}

void render_item_gizmos(i64) {}

bool render_sample(i64 sample, std::array<i32, 4> viewport, f64 ui_scale) {
    Gizmo_Render_State& s = gizmo_render_state();
    if (!s.gizmo_target || !qri::promise_group_all_ready(&s.upload_promises)) return false;
    if (sample == 0) s.programs_pending = false;
    qri::clear_target(s.gizmo_target, DRAW_BUFFER_0, qri::attachment_bit(qri::Target_Attachment_Kind::COLOR0),
                      TRANSPARENT_BLACK);
    render_item_gizmos(sample);
    update_gizmo_scale(ui_scale);
    if (manip_mode != Manip_Mode::None) render_manip(viewport, sample);
    return true;
}

bool render_accum(i64 sample) {
    Gizmo_Render_State& s = gizmo_render_state();
    qri::Target* target = s.accum_target;
    if (!target || !s.gizmo_texture) return false;
    if (sample == 0) {
        qri::clear_target(target, DRAW_BUFFER_0, qri::attachment_bit(qri::Target_Attachment_Kind::COLOR0),
                          TRANSPARENT_BLACK);
    }

    qri::Draw_State state = qri::default_draw_state;
    qri::Blend_State& blend = state.blend[0];
    blend.enabled = true;
    blend.color_src = blend.alpha_src = 1;  // one
    blend.color_dst = blend.alpha_dst = 1;  // one
    blend.color_equation = blend.alpha_equation = 0;  // add
    state.depth.test = false;
    state.depth.write = false;
    state.viewports[0] = {0, 0, (f32)target->size[0], (f32)target->size[1]};

    if (!s.gizmo_accum || !s.gizmo_context) return false;
    const qri::Program_Evaluation e = qri::technique_program_evaluate(s.gizmo_context, *s.gizmo_accum);
    if (!e.ready) s.programs_pending = true;
    if (!e.ready || !e.program) return false;
    detail::samplers_to_unit_zero(e.program);

    // The render interface's default texture descriptor: every sampling setting zero but the
    // level-of-detail limit.
    qri::Texture_Descriptor textures[1] = {};
    textures[0].texture = s.gizmo_texture;
    textures[0].sampler.max_lod = 1000.0f;
    return qri::draw(target, e.program, DRAW_BUFFER_0, 3, 0, state, qri::Vertex_Input{}, {}, textures);
}

void fini() {
    Gizmo_Render_State& s = gizmo_render_state();
    // The uploads of the two buffers write into their heap ranges when the render context replays them:
    // they must have run before the ranges go back to the heap (where another buffer may take them).
    // Each frame execution submits what was recorded, so one normally completes them.
    if (s.gizmo_context && (s.b_vertices || s.b_line_vertices)) {
        for (int frame = 0; frame < 4 && !qri::promise_group_all_ready(&s.upload_promises); ++frame)
            qri::execute(s.gizmo_context);
    }
    if (s.b_vertices) qri::destroy_buffer(s.b_vertices);
    if (s.b_line_vertices) qri::destroy_buffer(s.b_line_vertices);
    if (s.gizmo_texture) qri::destroy_texture(s.gizmo_texture);
    if (s.gizmo_target) qri::destroy_target(s.gizmo_target);
    if (s.accum_texture) qri::destroy_texture(s.accum_texture);
    if (s.accum_target) qri::destroy_target(s.accum_target);
    qri::promise_group_fini(&s.upload_promises);

    s.gizmo_context = nullptr;
    s.b_vertices = s.b_line_vertices = nullptr;
    s.mesh_ranges = {};
    s.gizmo_move = s.gizmo_rotate = s.gizmo_scale = s.gizmo_accum = nullptr;
    s.gizmo_texture = s.accum_texture = nullptr;
    s.gizmo_target = s.accum_target = nullptr;

    // The module's globals, the item lists through their own operations (their storage is freed).
    std::vector<Manip>().swap(manip_items);
    std::vector<Manip>().swap(scene_items);
    manip_mode = Manip_Mode{};
    view_projection = {};
    gizmo_camera = {};
    gizmo_size = 0;
    terrain_offset = {};
    manip_has_mouse = false;
}

}  // namespace qrf::gizmos
