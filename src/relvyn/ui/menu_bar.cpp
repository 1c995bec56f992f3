#include "relvyn/ui/menu_bar.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "qio/qio.h"
#include "qui/button.h"
#include "qui/common/text.h"
#include "qui/context.h"
#include "qui/draw.h"
#include "qui/formatted_text.h"
#include "qui/icons.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/popup.h"
#include "qui/renderer/font.h"
#include "qui/sdl/sdl.h"
#include "qui/sdl/sdl_calls.h"
#include "qui/shortcuts.h"
#include "qui/tooltip.h"
#include "qui/widgets.h"
#include "relvyn/app/app.h"
#include "relvyn/app/loop.h"
#include "relvyn/app/shell.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/windows/information_windows.h"

namespace relvyn {

namespace {

using qui::Color_Id;
using qui::Rect;
using qui::Size_Id;
using qui::Unit;
using qui::Widget_Opt;
using qui::Widget_Result;

const qui::Widget_Opts ROW_OPTS{Widget_Opt::No_Round_Corners, Widget_Opt::Hand_Cursor};
const qui::Widget_Opts DISABLED_ROW_OPTS{Widget_Opt::No_Round_Corners, Widget_Opt::Hand_Cursor,
                                         Widget_Opt::No_Interact};

// The Recent Projects column width measured in the previous frame (exact pixels).
i32 recent_projects_width = 0;

i32 unit(qui::Context& ctx, i32 n) { return qui::resolve_unit(ctx, Unit(n)); }

// The bar's remaining area; cells are taken from either end.
struct Bar_Area {
    Rect r;
    Rect left(i32 width, i32 gap) {
        const Rect cell{r.x, r.y, width, r.h};
        r.x += width + gap;
        r.w -= width + gap;
        return cell;
    }
    Rect right(i32 width, i32 gap) {
        const Rect cell{r.x + r.w - width, r.y, width, r.h};
        r.w -= width + gap;
        return cell;
    }
};

// A menu's dropdown: a popup named after its title, apart from the title button's own id (a window and a
// widget of one id would take each other's hover and activity).
std::string dropdown_name(std::string_view title) { return "#" + std::string(title); }

bool popup_open(qui::Context& ctx, std::string_view name) {
    const u64 last = ctx.last_id;
    const qui::Window* w = qui::get_window(ctx, name, Widget_Opt::Closed);
    ctx.last_id = last;
    return w && w->open;
}

void close_popup(qui::Context& ctx, std::string_view name) {
    const u64 last = ctx.last_id;
    if (qui::Window* w = qui::get_window(ctx, name, Widget_Opt::Closed)) w->open = false;
    ctx.last_id = last;
}

// The entry opens the page in the desktop's default handler; the external-link icon at the row's right end.
void link_item(qui::Context& ctx, std::string_view label, std::string_view url) {
    const bool chosen = qui::menu_item(ctx, label, {}, {}, ROW_OPTS).has(Widget_Result::Submit);
    const Rect row = ctx.last_rect;
    qui::draw_icon(ctx, Rect{row.x + row.w - row.h, row.y, row.h, row.h}, "external_link_small",
                   ctx.style.color(Color_Id::Text));
    if (chosen) qui::open_url(ctx, url);
}

void menu_rows(qui::Context& ctx, i32 width) {
    qui::layout_row(ctx, {Unit(width)}, {Unit(Size_Id::Menu_Item_Height)}, false);
}

// The newest recent projects, newest first; the one chosen is returned, to be opened once the bar is drawn.
std::optional<std::string> recent_projects_menu(qui::Context& ctx, const std::vector<std::string>& recent) {
    qui::layout_row(ctx, {Unit(-std::max(recent_projects_width, 1))}, {Unit(Size_Id::Menu_Item_Height)}, false);
    qui::Font* font = ctx.style.font(qui::Font_Id::Font);
    i32 width = unit(ctx, 90);
    const i32 padding = 2 * ctx.style.size(Size_Id::Padding_X);
    i32 shown = 0;
    // Opening a project records it in this very list (an entry moves or is added, the oldest may go) and
    // replaces the project the rest of the bar draws, so the chosen path is only copied here.
    std::optional<std::string> chosen_path;
    for (auto it = recent.rbegin(); it != recent.rend() && shown < MENU_BAR_RECENT_PROJECTS; ++it, ++shown) {
        const std::string label = qio::path_basename(*it);
        if (font) width = std::max(width, qui::renderer::text_width(label, *font) + padding);
        qui::push_id(ctx, *it);
        const qui::Widget_Opts opts{Widget_Opt::No_Round_Corners, Widget_Opt::Hand_Cursor, Widget_Opt::No_Ellipses};
        const bool chosen = qui::menu_item(ctx, label, {}, {}, opts).has(Widget_Result::Submit);
        qui::pop_id(ctx);
        if (chosen) chosen_path = *it;
    }
    recent_projects_width = width;
    qui::menu_item_command(ctx, "open-project-palette", "More...", {}, ROW_OPTS);
    return chosen_path;
}

// The text a command's row shows at its right end: its first key stroke (empty without one).
std::string command_stroke(qui::Context& ctx, std::string_view command) {
    for (const qui::Shortcut_Item& item : ctx.io.shortcuts.registered)
        if (item.command == command) return qui::key_stroke_to_string(item.key_stroke);
    return {};
}

// File's column is 190 wide, or wider when a label and its key stroke would not fit side by side (the
// label in `Font_Bold` and the stroke in `Font` would otherwise overlap, as "Increment and Save" and its
// stroke do at 190).
i32 file_menu_width(qui::Context& ctx) {
    i32 width = unit(ctx, 190);
    qui::Font* bold = ctx.style.font(qui::Font_Id::Font_Bold);
    qui::Font* font = ctx.style.font(qui::Font_Id::Font);
    if (!bold || !font) return width;
    static constexpr std::pair<std::string_view, std::string_view> rows[] = {
        {"New Project", "project-new"},  {"Open Project...", "project-open"}, {"Save", "project-save"},
        {"Save As...", "project-save-as"}, {"Increment and Save", "project-increment-and-save"}, {"Quit", "quit"}};
    for (const auto& [label, command] : rows) {
        const std::string stroke = command_stroke(ctx, command);
        const i32 need = qui::renderer::text_width(label, *bold) + qui::renderer::text_width(stroke, *font) +
                         3 * ctx.style.size(Size_Id::Padding_X);
        width = std::max(width, need);
    }
    return width;
}

void file_menu(qui::Context& ctx, App& app, std::optional<std::string>& recent_chosen) {
    qui::layout_row(ctx, {Unit(-file_menu_width(ctx))}, {Unit(Size_Id::Menu_Item_Height)}, false);
    qui::menu_item_command(ctx, "project-new", "New Project", {}, ROW_OPTS);
    qui::menu_item_command(ctx, "project-open", "Open Project...", {}, ROW_OPTS);
    const std::vector<std::string>& recent = app.settings.recent_projects;
    if (!recent.empty() && qui::submenu_item(ctx, "Recent Projects...")) {
        recent_chosen = recent_projects_menu(ctx, recent);
        qui::end_popup(ctx, true);
    }
    qui::menu_separator(ctx);
    qui::menu_item_command(ctx, "project-save", "Save", {}, ROW_OPTS);
    qui::menu_item_command(ctx, "project-save-as", "Save As...", {}, ROW_OPTS);
    qui::menu_item_command(ctx, "project-increment-and-save", "Increment and Save", {}, ROW_OPTS);
    qui::menu_separator(ctx);
    qui::menu_item_command(ctx, "quit", "Quit", {}, ROW_OPTS);
}

std::string command_label(qui::Context& ctx, std::string_view command, std::string_view fallback) {
    std::string label = qui::get_command_label(ctx, command);
    return label.empty() ? std::string(fallback) : label;
}

void edit_menu(qui::Context& ctx, const Project* project) {
    menu_rows(ctx, 150);
    const i64 position = project ? project->undo.index : 0;
    const i64 count = project ? i64(project->undo.entries.size()) : 0;
    qui::menu_item_command(ctx, "undo", command_label(ctx, "undo", "Undo"), {},
                           position <= 0 ? DISABLED_ROW_OPTS : ROW_OPTS);
    qui::menu_item_command(ctx, "redo", command_label(ctx, "redo", "Redo"), {},
                           position >= count - 1 ? DISABLED_ROW_OPTS : ROW_OPTS);
    qui::menu_item_command(ctx, "delete", command_label(ctx, "delete", "Delete"), {}, ROW_OPTS);
    qui::menu_item_command(ctx, "cut", command_label(ctx, "cut", "Cut"), {}, ROW_OPTS);
    qui::menu_item_command(ctx, "copy", command_label(ctx, "copy", "Copy"), {}, ROW_OPTS);
    qui::menu_item_command(ctx, "paste", command_label(ctx, "paste", "Paste"), {}, ROW_OPTS);
}

std::string_view tick(bool on) { return on ? "check_button" : "blank"; }

void settings_menu(qui::Context& ctx, App& app) {
    menu_rows(ctx, 150);
    if (qui::menu_item(ctx, "Project Settings...", {}, {}, ROW_OPTS).has(Widget_Result::Submit))
        app.window_to_open = "Project Settings";
    if (qui::menu_item(ctx, "Preferences...", {}, {}, ROW_OPTS).has(Widget_Result::Submit))
        app.window_to_open = "Preferences";
    qui::menu_separator(ctx);
    if (qui::submenu_item(ctx, "Developer...")) {
        menu_rows(ctx, 150);
        qui::menu_item_command(ctx, "toggle-verbose-mode", "Verbose", tick(app.verbose_mode), ROW_OPTS);
        qui::menu_item_command(ctx, "toggle-hot-reload-mode", "Hot reload", tick(app.hot_reload_mode), ROW_OPTS);
        qui::end_popup(ctx, true);
    }
}

void help_menu(qui::Context& ctx, App& app, bool has_notes) {
    menu_rows(ctx, 150);
    link_item(ctx, WEBSITE_LABEL, WEBSITE_URL);
    link_item(ctx, "Documentation...", DOCUMENTATION_URL);
    const auto window_item = [&](std::string_view label, std::string_view window) {
        if (qui::menu_item(ctx, label, {}, {}, ROW_OPTS).has(Widget_Result::Submit))
            app.window_to_open = std::string(window);
    };
    window_item("Release Notes...", RELEASE_NOTES_WINDOW);
    if (has_notes) window_item("Project Notes...", PROJECT_NOTES_WINDOW);
    window_item("3rd Party Licenses...", LICENSES_WINDOW);
    window_item("About...", ABOUT_WINDOW);
}

// Starts the updater; the program ends only once it is on its way, otherwise it says so and keeps running.
void start_updater_and_quit(App& app) {
    if (start_updater(runtime_services().files)) {
        if (app.platform) app.platform->quit = true;
    } else {
        report_updater_failure(app);
    }
}

void update_notice(qui::Context& ctx, App& app, const Project* project) {
    qui::push_font(ctx, qui::Font_Id::Font, ctx.style.font(qui::Font_Id::Font_Bold));
    qui::push_color(ctx, Color_Id::Widget, ctx.style.color(Color_Id::Accent));
    const qui::Widget_Opts opts{Widget_Opt::Text_Align_Center, Widget_Opt::No_Ellipses, Widget_Opt::Hand_Cursor};
    const bool clicked = qui::button(ctx, "Update Available", {}, opts).has(Widget_Result::Submit);
    qui::pop_color(ctx);
    qui::pop_font(ctx);
    qui::tooltip(ctx, "Click to update Relvyn");
    if (!clicked) return;
    if (project && project_is_dirty(project)) show_unsaved_changes_prompt(run_updater_from_menu);
    else start_updater_and_quit(app);
}

void badge(qui::Context& ctx, Rect cell) {
    // All four corners rounded by `Corner_Radius`.
    qui::draw_widget_rect(ctx, cell, ctx.style.color(Color_Id::Node_Collider_Red));
    qui::draw_label(ctx, cell, "ALPHA", ctx.style.color(Color_Id::White), qui::Font_Id::Font_Bold,
                    qui::Widget_Opts{Widget_Opt::Text_Align_Center, Widget_Opt::No_Ellipses});
}

// The project's name over the bar, centred on the window, in the free part of the bar between the left
// group with the menus (`free.x`) and the right group: moved in when centring would put it over either,
// and shortened with "..." (the suffix last) when even the free part is too narrow for it.
void project_name(qui::Context& ctx, Rect strip, Rect free, const Project* project) {
    if (!project) return;
    const bool dirty = project_is_dirty(project);
    if (project->path.empty() && !dirty) return;
    const std::string base = project->path.empty() ? std::string("Untitled") : qio::path_basename(project->path);
    std::string_view name = base;
    std::string_view suffix = dirty ? std::string_view(" (Edited)") : std::string_view();
    qui::Font* font = ctx.style.font(qui::Font_Id::Font);
    if (!font) return;
    const i32 pad = ctx.style.size(Size_Id::Padding_X);
    const i32 width = ctx.io.window_size[0];
    const auto text_width = [&](std::string_view t) { return t.empty() ? 0 : qui::renderer::text_width(t, *font); };
    // The text's left edge: a label's rect starts a padding before its text.
    const i32 free_left = free.x, free_right = free.x + free.w;
    const i32 whole = text_width(name) + text_width(suffix);
    i32 left = (width - text_width(name)) / 2 + pad;
    left = std::max(std::min(left, free_right - whole), free_left);
    const i32 room = std::max(0, free_right - left);
    if (whole > room) {
        // The name gives way first, then the suffix; what cannot show even as "..." is left out.
        name = qui::common::truncate_string(*font, name, std::max(0, room - text_width(suffix)));
        if (text_width(name) + text_width(suffix) > room) suffix = {};
        if (text_width(name) > room) return;
    }
    const i32 drawn = text_width(name);
    qui::draw_label(ctx, {left - pad, strip.y, drawn + 2 * pad, strip.h}, name, ctx.style.color(Color_Id::Text_Dim),
                    qui::Font_Id::Font, Widget_Opt::No_Ellipses);
    if (!suffix.empty())
        qui::draw_label(ctx, {left + drawn - pad, strip.y, text_width(suffix) + 2 * pad, strip.h}, suffix,
                        ctx.style.color(Color_Id::Dimmer), qui::Font_Id::Font, Widget_Opt::No_Ellipses);
}

}  // namespace

void menu_bar_item(qui::Context& ctx, Menu_Bar_State& state, std::string_view title) {
    qui::push_color(ctx, Color_Id::Widget, ctx.style.color(Color_Id::Background));
    const std::string_view labels[] = {title};
    qui::layout_fit_labels(ctx, labels, false, 0);
    if (qui::dropdown_button(ctx, title, {}, false).has(Widget_Result::Submit))
        qui::toggle_popup(ctx, dropdown_name(title));
    if (ctx.hover_id != 0 && ctx.hover_id == ctx.last_id) state.hovered_title = std::string(title);
    state.titles.emplace_back(title);
    qui::pop_color(ctx);
}

bool menu_bar_icon_button(qui::Context& ctx, std::string_view icon, qui::Color_Id hover_color) {
    const std::string id = "##" + std::string(icon);
    Rect cell = qui::layout_next(ctx);
    const i32 pad = ctx.style.size(Size_Id::Padding_Y);
    cell.y -= pad;
    cell.h += 2 * pad;
    qui::layout_queue_rect(ctx, cell);
    const qui::Widget_Opts opts{Widget_Opt::Text_Align_Center, Widget_Opt::No_Frame, Widget_Opt::Hand_Cursor};
    const Widget_Result result = qui::button(ctx, id, {}, opts);
    const u64 widget = ctx.last_id;
    const bool lit = ctx.hover_id == widget || ctx.active_id == widget;
    if (lit) qui::draw_rect(ctx, cell, ctx.style.color(hover_color));
    const i32 size = std::min(cell.w, cell.h);
    const Rect icon_rect{cell.x + (cell.w - size) / 2, cell.y + (cell.h - size) / 2, size, size};
    qui::draw_icon(ctx, icon_rect, icon, ctx.style.color(lit ? Color_Id::Text : Color_Id::Text_Dim));
    return result.has(Widget_Result::Submit);
}

void run_updater_from_menu() { start_updater_and_quit(application()); }

void ui_menu_bar_dropdown_items(qui::Context& ctx) {
    App& app = application();
    Project* project = current_project();
    const Rect strip = qui::layout_next(ctx, false);
    const bool over_strip = qui::mouse_over(ctx, strip);
    const bool draggable = ctx.hover_id == 0 && over_strip;
    // The strip is the drag handle except where its widgets are; the hit test checks a press's own point
    // against these, since the pointer may have moved between this frame and the press.
    std::vector<Rect> holes;
    const auto hole = [&] { holes.push_back(ctx.last_rect); };
    // A recent project chosen in the File menu, opened at the end: the bar draws `project` until then.
    std::optional<std::string> recent_chosen;

    const i32 pad_y = ctx.style.size(Size_Id::Padding_Y);
    const Rect inset{strip.x, strip.y + pad_y, strip.w, std::max(0, strip.h - 2 * pad_y)};
    qui::push_layout(ctx, inset, {0, 0});
    Bar_Area area{inset};
    const i32 spacing = ctx.style.size(Size_Id::Spacing_X);

    // Left group.
    area.left(ctx.style.size(Size_Id::Padding_X), 0);
    const Rect logo = area.left(unit(ctx, 26), spacing);
    qui::draw_widget_icon(ctx, 0, logo, "logo");
    qui::layout_queue_rect(ctx, area.left(unit(ctx, 26), 0));
    bool toggle_home =
        qui::button(ctx, "##home", "home",
                    qui::Widget_Opts{Widget_Opt::No_Highlight, Widget_Opt::No_Frame, Widget_Opt::Hand_Cursor})
            .has(Widget_Result::Submit);
    hole();

    const bool has_notes = project && !project->settings.notes_text.empty();
    // Where the menu titles end: the project's name keeps clear of them.
    i32 titles_right = area.r.x;
    if (app.show_home_screen) {
        area.left(spacing, 0);
        qui::layout_queue_rect(ctx, area.left(unit(ctx, 122), 0));
        if (qui::button(ctx, "Return to Project", "back", qui::Widget_Opts{Widget_Opt::No_Ellipses, Widget_Opt::Hand_Cursor})
                .has(Widget_Result::Submit))
            toggle_home = true;
        hole();
    } else {
        // Menus: the titles follow each other without gaps.
        qui::push_size(ctx, Size_Id::Spacing_X, Unit(0));
        qui::push_layout(ctx, area.r, {0, 0});
        Menu_Bar_State state;
        const auto menu = [&](std::string_view title, auto&& draw) {
            menu_bar_item(ctx, state, title);
            hole();
            titles_right = std::max(titles_right, ctx.last_rect.x + ctx.last_rect.w);
            const bool open = qui::begin_dropdown_popup(ctx, dropdown_name(title));
            if (open) draw();
            qui::end_popup(ctx, open);
        };
        menu("File", [&] { file_menu(ctx, app, recent_chosen); });
        menu("Edit", [&] { edit_menu(ctx, project); });
        menu("Settings", [&] { settings_menu(ctx, app); });
        menu("Help", [&] { help_menu(ctx, app, has_notes); });
        qui::pop_layout(ctx);
        // Roll-over: with one dropdown open, the hovered title's opens in its place without a click.
        if (!state.hovered_title.empty() && !popup_open(ctx, dropdown_name(state.hovered_title))) {
            const bool any_open = std::any_of(state.titles.begin(), state.titles.end(), [&](const std::string& t) {
                return popup_open(ctx, dropdown_name(t));
            });
            if (any_open) {
                for (const std::string& t : state.titles) close_popup(ctx, dropdown_name(t));
                qui::open_popup(ctx, dropdown_name(state.hovered_title));
            }
        }
        qui::pop_size(ctx);
    }

    // Right group, from the right edge inwards.
    qui::layout_queue_rect(ctx, area.right(unit(ctx, 48), 0));
    if (menu_bar_icon_button(ctx, "close", Color_Id::Error)) qui::perform_shortcut(ctx, "quit");
    hole();
    const bool maximized = app.platform && app.platform->maximized;
    qui::layout_queue_rect(ctx, area.right(unit(ctx, 48), 0));
    if (menu_bar_icon_button(ctx, maximized ? "restore" : "maximize", Color_Id::Background4) && app.platform &&
        app.platform->window) {
        if (maximized) qui::sdl::sdl_calls.restore_window(app.platform->window);
        else qui::sdl::sdl_calls.maximize_window(app.platform->window);
    }
    hole();
    qui::layout_queue_rect(ctx, area.right(unit(ctx, 48), spacing));
    if (menu_bar_icon_button(ctx, "minimize", Color_Id::Background4) && app.platform && app.platform->window)
        qui::sdl::sdl_calls.minimize_window(app.platform->window);
    hole();
    badge(ctx, area.right(unit(ctx, 50), spacing));
    if (app.update_available) {
        const Rect notice = area.right(unit(ctx, 110), spacing);
        qui::layout_queue_rect(ctx, notice);
        update_notice(ctx, app, project);
        holes.push_back(notice);  // after the notice's tooltip, `last_rect` may be the tooltip's
    }
    if (has_notes) {
        qui::layout_queue_rect(ctx, area.right(unit(ctx, 32), spacing));
        const qui::Widget_Opts opts{Widget_Opt::Text_Align_Center, Widget_Opt::No_Highlight, Widget_Opt::No_Frame,
                                    Widget_Opt::No_Ellipses, Widget_Opt::Hand_Cursor};
        if (qui::button(ctx, "###project_notes", "notes", opts).has(Widget_Result::Submit))
            app.window_to_open = std::string(PROJECT_NOTES_WINDOW);
        hole();
    }

    const i32 free_left = std::max(area.r.x, titles_right + spacing);
    project_name(ctx, strip, {free_left, strip.y, std::max(0, area.r.x + area.r.w - free_left), strip.h}, project);
    if (app.platform) {
        app.platform->title_draggable = draggable;
        app.platform->title_area = strip;
        app.platform->title_area_holes = std::move(holes);
    }
    if (toggle_home) app.show_home_screen = !app.show_home_screen;
    qui::pop_layout(ctx);
    if (recent_chosen) open_project(*recent_chosen);
}

}  // namespace relvyn
