// Reading an Alembic archive held in memory: the Ogawa container with bounds checks, the header
// blocks, and the tree of objects, properties and samples.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <source_location>

#include "core/hash.h"
#include "qam/abc/abc.h"

namespace qam::abc {

namespace {

// Set in a group's child word when the word refers to a data block, clear when it refers to
// another group. The remaining bits are the byte position in the file.
constexpr u64 DATA_BIT = OGAWA_DATA_BIT;

// The arena reserves address space block by block; records of one archive are small.
constexpr usize ARENA_BLOCK = 1u << 20;
// Records an archive may allocate: a floor for small files plus a share proportional to the size, so
// that a few bytes announcing billions of samples end the load instead of exhausting memory.
constexpr u64 BUDGET_FLOOR = 32ull << 20;
// A 1 MiB archive gets 32 MiB + 128 MiB = 160 MiB of records. The sum is saturated where it is
// computed in `load`, so a huge size cannot wrap to a small budget.
constexpr u64 BUDGET_PER_BYTE = 128;

// The diagnostic line of a failed bounds check.
Error corrupted(std::source_location where = std::source_location::current()) {
    // The default argument is evaluated at the call site, so file, line and function name the
    // check that failed. Callers must therefore pass nothing. An error handed up from a callee is
    // returned as it is, which keeps one failure to one printed line.
    std::string_view file = where.file_name();
    if (auto slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
    std::fprintf(stderr, "%.*s:%u %s: Corrupted_Data\n", static_cast<int>(file.size()), file.data(),
                 static_cast<unsigned>(where.line()), where.function_name());
    return Error::Corrupted_Data;
}

// The three fixed-size readers copy bytes because fields of the file are not aligned: the time per
// cycle, for example, sits 4 bytes into its entry. They take the host's byte order, so they fit a
// little-endian host, and the caller must already have checked that the bytes exist.
u64 read_u64(const u8* p) {
    u64 v;
    std::memcpy(&v, p, 8);
    return v;
}
u32 read_u32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
f64 read_f64(const u8* p) {
    f64 v;
    std::memcpy(&v, p, 8);
    return v;
}

// The text is a view into the archive's bytes, not a copy. Names, metadata keys and metadata
// values all come from here, so the loaded buffer must outlive the archive. The caller checks the
// range first.
std::string_view text_at(std::span<const u8> block, u64 at, u64 n) {
    return {reinterpret_cast<const char*>(block.data()) + at, n};
}

// Zeroed records from the archive's arena, within its budget. Nothing (and no error) for n = 0.
template <class T>
T* allocate(Archive* archive, u64 n, Error* error) {
    // Null is thus both the result for no records and the sign of failure. Callers whose count may
    // be 0 test `error` instead of the pointer.
    if (n == 0) return nullptr;
    // Dividing the budget rather than multiplying `n` keeps a huge count from overflowing. Once
    // this passes, `n * sizeof(T)` fits in the budget and the subtraction below cannot wrap.
    if (n > archive->budget / sizeof(T)) {
        *error = corrupted();
        return nullptr;
    }
    void* p = core::virtual_arena_alloc(&archive->archive_arena, n * sizeof(T), alignof(T));
    if (!p) {
        *error = corrupted();
        return nullptr;
    }
    archive->budget -= n * sizeof(T);
    return static_cast<T*>(p);
}

// Capacities are powers of two so that `hash & (capacity - 1)` can replace a modulo. 5 gives 8, 8
// stays 8, and 0 gives 1.
u64 round_up_pow2(u64 n) {
    u64 c = 1;
    while (c < n) c <<= 1;
    return c;
}

// Insertion and lookup must use the same hash, or a stored key would be probed for from the wrong
// slot. Both the name maps and the metadata maps go through this function.
u64 hash_text(std::string_view s) { return core::fnv64a(s); }

bool make_name_map(Archive* archive, Name_Map* map, u64 entries, Error* error) {
    *map = {};
    if (entries == 0) return true;
    // Twice the entries keeps the table at most half full, so a probe always meets a free slot and
    // ends. 3 names ask for 6 slots and get 8.
    u64 capacity = round_up_pow2(2 * entries);
    map->slots = allocate<Name_Slot>(archive, capacity, error);
    if (!map->slots) return false;
    map->capacity = capacity;
    return true;
}

// Needs a map made for at least one entry, since a capacity of 0 has no slots to probe. A repeated
// name overwrites the slot, so lookup returns the index of the last one, whereas metadata keeps
// the first value of a repeated key.
void name_map_put(Name_Map* map, std::string_view name, u64 index) {
    u64 mask = map->capacity - 1;
    for (u64 i = hash_text(name) & mask;; i = (i + 1) & mask) {
        Name_Slot& slot = map->slots[i];
        if (!slot.used || slot.name == name) {
            slot = {name, index, true};
            return;
        }
    }
}

// Sized read of a property header field: 1, 2 or 4 bytes by the size hint. A field that does not fit,
// and every field under hint 3, reads as 0 without moving.
u32 sized_read(std::span<const u8> block, u64* at, u32 hint) {
    static constexpr u64 WIDTH[4] = {1, 2, 4, 0};
    u64 w = WIDTH[hint & 3];
    // The first comparison guards the subtraction: with `*at` past the end, `block.size() - *at`
    // would wrap and let the read through.
    if (w == 0 || *at > block.size() || block.size() - *at < w) return 0;
    // Narrow fields fill the low bytes of a zeroed value, which is their value on a little-endian
    // host. The bytes 05 01 under hint 1 read as 0x0105 = 261.
    u32 v = 0;
    std::memcpy(&v, block.data() + *at, w);
    *at += w;
    return v;
}

bool is_data(u64 word) { return (word & DATA_BIT) != 0; }

// A group of the tree walk: counted against the groups the file can hold.
std::pair<Group, Error> walk_group(Archive* archive, u64 offset) {
    // Offset 0 is the empty group and costs nothing. Any other takes at least 8 bytes for its
    // count, so a file of 800 bytes holds at most 100. Since repeated visits are charged too,
    // groups that refer back to each other run out of allowance instead of being walked without
    // end.
    if (offset != 0) {
        if (archive->groups_left == 0) return {{}, corrupted()};
        archive->groups_left--;
    }
    return get_group_from_offset(archive->data, offset);
}

// The metadata of a header: inline text (index 255) or an entry of the indexed metadata.
Archive_Metadata* header_metadata(Archive* archive, u32 index, std::string_view text, Error* error) {
    // Index 255 builds a new record per header, while the other indexes share one record among the
    // headers that name it. The caller must have checked the index against the list, because it is
    // used here directly.
    if (index == 255) {
        Archive_Metadata* m = deserialize_metadata(archive, text);
        if (!m) *error = Error::Corrupted_Data;
        return m;
    }
    return archive->indexed_metadata[index];
}

// One pass over a property header block: validates it and counts the entries, and fills `out`
// (which holds the counted number of entries) when given.
Error parse_property_headers(Archive* archive, std::span<const u8> block, Property* out, u64* count) {
    // `at` never passes the end of the block, so the subtractions below cannot wrap. An entry
    // takes at least its 4-byte info word, so the loop always advances.
    u64 at = 0;
    u64 n = 0;
    while (at < block.size()) {
        if (block.size() - at < 4) return corrupted();
        // Bits 0-1 hold the kind, 2-3 the size hint, 4-7 the element type, 8-11 flags, 12-19 the
        // extent and 20-27 the metadata index. 0x0FF0300A is an array (2) with 4-byte fields (hint
        // 2), element type 0, extent 3 and inline metadata (255).
        const u32 info = read_u32(block.data() + at);
        at += 4;
        // One hint sets the width of every variable field of the entry: sample count, change
        // indexes, time sampling index, name size and metadata size. They must be read in exactly
        // this order, since each read moves `at`.
        const u32 hint = (info >> 2) & 3;
        Property p;
        const u32 kind = info & 3;
        p.header.type = kind == 0 ? Property_Type::Compound : kind == 1 ? Property_Type::Scalar : Property_Type::Array;
        // True for kinds 1 and 3. Kind 3 is typed as an array above, so only this flag keeps it
        // apart from kind 2.
        p.features.is_scalar_like = (info & 1) != 0;
        if (p.header.type != Property_Type::Compound) {
            const u32 pod = (info >> 4) & 0xF;
            if (pod >= 14) return corrupted();
            p.header.data_type = {static_cast<Plain_Old_Data_Type>(pod), static_cast<u8>((info >> 12) & 0xFF)};
            p.features.is_homogenous = (info & 0x400) != 0;
            p.features.next_sample_index = sized_read(block, &at, hint);
            // Explicit change indexes take precedence over the constant flag 0x800. Only this
            // branch consumes bytes; the other two derive the pair.
            if (info & 0x200) {
                p.features.first_changed_index = sized_read(block, &at, hint);
                p.features.last_changed_index = sized_read(block, &at, hint);
            } else if (info & 0x800) {
                p.features.first_changed_index = 0;
                p.features.last_changed_index = 0;
            } else {
                // Neither flag means that every sample is stored: 5 samples give first 1 and last
                // 4. For 0 samples the last index wraps, but the sample readers return before
                // using it.
                p.features.first_changed_index = 1;
                p.features.last_changed_index = p.features.next_sample_index - 1;
            }
            if (info & 0x100) p.features.time_sampling_index = sized_read(block, &at, hint);
            // An index outside the list is not an error; the header just gets no sampling from
            // here. The pointer refers into the archive's own list, so the time samplings must be
            // loaded before any property header.
            if (p.features.time_sampling_index < archive->time_samplings.size()) {
                p.header.time_sampling = &archive->time_samplings[p.features.time_sampling_index];
            }
        }
        const u64 name_size = sized_read(block, &at, hint);
        // A size that did not fit was read as 0, which passes here and gives an empty name.
        if (name_size > block.size() - at) return corrupted();
        p.header.name = text_at(block, at, name_size);
        at += name_size;

        const u32 meta_index = (info >> 20) & 0xFF;
        std::string_view meta_text;
        if (meta_index == 255) {
            const u64 meta_size = sized_read(block, &at, hint);
            if (meta_size > block.size() - at) return corrupted();
            meta_text = text_at(block, at, meta_size);
            at += meta_size;
        } else if (meta_index >= archive->indexed_metadata.size()) {
            return corrupted();
        }
        // The counting pass has checked the index and sizes but allocates nothing. Metadata is
        // built only on the filling pass, so it is charged to the budget once.
        if (out) {
            Error error = Error::None;
            p.header.metadata = header_metadata(archive, meta_index, meta_text, &error);
            if (error != Error::None) return error;
            out[n] = p;
        }
        n++;
    }
    *count = n;
    return Error::None;
}

// The same for an object header block's entries (the first `b` bytes).
Error parse_object_headers(Archive* archive, std::span<const u8> block, u64 b, Object_Header* out, u64* count) {
    // `b` leaves out the block's trailing bytes, so every check is made against `b` and not
    // against the block's size.
    u64 at = 0;
    u64 n = 0;
    while (at < b) {
        if (b - at < 4) return corrupted();
        const u64 name_size = read_u32(block.data() + at);
        at += 4;
        // The extra byte is the metadata index that follows the name. An entry named "abc" with an
        // indexed metadata takes 4 + 3 + 1 = 8 bytes. `name_size` is 64 bits wide, so adding 1
        // cannot wrap.
        if (name_size + 1 > b - at) return corrupted();
        std::string_view name = text_at(block, at, name_size);
        at += name_size;
        const u32 meta_index = block[at];
        at += 1;
        std::string_view meta_text;
        if (meta_index == 255) {
            if (b - at < 4) return corrupted();
            const u64 meta_size = read_u32(block.data() + at);
            at += 4;
            if (meta_size > b - at) return corrupted();
            meta_text = text_at(block, at, meta_size);
            at += meta_size;
        } else if (meta_index >= archive->indexed_metadata.size()) {
            return corrupted();
        }
        if (out) {
            Error error = Error::None;
            out[n].name = name;
            out[n].metadata = header_metadata(archive, meta_index, meta_text, &error);
            if (error != Error::None) return error;
        }
        n++;
    }
    *count = n;
    return Error::None;
}

// A sample block: empty, or its digest and its bytes.
Error take_sample(std::span<const u8> block, Sample_Key* key, std::span<const u8>* data) {
    // An empty block is a valid empty sample: key and data keep the zeroes of their fresh record.
    // A block of exactly 16 bytes differs from it by having a key, though its data is empty too.
    if (block.empty()) return Error::None;
    if (block.size() < 16) return corrupted();
    key->num_bytes = 16;
    std::memcpy(key->digest, block.data(), 16);
    *data = block.subspan(16);
    return Error::None;
}

}  // namespace

std::string_view error_name(Error error) {
    switch (error) {
        case Error::None: return "None";
        case Error::Invalid_File: return "Invalid_File";
        case Error::Unsupported_Format: return "Unsupported_Format";
        case Error::Invalid_Version: return "Invalid_Version";
        case Error::Corrupted_Data: return "Corrupted_Data";
        case Error::Invalid_Metadata: return "Invalid_Metadata";
    }
    // Reached only for a value that matches none of the cases.
    return "Unknown";
}

// ---- Maps ----------------------------------------------------------------------------------------

std::optional<std::string_view> metadata_find(const Archive_Metadata* metadata, std::string_view key) {
    // Null and a map without slots both count as having no entries. Callers can thus pass an
    // absent metadata record without a test of their own.
    if (!metadata || metadata->capacity == 0) return std::nullopt;
    u64 mask = metadata->capacity - 1;
    for (u64 i = hash_text(key) & mask;; i = (i + 1) & mask) {
        const Metadata_Slot& slot = metadata->slots[i];
        // Entries are never removed, so the first free slot on the probe path proves that the key
        // is absent.
        if (!slot.used) return std::nullopt;
        if (slot.key == key) return slot.value;
    }
}

std::optional<u64> name_map_find(const Name_Map& map, std::string_view name) {
    // A map made for 0 entries has no slots, and `capacity - 1` would wrap to a mask that covers
    // everything.
    if (map.capacity == 0) return std::nullopt;
    u64 mask = map.capacity - 1;
    for (u64 i = hash_text(name) & mask;; i = (i + 1) & mask) {
        const Name_Slot& slot = map.slots[i];
        if (!slot.used) return std::nullopt;
        if (slot.name == name) return slot.index;
    }
}

// A count of 0 or below still yields a record, with capacity 0, which lookups treat as empty. Null
// means that the budget or the arena ran out.
Archive_Metadata* create_metadata(Archive* archive, i64 n) {
    Error error = Error::None;
    auto* m = allocate<Archive_Metadata>(archive, 1, &error);
    if (!m) return nullptr;
    u64 room = n > 0 ? static_cast<u64>(n) : 0;
    if (room) {
        // Open addressing: at least one free slot beyond the entries keeps every lookup finite.
        u64 capacity = round_up_pow2(room + 1);
        m->slots = allocate<Metadata_Slot>(archive, capacity, &error);
        if (!m->slots) return nullptr;
        m->capacity = capacity;
    }
    return m;
}

Archive_Metadata* deserialize_metadata(Archive* archive, std::string_view text) {
    i64 separators = 0;
    for (char c : text) separators += c == ';';
    // Text with s separators has at most s + 1 pieces, so this asks for twice the room needed.
    // "a=1;b=2" asks for 4, which becomes 8 slots for 2 entries. The count is at least 2, so
    // `capacity` is never 0 and the mask below is valid.
    Archive_Metadata* m = create_metadata(archive, 2 * separators + 2);
    if (!m) return nullptr;
    const u64 mask = m->capacity - 1;
    usize start = 0;
    while (start < text.size()) {
        usize end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view piece = text.substr(start, end - start);
        // Only the first '=' splits, so "a=b=c" has the key "a" and the value "b=c". A piece
        // without '=' becomes a key with an empty value.
        usize eq = piece.find('=');
        std::string_view key = eq == std::string_view::npos ? piece : piece.substr(0, eq);
        std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
        for (u64 i = hash_text(key) & mask;; i = (i + 1) & mask) {
            Metadata_Slot& slot = m->slots[i];
            if (!slot.used) {
                slot = {key, value, true};
                m->count++;
                break;
            }
            if (slot.key == key) break;  // the first occurrence wins
        }
        start = end + 1;
    }
    return m;
}

// ---- Container -----------------------------------------------------------------------------------

std::pair<Group, Error> get_group_from_offset(std::span<const u8> data, u64 offset) {
    // Position 0 stands for a group without children, not for the start of the file.
    if (offset == 0) return {{}, Error::None};
    if (offset > data.size() || data.size() - offset < 8) return {{}, corrupted()};
    const u64 n = read_u64(data.data() + offset);
    // Dividing the bytes that remain avoids the overflow of `n * 8`. In a 100-byte file a group at
    // 76 has 100 - 76 - 8 = 16 bytes left, hence at most 2 children. The children are then viewed
    // in place.
    if (n > (data.size() - offset - 8) / 8) return {{}, corrupted()};
    return {Group{U64_View{data.data() + offset + 8, n}}, Error::None};
}

std::pair<std::span<const u8>, Error> get_data_from_offset(std::span<const u8> data, U64_View children, u64 index) {
    if (index >= children.size()) return {{}, corrupted()};
    // A word holding nothing but the data bit masks to 0 and reads as an empty block. Whether the
    // bit is set is not checked, so callers that care test `is_data` first.
    const u64 offset = children[index] & ~DATA_BIT;
    if (offset == 0) return {{}, Error::None};
    if (offset > data.size() || data.size() - offset < 8) return {{}, corrupted()};
    const u64 size = read_u64(data.data() + offset);
    if (size > data.size() - offset - 8) return {{}, corrupted()};
    return {data.subspan(offset + 8, size), Error::None};
}

// ---- Archive-level blocks ------------------------------------------------------------------------

Error read_indexed_metadata(Archive* archive, std::span<const u8> block) {
    u64 count = 0;
    for (u64 at = 0; at < block.size();) {
        const u64 length = block[at];
        // `at` is below the size here, so the right side cannot wrap. The length is one byte,
        // which limits an entry to 255 characters.
        if (length > block.size() - at - 1) return Error::Invalid_Metadata;
        at += 1 + length;
        count++;
    }
    Error error = Error::None;
    auto* list = allocate<Archive_Metadata*>(archive, count + 1, &error);
    if (!list) return error;
    // Index 0 is the empty metadata and does not come from the block, whose entries start at index
    // 1. That is why the list has `count + 1` places, and why an empty block still gives one valid
    // index.
    list[0] = create_metadata(archive, 0);
    if (!list[0]) return Error::Corrupted_Data;
    u64 i = 1;
    for (u64 at = 0; at < block.size(); i++) {
        const u64 length = block[at];
        list[i] = deserialize_metadata(archive, text_at(block, at + 1, length));
        if (!list[i]) return Error::Corrupted_Data;
        at += 1 + length;
    }
    // Header parsing checks its indexes against this list, so it must be set before the object
    // tree is read.
    archive->indexed_metadata = {list, count + 1};
    return Error::None;
}

Error read_time_samples_and_max(Archive* archive, std::span<const u8> block) {
    u64 count = 0;
    for (u64 at = 0; at < block.size();) {
        // An entry is a 4-byte largest sample count, an 8-byte time per cycle, a 4-byte number of
        // times, then 8 bytes for each time. One with a single time takes 24 bytes.
        if (block.size() - at < 16) return corrupted();
        const f64 per_cycle = read_f64(block.data() + at + 4);
        // Written so that NaN fails too.
        if (!(per_cycle >= 0 && per_cycle <= ACYCLIC_TIME_PER_CYCLE)) return corrupted();
        const u64 n = read_u32(block.data() + at + 12);
        if (n > (block.size() - at - 16) / 8) return corrupted();
        at += 16 + 8 * n;
        count++;
    }
    Error error = Error::None;
    // Both may be null without an error when the block is empty. One check serves both calls
    // because `allocate` sets `error` on failure and never clears it.
    auto* samplings = allocate<Time_Sampling>(archive, count, &error);
    auto* maxima = allocate<u64>(archive, count, &error);
    if (error != Error::None) return error;
    u64 i = 0;
    for (u64 at = 0; at < block.size(); i++) {
        maxima[i] = read_u32(block.data() + at);
        const f64 per_cycle = read_f64(block.data() + at + 4);
        const u64 n = read_u32(block.data() + at + 12);
        Chrono* times = allocate<Chrono>(archive, n, &error);
        if (error != Error::None) return error;
        for (u64 k = 0; k < n; k++) times[k] = read_f64(block.data() + at + 16 + 8 * k);
        samplings[i].type.time_per_cycle = per_cycle;
        // The acyclic marker is compared exactly. Any other sampling gets 1 sample per cycle,
        // however many times its entry lists.
        samplings[i].type.num_samples_per_cycle = per_cycle == ACYCLIC_TIME_PER_CYCLE ? ACYCLIC_NUM_SAMPLES : 1;
        samplings[i].sample_times = {times, n};
        at += 16 + 8 * n;
    }
    archive->time_samplings = {samplings, count};
    archive->max_samples = {maxima, count};
    return Error::None;
}

std::pair<std::span<Object_Header>, Error> read_object_headers(Archive* archive, std::span<const u8> block) {
    // The last 32 bytes of the block are not header entries. A block with no more than those
    // describes no children.
    if (block.size() <= 32) return {{}, Error::None};
    const u64 b = block.size() - 32;
    u64 count = 0;
    // The first pass validates and counts, so that the second can fill an array of exactly the
    // right size. Both walk the same bytes and so arrive at the same count.
    if (Error e = parse_object_headers(archive, block, b, nullptr, &count); e != Error::None) return {{}, e};
    Error error = Error::None;
    auto* headers = allocate<Object_Header>(archive, count, &error);
    if (error != Error::None) return {{}, error};
    if (Error e = parse_object_headers(archive, block, b, headers, &count); e != Error::None) return {{}, e};
    return {{headers, count}, Error::None};
}

std::pair<std::span<Property>, Error> read_property_headers(Archive* archive, std::span<const u8> block) {
    u64 count = 0;
    if (Error e = parse_property_headers(archive, block, nullptr, &count); e != Error::None) return {{}, e};
    Error error = Error::None;
    auto* properties = allocate<Property>(archive, count, &error);
    // Tests `error` because a block without entries yields null legitimately.
    if (error != Error::None) return {{}, error};
    if (Error e = parse_property_headers(archive, block, properties, &count); e != Error::None) return {{}, e};
    return {{properties, count}, Error::None};
}

// ---- The tree ------------------------------------------------------------------------------------

u64 stored_sample_index(u64 j, u32 first_changed_index, u32 last_changed_index) {
    const u64 first = first_changed_index, last = last_changed_index;
    if (j < first || (first == 0 && last == 0)) return 0;
    if (j < last) return j - first + 1;
    return last - first + 1;  // wraps to a huge index when last < first, which no group holds
}

// In an object's group, word 0 is the compound of its properties, the following words are its
// children in header order, and the last word is the block of child headers. The type bit decides
// whether word 0 and the last word are present in these roles.
std::pair<Object_Data*, Error> read_object_data(Archive* archive, Group group, Object_Data* parent, u32 depth) {
    if (depth > ABC_MAX_DEPTH) return {nullptr, corrupted()};
    Error error = Error::None;
    auto* object = allocate<Object_Data>(archive, 1, &error);
    if (!object) return {nullptr, error};
    object->parent = parent;
    object->group = group;
    const U64_View& words = group.children;

    std::span<Object_Header> headers;
    if (!words.empty() && is_data(words[words.size() - 1])) {
        auto [block, e] = get_data_from_offset(archive->data, words, words.size() - 1);
        if (e != Error::None) return {nullptr, e};
        auto [parsed, pe] = read_object_headers(archive, block);
        if (pe != Error::None) return {nullptr, pe};
        headers = parsed;
    }
    if (!headers.empty()) {
        auto* children = allocate<Object_Child>(archive, headers.size(), &error);
        if (!children || !make_name_map(archive, &object->child_map, headers.size(), &error)) return {nullptr, error};
        for (u64 i = 0; i < headers.size(); i++) {
            children[i].name = headers[i].name;
            children[i].metadata = headers[i].metadata;
            // Children with the same name all stay in the array, but the map leads to the last of
            // them.
            name_map_put(&object->child_map, headers[i].name, i);
        }
        object->children = {children, headers.size()};
    }
    // When the group holds only the header block, word 0 is that block. The test keeps it from
    // being walked as a group.
    if (!words.empty() && !is_data(words[0])) {
        auto [compound_group, e] = walk_group(archive, words[0]);
        if (e != Error::None) return {nullptr, e};
        // Compound nesting is counted from 0 for each object, separately from the depth of the
        // object tree.
        auto [compound, ce] = read_compound_property_data(archive, compound_group, 0);
        if (ce != Error::None) return {nullptr, ce};
        object->properties = compound;
    }
    for (u64 i = 0; i < object->children.size(); i++) {
        // Header i belongs to word i + 1. More headers than words is an error here, unlike in
        // `read_property_data`, which skips such a property.
        if (i + 1 >= words.size()) return {nullptr, corrupted()};
        auto [child_group, e] = walk_group(archive, words[i + 1]);
        if (e != Error::None) return {nullptr, e};
        // A child whose word is 0 has an empty group and still gets a record, so after a
        // successful load `data` is set for every child.
        auto [child, ce] = read_object_data(archive, child_group, object, depth + 1);
        if (ce != Error::None) return {nullptr, ce};
        object->children[i].data = child;
    }
    return {object, Error::None};
}

std::pair<Compound_Property_Data, Error> read_compound_property_data(Archive* archive, Group group, u32 depth) {
    if (depth > ABC_MAX_DEPTH) return {{}, corrupted()};
    Compound_Property_Data compound;
    const U64_View& words = group.children;
    if (!words.empty() && is_data(words[words.size() - 1])) {
        auto [block, e] = get_data_from_offset(archive->data, words, words.size() - 1);
        if (e != Error::None) return {{}, e};
        auto [properties, pe] = read_property_headers(archive, block);
        if (pe != Error::None) return {{}, pe};
        compound.properties = properties;
    }
    Error error = Error::None;
    if (!make_name_map(archive, &compound.property_map, compound.properties.size(), &error)) return {{}, error};
    for (u64 i = 0; i < compound.properties.size(); i++) {
        name_map_put(&compound.property_map, compound.properties[i].header.name, i);
    }
    compound.group = group;
    // The headers must be parsed and the group stored first, since this pairs property i with word
    // i of the group.
    if (Error e = read_property_data(archive, &compound, depth); e != Error::None) return {{}, e};
    return {compound, Error::None};
}

Error read_property_data(Archive* archive, Compound_Property_Data* compound, u32 depth) {
    const U64_View& words = compound->group.children;
    for (u64 i = 0; i < compound->properties.size(); i++) {
        Property* p = &compound->properties[i];
        // A property whose group cannot be read is skipped. The count of groups read is a limit of
        // the whole load, not of one property.
        if (i >= words.size()) continue;
        // `walk_group` reports a spent allowance with the same error as a bad position, which is
        // skipped below. Testing it beforehand lets it end the load.
        if (words[i] != 0 && archive->groups_left == 0) return corrupted();
        auto [group, e] = walk_group(archive, words[i]);
        // Only a group that cannot be read is passed over, though its diagnostic line has been
        // printed. An error found inside a readable group ends the load.
        if (e != Error::None) continue;
        switch (p->header.type) {
            case Property_Type::Compound: {
                auto [child, ce] = read_compound_property_data(archive, group, depth + 1);
                if (ce != Error::None) return ce;
                Error error = Error::None;
                // The compound comes back by value and needs a place in the arena to be pointed
                // to. A plain copy is enough, because its properties and map slots already live
                // there.
                auto* data = allocate<Compound_Property_Data>(archive, 1, &error);
                if (!data) return error;
                *data = child;
                // What `data` points to depends on `header.type`: a compound, scalar or array
                // record. Readers must check the type before using it.
                p->data = data;
                break;
            }
            case Property_Type::Scalar: {
                auto [data, se] = read_scalar_property_data(archive, group, p);
                if (se != Error::None) return se;
                p->data = data;
                break;
            }
            case Property_Type::Array: {
                auto [data, ae] = read_array_property_data(archive, group, p);
                if (ae != Error::None) return ae;
                p->data = data;
                break;
            }
        }
    }
    return Error::None;
}

std::pair<Scalar_Property_Data*, Error> read_scalar_property_data(Archive* archive, Group group, Property* property) {
    Error error = Error::None;
    auto* data = allocate<Scalar_Property_Data>(archive, 1, &error);
    if (!data) return {nullptr, error};
    const Property_Features& f = property->features;
    // Points back to the property's element in the arena array, which stays put when the compound
    // that holds the span is copied.
    data->header = property;
    data->num_samples = f.next_sample_index;
    data->is_constant = f.first_changed_index == 0;
    const U64_View& words = group.children;
    // A group without children leaves `samples` empty while `num_samples` keeps the announced
    // count, so loops should go by the span's size. The array reader treats the same case as
    // corrupted data.
    if (words.empty() || data->num_samples == 0) return {data, Error::None};

    auto* samples = allocate<Scalar_Sample>(archive, data->num_samples, &error);
    if (!samples) return {nullptr, error};
    for (u64 j = 0; j < data->num_samples; j++) {
        // Several logical samples may resolve to one stored block. Their records then view the
        // same bytes.
        const u64 k = stored_sample_index(j, f.first_changed_index, f.last_changed_index);
        if (k >= words.size()) return {nullptr, corrupted()};
        auto [block, e] = get_data_from_offset(archive->data, words, k);
        if (e != Error::None) return {nullptr, e};
        if (Error se = take_sample(block, &samples[j].key, &samples[j].data); se != Error::None) return {nullptr, se};
    }
    data->samples = {samples, data->num_samples};
    return {data, Error::None};
}

std::pair<Array_Property_Data*, Error> read_array_property_data(Archive* archive, Group group, Property* property) {
    Error error = Error::None;
    auto* data = allocate<Array_Property_Data>(archive, 1, &error);
    if (!data) return {nullptr, error};
    const Property_Features& f = property->features;
    data->header = property;
    data->num_samples = f.next_sample_index;
    data->is_constant = f.first_changed_index == 0;
    if (data->num_samples == 0) return {data, Error::None};

    auto* samples = allocate<Array_Sample>(archive, data->num_samples, &error);
    if (!samples) return {nullptr, error};
    const U64_View& words = group.children;
    const Data_Type type = property->header.data_type;
    // Element types 12 and 13 pass the header check but get no fixed size here. With `b` at 0 the
    // stored dimensions are not used and the single dimension is 0.
    const u64 b = static_cast<u8>(type.pod) <= 11 ? get_num_bytes(type) : 0;
    for (u64 j = 0; j < data->num_samples; j++) {
        const u64 k = stored_sample_index(j, f.first_changed_index, f.last_changed_index);
        // Beyond the group's children (a stored index may wrap to a huge value): no sample block.
        if (k >= words.size()) return {nullptr, corrupted()};
        // A dimensions block that cannot be read counts as empty.
        auto [dims_block, de] = get_data_from_offset(archive->data, words, 2 * k + 1);
        if (de != Error::None) dims_block = {};
        // Stored sample k takes two words, its data at 2k and its dimensions at 2k + 1: sample 3
        // uses words 6 and 7. The accessor checks both indexes against the group.
        auto [block, e] = get_data_from_offset(archive->data, words, 2 * k);
        if (e != Error::None) return {nullptr, e};
        Array_Sample& s = samples[j];
        if (Error se = take_sample(block, &s.key, &s.data); se != Error::None) return {nullptr, se};

        // A dimensions block too short for one value (0 to 7 bytes) counts as empty: the one
        // dimension is then derived from the sample's size.
        if (b > 0 && dims_block.size() >= 8) {
            s.dims = U64_View{dims_block.data(), dims_block.size() / 8};
        } else {
            // The derived dimension needs storage of its own, as there are no file bytes to view.
            // With `b` = 12, a block of 136 bytes gives (136 - 16) / 12 = 10 elements.
            // `take_sample` has already refused non-empty blocks under 16 bytes, so the
            // subtraction cannot wrap.
            auto* one = allocate<u64>(archive, 1, &error);
            if (!one) return {nullptr, error};
            *one = b > 0 && !block.empty() ? (block.size() - 16) / b : 0;
            s.dims = U64_View{reinterpret_cast<const u8*>(one), 1};
        }
    }
    data->samples = {samples, data->num_samples};
    return {data, Error::None};
}

// ---- Loading -------------------------------------------------------------------------------------

void archive_destroy(Archive* archive) {
    // Releases every record of the load at once. The fields below are then cleared because they
    // point into that memory. The file's bytes belong to the caller and are only let go of.
    core::virtual_arena_destroy(&archive->archive_arena);
    archive->archive_version = -1;
    archive->library_version = 0;
    archive->indexed_metadata = {};
    archive->archive_metadata = nullptr;
    archive->time_samplings = {};
    archive->max_samples = {};
    archive->top = nullptr;
    archive->data = {};
    archive->budget = 0;
    archive->groups_left = 0;
}

namespace {

Error load(Archive* a, std::span<const u8> data) {
    // The first 16 bytes are the fixed header: "Ogawa" at 0, the top group's position at 8. A file
    // with nothing after them cannot hold that group.
    if (data.size() <= 16) return Error::Invalid_File;
    if (std::memcmp(data.data(), "Ogawa", 5) != 0) return Error::Unsupported_Format;
    const u64 root_offset = read_u64(data.data() + 8);
    if (root_offset > data.size()) return corrupted();

    if (core::virtual_arena_init(&a->archive_arena, ARENA_BLOCK) != core::Virtual_Arena_Error::None) {
        return Error::Corrupted_Data;
    }
    a->data = data;
    // The budget and the group allowance must be set before the first allocation or walk, because
    // `allocate` and `walk_group` draw on them.
    a->budget = BUDGET_FLOOR + (data.size() > (~u64{0} - BUDGET_FLOOR) / BUDGET_PER_BYTE
                                    ? ~u64{0} - BUDGET_FLOOR
                                    : data.size() * BUDGET_PER_BYTE);
    a->groups_left = data.size() / 8;

    auto [root, re] = get_group_from_offset(data, root_offset);
    if (re != Error::None) return re;
    const U64_View& top = root.children;

    // -1 stands for no version found. A top group with too few slots, a slot of the wrong kind or
    // a version block that is not 4 bytes long all leave it in place and end as `Invalid_Version`.
    // So does a top group position of 0, which reads as an empty group.
    a->archive_version = -1;
    if (top.size() >= 6 && is_data(top[0]) && is_data(top[1]) && !is_data(top[2]) && is_data(top[3]) &&
        is_data(top[4]) && is_data(top[5])) {
        auto [version, e] = get_data_from_offset(data, top, 0);
        if (e != Error::None) return e;
        if (version.size() == 4) a->archive_version = static_cast<i32>(read_u32(version.data()));
    }
    if (a->archive_version != 0) return Error::Invalid_Version;

    auto [library, le] = get_data_from_offset(data, top, 1);
    if (le != Error::None) return le;
    // A library version of another size is ignored rather than refused, since nothing in the load
    // depends on it.
    if (library.size() == 4) a->library_version = static_cast<i32>(read_u32(library.data()));

    auto [samplings, se] = get_data_from_offset(data, top, 4);
    if (se != Error::None) return se;
    // The samplings and the indexed metadata come before the tree, whose property headers point
    // into the one and check their indexes against both.
    if (Error e = read_time_samples_and_max(a, samplings); e != Error::None) return e;

    auto [indexed, ie] = get_data_from_offset(data, top, 5);
    if (ie != Error::None) return ie;
    if (Error e = read_indexed_metadata(a, indexed); e != Error::None) return e;

    auto [metadata, me] = get_data_from_offset(data, top, 3);
    if (me != Error::None) return me;
    // Without a metadata block `archive_metadata` is not set here and no error is raised.
    if (!metadata.empty()) {
        a->archive_metadata = deserialize_metadata(a, text_at(metadata, 0, metadata.size()));
        if (!a->archive_metadata) return Error::Corrupted_Data;
    }

    // A top object word of 0 gives an empty group and hence a top object without children or
    // properties.
    auto [top_group, te] = walk_group(a, top[2]);
    if (te != Error::None) return te;
    auto [object, oe] = read_object_data(a, top_group, nullptr, 0);
    if (oe != Error::None) return oe;
    a->top = object;
    return Error::None;
}

}  // namespace

Error load_ogawa_archive_from_data(Archive* archive, std::span<const u8> data) {
    Error error = load(archive, data);
    // A failure part way leaves records in the arena and fields that point to them. Everything is
    // released here, so the caller gets an empty archive along with the error.
    if (error != Error::None) archive_destroy(archive);
    return error;
}

// ---- Searching -----------------------------------------------------------------------------------

void collect_objects_by_schema(const Object_Data* object, u64* counter, const Schema_Query& query) {
    // The object passed in is not counted itself, only its descendants, because the schema is kept
    // in the parent's child entry.
    if (!object) return;
    for (const Object_Child& child : object->children) {
        std::string_view schema = metadata_find(child.metadata, "schema").value_or(std::string_view());
        // The count is added to and never reset, so the caller sets the starting value and can
        // total several trees. A root with one child of schema "AbcGeom_Points_v1" adds 1 for that
        // query.
        if (schema == query.schema) (*counter)++;
        // Descends whether or not the child matched, so matches nested below other matches are
        // counted too.
        collect_objects_by_schema(child.data, counter, query);
    }
}

}  // namespace qam::abc
