// The ruler band of the timeline: the scroller above the time ruler.
#include <algorithm>
#include <cmath>

#include "qui/context.h"
#include "qui/draw.h"
#include "qui/layout.h"
#include "qui/style.h"
#include "qui/widgets.h"
#include "relvyn/app/app.h"
#include "relvyn/config/settings.h"
#include "relvyn/ui/timeline/timeline.h"

namespace relvyn {

i32 timeline_pixels(f64 x) {
    if (std::isnan(x)) return 0;
    return i32(std::clamp(std::trunc(x), -2147483648.0, 2147483647.0));
}

f64 timeline_latest_key_time(const graph::Graph_Context* graph) {
    f64 latest = 0;
    if (!graph) return latest;
    for (const graph::Node* node : graph->nodes) {
        if (!node) continue;
        for (const auto& [index, automation] : node->parameter_automation)
            for (const graph::Lane& lane : automation.lanes)
                for (const curve::Key* key : lane.keys)
                    if (key && key->position > latest) latest = key->position;
    }
    return latest;
}

Timeline_Scroller_Thumb timeline_scroller_thumb(i32 track_w, f64 s, f64 v, f64 c) {
    Timeline_Scroller_Thumb t;
    const f64 total = std::max(v + s, c);
    // An empty ruler with no content has nothing to show a share of.
    if (!(total > 0) || !std::isfinite(total) || track_w <= 0) return t;
    const f64 w = f64(track_w);
    const f64 x = std::clamp(std::trunc(s / total * w), 0.0, w);
    const f64 width = std::clamp(std::trunc(v / total * w), 0.0, w - x);
    t.visible = true;
    t.x = i32(x);
    t.w = i32(width);
    return t;
}

void ui_timeline_scroller(qui::Context& ctx, Timeline_State& state, f64 visible_width, f64 latest_key_time) {
    const f64 padding = f64(ctx.style.size(qui::Size_Id::Padding_X));
    const f64 p = state.zoom * ctx.style.scale;
    // 2. Scroller coordinates: s = 0 puts time 0 Padding_X pixels from the area's left edge.
    f64 s = state.scroll + padding;
    const f64 content = f64(timeline_pixels(state.scroll)) + padding + f64(timeline_pixels(latest_key_time * p - state.scroll));
    // 3. Dragging the scroller scrolls, the pointer held in place.
    const qui::Begin_Widget_Result b = qui::begin_widget(ctx, "#scroller");
    qui::Io& io = ctx.io;
    if (ctx.active_id == b.id) {
        s = std::max(0.0, s + f64(io.mouse_delta[0]));
        if (!io.use_mouse_compatibility_mode) {
            io.mouse_cursor = qui::Mouse_Cursor::None;
            if (io.set_mouse_pos && io.set_mouse_pos(io.udata, io.mouse_pressed_pos)) io.mouse_pos = io.mouse_pressed_pos;
        }
    }
    // 4.-5.
    const qui::Rect track = b.rect;
    const Timeline_Scroller_Thumb thumb = timeline_scroller_thumb(track.w, s, visible_width, content);
    qui::push_clip_rect(ctx, track, true);
    qui::draw_rect(ctx, track, ctx.style.color(qui::Color_Id::Widget));
    if (thumb.visible)
        qui::draw_rect(ctx, {track.x + thumb.x, track.y, thumb.w, track.h}, ctx.style.color(qui::Color_Id::Widget_Highlight));
    qui::draw_control_frame(ctx, b.id, track);
    qui::pop_clip_rect(ctx);
    // 6. The new scroll.
    state.scroll = s - padding;
}

qui::Rect ui_timeline_ruler(qui::Context& ctx, Timeline_State& state) {
    // 1. The ruler's cell, reaching the divider below.
    qui::Rect cell = qui::layout_next(ctx, true);
    const i32 two = qui::resolve_unit(ctx, qui::Unit(2));
    cell.y += two;
    cell.h += ctx.style.size(qui::Size_Id::Spacing_Y) - two + ctx.style.size(qui::Size_Id::Divider);
    qui::layout_queue_rect(ctx, cell);
    // 2. The ruler only reads the two values.
    const f64 spacing = application().settings.use_frame_units ? state.zoom / timeline_frames_per_second : state.zoom;
    qui::timeruler(ctx, &state.scroll, &spacing);
    // 3. The body's scrubber takes over while the ruler is held.
    if (ctx.active_id != 0 && ctx.active_id == ctx.last_id) state.scrub_requested = true;
    return cell;
}

}  // namespace relvyn
