// The guided tours panel and the input overlays in the real program on an X server of its own. config.ini
// binds F5 to "show-onboarding", F6 to "toggle-input-feedback" and F7 to "toggle-software-cursor"; xdotool
// presses them and a few unbound letters. From the screenshots: the panel's header picture (its sun, sky and
// darkest ridge) fills the header at the top of the panel at the right of the window, 40 % as high as it is
// wide, and the header's close button hides the panel; the feedback column at the window's right edge lists
// the last six strokes newest first, a command beside each bound one and none beside the letters; the
// software cursor is drawn with its tip at the pointer and follows it, shown by either flag alone. The
// screenshots are kept in test_output/ui_overlays.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/core.h"
#include "program_screen.h"
#include "qse/qse.h"
#include "relvyn/app/app.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "support/program_run.h"
#include "support/program_window.h"
#include "support/x_display.h"

namespace {

using program_screen::Picture;
using program_screen::read_png;
namespace fs = std::filesystem;

const std::string OUTPUT = std::string(RELVYN_BINARY_DIR "/test_output/ui_overlays");

int distance(std::array<int, 3> a, std::array<int, 3> b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}
int brightness(std::array<int, 3> c) { return std::max({c[0], c[1], c[2]}); }

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
};

// ---- The header picture ------------------------------------------------------------------------------------
// The picture is 718 x 285: a sun of radius 34 in (255, 214, 150) centred at (540, 120), a sky whose top row
// is (64, 53, 137), and the darkest ridge (34, 28, 70) along the bottom.
constexpr std::array<int, 3> SUN{255, 214, 150}, SKY_TOP{64, 53, 137}, LOW_RIDGE{34, 28, 70};

struct Header_Seen {
    int sun_pixels = 0;
    double sun_x = 0, sun_y = 0;  // centroid
    Box header;                   // from the sky's top rows and the darkest ridge's last row
    bool found = false;
};

// Looks at the window's right third only (the panel's side).
Header_Seen find_header(const Picture& p) {
    Header_Seen s;
    const int x0 = p.width * 2 / 3;
    for (int y = 0; y < p.height; ++y)
        for (int x = x0; x < p.width; ++x)
            if (distance(p.at(x, y), SUN) <= 8) {
                ++s.sun_pixels;
                s.sun_x += x;
                s.sun_y += y;
            }
    if (s.sun_pixels < 50) return s;
    s.sun_x /= s.sun_pixels;
    s.sun_y /= s.sun_pixels;
    // The sky's top: the first row above the sun with a long run of the top sky colour. The sides: from the
    // sun along its row out to the panel's background (as at the window's right edge). The bottom: the last
    // row with the darkest ridge's colour (the panel's text row, which starts inside the header, covers some
    // of the lowest rows).
    const int sy = int(s.sun_y), sx = int(s.sun_x);
    int top = -1;
    for (int y = 0; y < sy && top < 0; ++y) {
        int first = -1, last = -1;
        for (int x = x0; x < p.width; ++x)
            if (distance(p.at(x, y), SKY_TOP) <= 6) {
                if (first < 0) first = x;
                last = x;
            }
        if (first >= 0 && last - first > 100) top = y;
    }
    const std::array<int, 3> background = p.at(p.width - 2, sy);
    int left = sx, right = sx;
    while (left > x0 && distance(p.at(left - 1, sy), background) > 6) --left;
    while (right < p.width - 1 && distance(p.at(right + 1, sy), background) > 6) ++right;
    int bottom = -1;
    for (int y = sy; y < p.height; ++y)
        for (int x = left; x <= right && bottom < y; ++x)
            if (distance(p.at(x, y), LOW_RIDGE) <= 6) bottom = y;
    if (top < 0 || bottom < 0 || left <= x0 || right >= p.width - 1) return s;
    s.header = {left, top, right - left + 1, bottom - top + 1};
    s.found = true;
    return s;
}

// ---- The feedback column -----------------------------------------------------------------------------------
// Its boxes are black at alpha 200 over the graph panel's dark background: nearly black. Text in them is
// the Text colour, faded to no less than 20 % alpha: clearly brighter than the box.
bool box_dark(std::array<int, 3> c) { return brightness(c) <= 14; }
bool text_lit(std::array<int, 3> c) { return brightness(c) >= 34; }

