#pragma once
// The real program as the program benchmarks run it: on an X server of its own, in a sandbox whose
// settings skip the start-up window, started with `arguments` and the project that `write` puts into the
// working folder under `project_name` (no writer: no project, so the program opens on the home screen),
// its window found and watched for frames. `failure` says why it could not be had.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "relvyn/app/app.h"
#include "support/program_run.h"
#include "support/program_window.h"
#include "support/x_display.h"

namespace bench {

// Writes a project to the path it is given; false when it could not.
using Project_Writer = std::function<bool(const std::string& path)>;

struct Program_Run {
    test_support::Private_Display display;
    std::unique_ptr<test_support::Program_Sandbox> box;
    std::unique_ptr<test_support::Running_Program> running;
    std::unique_ptr<test_support::Window_Drawn> drawn;
    unsigned long window = 0;
    test_support::X_Window_Info info;
    std::string failure;

    Program_Run(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& project_name = "", const Project_Writer& write = nullptr,
                const std::vector<std::pair<std::string, std::string>>& environment = {}) {
        if (!display.ready()) {
            failure = "no X server: " + display.failure();
            return;
        }
        box = std::make_unique<test_support::Program_Sandbox>(program);
        if (!box->ready()) {
            failure = "the program's folder could not be made";
            return;
        }
        box->set_env("DISPLAY", display.name());
        for (const auto& [name, value] : environment) box->set_env(name, value);
        std::ofstream(box->app_dir + "/config.ini")
            << "[General]\nshow_startup = false\nversion = " << relvyn::version_string() << "\nplay_on_load = false\n";
        std::vector<std::string> all = arguments;
        if (write) {
            const std::string project = box->work_dir + "/" + project_name;
            if (!write(project)) {
                failure = "the project could not be written";
                return;
            }
            all.push_back(project);
        }
        display.tool({"xdotool", "mousemove", "300", "1060"});
        running = box->start(all, 3600);
        window = test_support::wait_for_program_window(display, *running, 240);
        if (window == 0) {
            failure = "the program's window never showed";
            return;
        }
        drawn = std::make_unique<test_support::Window_Drawn>(display, window);
        if (!drawn->ready()) {
            failure = "no Damage extension";
            return;
        }
        info = display.window_info(window);
    }

    const std::string& program() const { return box->program; }
    int end_fd() const { return running->end_fd(); }
    std::string id() const { return test_support::window_id_text(window); }

    // Ends the program: asked first, killed after 10 s.
    const test_support::Program_Result& stop() {
        running->signal(SIGTERM);
        for (int i = 0; i < 100 && !running->ended(); ++i) usleep(100000);
        if (!running->ended()) running->signal(SIGKILL);
        return running->wait();
    }
};

// The intervals (ms) between the frames drawn until none comes for `quiet` seconds (at rest) or `limit`
// seconds passed, the time that took (from the call to the last frame), and whether it came to rest.
struct Run_To_Settled {
    std::vector<double> intervals;
    double seconds = 0;
    bool settled = false;
};
inline Run_To_Settled run_to_settled(test_support::Window_Drawn& drawn, int end_fd, double quiet, double limit) {
    Run_To_Settled r;
    const double start = test_support::monotonic_seconds();
    double last = start;
    while (test_support::monotonic_seconds() - start < limit) {
        const double wait = std::min(quiet, limit - (test_support::monotonic_seconds() - start));
        if (wait <= 0) break;
        if (!drawn.wait(end_fd, wait)) {
            r.settled = test_support::monotonic_seconds() - last >= quiet - 0.01;
            break;
        }
        const double now = test_support::monotonic_seconds();
        r.intervals.push_back((now - last) * 1000.0);
        last = now;
    }
    r.seconds = last - start;
    return r;
}

}  // namespace bench
