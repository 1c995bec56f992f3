// The real program's frames while projects replace one another and while a heavy node computes, on an
// X server of its own, timed from outside by the frames drawn into the window (X damage):
// - four New Projects (ctrl+n) a few seconds apart, each replacing a project that was still at work:
//   the last project's frames, 30 s after it opened, against the first project's 30 s after it opened
//   in the same run (a replaced project that leaves work behind made them ten times longer);
// - the default project with a Fluvial Erosion of 200 iterations: while the engine works through it the
//   3D view shows the terrain's progress in pictures that change, and once the engine is done the view
//   keeps the eroded terrain. The frames while it computes are reported;
// - Ctrl+Z and Ctrl+Y with nothing to step, once and in a burst: the 3D view keeps the terrain;
// - the default project untouched comes to rest (no frame for 10 s) and draws nothing and takes next to no
//   processor time at rest; a step of the mouse wheel over the view is drawn and the program rests again;
//   a click on File after the rest opens the menu in the frames right after it;
// - the home screen untouched comes to rest the same way, and a click on a tab after the rest is answered.
// Pictures go to the test output folder for a person to look at.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/hash.h"
#include "graph/graph.h"
#include "qse/qse.h"
#include "qui/style.h"
#include "program_screen.h"
#include "relvyn/app/app.h"
#include "relvyn/nodes/node_filter_fluvial_erosion.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "support/program_run.h"
#include "support/program_window.h"
#include "support/x_display.h"

