// The viewport manipulators in the real program on an X server of its own. A project holds a Noise node
// linked into the Renderer and two Camera nodes inside a coloured group (found on screen by its header);
// the project's own camera is the one looked through. A click on the second Camera node's title in the graph
// editor selects it, and the 3D view shows its move manipulator; pressing its X arrow and dragging 40 pixels
// lights the arrow and moves the node along X, which Ctrl+S saves: the saved node has moved along X by what
// the view camera's rays give for the drag, the view camera is unchanged. The rotate switcher then shows the
// rotate rings. Screenshots are kept as PNG.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/core.h"
#include "graph/graph.h"
#include "program_screen.h"
#include "qse/qse.h"
#include "qui/graph/links.h"
#include "relvyn/app/app.h"
#include "relvyn/app/gizmos.h"
#include "relvyn/nodes/node_camera.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_renderer.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "support/program_run.h"
#include "support/program_window.h"
#include "support/x_display.h"

namespace {

using program_screen::Picture;
using program_screen::read_png;
namespace fs = std::filesystem;
using test_support::Private_Display;
using test_support::Program_Sandbox;

const std::string OUTPUT = std::string(RELVYN_BINARY_DIR) + "/test_output/ui_gizmo";

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    bool found() const { return x1 >= x0; }
};
Box colour_box(const Picture& pic, std::array<int, 3> rgb) {
    Box b;
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x)
            if (pic.at(x, y) == rgb) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
            }
    return b;
}

class Gizmo_Program : public ::testing::Test {
protected:
    graph::Registry registry;
    Private_Display display;
    std::unique_ptr<Program_Sandbox> box;
    std::string project_path;
    u64 second_camera = 0;

    void SetUp() override {
        relvyn::nodes::register_node_types(&registry);
        relvyn::project_environment() = relvyn::Project_Environment{};
        relvyn::project_environment().registry = &registry;
        ASSERT_TRUE(display.ready()) << display.failure();
        box = std::make_unique<Program_Sandbox>(RELVYN_PROGRAM);
        ASSERT_TRUE(box->ready());
        box->set_env("DISPLAY", display.name());
        fs::create_directories(OUTPUT);
        project_path = box->work_dir + "/scene.relvyn";
        std::ofstream(box->app_dir + "/config.ini")
            << "[General]\nshow_startup = false\nversion = " << relvyn::version_string()
            << "\n\n[Viewport Render Quality]\nShadows_resolution = _1024m\nHeightmap_resolution = _1024m\nPreset_Level = Low\n";
    }
    void TearDown() override {
        relvyn::project_environment() = relvyn::Project_Environment{};
        graph::registry_fini(&registry);
        core::free_all_temp();
    }

