// Whole-scene mesh writes of 1024 × 1024 and 2048 × 2048 grid meshes with every attribute (positions,
// normals, colours, one UV channel): the binary FBX export with and without zlib-compressed arrays,
// and the OBJ writer row. Reports bytes of file per second, the file size and the process's peak
// resident memory during the benchmark (reset before each).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "context/context.h"
#include "qam/mesh_formats.h"
#include "qio/qio.h"

namespace {

// Builds one grid scene per size and hands it to two writers, timing each: the FBX export goes
// into a sink that only tracks size, the OBJ writer into a file on an in-memory mount. The scene
// is a chain of views and pointers into the grid's own vectors and members, so a grid must stay
// where it was built and its vectors must not grow afterwards. Both benchmarks fetch the grid
// before resetting the peak, so building it is not timed, though its resident memory still counts
// in the peak.
struct Grid {
    std::vector<qam::float4> positions, normals, colors;
    std::vector<qam::float2> uvs;
    std::vector<u32> indices;
    qam::FBX_Vertices vertices{};
    qam::FBX_Mesh mesh{};
    qam::FBX_Model model{};
    qam::FBX_Scene scene{};
    std::string name = "terrain";

    // The side must be at least 2, since u and v divide by side - 1.
    explicit Grid(u32 side) {
        for (u32 y = 0; y < side; y++)
            for (u32 x = 0; x < side; x++) {
                const f32 u = f32(x) / f32(side - 1), v = f32(y) / f32(side - 1);
                positions.push_back({u * 100, v * 100, std::sin(u * 20) * std::cos(v * 13) * 5, 1});
                normals.push_back({0.1f * std::cos(u * 20), 0.1f * std::sin(v * 13), 1, 0});
                colors.push_back({u, v, 0.5f, 1});
                uvs.push_back({u, v});
            }
        for (u32 y = 0; y + 1 < side; y++)
            for (u32 x = 0; x + 1 < side; x++) {
                const u32 i = y * side + x;
                // Two triangles per cell, sharing the edge from i + 1 to i + side. For side 1024
                // the first cell gives 0, 1, 1024 and 1, 1025, 1024; the whole grid has 1023 *
                // 1023 * 6 = 6279174 indices.
                indices.insert(indices.end(), {i, i + 1, i + side, i + 1, i + side + 1, i + side});
            }
        // The views are taken only now, because push_back may move a vector's storage.
        vertices.positions = {positions.data(), i64(positions.size())};
        vertices.normals = {normals.data(), i64(normals.size())};
        vertices.colors = {colors.data(), i64(colors.size())};
        vertices.uvs[0] = {uvs.data(), i64(uvs.size())};
        mesh.vertices = &vertices;
        mesh.indices = {indices.data(), i64(indices.size())};
        mesh.name = {name.data(), i64(name.size())};
        model.meshes = {&mesh, 1};
        scene.models = {&model, 1};
    }
};

// Each grid is built on first use and kept until the process ends. Any side other than 2048 gets
// the 1024 grid, so a new size needs its own branch here.
const Grid& grid(u32 side) {
    if (side == 2048) {
        static const Grid* large = new Grid(2048);
        return *large;
    }
    static const Grid* small = new Grid(1024);
    return *small;
}

// Peak resident memory in bytes since the last reset.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
// The kernel gives VmHWM in units of 1024 bytes: a figure of 2048 yields 2097152. Returns 0 if the
// line is not found.
double peak_bytes() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024;
    return 0;
}

// A sink that keeps nothing but the file's size: the export's own cost, without storage.
struct Sink {
    i64 size = 0;
};
i64 sink_write(void* user, const void*, i64 size, i64 position) {
    auto* s = static_cast<Sink*>(user);
    // The furthest end counts, not the sum of the writes: 100 bytes at 0 and then 4 at 20 leave
    // the size at 100.
    s->size = std::max(s->size, position + size);
    return size;
}
i64 sink_read(void*, void*, i64, i64) { return 0; }
i64 sink_size(void* user) { return static_cast<Sink*>(user)->size; }
const context::Io_Table sink_io{sink_read, sink_write, sink_size, nullptr};

void BM_fbx_export(benchmark::State& state) {
    const Grid& g = grid(u32(state.range(0)));
    const u64 threshold = u64(state.range(1));
    i64 size = 0;
    reset_peak();
    for (auto _ : state) {
        // A new sink for each pass, so the size starts from 0 again.
        Sink sink;
        // The cast relies on both FBX_Scene types having the same memory layout.
        if (!context::fbx_export_with(nullptr, nullptr, &sink_io, &sink, reinterpret_cast<const context::FBX_Scene*>(&g.scene), 0,
                                      threshold)) {
            state.SkipWithError("export failed");
            return;
        }
        size = sink.size;
    }
    // Multiplies the last pass's size, taking every pass to write the same number of bytes.
    state.SetBytesProcessed(size * state.iterations());
    state.counters["file_MB"] = double(size) / 1e6;
    state.counters["peak_MB"] = peak_bytes() / 1e6;
}
BENCHMARK(BM_fbx_export)->ArgNames({"side", "zlib"})->Args({1024, 128})->Args({1024, 0})->Args({2048, 128})->Args({2048, 0})->Unit(benchmark::kSecond);

void BM_obj_write(benchmark::State& state) {
    const Grid& g = grid(u32(state.range(0)));
    qio::Context* ctx = &qio::global_context();
    auto [mem, mounted] = qio::mount_unlocked(ctx, "mem", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE,
                                              &qio::mem_operations, {});
    if (!mounted) {
        state.SkipWithError("no memory mount");
        return;
    }
    i64 size = 0;
    reset_peak();
    for (auto _ : state) {
        auto [s, opened] = qio::stream_open_file_on(ctx, mem, "grid.obj", qio::File_Flag::WRITE | qio::File_Flag::CREATE);
        // The grid is shared between passes and benchmarks, so the writer must leave the scene
        // unchanged despite the const_cast.
        if (!opened || !qam::obj_write(nullptr, s, const_cast<qam::FBX_Scene*>(&g.scene), 0)) {
            state.SkipWithError("write failed");
            return;
        }
        // Read before the stream is closed; the end position stands for the file size.
        size = s->position;
        qio::stream_close(s);
    }
    state.SetBytesProcessed(size * state.iterations());
    state.counters["file_MB"] = double(size) / 1e6;
    state.counters["peak_MB"] = peak_bytes() / 1e6;
    qio::unmount_unlocked(ctx, mem);
}
BENCHMARK(BM_obj_write)->ArgName("side")->Arg(1024)->Arg(2048)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
