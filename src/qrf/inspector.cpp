// The texture inspector's renderer: objects, resize, the frame's draws and single-texel reads.
#include "qrf/inspector.h"

#include <cstring>

#include "qri/command.h"
#include "qri/context.h"
#include "qri/program.h"
#include "qri/record.h"
#include "qri/staging.h"
#include "qri/technique.h"
#include "qri/texture.h"
#include "qrf/uniform_words.h"

namespace qrf {

namespace {

constexpr const char* TECHNIQUE = "inspector";
constexpr const char* KIND_CONFIGURATIONS[INSPECTOR_KIND_COUNT] = {"FOR_2D", "FOR_3D", "FOR_CM"};

// Positions of the view uniforms in the technique: after its 70 samplers (69 sources and the blit's).
enum : usize {
    U_TRANSFORM = 70,
    U_SLICE = 71,
    U_CHANNEL_INDICES = 72,
    U_RANGE_R = 73,
    U_RANGE_G = 74,
    U_RANGE_B = 75,
    U_CLIP_PLANES = 76,
};

const qri::Color_RGBA OPAQUE_BLACK{0, 0, 0, 1};

qri::Sampler_State nearest_sampler(u64 mip_filter) {
    qri::Sampler_State s{};
    s.mip_filter = mip_filter;
    s.wrap_s = s.wrap_t = s.wrap_r = 2;
    s.min_lod = 0;
    s.max_lod = 1000;
    return s;
}

void clear(qri::Target* target, const qri::Color_RGBA& color) {
    const u32 draw_buffers[] = {0};
    const qri::Color_RGBA colors[] = {color};
    qri::clear_target(target, draw_buffers, qri::attachment_bit(qri::Target_Attachment_Kind::COLOR0), colors);
}

qri::Program* ready(qri::Context* ctx, qri::Technique_Program* tp) {
    if (!tp) return nullptr;
    const qri::Program_Evaluation e = qri::technique_program_evaluate(ctx, *tp);
    return e.ready ? e.program : nullptr;
}

template <usize N>
void write_floats(qri::Program* program, usize position, const std::array<f32, N>& values) {
    std::array<u32, N> words;
    std::memcpy(words.data(), values.data(), sizeof words);
    detail::write_uniform(program, position, words, true);
}

template <usize N>
void write_ints(qri::Program* program, usize position, const std::array<i32, N>& values) {
    std::array<u32, N> words;
    std::memcpy(words.data(), values.data(), sizeof words);
    detail::write_uniform(program, position, words, false);
}

// Gives back the staging memory of the read in flight and forgets the read.
void abandon_read(Inspector* in) {
    if (in->read_transfer) qri::release_transfer(in->read_transfer);
    in->read_transfer = nullptr;
    in->read_promise = nullptr;
    in->read_value = {};
    in->read_staging = {};
    in->read_pixel = {};
    in->read_level = 0;
}

// The view and display textures and targets at `size`; false at the first that cannot be made.
bool make_objects(Inspector* in, std::array<u32, 2> size) {
    using F = qri::Texture_Format;
    const auto usage = qri::Texture_Usage::ATTACHMENT;
    in->texture = qri::create_texture(in->ctx, size[0], size[1], F::RGBA_F32, usage, 1, "Inspector");
    if (!in->texture) return false;
    {
        const qri::Target_Attachment attachments[] = {{in->texture, 0, std::nullopt}};
        in->target = qri::create_target(in->ctx, attachments, "Inspector");
        if (!in->target) return false;
    }
    in->display_texture = qri::create_texture(in->ctx, size[0], size[1], F::RGBA_UNORM8, usage, 1, "Inspector Display");
    if (!in->display_texture) return false;
    const qri::Target_Attachment attachments[] = {{in->display_texture, 0, std::nullopt}};
    in->display_target = qri::create_target(in->ctx, attachments, "Inspector Display");
    return in->display_target != nullptr;
}

void destroy_objects(Inspector* in) {
    if (in->target) qri::destroy_target(in->target);
    if (in->texture) qri::destroy_texture(in->texture);
    if (in->display_target) qri::destroy_target(in->display_target);
    if (in->display_texture) qri::destroy_texture(in->display_texture);
    in->target = nullptr;
    in->texture = nullptr;
    in->display_target = nullptr;
    in->display_texture = nullptr;
}

// Takes the result of a finished read: the texel's 16 bytes, or opaque black when the read failed.
void collect_read(Inspector* in) {
    if (!in->read_promise) return;
    u8 expected = qri::READY;
    if (in->read_promise->compare_exchange(expected, qri::CONSUMED)) {
        const qri::Texture* t = in->texture;
        const u64 level = in->read_level;
        if (t && level < (u64)t->level_count) {
            const qri::Texture_Level& l = t->levels[level];
            const u64 offset = l.offset + ((u64)in->read_pixel[1] * l.extent[0] + (u64)in->read_pixel[0]) *
                                              qri::bits_per_pixel[(usize)t->format] / 8;
            if (offset + sizeof in->read_value <= in->read_staging.size())
                std::memcpy(in->read_value.data(), in->read_staging.data() + offset, sizeof in->read_value);
        }
    } else {
        expected = qri::FAILED;
        if (!in->read_promise->compare_exchange(expected, qri::CONSUMED)) return;  // still in flight
        in->read_value = {0, 0, 0, 1};
    }
    // The consumed promise and its transfer go back to the render interface with the next frame.
    in->read_promise = nullptr;
    in->read_transfer = nullptr;
    in->read_staging = {};
}

}  // namespace

bool inspector_init(Inspector* inspector, qri::Context* ctx, std::array<u32, 2> size) {
    Inspector* in = inspector;
    in->ctx = ctx;
    auto fail = [&] {
        inspector_fini(in);
        return false;
    };
    if (!make_objects(in, size)) return fail();

    qri::Technique* technique = qri::find_technique(ctx, TECHNIQUE);
    if (!technique) return fail();
    for (usize kind = 0; kind < INSPECTOR_KIND_COUNT; ++kind) {
        qri::Technique_Configuration* configuration = technique->configurations.lookup(KIND_CONFIGURATIONS[kind]);
        if (!configuration) return fail();
        for (usize f = 0; f < (usize)qri::TEXTURE_FORMAT_COUNT; ++f) {
            in->programs[f][kind] = qri::technique_configuration_get_program(*configuration, f);
            if (!in->programs[f][kind]) return fail();
        }
    }
    qri::Technique_Configuration* blit = technique->configurations.lookup("FOR_BLIT");
    if (!blit) return fail();
    in->blit_program = qri::technique_configuration_get_program(*blit, 0);
    if (!in->blit_program) return fail();
    return true;
}

void inspector_resize(Inspector* inspector, std::array<u32, 2> size) {
    Inspector* in = inspector;
    if (!in->ctx || (in->target && in->target->size[0] == size[0] && in->target->size[1] == size[1])) return;
    abandon_read(in);  // a read in flight is cancelled and the value goes back to zero
    // The new four are made first: when one cannot be made (a size past the render interface's limits)
    // the ones made are dropped and the old four stay, so the view keeps its image and the next frame
    // tries again.
    Inspector fresh;
    fresh.ctx = in->ctx;
    if (!make_objects(&fresh, size)) {
        destroy_objects(&fresh);
        return;
    }
    destroy_objects(in);
    in->texture = fresh.texture;
    in->target = fresh.target;
    in->display_texture = fresh.display_texture;
    in->display_target = fresh.display_target;
}

void inspector_render(Inspector* inspector, qri::Texture* texture, const Inspector_View& view) {
    Inspector* in = inspector;
    if (!in->target || !in->display_target) return;
    // The inspector never shows itself: the view would feed back into itself.
    if (!texture || texture == in->texture || texture == in->display_texture) {
        clear(in->display_target, OPAQUE_BLACK);
        return;
    }
    collect_read(in);

    usize kind = 0;
    switch (texture->kind) {
    case qri::Texture_Kind::TEXTURE_1D: clear(in->display_target, OPAQUE_BLACK); return;
    case qri::Texture_Kind::TEXTURE_2D: kind = 0; break;
    case qri::Texture_Kind::TEXTURE_3D: kind = 1; break;
    case qri::Texture_Kind::TEXTURE_CM: kind = 2; break;
    }
    const usize format = (usize)texture->format;
    qri::Program* program = format < in->programs.size() ? ready(in->ctx, in->programs[format][kind]) : nullptr;
    if (!program) {
        clear(in->display_target, OPAQUE_BLACK);
        return;
    }

    detail::samplers_to_unit_zero(program);
    write_floats(program, U_TRANSFORM, view.transform);
    write_ints(program, U_SLICE, view.slice);
    write_ints(program, U_CHANNEL_INDICES, view.channel_indices);
    write_floats(program, U_RANGE_R, view.range_r);
    write_floats(program, U_RANGE_G, view.range_g);
    write_floats(program, U_RANGE_B, view.range_b);
    write_floats(program, U_CLIP_PLANES, INSPECTOR_CLIP_PLANES);

    const u32 width = in->target->size[0], height = in->target->size[1];
    qri::Draw_State state = qri::default_draw_state;
    state.viewports[0] = {0, 0, (f32)width, (f32)height};
    const u32 draw_buffers[] = {0};
    clear(in->target, qri::Color_RGBA{0, 0, 0, 0});
    {
        // Nearest texels of the level the shader names, never filtered.
        const qri::Texture_Descriptor textures[] = {{texture, nearest_sampler(1)}};
        qri::draw(in->target, program, draw_buffers, 6, 0, state, qri::Vertex_Input{}, {}, textures);
    }

    qri::Program* blit = ready(in->ctx, in->blit_program);
    if (!blit) {
        clear(in->display_target, OPAQUE_BLACK);
        return;
    }
    detail::samplers_to_unit_zero(blit);
    const qri::Texture_Descriptor textures[] = {{in->texture, nearest_sampler(0)}};
    qri::draw(in->display_target, blit, draw_buffers, 3, 0, state, qri::Vertex_Input{}, {}, textures);
}

void inspector_read(Inspector* inspector, std::array<i32, 2> position, u64 level) {
    Inspector* in = inspector;
    if (in->read_promise || !in->texture) return;
    const qri::Texture* t = in->texture;
    if (level >= (u64)t->level_count) return;
    const qri::Texture_Level& l = t->levels[level];
    const i32 x = position[0], y = position[1];
    if (x < 0 || y < 0 || (u64)x >= l.extent[0] || (u64)y >= l.extent[1]) return;

    const qri::Transfer_Memory memory = qri::create_texture_transfer(in->texture);
    if (!memory.transfer) return;
    qri::Texture_Subregion region;
    region.level = level;
    region.offset[0] = (u32)x;
    region.offset[1] = (u32)y;
    region.size[0] = region.size[1] = region.size[2] = 1;
    const qri::Transfer_Result download = qri::download_texture_region(in->texture, memory.transfer, region);
    if (!download.ok) {
        qri::release_transfer(memory.transfer);
        return;
    }
    in->read_transfer = memory.transfer;
    in->read_staging = memory.bytes;
    in->read_promise = download.promise;
    in->read_pixel = {x, y};
    in->read_level = level;
}

void inspector_fini(Inspector* inspector) {
    // A read still in flight gives its staging memory back; the render interface reclaims the transfer
    // once its download is done.
    if (inspector->read_promise) abandon_read(inspector);
    destroy_objects(inspector);
    *inspector = Inspector{};
}

}  // namespace qrf
