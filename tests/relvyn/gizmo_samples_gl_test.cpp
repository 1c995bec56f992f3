// The gizmo sample pass on the machine's GL driver with the technique file shaders/terrain/techniques/
// render/gizmos/gizmo_accum.glsl: the render objects kept at the viewport's size, four quarter-weight
// accumulations of a known "Gizmos" texture, and the frame step's loop with the commands it records
// (ready, the accumulation program unusable, the mesh uploads pending, the module not started).
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/half.h"
#include "qrf/gizmos/gizmos.h"
#include "qrf/gizmos/meshes.h"
#include "qri/command.h"
#include "qri/context.h"
#include "qri/staging.h"
#include "qri/technique.h"
#include "qri/texture.h"
#include "relvyn/app/gizmos.h"
#include "render_picture.h"
#include "terrain_gl_fixture.h"

namespace terrain_test {
namespace {

namespace gz = qrf::gizmos;

class Gizmo_Samples_Gl : public TerrainGl {
protected:
    void SetUp() override {
        TerrainGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        qri::Technique* technique = qri::find_technique(&qri_ctx, "gizmo_accum");
        ASSERT_NE(technique, nullptr) << "the built-in archive holds gizmo_accum";
        qri::Technique_Configuration* configuration = technique->configurations.lookup("FOR_MAIN");
        ASSERT_NE(configuration, nullptr);
        accum_program = qri::technique_configuration_get_program(*configuration, 0);
        ASSERT_NE(accum_program, nullptr);
    }

    void TearDown() override {
        if (started) stop_module();
        TerrainGl::TearDown();
    }

    // The gizmo module's start-up with the archive's techniques: the meshes and their uploads, the
    // programs and the four render objects of the start-up size.
    void start_module(u32 w, u32 h) {
        ASSERT_TRUE(gz::init(&qri_ctx, {w, h}));
        gz::Gizmo_Render_State& s = gz::gizmo_render_state();
        ASSERT_EQ(s.gizmo_accum, accum_program);
        ASSERT_NE(s.gizmo_target, nullptr);
        run_frames();
    }

    void stop_module() {
        gz::fini();
        run_frames();
    }

    // Runs frames until the accumulation and move programs are built.
    void build_program() {
        for (qri::Technique_Program* p : {accum_program, gz::gizmo_render_state().gizmo_move}) {
            qri::Program_Evaluation e;
            for (int i = 0; i < 2000 && !e.ready; ++i) {
                e = qri::technique_program_evaluate(&qri_ctx, *p);
                qri::execute(&qri_ctx);
            }
            ASSERT_TRUE(e.ready && e.program) << p->name << " did not build";
        }
    }

    // Records of each kind waiting in the command buffers.
    std::array<int, qri::COMMAND_KIND_COUNT> recorded() {
        std::array<int, qri::COMMAND_KIND_COUNT> n{};
        for (const qri::Command_Buffer& b : qri_ctx.command_buffers)
            qri::walk_commands(b, [&](qri::Command_Header* h) { ++n[(size_t)h->kind]; });
        return n;
    }

    int live_textures_labelled(const std::string& label) {
        int n = 0;
        for (qri::Texture* t : qri::collect_textures(&qri_ctx)) n += label_of(t) == label;
        return n;
    }

    void fill(qri::Texture* t, const std::vector<float>& rgba) {
        glTextureSubImage2D(name_of(t), 0, 0, 0, (GLsizei)t->extent[0], (GLsizei)t->extent[1], GL_RGBA, GL_FLOAT,
                            rgba.data());
    }

