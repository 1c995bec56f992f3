// Viewport render textures: main, HDR and bloom renders, the capture state and the import and export
// dummies.
#include <algorithm>

#include "relvyn/terrain/internal.h"
#include "relvyn/terrain/terrain.h"

namespace relvyn::terrain {

namespace {

const void* address(const void* handle) { return handle; }

}  // namespace

void terrain_init_textures(Terrain_Context* ctx, std::array<i32, 2> size) {
    using F = qri::Texture_Format;
    using U = qri::Texture_Usage;
    qri::Context* q = ctx->qri_ctx;
    auto fail = [ctx] { terrain_fini_textures(ctx); };

    ctx->viewport_size = size;
    const u32 width = (u32)size[0], height = (u32)size[1];
    // A new image: nothing drawn before may be presented in it.
    ctx->drawn_inputs_valid = false;
    ctx->background_shown = false;

    if (ctx->verbose) print_line("Creating terrain_ctx.main_render & target");
    ctx->main_render = qri::create_texture(q, width, height, F::RGBA_UNORM8, U::ATTACHMENT, 1, "Terrain: Main render");
    if (!ctx->main_render) return fail();
    {
        const qri::Target_Attachment attachments[] = {{ctx->main_render, 0, std::nullopt}};
        ctx->main_render_target = qri::create_target(q, attachments, "");
        if (!ctx->main_render_target) return fail();
    }
    if (ctx->verbose) {
        print_line("main_render = ", address(ctx->main_render));
        print_line("main_render_target = ", address(ctx->main_render_target));
        print_line("Creating terrain_ctx.main_renderHDR");
    }

    ctx->renderHDR_index = 0;
    for (qri::Texture*& hdr : ctx->renderHDR) {
        hdr = qri::create_texture(q, width, height, F::RGBA_F32, U::STATIC, 1, "Terrain: Main render HDR");
        if (!hdr) return fail();
    }

    // Half the viewport, at least 2 x 2; a chain of six levels once a side exceeds 64.
    const u32 bloom_width = std::max((u32)ctx->viewport_size[0] / 2, 2u);
    const u32 bloom_height = std::max((u32)ctx->viewport_size[1] / 2, 2u);
    const u32 bloom_levels = bloom_width > 64 || bloom_height > 64 ? 6 : 1;
    const char* bloom_labels[] = {"Terrain: Bloom 0", "Terrain: Bloom 1"};
    for (usize i = 0; i < ctx->bloom.size(); ++i) {
        ctx->bloom[i] = qri::create_texture(q, bloom_width, bloom_height, F::RGBA_F32, U::STATIC, bloom_levels,
                                            bloom_labels[i]);
        if (!ctx->bloom[i]) return fail();
    }
    if (ctx->verbose) {
        print_line("renderHDR[0] = ", address(ctx->renderHDR[0]));
        print_line("renderHDR[1] = ", address(ctx->renderHDR[1]));
        print_line("Init capture");
    }

    if (!capture_init(&ctx->capture, q, ctx->qam_ctx, {ctx->work_resolution[0], ctx->work_resolution[1]})) {
        capture_fini(&ctx->capture);
        return fail();
    }

    ctx->accumulation_index = 0;
    ctx->accumulation_count = 0;

    if (ctx->verbose) print_line("Creating Dummies");
    const u32 work_width = ctx->work_resolution[0], work_height = ctx->work_resolution[1];
    ctx->dummy_color = qri::create_texture(q, work_width, work_height, F::RGBA_F32, U::ATTACHMENT, 1, "Import/Export: dummy");
    if (!ctx->dummy_color) return fail();
    ctx->dummy_depth = qri::create_texture(q, work_width, work_height, F::D32F, U::ATTACHMENT, 1, "Import/Export: dummy");
    if (!ctx->dummy_depth) return fail();
    {
        const qri::Target_Attachment attachments[] = {{ctx->dummy_color, 0, std::nullopt},
                                                      {ctx->dummy_depth, 0, std::nullopt}};
        ctx->dummy_target = qri::create_target(q, attachments, "");
        if (!ctx->dummy_target) return fail();
    }
    if (ctx->verbose) print_line("Terrain_init_textures all good");
}

void terrain_fini_textures(Terrain_Context* ctx) {
    ctx->drawn_inputs_valid = false;
    release(ctx->dummy_target);
    release(ctx->dummy_depth);
    release(ctx->dummy_color);
    release(ctx->main_render_target);
    release(ctx->main_render);
    release(ctx->renderHDR[0]);
    release(ctx->renderHDR[1]);
    release(ctx->bloom[0]);
    release(ctx->bloom[1]);
    capture_fini(&ctx->capture);
    if (ctx->verbose) print_line("Terrain_fini_textures all good");
}

}  // namespace relvyn::terrain
