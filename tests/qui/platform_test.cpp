// The platform layer's pure parts (key map, hit test, cursor choice, debug delay, fatal-error text) and
// the session layer without a display: the choice of back end with its log lines, "x11" without its
// library or with one that lacks an entry point, and "wayland" over a stand-in grim.
#include <gtest/gtest.h>
#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/context.h"
#include "qam/formats.h"
#include "qam/qam.h"
#include "qio/qio.h"
#include "qts/qts.h"
#include "qui/sdl/sdl.h"
#include "qui/sdl/sdl_calls.h"
#include "qui/session/session.h"

namespace {

using namespace qui;
using sdl::Hit_Test;

// ---- Key map ------------------------------------------------------------------------------------------

TEST(Platform_Keys, SdlKeycodesMapToToolkitKeys) {
    const struct {
        i32 keycode;
        Key key;
    } cases[] = {
        {SDLK_a, Key::A},
        {SDLK_z, Key::Z},
        {SDLK_1, Key::Key_1},
        {SDLK_9, Key::Key_9},
        {SDLK_0, Key::Key_0},
        {SDLK_F1, Key::F1},
        {SDLK_F12, Key::F12},
        {SDLK_KP_0, Key::Kp_0},
        {SDLK_KP_1, Key::Kp_1},
        {SDLK_KP_9, Key::Kp_9},
        {SDLK_KP_MINUS, Key::Kp_Subtract},
        {SDLK_KP_PLUS, Key::Kp_Add},
        {SDLK_KP_ENTER, Key::Kp_Enter},
        {SDLK_KP_DECIMAL, Key::Kp_Decimal},
        {SDLK_KP_DIVIDE, Key::Kp_Divide},
        {SDLK_KP_MULTIPLY, Key::Kp_Multiply},
        {SDLK_BACKQUOTE, Key::Grave_Accent},
        {SDLK_EQUALS, Key::Equal},
        {SDLK_LEFTBRACKET, Key::Left_Bracket},
        {SDLK_RIGHTBRACKET, Key::Right_Bracket},
        {SDLK_BACKSLASH, Key::Backslash},
        {SDLK_SEMICOLON, Key::Semicolon},
        {SDLK_COMMA, Key::Comma},
        {SDLK_PERIOD, Key::Period},
        {SDLK_SLASH, Key::Slash},
        {SDLK_MINUS, Key::Minus},
        {SDLK_HOME, Key::Home},
        {SDLK_END, Key::End},
        {SDLK_CAPSLOCK, Key::Capslock},
        {SDLK_ESCAPE, Key::Escape},
        {SDLK_SPACE, Key::Space},
        {SDLK_TAB, Key::Tab},
        {SDLK_RETURN, Key::Return},
        {SDLK_BACKSPACE, Key::Backspace},
        {SDLK_DELETE, Key::Delete},
        {SDLK_LCTRL, Key::Left_Ctrl},
        {SDLK_LSHIFT, Key::Left_Shift},
        {SDLK_LALT, Key::Left_Alt},
        {SDLK_LGUI, Key::Left_Super},
        {SDLK_RCTRL, Key::Right_Ctrl},
        {SDLK_RSHIFT, Key::Right_Shift},
        {SDLK_RALT, Key::Right_Alt},
        {SDLK_RGUI, Key::Right_Super},
        {SDLK_RIGHT, Key::Right},
        {SDLK_UP, Key::Up},
        {SDLK_LEFT, Key::Left},
        {SDLK_DOWN, Key::Down},
        // Without these two the text box's Ctrl+Insert and Shift+Insert and the "'" key never fire.
        {SDLK_INSERT, Key::Insert},
        {SDLK_QUOTE, Key::Apostrophe},
        // Keys the toolkit does not know.
        {SDLK_F13, Key::Invalid},
        {SDLK_PRINTSCREEN, Key::Invalid},
        {SDLK_PAGEUP, Key::Invalid},
        {SDLK_KP_EQUALS, Key::Invalid},
        {0, Key::Invalid},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sdl::key_from_sdl_keycode(c.keycode), c.key) << SDL_GetKeyName(c.keycode) << " (" << c.keycode << ")";
}

// ---- Hit test and cursor -----------------------------------------------------------------------------------

TEST(Platform_Hit_Test, BordersCornersAndTitleOfA1700By900Window) {
    const std::array<i32, 2> size{1700, 900};
    const struct {
        std::array<i32, 2> point;
        bool maximized, draggable;
        Hit_Test expected;
    } cases[] = {
        {{2, 2}, false, false, Hit_Test::Resize_Topleft},
        {{1697, 450}, false, false, Hit_Test::Resize_Right},
        {{850, 898}, false, false, Hit_Test::Resize_Bottom},
        {{850, 450}, false, false, Hit_Test::Normal},
        {{850, 450}, false, true, Hit_Test::Draggable},
        {{850, 2}, false, true, Hit_Test::Resize_Top},
        {{1698, 1}, false, false, Hit_Test::Resize_Topright},
        {{1, 899}, false, false, Hit_Test::Resize_Bottomleft},
        {{1699, 899}, false, false, Hit_Test::Resize_Bottomright},
        {{0, 450}, false, false, Hit_Test::Resize_Left},
        // The borders are exactly 4 pixels: y < 4, y > h - 4, x < 4, x > w - 4.
        {{4, 4}, false, false, Hit_Test::Normal},
        {{1696, 896}, false, false, Hit_Test::Normal},
        {{3, 450}, false, false, Hit_Test::Resize_Left},
        {{1697, 897}, false, false, Hit_Test::Resize_Bottomright},
        // Maximised: no resize borders.
        {{2, 2}, true, false, Hit_Test::Normal},
        {{2, 2}, true, true, Hit_Test::Draggable},
        {{1697, 450}, true, false, Hit_Test::Normal},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sdl::hit_test_at(size, 4, c.maximized, c.draggable, c.point), c.expected)
            << c.point[0] << "," << c.point[1] << " maximized " << c.maximized << " draggable " << c.draggable;
}

// The title flag is a frame old when SDL asks about a press: the press drags only where its own point lies
// on the free title area. A press that came after the pointer left the area (below it, or onto one of its
// widgets) is a click.
TEST(Platform_Hit_Test, TheTitleDragsOnlyWhereThePressLiesOnItsFreeArea) {
    sdl::Platform p;
    p.title_area = {0, 0, 1700, 38};
    p.title_area_holes = {{40, 0, 50, 38}, {1652, 0, 48, 38}};
    const struct {
        std::array<i32, 2> point;
        bool flag, drags;
    } cases[] = {
        {{850, 19}, true, true},    // the free strip
        {{0, 0}, true, true},       // its first pixel
        {{850, 37}, true, true},    // its last row
        {{850, 38}, true, false},   // the row below it
        {{850, 450}, true, false},  // the middle of the window
        {{40, 19}, true, false},    // a widget's first column
        {{89, 19}, true, false},    // its last
        {{90, 19}, true, true},     // past it
        {{1699, 19}, true, false},  // the last control
        {{850, 19}, false, false},  // the pointer was not on the free strip in the last frame
    };
    for (const auto& c : cases) {
        p.title_draggable = c.flag;
        EXPECT_EQ(sdl::title_drag_at(p, c.point), c.drags) << c.point[0] << "," << c.point[1] << " flag " << c.flag;
    }
    // Without an area nothing drags, whatever the flag says.
    p.title_area = {};
    p.title_draggable = true;
    EXPECT_FALSE(sdl::title_drag_at(p, {0, 0}));
}

TEST(Platform_Hit_Test, CursorOfEachAnswer) {
    const struct {
        Hit_Test hit;
        Mouse_Cursor expected;
    } cases[] = {
        {Hit_Test::Draggable, Mouse_Cursor::Hand},
        {Hit_Test::Resize_Top, Mouse_Cursor::Vertical_Resize},
        {Hit_Test::Resize_Bottom, Mouse_Cursor::Vertical_Resize},
        {Hit_Test::Resize_Left, Mouse_Cursor::Horizontal_Resize},
        {Hit_Test::Resize_Right, Mouse_Cursor::Horizontal_Resize},
        {Hit_Test::Resize_Topleft, Mouse_Cursor::Nwse_Resize},
        {Hit_Test::Resize_Bottomright, Mouse_Cursor::Nwse_Resize},
        {Hit_Test::Resize_Topright, Mouse_Cursor::Nesw_Resize},
        {Hit_Test::Resize_Bottomleft, Mouse_Cursor::Nesw_Resize},
        {Hit_Test::Normal, Mouse_Cursor::I_Beam},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sdl::cursor_for_hit_test(c.hit, Mouse_Cursor::I_Beam), c.expected) << int(c.hit);
    EXPECT_EQ(sdl::cursor_for_hit_test(Hit_Test::Normal, Mouse_Cursor::None), Mouse_Cursor::None);
}

// ---- Where the window goes ----------------------------------------------------------------------------------

// The window of 1700 x 900 asked for at creation, centred in the usable area of the first display: as
// asked where it fits, else at most the area (never below 800 x 600), and a display smaller than that
// taken whole with the minimum lowered to it. Panels of a window manager take their part of the display.
TEST(Platform_Window_Fit, TheCreatedWindowIsCentredAndNeverLargerThanTheUsableArea) {
    const Int2 min = sdl::window_minimum_size;
    const struct {
        const char* name;
        Rect area;
        Rect rect;
        Int2 minimum;
    } cases[] = {
        {"1920 x 1080", {0, 0, 1920, 1080}, {110, 90, 1700, 900}, min},
        {"1366 x 768", {0, 0, 1366, 768}, {0, 0, 1366, 768}, min},
        {"1280 x 720", {0, 0, 1280, 720}, {0, 0, 1280, 720}, min},
        {"1700 x 900 exactly", {0, 0, 1700, 900}, {0, 0, 1700, 900}, min},
        {"1920 x 1080 less a 32-pixel top panel", {0, 32, 1920, 1048}, {110, 106, 1700, 900}, min},
        {"1366 x 768 less a 40-pixel bottom panel", {0, 0, 1366, 728}, {0, 0, 1366, 728}, min},
        {"a second display right of the first", {1920, 0, 1366, 768}, {1920, 0, 1366, 768}, min},
        {"640 x 480: smaller than the minimum", {0, 0, 640, 480}, {0, 0, 640, 480}, {640, 480}},
        {"1024 x 576: too short only", {0, 0, 1024, 576}, {0, 0, 1024, 576}, {800, 576}},
        {"2560 x 1440 with its origin off zero", {-2560, -200, 2560, 1440}, {-2130, 70, 1700, 900}, min},
    };
    for (const auto& c : cases) {
        const sdl::Window_Fit f = sdl::fit_window({0, 0, 1700, 900}, true, c.area, min);
        EXPECT_EQ(f.rect, c.rect) << c.name;
        EXPECT_EQ(f.minimum, c.minimum) << c.name;
    }
    // A window asked smaller than the minimum gets the minimum.
    EXPECT_EQ(sdl::fit_window({0, 0, 300, 200}, true, {0, 0, 1920, 1080}, min).rect, (Rect{560, 240, 800, 600}));
}

// A saved placement comes back fitted to the display that holds most of its title bar, wholly inside its
// usable area; one whose title bar lies on no display, or that has no size, is not used.
TEST(Platform_Window_Fit, ASavedPlacementIsFittedToTheDisplayOfItsTitleBarOrNotUsed) {
    const Int2 min = sdl::window_minimum_size;
    const i32 title = 38;
    const std::vector<Rect> laptop{{0, 0, 1366, 768}};
    const std::vector<Rect> two{{0, 0, 1920, 1080}, {1920, 0, 1366, 768}};
    const struct {
        const char* name;
        std::vector<Rect> areas;
        Rect saved;
        std::optional<Rect> placed;
    } cases[] = {
        {"fits: kept as it is", laptop, {100, 50, 1000, 650}, Rect{100, 50, 1000, 650}},
        {"saved on a larger screen at 0, 0", laptop, {0, 0, 1700, 900}, Rect{0, 0, 1366, 768}},
        {"overhanging the right and bottom edges", laptop, {900, 500, 1000, 650}, Rect{366, 118, 1000, 650}},
        {"taller than the screen, title bar on it", laptop, {200, 10, 900, 2000}, Rect{200, 0, 900, 768}},
        {"smaller than the minimum", laptop, {10, 10, 400, 300}, Rect{10, 10, 800, 600}},
        {"title bar just below the screen", laptop, {100, 768, 900, 600}, std::nullopt},
        {"title bar right of the screen", laptop, {1366, 100, 900, 600}, std::nullopt},
        {"title bar above the screen, the body on it", laptop, {100, -600, 900, 620}, std::nullopt},
        {"one pixel row of the title bar on the screen", laptop, {100, 767, 900, 600}, Rect{100, 168, 900, 600}},
        {"no size", laptop, {100, 100, 0, 0}, std::nullopt},
        {"no display", {}, {100, 100, 900, 600}, std::nullopt},
        {"on the second display", two, {2100, 100, 1000, 600}, Rect{2100, 100, 1000, 600}},
        {"mostly on the second display, too large for it", two, {1800, 0, 1700, 900}, Rect{1920, 0, 1366, 768}},
        {"mostly on the first display", two, {1000, 300, 1200, 700}, Rect{720, 300, 1200, 700}},
        {"in the gap below the smaller display", two, {2000, 900, 800, 600}, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<sdl::Window_Fit> f = sdl::fit_saved_window(c.saved, c.areas, min, title);
        ASSERT_EQ(f.has_value(), c.placed.has_value()) << c.name;
        if (f) {
            EXPECT_EQ(f->rect, *c.placed) << c.name;
        }
    }
}

// ---- Debug delay and fatal-error text ------------------------------------------------------------------------

// The display server's event times on the UI clock: each as long before the poll as the server's clock,
// read at the poll, says; across the server clock's wrap too, and never after the poll.
TEST(Platform_Server_Clock, EventsKeepTheirOwnTimesWhenReceivedTogether) {
    struct Case {
        u32 server_now;
        u32 event;
        f64 expected;
    };
    const Case cases[] = {
        {10'600, 10'000, 499.4},        // 0.6 s before the poll at 500
        {10'600, 10'550, 499.95},
        {10'600, 10'600, 500.0},
        {10'600, 10'700, 500.0},        // stamped after the reading: at the poll
        {100, 0xFFFF'FF9C, 499.8},      // the server's clock wrapped between the event and the poll
    };
    for (const Case& c : cases) {
        qui::sdl::Server_Clock clock;
        clock.read = true;
        clock.server_now = c.server_now;
        clock.now = 500.0;
        EXPECT_NEAR(clock.event_time(c.event), c.expected, 1e-9) << c.event;
    }
}

TEST(Platform_Debug_Delay, OnlyFinitePositiveDelaysAtMostTenSeconds) {
    const f64 inf = std::numeric_limits<f64>::infinity();
    const struct {
        f64 seconds;
        i64 ns;
    } cases[] = {
        {0.0, 0},
        {-0.5, 0},
        {-inf, 0},
        {inf, 0},
        {std::nan(""), 0},
        {0.25, 250'000'000},
        {1.5, 1'500'000'000},
        {10.0, 10'000'000'000},
        {10.5, 10'000'000'000},
        {1e300, 10'000'000'000},
    };
    for (const auto& c : cases) EXPECT_EQ(sdl::debug_delay_nanoseconds(c.seconds), c.ns) << c.seconds;
}

// Vsync asks for adaptive synchronisation and falls back to plain synchronisation where the driver refuses
// it, so a ticked box always means a synchronised swap; off asks for no synchronisation at all.
TEST(Platform_Vsync, AdaptiveWhereOfferedElsePlainAndOffIsZero) {
    static std::vector<int> asked;
    static bool adaptive_refused = false;
    const qui::sdl::Sdl_Calls saved = qui::sdl::sdl_calls;
    qui::sdl::sdl_calls.gl_set_swap_interval = [](int interval) {
        asked.push_back(interval);
        return interval == -1 && adaptive_refused ? -1 : 0;
    };
    struct Case {
        bool on, refused;
        std::vector<int> expected;
    };
    for (const Case& c : {Case{true, false, {-1}}, Case{true, true, {-1, 1}}, Case{false, true, {0}}}) {
        asked.clear();
        adaptive_refused = c.refused;
        qui::sdl::set_vsync(c.on);
        EXPECT_EQ(asked, c.expected) << "on " << c.on << ", adaptive refused " << c.refused;
    }
    qui::sdl::sdl_calls = saved;
}

TEST(Platform_Message_Box, TextNamesPrefixMessageAndLocation) {
    const std::source_location here = std::source_location::current();
    const std::string text = sdl::fatal_error_text("Runtime assertion", "index out of range", here);
    EXPECT_EQ(text, "A fatal error occurred:\nRuntime assertion: index out of range\nat " +
                        std::string(here.file_name()) + "(" + std::to_string(here.line()) + ":" +
                        std::to_string(here.column()) + ")");
}

// ---- Session: choice, log lines and "x11" without a usable library ---------------------------------------------

struct Captured_Line {
    core::Logger_Level level;
    std::string text;
};

void capture(void* data, core::Logger_Level level, std::string_view text, core::Logger_Options,
             const std::source_location&) {
    static_cast<std::vector<Captured_Line>*>(data)->push_back({level, std::string(text)});
}

class Session_Test : public ::testing::Test {
protected:
    void SetUp() override {
        saved_logger_ = core::context().logger;
        core::context().logger = core::Logger{capture, &lines, core::Debug, {}};
        saved_names_ = session::x11_library_names;
    }
    void TearDown() override {
        core::context().logger = saved_logger_;
        session::x11_library_names = saved_names_;
    }
    std::vector<Captured_Line> lines;

private:
    core::Logger saved_logger_;
    std::span<const char* const> saved_names_;
};

constexpr const char* missing_library[] = {"libqui-test-no-such-x11.so.6"};

TEST_F(Session_Test, TheEnvironmentChoosesTheBackEndAndOnlyAStartedOneIsAnnounced) {
    // "x11" cannot load its library here, so it fails silently: the choice stays, nothing is logged.
    session::x11_library_names = missing_library;
    const struct {
        const char* type;
        const char* display;
        const char* wayland_display;
        std::string_view backend;  // empty: none chosen
        std::vector<std::pair<core::Logger_Level, std::string>> log;
    } cases[] = {
        {"x11", "", "wayland-0", "x11", {}},
        {"wayland", ":0", "", "wayland", {{core::Info, "Using 'wayland' session type"}}},
        {nullptr, ":0", "wayland-0", "x11", {}},
        {"", ":0", "", "x11", {}},
        {"tty", "", "wayland-0", "wayland", {{core::Info, "Using 'wayland' session type"}}},
        {nullptr, nullptr, "wayland-0", "wayland", {{core::Info, "Using 'wayland' session type"}}},
        {nullptr, nullptr, nullptr, "", {{core::Error, "No display server detected"}}},
        {"tty", "", "", "", {{core::Error, "No display server detected"}}},
        {"mir", ":0", "wayland-0", "null", {{core::Info, "Using 'null' session type"}}},
        {"X11", ":0", "", "null", {{core::Info, "Using 'null' session type"}}},
    };
    for (const auto& c : cases) {
        qio::Context vfs;
        if (c.type) vfs.environment["XDG_SESSION_TYPE"] = c.type;
        if (c.display) vfs.environment["DISPLAY"] = c.display;
        if (c.wayland_display) vfs.environment["WAYLAND_DISPLAY"] = c.wayland_display;
        lines.clear();
        session::Context s;
        int qam_marker = 0;
        session::init(&s, &vfs, reinterpret_cast<qam::Context*>(&qam_marker));
        const std::string label = std::string(c.type ? c.type : "(unset)") + " / " + (c.display ? c.display : "-") +
                                  " / " + (c.wayland_display ? c.wayland_display : "-");
        EXPECT_EQ(s.backend ? s.backend->name : std::string_view{}, c.backend) << label;
        std::vector<std::pair<core::Logger_Level, std::string>> got;
        for (const Captured_Line& l : lines) got.emplace_back(l.level, l.text);
        EXPECT_EQ(got, c.log) << label;
        if (c.backend == "x11") {
            EXPECT_EQ(s.instance, nullptr) << label;
        }
        if (c.backend == "wayland") {
            EXPECT_NE(s.instance, nullptr) << label;
        }
        if (s.backend) {
            EXPECT_EQ(s.qio_ctx, &vfs);
            EXPECT_EQ(s.qam_ctx, reinterpret_cast<qam::Context*>(&qam_marker));
        }
        session::fini(&s);  // an empty "x11" instance: nothing happens
        EXPECT_EQ(s.backend, nullptr);
    }
    // The "null" back end does nothing.
    session::Screenshot_Result shot = session::null_backend.screenshot(nullptr, 0, 0, 4, 4);
    EXPECT_FALSE(shot.ok);
    EXPECT_TRUE(shot.pixels.empty());
    EXPECT_EQ(session::null_backend.dock, nullptr);
}

TEST_F(Session_Test, X11LoadsTheRunTimeLibraryNameFirst) {
    // Only the development package installs "libX11.so"; every X11 system has "libX11.so.6".
    ASSERT_EQ(session::x11_library_names.size(), 2u);
    EXPECT_STREQ(session::x11_library_names[0], "libX11.so.6");
    EXPECT_STREQ(session::x11_library_names[1], "libX11.so");
}

TEST_F(Session_Test, AnX11LibraryLackingAnEntryPointIsNamedAndRefused) {
    const char* names[] = {FAKE_X11_INCOMPLETE};
    session::x11_library_names = names;
    qio::Context vfs;
    vfs.environment["XDG_SESSION_TYPE"] = "x11";
    session::Context s;
    session::init(&s, &vfs, nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, core::Error);
    EXPECT_EQ(lines[0].text, "Failed to link 'XGetImage'");
    EXPECT_EQ(s.backend, &session::x11_backend);
    EXPECT_EQ(s.instance, nullptr);
    session::fini(&s);
}

// ---- Session: "wayland" over a stand-in grim -------------------------------------------------------------------

class Wayland_Session_Test : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/relvyn-qui-wayland-XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        folder = made;
        ASSERT_TRUE(qts::init(tasks, 2));
        vfs = &qio::global_context();
        ASSERT_TRUE(vfs->mounts.empty()) << "an earlier test left a mount behind";
        for (auto [label, ops, slot] : {std::tuple{"sys", &qio::sys_operations, &vfs->sys_mount},
                                        std::tuple{"mem", &qio::mem_operations, &vfs->mem_mount}}) {
            auto [m, ok] = qio::mount(vfs, label, qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, ops, {});
            ASSERT_TRUE(ok) << label;
            *slot = m;
        }
        vfs->process_provider = &qio::posix_process_provider;
        am = new qam::Context();
        ASSERT_TRUE(qam::start_up(am, &tasks, vfs, qam::image_reader_rows(), qam::image_writer_rows()));
        // The stand-in is found along the program's own search path.
        const char* path = std::getenv("PATH");
        saved_path = path ? path : "";
        setenv("PATH", (folder + ":" + saved_path).c_str(), 1);
        vfs->environment["PATH"] = folder + ":" + saved_path;

        session::Context s;
        s.qio_ctx = vfs;
        s.qam_ctx = am;
        session::Init_Result started = session::wayland_backend.init(&s);
        ASSERT_TRUE(started.ok);
        instance = started.instance;
    }

    void TearDown() override {
        session::wayland_backend.fini(instance);
        setenv("PATH", saved_path.c_str(), 1);
        if (am) {
            qam::fini(am);
            delete am;
        }
        if (vfs) {
            vfs->process_provider = nullptr;
            vfs->environment.clear();
            qio::fini(vfs);
            vfs->sys_mount = vfs->mem_mount = nullptr;
        }
        qts::fini(tasks);
        core::free_all_temp();
        std::filesystem::remove_all(folder);
    }

    // A 16 x 8 JPEG of two flat 8 x 8 blocks (one per JPEG block, so the colours survive the coding).
    std::string write_jpeg() {
        std::vector<u8> rgb(16 * 8 * 3);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) {
                u8* p = &rgb[usize(y * 16 + x) * 3];
                if (x < 8) p[0] = 200, p[1] = 40, p[2] = 40;
                else p[0] = 30, p[1] = 90, p[2] = 220;
            }
        qam::Image* image = qam::image_new("grim");
        EXPECT_NE(qam::image_add_layer(image, "main", qam::Image_Format::SRGB, {16, 8}, rgb, qam::Layer_Data_Mode::COPY),
                  nullptr);
        const std::string path = folder + "/shot.jpg";
        auto [stream, ok] = qio::stream_open_file_on(vfs, vfs->sys_mount, path,
                                                     qio::File_Flag::WRITE | qio::File_Flag::CREATE);
        EXPECT_TRUE(ok);
        EXPECT_TRUE(qam::image_write_jpg(am, stream, image, 100));
        EXPECT_TRUE(qio::stream_close(stream));
        qam::image_free(image);
        return path;
    }

    // The stand-in grim: writes its arguments one per line to "args" and runs the body.
    void write_grim(const std::string& body) {
        const std::string script = folder + "/grim";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << folder << "/args'\n" << body << "\n";
        chmod(script.c_str(), 0755);
    }

    std::vector<std::string> grim_arguments() const {
        std::ifstream in(folder + "/args");
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    usize memory_files() const { return static_cast<qio::Mem_FS*>(vfs->mem_mount->instance)->files.size(); }

    std::string folder, saved_path;
    qts::Context tasks;
    qio::Context* vfs = nullptr;
    qam::Context* am = nullptr;
    void* instance = nullptr;
};

TEST_F(Wayland_Session_Test, GrimsJpegBecomesRgbaPixelsOfTheRegion) {
    write_grim("exec /bin/cat '" + write_jpeg() + "'");
    session::Screenshot_Result shot = session::wayland_backend.screenshot(instance, 5, 7, 16, 8);
    EXPECT_EQ(grim_arguments(), (std::vector<std::string>{"-s", "1", "-g", "5,7 16x8", "-t", "jpeg", "-"}));
    ASSERT_TRUE(shot.ok);
    ASSERT_EQ(shot.pixels.size(), 16u * 8 * 4);
    auto near = [&](int x, int y, std::array<int, 4> want) {
        const u8* p = &shot.pixels[usize(y * 16 + x) * 4];
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(p[c], want[usize(c)], 8) << x << "," << y << " channel " << c;
    };
    near(2, 2, {200, 40, 40, 255});
    near(5, 6, {200, 40, 40, 255});
    near(12, 3, {30, 90, 220, 255});
    near(10, 7, {30, 90, 220, 255});
    EXPECT_EQ(memory_files(), 0u) << "the memory file outlived its decoding";
}

TEST_F(Wayland_Session_Test, WrongSizeFailingGrimOrOtherContentIsRefused) {
    const std::string jpeg = write_jpeg();
    const struct {
        const char* what;
        std::string body;
        i64 w, h;
    } cases[] = {
        {"wider than the image", "exec /bin/cat '" + jpeg + "'", 17, 8},
        {"taller than the image", "exec /bin/cat '" + jpeg + "'", 16, 9},
        {"grim fails", "echo 'grim: no output' >&2\nexit 1", 16, 8},
        {"not an image", "echo 'this is no jpeg'", 16, 8},
    };
    for (const auto& c : cases) {
        write_grim(c.body);
        session::Screenshot_Result shot = session::wayland_backend.screenshot(instance, 0, 0, c.w, c.h);
        EXPECT_FALSE(shot.ok) << c.what;
        EXPECT_TRUE(shot.pixels.empty()) << c.what;
        EXPECT_EQ(memory_files(), 0u) << c.what;
    }
    // dock does nothing on Wayland.
    session::wayland_backend.dock(instance, 42);
}

}  // namespace
