// The timeline's body. The parameter rows with their lanes and keys go here; until they do, the body collects
// the visible lanes of the graph itself (as the lanes will) and, while the curve editor is switched on, shows
// it over the keys area to the right of the 316-pixel name column.
#include <algorithm>

#include "qui/layout.h"
#include "qui/selection.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/timeline.h"
#include "relvyn/ui/timeline_curve_editor.h"

namespace relvyn {

void ui_timeline_main(qui::Context& ctx, Timeline_State& state) {
    const qui::Rect cell = qui::layout_next(ctx, true);
    state.keys.clear();
    state.curves.clear();
    if (qui::was_command_performed(ctx, "toggle-curve-editor")) state.show_curve_editor = !state.show_curve_editor;
    Project* project = current_project();
    if (!state.show_curve_editor || !project || !project->graph) return;
    for (graph::Node* node : project->graph->nodes) {
        if (node->disabled) continue;
        for (auto& [index, automation] : node->parameter_automation) {
            const i64 count = std::min<i64>(parameter_component_count(node, index), 4);
            for (i64 c = 0; c < count; ++c) {
                graph::Lane& lane = automation.lanes[usize(c)];
                if (lane.visible) state.curves.push_back({node, int(index), int(c), &lane});
            }
        }
    }
    const i32 left = qui::resolve_unit(ctx, qui::Unit(316)) + ctx.style.size(qui::Size_Id::Divider);
    const qui::Rect area{cell.x + left, cell.y, std::max(0, cell.w - left), cell.h};
    qui::begin_items(ctx, state.selection);
    ui_timeline_curve_editor(ctx, state, area, core::context().temp_allocator);
}

}  // namespace relvyn
