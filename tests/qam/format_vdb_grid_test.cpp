// VDB grid records byte by byte: the writer's fixed shape, files built in the test for each case of
// the reader (compression words, transforms, value-block modes, Blosc chunks, tiles), every message of
// the reader from a patched file, and truncation at every field.
#include <blosc.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "qam/vdb_fixture.h"
#include "support/allocation_peak.h"
#include "qam/vdb_grids.h"

namespace {

using namespace qam_vdb_test;
using qam::Grid;
using qam::Grid_Value_Type;

// ---- A grid record built field by field --------------------------------------------------------

enum class Chunk { NONE, COMPRESSED, RAW_NEGATIVE };

struct Grid_Spec {
    std::string name = "g";
    std::string type = "Tree_float_5_4_3";
    std::string parent;
    u32 compression = 0;
    std::string map = "UniformScaleMap";
    std::vector<f64> map_values = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 2, 2, 2, 4, 4, 4, 1, 1, 1};
    u32 buffer_count = 1;
    u32 tiles = 0;
    std::vector<std::array<i32, 3>> origins = {{0, 0, 0}};
    u8 upper_mode = 6;
    u8 lower_mode = 6;
    u8 leaf_mode = 6;
    Chunk chunk = Chunk::NONE;  // how value blocks are stored when the word has Blosc
    u64 leaf_mask = 0b111;      // the first word of the leaf's value mask (voxels 0, 1, 2)
    u64 lower_tiles = 0;        // the first word of the lower node's value mask (active tiles)
    u64 upper_tiles = 0;        // the first word of the upper node's value mask
    std::vector<u8> leaf_block;  // when set: the bytes after the leaf's mode byte
    u64 leaf_buffer_mask = 0;    // when set: the leaf's mask in the buffers part (else leaf_mask)
};

usize spec_value_size(const Grid_Spec& s) {
    bool half = s.type.find("HalfFloat") != std::string::npos;
    bool vec = s.type.find("vec3s") != std::string::npos;
    return (half ? 2 : 4) * (vec ? 3 : 1);
}

// The value of voxel or tile n as stored: f32 n + 1 (or its half), in every component.
std::vector<u8> stored_values(const Grid_Spec& s, usize count, usize first = 0) {
    usize size = spec_value_size(s);
    usize components = s.type.find("vec3s") != std::string::npos ? 3 : 1;
    std::vector<u8> out;
    for (usize i = 0; i < count; i++) {
        for (usize c = 0; c < components; c++) {
            f32 v = static_cast<f32>(first + i + 1);
            if (size / components == 2) {
                u16 h = core::f32_to_f16(v).bits;
                out.push_back(static_cast<u8>(h));
                out.push_back(static_cast<u8>(h >> 8));
            } else {
                u8 b[4];
                std::memcpy(b, &v, 4);
                out.insert(out.end(), b, b + 4);
            }
        }
    }
    return out;
}

void put_block(Bytes& b, const Grid_Spec& s, const std::vector<u8>& values) {
    if (!(s.compression & 0x4)) {
        b.raw(values);
        return;
    }
    // The library writes nothing at all for an empty block of half values.
    if (values.empty() && spec_value_size(s) % 4 != 0) return;
    if (values.empty() && s.chunk != Chunk::RAW_NEGATIVE) {
        b.put<i64>(0);
        return;
    }
    if (s.chunk == Chunk::RAW_NEGATIVE) {
        b.put<i64>(-static_cast<i64>(values.size())).raw(values);
        return;
    }
    std::vector<u8> packed(values.size() + BLOSC_MAX_OVERHEAD);
    int n = blosc_compress_ctx(5, 1, 4, values.size(), values.data(), packed.data(), packed.size(), "lz4", 0, 1);
    EXPECT_GT(n, 0);
    packed.resize(static_cast<usize>(n));
    b.put<i64>(n).raw(packed);
}

// Values of a node block by mode: mode 6 all `count` values, mode 0 only the active ones.
std::vector<u8> node_values(const Grid_Spec& s, u8 mode, usize count, u64 first_word) {
    if (mode == 6) return stored_values(s, count);
    return stored_values(s, static_cast<usize>(std::popcount(first_word)));
}

// A whole file: the header and one grid, whose upper nodes each hold lower child 0 with leaf 0.
std::vector<u8> build_file(const Grid_Spec& s) {
    Bytes b = vdb_header();
    b.put<u32>(0).put<u32>(1);
    b.str(s.name).str(s.type).str(s.parent);
    b.put<i64>(0).put<i64>(0).put<i64>(0).put<u32>(s.compression);
    b.put<u32>(1).str("class").str("string").str("fog volume");
    b.str(s.map);
    for (f64 d : s.map_values) b.put<f64>(d);
    b.put<u32>(s.buffer_count);
    for (usize i = 0; i < (s.type.find("vec3s") != std::string::npos ? 3u : 1u); i++) b.put<f32>(0);
    b.put<u32>(s.tiles).put<u32>(static_cast<u32>(s.origins.size()));
    usize size = spec_value_size(s);
    for (const auto& o : s.origins) {
        b.put<i32>(o[0]).put<i32>(o[1]).put<i32>(o[2]);
        std::vector<u8> mask(4096, 0), values_mask(4096, 0);
        mask[0] = 1;
        std::memcpy(values_mask.data(), &s.upper_tiles, 8);
        b.raw(mask).raw(values_mask).put<u8>(s.upper_mode);
        std::vector<u8> tiles = node_values(s, s.upper_mode, 32768, s.upper_tiles);
        if (s.upper_mode == 6) std::fill(tiles.begin(), tiles.end(), 0);
        if (s.upper_mode == 6 && s.upper_tiles) {
            std::vector<u8> one = stored_values(s, 1, 99);  // the upper tiles' value: 100
            for (usize n = 0; n < 64; n++)
                if (s.upper_tiles >> n & 1) std::memcpy(tiles.data() + n * size, one.data(), size);
        }
        put_block(b, s, tiles);
        std::vector<u8> lmask(512, 0), lvalues_mask(512, 0);
        lmask[0] = 1;
        std::memcpy(lvalues_mask.data(), &s.lower_tiles, 8);
        b.raw(lmask).raw(lvalues_mask).put<u8>(s.lower_mode);
        put_block(b, s, node_values(s, s.lower_mode, 4096, s.lower_tiles));
        b.put<u64>(s.leaf_mask).raw(std::vector<u8>(56, 0));
    }
    for (usize i = 0; i < s.origins.size(); i++) {
        u64 mask = s.leaf_buffer_mask ? s.leaf_buffer_mask : s.leaf_mask;
        b.put<u64>(mask).raw(std::vector<u8>(56, 0)).put<u8>(s.leaf_mode);
        if (!s.leaf_block.empty()) b.raw(s.leaf_block);
        else put_block(b, s, node_values(s, s.leaf_mode, 512, mask));
    }
    return b.v;
}

