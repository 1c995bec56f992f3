// The frame's project commands and the path "project-increment-and-save" saves to.
#include "qio/qio.h"
#include "qui/context.h"
#include "qui/shortcuts.h"
#include "relvyn/app/shell.h"
#include "relvyn/app/steps.h"
#include "relvyn/project/project.h"

namespace relvyn {

bool path_exists(std::string_view path) {
    qio::Resolved_Path resolved = qio::resolve_path(&qio::global_context(), path);
    if (!resolved.ok) return false;
    return qio::query_path(resolved.mount, resolved.rest).ok;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal text plus one, at least as wide as it was ("009" gives "010", "99" gives "100").
std::string add_one(std::string digits) {
    for (usize i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            digits[i] += 1;
            return digits;
        }
        digits[i] = '0';
    }
    return "1" + digits;
}

}  // namespace

std::string increment_filename(std::string_view path, bool (*exists)(std::string_view)) {
    // The extension and the digits are looked for in the last path element only, so a "." in a
    // folder's name never splits the path there.
    const usize slash = path.rfind('/');
    const usize name_start = slash == std::string_view::npos ? 0 : slash + 1;
    const usize dot = path.rfind('.');
    const usize ext_start = dot != std::string_view::npos && dot >= name_start ? dot : path.size();
    const std::string_view stem = path.substr(0, ext_start);
    const std::string_view ext = path.substr(ext_start);

    usize digits_start = stem.size();
    while (digits_start > name_start && is_digit(stem[digits_start - 1])) --digits_start;
    const std::string_view base = stem.substr(0, digits_start);

    std::string candidate;
    if (digits_start == stem.size()) {
        for (u64 n = 2;; ++n) {
            candidate = std::string(stem) + "_" + std::to_string(n) + std::string(ext);
            if (!exists(candidate)) return candidate;
        }
    }
    // Counted as text: a run of any length goes on without overflowing.
    std::string number(stem.substr(digits_start));
    for (;;) {
        number = add_one(std::move(number));
        candidate = std::string(base) + number + std::string(ext);
        if (!exists(candidate)) return candidate;
    }
}

void project_commands(qui::Context& ui) {
    Project* project = current_project();
    if (!project) return;
    if (qui::was_command_performed(ui, "project-new")) {
        if (project_is_dirty(project)) {
            show_unsaved_changes_prompt(new_default_project_callback);
        } else {
            new_default_project_callback();
        }
    } else if (qui::was_command_performed(ui, "project-save")) {
        if (project->settings.read_only) {
            show_read_only_prompt();
        } else if (!project->path.empty()) {
            save_project_internal(project->path, true);
        } else {
            save_project_as_dialog(false, true);
        }
    } else if (qui::was_command_performed(ui, "project-save-as")) {
        save_project_as_dialog(false, true);
    } else if (qui::was_command_performed(ui, "project-increment-and-save")) {
        if (project->path.empty()) {
            save_project_as_dialog(false, true);
        } else {
            save_project_internal(increment_filename(project->path), true);
        }
    } else if (qui::was_command_performed(ui, "project-open")) {
        open_project("");
    }
}

void app_project_commands(qui::sdl::Platform* p) { project_commands(*p->ctx); }

}  // namespace relvyn