namespace {

namespace fs = std::filesystem;
using program_screen::Picture;
using program_screen::read_png;
using program_screen::update_queue_shown;
using test_support::monotonic_seconds;

const std::string OUTPUT = std::string(RELVYN_BINARY_DIR "/test_output/app_frames");

f64 median(std::vector<f64> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool rewrite_project(const std::string& source, const std::string& path,
                     const std::function<bool(relvyn::Project*)>& change);

// The 3D view holds a terrain, lit: many colours over the middle of the view, not the background's one.
bool view_shows_terrain(const Picture& p) {
    std::vector<std::array<int, 3>> colours;
    for (int y = p.height * 3 / 10; y < p.height * 8 / 10; y += 17)
        for (int x = p.width / 10; x < p.width * 9 / 20; x += 17) colours.push_back(p.at(x, y));
    std::sort(colours.begin(), colours.end());
    return std::unique(colours.begin(), colours.end()) - colours.begin() > 20;
}

class Program_Frames : public ::testing::Test {
protected:
    test_support::Private_Display display;
    std::unique_ptr<test_support::Program_Sandbox> box;
    std::unique_ptr<test_support::Running_Program> program;
    std::unique_ptr<test_support::Window_Drawn> drawn;
    unsigned long window = 0;
    test_support::X_Window_Info info;

    void SetUp() override {
        ASSERT_TRUE(display.ready()) << display.failure();
        box = std::make_unique<test_support::Program_Sandbox>(RELVYN_PROGRAM);
        ASSERT_TRUE(box->ready());
        box->set_env("DISPLAY", display.name());
        fs::create_directories(OUTPUT);
        std::ofstream(box->app_dir + "/config.ini")
            << "[General]\nshow_startup = false\nversion = " << relvyn::version_string() << "\nplay_on_load = false\n";
    }
    void TearDown() override {
        if (HasFailure() && box) std::cerr << test_support::sandbox_logs(*box);
        if (program && !program->ended()) {
            program->signal(SIGKILL);
            program->wait();
        }
    }

    // Starts the program on a copy of `source` (none: on the home screen) and waits for its window and its
    // first frame; a `width` and `height` other than 0 resize the window first (a smaller 3D view converges
    // sooner).
    bool start(const std::string& source, int width = 0, int height = 0) {
        std::vector<std::string> arguments;
        if (!source.empty()) {
            const std::string project = box->work_dir + "/" + fs::path(source).filename().string();
            std::error_code ec;
            fs::copy_file(source, project, ec);
            if (ec) return false;
            arguments.push_back(project);
        }
        display.tool({"xdotool", "mousemove", "300", "1060"});
        program = box->start(arguments, 1500);
        window = test_support::wait_for_program_window(display, *program, 240);
        if (!window) return false;
        drawn = std::make_unique<test_support::Window_Drawn>(display, window);
        if (!drawn->ready() || !drawn->wait(program->end_fd(), 120)) return false;
        if (width > 0 && height > 0) {
            const std::string id = test_support::window_id_text(window);
            if (display.tool({"xdotool", "windowsize", id, std::to_string(width), std::to_string(height)}).exit_code != 0)
                return false;
            const bool resized = program_screen::look_after_frames(*drawn, program->end_fd(), [&] {
                info = display.window_info(window);
                return info.width == width && info.height == height;
            }, 60);
            if (!resized) return false;
        }
        info = display.window_info(window);
        return true;
    }

    // The default project at 4 m a texel (the same terrain in the view, a sixteenth of the work) in a window
    // of 960 x 640.
    bool start_default_at_4m() {
        const std::string dir = box->work_dir + "/projects";
        fs::create_directories(dir);
        return rewrite_project("assets/projects/default_project.relvyn", dir + "/default.relvyn",
                               [](relvyn::Project* p) {
                                   p->settings.meters_per_pixel = 4;
                                   return true;
                               }) &&
               start(dir + "/default.relvyn", 960, 640);
    }

    // Ends the program (asked first), so that another can start in the same sandbox and display.
    void end_program() {
        if (program) program->stop();
        drawn.reset();
        program.reset();
        window = 0;
    }

    // Waits until the program draws nothing for `quiet` seconds (true), or `limit` passes or it ends.
    bool idle(f64 quiet, f64 limit) {
        const f64 start_s = monotonic_seconds();
        while (monotonic_seconds() - start_s < limit) {
            const f64 before = monotonic_seconds();
            if (!drawn->wait(program->end_fd(), quiet)) return !program->ended() && monotonic_seconds() - before >= quiet - 0.01;
        }
        return false;
    }

    // Looks at a screenshot after each frame until `condition` holds of it (true) or `seconds` pass.
    bool shot_shows(const std::string& name, const std::function<bool(const Picture&)>& condition, f64 seconds,
                    Picture* seen = nullptr) {
        return program_screen::look_after_frames(*drawn, program->end_fd(), [&] {
            const Picture p = shot(name);
            if (seen) *seen = p;
            return condition(p);
        }, seconds);
    }

    // A hand on the mouse over the graph panel, as `frames_for` moves it.
    std::unique_ptr<test_support::Pointer_Sweep> hand_on_the_mouse() {
        return std::make_unique<test_support::Pointer_Sweep>(display, info.x + info.width * 3 / 4,
                                                             info.y + info.height / 8, 40, 2000);
    }

    // Lets the program draw for `seconds`.
    void let_run(f64 seconds) { test_support::let_program_draw(*drawn, program->end_fd(), seconds); }

    // The intervals (ms) between the frames drawn in `seconds` while the pointer moves to and fro over the
    // graph panel (a user's hand on the mouse: the program draws on, whatever its view does).
    std::vector<f64> frames_for(f64 seconds) {
        return test_support::frames_while_the_pointer_sweeps(display, *drawn, program->end_fd(),
                                                             info.x + info.width * 3 / 4, info.y + info.height / 8,
                                                             40, 2000, seconds);
    }

    Picture shot(const std::string& name) {
        const std::string path = OUTPUT + "/" + name + ".png";
        return display.screenshot(window, path) ? read_png(path) : Picture{};
    }

    // The program's processor time (all its threads) in seconds, from /proc.
    f64 cpu_seconds() const {
        std::ifstream in("/proc/" + std::to_string(program->pid()) + "/stat");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const usize close = text.rfind(')');
        if (close == std::string::npos) return 0;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        f64 ticks = 0;
        // After the name: the state is field 3, user and system time fields 14 and 15.
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i == 14 || i == 15) ticks += std::atof(field.c_str());
        return ticks / f64(sysconf(_SC_CLK_TCK));
    }

    // At rest: the frames drawn and the share of one core taken over `seconds`.
    struct At_Rest {
        int frames = 0;
        f64 core_share = 0;
    };
    At_Rest at_rest(f64 seconds) {
        At_Rest r;
        const f64 cpu0 = cpu_seconds(), t0 = monotonic_seconds();
        while (monotonic_seconds() - t0 < seconds && drawn->wait(program->end_fd(), seconds - (monotonic_seconds() - t0)))
            ++r.frames;
        r.core_share = (cpu_seconds() - cpu0) / (monotonic_seconds() - t0);
        return r;
    }

    // Whether the program comes to rest within `limit` seconds (no frame for 10 s); then, over 10 s more,
    // it must draw nothing and take next to no processor time (a program that spun would take a core).
    bool comes_to_rest(f64 limit, const std::string& name) {
        if (!idle(10, limit)) {
            ADD_FAILURE() << name << ": the program did not come to rest within " << limit << " s";
            return false;
        }
        const At_Rest rest = at_rest(10);
        std::cout << name << ": at rest " << rest.frames << " frames, " << 100 * rest.core_share
                  << " % of a core over 10 s\n";
        RecordProperty(name + "_core_percent", std::to_string(100 * rest.core_share));
        EXPECT_EQ(rest.frames, 0) << name << ": frames at rest";
        EXPECT_LT(rest.core_share, 0.2) << name << ": the processor kept busy at rest";
        return true;
    }

    // A click at (x, y) of the window as a hand makes it, without a move before it: the number of frames
    // drawn after it until `shown` holds of a screenshot (0: it did not within `frames` frames).
    int click_answered_within(int x, int y, const std::function<bool(const Picture&)>& shown, int frames,
                              const std::string& name) {
        if (display.tool({"xdotool", "mousemove", "--window", test_support::window_id_text(window), std::to_string(x),
                          std::to_string(y), "click", "1"})
                .exit_code != 0)
            return 0;
        for (int n = 1; n <= frames && drawn->wait(program->end_fd(), 60); ++n)
            if (shown(shot(name))) return n;
        return 0;
    }
};

// A hash of the 3D view's pixels below the statistics box.
u64 view_hash(const Picture& p) {
    u64 h = core::FNV64_OFFSET_BASIS;
    for (int y = 160; y < p.height - 40; y += 2)
        for (int x = 8; x < p.width / 2 - 8; x += 2) {
            const auto c = p.at(x, y);
            const unsigned char rgb[3] = {(unsigned char)c[0], (unsigned char)c[1], (unsigned char)c[2]};
            h = core::fnv64a(rgb, 3, h);
        }
    return h;
}

// The project at `source` (below the source folder) written to `path` as `change` left it; false when it
// did not load or `change` said it found nothing to change.
bool rewrite_project(const std::string& source, const std::string& path,
                     const std::function<bool(relvyn::Project*)>& change) {
    const std::string bytes = test_support::read_whole_file((std::filesystem::path(RELVYN_SOURCE_DIR) / source).string());
    graph::Registry registry;
    relvyn::nodes::register_node_types(&registry);
    relvyn::project_environment() = relvyn::Project_Environment{};
    relvyn::project_environment().registry = &registry;
    relvyn::Project_Load_Result loaded =
        relvyn::load_project_from_bytes({reinterpret_cast<const u8*>(bytes.data()), bytes.size()});
    bool changed = false;
    if (loaded.ok) {
        changed = change(loaded.project);
        qse::Writer w = qse::make_writer(core::heap_allocator());
        relvyn::serialize_project(&w, loaded.project);
        const std::span<const u8> out = qse::writer_bytes(&w);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
        qse::destroy_writer(&w);
        relvyn::delete_project(loaded.project);
    }
    relvyn::project_environment() = relvyn::Project_Environment{};
    graph::registry_fini(&registry);
    core::free_all_temp();
    return changed;
}

// The heavy erosion's project with `iterations` in place of its 200: the same work, shorter.
bool write_erosion(const std::string& path, i64 iterations) {
    return rewrite_project("tests/relvyn/projects/erosion-fluvial-200.relvyn", path, [&](relvyn::Project* p) {
        int changed = 0;
        for (graph::Node* n : p->graph->nodes)
            if (auto* erosion = graph::node_as<relvyn::nodes::Node_Filter_Fluvial_Erosion>(n)) {
                erosion->iterations.value = f64(iterations);
                ++changed;
            }
        return changed == 1;
    });
}

// The mean difference of two pictures (summed over the three channels, of 765) over the middle of the 3D
// view, and how many of its pixels differ by more than 36.
struct View_Difference {
    f64 mean = 0;
    int far = 0, pixels = 0;
};
View_Difference middle_of_view_difference(const Picture& a, const Picture& b) {
    View_Difference d;
    if (a.width != b.width || a.height != b.height) return {765, 1, 1};
    f64 sum = 0;
    for (int y = a.height * 3 / 10; y < a.height * 8 / 10; y += 2)
        for (int x = a.width / 10; x < a.width * 9 / 20; x += 2, ++d.pixels) {
            const auto p = a.at(x, y), q = b.at(x, y);
            const int e = std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
            sum += e;
            d.far += e > 36;
        }
    d.mean = d.pixels ? sum / d.pixels : 0;
    return d;
}

TEST_F(Program_Frames, FourNewProjectsThatReplaceWorkingProjectsLeaveFramesAsShortAsTheFirstProjects) {
    ASSERT_TRUE(start(std::string(RELVYN_SOURCE_DIR "/assets/projects/default_project.relvyn")))
        << (program && program->ended() ? program->stop().err : "the window or its first frame never showed");
    let_run(30);
    const std::vector<f64> first = frames_for(15);
    shot("new_projects_first");
    // Each New Project replaces one whose terrain and final render are still at work.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(display.press_key(window, "ctrl+n"));
        let_run(5);
    }
    let_run(25);
    const std::vector<f64> last = frames_for(15);
    shot("new_projects_last");
    ASSERT_GE(first.size(), 3u) << "the first project drew no frames";
    ASSERT_GE(last.size(), 3u) << "the last project drew no frames";
    const f64 a = median(first), b = median(last);
    std::cout << "median frame 30 s after the opening: first project " << a << " ms (" << first.size() + 1
              << " frames), after four New Projects " << b << " ms (" << last.size() + 1 << " frames)\n";
    RecordProperty("first_median_ms", std::to_string(a));
    RecordProperty("last_median_ms", std::to_string(b));
    EXPECT_LE(b, 2.5 * a) << "the replaced projects left work behind";
    EXPECT_FALSE(program->ended());
}

