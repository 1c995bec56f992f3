/*
 * Rescales a UI style in place by one factor, so a second call compounds with the first.
 */
#include "relvyn/config/ui_scale.h"

#include <algorithm>

#include "relvyn/config/settings.h"

namespace relvyn {

f64 apply_interface_scale(qui::Style& style, f64 ui_scale, f64 content_scale) {
    f64 factor = content_scale == 1.0 ? sanitize_ui_scale(ui_scale) : 1.0;
    style.scale *= factor;
    for (i32& size : style.sizes) {
        // The floor of 1 matters when shrinking: 1 at 0.25 rounds to 0 and becomes 1.
        size = static_cast<i32>(std::max<i64>(qui::round_half_away(size * factor), 1));
    }
    for (i64& size : style.font_sizes) size = qui::round_half_away(static_cast<f64>(size) * factor);
    return factor;
}

}  // namespace relvyn
