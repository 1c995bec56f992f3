/*
 * Owns one hidden window and GL context per test suite and turns GL errors into test failures.
 * Suite setup records either a skip reason or a failure reason instead of reporting it, and each
 * test's setup then skips or fails on it. Errors arrive through the debug callback or glGetError
 * and gather in one file-wide state, which is emptied before a test and reported after it. Suite
 * teardown releases everything and resets that state.
 */
#include "support/gl_fixture.h"
#include "support/leak_check.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <cstdio>
#include <cstdlib>

namespace test_support {

namespace {

struct Gl_State {
    bool video_started = false;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    std::string skip_reason;     // set when no display could be opened
    std::string failure_reason;  // set when a display exists but no usable context could be made
    int gl_version = 0;
    int glsl_version = 0;
    std::vector<std::string> errors;
};

// Shared by the debug callback and the static fixture functions; destroy_context returns it to
// these defaults.
Gl_State state;

void APIENTRY on_debug_message(GLenum source, GLenum type, GLuint id, GLenum, GLsizei length,
                               const GLchar* message, const void*) {
    // Only GL errors count; shader compiler diagnostics reach the test through compile_compute.
    if (source != GL_DEBUG_SOURCE_API || type != GL_DEBUG_TYPE_ERROR) return;
    // A negative length means the message is null-terminated.
    std::string text = length >= 0 ? std::string(message, static_cast<size_t>(length)) : std::string(message);
    state.errors.push_back("GL error " + std::to_string(id) + ": " + text);
}

// Drains glGetError. Errors the debug output already described are not repeated; the error codes
// count only when it said nothing (a context without debug output).
void collect_gl_errors() {
    std::vector<std::string> codes;
    // Bounded: a lost context can keep reporting GL_CONTEXT_LOST.
    for (int i = 0; i < 32; ++i) {
        // Each call returns and clears one recorded error, so draining takes a loop.
        const GLenum e = glGetError();
        if (e == GL_NO_ERROR) break;
        char text[64];
        std::snprintf(text, sizeof text, "glGetError returned 0x%04x", e);
        codes.emplace_back(text);
    }
    if (state.errors.empty()) state.errors = std::move(codes);
}

// "4.50" or "4.60 - build ..." -> 450 / 460.
int parse_glsl_version(const char* text) {
    // The minor part may have one digit or two: "4.6" gives 400 + 6 * 10 = 460, and "4.60" gives
    // 400 + 60 = 460. Null or unreadable text gives 0, which suite setup rejects as too old.
    int major = 0, minor = 0;
    if (!text || std::sscanf(text, "%d.%d", &major, &minor) != 2) return 0;
    return major * 100 + (minor < 10 ? minor * 10 : minor);
}

// Releases in reverse order of creation: context, window, then SDL. Works from any partly finished
// setup because each step checks what exists.
void destroy_context() {
    if (state.context) SDL_GL_DeleteContext(state.context);
    if (state.window) SDL_DestroyWindow(state.window);
    if (state.video_started) SDL_Quit();
    state = Gl_State{};
}

std::string shader_log(GLuint object, bool is_program) {
    GLint length = 0;
    if (is_program) glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    // GL's log length counts the terminating null while `written` does not, so the final resize
    // drops it. An object without a log gives an empty string.
    std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
    GLsizei written = 0;
    if (length > 0) {
        if (is_program) glGetProgramInfoLog(object, length, &written, text.data());
        else glGetShaderInfoLog(object, length, &written, text.data());
    }
    text.resize(static_cast<size_t>(written));
    return text;
}

}  // namespace

void Gl_Test::SetUpTestSuite() {
    destroy_context();
    // Must come before SDL_Init, or SDL installs its own handlers and Ctrl+C becomes a quit event
    // instead of ending the test program.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        const char* display = std::getenv("DISPLAY");
        state.skip_reason = std::string("no display could be opened (DISPLAY=") + (display ? display : "unset") +
                            "): " + SDL_GetError() + "; run the GL tests through ./test.sh or under Xvfb";
        return;
    }
    state.video_started = true;