struct Feedback_Line {
    int y0 = 0, y1 = 0;
    int left = 0, right = 0;  // lit pixels in the stroke cell and in the command cell
};
struct Feedback_Seen {
    std::vector<Box> bands;             // dark boxes from the top: mouse row, modifier row, history box
    std::vector<Feedback_Line> lines;   // text lines inside the history box
};

// Bands of rows whose right 260 pixels hold at least 150 dark pixels, from y 20 to 400; the history box is
// the last band, its text lines found row by row and split at 100 pixels (scaled by the column's width
// over 200) from the column's left edge.
Feedback_Seen find_feedback(const Picture& p) {
    Feedback_Seen s;
    const int x0 = std::max(0, p.width - 260);
    for (int y = 20; y < std::min(400, p.height); ++y) {
        int dark = 0, first = -1, last = -1;
        for (int x = x0; x < p.width; ++x)
            if (box_dark(p.at(x, y))) {
                ++dark;
                if (first < 0) first = x;
                last = x;
            }
        if (dark < 150) continue;
        if (!s.bands.empty() && s.bands.back().y + s.bands.back().h == y) {
            Box& b = s.bands.back();
            b.h += 1;
            b.x = std::min(b.x, first);
            b.w = std::max(b.x + b.w, last + 1) - b.x;
        } else {
            s.bands.push_back({first, y, last - first + 1, 1});
        }
    }
    if (s.bands.size() < 3) return s;
    const Box box = s.bands.back();
    const int split = box.x + 100 * box.w / 200;
    for (int y = box.y; y < box.y + box.h; ++y) {
        int left = 0, right = 0;
        for (int x = box.x; x < box.x + box.w; ++x)
            if (text_lit(p.at(x, y))) (x < split ? left : right) += 1;
        if (left + right == 0) continue;
        if (!s.lines.empty() && s.lines.back().y1 == y) {
            s.lines.back().y1 = y + 1;
            s.lines.back().left += left;
            s.lines.back().right += right;
        } else {
            s.lines.push_back({y, y + 1, left, right});
        }
    }
    return s;
}

// White pixels of the software cursor's arrow in the 16 x 16 square whose top-left corner is (x, y).
int cursor_pixels(const Picture& p, int x, int y) {
    int n = 0;
    for (int yy = std::max(0, y); yy < std::min(p.height, y + 16); ++yy)
        for (int xx = std::max(0, x); xx < std::min(p.width, x + 16); ++xx) n += brightness(p.at(xx, yy)) >= 200;
    return n;
}

class Overlays_Program : public ::testing::Test {
protected:
    graph::Registry registry;
    test_support::Private_Display display;
    std::unique_ptr<test_support::Program_Sandbox> box;
    std::unique_ptr<test_support::Running_Program> program;
    std::unique_ptr<test_support::Window_Drawn> drawn;
    unsigned long window = 0;
    std::string project;

