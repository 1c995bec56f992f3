#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "format_fixture.h"
#include "qam/mesh_formats.h"

namespace {

using qam::float4;

// One mesh as text: "name|second: triangles / positions" with vertex numbers and x,y,z per vertex.
std::string describe(const qam::FBX_Mesh& m) {
    std::string out = std::string(m.name.data, usize(m.name.count)) + "|" +
                      std::string(m.secondary_name.data, usize(m.secondary_name.count)) + ":";
    for (i64 i = 0; i < m.indices.count; i++) out += " " + std::to_string(m.indices.data[i]);
    out += " /";
    for (i64 i = 0; i < m.vertices->positions.count; i++) {
        const float4 p = m.vertices->positions.data[i];
        out += fmt::format(" {},{},{}", p.x, p.y, p.z);
    }
    return out;
}

class Obj_Reader : public qam_format_test::Format_Test {
protected:
    // Every mesh of the text described, or "fail".
    std::vector<std::string> read(std::string_view text) {
        qam::Read_Result r = read_bytes(qam::obj_read, qio_test::as_bytes(text), 0, "in.obj");
        if (!r.ok) {
            EXPECT_EQ(r.data, nullptr);
            return {"fail"};
        }
        auto* scene = static_cast<qam::FBX_Scene*>(r.data);
        std::vector<std::string> out;
        EXPECT_EQ(scene->models.count, 1);
        for (i64 i = 0; i < scene->models.data[0].meshes.count; i++) out.push_back(describe(scene->models.data[0].meshes.data[i]));
        qam::obj_free(nullptr, scene);
        return out;
    }
    qam::FBX_Scene* read_scene(std::string_view text) {
        qam::Read_Result r = read_bytes(qam::obj_read, qio_test::as_bytes(text), 0, "in.obj");
        EXPECT_TRUE(r.ok);
        return static_cast<qam::FBX_Scene*>(r.data);
    }
};

const char* square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

TEST_F(Obj_Reader, EdgeCases) {
    using V = std::vector<std::string>;
    struct Case {
        std::string text;
        V meshes;
    } cases[] = {
        {"", {"fail"}},
        {std::string(square), {"fail"}},  // vertices but no faces
        {std::string(square) + "f 1 2 3\n", {"Unnamed|Unnamed: 0 1 2 / 0,0,0 1,0,0 1,1,0"}},
        {std::string(square) + "f 1 2 3 4\n", {"Unnamed|Unnamed: 0 1 2 0 2 3 / 0,0,0 1,0,0 1,1,0 0,1,0"}},
        {std::string(square) + "f -3 -2 -1\n", {"Unnamed|Unnamed: 0 1 2 / 1,0,0 1,1,0 0,1,0"}},
        {"o Cube\n" + std::string(square) + "f 1 2 3\n", {"Cube|Unnamed: 0 1 2 / 0,0,0 1,0,0 1,1,0"}},
        {std::string(square) + "o A\nf 1 2 3\no B\nf 1 3 4\n",
         {"A|Unnamed: 0 1 2 / 0,0,0 1,0,0 1,1,0", "B|Unnamed: 0 1 2 / 0,0,0 1,1,0 0,1,0"}},
        {std::string(square) + "f 4 3 2\ng  left arm \nf 1 2 3\n",
         {"Unnamed|Unnamed: 0 1 2 / 0,1,0 1,1,0 1,0,0", "left arm|Unnamed: 0 1 2 / 0,0,0 1,0,0 1,1,0"}},
        {std::string(square) + "g\nf 1 2 3\n", {"fail"}},
        {std::string(square) + "g \t\nf 1 2 3\n", {"fail"}},
        // A group without faces makes no mesh; the name changes all the same.
        {std::string(square) + "g empty\ng full\nf 1 2 3\n", {"full|Unnamed: 0 1 2 / 0,0,0 1,0,0 1,1,0"}},
        // Corners 7, 7/7, 7//7 and 7/7/7; one vertex per distinct key.
        {std::string(square) + "vt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3//1\nf 1/1/1 3//1 4/1\n",
         {"Unnamed|Unnamed: 0 1 2 0 2 3 / 0,0,0 1,0,0 1,1,0 0,1,0"}},
        {std::string(square) + "vt 0 0\nvt 1 1\nf 1/1 2/1 3/1\nf 1/2 2/1 3/1\n",
         {"Unnamed|Unnamed: 0 1 2 3 1 2 / 0,0,0 1,0,0 1,1,0 0,0,0"}},
        // Missing indices: 0, beyond the list, too far back; the position of such a corner is zero.
        {std::string(square) + "f 0 2 3\nf 9 2 3\nf -9 2 3\n", {"Unnamed|Unnamed: 0 1 2 0 1 2 0 1 2 / 0,0,0 1,0,0 1,1,0"}},
        // Faces of one or two corners give no triangle.
        {std::string(square) + "f 1 2\nf 3\n", {"fail"}},
        // Keywords in lower case only; tab after v, parameter-space vertices, comments are ignored.
        {std::string(square) + "F 1 2 3\nf 1 2 3\nV 9 9 9\nv\t5 5 5\nvp 1 2\n# f 1 2 4\nusemtl x\ns off\n",
         {"Unnamed|Unnamed: 0 1 2 / 0,0,0 1,0,0 1,1,0"}},
        // Leading blanks, CRLF line ends, a last line without its line feed.
        {"  v 0 0 0\r\n\tv 1 0 0\r\nv 0 1 0\r\n\r\n  f 1 2 3", {"Unnamed|Unnamed: 0 1 2 / 0,0,0 1,0,0 0,1,0"}},
        // Any word starting with f is a face; numbers in every accepted form.
        {"v 1_000 -0x1.8p1 +2.5e-1\nv inf -INFINITY 1.\nv .5 1E2 0X10\nface 1 2 3\n",
         {"Unnamed|Unnamed: 0 1 2 / 1000,-3,0.25 inf,-inf,1 0.5,100,16"}},
        // Beyond the range of a double or a float: infinite or zero, keeping the sign.
        {"v 1e999 -1e-999 0x1p-2000\nv 1e39 -0x1p200 0\nv 0 1 0\nf 1 2 3\n",
         {"Unnamed|Unnamed: 0 1 2 / inf,-0,0 inf,-inf,0 0,1,0"}},
        // Index signs and underscores: "+1" and "1_0" (10).
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nv 1 1 1\nv 2 2 2\nv 3 3 3\nv 4 4 4\nv 5 5 5\nv 6 6 6\nf +1 1_0 2\n",
         {"Unnamed|Unnamed: 0 1 2 / 0,0,0 6,6,6 1,0,0"}},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.text), c.meshes) << c.text;
}