    qri::Technique_Program* accum_program = nullptr;
};

TEST_F(Gizmo_Samples_Gl, TheRenderObjectsFollowTheViewportWithEachSideAtLeastFourPixels) {
    EXPECT_FALSE(gz::gizmos_resize({100, 100})) << "the module is not started";
    EXPECT_EQ(live_textures_labelled("Gizmos"), 0);

    start_module(8, 8);
    gz::Gizmo_Render_State& s = gz::gizmo_render_state();
    const struct {
        std::array<i32, 2> viewport;
        bool replaced;
        u32 w, h;
    } steps[] = {
        {{0, 0}, true, 4, 4},     {{3, 2}, false, 4, 4},     {{4, 4}, false, 4, 4}, {{2, 900}, true, 4, 900},
        {{2, 900}, false, 4, 900}, {{800, 600}, true, 800, 600}, {{801, 600}, true, 801, 600},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << step.viewport[0] << " x " << step.viewport[1]);
        const qri::Texture* before = s.gizmo_texture;
        const auto counts = recorded();
        EXPECT_EQ(gz::gizmos_resize(step.viewport), step.replaced);
        const auto after = recorded();
        // Four creations and four destructions, or nothing at all.
        const int made = after[(size_t)qri::Command_Kind::INITIALIZE] - counts[(size_t)qri::Command_Kind::INITIALIZE];
        const int gone = after[(size_t)qri::Command_Kind::DESTROY] - counts[(size_t)qri::Command_Kind::DESTROY];
        EXPECT_EQ(made, step.replaced ? 4 : 0);
        EXPECT_EQ(gone, step.replaced ? 4 : 0);
        EXPECT_EQ(s.gizmo_texture != before, step.replaced);
        run_frames();
        expect_gl_texture(s.gizmo_texture, (GLint)step.w, (GLint)step.h, 1);
        expect_gl_texture(s.accum_texture, (GLint)step.w, (GLint)step.h, 1);
        for (const qri::Target* t : {s.gizmo_target, s.accum_target}) {
            EXPECT_EQ(t->size[0], step.w);
            EXPECT_EQ(t->size[1], step.h);
        }
        EXPECT_EQ(label_of(s.gizmo_texture), "Gizmos");
        EXPECT_EQ(label_of(s.gizmo_target), "Gizmos");
        EXPECT_EQ(label_of(s.accum_texture), "Gizmos_accum");
        EXPECT_EQ(label_of(s.accum_target), "Gizmos_accum");
        EXPECT_EQ(s.gizmo_texture->format, qri::Texture_Format::RGBA_F16);
        EXPECT_EQ(s.accum_target->colors[0].texture, s.accum_texture);
        EXPECT_EQ(s.gizmo_target->colors[0].texture, s.gizmo_texture);
        EXPECT_EQ(live_textures_labelled("Gizmos"), 1) << "the old objects are released";
        EXPECT_EQ(live_textures_labelled("Gizmos_accum"), 1);
    }
}

TEST_F(Gizmo_Samples_Gl, FourQuarterWeightAccumulationsGiveBackTheGizmoImage) {
    constexpr u32 W = 24, H = 16;
    start_module(W, H);
    build_program();
    gz::Gizmo_Render_State& s = gz::gizmo_render_state();
    // A known sample: a premultiplied colour pattern, and an accumulation target holding old content.
    std::vector<float> image(4u * W * H), old(4u * W * H, 3.0f);
    for (u32 y = 0; y < H; ++y)
        for (u32 x = 0; x < W; ++x) {
            const float a = (float)((x + y) % 5) / 4.0f;
            const float v[4] = {a * (float)x / W, a * (float)y / H, a * 0.5f, a};
            for (int c = 0; c < 4; ++c) image[4u * (y * W + x) + (u32)c] = core::f16_to_f32(core::f32_to_f16(v[c]));
        }
    fill(s.gizmo_texture, image);
    fill(s.accum_texture, old);

    for (i64 i = 0; i < 4; ++i) ASSERT_TRUE(gz::render_accum(i)) << i;
    run_frames();
    const std::vector<f32> got = read_rgba(s.accum_texture);
    ASSERT_EQ(got.size(), image.size());
    double worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs((double)got[i] - image[i]));
    EXPECT_LT(worst, 2e-3) << "the mean of four equal samples within half-float precision";

    render_picture::Picture p{(int)W, (int)H, std::vector<uint8_t>(4u * W * H)};
    for (size_t i = 0; i < got.size(); ++i) p.rgba[i] = (uint8_t)std::lround(std::clamp(got[i], 0.0f, 1.0f) * 255);
    render_picture::write_png(render_picture::output_folder() + "/gizmo_accumulation.png", p);

