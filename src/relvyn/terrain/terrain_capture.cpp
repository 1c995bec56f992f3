// The viewport frame's capture step.
#include "relvyn/terrain/capture.h"
#include "relvyn/terrain/terrain.h"

namespace relvyn::terrain {

void terrain_capture_update(Terrain_Context* ctx) { qrf::capture_update(&ctx->capture); }

}  // namespace relvyn::terrain
