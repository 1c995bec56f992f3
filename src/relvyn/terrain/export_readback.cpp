// The mesh export's readback and its hand-off to the job. On the GPU the export node's heightmap (and
// colour) input is resampled into RGBA_F32 grids at the heightmap's size: (normal, height) per texel for
// a flat terrain; for a planet a latitude-longitude grid at texel corners holding (normal, radius). The
// grids are downloaded, copied into the item once the downloads completed, and the mesh export job
// (`write_planet`) is queued on the task system. Main thread only.
#include <bit>

#include "core/log.h"
#include "qri/command.h"
#include "qri/program.h"
#include "qri/record.h"
#include "qri/staging.h"
#include "qri/texture.h"
#include "qts/qts.h"
#include "relvyn/terrain/engine.h"
#include "relvyn/terrain/export.h"
#include "relvyn/terrain/export_mesh.h"

namespace relvyn {

namespace {

constexpr u64 TEXEL_BYTES = 16;  // four f32

const qri::Uniform* uniform_named(const qri::Program* program, std::string_view name) {
    for (const qri::Uniform& u : program->uniforms)
        if (u.name == name && u.register_ >= 0) return &u;
    return nullptr;
}

void set_bool(qri::Program* p, std::string_view name, bool v) {
    if (const qri::Uniform* u = uniform_named(p, name)) terrain::write_uniform_bool(p, *u, v);
}

void set_float(qri::Program* p, std::string_view name, f32 v) {
    if (const qri::Uniform* u = uniform_named(p, name)) {
        const u32 words[] = {std::bit_cast<u32>(v)};
        terrain::write_uniform_words(p, *u, words, true);
    }
}

// Texture slot n is texture descriptor n and image slot n image descriptor n: the heightmap first, the
// colour second. Names a program does not have are skipped.
void set_units(qri::Program* p) {
    for (const auto& [name, unit] : {std::pair<std::string_view, i32>{"u_heightmap", 0}, {"u_color", 1},
                                     {"u_output", 0}, {"u_output_color", 1}})
        if (const qri::Uniform* u = uniform_named(p, name)) terrain::write_uniform_int(p, *u, unit);
}

// Linear filtering, no mipmaps, levels of detail 0 to 1000; clamped to the edge for a flat terrain,
// repeated for a planet.
qri::Texture_Descriptor sampled(qri::Texture* t, bool planet) {
    qri::Texture_Descriptor d{};
    d.texture = t;
    d.sampler.min_filter = d.sampler.mag_filter = 1;
    d.sampler.mip_filter = 0;
    d.sampler.wrap_s = d.sampler.wrap_t = d.sampler.wrap_r = planet ? 0 : 2;
    d.sampler.min_lod = 0;
    d.sampler.max_lod = 1000;
    d.sampler.linear = false;
    return d;
}

qri::Image_Descriptor written(qri::Texture* t) {
    qri::Image_Descriptor d{};
    d.texture = t;
    d.level = 0;
    d.access.access = qri::VALUE_ACCESS_WRITE;
    return d;
}

// One pass: two descriptors of each kind with colour, else one (the heightmap's).
bool pass(qri::Program* program, qri::Texture* height_in, qri::Texture* color_in, qri::Texture* height_out,
          qri::Texture* color_out, bool planet, std::array<u32, 3> groups) {
    if (!program) return false;
    set_units(program);
    const bool color = color_in && color_out;
    const qri::Texture_Descriptor textures[2] = {sampled(height_in, planet), sampled(color ? color_in : height_in, planet)};
    const qri::Image_Descriptor images[2] = {written(height_out), written(color ? color_out : height_out)};
    const usize n = color ? 2 : 1;
    return qri::dispatch(program, {}, std::span(images, n), std::span(textures, n), groups);
}

// Records a download of the texture into the transfer and adds its promise to the item's.
bool download(Export_Item_Mesh* item, qri::Texture* texture, qri::Transfer* transfer) {
    const qri::Transfer_Result r = export_download(texture, transfer);
    if (!r.ok) return false;
    qri::promise_group_add(&item->promises, r.promise);
    return true;
}

struct Made {
    std::array<qri::Texture*, 2> heights{};
    std::array<qri::Texture*, 2> colors{};
    std::array<qri::Transfer_Memory, 2> transfers{};

