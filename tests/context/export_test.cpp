// The bridge's export: host-built scenes written as binary documents and read back by the kit's own
// document reader (the outside readers' checks are in the asset system's tests).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "context/import.h"
#include "probe.h"

namespace {

using context::float2;
using context::float4;
using context::kit::Document;
using context::kit::Record;

// The host's file, kept in memory. The callbacks below receive it as their user pointer, and it
// has no lock, so each thread needs its own.
struct Memory_File {
    std::vector<std::uint8_t> bytes;
    std::int64_t fail_after = -1;  // writes reaching past this byte fail
};
// Reads like a file: a position before the start or at or past the end gives 0 bytes, and a read
// across the end is shortened. With 10 bytes held, 4 bytes asked for at position 8 return 2.
std::int64_t file_read(void* user, void* buffer, std::int64_t size, std::int64_t position) {
    auto& bytes = static_cast<Memory_File*>(user)->bytes;
    if (position < 0 || std::uint64_t(position) >= bytes.size()) return 0;
    const std::int64_t n = std::min<std::int64_t>(size, std::int64_t(bytes.size()) - position);
    std::memcpy(buffer, bytes.data() + position, std::size_t(n));
    return n;
}
// A write is taken whole or not at all. With fail_after at 100, 10 bytes at 90 are stored, but 10
// bytes at 95 return 0 and leave the file as it was. Writing past the end grows the buffer, with
// zeros in a gap; writing inside it overwrites in place.
std::int64_t file_write(void* user, const void* data, std::int64_t size, std::int64_t position) {
    auto* file = static_cast<Memory_File*>(user);
    if (file->fail_after >= 0 && position + size > file->fail_after) return 0;
    if (file->bytes.size() < std::uint64_t(position + size)) file->bytes.resize(std::size_t(position + size));
    std::memcpy(file->bytes.data() + position, data, std::size_t(size));
    return size;
}
std::int64_t file_size(void* user) { return std::int64_t(static_cast<Memory_File*>(user)->bytes.size()); }
// Holds functions only. The file travels separately as the user pointer, so the tests and their
// threads can share this one table.
const context::Io_Table file_io{file_read, file_write, file_size, nullptr};

struct Line {
    int severity;
    std::string procedure, text;
};
// Copies the message by its given length, so it need not end in a zero byte and the kept line does
// not depend on the caller's buffer.
void keep_line(void* user, std::int32_t severity, const context::Log_Location* at, const char* text, std::int64_t length) {
    static_cast<std::vector<Line>*>(user)->push_back({severity, at->procedure, std::string(text, std::size_t(length))});
}
const context::Log_Table keep_log{keep_line, nullptr};

// One mesh over arrays owned by the test.
struct Mesh_Data {
    std::string name;
    std::vector<float4> positions, normals, colors;
    std::vector<float2> uvs[4];
    std::vector<std::uint32_t> indices;
    context::FBX_Transform transform;
};

// A host-built scene of one model.
struct Scene_Data {
    std::vector<Mesh_Data> meshes;
    std::vector<context::FBX_Vertices> vertices;
    std::vector<context::FBX_Mesh> records;
    context::FBX_Model model{};
    context::FBX_Scene scene{};

