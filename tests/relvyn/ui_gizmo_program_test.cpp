// The viewport manipulators in the real program on an X server of its own. A project holds a Noise node
// linked into the Renderer and two Camera nodes inside a coloured group (found on screen by its outline);
// the project's own camera is the one looked through. A click on the second Camera node's title in the graph
// editor selects it, and the 3D view shows its move manipulator; the switcher's rotate button shows its
// rotate rings and its move button the arrows again. Pressing the X arrow and dragging 40 pixels lights the
// arrow and moves the node along X, which Ctrl+S saves: the saved node has moved along X by what the view
// camera's rays give for the drag, and the view camera is unchanged. Screenshots are kept as PNG.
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

const std::string OUTPUT = std::string(RELVYN_BINARY_DIR "/test_output/ui_gizmo");

// A group's outline in its colour: its two sides are the columns, its bottom edge the row, holding the most
// pixels of that colour. Its top and its header may lie under the graph panel's header strip when the graph
// is taller than the canvas, so the node's place is measured from the bottom edge.
struct Group_Edges {
    int left = -1, right = -1, bottom = -1;
    bool found() const { return left >= 0 && right - left > 100 && bottom >= 0; }
};
Group_Edges group_edges(const Picture& pic, std::array<int, 3> rgb) {
    std::vector<int> columns(size_t(std::max(pic.width, 0)), 0), rows(size_t(std::max(pic.height, 0)), 0);
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x)
            if (pic.at(x, y) == rgb) ++columns[size_t(x)], ++rows[size_t(y)];
    Group_Edges g;
    int a = -1, b = -1;  // the two fullest columns
    for (int x = 0; x < pic.width; ++x) {
        if (a < 0 || columns[size_t(x)] > columns[size_t(a)]) b = a, a = x;
        else if (b < 0 || columns[size_t(x)] > columns[size_t(b)]) b = x;
    }
    int bottom = -1;
    for (int y = 0; y < pic.height; ++y)
        if (bottom < 0 || rows[size_t(y)] > rows[size_t(bottom)]) bottom = y;
    // Sides run at least 20 pixels, the bottom edge at least 100.
    if (a < 0 || b < 0 || columns[size_t(a)] < 20 || columns[size_t(b)] < 20 || rows[size_t(bottom)] < 100) return g;
    g.left = std::min(a, b);
    g.right = std::max(a, b);
    g.bottom = bottom;
    return g;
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
        std::unique_ptr<test_support::Frame_Pointer> pointer;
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
            r.pointer = std::make_unique<test_support::Frame_Pointer>(display, r.window, r.program->end_fd());
        }
        return r;
    }
    // Screenshots after each frame drawn until `shown` holds; an empty picture when `minutes` passed first or
    // the program ended.
    Picture look_until(Run& r, const std::string& name, const std::function<bool(const Picture&)>& shown, int minutes = 4) {
        const std::string path = OUTPUT + "/" + name + ".png";
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(minutes);
        for (;;) {
            Picture pic = display.screenshot(r.window, path) ? read_png(path) : Picture{};
            if (pic.ok() && shown(pic)) return pic;
            const f64 left = std::chrono::duration<f64>(give_up - std::chrono::steady_clock::now()).count();
            if (left <= 0 || !r.drawn->ready() || !r.drawn->wait(r.program->end_fd(), left)) return {};
        }
    }
    // A button pressed or released, then a frame drawn after it (a press acts on what the program found
    // under the pointer in an earlier frame, which the pointer's moves have waited for).
    bool button(Run& r, const char* what) {
        return display.tool({"xdotool", what, "1"}).exit_code == 0 && r.pointer->frames(1);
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
    ASSERT_NE(run.window, 0u) << run.program->stop().err;
    const qui::Color c = qui::graph::GROUP_COLORS[3];
    const Picture first = look_until(run, "start", [&](const Picture& p) { return group_edges(p, {c.r, c.g, c.b}).found(); });
    ASSERT_TRUE(first.ok()) << run.program->stop().err;
    const Group_Edges group = group_edges(first, {c.r, c.g, c.b});
    const f64 s = f64(group.right - group.left + 1) / 560.0;  // pixels per graph unit
    const f64 group_top = group.bottom + 1 - 200 * s;
    // A first click on the status bar, then one on the middle of the second camera's title bar.
    ASSERT_TRUE(run.pointer->click(300, first.height - 5));
    const int title_x = group.left + int(std::lround(340 * s)), title_y = int(std::lround(group_top + 72 * s));
    ASSERT_TRUE(run.pointer->click(title_x, title_y)) << "at " << title_x << ", " << title_y;

    // Its move manipulator over the rendered terrain (the view's overlay is added by the terrain's last
    // pass, so it shows once the terrain is drawn). The terrain's first picture waits for its GL programs,
    // which the software renderer builds slowly: with other program runs beside this one it has taken
    // more than four minutes, so this wait is the longest.
    View_Rect view;
    Spot red;
    const Picture shown = look_until(
        run, "move_manipulator",
        [&](const Picture& p) {
            view = find_view(p);
            if (!view.found) return false;
            red = find_in_view(p, view, x_red);
            return red.n > 40;
        },
        8);
    ASSERT_TRUE(shown.ok()) << "no move manipulator seen";
    const Spot blue = find_in_view(shown, view, z_blue);
    EXPECT_GT(blue.n, 20) << "the Z arrow";

    // The rotate mode from the switcher (its second button), and the rings.
    ASSERT_TRUE(run.pointer->click(view.x + 42, view.y + 78));
    ASSERT_TRUE(run.pointer->move(view.x + view.w - 60, view.y + 100));
    // The X ring and the Z ring (a camera's ring about Y is not drawn): the Z ring's blue runs round the
    // item, far more of it than the Z arrow had.
    const Picture rings = look_until(run, "rotate_manipulator", [&](const Picture& p) {
        return find_in_view(p, view, z_blue).n > 2 * blue.n && find_in_view(p, view, x_red).n > 40;
    });
    EXPECT_TRUE(rings.ok()) << "no rotate rings seen";
    // Back to the move mode (the switcher's first button) for the drag.
    ASSERT_TRUE(run.pointer->click(view.x + 42, view.y + 46));
    ASSERT_TRUE(run.pointer->move(view.x + view.w - 60, view.y + 100));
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
    // Each step waits for a frame begun after it, so the last motion is applied before the picture.
    ASSERT_TRUE(run.pointer->move(gx, gy));
    ASSERT_TRUE(button(run, "mousedown"));
    for (int dx = 8; dx <= 40; dx += 8) ASSERT_TRUE(run.pointer->move(gx + dx, gy));
    const Picture dragging = look_until(run, "dragging", [](const Picture&) { return true; });
    EXPECT_GT(white_near(dragging), white_before + 30) << "the grabbed arrow is drawn white";
    ASSERT_TRUE(button(run, "mouseup"));
    ASSERT_TRUE(run.pointer->frames(2));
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
