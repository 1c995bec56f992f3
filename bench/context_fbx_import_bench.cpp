// FBX mesh import of a 1024 × 1024 grid (1023² quads with normals and UVs by polygon vertex) from a
// binary document in memory: seconds per import and the process's peak resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "../tests/context/fbx_builder.h"
#include "context/import.h"

namespace {

// Builds a binary FBX document of one wavy grid mesh once, then times how long the importer takes
// to turn it into a scene and free it. The document lives in a byte vector, and a small table of
// callbacks lets the importer read that vector as if it were a file. Building stays outside the
// timed loop, so only import and free count towards the seconds.
constexpr int side = 1024;

std::vector<std::uint8_t> grid_document() {
    using fbx_test::Node;
    std::vector<double> points, polygons, normals, uvs, uv_index;
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            // Dividing by side - 1 makes the last column and row reach exactly 1: x = 1023 gives u
            // = 1 and a position of 100.
            const double u = double(x) / (side - 1), v = double(y) / (side - 1);
            points.insert(points.end(), {u * 100, v * 100, std::sin(u * 20) * std::cos(v * 13) * 5});
            uvs.insert(uvs.end(), {u, v});
        }
    for (int y = 0; y + 1 < side; y++)
        for (int x = 0; x + 1 < side; x++) {
            const int i = y * side + x;
            const int corners[4] = {i, i + 1, i + side + 1, i + side};
            for (int c = 0; c < 4; c++) {
                // FBX marks the last corner of a polygon by storing -index - 1. The first quad has
                // corners 0, 1, 1025, 1024 and is stored as 0, 1, 1025, -1025; without the
                // negative entry the reader could not tell where a polygon ends.
                polygons.push_back(c == 3 ? -corners[c] - 1 : corners[c]);
                normals.insert(normals.end(), {0, 0, 1});
                // The UV index keeps the plain corner number, since UVs were pushed in the same
                // order as points and need no end marker.
                uv_index.push_back(corners[c]);
            }
        }
    Node settings("GlobalSettings");
    settings.child(Node("Properties70")
                       .child(Node("P").s("UpAxis").s("int").s("Integer").s("").i(2))
                       .child(Node("P").s("FrontAxis").s("int").s("Integer").s("").i(1))
                       .child(Node("P").s("FrontAxisSign").s("int").s("Integer").s("").i(-1)));
    Node geometry("Geometry");
    // The length is explicit because the name holds a zero byte, where a plain C string would
    // stop: 4 + 2 + 8 = 14. The model's name below follows the same count, 4 + 2 + 5 = 11.
    geometry.l(10).s(std::string("Grid\0\1Geometry", 14)).s("Mesh");
    geometry.child(Node("Vertices").array('d', points, true));
    geometry.child(Node("PolygonVertexIndex").array('i', polygons, true));
    geometry.child(Node("LayerElementNormal")
                       .i(0)
                       .child(Node("MappingInformationType").s("ByPolygonVertex"))
                       .child(Node("ReferenceInformationType").s("Direct"))
                       .child(Node("Normals").array('d', normals, true)));
    geometry.child(Node("LayerElementUV")
                       .i(0)
                       .child(Node("MappingInformationType").s("ByPolygonVertex"))
                       .child(Node("ReferenceInformationType").s("IndexToDirect"))
                       .child(Node("UV").array('d', uvs, true))
                       .child(Node("UVIndex").array('i', uv_index, true)));
    Node model("Model");
    model.l(20).s(std::string("Grid\0\1Model", 11)).s("Mesh");
    Node objects("Objects");
    objects.child(geometry).child(model);
    Node connections("Connections");
    // Links run child to parent by id: geometry 10 to model 20, then model 20 to the scene root,
    // id 0. These ids must match the ones given to the two nodes above.
    connections.child(Node("C").s("OO").l(10).l(20)).child(Node("C").s("OO").l(20).l(0));
    return fbx_test::document(7400, {settings, objects, connections});
}

struct File {
    std::vector<std::uint8_t> bytes;
};
std::int64_t file_read(void* user, void* buffer, std::int64_t size, std::int64_t position) {
    auto* file = static_cast<File*>(user);
    // The negative test comes first, because the unsigned cast would turn -1 into a huge offset. A
    // read at or past the end yields 0 bytes.
    if (position < 0 || std::uint64_t(position) >= file->bytes.size()) return 0;
    // A read across the end is cut short: 64 bytes asked at position 990 of 1000 return 10.
    const std::int64_t count = std::min<std::int64_t>(size, std::int64_t(file->bytes.size()) - position);
    std::memcpy(buffer, file->bytes.data() + position, std::size_t(count));
    return count;
}
std::int64_t file_write(void*, const void*, std::int64_t, std::int64_t) { return 0; }
std::int64_t file_size(void* user) { return std::int64_t(static_cast<File*>(user)->bytes.size()); }
const context::Io_Table io{file_read, file_write, file_size, nullptr};

void BM_fbx_import_grid(benchmark::State& state) {
    File file{grid_document()};
    std::int64_t vertices = 0;
    for (auto _ : state) {
        context::FBX_Scene* scene = context::fbx_import(nullptr, nullptr, &io, &file, 0x1f);
        if (!scene || scene->models.data[0].meshes.count != 1) {
            state.SkipWithError("the import failed");
            context::fbx_free_scene(scene);
            return;
        }
        vertices = scene->models.data[0].meshes.data[0].vertices->positions.count;
        context::fbx_free_scene(scene);
    }
    rusage usage{};
    // On Linux ru_maxrss is in kilobytes and is the peak of the whole process so far, so it also
    // covers the building of the document.
    getrusage(RUSAGE_SELF, &usage);
    state.counters["vertices"] = double(vertices);
    state.counters["document_MB"] = double(file.bytes.size()) / 1e6;
    state.counters["peak_RSS_MB"] = double(usage.ru_maxrss) / 1024;
}
BENCHMARK(BM_fbx_import_grid)->Unit(benchmark::kSecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
