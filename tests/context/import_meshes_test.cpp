// The kit's meshes (layer elements, bad polygons, triangulation, normals) and the import's mesh
// passes over Blender fixtures and small text documents.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "context/import.h"
#include "context/kit/geometry.h"
#include "context/math.h"
#include "fbx_files.h"
#include "fbx_text.h"

namespace {

using namespace fbx_files;

using context::kit::FbxLayerElement;
using context::kit::FbxMesh;

// Copies the characters without a closing zero, so the reader has to go by the vector's size.
Memory_File text_file(const std::string& text) { return Memory_File{std::vector<std::uint8_t>(text.begin(), text.end())}; }

// The import of a document with the given options, and every line it logged.
struct Import {
    // Declared before scene because the constructor hands its address to the import, which fills
    // it through keep_log while it runs. The scene owned here is freed by the destructor, so an
    // Import should not be copied: the implicit copy would hold the same pointer and free it a
    // second time.
    std::vector<Line> log;
    // Stays null when the import fails. Tests that expect success assert on it, or on
    // mesh_count(), before calling mesh().
    context::FBX_Scene* scene = nullptr;
    Import(Memory_File file, std::uint64_t options) {
        scene = context::fbx_import(&keep_log, &log, &memory_io, &file, options);
    }
    // Runs with a null scene too, after the imports that the tests expect to fail.
    ~Import() { context::fbx_free_scene(scene); }
    // Looks in the first model without checking k or scene. A test has to establish both first,
    // usually with ASSERT_EQ on mesh_count().
    const context::FBX_Mesh& mesh(int k) const { return scene->models.data[0].meshes.data[k]; }
    // A missing scene gives -1, which equals no expected count, so ASSERT_EQ on the count ends the
    // test before mesh() can follow a null pointer.
    int mesh_count() const { return scene ? int(scene->models.data[0].meshes.count) : -1; }
    // The text must match a whole line and the severity must be equal, not merely at least as
    // serious. In these tests severity 0 goes with a null scene, 1 with something dropped from a
    // mesh that still imports, and 2 with progress lines.
    bool logged(int severity, const std::string& text) const {
        for (const Line& line : log)
            if (line.severity == severity && line.text == text) return true;
        return false;
    }
    int count(int severity) const {
        int n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const Line& line : log) n += line.severity == severity;
        return n;
    }
};

// Builds the string from the stored count, so it does not depend on a terminator after the
// characters.
std::string name_of(const context::FBX_Mesh& mesh) { return std::string(mesh.name.data, std::size_t(mesh.name.count)); }

// ---- The kit's meshes ----------------------------------------------------------------------------

// A context whose kit scene holds the document, and the mesh of the given geometry id.
struct Kit_Document {
    // Must come before ctx: members are initialised in declaration order, and ctx is built with
    // this file's address as the source of its bytes.
    Memory_File file;
    // The two null arguments leave out the log callback and its data, so these tests judge the kit
    // by return values and mesh state, not by logged lines.
    context::Context ctx{nullptr, nullptr, &memory_io, &file};
    // rd() needs an output scene, but these tests look only at the kit scene held by ctx. The
    // output scene can therefore be freed as soon as reading ends, while the kit scene stays
    // usable for as long as this object lives.
    explicit Kit_Document(const std::string& text) : file(text_file(text)) {
        context::FBX_Scene* scene = context::new_scene();
        ok = ctx.rd(0, scene);
        context::fbx_free_scene(scene);
    }
    // The dynamic_cast yields null both for a null result of the lookup and for an object that is
    // not a mesh. The pointer belongs to the kit scene and must not be used after this
    // Kit_Document is gone.
    FbxMesh* mesh(std::int64_t id) const { return dynamic_cast<FbxMesh*>(ctx.scene->FindObject(id)); }
    bool ok = false;
};

TEST(Fbx_Kit_Mesh, LayerElementsCheckEveryIndexAgainstItsArray) {
    FbxLayerElement e;
    // Three values make 0, 1 and 2 the valid value indices for all the cases below.
    e.values = {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}};
    struct Case {
        FbxLayerElement::EReferenceMode reference;
        // Kept apart from the reference mode: the last case pairs eDirect with code -1 and expects
        // -1, although position 0 would be valid for plain eDirect.
        int code;
        std::vector<std::int64_t> indices;
        // In direct mode the position itself is the value index; otherwise it selects an entry of
        // indices, which then selects the value. With indices {2, 0}, position 0 gives 2 and
        // position 1 gives 0. Both steps are range checked, and -1 stands for a failure in either.
        std::int64_t at, expected;
    } cases[] = {
        {FbxLayerElement::eDirect, 0, {}, 2, 2},
        {FbxLayerElement::eDirect, 0, {}, 3, -1},  // past the value array
        {FbxLayerElement::eDirect, 0, {}, -1, -1},
        {FbxLayerElement::eIndexToDirect, 0, {2, 0}, 0, 2},
        {FbxLayerElement::eIndex, 0, {2, 0}, 1, 0},
        {FbxLayerElement::eIndexToDirect, 0, {2, 0}, 2, -1},  // past the index array
        {FbxLayerElement::eIndexToDirect, 0, {5, -1}, 0, -1},  // an index past the values
        {FbxLayerElement::eIndexToDirect, 0, {5, -1}, 1, -1},  // a negative index
        {FbxLayerElement::eDirect, -1, {}, 0, -1},             // an unknown reference mode
    };
    for (const Case& c : cases) {
        e.reference = c.reference;
        e.reference_code = c.code;
        e.indices = c.indices;
        EXPECT_EQ(e.value_index(c.at), c.expected) << c.at;
        // value() must agree with value_index(): it is empty exactly where the index is -1, so a
        // caller may test either one.
        EXPECT_EQ(e.value(c.at).has_value(), c.expected >= 0);
    }
    e.reference = FbxLayerElement::eIndexToDirect;
    e.reference_code = 0;
    e.indices = {0, 1, 2, 1};
    // Four positions are covered because there are four indices and each lies within the three
    // values. A fifth position has no index, so covers(5) fails even though the values themselves
    // are enough.
    EXPECT_TRUE(e.covers(4));
    EXPECT_FALSE(e.covers(5));
}

