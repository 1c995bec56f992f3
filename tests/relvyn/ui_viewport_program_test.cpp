// The 3D view in the real program on an X server of its own, with a project of a Noise node linked into
// the Renderer and one Camera node: a left drag in the view orbits the project's own camera, keypad 7
// turns it to the top view, and Ctrl+S saves it, so the saved file's default camera has pitch -90 and yaw
// 0 (read back with the project reader). The screenshots (kept as PNG) show the camera gizmo's discs at the
// view's bottom left and, with the Camera node as the current camera, darker letterbox columns. The strip's
// menus: View > Camera Gizmo clicked off removes the discs, a terrain size chosen in the definition
// menu is saved in the project file, and the definition menu's largest entry, more than the machine holds,
// is refused with a popup while the program goes on and the autosaved edit stays in the recovery file.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/core.h"
#include "graph/graph.h"
#include "qse/qse.h"
#include "relvyn/nodes/node_camera.h"
#include "relvyn/nodes/node_heightmap_dent.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_renderer.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "relvyn/terrain/terrain.h"
#include "qri/device_memory.h"
#include "program_screen.h"
#include "relvyn/app/app.h"
#include "support/program_run.h"
#include "support/program_window.h"
#include "qui/style.h"
#include "support/x_display.h"

namespace {

using program_screen::Picture;
using program_screen::read_png;

namespace fs = std::filesystem;
using test_support::Private_Display;
using test_support::Program_Sandbox;

const std::string OUTPUT = std::string(RELVYN_BINARY_DIR "/test_output/ui_viewport");

bool near(std::array<int, 3> a, std::array<int, 3> b, int tolerance) {
    return std::abs(a[0] - b[0]) <= tolerance && std::abs(a[1] - b[1]) <= tolerance && std::abs(a[2] - b[2]) <= tolerance;
}
int brightness(std::array<int, 3> a) { return a[0] + a[1] + a[2]; }

// A project file as it reads back: its settings and its node count; nothing while it does not read.
struct Saved_Project {
    relvyn::Project_Settings settings;
    usize nodes = 0;
};
std::optional<Saved_Project> read_saved_project(const std::string& path) {
    const std::string bytes = test_support::read_whole_file(path);
    relvyn::Project_Load_Result r =
        relvyn::load_project_from_bytes({reinterpret_cast<const u8*>(bytes.data()), bytes.size()});
    if (!r.ok) return std::nullopt;
    Saved_Project saved{r.project->settings, r.project->graph->nodes.size()};
    relvyn::delete_project(r.project);
    return saved;
}

// The disc colours at full value: "X" (1, 0, 0.24), "Z" (0, 0.54, 1) times 255, truncated.
constexpr std::array<int, 3> X_DISC{255, 0, 61};
constexpr std::array<int, 3> Z_DISC{0, 137, 255};

// The centre of the largest blob of a colour in the left half of the picture (pixels counted on a grid).
struct Spot {
    bool found = false;
    int x = 0, y = 0;
};
Spot find_colour(const Picture& p, std::array<int, 3> colour) {
    i64 n = 0, sx = 0, sy = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width / 2; ++x)
            if (near(p.at(x, y), colour, 6)) ++n, sx += x, sy += y;
    if (n < 20) return {};
    return {true, int(sx / n), int(sy / n)};
}

// The icons' own grey, in which the strip draws its header icons and dropdown arrows (the first two
// headers' icons take the dim accent instead).
constexpr std::array<int, 3> ICON_GREY{137, 146, 151};

// Columns of the icon grey in the band of rows [y0, y1) of the left half, grouped into runs (a gap of more
// than 3 columns ends one): their centres, left to right.
std::vector<int> grey_runs(const Picture& p, int y0, int y1) {
    std::vector<int> out;
    int first = -1, last = -10;
    for (int x = 0; x < p.width / 2; ++x) {
        bool hit = false;
        for (int y = std::max(0, y0); y < std::min(p.height, y1) && !hit; ++y) hit = near(p.at(x, y), ICON_GREY, 8);
        if (!hit) continue;
        if (x - last > 3) {
            if (first >= 0) out.push_back((first + last) / 2);
            first = x;
        }
        last = x;
    }
    if (first >= 0) out.push_back((first + last) / 2);
    return out;
}

