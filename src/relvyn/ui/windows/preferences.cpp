// The Preferences window: the frame, the category list, the search field, the pages "General" and
// "Viewport Quality", and the stepper three General rows use. The pages "Shortcuts", "Camera" and "User
// Variables" are in preferences_pages.cpp.
#include "relvyn/ui/windows/preferences.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "graph/midi_handler.h"
#include "qio/qio.h"
#include "qui/button.h"
#include "qui/colorpicker.h"
#include "qui/context.h"
#include "qui/dropdown_enum.h"
#include "qui/fields.h"
#include "qui/icons.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/number_drag.h"
#include "qui/popup.h"
#include "qui/qprofiler/qprofiler.h"
#include "qui/sdl/sdl.h"
#include "qui/split.h"
#include "qui/style.h"
#include "qui/tabs.h"
#include "qui/textbox.h"
#include "qui/tooltip.h"
#include "qui/widgets.h"
#include "qui/window.h"
#include "relvyn/app/app.h"
#include "relvyn/nodes/node.h"
#include "relvyn/ui/main.h"
#include "relvyn/ui/windows/preferences_internal.h"

namespace relvyn {

namespace {

using qui::Color_Id;
using qui::Rect;
using qui::Size_Id;
using qui::Unit;
using qui::Widget_Opt;
using qui::Widget_Result;

// The position in this list is the page number: draw_window switches on it and compares it with 2
// for the shortcuts page. A category inserted or moved here needs the same change there.
constexpr qui::Section_Item preferences_categories[] = {
    {"General", "settings_general"},
    {"Viewport Quality", "settings_viewport"},
    {"Shortcuts", "settings_shortcuts"},
    {"Camera", "settings_camera"},
    {"User Variables", "settings_variables"},
};

// One row of the stepper's table: the step used for values above the threshold. Both directions
// take the first row that matches, so the rows must run from the largest threshold to the
// smallest.
struct Scale_Step {
    f64 threshold;
    f64 step;
};
// Searched in this order. The last step is 0.005, not 0.001.
constexpr std::array<Scale_Step, 7> scale_step_table{{
    {200, 50}, {100, 25}, {10, 10}, {1, 1}, {0.1, 0.1}, {0.01, 0.01}, {0.001, 0.005},
}};

using nodes::MIP_Accuracy_Extended;
// Runs parallel to quality_names, and viewport_quality_page uses one index for both, so the two
// arrays need the same order and length. The page also splits its row into exactly four cells.
constexpr std::array<Render_Quality_Settings, 4> quality_presets{{
    {MIP_Accuracy_Extended::_1024pixels, MIP_Accuracy_Extended::_1024pixels, Render_Quality_Preset_Type::Low},
    {MIP_Accuracy_Extended::_2048pixels, MIP_Accuracy_Extended::_2048pixels, Render_Quality_Preset_Type::Medium},
    {MIP_Accuracy_Extended::_4096pixels, MIP_Accuracy_Extended::_4096pixels, Render_Quality_Preset_Type::High},
    {MIP_Accuracy_Extended::_16384pixels, MIP_Accuracy_Extended::_16384pixels, Render_Quality_Preset_Type::Ultra},
}};
constexpr std::array<std::string_view, 4> quality_names{"Low", "Medium", "High", "Ultra"};

// Whole pixels for a length in UI units: 500 at a scale of 1.5 gives 750.
i32 scaled(const qui::Context& ctx, f64 n) { return i32(qui::round_half_away(n * ctx.style.scale)); }

bool changed(Widget_Result r) { return r.has(Widget_Result::Change); }

// A label tooltip: shown at once while the pointer is over the label's cell.
void label_tooltip(qui::Context& ctx, Rect label, std::string_view text) {
    // The tooltip refers to ctx.last_rect, which at this point belongs to the control drawn after
    // the label. The label's cell is put in its place for the one call and the old value restored,
    // so that later code still finds the control there.
    if (!qui::mouse_over(ctx, label)) return;
    const Rect saved = ctx.last_rect;
    ctx.last_rect = label;
    qui::tooltip(ctx, text, {}, true);
    ctx.last_rect = saved;
}

// Fills the first column of a settings row and returns its cell for label_tooltip. The page sets
// its two columns once for many rows, so each label must be followed by exactly one control; a
// missing or extra cell would shift every row after it.
Rect row_label(qui::Context& ctx, std::string_view text) { return qui::icon_label_list(ctx, text, {}); }

const qui::Widget_Opts hand{Widget_Opt::Hand_Cursor};

// The checkbox writes straight into `value`, and its result is dropped, so this suits settings
// that need no action at the moment of the change. The part of `box` after ## tells apart the many
// boxes that all read "Enable". The tooltip has to come directly after the box it belongs to; an
// empty `tip` gives none.
void checkbox_row(qui::Context& ctx, std::string_view label, std::string_view box, bool* value,
                  std::string_view tip = {}) {
    row_label(ctx, label);
    qui::checkbox(ctx, box, value, hand);
    if (!tip.empty()) qui::tooltip(ctx, tip);
}

void file_dialog_row(qui::Context& ctx) {
    row_label(ctx, "File Dialog");
    qio::Context* files = &qio::global_context();
    const qio::Dialog_Provider_Names providers = qio::dialog_providers(files);
    i64 selected = providers.current;
    // The list leaves "null" out; while it is the provider in use the box still names it, so the user
    // sees that no dialog will open.
    const Widget_Result r = qui::dropdown(ctx, "#file-dialog-selector", &selected, providers.names, hand,
                                          qio::active_dialog_provider(files));
    // `selected` starts as the current provider's index, which need not lie inside the list when
    // the provider in use is not in it. Both bounds are therefore checked before it is used as an
    // index.
    if (changed(r) && selected >= 0 && usize(selected) < providers.names.size())
        qio::select_dialog_provider(files, providers.names[usize(selected)]);
}

void smooth_ui_row(qui::Context& ctx, Application_Settings& s) {
    row_label(ctx, "Smooth UI");
    const Rect cell = qui::layout_next(ctx);
    // Checkbox and icon share the row's single control cell through a nested layout, so the page's
    // two columns stay in step.
    qui::push_layout(ctx, cell, {0, 0});
    // The maximum keeps the height unit at -1 or below even when the cell has no height; without
    // it an empty cell would pass 0, the value used elsewhere for a stretching size.
    qui::layout_row(ctx, {Unit(70), Unit(20)}, {Unit(-std::max(1, cell.h))}, true);
    qui::checkbox(ctx, "Enable##smooth_ui", &s.enable_smooth_ui, hand);
    const Rect icon = qui::layout_next(ctx);
    qui::draw_widget_icon(ctx, 0, icon, "attention_color");
    label_tooltip(ctx, icon,
                  "Smooth UI is currently an experimental feature considered necessary for Linux stability but may "
                  "also result in unexpected behaviour.");
    qui::pop_layout(ctx);
}

void layout_row_(qui::Context& ctx, App& app) {
    row_label(ctx, "UI Layout");
    const std::string_view shown = panel_layout_name(app.panel_tree);
    if (qui::dropdown_button(ctx, shown, {}, true, hand).has(Widget_Result::Submit))
        qui::toggle_popup(ctx, "#layout_preset_dropdown");
    // end_popup is called in either case and receives this flag, unlike end_window, which is
    // called only after a successful begin.
    const bool begun = qui::begin_dropdown_popup(ctx, "#layout_preset_dropdown");
    if (begun) {
        for (const Panel_Layout_Preset& preset : PANEL_LAYOUT_PRESETS) {
            if (qui::menu_item(ctx, preset.name, {}, {}, {Widget_Opt::No_Round_Corners, Widget_Opt::Hand_Cursor})
                    .has(Widget_Result::Submit)) {
                // The order matters: the preset is first loaded into the tree, then the bytes are
                // taken from the changed tree. std::copy writes as many bytes as the tree yields,
                // so live_layout must be at least that long.
                load_panel_layout_text(app.panel_tree, preset.text, app.settings.show_timeline);
                // The settings file stores the live bytes: they follow the tree.
                const auto bytes = qui::panel_tree::panel_tree_to_bytes(app.panel_tree);
                std::copy(bytes.begin(), bytes.end(), app.live_layout.begin());
            }
        }
    }
    qui::end_popup(ctx, begun);
}

void midi_port_row(qui::Context& ctx, Application_Settings& s) {
    row_label(ctx, "MIDI port");
    const std::vector<std::string>& ports = graph::midi_handler().port_names;
    // The placeholder list gets an index of its own, so the stored port number survives while no
    // device is connected.
    if (ports.empty()) {
        const std::string_view none[] = {"No MIDI port detected"};
        i64 index = 0;
        qui::dropdown(ctx, "#value", &index, none, hand);
        return;
    }
    // A stored number can exceed the ports present now: 3 with two ports connected becomes 0. The
    // correction is written to the settings while drawing, without a click, and must precede the
    // dropdown, which gets a pointer to the same number.
    if (s.midi_port < 0 || usize(s.midi_port) >= ports.size()) s.midi_port = 0;
    // These are views into the handler's strings, valid only while its port list stays unchanged,
    // so they are built anew each time the row is drawn.
    std::vector<std::string_view> names(ports.begin(), ports.end());
    if (changed(qui::dropdown(ctx, "#value", &s.midi_port, names, hand))) {
        // The dropdown has already stored the new index; this only reports it. The flush makes the
        // line appear at once even when standard output is a pipe or a file.
        std::printf("Selected port %lld\n", static_cast<long long>(s.midi_port));
        std::fflush(stdout);
    }
}

void color_row(qui::Context& ctx, App& app, std::string_view label, std::string_view id, f64& r, f64& g, f64& b) {
    row_label(ctx, label);
    // The settings keep three separate numbers while the colour button edits one Rgb, so the
    // components are copied in, edited and copied back on every frame, changed or not. Both colour
    // rows share the application's presets.
    qui::Rgb rgb{r, g, b};
    qui::color_button(ctx, id, &rgb, &app.color_presets);
    qui::tooltip(ctx, label);
    r = rgb[0], g = rgb[1], b = rgb[2];
}

void general_page(qui::Context& ctx) {
    App& app = application();
    Application_Settings& s = app.settings;

    // The flag is raised further down by the undo history row, so the notice first appears on the
    // frame after the change. It has a full-width row of its own; the two columns for all settings
    // are set only after it.
    if (preferences_restart_required()) {
        qui::layout_row(ctx, {Unit(0)}, {Unit(40)}, true);
        qui::label(ctx, "Some changes require Relvyn to be restarted to take effect.", "attention_color");
    }
    qui::layout_row(ctx, {Unit(220), Unit(0)}, {Unit(Size_Id::Height)}, true);

    // 1. The UI scale.
    row_label(ctx, "UI Scale");
    // Read from the live style on each frame, not from a setting. The scale is applied only on a
    // change, which includes the stepper pulling a value into range: a scale of 0.4 arrives as 40,
    // leaves as 50 and is applied as 0.5.
    f64 percent = ctx.style.scale * 100.0;
    if (changed(ui_scale_stepper(50, 250, ctx, "#ui_scale", &percent))) apply_preferences_ui_scale(ctx, percent);

    // 2. to 7.
    row_label(ctx, "Vsync");
    // The checkbox has already stored the value; the call passes it on to SDL so that it takes
    // effect without a restart.
    if (changed(qui::checkbox(ctx, "Enable##vsync", &s.vsync, hand))) qui::sdl::set_vsync(s.vsync);
    checkbox_row(ctx, "Temporal anti-aliasing", "Enable##taa", &s.enable_temporal_aa);
    file_dialog_row(ctx);
    smooth_ui_row(ctx, s);
    checkbox_row(ctx, "Play Project On Load", "Enable##play_on_load", &s.play_on_load,
                 "If enabled projects will start playing immediately when they are loaded");
    checkbox_row(ctx, "Export Warn On Overwrite", "Enable##export_warn_on_overwrite", &s.export_warn_on_overwrite,
                 "If enabled export will show a warning if it would result in files being overwritten");

    // 8. and 9.
    layout_row_(ctx, app);
    row_label(ctx, "Graph Background Grid Type");
    qui::dropdown_enum(ctx, "#node_graph_grid", &s.graph_grid_type);
    qui::tooltip(ctx, "Type of grid displayed on the background of the node graph");

    // 10. and 11.: label tooltips.
    Rect label = row_label(ctx, "Middle-Click Emulation");
    qui::checkbox(ctx, "Enable##middle_click_emulation", &ctx.io.use_middle_click_emulation, hand);
    label_tooltip(ctx, label, "Remaps Alt+LeftClick to act as MiddleClick if enabled");
    label = row_label(ctx, "Mouse Compatibility Mode");
    qui::checkbox(ctx, "Enable##mouse_compatibility_mode", &ctx.io.use_mouse_compatibility_mode, hand);
    label_tooltip(ctx, label,
                  "Disabled hiding and warping of mouse cursor when interacting with the viewport -- use this if "
                  "we're trying to use Relvyn using remote desktop");

    // 12. The integer through a float copy, truncated back every frame.
    row_label(ctx, "Max Undo History");
    // An f64 holds every whole number from 256 to 32000 exactly, so the round trip leaves an
    // untouched value in that range as it was.
    f64 undo = f64(s.max_undo_history);
    if (changed(qui::number_drag(ctx, "#undo_history", &undo, "steps", 256, 32000, 1, "%.0f")))
        preferences_restart_required() = true;
    s.max_undo_history = i64(std::trunc(undo));

    // 13. and 14.
    row_label(ctx, "Recovery Autosave Interval");
    qui::number_drag(ctx, "#autosave_interval", &s.recovery_autosave_interval,
                     s.recovery_autosave_interval <= 0 ? "s (disabled)" : "s", 0, 600, 1, "%.0f");
    row_label(ctx, "Frame Limiter");
    qui::number_drag(ctx, "#frame_limiter", &s.frame_limit, s.frame_limit <= 0 ? "fps (unlimited)" : "fps", 0, 1000,
                     1, "%.0f");
    // Zero means unlimited and must stay; anything else below 20 is raised to 20, so an entry of 5
    // becomes 20. This runs after the control on each frame and so also corrects a value that came
    // from elsewhere.
    if (s.frame_limit < 20 && s.frame_limit != 0) s.frame_limit = 20;

    // 15. to 18.
    checkbox_row(ctx, "Show Floating Viewport", "Enable##floating_viewport", &s.show_floating_viewport);
    checkbox_row(ctx, "Create Key When Parameter Exposed", "Enable##add_key_on_timeline_override",
                 &s.add_key_on_timeline_override,
                 "Automatically creates a key at the current playhead position when that parameter is exposed to "
                 "the timeline");
    checkbox_row(ctx, "Show Modulator Output On Timeline", "Enable##show_modulator_output", &s.show_modulator_output,
                 "Adds lanes to the timeline for each output of each modulator node");
    row_label(ctx, "Manipulator scale");
    ui_scale_stepper(0, 1000, ctx, "Slide##Manipulator scale", &s.manip_scale);

    // 19. and 20.
    row_label(ctx, "Template Project");
    static constexpr std::string_view relvyn_extension[] = {"relvyn"};
    const qio::File_Filter filters[] = {{"Relvyn Project", relvyn_extension}};
    qui::path_field(ctx, &s.template_project, "Set Template Project...", filters, {}, false);
    label = row_label(ctx, "Post-Export Command");
    // The text box's id is made from the address of the string it edits. The settings object stays
    // in place between frames, so the id stays the same from one frame to the next, and no other
    // string can share it.
    const u64 address = u64(reinterpret_cast<uintptr_t>(&s.post_export_command));
    qui::textbox_raw(ctx, qui::get_id_bytes(ctx, &address, sizeof(address)), qui::layout_next(ctx),
                     &s.post_export_command, "");
    label_tooltip(ctx, label,
                  "A command that will be run after an export has finished \xE2\x80\x94 this can be useful for "
                  "automatically performing a task after a long export. The '$' prefix can be used to perform a "
                  "Relvyn shortcut, eg. '$quit'");

    // 21. and 22.
    checkbox_row(ctx, "Enable MIDI support", "Enable##midi_support", &s.enable_midi_support);
    // Tested after the checkbox was drawn, so the port row appears or disappears in the same frame
    // as the click.
    if (s.enable_midi_support) midi_port_row(ctx, s);

    // 23. to 25.
    row_label(ctx, "Heightmap preview mode");
    qui::dropdown_enum(ctx, "#Heightmap_preview_mode", &s.Heightmap_preview_mode);
    qui::tooltip(ctx, "Select the rendering mode of the heightmap in the 3D view");
    color_row(ctx, app, "Heightmap preview primary color", "#primary_color", s.Heightmap_preview_primary_r,
              s.Heightmap_preview_primary_g, s.Heightmap_preview_primary_b);
    color_row(ctx, app, "Heightmap previmew secondary color", "#secondary_color", s.Heightmap_preview_secondary_r,
              s.Heightmap_preview_secondary_g, s.Heightmap_preview_secondary_b);

    // 26. to 28.
    checkbox_row(ctx, "Show Minimap", "Enable##show_graph_minimap", &s.show_minimap,
                 "Show the minimap in the corner of the graph");
    row_label(ctx, "Minimap Location");
    qui::dropdown_enum(ctx, "#graph_minimap_position", &s.minimap_location);
    qui::tooltip(ctx, "Location of the minimap on the screen");
    row_label(ctx, "Minimap Scale");
    // Stored as a factor but edited in percent: 1.25 is shown as 125, the plus button makes it
    // 150, and 1.5 is stored. The stepper's result is not needed, because the value is written
    // back every frame, and its limits keep the factor between 0.4 and 2.
    f64 minimap = s.minimap_scale * 100.0;
    ui_scale_stepper(40, 200, ctx, "#graph_minimap_scale", &minimap);
    qui::tooltip(ctx, "Scale of the minimap");
    s.minimap_scale = minimap / 100.0;
}

void viewport_quality_page(qui::Context& ctx) {
    Render_Quality_Settings& q = application().settings.viewport_render_quality;
    qui::layout_row(ctx, {Unit(0)}, {}, true);
    qui::layout_split(ctx, 4);
    for (usize i = 0; i < quality_presets.size(); ++i) {
        // Decided once before the button, so that push and pop of the colour match even when the
        // click below changes `q`. The accent colour moves to the newly chosen preset on a later
        // frame.
        const bool lit = q == quality_presets[i];
        if (lit) qui::push_color(ctx, Color_Id::Widget, ctx.style.color(Color_Id::Accent));
        const Widget_Result r = qui::button(
            ctx, quality_names[i], {}, {Widget_Opt::Text_Align_Center, Widget_Opt::No_Round_Corners, Widget_Opt::Hand_Cursor});
        if (lit) qui::pop_color(ctx);
        // A preset overwrites the whole settings object, including both resolutions that the
        // dropdowns below edit. `q` refers to the application's settings, so there is no separate
        // apply step.
        if (r.has(Widget_Result::Click)) q = quality_presets[i];
    }
    // Closes the clip rectangle that layout_split left in place; no other call on this page pushes
    // one.
    qui::pop_clip_rect(ctx);

    qui::layout_row(ctx, {Unit(200), Unit(0)}, {}, true);
    row_label(ctx, "Shadows resolution");
    qui::dropdown_enum(ctx, "#Shadows_resolution", &q.Shadows_resolution);
    row_label(ctx, "Heightmap resolution");
    qui::dropdown_enum(ctx, "#Heightmap_resolution", &q.Heightmap_resolution);
}

// The search field in the title bar, outside the window's content clip.
void search_field(qui::Context& ctx) {
    // back() on an empty window stack would be undefined, so without a window there is no field.
    if (ctx.window_stack.empty()) return;
    const Rect w = ctx.window_stack.back()->rect;
    const i32 title = ctx.style.size(Size_Id::Title_Height);
    const i32 width = qui::resolve_unit(ctx, Unit(170)), height = qui::resolve_unit(ctx, Unit(20));
    // The field sits at the right end of the title bar with one title height left free beside it,
    // and is centred vertically. With a window at x 100, 700 wide, a title height of 30 and a
    // field of 170 by 20, x is 100 + 700 - 170 - 30 = 600 and y lies 5 below the window's top.
    const Rect box{w.x + w.w - width - title, w.y + (title - height) / 2, width, height};
    std::string& search = preferences_search();
    const u64 address = u64(reinterpret_cast<uintptr_t>(&search));
    const u64 id = qui::get_id_bytes(ctx, &address, sizeof(address));
    // The window's full rectangle includes the title bar, which the clip in force leaves out;
    // without this push the field would be cut away.
    qui::push_clip_rect(ctx, w, false);
    qui::textbox_raw(ctx, id, box, &search, "Search",
                     {Widget_Opt::Priority, Widget_Opt::Update_On_Change, Widget_Opt::Search_Icon, Widget_Opt::Clear_Icon});
    qui::pop_clip_rect(ctx);
}

// Draws the window in a fixed order: the split, the category list in its left cell, then the
// chosen page in a panel in its right cell. The list comes first because its selection decides the
// padding, the search field and the page of the same frame. When begin_window returns false
// nothing has been pushed, so the early return needs no clean-up.
void draw_window(qui::Context& ctx) {
    if (!qui::begin_window(ctx, PREFERENCES_WINDOW, {0, 0, scaled(ctx, 700), scaled(ctx, 500)},
                           {Widget_Opt::No_Content_Padding, Widget_Opt::Closed, Widget_Opt::Resizable}))
        return;

    // 3. and 4.
    qui::draggable(ctx, "#split", false, nullptr, false, 160);
    const i32 px = qui::resolve_unit(ctx, Unit(ctx.style.size(Size_Id::Padding_X)));
    const i32 py = qui::resolve_unit(ctx, Unit(ctx.style.size(Size_Id::Padding_Y)));
    const Rect cell = qui::layout_next(ctx);
    // The window is opened without content padding, so the list's margin is made by hand: with a
    // padding of 8, a cell 160 wide leaves 144 for the list.
    qui::push_layout(ctx, {cell.x + px, cell.y + py, cell.w - 2 * px, cell.h - 2 * py}, {0, 0});
    const std::span<const qui::Section_Item> group(preferences_categories);
    const std::span<const qui::Section_Item> groups[] = {group};
    const i64 page = qui::sections(ctx, groups).selected;
    qui::pop_layout(ctx);

    // 5. The shortcuts page has its search field and no padding.
    if (page == 2) {
        search_field(ctx);
        qui::push_size(ctx, Size_Id::Content_Padding_X, Unit(0));
        qui::push_size(ctx, Size_Id::Content_Padding_Y, Unit(0));
    } else {
        qui::push_size(ctx, Size_Id::Content_Padding_X, Unit(ctx.style.size(Size_Id::Padding_X)));
        qui::push_size(ctx, Size_Id::Content_Padding_Y, Unit(ctx.style.size(Size_Id::Padding_Y)));
    }

    // 6. The page's panel on the right.
    const Rect right = qui::layout_next(ctx);
    // Applies only to the opening of the panel; the colour is restored before the page draws its
    // controls.
    qui::push_color(ctx, Color_Id::Background, ctx.style.color(Color_Id::Background2));
    const u64 panel_id = qui::get_id(ctx, "#panel");
    qui::begin_panel_raw(ctx, qui::get_panel_by_id(ctx, panel_id), panel_id, right, Widget_Opt::No_Round_Corners);
    qui::pop_color(ctx);

    // 7. The page chosen.
    switch (page) {
    // The numbers are positions in preferences_categories. A number without a case leaves the
    // panel empty, and the closing calls below still run.
    case 0: general_page(ctx); break;
    case 1: viewport_quality_page(ctx); break;
    case 2: preferences_shortcuts_page(ctx); break;
    case 3: preferences_camera_page(ctx, right); break;
    case 4: ui_preferences_user_variabales(ctx); break;
    default: break;
    }

    // 8. Close the panel and the window.
    qui::pop_size(ctx);
    qui::pop_size(ctx);
    qui::end_panel(ctx);
    qui::end_window(ctx);
}

}  // namespace

// One string for the whole program, created on first use. The typed text therefore outlasts
// closing the window but not the program, and its fixed address gives the search field a steady
// id.
std::string& preferences_search() {
    static std::string text;
    return text;
}

bool& preferences_restart_required() {
    static bool required = false;
    return required;
}

// The comparison is strict here and inclusive in ui_scale_step_up, so a value on a threshold uses
// the finer step downwards and the coarser one upwards: 100 goes down to 90 and up to 125. That
// makes the directions mirror each other there, since 90 goes up to 100 and 125 goes down to 100.
// A value of 0.001 or less matches no row and is returned unchanged.
f64 ui_scale_step_down(f64 value) {
    for (const Scale_Step& s : scale_step_table)
        if (s.threshold < value) return value - s.step;
    return value;
}

// Thresholds count as reached here: 200 gives 250, 10 gives 20 and 9 gives 10. Neither direction
// knows the limits; ui_scale_stepper applies them afterwards.
f64 ui_scale_step_up(f64 value) {
    for (const Scale_Step& s : scale_step_table)
        if (s.threshold <= value) return value + s.step;
    return value;
}

// Puts a minus button, a draggable number and a plus button into one cell of the caller's layout.
// All three work on `value` directly, one after another, and the result is found at the end by
// comparing with the value at entry. `value` must not be null, and `min` must not exceed `max`, as
// std::clamp requires.
Widget_Result ui_scale_stepper(f64 min, f64 max, qui::Context& ctx, std::string_view id, f64* value) {
    const f64 entry = *value;
    // 1. and 2.
    const Rect cell = qui::layout_next(ctx);
    qui::push_layout(ctx, cell, {0, 0});
    qui::layout_row(ctx, {Unit(22), Unit(0), Unit(22)}, {Unit(-std::max(1, cell.h))}, true);
    qui::push_size(ctx, Size_Id::Spacing_X, Unit(1));
    qui::push_clip_rect(ctx, cell, true);
    // Button and number names are the same in each stepper, so the caller's id is pushed to keep
    // several steppers on one page apart.
    qui::push_id(ctx, id);

    const qui::Widget_Opts opts{Widget_Opt::Text_Align_Center, Widget_Opt::No_Round_Corners, Widget_Opt::Hand_Cursor};
    // 3. to 5.
    if (qui::button(ctx, "##minus", "step_minus", opts).has(Widget_Result::Click)) *value = ui_scale_step_down(*value);
    qui::push_color(ctx, Color_Id::Widget, ctx.style.color(Color_Id::Background));
    qui::number_drag(ctx, "Scaling Factor", value, "", min, max, 1, "%.0f%%",
                     {Widget_Opt::Text_Align_Center, Widget_Opt::No_Round_Corners});
    qui::pop_color(ctx);
    if (qui::button(ctx, "##plus", "step_plus", opts).has(Widget_Result::Click)) *value = ui_scale_step_up(*value);

    // 6. Every frame, with or without a click.
    *value = std::clamp(*value, min, max);

    // 7. Close the stepper and report a change.
    qui::pop_id(ctx);
    qui::pop_clip_rect(ctx);
    qui::pop_size(ctx);
    qui::pop_layout(ctx);
    Widget_Result r;
    // Compared after the limits were applied: a click on plus at the maximum ends at the value it
    // began with and reports nothing, while a correction into range counts as a change. Submit and
    // Change are reported together, so a caller may test for either.
    if (*value != entry) {
        r.add(Widget_Result::Submit);
        r.add(Widget_Result::Change);
    }
    return r;
}

void apply_preferences_ui_scale(qui::Context& ctx, f64 percent) { qui::set_ui_scale(ctx, percent / 100.0); }

// The scope is closed here and not in draw_window, whose early return for a closed window would
// otherwise skip the end.
void ui_preferences(qui::Context& ctx) {
    qui::qprofiler::profile_scope_begin("UI: Preferences");
    draw_window(ctx);
    qui::qprofiler::profile_scope_end("UI: Preferences");
}

}  // namespace relvyn
