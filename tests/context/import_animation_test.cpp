/*
 * Checks how takes, skins and vertex animation come out of an FBX import, and how the kit's
 * deformer objects read the same documents. Small text documents are built by moving_box, skinned
 * and shaped, run through Import, and the resulting scene is compared with numbers worked out from
 * the document's keys, links and unit. The Blender tests compare with reference text files beside
 * the fixtures instead. Several tests share each builder, so a changed id, key or weight there
 * means redoing the expected values in every test that uses it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fbx_files.h"
#include "context/import.h"
#include "fbx_anim_text.h"

namespace {

using namespace fbx_anim;
using namespace fbx_files;

// One import run with its log and its scene. The destructor frees the scene, so pointers taken
// from it are good only while the Import lives, and an Import is kept as a local and not copied,
// since a copy would free the same scene again.
struct Import {
    std::vector<Line> log;
    context::FBX_Scene* scene = nullptr;
    Import(const std::string& text, std::uint64_t options) {
        Memory_File file{std::vector<std::uint8_t>(text.begin(), text.end())};
        // The bytes belong to this constructor and are gone when it returns, while the tests read
        // the scene afterwards; the scene must therefore hold its own data.
        scene = context::fbx_import(&keep_log, &log, &memory_io, &file, options);
    }
    ~Import() { context::fbx_free_scene(scene); }
    // Matches the whole text, the severity and the procedure exactly, so a reworded message fails.
    // In these tests 0 goes with a failed import, 1 with a message that the import continues, and
    // 2 with plain progress.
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

// The text with its first `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    // A missing pattern is reported as a failure; otherwise a change in the document builders
    // would leave the text as it was and the test would check the wrong document. The guard below
    // is needed because the expectation does not stop the function and replacing at npos would
    // throw.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

constexpr std::uint64_t meshes = context::Import_Meshes;
constexpr std::uint64_t animated = context::Import_Meshes | context::Import_Animations;

// A triangle mesh at "Box", moved along X from 0 at frame 10 to 3 at frame 40 (30 frames a second)
// in take "Move", whose local span starts at frame 20; take "Still" has no curve.
std::string moving_box(const std::string& settings_extra = {}) {
    // The ids are the ones the links below refer to. In the polygon list a negative entry closes
    // the polygon and stands for its bitwise complement, so {0, 1, -3} is the triangle 0, 1, 2.
    // The curve drives X only; Y and Z keep 6 and 7.
    const std::string objects =
        fbx_text::mesh(1, "Box", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, -3}) +
        model(10, "Box", "P: " + fbx_text::p3("Lcl Translation", 5, 6, 7) + "\n", "Mesh") +
        stack(100, "Move", 20 * frame30, 40 * frame30) + layer(200) + curve_node(300, "T", {{"X", 5}, {"Y", 6}, {"Z", 7}}) +
        curve(400, {double(10 * frame30), double(40 * frame30)}, {0, 3}, {4}, {0, 0, 0, 0}, {2}) +
        "AnimationStack: 101, \"AnimStack::Still\", \"\" {\n}\n";
    // Each link is child, parent, property, and parent 0 is the scene root. The chain runs curve
    // 400 to curve node 300 to layer 200 to stack 100, and node 300 is also tied to the model's
    // translation. Stack 101 has no link, which leaves "Still" without curves.
    std::string text = document(objects, {{1, 10, ""}, {10, 0, ""}, {200, 100, ""}, {300, 200, ""},
                                          {300, 10, "Lcl Translation"}, {400, 300, "d|X"}});
    if (!settings_extra.empty()) {
        // Extra settings go in front of the TimeMode line so that they land inside the
        // GlobalSettings properties. They must be whole lines ending in a newline, or they would
        // run into the line that follows.
        const std::size_t at = text.find("P: \"TimeMode\"");
        text.insert(at, settings_extra);
    }
    return text;
}

// A take's range comes from the keys of its curves and not from its local span: "Move" starts at
// frame 10 although its LocalStart is frame 20. Only a take without curves falls back to the
// document's timeline.
TEST(Fbx_Animations, TakesFromCurvesOrTheDefaultTimeline) {
    Import import(moving_box(), animated);
    ASSERT_NE(import.scene, nullptr) << import.dump();
    ASSERT_EQ(import.scene->animations.count, 2);
    const context::FBX_Animation& move = import.scene->animations.data[0];
    EXPECT_EQ(std::string(move.name.data, std::size_t(move.name.count)), "Move");
    // Keys at frames 10 and 40 at 30 frames a second.
    EXPECT_EQ(move.start, 0.33333334f);
    EXPECT_EQ(move.end, 1.3333334f);
    EXPECT_EQ(move.duration, 1.0f);
    EXPECT_EQ(move.frame_rate, 30.0f);
    // Both ends are sampled: one second at 30 frames a second gives 30 steps and so 31 frames.
    EXPECT_EQ(move.frame_count, 31);
    // No curve: the default timeline, frames 5 to 20.
    const context::FBX_Animation& still = import.scene->animations.data[1];
    // 4704000 / 141120000 is 1/30, so this is 5/30 of a second. The comparison is exact, which
    // means the importer's float must equal the double result rounded once.
    EXPECT_EQ(still.start, float(5 * 4704000 / 141120000.0));
    EXPECT_EQ(still.end, float(20 * 4704000 / 141120000.0));
    EXPECT_EQ(still.frame_count, 16);
    EXPECT_TRUE(import.logged(2, "Detected 2 animations", "rd_animations")) << import.dump();
    EXPECT_TRUE(import.logged(2, "  Move (1.000000s @ 30.000000 fps)", "rd_animations")) << import.dump();

    // Without the option there are no takes and no keyframes.
    Import plain(moving_box(), meshes);
    ASSERT_NE(plain.scene, nullptr);
    EXPECT_EQ(plain.scene->animations.count, 0);
    // The mesh itself is still imported without the option; just its list of keyframe animations
    // is empty.
    EXPECT_EQ(plain.scene->models.data[0].meshes.data[0].keyframe_animations.count, 0);
}

TEST(Fbx_Animations, MeshInstancesSampleEveryFrameClampedToTheTake) {
    Import import(moving_box(), animated);
    ASSERT_NE(import.scene, nullptr) << import.dump();
    const context::FBX_Mesh& box = import.scene->models.data[0].meshes.data[0];
    ASSERT_EQ(box.keyframe_animations.count, 2);
    const context::FBX_Keyframe_Animation& move = box.keyframe_animations.data[0];
    EXPECT_EQ(move.animation, 0);
    ASSERT_EQ(move.keyframes.count, 31);
    // Time is stepped in float from the take's start, one frame at a time, so the tolerance on X
    // below must leave room for the rounding that adds up over 30 steps.
    float t = 0.33333334f;
    for (int j = 0; j < 31; j++, t += 1.0f / 30) {
        SCOPED_TRACE(j);
        // Before the take's local start (frame 20) the sample holds the start.
        const double at = std::max(double(t), 20 / 30.0);
        const context::FBX_Transform& key = move.keyframes.data[j];
        // X runs from 0 to 3 in the second after 1/3 s, hence 3 * (at - 1/3). For j = 0 to 10 the
        // time is held at 2/3 s and X stays at 1; at j = 30 the time is 4/3 s and X is 3.
        EXPECT_NEAR(key.translation.x, 3 * (at - 1 / 3.0), 1e-5);
        EXPECT_NEAR(key.translation.y, 6, 1e-6);
        EXPECT_NEAR(key.translation.z, 7, 1e-6);
        EXPECT_NEAR(key.rotation.w, 1, 1e-6);
        EXPECT_NEAR(key.scale.x, 1, 1e-6);
    }
    // The second take does not drive the node: every frame is the rest placement.
    const context::FBX_Keyframe_Animation& still = box.keyframe_animations.data[1];
    EXPECT_EQ(still.animation, 1);
    ASSERT_EQ(still.keyframes.count, 16);
    // 5 is the model's own Lcl Translation. A take that leaves the node alone still gets a full
    // list of 16 keyframes, so both lists can be indexed by frame in the same way.
    for (int j = 0; j < 16; j++) EXPECT_NEAR(still.keyframes.data[j].translation.x, 5, 1e-6);
}

TEST(Fbx_Animations, UnitsScaleTheSamples) {
    // A document in centimetres: translations come out in metres.
    const std::string text = replaced(moving_box(), "\"Number\", \"\",100\n", "\"Number\", \"\",1\n");
    // Just the unit line is changed, from 100 to 1 centimetres per unit, so the import must
    // multiply translations by 0.01.
    Import import(text, animated);
    ASSERT_NE(import.scene, nullptr) << import.dump();
    const context::FBX_Keyframe_Animation& move = import.scene->models.data[0].meshes.data[0].keyframe_animations.data[0];
    ASSERT_EQ(move.keyframes.count, 31);
    // Keyframe 30 is frame 40, where the curve reaches 3 units, or 0.03 m; Y rests at 6 units, or
    // 0.06 m.
    EXPECT_NEAR(move.keyframes.data[30].translation.x, 0.03, 1e-7);
    EXPECT_NEAR(move.keyframes.data[30].translation.y, 0.06, 1e-7);
}

TEST(Fbx_Animations, InvalidRatesAndRangesFailTheImport) {
    // Custom rates of zero, below zero and so high that the frame count leaves an int32.
    for (const char* rate : {"0", "-24", "1e12"}) {
        SCOPED_TRACE(rate);
        // The rate alone is not enough: the time mode is also changed from 6 to 14 below, since
        // mode 6 gives 30 frames a second whatever the rate says. At 1e12 the one-second take
        // would have about 1e12 frames, far above the int32 limit of 2147483647.
        std::string settings = "P: \"CustomFrameRate\", \"double\", \"Number\", \"\"," + std::string(rate) + "\n";
        const std::string text = replaced(moving_box(settings), "\"TimeMode\", \"enum\", \"\", \"\",6\n",
                                          "\"TimeMode\", \"enum\", \"\", \"\",14\n");
        Import import(text, animated);
        // A bad rate fails the whole import, not just the take, and the three rates share one
        // message that names the take.
        EXPECT_EQ(import.scene, nullptr);
        EXPECT_TRUE(import.logged(0, "Animation \"Move\" has an invalid frame range or rate", "rd_animations"))
            << import.dump();
    }
}

// ---- Blender fixtures ------------------------------------------------------------------------------

std::string read_text(const std::string& path) {
    // Binary mode keeps the bytes as they are, which the .fbx fixtures need. A file that cannot be
    // opened gives an empty string, which then shows up as a failed assertion in the calling test.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The 3 × 4 matrix a transform stands for: translation · rotation · scale.
std::array<double, 12> matrix_of(const context::FBX_Transform& t) {
    // Comparing matrices avoids comparing quaternions, where q and -q are the same rotation: each
    // term here is a product of two components, so the sign cancels. The formula holds for unit
    // quaternions only.
    const double x = t.rotation.x, y = t.rotation.y, z = t.rotation.z, w = t.rotation.w;
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    const double s[3] = {t.scale.x, t.scale.y, t.scale.z};
    const double p[3] = {t.translation.x, t.translation.y, t.translation.z};
    std::array<double, 12> m{};
    for (int row = 0; row < 3; row++) {
        // Scale multiplies the columns, because it is applied before the rotation. The result is
        // stored row by row with the translation in every fourth place: no rotation, scale 2 and
        // translation (1, 2, 3) give 2 0 0 1, 0 2 0 2, 0 0 2 3.
        for (int c = 0; c < 3; c++) m[std::size_t(4 * row + c)] = r[row][c] * s[c];
        m[std::size_t(4 * row + 3)] = p[row];
    }
    return m;
}

// The reference begins with a "take" row holding the first frame, last frame and rate, followed by
// one row per frame with a tag, the frame number and 12 matrix elements in the layout of
// matrix_of.
TEST(Fbx_Animations, BlenderKeyframedObjectMatchesItsWorldMatrices) {
    std::istringstream reference(read_text(fixture_path("blender_keyframed.txt")));
    std::string word;
    int first = 0, last = 0, fps = 0;
    reference >> word >> first >> last >> fps;
    ASSERT_EQ(word, "take");
    std::vector<std::array<double, 12>> frames;
    while (reference >> word) {
        int frame;
        std::array<double, 12> m;
        reference >> frame;
        for (double& v : m) reference >> v;
        // The frames must follow each other without a gap, since the loop at the end pairs row j
        // of the reference with keyframe j of the import.
        ASSERT_EQ(frame, first + int(frames.size()));
        frames.push_back(m);
    }
    ASSERT_EQ(frames.size(), 25u);

    Import import(read_text(fixture_path("blender_keyframed.fbx")), animated);
    ASSERT_NE(import.scene, nullptr) << import.dump();
    ASSERT_EQ(import.scene->animations.count, 1);
    const context::FBX_Animation& take = import.scene->animations.data[0];
    EXPECT_EQ(take.frame_rate, float(fps));
    EXPECT_EQ(take.frame_count, last - first + 1);
    ASSERT_EQ(import.scene->models.data[0].meshes.count, 1);
    const context::FBX_Mesh& mover = import.scene->models.data[0].meshes.data[0];
    ASSERT_EQ(mover.keyframe_animations.count, 1);
    ASSERT_EQ(mover.keyframe_animations.data[0].keyframes.count, 25);
    for (std::size_t j = 0; j < frames.size(); j++) {
        SCOPED_TRACE(j);
        const std::array<double, 12> m = matrix_of(mover.keyframe_animations.data[0].keyframes.data[j]);
        // The whole matrix is checked, so an error in rotation, scale or translation shows up as
        // the element it touches; k / 4 is the row and k % 4 the column.
        for (std::size_t k = 0; k < 12; k++) EXPECT_NEAR(m[k], frames[j][k], 1e-5) << "element " << k;
    }
}

// ---- Skins and skeletons ---------------------------------------------------------------------------

std::string limb(std::int64_t id, const std::string& name, double x, double y, double z) {
    // The attribute takes the id of the bone plus 1000 and is not linked here. The caller must add
    // the link from id + 1000 to id, and must keep those ids free for it.
    return model(id, name, "P: " + fbx_text::p3("Lcl Translation", x, y, z) + "\n", "LimbNode") +
           "NodeAttribute: " + std::to_string(id + 1000) + ", \"NodeAttribute::" + name + "\", \"LimbNode\" {\n}\n";
}

std::string cluster(std::int64_t id, const std::string& name, const std::vector<double>& indices,
                    const std::vector<double>& weights, const std::vector<double>& transform = {},
                    const std::vector<double>& link = {}, const std::string& mode = {}) {
    // Records for an empty mode or matrix are left out altogether, so the reader's defaults apply.
    // The bone is not named here either: it is tied to the cluster by a connection from the bone's
    // model, which the caller writes.
    std::string out = "Deformer: " + std::to_string(id) + ", \"SubDeformer::" + name + "\", \"Cluster\" {\n";
    if (!mode.empty()) out += "Mode: \"" + mode + "\"\n";
    out += fbx_text::array("Indexes", indices) + fbx_text::array("Weights", weights);
    if (!transform.empty()) out += fbx_text::array("Transform", transform);
    if (!link.empty()) out += fbx_text::array("TransformLink", link);
    return out + "}\n";
}

std::vector<double> translation_matrix(double x, double y, double z) {
    // The 16 numbers run column by column, with the translation in elements 12 to 14.
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

// The defaults describe a document that imports, with one skin and one take. A test changes one
// field at a time so that a failure can be put down to that field.
struct Skin_Options {
    std::string skinning_type = "Linear";
    std::string first_mode;
    bool link_first = true;
    bool second_mesh = false;
    bool take = true;
    bool second_skin = false;
};

// A triangle "Tri" skinned to six bones under a null "Armature" (Bone5 hangs under Bone3 through a
// plain node "Group", Bone6 directly under the armature), in centimetres. Vertex 0 has six
// influences (0.4, 0.1, 0.2, 0.1, 0.05, 0.15), vertex 1 one of 0.3, vertex 2 a weight of 0 for Bone2,
// 0.5 for Bone3 (whose cluster also names a control point past the mesh) and 0.25 for Bone4 (whose
// indices outnumber its weights). A take of frames 0 to 9 at 30 fps moves Bone3 along X by one unit
// a frame; its local span starts at frame 5. The second mesh, when asked for, has one cluster on Bone2.
std::string skinned(const Skin_Options& o = {}) {
    std::string objects = fbx_text::mesh(1, "Tri", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, -3}) + model(10, "Tri", {}, "Mesh") +
                          model(20, "Armature") + "NodeAttribute: 1020, \"NodeAttribute::Armature\", \"Null\" {\n}\n" +
                          limb(31, "Bone1", 0, 0, 1) + limb(32, "Bone2", 0, 0, 1) + limb(33, "Bone3", 0, 0, 1) +
                          limb(34, "Bone4", 1, 0, 0) + model(40, "Group") + limb(35, "Bone5", 0, 1, 0) +
                          limb(36, "Bone6", 0, 0, 2) + "Deformer: 50, \"Deformer::Skin\", \"Skin\" {\nSkinningType: \"" +
                          o.skinning_type + "\"\n}\n" +
                          cluster(61, "C1", {0, 1}, {0.4, 0.3}, translation_matrix(1, 2, 3), translation_matrix(0, 0, 1),
                                  o.first_mode) +
                          cluster(62, "C2", {0, 2}, {0.1, 0}) + cluster(63, "C3", {0, 2, 7}, {0.2, 0.5, 0.9}) +
                          cluster(64, "C4", {0, 2, 1}, {0.1, 0.25}) + cluster(65, "C5", {0}, {0.05}) +
                          cluster(66, "C6", {0}, {0.15});
    // Skin 50 hangs on geometry 1, clusters 61 to 66 on the skin, and each bone's model on its
    // cluster. The bone hierarchy is linked separately, so a bone is a child of both its parent
    // and its cluster. Clusters and bones are in the same order, and the tests count bones in that
    // order, with Bone1 as 0.
    std::vector<Link> links = {{1, 10, ""},  {10, 0, ""},  {20, 0, ""},  {1020, 20, ""}, {31, 20, ""}, {32, 31, ""},
                               {33, 32, ""}, {34, 31, ""}, {40, 33, ""}, {35, 40, ""},   {36, 20, ""}, {50, 1, ""},
                               {61, 50, ""}, {62, 50, ""}, {63, 50, ""}, {64, 50, ""},   {65, 50, ""}, {66, 50, ""},
                               {32, 62, ""}, {33, 63, ""}, {34, 64, ""}, {35, 65, ""},   {36, 66, ""}};
    // Ties the attributes written by limb to bones 31 to 36, as 1031 to 31.
    for (std::int64_t b = 31; b <= 36; b++) links.push_back({b + 1000, b, ""});
    // Without this link cluster C1 has no bone, which is the "unlinked" case further down.
    if (o.link_first) links.push_back({31, 61, ""});
    // The second mesh has its own skin, but its cluster D1 is tied to model 32, the Bone2 that C2
    // uses already. This makes a joint shared by two meshes.
    if (o.second_mesh) {
        objects += fbx_text::mesh(2, "Other", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, -3}) + model(11, "Other", {}, "Mesh") +
                   "Deformer: 51, \"Deformer::Skin2\", \"Skin\" {\n}\n" + cluster(67, "D1", {0, 1, 2}, {1, 1, 1});
        for (const Link& l : std::vector<Link>{{2, 11, ""}, {11, 0, ""}, {51, 2, ""}, {67, 51, ""}, {32, 67, ""}})
            links.push_back(l);
    }
    if (o.second_skin) {
        // A second skin on Tri moving every point with Bone6 alone: it is not read.
        objects += "Deformer: 52, \"Deformer::Extra\", \"Skin\" {\n}\n" + cluster(68, "E1", {0, 1, 2}, {1, 1, 1});
        for (const Link& l : std::vector<Link>{{52, 1, ""}, {68, 52, ""}, {36, 68, ""}}) links.push_back(l);
    }
    if (o.take) {
        // The curve has X = 0 at frame 0 and X = 9 at frame 9, one unit a frame. The stack begins
        // at frame 5, after the first key, so that clamped and unclamped sampling give different
        // results. The channel defaults 0, 0, 1 repeat Bone3's rest position.
        objects += stack(100, "Wave", 5 * frame30, 9 * frame30) + layer(200) +
                   curve_node(300, "T", {{"X", 0}, {"Y", 0}, {"Z", 1}}) +
                   curve(400, {0, double(9 * frame30)}, {0, 9}, {4}, {0, 0, 0, 0}, {2});
        for (const Link& l : std::vector<Link>{{200, 100, ""}, {300, 200, ""}, {300, 33, "Lcl Translation"}, {400, 300, "d|X"}})
            links.push_back(l);
    }
    // The arguments are 30 frames a second, Z up and a unit of one centimetre, so a length of 1 in
    // this document is 0.01 m in the poses.
    return document(objects, links, 6, 2, 1);
}

// The vertex of the template made from a control point at (x, y, 0).
int vertex_at(const context::FBX_Mesh& mesh, float x, float y) {
    // Exact comparison works because the corners sit at 0 and 1. Vertex positions stay in document
    // units: the corner at 1 is found at 1 even in the centimetre document, while the scale of
    // 0.01 is carried by the bind pose. The first match is returned, or -1 when there is none.
    for (std::int64_t v = 0; v < mesh.vertices->positions.count; v++)
        if (mesh.vertices->positions.data[v].x == x && mesh.vertices->positions.data[v].y == y) return int(v);
    return -1;
}

// Point 0 loses 0.05 and one 0.1, which leaves 0.4 + 0.2 + 0.1 + 0.15 = 0.85, and each kept weight
// is divided by that sum. For point 2 the sum is 0.5 + 0.25 = 0.75. The kept influences stay in
// cluster order and are not sorted by weight.
TEST(Fbx_Skinning, InfluencesAreLimitedToFourAndRenormalised) {
    Import import(skinned(), animated);
    ASSERT_NE(import.scene, nullptr) << import.dump();
    const context::FBX_Mesh& tri = import.scene->models.data[0].meshes.data[0];
    EXPECT_EQ(tri.skinning, 1);
    struct Case {
        float x, y;
        std::vector<unsigned> bones;
        std::vector<float> weights;
    } cases[] = {
        // The smallest (0.05) and the first of the two 0.1s go; the order stays.
        {0, 0, {0, 2, 3, 5}, {0.4f / 0.85f, 0.2f / 0.85f, 0.1f / 0.85f, 0.15f / 0.85f}},
        {1, 0, {0}, {1}},  // one influence of 0.3
        // A weight of 0 adds nothing; the control point past the mesh and the unpaired index are skipped.
        {0, 1, {2, 3}, {0.5f / 0.75f, 0.25f / 0.75f}},
    };
    // Weights run parallel to positions, one entry for each template vertex, so the index from
    // vertex_at serves for both.
    ASSERT_EQ(tri.vertices->bone_weights.count, tri.vertices->positions.count);
    for (const Case& c : cases) {
        // The trace shows the control point number: (0, 0) is 0, (1, 0) is 1 and (0, 1) is 2.
        SCOPED_TRACE(c.x + 2 * c.y);
        const int v = vertex_at(tri, c.x, c.y);
        ASSERT_GE(v, 0);
        const context::uint4 index = tri.vertices->bone_indices.data[v];
        const context::float4 weight = tri.vertices->bone_weights.data[v];
        const unsigned got_bones[4] = {index.x, index.y, index.z, index.w};
        const float got_weights[4] = {weight.x, weight.y, weight.z, weight.w};
        for (std::size_t k = 0; k < 4; k++) {
            // Slots that are not needed must hold bone 0 with weight 0. Bone 0 is a real bone, so
            // only the weight tells an empty slot from a used one.
            EXPECT_EQ(got_bones[k], k < c.bones.size() ? c.bones[k] : 0u) << k;
            EXPECT_NEAR(got_weights[k], k < c.weights.size() ? c.weights[k] : 0.0f, 1e-6) << k;
        }
    }
    EXPECT_TRUE(import.logged(2, "Reading skinning data for mesh \"Tri\".", "rd_mesh_skinning_data")) << import.dump();
    // Counted and not just looked up, because logged would also be content with several copies of
    // the warning. The 6 in the text is the number of influences on point 0, the one point with
    // more than four.
    int too_many = 0;
    for (const Line& line : import.log) too_many += line.text.find("Too many skinning influences") != std::string::npos;
    EXPECT_EQ(too_many, 1);
    EXPECT_TRUE(import.logged(1,
                              "Too many skinning influences (6) per bone in mesh \"Tri\". Continuing but influences have "
                              "been reduced to a maximum of 4 vertices per bone.",
                              "rd_mesh_skinning_data"))
        << import.dump();
}

// Checks that bones are listed for each mesh, that a parent is looked for among the bones of the
// same mesh, and that the two bind matrices are read in their own units.
TEST(Fbx_Skinning, BonesParentsAndBindPoses) {
    Skin_Options o;
    o.second_mesh = true;
    Import import(skinned(o), animated);
    ASSERT_NE(import.scene, nullptr) << import.dump();
    const context::FBX_Skeleton* skeleton = import.scene->models.data[0].skeleton;
    ASSERT_NE(skeleton, nullptr);
    // Two meshes give two sets of bones, even where they share a joint.
    ASSERT_EQ(skeleton->bones.count, 7);
    // The second mesh's bone comes after the first mesh's six. Its joint is Bone2 again, and the
    // suffix " (1)" keeps the names distinct.
    const char* names[] = {"Bone1", "Bone2", "Bone3", "Bone4", "Bone5", "Bone6", "Bone2 (1)"};
    // Bone5 passes over the plain "Group" to Bone3; Bone6 and Bone1 stop at the null armature; the
    // second mesh's Bone2 finds no parent among its own bones.
    const int parents[] = {-1, 0, 1, 0, 2, -1, -1};
    for (int b = 0; b < 7; b++) {
        SCOPED_TRACE(b);
        const context::FBX_Bone& bone = skeleton->bones.data[b];
        EXPECT_EQ(std::string(bone.name.data, std::size_t(bone.name.count)), names[b]);
        // A parent is an index into this same list, and -1 marks a bone without one.
        EXPECT_EQ(bone.parent, parents[b]);
    }
    // Inverse bind pose L⁻¹ · T in document units; the bind pose L in metres.
    const context::FBX_Bone& first = skeleton->bones.data[0];
    // T is (1, 2, 3) and L is (0, 0, 1), both pure translations, so the product is (1, 2, 3) - (0,
    // 0, 1) = (1, 2, 2), with no unit applied. The bind pose does carry the unit: its height of 1
    // becomes 0.01 and its scale is 0.01.
    EXPECT_NEAR(first.inverse_bind_pose.translation.x, 1, 1e-6);
    EXPECT_NEAR(first.inverse_bind_pose.translation.y, 2, 1e-6);
    EXPECT_NEAR(first.inverse_bind_pose.translation.z, 2, 1e-6);
    EXPECT_NEAR(first.bind_pose.translation.z, 0.01, 1e-8);
    EXPECT_NEAR(first.bind_pose.scale.x, 0.01, 1e-8);
    EXPECT_EQ(import.scene->models.data[0].meshes.data[1].skinning, 1);
}

// Skeleton samples use the take's range from the keys, frames 0 to 9, and do not hold the local
// start as a mesh instance does. The transforms include those of the parents, so bones can be
// compared in scene space.
TEST(Fbx_Skinning, SkeletonSamplesEveryBoneAtEveryFrameWithoutClamping) {
    Import import(skinned(), animated);
    ASSERT_NE(import.scene, nullptr) << import.dump();
    ASSERT_EQ(import.scene->animations.count, 1);
    ASSERT_EQ(import.scene->animations.data[0].frame_count, 10);
    const context::FBX_Skeleton* skeleton = import.scene->models.data[0].skeleton;
    ASSERT_NE(skeleton, nullptr);
    ASSERT_EQ(skeleton->animations.count, 1);
    const context::FBX_Keyframe_Animation& wave = skeleton->animations.data[0];
    EXPECT_EQ(wave.animation, 0);
    // The list holds all six bones of frame 0, then all six of frame 1, and so on: bone b at frame
    // j is at j * 6 + b, so Bone3 at frame 4 is entry 26.
    ASSERT_EQ(wave.keyframes.count, 6 * 10);
    for (int j = 0; j < 10; j++) {
        SCOPED_TRACE(j);
        // Bone3 (index 2): X follows the curve before the take's local start too; Z stacks three bones.
        const context::FBX_Transform& bone3 = wave.keyframes.data[j * 6 + 2];
        // If the samples were held at the local start, frames 0 to 4 would all give 0.05. The
        // height in the next line is three bones of one unit each, 3 * 0.01.
        EXPECT_NEAR(bone3.translation.x, 0.01 * j, 1e-6);
        EXPECT_NEAR(bone3.translation.z, 0.03, 1e-6);
        // Bone5 hangs under Bone3 through Group: it moves along.
        const context::FBX_Transform& bone5 = wave.keyframes.data[j * 6 + 4];
        EXPECT_NEAR(bone5.translation.x, 0.01 * j, 1e-6);
        EXPECT_NEAR(bone5.translation.y, 0.01, 1e-6);
        // Bone1 is above the animated joint, so the curve on Bone3 must leave it where it is.
        EXPECT_NEAR(wave.keyframes.data[j * 6].translation.z, 0.01, 1e-6);
    }
    // The mesh instance's own samples are clamped into the take (frames before 5 hold frame 5).
    const context::FBX_Mesh& tri = import.scene->models.data[0].meshes.data[0];
    ASSERT_EQ(tri.keyframe_animations.count, 1);
    EXPECT_EQ(tri.keyframe_animations.data[0].keyframes.count, 10);
}

// Each row pairs a document that differs from the default in one respect with the expected outcome
// and the message that explains it. Some skins are refused outright, while others are read in a
// simpler way with a warning.
TEST(Fbx_Skinning, StrictAndUnsupportedSkins) {
    struct Case {
        const char* what;
        Skin_Options options;
        std::uint64_t flags;
        bool ok;
        int severity;
        const char* text;
        const char* procedure;
    };
    Skin_Options blend, dual, additive, unlinked, no_take, two_skins;
    two_skins.second_skin = true;
    blend.skinning_type = "Blend";
    dual.skinning_type = "DualQuaternion";
    additive.first_mode = "Additive";
    unlinked.link_first = false;
    no_take.take = false;
    // The two rows without a take differ only in the strict flag: the same document passes with
    // "Detected 0 animations" and fails once strict is set. Texts and procedures are compared
    // exactly.
    const Case cases[] = {
        {"blend", blend, animated, true, 1,
         "Unsupported: Blend skinning in mesh \"Tri\". Continuing but treating as Linear skinning.", "rd_mesh_skinning_data"},
        {"dual quaternion", dual, animated, false, 0, "Unsupported: Dual Quaternion skinning in mesh \"Tri\".",
         "rd_mesh_skinning_data"},
        {"additive", additive, animated, false, 0, "Unsupported link mode for joint \"Bone1\"", "rd_mesh_skinning_data"},
        {"unlinked", unlinked, animated, false, 0, "No node is linked to cluster \"C1\"", "rd_mesh_skinning_data"},
        {"no take, strict", no_take, animated | context::Import_Strict, false, 0, "Scene contains no animations",
         "rd_skeletal_animations"},
        {"no take", no_take, animated, true, 2, "Detected 0 animations", "rd_animations"},
        {"two skins", two_skins, animated, true, 1,
         "More than one skin found in mesh \"Tri\". Continuing but only using the first skin.", "rd_mesh_skinning_data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Import import(skinned(c.options), c.flags);
        // Only the presence of the scene is compared here, so a case that fails to import still
        // goes on to its log check.
        EXPECT_EQ(import.scene != nullptr, c.ok);
        EXPECT_TRUE(import.logged(c.severity, c.text, c.procedure)) << import.dump();
    }
    // Blend skinning reads as linear.
    Import blended(skinned(blend), animated);
    ASSERT_NE(blended.scene, nullptr);
    // Six bones, as for a linear skin: the fallback reads all the clusters.
    EXPECT_EQ(blended.scene->models.data[0].skeleton->bones.count, 6);
    // Only the first skin is read.
    Import doubled(skinned(two_skins), animated);
    ASSERT_NE(doubled.scene, nullptr);
    // The six bones are those of the first skin's clusters; E1 in the second skin adds none,
    // although it is linked to Bone6.
    EXPECT_EQ(doubled.scene->models.data[0].skeleton->bones.count, 6);
    // Strict with a mesh without a skin.
    Import plain(moving_box(), animated | context::Import_Strict);
    // The moving box does have takes, so the strict import cannot stop for lack of animations and
    // has to stop at the missing skin.
    EXPECT_EQ(plain.scene, nullptr);
    EXPECT_TRUE(plain.logged(0, "No skinning data found for mesh \"Box\"", "rd_mesh_skinning_data")) << plain.dump();
}

// ---- Blender skins and shape keys ------------------------------------------------------------------

constexpr std::uint64_t model_read_flags = 0x627;

// The reference mixes three kinds of rows: the take, the vertices with their group weights, and
// the head of each bone at each frame. Bones are matched by name and vertices by position, so the
// test does not rely on the importer keeping Blender's order.
TEST(Fbx_Skinning, BlenderSkinnedTubeMatchesItsGroupsAndPoseHeads) {
    std::istringstream reference(read_text(fixture_path("blender_skinned.txt")));
    std::string line;
    struct Vertex {
        float x, y, z;
        std::vector<std::pair<int, float>> groups;
    };
    std::vector<Vertex> vertices;
    std::map<std::pair<int, int>, std::array<double, 3>> heads;  // (frame, bone) → head
    int first = 0, last = 0, fps = 0;
    while (std::getline(reference, line)) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        // Each row gets its own stream, because a vertex row has a varying number of groups and
        // reading pairs must stop at the end of the row.
        if (word == "take") in >> first >> last >> fps;
        if (word == "vertex") {
            Vertex v;
            in >> v.x >> v.y >> v.z;
            int g;
            float w;
            while (in >> g >> w) v.groups.push_back({g, w});
            // A vertex without any group is kept too, with an empty list.
            vertices.push_back(v);
        }
        if (word == "head") {
            int frame, bone;
            std::array<double, 3> h;
            in >> frame >> bone >> h[0] >> h[1] >> h[2];
            heads[{frame, bone}] = h;
        }
    }
    // 30 heads are 3 bones over 10 frames. The count matters because the lookup below uses the
    // map's operator[], which would quietly supply zeros for a pair that was not read.
    ASSERT_EQ(heads.size(), 30u);

    Import import(read_text(fixture_path("blender_skinned.fbx")), model_read_flags);
    ASSERT_NE(import.scene, nullptr) << import.dump();
    ASSERT_EQ(import.scene->animations.count, 1);
    EXPECT_EQ(import.scene->animations.data[0].frame_count, last - first + 1);
    EXPECT_EQ(import.scene->animations.data[0].frame_rate, float(fps));
    const context::FBX_Skeleton* skeleton = import.scene->models.data[0].skeleton;
    ASSERT_NE(skeleton, nullptr);
    ASSERT_EQ(skeleton->bones.count, 3);
    // Maps the group number in the reference to the bone's index in the skeleton. The second
    // character of a bone's name is that number and must be 0, 1 or 2; the length check below
    // makes sure the character exists.
    int bone_of_group[3];
    for (int b = 0; b < 3; b++) {
        const std::string name(skeleton->bones.data[b].name.data, std::size_t(skeleton->bones.data[b].name.count));
        ASSERT_EQ(name.size(), 2u);
        bone_of_group[name[1] - '0'] = b;
    }
    // The three bones form one chain, checked through the map so that it holds whatever order the
    // bones were imported in.
    EXPECT_EQ(skeleton->bones.data[bone_of_group[0]].parent, -1);
    EXPECT_EQ(skeleton->bones.data[bone_of_group[1]].parent, bone_of_group[0]);
    EXPECT_EQ(skeleton->bones.data[bone_of_group[2]].parent, bone_of_group[1]);
    ASSERT_EQ(skeleton->animations.count, 1);
    const context::FBX_Keyframe_Animation& take = skeleton->animations.data[0];
    ASSERT_EQ(take.keyframes.count, 30);
    for (int j = 0; j < 10; j++)
        for (int g = 0; g < 3; g++) {
            SCOPED_TRACE(std::to_string(j) + " " + std::to_string(g));
            // Keyframe j × 3 + b is bone b at frame j (keyframe 14: the third bone at frame 4).
            const context::FBX_Transform& key = take.keyframes.data[j * 3 + bone_of_group[g]];
            // Keyframes count from 0 and the reference from the take's first frame, hence first +
            // j.
            const auto& head = heads[{first + j, g}];
            EXPECT_NEAR(key.translation.x, head[0], 1e-5);
            EXPECT_NEAR(key.translation.y, head[1], 1e-5);
            EXPECT_NEAR(key.translation.z, head[2], 1e-5);
        }

    // Influences: the vertex groups renormalised over their four largest.
    const context::FBX_Mesh& tube = import.scene->models.data[0].meshes.data[0];
    EXPECT_EQ(tube.skinning, 1);
    // Counts the imported vertices that found a Blender vertex. The inner loop stops at the first
    // match, so a vertex is counted once at most, and the final comparison proves that none went
    // unchecked.
    std::size_t matched = 0;
    for (std::int64_t v = 0; v < tube.vertices->positions.count; v++) {
        const context::float4 p = tube.vertices->positions.data[v];
        for (const Vertex& b : vertices) {
            if (std::abs(b.x - p.x) > 1e-5f || std::abs(b.y - p.y) > 1e-5f || std::abs(b.z - p.z) > 1e-5f) continue;
            matched++;
            std::vector<std::pair<int, float>> groups = b.groups;
            // Builds the expected weights the way the import must: largest first, cut to four,
            // then divided by the sum of what is left. The stable sort keeps file order between
            // equal weights, which decides who stays when the cut falls between them.
            std::stable_sort(groups.begin(), groups.end(), [](auto& l, auto& r) { return l.second > r.second; });
            if (groups.size() > 4) groups.resize(4);
            float sum = 0;
            for (auto& [g, w] : groups) sum += w;
            const context::uint4 index = tube.vertices->bone_indices.data[v];
            const context::float4 weight = tube.vertices->bone_weights.data[v];
            const unsigned got_bones[4] = {index.x, index.y, index.z, index.w};
            const float got_weights[4] = {weight.x, weight.y, weight.z, weight.w};
            for (auto& [g, w] : groups) {
                // The bone may be in any of the four slots. Slots of weight 0 are passed over
                // because an empty slot also names bone 0; if the bone is missing, found stays 0
                // and the comparison fails for any group with weight.
                float found = 0;
                for (int k = 0; k < 4; k++)
                    if (got_weights[k] > 0 && got_bones[k] == unsigned(bone_of_group[g])) found = got_weights[k];
                EXPECT_NEAR(found, w / sum, 1e-6) << "vertex " << v << " group " << g;
            }
            break;
        }
    }
    EXPECT_EQ(matched, std::size_t(tube.vertices->positions.count));

    // Two tubes on the same bones: two bone sets.
    Import two(read_text(fixture_path("blender_skinned_two.fbx")), model_read_flags);
    ASSERT_NE(two.scene, nullptr) << two.dump();
    ASSERT_NE(two.scene->models.data[0].skeleton, nullptr);
    // Three bones for each tube make 6, and 6 bones over 10 frames make 60 keyframes.
    EXPECT_EQ(two.scene->models.data[0].skeleton->bones.count, 6);
    EXPECT_EQ(two.scene->models.data[0].skeleton->animations.data[0].keyframes.count, 60);
}

// After the "take" row, each reference row holds a tag, a frame and one point. The points of a
// frame are stored in row order, so a vertex has the same index in each frame, and the test
// depends on that.
TEST(Fbx_Vertex_Animation, BlenderShapeKeyBakesTheEvaluatedMeshPerFrame) {
    std::istringstream reference(read_text(fixture_path("blender_shape.txt")));
    std::string word;
    int first = 0, last = 0, fps = 0;
    reference >> word >> first >> last >> fps;
    std::map<int, std::vector<std::array<float, 3>>> points;
    while (reference >> word) {
        int frame;
        std::array<float, 3> p;
        reference >> frame >> p[0] >> p[1] >> p[2];
        points[frame].push_back(p);
    }
    ASSERT_EQ(points.size(), 10u);

    Import import(read_text(fixture_path("blender_shape.fbx")), model_read_flags);
    ASSERT_NE(import.scene, nullptr) << import.dump();
    ASSERT_EQ(import.scene->animations.count, 1);
    const context::FBX_Mesh& sheet = import.scene->models.data[0].meshes.data[0];
    ASSERT_EQ(sheet.vertex_animations.count, 1);
    const context::FBX_Vertex_Animation& baked = sheet.vertex_animations.data[0];
    EXPECT_EQ(baked.animation, 0);
    ASSERT_EQ(baked.frames.count, last - first + 1);
    // Each corner's Blender vertex, found by its rest position (the shape at 0 on the first frame).
    const std::vector<std::array<float, 3>>& rest = points[first];
    // Matching works by the rest position, so no two reference points may share a place in the
    // first frame. The vertex found here is then followed by its index through all the frames,
    // where its position has changed.
    for (std::int64_t k = 0; k < sheet.indices.count; k++) {
        const context::float4 p = sheet.vertices->positions.data[sheet.indices.data[k]];
        int vertex = -1;
        for (std::size_t b = 0; b < rest.size(); b++)
            if (std::abs(rest[b][0] - p.x) < 1e-5f && std::abs(rest[b][1] - p.y) < 1e-5f && std::abs(rest[b][2] - p.z) < 1e-5f)
                vertex = int(b);
        ASSERT_GE(vertex, 0) << k;
        for (int j = 0; j < baked.frames.count; j++) {
            const context::FBX_Vertices& frame = baked.frames.data[j];
            // Baked frames are not indexed: they hold one position per corner, in the order of the
            // index list. The template's vertices are shared and must be reached through indices,
            // but frame.positions is read with k directly.
            ASSERT_EQ(frame.positions.count, sheet.indices.count);
            const std::array<float, 3>& expected = points[first + j][std::size_t(vertex)];
            EXPECT_NEAR(frame.positions.data[k].x, expected[0], 1e-5) << "corner " << k << " frame " << j;
            EXPECT_NEAR(frame.positions.data[k].y, expected[1], 1e-5) << "corner " << k << " frame " << j;
            EXPECT_NEAR(frame.positions.data[k].z, expected[2], 1e-5) << "corner " << k << " frame " << j;
        }
    }
    EXPECT_TRUE(import.logged(2, "Baking 10 frames of vertex animation for mesh \"Sheet\"", "rd_mesh_vertex_animations"))
        << import.dump();
}

// ---- Blend shapes over a small document -----------------------------------------------------------------

// A triangle "Tri" with two blend-shape channels: "Lift" (DeformPercent 0 → 100 over frames 0 to 10
// at 30 fps) whose target names control points 1, 5 (past the mesh) and 2, and "Half" (a static 50 %)
// moving point 0 by +1 in X. A second triangle "Cached" has only a vertex-cache deformer with a cache.
std::string shaped() {
    // Props are whole "P:" lines, each ending in a newline, or empty for a deformer without
    // properties.
    auto deformer = [](std::int64_t id, const std::string& name, const std::string& kind, const std::string& props) {
        return "Deformer: " + std::to_string(id) + ", \"Deformer::" + name + "\", \"" + kind + "\" {\nProperties70: {\n" +
               props + "}\n}\n";
    };
    // Offsets come in threes, one triple for each index and in the same order. They are added to
    // the mesh's points and are not positions themselves.
    auto shape = [](std::int64_t id, const std::vector<double>& indices, const std::vector<double>& offsets) {
        return "Geometry: " + std::to_string(id) + ", \"Geometry::Shape\", \"Shape\" {\n" +
               fbx_text::array("Indexes", indices) + fbx_text::array("Vertices", offsets) + "}\n";
    };
    const std::string objects =
        fbx_text::mesh(1, "Tri", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, -3}) + model(10, "Tri", {}, "Mesh") +
        deformer(70, "Shapes", "BlendShape", "") +
        deformer(71, "Lift", "BlendShapeChannel", "P: \"DeformPercent\", \"Number\", \"\", \"A\",0\n") +
        shape(72, {1, 5, 2}, {0, 0, 1, 9, 9, 9, 0, 0, 2}) +
        deformer(73, "Half", "BlendShapeChannel", "P: \"DeformPercent\", \"Number\", \"\", \"A\",50\n") +
        shape(74, {0}, {1, 0, 0}) +
        fbx_text::mesh(2, "Cached", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, -3}) + model(11, "Cached", {}, "Mesh") +
        deformer(80, "Cache", "VertexCacheDeformer",
                 "P: \"Active\", \"bool\", \"\", \"\",1\nP: \"ChannelType\", \"enum\", \"\", \"\",0\n"
                 "P: \"Channel\", \"KString\", \"\", \"\", \"points\"\n") +
        "Cache: 81, \"Cache::Points\", \"\" {\n}\n" + stack(100, "Grow", 0, 10 * frame30) + layer(200) +
        curve_node(300, "DeformPercent", {{"DeformPercent", 0}}) +
        curve(400, {0, double(10 * frame30)}, {0, 100}, {4}, {0, 0, 0, 0}, {2});
    // Blend shape 70 hangs on geometry 1, channels 71 and 73 on the blend shape, and a shape under
    // each channel. The curve node is tied to the DeformPercent of channel 71 only, which leaves
    // "Half" at its fixed 50. Cache 81 belongs to deformer 80 on the second mesh.
    return document(objects, {{1, 10, ""},   {10, 0, ""},   {70, 1, ""},    {71, 70, ""},
                              {72, 71, ""},  {73, 70, ""},  {74, 73, ""},   {2, 11, ""},
                              {11, 0, ""},   {80, 2, ""},   {81, 80, ""},   {200, 100, ""},
                              {300, 200, ""}, {300, 71, "DeformPercent"}, {400, 300, "d|DeformPercent"}});
}

// Both channels act at once and their offsets add up. Normals are asked for in the flags and
// colours are not, which is why the baked frames have the first and lack the second.
TEST(Fbx_Vertex_Animation, BlendShapesBakeEveryCornerAndCachesAreUnreachable) {
    Import import(shaped(), animated | context::Import_Normals);
    ASSERT_NE(import.scene, nullptr) << import.dump();
    ASSERT_EQ(import.scene->animations.count, 1);
    ASSERT_EQ(import.scene->animations.data[0].frame_count, 11);
    ASSERT_EQ(import.scene->models.data[0].meshes.count, 2);
    const context::FBX_Mesh& tri = import.scene->models.data[0].meshes.data[0];
    ASSERT_EQ(tri.vertex_animations.count, 1);
    const context::FBX_Vertex_Animation& baked = tri.vertex_animations.data[0];
    ASSERT_EQ(baked.frames.count, 11);
    ASSERT_EQ(tri.indices.count, 3);
    for (int j = 0; j < 11; j++) {
        SCOPED_TRACE(j);
        const context::FBX_Vertices& frame = baked.frames.data[j];
        ASSERT_EQ(frame.positions.count, 3);
        ASSERT_EQ(frame.normals.count, 3);  // copied, as the template has normals
        EXPECT_EQ(frame.colors.count, 0);
        const double lift = j / 10.0;
        // One row for each control point: "Half" moves point 0 by 50 % of 1, so 0.5 in every
        // frame, and "Lift" raises points 1 and 2 by 1 and 2 units at its full 100 %. At frame 5
        // lift is 0.5 and the heights are 0, 0.5 and 1. The offset of 9 for point 5 must not
        // appear anywhere.
        const double expected[3][3] = {{0.5, 0, 0}, {1, 0, lift}, {0, 1, 2 * lift}};
        for (int k = 0; k < 3; k++) {
            // Corner k of the only triangle, whose vertex the template's indices give.
            const context::float4 rest = tri.vertices->positions.data[tri.indices.data[k]];
            // The three rest positions differ, so x = 1 marks point 1, y = 1 marks point 2, and
            // the point left over is 0.
            const int point = rest.x == 1 ? 1 : rest.y == 1 ? 2 : 0;
            EXPECT_NEAR(frame.positions.data[k].x, expected[point][0], 1e-6) << k;
            EXPECT_NEAR(frame.positions.data[k].y, expected[point][1], 1e-6) << k;
            EXPECT_NEAR(frame.positions.data[k].z, expected[point][2], 1e-6) << k;
            EXPECT_EQ(frame.positions.data[k].w, 1);
            // The normal is the template's own, even in frames where the triangle has tilted;
            // baking changes positions only.
            EXPECT_EQ(frame.normals.data[k].z, tri.vertices->normals.data[tri.indices.data[k]].z);
        }
    }
    // The cache cannot be opened through the document's stream: no vertex animation.
    EXPECT_EQ(import.scene->models.data[0].meshes.data[1].vertex_animations.count, 0);
    // Without the animations option nothing is baked.
    Import still(shaped(), meshes);
    // The flags lack animations, but the mesh must be there, so the empty list below is down to
    // the option and not to a failed import.
    ASSERT_NE(still.scene, nullptr);
    EXPECT_EQ(still.scene->models.data[0].meshes.data[0].vertex_animations.count, 0);
}

// ---- The kit's deformers ------------------------------------------------------------------------------

// A context whose kit scene holds the document (read with no options).
struct Kit_Document {
    // The file must be declared before ctx: ctx takes its address, members are built in this
    // order, and they are destroyed in reverse. Copying or moving the whole object would leave ctx
    // pointing at the old file.
    Memory_File file;
    context::Context ctx{nullptr, nullptr, &memory_io, &file};
    bool ok = false;
    explicit Kit_Document(const std::string& text) : file{std::vector<std::uint8_t>(text.begin(), text.end())} {
        context::FBX_Scene* scene = context::new_scene();
        // The FBX_Scene only serves as the target that rd requires and is freed at once. What the
        // test reads is ctx.scene, the kit's scene, which stays with ctx. A failed read does not
        // throw here, so a test must check ok before it uses object().
        ok = ctx.rd(0, scene);
        context::fbx_free_scene(scene);
    }
    // Looks an object up by the id written in the document, such as 1 for the first mesh or 31 for
    // Bone1.
    const context::kit::FbxObject* object(std::int64_t id) const { return ctx.scene->FindObject(id); }
};

// Works below the importer, on the kit's deformer objects, with the documents the import tests
// use. It therefore shows whether a wrong import comes from reading the deformers or from what is
// done with them later.
TEST(Fbx_Kit_Deformers, SkinsClustersShapesAndCaches) {
    using namespace context::kit;
    Skin_Options o;
    o.skinning_type = "Rigid";
    o.first_mode = "Total1";
    Kit_Document skinned_doc(skinned(o));
    ASSERT_TRUE(skinned_doc.ok);
    // Deformers are looked up by the geometry they hang on, id 1, and not by its model, id 10. The
    // set is built on the scene inside skinned_doc, which must stay alive while it is used.
    FbxDeformers skin_set(*skinned_doc.ctx.scene);
    ASSERT_EQ(skin_set.skins(skinned_doc.object(1)).size(), 1u);
    const FbxSkin& skin = *skin_set.skins(skinned_doc.object(1))[0];
    EXPECT_EQ(skin.GetSkinningType(), FbxSkin::eRigid);
    ASSERT_EQ(skin.GetClusterCount(), 6);
    const FbxCluster& c1 = *skin.GetCluster(0);
    EXPECT_STREQ(c1.GetName(), "C1");
    EXPECT_EQ(c1.GetLinkMode(), FbxCluster::eTotalOne);
    EXPECT_EQ(c1.GetLink(), skinned_doc.object(31));
    // Matrices are stored column by column: the translation lands in column 3.
    EXPECT_EQ(c1.GetTransformMatrix().m[0][3], 1);
    // The document wrote the translation (1, 2, 3) as elements 12 to 14, so m[row][column] must
    // have 3 in row 2. The link matrix below, with (0, 0, 1), has 1 in the same place.
    EXPECT_EQ(c1.GetTransformMatrix().m[2][3], 3);
    EXPECT_EQ(c1.GetTransformLinkMatrix().m[2][3], 1);
    EXPECT_EQ(skin.GetCluster(3)->GetControlPointIndicesCount(), 2);  // three indices, two weights
    // C2 was written without a Mode line, so this checks the default; C1 has "Total1" from the
    // options.
    EXPECT_EQ(skin.GetCluster(1)->GetLinkMode(), FbxCluster::eNormalize);
    EXPECT_TRUE(skin_set.blend_shapes(skinned_doc.object(1)).empty());

    Kit_Document shaped_doc(shaped());
    ASSERT_TRUE(shaped_doc.ok);
    FbxDeformers shape_set(*shaped_doc.ctx.scene);
    ASSERT_EQ(shape_set.blend_shapes(shaped_doc.object(1)).size(), 1u);
    const FbxBlendShape& shapes = *shape_set.blend_shapes(shaped_doc.object(1))[0];
    ASSERT_EQ(shapes.GetBlendShapeChannelCount(), 2);
    const FbxBlendShapeChannel& lift = *shapes.GetBlendShapeChannel(0);
    EXPECT_STREQ(lift.GetName(), "Lift");
    ASSERT_EQ(lift.GetTargetShapeCount(), 1);
    // The full list: the mesh's points with the offsets at indices 1 and 2 (5 is past the mesh).
    const std::vector<std::array<double, 3>> full = {{0, 0, 0}, {1, 0, 1}, {0, 1, 2}};
    // Point 1 is (1, 0, 0) + (0, 0, 1) and point 2 is (0, 1, 0) + (0, 0, 2); point 0 is not named
    // by the shape and keeps its place. The target is at full strength, without the channel's
    // percentage.
    EXPECT_EQ(lift.target(0), full);
    EXPECT_TRUE(shape_set.vertex_caches(shaped_doc.object(1)).empty());
    ASSERT_EQ(shape_set.vertex_caches(shaped_doc.object(2)).size(), 1u);
    const FbxVertexCacheDeformer& cache = *shape_set.vertex_caches(shaped_doc.object(2))[0];
    EXPECT_TRUE(cache.active());
    EXPECT_EQ(cache.channel_type(), 0);
    EXPECT_EQ(cache.channel(), "points");
    // The cache is linked and active, yet opening it fails. That is why the mesh "Cached" has no
    // vertex animation in the import test above.
    EXPECT_TRUE(cache.has_cache());
    EXPECT_FALSE(cache.OpenFileForRead());
}

}  // namespace
