// The in-memory image: the format table, layers that own, borrow or adopt their pixels, and the clone
// and free procedures shared by every image format row.
#include <cstring>
#include <new>

#include "qam/qam.h"

namespace qam {

using C = Image_Component;

// Rows follow the numeric order of Image_Format, because format_info indexes the table with the
// enum value; a format added or moved there needs the same change here. Bits are channels times
// component width, so RGB_F16 is 3 × 16 = 48.
const Image_Format_Info image_format_info[IMAGE_FORMAT_COUNT] = {
    {3, 24, C::UNORM8},   {4, 32, C::UNORM8},   // SRGB, SRGBA
    {1, 8, C::UNORM8},    {2, 16, C::UNORM8},   {3, 24, C::UNORM8},  {4, 32, C::UNORM8},
    {1, 16, C::UNORM16},  {2, 32, C::UNORM16},  {3, 48, C::UNORM16}, {4, 64, C::UNORM16},
    {1, 16, C::F16},      {2, 32, C::F16},      {3, 48, C::F16},     {4, 64, C::F16},
    {1, 32, C::F32},      {2, 64, C::F32},      {3, 96, C::F32},     {4, 128, C::F32},
    {1, 8, C::U8},        {2, 16, C::U8},       {3, 24, C::U8},      {4, 32, C::U8},
    {1, 16, C::U16},      {2, 32, C::U16},      {3, 48, C::U16},     {4, 64, C::U16},
    {1, 32, C::U32},      {2, 64, C::U32},      {3, 96, C::U32},     {4, 128, C::U32},
};

u64 image_layer_byte_size(Image_Format format, Image_Size size) {
    // Checked first, since format_info would index past the end of the table for an invalid value.
    if (!image_format_valid(format)) return 0;
    u64 bits = static_cast<u64>(format_info(format).bits);
    // The u64 operand comes first, so the whole product is computed in 64 bits. RGB_UNORM8 at 5 ×
    // 3 gives 24 × 15 = 360 bits, hence 45 bytes.
    return (bits * size.width * size.height + 7) / 8;
}

Image* image_new(std::string_view name) {
    auto* image = new (std::nothrow) Image();
    if (!image) return nullptr;
    image->name.assign(name);
    return image;
}

void image_layer_fini(Image_Layer* layer) {
    // Memory goes back to the allocator recorded in the layer, whatever the current one is. The
    // reset below clears `owned`, so a second call frees nothing.
    if (layer->owned && layer->data.data()) core::mem_free(layer->data.data(), layer->allocator);
    *layer = Image_Layer{};
}

bool image_layer_init(Image_Layer* layer, std::string_view name, Image_Format format, Image_Size size,
                      std::span<const u8> data, Layer_Data_Mode mode) {
    // Old pixels are released before `data` is read, so `data` must not point into a buffer this
    // layer owns.
    image_layer_fini(layer);
    if (!image_format_valid(format)) return false;
    layer->name.assign(name);
    layer->format = format;
    layer->size = size;
    layer->allocator = core::context().allocator;
    u64 n = image_layer_byte_size(format, size);

    switch (mode) {
    case Layer_Data_Mode::ADOPT:
    case Layer_Data_Mode::BORROW:
        // Ownership is taken only after this check, so a refused ADOPT leaves the buffer with the
        // caller. An SRGBA layer of 2 × 2 needs exactly 16 bytes.
        if (data.size() != n) {
            image_layer_fini(layer);
            return false;
        }
        layer->data = std::span<u8>(const_cast<u8*>(data.data()), n);
        layer->owned = mode == Layer_Data_Mode::ADOPT;
        return true;
    case Layer_Data_Mode::COPY: {
        if (!data.empty() && data.size() != n) {
            image_layer_fini(layer);
            return false;
        }
        u8* buffer = nullptr;
        // A layer with a zero side keeps a null buffer, which image_layer_fini skips even though
        // `owned` is set.
        if (n) {
            // The allocator hands out zeroed memory.
            buffer = static_cast<u8*>(core::mem_alloc(n, 16, layer->allocator));
            if (!buffer) {
                image_layer_fini(layer);
                return false;
            }
            if (!data.empty()) std::memcpy(buffer, data.data(), n);
        }
        layer->data = std::span<u8>(buffer, n);
        layer->owned = true;
        return true;
    }
    }
    // Reached only when `mode` is none of the enumerators.
    image_layer_fini(layer);
    return false;
}

Image_Layer* image_add_layer(Image* image, std::string_view name, Image_Format format, Image_Size size,
                             std::span<const u8> data, Layer_Data_Mode mode) {
    if (name.empty()) return nullptr;
    for (const Image_Layer* l : image->layers) {
        if (l->name == name) return nullptr;
    }
    auto* layer = new (std::nothrow) Image_Layer();
    if (!layer) return nullptr;
    if (!image_layer_init(layer, name, format, size, data, mode)) {
        delete layer;
        return nullptr;
    }
    try {
        // Growing beforehand means push_back has room. Capacity 0 asks for 8, and 8 asks for 24.
        if (image->layers.size() == image->layers.capacity()) image->layers.reserve(image->layers.capacity() * 2 + 8);
        image->layers.push_back(layer);
    } catch (const std::bad_alloc&) {
        // The layer is not added; an ADOPTed buffer goes back to the caller.
        if (mode == Layer_Data_Mode::ADOPT) layer->owned = false;
        // A COPY layer still owns its buffer here, so this frees it.
        image_layer_fini(layer);
        delete layer;
        return nullptr;
    }
    return layer;
}

void image_fini(Image* image) {
    for (Image_Layer* layer : image->layers) {
        // Deleting the record alone would not release its pixels, as Image_Layer has no destructor
        // that does so.
        image_layer_fini(layer);
        delete layer;
    }
    *image = Image{};
}

void image_free(Image* image) {
    if (!image) return;
    image_fini(image);
    delete image;
}

const std::string* image_layer_add_metadata(Image_Layer* layer, std::string_view key, std::string_view value) {
    // An existing key keeps its value. Map nodes stay put when other keys are added, so the
    // returned pointer holds until the layer is finalised or reinitialised.
    auto [it, inserted] = layer->metadata.try_emplace(std::string(key), value);
    return &it->second;
}

bool image_layer_srgb_encoded(const Image_Layer& layer) {
    if (layer.format == Image_Format::SRGB || layer.format == Image_Format::SRGBA) return true;
    return layer.srgb_encoded && image_format_valid(layer.format);
}

Image_Layer* image_first_layer(const Image* image) {
    if (!image || image->layers.empty()) return nullptr;
    return image->layers.front();
}

void* image_clone(Context*, void* data, u64 flags) {
    const auto* source = static_cast<const Image*>(data);
    if (!source) return nullptr;
    Image* clone = image_new(source->name);
    if (!clone) return nullptr;
    // A borrowing clone points at the source's pixels, so the source must outlive it.
    Layer_Data_Mode mode = (flags & 1) ? Layer_Data_Mode::BORROW : Layer_Data_Mode::COPY;
    for (const Image_Layer* l : source->layers) {
        Image_Layer* copy = image_add_layer(clone, l->name, l->format, l->size, l->data, mode);
        if (!copy) {
            // Also releases the layers already added to the partial clone.
            image_free(clone);
            return nullptr;
        }
        // Set after image_add_layer, whose initialisation clears the mark.
        copy->srgb_encoded = l->srgb_encoded;
    }
    return clone;
}

void image_free_untyped(Context*, void* data) { image_free(static_cast<Image*>(data)); }

}  // namespace qam