    // A pass of only one sample adds a quarter of it after the clear.
    ASSERT_TRUE(gz::render_accum(0));
    run_frames();
    const std::vector<f32> quarter = read_rgba(s.accum_texture);
    worst = 0;
    for (size_t i = 0; i < quarter.size(); ++i) worst = std::max(worst, std::abs((double)quarter[i] - 0.25 * image[i]));
    EXPECT_LT(worst, 1e-3);
}

TEST_F(Gizmo_Samples_Gl, TheFrameStepDrawsFourSamplesAndStopsAtTheFirstFailure) {
    constexpr u32 W = 16, H = 12;
    EXPECT_EQ(relvyn::render_gizmo_samples({W, H}), 0) << "the module is not started";

    start_module(W, H);
    build_program();
    gz::Gizmo_Render_State& s = gz::gizmo_render_state();
    std::vector<float> old(4u * W * H, 0.75f);
    auto run = [&](i64 expected_samples, int clears, int draws, const char* what) {
        SCOPED_TRACE(what);
        const auto before = recorded();
        EXPECT_EQ(relvyn::render_gizmo_samples({(i32)W, (i32)H}), expected_samples);
        const auto after = recorded();
        EXPECT_EQ(after[(size_t)qri::Command_Kind::CLEAR] - before[(size_t)qri::Command_Kind::CLEAR], clears);
        EXPECT_EQ(after[(size_t)qri::Command_Kind::DRAW] - before[(size_t)qri::Command_Kind::DRAW], draws);
        run_frames();
    };

    // Ready: four clears of "Gizmos", one of "Gizmos_accum", four accumulation draws. No manipulator is
    // drawn into the samples, so the accumulation ends transparent black.
    fill(s.accum_texture, old);
    run(4, 5, 4, "ready");
    for (f32 v : read_rgba(s.accum_texture)) ASSERT_EQ(v, 0.0f);

    // The mesh uploads still pending: nothing is drawn and the accumulation keeps its content.
    fill(s.accum_texture, old);
    qri::Texture* staged = qri::create_texture(&qri_ctx, 4, 4, qri::Texture_Format::RGBA_F16,
                                               qri::Texture_Usage::STATIC, 1, "Upload");
    ASSERT_NE(staged, nullptr);
    const qri::Transfer_Memory memory = qri::create_texture_transfer(staged);
    ASSERT_NE(memory.transfer, nullptr);
    const qri::Transfer_Result upload = qri::upload_texture(staged, memory.transfer);
    ASSERT_TRUE(upload.ok);
    qri::promise_group_add(&s.upload_promises, upload.promise);
    run(0, 0, 0, "uploads pending");
    EXPECT_EQ(read_rgba(s.accum_texture)[0], 0.75f);
    for (int i = 0; i < 20 && !qri::promise_group_all_ready(&s.upload_promises); ++i) run_frames();
    qri::destroy_texture(staged);

    // The accumulation program unusable: sample 0 clears both targets, then the loop stops.
    s.gizmo_accum = nullptr;
    run(0, 2, 0, "no accumulation program");
    for (f32 v : read_rgba(s.accum_texture)) ASSERT_EQ(v, 0.0f);
    s.gizmo_accum = accum_program;

    // One move item: each sample draws it once.
    gz::manip_mode = gz::Manip_Mode::Move;
    gz::Manip item;
    item.position = {0, 5, 0};
    gz::manip_items = {item};
    run(4, 5, 8, "one item: 4 manipulator and 4 accumulation draws");
    s.gizmo_accum = nullptr;
    run(0, 2, 1, "no accumulation program: sample 0's draw");
    s.gizmo_accum = accum_program;
    gz::manip_mode = gz::Manip_Mode::None;
    run(4, 5, 4, "mode none");
    gz::manip_items.clear();

    // A resize in the same step: the samples go to the new objects.
    run(4, 5, 4, "resized");
    EXPECT_EQ(s.accum_texture->extent[0], W);
    EXPECT_EQ(relvyn::render_gizmo_samples({(i32)W + 1, (i32)H}), 4);
    EXPECT_EQ(s.accum_texture->extent[0], W + 1);
}

}  // namespace
}  // namespace terrain_test
