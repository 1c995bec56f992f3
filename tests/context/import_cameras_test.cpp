// Cameras and lights of small text documents written here: which lights the options take and which
// they leave out (with the messages), the search for light and camera nodes, the camera's film back,
// aspect ratio, field of view by aperture mode, planes in metres, and its sampled field of view.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "context/import.h"
#include "fbx_anim_text.h"
#include "fbx_files.h"

namespace {

using namespace fbx_anim;
using namespace fbx_files;

// Runs one import of a text document held in memory and keeps what came out of it: the scene, null
// when the import is refused, and the log lines in the order they were reported. The scene lives
// as long as this object, so references into it must not outlive the local that made them.
struct Import {
    std::vector<Line> log;
    context::FBX_Scene* scene = nullptr;
    Import(const std::string& text, std::uint64_t options) {
        // The file is local to the constructor while the scene is read by the tests afterwards, so
        // whatever they look at must still be valid once these bytes are gone.
        Memory_File file{std::vector<std::uint8_t>(text.begin(), text.end())};
        scene = context::fbx_import(&keep_log, &log, &memory_io, &file, options);
    }
    // Also runs after a refused import, when the scene is null, as in the strict cases below.
    ~Import() { context::fbx_free_scene(scene); }
    // The lines of one severity, "procedure: text".
    std::vector<std::string> lines(int severity) const {
        // Log order is kept. Tests compare the whole vector, so a missing, extra or reordered
        // message of that severity fails, not just a wrong one.
        std::vector<std::string> out;
        for (const Line& line : log)
            if (line.severity == severity) out.push_back(line.procedure + ": " + line.text);
        return out;
    }
};

// Copies by count and so does not depend on a terminator after the name.
std::string name_of(const context::View<char>& name) { return std::string(name.data, std::size_t(name.count)); }

constexpr std::uint64_t spot = context::Import_Spot_Lights, point = context::Import_Point_Lights;
constexpr std::uint64_t directional = context::Import_Directional_Lights, cameras = context::Import_Cameras;
constexpr std::uint64_t all_lights = spot | point | directional;
constexpr std::uint64_t strict = context::Import_Strict, animations = context::Import_Animations;
// The numbers the log lines carry as their severity; they are what Import::lines filters by.
constexpr int error = 0, warning = 1, information = 2;

// The value stands after four quoted strings: name, type and two that are left empty here. It is
// written unquoted, since the import is to read it as a number.
std::string p_int(const std::string& name, int v) { return "P: \"" + name + "\", \"enum\", \"\", \"\"," + std::to_string(v) + "\n"; }
std::string p_num(const std::string& name, double v) { return "P: " + fbx_text::p1(name, v) + "\n"; }
std::string p_color(double r, double g, double b) { return "P: \"Color\", \"Color\", \"\", \"A\"," + list({r, g, b}) + "\n"; }

// Writes the attribute object alone. It has no effect on a node until the document's connections
// join its id to the node's id.
std::string attribute(std::int64_t id, const std::string& name, const std::string& kind, const std::string& properties) {
    return "NodeAttribute: " + std::to_string(id) + ", \"NodeAttribute::" + name + "\", \"" + kind +
           "\" {\nProperties70: {\n" + properties + "}\n}\n";
}

// Node `node_id` named `node` at `translation` with an attribute of `kind`.
std::string placed(std::int64_t node_id, const std::string& node, std::int64_t attribute_id, const std::string& name,
                   const std::string& kind, const std::string& properties, double x = 0, double y = 0, double z = 0) {
    // The node and its attribute get the same kind but no connection between them: the caller
    // lists {attribute, node} and {node, parent} itself. The translation is written as given, in
    // whatever unit the document declares.
    return model(node_id, node, "P: " + fbx_text::p3("Lcl Translation", x, y, z) + "\n", kind) +
           attribute(attribute_id, name, kind, properties);
}

// Point "P" at (100, 200, 300) cm, directional "D", spot "S" (cones 10 and 30), area "A".
std::string four_lights() {
    // Only P gives a colour and only S gives cone angles; D and A leave theirs out, so D also
    // shows what a light gets when the document is silent.
    const std::string objects =
        placed(10, "PointNode", 11, "P", "Light", p_int("LightType", 0) + p_color(1, 0.5, 0.25) + p_num("Intensity", 80), 100, 200, 300) +
        placed(20, "SunNode", 21, "D", "Light", p_int("LightType", 1) + p_num("Intensity", 3)) +
        placed(30, "SpotNode", 31, "S", "Light",
               p_int("LightType", 2) + p_num("InnerAngle", 10) + p_num("OuterAngle", 30) + p_num("Intensity", 50), 1, 2, 3) +
        placed(40, "AreaNode", 41, "A", "Light", p_int("LightType", 3));
    // Each entry is child, parent, property. An empty property joins object to object, and parent
    // 0 is the root, so {11, 10, ""} hangs attribute 11 on node 10 and {10, 0, ""} puts that node
    // in the scene.
    return document(objects, {{11, 10, ""}, {10, 0, ""}, {21, 20, ""}, {20, 0, ""}, {31, 30, ""}, {30, 0, ""},
                              {41, 40, ""}, {40, 0, ""}});
}

TEST(Fbx_Lights, OptionsChooseTheKindsAndUnsupportedOnesAreSkippedWithTheirMessages) {
    {
        // The Import Model read's options carry no light bit: nothing is read, nothing said.
        Import import(four_lights(), 0x627);
        ASSERT_NE(import.scene, nullptr);
        EXPECT_EQ(import.scene->lights.count, 0);
        // The word is searched in lower case because the messages of rd_lights below all have it
        // that way, as in "Detected 3 lights".
        for (const Line& line : import.log) EXPECT_EQ(line.text.find("light"), std::string::npos) << line.text;
    }
    {
        // The spot is left out without a message; the area light is still collected, then refused.
        Import import(four_lights(), point | directional);
        ASSERT_NE(import.scene, nullptr);
        // The lights keep the document's order, so with the spot and the area light gone, the
        // directional one moves up to index 1.
        ASSERT_EQ(import.scene->lights.count, 2);
        EXPECT_EQ(import.scene->lights.data[0].type, context::Point);
        EXPECT_EQ(import.scene->lights.data[1].type, context::Directional);
        // The 3 are P, D and A: the options drop the spot before the count is logged, while the
        // area light is refused only after it.
        EXPECT_EQ(import.lines(information), std::vector<std::string>{"rd_lights: Detected 3 lights"});
        EXPECT_EQ(import.lines(warning), (std::vector<std::string>{"rd_lights: Skipping unsupported light \"A\"",
                                                                   "rd_lights: Skipping light \"A\" due to errors"}));
    }
    Import import(four_lights(), all_lights);
    ASSERT_NE(import.scene, nullptr);
    EXPECT_EQ(import.lines(information), std::vector<std::string>{"rd_lights: Detected 4 lights"});
    EXPECT_EQ(import.lines(warning), (std::vector<std::string>{"rd_lights: Skipping unsupported light \"A\"",
                                                               "rd_lights: Skipping light \"A\" due to errors"}));
    // Four were detected and A was refused, which leaves P, D and S in document order. This is an
    // ASSERT because the references below index up to 2.
    ASSERT_EQ(import.scene->lights.count, 3);
    const context::FBX_Light& p = import.scene->lights.data[0];
    const context::FBX_Light& d = import.scene->lights.data[1];
    const context::FBX_Light& s = import.scene->lights.data[2];
    // Names come from the light attributes; positions stay in the document's centimetres.
    EXPECT_EQ(name_of(p.name), "P");
    EXPECT_EQ(p.type, context::Point);
    EXPECT_FLOAT_EQ(p.per_type.point.position.x, 100);
    EXPECT_FLOAT_EQ(p.per_type.point.position.y, 200);
    EXPECT_FLOAT_EQ(p.per_type.point.position.z, 300);
    EXPECT_FLOAT_EQ(p.color.x, 1);
    EXPECT_FLOAT_EQ(p.color.y, 0.5f);
    EXPECT_FLOAT_EQ(p.color.z, 0.25f);
    // The document gives three colour numbers; the fourth component is expected to stay 0.
    EXPECT_FLOAT_EQ(p.color.w, 0);
    EXPECT_FLOAT_EQ(p.intensity, 80);
    EXPECT_EQ(name_of(d.name), "D");
    EXPECT_EQ(d.type, context::Directional);
    EXPECT_FLOAT_EQ(d.intensity, 3);
    EXPECT_FLOAT_EQ(d.color.x, 1) << "the kit's default colour is white";
    EXPECT_EQ(name_of(s.name), "S");
    EXPECT_EQ(s.type, context::Spot);
    EXPECT_FLOAT_EQ(s.per_type.spot.position.x, 1);
    EXPECT_FLOAT_EQ(s.per_type.spot.position.z, 3);
    EXPECT_FLOAT_EQ(s.per_type.spot.inner_angle, 10);
    EXPECT_FLOAT_EQ(s.per_type.spot.outer_angle, 30);
    // The spot's node gives no rotation, so its quaternion is the identity, whose w is 1.
    EXPECT_FLOAT_EQ(s.per_type.spot.rotation.w, 1);
}

TEST(Fbx_Lights, StrictImportsNeedLightsAndCameras) {
    // Uses LightType 4 where four_lights uses 3, so two different unsupported values are covered
    // by the tests.
    const std::string area_only = document(placed(40, "AreaNode", 41, "A", "Light", p_int("LightType", 4)), {{41, 40, ""}, {40, 0, ""}});
    const std::string spot_only = document(placed(40, "SpotNode", 41, "S", "Light", p_int("LightType", 2)), {{41, 40, ""}, {40, 0, ""}});
    // Has a node but no attribute, so the scene is not empty and yet holds neither a light nor a
    // camera.
    const std::string empty = document(model(10, "Empty"), {{10, 0, ""}});
    // One strict import that must fail; the message includes the procedure, which tells the light
    // check from the camera check.
    struct Case {
        const char* name;
        std::string text;
        std::uint64_t options;
        std::string message;
    };
    // The first two messages differ by cause: no light at all, or lights that the options all
    // leave out. The second case holds a spot while only point and directional lights are asked
    // for.
    const Case cases[] = {
        {"no lights", empty, all_lights | strict, "rd_lights: Scene does not contain any lights"},
        {"none the options take", spot_only, point | directional | strict,
         "rd_lights: Scene does not contain any supported lights"},
        {"no cameras", empty, cameras | strict, "rd_cameras: Scene does not contain any cameras"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Import import(c.text, c.options);
        // A strict failure gives no scene and exactly one error line, so the import must not go on
        // and add further errors.
        EXPECT_EQ(import.scene, nullptr);
        EXPECT_EQ(import.lines(error), std::vector<std::string>{c.message});
    }
    // Without the strict option the same documents import with nothing; an area light is collected
    // (so even the strict import goes on), then refused with its two warnings.
    Import lenient(spot_only, point | cameras);
    ASSERT_NE(lenient.scene, nullptr);
    EXPECT_EQ(lenient.scene->lights.count, 0);
    EXPECT_EQ(lenient.scene->cameras.count, 0);
    // The whole log is checked, not one severity: finding nothing must not even produce a
    // "Detected 0" line.
    EXPECT_TRUE(lenient.log.empty());
    Import area(area_only, all_lights | strict);
    ASSERT_NE(area.scene, nullptr);
    EXPECT_EQ(area.scene->lights.count, 0);
    EXPECT_TRUE(area.lines(error).empty());
    // The two warnings are the pair spelled out in the test above: the unsupported light, then the
    // light skipped.
    EXPECT_EQ(area.lines(warning).size(), 2u);
}

TEST(Fbx_Cameras, TheSearchStopsBelowAMatchButEachKindIsSearchedOnItsOwn) {
    // Light L1 holds camera C and light L2 as children.
    const std::string objects = placed(10, "L1", 11, "L1", "Light", p_int("LightType", 0)) +
                                placed(20, "C", 21, "C", "Camera", "") +
                                placed(30, "L2", 31, "L2", "Light", p_int("LightType", 0));
    // Nodes 20 and 30 hang under node 10 instead of the root. The light search takes L1 and goes
    // no deeper, so L2 is never found; the camera search passes through L1, which is no camera,
    // and reaches C.
    Import import(document(objects, {{11, 10, ""}, {10, 0, ""}, {21, 20, ""}, {20, 10, ""}, {31, 30, ""}, {30, 10, ""}}),
                  all_lights | cameras);
    ASSERT_NE(import.scene, nullptr);
    ASSERT_EQ(import.scene->lights.count, 1);
    EXPECT_EQ(name_of(import.scene->lights.data[0].name), "L1");
    ASSERT_EQ(import.scene->cameras.count, 1);
    EXPECT_EQ(name_of(import.scene->cameras.data[0].name), "C");
    // Lights are read before cameras, and each detected camera is named on a line of its own after
    // the count. L2 leaves no trace in the log.
    EXPECT_EQ(import.lines(information), (std::vector<std::string>{"rd_lights: Detected 1 lights",
                                                                    "rd_cameras: Detected 1 cameras", "rd_cameras:   C"}));
}

TEST(Fbx_Cameras, FilmAspectFieldOfViewAndPlanes) {
    const double pi = 3.14159265358979323846;
    struct Case {
        const char* name;
        std::string properties;
        // Centimetres in one unit of the document: 1 for a centimetre document, 100 for a metre
        // one. Multiplying by it and dividing by 100 gives metres.
        double unit_cm;  // the document's unit
        // The expected angle in degrees, after any conversion the aperture mode calls for.
        double fov;
        float width, height;       // film back in millimetres
        double near_raw, far_raw;  // in the document's unit
        // The single warning expected, or null when there must be none.
        const char* warning;
    };
    // The film size is in inches and the squeeze widens the width only: 1 × 2 × 25.4 = 50.8 mm by
    // 0.5 × 25.4 = 12.7 mm. The focal length case below shows that the angle uses the unsqueezed
    // 25.4 mm.
    const std::string film = p_num("FilmWidth", 1) + p_num("FilmHeight", 0.5) + p_num("FilmSqueezeRatio", 2);
    // Cases that leave these out expect 10 and 4000 instead, the planes a camera gets when the
    // document gives none.
    const std::string planes = p_num("NearPlane", 10) + p_num("FarPlane", 5000);
    // The ratio divides the tangent of the half angle, not the angle: tan 20° is 0.36397, over 1.5
    // it is 0.24265, whose arc tangent is 13.639°, doubled 27.278°. Dividing 40 by 1.5 would give
    // 26.667, far outside the tolerance.
    const double vertical_40_over_1_5 = 2 * std::atan(std::tan(20 * pi / 180) / 1.5) * 180 / pi;  // 27.278
    // Which property gives the angle depends on ApertureMode: 0 takes FieldOfViewX, 1 takes
    // FieldOfView as it is, 2 takes FieldOfView and converts it by the aspect ratio, and 3 works
    // it out from the focal length and the film width.
    const Case cases[] = {
        // Vertical mode over a fixed ratio of 1.5, in a centimetre document: near 10 is 0.1 m.
        {"vertical_cm", film + planes + p_int("ApertureMode", 2) + p_num("FieldOfView", 40) + p_int("AspectRatioMode", 1) +
                            p_num("AspectWidth", 1.5),
         1, vertical_40_over_1_5, 50.8f, 12.7f, 10, 5000, nullptr},
        {"horizontal_m", film + planes + p_int("ApertureMode", 1) + p_num("FieldOfView", 33), 100, 33, 50.8f, 12.7f, 10,
         5000, nullptr},
        {"both", film + p_int("ApertureMode", 0) + p_num("FieldOfViewX", 61), 1, 61, 50.8f, 12.7f, 10, 4000, nullptr},
        // Vertical mode over a fixed resolution of 300 × 200 pixels of ratio 1: 1.5 as well.
        {"fixed_resolution", film + p_int("ApertureMode", 2) + p_num("FieldOfView", 40) + p_int("AspectRatioMode", 2) +
                                 p_num("AspectWidth", 300) + p_num("AspectHeight", 200) + p_num("PixelAspectRatio", 1),
         1, vertical_40_over_1_5, 50.8f, 12.7f, 10, 4000, nullptr},
        // Focal length 50 mm over 1 inch of film: 2 atan(25.4 / 100).
        {"focal_length", film + p_int("ApertureMode", 3) + p_num("FocalLength", 50), 1,
         2 * std::atan(25.4 / 100) * 180 / pi, 50.8f, 12.7f, 10, 4000, nullptr},
        // A focal length of 0 has no angle: the camera's FieldOfView stands in.
        {"focal_length_zero", film + p_int("ApertureMode", 3) + p_num("FocalLength", 0) + p_num("FieldOfView", 44), 1, 44,
         50.8f, 12.7f, 10, 4000, nullptr},
        // A window without height, or a fixed ratio of 0, has no ratio: taken as 1, so the vertical
        // angle stays the given one instead of NaN or 180 degrees.
        {"window_without_height", film + p_int("ApertureMode", 2) + p_num("FieldOfView", 40) + p_int("AspectRatioMode", 0) +
                                      p_num("AspectHeight", 0),
         1, 40, 50.8f, 12.7f, 10, 4000, nullptr},
        {"zero_ratio", film + p_int("ApertureMode", 2) + p_num("FieldOfView", 40) + p_int("AspectRatioMode", 1) +
                           p_num("AspectWidth", 0),
         1, 40, 50.8f, 12.7f, 10, 4000, nullptr},
        {"no_film_width", p_num("FilmWidth", 0) + p_int("ApertureMode", 1) + p_num("FieldOfView", 30), 1, 30, 1920, 1080,
         10, 4000, "rd_camera: Camera \"Cam\" has malformed dimensions. Continuing but assuming 1920x1080 dimensions."},
        // The kit's defaults: a 0.816 × 0.612 inch film, vertical mode over a 320 × 200 window.
        {"defaults", "", 1, 2 * std::atan(std::tan(25.114999771118164 * pi / 360) / 1.6) * 180 / pi, 0.816f * 25.4f,
         0.612f * 25.4f, 10, 4000, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string objects = placed(10, "CamNode", 11, "Cam", "Camera", c.properties, 100, 0, 50);
        // The last argument sets the document's unit, so the same raw planes and translation must
        // come out 100 times larger in the metre case than in the centimetre ones.
        Import import(document(objects, {{11, 10, ""}, {10, 0, ""}}, 6, 2, c.unit_cm), cameras);
        ASSERT_NE(import.scene, nullptr);
        ASSERT_EQ(import.scene->cameras.count, 1);
        const context::FBX_Camera& cam = import.scene->cameras.data[0];
        EXPECT_EQ(name_of(cam.name), "Cam");
        EXPECT_NEAR(cam.fov, c.fov, 1e-4);
        EXPECT_NEAR(cam.dimensions.x, c.width, 1e-4f);
        EXPECT_NEAR(cam.dimensions.y, c.height, 1e-4f);
        // Raw 10 gives 10 × 1 / 100 = 0.1 in a centimetre document and 10 × 100 / 100 = 10 in a
        // metre one.
        EXPECT_NEAR(cam.near, c.near_raw * c.unit_cm / 100, 1e-6);
        // Far values reach 5000 here, so the absolute tolerance is wider than for the near plane.
        EXPECT_NEAR(cam.far, c.far_raw * c.unit_cm / 100, 1e-3);
        // Camera translations are in metres.
        EXPECT_NEAR(cam.transform.translation.x, 100 * c.unit_cm / 100, 1e-4f);
        // The raw 50 becomes 0.5 in a centimetre document and stays 50 in a metre one.
        EXPECT_NEAR(cam.transform.translation.z, 50 * c.unit_cm / 100, 1e-4f);
        EXPECT_EQ(cam.animations.count, 0) << "no takes without the animations option";
        // Without an expected warning the list must be empty, so a camera that falls back
        // silently, such as the one with focal length 0, is held to that silence.
        EXPECT_EQ(import.lines(warning), c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
    }
}

TEST(Fbx_Cameras, EachFrameOfATakeGivesTheTransformThenTheFieldOfView) {
    // Focal length 20 mm at frame 0 to 56 mm at frame 9 over 1 inch of film; the node moves along X.
    const std::string objects =
        placed(10, "CamNode", 11, "Cam", "Camera", p_num("FilmWidth", 1) + p_int("ApertureMode", 3) + p_num("FocalLength", 20)) +
        stack(100, "Zoom", 0, 9 * frame30) + layer(200) + curve_node(300, "FocalLength", {{"FocalLength", 20}}) +
        curve(400, {0, double(9 * frame30)}, {20, 56}, {4}, {0, 0, 0, 0}, {2}) +
        curve_node(301, "T", {{"X", 0}, {"Y", 0}, {"Z", 0}}) +
        curve(401, {0, double(9 * frame30)}, {0, 900}, {4}, {0, 0, 0, 0}, {2});
    // The two curve nodes go to different objects: 300 drives FocalLength on the attribute, 301
    // drives the translation on the node. Each curve then joins its curve node through the channel
    // it feeds, "d|FocalLength" or "d|X".
    Import import(document(objects, {{11, 10, ""}, {10, 0, ""}, {200, 100, ""}, {300, 200, ""}, {300, 11, "FocalLength"},
                                     {400, 300, "d|FocalLength"}, {301, 200, ""}, {301, 10, "Lcl Translation"},
                                     {401, 301, "d|X"}}),
                  cameras | animations);
    ASSERT_NE(import.scene, nullptr);
    ASSERT_EQ(import.scene->animations.count, 1);
    // Keys at frame 0 and frame 9 make ten frames, since both ends count.
    ASSERT_EQ(import.scene->animations.data[0].frame_count, 10);
    ASSERT_EQ(import.scene->cameras.count, 1);
    const context::FBX_Camera& cam = import.scene->cameras.data[0];
    ASSERT_EQ(cam.animations.count, 1);
    // An index into the scene's animations, here the only take.
    EXPECT_EQ(cam.animations.data[0].animation, 0);
    const context::View<context::FBX_Transform>& keys = cam.animations.data[0].keyframes;
    // Two transforms for each of the 10 frames: the even index 2j holds the camera's place, the
    // odd index 2j + 1 its field of view.
    ASSERT_EQ(keys.count, 20);
    const double pi = 3.14159265358979323846;
    for (int j = 0; j < 10; j++) {
        SCOPED_TRACE(j);
        // The focal length is expected to run linearly from 20 to 56, which is 4 more each frame.
        const double focal = 20 + 36.0 * j / 9;
        const context::FBX_Transform& place = keys.data[2 * j];
        const context::FBX_Transform& fov = keys.data[2 * j + 1];
        EXPECT_NEAR(place.translation.x, 100.0 * j, 1e-3);
        // The angle travels in the x of an otherwise neutral transform. It narrows as the lens
        // lengthens, from about 64.8 degrees at 20 mm to about 25.6 at 56 mm.
        EXPECT_NEAR(fov.translation.x, 2 * std::atan(25.4 / (2 * focal)) * 180 / pi, 1e-3);
        // The unused parts of the field of view's transform must hold neutral values, so that code
        // treating the slot as a transform finds no rotation or scaling in it.
        EXPECT_EQ(fov.translation.y, 0);
        EXPECT_EQ(fov.translation.z, 0);
        EXPECT_EQ(fov.translation.w, 1);
        EXPECT_EQ(fov.rotation.w, 1);
        EXPECT_EQ(fov.scale.x, 1);
        EXPECT_EQ(fov.scale.w, 1);
    }
    // Keyframe 9 carries the field of view of frame 4 (focal length 36).
    EXPECT_NEAR(keys.data[9].translation.x, 2 * std::atan(25.4 / 72) * 180 / pi, 1e-3);
}

// ---- Blender fixtures ------------------------------------------------------------------------------

std::string read_text(const std::string& path) {
    // Binary mode keeps the bytes of the .fbx fixtures unchanged on platforms that translate line
    // ends. A file that cannot be opened gives an empty string, which the size checks in the
    // Blender test then catch.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The rotation part of a transform, row-major.
std::array<double, 9> rotation_of(const context::FBX_Transform& t) {
    // The formula holds for a quaternion of length 1. With w = 1 it gives the identity; with x = w
    // = √½, a quarter turn about X, the second row is 0, 0, -1.
    const double x = t.rotation.x, y = t.rotation.y, z = t.rotation.z, w = t.rotation.w;
    return {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),
            2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
            2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y)};
}

// The expected values of one fixture, filled by read_blender_reference from a text of tagged
// records. Lights and stored entries are matched by index, so both lists must follow the same
// order.
struct Blender_Reference {
    int first = 0, last = 0, fps = 0;
    std::string camera;
    double clip_start = 0, clip_end = 0, sensor_width = 0, sensor_height = 0;
    struct Frame {
        double angle_x;
        // Three rows of four, row-major: row k, column a is at 4k + a, which puts the translation
        // at 3, 7 and 11.
        std::array<double, 12> m;
    };
    std::vector<Frame> frames;
    struct Light {
        std::string name, type;
        double color[3], energy, spot_size, spot_blend, location[3];
    };
    std::vector<Light> lights;
    // The light attributes' own values in the document (NaN where it leaves them to the template).
    struct Stored {
        std::string name;
        double intensity, inner, outer, color[3];
    };
    std::vector<Stored> stored;
};

Blender_Reference read_blender_reference(const std::string& path) {
    Blender_Reference r;
    std::istringstream in(read_text(path));
    std::string tag;
    // Reads word by word. Each known tag consumes exactly its own values, so the next word is a
    // tag again; an unknown word is passed over. Names must be single words, or the values after
    // them would shift.
    while (in >> tag) {
        if (tag == "take") in >> r.first >> r.last >> r.fps;
        if (tag == "camera") in >> r.camera >> r.clip_start >> r.clip_end >> r.sensor_width >> r.sensor_height;
        if (tag == "frame") {
            // The frame number is read only to step over it; frames are kept in the order the text
            // lists them.
            int frame;
            Blender_Reference::Frame f{};
            in >> frame >> f.angle_x;
            for (double& v : f.m) in >> v;
            r.frames.push_back(f);
        }
        if (tag == "light") {
            Blender_Reference::Light l{};
            in >> l.name >> l.type >> l.color[0] >> l.color[1] >> l.color[2] >> l.energy >> l.spot_size >> l.spot_blend >>
                l.location[0] >> l.location[1] >> l.location[2];
            r.lights.push_back(l);
        }
        if (tag == "stored") {
            Blender_Reference::Stored st{};
            // Read as words first, because reading "nan" straight into a double is not sure to
            // work and a failed read would end the parsing loop.
            std::string v[6];
            in >> st.name >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5];
            // The order of these pointers must match the order of the words in the record.
            double* out[6] = {&st.intensity, &st.inner, &st.outer, &st.color[0], &st.color[1], &st.color[2]};
            // std::stod throws on a word that is not a number, so a damaged reference stops the
            // test instead of passing as 0.
            for (int k = 0; k < 6; k++) *out[k] = v[k] == "nan" ? NAN : std::stod(v[k]);
            r.stored.push_back(st);
        }
    }
    return r;
}

TEST(Fbx_Cameras, BlenderCameraAndLightsMatchBlendersOwnValues) {
    // The same checks run for a document in metres and one in centimetres. A failed ASSERT leaves
    // the whole test, so the second is not run if the first stops there.
    for (const char* unit : {"m", "cm"}) {
        SCOPED_TRACE(unit);
        const std::string name = std::string("blender_cameras_") + unit;
        const Blender_Reference ref = read_blender_reference(fixture_path(name + ".txt"));
        // These sizes are checked before anything is indexed below; an unreadable reference file
        // also ends here, with no frames.
        ASSERT_EQ(ref.frames.size(), 10u);
        ASSERT_EQ(ref.lights.size(), 3u);
        ASSERT_EQ(ref.stored.size(), 3u);
        Import import(read_text(fixture_path(name + ".fbx")), cameras | animations | all_lights);
        ASSERT_NE(import.scene, nullptr);

        // The camera: film back, planes in metres, and per frame Blender's place and horizontal angle.
        ASSERT_EQ(import.scene->cameras.count, 1);
        const context::FBX_Camera& cam = import.scene->cameras.data[0];
        EXPECT_EQ(name_of(cam.name), ref.camera);
        EXPECT_NEAR(cam.dimensions.x, ref.sensor_width, 1e-3);
        // The tolerance has a fixed part and one that grows with the value, so it suits both small
        // and large clip distances.
        EXPECT_NEAR(cam.near, ref.clip_start, 1e-6 + 1e-6 * ref.clip_start);
        EXPECT_NEAR(cam.far, ref.clip_end, 1e-5 * ref.clip_end);
        EXPECT_NEAR(cam.fov, ref.frames[0].angle_x, 1e-4) << "at rest the first frame's lens";
        ASSERT_EQ(import.scene->animations.count, 1);
        // Both the first and the last frame count, hence the + 1.
        ASSERT_EQ(import.scene->animations.data[0].frame_count, ref.last - ref.first + 1);
        ASSERT_EQ(cam.animations.count, 1);
        const context::View<context::FBX_Transform>& keys = cam.animations.data[0].keyframes;
        ASSERT_EQ(keys.count, 2 * 10);
        // The file's camera looks along its own axis: its rotation is Blender's times one fixed turn.
        std::array<double, 9> turn{};
        // If the import's rotation is Blender's times a fixed turn, then Blender's transpose times
        // the import's rotation is that turn, whatever the frame. This relies on Blender's matrix
        // having no scale, as only then is its transpose its inverse.
        for (std::size_t j = 0; j < ref.frames.size(); j++) {
            SCOPED_TRACE(j);
            const Blender_Reference::Frame& f = ref.frames[j];
            const context::FBX_Transform& place = keys.data[2 * j];
            EXPECT_NEAR(place.translation.x, f.m[3], 1e-5);
            EXPECT_NEAR(place.translation.y, f.m[7], 1e-5);
            EXPECT_NEAR(place.translation.z, f.m[11], 1e-5);
            const std::array<double, 9> r = rotation_of(place);
            std::array<double, 9> c{};  // Blenderᵀ · ours
            // Entry (a, b) sums over the rows k of both matrices, which transposes the first one.
            // The strides differ: 4 for Blender's 3 × 4 matrix, 3 for the rotation.
            for (int a = 0; a < 3; a++)
                for (int b = 0; b < 3; b++)
                    for (int k = 0; k < 3; k++) c[std::size_t(3 * a + b)] += f.m[std::size_t(4 * k + a)] * r[std::size_t(3 * k + b)];
            // Frame 0 sets the turn that the later frames are held to. Its entries must be 0, 1 or
            // -1, the only values where |v| (1 - |v|) is 0; an entry of 0.5 would give 0.25.
            if (j == 0) {
                turn = c;
                for (double v : c) EXPECT_NEAR(std::fabs(v) * (1 - std::fabs(v)), 0, 1e-5) << "a quarter turn";
            }
            for (std::size_t k = 0; k < 9; k++) EXPECT_NEAR(c[k], turn[k], 1e-5);
            EXPECT_NEAR(keys.data[2 * j + 1].translation.x, f.angle_x, 1e-4);
        }

        // The lights, by their data names: colours as stored, the spot's cone, positions in the file's unit.
        ASSERT_EQ(import.scene->lights.count, 3);
        for (std::size_t i = 0; i < 3; i++) {
            const context::FBX_Light& l = import.scene->lights.data[i];
            const Blender_Reference::Light& b = ref.lights[i];
            const Blender_Reference::Stored& st = ref.stored[i];
            SCOPED_TRACE(b.name);
            EXPECT_EQ(name_of(l.name), b.name);
            // Stops here if the two records belong to different lights, since the comparisons
            // below would then use another light's values.
            ASSERT_EQ(st.name, b.name);
            for (int k = 0; k < 3; k++) EXPECT_NEAR((&l.color.x)[k], b.color[k], 1e-6);
            // Colour and intensity as the document stores them.
            for (int k = 0; k < 3; k++) EXPECT_EQ((&l.color.x)[k], float(st.color[k]));
            // Compared exactly, and NaN equals nothing, so the reference must hold real numbers
            // for the intensity and colour of all three lights. Cone angles are compared only for
            // the spot and may be NaN elsewhere.
            EXPECT_EQ(l.intensity, float(st.intensity));
            if (b.type == "POINT") {
                EXPECT_EQ(l.type, context::Point);
                for (int k = 0; k < 3; k++) EXPECT_NEAR((&l.per_type.point.position.x)[k], b.location[k], 1e-5);
            } else if (b.type == "SPOT") {
                EXPECT_EQ(l.type, context::Spot);
                for (int k = 0; k < 3; k++) EXPECT_NEAR((&l.per_type.spot.position.x)[k], b.location[k], 1e-5);
                // Checked twice: closely against the cone Blender reports, then exactly against
                // the number in the document, which rules out a conversion that only comes near
                // it.
                EXPECT_NEAR(l.per_type.spot.outer_angle, b.spot_size, 1e-4);
                EXPECT_EQ(l.per_type.spot.outer_angle, float(st.outer));
                EXPECT_EQ(l.per_type.spot.inner_angle, float(st.inner));
                EXPECT_LT(l.per_type.spot.inner_angle, l.per_type.spot.outer_angle);
            } else {
                // Any type word other than POINT and SPOT lands here and is expected to be
                // directional; no position is compared for it.
                EXPECT_EQ(l.type, context::Directional);
            }
        }
    }
}

}  // namespace
