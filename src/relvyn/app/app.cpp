#include <unistd.h>

#include "core/core.h"
#include "qui/sdl/sdl.h"
#include "relvyn/app/app.h"
#include "relvyn/app/end_signals.h"
#include "relvyn/app/gizmos.h"
#include "relvyn/app/loop.h"
#include "relvyn/app/recovery.h"
#include "relvyn/app/shell.h"
#include "relvyn/app/steps.h"
#include "relvyn/app/thumbnails.h"
#include "relvyn/relvyn.h"
#include "relvyn/ui/main.h"

namespace relvyn {

std::string_view banner() {
    static constexpr std::string_view text =
        "\n"
        " ____   _____  _     __     __ __   __ _   _    \n"
        "|  _ \\ | ____|| |    \\ \\   / / \\ \\ / /| \\ | |   \n"
        "| |_) ||  _|  | |     \\ \\ / /   \\ V / |  \\| |   \n"
        "|  _ < | |___ | |___   \\ V /     | |  | |\\  |   \n"
        "|_| \\_\\|_____||_____|   \\_/      |_|  |_| \\_|   \n"
        "                                                \n";
    return text;
}

int run(int argc, char** argv) {
    Runtime_Services& services = runtime_services();
    App& app = application();
    // Before the services start their threads: a file-size limit makes writes fail, never ends the run.
    ignore_file_size_signal();
    app.arguments.assign(argv, argv + argc);
    install_gizmo_hooks(app_hooks());
    install_main_window(app_hooks());
    install_thumbnail_hooks(app_hooks());

    start_runtime_services(services, app);
    start_node_registry(app);

    // SIGHUP, SIGTERM and SIGINT are noted from here on, for the frames to write the work first.
    install_end_signal_handlers();
    // The window and the user interface; without them the run cannot go on.
    if (!start_window(services, app)) {
        static constexpr std::string_view message = "Could not create the window and the user interface";
        core::log(core::Error, message);
        const std::string line = std::string(message) + "\n";
        [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
        shutdown_after_failed_start(services, app);
        return 1;
    }
    qui::Context* ui = app.platform->ctx;
    ui->stack_base_ptr = &ui;
    // A display that goes away takes the window with it: the work is written and the run ends.
    qui::sdl::on_display_lost(display_connection_lost);

    install_shell_hooks();

    // Settings, update check, shortcuts, the initial project on a started terrain engine.
    start_settings_and_project(services, app);
    // The recovery offer, else the project named on the command line or the automatic project; the
    // hidden key sequences.
    open_startup_project(app);
    register_hidden_key_sequences(*ui);

    // The batch conversion ends the run here, without the user interface: the settings are not saved
    // and the recovery file stays, but the services stop in their order, so every line is written. A
    // file that could not be converted makes the exit code 1.
    if (conversion_requested(app.arguments)) {
        const i64 failed = convert_projects_to_read_only(app.arguments);
        core::log_info("Done. Exiting...");
        // The recovery files were looked at but nothing is offered: every one stays as it is.
        release_recovery_files(app, false);
        shutdown_application(app, false);
        shutdown_services(services, app);
        return failed > 0 ? 1 : 0;
    }

    // The gizmo module, given the viewport's size with its components exchanged.
    if (app_hooks().gizmo_init) app_hooks().gizmo_init({app.viewport_size[1], app.viewport_size[0]});

    // The frame's MIDI input, project commands and idle wait; the idle clock starts here.
    install_frame_steps(app);

    run_loop(app.platform);

    // A quit that was asked for, or an end nobody asked for, which keeps the work and exits with 1.
    return finish_run(services, app);
}

}  // namespace relvyn
