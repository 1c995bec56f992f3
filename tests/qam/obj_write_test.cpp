/*
 * Checks the exact OBJ text, first for single numbers and then for whole meshes. The number test
 * formats a float, compares the text and reads it back to the same bits. The mesh tests build
 * their data in vectors, pass it to obj_write_mesh and compare the output, with the log captured
 * so that warnings can be compared too. Text and line offsets live in the fixture and carry over
 * from one mesh to the next, which is how several meshes come to share a file. A limited allocator
 * covers text that cannot grow.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "qam/mesh_formats.h"
#include "qio/qio_fixture.h"

namespace {

using qam::float2;
using qam::float4;

std::string format(f32 v) {
    char out[386];
    return std::string(out, qam::obj_format_float(out, v));
}

// Comparing bits tells -0 from +0, which == takes for equal.
u32 bits(f32 v) {
    u32 b;
    std::memcpy(&b, &v, 4);
    return b;
}

// Reads the OBJ form of a number back as a float.
f32 read_back(const std::string& text) {
    if (text == "NaN") return std::numeric_limits<f32>::quiet_NaN();
    if (text == "+Inf") return std::numeric_limits<f32>::infinity();
    if (text == "-Inf") return -std::numeric_limits<f32>::infinity();
    f32 v = 0;
    // std::from_chars takes no leading plus, so the sign is skipped here and put back below; that
    // also turns "-0" into a negative zero.
    const char* begin = text.data() + 1;  // the sign is always there
    std::from_chars(begin, text.data() + text.size(), v);
    return text[0] == '-' ? -v : v;
}

TEST(Obj_Write, NumberFormat) {
    struct Case {
        f32 value;
        const char* text;
    } cases[] = {
        {0.0f, "+0"},
        {-0.0f, "-0"},
        {1.5f, "+1.5"},
        {-0.25f, "-0.25"},
        {1e20f, "+100000000000000000000"},
        {1e-7f, "+0.0000001"},
        {std::numeric_limits<f32>::max(), "+340282350000000000000000000000000000000"},
        {std::numeric_limits<f32>::denorm_min(),
         "+0.000000000000000000000000000000000000000000001"},
        {std::numeric_limits<f32>::quiet_NaN(), "NaN"},
        {-std::numeric_limits<f32>::quiet_NaN(), "NaN"},
        {std::numeric_limits<f32>::infinity(), "+Inf"},
        {-std::numeric_limits<f32>::infinity(), "-Inf"},
        {3.0f, "+3"},
        {0.1f, "+0.1"},
        {123456.789f, "+123456.79"},
        {-1024.0f, "-1024"},
        {16777216.0f, "+16777216"},
    };
    // The expected digits are the fewest significant ones that read back to the same float,
    // without an exponent: 123456.789f is stored as 123456.7890625 and comes out as 123456.79. NaN
    // loses its sign and equals nothing, so it is tested with isnan.
    for (const Case& c : cases) {
        const std::string text = format(c.value);
        EXPECT_EQ(text, c.text);
        const f32 back = read_back(text);
        if (std::isnan(c.value)) EXPECT_TRUE(std::isnan(back));
        else EXPECT_EQ(bits(back), bits(c.value)) << text;
    }
}

// A mesh over arrays owned by the test.
struct Mesh_Data {
    std::vector<float4> positions, normals, colors;
    std::vector<float2> uvs[4];
    std::vector<u32> indices;
    qam::FBX_Vertices vertices{};
    qam::FBX_Mesh mesh{};

    // The spans and the `vertices` pointer refer to this object: call build after the last change
    // to the vectors, and do not move or copy the object afterwards.
    qam::FBX_Mesh& build() {
        vertices.positions = {positions.data(), i64(positions.size())};
        vertices.normals = {normals.data(), i64(normals.size())};
        vertices.colors = {colors.data(), i64(colors.size())};
        for (int i = 0; i < 4; i++) vertices.uvs[i] = {uvs[i].data(), i64(uvs[i].size())};
        mesh.indices = {indices.data(), i64(indices.size())};
        mesh.vertices = &vertices;
        return mesh;
    }
};

// Returned before build is called, so no pointer to the local is left behind. The first point has
// three different coordinates, which shows the axis change: (x, y, z) is written as x, z, -y, so
// (1, 2, 3) gives +1 +3 -2.
Mesh_Data triangle() {
    Mesh_Data d;
    d.positions = {{1, 2, 3, 1}, {0, 0, 0, 1}, {-1, 0.5f, 0, 1}};
    d.indices = {0, 1, 2};
    return d;
}

class Obj_Writer : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = core::context().logger;
        qio_test::captured_logs().clear();
        core::context().logger = core::Logger{qio_test::capture_log, nullptr, core::Debug, {}};
    }
    void TearDown() override {
        core::context().logger = saved_;
        qam::obj_text_free(&text);
    }
    // Returns all text since the last obj_text_free, including that of earlier calls.
    std::string write(std::initializer_list<qam::FBX_Mesh*> meshes) {
        for (qam::FBX_Mesh* m : meshes) EXPECT_TRUE(qam::obj_write_mesh(&text, &offsets, *m));
        return std::string(text.view());
    }
    std::vector<std::string> warnings() const {
        std::vector<std::string> out;
        for (const auto& line : qio_test::captured_logs()) {
            EXPECT_EQ(line.level, core::Warning);
            out.push_back(line.text);
        }
        return out;
    }
    qam::Obj_Text text;
    qam::Obj_Offsets offsets;
    core::Logger saved_;
};

TEST_F(Obj_Writer, PositionsOnly) {
    Mesh_Data d = triangle();
    EXPECT_EQ(write({&d.build()}),
              "v +1 +3 -2\n"
              "v +0 +0 -0\n"
              "v -1 +0 -0.5\n"
              "f 1 2 3\n");
    EXPECT_EQ(offsets.v, 3u);
    EXPECT_TRUE(warnings().empty());
}

TEST_F(Obj_Writer, NormalsWithoutUvs) {
    Mesh_Data d = triangle();
    // Normals are scaled to length 1 and change axes like positions: (0, 3, 0) becomes (0, 1, 0)
    // and is written +0 +0 -1. Without UVs the middle part of a corner stays empty, as in 1//1.
    d.normals = {{0, 0, 2, 0}, {0, 3, 0, 0}, {1, 1, 0, 0}};
    EXPECT_EQ(write({&d.build()}),
              "v +1 +3 -2\n"
              "v +0 +0 -0\n"
              "v -1 +0 -0.5\n"
              "vn +0 +1 -0\n"
              "vn +0 +0 -1\n"
              "vn +0.70710677 +0 -0.70710677\n"
              "f 1//1 2//2 3//3\n");
}

TEST_F(Obj_Writer, UvsWithoutNormals) {
    Mesh_Data d = triangle();
    d.uvs[0] = {{0, 0}, {1, 0}, {0.5f, 1}};
    EXPECT_EQ(write({&d.build()}),
              "v +1 +3 -2\n"
              "v +0 +0 -0\n"
              "v -1 +0 -0.5\n"
              "vt +0 +0\n"
              "vt +1 +0\n"
              "vt +0.5 +1\n"
              "f 1/1 2/2 3/3\n");
}

TEST_F(Obj_Writer, AllAttributes) {
    Mesh_Data d = triangle();
    d.normals = {{0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}};
    // Colors follow the position on its line without the fourth component, and 2 is not clamped to
    // 1.
    d.colors = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0.25f, 0.5f, 2, 1}};
    d.uvs[0] = {{0, 0}, {1, 0}, {0.5f, 1}};
    d.indices = {2, 1, 0};
    EXPECT_EQ(write({&d.build()}),
              "v +1 +3 -2 +1 +0 +0\n"
              "v +0 +0 -0 +0 +1 +0\n"
              "v -1 +0 -0.5 +0.25 +0.5 +2\n"
              "vt +0 +0\n"
              "vt +1 +0\n"
              "vt +0.5 +1\n"
              "vn +0 +1 -0\n"
              "vn +0 +1 -0\n"
              "vn +0 +1 -0\n"
              "f 3/3/3 2/2/2 1/1/1\n");
}

TEST_F(Obj_Writer, TwoMeshesInOneFile) {
    Mesh_Data a = triangle(), b = triangle();
    b.positions = {{5, 5, 5, 1}, {6, 5, 5, 1}, {5, 6, 5, 1}};
    // The first mesh wrote 3 positions, so 0, 2, 1 becomes 3 + 0 + 1 = 4, then 6 and 5.
    b.indices = {0, 2, 1};
    EXPECT_EQ(write({&a.build(), &b.build()}),
              "v +1 +3 -2\n"
              "v +0 +0 -0\n"
              "v -1 +0 -0.5\n"
              "f 1 2 3\n"
              "v +5 +5 -5\n"
              "v +6 +5 -5\n"
              "v +5 +5 -6\n"
              "f 4 6 5\n");
    EXPECT_EQ(offsets.v, 6u);
}

TEST_F(Obj_Writer, TransformedMesh) {
    Mesh_Data d;
    d.positions = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    d.normals = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    d.indices = {0, 1, 2};
    qam::FBX_Mesh& mesh = d.build();
    // Scale 2, then a half turn about Z, then the translation (10, 20, 30).
    mesh.transform.scale = {2, 2, 2, 1};
    // With z = 1 and w = 0 this is a half turn: (1, 0, 0) scales to (2, 0, 0), turns to (-2, 0,
    // 0), moves to (8, 20, 30) and is written +8 +30 -20. Normals take the turn but not the move.
    mesh.transform.rotation = {0, 0, 1, 0};
    mesh.transform.translation = {10, 20, 30, 1};
    EXPECT_EQ(write({&mesh}),
              "v +8 +30 -20\n"
              "v +10 +30 -18\n"
              "v +10 +32 -20\n"
              "vn -1 +0 -0\n"
              "vn +0 +0 +1\n"
              "vn +0 +1 -0\n"
              "f 1//1 2//2 3//3\n");
    // An all-zero quaternion (as the OBJ reader makes) leaves points where they are.
    Mesh_Data z = triangle();
    qam::FBX_Mesh& zero = z.build();
    zero.transform.rotation = {0, 0, 0, 0};
    zero.transform.translation = {0, 0, 0, 0};
    // Without both resets the output would still begin with the first mesh and the faces would
    // start at 4.
    qam::obj_text_free(&text);
    offsets = {};
    EXPECT_EQ(write({&zero}), "v +1 +3 -2\nv +0 +0 -0\nv -1 +0 -0.5\nf 1 2 3\n");
    // The quaternion is used as stored: (0, 0, 2, 0) turns (1, 0, 0) half way round and stretches it.
    Mesh_Data s;
    s.positions = {{1, 0, 0, 1}};
    qam::FBX_Mesh& stretched = s.build();
    // By v + 2q x (q x v), which holds for w = 0, x becomes 1 - 2 * 2 * 2 = -7; a normalized
    // quaternion would give -1.
    stretched.transform.rotation = {0, 0, 2, 0};
    stretched.transform.translation = {0, 0, 0, 0};
    qam::obj_text_free(&text);
    offsets = {};
    EXPECT_EQ(write({&stretched}), "v -7 +0 -0\n");
}

TEST_F(Obj_Writer, CountMismatchesWarnAndFill) {
    Mesh_Data d;
    d.positions = {{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1}, {4, 0, 0, 1}};
    // Each attribute is brought to the count of 5 positions so that corner numbers stay valid: the
    // sixth normal is dropped, four colors and two UVs are filled with zeros.
    d.normals = {{0, 0, 1, 0}, {0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}};
    d.colors = {{1, 1, 1, 1}};
    d.uvs[1] = {{0.5f, 0.5f}, {1, 1}, {0, 1}};
    // Channel 0 is empty, so channel 1 is the first one with data and is exported; this one only
    // counts towards the warning.
    d.uvs[3] = {{9, 9}};
    d.indices = {0, 1, 2};
    EXPECT_EQ(write({&d.build()}),
              "v +0 +0 -0 +1 +1 +1\n"
              "v +1 +0 -0 +0 +0 +0\n"
              "v +2 +0 -0 +0 +0 +0\n"
              "v +3 +0 -0 +0 +0 +0\n"
              "v +4 +0 -0 +0 +0 +0\n"
              "vt +0.5 +0.5\n"
              "vt +1 +1\n"
              "vt +0 +1\n"
              "vt +0 +0\n"
              "vt +0 +0\n"
              "vn +0 +1 -0\n"
              "vn +0 +0 +0\n"  // a zero-length normal has no direction
              "vn +0 +1 -0\n"
              "vn +0 +1 -0\n"
              "vn +0 +1 -0\n"
              "f 1/1/1 2/2/2 3/3/3\n");
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "Mesh has 5 positions but 6 normals",
                              "Mesh has 5 positions but 1 colors",
                              "Mesh has 2 UV channels. Only the first channel will be exported.",
                              "Mesh has 5 positions but 3 UVs",
                          }));
    Mesh_Data few = triangle();
    few.normals = {{0, 0, 1, 0}};
    qam::obj_text_free(&text);
    offsets = {};
    EXPECT_EQ(write({&few.build()}),
              "v +1 +3 -2\nv +0 +0 -0\nv -1 +0 -0.5\nvn +0 +1 -0\nvn +0 +0 +0\nvn +0 +0 +0\nf 1//1 2//2 3//3\n");
}

// Each part of a corner counts the lines of its own kind, so meshes with different attributes in
// one file still refer to the right lines.
TEST_F(Obj_Writer, MixedAttributesNumberEachKindApart) {
    Mesh_Data plain = triangle(), full = triangle();
    full.normals = {{0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}};
    full.uvs[0] = {{0, 0}, {1, 0}, {0, 1}};
    Mesh_Data normals_only = triangle();
    normals_only.normals = full.normals;
    // The third mesh comes after 6 positions and 3 normals, so its first corner is 7//4; the plain
    // mesh moved only the position count.
    const std::string out = write({&plain.build(), &full.build(), &normals_only.build()});
    EXPECT_NE(out.find("f 1 2 3\n"), std::string::npos);
    EXPECT_NE(out.find("f 4/1/1 5/2/2 6/3/3\n"), std::string::npos);
    EXPECT_NE(out.find("f 7//4 8//5 9//6\n"), std::string::npos);
    EXPECT_EQ(offsets.v, 9u);
    EXPECT_EQ(offsets.vt, 3u);
    EXPECT_EQ(offsets.vn, 6u);
}

TEST_F(Obj_Writer, TrianglesPastThePositionsAreSkipped) {
    Mesh_Data d = triangle();
    // Three whole triangles and two spare indices. Index 3 is the first past positions 0 to 2, so
    // 0, 1, 3 is dropped as a whole and the triangle after it is still written.
    d.indices = {0, 1, 2, 0, 1, 3, 2, 1, 0, 1, 2};
    EXPECT_EQ(write({&d.build()}), "v +1 +3 -2\nv +0 +0 -0\nv -1 +0 -0.5\nf 1 2 3\nf 3 2 1\n");
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "Mesh has 11 indices, which is not a multiple of three; the last 2 are skipped",
                              "Mesh has 1 triangles with an index past its 3 positions; they are skipped",
                          }));
}

// An allocator that refuses everything after a budget of calls.
struct Budget {
    int calls_left;
};
void* budget_proc(void* data, core::Allocator_Mode mode, usize size, usize alignment, void* old_memory, usize old_size) {
    auto* b = static_cast<Budget*>(data);
    // Only Alloc and Resize spend the budget: with 1, the first call passes and the second gets
    // null. Other modes go by without reading the Budget, so memory can be released even after it
    // is spent.
    if ((mode == core::Allocator_Mode::Alloc || mode == core::Allocator_Mode::Resize) && b->calls_left-- <= 0)
        return nullptr;
    return core::heap_allocator().procedure(nullptr, mode, size, alignment, old_memory, old_size);
}

TEST_F(Obj_Writer, TextThatCannotGrowFailsTheWrite) {
    Mesh_Data d;
    for (int i = 0; i < 2000; i++) d.positions.push_back({f32(i), 0.125f, -3, 1});
    Budget budget{1};
    text.allocator = core::Allocator{budget_proc, &budget};
    EXPECT_FALSE(qam::obj_write_mesh(&text, &offsets, d.build()));
    EXPECT_TRUE(text.failed);
    EXPECT_LE(text.size, text.capacity);
    // A later mesh cannot make it whole again.
    Mesh_Data small = triangle();
    // Now the allocator would succeed, so only the `failed` mark kept from the first mesh can
    // refuse this one.
    budget.calls_left = 100;
    EXPECT_FALSE(qam::obj_write_mesh(&text, &offsets, small.build()));
}

}  // namespace
