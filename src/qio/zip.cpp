// ZIP archives: record layouts, MS-DOS times, the end-record search, reading an archive's directory
// into a mount instance, and extracting entries (stored, or deflated through zlib).
#include "qio/zip.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "core/hash.h"

namespace qio {

namespace {

// Reads ZIP archives into a mount's entry map and path tree, and extracts single entries into a
// stream. `zip_open_stream` either writes an empty archive or finds the end record, walks the
// central directory from there and records where each file's data lie. `zip_read_unlocked` later
// seeks to those data, copies or inflates them and compares the CRC. All of this shares the
// archive stream's one position, so calls on the same mount must not overlap. Records are
// converted byte by byte in little-endian order, independent of struct padding and the host's byte
// order.
void put16(u8* p, u16 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}
// The low half goes first: 0x11223344 becomes the bytes 44 33 22 11.
void put32(u8* p, u32 v) {
    put16(p, static_cast<u16>(v));
    put16(p + 2, static_cast<u16>(v >> 16));
}
u16 get16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }
// The upper half is widened to u32 before the shift, which keeps it out of int's sign bit.
u32 get32(const u8* p) { return static_cast<u32>(get16(p)) | (static_cast<u32>(get16(p + 2)) << 16); }

}  // namespace

// ---- Records ---------------------------------------------------------------------------------------

void zip_encode(const Zip_Local_Header& h, u8 out[ZIP_LOCAL_HEADER_SIZE]) {
    // The offsets are the archive format itself, without gaps: the last field starts at 28 and
    // ends the 30 bytes. The encoders write whatever signature the struct holds.
    put32(out + 0, h.signature);
    put16(out + 4, h.version_needed);
    put16(out + 6, h.flags);
    put16(out + 8, h.method);
    put16(out + 10, h.time);
    put16(out + 12, h.date);
    put32(out + 14, h.crc32);
    put32(out + 18, h.compressed_size);
    put32(out + 22, h.uncompressed_size);
    put16(out + 26, h.name_length);
    put16(out + 28, h.extra_length);
}

void zip_encode(const Zip_Central_Header& h, u8 out[ZIP_CENTRAL_HEADER_SIZE]) {
    // A central header repeats the local fields two bytes later, after `version_made_by`, and adds
    // where the local header lies.
    put32(out + 0, h.signature);
    put16(out + 4, h.version_made_by);
    put16(out + 6, h.version_needed);
    put16(out + 8, h.flags);
    put16(out + 10, h.method);
    put16(out + 12, h.time);
    put16(out + 14, h.date);
    put32(out + 16, h.crc32);
    put32(out + 20, h.compressed_size);
    put32(out + 24, h.uncompressed_size);
    put16(out + 28, h.name_length);
    put16(out + 30, h.extra_length);
    put16(out + 32, h.comment_length);
    put16(out + 34, h.disk_start);
    put16(out + 36, h.internal_attributes);
    put32(out + 38, h.external_attributes);
    put32(out + 42, h.local_header_offset);
}

void zip_encode(const Zip_End_Record& r, u8 out[ZIP_END_RECORD_SIZE]) {
    put32(out + 0, r.signature);
    put16(out + 4, r.disk);
    put16(out + 6, r.directory_disk);
    put16(out + 8, r.records_on_disk);
    put16(out + 10, r.total_records);
    put32(out + 12, r.directory_size);
    put32(out + 16, r.directory_offset);
    put16(out + 20, r.comment_length);
}

Zip_Local_Header zip_decode_local(const u8 in[ZIP_LOCAL_HEADER_SIZE]) {
    Zip_Local_Header h;
    // The decoders accept any bytes; comparing the signature is left to the caller.
    h.signature = get32(in + 0);
    h.version_needed = get16(in + 4);
    h.flags = get16(in + 6);
    h.method = get16(in + 8);
    h.time = get16(in + 10);
    h.date = get16(in + 12);
    h.crc32 = get32(in + 14);
    h.compressed_size = get32(in + 18);
    h.uncompressed_size = get32(in + 22);
    h.name_length = get16(in + 26);
    h.extra_length = get16(in + 28);
    return h;
}

