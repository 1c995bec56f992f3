#pragma once
// UI textures made from encoded image files held in memory (PNG and the other formats the asset system
// reads), through the renderer's asset context and back end.
#include <span>
#include <string_view>

#include "core/types.h"
#include "qui/renderer/image.h"

namespace qui::renderer {

struct Renderer;

// Decodes the bytes through the asset system (the reader chosen by the content), converts the first layer
// to a renderer image and creates a texture from it with the back end's `texture_create` (filter LINEAR,
// wrap CLAMP, the label). Nil when the renderer has no asset context or back end, the bytes do not decode
// to an image, or the back end refuses the texture. The bytes are read in place: they only need to live
// until this returns.
Texture read_request_memory(Renderer& renderer, std::span<const u8> bytes, std::string_view label);

}  // namespace qui::renderer
