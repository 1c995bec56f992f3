// Viewport render textures on the null backend: sizes, formats and levels at several viewport sizes,
// the targets over them, the capture state with and without its technique, the verbose lines, and
// failures that release what was made exactly once.
#include <gtest/gtest.h>

#include <set>

#include "terrain_fixture.h"

namespace {

using namespace terrain_test;
using F = qri::Texture_Format;
using U = qri::Texture_Usage;

// These tests call terrain_init_textures directly, without terrain_init, so the work resolution
// has to be set here. Width comes from the first component and height from the second. It is small
// and differs from the viewport sizes used below.
class TerrainRenderTextures : public Terrain_Test {
protected:
    void SetUp() override {
        Terrain_Test::SetUp();
        tc.work_resolution = {128, 64, 128};
    }
};

// A null texture ends this helper but not the test that called it, since a gtest ASSERT returns
// from its own function alone. A caller that goes on to dereference the texture needs its own
// check.
void expect_texture(const qri::Texture* t, u32 width, u32 height, F format, i64 levels, U usage, std::string_view label) {
    ASSERT_NE(t, nullptr) << label;
    EXPECT_EQ(t->extent[0], width) << label;
    EXPECT_EQ(t->extent[1], height) << label;
    EXPECT_EQ(t->format, format) << label;
    EXPECT_EQ(t->level_count, levels) << label;
    EXPECT_EQ(t->usage, usage) << label;
    EXPECT_EQ(label_of(t), label);
}

// Bloom is half the viewport, rounded down, with 2 as the smallest side: 130x100 gives 65x50, 5x5
// gives 2x2, and 1x1 would give 0 but is raised to 2. In the table a 64-wide bloom has one level
// and a 65-wide one has six; 300x20 also has six, although its bloom is just 10 high.
TEST_F(TerrainRenderTextures, ViewportSizedRendersAndBloom) {
    struct Case {
        i32 width, height;
        u32 bloom_width, bloom_height;
        i64 bloom_levels;
    };
    const Case cases[] = {
        {1920, 1080, 960, 540, 6}, {128, 128, 64, 64, 1}, {130, 100, 65, 50, 6}, {300, 20, 150, 10, 6},
        {1, 1, 2, 2, 1},           {3, 3, 2, 2, 1},       {4, 4, 2, 2, 1},       {5, 5, 2, 2, 1},
    };
    // Without this technique the start would release the renders again and leave null pointers to
    // check. One registration serves the whole loop.
    add_technique(&qri_ctx, "capture", CAPTURE_TMO_COUNT);
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{}x{}", c.width, c.height));
        // Set away from 0 so that the check after the start proves a reset rather than an
        // untouched default.
        tc.renderHDR_index = 1;
        tc.accumulation_index = tc.accumulation_count = 7;
        terrain_init_textures(&tc, {c.width, c.height});
        EXPECT_EQ(tc.viewport_size, (std::array<i32, 2>{c.width, c.height}));
        const u32 w = (u32)c.width, h = (u32)c.height;
        expect_texture(tc.main_render, w, h, F::RGBA_UNORM8, 1, U::ATTACHMENT, "Terrain: Main render");
        // Two renders with one label are told apart by their numbers.
        expect_texture(tc.renderHDR[0], w, h, F::RGBA_F32, 1, U::STATIC, "Terrain: Main render HDR (0)");
        expect_texture(tc.renderHDR[1], w, h, F::RGBA_F32, 1, U::STATIC, "Terrain: Main render HDR (1)");
        expect_texture(tc.bloom[0], c.bloom_width, c.bloom_height, F::RGBA_F32, c.bloom_levels, U::STATIC, "Terrain: Bloom 0");
        expect_texture(tc.bloom[1], c.bloom_width, c.bloom_height, F::RGBA_F32, c.bloom_levels, U::STATIC, "Terrain: Bloom 1");
        ASSERT_NE(tc.main_render_target, nullptr);
        EXPECT_EQ(tc.main_render_target->color_count, 1);
        EXPECT_EQ(tc.main_render_target->colors[0].texture, tc.main_render);
        EXPECT_EQ(tc.renderHDR_index, 0);
        // The eight cases share one context, so a generation is finished before the next start
        // overwrites its pointers.
        terrain_fini_textures(&tc);
        qri::execute(&qri_ctx);
    }
}

