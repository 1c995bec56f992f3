// A program for the start-up tests: the program's own start-up and shutdown procedures, with one thing
// done in between that the program itself never does on its own (holding an asset, failing an
// assertion, reporting the started services). What it reports goes to standard error, one
// "NAME value" line each, so it never mixes with the log lines on standard output.
#include <cstdio>
#include <string>
#include <string_view>

#include "curve/curve.h"
#include "qam/qam.h"
#include "qio/qio.h"
#include "relvyn/app/app.h"
#include "relvyn/app/loop.h"

namespace {

void report(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

std::string options_text(core::Logger_Options o) {
    static constexpr std::string_view names[] = {"Level", "Date", "Time", "Short_File_Path", "Long_File_Path",
                                                 "Line", "Procedure", "Terminal_Color", "Thread_Id"};
    std::string text;
    for (u16 bit = 0; bit < 9; bit++) {
        if (!o.has(core::Logger_Option(bit))) continue;
        if (!text.empty()) text += ",";
        text += names[bit];
    }
    return text;
}

// The services as the start-up leaves them.
void report_services(relvyn::Runtime_Services& s) {
    report("WORKERS " + std::to_string(s.tasks.threads.count));
    std::string readers, writers;
    for (const qam::Reader& r : s.assets.readers) readers += " " + std::string(r.name);
    for (const qam::Writer& w : s.assets.writers) writers += " " + std::string(w.name);
    report("READERS" + readers);
    report("WRITERS" + writers);
    report("ASSETS_TASKS " + std::to_string(s.assets.qts_ctx == &s.tasks) + " ASSETS_FILES " +
           std::to_string(s.assets.qio_ctx == s.files));
    report("HTTP_TASKS " + std::to_string(s.http.task_context == &s.tasks));
    report("FILES_TASKS " + std::to_string(s.files->qts_ctx == &s.tasks));
    report("LOG_FILES " + std::to_string(s.log.io == s.files) + " LOG_TASKS " +
           std::to_string(s.log.message_event.ctx == &s.tasks));
    report("LOG_STATUS " + std::to_string(i64(s.log.status.load())));
    report("LOG_EARLY_ENDED " + std::to_string(s.log.early_log_disabled.load()) + " " +
           std::to_string(s.log.early.size()));
    report("LOG_MAX_AGE " + std::to_string(s.log.max_age));
    report("LOG_FILE_OPTIONS " + options_text(s.log.file_options));
    report("LOG_CONSOLE_OPTIONS " + (s.log.terminal_options ? options_text(*s.log.terminal_options) : "none"));
    report("LOG_ENCIPHER " + std::to_string(s.log.encipher));
    report("LOGGER " + std::to_string(core::context().logger.procedure == qlf::write) + " " +
           std::to_string(core::context().logger.data == &s.log) + " " +
           std::to_string(i64(core::context().logger.lowest_level)) + " " +
           std::to_string(core::context().logger.options.bits));
}

}  // namespace

int main(int argc, char** argv) {
    std::string_view mode = argc > 1 ? argv[1] : "";
    relvyn::Runtime_Services& services = relvyn::runtime_services();
    relvyn::App& app = relvyn::application();
    app.arguments.assign(argv, argv + argc);
    relvyn::start_runtime_services(services, app);

    if (mode == "services") {
        report_services(services);
    } else if (mode == "hold-asset") {
        // A read of a file whose format the content tells; the handle is kept past the shutdown.
        qam::Resource* held = qam::read_file(&services.assets, "cwd://held.tga", "", 0);
        report(std::string("HELD ") + (held && qam::resource_wait(held) ? "1" : "0"));
    } else if (mode == "assertion") {
        curve::runtime_assertion("the probe's assertion");
        report("RETURNED");
    } else if (mode == "update-check") {
        // The update check against the updater beside the probe, with the stored version given as the
        // second argument (none: empty).
        app.settings.last_update_available_version = argc > 2 ? argv[2] : "";
        relvyn::check_for_update(services.files, app);
        report(std::string("UPDATE_AVAILABLE ") + (app.update_available ? "1" : "0"));
        const relvyn::Dialog_State& d = app.dialog;
        std::string buttons;
        for (const std::string& b : d.buttons) buttons += "|" + b;
        report(d.open ? "DIALOG " + d.title + "|" + d.header + "|" + d.text + "|" + d.icon + buttons +
                            (d.callback == relvyn::run_updater ? "|run_updater" : "|other")
                      : std::string("DIALOG none"));
    } else if (mode == "file-system-fatal") {
        qio::fatal_error("QIO", "the probe's fatal error");
        report("RETURNED");
    }

    relvyn::start_node_registry(app);
    relvyn::shutdown(services, app);
    return 0;
}
