// The guided tour engine: target lookup with its failure limit, the input gate, the step machine, the
// rings around the target and the tour window.
#include "qui/onboarding/tour.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/log.h"
#include "graph/random.h"
#include "qui/button.h"
#include "qui/formatted_text.h"
#include "qui/icons.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/renderer/draw_list.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "qui/tooltip.h"
#include "qui/window.h"

namespace qui::onboarding {

namespace {

constexpr Color TOUR_COLOR{64, 53, 137, 255};
constexpr i32 RING_Z_INDEX = 16'777'214;

bool is_zero(Rect r) { return r.x == 0 && r.y == 0 && r.w == 0 && r.h == 0; }

void advance(Tour_State& tour) {
    tour.step += 1;
    tour.failures = 0;
}

// The `Item` entries up to and including the current step, and all of them.
std::pair<i64, i64> item_counter(const Tour_State& tour) {
    i64 upto = 0, all = 0;
    for (usize i = 0; i < tour.entries.size(); ++i) {
        if (!std::holds_alternative<Item>(tour.entries[i])) continue;
        ++all;
        if (i64(i) <= tour.step) ++upto;
    }
    return {upto, all};
}

void draw_rings(Context& ctx, Rect target) {
    renderer::Draw_List& list = *ctx.renderer.draw_list;
    renderer::add_draw_command_on_change(list, RING_Z_INDEX);
    renderer::push_draw_clip_rect(ctx.renderer, false, {0, 0}, {100000, 100000});
    for (i32 i = 0; i < 4; ++i) {
        const Tour_Ring ring = tour_ring(target, ctx.current_time, ctx.style.scale, i);
        renderer::add_rect_rounded_outline(
            ctx.renderer, {140, 85, 255, ring.alpha},
            {renderer::Rounded_Corner::Top_Left, renderer::Rounded_Corner::Top_Right,
             renderer::Rounded_Corner::Bottom_Right, renderer::Rounded_Corner::Bottom_Left},
            {ring.x, ring.y}, {ring.w, ring.h}, ring.rounding, ring.thickness);
    }
    renderer::pop_draw_clip_rect(ctx.renderer);
    if (!ctx.window_stack.empty()) renderer::add_draw_command_on_change(list, ctx.window_stack.back()->z_index);
}

// The tour window beside the target (a forced tooltip) or, for an all-zero target, the modal "window".
void show_tour_window(Context& ctx, Tour_State& tour, const Item& item, Rect target) {
    const Tour_State* identity = &tour;
    push_id_raw(ctx, get_id_bytes(ctx, &identity, sizeof identity));
    push_id(ctx, item.title);
    if (!is_zero(target)) draw_rings(ctx, target);
    push_color(ctx, Color_Id::Tooltip_Background, TOUR_COLOR);
    push_color(ctx, Color_Id::Background, TOUR_COLOR);
    Font* font = ctx.style.font(Font_Id::Font);
    Font* font_bold = ctx.style.font(Font_Id::Font_Bold);
    if (!is_zero(target)) {
        const Int2 d = tour_shake_offset(ctx.current_time - tour.shake_time, ctx.style.scale, graph::random_unit(),
                                         graph::random_unit());
        const Rect shaken{target.x + d[0], target.y + d[1], target.w, target.h};
        ctx.last_rect = shaken;
        const bool begun = begin_tooltip(ctx, {}, true, true);
        if (begun) onboarding_window(ctx, tour, item.title, item.text, font, font_bold);
        end_tooltip(ctx, {}, begun);
    } else {
        Window* w = get_window(ctx, "window");
        w->open = true;
        w->pending_position = true;
        w->pending_anchor = Anchor::Center;
        w->pending_offset = {0, 0};
        if (begin_window(ctx, "window", w->rect,
                         {Widget_Opt::No_Title, Widget_Opt::Size_To_Content, Widget_Opt::No_Close, Widget_Opt::Modal})) {
            onboarding_window(ctx, tour, item.title, item.text, font, font_bold);
            end_window(ctx);
        }
    }
    pop_color(ctx);
    pop_color(ctx);
    pop_id(ctx);
    pop_id(ctx);
}

}  // namespace

void install_tour(Tour_State& tour, std::vector<Entry> entries) {
    tour.entries = std::move(entries);
    tour.step = 0;
    tour.window_action = Window_Showing;
    tour.failures = 0;
    tour.pending_click = {0, 0};
}

bool tour_running(const Tour_State& tour) { return tour.step < i64(tour.entries.size()); }

Rect_Lookup get_rect(Tour_State& tour, const Rect_Registry& registry, std::string_view name) {
    if (name.empty()) return {{}, true};
    if (const Rect* r = find_rect(registry, name)) {
        tour.failures = 0;
        return {*r, true};
    }
    tour.failures += 1;
    if (tour.failures > RECT_LOOKUP_FAILURE_LIMIT) {
        core::log_at(core::Info, "Failure limit ({}) for rect lookup '{}' reached; abandoning sequence at {}",
                     RECT_LOOKUP_FAILURE_LIMIT, name, tour.step);
        tour.step = i64(tour.entries.size());
    }
    return {{}, false};
}

void tour_input_gate(Context& ctx, Tour_State& tour) {
    if (!tour_running(tour)) return;
    Io& io = ctx.io;
    tour.saved = {io.mouse_pressed, io.mouse_released, io.mouse_down};
    Rect bounds{0, 0, io.window_size[0], io.window_size[1]};
    if (!ctx.window_stack.empty()) bounds = ctx.window_stack.back()->rect;
    // Where the pointer is, whichever window it is over: the band above the window lies outside its clip,
    // and a window on top of the root must not take real presses either.
    const Rect band{0, 0, bounds.w / 2, bounds.y};
    const auto inside = [&](Rect r) {
        const Int2 p = io.mouse_pos;
        return p[0] >= r.x && p[0] < r.x + r.w && p[1] >= r.y && p[1] < r.y + r.h;
    };
    if (inside(bounds) || inside(band)) {
        io.mouse_down = {};
        io.mouse_pressed = {};
        io.mouse_released = {};
        io.scroll_delta = {0, 0};
    }
    if (tour.pending_click[0] != 0 || tour.pending_click[1] != 0) {
        io.mouse_pos = tour.pending_click;
        io.mouse_pressed = {Mouse_Button::Left};
        io.mouse_released = {Mouse_Button::Left};
        tour.pending_click = {0, 0};
    }
}

void tour_step(Context& ctx, Tour_State& tour, const Rect_Registry& registry) {
    if (!tour_running(tour)) return;
    ctx.io.mouse_pressed = tour.saved.pressed;
    ctx.io.mouse_released = tour.saved.released;
    ctx.io.mouse_down = tour.saved.down;

    Entry& entry = tour.entries[usize(tour.step)];
    if (auto* s = std::get_if<Shortcut>(&entry)) {
        perform_shortcut(ctx, s->command);
        advance(tour);
    } else if (auto* c = std::get_if<Callback>(&entry)) {
        if (c->fn) c->fn(c->udata);
        advance(tour);
    } else if (auto* k = std::get_if<Click>(&entry)) {
        const Rect_Lookup found = get_rect(tour, registry, k->rect);
        if (!found.ok) return;
        tour.pending_click = {found.rect.x + found.rect.w / 2, found.rect.y + found.rect.h / 2};
        advance(tour);
    } else if (auto* item = std::get_if<Item>(&entry)) {
        const Rect_Lookup found = get_rect(tour, registry, item->rect);
        if (!found.ok) return;
        // A copy: the tour window may end or replace the tour while it draws.
        const Item shown = *item;
        if (tour.window_action == Window_Showing) show_tour_window(ctx, tour, shown, found.rect);
        if (tour.window_action == Window_Next) {
            tour.window_action = Window_Showing;
            advance(tour);
        } else if (tour.window_action == Window_Skip) {
            tour.window_action = Window_Showing;
            tour.step = i64(tour.entries.size());
            tour.failures = 0;
        } else {
            tour.failures = 0;
        }
    }
}

Tour_Ring tour_ring(Rect target, f64 t, f64 scale, i32 index) {
    const f64 v = t / 5.0 + f64(index) / 4.0;
    const f64 phase = v - std::floor(v);
    const f64 p = std::pow(phase, 0.3);
    const f64 g = p * 22.0 * scale;
    Tour_Ring ring;
    const f64 w = f64(target.w) + 2 * g;
    ring.x = f32(f64(target.x) - g);
    ring.y = f32(f64(target.y) - g);
    ring.w = f32(w);
    ring.h = f32(f64(target.h) + 2 * g);
    ring.thickness = f32(3.0 * scale);
    ring.alpha = u8(std::trunc(255.0 * (1.0 - p)));
    ring.rounding = w / scale > 100.0 ? 0.1f : 1.0f;
    return ring;
}

Int2 tour_shake_offset(f64 dt, f64 scale, f64 ux, f64 uy) {
    const f64 s = 1.0 - std::min(1.0, dt / 0.5);
    if (s <= 0) return {0, 0};
    return {i32(std::trunc((ux * 2 - 1) * 3 * scale * s)), i32(std::trunc((uy * 2 - 1) * 3 * scale * s))};
}

Tour_Window_Labels tour_window_labels(const Tour_State& tour) {
    const auto [upto, all] = item_counter(tour);
    const i64 count = i64(tour.entries.size());
    Tour_Window_Labels labels;
    labels.counter = fmt::format("{}/{}", upto, all);
    labels.skip = tour.step < count - 1;
    labels.next = upto == 1 ? "Start" : tour.step >= count - 1 ? "Finish" : "Next";
    return labels;
}

void onboarding_window(Context& ctx, Tour_State& tour, std::string_view title, std::string_view text, Font* font,
                       Font* font_bold) {
    if (ctx.io.mouse_pressed.bits != 0 && !ctx.window_stack.empty() &&
        !mouse_over(ctx, ctx.window_stack.back()->rect))
        tour.shake_time = ctx.current_time;
    push_font(ctx, Font_Id::Font, font);
    push_font(ctx, Font_Id::Font_Bold, font_bold);
    const Color white60{255, 255, 255, 60};

    layout_row(ctx, {Unit(230)}, {Unit(42)}, true);
    const Rect head = layout_next(ctx);
    const i32 icon = resolve_unit(ctx, Unit(42));
    draw_icon(ctx, {head.x, head.y, icon, icon}, "tutorial", {255, 255, 255, 255});
    const Tour_Window_Labels labels = tour_window_labels(tour);
    draw_label(ctx, {head.x + icon, head.y - resolve_unit(ctx, Unit(3)), head.w - icon, head.h}, labels.counter,
               white60, Font_Id::Font);

    layout_row(ctx, {Unit(230)}, {Unit(Size_Id::Height)}, true);
    push_font(ctx, Font_Id::Font, ctx.style.font(Font_Id::Font2_Bold));
    markup_text(ctx, title);
    pop_font(ctx);
    layout_row(ctx, {Unit(230)}, {}, true);
    push_color(ctx, Color_Id::Accent, {3, 144, 252, 255});
    markup_text(ctx, text);
    pop_color(ctx);

    layout_row(ctx, {Unit(230)}, {Unit(1)}, true);
    layout_next(ctx);
    layout_row(ctx, {Unit(90), Unit(0), Unit(90)}, {Unit(32)}, true);
    if (labels.skip) {
        push_color(ctx, Color_Id::Text, white60);
        if (button(ctx, "Skip Tutorial", {}, {Widget_Opt::No_Frame, Widget_Opt::Hand_Cursor}).has(Widget_Result::Submit))
            tour.window_action = Window_Skip;
        pop_color(ctx);
    } else {
        layout_next(ctx);
    }
    layout_next(ctx);
    push_font(ctx, Font_Id::Font, ctx.style.font(Font_Id::Font_Bold));
    push_color(ctx, Color_Id::Accent, {255, 255, 255, 20});
    push_color(ctx, Color_Id::Widget, {255, 255, 255, 20});
    if (button(ctx, labels.next, {}, {Widget_Opt::Text_Align_Center, Widget_Opt::Hand_Cursor}).has(Widget_Result::Submit))
        tour.window_action = Window_Next;
    pop_color(ctx);
    pop_color(ctx);
    pop_font(ctx);

    pop_font(ctx);
    pop_font(ctx);
}

}  // namespace qui::onboarding