class Viewport_Program : public ::testing::Test {
protected:
    graph::Registry registry;
    Private_Display display;
    std::unique_ptr<Program_Sandbox> box;
    std::string project_path;
    u64 camera_id = 0;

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
            << "[General]\nshow_startup = false\nversion = " << relvyn::version_string() << "\n\n[Viewport Render Quality]\nShadows_resolution = _1024m\n"
               "Heightmap_resolution = _1024m\nPreset_Level = Low\n";
    }
    void TearDown() override {
        relvyn::project_environment() = relvyn::Project_Environment{};
        graph::registry_fini(&registry);
        core::free_all_temp();
    }

    // Noise -> Renderer and one Camera node (display resolution 256 x 256) on a small terrain; the current
    // camera is the Camera node when asked, else the project's own. With `dent`, also a Dent node without
    // its warp input, which the graph cannot render.
    void write_project(bool camera_current, bool dent = false) {
        relvyn::Project* p = relvyn::new_project_with_graph();
        p->settings.terrain_size_in_meters = 128;
        p->settings.planet_resolution = 128;
        auto* noise = graph::new_node<relvyn::nodes::Node_Heightmap_Noise>(&registry);
        auto* renderer = graph::new_node<relvyn::nodes::Node_Renderer>(&registry);
        auto* camera = graph::new_node<relvyn::nodes::Node_Camera>(&registry);
        for (graph::Node* n : {&noise->node.node, &renderer->node.node, &camera->node.node})
            graph::add_node_without_selecting(p->graph, n);
        ASSERT_TRUE(graph::link_pin(&registry, noise->node.node.outputs[0], renderer->node.node.inputs[0]).ok);
        camera_id = camera->node.node.id;
        if (dent) graph::add_node_without_selecting(p->graph, &graph::new_node<relvyn::nodes::Node_Heightmap_Dent>(&registry)->node.node);
        if (camera_current) p->current_camera = i64(camera_id);
        write_project_file(p);
    }

    // Writes the project as the program's file and deletes it.
    void write_project_file(relvyn::Project* p) {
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
        // The pointer rests over the status bar before the start: the first press lands there.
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
    // Screenshots after each frame drawn until `shown` holds (kept as <name>.png); empty after six minutes or
    // when the program ended.
    Picture look_until(Run& r, const std::string& name, const std::function<bool(const Picture&)>& shown) {
        const std::string path = OUTPUT + "/" + name + ".png";
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(6);
        for (;;) {
            Picture pic = display.screenshot(r.window, path) ? read_png(path) : Picture{};
            if (pic.ok() && shown(pic)) return pic;
            const f64 left = std::chrono::duration<f64>(give_up - std::chrono::steady_clock::now()).count();
            if (left <= 0 || !r.drawn->ready() || !r.drawn->wait(r.program->end_fd(), left)) return {};
        }
    }
    void next_frame(Run& r) { r.drawn->wait(r.program->end_fd(), 10); }
    void xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        EXPECT_EQ(display.tool(args).exit_code, 0) << args[1];
    }
    void end(Run& r) {
        r.program->signal(SIGTERM);
        const test_support::Program_Result& result = r.program->wait();
        EXPECT_EQ(result.exit_code, 0) << result.err;
    }

    // The strip: the row of the panel's header, below the 38-pixel menu bar and its divider. From the right
    // its grey runs are the resolution's arrow, the definition's arrow, (the quality label has none), the
    // View arrow and the View icon, then the camera header's arrow and icon.
    struct Strip {
        int y0 = 39, y1 = 39, mid = 39;
        int view_x = -1, definition_x = -1;
    };
    Strip strip_of(const Picture& p) {
        Strip s;
        s.y1 = s.y0 + qui::default_style().size(qui::Size_Id::Height);
        s.mid = (s.y0 + s.y1) / 2;
        const std::vector<int> grey = grey_runs(p, s.y0, s.y1);
        if (grey.size() < 6) return s;
        s.view_x = grey[grey.size() - 3];
        s.definition_x = grey[grey.size() - 2];
        return s;
    }
    std::array<int, 3> widget_colour() const {
        const qui::Color c = qui::default_style().color(qui::Color_Id::Widget);
        return {c.r, c.g, c.b};
    }
    // A header's popup: its first row's top is the first pixel below the strip, in the header's column, that
    // turned to the rows' `Widget` colour; -1 when it did not open. The program draws no frames while it
    // idles, and a pointer moved by xdotool does not wake it, so the press that wakes it may be read with
    // the hover of the frame before, and be lost: a menu left closed is pressed again.
    int open_menu(Run& r, test_support::Frame_Pointer& pointer, const Strip& strip, int x, const std::string& name) {
        const Picture closed = look_until(r, name + "_closed", [](const Picture&) { return true; });
        for (int attempt = 0; attempt < 5; ++attempt) {
            EXPECT_TRUE(pointer.click(x, strip.mid));
            pointer.frames(2);
            const Picture p = look_until(r, name, [](const Picture&) { return true; });
            for (int y = strip.y1; p.ok() && y < strip.y1 + 40 && y < p.height; ++y)
                if (p.at(x, y) == widget_colour() && closed.at(x, y) != widget_colour()) return y;
        }
        return -1;
    }
    // Chooses the row under (x, y) of the menu whose first row starts at (x, top); while the menu stays
    // open (its first row's top pixel still in the `Widget` colour), the row is pressed again.
    void choose(Run& r, test_support::Frame_Pointer& pointer, int x, int y, int top, const std::string& name) {
        EXPECT_TRUE(pointer.move(x, y));
        for (int attempt = 0; attempt < 5; ++attempt) {
            xdotool({"mousedown", "1"});
            pointer.frames(2);
            xdotool({"mouseup", "1"});
            pointer.frames(2);
            const Picture p = look_until(r, name, [](const Picture&) { return true; });
            if (!p.ok() || p.at(x, top) != widget_colour()) return;
        }
        ADD_FAILURE() << "the menu stayed open";
    }
};

