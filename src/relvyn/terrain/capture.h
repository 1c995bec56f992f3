#pragma once
// The viewport capture lives in qrf (qrf/capture.h); the terrain context embeds its state. These
// names keep the terrain engine's code and its tests spelling them without the namespace.
#include "qrf/capture.h"

namespace relvyn::terrain {

using qrf::Capture;
using qrf::Capture_Request;
using qrf::Capture_Target;
using qrf::Capture_TMO;
using qrf::CAPTURE_TMO_COUNT;
using qrf::capture_fini;
using qrf::capture_init;
using qrf::capture_update;

struct Terrain_Context;

// The viewport frame's last step: the capture state's per-frame update.
void terrain_capture_update(Terrain_Context* ctx);

}  // namespace relvyn::terrain
