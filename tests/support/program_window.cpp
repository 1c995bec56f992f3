#include "support/program_window.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>

namespace test_support {

unsigned long wait_for_program_window(const Private_Display& display, Running_Program& program, double seconds) {
    Window_Changes changes(display);
    const double deadline = monotonic_seconds() + seconds;
    for (;;) {
        const std::vector<unsigned long> windows = display.find_windows(PROGRAM_WINDOW_NAME);
        if (!windows.empty()) return windows.front();
        const double left = deadline - monotonic_seconds();
        if (program.ended() || left <= 0) return 0;
        // Without a connection of its own it looks again a tenth of a second later; without a pidfd it
        // notices the program's end within a tenth of a second.
        if (!changes.ready()) usleep(100000);
        else if (program.end_fd() < 0) changes.wait(-1, std::min(left, 0.1));
        else changes.wait(program.end_fd(), left);
    }
}

Window_Run run_with_window(Program_Sandbox& box, const Private_Display& display, const std::vector<std::string>& arguments,
                           const std::function<void(unsigned long)>& while_shown, int time_limit_seconds) {
    Window_Run run;
    if (!display.ready()) {
        ADD_FAILURE() << "no private X server: " << display.failure();
        return run;
    }
    box.set_env("DISPLAY", display.name());
    // Told of every window change from before the start on, so that the loop below looks at the
    // windows only when something changed, and wakes at once when the program ends.
    Window_Changes changes(display);
    if (!changes.ready()) ADD_FAILURE() << "no connection to the private X server " << display.name();
    std::unique_ptr<Running_Program> program = box.start(arguments, time_limit_seconds);
    bool asked_to_end = false;
    bool look = true;  // the first look, before any change was reported
    while (program->started() && !program->ended()) {
        if (look) {
            // The watcher: a fatal-error box is closed with Return (the program then writes the error
            // out and ends), and the test fails.
            const std::vector<unsigned long> boxes = display.find_windows("^Fatal Error$");
            if (!boxes.empty()) {
                run.fatal_box = true;
                display.press_key(boxes.front(), "Return");
            }
            if (!run.window && !run.fatal_box) {
                const std::vector<unsigned long> windows = display.find_windows(PROGRAM_WINDOW_NAME);
                if (!windows.empty()) run.window = windows.front();
            }
            if (run.window && !asked_to_end && !run.fatal_box) {
                if (while_shown) while_shown(run.window);
                program->signal(SIGTERM);
                asked_to_end = true;
            }
        }
        // Until the next window change or the program's end (the time limit of the run bounds both).
        // Without a pidfd (a kernel older than 5.3) the end is noticed at the next look, a tenth of a
        // second later at most.
        if (!changes.ready()) break;
        if (program->end_fd() < 0) {
            changes.wait(-1, 0.1);
            continue;
        }
        look = changes.wait(program->end_fd(), time_limit_seconds + 10);
        if (!look) break;
    }
    run.result = program->wait();
    if (run.fatal_box) ADD_FAILURE() << "a \"Fatal Error\" box appeared:\n" << run.result.err;
    if (!run.window && !run.fatal_box)
        ADD_FAILURE() << "the window never appeared (exit code " << run.result.exit_code << ", signal "
                      << run.result.signal << (run.result.timed_out ? ", timed out" : "") << ")\n"
                      << run.result.err;
    return run;
}

}  // namespace test_support