TEST_F(Viewport_Program, ADragAndKeypad7TurnTheProjectsCameraToTheTopViewWhichIsSaved) {
    write_project(false);
    const auto written = fs::last_write_time(project_path);
    Run run = start();
    ASSERT_NE(run.window, 0u) << run.program->stop().err;
    // The gizmo at the view's bottom left: the "Z" disc above the centre, "X" to one side.
    const Picture first = look_until(run, "gizmo", [](const Picture& p) {
        return find_colour(p, Z_DISC).found && find_colour(p, X_DISC).found;
    });
    ASSERT_TRUE(first.ok()) << run.program->stop().err;
    const Spot z = find_colour(first, Z_DISC);
    EXPECT_LT(z.x, 120) << "at the view's left";

    // One press at the resting place, then a left drag in the view above the gizmo.
    xdotool({"click", "1"});
    next_frame(run);
    const int vx = z.x + 300, vy = z.y - 150;
    xdotool({"mousemove", "--window", std::to_string(run.window), std::to_string(vx), std::to_string(vy)});
    next_frame(run);
    next_frame(run);
    xdotool({"mousedown", "1"});
    next_frame(run);
    xdotool({"mousemove", "--window", std::to_string(run.window), std::to_string(vx + 60), std::to_string(vy + 20)});
    next_frame(run);
    next_frame(run);
    xdotool({"mouseup", "1"});
    next_frame(run);
    const Picture dragged = look_until(run, "dragged", [](const Picture&) { return true; });

    // Keypad 7, and the save once the 0.3 s transition is over (frames keep coming while it runs).
    EXPECT_TRUE(display.press_key(run.window, "KP_7"));
    const auto turned = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - turned < std::chrono::seconds(2)) next_frame(run);
    const Picture top = look_until(run, "top_view", [](const Picture&) { return true; });
    EXPECT_TRUE(display.press_key(run.window, "ctrl+s"));
    ASSERT_TRUE(program_screen::wait_for([&] { return fs::last_write_time(project_path) != written; }, 120))
        << test_support::sandbox_logs(*box);
    end(run);

    const std::string bytes = test_support::read_whole_file(project_path);
    relvyn::Project_Load_Result saved =
        relvyn::load_project_from_bytes({reinterpret_cast<const u8*>(bytes.data()), bytes.size()});
    ASSERT_TRUE(saved.ok) << saved.error;
    ASSERT_NE(saved.project->default_camera, nullptr);
    EXPECT_NEAR(saved.project->default_camera->exposed.pitch, -90, 1e-9);
    EXPECT_NEAR(saved.project->default_camera->exposed.yaw, 0, 1e-9);
    relvyn::delete_project(saved.project);
}