    void SetUp() override {
        relvyn::nodes::register_node_types(&registry);
        relvyn::project_environment() = relvyn::Project_Environment{};
        relvyn::project_environment().registry = &registry;
        ASSERT_TRUE(display.ready()) << display.failure();
        box = std::make_unique<test_support::Program_Sandbox>(RELVYN_PROGRAM);
        ASSERT_TRUE(box->ready());
        box->set_env("DISPLAY", display.name());
        fs::create_directories(OUTPUT);
        // The project plays from the start, so the program never idles and reads the pointer in every frame.
        std::ofstream(box->app_dir + "/config.ini")
            << "[General]\nshow_startup = false\nversion = " << relvyn::version_string()
            << "\nplay_on_load = true\n\n[Shortcuts]\nF5 = show-onboarding\nF6 = toggle-input-feedback\n"
               "F7 = toggle-software-cursor\n\n"
               "[Viewport Render Quality]\nShadows_resolution = _1024m\nHeightmap_resolution = _1024m\nPreset_Level = Low\n";
        // One Noise node on the smallest terrain.
        project = box->work_dir + "/scene.relvyn";
        relvyn::Project* p = relvyn::new_project_with_graph();
        p->settings.terrain_size_in_meters = 128;
        p->settings.planet_resolution = 128;
        graph::add_node_without_selecting(
            p->graph, graph::new_node(&registry, registry.node_string_type_map.at("Node_Heightmap_Noise")));
        qse::Writer w = qse::make_writer(core::heap_allocator());
        relvyn::serialize_project(&w, p);
        const std::span<const u8> bytes = qse::writer_bytes(&w);
        std::ofstream(project, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        qse::destroy_writer(&w);
        relvyn::delete_project(p);
    }
    void TearDown() override {
        drawn.reset();
        if (program && !program->ended()) {
            program->signal(SIGTERM);
            program->wait();
        }
        relvyn::project_environment() = relvyn::Project_Environment{};
        graph::registry_fini(&registry);
        core::free_all_temp();
    }

    bool start() {
        test_support::Window_Changes changes(display);
        program = box->start({"--empty", project}, 900);
        for (;;) {
            const auto windows = display.find_windows(test_support::PROGRAM_WINDOW_NAME);
            if (!windows.empty()) window = windows.front();
            if (window != 0 || program->ended() || !changes.wait(program->end_fd(), 240)) break;
        }
        if (window == 0) return false;
        drawn = std::make_unique<test_support::Window_Drawn>(display, window);
        return true;
    }
    // Screenshots after each frame drawn until `shown` holds (kept as <name>.png); empty after two minutes
    // or when the program ended.
    Picture look_until(const std::string& name, const std::function<bool(const Picture&)>& shown) {
        const std::string path = OUTPUT + "/" + name + ".png";
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        for (;;) {
            Picture pic = display.screenshot(window, path) ? read_png(path) : Picture{};
            if (pic.ok() && shown(pic)) return pic;
            const double left = std::chrono::duration<double>(give_up - std::chrono::steady_clock::now()).count();
            if (left <= 0 || !drawn->ready() || !drawn->wait(program->end_fd(), std::min(left, 5.0))) {
                if (left <= 0 || program->ended()) return {};
            }
        }
    }
};

TEST_F(Overlays_Program, ToursPanelFeedbackColumnAndSoftwareCursorFromTheirStrokes) {
    ASSERT_TRUE(start()) << program->stop().err;
    test_support::Frame_Pointer pointer(display, window, program->end_fd());
    const test_support::X_Window_Info info = display.window_info(window);
    ASSERT_TRUE(info.ok);
    // The pointer rests over the graph panel's empty left part, away from the node, the minimap and the
    // overlay column, with the guided tours panel shown or not.
    const int px = info.width * 56 / 100, py = info.height * 42 / 100;
    ASSERT_TRUE(pointer.move(px, py));

    const Picture start = look_until("start", [](const Picture&) { return true; });
    ASSERT_TRUE(start.ok());
    EXPECT_LT(find_header(start).sun_pixels, 50) << "the header picture shows before show-onboarding";
    EXPECT_LT(cursor_pixels(start, px, py), 5) << "a cursor is drawn before either overlay is on";

    // F5: the panel at the right, its header picture filling the header.
    ASSERT_TRUE(pointer.key("F5"));
    Header_Seen header;
    const Picture panel = look_until("guided_tours_panel", [&](const Picture& p) {
        header = find_header(p);
        return header.found;
    });
    ASSERT_TRUE(panel.ok()) << "no header picture after F5 (sun pixels " << header.sun_pixels << ")";
    const Box& h = header.header;
    EXPECT_GT(h.x, info.width * 3 / 4) << "the panel takes the right fifth of the window";
    EXPECT_LT(h.x + h.w, info.width);
    EXPECT_GT(h.x + h.w, info.width - 40);
    EXPECT_GT(h.w, info.width / 6);
    // Below the window's top strip and the panel's padding, nowhere lower.
    EXPECT_LT(h.y, 100) << "the header stands at the top of the panel";
    EXPECT_NEAR(h.h, 0.4 * h.w, 4) << "the header is 40 % as high as it is wide";
    EXPECT_NEAR(header.sun_x, h.x + 540.0 / 718.0 * h.w, 4) << "the picture is stretched over the header";
    EXPECT_NEAR(header.sun_y, h.y + 120.0 / 285.0 * h.h, 4);
    const double radius = 34.0 * h.w / 718.0;
    EXPECT_NEAR(header.sun_pixels, 3.14159 * radius * radius, 0.35 * 3.14159 * radius * radius);

    // Its close button, 36 units square at the header's top right, hides the panel.
    ASSERT_TRUE(pointer.move(h.x + h.w - 22, h.y + 18));
    ASSERT_TRUE(pointer.click(h.x + h.w - 18, h.y + 18));
    ASSERT_TRUE(pointer.move(px, py));
    const Picture closed = look_until("guided_tours_closed", [](const Picture& p) { return find_header(p).sun_pixels < 50; });
    ASSERT_TRUE(closed.ok()) << "the close button left the panel shown";

    // F6: the feedback column (mouse row, modifier row, an empty history) and the software cursor.
    ASSERT_TRUE(pointer.key("F6"));
    const Picture feedback_on = look_until("feedback_on", [&](const Picture& p) {
        return find_feedback(p).bands.size() >= 2 && cursor_pixels(p, px, py) >= 20;
    });
    ASSERT_TRUE(feedback_on.ok()) << "no feedback column or software cursor after F6";

    // Six strokes, three of them bound: newest first F7, J, F7, K, F7, J (F6 has left the history).
    for (const char* stroke : {"j", "F7", "k", "F7", "j", "F7"}) ASSERT_TRUE(pointer.key(stroke)) << stroke;
    Feedback_Seen seen;
    const Picture listed = look_until("feedback_strokes", [&](const Picture& p) {
        seen = find_feedback(p);
        return seen.lines.size() == 6;
    });
    ASSERT_TRUE(listed.ok()) << "the history box shows " << seen.lines.size() << " lines in " << seen.bands.size()
                             << " bands";
    ASSERT_GE(seen.bands.size(), 3u);
    const Box history = seen.bands.back();
    EXPECT_GT(history.x + history.w, info.width - 30) << "the column stands at the window's right edge";
    EXPECT_NEAR(history.w, 200, 8);
    // Six lines from the top of the box, one per stroke (the older ones fade but stay lit): a command
    // beside each F7, nothing beside the unbound letters.
    for (usize i = 0; i < seen.lines.size(); ++i) {
        const Feedback_Line& l = seen.lines[i];
        EXPECT_GT(l.left, 0) << "line " << i << ": no stroke";
        const bool bound = i % 2 == 0;
        if (bound) {
            EXPECT_GT(l.right, 40) << "line " << i << ": no command beside F7";
        } else {
            EXPECT_EQ(l.right, 0) << "line " << i << ": a command beside an unbound letter";
        }
        EXPECT_GE(l.y0, history.y) << "line " << i;
        EXPECT_LE(l.y1, history.y + history.h) << "line " << i;
        if (i > 0) { EXPECT_GT(l.y0, seen.lines[i - 1].y1) << "line " << i << " does not follow line " << i - 1; }
    }
    // The three F7 strokes left the cursor flag on: with the feedback off (F6), the cursor stays, at the pointer
    // wherever it goes, its tip at the pointer; F7 then hides it.
    ASSERT_TRUE(pointer.key("F6"));
    const int qx = px + 150, qy = py - 40;
    ASSERT_TRUE(pointer.move(qx, qy));
    const Picture cursor_only = look_until("software_cursor", [&](const Picture& p) {
        return find_feedback(p).bands.empty() && cursor_pixels(p, qx, qy) >= 20;
    });
    ASSERT_TRUE(cursor_only.ok()) << "the software cursor does not follow the pointer without the feedback column";
    EXPECT_LT(cursor_pixels(cursor_only, px, py), 5) << "the cursor stayed where the pointer was";
    EXPECT_LT(cursor_pixels(cursor_only, qx - 16, qy - 16), 5) << "the cursor's tip is not at the pointer";
    EXPECT_LT(cursor_pixels(cursor_only, qx - 16, qy), 5);
    ASSERT_TRUE(pointer.key("F7"));
    const Picture none = look_until("software_cursor_off", [&](const Picture& p) { return cursor_pixels(p, qx, qy) < 5; });
    EXPECT_TRUE(none.ok()) << "F7 left the software cursor drawn";

    program->signal(SIGTERM);
    const test_support::Program_Result& r = program->wait();
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

}  // namespace
