// The project shell's path helpers: recent projects, dialog start paths and last-used folders.
#include "relvyn/app/shell_paths.h"

#include <algorithm>

#include "qio/qio.h"
#include "relvyn/app/app.h"

namespace relvyn {

void update_recent_projects(std::vector<std::string>& recent_projects, std::string_view path) {
    auto [absolute, ok] = qio::path_absname(path);
    if (!ok) return;
    // No recovery file of any copy of the program is a project to come back to.
    const std::string_view name = std::string_view(absolute).substr(absolute.rfind('/') + 1);
    if (recovery_slot_of(name)) {
        auto [recovery, recovery_ok] = qio::path_absname("exe://" + std::string(name));
        if (recovery_ok && recovery == absolute) return;
    }

    auto same = std::find(recent_projects.begin(), recent_projects.end(), absolute);
    if (same != recent_projects.end()) recent_projects.erase(same);
    recent_projects.push_back(std::move(absolute));
    if (recent_projects.size() > MAX_RECENT_PROJECTS) recent_projects.erase(recent_projects.begin());
}

bool is_installed_template(std::string_view path) {
    auto [absolute, ok] = qio::path_absname(path);
    if (!ok) return false;
    auto [folder, folder_ok] = qio::path_absname(TEMPLATES_FOLDER);
    if (!folder_ok) return false;
    std::string_view inside = folder;
    while (inside.size() > 1 && inside.back() == '/') inside.remove_suffix(1);
    const usize slash = absolute.rfind('/');
    return slash != std::string::npos && std::string_view(absolute).substr(0, slash) == inside;
}

Dialog_Start_Path dialog_start_path(std::string_view path, const Last_Directories& last_directories) {
    if (path.empty()) {
        const std::string& slot = last_directories[usize(Last_Directory_Type::Project)];
        return {slot.empty() ? std::string_view("exe://") : std::string_view(slot), {}};
    }
    usize slash = path.rfind('/');
    if (slash == std::string_view::npos) return {{}, path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

void set_last_directory(Last_Directories& last_directories, Last_Directory_Type type, std::string_view path) {
    std::string& slot = last_directories[usize(type)];
    std::string().swap(slot);

    // A path without a mount name is a host path (the mount "sys"). When the path does not resolve, it
    // is taken as a whole.
    qio::Resolved_Path resolved = qio::resolve_path(&qio::global_context(), path);
    std::string_view inner = resolved.ok ? resolved.rest : path;
    if (inner.size() >= 2 && inner.back() == '/') inner.remove_suffix(1);

    // The folder is the part up to the last "/", cleaned; the "/" itself is kept for the cleaning, so a
    // file in the host's root folder gives "/" rather than ".".
    usize slash = inner.rfind('/');
    std::string_view folder = qio::zip_normalize_path(slash == std::string_view::npos ? std::string_view()
                                                                                      : inner.substr(0, slash + 1));

    if (resolved.ok && resolved.mount->label != "sys") {
        slot.append(resolved.mount->label).append("://").append(folder);
    } else {
        slot.assign(folder);
    }
}

}  // namespace relvyn
