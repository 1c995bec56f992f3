// The built-in default project, linked in as read-only data from assets/projects (written by
// tools/default_project).
#include "relvyn/app/embedded_file.h"
#include "relvyn/project/project.h"

RELVYN_EMBED_FILE(relvyn_default_project, "projects/default_project.relvyn")

namespace relvyn {

std::span<const u8> builtin_default_project_bytes() { return {relvyn_default_project, relvyn_default_project_end}; }

}  // namespace relvyn
