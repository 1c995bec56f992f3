#pragma once
// The terrain engine on the machine's OpenGL driver: a render context on "qri-gl" over a hidden SDL
// window (with the file system and task system the backend needs), the in-memory "capture" and
// "render_model" techniques, GL queries of the engine's textures, and GPU buffers filled by the test
// (the vertex data of imported models).
#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "graph/graph.h"
#include "support/leak_check.h"
#include "qio/qio.h"
#include "qri/backend_gl.h"
#include "qri/buffer.h"
#include "qri/command.h"
#include "qri/heap.h"
#include "qri/promise.h"
#include "qri/staging.h"
#include "qts/qts.h"
#include "terrain_fixture.h"

namespace terrain_test {

class TerrainGl : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/relvyn-terrain-gl-XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        folder = made;
        std::filesystem::create_directories(folder + "/home");
        std::filesystem::create_directories(folder + "/exe");
        ASSERT_TRUE(qts::init(tasks, 1));
        vfs = &qio::global_context();
        auto [sys, sys_ok] = qio::mount(vfs, "sys", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::sys_operations, {});
        ASSERT_TRUE(sys_ok);
        vfs->sys_mount = sys;
        auto [mem, mem_ok] = qio::mount(vfs, "mem", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::mem_operations, {});
        ASSERT_TRUE(mem_ok);
        vfs->mem_mount = mem;
        for (const char* name : {"home", "exe"}) {
            auto [m, ok] = qio::mount(vfs, name, qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::path_operations,
                                      qio::Mount_Request::from_string(qio::File_Flag::READ | qio::File_Flag::WRITE,
                                                                      folder + "/" + name));
            ASSERT_TRUE(ok) << name;
        }
        vfs->platform_paths[static_cast<int>(qio::Platform_Path::EXE)] = folder + "/exe";

        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
        video = true;
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_NO_ERROR, 1);
        window = SDL_CreateWindow("relvyn-terrain-gl-test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 48,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
        ASSERT_NE(window, nullptr) << SDL_GetError();

        qri::Backend_Options options;
        options.debug = true;
        options.window = window;
        options.qts_ctx = &tasks;
        options.qio_ctx = vfs;
        ASSERT_TRUE(qri::init(&qri_ctx, "qri-gl", MODULE_FOLDERS, TECHNIQUE_FOLDERS, options));
        started = true;
        test_support::pin_loaded_libraries();  // the driver stays mapped for the leak report
        // The tests' techniques exist only in memory: a reload pass over the shader files would remove them.
        qri::hot_reload_stop(&qri_ctx);
        add_technique(&qri_ctx, "capture", CAPTURE_TMO_COUNT);
        add_technique(&qri_ctx, "render_model", 1);
    }

    void TearDown() override {
        if (started) {
            release_buffers();
            terrain_fini(&tc);
            qri::fini(&qri_ctx);
        }
        if (window) SDL_DestroyWindow(window);
        if (video) SDL_Quit();
        if (vfs) {
            qio::fini(vfs);
            vfs->sys_mount = vfs->mem_mount = nullptr;
        }
        qts::fini(tasks);
        core::free_all_temp();
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }

    void init(u32 size, f32 meters_per_pixel, std::array<i32, 2> viewport) {
        stdout_lines([&] {
            terrain_init(&tc, Terrain_Services{&qri_ctx, nullptr, nullptr}, &graph, {size, size, size}, viewport,
                         meters_per_pixel, 64);
        });
    }

    // Runs frames until everything recorded so far has reached the driver.
    void run_frames() {
        for (int i = 0; i < 3; ++i) qri::execute(&qri_ctx);
    }

    static GLuint name_of(const qri::Texture* t) { return static_cast<GLuint>(t->handle); }

    static GLint level_parameter(const qri::Texture* t, GLint level, GLenum parameter) {
        GLint v = 0;
        glGetTextureLevelParameteriv(name_of(t), level, parameter, &v);
        return v;
    }

    static GLint texture_parameter(const qri::Texture* t, GLenum parameter) {
        GLint v = 0;
        glGetTextureParameteriv(name_of(t), parameter, &v);
        return v;
    }

    void expect_gl_texture(const qri::Texture* t, GLint width, GLint height, GLint levels) {
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(glIsTexture(name_of(t))) << label_of(t);
        EXPECT_EQ(level_parameter(t, 0, GL_TEXTURE_WIDTH), width) << label_of(t);
        EXPECT_EQ(level_parameter(t, 0, GL_TEXTURE_HEIGHT), height) << label_of(t);
        EXPECT_EQ(texture_parameter(t, GL_TEXTURE_IMMUTABLE_LEVELS), levels) << label_of(t);
        EXPECT_EQ(static_cast<GLenum>(level_parameter(t, 0, GL_TEXTURE_INTERNAL_FORMAT)),
                  qri::gl_format_info[static_cast<int>(t->format)].internal_format)
            << label_of(t);
    }

    // Level 0 of a texture as four floats per texel (GL converts every format).
    static std::vector<f32> read_rgba(const qri::Texture* t) {
        std::vector<f32> texels(4u * t->extent[0] * t->extent[1]);
        glGetTextureImage(name_of(t), 0, GL_RGBA, GL_FLOAT, (GLsizei)(texels.size() * 4), texels.data());
        return texels;
    }

    // A buffer of the geometry heap holding `size` bytes of `data`, uploaded and waited for; released by
    // `release_buffers` (at the latest when the test ends).
    qri::Buffer* upload_buffer(const void* data, u64 size) {
        qri::Buffer* b = qri::create_buffer(&qri_ctx, qri::HEAP_GEOMETRY, size);
        EXPECT_NE(b, nullptr);
        buffers.push_back(b);
        qri::Transfer_Memory m = qri::create_buffer_transfer(b);
        EXPECT_NE(m.transfer, nullptr);
        std::memcpy(m.bytes.data(), data, size);
        // A whole-buffer upload with its promise, recorded by hand (the render interface records only
        // texture uploads), then waited for: polling the completed promise lets the frame reclaim both.
        qri_ctx.mutex.lock();
        qri::Promise promise = qri::promise_create_unlocked(&qri_ctx);
        auto* cmd = qri::reserve<qri::Command_Transfer>(&qri_ctx, qri::Command_Kind::UPLOAD, std::source_location::current());
        EXPECT_NE(cmd, nullptr);
        EXPECT_NE(promise, nullptr);
        cmd->transfer = m.transfer;
        cmd->resource = qri::Resource::of(b->heap);
        cmd->region = qri::Resource_Region::of(qri::Heap_Subregion{b->offset, 0, size});
        m.transfer->promise = promise;
        qri_ctx.mutex.unlock();
        qri::Promise_Result r = qri::Promise_Result::PENDING;
        for (int i = 0; i < 100 && r == qri::Promise_Result::PENDING; ++i) {
            qri::execute(&qri_ctx);
            r = qri::promise_poll(promise);
        }
        EXPECT_EQ(r, qri::Promise_Result::READY);
        return b;
    }

    void release_buffers() {
        for (qri::Buffer* b : buffers) qri::destroy_buffer(b);
        buffers.clear();
    }

    std::vector<qri::Buffer*> buffers;
    std::string folder;
    qts::Context tasks;
    qio::Context* vfs = nullptr;
    bool video = false;
    bool started = false;
    SDL_Window* window = nullptr;
    qri::Context qri_ctx;
    Terrain_Context tc;
    graph::Graph_Context graph;
};

}  // namespace terrain_test
