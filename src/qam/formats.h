#pragma once
// The image file formats of the asset system: PNG, JPG, HDR, BMP and TGA through stb, the 16-bit PNG
// writer, EXR through OpenEXR's core library, the program's own QIM, headerless RAW and the FGA vector
// field text. Each format is a set of procedures with the shapes of the format rows in "qam/qam.h";
// `image_reader_rows` and `image_writer_rows` are those rows in registration order, ready for
// `start_up`.
#include <span>

#include "qam/qam.h"

namespace qam {

// ---- The rows ----------------------------------------------------------------------------------

// PNG, JPG, HDR, BMP, EXR, QIM, FGA, RAW, TGA: the order in which probes are tried. The volume and
// mesh rows (VDB, ABC, FBX, OBJ) follow them in the full table.
std::span<const Reader> image_reader_rows();
// PNG, JPG, HDR, BMP, EXR, QIM, RAW, TGA.
std::span<const Writer> image_writer_rows();

// ---- Probes ------------------------------------------------------------------------------------
// Each reads from the stream's position with exact reads and answers whether the content is its
// format. None puts the position back.

bool png_test(Context* ctx, qio::Stream* stream);  // 89 50 4E 47 0D 0A 1A 0A
bool jpg_test(Context* ctx, qio::Stream* stream);  // FF D8 FF
bool hdr_test(Context* ctx, qio::Stream* stream);  // "#?RADIANCE" or "#?RGBE"
bool bmp_test(Context* ctx, qio::Stream* stream);  // "BM"
bool exr_test(Context* ctx, qio::Stream* stream);  // 76 2F 31 01
bool qim_test(Context* ctx, qio::Stream* stream);  // 00 'Q' 'I' 'M'
bool fga_test(Context* ctx, qio::Stream* stream);  // never: chosen by name only
bool raw_test(Context* ctx, qio::Stream* stream);  // never: chosen by name only
bool tga_test(Context* ctx, qio::Stream* stream);  // a plausible TGA header
bool vdb_test(Context* ctx, qio::Stream* stream);  // 20 42 44 56 00 00 00 00

// ---- Codecs through stb ------------------------------------------------------------------------

// Decodes a PNG, JPG, HDR, BMP or TGA file into one layer "main". Flag bit 1 (2): layers made
// GPU-ready; bit 4 (16): the octahedral transform.
Read_Result image_read_stb(Context* ctx, qio::Stream* stream, u64 flags);
// The first layer, converted to 8 bits per channel when it holds half or single floats.
bool image_write_bmp(Context* ctx, qio::Stream* dst, void* image, u64 flags);
// As BMP; the flags word is the quality, limited to 75 … 100.
bool image_write_jpg(Context* ctx, qio::Stream* dst, void* image, u64 flags);
bool image_write_tga(Context* ctx, qio::Stream* dst, void* image, u64 flags);
// The first layer as floats (half floats widened first); other layers are refused.
bool image_write_hdr(Context* ctx, qio::Stream* dst, void* image, u64 flags);

// What the encoders' write callback works with.
struct Stb_Write_Context {
    core::Context context;  // the writer's, installed while the callback writes
    bool ok = true;         // false for good after the first failed write
    qio::Stream* stream = nullptr;
};

// The write function of every stb_image_write call: writes the bytes at the stream's position.
void stb_write_callback(void* context, void* bytes, int count);

// ---- PNG ---------------------------------------------------------------------------------------

// 16-bit unsigned-normalised layers as 16-bit PNG with stored deflate blocks; every other layer
// converted to 8 bits and encoded by stb. Layers without pixels are refused.
bool image_write_png(Context* ctx, qio::Stream* dst, void* image, u64 flags);

// The largest data length of one PNG chunk.
constexpr u32 PNG_MAX_CHUNK_LENGTH = 0x7FFFFFFF;
// The most bytes one stored deflate block holds.
constexpr u32 PNG_MAX_STORED_BLOCK = 0xFFFF;

// The running checksums of the 16-bit path.
struct PNG_Chunk_Writer {
    u32 crc = 0;  // CRC-32 of the current chunk's type and data so far
    u16 s1 = 1;   // Adler-32 sums of the image data
    u16 s2 = 0;
    qio::Stream* stream = nullptr;
};

// Starts a chunk: writes the length (big-endian) and the type, and starts the CRC over the type.
bool png_begin_chunk(PNG_Chunk_Writer* w, const char type[4], u32 length);
// Writes a 16-bit unsigned-normalised layer as a 16-bit PNG, the image data split into IDAT chunks
// of at most `max_idat_length` bytes (one chunk whenever it fits). False for another format, an
// empty layer or a failed write.
bool png_write_16bit(qio::Stream* dst, const Image_Layer* layer, u32 max_idat_length = PNG_MAX_CHUNK_LENGTH);

// ---- EXR ---------------------------------------------------------------------------------------

// Every layer of F16, F32 or U32 components, as scanline EXR with PIZ compression: all layers in one
// part, or one part per layer with flag bit 2 (4). Layers of one part must share its size.
bool image_write_exr(Context* ctx, qio::Stream* dst, void* image, u64 flags);
// The R, G, B, A and Y channels of every scanline part as layers grouped by name. Flag bits 1 and 4
// as for the other image readers.
Read_Result image_read_exr(Context* ctx, qio::Stream* stream, u64 flags);

// ---- QIM ---------------------------------------------------------------------------------------

constexpr u32 QIM_MAGIC = 0x4D495100;  // the bytes 00 'Q' 'I' 'M'
constexpr u16 QIM_VERSION = 1024;
constexpr u32 QIM_MAX_SIZE = 16384;  // widths and heights 1 … 16384

struct QIM_Header {
    u32 magic = QIM_MAGIC;
    u16 version = QIM_VERSION;
    u16 format = 0;
    u16 width = 0;
    u16 height = 0;
};
constexpr usize QIM_HEADER_SIZE = 12;
static_assert(sizeof(QIM_Header) == QIM_HEADER_SIZE);

// A 12-byte header and the first layer's pixel bytes as they are in memory.
bool image_write_qim(Context* ctx, qio::Stream* dst, void* image, u64 flags);
Read_Result image_read_qim(Context* ctx, qio::Stream* stream, u64 flags);

// ---- RAW ---------------------------------------------------------------------------------------

// Bits of `RAW_Options::flags`.
struct RAW_Flag {
    static constexpr u16 GPU = 1u << 1;          // layers made GPU-ready after reading
    static constexpr u16 SWAP_BYTES = 1u << 3;   // the file's multi-byte values are big-endian
    static constexpr u16 TRANSFORM = 1u << 4;    // the octahedral transform after reading
};

// The file is exactly the pixels the options (the whole flags word) describe.
Read_Result image_read_raw(Context* ctx, qio::Stream* stream, u64 flags);
// The first layer's pixel bytes, nothing else.
bool image_write_raw(Context* ctx, qio::Stream* dst, void* image, u64 flags);

// ---- FGA ---------------------------------------------------------------------------------------

// A vector field on a regular 3D grid.
struct FGA_Volume {
    i64 resolution[3] = {};  // cells along x, y and z
    f32 bounds_min[3] = {};
    f32 bounds_max[3] = {};
    std::span<f32> vectors;  // x, y, z, 1 per cell given (zeros for cells not given), in file order
    core::Allocator allocator;  // of `vectors`
};

// The most cells a field may declare (256 x 256 x 256, 256 MiB of vectors): cells the file does not
// give are zeros, so a line of a few bytes could otherwise ask for any amount of memory.
constexpr i64 FGA_MAX_CELLS = i64{1} << 24;

Read_Result fga_read(Context* ctx, qio::Stream* stream, u64 flags);
void fga_free(FGA_Volume* volume);  // null does nothing
void fga_free_untyped(Context* ctx, void* data);

}  // namespace qam