    // Points the scene's views at the vectors in this object and returns a pointer into it, so the
    // result holds only while the object stays in place and its arrays are not resized. Both
    // vectors get their full size before the loop because each record keeps the address of its
    // vertices element. After editing meshes, call it again to refresh the pointers and counts. An
    // empty vector becomes a view with count 0.
    const context::FBX_Scene* build(context::FBX_Units units = context::Meters) {
        vertices.resize(meshes.size());
        records.resize(meshes.size());
        for (std::size_t k = 0; k < meshes.size(); k++) {
            Mesh_Data& m = meshes[k];
            context::FBX_Vertices& v = vertices[k];
            v.positions = {m.positions.data(), std::int64_t(m.positions.size())};
            v.normals = {m.normals.data(), std::int64_t(m.normals.size())};
            v.colors = {m.colors.data(), std::int64_t(m.colors.size())};
            for (int c = 0; c < 4; c++) v.uvs[c] = {m.uvs[c].data(), std::int64_t(m.uvs[c].size())};
            records[k].name = {m.name.data(), std::int64_t(m.name.size())};
            records[k].indices = {m.indices.data(), std::int64_t(m.indices.size())};
            records[k].vertices = &v;
            records[k].transform = m.transform;
        }
        model.meshes = {records.data(), std::int64_t(records.size())};
        scene.models = {&model, 1};
        scene.units = units;
        return &scene;
    }
};

// A quad with every attribute: UV channels 0 and 2, moved by (1, 2, 3) and scaled by 2.
Mesh_Data quad(const char* name) {
    Mesh_Data m;
    m.name = name;
    m.positions = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 1, 1}, {0, 1, 0, 1}};
    // The lengths are 2, 1, 0 and the root of 2, so the export has to normalise them and cope with
    // one that has no direction.
    m.normals = {{0, 0, 2, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}, {1, 0, 1, 0}};
    m.colors = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 0.5f}, {0.25f, 0.5f, 0.75f, 1}};
    m.uvs[0] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    m.uvs[2] = {{0.5f, 0}, {1, 0.5f}, {0.5f, 1}, {0, 0.5f}};
    m.indices = {0, 1, 2, 0, 2, 3};
    m.transform.translation = {1, 2, 3, 0};
    m.transform.scale = {2, 2, 2, 1};
    return m;
}