// Follows layer values through two operations that renumber corners: removing polygons and
// splitting them. Each UV holds the number of its own control point, so a value that ends up at
// the wrong corner shows at once.
TEST(Fbx_Kit_Mesh, BadPolygonsGoAndTriangulationKeepsEveryCornersValues) {
    // 0..3 a unit square; 4..8 a concave arrow (a notch at 8); a 2-corner polygon; a polygon naming
    // control point 40; a triangle.
    const std::vector<double> points = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0,     // square
                                        3, 0, 0, 5, 0, 0, 5, 2, 0, 3, 2, 0, 4, 1, 0};  // arrow
    // A negative entry closes a polygon and stands for control point -entry - 1: -4 is 3, -9 is 8,
    // -2 is 1, -41 is 40 and -3 is 2. The 17 entries form polygons of 4, 5, 2, 3 and 3 corners.
    const std::vector<double> polygons = {0, 1, 2, -4, 4, 5, 6, 7, -9, 0, -2, 0, 1, -41, 0, 1, -3};
    // UVs by polygon vertex through an index array: every corner's UV is (control point, 2 × control
    // point); a second channel directly, (control point, 0).
    std::vector<double> uv_values, uv_indices, direct;
    for (int cp = 0; cp < 9; cp++) uv_values.insert(uv_values.end(), {double(cp), 2.0 * cp});
    std::vector<int> corner_points;
    // Decodes the closing entries in the same way, giving one control point per corner, bad
    // polygons included. The arrays by polygon vertex need an entry for those corners too, or the
    // later ones would be shifted.
    for (double p : polygons) corner_points.push_back(p < 0 ? int(-p - 1) : int(p));
    for (int cp : corner_points) {
        // The corner naming control point 40 gets UV index 40, past the nine UV values. It does no
        // harm here because that corner's polygon is removed before the UVs are read.
        uv_indices.push_back(cp);
        direct.insert(direct.end(), {double(cp), 0});
    }
    // The colour element has 36 numbers, four for each of the nine control points. Its mapping is
    // written as "ByVertice", which the kit must report as eByControlPoint.
    const std::string elements = fbx_text::element("UV", 0, "ByPolygonVertex", "IndexToDirect", uv_values, uv_indices) +
                                 fbx_text::element("UV", 1, "ByPolygonVertex", "Direct", direct) +
                                 fbx_text::element("Color", 0, "ByVertice", "Direct", std::vector<double>(36, 0.5));
    Kit_Document doc(fbx_text::document(fbx_text::mesh(10, "M", points, polygons, elements) + fbx_text::model(20, "N"),
                                        {{10, 20}, {20, 0}}));
    ASSERT_TRUE(doc.ok);
    FbxMesh* mesh = doc.mesh(10);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetAttributeType(), context::kit::FbxNodeAttribute::eMesh);
    EXPECT_EQ(mesh->GetControlPointsCount(), 9);
    ASSERT_EQ(mesh->GetPolygonCount(), 5);
    EXPECT_EQ(mesh->GetPolygonSize(1), 5);
    // Loading keeps the out-of-range control point as it was written. Only RemoveBadPolygons()
    // drops it, so code that runs earlier must not use this number to index the control points.
    EXPECT_EQ(mesh->GetPolygonVertex(3, 2), 40);
    EXPECT_EQ(mesh->GetElementUVCount(), 2);
    EXPECT_EQ(mesh->GetElementVertexColor()->GetMappingMode(), FbxLayerElement::eByControlPoint);

    // Returns how many polygons went: the one with two corners and the one naming control point
    // 40. The quad, the arrow and the last triangle remain, and their corners move down in the
    // corner arrays.
    EXPECT_EQ(mesh->RemoveBadPolygons(), 2);
    ASSERT_EQ(mesh->GetPolygonCount(), 3);
    // The quad and the five-cornered arrow still need splitting.
    EXPECT_FALSE(mesh->all_triangles());
    ASSERT_TRUE(mesh->Triangulate());
    ASSERT_TRUE(mesh->all_triangles());
    // 2 + 3 + 1 triangles.
    ASSERT_EQ(mesh->GetPolygonCount(), 6);
    const auto& cps = mesh->control_points();
    double square = 0, arrow = 0;
    for (int p = 0; p < mesh->GetPolygonCount(); p++) {
        int c[3];
        for (int k = 0; k < 3; k++) {
            c[k] = mesh->GetPolygonVertex(p, k);
            // Every corner keeps its values in both channels.
            const std::int64_t at = mesh->GetTextureUVIndex(p, k, 0);
            ASSERT_GE(at, 0);
            // The index may have changed with the split, so the test compares the value behind it.
            // A corner on control point 6 must still read (6, 12) here and (6, 0) in the direct
            // channel.
            EXPECT_EQ(mesh->GetElementUV(0)->values[std::size_t(at)][0], c[k]);
            EXPECT_EQ(mesh->GetElementUV(0)->values[std::size_t(at)][1], 2 * c[k]);
            const std::int64_t direct_at = mesh->GetTextureUVIndex(p, k, 1);
            ASSERT_GE(direct_at, 0);
            EXPECT_EQ(mesh->GetElementUV(1)->values[std::size_t(direct_at)][0], c[k]);
        }
        const auto& a = cps[c[0]];
        const auto& b = cps[c[1]];
        const auto& d = cps[c[2]];
        // Half the cross product of two edges: positive for counter-clockwise corners, negative
        // for clockwise. X and Y are enough because every control point has z = 0.
        const double area = 0.5 * ((b[0] - a[0]) * (d[1] - a[1]) - (b[1] - a[1]) * (d[0] - a[0]));
        EXPECT_GT(area, 0) << "triangle " << p << " keeps the polygon's winding";
        (c[0] < 4 ? square : arrow) += area;
    }
    EXPECT_DOUBLE_EQ(square, 1.0 + 0.5);  // the square and the last triangle
    EXPECT_DOUBLE_EQ(arrow, 4.0 - 1.0);   // the notch (3, 2) (4, 1) (3, 0) is not covered
}

// Half of the corners are reflex, so a plain fan from one corner would leave the outline. The tilt
// makes the split work in the polygon's own plane and not simply in X and Y.
TEST(Fbx_Kit_Mesh, StarPolygonsInATiltedPlaneSplitIntoTheirArea) {
    // A 32-pointed star (radii 1 and 0.4) in a tilted plane: the triangles cover its area exactly,
    // each turning the polygon's way.
    const int points_count = 64;
    const double tilt = 0.6, ct = std::cos(tilt), st = std::sin(tilt);
    std::vector<double> points, polygon;
    double area = 0;
    // Keeps the star before tilting. Turning it about X and moving it changes no area and no
    // winding in its own plane, so the resulting triangles can be measured with these 2D points.
    std::vector<std::array<double, 2>> flat;
    for (int k = 0; k < points_count; k++) {
        // Even corners lie on the outer radius and odd corners on the inner one, which gives 32
        // points from 64 corners.
        const double a = 2 * M_PI * k / points_count, r = k % 2 ? 0.4 : 1.0;
        const double x = r * std::cos(a), y = r * std::sin(a);
        flat.push_back({x, y});
        // Turns (x, y, 0) about the X axis by the tilt and then lifts it by 3, so that the plane
        // also misses the origin.
        points.insert(points.end(), {x, y * ct, y * st + 3});
        // The last corner, 63, is written as -64, which closes the polygon.
        polygon.push_back(k + 1 == points_count ? -k - 1 : k);
    }
    for (int k = 0; k < points_count; k++) {
        const auto& a = flat[k];
        const auto& b = flat[(k + 1) % points_count];
        // The shoelace sum over the outline. Each edge adds 0.5 × 1 × 0.4 × sin(2π/64), and the 64
        // of them come to about 1.2546.
        area += 0.5 * (a[0] * b[1] - a[1] * b[0]);
    }
    Kit_Document doc(fbx_text::document(fbx_text::mesh(10, "M", points, polygon) + fbx_text::model(20, "N"),
                                        {{10, 20}, {20, 0}}));
    ASSERT_TRUE(doc.ok);
    FbxMesh* mesh = doc.mesh(10);
    ASSERT_TRUE(mesh->Triangulate());
    // Splitting n corners without adding points gives n - 2 triangles, here 62.
    ASSERT_EQ(mesh->GetPolygonCount(), points_count - 2);
    double sum = 0;
    for (int p = 0; p < mesh->GetPolygonCount(); p++) {
        const auto& a = flat[std::size_t(mesh->GetPolygonVertex(p, 0))];
        const auto& b = flat[std::size_t(mesh->GetPolygonVertex(p, 1))];
        const auto& c = flat[std::size_t(mesh->GetPolygonVertex(p, 2))];
        const double t = 0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
        // The sum below is not enough alone: signed areas of a fan also add up to the polygon's
        // area, because triangles outside it count as negative. Requiring each one to be positive
        // rules that out.
        EXPECT_GT(t, 0) << p;
        sum += t;
    }
    EXPECT_NEAR(sum, area, 1e-9);
}

