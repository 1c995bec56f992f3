#pragma once
// The background drawn on the graph canvas.
#include "core/type_info.h"
#include "core/types.h"

namespace qui::graph {

enum class Grid_Type : u8 { None = 0, Dot = 1, Grid = 2 };
CORE_ENUM(Grid_Type, None, Dot, Grid);

}  // namespace qui::graph