// The viewport, 48x40, is far from the 1024x512 work resolution, so a texture sized from the wrong
// one of the two shows up at once.
TEST_F(TerrainRenderTextures, CaptureAndDummiesFollowTheWorkResolution) {
    qri::Technique* capture = add_technique(&qri_ctx, "capture", CAPTURE_TMO_COUNT);
    tc.work_resolution = {1024, 512, 1024};
    // Non-zero beforehand, so the zeros expected below can come from nothing but the start.
    tc.accumulation_index = tc.accumulation_count = 7;
    terrain_init_textures(&tc, {48, 40});

    expect_texture(tc.dummy_color, 1024, 512, F::RGBA_F32, 1, U::ATTACHMENT, "Import/Export: dummy (0)");
    expect_texture(tc.dummy_depth, 1024, 512, F::D32F, 1, U::ATTACHMENT, "Import/Export: dummy (1)");
    ASSERT_NE(tc.dummy_target, nullptr);
    EXPECT_EQ(tc.dummy_target->color_count, 1);
    EXPECT_EQ(tc.dummy_target->colors[0].texture, tc.dummy_color);
    EXPECT_EQ(tc.dummy_target->depth, tc.dummy_depth);
    EXPECT_EQ(tc.accumulation_index, 0);
    EXPECT_EQ(tc.accumulation_count, 0);

    const Capture& c = tc.capture;
    EXPECT_EQ(c.ctx, &qri_ctx);
    ASSERT_EQ(c.targets.size(), 1u);
    const Capture_Target* target = c.targets[0];
    // The target points back at the capture state inside the context, so that state must keep its
    // address while the target lives.
    EXPECT_EQ(target->capture, &tc.capture);
    expect_texture(target->texture, 1024, 512, F::RGBA_F32, 1, U::ATTACHMENT, "Capture");
    ASSERT_NE(target->target, nullptr);
    EXPECT_EQ(label_of(target->target), "Capture");
    EXPECT_EQ(target->target->colors[0].texture, target->texture);
    EXPECT_TRUE(target->requests.empty());
    ASSERT_NE(target->recorder, nullptr);
    EXPECT_EQ(target->recorder->resource.handle, target->target);
    // The recorder reaches the target through this raw pointer, which is why the finish has to
    // clear it when the target goes away.
    EXPECT_EQ(target->recorder->user_data, target);
    ASSERT_NE(c.timer, nullptr);
    EXPECT_EQ(label_of(c.timer), "Capture");
    // Program v is the configuration's program number v.
    qri::Technique_Configuration* config = capture->configurations.lookup("FOR_MAIN");
    // The capture state borrows the programs that the configuration owns, so the technique has to
    // outlive it.
    for (usize v = 0; v < CAPTURE_TMO_COUNT; ++v) EXPECT_EQ(c.programs[v], config->programs[v].get()) << v;

    // Finished: the recorder no longer reaches the target, every object is queued once, the state is zero.
    qri::Recorder* recorder = target->recorder;
    // Collected before the finish, which clears the fields read here. The comparison fixes the
    // order as well as the count of 13: three for the dummies, two for the main render, two HDR,
    // two bloom and four for the capture. The dummy and main targets go before their textures, but
    // the capture texture goes before its target.
    const std::vector<void*> objects = {tc.dummy_target, tc.dummy_depth, tc.dummy_color, tc.main_render_target,
                                        tc.main_render,  tc.renderHDR[0], tc.renderHDR[1], tc.bloom[0],
                                        tc.bloom[1],     recorder,        target->texture, target->target,
                                        c.timer};
    // The destruction list keeps growing through a test, so this count marks where the entries of
    // the finish begin.
    const usize before = destroyed().size();
    terrain_fini_textures(&tc);
    std::vector<void*> d = destroyed();
    EXPECT_EQ(std::vector<void*>(d.begin() + (i64)before, d.end()), objects);
    // Read through the saved pointer, after the finish has queued the recorder but before a
    // qri::execute call.
    EXPECT_EQ(recorder->user_data, nullptr);
    EXPECT_TRUE(tc.capture.targets.empty());
    EXPECT_EQ(tc.capture.timer, nullptr);
    EXPECT_EQ(tc.capture.ctx, nullptr);
    for (auto* p : tc.capture.programs) EXPECT_EQ(p, nullptr);
    EXPECT_EQ(tc.main_render, nullptr);
    EXPECT_EQ(tc.dummy_target, nullptr);
}

