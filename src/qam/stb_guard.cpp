// Checks made on a file before stb_image decodes it. stb_image 2.27 (the version Debian ships) goes
// wrong on some damaged files: it writes past a JPEG Huffman table whose code counts exceed 256
// symbols, negates a BMP height of -2^31, and loops for ever on a run-length Radiance scanline with a
// literal count of 0. It also decodes BMP, TGA and flat Radiance files that end early, making up the
// missing pixels (zeros, or whatever the buffer held), sizes a JPEG's planes and a PNG's buffers from
// their headers alone, however few bytes follow, decodes a JPEG with a Huffman or quantisation table
// the file never defined (its tables are not cleared), and converts a JPEG component whose blocks no
// scan set from the memory it allocated for them, as it found it, as it does the blocks of a scan it ends
// early at a restart interval that no restart marker follows. Some header fields it reads otherwise than
// the format means them: it keeps a Radiance side in an int (a side written past 2^32 decodes as its
// low 32 bits) and a BMP compression too (a value with the top bit set is below 0, and decodes as
// uncompressed), counts a BMP palette from the data offset, from 38 bytes in an OS/2 file instead of
// 26, takes every PNG palette chunk up to the end chunk, the entries of each and the count of the
// last, and skips as many bytes as a TGA colour map's first index before the map, which it then indexes
// from 0. And it looks the pixels of a palette image up in a 256-entry array on its stack that it never
// clears, so an index past the entries the file gives shows whatever the stack held. Each check reads
// every field it decides on as stb reads it (its width and sign, which occurrence counts), walks the
// file the way stb reads it (bytes past the end read as zeros, as stb reads them; a JPEG up to the end
// of its picture, where stb stops) and refuses what stb would mishandle and values the format does not
// define; everything else is left to stb, which decodes a palette image, and a TGA whose colour map is
// stored from an index past 0, from a copy the check makes, with every entry it can index set. Some
// well-formed kinds stb refuses are refused as kinds not read. The file goes to the check of the format
// stb will decode it as: stb tries PNG, BMP, JPEG, Radiance and TGA in that order and takes the first
// whose test passes. docs/qam.md lists the fields, as the check and stb read them.
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qam/formats_internal.h"

