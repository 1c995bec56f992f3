// The "x11" session back end on the test display: it starts over the system's X11 library, reads back
// exactly the pixels a plain X window shows, refuses rectangles it cannot read without ending the
// process, and marks a window as a dock without decorations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "qio/qio.h"
#include "qui/session/session.h"

// Last: Xlib defines macros such as Bool, None and Status.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace qui;

struct Line {
    core::Logger_Level level;
    std::string text;
};

void capture(void* data, core::Logger_Level level, std::string_view text, core::Logger_Options,
             const std::source_location&) {
    static_cast<std::vector<Line>*>(data)->push_back({level, std::string(text)});
}

class Session_X11 : public ::testing::Test {
protected:
    void SetUp() override {
        display = XOpenDisplay(nullptr);
        if (!display) GTEST_SKIP() << "no X display";
        saved_logger = core::context().logger;
        core::context().logger = core::Logger{capture, &lines, core::Debug, {}};
        vfs.environment["XDG_SESSION_TYPE"] = "x11";
        session::init(&s, &vfs, nullptr);
        core::context().logger = saved_logger;
    }
    void TearDown() override {
        session::fini(&s);
        for (Window w : windows) XDestroyWindow(display, w);
        if (display) XCloseDisplay(display);
    }

    // A mapped top-level window of one colour, without a window manager exactly where it was asked for.
    Window plain_window(int x, int y, int w, int h, unsigned long pixel) {
        XSetWindowAttributes a{};
        a.background_pixel = pixel;
        a.override_redirect = True;
        Window win = XCreateWindow(display, DefaultRootWindow(display), x, y, unsigned(w), unsigned(h), 0,
                                   CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
        XMapRaised(display, win);
        XSync(display, False);
        windows.push_back(win);
        return win;
    }

    Display* display = nullptr;
    core::Logger saved_logger;
    std::vector<Line> lines;
    qio::Context vfs;
    session::Context s;
    std::vector<Window> windows;
};

TEST_F(Session_X11, StartsAndReadsBackTheServersPixels) {
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, core::Info);
    EXPECT_EQ(lines[0].text, "Using 'x11' session type");
    ASSERT_EQ(s.backend, &session::x11_backend);
    ASSERT_NE(s.instance, nullptr);

    // Two windows side by side; the screenshot spans both, at an odd width.
    plain_window(100, 120, 40, 30, 0xFF8040);
    plain_window(140, 120, 40, 30, 0x2060A0);
    session::Screenshot_Result shot;
    // The server draws window backgrounds as it maps them; a few reads until it has.
    for (int i = 0; i < 200; ++i) {
        shot = s.backend->screenshot(s.instance, 131, 125, 17, 9);
        if (shot.ok && shot.pixels.size() == 17u * 9 * 4 && shot.pixels[0] == 0x40) break;
    }
    ASSERT_TRUE(shot.ok);
    ASSERT_EQ(shot.pixels.size(), 17u * 9 * 4);
    // The server's layout on this display: blue, green, red, unused (32 bits per pixel).
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 17; ++x) {
            const u8* p = &shot.pixels[usize(y * 17 + x) * 4];
            const bool left = 131 + x < 140;
            EXPECT_EQ(p[0], left ? 0x40 : 0xA0) << x << "," << y;
            EXPECT_EQ(p[1], left ? 0x80 : 0x60) << x << "," << y;
            EXPECT_EQ(p[2], left ? 0xFF : 0x20) << x << "," << y;
        }
}

TEST_F(Session_X11, RectanglesItCannotReadAreRefusedWithoutEndingTheProcess) {
    ASSERT_NE(s.instance, nullptr);
    const int rw = DisplayWidth(display, DefaultScreen(display));
    const int rh = DisplayHeight(display, DefaultScreen(display));
    const struct {
        i64 x, y, w, h;
    } refused[] = {
        {0, 0, 0, 10},        {0, 0, 10, 0},           {0, 0, -4, 10},       {0, 0, 10, -4},
        {-1, 0, 10, 10},      {0, -1, 10, 10},         {rw - 9, 0, 10, 10},  {0, rh - 9, 10, 10},
        {rw, 0, 1, 1},        {0, 0, i64(1) << 40, 1}, {0, 0, 1, i64(1) << 40}, {i64(1) << 40, 0, 1, 1},
        {0, 0, rw + 1, rh},
    };
    for (const auto& r : refused) {
        session::Screenshot_Result shot = s.backend->screenshot(s.instance, r.x, r.y, r.w, r.h);
        EXPECT_FALSE(shot.ok) << r.x << "," << r.y << " " << r.w << "x" << r.h;
        EXPECT_TRUE(shot.pixels.empty());
    }
    // The whole root window and its last pixel are fine.
    EXPECT_EQ(s.backend->screenshot(s.instance, 0, 0, rw, rh).pixels.size(), usize(rw) * usize(rh) * 4);
    EXPECT_TRUE(s.backend->screenshot(s.instance, rw - 1, rh - 1, 1, 1).ok);
}

TEST_F(Session_X11, DockSetsTheWindowTypeAndRemovesDecorations) {
    ASSERT_NE(s.instance, nullptr);
    Window win = plain_window(10, 10, 20, 20, 0);
    s.backend->dock(s.instance, u64(win));
    // The session's requests reach the server with its next round trip.
    (void)s.backend->screenshot(s.instance, 0, 0, 1, 1);

    auto property = [&](const char* name, Atom* type, int* format, std::vector<long>* values) {
        Atom actual = 0;
        int fmt = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom atom = XInternAtom(display, name, True);
        ASSERT_NE(atom, Atom(None)) << name;
        ASSERT_EQ(XGetWindowProperty(display, win, atom, 0, 16, False, AnyPropertyType, &actual, &fmt, &count, &after,
                                     &data),
                  Success);
        *type = actual;
        *format = fmt;
        values->clear();
        for (unsigned long i = 0; i < count; ++i) values->push_back(reinterpret_cast<long*>(data)[i]);
        if (data) XFree(data);
    };
    Atom type = 0;
    int format = 0;
    std::vector<long> values;
    property("_NET_WM_WINDOW_TYPE", &type, &format, &values);
    EXPECT_EQ(type, XA_ATOM);
    EXPECT_EQ(format, 32);
    EXPECT_EQ(values, std::vector<long>{long(XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", True))});
    property("_MOTIF_WM_HINTS", &type, &format, &values);
    EXPECT_EQ(type, XInternAtom(display, "_MOTIF_WM_HINTS", True));
    EXPECT_EQ(format, 32);
    EXPECT_EQ(values, (std::vector<long>{2, 0, 0, 0, 0}));
}

}  // namespace
