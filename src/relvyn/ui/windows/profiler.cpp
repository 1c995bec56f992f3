// The "Profiler" window: frame choice, header rows, the per-thread CPU and GPU trees and the bars.
#include "relvyn/ui/windows/profiler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "qui/button.h"
#include "qui/draw.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/number_textbox.h"
#include "qui/qprofiler/qprofiler.h"
#include "qui/renderer/font.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "qui/tooltip.h"
#include "qui/widgets.h"
#include "qui/window.h"
#include "relvyn/ui/viewport/viewport_export.h"

namespace relvyn {

namespace qp = qui::qprofiler;

// Draws one recorded frame out of the profiler's ring of frames, a fixed distance behind the
// newest viewable one so that its GPU timings have time to arrive. In each pass the frame's nodes
// are indexed by id and sampled into a per-id history, then the header is drawn and the node trees
// are drawn recursively as nested bars. The window state returned here is shared by all of these
// steps: it holds the frame offset, the histories and the focused scope. A click on a bar travels
// back up the recursion as an id and becomes the focus that the next pass draws. The index has to
// exist before the focus is looked up or moved to a parent.
Profiler_Window_State& profiler_window_state() {
    static Profiler_Window_State state;
    return state;
}

// Steps backwards through the ring and stops early at the tail, so a large offset on a short
// recording shows the oldest frame there. From slot 1 with offset 2 it goes to 0 and then to
// FRAME_COUNT - 1; adding FRAME_COUNT - 1 avoids going below zero in unsigned arithmetic.
u32 profiler_shown_slot(const qp::Profiler_Global_State& profiler, u32 offset) {
    u32 slot = profiler.view_frame;
    for (u32 i = 0; i < offset && slot != profiler.tail; ++i) slot = u32((slot + qp::FRAME_COUNT - 1) % qp::FRAME_COUNT);
    return slot;
}

// Visits the node and its whole subtree. The index entry is written anew on each call, whereas the
// history takes a sample at most once per id and frame number.
void add_nodes_to_map(Profiler_Window_State& state, Profile_Node_Map& map, Profile_Node* node, i64 frame_number) {
    if (!node) return;
    map[node->unique_id] = node;
    Profile_Stats& stats = state.profile_stats_by_id[node->unique_id];
    // Viewing the same frame again, as happens while paused, or an older one adds no sample, so
    // the means are not skewed by redrawing. A second node with the same id in this frame is
    // skipped as well.
    if (stats.last_frame < frame_number) {
        // Refreshes the GPU times before gpu_duration is copied into the history below.
        qp::update_node_gpu_time(*node);
        stats.last_frame = frame_number;
        // The head moves before the write and therefore points at the newest sample. After the
        // last index it wraps to 0 and overwrites the oldest, while the count stops at
        // PROFILE_HISTORY.
        stats.head = (stats.head + 1) % i32(PROFILE_HISTORY);
        stats.count = std::min(stats.count + 1, i32(PROFILE_HISTORY));
        stats.cpu[usize(stats.head)] = node->duration;
        stats.gpu[usize(stats.head)] = node->gpu_duration;
    }
    for (Profile_Node* child = node->first_child; child; child = child->next)
        add_nodes_to_map(state, map, child, frame_number);
}

namespace {

void widen(Profile_Time_Range& r, i64 begin, i64 end) {
    r.begin = std::min(r.begin, begin);
    r.end = std::max(r.end, end);
}

void cpu_range(const Profile_Node* node, Profile_Time_Range& r) {
    // A GPU node does not widen the CPU range itself, but its children are still searched, as CPU
    // scopes may lie below it.
    if (!node->is_gpu) widen(r, node->start, node->end);
    for (const Profile_Node* c = node->first_child; c; c = c->next) cpu_range(c, r);
}

void gpu_range(const Profile_Node* node, Profile_Time_Range& r) {
    if (node->is_gpu) widen(r, node->gpu_start, node->gpu_end);
    for (const Profile_Node* c = node->first_child; c; c = c->next) gpu_range(c, r);
}

// Starts inverted, with the largest begin and the smallest end, so the first widen sets both ends.
// If no node of the wanted kind is found the range stays inverted, and callers must compare the
// ends before subtracting.
constexpr Profile_Time_Range empty_range() {
    return {std::numeric_limits<i64>::max(), std::numeric_limits<i64>::min()};
}

// Nanoseconds to milliseconds: 1,500,000 becomes 1.5.
f64 ms(i64 ns) { return f64(ns) / 1e6; }

// A node's rect inside its parent's: offset and width by the fractions of the parent's span, clamped
// to [0, 1], one row lower.
qui::Rect child_rect(qui::Context& ctx, qui::Rect parent, i64 parent_begin, i64 span, i64 begin, i64 duration) {
    // A parent at x 100 and 400 wide with a span of 1000 puts a child that begins 250 in and lasts
    // 500 at x 200 with width 200. The span must not be 0; the callers pass at least 1. Offset and
    // width are clamped separately.
    const f64 offset = std::clamp(f64(begin - parent_begin) / f64(span), 0.0, 1.0);
    const f64 width = std::clamp(f64(duration) / f64(span), 0.0, 1.0);
    qui::Rect r = parent;
    r.x += i32(offset * parent.w);
    r.y += parent.h + ctx.style.size(qui::Size_Id::Divider);
    r.w = i32(width * parent.w);
    return r;
}

void profiler_tooltip_row(qui::Context& ctx, std::string_view label, const std::string& value) {
    qui::push_size(ctx, qui::Size_Id::Spacing_Y, qui::Unit(4));
    qui::push_size(ctx, qui::Size_Id::Padding_X, qui::Unit(0));
    qui::layout_row(ctx, {qui::Unit(70), qui::Unit(120)}, {qui::Unit(8)}, true);
    qui::push_color(ctx, qui::Color_Id::Text, ctx.style.color(qui::Color_Id::Text_Dim));
    qui::label_wrapped(ctx, label);
    qui::pop_color(ctx);
    qui::renderer::Font* font = ctx.style.font(qui::Font_Id::Font);
    // The value's cell gets the measured width of its text. Without a font the width is 0 and the
    // minimum of 1 below applies.
    const i32 width = font ? qui::renderer::text_width(value, *font) : 0;
    qui::layout_row(ctx, {qui::Unit(-std::max(width, 1))}, {qui::Unit(8)}, false);
    qui::label_wrapped(ctx, value);
    qui::pop_size(ctx);
    qui::pop_size(ctx);
}

std::string mean_text(const std::array<i64, PROFILE_HISTORY>& history, const Profile_Stats& stats) {
    // Takes the shared head and count along with either history, since the CPU and GPU samples are
    // written at the same index.
    const Profile_Mean m = profile_stats_mean(history, stats.head, stats.count);
    return fmt::format("{:.3f} ± {:.3f} ms", ms(m.mean), ms(m.deviation));
}

// The hovered bar's tooltip.
void node_tooltip(qui::Context& ctx, const Profile_Node* node, bool cpu_lines) {
    const bool begun = qui::begin_tooltip(ctx, {}, false, false);
    // No tooltip was begun, so there is nothing to end, and the lines are not formatted for bars
    // that show none.
    if (!begun) return;
    const Profiler_Window_State& state = profiler_window_state();
    // Stays default-constructed when the id has no history yet. Looking it up with find avoids
    // creating an entry just by hovering.
    Profile_Stats stats;
    if (auto it = state.profile_stats_by_id.find(node->unique_id); it != state.profile_stats_by_id.end())
        stats = it->second;
    for (const Profiler_Tooltip_Line& line : profiler_tooltip_lines(node, stats, cpu_lines))
        profiler_tooltip_row(ctx, line.label, line.value);
    qui::end_tooltip(ctx, {}, begun);
}

// The square "Up Parent" button left of the focused scope's bar.
void profiler_up_parent_button(qui::Context& ctx, qui::Rect bar) {
    // Without a focus the first bars stand for top-level scopes, which have no parent to move to,
    // so the calls made for them draw nothing.
    if (profiler_window_state().profiler_focus == 0) return;
    // A square as high as the bar, 4 to the left of it: a bar at x 100 and 20 high gives a button
    // at x 76.
    const qui::Rect r{bar.x - 4 - bar.h, bar.y, bar.h, bar.h};
    // The queued rectangle is used by the next widget in place of a layout cell, so the button has
    // to follow directly.
    qui::layout_queue_rect(ctx, r);
    const qui::Widget_Opts opts{qui::Widget_Opt::Text_Align_Center, qui::Widget_Opt::No_Highlight,
                                qui::Widget_Opt::No_Frame, qui::Widget_Opt::No_Ellipses, qui::Widget_Opt::Hand_Cursor};
    // The click performs the command instead of changing the focus, so button and key stroke share
    // one path. ui_profiler tests for the command before it draws the rows, hence this frame still
    // shows the old focus.
    if (qui::button(ctx, "###", "arrow_up", opts).has(qui::Widget_Result::Click))
        qui::perform_shortcut(ctx, PROFILER_UP_PARENT_COMMAND);
    qui::tooltip(ctx, "Up Parent");
}

}  // namespace

// The CPU tree asks for the CPU lines and the GPU tree does not. A GPU block hovered in the CPU
// tree therefore lists both pairs, a plain scope the CPU pair alone. The node must not be null.
std::vector<Profiler_Tooltip_Line> profiler_tooltip_lines(const Profile_Node* node, const Profile_Stats& stats,
                                                         bool cpu_lines) {
    std::vector<Profiler_Tooltip_Line> lines;
    lines.push_back({"Event", std::string(node->event.name)});
    if (node->is_gpu) {
        lines.push_back({"GPU", fmt::format("{:.3f} ms", ms(node->gpu_duration))});
        lines.push_back({"Mean GPU", mean_text(stats.gpu, stats)});
    }
    if (cpu_lines) {
        lines.push_back({"CPU", fmt::format("{:.3f} ms", ms(node->duration))});
        lines.push_back({"Mean CPU", mean_text(stats.cpu, stats)});
    }
    const qp::Source_Location& loc = node->event.location;
    lines.push_back({"Location", fmt::format("{}({}:{})", loc.file_path, loc.line, loc.column)});
    lines.push_back({"Procedure", std::string(loc.procedure)});
    return lines;
}

// A null node, or a tree without CPU scopes, returns the inverted empty range rather than 0 to 0.
Profile_Time_Range profile_node_time_range(const Profile_Node* node) {
    Profile_Time_Range r = empty_range();
    if (node) cpu_range(node, r);
    return r;
}

Profile_Time_Range profile_node_gpu_time_range(const Profile_Node* node) {
    Profile_Time_Range r = empty_range();
    if (node) gpu_range(node, r);
    return r;
}

// Derived from the id alone, so a scope keeps its colour from frame to frame. Two neighbouring
// palette entries are blended by bits 8 to 15: for h = 0x8000 the entries are 9 and 10 and the
// fraction is 128 / 256, halfway between them.
qui::Color profiler_bar_color(u64 h) {
    const u32 first = PROFILER_PALETTE[h % 17];
    const u32 second = PROFILER_PALETTE[(h + 1) % 17];
    const f64 t = f64((h >> 8) & 255) / 256.0;
    // Blends one 8-bit channel, picked by its shift, and truncates the result. The fraction stays
    // below 1, so the second colour is approached but not fully reached.
    const auto mix = [&](int shift) {
        const f64 a = f64((first >> shift) & 255), b = f64((second >> shift) & 255);
        return u8(int(b * t + a * (1 - t)));
    };
    return {mix(16), mix(8), mix(0), 0x66};
}

Profile_Mean profile_stats_mean(const std::array<i64, PROFILE_HISTORY>& history, i32 head, i32 count) {
    const i32 n = std::clamp(count, 0, i32(PROFILE_HISTORY));
    // Divides by at least 1, so an empty history gives a mean and a deviation of 0 instead of a
    // division by zero.
    const i64 m = std::max(n, 1);
    // Sample k counts back from the newest one. With head 0, k = 1 would be index -1; adding
    // PROFILE_HISTORY and taking the remainder again turns it into the last index.
    const auto sample = [&](i32 k) { return history[usize(((head - k) % PROFILE_HISTORY + PROFILE_HISTORY) % PROFILE_HISTORY)]; };
    i64 sum = 0;
    for (i32 k = 0; k < n; ++k) sum += sample(k);
    Profile_Mean r;
    // Integer division drops the fraction. For the samples 10, 20 and 30 the mean is 20, the
    // squares add up to 200, and the root of 200 / 3 is stored as 8.
    r.mean = sum / m;
    f64 squares = 0;
    for (i32 k = 0; k < n; ++k) {
        const f64 d = f64(r.mean) - f64(sample(k));
        squares += d * d;
    }
    r.deviation = i64(std::sqrt(squares / f64(m)));
    return r;
}

bool profiler_node_bar(qui::Context& ctx, Profile_Node* node, qui::Rect rect) {
    // The widget id comes from unique_id, which tells single nodes apart, while the colour comes
    // from `id`. Nodes with the same `id` thus look alike but are clicked separately.
    qui::push_id_raw(ctx, qui::get_id_bytes(ctx, &node->unique_id, sizeof node->unique_id));
    qui::push_color(ctx, qui::Color_Id::Widget, profiler_bar_color(node->id));
    // Places the next widget, the button below, at the computed bar rectangle instead of in a
    // layout cell.
    qui::layout_queue_rect(ctx, rect);
    const qui::Widget_Result r =
        qui::button(ctx, node->event.name, {}, {qui::Widget_Opt::No_Round_Corners, qui::Widget_Opt::Hand_Cursor});
    qui::pop_color(ctx);
    qui::pop_id(ctx);
    return r.has(qui::Widget_Result::Click);
}

// Draws the node's bar, then recurses into the children, whose rectangles are cut from this one. A
// depth of -1 stands for a thread root: it gets no bar, and its children start at depth 0.
Profile_Node_Result profiler_cpu_node(qui::Context& ctx, Profile_Node* node, qui::Rect rect, i64 depth,
                                      Profile_Time_Range range) {
    Profile_Node_Result result;
    if (!node) return result;
    qp::update_node_gpu_time(*node);
    result.bottom = rect.y + rect.h;
    if (depth >= 0) {
        // At depth 0 this is the focused node, or a top-level scope when there is no focus, in
        // which case the call returns at once.
        if (depth == 0) profiler_up_parent_button(ctx, rect);
        if (profiler_node_bar(ctx, node, rect)) result.clicked = node->unique_id;
        node_tooltip(ctx, node, true);
    }
    // A node that began and ended at the same time would give a span of 0; 1 keeps the fractions
    // in child_rect defined.
    const i64 span = std::max<i64>(node->end - node->start, 1);
    for (Profile_Node* c = node->first_child; c; c = c->next) {
        const qui::Rect r = child_rect(ctx, rect, node->start, span, c->start, c->duration);
        const Profile_Node_Result sub = profiler_cpu_node(ctx, c, r, depth + 1, range);
        // The first hit wins, in the order parent, earlier child, later child, so a pass reports
        // one id at most.
        if (!result.clicked) result.clicked = sub.clicked;
        result.bottom = std::max(result.bottom, sub.bottom);
    }
    return result;
}

// Bars are drawn for GPU blocks alone. CPU scopes are walked through because GPU blocks can sit
// below them at any level.
Profile_Node_Result profiler_gpu_node(qui::Context& ctx, Profile_Node* node, qui::Rect rect, i64 depth,
                                      Profile_Time_Range range) {
    Profile_Node_Result result;
    if (!node) return result;
    // Has to come before gpu_start and gpu_end are read for the span below.
    qp::update_node_gpu_time(*node);
    result.bottom = rect.y + rect.h;
    if (depth >= 0 && node->is_gpu) {
        if (depth == 0) profiler_up_parent_button(ctx, rect);
        if (profiler_node_bar(ctx, node, rect)) result.clicked = node->unique_id;
        node_tooltip(ctx, node, false);
    }
    // The span the rect stands for: a GPU block's own, else the one it was given, which its children
    // (GPU blocks nested in CPU scopes among them) are placed in as well.
    const Profile_Time_Range own = node->is_gpu ? Profile_Time_Range{node->gpu_start, node->gpu_end} : range;
    const i64 span = std::max<i64>(own.end - own.begin, 1);
    for (Profile_Node* c = node->first_child; c; c = c->next) {
        Profile_Node_Result sub;
        // A GPU child moves one row down and one level deeper, while a CPU child passes rectangle,
        // depth and span on unchanged and so uses no row. For root, scope, GPU block the depths
        // are -1, -1 and 0, which puts the block in the first row.
        if (c->is_gpu) {
            const qui::Rect r = child_rect(ctx, rect, own.begin, span, c->gpu_start, c->gpu_duration);
            sub = profiler_gpu_node(ctx, c, r, depth + 1, own);
        } else {
            sub = profiler_gpu_node(ctx, c, rect, depth, own);
        }
        if (!result.clicked) result.clicked = sub.clicked;
        result.bottom = std::max(result.bottom, sub.bottom);
    }
    return result;
}

u64 profiler_tree_row(qui::Context& ctx, Profile_Node* node, u32 thread_id, Profile_Tree kind, i64 depth) {
    // 1. and 2.
    const i64 kind_value = i64(kind);
    // The same node can appear in both trees of a thread; the tree's kind in the id keeps its two
    // bars from being one widget.
    qui::push_id_raw(ctx, qui::get_id_bytes(ctx, &kind_value, sizeof kind_value));
    const Profiler_Window_State& state = profiler_window_state();
    // While a scope is focused, just the tree it was clicked in is drawn. The id pushed above must
    // be popped on this early way out too.
    if (state.profiler_focus != 0 && kind != state.profiler_focus_tree) {
        qui::pop_id(ctx);
        return 0;
    }
    // 3. and 4.
    const bool cpu = kind == Profile_Tree::CPU;
    const std::string_view title = cpu ? "CPU" : "GPU";
    const std::string_view icon = cpu ? "profiler_cpu" : "profiler_gpu";
    Profile_Time_Range range = cpu ? profile_node_time_range(node) : profile_node_gpu_time_range(node);
    // The first comparison also shields the subtraction: on an inverted empty range it is false,
    // and the difference, which would overflow, is not computed.
    const bool used = range.end > range.begin && range.end - range.begin > 0;
    // Turns an empty range into 0 to 0, so that the time text and the node functions can subtract
    // its ends.
    if (!used) range = {0, 0};
    const bool paused = qp::global_state().flags.load(std::memory_order_relaxed) & qp::Paused;
    // The CPU row shows a time whenever something was measured. The GPU row shows it just while
    // paused, and then also as 0.000 ms when no block was found.
    const bool show_time = cpu ? used : paused;

    // 5. The row's band, then the tree row over it (one open state per title for all threads).
    const qui::Rect band = qui::layout_peek_row_band(ctx);
    // The band is painted before the tree row, which would otherwise be hidden under it.
    qui::draw_rect(ctx, band, ctx.style.color(qui::Color_Id::Widget));
    const bool open = qui::begin_tree_node(ctx, title, icon, true, {}, {}, {},
                                           {qui::Widget_Opt::No_Round_Corners, qui::Widget_Opt::Hand_Cursor});
    // Kept now, because the widgets inside the open row overwrite last_rect; the time label is
    // placed on this rectangle.
    const qui::Rect row = ctx.last_rect;
    u64 clicked = 0;
    // 6. An open row shows its time and thread id, then the node itself below.
    if (open) {
        if (show_time) {
            const std::string text = fmt::format("{:.3f} ms    ID: {}", ms(range.end - range.begin), thread_id);
            qui::Rect r = row;
            const i32 inset = qui::resolve_unit(ctx, qui::Unit(310));
            r.x += inset;
            r.w = std::max(r.w - inset, 0);
            qui::draw_label(ctx, r, text, ctx.style.color(qui::Color_Id::Text_Dim), qui::Font_Id::Font);
        }
        qui::layout_row(ctx, {qui::Unit(0)}, {qui::Unit(4)}, true);
        qui::layout_next(ctx);
        qui::layout_row(ctx, {qui::Unit(0)}, {qui::Unit(qui::Size_Id::Height)}, true);
        qui::Rect r = qui::layout_next(ctx);
        // The thread root draws no bar, so its rectangle is moved up by one row and the children
        // land where its bar would have been. With y 100, height 20 and a divider of 1 the root
        // goes to 80 and the children to 101.
        if (depth == -1) r.y -= r.h;
        const Profile_Node_Result result = cpu ? profiler_cpu_node(ctx, node, r, depth, range)
                                               : profiler_gpu_node(ctx, node, r, depth, range);
        clicked = result.clicked;
    }
    // 7. Close the row.
    qui::end_tree_node(ctx, open);
    qui::pop_id(ctx);
    return clicked;
}

namespace {

// Steps 1. to 5. of the header: the frame number, Reset and Pause/Resume, the offset field, the times
// and the timestamp counts.
void header_rows(qui::Context& ctx, const qp::Profile_Frame& frame) {
    Profiler_Window_State& state = profiler_window_state();
    qp::Profiler_Global_State& profiler = qp::global_state();
    const qui::Unit row_h(16);
    const auto value_row = [&](std::string_view label, const std::string& value) {
        qui::layout_row(ctx, {qui::Unit(270), qui::Unit(0)}, {row_h}, true);
        qui::label(ctx, label);
        qui::label(ctx, value);
    };
    value_row("Frame", fmt::format("{}", frame.number));

    // Reset and Pause/Resume, each reaching 3 units above and below its cell.
    qui::layout_row(ctx, {qui::Unit(0), qui::Unit(70), qui::Unit(70)}, {row_h}, true);
    // The stretching cell is skipped so that the two buttons stand at the right edge.
    qui::layout_next(ctx);
    const i32 reach = qui::resolve_unit(ctx, qui::Unit(3));
    const auto grown = [&](qui::Rect r) { return qui::Rect{r.x, r.y - reach, r.w, r.h + 2 * reach}; };
    // The cell is taken even when the button is not shown, which keeps Pause in its column whether
    // or not a scope is focused.
    const qui::Rect reset_cell = qui::layout_next(ctx);
    if (state.profiler_focus != 0) {
        const qui::Rect r = grown(reset_cell);
        qui::push_color(ctx, qui::Color_Id::Widget, {0, 0, 0, 0});
        qui::layout_queue_rect(ctx, r);
        if (qui::button(ctx, "Reset", {}, {qui::Widget_Opt::Text_Align_Center, qui::Widget_Opt::Hand_Cursor})
                .has(qui::Widget_Result::Click)) {
            // Clearing the id is enough, since the focused tree's kind is consulted just while the
            // id is not 0.
            state.profiler_focus = 0;
        }
        qui::pop_color(ctx);
        qui::draw_box(ctx, r, ctx.style.color(qui::Color_Id::Dimmer));
    }
    const qui::Rect pause_cell = grown(qui::layout_next(ctx));
    // Read once before the button, so label and action agree within the frame; the new label
    // appears in the next one.
    const bool paused = profiler.flags.load(std::memory_order_relaxed) & qp::Paused;
    qui::push_font(ctx, qui::Font_Id::Font, ctx.style.font(qui::Font_Id::Font_Bold));
    qui::push_color(ctx, qui::Color_Id::Widget, ctx.style.color(qui::Color_Id::Accent));
    qui::layout_queue_rect(ctx, pause_cell);
    if (qui::button(ctx, paused ? "Resume" : "Pause", {}, {qui::Widget_Opt::Text_Align_Center, qui::Widget_Opt::Hand_Cursor})
            .has(qui::Widget_Result::Click)) {
        // The atomic and/or touch the Paused bit alone and leave the other flags as they are, even
        // if another thread changes them at the same moment.
        if (paused) profiler.flags.fetch_and(u8(~qp::Paused));
        else profiler.flags.fetch_or(qp::Paused);
    }
    qui::pop_color(ctx);
    qui::pop_font(ctx);

    // The offset, kept in 4 .. 62 by its field.
    qui::layout_row(ctx, {qui::Unit(270), qui::Unit(100)}, {row_h}, true);
    qui::label(ctx, "Viewing Frame Offset");
    // The field edits a wide copy, and the result is clamped before it is narrowed to u32: with
    // the limits 4 and 62, an entry of 100 is stored as 62. The frame shown was picked earlier in
    // this pass, so a new offset takes effect in the next.
    qui::i128 offset = state.viewing_frame_offset;
    qui::integer_field(ctx, "#viewing-frame-offset", &offset, PROFILER_MIN_OFFSET, PROFILER_MAX_OFFSET, "", "%v",
                       parse_integer_expression);
    state.viewing_frame_offset = u32(std::clamp<qui::i128>(offset, PROFILER_MIN_OFFSET, PROFILER_MAX_OFFSET));

    // The free list holds those of the created queries that are not in use: 10 created with 3 free
    // are shown as 7 used.
    const i64 created = profiler.timestamps.len;
    const i64 waiting = profiler.free_timestamps.len;
    value_row("Elapsed (CPU)", fmt::format("{:.3f} ms", ms(frame.duration)));
    value_row("OpenGL Timestamp Query Used", fmt::format("{}", created - waiting));
    value_row("OpenGL Timestamp Query Created", fmt::format("{}", created));
    value_row("OpenGL Timestamp Query Expired", fmt::format("{}", waiting));
}

// Step 6.: the focus moves to the focused scope's parent (in the GPU tree to its nearest GPU-block
// ancestor); a thread root, id 0, clears it.
void up_parent(Profiler_Window_State& state, const Profile_Node_Map& map) {
    // The lookup comes before the reset because it needs the old id. After the reset, both early
    // cases, an id missing from this frame and a node without a parent, leave the window
    // unfocused.
    const auto it = map.find(state.profiler_focus);
    state.profiler_focus = 0;
    if (it == map.end() || !it->second->parent) return;
    const Profile_Node* parent = it->second->parent;
    // In the CPU tree the direct parent is enough. If that is the thread root, its id of 0 means
    // no focus, and all threads are shown again.
    if (state.profiler_focus_tree == Profile_Tree::CPU) {
        state.profiler_focus = parent->unique_id;
        return;
    }
    // Climbs until a GPU block or the root is met: with block A around CPU scope S around block B,
    // the focus goes from B past S to A. Stopping at S would focus a node that has no bar in the
    // GPU tree.
    for (const Profile_Node* p = parent; p; p = p->parent) {
        state.profiler_focus = p->unique_id;
        if (p->is_gpu || p->unique_id == 0) break;
    }
}

}  // namespace

void ui_profiler(qui::Context& ctx) {
    // 1. The profiler window (closed at first).
    const qui::Rect rect{240, 240, 640, 640};
    // Returns before the profile scope and the layout are opened, so a closed window has nothing
    // to end.
    if (!qui::begin_window(ctx, PROFILER_WINDOW, rect, {qui::Widget_Opt::Closed, qui::Widget_Opt::Resizable})) return;

    // 2. The body's layout.
    qp::profile_scope_begin("UI: Profiler");
    // The window measures itself too: the scope begun above is ended near the bottom of this
    // function, so a return added in between would leave it open.
    Profiler_Window_State& state = profiler_window_state();
    state.profile_stats_by_id.reserve(2048);
    qui::Rect body = ctx.layout_stack.empty() ? qui::Rect{} : ctx.layout_stack.back().body;
    const i32 pad = ctx.style.size(qui::Size_Id::Padding_X);
    body.x += pad;
    // Narrowed by the padding on both sides but not below 0, for windows smaller than the two
    // paddings.
    body.w = std::max(body.w - 2 * pad, 0);
    qui::push_layout(ctx, body, {0, 0});

    // 3. The frame being viewed.
    qp::Profiler_Global_State& profiler = qp::global_state();
    const u32 slot = profiler_shown_slot(profiler, state.viewing_frame_offset);
    qp::Profile_Frame& frame = profiler.frames[slot];
    // Number 0 marks a slot without a recorded frame. Header and rows are then left out, but the
    // layout, the scope and the window are still closed below.
    if (frame.number != 0) {
        // 4. Index the frame's scopes by id.
        Profile_Node_Map map;
        // Rebuilt in each pass, because it holds raw pointers into the ring's frame and the slot
        // shown changes as recording goes on.
        map.reserve(2048);
        for (qp::Profile_Root* root = frame.roots; root; root = root->next) {
            // A thread root stands for the whole frame, so it is given the frame's times. This
            // must precede the indexing, which samples the duration, and the trees, which place
            // the top-level scopes within this span.
            root->node.start = frame.begin;
            root->node.end = frame.end;
            root->node.duration = frame.end - frame.begin;
            add_nodes_to_map(state, map, &root->node, frame.number);
        }

        // 5. and 6.
        header_rows(ctx, frame);
        // Runs after the map is filled, which up_parent searches, and before the rows, which then
        // already show the new focus.
        if (qui::was_command_performed(ctx, PROFILER_UP_PARENT_COMMAND)) up_parent(state, map);

        // 7. The rows' background.
        qui::push_size(ctx, qui::Size_Id::Spacing_Y, qui::Unit(0));
        qui::layout_row(ctx, {qui::Unit(0)}, {qui::Unit(qui::Size_Id::Content_Padding_Y)}, true);
        qui::layout_next(ctx);
        qui::layout_row(ctx, {qui::Unit(0)}, {qui::Unit(qui::Size_Id::Height)}, true);
        const qui::Rect next = qui::layout_peek_row_band(ctx);
        // Reaches far beyond the window from the first row downwards, so the background covers the
        // area below the last row as well; the window's clipping cuts off the rest.
        qui::draw_rect(ctx, {0, next.y, 10000, 10000}, ctx.style.color(qui::Color_Id::Background2));

        // 8. to 10.
        u64 clicked_cpu = 0, clicked_gpu = 0;
        if (state.profiler_focus != 0) {
            // A scope that did not run in this frame is not in the map. No rows are drawn then,
            // but the focus is kept and the scope shows again in a frame that contains it.
            if (const auto it = map.find(state.profiler_focus); it != map.end()) {
                Profile_Node* node = it->second;
                const u32 tid = node->root && node->root->thread ? node->root->thread->thread_id : 0;
                // Both kinds are requested, and profiler_tree_row itself returns 0 for the one
                // that is not the focused tree.
                clicked_cpu = profiler_tree_row(ctx, node, tid, Profile_Tree::CPU, 0);
                clicked_gpu = profiler_tree_row(ctx, node, tid, Profile_Tree::GPU, 0);
            }
        } else {
            for (qp::Profile_Root* root = frame.roots; root; root = root->next) {
                const u32 tid = root->thread ? root->thread->thread_id : 0;
                const u64 c = profiler_tree_row(ctx, &root->node, tid, Profile_Tree::CPU, -1);
                const u64 g = profiler_tree_row(ctx, &root->node, tid, Profile_Tree::GPU, -1);
                // Keeps the first click over all threads and goes on drawing the remaining ones,
                // so the rows do not flicker away in the frame of a click.
                if (!clicked_cpu) clicked_cpu = c;
                if (!clicked_gpu) clicked_gpu = g;
            }
        }
        if (clicked_cpu || clicked_gpu) {
            // The rows of this pass are already drawn, so the new focus shows in the next one. The
            // tree's kind is stored along with the id, as a GPU block has a bar in both trees.
            state.profiler_focus = clicked_cpu ? clicked_cpu : clicked_gpu;
            state.profiler_focus_tree = clicked_cpu ? Profile_Tree::CPU : Profile_Tree::GPU;
            if (!map.contains(state.profiler_focus)) {
                state.profiler_focus = 0;
                state.profiler_focus_tree = Profile_Tree::CPU;
            }
        }

        // 11. End the rows.
        qui::pop_size(ctx);
    }

    // 12. The rows' extent reaches the window's layout, which sizes its content (and scrollbars) by it.
    const qui::Int2 reached = ctx.layout_stack.back().max;
    // The extent was copied just before, as it is gone once the inner layout is popped.
    qui::pop_layout(ctx);
    if (!ctx.layout_stack.empty()) {
        qui::Int2& max = ctx.layout_stack.back().max;
        // Takes the larger value per axis, so the rows can extend the window's content size but
        // not shrink what was already reached.
        max = {std::max(max[0], reached[0]), std::max(max[1], reached[1])};
    }
    qp::profile_scope_end("UI: Profiler");
    qui::end_window(ctx);
}

}  // namespace relvyn
