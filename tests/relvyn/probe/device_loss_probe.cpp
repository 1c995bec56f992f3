// A program for the lost device's end-to-end test: the program's own start-up, frames and end, with the GL
// device lost on purpose once the open project's graph holds as many nodes as the first argument says
// (an edit the test makes through the interface): the backend's debug output handler is given an error
// message, as the driver gives it after a failed GL call. The rest of the arguments are the program's.

#include <cstdlib>
#include <string>

#include "qri/backend_gl.h"
#include "qri/context.h"
#include "qui/sdl/sdl.h"
#include "relvyn/app/app.h"
#include "relvyn/app/gizmos.h"
#include "relvyn/app/loop.h"
#include "relvyn/app/recovery.h"
#include "relvyn/app/shell.h"
#include "relvyn/app/steps.h"
#include "relvyn/app/thumbnails.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/main.h"

namespace {

usize lose_at_nodes = 0;
relvyn::Frame_Step autosave = nullptr;

// The frame's recovery autosave step, then the provoked error once the edit is in the graph.
void autosave_then_lose_the_device(qui::sdl::Platform* p) {
    if (autosave) autosave(p);
    const relvyn::Project* project = relvyn::current_project();
    relvyn::App& app = relvyn::application();
    if (!project || !project->graph || project->graph->nodes.size() < lose_at_nodes || !app.qri_ctx) return;
    auto* gl = static_cast<qri::GL_Context*>(app.qri_ctx->backend_ctx);
    qri::debug_message_callback(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, 1, GL_DEBUG_SEVERITY_HIGH, -1,
                                "GL_INVALID_OPERATION provoked by the device-loss probe", gl);
    lose_at_nodes = ~usize(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    lose_at_nodes = usize(std::strtoull(argv[1], nullptr, 10));
    relvyn::Runtime_Services& services = relvyn::runtime_services();
    relvyn::App& app = relvyn::application();
    app.arguments.assign(argv, argv + argc);
    app.arguments.erase(app.arguments.begin() + 1);
    relvyn::install_gizmo_hooks(relvyn::app_hooks());
    relvyn::install_main_window(relvyn::app_hooks());
    relvyn::install_thumbnail_hooks(relvyn::app_hooks());
    relvyn::start_runtime_services(services, app);
    relvyn::start_node_registry(app);
    if (!relvyn::start_window(services, app)) {
        relvyn::shutdown_after_failed_start(services, app);
        return 3;
    }
    qui::Context* ui = app.platform->ctx;
    ui->stack_base_ptr = &ui;
    relvyn::install_shell_hooks();
    relvyn::start_settings_and_project(services, app);
    relvyn::open_startup_project(app);
    relvyn::register_hidden_key_sequences(*ui);
    if (relvyn::app_hooks().gizmo_init) relvyn::app_hooks().gizmo_init({app.viewport_size[1], app.viewport_size[0]});
    relvyn::install_frame_steps(app);
    autosave = relvyn::app_hooks().recovery_autosave;
    relvyn::app_hooks().recovery_autosave = autosave_then_lose_the_device;

    relvyn::run_loop(app.platform);
    return relvyn::finish_run(services, app);
}
