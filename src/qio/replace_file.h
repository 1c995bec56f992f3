#pragma once
// Replacing a file's contents so that a crash or a full disk never leaves a cut-off file behind.
#include <span>
#include <string_view>

#include "core/types.h"

namespace qio {

// Writes the bytes to "<path>.tmp" beside the file, flushes them to the storage and renames the
// temporary file over the file. True only when the file holds exactly the bytes. When the temporary
// file cannot be written the old file stays untouched and the temporary file is removed. A driver
// whose rename does not replace an existing file gets the old file removed first; one that cannot
// rename gets the bytes written in place.
bool replace_entire_file(std::string_view path, std::span<const u8> bytes);

}  // namespace qio
