#pragma once
// The ZIP driver's records and procedures: the byte layout of classic ZIP archives (local headers,
// central directory headers, the end record), MS-DOS times, and the mount instance with the steps
// that read an archive, extract an entry, append an entry and rewrite an archive without one.
//
// Only single-disk archives with stored (0) and deflated (8) entries are handled: no ZIP64, no data
// descriptors, no encryption. Everything here is internal to qio; other packages mount archives
// through `zip_operations`.
#include <string>
#include <string_view>
#include <unordered_map>

#include "qio/qio.h"

namespace qio {

constexpr u32 ZIP_LOCAL_SIGNATURE = 0x04034b50;
constexpr u32 ZIP_CENTRAL_SIGNATURE = 0x02014b50;
constexpr u32 ZIP_END_SIGNATURE = 0x06054b50;
constexpr u64 ZIP_LOCAL_HEADER_SIZE = 30;
constexpr u64 ZIP_CENTRAL_HEADER_SIZE = 46;
constexpr u64 ZIP_END_RECORD_SIZE = 22;
constexpr u64 ZIP_MAX_NAME_LENGTH = 4096;
constexpr u16 ZIP_METHOD_STORED = 0;
constexpr u16 ZIP_METHOD_DEFLATED = 8;

// ---- Records, field by field ----------------------------------------------------------------------

struct Zip_Local_Header {
    u32 signature = ZIP_LOCAL_SIGNATURE;
    u16 version_needed = 0;
    u16 flags = 0;
    u16 method = 0;
    u16 time = 0;
    u16 date = 0;
    u32 crc32 = 0;
    u32 compressed_size = 0;
    u32 uncompressed_size = 0;
    u16 name_length = 0;
    u16 extra_length = 0;
};

struct Zip_Central_Header {
    u32 signature = ZIP_CENTRAL_SIGNATURE;
    u16 version_made_by = 0;
    u16 version_needed = 0;
    u16 flags = 0;
    u16 method = 0;
    u16 time = 0;
    u16 date = 0;
    u32 crc32 = 0;
    u32 compressed_size = 0;
    u32 uncompressed_size = 0;
    u16 name_length = 0;
    u16 extra_length = 0;
    u16 comment_length = 0;
    u16 disk_start = 0;
    u16 internal_attributes = 0;
    u32 external_attributes = 0;
    u32 local_header_offset = 0;
};

struct Zip_End_Record {
    u32 signature = ZIP_END_SIGNATURE;
    u16 disk = 0;
    u16 directory_disk = 0;
    u16 records_on_disk = 0;
    u16 total_records = 0;
    u32 directory_size = 0;
    u32 directory_offset = 0;
    u16 comment_length = 0;
};

void zip_encode(const Zip_Local_Header& h, u8 out[ZIP_LOCAL_HEADER_SIZE]);
void zip_encode(const Zip_Central_Header& h, u8 out[ZIP_CENTRAL_HEADER_SIZE]);
void zip_encode(const Zip_End_Record& r, u8 out[ZIP_END_RECORD_SIZE]);
Zip_Local_Header zip_decode_local(const u8 in[ZIP_LOCAL_HEADER_SIZE]);
Zip_Central_Header zip_decode_central(const u8 in[ZIP_CENTRAL_HEADER_SIZE]);
Zip_End_Record zip_decode_end(const u8 in[ZIP_END_RECORD_SIZE]);

// Bytes of entry data that follow a local header: the compressed size, except for stored entries,
// whose data are their uncompressed bytes.
inline u64 zip_data_length(u16 method, u32 compressed_size, u32 uncompressed_size) {
    return method != ZIP_METHOD_STORED ? compressed_size : uncompressed_size;
}

// ---- MS-DOS time and date (UTC, no time zone) ----------------------------------------------------

// Time: hours in bits 11-15, minutes in bits 5-10, seconds / 2 in bits 0-4.
u16 zip_dos_time(Time t);
// Date: year - 1980 in bits 9-15, month 1-12 in bits 5-8, day of the month 1-31 in bits 0-4.
u16 zip_dos_date(Time t);
// The time the two fields name. Fields outside the calendar are brought into it: a month of 0 or
// above 12 counts as 1 or 12, a day of 0 as 1, and a day past the end of its month runs on into the
// next month.
Time zip_time_from_dos(u16 time, u16 date);

// ---- Reading and writing whole records ------------------------------------------------------------

// Finds the end record by stepping back from the end of the stream one byte at a time: a candidate
// counts when its comment ends exactly at the end of the stream; a comment that runs past the end
// fails the whole search. On success the stream's position is just after the record's 22 bytes.
Result<Zip_End_Record> zip_read_end_record(Stream* archive);

// The 22 bytes of an archive without entries, written at the stream's position.
bool zip_write_empty_archive(Stream* archive);

// ---- The mount instance ---------------------------------------------------------------------------

struct Zip_Entry {
    i64 data_offset = 0;        // where the entry's data begin in the archive stream
    u64 compressed_size = 0;    // bytes of data
    u64 uncompressed_size = 0;  // bytes of the file
    bool deflated = false;      // method 8; else stored
    Time modification_time = 0;
    u32 crc32 = 0;  // checked against the extracted bytes
};

struct Zip_Mount {
    Context* context = nullptr;
    qts::Mutex mutex;  // serialises all work on the archive, the entry map and the path tree
    Stream* archive = nullptr;
    std::unordered_map<std::string, Zip_Entry> entries;  // file entries only, by stored name
    Path_Tree tree;  // every file and folder name, plus folders made with mkdir
};

// The handle of an open entry: a private copy of its bytes in a temporary host file.
struct Zip_File {
    u8 flags = 0;  // the File_Flag set given to open
    std::string name;
    Stream* backing = nullptr;
    Time mtime = 0;  // renewed by every write_at and truncate
    Time atime = 0;
};

// Reads the archive behind `archive` into the instance, which takes the stream over. With CREATE in
// `flags` an empty archive is written instead. On failure the instance is emptied again and the
// stream closed.
bool zip_open_stream(Zip_Mount* zip, Context* ctx, Stream* archive, u8 flags);
// Releases the entry map, the archive stream and the path tree; the instance can be filled again.
void zip_close_unlocked(Zip_Mount* zip);
// Extracts an entry into `destination` at its position, then rewinds it. Fails when the entry is
// missing, its data cannot be read or inflated, or they do not give exactly the recorded size and
// CRC-32.
bool zip_read_unlocked(Zip_Mount* zip, std::string_view name, Stream* destination);
// Appends the whole content of `data` as a new stored entry, unless an entry of that name exists.
// True only when the entry is in the archive and the archive has been written back; a failure part
// way puts the archive's old tail (central directory, end record, comment) back.
bool zip_write_unlocked(Zip_Mount* zip, std::string_view name, Stream* data, Time mtime);
// Rewrites the archive without the records stored under `name`: the new archive is written to a
// temporary file beside the old one and then takes its place. On failure the archive file, the entry
// map and the path tree are as they were.
bool zip_remove_unlocked(Zip_Mount* zip, std::string_view name);

}  // namespace qio
