// OBJ files exchanged with two outside readers and writers, run as separate programs: a 3D suite run
// in the background with a Python script (`blender`) and an asset-import library's command-line tool
// (`assimp`), both test-only Debian packages installed by tools/install-deps.sh. The tests skip when
// either is missing.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "format_fixture.h"
#include "qam/mesh_formats.h"

namespace {

using qam::float2;
using qam::float4;
using qam_format_test::quote;
using qam_format_test::run_command;

// One face corner as the outside programs see it: position, normal, texture coordinate, colour.
struct Corner {
    f32 p[3] = {}, n[3] = {}, uv[2] = {}, c[4] = {};
};

bool tool_runs(const char* command, std::string* reason) {
    if (run_command(std::string(command) + " >/dev/null 2>&1").status == 0) return true;
    *reason = std::string("not runnable here: ") + command;
    return false;
}

#define REQUIRE_TOOL(command)                                             \
    do {                                                                  \
        std::string reason_;                                              \
        if (!tool_runs(command, &reason_)) GTEST_SKIP() << reason_;       \
    } while (0)

// A mesh over arrays owned by the test.
struct Mesh_Data {
    std::vector<float4> positions, normals, colors;
    std::vector<float2> uvs;
    std::vector<u32> indices;
    qam::FBX_Vertices vertices{};
    qam::FBX_Mesh mesh{};

    qam::FBX_Mesh& build() {
        vertices.positions = {positions.data(), i64(positions.size())};
        vertices.normals = {normals.data(), i64(normals.size())};
        vertices.colors = {colors.data(), i64(colors.size())};
        vertices.uvs[0] = {uvs.data(), i64(uvs.size())};
        mesh.indices = {indices.data(), i64(indices.size())};
        mesh.vertices = &vertices;
        return mesh;
    }
};

void normalize(f32* v) {
    const f32 len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; i++) v[i] /= len;
}

// The scene both outside readers get: a 3 x 2 grid with every attribute, and a second mesh scaled by 2,
// turned a quarter about +Z and moved by (10, 20, 30), with normals and colours. (Vertex colours are
// only kept by the suite's importer when every vertex of the file has them.)
struct Scene {
    Mesh_Data grid, moved;
    std::vector<Corner> expected;  // in world coordinates (+Z up), face corner by face corner

    Scene() {
        for (int y = 0; y < 2; y++) {
            for (int x = 0; x < 3; x++) {
                const f32 fx = f32(x), fy = f32(y);
                grid.positions.push_back({fx, fy * 1.5f, 0.25f * fx * fy, 1});
                grid.normals.push_back({0.1f * fx, -0.2f * fy, 1, 0});
                grid.uvs.push_back({fx / 2, fy});
                grid.colors.push_back({fx / 2, fy, 0.25f, 1});
            }
        }
        grid.indices = {0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4};
        moved.positions = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
        moved.normals = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 1, 1, 0}};
        moved.colors = {{0.125f, 0.5f, 1, 1}, {1, 0.75f, 0, 1}, {0, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}};
        moved.indices = {0, 1, 2, 0, 2, 3};

        for (u32 i : grid.indices) {
            Corner c;
            const float4 p = grid.positions[i], n = grid.normals[i], col = grid.colors[i];
            c.p[0] = p.x, c.p[1] = p.y, c.p[2] = p.z;
            c.n[0] = n.x, c.n[1] = n.y, c.n[2] = n.z;
            normalize(c.n);
            c.uv[0] = grid.uvs[i].x, c.uv[1] = grid.uvs[i].y;
            c.c[0] = col.x, c.c[1] = col.y, c.c[2] = col.z, c.c[3] = 1;
            expected.push_back(c);
        }
        for (u32 i : moved.indices) {
            // A quarter turn about +Z takes (x, y, z) to (-y, x, z).
            Corner c;
            const float4 p = moved.positions[i], n = moved.normals[i], col = moved.colors[i];
            c.p[0] = -2 * p.y + 10, c.p[1] = 2 * p.x + 20, c.p[2] = 2 * p.z + 30;
            c.n[0] = -n.y, c.n[1] = n.x, c.n[2] = n.z;
            normalize(c.n);
            c.c[0] = col.x, c.c[1] = col.y, c.c[2] = col.z, c.c[3] = 1;
            expected.push_back(c);
        }
    }

    std::string write() {
        qam::Obj_Text text;
        qam::Obj_Offsets offsets;
        EXPECT_TRUE(qam::obj_write_mesh(&text, &offsets, grid.build()));
        qam::FBX_Mesh& m = moved.build();
        const f32 s = std::sqrt(0.5f);
        m.transform.scale = {2, 2, 2, 1};
        m.transform.rotation = {0, 0, s, s};
        m.transform.translation = {10, 20, 30, 1};
        EXPECT_TRUE(qam::obj_write_mesh(&text, &offsets, m));
        std::string out(text.view());
        qam::obj_text_free(&text);
        return out;
    }
};

