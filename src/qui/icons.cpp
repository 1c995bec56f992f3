#include "qui/icons.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/log.h"
#include "qam/qam.h"
#include "qio/qio.h"
#include "qui/context.h"
#include "qui/draw.h"
#include "qui/icons_builtin.h"
#include "qui/renderer/read_request.h"

namespace qui {

// ---- Registration ---------------------------------------------------------------------------------------

void register_icon(Context& ctx, std::string_view name, std::span<const u8> png, Icon_Scale scale, Icon_Colors colors,
                   std::string_view layer2) {
    Icons& icons = ctx.icons;
    icons.png_data[usize(scale)].insert_or_assign(name, png);
    icons.colors.insert_or_assign(name, colors);
    icons.layer2.insert_or_assign(name, layer2);
}

void register_builtin_icons(Context& ctx) {
    const std::span<const Builtin_Icon_Row> rows = builtin_icon_rows();
    for (const Builtin_Icon_Row& row : rows)
        register_icon(ctx, row.name, builtin_png_bytes(row.x100), Icon_Scale::x100, row.colors, row.layer2);
    for (const Builtin_Icon_Row& row : rows)
        register_icon(ctx, row.name, builtin_png_bytes(row.x250), Icon_Scale::x250, row.colors, row.layer2);
}

// ---- Baking ------------------------------------------------------------------------------------------------

i32 pack_icons(std::span<Icon_Bake_Entry> entries) {
    i32 x = 1, y = 1, row_height = 0;
    for (Icon_Bake_Entry& e : entries) {
        const i32 w = e.icon.size[0], h = e.icon.size[1];
        if (x + w + 1 > atlas_packing_width) {
            y = y + row_height + 1;
            x = 0;
            row_height = 0;
        }
        row_height = std::max(row_height, h);
        e.icon.offset = {x, y};
        x = x + w + 1;
    }
    return y + row_height + 1;
}

namespace {

// The pixel layouts the bake turns into 8-bit RGBA: one to four 8-bit channels (grey, grey and alpha, RGB,
// RGBA; palette pictures arrive expanded to RGB or RGBA), or 16-bit ones (16-bit PNGs), of which the high
// byte is taken.
i32 rgba8_source_channels(const qam::Image_Layer* layer) {
    using F = qam::Image_Format;
    switch (layer->format) {
    case F::R_UNORM8:
    case F::R_U8:
    case F::R_UNORM16: return 1;
    case F::RG_UNORM8:
    case F::RG_U8:
    case F::RG_UNORM16: return 2;
    case F::SRGB:
    case F::RGB_UNORM8:
    case F::RGB_U8:
    case F::RGB_UNORM16: return 3;
    case F::SRGBA:
    case F::RGBA_UNORM8:
    case F::RGBA_U8:
    case F::RGBA_UNORM16: return 4;
    default: return 0;
    }
}

// Bytes per channel of a layout above: 2 for the 16-bit ones (little-endian), else 1.
i32 rgba8_source_sample_bytes(const qam::Image_Layer* layer) {
    return qam::format_info(layer->format).component == qam::Image_Component::UNORM16 ? 2 : 1;
}

// One row of `width` pixels of `channels` channels of `sample` bytes (the last byte of each is the high
// one) as 8-bit RGBA.
void copy_row_rgba8(u8* dst, const u8* src, i32 width, i32 channels, i32 sample = 1) {
    if (channels == 4 && sample == 1) {
        std::memcpy(dst, src, usize(width) * 4);
        return;
    }
    const i32 high = sample - 1;
    for (i32 i = 0; i < width; ++i, dst += 4, src += channels * sample) {
        auto channel = [&](i32 c) { return src[c * sample + high]; };
        switch (channels) {
        case 1: dst[0] = dst[1] = dst[2] = channel(0), dst[3] = 255; break;
        case 2: dst[0] = dst[1] = dst[2] = channel(0), dst[3] = channel(1); break;
        case 3: dst[0] = channel(0), dst[1] = channel(1), dst[2] = channel(2), dst[3] = 255; break;
        default: dst[0] = channel(0), dst[1] = channel(1), dst[2] = channel(2), dst[3] = channel(3); break;
        }
    }
}

// Places the PNG bytes in the memory mount (read in place, no copy) and queues a read of that file with no
// format name, so the reader is chosen by the content. Nil when no request could be made.
qam::Resource* request_image(qam::Context* assets, std::span<const u8> bytes) {
    qio::Mount* mem_mount = assets && assets->qio_ctx ? assets->qio_ctx->mem_mount : nullptr;
    if (!mem_mount || bytes.empty()) return nullptr;
    auto* mem = static_cast<qio::Mem_FS*>(mem_mount->instance);
    mem->lock.lock();
    auto [path, linked] = qio::mem_fs_link_unlocked(mem, bytes, false);
    mem->lock.unlock();
    if (!linked) return nullptr;
    qam::Resource* request = qam::read_file(assets, fmt::format("{}://{}", mem_mount->label, path), "", 0);
    if (!request) {
        // Never opened, so no close removes the link: take it back before the bytes are forgotten.
        mem_mount->lock.lock();
        if (mem_mount->operations->remove) mem_mount->operations->remove(mem_mount, path);
        mem_mount->lock.unlock();
    }
    return request;
}

// The decoded first layer of a finished read, when it is an image of a layout the bake can copy.
const qam::Image_Layer* decoded_layer(qam::Resource* request) {
    void* object = qam::resource_wait(request);
    if (!object) return nullptr;
    auto* r = static_cast<qam::Resource_Private*>(request);
    if (static_cast<qam::Asset*>(r->data)->free != qam::image_free_untyped) return nullptr;  // not an image
    const qam::Image_Layer* layer = qam::image_first_layer(static_cast<const qam::Image*>(object));
    if (!layer || rgba8_source_channels(layer) == 0 || layer->size.width == 0 || layer->size.height == 0) return nullptr;
    return layer;
}

}  // namespace

Icon_Textures bake_icons(Context& ctx) {
    Icons& icons = ctx.icons;
    // 1. The placeholder, in both sets.
    const std::span<const u8> placeholder = builtin_png_bytes(builtin_placeholder_png);
    for (auto& set : icons.png_data) set.insert_or_assign(placeholder_icon_name, placeholder);

    // 2. Decode every picture, one at a time. Names are visited in order within a set so that the bake does
    // not depend on the maps' iteration order.
    std::vector<Icon_Bake_Entry> entries;
    std::vector<const qam::Image_Layer*> layers;
    for (int s = 0; s < icon_scale_count; ++s) {
        std::vector<std::pair<std::string_view, std::span<const u8>>> pictures(icons.png_data[usize(s)].begin(),
                                                                             icons.png_data[usize(s)].end());
        std::sort(pictures.begin(), pictures.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [name, png] : pictures) {
            qam::Resource* request = request_image(ctx.qam_ctx, png);
            const qam::Image_Layer* layer = request ? decoded_layer(request) : nullptr;
            if (!layer) {
                core::log_error("Icon \"{}\" ({}) could not be decoded; it draws as the placeholder", name,
                                s == 0 ? "x100" : "x250");
                qam::dispose(request);
                continue;
            }
            if (layer->size.width > u32(atlas_packing_width) || layer->size.height > u32(std::numeric_limits<i32>::max() / 8)) {
                core::log_error("Icon \"{}\" ({}) is {} x {} pixels, wider than the icon atlas; it draws as the placeholder",
                                name, s == 0 ? "x100" : "x250", layer->size.width, layer->size.height);
                qam::dispose(request);
                continue;
            }
            Icon_Bake_Entry e;
            e.icon.id = name;
            e.icon.png_data = png;
            e.icon.size = {i32(layer->size.width), i32(layer->size.height)};
            e.scale = Icon_Scale(s);
            e.name = name;
            e.request = request;
            entries.push_back(e);
            layers.push_back(layer);
        }
    }

    // 3. Log the count.
    core::log_debug("Total icons: {}", entries.size());

    // 4. Tallest first; equal heights by set and name, so the atlas is the same on every run.
    std::vector<usize> order(entries.size());
    for (usize i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](usize a, usize b) {
        const Icon_Bake_Entry &ea = entries[a], &eb = entries[b];
        if (ea.icon.size[1] != eb.icon.size[1]) return ea.icon.size[1] > eb.icon.size[1];
        if (ea.scale != eb.scale) return ea.scale < eb.scale;
        return ea.name < eb.name;
    });
    std::vector<Icon_Bake_Entry> sorted;
    std::vector<const qam::Image_Layer*> sorted_layers;
    sorted.reserve(order.size());
    for (usize i : order) {
        sorted.push_back(entries[i]);
        sorted_layers.push_back(layers[i]);
    }

