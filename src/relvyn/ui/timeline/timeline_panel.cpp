// The timeline panel's frame: the controls at the top left, the scroller, time ruler and loop region at the
// top right, the body below, and the lane sort at the end of the frame.
#include <cmath>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "core/format.h"
#include "qui/button.h"
#include "qui/command_tooltip.h"
#include "qui/context.h"
#include "qui/draw.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/onboarding/rect_registry.h"
#include "qui/popup.h"
#include "qui/qprofiler/qprofiler.h"
#include "qui/renderer/font.h"
#include "qui/shortcuts.h"
#include "qui/split.h"
#include "qui/style.h"
#include "qui/textbox.h"
#include "qui/widgets.h"
#include "relvyn/app/app.h"
#include "relvyn/config/settings.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/dispatcher.h"
#include "relvyn/ui/timeline/timeline.h"

namespace relvyn {

namespace {

using qui::Rect;
using qui::Unit;
using qui::Widget_Opt;
using qui::Widget_Opts;
using qui::Widget_Result;

// The look of the transport buttons and the toggles: only an icon, no frame, no highlight.
constexpr Widget_Opts icon_button_opts{Widget_Opt::Text_Align_Center, Widget_Opt::No_Highlight, Widget_Opt::No_Frame,
                                       Widget_Opt::No_Round_Corners, Widget_Opt::Hand_Cursor};

void add_tour_target(std::string_view name, Rect rect) {
    qui::onboarding::add_rect_rect(application().tour_rects, name, rect, false);
}

// The next cell, left in the queue for the widget that takes it.
Rect peek_cell(qui::Context& ctx) {
    const Rect r = qui::layout_next(ctx, true);
    qui::layout_queue_rect(ctx, r);
    return r;
}

// The five transport buttons in the 126-pixel cell.
void transport_buttons(qui::Context& ctx, Project& project) {
    add_tour_target(TOUR_TIMELINE_TRANSPORT, peek_cell(ctx));
    qui::layout_split(ctx, 5);

    // Reset: a Shift-click (Shift alone) resets hard.
    if (qui::button(ctx, "##reset", "reset_timeline", icon_button_opts).has(Widget_Result::Submit)) {
        const bool shift_only = ctx.io.modifiers == qui::Modifier_Set{qui::Modifier_Key::Shift};
        qui::perform_shortcut(ctx, shift_only ? "hard-reset" : "reset");
    }
    add_tour_target(TOUR_TIMELINE_RESET, ctx.last_rect);
    qui::command_tooltip(ctx, "reset");

    if (qui::button(ctx, "##prev-key", "timeline_prev_key", icon_button_opts).has(Widget_Result::Submit))
        qui::perform_shortcut(ctx, "go-to-previous-key");
    qui::command_tooltip(ctx, "go-to-previous-key");

    // Play/pause is shown but inert on the viewport's third tab, as is its shortcut there.
    const bool inert = command_state().viewport_tab == 2;
    const Widget_Opts play_opts = inert ? icon_button_opts | Widget_Opts{Widget_Opt::No_Interact} : icon_button_opts;
    const std::string_view play_icon = project.playing ? "pause_timeline" : "play_timeline";
    if (qui::button(ctx, "##play/pause", play_icon, play_opts).has(Widget_Result::Submit) && !inert)
        qui::perform_shortcut(ctx, "pause");
    add_tour_target(TOUR_TIMELINE_PLAY_PAUSE, ctx.last_rect);
    qui::command_tooltip(ctx, "pause");

    if (qui::button(ctx, "##next-key", "timeline_next_key", icon_button_opts).has(Widget_Result::Submit))
        qui::perform_shortcut(ctx, "go-to-next-key");
    qui::command_tooltip(ctx, "go-to-next-key");

    if (qui::button(ctx, "##step", "move_forward", icon_button_opts).has(Widget_Result::Submit))
        qui::perform_shortcut(ctx, "step-once");
    qui::command_tooltip(ctx, "step-once");

    qui::pop_clip_rect(ctx);
}

// The loop-settings arrow in the 6-pixel cell and its "#loop_settings" popup.
void loop_settings(qui::Context& ctx, Project& project) {
    const i32 spacing_x = ctx.style.size(qui::Size_Id::Spacing_X);
    Rect arrow = qui::layout_next(ctx, true);
    arrow.x -= spacing_x;
    arrow.w += 2 * spacing_x;
    qui::layout_queue_rect(ctx, arrow);
    const std::string label = "###" + std::string("loop_settings_dropdown");
    const Widget_Opts opts{Widget_Opt::Text_Align_Center, Widget_Opt::No_Highlight, Widget_Opt::No_Frame,
                           Widget_Opt::No_Ellipses, Widget_Opt::Hand_Cursor};
    if (qui::button(ctx, label, "scroll_down", opts).has(Widget_Result::Submit)) qui::toggle_popup(ctx, "#loop_settings");
    const bool open = qui::begin_dropdown_popup(ctx, "#loop_settings");
    if (open) {
        qui::layout_row(ctx, {Unit(120)}, {}, true);
        qui::button(ctx, "Timeline", {}, {Widget_Opt::No_Interact, Widget_Opt::No_Round_Corners});
        qui::push_size(ctx, qui::Size_Id::Spacing_Y, Unit(qui::Size_Id::Divider));
        const std::string_view icon = project.settings.loop ? "check_button" : "blank";
        if (qui::menu_item(ctx, "Loop", {}, icon, {Widget_Opt::No_Round_Corners, Widget_Opt::Hand_Cursor})
                .has(Widget_Result::Submit))
            project.settings.loop = !project.settings.loop;
        qui::pop_size(ctx);
    }
    qui::end_popup(ctx, open);
}

// The play position in the unit that is not the main one, with a click that swaps the units.
void alternate_time_unit(qui::Context& ctx, const Project& project, bool frame_units) {
    const i32 spacing_x = ctx.style.size(qui::Size_Id::Spacing_X);
    // Widened to the right so that it runs on under the play-position box, whose left corners are square.
    Rect cell = qui::layout_next(ctx, true);
    cell.w += 2 * spacing_x;
    qui::layout_queue_rect(ctx, cell);
    const qui::Begin_Widget_Result b = qui::begin_widget(ctx, "#alt_time_unit", Widget_Opt::Hand_Cursor);
    const Rect r = b.rect;

    qui::push_font(ctx, qui::Font_Id::Font, ctx.style.font(qui::Font_Id::Font_Small));
    qui::draw_box(ctx, r, ctx.style.color(qui::Color_Id::Widget));
    const bool lit = ctx.hover_id == b.id || ctx.active_id == b.id;
    const qui::Color value_color = ctx.style.color(lit ? qui::Color_Id::Text : qui::Color_Id::Text_Dim);
    const qui::Color unit_color = ctx.style.color(lit ? qui::Color_Id::Text_Dim : qui::Color_Id::Dimmer);
    const Timeline_Alternate_Unit text = timeline_alternate_unit(project.time, frame_units);
    const std::string& value = text.value;
    const std::string_view unit = text.unit;
    const i32 width = qui::draw_label(ctx, r, value, value_color, qui::Font_Id::Font, Widget_Opt::No_Frame);
    qui::Font* font = ctx.style.font(qui::Font_Id::Font);
    const i32 space = font ? qui::renderer::text_width(" ", *font) : 0;
    qui::draw_label(ctx, {r.x + width + space, r.y, r.w - width - space, r.h}, unit, unit_color, qui::Font_Id::Font,
                    Widget_Opt::No_Frame);
    qui::pop_font(ctx);

    if (b.result.has(Widget_Result::Click)) qui::perform_shortcut(ctx, "toggle-timeline-frame-units");
    if (b.result.has(Widget_Result::Right_Click)) qui::open_popup(ctx, "#numberbox_context");
    qui::command_tooltip(ctx, "toggle-timeline-frame-units", "Toggle Between Seconds / Frames");
    add_tour_target(TOUR_TIMELINE_PLAY_POSITION, {r.x, r.y, r.w + qui::resolve_unit(ctx, Unit(60)), r.h});
}

// Row 1: transport, loop toggle and settings, the alternate unit and the play-position box.
void first_row(qui::Context& ctx, Project& project) {
    const bool frame_units = application().settings.use_frame_units;
    qui::layout_row(ctx, {Unit(126), Unit(25), Unit(6), Unit(0), Unit(48), Unit(64)}, {}, true);
    transport_buttons(ctx, project);

    qui::toggle_button(ctx, "##toggle_loop", &project.settings.loop, "loop_timeline", "loop_timeline_active",
                       icon_button_opts);
    qui::command_tooltip(ctx, "toggle-loop");

    loop_settings(ctx, project);
    qui::layout_next(ctx, true);  // the gap
    alternate_time_unit(ctx, project, frame_units);

    time_display(ctx, "#play_position", &project.time, Widget_Opt::Round_Right_Corners_Only);
    if (ctx.active_id == qui::get_id(ctx, "#play_position") &&
        ctx.io.mouse_pressed == qui::Mouse_Buttons{qui::Mouse_Button::Right})
        qui::open_popup(ctx, "#numberbox_context");

    const bool open = qui::begin_popup(ctx, "#numberbox_context");
    if (open)
        qui::menu_item_command(ctx, "toggle-timeline-frame-units", frame_units ? "Use Seconds" : "Use Frames", {},
                               {Widget_Opt::No_Round_Corners, Widget_Opt::Hand_Cursor});
    qui::end_popup(ctx, open);
}

// Row 2: the search box and the four toggles, which flip their flags directly; their commands only name
// the tooltip and the shortcut.
void second_row(qui::Context& ctx, Timeline_State& state) {
    App& app = application();
    qui::layout_row(ctx, {Unit(180), Unit(0), Unit(104)}, {}, true);

    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(&state.search);
    const u64 search_id = qui::get_id_bytes(ctx, &address, sizeof address);
    qui::textbox_raw(ctx, search_id, qui::layout_next(ctx, true), &state.search, "Search",
                     {Widget_Opt::Update_On_Change, Widget_Opt::Search_Icon, Widget_Opt::Clear_Icon});
    if (qui::was_command_performed(ctx, "search-timeline")) {
        ctx.active_id = search_id;
        ctx.updated_active = true;
    }
    qui::layout_next(ctx, true);  // the gap

    qui::layout_split(ctx, 4);
    qui::toggle_button(ctx, "##toggle_curve_editor", &state.show_curve_editor, "curves_mode", "curves_mode_active",
                       icon_button_opts);
    add_tour_target(TOUR_TIMELINE_CURVE_EDITOR, ctx.last_rect);
    qui::command_tooltip(ctx, "toggle-curve-editor");

    // The switched-on autokey shows a faint record tint.
    qui::Color tint = ctx.style.color(qui::Color_Id::Record);
    tint.a = u8(std::trunc(f64(tint.a) * 0.15));
    qui::push_color(ctx, qui::Color_Id::Widget_Selected, tint);
    qui::toggle_button(ctx, "##toggle_autokey", &app.settings.timeline_autokey, "autokey_off", "autokey_on",
                       icon_button_opts);
    qui::pop_color(ctx);
    qui::command_tooltip(ctx, "toggle-timeline-autokey");

    qui::toggle_button(ctx, "##toggle_timeline_desync", &app.settings.sync_timeline_to_sim, "sync_sim",
                       "sync_sim_active", icon_button_opts);
    qui::command_tooltip(ctx, "toggle-timeline-sync");

    qui::toggle_button(ctx, "##toggle_follow", &command_state().follow_playhead, "follow_playhead",
                       "follow_playhead_active", icon_button_opts);
    qui::command_tooltip(ctx, "toggle-follow-playhead");
    qui::pop_clip_rect(ctx);
}

// The ruler band: the scroller above the time ruler, and the loop region on the ruler.
void ruler_band(qui::Context& ctx, Timeline_State& state, Project& project, Rect area) {
    const i32 px = ctx.style.size(qui::Size_Id::Padding_X), py = ctx.style.size(qui::Size_Id::Padding_Y);
    qui::push_clip_rect(ctx, area, true);
    qui::push_layout(ctx, {area.x + px, area.y + py, area.w - 2 * px, area.h - 2 * py}, {0, 0});
    ui_timeline_scroller(ctx, state, f64(area.w), timeline_latest_key_time(project.graph));
    const Rect ruler = ui_timeline_ruler(ctx, state);
    ui_timeline_loop_region(ctx, ruler, state, project.settings.loop, project.settings.loop_region);
    qui::pop_layout(ctx);
    qui::pop_clip_rect(ctx);
}

void draw_panel(qui::Context& ctx) {
    Timeline_State& state = timeline_state(ctx);
    const Rect cell = qui::layout_next(ctx, true);
    Project* project = current_project();
    if (!project) return;

    // 1. The whole cell, clipped.
    qui::push_clip_rect(ctx, cell, true);
    qui::push_layout(ctx, cell, {0, 0});
    // 2. Two fixed dividers: the top band over the body, and in the band the controls left of the ruler.
    qui::draggable(ctx, "split1", false, nullptr, true, 68);
    const Rect top = qui::layout_next(ctx, true);
    const Rect body = qui::layout_next(ctx, true);
    qui::push_layout(ctx, top, {0, 0});
    qui::draggable(ctx, "split2", false, nullptr, false, 316);
    const Rect controls = qui::layout_next(ctx, true);
    const Rect ruler_area = qui::layout_next(ctx, true);
    qui::pop_layout(ctx);

    // 3. The controls.
    const i32 sx = ctx.style.size(qui::Size_Id::Spacing_X), sy = ctx.style.size(qui::Size_Id::Spacing_Y);
    qui::push_layout(ctx, {controls.x + sx, controls.y + sy, controls.w - 2 * sx, controls.h - 2 * sy}, {0, 0});
    first_row(ctx, *project);
    second_row(ctx, state);
    qui::pop_layout(ctx);

    // 4. The ruler band.
    ruler_band(ctx, state, *project, ruler_area);

    // 5. The body.
    qui::layout_queue_rect(ctx, body);
    ui_timeline_main(ctx, state);
    qui::pop_layout(ctx);
    qui::pop_clip_rect(ctx);

    // 6. Edits in the body may have moved keys past their neighbours.
    sort_timeline_lanes(project->graph);
}

}  // namespace

Timeline_Alternate_Unit timeline_alternate_unit(f64 time, bool frame_units) {
    // Seconds in their shortest exact text, or the whole frame number (halves away from zero).
    if (frame_units) return {core::format_float(time), "s"};
    return {fmt::format("{:.0f}", std::round(time * timeline_frames_per_second)), "f"};
}

void ui_timeline(qui::Context& ctx) {
    qui::qprofiler::profile_scope_begin("UI: Timeline");
    draw_panel(ctx);
    qui::qprofiler::profile_scope_end("UI: Timeline");
}

}  // namespace relvyn
