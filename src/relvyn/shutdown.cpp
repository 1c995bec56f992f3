// The end of the shutdown: the recovery file, the node registry, the application globals and the
// runtime services, in that order.
#include <mutex>

#include "core/core.h"
#include "relvyn/app.h"

namespace relvyn {

void remove_recovery_file() {
    qio::Resolved_Path resolved = qio::resolve_path(&qio::global_context(), RECOVERY_FILE_PATH);
    if (!resolved.ok) return;
    qio::Mount* mount = resolved.mount;
    bool removed = false;
    {
        std::lock_guard guard(mount->lock);
        removed = mount->operations->remove && mount->operations->remove(mount, resolved.rest);
    }
    if (removed) core::log_info("Removed {}", RECOVERY_FILE_PATH);
}

void app_cleanup(App& app) {
    std::vector<std::string>().swap(app.arguments);
    std::string().swap(app.version);
    std::vector<Export_Item*>().swap(app.export_ctx.items);
    app.settings = Application_Settings();
}

bool app_has_pending_exports(qui::UI_App*) { return !application().export_ctx.items.empty(); }

void shutdown(Runtime_Services& s, App& app, const std::source_location& caller) {
    // The steps before these (project, settings, exports, terrain, gizmos, thumbnails, UI) come first
    // once those parts exist.
    remove_recovery_file();
    graph::registry_fini(&app.registry);
    core::log(core::Info, "Exiting ...", caller);
    app_cleanup(app);

    qam::fini(&s.assets);
    http::fini(&s.http);
    qlf::fini(s.log);
    qio::fini(s.files);
    qts::fini(s.tasks);
}

}  // namespace relvyn
