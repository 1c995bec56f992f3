// A program for the guided tours' end-to-end test: the program's own start-up, frames and shutdown, with
// one tour installed before the first frame (the program itself defines none). The tour shows a window
// beside the graph panel, clicks the timeline's play button for the user, shows a window beside the
// viewport, performs "show-onboarding", and ends with the modal window in the middle of the screen.
// Callback steps after the first two windows write what they see into the working folder ("tour_<name>" files, one
// line each), so the test follows the tour while it runs; at the end the probe reports on standard error.
// (The play button performs its command, which the frame carries out after the tour's step: the playback
// state is looked at one window later.)
#include <cstdio>
#include <fstream>
#include <string>

#include "qui/onboarding/tour.h"
#include "qui/sdl/sdl.h"
#include "relvyn/app/app.h"
#include "relvyn/app/gizmos.h"
#include "relvyn/app/loop.h"
#include "relvyn/app/recovery.h"
#include "relvyn/app/shell.h"
#include "relvyn/app/steps.h"
#include "relvyn/app/thumbnails.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/windows/guided_tours.h"
#include "relvyn/ui/main.h"

namespace {

namespace onboarding = qui::onboarding;

void report(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

bool playing() {
    const relvyn::Project* p = relvyn::current_project();
    return p && p->playing;
}

// Writes "tour_<name>" with the playback state and whether the guided tours panel shows.
void note(void* udata) {
    const char* name = static_cast<const char*>(udata);
    std::ofstream(std::string("tour_") + name) << "playing " << playing() << " panel "
                                               << relvyn::application().show_guided_tours << "\n";
}

char after_first[] = "after_first";
char after_viewport[] = "after_viewport";

}  // namespace

int main(int argc, char** argv) {
    relvyn::Runtime_Services& services = relvyn::runtime_services();
    relvyn::App& app = relvyn::application();
    app.arguments.assign(argv, argv + argc);
    relvyn::install_gizmo_hooks(relvyn::app_hooks());
    relvyn::install_main_window(relvyn::app_hooks());
    relvyn::install_thumbnail_hooks(relvyn::app_hooks());
    relvyn::start_runtime_services(services, app);
    relvyn::start_node_registry(app);
    if (!relvyn::start_window(services, app)) {
        report("WINDOW 0");
        relvyn::shutdown_after_failed_start(services, app);
        return 1;
    }
    qui::Context* ui = app.platform->ctx;
    ui->stack_base_ptr = &ui;
    relvyn::install_shell_hooks();
    relvyn::start_settings_and_project(services, app);
    relvyn::open_startup_project(app);
    relvyn::register_hidden_key_sequences(*ui);
    if (relvyn::app_hooks().gizmo_init) relvyn::app_hooks().gizmo_init({app.viewport_size[1], app.viewport_size[0]});
    relvyn::install_frame_steps(app);

    onboarding::Tour_State& tour = relvyn::tour_state();
    onboarding::install_tour(
        tour, {
                  onboarding::Item{"graph", "The Graph", "Nodes make the terrain. Press $b{Start}."},
                  onboarding::Callback{after_first, note},
                  onboarding::Click{"timeline/play_pause"},
                  onboarding::Item{"viewport", "The Viewport", "The terrain, playing now."},
                  onboarding::Callback{after_viewport, note},
                  onboarding::Shortcut{"show-onboarding"},
                  onboarding::Item{"", "Done", "That was the tour."},
              });

    relvyn::run_loop(app.platform);

    report("STEP " + std::to_string(tour.step) + " OF " + std::to_string(tour.entries.size()));
    report("PLAYING " + std::to_string(playing()));
    report("PANEL " + std::to_string(app.show_guided_tours));
    relvyn::shutdown_application(app);
    relvyn::shutdown(services, app);
    return 0;
}
