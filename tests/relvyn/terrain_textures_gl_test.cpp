// The terrain engine's textures on the machine's OpenGL driver ("qri-gl" on a hidden SDL window): the
// GL textures of the default, common and render textures with their internal formats, sizes and
// levels, the framebuffers over the render targets, and a restart that replaces the GL objects at the
// new sizes. Sizes stay small for a CPU renderer.
#include <gtest/gtest.h>

#include "relvyn/config/engine_settings.h"
#include "terrain_gl_fixture.h"

namespace {

using namespace terrain_test;

TEST_F(TerrainGl, EngineTexturesExistWithTheirFormatsSizesAndLevels) {
    init(128, 2.0f, {48, 40});  // work resolution 64 x 64
    run_frames();
    for (auto& row : tc.default_textures) {
        for (qri::Texture* d : row) expect_gl_texture(d, 32, 32, 1);
    }
    expect_gl_texture(tc.gradient_texture, 256, 256, 1);
    expect_gl_texture(tc.curve_texture, 256, 256, 1);
    expect_gl_texture(tc.water_texture, 512, 512, 1);
    for (qri::Texture* t : {tc.shadow_texture, tc.ao_texture, tc.lightmap_texture, tc.normal_texture})
        expect_gl_texture(t, 64, 64, 1);
    expect_gl_texture(tc.acceleration_texture, 64, 64, 6);
    expect_gl_texture(tc.main_render, 48, 40, 1);
    expect_gl_texture(tc.renderHDR[0], 48, 40, 1);
    expect_gl_texture(tc.renderHDR[1], 48, 40, 1);
    expect_gl_texture(tc.bloom[0], 24, 20, 1);
    expect_gl_texture(tc.bloom[1], 24, 20, 1);
    ASSERT_EQ(tc.capture.targets.size(), 1u);
    expect_gl_texture(tc.capture.targets[0]->texture, 64, 64, 1);
    expect_gl_texture(tc.dummy_color, 64, 64, 1);
    expect_gl_texture(tc.dummy_depth, 64, 64, 1);

    // The targets' framebuffers hold their attachments.
    auto attached = [](const qri::Target* target, GLenum attachment) {
        GLint name = 0;
        glGetNamedFramebufferAttachmentParameteriv(static_cast<GLuint>(target->handle), attachment,
                                                   GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
        return static_cast<GLuint>(name);
    };
    EXPECT_EQ(attached(tc.main_render_target, GL_COLOR_ATTACHMENT0), name_of(tc.main_render));
    EXPECT_EQ(attached(tc.dummy_target, GL_COLOR_ATTACHMENT0), name_of(tc.dummy_color));
    EXPECT_EQ(attached(tc.dummy_target, GL_DEPTH_ATTACHMENT), name_of(tc.dummy_depth));
    EXPECT_EQ(attached(tc.capture.targets[0]->target, GL_COLOR_ATTACHMENT0), name_of(tc.capture.targets[0]->texture));
}

TEST_F(TerrainGl, BloomChainOfAWiderViewport) {
    init(64, 1.0f, {200, 100});
    run_frames();
    expect_gl_texture(tc.bloom[0], 100, 50, 6);
    expect_gl_texture(tc.bloom[1], 100, 50, 6);
    EXPECT_EQ(level_parameter(tc.bloom[0], 5, GL_TEXTURE_WIDTH), 3);
}

TEST_F(TerrainGl, RestartReplacesTheGlObjectsAtTheNewSize) {
    const usize others = qri::collect_textures(&qri_ctx).size();  // the swapchain's
    init(64, 1.0f, {32, 32});
    run_frames();
    // 60 defaults, 8 common textures, 5 renders, the capture texture, 2 dummies and the atmosphere's 3
    // tables.
    EXPECT_EQ(qri::collect_textures(&qri_ctx).size(), others + 79);
    tc.atmosphere.parameters.atmosphere_radius = 1;  // as if a frame had built the tables
    const qri::Texture* old_lut = tc.atmosphere.lut;
    stdout_lines([&] { terrain_update_all(&tc, relvyn::Project_Settings{64, 64, 0.5}); });
    run_frames();
    // The old generation is gone; the new one has the new work resolution.
    EXPECT_EQ(qri::collect_textures(&qri_ctx).size(), others + 79);
    // A new atmosphere whose tables the next frame builds.
    EXPECT_NE(tc.atmosphere.lut, old_lut);
    expect_gl_texture(tc.atmosphere.lut, 64, 64, 1);
    EXPECT_EQ(tc.atmosphere.parameters.atmosphere_radius, 0.0f);
    expect_gl_texture(tc.shadow_texture, 128, 128, 1);
    ASSERT_EQ(tc.capture.targets.size(), 1u);
    expect_gl_texture(tc.capture.targets[0]->texture, 128, 128, 1);
    expect_gl_texture(tc.dummy_depth, 128, 128, 1);
    expect_gl_texture(tc.acceleration_texture, 128, 128, 7);
    EXPECT_TRUE(tc.initialized);
}

}  // namespace