Zip_Central_Header zip_decode_central(const u8 in[ZIP_CENTRAL_HEADER_SIZE]) {
    Zip_Central_Header h;
    h.signature = get32(in + 0);
    h.version_made_by = get16(in + 4);
    h.version_needed = get16(in + 6);
    h.flags = get16(in + 8);
    h.method = get16(in + 10);
    h.time = get16(in + 12);
    h.date = get16(in + 14);
    h.crc32 = get32(in + 16);
    h.compressed_size = get32(in + 20);
    h.uncompressed_size = get32(in + 24);
    h.name_length = get16(in + 28);
    h.extra_length = get16(in + 30);
    h.comment_length = get16(in + 32);
    h.disk_start = get16(in + 34);
    h.internal_attributes = get16(in + 36);
    h.external_attributes = get32(in + 38);
    h.local_header_offset = get32(in + 42);
    return h;
}

Zip_End_Record zip_decode_end(const u8 in[ZIP_END_RECORD_SIZE]) {
    Zip_End_Record r;
    // `zip_read_end_record` has already compared the signature when it decodes a record here.
    r.signature = get32(in + 0);
    r.disk = get16(in + 4);
    r.directory_disk = get16(in + 6);
    r.records_on_disk = get16(in + 8);
    r.total_records = get16(in + 10);
    r.directory_size = get32(in + 12);
    r.directory_offset = get32(in + 16);
    r.comment_length = get16(in + 20);
    return r;
}

// ---- MS-DOS times ----------------------------------------------------------------------------------

