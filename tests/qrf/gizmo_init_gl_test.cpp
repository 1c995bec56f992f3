// The gizmo module's start-up on the machine's GL driver, with small stand-ins for the three manipulator
// techniques (gizmo_accum is the application's own): the two mesh buffers read back equal to the meshes
// built on the CPU, the four render objects with their labels, the four programs, and every failure
// leaving the module in its zero state with each object given back exactly once.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qri/backend_gl.h"
#include "qri/command.h"
#include "qri/file.h"
#include "qri/hot_reload.h"
#include "qri/gl_context_fixture.h"
#include "qri/label.h"
#include "qri/pool.h"
#include "qri/preprocessor.h"
#include "qri/technique.h"
#include "qri/texture.h"
#include "qrf/gizmos/gizmos.h"
#include "qrf/gizmos/meshes.h"

namespace {

namespace gz = qrf::gizmos;

// A technique of that name with a FOR_MAIN configuration that draws nothing.
std::string stand_in(std::string_view name) {
    // Both shaders compile as a real technique would, but each vertex gets the same position, so
    // no triangle covers any pixel.
    return "#pragma QVX name " + std::string(name) +
           "\n#pragma QVX configuration general FOR_MAIN\n"
           "#pragma QVX shader vertex\nvoid main() {\n    gl_Position = vec4(0.0);\n}\n"
           "#pragma QVX shader fragment\n#pragma QVX output vec4 fs_color\n"
           "void main() {\n    fs_color = vec4(1.0);\n}\n";
}

// Fixture whose helpers swap techniques in the running context and count its live objects, so that
// a test can compare the counts before and after the module runs.
class Gizmo_Init : public gl_test::Gl_Backend {
protected:
    // The module goes first because its buffers, textures and targets live in the context's pools,
    // which the base class still needs to take down. Tests that already called fini reach it again
    // here.
    void TearDown() override {
        gz::fini();
        Gl_Backend::TearDown();
    }

    // Parses the text from memory and registers the result under the name it declares. Any
    // technique of that name must be removed beforehand: emplace keeps an existing entry, and the
    // new object would then be neither registered nor freed.
    void install(std::string_view name) {
        const std::string text = stand_in(name);
        qri::Source_File f;
        f.contents.assign(text);
        f.info = qri::file_info_init("gizmo_test.glsl", qri::file_hash(text));
        qri::Technique* t = nullptr;
        const bool read = qri::preprocessor_run(f, t);
        // Given back before the assertion, which returns from this helper on failure. That return
        // also comes before the lock, so a failed parse leaves the mutex free.
        qri::file_fini(f);
        ASSERT_TRUE(read && t);
        ctx->hot_reload_event.mutex.lock();
        ctx->techniques.emplace(t->name, t);
        EXPECT_TRUE(qri::technique_compile(*t, ctx->modules)) << name;
        ctx->hot_reload_event.mutex.unlock();
    }

    // Stand-ins for the three manipulator techniques but `missing`, in place of those the archive holds.
    // The context's hot reload is off from then on: its next scan would put the archive's back.
    void install_all_but(std::string_view missing) {
        // Call this without holding the mutex, since both helpers below lock it themselves.
        qri::hot_reload_stop(ctx.get());
        remove_manipulator_techniques();
        // An empty `missing` matches no name, so all three are installed.
        for (const char* name : {"gizmo_move", "gizmo_rotate", "gizmo_scale"})
            if (name != missing) install(name);
    }

    void remove_manipulator_techniques() {
        ctx->hot_reload_event.mutex.lock();
        for (const char* name : {"gizmo_move", "gizmo_rotate", "gizmo_scale"}) {
            // A name may be absent here, as after an earlier install_all_but that left it out. The
            // entry leaves the map before the technique is destroyed, so the map holds no dangling
            // pointer.
            if (auto it = ctx->techniques.find(name); it != ctx->techniques.end()) {
                qri::Technique* t = it->second;
                ctx->techniques.erase(it);
                qri::technique_fini(*t);
                delete t;
            }
        }
        ctx->hot_reload_event.mutex.unlock();
    }

    i64 live_textures() {
        i64 n = 0;
        for (qri::Pool& pool : ctx->texture_pools) n += qri::pool_count(&pool);
        return n;
    }
    // Textures, targets and buffers, in that order. Techniques are not counted, so swapping them
    // is no part of the comparison.
    std::array<i64, 3> live() { return {live_textures(), qri::pool_count(&ctx->target_pool), qri::pool_count(&ctx->buffer_pool)}; }

