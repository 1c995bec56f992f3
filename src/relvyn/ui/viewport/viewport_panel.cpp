// The viewport panel's body: the dropdown strip, the graph-error notice, the 3D view with the manipulator
// switcher and the statistics box, and the manipulator commands.
#include "relvyn/ui/viewport/viewport_panel.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/type_info.h"
#include "graph/graph.h"
#include "qri/context.h"
#include "qui/button.h"
#include "qui/debug_panel.h"
#include "qui/draw.h"
#include "qui/fields.h"
#include "qui/icons.h"
#include "qui/label.h"
#include "qui/popup.h"
#include "qui/qprofiler/qprofiler.h"
#include "qui/renderer/font.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "qui/tooltip.h"
#include "qui/widgets.h"
#include "qui/window.h"
#include "relvyn/app/app.h"
#include "relvyn/app/terrain_frame.h"
#include "relvyn/config/camera_controls.h"
#include "relvyn/nodes/graph_error.h"
#include "relvyn/nodes/node_camera.h"
#include "relvyn/nodes/node_heightmap_base.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_heightmap_shape.h"
#include "relvyn/nodes/node_heightmap_transform.h"
#include "relvyn/nodes/node_import_height_texture.h"
#include "relvyn/nodes/node_mask_noise.h"
#include "relvyn/nodes/node_mask_shape.h"
#include "relvyn/nodes/node_mask_transform.h"
#include "relvyn/nodes/node_warp_noise.h"
#include "relvyn/nodes/node_warp_shape.h"
#include "relvyn/project/project.h"
#include "relvyn/terrain/terrain.h"
#include "relvyn/ui/viewport/viewport_camera.h"

namespace relvyn {

namespace {

using qrf::gizmos::Manip_Mode;
using qui::Color_Id;
using qui::Rect;
using qui::Size_Id;
using qui::Unit;
using qui::Widget_Opt;

// Shared by the menu rows and the buttons of the manipulator switcher.
const qui::Widget_Opts ROW_OPTS{Widget_Opt::No_Round_Corners, Widget_Opt::Hand_Cursor};

std::string_view tick(bool on) { return on ? "check_button" : "blank"; }

// A value without a known name gives an empty string.
template <class E>
std::string_view name_of(E value) {
    return core::enum_to_name(value).value_or("");
}

// Takes `width` off the right end of the current layout's body and queues that rectangle.
void queue_from_right(qui::Context& ctx, i32 width) {
    // With a body 500 wide at x 0, a width of 120 queues 380 to 500 and leaves 380, so the next
    // call lands to the left of it. The width is not limited here: fit_strip has to make the
    // headers fit beforehand.
    qui::Layout& l = ctx.layout_stack.back();
    const Rect r{l.body.x + l.body.w - width, l.body.y, width, l.body.h};
    l.body.w -= width;
    qui::layout_queue_rect(ctx, r);
}

// One column of the given width, one menu item high, for the rows that follow in the popup.
void popup_rows(qui::Context& ctx, i32 width) {
    qui::layout_row(ctx, {Unit(width)}, {Unit(Size_Id::Menu_Item_Height)}, false);
}

// ---- The headers ---------------------------------------------------------------------------------------------

void draw_rows(qui::Context& ctx, const std::vector<Viewport_Menu_Row>& rows) {
    for (const Viewport_Menu_Row& row : rows) {
        // The row only names its command. Nothing in this function changes a setting, so a row
        // needs a handler for that command elsewhere.
        qui::menu_item_command(ctx, row.command, row.label, tick(row.ticked), ROW_OPTS);
        // The tooltip belongs to the item drawn just before it, so it has to follow directly.
        if (!row.note.empty()) qui::tooltip(ctx, row.note);
    }
}

// The notes of rows whose definition the device cannot hold, against one reading of its memory.
struct Fit_Notes {
    const terrain::Terrain_Context* terrain = nullptr;  // null: no engine runs, no notes
    const Project* project = nullptr;
    qri::Device_Memory memory;

