// The program's own shader files (the folder shaders/ that the build packs into the built-in archive):
// every module and technique loads and compiles, and the texture-check techniques have the programs that
// the debug checks take: for each texture kind, programs 0, 1 and 2 of "FOR_F16" and "FOR_F32" read an
// R, RG and RGBA image of 16- and 32-bit floats into one uvec4 storage buffer.
#include <gtest/gtest.h>

#include <filesystem>

#include "qio/qio.h"
#include "shader_test_util.h"

using namespace shader_test;

namespace {

// Mounts the real shader folder under the archive's scheme and loads it afresh for each test.
// SetUp asserts only on the mounts. The outcome of the load goes into loaded and errors, so that
// each test decides what a failed load means for it.
class Shader_Files : public testing::Test {
protected:
    void SetUp() override {
        vfs = &qio::global_context();
        // The context is global to the process, so a mount left by another test would still be in
        // it here.
        ASSERT_TRUE(vfs->mounts.empty()) << "an earlier test left a mount behind";
        auto [sys, sys_ok] = qio::mount(vfs, "sys", qio::Mount_Flag::READ, &qio::sys_operations, {});
        ASSERT_TRUE(sys_ok);
        vfs->sys_mount = sys;
        // The source folder stands in for the archive, which holds exactly its files.
        std::string folder = std::string(RELVYN_SOURCE_DIR "/shaders");
        ASSERT_TRUE(std::filesystem::is_directory(folder));
        auto [m, ok] = qio::mount(vfs, qri::shader_archive_scheme, qio::Mount_Flag::READ, &qio::path_operations,
                                  qio::Mount_Request::from_string(qio::File_Flag::READ, folder));
        ASSERT_TRUE(ok);
        // The capture lasts until SetUp returns and so covers both loads. Its texts are copied
        // into errors because the capture itself is gone by the time a test body runs.
        qri_test::Log_Capture log;
        // Techniques are loaded against the module map, so the modules come first. If they fail,
        // && skips the techniques and their map stays empty.
        loaded = qri::load_shader_modules(modules, qri::shader_archive_scheme, module_paths, {}) &&
                 qri::load_shader_techniques(techniques, modules, qri::shader_archive_scheme, technique_paths, {});
        errors = log.errors();
    }

    void TearDown() override {
        // Runs in the reverse order of SetUp. gtest calls TearDown even after a fatal failure in
        // SetUp, so the global context is finished either way and the next SetUp can expect it
        // without mounts.
        qri::techniques_clear(techniques);
        qri::modules_clear(modules);
        qio::fini(vfs);
        core::free_all_temp();
    }

