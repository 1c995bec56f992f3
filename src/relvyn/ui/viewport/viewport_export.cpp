// The viewport image-sequence export: its per-frame state machine, its window and the PNG writer.
#include "relvyn/ui/viewport/viewport_export.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "core/log.h"
#include "expr_lang/expr_lang.h"
#include "qam/image.h"
#include "qam/qam.h"
#include "qri/context.h"
#include "qri/promise.h"
#include "qri/resource.h"
#include "qri/staging.h"
#include "qui/button.h"
#include "qui/common/text.h"
#include "qui/context.h"
#include "qui/fields.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/number_drag.h"
#include "qui/number_textbox.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "qui/window.h"
#include "relvyn/app/app.h"
#include "relvyn/project/project.h"
#include "relvyn/terrain/terrain.h"

namespace relvyn {

Viewport_Export_State& viewport_export_state() {
    static Viewport_Export_State state;
    return state;
}

Viewport_Export_Proc& viewport_export_proc() {
    static Viewport_Export_Proc proc = [](std::string_view name) { return export_viewport_to_png(name); };
    return proc;
}

// ---- Texts ---------------------------------------------------------------------------------------------

std::string viewport_export_file_name(std::string_view pattern, i64 frame) {
    std::string name(pattern);
    // The longest run first, so that each run of '#' is replaced by its own width (six give five and one).
    for (int width = 5; width >= 1; --width) {
        const std::string run(usize(width), '#');
        const std::string number = fmt::format("{:0{}d}", frame, width);
        std::string out;
        usize at = 0;
        for (usize hit; (hit = name.find(run, at)) != std::string::npos; at = hit + run.size()) {
            out.append(name, at, hit - at);
            out += number;
        }
        out.append(name, at, std::string::npos);
        name = std::move(out);
    }
    return name;
}

std::string viewport_export_status_text(const Viewport_Export_State& s) {
    if (!s.exporting) return s.error.empty() ? std::string("---") : s.error;
    if (s.end_frame == 0) return fmt::format("Exporting frame {}...", s.frame);
    // 128-bit arithmetic: the product cannot overflow whatever Length the user typed.
    const qui::i128 percent = qui::i128(s.frame) * 100 / qui::i128(s.end_frame);
    return fmt::format("Exporting frame {} of {} ({}%)...", s.frame, s.end_frame, i64(percent));
}

std::string viewport_export_time_text(const Viewport_Export_State& s) {
    if (!s.exporting) return "---";
    if (s.end_frame == 0) return "Unknown";
    const f64 seconds =
        std::fabs((f64(s.end_frame) - f64(s.frame)) * s.step_time + s.time_until_capture);
    // Only a finite count converts to an integer; beyond the 64-bit range it saturates.
    if (!std::isfinite(seconds)) return "Unknown";
    const i64 whole = seconds >= 9223372036854775807.0 ? std::numeric_limits<i64>::max() : i64(seconds);
    return qui::common::time_remaining_to_string(whole, 2);
}

// ---- Writing one frame ------------------------------------------------------------------------------------

namespace {

Viewport_Export_Outcome outcome(Viewport_Export_Result r, std::string message = {}) { return {r, std::move(message)}; }

}  // namespace

Viewport_Export_Outcome export_viewport_to_png(qri::Context* qri_ctx, qam::Context* assets, qri::Texture* texture,
                                               std::string_view file_name) {
    using R = Viewport_Export_Result;
    if (!qri_ctx || !assets || !texture) return outcome(R::Failed, "no viewport image");
    const u32 w = texture->extent[0], h = texture->extent[1];
    if (texture->format != qri::Texture_Format::RGBA_UNORM8 || w == 0 || h == 0)
        return outcome(R::Failed, "the viewport image is not 8-bit RGBA");
    const u64 row = u64(w) * 4;
    const u64 size = row * h;

    // 2. and 3. The staging memory and the recorded download; without either nothing is waited for.
    const qri::Transfer_Memory memory = qri::create_texture_transfer(texture);
    if (!memory.transfer) return outcome(R::Not_Ready);
    if (memory.bytes.size() != size) {
        qri::release_transfer(memory.transfer);
        return outcome(R::Failed, fmt::format("the staging memory holds {} bytes, not {}", memory.bytes.size(), size));
    }
    qri::Texture_Subregion region;
    region.size[0] = w;
    region.size[1] = h;
    region.size[2] = 1;
    const qri::Transfer_Result download = qri::download_texture_region(texture, memory.transfer, region);
    if (!download.ok || !download.promise) {
        qri::release_transfer(memory.transfer);
        return outcome(R::Not_Ready);
    }

    // 4. The main thread drives the replay itself until the download is done; a failed download or one
    //    that never completes ends the frame instead of waiting for ever. A consumed promise and its
    //    transfer go back to their pools at the next replay.
    qri::Promise_Result state = qri::promise_poll(download.promise);
    for (i64 replays = 0; state == qri::Promise_Result::PENDING; ++replays) {
        if (replays == VIEWPORT_EXPORT_MAX_REPLAYS) {
            qri::release_transfer(memory.transfer);
            return outcome(R::Failed, "the viewport image download did not complete");
        }
        qri::execute(qri_ctx);
        state = qri::promise_poll(download.promise);
    }
    if (state == qri::Promise_Result::FAILED) return outcome(R::Failed, "the viewport image download failed");

    // 5. The download has its bottom row first; the file needs the top row first.
    u8* bytes = memory.bytes.data();
    for (u32 i = 0; i < h / 2; ++i) std::swap_ranges(bytes + i * row, bytes + (i + 1) * row, bytes + (h - 1 - i) * row);

    // 6. and 7. The asset system's PNG writer takes its own copy; the host path is used as it stands.
    qam::Image* image = qam::image_new("main");
    if (!image || !qam::image_add_layer(image, "main", qam::Image_Format::RGBA_UNORM8, qam::Image_Size{w, h},
                                        memory.bytes, qam::Layer_Data_Mode::BORROW)) {
        qam::image_free(image);
        return outcome(R::Failed, "no image for the viewport picture");
    }
    const std::string path = "sys://" + std::string(file_name);
    qam::Resource* request = qam::write_file(assets, path, "PNG", image, 0);
    qam::image_free(image);
    if (!request) return outcome(R::Failed, fmt::format("could not start writing {}", file_name));
    qam::resource_wait(request);
    const qam::Status status = qam::resource_status(request);
    qam::dispose(request);
    if (status != qam::Status::COMPLETED)
        return outcome(R::Failed, fmt::format("could not write {} ({})", file_name, status));
    return outcome(R::Written);
}

Viewport_Export_Outcome export_viewport_to_png(std::string_view file_name) {
    terrain::Terrain_Context* tc = terrain::terrain_ctx;
    if (!tc) return outcome(Viewport_Export_Result::Failed, "no terrain engine");
    return export_viewport_to_png(tc->qri_ctx, tc->qam_ctx, tc->main_render, file_name);
}

// ---- The window ----------------------------------------------------------------------------------------

namespace {

}  // namespace

qui::Integer_Parse_Result parse_integer_expression(std::string_view text) {
    const expr_lang::Expression_Result r = expr_lang::evaluate_expression(text);
    if (!r.valid || !r.value.is_number() || !std::isfinite(r.value.number)) return {};
    const f64 v = std::trunc(r.value.number);
    if (v >= 9223372036854775807.0) return {std::numeric_limits<i64>::max(), true};
    if (v <= -9223372036854775808.0) return {std::numeric_limits<i64>::min(), true};
    return {i64(v), true};
}

namespace {

// Start and Stop, a finished export and a failed write all leave the counters like this.
void reset_counters(Viewport_Export_State& s) {
    s.frame = 1;
    s.last_time = 0;
    s.time_until_capture = s.step_time;
}

void write_frame(Viewport_Export_State& s) {
    Project* project = current_project();
    const f64 time_before = project ? project->time : 0;
    if (project) project->time = frames_after(time_before, 1);
    const std::string name = viewport_export_file_name(s.path, s.frame);
    const Viewport_Export_Outcome written = viewport_export_proc()(name);
    if (written.result == Viewport_Export_Result::Not_Ready) {
        // Nothing was taken: the same frame is tried again on the next tick, at the same time.
        if (project) project->time = time_before;
        return;
    }
    if (written.result == Viewport_Export_Result::Failed) {
        core::log_error("Viewport export stopped at frame {}: {}", s.frame, written.message);
        s.error = fmt::format("Failed: {}", written.message);
        s.exporting = false;
        reset_counters(s);
        return;
    }
    s.time_until_capture += s.step_time;
    const i64 old = s.frame;
    s.frame += 1;
    if (old == s.end_frame) {
        s.exporting = false;
        reset_counters(s);
    }
}

void tick(qui::Context& ctx, Viewport_Export_State& s) {
    if (!s.exporting) return;
    const f64 now = ctx.current_time;
    if (s.last_time == 0) s.last_time = now;
    const f64 elapsed = now - s.last_time;
    s.last_time = now;
    s.time_until_capture -= elapsed;
    if (s.time_until_capture <= 0) write_frame(s);
    // Every tick of a running export keeps the program from its idle wait.
    application().keep_awake = true;
}

void label_cell(qui::Context& ctx, std::string_view text) { qui::icon_label_list(ctx, text, {}); }

void draw_window(qui::Context& ctx, Viewport_Export_State& s) {
    using qui::Unit;
    using qui::Widget_Opt;
    if (!qui::begin_window(ctx, VIEWPORT_EXPORT_WINDOW, {}, {Widget_Opt::Size_To_Content, Widget_Opt::No_Close}))
        return;
    qui::layout_row(ctx, {Unit(366)}, {}, false);
    // The nested layout's extent is merged into the window's when it ends, so the window fits its rows.
    qui::begin_sub_layout(ctx, Unit(0), Unit(0));
    qui::layout_row(ctx, {Unit(140), Unit(0)}, {}, false);
    const qui::Color text = ctx.style.color(qui::Color_Id::Text);

    label_cell(ctx, "Status");
    // Why a run stopped names its file and can be long: it is shown whole, over as many lines as it needs.
    qui::notice_label(ctx, 0, viewport_export_status_text(s), {}, text);
    label_cell(ctx, "Time Remaining");
    qui::draw_label(ctx, qui::layout_next(ctx), viewport_export_time_text(s), text, qui::Font_Id::Font);

    label_cell(ctx, "Filepath");
    static constexpr std::string_view png_ext[] = {"png"};
    const qio::File_Filter filters[] = {{"PNG", png_ext}};
    qui::path_field(ctx, &s.path, "Save...", filters, "", true);

    label_cell(ctx, "Step Time");
    const f64 step_before = s.step_time;
    qui::number_field(ctx, "#step_time", &s.step_time, "seconds", 0, 0, "%.1f");
    if (!std::isfinite(s.step_time)) s.step_time = step_before;

    label_cell(ctx, "Length");
    qui::i128 length = s.end_frame;
    qui::integer_field(ctx, "#end_frame", &length, 0, 0, "frames", "%v", parse_integer_expression);
    s.end_frame = i64(std::clamp<qui::i128>(length, std::numeric_limits<i64>::min(), std::numeric_limits<i64>::max()));

    label_cell(ctx, "Export");
    const qui::Widget_Result pressed =
        qui::button(ctx, s.exporting ? "Stop" : "Start", {}, {Widget_Opt::Text_Align_Center, Widget_Opt::Hand_Cursor});
    if (pressed.has(qui::Widget_Result::Submit)) {
        // Either way the counters start again: a new export's first frame comes `step_time` after Start.
        s.exporting = !s.exporting;
        s.error.clear();
        reset_counters(s);
    }

    qui::end_sub_layout(ctx);
    qui::end_window(ctx);
}

}  // namespace

void ui_temporary_viewport_export(qui::Context& ctx) {
    Viewport_Export_State& s = viewport_export_state();
    // 1. The command is tested every frame, also while the window is hidden.
    if (qui::was_command_performed(ctx, TOGGLE_VIEWPORT_EXPORT)) s.visible = !s.visible;
    // Escape hides the window as the command does, when the window is the topmost.
    const u64 saved_last_id = ctx.last_id;
    if (s.visible && qui::take_escape(ctx, qui::get_window(ctx, VIEWPORT_EXPORT_WINDOW, qui::Widget_Opt::Closed)))
        s.visible = false;
    ctx.last_id = saved_last_id;
    // 2. Hidden: a running export is paused; the hidden time counts at the next tick.
    if (!s.visible) return;
    // 3. The first show's defaults.
    if (!s.initialized) {
        s.initialized = true;
        s.path = std::string(VIEWPORT_EXPORT_DEFAULT_PATH);
        s.step_time = VIEWPORT_EXPORT_DEFAULT_STEP;
    }
    // 4. Advance a running export.
    tick(ctx, s);
    // 5. The window.
    draw_window(ctx, s);
}

}  // namespace relvyn
