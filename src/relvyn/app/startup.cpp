// The first stretch of the start-up: the runtime services in their fixed order, the fatal-error path
// and the version line; and the node-type registry that follows it.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include <fmt/format.h>

#include "core/core.h"
#include "curve/curve.h"
#include "core/random.h"
#include "qam/abc/import.h"
#include "qam/abc/particles.h"
#include "qam/format_vdb.h"
#include "qam/formats.h"
#include "qam/mesh_formats.h"
#include "qio/qio.h"
#include "qui/sdl/sdl.h"
#include "relvyn/app/app.h"
#include "relvyn/app/recovery.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/nodes.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/relvyn.h"

namespace relvyn {

Runtime_Services& runtime_services() {
    static Runtime_Services* services = new Runtime_Services();
    return *services;
}

App& application() {
    static App* app = new App();
    return *app;
}

i64 worker_count(long online_processors) { return online_processors > 4 ? i64(online_processors) : 4; }

std::vector<qam::Reader> startup_reader_rows() {
    // The image rows, then the volume row, then the scene rows: ABC, FBX; OBJ stays last.
    std::span<const qam::Reader> images = qam::image_reader_rows();
    std::vector<qam::Reader> rows(images.begin(), images.end());
    for (const qam::Reader& row : qam::vdb_reader_rows()) rows.push_back(row);
    rows.push_back(qam::abc::abc_reader_row());
    rows.push_back(qam::fbx_reader_row());
    rows.push_back(qam::obj_reader_row());
    return rows;
}

std::vector<qam::Writer> startup_writer_rows() {
    // The image rows, then VDB, ABC and the mesh rows.
    std::span<const qam::Writer> images = qam::image_writer_rows();
    std::vector<qam::Writer> rows(images.begin(), images.end());
    for (const qam::Writer& row : qam::vdb_writer_rows()) rows.push_back(row);
    for (const qam::Writer& row : qam::abc::abc_writer_rows()) rows.push_back(row);
    rows.push_back(qam::fbx_writer_row());
    rows.push_back(qam::obj_writer_row());
    return rows;
}

std::string version_string() {
    return fmt::format("{}.{}.{}-{}", VERSION_MAJOR, VERSION_MINOR, VERSION_PATCH, VERSION_TAG);
}

// ---- The fatal-error path ------------------------------------------------------------------------

namespace {

Runtime_Services* fatal_services = nullptr;
// The thread that started the services: the one that runs the frames and changes the project.
pthread_t main_thread{};
std::atomic<bool> main_thread_known{false};
std::atomic<bool> fatal_error_entered{false};
thread_local bool fatal_error_on_this_thread = false;

void write_standard_error(std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n <= 0) return;
        text.remove_prefix(usize(n));
    }
}

// The log thread writes out everything queued before the process ends; it cannot wait for itself.
void write_out_log() {
    if (!fatal_services) return;
    qlf::Log_Context& log = fatal_services->log;
    if (!log.thread_started || !pthread_equal(pthread_self(), log.thread)) qlf::fini(log);
}

void assertion_failed(std::string_view message, const std::source_location& location) {
    fatal_error("Runtime assertion", message, location);
}

void file_system_fatal_error(std::string_view prefix, std::string_view message, const std::source_location& location) {
    fatal_error(prefix, message, location);
}

// The leak report of the asset system goes to the log, console and file alike.
void report_to_log(std::string_view line) { core::log(core::Warning, line); }

}  // namespace

void fatal_error(std::string_view prefix, std::string_view message, const std::source_location& location) {
    // A fatal error met while this thread reports one ends the process at once; one met on another
    // thread meanwhile waits for the first report to end the process.
    if (fatal_error_on_this_thread) std::_Exit(EXIT_FAILURE);
    fatal_error_on_this_thread = true;
    if (fatal_error_entered.exchange(true)) {
        for (;;) pause();
    }

    core::log(core::Fatal, fmt::format("{}: {}", prefix, message), location);
    // The open project's unsaved work goes into the recovery file, which stays for the next start (the
    // process ends here, without the shutdown). Only from the thread that changes the project: another
    // thread might find it half changed.
    if (main_thread_known.load() && pthread_equal(pthread_self(), main_thread)) save_work_for_recovery(application());
    // The "Fatal Error" box first; the run goes on when it is closed (at once without a display).
    qui::sdl::show_fatal_error_box(prefix, message, location);
    write_standard_error(fmt::format("A fatal error occurred:\n{}: {}\nat {}({}:{})\n", prefix, message,
                                     location.file_name(), location.line(), location.column()));

    write_out_log();
    // Ended without the process's clean-up: worker threads may be inside any service right now.
    std::_Exit(EXIT_FAILURE);
}