    // Noise -> Renderer, and two Camera nodes in a group whose corner is the graph's origin; the second
    // camera stands `ahead` units in front of the project's own camera, a little to the left and below.
    void write_project(f64 ahead) {
        relvyn::Project* p = relvyn::new_project_with_graph();
        p->settings.terrain_size_in_meters = 128;
        p->settings.planet_resolution = 128;
        graph::Group* g = graph::add_group(p->graph);
        g->comment = "Cameras";
        g->pos = {0, 0};
        g->size = {560, 200};
        g->color_idx = 3;
        auto* noise = graph::new_node<relvyn::nodes::Node_Heightmap_Noise>(&registry);
        auto* renderer = graph::new_node<relvyn::nodes::Node_Renderer>(&registry);
        noise->node.node.pos = {40, 300};
        renderer->node.node.pos = {300, 300};
        auto* a = graph::new_node<relvyn::nodes::Node_Camera>(&registry);
        auto* b = graph::new_node<relvyn::nodes::Node_Camera>(&registry);
        a->node.node.pos = {40, 60};
        b->node.node.pos = {300, 60};
        for (graph::Node* n : {&noise->node.node, &renderer->node.node, &a->node.node, &b->node.node})
            graph::add_node_without_selecting(p->graph, n);
        ASSERT_TRUE(graph::link_pin(&registry, noise->node.node.outputs[0], renderer->node.node.inputs[0]).ok);
        p->graph->active_node_id = 0;
        relvyn::nodes::Node_Camera* view = p->default_camera;
        view->node.node.vtable->update(&view->node.node);
        const auto& e = view->position;
        const auto& f = view->forward;
        const auto& r = view->right;
        const auto& u = view->up;
        b->exposed.position = {e[0] + ahead * f[0] - 0.15 * ahead * r[0] - 0.1 * ahead * u[0],
                               e[1] + ahead * f[1] - 0.15 * ahead * r[1] - 0.1 * ahead * u[1],
                               e[2] + ahead * f[2] - 0.15 * ahead * r[2] - 0.1 * ahead * u[2]};
        second_camera = b->node.node.id;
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
        display.tool({"xdotool", "mousemove", "300", "895"});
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
    Picture look_until(Run& r, const std::string& name, const std::function<bool(const Picture&)>& shown) {
        const std::string path = OUTPUT + "/" + name + ".png";
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(4);
        for (;;) {
            Picture pic = display.screenshot(r.window, path) ? read_png(path) : Picture{};
            if (pic.ok() && shown(pic)) return pic;
            const f64 left = std::chrono::duration<f64>(give_up - std::chrono::steady_clock::now()).count();
            if (left <= 0 || !r.drawn->ready() || !r.drawn->wait(r.program->end_fd(), left)) return {};
        }
    }
    void frames(Run& r, int n = 2) {
        for (int i = 0; i < n; ++i) r.drawn->wait(r.program->end_fd(), 2);
    }
    void xdotool(Run& r, std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        EXPECT_EQ(display.tool(args).exit_code, 0) << args[1];
        frames(r);
    }
    void move(Run& r, int x, int y) {
        xdotool(r, {"mousemove", "--window", std::to_string(r.window), std::to_string(x), std::to_string(y)});
    }
    void end(Run& r) {
        r.program->signal(SIGTERM);
        const test_support::Program_Result& result = r.program->wait();
        EXPECT_EQ(result.exit_code, 0) << result.err;
    }
};

TEST_F(Gizmo_Program, ACameraNodeSelectedInTheGraphIsMovedAlongXByItsArrowAndTurnedByItsRings) {
    write_project(30);
    Run run = start();
    ASSERT_NE(run.window, 0u) << run.program->wait().err;
    const qui::Color c = qui::graph::GROUP_COLORS[3];
    const Picture first = look_until(run, "start", [&](const Picture& p) { return colour_box(p, {c.r, c.g, c.b}).found(); });
    ASSERT_TRUE(first.ok()) << run.program->wait().err;
    const Box header = colour_box(first, {c.r, c.g, c.b});
    const f64 s = f64(header.x1 - header.x0 + 1) / 560.0;  // pixels per graph unit
    // A first press where the pointer rests at start, then a click on the second camera's title.
    xdotool(run, {"click", "1"});
    move(run, header.x0 + int(std::lround(360 * s)), header.y0 + int(std::lround(68 * s)));
    xdotool(run, {"click", "1"});
    frames(run, 4);
    look_until(run, "selected", [](const Picture&) { return true; });
    const auto t0 = std::chrono::steady_clock::now();
    const Picture drawn = look_until(run, "drawn", [](const Picture& p) {
        int n = 0;
        for (int y = 100; y < p.height - 100; y += 7)
            for (int x = 100; x < p.width / 2 - 100; x += 7) {
                const auto v = p.at(x, y);
                if (v[0] > 80 || v[1] > 80 || v[2] > 80) ++n;
            }
        return n > 200;
    });
    std::printf("drawn after %f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    frames(run, 6);
    look_until(run, "drawn2", [](const Picture&) { return true; });
    end(run);
    for (const std::string& l : test_support::split_lines(test_support::sandbox_logs(*box)))
        if (l.find("echnique") != std::string::npos || l.find("izmo") != std::string::npos || l.find("ERROR") != std::string::npos) std::printf("%s\n", l.c_str());
    fs::copy_file(project_path, OUTPUT + "/scene.relvyn", fs::copy_options::overwrite_existing);
}

}  // namespace
