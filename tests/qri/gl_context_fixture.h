#pragma once
// The fixture of the OpenGL backend tests: a hidden SDL window made as the application makes it for
// "qri-gl" (4.5 core, forward-compatible, no-error), a task system, the program's file system with the
// mounts "sys", "mem", "home" and "exe" over a temporary folder, and a render context started on the
// backend with the application's shader folders. Helpers build technique programs and run frames.
#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/leak_check.h"
#include "qio/qio.h"
#include "qri/backend_gl.h"
#include "qri/context.h"
#include "qri/technique.h"
#include "qts/qts.h"
#include "shader_test_util.h"

namespace gl_test {

using shader_test::Technique_Ptr;
using shader_test::run_technique;

inline std::string make_temp_folder() {
    char pattern[] = "/tmp/relvyn-gl45-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? std::string(made) : std::string();
}

class Gl_Backend : public testing::Test {
protected:
    void SetUp() override {
        folder = make_temp_folder();
        ASSERT_FALSE(folder.empty());
        std::filesystem::create_directories(folder + "/home");
        std::filesystem::create_directories(folder + "/exe");
        ASSERT_TRUE(qts::init(tasks, 1));
        vfs = &qio::global_context();
        ASSERT_TRUE(vfs->mounts.empty()) << "an earlier test left a mount behind";
        auto [sys, sys_ok] = qio::mount(vfs, "sys", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE,
                                        &qio::sys_operations, {});
        ASSERT_TRUE(sys_ok);
        vfs->sys_mount = sys;
        // The built-in shader archive is mounted over the memory mount.
        auto [mem, mem_ok] = qio::mount(vfs, "mem", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE,
                                        &qio::mem_operations, {});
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
        open_window(true);
    }

    void TearDown() override {
        test_support::pin_loaded_libraries();  // before the window system lets its libraries go
        stop();
        if (window) SDL_DestroyWindow(window);
        if (video) SDL_Quit();
        if (vfs) qio::fini(vfs);
        qts::fini(tasks);
        core::free_all_temp();
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }

    // The window the application makes for "qri-gl" (the no-error flag can be left out so that a test
    // can provoke a GL error).
    void open_window(bool no_error) {
        if (window) SDL_DestroyWindow(window);
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_NO_ERROR, no_error ? 1 : 0);
        window = SDL_CreateWindow("relvyn-gl45-test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 48,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
        ASSERT_NE(window, nullptr) << SDL_GetError();
    }

    // Starts the render context on "qri-gl" and runs frames until the programs of its debug items are
    // built, so that a test starts from frames that carry nothing of the context's own.
    bool start(std::map<std::string, std::string> dictionary = {}, bool debug = true) {
        ctx = std::make_unique<qri::Context>();
        qri::Backend_Options options;
        options.debug = debug;
        options.window = window;
        options.qts_ctx = &tasks;
        options.qio_ctx = vfs;
        options.dictionary = std::move(dictionary);
        bool ok = qri::init(ctx.get(), "qri-gl", qri_test::module_folders(), qri_test::technique_folders(), options);
        if (!ok) {
            ctx.reset();
            return false;
        }
        test_support::pin_loaded_libraries();
        for (int frame = 0; frame < 2000 && !debug_programs_ready(); frame++) {
            qri::execute(ctx.get());
            if (frame > 50) SDL_Delay(1);
        }
        EXPECT_TRUE(debug_programs_ready());
        qri::execute(ctx.get());
        return true;
    }

    bool debug_programs_ready() {
        bool ready = true;
        for (auto& row : ctx->debug.programs)
            for (qri::Technique_Program* tp : row) ready = qri::technique_program_evaluate(ctx.get(), *tp).ready && ready;
        return ready;
    }

    // The names of the program-binary cache's entries.
    static std::set<std::string> cache_entries() {
        std::set<std::string> names;
        auto [entries, listed] = qio::list_directory("gl://");
        if (listed)
            for (const qio::Ent& e : entries) names.insert(e.name);
        qio::ents_free(entries);
        return names;
    }
    static std::vector<std::string> added(const std::set<std::string>& before, const std::set<std::string>& after) {
        std::vector<std::string> out;
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(out));
        return out;
    }

    void stop() {
        techniques.clear();
        if (ctx) qri::fini(ctx.get());
        ctx.reset();
    }

    qri::GL_Context* gl() { return static_cast<qri::GL_Context*>(ctx->backend_ctx); }

    qri::Technique_Program& program_of(std::string_view text) {
        techniques.push_back(run_technique(text));
        EXPECT_TRUE(techniques.back());
        qri::Technique& t = *techniques.back();
        EXPECT_TRUE(qri::technique_compile(t, {}));
        qri::Technique_Program* found = nullptr;
        t.configurations.visit([&](const std::string&, qri::Technique_Configuration& c) {
            if (!found && !c.programs.empty()) found = c.programs[0].get();
        });
        return *found;
    }

    // Runs frames until the program is ready (the program) or its build failed (null).
    qri::Program* build(qri::Technique_Program& tp) {
        for (int frame = 0; frame < 2000; frame++) {
            qri::Program_Evaluation e = qri::technique_program_evaluate(ctx.get(), tp);
            if (e.ready) return e.program;
            if (tp.pending_failed) return nullptr;
            qri::execute(ctx.get());
            if (frame > 50) SDL_Delay(1);
        }
        ADD_FAILURE() << "the build did not finish";
        return nullptr;
    }

    std::string folder;
    qts::Context tasks;
    qio::Context* vfs = nullptr;
    bool video = false;
    SDL_Window* window = nullptr;
    std::unique_ptr<qri::Context> ctx;
    std::vector<Technique_Ptr> techniques;
};

}  // namespace gl_test