// Exports through the in-memory file and log. A threshold of 0 leaves the arrays raw, and the
// default compresses some of this data. Messages are appended, so a vector that is used twice
// keeps the earlier ones.
bool write(const context::FBX_Scene* scene, Memory_File* file, std::vector<Line>* lines, std::uint64_t threshold = 128) {
    return context::fbx_export_with(&keep_log, lines, &file_io, file, scene, 0, threshold);
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
// read the test goes on with whatever the document holds.
Document read_back(const Memory_File& file) {
    Document document;
    std::string error;
    EXPECT_TRUE(context::kit::read_document(file.bytes, &document, &error)) << error;
    return document;
}

// The Properties70 entry of that name in a record, or null.
const Record* property(const Record& record, const char* name) {
    // An entry carries its name in the first property; the callers take the value from the last
    // one.
    const Record* list = record.find("Properties70");
    if (!list) return nullptr;
    for (const Record& p : list->children)
        if (!p.properties.empty() && p.properties[0].text == name) return &p;
    return nullptr;
}

// Collects all direct children of that name in file order. The pointers lead into the record's own
// storage, so the caller has to keep the Document alive in a variable.
std::vector<const Record*> children(const Record& record, const char* name) {
    std::vector<const Record*> out;
    for (const Record& c : record.children)
        if (c.name == name) out.push_back(&c);
    return out;
}

TEST(Fbx_Export, MeshesAreWrittenUnderTheRootWithTheirAttributesAndTheTransformBaked) {
    Scene_Data d;
    d.meshes = {quad("terrain"), quad("water"), quad("water")};
    Memory_File file;
    std::vector<Line> lines;
    ASSERT_TRUE(write(d.build(), &file, &lines));
    EXPECT_TRUE(lines.empty());
    const Document doc = read_back(file);
    EXPECT_TRUE(doc.binary);
    EXPECT_EQ(doc.version, 7500u);
    ASSERT_NE(doc.root.find("FBXHeaderExtension"), nullptr);

    const Record* settings = doc.root.find("GlobalSettings");
    ASSERT_NE(settings, nullptr);
    // These describe Z up, front along -Y and X as the remaining axis. The unit factor is in
    // centimetres, so metres give 100.
    const std::pair<const char*, double> axes[] = {{"UpAxis", 2}, {"UpAxisSign", 1}, {"FrontAxis", 1},
                                                   {"FrontAxisSign", -1}, {"CoordAxis", 0}, {"CoordAxisSign", 1},
                                                   {"UnitScaleFactor", 100}};
    for (const auto& [name, value] : axes) {
        const Record* p = property(*settings, name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_EQ(p->properties.back().as_real(), value) << name;
    }

    const Record* objects = doc.root.find("Objects");
    ASSERT_NE(objects, nullptr);
    const auto models = children(*objects, "Model");
    const auto geometries = children(*objects, "Geometry");
    ASSERT_EQ(models.size(), 3u);
    ASSERT_EQ(geometries.size(), 3u);
    // Two meshes share the name water. The second gets a suffix, and the empty log above shows
    // that this is done without a message.
    const char* names[] = {"terrain", "water", "water (1)"};
    for (int k = 0; k < 3; k++) {
        std::string name, class_name;
        context::kit::split_object_name(models[k]->properties[1].text, true, &name, &class_name);
        EXPECT_EQ(name, names[k]);
        EXPECT_EQ(class_name, "Model");
    }

    const Record& g = *geometries[0];
    const std::vector<double> points = g.find("Vertices")->properties[0].as_reals();
    // (x, y, z) → 2 (x, y, z) + (1, 2, 3).
    EXPECT_EQ(points, (std::vector<double>{1, 2, 3, 3, 2, 3, 3, 4, 5, 1, 4, 3}));
    // A polygon's last corner is stored as -(index + 1), which marks its end: the triangles 0 1 2
    // and 0 2 3 become 0 1 -3 and 0 2 -4.
    EXPECT_EQ(g.find("PolygonVertexIndex")->properties[0].as_integers(),
              (std::vector<std::int64_t>{0, 1, -3, 0, 2, -4}));
    const std::vector<double> normals = g.find("LayerElementNormal")->find("Normals")->properties[0].as_reals();
    const double h = std::sqrt(0.5);
    // The normal (0, 0, 2) comes back as (0, 0, 1) and (1, 0, 1) as (h, 0, h), while the zero
    // normal stays zero instead of turning into NaN by a division by its length.
    const std::vector<double> expected_normals{0, 0, 1, 0, 0, 1, 0, 0, 0, h, 0, h};
    ASSERT_EQ(normals.size(), expected_normals.size());
    for (std::size_t i = 0; i < normals.size(); i++) EXPECT_NEAR(normals[i], expected_normals[i], 1e-6) << i;
    const Record* color = g.find("LayerElementColor");
    EXPECT_EQ(color->find("MappingInformationType")->properties[0].text, "ByVertice");
    EXPECT_EQ(color->find("ReferenceInformationType")->properties[0].text, "Direct");
    // Four values per colour, so index 11 = 2 * 4 + 3 is the alpha of the third vertex, the only
    // one that is not 1.
    EXPECT_EQ(color->find("Colors")->properties[0].as_reals()[11], 0.5);
    const auto uv_elements = children(g, "LayerElementUV");
    // Channel 1 is empty and gets no element, so the second element holds channel 2. Its values
    // are those of the quad, with v not flipped.
    ASSERT_EQ(uv_elements.size(), 2u);
    for (const Record* uv : uv_elements) EXPECT_EQ(uv->find("Name")->properties[0].text, "uv");
    EXPECT_EQ(uv_elements[1]->find("UV")->properties[0].as_reals(), (std::vector<double>{0.5, 0, 1, 0.5, 0.5, 1, 0, 0.5}));
    EXPECT_EQ(children(g, "Layer").size(), 2u);

    // Each geometry hangs under its model, each model under the root (id 0).
    const auto links = children(*doc.root.find("Connections"), "C");
    // Three meshes with two links each, the model's link before its geometry's. In a link,
    // property 1 is the child's id and property 2 the parent's.
    ASSERT_EQ(links.size(), 6u);
    EXPECT_EQ(links[0]->properties[1].integer, models[0]->properties[0].integer);
    EXPECT_EQ(links[0]->properties[2].integer, 0);
    EXPECT_EQ(links[1]->properties[1].integer, geometries[0]->properties[0].integer);
    EXPECT_EQ(links[1]->properties[2].integer, models[0]->properties[0].integer);

    // Raw arrays make the same document.
    Memory_File raw;
    ASSERT_TRUE(write(d.build(), &raw, &lines, 0));
    // Without this check, a default threshold that compressed nothing would make the comparison
    // below pass without testing anything.
    EXPECT_GT(raw.bytes.size(), file.bytes.size());
    const Document raw_doc = read_back(raw);
    EXPECT_EQ(raw_doc.root.find("Objects")->children[0].find("Vertices")->properties[0].as_reals(), points);
}

TEST(Fbx_Export, NormalsTurnWithTheRotationAloneAndPointsWithTheWholeTransform) {
    Scene_Data d;
    d.meshes = {quad("turned")};
    Mesh_Data& m = d.meshes[0];
    const float s = std::sqrt(0.5f);
    m.transform.rotation = {0, 0, s, s};  // a quarter turn about +Z: (x, y, z) → (-y, x, z)
    m.transform.scale = {3, 1, 1, 1};
    m.transform.translation = {0, 0, 0, 0};
    m.normals = {{1, 0, 0, 0}, {0, 2, 0, 0}, {1, 0, 1, 0}, {0, 0, 0, 0}};
    Memory_File file;
    std::vector<Line> lines;
    ASSERT_TRUE(write(d.build(), &file, &lines));
    const Document doc = read_back(file);
    const Record& g = doc.root.find("Objects")->children[0];
    const std::vector<double> points = g.find("Vertices")->properties[0].as_reals();
    // The scale comes before the rotation: (1, 1, 1) becomes (3, 1, 1) and then (-1, 3, 1).
    // Turning first would give (-1, 1, 1) and then (-3, 1, 1), so the uneven scale tells the two
    // orders apart.
    const std::vector<double> expected_points{0, 0, 0, 0, 3, 0, -1, 3, 1, -1, 0, 0};
    const std::vector<double> normals = g.find("LayerElementNormal")->find("Normals")->properties[0].as_reals();
    const double h = std::sqrt(0.5);
    // The scale must not reach the normals: (1, 0, 1) is normalised to (h, 0, h) and turned to (0,
    // h, h). Stretched by 3 along x first, it would lean towards the turned x axis.
    const std::vector<double> expected_normals{0, 1, 0, -1, 0, 0, 0, h, h, 0, 0, 0};
    ASSERT_EQ(points.size(), expected_points.size());
    ASSERT_EQ(normals.size(), expected_normals.size());
    for (std::size_t i = 0; i < points.size(); i++) EXPECT_NEAR(points[i], expected_points[i], 1e-6) << i;
    for (std::size_t i = 0; i < normals.size(); i++) EXPECT_NEAR(normals[i], expected_normals[i], 1e-6) << i;
}

TEST(Fbx_Export, TheExporterTakesOnlyAStreamInWriterModeForTheFbxWriter) {
    Memory_File file;
    context::kit::FbxIOPluginRegistry registry;
    context::Stream stream(&file_io, &file);
    context::kit::FbxExporter exporter("QAM");
    // The order of these calls matters. The stream has not been put into writer mode yet, so
    // Initialize refuses it, and Export must then refuse as well.
    EXPECT_FALSE(exporter.Initialize(&stream));  // reader mode: no writer id
    EXPECT_NE(exporter.GetStatus().GetCode(), context::kit::FbxStatus::eSuccess);
    EXPECT_FALSE(exporter.Export(context::kit::FbxExportScene("QAM")));
    stream.set_writer_mode(registry);
    EXPECT_FALSE(exporter.Initialize(&stream, nullptr, 7));  // a format the registry does not write
    EXPECT_FALSE(exporter.Initialize(nullptr));
    // The earlier refusals must not stick: the same exporter now accepts the stream, and its
    // status returns to success.
    EXPECT_TRUE(exporter.Initialize(&stream));
    EXPECT_EQ(exporter.GetStatus().GetCode(), context::kit::FbxStatus::eSuccess);
    EXPECT_TRUE(exporter.Export(context::kit::FbxExportScene("QAM")));
    // The size is tested first, so memcmp never reads past a shorter buffer.
    EXPECT_TRUE(file.bytes.size() > 27 && std::memcmp(file.bytes.data(), context::kit_binary_signature, 21) == 0);
}

TEST(Fbx_Export, UnitTable) {
    // Centimetres per unit, compared exactly as doubles, so a factor that passed through float
    // would fail: 0.1f is not 0.1. The bare 9 expects the same factor as metres. The scenes have
    // no meshes, which must not fail the export.
    const std::pair<int, double> table[] = {{context::Meters, 100},    {context::Millimeters, 0.1},
                                            {context::Centimeters, 1}, {context::Kilometers, 100000},
                                            {context::Inches, 2.54},   {context::Feet, 30.48},
                                            {9, 100}};
    for (const auto& [units, centimetres] : table) {
        Scene_Data d;
        Memory_File file;
        std::vector<Line> lines;
        ASSERT_TRUE(write(d.build(context::FBX_Units(units)), &file, &lines));
        const Document doc = read_back(file);
        EXPECT_EQ(property(*doc.root.find("GlobalSettings"), "UnitScaleFactor")->properties.back().as_real(), centimetres)
            << units;
    }
}

TEST(Fbx_Export, FlawedMeshesAreMendedOrLeftOutAndFailuresReported) {
    Scene_Data d;
    d.meshes = {quad("short views"), quad("bad index"), quad("no indices"), quad("no positions")};
    d.meshes[0].normals.pop_back();
    d.meshes[0].uvs[2].push_back({0, 0});
    // With 4 positions the highest valid index is 3. The triples are 0 1 2 (kept), 0 2 4 and 1 2 9
    // (skipped) and 2 3 0 (kept); the last 1 completes no triangle and is dropped. The file then
    // holds 0 1 -3 2 3 -1, where the closing index 0 is stored as -1.
    d.meshes[1].indices = {0, 1, 2, 0, 2, 4, 1, 2, 9, 2, 3, 0, 1};  // two bad triangles and a stray index
    d.meshes[2].indices.clear();
    // The attributes are emptied as well, so none of them disagrees in count with the missing
    // positions.
    d.meshes[3].positions.clear();
    d.meshes[3].normals.clear();
    d.meshes[3].colors.clear();
    d.meshes[3].uvs[0].clear();
    d.meshes[3].uvs[2].clear();
    Memory_File file;
    std::vector<Line> lines;
    ASSERT_TRUE(write(d.build(), &file, &lines));
    // Two lines for the first mesh (normals, then UV channel 2) and one for the bad indices. An
    // array of the wrong length is left out whole, while the mesh keeps its others.
    ASSERT_EQ(lines.size(), 3u);
    for (const Line& l : lines) {
        EXPECT_EQ(l.severity, 1);
        EXPECT_EQ(l.procedure, "wr");
    }
    EXPECT_NE(lines[0].text.find("'short views'"), std::string::npos) << lines[0].text;
    EXPECT_NE(lines[0].text.find("normals"), std::string::npos) << lines[0].text;
    EXPECT_NE(lines[1].text.find("channel 2"), std::string::npos) << lines[1].text;
    EXPECT_EQ(lines[2].text, "Mesh 'bad index' has 2 triangles with an index past its 4 positions; they are skipped");

    const Document doc = read_back(file);
    const auto geometries = children(*doc.root.find("Objects"), "Geometry");
    ASSERT_EQ(geometries.size(), 2u);  // the meshes without indices or positions are left out silently
    EXPECT_EQ(geometries[0]->find("LayerElementNormal"), nullptr);
    EXPECT_EQ(children(*geometries[0], "LayerElementUV").size(), 1u);
    EXPECT_NE(geometries[0]->find("LayerElementColor"), nullptr);
    EXPECT_EQ(geometries[1]->find("PolygonVertexIndex")->properties[0].as_integers(),
              (std::vector<std::int64_t>{0, 1, -3, 2, 3, -1}));

    // A stream that refuses bytes fails the export with the reason.
    for (std::int64_t cut : {std::int64_t(0), std::int64_t(100), std::int64_t(file.bytes.size()) - 1}) {
        Memory_File refused;
        refused.fail_after = cut;
        std::vector<Line> errors;
        EXPECT_FALSE(write(d.build(), &refused, &errors)) << cut;
        ASSERT_EQ(errors.size(), 4u) << cut;
        EXPECT_EQ(errors[3].severity, 0);
        EXPECT_EQ(errors[3].procedure, "wr");
        EXPECT_EQ(errors[3].text, "Failed to export FBX: The stream refused the document's bytes");
    }
    // No writer in the I/O table, no scene: nothing is attempted.
    const context::Io_Table no_write{file_read, nullptr, file_size, nullptr};
    Memory_File untouched;
    EXPECT_FALSE(context::fbx_export(&keep_log, &lines, &no_write, &untouched, d.build(), 0));
    EXPECT_FALSE(context::fbx_export(&keep_log, &lines, &file_io, &untouched, nullptr, 0));
    EXPECT_TRUE(untouched.bytes.empty());
}

TEST(Fbx_Export, AFailedAllocationOfTheBridgeStopsBeforeAnythingIsWritten) {
    Scene_Data d;
    // The repeated name makes the export build a new one, which adds an allocation that can fail.
    d.meshes = {quad("terrain"), quad("terrain")};
    Memory_File whole;
    std::vector<Line> lines;
    ASSERT_TRUE(write(d.build(), &whole, &lines));
    // Counts the runs that did fail; if no allocation were refused, the checks in the loop would
    // pass without testing anything.
    int failed = 0;
    for (std::int64_t n = 0; n < 64; n++) {
        Memory_File file;
        std::vector<Line> got;
        bool ok;
        {
            // The probe's scope covers the export alone, so the checks after it run with normal
            // allocation. The build inside it finds its vectors already sized by the first export
            // and allocates nothing.
            Scoped_Probe probe;
            probe.fail_after(n, 1);
            ok = write(d.build(), &file, &got);
        }
        if (ok) {
            EXPECT_EQ(file.bytes, whole.bytes) << n;
            continue;
        }
        failed++;
        // An empty file means that the bridge's allocations come before its first write, so a
        // refused one leaves no partial document behind.
        EXPECT_TRUE(file.bytes.empty()) << n;
        // A refused name is "Out of memory" from wr; a refused container abandons the export quietly.
        ASSERT_LE(got.size(), 1u) << n;
        if (!got.empty()) {
            EXPECT_EQ(got[0].text, "Out of memory");
            EXPECT_EQ(got[0].procedure, "wr");
        }
    }
    EXPECT_GT(failed, 0);
}

TEST(Fbx_Export, ExportsAndAnImportAtOnceGiveTheSameFilesAsOneAtATime) {
    Scene_Data a, b;
    a.meshes = {quad("terrain"), quad("water")};
    b.meshes = {quad("other")};
    // A different scale here, and feet instead of metres below, make the two files differ in more
    // than names, so state shared between the exports would show up in the bytes.
    b.meshes[0].transform.scale = {1, 1, 1, 1};
    Memory_File alone_a, alone_b;
    std::vector<Line> lines;
    ASSERT_TRUE(write(a.build(), &alone_a, &lines));
    ASSERT_TRUE(write(b.build(context::Feet), &alone_b, &lines));

    for (int round = 0; round < 4; round++) {
        Memory_File together_a, together_b, source = alone_a;
        std::vector<Line> la, lb, li;
        bool ok_a = false, ok_b = false;
        context::FBX_Scene* imported = nullptr;
        // Each thread has its own scene, file, log and result. build() writes into its Scene_Data
        // and the callbacks do not lock, so sharing one of these would be a data race.
        std::thread ta([&] { ok_a = write(a.build(), &together_a, &la); });
        std::thread tb([&] { ok_b = write(b.build(context::Feet), &together_b, &lb); });
        std::thread ti([&] { imported = context::fbx_import(&keep_log, &li, &file_io, &source, 0x627); });
        // The results are read only after the joins, which is what makes the plain variables
        // written by the threads visible here.
        ta.join();
        tb.join();
        ti.join();
        EXPECT_TRUE(ok_a && ok_b);
        EXPECT_EQ(together_a.bytes, alone_a.bytes);
        EXPECT_EQ(together_b.bytes, alone_b.bytes);
        EXPECT_NE(imported, nullptr);
        context::fbx_free_scene(imported);
    }
}

// A written scene read back by the bridge's own import: every triangle corner comes back with the
// position (the transform baked, times the unit scale of the instance), the colour, and each UV channel
// as (u, 1 - v), the import's convention; in metres and in feet. The export writes normals by control
// point, which the import with the normals option regenerates (and says so).
TEST(Fbx_Export, WrittenScenesReadBackThroughTheImport) {
    for (context::FBX_Units units : {context::Meters, context::Feet}) {
        SCOPED_TRACE(int(units));
        Scene_Data d;
        d.meshes = {quad("terrain"), quad("water")};
        d.meshes[1].transform.translation = {-5, 0, 1, 0};
        d.meshes[1].transform.scale = {1, 1, 1, 1};
        Memory_File file;
        std::vector<Line> lines;
        ASSERT_TRUE(write(d.build(units), &file, &lines));
        const std::uint64_t options = context::Import_Meshes | context::Import_Vertex_Colors | context::Import_Normals |
                                      context::Import_Uvs;
        context::FBX_Scene* scene = context::fbx_import(&keep_log, &lines, &file_io, &file, options);
        ASSERT_NE(scene, nullptr);
        int generated = 0;
        // rfind with position 0 matches only at the start of the text, so this counts the lines
        // that begin with the phrase: one per mesh.
        for (const Line& l : lines) generated += l.text.rfind("Generating normals for mesh", 0) == 0;
        EXPECT_EQ(generated, 2);
        ASSERT_EQ(scene->models.count, 1);
        const context::FBX_Model& model = scene->models.data[0];
        ASSERT_EQ(model.meshes.count, 2);
        const double unit = units == context::Feet ? 0.3048 : 1.0;
        for (std::int64_t k = 0; k < 2; k++) {
            const Mesh_Data& want = d.meshes[std::size_t(k)];
            const context::FBX_Mesh& got = model.meshes.data[k];
            EXPECT_EQ(std::string(got.name.data, std::size_t(got.name.count)), want.name);
            ASSERT_EQ(got.indices.count, std::int64_t(want.indices.size()));
            const context::FBX_Transform& t = got.transform;
            // Compares corner by corner, because the import may number its vertices differently:
            // wi and gi can differ for the same corner, but the corners have to keep their order.
            for (std::size_t c = 0; c < want.indices.size(); c++) {
                const std::uint32_t wi = want.indices[c], gi = got.indices.data[c];
                const context::FBX_Vertices& v = *got.vertices;
                ASSERT_LT(std::int64_t(gi), v.positions.count);
                // Written: the transform baked in (scale, then translation; no rotation here).
                const float4 p = want.positions[wi];
                const double written[3] = {p.x * want.transform.scale.x + want.transform.translation.x,
                                           p.y * want.transform.scale.y + want.transform.translation.y,
                                           p.z * want.transform.scale.z + want.transform.translation.z};
                // Read: positions in the file's unit, the instance's scale carrying the unit.
                const float4 q = v.positions.data[gi];
                // In feet, the terrain corner (1, 1, 1) is written as (3, 4, 5), and z has to come
                // back as 5 * 0.3048 = 1.524 once the instance's scale is applied.
                const double read[3] = {q.x * t.scale.x + t.translation.x, q.y * t.scale.y + t.translation.y,
                                        q.z * t.scale.z + t.translation.z};
                for (int a = 0; a < 3; a++) EXPECT_NEAR(read[a], written[a] * unit, 1e-5) << "corner " << c;
                ASSERT_LT(std::int64_t(gi), v.colors.count);
                const float4 wc = want.colors[wi], gc = v.colors.data[gi];
                EXPECT_EQ(gc.x, wc.x);
                EXPECT_EQ(gc.y, wc.y);
                EXPECT_EQ(gc.z, wc.z);
                EXPECT_EQ(gc.w, wc.w);
                // Channels 0 and 2 were written; they come back as the first two channels.
                const std::vector<float2>* written_uvs[2] = {&want.uvs[0], &want.uvs[2]};
                // The gap closes on import: file channel 2 arrives as channel 1. With v flipped,
                // its first pair (0.5, 0) returns as (0.5, 1); the quad's values are exact in
                // float, so equality is enough.
                for (int ch = 0; ch < 2; ch++) {
                    ASSERT_LT(std::int64_t(gi), v.uvs[ch].count) << "channel " << ch;
                    EXPECT_EQ(v.uvs[ch].data[gi].x, (*written_uvs[ch])[wi].x);
                    EXPECT_EQ(v.uvs[ch].data[gi].y, 1.0f - (*written_uvs[ch])[wi].y);
                }
            }
        }
        context::fbx_free_scene(scene);
    }
}

}  // namespace
