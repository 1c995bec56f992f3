#pragma once
// Shader modules: named GLSL libraries that techniques and other modules import, their loading from the
// shader folders and the walk over their imports.
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "qri/file.h"

namespace qri {

// One module file after the module preprocessor.
struct Module {
    File_Info file;
    std::string name;  // from the name directive; the key of the modules table
    Source_Fragment source;
    Fixed_Map<Fixed_Map_Empty, 128> dependencies;  // names of the imported modules

    Module() = default;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
};

// Releases what the module owns and clears it; the record itself is freed by whoever allocated it.
void module_fini(Module& module);

// Module name to module; the key views the module's own `name`. The table owns the records.
using Module_Map = std::unordered_map<std::string_view, Module*>;

// Releases every module of the table (module_fini and free) and empties it.
void modules_clear(Module_Map& modules);

// Reads every file below "<scheme>://<path>" for each path, runs the module preprocessor on it and
// enters the result. A name already in the table is an error ("Duplicate module: '%s'") unless
// `replace` is set, when the new module takes the old one's place ("Replacing duplicate module: '%s'
// with one from '%s'"). False when a file cannot be read, is rejected, or duplicates a name without
// `replace`; modules entered before stay in the table.
bool load_modules(Module_Map& modules, std::string_view scheme,
                  const std::vector<std::string>& paths, bool replace);

// ---- Where shader files come from ----------------------------------------------------------------

// The built-in shader archive is mounted under this name.
constexpr std::string_view shader_archive_scheme = "qri-resources";
// Host shader files are read from the installation folder's mount, never from the working directory,
// so that a folder of whatever the program was started in cannot replace its shaders.
constexpr std::string_view shader_install_scheme = "exe";
// A host folder named in a setting is mounted under this name and read after the installation folder.
constexpr std::string_view shader_setting_scheme = "qri-shaders";

// Mounts the host folder (an absolute path) as `shader_setting_scheme`; false for a relative path or
// when the mount cannot be made.
bool mount_shader_folder(std::string_view host_folder);
// The mounts the host passes read, in order: the installation folder, then the setting's folder when
// it is mounted.
std::vector<std::string> shader_host_schemes();

// Loads every module: from the archive mount when `archive_scheme` is not empty, refusing duplicates,
// then from each host scheme in order, replacing. Stops at the first failing pass.
bool load_shader_modules(Module_Map& modules, std::string_view archive_scheme, const std::vector<std::string>& paths,
                         const std::vector<std::string>& host_schemes);

// Adds to `reachable` every module from which the module called `name` can be reached through imports,
// starting the walk at `module`. `reachable` and `visited` are shared over a whole search, which calls
// this once for every module of the table. Imports naming no module of the table are passed over.
void find_reachable_from(const Module_Map& modules, const Module* module, std::string_view name,
                         std::unordered_set<const Module*>& reachable, std::unordered_set<const Module*>& visited);

}  // namespace qri
