// The thumbnail atlas's packing tree and flipbook frame selection.
#include "qui/home_screen/atlas.h"

#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "qri/context.h"
#include "qri/technique.h"
#include "qri/texture.h"
#include "qui/context.h"
#include "qui/renderer/backend_qri.h"

namespace qui::home_screen {

Atlas_Node* atlas_node_allocate(Atlas_Node* node, i32 w, i32 h) {
    if (node->left || node->right) {
        if (node->left)
            if (Atlas_Node* found = atlas_node_allocate(node->left, w, h)) return found;
        return node->right ? atlas_node_allocate(node->right, w, h) : nullptr;
    }
    if (w > node->w || h > node->h) return nullptr;
    const i32 dw = node->w - w;
    const i32 dh = node->h - h;
    auto* left = new Atlas_Node;
    auto* right = new Atlas_Node;
    if (dw > dh) {
        *left = {nullptr, nullptr, node->x, node->y + h, w, dh};
        *right = {nullptr, nullptr, node->x + w, node->y, dw, node->h};
    } else {
        *left = {nullptr, nullptr, node->x + w, node->y, dw, h};
        *right = {nullptr, nullptr, node->x, node->y + h, node->w, dh};
    }
    node->left = left;
    node->right = right;
    node->w = w;
    node->h = h;
    return node;
}

void node_destroy(Atlas_Node* node) {
    for (Atlas_Node* child : {node->left, node->right}) {
        if (!child) continue;
        node_destroy(child);
        delete child;
    }
}

void atlas_empty(Atlas_Node* root, i32 width, i32 height) {
    node_destroy(root);
    *root = {nullptr, nullptr, 0, 0, width, height};
}

Flipbook_Frame flipbook_frame(i64 sheet_w, i64 sheet_h, i64 columns, i64 rows, i64 frame_count, i64 index) {
    columns = std::max<i64>(columns, 1);
    rows = std::max<i64>(rows, 1);
    Flipbook_Frame f;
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
    if (!atlas->texture || !atlas->qri_ctx || !r.backend->texture_handle) return;
    auto* texture = reinterpret_cast<qri::Texture*>(r.backend->texture_handle(r.ctx, atlas->texture));
    if (!texture) return;
    const qri::Target_Attachment attachment{texture, 0, {}};
    atlas->target = qri::create_target(atlas->qri_ctx, std::span(&attachment, 1), "Thumbnail atlas");
}

void atlas_destroy(Atlas* atlas) {
    atlas_empty(&atlas->root, 0, 0);
    if (atlas->ui && atlas->texture) {
        const renderer::Renderer& r = atlas->ui->renderer;
        if (r.backend && r.backend->texture_destroy) r.backend->texture_destroy(r.ctx, atlas->texture);
    }
    if (atlas->target) qri::destroy_target(atlas->target);
    *atlas = Atlas{};
}

}  // namespace qui::home_screen
