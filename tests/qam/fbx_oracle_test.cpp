// Scenes written by the "FBX" and "OBJ" writer rows, opened by two outside programs run as separate
// processes: a 3D suite run in the background with a Python script (`blender`) and an asset-import
// library's command-line tool (`assimp`), test-only Debian packages installed by
// tools/install-deps.sh. The tests skip when either is missing.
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

// Both output streams are dropped and only the exit status counts, so a missing program simply
// gives false and the test can skip.
bool tool_runs(const char* command) { return run_command(std::string(command) + " >/dev/null 2>&1").status == 0; }

// One mesh over arrays owned by the test.
struct Mesh_Data {
    // The attribute arrays run parallel to `positions`, one entry per vertex. An array left empty
    // reaches the scene with a count of 0, which is how a mesh goes without that attribute.
    std::string name;
    std::vector<float4> positions, normals, colors;
    std::vector<float2> uvs[4];
    std::vector<u32> indices;
    qam::FBX_Transform transform;
};

// A host-built scene of one model, with a camera and a light the writers leave out.
struct Scene_Data {
    // The scene only views these arrays: records point into `vertices`, and both view the storage
    // of `meshes`. The Scene_Data therefore has to outlive each use of the scene it returns.
    std::vector<Mesh_Data> meshes;
    std::vector<qam::FBX_Vertices> vertices;
    std::vector<qam::FBX_Mesh> records;
    qam::FBX_Model model{};
    qam::FBX_Camera camera{};
    qam::FBX_Light light{};
    qam::FBX_Scene scene{};

    // Call it once the meshes are final. The views keep the addresses and counts of this moment,
    // so resizing an array or adding a mesh afterwards needs another build.
    qam::FBX_Scene* build(qam::FBX_Units units) {
        // Both arrays get their full size before the loop, because each record stores the address
        // of its entry in `vertices` and later growth would move those entries.
        vertices.resize(meshes.size());
        records.resize(meshes.size());
        for (usize k = 0; k < meshes.size(); k++) {
            Mesh_Data& m = meshes[k];
            qam::FBX_Vertices& v = vertices[k];
            v.positions = {m.positions.data(), i64(m.positions.size())};
            v.normals = {m.normals.data(), i64(m.normals.size())};
            v.colors = {m.colors.data(), i64(m.colors.size())};
            for (int c = 0; c < 4; c++) v.uvs[c] = {m.uvs[c].data(), i64(m.uvs[c].size())};
            records[k].name = {m.name.data(), i64(m.name.size())};
            records[k].indices = {m.indices.data(), i64(m.indices.size())};
            records[k].vertices = &v;
            records[k].transform = m.transform;
        }
        model.meshes = {records.data(), i64(records.size())};
        scene.models = {&model, 1};
        scene.cameras = {&camera, 1};
        scene.lights = {&light, 1};
        scene.units = units;
        return &scene;
    }
};

// A unit square in z = 0 with (1, 1, 1) as its fourth corner, every attribute (UV channels 0 and 2),
// moved by (1, 2, 3) and scaled by 2 when `moved`.
Mesh_Data square(const char* name, bool moved) {
    Mesh_Data m;
    m.name = name;
    m.positions = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 1, 1}, {0, 1, 0, 1}};
    // The normals are given, not derived: the first triangle's own normal points along (0, -1, 1),
    // so a reader that recomputed them would not report (0, 0, 1). The third has length 2, which
    // leaves its direction unchanged.
    m.normals = {{0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 2, 0}, {0, 0, 1, 0}};
    m.colors = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {0.25f, 0.5f, 0.75f, 1}};
    m.uvs[0] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Channel 1 stays empty between two filled ones, so a writer has to step over the gap and
    // still deliver both channels.
    m.uvs[2] = {{0.5f, 0}, {1, 0.5f}, {0.5f, 1}, {0, 0.5f}};
    // Two triangles share the edge from 0 to 2, so those two vertices are each used twice and a
    // mesh of four vertices has six corners.
    m.indices = {0, 1, 2, 0, 2, 3};
    if (moved) {
        m.transform.translation = {1, 2, 3, 0};
        m.transform.scale = {2, 2, 2, 1};
    }
    return m;
}

// The lines of `output` that begin with `tag` and a space, without the tag.
std::vector<std::string> tagged(const std::string& output, const std::string& tag) {
    // Tools print lines of their own between the script's rows; the tag separates them. For the
    // tag "object", the line "object terrain MESH" gives "terrain MESH".
    std::vector<std::string> rows;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(tag + " ", 0) == 0) rows.push_back(line.substr(tag.size() + 1));
    return rows;
}
// Reading ends at the first word that is not a number, so callers check the count before they
// index the row.
std::vector<f64> numbers(const std::string& row) {
    std::istringstream in(row);
    std::vector<f64> out;
    f64 v;
    while (in >> v) out.push_back(v);
    return out;
}

