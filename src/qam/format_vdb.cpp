// The "VDB" rows: the file header, the volume record and its release, the typed value transfers and
// the metadata entry list. Grid records are read and written in format_vdb_grid.cpp.
#include "qam/format_vdb.h"

#include <bit>
#include <cstring>
#include <new>

#include "core/log.h"
#include "core/random.h"
#include "qam/formats.h"

namespace qam {

// ---- Typed values ------------------------------------------------------------------------------
// One transfer: nothing on a failed stream; else the whole width through the page cache or the
// mount (whose byte counters are added to atomically), the position advanced only when every byte
// moved. `stream_read_full` and `stream_write_full` are exactly that transfer.

namespace {

// Copies the value's own bytes into a buffer and sends them in one call, so the width in the file
// is exactly sizeof(T): write_value_i64 puts out 8 bytes, write_value_u8 one.
template <class T>
bool write_le(qio::Stream* s, T value) {
    // The copy does no byte swapping, so memory order must already be the file's low-byte-first
    // order; a big-endian target stops here at compile time instead of writing reversed numbers.
    static_assert(std::endian::native == std::endian::little);
    u8 bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    return qio::stream_write_full(s, bytes, sizeof(T));
}

// The buffer starts zeroed, so the value is defined even when the read fails; callers still have
// to test ok before using it.
template <class T>
qio::Result<T> read_le(qio::Stream* s) {
    u8 bytes[sizeof(T)] = {};
    bool ok = qio::stream_read_full(s, bytes, sizeof(T));
    qio::Result<T> r;
    std::memcpy(&r.value, bytes, sizeof(T));
    r.ok = ok;
    return r;
}

}  // namespace

bool write_value_u8(qio::Stream* s, u8 value) { return write_le(s, value); }
bool write_value_i32(qio::Stream* s, i32 value) { return write_le(s, value); }
bool write_value_f32(qio::Stream* s, f32 value) { return write_le(s, value); }
bool write_value_i64(qio::Stream* s, i64 value) { return write_le(s, value); }
bool write_value_f64(qio::Stream* s, f64 value) { return write_le(s, value); }
qio::Result<u8> read_value_u8(qio::Stream* s) { return read_le<u8>(s); }
qio::Result<u32> read_value_u32(qio::Stream* s) { return read_le<u32>(s); }
qio::Result<u64> read_value_u64(qio::Stream* s) { return read_le<u64>(s); }
qio::Result<f64> read_value_f64(qio::Stream* s) { return read_le<f64>(s); }

// ---- Metadata entries --------------------------------------------------------------------------

void add_entry(Grid_Metadata_List* list, std::string_view key, const Grid_Metadata_Value& value) {
    // A null list is accepted and the entry is simply not recorded.
    if (!list) return;
    if (list->count == list->capacity) {
        // A list without an allocator takes the context's at its first growth and keeps it, so
        // later growths use the same one even if the context has changed.
        if (!list->allocator.procedure) list->allocator = core::context().allocator;
        // The + 8 lets an empty list grow: capacities run 0, 8, 24, 56.
        usize grown = 2 * list->capacity + 8;
        void* p = core::mem_resize(list->data, list->capacity * sizeof(Grid_Metadata_Entry),
                                   grown * sizeof(Grid_Metadata_Entry), alignof(Grid_Metadata_Entry), list->allocator);
        // When growth fails the entry is not added, and the list's pointer, count and capacity
        // keep their values.
        if (!p) return;
        list->data = static_cast<Grid_Metadata_Entry*>(p);
        list->capacity = grown;
    }
    list->data[list->count++] = Grid_Metadata_Entry{key, value};
}

// Steps over a metadata block without storing any of it: a 32-bit entry count, then three parts
// per entry, each a 32-bit length followed by that many bytes. A name of length 4 costs a 4-byte
// read and a seek of 4. The stream ends up on the first byte after the block, which volume_read
// relies on for the grid count.
bool skip_metadata(qio::Stream* s) {
    auto [count, ok] = read_value_u32(s);
    if (!ok) return false;
    for (u32 i = 0; i < count; i++) {
        for (int part = 0; part < 3; part++) {  // name, type name, value
            auto [length, length_ok] = read_value_u32(s);
            if (!length_ok) return false;
            // Widening from u32 keeps the offset non-negative, so a corrupt length can never move
            // the stream backwards.
            if (!qio::stream_seek(s, static_cast<i64>(length), qio::Seek_From::Current)) return false;
        }
    }
    return true;
}

// ---- The volume --------------------------------------------------------------------------------

void volume_init(Volume* v) {
    // An allocator set beforehand is kept; everything the volume owns is later released through
    // this one.
    if (!v->allocator.procedure) v->allocator = core::context().allocator;
    // The version text is copied to the heap rather than pointed at the constant, because
    // volume_fini frees it.
    if (auto* text = static_cast<char*>(core::mem_alloc(VDB_VOLUME_VERSION.size(), 1, v->allocator))) {
        std::memcpy(text, VDB_VOLUME_VERSION.data(), VDB_VOLUME_VERSION.size());
        v->version = std::string_view(text, VDB_VOLUME_VERSION.size());
    }
    if (auto* list = static_cast<Grid**>(core::mem_alloc(16 * sizeof(Grid*), alignof(Grid*), v->allocator))) {
        v->grids = list;
        v->grid_capacity = 16;
    }
    v->grid_count = 0;
}

// Once this returns true the volume owns the grid, and volume_fini will free it. On false the grid
// is not in the list and remains the caller's to release.
bool volume_append_grid(Volume* v, Grid* grid) {
    if (v->grid_count == v->grid_capacity) {
        // From the 16 slots of volume_init the list grows to 40, then 88; if that first allocation
        // failed and the capacity is 0, it starts at 8.
        usize grown = 2 * v->grid_capacity + 8;
        void* p = core::mem_resize(v->grids, v->grid_capacity * sizeof(Grid*), grown * sizeof(Grid*), alignof(Grid*),
                                   v->allocator);
        if (!p) return false;
        v->grids = static_cast<Grid**>(p);
        v->grid_capacity = grown;
    }
    v->grids[v->grid_count++] = grid;
    return true;
}

// Makes room for n bytes but does not preserve the contents when it has to grow. The capacity
// never shrinks, so a buffer reused for many nodes settles at the largest size asked for.
bool vdb_bytes_resize(Volume* v, Vdb_Bytes* b, usize n) {
    if (b->capacity < n) {
        void* p = core::mem_alloc(n, 64, v->allocator);
        if (!p) return false;
        // The old block is released only after the new one exists, so a failed allocation leaves
        // the buffer usable as it was.
        core::mem_free(b->data, v->allocator);
        b->data = static_cast<u8*>(p);
        b->capacity = n;
    }
    b->size = n;
    return true;
}

void vdb_bytes_free(Volume* v, Vdb_Bytes* b) {
    core::mem_free(b->data, v->allocator);
    *b = Vdb_Bytes{};
}

namespace {

// Grids made by `grid_init` carry their allocator; one put together by hand uses the volume's.
core::Allocator grid_allocator(const Volume* v, const Grid* grid) {
    return grid->allocator.procedure ? grid->allocator : v->allocator;
}

}  // namespace

void grid_fini(Volume* v, Grid* grid) {
    // The lock is the arena's own: destroying takes it and unmaps every block.
    core::virtual_arena_destroy(&grid->node_arena);
    tree_fini(v, grid);
    // The name must be its own allocation from the grid's allocator, since the view's pointer is
    // handed straight back to it.
    core::mem_free(const_cast<char*>(grid->name.data()), grid_allocator(v, grid));
    grid->name = {};
}

// Walks the tree from the root down and frees children before the node that points to them. The
// child masks decide which slots are visited, so a child whose bit is not set would not be freed.
void tree_fini(Volume* v, Grid* grid) {
    core::Allocator a = grid_allocator(v, grid);
    for (Upper_Node*& upper : grid->root) {
        if (!upper) continue;
        for (usize w = 0; w < 512; w++) {
            // Clearing the lowest set bit each round visits only the occupied slots. Bit 5 of word
            // 2 is child 2 * 64 + 5 = 133.
            for (u64 bits = upper->child_mask[w]; bits; bits &= bits - 1) {
                Lower_Node* lower = upper->children[w * 64 + static_cast<usize>(std::countr_zero(bits))];
                if (!lower) continue;
                for (usize lw = 0; lw < 64; lw++) {
                    for (u64 lbits = lower->child_mask[lw]; lbits; lbits &= lbits - 1) {
                        core::mem_free(lower->children[lw * 64 + static_cast<usize>(std::countr_zero(lbits))], a);
                    }
                }
                core::mem_free(lower->values, a);  // tile values left by a read that failed
                core::mem_free(lower, a);
            }
        }
        core::mem_free(upper->values, a);
        core::mem_free(upper, a);
        // `upper` is a reference to the root slot, so this empties the slot itself and a second
        // call finds nothing to free.
        upper = nullptr;
    }
}

void free_grid(Volume* v, Grid* grid) {
    if (!grid) return;
    // Fetched before the grid is torn down, because the allocator may be stored inside the grid
    // that is about to be destroyed.
    core::Allocator a = grid_allocator(v, grid);
    grid_fini(v, grid);
    grid->~Grid();
    core::mem_free(grid, a);
}

// Releases what the volume holds but not the Volume record itself; the fields are reset so that
// the record reads as empty afterwards.
void volume_fini(Volume* v) {
    core::mem_free(const_cast<char*>(v->version.data()), v->allocator);
    v->version = {};
    for (usize i = 0; i < v->grid_count; i++) free_grid(v, v->grids[i]);
    core::mem_free(v->grids, v->allocator);
    v->grids = nullptr;
    v->grid_count = 0;
    v->grid_capacity = 0;
}

namespace {

void volume_release(Volume* v) {
    vdb_bytes_free(v, &v->compressed_buffer);
    vdb_bytes_free(v, &v->values_buffer);
    volume_fini(v);
    // Copied out first: the destructor ends the life of the field, and the record's own memory
    // still has to be returned through it.
    core::Allocator allocator = v->allocator;
    v->~Volume();
    core::mem_free(v, allocator);
}

}  // namespace

void volume_free_untyped(Context*, void* data) {
    auto* v = static_cast<Volume*>(data);
    // volume_read sets `owned` on the volumes it allocates; a volume without the mark is left
    // untouched.
    if (!v || !v->owned) return;
    volume_release(v);
}

// Nothing to release: volume_clone hands the writer the caller's own volume, so freeing here would
// destroy data the caller still holds.
void volume_writer_free(Context*, void*) {}

// Makes no copy. With bit 0 of the flags set the same pointer comes back, otherwise null.
void* volume_clone(Context*, void* data, u64 flags) {
    if (!(flags & 1)) return nullptr;
    return data;
}

// ---- Reading -----------------------------------------------------------------------------------

Read_Result volume_read(Context*, qio::Stream* s, u64) {
    core::Allocator allocator = core::context().allocator;
    void* memory = core::mem_alloc(sizeof(Volume), alignof(Volume), allocator);
    if (!memory) return {};
    auto* v = new (memory) Volume{};
    v->allocator = allocator;
    volume_init(v);
    v->owned = true;

    // Every failure after this point goes through here, which also frees the grids already
    // appended: a file yields a whole volume or none.
    auto fail = [v]() -> Read_Result {
        volume_release(v);
        return {};
    };

    // From the first byte, whatever the reader row's test consumed.
    qio::stream_seek(s, 0, qio::Seek_From::Start);
    auto magic = read_value_u64(s);
    if (!magic.ok) return fail();
    if (magic.value != VDB_MAGIC) {
        core::log_error("Invalid magic number, is this really a VDB file?");
        return fail();
    }
    auto version = read_value_u32(s);
    if (!version.ok) return fail();
    if (version.value != VDB_FILE_VERSION) {
        core::log_error("Unsupported file version {}", version.value);
        return fail();
    }
    auto major = read_value_u32(s);
    auto minor = read_value_u32(s);
    // Testing the second read covers both, as a stream that failed on the major number transfers
    // nothing for the minor one.
    if (!minor.ok) return fail();
    core::log_info("Library version: {}.{}", major.value, minor.value);
    if (!read_value_u8(s).ok) return fail();  // the grid-offsets flag: grids are read in sequence
    char identifier[VDB_IDENTIFIER_LENGTH];
    // A short identifier is not reported here: the failed stream stops the metadata step.
    if (qio::stream_read_full(s, identifier, VDB_IDENTIFIER_LENGTH)) {
        core::log_info("GUID: {}", std::string_view(identifier, VDB_IDENTIFIER_LENGTH));
    }
    if (!skip_metadata(s)) return fail();
    auto count = read_value_u32(s);
    if (!count.ok) return fail();
    core::log_info("File has {} grid(s)", count.value);

    // Scratch for every node of every grid; a failed allocation leaves a list empty and it grows on
    // demand.
    if (void* p = core::mem_alloc(VDB_SCRATCH_CAPACITY, 64, allocator)) {
        v->compressed_buffer = Vdb_Bytes{static_cast<u8*>(p), 0, VDB_SCRATCH_CAPACITY};
    }
    if (void* p = core::mem_alloc(VDB_SCRATCH_CAPACITY, 64, allocator)) {
        v->values_buffer = Vdb_Bytes{static_cast<u8*>(p), 0, VDB_SCRATCH_CAPACITY};
    }
    for (u32 i = 0; i < count.value; i++) {
        if (!read_grid(v, s)) return fail();
    }
    // The scratch is only needed while grids are decoded, so it is dropped before the volume is
    // handed out; the emptied records make the later volume_release harmless for them.
    vdb_bytes_free(v, &v->compressed_buffer);
    vdb_bytes_free(v, &v->values_buffer);
    return {v, true};
}

// ---- Writing -----------------------------------------------------------------------------------

void vdb_identifier_text(const u32 draws[4], char text[VDB_IDENTIFIER_LENGTH]) {
    u8 bytes[16];
    for (int i = 0; i < 4; i++) {
        // Each draw is laid out low byte first: 0x11223344 becomes 44 33 22 11.
        for (int b = 0; b < 4; b++) bytes[i * 4 + b] = static_cast<u8>(draws[i] >> (8 * b));
    }
    // Forces the high nibble to 4, the version of a random UUID: 0xAB becomes 0x4B.
    bytes[6] = static_cast<u8>((bytes[6] | 0x40) & 0x4F);
    // Forces the top two bits to 10, the UUID variant: 0x7C becomes 0xBC.
    bytes[8] = static_cast<u8>((bytes[8] | 0x80) & 0xBF);
    static const char digits[] = "0123456789abcdef";
    usize at = 0;
    for (int i = 0; i < 16; i++) {
        text[at++] = digits[bytes[i] >> 4];
        text[at++] = digits[bytes[i] & 15];
        // Dashes after bytes 3, 5, 7 and 9 give the 8-4-4-4-12 grouping, 36 characters in all with
        // no terminating zero.
        if (i == 3 || i == 5 || i == 7 || i == 9) text[at++] = '-';
    }
}

// Emits the fields in the order and widths volume_read expects, so the two must change together. A
// failure part way returns false with the earlier bytes already sent to the stream.
bool volume_write(Context*, qio::Stream* s, void* data, u64) {
    auto* v = static_cast<const Volume*>(data);
    if (!write_value_i64(s, static_cast<i64>(VDB_MAGIC))) return false;
    if (!write_value_i32(s, VDB_FILE_VERSION)) return false;
    if (!write_value_i32(s, VDB_LIBRARY_MAJOR)) return false;
    if (!write_value_i32(s, VDB_LIBRARY_MINOR)) return false;
    if (!write_value_u8(s, 0)) return false;  // no grid offsets
    u32 draws[4];
    for (u32& d : draws) d = core::random_u32();
    char identifier[VDB_IDENTIFIER_LENGTH];
    vdb_identifier_text(draws, identifier);
    if (!qio::stream_write_full(s, identifier, VDB_IDENTIFIER_LENGTH)) return false;
    if (!write_value_i32(s, 0)) return false;  // no file metadata
    if (!write_value_i32(s, static_cast<i32>(static_cast<u32>(v->grid_count)))) return false;
    for (usize i = 0; i < v->grid_count; i++) {
        if (!write_metadata(const_cast<Volume*>(v), v->grids[i], s)) return false;
    }
    return true;
}

// ---- The rows ----------------------------------------------------------------------------------

std::span<const Reader> vdb_reader_rows() {
    // Static storage keeps the rows alive after the return, since the span only points at them.
    static const Reader rows[] = {{"VDB", vdb_test, volume_read, volume_free_untyped}};
    return rows;
}

std::span<const Writer> vdb_writer_rows() {
    static const Writer rows[] = {{"VDB", volume_write, volume_clone, volume_writer_free}};
    return rows;
}

}  // namespace qam