    qio::Context* vfs = nullptr;
    qri::Module_Map modules;
    qri::Technique_Map techniques;
    bool loaded = false;
    std::vector<std::string> errors;
    std::vector<std::string> module_paths{"simulator/modules", "render/modules", "terrain/modules"};
    // Relative to the mounted folder. Subfolders are loaded too: the checks below expect
    // techniques from render/techniques/debug.
    std::vector<std::string> technique_paths{"simulator/techniques", "render/techniques", "terrain/techniques"};
};

TEST_F(Shader_Files, EveryFileLoadsAndCompiles) {
    EXPECT_TRUE(loaded);
    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty vector.
    EXPECT_TRUE(errors.empty()) << errors.front();
    for (const auto& [name, t] : techniques) {
        t->configurations.visit([&](const std::string& config, const qri::Technique_Configuration& c) {
            // Variant configurations hold one program per specialization, such as the three of the
            // texture checks, so the limit of one applies to general ones alone.
            if (c.kind == qri::Technique_Configuration_Kind::GENERAL) {
                EXPECT_EQ(c.programs.size(), 1u) << name << " " << config;
            }
        });
    }
}

// What differs between the texture kinds. The technique name serves both as the key in the map and
// as the stem of the file name.
struct Texture_Check {
    const char* technique;
    qri::Value_Kind image;
    // Optional like the shader's own local_size, so the two compare directly and a shader without
    // a size fails the comparison.
    std::optional<std::array<u32, 3>> local_size;
};

class Texture_Checks : public Shader_Files, public testing::WithParamInterface<Texture_Check> {};

TEST_P(Texture_Checks, HaveTheProgramsTheChecksTake) {
    ASSERT_TRUE(loaded);
    const Texture_Check& check = GetParam();
    // Checked first because at() throws for a name that is not in the map.
    ASSERT_EQ(techniques.count(check.technique), 1u);
    qri::Technique& t = *techniques.at(check.technique);
    EXPECT_EQ(t.file.name, std::string("qri-resources://render/techniques/debug/") + check.technique + ".glsl");

    const char* configs[] = {"FOR_F16", "FOR_F32"};
    // Indexed by configuration, then by program: formats[1][2] is what program 2 of "FOR_F32" must
    // read, RGBA_F32.
    const qri::Texture_Format formats[2][3] = {
        {qri::Texture_Format::R_F16, qri::Texture_Format::RG_F16, qri::Texture_Format::RGBA_F16},
        {qri::Texture_Format::R_F32, qri::Texture_Format::RG_F32, qri::Texture_Format::RGBA_F32}};
    for (int c = 0; c < 2; c++) {
        qri::Technique_Configuration* config = t.configurations.lookup(configs[c]);
        ASSERT_TRUE(config) << configs[c];
        EXPECT_EQ(config->kind, qri::Technique_Configuration_Kind::VARIANT);
        EXPECT_EQ(config->specialization_names, (std::vector<std::string>{"USE_R", "USE_RG", "USE_RGBA"}));
        // Three specializations give programs 0 to 2, so index 3 is the first for which the lookup
        // must return null.
        EXPECT_FALSE(qri::technique_configuration_get_program(*config, 3));
        for (int i = 0; i < 3; i++) {
            qri::Technique_Program* p = qri::technique_configuration_get_program(*config, (qri::u128)i);
            ASSERT_TRUE(p);
            EXPECT_EQ(p->shaders[0].kind, qri::Shader_Kind::COMPUTE);
            EXPECT_EQ(p->shaders[1].kind, qri::Shader_Kind::NONE);
            EXPECT_EQ(p->shaders[0].local_size, check.local_size);
            // Exactly one image is live: the read-only one of the program's format.
            int live = 0;
            for (const auto& u : p->uniforms) {
                // Uniforms that are inactive in this program stay in its list as padding, so the
                // size of the list says nothing about how many images are live.
                if (u.padding) continue;
                live++;
                EXPECT_EQ(u.definition.properties.kind, check.image);
                EXPECT_EQ(u.definition.properties.format, formats[c][i]);
                ASSERT_TRUE(u.definition.properties.access);
                EXPECT_EQ(u.definition.properties.access->access, qri::VALUE_ACCESS_READ);
            }
            EXPECT_EQ(live, 1);
            ASSERT_EQ(p->storage_buffers.size(), 1u);
            EXPECT_EQ(p->storage_buffers[0].definition.kind, qri::Storage_Buffer_Kind::UVEC4);
            EXPECT_EQ(p->storage_buffers[0].definition.extent, 0);
            EXPECT_FALSE(p->storage_buffers[0].padding);
        }
    }
}

// Runs the test once per entry. The sizes multiply out to 512, 256, 512 and 1 invocations per work
// group.
INSTANTIATE_TEST_SUITE_P(
    All, Texture_Checks,
    testing::Values(Texture_Check{"debug_texture_1d", qri::Value_Kind::IMAGE1D, std::array<u32, 3>{512, 1, 1}},
                    Texture_Check{"debug_texture_2d", qri::Value_Kind::IMAGE2D, std::array<u32, 3>{16, 16, 1}},
                    Texture_Check{"debug_texture_3d", qri::Value_Kind::IMAGE3D, std::array<u32, 3>{8, 8, 8}},
                    // Cube maps are never examined; the programs exist and build, and do nothing.
                    Texture_Check{"debug_texture_cm", qri::Value_Kind::IMAGECM, std::array<u32, 3>{1, 1, 1}}));

}  // namespace