    // 5. Pack them into rows.
    const i32 height = pack_icons(sorted);

    // 6. The zeroed atlas (transparent black between pictures).
    const usize atlas_bytes = usize(atlas_width) * usize(height) * 4;
    core::Allocator heap = core::heap_allocator();
    auto* pixels = static_cast<u8*>(core::mem_alloc(atlas_bytes, 16, heap));
    if (!pixels) core::log_error("No memory for an icon atlas of {} x {} pixels", atlas_width, height);

    // 7. Store the icons, copy their pixels as RGBA, release the reads.
    for (auto& set : icons.texture_data) set.clear();
    for (usize i = 0; i < sorted.size(); ++i) {
        const Icon_Bake_Entry& e = sorted[i];
        icons.texture_data[usize(e.scale)].insert_or_assign(e.name, e.icon);
        if (pixels) {
            const qam::Image_Layer* layer = sorted_layers[i];
            const i32 channels = rgba8_source_channels(layer);
            const i32 sample = rgba8_source_sample_bytes(layer);
            const i32 w = e.icon.size[0];
            for (i32 row = 0; row < e.icon.size[1]; ++row) {
                u8* dst = pixels + (usize(e.icon.offset[1] + row) * atlas_width + usize(e.icon.offset[0])) * 4;
                copy_row_rgba8(dst, layer->data.data() + usize(row) * usize(w) * usize(channels * sample), w, channels,
                               sample);
            }
        }
        qam::dispose(e.request);
    }

