// The timeline's body: the parameter rows with their lanes, keys and the curve editor go here. For now it
// takes its cell so that the panel's layout stays the same once it draws.
#include "qui/layout.h"
#include "relvyn/ui/timeline.h"

namespace relvyn {

void ui_timeline_main(qui::Context& ctx, Timeline_State& state) {
    (void)state;
    qui::layout_next(ctx, true);
}

}  // namespace relvyn