TEST(Fbx_Kit_Mesh, OpenPolygonListsAndShortElementsAreReported) {
    // The last polygon is not closed by a negative entry.
    Kit_Document open(fbx_text::document(fbx_text::mesh(10, "M", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}) +
                                             fbx_text::model(20, "N"),
                                         {{10, 20}, {20, 0}}));
    ASSERT_TRUE(open.ok);
    // -1 reports a list that cannot be divided into polygons. It is distinct from 0, which means
    // that nothing had to be removed.
    EXPECT_EQ(open.mesh(10)->RemoveBadPolygons(), -1);
    // Normals need whole polygons, so the call fails instead of working with the unfinished one.
    EXPECT_FALSE(open.mesh(10)->GenerateNormals());

    // A per-corner UV element two corners short cannot follow triangulation: it gives nothing after.
    const std::string short_uvs = fbx_text::element("UV", 0, "ByPolygonVertex", "Direct", {0, 0, 1, 0});
    Kit_Document doc(fbx_text::document(
        fbx_text::mesh(10, "M", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 1, 2, -4}, short_uvs) + fbx_text::model(20, "N"),
        {{10, 20}, {20, 0}}));
    ASSERT_TRUE(doc.ok);
    FbxMesh* mesh = doc.mesh(10);
    // The short element does not make the polygon bad: this check concerns the corners, not the
    // layer values.
    EXPECT_EQ(mesh->RemoveBadPolygons(), 0);
    ASSERT_TRUE(mesh->Triangulate());
    // Triangulation still succeeds for the geometry and marks the element it could not carry over,
    // whose lookups then give -1. Callers have to handle that index before reading values.
    EXPECT_TRUE(mesh->GetElementUV()->broken);
    for (int k = 0; k < 3; k++) EXPECT_EQ(mesh->GetTextureUVIndex(0, k), -1);

    // Generated normals: counter-clockwise, area-weighted per control point, one per corner.
    ASSERT_TRUE(mesh->GenerateNormals());
    const FbxLayerElement* normals = mesh->GetElementNormal();
    ASSERT_EQ(normals->GetMappingMode(), FbxLayerElement::eByPolygonVertex);
    // The quad has become two triangles, so there are six corners and one normal for each.
    ASSERT_EQ(normals->values.size(), 6u);
    for (const auto& n : normals->values) {
        EXPECT_NEAR(n[0], 0, 1e-12);
        EXPECT_NEAR(n[1], 0, 1e-12);
        EXPECT_NEAR(n[2], 1, 1e-12);
    }
}

// The two triangles are at right angles, so the direction of the shared normal shows directly how
// much weight each was given.
TEST(Fbx_Kit_Mesh, GeneratedNormalsWeighPolygonsByArea) {
    // A big triangle facing +Z and a small one facing +X share control points 0 and 1.
    const std::vector<double> points = {0, 0, 0, 0, 1, 0, -4, 0, 0, 0, 0, 1};
    Kit_Document doc(fbx_text::document(
        fbx_text::mesh(10, "M", points, {0, 1, -3, 0, 1, -4}) + fbx_text::model(20, "N"), {{10, 20}, {20, 0}}));
    ASSERT_TRUE(doc.ok);
    FbxMesh* mesh = doc.mesh(10);
    ASSERT_TRUE(mesh->GenerateNormals());
    // Triangle 0 (0, 1, 2): area 2 facing +Z; triangle 1 (0, 1, 3): area 0.5 facing +X.
    const auto shared = mesh->GetPolygonVertexNormal(0, 0);
    ASSERT_TRUE(shared);
    // The area-weighted sum is 2 × (0, 0, 1) + 0.5 × (1, 0, 0) = (0.5, 0, 2), of length about
    // 2.06. The unit normal is then about (0.243, 0, 0.970); equal weights would give 0.707 for
    // both parts.
    const double length = std::sqrt(4.0 + 0.25);
    EXPECT_NEAR((*shared)[0], 0.5 / length, 1e-12);
    EXPECT_NEAR((*shared)[2], 2.0 / length, 1e-12);
    const auto alone = mesh->GetPolygonVertexNormal(0, 2);  // control point 2: only the big one
    EXPECT_NEAR((*alone)[2], 1, 1e-12);
}

// ---- The import's mesh passes ----------------------------------------------------------------------


TEST(Fbx_Import_Meshes, BlenderVerticesLandAtBlendersWorldPositionsInMetres) {
    // The Assimp fixtures are Assimp's copies of the Z-up metre document. The generator's triangle of size s: (-s, -s, 0), (s, -s, 0), (0, s, s).
    const std::map<std::string, double> sizes = {{"Body", 1.0}, {"Wheel", 0.3}, {"Ground", 2.0}};
    // The documents differ in up axis, unit and encoding but describe the same scene, so one set
    // of sizes and one way of checking serves them all.
    for (const char* name : {"blender_yup_m", "blender_zup_m", "blender_zup_negy_m", "blender_yup_cm",
                             "blender_zup_cm", "blender_zup_negy_cm", "assimp_binary", "assimp_text"}) {
        // Bit 4 asks for normals, as the count check below shows. It is set in 0x627 and 0x1f and
        // clear in 1, and positions must come out the same either way.
        for (std::uint64_t options : {std::uint64_t(0x627), std::uint64_t(1), std::uint64_t(0x1f)}) {
            SCOPED_TRACE(std::string(name) + " options " + std::to_string(options));
            // Each fixture has a text file of the same name that gives the expected matrix of each
            // object, looked up by the object's name.
            const auto reference = read_reference(fixture_path(std::string(name) + ".txt"));
            Import import(Memory_File{read_file(fixture_path(std::string(name) + ".fbx"))}, options);
            ASSERT_NE(import.scene, nullptr);
            // Counts both the lines that go with a failed import and the warnings: these documents
            // must import without either.
            EXPECT_EQ(import.count(0) + import.count(1), 0);
            EXPECT_TRUE(import.logged(2, "Detected 3 meshes"));
            ASSERT_EQ(import.mesh_count(), 3);
            // Depth-first node order: Rig's Body and its Wheel, then Ground.
            std::vector<std::string> names;
            for (int k = 0; k < 3; k++) names.push_back(name_of(import.mesh(k)));
            EXPECT_EQ(names, (std::vector<std::string>{"Body", "Wheel", "Ground"}));
            for (int k = 0; k < 3; k++) {
                const context::FBX_Mesh& mesh = import.mesh(k);
                // at() throws for a name that is not in the table. The comparison of names above
                // does not stop the test, so a wrong name ends it here.
                const double s = sizes.at(names[k]);
                const double local[3][3] = {{-s, -s, 0}, {s, -s, 0}, {0, s, s}};
                ASSERT_EQ(mesh.indices.count, 3);
                ASSERT_EQ(mesh.vertices->positions.count, 3);
                EXPECT_EQ(mesh.vertices->normals.count, options & 4 ? 3 : 0);
                // Translation and scale carry the unit in all four components.
                const float unit = std::string(name).ends_with("_cm") ? 0.01f : 1.0f;
                EXPECT_FLOAT_EQ(mesh.transform.scale.w, unit);
                EXPECT_FLOAT_EQ(mesh.transform.translation.w, unit);
                // Read as rows of four numbers with the translation in the fourth column.
                const double* m = reference.at(names[k]).m;
                for (int v = 0; v < 3; v++) {
                    // Goes through the index array, so v is a corner of the triangle and not a
                    // place in the vertex array. This checks the indices and the positions
                    // together.
                    const context::float4 p = mesh.vertices->positions.data[mesh.indices.data[v]];
                    const context::float4 world = context::transform_point(mesh.transform, p);
                    // The generator's vertex order is kept.
                    for (int r = 0; r < 3; r++) {
                        // Applies the reference matrix to the local corner. For Body's third
                        // corner, (0, 1, 1), row r gives m[r * 4 + 1] + m[r * 4 + 2] + m[r * 4 +
                        // 3].
                        const double expected = m[r * 4] * local[v][0] + m[r * 4 + 1] * local[v][1] +
                                                m[r * 4 + 2] * local[v][2] + m[r * 4 + 3];
                        // The comparisons act as 0 or 1 factors, so the sum picks x, y or z of the
                        // placed point according to the row.
                        EXPECT_NEAR(world.x * (r == 0) + world.y * (r == 1) + world.z * (r == 2), expected, 1e-5)
                            << names[k] << " vertex " << v << " row " << r;
                    }
                }
            }
        }
    }
}