TEST_F(Obj_Reader, MalformedInputFails) {
    const std::string v = square;
    const std::string cases[] = {
        "v\nf 1 2 3\n",                          // a lone v
        v + "v \nf 1 2 3\n",                     // no number
        v + "vt\nf 1 2 3\n",                     // nothing after the keyword
        v + "v 1 2 3 4 5 6 7\nf 1 2 3\n",        // seven numbers
        v + "v 1 2 3 # corner\nf 1 2 3\n",       // trailing text
        v + "vn 1 2 x\nf 1 2 3\n",               // not a number
        v + "v 1 2 3e\nf 1 2 3\n",               // an exponent without digits leaves "e"
        v + "v 1 2 3 .\nf 1 2 3\n",              // a lone point is not a number
        v + "v -nan 0 0\nf 1 2 3\n",             // nan takes no sign
        v + "o   \nf 1 2 3\n",                   // an empty object name
        v + "f 1 2 3 # comment\n",               // a corner that uses no character
        v + "f 1 2 3.\n",
        v + "f 1 2 x\n",
        v + "f 1 2 3 -\n",                       // a lone sign at the end
    };
    for (const std::string& text : cases) EXPECT_EQ(read(text), std::vector<std::string>{"fail"}) << text;
}

TEST_F(Obj_Reader, HugeIndicesCountAsMissing) {
    EXPECT_EQ(read(std::string(square) + "f 99999999999999999999 2 3\nf 1 2 -4294967297\n"),
              (std::vector<std::string>{"Unnamed|Unnamed: 0 1 2 3 1 0 / 0,0,0 1,0,0 1,1,0 0,0,0"}));
}