    // 8. Texture coordinates.
    for (auto& set : icons.texture_data) {
        for (auto& [name, icon] : set) {
            icon.uv1 = {f64(icon.offset[0]) / f64(atlas_width), f64(icon.offset[1]) / f64(height)};
            icon.uv2 = {f64(icon.offset[0] + icon.size[0]) / f64(atlas_width), f64(icon.offset[1] + icon.size[1]) / f64(height)};
        }
    }

    // 9. The atlas texture.
    Icon_Textures made;
    renderer::Renderer& r = ctx.renderer;
    if (pixels && r.backend && r.backend->texture_create) {
        renderer::Image image{atlas_width, height, renderer::Channel_Kind::RGBA, {pixels, atlas_bytes}};
        made.icons = r.backend->texture_create(r.ctx, renderer::Texture_Filter::LINEAR, renderer::Texture_Wrap::CLAMP,
                                               "QUI: Icons", image)
                         .texture;
    }
    if (!made.icons) {
        // Without the atlas no icon can be drawn: the sets are emptied, so every icon draws nothing.
        core::log_error("The icon atlas of {} x {} pixels could not be created; icons are not drawn", atlas_width, height);
        for (auto& set : icons.texture_data) set.clear();
    }

    // 10. The shadow texture.
    made.shadow = renderer::read_request_memory(r, builtin_png_bytes(builtin_shadow_png), "QUI: Shadow");
    if (!made.shadow) core::log_error("The shadow texture could not be created");

