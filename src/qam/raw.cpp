// RAW: headerless pixel data of one layer, sized by the options the request carries in its flags
// word. Heightmaps travel in and out of the program this way.
#include <utility>

#include "qam/formats.h"
#include "qio/qio.h"

namespace qam {

namespace {

void swap_bytes(std::span<u8> data, i64 unit_bits) {
    if (unit_bits == 16) {
        for (u64 i = 0; i + 1 < data.size(); i += 2) std::swap(data[i], data[i + 1]);
    } else if (unit_bits == 32) {
        for (u64 i = 0; i + 3 < data.size(); i += 4) {
            std::swap(data[i], data[i + 3]);
            std::swap(data[i + 1], data[i + 2]);
        }
    }
}

}  // namespace

Read_Result image_read_raw(Context* ctx, qio::Stream* stream, u64 flags) {
    RAW_Options options = raw_options_from_flags(flags);
    // A format the table does not know describes no file.
    if (!image_format_valid(options.format)) return {};
    const Image_Format_Info& info = format_info(options.format);

    core::Allocator allocator = core::context().allocator;
    auto [bytes, ok] = qio::stream_read_all(stream, allocator);
    if (!ok) return {};
    u64 expected = static_cast<u64>(options.w) * static_cast<u64>(info.bits) * options.h / 8;
    Image* image = bytes.size() == expected ? image_new(stream->path) : nullptr;
    Image_Layer* layer = nullptr;
    if (image) {
        layer = image_add_layer(image, "main", options.format, {options.w, options.h}, bytes, Layer_Data_Mode::ADOPT);
    }
    if (!layer) {
        // Not adopted: the buffer is still ours.
        core::mem_free(bytes.data(), allocator);
        image_free(image);
        return {};
    }

    if (options.flags & RAW_Flag::SWAP_BYTES) swap_bytes(layer->data, info.bits / info.channels);
    if (((options.flags & RAW_Flag::GPU) && !image_layer_to_gpu(image)) ||
        ((options.flags & RAW_Flag::TRANSFORM) && !image_layer_transform(image, ctx ? ctx->qts_ctx : nullptr))) {
        image_free(image);
        return {};
    }
    return {image, true};
}

bool image_write_raw(Context*, qio::Stream* dst, void* data, u64) {
    const Image_Layer* layer = image_first_layer(static_cast<Image*>(data));
    if (!layer) return false;
    return qio::stream_write_full(dst, layer->data.data(), layer->data.size());
}

}  // namespace qam
