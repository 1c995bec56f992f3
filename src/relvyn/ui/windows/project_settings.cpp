// The Project Settings window: the frame, the section list, the General and Notes sections.
#include "relvyn/ui/windows/project_settings.h"

#include <array>
#include <cstring>
#include <string>

#include "core/core.h"
#include "graph/graph.h"
#include "qui/button.h"
#include "qui/common/text.h"
#include "qui/context.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/qprofiler/qprofiler.h"
#include "qui/shortcuts.h"
#include "qui/split.h"
#include "qui/style.h"
#include "qui/tabs.h"
#include "qui/textbox.h"
#include "qui/tooltip.h"
#include "qui/window.h"
#include "relvyn/app/app.h"
#include "relvyn/app/shell.h"
#include "relvyn/project/project.h"

namespace relvyn {

namespace {

using qui::Color_Id;
using qui::Font_Id;
using qui::Rect;
using qui::Size_Id;
using qui::Unit;
using qui::Widget_Opt;
using qui::Widget_Result;

// The position in this array is the section number: draw_window switches on the selected index
// with 0 for General, 1 for Notes and 2 for Thumbnail. Reordering or inserting an entry means
// changing those cases as well.
constexpr qui::Section_Item section_items[] = {
    {"General", "settings_general"},
    {"Notes", "settings_notes"},
    {"Thumbnail", "settings_thumbnail"},
};

constexpr std::string_view switch_to_favorites = "switch-tab-to-favorites";

// Takes the style's padding off all four sides, so width and height lose it twice. With paddings
// of 8 and 6, {100, 50, 300, 200} becomes {108, 56, 284, 188}.
Rect shrink(const qui::Context& ctx, Rect r) {
    const i32 px = ctx.style.size(Size_Id::Padding_X), py = ctx.style.size(Size_Id::Padding_Y);
    return {r.x + px, r.y + py, r.w - 2 * px, r.h - 2 * py};
}

// The id of a text box bound to a variable: FNV-1a over the eight bytes of the variable's address,
// seeded with the top of the id stack, so another variable (another project's notes) gets its own state.
u64 address_id(qui::Context& ctx, const void* variable) {
    // The address is hashed as a number and the text behind it is not read, so the id stays the
    // same while the user types. It holds only as long as the variable stays where it is.
    const u64 address = u64(reinterpret_cast<uintptr_t>(variable));
    return qui::get_id_bytes(ctx, &address, sizeof(address));
}

// A label's row of two columns: the label (remaining width) and the controls cell `controls` wide.
void two_column_row(qui::Context& ctx, i32 controls) {
    qui::layout_row(ctx, {Unit(0), Unit(controls)}, {Unit(Size_Id::Height)}, true);
}

void row_label(qui::Context& ctx, std::string_view text) { qui::icon_label_list(ctx, text, {}); }

// Does not return: the environment's handler, if one is set, gets the message first, then it is
// logged, and abort ends the process even when the handler comes back.
void fatal_default_project(const std::string& error) {
    const std::string message = "Error when loading default project: " + error;
    if (const auto fatal = project_environment().fatal) fatal(message);
    core::log_at(core::Fatal, "{}", message);
    std::abort();
}

// The caller owns the returned project and must hand it to delete_project. A failed load ends the
// process, so callers need no error check.
Project* load_builtin_default_project() {
    Project_Load_Result loaded = load_project_from_bytes(builtin_default_project_bytes());
    if (!loaded.ok) fatal_default_project(loaded.error);
    return loaded.project;
}

// Draws one button per tag, sized to its label, and then the box for a new tag. The bold font and
// the tight spacing pushed here cover both and are popped in reverse order before the sub layout
// ends.
void tags_row(qui::Context& ctx, Project* project) {
    two_column_row(ctx, 240);
    row_label(ctx, "Tags");
    qui::begin_sub_layout(ctx, Unit(), Unit());
    qui::push_size(ctx, Size_Id::Spacing_X, Unit(3));
    qui::push_size(ctx, Size_Id::Spacing_Y, Unit(3));
    qui::push_font(ctx, Font_Id::Font, ctx.style.font(Font_Id::Font_Bold));

    // A click only marks the tag: the list is not changed while it is being drawn.
    i64 remove = -1;
    for (usize i = 0; i < project->tags.size(); ++i) {
        const std::string label = "#" + project->tags[i];
        // This array holds a view into `label`, so the string has to be a named local that
        // outlives the layout call.
        const std::string_view labels[] = {label};
        qui::layout_fit_labels(ctx, labels, true, 0);
        // The colour is pushed for this one button and popped straight after it, so neither the
        // tooltip nor the new-tag box picks it up.
        qui::push_color(ctx, Color_Id::Widget, ctx.style.color(Color_Id::Background4));
        const Widget_Result r = qui::button(ctx, label, {}, Widget_Opt::Hand_Cursor);
        qui::pop_color(ctx);
        qui::tooltip(ctx, "Click to remove this tag");
        if (r.has(Widget_Result::Click)) remove = i64(i);
    }

    std::string& text = project_settings_new_tag_text();
    // The extra letter makes the measured text one character wider than what was typed: for "ab"
    // the box is fitted with "abm", which leaves room for the next character.
    const std::string typed = text + "m";
    const std::string_view box_labels[] = {"#new-tag", typed};
    qui::layout_fit_labels(ctx, box_labels, true, 0);
    const Rect box = qui::layout_next(ctx);
    const u64 box_id = address_id(ctx, &text);
    const Widget_Result r = qui::textbox_raw(ctx, box_id, box, &text, "#new-tag", Widget_Opt::Update_On_Change);
    if (r.has(Widget_Result::Submit)) {
        const std::string tag = normalize_tag(text);
        // Taking the tag out before adding it means that retyping one the project already has does
        // not depend on project_add_tag to notice the duplicate.
        project_remove_tag(project, tag);
        project_add_tag(project, tag);
        qui::common::replace_string(text, "");
        // The box stays focused so that the next tag can be typed at once.
        ctx.active_id = box_id;
        ctx.updated_active = true;
    }

    qui::pop_font(ctx);
    qui::pop_size(ctx);
    qui::pop_size(ctx);
    qui::end_sub_layout(ctx);
    if (remove >= 0 && usize(remove) < project->tags.size()) {
        // Copied rather than referenced, because the call below removes the very element a
        // reference would point to.
        const std::string tag = project->tags[usize(remove)];
        project_remove_tag(project, tag);
    }
}

// The copy is written protected; the open project keeps the protection it had (a project opened read-only
// stays protected against "Save"), whether or not a file was written.
void save_read_only_copy() { save_project_as_dialog(true, false); }

// The clicks are only noted while the three buttons are drawn. The work behind them, which loads
// projects or opens a dialog, starts after the row is finished.
void favorites_row(qui::Context& ctx, Project* project) {
    two_column_row(ctx, 240);
    row_label(ctx, "Auto-Favorite Changed Parameters");
    qui::layout_split(ctx, 3);
    const qui::Widget_Opts opts{Widget_Opt::Text_Align_Center, Widget_Opt::No_Round_Corners, Widget_Opt::Hand_Cursor};

    const bool default_clicked = qui::button(ctx, "Default", {}, opts).has(Widget_Result::Click);
    qui::tooltip(ctx, "Adds changes from the default project to the favorites");

    qui::Widget_Opts last_opts = opts;
    // A project without a path has no saved file to compare with, so the button does not react;
    // the path is tested again before the click is acted on.
    if (project->path.empty()) last_opts = last_opts | Widget_Opt::No_Interact;
    const bool last_clicked = qui::button(ctx, "Last Save", {}, last_opts).has(Widget_Result::Click);
    qui::tooltip(ctx, "Adds changes since the last time this project was saved to the favorites");

    const bool load_clicked = qui::button(ctx, "Load", {}, opts).has(Widget_Result::Click);
    qui::tooltip(ctx, "Adds changes from the loaded project to the favorites");
    qui::pop_clip_rect(ctx);

    if (default_clicked) {
        // The reference project exists only for this comparison. Its graph must stay alive until
        // the favourites are set, and it is deleted in this same branch.
        Project* reference = load_builtin_default_project();
        graph::favorite_all_changed_parameters(project->graph, reference->graph);
        qui::perform_shortcut(ctx, switch_to_favorites);
        delete_project(reference);
    }
    if (last_clicked && !project->path.empty()) {
        const std::string path = project->path;
        favorite_changes_against_file(path);
        qui::perform_shortcut(ctx, switch_to_favorites);
    }
    if (load_clicked) {
        auto [path, picked] = open_project_dialog();
        // A cancelled dialog leaves the favourites and the current tab untouched.
        if (picked) {
            favorite_changes_against_file(path);
            qui::perform_shortcut(ctx, switch_to_favorites);
        }
    }
}

// Goes by the entries in each node's parameter_randomization, not by parameter names, so a node
// without entries is left alone. Empty slots in the node list are skipped.
void randomize_all(Project* project) {
    for (graph::Node* node : project->graph->nodes) {
        if (!node) continue;
        // The indices first: randomizing may touch the node's maps.
        std::vector<i64> indices;
        for (const auto& [index, ranges] : node->parameter_randomization) indices.push_back(index);
        for (i64 index : indices) graph::randomize_parameter(node, index, -1);
    }
}

void general_section(qui::Context& ctx, Project* project, Rect cell) {
    qui::push_layout(ctx, shrink(ctx, cell), {0, 0});
    const qui::Widget_Opts centre{Widget_Opt::Text_Align_Center, Widget_Opt::Hand_Cursor};

    tags_row(ctx, project);

    two_column_row(ctx, 240);
    row_label(ctx, "Read-only");
    if (qui::button(ctx, "Save Read-Only Copy", {}, centre).has(Widget_Result::Click)) save_read_only_copy();
    qui::tooltip(ctx, "Saves a version of the project which cannot be overwritten by using \"Save\"");

    favorites_row(ctx, project);

    two_column_row(ctx, 240);
    row_label(ctx, "Export changed parameters to CSV");
    if (qui::button(ctx, "Export", {}, centre).has(Widget_Result::Click)) export_changed_parameters_csv();

    two_column_row(ctx, 240);
    row_label(ctx, "Randomize All Seeds");
    const bool randomize = qui::button(ctx, "Randomize", {}, centre).has(Widget_Result::Click);
    qui::tooltip(ctx, "Sets all node \"Seed\" parameters to a random value");
    if (randomize) randomize_all(project);
    qui::pop_layout(ctx);

    // The version line gets a second layout over the same cell, so it sits at the bottom however
    // many rows were drawn above. A project with no recorded version shows no line.
    if (!project->app_version.empty()) {
        qui::push_layout(ctx, shrink(ctx, cell), {0, 0});
        qui::layout_row(ctx, {Unit(0)}, {Unit(0), Unit(Size_Id::Height)}, true);
        // Skips the stretching upper row. In an inner height of 400 with a row height of 30 it
        // takes about 370, spacing aside, and the next cell is the bottom line.
        qui::layout_next(ctx);
        const Rect r = qui::layout_next(ctx);
        const std::string text = "Last Saved By Version: " + project->app_version;
        qui::draw_label(ctx, r, text, ctx.style.color(Color_Id::Dimmer), Font_Id::Font, Widget_Opt::Text_Align_Right);
        qui::pop_layout(ctx);
    }
}

void notes_section(qui::Context& ctx, Project* project, Rect cell) {
    qui::push_layout(ctx, shrink(ctx, cell), {0, 0});
    // The second height holds back one row, so the notes box stops short of the bottom and the
    // controls laid out further down fit beneath it.
    qui::layout_row(ctx, {Unit(0)}, {Unit(0), Unit(Size_Id::Height)}, true);

    qui::push_color(ctx, Color_Id::Widget, ctx.style.color(Color_Id::Background3));
    qui::push_font(ctx, Font_Id::Font, ctx.style.font(Font_Id::Font_Mono));
    const Rect box = qui::layout_next(ctx);
    // Bound by reference: the text box edits the project's own string, and that string's address
    // also gives the box its id.
    std::string& notes = project->settings.notes_text;
    qui::textbox_raw(ctx, address_id(ctx, &notes), box, &notes, "Project Notes...",
                     {Widget_Opt::No_Highlight, Widget_Opt::Multi_Line, Widget_Opt::Update_On_Change});
    qui::pop_font(ctx);
    qui::pop_color(ctx);

    qui::layout_row(ctx, {Unit(120), Unit(0), Unit(105)}, {Unit(Size_Id::Height)}, true);
    qui::checkbox(ctx, "Show on open", &project->settings.show_notes_on_open, Widget_Opt::Hand_Cursor);
    qui::tooltip(ctx, "Toggles whether the Project Notes window is displayed when this project is opened");
    // Uses up the stretching middle column, which pushes the button to the right edge.
    qui::layout_next(ctx);
    const bool show = qui::button(ctx, "Show Window", {}, {Widget_Opt::Text_Align_Center, Widget_Opt::Hand_Cursor})
                          .has(Widget_Result::Click);
    qui::tooltip(ctx, "Opens the Project Notes window");
    if (show) application().window_to_open = "Project Notes";
    qui::pop_layout(ctx);
}

}  // namespace

// The static keeps one address for the whole run, which the new-tag box needs because its id is
// made from that address.
std::string& project_settings_new_tag_text() {
    static std::string text;
    return text;
}

void handle_project_settings_command(qui::Context& ctx) {
    if (qui::was_command_performed(ctx, OPEN_PROJECT_SETTINGS_COMMAND))
        application().window_to_open = std::string(PROJECT_SETTINGS_WINDOW);
}

namespace {
void draw_window(qui::Context& ctx);
}

// The drawing is a separate function so that its early return for a window that is not shown still
// reaches the end of the profiler scope.
void ui_project_settings(qui::Context& ctx) {
    qui::qprofiler::profile_scope_begin("UI: Project Settings");
    draw_window(ctx);
    qui::qprofiler::profile_scope_end("UI: Project Settings");
}

namespace {

void draw_window(qui::Context& ctx) {
    // Sizes are given for scale 1 and rounded to whole units: at a scale of 1.25 the window is 800
    // by 625.
    const i32 w = i32(qui::round_half_away(640.0 * ctx.style.scale));
    const i32 h = i32(qui::round_half_away(500.0 * ctx.style.scale));
    if (!qui::begin_window(ctx, PROJECT_SETTINGS_WINDOW, {0, 0, w, h},
                           {Widget_Opt::No_Content_Padding, Widget_Opt::Closed, Widget_Opt::Resizable}))
        return;

    // Sets up the two cells that the layout_next calls below take in order, the section list first
    // and the section's content second.
    qui::draggable(ctx, "#split", false, nullptr, false, 160);

    const Rect left = shrink(ctx, qui::layout_next(ctx));
    qui::push_layout(ctx, left, {0, 0});
    const std::span<const qui::Section_Item> group(section_items);
    const std::span<const qui::Section_Item> groups[] = {group};
    const i64 selected = qui::sections(ctx, groups).selected;
    qui::pop_layout(ctx);

    const Rect right = qui::layout_next(ctx);
    qui::push_layout(ctx, right, {0, 0});
    qui::layout_row(ctx, {Unit(0)}, {Unit(0)}, true);
    const Rect area = qui::layout_next(ctx);
    // Applies to the panel's own background only; it is popped once the panel has begun, so the
    // widgets inside keep the normal colour.
    qui::push_color(ctx, Color_Id::Background, ctx.style.color(Color_Id::Background2));
    const u64 panel_id = qui::get_id(ctx, "#panel");
    qui::begin_panel_raw(ctx, qui::get_panel_by_id(ctx, panel_id), panel_id, area,
                         {Widget_Opt::No_Round_Corners, Widget_Opt::No_Content_Padding});
    qui::pop_color(ctx);
    qui::layout_row(ctx, {Unit(0)}, {Unit(0)}, true);
    const Rect cell = qui::layout_next(ctx);

    Project* project = current_project();
    // With no project open the panel stays empty, but the closing calls below still have to run to
    // match what was begun.
    if (project) {
        switch (selected) {
        case 0: general_section(ctx, project, cell); break;
        case 1: notes_section(ctx, project, cell); break;
        case 2:
            // The Thumbnail section receives no rectangle as an argument; queuing the cell hands
            // it over through the layout.
            qui::layout_queue_rect(ctx, cell);
            ui_project_settings_thumbnail(ctx);
            break;
        default: break;
        }
    }

    // Closes in the reverse order of opening: the panel, the right-hand layout, then the window.
    qui::end_panel(ctx);
    qui::pop_layout(ctx);
    qui::end_window(ctx);
}

}  // namespace

}  // namespace relvyn
