/*
 * Parses a whole ZIP archive held in memory and either returns each entry's checked contents or
 * stops at the first inconsistency with an error text. read_zip finds the end record from the
 * back, follows it to the central directory, and from each central entry jumps to the local header
 * and its data. Its reads go through Cursor, which records an overrun instead of reading outside
 * the span, so a caller reads a group of fields first and tests the flag afterwards. The layout is
 * held gap-free at the tail: directory, end record and comment must meet exactly and fill the
 * archive to its last byte.
 */
#include "support/zip_check.h"

#include <zlib.h>

#include <cstring>

namespace test_support {

namespace {

constexpr uint32_t local_signature = 0x04034b50;
constexpr uint32_t central_signature = 0x02014b50;
constexpr uint32_t end_signature = 0x06054b50;
constexpr size_t local_header_size = 30;
constexpr size_t central_header_size = 46;
constexpr size_t end_record_size = 22;

struct Cursor {
    std::span<const unsigned char> bytes;
    size_t at = 0;
    bool overrun = false;

    // The first comparison guards the subtraction: with `at` beyond the end, the unsigned
    // difference would wrap to a huge number and pass.
    bool has(size_t n) const { return at <= bytes.size() && bytes.size() - at >= n; }
    uint16_t u16() {
        if (!has(2)) { overrun = true; return 0; }
        // Low byte first: the bytes 50 4b give 0x4b50. A failed read returns 0 and leaves `at`
        // where it was.
        const uint16_t v = static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
        at += 2;
        return v;
    }
    uint32_t u32() {
        // Two separate statements fix the order of the reads; inside a single expression the
        // halves could be read in either order.
        const uint32_t lo = u16();
        const uint32_t hi = u16();
        return lo | (hi << 16);
    }
    std::string text(size_t n) {
        if (!has(n)) { overrun = true; return {}; }
        std::string s(reinterpret_cast<const char*>(bytes.data() + at), n);
        at += n;
        return s;
    }
};

// Builds a fresh result, so `ok` stays false and entries already read are not handed out with an
// error.
Zip_Contents failure(std::string error) {
    Zip_Contents c;
    c.error = std::move(error);
    return c;
}

// `out` must already have the size the entry states; it is the limit for the output and is not
// grown here.
bool inflate_raw(std::span<const unsigned char> in, std::vector<unsigned char>& out) {
    z_stream z{};
    // Negative window bits select raw deflate, the form ZIP stores, without a zlib header or
    // checksum.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    // All three conditions are needed: the stream must reach its end, fill the output exactly, and
    // leave no input over. A stream that inflates to more than the stated size does not reach
    // Z_STREAM_END.
    const bool ok = rc == Z_STREAM_END && z.total_out == out.size() && z.avail_in == 0;
    inflateEnd(&z);
    return ok;
}

}  // namespace

uint32_t zip_crc32(std::span<const unsigned char> bytes) {
    return static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

Zip_Contents read_zip(std::span<const unsigned char> bytes) {
    if (bytes.size() < end_record_size) return failure("shorter than an end record");
    // The end record is the last signature within the largest possible comment's reach.
    size_t end_at = bytes.size() - end_record_size;
    // The comment length is a 16-bit field, so the search goes back at most 65535 bytes: in an
    // archive of 70000 bytes it runs from 69978 down to 4443. The test for `lowest` comes before
    // the decrement, so `end_at` cannot wrap below 0.
    const size_t lowest = bytes.size() > end_record_size + 0xffff ? bytes.size() - end_record_size - 0xffff : 0;
    for (;;) {
        Cursor c{bytes, end_at};
        if (c.u32() == end_signature) break;
        if (end_at == lowest) return failure("no end record");
        --end_at;
    }
    Cursor end{bytes, end_at + 4};
    const uint16_t disk = end.u16(), directory_disk = end.u16();
    const uint16_t entries_here = end.u16(), entries_total = end.u16();
    const uint32_t directory_size = end.u32(), directory_offset = end.u32();
    const uint16_t comment_length = end.u16();
    if (disk != 0 || directory_disk != 0 || entries_here != entries_total) return failure("multi-disk archive");
    if (entries_total == 0xffff || directory_size == 0xffffffffu || directory_offset == 0xffffffffu)
        return failure("ZIP64 marker in the end record");
    // Also rejects a signature that merely occurs inside the comment, unless the bytes after it
    // happen to give a fitting length.
    if (end_at + end_record_size + comment_length != bytes.size()) return failure("end record comment length wrong");
    // The sum is taken in 64 bits, as two 32-bit values could wrap. Passing also means that the
    // directory's offset lies inside the archive.
    if (static_cast<uint64_t>(directory_offset) + directory_size != end_at)
        return failure("central directory does not end where the end record starts");

    Zip_Contents result;
    Cursor dir{bytes, directory_offset};
    for (uint16_t i = 0; i < entries_total; ++i) {
        const std::string where = "central entry " + std::to_string(i);
        if (dir.u32() != central_signature) return failure(where + ": bad signature");
        Zip_File f;
        dir.u16();  // version made by
        const uint16_t needed = dir.u16();
        f.flags = dir.u16();
        f.method = dir.u16();
        const uint16_t time = dir.u16(), date = dir.u16();
        f.crc = dir.u32();
        f.compressed_size = dir.u32();
        f.size = dir.u32();
        const uint16_t name_length = dir.u16(), extra_length = dir.u16(), comment = dir.u16();
        const uint16_t start_disk = dir.u16();
        dir.u16();  // internal attributes
        dir.u32();  // external attributes
        const uint32_t local_offset = dir.u32();
        f.name = dir.text(name_length);
        dir.text(extra_length);
        dir.text(comment);
        // One test covers all the reads above. The second condition catches an entry whose lengths
        // reach into the end record, which is still inside the archive and so is no overrun.
        if (dir.overrun || dir.at > end_at) return failure(where + ": runs past the central directory");
        if (needed > 20) return failure(where + ": needs version " + std::to_string(needed));
        if (f.flags & 1u) return failure(where + ": encrypted");
        if (f.flags & 8u) return failure(where + ": uses a data descriptor");
        if (start_disk != 0) return failure(where + ": on another disk");
        if (f.method != 0 && f.method != 8) return failure(where + ": method " + std::to_string(f.method));
        if (f.compressed_size == 0xffffffffu || f.size == 0xffffffffu || local_offset == 0xffffffffu)
            return failure(where + ": ZIP64 marker");
        if (f.method == 0 && f.compressed_size != f.size) return failure(where + ": stored sizes differ");

        Cursor local{bytes, local_offset};
        if (local_offset >= directory_offset || local.u32() != local_signature)
            return failure(f.name + ": bad local header");
        const uint16_t l_needed = local.u16(), l_flags = local.u16(), l_method = local.u16();
        const uint16_t l_time = local.u16(), l_date = local.u16();
        const uint32_t l_crc = local.u32(), l_compressed = local.u32(), l_size = local.u32();
        const uint16_t l_name_length = local.u16(), l_extra_length = local.u16();
        const std::string l_name = local.text(l_name_length);
        local.text(l_extra_length);
        if (local.overrun) return failure(f.name + ": local header runs past the archive");
        // Extra fields are left out of the comparison; their lengths may differ between the two
        // headers.
        if (l_needed != needed || l_flags != f.flags || l_method != f.method || l_time != time || l_date != date ||
            l_crc != f.crc || l_compressed != f.compressed_size || l_size != f.size || l_name != f.name)
            return failure(f.name + ": local header disagrees with the central directory");
        // The subspan below requires its range to lie within the archive, and this check comes
        // first for that reason.
        if (local.at + f.compressed_size > directory_offset) return failure(f.name + ": data runs into the directory");

        const std::span<const unsigned char> data = bytes.subspan(local.at, f.compressed_size);
        f.contents.resize(f.size);
        if (f.method == 0) {
            if (f.size) std::memcpy(f.contents.data(), data.data(), f.size);
        } else if (!inflate_raw(data, f.contents)) {
            return failure(f.name + ": does not inflate to its stated size");
        }
        // The checksum covers the uncompressed bytes, so stored and deflated entries are checked
        // alike.
        if (zip_crc32(f.contents) != f.crc) return failure(f.name + ": CRC-32 mismatch");
        result.files.push_back(std::move(f));
    }
    // Every entry stayed within the directory; this makes sure that they also fill it, with no
    // bytes left between the last entry and the end record.
    if (dir.at != end_at) return failure("central directory size disagrees with its entries");
    result.ok = true;
    return result;
}

}  // namespace test_support
