// The project record, its lifecycle, clock, tags and undo handling.
#include "relvyn/project/project.h"

#include <cmath>
#include <cstdlib>

#include "core/context.h"
#include "core/hash.h"
#include "core/log.h"
#include "qui/context.h"
#include "qui/shortcuts.h"
#include "qui/thumbnail/thumbnail.h"
#include "relvyn/app/app.h"

namespace relvyn {

Project_Settings new_project_settings() {
    Project_Settings s;
    s.loop_region[0] = 0;
    s.loop_region[1] = 128.0 / 60.0;
    s.loop = false;
    s.frames_per_second = 60;
    s.notes_text.clear();
    s.show_notes_on_open = false;
    s.read_only = false;
    s.export_quality.Shadows_resolution = nodes::MIP_Accuracy_Extended::max;
    s.export_quality.Heightmap_resolution = nodes::MIP_Accuracy_Extended::max;
    s.export_quality.Preset_Level = Render_Quality_Preset_Type::Ultra;
    s.terrain_size_in_meters = 1024;
    s.planet_resolution = 1024;
    s.meters_per_pixel = 1.0;
    return s;
}

Project_Environment& project_environment() {
    static Project_Environment environment;
    return environment;
}

Project*& current_project() {
    static Project* project = nullptr;
    return project;
}

namespace {

graph::Registry* project_registry() {
    graph::Registry* r = project_environment().registry;
    return r ? r : &application().registry;
}

u64 graph_body_hash(graph::Graph_Context* g) {
    qse::Writer w = qse::make_writer(core::context().temp_allocator);
    graph::dump_graph(&w, g->registry, g->nodes, g->groups, g->notes);
    const std::span<const u8> document = w.failed ? std::span<const u8>{} : qse::writer_bytes(&w);
    const u64 hash = core::fnv64a(document.data(), document.size());
    qse::destroy_writer(&w);
    return hash;
}

}  // namespace

Project* new_project_with_graph() {
    const Project_Environment& env = project_environment();
    graph::Registry* registry = project_registry();
    static u64 next_serial = 0;
    auto* p = new Project;
    p->serial = ++next_serial;
    p->graph = graph::new_context(registry);
    p->settings = new_project_settings();
    p->playing = env.play_on_load;
    p->default_camera = graph::new_node<nodes::Node_Camera>(registry);
    undo::context_init(&p->undo, env.max_undo_history);
    p->baseline_hash = graph_body_hash(p->graph);
    p->has_baseline = true;
    return p;
}

void delete_project(Project* p) {
    if (!p) return;
    if (p->thumbnail) qui::thumbnail::dispose(p->thumbnail);
    p->thumbnail = nullptr;
    p->tags.clear();
    p->path.clear();
    if (p->graph) graph::delete_context(p->graph);
    if (p->default_camera) graph::delete_node(&p->default_camera->node.node);
    undo::context_destroy(&p->undo);
    delete p;
}

bool project_is_dirty(const Project* p) { return p->saved_version != p->version; }

namespace {

// Stores a snapshot of the graph when it differs from the current undo entry; a change counts once. The
// first snapshot of a project that was not edited is its baseline, not a change.
bool commit_snapshot(Project* p) {
    const bool first = p->undo.entries.empty();
    const bool committed = undo::commit(&p->undo, p->graph);
    if (committed) {
        const bool baseline = first && p->has_baseline && p->undo.entries.back().hash == p->baseline_hash;
        if (!baseline) p->version += 1;
    }
    p->has_baseline = false;
    return committed;
}

}  // namespace

// A change made just before the save may not be committed yet (commits wait for input to rest): it is
// committed first, so that the deferred commit finds nothing new and the saved project stays clean.
void project_mark_saved(Project* p) {
    if (p->graph) commit_snapshot(p);
    p->saved_version = p->version;
}

bool project_commit_pending_change(Project* p) { return p && p->graph && commit_snapshot(p); }

// `version` never goes below 0, so -1 differs from every state until the next save.
void project_mark_unsaved(Project* p) {
    if (p) p->saved_version = -1;
}

void new_default_project(bool use_builtin_default) {
    Project_Environment& env = project_environment();
    Project* project = nullptr;
    if (!env.template_project.empty()) {
        Project_Load_Result loaded = load_project(env.template_project);
        if (loaded.ok) {
            project = loaded.project;
        } else if (env.show_dialog) {
            // The popup does not say why; the log does.
            core::log_warning("Skipped the template project {}: {}", env.template_project, loaded.error);
            env.show_dialog("Template Project", "The template project could not be loaded.",
                            "The template project path can be changed in the preferences.", "popup_error");
        } else {
            core::log_error("{} {}", "The template project could not be loaded.", loaded.error);
        }
    }
    if (!project) {
        if (use_builtin_default) {
            Project_Load_Result loaded = load_project_from_bytes(builtin_default_project_bytes());
            if (!loaded.ok) {
                const std::string message = "Error when loading default project: " + loaded.error;
                if (env.fatal) env.fatal(message);
                core::log_at(core::Fatal, "{}", message);
                std::abort();
            }
            project = loaded.project;
        } else {
            project = new_project_with_graph();
        }
    }
    Project*& current = current_project();
    if (current) delete_project(current);
    if (env.release_imported_models) env.release_imported_models();
    current = project;
    if (env.on_project_loaded) env.on_project_loaded(project);
}

namespace {

f64 nearest_frame(f64 t) { return std::round(t * CLOCK_FRAMES_PER_SECOND); }

// A time within rounding of a frame (sums and remainders of frame times, a clock taken relative to an origin
// at the epoch's scale) is that frame's own time; any other time stays as it is.
f64 onto_frame_within_rounding(f64 t) {
    constexpr f64 ROUNDING_SECONDS = 1e-5;
    const f64 frame = nearest_frame_time(t);
    return std::abs(frame - t) <= ROUNDING_SECONDS ? frame : t;
}

}  // namespace

f64 nearest_frame_time(f64 t) { return nearest_frame(t) / CLOCK_FRAMES_PER_SECOND; }

f64 frames_after(f64 t, i64 frames) { return (nearest_frame(t) + f64(frames)) / CLOCK_FRAMES_PER_SECOND; }

void step_project(Project* p, f64 tick, bool set_time) {
    if (p->playing) {
        if (set_time) {
            // The clock's time (1/24 s ticks, every other one between two frames); one that falls on a frame
            // but for the rounding of the clock's origin is the frame's own, so that a key there holds.
            p->time = onto_frame_within_rounding(tick);
        } else if (tick != p->last_tick) {
            p->time = frames_after(p->time, 1);
            p->last_tick = tick;
        }
        const f64 start = p->settings.loop_region[0];
        const f64 end = p->settings.loop_region[1];
        // A region whose end is not after its start (or that is not finite) leaves the time alone.
        if (p->settings.loop && std::isfinite(start) && std::isfinite(end) && end > start && p->time >= end) {
            p->time = start + std::fmod(p->time - start, end - start);
            // The remainder of two frame times is a frame's time only to within rounding.
            p->time = onto_frame_within_rounding(p->time);
        }
    }
    graph::update_graph(p->graph, p->time);
}

std::string normalize_tag(std::string_view text) {
    const auto is_space = [](char c) { return c == ' '; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '#') continue;
        out.push_back(c == ' ' ? '-' : c);
    }
    return out;
}

