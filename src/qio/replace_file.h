#pragma once
// Replacing a file's contents so that a crash or a full disk never leaves a cut-off file behind.
#include <span>
#include <string_view>

#include "core/types.h"

namespace qio {

// Writes the bytes to "<path>.tmp" beside the file and renames the temporary file over the file. True only
// when the file holds exactly the bytes. A host file (through "sys" or a folder mount) has its temporary
// file synchronised with the storage (fsync) before the rename and its folder synchronised after it, so
// that a crash of the machine at any point leaves either the old file or the new one. When the temporary
// file cannot be written or synchronised, the old file stays untouched and the temporary file is
// removed; a folder that refuses synchronisation is logged, not a failure. A driver whose rename does not
// replace an existing file gets the old file removed first; one that cannot rename gets the bytes
// written in place.
bool replace_entire_file(std::string_view path, std::span<const u8> bytes);

}  // namespace qio