    std::string operator()(const terrain::Terrain_Definition& d, bool ticked) const {
        // The ticked row is the definition already chosen and gets no note. The project is read
        // without a test because fit_notes sets it together with the terrain pointer.
        if (!terrain || ticked) return {};
        const terrain::Definition_Fit fit = terrain::terrain_definition_check(terrain, d, project->graph, memory);
        return fit.fits ? std::string() : "Does not fit: " + definition_shortfall_text(fit);
    }
};
Fit_Notes fit_notes(const Project* project) {
    const terrain::Terrain_Context* t = terrain::terrain_ctx;
    // The empty value has a null terrain pointer, which makes each call of the notes return an
    // empty string. Menus can therefore be built before the engine is initialized.
    if (!project || !t || !t->initialized) return {};
    return {t, project, terrain::terrain_device_memory_proc(t->qri_ctx)};
}

// The headers of the strip, in placement order (right to left on screen), and how they fit its width.
enum Strip_Header : usize { Resolution_Header, Definition_Header, View_Header, Cameras_Header, STRIP_HEADERS };
struct Strip_Fit {
    bool quality_label = true;                  // the quality/mode label is shown
    std::array<bool, STRIP_HEADERS> icon_only{};  // the header shows its icon without its label
};

// Shows the project's setting, while definition_label shows the engine's working resolution.
// Without a project it reads 0x0.
std::string resolution_label(const Project* project) {
    const i64 resolution = project ? project->settings.planet_resolution : 0;
    return fmt::format("{}x{} pixels ", resolution, resolution);
}

// Taken from the running engine, so it reads 0x0 as long as there is no terrain context.
std::string definition_label() {
    const u32 work = terrain::terrain_ctx ? terrain::terrain_ctx->work_resolution[0] : 0;
    return fmt::format("{}x{} pixels", work, work);
}

std::string quality_text() {
    const App& app = application();
    return fmt::format("{} / {}", name_of(app.settings.viewport_render_quality.Preset_Level), name_of(app.render_mode));
}

// Used both to plan the strip and to place the label, so that the space reserved and the space
// taken agree. A missing font counts the text as 0 wide and leaves only the padding.
i32 quality_label_width(const qui::Context& ctx, std::string_view text) {
    qui::renderer::Font* font = ctx.style.font(qui::Font_Id::Font);
    return (font ? qui::renderer::text_width(text, *font) : 0) + 2 * ctx.style.size(Size_Id::Padding_X);
}

// No header may vanish off the strip's left end: when they do not all fit, the quality/mode label, which
// only informs, goes first; then header after header, in placement order, shows its icon alone.
Strip_Fit fit_strip(const qui::Context& ctx, Rect strip, const std::array<std::string_view, STRIP_HEADERS>& labels,
                    std::string_view quality) {
    // Take widths 160, 140, 90 and 110 plus a quality label of 150, in all 650. A strip of 600
    // loses only the label, which leaves 500. A strip of 400 and height 24 also turns the first
    // header into an icon 48 wide, which saves 112 and gives 388.
    Strip_Fit fit;
    std::array<i32, STRIP_HEADERS> widths{};
    i32 total = quality_label_width(ctx, quality);
    // The inner assignment keeps each full width for the second pass, which needs it to work out
    // the saving.
    for (usize i = 0; i < STRIP_HEADERS; ++i) total += widths[i] = viewport_menu_button_width(ctx, labels[i]);
    if (total <= strip.w) return fit;
    fit.quality_label = false;
    total -= quality_label_width(ctx, quality);
    const i32 compact = viewport_menu_icon_width(strip.h);
    for (usize i = 0; i < STRIP_HEADERS && total > strip.w; ++i) {
        // A header no wider than its icon form would gain nothing from the change, so it keeps its
        // label.
        if (compact >= widths[i]) continue;
        fit.icon_only[i] = true;
        total -= widths[i] - compact;
    }
    return fit;
}

// The button and the popup are tied together by the id "#Resolution": the button toggles it and
// begin_dropdown_popup asks for it. The other header menus work the same way, and each calls
// end_popup whether or not its popup is open.
void resolution_menu(qui::Context& ctx, Project* project, const Strip_Fit& fit) {
    viewport_menu_button(ctx, resolution_label(project), "#Resolution", "pin_planet", fit.icon_only[Resolution_Header]);
    const bool open = qui::begin_dropdown_popup(ctx, "#Resolution");
    if (open) {
        popup_rows(ctx, 160);
        draw_rows(ctx, viewport_resolution_rows(project));
    }
    qui::end_popup(ctx, open);
}

struct Meters_Row {
    std::string_view command, label;
    f64 value;
};
// The values are powers of two, which a double holds exactly, so viewport_meters_rows can find the
// current one with ==. The command writes a value below 1 as a fraction, the label as a decimal.
constexpr Meters_Row METERS_ROWS[] = {
    {"set-meters_per_pixel-1/32", "0.03125 m/pixel", 0.03125}, {"set-meters_per_pixel-1/16", "0.0625 m/pixel", 0.0625},
    {"set-meters_per_pixel-1/8", "0.125 m/pixel", 0.125},      {"set-meters_per_pixel-1/4", "0.25 m/pixel", 0.25},
    {"set-meters_per_pixel-1/2", "0.5 m/pixel", 0.5},          {"set-meters_per_pixel-1", "1 m/pixel", 1},
    {"set-meters_per_pixel-2", "2 m/pixel", 2},                {"set-meters_per_pixel-4", "4 m/pixel", 4},
    {"set-meters_per_pixel-8", "8 m/pixel", 8},                {"set-meters_per_pixel-16", "16 m/pixel", 16},
    {"set-meters_per_pixel-32", "32 m/pixel", 32},
};

// One popup holds two groups of rows, metres per pixel above the separator and terrain size below
// it. The rows of the first group depend on the size chosen in the second.
void definition_menu(qui::Context& ctx, Project* project, const Strip_Fit& fit) {
    viewport_menu_button(ctx, definition_label(), "#Definition", "pin_terrain", fit.icon_only[Definition_Header]);
    const bool open = qui::begin_dropdown_popup(ctx, "#Definition");
    if (open) {
        popup_rows(ctx, 160);
        draw_rows(ctx, viewport_meters_rows(project));
        qui::menu_separator(ctx);
        draw_rows(ctx, viewport_terrain_size_rows(project));
    }
    qui::end_popup(ctx, open);
}

void quality_label(qui::Context& ctx, std::string_view text) {
    // Takes its place from the right like a header button, but it is plain text and opens nothing.
    queue_from_right(ctx, quality_label_width(ctx, text));
    qui::draw_label(ctx, qui::layout_next(ctx), text, ctx.style.color(Color_Id::Text_Dim), qui::Font_Id::Font,
                    {Widget_Opt::Text_Align_Center, Widget_Opt::No_Ellipses});
}

// Two kinds of row meet here. The first three flip a flag in the settings directly, while the
// others perform a named command and only read the state for their tick.
void view_menu(qui::Context& ctx, const Strip_Fit& fit) {
    App& app = application();
    Application_Settings& s = app.settings;
    viewport_menu_button(ctx, "View", "#View", "viewport_view_menu", fit.icon_only[View_Header]);
    const bool open = qui::begin_dropdown_popup(ctx, "#View");
    if (!open) {
        qui::end_popup(ctx, open);
        return;
    }
    popup_rows(ctx, 160);
    // The flag is taken by reference and flipped in place. The tick was worked out before the
    // click was known, so it shows the new state from the next frame.
    const auto flag_row = [&](std::string_view label, bool& flag, std::string_view tip) {
        if (qui::menu_item(ctx, label, {}, tick(flag), ROW_OPTS).has(qui::Widget_Result::Submit)) flag = !flag;
        qui::tooltip(ctx, tip);
    };
    flag_row("Manipulator Switcher", s.show_viewport_manipulator_switcher,
             "Toggles buttons in top left of viewport to change between translate/rotate/scale manipulators");
    flag_row("Entity Icons", s.show_viewport_icons, "Toggles displaying icons for world entities directly in the viewport");
    flag_row("Camera Gizmo", s.show_viewport_camera_gizmo,
             "Toggles the X/Y/Z camera gizmo in the bottom left of the viewport");
    qui::menu_separator(ctx);
    // An open submenu is a popup of its own inside this one. Its end_popup belongs inside the
    // branch, before the parent goes on with its rows.
    if (qui::submenu_item(ctx, "Rendering", "blank")) {
        popup_rows(ctx, 160);
        using nodes::Render_Mode;
        const std::pair<std::string_view, Render_Mode> modes[] = {{"set-viewport-rendering-raymarch", Render_Mode::Raymarching},
                                                                  {"set-viewport-rendering-lightmap", Render_Mode::Lightmap},
                                                                  {"set-viewport-rendering-pathtracing", Render_Mode::Pathtracing}};
        for (const auto& [command, mode] : modes)
            qui::menu_item_command(ctx, command, name_of(mode), tick(app.render_mode == mode), ROW_OPTS);
        qui::end_popup(ctx, true);
    }
    qui::menu_separator(ctx);
    if (qui::submenu_item(ctx, "Quality", "blank")) {
        popup_rows(ctx, 160);
        draw_rows(ctx, viewport_quality_rows(s.viewport_render_quality));
        qui::end_popup(ctx, true);
    }
    qui::menu_separator(ctx);
    qui::menu_item_command(ctx, "toggle-viewport-fly-mode", "Fly Mode", tick(camera_controls.fly_mode), ROW_OPTS);
    qui::tooltip(ctx, "If enabled the viewport is controlled similiar to a first person shooter: WASD to move and mouse "
                      "to change direction");
    qui::menu_item_command(ctx, "toggle-water", "Preview Water", tick(viewport_panel_state().preview_water), ROW_OPTS);
    qui::menu_item_command(ctx, "toggle-viewport-stats", "Stats", tick(s.show_viewport_stats), ROW_OPTS);
    qui::tooltip(ctx, "Shows stats in the top right of the viewport");
    qui::end_popup(ctx, open);
}

// Cameras in graph order, without those that are switched off or disabled. The position in this
// list gives an unnamed camera its number, both in the menu and on the header, so both have to use
// this function.
std::vector<nodes::Node_Camera*> enabled_cameras(Project* project) {
    std::vector<nodes::Node_Camera*> out;
    if (!project || !project->graph) return out;
    for (graph::Node* n : project->graph->nodes)
        if (auto* c = graph::node_as<nodes::Node_Camera>(n); c && n->on && !n->disabled) out.push_back(c);
    return out;
}

// The label comes from the caller, which measured the strip with the same text.
void cameras_menu(qui::Context& ctx, Project* project, std::string_view label, const Strip_Fit& fit) {
    nodes::Node_Camera* current = viewport_camera(project);
    viewport_menu_button(ctx, label, "#Cameras", "viewport_camera_menu", fit.icon_only[Cameras_Header]);
    const bool open = qui::begin_dropdown_popup(ctx, "#Cameras");
    if (open && project) {
        popup_rows(ctx, 110);
        // The choice is only noted while the rows are drawn and takes effect after the last one,
        // so every tick in this frame refers to the same current camera.
        nodes::Node_Camera* chosen = nullptr;
        const bool is_default = current == project->default_camera;
        if (qui::menu_item(ctx, "Default", {}, tick(is_default), ROW_OPTS).has(qui::Widget_Result::Submit))
            chosen = project->default_camera;
        const std::vector<nodes::Node_Camera*> cameras = enabled_cameras(project);
        for (usize i = 0; i < cameras.size(); ++i) {
            const std::string& label = cameras[i]->node.node.label;
            // The number counts named cameras too: an unnamed one, "Top" and another unnamed one
            // are listed as "Camera 1", "Top" and "Camera 3".
            const std::string text = !label.empty() ? label : fmt::format("Camera {}", i + 1);
            if (qui::menu_item(ctx, text, {}, tick(cameras[i] == current), ROW_OPTS).has(qui::Widget_Result::Submit))
                chosen = cameras[i];
        }
        if (chosen) {
            // A transition still running is stopped before the other camera becomes current. The
            // project stores the camera's node id, not a pointer to it.
            project->camera_transition.active = false;
            project->current_camera = i64(chosen->node.node.id);
        }
    }
    qui::end_popup(ctx, open);
}

// ---- The notice and the overlays --------------------------------------------------------------------------

void notice(qui::Context& ctx, const std::vector<std::string_view>& messages) {
    // The box has a fixed size in units and is centred in the current layout body: with a body
    // 1000 wide and a box of 490, it starts 255 from the left. In a smaller body the offset turns
    // negative and the box sticks out on both sides.
    const i32 w = qui::resolve_unit(ctx, Unit(490)), h = qui::resolve_unit(ctx, Unit(130));
    const Rect body = ctx.layout_stack.back().body;
    const Rect r{body.x + (body.w - w) / 2, body.y + (body.h - h) / 2, w, h};
    qui::push_layout(ctx, r, {0, 0});
    qui::layout_row(ctx, {Unit(162), Unit(0)}, {Unit(0)}, false);
    qui::draw_icon(ctx, qui::layout_next(ctx), "poor_robot", qui::Color{255, 255, 255, 255});
    // The second cell gets a layout of its own, so that the heading and the messages stack beside
    // the robot instead of continuing its row.
    qui::push_layout(ctx, qui::layout_next(ctx), {0, 0});
    qui::layout_row(ctx, {Unit(0)}, {Unit(Size_Id::Height)}, false);
    qui::push_color(ctx, Color_Id::Text, ctx.style.color(Color_Id::Text_Dim));
    qui::label_wrapped(ctx, viewport_notice_heading(messages.size()));
    qui::pop_color(ctx);
    qui::layout_row(ctx, {Unit(16), Unit(0)}, {Unit(Size_Id::Height)}, true);
    const i32 down = qui::resolve_unit(ctx, Unit(2));
    for (std::string_view m : messages) {
        qui::draw_icon(ctx, qui::layout_next(ctx), "attention_color", qui::Color{255, 255, 255, 255});
        // The cell is taken, moved down a little and queued again, so that label_wrapped draws in
        // the moved one. This shifts the text against its icon without changing the row.
        Rect cell = qui::layout_next(ctx);
        cell.y += down;
        qui::layout_queue_rect(ctx, cell);
        qui::label_wrapped(ctx, m);
    }
    qui::pop_layout(ctx);
    qui::pop_layout(ctx);
}

// The node types for which the move, rotate and scale commands take effect. With another type
// active, manipulator_commands ignores those three. A new node type with a manipulator has to be
// added here.
bool is_manipulable(graph::Node* n) {
    return graph::node_as<nodes::Node_Camera>(n) || graph::node_as<nodes::Node_Heightmap_Base>(n) ||
           graph::node_as<nodes::Node_Heightmap_Noise>(n) || graph::node_as<nodes::Node_Import_Height_Texture>(n) ||
           graph::node_as<nodes::Node_Mask_Transform>(n) || graph::node_as<nodes::Node_Heightmap_Transform>(n) ||
           graph::node_as<nodes::Node_Warp_Noise>(n) || graph::node_as<nodes::Node_Warp_Shape>(n) ||
           graph::node_as<nodes::Node_Mask_Noise>(n) || graph::node_as<nodes::Node_Mask_Shape>(n) ||
           graph::node_as<nodes::Node_Heightmap_Shape>(n);
}

// Looking up the window must not change the last id that the code around it sees, so the id is
// saved and put back.
qui::Window* overlay_window(qui::Context& ctx, std::string_view name) {
    const u64 last = ctx.last_id;
    qui::Window* w = qui::get_window(ctx, name);
    ctx.last_id = last;
    return w;
}

// Without content padding the overlays start at their column's corner and are as wide as their rows.
const qui::Widget_Opts OVERLAY_OPTS{Widget_Opt::No_Frame, Widget_Opt::No_Title, Widget_Opt::Size_To_Content,
                                    Widget_Opt::Clip_To_Parent, Widget_Opt::No_Content_Padding};

void switcher(qui::Context& ctx, Rect column) {
    qui::Window* w = overlay_window(ctx, "##floating-left");
    // Set in each frame, before the window begins, so that the overlay follows the viewport when
    // the panel moves or changes size.
    w->rect.x = column.x;
    w->rect.y = column.y;
    if (!application().settings.show_viewport_manipulator_switcher) return;
    w->open = true;
    // The early returns come before the size is pushed, so no push is left without its pop.
    if (!qui::begin_window(ctx, "##floating-left", w->rect, OVERLAY_OPTS)) return;
    qui::push_size(ctx, Size_Id::Spacing_Y, Unit(0));
    qui::layout_row(ctx, {Unit(Size_Id::Tool_Button_Size)}, {Unit(Size_Id::Tool_Button_Size)}, false);
    // The order matters: the index is cast to Manip_Mode below, so the rows have to stand in the
    // order of the enum's values for move, rotate and scale.
    static constexpr std::pair<std::string_view, std::string_view> buttons[] = {
        {"viewport_move", "switch-to-manipulator-move"},
        {"viewport_rotate", "switch-to-manipulator-rotate"},
        {"viewport_scale", "switch-to-manipulator-scale"}};
    for (usize i = 0; i < 3; ++i) {
        // No button is lit while there is no manipulator to act on, even though a mode is still
        // set.
        const bool lit = qrf::gizmos::manip_mode == Manip_Mode(i) && !qrf::gizmos::manip_items.empty();
        if (lit) qui::push_color(ctx, Color_Id::Widget, ctx.style.color(Color_Id::Accent));
        const std::string id = fmt::format("##{}", buttons[i].first);
        // The button only performs the command. The mode changes in manipulator_commands, so a
        // click and a keyboard shortcut pass the same checks.
        if (qui::button(ctx, id, buttons[i].first, ROW_OPTS).has(qui::Widget_Result::Submit))
            qui::perform_shortcut(ctx, buttons[i].second);
        if (lit) qui::pop_color(ctx);
    }
    qui::pop_size(ctx);
    qui::end_window(ctx);
}

void statistics(qui::Context& ctx, Rect column) {
    App& app = application();
    terrain::Terrain_Context* tc = terrain::terrain_ctx;
    qui::Window* w = overlay_window(ctx, "##floating-right");
    w->rect.x = column.x;
    w->rect.y = column.y;
    w->rect.w = column.w;
    bool busy = false;
    if (tc) {
        if (tc->work_pending) {
            // Keeps the queue row visible for ten more frames after the work ends, so that short
            // jobs do not make it flicker. The first idle frame counts down to 9 and is still
            // busy, the tenth reaches 0, and the eleventh, at -1, hides the row.
            tc->progress_display_frames = 10;
            busy = true;
        } else {
            tc->progress_display_frames -= 1;
            busy = tc->progress_display_frames >= 0;
        }
    }
    const bool stats = app.settings.show_viewport_stats;
    // The countdown above has already run at this point, so it advances whether or not the window
    // is drawn.
    if (!stats && !busy) return;
    w->open = true;
    if (!qui::begin_window(ctx, "##floating-right", w->rect, OVERLAY_OPTS)) return;
    qui::push_size(ctx, Size_Id::Spacing_Y, Unit(0));
    qui::push_size(ctx, Size_Id::Spacing_X, Unit(Size_Id::Divider));
    qui::push_font(ctx, qui::Font_Id::Font, ctx.style.font(qui::Font_Id::Font_Small_Bold));
    qui::layout_row(ctx, {Unit(0)}, {Unit(Size_Id::Menu_Item_Height)}, false);
    if (stats) {
        // A steady clock never runs backwards, so the intervals between readings cannot be
        // negative when the system time is changed.
        const f64 now = std::chrono::duration<f64>(std::chrono::steady_clock::now().time_since_epoch()).count();
        // Each call records an interval as well as returning the rate, so it belongs in this place
        // once per frame. A second call in the same frame would add a tiny interval and raise the
        // figure.
        qui::viewport_stat_row(ctx, "UI Framerate", fmt::format("{:.1f}", viewport_framerate_reading(now)));
        qui::viewport_stat_row(ctx, "Used VRAM", qui::human_size_bytes(viewport_used_vram()));
        qui::viewport_stat_row(ctx, "Rendering", fmt::format("{:.3f}ms", tc ? terrain::terrain_render_time_total(tc) : 0.0));
    }
    // Busy is set only when there is a terrain context, so the pointer needs no test of its own
    // here.
    if (busy) qui::viewport_stat_row(ctx, "Update queue", fmt::format("{}", tc->progress_steps));
    qui::pop_font(ctx);
    qui::pop_size(ctx);
    qui::pop_size(ctx);
    qui::end_window(ctx);
}

// The flags describe handles of the mode that was active. Without this, a handle of the new mode
// could appear hovered before the pointer has touched it.
void clear_hover() {
    for (qrf::gizmos::Manip& m : qrf::gizmos::manip_items) m.hover_x = m.hover_y = m.hover_z = m.center_hovered = m.hovered = false;
}

void manipulator_commands(qui::Context& ctx, Project* project) {
    graph::Node* active = project && project->graph ? graph::get_active_node(project->graph) : nullptr;
    // Guards the three mode commands only. The show and hide command works without a suitable
    // active node.
    const bool ok = active && is_manipulable(active);
    // A new mode is drawn by the gizmo pass of the next frame (this frame's ran before the UI): that frame
    // must come even when the input that chose the mode is already older than the idle delay, as it is
    // when frames take seconds, or the view keeps the old manipulator until the next input.
    const auto set = [&](Manip_Mode mode) {
        if (!ok) return;
        // Only a real change asks for the extra frame. Choosing the current mode again still
        // clears the hover flags.
        if (qrf::gizmos::manip_mode != mode) application().keep_awake = true;
        qrf::gizmos::manip_mode = mode;
        clear_hover();
    };
    // One chain, so at most one of these commands takes effect in a call, and the earlier test
    // wins.
    if (qui::was_command_performed(ctx, "switch-to-manipulator-move")) {
        set(Manip_Mode::Move);
    } else if (qui::was_command_performed(ctx, "switch-to-manipulator-rotate")) {
        set(Manip_Mode::Rotate);
    } else if (qui::was_command_performed(ctx, "switch-to-manipulator-scale")) {
        set(Manip_Mode::Scale);
    } else if (qui::was_command_performed(ctx, "toggle-viewport-manipulators")) {
        Viewport_Panel_Globals& g = viewport_panel_globals();
        application().keep_awake = true;
        // Hiding stores the mode and showing restores it: Rotate becomes None and then Rotate
        // again. Choosing a mode while they are hidden also shows them, and the next hide stores
        // that new mode.
        if (qrf::gizmos::manip_mode == Manip_Mode::None) {
            qrf::gizmos::manip_mode = g.manip_mode_before_hide;
        } else {
            g.manip_mode_before_hide = qrf::gizmos::manip_mode;
            qrf::gizmos::manip_mode = Manip_Mode::None;
        }
    }
}

}  // namespace

// ---- Public procedures ------------------------------------------------------------------------------------------

std::vector<Viewport_Menu_Row> viewport_resolution_rows(const Project* project) {
    // Without a project the value is 0, which matches no row, so nothing is ticked.
    const i64 resolution = project ? project->settings.planet_resolution : 0;
    const Fit_Notes notes = fit_notes(project);
    std::vector<Viewport_Menu_Row> rows;
    for (i64 r : {512, 1024, 2048, 4096, 8192, 16384}) {
        const bool ticked = resolution == r;
        std::string note;
        if (project) {
            // A copy of the project's definition in which only the resolution differs, so the note
            // says whether this one change would fit.
            terrain::Terrain_Definition d = terrain::definition_of(project->settings);
            d.planet_resolution = r;
            note = notes(d, ticked);
        }
        rows.push_back({fmt::format("set-planet-resolution-{}", r), fmt::format("{}x{} pixels", r, r), ticked, note});
    }
    return rows;
}

std::vector<Viewport_Menu_Row> viewport_meters_rows(const Project* project) {
    const f64 size = project ? f64(project->settings.terrain_size_in_meters) : 0;
    const f64 mpp = project ? project->settings.meters_per_pixel : 0;
    const Fit_Notes notes = fit_notes(project);
    std::vector<Viewport_Menu_Row> rows;
    for (const Meters_Row& row : METERS_ROWS) {
        // Keeps the scales that give 512 to 16384 pixels across the terrain, both ends included.
        // For 1024 m these are 0.0625, exactly 16384 pixels, to 2, exactly 512. Without a project
        // the size is 0, each row is skipped, and the project is never read below.
        if (!(512 * row.value <= size && size <= 16384 * row.value)) continue;
        const bool ticked = mpp == row.value;
        terrain::Terrain_Definition d = terrain::definition_of(project->settings);
        d.meters_per_pixel = row.value;
        rows.push_back({std::string(row.command), std::string(row.label), ticked, notes(d, ticked)});
    }
    return rows;
}

std::vector<Viewport_Menu_Row> viewport_terrain_size_rows(const Project* project) {
    const Fit_Notes notes = fit_notes(project);
    std::vector<Viewport_Menu_Row> rows;
    for (i64 s : {256, 512, 1024, 2048, 4096, 8192}) {
        // The tick looks at the size alone, so it stays when the metres per pixel are changed
        // separately afterwards.
        const bool ticked = project && project->settings.terrain_size_in_meters == s;
        std::string note;
        if (project) {
            // The dispatcher's size command also sets the metres per texel to size / 1024.
            terrain::Terrain_Definition d = terrain::definition_of(project->settings);
            d.terrain_size_in_meters = s;
            // For 4096 m this gives 4 m/pixel. The check has to use the pair of values that the
            // command will set, or the note would describe a different terrain.
            d.meters_per_pixel = f64(s) / 1024;
            note = notes(d, ticked);
        }
        rows.push_back({fmt::format("set-terrain_size-{}", s), fmt::format("{}x{} m", s, s), ticked, note});
    }
    return rows;
}

// A preset is ticked only when both resolutions and the stored level agree with it. Once one of
// them has been changed on its own, no row is ticked.
std::vector<Viewport_Menu_Row> viewport_quality_rows(const Render_Quality_Settings& q) {
    using M = nodes::MIP_Accuracy_Extended;
    using P = Render_Quality_Preset_Type;
    struct Preset {
        std::string_view command, label;
        M resolution;
        P level;
    };
    static constexpr Preset presets[] = {{"set-viewport-quality-low", "Low", M::_1024pixels, P::Low},
                                         {"set-viewport-quality-medium", "Medium", M::_2048pixels, P::Medium},
                                         {"set-viewport-quality-high", "High", M::_4096pixels, P::High},
                                         {"set-viewport-quality-ultra", "Ultra", M::_16384pixels, P::Ultra}};
    std::vector<Viewport_Menu_Row> rows;
    for (const Preset& p : presets)
        rows.push_back({std::string(p.command), std::string(p.label),
                        q.Shadows_resolution == p.resolution && q.Heightmap_resolution == p.resolution && q.Preset_Level == p.level});
    return rows;
}

// Text, two paddings, another one and a half paddings, and a square of the widget height. Text of
// 100 with padding 8 and height 24 gives 100 + 16 + 12 + 24 = 152. The text is measured in the
// small font because viewport_menu_button draws with it.
i32 viewport_menu_button_width(const qui::Context& ctx, std::string_view label) {
    qui::renderer::Font* font = ctx.style.font(qui::Font_Id::Font_Small);
    const i32 p = ctx.style.size(Size_Id::Padding_X);
    return (font ? qui::renderer::text_width(label, *font) : 0) + 2 * p + i32(1.5 * f64(p)) + ctx.style.size(Size_Id::Height);
}

// Both fit_strip and the button itself use this, so the planned and the real width of a compact
// header agree.
i32 viewport_menu_icon_width(i32 strip_height) { return 2 * strip_height; }

void viewport_menu_button(qui::Context& ctx, std::string_view label, std::string_view popup_id, std::string_view icon,
                          bool icon_only) {
    // Alpha 0 makes the button's background invisible, so the strip shows through.
    qui::push_color(ctx, Color_Id::Widget, qui::Color{0, 0, 0, 0});
    qui::push_font(ctx, qui::Font_Id::Font, ctx.style.font(qui::Font_Id::Font_Small));
    // Without its label the button is known by its popup ("###Cameras": no text shown; a camera's own label
    // may hold "##" and so cannot be part of it).
    const usize key = std::min(popup_id.find_first_not_of('#'), popup_id.size());
    const std::string widget_label = icon_only ? fmt::format("###{}", popup_id.substr(key)) : std::string(label);
    // The width has to come from the same two functions that fit_strip adds up, otherwise the
    // headers drift away from the plan.
    queue_from_right(ctx, icon_only ? viewport_menu_icon_width(ctx.layout_stack.back().body.h)
                                    : viewport_menu_button_width(ctx, label));
    if (qui::dropdown_button(ctx, widget_label, icon, true, Widget_Opt::No_Ellipses).has(qui::Widget_Result::Submit))
        qui::toggle_popup(ctx, popup_id);
    // The tooltip brings back the text that the compact form leaves out.
    if (icon_only) qui::tooltip(ctx, label);
    qui::pop_font(ctx);
    qui::pop_color(ctx);
}

std::string viewport_camera_label(Project* project, nodes::Node_Camera* camera) {
    // A missing project or camera counts as the default one, so the header has a text in any case.
    if (!project || !camera || camera == project->default_camera) return "Default";
    if (!camera->node.node.label.empty()) return camera->node.node.label;
    const std::vector<nodes::Node_Camera*> cameras = enabled_cameras(project);
    const auto it = std::find(cameras.begin(), cameras.end(), camera);
    // Counts from 1, like the rows of the menu. A camera that is not in the list, for instance one
    // switched off while in use, shows as "Camera 0".
    return fmt::format("Camera {}", it == cameras.end() ? 0 : (it - cameras.begin()) + 1);
}

void ui_viewport_dropdown_menus(qui::Context& ctx) {
    Project* project = current_project();
    const Rect cell = qui::layout_next(ctx);
    qui::push_layout(ctx, cell, {0, 0});
    qui::layout_row(ctx, {Unit(0)}, {Unit(0)}, false);
    const Rect row = qui::layout_next(ctx);
    qui::push_layout(ctx, row, {0, 0});
    qui::push_clip_rect(ctx, row, true);
    // These strings have to live until the menus are drawn, because fit_strip and cameras_menu
    // receive only views of them.
    const std::string resolution = resolution_label(project), definition = definition_label();
    const std::string camera = viewport_camera_label(project, viewport_camera(project));
    const std::string quality = quality_text();
    // The labels stand in the order of Strip_Header, since the result is read with those indices.
    const Strip_Fit fit = fit_strip(ctx, row, {resolution, definition, "View", camera}, quality);
    qui::push_color(ctx, Color_Id::Dynamic_Accent, ctx.style.color(Color_Id::Text_Dim));
    // Each button takes the right end of what is left, so the order of the calls is the order on
    // screen from right to left. It has to match Strip_Header, the order in which fit_strip
    // shortens the headers.
    resolution_menu(ctx, project, fit);
    definition_menu(ctx, project, fit);
    qui::pop_color(ctx);
    if (fit.quality_label) quality_label(ctx, quality);
    view_menu(ctx, fit);
    cameras_menu(ctx, project, camera, fit);
    qui::pop_clip_rect(ctx);
    qui::pop_layout(ctx);
    qui::pop_layout(ctx);
}

std::string viewport_notice_heading(usize messages) {
    return fmt::format("For the simulation to render the following step{} needs to be taken:", messages == 1 ? "" : "s");
}

// One instance for the whole program, created on the first call. It holds the framerate readings
// and the mode stored while the manipulators are hidden.
Viewport_Panel_Globals& viewport_panel_globals() {
    static Viewport_Panel_Globals g;
    return g;
}

f64 viewport_framerate_reading(f64 now) {
    Viewport_Panel_Globals& g = viewport_panel_globals();
    // The first call has no earlier time to measure from, so it only stores the time and returns
    // 0.
    if (g.has_reading) {
        g.intervals[usize(g.write_index)] = now - g.previous_reading;
        // The intervals form a ring of 32: once it is full, each new one replaces the oldest.
        g.write_index = (g.write_index + 1) % 32;
        g.fill = std::min<i64>(g.fill + 1, 32);
    }
    g.previous_reading = now;
    g.has_reading = true;
    if (g.fill == 0) return 0;
    f64 sum = 0;
    for (i64 i = 0; i < g.fill; ++i) sum += g.intervals[usize(i)];
    // The inverse of the mean interval: 0.015, 0.016 and 0.019 seconds average 0.01667, which
    // gives 60. The lower limit of a millisecond caps the result at 1000 and prevents a division
    // by zero.
    return 1 / std::max(sum / f64(g.fill), 0.001);
}

u64 viewport_used_vram() {
    qri::Context* q = terrain::terrain_ctx ? terrain::terrain_ctx->qri_ctx : nullptr;
    if (!q) return 0;
    // The counters are copied under the lock and added up after it, so the lock is held only
    // briefly and the figures belong to the same moment.
    q->mutex.lock();
    u64 textures[qri::TEXTURE_KIND_COUNT] = {};
    for (int k = 0; k < qri::TEXTURE_KIND_COUNT; ++k) textures[k] = q->texture_bytes[k][0];
    const u64 target = q->target_bytes[0], heap = q->heap_bytes[0];
    q->mutex.unlock();
    u64 total = target + heap;
    for (u64 t : textures) total += t;
    return total;
}

void ui_viewport(qui::Context& ctx, Rect menus) {
    qui::qprofiler::profile_scope_begin("UI: Viewport");
    Project* project = current_project();
    // 2. The body under the menu bar.
    qui::layout_row(ctx, {Unit(0)}, {Unit(0)}, false);
    const Rect b = qui::layout_next(ctx);
    // Queued in reverse order of use: the menu rectangle, queued last, is the next one handed out
    // and goes to the strip. The body then remains for the 3D view.
    qui::layout_queue_rect(ctx, b);
    qui::layout_queue_rect(ctx, menus);
    // 3. The menus.
    ui_viewport_dropdown_menus(ctx);
    // 4. Graph errors take the viewport's place.
    if (project && project->graph) {
        const std::vector<std::string_view> errors = nodes::get_all_graph_errors(project->graph->nodes, true);
        // With errors present, the function ends here: the camera view, the overlays and the
        // manipulator commands do not run in this frame.
        if (!errors.empty()) {
            // Takes the queued body rectangle out, so that it does not go to the next widget. The
            // notice places itself by the layout body instead.
            qui::layout_next(ctx);  // B stays unused
            notice(ctx, errors);
            // This exit needs its own end of the profiler scope, to match the begin at the top.
            qui::qprofiler::profile_scope_end("UI: Viewport");
            return;
        }
    }
    // 5. The viewport.
    ui_viewport_camera(ctx);
    // Read directly after the camera view, before another widget replaces the last rectangle. The
    // clip and the overlay positions depend on it.
    const Rect v = ctx.last_rect;
    // 6. The overlay row inside the viewport's padding.
    qui::push_clip_rect(ctx, v, true);
    const i32 px = ctx.style.size(Size_Id::Content_Padding_X), py = ctx.style.size(Size_Id::Content_Padding_Y);
    qui::push_layout(ctx, {v.x + px, v.y + py, v.w - 2 * px, v.h - 2 * py}, {0, 0});
    // Three columns: the switcher on the left, the free middle, and 190 units for the statistics
    // on the right.
    qui::layout_row(ctx, {Unit(Size_Id::Width), Unit(0), Unit(190)}, {Unit(0)}, false);
    // 7. Overlay widgets in the viewport's widget colour.
    qui::push_color(ctx, Color_Id::Widget, ctx.style.color(Color_Id::Viewport_Widget));
    // 8, 9.
    switcher(ctx, qui::layout_next(ctx));
    // Skips the middle cell. Without this call the statistics would land in the middle column.
    qui::layout_next(ctx);
    statistics(ctx, qui::layout_next(ctx));
    // 10. The manipulator commands.
    manipulator_commands(ctx, project);
    // 11. Undo the overlay's layout, colour and clip.
    qui::pop_color(ctx);
    qui::pop_layout(ctx);
    qui::pop_clip_rect(ctx);
    qui::qprofiler::profile_scope_end("UI: Viewport");
}

}  // namespace relvyn