TEST_F(Obj_Reader, VertexRecordsAndColours) {
    qam::FBX_Scene* scene = read_scene("v 1 2 3 0.5 0.25 1\nv 4 5 6\nv 7 8 9 0.75\nvt 0.5 0.25 9\nvn 0 0 3\n"
                                       "f 1/1/1 2/1/1 3/1/1\n");
    ASSERT_NE(scene, nullptr);
    const qam::FBX_Mesh& m = scene->models.data[0].meshes.data[0];
    const qam::FBX_Vertices& v = *m.vertices;
    EXPECT_EQ(m.transform.scale.w, 0);
    EXPECT_EQ(m.transform.scale.x, 1);
    EXPECT_EQ(m.transform.rotation.w, 0);
    EXPECT_EQ(m.transform.translation.w, 0);
    ASSERT_EQ(v.positions.count, 3);
    EXPECT_EQ(v.colors.count, 3);
    EXPECT_EQ(v.normals.count, 3);
    EXPECT_EQ(v.uvs[0].count, 3);
    EXPECT_EQ(v.uvs[1].count, 0);
    EXPECT_EQ(v.tangents.count, 0);
    const float4 c0 = v.colors.data[0], c1 = v.colors.data[1], c2 = v.colors.data[2];
    EXPECT_EQ(std::vector<f32>({c0.x, c0.y, c0.z, c0.w}), std::vector<f32>({0.5f, 0.25f, 1, 1}));
    EXPECT_EQ(std::vector<f32>({c1.x, c1.y, c1.z, c1.w}), std::vector<f32>({0, 0, 0, 1}));
    EXPECT_EQ(c2.x, 0.75f);  // a fourth number is red
    EXPECT_EQ(v.positions.data[1].w, 1);
    EXPECT_EQ(v.uvs[0].data[2].x, 0.5f);
    EXPECT_EQ(v.uvs[0].data[2].y, 0.25f);
    // All normals given: kept as read, not normalised.
    EXPECT_EQ(v.normals.data[0].z, 3);
    EXPECT_EQ(v.normals.data[0].w, 1);
    qam::obj_free(nullptr, scene);
    qam::obj_free(nullptr, nullptr);
}

TEST_F(Obj_Reader, GeneratedNormals) {
    // Two triangles of a folded square: the shared edge's vertices get the normalised sum.
    qam::FBX_Scene* scene = read_scene("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 1\nvt 0 0\nf 1/1 2/1 3/1\nf 1/1 3/1 4/1\n"
                                       "g degenerate\nv 5 5 5\nf 5 5 5\nf 1 2 3\n");
    ASSERT_NE(scene, nullptr);
    const qam::FBX_Vertices& v = *scene->models.data[0].meshes.data[0].vertices;
    ASSERT_EQ(v.normals.count, 4);
    const f32 s = 1 / std::sqrt(3.0f);  // second triangle's normal: (1, -1, 1) / √3
    const float4 expected[] = {
        {0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}, {s, -s, s, 0},
    };
    // Vertices 0 and 2 are shared: (0, 0, 1) + (s, -s, s), normalised.
    const f32 sum[3] = {s, -s, 1 + s};
    const f32 length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    for (int i : {0, 2}) {
        EXPECT_NEAR(v.normals.data[i].x, sum[0] / length, 1e-6) << i;
        EXPECT_NEAR(v.normals.data[i].y, sum[1] / length, 1e-6) << i;
        EXPECT_NEAR(v.normals.data[i].z, sum[2] / length, 1e-6) << i;
    }
    for (int i : {1, 3}) {
        EXPECT_NEAR(v.normals.data[i].x, expected[i].x, 1e-6) << i;
        EXPECT_NEAR(v.normals.data[i].y, expected[i].y, 1e-6) << i;
        EXPECT_NEAR(v.normals.data[i].z, expected[i].z, 1e-6) << i;
    }
    // A degenerate triangle adds nothing: its lone vertex keeps the zero normal, never NaN.
    const qam::FBX_Mesh& degenerate = scene->models.data[0].meshes.data[1];
    EXPECT_EQ(std::string(degenerate.name.data, usize(degenerate.name.count)), "degenerate");
    const qam::FBX_Vertices& d = *degenerate.vertices;
    ASSERT_EQ(d.normals.count, 4);
    EXPECT_EQ(d.normals.data[0].x, 0);
    EXPECT_EQ(d.normals.data[0].y, 0);
    EXPECT_EQ(d.normals.data[0].z, 0);
    EXPECT_FALSE(std::isnan(d.normals.data[0].x));
    EXPECT_NEAR(d.normals.data[1].z, 1, 1e-6);
    qam::obj_free(nullptr, scene);
}

// The calling context's allocator, refusing every request after a budget and counting what is live.
struct Counted {
    i64 budget;
    i64 live = 0;
};
void* counted_proc(void* data, core::Allocator_Mode mode, usize size, usize alignment, void* old_memory, usize old_size) {
    auto* c = static_cast<Counted*>(data);
    if (mode == core::Allocator_Mode::Alloc) {
        if (c->budget-- <= 0) return nullptr;
        c->live++;
    } else if (mode == core::Allocator_Mode::Free && old_memory) {
        c->live--;
    }
    return core::heap_allocator().procedure(nullptr, mode, size, alignment, old_memory, old_size);
}

