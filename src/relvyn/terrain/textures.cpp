// A node's texture slots before a step: its own outputs created at the size their scaling asks for
// (again when that size changed), its temporaries borrowed from the pool, and its inputs pointed at
// the buffer the upstream node wrote last or at a default texture.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <bit>

#include "relvyn/nodes/node.h"
#include "relvyn/nodes/pins.h"
#include "relvyn/terrain/engine.h"
#include "relvyn/terrain/internal.h"
#include "relvyn/terrain/terrain.h"

namespace relvyn::terrain {

using nodes::Texture_Allocation;
using nodes::Texture_Data;
using nodes::Texture_Scaling;
using nodes::Texture_Type;

namespace {

bool is_planet_type(Texture_Type type) {
    return type == Texture_Type::Planet_Heightmap || type == Texture_Type::Planet_Mask ||
           type == Texture_Type::Planet_Color || type == Texture_Type::Planet_Domain;
}

const graph::Pin_Info* pin_info(const graph::Pin* pin) {
    // Every pin descriptor of a registry set up for terrain nodes is a graph Pin_Info.
    return pin && pin->info ? reinterpret_cast<const graph::Pin_Info*>(pin->info) : nullptr;
}

// Levels below level 0 down to the one a side of 1 texel would have: trunc(log2(min(width, height))).
u32 lower_levels(std::array<u32, 3> size) {
    const u32 side = std::min(size[0], size[1]);
    return side ? (u32)std::bit_width(side) - 1 : 0;
}

// Hands the slot's textures back: borrowed ones to the pool they came from, owned ones to the render
// interface for destruction.
void release_slot(Terrain_Context* ctx, Texture_Data& slot) {
    for (qri::Texture*& t : slot.texture) {
        if (!t) continue;
        if (slot.disposable) {
            // A texture the pool no longer lists (the pool was released) is not ours to destroy either.
            terrain_return_texture_to_pool(ctx, t);
        } else {
            qri::destroy_texture(t);
        }
        t = nullptr;
    }
    slot.is_initialized = false;
}

// The levels a slot's textures have at a size: every level down to 1 texel when it generates mipmaps.
u32 slot_levels(const Texture_Data& slot, std::array<u32, 3> size) {
    return slot.generate_mipmaps ? lower_levels(size) + 1 : 1;
}

// The size a slot's textures have: planet data (a planet node, or a slot of a planet type) takes the
// planet resolution.
std::array<u32, 3> slot_size(const Texture_Sizes& sizes, const nodes::Node* node, const Texture_Data& slot) {
    return terrain_texture_size(sizes, slot.scaling, nodes::is_planet(&node->node) || is_planet_type(slot.texture_type));
}

// Creates an output or borrows a temporary. False when an output could not be created.
bool make_slot(nodes::Node* node, Terrain_Context* ctx, Texture_Data& slot, std::array<u32, 3> size) {
    const std::string label =
        fmt::format("Terrain : node - '{}' texture - '{}'", node_type_label(&node->node), slot.internal_name);
    const u32 mips = slot_levels(slot, size);
    if (slot.generate_mipmaps) slot.max_mip_level = mips;
    const std::array<u32, 2> extent{size[0], size[1]};

    if (slot.allocation_type == Texture_Allocation::Temporary) {
        slot.disposable = true;
        auto borrow = [&] {
            const i64 i = terrain_get_texture_from_pool_of_size(ctx, extent, slot.texture_type, mips, slot.scaling);
            return ctx->textures_pool[(usize)i].texture;
        };
        slot.texture[0] = borrow();
        slot.texture[1] = slot.is_double_buffer ? borrow() : nullptr;
        slot.is_initialized = true;
        return true;
    }

    slot.disposable = false;
    auto create = [&](const std::string& name) {
        if (ctx->verbose) print_line("Creating texture ", slot.internal_name, "resolution : ", size, "name : ", name);
        return create_texture_of_type(ctx, slot.texture_type, extent, mips, name);
    };
    qri::Texture* first = create(label);
    if (!first) return false;
    qri::Texture* second = nullptr;
    if (slot.is_double_buffer) {
        second = create(label + " (bis)");
        if (!second) {
            // Not kept half made: the next call creates both again.
            qri::destroy_texture(first);
            return false;
        }
    }
    slot.texture = {first, second};
    slot.is_initialized = true;
    return true;
}

// Points an input slot at what its pin is linked to. False when the link names a texture its source
// node does not have (a descriptor fault).
bool link_input(nodes::Node* node, Terrain_Context* ctx, Texture_Data& slot) {
    const graph::Input_Pin* matching = nullptr;
    for (const graph::Input_Pin* pin : node->node.inputs) {
        const graph::Pin_Info* p = pin_info(pin);
        if (p && p->matching_texture_name == slot.internal_name) matching = pin;
    }

    if (!matching) {
        if (node_type_name(&node->node) != "Node_Renderer") {
            descriptor_error(fmt::format("Texture not local nor matching pin: name {}", slot.internal_name));
            return false;
        }
        // The Renderer reads the HDR render that is not being written this frame.
        slot.texture = {ctx->renderHDR[(usize)(1 - ctx->renderHDR_index) % 2], nullptr};
        slot.is_initialized = true;
        return true;
    }

    const graph::Output_Pin* source_pin =
        matching->links.empty() ? nullptr : static_cast<const graph::Output_Pin*>(matching->links[0]);
    graph::Node* source_node = source_pin ? source_pin->parent : nullptr;
    nodes::Node* source = source_node && nodes::is_gpu_node(source_node) ? nodes::terrain_node(source_node) : nullptr;
    if (!source) {
        if (ctx->verbose) print_line("Input not connected, assigning default texture", slot.texture_type, slot.default_);
        const usize type = std::min<usize>((usize)slot.texture_type, TEXTURE_TYPE_COUNT - 1);
        const usize kind = std::min<usize>((usize)slot.default_, DEFAULT_TEXTURE_COUNT - 1);
        slot.texture = {ctx->default_textures[type][kind], nullptr};
        slot.is_initialized = true;
        return true;
    }

    const graph::Pin_Info* source_info = pin_info(source_pin);
    const std::string_view source_name = source_info ? std::string_view(source_info->matching_texture_name) : "";
    const Texture_Data* found = nullptr;
    for (const Texture_Data& t : source->textureData)
        if (t.internal_name == source_name) found = &t;
    if (!found) {
        descriptor_error(fmt::format("Fatal error with texture link: could not find texture {} in node {}", source_name,
                                     node_type_label(source_node)));
        return false;
    }
    slot.texture = {found->texture[(usize)(found->currentOutTexture & 1)], nullptr};
    slot.is_initialized = true;
    return true;
}

}  // namespace

Texture_Sizes texture_sizes_of(const Terrain_Context* ctx) {
    return {ctx->work_resolution, ctx->viewport_size, ctx->planet_resolution};
}

std::array<u32, 3> terrain_texture_size(const Terrain_Context* ctx, Texture_Scaling scaling, bool planet) {
    return terrain_texture_size(texture_sizes_of(ctx), scaling, planet);
}

std::array<u32, 3> terrain_texture_size(const Texture_Sizes& sizes, Texture_Scaling scaling, bool planet) {
    const u32 p = sizes.planet_resolution;
    std::array<u32, 3> s = planet ? std::array<u32, 3>{p, p, p} : sizes.work_resolution;
    auto each = [&s](auto f) {
        for (u32& c : s) c = f(c);
    };
    const bool viewport = scaling == Texture_Scaling::Viewport || scaling == Texture_Scaling::ViewportHalf ||
                          scaling == Texture_Scaling::ViewportQuarter || scaling == Texture_Scaling::ViewportHeighth ||
                          scaling == Texture_Scaling::ViewportDouble;
    if (viewport) {
        if (planet) return s;  // planet data has no viewport size
        s = {(u32)std::max(sizes.viewport_size[0], 0), (u32)std::max(sizes.viewport_size[1], 0), sizes.work_resolution[2]};
    }
    switch (scaling) {
        case Texture_Scaling::Identical:
        case Texture_Scaling::Viewport: break;
        case Texture_Scaling::Half:
        case Texture_Scaling::ViewportHalf: each([](u32 c) { return c >> 1; }); break;
        case Texture_Scaling::Quarter:
        case Texture_Scaling::ViewportQuarter: each([](u32 c) { return c >> 2; }); break;
        case Texture_Scaling::ViewportHeighth: each([](u32 c) { return c >> 3; }); break;
        case Texture_Scaling::Double:
        case Texture_Scaling::ViewportDouble: each([](u32 c) { return c * 2; }); break;
        case Texture_Scaling::Quadruple: each([](u32 c) { return c * 4; }); break;
    }
    return s;
}

u64 node_textures_bytes(const nodes::Node* node, const Texture_Sizes& sizes) {
    u64 bytes = 0;
    for (const Texture_Data& slot : node->textureData) {
        if (slot.allocation_type == Texture_Allocation::Input) continue;
        const std::array<u32, 3> size = slot_size(sizes, node, slot);
        const u64 one = qri::texture_storage_bytes(size[0], size[1], nodes::texture_type_format(slot.texture_type),
                                                   slot_levels(slot, size));
        bytes += slot.is_double_buffer ? 2 * one : one;
    }
    return bytes;
}

bool terrain_update_textures(nodes::Node* node, Terrain_Context* ctx) {
    const Texture_Sizes sizes = texture_sizes_of(ctx);
    for (Texture_Data& slot : node->textureData) {
        if (slot.allocation_type == Texture_Allocation::Input) {
            if (!link_input(node, ctx, slot)) return false;
            continue;
        }
        // One size rule for the resize test, the creation and the estimate of a definition's bytes.
        const std::array<u32, 3> size = slot_size(sizes, node, slot);
        if (slot.is_initialized && slot.texture[0] &&
            (slot.texture[0]->extent[0] != size[0] || slot.texture[0]->extent[1] != size[1])) {
            const std::array<u32, 2> old{slot.texture[0]->extent[0], slot.texture[0]->extent[1]};
            print_line("TEXTURE SIZE NEED TO BE MODIFIED !!! From : ", old, " To : ", std::array<u32, 2>{size[0], size[1]});
            print_line("Deleting textures");
            release_slot(ctx, slot);
        }
        if (!slot.is_initialized && !make_slot(node, ctx, slot, size)) return false;
    }
    return true;
}

}  // namespace relvyn::terrain
