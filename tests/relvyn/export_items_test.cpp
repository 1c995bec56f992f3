// Image export preparation: writer, formats, size and copy flags of an image item from the node's
// options and the file name, and the common item record's creation and release without GPU objects.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "nodes_fixture.h"
#include "relvyn/terrain/export.h"
#include "relvyn/terrain/terrain.h"

namespace relvyn {
namespace {

using nodes::Heightmap_Snap_Mode;
using nodes::Heightmap_UE_Section_Size;
using nodes::Reduction_Mode;
using qam::Image_Format;
using qri::Texture_Format;
using nodes_test::Log_Capture;

// The result keeps its dot and is upper-cased, so callers compare against one spelling. The scan
// runs from the end of the name: "h.tar.r16" gives ".R16", while "dir.v2/height" meets the slash
// before any dot and gives an empty string. A trailing dot counts as an extension of its own, ".".
TEST(Export_Extension, ScansBackToTheLastDotAndStopsAtSlash) {
    struct Case {
        const char* name;
        const char* ext;
    };
    const Case cases[] = {
        {"out/h.png", ".PNG"},     {"out/h.PnG", ".PNG"}, {"h.tar.r16", ".R16"}, {"dir.v2/height", ""},
        {"noext", ""},             {"a/b.", "."},          {"", ""},              {"x.R8", ".R8"},
        {"dir.png/", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(export_extension(c.name), c.ext) << c.name;
}

// One row per node kind as the start procedure passes them (rgba, input unorm16, input split).
struct Kind_Options {
    // Used only in the failure trace; the options under test are the flags that follow.
    const char* kind;
    // The rows below fill these by position, so a change of order here silently changes what every
    // kind means.
    bool srgb, alpha, rgba, unorm16, split;
};
constexpr Kind_Options HEIGHTMAP{"heightmap", false, false, false, false, false};
constexpr Kind_Options MASK{"mask", false, false, false, true, false};
constexpr Kind_Options COLOR{"color", true, true, true, false, false};
// The only kind with split set. It also combines rgba with unorm16, which for the other kinds
// exclude each other.
constexpr Kind_Options MULTI{"multimask", false, true, true, true, true};

// Rows are positional aggregates: the member order is the column order of the table, inputs first
// and expected values after them. A new field belongs at the end, where existing rows can leave it
// out.
struct Case {
    Kind_Options kind;
    const char* filename;
    // Matters for PNG alone. The "h.Jpg" row sets it and still expects 8 bits, and the ".raw" and
    // ".r16" rows get 16 bits without it.
    bool png16 = false;
    u32 resolution = 256;
    Reduction_Mode reduction = Reduction_Mode::None;
    // This default applies only to a row that stops before this column. A row that writes {} here
    // gets the enumerator with value zero instead, and the same holds for the section size.
    Heightmap_Snap_Mode snap = Heightmap_Snap_Mode::Power_of_2;
    Heightmap_UE_Section_Size section = Heightmap_UE_Section_Size::_7x7;
    bool planet = false, mercator = false;
    // expected
    const char* writer = "";
    // The flags follow the output format: 8-bit output carries OUTPUT_HALF, 16-bit float carries
    // OUTPUT_FLOAT and OUTPUT_HALF together, and 16-bit integer carries neither.
    u16 flags = 0;
    Texture_Format texture_format = Texture_Format::R_UNORM16;
    Image_Format image_format = Image_Format::R_UNORM16;
    u32 width = 0, height = 0;
    // Last and false by default, so that only the one row expecting a log message has to spell it
    // out.
    bool unity_error = false;
};

TEST(Image_Item_Init, TableOfKindsExtensionsAndSizes) {
    using enum Reduction_Mode;
    // Input and output are separate bits, but in this table a kind has both or neither.
    const u16 RGBA = INPUT_RGBA | OUTPUT_RGBA;
    // Reduction comes before snapping: 2048 at Smaller_2X is 1024, which the 127 section turns
    // into 127 * 8 + 1 = 1017; snapping first would give 2033 and then about half of that.
    // Likewise 8192 with 63 gives 63 * 130 + 1 = 8191, and 256 with 7 gives 7 * 36 + 1 = 253.
    // Unity adds one to a power of two (256 to 257) and leaves 3000 as it is. Mercator halves the
    // height after the reduction: 4096 at Smaller_4X becomes 1024 by 512.
    const Case cases[] = {
        // Writers and formats by extension, any case.
        {HEIGHTMAP, "out/h.png", false, 256, None, {}, {}, false, false, "PNG", OUTPUT_HALF, Texture_Format::R_UNORM8,
         Image_Format::R_UNORM8, 256, 256},
        {HEIGHTMAP, "out/h.PNG", true, 256, None, {}, {}, false, false, "PNG", 0, Texture_Format::R_UNORM16,
         Image_Format::R_UNORM16, 256, 256},
        {HEIGHTMAP, "h.Jpg", true, 64, None, {}, {}, false, false, "JPG", OUTPUT_HALF, Texture_Format::R_UNORM8,
         Image_Format::R_UNORM8, 64, 64},
        {MASK, "m.tga", false, 64, None, {}, {}, false, false, "TGA", OUTPUT_HALF | INPUT_UNORM16,
         Texture_Format::R_UNORM8, Image_Format::R_UNORM8, 64, 64},
        {HEIGHTMAP, "h.exr", false, 64, None, {}, {}, false, false, "EXR", OUTPUT_FLOAT | OUTPUT_HALF,
         Texture_Format::R_F16, Image_Format::R_F16, 64, 64},
        {COLOR, "c.HdR", false, 64, None, {}, {}, false, false, "HDR", OUTPUT_FLOAT | OUTPUT_HALF | RGBA | SRGB | ALPHA,
         Texture_Format::RGBA_F16, Image_Format::RGBA_F16, 64, 64},
        {HEIGHTMAP, "h.raw", false, 64, None, {}, {}, false, false, "RAW", 0, Texture_Format::R_UNORM16,
         Image_Format::R_UNORM16, 64, 64},
        {HEIGHTMAP, "h.r16", false, 64, None, {}, {}, false, false, "RAW", 0, Texture_Format::R_UNORM16,
         Image_Format::R_UNORM16, 64, 64},
        {HEIGHTMAP, "h.R8", false, 64, None, {}, {}, false, false, "RAW", OUTPUT_HALF, Texture_Format::R_UNORM8,
         Image_Format::R_UNORM8, 64, 64},
        // No or unknown extension: empty writer, 16-bit formats.
        {HEIGHTMAP, "dir.png/height", false, 64, None, {}, {}, false, false, "", 0, Texture_Format::R_UNORM16,
         Image_Format::R_UNORM16, 64, 64},
        {COLOR, "c.bmp", false, 64, None, {}, {}, false, false, "", RGBA | SRGB | ALPHA, Texture_Format::RGBA_UNORM16,
         Image_Format::RGBA_UNORM16, 64, 64},
        {HEIGHTMAP, "noext", false, 64, None, {}, {}, false, false, "", 0, Texture_Format::R_UNORM16,
         Image_Format::R_UNORM16, 64, 64},
        // Multi masks: split RGBA 8-bit PNG with alpha kept.
        {MULTI, "mm.png", false, 64, None, {}, {}, false, false, "PNG",
         OUTPUT_HALF | RGBA | INPUT_UNORM16 | INPUT_SPLIT | ALPHA, Texture_Format::RGBA_UNORM8,
         Image_Format::RGBA_UNORM8, 64, 64},
        {COLOR, "c.png", true, 64, None, {}, {}, false, false, "PNG", RGBA | SRGB | ALPHA,
         Texture_Format::RGBA_UNORM16, Image_Format::RGBA_UNORM16, 64, 64},
        // Reductions and snapping.
        {HEIGHTMAP, "h.png", false, 2048, Smaller_2X, Heightmap_Snap_Mode::Snap_to_unreal_terrain, {}, false, false,
         "PNG", OUTPUT_HALF, Texture_Format::R_UNORM8, Image_Format::R_UNORM8, 1009, 1009},
        {HEIGHTMAP, "h.png", false, 2048, Smaller_2X, Heightmap_Snap_Mode::Snap_to_unreal_world_partition_landscape,
         Heightmap_UE_Section_Size::_127x127, false, false, "PNG", OUTPUT_HALF, Texture_Format::R_UNORM8,
         Image_Format::R_UNORM8, 1017, 1017},
        {HEIGHTMAP, "h.png", false, 8192, None, Heightmap_Snap_Mode::Snap_to_unreal_world_partition_landscape,
         Heightmap_UE_Section_Size::_63x63, false, false, "PNG", OUTPUT_HALF, Texture_Format::R_UNORM8,
         Image_Format::R_UNORM8, 8191, 8191},
        {HEIGHTMAP, "h.png", false, 256, None, Heightmap_Snap_Mode::Snap_to_unreal_world_partition_landscape,
         Heightmap_UE_Section_Size::_7x7, false, false, "PNG", OUTPUT_HALF, Texture_Format::R_UNORM8,
         Image_Format::R_UNORM8, 253, 253},
        {HEIGHTMAP, "h.png", false, 1024, Smaller_4X, Heightmap_Snap_Mode::Snap_to_unity, {}, false, false, "PNG",
         OUTPUT_HALF, Texture_Format::R_UNORM8, Image_Format::R_UNORM8, 257, 257},
        {HEIGHTMAP, "h.png", false, 3000, None, Heightmap_Snap_Mode::Snap_to_unity, {}, false, false, "PNG",
         OUTPUT_HALF, Texture_Format::R_UNORM8, Image_Format::R_UNORM8, 3000, 3000},
        {HEIGHTMAP, "h.png", false, 8192, None, Heightmap_Snap_Mode::Snap_to_unity, {}, false, false, "PNG",
         OUTPUT_HALF, Texture_Format::R_UNORM8, Image_Format::R_UNORM8, 8193, 8193, true},
        {HEIGHTMAP, "h.png", false, 512, None, Heightmap_Snap_Mode::Snap_to_unreal_terrain, {}, false, false, "PNG",
         OUTPUT_HALF, Texture_Format::R_UNORM8, Image_Format::R_UNORM8, 505, 505},
        {HEIGHTMAP, "h.png", false, 96, None, Heightmap_Snap_Mode::Snap_to_unreal_terrain, {}, false, false, "PNG",
         OUTPUT_HALF, Texture_Format::R_UNORM8, Image_Format::R_UNORM8, 96, 96},
        // Planets: Mercator halves the height; never snapped, also not for Unity at 8192.
        {HEIGHTMAP, "p.exr", false, 4096, None, Heightmap_Snap_Mode::Snap_to_unreal_terrain, {}, true, true, "EXR",
         OUTPUT_FLOAT | OUTPUT_HALF | MERCATOR, Texture_Format::R_F16, Image_Format::R_F16, 4096, 2048},
        {HEIGHTMAP, "p.exr", false, 4096, Smaller_4X, Heightmap_Snap_Mode::Snap_to_unity, {}, true, true, "EXR",
         OUTPUT_FLOAT | OUTPUT_HALF | MERCATOR, Texture_Format::R_F16, Image_Format::R_F16, 1024, 512},
        {HEIGHTMAP, "p.png", false, 8192, None, Heightmap_Snap_Mode::Snap_to_unity, {}, true, false, "PNG",
         OUTPUT_HALF, Texture_Format::R_UNORM8, Image_Format::R_UNORM8, 8192, 8192},
        {COLOR, "p.tga", false, 64, Smaller_2X, {}, {}, true, true, "TGA", OUTPUT_HALF | RGBA | SRGB | ALPHA | MERCATOR,
         Texture_Format::RGBA_UNORM8, Image_Format::RGBA_UNORM8, 32, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind.kind) + " " + c.filename + " res " + std::to_string(c.resolution));
        Export_Item_Image item;
        // The name must be set before the call, because writer and formats are derived from its
        // extension. The common record is not needed for this, so export_item_init is not called.
        item.filename = c.filename;
        // Made anew for each row and before the call, so that the line count below covers this
        // row's messages alone.
        Log_Capture log;
        // The last eight arguments are all bools, so the compiler will not notice two of them
        // swapped: planet, mercator, png16, srgb, alpha, rgba, unorm16, split.
        image_item_init_sized(&item, {c.resolution, c.resolution}, c.reduction, c.snap, c.section, c.planet,
                              c.mercator, c.png16, c.kind.srgb, c.kind.alpha, c.kind.rgba, c.kind.unorm16,
                              c.kind.split);
        EXPECT_EQ(item.writer, c.writer);
        EXPECT_EQ(item.flags, c.flags);
        EXPECT_EQ(item.texture_format, c.texture_format);
        EXPECT_EQ(item.image_format, c.image_format);
        EXPECT_EQ(item.size[0], c.width);
        EXPECT_EQ(item.size[1], c.height);
        if (c.unity_error) {
            // A fatal check, since the next lines index the first entry.
            ASSERT_EQ(log.lines.size(), 1u);
            EXPECT_EQ(log.lines[0].level, core::Error);
            // The message names the size before snapping, while the item still receives the
            // snapped 8193. The error does not stop the sizes from being filled in.
            EXPECT_EQ(log.lines[0].text, "Resolution not supported by Unity: 8192x8192");
        } else {
            // This also covers names without a known extension: their writer stays empty and
            // nothing is logged.
            EXPECT_TRUE(log.lines.empty());
        }
    }
}

TEST(Image_Item_Init, SizeArithmeticIsUnsigned32Bit) {
    // A world-partition snap of a width below the section size still gives s * 0 + 1.
    Export_Item_Image item;
    item.filename = "h.r16";
    image_item_init_sized(&item, {4, 4}, Reduction_Mode::None, Heightmap_Snap_Mode::Snap_to_unreal_world_partition_landscape,
                          Heightmap_UE_Section_Size::_255x255, false, false, false, false, false, false, false, false);
    // 4 / 255 is 0 whole sections, hence 255 * 0 + 1 = 1. The size is not raised to one section,
    // nor left alone as Snap_to_unreal_terrain leaves 96.
    EXPECT_EQ(item.size[0], 1u);
    EXPECT_EQ(item.size[1], 1u);
}

TEST(Export_Item, InitAppendsInOrderAndFiniReleasesAnItemWithoutGpuObjects) {
    Export_Context ctx;
    auto* a = new Export_Item_Image;
    // The variant is set by hand here; it tells which derived type stands behind an Export_Item
    // pointer.
    a->variant = Export_Variant::Image;
    export_item_init(a, &ctx, 7, "a.png");
    auto* b = new Export_Item_Mesh;
    b->variant = Export_Variant::Mesh;
    export_item_init(b, &ctx, 9, "b.obj");
    ASSERT_EQ(ctx.items.size(), 2u);
    EXPECT_EQ(ctx.items[0], a);
    EXPECT_EQ(ctx.items[1], b);
    EXPECT_EQ(a->ctx, &ctx);
    EXPECT_EQ(a->node_id, 7u);
    EXPECT_EQ(a->filename, "a.png");
    EXPECT_EQ(a->status.load(), Export_Status::Processing);
    EXPECT_GT(a->tick, 0);
    // Not strictly less, as both items may be created within the same tick.
    EXPECT_LE(a->tick, b->tick);
    // A mesh item in Done does not wait; both are released with nothing but their own fields.
    b->status.store(Export_Status::Done);
    // The second item is released in Done, the first still in Processing, so both states are
    // covered.
    for (Export_Item* item : ctx.items) export_item_fini(item);
    // Releasing an item does not take it out of the list, so the stale pointers are dropped here.
    ctx.items.clear();
}

TEST(Export_Item_Create, EachKindPassesItsOwnOptions) {
    auto terrain = std::make_unique<terrain::Terrain_Context>();
    // With 2 meters per pixel, 64 pixels span the 128 meters set below; the mesh expectations rest
    // on these numbers.
    terrain->work_resolution = {64, 64, 1};
    terrain->meters_per_pixel = 2;
    terrain->terrain_size_in_meters = {128, 50, 128};
    Export_Context ctx;
    struct Case {
        nodes::Export_Kind kind;
        const char* filename;
        u16 flags;
    };
    const u16 RGBA = INPUT_RGBA | OUTPUT_RGBA;
    const Case cases[] = {
        {nodes::Export_Kind::Heightmap, "h.png", 0},
        // Masks never pass srgb or alpha, whatever the node holds.
        {nodes::Export_Kind::Mask, "m.png", INPUT_UNORM16},
        {nodes::Export_Kind::Color, "c.png", RGBA | SRGB | ALPHA},
        {nodes::Export_Kind::Multi_Mask, "mm.png", RGBA | INPUT_UNORM16 | INPUT_SPLIT | ALPHA},
    };
    for (const Case& c : cases) {
        nodes::Export_Request r;
        r.kind = c.kind;
        r.node_id = 42;
        r.filename = c.filename;
        // Every option is switched on, so a flag missing from the result shows that the kind
        // dropped it. With png16 on, no row expects OUTPUT_HALF.
        r.image.srgb = r.image.alpha = r.image.png16 = true;
        r.image.planet = true;
        r.image.unwrap_mode = nodes::Unwrap_Mode::Mercator;
        r.image.reduction_mode = Reduction_Mode::Smaller_2X;
        Export_Item* item = export_item_create(&ctx, terrain.get(), r);
        ASSERT_NE(item, nullptr);
        ASSERT_EQ(item->variant, Export_Variant::Image);
        auto* image = static_cast<Export_Item_Image*>(item);
        // MERCATOR comes from the planet options shared by the four requests, so it is added here
        // and not in each row.
        EXPECT_EQ(image->flags, c.flags | MERCATOR) << c.filename;
        // 64 is reduced to 32, and Mercator halves the height to 16.
        EXPECT_EQ(image->size[0], 32u);
        EXPECT_EQ(image->size[1], 16u);
        EXPECT_EQ(image->writer, "PNG");
    }
    nodes::Export_Request mesh;
    mesh.kind = nodes::Export_Kind::Mesh;
    mesh.filename = "t.obj";
    mesh.mesh.scale = 2;
    mesh.mesh.planet_displacement = 50;
    mesh.mesh.planet_radius = 10;
    mesh.mesh.water_height = 32;
    mesh.mesh.water_color = {{0.25, 0.5, 1}};
    mesh.mesh.length_units = nodes::Length_Units::Meters;
    auto* m = static_cast<Export_Item_Mesh*>(export_item_create(&ctx, terrain.get(), mesh));
    ASSERT_EQ(m->variant, Export_Variant::Mesh);
    EXPECT_EQ(m->meters_per_pixel, 2.f);
    EXPECT_EQ(m->scale, 2.f);
    // The request's 50 is stored as a hundredth of it.
    EXPECT_EQ(m->displacement, 0.5f);
    // Scale and meters_per_pixel are both 2 here, so 10 becoming 20 fits a factor of either.
    EXPECT_EQ(m->radius, 20.f);
    // 32 / 128 = 0.25, a fraction of the terrain's width; over its height of 50 it would be 0.64.
    // The values chosen are exact in binary, which lets these checks compare floats for equality.
    EXPECT_EQ(m->water_height, 0.25f);
    EXPECT_EQ(m->water_color[2], 1.f);
    EXPECT_EQ(m->length_units, nodes::Length_Units::Meters);
    EXPECT_EQ(m->terrain_size[1], 50u);
    // Four images and the mesh: export_item_create appends to the context itself, and the loop
    // above releases nothing.
    ASSERT_EQ(ctx.items.size(), 5u);
    EXPECT_EQ(ctx.items[4], m);
    for (Export_Item* item : ctx.items) export_item_fini(item);
}

}  // namespace
}  // namespace relvyn
