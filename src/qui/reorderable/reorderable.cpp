// Reorderable lists.
#include "qui/reorderable/reorderable.h"

#include <algorithm>

#include "qui/draw.h"
#include "qui/style.h"

namespace qui {

// Tracks a drag across rows: begin_reorderable resets the frame's count, drop position and marker,
// reorderable_item compares the pointer with each row, and end_reorderable draws the marker and
// reports the move on release. The calls must come in that order. Only drag_index carries over
// between frames.
void begin_reorderable(Context& ctx, std::string_view label, Rect marker_span) {
    push_id(ctx, label);
    Reorderable_State* s = get_reorderable_state(ctx);
    s->drop_index = -1;
    s->marker = marker_span;
    s->marker.h = 0;
    s->count = 0;
}

Reorderable_State* get_reorderable_state(Context& ctx) {
    const u64 id = get_id(ctx, "#reorderable_context");
    return get_state_object_by_id<Reorderable_State>(ctx, id).first;
}

void reorderable_item(Context& ctx) {
    Reorderable_State* s = get_reorderable_state(ctx);
    const Rect c = ctx.last_rect;
    if (ctx.io.mouse_pressed == Mouse_Buttons{Mouse_Button::Left} && mouse_over(ctx, c)) s->drag_index = s->count;
    // The first row whose middle is below the pointer wins; later rows find drop_index set.
    if (s->drag_index >= 0 && ctx.io.mouse_pos[1] < c.y + c.h / 2 && s->drop_index < 0) {
        s->drop_index = s->count;
        const i32 t = std::max(1, resolve_unit(ctx, Unit(2)));
        // Centred in the gap above: y 100, spacing 6 and t 2 give 96.
        s->marker.y = c.y - t / 2 - ctx.style.size(Size_Id::Spacing_Y) / 2;
        s->marker.h = t;
    }
    s->count += 1;
}

Reorder_Result end_reorderable(Context& ctx) {
    // The virtual row below the last one: the drop position whenever the pointer is below every row.
    ctx.last_rect.y += ctx.last_rect.h + ctx.style.size(Size_Id::Spacing_Y);
    ctx.last_rect.h = 1'000'000;
    reorderable_item(ctx);
    Reorderable_State* s = get_reorderable_state(ctx);
    // Dropping row 2 at 2 or 3 leaves the order unchanged.
    const bool changes = s->drop_index != s->drag_index && s->drop_index != s->drag_index + 1;
    if (changes) draw_rect(ctx, s->marker, ctx.style.color(Color_Id::Accent));
    pop_id(ctx);
    Reorder_Result r;
    if (!ctx.io.mouse_down.has(Mouse_Button::Left)) {
        // The count includes the virtual row: with 3 rows it is 4, so a drag_index of 3 moves
        // nothing.
        if (s->drag_index >= 0 && s->drag_index < s->count - 1 && changes && s->drop_index >= 0) {
            r.moved = true;
            r.from = s->drag_index;
            r.to = s->drop_index;
        }
        s->drag_index = -1;
    }
    return r;
}

}  // namespace qui
