// The ZIP mount "zip": one archive shown as a mount. Entry data are never worked on in place: opening
// an entry copies it, inflated, into a private temporary host file; closing a file opened for writing
// appends that copy to the archive as a new stored entry (when the name is new); removing an entry
// writes a new archive beside the old one and puts it in its place.
#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "core/hash.h"
#include "qio/driver.h"
#include "qio/zip.h"

namespace qio {

namespace {

Zip_Mount* instance_of(Mount* m) { return static_cast<Zip_Mount*>(m->instance); }
Zip_File* file_of(File* f) { return reinterpret_cast<Zip_File*>(f); }

constexpr u64 BLOCK = 262144;
constexpr u64 U32_LIMIT = 0xFFFFFFFFu;
constexpr u16 MAX_RECORDS = 0xFFFF;

bool skip(Stream* s, u64 n) { return stream_seek(s, static_cast<i64>(n), Seek_From::Current); }

Path_Node* lookup(Zip_Mount* zip, std::string_view path) {
    return zip->tree.root ? path_tree_lookup(&zip->tree, path) : nullptr;
}

// The folder that holds an entry name: the cleaned text before its last "/", or "." without one.
std::string parent_of(std::string_view name) {
    usize slash = name.rfind('/');
    if (slash == std::string_view::npos) return ".";
    return clean_path(name.substr(0, slash));
}

// Writes `bytes` at `offset` whatever the stream's good flag says; used to put old bytes back.
bool write_at_all(Stream* s, const u8* bytes, u64 n, u64 offset) {
    u64 done = 0;
    while (done < n) {
        u64 put = stream_write_at(s, bytes + done, n - done, offset + done);
        if (put == 0) return false;
        done += put;
    }
    return true;
}

// Puts the archive's old tail (the bytes from `at` to the old end) back after a failed append and
// cuts the archive to its old size.
bool restore_tail(Stream* archive, u64 at, const std::vector<u8>& tail) {
    archive->good = true;
    if (!write_at_all(archive, tail.data(), tail.size(), at)) return false;
    return stream_truncate(archive, at + tail.size()) && stream_flush(archive);
}

struct Directory_Walk {
    std::vector<u32> local_offsets;
    u64 length = 0;  // bytes of central headers, names, extra fields and comments
};

// Walks the central directory from its offset, skipping each record's variable parts.
bool walk_directory(Stream* archive, const Zip_End_Record& end, u64 size, Directory_Walk* walk) {
    if (end.directory_offset > size) return false;
    if (!stream_seek(archive, end.directory_offset, Seek_From::Start)) return false;
    walk->local_offsets.reserve(end.total_records);
    for (u32 i = 0; i < end.total_records; i++) {
        u8 bytes[ZIP_CENTRAL_HEADER_SIZE];
        if (!stream_read_full(archive, bytes, sizeof bytes)) return false;
        Zip_Central_Header h = zip_decode_central(bytes);
        if (!skip(archive, u64{h.name_length} + h.extra_length + h.comment_length)) return false;
        walk->local_offsets.push_back(h.local_header_offset);
    }
    walk->length = static_cast<u64>(archive->position) - end.directory_offset;
    return true;
}

// Where the entries' data end: the furthest end of any local record with its data. New entries go
// there, so no existing entry's bytes are ever overwritten, however the records are laid out.
Result<u64> end_of_entries(Stream* archive, const Zip_End_Record& end, const Directory_Walk& walk) {
    if (walk.local_offsets.empty()) return {end.directory_offset, true};
    u64 furthest = 0;
    for (u32 offset : walk.local_offsets) {
        u8 bytes[ZIP_LOCAL_HEADER_SIZE];
        if (!stream_seek(archive, offset, Seek_From::Start)) return {};
        if (!stream_read_full(archive, bytes, sizeof bytes)) return {};
        Zip_Local_Header h = zip_decode_local(bytes);
        if (!skip(archive, u64{h.name_length} + h.extra_length)) return {};
        if (!skip(archive, zip_data_length(h.method, h.compressed_size, h.uncompressed_size))) return {};
        furthest = std::max(furthest, static_cast<u64>(archive->position));
    }
    return {furthest, true};
}

bool read_at_position(Stream* s, u64 offset, void* destination, u64 n) {
    return stream_seek(s, static_cast<i64>(offset), Seek_From::Start) && stream_read_full(s, destination, n);
}

// CRC-32 of the first n bytes of a stream, read at absolute offsets (its position is not used).
Result<u32> checksum(Stream* data, u64 n) {
    std::unique_ptr<u8[]> buffer(new (std::nothrow) u8[BLOCK]());
    if (!buffer) return {};
    u32 crc = 0;
    u64 done = 0;
    while (done < n) {
        u64 got = stream_read_at(data, buffer.get(), std::min(BLOCK, n - done), done);
        if (got == 0) return {};  // the data shrank or failed: the pass cannot finish
        crc = core::crc32(buffer.get(), got, crc);
        done += got;
    }
    return {crc, true};
}

}  // namespace

// ---- Writing an entry back -----------------------------------------------------------------------

bool zip_write_unlocked(Zip_Mount* zip, std::string_view name, Stream* data, Time mtime) {
    Stream* archive = zip->archive;
    if (!archive || !zip->tree.root) return false;
    // An archive mounted without WRITE is never written to: a refused write must not mark its stream
    // bad for the readers.
    if (!(archive->flags & File_Flag::WRITE)) return false;
    if (name.size() > ZIP_MAX_NAME_LENGTH) return false;
    std::string key(name);
    if (zip->entries.count(key)) return false;

    // Everything is read and checked before the first byte is written.
    auto [end, found] = zip_read_end_record(archive);
    if (!found) return false;
    std::vector<u8> comment(end.comment_length);
    if (!stream_read_full(archive, comment.data(), comment.size())) return false;
    auto [size, sized] = stream_size(archive);
    if (!sized) return false;

    Directory_Walk walk;
    if (!walk_directory(archive, end, size, &walk)) return false;
    auto [at, measured] = end_of_entries(archive, end, walk);
    if (!measured || at > size) return false;

    std::vector<u8> directory(walk.length);
    if (!read_at_position(archive, end.directory_offset, directory.data(), directory.size())) return false;
    // The bytes the append will overwrite, kept so that a failure can put them back.
    std::vector<u8> tail(size - at);
    if (!read_at_position(archive, at, tail.data(), tail.size())) return false;

    auto [length, has_length] = stream_size(data);
    if (!has_length) return false;
    u64 n = name.size();
    u64 data_at = at + ZIP_LOCAL_HEADER_SIZE + n;
    u64 directory_at = data_at + length;
    u64 directory_size = walk.length + ZIP_CENTRAL_HEADER_SIZE + n;
    // No ZIP64: a record count or an offset that its field cannot hold is refused, not wrapped.
    if (end.total_records == MAX_RECORDS || end.records_on_disk == MAX_RECORDS) return false;
    if (length > U32_LIMIT || at > U32_LIMIT || directory_at > U32_LIMIT || directory_size > U32_LIMIT) return false;

    auto [crc, summed] = checksum(data, length);
    if (!summed) return false;

    Zip_Local_Header local;
    local.method = ZIP_METHOD_STORED;
    local.time = zip_dos_time(mtime);
    local.date = zip_dos_date(mtime);
    local.crc32 = crc;
    local.compressed_size = static_cast<u32>(length);
    local.uncompressed_size = static_cast<u32>(length);
    local.name_length = static_cast<u16>(n);

    Zip_Central_Header central;
    central.method = local.method;
    central.time = local.time;
    central.date = local.date;
    central.crc32 = local.crc32;
    central.compressed_size = local.compressed_size;
    central.uncompressed_size = local.uncompressed_size;
    central.name_length = local.name_length;
    central.local_header_offset = static_cast<u32>(at);

    Zip_End_Record new_end = end;
    new_end.records_on_disk = static_cast<u16>(end.records_on_disk + 1);
    new_end.total_records = static_cast<u16>(end.total_records + 1);
    new_end.directory_size = static_cast<u32>(directory_size);
    new_end.directory_offset = static_cast<u32>(directory_at);

    u8 local_bytes[ZIP_LOCAL_HEADER_SIZE];
    u8 central_bytes[ZIP_CENTRAL_HEADER_SIZE];
    u8 end_bytes[ZIP_END_RECORD_SIZE];
    zip_encode(local, local_bytes);
    zip_encode(central, central_bytes);
    zip_encode(new_end, end_bytes);

    data->position = 0;
    bool written = stream_seek(archive, static_cast<i64>(at), Seek_From::Start) &&
                   stream_write_full(archive, local_bytes, sizeof local_bytes) &&
                   stream_write_full(archive, name.data(), n) && stream_copy(archive, data, length) &&
                   stream_write_full(archive, directory.data(), directory.size()) &&
                   stream_write_full(archive, central_bytes, sizeof central_bytes) &&
                   stream_write_full(archive, name.data(), n) &&
                   stream_write_full(archive, end_bytes, sizeof end_bytes) &&
                   stream_write_full(archive, comment.data(), comment.size());
    // The entry counts as stored only once it has been written back to the archive file.
    if (written) written = stream_flush(archive);
    if (!written) {
        // Entries before `at` were never touched, so the mount keeps reading them whatever the
        // restoration achieved.
        restore_tail(archive, at, tail);
        archive->good = true;
        return false;
    }

    Zip_Entry entry;
    entry.data_offset = static_cast<i64>(data_at);
    entry.compressed_size = length;
    entry.uncompressed_size = length;
    entry.deflated = false;
    entry.modification_time = mtime;
    entry.crc32 = crc;
    zip->entries.insert_or_assign(std::move(key), entry);
    path_tree_add(&zip->tree, name, false);
    return true;
}

// ---- Removing an entry ---------------------------------------------------------------------------

namespace {

struct Central_Record {
    Zip_Central_Header header;
    std::string name;
    std::string rest;  // extra field and file comment, as stored
};

bool read_central_records(Stream* archive, const Zip_End_Record& end, u64 size, std::vector<Central_Record>* out) {
    if (end.directory_offset > size) return false;
    if (!stream_seek(archive, end.directory_offset, Seek_From::Start)) return false;
    out->reserve(end.total_records);
    for (u32 i = 0; i < end.total_records; i++) {
        u8 bytes[ZIP_CENTRAL_HEADER_SIZE];
        if (!stream_read_full(archive, bytes, sizeof bytes)) return false;
        Central_Record record;
        record.header = zip_decode_central(bytes);
        if (record.header.signature != ZIP_CENTRAL_SIGNATURE) return false;
        record.name.resize(record.header.name_length);
        record.rest.resize(u64{record.header.extra_length} + record.header.comment_length);
        if (!stream_read_full(archive, record.name.data(), record.name.size())) return false;
        if (!stream_read_full(archive, record.rest.data(), record.rest.size())) return false;
        out->push_back(std::move(record));
    }
    return true;
}

std::string sibling_temp_name(std::string_view path) {
    usize slash = path.rfind('/');
    std::string_view folder = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
    return fmt::format("{}qam_{}.tmp", folder, now_time());
}

// The temporary file a rewritten archive goes into, in the archive's own folder so that it can be
// renamed over the archive. Host files (through "sys" or a folder mount) get an exclusively created
// host file; archives on other mounts a new file on that mount.
struct Replacement {
    Mount* mount = nullptr;  // holds both the temporary file and the target
    std::string temp_path;
    std::string target_path;
    bool on_host = false;
    Stream* stream = nullptr;
};

bool create_replacement(Context* ctx, Stream* archive, Replacement* r) {
    auto [host, is_host] = host_path_on(archive->mount, archive->path);
    if (is_host) {
        Mount* sys = ctx->sys_mount;
        if (!sys) return false;
        r->mount = sys;
        r->target_path = host;
        r->on_host = true;
        for (int attempt = 0; attempt < 1000; attempt++) {
            r->temp_path = sibling_temp_name(host);
            bool taken = false;
            sys->lock.lock();
            auto [file, made] = sys_create_exclusive(r->temp_path, &taken);
            sys->lock.unlock();
            if (made) {
                u8 flags = File_Flag::READ | File_Flag::WRITE | File_Flag::CREATE | Stream_Flag::CACHED;
                auto [s, ok] = stream_adopt_file(ctx, sys, file, r->temp_path, flags);
                if (!ok) {
                    std::lock_guard guard(sys->lock);
                    op_remove(sys, r->temp_path);
                    return false;
                }
                r->stream = s;
                return true;
            }
            if (!taken) return false;
        }
        return false;
    }

    Mount* m = archive->mount;
    r->mount = m;
    r->target_path = archive->path;
    for (int attempt = 0; attempt < 1000; attempt++) {
        r->temp_path = sibling_temp_name(archive->path);
        bool exists;
        {
            std::lock_guard guard(m->lock);
            exists = op_query(m, r->temp_path).ok;
        }
        if (exists) continue;
        auto [s, ok] = stream_open_file_on(ctx, m, r->temp_path, File_Flag::READ | File_Flag::WRITE | File_Flag::CREATE);
        if (!ok) return false;
        r->stream = s;
        return true;
    }
    return false;
}

void remove_on(Mount* m, const std::string& path) {
    std::lock_guard guard(m->lock);
    op_remove(m, path);
}

// Writes the archive without the records named `name` into the replacement's stream.
bool write_without(Stream* archive, u64 size, const Zip_End_Record& end, const std::vector<u8>& comment,
                   std::vector<Central_Record>& records, std::string_view name, Stream* out) {
    std::vector<u8> buffer;
    u32 kept = 0;
    for (Central_Record& record : records) {
        if (record.name == name) continue;
        if (record.header.local_header_offset > size) return false;
        u8 local_bytes[ZIP_LOCAL_HEADER_SIZE];
        if (!read_at_position(archive, record.header.local_header_offset, local_bytes, sizeof local_bytes)) return false;
        Zip_Local_Header local = zip_decode_local(local_bytes);
        if (local.signature != ZIP_LOCAL_SIGNATURE) return false;
        buffer.resize(u64{local.name_length} + local.extra_length);
        if (!stream_read_full(archive, buffer.data(), buffer.size())) return false;
        u64 new_offset = static_cast<u64>(out->position);
        if (new_offset > U32_LIMIT) return false;
        record.header.local_header_offset = static_cast<u32>(new_offset);
        if (!stream_write_full(out, local_bytes, sizeof local_bytes)) return false;
        if (!stream_write_full(out, buffer.data(), buffer.size())) return false;
        if (!stream_copy(out, archive, zip_data_length(local.method, local.compressed_size, local.uncompressed_size))) {
            return false;
        }
        kept++;
    }
    u64 directory_at = static_cast<u64>(out->position);
    for (const Central_Record& record : records) {
        if (record.name == name) continue;
        u8 bytes[ZIP_CENTRAL_HEADER_SIZE];
        zip_encode(record.header, bytes);
        if (!stream_write_full(out, bytes, sizeof bytes) ||
            !stream_write_full(out, record.name.data(), record.name.size()) ||
            !stream_write_full(out, record.rest.data(), record.rest.size())) {
            return false;
        }
    }
    u64 directory_size = static_cast<u64>(out->position) - directory_at;
    if (directory_at > U32_LIMIT || directory_size > U32_LIMIT) return false;
    Zip_End_Record new_end = end;
    new_end.records_on_disk = static_cast<u16>(kept);
    new_end.total_records = static_cast<u16>(kept);
    new_end.directory_size = static_cast<u32>(directory_size);
    new_end.directory_offset = kept ? static_cast<u32>(directory_at) : 0;
    u8 end_bytes[ZIP_END_RECORD_SIZE];
    zip_encode(new_end, end_bytes);
    return stream_write_full(out, end_bytes, sizeof end_bytes) &&
           stream_write_full(out, comment.data(), comment.size());
}

// Moves the entry map, the path tree and the archive stream of one instance into another.
void take_state(Zip_Mount* to, Zip_Mount* from) {
    to->archive = from->archive;
    to->entries = std::move(from->entries);
    to->tree = from->tree;
    from->archive = nullptr;
    from->entries.clear();
    from->tree = Path_Tree{};
}

// Opens the archive file again and reads it into the instance in place of its old state. When that
// fails the instance is left without an archive, entry map or path tree: the file no longer is what
// the old state describes, so later writes must fail rather than go to a file that is gone.
bool reread(Zip_Mount* zip, Mount* mount, const std::string& path) {
    Context* ctx = zip->context;
    Zip_Mount fresh;
    auto [s, opened] = stream_open_file_on(ctx, mount, path, File_Flag::READ | File_Flag::WRITE);
    bool ok = opened && zip_open_stream(&fresh, ctx, s, File_Flag::READ | File_Flag::WRITE);
    // The old archive stream (if still open) reads a file that has been replaced; it is dropped
    // without writing anything back into it.
    if (zip->archive) {
        stream_cleanup(zip->archive, false);
        zip->archive = nullptr;
    }
    zip_close_unlocked(zip);
    if (ok) take_state(zip, &fresh);
    return ok;
}

}  // namespace

bool zip_remove_unlocked(Zip_Mount* zip, std::string_view name) {
    Stream* archive = zip->archive;
    if (!archive || !zip->tree.root) return false;
    if (!lookup(zip, name)) return false;
    // An archive mounted without WRITE is read-only: it is never replaced.
    if (!(archive->flags & File_Flag::WRITE)) return false;

    auto [end, found] = zip_read_end_record(archive);
    if (!found) return false;
    std::vector<u8> comment(end.comment_length);
    if (!stream_read_full(archive, comment.data(), comment.size())) return false;
    if (end.total_records == 0) return false;  // nothing to rewrite
    auto [size, sized] = stream_size(archive);
    if (!sized) return false;
    std::vector<Central_Record> records;
    if (!read_central_records(archive, end, size, &records)) return false;

    Context* ctx = zip->context;
    Replacement r;
    if (!create_replacement(ctx, archive, &r)) return false;
    bool ok = write_without(archive, size, end, comment, records, name, r.stream) && stream_flush(r.stream) &&
              (!r.on_host || op_flush(r.mount, r.stream->file));
    if (!ok) {
        stream_cleanup(r.stream, true);
        return false;
    }
    if (!stream_close(r.stream)) {
        remove_on(r.mount, r.temp_path);
        return false;
    }

    Mount* archive_mount = archive->mount;
    std::string archive_path = archive->path;
    if (r.on_host) {
        // One rename replaces the old archive with the complete new one; until then the old file
        // stays as it was.
        bool renamed;
        {
            std::lock_guard guard(r.mount->lock);
            renamed = op_rename(r.mount, r.temp_path, r.target_path);
            if (!renamed) op_remove(r.mount, r.temp_path);
        }
        if (!renamed) return false;
        return reread(zip, archive_mount, archive_path);
    }

    // A mount whose rename does not replace an existing file (the memory mount refuses) gets the old
    // archive removed first; the old archive's stream has to be closed for that. The new archive is
    // complete at this point.
    stream_close(archive);
    zip->archive = nullptr;
    bool replaced;
    bool old_removed = false;
    {
        std::lock_guard guard(r.mount->lock);
        replaced = op_rename(r.mount, r.temp_path, r.target_path);
        if (!replaced) {
            old_removed = op_remove(r.mount, r.target_path);
            replaced = old_removed && op_rename(r.mount, r.temp_path, r.target_path);
        }
        if (!replaced && !old_removed) op_remove(r.mount, r.temp_path);
    }
    if (!replaced && !old_removed) {
        // The old archive is untouched: read it again and carry on with it.
        reread(zip, archive_mount, archive_path);
        return false;
    }
    return replaced && reread(zip, archive_mount, archive_path);
}

// ---- Driver slots ----------------------------------------------------------------------------------

namespace {

Result<void*> zip_init(Context* ctx, const Mount_Request& request) {
    auto* zip = new (std::nothrow) Zip_Mount();
    if (!zip) return {};
    zip->context = ctx;
    bool ok = true;
    if (request.source == Mount_Request::Source::Pointer) {
        ok = request.pointer && zip_open_stream(zip, ctx, static_cast<Stream*>(request.pointer), request.flags);
    } else if (request.source == Mount_Request::Source::String) {
        Resolved_Path resolved = resolve_path(ctx, request.string);
        ok = resolved.ok;
        if (ok) {
            u8 flags = request.flags & (File_Flag::READ | File_Flag::WRITE | File_Flag::CREATE);
            auto [stream, opened] = stream_open_file_on(ctx, resolved.mount, resolved.rest, flags);
            ok = opened && zip_open_stream(zip, ctx, stream, request.flags);
        }
    }
    if (!ok) {
        delete zip;
        return {};
    }
    return {zip, true};
}

void zip_fini(Context*, void* instance) {
    auto* zip = static_cast<Zip_Mount*>(instance);
    {
        std::lock_guard guard(zip->mutex);
        zip_close_unlocked(zip);
    }
    delete zip;
}

Result<File*> zip_open_unlocked(Zip_Mount* zip, std::string_view path, u8 flags) {
    std::string name(zip_normalize_path(path));
    if (!lookup(zip, parent_of(name))) return {};
    auto [backing, made] = cache_create_temp_file(zip->context);
    if (!made) return {};
    Time t = now_time();
    if ((flags & File_Flag::READ) && !(flags & File_Flag::CREATE)) {
        Stream* archive = zip->archive;
        bool was_good = archive && archive->good;
        if (!zip_read_unlocked(zip, name, backing)) {
            // A damaged entry fails its own open only; the archive stays usable for the others.
            if (was_good) archive->good = true;
            stream_close(backing);
            return {};
        }
        t = zip->entries.find(name)->second.modification_time;
    }
    auto* file = new (std::nothrow) Zip_File();
    if (!file) {
        stream_close(backing);
        return {};
    }
    file->flags = flags;
    file->name = std::move(name);
    file->backing = backing;
    file->mtime = t;
    file->atime = t;
    return {reinterpret_cast<File*>(file), true};
}

Result<File*> zip_open(Mount* m, std::string_view path, u8 flags) {
    Zip_Mount* zip = instance_of(m);
    std::lock_guard guard(zip->mutex);
    return zip_open_unlocked(zip, path, flags);
}

// True when nothing written through the handle was lost: a file opened without WRITE, or one whose
// content became a new entry. A name that already has an entry, a name too long for the format or a
// failed write-back all lose the data and answer false.
bool zip_close(Mount* m, File* f) {
    Zip_File* file = file_of(f);
    bool ok = true;
    if (file->flags & File_Flag::WRITE) {
        Zip_Mount* zip = instance_of(m);
        std::lock_guard guard(zip->mutex);
        ok = zip_write_unlocked(zip, file->name, file->backing, file->mtime);
    }
    stream_close(file->backing);
    delete file;
    return ok;
}

u64 zip_read_at(Mount*, File* f, void* destination, u64 size, u64 offset) {
    return stream_read_at(file_of(f)->backing, destination, size, offset);
}

u64 zip_write_at(Mount*, File* f, const void* source, u64 size, u64 offset) {
    Zip_File* file = file_of(f);
    file->mtime = now_time();
    return stream_write_at(file->backing, source, size, offset);
}

Result<u64> zip_stat(Mount*, File* f) {
    auto size = stream_size(file_of(f)->backing);
    if (!size.ok) return {0, false};
    return size;
}

bool zip_truncate(Mount*, File* f, u64 size) {
    Zip_File* file = file_of(f);
    file->mtime = now_time();
    return stream_truncate(file->backing, size);
}

bool zip_flush(Mount*, File* f) { return stream_flush(file_of(f)->backing); }
bool zip_ready(Mount*, File*) { return true; }
void zip_reset(Mount*, File*) {}

bool zip_remove(Mount* m, std::string_view path) {
    std::string name(zip_normalize_path(path));
    Zip_Mount* zip = instance_of(m);
    std::lock_guard guard(zip->mutex);
    return zip_remove_unlocked(zip, name);
}

bool zip_rename(Mount* m, std::string_view old_path, std::string_view new_path) {
    std::string old_name(zip_normalize_path(old_path));
    std::string new_name(zip_normalize_path(new_path));
    if (new_name.size() > ZIP_MAX_NAME_LENGTH) return false;
    Zip_Mount* zip = instance_of(m);
    {
        std::lock_guard guard(zip->mutex);
        if (!lookup(zip, old_name) || lookup(zip, new_name)) return false;
    }
    Context* ctx = m->ctx;
    auto [from, opened] = stream_open_file_on(ctx, m, old_name, File_Flag::READ);
    if (!opened) return false;
    auto [size, sized] = stream_size(from);
    if (!sized) {
        stream_cleanup(from, false);
        return false;
    }
    auto [to, created] = stream_open_file_on(ctx, m, new_name, File_Flag::WRITE | File_Flag::CREATE);
    if (!created) {
        stream_cleanup(from, false);
        return false;
    }
    bool copied = stream_copy(to, from, size);
    // After a failed copy the new entry must not come into being with part of the data: a backing
    // stream marked bad makes the write-back at close store nothing.
    if (!copied) file_of(to->file)->backing->good = false;
    bool stored = stream_cleanup(to, false);
    stream_cleanup(from, false);
    // The old entry goes only once the new one is in the archive.
    if (!copied || !stored) return false;
    return zip_remove(m, old_name);
}

Result<std::vector<Ent>> zip_list(Mount* m, std::string_view path) {
    std::string_view name = zip_normalize_path(path);
    Zip_Mount* zip = instance_of(m);
    std::lock_guard guard(zip->mutex);
    Path_Node* node = lookup(zip, name);
    if (!node || !node->is_directory) return {};
    std::vector<Ent> ents;
    for (Path_Node* child = node->first_child; child; child = child->next_sibling) {
        Ent ent;
        usize slash = child->path.rfind('/');
        ent.name = slash == std::string::npos ? child->path : child->path.substr(slash + 1);
        ent.kind = child->is_directory ? Ent_Kind::DIRECTORY : Ent_Kind::FILE;
        if (!child->is_directory) {
            auto it = zip->entries.find(child->path);
            if (it != zip->entries.end()) {
                ent.mtime = it->second.modification_time;
                ent.atime = it->second.modification_time;
            }
        }
        ents.push_back(std::move(ent));
    }
    return {std::move(ents), true};
}

bool zip_mkdir(Mount* m, std::string_view path) {
    std::string_view name = zip_normalize_path(path);
    Zip_Mount* zip = instance_of(m);
    std::lock_guard guard(zip->mutex);
    if (!zip->tree.root || lookup(zip, name)) return false;
    return path_tree_add(&zip->tree, name, true) != nullptr;
}

bool zip_rmdir(Mount* m, std::string_view path) {
    std::string_view name = zip_normalize_path(path);
    Zip_Mount* zip = instance_of(m);
    std::lock_guard guard(zip->mutex);
    Path_Node* node = lookup(zip, name);
    if (!node || !node->is_directory || node->first_child || node == zip->tree.root) return false;
    return path_tree_remove(&zip->tree, name);
}

Result<Ent_Kind> zip_query(Mount* m, std::string_view path) {
    std::string_view name = zip_normalize_path(path);
    Zip_Mount* zip = instance_of(m);
    std::lock_guard guard(zip->mutex);
    Path_Node* node = lookup(zip, name);
    if (!node) return {Ent_Kind::FILE, false};
    return {node->is_directory ? Ent_Kind::DIRECTORY : Ent_Kind::FILE, true};
}

Result<std::string> zip_abspath(Mount* m, std::string_view path) {
    std::string_view name = zip_normalize_path(path);
    Zip_Mount* zip = instance_of(m);
    std::lock_guard guard(zip->mutex);
    Path_Node* node = lookup(zip, name);
    if (!node) return {};
    return {node->path, true};
}

}  // namespace

const Mount_Operations zip_operations = {
    .name = "zip",
    .init = zip_init,
    .fini = zip_fini,
    .open = zip_open,
    .close = zip_close,
    .read_at = zip_read_at,
    .write_at = zip_write_at,
    .stat = zip_stat,
    .truncate = zip_truncate,
    .flush = zip_flush,
    .ready = zip_ready,
    .reset = zip_reset,
    .remove = zip_remove,
    .rename = zip_rename,
    .list = zip_list,
    .mkdir = zip_mkdir,
    .rmdir = zip_rmdir,
    .query = zip_query,
    .abspath = zip_abspath,
};

}  // namespace qio
