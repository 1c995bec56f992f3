#pragma once
// Applying the interface scale read from the settings file to the UI style.
#include "core/types.h"
#include "qui/style.h"

namespace relvyn {

// The factor is `ui_scale` when `content_scale` is exactly 1.0, else 1.0; a `ui_scale` that is zero,
// negative or not finite counts as 1.0. The style's scale is multiplied by the factor, each size
// becomes round(size x factor) and at least 1, each font size round(size x factor), halves away
// from zero. Returns the factor applied.
f64 apply_interface_scale(qui::Style& style, f64 ui_scale, f64 content_scale);

}  // namespace relvyn
