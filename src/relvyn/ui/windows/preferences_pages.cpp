// The Preferences window's pages "Shortcuts" (one row per command of the default table, the capture
// popup, the reset of every binding), "Camera" (the viewport camera's mouse mapping and sensitivities) and
// "User Variables" (the ordered list of named texts).
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "ini/ini.h"
#include "qui/button.h"
#include "qui/common/search.h"
#include "qui/common/text.h"
#include "qui/context.h"
#include "qui/dialog_box.h"
#include "qui/draw.h"
#include "qui/formatted_text.h"
#include "qui/graph/parameters/parameters.h"
#include "qui/icons.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/number_drag.h"
#include "qui/popup.h"
#include "qui/reorderable/reorderable.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "qui/textbox.h"
#include "qui/tooltip.h"
#include "qui/widgets.h"
#include "qui/window.h"
#include "qui/fields.h"
#include "relvyn/app/app.h"
#include "relvyn/config/lists.h"
#include "relvyn/ui/windows/preferences.h"
#include "relvyn/ui/windows/preferences_internal.h"
#include "relvyn/ui/shortcuts.h"

namespace relvyn {

namespace {

using qui::Color_Id;
using qui::Rect;
using qui::Size_Id;
using qui::Unit;
using qui::Widget_Opt;
using qui::Widget_Result;

// Immediate-mode drawing of three settings pages: a page is laid out again in each frame it is
// shown, and its widgets write straight into the live settings or the shortcut registry. The
// shortcut page builds its rows from the default table plus the registry, and its buttons then
// change that registry. Capturing a key spans several frames, so the command being mapped is kept
// in a static that the page sets and the popup reads. The variable page draws its list first and
// moves, erases or appends afterwards, because the loop holds references into the vector. Pushed
// colours, sizes, ids and layouts are popped in the same function, and a push left open would leak
// into whatever is drawn next.
u64 address_id(qui::Context& ctx, const void* variable) {
    const u64 address = u64(reinterpret_cast<uintptr_t>(variable));
    return qui::get_id_bytes(ctx, &address, sizeof(address));
}

// The body of the current cell inset left and right by Padding_X taken as units.
Rect inset_cell(qui::Context& ctx, Rect cell) {
    // With a resolved padding of 8, a cell at x 100 and 200 wide becomes x 108 and 184 wide. A
    // cell 10 wide ends at width 0 instead of -6.
    const i32 px = qui::resolve_unit(ctx, Unit(ctx.style.size(Size_Id::Padding_X)));
    return {cell.x + px, cell.y, std::max(0, cell.w - 2 * px), cell.h};
}

// Runs in each frame of the shortcut page. `requested` is true just in the frame of the click and
// opens the window; the later frames find it still open and wait there for a stroke.
void capture_popup(qui::Context& ctx, bool requested) {
    std::string_view& command = preferences_mapping_command();
    if (requested) {
        qui::Window* w = qui::get_window(ctx, "add_shortcut");
        w->open = true;
        // Raising the context's top z-index first and then taking it puts the popup above the
        // windows opened or raised before it.
        ctx.top_z_index += 1;
        w->z_index = ctx.top_z_index;
        w->pending_position = true;
        w->pending_anchor = qui::Anchor::Center;
        w->pending_offset = {0, 0};
    }
    // A false result means the popup is closed, so this returns without reaching end_window, which
    // belongs to a begun window.
    if (!qui::begin_window(ctx, "add_shortcut", {},
                           {Widget_Opt::No_Title, Widget_Opt::Size_To_Content, Widget_Opt::Closed, Widget_Opt::Popup,
                            Widget_Opt::Modal}))
        return;
    // Claimed again in each frame the popup is shown, so that no other widget keeps the active id
    // while the stroke is awaited. It goes back to 0 once a stroke has arrived.
    ctx.active_id = 1;
    ctx.updated_active = true;
    qui::layout_row(ctx, {Unit(200)}, {}, true);
    const std::string text = "Press shortcut to map to \"" + qui::common::prettify_name(command) + "\"...";
    qui::label_wrapped(ctx, text);
    const qui::Key_Stroke stroke = ctx.io.pressed_key_stroke;
    // Without a stroke in this frame the popup stays open. The result of the binding is ignored on
    // purpose of closing: Escape binds nothing, yet it closes the popup just like a bound key.
    if (stroke.key != qui::Key::Invalid) {
        bind_captured_stroke(ctx.io.shortcuts, command, stroke);
        // Between begin_window and end_window the popup is the top of the window stack, so this
        // closes the popup and not the Preferences window.
        ctx.window_stack.back()->open = false;
        ctx.active_id = 0;
    }
    qui::end_window(ctx);
}

void user_variables_header(qui::Context& ctx) {
    qui::layout_row(ctx, {Unit(20), Unit(0)}, {Unit(20)}, true);
    qui::draw_widget_icon(ctx, 0, qui::layout_next(ctx), "info_small");
    // The dim text colour applies to the markup text alone; the matching pop has to come before
    // the divider row.
    qui::push_color(ctx, Color_Id::Text, ctx.style.color(Color_Id::Text_Dim));
    qui::markup_text(ctx,
                     "Custom variables can be added for use with export node filepaths. For example, adding the "
                     "variable with the name $code{bring_back} and the value $code{firefly} will replace all "
                     "instances of $code{$(bring_back)} with $code{firefly} in all export node filepaths.");
    qui::pop_color(ctx);

    qui::layout_row(ctx, {Unit(0)}, {Unit(12)}, true);
    const Rect line = qui::layout_next(ctx);
    const i32 thickness = ctx.style.size(Size_Id::Divider);
    qui::draw_rect(ctx, {line.x, line.y + (line.h - thickness) / 2, line.w, thickness},
                   ctx.style.color(Color_Id::Dimmer));
}

}  // namespace

// Empty until the first click on an add button. It holds a view, so whatever is assigned must
// outlive the popup.
std::string_view& preferences_mapping_command() {
    static std::string_view command;
    return command;
}

void clear_mapping_for_command(qui::Context& ctx, std::string_view command) {
    std::vector<qui::Shortcut_Item>& items = ctx.io.shortcuts.registered;
    // Walks from the back, so an erase shifts just those items that were already checked. For the
    // commands A, B, A it erases index 2, keeps 1 and erases 0. An empty registry skips the loop.
    for (usize i = items.size(); i-- > 0;)
        if (items[i].command == command) items.erase(items.begin() + i64(i));
}

std::string command_binding_text(const qui::Shortcuts& shortcuts, std::string_view command) {
    std::string text;
    for (const qui::Shortcut_Item& item : shortcuts.registered) {
        if (item.command != command) continue;
        // The separator goes in front of a stroke when text is already there, so a single binding
        // has no trailing blanks and an unbound command yields an empty string.
        if (!text.empty()) text += "     ";
        text += qui::key_stroke_to_string(item.key_stroke);
    }
    return text;
}

std::vector<Shortcut_Page_Row> shortcut_page_rows(const qui::Shortcuts& shortcuts, std::string_view search) {
    std::vector<Shortcut_Page_Row> rows;
    for (const Default_Shortcut& d : default_shortcuts) {
        // The table may list a command several times, once per default stroke. The first entry
        // makes the row, and its binding text already gathers all strokes of the command from the
        // registry.
        if (std::ranges::any_of(rows, [&](const Shortcut_Page_Row& r) { return r.command == d.command; })) continue;
        // The search looks at the raw command name, while the ranges are later drawn over the
        // prettified label. Highlights therefore rely on prettify_name keeping characters at their
        // byte positions.
        const qui::common::Match_Result m = qui::common::search_match(d.command, search);
        if (!m.matched) continue;
        Shortcut_Page_Row row{d.command, qui::common::prettify_name(d.command), command_binding_text(shortcuts, d.command), {}};
        for (const qui::common::Match_Range& r : m.ranges) row.highlights.emplace_back(r.start, r.end);
        rows.push_back(std::move(row));
    }
    return rows;
}

bool bind_captured_stroke(qui::Shortcuts& shortcuts, std::string_view command, qui::Key_Stroke stroke) {
    // Escape leaves the capture without binding anything.
    if (stroke.key == qui::Key::Escape) return false;
    // The stroke is turned into text because add_shortcut takes the same textual form that the
    // default table stores in `key_stroke`.
    qui::add_shortcut(&shortcuts, qui::key_stroke_to_string(stroke), command);
    return true;
}

void preferences_shortcuts_page(qui::Context& ctx) {
    App& app = application();
    // 1. and 2.
    qui::layout_row(ctx, {Unit(0)}, {Unit(0), Unit(30)}, true);
    // The first cell holds the scrolling list, the second one, 30 units high, is left for the
    // reset bar that is taken after the panel has ended.
    const Rect list = qui::layout_next(ctx);
    const u64 panel_id = qui::get_id(ctx, "#panel");
    qui::begin_panel_raw(ctx, qui::get_panel_by_id(ctx, panel_id), panel_id, list,
                         {Widget_Opt::No_Round_Corners, Widget_Opt::No_Content_Padding});
    const Rect body = qui::layout_next(ctx, false);
    // Labels and buttons are laid out in the inset body, while the panel itself has no padding,
    // which lets the row stripes run past the inset to the clip edges.
    qui::push_layout(ctx, inset_cell(ctx, body), {0, 0});

    // 3. The rows matching the search.
    const std::vector<Shortcut_Page_Row> rows = shortcut_page_rows(ctx.io.shortcuts, preferences_search());

    // 4. to 6.
    qui::push_size(ctx, Size_Id::Spacing_Y, Unit(0));
    // With no spacing in either direction the rows touch, so the alternating stripes leave no
    // gaps. Both sizes are popped after the popup has been drawn.
    qui::push_size(ctx, Size_Id::Spacing_X, Unit(0));
    qui::layout_row(ctx, {Unit(190), Unit(0), Unit(22), Unit(22), Unit(22)}, {Unit(Size_Id::Menu_Item_Height)}, true);
    const qui::Widget_Opts icon_opts{Widget_Opt::No_Highlight, Widget_Opt::No_Frame, Widget_Opt::Hand_Cursor};
    bool capture_requested = false;
    const Rect clip = ctx.clip_stack.empty() ? list : ctx.clip_stack.back();
    // The rows are a snapshot taken before the buttons run. A binding added, reset or deleted in
    // this loop shows in the text from the next frame on.
    for (usize n = 0; n < rows.size(); ++n) {
        const Shortcut_Page_Row& row = rows[n];
        const std::string_view c = row.command;
        // The command name enters the id of the row's buttons; without it "##add", "##reset" and
        // "##delete" would be the same widgets in all rows.
        qui::push_id(ctx, c);
        const Rect label_cell = qui::layout_next(ctx);
        // Counts the rows shown, not the table's entries, so stripes still alternate under a
        // search. The stripe is drawn before the label so that the text lies on top.
        if (n % 2 == 0)
            qui::draw_rect(ctx, {clip.x, label_cell.y, clip.w, label_cell.h}, ctx.style.color(Color_Id::Background3));
        qui::draw_text_with_icons(ctx, label_cell, row.label, row.highlights, {});
        const Rect text_cell = qui::layout_next(ctx);
        qui::draw_label(ctx, text_cell, row.bindings, ctx.style.color(Color_Id::Text_Dim), qui::Font_Id::Font);

        if (qui::button(ctx, "##add", "add_button", icon_opts).has(Widget_Result::Click)) {
            // The view refers to the default table's text and not to the row, which is destroyed
            // at the end of this frame while the popup still needs the name.
            preferences_mapping_command() = c;
            capture_requested = true;
        }
        // The tooltip names no widget and belongs to the button just drawn, so the two calls must
        // stay adjacent.
        qui::tooltip(ctx, "Add a new shortcut for this command");
        if (qui::button(ctx, "##reset", "reset", icon_opts).has(Widget_Result::Click)) {
            // Custom strokes are dropped first, then all table entries of this command are added
            // again in table order. A command with two default strokes gets both back.
            clear_mapping_for_command(ctx, c);
            for (const Default_Shortcut& d : default_shortcuts)
                if (d.command == c) qui::add_shortcut(&ctx.io.shortcuts, d.key_stroke, c);
        }
        qui::tooltip(ctx, "Reset shortcut to default");
        // The row itself remains, since rows come from the default table; its binding text becomes
        // empty.
        if (qui::button(ctx, "##delete", "delete", icon_opts).has(Widget_Result::Click))
            clear_mapping_for_command(ctx, c);
        qui::tooltip(ctx, "Remove all shortcuts for this command");
        qui::pop_id(ctx);
    }

    // 7. and 8.
    capture_popup(ctx, capture_requested);
    qui::pop_size(ctx);
    qui::pop_size(ctx);
    qui::pop_layout(ctx);
    qui::end_panel(ctx);

    // 9. The reset button, confirmed by a dialog.
    qui::push_layout(ctx, inset_cell(ctx, qui::layout_next(ctx)), {0, 0});
    // The height is resolved first and passed negated as a finished size. The minimum of 1 keeps
    // it from becoming 0, which the rows here use for the stretching cell.
    qui::layout_row(ctx, {Unit(0), Unit(140)}, {Unit(-std::max(1, qui::resolve_unit(ctx, Unit(30))))}, true);
    // The skipped stretching cell pushes the 140-unit button to the right edge.
    qui::layout_next(ctx);
    if (qui::button(ctx, "Reset To Defaults", "reset", {Widget_Opt::Text_Align_Center, Widget_Opt::Hand_Cursor})
            .has(Widget_Result::Click)) {
        const std::string_view buttons[] = {"Confirm", "Cancel"};
        // The click just opens the dialog. The reset itself is the callback's work, so the
        // registry is unchanged when this function returns.
        qui::show_dialog(app.dialog, "Reset To Default",
                         "Are you sure you want to reset all the keyboard shortcuts to the defaults?",
                         "This will remove all your custom keyboard shortcuts.", "", buttons,
                         static_cast<qui::Dialog_Callback>(reset_shortcuts_to_default), nullptr);
    }
    qui::pop_layout(ctx);
}

// The background is painted first because later drawing covers earlier drawing. Widgets act on a
// reference to the live settings, so a change counts at once, including for the rows further down
// in the same frame.
void preferences_camera_page(qui::Context& ctx, Rect page) {
    Application_Settings& s = application().settings;
    const qui::Widget_Opts hand{Widget_Opt::Hand_Cursor};

    // 1. The control mapping.
    qui::draw_rect(ctx, page, ctx.style.color(Color_Id::Background3));
    qui::layout_row(ctx, {Unit(13), Unit(0), Unit(240)}, {Unit(Size_Id::Height)}, true);
    qui::layout_next(ctx);
    qui::icon_label_list(ctx, "Control Mapping", {});
    static constexpr std::string_view kinds[] = {"Default", "Blender", "Industry Compatible"};
    // The dropdown edits an i64, so the enum is copied out and back. The order of the names must
    // match the enum's values, and an index outside 0 to 2 leaves the setting as it was.
    i64 kind = i64(s.control_kind);
    qui::dropdown(ctx, "#default_camera_control_strings", &kind, kinds, hand);
    if (kind >= 0 && kind < 3) s.control_kind = Camera_Control_Kind(kind);

    // 2. to 4.
    qui::push_color(ctx, Color_Id::Treenode_Background, ctx.style.color(Color_Id::Background));
    const qui::Widget_Opts tree_opts{Widget_Opt::No_Round_Corners, Widget_Opt::Hand_Cursor};
    // The returned open state guards the section's rows and is handed to end_tree_node, which is
    // called for a closed section too.
    const bool orbit = qui::begin_tree_node(ctx, "Orbit & Pan", {}, true, {}, {}, {}, tree_opts);
    if (orbit) {
        qui::layout_row(ctx, {Unit(0), Unit(240)}, {Unit(Size_Id::Height)}, true);
        qui::icon_label_list(ctx, "Orbit/Rotation Sensitivity", {});
        qui::number_drag_unit(ctx, "#turntable_sensitivity", &s.orbit_sensitivity_degrees, "\xC2\xB0", 0.001, 15, 0.01);
        // Also pulls in a value that was out of range before the page was shown: 20 becomes 15 and
        // 0 becomes 0.001. It runs just while this section is open.
        s.orbit_sensitivity_degrees = std::clamp(s.orbit_sensitivity_degrees, 0.001, 15.0);
        qui::icon_label_list(ctx, "Invert Direction", {});
        qui::checkbox(ctx, "Mouse-Y", &s.orbit_invert_y, hand);
        // Tests the value the dropdown may have changed a moment ago, so the row appears or
        // vanishes in the same frame. The hidden sensitivity keeps its value.
        if (s.control_kind == Camera_Control_Kind::Default) {
            qui::icon_label_list(ctx, "First Person Pan Sensitivity", {});
            qui::number_drag_unit(ctx, "#pan_sensitivity", &s.pan_sensitivity, "", 1, 100, 10);
            s.pan_sensitivity = std::clamp(s.pan_sensitivity, 1.0, 100.0);
        }
    }
    qui::end_tree_node(ctx, orbit);
    const bool zoom = qui::begin_tree_node(ctx, "Zoom", {}, true, {}, {}, {}, tree_opts);
    if (zoom) {
        qui::layout_row(ctx, {Unit(0), Unit(240)}, {Unit(Size_Id::Height)}, true);
        qui::icon_label_list(ctx, "Zoom Axis", {});
        static constexpr std::string_view axes[] = {"Vertical", "Horizontal"};
        i64 axis = i64(s.zoom_axis);
        qui::dropdown(ctx, "#zoom_axis", &axis, axes, hand);
        // Same rule as for the control mapping: the names follow the enum's order, and an index
        // other than 0 or 1 is not stored.
        if (axis >= 0 && axis < 2) s.zoom_axis = Camera_Zoom_Axis(axis);
        qui::icon_label_list(ctx, "Invert Zoom Direction", {});
        const Rect cell = qui::layout_next(ctx);
        // Splits the one value cell into 90 units for "Mouse" and the rest for "Wheel"; the nested
        // row takes the cell's own height.
        qui::push_layout(ctx, cell, {0, 0});
        qui::layout_row(ctx, {Unit(90), Unit(0)}, {Unit(-std::max(1, cell.h))}, true);
        qui::checkbox(ctx, "Mouse", &s.zoom_invert_direction_mouse, hand);
        qui::checkbox(ctx, "Wheel", &s.zoom_invert_direction_wheel, hand);
        qui::pop_layout(ctx);
    }
    qui::end_tree_node(ctx, zoom);

    // 5. The bottom bar.
    qui::layout_row(ctx, {Unit(0)}, {Unit(0), Unit(Size_Id::Height)}, true);
    // Takes up the height left above the bar, which places the bar at the bottom of the page.
    qui::layout_next(ctx);
    const Rect bar = qui::layout_next(ctx);
    qui::push_layout(ctx, bar, {0, 0});
    qui::layout_row(ctx, {Unit(0), Unit(140)}, {Unit(-std::max(1, bar.h))}, true);
    qui::layout_next(ctx);
    const Rect clip = ctx.clip_stack.empty() ? bar : ctx.clip_stack.back();
    const i32 margin = qui::resolve_unit(ctx, Unit(8));
    // The band spans the clip's width and reaches one margin beyond the bar on both sides: a bar
    // at y 500, 24 high, with a margin of 8 gives y 492 and height 40. It precedes the button so
    // as not to cover it.
    qui::draw_rect(ctx, {clip.x, bar.y - margin, clip.w, bar.h + 2 * margin}, ctx.style.color(Color_Id::Background2));
    if (qui::button(ctx, "Reset To Defaults", "reset", {Widget_Opt::Text_Align_Center, Widget_Opt::Hand_Cursor})
            .has(Widget_Result::Click)) {
        // A default-constructed settings object supplies the values. The camera fields are copied
        // one by one to leave the other application settings alone, so a new camera setting needs
        // its own line here.
        const Application_Settings defaults;
        s.control_kind = defaults.control_kind;
        s.orbit_sensitivity_degrees = defaults.orbit_sensitivity_degrees;
        s.orbit_invert_y = defaults.orbit_invert_y;
        s.pan_sensitivity = defaults.pan_sensitivity;
        s.zoom_axis = defaults.zoom_axis;
        s.zoom_invert_direction_mouse = defaults.zoom_invert_direction_mouse;
        s.zoom_invert_direction_wheel = defaults.zoom_invert_direction_wheel;
    }
    qui::pop_layout(ctx);

    // 6. Undo the page colour.
    qui::pop_color(ctx);
}

std::vector<bool> repeated_user_variable_names(const std::vector<User_Variable>& variables) {
    std::vector<bool> repeated(variables.size(), false);
    // Compares each name with the earlier ones and stops at the first match. The names a, b, a,
    // empty, empty give false, false, true, false, false: the first holder of a name and empty
    // names are not marked.
    for (usize i = 0; i < variables.size(); ++i)
        for (usize j = 0; j < i && !repeated[i]; ++j)
            repeated[i] = !variables[i].name.empty() && variables[j].name == variables[i].name;
    return repeated;
}

void ui_preferences_user_variabales(qui::Context& ctx) {
    std::vector<User_Variable>& variables = application().settings.user_variables;

    // 1. to 3.
    user_variables_header(ctx);
    qui::layout_row(ctx, {Unit(16), Unit(12), Unit(120), Unit(8), Unit(0), Unit(24)}, {Unit(Size_Id::Height)}, true);

    // 4. and 5.
    const std::vector<bool> repeated = repeated_user_variable_names(variables);
    const Rect span = ctx.clip_stack.empty() ? Rect{} : ctx.clip_stack.back();
    qui::begin_reorderable(ctx, "#user_variable_reorderable", span);
    // A delete click is remembered and carried out after the loop, because erasing here would
    // invalidate `v` and shift the indices that `handles` and `repeated` are read by.
    i64 marked = -1;
    std::vector<Rect> handles(variables.size());
    for (usize i = 0; i < variables.size(); ++i) {
        User_Variable& v = variables[i];
        // The position identifies the row's widgets, not the name, so typing a new name does not
        // change their ids.
        const u64 index = u64(i);
        qui::push_id_raw(ctx, qui::get_id_bytes(ctx, &index, sizeof(index)));
        qui::button(ctx, "####drag_section", "section_drag", {Widget_Opt::No_Highlight, Widget_Opt::No_Frame});
        // Must be read right after the button, as the widgets that follow overwrite last_rect.
        handles[i] = ctx.last_rect;
        qui::graph::parameters::label_cell_aligned(ctx, "$( ", Widget_Opt::Text_Align_Right);
        // A name the settings file cannot store is shown in the error colour, a repeated one in the
        // attention colour.
        const bool refused = !v.name.empty() && !user_variable_name_storable(v.name);
        // The error colour wins when a name is both refused and repeated. The pop below tests the
        // same two flags, which nothing changes in between, so push and pop stay paired.
        if (refused || repeated[i])
            qui::push_color(ctx, Color_Id::Text, ctx.style.color(refused ? Color_Id::Error : Color_Id::Attention));
        // Name and value are separate strings at separate addresses, which gives the two fields of
        // a row distinct ids without a label.
        qui::textbox_raw(ctx, address_id(ctx, &v.name), qui::layout_next(ctx), &v.name, "Variable Name");
        if (refused || repeated[i]) qui::pop_color(ctx);
        qui::graph::parameters::label_cell_aligned(ctx, " ) =", {});
        qui::textbox_raw(ctx, address_id(ctx, &v.value), qui::layout_next(ctx), &v.value, "Value");
        if (qui::button(ctx, "##delete", "delete", {Widget_Opt::Text_Align_Center, Widget_Opt::Hand_Cursor})
                .has(Widget_Result::Click))
            marked = i64(i);
        qui::pop_id(ctx);
        const Rect last = ctx.last_rect;
        // reorderable_item works on last_rect, so the drag handle's rectangle is put there for the
        // call and the real last one is restored afterwards.
        ctx.last_rect = handles[i];
        qui::reorderable_item(ctx);
        ctx.last_rect = last;
    }

    // 6. and 7.
    qui::move_element(ctx, std::span<User_Variable>(variables));
    if (marked >= 0 && usize(marked) < variables.size()) variables.erase(variables.begin() + marked);

    // 8. The add button.
    qui::layout_row(ctx, {Unit(16), Unit(12), Unit(100)}, {Unit(Size_Id::Height)}, true);
    // The two skipped cells are as wide as the handle and "$(" columns above, which lines the
    // button up with the name fields.
    qui::layout_next(ctx);
    qui::layout_next(ctx);
    if (qui::button(ctx, "Add Variable", {}, {Widget_Opt::Text_Align_Center, Widget_Opt::Hand_Cursor})
            .has(Widget_Result::Click))
        variables.push_back({});
}

}  // namespace relvyn