    // 11. The fonts, then the atlas pixels go.
    load_fonts(ctx);
    core::mem_free(pixels, heap);
    return made;
}

// ---- Lookup and drawing ----------------------------------------------------------------------------------

namespace {

// A pixel size times a factor, truncated toward zero; 0 when the product is no number or no i32.
i32 scaled_size(i32 size, f64 factor) {
    const f64 v = std::trunc(f64(size) * factor);
    if (!(v >= f64(std::numeric_limits<i32>::min()) && v <= f64(std::numeric_limits<i32>::max()))) return 0;
    return i32(v);
}

}  // namespace

Icon get_icon(const Context& ctx, std::string_view name) {
    const f64 s = ctx.style.scale;
    // Only a scale that is 1 or below picks the small set; anything else (a NaN too) picks the large one.
    const bool small = s == 1.0 || s < 1.0;
    const auto& set = ctx.icons.texture_data[usize(small ? Icon_Scale::x100 : Icon_Scale::x250)];
    const auto it = set.find(name);
    if (it == set.end()) return {};
    Icon icon = it->second;
    if (s == 1.0) return icon;
    const f64 factor = small ? s : s / 2.5;
    icon.size = {scaled_size(icon.size[0], factor), scaled_size(icon.size[1], factor)};
    return icon;
}

void draw_icon(Context& ctx, Rect rect, std::string_view name, Color tint) {
    Icon icon = get_icon(ctx, name);
    if (icon.id.empty()) {
        icon = get_icon(ctx, placeholder_icon_name);
        tint = placeholder_tint;
        // Not even the placeholder is baked (before baking, or the atlas was refused): nothing to draw.
        if (icon.id.empty()) return;
    }
    const Rect dst{rect.x + rect.w / 2 - icon.size[0] / 2, rect.y + rect.h / 2 - icon.size[1] / 2, icon.size[0], icon.size[1]};
    draw_image(ctx, dst, renderer::Texture_Id(Texture_Id::Icons), tint, icon.uv1, icon.uv2);
}

void draw_icon_state(Context& ctx, Rect rect, std::string_view name, Icon_State state) {
    Color tint;
    if (state == Icon_State::Locked) {
        tint = ctx.style.color(Color_Id::Dimmer);
    } else {
        const auto it = ctx.icons.colors.find(name);
        tint = it == ctx.icons.colors.end() ? ctx.style.color(Color_Id::Text) : ctx.style.color(it->second[usize(state)]);
    }
    draw_icon(ctx, rect, name, tint);
}

void draw_widget_icon(Context& ctx, u64 id, Rect rect, std::string_view name, Widget_Opts opts) {
    Icon_State state = Icon_State::Normal;
    if (opts.has(Widget_Opt::No_Interact)) state = Icon_State::Locked;
    // Id 0 is no widget, and the all-ones id is no widget either (the empty notice's id, and the active id
    // while the focus moves by Tab): both draw the normal state.
    else if (id == 0 || id == focus_moving_id) state = Icon_State::Normal;
    else if (id == ctx.active_id) state = Icon_State::Active;
    else if (id == ctx.hover_id) state = Icon_State::Hover;
    draw_icon_state(ctx, rect, name, state);
    const auto it = ctx.icons.layer2.find(name);
    if (it != ctx.icons.layer2.end() && !it->second.empty()) draw_icon_state(ctx, rect, it->second, state);
}

// ---- Names -------------------------------------------------------------------------------------------------

std::string_view sized_icon_name(std::string_view base, bool large, core::Allocator allocator) {
    const std::string_view suffix = large ? "_large" : "_small";
    const usize n = base.size() + suffix.size();
    auto* p = static_cast<char*>(core::mem_alloc(n, 1, allocator));
    if (!p) return {};
    if (!base.empty()) std::memcpy(p, base.data(), base.size());
    std::memcpy(p + base.size(), suffix.data(), suffix.size());
    return {p, n};
}

}  // namespace qui