class Mesh_Oracle : public qam_format_test::Format_Test {
protected:
    // Writes the scene through a row's write procedure into a host file.
    bool write(qam::Write_Proc proc, qam::FBX_Scene* scene, const std::string& path) {
        auto [s, ok] = qio::stream_open_file_on(ctx, ctx->sys_mount, path, qio::File_Flag::WRITE | qio::File_Flag::CREATE);
        EXPECT_TRUE(ok) << path;
        if (!ok) return false;
        const bool written = proc(nullptr, s, scene, 0);
        // The close stands first in the condition, so it runs even when the writer failed, and a
        // failing close also makes the result false.
        return qio::stream_close(s) && written;
    }

    qam_format_test::Command_Result blender(const std::string& script) {
        const std::string path = host("oracle.py");
        // The factory scene's objects are removed before the test's own script runs, so the
        // objects it lists are the imported ones.
        qio_test::write_host_file(path, "import bpy\nfor o in list(bpy.data.objects):\n    bpy.data.objects.remove(o)\n" + script);
        // By default the suite exits with 0 after a script raises an exception. The exit code
        // option turns that into status 3, which the callers' status checks catch.
        return run_command("blender --background --factory-startup --python-exit-code 3 --python " + quote(path) +
                           " 2>/dev/null");
    }
};

TEST_F(Mesh_Oracle, TheSuiteOpensWrittenFbxWithNamesTransformsAttributesAndUnits) {
    if (!tool_runs("blender --version")) GTEST_SKIP() << "blender is not runnable here";
    Scene_Data d;
    // Two meshes share a name on purpose. The third is expected back as "water (1)", whereas the
    // suite's own renaming would append ".001", so the names already differ in the file.
    d.meshes = {square("terrain", true), square("water", false), square("water", false)};
    const std::string file = host("scene.fbx");
    ASSERT_TRUE(write(qam::fbx_write, d.build(qam::FBX_Units::Feet), file));
    // The factory scene's own camera and light data stay: the counts before and after must agree.
    const auto r = blender(R"(counts = lambda: (len(bpy.data.cameras), len(bpy.data.lights), len(bpy.data.armatures), len(bpy.data.actions))
before = counts()
bpy.ops.import_scene.fbx(filepath=)" + quote(file) + R"()
print("counts", *before, *counts())
for o in bpy.context.scene.objects:
    print("object", o.name, o.type)
    m = o.data
    m.calc_normals_split()
    print("uvs", *[l.name for l in m.uv_layers])
    turn = o.matrix_world.to_3x3()
    colors = m.color_attributes[0] if m.color_attributes else None
    for poly in m.polygons:
        for li in poly.loop_indices:
            loop = m.loops[li]
            p = o.matrix_world @ m.vertices[loop.vertex_index].co
            n = (turn @ loop.normal).normalized()
            c = colors.data[li if colors.domain == 'CORNER' else loop.vertex_index].color_srgb if colors else (9, 9, 9, 9)
            print("corner", loop.vertex_index, *p, *n, *c)
)");
    ASSERT_EQ(r.status, 0) << r.output;
    // The row has the four counts from before the import followed by the four after it, so entry k
    // is compared with entry k + 4. A camera or light written to the file would raise its count.
    const std::vector<f64> counts = numbers(tagged(r.output, "counts").at(0));
    ASSERT_EQ(counts.size(), 8u);
    for (int k = 0; k < 4; k++) EXPECT_EQ(counts[usize(k)], counts[usize(k) + 4]) << "kind " << k << "\n" << r.output;
    const auto objects = tagged(r.output, "object");
    ASSERT_EQ(objects.size(), 3u) << r.output;
    // The suite lists objects by name.
    EXPECT_EQ(objects[0], "terrain MESH");
    EXPECT_EQ(objects[1], "water MESH");
    EXPECT_EQ(objects[2], "water (1) MESH");
    for (const std::string& uvs : tagged(r.output, "uvs")) EXPECT_TRUE(uvs == "uv uv" || uvs == "uv uv.001") << uvs;

    // The terrain's corners: in metres, (2 p + (1, 2, 3)) feet.
    const auto corners = tagged(r.output, "corner");
    // Three objects of two triangles with three corners each: 3 * 2 * 3 = 18. The terrain is
    // listed first, so its corners are rows 0 to 5.
    ASSERT_EQ(corners.size(), 18u) << r.output;
    const Mesh_Data terrain = square("terrain", true);
    for (usize i = 0; i < 6; i++) {
        const std::vector<f64> c = numbers(corners[i]);
        // One vertex index, then position at 1, normal at 4 and colour at 7: 1 + 3 + 3 + 4 = 11.
        ASSERT_EQ(c.size(), 11u);
        // The corner is matched to its source by vertex index, so the order of corners within a
        // polygon does not matter. The bound is checked before the index is used on the four
        // positions.
        const usize v = usize(c[0]);
        ASSERT_LT(v, 4u);
        const float4 p = terrain.positions[v];
        // Scale comes first, then translation, then 0.3048 metres to the foot. Vertex 1 at (1, 0,
        // 0) becomes (3, 2, 3) feet, or (0.9144, 0.6096, 0.9144) metres.
        const f64 expected[3] = {(2 * p.x + 1) * 0.3048, (2 * p.y + 2) * 0.3048, (2 * p.z + 3) * 0.3048};
        for (int k = 0; k < 3; k++) EXPECT_NEAR(c[1 + k], expected[k], 1e-5) << "corner " << i;
        // The scale is uniform and there is no rotation, so the expected normal stays (0, 0, 1),
        // the third of the vertex with length 2 included.
        for (int k = 0; k < 3; k++) EXPECT_NEAR(c[4 + k], k == 2 ? 1 : 0, 1e-4) << "corner " << i;
        const float4 col = terrain.colors[v];
        const f64 expected_color[4] = {col.x, col.y, col.z, col.w};
        // The suite keeps colours as bytes.
        for (int k = 0; k < 4; k++) EXPECT_NEAR(c[7 + k], expected_color[k], 1.0 / 255) << "corner " << i;
    }
    // The vertex (1, 1, 1) ends at (3, 4, 5) feet.
    bool seen = false;
    // Repeats the check with literal numbers, independent of the formula above: 2 * 1 + 1 = 3, 2 *
    // 1 + 2 = 4, 2 * 1 + 3 = 5. `seen` makes the test fail if no row has vertex 2.
    for (usize i = 0; i < 6; i++) {
        const std::vector<f64> c = numbers(corners[i]);
        if (c[0] == 2) {
            seen = true;
            EXPECT_NEAR(c[1], 3 * 0.3048, 1e-5);
            EXPECT_NEAR(c[2], 4 * 0.3048, 1e-5);
            EXPECT_NEAR(c[3], 5 * 0.3048, 1e-5);
        }
    }
    EXPECT_TRUE(seen);
}