    // Everything made so far goes back: the transfers, then the colour and the height textures.
    void release() {
        for (qri::Transfer_Memory& m : transfers)
            if (m.transfer) qri::release_transfer(m.transfer);
        for (qri::Texture* t : colors)
            if (t) qri::destroy_texture(t);
        for (qri::Texture* t : heights)
            if (t) qri::destroy_texture(t);
    }
};

}  // namespace

bool mesh_item_programs_ready(Export_Item_Mesh* item) {
    Export_Context* ctx = item->ctx;
    if (!ctx) return false;
    if (!item->planet) return export_config_program(ctx, ctx->mesh_config, CAPTURE_MESH_HEIGHTMAP) != nullptr;
    return export_config_program(ctx, ctx->mesh_config, CAPTURE_MESH_PLANET) &&
           export_config_program(ctx, ctx->normal_config, 0) && export_config_program(ctx, ctx->resample_config, 0);
}

bool mesh_item_process(graph::Node* node, Export_Item_Mesh* item, std::string_view* reason) {
    std::string_view ignored;
    std::string_view& why = reason ? *reason : ignored;
    Export_Context* ctx = item->ctx;
    qri::Texture* heightmap = export_linked_texture(node, 0);
    if (!heightmap) {
        why = "no input texture";
        return false;
    }
    qri::Texture* color = export_linked_texture(node, 1);
    const u32 w = heightmap->extent[0], h = heightmap->extent[1];

    // Every GPU object first; on any failure what was made goes back and the item stays as it was.
    Made made;
    bool ok = true;
    for (qri::Texture*& t : made.heights) {
        t = ok ? qri::create_texture(ctx->qri_ctx, w, h, qri::Texture_Format::RGBA_F32, qri::Texture_Usage::STATIC, 1,
                                     "Export: Normal & Height")
               : nullptr;
        ok = ok && t;
    }
    if (ok) {
        made.transfers[0] = qri::create_texture_transfer(made.heights[0]);
        ok = made.transfers[0].transfer != nullptr;
    }
    if (ok && color) {
        for (qri::Texture*& t : made.colors) {
            t = ok ? qri::create_texture(ctx->qri_ctx, w, h, qri::Texture_Format::RGBA_F32, qri::Texture_Usage::STATIC,
                                         1, "Export: Color")
                   : nullptr;
            ok = ok && t;
        }
        if (ok) {
            made.transfers[1] = qri::create_texture_transfer(made.colors[0]);
            ok = made.transfers[1].transfer != nullptr;
        }
    }
    if (!ok) {
        made.release();
        why = "GPU objects unavailable";
        return false;
    }

    item->size = {w, h};
    item->height_textures = made.heights;
    item->color_textures = made.colors;
    item->transfers = {made.transfers[0].transfer, made.transfers[1].transfer};
    item->transfer_data = {made.transfers[0].bytes, made.transfers[1].bytes};

    const std::array<u32, 3> groups{(w + 7) >> 3, (h + 7) >> 3, 1};
    const bool has_color = color != nullptr;
    bool recorded = false;
    if (!item->planet) {
        qri::Program* p = export_config_program(ctx, ctx->mesh_config, CAPTURE_MESH_HEIGHTMAP);
        if (p) set_bool(p, "u_has_color", has_color);
        recorded = pass(p, heightmap, color, made.heights[0], made.colors[0], false, groups) &&
                   download(item, made.heights[0], made.transfers[0].transfer) &&
                   (!has_color || download(item, made.colors[0], made.transfers[1].transfer));
    } else {
        qri::Program* a = export_config_program(ctx, ctx->mesh_config, CAPTURE_MESH_PLANET);
        qri::Program* b = export_config_program(ctx, ctx->normal_config, 0);
        qri::Program* c = export_config_program(ctx, ctx->resample_config, 0);
        if (a) set_bool(a, "u_has_color", has_color);
        if (b) set_float(b, "u_displacement", item->displacement);
        if (c) {
            set_bool(c, "u_has_color", has_color);
            set_float(c, "u_radius", item->radius);
            set_float(c, "u_displacement", item->displacement);
            set_bool(c, "u_srgb", item->srgb);
        }
        recorded = pass(a, heightmap, color, made.heights[0], made.colors[0], true, groups) &&
                   pass(b, made.heights[0], nullptr, made.heights[1], nullptr, true, groups) &&
                   pass(c, made.heights[1], made.colors[0], made.heights[0], made.colors[1], true, groups) &&
                   download(item, made.heights[0], made.transfers[0].transfer) &&
                   (!has_color || download(item, made.colors[1], made.transfers[1].transfer));
    }
    // A pass or download that was not recorded would leave the grids unfilled: nothing of them may be
    // written. The item keeps its objects, which its release gives back.
    if (!recorded) {
        why = "readback not recorded";
        return false;
    }
    return true;
}

void mesh_export_process(graph::Node* node, Export_Item_Mesh* item) {
    if (!mesh_item_programs_ready(item)) return;  // not built yet: ask again next frame
    std::string_view reason;
    if (mesh_item_process(node, item, &reason)) {
        item->status.store(Export_Status::Downloading);
        return;
    }
    export_item_fail(item, reason);
}

void mesh_export_download(Export_Item_Mesh* item) {
    // The downloads were seen complete: their promises are consumed and the next frame execution
    // reclaims the transfers. Their bytes are copied now, before that.
    for (usize i = 0; i < 2; ++i) {
        item->data[i].assign(reinterpret_cast<const char*>(item->transfer_data[i].data()), item->transfer_data[i].size());
        item->transfers[i] = nullptr;
        item->transfer_data[i] = {};
    }

    // The job reads w·h samples of each buffer: a shorter one (a smaller staging slice than the grid)
    // would be read past its end.
    const u64 bytes = TEXEL_BYTES * item->size[0] * item->size[1];
    const bool color = !item->data[1].empty();
    if (item->data[0].size() < bytes || (color && item->data[1].size() < bytes)) {
        export_item_fail(item, "read-back data shorter than the grid");
        return;
    }
    item->data[0].resize(bytes);
    if (color) item->data[1].resize(bytes);

    qts::Context* tasks = item->ctx ? item->ctx->qts_ctx : nullptr;
    if (!tasks) {
        export_item_fail(item, "mesh export unavailable");
        return;
    }
    qts::queue(*tasks, write_planet, item);
}

}  // namespace relvyn