namespace qam {

namespace {

u32 le16(std::span<const u8> f, usize at) { return static_cast<u32>(f[at]) | (static_cast<u32>(f[at + 1]) << 8); }
u32 le32(std::span<const u8> f, usize at) { return le16(f, at) | (le16(f, at + 2) << 16); }

bool starts_with(std::span<const u8> f, std::string_view s) {
    return f.size() >= s.size() && std::memcmp(f.data(), s.data(), s.size()) == 0;
}

u32 be32(std::span<const u8> f, usize at) {
    return (u32{f[at]} << 24) | (u32{f[at + 1]} << 16) | (u32{f[at + 2]} << 8) | u32{f[at + 3]};
}

// ---- PNG -----------------------------------------------------------------------------------------

// Deflate cannot expand its input by more than about 1032 to 1.
constexpr u64 MAX_INFLATE_RATIO = 1032;

constexpr u32 PNG_IHDR = 0x49484452, PNG_PLTE = 0x504C5445, PNG_TRNS = 0x74524E53, PNG_IDAT = 0x49444154,
              PNG_IEND = 0x49454E44;

// The chunks of a PNG as stb meets them, from the one after the signature: `visit(at, length, type)` for
// each chunk whose length and type are in the file (`at` is where its data starts), up to the end
// chunk or the first one whose data the file does not hold whole (stb fails there); a visit that
// answers false ends the walk.
template <class Visit>
void png_walk(std::span<const u8> f, Visit&& visit) {
    const usize n = f.size();
    usize at = 8;
    while (at + 8 <= n) {
        const u64 length = be32(f, at);
        const u32 type = be32(f, at + 4);
        if (!visit(at + 8, length, type)) return;
        at += 8;
        if (type == PNG_IEND || length > n - at) break;
        at += length + 4;  // the data and the CRC
    }
}

void put_be32(u8* to, u32 v) {
    to[0] = static_cast<u8>(v >> 24), to[1] = static_cast<u8>(v >> 16), to[2] = static_cast<u8>(v >> 8);
    to[3] = static_cast<u8>(v);
}

// stb grows one buffer to each image-data chunk's declared length before reading the chunk, and sizes
// the inflated rows from the header before inflating: a chunk longer than the rest of the file, or a
// header whose rows the file's compressed bytes cannot inflate to, asked for gigabytes from a few
// bytes. Both are refused.
//
// A paletted image is looked up in a palette of 256 entries that stb never clears, of which it sets
// only the entries its palette chunks give: a pixel indexing past them decoded as whatever the stack
// held (the format calls such an index an error). stb takes every palette chunk up to the end chunk,
// each setting the entries it holds and the count, and looks the pixels up at the end chunk, so a
// palette chunk after the image data, or a second one before it, changes the count it decodes with.
// The format allows one palette chunk, before the first image-data chunk: a second palette chunk, or
// one after the image data, is refused (in an image of any colour type, as well-kept readers do). The
// one palette of a paletted image is padded in a copy to 256 entries, the file's first and then a
// colour none of them has; a pixel of that colour is an index past the palette, and the reader refuses
// the image. The copy is the file and at most 768 bytes more. A transparency chunk longer than the
// palette before it, which stb refuses but would take against the padded palette, is refused here.
// Every other chunk is left to stb.
Stb_Input png_check(std::span<const u8> f, core::Allocator allocator) {
    const usize n = f.size();
    u64 compressed = 0, rows = 0;
    bool damaged = false;
    bool header_met = false, paletted = false;  // from the first header (stb refuses a second)
    u64 entries = 0;                            // the entries of the palette padded
    usize palette_at = 0;                       // where those entries start
    bool palette_met = false, data_met = false;
    png_walk(f, [&](usize at, u64 length, u32 type) {
        if (type == PNG_PLTE && (palette_met || data_met)) {
            damaged = true;
            return false;
        }
        palette_met = palette_met || type == PNG_PLTE;
        if (type == PNG_IHDR && length >= 13 && at + 13 <= n) {
            if (!header_met) paletted = f[at + 9] == 3;
            header_met = true;
            const u64 width = be32(f, at), height = be32(f, at + 4), depth = f[at + 8];
            u64 channels = 0;
            switch (f[at + 9]) {
            case 0: case 3: channels = 1; break;
            case 4: channels = 2; break;
            case 2: channels = 3; break;
            case 6: channels = 4; break;
            default: break;
            }
            // stb refuses sides beyond 2^24; sides up to that keep these products in 64 bits.
            if (width <= (1u << 24) && height <= (1u << 24) && depth <= 16)
                rows = ((width * channels * depth + 7) / 8 + 1) * height;
        }
        if (type == PNG_IDAT) {
            if (length > n - at) {
                damaged = true;
                return false;
            }
            compressed += length;
            data_met = true;
        }
        // Only a palette stb takes whole is padded: at most 256 entries of three bytes (stb refuses any
        // other length), its CRC in the file (stb fails at a chunk cut short).
        if (paletted && type == PNG_PLTE && length <= 256 * 3 && length % 3 == 0 && length + 4 <= n - at) {
            entries = length / 3;
            palette_at = at;
        }
        if (paletted && type == PNG_TRNS && entries > 0 && length > entries) {
            damaged = true;
            return false;
        }
        return true;
    });
    if (damaged || rows > MAX_INFLATE_RATIO * compressed + 8192) return {Stb_Verdict::DAMAGED};
    if (entries == 0) return {};  // nothing to pad (stb refuses a paletted image without a palette)

    // The padding: the first colour from 0 on that the palette does not hold.
    bool taken[257] = {};
    for (u64 e = 0; e < entries; e++) {
        const usize p = palette_at + 3 * e;
        const u32 colour = (u32{f[p]} << 16) | (u32{f[p + 1]} << 8) | f[p + 2];
        if (colour <= 256) taken[colour] = true;
    }
    u32 padding = 0;
    while (taken[padding]) padding++;
    const u8 pad[3] = {static_cast<u8>(padding >> 16), static_cast<u8>(padding >> 8), static_cast<u8>(padding)};

    // The palette grows to 256 entries with a CRC of its own; every other byte is the file's.
    const usize length = 3 * entries, chunk = palette_at - 8, after = palette_at + length + 4;
    const usize size = n + 256 * 3 - length;
    auto* copy = static_cast<u8*>(core::mem_alloc(size, 1, allocator));
    if (!copy) return {Stb_Verdict::NO_MEMORY};
    std::memcpy(copy, f.data(), chunk);
    u8* to = copy + chunk;
    put_be32(to, 256 * 3);
    put_be32(to + 4, PNG_PLTE);
    std::memcpy(to + 8, f.data() + palette_at, length);
    for (usize e = entries; e < 256; e++) std::memcpy(to + 8 + 3 * e, pad, 3);
    put_be32(to + 8 + 256 * 3, static_cast<u32>(crc32(crc32(0, nullptr, 0), to + 4, 4 + 256 * 3)));
    std::memcpy(to + 12 + 256 * 3, f.data() + after, n - after);
    Stb_Input input;
    input.copy = {copy, size};
    input.palette_padded = true;
    std::memcpy(input.padding, pad, 3);
    return input;
}

// ---- JPEG ----------------------------------------------------------------------------------------

// A byte of the file, or 0 past its end, as stb reads it.
u8 byte_at(std::span<const u8> f, usize at) { return at < f.size() ? f[at] : 0; }

// Whether stb's JPEG test takes the file: a start-of-image marker, after any 0xFF fill bytes.
bool jpeg_start_of_image(std::span<const u8> f) {
    if (f.empty() || f[0] != 0xFF) return false;
    usize i = 1;
    while (i < f.size() && f[i] == 0xFF) i++;
    return i < f.size() && f[i] == 0xD8;
}

// The fields of a frame header (SOF0, SOF1 or SOF2, the ones stb decodes) as stb reads them; `read`
// is false when stb refuses one of them.
struct Jpeg_Frame {
    bool read = false;
    u64 width = 0, height = 0;
    u32 components = 0;
    u32 h[4] = {}, v[4] = {}, h_max = 1, v_max = 1;  // sampling factors
    // A component's samples across and down, and its blocks in a scan of it alone (stb's sizes).
    u64 samples_x(u32 c) const { return (width * h[c] + h_max - 1) / h_max; }
    u64 samples_y(u32 c) const { return (height * v[c] + v_max - 1) / v_max; }
    u64 blocks(u32 c) const { return ((samples_x(c) + 7) / 8) * ((samples_y(c) + 7) / 8); }
    // The interleaved MCUs of the image.
    u64 mcus() const { return ((width + 8 * h_max - 1) / (8 * h_max)) * ((height + 8 * v_max - 1) / (8 * v_max)); }
};

Jpeg_Frame jpeg_frame(std::span<const u8> f, usize marker, usize length) {
    Jpeg_Frame frame;
    frame.height = (u64{byte_at(f, marker + 5)} << 8) | byte_at(f, marker + 6);
    frame.width = (u64{byte_at(f, marker + 7)} << 8) | byte_at(f, marker + 8);
    frame.components = byte_at(f, marker + 9);
    if (byte_at(f, marker + 4) != 8 || frame.width == 0 || frame.height == 0) return frame;
    if (frame.components != 1 && frame.components != 3 && frame.components != 4) return frame;
    if (length != 8 + 3 * frame.components) return frame;
    for (u32 c = 0; c < frame.components; c++) {
        const u8 factors = byte_at(f, marker + 11 + 3 * c);
        frame.h[c] = factors >> 4;
        frame.v[c] = factors & 15;
        if (frame.h[c] == 0 || frame.h[c] > 4 || frame.v[c] == 0 || frame.v[c] > 4) return frame;
        frame.h_max = std::max(frame.h_max, frame.h[c]);
        frame.v_max = std::max(frame.v_max, frame.v[c]);
    }
    frame.read = true;
    return frame;
}

// stb allocates every plane of the declared size (and a coefficient plane per component for a
// progressive file) from the frame header alone: a frame header it would accept that is wider or taller
// than JPG_MAX_SIZE is refused.
bool jpeg_frame_within_limit(const Jpeg_Frame& frame) {
    return !frame.read || (frame.width <= JPG_MAX_SIZE && frame.height <= JPG_MAX_SIZE);
}

// Every 8 x 8 block of every component costs at least one bit of entropy-coded data (its DC code), so a
// frame whose bytes from the end of its header to the end of its data (the next frame header, or the
// end of the picture) cannot hold one bit per block does not hold the image it declares.
bool jpeg_frame_fits(const Jpeg_Frame& frame, usize header_end, usize data_end) {
    if (!frame.read) return true;  // stb refuses the file
    u64 blocks = 0;
    for (u32 c = 0; c < frame.components; c++) blocks += frame.blocks(c);
    const u64 data = header_end < data_end ? data_end - header_end : 0;
    return data >= (blocks + 7) / 8;
}

// The file is judged as stb reads it: from its start of image to the end of the picture, the first
// end-of-image marker after a frame header, where stb stops. What follows that marker is not the picture's
// (multi-picture files carry further pictures there, cameras other data) and is not looked at. Up to there,
// every Huffman table stb could read holds at most 256 symbols, every frame header is within the size limit
// and its frame fits its data (above), every table a scan or frame uses has been defined by then, and every
// component of the frame has its blocks set by a scan before the end of the image. A frame's data runs to
// the next frame header, or to the end of the picture: stb allocates the planes of the first frame header
// and decodes every scan behind it, and refuses the file only when it meets a second one, whether that
// header is one stb would read or not. Every frame is bounded so, not only the last, whose state
// (components, tables, scans) the walk keeps. The segments are walked as stb walks them, resynchronising on
// any 0xFF byte and passing over entropy-coded data, stuffed zeros and restart markers (which may visit
// more segments than stb would, never fewer; stb refuses a second frame header, and an end-of-image marker
// before the first). A table whose header runs past the end of the file has its missing counts read as 0.
//
// A scan sets its blocks only when stb decodes it to its end. With a restart interval (the last DRI
// segment before the scan: stb takes its value at each scan), stb counts the interval down MCU by MCU
// and, at the end of each interval but the last, goes on only when the marker after the interval's data
// is a restart marker; any other marker ends the scan there, and its remaining blocks keep what the
// heap held. Each interval's end takes the first restart marker that follows it, so a scan is decoded to
// its end only when its entropy-coded data holds a restart marker for each interval but the last
// before the marker that ends it. (When stb stops at an interval's end before it has read the restart
// marker that follows, it then meets that marker outside a scan and refuses the file.)
bool jpeg_acceptable(std::span<const u8> f) {
    usize n = f.size();
    usize i = 0;
    // The Huffman tables defined so far (DC, AC; ids 0 to 3): stb does not clear its tables, so a scan
    // that decodes with one never defined reads uninitialised memory (and fails an assertion of stb's).
    bool defined[2][4] = {};
    // The quantisation tables defined so far (ids 0 to 3), which stb does not clear either. A sequential
    // scan dequantises each block as it decodes it, with the table its component names in the frame
    // header; a progressive image dequantises every component of the frame once, at the end of the
    // image (the first end-of-image marker after the frame, where stb stops), with the tables as they
    // stand then. So a DQT segment may follow the frame header, and in a progressive file the scans too.
    bool quant_defined[4] = {};
    // The frame's components: their ids and quantisation tables, and whether a scan has set their
    // blocks. stb allocates a component's plane without clearing it, and at the end of the image
    // converts every component as its plane stands. A sequential scan writes every block of each of its
    // components; a progressive scan of DC coefficients on its first pass clears each block of its
    // components before setting its DC coefficient: the scans of AC coefficients write only the
    // coefficients they code, and a DC refinement adds a bit to the coefficient there. A component in
    // no scan would be decoded from memory stb never set and reported as a good image; one of a
    // progressive frame in no first DC scan was too (the program's copy of stb now clears the
    // coefficients when it allocates them) and is still refused: its picture lacks every block's DC.
    u32 frame_components = 0;
    u8 frame_ids[4] = {}, frame_quant[4] = {};
    bool frame_set[4] = {};
    // The scans each component of the frame has been in, and in a progressive frame the low bit of
    // approximation each of its coefficients was last coded with (-1 for none yet). A sequential scan
    // is decoded over every block of its components, and a progressive one up to the end of its data:
    // scans of a few bytes each (a header followed at once by the next, or end-of-band runs of 32767
    // blocks in two bytes) cost a pass over the frame's blocks apiece, hours from a few hundred
    // kilobytes. So a sequential frame codes each component in one scan (libjpeg refuses a second), a
    // progressive one in at most JPG_MAX_SCANS, and its scans keep the progression: a coefficient is
    // coded once on its first pass (the high bit of approximation 0), and each later pass refines it by
    // one bit (its high bit the last pass's low bit, its low bit one less). A refinement goes over every
    // coefficient of its band in every block it reaches, so the progression bounds that work as well
    // (13 refinements of a coefficient at most).
    u32 frame_scans[4] = {};
    i8 frame_low_bit[4][64] = {};
    bool frame_met = false, frame_ended = false;
    usize frame_header_end = 0;  // where the last frame header's payload ends
    usize picture_end = n;       // the end-of-image marker, once met
    auto frame_quant_defined = [&] {
        for (u32 c = 0; c < frame_components; c++)
            if (frame_quant[c] <= 3 && !quant_defined[frame_quant[c]]) return false;
        return true;
    };
    auto frame_all_set = [&] {
        for (u32 c = 0; c < frame_components; c++)
            if (!frame_set[c]) return false;
        return true;
    };
    bool progressive = false;
    Jpeg_Frame frame;
    u64 restart_interval = 0;  // MCUs, 0 for none
    // The scan whose entropy-coded data the walk is in: the restart markers it needs and has, its
    // components (frame indices), and whether it sets their blocks when whole.
    struct Scan {
        bool open = false, sets = false;
        u64 needed = 0, restarts = 0;
        u32 components[4] = {}, count = 0;
    } scan;
    auto end_scan = [&] {
        if (scan.open && scan.sets && scan.restarts >= scan.needed)
            for (u32 c = 0; c < scan.count; c++) frame_set[scan.components[c]] = true;
        scan.open = false;
    };
    while (i + 1 < n) {
        if (f[i] != 0xFF) {
            i++;
            continue;
        }
        u8 marker = f[i + 1];
        if (marker == 0xFF) {
            i++;
            continue;
        }
        if (marker >= 0xD0 && marker <= 0xD7) {
            if (scan.open) scan.restarts++;
        } else if (marker != 0x00) {
            end_scan();  // any other marker ends a scan's entropy-coded data
        }
        if (marker == 0xD9 && frame_met) {
            // stb's image ends here; a progressive one is dequantised now, and every component is
            // converted as its blocks stand. stb reads nothing after it.
            if (progressive && !frame_quant_defined()) return false;
            if (!frame_all_set()) return false;
            frame_ended = true;
            picture_end = i;
            break;
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) {
            i += 2;  // stuffed zero, TEM, restart markers, SOI, EOI: no length follows
            continue;
        }
        usize length = (static_cast<usize>(byte_at(f, i + 2)) << 8) | byte_at(f, i + 3);
        if (marker == 0xC4) {
            i64 left = static_cast<i64>(length) - 2;
            usize at = i + 4;
            while (left > 0 && at < n) {
                u8 q = f[at];
                if ((q >> 4) > 1 || (q & 15) > 3) break;  // stb refuses the segment
                usize count = 0;
                for (usize k = 1; k <= 16; k++) count += byte_at(f, at + k);
                if (count > 256) return false;
                defined[q >> 4][q & 15] = true;
                left -= static_cast<i64>(17 + count);
                at += 17 + count;
            }
        } else if (marker == 0xDB) {
            i64 left = static_cast<i64>(length) - 2;
            usize at = i + 4;
            while (left > 0 && at < n) {
                const u8 q = f[at];
                if ((q >> 4) > 1 || (q & 15) > 3) break;  // stb refuses the segment
                quant_defined[q & 15] = true;
                const usize size = (q >> 4) ? 129 : 65;  // 64 entries of 16 or 8 bits
                left -= static_cast<i64>(size);
                at += size;
            }
        } else if (marker == 0xDD) {
            // stb refuses a restart segment of any other length.
            if (length == 4) restart_interval = (u64{byte_at(f, i + 4)} << 8) | byte_at(f, i + 5);
        } else if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            // The frame before ends its data here.
            if (frame_met && !jpeg_frame_fits(frame, frame_header_end, i)) return false;
            frame = jpeg_frame(f, i, length);
            if (!jpeg_frame_within_limit(frame)) return false;
            progressive = marker == 0xC2;
            frame_met = true;
            frame_header_end = i + 2 + length;
            frame_components = std::min<u32>(byte_at(f, i + 9), 4);
            for (u32 c = 0; c < frame_components; c++) {
                frame_ids[c] = byte_at(f, i + 10 + 3 * c);
                frame_quant[c] = byte_at(f, i + 12 + 3 * c);
                frame_set[c] = false;
                frame_scans[c] = 0;
                std::fill_n(frame_low_bit[c], 64, i8{-1});
            }
        } else if (marker == 0xDA) {
            // A scan's tables: a sequential scan decodes with both of every component's; a progressive
            // scan of DC coefficients with the DC table on its first pass only, one of AC coefficients
            // with the AC table.
            const u32 components = byte_at(f, i + 4);
            const u8 spectral_start = byte_at(f, i + 5 + 2 * components);
            const u8 spectral_end = byte_at(f, i + 6 + 2 * components);
            const u8 approximation = byte_at(f, i + 7 + 2 * components);
            const u32 high = approximation >> 4, low = approximation & 15;
            // stb refuses a progressive scan outside these.
            const bool band_read = spectral_start <= spectral_end && spectral_end <= 63 && high <= 13 && low <= 13;
            const bool dc = !progressive || (spectral_start == 0 && high == 0);
            const bool ac = !progressive || spectral_start != 0;
            for (u32 c = 0; c < components && c < 4; c++) {
                const u8 tables = byte_at(f, i + 6 + 2 * c);
                if ((tables >> 4) > 3 || (tables & 15) > 3) break;  // stb refuses the scan
                if ((dc && !defined[0][tables >> 4]) || (ac && !defined[1][tables & 15])) return false;
            }
            // The scan's components, found by id in the frame (the first that matches, as stb finds
            // them): a sequential scan dequantises their blocks with their tables as they stand now, and
            // sets them when decoded to its end, as a progressive first pass over DC coefficients does
            // (stb refuses such a scan when its last coefficient is not 0 too).
            scan = {};
            bool in_scan[4] = {};
            for (u32 c = 0; c < components && c < 4; c++) {
                const u8 id = byte_at(f, i + 5 + 2 * c);
                u32 k = 0;
                while (k < frame_components && frame_ids[k] != id) k++;
                if (k == frame_components) break;  // stb refuses the scan
                if (!progressive && frame_quant[k] <= 3 && !quant_defined[frame_quant[k]]) return false;
                scan.components[scan.count++] = k;
                if (in_scan[k]) continue;
                in_scan[k] = true;
                if (++frame_scans[k] > (progressive ? JPG_MAX_SCANS : 1)) return false;
                if (!progressive || !band_read) continue;
                for (u32 q = spectral_start; q <= spectral_end; q++) {
                    i8& last = frame_low_bit[k][q];
                    if (high == 0 ? last >= 0 : (low + 1 != high || last != static_cast<i8>(high))) return false;
                    last = static_cast<i8>(low);
                }
            }
            if (frame.read && scan.count > 0) {
                // A scan of one component goes over that component's blocks, one an MCU; a scan of
                // several over the image's interleaved MCUs.
                const u64 mcus = components == 1 ? frame.blocks(scan.components[0]) : frame.mcus();
                scan.open = true;
                scan.sets = dc;
                scan.needed = restart_interval == 0 ? 0 : (mcus + restart_interval - 1) / restart_interval - 1;
            }
        }
        if (i + 4 > n) break;
        i = std::max(i + 2 + length, i + 2);
    }
    if (frame_met && !jpeg_frame_fits(frame, frame_header_end, picture_end)) return false;
    // stb refuses a file that ends before its end of image; a progressive one without its tables is
    // refused here as well.
    return !progressive || frame_ended || frame_quant_defined();
}

// ---- BMP -----------------------------------------------------------------------------------------

void put_le16(u8* to, u32 v) { to[0] = static_cast<u8>(v), to[1] = static_cast<u8>(v >> 8); }
void put_le32(u8* to, u32 v) { put_le16(to, v), put_le16(to + 2, v >> 16); }

// The fields of a BMP header the check reads, from a header cut short read with zeros for its missing
// bytes, as stb reads it.
struct Bmp_Header {
    u32 size = 0;  // 12 for an OS/2 file, 40, 52, 56, 108 or 124 for a Windows one
    u64 width = 0, height = 0, bits = 0;
    u32 planes = 0;
    i32 compression = 0;  // as stb keeps it, in an int (an OS/2 file has none: 0)
    u32 colours = 0;      // a Windows file's palette length, 0 for every entry its depth indexes
    u8 side_bytes[8] = {};  // a Windows file's width and height as it writes them (the height signed)
};

// The start of a copy of a BMP file, as a Windows file of `size` bytes whose header of `header_size`
// bytes is followed, from `pixels_at` on, by its pixels; zeros elsewhere. Null when the memory could not
// be had.
u8* bmp_copy_start(usize size, u32 header_size, usize pixels_at, core::Allocator allocator) {
    auto* copy = static_cast<u8*>(core::mem_alloc(size, 1, allocator));  // zeroed
    if (!copy) return nullptr;
    copy[0] = 'B', copy[1] = 'M';
    put_le32(copy + 2, static_cast<u32>(size));
    put_le32(copy + 10, static_cast<u32>(pixels_at));
    put_le32(copy + 14, header_size);
    return copy;
}

// A BMP of 1, 4 or 8 bits again, as stb decodes it without misreading its palette: a Windows header of
// 40 bytes, a palette of every entry the depth can index (2, 16 or 256, four bytes each), the file's
// `entries` first and black after them, then the file's pixel bytes from its data offset. stb counts a
// palette from the data offset, an OS/2 file's (three bytes an entry behind its 12-byte header) four
// entries short, and looks pixels up in a 256-entry array it never clears: an OS/2 file's last four
// colours, and any index past a palette, decoded whatever the stack held. In the copy every index the
// depth allows is an entry that is set, and an index past the file's palette reads as black, the same
// every time. (Reading such an index as black rather than refusing the file keeps the rest of a picture
// whose palette is merely shorter than its depth.)
Stb_Input bmp_copy_paletted(std::span<const u8> file, const Bmp_Header& h, usize offset, u64 entries,
                            core::Allocator allocator) {
    constexpr usize HEADERS = 14 + 40;
    const u64 slots = u64{1} << h.bits;
    const usize pixels_at = HEADERS + 4 * slots;
    const usize pixel_bytes = offset < file.size() ? file.size() - offset : 0;
    const usize size = pixels_at + pixel_bytes;
    u8* copy = bmp_copy_start(size, 40, pixels_at, allocator);
    if (!copy) return {Stb_Verdict::NO_MEMORY};
    if (h.size == 12) {
        put_le32(copy + 18, static_cast<u32>(h.width));
        put_le32(copy + 22, static_cast<u32>(h.height));
    } else {
        std::memcpy(copy + 18, h.side_bytes, 8);
    }
    put_le16(copy + 26, h.planes);
    put_le16(copy + 28, static_cast<u32>(h.bits));
    // No compression; no sizes, resolutions or colour counts (stb reads none of them).
    const usize palette = 14 + h.size, stride = h.size == 12 ? 3 : 4;
    for (u64 e = 0; e < entries && e < slots; e++)
        for (usize k = 0; k < 3; k++) copy[HEADERS + 4 * e + k] = byte_at(file, palette + stride * e + k);
    if (pixel_bytes) std::memcpy(copy + pixels_at, file.data() + offset, pixel_bytes);
    Stb_Input input;
    input.copy = {copy, size};
    return input;
}

// A BMP of 16 or 32 bits with bit fields whose 56-byte header holds its colour masks (red, green, blue
// and alpha, behind the 40-byte fields) again with a 108-byte header, which holds them in the same place
// and where stb reads them: the 40-byte fields and the masks are the file's, the rest of the header
// (a colour space, which stb does not read) zero, then the file's pixel bytes from its data offset. stb
// looks for the masks of a 56-byte header behind it, where a 40-byte header with bit fields has its
// three, and refused the file, its pixels not where it then expects them. (A 40-byte header with the
// masks behind it would lose the alpha mask: stb reads three there.)
Stb_Input bmp_copy_masks(std::span<const u8> file, usize offset, core::Allocator allocator) {
    constexpr usize HEADERS = 14 + 108, MASKS_END = 14 + 56;
    const usize pixel_bytes = offset < file.size() ? file.size() - offset : 0;
    const usize size = HEADERS + pixel_bytes;
    u8* copy = bmp_copy_start(size, 108, HEADERS, allocator);
    if (!copy) return {Stb_Verdict::NO_MEMORY};
    for (usize at = 18; at < MASKS_END; at++) copy[at] = byte_at(file, at);
    if (pixel_bytes) std::memcpy(copy + HEADERS, file.data() + offset, pixel_bytes);
    Stb_Input input;
    input.copy = {copy, size};
    return input;
}

// A BMP file must hold the rows its header announces, and a width and a height of at least 1 (stb
// decodes a side of 0 as a good picture of no pixels). A file compressed with run lengths (RLE8, RLE4)
// is well formed but not read: stb does not decode it. A file of 1, 4 or 8 bits goes to stb as the copy
// above, and only when stored plainly; the copy's 40-byte header also stands for a 52-byte one (the
// 40-byte fields and three masks, which stb does not take). A file of 16 or 32 bits with bit fields and
// a 56-byte header goes to stb as the copy with a 108-byte header.
//
// stb takes the pixels of a file of 16, 24 or 32 bits only right behind its header (and behind the three
// masks that follow a 40-byte header with bit fields): a gap before them, which the format allows, and
// a 52-byte header are kinds not read.
//
// stb keeps the compression field in an int: a value with the top bit set is negative, passes its tests
// for run lengths, bit fields and the kinds it does not decode (4 and up), and decodes as uncompressed
// (a paletted or 24-bit file; a 16- or 32-bit one with the V4/V5 header's masks, while with a 40- or
// 56-byte header stb refuses it). The format defines no such value: it is refused.
Stb_Input bmp_check(std::span<const u8> file, core::Allocator allocator) {
    u8 bytes[50] = {};
    std::memcpy(bytes, file.data(), std::min<usize>(file.size(), sizeof bytes));
    std::span<const u8> f(bytes, sizeof bytes);
    Bmp_Header h;
    h.size = le32(f, 14);
    if (h.size != 12 && h.size != 40 && h.size != 52 && h.size != 56 && h.size != 108 && h.size != 124)
        return {};  // stb refuses
    if (h.size == 12) {
        h.width = le16(f, 18);
        h.height = le16(f, 20);
        h.planes = le16(f, 22);
        h.bits = le16(f, 24);
    } else {
        u32 height = le32(f, 22);
        if (height == 0x80000000u) return {Stb_Verdict::DAMAGED};  // stb would negate it
        h.width = le32(f, 18);
        h.height = static_cast<u64>(std::llabs(static_cast<i64>(static_cast<i32>(height))));
        std::memcpy(h.side_bytes, bytes + 18, 8);
        h.planes = le16(f, 26);
        h.bits = le16(f, 28);
        h.compression = static_cast<i32>(le32(f, 30));
        h.colours = le32(f, 46);
    }
    if (h.width == 0 || h.height == 0) return {Stb_Verdict::DAMAGED};
    if (h.compression < 0) return {Stb_Verdict::DAMAGED};
    if (h.compression == 1 || h.compression == 2) return {Stb_Verdict::NOT_READ};
    // A depth stb does not decode: it refuses the file only after allocating the whole image.
    const u64 bits = h.bits;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return {Stb_Verdict::DAMAGED};
    // Below 16 bits a pixel is an index into the palette behind the header: as many entries as the
    // colour count of a Windows header says (every entry the depth can index when it says 0, and always in
    // an OS/2 one), of those the ones the file has before its data offset ((offset - 14 - header size) / 4
    // entries in a Windows file, / 3 in an OS/2 one); bytes between them and the pixels are a gap. A
    // palette of no entries (an offset inside the header or right behind it) is refused; stb refuses that
    // too, except that it counts an OS/2 palette four entries short and, with a count below 0, read no
    // palette and looked every pixel up in one it never set. (stb counts its palette from the offset alone
    // and refused a gap of more than 256 entries.) stb keeps the offset in an int and refuses it below 0
    // (past 2^31 - 1 as written), so does the check.
    const i64 offset = static_cast<i32>(le32(f, 10));
    if (offset < 0) return {Stb_Verdict::DAMAGED};
    const bool paletted = bits < 16;
    u64 entries = 0;
    if (paletted) {
        const i64 room = offset - 14 - i64{h.size};
        const i64 given = room < 0 ? -1 : room / (h.size == 12 ? 3 : 4);
        if (given <= 0) return {Stb_Verdict::DAMAGED};
        const u64 slots = u64{1} << bits;
        const u64 length = h.colours == 0 || h.colours > slots ? slots : h.colours;
        entries = std::min(static_cast<u64>(given), length);
    }
    if (h.width <= (1u << 24) && h.height <= (1u << 24)) {
        // Rows are padded to four bytes; the last row's padding may be missing.
        u64 stride = (h.width * bits + 31) / 32 * 4;
        u64 needed = static_cast<u64>(offset) + (h.height - 1) * stride + (h.width * bits + 7) / 8;
        if (file.size() < needed) return {Stb_Verdict::DAMAGED};
    }
    if (!paletted) {
        if (h.size == 52) return {Stb_Verdict::NOT_READ};
        // Where the format puts the pixels when nothing lies between: behind the header, and behind the
        // masks of a 40-byte header with bit fields. (An OS/2 file of 16 or 32 bits, which the format
        // does not define, is left to stb.)
        const i64 behind = 14 + i64{h.size} + (h.size == 40 && h.compression == 3 ? 12 : 0);
        if (offset > behind && (h.size != 12 || bits == 24)) return {Stb_Verdict::NOT_READ};
        // stb refuses bit fields at 24 bits; pixels that start inside the header are left to it too.
        if (h.size == 56 && h.compression == 3 && bits != 24 && offset == behind)
            return bmp_copy_masks(file, static_cast<usize>(offset), allocator);
        return {};
    }
    // stb refuses every other compression of a paletted file (bit fields, and the kinds from 4 up), but
    // from the file itself: the check does not hand stb a paletted file as it stands.
    if (h.compression != 0) return {Stb_Verdict::DAMAGED};
    return bmp_copy_paletted(file, h, static_cast<usize>(offset), entries, allocator);
}

// ---- TGA -----------------------------------------------------------------------------------------

// A colour-mapped TGA again with its map stored from index 0, as stb reads a map: the header's first
// entry index 0 and its map length the entries up to the file's last (at most as many as the pixels'
// depth can index), black entries (opaque, where entries have alpha) below the file's first, then the
// file's entries; the ID and the pixel bytes are the file's. stb skips as many bytes as the first entry's
// index before the map and looks pixels up from entry 0, so a map stored from an index past 0 decoded
// in colours made of the map's and the pixels' bytes, its pixels a byte short. In the copy an index
// below the file's first entry reads as black, and so does an index past the map (stb reads entry 0
// for it), the same every time: ImageMagick shows such files the same way.
Stb_Input tga_copy_map_from_0(std::span<const u8> file, u64 id, u64 first, u64 entries, u64 entry_bits,
                              u64 index_bits, u64 pixels_at, core::Allocator allocator) {
    const u64 entry_bytes = (entry_bits + 7) / 8;
    const u64 length = std::min<u64>(first + entries, u64{1} << index_bits);
    // stb keeps the map's length in 16 bits: a 16-bit index of 65535 would be past the copy's map.
    if (length > 0xFFFF) return {Stb_Verdict::NOT_READ};
    const usize map_at = 18 + id, pixels_to = map_at + length * entry_bytes;
    const usize size = pixels_to + (file.size() - pixels_at);
    auto* copy = static_cast<u8*>(core::mem_alloc(size, 1, allocator));  // zeroed
    if (!copy) return {Stb_Verdict::NO_MEMORY};
    std::memcpy(copy, file.data(), map_at);
    put_le16(copy + 3, 0);
    put_le16(copy + 5, static_cast<u32>(length));
    for (u64 e = 0; e < length; e++) {
        u8* entry = copy + map_at + e * entry_bytes;
        if (e >= first) std::memcpy(entry, file.data() + map_at + (e - first) * entry_bytes, entry_bytes);
        else if (entry_bytes == 4) entry[3] = 255;  // black, opaque
    }
    std::memcpy(copy + pixels_to, file.data() + pixels_at, file.size() - pixels_at);
    Stb_Input input;
    input.copy = {copy, size};
    return input;
}

// A TGA file (stb tries TGA only after the other formats) must hold the pixels its header announces:
// all of them when stored plainly; when run-length encoded, every packet stb reads up to the last pixel
// (a packet header, then one pixel for a run, or its pixels for a literal packet, of which stb reads only
// as many as the image still needs), walked as stb walks them. stb reads past the end of the file as
// zeros, so a file cut short would decode with made-up pixels (a plain one with heap bytes). A header cut
// short is read with zeros for its missing bytes, as stb reads it. The pixels start behind the ID and
// the colour map, as the format lays the file out; a colour-mapped file whose map is stored from an
// index past 0 goes to stb as the copy above, whose pixels are the file's from there.
Stb_Input tga_check(std::span<const u8> file, core::Allocator allocator) {
    u8 header[18] = {};
    if (!file.empty()) std::memcpy(header, file.data(), std::min<usize>(file.size(), sizeof header));
    std::span<const u8> f(header, sizeof header);
    u32 map_type = f[1];
    u32 image_type = f[2];
    if (map_type > 1) return {};
    bool rle = image_type >= 8;
    u32 base_type = rle ? image_type - 8 : image_type;
    if (base_type < 1 || base_type > 3) return {};
    u64 width = le16(f, 12);
    u64 height = le16(f, 14);
    u64 bits = f[16];
    if (width == 0 || height == 0 || bits == 0 || bits > 32) return {};
    // A pixel's bytes: an index of 8 or 16 bits in a colour-mapped file, a colour otherwise (15 bits in
    // two bytes).
    const u64 pixel_bytes = (bits + 7) / 8;
    const u64 id = f[0], first = le16(f, 3), entries = le16(f, 5), entry_bits = f[7];
    const u64 start = 18 + id + (map_type == 1 ? entries * ((entry_bits + 7) / 8) : 0);
    u64 pixels = width * height;
    if (!rle) {
        if (file.size() < start + pixels * pixel_bytes) return {Stb_Verdict::DAMAGED};
    } else {
        // Each packet takes at least one byte, so the walk ends within the file's length in packets.
        u64 at = start;
        while (pixels > 0) {
            if (at >= file.size()) return {Stb_Verdict::DAMAGED};
            const u8 packet = file[at++];
            const u64 count = std::min<u64>(1 + (packet & 127), pixels);
            at += (packet & 128) ? pixel_bytes : count * pixel_bytes;
            pixels -= count;
        }
        if (at > file.size()) return {Stb_Verdict::DAMAGED};
    }
    // Only a map stb would read is copied: a colour-mapped image (types 1 and 9) of 8- or 16-bit indices,
    // entries of 8, 15, 16, 24 or 32 bits, at least one of them; stb refuses the rest.
    const bool entries_read =
        entry_bits == 8 || entry_bits == 15 || entry_bits == 16 || entry_bits == 24 || entry_bits == 32;
    if (map_type != 1 || base_type != 1 || (bits != 8 && bits != 16) || !entries_read || entries == 0 || first == 0)
        return {};
    return tga_copy_map_from_0(file, id, first, entries, entry_bits, bits, start, allocator);
}

// ---- Radiance ------------------------------------------------------------------------------------

struct Hdr_Cursor {
    std::span<const u8> bytes;
    usize at = 0;
    bool at_end() const { return at >= bytes.size(); }
    // 0 past the end, as stb reads; `at` still moves on, so a walk that needed more than the file
    // holds ends beyond it.
    u8 get() {
        u8 b = at < bytes.size() ? bytes[at] : 0;
        at++;
        return b;
    }
    u64 left() const { return at < bytes.size() ? bytes.size() - at : 0; }
};

// One header line, read as stb reads it (the last byte before the end of the file is not kept).
std::string hdr_token(Hdr_Cursor* c) {
    std::string token;
    char ch = static_cast<char>(c->get());
    while (!c->at_end() && ch != '\n') {
        token += ch;
        if (token.size() == 1023) {
            while (!c->at_end() && c->get() != '\n') {
            }
            break;
        }
        ch = static_cast<char>(c->get());
    }
    return token;
}

// Whether a resolution line gives one of the other seven orientations the format allows: rows bottom up
// ("+Y h +X w"), columns right to left ("-X"), or columns stored whole, one after another (the X side
// first: "+X w -Y h"). Each side is a sign, its axis, a space and a number.
bool hdr_other_layout(const char* t) {
    std::string order;  // the two sides' signs and axes, as "-Y+X"
    auto side = [&](char axis) {
        if ((t[0] != '+' && t[0] != '-') || t[1] != axis || t[2] != ' ') return false;
        order += std::string_view(t, 2);
        char* end = nullptr;
        if (std::strtol(t + 3, &end, 10) <= 0) return false;
        t = end;
        while (*t == ' ') t++;
        return true;
    };
    const bool rows_first = t[0] != 0 && t[1] == 'Y';
    if (!(rows_first ? side('Y') && side('X') : side('X') && side('Y'))) return false;
    return order != "-Y+X";
}

// The scanlines are walked as stb decodes them: run-length scanlines must end (a literal count of 0
// never does) within the file, and pixels stored flat must all be in the file.
Stb_Verdict hdr_check(std::span<const u8> f) {
    auto holds = [](bool whole) { return whole ? Stb_Verdict::DECODE : Stb_Verdict::DAMAGED; };
    Hdr_Cursor c{f};
    std::string token = hdr_token(&c);
    if (std::strcmp(token.c_str(), "#?RADIANCE") != 0 && std::strcmp(token.c_str(), "#?RGBE") != 0)
        return Stb_Verdict::DECODE;
    for (;;) {
        token = hdr_token(&c);
        if (token.c_str()[0] == 0) break;
    }
    token = hdr_token(&c);
    const char* t = token.c_str();
    // stb reads the rows top down, each left to right ("-Y h +X w") and refuses the other orientations.
    const Stb_Verdict layout = hdr_other_layout(t) ? Stb_Verdict::NOT_READ : Stb_Verdict::DECODE;
    if (std::strncmp(t, "-Y ", 3) != 0) return layout;
    char* next = nullptr;
    long h = std::strtol(t + 3, &next, 10);
    while (*next == ' ') next++;
    if (std::strncmp(next, "+X ", 3) != 0) return layout;
    long w = std::strtol(next + 3, nullptr, 10);
    // stb reads each side with strtol too but keeps it in an int: a side written beyond the range of
    // an int (strtol's result past it, or saturated) would be decoded as its low 32 bits, an image of
    // another size than the file declares (a height of 2^32 + 2 decodes as 2).
    if (h < INT_MIN || h > INT_MAX || w < INT_MIN || w > INT_MAX) return Stb_Verdict::DAMAGED;
    // stb decodes a side of 0 as a good picture of no pixels.
    if (h == 0 || w == 0) return Stb_Verdict::DAMAGED;
    if (h < 0 || w < 0 || h > (1 << 24) || w > (1 << 24)) return Stb_Verdict::DECODE;  // stb refuses the file
    u64 width = static_cast<u64>(w), height = static_cast<u64>(h);

    if (width < 8 || width >= 32768) return holds(c.left() >= width * height * 4);
    for (u64 j = 0; j < height; j++) {
        u8 c1 = c.get(), c2 = c.get(), len = c.get();
        if (c1 != 2 || c2 != 2 || (len & 0x80)) {
            // stb starts again, flat, from the second pixel with these four bytes as the first.
            c.get();
            return holds(c.left() >= (width * height - 1) * 4);
        }
        u64 length = (u64{len} << 8) | c.get();
        if (length != width) return Stb_Verdict::DECODE;  // stb refuses the file
        for (int k = 0; k < 4; k++) {
            u64 i = 0;
            while (i < width) {
                u64 count = c.get();
                if (count > 128) {
                    c.get();
                    count -= 128;
                    if (count > width - i) return Stb_Verdict::DECODE;  // stb refuses the file
                } else {
                    if (count > width - i) return Stb_Verdict::DECODE;
                    if (count == 0) return Stb_Verdict::DAMAGED;
                    c.at += count;
                }
                i += count;
            }
        }
    }
    return holds(c.at <= f.size());
}

}  // namespace

Stb_Input stb_input_check(std::span<const u8> file, core::Allocator allocator) {
    static const u8 png_signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (file.size() >= 8 && std::memcmp(file.data(), png_signature, 8) == 0) return png_check(file, allocator);
    if (starts_with(file, "BM")) return bmp_check(file, allocator);
    auto verdict = [](bool acceptable) { return Stb_Input{acceptable ? Stb_Verdict::DECODE : Stb_Verdict::DAMAGED}; };
    // A file beginning with 0xFF that is no JPEG to stb (a TGA whose ID is 255 bytes long) goes on to
    // the later tests, as it does in stb.
    if (jpeg_start_of_image(file)) return verdict(jpeg_acceptable(file));
    if (starts_with(file, "#?")) return {hdr_check(file)};
    return tga_check(file, allocator);
}

}  // namespace qam