TEST_F(Mesh_Oracle, TheImportLibraryReadsWrittenFbxWithItsUnitAndChannels) {
    if (!tool_runs("assimp version")) GTEST_SKIP() << "assimp is not runnable here";
    // The factor is the number of centimetres in one unit, so a foot gives 30.48 and a metre 100.
    // Values 9 and 0 are both expected to be written as 100.
    struct Case {
        i32 units;
        const char* factor;
    } cases[] = {{5, "30.48"}, {9, "100"}, {0, "100"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        Scene_Data d;
        d.meshes = {square("terrain", true), square("water", false)};
        const std::string file = host("scene.fbx"), dump = host("scene.xml");
        ASSERT_TRUE(write(qam::fbx_write, d.build(qam::FBX_Units(c.units)), file));
        // Error output is merged into the captured text, so a failing run shows its reason in the
        // assertion message.
        const auto r = run_command("assimp dump " + quote(file) + " " + quote(dump) + " 2>&1");
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string xml = qio_test::read_host_file(dump);
        // The dump has no scene metadata; the library's own text export carries the factor it read.
        const std::string text = host("back.fbx");
        const auto e = run_command("assimp export " + quote(file) + " " + quote(text) + " -ffbxa 2>&1");
        ASSERT_EQ(e.status, 0) << e.output;
        const std::string back = qio_test::read_host_file(text);
        // The start of the property line in the text export, up to the point where its value
        // follows.
        const std::string key = "\"UnitScaleFactor\", \"double\", \"Number\", \"\", ";
        const usize unit = back.find(key);
        ASSERT_NE(unit, std::string::npos) << back;
        // One character more than the factor is compared, and it must be the line end; otherwise
        // "100" would also accept "1000" or "100.5".
        EXPECT_EQ(back.substr(unit + key.size(), std::string(c.factor).size() + 1), std::string(c.factor) + "\n");
        const usize terrain = xml.find("terrain"), water = xml.find("water");
        EXPECT_NE(terrain, std::string::npos);
        EXPECT_LT(terrain, water);
        // Two meshes, each with two texture-coordinate channels, normals and colours.
        usize channels = 0;
        // Stepping one past each match keeps `find` from returning the same one forever.
        for (usize at = 0; (at = xml.find("<TextureCoords ", at)) != std::string::npos; at++) channels++;
        EXPECT_EQ(channels, 4u) << xml;
        EXPECT_NE(xml.find("<Normals "), std::string::npos);
        EXPECT_NE(xml.find("<Colors "), std::string::npos);
        // The corner reads (3, 4, 5) whatever the unit, so the unit travels in the scale factor
        // alone and the coordinates are not multiplied by it.
        EXPECT_NE(xml.find(" 3.000000  4.000000  5.000000\n"), std::string::npos) << "the moved corner";
    }
}

TEST_F(Mesh_Oracle, WrittenObjReadsBackWithTheSameTriangles) {
    Scene_Data d;
    d.meshes = {square("terrain", true), square("water", false)};
    // The second mesh becomes a single triangle with one UV channel. Its last vertex leaves each
    // parallel array alike, and the new indices no longer refer to it. This has to happen before
    // build takes its views.
    d.meshes[1].positions.pop_back();
    d.meshes[1].normals.pop_back();
    d.meshes[1].colors.pop_back();
    d.meshes[1].uvs[0].pop_back();
    d.meshes[1].uvs[2].clear();
    d.meshes[1].indices = {0, 1, 2};
    const std::string file = host("scene.obj");
    ASSERT_TRUE(write(qam::obj_write, d.build(qam::FBX_Units::Meters), file));
    // Each triangle in the scene's coordinates after the transform.
    std::vector<std::vector<f64>> expected;
    // One row of nine numbers per triangle, in mesh order: two from the terrain and one from the
    // water. The terrain's first is (1, 2, 3), (3, 2, 3), (3, 4, 5).
    for (const Mesh_Data& m : d.meshes) {
        for (usize t = 0; t < m.indices.size(); t += 3) {
            std::vector<f64> row;
            for (int k = 0; k < 3; k++) {
                const float4 p = m.positions[m.indices[t + usize(k)]];
                // The x component serves for all three axes, since square uses uniform scales
                // only.
                const f64 s = m.transform.scale.x;
                row.insert(row.end(), {s * p.x + m.transform.translation.x, s * p.y + m.transform.translation.y,
                                       s * p.z + m.transform.translation.z});
            }
            expected.push_back(row);
        }
    }

    // The program's own reader.
    qam::Read_Result read = read_file(qam::obj_read, file);
    ASSERT_TRUE(read.ok);
    auto* s = static_cast<qam::FBX_Scene*>(read.data);
    std::vector<std::vector<f64>> got;
    for (i64 mi = 0; mi < s->models.data[0].meshes.count; mi++) {
        const qam::FBX_Mesh& m = s->models.data[0].meshes.data[mi];
        for (i64 t = 0; t + 2 < m.indices.count; t += 3) {
            std::vector<f64> row;
            for (int k = 0; k < 3; k++) {
                // No transform is applied to what was read: the comparison expects the file's
                // positions to have it worked in already.
                const float4 p = m.vertices->positions.data[m.indices.data[t + k]];
                row.insert(row.end(), {p.x, p.y, p.z});
            }
            got.push_back(row);
        }
    }
    // The rows in `got` are copies, so the scene can be released before they are compared.
    qam::obj_free(nullptr, s);
    // The reader keeps the file's axes: a scene point (x, y, z) is (x, z, -y) there.
    ASSERT_EQ(got.size(), expected.size());
    for (usize t = 0; t < got.size(); t++) {
        // k steps from point to point. The scene point (3, 4, 5) must come back as (3, 5, -4), so
        // y is compared with the expected z, and z with the negated y.
        for (usize k = 0; k < 9; k += 3) {
            EXPECT_NEAR(got[t][k], expected[t][k], 1e-5) << "triangle " << t;
            EXPECT_NEAR(got[t][k + 1], expected[t][k + 2], 1e-5) << "triangle " << t;
            EXPECT_NEAR(got[t][k + 2], -expected[t][k + 1], 1e-5) << "triangle " << t;
        }
    }

    // The suite: the same triangles in world coordinates.
    if (!tool_runs("blender --version")) GTEST_SKIP() << "blender is not runnable here";
    // The suite's importer turns the axes back and `matrix_world` includes that turn, so these
    // triangles are compared with no swap.
    const auto r = blender("bpy.ops.wm.obj_import(filepath=" + quote(file) + R"()
for o in bpy.context.scene.objects:
    for poly in o.data.polygons:
        print("triangle", *[c for vi in poly.vertices for c in (o.matrix_world @ o.data.vertices[vi].co)])
)");
    ASSERT_EQ(r.status, 0) << r.output;
    const auto triangles = tagged(r.output, "triangle");
    ASSERT_EQ(triangles.size(), expected.size()) << r.output;
    // Triangles are matched by position in the list, so the order of meshes and of the corners in
    // each triangle has to survive the round trip as well.
    for (usize t = 0; t < triangles.size(); t++) {
        const std::vector<f64> row = numbers(triangles[t]);
        ASSERT_EQ(row.size(), 9u);
        for (int k = 0; k < 9; k++) EXPECT_NEAR(row[usize(k)], expected[t][usize(k)], 1e-5) << "triangle " << t;
    }
}

}  // namespace
