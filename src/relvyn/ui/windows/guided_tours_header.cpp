// The guided tours panel's header picture, linked in from assets/images (drawn by
// tools/guided_tours_header.py).
#include "relvyn/app/embedded_file.h"
#include "relvyn/ui/windows/guided_tours.h"

RELVYN_EMBED_FILE(relvyn_guided_tours_header, "images/guided_tours_header.png")

namespace relvyn {

std::span<const u8> guided_tours_header_png() { return {relvyn_guided_tours_header, relvyn_guided_tours_header_end}; }

}  // namespace relvyn