bool project_remove_tag(Project* p, std::string_view text) {
    const std::string tag = normalize_tag(text);
    for (auto it = p->tags.begin(); it != p->tags.end(); ++it) {
        if (*it == tag) {
            p->tags.erase(it);
            return true;
        }
    }
    return false;
}

void project_add_tag(Project* p, std::string_view text) {
    std::string tag = normalize_tag(text);
    project_remove_tag(p, tag);
    p->tags.push_back(std::move(tag));
}

bool handle_project_undo_redo(Project* p, f64 last_input_time, f64 now, bool undo_performed, bool redo_performed) {
    bool committed = false;
    if (last_input_time > p->last_commit_time && now - last_input_time >= 0.05) {
        committed = commit_snapshot(p);
        p->last_commit_time = now;
    }
    bool stepped = false;
    if (undo_performed) {
        stepped = undo::_undo(&p->undo, &p->graph, -1);
    } else if (redo_performed) {
        stepped = undo::_undo(&p->undo, &p->graph, +1);
    }
    // A step replaced the graph: the engine starts again on the new one. A press with nothing to step
    // (undo at the first snapshot, redo at the last) leaves the graph, and so the engine and the view, as
    // they were: a restart would only make the viewport compute what it shows once more.
    if (stepped) {
        p->version += 1;
        if (project_environment().restart_engine) project_environment().restart_engine(p);
        p->last_commit_time = now;
    }
    return committed || stepped;
}

bool handle_project_undo_redo(Project* p, qui::Context& ui) {
    const bool undo_performed = qui::was_command_performed(ui, "undo");
    // Only one step per frame: "redo" is asked only when "undo" was not performed.
    const bool redo_performed = !undo_performed && qui::was_command_performed(ui, "redo");
    return handle_project_undo_redo(p, ui.io.last_input_time, ui.current_time, undo_performed, redo_performed);
}

void favorite_changes_against_file(std::string_view path) {
    Project_Load_Result loaded = load_project(path);
    Project* current = current_project();
    if (loaded.ok) {
        if (current) graph::favorite_all_changed_parameters(current->graph, loaded.project->graph);
        delete_project(loaded.project);
        return;
    }
    const Project_Environment& env = project_environment();
    if (env.show_dialog) {
        env.show_dialog("Project Error", "Failed to load the project", loaded.error, "popup_error");
    } else {
        core::log_error("{} {}", "Failed to load the project", loaded.error);
    }
}

}  // namespace relvyn
