// The mesh export job on 1024² and 2048² terrains, with and without water, written as OBJ: seconds per
// export (build and write), the arena's bytes (the job's peak mesh memory), the file's size, and the
// water triangles against the 2·(w − 1)·(h − 1) a full grid would take. FBX has no writer row yet.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "qam/mesh_formats.h"
#include "qam/qam.h"
#include "qio/qio.h"
#include "qts/qts.h"
#include "relvyn/terrain/export.h"
#include "relvyn/terrain/export_mesh.h"

namespace {

using relvyn::Export_Item_Mesh;

// A rolling terrain whose lower third is under water: a coast with bays and islands.
void fill(Export_Item_Mesh* item, u32 side, bool water) {
    item->size = {side, side};
    item->meters_per_pixel = 1;
    item->scale = 1;
    item->length_units = relvyn::nodes::Length_Units::Meters;
    item->terrain_size = {0, 0, 500};
    item->water = water;
    item->water_height = 0.4f;
    item->water_color = {0.1f, 0.3f, 0.5f};
    std::vector<qam::float4> s0(usize(side) * side), s1(s0.size());
    for (u32 y = 0; y < side; y++) {
        for (u32 x = 0; x < side; x++) {
            const f32 u = f32(x) / f32(side), v = f32(y) / f32(side);
            const f32 h = 0.5f + 0.25f * std::sin(u * 9.1f) * std::cos(v * 7.3f) + 0.15f * std::sin((u + v) * 23.0f) +
                          0.05f * std::cos(u * 71.0f - v * 53.0f) - 0.2f * (1 - u);
            s0[usize(y) * side + x] = {0, 0, 1, h};
            s1[usize(y) * side + x] = {h, 0.5f, 1 - h, 1};
        }
    }
    item->data[0].assign(reinterpret_cast<const char*>(s0.data()), s0.size() * sizeof(qam::float4));
    item->data[1].assign(reinterpret_cast<const char*>(s1.data()), s1.size() * sizeof(qam::float4));
}

void BM_Export_Mesh(benchmark::State& state) {
    const u32 side = u32(state.range(0));
    const bool water = state.range(1) != 0;
    qio::Context* vfs = &qio::global_context();
    if (!vfs->sys_mount) {
        auto [m, ok] = qio::mount(vfs, "sys", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::sys_operations, {});
        if (ok) vfs->sys_mount = m;
    }
    qts::Context tasks;
    qts::init(tasks, 1);
    qam::Context assets;
    const qam::Writer rows[] = {qam::obj_writer_row()};
    qam::start_up(&assets, &tasks, vfs, {}, rows);
    Export_Item_Mesh item;
    fill(&item, side, water);
    const std::string path = fmt::format("/tmp/export_mesh_bench_{}.obj", getpid());

    usize arena_bytes = 0;
    i64 water_triangles = 0;
    for (auto _ : state) {
        core::Virtual_Arena arena;
        core::virtual_arena_init(&arena, 1u << 20);
        std::string_view reason;
        qam::FBX_Scene* scene = relvyn::mesh_job_build_scene(&item, core::virtual_arena_allocator(&arena), &reason);
        if (!scene) {
            state.SkipWithError("build failed");
            break;
        }
        if (qam::write_file_sync(&assets, path, "OBJ", scene, 1) != qam::Status::COMPLETED) {
            state.SkipWithError("write failed");
            break;
        }
        arena_bytes = arena.total_used;
        if (water) water_triangles = scene->models.data[0].meshes.data[1].indices.count / 3;
        core::virtual_arena_destroy(&arena);
    }
    std::error_code ec;
    state.counters["file_MB"] = f64(std::filesystem::file_size(path, ec)) / 1e6;
    state.counters["arena_MB"] = f64(arena_bytes) / 1e6;
    state.counters["water_tris"] = f64(water_triangles);
    state.counters["grid_tris"] = 2.0 * (side - 1) * (side - 1);
    std::filesystem::remove(path, ec);
    qam::fini(&assets);
    qts::fini(tasks);
}
BENCHMARK(BM_Export_Mesh)
    ->ArgsProduct({{1024, 2048}, {0, 1}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
