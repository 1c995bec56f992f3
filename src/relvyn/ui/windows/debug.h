#pragma once
// The debug panel: the developer's column beside the main window's content while debug mode is on (the
// right cell of "#debug_split"). Nine collapsible sections of live figures (UI, Fonts, Project,
// Scheduler, Timers, Undo/Redo, Graph, Profiler, Filesystem) and two controls that change the running
// program: the worker-thread count and the profiler's Paused and Event Recording flags. Which sections
// are open is kept in "exe://.debug_ui" by the toolkit's debug panel package (qui/debug_panel.h), whose
// rows, headers and `human_size_bytes` this panel draws with. Main thread only.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace qui {
struct Context;
}
namespace qui::qprofiler {
struct Profiler_Global_State;
}
namespace qts {
struct Context;
struct Task_Statistics;
}
namespace qri {
struct Context;
}
namespace qio {
struct Context;
struct Mount_Info;
}

namespace relvyn {

struct Project;

// The section titles in drawing order; section i keeps its open flag in byte i of "exe://.debug_ui".
inline constexpr std::string_view DEBUG_SECTIONS[] = {"UI",        "Fonts",  "Project",  "Scheduler", "Timers",
                                                      "Undo/Redo", "Graph",  "Profiler", "Filesystem"};
inline constexpr i64 DEBUG_SECTION_COUNT = 9;

// Where the panel's figures come from. A missing source leaves its section's rows out (the header
// stays, so the sections keep their places in the open-flags file).
struct Debug_Panel_Sources {
    qts::Context* tasks = nullptr;
    qri::Context* qri_ctx = nullptr;
    qio::Context* files = nullptr;
    Project* project = nullptr;
    qui::qprofiler::Profiler_Global_State* profiler = nullptr;
};
// The running program's: its task system, render interface, file system, current project and profiler.
Debug_Panel_Sources application_debug_sources();

// One label/value row, its value formatted as the panel shows it.
struct Debug_Row {
    std::string label;
    std::string value;
    friend bool operator==(const Debug_Row&, const Debug_Row&) = default;
};
using Debug_Rows = std::vector<Debug_Row>;

// The rows of the sections, from their figures. `last_time` is the UI time at the end of the panel's
// previous frame (0 on its first). A missing project gives no rows.
Debug_Rows debug_ui_rows(const qui::Context& ctx, f64 last_time);
Debug_Rows debug_font_rows(const qui::Context& ctx);
Debug_Rows debug_project_rows(const Project* project);
Debug_Rows debug_worker_rows(const qts::Task_Statistics& stats);  // "Tasks" first, then one row per worker
Debug_Rows debug_timer_rows(qri::Context* qri_ctx);
Debug_Rows debug_undo_rows(const Project* project);
Debug_Rows debug_graph_rows(const Project* project);
Debug_Rows debug_profiler_pool_rows(const qui::qprofiler::Profiler_Global_State& profiler);
Debug_Rows debug_mount_rows(const qio::Mount_Info& mount);

// The panel in the next layout cell of the calling panel, on the program's sources.
void ui_debug(qui::Context& ctx);
void ui_debug(qui::Context& ctx, const Debug_Panel_Sources& sources);

// The worker count the "#threads" value asks for: rounded to the nearest integer, halves away from zero.
i64 debug_thread_request(f64 value);

// The mean fill of the font atlases in [0, 1]: per atlas with glyph lines, the last line's top over the
// atlas height plus its used area over the atlas area; atlases without lines add 0; the sum is divided
// by the number of atlases (0 / 0 with none).
f64 font_atlas_fill(const qui::Context& ctx);

// The profiler flags byte after the two checkboxes: the old byte with the bits whose box changed
// flipped (Paused is bit 2, Event Recording bit 1).
u8 debug_profiler_flags(u8 old, bool paused, bool recording);

}  // namespace relvyn
