// A thumbnail decoded from JPG bytes and uploaded through the "gl" back end: the texture read back
// holds the picture; disposing the thumbnail deletes it.
#include "thumbnail_fixture.h"
#include "ui_gl_fixture.h"

namespace qui_test {
namespace {

namespace th = qui::thumbnail;

// Layers the thumbnail services on the GL fixture: started without the recording UI, then given
// the real renderer, so textures go to the driver.
class Thumbnail_Gl : public Ui_Gl_Test {
protected:
    thumbnail_test::Thumbnail_Services s;
    void SetUp() override {
        Ui_Gl_Test::SetUp();
        // A skipped or failed base set-up leaves `s.assets` null, and TearDown reads that to know
        // there is nothing to stop.
        if (IsSkipped() || HasFatalFailure()) return;
        s.start(false);
        s.ctx.renderer = &ui_gl.renderer;
    }
    void TearDown() override {
        // The thumbnail services stop before the base fixture is torn down, the reverse of SetUp.
        if (s.assets) s.stop();
        Ui_Gl_Test::TearDown();
    }
};

TEST_F(Thumbnail_Gl, UploadedTextureHoldsThePicture) {
    constexpr i32 W = 48, H = 20;
    const std::vector<u8> jpg = s.write_gradient_jpg(W, H);
    th::Thumbnail* t = th::thumbnail_from_jpg(jpg, &s.ctx);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(th::update_thumbnail(t, true));
    ASSERT_TRUE(t->uploaded);
    ASSERT_NE(t->texture, nullptr);
    // Kept in a local because `t` can't be read after `dispose`, while the last check still needs
    // the name.
    const GLuint name = GLuint(b().texture_handle(r().ctx, t->texture));
    ASSERT_TRUE(glIsTexture(name));
    GLint w = 0, h = 0;
    glGetTextureLevelParameteriv(name, 0, GL_TEXTURE_WIDTH, &w);
    glGetTextureLevelParameteriv(name, 0, GL_TEXTURE_HEIGHT, &h);
    EXPECT_EQ(w, W);
    EXPECT_EQ(h, H);
    std::vector<u8> pixels(usize(W) * H * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(name, 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(pixels.size()), pixels.data());
    thumbnail_test::save_picture("gl_texture", W, H, pixels);
    bool opaque = false;
    EXPECT_LE(thumbnail_test::gradient_error(pixels, W, H, &opaque), 24);
    EXPECT_TRUE(opaque);
    // Counted just before `dispose`, so the drop by one below belongs to this texture alone.
    const i64 slots = i64(gl().slots_used.count());
    th::dispose(t);
    EXPECT_EQ(i64(gl().slots_used.count()), slots - 1);
    EXPECT_FALSE(glIsTexture(name));
}

}  // namespace
}  // namespace qui_test
