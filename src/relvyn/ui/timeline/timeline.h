#pragma once
// The timeline panel: times shown and edited in frames or seconds.
//
// Every time of the project (play position, loop region, key positions) is held in seconds. The timeline
// shows it in frames or in seconds as `use_frame_units` chooses; a frame is always 1/60 s there, whatever
// the project's own `frames_per_second` says (that one is only saved and loaded with the project).
#include <compare>
#include <map>
#include <string>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/record_serial.h"
#include "core/types.h"
#include "curve/curve.h"
#include "graph/graph.h"
#include "qui/clipboard.h"
#include "qui/layout.h"
#include "qui/options.h"
#include "qui/selection.h"

namespace qui {
struct Context;
}
namespace qui::graph::parameters {
struct Parameter_Focus;
}

namespace relvyn {

// The timeline's fixed frame rate.
inline constexpr f64 timeline_frames_per_second = 60.0;

// The whole frame number of time t (seconds): t x 60 rounded to the nearest integer, halves away from
// zero. Saturates to the 64-bit range; a NaN time is frame 0.
i64 seconds_to_frames(f64 t);

// A compact number box in the next layout cell that shows *time in the timeline's unit ("frames"/"seconds",
// or "f"/"s" in a cell of 80 pixels or less at UI scale 1) and writes an edited value back (0 to 1,000,000
// frames or seconds unless `opts` allow going past a bound). An untouched box never rewrites the time, so a
// time between two frames stays as it is until the user edits it.
void time_display(qui::Context& ctx, std::string_view label, f64* time, qui::Widget_Opts opts = {});

// ---- Key values ------------------------------------------------------------------------------------------

// How a timeline key's normalized value (0..1) reads in its parameter's terms, by the type of the
// parameter's default (named types followed): a number (one component of a numeric parameter), a
// boolean, an enumeration entry, or nothing the timeline can show.
enum class Key_Value_Kind : u8 { None, Number, Boolean, Enumeration };
Key_Value_Kind key_value_kind(const graph::Node* node, i64 param_idx);

// The number of timeline lanes (value components) of the parameter: 2, 3 or 4 for the vector, range,
// size and colour types, 1 for every other type (and for a missing parameter).
i64 parameter_component_count(const graph::Node* node, i64 param_idx);

// The parameter value a normalized key value v stands for under the parameter's bounds and slider power
// (v limited to 0..1 first).
f64 key_number_value(const graph::Node* node, i64 param_idx, f64 v);
// The boolean of a key: true from 0.5 up.
bool key_boolean_value(f64 v);
// The enumeration entry of a key among `count` entries: trunc(count x (1 - v)) limited to 0..count - 1, so
// the first entry sits at the top of the value range (a NaN reads as the first entry).
i64 key_enum_index(f64 v, i64 count);
// The key value that stands for entry `index` of `count`: 1 - (index + 0.5) / count.
f64 key_enum_value(i64 index, i64 count);

// The value of `key` (a key of lane `component` of the parameter) in the next layout cell. With `No_Frame`
// in `opts` it only displays it: a number slider over a copy, "true"/"false", the enumeration entry or "???".
// Otherwise it edits it: a drag number field whose value is written into the parameter so that its bounds
// widen to hold a value typed beyond them, stored back into the key under those bounds, while the parameter
// itself keeps its normalized position; a checkbox (1 or 0); a drop-down of the enumeration's entries. The
// parameter's bound mode adds the out-of-bounds options; all options reach the widget drawn.
void key_value_box(qui::Context& ctx, graph::Node* node, i64 param_idx, i64 component, curve::Key* key,
                   qui::Widget_Opts opts, core::Allocator allocator);

// One automation lane of one parameter component.
struct Timeline_Lane_Id {
    graph::Node* node = nullptr;
    int param_idx = 0;
    int component = 0;
    auto operator<=>(const Timeline_Lane_Id&) const = default;
};

// A lane shown in the curve editor this frame.
struct Timeline_Curve {
    graph::Node* node = nullptr;
    int param_idx = 0;
    int component = 0;
    graph::Lane* lane = nullptr;
};

// The timeline's retained view state, one per UI context ("#timeline_ctx"). Time t is drawn at
// x = area left + t x `zoom` x UI scale - `scroll`.
struct Timeline_State {
    std::string search;           // the search box's text; the body lists only matching parameters
    bool panning = false;         // a middle-button pan of the keys area is in progress
    f64 scroll = 0;               // horizontal view offset in pixels, never below -Padding_X
    f64 value_offset = 0;         // vertical offset of the curve editor, in normalized values
    f64 zoom = 0;                 // pixels per second at UI scale 1, never below 1
    f64 value_zoom = 0;           // vertical zoom factor of the curve editor
    qui::Selection<curve::Key*> selection;                  // the selected keys
    std::map<curve::Key*, bool> last_selection;             // the selected set at the end of the last frame
    bool was_playing = false;     // the playing flag saved while scrubbing
    bool show_curve_editor = false;
    std::vector<curve::Key*> keys;          // every key drawn this frame
    std::vector<Timeline_Curve> curves;     // the visible lanes collected this frame for the curve editor
    std::map<Timeline_Lane_Id, bool> selected_lanes;           // lanes of which a selected key was drawn
    std::map<Timeline_Lane_Id, bool> selected_lanes_previous;  // the same for the previous pass
    bool scaling = false;         // a Shift+Alt drag scales the selected keys horizontally
    bool scrub_requested = false; // set while the time ruler is active; the body's scrubber consumes it
    // The serial of every node and key of the graph when the body's last pass ended: a key or node that
    // `last_selection`, `keys`, `curves` or the lane sets name between frames counts only while the record at
    // its address is that one (the selection notes its own).
    core::Record_Census kept_records;
};

// The context's `Timeline_State`, stored as "#timeline_ctx" under the current id stack. On creation, and
// only then, the view starts with time 0 at `Padding_X` pixels from the keys area's left edge, 140 pixels per
// second, the curve editor at offset 0 and zoom 1.
Timeline_State& timeline_state(qui::Context& ctx);

// ---- Lanes -------------------------------------------------------------------------------------------------

// The keys of `lane` that count as selected this frame, in the lane's order: those `selection` holds and
// those of `last_selection` (the selected set at the end of the last frame). Only keys the lane holds are
// looked at, so a key freed since is never read.
std::vector<curve::Key*> ui_timeline_get_all_selected_keys_for_component(const Timeline_State& state,
                                                                         const graph::Lane& lane);

// The value cell of lane `component` of the parameter in the next layout cell. Without a selected key of the
// lane it edits the parameter component itself and, while the project is not playing, keys a change at the
// current time; with selected keys of one value it edits that value (`key_value_box`) for all of them; with
// selected keys of different values it shows "Multi", whose popup sets them all to one of their values. The
// cell is outlined while a selected key of the lane was drawn in the previous pass.
void ui_timeline_multi_key_value_widget(qui::Context& ctx, Timeline_State& state, graph::Node* node, i64 param_idx,
                                        i64 component, graph::Lane* lane, core::Allocator allocator);

// Every key that a lane of the graph holds now (none without a graph). Keys are freed by undo, project load,
// node deletion and the key commands between and within frames; a key reached through the selection is read
// only when this set holds it.
std::unordered_set<const curve::Key*> timeline_graph_keys(const graph::Graph_Context* graph);

// The extent of a group of keys in time and value.
struct Timeline_Key_Extent {
    i64 count = 0;
    f64 t_min = 0, t_max = 0, v_min = 0, v_max = 0;
    void add(f64 position, f64 value);
};
// Fits the keys' time span into the width of `fit` (less the scrollbar and half a row height on each side):
// `zoom` then `scroll`. Keys that share one time (or fewer than two) leave the view as it is; the zoom is
// kept within 1 .. 100000 pixels per second, also when the rectangle is narrower than its margins.
void fit_timeline_view_horizontally(const qui::Context& ctx, Timeline_State& state, const Timeline_Key_Extent& extent,
                                    qui::Rect fit);
// Fits the keys' value span into the curve editor's height: `value_offset` and `value_zoom` (within
// 0.01 .. 1000); keys of one value leave it as it is.
void fit_timeline_view_vertically(Timeline_State& state, const Timeline_Key_Extent& extent);

// One key in the next layout cell (queued by the caller): its icon, its place in the key selection, a click
// that moves the play position to it (not while playing), the highlight while selected, its tooltip (forced
// while it is dragged as the only selected key) and its right-click popup "#edit_value". `fit` is the area the
// popup's "Fit View" fits into; all zero offers no fitting.
void ui_timeline_key_extra(qui::Context& ctx, Timeline_State& state, graph::Node* node, i64 param_idx, i64 component,
                           curve::Key* key, qui::Rect fit, core::Allocator allocator);

// A byte range [start, end) of a label.
using Timeline_Text_Range = std::pair<i64, i64>;

// One lane (one component of an automated parameter) in the next layout cell: label, loop mode, value cell and
// visibility toggle on the left, and, while the curve editor is hidden, the keys area 316 pixels right of the
// clip rectangle's left edge with its keys, ghost key and key creation (double click or Shift-click). A visible
// lane appends itself to `curves`. A component index beyond the parameter's components, or a parameter
// without automation, is reported to the assertion path and the lane draws nothing more.
void ui_timeline_lane(qui::Context& ctx, Timeline_State& state, graph::Node* node, i64 param_idx, i64 component,
                      std::span<const std::string_view> component_labels,
                      std::span<const Timeline_Text_Range> highlights, core::Allocator allocator);

// The onboarding target of the first lane's visibility toggle.
inline constexpr std::string_view TOUR_TIMELINE_FIRST_VISIBLE_TOGGLE = "timeline/first_visible_toggle";

// ---- Key clipboard -----------------------------------------------------------------------------------------

// One copied key: the lane it came from (node id, parameter index, component 0..3) and a full copy of the key.
struct Copied_Key {
    u64 node_id = 0;
    i64 param_idx = 0;
    i64 component = 0;
    curve::Key key;
};
// A record's size on the clipboard: fields little-endian at fixed offsets, padding written as zeros.
inline constexpr usize copied_key_size = 96;
// The clipboard kind of a list of copied keys.
inline constexpr u64 copied_keys_kind = qui::clipboard_kind("relvyn.timeline.copied_keys");

// The records back to back, 96 bytes each.
std::vector<u8> encode_copied_keys(std::span<const Copied_Key> keys);
// The records of a payload: none when its length is not a multiple of 96; a record whose tangent modes or
// handle type lie outside their enumerations, or whose numbers are not finite, is skipped; values are
// limited to 0..1.
std::vector<Copied_Key> decode_copied_keys(std::span<const u8> bytes);

// Puts every selected key of the current project's graph on the clipboard (an empty list for none), in the
// order nodes, automated parameters, lanes 0 to 3, keys.
void copy_selected_keys(qui::Context& ctx, Timeline_State& state, core::Allocator allocator);
// Removes and frees every selected key; a lane that loses its last key this way is hidden. Every freed key
// leaves the selection, `last_selection` and `keys` at once, and an emptied lane leaves `curves`.
void delete_selected_keys(Timeline_State& state, core::Allocator allocator);
// Pastes the clipboard's keys so that the earliest lands at max(time, 0), each into the lane it came from;
// the pasted keys become the only selected ones. Records of a missing node, a parameter without automation or
// a component beyond the parameter's are skipped; a clipboard of any other kind pastes nothing.
void paste_keys(qui::Context& ctx, Timeline_State& state, f64 time);
// Adds every key of the parameter's lanes to the selection.
void select_parameter_keys(Timeline_State& state, graph::Node* node, i64 param_idx);

// Takes a key about to be freed out of the selection, `last_selection` and `keys`.
void forget_timeline_key(Timeline_State& state, curve::Key* key);
// Takes a lane about to be freed (or emptied) out of `curves`, and its keys out of every key set.
void forget_timeline_lane(Timeline_State& state, const graph::Lane* lane);
// Drops from the selection, `last_selection` and `keys` every key that no lane of the graph holds now (undo,
// project load and node deletion replace keys between frames), or that is another key than the one kept (made
// since at a freed key's address), and the lanes of nodes gone or replaced in the same way from `curves` and
// the selected-lane sets.
void purge_freed_timeline_keys(Timeline_State& state, const graph::Graph_Context* graph);
// Remembers the serial of every node and key of the graph by its address, for the next purge; the body's pass
// calls it last, when every key and node the state names is live.
void note_timeline_records(Timeline_State& state, const graph::Graph_Context* graph);

// ---- The panel ---------------------------------------------------------------------------------------------

// The timeline panel in the current layout cell, once per frame: the transport and loop controls, the
// alternate time unit and the play-position box, the search box and the four toggles, the scroller, the time
// ruler and the loop region, then the body (`ui_timeline_main`) and the lane sort. Without a current project
// it only takes its cell.
void ui_timeline(qui::Context& ctx);

// The play position in the unit that is not the main one, as the panel shows it beside the play-position box:
// seconds ("%v", unit "s") while frames are the main unit, else the frame number ("%.0f" of t x 60 rounded
// halves away from zero, unit "f").
struct Timeline_Alternate_Unit {
    std::string value;
    std::string_view unit;
};
Timeline_Alternate_Unit timeline_alternate_unit(f64 time, bool frame_units);

// The parameter panel's focus request posted by a row's "Show Parameter" (kind 1: scroll to the parameter and
// highlight it); the parameter panel reads it through its `focus_request`.
qui::graph::parameters::Parameter_Focus& timeline_parameter_focus_request();

// The timeline's body below the panel's top band: takes the next layout cell.
void ui_timeline_main(qui::Context& ctx, Timeline_State& state);

// The onboarding targets the panel records each frame.
inline constexpr std::string_view TOUR_TIMELINE_TRANSPORT = "timeline/transport_controls";
inline constexpr std::string_view TOUR_TIMELINE_RESET = "timeline/reset";
inline constexpr std::string_view TOUR_TIMELINE_PLAY_PAUSE = "timeline/play_pause";
inline constexpr std::string_view TOUR_TIMELINE_PLAY_POSITION = "timeline/play_position";
inline constexpr std::string_view TOUR_TIMELINE_CURVE_EDITOR = "timeline/toggle_curve_editor";

// Puts the keys of every automation lane holding two keys or more back into time order (by `position`,
// ascending); lanes of 0 or 1 key are not touched. Edits in the timeline may move keys past their
// neighbours; this runs at the end of the panel's frame.
void sort_timeline_lanes(graph::Graph_Context* graph);
// Keys were added to, removed from or moved along the lanes of the graph: every lane is put back into time
// order (`sort_timeline_lanes`) and the automatic handles (Auto_Clamped, Auto_Vectored) of every key are
// computed again from its neighbours as they are now; Free and Aligned handles keep theirs. Every edit of the
// timeline that removes or moves keys, and the paste, ends with it, so that the curve evaluated next never
// bends round a key that is gone or round where a key was, whether the curve editor is shown or not.
void timeline_keys_changed(graph::Graph_Context* graph);

// ---- Scroller ----------------------------------------------------------------------------------------------

// A time or pixel quantity truncated toward zero into a pixel column: saturates to the 32-bit range, and a
// NaN is 0 (times from project files may be anything).
i32 timeline_pixels(f64 x);

// The largest key time of any lane of any automated parameter of the graph; 0 when there is none or all
// are negative.
f64 timeline_latest_key_time(const graph::Graph_Context* graph);

// The scroller's thumb on a track `track_w` pixels wide: shift s, visible length v and content length c in
// pixels; total T = max(v + s, c). x is the offset from the track's left edge. No thumb when T is not
// positive; the geometry is computed in f64 and kept on the track.
struct Timeline_Scroller_Thumb {
    bool visible = false;
    i32 x = 0, w = 0;
};
Timeline_Scroller_Thumb timeline_scroller_thumb(i32 track_w, f64 s, f64 v, f64 c);

// The scroller "#scroller" in the next layout cell: drags `scroll` one pixel per pixel of pointer movement
// (the pointer is put back where the button went down), never left of -Padding_X. `visible_width` is the
// width of the ruler area, `latest_key_time` the latest key of the project (seconds).
void ui_timeline_scroller(qui::Context& ctx, Timeline_State& state, f64 visible_width, f64 latest_key_time);

// ---- Time ruler --------------------------------------------------------------------------------------------

// The time ruler in the next layout cell (moved down 2 pixels and lengthened by Spacing_Y - 2 + Divider): ticks
// in frames (`zoom` / 60 pixels per frame) or seconds (`zoom` pixels per second) as `use_frame_units` chooses;
// sets `scrub_requested` while the ruler is the active widget. Returns the ruler's rectangle.
qui::Rect ui_timeline_ruler(qui::Context& ctx, Timeline_State& state);

// ---- Loop region -------------------------------------------------------------------------------------------

// What a drag of the loop region moves: the start, the end, or the whole region.
enum class Loop_Region_Mode : i64 { None = 0, Left = 1, Right = 2, Both = 3 };

// The mode a press at time `tm` would start: the nearer end (a tie picks Right) when it is within `reach`
// seconds, else Both inside the region and None outside it.
Loop_Region_Mode loop_region_hover_mode(f64 tm, f64 start, f64 end, f64 reach);

// The tooltip shown while dragging in `mode` (empty for None): times in seconds and whole frames.
std::string loop_region_tooltip(Loop_Region_Mode mode, f64 start, f64 end);

// The loop region "#timeruler-loop-region" on the ruler `ruler`, only while `*loop` is set: hover and drag of
// either end or the whole region over `loop_region` (start, end in seconds; start never below 0, the ends
// swapped when one passes the other), the bar with its two brackets. The drag's mode is kept as a 64-bit
// integer under the region's id. A region with an end that is not finite is not drawn.
void ui_timeline_loop_region(qui::Context& ctx, qui::Rect ruler, const Timeline_State& state, bool loop,
                             f64 loop_region[2]);

}  // namespace relvyn
