// The information windows: licences, release notes, project notes and About.
#include "relvyn/ui/windows/information_windows.h"

#include <sys/stat.h>

#include <string>

#include "core/log.h"
#include "qui/button.h"
#include "qui/context.h"
#include "qui/draw.h"
#include "qui/formatted_text.h"
#include "qui/icons.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/qprofiler/qprofiler.h"
#include "qui/style.h"
#include "qui/window.h"
#include "relvyn/app/shell.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/main.h"

namespace relvyn {

using qui::Color_Id;
using qui::Font_Id;
using qui::Rect;
using qui::Size_Id;
using qui::Unit;
using qui::Widget_Opt;

namespace {

// The included file is the initialiser itself, so it has to expand to string literals and nothing
// else. The semicolon stands on a line of its own because an include directive takes up its whole
// line. The literals have static storage, which keeps the view valid for the whole run.
constexpr std::string_view licence_text =
#include "relvyn/ui/windows/licence_notices.inc"
    ;

// A raw literal: quotes, backslashes and line breaks reach markdown_text as typed, and the text
// ends at the first closing parenthesis followed by a double quote, so that pair cannot occur
// inside a note. The first heading starts right after the opening parenthesis; a line break there
// would put an empty line at the top.
constexpr std::string_view release_notes = R"(# 0.1.3-alpha
- Viewport and timeline panels get their headers: fit, zoom, drag and fullscreen buttons
- The viewport can be saved as a numbered PNG sequence, one image per 1/60 s
  - Length, step time, output folder and file name pattern with #### for the frame number
  - A failed write stops the export and says so in the status line
- The window follows the pointer before the first click on every X server
- Project notes open in a window of their own, with links to other projects

# 0.1.2-alpha
- Timeline with keyframes, loop region, autokey and frame or second units
- Palettes for commands, parameters and recent projects
- Panel layouts can be dragged apart, stored and restored at the next start
- Preferences for the UI scale, the render quality and the key strokes
  - Every command can be bound to a key stroke of your own

# 0.1.1-alpha
- Mesh export as OBJ, FBX and Alembic, with the terrain's normals and UVs
- Heightmap export as PNG, EXR and RAW in 8, 16 and 32 bits
- Recovery file: unsaved work is offered again after a crash
- Faster node previews on large graphs

# 0.1.0-alpha
Relvyn generates landscapes in real time: a graph of heightmap and mask nodes runs on the GPU while you edit it, and the 3D view shows the result at once.

This is the first public build. Expect rough edges, and keep copies of the projects you care about.

- Node graph with noise, erosion, terrace, blend and mask nodes
- 3D viewport with orbit and fly cameras, water and shadows
- Parameter panel with curves, gradients and colour pickers
- Projects saved as single .relvyn files
)";

// ui_project_notes_window hands the whole list to the markdown text as the permitted set, so a
// name added here can at once be performed from the notes of whatever project is open.
constexpr std::string_view notes_link_commands[] = {
    "open-preferences",
    "open-project-settings",
    "open-command-palette",
    "open-parameter-palette",
    "open-project-palette",
    "show-onboarding",
    "toggle-floating-viewport",
    "toggle-fullscreen-under-mouse",
    "toggle-fullscreen-viewport",
    "toggle-fullscreen-graph",
    "toggle-fullscreen-timeline",
    "toggle-fullscreen-node-details",
    "toggle-node-graph-tree",
    "toggle-curve-editor",
    "toggle-viewport-bounding-box",
    "toggle-viewport-unlit-mode",
    "toggle-viewport-stats",
    "toggle-viewport-backplates",
    "toggle-viewport-manipulators",
    "toggle-final-preview",
};

// Turns a length in UI units into whole pixels, with halves rounded away from zero: 550 units at a
// scale of 1.25 are 687.5 and become 688.
i32 scaled(const qui::Context& ctx, f64 units) { return i32(qui::round_half_away(units * ctx.style.scale)); }

// A scrollable panel over the next cell in `Background3`, framed in the same colour; `draw` fills it.
template <class Draw>
void text_panel(qui::Context& ctx, std::string_view panel_name, qui::Widget_Opts opts, Draw draw) {
    // The cell is taken from the caller's layout before the panel opens, since it serves twice: as
    // the panel's rectangle and, after end_panel, for the frame drawn over the content. The
    // background colour is replaced only while the panel is opened, so what `draw` puts inside
    // sees the usual one. `draw` runs exactly once, before this function returns, which is why
    // callers may capture their locals by reference and read results from them afterwards.
    const Rect cell = qui::layout_next(ctx);
    qui::push_color(ctx, Color_Id::Background, ctx.style.color(Color_Id::Background3));
    const u64 id = qui::get_id(ctx, panel_name);
    qui::begin_panel_raw(ctx, qui::get_panel_by_id(ctx, id), id, cell, opts);
    qui::pop_color(ctx);
    draw();
    qui::end_panel(ctx);
    qui::draw_box(ctx, cell, ctx.style.color(Color_Id::Background3));
}

// stat follows symbolic links, so a link that leads to a regular file passes, while a missing
// path, a folder, a device or a failed stat gives false.
bool is_regular_file(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string_view licence_notices_text() { return licence_text; }
std::string_view release_notes_text() { return release_notes; }
std::span<const std::string_view> project_notes_link_commands() { return notes_link_commands; }

// The profiler scope is opened and closed outside the window test, so the pair stays balanced on
// frames when the window is closed. end_window is called only after begin_window returned true;
// the other windows here keep to the same pattern.
void ui_3rd_party_licenses_window(qui::Context& ctx) {
    qui::qprofiler::profile_scope_begin("UI: Licenses");
    if (qui::begin_window(ctx, LICENSES_WINDOW, {0, 0, scaled(ctx, 700), scaled(ctx, 600)},
                          {Widget_Opt::Closed, Widget_Opt::Resizable})) {
        qui::layout_row(ctx, {Unit(0)}, {Unit(0)}, true);
        text_panel(ctx, "#licenses_body", Widget_Opt::No_Round_Corners, [&] {
            // The text is drawn through the plain font slot, so the slot is pointed at the
            // monospaced font for this one label. Push and pop both sit inside the lambda, which
            // leaves the font stack as text_panel found it.
            qui::push_font(ctx, Font_Id::Font, ctx.style.font(Font_Id::Font_Mono));
            qui::label_wrapped(ctx, licence_text);
            qui::pop_font(ctx);
        });
        qui::end_window(ctx);
    }
    qui::qprofiler::profile_scope_end("UI: Licenses");
}

void ui_release_notes_window(qui::Context& ctx) {
    qui::qprofiler::profile_scope_begin("UI: Release Notes");
    // The rectangle is empty because the size comes from the content: the row below, with columns
    // of 53, 10 and 600 units and a height of 600, decides how large the window gets.
    if (qui::begin_window(ctx, RELEASE_NOTES_WINDOW, {0, 0, 0, 0}, {Widget_Opt::Closed, Widget_Opt::Size_To_Content})) {
        qui::layout_row(ctx, {Unit(53), Unit(10), Unit(600)}, {Unit(600)}, true);
        // The logo column.
        qui::push_layout(ctx, qui::layout_next(ctx), {0, 0});
        qui::layout_row(ctx, {Unit(0)}, {Unit(58)}, true);
        const Rect logo = qui::layout_next(ctx);
        qui::draw_widget_icon(ctx, 0, logo, "release_notes_logo", Widget_Opt::No_Interact);
        qui::pop_layout(ctx);
        // The 10 unit column has to be consumed although nothing is drawn in it; otherwise the
        // next push_layout would squeeze the notes into it.
        qui::layout_next(ctx);  // the gap
        // The notice and the notes.
        qui::push_layout(ctx, qui::layout_next(ctx), {0, 0});
        qui::layout_row(ctx, {Unit(20), Unit(0)}, {Unit(Size_Id::Height)}, true);
        qui::draw_widget_icon(ctx, 0, qui::layout_next(ctx), "attention_color", Widget_Opt::No_Interact);
        qui::label_wrapped(ctx, "WIP version, does not reflect the quality and features of the final product.",
                           Font_Id::Font2_Bold);
        // From here the nested layout has a single column, and the notes panel takes the height
        // that the notice row leaves of the 600 units.
        qui::layout_row(ctx, {Unit(0)}, {Unit(0)}, true);
        text_panel(ctx, "#release_notes_body", Widget_Opt::No_Round_Corners,
                   [&] { qui::markdown_text(ctx, release_notes); });
        qui::pop_layout(ctx);
        qui::end_window(ctx);
    }
    qui::qprofiler::profile_scope_end("UI: Release Notes");
}

void ui_project_notes_window(qui::Context& ctx) {
    qui::qprofiler::profile_scope_begin("UI: Project Notes");
    if (qui::begin_window(ctx, PROJECT_NOTES_WINDOW, {0, 0, scaled(ctx, 550), scaled(ctx, 550)},
                          {Widget_Opt::Closed, Widget_Opt::Resizable})) {
        qui::layout_row(ctx, {Unit(0)}, {Unit(0)}, true);
        // Declared outside the lambda so that the click outlives the panel. The project is opened
        // only after end_window, when the panel is closed and the current project's notes are no
        // longer being read.
        std::string clicked;
        text_panel(ctx, "#text-panel", {}, [&] {
            // Without a project the lambda leaves before push_size, so the size stack stays
            // balanced, the panel is drawn empty and `clicked` stays empty.
            const Project* project = current_project();
            if (!project) return;
            qui::push_size(ctx, Size_Id::Spacing_Y, Unit(4));
            // Notes come with project files: their "shortcut://" links may only open windows and change views.
            clicked = qui::markdown_text(ctx, project->settings.notes_text,
                                         qui::Link_Commands::only(project_notes_link_commands()));
            qui::pop_size(ctx);
        });
        qui::end_window(ctx);
        // An empty string means that no project was asked for in this frame. A path that fails the
        // test below is only logged, and the current project stays open.
        if (!clicked.empty()) {
            // Only an existing regular file is opened: a link from a project file must not reach a device or
            // a folder.
            if (is_regular_file(clicked)) {
                open_project(clicked);
            } else {
                core::log_error("The linked project '{}' is not a file", clicked);
            }
        }
    }
    qui::qprofiler::profile_scope_end("UI: Project Notes");
}

void ui_about_window(qui::Context& ctx) {
    qui::qprofiler::profile_scope_begin("UI: About Window");
    if (qui::begin_window(ctx, ABOUT_WINDOW, {0, 0, 0, 0}, {Widget_Opt::Closed, Widget_Opt::Size_To_Content})) {
        qui::push_size(ctx, Size_Id::Spacing_Y, Unit(16));
        qui::layout_row(ctx, {Unit(350), Unit(80)}, {Unit(40)}, true);
        // The heading cell is moved 8 units to the left and queued again, so the label takes the
        // shifted rectangle instead of the next cell. That next cell, 80 units wide, remains for
        // the version.
        Rect heading = qui::layout_next(ctx);
        heading.x -= scaled(ctx, 8);
        qui::layout_queue_rect(ctx, heading);
        qui::push_font(ctx, Font_Id::Font, ctx.style.font(Font_Id::Font_Large_Bold));
        qui::label(ctx, "Relvyn\u2122", "logo");
        qui::pop_font(ctx);
        const std::string version = "v" + status_bar_version();
        qui::draw_label(ctx, qui::layout_next(ctx), version, ctx.style.color(Color_Id::Text_Dim), Font_Id::Font_Small,
                        Widget_Opt::Text_Align_Right);
        qui::layout_row(ctx, {Unit(0)}, {Unit(Size_Id::Height)}, true);
        qui::label_wrapped(ctx, "Real-time landscape generator.", Font_Id::Font2_Bold);
        qui::push_color(ctx, Color_Id::Text, ctx.style.color(Color_Id::Text_Dim));
        qui::label_wrapped(ctx, "Relvyn can instantly simulate, render, and export heightmaps, albedo, roughness and more.",
                           Font_Id::Font2);
        qui::pop_color(ctx);
        qui::layout_row(ctx, {Unit(0), Unit(124)}, {Unit(33)}, true);
        // Uses up the stretching first column, which pushes the 124 unit button to the right edge.
        qui::layout_next(ctx);
        // Both the regular and the bold slot are pointed at the same font, so the button's caption
        // gets it whichever of the two it is drawn with. Each push has its own pop below.
        qui::push_font(ctx, Font_Id::Font, ctx.style.font(Font_Id::Font2_Bold));
        qui::push_font(ctx, Font_Id::Font_Bold, ctx.style.font(Font_Id::Font2_Bold));
        qui::push_color(ctx, Color_Id::Widget, ctx.style.color(Color_Id::Accent));
        const bool close = qui::button(ctx, "Close", {}, {Widget_Opt::Text_Align_Center, Widget_Opt::Hand_Cursor})
                               .has(qui::Widget_Result::Click);
        qui::pop_color(ctx);
        qui::pop_font(ctx);
        qui::pop_font(ctx);
        qui::pop_size(ctx);
        // The About window is on top of the window stack only until end_window, so the flag must
        // be cleared before that call. All style pushes are undone by then, and end_window still
        // runs in the frame of the click because begin_window returned true.
        if (close && !ctx.window_stack.empty()) ctx.window_stack.back()->open = false;
        qui::end_window(ctx);
    }
    qui::qprofiler::profile_scope_end("UI: About Window");
}

void information_windows(qui::Context& ctx) {
    ui_3rd_party_licenses_window(ctx);
    ui_release_notes_window(ctx);
    ui_project_notes_window(ctx);
    ui_about_window(ctx);
}

}  // namespace relvyn