TEST_F(Program_Frames, AHeavyNodeComputesWithItsProgressInViewAndTheViewKeepsItsResult) {
    ASSERT_TRUE(start(std::string(RELVYN_SOURCE_DIR "/tests/relvyn/projects/erosion-fluvial-200.relvyn")))
        << (program && program->ended() ? program->stop().err : "the window or its first frame never showed");
    // While the engine works, each frame's picture is looked at: the view's pictures change with it.
    std::vector<f64> working;
    std::vector<u64> pictures;
    bool seen_working = false, done = false;
    const f64 start_s = monotonic_seconds();
    f64 last = start_s;
    int frames_done = 0;
    while (monotonic_seconds() - start_s < 420 && drawn->wait(program->end_fd(), 60)) {
        const f64 now = monotonic_seconds();
        const Picture p = shot("heavy_node_frame");
        ASSERT_TRUE(p.ok());
        if (update_queue_shown(p)) {
            if (!seen_working) shot("heavy_node_working");
            seen_working = true;
            working.push_back((now - last) * 1000.0);
            const u64 h = view_hash(p);
            if (pictures.empty() || pictures.back() != h) pictures.push_back(h);
        } else if (seen_working && ++frames_done >= 3) {
            done = true;
            break;
        }
        last = monotonic_seconds();
    }
    ASSERT_TRUE(seen_working) << "the engine's update queue never showed";
    ASSERT_TRUE(done) << "the engine was still at work after 420 s";
    let_run(5);
    const Picture settled = shot("heavy_node_settled");
    ASSERT_TRUE(settled.ok());
    std::cout << "while the engine worked: " << working.size() << " frames, median " << median(working)
              << " ms (screenshots between them), " << pictures.size() << " different pictures of the view\n";
    RecordProperty("working_median_ms", std::to_string(median(working)));
    EXPECT_GE(pictures.size(), 3u) << "the view did not follow the terrain's progress";
    // The view holds the terrain, lit: not the background's single colour.
    std::vector<std::array<int, 3>> colours;
    for (int y = 200; y < settled.height - 60; y += 37)
        for (int x = 20; x < settled.width / 2 - 20; x += 37) colours.push_back(settled.at(x, y));
    std::sort(colours.begin(), colours.end());
    EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 20);
    EXPECT_FALSE(program->ended());
}

