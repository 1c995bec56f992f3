// What a hostile document may ask of the import: files found by fuzzing (kept in
// tests/qam/fixtures/malformed) and built here are refused with the reader's message, without asking for
// more memory than their content needs; the take and sample limits hold exactly at their bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "context/import.h"
#include "fbx_anim_text.h"
#include "fbx_files.h"
#include "support/allocation_peak.h"

namespace {

using namespace fbx_anim;
using namespace fbx_files;

constexpr std::uint64_t MiB = 1u << 20;

std::string malformed(const std::string& name) {
    return (std::filesystem::path(RELVYN_SOURCE_DIR "/tests/qam/fixtures/malformed") / name).string();
}

struct Import {
    std::vector<Line> log;
    context::FBX_Scene* scene = nullptr;
    std::uint64_t peak = 0;
    Import(std::vector<std::uint8_t> bytes, std::uint64_t options) {
        Memory_File file{std::move(bytes)};
        test_support::Allocation_Peak measure;
        scene = context::fbx_import(&keep_log, &log, &memory_io, &file, options);
        peak = measure.peak();
    }
    explicit Import(const std::string& text, std::uint64_t options)
        : Import(std::vector<std::uint8_t>(text.begin(), text.end()), options) {}
    ~Import() { context::fbx_free_scene(scene); }
    bool logged(const std::string& text) const {
        for (const Line& line : log)
            if (line.text == text) return true;
        return false;
    }
    bool logged(int severity, const std::string& text, const std::string& procedure) const {
        for (const Line& line : log)
            if (line.severity == severity && line.text == text && line.procedure == procedure) return true;
        return false;
    }
    std::string dump() const {
        std::string out;
        for (const Line& line : log) out += std::to_string(line.severity) + " " + line.procedure + ": " + line.text + "\n";
        return out;
    }
};

// Every option but strict: meshes and their attributes, every light kind, cameras, animations.
constexpr std::uint64_t everything = 0x7FF;

// Fuzzed takes whose last key lies hours or years after the first: each asked for keyframes of every
// mesh instance, light and camera (up to 33 GB) and evaluated every frame (past 10 s). A mesh instance
// that cannot be sampled fails the import; a light or a camera is skipped, as one that fails is. The
// pass that refuses the take says why, naming it; nothing ran out of memory.
TEST(Fbx_Import_Limits, TakesOfMillionsOfFramesAreRefusedBeforeTheirKeyframesAreMade) {
    struct Case {
        const char* file;
        bool scene;                       // whether a scene comes back (without what failed)
        std::vector<Line> lines;          // among the lines logged
    };
    const char* too_many = "Animation \"Scene\" has more samples than the import allows";
    const Case cases[] = {
        {"F1_fbx_take_frames_hang.fbx", false, {{0, "rd_keyframe_animations", too_many}}},
        {"F1_fbx_take_frames_33GB_mesh.fbx", false, {{0, "rd_keyframe_animations", too_many}}},
        // Found by the project's fuzz driver: a skinned mesh's take of 69,000 frames sampled for 44 s.
        {"fbx_skeleton_take_44s.fbx", false, {{0, "rd_skeletal_animations", too_many}}},
        // A tube of 152 vertices skinned to three bones over 69,136 frames: the bones fit the budget,
        // posing every vertex at every frame (the model's bounds) took 58 s in a sanitized build.
        {"F8_fbx_skinned_bounds_per_frame_45KB.fbx", false, {{0, "rd_skeletal_animations", too_many}}},
        {"F1_fbx_take_frames_4GB_light.fbx", true,
         {{0, "rd_keyframe_animations", too_many},
          {1, "rd_lights", "Skipping light \"PointLightData\" due to errors"},
          {1, "rd_lights", "Skipping light \"SunLightData\" due to errors"},
          {0, "rd_camera", too_many},
          {1, "rd_cameras", "Skipping camera \"CamData\" due to errors"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<std::uint8_t> bytes = read_file(malformed(c.file));
        ASSERT_FALSE(bytes.empty());
        Import import(bytes, everything);
        for (const Line& line : c.lines)
            EXPECT_TRUE(import.logged(line.severity, line.text, line.procedure)) << line.text << "\n" << import.dump();
        EXPECT_FALSE(import.logged("Out of memory")) << import.dump();
        if (test_support::Allocation_Peak::available()) { EXPECT_LT(import.peak, 32 * MiB); }
        if (c.scene) {
            ASSERT_NE(import.scene, nullptr) << import.dump();
            EXPECT_EQ(import.scene->lights.count, 0);
            EXPECT_EQ(import.scene->cameras.count, 0);
        } else {
            EXPECT_EQ(import.scene, nullptr) << import.dump();
        }
        // Without animations the same documents read whole.
        Import still(bytes, everything & ~std::uint64_t(context::Import_Animations));
        ASSERT_NE(still.scene, nullptr) << still.dump();
        EXPECT_EQ(still.scene->animations.count, 0);
    }
}

// A box animated over a take of `frames` frames at 30 frames a second (keys on the first and the last).
std::string long_take(std::int64_t frames) {
    const std::int64_t last = (frames - 1) * frame30;
    const std::string objects =
        fbx_text::mesh(1, "Box", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, -3}) + model(10, "Box", "", "Mesh") +
        stack(100, "Long", 0, last) + layer(200) + curve_node(300, "T", {{"X", 0}, {"Y", 0}, {"Z", 0}}) +
        curve(400, {0, double(last)}, {0, 1}, {4}, {0, 0, 0, 0}, {2});
    return document(objects, {{1, 10, ""}, {10, 0, ""}, {200, 100, ""}, {300, 200, ""}, {300, 10, "Lcl Translation"},
                              {400, 300, "d|X"}});
}

// One frame past the limit is refused before a keyframe is made (the limit itself is taken below: a
// whole import of it samples 100,000 frames, which takes seconds under the sanitizers).
TEST(Fbx_Import_Limits, ATakeOneFramePastTheLimitIsRefused) {
    const std::uint64_t animated = context::Import_Meshes | context::Import_Animations;
    Import import(long_take(std::int64_t(context::FBX_MAX_TAKE_FRAMES) + 1), animated);
    EXPECT_EQ(import.scene, nullptr);
    EXPECT_TRUE(import.logged(2, "  Long (3333.333252s @ 30.000000 fps)", "rd_animations")) << import.dump();
    EXPECT_TRUE(import.logged(0, "Animation \"Long\" has more samples than the import allows", "rd_keyframe_animations"))
        << import.dump();
    EXPECT_FALSE(import.logged("Out of memory")) << import.dump();
    if (test_support::Allocation_Peak::available()) { EXPECT_LT(import.peak, 4 * MiB); }
    Import short_take(long_take(31), animated);
    ASSERT_NE(short_take.scene, nullptr) << short_take.dump();
    EXPECT_EQ(short_take.scene->models.data[0].meshes.data[0].keyframe_animations.data[0].keyframes.count, 31);
}

// The budget over a whole import: samples are taken take by take, and a take that would pass the
// budget takes nothing and is logged as an error of the procedure that asked.
TEST(Fbx_Import_Limits, TheSampleBudgetCountsEveryTakeOfEveryThingSampled) {
    Memory_File file;
    std::vector<Line> log;
    context::Context c(&keep_log, &log, &memory_io, &file);
    const std::uint64_t budget = context::FBX_MAX_SAMPLES;
    auto take = [](std::uint64_t frames) {
        context::FBX_Animation t{};
        t.frame_count = std::int32_t(frames);
        return t;
    };
    const std::uint64_t most = (budget - 3000) / 1000;  // per frame, what 1000 frames may still take
    struct Step {
        std::uint64_t frames, per_frame;
        bool taken;
        std::uint64_t total;  // samples taken afterwards
    };
    const Step steps[] = {
        {1000, 1, true, 1000},                                  // a mesh instance
        {1000, 2, true, 3000},                                  // a camera: two transforms a frame
        {1000, most + 1, false, 3000},                          // past the budget: nothing is taken
        {1000, ~std::uint64_t(0), false, 3000},                 // frames x per frame overflows
        {1000, most, true, 3000 + most * 1000},                 // up to the budget
        {budget - 3000 - most * 1000, 1, true, budget},         // exactly the rest
        {1, 1, false, budget},                                  // nothing is left
        {1, 0, true, budget},                                   // a skeleton without bones takes nothing
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.frames) + " x " + std::to_string(s.per_frame));
        const std::size_t lines = log.size();
        EXPECT_EQ(c.take_samples(take(s.frames), s.per_frame), s.taken);
        EXPECT_EQ(c.samples_taken, s.total);
        ASSERT_EQ(log.size(), lines + (s.taken ? 0 : 1));
        if (!s.taken) {
            EXPECT_EQ(log.back().severity, 0);
            EXPECT_EQ(log.back().text, "Animation \"\" has more samples than the import allows");
            EXPECT_EQ(log.back().procedure, "TestBody");
        }
    }
    // The frame limit holds whatever the budget: a take one frame too long takes nothing.
    context::Context fresh(&keep_log, &log, &memory_io, &file);
    EXPECT_TRUE(fresh.take_samples(take(context::FBX_MAX_TAKE_FRAMES), 1));
    EXPECT_FALSE(fresh.take_samples(take(context::FBX_MAX_TAKE_FRAMES + 1), 0));
    EXPECT_EQ(fresh.samples_taken, context::FBX_MAX_TAKE_FRAMES);
}

// A sheet of `triangles` triangles (three control points of its own each) skinned to one bone under the
// root, which a take of `frames` frames at 30 frames a second moves.
std::string skinned_sheet(std::int64_t triangles, std::int64_t frames) {
    std::vector<double> points, polygons, indices, weights;
    for (std::int64_t t = 0; t < triangles; t++) {
        const double x = double(t);
        for (double p : {x, 0.0, 0.0, x + 1, 0.0, 0.0, x, 1.0, 0.0}) points.push_back(p);
        for (std::int64_t c = 0; c < 3; c++) {
            const double index = double(3 * t + c);
            polygons.push_back(c == 2 ? -index - 1 : index);
            indices.push_back(index);
            weights.push_back(1);
        }
    }
    const std::int64_t last = (frames - 1) * frame30;
    const std::string objects =
        fbx_text::mesh(1, "Sheet", points, polygons) + model(10, "Sheet", "", "Mesh") + model(31, "Bone", "", "LimbNode") +
        "NodeAttribute: 1031, \"NodeAttribute::Bone\", \"LimbNode\" {\n}\n" +
        "Deformer: 50, \"Deformer::Skin\", \"Skin\" {\n}\n" + "Deformer: 61, \"SubDeformer::C1\", \"Cluster\" {\n" +
        fbx_text::array("Indexes", indices) + fbx_text::array("Weights", weights) + "}\n" + stack(100, "Long", 0, last) +
        layer(200) + curve_node(300, "T", {{"X", 0}, {"Y", 0}, {"Z", 0}}) +
        curve(400, {0, double(last)}, {0, 1}, {4}, {0, 0, 0, 0}, {2});
    return document(objects, {{1, 10, ""},
                              {10, 0, ""},
                              {31, 0, ""},
                              {1031, 31, ""},
                              {50, 1, ""},
                              {61, 50, ""},
                              {31, 61, ""},
                              {200, 100, ""},
                              {300, 200, ""},
                              {300, 31, "Lcl Translation"},
                              {400, 300, "d|X"}});
}

// Every vertex bound to a skeleton is posed at every frame of its take (the model's per-frame bounds),
// so the skeleton's samples count its vertices beside its bones: a sheet whose one bone fits the budget
// many times over is refused from the triangle whose vertices pass it, before a pose is sampled.
TEST(Fbx_Import_Limits, ASkeletonsFramesCountTheVerticesItPoses) {
    const std::uint64_t animated = context::Import_Meshes | context::Import_Animations;
    const std::uint64_t frames = 1000;
    // A frame samples the sheet's instance and the bone (one node under the root each) and poses the
    // vertices: 3 a triangle.
    const std::uint64_t nodes = 2 * context::FBX_NODE_UNITS;
    const std::uint64_t fit = (context::FBX_MAX_SAMPLES / frames - nodes) / (3 * context::FBX_SKIN_UNITS);
    ASSERT_GT(fit, 1u);
    ASSERT_GT(frames * (nodes + 3 * (fit + 1) * context::FBX_SKIN_UNITS), context::FBX_MAX_SAMPLES);
    for (const std::uint64_t triangles : {fit, fit + 1}) {
        SCOPED_TRACE(triangles);
        Import import(skinned_sheet(std::int64_t(triangles), std::int64_t(frames)), animated);
        if (triangles > fit) {
            EXPECT_EQ(import.scene, nullptr);
            EXPECT_TRUE(import.logged(0, "Animation \"Long\" has more samples than the import allows",
                                      "rd_skeletal_animations"))
                << import.dump();
            continue;
        }
        ASSERT_NE(import.scene, nullptr) << import.dump();
        const context::FBX_Model& model = import.scene->models.data[0];
        ASSERT_EQ(model.meshes.count, 1);
        EXPECT_EQ(model.meshes.data[0].skinning, 1);
        EXPECT_EQ(model.meshes.data[0].vertices->positions.count, std::int64_t(3 * triangles));
        ASSERT_NE(model.skeleton, nullptr);
        ASSERT_EQ(model.skeleton->animations.count, 1);
        EXPECT_EQ(model.skeleton->animations.data[0].keyframes.count, std::int64_t(frames));
    }
}

// One record that declares as many properties as it has property bytes (count = length = N, 24 MiB):
// the reader reserved N property records, about 104 bytes per byte of the file, before finding that
// the bytes hold only N / 2 properties.
TEST(Fbx_Import_Limits, APropertyCountTheBytesCannotHoldIsRefusedWithoutReservingIt) {
    const std::uint32_t n = 24u << 20;
    std::vector<std::uint8_t> file;
    const char header[] = "Kaydara FBX Binary  \x00\x1a\x00";
    file.insert(file.end(), header, header + 23);
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; i++) file.push_back(std::uint8_t(v >> (8 * i)));
    };
    put32(7400);
    const std::uint32_t end = std::uint32_t(file.size()) + 13 + 1 + n;
    put32(end);
    put32(n);  // the property count
    put32(n);  // the property bytes
    file.push_back(1);
    file.push_back('A');
    // n / 2 properties of type 'C' (two bytes each), filled by doubling what is written.
    const std::size_t first = file.size();
    file.resize(first + n);
    file[first] = 'C';
    file[first + 1] = 1;
    for (std::size_t done = 2; done < n; done *= 2)
        std::memcpy(file.data() + first + done, file.data() + first, std::min<std::size_t>(done, n - done));
    file.insert(file.end(), 13, 0);  // the null record
    ASSERT_EQ(file.size(), std::size_t(end) + 13);

    Import import(file, context::Import_Meshes);
    EXPECT_EQ(import.scene, nullptr);
    const std::string message =
        "Failed to import FBX: A property list at byte " + std::to_string(end) + " is shorter than its count";
    EXPECT_TRUE(import.logged(0, message, "rd")) << import.dump();
    // The importer's copy of the document as it grows, nothing for the properties it declares.
    if (test_support::Allocation_Peak::available()) { EXPECT_LT(import.peak, 4 * std::uint64_t(file.size())); }
}

