// Export items: creation and release of the common record, and the preparation of image items.
#include <time.h>

#include <cctype>

#include "core/log.h"
#include "qri/staging.h"
#include "qri/texture.h"
#include "relvyn/terrain/export.h"
#include "relvyn/terrain/terrain.h"

namespace relvyn {

namespace {

// Same clock as the driver's phase timer, which subtracts `tick` from its own reading; a different
// clock here would make the first logged duration meaningless. The raw clock is not slewed by time
// synchronization, so differences are plain elapsed time.
i64 raw_monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return i64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Maps an upper-cased extension, dot included, to the asset system's writer name and the output
// bits. The bits work as a pair: none is 16-bit unorm, `OUTPUT_HALF` alone is 8-bit unorm, both
// together are 16-bit float.
struct Extension_Row {
    std::string_view extension;
    std::string_view writer;
    u16 output_flags;
};

// The first matching row wins; ".PNG" is decided by png16 before the table is read.
constexpr Extension_Row EXTENSION_ROWS[] = {
    {".JPG", "JPG", OUTPUT_HALF},
    {".TGA", "TGA", OUTPUT_HALF},
    {".EXR", "EXR", OUTPUT_FLOAT | OUTPUT_HALF},
    {".HDR", "HDR", OUTPUT_FLOAT | OUTPUT_HALF},
    {".RAW", "RAW", 0},
    {".R16", "RAW", 0},
    {".R8", "RAW", OUTPUT_HALF},
};

// Unreal's landscape sizes for the power-of-two widths.
constexpr std::pair<u32, u32> UNREAL_TERRAIN_SIZES[] = {
    {128, 127}, {256, 253}, {512, 505}, {1024, 1009}, {2048, 2017}, {4096, 4033}, {8192, 8129},
};
// Unity heightmaps have a power of two plus one samples per side.
constexpr std::pair<u32, u32> UNITY_SIZES[] = {
    {256, 257}, {512, 513}, {1024, 1025}, {2048, 2049}, {4096, 4097}, {8192, 8193},
};

// Quads along one side of a landscape section; a value without a case here counts as 7.
u32 section_quads(nodes::Heightmap_UE_Section_Size s) {
    switch (s) {
    case nodes::Heightmap_UE_Section_Size::_15x15: return 15;
    case nodes::Heightmap_UE_Section_Size::_31x31: return 31;
    case nodes::Heightmap_UE_Section_Size::_63x63: return 63;
    case nodes::Heightmap_UE_Section_Size::_127x127: return 127;
    case nodes::Heightmap_UE_Section_Size::_255x255: return 255;
    default: return 7;
    }
}

}  // namespace

// The backward scan makes the last dot of the last path component decide: "maps/a.b.png" gives
// ".PNG", while "out.d/height" meets the "/" first and gives an empty string, as an empty name
// does.
std::string export_extension(std::string_view filename) {
    for (size_t i = filename.size(); i-- > 0;) {
        char c = filename[i];
        if (c == '/') return {};
        if (c == '.') {
            std::string ext(filename.substr(i));
            // The cast matters for non-ASCII names: `toupper` is undefined for a negative `char`
            // other than EOF.
            for (char& ch : ext) ch = char(std::toupper(static_cast<unsigned char>(ch)));
            return ext;
        }
    }
    return {};
}

// Leaves `variant` alone, though `export_item_fini` picks its cast by it, so whoever makes the
// record must set it. The name is copied and the view need not outlive the call. The item must
// come from `new`, as the release deletes it.
void export_item_init(Export_Item* item, Export_Context* ctx, u64 node_id, std::string_view filename) {
    item->ctx = ctx;
    item->node_id = node_id;
    item->filename = std::string(filename);
    item->status.store(Export_Status::Processing);
    qri::promise_group_init(&item->promises);
    item->tick = raw_monotonic_ns();
    ctx->items.push_back(item);
}

// Does not touch the context's list: the caller drops the pointer itself, as the driver's `done`
// does right afterwards.
void export_item_fini(Export_Item* item) {
    if (!item) return;
    if (item->variant == Export_Variant::Mesh) {
        // A running mesh job owns the item's data until it stores Done.
        std::unique_lock lock(item->mutex);
        // Returns at once in any state but `Writing`. The inner scope then unlocks the mutex
        // before the record holding it is deleted.
        item->cond.wait(lock, [&] { return item->status.load() != Export_Status::Writing; });
    }
    qri::promise_group_fini(&item->promises);
    if (item->variant == Export_Variant::Mesh) {
        auto* mesh = static_cast<Export_Item_Mesh*>(item);
        // Transfers are still set only if their download was not seen complete; after that the
        // driver clears the pointers because the frame reclaims them, and releasing them here too
        // would be a double release.
        for (qri::Transfer* t : mesh->transfers)
            if (t) qri::release_transfer(t);
        for (qri::Texture* t : mesh->height_textures)
            if (t) qri::destroy_texture(t);
        for (qri::Texture* t : mesh->color_textures)
            if (t) qri::destroy_texture(t);
    } else if (item->variant == Export_Variant::Image) {
        auto* image = static_cast<Export_Item_Image*>(item);
        if (image->texture) qri::destroy_texture(image->texture);
        if (image->transfer) qri::release_transfer(image->transfer);
        // A pending write is handed back to the asset system without waiting for it.
        qam::dispose(image->resource);
        image->resource = nullptr;
    }
    delete item;
}

void image_item_init_sized(Export_Item_Image* item, std::array<u32, 2> work_resolution,
                           nodes::Reduction_Mode reduction_mode, nodes::Heightmap_Snap_Mode snap_mode,
                           nodes::Heightmap_UE_Section_Size section_size, bool planet, bool mercator, bool png16,
                           bool srgb, bool alpha, bool rgba, bool input_unorm16, bool input_split) {
    u16 flags = 0;
    if (srgb) flags |= SRGB;
    if (alpha) flags |= ALPHA;
    if (rgba) flags |= INPUT_RGBA | OUTPUT_RGBA;
    if (input_unorm16) flags |= INPUT_UNORM16;
    if (input_split) flags |= INPUT_SPLIT;

    std::string ext = export_extension(item->filename);
    std::string_view writer;
    // An unknown or missing extension keeps this 0 and the writer empty. The item still gets valid
    // 16-bit formats, and the driver ends it as "unsupported extension" when it comes to write.
    u16 output = 0;
    if (ext == ".PNG") {
        writer = "PNG";
        output = png16 ? 0 : OUTPUT_HALF;
    } else {
        for (const Extension_Row& row : EXTENSION_ROWS) {
            if (row.extension == ext) {
                writer = row.writer;
                output = row.output_flags;
                break;
            }
        }
    }
    flags |= output;
    item->writer = writer;
    item->flags = flags;

    // The formats follow from the two output flags alone.
    const bool is_float = output & OUTPUT_FLOAT, is_half = output & OUTPUT_HALF;
    if (is_float && is_half) {
        item->texture_format = rgba ? qri::Texture_Format::RGBA_F16 : qri::Texture_Format::R_F16;
        item->image_format = rgba ? qam::Image_Format::RGBA_F16 : qam::Image_Format::R_F16;
    } else if (is_half) {
        item->texture_format = rgba ? qri::Texture_Format::RGBA_UNORM8 : qri::Texture_Format::R_UNORM8;
        item->image_format = rgba ? qam::Image_Format::RGBA_UNORM8 : qam::Image_Format::R_UNORM8;
    } else {
        item->texture_format = rgba ? qri::Texture_Format::RGBA_UNORM16 : qri::Texture_Format::R_UNORM16;
        item->image_format = rgba ? qam::Image_Format::RGBA_UNORM16 : qam::Image_Format::R_UNORM16;
    }

    // Reduction comes before snapping, so the snap tables see the reduced width: 4096 at
    // `Smaller_4X` becomes 1024, which the Unreal table turns into 1009.
    u32 w = work_resolution[0], h = work_resolution[1];
    if (reduction_mode == nodes::Reduction_Mode::Smaller_4X) {
        w >>= 2;
        h >>= 2;
    } else if (reduction_mode == nodes::Reduction_Mode::Smaller_2X) {
        w >>= 1;
        h >>= 1;
    }
    item->size = {w, h};

    if (planet) {
        // Planets are unwrapped, never snapped.
        if (mercator) {
            // Half the height for the same width: 4096x4096 becomes 4096x2048.
            item->size[1] = h >> 1;
            item->flags |= MERCATOR;
        }
        return;
    }

    // Snapping looks at the width alone and makes the image square. It changes `item->size`, not
    // `w`, so a table loop matches at most one row; a width not in the table keeps its size.
    auto set_square = [&](u32 s) { item->size = {s, s}; };
    switch (snap_mode) {
    case nodes::Heightmap_Snap_Mode::Snap_to_unreal_terrain:
        for (auto [from, to] : UNREAL_TERRAIN_SIZES)
            if (w == from) set_square(to);
        break;
    case nodes::Heightmap_Snap_Mode::Snap_to_unreal_world_partition_landscape: {
        u32 s = section_quads(section_size);
        // Whole sections that fit, plus the closing vertex: width 1024 with 63 quads gives 16
        // sections, 1008 + 1 = 1009; with 127 quads, 8 sections and 1017.
        set_square(s * (w / s) + 1u);
        break;
    }
    case nodes::Heightmap_Snap_Mode::Snap_to_unity:
        if (w == 8192) core::log_error("Resolution not supported by Unity: {}x{}", w, h);
        for (auto [from, to] : UNITY_SIZES)
            if (w == from) set_square(to);
        break;
    default: break;
    }
}

// `terrain` must not be null; the resolution is read once, so a later change of it does not resize
// this item.
void image_item_init(Export_Item_Image* item, const terrain::Terrain_Context* terrain,
                     nodes::Reduction_Mode reduction_mode, nodes::Heightmap_Snap_Mode snap_mode,
                     nodes::Heightmap_UE_Section_Size section_size, bool planet, bool mercator, bool png16,
                     bool srgb, bool alpha, bool rgba, bool input_unorm16, bool input_split) {
    image_item_init_sized(item, {terrain->work_resolution[0], terrain->work_resolution[1]}, reduction_mode,
                          snap_mode, section_size, planet, mercator, png16, srgb, alpha, rgba, input_unorm16,
                          input_split);
}

}  // namespace relvyn