// Ctrl+Z with nothing to undo, and Ctrl+Y with nothing to redo, change nothing the user sees: the default
// project's terrain stays in the 3D view after one press and after a burst of them (a held key), where the
// view used to turn to a dark plane and stay so. The project is the default one at 4 m a texel (the same
// terrain in the view, a sixteenth of the work); the pictures go to the test output folder.
TEST_F(Program_Frames, UndoAndRedoWithNothingToStepLeaveTheTerrainInTheView) {
    ASSERT_TRUE(start_default_at_4m()) << (program && program->ended() ? program->stop().err : "no window or first frame");
    ASSERT_TRUE(idle(8, 600)) << "the view never settled";
    const Picture before = shot("undo_nothing_before");
    ASSERT_TRUE(before.ok());
    ASSERT_TRUE(view_shows_terrain(before)) << "the view shows no terrain to keep (undo_nothing_before.png)";

    // Presses the strokes `spacing` seconds apart, then waits for the program to have drawn what followed and
    // fallen idle again; the picture it then shows.
    const auto after = [&](const std::vector<std::string>& strokes, f64 spacing, const std::string& name) {
        for (usize i = 0; i < strokes.size(); ++i) {
            EXPECT_TRUE(display.press_key(window, strokes[i])) << strokes[i];
            if (i + 1 < strokes.size()) usleep(useconds_t(spacing * 1e6));
        }
        EXPECT_TRUE(drawn->wait(program->end_fd(), 60)) << "no frame after the keys";
        EXPECT_TRUE(idle(8, 300)) << "the program did not settle after the keys";
        return shot(name);
    };
    const auto expect_same_view = [&](const Picture& p, const std::string& name) {
        const View_Difference d = middle_of_view_difference(before, p);
        std::cout << name << ": mean difference " << d.mean << " (of 765), " << d.far << " of " << d.pixels
                  << " pixels over 36\n";
        RecordProperty(name + "_mean_difference", std::to_string(d.mean));
        EXPECT_LT(d.mean, 12.0) << "the view changed (" << name << ".png against undo_nothing_before.png)";
        EXPECT_LT(d.far * 20, d.pixels) << "the view changed (" << name << ".png against undo_nothing_before.png)";
    };
    expect_same_view(after({"ctrl+z"}, 0, "undo_nothing_once"), "undo_nothing_once");
    std::vector<std::string> burst(5, "ctrl+z");
    burst.insert(burst.end(), 5, "ctrl+y");
    expect_same_view(after(burst, 0.15, "undo_nothing_burst"), "undo_nothing_burst");
    EXPECT_FALSE(program->ended());
}