// Positions are compared after placing, since two documents may divide the same placement
// differently between vertices and transform. Vertices are paired by index, so both imports must
// also create them in the same order.
TEST(Fbx_Import_Meshes, AssimpCopiesGiveTheBlenderDocumentsVerticesAndNormals) {
    Import blender(Memory_File{read_file(fixture_path("blender_zup_m.fbx"))}, 0x1f);
    ASSERT_EQ(blender.mesh_count(), 3);
    for (const char* name : {"assimp_binary.fbx", "assimp_text.fbx"}) {
        SCOPED_TRACE(name);
        Import assimp(Memory_File{read_file(fixture_path(name))}, 0x1f);
        ASSERT_EQ(assimp.mesh_count(), 3);
        for (int k = 0; k < 3; k++) {
            const context::FBX_Vertices& a = *assimp.mesh(k).vertices;
            const context::FBX_Vertices& b = *blender.mesh(k).vertices;
            ASSERT_EQ(a.positions.count, b.positions.count);
            // The loop below reads both normal arrays up to the number of positions, so this test
            // has to use options that include normals.
            ASSERT_EQ(a.normals.count, b.normals.count);
            for (std::int64_t v = 0; v < a.positions.count; v++) {
                const context::float4 p = context::transform_point(assimp.mesh(k).transform, a.positions.data[v]);
                const context::float4 q = context::transform_point(blender.mesh(k).transform, b.positions.data[v]);
                EXPECT_NEAR(p.x, q.x, 1e-5);
                EXPECT_NEAR(p.y, q.y, 1e-5);
                EXPECT_NEAR(p.z, q.z, 1e-5);
                // A normal is a direction: it takes the instance's rotation but neither its
                // translation nor its scale.
                const context::float4 n = context::rotate(assimp.mesh(k).transform.rotation, a.normals.data[v]);
                const context::float4 m = context::rotate(blender.mesh(k).transform.rotation, b.normals.data[v]);
                EXPECT_NEAR(n.x, m.x, 1e-5);
                EXPECT_NEAR(n.y, m.y, 1e-5);
                EXPECT_NEAR(n.z, m.z, 1e-5);
            }
        }
    }
}

TEST(Fbx_Import_Meshes, BlenderCubeWeldsByNormalAndKeepsFourUvChannels) {
    std::vector<std::array<double, 3>> expected;
    double first_uv[2] = {};
    {
        std::ifstream in(fixture_path("blender_cube.txt"));
        std::string tag;
        // Reads word by word: a known tag takes its numbers, and any other word is passed over. If
        // the file cannot be opened the loop ends at once, and the check for eight corners then
        // stops the test.
        while (in >> tag) {
            if (tag == "vertex") {
                std::array<double, 3> v;
                in >> v[0] >> v[1] >> v[2];
                expected.push_back(v);
            } else if (tag == "uv") {
                in >> first_uv[0] >> first_uv[1];
            }
        }
    }
    ASSERT_EQ(expected.size(), 8u);
    // With normals (bit 4 set) the three faces meeting at a corner cannot share a vertex, so the
    // cube needs 6 × 4 = 24. Without them 8 are enough, and 0x11 shows that asking for UVs alone
    // does not raise that number.
    struct Case {
        std::uint64_t options;
        int vertices;
    } cases[] = {{0x627, 24}, {0x5, 24}, {0x1, 8}, {0x11, 8}, {0x1f, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        Import import(Memory_File{read_file(fixture_path("blender_cube.fbx"))}, c.options);
        ASSERT_NE(import.scene, nullptr);
        ASSERT_EQ(import.mesh_count(), 1);
        const context::FBX_Mesh& mesh = import.mesh(0);
        EXPECT_EQ(name_of(mesh), "Cube");
        EXPECT_TRUE(import.logged(2, "Triangulating mesh \"Cube\""));
        EXPECT_TRUE(import.logged(2, "Mesh \"Cube\" has 12 polygons"));
        // Six quads split into 12 triangles of three indices. This does not depend on how many
        // vertices were merged.
        EXPECT_EQ(mesh.indices.count, 36);
        EXPECT_EQ(mesh.vertices->positions.count, c.vertices);
        // Every vertex lands on one of Blender's corners, and every corner is reached.
        std::vector<bool> reached(8);
        for (std::int64_t v = 0; v < mesh.vertices->positions.count; v++) {
            const context::float4 w = context::transform_point(mesh.transform, mesh.vertices->positions.data[v]);
            bool found = false;
            for (std::size_t e = 0; e < 8; e++)
                if (std::abs(w.x - expected[e][0]) < 1e-5 && std::abs(w.y - expected[e][1]) < 1e-5 &&
                    std::abs(w.z - expected[e][2]) < 1e-5) {
                    found = true;
                    reached[e] = true;
                }
            EXPECT_TRUE(found) << "vertex " << v;
        }
        // Together with the check per vertex, this shows that the vertices cover exactly the
        // cube's corners: none is elsewhere and none is missing.
        EXPECT_EQ(std::count(reached.begin(), reached.end(), true), 8);
        // The extra channel matters only when UVs are requested. Without bit 0x10 the import must
        // neither warn about it nor fill any of the four arrays.
        const bool uvs = c.options & 0x10;
        const std::string warning =
            "Mesh \"Cube\" has too many UV channels (5), only 4 channels are supported. Continuing but ignoring the "
            "other channels";
        EXPECT_EQ(import.logged(1, warning), uvs);
        // The warning about channels is also the only one allowed, so nothing else may be dropped
        // from this fixture.
        EXPECT_EQ(import.count(1), uvs ? 1 : 0);
        for (int k = 0; k < 4; k++) EXPECT_EQ(mesh.vertices->uvs[k].count, uvs ? c.vertices : 0);
        if (uvs) {
            // The first channel: (0.25, 0.25) everywhere stored as (0.25, 0.75), except the one corner
            // written at (0.75, 0.5); with normals welded apart it survives as a vertex of its own.
            int quarter = 0, other = 0;
            for (std::int64_t v = 0; v < mesh.vertices->uvs[0].count; v++) {
                const context::float2 uv = mesh.vertices->uvs[0].data[v];
                // Exact comparison works because 0.25 and 0.75 have exact float values, and so has
                // 1 - 0.25. The other pair goes through the same flip of v before it is compared.
                if (uv.x == 0.25f && uv.y == 0.75f) quarter++;
                else if (uv.x == float(first_uv[0]) && uv.y == float(1 - first_uv[1])) other++;
            }
            EXPECT_EQ(quarter + other, c.vertices);
            // Checked only for 24 vertices. With 8, corners of three faces share a vertex that can
            // hold just one UV, so the odd value may not be kept.
            if (c.vertices == 24) { EXPECT_EQ(other, 1); }
        }
        if (c.options & 4) {
            // Face normals: unit length, one of the six directions of the cube's faces.
            for (std::int64_t v = 0; v < mesh.vertices->normals.count; v++) {
                const context::float4 n = mesh.vertices->normals.data[v];
                // This is the squared length, which is 1 exactly when the length is 1, so no
                // square root is needed.
                EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1, 1e-5);
                EXPECT_EQ(n.w, 0);
            }
            // The document's normals are used as they are. The line would appear if the import had
            // replaced them, as it does for normals by control point.
            EXPECT_FALSE(import.logged(2, "Generating normals for mesh \"Cube\""));
        }
    }
}

// ---- Small text documents ----------------------------------------------------------------------------

const std::vector<double> square_points = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
// Counter-clockwise when seen from +Z, and -4 closes the polygon with control point 3.
// Triangulated, it has six corners on four control points.
const std::vector<double> square_quad = {0, 1, 2, -4};

