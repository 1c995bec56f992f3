// A mesh export's OBJ and FBX files opened by two outside programs (test-only Debian packages installed
// by tools/install-deps.sh): the 3D suite run in the background with a Python script, and the import
// library's command-line tool. Both must see the job's vertex and face counts and the same positions
// (world coordinates for the suite). The tests skip when a program cannot run.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qam/mesh_formats.h"
#include "qam/qam.h"
#include "qts/qts.h"
#include "relvyn/terrain/export.h"
#include "relvyn/terrain/export_mesh.h"
#include "terrain_fixture.h"

namespace relvyn {
namespace {

struct Command_Run {
    int status = -1;
    std::string output;
};

Command_Run run(const std::string& command) {
    Command_Run r;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    usize n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Writes a 6 × 5 terrain with water (a ramp, the left part under water) through the job and returns
// the scene's meshes' vertex positions and the file's vertex and face counts.
struct Export {
    std::string dir, file;
    std::vector<qam::float4> positions;  // scene coordinates, terrain then water
    i64 triangles = 0;

    bool make(const std::string& extension) {
        char pattern[] = "/tmp/export_oracle_XXXXXX";
        if (!mkdtemp(pattern)) return false;
        dir = pattern;
        file = dir + "/terrain" + extension;
        Export_Item_Mesh item;
        item.size = {6, 5};
        item.meters_per_pixel = 2;
        item.scale = 1;
        item.length_units = nodes::Length_Units::Meters;
        item.terrain_size = {0, 0, 4};
        item.water = true;
        item.water_height = 0.35f;
        std::vector<qam::float4> s0, s1;
        for (u32 y = 0; y < 5; y++) {
            for (u32 x = 0; x < 6; x++) {
                s0.push_back({0, 0, 1, f32(x) / 5 + 0.02f * f32(y)});
                s1.push_back({0.2f, 0.4f, 0.6f, 1});
            }
        }
        item.data[0].assign(reinterpret_cast<const char*>(s0.data()), s0.size() * sizeof(qam::float4));
        item.data[1].assign(reinterpret_cast<const char*>(s1.data()), s1.size() * sizeof(qam::float4));
        item.filename = file;

        // The scene as the job builds it, for the expected numbers.
        core::Virtual_Arena arena;
        if (core::virtual_arena_init(&arena, 1u << 20) != core::Virtual_Arena_Error::None) return false;
        std::string_view reason;
        qam::FBX_Scene* scene = mesh_job_build_scene(&item, core::virtual_arena_allocator(&arena), &reason);
        if (scene) {
            for (i64 m = 0; m < scene->models.data[0].meshes.count; m++) {
                const qam::FBX_Mesh& mesh = scene->models.data[0].meshes.data[m];
                for (i64 i = 0; i < mesh.vertices->positions.count; i++) positions.push_back(mesh.vertices->positions.data[i]);
                triangles += mesh.indices.count / 3;
            }
        }
        core::virtual_arena_destroy(&arena);
        if (!scene) return false;

        terrain_test::Program_Mounts mounts;
        qts::Context tasks;
        qam::Context assets;
        Export_Context ctx;
        if (!qts::init(tasks, 1)) return false;
        const qam::Writer rows[] = {qam::fbx_writer_row(), qam::obj_writer_row()};
        if (!qam::start_up(&assets, &tasks, &qio::global_context(), {}, rows)) return false;
        ctx.qam_ctx = &assets;
        item.ctx = &ctx;
        item.status.store(Export_Status::Writing);
        qts::queue(tasks, write_planet, &item);
        {
            std::unique_lock lock(item.mutex);
            item.cond.wait(lock, [&] { return item.status.load() == Export_Status::Done; });
        }
        qam::fini(&assets);
        qts::fini(tasks);
        return item.mesh_failure.empty();
    }
    ~Export() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

std::vector<std::vector<f64>> tagged(const std::string& output, const std::string& tag) {
    std::vector<std::vector<f64>> rows;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(tag + " ", 0) != 0) continue;
        std::istringstream fields(line.substr(tag.size() + 1));
        std::vector<f64> row;
        f64 v;
        while (fields >> v) row.push_back(v);
        rows.push_back(row);
    }
    return rows;
}

// Whether a read position is one of the export's, within the files' precision.
bool is_export_position(const Export& e, f64 x, f64 y, f64 z) {
    for (const auto& p : e.positions)
        if (std::abs(x - p.x) < 1e-4 && std::abs(y - p.y) < 1e-4 && std::abs(z - p.z) < 1e-4) return true;
    return false;
}

TEST(Export_Mesh_Oracle, TheSuiteOpensTheExportWithItsCountsAndCoordinates) {
    if (run("blender --version >/dev/null 2>&1").status != 0) GTEST_SKIP() << "blender not runnable here";
    for (const char* extension : {".obj", ".fbx"}) {
        SCOPED_TRACE(extension);
        Export e;
        ASSERT_TRUE(e.make(extension));
        const bool fbx = std::string(extension) == ".fbx";
        const std::string script = e.dir + "/oracle.py";
        std::ofstream(script) << "import bpy\n"
                                 "for o in list(bpy.data.objects):\n"
                                 "    bpy.data.objects.remove(o)\n"
                              << (fbx ? "bpy.ops.import_scene.fbx(filepath='" : "bpy.ops.wm.obj_import(filepath='")
                              << e.file << "')\n"
                                 "for o in bpy.context.scene.objects:\n"
                                 "    m = o.data\n"
                                 "    print('counts', len(m.vertices), len(m.polygons))\n"
                                 "    for v in m.vertices:\n"
                                 "        p = o.matrix_world @ v.co\n"
                                 "        print('v', p.x, p.y, p.z)\n";
        const Command_Run r =
            run("blender --background --factory-startup --python-exit-code 3 --python '" + script + "' 2>/dev/null");
        ASSERT_EQ(r.status, 0) << r.output;
        const auto counts = tagged(r.output, "counts");
        // OBJ has no object lines: one object. FBX has a node per mesh: terrain and water.
        ASSERT_EQ(counts.size(), fbx ? 2u : 1u) << r.output;
        i64 vertices = 0, faces = 0;
        for (const auto& c : counts) vertices += i64(c[0]), faces += i64(c[1]);
        EXPECT_EQ(vertices, i64(e.positions.size()));
        EXPECT_EQ(faces, e.triangles);
        const auto vs = tagged(r.output, "v");
        ASSERT_EQ(vs.size(), e.positions.size());
        for (usize i = 0; i < vs.size(); i++) {
            if (fbx) {
                EXPECT_TRUE(is_export_position(e, vs[i][0], vs[i][1], vs[i][2])) << i;
            } else {
                EXPECT_NEAR(vs[i][0], e.positions[i].x, 1e-4) << i;
                EXPECT_NEAR(vs[i][1], e.positions[i].y, 1e-4) << i;
                EXPECT_NEAR(vs[i][2], e.positions[i].z, 1e-4) << i;
            }
        }
    }
}

TEST(Export_Mesh_Oracle, TheImportLibraryReadsTheExportsFaces) {
    if (run("assimp version >/dev/null 2>&1").status != 0) GTEST_SKIP() << "assimp not runnable here";
    for (const char* extension : {".obj", ".fbx"}) {
    SCOPED_TRACE(extension);
    const bool fbx = std::string(extension) == ".fbx";
    Export e;
    ASSERT_TRUE(e.make(extension));
    const std::string dump = e.dir + "/dump.xml";
    const Command_Run r = run("assimp dump '" + e.file + "' '" + dump + "' 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    std::ifstream in(dump);
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    i64 faces = 0;
    for (usize at = 0; (at = xml.find("<Face ", at)) != std::string::npos; at++) faces++;
    EXPECT_EQ(faces, e.triangles);
    // Every position the library read is one of the export's: in the OBJ file's axes (x, z, −y); the
    // FBX file is Z up like the scene.
    i64 read = 0;
    for (usize at = 0; (at = xml.find("<Positions ", at)) != std::string::npos; at++) {
        const usize body = xml.find('>', at) + 1;
        std::istringstream values(xml.substr(body, xml.find("</Positions>", at) - body));
        f64 x, y, z;
        while (values >> x >> y >> z) {
            const bool found = fbx ? is_export_position(e, x, y, z) : is_export_position(e, x, -z, y);
            EXPECT_TRUE(found) << x << " " << y << " " << z;
            read++;
        }
    }
    EXPECT_GT(read, 0);
    }
}

}  // namespace
}  // namespace relvyn
