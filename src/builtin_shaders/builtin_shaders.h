#pragma once
// The built-in shader archive: the folder shaders/ of the source tree, packed at build time into a ZIP
// archive held in the program's constant data. Entries are the folder's files, named by their path
// below shaders/ with forward slashes ("terrain/modules/math.glsl"); there are no folder entries.
#include <span>

namespace builtin_shaders {

// The archive's bytes, valid for the whole run of the program.
std::span<const unsigned char> builtin_shader_archive();

}  // namespace builtin_shaders