TEST(Fbx_Import_Meshes, OneMeshAtThreeNodesGivesThreeNamedCopies) {
    using namespace fbx_text;
    // One geometry record serves three nodes that share a name. The different translations make it
    // possible to tell the copies apart.
    const std::string objects = mesh(10, "Shared", square_points, square_quad) +
                                model(20, "Wheel", {p3("Lcl Translation", 1, 0, 0)}) +
                                model(21, "Wheel", {p3("Lcl Translation", 2, 0, 0)}) +
                                model(22, "Wheel", {p3("Lcl Translation", 3, 0, 0)});
    Import import(text_file(document(objects, {{20, 0}, {21, 0}, {22, 0}, {10, 20}, {10, 21}, {10, 22}})), 0x627);
    ASSERT_NE(import.scene, nullptr);
    // Counts distinct meshes, not placements: one here, although three instances end up in the
    // model.
    EXPECT_TRUE(import.logged(2, "Detected 1 meshes"));
    EXPECT_TRUE(import.logged(2, "  Wheel"));  // the template, named after the mesh's first node
    ASSERT_EQ(import.mesh_count(), 3);
    // The first copy keeps the node's name, and later ones get a number that starts at 1.
    const char* names[] = {"Wheel", "Wheel (1)", "Wheel (2)"};
    for (int k = 0; k < 3; k++) {
        const context::FBX_Mesh& m = import.mesh(k);
        EXPECT_EQ(name_of(m), names[k]);
        EXPECT_EQ(m.indices.count, 6);
        // The two triangles share control points 0 and 2, so six corners merge into four vertices.
        EXPECT_EQ(m.vertices->positions.count, 4);
        EXPECT_FLOAT_EQ(m.transform.translation.x, float(k + 1));
        EXPECT_EQ(m.tail.control_points.count, 0u);  // instance copies carry no table
        for (int j = 0; j < k; j++) {
            // Each copy must own its index and position arrays, so that changing one instance
            // cannot alter another. Comparing with the earlier copies only is enough to test every
            // pair once.
            EXPECT_NE(m.indices.data, import.mesh(j).indices.data);
            EXPECT_NE(m.vertices->positions.data, import.mesh(j).vertices->positions.data);
        }
    }
}

// The mesh passes take the meshes in the document's order, depth first from the root, never in the order
// of the kit objects' addresses: the six geometry records come in an order that is neither their nodes'
// order nor its reverse, so however the allocator laid the objects out (in the order made, or the other way
// round), an order by address shows in the lines and in the strict import's first failure.
TEST(Fbx_Import_Meshes, MeshesAreTakenInTheDocumentsOrder) {
    using namespace fbx_text;
    // Entry k is the geometry used by node k. The numbers 0 to 5 appear once each, so every
    // geometry has exactly one node, and N0 gets the third record, C.
    const int mesh_of_node[6] = {2, 5, 0, 4, 1, 3};
    std::string objects;
    for (int k = 0; k < 6; k++) objects += mesh(10 + k, std::string(1, char('A' + k)), square_points, square_quad);
    std::vector<std::pair<std::int64_t, std::int64_t>> links;
    for (int k = 0; k < 6; k++) {
        objects += model(20 + k, "N" + std::to_string(k));
        links.push_back({20 + k, 0});
        // Links run from child to parent, with 0 as the root. Nodes join the root in the order N0
        // to N5 while their geometries are picked out of order, which is what separates node order
        // from record order.
        links.push_back({10 + mesh_of_node[k], 20 + k});
    }
    const std::string text = document(objects, links);
    std::vector<std::string> expected_templates, expected_triangulations;
    for (int k = 0; k < 6; k++) {
        // Templates are listed with two leading spaces under the node's name. The geometry names A
        // to F must not show up here.
        expected_templates.push_back("  N" + std::to_string(k));
        expected_triangulations.push_back("Triangulating mesh \"N" + std::to_string(k) + "\"");
    }
    {
        Import import(text_file(text), 0x627);
        ASSERT_NE(import.scene, nullptr);
        std::vector<std::string> templates, triangulations;
        for (const Line& line : import.log) {
            // The two kinds of line are collected separately, so the test fixes the order within
            // each kind but not how they mix.
            if (line.text.starts_with("  N")) templates.push_back(line.text);
            if (line.text.starts_with("Triangulating")) triangulations.push_back(line.text);
        }
        EXPECT_EQ(templates, expected_templates);
        EXPECT_EQ(triangulations, expected_triangulations);
        ASSERT_EQ(import.mesh_count(), 6);
        for (int k = 0; k < 6; k++) EXPECT_EQ(name_of(import.mesh(k)), "N" + std::to_string(k));
    }
    // Strict asks every mesh for a skin: the first mesh of the document ends the import.
    Import strict(text_file(text), 0x801);
    // The fixture has no skins, so this option makes the import fail at the first mesh it takes.
    // The name in the message tells which one that was: following record order it would be N2, the
    // node of A, and in reverse order N1, the node of F.
    EXPECT_EQ(strict.scene, nullptr);
    // Must be an ASSERT, because back() on an empty vector is undefined.
    ASSERT_FALSE(strict.log.empty());
    EXPECT_EQ(strict.log.back().text, "No skinning data found for mesh \"N0\"");
}

TEST(Fbx_Import_Meshes, CentimetreDocumentsKeepPositionsAndScaleTheInstance) {
    using namespace fbx_text;
    // One corner lies 100 units from the origin, which is one metre in a centimetre document.
    const std::string objects = mesh(10, "M", {0, 0, 0, 100, 0, 0, 0, 100, 0}, {0, 1, -3}) +
                                model(20, "N", {p3("Lcl Translation", 50, 0, 0), p3("Lcl Scaling", 1, 1, 1)});
    // The last argument is the document's unit factor; with 1 the checks below expect 0.01 metres
    // per unit.
    Import import(text_file(document(objects, {{20, 0}, {10, 20}}, 1)), 0x1);
    ASSERT_NE(import.scene, nullptr);
    ASSERT_EQ(import.mesh_count(), 1);
    const context::FBX_Mesh& m = import.mesh(0);
    const context::float4 s = m.transform.scale, t = m.transform.translation;
    EXPECT_FLOAT_EQ(s.x, 0.01f);
    EXPECT_FLOAT_EQ(s.y, 0.01f);
    EXPECT_FLOAT_EQ(s.z, 0.01f);
    EXPECT_FLOAT_EQ(s.w, 0.01f);
    EXPECT_FLOAT_EQ(t.x, 0.5f);
    EXPECT_FLOAT_EQ(t.w, 0.01f);
    // The vertex keeps the document's number. Converting it here as well as in the scale would
    // shrink the mesh twice.
    EXPECT_EQ(m.vertices->positions.data[1].x, 100.0f);
    const context::float4 world = context::transform_point(m.transform, m.vertices->positions.data[1]);
    // 100 × 0.01 from the scale plus 50 × 0.01 from the translation gives 1.5 metres.
    EXPECT_FLOAT_EQ(world.x, 1.5f);
}

TEST(Fbx_Import_Meshes, MirroringNodesStillPlaceEveryVertex) {
    using namespace fbx_text;
    // No two corners are mirror images of each other, so a flip on the wrong axis moves at least
    // one of them visibly.
    const std::vector<double> points = {0.5, 0.25, 0, 1, 0, 0.75, 0, 1, -0.5};
    // The first three scales have an odd number of negative factors, which reverses handedness and
    // cannot be expressed as a rotation alone. The last one is all positive, for comparison.
    for (const auto& scale : std::vector<std::array<double, 3>>{{-1, 1, 1}, {1, -2, 1}, {-1, -1, -3}, {2, 3, 4}}) {
        const std::string objects = mesh(10, "M", points, {0, 1, -3}) +
                                    model(20, "N", {p3("Lcl Scaling", scale[0], scale[1], scale[2]),
                                                    p3("Lcl Rotation", 0, 0, 30), p3("Lcl Translation", 1, 2, 3)});
        Import import(text_file(document(objects, {{20, 0}, {10, 20}})), 0x1);
        ASSERT_EQ(import.mesh_count(), 1);
        const context::FBX_Mesh& m = import.mesh(0);
        const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
        for (std::int64_t v = 0; v < 3; v++) {
            // The expected place is worked out from the stored vertex, so the mirror has to be in
            // the instance's transform and not in changed positions.
            const context::float4 p = m.vertices->positions.data[v];
            const context::float4 w = context::transform_point(m.transform, p);
            // Scale comes first, then the turn of 30 degrees about Z, then the translation. For
            // (0.5, 0.25, 0) with scale (-1, 1, 1) this starts from (-0.5, 0.25, 0) and ends near
            // (0.442, 1.967, 3).
            const double x = p.x * scale[0], y = p.y * scale[1], z = p.z * scale[2];
            EXPECT_NEAR(w.x, c * x - s * y + 1, 1e-5);
            EXPECT_NEAR(w.y, s * x + c * y + 2, 1e-5);
            EXPECT_NEAR(w.z, z + 3, 1e-5);
        }
    }
}

