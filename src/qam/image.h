#pragma once
// The asset system's in-memory image: a named list of named layers, each one rectangular array of
// pixels in one of 30 pixel formats, plus the conversions and the octahedral transform that change a
// layer's form in place. Included by "qam/qam.h"; the user interface's image record is another thing.
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/core.h"
#include "qts/sync.h"

namespace qam {

struct Context;

// The numbers are stored in QIM files.
enum class Image_Format : u16 {
    SRGB = 0,
    SRGBA = 1,
    R_UNORM8 = 2,
    RG_UNORM8 = 3,
    RGB_UNORM8 = 4,
    RGBA_UNORM8 = 5,
    R_UNORM16 = 6,
    RG_UNORM16 = 7,
    RGB_UNORM16 = 8,
    RGBA_UNORM16 = 9,
    R_F16 = 10,
    RG_F16 = 11,
    RGB_F16 = 12,
    RGBA_F16 = 13,
    R_F32 = 14,
    RG_F32 = 15,
    RGB_F32 = 16,
    RGBA_F32 = 17,
    R_U8 = 18,
    RG_U8 = 19,
    RGB_U8 = 20,
    RGBA_U8 = 21,
    R_U16 = 22,
    RG_U16 = 23,
    RGB_U16 = 24,
    RGBA_U16 = 25,
    R_U32 = 26,
    RG_U32 = 27,
    RGB_U32 = 28,
    RGBA_U32 = 29,
};
CORE_ENUM(Image_Format, SRGB, SRGBA, R_UNORM8, RG_UNORM8, RGB_UNORM8, RGBA_UNORM8, R_UNORM16, RG_UNORM16,
          RGB_UNORM16, RGBA_UNORM16, R_F16, RG_F16, RGB_F16, RGBA_F16, R_F32, RG_F32, RGB_F32, RGBA_F32, R_U8,
          RG_U8, RGB_U8, RGBA_U8, R_U16, RG_U16, RGB_U16, RGBA_U16, R_U32, RG_U32, RGB_U32, RGBA_U32);
constexpr i64 IMAGE_FORMAT_COUNT = 30;

// The type of one channel value. SRGB and SRGBA use UNORM8.
enum class Image_Component : i64 {
    UNORM8 = 0,   // u8 read as value / 255
    UNORM16 = 1,  // u16 read as value / 65535
    F16 = 2,
    F32 = 3,
    U8 = 4,
    U16 = 5,
    U32 = 6,
};
CORE_ENUM(Image_Component, UNORM8, UNORM16, F16, F32, U8, U16, U32);

struct Image_Format_Info {
    i64 channels = 0;  // 1 to 4
    i64 bits = 0;      // per pixel
    Image_Component component = Image_Component::UNORM8;
};

// Indexed by the format's value.
extern const Image_Format_Info image_format_info[IMAGE_FORMAT_COUNT];

// False for a value outside the enumeration.
inline bool image_format_valid(Image_Format f) { return static_cast<u16>(f) < IMAGE_FORMAT_COUNT; }
inline const Image_Format_Info& format_info(Image_Format f) { return image_format_info[static_cast<u16>(f)]; }
inline i64 bytes_per_pixel(Image_Format f) { return (format_info(f).bits + 7) / 8; }

struct Image_Size {
    u32 width = 0;
    u32 height = 0;
    friend constexpr bool operator==(Image_Size, Image_Size) = default;
};

// (bits × width × height + 7) / 8 in 64-bit arithmetic: the length of every layer buffer.
u64 image_layer_byte_size(Image_Format format, Image_Size size);

// How a layer takes the caller's pixel bytes.
enum class Layer_Data_Mode : u8 {
    COPY = 0,    // a copy (or, with no bytes, a zero-filled buffer); owned
    BORROW = 1,  // the caller's buffer, not owned: the caller keeps it alive and unchanged
    ADOPT = 2,   // the caller's buffer from the current allocator, owned from now on
};
CORE_ENUM(Layer_Data_Mode, COPY, BORROW, ADOPT);

// Pixels: rows top to bottom, pixels left to right, channels interleaved R, G, B, A, multi-byte
// values little-endian, no padding.
struct Image_Layer {
    std::string name;  // not empty, unique within its image
    Image_Format format = Image_Format::SRGB;
    Image_Size size;
    std::span<u8> data;  // always image_layer_byte_size(format, size) bytes
    bool owned = false;  // the layer frees `data`
    // The colour channels (grey: its one value) hold sRGB-encoded values although the format does not say
    // so, as `SRGB` and `SRGBA` do for 8-bit colour: set by the stb reader on every layer of integer
    // samples (16-bit colour, grey of 8 and 16 bits); alpha is never encoded. Cleared with the rest of the
    // record by `image_layer_init`; kept by the three-to-four channel widening and by `image_clone`.
    bool srgb_encoded = false;
    std::map<std::string, std::string> metadata;
    core::Allocator allocator;  // frees `data` when owned
};

// Whether a layer's colour channels are sRGB-encoded: an `SRGB` or `SRGBA` layer, or one marked
// `srgb_encoded` (grey layers among them: their grey is the encoded value, their alpha is not).
bool image_layer_srgb_encoded(const Image_Layer& layer);

struct Image {
    std::string name;                   // may be empty
    std::vector<Image_Layer*> layers;   // owned; records never move
};

// Every operation allocates pixel buffers with the calling thread's current allocator; an image is
// freed with the allocator that made it.
Image* image_new(std::string_view name);
// Null for an empty or duplicate name, a byte length that is not the layer's size, or no memory.
Image_Layer* image_add_layer(Image* image, std::string_view name, Image_Format format, Image_Size size,
                             std::span<const u8> data, Layer_Data_Mode mode);
void image_fini(Image* image);
void image_free(Image* image);  // null does nothing

// (Re)initialises a layer in place, first releasing what it held. The new name must not be a view
// of the layer's own current name. On failure the layer is left finalised (empty).
bool image_layer_init(Image_Layer* layer, std::string_view name, Image_Format format, Image_Size size,
                      std::span<const u8> data, Layer_Data_Mode mode);
void image_layer_fini(Image_Layer* layer);
// The first value given for a key stays; returns the stored value.
const std::string* image_layer_add_metadata(Image_Layer* layer, std::string_view key, std::string_view value);

// The clone and free procedures of every image format row. Bit 0 of `flags` makes the clone borrow
// the source's pixels instead of copying them; metadata is never copied.
void* image_clone(Context* ctx, void* data, u64 flags);
void image_free_untyped(Context* ctx, void* data);

// The first layer, or null for a null image or one without layers. Users of an image go through
// this instead of indexing `layers`.
Image_Layer* image_first_layer(const Image* image);

// ---- Conversions and the octahedral transform --------------------------------------------------

// F16/F32 to 8 bits per channel with a 1/2.4 power curve. UNORM8 layers are left as they are;
// UNORM16 and integer layers are refused.
bool image_layer_to_unorm8(Image_Layer* layer);
// F16 widened exactly to F32; other layers untouched.
bool image_layer_half_to_single(Image_Layer* layer);
// Every three-channel layer gets an opaque fourth channel (0 for the integer components); the
// colours keep their `srgb_encoded` mark.
bool image_layer_to_gpu(Image* image);
// Every layer wider or taller than 2048 pixels is resampled from an equirectangular image into an
// octahedral map of half its size (at least 2048 × 2048), in 256 × 256 tiles on the task system;
// F32 layers become F16 with highlight compression. Runs the tiles itself when `tasks` is null.
bool image_layer_transform(Image* image, qts::Context* tasks);

enum class Wrap_Mode : u64 {
    EDGE = 0,    // -1 becomes 0, size becomes size - 1
    REPEAT = 1,  // -1 becomes size - 1, size becomes 0
};

// What a kernel needs to compute one output pixel.
struct Filter_Args {
    Image_Size src_size;
    f32 position[2] = {};  // source x and y in pixels, pixel centres at .5
    u32 dst_index = 0;     // x + y × output width
    u32 channels = 0;
    Wrap_Mode wrap[2] = {Wrap_Mode::EDGE, Wrap_Mode::EDGE};
};

using Filter_Kernel = void (*)(std::span<u8> dst, std::span<const u8> src, const Filter_Args& args);

// Bilinear sampling of one output pixel, one procedure per component.
void filter_u8(std::span<u8> dst, std::span<const u8> src, const Filter_Args& args);   // UNORM8, U8
void filter_u16(std::span<u8> dst, std::span<const u8> src, const Filter_Args& args);  // UNORM16, U16
void filter_u32(std::span<u8> dst, std::span<const u8> src, const Filter_Args& args);  // U32
void filter_f16(std::span<u8> dst, std::span<const u8> src, const Filter_Args& args);  // F16
// F32 source, half output with highlights above 10000 compressed towards 65440.
void filter_f32_to_f16(std::span<u8> dst, std::span<const u8> src, const Filter_Args& args);

// The source position (x, y in pixels) that output pixel (x, y) of an octahedral map of size `dst`
// looks at in an equirectangular source of size `src`.
void octahedral_source_position(u32 x, u32 y, Image_Size src, Image_Size dst, f32 out[2]);

struct Transform_Counter {
    qts::Event event;
    u64 pending = 0;  // tiles not yet finished; guarded by event.mutex
};

// One job of the transform: the output pixels [x0, x1) × [y0, y1).
struct Transform_Tile {
    u32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::span<const u8> src;
    std::span<u8> dst;
    Image_Size src_size;
    Image_Size dst_size;
    Filter_Kernel kernel = nullptr;
    u32 channels = 0;
    u8 flags = 3;  // bit 0: octahedral mapping of the output positions
    Wrap_Mode wrap[2] = {Wrap_Mode::REPEAT, Wrap_Mode::EDGE};
    Transform_Counter* counter = nullptr;
};

void transform_tile_proc(void* tile, i64 tid);

}  // namespace qam
