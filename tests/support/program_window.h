#pragma once
// Runs the real program with its window on a private X server, as a user would: waits until the
// window is mapped, lets the test look at it, asks the program to end with SIGTERM (SDL turns it into a
// close request) and waits. A "Fatal Error" box that appears meanwhile is answered with Return, so a
// run never hangs on one, and the test fails with the program's error output.
//
//     test_support::Private_Display display;
//     test_support::Program_Sandbox box(RELVYN_PROGRAM);
//     test_support::Window_Run r = test_support::run_with_window(box, display, {}, [&](unsigned long w) {
//         EXPECT_EQ(display.window_info(w).width, 1700);
//     });
//     EXPECT_EQ(r.result.exit_code, 0);
#include <functional>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/x_display.h"

namespace test_support {

struct Window_Run {
    Program_Result result;
    unsigned long window = 0;  // the program's window once it was mapped; 0 when it never was
    bool fatal_box = false;    // a "Fatal Error" box appeared
};

// The program's window title.
inline constexpr const char* PROGRAM_WINDOW_NAME = "^Relvyn$";

// Waits for the running program's window, looking at the display's windows only when they changed
// (or the program ended); the window, or 0 when the program ended first or `seconds` passed.
unsigned long wait_for_program_window(const Private_Display& display, Running_Program& program, double seconds);

Window_Run run_with_window(Program_Sandbox& box, const Private_Display& display,
                           const std::vector<std::string>& arguments = {},
                           const std::function<void(unsigned long window)>& while_shown = {},
                           int time_limit_seconds = 300);

}  // namespace test_support