#include "qri/technique.h"

namespace relvyn {

// Null covers both a missing program and one not ready, and callers cannot tell them apart: an
// item whose index matches nothing keeps waiting in `Processing`.
qri::Program* export_config_program(Export_Context* ctx, qri::Technique_Configuration* config, u64 index) {
    if (!ctx || !config || !ctx->qri_ctx) return nullptr;
    qri::Technique_Program* program = nullptr;
    switch (config->kind) {
    case qri::Technique_Configuration_Kind::GENERAL:
        if (index == 0 && !config->programs.empty()) program = config->programs[0].get();
        break;
    case qri::Technique_Configuration_Kind::VARIANT:
    case qri::Technique_Configuration_Kind::SEQUENCE:
        if (index < config->programs.size()) program = config->programs[index].get();
        break;
    case qri::Technique_Configuration_Kind::PERMUTE:
        program = qri::technique_configuration_get_program(*config, index);
        break;
    }
    if (!program) return nullptr;
    const qri::Program_Evaluation e = qri::technique_program_evaluate(ctx->qri_ctx, *program);
    return e.ready ? e.program : nullptr;
}

qri::Program* image_item_get_program(Export_Item_Image* item) {
    Export_Context* ctx = item->ctx;
    if (!ctx) return nullptr;
    // The mask drops `ALPHA` and `SRGB`, which reach the shader as uniforms. An sRGB RGBA export
    // to 8-bit PNG has flags 4 + 16 + 64 + 256 = 340 and asks for variant 84.
    return export_config_program(ctx, ctx->image_config, item->flags & IMAGE_FLAG_VARIANT_MASK);
}

}  // namespace relvyn