// The stored normals contradict the winding on purpose, so the sign of z tells whether they were
// kept or replaced.
TEST(Fbx_Import_Meshes, NormalsByControlPointAreRegeneratedPerCorner) {
    using namespace fbx_text;
    // Normals by control point pointing down; the quad faces +Z counter-clockwise.
    const std::string normals = element("Normal", 0, "ByVertice", "Direct", {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1});
    const std::string objects = mesh(10, "M", square_points, square_quad, normals) + model(20, "Plate");
    for (std::uint64_t options : {std::uint64_t(0x5), std::uint64_t(0x1)}) {
        Import import(text_file(document(objects, {{20, 0}, {10, 20}})), options);
        ASSERT_NE(import.scene, nullptr);
        // The line must appear exactly when normals are requested, while triangulation takes place
        // with both option values.
        EXPECT_EQ(import.logged(2, "Generating normals for mesh \"Plate\""), options == 0x5);
        EXPECT_TRUE(import.logged(2, "Triangulating mesh \"Plate\""));
        const context::FBX_Mesh& m = import.mesh(0);
        EXPECT_EQ(m.vertices->positions.count, 4);
        // Without the normals option the array is empty, so this body runs only for 0x5.
        for (std::int64_t v = 0; v < m.vertices->normals.count; v++) {
            EXPECT_EQ(m.vertices->normals.data[v].z, 1.0f);
            EXPECT_EQ(m.vertices->normals.data[v].w, 0.0f);
        }
    }
}

// Vertices merge by control point here, and the first corner to reach a control point supplies the
// UVs. Corner 3 has its own UV (1, 1), but it reuses vertex 0 and that value is dropped.
TEST(Fbx_Import_Meshes, UvsTakeTheirOwnIndicesAndNeverSplitAVertex) {
    using namespace fbx_text;
    // Two triangles sharing corners 0 and 2. Channel 0 indexes its values through its own array;
    // channel 1 has a shorter value array and a different index array.
    const std::vector<double> polygons = {0, 1, -3, 0, 2, -4};
    const std::string uvs = element("UV", 0, "ByPolygonVertex", "IndexToDirect",
                                    {0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1}, {0, 1, 2, 3, 2, 1}) +
                            element("UV", 1, "ByPolygonVertex", "IndexToDirect", {0.1, 0.2, 0.3, 0.4}, {1, 1, 0, 0, 0, 1});
    const std::string objects = mesh(10, "M", square_points, polygons, uvs) + model(20, "N");
    Import import(text_file(document(objects, {{20, 0}, {10, 20}})), 0x11);
    ASSERT_NE(import.scene, nullptr);
    EXPECT_EQ(import.count(0) + import.count(1), 0);
    const context::FBX_Mesh& m = import.mesh(0);
    // Corners 3 and 4 reuse control points 0 and 2 although their UVs differ.
    ASSERT_EQ(m.vertices->positions.count, 4);
    const std::vector<std::uint32_t> indices(m.indices.data, m.indices.data + m.indices.count);
    // Corners 0, 1 and 2 create vertices 0, 1 and 2. Corners 3 and 4 find control points 0 and 2
    // again, and corner 5 brings control point 3 as vertex 3.
    EXPECT_EQ(indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    const context::float2* uv0 = m.vertices->uvs[0].data;
    const context::float2* uv1 = m.vertices->uvs[1].data;
    // Stored (u, 1 - v), each channel through its own index array.
    EXPECT_EQ(uv0[0].x, 0.25f);
    EXPECT_EQ(uv0[0].y, 0.75f);
    EXPECT_EQ(uv0[1].x, 0.5f);
    EXPECT_EQ(uv0[2].x, 0.75f);
    EXPECT_EQ(uv0[3].x, 0.5f);  // corner 5: index 1
    // Corner 0 has index 1 in this channel and so takes (0.3, 0.4), stored as (0.3, 0.6). These
    // decimals have no exact float value, hence the tolerant comparison.
    EXPECT_FLOAT_EQ(uv1[0].x, 0.3f);
    EXPECT_FLOAT_EQ(uv1[0].y, 1 - 0.4f);
    EXPECT_FLOAT_EQ(uv1[1].x, 0.3f);
    EXPECT_FLOAT_EQ(uv1[2].x, 0.1f);
    EXPECT_FLOAT_EQ(uv1[3].x, 0.3f);
}

TEST(Fbx_Import_Meshes, TangentsAndColoursFollowTheirElementsAndSplitVertices) {
    using namespace fbx_text;
    // Two triangles sharing control points 0 and 2; colours by polygon vertex differ at corner 3
    // (control point 0 again), so that corner makes a vertex of its own.
    const std::vector<double> polygons = {0, 1, -3, 0, 2, -4};
    std::vector<double> colors;
    // Corner 3 is red 1.0 and the other five are 0.5. That single difference decides how many
    // vertices are made.
    for (int corner = 0; corner < 6; corner++) colors.insert(colors.end(), {corner == 3 ? 1.0 : 0.5, 0.25, 0, 1});
    // The tangents are written with length 2, so reading 1 back later shows that the import
    // normalises them.
    const std::string elements =
        element("Color", 0, "ByPolygonVertex", "Direct", colors) +
        element("Normal", 0, "ByControlPoint", "Direct", {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}) +
        element("Tangent", 0, "ByControlPoint", "Direct", {2, 0, 0, 2, 0, 0, 2, 0, 0, 2, 0, 0}) +
        // (normal × tangent) = +Y: binormal −Y at control point 1 gives w = −1.
        element("Binormal", 0, "ByControlPoint", "IndexToDirect", {0, 1, 0, 0, -1, 0}, {0, 1, 0, 0});
    const std::string objects = mesh(10, "M", square_points, polygons, elements) + model(20, "N");
    {
        // These options leave bit 4 clear, so tangents are built without a normal to judge their
        // handedness by.
        Import import(text_file(document(objects, {{20, 0}, {10, 20}})), 0xb);
        ASSERT_NE(import.scene, nullptr) << (import.log.empty() ? "" : import.log.back().text);
        const context::FBX_Vertices& v = *import.mesh(0).vertices;
        // Four control points plus one more for control point 0, whose corners disagree about the
        // colour.
        ASSERT_EQ(v.positions.count, 5);
        const std::vector<std::uint32_t> indices(import.mesh(0).indices.data, import.mesh(0).indices.data + 6);
        // Corner 3 cannot reuse vertex 0 and becomes vertex 3. That pushes control point 3, first
        // met at corner 5, to vertex 4.
        EXPECT_EQ(indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 2, 4}));
        EXPECT_EQ(v.colors.data[0].x, 0.5f);
        EXPECT_EQ(v.colors.data[3].x, 1.0f);
        EXPECT_EQ(v.colors.data[3].w, 1.0f);
        // Without the normals option the normal is zero: every tangent is (1, 0, 0, +1).
        for (int k = 0; k < 5; k++) {
            EXPECT_EQ(v.tangents.data[k].x, 1.0f);
            EXPECT_EQ(v.tangents.data[k].w, 1.0f);
        }
        EXPECT_EQ(import.mesh(0).tail.control_points.count, 0u);
    }
    {
        // Adds the normals option to the same document, so the sign in w can now come from the
        // binormal.
        Import import(text_file(document(objects, {{20, 0}, {10, 20}})), 0xf);
        ASSERT_NE(import.scene, nullptr);
        const context::FBX_Vertices& v = *import.mesh(0).vertices;
        ASSERT_EQ(v.tangents.count, 5);
        // Control point 1 (vertex 1) has the opposite binormal. Normals were regenerated (+Z).
        EXPECT_TRUE(import.logged(2, "Generating normals for mesh \"N\""));
        // With normal +Z and tangent +X the cross product is +Y. The binormal index list {0, 1, 0,
        // 0} gives +Y to control points 0 and 2, which agrees, and -Y to control point 1, which is
        // opposed and yields -1.
        EXPECT_EQ(v.tangents.data[0].w, 1.0f);
        EXPECT_EQ(v.tangents.data[1].w, -1.0f);
        EXPECT_EQ(v.tangents.data[2].w, 1.0f);
    }
    {
        // No tangent element: (0, 0, 0, +1).
        const std::string objects_without = mesh(10, "M", square_points, polygons) + model(20, "N");
        Import import(text_file(document(objects_without, {{20, 0}, {10, 20}})), 0xf);
        ASSERT_NE(import.scene, nullptr);
        const context::FBX_Vertices& v = *import.mesh(0).vertices;
        // With the colours gone as well, nothing separates the two corners on control point 0, and
        // the mesh is back to four vertices.
        ASSERT_EQ(v.tangents.count, 4);
        EXPECT_EQ(v.tangents.data[0].x, 0.0f);
        EXPECT_EQ(v.tangents.data[0].w, 1.0f);
        // A requested attribute without an element still gets an array that can be read. It is
        // filled with a default and the import does not fail.
        EXPECT_EQ(v.colors.data[0].x, 0.0f);  // no colour element: zero
    }
}

