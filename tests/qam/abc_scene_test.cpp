// Converting Alembic samples into scene records: vectors, transforms and polygon meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "abc_scene_fixture.h"

namespace {

using namespace abc_test;
using P = Plain_Old_Data_Type;

// Adds nothing to Abc_Test beyond a suite name. The second test below uses the inherited writer
// and written(); the first builds its records in memory and needs neither.
class Abc_Vectors : public Abc_Test {};

// Table test of read_f32_vectors_from_array_to_fbx_vector over in-memory records, which allows
// dimensions that disagree with the byte count. A case without explicit dimensions gets them from
// make(): 24 bytes of Float32 with extent 3 give 24 / 12 = 2 triples.
TEST_F(Abc_Vectors, TriplesOfFloat32AndFloat64BecomeVectorsWithWZero) {
    // Must outlive the case table, whose entries are pointers into this object's deques. Adding to
    // the end of a deque leaves references to its elements valid, so pointers from earlier make()
    // calls survive the later ones.
    Array_Records r;
    const core::Allocator a = core::context().allocator;
    struct Case {
        const char* name;
        Array_Property_Data* array;
        u64 index;
        bool ok;
        std::vector<f32> xyz;  // expected triples
        std::string log;       // expected warning, if any
    };
    const std::vector<f32> f32s = {1, 2, 3, 4.5f, -5, 6};
    // 1e300 is beyond the f32 range and is expected to arrive as infinity, while 0.1 arrives as
    // the nearest f32.
    const std::vector<f64> f64s = {0.1, 1e300, -2.25};
    // The result is the smaller of the first dimension and the whole triples in the bytes: 20
    // bytes with dimension 2 give one triple, and the last 8 bytes are dropped. Dimension 2^62
    // times 24 bytes is 6 * 2^64, which wraps to 0 in u64, so a limit computed by multiplying
    // would let it through. Missing dimensions or samples are a success with no vectors; a wrong
    // extent fails silently, and a wrong element type fails with a warning.
    const Case cases[] = {
        {"float32", r.make(P::Float32, 3, {raw(f32s)}), 0, true, f32s, ""},
        {"float64 narrowed", r.make(P::Float64, 3, {raw(f64s)}), 0, true, {0.1f, INFINITY, -2.25f}, ""},
        {"index past the samples reads sample 0", r.make(P::Float32, 3, {raw(f32s), raw(std::vector<f32>{9, 9, 9})}),
         2, true, f32s, ""},
        {"second sample", r.make(P::Float32, 3, {raw(f32s), raw(std::vector<f32>{9, 8, 7})}), 1, true, {9, 8, 7}, ""},
        {"first dimension smaller than the bytes", r.make(P::Float32, 3, {raw(f32s)}, {{1}}), 0, true, {1, 2, 3}, ""},
        {"first dimension 2^60 is limited to the bytes", r.make(P::Float32, 3, {raw(f32s)}, {{1ull << 60}}), 0, true,
         f32s, ""},
        {"first dimension 2^62 of float64", r.make(P::Float64, 3, {raw(f64s)}, {{1ull << 62}}), 0, true,
         {0.1f, INFINITY, -2.25f}, ""},
        {"bytes not a whole triple", r.make(P::Float32, 3, {std::vector<u8>(20, 0)}, {{2}}), 0, true, {0, 0, 0}, ""},
        {"no dimensions at all", r.make(P::Float32, 3, {raw(f32s)}, {{}}), 0, true, {}, ""},
        {"no stored samples", r.make(P::Float32, 3, {}), 0, true, {}, ""},
        {"extent 2", r.make(P::Float32, 2, {raw(f32s)}), 0, false, {}, ""},
        {"Int32", r.make(P::Int32, 3, {raw(std::vector<i32>{1, 2, 3})}), 0, false, {}, "unknown array type"},
        {"Float16", r.make(P::Float16, 3, {std::vector<u8>(6, 0)}), 0, false, {}, "unknown array type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log capture is shared between cases, so it is emptied here to make the checks below
        // count only this case's messages.
        qio_test::captured_logs().clear();
        auto [v, ok] = read_f32_vectors_from_array_to_fbx_vector(c.array, c.index, a);
        EXPECT_EQ(ok, c.ok);
        // Stops the test on a mismatch, because the loop indexes the expected values by v.count.
        // Failing cases list no values, so they must return a count of 0.
        ASSERT_EQ(v.count, c.xyz.size() / 3);
        for (u64 i = 0; i < v.count; i++) {
            EXPECT_FLOAT_EQ(v.data[i].x, c.xyz[3 * i]);
            EXPECT_FLOAT_EQ(v.data[i].y, c.xyz[3 * i + 1]);
            EXPECT_FLOAT_EQ(v.data[i].z, c.xyz[3 * i + 2]);
            EXPECT_EQ(v.data[i].w, 0.0f);
        }
        if (c.log.empty()) {
            EXPECT_TRUE(qio_test::captured_logs().empty()) << log_text();
        } else {
            // logged() compares level and whole text for equality, so a longer message that merely
            // contains the expected words does not pass.
            EXPECT_TRUE(logged(core::Warning, c.log)) << log_text();
            EXPECT_EQ(qio_test::captured_logs().size(), 1u);
        }
        // Runs for failed conversions as well as successful ones, since both come back through the
        // same result.
        core::mem_free(v.data, a);
    }
}

// The same conversion on records that went through the writer and the loader, so stored sample
// sizes and types are checked along with the values.
TEST_F(Abc_Vectors, WrittenArraysReadBackThroughTheLoader) {
    const std::vector<f32> p32 = {1, 2, 3, 4, 5, 6};
    const std::vector<f64> p64 = {-1, -2, -3};
    Output_Property a32 = property("P", Property_Type::Array, P::Float32, 3);
    // The two samples differ in length: sample 0 holds both triples, sample 1 only the second one,
    // starting at 4. Reading the wrong sample or reusing sample 0's length therefore shows up in
    // the counts.
    a32.samples = {bytes_of(p32.data(), 6), bytes_of(p32.data() + 3, 3)};
    Output_Property a64 = property("N", Property_Type::Array, P::Float64, 3);
    a64.samples = {bytes_of(p64.data(), 3)};
    Output_Object o;
    o.name = "o";
    o.properties = {a32, a64};
    Output_Object root;
    root.children = {o};
    ASSERT_TRUE(write_archive(&writer, root));
    std::vector<u8> file = written();
    Archive archive;
    ASSERT_EQ(load_ogawa_archive_from_data(&archive, file), Error::None);
    const Object_Data* obj = archive.top->children[0].data;
    // Looks the index up by name, then takes the array record out of the variant. std::get throws
    // if the loader stored another kind of property, so the lookup also checks the kind.
    auto array_named = [&](std::string_view name) {
        auto i = name_map_find(obj->properties.property_map, name);
        EXPECT_TRUE(i);
        return std::get<Array_Property_Data*>(obj->properties.properties[*i].data);
    };
    const core::Allocator al = core::context().allocator;
    auto [first, ok1] = read_f32_vectors_from_array_to_fbx_vector(array_named("P"), 0, al);
    auto [second, ok2] = read_f32_vectors_from_array_to_fbx_vector(array_named("P"), 1, al);
    auto [wide, ok3] = read_f32_vectors_from_array_to_fbx_vector(array_named("N"), 0, al);
    EXPECT_TRUE(ok1 && ok2 && ok3);
    ASSERT_EQ(first.count, 2u);
    ASSERT_EQ(second.count, 1u);
    ASSERT_EQ(wide.count, 1u);
    // Sample 0 holds 1 to 6, so the z of its second triple is the sixth value, 6.
    EXPECT_EQ(first.data[1].z, 6.0f);
    EXPECT_EQ(second.data[0].x, 4.0f);
    EXPECT_EQ(wide.data[0].y, -2.0f);
    core::mem_free(first.data, al);
    core::mem_free(second.data, al);
    core::mem_free(wide.data, al);
    archive_destroy(&archive);
}

}  // namespace

namespace {

using namespace abc_test;
using P = Plain_Old_Data_Type;

// Transforms a point by a matrix whose elements 0-2, 4-6 and 8-10 are the images of the x, y and z
// axes and whose elements 12-14 are the translation. The other four elements are not looked at.
// Applied to (0, 0, 0) it returns just the translation, which is how several tests below read it.
std::array<f64, 3> apply(const Matrix4& m, f64 x, f64 y, f64 z) {
    return {m.e[0] * x + m.e[4] * y + m.e[8] * z + m.e[12], m.e[1] * x + m.e[5] * y + m.e[9] * z + m.e[13],
            m.e[2] * x + m.e[6] * y + m.e[10] * z + m.e[14]};
}

// The small tolerance is needed because the cosine of 90 degrees computed in f64 is about 6e-17
// rather than 0.
void expect_point(const std::array<f64, 3>& got, f64 x, f64 y, f64 z) {
    EXPECT_NEAR(got[0], x, 1e-12);
    EXPECT_NEAR(got[1], y, 1e-12);
    EXPECT_NEAR(got[2], z, 1e-12);
}

// Each object in this archive exercises one rule of read_local_xform: operation order, value
// consumption, sample counts, missing properties and a degenerate axis. The end of the test edits
// the loaded records in place and reads them again.
TEST_F(Abc_Scene, LocalOperationsComposeWithTheLastActingFirst) {
    // "tr": translate (1, 2, 3), rotate Z 90°; "axis": 0x21 rotate (hint 1) about Z by 90°, then 0x75
    // (no operation, no values), then scale (2, 2, 2); "many": one ".ops" sample, ten ".vals" samples.
    Output_Object tr = b.object("tr");
    // The operations draw on one flat value list in turn: 0x10 takes the three values 1, 2, 3 and
    // 0x60 takes the single angle 90.
    tr.properties = {b.xform({{0x10, 0x60}}, {{1, 2, 3, 90}})};
    Output_Object axis = b.object("axis");
    // The rotation uses four values, axis then angle, and 0x75 uses none, so the scale must start
    // at the fifth value. The axis has length 2 and has to be normalised for the turn to keep
    // lengths.
    axis.properties = {b.xform({{0x21, 0x75, 0x00}}, {{0, 0, 2, 90, 2, 2, 2}})};
    Output_Object many = b.object("many");
    std::vector<std::vector<f64>> vals;
    for (int i = 0; i < 10; i++) vals.push_back({f64(i), 0, 0});
    // The matrix count follows ".vals": the single operation sample is reused for all ten value
    // samples.
    many.properties = {b.xform({{0x10}}, vals)};
    Output_Object no_vals = b.object("no_vals");
    no_vals.properties = {Scene_Builder::compound(".xform", {b.prop<u8>(".ops", Property_Type::Scalar, P::Uint8, 1, {{0x10}})})};
    // "zero_axis": a rotation about (0, 0, 0) is no rotation, never a matrix of NaN.
    Output_Object zero_axis = b.object("zero_axis");
    // The zero axis and its angle still use up four values. If they were skipped along with the
    // rotation, the translation would read 0, 0, 0 instead of 1, 2, 3.
    zero_axis.properties = {b.xform({{0x20, 0x10}}, {{0, 0, 0, 90, 1, 2, 3}})};
    Output_Object root;
    root.children = {tr, axis, many, no_vals, b.object("plain"), zero_axis};
    load(root);
    const core::Allocator a = core::context().allocator;

    List<Matrix4> m = read_local_xform(object("tr"), a);
    ASSERT_EQ(m.size(), 1u);
    // The rotation acts first: (1, 0, 0) turns to (0, 1, 0), then moves to (1, 3, 3). The opposite
    // order would give (2, 2, 3) and then (-2, 2, 3).
    expect_point(apply(m[0], 1, 0, 0), 1, 3, 3);

    m = read_local_xform(object("axis"), a);
    ASSERT_EQ(m.size(), 1u);
    // (1, 0, 0) is doubled to (2, 0, 0) and turned to (0, 2, 0). A uniform scale commutes with a
    // rotation, so this case checks the value offsets and the axis length, not the order.
    expect_point(apply(m[0], 1, 0, 0), 0, 2, 0);

    m = read_local_xform(object("many"), a);
    ASSERT_EQ(m.size(), 10u);
    for (int i = 0; i < 10; i++) expect_point(apply(m[i], 0, 0, 0), i, 0, 0);

    // An ".xform" without ".vals" and an object without ".xform" both give an empty list rather
    // than one identity matrix, so callers can tell that there is no transform.
    EXPECT_TRUE(read_local_xform(object("no_vals"), a).empty());
    EXPECT_TRUE(read_local_xform(object("plain"), a).empty());

    m = read_local_xform(object("zero_axis"), a);
    ASSERT_EQ(m.size(), 1u);
    for (f64 e : m[0].e) EXPECT_TRUE(std::isfinite(e));
    expect_point(apply(m[0], 1, 0, 0), 2, 2, 3);

    // Samples 4 to 9 viewing the bytes of sample 3, as a sample announced often and stored once
    // does: each of them is sample 3's matrix.
    Scalar_Property_Data* stored =
        find_scalar_property(find_compound_property(&object("many")->properties, ".xform"), ".vals");
    ASSERT_NE(stored, nullptr);
    // Overwrites the loaded sample entries themselves, so samples 4 to 9 share sample 3's bytes
    // while the sample count stays ten.
    for (int i = 4; i < 10; i++) stored->samples[i] = stored->samples[3];
    m = read_local_xform(object("many"), a);
    ASSERT_EQ(m.size(), 10u);
    for (int i = 0; i < 10; i++) expect_point(apply(m[i], 0, 0, 0), i < 4 ? i : 3, 0, 0);
    EXPECT_TRUE(read_local_xform(nullptr, a).empty());
}

// Covers how read_global_xform combines a parent's list of matrices with its child's. Equal roles
// for one-sample lists are checked in both directions, parent over child and child over parent.
TEST_F(Abc_Scene, GlobalTransformsPairBroadcastOrWarn) {
    // Builds an object whose sample i moves by step * (i + 1) along x. Counting from 1 keeps every
    // sample different from the identity, and steps of different size show in the sum which level
    // contributed what.
    auto moving = [&](std::string_view name, int samples, f64 step) {
        Output_Object o = b.object(name);
        std::vector<std::vector<f64>> vals;
        for (int i = 0; i < samples; i++) vals.push_back({step * (i + 1), 0, 0});
        o.properties = {b.xform({{0x10}}, vals)};
        return o;
    };
    // p5 → c_none (no xform), c1; p1 → c5; p3 → c5b.
    Output_Object p5 = moving("p5", 5, 1);
    p5.children = {b.object("c_none"), moving("c1", 1, 100)};
    Output_Object p1 = moving("p1", 1, 1000);
    p1.children = {moving("c5", 5, 1)};
    Output_Object p3 = moving("p3", 3, 1);
    p3.children = {moving("c5b", 5, 10)};
    Output_Object root;
    root.children = {p5, p1, p3};
    load(root);
    const core::Allocator a = core::context().allocator;
    struct Case {
        const char* name;
        std::vector<f64> x;  // the translation along x of each matrix
        bool warning;
    };
    // A child without a transform takes the parent's list. A list of one sample is repeated for
    // the other side: p5's 1 to 5 plus c1's 100 give 101 to 105. With 3 samples against 5 neither
    // rule fits, so the parent is left out, the child's own 10 to 50 remain and a warning is
    // logged.
    const Case cases[] = {
        {"c_none", {1, 2, 3, 4, 5}, false},
        {"c1", {101, 102, 103, 104, 105}, false},
        {"c5", {1001, 1002, 1003, 1004, 1005}, false},
        {"c5b", {10, 20, 30, 40, 50}, true},
        {"p5", {1, 2, 3, 4, 5}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qio_test::captured_logs().clear();
        List<Matrix4> m = read_global_xform(object(c.name), a);
        ASSERT_EQ(m.size(), c.x.size());
        for (size_t i = 0; i < m.size(); i++) expect_point(apply(m[i], 0, 0, 0), c.x[i], 0, 0);
        if (c.warning) {
            EXPECT_TRUE(logged(core::Warning,
                               "Alembic Cameras Global Transform Read: parent and child transform lengths are "
                               "non-congruent: parent 3 != child 5"))
                << log_text();
        } else {
            // Repeating a single sample is normal and must stay silent; only the 3 against 5
            // pairing may log.
            EXPECT_TRUE(qio_test::captured_logs().empty()) << log_text();
        }
    }
}

// Needs no archive, so it is a plain TEST without the fixture. The helpers set only the elements
// that differ from the identity, which is what a default Matrix4 holds.
TEST(Abc_Transform, MatricesDecomposeIntoZUpRecords) {
    auto translate = [](f64 x, f64 y, f64 z) {
        Matrix4 m;
        m.e[12] = x;
        m.e[13] = y;
        m.e[14] = z;
        return m;
    };
    auto scale = [](f64 x, f64 y, f64 z) {
        Matrix4 m;
        m.e[0] = x;
        m.e[5] = y;
        m.e[10] = z;
        return m;
    };
    Matrix4 half_x;  // a half turn about X: the trace is -1, the x candidate 3
    // For a half turn the quaternion's w is sqrt(1 + trace) / 2 = 0, so a conversion that divides
    // by w breaks down here. It has to start from the largest component, which is x.
    half_x.e[5] = -1;
    half_x.e[10] = -1;
    Matrix4 quarter_y;  // 90° about Y: x' = z, z' = -x
    quarter_y.e[0] = 0;
    quarter_y.e[2] = -1;
    quarter_y.e[8] = 1;
    quarter_y.e[10] = 0;
    // Sine and cosine of 45 degrees, the half angle of a quarter turn, as they appear in its
    // quaternion.
    const f32 h = std::sqrt(0.5f);
    struct Case {
        const char* name;
        Matrix4 m;
        bool camera;
        qam::float4 t, r, s;
    };
    // Positions change axes as (x, y, z) to (x, -z, y), so (1, 2, 3) becomes (1, -3, 2). Scale
    // swaps y and z without a sign, so (2, 3, 4) becomes (2, 4, 3). The w is 1 for translation and
    // 0 for scale. A camera gets an extra fixed rotation even for the identity: (0.5, 0.5, 0.5,
    // 0.5) is a third of a turn about (1, 1, 1).
    const Case cases[] = {
        {"identity", Matrix4{}, false, {0, 0, 0, 1}, {0, 0, 0, 1}, {1, 1, 1, 0}},
        {"translation", translate(1, 2, 3), false, {1, -3, 2, 1}, {0, 0, 0, 1}, {1, 1, 1, 0}},
        {"scale", scale(2, 3, 4), false, {0, 0, 0, 1}, {0, 0, 0, 1}, {2, 4, 3, 0}},
        {"half turn about x", half_x, false, {0, 0, 0, 1}, {1, 0, 0, 0}, {1, 1, 1, 0}},
        // About Y in the archive is about Z in the program.
        {"quarter turn about y", quarter_y, false, {0, 0, 0, 1}, {0, 0, h, h}, {1, 1, 1, 0}},
        {"camera identity", Matrix4{}, true, {0, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 0.5f}, {1, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FBX_Transform t = matrix_to_fbx_transform(c.m, c.camera);
        // Pairs the three parts so one loop can compare them; the k printed on failure is 0 for
        // translation, 1 for rotation and 2 for scale.
        const qam::float4* got[3] = {&t.translation, &t.rotation, &t.scale};
        const qam::float4* want[3] = {&c.t, &c.r, &c.s};
        for (int k = 0; k < 3; k++) {
            // Compared component by component, so the sign of the quaternion is fixed too,
            // although q and -q describe the same rotation.
            EXPECT_NEAR(got[k]->x, want[k]->x, 1e-6) << k;
            EXPECT_NEAR(got[k]->y, want[k]->y, 1e-6) << k;
            EXPECT_NEAR(got[k]->z, want[k]->z, 1e-6) << k;
            EXPECT_NEAR(got[k]->w, want[k]->w, 1e-6) << k;
        }
    }
}

// Each finder returns null unless the name exists and the property is of the finder's own kind, so
// a caller needs just one null check before using the record. A null parent also yields null,
// which lets lookups be chained.
TEST_F(Abc_Scene, PropertyLookupsCheckTheKind) {
    Output_Object o = b.object("o");
    o.properties = {Scene_Builder::compound(".geom", {b.prop<f32>("P", Property_Type::Array, P::Float32, 3, {{1, 2, 3}}),
                                                      b.prop<f32>("s", Property_Type::Scalar, P::Float32, 1, {{1}}),
                                                      Scene_Builder::compound("c", {})})};
    Output_Object root;
    root.children = {o};
    load(root);
    const Compound_Property_Data* geom = find_compound_property(&object("o")->properties, ".geom");
    ASSERT_NE(geom, nullptr);
    EXPECT_NE(find_array_property(geom, "P"), nullptr);
    EXPECT_NE(find_scalar_property(geom, "s"), nullptr);
    // "c" has no children and must still be found: an empty compound is not the same as a missing
    // one.
    EXPECT_NE(find_compound_property(geom, "c"), nullptr);
    EXPECT_EQ(find_scalar_property(geom, "P"), nullptr);
    EXPECT_EQ(find_compound_property(geom, "P"), nullptr);
    EXPECT_EQ(find_array_property(geom, "s"), nullptr);
    EXPECT_EQ(find_array_property(geom, "missing"), nullptr);
    EXPECT_EQ(find_array_property(nullptr, "P"), nullptr);
}

}  // namespace

namespace {

using namespace abc_test;
using P = Plain_Old_Data_Type;

// What one polygon mesh object holds; empty lists are left out of ".geom".
struct Mesh_Spec {
    // In each of these lists the outer vector holds samples and the inner one the values of that
    // sample.
    std::vector<std::vector<i32>> counts;
    std::vector<std::vector<i32>> indices;
    std::vector<std::vector<f32>> positions;
    std::vector<std::vector<f32>> normals;
    std::vector<std::vector<f32>> colors;
    u8 color_extent = 3;
    // The two element types change only what the property header declares. The values are still
    // written as 32-bit integers, so another type here makes the reader see the same bytes
    // differently.
    P index_pod = P::Int32;
    P count_pod = P::Int32;
};

// Adds a mesh builder and the animation map to the archive fixture. A test describes meshes with
// Mesh_Spec, passes them to load_meshes once, then calls read or find_all_meshes.
class Abc_Mesh : public Abc_Scene {
protected:
    Animation_Map map;
    const core::Allocator a = core::context().allocator;

    Output_Object mesh_object(std::string_view name, const Mesh_Spec& s) {
        // The schema string is what marks the object as a polygon mesh; the last test uses a
        // different one and gets no mesh.
        Output_Object o = b.object(name, "AbcGeom_PolyMesh_v1");
        Output_Property geom = Scene_Builder::compound(".geom", {});
        // Counts, indices and positions are added even when their lists are empty, as properties
        // without samples. Normals and colours are added only when given.
        geom.children.push_back(b.prop(".faceCounts", Property_Type::Array, s.count_pod, 1, s.counts));
        geom.children.push_back(b.prop(".faceIndices", Property_Type::Array, s.index_pod, 1, s.indices));
        geom.children.push_back(b.prop("P", Property_Type::Array, P::Float32, 3, s.positions));
        if (!s.normals.empty()) geom.children.push_back(b.prop("N", Property_Type::Array, P::Float32, 3, s.normals));
        if (!s.colors.empty()) {
            // Colours sit two compounds deeper than the other data, at ".arbGeomParams", "Color",
            // ".vals".
            geom.children.push_back(Scene_Builder::compound(
                ".arbGeomParams",
                {Scene_Builder::compound("Color", {b.prop(".vals", Property_Type::Array, P::Float32, s.color_extent, s.colors)})}));
        }
        o.properties = {geom};
        return o;
    }

    void load_meshes(std::vector<Output_Object> objects) {
        Output_Object root;
        for (auto& o : objects) root.children.push_back(std::move(o));
        load(root);
        // Has to follow load(), because the time sampling comes from the loaded archive. Both
        // read() and find_all_meshes need the map filled.
        add_animation(&map, &archive.time_samplings[0], 0);
    }

    // Reads the mesh into `mesh` (released by the test's end).
    bool read(std::string_view name, FBX_Mesh* mesh) {
        const Object_Child* c = child_named(archive.top, name);
        EXPECT_NE(c, nullptr);
        // The mesh is allocated with `a`, so the caller releases it with delete_mesh and the same
        // allocator, after a failed read too.
        return read_mesh(mesh, c, map, a);
    }
};

// Eight corners of a box.
const std::vector<f32> BOX = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};

TEST_F(Abc_Mesh, FacesFanIntoTrianglesOfAxisChangedCornersWithFlatNormals) {
    Mesh_Spec s;
    // A quad, a face of two corners (no triangle, but it uses two indices), a triangle with two equal
    // corners.
    s.counts = {{4, 2, 3}};
    // The two-corner face owns the pair 7, 7. If the reader skipped the face without stepping over
    // its indices, the last triangle would start at 7 instead of 4.
    s.indices = {{0, 1, 2, 3, 7, 7, 4, 4, 5}};
    s.positions = {BOX};
    load_meshes({mesh_object("m", s)});
    FBX_Mesh mesh;
    ASSERT_TRUE(read("m", &mesh)) << log_text();
    EXPECT_EQ(std::string(mesh.name.data, mesh.name.count), "m");
    ASSERT_EQ(mesh.vertex_animations.count, 1);
    ASSERT_EQ(mesh.vertex_animations.data[0].frames.count, 1);
    // `vertices` points at the first frame inside the animation and is not a separate copy.
    ASSERT_EQ(mesh.vertices, &mesh.vertex_animations.data[0].frames.data[0]);
    const FBX_Vertices& v = *mesh.vertices;
    // A face of n corners fans into n - 2 triangles, so the faces give 2 + 0 + 1 = 3 triangles and
    // 9 output corners.
    ASSERT_EQ(v.positions.count, 9);
    ASSERT_EQ(v.normals.count, 9);
    ASSERT_EQ(v.colors.count, 9);
    // Triangles (0, 1, 2), (0, 2, 3), (4, 4, 5); (x, y, z) becomes (x, -z, y).
    const int corner_index[9] = {0, 1, 2, 0, 2, 3, 4, 4, 5};
    for (int k = 0; k < 9; k++) {
        const f32* p = &BOX[3 * corner_index[k]];
        EXPECT_EQ(v.positions.data[k].x, p[0]) << k;
        EXPECT_EQ(v.positions.data[k].y, -p[2]) << k;
        EXPECT_EQ(v.positions.data[k].z, p[1]) << k;
        EXPECT_EQ(v.positions.data[k].w, 0) << k;
        // The mesh stores no colours, so each corner is filled with opaque white.
        EXPECT_EQ(v.colors.data[k].x, 1);
        EXPECT_EQ(v.colors.data[k].w, 1);
    }
    // The quad lies in the archive's z = 0 plane, facing +z there: +y in the output frame.
    for (int k = 0; k < 6; k++) {
        EXPECT_NEAR(v.normals.data[k].x, 0, 1e-6);
        // The first triangle's edges give the archive normal (0, 0, 1), and (x, -z, y) turns that
        // into (0, -1, 0).
        EXPECT_NEAR(v.normals.data[k].y, -1, 1e-6);
        EXPECT_NEAR(v.normals.data[k].z, 0, 1e-6);
    }
    for (int k = 6; k < 9; k++) {
        // Two equal corners make the cross product zero. The normal must then stay exactly zero,
        // where dividing by its length would give NaN.
        EXPECT_EQ(v.normals.data[k].x, 0);
        EXPECT_EQ(v.normals.data[k].y, 0);
        EXPECT_EQ(v.normals.data[k].z, 0);
    }
    // No transform above the mesh: identity and no keys.
    EXPECT_EQ(mesh.transform.translation.w, 1);
    EXPECT_EQ(mesh.transform.rotation.w, 1);
    EXPECT_EQ(mesh.transform.scale.x, 1);
    EXPECT_EQ(mesh.transform.scale.w, 0);
    EXPECT_EQ(mesh.keyframe_animations.count, 0);
    delete_mesh(&mesh, a);
}

// How the reader uses normals or colours depends on their count: 8 matches the positions, 24 the
// face corners. For any other count normals reject the mesh, while colours only warn and fall back
// to white.
TEST_F(Abc_Mesh, NormalsAndColoursPerPositionPerCornerOrNeither) {
    // A box of 12 triangles: 8 positions, 24 corners... here 6 quads = 24 corners, 12 triangles.
    const std::vector<i32> quads = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 5, 4, 2, 3, 7, 6, 1, 2, 6, 5, 0, 3, 7, 4};
    auto vectors = [](int n, f32 base) {
        std::vector<f32> v;
        for (int i = 0; i < n; i++) v.insert(v.end(), {base + i, 0, 0});
        return v;
    };
    auto rgba = [](int n) {
        std::vector<f32> v;
        for (int i = 0; i < n; i++) v.insert(v.end(), {0.5f, 0.25f, f32(i), 0.75f});
        return v;
    };
    struct Case {
        const char* name;
        std::vector<f32> normals, colors;
        u8 color_extent;
        bool ok;
        std::string warning;
    };
    // Sixteen floats of extent 2 are eight elements, the same number as the positions, yet an
    // extent of 2 is not used as a colour: the result is white, without a warning.
    const Case cases[] = {
        {"per-position normals", vectors(8, 10), {}, 3, true, ""},
        {"per-corner normals", vectors(24, 100), {}, 3, true, ""},
        {"twelve normals", vectors(12, 0), {}, 3, false,
         "mesh normals are neither per-vertex nor per-element: normals 12, positions 8, elements 24"},
        {"rgb per position", {}, vectors(8, 0), 3, true, ""},
        {"rgba per corner", {}, rgba(24), 4, true, ""},
        {"five colours", {}, vectors(5, 0), 3, true,
         "mesh colors are neither per-vertex nor per-element: colors 5, positions 8, elements 24"},
        {"colours of extent 2", {}, std::vector<f32>(16, 0.5f), 2, true, ""},
    };
    std::vector<Output_Object> objects;
    for (const Case& c : cases) {
        Mesh_Spec s;
        s.counts = {{4, 4, 4, 4, 4, 4}};
        s.indices = {quads};
        s.positions = {BOX};
        // An empty list must add no sample at all. Wrapping it in braces would store the property
        // with one empty sample, a different case from leaving it out.
        if (!c.normals.empty()) s.normals = {c.normals};
        if (!c.colors.empty()) s.colors = {c.colors};
        s.color_extent = c.color_extent;
        objects.push_back(mesh_object(c.name, s));
    }
    load_meshes(objects);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qio_test::captured_logs().clear();
        FBX_Mesh mesh;
        EXPECT_EQ(read(c.name, &mesh), c.ok) << log_text();
        if (c.warning.empty()) {
            EXPECT_TRUE(qio_test::captured_logs().empty()) << log_text();
        } else {
            EXPECT_TRUE(logged(core::Warning, c.warning)) << log_text();
        }
        if (c.ok) {
            const FBX_Vertices& v = *mesh.vertices;
            ASSERT_EQ(v.positions.count, 36);
            ASSERT_EQ(v.normals.count, 36);
            ASSERT_EQ(v.colors.count, 36);
            // Corner 5 of the output is triangle 1's third corner: face corner 3, position 3.
            const qam::float4 n = v.normals.data[5], col = v.colors.data[5];
            // Base 10 plus index 3 gives 13, and base 100 plus 3 gives 103. The x component is
            // tested because the axis change leaves it alone, and the values show that stored
            // normals are not rescaled to unit length.
            if (std::string(c.name) == "per-position normals") { EXPECT_EQ(n.x, 13); }
            if (std::string(c.name) == "per-corner normals") { EXPECT_EQ(n.x, 103); }
            if (std::string(c.name) == "rgb per position") {
                // Position 3 has red 3, and a colour without a fourth component gets alpha 1.
                EXPECT_EQ(col.x, 3);
                EXPECT_EQ(col.w, 1);
            }
            if (std::string(c.name) == "rgba per corner") {
                // Blue stays in z, so colours are copied without the axis change that positions go
                // through.
                EXPECT_EQ(col.z, 3);
                EXPECT_EQ(col.w, 0.75f);
            }
            if (std::string(c.name) == "five colours" || std::string(c.name) == "colours of extent 2") {
                for (i64 k = 0; k < v.colors.count; k++) {
                    EXPECT_EQ(v.colors.data[k].x, 1);
                    EXPECT_EQ(v.colors.data[k].w, 1);
                }
            }
        }
        // Also runs after a rejected mesh, so read_mesh has to leave the record in a state that
        // delete_mesh accepts.
        delete_mesh(&mesh, a);
    }
}

// One well-formed animated mesh serves as the base, and each malformed mesh copies it and changes
// a single thing, so a rejection can be traced to that change.
TEST_F(Abc_Mesh, SamplesFramesAndMalformedMeshes) {
    std::vector<std::vector<f32>> ten_p;
    for (int i = 0; i < 10; i++) ten_p.push_back({f32(i), 0, 0, 1, 0, 0, 0, 1, 0});
    Mesh_Spec ten;
    ten.counts = std::vector<std::vector<i32>>(10, {3});
    ten.indices = std::vector<std::vector<i32>>(10, {0, 1, 2});
    ten.positions = ten_p;
    // Ten samples of counts and indices against one of positions; unlike transforms, a single mesh
    // sample is not repeated.
    Mesh_Spec mismatch = ten;
    mismatch.positions = {ten_p[0]};
    Mesh_Spec short_index = ten;
    short_index.indices = std::vector<std::vector<i32>>(10, {0, 1, 2});
    short_index.index_pod = P::Uint16;  // 12 bytes as 16-bit: six indices
    Mesh_Spec float_counts = ten;
    float_counts.count_pod = P::Float32;
    Mesh_Spec index_past = ten;
    // With three positions the valid indices are 0 to 2, so 3 is the first one out of range.
    index_past.indices = std::vector<std::vector<i32>>(10, {0, 1, 3});
    Mesh_Spec too_many_corners = ten;
    // The face claims four corners while the sample stores three indices.
    too_many_corners.counts = std::vector<std::vector<i32>>(10, {4});
    Mesh_Spec int64_indices = ten;
    int64_indices.index_pod = P::Int64;
    load_meshes({mesh_object("ten", ten), mesh_object("mismatch", mismatch), mesh_object("short_index", short_index),
                 mesh_object("float_counts", float_counts), mesh_object("index_past", index_past),
                 mesh_object("too_many_corners", too_many_corners), mesh_object("int64_indices", int64_indices)});

    FBX_Mesh mesh;
    ASSERT_TRUE(read("ten", &mesh)) << log_text();
    ASSERT_EQ(mesh.vertex_animations.data[0].frames.count, 10);
    for (int i = 0; i < 10; i++) {
        const FBX_Vertices& f = mesh.vertex_animations.data[0].frames.data[i];
        ASSERT_EQ(f.positions.count, 3);
        // The first corner's x equals the sample number, so this proves that frame i was built
        // from sample i.
        EXPECT_EQ(f.positions.data[0].x, f32(i));
    }
    delete_mesh(&mesh, a);

    struct Case {
        const char* name;
        bool ok;
        std::string warning;
    };
    const Case cases[] = {
        {"mismatch", false, "non-matching sample counts: 10 != 1"},
        // 16-bit indices 0, 0, 1, 0, 2, 0 of the same bytes: six indices for three corners.
        {"short_index", false, "invalid mesh topology"},
        {"float_counts", false, "unknown mesh element count type: Float32"},
        {"index_past", false, "invalid mesh topology"},
        {"too_many_corners", false, "invalid mesh topology"},
        {"int64_indices", false, "unknown mesh element type: Int64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qio_test::captured_logs().clear();
        FBX_Mesh m;
        EXPECT_EQ(read(c.name, &m), c.ok);
        if (!c.warning.empty()) { EXPECT_TRUE(logged(core::Warning, c.warning)) << log_text(); }
        delete_mesh(&m, a);
    }
}

// Checks where a mesh gets its transform and how find_all_meshes walks the archive. The transform
// belongs to the parent object, since the mesh objects have no ".xform" of their own.
TEST_F(Abc_Mesh, TransformsKeysAndTheSearchOrder) {
    Mesh_Spec tri;
    tri.counts = {{3}};
    tri.indices = {{0, 1, 2}};
    tri.positions = {{0, 0, 0, 1, 0, 0, 0, 1, 0}};
    Mesh_Spec broken = tri;
    broken.count_pod = P::Float32;
    // Wraps a mesh in a parent whose sample i translates by (i + 1, 2, 3), so the x of a key tells
    // which sample it came from.
    auto moved = [&](std::string_view name, int samples, Output_Object child) {
        Output_Object o = b.object(name, "AbcGeom_Xform_v3");
        std::vector<std::vector<f64>> vals;
        for (int i = 0; i < samples; i++) vals.push_back({f64(i + 1), 2, 3});
        o.properties = {b.xform({{0x10}}, vals)};
        o.children = {std::move(child)};
        return o;
    };
    // one (1 sample) → m1; three (3 samples) → m3; then a broken mesh and one after it.
    load_meshes({moved("one", 1, mesh_object("m1", tri)), moved("three", 3, mesh_object("m3", tri)),
                 mesh_object("broken", broken), mesh_object("after", tri)});

    FBX_Scene scene;
    find_all_meshes(&scene, &archive, map);
    ASSERT_EQ(scene.models.count, 1);
    const FBX_Model& model = scene.models.data[0];
    // Four mesh objects are stored and one is rejected. The rest keep archive order, including
    // meshes nested under a transform.
    ASSERT_EQ(model.meshes.count, 3) << "the broken mesh is left out and the search goes on";
    const FBX_Mesh& m1 = model.meshes.data[0];
    const FBX_Mesh& m3 = model.meshes.data[1];
    EXPECT_EQ(std::string(m1.name.data, m1.name.count), "m1");
    EXPECT_EQ(std::string(m3.name.data, m3.name.count), "m3");
    // One sample: the static transform and a one-key list; (1, 2, 3) becomes (1, -3, 2).
    EXPECT_EQ(m1.transform.translation.x, 1);
    EXPECT_EQ(m1.transform.translation.y, -3);
    EXPECT_EQ(m1.transform.translation.z, 2);
    ASSERT_EQ(m1.keyframe_animations.count, 1);
    ASSERT_EQ(m1.keyframe_animations.data[0].keyframes.count, 1);
    EXPECT_EQ(m1.keyframe_animations.data[0].keyframes.data[0].translation.y, -3);
    // Three samples: keys, and the static transform stays the identity.
    EXPECT_EQ(m3.transform.translation.x, 0);
    ASSERT_EQ(m3.keyframe_animations.data[0].keyframes.count, 3);
    // The third key comes from sample 2, whose x is 2 + 1 = 3.
    EXPECT_EQ(m3.keyframe_animations.data[0].keyframes.data[2].translation.x, 3);
    const FBX_Mesh& after = model.meshes.data[2];
    EXPECT_EQ(std::string(after.name.data, after.name.count), "after");

    // Released from the inside out: the meshes' contents, the mesh list, then the model list that
    // holds it. Freeing an outer list first would lose the pointers to what is inside.
    for (i64 i = 0; i < model.meshes.count; i++) delete_mesh(&model.meshes.data[i], a);
    core::mem_free(model.meshes.data, a);
    core::mem_free(scene.models.data, a);

}

// The scene has one model even when nothing matched, so code using it can rely on models.data[0]
// and only has to handle an empty mesh list.
TEST_F(Abc_Mesh, AnArchiveWithoutPolygonMeshesGetsOneEmptyModel) {
    Output_Object not_a_mesh = b.object("points", "AbcGeom_Points_v1");
    load_meshes({not_a_mesh});
    FBX_Scene scene;
    find_all_meshes(&scene, &archive, map);
    ASSERT_EQ(scene.models.count, 1);
    EXPECT_EQ(scene.models.data[0].meshes.count, 0);
    core::mem_free(scene.models.data, a);
}

}  // namespace