TEST_F(Viewport_Program, TheCurrentCameraNodeShowsDarkerLetterboxColumns) {
    write_project(true);
    Run run = start();
    ASSERT_NE(run.window, 0u) << run.program->stop().err;
    // The view's left edge is x 0; the square content is centred. Along a row above the gizmo, the columns
    // halve what lies under them: a step down in brightness by about a half at the bar's edge.
    int edge = -1;
    const Picture pic = look_until(run, "letterbox", [&](const Picture& p) {
        const Spot z = find_colour(p, Z_DISC);
        if (!z.found) return false;
        const int y = z.y - 100;
        for (int x = 20; x + 20 < p.width / 2; ++x) {
            const int left = brightness(p.at(x - 3, y)), right = brightness(p.at(x + 3, y));
            if (right >= 60 && left * 10 <= right * 6 && left * 10 >= right * 3) {
                edge = x;
                return true;
            }
        }
        return false;
    });
    EXPECT_TRUE(pic.ok()) << "no darker column found";
    EXPECT_GT(edge, 5);
    end(run);
}

// Near-black pixels (the overlays' `Viewport_Widget` fill) in the top 200 rows of the left half.
int dark_pixels(const Picture& p) {
    int n = 0;
    for (int y = 0; y < std::min(200, p.height); ++y)
        for (int x = 0; x < p.width / 2; ++x) n += brightness(p.at(x, y)) <= 12;
    return n;
}

TEST_F(Viewport_Program, AGraphThatCannotRenderShowsTheNoticeInsteadOfTheView) {
    write_project(false, true);
    Run run = start();
    ASSERT_NE(run.window, 0u) << run.program->stop().err;
    // The panel is drawn (the tab strip's accent-free header) but no view: no gizmo discs ever appear while
    // the window keeps drawing frames.
    const Picture pic = look_until(run, "notice", [](const Picture& p) { return brightness(p.at(p.width / 4, p.height / 2)) > 0; });
    ASSERT_TRUE(pic.ok());
    for (int i = 0; i < 5; ++i) next_frame(run);
    const Picture later = look_until(run, "notice_later", [](const Picture&) { return true; });
    EXPECT_FALSE(find_colour(later, Z_DISC).found) << "the 3D view was drawn";
    EXPECT_FALSE(find_colour(later, X_DISC).found);
    end(run);
}

TEST_F(Viewport_Program, ShiftSAddsTheStatisticsBox) {
    write_project(false);
    Run run = start();
    ASSERT_NE(run.window, 0u) << run.program->stop().err;
    const Picture before = look_until(run, "stats_before", [](const Picture& p) { return find_colour(p, Z_DISC).found; });
    ASSERT_TRUE(before.ok()) << run.program->stop().err;
    const int dark = dark_pixels(before);
    EXPECT_TRUE(display.press_key(run.window, "shift+s"));
    const Picture after = look_until(run, "stats", [&](const Picture& p) { return dark_pixels(p) > dark + 1500; });
    EXPECT_TRUE(after.ok()) << "no statistics box appeared";
    for (int i = 0; i < 3; ++i) next_frame(run);
    look_until(run, "stats_later", [](const Picture&) { return true; });
    end(run);
}

