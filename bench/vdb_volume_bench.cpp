// Reading and writing a VDB volume: one 256³ fog grid, every voxel active (32768 leaves of 512 floats,
// 64 MiB of values), through a file on the memory mount, so the numbers are the format code's and not
// a disk's.
//   write/raw   volume_write of the grid (the writer's one shape: uncompressed, all values)
//   read/raw    volume_read of that file
//   read/blosc  volume_read of the same grid stored with Blosc (LZ4) chunks, made here once
// Throughput is the file's bytes per second (MB/s in the report as bytes_per_second).
//
// Build with -DRELVYN_BENCH=ON in a Release build directory of its own; the numbers of a sanitized
// build mean nothing.
#include <benchmark/benchmark.h>
#include <blosc.h>

#include <cstring>
#include <vector>

#include "qam/format_vdb.h"
#include "qio/qio.h"

namespace {

constexpr i32 SIDE = 256;

qio::Context* files() {
    static qio::Context* ctx = [] {
        core::context().logger = core::nil_logger();  // the reader's information lines, once per run
        qio::Context* c = &qio::global_context();
        auto [m, ok] = qio::mount_unlocked(c, "mem", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::mem_operations, {});
        if (!ok) std::abort();
        c->mem_mount = m;
        return c;
    }();
    return ctx;
}

qio::Stream* open(std::string_view path, u8 flags) {
    auto [s, ok] = qio::stream_open_file_on(files(), files()->mem_mount, path, flags);
    if (!ok) std::abort();
    return s;
}

// The fog grid: density falling off from the centre, every voxel active.
qam::Volume* make_volume() {
    auto* v = new qam::Volume{};
    qam::volume_init(v);
    qam::Grid* g = qam::grid_init("density", qam::Grid_Value_Type::FLOAT, 0, nullptr);
    g->class_ = qam::Grid_Class::FOG_VOLUME;
    qam::volume_append_grid(v, g);
    qam::Upper_Node* upper = qam::grid_find_node(g, 0, 0, 0);
    for (i32 lx = 0; lx < SIDE / 8; lx++) {
        for (i32 ly = 0; ly < SIDE / 8; ly++) {
            for (i32 lz = 0; lz < SIDE / 8; lz++) {
                u32 u = static_cast<u32>((lx >> 4) * 1024 + (ly >> 4) * 32 + (lz >> 4));
                qam::Lower_Node* lower = qam::node_find_child(g, upper, u);
                u32 l = static_cast<u32>((lx & 15) * 256 + (ly & 15) * 16 + (lz & 15));
                qam::Leaf_Node* leaf = qam::leaf_new(lower, l, g);
                for (u64& w : leaf->value_mask) w = ~u64{0};
                auto* values = reinterpret_cast<f32*>(leaf->data);
                for (u32 n = 0; n < 512; n++) {
                    f32 x = static_cast<f32>(lx * 8 + (n >> 6)) - 128, y = static_cast<f32>(ly * 8 + ((n >> 3) & 7)) - 128,
                        z = static_cast<f32>(lz * 8 + (n & 7)) - 128;
                    f32 d = 1.0f - (x * x + y * y + z * z) / (128.0f * 128.0f * 3.0f);
                    values[n] = d > 0 ? d : 0;
                }
                qam::leaf_update_bbox(leaf, g, lx, ly, lz);
            }
        }
    }
    return v;
}

qam::Volume* volume() {
    static qam::Volume* v = make_volume();
    return v;
}

// Bytes of a file on the memory mount.
std::vector<u8> file_bytes(std::string_view path) {
    qio::Stream* s = open(path, qio::File_Flag::READ);
    auto [bytes, ok] = qio::stream_read_all(s, core::heap_allocator());
    std::vector<u8> out(bytes.begin(), bytes.end());
    core::mem_free(bytes.data(), core::heap_allocator());
    qio::stream_close(s);
    return out;
}

void write_file(std::string_view path, const std::vector<u8>& bytes) {
    qio::Stream* s = open(path, qio::File_Flag::WRITE | qio::File_Flag::CREATE);
    qio::stream_write_full(s, bytes.data(), bytes.size());
    qio::stream_close(s);
}

u64 write_raw(std::string_view path) {
    qio::Stream* s = open(path, qio::File_Flag::WRITE | qio::File_Flag::CREATE);
    if (!qam::volume_write(nullptr, s, volume(), 0)) std::abort();
    u64 size = static_cast<u64>(s->position);
    qio::stream_close(s);
    return size;
}

// The raw file turned into a Blosc one: the compression word set, every value block after a mode
// byte 6 replaced by a compressed chunk. The grid's layout is known: one upper node, its lower
// nodes, their leaves.
std::vector<u8> to_blosc(const std::vector<u8>& raw) {
    std::vector<u8> out;
    usize at = 0;
    auto copy = [&](usize n) {
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    };
    auto u32_at = [&](usize p) {
        u32 v;
        std::memcpy(&v, raw.data() + p, 4);
        return v;
    };
    auto chunk = [&](usize n) {
        std::vector<u8> packed(n + BLOSC_MAX_OVERHEAD);
        int c = blosc_compress_ctx(5, 1, 4, n, raw.data() + at, packed.data(), packed.size(), "lz4", 0, 1);
        i64 size = c;
        u8 b[8];
        std::memcpy(b, &size, 8);
        out.insert(out.end(), b, b + 8);
        out.insert(out.end(), packed.begin(), packed.begin() + c);
        at += n;
    };
    copy(65);
    copy(4 + u32_at(at));  // name
    copy(4 + u32_at(at));  // type
    copy(4 + 24);
    out.insert(out.end(), {4, 0, 0, 0});  // Blosc
    at += 4;
    u32 entries = u32_at(at);
    copy(4);
    for (u32 e = 0; e < entries; e++)
        for (int k = 0; k < 3; k++) copy(4 + u32_at(at));
    copy(4 + 9 + 128 + 4 + 4 + 4 + 4);  // transform, buffer count, background, tiles, child count
    copy(12 + 8192 + 1);
    chunk(32768 * 4);
    const usize lowers = 8, leaves_per_lower = 4096;
    for (usize l = 0; l < lowers; l++) {
        copy(1024 + 1);
        chunk(4096 * 4);
        copy(64 * leaves_per_lower);
    }
    for (usize l = 0; l < lowers * leaves_per_lower; l++) {
        copy(64 + 1);
        chunk(512 * 4);
    }
    return out;
}

void read(benchmark::State& state, std::string_view path, u64 size) {
    for (auto _ : state) {
        qio::Stream* s = open(path, qio::File_Flag::READ);
        qam::Read_Result r = qam::volume_read(nullptr, s, 0);
        qio::stream_close(s);
        if (!r.ok) {
            state.SkipWithError("read failed");
            return;
        }
        auto* v = static_cast<qam::Volume*>(r.data);
        if (v->grids[0]->active_voxel_count != u64{SIDE} * SIDE * SIDE) state.SkipWithError("wrong voxel count");
        qam::volume_free_untyped(nullptr, v);
    }
    state.SetBytesProcessed(static_cast<i64>(state.iterations() * size));
}

void BM_write_raw(benchmark::State& state) {
    u64 size = 0;
    for (auto _ : state) size = write_raw("write.vdb");
    state.SetBytesProcessed(static_cast<i64>(state.iterations() * size));
}

void BM_read_raw(benchmark::State& state) {
    u64 size = write_raw("raw.vdb");
    state.counters["file_MB"] = static_cast<double>(size) / 1e6;
    read(state, "raw.vdb", size);
}

void BM_read_blosc(benchmark::State& state) {
    write_raw("raw.vdb");
    std::vector<u8> blosc = to_blosc(file_bytes("raw.vdb"));
    write_file("blosc.vdb", blosc);
    state.counters["file_MB"] = static_cast<double>(blosc.size()) / 1e6;
    read(state, "blosc.vdb", blosc.size());
}

BENCHMARK(BM_write_raw)->Name("write/raw")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_read_raw)->Name("read/raw")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_read_blosc)->Name("read/blosc")->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
