// OBJ text of a 1024 × 1024 grid mesh: writing one mesh's lines and reading the file back, in bytes
// of OBJ text per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "qam/mesh_formats.h"
#include "qio/qio.h"

namespace {

constexpr u32 side = 1024;

// The mesh points at this object's own vertices member and at the storage of its vectors, so a
// Grid has to stay where it was built: a copy's mesh would still point into the first one.
struct Grid {
    std::vector<qam::float4> positions, normals;
    std::vector<qam::float2> uvs;
    std::vector<u32> indices;
    qam::FBX_Vertices vertices{};
    qam::FBX_Mesh mesh{};

    Grid() {
        for (u32 y = 0; y < side; y++)
            for (u32 x = 0; x < side; x++) {
                // Dividing by side - 1 makes the last column and row land exactly on 1: x = 1023
                // gives u = 1 and a position of 100.
                const f32 u = f32(x) / (side - 1), v = f32(y) / (side - 1);
                positions.push_back({u * 100, v * 100, std::sin(u * 20) * std::cos(v * 13) * 5, 1});
                normals.push_back({0, 0, 1, 0});
                uvs.push_back({u, v});
            }
        for (u32 y = 0; y + 1 < side; y++)
            for (u32 x = 0; x + 1 < side; x++) {
                const u32 i = y * side + x;
                // Two triangles a cell, sharing the diagonal from i + 1 to i + side: cell 0 gives
                // 0, 1, 1024 and 1, 1025, 1024. The whole grid has 1023 * 1023 * 6 = 6279174
                // indices.
                indices.insert(indices.end(), {i, i + 1, i + side, i + 1, i + side + 1, i + side});
            }
        // Pointers are taken only once the vectors are full, since a push_back that reallocates
        // would leave them dangling.
        vertices.positions = {positions.data(), i64(positions.size())};
        vertices.normals = {normals.data(), i64(normals.size())};
        vertices.uvs[0] = {uvs.data(), i64(uvs.size())};
        mesh.vertices = &vertices;
        mesh.indices = {indices.data(), i64(indices.size())};
    }
};

// Built on the first call and kept until the process ends, so both benchmarks share one mesh.
const Grid& grid() {
    static const Grid* g = new Grid();
    return *g;
}

void BM_obj_write_mesh(benchmark::State& state) {
    u64 bytes = 0;
    for (auto _ : state) {
        qam::Obj_Text text;
        qam::Obj_Offsets offsets;
        benchmark::DoNotOptimize(qam::obj_write_mesh(&text, &offsets, grid().mesh));
        bytes += text.size;
        qam::obj_text_free(&text);
    }
    state.SetBytesProcessed(i64(bytes));
}
BENCHMARK(BM_obj_write_mesh)->Unit(benchmark::kMillisecond);

void BM_obj_read(benchmark::State& state) {
    qam::Obj_Text text;
    qam::Obj_Offsets offsets;
    qam::obj_write_mesh(&text, &offsets, grid().mesh);
    qio::Context* ctx = &qio::global_context();
    auto [mem, mounted] = qio::mount_unlocked(ctx, "mem", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE,
                                              &qio::mem_operations, {});
    if (!mounted) {
        state.SkipWithError("no memory mount");
        return;
    }
    auto [w, opened] = qio::stream_open_file_on(ctx, mem, "grid.obj", qio::File_Flag::WRITE | qio::File_Flag::CREATE);
    if (!opened || !qio::stream_write_all(w, {reinterpret_cast<const u8*>(text.data), text.size})) {
        state.SkipWithError("cannot store the text");
        return;
    }
    // Closed before the loop opens the same file for reading.
    qio::stream_close(w);
    for (auto _ : state) {
        auto [s, ok] = qio::stream_open_file_on(ctx, mem, "grid.obj", qio::File_Flag::READ);
        qam::Read_Result r = qam::obj_read(nullptr, s, 0);
        benchmark::DoNotOptimize(r.ok);
        qam::obj_free(nullptr, r.data);
        qio::stream_close(s);
    }
    state.SetBytesProcessed(i64(text.size) * state.iterations());
    qam::obj_text_free(&text);
    // The library may call this function several times to settle the iteration count, and each
    // call mounts "mem" again.
    qio::fini(ctx);
}
BENCHMARK(BM_obj_read)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