TEST_F(Obj_Reader, OutOfMemoryFailsAndKeepsNothing) {
    const std::string text = std::string(square) + "vt 0 0\no A\nf 1/1 2/1 3/1\no B\nf 1 3 4\n";
    const core::Allocator saved = core::context().allocator;
    int failures = 0;
    for (i64 budget = 0;; budget++) {
        Counted counted{budget};
        core::context().allocator = core::Allocator{counted_proc, &counted};
        qam::Read_Result r = read_bytes(qam::obj_read, qio_test::as_bytes(text), 0, "in.obj");
        if (r.ok) {
            EXPECT_EQ(static_cast<qam::FBX_Scene*>(r.data)->models.data[0].meshes.count, 2);
            qam::obj_free(nullptr, r.data);
            EXPECT_EQ(counted.live, 0);
            core::context().allocator = saved;
            break;
        }
        core::context().allocator = saved;
        failures++;
        EXPECT_EQ(r.data, nullptr);
        EXPECT_EQ(counted.live, 0) << "budget " << budget;
    }
    EXPECT_GT(failures, 10);
}

// Text written by the OBJ writer reads back to the same numbers, bit for bit, in the file's axes.
TEST_F(Obj_Reader, ReadsWhatTheWriterWrote) {
    std::vector<float4> positions, normals, colors;
    std::vector<qam::float2> uvs;
    for (int i = 0; i < 7; i++) {
        const f32 f = f32(i);
        positions.push_back({f * 0.1f, -f * 1e-7f, f * 12345.678f + 1e-40f, 1});
        normals.push_back({1, 0, 0, 0});
        colors.push_back({f / 7, 1 - f / 7, 0.3f, 1});
        uvs.push_back({f / 3, -f * 1e20f});
    }
    std::vector<u32> indices = {0, 1, 2, 2, 3, 4, 4, 5, 6, 6, 0, 3};
    qam::FBX_Vertices vertices{};
    vertices.positions = {positions.data(), 7};
    vertices.normals = {normals.data(), 7};
    vertices.colors = {colors.data(), 7};
    vertices.uvs[0] = {uvs.data(), 7};
    qam::FBX_Mesh mesh{};
    mesh.vertices = &vertices;
    mesh.indices = {indices.data(), i64(indices.size())};
    qam::Obj_Text text;
    qam::Obj_Offsets offsets;
    ASSERT_TRUE(qam::obj_write_mesh(&text, &offsets, mesh));
    qam::Read_Result r = read_bytes(qam::obj_read, qio_test::as_bytes(text.view()), 0, "round.obj");
    qam::obj_text_free(&text);
    ASSERT_TRUE(r.ok);
    auto* scene = static_cast<qam::FBX_Scene*>(r.data);
    const qam::FBX_Mesh& back = scene->models.data[0].meshes.data[0];
    ASSERT_EQ(back.indices.count, i64(indices.size()));
    for (usize i = 0; i < indices.size(); i++) EXPECT_EQ(back.indices.data[i], indices[i]);
    const qam::FBX_Vertices& v = *back.vertices;
    ASSERT_EQ(v.positions.count, 7);
    for (int i = 0; i < 7; i++) {
        // Written as x, z, -y.
        EXPECT_EQ(v.positions.data[i].x, positions[i].x);
        EXPECT_EQ(v.positions.data[i].y, positions[i].z);
        EXPECT_EQ(v.positions.data[i].z, -positions[i].y);
        EXPECT_EQ(v.colors.data[i].x, colors[i].x);
        EXPECT_EQ(v.colors.data[i].y, colors[i].y);
        EXPECT_EQ(v.uvs[0].data[i].x, uvs[i].x);
        EXPECT_EQ(v.uvs[0].data[i].y, uvs[i].y);
        EXPECT_EQ(v.normals.data[i].x, 1);
    }
    qam::obj_free(nullptr, scene);
}

TEST_F(Obj_Reader, TheRowIsChosenByNameOnly) {
    const qam::Reader row = qam::obj_reader_row();
    EXPECT_EQ(row.name, "OBJ");
    EXPECT_FALSE(probe(row.test, qio_test::as_bytes("v 0 0 0\nf 1 1 1\n")).answer);
    EXPECT_EQ(row.read, &qam::obj_read);
    EXPECT_EQ(row.free, &qam::obj_free);
}

}  // namespace