void display_connection_lost() {
    // Only the thread that changes the project may write it. Another thread that met the break waits:
    // the main thread meets it too at its next call to the display (it looks for events every frame and
    // every 10 ms of the idle wait).
    if (!main_thread_known.load() || !pthread_equal(pthread_self(), main_thread)) {
        for (;;) pause();
    }
    // A second break met while this one is handled ends the process at once.
    static bool entered = false;
    if (entered) std::_Exit(EXIT_FAILURE);
    entered = true;

    // No window, no GL context and no shutdown: everything that would speak to the display is gone, so
    // the work is written and the process ends here.
    App& app = application();
    const bool written = save_work_for_recovery(app);
    const Project* project = current_project();
    static constexpr std::string_view lost = "The connection to the display was lost";
    std::string text;
    if (written) {
        // Where the user finds the file on the disk, not the program's own name for its folder.
        text = fmt::format("{}; the unsaved work is in {}", lost, qio::path_on_disk(own_recovery_path(app)));
    }
    else if (project && project_is_dirty(project)) text = fmt::format("{}; the unsaved work could not be written", lost);
    else text = fmt::format("{}; no work was unsaved", lost);
    core::log(core::Error, text);
    write_standard_error(text + "\n");
    write_out_log();
    std::_Exit(EXIT_FAILURE);
}

// ---- Start-up ------------------------------------------------------------------------------------

void start_runtime_services(Runtime_Services& s, App& app, const std::source_location& caller) {
    // 1. The log files' logger from the first line on; it keeps every message until the log files run.
    // Installed before the task system, which hands it to its workers.
    core::context().logger = qlf::make_logger(s.log);

    // 2. The banner.
    core::log(core::Info, banner(), caller);

    // The program-wide random generator, seeded before any worker thread can draw from it.
    core::random_seed(core::random_entropy_seed());

    // 3. The task system (it times itself and logs "Initialized QTS in %v"; a failed start finishes it).
    qts::init(s.tasks, worker_count(sysconf(_SC_NPROCESSORS_ONLN)));

    // 4. The file system: environment, platform folders, mounts, aliases, providers.
    s.files = &qio::global_context();
    qio::init(s.files, &s.tasks);

    // 5. The log files. A log folder that cannot be made costs the files only: the log thread still
    // runs and prints every line, rather than the run going silent while the early list grows.
    qlf::init(s.log, s.files);

    // 6. The asset system with its format rows.
    s.assets.report_line = report_to_log;
    std::vector<qam::Reader> readers = startup_reader_rows();
    std::vector<qam::Writer> writers = startup_writer_rows();
    qam::start_up(&s.assets, &s.tasks, s.files, readers, writers);

    // 7. The HTTP client; the program runs without it.
    http::init(&s.http, &s.tasks);

    // 8. One fatal-error path for every package that reports fatal errors.
    fatal_services = &s;
    main_thread = pthread_self();
    main_thread_known.store(true);
    curve::set_assertion_proc(assertion_failed);
    qio::set_fatal_error_proc(file_system_fatal_error);

    // 9. The version.
    app.version = version_string();
    core::log(core::Info, fmt::format("Version: {}", app.version), caller);
}

void start_node_registry(App& app, const std::source_location& caller) {
    // Every graph and terrain node type, registered in the fixed order saved graphs rely on. A type
    // that cannot be registered is a build defect, reported here.
    for (std::string_view name : nodes::register_node_types(&app.registry))
        core::log(core::Error, fmt::format("Node type '{}' is not registered", name), caller);
    // How each type looks in the interface, before the first frame reads it.
    init_ui_node_registry();
}

}  // namespace relvyn
