// QIM, the program's own image format: a 12-byte header and one layer's pixel bytes exactly as the
// image model holds them, so every pixel format survives a write and a read unchanged.
#include "qam/formats.h"
#include "qio/qio.h"

namespace qam {

namespace {

void put_u16(u8* p, u16 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}
u16 get_u16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }

}  // namespace

Read_Result image_read_qim(Context*, qio::Stream* stream, u64) {
    u8 b[QIM_HEADER_SIZE];
    if (!qio::stream_read_full(stream, b, sizeof b)) return {};
    // The magic is the probe's business: a request naming "QIM" reads whatever stands there.
    QIM_Header h;
    h.version = get_u16(b + 4);
    h.format = get_u16(b + 6);
    h.width = get_u16(b + 8);
    h.height = get_u16(b + 10);
    if (h.version != QIM_VERSION) return {};
    if (h.format >= IMAGE_FORMAT_COUNT) return {};
    if (h.width == 0 || h.width > QIM_MAX_SIZE) return {};
    if (h.height == 0 || h.height > QIM_MAX_SIZE) return {};

    // A file that cannot hold the pixels its header announces is refused before a layer of that
    // size is allocated (the read below would fail at the end of the file anyway).
    auto size = qio::stream_size(stream);
    u64 needed = image_layer_byte_size(static_cast<Image_Format>(h.format), {h.width, h.height});
    if (!size.ok || size.value < QIM_HEADER_SIZE || size.value - QIM_HEADER_SIZE < needed) return {};

    Image* image = image_new("");
    if (!image) return {};
    Image_Layer* layer = image_add_layer(image, "main", static_cast<Image_Format>(h.format), {h.width, h.height}, {},
                                         Layer_Data_Mode::COPY);
    if (!layer || !qio::stream_read_full(stream, layer->data.data(), layer->data.size())) {
        image_free(image);
        return {};
    }
    return {image, true};
}

bool image_write_qim(Context*, qio::Stream* dst, void* data, u64) {
    const Image_Layer* layer = image_first_layer(static_cast<Image*>(data));
    if (!layer) return false;
    // Sizes the header cannot hold, or the reader would refuse, are not written at all.
    if (layer->size.width == 0 || layer->size.width > QIM_MAX_SIZE) return false;
    if (layer->size.height == 0 || layer->size.height > QIM_MAX_SIZE) return false;

    u8 b[QIM_HEADER_SIZE];
    b[0] = static_cast<u8>(QIM_MAGIC);
    b[1] = static_cast<u8>(QIM_MAGIC >> 8);
    b[2] = static_cast<u8>(QIM_MAGIC >> 16);
    b[3] = static_cast<u8>(QIM_MAGIC >> 24);
    put_u16(b + 4, QIM_VERSION);
    put_u16(b + 6, static_cast<u16>(layer->format));
    put_u16(b + 8, static_cast<u16>(layer->size.width));
    put_u16(b + 10, static_cast<u16>(layer->size.height));
    if (!qio::stream_write_full(dst, b, sizeof b)) return false;
    return qio::stream_write_full(dst, layer->data.data(), layer->data.size());
}

}  // namespace qam