    // SDL reads these attributes when it creates the window and context, so they have to be set
    // first.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS,
                        SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG | SDL_GL_CONTEXT_DEBUG_FLAG);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    state.window = SDL_CreateWindow("relvyn-gl-test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 64,
                                    SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!state.window) {
        state.failure_reason = std::string("SDL_CreateWindow failed: ") + SDL_GetError();
        return;
    }
    state.context = SDL_GL_CreateContext(state.window);
    if (!state.context) {
        state.failure_reason = std::string("no OpenGL 4.5 core context: ") + SDL_GetError();
        return;
    }
    // Done as soon as the context exists, so the libraries stay mapped even when a later check
    // rejects the context.
    pin_loaded_libraries();
    if (SDL_GL_MakeCurrent(state.window, state.context) != 0) {
        state.failure_reason = std::string("SDL_GL_MakeCurrent failed: ") + SDL_GetError();
        return;
    }
    state.gl_version = epoxy_gl_version();
    state.glsl_version = parse_glsl_version(reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION)));
    if (!epoxy_is_desktop_gl() || state.gl_version < 45 || state.glsl_version < 450) {
        state.failure_reason = "the context offers GL " + std::to_string(state.gl_version) + " / GLSL " +
                               std::to_string(state.glsl_version) + ", 4.5 core with GLSL 4.50 is needed";
        return;
    }
    glEnable(GL_DEBUG_OUTPUT);
    // Makes the callback run inside the GL call that caused the error, on the same thread. The
    // error list therefore needs no lock and is up to date when the call returns.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(on_debug_message, nullptr);
}

void Gl_Test::TearDownTestSuite() { destroy_context(); }

void Gl_Test::SetUp() {
    if (!state.skip_reason.empty()) GTEST_SKIP() << state.skip_reason;
    ASSERT_TRUE(state.failure_reason.empty()) << state.failure_reason;
    ASSERT_EQ(SDL_GL_MakeCurrent(state.window, state.context), 0) << SDL_GetError();
    // Throws away errors left from before this test so they are not blamed on it. It needs the
    // context made current above, and is bounded like the loop in collect_gl_errors.
    for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
    }
    state.errors.clear();
}

void Gl_Test::TearDown() {
    // GoogleTest calls TearDown even after SetUp skipped or failed, when there may be no context
    // to query.
    if (!state.context) return;
    collect_gl_errors();
    for (const std::string& e : state.errors) ADD_FAILURE() << e;
    state.errors.clear();
}

int Gl_Test::gl_version() { return state.gl_version; }

int Gl_Test::glsl_version() { return state.glsl_version; }

std::string Gl_Test::glsl_version_line() {
    return state.glsl_version >= 460 ? "#version 460 core\n" : "#version 450 core\n";
}

GLuint Gl_Test::compile_compute(std::string_view source, std::string* log) {
    const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
    const GLchar* text = source.data();
    // A string_view need not be null-terminated, so the length is passed explicitly.
    const auto length = static_cast<GLint>(source.size());
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        if (log) *log = shader_log(shader, false);
        glDeleteShader(shader);
        return 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    glLinkProgram(program);
    // An attached shader is only marked for deletion; detaching first lets it go at once. The
    // linked program keeps its own executable.
    glDetachShader(program, shader);
    glDeleteShader(shader);
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        if (log) *log = shader_log(program, true);
        glDeleteProgram(program);
        return 0;
    }
    if (log) log->clear();
    return program;
}

std::vector<std::string> Gl_Test::take_gl_errors() {
    collect_gl_errors();
    std::vector<std::string> errors;
    // Takes the errors out of the shared state, so TearDown does not fail a test that provoked
    // them on purpose.
    errors.swap(state.errors);
    return errors;
}

}  // namespace test_support