TEST_F(Viewport_Program, ViewMenuTurnsTheCameraGizmoOffAndAChosenTerrainSizeIsSaved) {
    // One Noise node that feeds nothing: the view and its gizmo are drawn, and no terrain slows the frames.
    {
        relvyn::Project* p = relvyn::new_project_with_graph();
        p->settings.terrain_size_in_meters = 128;
        p->settings.planet_resolution = 128;
        graph::add_node_without_selecting(p->graph, &graph::new_node<relvyn::nodes::Node_Heightmap_Noise>(&registry)->node.node);
        write_project_file(p);
    }
    // The project plays from the start, so the program never idles and reads the pointer in every frame.
    std::ofstream(box->app_dir + "/config.ini")
        << "[General]\nshow_startup = false\nplay_on_load = true\nversion = " << relvyn::version_string()
        << "\n\n[Viewport Render Quality]\nShadows_resolution = _1024m\nHeightmap_resolution = _1024m\nPreset_Level = Low\n";
    Run run = start();
    ASSERT_NE(run.window, 0u) << run.program->stop().err;
    const Picture first = look_until(run, "menus_gizmo", [](const Picture& p) {
        return find_colour(p, Z_DISC).found && find_colour(p, X_DISC).found;
    });
    ASSERT_TRUE(first.ok()) << run.program->stop().err;
    const int row = qui::default_style().size(qui::Size_Id::Menu_Item_Height);
    const Strip strip = strip_of(first);
    ASSERT_GE(strip.definition_x, 0) << "the strip's headers were not found";

    test_support::Frame_Pointer pointer(display, run.window, run.program->end_fd());
    EXPECT_TRUE(pointer.click(300, first.height - 20));

    // View > Camera Gizmo (the third row): the discs go.
    const int view_top = open_menu(run, pointer, strip, strip.view_x, "menus_view_open");
    ASSERT_GE(view_top, 0) << "the View menu did not open";
    choose(run, pointer, strip.view_x, view_top + 2 * row + row / 2, view_top, "menus_view_chosen");
    const Picture off = look_until(run, "menus_gizmo_off", [](const Picture& p) {
        return !find_colour(p, Z_DISC).found && !find_colour(p, X_DISC).found;
    });
    EXPECT_TRUE(off.ok()) << "the camera gizmo is still drawn";

    // The definition menu of a 128 m terrain: four metres-per-pixel rows (1/32 to 1/4), the separator,
    // then the terrain sizes from 256 m: the second one is 512 m.
    const auto written = fs::last_write_time(project_path);
    const int definition_top = open_menu(run, pointer, strip, strip.definition_x, "menus_definition_open");
    ASSERT_GE(definition_top, 0) << "the definition menu did not open";
    const int separator = 6;  // the separator row's height at UI scale 1
    choose(run, pointer, strip.definition_x, definition_top + 4 * row + separator + row + row / 2, definition_top,
           "menus_size_chosen");
    look_until(run, "menus_size_chosen", [](const Picture&) { return true; });
    i64 size = 0;
    for (int attempt = 0; attempt < 20 && size != 512; ++attempt) {
        EXPECT_TRUE(display.press_key(run.window, "ctrl+s"));
        program_screen::wait_for(
            [&] {
                if (fs::last_write_time(project_path) == written) return false;
                if (const auto saved = read_saved_project(project_path)) size = saved->settings.terrain_size_in_meters;
                return size == 512;
            },
            3);
    }
    EXPECT_EQ(size, 512) << "the chosen terrain size was not saved";
    end(run);
}

