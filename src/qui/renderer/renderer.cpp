/*
 * Starts and stops the UI renderer by filling and clearing one `Renderer` record. Start-up goes
 * from back-end lookup to draw list, back end and font library, and a failed step runs the common
 * teardown, which tests what exists before releasing it.
 */
#include "qui/renderer/renderer.h"

#include "core/log.h"

namespace qui::renderer {

bool init(Renderer& renderer, const Backend_Options& options) {
    renderer.qts_ctx = options.qts_ctx;
    renderer.qio_ctx = options.qio_ctx;
    renderer.qam_ctx = options.qam_ctx;

    renderer.backend = find_backend(options.backend);
    if (!renderer.backend) {
        core::log_error("Unknown renderer backend: {}", options.backend);
        fini(renderer);
        return false;
    }

    renderer.draw_list = create_draw_list(core::context().allocator);
    if (!renderer.draw_list) {
        fini(renderer);
        return false;
    }

    Backend_Init_Result started = renderer.backend->init(options);
    if (!started.ok) {
        fini(renderer);
        return false;
    }
    // Stored before the font library starts, so that a failure there still lets the teardown stop
    // the back end.
    renderer.ctx = started.ctx;
    renderer.options_user = options.user;

    if (!init_font_library(renderer, core::context().allocator)) {
        fini(renderer);
        return false;
    }
    return true;
}

void font_library_fini(Renderer& renderer) {
    if (renderer.draw_list) destroy_draw_list(renderer.draw_list);
    renderer.draw_list = nullptr;
    // Fonts go before the back end because their atlas textures are released through it.
    if (renderer.font_library.initialized) fini_font_library(renderer.font_library);
    if (renderer.ctx && renderer.backend && renderer.backend->fini) renderer.backend->fini(renderer.ctx);
    renderer = Renderer{};
}

}  // namespace qui::renderer
