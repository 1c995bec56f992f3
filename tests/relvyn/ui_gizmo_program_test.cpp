// The viewport manipulators in the real program on an X server of its own. A project holds a Noise node
// linked into the Renderer and two Camera nodes inside a coloured group (found on screen by its header);
// the project's own camera is the one looked through. A click on the second Camera node's title in the graph
// editor selects it, and the 3D view shows its move manipulator; the switcher's rotate button shows its
// rotate rings and its move button the arrows again. Pressing the X arrow and dragging 40 pixels lights the
// arrow and moves the node along X, which Ctrl+S saves: the saved node has moved along X by what the view
// camera's rays give for the drag, and the view camera is unchanged. Screenshots are kept as PNG.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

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
#include "qrf/gizmos/geometry.h"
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

using relvyn::Mat4;
using relvyn::Vec3;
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
        // The platform reads the pointer once per frame: a pause, then frames, before the next input.
        usleep(300000);
        frames(r);
    }
    // A press and a release in frames of their own (one frame may otherwise see both and neither).
    void click(Run& r) {
        xdotool(r, {"mousedown", "1"});
        xdotool(r, {"mouseup", "1"});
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

bool dark_border(std::array<int, 3> v) { return v[0] == 20 && v[1] == 20 && v[2] == 20; }

// The 3D view's rectangle: the area inside its one-pixel dark border, found from the column at x 400 and
// the row below its top edge (left edge at x 0).
struct View_Rect {
    bool found = false;
    int x = 0, y = 0, w = 0, h = 0;
};
View_Rect find_view(const Picture& p) {
    View_Rect r;
    int y = 40;
    while (y < p.height && !dark_border(p.at(400, y))) ++y;
    while (y < p.height && dark_border(p.at(400, y))) ++y;
    const int top = y;
    while (y < p.height && !dark_border(p.at(400, y))) ++y;
    int x = 0;
    while (x < p.width && !dark_border(p.at(x, top + 5))) ++x;
    if (y >= p.height || x >= p.width || y - top < 100) return r;
    return {true, 0, top, x, y - top};
}

// The X arrow's red: strong red, little green.
bool x_red(std::array<int, 3> v) { return v[0] > 180 && v[1] < 90 && v[2] < 110; }
bool z_blue(std::array<int, 3> v) { return v[2] > 180 && v[0] < 90 && v[1] < 170; }
struct Spot {
    int n = 0;
    f64 x = 0, y = 0;
};
// Pixels of a colour in the view, away from its corners (the camera gizmo sits at the bottom left).
Spot find_in_view(const Picture& p, const View_Rect& v, const std::function<bool(std::array<int, 3>)>& is) {
    Spot s;
    for (int y = v.y + 150; y < v.y + v.h - 150; ++y)
        for (int x = v.x + 100; x < v.x + v.w - 20; ++x)
            if (is(p.at(x, y))) ++s.n, s.x += x, s.y += y;
    if (s.n) s.x /= s.n, s.y /= s.n;
    return s;
}

TEST_F(Gizmo_Program, ACameraNodeSelectedInTheGraphIsMovedAlongXByItsArrowAndTurnedByItsRings) {
    write_project(30);
    const std::string before_bytes = test_support::read_whole_file(project_path);
    relvyn::Project_Load_Result before = relvyn::load_project_from_bytes({reinterpret_cast<const u8*>(before_bytes.data()), before_bytes.size()});
    ASSERT_TRUE(before.ok);
    const auto written = fs::last_write_time(project_path);
    Run run = start();
    ASSERT_NE(run.window, 0u) << run.program->wait().err;
    const qui::Color c = qui::graph::GROUP_COLORS[3];
    const Picture first = look_until(run, "start", [&](const Picture& p) { return colour_box(p, {c.r, c.g, c.b}).found(); });
    ASSERT_TRUE(first.ok()) << run.program->wait().err;
    const Box header = colour_box(first, {c.r, c.g, c.b});
    const f64 s = f64(header.x1 - header.x0 + 1) / 560.0;  // pixels per graph unit
    // A first press where the pointer rests at start, then a click on the second camera's title.
    click(run);
    move(run, header.x0 + int(std::lround(340 * s)), header.y0 + int(std::lround(68 * s)));
    click(run);

    // Its move manipulator over the rendered terrain (the view's overlay is added by the terrain's last
    // pass, so it shows once the terrain is drawn).
    View_Rect view;
    Spot red;
    const Picture shown = look_until(run, "move_manipulator", [&](const Picture& p) {
        view = find_view(p);
        if (!view.found) return false;
        red = find_in_view(p, view, x_red);
        return red.n > 40;
    });
    ASSERT_TRUE(shown.ok()) << "no move manipulator seen";
    const Spot blue = find_in_view(shown, view, z_blue);
    EXPECT_GT(blue.n, 20) << "the Z arrow";

    // The rotate mode from the switcher (its second button), and the rings.
    move(run, view.x + 42, view.y + 78);
    click(run);
    move(run, view.x + view.w - 60, view.y + 100);
    // The X ring and the Z ring (a camera's ring about Y is not drawn): the Z ring's blue runs round the
    // item, far more of it than the Z arrow had.
    const Picture rings = look_until(run, "rotate_manipulator", [&](const Picture& p) {
        return find_in_view(p, view, z_blue).n > 2 * blue.n && find_in_view(p, view, x_red).n > 40;
    });
    EXPECT_TRUE(rings.ok()) << "no rotate rings seen";
    // Back to the move mode (the switcher's first button) for the drag.
    move(run, view.x + 42, view.y + 46);
    click(run);
    move(run, view.x + view.w - 60, view.y + 100);
    ASSERT_TRUE(look_until(run, "move_again", [&](const Picture& p) { return find_in_view(p, view, x_red).n > 40 && find_in_view(p, view, z_blue).n < 2 * blue.n; }).ok());

    // The item's point and its X axis on screen, from the view camera as the file holds it and the view's
    // size (the same computation the program makes).
    relvyn::nodes::Node_Camera* view_was = before.project->default_camera;
    view_was->node.node.vtable->update(&view_was->node.node);
    const relvyn::Gizmo_View gv = relvyn::gizmo_view(*view_was, true, {view.w, view.h});
    const relvyn::nodes::Node_Camera* was = nullptr;
    for (graph::Node* n : before.project->graph->nodes)
        if (n->id == second_camera) was = graph::node_as<relvyn::nodes::Node_Camera>(n);
    ASSERT_NE(was, nullptr);
    const Vec3 P = was->exposed.position;
    auto ndc = [&](Vec3 q) {
        const Mat4& m = gv.view_projection;
        std::array<f64, 4> cc{};
        for (int r = 0; r < 4; ++r)
            cc[(size_t)r] = m[(size_t)r] * q[0] + m[(size_t)(4 + r)] * q[1] + m[(size_t)(8 + r)] * q[2] + m[(size_t)(12 + r)];
        return std::array<f64, 2>{cc[0] / cc[3], cc[1] / cc[3]};
    };
    auto window_pixel = [&](std::array<f64, 2> n) {
        return std::array<f64, 2>{view.x + (n[0] * 0.5 + 0.5) * view.w, view.y + view.h - (n[1] * 0.5 + 0.5) * view.h};
    };
    const auto p0 = ndc(P), e = ndc({P[0] + 1, P[1], P[2]});
    const auto w0 = window_pixel(p0), w1 = window_pixel(e);
    const f64 ul = std::hypot(w1[0] - w0[0], w1[1] - w0[1]);
    ASSERT_GT(ul, 1e-3);
    // Press on the X axis's line as far out as the middle of the arrow's red pixels (the head, wider than the
    // shaft, holds most of them), then drag 40 pixels to the right in steps.
    const f64 ax = (w1[0] - w0[0]) / ul, ay = (w1[1] - w0[1]) / ul;
    const f64 along = (red.x - w0[0]) * ax + (red.y - w0[1]) * ay;
    const int gx = int(std::lround(w0[0] + along * ax)), gy = int(std::lround(w0[1] + along * ay));
    auto white_near = [&](const Picture& p) {
        int n = 0;
        for (int y = int(w0[1]) - 120; y < int(w0[1]) + 120; ++y)
            for (int x = int(w0[0]) - 120; x < int(w0[0]) + 160; ++x) {
                const auto v = p.at(x, y);
                n += v[0] > 245 && v[1] > 245 && v[2] > 245;
            }
        return n;
    };
    const int white_before = white_near(shown);
    move(run, gx, gy);
    xdotool(run, {"mousedown", "1"});
    for (int dx = 4; dx <= 40; dx += 4) move(run, gx + dx, gy);
    // Two key strokes that change nothing of the drag give the frames that apply the last motion.
    xdotool(run, {"key", "ctrl"});
    xdotool(run, {"key", "ctrl"});
    const Picture dragging = look_until(run, "dragging", [](const Picture&) { return true; });
    EXPECT_GT(white_near(dragging), white_before + 30) << "the grabbed arrow is drawn white";
    xdotool(run, {"mouseup", "1"});
    frames(run, 3);
    EXPECT_TRUE(display.press_key(run.window, "ctrl+s"));
    ASSERT_TRUE(program_screen::wait_for([&] { return fs::last_write_time(project_path) != written; }, 120))
        << test_support::sandbox_logs(*box);

    end(run);
    const std::string logs = test_support::sandbox_logs(*box);
    EXPECT_EQ(logs.find("Could not find technique"), std::string::npos) << logs;

    // The saved node moved along X by what the view camera's rays give for the drag; the view camera stays.
    const std::string bytes = test_support::read_whole_file(project_path);
    relvyn::Project_Load_Result saved = relvyn::load_project_from_bytes({reinterpret_cast<const u8*>(bytes.data()), bytes.size()});
    ASSERT_TRUE(saved.ok) << saved.error;
    auto camera_of = [&](relvyn::Project* p) {
        for (graph::Node* n : p->graph->nodes)
            if (n->id == second_camera) return graph::node_as<relvyn::nodes::Node_Camera>(n);
        return static_cast<relvyn::nodes::Node_Camera*>(nullptr);
    };
    const relvyn::nodes::Node_Camera* now = camera_of(saved.project);
    ASSERT_TRUE(now);
    relvyn::nodes::Node_Camera* view_cam = saved.project->default_camera;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(view_cam->exposed.position[k], view_was->exposed.position[k], 1e-9);
    EXPECT_NEAR(view_cam->exposed.yaw, view_was->exposed.yaw, 1e-9);
    EXPECT_NEAR(view_cam->exposed.pitch, view_was->exposed.pitch, 1e-9);

    // The axis drag of the view's geometry: the item's screen point plus the 40 pixels, projected onto the
    // X axis's screen line, cast as a ray and cut with the plane y = P.y.
    namespace gz = qrf::gizmos;
    gz::gizmo_camera = gv.camera;
    const std::array<f64, 2> u{e[0] - p0[0], e[1] - p0[1]};
    const f64 k = (2 * 40.0 / view.w) * u[0] / (u[0] * u[0] + u[1] * u[1]);
    const std::array<f64, 2> T{p0[0] + u[0] * k, p0[1] + u[1] * k};
    const Vec3 r = gz::get_ray_direction(T[0], T[1], view.w, view.h, gv.camera);
    const Vec3 o = gz::get_ray_origin(T[0], T[1]);
    ASSERT_NE(r[1], 0);
    const f64 t = (P[1] - o[1]) / r[1];
    const f64 want_x = o[0] + r[0] * t;
    EXPECT_NEAR(now->exposed.position[0], want_x, 1e-6);
    EXPECT_GT(std::abs(now->exposed.position[0] - P[0]), 0.1);
    EXPECT_NEAR(now->exposed.position[1], P[1], 1e-6);
    EXPECT_NEAR(now->exposed.position[2], P[2], 1e-6);
    gz::gizmo_camera = {};
    relvyn::delete_project(saved.project);
    relvyn::delete_project(before.project);
}

}  // namespace
