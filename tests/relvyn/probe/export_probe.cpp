// A program for the export's end-to-end test: the program's own start-up (window, settings, the
// project named on the command line), its frames and its shutdown, with the one thing a user would do
// by hand in between: pressing the Export button of every export node once the graph has settled.
// Reports go to standard error, one "NAME value" line each. With RELVYN_PROBE_SHUTDOWN_WHILE_WRITING
// set, the program shuts down as soon as an export is writing its file instead of waiting for the end.
// With RELVYN_PROBE_PRESS_AT_ONCE set, the buttons are pressed in the first frame after the project
// opened, no export node ever viewed, as a user who reopens a project and exports.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "qui/sdl/sdl.h"
#include "relvyn/app/app.h"
#include "relvyn/app/loop.h"
#include "relvyn/app/recovery.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_export.h"
#include "relvyn/project/project.h"
#include "relvyn/terrain/export.h"

namespace {

void report(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// True while the node or a node upstream of it has work left.
bool busy(const graph::Node* g) {
    const relvyn::nodes::Node* n = relvyn::nodes::terrain_node(g);
    if (n && n->has_to_update) return true;
    for (const graph::Input_Pin* pin : g->inputs)
        for (const graph::Pin* up : pin->links)
            if (up && up->parent && busy(up->parent)) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    relvyn::Runtime_Services& services = relvyn::runtime_services();
    relvyn::App& app = relvyn::application();
    app.arguments.assign(argv, argv + argc);
    relvyn::start_runtime_services(services, app);
    relvyn::start_node_registry(app);
    if (!relvyn::start_window(services, app)) {
        report("WINDOW 0");
        relvyn::shutdown_after_failed_start(services, app);
        return 1;
    }
    relvyn::start_settings_and_project(services, app);
    relvyn::open_startup_project(app);

    // The engine computes what the viewed node needs: each export node is viewed in turn until it and
    // its upstream have settled (bounded), then every export node's button is pressed.
    relvyn::Project* project = relvyn::current_project();
    if (!project || !project->graph) {
        report("PROJECT 0");
        relvyn::shutdown_application(app);
        relvyn::shutdown(services, app);
        return 1;
    }
    bool settled = true;
    if (std::getenv("RELVYN_PROBE_PRESS_AT_ONCE")) {
        qui::sdl::step(app.platform);  // the frame that shows the project
    } else {
        for (graph::Node* g : project->graph->nodes) {
            if (!relvyn::nodes::is_exporting(g) && !relvyn::nodes::export_request(g)) continue;
            project->viewed_node = g->id;
            for (int frames = 0; frames < 20000 && busy(g); ++frames) qui::sdl::step(app.platform);
            settled = settled && !busy(g);
        }
    }
    report("SETTLED " + std::to_string(settled));
    // Every started export node with its file, watched until its flag clears.
    struct Watched {
        graph::Node* node;
        std::string filename;
        bool finished = false;
    };
    std::vector<Watched> watched;
    for (graph::Node* g : project->graph->nodes) {
        const auto request = relvyn::nodes::export_request(g);
        if (relvyn::nodes::start_export(g)) watched.push_back({g, request ? request->filename : std::string()});
    }
    report("STARTED " + std::to_string(watched.size()));
    report("PENDING_AFTER_START " + std::to_string(relvyn::app_has_pending_exports(app.platform)));

    // Frames until no export is pending (bounded); a node whose flag cleared before its file existed
    // is counted. Optionally the program stops while an export writes its file.
    const bool stop_while_writing = std::getenv("RELVYN_PROBE_SHUTDOWN_WHILE_WRITING") != nullptr;
    int cleared_before_file = 0;
    bool writing_at_shutdown = false;
    for (int frames = 0; frames < 20000 && relvyn::app_has_pending_exports(app.platform); ++frames) {
        qui::sdl::step(app.platform);
        for (Watched& w : watched) {
            if (w.finished || relvyn::nodes::is_exporting(w.node)) continue;
            w.finished = true;
            cleared_before_file += !std::filesystem::exists(w.filename);
        }
        if (stop_while_writing) {
            for (relvyn::Export_Item* item : app.export_ctx.items)
                writing_at_shutdown = writing_at_shutdown || item->status.load() == relvyn::Export_Status::Writing;
            if (writing_at_shutdown) break;
        }
    }
    if (stop_while_writing) {
        report("WRITING_AT_SHUTDOWN " + std::to_string(writing_at_shutdown));
    } else {
        report("PENDING " + std::to_string(relvyn::app_has_pending_exports(app.platform)));
        report("CLEARED_BEFORE_FILE " + std::to_string(cleared_before_file));
    }
    int exporting = 0;
    for (graph::Node* g : project->graph->nodes) exporting += relvyn::nodes::is_exporting(g);
    report("EXPORTING " + std::to_string(exporting));

    relvyn::shutdown_application(app);
    relvyn::shutdown(services, app);
    return 0;
}
