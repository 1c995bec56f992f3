#pragma once
// Procedures shared by the image format sources of package qam.
#include "core/virtual_arena.h"
#include "qam/formats.h"

namespace qam {

// ---- Encoders' working memory ----------------------------------------------------------------------

// While one is open on a thread, the working memory of the encoders that take theirs through
// `scratch_allocate` (stb_image_write's filtered rows, compressed stream and match chains; OpenEXR's
// chunk buffers) comes from an arena of the write, handed back to the system in one step when the
// write ends. From the heap it would stay with the thread: the C library keeps what a thread freed in
// that thread's own heap, and writes run on whichever worker is free, so every worker that once
// encoded a large image kept that much. Nothing allocated while it is open may be used after it closes.
// Without memory for the arena the heap serves, as without one.
class Scratch_Arena {
public:
    Scratch_Arena();
    ~Scratch_Arena();
    Scratch_Arena(const Scratch_Arena&) = delete;
    Scratch_Arena& operator=(const Scratch_Arena&) = delete;

private:
    core::Virtual_Arena arena_;
    core::Virtual_Arena* previous_ = nullptr;
    bool open_ = false;
};

// malloc, realloc (given the block's size) and free, from the thread's open scratch arena when there is
// one (where a free does nothing), else from the heap.
void* scratch_allocate(usize size);
void* scratch_reallocate(void* block, usize old_size, usize size);
void scratch_free(void* block);

// The 8-bit road of the PNG writer: the layer converted in place to 8 bits per channel and encoded by
// stb_image_write.
bool png_write_8bit(qio::Stream* dst, Image_Layer* layer);

// The widest and tallest JPEG image read, as for QIM and EXR: stb would allocate planes of any declared
// size up to 65535 x 65535 before decoding anything.
constexpr u64 JPG_MAX_SIZE = 16384;

// The most scans of a progressive JPEG frame a component may be in. Each scan of a component goes over
// its blocks as far as its data reaches, and end-of-band runs reach 32767 blocks in 15 bits, so this
// bounds a frame's decoding to that many passes over its blocks however few bytes its scans hold (the
// longest progression at 16384 x 16384 in three components decodes in about 16 s in a release build).
// libjpeg's progressive scripts code a component in 2 to 6 scans, one scan a coefficient in 64.
constexpr u32 JPG_MAX_SCANS = 64;

// What the check in front of stb_image makes of a file.
enum class Stb_Verdict : u8 {
    DECODE,     // hand it to stb: the file, or the copy the check made of it
    DAMAGED,    // refused: stb would go wrong on it, make up what it lacks or show memory it never set
    NOT_READ,   // refused: well formed, of a kind stb does not decode (a BMP compressed with run lengths, ...)
    NO_MEMORY,  // the copy could not be had
};

struct Stb_Input {
    Stb_Verdict verdict = Stb_Verdict::DECODE;
    // The bytes stb decodes instead of the file, from the allocator the check was given (the caller
    // frees them); empty when stb decodes the file itself.
    std::span<u8> copy{};
    // Set when the copy pads a PNG palette with a colour none of its entries has: a pixel of that colour
    // in stb's image is an index past the file's palette, and the image is refused.
    bool palette_padded = false;
    u8 padding[3] = {};
};

// Whether a file may be handed to stb_image, and in which form. Refused as damaged: files that would make
// stb_image 2.27 go wrong (write past a table, negate the most negative integer, loop for ever); BMP, TGA
// and Radiance files too short for the pixels their headers announce, their run-length packets walked as
// stb reads them (stb would make up the rest); JPEG files (judged from the start of the image to the end of
// the picture, the first end-of-image marker after the frame header, where stb stops) wider or taller than
// JPG_MAX_SIZE, with a frame whose data (up to the next frame header, or to the end of the picture) is too
// short to hold one bit per block of the image it declares, decoding with a Huffman or quantisation table
// they do not define in time, or holding a component whose blocks no scan decoded to its end sets before
// the end of the image (stb would convert memory it never set; a scan with a restart interval needs a
// restart marker for each interval but the last), or coding a component in more scans than one (sequential)
// or JPG_MAX_SCANS (progressive), or out of the progression; PNG files whose image data cannot hold their rows, whose
// transparency has more entries than their palette, or with a second palette chunk or one after the image
// data; BMP files of a depth stb does not decode (it would allocate the image first), whose data offset
// leaves no palette, whose compression has its top bit set, or paletted and compressed otherwise than with
// run lengths; Radiance files whose sides are written beyond the range of an int (stb would decode another
// size); BMP and Radiance files with a side of 0 (stb would decode a picture of no pixels). Not read: a BMP
// compressed with run lengths, a BMP of 16, 24 or 32 bits with a 52-byte header or a gap before its pixels,
// a Radiance file in another orientation than rows top down, each left to right, a TGA of 16-bit indices
// whose colour map reaches index 65535. A BMP of 1, 4 or 8 bits is decoded from a copy with a 40-byte
// Windows header and a full palette (black past the file's entries), a paletted PNG from a copy whose one
// palette is padded to 256 entries (the file and at most 768 bytes more), a colour-mapped TGA whose map is
// stored from an index past 0 from a copy whose map is stored from index 0 (black below the file's first
// entry), a BMP of 16 or 32 bits with bit fields and a 56-byte header from a copy with a 108-byte header
// holding the same masks.
Stb_Input stb_input_check(std::span<const u8> file, core::Allocator allocator);

// Only in the fuzz build (RELVYN_FUZZ): from now on, every block stb_image allocates, and the part a
// reallocation adds to one, starts filled with `byte` instead of whatever the allocator left there,
// so that a decode reading memory stb never set gives different results under different bytes.
void stb_fill_fresh_memory(u8 byte);

}  // namespace qam
