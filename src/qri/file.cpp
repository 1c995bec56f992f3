/*
 * Reads shader folders recursively into separately allocated Source_File records, each identified
 * by its path and content hash, and supplies compare and hash functions for Fixed_Map keys.
 * files_read builds a virtual folder path for each entry and passes it to file_read, which appends
 * to one shared list. The list's owner ends it with files_clear, which deletes the records, and
 * then files_fini, which drops the list's own storage.
 */
#include "qri/file.h"

#include <xxhash.h>

#include <algorithm>

#include "qio/qio.h"

namespace qri {

bool operator==(const File_Info& a, const File_Info& b) { return a.name == b.name && a.hash == b.hash; }

File_Info file_info_init(std::string_view name, u128 hash) { return File_Info{std::string(name), hash}; }

File_Info file_info_clone(const File_Info& info) { return file_info_init(info.name, info.hash); }

void file_info_fini(File_Info& info) { info = File_Info{}; }

u128 file_hash(std::string_view bytes) {
    XXH128_hash_t h = XXH3_128bits(bytes.data(), bytes.size());
    // The cast comes before the shift because shifting a 64-bit value by 64 is undefined.
    return (static_cast<u128>(h.high64) << 64) | static_cast<u128>(h.low64);
}

bool file_read(std::string_view path, Source_Files& files) {
    auto [ents, listed] = qio::list_directory(path);
    if (!listed) {
        // A folder that does not exist contributes no file and is no error.
        qio::ents_free(ents);
        return true;
    }
    bool ok = true;
    for (const qio::Ent& ent : ents) {
        std::string entry_path = std::string(path) + "/" + ent.name;
        if (ent.kind == qio::Ent_Kind::DIRECTORY) {
            // The nested call appends to the same list. On failure the loop is left with break,
            // not return, so this folder's listing is still freed below.
            if (!file_read(entry_path, files)) {
                ok = false;
                break;
            }
            continue;
        }
        // Kept in a local so the bytes go back to the allocator they came from, once contents
        // holds its own copy.
        core::Allocator allocator = core::context().allocator;
        auto [bytes, read] = qio::read_entire_file(entry_path, allocator);
        if (!read) {
            ok = false;
            break;
        }
        auto* file = new Source_File();
        file->contents.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        core::mem_free(bytes.data(), allocator);
        file->info = file_info_init(entry_path, file_hash(file->contents));
        files.push_back(file);
    }
    qio::ents_free(ents);
    return ok;
}

bool files_read(std::string_view scheme, const std::vector<std::string>& paths, Source_Files& files) {
    for (const std::string& path : paths) {
        std::string folder = std::string(scheme) + "://" + path;
        if (!file_read(folder, files)) return false;
    }
    return true;
}

void file_fini(Source_File& file) {
    file_info_fini(file.info);
    file.contents = std::string();
}

void files_clear(Source_Files& files) {
    for (Source_File* f : files) {
        file_fini(*f);
        delete f;
    }
    files.clear();
}

// Swapping with an empty temporary gives up the capacity that clear() may keep. The records are
// not deleted here, so files_clear has to run first.
void files_fini(Source_Files& files) { Source_Files().swap(files); }

Source_Fragment source_fragment_init(std::string_view text) {
    Source_Fragment f;
    f.contents.assign(text);
    f.lines = static_cast<i64>(std::count(text.begin(), text.end(), '\n'));
    return f;
}

void source_fragment_fini(Source_Fragment& fragment) { fragment = Source_Fragment{}; }

// ---- Fixed_Map key procedures ---------------------------------------------------------------------

u32 fnv1a32(std::string_view bytes) {
    u32 h = 0x811c9dc5u;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x01000193u;
    }
    return h;
}

u64 fnv1a64(std::string_view bytes) {
    u64 h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

bool fixed_map_compare_whole(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.data() == b.data()) return true;
    return a == b;
}

u32 fixed_map_hash_whole(std::string_view key) { return fnv1a32(key); }

bool fixed_map_compare_unprefixed(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Nothing is left after the prefix, so keys of equal length up to 2 match whatever their
    // characters: "ab" equals "cd", and both hash as the empty text.
    if (a.size() <= 2) return true;
    return a.substr(2) == b.substr(2);
}

u32 fixed_map_hash_unprefixed(std::string_view key) {
    // The length test also keeps substr(2) from throwing on keys of fewer than two characters.
    return fnv1a32(key.size() <= 2 ? std::string_view() : key.substr(2));
}

u32 fixed_map_hash_inout(std::string_view key) {
    u64 h = fnv1a64(key);
    u32 low = static_cast<u32>(h);
    // True for 0 and for a value with only bit 63 set; both have a low half of 0, so the result
    // becomes 1.
    if ((h & ~(1ull << 63)) == 0) low |= 1u;
    return low;
}

}  // namespace qri
