#pragma once
// What the program runs that look at the 3D view share: a private X server, a sandbox whose settings keep
// the viewport at its lowest quality and play the project from the start (so the program never idles and
// goes on drawing while a graph or a model file is still being worked on), a project file written from a
// graph built here, the program started on it, and screenshots taken after frames it drew until one
// shows what the test waits for.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "core/core.h"
#include "graph/graph.h"
#include "program_screen.h"
#include "qse/qse.h"
#include "relvyn/app/app.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "support/program_run.h"
#include "support/program_window.h"
#include "support/x_display.h"

namespace viewport_run {

using program_screen::Picture;

inline int brightness(std::array<int, 3> a) { return a[0] + a[1] + a[2]; }
inline bool near(std::array<int, 3> a, std::array<int, 3> b, int tolerance) {
    return std::abs(a[0] - b[0]) <= tolerance && std::abs(a[1] - b[1]) <= tolerance && std::abs(a[2] - b[2]) <= tolerance;
}

class Viewport_Run_Test : public ::testing::Test {
protected:
    explicit Viewport_Run_Test(std::string area) : output((std::filesystem::path(RELVYN_BINARY_DIR "/test_output") / area).string()) {}

    void SetUp() override {
        relvyn::nodes::register_node_types(&registry);
        relvyn::project_environment() = relvyn::Project_Environment{};
        relvyn::project_environment().registry = &registry;
        ASSERT_TRUE(display.ready()) << display.failure();
        box = std::make_unique<test_support::Program_Sandbox>(RELVYN_PROGRAM);
        ASSERT_TRUE(box->ready());
        box->set_env("DISPLAY", display.name());
        std::filesystem::create_directories(output);
        project_path = box->work_dir + "/scene.relvyn";
        std::ofstream(box->app_dir + "/config.ini")
            << "[General]\nshow_startup = false\nversion = " << relvyn::version_string()
            << "\nplay_on_load = true\n\n[Viewport Render Quality]\nShadows_resolution = _1024m\n"
               "Heightmap_resolution = _1024m\nPreset_Level = Low\n";
    }
    void TearDown() override {
        relvyn::project_environment() = relvyn::Project_Environment{};
        graph::registry_fini(&registry);
        core::free_all_temp();
    }

    template <class T>
    T* add(relvyn::Project* p) {
        T* n = graph::new_node<T>(&registry);
        graph::add_node_without_selecting(p->graph, &n->node.node);
        return n;
    }
    void link(graph::Node* from, usize output_pin, graph::Node* to, usize input_pin) {
        ASSERT_TRUE(graph::link_pin(&registry, from->outputs[output_pin], to->inputs[input_pin]).ok);
    }
    // Writes the project as the program's file and deletes it.
    void write(relvyn::Project* p) {
        qse::Writer w = qse::make_writer(core::heap_allocator());
        relvyn::serialize_project(&w, p);
        const std::span<const u8> bytes = qse::writer_bytes(&w);
        std::ofstream(project_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        qse::destroy_writer(&w);
        relvyn::delete_project(p);
    }

    struct Run {
        std::unique_ptr<test_support::Running_Program> program;
        unsigned long window = 0;
        std::unique_ptr<test_support::Window_Drawn> drawn;
    };
    Run start() {
        test_support::Window_Changes changes(display);
        EXPECT_TRUE(changes.ready());
        Run r;
        r.program = box->start({"--empty", project_path}, 900);
        for (;;) {
            const auto windows = display.find_windows(test_support::PROGRAM_WINDOW_NAME);
            if (!windows.empty()) r.window = windows.front();
            if (r.window != 0 || r.program->ended() || !changes.wait(r.program->end_fd(), 240)) break;
        }
        if (r.window) {
            r.drawn = std::make_unique<test_support::Window_Drawn>(display, r.window);
            EXPECT_TRUE(r.drawn->ready()) << "no Damage extension on the private X server";
        }
        return r;
    }
    // Screenshots (kept as <name>.png) after frames drawn until `shown` holds; empty after `minutes` or
    // when the program ended. A frame that does not come within 10 s is not waited for further: the
    // window is looked at again.
    Picture look_until(Run& r, const std::string& name, const std::function<bool(const Picture&)>& shown, int minutes = 6) {
        const std::string path = output + "/" + name + ".png";
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(minutes);
        for (;;) {
            Picture pic = display.screenshot(r.window, path) ? program_screen::read_png(path) : Picture{};
            if (pic.ok() && shown(pic)) return pic;
            const f64 left = std::chrono::duration<f64>(give_up - std::chrono::steady_clock::now()).count();
            if (left <= 0 || r.program->ended() || !r.drawn->ready()) return {};
            r.drawn->wait(r.program->end_fd(), std::min(left, 10.0));
        }
    }
    void frames(Run& r, int n) {
        for (int i = 0; i < n; ++i) r.drawn->wait(r.program->end_fd(), 10);
    }
    void end(Run& r) {
        r.program->signal(SIGTERM);
        const test_support::Program_Result& result = r.program->wait();
        EXPECT_EQ(result.exit_code, 0) << result.err;
    }

    graph::Registry registry;
    test_support::Private_Display display;
    std::unique_ptr<test_support::Program_Sandbox> box;
    std::string output;
    std::string project_path;
};

}  // namespace viewport_run
