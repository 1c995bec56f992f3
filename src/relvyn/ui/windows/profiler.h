#pragma once
// The "Profiler" window: one recorded frame of the frame profiler (qui/qprofiler) as a flame graph per
// thread, CPU scopes and GPU (OpenGL timestamp) scopes in two collapsible trees. Pause and resume,
// browsing back through the kept frames, zooming into a scope by clicking its bar and stepping back out
// ("Up Parent"), and a tooltip per bar with its times and their mean and deviation over the frames
// sampled so far. Shown and hidden by "toggle-profiler"; main thread only.
//
// The profiler's records use their own names for the scope fields: a node's per-frame id is
// `unique_id` (0 for a thread root), its scope hash is `id`, its kind is `is_gpu`, its CPU span is
// `start`/`end`/`duration` and its GPU span `gpu_start`/`gpu_end`/`gpu_duration`.
#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/types.h"
#include "qui/context.h"

namespace qui::qprofiler {
struct Profile_Node;
struct Profiler_Global_State;
}  // namespace qui::qprofiler

namespace relvyn {

using qui::qprofiler::Profile_Node;

inline constexpr std::string_view PROFILER_WINDOW = "Profiler";
inline constexpr std::string_view PROFILER_UP_PARENT_COMMAND = "ui-profiler-up-parent";
inline constexpr i64 PROFILE_HISTORY = 128;
inline constexpr u32 PROFILER_MIN_OFFSET = 4;
inline constexpr u32 PROFILER_MAX_OFFSET = 62;

// The bar colours (red, green, blue), picked and mixed by a scope's hash.
inline constexpr std::array<u32, 17> PROFILER_PALETTE{0x78909c, 0x8d6e63, 0xff7043, 0xffa726, 0xffca28, 0xffee58,
                                                      0xd4e157, 0x9ccc65, 0x66bb6a, 0x26a69a, 0x26c6da, 0x42a5f5,
                                                      0x5c6bc0, 0x7e57c2, 0xab47bc, 0xec407a, 0xef5350};

// The durations of one scope (nanoseconds), one sample per frame number shown.
struct Profile_Stats {
    std::array<i64, PROFILE_HISTORY> cpu{};
    std::array<i64, PROFILE_HISTORY> gpu{};
    i32 head = 0;   // the newest sample
    i32 count = 0;  // samples held, at most 128
    i64 last_frame = 0;
};

enum class Profile_Tree : i64 { CPU = 0, GPU = 1 };

// The window's own state for the whole process; saved nowhere.
struct Profiler_Window_State {
    u32 viewing_frame_offset = 0;
    u64 profiler_focus = 0;  // the focused scope's per-frame id; 0 for none
    Profile_Tree profiler_focus_tree = Profile_Tree::CPU;
    std::unordered_map<u64, Profile_Stats> profile_stats_by_id;  // by per-frame id; only grows
};
Profiler_Window_State& profiler_window_state();

// The shown frame's scopes by per-frame id.
using Profile_Node_Map = std::unordered_map<u64, Profile_Node*>;

// The frame slot the window shows: the profiler's frame to view, `offset` slots back, stopping at the
// oldest kept frame.
u32 profiler_shown_slot(const qui::qprofiler::Profiler_Global_State& profiler, u32 offset);

// Enters the node and its subtree into the map (a later node with an equal id replaces the entry) and
// samples each scope's durations once per frame number, only for a frame newer than its last sample.
void add_nodes_to_map(Profiler_Window_State& state, Profile_Node_Map& map, Profile_Node* node, i64 frame_number);

struct Profile_Time_Range {
    i64 begin = 0;
    i64 end = 0;
};
// The earliest start and latest end over the node and its descendants of the CPU kind (GPU kind, with
// the GPU times); none of the kind gives (largest, smallest).
Profile_Time_Range profile_node_time_range(const Profile_Node* node);
Profile_Time_Range profile_node_gpu_time_range(const Profile_Node* node);

// The bar colour of a scope hash: palette entries h mod 17 and (h + 1) mod 17 mixed per channel by
// ((h >> 8) & 255) / 256, alpha 0x66.
qui::Color profiler_bar_color(u64 scope_hash);

// Mean and standard deviation (whole nanoseconds) of the `count` newest samples of a history whose newest
// sample is at `head`; the mean divides by max(count, 1) in integers. Squares are summed in 64-bit
// floats: 128 samples of a few hundred milliseconds overflow 64-bit integers.
struct Profile_Mean {
    i64 mean = 0;
    i64 deviation = 0;
};
Profile_Mean profile_stats_mean(const std::array<i64, PROFILE_HISTORY>& history, i32 head, i32 count);

// The lines of a bar's tooltip: "Event"; for a GPU block "GPU" and "Mean GPU"; with `cpu_lines` (the CPU
// tree) "CPU" and "Mean CPU"; "Location" as path(line:column) and "Procedure".
struct Profiler_Tooltip_Line {
    std::string label;
    std::string value;
    friend bool operator==(const Profiler_Tooltip_Line&, const Profiler_Tooltip_Line&) = default;
};
std::vector<Profiler_Tooltip_Line> profiler_tooltip_lines(const Profile_Node* node, const Profile_Stats& stats,
                                                         bool cpu_lines);

// One bar (the node's coloured button in its rect); true when clicked.
bool profiler_node_bar(qui::Context& ctx, Profile_Node* node, qui::Rect rect);

// What a node procedure reports: the first clicked per-frame id (0 for none) and the lowest bar edge.
struct Profile_Node_Result {
    u64 clicked = 0;
    i32 bottom = 0;
};
Profile_Node_Result profiler_cpu_node(qui::Context& ctx, Profile_Node* node, qui::Rect rect, i64 depth,
                                      Profile_Time_Range range);
Profile_Node_Result profiler_gpu_node(qui::Context& ctx, Profile_Node* node, qui::Rect rect, i64 depth,
                                      Profile_Time_Range range);

// One collapsible tree row ("CPU" or "GPU") with the flame graph of `node` below it; depth -1 for a
// thread root, 0 for the focused scope. Returns the per-frame id of a bar clicked in this frame, or 0.
u64 profiler_tree_row(qui::Context& ctx, Profile_Node* node, u32 thread_id, Profile_Tree kind, i64 depth);

// The window, every frame (nothing while it is closed).
void ui_profiler(qui::Context& ctx);

}  // namespace relvyn
