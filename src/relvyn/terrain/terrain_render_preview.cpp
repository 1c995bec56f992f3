// The viewport's 2D preview: the heightmap that feeds a node, the 2D view's pan and zoom, and the one
// dispatch that draws the viewed texture flat into `main_render`.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "graph/graph.h"
#include "qri/context.h"
#include "relvyn/nodes/node.h"
#include "relvyn/terrain/internal.h"
#include "relvyn/terrain/terrain_render.h"
#include "relvyn/terrain/terrain_render_internal.h"

namespace relvyn::terrain {

using nodes::Texture_Type;
using namespace render_detail;

namespace {

bool is_heightmap(Texture_Type t) { return t == Texture_Type::Heightmap || t == Texture_Type::Planet_Heightmap; }

const nodes::Texture_Data* slot_of(const nodes::Node* node, const graph::Pin* pin) {
    for (const nodes::Texture_Data& d : node->textureData)
        if (d.pin.pin == pin) return &d;
    return nullptr;
}

qri::Texture* heightmap_of(const nodes::Texture_Data* d) {
    if (!d || !is_heightmap(d->texture_type)) return nullptr;
    return d->texture[(usize)(d->currentOutTexture & 1)];
}

// The zoom exponent stays within +-40: exp() of it, and the offset's scale between two such zooms, stay
// finite in single precision.
constexpr f32 ZOOM_LIMIT = 40.0f;

// Positions of the 2D preview's uniforms in the technique.
enum : usize { VIEWPORT_SIZE, INV_VIEWPORT_SIZE, INPUT_SIZE, INPUT_INV_SIZE, CAMERA_OFFSET, CAMERA_ZOOM };

}  // namespace

qri::Texture* find_heightmap_texture(Terrain_Context* ctx, graph::Node* start) {
    const usize limit = ctx && ctx->graph_ctx ? ctx->graph_ctx->nodes.size() : 0;
    graph::Node* g = start;
    // Each pass follows one link upstream; a graph of n nodes has no acyclic path of more than n links.
    for (usize step = 0; g && step <= limit; ++step) {
        const nodes::Node* node = nodes::terrain_node(g);
        if (!node) return nullptr;
        for (const graph::Output_Pin* out : g->outputs)
            if (qri::Texture* t = heightmap_of(slot_of(node, out))) return t;
        const graph::Input_Pin* linked = nullptr;
        for (const graph::Input_Pin* in : g->inputs) {
            if (!in->links.empty()) {
                linked = in;
                break;
            }
        }
        if (!linked) return nullptr;
        if (qri::Texture* t = heightmap_of(slot_of(node, linked))) return t;
        g = linked->links[0]->parent;
    }
    return nullptr;
}

void update_preview_2d_view(Terrain_Context* ctx) {
    std::array<f32, 3>& view = ctx->preview_view;         // offset x, offset y, zoom
    std::array<f32, 3>& pending = ctx->preview_view_delta;  // pan x, pan y, zoom change
    if (ctx->preview_view_reset) {
        ctx->preview_view_reset = false;
        view = {0, 0, 0};
        return;
    }
    view[0] += pending[0];
    view[1] += pending[1];
    pending[0] = pending[1] = 0;
    const f32 z0 = view[2];
    f32 z = z0 + pending[2];
    pending[2] = 0;
    if (!std::isfinite(z)) z = z0;
    z = std::clamp(z, -ZOOM_LIMIT, ZOOM_LIMIT);
    view[2] = z;
    const f64 scale = std::exp((f64)z - (f64)z0);
    for (usize i = 0; i < 2; ++i) {
        const f64 v = (f64)view[i] * scale;
        view[i] = (f32)std::clamp(v, -(f64)FLT_MAX, (f64)FLT_MAX);
    }
}

void render_preview_2d(Terrain_Context* ctx, qri::Program* program, Texture_Type preview_type,
                       qri::Texture* preview_texture, qri::Texture* render_heightmap) {
    const Timed_Pass flag = Timed_Pass::preview_2D;
    Pass_Scope scope(ctx, "Preview : render 2D", ctx->render_timers.preview_2D, &flag);
    qri::Texture* output = ctx->main_render;
    if (!output || !program) return;

    const f32 width = (f32)output->extent[0], height = (f32)output->extent[1];
    const qri::Texture* input = preview_texture ? preview_texture : render_heightmap;
    const f32 in_width = input ? (f32)input->extent[0] : 0.0f, in_height = input ? (f32)input->extent[1] : 0.0f;
    set_vec2(program, VIEWPORT_SIZE, width, height);
    set_vec2(program, INV_VIEWPORT_SIZE, 1.0f / width, 1.0f / height);
    set_vec2(program, INPUT_SIZE, in_width, in_height);
    set_vec2(program, INPUT_INV_SIZE, 1.0f / in_width, 1.0f / in_height);

    update_preview_2d_view(ctx);
    set_vec2(program, CAMERA_OFFSET, ctx->preview_view[0], ctx->preview_view[1]);
    set_float(program, CAMERA_ZOOM, ctx->preview_view[2]);

    // The texture of the preview type's variant; the Black default of the type when it is missing.
    auto black = [ctx](Texture_Type t) {
        return ctx->default_textures[static_cast<usize>(t)][static_cast<usize>(nodes::Default_Texture::Black)];
    };
    qri::Texture* bound = nullptr;
    switch (preview_type) {
    case Texture_Type::Heightmap:
    case Texture_Type::Planet_Heightmap: bound = render_heightmap; break;
    case Texture_Type::Mask:
    case Texture_Type::Planet_Mask:
    case Texture_Type::Domain:
    case Texture_Type::Color:
    case Texture_Type::Planet_Color:
    case Texture_Type::Planet_Domain: bound = preview_texture; break;
    case Texture_Type::OneHalf:
    case Texture_Type::OneFloat:
    case Texture_Type::TwoHalf:
    case Texture_Type::TwoFloat:
    case Texture_Type::FourFloat:
    case Texture_Type::UnsignedInt:
        // Their own Black defaults have other formats than the colour variant's sampler: a black texture
        // of the sampler's format stands in, so the square is drawn.
        bound = black(Texture_Type::Color);
        break;
    default: break;  // Undefined, Normal, FourHalf, RenderHDR, RenderLDR: their Black default
    }
    if (!bound) bound = black(preview_type);
    if (!bound) return;

    assign_units(program);
    const qri::Texture_Descriptor textures[] = {{bound, nearest_sampler()}};
    const qri::Image_Descriptor images[] = {write_image(output, 0)};
    const std::array<u32, 3> local = program->local_size.value_or(std::array<u32, 3>{8, 8, 1});
    const std::array<u32, 3> groups = {groups_for(output->extent[0], local[0]), groups_for(output->extent[1], local[1]), 1};
    qri::dispatch(program, {}, images, textures, groups);
}

}  // namespace relvyn::terrain