// Runs a Python script in the 3D suite in the background and returns what it printed.
qam_format_test::Command_Result run_blender(const std::string& folder, const std::string& script) {
    const std::string path = folder + "/oracle.py";
    qio_test::write_host_file(path, "import bpy, bmesh, sys\n" + script);
    return run_command("blender --background --factory-startup --python-exit-code 3 --python " + quote(path) +
                       " 2>/dev/null");
}

// The lines of `output` that begin with `tag` and a space, split into numbers.
std::vector<std::vector<f64>> tagged_rows(const std::string& output, const std::string& tag) {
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

class Obj_Oracle : public qam_format_test::Format_Test {};

TEST_F(Obj_Oracle, TheSuiteOpensWrittenMeshesWithTheirAttributes) {
    REQUIRE_TOOL("blender --version");
    Scene scene;
    const std::string file = host("scene.obj");
    qio_test::write_host_file(file, scene.write());
    // World coordinates are matrix_world x co; loop normals are turned by the same matrix.
    const auto r = run_blender(tmp, R"(
for o in list(bpy.data.objects):
    bpy.data.objects.remove(o)
bpy.ops.wm.obj_import(filepath=)" + quote(file) + R"()
objects = list(bpy.context.scene.objects)
print("objects", len(objects))
for o in objects:
    m = o.data
    m.calc_normals_split()
    turn = o.matrix_world.to_3x3()
    uv = m.uv_layers[0].data if m.uv_layers else None
    colors = m.color_attributes[0] if m.color_attributes else None
    for poly in m.polygons:
        for li in poly.loop_indices:
            loop = m.loops[li]
            p = o.matrix_world @ m.vertices[loop.vertex_index].co
            n = (turn @ loop.normal).normalized()
            t = uv[li].uv if uv else (0, 0)
            if colors is None:
                c = (1, 1, 1, 1)
            elif colors.domain == 'POINT':
                c = colors.data[loop.vertex_index].color_srgb
            else:
                c = colors.data[li].color_srgb
            print("corner", *p, *n, *t, *c)
)");
    ASSERT_EQ(r.status, 0) << r.output;
    const auto objects = tagged_rows(r.output, "objects");
    ASSERT_EQ(objects.size(), 1u) << r.output;
    EXPECT_EQ(objects[0][0], 1);  // no object lines: one object
    const auto corners = tagged_rows(r.output, "corner");
    ASSERT_EQ(corners.size(), scene.expected.size()) << r.output;
    for (usize i = 0; i < corners.size(); i++) {
        const Corner& e = scene.expected[i];
        ASSERT_EQ(corners[i].size(), 12u);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(corners[i][k], e.p[k], 1e-5) << "corner " << i;
        for (int k = 0; k < 3; k++) EXPECT_NEAR(corners[i][3 + k], e.n[k], 2e-3) << "corner " << i;
        // The second mesh has no texture coordinates: the grid's channel reads zero there.
        for (int k = 0; k < 2; k++) EXPECT_NEAR(corners[i][6 + k], e.uv[k], 1e-6) << "corner " << i;
        for (int k = 0; k < 4; k++) EXPECT_NEAR(corners[i][8 + k], e.c[k], 1e-3) << "corner " << i;
    }
}

// The numbers of one element of the import library's dump, e.g. all of every <Positions> list.
std::vector<std::vector<f64>> dump_lists(const std::string& xml, const std::string& element) {
    std::vector<std::vector<f64>> lists;
    usize at = 0;
    while ((at = xml.find("<" + element + " ", at)) != std::string::npos) {
        const usize body = xml.find('>', at) + 1;
        const usize end = xml.find("</" + element + ">", body);
        std::istringstream in(xml.substr(body, end - body));
        std::vector<f64> values;
        f64 v;
        while (in >> v) values.push_back(v);
        lists.push_back(values);
        at = end;
    }
    return lists;
}

TEST_F(Obj_Oracle, TheImportLibraryReadsWrittenMeshesWithTheirAttributes) {
    REQUIRE_TOOL("assimp version");
    Scene scene;
    const std::string file = host("scene.obj");
    const std::string dump = host("scene.xml");
    qio_test::write_host_file(file, scene.write());
    const auto r = run_command("assimp dump " + quote(file) + " " + quote(dump) + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string xml = qio_test::read_host_file(dump);
    // The library keeps the file's axes (+Y up): a world point (x, y, z) is (x, z, -y) in the file.
    const auto faces = dump_lists(xml, "Face");
    const auto positions = dump_lists(xml, "Positions");
    const auto normals = dump_lists(xml, "Normals");
    const auto uvs = dump_lists(xml, "TextureCoords");
    const auto colors = dump_lists(xml, "Colors");
    ASSERT_EQ(positions.size(), 1u) << xml;  // one mesh
    ASSERT_EQ(normals.size(), 1u);
    ASSERT_EQ(uvs.size(), 1u);
    ASSERT_EQ(colors.size(), 1u);
    ASSERT_EQ(faces.size() * 3, scene.expected.size());
    for (usize f = 0; f < faces.size(); f++) {
        ASSERT_EQ(faces[f].size(), 3u);
        for (int k = 0; k < 3; k++) {
            const Corner& e = scene.expected[f * 3 + k];
            const usize v = usize(faces[f][k]);
            ASSERT_LT(v * 4 + 3, colors[0].size());
            const f64 p[3] = {positions[0][v * 3], positions[0][v * 3 + 1], positions[0][v * 3 + 2]};
            const f64 n[3] = {normals[0][v * 3], normals[0][v * 3 + 1], normals[0][v * 3 + 2]};
            // The dump prints six decimals.
            EXPECT_NEAR(p[0], e.p[0], 1e-5);
            EXPECT_NEAR(p[1], e.p[2], 1e-5);
            EXPECT_NEAR(p[2], -e.p[1], 1e-5);
            EXPECT_NEAR(n[0], e.n[0], 1e-5);
            EXPECT_NEAR(n[1], e.n[2], 1e-5);
            EXPECT_NEAR(n[2], -e.n[1], 1e-5);
            EXPECT_NEAR(uvs[0][v * 2], e.uv[0], 1e-5);
            EXPECT_NEAR(uvs[0][v * 2 + 1], e.uv[1], 1e-5);
            for (int c = 0; c < 4; c++) EXPECT_NEAR(colors[0][v * 4 + c], e.c[c], 1e-5);
        }
    }
}

TEST_F(Obj_Oracle, FilesTheSuiteWritesReadBackWithTheSameTriangles) {
    REQUIRE_TOOL("blender --version");
    const std::string file = host("from_suite.obj");
    // An icosphere and a hand-made, moved and turned mesh: only triangles, so no triangulation choice
    // stands between the suite's triangles and the file's. Each triangle is printed in the file's axes.
    const auto r = run_blender(tmp, R"(
for o in list(bpy.data.objects):
    bpy.data.objects.remove(o)
bpy.ops.mesh.primitive_ico_sphere_add(subdivisions=1, radius=2, location=(1, 2, 3))
m = bpy.data.meshes.new("fan")
m.from_pydata([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0.5), (-1, 0.5, 0.25)], [], [(0, 1, 2), (0, 2, 3), (0, 3, 4)])
fan = bpy.data.objects.new("fan", m)
fan.location = (-3, 0.5, 2)
fan.rotation_euler = (0.3, -0.2, 1.1)
fan.scale = (1.5, 1, 0.5)
bpy.context.scene.collection.objects.link(fan)
bpy.context.view_layer.update()
bpy.ops.wm.obj_export(filepath=)" + quote(file) + R"(, export_materials=False, export_selected_objects=False)
for o in bpy.context.scene.objects:
    for poly in o.data.polygons:
        row = []
        for vi in poly.vertices:
            p = o.matrix_world @ o.data.vertices[vi].co
            row += [p.x, p.z, -p.y]
        print("triangle", *row)
)");
    ASSERT_EQ(r.status, 0) << r.output;
    auto expected = tagged_rows(r.output, "triangle");
    ASSERT_EQ(expected.size(), 23u) << r.output;  // 20 + 3

    qam::Read_Result read = read_file(qam::obj_read, file);
    ASSERT_TRUE(read.ok);
    auto* s = static_cast<qam::FBX_Scene*>(read.data);
    std::vector<std::vector<f64>> got;
    ASSERT_EQ(s->models.count, 1);
    for (i64 mi = 0; mi < s->models.data[0].meshes.count; mi++) {
        const qam::FBX_Mesh& m = s->models.data[0].meshes.data[mi];
        for (i64 t = 0; t + 2 < m.indices.count; t += 3) {
            std::vector<f64> row;
            for (int k = 0; k < 3; k++) {
                const float4 p = m.vertices->positions.data[m.indices.data[t + k]];
                row.insert(row.end(), {p.x, p.y, p.z});
            }
            got.push_back(row);
        }
    }
    qam::obj_free(nullptr, s);
    EXPECT_EQ(got.size(), expected.size());
    // Each of the suite's triangles matches one read triangle, corner for corner (six decimals in the
    // file); the order of the objects in the file is the suite's own.
    for (const auto& e : expected) {
        bool found = false;
        for (usize g = 0; g < got.size() && !found; g++) {
            bool same = true;
            for (int k = 0; k < 9 && same; k++) same = std::abs(got[g][k] - e[k]) < 2e-5;
            if (same) {
                got.erase(got.begin() + std::ptrdiff_t(g));
                found = true;
            }
        }
        EXPECT_TRUE(found) << "a triangle of the suite is missing: " << e[0] << " " << e[1] << " " << e[2];
    }
}

}  // namespace
