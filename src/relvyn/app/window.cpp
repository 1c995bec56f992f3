// The window, the user interface and the renderer: the run descriptor, the platform, the built-in icons,
// the content scale and the window icon.
#include <SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <fmt/format.h>

#include "core/log.h"
#include "qam/image.h"
#include "qam/qam.h"
#include "qio/qio.h"
#include "qri/qri.h"
#include "qui/icons.h"
#include "relvyn/app/end_signals.h"
#include "relvyn/app/loop.h"

namespace relvyn {

App_Hooks& app_hooks() {
    static App_Hooks hooks;
    return hooks;
}

qui::sdl::Platform_Options platform_options(Runtime_Services& s, App& app) {
    qui::sdl::Platform_Options o;
    o.qts_ctx = &s.tasks;
    o.qio_ctx = s.files;
    o.qam_ctx = &s.assets;
    o.title = "Relvyn";
    o.window_size = {1700, 900};
    o.frame_proc = app_frame;
    o.after_frame_proc = app_after_frame;
    o.has_pending_exports_proc = app_has_pending_exports;
    o.wants_frame_proc = end_signal_wants_frame;
    o.vsync = true;
    o.profiler_flags = 3;  // OpenGL debug groups and profiling on, not paused
    o.style = qui::default_style();
    o.renderer_backend = "qri-gl";
    o.user = app.qri_ctx;
    return o;
}

bool start_window(Runtime_Services& s, App& app) {
    if (!app.qri_ctx) app.qri_ctx = new qri::Context();
    app.platform = qui::sdl::init(platform_options(s, app));
    if (!app.platform) {
        delete app.qri_ctx;
        app.qri_ctx = nullptr;
        return false;
    }
#if defined(__SANITIZE_ADDRESS__)
    // The GL driver and window-system libraries keep allocations they never free; the leak check at the end
    // names them by their library (tools/lsan.supp), which SDL would have unloaded by then. Sanitized builds
    // keep every library loaded so far mapped until the process ends.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && info->dlpi_name[0] == '/')
                if (void* handle = dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(handle);
            return 0;
        },
        nullptr);
#endif
    qui::Context& ui = *app.platform->ctx;
    qui::register_builtin_icons(ui);
    // No display scaling is applied.
    core::log_info("{} {}", "Content scale:", 1.0);
    set_window_icon(&s.assets, s.files, app.platform->window, window_icon_png());
    return true;
}

bool set_window_icon(qam::Context* assets, qio::Context* files, SDL_Window* window, std::span<const u8> png) {
    qio::Mount* mem_mount = files ? files->mem_mount : nullptr;
    if (!assets || !mem_mount || !window || png.empty()) {
        core::log_warning("The window icon could not be read");
        return false;
    }
    auto* mem = static_cast<qio::Mem_FS*>(mem_mount->instance);
    mem->lock.lock();
    auto [path, linked] = qio::mem_fs_link_unlocked(mem, png, false);
    mem->lock.unlock();
    if (!linked) {
        core::log_warning("The window icon could not be read");
        return false;
    }
    qam::Resource* request = qam::read_file(assets, fmt::format("{}://{}", mem_mount->label, path), "", 0);
    if (!request) {
        // Never opened, so no close removes the link.
        std::lock_guard guard(mem_mount->lock);
        if (mem_mount->operations->remove) mem_mount->operations->remove(mem_mount, path);
        core::log_warning("The window icon could not be read");
        return false;
    }
    void* object = qam::resource_wait(request);
    const qam::Image_Layer* layer = nullptr;
    if (object && qam::resource_status(request) == qam::Status::COMPLETED) {
        auto* r = static_cast<qam::Resource_Private*>(request);
        if (static_cast<qam::Asset*>(r->data)->free == qam::image_free_untyped)
            layer = qam::image_first_layer(static_cast<const qam::Image*>(object));
    }
    // The surface reads four 8-bit channels per pixel, red first.
    const bool rgba8 = layer && qam::format_info(layer->format).channels == 4 &&
                       qam::format_info(layer->format).bits == 32 &&
                       qam::format_info(layer->format).component == qam::Image_Component::UNORM8 &&
                       layer->size.width > 0 && layer->size.height > 0;
    bool set = false;
    if (rgba8) {
        const int w = int(layer->size.width), h = int(layer->size.height);
        SDL_Surface* surface = SDL_CreateRGBSurfaceFrom(layer->data.data(), w, h, int(qam::format_info(layer->format).bits),
                                                        w * 4, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
        if (surface) {
            SDL_SetWindowIcon(window, surface);
            SDL_FreeSurface(surface);
            set = true;
        }
    }
    qam::dispose(request);
    if (!set) core::log_warning("The window icon could not be decoded");
    return set;
}

}  // namespace relvyn
