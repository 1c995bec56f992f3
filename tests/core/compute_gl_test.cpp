// The GL test fixture's context, and a compute shader writing an image that is read back texel by texel.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "support/gl_fixture.h"

namespace {

class Gl_Context : public test_support::Gl_Test {};

TEST_F(Gl_Context, IsForwardCompatibleCoreProfileWithGlsl450) {
    GLint major = 0, minor = 0, profile = 0, flags = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
    EXPECT_GE(major * 10 + minor, 45);
    EXPECT_EQ(gl_version(), major * 10 + minor);
    EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
    EXPECT_TRUE(flags & GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT);
    EXPECT_GE(glsl_version(), 450);

    // The version line never asks for more than the context offers.
    const std::string line = glsl_version_line();
    EXPECT_EQ(line, glsl_version() >= 460 ? "#version 460 core\n" : "#version 450 core\n");

    // A forward-compatible core context rejects the removed fixed-function calls; the fixture's debug
    // output collects the error instead of letting it pass silently.
    glEnable(GL_ALPHA_TEST);
    const std::vector<std::string> errors = take_gl_errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("GL error"), std::string::npos) << errors[0];
}

TEST_F(Gl_Context, CompileComputeReportsTheCompilerLog) {
    std::string log;
    const GLuint program =
        compile_compute(glsl_version_line() + "layout(local_size_x = 1) in;\nvoid main() { undeclared = 1; }\n", &log);
    EXPECT_EQ(program, 0u);
    EXPECT_NE(log.find("undeclared"), std::string::npos) << log;
}

// One image format written by a compute shader: the GLSL store expression over `p` (the texel's
// integer position) and the value the CPU expects back, as bytes of one texel.
struct Image_Case {
    const char* name;
    GLenum internal_format;
    const char* glsl_format;
    const char* store;
    GLenum read_format;
    GLenum read_type;
    size_t texel_size;
    void (*expected)(int x, int y, unsigned char* texel);

    friend void PrintTo(const Image_Case& c, std::ostream* os) { *os << c.name; }
};

// Every value is exactly representable, so the read-back must match bit for bit.
void expect_r32f(int x, int y, unsigned char* texel) {
    const float v = static_cast<float>((x * 7 + y * 13) & 63) + static_cast<float>(y) * 0.5f - 20.0f;
    std::memcpy(texel, &v, sizeof v);
}

void expect_rgba8(int x, int y, unsigned char* texel) {
    texel[0] = static_cast<unsigned char>(x * 4);
    texel[1] = static_cast<unsigned char>(y * 4);
    texel[2] = static_cast<unsigned char>((x ^ y) * 3);
    texel[3] = 255;
}

const Image_Case image_cases[] = {
    {"r32f", GL_R32F, "r32f", "vec4(float((p.x * 7 + p.y * 13) & 63) + float(p.y) * 0.5 - 20.0)", GL_RED,
     GL_FLOAT, 4, expect_r32f},
    {"rgba8", GL_RGBA8, "rgba8", "vec4(float(p.x * 4), float(p.y * 4), float((p.x ^ p.y) * 3), 255.0) / 255.0",
     GL_RGBA, GL_UNSIGNED_BYTE, 4, expect_rgba8},
};

class Compute_Image : public test_support::Gl_Test, public ::testing::WithParamInterface<Image_Case> {};

TEST_P(Compute_Image, WritesEveryTexel) {
    constexpr int size = 64;
    const Image_Case& c = GetParam();
    const std::string source = glsl_version_line() +
                               "layout(local_size_x = 8, local_size_y = 8) in;\n"
                               "layout(" + c.glsl_format + ", binding = 0) uniform writeonly image2D target;\n"
                               "void main() {\n"
                               "    ivec2 p = ivec2(gl_GlobalInvocationID.xy);\n"
                               "    imageStore(target, p, " + c.store + ");\n"
                               "}\n";
    std::string log;
    const GLuint program = compile_compute(source, &log);
    ASSERT_NE(program, 0u) << log;

    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, c.internal_format, size, size);
    glBindImageTexture(0, texture, 0, GL_FALSE, 0, GL_WRITE_ONLY, c.internal_format);
    glUseProgram(program);
    glDispatchCompute(size / 8, size / 8, 1);
    glMemoryBarrier(GL_TEXTURE_UPDATE_BARRIER_BIT);

    std::vector<unsigned char> pixels(size * size * c.texel_size, 0xcd);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, c.read_format, c.read_type, pixels.data());

    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
    glDeleteTextures(1, &texture);
    glDeleteProgram(program);

    int mismatches = 0;
    unsigned char expected[16];
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            c.expected(x, y, expected);
            const unsigned char* got = &pixels[(static_cast<size_t>(y) * size + x) * c.texel_size];
            if (std::memcmp(got, expected, c.texel_size) != 0 && ++mismatches <= 5)
                ADD_FAILURE() << c.name << " texel (" << x << ", " << y << ") differs from the formula";
        }
    }
    EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, Compute_Image, ::testing::ValuesIn(image_cases),
                         [](const ::testing::TestParamInfo<Image_Case>& info) { return std::string(info.param.name); });

}  // namespace
