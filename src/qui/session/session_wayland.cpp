// The "wayland" session back end: screenshots through the outside tool grim, whose JPEG output is
// decoded by the asset system's "JPG" reader from a file of the memory mount.
#include <fmt/format.h>

#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "core/context.h"
#include "qam/qam.h"
#include "qio/qio.h"
#include "qui/session/session.h"

namespace qui::session {

namespace {

struct Wayland_Instance {
    qam::Context* qam_ctx = nullptr;
    qio::Context* qio_ctx = nullptr;
};

Init_Result wayland_init(Context* ctx) {
    auto* w = new (std::nothrow) Wayland_Instance{};
    if (!w) return {};
    w->qam_ctx = ctx->qam_ctx;
    w->qio_ctx = ctx->qio_ctx;
    return {w, true};
}

void wayland_fini(void* instance) { delete static_cast<Wayland_Instance*>(instance); }

// The decoded image as 8-bit RGBA: three-channel 8-bit images (a JPEG always decodes to one) get an
// opaque alpha channel; four-channel 8-bit images are copied; anything else is refused.
bool copy_as_rgba8(const qam::Image_Layer& layer, std::vector<u8>& out) {
    const qam::Image_Format_Info& info = qam::format_info(layer.format);
    if (info.component != qam::Image_Component::UNORM8 || (info.channels != 3 && info.channels != 4)) return false;
    const u64 pixels = u64(layer.size.width) * layer.size.height;
    if (layer.data.size() < pixels * u64(info.channels)) return false;
    out.resize(usize(pixels * 4));
    const u8* src = layer.data.data();
    if (info.channels == 4) {
        std::memcpy(out.data(), src, out.size());
        return true;
    }
    for (u64 i = 0; i < pixels; ++i) {
        out[i * 4 + 0] = src[i * 3 + 0];
        out[i * 4 + 1] = src[i * 3 + 1];
        out[i * 4 + 2] = src[i * 3 + 2];
        out[i * 4 + 3] = 255;
    }
    return true;
}

Screenshot_Result wayland_screenshot(void* instance, i64 x, i64 y, i64 w, i64 h) {
    auto* s = static_cast<Wayland_Instance*>(instance);
    if (!s || !s->qio_ctx || !s->qam_ctx || !s->qio_ctx->process_provider || !s->qio_ctx->mem_mount) return {};
    qio::Context* qio_ctx = s->qio_ctx;

    // grim takes the region as one argument "x,y wxh", the format after -t (png, jpeg or ppm) and the
    // output file last ("-": standard output); -s 1 keeps the image at the region's pixel size.
    const std::string region = fmt::format("{},{} {}x{}", x, y, w, h);
    const std::string_view command[] = {"grim", "-s", "1", "-g", region, "-t", "jpeg", "-"};
    auto [process, started] = qio::process_spawn(qio_ctx, command, qio::Process_Flag::INHERIT_ENVIRONMENT);
    if (!started) return {};
    const qio::Process_Provider* provider = qio_ctx->process_provider;

    Screenshot_Result result;
    const core::Allocator allocator = core::context().allocator;
    auto [bytes, read] = qio::stream_read_all(provider->stdout_(process), allocator);
    if (read) {
        qio::Mount* mem_mount = qio_ctx->mem_mount;
        auto* mem = static_cast<qio::Mem_FS*>(mem_mount->instance);
        qio::Result<std::string> linked;
        {
            std::lock_guard guard(mem->lock);
            linked = qio::mem_fs_link_unlocked(mem, bytes, false);
        }
        if (linked.ok) {
            const std::string address = fmt::format("{}://{}", mem_mount->label, linked.value);
            qam::Resource* request =
                qam::read_request(s->qam_ctx, qam::Request{qam::Request_Kind::Read, address, nullptr}, "JPG", 0);
            if (request) {
                auto* image = static_cast<const qam::Image*>(qam::resource_wait(request));
                const qam::Image_Layer* layer = image ? qam::image_first_layer(image) : nullptr;
                if (qam::resource_status(request) == qam::Status::COMPLETED && layer &&
                    copy_as_rgba8(*layer, result.pixels) && i64(layer->size.width) == w &&
                    i64(layer->size.height) == h)
                    result.ok = true;
                qam::dispose(request);
            }
            // Reading closes (and so deletes) the linked file; one that was never opened is removed here,
            // before its bytes are freed.
            if (mem_mount->operations && mem_mount->operations->remove)
                mem_mount->operations->remove(mem_mount, linked.value);
        }
        core::mem_free(bytes.data(), allocator);
    }
    provider->join(process);
    if (!result.ok) result.pixels.clear();
    return result;
}

void wayland_dock(void*, u64) {}

}  // namespace

const Backend wayland_backend = {"wayland", wayland_init, wayland_fini, wayland_screenshot, wayland_dock};

}  // namespace qui::session
