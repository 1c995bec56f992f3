#pragma once
// The project shell's path helpers: the list of recent projects, the folder and file name a file
// dialog starts with, and the folder last used for each kind of file dialog. They work on the
// settings' recent list and folder slots, which the caller passes in.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/type_info.h"
#include "core/types.h"

namespace relvyn {

// The kinds of file dialog that remember their last folder, one slot each.
enum class Last_Directory_Type : u8 {
    Project,
    Import_Image,
    Backplate,
    Vector_Field,
    Animation,
    Export_Image,
    Export_Vdb,
    Color_Gradient,
    Export_Particles,
};
CORE_ENUM(Last_Directory_Type, Project, Import_Image, Backplate, Vector_Field, Animation, Export_Image, Export_Vdb,
          Color_Gradient, Export_Particles);

inline constexpr usize LAST_DIRECTORY_COUNT = 9;
using Last_Directories = std::array<std::string, LAST_DIRECTORY_COUNT>;

// The most recent projects the list keeps.
inline constexpr usize MAX_RECENT_PROJECTS = 100;

// Records a project path as the most recent one (the end of the list): the path is made absolute
// through the file system, an equal entry (byte for byte) is moved rather than repeated, the recovery
// file is never recorded, and the oldest entry goes once the list would exceed 100 entries. A path
// that cannot be made absolute (one that does not exist) changes nothing.
void update_recent_projects(std::vector<std::string>& recent_projects, std::string_view path);

// The folder of the templates installed with the program: every file directly inside is one.
inline constexpr std::string_view TEMPLATES_FOLDER = "exe://templates";

// Whether `path` names a file directly inside the installed templates folder (both made absolute
// through the file system; false when either cannot be).
bool is_installed_template(std::string_view path);

struct Dialog_Start_Path {
    std::string_view directory;  // with its final "/"; borrowed from the path or the folder slot
    std::string_view file_name;
};

// The folder and file name a project file dialog starts with: a path splits after its last "/"; an
// empty path gives the `Project` slot, or "exe://" when that is empty, and no file name.
Dialog_Start_Path dialog_start_path(std::string_view path, const Last_Directories& last_directories);

// Keeps the folder of `path` in the slot of `type`: a mount path keeps its mount ("exe://maps"), a
// host path is stored as the host folder ("/data/maps").
void set_last_directory(Last_Directories& last_directories, Last_Directory_Type type, std::string_view path);

}  // namespace relvyn