// The default project (at 4 m a texel: the same view, a sixteenth of the terrain's work) in a window of
// 960 x 640, nothing touched, comes to rest: no frame for 10 s, and in the 10 s after that no frame and next
// to no processor time (a program that spun would take a whole core). A step of the mouse wheel over the
// rested view is drawn (the view changes) and the program rests again; a click on File after that rest,
// made as a hand makes it (no move before it), opens the menu within the frames the click needs.
TEST_F(Program_Frames, TheDefaultProjectRestsAndAWheelStepAndAClickAfterTheRestAreAnswered) {
    ASSERT_TRUE(start_default_at_4m()) << (program && program->ended() ? program->stop().err : "no window or first frame");
    ASSERT_TRUE(comes_to_rest(600, "rest_default"));
    const Picture rested = shot("rest_default_rested");
    ASSERT_TRUE(rested.ok());
    EXPECT_TRUE(view_shows_terrain(rested)) << "the view shows no terrain (rest_default_rested.png)";

    // The wheel over the view: the camera moves closer, and the view shows it.
    ASSERT_EQ(display.tool({"xdotool", "mousemove", "--window", test_support::window_id_text(window),
                            std::to_string(info.width / 4), std::to_string(info.height / 2), "click", "4"})
                  .exit_code,
              0);
    Picture wheeled;
    EXPECT_TRUE(shot_shows("rest_default_wheel", [&](const Picture& p) {
        return p.ok() && middle_of_view_difference(rested, p).mean > 12.0;
    }, 120, &wheeled)) << "the wheel step did not show (rest_default_wheel.png)";
    EXPECT_TRUE(idle(10, 600)) << "the program did not come to rest after the wheel step";

    // File, clicked after the rest.
    const int frames = click_answered_within(82, 19, program_screen::file_menu_shown, 6, "rest_default_menu");
    std::cout << "the File menu showed " << frames << " frames after the click\n";
    EXPECT_GT(frames, 0) << "a click on File after the rest did not open the menu (rest_default_menu.png)";
    EXPECT_FALSE(program->ended());
}

