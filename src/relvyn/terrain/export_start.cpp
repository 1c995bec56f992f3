// Creating an export item from an export node's request.
#include "relvyn/terrain/export.h"
#include "relvyn/terrain/terrain.h"

namespace relvyn {

Export_Item* export_item_create(Export_Context* ctx, const terrain::Terrain_Context* terrain,
                                const nodes::Export_Request& r) {
    using nodes::Export_Kind;
    if (r.kind == Export_Kind::Mesh) {
        auto* item = new Export_Item_Mesh;
        item->variant = Export_Variant::Mesh;
        export_item_init(item, ctx, r.node_id, r.filename);
        const nodes::Export_Mesh_Settings& m = r.mesh;
        item->planet = m.planet;
        item->srgb = m.srgb;
        item->meters_per_pixel = terrain->meters_per_pixel;
        item->scale = f32(m.scale);
        item->length_units = m.length_units;
        item->terrain_size = terrain->terrain_size_in_meters;
        item->displacement = f32(m.planet_displacement * 0.01);
        item->radius = f32(m.planet_radius * m.scale);
        item->water = m.water;
        // Before the terrain was computed its width is 0: the water then lies at 0, never at inf or NaN.
        item->water_height = item->terrain_size[0] == 0 ? 0.0f : f32(m.water_height / f64(item->terrain_size[0]));
        for (int i = 0; i < 3; ++i) item->water_color[i] = f32(m.water_color.v[i]);
        return item;
    }

    auto* item = new Export_Item_Image;
    item->variant = Export_Variant::Image;
    export_item_init(item, ctx, r.node_id, r.filename);
    const nodes::Export_Image_Settings& s = r.image;
    // Per kind: srgb, alpha, RGBA in and out, 16-bit unsigned normalised input, split input. Masks and
    // multi masks pass no srgb.
    bool srgb = false, alpha = false, rgba = false, unorm16 = false, split = false;
    switch (r.kind) {
    case Export_Kind::Heightmap: break;
    case Export_Kind::Mask: unorm16 = true; break;
    case Export_Kind::Color:
        srgb = s.srgb;
        alpha = s.alpha;
        rgba = true;
        break;
    case Export_Kind::Multi_Mask:
        alpha = rgba = unorm16 = split = true;
        break;
    default: break;
    }
    image_item_init(item, terrain, s.reduction_mode, s.snap_mode, s.section_size, s.planet,
                    s.unwrap_mode == nodes::Unwrap_Mode::Mercator, s.png16, srgb, alpha, rgba, unorm16, split);
    return item;
}

namespace {

// Asks for every program the item will copy or read back with, so that the builds of those not yet
// built start with the press: the backend moves a build on once a frame, so a build first asked for
// by the driver's next pass kept a first export waiting a frame longer. The driver asks again when
// it needs them; nothing here changes the item.
void start_program_builds(Export_Context* ctx, Export_Item* item) {
    if (item->variant == Export_Variant::Image) {
        image_item_get_program(static_cast<Export_Item_Image*>(item));
    } else if (item->variant == Export_Variant::Mesh) {
        if (static_cast<Export_Item_Mesh*>(item)->planet) {
            export_config_program(ctx, ctx->mesh_config, CAPTURE_MESH_PLANET);
            export_config_program(ctx, ctx->normal_config, 0);
            export_config_program(ctx, ctx->resample_config, 0);
        } else {
            export_config_program(ctx, ctx->mesh_config, CAPTURE_MESH_HEIGHTMAP);
        }
    }
}

}  // namespace

bool export_start_proc(void* user, const nodes::Export_Request& request) {
    auto* ctx = static_cast<Export_Context*>(user);
    if (!ctx || !terrain::terrain_ctx) return false;
    Export_Item* item = export_item_create(ctx, terrain::terrain_ctx, request);
    if (!item) return false;
    start_program_builds(ctx, item);
    // The next terrain update already brings the node's inputs up to date; the driver's pass then keeps
    // the node listed while they still have work.
    terrain::terrain_ctx->export_waiting_nodes.push_back(request.node_id);
    return true;
}

}  // namespace relvyn
