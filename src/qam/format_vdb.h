#pragma once
// The "VDB" format rows: sparse voxel volumes in the OpenVDB file format (file version 224). A
// `Volume` holds a list of grids; each grid is a fixed-depth tree of an eight-slot root, upper
// internal nodes (32³ children), lower internal nodes (16³ children) and leaves (8³ voxels) whose
// value arrays live in the grid's own virtual-memory arena.
//
// Every number of a VDB file goes through the typed transfers below: little-endian, all or nothing,
// and a stream's failure is sticky, so a caller may test only the last of several transfers.
#include <climits>
#include <string_view>

#include "core/virtual_arena.h"
#include "qam/qam.h"
#include "qio/qio.h"

namespace qam {

constexpr u64 VDB_MAGIC = 0x56444220;  // the bytes 20 42 44 56 00 00 00 00
constexpr u32 VDB_FILE_VERSION = 224;
constexpr u32 VDB_LIBRARY_MAJOR = 8;
constexpr u32 VDB_LIBRARY_MINOR = 1;
constexpr usize VDB_IDENTIFIER_LENGTH = 36;
constexpr usize VDB_SCRATCH_CAPACITY = 65536;
constexpr std::string_view VDB_VOLUME_VERSION = "1.0.1";
// The most bytes of voxel values a volume read from a file may hold, over all its grids, tiles counted
// as the leaves they become: 1 GiB, 2^28 (512 x 512 x 1024) single floats, 2^26 vec3s values or 2^29
// half floats.
constexpr u64 VDB_MAX_VALUE_BYTES = u64{1} << 30;

// ---- The tree ----------------------------------------------------------------------------------

// The kind of every voxel value of a grid; values stay as the file stores them.
enum class Grid_Value_Type : u8 { FLOAT_HALF = 0, FLOAT = 1, VEC3S_HALF = 2, VEC3S = 3 };
// 2, 4, 6 or 12 bytes; 0 for any other value.
usize grid_value_size(Grid_Value_Type type);

enum class Grid_Class : u8 { UNKNOWN = 0, LEVEL_SET = 1, FOG_VOLUME = 2, STAGGERED = 3 };

// Bits of `Grid::compression`: how the file stored the value blocks.
struct Grid_Compression {
    static constexpr u8 BLOSC = 1u << 0;        // value blocks are Blosc chunks
    static constexpr u8 ACTIVE_MASK = 1u << 1;  // a node may store only its active values
};

// Bit n of a mask lives in word n / 64 at bit n % 64. Positions are x-major:
// upper n = x·1024 + y·32 + z, lower n = x·256 + y·16 + z, leaf n = x·64 + y·8 + z.
struct Leaf_Node {
    u64 value_mask[8];  // bit n set: voxel n is active
    u8* data;           // 512 values from the grid's arena (64-byte aligned), voxel n at n × value size
    i32 bbox_min[3];    // smallest active local coordinate (0..7); starts at INT32_MAX
    i32 bbox_max[3];    // largest; starts at INT32_MIN
    u16 active_count;
};

struct Lower_Node {
    u64 child_mask[64];  // bit n set: children[n] holds a leaf
    Leaf_Node* children[4096];
    u64 value_mask[64];  // active tiles, only while reading
    u8* values;          // 4096 tile values, only while reading
};

struct Upper_Node {
    i32 origin[3];        // a multiple of 4096 per axis
    u64 child_mask[512];  // bit n set: children[n] holds a lower node
    Lower_Node* children[32768];
    u64 value_mask[512];  // active tiles, only while reading
    u8* values;           // 32768 tile values, only while reading
};

// Root slot s holds the upper node at origin (4096·(s >> 2 & 1), 4096·(s >> 1 & 1), 4096·(s & 1)):
// the tree covers voxel coordinates 0..8191 per axis.
struct Grid {
    std::string_view name;  // owned
    Grid_Value_Type value_type = Grid_Value_Type::FLOAT;
    Grid_Class class_ = Grid_Class::UNKNOWN;
    u8 compression = 0;  // Grid_Compression bits
    u64 active_voxel_count = 0;
    i32 bbox_min[3] = {INT32_MAX, INT32_MAX, INT32_MAX};
    i32 bbox_max[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
    i32 original_texture_resolution[3] = {};
    Upper_Node* root[8] = {};
    f64 transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // row-major, translation in 12..14
    core::Virtual_Arena node_arena;  // the value arrays of every leaf
    core::Allocator allocator;       // of the record, its name, nodes and leaf records
};

// A new grid from the calling context's allocator: a copy of the name, the kind, the compression
// bits and the transform (identity when null); class UNKNOWN, empty box and root, an arena whose
// first block reserves 1 MiB. Null when any of it cannot be had.
Grid* grid_init(std::string_view name, Grid_Value_Type value_type, u8 compression, const f64* transform);
// The upper node of the root slot that holds the origin (created on demand with the origin's low 12
// bits cleared). The origin must lie in 0..8191 on every axis. Null when it cannot be allocated.
Upper_Node* grid_find_node(Grid* grid, i64 x, i64 y, i64 z);
// Child n of an upper node, created empty on demand. Null when it cannot be allocated.
Lower_Node* node_find_child(Grid* grid, Upper_Node* node, u32 n);
// Leaf n of a lower node, created on demand with its 512 zero values in the grid's arena. Null when
// it cannot be allocated.
Leaf_Node* leaf_new(Lower_Node* node, u32 n, Grid* grid);
// Adds the leaf's active voxels to its own and the grid's counts and boxes (each call adds again).
// The leaf coordinate is the voxel origin divided by 8.
void leaf_update_bbox(Leaf_Node* leaf, Grid* grid, i64 x, i64 y, i64 z);
// Turns an active tile into a dense leaf: every voxel active and holding the first
// min(length, value size) bytes of the value. Null when the leaf cannot be allocated.
Leaf_Node* leaf_from_tile(Lower_Node* node, u32 n, const u8* value, usize length, Grid* grid, i64 x, i64 y, i64 z);
// The leaf coordinate of (root slot, upper position, lower position).
void leaf_coordinate(u32 slot, u32 u, u32 l, i64 out[3]);

// ---- The volume --------------------------------------------------------------------------------

// A growable byte list from the volume's allocator.
struct Vdb_Bytes {
    u8* data = nullptr;
    usize size = 0;
    usize capacity = 0;
};

struct Volume {
    bool owned = false;  // true when it belongs to the asset that `volume_read` made
    i32 timestep = 0;
    f32 simulation_time = 0;
    std::string_view version;  // owned; "1.0.1" from `volume_init`
    Grid** grids = nullptr;    // in file order
    usize grid_count = 0;
    usize grid_capacity = 0;
    Vdb_Bytes compressed_buffer;  // scratch of `volume_read` only
    Vdb_Bytes values_buffer;      // scratch of `volume_read` only
    core::Allocator allocator;    // of the record and everything it owns but the arenas
};

// Fills a fresh zero-filled volume: version "1.0.1", room for 16 grids. A failed allocation leaves
// that field empty. The volume takes the calling context's allocator unless it already has one.
void volume_init(Volume* volume);
// Releases what the volume owns (version, grids, list), not the record.
void volume_fini(Volume* volume);
// Releases one grid: its arena whole, its nodes and leaf records, its name and the record.
void free_grid(Volume* volume, Grid* grid);
void grid_fini(Volume* volume, Grid* grid);
void tree_fini(Volume* volume, Grid* grid);
// Appends a grid to the volume's list (growth to 2 × capacity + 8); false when it cannot grow.
bool volume_append_grid(Volume* volume, Grid* grid);
// Sizes a scratch list to exactly n bytes, reallocating only when its capacity is smaller.
bool vdb_bytes_resize(Volume* volume, Vdb_Bytes* bytes, usize n);
void vdb_bytes_free(Volume* volume, Vdb_Bytes* bytes);

// The rows' procedures.
Read_Result volume_read(Context* ctx, qio::Stream* stream, u64 flags);
bool volume_write(Context* ctx, qio::Stream* stream, void* volume, u64 flags);
// With bit 0 of `flags` the write request shares the caller's volume (the same pointer, `owned`
// untouched); without it there is no copy to make and the answer is null.
void* volume_clone(Context* ctx, void* volume, u64 flags);
// The reader row's free: releases an owned volume; null or not owned does nothing.
void volume_free_untyped(Context* ctx, void* volume);
// The writer row's free: the shared volume stays its producer's, so nothing is released.
void volume_writer_free(Context* ctx, void* volume);

std::span<const Reader> vdb_reader_rows();
std::span<const Writer> vdb_writer_rows();

// The identifier text of four random draws, stored little-endian as bytes 0 to 15 with the version
// (4) and variant (10) bits set: 36 lowercase characters, hyphens after bytes 3, 5, 7 and 9.
void vdb_identifier_text(const u32 draws[4], char text[VDB_IDENTIFIER_LENGTH]);

// ---- Grid records ------------------------------------------------------------------------------

// Reads one grid record and appends the grid to the volume.
bool read_grid(Volume* volume, qio::Stream* stream);
// Writes one grid record at the stream's position.
bool write_metadata(Volume* volume, Grid* grid, qio::Stream* stream);
// Skips a metadata map: a u32 entry count, then per entry three u32-length-prefixed byte strings.
bool skip_metadata(qio::Stream* stream);

// How one value block is stored (the byte ahead of it).
enum class Mask_Compression : u8 {
    NO_MASK_OR_INACTIVE_VALS = 0,
    NO_MASK_AND_MINUS_BG = 1,
    NO_MASK_AND_ONE_INACTIVE_VAL = 2,
    MASK_AND_NO_INACTIVE_VALS = 3,
    MASK_AND_ONE_INACTIVE_VAL = 4,
    MASK_AND_TWO_INACTIVE_VALS = 5,
    NO_MASK_AND_ALL_VALS = 6,
};
std::string_view mask_compression_name(Mask_Compression mode);

// Reads one value block of `count` values into `destination` (`destination_size` bytes): the mode
// byte, then all values (mode 6) or the active ones scattered by the mask (mode 0).
bool read_mask_compression(qio::Stream* stream, Volume* volume, u8 compression, usize value_size, usize count,
                           u8* destination, usize destination_size, const u64* mask, usize mask_words);
// Reads one Blosc chunk (a signed 64-bit size, then the bytes) into `expected` bytes of destination.
bool read_blosc(qio::Stream* stream, Volume* volume, u8* destination, usize expected);
// Reads the map type and its doubles into a row-major matrix.
bool read_transform(qio::Stream* stream, f64 matrix[16]);
// Reads the topology, the leaf buffers, and turns active tiles into leaves.
bool read_tree(qio::Stream* stream, Volume* volume, Grid* grid);

// ---- Typed values ------------------------------------------------------------------------------

bool write_value_u8(qio::Stream* stream, u8 value);
bool write_value_i32(qio::Stream* stream, i32 value);
bool write_value_f32(qio::Stream* stream, f32 value);
bool write_value_i64(qio::Stream* stream, i64 value);
bool write_value_f64(qio::Stream* stream, f64 value);
// A failed read answers not ok with whatever bytes arrived over a zero fill; callers never use it.
qio::Result<u8> read_value_u8(qio::Stream* stream);
qio::Result<u32> read_value_u32(qio::Stream* stream);
qio::Result<u64> read_value_u64(qio::Stream* stream);
qio::Result<f64> read_value_f64(qio::Stream* stream);

// ---- Metadata entries --------------------------------------------------------------------------

struct Grid_Metadata_Value {
    enum class Tag : u8 { NONE = 0, STRING = 1, BOOL = 2, VEC3I = 3, FLOAT = 4, INT32 = 5, INT64 = 6 };
    Tag tag = Tag::NONE;
    std::string_view string;  // borrowed
    bool boolean = false;
    i32 vec3i[3] = {};
    f32 f = 0;
    i32 i32_value = 0;
    i64 i64_value = 0;
};

struct Grid_Metadata_Entry {
    std::string_view key;  // borrowed
    Grid_Metadata_Value value;
};

struct Grid_Metadata_List {
    Grid_Metadata_Entry* data = nullptr;
    usize count = 0;
    usize capacity = 0;
    core::Allocator allocator;  // none: the calling context's, taken at the first growth
};

// Appends an entry; a full list grows to 2 × capacity + 8. When it cannot grow the entry is dropped.
void add_entry(Grid_Metadata_List* list, std::string_view key, const Grid_Metadata_Value& value);

}  // namespace qam