// The home screen untouched comes to rest as a project does (where it used to draw at every frame the
// display allowed), and a click on "My Projects" after the rest is answered: the tab's notice that it
// has nothing to list shows within the frames the click needs.
TEST_F(Program_Frames, TheHomeScreenRestsAndAClickAfterTheRestIsAnswered) {
    ASSERT_TRUE(start("", 960, 640)) << (program && program->ended() ? program->stop().err : "no window or first frame");
    ASSERT_TRUE(comes_to_rest(120, "rest_home"));
    const Picture home = shot("rest_home_rested");
    ASSERT_TRUE(home.ok());
    // The main panel's middle, where the notice of an empty tab shows over the page's colour.
    const qui::Color page = qui::default_style().color(qui::Color_Id::Background2);
    const auto notice_shown = [&](const Picture& p) {
        if (!p.ok()) return false;
        const int cx = (305 + p.width) / 2, cy = (38 + p.height) / 2;
        int marked = 0;
        for (int y = std::max(0, cy - 150); y < std::min(p.height, cy + 150); ++y)
            for (int x = std::max(0, cx - 150); x < std::min(p.width, cx + 150); ++x) {
                const auto c = p.at(x, y);
                marked += std::abs(c[0] - page.r) + std::abs(c[1] - page.g) + std::abs(c[2] - page.b) > 30;
            }
        return marked > 1500;
    };
    const int tab_y = 38 + 24 + 16 + 8 + 40 * 3 + 16;
    const int frames = click_answered_within(90, tab_y, notice_shown, 6, "rest_home_my_projects");
    std::cout << "My Projects showed its notice " << frames << " frames after the click\n";
    EXPECT_GT(frames, 0) << "a click on My Projects after the rest was not answered (rest_home_my_projects.png)";
    EXPECT_FALSE(program->ended());
}

