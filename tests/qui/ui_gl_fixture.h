#pragma once
// A renderer on the "gl" back end for GL tests of the UI program.
//
// Once per suite: SDL video, a hidden window asking for a 4.5 core, forward-compatible debug context,
// and a renderer initialised with "gl" on that window (the back end makes the GL context). Every frame is
// drawn into an offscreen framebuffer of 64 x 64 pixels that the test binds before `begin` and reads
// after `end`; each picture is also saved as a PNG under <build>/test_output/ui_gl. GL errors reported
// through the debug output fail the test. Without any display the tests are skipped.
#include <gtest/gtest.h>

#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <epoxy/gl.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qui/renderer/backend_gl.h"
#include "qui/renderer/renderer.h"
#include "support/framebuffer_png.h"
#include "support/leak_check.h"

namespace qui_test {

using namespace qui::renderer;

inline constexpr int CANVAS = 64;

struct Ui_Gl_State {
    bool video_started = false;
    SDL_Window* window = nullptr;
    std::string skip_reason;
    std::string failure_reason;
    Renderer renderer;
    GLuint fbo = 0;
    GLuint color = 0;
    std::vector<std::string> errors;
};

inline Ui_Gl_State ui_gl;

inline void APIENTRY ui_gl_on_debug_message(GLenum source, GLenum type, GLuint id, GLenum, GLsizei length,
                                            const GLchar* message, const void*) {
    if (source != GL_DEBUG_SOURCE_API || type != GL_DEBUG_TYPE_ERROR) return;
    ui_gl.errors.push_back("GL error " + std::to_string(id) + ": " +
                           (length >= 0 ? std::string(message, size_t(length)) : std::string(message)));
}

class Ui_Gl_Test : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        ui_gl.skip_reason.clear();
        ui_gl.failure_reason.clear();
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            ui_gl.skip_reason = std::string("no display could be opened: ") + SDL_GetError();
            return;
        }
        ui_gl.video_started = true;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG | SDL_GL_CONTEXT_DEBUG_FLAG);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        ui_gl.window = SDL_CreateWindow("relvyn-ui-gl-test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, CANVAS,
                                        CANVAS, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!ui_gl.window) {
            ui_gl.failure_reason = std::string("SDL_CreateWindow failed: ") + SDL_GetError();
            return;
        }
        Backend_Options options;
        options.window = ui_gl.window;
        options.backend = "gl";
        if (!init(ui_gl.renderer, options)) {
            ui_gl.failure_reason = "the \"gl\" renderer did not start";
            return;
        }
        test_support::pin_loaded_libraries();
        // Small atlases keep glyph uploads cheap on a CPU renderer.
        ui_gl.renderer.font_library.atlas_width = 256;
        ui_gl.renderer.font_library.atlas_height = 256;
        glEnable(GL_DEBUG_OUTPUT);
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        glDebugMessageCallback(ui_gl_on_debug_message, nullptr);
        glCreateTextures(GL_TEXTURE_2D, 1, &ui_gl.color);
        glTextureStorage2D(ui_gl.color, 1, GL_RGBA8, CANVAS, CANVAS);
        glCreateFramebuffers(1, &ui_gl.fbo);
        glNamedFramebufferTexture(ui_gl.fbo, GL_COLOR_ATTACHMENT0, ui_gl.color, 0);
        if (glCheckNamedFramebufferStatus(ui_gl.fbo, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            ui_gl.failure_reason = "the offscreen framebuffer is incomplete";
    }

    static void TearDownTestSuite() {
        if (ui_gl.fbo) glDeleteFramebuffers(1, &ui_gl.fbo);
        if (ui_gl.color) glDeleteTextures(1, &ui_gl.color);
        if (ui_gl.renderer.ctx) glDebugMessageCallback(nullptr, nullptr);
        fini(ui_gl.renderer);
        if (ui_gl.window) SDL_DestroyWindow(ui_gl.window);
        if (ui_gl.video_started) SDL_Quit();
        ui_gl.video_started = false;
        ui_gl.window = nullptr;
        ui_gl.fbo = ui_gl.color = 0;
    }

protected:
    void SetUp() override {
        if (!ui_gl.skip_reason.empty()) GTEST_SKIP() << ui_gl.skip_reason;
        ASSERT_TRUE(ui_gl.failure_reason.empty()) << ui_gl.failure_reason;
        ui_gl.errors.clear();
        reset_draw_list(*r().draw_list);
    }
    void TearDown() override {
        for (const std::string& e : ui_gl.errors) ADD_FAILURE() << e;
        ui_gl.errors.clear();
    }

    static Renderer& r() { return ui_gl.renderer; }
    static const Backend& b() { return *ui_gl.renderer.backend; }
    static GL_Backend_Context& gl() { return *static_cast<GL_Backend_Context*>(ui_gl.renderer.ctx); }

    // begin; record (textures referenced inside count for this frame); sort; end; read back and save.
    static test_support::Rgba_Image frame(const std::string& picture, const std::function<void()>& record,
                                          std::array<f32, 4> clear = {0, 0, 0, 1}) {
        reset_draw_list(*r().draw_list);
        glBindFramebuffer(GL_FRAMEBUFFER, ui_gl.fbo);
        EXPECT_TRUE(b().begin(r().ctx, {CANVAS, CANVAS}, clear));
        record();
        sort_draw_commands(*r().draw_list);
        EXPECT_TRUE(b().end(r().ctx, r().draw_list));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, ui_gl.fbo);
        test_support::Rgba_Image image = test_support::read_framebuffer(CANVAS, CANVAS);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (!picture.empty()) {
            EXPECT_TRUE(test_support::save_png(std::string(RELVYN_BINARY_DIR "/test_output/ui_gl"), picture, image));
        }
        return image;
    }
};

// Appends one per-vertex record (fields, then the clip word) and its vertex word to the last command
// (the caller starts a command of the texture it samples).
inline void add_vertex_record(Renderer& renderer, Prim_Kind kind, std::initializer_list<u32> fields) {
    Draw_List& dl = *renderer.draw_list;
    if (dl.commands.empty()) add_draw_command_on_texture_change(dl, 0);
    const i64 at = dl.primitive_size;
    u8* dst = dl.primitive_buffer.data() + at;
    i64 i = 0;
    for (u32 w : fields) std::memcpy(dst + 4 * i++, &w, 4);
    const u32 clip = current_clip_word(dl);
    std::memcpy(dst + 4 * i++, &clip, 4);
    dl.primitive_size += 4 * i;
    dl.vertex_buffer[usize(dl.vertex_len++)] = make_vertex(u32(at / 4), 0, kind);
    dl.commands.back().vertex_count += 1;
}

inline u32 fbits(f32 v) {
    u32 w;
    std::memcpy(&w, &v, 4);
    return w;
}

}  // namespace qui_test
