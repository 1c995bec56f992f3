// The debug panel's nine sections.
#include "relvyn/ui/windows/debug.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/context.h"
#include "core/format.h"
#include "graph/graph.h"
#include "qio/qio.h"
#include "qri/context.h"
#include "qri/timer.h"
#include "qts/qts.h"
#include "qui/context.h"
#include "qui/debug_panel.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/number_drag.h"
#include "qui/qprofiler/qprofiler.h"
#include "qui/renderer/font.h"
#include "qui/style.h"
#include "qui/window.h"
#include "relvyn/app/app.h"
#include "relvyn/project/project.h"

namespace relvyn {

namespace {

// printf into a string (the rows' formats are the panel's own).
std::string text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string text(const char* format, ...) {
    char small[256];
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string out;
    if (n >= 0 && usize(n) < sizeof small) {
        out.assign(small, usize(n));
    } else if (n > 0) {
        out.resize(usize(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, again);
        out.resize(usize(n));
    }
    va_end(again);
    return out;
}

void draw_rows(qui::Context& ctx, const Debug_Rows& rows) {
    for (const Debug_Row& row : rows) qui::panel_value_row(ctx, row.label, "%s", row.value.c_str());
}

// The text in the next cell, in Text_Dim.
void dim_label(qui::Context& ctx, std::string_view label) {
    qui::push_color(ctx, qui::Color_Id::Text, ctx.style.color(qui::Color_Id::Text_Dim));
    qui::icon_label_list(ctx, label, {});
    qui::pop_color(ctx);
}

const qui::renderer::Font_Library* font_library(const qui::Context& ctx) {
    const qui::renderer::Font* first = ctx.style.fonts[0];
    return first ? first->library : nullptr;
}

void scheduler_section(qui::Context& ctx, qts::Context* tasks) {
    if (!tasks) return;
    // 1. The requested worker count, created with the task system's count.
    auto [threads, found] = qui::get_state_object_by_id<f64>(ctx, qui::get_id(ctx, "#threads"));
    if (!found) {
        tasks->mutex.lock();
        *threads = f64(tasks->threads.count);
        tasks->mutex.unlock();
    }
    qui::layout_row(ctx, {qui::Unit(120), qui::Unit(0)}, {}, true);
    dim_label(ctx, "Threads");
    qui::number_drag(ctx, "#threads", threads, "", 1, 128, 1, "%.0f");

    // 2. to 4. The workers' figures of their last loop pass (taking them starts the next measurement).
    const Debug_Rows rows = debug_worker_rows(qts::statistics(*tasks, core::context().temp_allocator));
    draw_rows(ctx, {rows.begin(), rows.begin() + 1});
    qui::panel_divider(ctx);
    draw_rows(ctx, {rows.begin() + 1, rows.end()});

    // 5. Every open frame, changed or not.
    qts::resize(*tasks, debug_thread_request(*threads));
}

void profiler_section(qui::Context& ctx, qui::qprofiler::Profiler_Global_State* profiler) {
    if (!profiler) return;
    draw_rows(ctx, debug_profiler_pool_rows(*profiler));
    // The flags byte is shared with every recording thread: read plainly, replaced in one exchange.
    const u8 old = profiler->flags.load(std::memory_order_relaxed);
    bool paused = old & qui::qprofiler::Paused;
    bool recording = old & qui::qprofiler::Event_Recording;
    qui::panel_checkbox(ctx, "Paused", &paused);
    qui::panel_checkbox(ctx, "Event Recording", &recording);
    const u8 next = debug_profiler_flags(old, paused, recording);
    if (next != old) profiler->flags.exchange(next);
}

void filesystem_section(qui::Context& ctx, qio::Context* files) {
    if (!files) return;
    qui::layout_row(ctx, {qui::Unit(0)}, {}, true);
    dim_label(ctx, "Dialog Providers");
    const qio::Dialog_Provider_Names providers = qio::dialog_providers(files);
    for (usize i = 0; i < providers.names.size(); ++i) {
        const bool in_use = i64(i) == providers.current;
        if (in_use) qui::push_color(ctx, qui::Color_Id::Text, ctx.style.color(qui::Color_Id::Text_Highlight));
        const std::string name(providers.names[i]);
        qui::panel_value_row(ctx, "", "%s", name.c_str());
        if (in_use) qui::pop_color(ctx);
    }
    const std::vector<qio::Mount_Info> mounts = qio::mounts(files);
    for (usize i = 0; i < mounts.size(); ++i) {
        if (i > 0) qui::panel_divider(ctx);
        draw_rows(ctx, debug_mount_rows(mounts[i]));
    }
}

}  // namespace

Debug_Rows debug_ui_rows(const qui::Context& ctx, f64 last_time) {
    const f64 dt = ctx.current_time - last_time;
    const i64 used = ctx.arena.offset;
    const f32 percent = f32(used) * 100.0f / 10485760.0f;  // of 10 MiB, in 32-bit float
    return {
        {"FPS", text("%.1f fps (%.1f ms)", 1.0 / dt, dt * 1000.0)},
        {"Current Frame", text("%lld", (long long)ctx.current_frame)},
        {"Arena Usage", text("%lld KiB (%.2f%%)", (long long)(used / 1024), f64(percent))},
        {"Window Count", text("%zu", ctx.window_state.size())},
        {"Panel Count", text("%zu", ctx.panel_state.size())},
        {"Basic State Count", text("%zu", ctx.basic_state.size())},
        {"Active Id", text("%llx", (unsigned long long)ctx.active_id)},
        {"Hover Id", text("%llx", (unsigned long long)ctx.hover_id)},
    };
}

Debug_Rows debug_font_rows(const qui::Context& ctx) {
    const qui::renderer::Font_Library* library = font_library(ctx);
    usize fonts = 0, atlases = 0;
    f64 bytes = 0;
    if (library) {
        fonts = library->fonts.size();
        atlases = library->atlases.size();
        for (const qui::renderer::Font_Atlas* atlas : library->atlases) bytes += f64(atlas->bitmap.data.size());
    }
    return {
        {"Fonts", text("%zu", fonts)},
        {"Atlases", text("%zu", atlases)},
        {"Atlas Memory", text("%.3f MiB", bytes / 1048576.0)},
        {"Atlas Usage", text("%.3f %%", 100.0 * font_atlas_fill(ctx))},
    };
}

Debug_Rows debug_project_rows(const Project* project) {
    if (!project) return {};
    const f64* loop = project->settings.loop_region;
    return {
        {"Dirty:", project_is_dirty(project) ? "true" : "false"},
        {"Current State Index:", text("%lld", (long long)project->version)},
        {"Clean State Index:", text("%lld", (long long)project->saved_version)},
        {"Filename", project->path},
        {"Play Position", core::format_float(project->time)},
        {"Loop Region", "[" + core::format_float(loop[0]) + ", " + core::format_float(loop[1]) + "]"},
    };
}

Debug_Rows debug_worker_rows(const qts::Task_Statistics& stats) {
    Debug_Rows rows{{"Tasks", text("%lld", (long long)stats.queued)}};
    for (usize i = 0; i < stats.workers.size(); ++i) {
        const qts::Worker_Statistics& w = stats.workers[i];
        rows.push_back({text("% 2d:", int(i)), text("%.1f%% (%s)", w.usage, w.idle ? "idle" : "running")});
    }
    return rows;
}

Debug_Rows debug_timer_rows(qri::Context* qri_ctx) {
    Debug_Rows rows;
    if (!qri_ctx) return rows;
    for (const qri::Timer* timer : qri::timers(qri_ctx))
        rows.push_back({timer->label ? timer->label->content : std::string(), core::format_float(timer->average) + " ms"});
    return rows;
}

Debug_Rows debug_undo_rows(const Project* project) {
    if (!project) return {};
    const undo::Undo_Context& store = project->undo;
    const i64 total = i64(store.entries.size());
    return {
        {"Memory Usage", text("%.3f KiB", f64(store.memory_usage) / 1024.0)},
        {"Undo States", text("%lld", (long long)store.index)},
        {"Redo States", text("%lld", (long long)(total - store.index - 1))},
        {"Total States", text("%lld", (long long)total)},
        {"Max States", text("%lld", (long long)(store.max_history + 1))},
    };
}

Debug_Rows debug_graph_rows(const Project* project) {
    if (!project || !project->graph) return {};
    const graph::Graph_Context* g = project->graph;
    usize links = 0;
    for (const graph::Node* node : g->nodes)
        for (const graph::Output_Pin* pin : node->outputs) links += pin->links.size();
    return {
        {"Node Count", text("%zu", g->nodes.size())},
        {"Link Count", text("%zu", links)},
        {"Active Node", text("%llu", (unsigned long long)g->active_node_id)},
    };
}

Debug_Rows debug_profiler_pool_rows(const qui::qprofiler::Profiler_Global_State& profiler) {
    const qui::qprofiler::Dynamic_Pool& pool = profiler.pool;
    const f64 reserved =
        f64((pool.used_block_count + pool.unused_block_count) * pool.block_size + pool.out_band_size) / 1024.0;
    return {
        {"Pool: Total Memory Reserved", text("%.3f KiB", reserved)},
        {"Pool: Used Blocks", text("%lld", (long long)pool.used_block_count)},
        {"Pool: Unused Blocks", text("%lld", (long long)pool.unused_block_count)},
        {"Pool: Out Band", text("%lld", (long long)pool.out_band_count)},
    };
}

Debug_Rows debug_mount_rows(const qio::Mount_Info& m) {
    return {
        {"Mount", m.label},
        {"Total Files", text("%llu", (unsigned long long)m.statistics.total_files)},
        {"Opened Files", text("%llu", (unsigned long long)m.statistics.opened_files)},
        {"Reads", std::string(qui::human_size_bytes(m.statistics.rd_bytes))},
        {"Writes", std::string(qui::human_size_bytes(m.statistics.wr_bytes))},
    };
}

i64 debug_thread_request(f64 value) { return i64(std::round(value)); }

f64 font_atlas_fill(const qui::Context& ctx) {
    const qui::renderer::Font_Library* library = font_library(ctx);
    const usize count = library ? library->atlases.size() : 0;
    f64 sum = 0;
    for (usize i = 0; i < count; ++i) {
        const qui::renderer::Font_Atlas* atlas = library->atlases[i];
        if (atlas->lines.empty()) continue;
        const qui::renderer::Font_Line* line = atlas->lines.back();
        const f64 w = f64(atlas->bitmap.width), h = f64(atlas->bitmap.height);
        sum += f64(line->y) / h + (f64(line->x) * f64(line->height)) / (w * h);
    }
    return sum / f64(count);
}

u8 debug_profiler_flags(u8 old, bool paused, bool recording) {
    u8 changed = 0;
    if (paused != bool(old & qui::qprofiler::Paused)) changed |= qui::qprofiler::Paused;
    if (recording != bool(old & qui::qprofiler::Event_Recording)) changed |= qui::qprofiler::Event_Recording;
    return u8(old ^ changed);
}

Debug_Panel_Sources application_debug_sources() {
    App& app = application();
    Debug_Panel_Sources s;
    s.tasks = &runtime_services().tasks;
    s.qri_ctx = app.qri_ctx;
    s.files = runtime_services().files;
    s.project = current_project();
    qui::qprofiler::Profiler_Global_State& profiler = qui::qprofiler::global_state();
    s.profiler = profiler.initialized ? &profiler : nullptr;
    return s;
}

void ui_debug(qui::Context& ctx) { ui_debug(ctx, application_debug_sources()); }

void ui_debug(qui::Context& ctx, const Debug_Panel_Sources& sources) {
    qui::qprofiler::profile_scope_begin("UI: Debug");
    // 1. to 3. The panel in the next cell, its fonts and spacing, the state with its section index at 0.
    qui::Debug_Panel_State* state = qui::begin(ctx);

    // 4. and 5. The sections; a header toggles its flag in the frame of the click.
    if (qui::panel_section_header(ctx, state, DEBUG_SECTIONS[0])) draw_rows(ctx, debug_ui_rows(ctx, state->previous_frame_time));
    if (qui::panel_section_header(ctx, state, DEBUG_SECTIONS[1])) draw_rows(ctx, debug_font_rows(ctx));
    if (qui::panel_section_header(ctx, state, DEBUG_SECTIONS[2])) draw_rows(ctx, debug_project_rows(sources.project));
    if (qui::panel_section_header(ctx, state, DEBUG_SECTIONS[3])) scheduler_section(ctx, sources.tasks);
    if (qui::panel_section_header(ctx, state, DEBUG_SECTIONS[4])) draw_rows(ctx, debug_timer_rows(sources.qri_ctx));
    if (qui::panel_section_header(ctx, state, DEBUG_SECTIONS[5])) draw_rows(ctx, debug_undo_rows(sources.project));
    if (qui::panel_section_header(ctx, state, DEBUG_SECTIONS[6])) draw_rows(ctx, debug_graph_rows(sources.project));
    if (qui::panel_section_header(ctx, state, DEBUG_SECTIONS[7])) profiler_section(ctx, sources.profiler);
    if (qui::panel_section_header(ctx, state, DEBUG_SECTIONS[8])) filesystem_section(ctx, sources.files);

    // 6. Two empty rows, then what `begin` pushed comes off again.
    qui::layout_next(ctx);
    qui::layout_next(ctx);
    qui::pop_size(ctx);
    qui::pop_font(ctx);
    qui::pop_font(ctx);
    qui::end_panel(ctx);
    state->previous_frame_time = ctx.current_time;
    qui::qprofiler::profile_scope_end("UI: Debug");
}

}  // namespace relvyn