    static bool state_is_zero() {
        const gz::Gizmo_Render_State& s = gz::gizmo_render_state();
        bool ranges_zero = true;
        // One range with a non-zero first or count is enough to turn the result false for good.
        for (const gz::Mesh_Range& r : s.mesh_ranges) ranges_zero = ranges_zero && r.first == 0 && r.count == 0;
        return ranges_zero && !s.gizmo_context && !s.b_vertices && !s.b_line_vertices && s.upload_promises.promises.empty() &&
               !s.gizmo_move && !s.gizmo_rotate && !s.gizmo_scale && !s.gizmo_accum && !s.gizmo_texture &&
               !s.gizmo_target && !s.accum_texture && !s.accum_target;
    }

    std::vector<gz::Gizmo_Vertex> read_back(qri::Buffer* b, usize records) {
        std::vector<gz::Gizmo_Vertex> out(records);
        // The buffer is a slice of a larger heap, so the GL name comes from the heap and the read
        // starts at the slice's offset. Records are 16 bytes each and are copied raw, which keeps
        // the flag bits in w.
        const GLuint heap = qri::gl_block<qri::GL_Heap>(b->heap)->buffer;
        glGetNamedBufferSubData(heap, (GLintptr)b->offset, (GLsizeiptr)(records * 16), out.data());
        return out;
    }
};

TEST_F(Gizmo_Init, BuildsUploadsAndFindsTheFourTechniques) {
    ASSERT_TRUE(start());
    install_all_but("");
    ASSERT_TRUE(gz::init(ctx.get(), {24, 16}));
    gz::Gizmo_Render_State& s = gz::gizmo_render_state();
    EXPECT_EQ(s.gizmo_context, ctx.get());
    ASSERT_NE(s.b_vertices, nullptr);
    ASSERT_NE(s.b_line_vertices, nullptr);
    // 9786 vertices of 16 bytes make 156576, and 1032 line points make 16512. The allocated sizes
    // are the next multiples of 256: 612 x 256 = 156672 and 65 x 256 = 16640.
    EXPECT_EQ(s.b_vertices->requested_size, 156576u);
    EXPECT_EQ(s.b_vertices->size, 156672u);
    EXPECT_EQ(s.b_line_vertices->requested_size, 16512u);
    EXPECT_EQ(s.b_line_vertices->size, 16640u);
    EXPECT_EQ(s.upload_promises.promises.size(), 2u);
    for (qri::Technique_Program* p : {s.gizmo_move, s.gizmo_rotate, s.gizmo_scale, s.gizmo_accum}) EXPECT_NE(p, nullptr);
    EXPECT_NE(s.gizmo_move, s.gizmo_rotate);
    const std::pair<const char*, i64> ranges[] = {{"move", 1368}, {"move 2D", 720}, {"rotate", 4488},
                                                  {"rotate 2D", 2112}, {"scale", 1098}};
    // Running sum of the counts: the meshes must start at 0, 1368, 2088, 6576 and 8688, and end at
    // 9786. The first of the five has index 26 in mesh_ranges.
    i64 first = 0;
    for (usize i = 0; i < 5; ++i) {
        EXPECT_EQ(s.mesh_ranges[26 + i].first, first) << ranges[i].first;
        EXPECT_EQ(s.mesh_ranges[26 + i].count, ranges[i].second) << ranges[i].first;
        first += ranges[i].second;
    }
    for (auto [texture, target, label] : {std::tuple{s.gizmo_texture, s.gizmo_target, "Gizmos"},
                                          std::tuple{s.accum_texture, s.accum_target, "Gizmos_accum"}}) {
        ASSERT_NE(texture, nullptr) << label;
        ASSERT_NE(target, nullptr) << label;
        EXPECT_EQ(qri::label_text(texture->label), label);
        EXPECT_EQ(qri::label_text(target->label), label);
        EXPECT_EQ(texture->format, qri::Texture_Format::RGBA_F16);
        EXPECT_EQ(target->size[0], 24u);
        EXPECT_EQ(target->size[1], 16u);
        EXPECT_EQ(target->colors[0].texture, texture);
    }

    // The uploads progress as frames execute. The limit of eight turns an upload that never
    // completes into a failure instead of a hang.
    for (int frame = 0; frame < 8 && !qri::promise_group_all_ready(&s.upload_promises); ++frame) qri::execute(ctx.get());
    ASSERT_TRUE(qri::promise_group_all_ready(&s.upload_promises)) << "the two uploads complete";

    // The same meshes built again on the CPU, compared word for word with what the buffers hold.
    gz::Vertex_Array vertices(core::heap_allocator()), lines(core::heap_allocator());
    // The arrays must start empty, because the builder refuses meshes that are not at their
    // expected places. It also writes the module's mesh_ranges again.
    ASSERT_TRUE(gz::build_manip_meshes(vertices, lines));
    glFinish();
    const auto gpu_vertices = read_back(s.b_vertices, 9786);
    const auto gpu_lines = read_back(s.b_line_vertices, 1032);
    // These counts must hold before the loop below indexes the CPU array up to 9786.
    ASSERT_EQ(vertices.count, 9786);
    ASSERT_EQ(lines.count, 1032);
    for (usize i = 0; i < 9786; ++i)
        if (std::memcmp(&gpu_vertices[i], &vertices.data[i], 16) != 0) {
            // Only the first difference is printed. The w values are shown as integers because
            // they carry flag words, which mean nothing as floats.
            ADD_FAILURE() << "vertex " << i << ": " << gpu_vertices[i].x << " " << vertices.data[i].x << " w "
                          << std::bit_cast<u32>(gpu_vertices[i].w) << " " << std::bit_cast<u32>(vertices.data[i].w);
            break;
        }
    EXPECT_EQ(std::memcmp(gpu_vertices.data(), vertices.data, 9786 * 16), 0);
    EXPECT_EQ(std::memcmp(gpu_lines.data(), lines.data, 1032 * 16), 0);
}

TEST_F(Gizmo_Init, AMissingTechniqueIsReportedOnceAndLeavesNothing) {
    ASSERT_TRUE(start());
    // Counted after start, so that objects the backend itself made belong to the baseline.
    const auto before = live();
    install_all_but("gizmo_rotate");
    // Capture begins after the installs, so the exact comparison below sees only what init prints;
    // a repeated message would fail it.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(gz::init(ctx.get(), {24, 16}));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Could not find technique: 'gizmo_rotate'\n");
    EXPECT_TRUE(state_is_zero());
    // Frames run before counting, so that a release put off to a later frame has taken effect.
    for (int frame = 0; frame < 4; ++frame) qri::execute(ctx.get());
    EXPECT_EQ(live(), before);
}

// Each failure point gives back what was made before it, once; a second and third fini change nothing.
TEST_F(Gizmo_Init, EveryFailureGivesBackWhatWasMadeExactlyOnce) {
    ASSERT_TRUE(start());
    const auto before = live();
    struct Case {
        const char* what;
        std::array<u32, 2> size;
        const char* missing;
        // The whole expected output, not a part of it; empty means init must fail silently.
        const char* message;
    };
    // The size cases leave no technique out, so the size alone makes them fail, one dimension at a
    // time.
    const Case cases[] = {
        {"texture too wide", {20000, 16}, "", ""},
        {"texture too tall", {16, 20000}, "", ""},
        {"first technique missing", {24, 16}, "gizmo_move", "Could not find technique: 'gizmo_move'\n"},
        {"last manipulator technique missing", {24, 16}, "gizmo_scale", "Could not find technique: 'gizmo_scale'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each pass installs afresh, since the previous one may have left a technique out.
        install_all_but(c.missing);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(gz::init(ctx.get(), c.size));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_TRUE(state_is_zero());
        gz::fini();
        gz::fini();
        EXPECT_TRUE(state_is_zero());
        for (int frame = 0; frame < 4; ++frame) qri::execute(ctx.get());
        EXPECT_EQ(live(), before);
    }
    // A started module given back twice.
    install_all_but("");
    // The same context must still start the module after four failed attempts.
    ASSERT_TRUE(gz::init(ctx.get(), {24, 16}));
    gz::fini();
    gz::fini();
    EXPECT_TRUE(state_is_zero());
    for (int frame = 0; frame < 4; ++frame) qri::execute(ctx.get());
    EXPECT_EQ(live(), before);
}

}  // namespace
