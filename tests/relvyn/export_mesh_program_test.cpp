// Mesh exports end to end: a probe made of the program's own start-up, frames and shutdown opens a
// project with Noise -> Export Mesh (a terrain with water and a colour input) and Planet Noise ->
// Export Mesh, each written as OBJ and FBX, next to Noise -> Export Heightmap as 16-bit RAW, presses
// every Export button once the graph has settled and runs frames until no export is pending. The 3D
// suite (run in the background with a Python script) and the import library's command-line tool read
// the meshes back: counts, terrain vertices against the heights of the RAW file, planet vertices at
// their radius. A second run shuts the program down while a mesh export is writing.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/core.h"
#include "qse/qse.h"
#include "relvyn/nodes/node_export_heightmap.h"
#include "relvyn/nodes/node_export_mesh.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "relvyn/app/app.h"
#include "support/program_run.h"
#include "support/x_display.h"

namespace {

using test_support::Private_Display;
using test_support::Program_Sandbox;

constexpr u32 SIZE = 128;  // terrain texels and meters; planet texels

std::string report(const std::string& err, const std::string& name) {
    std::string found = "<none>";
    for (const std::string& line : test_support::split_lines(err))
        if (line.starts_with(name + " ")) found = line.substr(name.size() + 1);
    return found;
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Lines "tag a b c ..." of a tool's output, split into words.
std::vector<std::vector<std::string>> tagged(const std::string& output, const std::string& tag) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : test_support::split_lines(output)) {
        if (!line.starts_with(tag + " ")) continue;
        std::istringstream in(line.substr(tag.size() + 1));
        std::vector<std::string> row;
        for (std::string w; in >> w;) row.push_back(w);
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> tagged_lines(const std::string& output, const std::string& tag) {
    std::vector<std::string> out;
    for (const std::string& line : test_support::split_lines(output))
        if (line.starts_with(tag + " ")) out.push_back(line);
    return out;
}

struct Project_Files {
    std::string terrain_obj, terrain_fbx, planet_obj, planet_fbx, heights;
};

// The project file: the smallest terrain and planet, the export nodes with absolute file names, every
// mesh in metres at scale 1.
void write_project(graph::Registry& registry, const std::string& path, const std::string& dir, bool with_planet,
                   bool with_heights, Project_Files* files) {
    relvyn::Project* p = relvyn::new_project_with_graph();
    p->settings.terrain_size_in_meters = SIZE;
    p->settings.planet_resolution = SIZE;
    auto add = [&](const char* type) {
        graph::Node* n = graph::new_node(&registry, registry.node_string_type_map.at(type));
        graph::add_node_without_selecting(p->graph, n);
        return n;
    };
    auto link = [&](graph::Node* from, graph::Node* to, usize input) {
        EXPECT_TRUE(graph::link_pin(&registry, from->outputs[0], to->inputs[input]).ok);
    };
    auto mesh_node = [&](graph::Node* height, graph::Node* color, const std::string& file) {
        graph::Node* n = add("Node_Export_Mesh");
        link(height, n, 0);
        if (color) link(color, n, 1);
        auto* m = graph::node_as<relvyn::nodes::Node_Export_Mesh>(n);
        m->filename = file;
        m->length_units = relvyn::nodes::Length_Units::Meters;
        m->scale = 1;
        m->water = true;
        m->water_height = 0.15 * SIZE;  // meters: a shoreline across the hills
        return n;
    };
    files->terrain_obj = dir + "/terrain.obj";
    files->terrain_fbx = dir + "/terrain.fbx";
    files->planet_obj = dir + "/planet.obj";
    files->planet_fbx = dir + "/planet.fbx";
    files->heights = dir + "/heights.r16";
    graph::Node* noise = add("Node_Heightmap_Noise");
    // Hills of a few lattice cells that stay inside the terrain's height.
    auto* hills = graph::node_as<relvyn::nodes::Node_Heightmap_Noise>(noise);
    hills->scale = 64;
    hills->amplitude = 60;
    graph::Node* colorize = add("Node_Color_Colorize");
    mesh_node(noise, colorize, files->terrain_obj);
    mesh_node(noise, colorize, files->terrain_fbx);
    if (with_heights) {
        graph::Node* h = add("Node_Export_Heightmap");
        link(noise, h, 0);
        graph::node_as<relvyn::nodes::Node_Export_Heightmap>(h)->height_filename = files->heights;
    }
    if (with_planet) {
        graph::Node* planet = add("Node_Planet_Heightmap_Noise");
        mesh_node(planet, nullptr, files->planet_obj);
        mesh_node(planet, nullptr, files->planet_fbx);
    }
    qse::Writer w = qse::make_writer(core::heap_allocator());
    relvyn::serialize_project(&w, p);
    const std::span<const u8> bytes = qse::writer_bytes(&w);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    qse::destroy_writer(&w);
    relvyn::delete_project(p);
}

class Export_Mesh_Program : public testing::Test {
protected:
    void SetUp() override {
        relvyn::nodes::register_node_types(&registry);
        relvyn::project_environment() = relvyn::Project_Environment{};
        relvyn::project_environment().registry = &registry;
    }
    void TearDown() override {
        relvyn::project_environment() = relvyn::Project_Environment{};
        graph::registry_fini(&registry);
        core::free_all_temp();
    }
    static void configure(Program_Sandbox& box, const Private_Display& display) {
        box.set_env("DISPLAY", display.name());
        std::ofstream(box.app_dir + "/config.ini") << "[General]\nshow_startup = false\nversion = " << relvyn::version_string() << "\n"
                                                      "[Viewport Render Quality]\nShadows_resolution = _1024m\n"
                                                      "Heightmap_resolution = _1024m\nPreset_Level = Low\n";
    }
    graph::Registry registry;
};

TEST_F(Export_Mesh_Program, TerrainAndPlanetMeshesAreWrittenAndReadBackByTwoOutsidePrograms) {
    Private_Display display(640, 480);
    ASSERT_TRUE(display.ready()) << display.failure();
    Program_Sandbox box(RELVYN_EXPORT_PROBE);
    ASSERT_TRUE(box.ready());
    configure(box, display);
    const std::string project = box.work_dir + "/scene.relvyn";
    Project_Files files;
    write_project(registry, project, box.work_dir, true, true, &files);

    const test_support::Program_Result r = box.run({project}, 900);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(report(r.err, "SETTLED"), "1");
    EXPECT_EQ(report(r.err, "STARTED"), "5");
    EXPECT_EQ(report(r.err, "PENDING"), "0");
    EXPECT_EQ(report(r.err, "EXPORTING"), "0");
    EXPECT_EQ(report(r.err, "CLEARED_BEFORE_FILE"), "0") << "a node's flag cleared before its file existed";
    for (const char* name : {"capture_mesh", "capture_planet_normal", "capture_planet_resample"})
        EXPECT_EQ(r.out.find(std::string("Could not find technique: '") + name + "'"), std::string::npos) << name;
    EXPECT_EQ(r.out.find("failed:"), std::string::npos) << r.out;
    for (const std::string& f : {files.terrain_obj, files.terrain_fbx, files.planet_obj, files.planet_fbx, files.heights})
        ASSERT_TRUE(std::filesystem::exists(f)) << f;

    // The heights the export read back, from the RAW file of the same noise (mirrored left to right).
    const std::string raw = read_file(files.heights);
    ASSERT_EQ(raw.size(), 2u * SIZE * SIZE);
    auto height = [&](u32 x, u32 y) {
        const usize i = 2 * (y * SIZE + (SIZE - 1 - x));
        return f64((u8)raw[i] | (u8)raw[i + 1] << 8) / 65535.0;
    };

    const std::string script = box.work_dir + "/read.py";
    std::ofstream(script) << "import bpy, sys\n"
                             "for path in sys.argv[sys.argv.index('--') + 1:]:\n"
                             "    for o in list(bpy.data.objects):\n"
                             "        bpy.data.objects.remove(o)\n"
                             "    if path.endswith('.fbx'):\n"
                             "        bpy.ops.import_scene.fbx(filepath=path)\n"
                             "    else:\n"
                             "        bpy.ops.wm.obj_import(filepath=path)\n"
                             "    tag = path.rsplit('/', 1)[1]\n"
                             "    for o in bpy.context.scene.objects:\n"
                             "        m = o.data\n"
                             "        print('object', tag, o.name, len(m.vertices), len(m.polygons))\n"
                             "        for v in m.vertices:\n"
                             "            p = o.matrix_world @ v.co\n"
                             "            print('v', tag, o.name, p.x, p.y, p.z)\n";
    const auto suite = display.tool({"blender", "--background", "--factory-startup", "--python-exit-code", "3", "--python",
                                     script, "--", files.terrain_obj, files.terrain_fbx, files.planet_obj, files.planet_fbx},
                                    600);
    if (suite.exit_code == 127) GTEST_SKIP() << "blender not runnable here";
    ASSERT_EQ(suite.exit_code, 0) << suite.out;

    // Objects per file: (vertices, faces) by object name.
    std::map<std::string, std::map<std::string, std::pair<i64, i64>>> objects;
    for (const auto& row : tagged(suite.out, "object"))
        if (row.size() == 4) objects[row[0]][row[1]] = {std::stoll(row[2]), std::stoll(row[3])};
    const i64 n = SIZE;
    // The FBX file keeps one object per mesh: the terrain grid and the water surface.
    ASSERT_EQ(objects["terrain.fbx"].size(), 2u) << [&] {
        std::string all;
        for (const std::string& l : tagged_lines(suite.out, "object")) all += l + "\n";
        return all;
    }();
    EXPECT_EQ(objects["terrain.fbx"]["terrain"], (std::pair<i64, i64>{n * n, 2 * (n - 1) * (n - 1)}));
    const auto water = objects["terrain.fbx"]["water"];
    EXPECT_GT(water.second, 2) << "a shoreline refines the water surface";
    // The OBJ file has no object lines: both meshes arrive as one object.
    ASSERT_EQ(objects["terrain.obj"].size(), 1u);
    EXPECT_EQ(objects["terrain.obj"].begin()->second, (std::pair<i64, i64>{n * n + water.first, 2 * (n - 1) * (n - 1) + water.second}));
    for (const char* planet : {"planet.obj", "planet.fbx"}) {
        ASSERT_EQ(objects[planet].size(), 1u) << planet;
        EXPECT_EQ(objects[planet].begin()->second, (std::pair<i64, i64>{(n + 1) * (n - 1) + 2 * n, 2 * n * (n - 2) + 2 * n}))
            << planet;
    }

    // Terrain vertex (x, y) lies at (-(x - n/2), -(y - n/2), 128 h) in metres, h the read-back height.
    // Chosen vertices: the corners, the middle and a diagonal.
    std::map<std::string, std::map<std::pair<i64, i64>, std::vector<f64>>> grid;  // file -> (x, y) -> z
    for (const auto& row : tagged(suite.out, "v")) {
        if (row.size() != 5 || row[1] == "water" || !row[0].starts_with("terrain")) continue;
        const f64 px = std::stod(row[2]), py = std::stod(row[3]), pz = std::stod(row[4]);
        grid[row[0]][{std::llround(px * 1000), std::llround(py * 1000)}].push_back(pz);
    }
    std::vector<std::pair<u32, u32>> chosen{{0, 0}, {SIZE - 1, 0}, {0, SIZE - 1}, {SIZE - 1, SIZE - 1}, {SIZE / 2, SIZE / 2}};
    for (u32 i = 1; i < SIZE; i += 9) chosen.push_back({i, (i * 7) % SIZE});
    for (const char* file : {"terrain.obj", "terrain.fbx"}) {
        for (const auto& [x, y] : chosen) {
            const f64 px = -(f64(x) - n / 2.0), py = -(f64(y) - n / 2.0);
            const auto it = grid[file].find({std::llround(px * 1000), std::llround(py * 1000)});
            ASSERT_NE(it, grid[file].end()) << file << " has no vertex at " << x << "," << y;
            const f64 want = 128.0 * height(x, y);
            bool found = false;
            for (f64 z : it->second) found = found || std::fabs(z - want) < 2e-3;
            EXPECT_TRUE(found) << file << " vertex " << x << "," << y << ": z " << it->second[0] << ", height " << want;
        }
    }

    // Planet vertices lie at radius 100 (1 + 0.02 h) from the centre, h in [0, 1]; the poles on the axis.
    for (const char* planet : {"planet.obj", "planet.fbx"}) {
        i64 seen = 0, poles = 0;
        for (const auto& row : tagged(suite.out, "v")) {
            if (row.size() != 5 || row[0] != planet) continue;
            const f64 x = std::stod(row[2]), y = std::stod(row[3]), z = std::stod(row[4]);
            const f64 r = std::sqrt(x * x + y * y + z * z);
            ++seen;
            EXPECT_GE(r, 100.0 - 1e-3) << planet;
            EXPECT_LE(r, 102.0 + 1e-3) << planet;
            // The suite turns the OBJ file's Y-up axes back in single precision.
            poles += std::fabs(x) < 1e-4 && std::fabs(y) < 1e-4;
        }
        EXPECT_EQ(seen, (n + 1) * (n - 1) + 2 * n) << planet;
        EXPECT_EQ(poles, 2 * n) << planet;
    }

    // The import library reads the same faces.
    for (const auto& [file, faces] : std::vector<std::pair<std::string, i64>>{
             {files.terrain_obj, 2 * (n - 1) * (n - 1) + water.second},
             {files.terrain_fbx, 2 * (n - 1) * (n - 1) + water.second},
             {files.planet_obj, 2 * n * (n - 2) + 2 * n},
             {files.planet_fbx, 2 * n * (n - 2) + 2 * n}}) {
        const std::string dump = file + ".xml";
        const auto a = display.tool({"assimp", "dump", file, dump}, 300);
        if (a.exit_code == 127) GTEST_SKIP() << "assimp not runnable here";
        ASSERT_EQ(a.exit_code, 0) << a.out;
        const std::string xml = read_file(dump);
        i64 read = 0;
        for (usize at = 0; (at = xml.find("<Face ", at)) != std::string::npos; at++) read++;
        EXPECT_EQ(read, faces) << file;
    }
}

TEST_F(Export_Mesh_Program, ShutdownWhileAMeshExportWritesFinishesItsFile) {
    Private_Display display(640, 480);
    ASSERT_TRUE(display.ready()) << display.failure();
    Program_Sandbox box(RELVYN_EXPORT_PROBE);
    ASSERT_TRUE(box.ready());
    configure(box, display);
    box.set_env("RELVYN_PROBE_SHUTDOWN_WHILE_WRITING", "1");
    const std::string project = box.work_dir + "/scene.relvyn";
    Project_Files files;
    write_project(registry, project, box.work_dir, false, false, &files);

    const test_support::Program_Result r = box.run({project}, 600);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(report(r.err, "STARTED"), "2");
    ASSERT_EQ(report(r.err, "WRITING_AT_SHUTDOWN"), "1") << r.err;
    // The shutdown waited for the writing job: its file is whole.
    bool written = false;
    for (const std::string& f : {files.terrain_obj, files.terrain_fbx}) {
        if (!std::filesystem::exists(f)) continue;
        written = true;
        EXPECT_GT(std::filesystem::file_size(f), 0u) << f;
    }
    EXPECT_TRUE(written);
    EXPECT_EQ(r.err.find("ERROR: AddressSanitizer"), std::string::npos) << r.err;
}

}  // namespace
