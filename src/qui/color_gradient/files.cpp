// The editor's file actions: importing a gradient preset file ("tollwcg", the gradient's text form as the
// whole file), exporting one, and exporting the gradient as a 512 x 16 PNG picture. All three go through
// the platform's file dialogs, starting in the application's last-used directory for gradient files.
#include <string>
#include <vector>

#include "core/log.h"
#include "qam/formats.h"
#include "qam/image.h"
#include "qio/qio.h"
#include "qui/color_gradient/cache.h"
#include "qui/color_gradient/main.h"
#include "qui/context.h"

namespace qui::color_gradient {

namespace cg = ::color_gradient;

namespace {

constexpr std::string_view LOAD_TITLE = "Load Color Gradient";
constexpr std::string_view SAVE_TITLE = "Save Color Gradient";
constexpr std::string_view SAVE_IMAGE_TITLE = "Save Color Gradient Image";
constexpr std::string_view GRADIENT_EXTENSIONS[] = {"tollwcg"};
constexpr std::string_view PNG_EXTENSIONS[] = {"png"};
const qio::File_Filter GRADIENT_FILTERS[] = {{"Tollwick Color Gradient", GRADIENT_EXTENSIONS}};
const qio::File_Filter PNG_FILTERS[] = {{"PNG Files", PNG_EXTENSIONS}};

// The exported picture: the 512-pixel gradient row repeated on each of its 16 rows.
constexpr u32 PICTURE_HEIGHT = 16;

// Asks the user for a path; the chosen one (a host path) is copied out of the dialog's temporary
// memory. The pointer went to the dialog, so whatever was hovered before is stale afterwards.
bool ask_path(Context& ctx, bool save, std::string_view title, std::span<const qio::File_Filter> filters,
              std::string* chosen) {
    const std::string start = gradient_start_directory();
    qio::Context* files = &qio::global_context();
    auto [path, ok] = save ? qio::dialog_save_file(files, title, start, "", filters)
                           : qio::dialog_open_file(files, title, start, "", filters);
    ctx.hover_id = 0;
    ctx.hover_priority = -1;
    ctx.updated_hover = true;
    if (!ok) return false;
    chosen->assign(path);
    return true;
}

void import_gradient(Context& ctx, cg::Color_Gradient* gradient) {
    std::string path;
    if (!ask_path(ctx, false, LOAD_TITLE, GRADIENT_FILTERS, &path)) return;
    store_gradient_directory(path);
    const core::Allocator heap = core::heap_allocator();
    auto [bytes, read] = qio::read_entire_file(path, heap);
    if (!read) {
        core::log_warning("Could not read the color gradient file \"{}\"", path);
        return;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Text the model does not take leaves the gradient exactly as it was.
    if (!cg::from_string(gradient, text)) {
        core::log_warning("\"{}\" is not a color gradient file", path);
    }
    core::mem_free(bytes.data(), heap);
}

void export_gradient_text(Context& ctx, const cg::Color_Gradient& gradient) {
    // The text form cannot hold more than 1024 keys; the model then gives no text, which would be an
    // unreadable file, so nothing is offered or written.
    const std::string text = cg::color_gradient_to_string(gradient);
    if (text.empty()) {
        core::log_error("A color gradient of {} keys cannot be saved: a gradient file holds at most {} keys",
                        gradient.keys.size(), cg::MAX_TEXT_KEYS);
        return;
    }
    std::string path;
    if (!ask_path(ctx, true, SAVE_TITLE, GRADIENT_FILTERS, &path)) return;
    store_gradient_directory(path);
    const std::span<const u8> bytes(reinterpret_cast<const u8*>(text.data()), text.size());
    if (!qio::write_entire_file(path, bytes)) core::log_error("Could not write the color gradient file \"{}\"", path);
}

// Writes the picture through the asset system's PNG writer; a file left half written is removed.
bool write_png(std::string_view path, qam::Image* image) {
    qio::Context* files = &qio::global_context();
    const qio::Resolved_Path resolved = qio::resolve_path(files, path);
    if (!resolved.ok) return false;
    auto [stream, opened] =
        qio::stream_open_file_on(files, resolved.mount, resolved.rest,
                                 qio::File_Flag::WRITE | qio::File_Flag::CREATE | qio::Stream_Flag::REMOVE_ON_FAILURE);
    if (!opened) return false;
    const bool written = qam::image_write_png(nullptr, stream, image, 0);
    if (!written) stream->good = false;  // the close then removes what was written
    const bool closed = qio::stream_close(stream);
    return written && closed;
}

void export_gradient_png(Context& ctx, const cg::Color_Gradient& gradient) {
    std::string path;
    if (!ask_path(ctx, true, SAVE_IMAGE_TITLE, PNG_FILTERS, &path)) return;
    store_gradient_directory(path);

    const core::Allocator heap = core::heap_allocator();
    const renderer::Image row = make_gradient_image(gradient, heap);
    if (row.data.empty()) {
        core::log_error("Could not write the color gradient image \"{}\": out of memory", path);
        return;
    }
    std::vector<u8> pixels;
    pixels.reserve(row.data.size() * PICTURE_HEIGHT);
    for (u32 y = 0; y < PICTURE_HEIGHT; ++y) pixels.insert(pixels.end(), row.data.begin(), row.data.end());
    core::mem_free(const_cast<u8*>(row.data.data()), heap);

    qam::Image* image = qam::image_new("");
    const bool made = qam::image_add_layer(image, "main", qam::Image_Format::RGBA_UNORM8,
                                           {u32(GRADIENT_IMAGE_WIDTH), PICTURE_HEIGHT}, pixels,
                                           qam::Layer_Data_Mode::BORROW) != nullptr;
    if (!made || !write_png(path, image)) core::log_error("Could not write the color gradient image \"{}\"", path);
    qam::image_free(image);
}

}  // namespace

void run_gradient_file_action(Context& ctx, Gradient_File_Action action, cg::Color_Gradient* gradient) {
    if (!gradient) return;
    switch (action) {
        case Gradient_File_Action::None: break;
        case Gradient_File_Action::Import: import_gradient(ctx, gradient); break;
        case Gradient_File_Action::Export_Tollwcg: export_gradient_text(ctx, *gradient); break;
        case Gradient_File_Action::Export_Png: export_gradient_png(ctx, *gradient); break;
    }
}

}  // namespace qui::color_gradient
