#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "context/import.h"
#include "fbx_anim_text.h"

namespace {

using namespace fbx_anim;

struct Memory_File {
    std::vector<std::uint8_t> bytes;
};
std::int64_t memory_read(void* user, void* buffer, std::int64_t size, std::int64_t position) {
    auto* file = static_cast<Memory_File*>(user);
    if (position < 0 || std::uint64_t(position) >= file->bytes.size()) return 0;
    const std::int64_t count = std::min<std::int64_t>(size, std::int64_t(file->bytes.size()) - position);
    std::memcpy(buffer, file->bytes.data() + position, std::size_t(count));
    return count;
}
std::int64_t memory_write(void*, const void*, std::int64_t, std::int64_t) { return 0; }
std::int64_t memory_size(void* user) { return std::int64_t(static_cast<Memory_File*>(user)->bytes.size()); }
const context::Io_Table memory_io{memory_read, memory_write, memory_size, nullptr};

struct Line {
    int severity;
    std::string procedure, text;
};
void keep_line(void* user, std::int32_t severity, const context::Log_Location* at, const char* text, std::int64_t length) {
    static_cast<std::vector<Line>*>(user)->push_back({severity, at->procedure, std::string(text, std::size_t(length))});
}
const context::Log_Table keep_log{keep_line, nullptr};

struct Import {
    std::vector<Line> log;
    context::FBX_Scene* scene = nullptr;
    Import(const std::string& text, std::uint64_t options) {
        Memory_File file{std::vector<std::uint8_t>(text.begin(), text.end())};
        scene = context::fbx_import(&keep_log, &log, &memory_io, &file, options);
    }
    ~Import() { context::fbx_free_scene(scene); }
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
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

constexpr std::uint64_t meshes = context::Import_Meshes;
constexpr std::uint64_t animated = context::Import_Meshes | context::Import_Animations;

// A triangle mesh at "Box", moved along X from 0 at frame 10 to 3 at frame 40 (30 frames a second)
// in take "Move", whose local span starts at frame 20; take "Still" has no curve.
std::string moving_box(const std::string& settings_extra = {}) {
    const std::string objects =
        fbx_text::mesh(1, "Box", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, -3}) +
        model(10, "Box", "P: " + fbx_text::p3("Lcl Translation", 5, 6, 7) + "\n", "Mesh") +
        stack(100, "Move", 20 * frame30, 40 * frame30) + layer(200) + curve_node(300, "T", {{"X", 5}, {"Y", 6}, {"Z", 7}}) +
        curve(400, {double(10 * frame30), double(40 * frame30)}, {0, 3}, {4}, {0, 0, 0, 0}, {2}) +
        "AnimationStack: 101, \"AnimStack::Still\", \"\" {\n}\n";
    std::string text = document(objects, {{1, 10, ""}, {10, 0, ""}, {200, 100, ""}, {300, 200, ""},
                                          {300, 10, "Lcl Translation"}, {400, 300, "d|X"}});
    if (!settings_extra.empty()) {
        const std::size_t at = text.find("P: \"TimeMode\"");
        text.insert(at, settings_extra);
    }
    return text;
}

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
    EXPECT_EQ(move.frame_count, 31);
    // No curve: the default timeline, frames 5 to 20.
    const context::FBX_Animation& still = import.scene->animations.data[1];
    EXPECT_EQ(still.start, float(5 * 4704000 / 141120000.0));
    EXPECT_EQ(still.end, float(20 * 4704000 / 141120000.0));
    EXPECT_EQ(still.frame_count, 16);
    EXPECT_TRUE(import.logged(2, "Detected 2 animations", "rd_animations")) << import.dump();
    EXPECT_TRUE(import.logged(2, "  Move (1.000000s @ 30.000000 fps)", "rd_animations")) << import.dump();

    // Without the option there are no takes and no keyframes.
    Import plain(moving_box(), meshes);
    ASSERT_NE(plain.scene, nullptr);
    EXPECT_EQ(plain.scene->animations.count, 0);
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
    float t = 0.33333334f;
    for (int j = 0; j < 31; j++, t += 1.0f / 30) {
        SCOPED_TRACE(j);
        // Before the take's local start (frame 20) the sample holds the start.
        const double at = std::max(double(t), 20 / 30.0);
        const context::FBX_Transform& key = move.keyframes.data[j];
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
    for (int j = 0; j < 16; j++) EXPECT_NEAR(still.keyframes.data[j].translation.x, 5, 1e-6);
}

TEST(Fbx_Animations, UnitsScaleTheSamples) {
    // A document in centimetres: translations come out in metres.
    const std::string text = replaced(moving_box(), "\"Number\", \"\",100\n", "\"Number\", \"\",1\n");
    Import import(text, animated);
    ASSERT_NE(import.scene, nullptr) << import.dump();
    const context::FBX_Keyframe_Animation& move = import.scene->models.data[0].meshes.data[0].keyframe_animations.data[0];
    ASSERT_EQ(move.keyframes.count, 31);
    EXPECT_NEAR(move.keyframes.data[30].translation.x, 0.03, 1e-7);
    EXPECT_NEAR(move.keyframes.data[30].translation.y, 0.06, 1e-7);
}

TEST(Fbx_Animations, InvalidRatesAndRangesFailTheImport) {
    // Custom rates of zero, below zero and so high that the frame count leaves an int32.
    for (const char* rate : {"0", "-24", "1e12"}) {
        SCOPED_TRACE(rate);
        std::string settings = "P: \"CustomFrameRate\", \"double\", \"Number\", \"\"," + std::string(rate) + "\n";
        const std::string text = replaced(moving_box(settings), "\"TimeMode\", \"enum\", \"\", \"\",6\n",
                                          "\"TimeMode\", \"enum\", \"\", \"\",14\n");
        Import import(text, animated);
        EXPECT_EQ(import.scene, nullptr);
        EXPECT_TRUE(import.logged(0, "Animation \"Move\" has an invalid frame range or rate", "rd_animations"))
            << import.dump();
    }
}

// ---- Blender fixtures ------------------------------------------------------------------------------

std::string fixture_path(const std::string& name) {
    return std::string(RELVYN_SOURCE_DIR) + "/tests/qam/fixtures/fbx/" + name;
}
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The 3 × 4 matrix a transform stands for: translation · rotation · scale.
std::array<double, 12> matrix_of(const context::FBX_Transform& t) {
    const double x = t.rotation.x, y = t.rotation.y, z = t.rotation.z, w = t.rotation.w;
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    const double s[3] = {t.scale.x, t.scale.y, t.scale.z};
    const double p[3] = {t.translation.x, t.translation.y, t.translation.z};
    std::array<double, 12> m{};
    for (int row = 0; row < 3; row++) {
        for (int c = 0; c < 3; c++) m[std::size_t(4 * row + c)] = r[row][c] * s[c];
        m[std::size_t(4 * row + 3)] = p[row];
    }
    return m;
}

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
        for (std::size_t k = 0; k < 12; k++) EXPECT_NEAR(m[k], frames[j][k], 1e-5) << "element " << k;
    }
}

}  // namespace
