// The thumbnail atlas's packing tree and flipbook frame selection.
#include "qui/home_screen/atlas.h"

#include <algorithm>
#include <cmath>

#include "core/log.h"
#include <cstring>

#include "qri/context.h"
#include "qri/record.h"
#include "qri/technique.h"
#include "qri/texture.h"
#include "qui/context.h"
#include "qui/draw.h"
#include "qui/thumbnail/thumbnail.h"
#include "qui/renderer/backend_qri.h"

namespace qui::home_screen {

// Depth-first search that either claims a free leaf or hands the request down. The returned node
// stays owned by the tree, so the pointer is good only until atlas_empty runs.
Atlas_Node* atlas_node_allocate(Atlas_Node* node, i32 w, i32 h) {
    // A node with children is already claimed, so its own rectangle is never offered again; only
    // the space covered by its children is searched.
    if (node->left || node->right) {
        if (node->left)
            if (Atlas_Node* found = atlas_node_allocate(node->left, w, h)) return found;
        return node->right ? atlas_node_allocate(node->right, w, h) : nullptr;
    }
    // The size test comes before the two allocations, so a refusal leaves no half-split node
    // behind.
    if (w > node->w || h > node->h) return nullptr;
    const i32 dw = node->w - w;
    const i32 dh = node->h - h;
    auto* left = new Atlas_Node;
    auto* right = new Atlas_Node;
    // Claiming 512 x 256 from an empty 4096 x 4096 root leaves dw = 3584 and dh = 3840, so the
    // second branch runs: left is 3584 x 256 at (512, 0) and right is 4096 x 3840 at (0, 256). The
    // next 512 x 256 request goes into that left node, where dh is 0 and the first branch runs.
    if (dw > dh) {
        *left = {nullptr, nullptr, node->x, node->y + h, w, dh};
        *right = {nullptr, nullptr, node->x + w, node->y, dw, node->h};
    } else {
        *left = {nullptr, nullptr, node->x + w, node->y, dw, h};
        *right = {nullptr, nullptr, node->x, node->y + h, node->w, dh};
    }
    node->left = left;
    node->right = right;
    // The node shrinks to the claimed cell only after both children were computed from its old
    // size. atlas_insert relies on this, as it uses the node's rectangle as viewport and texture
    // area.
    node->w = w;
    node->h = h;
    return node;
}

// Children are freed bottom up, each one's descendants before the node itself. The node passed in
// keeps dangling links, so the caller must overwrite or delete it next, as atlas_empty and the
// recursion do.
void node_destroy(Atlas_Node* node) {
    for (Atlas_Node* child : {node->left, node->right}) {
        if (!child) continue;
        node_destroy(child);
        delete child;
    }
}

void atlas_empty(Atlas_Node* root, i32 width, i32 height) {
    // The descendants go first, because the assignment below drops the only pointers to them. The
    // root itself is a member of Atlas and is never deleted.
    node_destroy(root);
    *root = {nullptr, nullptr, 0, 0, width, height};
}

// A 1024 x 512 sheet of 4 x 2 frames with index 5 gives 256 x 256 pixels, row 1, column 1 and
// offset (0.25, 0.5). The index is not clamped here; draw_thumbnail picks it below both the frame
// count and the grid size.
Flipbook_Frame flipbook_frame(i64 sheet_w, i64 sheet_h, i64 columns, i64 rows, i64 frame_count, i64 index) {
    columns = std::max<i64>(columns, 1);
    rows = std::max<i64>(rows, 1);
    Flipbook_Frame f;
    // Whole-pixel division: 1000 pixels in 3 columns give frames of 333, and the offsets below are
    // built from that rounded size.
    f.w = i32(sheet_w / columns);
    f.h = i32(sheet_h / rows);
    const i64 frames = std::min(columns * rows, frame_count);
    if (frames >= 2) {
        f.row = i32(index) / i32(columns);
        f.column = i32(index) % i32(columns);
    }
    f.offset[0] = f32(f.column) * f32(f.w) / f32(std::max<i64>(sheet_w, 1));
    f.offset[1] = f32(f.row) * f32(f.h) / f32(std::max<i64>(sheet_h, 1));
    return f;
}

u8 tint_alpha(f64 opacity) {
    // Written as a negated test so that NaN also gives 0; it would fail every plain comparison and
    // reach the integer conversion.
    if (!(opacity > 0)) return 0;
    return u8(std::min(255.0, std::trunc(opacity * 255.0)));
}

namespace {

std::string location_text(const std::source_location& l) {
    return fmt::format("{}({}:{})", l.file_name(), l.line(), l.column());
}

}  // namespace

qri::Technique_Program* load_technique_config(qri::Context* qri_ctx, std::string_view technique,
                                              std::string_view configuration, const std::source_location& location) {
    // Without a render-interface context there is nothing to search, and this case returns without
    // a log entry. atlas_create comes here with null when the UI runs on another back end.
    if (!qri_ctx) return nullptr;
    // The table is searched under the hot-reload lock (find_technique takes it), so that a shader reload
    // cannot replace the technique meanwhile; the configuration is searched after the lock is released.
    qri::Technique* found = qri::find_technique(qri_ctx, technique);
    if (!found) {
        core::log_at(core::Fatal, "Technique \"{}\" not found: {}", technique, location_text(location));
        return nullptr;
    }
    qri::Technique_Configuration* config = found->configurations.lookup(configuration);
    qri::Technique_Program* program = config ? qri::technique_configuration_get_program(*config, 0) : nullptr;
    if (!program) {
        core::log_at(core::Fatal, "Configuration \"{}\" of technique \"{}\" not found: {}", configuration, technique,
                     location_text(location));
    }
    return program;
}

// The record is overwritten without freeing what it held, so an atlas in use has to go through
// atlas_destroy first. The atlas keeps the `ui` pointer, which must stay valid until then.
void atlas_create(Atlas* atlas, Context* ui, i32 width, i32 height) {
    *atlas = Atlas{};
    atlas->ui = ui;
    atlas->size[0] = width;
    atlas->size[1] = height;
    atlas_empty(&atlas->root, width, height);

    const renderer::Renderer& r = ui->renderer;
    if (r.backend && r.backend->texture_create) {
        const renderer::Image image{width, height, renderer::Channel_Kind::RGBA, {}};
        atlas->texture = r.backend->texture_create(r.ctx, renderer::Texture_Filter::LINEAR,
                                                   renderer::Texture_Wrap::REPEAT, "Thumbnail atlas", image)
                             .texture;
    }
    // The blit and the target exist only on the render interface: its context is the back end's user
    // pointer, and only its back end hands out render-interface textures.
    if (r.backend == &renderer::qri_backend) atlas->qri_ctx = static_cast<qri::Context*>(r.options_user);
    atlas->program = load_technique_config(atlas->qri_ctx, "blit_subtarget", "FOR_MAIN");
    // A set qri_ctx implies that the back end is the render interface, so r.backend needs no null
    // test of its own here, and the handle can be read as a qri::Texture.
    if (!atlas->texture || !atlas->qri_ctx || !r.backend->texture_handle) return;
    auto* texture = reinterpret_cast<qri::Texture*>(r.backend->texture_handle(r.ctx, atlas->texture));
    if (!texture) return;
    const qri::Target_Attachment attachment{texture, 0, {}};
    atlas->target = qri::create_target(atlas->qri_ctx, std::span(&attachment, 1), "Thumbnail atlas");
}

namespace {

// Writes a value into the named uniform's register, marking it changed only when a word differs.
void set_uniform(qri::Program* program, std::string_view name, std::span<const u32> words) {
    // A uniform the program does not have, or one without a valid register, is passed over
    // silently.
    for (const qri::Uniform& u : program->uniforms) {
        if (u.name != name || u.register_ < 0 || u.register_ >= i64(program->registers.size())) continue;
        u8* data = program->registers[usize(u.register_)].data;
        // Offsets count bits: 64 becomes word 2, which is byte 8 of the register. A register holds
        // 16 words, and a value that would run past them is not written.
        const usize first = usize(u.offset / 32);
        if (first + words.size() > 16) return;
        if (std::memcmp(data + 4 * first, words.data(), words.size() * 4) == 0) return;
        std::memcpy(data + 4 * first, words.data(), words.size() * 4);
        const u64 r = u64(u.register_);
        // One dirty bit per register, 64 to a word: register 70 sets bit 6 of word 1.
        program->dirty_registers[r / 64] |= u64{1} << (r % 64);
        return;
    }
}

// The floats are passed as their bit patterns, which lets set_uniform compare and copy plain
// words.
void set_vec2(qri::Program* program, std::string_view name, f32 x, f32 y) {
    u32 words[2];
    std::memcpy(&words[0], &x, 4);
    std::memcpy(&words[1], &y, 4);
    set_uniform(program, name, words);
}

}  // namespace

void atlas_insert(Atlas* atlas, std::array<i32, 2> position, std::array<i32, 2> size,
                  const thumbnail::Thumbnail* thumbnail, i64 frame_index, f64 opacity) {
    if (!atlas->program || !atlas->target || !atlas->texture || !atlas->ui || !thumbnail || !thumbnail->texture)
        return;
    Context& ui = *atlas->ui;
    const renderer::Renderer& r = ui.renderer;
    if (!r.backend || !r.backend->texture_handle || !r.backend->texture_reference) return;
    // The program is evaluated before a cell is claimed, so a blit that is not ready yet uses up
    // no atlas space.
    const qri::Program_Evaluation e = qri::technique_program_evaluate(atlas->qri_ctx, *atlas->program);
    if (!e.ready || !e.program) return;

    // The flipbook values are clamped where they enter the cache; columns and rows below 1 count as 1.
    const Flipbook_Frame f = flipbook_frame(thumbnail->width, thumbnail->height, thumbnail->columns,
                                            thumbnail->rows, thumbnail->frame_count, frame_index);
    if (f.w < 1 || f.h < 1 || f.w > atlas->size[0] || f.h > atlas->size[1]) return;
    // From here on the cell stays claimed until the tree is emptied, even if a later step returns
    // early.
    Atlas_Node* cell = atlas_node_allocate(&atlas->root, f.w, f.h);
    if (!cell) return;
    auto* sheet = reinterpret_cast<qri::Texture*>(r.backend->texture_handle(r.ctx, thumbnail->texture));
    if (!sheet) return;

    set_vec2(e.program, "u_offset", f.offset[0], f.offset[1]);
    // The scale is the share of the sheet one frame covers: 256 of 1024 pixels give 0.25. Together
    // with the offset it selects the frame's part of the sheet.
    set_vec2(e.program, "u_scale", f32(f.w) / f32(std::max<i64>(thumbnail->width, 1)),
             f32(f.h) / f32(std::max<i64>(thumbnail->height, 1)));
    // The sampler uniform holds the texture unit, and 0 matches the slot the sheet is bound to in
    // `textures`.
    const u32 unit0 = 0;
    set_uniform(e.program, "u_framebuffer_sampler", {&unit0, 1});
    qri::Draw_State state = qri::default_draw_state;
    state.viewports[0] = {f32(cell->x), f32(cell->y), f32(cell->w), f32(cell->h)};
    qri::Texture_Descriptor textures[1] = {};
    textures[0].texture = sheet;
    textures[0].sampler.max_lod = 1000.0f;
    const u32 draw_buffers[] = {0};
    // Three vertices are drawn with no vertex input, so their positions come from the program
    // itself. A failed draw returns before draw_image, so the stale contents of the cell are not
    // shown.
    if (!qri::draw(atlas->target, e.program, draw_buffers, 3, 0, state, qri::Vertex_Input{}, {}, textures)) return;

    const f64 w = f64(atlas->size[0]), h = f64(atlas->size[1]);
    // Cell pixels become atlas texture coordinates: a cell at x = 1024 and 512 wide in 4096 spans
    // 0.25 to 0.375.
    const f64 left = f64(cell->x) / w, top = f64(cell->y) / h;
    const std::array<f64, 2> uv0{left, top};
    const std::array<f64, 2> uv1{left + f64(cell->w) / w, top + f64(cell->h) / h};
    const Color tint{255, 255, 255, tint_alpha(opacity)};
    const renderer::Texture_Id id = r.backend->texture_reference(r.ctx, atlas->texture).id;
    draw_image(ui, {position[0], position[1], size[0], size[1]}, id, tint, uv0, uv1);
}

void atlas_destroy(Atlas* atlas) {
    atlas_empty(&atlas->root, 0, 0);
    // The texture is released through the UI's renderer, so the UI context must still be alive
    // here. Since the record is zeroed at the end, a second call finds nothing to free.
    if (atlas->ui && atlas->texture) {
        const renderer::Renderer& r = atlas->ui->renderer;
        if (r.backend && r.backend->texture_destroy) r.backend->texture_destroy(r.ctx, atlas->texture);
    }
    if (atlas->target) qri::destroy_target(atlas->target);
    *atlas = Atlas{};
}

}  // namespace qui::home_screen