// Fluvial Erosion of 20 iterations, five driver threads, in a window of 960 x 640, twice: hands off to
// the end of the erosion, then with a hand on the mouse from the first frame (the pointer sweeping over
// the graph panel). While the engine computes, the program draws frame after frame and a click on File
// opens its menu; the erosion still ends while the hand stays (every frame runs at least one step), and
// the settled terrain is the hands-off one: the steps' split into frames changes nothing they compute.
// The terrains are compared in the 2D view (the heightmap as the engine left it: the same pixels, where
// the final render's converged noise differs from run to run and its convergence took minutes).
TEST_F(Program_Frames, AHandOnTheMouseWhileAnErosionComputesGetsFramesAMenuAndTheSettledPictureOfHandsOff) {
    box->set_env("LP_NUM_THREADS", "5");
    const std::string dir = box->work_dir + "/projects";
    fs::create_directories(dir);
    ASSERT_TRUE(write_erosion(dir + "/erosion-off.relvyn", 20)) << "the erosion project could not be written";
    fs::copy_file(dir + "/erosion-off.relvyn", dir + "/erosion-hand.relvyn");
    // The main window drawn: its menu bar's badge, which no frame before the first whole one shows.
    const auto drawn_whole = [](const Picture& p) {
        int badge = 0;
        for (int y = 0; y < 38 && y < p.height; ++y)
            for (int x = p.width / 2; x < p.width; ++x) {
                const auto c = p.at(x, y);
                badge += c[0] > 200 && c[1] < 110 && c[2] < 110;
            }
        return badge > 200;
    };
    const auto working = [&](const Picture& p) { return p.ok() && drawn_whole(p) && update_queue_shown(p); };
    const auto done = [&](const Picture& p) { return p.ok() && drawn_whole(p) && !update_queue_shown(p); };
    // The viewport's "2D View" tab and a click on the erosion's output pin (which the 2D view then
    // shows), then the picture once the program has fallen idle. In this window the graph panel centres
    // the graph at the start, the erosion's Heightmap output near (598, 234): the pin is looked for there
    // by its colour.
    const auto settled_2d = [&](const std::string& name) {
        Picture p;
        const std::string id = test_support::window_id_text(window);
        const Picture now = shot(name + "_pins");
        int pin_x = -1, pin_y = -1, best = 1 << 30;
        for (int y = 234 - 25; y <= 234 + 25 && now.ok(); ++y)
            for (int x = 598 - 25; x <= 598 + 25; ++x)
                if (now.at(x, y) == std::array<int, 3>{0x59, 0x91, 0x75}) {
                    const int d = (x - 598) * (x - 598) + (y - 234) * (y - 234);
                    if (d < best) best = d, pin_x = x, pin_y = y;
                }
        if (pin_x < 0) {
            ADD_FAILURE() << "no heightmap pin near the erosion's output (" << name << "_pins.png)";
            return p;
        }
        if (display.tool({"xdotool", "mousemove", "--window", id, "106", "50", "click", "1", "mousemove", "--window",
                          id, std::to_string(pin_x), std::to_string(pin_y), "click", "1"})
                .exit_code != 0)
            return p;
        if (!idle(8, 300)) return p;
        return shot(name);
    };
    // The 2D view shows a heightmap: many shades in the viewport, not the notice on black.
    const auto shows_terrain = [](const Picture& p) {
        int lit = 0, all = 0;
        for (int y = 100; y < p.height - 80; y += 4)
            for (int x = 16; x < p.width * 2 / 5; x += 4, ++all) {
                const auto c = p.at(x, y);
                lit += c[0] + c[1] + c[2] > 60;
            }
        return all > 0 && lit * 2 > all;
    };

    ASSERT_TRUE(start(dir + "/erosion-off.relvyn", 960, 640)) << "the window or its first frame never showed";
    ASSERT_TRUE(shot_shows("erosion_off_frame", working, 240)) << "the engine's update queue never showed";
    ASSERT_TRUE(shot_shows("erosion_off_frame", done, 600)) << "the erosion did not end";
    const Picture off = settled_2d("erosion_hands_off_settled");
    ASSERT_TRUE(off.ok()) << "no settled 2D view hands off";
    ASSERT_TRUE(shows_terrain(off)) << "the 2D view shows no heightmap (erosion_hands_off_settled.png)";
    end_program();

    ASSERT_TRUE(start(dir + "/erosion-hand.relvyn", 960, 640)) << "the window or its first frame never showed";
    std::unique_ptr<test_support::Pointer_Sweep> hand = hand_on_the_mouse();
    ASSERT_TRUE(shot_shows("erosion_hand_frame", working, 240)) << "the engine's update queue never showed";
    // Frames keep coming while it computes.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(drawn->wait(program->end_fd(), 120)) << "no frame while the hand was on";
    hand->stop();
    ASSERT_EQ(display.tool({"xdotool", "mousemove", "--window", test_support::window_id_text(window), "82", "19",
                            "click", "1"}).exit_code, 0);
    Picture menu;
    ASSERT_TRUE(shot_shows("erosion_hand_menu", program_screen::file_menu_shown, 120, &menu))
        << "the File menu never showed";
    EXPECT_TRUE(update_queue_shown(menu)) << "the erosion had ended before the menu showed: the run is too short";
    // A click on the empty parameter panel closes it.
    ASSERT_EQ(display.tool({"xdotool", "mousemove", "--window", test_support::window_id_text(window),
                            std::to_string(info.width * 3 / 4), std::to_string(info.height * 3 / 4), "click", "1"})
                  .exit_code,
              0);
    ASSERT_TRUE(shot_shows("erosion_hand_frame", [](const Picture& p) { return !program_screen::file_menu_shown(p); }, 120))
        << "the File menu did not close";
    hand = hand_on_the_mouse();
    ASSERT_TRUE(shot_shows("erosion_hand_frame", done, 600)) << "the erosion did not end while the hand stayed";
    hand.reset();
    const Picture on = settled_2d("erosion_hand_settled");
    ASSERT_TRUE(on.ok()) << "no settled 2D view with the hand";
    ASSERT_TRUE(shows_terrain(on)) << "the 2D view shows no heightmap (erosion_hand_settled.png)";
    ASSERT_EQ(on.width, off.width);
    ASSERT_EQ(on.height, off.height);

    // The 2D view: the viewport below its header, left of the graph panel.
    f64 sum = 0;
    int pixels = 0, far = 0;
    for (int y = 70; y < on.height - 40; y += 2)
        for (int x = 8; x < on.width * 2 / 5; x += 2, ++pixels) {
            const auto a = on.at(x, y), b = off.at(x, y);
            const int d = std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
            sum += d;
            far += d > 12;
        }
    const f64 mean = sum / f64(pixels);
    std::cout << "settled 2D views, hand on against hands off: mean difference " << mean << " (of 765), " << far
              << " of " << pixels << " pixels over 12\n";
    RecordProperty("settled_mean_difference", std::to_string(mean));
    EXPECT_LT(mean, 1.0) << "the settled terrain differs from the hands-off one";
    EXPECT_LT(far * 1000, pixels) << "the settled terrain differs from the hands-off one";
    EXPECT_FALSE(program->ended());
}

}  // namespace