// A hand-built grid for the writer: leaves at the given voxels, value = index + 1.
Grid* make_grid(qam::Volume* v, Grid_Value_Type type, std::initializer_list<std::array<i32, 3>> voxels,
                std::string_view name = "grid") {
    Grid* g = qam::grid_init(name, type, 0, nullptr);
    EXPECT_TRUE(qam::volume_append_grid(v, g));
    usize size = qam::grid_value_size(type);
    f32 value = 1;
    for (const auto& p : voxels) {
        qam::Upper_Node* upper = qam::grid_find_node(g, p[0], p[1], p[2]);
        u32 u = static_cast<u32>(((p[0] & 4095) >> 7) * 1024 + ((p[1] & 4095) >> 7) * 32 + ((p[2] & 4095) >> 7));
        qam::Lower_Node* lower = qam::node_find_child(g, upper, u);
        u32 l = static_cast<u32>(((p[0] & 127) >> 3) * 256 + ((p[1] & 127) >> 3) * 16 + ((p[2] & 127) >> 3));
        qam::Leaf_Node* leaf = qam::leaf_new(lower, l, g);
        u32 n = static_cast<u32>((p[0] & 7) * 64 + (p[1] & 7) * 8 + (p[2] & 7));
        leaf->value_mask[n / 64] |= u64{1} << (n % 64);
        for (usize c = 0; c < size / (size % 4 ? 2 : 4); c++) {
            if (size % 4) {
                u16 h = core::f32_to_f16(value).bits;
                std::memcpy(leaf->data + n * size + c * 2, &h, 2);
            } else {
                std::memcpy(leaf->data + n * size + c * 4, &value, 4);
            }
        }
        value += 1;
    }
    // The statistics, once per leaf, from the finished masks.
    each_leaf(g, [g](const qam::Leaf_Node* leaf, const i64* at) {
        qam::leaf_update_bbox(const_cast<qam::Leaf_Node*>(leaf), g, at[0], at[1], at[2]);
    });
    return g;
}

struct Reader_Cursor {
    const std::vector<u8>& b;
    usize at = 0;
    template <class T>
    T get() {
        T v;
        std::memcpy(&v, b.data() + at, sizeof(T));
        at += sizeof(T);
        return v;
    }
    std::string str() {
        u32 n = get<u32>();
        std::string s(reinterpret_cast<const char*>(b.data() + at), n);
        at += n;
        return s;
    }
};

class Vdb_Grid : public Vdb_Test {
protected:
    qam::Volume* read_spec(const Grid_Spec& s, bool* ok) { return read_fake(build_file(s), ok); }
};

// ---- Reading -----------------------------------------------------------------------------------

TEST_F(Vdb_Grid, CompressionWordsAndValueBlockFormsThatAreAccepted) {
    struct Case {
        const char* name;
        u32 compression;
        Chunk chunk;
        u8 leaf_mode;
    } cases[] = {
        {"raw, all values", 0, Chunk::NONE, 6},
        {"raw, active values", 0, Chunk::NONE, 0},
        {"active mask only", 2, Chunk::NONE, 0},
        {"Blosc, all values", 4, Chunk::COMPRESSED, 6},
        {"Blosc and active mask", 6, Chunk::COMPRESSED, 0},
        {"Blosc word, raw chunks", 6, Chunk::RAW_NEGATIVE, 6},
    };
    for (const Case& c : cases) {
        Grid_Spec s;
        s.compression = c.compression;
        s.chunk = c.chunk;
        s.leaf_mode = c.leaf_mode;
        s.upper_mode = s.lower_mode = 0;
        bool ok = false;
        qam::Volume* v = read_spec(s, &ok);
        ASSERT_TRUE(ok) << c.name << "\n" << log_text();
        ASSERT_EQ(v->grid_count, 1u);
        Grid* g = v->grids[0];
        EXPECT_EQ(g->compression, ((c.compression & 4) ? qam::Grid_Compression::BLOSC : 0) |
                                      ((c.compression & 2) ? qam::Grid_Compression::ACTIVE_MASK : 0))
            << c.name;
        Flat_Grid f = flatten(g);
        EXPECT_EQ(f.active, 3u) << c.name;
        ASSERT_EQ(f.voxels.size(), 3u) << c.name;
        // Voxels 0, 1, 2 are (0,0,0), (0,0,1), (0,0,2); mode 6 stores value n + 1 at voxel n, mode 0 the
        // active values 1, 2, 3 in order: the same either way.
        for (i64 z = 0; z < 3; z++) EXPECT_EQ((f.voxels[{0, 0, z}]), std::vector<f32>{static_cast<f32>(z + 1)}) << c.name;
        // Inactive voxels stay as the block left them: zero for mode 0, the stored value for mode 6.
        f32 inactive;
        std::memcpy(&inactive, g->root[0]->children[0]->children[0]->data + 4 * 100, 4);
        EXPECT_EQ(inactive, c.leaf_mode == 6 ? 101.0f : 0.0f) << c.name;
        EXPECT_EQ(g->transform[0], 0.5) << c.name;
        EXPECT_EQ(g->transform[15], 1.0) << c.name;
        qam::volume_free_untyped(nullptr, v);
    }
}