TEST_F(TerrainRenderTextures, VerboseLinesOfASuccessfulStartAndItsFinish) {
    add_technique(&qri_ctx, "capture", CAPTURE_TMO_COUNT);
    tc.verbose = true;
    std::vector<std::string> lines = stdout_lines([&] { terrain_init_textures(&tc, {64, 64}); });
    // The parameter is const void* because fmt formats void pointers and rejects other object
    // pointer types.
    auto addr = [](const void* p) { return fmt::format("{}", p); };
    // Built after the start has run, because the addresses do not exist earlier. Whole lists are
    // compared, so an extra line fails the test as a missing one does.
    const std::vector<std::string> expected = {
        "Creating terrain_ctx.main_render & target",
        "main_render =  " + addr(tc.main_render),
        "main_render_target =  " + addr(tc.main_render_target),
        "Creating terrain_ctx.main_renderHDR",
        "renderHDR[0] =  " + addr(tc.renderHDR[0]),
        "renderHDR[1] =  " + addr(tc.renderHDR[1]),
        "Init capture",
        "Creating Dummies",
        "Terrain_init_textures all good",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(stdout_lines([&] { terrain_fini_textures(&tc); }), std::vector<std::string>{"Terrain_fini_textures all good"});
    tc.verbose = false;
}

// The technique is looked up after the renders are made, so the failing start has to undo them
// itself. It does so through terrain_fini_textures, whose closing line is therefore the last one
// printed and does not mean that the start succeeded.
TEST_F(TerrainRenderTextures, MissingCaptureTechniqueReleasesEverything) {
    remove_technique(&qri_ctx, "capture");  // the built-in one
    tc.verbose = true;
    std::vector<std::string> lines;
    const usize before = destroyed().size();
    lines = stdout_lines([&] { terrain_init_textures(&tc, {64, 64}); });
    // The lookup's message, then the release; no dummies.
    ASSERT_GE(lines.size(), 3u);
    // Counted from the end, which skips the creation lines with their addresses. The size check
    // above keeps the unsigned subtraction from wrapping.
    EXPECT_EQ(lines[lines.size() - 3], "Init capture");
    EXPECT_EQ(lines[lines.size() - 2], "Could not find technique: 'capture'");
    EXPECT_EQ(lines.back(), "Terrain_fini_textures all good");
    EXPECT_EQ(destroyed().size() - before, 6u);  // main render, its target, two HDR and two bloom renders
    EXPECT_EQ(tc.main_render, nullptr);
    EXPECT_EQ(tc.bloom[1], nullptr);
    EXPECT_EQ(tc.dummy_color, nullptr);
    EXPECT_TRUE(tc.capture.targets.empty());

    // The message is printed whether or not verbose is set.
    tc.verbose = false;
    // A second start on the context that just failed, which also shows that the release left it
    // usable.
    EXPECT_EQ(stdout_lines([&] { terrain_init_textures(&tc, {64, 64}); }),
              std::vector<std::string>{"Could not find technique: 'capture'"});
}

TEST_F(TerrainRenderTextures, IncompleteCaptureTechniqueFailsSilently) {
    struct Case {
        usize programs;
        std::vector<std::string> configurations;
    };
    // The first case has enough programs but no FOR_MAIN configuration; the second has the
    // configuration but is one program short.
    const Case cases[] = {{CAPTURE_TMO_COUNT, {"FOR_OTHER"}}, {CAPTURE_TMO_COUNT - 1, {"FOR_MAIN"}}};
    for (const Case& c : cases) {
        qri::Technique* t = add_technique(&qri_ctx, "capture", c.programs, c.configurations);
        const usize before = destroyed().size();
        EXPECT_TRUE(stdout_lines([&] { terrain_init_textures(&tc, {64, 64}); }).empty());
        EXPECT_TRUE(tc.capture.targets.empty());
        EXPECT_EQ(tc.capture.timer, nullptr);
        EXPECT_EQ(tc.dummy_color, nullptr);
        // With the configuration there, the capture target, its recorder and the timer were made and released.
        const usize made = c.configurations[0] == "FOR_MAIN" ? 6 + 4 : 6;
        EXPECT_EQ(destroyed().size() - before, made);
        // The entry leaves the map while the name used as its key is still alive; deleting first
        // would leave a dangling pointer under a name that the next case registers again.
        qri_ctx.techniques.erase(t->name);
        qri::technique_fini(*t);
        delete t;
        qri::execute(&qri_ctx);
    }
}

// The width is one over the 16384 limit while the height is well within it. The viewport size is
// stored before the first texture is attempted, so it keeps the failed value.
TEST_F(TerrainRenderTextures, OversizedViewportFailsAtTheMainRender) {
    add_technique(&qri_ctx, "capture", CAPTURE_TMO_COUNT);
    const usize records_before = records().size();
    terrain_init_textures(&tc, {16385, 100});
    EXPECT_EQ(tc.viewport_size, (std::array<i32, 2>{16385, 100}));
    EXPECT_EQ(tc.main_render, nullptr);
    EXPECT_EQ(tc.main_render_target, nullptr);
    EXPECT_EQ(tc.renderHDR[0], nullptr);
    EXPECT_EQ(records().size(), records_before);  // nothing was made, nothing destroyed
}

// The second start stops before it reaches the dummies, so their fields hold whatever the first
// finish left. Had that finish not cleared them, the later releases would queue the same objects
// again.
TEST_F(TerrainRenderTextures, FailedResizeNeverDestroysTwice) {
    add_technique(&qri_ctx, "capture", CAPTURE_TMO_COUNT);
    // A generation at one size, finished; the next fails at the capture target (its work size is over
    // 16384), after the renders and the capture timer.
    terrain_init_textures(&tc, {64, 64});
    ASSERT_NE(tc.dummy_target, nullptr);
    terrain_fini_textures(&tc);
    tc.work_resolution = {20000, 64, 20000};
    terrain_init_textures(&tc, {32, 32});
    EXPECT_EQ(tc.main_render, nullptr);
    EXPECT_EQ(tc.dummy_color, nullptr);
    EXPECT_EQ(tc.dummy_target, nullptr);
    // The renderer's resize after that, and a shutdown.
    terrain_fini_textures(&tc);
    // By now the failed start has already released its own objects, so both of these calls must
    // find null fields and add nothing.
    terrain_fini_textures(&tc);
    std::vector<void*> d = destroyed();
    // A set drops duplicates, so equal sizes mean that no address was queued twice. An address
    // reused by a later object would also count as a duplicate here.
    EXPECT_EQ(std::set<void*>(d.begin(), d.end()).size(), d.size());
    // 13 objects of the first generation; 6 renders and the capture timer of the second.
    EXPECT_EQ(d.size(), 13u + 7u);
}

}  // namespace
