#pragma once
// Procedures shared by the image format sources of package qam.
#include "qam/formats.h"

namespace qam {

// The 8-bit road of the PNG writer: the layer converted in place to 8 bits per channel and encoded by
// stb_image_write.
bool png_write_8bit(qio::Stream* dst, Image_Layer* layer);

// The widest and tallest JPEG image read, as for QIM and EXR: stb would allocate planes of any declared
// size up to 65535 x 65535 before decoding anything.
constexpr u64 JPG_MAX_SIZE = 16384;

// Whether a file may be handed to stb_image: false for files that would make stb_image 2.27 go wrong
// (write past a table, negate the most negative integer, loop for ever) and for BMP, TGA and Radiance
// files too short for the pixels their headers announce (stb would make up the rest), for JPEG files
// wider or taller than JPG_MAX_SIZE, too short to hold one bit per block of the image they declare or
// decoding with a Huffman or quantisation table they do not define in time, or holding a component whose
// blocks no scan sets before the end of the image (stb would convert memory it never set), for PNG files
// whose image data cannot hold their rows, for BMP files of a depth stb does not decode (it would
// allocate the image first) or whose data offset leaves no room for their palette, and for Radiance files
// whose sides are written beyond the range of an int (stb would decode another size).
bool stb_input_acceptable(std::span<const u8> file);

}  // namespace qam