TEST_F(Vdb_Grid, TransformsOfTheFourMapTypes) {
    struct Case {
        const char* map;
        std::vector<f64> values;
        f64 diagonal[3];
        f64 translation[3];
    } cases[] = {
        {"UniformScaleMap", {0.5, 0.5, 0.5, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, {0.5, 0.5, 0.5}, {0, 0, 0}},
        {"ScaleTranslateMap", {1, 2, 3, 4, 5, 6, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, {4, 5, 6}, {1, 2, 3}},
        {"UniformScaleTranslateMap", {-1, -2, -3, 2, 2, 2, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, {2, 2, 2}, {-1, -2, -3}},
        {"AffineMap", {7, 0, 0, 0, 0, 8, 0, 0, 0, 0, 9, 0, 10, 11, 12, 1}, {7, 8, 9}, {10, 11, 12}},
    };
    for (const Case& c : cases) {
        Grid_Spec s;
        s.map = c.map;
        s.map_values = c.values;
        bool ok = false;
        qam::Volume* v = read_spec(s, &ok);
        ASSERT_TRUE(ok) << c.map << "\n" << log_text();
        const f64* m = v->grids[0]->transform;
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(m[i * 5], c.diagonal[i]) << c.map;
            EXPECT_EQ(m[12 + i], c.translation[i]) << c.map;
        }
        EXPECT_EQ(m[15], 1.0) << c.map;
        EXPECT_EQ(m[1], 0.0) << c.map;
        // The voxels behind the transform are where they belong: every double was consumed.
        EXPECT_EQ(v->grids[0]->active_voxel_count, 3u) << c.map;
        qam::volume_free_untyped(nullptr, v);
    }
}

TEST_F(Vdb_Grid, ModeZeroReadsOnlyTheActiveValuesOfHalfAndVectorGrids) {
    for (const char* type : {"Tree_float_5_4_3_HalfFloat", "Tree_vec3s_5_4_3", "Tree_vec3s_5_4_3_HalfFloat"}) {
        for (u32 compression : {0u, 6u}) {
            Grid_Spec s;
            s.type = type;
            s.compression = compression;
            s.chunk = Chunk::COMPRESSED;
            s.upper_mode = s.lower_mode = s.leaf_mode = 0;
            s.leaf_mask = (u64{1} << 5) | (u64{1} << 9) | (u64{1} << 63);
            bool ok = false;
            qam::Volume* v = read_spec(s, &ok);
            ASSERT_TRUE(ok) << type << " " << compression << "\n" << log_text();
            Flat_Grid f = flatten(v->grids[0]);
            ASSERT_EQ(f.voxels.size(), 3u) << type;
            usize components = std::string(type).find("vec3s") != std::string::npos ? 3 : 1;
            EXPECT_EQ((f.voxels[{0, 0, 5}]), std::vector<f32>(components, 1.0f)) << type;
            EXPECT_EQ((f.voxels[{0, 1, 1}]), std::vector<f32>(components, 2.0f)) << type;
            EXPECT_EQ((f.voxels[{0, 7, 7}]), std::vector<f32>(components, 3.0f)) << type;
            qam::volume_free_untyped(nullptr, v);
        }
    }
}

TEST_F(Vdb_Grid, TheBufferPartsMaskReplacesTheTopologysWithoutNewStatistics) {
    Grid_Spec s;
    s.leaf_mode = 0;
    s.leaf_mask = 0b111;           // topology: voxels 0, 1, 2
    s.leaf_buffer_mask = 0b11010;  // buffers: voxels 1, 3, 4, whose three values follow
    bool ok = false;
    qam::Volume* v = read_spec(s, &ok);
    ASSERT_TRUE(ok) << log_text();
    Grid* g = v->grids[0];
    qam::Leaf_Node* leaf = g->root[0]->children[0]->children[0];
    EXPECT_EQ(leaf->value_mask[0], 0b11010u);
    EXPECT_EQ(leaf->active_count, 3u);
    EXPECT_EQ(g->bbox_max[2], 2);  // from the topology's mask
    f32 values[5];
    std::memcpy(values, leaf->data, sizeof values);
    EXPECT_EQ(values[0], 0.0f);
    EXPECT_EQ(values[1], 1.0f);
    EXPECT_EQ(values[2], 0.0f);
    EXPECT_EQ(values[3], 2.0f);
    EXPECT_EQ(values[4], 3.0f);
    qam::volume_free_untyped(nullptr, v);
}

TEST_F(Vdb_Grid, ActiveTilesBecomeLeavesAndInactiveTilesDisappear) {
    Grid_Spec s;
    s.upper_mode = s.lower_mode = 6;
    s.lower_tiles = 0b110;  // lower tiles 1 and 2: two leaves of 512 voxels
    s.upper_tiles = 0b10;   // upper tile 1: 4096 leaves
    bool ok = false;
    qam::Volume* v = read_spec(s, &ok);
    ASSERT_TRUE(ok) << log_text();
    Grid* g = v->grids[0];
    EXPECT_EQ(g->active_voxel_count, 3u + 2 * 512 + 2097152u);
    qam::Upper_Node* upper = g->root[0];
    EXPECT_EQ(upper->values, nullptr);
    EXPECT_EQ(upper->value_mask[0], 0u);
    qam::Lower_Node* lower = upper->children[0];
    EXPECT_EQ(lower->values, nullptr);
    EXPECT_EQ(lower->child_mask[0], 0b111u);
    qam::Leaf_Node* tile_leaf = lower->children[2];  // lower position 2: voxels z 16..23, value 3
    EXPECT_EQ(tile_leaf->active_count, 512u);
    f32 value;
    std::memcpy(&value, tile_leaf->data + 4 * 511, 4);
    EXPECT_EQ(value, 3.0f);
    qam::Lower_Node* from_upper = upper->children[1];  // upper position 1: z 128..255, value 100
    ASSERT_NE(from_upper, nullptr);
    EXPECT_EQ(from_upper->child_mask[63], ~u64{0});
    std::memcpy(&value, from_upper->children[4095]->data, 4);
    EXPECT_EQ(value, 100.0f);
    EXPECT_EQ(g->bbox_max[2], 255);
    EXPECT_EQ(g->bbox_max[0], 127);
    qam::volume_free_untyped(nullptr, v);
}

// A file of two grids: `first`'s record, then `second`'s.
std::vector<u8> build_two_grids(const Grid_Spec& first, const Grid_Spec& second) {
    const usize header = vdb_header().v.size() + 8;  // the metadata count and the grid count follow it
    std::vector<u8> file = build_file(first);
    const std::vector<u8> more = build_file(second);
    file.insert(file.end(), more.begin() + static_cast<std::ptrdiff_t>(header), more.end());
    const u32 grids = 2;
    std::memcpy(file.data() + header - 4, &grids, 4);
    return file;
}

std::vector<u8> malformed_fixture(const std::string& name) {
    std::ifstream in(std::filesystem::path(RELVYN_SOURCE_DIR "/tests/qam/fixtures/malformed") / name, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An upper node's active tile is 2,097,152 voxels in 4096 bytes of masks: files found by fuzzing
// (tests/qam/fixtures/malformed) took seconds and gigabytes to expand, a 22 KB one of floats and a 10 KB
// one of 2^28 vec3s voxels (3 GiB). The bytes of a volume's values, tiles counted as the leaves they
// become and every grid of the file together, are bounded before any tile is expanded.
TEST_F(Vdb_Grid, TilesThatWouldExpandPastTheValueLimitAreRefusedBeforeExpanding) {
    const std::string limit = std::to_string(qam::VDB_MAX_VALUE_BYTES);
    constexpr u64 tile = 2097152;  // the voxels of an upper tile
    // Every case's upper nodes hold one leaf of 3 voxels besides their tiles.
    auto tiles = [](std::string type, u32 count, std::vector<std::array<i32, 3>> origins = {{0, 0, 0}}) {
        Grid_Spec s;
        s.type = std::move(type);
        s.origins = std::move(origins);
        s.upper_tiles = count == 64 ? ~u64{0} : ((u64{1} << count) - 1) << 1;  // beside the leaf's lower node
        return s;
    };
    const std::vector<std::array<i32, 3>> eight = {{0, 0, 0},       {0, 0, 4096},       {0, 4096, 0},
                                                   {0, 4096, 4096}, {4096, 0, 0},       {4096, 0, 4096},
                                                   {4096, 4096, 0}, {4096, 4096, 4096}};
    struct Case {
        const char* what;
        std::vector<u8> file;
        std::string message_start;
        u64 peak_limit;
    };
    const Case cases[] = {
        {"fuzzed floats", malformed_fixture("F3_vdb_upper_tiles_hang.vdb"), "Volume has ", 16 << 20},
        // 128 tiles: 2^28 voxels of 12 bytes.
        {"fuzzed vec3s", malformed_fixture("F7_vdb_vec3s_upper_tiles_3GiB_10KB.vdb"),
         "Volume has " + std::to_string((128 * tile) * 12), 16 << 20},
        // Three upper nodes of 64 tiles: 192 x 2097152 + 9 voxels of 4 bytes.
        {"floats", build_file(tiles("Tree_float_5_4_3", 64, {{0, 0, 0}, {4096, 0, 0}, {0, 4096, 0}})),
         "Volume has " + std::to_string((192 * tile + 9) * 4), 16 << 20},
        // 43 tiles of vec3s are 1 GiB and 16 MiB: far fewer voxels than 2^28 single floats.
        {"vec3s", build_file(tiles("Tree_vec3s_5_4_3", 43)), "Volume has " + std::to_string((43 * tile + 3) * 12),
         16 << 20},
        {"vec3s of halves", build_file(tiles("Tree_vec3s_5_4_3_HalfFloat", 64, {{0, 0, 0}, {4096, 0, 0}})),
         "Volume has " + std::to_string((128 * tile + 6) * 6), 16 << 20},
        {"halves", build_file(tiles("Tree_float_5_4_3_HalfFloat", 64, eight)),
         "Volume has " + std::to_string((512 * tile + 24) * 2), 16 << 20},
        // 42 tiles of vec3s fit by 16 MiB, which the floats of the grid before them take, and 48 bytes
        // more (the grid before is kept while the second is read: its 16 MiB of leaves are allowed).
        {"floats, then vec3s", build_two_grids(tiles("Tree_float_5_4_3", 2), tiles("Tree_vec3s_5_4_3", 42)),
         "Volume has " + std::to_string((2 * tile + 3) * 4 + (42 * tile + 3) * 12), 40 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.file.empty());
        qio_test::captured_logs().clear();
        bool ok = true;
        u64 peak = 0;
        {
            test_support::Allocation_Peak measure;
            EXPECT_EQ(read_fake(c.file, &ok), nullptr);
            peak = measure.peak();
        }
        EXPECT_FALSE(ok);
        bool found = false;
        for (const auto& l : qio_test::captured_logs())
            found = found || (l.level == core::Error && l.text.starts_with(c.message_start) &&
                              l.text.ends_with(" bytes of voxel values, more than the " + limit + " it may have"));
        EXPECT_TRUE(found) << log_text();
        // The nodes and tile values the file holds, nothing of the leaves its tiles stand for.
        if (test_support::Allocation_Peak::available()) { EXPECT_LT(peak, c.peak_limit); }
    }
    // Tiles of both value sizes within the limit are expanded, in a file of two grids.
    bool ok = false;
    qam::Volume* v = read_fake(build_two_grids(tiles("Tree_float_5_4_3", 2), tiles("Tree_vec3s_5_4_3", 1)), &ok);
    ASSERT_TRUE(ok) << log_text();
    ASSERT_EQ(v->grid_count, 2u);
    EXPECT_EQ(v->grids[0]->active_voxel_count, 2 * tile + 3);
    EXPECT_EQ(v->grids[1]->active_voxel_count, tile + 3);
    f32 value[3];
    std::memcpy(value, v->grids[1]->root[0]->children[1]->children[4095]->data + 12 * 511, 12);
    EXPECT_EQ(value[2], 100.0f);
    qam::volume_free_untyped(nullptr, v);
    // One upper tile of floats: ActiveTilesBecomeLeavesAndInactiveTilesDisappear.
}

TEST_F(Vdb_Grid, ChildrenInSlotsZeroAndFourReadTheirBuffersInOrder) {
    Grid_Spec s;
    s.origins = {{0, 0, 0}, {4096, 0, 0}};
    bool ok = false;
    qam::Volume* v = read_spec(s, &ok);
    ASSERT_TRUE(ok) << log_text();
    Flat_Grid f = flatten(v->grids[0]);
    EXPECT_EQ(f.voxels.size(), 6u);
    EXPECT_EQ((f.voxels[{4096, 0, 2}]), std::vector<f32>{3.0f});
    EXPECT_EQ(f.bbox[3], 4096);
    qam::volume_free_untyped(nullptr, v);
}

TEST_F(Vdb_Grid, AnEmptyTreeIsAGridWithoutNodes) {
    Grid_Spec s;
    s.origins = {};
    bool ok = false;
    qam::Volume* v = read_spec(s, &ok);
    ASSERT_TRUE(ok) << log_text();
    Grid* g = v->grids[0];
    EXPECT_EQ(g->active_voxel_count, 0u);
    EXPECT_EQ(g->bbox_min[0], INT32_MAX);
    EXPECT_EQ(g->bbox_max[0], INT32_MIN);
    for (auto* slot : g->root) EXPECT_EQ(slot, nullptr);
    qam::volume_free_untyped(nullptr, v);
}

TEST_F(Vdb_Grid, BloscChunksOfEverySize) {
    const std::vector<u8> values = stored_values(Grid_Spec{}, 512);
    auto chunk = [](i64 n, const std::vector<u8>& bytes) {
        Bytes b;
        b.put<i64>(n).raw(bytes);
        return b.v;
    };
    std::vector<u8> surplus = values;
    surplus.insert(surplus.end(), 40, 0xEE);
    std::vector<u8> packed(values.size() + BLOSC_MAX_OVERHEAD);
    int n = blosc_compress_ctx(5, 1, 4, values.size(), values.data(), packed.data(), packed.size(), "lz4", 0, 1);
    packed.resize(static_cast<usize>(n));
    // A valid chunk of the wrong decompressed size.
    std::vector<u8> short_packed(values.size() + BLOSC_MAX_OVERHEAD);
    int m = blosc_compress_ctx(5, 1, 4, 1024, values.data(), short_packed.data(), short_packed.size(), "lz4", 0, 1);
    short_packed.resize(static_cast<usize>(m));
    std::vector<u8> garbage(64, 0x5A);
    struct Case {
        const char* name;
        std::vector<u8> block;
        bool ok;
        bool values_read;  // the leaf holds the values (else zero)
        const char* error;
    } cases[] = {
        {"compressed", chunk(n, packed), true, true, nullptr},
        {"size 0", chunk(0, {}), true, false, nullptr},
        {"raw, exact", chunk(-2048, values), true, true, nullptr},
        {"raw with a surplus that is skipped", chunk(-2088, surplus), true, true, nullptr},
        {"most negative size", chunk(INT64_MIN, {}), false, false, nullptr},
        {"larger than the file", chunk(1 << 30, packed), false, false, nullptr},
        {"other decompressed size", chunk(m, short_packed), false, false, "BLOSC decompression failed, expected 2048, got 1024"},
        {"not a chunk", chunk(64, garbage), false, false, "BLOSC decompression failed, expected 2048, got -1"},
    };
    for (const Case& c : cases) {
        Grid_Spec s;
        s.compression = 4;
        s.chunk = Chunk::COMPRESSED;
        s.leaf_block = c.block;
        // A second root child after the first, so a block that leaves the stream in the wrong place
        // shows.
        s.origins = {{0, 0, 0}, {0, 4096, 0}};
        std::vector<u8> file = build_file(s);
        qio_test::captured_logs().clear();
        bool ok = false;
        qam::Volume* v = read_fake(file, &ok);
        EXPECT_EQ(ok, c.ok) << c.name << "\n" << log_text();
        if (c.error) {
            EXPECT_TRUE(logged(core::Error, c.error)) << c.name << "\n" << log_text();
        } else {
            EXPECT_EQ(errors_logged(), 0u) << c.name << "\n" << log_text();
        }
        if (!ok) continue;
        f32 last;
        std::memcpy(&last, v->grids[0]->root[0]->children[0]->children[0]->data + 4 * 511, 4);
        EXPECT_EQ(last, c.values_read ? 512.0f : 0.0f) << c.name;
        qam::volume_free_untyped(nullptr, v);
    }
}

TEST_F(Vdb_Grid, EveryMessageOfTheReaderFromAPatchedFile) {
    struct Case {
        const char* name;
        void (*patch)(Grid_Spec&);
        const char* error;
    } cases[] = {
        {"instance parent", [](Grid_Spec& s) { s.parent = "other"; }, "Grid has instance parent, which is not supported"},
        {"ZIP and active mask", [](Grid_Spec& s) { s.compression = 3; }, "Grid has compression (1), which is not supported"},
        {"unknown bits", [](Grid_Spec& s) { s.compression = 0x106; }, "Grid has compression (256), which is not supported"},
        {"frustum", [](Grid_Spec& s) { s.map = "NonlinearFrustumMap"; }, "Unsupported transform: NonlinearFrustumMap"},
        {"integer grid", [](Grid_Spec& s) { s.type = "Tree_int32_5_4_3"; }, "Unknown grid type: Tree_int32_5_4_3"},
        {"lower-case type", [](Grid_Spec& s) { s.type = "tree_float_5_4_3"; }, "Unknown grid type: tree_float_5_4_3"},
        {"two buffers", [](Grid_Spec& s) { s.buffer_count = 2; }, "Expected to read a 1 at the start of a tree"},
        {"top-level tiles", [](Grid_Spec& s) { s.tiles = 1; }, "File has top-level tiles, which are not supported"},
        {"mode 7", [](Grid_Spec& s) { s.leaf_mode = 7; }, "Unknown mask compression flag: 7"},
        {"mode 255", [](Grid_Spec& s) { s.upper_mode = 255; }, "Unknown mask compression flag: 255"},
        {"mode 1", [](Grid_Spec& s) { s.lower_mode = 1; }, "Unsupported mask compression flag: NO_MASK_AND_MINUS_BG"},
        {"mode 3", [](Grid_Spec& s) { s.leaf_mode = 3; }, "Unsupported mask compression flag: MASK_AND_NO_INACTIVE_VALS"},
        {"mode 5", [](Grid_Spec& s) { s.leaf_mode = 5; }, "Unsupported mask compression flag: MASK_AND_TWO_INACTIVE_VALS"},
        {"negative origin", [](Grid_Spec& s) { s.origins = {{-4096, 0, 0}}; },
         "Grid has a root child at (-4096, 0, 0), which is not supported"},
        {"origin past the root", [](Grid_Spec& s) { s.origins = {{0, 8192, 0}}; },
         "Grid has a root child at (0, 8192, 0), which is not supported"},
        {"origin off the node grid", [](Grid_Spec& s) { s.origins = {{0, 0, 100}}; },
         "Grid has a root child at (0, 0, 100), which is not supported"},
        {"slot taken twice", [](Grid_Spec& s) { s.origins = {{4096, 0, 0}, {4096, 0, 0}}; },
         "Grid has a root child at (4096, 0, 0), which is not supported"},
    };
    for (const Case& c : cases) {
        Grid_Spec s;
        c.patch(s);
        qio_test::captured_logs().clear();
        bool ok = true;
        EXPECT_EQ(read_spec(s, &ok), nullptr) << c.name;
        EXPECT_FALSE(ok) << c.name;
        EXPECT_TRUE(logged(core::Error, c.error)) << c.name << "\n" << log_text();
        EXPECT_EQ(errors_logged(), 1u) << c.name << "\n" << log_text();
        EXPECT_TRUE(logged(core::Info, "Grid name: g")) << c.name;
    }
}

TEST_F(Vdb_Grid, ASecondGridThatFailsReleasesTheFirstAndEveryTruncationFailsCleanly) {
    // Three grids; the second one's tree is cut short. The first grid is released with the volume
    // (the leak checker sees it).
    Grid_Spec s;
    std::vector<u8> one = build_file(s);
    std::vector<u8> grid_record(one.begin() + 65, one.end());
    Bytes three = vdb_header();
    three.put<u32>(0).put<u32>(3).raw(grid_record);
    Grid_Spec bad = s;
    bad.tiles = 5;
    std::vector<u8> bad_file = build_file(bad);
    three.raw(std::vector<u8>(bad_file.begin() + 65, bad_file.end())).raw(grid_record);
    bool ok = true;
    EXPECT_EQ(read_fake(three.v, &ok), nullptr);
    EXPECT_FALSE(ok);

    // A compact file (node blocks of active values only, a lower tile, a Blosc leaf chunk) cut at
    // every byte.
    {
        Grid_Spec t;
        t.compression = 6;
        t.chunk = Chunk::COMPRESSED;
        t.upper_mode = t.lower_mode = 0;
        t.lower_tiles = 0b1000;
        std::vector<u8> file = build_file(t);
        qam::volume_free_untyped(nullptr, read_fake(file, &ok));
        ASSERT_TRUE(ok) << log_text();
        for (usize n = 65; n < file.size(); n++) {
            std::vector<u8> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
            ok = true;
            EXPECT_EQ(read_fake(cut, &ok), nullptr) << n;
            EXPECT_FALSE(ok) << n;
        }
    }

    // Files of full node blocks: cut at every byte through the descriptor, metadata, transform and
    // tree header, every 997th byte through the node blocks and at every byte of the leaf buffers.
    for (u32 compression : {0u, 6u}) {
        Grid_Spec t;
        t.compression = compression;
        t.chunk = Chunk::COMPRESSED;
        t.origins = {{0, 0, 0}, {4096, 4096, 4096}};
        std::vector<u8> file = build_file(t);
        qam::volume_free_untyped(nullptr, read_fake(file, &ok));
        ASSERT_TRUE(ok) << log_text();
        std::vector<usize> cuts;
        for (usize n = 65; n < 800 && n < file.size(); n++) cuts.push_back(n);
        for (usize n = 800; n < file.size(); n += 997) cuts.push_back(n);
        for (usize n = file.size() > 2600 ? file.size() - 2600 : 0; n < file.size(); n++) cuts.push_back(n);
        for (usize n : cuts) {
            std::vector<u8> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
            ok = true;
            EXPECT_EQ(read_fake(cut, &ok), nullptr) << compression << " " << n;
            EXPECT_FALSE(ok) << compression << " " << n;
        }
    }
}

// ---- Writing -----------------------------------------------------------------------------------

TEST_F(Vdb_Grid, TheWrittenRecordHasTheFixedShape) {
    Producer_Volume p;
    p.volume.timestep = -4;
    p.volume.simulation_time = 2.5f;
    Grid* g = make_grid(&p.volume, Grid_Value_Type::FLOAT_HALF, {{1, 2, 3}, {4100, 9, 4000}}, "smoke");
    g->transform[0] = 2;
    g->transform[3] = 77;  // the fourth column is always written as 0, 0, 0, 1
    g->transform[13] = 5;
    bool ok = false;
    std::vector<u8> file = write_host(&p.volume, &ok);
    ASSERT_TRUE(ok);
    Reader_Cursor r{file, 61};
    EXPECT_EQ(r.get<u32>(), 1u);
    EXPECT_EQ(r.str(), "smoke");
    EXPECT_EQ(r.str(), "Tree_float_5_4_3_HalfFloat");
    EXPECT_EQ(r.get<u32>(), 0u);
    usize p_at = r.at;
    EXPECT_EQ(r.get<i64>(), static_cast<i64>(p_at + 24));
    EXPECT_EQ(r.get<i64>(), 0);
    EXPECT_EQ(r.get<i64>(), static_cast<i64>(file.size()));  // the last grid ends at the file's end
    EXPECT_EQ(r.get<u32>(), 0u);
    ASSERT_EQ(r.get<u32>(), 12u);
    const char* names[] = {"class", "creator", "file_compression", "is_saved_as_half_float", "name",
                           "original_texture_resolution", "timestep", "simulation_time", "tollwick_version",
                           "file_voxel_count", "file_bbox_min", "file_bbox_max"};
    const char* types[] = {"string", "string", "string", "bool", "string", "vec3i",
                           "int32", "float", "string", "int64", "vec3i", "vec3i"};
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(r.str(), names[i]);
        EXPECT_EQ(r.str(), types[i]) << names[i];
        u32 n = r.get<u32>();
        usize value_at = r.at;
        std::string text(reinterpret_cast<const char*>(file.data() + value_at), n);
        r.at += n;
        if (i == 0) { EXPECT_EQ(text, "unknown"); }
        if (i == 1) { EXPECT_EQ(text, "Tollwick"); }
        if (i == 2) { EXPECT_EQ(text, "none"); }
        if (i == 3) { EXPECT_EQ(text, std::string(1, '\1')); }
        if (i == 4) { EXPECT_EQ(text, "smoke"); }
        if (i == 6) { EXPECT_EQ(text, std::string("\xFC\xFF\xFF\xFF", 4)); }
        if (i == 8) { EXPECT_EQ(text, "1.0.1"); }
        if (i == 9) { EXPECT_EQ(text, std::string("\2\0\0\0\0\0\0\0", 8)); }
        if (i == 10) { EXPECT_EQ(text, std::string("\1\0\0\0\x02\0\0\0\x03\0\0\0", 12)); }
        if (i == 11) { EXPECT_EQ(text, std::string("\x04\x10\0\0\x09\0\0\0\xA0\x0F\0\0", 12)); }
    }
    EXPECT_EQ(r.str(), "AffineMap");
    const f64 m[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 5, 0, 1};
    for (f64 d : m) EXPECT_EQ(r.get<f64>(), d);
    EXPECT_EQ(r.get<u32>(), 1u);
    EXPECT_EQ(r.get<f32>(), 0.0f);
    EXPECT_EQ(r.get<u32>(), 0u);
    EXPECT_EQ(r.get<u32>(), 2u);  // slots 0 and 4
    EXPECT_EQ(r.get<i32>(), 0);
    // Topology of slot 0: origin, masks, mode 6, 32768 half tile values, its lower node, its leaf's mask.
    usize topology = 12 + 4096 + 4096 + 1 + 32768 * 2 + (512 + 512 + 1 + 4096 * 2 + 64);
    usize buffers = 2 * (64 + 1 + 512 * 2);
    EXPECT_EQ(file.size(), r.at - 4 + 2 * topology + buffers);
    // The second leaf buffer (slot 4) ends the file: its mask has the one voxel (4, 1, 0) active and
    // its value is 2 as a half float at voxel 4·64 + 1·8 + 0.
    usize leaf = file.size() - (64 + 1 + 1024);
    u64 word;
    std::memcpy(&word, file.data() + leaf + 4 * 8, 8);
    EXPECT_EQ(word, u64{1} << 8);
    EXPECT_EQ(file[leaf + 64], 6);
    u16 half;
    std::memcpy(&half, file.data() + leaf + 65 + 2 * (4 * 64 + 8), 2);
    EXPECT_EQ(half, core::f32_to_f16(2.0f).bits);

    // And it reads back as the same grid.
    qam::Volume* back = read_host(file, &ok);
    ASSERT_TRUE(ok) << log_text();
    expect_same_grid(flatten(back->grids[0]), flatten(g), "read back");
    EXPECT_EQ(back->grids[0]->transform[3], 0.0);
    qam::volume_free_untyped(nullptr, back);
}

TEST_F(Vdb_Grid, FlatBoxesEmptyRootsAndUnknownValueTypes) {
    {
        // Every active voxel in one plane: no file_bbox entries, ten in all.
        Producer_Volume p;
        make_grid(&p.volume, Grid_Value_Type::VEC3S, {{1, 2, 5}, {9, 30, 5}});
        bool ok = false;
        std::vector<u8> file = write_host(&p.volume, &ok);
        ASSERT_TRUE(ok);
        Reader_Cursor r{file, 65};
        r.str();
        r.str();
        r.at += 4 + 24 + 4;
        EXPECT_EQ(r.get<u32>(), 10u);
        qam::Volume* back = read_host(file, &ok);
        ASSERT_TRUE(ok) << log_text();
        expect_same_grid(flatten(back->grids[0]), flatten(p.volume.grids[0]), "flat");
        qam::volume_free_untyped(nullptr, back);
    }
    {
        // An empty root: the record ends right after the child count 0.
        Producer_Volume p;
        make_grid(&p.volume, Grid_Value_Type::FLOAT, {}, "empty");
        bool ok = false;
        std::vector<u8> file = write_host(&p.volume, &ok);
        ASSERT_TRUE(ok);
        u32 last;
        std::memcpy(&last, file.data() + file.size() - 4, 4);
        EXPECT_EQ(last, 0u);
        u32 tiles;
        std::memcpy(&tiles, file.data() + file.size() - 8, 4);
        EXPECT_EQ(tiles, 0u);
        i64 end;
        std::memcpy(&end, file.data() + 65 + 4 + 5 + 4 + 16 + 4 + 16, 8);
        EXPECT_EQ(end, static_cast<i64>(file.size()));
    }
    {
        // No such value type: nothing sound to write.
        Producer_Volume p;
        Grid* g = make_grid(&p.volume, Grid_Value_Type::FLOAT, {});
        g->value_type = static_cast<Grid_Value_Type>(9);
        bool ok = true;
        write_host(&p.volume, &ok);
        EXPECT_FALSE(ok);
    }
}

TEST_F(Vdb_Grid, SeveralGridsRoundTripAndEndPositionsPointAtTheNextGrid) {
    Producer_Volume p;
    make_grid(&p.volume, Grid_Value_Type::FLOAT, {{0, 0, 0}, {8191, 8191, 8191}}, "a");
    make_grid(&p.volume, Grid_Value_Type::VEC3S_HALF, {{100, 5000, 7}}, "b");
    make_grid(&p.volume, Grid_Value_Type::VEC3S, {{7, 7, 7}, {8, 8, 8}}, "c");
    bool ok = false;
    std::vector<u8> file = write_host(&p.volume, &ok);
    ASSERT_TRUE(ok);
    usize at = 65;
    for (int i = 0; i < 3; i++) {
        Reader_Cursor r{file, at};
        r.str();
        r.str();
        r.at += 4 + 16;
        i64 end = r.get<i64>();
        ASSERT_GT(end, static_cast<i64>(at));
        at = static_cast<usize>(end);
    }
    EXPECT_EQ(at, file.size());
    qam::Volume* back = read_host(file, &ok);
    ASSERT_TRUE(ok) << log_text();
    ASSERT_EQ(back->grid_count, 3u);
    for (int i = 0; i < 3; i++) expect_same_grid(flatten(back->grids[i]), flatten(p.volume.grids[i]), "round trip");
    // Read → write → read: equal again.
    std::vector<u8> again = write_host(back, &ok, "again.vdb");
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::vector<u8>(again.begin() + 57, again.end()), std::vector<u8>(file.begin() + 57, file.end()));
    qam::volume_free_untyped(nullptr, back);
}

TEST_F(Vdb_Grid, AWriteThatFailsStopsThere) {
    Producer_Volume p;
    make_grid(&p.volume, Grid_Value_Type::FLOAT, {{1, 1, 1}});
    for (u64 budget : {70u, 200u, 600u, 5000u, 100000u, 150000u}) {
        qio_test::Fake_Disk disk;
        disk.write_budget = budget;
        qio::Mount* m = mount_fake(&disk, "limited");
        qio::Stream* s = open_on(m, "f", qio::File_Flag::WRITE | qio::File_Flag::CREATE);
        EXPECT_FALSE(qam::volume_write(nullptr, s, &p.volume, 0)) << budget;
        qio::stream_close(s);
        EXPECT_EQ(disk.bytes.size(), budget);
        qio::unmount_unlocked(ctx, m);
    }
}

}  // namespace