// The definition menu's largest entry, after an edit the autosave wrote: 0.03125 m per texel on a 512 m
// terrain, 16384 texels a side for sixteen nodes, more than this machine holds. The estimate refuses it
// before anything is made: a popup says why, the program goes on at 512 texels, the recovery file keeps the
// edit, and a save writes the definition that runs.
TEST_F(Viewport_Program, TheDefinitionMenusLargestEntryIsRefusedWithAMessageAndTheAutosavedEditIsKept) {
    const relvyn::terrain::Terrain_Definition largest{512, 0.03125, 128};
    // Noise nodes that feed nothing, on the 512 m terrain at 512 texels.
    const auto project_of = [&](int nodes) {
        relvyn::Project* p = relvyn::new_project_with_graph();
        p->settings.terrain_size_in_meters = 512;
        p->settings.meters_per_pixel = 1;
        p->settings.planet_resolution = 128;
        for (int i = 0; i < nodes; ++i) {
            graph::Node* n = &graph::new_node<relvyn::nodes::Node_Heightmap_Noise>(&registry)->node.node;
            n->pos = {f64(i % 4) * 220.0, f64(i / 4) * 120.0};
            graph::add_node_without_selecting(p->graph, n);
        }
        return p;
    };
    // A machine that could hold the sixteen nodes after the edit would be made to allocate them: not this
    // test's case.
    {
        relvyn::Project* sixteen = project_of(16);
        const relvyn::terrain::Definition_Fit fit = relvyn::terrain::definition_fit(
            relvyn::terrain::terrain_definition_bytes(relvyn::terrain::definition_sizes(largest, {1920, 1080}),
                                                      sixteen->graph),
            0, 0, qri::cpu_renderer_memory(qri::meminfo_available_bytes(test_support::read_whole_file("/proc/meminfo")), {}, {}));
        relvyn::delete_project(sixteen);
        if (fit.fits) GTEST_SKIP() << "this machine could hold " << fit.needed << " bytes";
    }
    // Eight nodes; the edit pastes a copy of them.
    {
        relvyn::Project* p = project_of(8);
        write_project_file(p);
    }
    std::ofstream(box->app_dir + "/config.ini")
        << "[General]\nshow_startup = false\nplay_on_load = true\nrecovery_autosave_interval = 1\nversion = "
        << relvyn::version_string()
        << "\n\n[Viewport Render Quality]\nShadows_resolution = _1024m\nHeightmap_resolution = _1024m\nPreset_Level = Low"
           "\n\n[Shortcuts]\nF5 = select-all\nF6 = copy\nF7 = paste\n";
    // The popup draws with Mesa's software driver, which then keeps two small allocations past its unloading.
    const char* asan = getenv("ASAN_OPTIONS");
    box->set_env("ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0");
    const std::string recovery = box->app_dir + "/recovery.relvyn-recover";
    const auto nodes_in = [](const std::string& path) -> i64 {
        const auto saved = read_saved_project(path);
        return saved ? i64(saved->nodes) : -1;
    };

    Run run = start();
    ASSERT_NE(run.window, 0u) << run.program->stop().err;
    const Picture first = look_until(run, "definition_start", [](const Picture& p) { return find_colour(p, Z_DISC).found; });
    ASSERT_TRUE(first.ok()) << run.program->stop().err;
    const Strip strip = strip_of(first);
    ASSERT_GE(strip.definition_x, 0) << "the strip's headers were not found";

    // The edit, on the graph panel (the upper right of the layout), written by the autosave.
    test_support::Frame_Pointer pointer(display, run.window, run.program->end_fd());
    EXPECT_TRUE(pointer.click(300, first.height - 20));
    EXPECT_TRUE(pointer.click(first.width * 3 / 4, first.height / 4));
    for (const char* key : {"F5", "F6", "F7"}) EXPECT_TRUE(pointer.key(key));
    ASSERT_TRUE(pointer.until([&] { return nodes_in(recovery) == 16; }, 120)) << "the edit was not autosaved";

    // The largest entry: the first row of the definition menu.
    const int row = qui::default_style().size(qui::Size_Id::Menu_Item_Height);
    const int top = open_menu(run, pointer, strip, strip.definition_x, "definition_open");
    ASSERT_GE(top, 0) << "the definition menu did not open";
    choose(run, pointer, strip.definition_x, top + row / 2, top, "definition_chosen");
    const auto refused = [&] {
        return test_support::sandbox_logs(*box).find("Not enough memory for this definition: 16384 x 16384 texels") !=
               std::string::npos;
    };
    ASSERT_TRUE(pointer.until(refused, 120)) << test_support::sandbox_logs(*box);
    pointer.frames(3);
    look_until(run, "definition_refused", [](const Picture&) { return true; });
    EXPECT_FALSE(run.program->ended());
    EXPECT_EQ(nodes_in(recovery), 16);

    // The popup answered, the program goes on: a save writes the edit and the definition that runs.
    EXPECT_TRUE(pointer.key("Return"));
    const auto written = fs::last_write_time(project_path);
    f64 meters_per_pixel = 0;
    for (int attempt = 0; attempt < 20 && meters_per_pixel != 1; ++attempt) {
        EXPECT_TRUE(pointer.key("ctrl+s"));
        pointer.until(
            [&] {
                if (fs::last_write_time(project_path) == written) return false;
                const auto saved = read_saved_project(project_path);
                if (saved && saved->nodes == 16) meters_per_pixel = saved->settings.meters_per_pixel;
                return meters_per_pixel == 1;
            },
            5);
    }
    EXPECT_EQ(meters_per_pixel, 1) << "the edit and the running definition were not saved";
    look_until(run, "definition_after", [](const Picture&) { return true; });
    end(run);
    EXPECT_EQ(test_support::sandbox_logs(*box).find("Switching to Terrain:  16384"), std::string::npos);
}

}  // namespace
