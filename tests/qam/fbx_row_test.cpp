// The "FBX" reader row: recognition by content, reads through the bridge, the row inside the asset
// system, and the bridge's log lines reaching the program's logger.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format_fixture.h"
#include "qam/mesh_formats.h"
#include "qts/qts.h"

namespace {

std::string fixture(const std::string& name) {
    return qio_test::read_host_file((std::filesystem::path(RELVYN_SOURCE_DIR "/tests/qam/fixtures/fbx") / name).string());
}

// Used as the message of a failed check, so an unexpected status appears together with the log
// lines captured so far.
std::string log_text() {
    std::string out;
    for (const auto& l : qio_test::captured_logs()) out += std::to_string(l.level) + " " + l.text + "\n";
    return out;
}

// A view only: the string has to outlive each use of the span.
std::span<const u8> bytes_of(const std::string& s) { return {reinterpret_cast<const u8*>(s.data()), s.size()}; }

class Fbx_Row : public qam_format_test::Format_Test {
protected:
    qts::Context tasks;
    qam::Context* am = nullptr;

    void SetUp() override {
        // The base sets up `ctx`, which the asset system receives along with the task system, so
        // both have to exist before start_up.
        Format_Test::SetUp();
        ASSERT_TRUE(qts::init(tasks, 2));
        am = new qam::Context();
        std::vector<qam::Reader> readers(qam::image_reader_rows().begin(), qam::image_reader_rows().end());
        // The two mesh readers join the image readers, so a request without a handler name has to
        // be told apart from image formats by its content.
        readers.push_back(qam::fbx_reader_row());
        readers.push_back(qam::obj_reader_row());
        std::vector<qam::Writer> writers(qam::image_writer_rows().begin(), qam::image_writer_rows().end());
        ASSERT_TRUE(qam::start_up(am, &tasks, ctx, readers, writers));
    }

    // Runs in the reverse order of SetUp: the asset system goes first, because it was started on
    // the tasks and on the base's `ctx`.
    void TearDown() override {
        qam::fini(am);
        delete am;
        qts::fini(tasks);
        Format_Test::TearDown();
    }

