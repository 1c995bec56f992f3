// Grid records of the "VDB" rows: reading a grid (descriptor, transform, topology, leaf buffers,
// tiles turned into leaves) and writing one in the fixed shape of this program's files.
#include <blosc.h>

#include <bit>
#include <cstring>
#include <string>

#include "core/log.h"
#include "qam/format_vdb.h"

namespace qam {

namespace {

struct Grid_Type_Name {
    std::string_view name;
    Grid_Value_Type type;
};
// Searched both ways: read_grid looks up a type by its exact name and the writer looks up a name
// by its type. Each type and each name appears once, so the mapping reverses, and because whole
// names are compared the row order does not matter.
constexpr Grid_Type_Name GRID_TYPES[] = {
    {"Tree_float_5_4_3_HalfFloat", Grid_Value_Type::FLOAT_HALF},
    {"Tree_vec3s_5_4_3_HalfFloat", Grid_Value_Type::VEC3S_HALF},
    {"Tree_float_5_4_3", Grid_Value_Type::FLOAT},
    {"Tree_vec3s_5_4_3", Grid_Value_Type::VEC3S},
};

// Answers an empty name for a type without a row. write_metadata refuses such a type by its zero
// value size before it asks for the name.
std::string_view grid_type_name(Grid_Value_Type type) {
    for (const Grid_Type_Name& t : GRID_TYPES)
        if (t.type == type) return t.name;
    return {};
}

bool is_half(Grid_Value_Type type) { return type == Grid_Value_Type::FLOAT_HALF || type == Grid_Value_Type::VEC3S_HALF; }
bool is_vector(Grid_Value_Type type) { return type == Grid_Value_Type::VEC3S_HALF || type == Grid_Value_Type::VEC3S; }

// The bytes left between the stream's position and its end; 0 when the size cannot be had.
u64 bytes_left(qio::Stream* s) {
    auto size = qio::stream_size(s);
    // A position past the end must not reach the subtraction below, where the unsigned result
    // would wrap to a huge count and defeat the length checks built on it.
    if (!size.ok || s->position < 0 || static_cast<u64>(s->position) > size.value) return 0;
    return size.value - static_cast<u64>(s->position);
}

// A u32 length and that many bytes. A length beyond the end of the stream fails before allocating.
bool read_string(qio::Stream* s, std::string* out) {
    auto length = read_value_u32(s);
    if (!length.ok) return false;
    if (length.value > bytes_left(s)) return false;
    // The string is sized first so that the read lands directly in its storage. The length
    // governs, not a terminator, so zero bytes inside the text are kept.
    out->assign(length.value, '\0');
    return qio::stream_read_full(s, out->data(), length.value);
}

// Moves forward without reading. The distance is tested against the bytes left before the seek, so
// a bad length from the file cannot place the stream beyond its end.
bool skip_bytes(qio::Stream* s, u64 n) {
    if (n > bytes_left(s)) return false;
    return qio::stream_seek(s, static_cast<i64>(n), qio::Seek_From::Current);
}

usize popcount_words(const u64* words, usize count) {
    usize n = 0;
    for (usize i = 0; i < count; i++) n += static_cast<usize>(std::popcount(words[i]));
    return n;
}

// The count is in 64-bit words: 512 words are 4096 bytes, or 32768 positions. The bytes go into
// the words as they lie, so bit n of the file's little-endian mask is bit n here on a
// little-endian machine.
bool read_masks(qio::Stream* s, u64* words, usize count) { return qio::stream_read_full(s, words, count * 8); }

}  // namespace

// Used for the log line that refuses a mode. read_mask_compression rejects bytes of 7 and above
// before casting, so it does not reach the fallback text.
std::string_view mask_compression_name(Mask_Compression mode) {
    switch (mode) {
        case Mask_Compression::NO_MASK_OR_INACTIVE_VALS: return "NO_MASK_OR_INACTIVE_VALS";
        case Mask_Compression::NO_MASK_AND_MINUS_BG: return "NO_MASK_AND_MINUS_BG";
        case Mask_Compression::NO_MASK_AND_ONE_INACTIVE_VAL: return "NO_MASK_AND_ONE_INACTIVE_VAL";
        case Mask_Compression::MASK_AND_NO_INACTIVE_VALS: return "MASK_AND_NO_INACTIVE_VALS";
        case Mask_Compression::MASK_AND_ONE_INACTIVE_VAL: return "MASK_AND_ONE_INACTIVE_VAL";
        case Mask_Compression::MASK_AND_TWO_INACTIVE_VALS: return "MASK_AND_TWO_INACTIVE_VALS";
        case Mask_Compression::NO_MASK_AND_ALL_VALS: return "NO_MASK_AND_ALL_VALS";
    }
    return "?";
}

// ---- Value blocks ------------------------------------------------------------------------------

bool read_blosc(qio::Stream* s, Volume* v, u8* destination, usize expected) {
    // The size's sign picks the storage: positive is a compressed chunk of that many bytes,
    // negative is that many raw bytes, and zero means no bytes follow. The number travels as u64
    // and is reinterpreted as signed.
    auto size = read_value_u64(s);
    if (!size.ok) return false;
    i64 n = static_cast<i64>(size.value);
    if (n == 0) return true;
    if (n < 0) {
        // Raw bytes; a surplus beyond what the block needs is skipped so the next block is read
        // where the file has it.
        if (n == INT64_MIN) return false;
        // INT64_MIN has no positive counterpart and was turned away above, so this negation cannot
        // overflow. With 2048 bytes expected, a size of -2100 gives m = 2100 and take = 2048, and
        // the last 52 bytes are skipped.
        u64 m = static_cast<u64>(-n);
        u64 take = m < expected ? m : expected;
        if (!qio::stream_read_full(s, destination, take)) return false;
        return m == take || skip_bytes(s, m - take);
    }
    if (static_cast<u64>(n) > bytes_left(s)) return false;  // refused before allocating
    // Nothing is wanted, which happens for a full-precision block with no active value. The chunk
    // is still in the file and must be passed over, or the next block would be read from its
    // middle.
    if (expected == 0) return skip_bytes(s, static_cast<u64>(n));
    // This scratch is separate from values_buffer because that one may be the destination of this
    // very call. It is kept between blocks, so memory is reallocated only for a chunk larger than
    // its capacity.
    if (!vdb_bytes_resize(v, &v->compressed_buffer, static_cast<usize>(n))) return false;
    if (!qio::stream_read_full(s, v->compressed_buffer.data, static_cast<u64>(n))) return false;
    // The decompressor is not told the chunk's length: its header must fit the bytes read and
    // promise exactly the expected size before it runs.
    size_t promised = 0;
    if (blosc_cbuffer_validate(v->compressed_buffer.data, static_cast<size_t>(n), &promised) < 0) {
        core::log_error("BLOSC decompression failed, expected {}, got {}", expected, -1);
        return false;
    }
    if (promised != expected) {
        core::log_error("BLOSC decompression failed, expected {}, got {}", expected, promised);
        return false;
    }
    // The context call takes its thread count, 1, as an argument and does not depend on Blosc's
    // global state. It returns the decompressed byte count, or a negative value on failure, and
    // only the exact expected count is accepted.
    int got = blosc_decompress_ctx(v->compressed_buffer.data, destination, expected, 1);
    if (got < 0 || static_cast<usize>(got) != expected) {
        core::log_error("BLOSC decompression failed, expected {}, got {}", expected, got);
        return false;
    }
    return true;
}

// The mask must already hold this block's active bits, because it decides how many packed values
// are read and where they go. The mode byte alone chooses between dense and packed storage; the
// ACTIVE_MASK bit of `compression` is not consulted.
bool read_mask_compression(qio::Stream* s, Volume* v, u8 compression, usize value_size, usize count, u8* destination,
                           usize destination_size, const u64* mask, usize mask_words) {
    auto mode = read_value_u8(s);
    if (!mode.ok) return false;
    if (mode.value >= 7) {
        core::log_error("Unknown mask compression flag: {}", mode.value);
        return false;
    }
    auto m = static_cast<Mask_Compression>(mode.value);
    // Only modes 0 and 6 are read. Modes 1 to 5 fail here, before any of their bytes are consumed,
    // and the range test above guarantees that each has a name to log.
    if (m != Mask_Compression::NO_MASK_OR_INACTIVE_VALS && m != Mask_Compression::NO_MASK_AND_ALL_VALS) {
        core::log_error("Unsupported mask compression flag: {}", mask_compression_name(m));
        return false;
    }
    bool blosc = compression & Grid_Compression::BLOSC;
    if (m == Mask_Compression::NO_MASK_AND_ALL_VALS) {
        if (blosc) return read_blosc(s, v, destination, destination_size);
        return qio::stream_read_full(s, destination, destination_size);
    }
    // A packed block stores one value per set bit, so its length comes from the mask. Three active
    // VEC3S values make 3 × 12 = 36 bytes, whatever `count` is.
    usize active = popcount_words(mask, mask_words);
    usize bytes = active * value_size;
    // Half values (sizes 2 and 6) are narrowed on the way into the file, and a block with no active
    // value writes nothing at all there, not even an empty chunk: there is nothing to read.
    if (active == 0 && (value_size == 2 || value_size == 6)) return true;
    if (!vdb_bytes_resize(v, &v->values_buffer, bytes)) return false;
    bool ok = blosc ? read_blosc(s, v, v->values_buffer.data, bytes) : qio::stream_read_full(s, v->values_buffer.data, bytes);
    if (!ok) return false;
    const u8* next = v->values_buffer.data;
    for (usize w = 0; w < mask_words; w++) {
        // Clearing the lowest set bit each round visits positions in ascending order, the order in
        // which the values are packed. In word 1, bits 1 and 3 give n = 65 and then 67. Inactive
        // positions are not written: a leaf keeps its initial zeros there, and expand_tiles looks
        // only at active tiles.
        for (u64 bits = mask[w]; bits; bits &= bits - 1) {
            usize n = w * 64 + static_cast<usize>(std::countr_zero(bits));
            // Keeps a mask with more bits than the block has values from writing past the
            // destination. The calls in this file pass masks of exactly `count` bits.
            if (n >= count) return true;
            std::memcpy(destination + n * value_size, next, value_size);
            next += value_size;
        }
    }
    return true;
}

// ---- Transform ---------------------------------------------------------------------------------

bool read_transform(qio::Stream* s, f64 m[16]) {
    // Runs before the grid exists, so a failure that leaves the matrix partly filled does no harm:
    // read_grid gives up without using it.
    std::string type;
    if (!read_string(s, &type)) return false;
    auto read_doubles = [s](f64* out, int count) {
        for (int i = 0; i < count; i++) {
            auto d = read_value_f64(s);
            if (!d.ok) return false;
            // A null target consumes the doubles without keeping them, which moves the stream past
            // fields that the matrix does not need.
            if (out) out[i] = d.value;
        }
        return true;
    };
    static const f64 identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The affine form stores all sixteen elements in row-major order, so they go straight into the
    // matrix. The other forms store parts, which are set over an identity below.
    if (type == "AffineMap") return read_doubles(m, 16);
    std::memcpy(m, identity, sizeof identity);
    f64 scale[3], translation[3];
    if (type == "UniformScaleMap") {
        if (!read_doubles(scale, 3) || !read_doubles(nullptr, 12)) return false;
    } else if (type == "ScaleTranslateMap" || type == "UniformScaleTranslateMap") {
        // Translation comes before scale in the file. Translation (1, 2, 3) with scale 0.5 ends as
        // m[12..14] = 1, 2, 3 and m[0] = m[5] = m[10] = 0.5. The twelve doubles after them must be
        // read, or the tree would start at the wrong byte.
        if (!read_doubles(translation, 3) || !read_doubles(scale, 3) || !read_doubles(nullptr, 12)) return false;
        m[12] = translation[0];
        m[13] = translation[1];
        m[14] = translation[2];
    } else {
        core::log_error("Unsupported transform: {}", type);
        return false;
    }
    m[0] = scale[0];
    m[5] = scale[1];
    m[10] = scale[2];
    return true;
}

// ---- The tree ----------------------------------------------------------------------------------

namespace {

// Tile values come from the grid's allocator, not its arena, so they can be given back one node at
// a time. Clearing the pointer keeps a later release of the tree from freeing the same array
// again.
void free_values(Grid* grid, u8** values) {
    core::mem_free(*values, grid->allocator);
    *values = nullptr;
}

// Reads depth first: an upper node's origin, masks and tile values, then each lower node's masks
// and tile values followed by the masks of its leaves. Voxel values come later, in read_buffers.
// On failure the partly built tree stays in the grid for read_grid to release.
bool read_topology(qio::Stream* s, Volume* v, Grid* grid, u32 children) {
    const usize size = grid_value_size(grid->value_type);
    for (u32 c = 0; c < children; c++) {
        i32 origin[3];
        for (i32& o : origin) {
            auto r = read_value_u32(s);
            if (!r.ok) return false;
            o = static_cast<i32>(r.value);
        }
        // The root has eight slots over 0..8191 per axis; anything else has no place in it.
        bool placed = true;
        for (i32 o : origin) placed = placed && o >= 0 && o < 8192 && o % 4096 == 0;
        // Each origin component is 0 or 4096 here, so the shift gives 0 or 1. Origin (4096, 0,
        // 4096) gives slot 4 + 0 + 1 = 5.
        usize slot = placed ? static_cast<usize>((origin[0] >> 12) * 4 + (origin[1] >> 12) * 2 + (origin[2] >> 12)) : 0;
        // A filled slot means the same origin came twice. Accepting it would overwrite the node's
        // `values` pointer and lose the first array. It also bounds the loop: whatever count the
        // file claims, a ninth child must fail.
        if (!placed || grid->root[slot]) {
            core::log_error("Grid has a root child at ({}, {}, {}), which is not supported", origin[0], origin[1],
                            origin[2]);
            return false;
        }
        Upper_Node* upper = grid_find_node(grid, origin[0], origin[1], origin[2]);
        if (!upper) return false;
        upper->values = static_cast<u8*>(core::mem_alloc(32768 * size, 64, grid->allocator));
        if (!upper->values) return false;
        // The file's mask stays in a local while children are created one by one. The node's own
        // child_mask may name only children that exist, so that a read which stops halfway leaves
        // a tree that can still be walked and released.
        u64 child_mask[512];
        if (!read_masks(s, child_mask, 512) || !read_masks(s, upper->value_mask, 512)) return false;
        if (!read_mask_compression(s, v, grid->compression, size, 32768, upper->values, 32768 * size, upper->value_mask, 512))
            return false;
        for (usize w = 0; w < 512; w++) {
            for (u64 bits = child_mask[w]; bits; bits &= bits - 1) {
                u32 u = static_cast<u32>(w * 64 + static_cast<usize>(std::countr_zero(bits)));
                Lower_Node* lower = node_find_child(grid, upper, u);
                if (!lower) return false;
                // Every lower node gets a full tile array, even one without active tiles, because
                // the file has a value block for each. expand_tiles frees it.
                lower->values = static_cast<u8*>(core::mem_alloc(4096 * size, 64, grid->allocator));
                if (!lower->values) return false;
                u64 lower_children[64];
                if (!read_masks(s, lower_children, 64) || !read_masks(s, lower->value_mask, 64)) return false;
                if (!read_mask_compression(s, v, grid->compression, size, 4096, lower->values, 4096 * size,
                                           lower->value_mask, 64))
                    return false;
                for (usize lw = 0; lw < 64; lw++) {
                    for (u64 lbits = lower_children[lw]; lbits; lbits &= lbits - 1) {
                        u32 l = static_cast<u32>(lw * 64 + static_cast<usize>(std::countr_zero(lbits)));
                        Leaf_Node* leaf = leaf_new(lower, l, grid);
                        if (!leaf || !read_masks(s, leaf->value_mask, 8)) return false;
                        i64 at[3];
                        leaf_coordinate(static_cast<u32>(slot), u, l, at);
                        // Must follow the mask read, since it counts the mask's bits, and must run
                        // once per leaf, since each call adds. read_buffers reads the mask again
                        // without calling it. The totals gathered here feed the size limit in
                        // read_tree.
                        leaf_update_bbox(leaf, grid, at[0], at[1], at[2]);
                    }
                }
            }
        }
    }
    return true;
}

// Second pass over the finished topology. The blocks carry no coordinates, so a block belongs to a
// leaf only by its turn: slots, upper positions and lower positions are walked in ascending order,
// and that must be the order of the file.
bool read_buffers(qio::Stream* s, Volume* v, Grid* grid) {
    const usize size = grid_value_size(grid->value_type);
    for (Upper_Node* upper : grid->root) {
        if (!upper) continue;
        for (usize w = 0; w < 512; w++) {
            for (u64 bits = upper->child_mask[w]; bits; bits &= bits - 1) {
                Lower_Node* lower = upper->children[w * 64 + static_cast<usize>(std::countr_zero(bits))];
                for (usize lw = 0; lw < 64; lw++) {
                    for (u64 lbits = lower->child_mask[lw]; lbits; lbits &= lbits - 1) {
                        Leaf_Node* leaf = lower->children[lw * 64 + static_cast<usize>(std::countr_zero(lbits))];
                        // The mask is stored again ahead of each leaf's values. It has to be
                        // consumed here, and this copy is the one that scatters a packed block.
                        if (!read_masks(s, leaf->value_mask, 8)) return false;
                        if (!read_mask_compression(s, v, grid->compression, size, 512, leaf->data, 512 * size,
                                                   leaf->value_mask, 8))
                            return false;
                    }
                }
            }
        }
    }
    return true;
}

// The active voxels that turning the grid's tiles into leaves adds: 512 for a lower node's tile,
// 4096 leaves of 512 for an upper node's.
u64 tile_voxels(const Grid* grid) {
    u64 voxels = 0;
    for (const Upper_Node* upper : grid->root) {
        if (!upper) continue;
        // The count is widened to 64 bits before multiplying. One upper tile is 4096 × 512 =
        // 2,097,152 voxels, and eight upper nodes full of such tiles make 2^39, which still leaves
        // room for the multiplication by the value size.
        voxels += u64{popcount_words(upper->value_mask, 512)} * 4096 * 512;
        for (usize w = 0; w < 512; w++) {
            for (u64 bits = upper->child_mask[w]; bits; bits &= bits - 1) {
                const Lower_Node* lower = upper->children[w * 64 + static_cast<usize>(std::countr_zero(bits))];
                voxels += u64{popcount_words(lower->value_mask, 64)} * 512;
            }
        }
    }
    return voxels;
}

// Afterwards no node has active tiles or a tile array left, and every active value lives in a
// leaf. That is why the writer can store empty tile masks without losing anything. Call it only
// after read_buffers, because the leaves it adds have no block in the file.
bool expand_tiles(Grid* grid) {
    const usize size = grid_value_size(grid->value_type);
    for (u32 slot = 0; slot < 8; slot++) {
        Upper_Node* upper = grid->root[slot];
        if (!upper) continue;
        // Active tiles of the lower nodes read from the file (before the upper tiles add more).
        for (usize w = 0; w < 512; w++) {
            for (u64 bits = upper->child_mask[w]; bits; bits &= bits - 1) {
                u32 u = static_cast<u32>(w * 64 + static_cast<usize>(std::countr_zero(bits)));
                Lower_Node* lower = upper->children[u];
                for (usize lw = 0; lw < 64; lw++) {
                    for (u64 tiles = lower->value_mask[lw]; tiles; tiles &= tiles - 1) {
                        u32 n = static_cast<u32>(lw * 64 + static_cast<usize>(std::countr_zero(tiles)));
                        i64 at[3];
                        leaf_coordinate(slot, u, n, at);
                        if (!leaf_from_tile(lower, n, lower->values + n * size, size, grid, at[0], at[1], at[2]))
                            return false;
                    }
                    lower->value_mask[lw] = 0;
                }
                // Freed as soon as this node's tiles are copied, so the temporary arrays shrink
                // while the leaves grow.
                free_values(grid, &lower->values);
            }
        }
        for (usize w = 0; w < 512; w++) {
            for (u64 tiles = upper->value_mask[w]; tiles; tiles &= tiles - 1) {
                u32 u = static_cast<u32>(w * 64 + static_cast<usize>(std::countr_zero(tiles)));
                // An upper tile covers the region of a whole lower node, so that node is created
                // here and filled with leaves.
                Lower_Node* lower = node_find_child(grid, upper, u);
                if (!lower) return false;
                for (u32 n = 0; n < 4096; n++) {
                    i64 at[3];
                    leaf_coordinate(slot, u, n, at);
                    // All 4096 leaves take the same tile value. For VEC3S, tile u = 10 starts at
                    // byte 120, and a single FLOAT tile grows into 2,097,152 × 4 bytes, or 8 MiB.
                    if (!leaf_from_tile(lower, n, upper->values + u * size, size, grid, at[0], at[1], at[2])) return false;
                }
            }
            upper->value_mask[w] = 0;
        }
        free_values(grid, &upper->values);
    }
    return true;
}

}  // namespace

// Reads the fixed head of a tree, then topology, then buffers, and expands tiles last. The order
// matters: tiles can be weighed only once the topology is known, and expanded only once the
// buffers have been matched to the file's own leaves.
bool read_tree(qio::Stream* s, Volume* v, Grid* grid) {
    auto buffers = read_value_u32(s);
    if (!buffers.ok) return false;
    if (buffers.value != 1) {
        core::log_error("Expected to read a 1 at the start of a tree");
        return false;
    }
    // The background, at full precision even for half grids; not kept.
    for (int i = 0; i < (is_vector(grid->value_type) ? 3 : 1); i++) {
        // Only the width matters for a value that is dropped: each component is four bytes, so
        // reading it as u32 moves the stream correctly.
        if (!read_value_u32(s).ok) return false;
    }
    auto tiles = read_value_u32(s);
    if (!tiles.ok) return false;
    if (tiles.value != 0) {
        core::log_error("File has top-level tiles, which are not supported");
        return false;
    }
    auto children = read_value_u32(s);
    if (!children.ok) return false;
    // An empty tree has no topology or buffers after this count. The grid is still valid and
    // read_grid appends it with no nodes.
    if (children.value == 0) return true;
    if (!read_topology(s, v, grid, children.value) || !read_buffers(s, v, grid)) return false;
    // A few bytes of tiles stand for millions of voxels, each as many bytes as its grid's value: the bytes
    // of the volume's values, every grid read so far and this one's tiles as the leaves they become, are
    // bounded before any tile becomes leaves.
    u64 bytes = (grid->active_voxel_count + tile_voxels(grid)) * grid_value_size(grid->value_type);
    // The current grid joins the list only after read_tree succeeds, so it is not counted twice.
    // Each earlier grid is weighed by its own value size, since one volume may mix types.
    for (usize i = 0; i < v->grid_count; i++)
        bytes += v->grids[i]->active_voxel_count * grid_value_size(v->grids[i]->value_type);
    // Reaching the limit exactly is allowed. For a lone FLOAT grid that is 128 upper tiles of 8
    // MiB each; a 129th is refused.
    if (bytes > VDB_MAX_VALUE_BYTES) {
        core::log_error("Volume has {} bytes of voxel values, more than the {} it may have", bytes, VDB_MAX_VALUE_BYTES);
        return false;
    }
    return expand_tiles(grid);
}

// Everything ahead of the tree is read into locals, so failures up to grid_init have no grid to
// release. Records are read strictly in sequence, so each field must be consumed even when its
// value is not used.
bool read_grid(Volume* v, qio::Stream* s) {
    std::string name, type;
    if (!read_string(s, &name)) return false;
    core::log_info("Grid name: {}", name);
    if (!read_string(s, &type)) return false;
    auto parent = read_value_u32(s);
    if (!parent.ok) return false;
    if (parent.value != 0) {
        core::log_error("Grid has instance parent, which is not supported");
        return false;
    }
    for (int i = 0; i < 3; i++) {  // grid, block and end positions: the grids are read in sequence
        if (!read_value_u64(s).ok) return false;
    }
    auto word = read_value_u32(s);
    if (!word.ok) return false;
    // Bits other than 0x2 and 0x4 are refused, because the value blocks could not be decoded. A
    // word of 7 leaves rest = 1 and fails; a word of 6 leaves 0 and passes.
    if (u32 rest = word.value & ~u32{0x6}) {
        core::log_error("Grid has compression ({}), which is not supported", rest);
        return false;
    }
    // The file's bits are translated, not copied, because the positions differ: 0x4 becomes BLOSC,
    // which is bit 0, while 0x2 stays at bit 1.
    u8 compression = 0;
    if (word.value & 0x2) compression |= Grid_Compression::ACTIVE_MASK;
    if (word.value & 0x4) compression |= Grid_Compression::BLOSC;
    // Nothing is taken from the metadata. Half or full precision comes from the type name, the
    // class stays as grid_init set it, and voxel counts and boxes are computed again from the
    // masks.
    if (!skip_metadata(s)) return false;
    f64 transform[16];
    if (!read_transform(s, transform)) return false;
    const Grid_Type_Name* match = nullptr;
    for (const Grid_Type_Name& t : GRID_TYPES) {
        if (t.name == type) {
            match = &t;
            break;
        }
    }
    if (!match) {
        core::log_error("Unknown grid type: {}", type);
        return false;
    }
    Grid* grid = grid_init(name, match->type, compression, transform);
    if (!grid) return false;
    // A grid that cannot be completed is released whole: nodes, leaves, tile values and arena.
    if (!read_tree(s, v, grid) || !volume_append_grid(v, grid)) {
        // The grid is not in the volume's list on either failure, so releasing it here leaves no
        // entry that points to it.
        free_grid(v, grid);
        return false;
    }
    return true;
}

// ---- Writing -----------------------------------------------------------------------------------

namespace {

// One constant block serves zero runs of any length. The largest, the tile values of a VEC3S upper
// node, is 32768 × 12 = 393,216 bytes, or six chunks.
constexpr usize ZERO_CHUNK = 65536;
const u8 zero_bytes[ZERO_CHUNK] = {};

bool write_zeros(qio::Stream* s, usize n) {
    while (n) {
        usize chunk = n < ZERO_CHUNK ? n : ZERO_CHUNK;
        if (!qio::stream_write_full(s, zero_bytes, chunk)) return false;
        n -= chunk;
    }
    return true;
}

// The counterpart of read_string: a four-byte length, then the bytes without a terminator.
bool write_string(qio::Stream* s, std::string_view text) {
    return write_value_i32(s, static_cast<i32>(text.size())) && qio::stream_write_full(s, text.data(), text.size());
}

bool write_masks(qio::Stream* s, const u64* words, usize count) { return qio::stream_write_full(s, words, count * 8); }

std::string_view class_name(Grid_Class c) {
    switch (c) {
        case Grid_Class::UNKNOWN: return "unknown";
        case Grid_Class::LEVEL_SET: return "level set";
        case Grid_Class::FOG_VOLUME: return "fog volume";
        case Grid_Class::STAGGERED: return "staggered";
    }
    return "unknown";
}

// The text is borrowed, so it must outlive the writing of the list. The callers pass literals or
// strings that the grid and the volume own.
Grid_Metadata_Value string_value(std::string_view text) {
    Grid_Metadata_Value value;
    value.tag = Grid_Metadata_Value::Tag::STRING;
    value.string = text;
    return value;
}

Grid_Metadata_Value vec3i_value(const i32 v[3]) {
    Grid_Metadata_Value value;
    value.tag = Grid_Metadata_Value::Tag::VEC3I;
    std::memcpy(value.vec3i, v, sizeof value.vec3i);
    return value;
}

// Writes key, type name, value length and value. The length ahead of each value is its size in
// bytes, such as 12 for three i32, which lets skip_metadata pass over an entry without knowing its
// type. An entry without a tag fails the write.
bool write_entry(qio::Stream* s, const Grid_Metadata_Entry& e) {
    using Tag = Grid_Metadata_Value::Tag;
    const Grid_Metadata_Value& v = e.value;
    if (!write_string(s, e.key)) return false;
    switch (v.tag) {
        case Tag::STRING: return write_string(s, "string") && write_string(s, v.string);
        case Tag::BOOL: return write_string(s, "bool") && write_value_i32(s, 1) && write_value_u8(s, v.boolean ? 1 : 0);
        case Tag::VEC3I:
            return write_string(s, "vec3i") && write_value_i32(s, 12) && write_value_i32(s, v.vec3i[0]) &&
                   write_value_i32(s, v.vec3i[1]) && write_value_i32(s, v.vec3i[2]);
        case Tag::FLOAT: return write_string(s, "float") && write_value_i32(s, 4) && write_value_f32(s, v.f);
        case Tag::INT32: return write_string(s, "int32") && write_value_i32(s, 4) && write_value_i32(s, v.i32_value);
        case Tag::INT64: return write_string(s, "int64") && write_value_i32(s, 8) && write_value_i64(s, v.i64_value);
        case Tag::NONE: break;
    }
    return false;
}

// Visits the leaves of one upper node in ascending position order and stops at the first callback
// that answers false, passing that failure on.
template <class F>
bool for_each_leaf(Upper_Node* upper, F&& f) {
    for (usize w = 0; w < 512; w++) {
        for (u64 bits = upper->child_mask[w]; bits; bits &= bits - 1) {
            Lower_Node* lower = upper->children[w * 64 + static_cast<usize>(std::countr_zero(bits))];
            for (usize lw = 0; lw < 64; lw++) {
                for (u64 lbits = lower->child_mask[lw]; lbits; lbits &= lbits - 1) {
                    if (!f(lower->children[lw * 64 + static_cast<usize>(std::countr_zero(lbits))])) return false;
                }
            }
        }
    }
    return true;
}

}  // namespace

// Writes the complete record, not just the metadata: descriptor, metadata, transform, topology and
// buffers. The stream must be able to seek, because the end position is known only after the last
// leaf.
bool write_metadata(Volume* volume, Grid* grid, qio::Stream* s) {
    using Tag = Grid_Metadata_Value::Tag;
    const usize size = grid_value_size(grid->value_type);
    if (size == 0) return false;  // no type name and no value size: nothing sound to write
    if (!write_string(s, grid->name) || !write_string(s, grid_type_name(grid->value_type)) || !write_value_i32(s, 0))
        return false;
    // Three 8-byte positions start here, so p + 24 is the first byte after them. With p = 100 the
    // fields lie at 100, 108 and 116, the grid position is 124, and q below is 116.
    i64 p = s->position;
    if (!write_value_i64(s, p + 24) || !write_value_i64(s, 0)) return false;
    i64 q = s->position;
    // The first zero holds the place of the end position until it is patched. The second is the
    // compression word: no bits set, so the value blocks that follow are stored raw.
    if (!write_value_i64(s, 0) || !write_value_i32(s, 0)) return false;

    // The metadata list lives in temporary memory, with room for 16 entries.
    Grid_Metadata_List list;
    list.allocator = core::context().temp_allocator;
    // At most twelve entries are added, so the list does not need to grow. If this allocation
    // fails, the list starts empty and add_entry tries to grow it instead.
    if (void* room = core::mem_alloc(16 * sizeof(Grid_Metadata_Entry), alignof(Grid_Metadata_Entry), list.allocator)) {
        list.data = static_cast<Grid_Metadata_Entry*>(room);
        list.capacity = 16;
    }
    Grid_Metadata_Value value;
    add_entry(&list, "class", string_value(class_name(grid->class_)));
    add_entry(&list, "creator", string_value("Tollwick"));
    add_entry(&list, "file_compression", string_value("none"));
    value = {};
    value.tag = Tag::BOOL;
    value.boolean = is_half(grid->value_type);
    add_entry(&list, "is_saved_as_half_float", value);
    add_entry(&list, "name", string_value(grid->name));
    add_entry(&list, "original_texture_resolution", vec3i_value(grid->original_texture_resolution));
    value = {};
    value.tag = Tag::INT32;
    value.i32_value = volume->timestep;
    add_entry(&list, "timestep", value);
    value = {};
    value.tag = Tag::FLOAT;
    value.f = volume->simulation_time;
    add_entry(&list, "simulation_time", value);
    add_entry(&list, "tollwick_version", string_value(volume->version));
    value = {};
    value.tag = Tag::INT64;
    value.i64_value = static_cast<i64>(grid->active_voxel_count);
    add_entry(&list, "file_voxel_count", value);
    bool box = true;
    // A grid without active voxels still has its starting box, with INT32_MAX as minimum and
    // INT32_MIN as maximum. It fails this test, and both box entries are left out.
    for (int i = 0; i < 3; i++) box = box && grid->bbox_min[i] < grid->bbox_max[i];
    if (box) {
        add_entry(&list, "file_bbox_min", vec3i_value(grid->bbox_min));
        add_entry(&list, "file_bbox_max", vec3i_value(grid->bbox_max));
    }
    // The count is taken from the list itself, so it agrees with the entries that follow even if
    // add_entry had to drop some.
    if (!write_value_i32(s, static_cast<i32>(list.count))) return false;
    for (usize i = 0; i < list.count; i++) {
        if (!write_entry(s, list.data[i])) return false;
    }

    if (!write_string(s, "AffineMap")) return false;
    // The fourth column is written as 0, 0, 0, 1 whatever the grid holds. Row 3 carries the
    // translation from elements 12 to 14, so read_transform gets the same layout back.
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 3; c++) {
            if (!write_value_f64(s, grid->transform[r * 4 + c])) return false;
        }
        if (!write_value_f64(s, r == 3 ? 1.0 : 0.0)) return false;
    }

    // Topology: one buffer, a zero background, no top-level tiles, the filled root slots.
    if (!write_value_i32(s, 1)) return false;
    // The background is written at full precision for half grids too, one float or three, matching
    // what read_tree consumes.
    for (int i = 0; i < (is_vector(grid->value_type) ? 3 : 1); i++) {
        if (!write_value_f32(s, 0.0f)) return false;
    }
    if (!write_value_i32(s, 0)) return false;
    i32 children = 0;
    for (Upper_Node* upper : grid->root) children += upper != nullptr;
    if (!write_value_i32(s, children)) return false;
    const u8 all_values = static_cast<u8>(Mask_Compression::NO_MASK_AND_ALL_VALS);
    for (Upper_Node* upper : grid->root) {
        if (!upper) continue;
        for (i32 o : upper->origin) {
            if (!write_value_i32(s, o)) return false;
        }
        // Child mask, then an empty tile mask of 512 words (4096 bytes), the mode byte and 32768
        // zero values. Mode 6 declares every value present, so the zeros must be written in full
        // even though no tile is active.
        if (!write_masks(s, upper->child_mask, 512) || !write_zeros(s, 4096) || !write_value_u8(s, all_values) ||
            !write_zeros(s, 32768 * size))
            return false;
        for (usize w = 0; w < 512; w++) {
            for (u64 bits = upper->child_mask[w]; bits; bits &= bits - 1) {
                Lower_Node* lower = upper->children[w * 64 + static_cast<usize>(std::countr_zero(bits))];
                if (!write_masks(s, lower->child_mask, 64) || !write_zeros(s, 512) || !write_value_u8(s, all_values) ||
                    !write_zeros(s, 4096 * size))
                    return false;
                for (usize lw = 0; lw < 64; lw++) {
                    for (u64 lbits = lower->child_mask[lw]; lbits; lbits &= lbits - 1) {
                        Leaf_Node* leaf = lower->children[lw * 64 + static_cast<usize>(std::countr_zero(lbits))];
                        // Only the mask goes out here. The values wait until the topology of every
                        // upper node is written, because a reader builds the whole tree before it
                        // takes the first block.
                        if (!write_masks(s, leaf->value_mask, 8)) return false;
                    }
                }
            }
        }
    }
    // Buffers, leaf by leaf in the same order.
    for (Upper_Node* upper : grid->root) {
        if (!upper) continue;
        // Repeats the mask, then stores all 512 values, inactive ones included. A FLOAT leaf takes
        // 64 + 1 + 2048 = 2113 bytes.
        bool ok = for_each_leaf(upper, [s, size, all_values](Leaf_Node* leaf) {
            return write_masks(s, leaf->value_mask, 8) && write_value_u8(s, all_values) &&
                   qio::stream_write_full(s, leaf->data, 512 * size);
        });
        if (!ok) return false;
    }

    // The end position, patched in place.
    i64 e = s->position;
    // Overwrites the eight placeholder bytes at q with the end position, then returns to the end.
    // Without that last seek, the next grid would be written over this one.
    if (!qio::stream_seek(s, q, qio::Seek_From::Start) || !write_value_i64(s, e)) return false;
    return qio::stream_seek(s, e, qio::Seek_From::Start);
}

}  // namespace qam