TEST(Fbx_Import_Meshes, HiddenAndEmptyMeshesAreSkippedWithTheirLines) {
    using namespace fbx_text;
    // A hangs on a hidden node, B has no polygons, and C has a visible first node and a hidden
    // second one. The skip lines use node names because the geometry names are not what gets
    // reported.
    const std::string objects = mesh(10, "A", square_points, square_quad) + mesh(11, "B", {}, {}) +
                                mesh(12, "C", square_points, {0, 1, -3}) + model(20, "Hidden", {p1("Visibility", 0)}) +
                                model(21, "Empty") + model(22, "Shown") + model(23, "Second", {p1("Visibility", 0)});
    // C is hidden at its second node only: it is placed at both.
    Import import(text_file(document(objects, {{20, 0}, {21, 0}, {22, 0}, {23, 0}, {10, 20}, {11, 21}, {12, 22}, {12, 23}})),
                  0x627);
    ASSERT_NE(import.scene, nullptr);
    EXPECT_TRUE(import.logged(2, "Mesh \"Hidden\" is disabled in the scene. Continuing but mesh is being ignored."));
    EXPECT_TRUE(import.logged(2, "Mesh \"Empty\" contains no polygons. Continuing but mesh is being ignored."));
    // A and B were dropped before counting, so C alone is counted although it is placed twice.
    EXPECT_TRUE(import.logged(2, "Detected 1 meshes"));
    ASSERT_EQ(import.mesh_count(), 2);
    EXPECT_EQ(name_of(import.mesh(0)), "Shown");
    EXPECT_EQ(name_of(import.mesh(1)), "Second");
}

// The same rules applied to a document written by Blender, so they do not rest on the text
// builder's way of writing visibility and empty meshes.
TEST(Fbx_Import_Meshes, BlenderHiddenObjectsAndEmptyMeshesAreSkipped) {
    Import import(Memory_File{read_file(fixture_path("blender_hidden.fbx"))}, 0x627);
    ASSERT_NE(import.scene, nullptr);
    EXPECT_TRUE(import.logged(2, "Mesh \"Hidden\" is disabled in the scene. Continuing but mesh is being ignored."));
    EXPECT_TRUE(import.logged(2, "Mesh \"Empty\" contains no polygons. Continuing but mesh is being ignored."));
    EXPECT_TRUE(import.logged(2, "Detected 1 meshes"));
    ASSERT_EQ(import.mesh_count(), 1);
    EXPECT_EQ(name_of(import.mesh(0)), "Shown");
}

// Bad geometry and bad attributes are treated differently. Single bad polygons are dropped with a
// warning, an unclosed list ends the import, and so do colour, UV, tangent and binormal elements
// that do not fit. Unfit normals are generated anew, since they can be derived from the geometry.
TEST(Fbx_Import_Meshes, MalformedMeshesWarnOrFailWithoutReadingOutside) {
    using namespace fbx_text;
    const std::vector<double> tri = {0, 1, -3};
    // Six corners on four control points; the short UV case supplies only two pairs for them.
    const std::vector<double> two_tris = {0, 1, -3, 0, 2, -4};
    struct Case {
        const char* what;
        std::vector<double> points, polygons;
        // Text placed inside the geometry record. The last case uses this to write a normal
        // element with a mapping but no values at all.
        std::string elements;
        std::uint64_t options;
        int severity;  // of the expected line; -1: no scene and no line (the import is abandoned)
        std::string line;
        // Bad polygons take their unshared corners with them: in the first case control point 3
        // would belong only to the dropped triangle, so 3 vertices remain. Rows that expect no
        // scene put 0 here, and it is not read.
        int vertices;  // of the placed mesh when there is a scene
    } cases[] = {
        {"index past the control points", square_points, {0, 1, -3, 0, 2, -41}, "", 1, 1,
         "Mesh \"N\" contains 1 bad polygon(s). Continuing but ignoring the bad polygons.", 3},
        {"two-corner polygon", square_points, {0, -2, 0, 1, -3}, "", 1, 1,
         "Mesh \"N\" contains 1 bad polygon(s). Continuing but ignoring the bad polygons.", 3},
        {"open polygon list", square_points, {0, 1, 2}, "", 1, 0, "Mesh \"N\" has broken topology and cannot be imported", 0},
        {"concave polygon", {0, 0, 0, 2, 0, 0, 2, 2, 0, 1, 0.5, 0, 0, 2, 0}, {0, 1, 2, 3, -5}, "", 1, 2,
         "Triangulating mesh \"N\"", 5},
        {"degenerate triangle", {0, 0, 0, 1, 0, 0, 2, 0, 0}, tri, "", 0x5, 2, "Mesh \"N\" has 1 polygons", 3},
        {"short UV values", square_points, two_tris, element("UV", 0, "ByPolygonVertex", "Direct", {0, 0, 1, 0}), 0x11,
         0, "Unsupported UV format in mesh \"N\".", 0},
        {"UV index past its values", square_points, tri,
         element("UV", 0, "ByPolygonVertex", "IndexToDirect", {0, 0, 1, 0}, {0, 1, 7}), 0x11, 0,
         "Unsupported UV format in mesh \"N\".", 0},
        {"UVs by polygon", square_points, tri, element("UV", 0, "ByPolygon", "Direct", {0, 0}), 0x11, 0,
         "Unsupported UV format in mesh \"N\".", 0},
        {"short colour index array", square_points, tri,
         element("Color", 0, "ByPolygonVertex", "IndexToDirect", {1, 0, 0, 1}, {0, 0}), 0x3, 0,
         "Unsupported color format in mesh \"N\"", 0},
        {"negative colour index", square_points, tri,
         element("Color", 0, "ByVertice", "IndexToDirect", {1, 0, 0, 1}, {0, -1, 0, 0}), 0x3, 0,
         "Unsupported color format in mesh \"N\"", 0},
        {"short tangents", square_points, tri, element("Tangent", 0, "ByControlPoint", "Direct", {1, 0, 0}), 0x9, 0,
         "Unsupported tangent format in mesh \"N\"", 0},
        {"binormals all same", square_points, tri, element("Binormal", 0, "AllSame", "Direct", {0, 1, 0}), 0x9, 0,
         "Unsupported binormal format in mesh \"N\"", 0},
        {"short normals by polygon vertex", square_points, tri,
         element("Normal", 0, "ByPolygonVertex", "Direct", {0, 0, 1, 0, 0, 1}), 0x5, 2,
         "Generating normals for mesh \"N\"", 3},
        {"normals with no values", square_points, tri,
         "LayerElementNormal: 0 {\nMappingInformationType: \"ByPolygonVertex\"\n}\n", 0x5, -1, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string objects = mesh(10, "M", c.points, c.polygons, c.elements) + model(20, "N");
        Import import(text_file(document(objects, {{20, 0}, {10, 20}})), c.options);
        // This outcome differs from a reported failure: no scene and an empty log. It has to be
        // handled first, because the search for a line below would find nothing.
        if (c.severity == -1) {
            EXPECT_EQ(import.scene, nullptr);
            EXPECT_TRUE(import.log.empty());
            continue;
        }
        EXPECT_TRUE(import.logged(c.severity, c.line)) << (import.log.empty() ? "" : import.log.back().text);
        if (c.severity == 0) {
            EXPECT_EQ(import.scene, nullptr);
            // One failure gives one line, so the import must stop at the first problem and not
            // report further ones.
            EXPECT_EQ(import.count(0), 1);
            continue;
        }
        ASSERT_NE(import.scene, nullptr);
        EXPECT_EQ(import.count(0), 0);
        ASSERT_EQ(import.mesh_count(), 1);
        EXPECT_EQ(import.mesh(0).vertices->positions.count, c.vertices);
        // Every index must point into the placed vertices, including in meshes that lost a
        // polygon. The count is the expected one and was just compared with the real size.
        for (std::int64_t i = 0; i < import.mesh(0).indices.count; i++)
            EXPECT_LT(import.mesh(0).indices.data[i], std::uint32_t(c.vertices));
    }
}

// An independent rotation for the test: about X, Y, Z in the order given (0 XYZ ... 5 ZYX), the
// first named applied first.
struct M4 {
    // Starts as the identity, in rows, for column vectors: the translation is in the fourth
    // column. The helpers below rely on this and set only the entries that differ.
    double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    // The right-hand factor acts on a point first, so the chains in the pivot test are read from
    // right to left.
    M4 operator*(const M4& o) const {
        M4 r;
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++) {
                // A new M4 holds the identity, so the entry has to be cleared before products are
                // added to it.
                r.m[i][j] = 0;
                for (int k = 0; k < 4; k++) r.m[i][j] += m[i][k] * o.m[k][j];
            }
        return r;
    }
};
M4 T(double x, double y, double z) {
    M4 r;
    r.m[0][3] = x, r.m[1][3] = y, r.m[2][3] = z;
    return r;
}
M4 S(double x, double y, double z) {
    M4 r;
    r.m[0][0] = x, r.m[1][1] = y, r.m[2][2] = z;
    return r;
}
M4 axis_rotation(int axis, double degrees) {
    const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
    M4 r;
    // Taking the other two axes in cyclic order gives all three rotations the same handedness. For
    // Z (axis 2) i is 0 and j is 1, so 90 degrees takes +X to +Y; for Y the pair is Z and X.
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    r.m[i][i] = c, r.m[i][j] = -s, r.m[j][i] = s, r.m[j][j] = c;
    return r;
}
M4 R(double x, double y, double z, int order = 0) {
    // Each row lists axis numbers in the order they are applied; row 2, for instance, is Y, Z, X.
    static const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
    const double angles[3] = {x, y, z};
    M4 r;
    // Multiplying from the left puts each later axis after the earlier ones, so order 0 becomes Rz
    // × Ry × Rx. The angles stay tied to their axes whatever the order.
    for (int axis : orders[order]) r = axis_rotation(axis, angles[axis]) * r;
    return r;
}
M4 R_inverse(double x, double y, double z) {
    // The transpose of the XYZ rotation.
    const M4 r = R(x, y, z);
    M4 t;
    // Covers the 3 × 3 part only; the last row and column keep their identity values because R()
    // has no translation.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) t.m[i][j] = r.m[j][i];
    return t;
}