    qam::Status finish(qam::Resource* r) {
        EXPECT_NE(r, nullptr);
        // PENDING is none of the statuses the tests expect, so a null request fails the caller's
        // comparison as well and is never waited on.
        if (!r) return qam::Status::PENDING;
        qam::resource_wait(r);
        return qam::resource_status(r);
    }
};

TEST_F(Fbx_Row, TestRecognisesBinaryDocumentsByTheirSignature) {
    // The explicit length of 21 keeps the final zero byte. Built from the literal alone, the
    // string would end after 20 characters and lose the byte that the later cases turn on.
    const std::string signature("Kaydara FBX Binary  \0", 21);
    struct Case {
        const char* what;
        std::string bytes;
        bool answer;
    };
    std::string nonzero = signature + "rest";
    // Index 20 is the 21st byte, the signature's zero. The rest stays intact, so the refusal can
    // only come from this byte.
    nonzero[20] = '\x1a';
    const Case cases[] = {
        {"binary document", fixture("blender_zup_m.fbx"), true},
        {"the signature alone", signature, true},
        {"20 bytes", signature.substr(0, 20), false},
        {"byte 20 not zero", nonzero, false},
        {"text document", fixture("assimp_text.fbx"), false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = probe(qam::fbx_test, bytes_of(c.bytes));
        EXPECT_EQ(r.answer, c.answer);
    }
}

TEST_F(Fbx_Row, RequestsReadBinaryByContentAndTextByName) {
    // The fixtures are copied to the host directory under new names, and the requests then go
    // through the asset system like those for other files.
    qio_test::write_host_file(host("scene.fbx"), fixture("blender_yup_cm.fbx"));
    qio_test::write_host_file(host("text.fbx"), fixture("assimp_text.fbx"));
    struct Case {
        const char* what;
        const char* file;
        // Empty lets the content choose the row; "FBX" names it. The same text document is refused
        // one way and read the other, because the content test accepts binary documents only.
        const char* handler;
        u64 flags;
        qam::Status expected;
    } cases[] = {
        {"binary by content", "scene.fbx", "", 0x627, qam::Status::COMPLETED},
        {"binary, options 0", "scene.fbx", "", 0, qam::Status::COMPLETED},
        {"text by content: no row takes it", "text.fbx", "", 0x627, qam::Status::UNSUPPORTED},
        {"text named FBX", "text.fbx", "FBX", 0x627, qam::Status::COMPLETED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qam::Resource* r = qam::read_file(am, host(c.file), c.handler, c.flags);
        ASSERT_EQ(finish(r), c.expected) << log_text();
        // The request has already finished in `finish`, so this second wait serves only to fetch
        // its data, which is null for the refused one.
        auto* scene = static_cast<qam::FBX_Scene*>(qam::resource_wait(r));
        if (c.expected == qam::Status::COMPLETED) {
            ASSERT_NE(scene, nullptr);
            EXPECT_EQ(scene->models.count, 1);
            // Both documents hold the meshes Body, Wheel and Ground, one triangle each.
            ASSERT_EQ(scene->models.data[0].meshes.count, c.flags & 1 ? 3 : 0);
            for (i64 m = 0; m < scene->models.data[0].meshes.count; m++) {
                const auto& mesh = scene->models.data[0].meshes.data[m];
                EXPECT_EQ(mesh.indices.count, 3);
                ASSERT_NE(mesh.vertices, nullptr);
                EXPECT_EQ(mesh.vertices->positions.count, 3);
                EXPECT_EQ(mesh.vertices->normals.count, 3);
            }
            EXPECT_EQ(scene->lights.count, 0);
            EXPECT_EQ(scene->cameras.count, 0);
            EXPECT_EQ(scene->animations.count, 0);
            EXPECT_EQ(scene->units, qam::FBX_Units::Meters);
        } else {
            EXPECT_EQ(scene, nullptr);
        }
        qam::dispose(r);  // fbx_free: the leak check sees anything left
    }
}

// Like the entries of the shared log capture, but with the source location, which these tests need
// to see where a line came from.
struct Located_Line {
    core::Logger_Level level;
    std::string text, file, procedure;
    u32 line;
};
std::vector<Located_Line>& located() {
    static std::vector<Located_Line> lines;
    return lines;
}
void keep_located(void*, core::Logger_Level level, std::string_view text, core::Logger_Options,
                  const std::source_location& at) {
    located().push_back({level, std::string(text), at.file_name(), at.function_name(), at.line()});
}

TEST_F(Fbx_Row, FailedImportsFailTheReadAndTheBridgeLinesReachTheLogger) {
    const std::string whole = fixture("blender_zup_m.fbx");
    struct Case {
        const char* what;
        std::string bytes;
        // Only the beginning is compared, so the importer's own wording after it is free to vary.
        const char* text;
    } cases[] = {
        {"truncated", whole.substr(0, whole.size() / 2), "Failed to import FBX: "},
        {"old version", std::string("Kaydara FBX Binary  \0\x1a\0\xdc\x17\0\0", 27) + std::string(13, '\0'),
         "Failed to initialize FBX importer: FBX version 6108 is not supported"},
        {"not a document", "Objects: {", "Failed to initialize FBX importer: "},
    };
    // Restored straight after each read, before the checks, because a failing ASSERT leaves the
    // test at once and would keep the replacement in place.
    const core::Logger saved = core::context().logger;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        located().clear();
        // With Debug as the lowest level, debug and info lines are kept too, so the single entry
        // expected below also rules out stray lines of those levels.
        core::context().logger = core::Logger{keep_located, nullptr, core::Debug, {}};
        // Calls the reader directly, without the content test, which is how "Objects: {" gets as
        // far as the importer at all.
        const qam::Read_Result r = read_bytes(qam::fbx_read, bytes_of(c.bytes), 0x627, "in.fbx");
        core::context().logger = saved;
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.data, nullptr);
        ASSERT_EQ(located().size(), 1u);
        const Located_Line& line = located()[0];
        EXPECT_EQ(line.level, core::Error);
        EXPECT_TRUE(line.text.starts_with(c.text)) << line.text;
        // File and procedure are those of the bridge code that reported the failure, not of the
        // callback that passed the line on. The line number only has to be present, so edits to
        // the bridge do not break the test.
        EXPECT_EQ(line.file, "src/context");
        EXPECT_EQ(line.procedure, "rd");
        EXPECT_GT(line.line, 0u);
    }
}

// F8, a tube of 152 vertices skinned to three bones over 69,136 frames, read as the model import reads
// it: the sampling budget refuses its take, and the program's log says that of the take, from the pass
// that refused it, rather than that memory ran out.
TEST_F(Fbx_Row, ATakePastTheSamplingBudgetIsLoggedAsSuch) {
    const std::string f8 =
        qio_test::read_host_file(std::string(RELVYN_SOURCE_DIR "/tests/qam/fixtures/malformed/F8_fbx_skinned_bounds_per_frame_45KB.fbx"));
    // Stops here if the fixture gave no bytes; an empty input would fail the read as well, but for
    // another reason.
    ASSERT_FALSE(f8.empty());
    const core::Logger saved = core::context().logger;
    located().clear();
    core::context().logger = core::Logger{keep_located, nullptr, core::Debug, {}};
    const qam::Read_Result r = read_bytes(qam::fbx_read, bytes_of(f8), 0x627, "f8.fbx");
    core::context().logger = saved;
    EXPECT_FALSE(r.ok);
    std::vector<std::string> errors;
    // Lines below Warning are allowed and ignored. The procedure goes in front of the text, so the
    // comparison also fixes which pass gave the refusal.
    for (const Located_Line& line : located())
        if (line.level >= core::Warning) errors.push_back(line.procedure + ": " + line.text);
    // The whole list is compared, so a second warning or error after the refusal, such as one
    // about memory, would fail the test.
    EXPECT_EQ(errors, std::vector<std::string>{
                          "rd_skeletal_animations: Animation \"Scene\" has more samples than the import allows"});
}

}  // namespace
