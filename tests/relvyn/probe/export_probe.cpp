// A program for the export's end-to-end test: the program's own start-up (window, settings, the
// project named on the command line), its frames and its shutdown, with the one thing a user would do
// by hand in between: pressing the Export button of every export node once the graph has settled.
// Reports go to standard error, one "NAME value" line each.
#include <cstdio>
#include <string>

#include "graph/graph.h"
#include "relvyn/app/app.h"
#include "relvyn/app/loop.h"
#include "relvyn/app/recovery.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_export.h"
#include "relvyn/project/project.h"

namespace {

void report(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

bool graph_busy(relvyn::Project* project) {
    if (!project || !project->graph) return true;
    for (graph::Node* g : project->graph->nodes)
        if (relvyn::nodes::Node* n = relvyn::nodes::terrain_node(g); n && n->has_to_update) return true;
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

    // Frames until the graph has settled (bounded), then every export node's button.
    int frames = 0;
    for (; frames < 20000 && graph_busy(relvyn::current_project()); ++frames) relvyn::app_frame(app.platform);
    report("SETTLED " + std::to_string(!graph_busy(relvyn::current_project())));
    int started = 0;
    if (relvyn::Project* project = relvyn::current_project())
        for (graph::Node* g : project->graph->nodes) started += relvyn::nodes::start_export(g);
    report("STARTED " + std::to_string(started));
    report("PENDING_AFTER_START " + std::to_string(relvyn::app_has_pending_exports(app.platform)));

    // Frames until no export is pending (bounded).
    int export_frames = 0;
    for (; export_frames < 20000 && relvyn::app_has_pending_exports(app.platform); ++export_frames)
        relvyn::app_frame(app.platform);
    report("PENDING " + std::to_string(relvyn::app_has_pending_exports(app.platform)));
    int exporting = 0;
    if (relvyn::Project* project = relvyn::current_project())
        for (graph::Node* g : project->graph->nodes) exporting += relvyn::nodes::is_exporting(g);
    report("EXPORTING " + std::to_string(exporting));

    relvyn::shutdown_application(app);
    relvyn::shutdown(services, app);
    return 0;
}
