#pragma once
// Node ids, exposed inside the package for tests of the fallback.
#include "core/types.h"

namespace graph {

// Eight bytes of the random device at `device_path`, read as a little-endian u64; when the device
// cannot be opened or read, a process-wide split-mix generator seeded from the clocks takes over.
// Never 0 ("no node").
u64 random_node_id(const char* device_path);

}  // namespace graph
