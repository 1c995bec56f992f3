// The export driver: once per frame every export item moves on by at most one state. Image items are
// copied on the GPU into the file's pixel layout, downloaded, and handed to the asset system's writer;
// mesh items go through the mesh branch the mesh export installs. Finished items clear their node's
// `exporting` flag and are released. An item that ends without its file says why in one error line.
#include <time.h>

#include <bit>
#include <mutex>

#include "core/log.h"
#include "core/type_info.h"
#include "graph/graph.h"
#include "qio/replace_file.h"
#include "qri/context.h"
#include "qri/program.h"
#include "qri/record.h"
#include "qri/staging.h"
#include "qri/texture.h"
#include "relvyn/app/app.h"
#include "relvyn/app/loop.h"
#include "relvyn/app/terrain_frame.h"
#include "relvyn/nodes/node.h"
#include "relvyn/terrain/engine.h"
#include "relvyn/terrain/export.h"
#include "relvyn/terrain/terrain.h"

namespace relvyn {

namespace {

i64 raw_monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return i64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Seconds since the item's tick, which then moves to now (0 when there was no tick).
f64 take_phase_seconds(Export_Item* item) {
    const i64 now = raw_monotonic_ns();
    const i64 elapsed = item->tick == 0 ? 0 : now - item->tick;
    item->tick = now;
    return f64(elapsed / 1000000000) + f64(elapsed % 1000000000) / 1000000000.0;
}

graph::Node* find_node(terrain::Terrain_Context* terrain, u64 id) {
    if (!terrain || !terrain->graph_ctx) return nullptr;
    for (graph::Node* n : terrain->graph_ctx->nodes)
        if (n && n->id == id) return n;
    return nullptr;
}

const qri::Uniform* uniform_named(const qri::Program* program, std::string_view name) {
    for (const qri::Uniform& u : program->uniforms)
        if (u.name == name && u.register_ >= 0) return &u;
    return nullptr;
}

void set_int(qri::Program* p, std::string_view name, i32 v) {
    if (const qri::Uniform* u = uniform_named(p, name)) terrain::write_uniform_int(p, *u, v);
}

// The copy's uniform values and sampler and image units; names the variant lacks are skipped.
void set_copy_uniforms(qri::Program* p, const Export_Item_Image* item, const std::array<f32, 4>& mask) {
    if (const qri::Uniform* u = uniform_named(p, "u_size")) {
        const u32 words[] = {item->size[0], item->size[1]};
        terrain::write_uniform_words(p, *u, words, false);
    }
    if (const qri::Uniform* u = uniform_named(p, "u_enabled_channels")) {
        const u32 words[] = {std::bit_cast<u32>(mask[0]), std::bit_cast<u32>(mask[1]), std::bit_cast<u32>(mask[2]),
                             std::bit_cast<u32>(mask[3])};
        terrain::write_uniform_words(p, *u, words, true);
    }
    // The two flags are bools that share one register word: each owns its own bit.
    if (const qri::Uniform* u = uniform_named(p, "u_alpha")) terrain::write_uniform_bool(p, *u, item->flags & ALPHA);
    if (const qri::Uniform* u = uniform_named(p, "u_srgb")) terrain::write_uniform_bool(p, *u, item->flags & SRGB);
    const char* split[] = {"u_input_split_r", "u_input_split_g", "u_input_split_b", "u_input_split_a"};
    for (i32 i = 0; i < 4; ++i) set_int(p, split[i], i);
    for (const char* n : {"u_input_r_f32", "u_input_rgba_f16", "u_input_r_unorm16", "u_input_rgba_unorm16"})
        set_int(p, n, 0);
    for (const char* n : {"u_output_r_unorm16", "u_output_rgba_unorm16", "u_output_r_f32", "u_output_rgba_f32",
                          "u_output_r_unorm8", "u_output_rgba_unorm8", "u_output_r_f16", "u_output_rgba_f16"})
        set_int(p, n, 0);
}

// Inputs are read with linear filtering, clamped to the edge, from level 0 only.
qri::Texture_Descriptor input_binding(qri::Texture* t) {
    qri::Texture_Descriptor d{};
    d.texture = t;
    d.sampler.min_filter = d.sampler.mag_filter = 1;
    d.sampler.mip_filter = 0;
    d.sampler.wrap_s = d.sampler.wrap_t = d.sampler.wrap_r = 2;
    return d;
}

// Polls the item's promises, remembering a failed one; true once none is pending.
bool downloads_finished(Export_Item* item) {
    qri::Promise_Group& g = item->promises;
    std::lock_guard lock(g.mutex);
    usize i = 0;
    while (i < g.promises.size()) {
        const qri::Promise_Result r = qri::promise_poll(g.promises[i]);
        if (r == qri::Promise_Result::PENDING) {
            ++i;
            continue;
        }
        if (r == qri::Promise_Result::FAILED) item->download_failed = true;
        g.promises.erase(g.promises.begin() + (isize)i);
    }
    return g.promises.empty();
}

Export_Mesh_Branch mesh_branch{mesh_export_process, mesh_export_download};

}  // namespace

qri::Transfer_Result export_download(qri::Texture* texture, qri::Transfer* transfer) {
    if (!texture) return {};
    qri::Texture_Subregion region;
    region.size[0] = texture->levels[0].extent[0];
    region.size[1] = texture->levels[0].extent[1];
    region.size[2] = 1;
    return qri::download_texture_region(texture, transfer, region);
}

namespace {

// ---- Image items ------------------------------------------------------------------------------------

void image_item_process(graph::Node* node, Export_Item_Image* item) {
    Export_Context* ctx = item->ctx;
    if (!image_item_get_program(item)) return;  // not built yet: ask again next frame

    const bool split = item->flags & INPUT_SPLIT;
    const usize n = split ? 4 : 1;
    std::array<qri::Texture*, 4> inputs{};
    qri::Texture* reference = nullptr;
    for (usize k = 0; k < n; ++k) {
        inputs[k] = export_linked_texture(node, k);
        if (!reference) reference = inputs[k];
    }
    if (!reference) {
        export_item_fail(item, "no input texture");
        return;
    }
    std::array<f32, 4> mask = split ? std::array<f32, 4>{0, 0, 0, 0} : std::array<f32, 4>{1, 1, 1, 1};
    std::array<qri::Texture_Descriptor, 4> bindings{};
    for (usize k = 0; k < n; ++k) {
        if (inputs[k]) {
            bindings[k] = input_binding(inputs[k]);
            mask[k] = 1;
        } else {
            bindings[k] = input_binding(reference);
        }
    }

    qri::Texture* texture = qri::create_texture(ctx->qri_ctx, item->size[0], item->size[1], item->texture_format,
                                                qri::Texture_Usage::STATIC, 1, "Export: Copy");
    if (!texture) {
        export_item_fail(item, "GPU objects unavailable");
        return;
    }
    const qri::Transfer_Memory memory = qri::create_texture_transfer(texture);
    if (!memory.transfer) {
        qri::destroy_texture(texture);
        export_item_fail(item, "GPU objects unavailable");
        return;
    }
    item->texture = texture;
    item->transfer = memory.transfer;
    item->transfer_data = memory.bytes;

    bool copied = false;
    const bool begun = qri::debug_begin(ctx->qri_ctx, -1, "Export: Copy");
    if (begun) {
        if (qri::Program* program = image_item_get_program(item)) {
            set_copy_uniforms(program, item, mask);
            qri::Image_Descriptor images[1] = {};
            images[0].texture = texture;
            images[0].level = 0;
            images[0].access.access = qri::VALUE_ACCESS_WRITE;
            copied = qri::dispatch(program, {}, images, std::span(bindings.data(), n),
                                   {(item->size[0] + 7) / 8, (item->size[1] + 7) / 8, 1});
        }
    }
    qri::debug_end(ctx->qri_ctx, begun);
    // A copy that was never recorded leaves the texture unfilled: nothing of it may be written.
    if (!copied) {
        export_item_fail(item, "copy not recorded");
        return;
    }

    const qri::Transfer_Result download = export_download(texture, memory.transfer);
    if (!download.ok) {
        export_item_fail(item, "download failed");
        return;
    }
    qri::promise_group_add(&item->promises, download.promise);
    item->status.store(Export_Status::Downloading);
}

void image_item_write(Export_Item_Image* item) {
    // The download was seen complete: its promise is consumed, and the next frame execution reclaims
    // the transfer with it. The staging bytes stay valid for the rest of this pass.
    item->transfer = nullptr;
    const std::span<u8> bytes = item->transfer_data;
    item->transfer_data = {};

    if (item->writer.empty()) {
        export_item_fail(item, "unsupported extension");
        return;
    }
    const qam::Image_Size size{item->size[0], item->size[1]};
    const u64 layer_bytes = qam::image_layer_byte_size(item->image_format, size);
    qam::Image* image = qam::image_new(item->filename);
    if (!image) {
        export_item_fail(item, "no memory for the image");
        return;
    }
    if (bytes.size() < layer_bytes ||
        !qam::image_add_layer(image, "main", item->image_format, size, bytes.first((usize)layer_bytes),
                              qam::Layer_Data_Mode::COPY)) {
        qam::image_free(image);
        export_item_fail(item, "no memory for the image");
        return;
    }
    item->resource = qam::write_file(item->ctx->qam_ctx, item->filename, item->writer, image, 0);
    qam::image_free(image);  // the request works on its own copy
    if (!item->resource) export_item_fail(item, "write failed (no request)");
}

void image_item_check_write(Export_Item_Image* item) {
    if (!item->resource) {
        item->status.store(Export_Status::Done);
        return;
    }
    const qam::Status status = qam::resource_status(item->resource);
    if (status == qam::Status::PENDING) return;
    const i32 error = qam::resource_error(item->resource);
    qam::dispose(item->resource);
    item->resource = nullptr;
    if (status == qam::Status::COMPLETED) {
        item->status.store(Export_Status::Done);
        return;
    }
    // The system's reason when the file could not be opened or written (a full disk is not a malformed
    // file); the request's status otherwise.
    if (error != 0) {
        export_item_fail(item, fmt::format("write failed: {}", qio::error_reason(error)));
        return;
    }
    const std::string_view name = core::enum_to_name(status).value_or("unknown");
    export_item_fail(item, fmt::format("write failed ({})", name));
}

// ---- One item -----------------------------------------------------------------------------------------

void processing(terrain::Terrain_Context* terrain, Export_Item* item) {
    graph::Node* node = find_node(terrain, item->node_id);
    if (!node) {
        export_item_fail(item, "node deleted");
        return;
    }
    // The copy waits until what feeds the node has been computed: whether or not the view ever showed
    // it, and whatever was edited since, the file holds the inputs' results. The terrain update pulls
    // them meanwhile.
    if (!terrain::terrain_inputs_settled(node)) {
        if (terrain) terrain->export_waiting_nodes.push_back(node->id);
        return;
    }
    switch (item->variant) {
    case Export_Variant::Image: image_item_process(node, static_cast<Export_Item_Image*>(item)); break;
    case Export_Variant::Mesh:
        if (mesh_branch.process) mesh_branch.process(node, static_cast<Export_Item_Mesh*>(item));
        else export_item_fail(item, "mesh export unavailable");
        break;
    default: item->status.store(Export_Status::Done); break;
    }
}

void downloading(Export_Item* item) {
    if (!downloads_finished(item)) return;
    core::log_debug("Download: {} seconds", take_phase_seconds(item));
    item->status.store(Export_Status::Writing);

    if (item->variant == Export_Variant::Image) {
        auto* image = static_cast<Export_Item_Image*>(item);
        if (item->download_failed) {
            // The failed promise was consumed too: the transfer goes back with it.
            image->transfer = nullptr;
            image->transfer_data = {};
            export_item_fail(item, "download failed");
            return;
        }
        image_item_write(image);
    } else if (item->variant == Export_Variant::Mesh) {
        auto* mesh = static_cast<Export_Item_Mesh*>(item);
        if (item->download_failed || !mesh_branch.download) {
            // The polled promises were consumed: the frame reclaims their transfers.
            mesh->transfers = {};
            mesh->transfer_data = {};
            export_item_fail(item, item->download_failed ? "download failed" : "mesh export unavailable");
            return;
        }
        mesh_branch.download(mesh);
    }
}

// Releases a finished item and removes it from the items.
void done(Export_Context* ctx, terrain::Terrain_Context* terrain, usize index) {
    Export_Item* item = ctx->items[index];
    core::log_debug("Write: {} seconds", take_phase_seconds(item));
    // The mesh job cannot log from its worker: it left why no file was written in the item.
    if (item->variant == Export_Variant::Mesh) {
        const std::string& failure = static_cast<Export_Item_Mesh*>(item)->mesh_failure;
        if (!failure.empty()) {
            core::log_error("Export of '{}' failed: {}", item->filename, failure);
            item->failure = failure;
        }
    }
    // The node keeps what the user is told of a failure until its next export.
    if (graph::Node* node = find_node(terrain, item->node_id))
        nodes::finish_export(node, item->failure.empty() ? std::string() : export_failure_notice(item, item->failure));
    export_item_fini(item);
    ctx->items.erase(ctx->items.begin() + (isize)index);
    // An export frees at once what it took (read-back copies, meshes, file text, encoded images): the
    // heap would keep those pages for the rest of the run.
    core::heap_release_free_pages();
}

}  // namespace

qri::Texture* export_linked_texture(graph::Node* node, usize index) {
    if (!node || index >= node->inputs.size()) return nullptr;
    const graph::Input_Pin* pin = node->inputs[index];
    if (!pin || pin->links.empty()) return nullptr;
    const graph::Pin* out = pin->links[0];
    const nodes::Node* upstream = out ? nodes::terrain_node(out->parent) : nullptr;
    if (!upstream) return nullptr;
    for (const nodes::Texture_Data& d : upstream->textureData)
        if (d.pin.pin == out) return d.texture[(usize)(d.currentOutTexture & 1)];
    return nullptr;
}

void export_item_fail(Export_Item* item, std::string_view reason) {
    core::log_error("Export of '{}' failed: {}", item->filename, reason);
    item->failure = std::string(reason);
    item->status.store(Export_Status::Done);
}

std::string export_failure_notice(const Export_Item* item, std::string_view reason) {
    const bool mesh = item->variant == Export_Variant::Mesh;
    if (reason == "no input texture") return "Nothing exported: the node needs an input";
    if (reason == "unsupported extension") {
        if (item->filename.empty()) return "Nothing exported: choose a file name";
        return mesh ? "Nothing exported: the file name must end in .obj or .fbx"
                    : "Nothing exported: the file name needs an image extension";
    }
    // "write failed: <the system's reason>" ends the notice with that reason, as it ends the log's line.
    if (reason.starts_with("write failed: "))
        return fmt::format("Export failed: the file could not be written: {}", reason.substr(14));
    if (reason.starts_with("write failed")) return "Export failed: the file could not be written";
    return fmt::format("Export failed: {}", reason);
}

Export_Mesh_Branch set_export_mesh_branch(Export_Mesh_Branch branch) {
    const Export_Mesh_Branch previous = mesh_branch;
    mesh_branch = branch;
    return previous;
}

void export_update(Export_Context* ctx, terrain::Terrain_Context* terrain) {
    if (!ctx) return;
    if (terrain) terrain->export_waiting_nodes.clear();  // this pass lists the items that still wait
    for (usize i = 0; i < ctx->items.size(); ++i) {
        Export_Item* item = ctx->items[i];
        switch (item->status.load()) {
        case Export_Status::Processing: processing(terrain, item); break;
        case Export_Status::Downloading: downloading(item); break;
        case Export_Status::Writing:
            if (item->variant == Export_Variant::Image) image_item_check_write(static_cast<Export_Item_Image*>(item));
            break;
        case Export_Status::Done:
            done(ctx, terrain, i);
            --i;  // the next item moved into place i
            break;
        }
    }
}

void export_update(terrain::Terrain_Context* terrain) { export_update(&application().export_ctx, terrain); }

void export_forget_project(Export_Context* ctx) {
    if (!ctx) return;
    // Node ids start at 1: no node has the id 0.
    for (Export_Item* item : ctx->items) item->node_id = 0;
}

void install_export_hooks(App_Hooks& hooks) {
    hooks.export_item_fini = export_item_fini;
    export_update_proc = [](terrain::Terrain_Context* terrain) { export_update(terrain); };
    nodes::set_export_start_proc(export_start_proc, &application().export_ctx);
}

}  // namespace relvyn
