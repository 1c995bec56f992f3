// The guided tours side panel and the hooks of the tour engine in the main window.
#include "relvyn/ui/windows/guided_tours.h"

#include <cmath>

#include "core/log.h"
#include "qui/button.h"
#include "qui/draw.h"
#include "qui/formatted_text.h"
#include "qui/icons.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/renderer/read_request.h"
#include "qui/renderer/renderer.h"
#include "qui/style.h"
#include "qui/tooltip.h"
#include "relvyn/app/app.h"
#include "relvyn/ui/main.h"

namespace relvyn {

namespace {

void destroy_image_finalizer(qui::Context* ctx, void* udata) {
    auto* header = static_cast<Guided_Tours_Header*>(udata);
    qui::renderer::Renderer& r = ctx->renderer;
    if (header->texture && r.backend && r.backend->texture_destroy) r.backend->texture_destroy(r.ctx, header->texture);
    header->texture = nullptr;
}

void draw_header_picture(qui::Context& ctx, qui::Rect header) {
    Guided_Tours_Header& h = guided_tours_header(ctx);
    if (!h.texture) return;
    qui::renderer::Renderer& r = ctx.renderer;
    if (!r.backend || !r.backend->texture_reference) return;
    const qui::renderer::Texture_Id_Result id = r.backend->texture_reference(r.ctx, h.texture);
    if (!id.ok) return;
    qui::draw_image(ctx, header, id.id, {255, 255, 255, 255}, {0, 0}, {1, 1});
}

void gate(qui::Context& ctx) { qui::onboarding::tour_input_gate(ctx, tour_state()); }
void step(qui::Context& ctx) { qui::onboarding::tour_step(ctx, tour_state(), application().tour_rects); }

}  // namespace

qui::onboarding::Tour_State& tour_state() {
    static qui::onboarding::Tour_State tour;
    return tour;
}

qui::Rect guided_tours_header_rect(qui::Rect row) {
    return {row.x, row.y, row.w, i32(std::trunc(f64(row.w) * 0.4))};
}

Guided_Tours_Header& guided_tours_header(qui::Context& ctx) {
    const qui::Context* identity = &ctx;
    auto [h, found] = qui::get_state_object_by_id<Guided_Tours_Header>(
        ctx, qui::get_id_bytes(ctx, &identity, sizeof identity), destroy_image_finalizer);
    (void)found;
    if (!h->tried) {
        h->tried = true;
        h->texture = qui::renderer::read_request_memory(ctx.renderer, guided_tours_header_png(), "guided tours header");
        if (!h->texture) core::log_error("The guided tours header picture could not be loaded");
    }
    return *h;
}

void ui_guided_tours_panel(qui::Context& ctx) {
    App& app = application();
    guided_tours_header(ctx);

    const qui::Rect cell = qui::layout_next(ctx);
    const i32 cpx = ctx.style.size(qui::Size_Id::Content_Padding_X);
    const i32 cpy = ctx.style.size(qui::Size_Id::Content_Padding_Y);
    qui::push_layout(ctx, {cell.x + cpx, cell.y + cpy, cell.w - 2 * cpx, cell.h - 2 * cpy}, {0, 0});

    qui::layout_row(ctx, {qui::Unit(0)}, {qui::Unit(90)}, true);
    const qui::Rect header = guided_tours_header_rect(qui::layout_next(ctx));
    qui::get_id(ctx, "#header");
    qui::push_clip_rect(ctx, header, true, qui::Widget_Opt::Wide_Round_Corners);
    draw_header_picture(ctx, header);

    const i32 close = qui::resolve_unit(ctx, qui::Unit(36));
    qui::layout_queue_rect(ctx, {header.x + header.w - close, header.y, close, close});
    const bool clicked =
        qui::button(ctx, "###close_onboarding", "close_white",
                    {qui::Widget_Opt::Text_Align_Center, qui::Widget_Opt::No_Highlight, qui::Widget_Opt::No_Frame,
                     qui::Widget_Opt::No_Ellipses, qui::Widget_Opt::Hand_Cursor})
            .has(qui::Widget_Result::Submit);
    qui::tooltip(ctx, "Close Guided Tour Panel");
    if (clicked) app.show_guided_tours = false;

    const qui::Rect icon{header.x, header.y, header.w, i32(std::trunc(f64(header.h) * 0.7))};
    qui::draw_icon(ctx, icon, "tutorial", {255, 255, 255, 255});
    qui::push_font(ctx, qui::Font_Id::Font, ctx.style.font(qui::Font_Id::Font2_Bold));
    qui::draw_label(ctx, {icon.x, icon.y + icon.h / 2, icon.w, icon.h}, "Relvyn Guided Tours", {255, 255, 255, 255},
                    qui::Font_Id::Font, qui::Widget_Opt::Text_Align_Center);
    qui::pop_font(ctx);
    qui::pop_clip_rect(ctx);

    qui::layout_row(ctx, {qui::Unit(0)}, {qui::Unit(1)}, true);
    qui::layout_next(ctx);
    qui::layout_row(ctx, {qui::Unit(0)}, {qui::Unit(qui::Size_Id::Height)}, true);
    qui::markup_text(ctx,
                     "The following tutorials are available — click one to start. Starting a tutorial will close "
                     "your current project.");
    qui::layout_row(ctx, {qui::Unit(0)}, {qui::Unit(8)}, true);
    qui::layout_next(ctx);
    // The list of tours: none is defined, so the rows stay empty.
    qui::push_size(ctx, qui::Size_Id::Spacing_Y, qui::Unit(4));
    qui::layout_row(ctx, {qui::Unit(0)}, {qui::Unit(50)}, true);
    qui::pop_size(ctx);

    qui::pop_layout(ctx);
}

void install_guided_tours() {
    Main_Window_Slots& slots = main_window_slots();
    slots.guided_tours_panel = ui_guided_tours_panel;
    slots.tour_input_gate = gate;
    slots.tour_step = step;
}

}  // namespace relvyn