TEST(Fbx_Import_Meshes, PivotsPrePostRotationsAndOrdersPlaceVerticesAsComputed) {
    using namespace fbx_text;
    // The order is given to the child alone; the parent turns about one axis, where order makes no
    // difference.
    for (int order = 0; order < 6; order++) {
        SCOPED_TRACE(order);
        // The scale is uniform on purpose: uneven scaling above a rotated child would shear it,
        // and a separate translation, rotation and scale cannot express that.
        const std::string parent = model(30, "Parent",
                                         {p3("Lcl Translation", 1, -2, 0.5), p3("Lcl Rotation", 0, 0, 40),
                                          p3("Lcl Scaling", 2, 2, 2), p3("RotationPivot", 0.5, 0.25, 0),
                                          p3("ScalingPivot", 1, 0, 0), p3("RotationOffset", 0.1, 0, 0)});
        // The rotation order is passed as raw property text beside the p1 and p3 entries. The
        // geometric rotation is a quarter turn because the child's scale is uneven: a quarter turn
        // merely swaps two of the scale factors, whereas an angle between would introduce shear.
        const std::string child = model(
            20, "Child",
            {p3("Lcl Translation", 0.3, 0.7, -1), p3("Lcl Rotation", 25, -60, 110), p3("Lcl Scaling", 1.5, 0.5, 2),
             "\"RotationOrder\", \"enum\", \"\", \"\"," + std::to_string(order), p1("RotationActive", 1),
             p3("PreRotation", 10, 20, 30), p3("PostRotation", -15, 5, 45), p3("RotationPivot", 0.2, -0.4, 0.6),
             p3("ScalingOffset", 0.05, 0, 0.1), p3("GeometricTranslation", 0.5, 0, 0),
             p3("GeometricRotation", 0, 90, 0), p3("GeometricScaling", 1, 1, 1)});
        // The four points do not lie in one plane, so together they determine the whole placement:
        // an error in any row or column moves at least one of them.
        const std::vector<double> points = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0.3, -0.2, 0.9};
        const std::string objects = mesh(10, "M", points, {0, 1, -3, 0, 2, -4}) + parent + child;
        Import import(text_file(document(objects, {{30, 0}, {20, 30}, {10, 20}}, 1)), 0x1);
        ASSERT_NE(import.scene, nullptr);
        ASSERT_EQ(import.mesh_count(), 1);

        // Written out as translation, rotation offset, the turn about the rotation pivot (0.5,
        // 0.25, 0), and the scaling about its own pivot (1, 0, 0). Each pivot is undone after use,
        // so it moves the centre of the operation without adding an offset of its own.
        const M4 parent_m = T(1, -2, 0.5) * T(0.1, 0, 0) * T(0.5, 0.25, 0) * R(0, 0, 40) * T(-0.5, -0.25, 0) *
                            T(1, 0, 0) * S(2, 2, 2) * T(-1, 0, 0);
        // The chosen order applies to the local rotation only. The pre-rotation and the inverted
        // post-rotation use XYZ in every round, and the scaling offset sits between the undone
        // rotation pivot and the scale.
        const M4 child_m = T(0.3, 0.7, -1) * T(0.2, -0.4, 0.6) * R(10, 20, 30) * R(25, -60, 110, order) *
                           R_inverse(-15, 5, 45) * T(-0.2, 0.4, -0.6) * T(0.05, 0, 0.1) * S(1.5, 0.5, 2);
        // The geometric part stands furthest right, so it acts on the vertices before the node's
        // own transform. Its scale is 1 and is left out.
        const M4 world = parent_m * child_m * T(0.5, 0, 0) * R(0, 90, 0);
        const context::FBX_Mesh& m = import.mesh(0);
        for (std::int64_t v = 0; v < m.vertices->positions.count; v++) {
            const context::float4 p = m.vertices->positions.data[v];
            const context::float4 got = context::transform_point(m.transform, p);
            const double q[3] = {p.x, p.y, p.z};
            const float out[3] = {got.x, got.y, got.z};
            for (int r = 0; r < 3; r++) {
                // The factor 0.01 covers the whole sum, translation included, because the entire
                // chain is computed in centimetres and the import's result is in metres.
                const double expected =
                    (world.m[r][0] * q[0] + world.m[r][1] * q[1] + world.m[r][2] * q[2] + world.m[r][3]) * 0.01;
                EXPECT_NEAR(out[r], expected, 1e-5) << "vertex " << v << " row " << r;
            }
        }
    }
}

}  // namespace
