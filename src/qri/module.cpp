#include "qri/module.h"

#include "core/log.h"
#include "qio/qio.h"
#include "qri/preprocessor.h"

namespace qri {

void module_fini(Module& module) {
    file_info_fini(module.file);
    module.name = std::string();
    source_fragment_fini(module.source);
    module.dependencies.clear();
    module.dependencies.compare = nullptr;
    module.dependencies.hash = nullptr;
}

void modules_clear(Module_Map& modules) {
    for (auto& [name, m] : modules) {
        module_fini(*m);
        delete m;
    }
    modules.clear();
}

bool load_modules(Module_Map& modules, std::string_view scheme, const std::vector<std::string>& paths,
                  bool replace) {
    return load_records<Module>(modules, scheme, paths, replace, "module", module_fini,
                                [](Module&) { return true; });
}

bool mount_shader_folder(std::string_view host_folder) {
    if (host_folder.empty() || host_folder.front() != '/') return false;
    auto [mount, ok] = qio::mount(&qio::global_context(), shader_setting_scheme, qio::Mount_Flag::READ,
                                  &qio::path_operations, qio::Mount_Request::from_string(qio::File_Flag::READ, host_folder));
    (void)mount;
    return ok;
}

std::vector<std::string> shader_host_schemes() {
    std::vector<std::string> schemes{std::string(shader_install_scheme)};
    qio::Context& vfs = qio::global_context();
    std::lock_guard guard(vfs.mount_mutex);
    for (const qio::Mount_Private* m : vfs.mounts) {
        if (m->label == shader_setting_scheme) {
            schemes.emplace_back(shader_setting_scheme);
            break;
        }
    }
    return schemes;
}

bool load_shader_modules(Module_Map& modules, std::string_view archive_scheme, const std::vector<std::string>& paths,
                         const std::vector<std::string>& host_schemes) {
    if (!archive_scheme.empty() && !load_modules(modules, archive_scheme, paths, false)) return false;
    for (const std::string& scheme : host_schemes)
        if (!load_modules(modules, scheme, paths, true)) return false;
    return true;
}

namespace {

struct Walk_Result {
    bool found = false;
    bool final = true;  // false when the answer depended on a module whose walk was still open
};

// Whether `module` reaches the module called `name` through its imports, following importers
// transitively. `visited` holds the modules whose answer is settled (found ones are in `reachable`);
// a module met again while its own walk is open (a ring of imports) gives no answer yet, and modules
// whose negative answer depended on it are not settled, so a later walk looks at them again.
Walk_Result reaches(const Module_Map& modules, const Module* module, std::string_view name,
                    std::unordered_set<const Module*>& reachable, std::unordered_set<const Module*>& visited,
                    std::unordered_set<const Module*>& open) {
    if (reachable.count(module)) return {true, true};
    if (visited.count(module)) return {false, true};
    if (!open.insert(module).second) return {false, false};
    Walk_Result result;
    module->dependencies.visit([&](const std::string& imported_name, const Fixed_Map_Empty&) {
        auto it = modules.find(imported_name);
        if (it == modules.end()) return;
        if (imported_name == name) {
            result.found = true;
            return;
        }
        Walk_Result r = reaches(modules, it->second, name, reachable, visited, open);
        result.found = result.found || r.found;
        result.final = result.final && r.final;
    });
    open.erase(module);
    if (result.found) {
        reachable.insert(module);
        visited.insert(module);
        result.final = true;
    } else if (result.final) {
        visited.insert(module);
    }
    return result;
}

}  // namespace

void find_reachable_from(const Module_Map& modules, const Module* module, std::string_view name,
                         std::unordered_set<const Module*>& reachable, std::unordered_set<const Module*>& visited) {
    std::unordered_set<const Module*> open;
    reaches(modules, module, name, reachable, visited, open);
}

}  // namespace qri
