// The graph canvas's notes and groups.
#include <array>
#include <cmath>

#include "qui/button.h"
#include "qui/context.h"
#include "qui/draw.h"
#include "qui/formatted_text.h"
#include "qui/graph/canvas_items.h"
#include "qui/graph/links.h"
#include "qui/layout.h"
#include "qui/selection.h"
#include "qui/style.h"
#include "relvyn/ui/graph/graph.h"

namespace relvyn::ui_graph {

namespace {

// Scales only the alpha and truncates it, so 255 at 0.1 becomes 25. The factor has to stay within
// 0 to 1, since a larger product might not fit the u8.
qui::Color alpha_scaled(qui::Color c, f64 f) {
    c.a = u8(std::trunc(f64(c.a) * f));
    return c;
}

// Makes the id from the bytes of the address, not from the object behind it, so an item keeps its
// id only while it stays at that address. The id stays pushed until the caller pops it.
u64 push_pointer_id(qui::Context& ctx, const void* p) {
    const u64 id = qui::get_id_bytes(ctx, &p, sizeof(p));
    qui::push_id_raw(ctx, id);
    return id;
}

}  // namespace

void notes_pass(qui::Context& ctx, qui::graph::Graph_Editor_State& state) {
    if (!state.graph) return;
    for (::graph::Note* note : state.graph->notes) {
        const qui::Rect rect = qui::graph::cached_rect(state, note);
        const u64 id = push_pointer_id(ctx, note);
        const qui::Widget_Result res = qui::update_control(ctx, id, rect);
        if (res.has(qui::Widget_Result::Click) && ctx.io.click_count == 2) {
            state.edit_note = note;
            state.edit_note_requested = true;
        }
        const bool handle_hot = qui::graph::resize_handles(ctx, state, rect, note->pos, note->size);
        qui::push_clip_rect(ctx, rect, true);
        qui::push_layout(ctx, rect, {0, 0});
        qui::layout_row(ctx, std::array{qui::Unit(0)}, std::array{qui::Unit(0)}, true);
        qui::markup_text(ctx, note->text);
        qui::pop_layout(ctx);
        qui::pop_clip_rect(ctx);
        if (handle_hot || qui::mouse_over(ctx, rect))
            qui::draw_dashed_box(ctx, rect, alpha_scaled(ctx.style.color(qui::Color_Id::Text), 0.2));
        // The layout and text above may have left their own rect and id here. The note's are put
        // back because update_item is handed only the item.
        ctx.last_rect = rect;
        ctx.last_id = id;
        qui::pop_id(ctx);
        const ::graph::Entity_Ptr item(note);
        qui::update_item(ctx, state.selection, item);
        // Tested after update_item, so a selection changed there shows in the same frame.
        if (state.selection.selected.contains(item))
            qui::draw_dashed_box(ctx, rect, ctx.style.color(qui::Color_Id::Accent));
    }
}

// hovered_group and pressed_group are worked out afresh on each call and cleared even when there
// is no graph, so no pointer from an earlier frame lingers. menu_group is not cleared here and
// outlives the press that set it.
void groups_pass(qui::Context& ctx, qui::graph::Graph_Editor_State& state) {
    state.hovered_group = nullptr;
    state.pressed_group = nullptr;
    if (!state.graph) return;
    for (::graph::Group* group : state.graph->groups) {
        const qui::Rect rect = qui::graph::cached_rect(state, group);
        const qui::Color c = qui::graph::group_color(ctx.style, group->color_idx);
        push_pointer_id(ctx, group);
        qui::push_font(ctx, qui::Font_Id::Font, ctx.style.font(qui::Font_Id::Font_Bold));
        qui::push_color(ctx, qui::Color_Id::Widget, c);
        qui::push_clip_rect(ctx, rect, true);
        // The header: its control is the group's selection target.
        const qui::Rect header{rect.x, rect.y, rect.w, ctx.style.size(qui::Size_Id::Height)};
        qui::layout_queue_rect(ctx, header);
        const qui::Widget_Result res =
            qui::button(ctx, group->comment, {}, qui::Widget_Opts{qui::Widget_Opt::No_Round_Corners});
        // Taken right after the button, before any later control can replace last_id.
        const u64 header_id = ctx.last_id;
        const ::graph::Entity_Ptr item(group);
        qui::update_item(ctx, state.selection, item);
        const bool pressed = ctx.active_id == header_id && !ctx.io.mouse_pressed.empty();
        if (pressed || res.has(qui::Widget_Result::Right_Click)) {
            state.menu_group = group;
            state.pressed_group = group;
        }
        if (pressed && ctx.io.mouse_pressed == qui::Mouse_Buttons{qui::Mouse_Button::Left} && ctx.io.click_count == 2) {
            state.rename_group_requested = true;
            // Consumes the double click, so code that reads mouse_pressed later in the frame
            // doesn't act on it again. The value of pressed was already taken above.
            ctx.io.mouse_pressed = {};
        }
        qui::draw_rect(ctx, rect, alpha_scaled(c, 0.1));
        const bool selected = state.selection.selected.contains(item);
        qui::draw_box(ctx, rect, selected ? ctx.style.color(qui::Color_Id::Accent) : c,
                      qui::Widget_Opts{qui::Widget_Opt::Wide_Round_Corners});
        // A group without a comment is never reported as hovered, nor is one whose header is under
        // the pointer while some control is active.
        if (ctx.hover_id == header_id && !group->comment.empty() && ctx.active_id == 0) state.hovered_group = group;
        qui::pop_clip_rect(ctx);
        // Called after the clip rect is popped, so the group's own rectangle doesn't cut the
        // handles off.
        qui::graph::resize_handles(ctx, state, rect, group->pos, group->size);
        qui::pop_color(ctx);
        qui::pop_font(ctx);
        qui::pop_id(ctx);
    }
}

}  // namespace relvyn::ui_graph
