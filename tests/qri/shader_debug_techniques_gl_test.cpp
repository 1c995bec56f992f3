// The texture-check techniques on a real GL driver: every program of the four techniques compiles
// behind a prelude that declares its registers and storage buffer the way the program layout gives
// them, and the 2D checks count NaN and infinite texels as the debug items read them.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "shader_test_util.h"
#include "support/gl_fixture.h"

using namespace shader_test;

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const char* image_format(qri::Texture_Format f) {
    switch (f) {
    case qri::Texture_Format::R_F16: return "r16f";
    case qri::Texture_Format::RG_F16: return "rg16f";
    case qri::Texture_Format::RGBA_F16: return "rgba16f";
    case qri::Texture_Format::R_F32: return "r32f";
    case qri::Texture_Format::RG_F32: return "rg32f";
    case qri::Texture_Format::RGBA_F32: return "rgba32f";
    default: return "?";
    }
}

const char* image_type(qri::Value_Kind k) {
    switch (k) {
    case qri::Value_Kind::IMAGE1D: return "image1D";
    case qri::Value_Kind::IMAGE2D: return "image2D";
    case qri::Value_Kind::IMAGE3D: return "image3D";
    case qri::Value_Kind::IMAGECM: return "imageCube";
    default: return "?";
    }
}

// The program's registers (images only in these techniques), their accessors and the storage buffer,
// then the program's own source.
std::string full_source(const qri::Technique_Program& tp, const std::string& version_line) {
    qri::Program program;
    qri::program_init(&program, tp);
    qri::program_finalize(&program);
    std::string s = version_line;
    const auto& ls = *program.local_size;
    s += "layout(local_size_x = " + std::to_string(ls[0]) + ", local_size_y = " + std::to_string(ls[1]) +
         ", local_size_z = " + std::to_string(ls[2]) + ") in;\n";
    for (usize r = 0; r < program.registers.size(); r++) {
        const qri::Value_Properties& p = program.registers[r].properties;
        s += "layout(location = " + std::to_string(r) + ", " + image_format(*p.format) + ") restrict readonly uniform " +
             image_type(p.kind) + " u_reg" + std::to_string(r) + ";\n";
    }
    for (const qri::Uniform& u : program.uniforms)
        if (u.register_ >= 0) s += "#define " + u.name + " (u_reg" + std::to_string(u.register_) + ")\n";
    s += "layout(std430, binding = 0) buffer buffer_0 { uvec4 b_reg0; };\n#define b_counts b_reg0\n";
    s += program.shaders[0].source;
    qri::program_fini(&program);
    return s;
}

class Debug_Techniques : public test_support::Gl_Test {
protected:
    void SetUp() override {
        Gl_Test::SetUp();
        if (IsSkipped()) return;
        for (const char* kind : {"1d", "2d", "3d", "cm"}) {
            std::string name = std::string("debug_texture_") + kind;
            std::string path = (std::filesystem::path(RELVYN_SOURCE_DIR "/shaders/render/techniques/debug") / (std::string(name) + ".glsl")).string();
            Technique_Ptr t = run_technique(read_file(path), path);
            ASSERT_TRUE(t) << path;
            ASSERT_TRUE(qri::technique_compile(*t, {}));
            techniques.push_back(std::move(t));
        }
    }

    qri::Technique_Program& program(int kind, const char* config, int i) {
        return *qri::technique_configuration_get_program(*techniques[kind]->configurations.lookup(config), i);
    }

    // Runs the 2D check of `config` program `i` over a 4 x 4 texture of `format` holding `texels`
    // (4 floats per texel, uploaded as RGBA floats) and returns the two counters.
    std::pair<u32, u32> run_2d(const char* config, int i, GLenum format, const std::vector<float>& texels) {
        std::string log;
        GLuint prog = compile_compute(full_source(program(1, config, i), glsl_version_line()), &log);
        EXPECT_NE(prog, 0u) << log;
        GLuint tex;
        glCreateTextures(GL_TEXTURE_2D, 1, &tex);
        glTextureStorage2D(tex, 1, format, 4, 4);
        glTextureSubImage2D(tex, 0, 0, 0, 4, 4, GL_RGBA, GL_FLOAT, texels.data());
        GLuint buf;
        glCreateBuffers(1, &buf);
        u32 zero[4] = {};
        glNamedBufferStorage(buf, 16, zero, GL_MAP_READ_BIT);
        glUseProgram(prog);
        glBindImageTexture(0, tex, 0, GL_FALSE, 0, GL_READ_ONLY, format);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buf);
        glDispatchCompute(1, 1, 1);
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        u32 counts[4] = {};
        glGetNamedBufferSubData(buf, 0, 16, counts);
        glDeleteBuffers(1, &buf);
        glDeleteTextures(1, &tex);
        glDeleteProgram(prog);
        EXPECT_EQ(counts[2], 0u);
        EXPECT_EQ(counts[3], 0u);
        return {counts[0], counts[1]};
    }

    std::vector<Technique_Ptr> techniques;
};

TEST_F(Debug_Techniques, EveryProgramCompiles) {
    for (int kind = 0; kind < 4; kind++) {
        for (const char* config : {"FOR_F16", "FOR_F32"}) {
            for (int i = 0; i < 3; i++) {
                std::string log;
                GLuint prog = compile_compute(full_source(program(kind, config, i), glsl_version_line()), &log);
                EXPECT_NE(prog, 0u) << techniques[kind]->name << " " << config << " " << i << "\n" << log;
                glDeleteProgram(prog);
            }
        }
    }
    EXPECT_TRUE(take_gl_errors().empty());
}

TEST_F(Debug_Techniques, CountsNaNAndInfiniteTexels) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> texels(16 * 4, 0.5f);
    // R texels: three NaN, two infinite.
    texels[0 * 4] = nan;
    texels[5 * 4] = nan;
    texels[15 * 4] = nan;
    texels[3 * 4] = inf;
    texels[9 * 4] = -inf;
    // Beyond R, only the G and A channels of other texels hold special values.
    texels[1 * 4 + 1] = nan;
    texels[2 * 4 + 3] = inf;
    // A texel with both a NaN and an infinite component counts as NaN only.
    texels[6 * 4 + 1] = inf;
    texels[6 * 4 + 2] = nan;

    EXPECT_EQ(run_2d("FOR_F32", 0, GL_R32F, texels), (std::pair<u32, u32>{3, 2}));
    EXPECT_EQ(run_2d("FOR_F16", 0, GL_R16F, texels), (std::pair<u32, u32>{3, 2}));
    EXPECT_EQ(run_2d("FOR_F32", 1, GL_RG32F, texels), (std::pair<u32, u32>{4, 3}));
    EXPECT_EQ(run_2d("FOR_F32", 2, GL_RGBA32F, texels), (std::pair<u32, u32>{5, 3}));
    std::vector<float> clean(16 * 4, 1.0f);
    EXPECT_EQ(run_2d("FOR_F16", 2, GL_RGBA16F, clean), (std::pair<u32, u32>{0, 0}));
    EXPECT_TRUE(take_gl_errors().empty());
}

}  // namespace
