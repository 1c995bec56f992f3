#pragma once
// How the 3D preview colours a heightmap.
#include "core/type_info.h"
#include "core/types.h"

namespace relvyn::nodes {

enum class Heightmap_Preview_Mode : u8 { Rainbow = 0, Primary = 1, Height_blend = 2, Checkerboard = 3 };
CORE_ENUM(Heightmap_Preview_Mode, Rainbow, Primary, Height_blend, Checkerboard);

}  // namespace relvyn::nodes
