/*
 * Picks one back end from the environment and forwards session calls to it through its table of
 * function pointers. init fills the context that the other calls read, and fini empties it again.
 * A back end that fails to start stays recorded without an instance, which is why the forwarding
 * calls check both.
 */
#include "core/log.h"
#include "qio/qio.h"
#include "qui/session/session.h"

namespace qui::session {

namespace {

Init_Result null_init(Context*) { return {nullptr, true}; }
void null_fini(void*) {}
Screenshot_Result null_screenshot(void*, i64, i64, i64, i64) { return {}; }

// An unset variable and one set to nothing both come back empty. The view points into the
// environment map, so it must not outlive the entry.
std::string_view variable(const qio::Context* qio_ctx, const char* name) {
    if (!qio_ctx) return {};
    auto it = qio_ctx->environment.find(name);
    return it == qio_ctx->environment.end() ? std::string_view{} : std::string_view(it->second);
}

}  // namespace

const Backend null_backend = {"null", null_init, null_fini, null_screenshot, nullptr};

const Backend* choose_backend(std::string_view session_type, std::string_view display,
                              std::string_view wayland_display) {
    if (session_type == "x11") return &x11_backend;
    if (session_type == "wayland") return &wayland_backend;
    // DISPLAY is tested first, so a "tty" session with both variables set gets x11.
    if (session_type.empty() || session_type == "tty") {
        if (!display.empty()) return &x11_backend;
        if (!wayland_display.empty()) return &wayland_backend;
        return nullptr;
    }
    // Any other session type gets the null back end, even when DISPLAY is set.
    return &null_backend;
}

void init(Context* ctx, qio::Context* qio_ctx, qam::Context* qam_ctx) {
    const Backend* backend = choose_backend(variable(qio_ctx, "XDG_SESSION_TYPE"), variable(qio_ctx, "DISPLAY"),
                                            variable(qio_ctx, "WAYLAND_DISPLAY"));
    if (!backend) {
        core::log_error("No display server detected");
        return;
    }
    // Stored before the back end starts, because wayland_init copies both contexts out of ctx.
    ctx->backend = backend;
    ctx->qio_ctx = qio_ctx;
    ctx->qam_ctx = qam_ctx;
    Init_Result started = backend->init(ctx);
    if (!started.ok) return;
    ctx->instance = started.instance;
    core::log_info("Using '{}' session type", backend->name);
}

bool server_time(Context* ctx, u32* milliseconds) {
    if (!ctx || !ctx->backend || !ctx->backend->server_time || !ctx->instance || !milliseconds) return false;
    return ctx->backend->server_time(ctx->instance, milliseconds);
}

Pointer_State query_pointer(Context* ctx, u64 window) {
    if (!ctx || !ctx->backend || !ctx->backend->query_pointer || !ctx->instance || window == 0) return {};
    return ctx->backend->query_pointer(ctx->instance, window);
}

void fini(Context* ctx) {
    // The instance is null here after a failed start, so a back end's fini has to accept null.
    if (ctx->backend && ctx->backend->fini) ctx->backend->fini(ctx->instance);
    *ctx = Context{};
}

}  // namespace qui::session