// Numbers of the document that lie beyond an int (a fuzzed text document gave an axis sign of
// 46186158000) were converted anyway, which is undefined: such an axis or sign is none an axis system
// has, and such an order or mode is one the import does not know.
TEST(Fbx_Import_Limits, NumbersBeyondAnIntAreAxesAndOrdersNoDocumentHas) {
    const std::vector<std::uint8_t> fuzzed = read_file(malformed("fbx_text_up_axis_4e10.fbx"));
    ASSERT_FALSE(fuzzed.empty());
    Import refused(fuzzed, everything);
    EXPECT_EQ(refused.scene, nullptr);
    EXPECT_TRUE(refused.logged(0, "Failed to import FBX: The global settings give no valid axis system", "rd"))
        << refused.dump();

    // A node's rotation order of 1e20 is taken as the default order.
    auto box = [](const std::string& order) {
        const std::string properties = "P: \"RotationActive\", \"bool\", \"\", \"\",1\n"
                                       "P: \"RotationOrder\", \"enum\", \"\", \"\"," + order + "\n" +
                                       "P: " + fbx_text::p3("Lcl Rotation", 10, 20, 30) + "\n";
        const std::string objects =
            fbx_text::mesh(1, "Box", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, -3}) + model(10, "Box", properties, "Mesh");
        return document(objects, {{1, 10, ""}, {10, 0, ""}});
    };
    Import plain(box("0"), context::Import_Meshes);
    Import huge(box("1e20"), context::Import_Meshes);
    ASSERT_NE(plain.scene, nullptr) << plain.dump();
    ASSERT_NE(huge.scene, nullptr) << huge.dump();
    const context::FBX_Transform& a = plain.scene->models.data[0].meshes.data[0].transform;
    const context::FBX_Transform& b = huge.scene->models.data[0].meshes.data[0].transform;
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    // And an order the document could give, 5, is another rotation.
    Import other(box("5"), context::Import_Meshes);
    ASSERT_NE(other.scene, nullptr);
    EXPECT_NE(std::memcmp(&a, &other.scene->models.data[0].meshes.data[0].transform, sizeof a), 0);
}

}  // namespace
