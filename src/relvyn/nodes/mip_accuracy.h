#pragma once
// The levels of detail that node parameters and the render quality settings name: lengths per texel
// and, for the render quality, sizes in texels.
#include "core/type_info.h"
#include "core/types.h"

namespace relvyn::nodes {

// A level of detail named by its size in metres per texel, 1024 m halving down to 0.03125 m, then
// `max`, the finest level the terrain has.
enum class MIP_Accuracy : u8 {
    _1024m = 0,
    _512m,
    _256m,
    _128m,
    _64m,
    _32m,
    _16m,
    _8m,
    _4m,
    _2m,
    _1m,
    _05m,
    _025m,
    _0125m,
    _00625m,
    _003125m,
    max,
};
CORE_ENUM(MIP_Accuracy, _1024m, _512m, _256m, _128m, _64m, _32m, _16m, _8m, _4m, _2m, _1m, _05m, _025m, _0125m,
          _00625m, _003125m, max);

// `MIP_Accuracy`, then resolutions in pixels; used by the render quality settings.
enum class MIP_Accuracy_Extended : u8 {
    _1024m = 0,
    _512m,
    _256m,
    _128m,
    _64m,
    _32m,
    _16m,
    _8m,
    _4m,
    _2m,
    _1m,
    _05m,
    _025m,
    _0125m,
    _00625m,
    _003125m,
    max,
    _128pixels,
    _256pixels,
    _512pixels,
    _1024pixels,
    _2048pixels,
    _4096pixels,
    _8192pixels,
    _16384pixels,
};
CORE_ENUM(MIP_Accuracy_Extended, _1024m, _512m, _256m, _128m, _64m, _32m, _16m, _8m, _4m, _2m, _1m, _05m, _025m,
          _0125m, _00625m, _003125m, max, _128pixels, _256pixels, _512pixels, _1024pixels, _2048pixels, _4096pixels,
          _8192pixels, _16384pixels);

}  // namespace relvyn::nodes
