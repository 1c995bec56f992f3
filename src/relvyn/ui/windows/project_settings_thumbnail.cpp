// The Project Settings window's Thumbnail section: the flipbook preview, clearing, capturing the
// viewport, importing a PNG file and editing the flipbook grid, frame count and frame rate.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/core.h"
#include "qam/qam.h"
#include "qio/qio.h"
#include "qri/staging.h"
#include "qui/button.h"
#include "qui/context.h"
#include "qui/dialog_box.h"
#include "qui/draw.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/number_drag.h"
#include "qui/renderer/renderer.h"
#include "qui/style.h"
#include "qui/thumbnail/thumbnail.h"
#include "qui/tooltip.h"
#include "qui/window.h"
#include "relvyn/app/app.h"
#include "relvyn/project/project.h"
#include "relvyn/terrain/terrain.h"
#include "relvyn/ui/windows/project_settings.h"

namespace relvyn {

namespace {

using qui::Color_Id;
using qui::Font_Id;
using qui::Rect;
using qui::Size_Id;
using qui::Unit;
using qui::Widget_Opt;
using qui::Widget_Result;
using qui::thumbnail::Thumbnail;

// The flipbook values as the section computes with them: grid and frame count at least 1, the frame
// rate finite (a damaged or hand-made record may hold zeros or a NaN).
struct Flipbook {
    // The defaults describe a plain image of one cell and one frame, the case in which
    // thumbnail_frame_coords and frame_rows return early.
    i64 columns = 1, rows = 1, frame_count = 1;
    f64 frame_rate = 1;
};
// Returns corrected copies, so the thumbnail's own record keeps its odd values. Callers divide and
// take remainders by these numbers, which a column or row count of 0 would break. A record with 0
// columns, 3 rows and a NaN rate is read as a 1 by 3 grid at 1 frame per second.
Flipbook sane_flipbook(const Thumbnail& t) {
    return {std::max<i64>(1, t.columns), std::max<i64>(1, t.rows), std::max<i64>(1, t.frame_count),
            std::isfinite(t.frame_rate) ? t.frame_rate : 1.0};
}

// The grid size, saturated instead of overflowing for absurd values.
i64 grid_cells(const Flipbook& f) {
    // Two factors of at most 2^31 give at most 2^62, which still fits an i64. A larger factor is
    // answered with 2^62 itself, so the result stays positive and can be compared with a frame
    // count.
    if (f.columns > (i64(1) << 31) || f.rows > (i64(1) << 31)) return i64(1) << 62;
    return f.columns * f.rows;
}

// The project owns its thumbnail, so the old one is disposed of here. A Thumbnail pointer read
// from the project before this call must not be used afterwards; read project->thumbnail again. A
// null `fresh` leaves the project without a thumbnail.
void replace_thumbnail(Project* project, Thumbnail* fresh) {
    qui::thumbnail::dispose(project->thumbnail);
    project->thumbnail = fresh;
}

// Forgets the record without releasing anything. The transfer handle is lost with it, so
// step_thumbnail_capture releases the transfer before each call.
void clear_pending_capture() { pending_capture() = Pending_Capture{}; }

// The rows of the section: label column and a controls column 260 wide.
void row(qui::Context& ctx) { qui::layout_row(ctx, {Unit(0), Unit(260)}, {Unit(Size_Id::Height)}, true); }

void row_label(qui::Context& ctx, std::string_view text) { qui::icon_label_list(ctx, text, {}); }

// The "Preview" row; returns the preview rectangle when the thumbnail has a texture.
Rect preview_row(qui::Context& ctx, Project* project, Thumbnail* t) {
    row(ctx);
    row_label(ctx, "Preview");
    qui::begin_sub_layout(ctx, Unit(), Unit());
    // The cell is sized from one flipbook frame rather than the whole sheet, so the animated
    // preview keeps the proportions of a frame.
    const Preview_Size size = thumbnail_preview_size(t);
    qui::layout_row(ctx, {Unit(size.w)}, {Unit(size.h)}, true);
    // Stays empty without a texture; ui_project_settings_thumbnail tests its width to decide
    // whether to draw the image.
    Rect preview{};
    if (t && t->texture) {
        preview = qui::layout_next(ctx);
        const i32 icon = qui::resolve_unit(ctx, Unit(16));
        // Queues the place of the next widget: the delete icon goes to the right of the preview,
        // level with its top edge, instead of into a layout cell of its own.
        qui::layout_queue_rect(ctx, {preview.x + preview.w + ctx.style.size(Size_Id::Spacing_X), preview.y, icon, icon});
        const bool clear = qui::button(ctx, "###delete", "delete",
                                       {Widget_Opt::Text_Align_Center, Widget_Opt::No_Highlight, Widget_Opt::No_Frame,
                                        Widget_Opt::No_Ellipses, Widget_Opt::Hand_Cursor})
                               .has(Widget_Result::Click);
        // At once while the pointer is over the icon, without the hover delay.
        if (ctx.hover_id == ctx.last_id) qui::tooltip(ctx, "Clear Thumbnail", {}, true);
        // The click only opens the dialog. The thumbnail is dropped later, in
        // on_clear_thumbnail_dialog, so `t` stays valid for the rest of this frame.
        if (clear) {
            const std::string_view buttons[] = {"Clear", "Dismiss"};
            qui::show_dialog(application().dialog, "Clear Thumbnail", "Clear Thumbnail",
                             "Are you sure you want to clear the thumbnail?", "popup_warning", buttons,
                             on_clear_thumbnail_dialog, project);
        }
    } else {
        const qui::Widget_Opts opts{Widget_Opt::Text_Align_Center, Widget_Opt::No_Interact};
        // The placeholder is a button that takes no input, its fill made transparent by an alpha
        // of 0. The dimmed box is then drawn around the same rectangle through ctx.last_rect.
        qui::Color clear = ctx.style.color(Color_Id::Widget);
        clear.a = 0;
        qui::push_color(ctx, Color_Id::Widget, clear);
        qui::button(ctx, "No Thumbnail", {}, opts);
        qui::pop_color(ctx);
        qui::draw_box(ctx, ctx.last_rect, ctx.style.color(Color_Id::Dimmer), opts);
    }
    qui::end_sub_layout(ctx);

    // Tests the record and not its texture, so the note also appears for a thumbnail that has no
    // texture.
    if (t) {
        row(ctx);
        qui::layout_next(ctx);
        qui::label_wrapped(ctx, "Note: The project needs to be saved to commit the current thumbnail.");
    }
    return preview;
}

void capture_row(qui::Context& ctx) {
    row(ctx);
    row_label(ctx, "Capture From Viewport");
    // A set promise marks a capture in progress. The inert button keeps a second one from being
    // started, and start_thumbnail_capture refuses it as well.
    if (pending_capture().promise) {
        qui::button(ctx, "Working...", {},
                    {Widget_Opt::Text_Align_Center, Widget_Opt::No_Interact, Widget_Opt::Hand_Cursor});
        return;
    }
    if (!qui::button(ctx, "Capture", {}, {Widget_Opt::Text_Align_Center, Widget_Opt::Hand_Cursor}).has(Widget_Result::Click))
        return;
    // Each link from the terrain to its first colour texture may be missing. A gap at any point
    // gives a null texture and ends in the same logged error as a capture that fails to start.
    terrain::Terrain_Context* terrain = terrain::terrain_ctx;
    qri::Target* target = terrain ? terrain->main_render_target : nullptr;
    qri::Texture* texture = target && target->color_count > 0 ? target->colors[0].texture : nullptr;
    if (!texture || !start_thumbnail_capture(texture)) core::log_error("The viewport could not be captured");
}

// "Import File"; returns the thumbnail the project has afterwards.
Thumbnail* import_row(qui::Context& ctx, Project* project, Thumbnail* t) {
    row(ctx);
    row_label(ctx, "Import File");
    if (!qui::button(ctx, "Import", {}, {Widget_Opt::Text_Align_Center, Widget_Opt::Hand_Cursor}).has(Widget_Result::Click))
        return t;
    static const std::string_view extensions[] = {"png"};
    static const qio::File_Filter filters[] = {{"PNG Files", extensions}};
    auto [path, picked] = qio::dialog_open_file(runtime_services().files, "Open Thumbnail", ".", "", filters);
    // A cancelled dialog keeps the present thumbnail.
    if (!picked) return t;
    // The file is loaded while the old thumbnail is still in place, because the argument is
    // evaluated before replace_thumbnail disposes of anything. From here on `t` is dangling, hence
    // the fresh read of the project's pointer below.
    replace_thumbnail(project, qui::thumbnail::load_thumbnail_file(&qui::thumbnail::thumbnail_context(), path));
    return project->thumbnail;
}

void grid_row(qui::Context& ctx, Thumbnail* t) {
    row(ctx);
    row_label(ctx, "Columns / Rows");
    qui::layout_split(ctx, 2);
    // The number fields edit f64 values, so the integers make a round trip through these locals in
    // each frame.
    f64 columns = f64(t->columns), rows = f64(t->rows);
    const auto changed = [](const qui::Number_Field_Result& r) {
        return r.bits.has(Widget_Result::Submit) || r.bits.has(Widget_Result::Change);
    };
    // The two results are kept in separate variables so that both fields are drawn. Joining the
    // calls with || would skip the Rows field in a frame where Columns reports a change.
    const bool c = changed(qui::number_field(ctx, "Columns", &columns, "columns", 1, 256, "%.0f", Widget_Opt::No_Round_Corners));
    const bool r = changed(qui::number_field(ctx, "Rows", &rows, "rows", 1, 256, "%.0f", Widget_Opt::No_Round_Corners));
    qui::pop_clip_rect(ctx);
    // Integer input: typed fractions are rounded.
    t->columns = std::clamp<i64>(i64(std::llround(columns)), 1, 256);
    // The write-back happens in each frame, edited or not, so a stored 0 becomes 1 and a stored
    // 1000 becomes 256 as soon as the row is shown.
    t->rows = std::clamp<i64>(i64(std::llround(rows)), 1, 256);
    // An edited grid is assumed to be full: 4 columns by 3 rows sets 12 frames. Without an edit
    // the count is left alone, which preserves a smaller number entered under Frame Count.
    if (c || r) t->frame_count = t->rows * t->columns;
}

void draw_preview(qui::Context& ctx, const Thumbnail& t, Rect preview) {
    qui::renderer::Renderer& r = ctx.renderer;
    // The id stays 0 when the back end offers no texture_reference.
    qui::renderer::Texture_Id id = 0;
    if (r.backend && r.backend->texture_reference) id = r.backend->texture_reference(r.ctx, t.texture).id;
    // The time picks the cell, so the preview animates simply by being redrawn with a later
    // ctx.current_time.
    const Frame_Coords f = thumbnail_frame_coords(t, ctx.current_time);
    qui::push_clip_rect(ctx, preview, true);
    qui::draw_image(ctx, preview, id, qui::Color{255, 255, 255, 255}, {f.u0, f.v0}, {f.u1, f.v1});
    qui::pop_clip_rect(ctx);
}

void frame_rows(qui::Context& ctx, Thumbnail* t) {
    // Goes through sane_flipbook because grid_row, which corrects the record, is skipped for a
    // thumbnail without a texture.
    const i64 cells = grid_cells(sane_flipbook(*t));
    // A single cell has nothing to animate, so neither row is shown.
    if (cells < 2) return;
    row(ctx);
    row_label(ctx, "Frame Count");
    qui::begin_sub_layout(ctx, Unit(), Unit());
    qui::push_size(ctx, Size_Id::Spacing_X, Unit(-0));
    qui::layout_row(ctx, {Unit(0), Unit(80)}, {Unit(Size_Id::Height)}, true);
    f64 count = f64(t->frame_count);
    qui::number_field(ctx, "Frame Count", &count, "frames", 1, f64(cells), "%v");
    // The bound is the current grid, so a count of 20 on a 4 by 4 grid is stored as 16. `cells` is
    // at least 2 here, which keeps the clamp's limits in order.
    t->frame_count = std::clamp<i64>(i64(std::llround(count)), 1, cells);
    const std::string max = "(max: " + std::to_string(cells) + ")";
    qui::draw_label(ctx, qui::layout_next(ctx), max, ctx.style.color(Color_Id::Dimmer), Font_Id::Font);
    qui::pop_size(ctx);
    qui::end_sub_layout(ctx);

    row(ctx);
    row_label(ctx, "Frame Rate");
    qui::number_drag(ctx, "Frame Rate", &t->frame_rate, "fps", 1, 60, 1, "%.0f");
}

}  // namespace

// One record for the whole program, shared by the button, the start and the step. The local static
// is created on first use.
Pending_Capture& pending_capture() {
    static Pending_Capture capture;
    return capture;
}

// `button` is the index into the dialog's button list, where 0 is "Clear". The current project is
// looked up when the answer arrives, so nothing is cleared if no project is open by then.
void on_clear_thumbnail_dialog(void*, i64 button) {
    if (button != 0) return;
    Project* project = current_project();
    if (!project) return;
    replace_thumbnail(project, nullptr);
}

Preview_Size thumbnail_preview_size(const Thumbnail* t) {
    if (!t) return {};
    const Flipbook f = sane_flipbook(*t);
    // The aspect of one frame: a 1024 by 512 sheet of 4 by 4 cells has frames of 256 by 128, so a
    // is 2 and the preview is 128 by 64. The longer side is 128 and the shorter at least 1. A
    // square frame, or the NaN of a 0 by 0 image, passes both tests and gets the default size.
    const f64 a = (f64(t->width) / f64(f.columns)) / (f64(t->height) / f64(f.rows));
    if (a < 1) return {std::max(1, i32(std::trunc(128.0 * a))), 128};
    if (a > 1) return {128, std::max(1, i32(std::trunc(std::min(128.0, 128.0 / a))))};
    return {};
}

Frame_Coords thumbnail_frame_coords(const Thumbnail& t, f64 seconds) {
    const Flipbook f = sane_flipbook(t);
    const i64 cells = grid_cells(f);
    // Frames beyond the grid have no cell, and cells beyond the frame count are not played, so the
    // smaller number sets the loop length.
    const i64 n = std::min(cells, f.frame_count);
    if (n < 2) return {};
    // Whole frames elapsed since time 0. With 4 columns, 2 rows, 8 frames and 10 frames per
    // second, 1.35 seconds give tick 13 and frame 13 % 8 = 5. That is column 1, row 1, so u runs
    // from 0.25 to 0.5 and v from 0.5 to 1.
    const f64 product = std::floor(seconds * f.frame_rate);
    // Out of range for the unsigned product (negative, huge or not a number): the first frame.
    const u64 ticks = product >= 0 && product < 18446744073709551616.0 ? u64(product) : 0;
    const i64 frame = i64(ticks % u64(std::max<i64>(1, n)));
    Frame_Coords out;
    out.frame = frame;
    out.u0 = f64(frame % f.columns) / f64(f.columns);
    out.v0 = f64(frame / f.columns) / f64(f.rows);
    out.u1 = out.u0 + 1.0 / f64(f.columns);
    out.v1 = out.v0 + 1.0 / f64(f.rows);
    return out;
}

void flip_rows_rgba8(std::span<u8> pixels, i64 width, i64 height) {
    if (width <= 0 || height <= 0) return;
    const usize stride = usize(width) * 4;
    // Dividing the buffer size avoids a multiplication that could overflow. A buffer too short for
    // the stated size is left untouched.
    if (pixels.size() / stride < usize(height)) return;
    // Swaps rows from both ends towards the middle; with an odd height the middle row stays where
    // it is.
    for (i64 i = 0; i < height / 2; ++i) {
        u8* a = pixels.data() + usize(i) * stride;
        u8* b = pixels.data() + usize(height - 1 - i) * stride;
        std::swap_ranges(a, a + stride, b);
    }
}

bool start_thumbnail_capture(qri::Texture* texture) {
    Pending_Capture& pending = pending_capture();
    // One capture at a time: overwriting the record would lose the handle of the transfer still in
    // flight.
    if (pending.promise || !texture) return false;
    const qri::Transfer_Memory memory = qri::create_texture_transfer(texture);
    if (!memory.transfer) return false;
    const qri::Transfer_Result download = qri::download_texture(texture, memory.transfer);
    // The record is not filled yet, so this function still has to release the transfer itself.
    // After the assignment below, that duty passes to step_thumbnail_capture.
    if (!download.ok || !download.promise) {
        qri::release_transfer(memory.transfer);
        return false;
    }
    const Project* project = current_project();
    // `pixels` views the transfer's memory and must not be read once the transfer is released. The
    // project's serial is stored so that a later step can tell whether the same project is still
    // current.
    pending = {download.promise, i64(texture->extent[0]), i64(texture->extent[1]), memory.bytes, memory.transfer,
               project ? project->serial : 0};
    return true;
}

// Returns true when a capture has ended, whether by success, failure or being dropped, and false
// while none is pending or the download still runs. It polls without waiting, so it has to be
// called repeatedly.
bool step_thumbnail_capture() {
    Pending_Capture& pending = pending_capture();
    if (!pending.promise) return false;
    Project* project = current_project();
    if (!project || project->serial != pending.project_serial) {
        // The project it was meant for is gone: the image goes nowhere. The promise is not touched again;
        // the released transfer and its promise are reclaimed once the download has finished.
        if (pending.transfer) qri::release_transfer(pending.transfer);
        clear_pending_capture();
        return true;
    }
    const qri::Promise_Result state = qri::promise_poll(pending.promise);
    if (state == qri::Promise_Result::PENDING) return false;
    if (state == qri::Promise_Result::FAILED) {
        core::log_error("The viewport capture for the thumbnail failed");
        if (pending.transfer) qri::release_transfer(pending.transfer);
        clear_pending_capture();
        return true;
    }
    const i64 w = pending.width, h = pending.height;
    // Four bytes per pixel. Negative sizes count as 0 before the conversion to unsigned, and sizes
    // large enough to wrap the product are rejected by the 0xFFFF limits, which also keep the u16
    // casts below lossless.
    const usize needed = usize(std::max<i64>(0, w)) * usize(std::max<i64>(0, h)) * 4;
    if (w <= 0 || h <= 0 || w > 0xFFFF || h > 0xFFFF || pending.pixels.size() < needed) {
        core::log_error("The viewport capture for the thumbnail has an unusable size {}x{}", w, h);
    } else {
        // Reverses the row order in place, before the bytes are copied into the thumbnail.
        flip_rows_rgba8(pending.pixels, w, h);
        const qam::RAW_Options options{u16(w), u16(h), qam::Image_Format::RGBA_UNORM8, 2};
        // The thumbnail takes a copy of the bytes, so the transfer can go back at once.
        Thumbnail* fresh = qui::thumbnail::load_thumbnail_custom(&qui::thumbnail::thumbnail_context(),
                                                                 pending.pixels.first(needed), &options);
        replace_thumbnail(project, fresh);
    }
    // Reached by both the stored and the rejected image; the pixels are not needed after this
    // point.
    if (pending.transfer) qri::release_transfer(pending.transfer);
    clear_pending_capture();
    return true;
}

void ui_project_settings_thumbnail(qui::Context& ctx) {
    Project* project = current_project();
    if (!project) return;
    const Rect cell = qui::layout_next(ctx);
    qui::push_color(ctx, Color_Id::Background, ctx.style.color(Color_Id::Background3));
    const u64 panel_id = qui::get_id(ctx, "#thumbnail_settings");
    qui::begin_panel_raw(ctx, qui::get_panel_by_id(ctx, panel_id), panel_id, cell, Widget_Opt::No_Round_Corners);
    qui::pop_color(ctx);

    Thumbnail* t = project->thumbnail;
    const Rect preview = preview_row(ctx, project, t);
    capture_row(ctx);
    // May dispose of the thumbnail that `t` points to, which is why import_row receives
    // project->thumbnail and not `t`.
    step_thumbnail_capture();
    t = import_row(ctx, project, project->thumbnail);
    if (t && t->texture) {
        // Runs before the preview is drawn, so an edited grid already applies to this frame's
        // image.
        grid_row(ctx, t);
        // The preview rect exists only when the thumbnail had its texture at the start of the section.
        if (preview.w > 0) draw_preview(ctx, *t, preview);
    }
    if (t) frame_rows(ctx, t);
    qui::end_panel(ctx);
}

}  // namespace relvyn
