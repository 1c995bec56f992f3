#pragma once
// A GoogleTest fixture that runs each test with a current OpenGL 4.5 core, forward-compatible context.
//
// The context belongs to a hidden SDL window that is created once per test suite and made current
// before every test. GL calls go through libepoxy, which resolves them from the GL library SDL made the
// context with. When no display can be opened at all (no X server) the tests are skipped with a message
// saying so; any other failure to get a 4.5 core context fails them. The context is a debug context:
// GL errors reported through its debug output during a test fail that test.
//
//     class Compute : public test_support::Gl_Test {};
//     TEST_F(Compute, Writes) { GLuint p = compile_compute(src, &log); ... }
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <string>
#include <string_view>
#include <vector>

namespace test_support {

class Gl_Test : public ::testing::Test {
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

protected:
    void SetUp() override;
    void TearDown() override;

    // The context's GL version as major * 10 + minor (45 for 4.5).
    static int gl_version();
    // The highest GLSL version the context accepts, as in "#version" lines (450 for 4.50).
    static int glsl_version();
    // "#version 460 core\n" when the context offers GLSL 4.60, else "#version 450 core\n".
    static std::string glsl_version_line();

    // Compiles one compute shader and links it into a program. Returns the program, or 0 with the
    // compiler's or linker's log in *log.
    static GLuint compile_compute(std::string_view source, std::string* log);

    // Error messages the debug output reported since the test began; cleared by the call.
    static std::vector<std::string> take_gl_errors();
};

}  // namespace test_support