namespace {

constexpr i64 NS_PER_SECOND = 1000000000;
constexpr i64 SECONDS_PER_DAY = 86400;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back.
i64 days_from_civil(i64 y, i64 m, i64 d) {
    // Years are counted from 1 March, so January and February belong to the year before and a leap
    // day comes last, where it shifts no other month.
    y -= m <= 2;
    // Rounds down for negative years too, which keeps `yoe` within 0 to 399.
    const i64 era = (y >= 0 ? y : y - 399) / 400;
    const i64 yoe = y - era * 400;
    // Day of the year from 1 March on, starting at 0; 1 January is (153 * 10 + 2) / 5 + 1 - 1 =
    // 306.
    const i64 doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const i64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 1970-01-01: y = 1969, era = 4, yoe = 369, doe = 135080, and 4 * 146097 + 135080 - 719468 =
    // 0.
    return era * 146097 + doe - 719468;
}

struct Civil {
    i64 year;
    i64 month;
    i64 day;
};

// Undoes `days_from_civil` step by step. For z = 0: era = 4, doe = 135080, yoe = 369, doy = 306,
// mp = 10, which gives day 1 of month 1, and the year 1969 + 1 = 1970.
Civil civil_from_days(i64 z) {
    z += 719468;
    const i64 era = (z >= 0 ? z : z - 146096) / 146097;
    const i64 doe = z - era * 146097;
    // The leap days are taken out before dividing by 365; otherwise they would add up and push
    // late days of the era into the next year.
    const i64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const i64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const i64 mp = (5 * doy + 2) / 153;
    const i64 d = doy - (153 * mp + 2) / 5 + 1;
    const i64 m = mp < 10 ? mp + 3 : mp - 9;
    // January and February go back to the calendar year that `days_from_civil` took them from.
    return {yoe + era * 400 + (m <= 2), m, d};
}

// Division in C++ rounds toward zero, which would put times before 1970 on the wrong day: second
// -1 must fall on day -1, not on day 0. `b` must not be 0.
i64 floor_div(i64 a, i64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

// Two-second steps and no time zone: 13:45:31 becomes 13 * 2048 + 45 * 32 + 15 = 28079, which
// reads back as 13:45:30.
u16 zip_dos_time(Time t) {
    i64 seconds = floor_div(t, NS_PER_SECOND);
    i64 of_day = seconds - floor_div(seconds, SECONDS_PER_DAY) * SECONDS_PER_DAY;
    i64 hours = of_day / 3600;
    i64 minutes = of_day % 3600 / 60;
    i64 secs = of_day % 60;
    return static_cast<u16>(hours * 2048 + minutes * 32 + secs / 2);
}

u16 zip_dos_date(Time t) {
    // 2024-03-15 becomes 44 * 512 + 3 * 32 + 15 = 22639.
    Civil c = civil_from_days(floor_div(floor_div(t, NS_PER_SECOND), SECONDS_PER_DAY));
    // The day field holds the day of the month itself (1 to 31), as every ZIP tool reads it. Years
    // outside 1980-2107 do not fit the seven bits and wrap.
    return static_cast<u16>((c.year - 1980) * 512 + c.month * 32 + c.day);
}

Time zip_time_from_dos(u16 time, u16 date) {
    i64 year = 1980 + (date >> 9);
    // The four bits can hold 0 and 13 to 15, which are no months. An all-zero date thus reads as
    // 1980-01-01.
    i64 month = std::clamp<i64>((date >> 5) & 15, 1, 12);
    i64 day = std::max<i64>(date & 31, 1);
    i64 hours = time >> 11;
    i64 minutes = (time >> 5) & 63;
    i64 seconds = (time & 31) * 2;
    // A day past the end of its month runs on into the next: 31 February 1981 becomes 3 March.
    i64 days = days_from_civil(year, month, day);
    return ((days * SECONDS_PER_DAY) + hours * 3600 + minutes * 60 + seconds) * NS_PER_SECOND;
}

// ---- End record --------------------------------------------------------------------------------------

Result<Zip_End_Record> zip_read_end_record(Stream* archive) {
    // The end record is followed by a comment of unknown length, so it has to be searched for. A
    // candidate counts when its comment ends exactly at the end of the archive. On success the
    // stream stands just after the fixed bytes, where the comment begins.
    auto [size, sized] = stream_size(archive);
    if (!sized || size < ZIP_END_RECORD_SIZE) return {};

    // The candidates are scanned from the end toward the start in windows that are read in one go;
    // each window also holds the 21 bytes after its lowest candidate, so every candidate's fixed
    // bytes are in it.
    constexpr u64 WINDOW = 65536;
    std::unique_ptr<u8[]> window(new (std::nothrow) u8[WINDOW + ZIP_END_RECORD_SIZE]);
    if (!window) return {};
    // For 1000 bytes without a comment `top` is 979; the first candidate is 978, and 978 + 22 + 0
    // = 1000 matches at once.
    u64 top = size - ZIP_END_RECORD_SIZE + 1;  // candidates below `top` are still to be tried
    while (top > 0) {
        u64 low = top > WINDOW ? top - WINDOW : 0;
        // At most WINDOW + 21 bytes are read, which the buffer holds. For 100000 bytes the first
        // window starts at 34443, and the second covers 0 up to 34464, so a record across the
        // border is seen whole.
        u64 high = top - 1 + ZIP_END_RECORD_SIZE;
        if (!stream_seek(archive, static_cast<i64>(low), Seek_From::Start) ||
            !stream_read_full(archive, window.get(), high - low)) {
            return {};
        }
        // The comparison comes before the decrement, so `low` itself is tried and the unsigned `p`
        // stops there, even at 0.
        for (u64 p = top; p-- > low;) {
            const u8* at = window.get() + (p - low);
            if (get32(at) != ZIP_END_SIGNATURE) continue;
            u64 end = p + ZIP_END_RECORD_SIZE + get16(at + 20);
            if (end > size) return {};  // a comment that runs past the end ends the search
            // Bytes follow this candidate's comment, so the signature may just be part of other
            // data; the search goes on below it.
            if (end != size) continue;
            Zip_End_Record record = zip_decode_end(at);
            if (!stream_seek(archive, static_cast<i64>(p + ZIP_END_RECORD_SIZE), Seek_From::Start)) return {};
            return {record, true};
        }
        top = low;
    }
    return {};
}

// An archive without entries is an end record alone. This relies on the defaults of Zip_End_Record
// describing an empty directory, and on the stream standing at its start.
bool zip_write_empty_archive(Stream* archive) {
    u8 bytes[ZIP_END_RECORD_SIZE];
    zip_encode(Zip_End_Record{}, bytes);
    return stream_write_full(archive, bytes, sizeof bytes);
}

// ---- Reading an archive ------------------------------------------------------------------------------

void zip_close_unlocked(Zip_Mount* zip) {
    // Takes no lock itself. It also cleans up after a failed open, when the entries and the tree
    // may be partly filled. Clearing `archive` keeps a second call from closing the stream twice
    // and makes `zip_read_unlocked` refuse.
    zip->entries.clear();
    if (zip->archive) {
        stream_close(zip->archive);
        zip->archive = nullptr;
    }
    path_tree_fini(&zip->tree);
}

namespace {

// Fails when the target lies past the end, so a damaged length in a header ends the walk.
bool skip(Stream* s, u64 n) { return stream_seek(s, static_cast<i64>(n), Seek_From::Current); }

// The directory walk: every central header, checked against its local header.
bool read_directory(Zip_Mount* zip, Stream* archive) {
    // Returns false at the first record that does not fit and leaves what it has added so far;
    // `zip_open_stream` clears that.
    auto [end, found] = zip_read_end_record(archive);
    if (!found) return false;
    // Differing counts mean an archive split over several disks, which is not read.
    if (end.records_on_disk != end.total_records) return false;
    auto [size, sized] = stream_size(archive);
    if (!sized || end.directory_offset > size) return false;
    if (!stream_seek(archive, end.directory_offset, Seek_From::Start)) return false;

    std::string name;
    for (u32 i = 0; i < end.total_records; i++) {
        u8 bytes[ZIP_CENTRAL_HEADER_SIZE];
        if (!stream_read_full(archive, bytes, sizeof bytes)) return false;
        Zip_Central_Header central = zip_decode_central(bytes);
        if (central.signature != ZIP_CENTRAL_SIGNATURE) return false;
        // Extraction depends on this check: `zip_read_unlocked` treats whatever is not deflated as
        // stored.
        if (central.method != ZIP_METHOD_STORED && central.method != ZIP_METHOD_DEFLATED) return false;
        // An entry without a name could never be addressed; it is taken as damage.
        if (central.name_length == 0 || central.name_length > ZIP_MAX_NAME_LENGTH) return false;
        name.resize(central.name_length);
        if (!stream_read_full(archive, name.data(), name.size())) return false;
        if (!skip(archive, u64{central.extra_length} + central.comment_length)) return false;
        // The check of the local header moves the stream away, so the place of the next central
        // header is kept.
        i64 next = archive->position;

        if (central.local_header_offset > size) return false;
        if (!stream_seek(archive, central.local_header_offset, Seek_From::Start)) return false;
        u8 local_bytes[ZIP_LOCAL_HEADER_SIZE];
        if (!stream_read_full(archive, local_bytes, sizeof local_bytes)) return false;
        Zip_Local_Header local = zip_decode_local(local_bytes);
        // The local header must repeat the sizes and the CRC. An archive that leaves them zero
        // there and puts them in a data descriptor after the data is therefore refused.
        if (local.signature != ZIP_LOCAL_SIGNATURE || local.method != central.method ||
            local.crc32 != central.crc32 || local.compressed_size != central.compressed_size ||
            local.uncompressed_size != central.uncompressed_size || local.name_length != central.name_length) {
            return false;
        }

        // The name is not empty here, as checked above. A trailing slash marks a folder: "a/b/"
        // enters the tree as "a/b" and gets no entry to extract.
        if (name.back() == '/') {
            if (!path_tree_add(&zip->tree, std::string_view(name).substr(0, name.size() - 1), true)) return false;
        } else {
            // The local extra field may differ in length from the central one, so the local length
            // decides where the data begin: a header at 100 with a name of 5 and an extra field of
            // 8 bytes has its data at 100 + 30 + 5 + 8 = 143.
            if (!skip(archive, u64{local.name_length} + local.extra_length)) return false;
            Zip_Entry entry;
            entry.data_offset = archive->position;
            entry.compressed_size = central.compressed_size;
            entry.uncompressed_size = central.uncompressed_size;
            entry.deflated = central.method == ZIP_METHOD_DEFLATED;
            entry.modification_time = zip_time_from_dos(central.time, central.date);
            entry.crc32 = central.crc32;
            // When a name occurs twice, the later record's data replace the earlier ones in the
            // map.
            zip->entries.insert_or_assign(name, entry);
            if (!path_tree_add(&zip->tree, name, false)) return false;
        }
        if (!stream_seek(archive, next, Seek_From::Start)) return false;
    }
    return true;
}

}  // namespace

// Takes over `archive`: on failure it is closed through `zip_close_unlocked`, so the caller must
// not close it again.
bool zip_open_stream(Zip_Mount* zip, Context* ctx, Stream* archive, u8 flags) {
    zip->context = ctx;
    zip->archive = archive;
    zip->tree = path_tree_init();
    bool ok = zip->tree.root != nullptr;
    if (ok && (flags & File_Flag::CREATE)) {
        // The new archive is on its medium before the mount counts as made.
        ok = zip_write_empty_archive(archive) && stream_flush(archive);
    } else if (ok) {
        ok = read_directory(zip, archive);
    }
    if (!ok) zip_close_unlocked(zip);
    return ok;
}

// ---- Extracting an entry -----------------------------------------------------------------------------

namespace {

constexpr u64 COPY_BLOCK = 262144;
constexpr u64 INFLATE_INPUT_BLOCK = 65536;

// Starts at the archive's current position. `crc` is carried from block to block, so the final
// value covers all the bytes.
bool copy_stored(Stream* archive, Stream* destination, u64 n, u32* crc) {
    std::unique_ptr<u8[]> buffer(new (std::nothrow) u8[COPY_BLOCK]);
    if (!buffer) return false;
    while (n) {
        u64 block = std::min(n, COPY_BLOCK);
        if (!stream_read_full(archive, buffer.get(), block)) return false;
        *crc = core::crc32(buffer.get(), block, *crc);
        if (!stream_write_full(destination, buffer.get(), block)) return false;
        n -= block;
    }
    return true;
}

// Inflates a raw DEFLATE stream of `compressed` bytes block by block. The output may never exceed
// `expected` bytes, so a record that understates its size cannot make the copy grow without bound.
bool inflate_entry(Stream* archive, Stream* destination, u64 compressed, u64 expected, u32* crc) {
    std::unique_ptr<u8[]> input(new (std::nothrow) u8[INFLATE_INPUT_BLOCK]);
    std::unique_ptr<u8[]> output(new (std::nothrow) u8[COPY_BLOCK]);
    if (!input || !output) return false;
    z_stream z{};
    // Negative window bits select raw DEFLATE, as ZIP holds it, without zlib's header and
    // checksum.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    u64 produced = 0;
    bool ok = true;
    for (;;) {
        if (z.avail_in == 0) {
            if (compressed == 0) {
                ok = false;  // the data end before the DEFLATE stream does
                break;
            }
            // Reading stays within the entry's own data: 150000 compressed bytes come in as 65536,
            // 65536 and 18928.
            u64 n = std::min(compressed, INFLATE_INPUT_BLOCK);
            if (!stream_read_full(archive, input.get(), n)) {
                ok = false;
                break;
            }
            compressed -= n;
            z.next_in = input.get();
            z.avail_in = static_cast<uInt>(n);
        }
        z.next_out = output.get();
        z.avail_out = static_cast<uInt>(COPY_BLOCK);
        int rc = inflate(&z, Z_NO_FLUSH);
        // Z_BUF_ERROR means that this call could make no progress, not that the data are damaged.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            ok = false;
            break;
        }
        u64 got = COPY_BLOCK - z.avail_out;
        // Tested before the write, so the excess does not reach the destination, and `produced`
        // stays at or below `expected`, which keeps the subtraction from wrapping. With 300000
        // expected and 262144 produced, a block of 37856 still fits and one more byte fails.
        if (got > expected - produced) {
            ok = false;
            break;
        }
        *crc = core::crc32(output.get(), got, *crc);
        if (got && !stream_write_full(destination, output.get(), got)) {
            ok = false;
            break;
        }
        produced += got;
        if (rc == Z_STREAM_END) break;
    }
    // Frees zlib's state; the loop leaves by `break` rather than `return` so that each way out
    // passes here.
    inflateEnd(&z);
    // Output that falls short of the recorded size is a failure too.
    return ok && produced == expected;
}

}  // namespace

// Extracts into `destination` from its current position on and rewinds it to 0 on success, ready
// for reading. After a failure it may hold part of the entry, so its content must not be used.
bool zip_read_unlocked(Zip_Mount* zip, std::string_view name, Stream* destination) {
    if (!zip->archive) return false;
    auto it = zip->entries.find(std::string(name));
    if (it == zip->entries.end()) return false;
    const Zip_Entry& entry = it->second;
    if (!stream_seek(zip->archive, entry.data_offset, Seek_From::Start)) return false;
    u32 crc = 0;
    bool ok = entry.deflated
                  ? inflate_entry(zip->archive, destination, entry.compressed_size, entry.uncompressed_size, &crc)
                  : copy_stored(zip->archive, destination, entry.uncompressed_size, &crc);
    // The CRC covers the uncompressed bytes for both methods. An empty stored entry keeps the
    // starting value 0, which is the CRC-32 of no data.
    if (!ok || crc != entry.crc32) return false;
    destination->position = 0;
    return true;
}

}  // namespace qio
