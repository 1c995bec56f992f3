// Viewport render textures: main, HDR and bloom renders, the capture state and the import and export
// dummies.
#include <algorithm>

#include "qrf/capture.h"
#include "relvyn/terrain/internal.h"
#include "relvyn/terrain/terrain.h"

namespace relvyn::terrain {

namespace {

const void* address(const void* handle) { return handle; }

using F = qri::Texture_Format;

struct Render_Shape {
    u32 width, height;
    F format;
    u32 levels;
};

// The sizes, formats and levels of the viewport render textures and of the capture and import/export
// textures, for a viewport and a work resolution.
struct Render_Shapes {
    Render_Shape main_render, hdr, bloom, capture, dummy_color, dummy_depth;
};
Render_Shapes render_shapes(std::array<i32, 2> viewport, std::array<u32, 3> work) {
    const u32 width = (u32)viewport[0], height = (u32)viewport[1];
    // Half the viewport, at least 2 x 2; a chain of six levels once a side exceeds 64.
    const u32 bloom_width = std::max((u32)viewport[0] / 2, 2u);
    const u32 bloom_height = std::max((u32)viewport[1] / 2, 2u);
    const u32 bloom_levels = bloom_width > 64 || bloom_height > 64 ? 6 : 1;
    return {
        {width, height, F::RGBA_UNORM8, 1},
        {width, height, F::RGBA_F32, 1},
        {bloom_width, bloom_height, F::RGBA_F32, bloom_levels},
        {work[0], work[1], qrf::CAPTURE_TEXTURE_FORMAT, 1},
        {work[0], work[1], F::RGBA_F32, 1},
        {work[0], work[1], F::D32F, 1},
    };
}

u64 bytes_of(const Render_Shape& s) { return qri::texture_storage_bytes(s.width, s.height, s.format, s.levels); }

}  // namespace

u64 capture_readback_bytes(std::array<u32, 3> work_resolution) {
    // The capture target's recorder reads its colour attachment, the capture texture, into a ring of buffers.
    const Render_Shape capture = render_shapes({}, work_resolution).capture;
    return u64(qri::DEFAULT_RECORDER_BUFFERS) * qri::texture_level_bytes(capture.width, capture.height, 1, capture.format);
}

u64 render_textures_bytes(std::array<i32, 2> viewport_size, std::array<u32, 3> work_resolution) {
    const Render_Shapes s = render_shapes(viewport_size, work_resolution);
    // Two HDR renders and two bloom renders.
    return bytes_of(s.main_render) + 2 * bytes_of(s.hdr) + 2 * bytes_of(s.bloom) + bytes_of(s.capture) +
           bytes_of(s.dummy_color) + bytes_of(s.dummy_depth);
}

void terrain_init_textures(Terrain_Context* ctx, std::array<i32, 2> size) {
    using U = qri::Texture_Usage;
    qri::Context* q = ctx->qri_ctx;
    auto fail = [ctx] { terrain_fini_textures(ctx); };
    auto create = [q](const Render_Shape& s, U usage, const char* label) {
        return qri::create_texture(q, s.width, s.height, s.format, usage, s.levels, label);
    };

    ctx->viewport_size = size;
    const Render_Shapes shapes = render_shapes(size, ctx->work_resolution);
    // A new image: nothing drawn before may be presented in it.
    ctx->drawn_inputs_valid = false;
    ctx->background_shown = false;

    if (ctx->verbose) print_line("Creating terrain_ctx.main_render & target");
    ctx->main_render = create(shapes.main_render, U::ATTACHMENT, "Terrain: Main render");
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
        hdr = create(shapes.hdr, U::STATIC, "Terrain: Main render HDR");
        if (!hdr) return fail();
    }

    const char* bloom_labels[] = {"Terrain: Bloom 0", "Terrain: Bloom 1"};
    for (usize i = 0; i < ctx->bloom.size(); ++i) {
        ctx->bloom[i] = create(shapes.bloom, U::STATIC, bloom_labels[i]);
        if (!ctx->bloom[i]) return fail();
    }
    if (ctx->verbose) {
        print_line("renderHDR[0] = ", address(ctx->renderHDR[0]));
        print_line("renderHDR[1] = ", address(ctx->renderHDR[1]));
        print_line("Init capture");
    }

    if (!capture_init(&ctx->capture, q, ctx->qam_ctx, {shapes.capture.width, shapes.capture.height})) {
        capture_fini(&ctx->capture);
        return fail();
    }

    ctx->accumulation_index = 0;
    ctx->accumulation_count = 0;

    if (ctx->verbose) print_line("Creating Dummies");
    ctx->dummy_color = create(shapes.dummy_color, U::ATTACHMENT, "Import/Export: dummy");
    if (!ctx->dummy_color) return fail();
    ctx->dummy_depth = create(shapes.dummy_depth, U::ATTACHMENT, "Import/Export: dummy");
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
    // The final render's pictures are of the image released here; downloads of it are not waited for.
    convergence_release(ctx->final_convergence);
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
