#include "qui/renderer/read_request.h"

#include "qam/qam.h"
#include "qui/renderer/renderer.h"

namespace qui::renderer {

namespace {

// What the asset system's texture step calls back with: the renderer and the label it should pass on.
struct Texture_Request {
    Renderer* renderer = nullptr;
    std::string_view label;
};

qam::Texture_Result create(void* data, const qam::Renderer_Image& image, i64 filter, i64 wrap, std::string_view) {
    auto* request = static_cast<Texture_Request*>(data);
    Renderer& r = *request->renderer;
    // The two channel enumerations list the same layouts in the same order.
    Image converted{image.width, image.height, Channel_Kind(u32(image.channels)), image.data};
    Texture_Create_Result made =
        r.backend->texture_create(r.ctx, Texture_Filter(u32(filter)), Texture_Wrap(u32(wrap)), request->label, converted);
    return {made.texture, made.texture != nullptr};
}

}  // namespace

Texture read_request_memory(Renderer& renderer, std::span<const u8> bytes, std::string_view label) {
    if (!renderer.qam_ctx || !renderer.backend || !renderer.backend->texture_create) return nullptr;
    Texture_Request request{&renderer, label};
    qam::Texture_Renderer texture_renderer{renderer.qam_ctx, &request, create};
    qam::Texture_Result result = qam::create_texture_from_memory(&texture_renderer, bytes, i64(Texture_Filter::LINEAR),
                                                                 i64(Texture_Wrap::CLAMP));
    return result.ok ? static_cast<Texture>(result.texture) : nullptr;
}

}  // namespace qui::renderer
