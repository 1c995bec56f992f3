#pragma once
// The frame profiler: named CPU blocks and OpenGL blocks recorded from any thread into a double-buffered
// event array (one atomic increment per event, no lock, no allocation), turned once per frame by
// `end_frame` into a tree of nodes per thread, kept for the last 127 frames in a ring of 128.
//
//     qprofiler::profile_scope_begin("Main Loop");
//     ...
//     qprofiler::profile_scope_end("Main Loop");
//
// Everything but recording (`end_frame`, `update_node_gpu_time`, GL queries, nodes, frames, the pool)
// runs on the main thread; `profile_opengl_block` needs the UI's GL context current.
#include <array>
#include <atomic>
#include <source_location>
#include <string_view>
#include <unordered_map>
#include <string>

#include "core/context.h"
#include "core/types.h"
#include "qui/renderer/dynamic_array.h"

namespace qui::qprofiler {

using Tick = i64;      // CLOCK_MONOTONIC_RAW in nanoseconds
using Duration = i64;  // nanoseconds

enum class Event_Kind : u8 {
    Unknown = 0,
    Frame_Marker = 1,
    Begin_Block = 2,
    End_Block = 3,
    Begin_OpenGL_Block = 4,
    End_OpenGL_Block = 5,
};

// The caller's source location; the strings are the compiler's static ones.
struct Source_Location {
    std::string_view file_path;
    i32 line = 0;
    i32 column = 0;
    std::string_view procedure;
};

Source_Location make_location(const std::source_location& location);

enum class OpenGL_Timestamp_Flag : u8 { Ready = 0, Expired = 1 };

struct OpenGL_Timestamp {
    i64 frame_index = 0;  // the global frame number at creation
    Tick cpu = 0;         // clock at creation
    Tick gpu = 0;
    u32 query = 0;  // GL query object, created once per record and reused
    u8 flags = 0;   // bits of OpenGL_Timestamp_Flag
    i64 expire_frames = 0;

    bool has(OpenGL_Timestamp_Flag f) const { return (flags >> u8(f)) & 1u; }
    void set(OpenGL_Timestamp_Flag f) { flags = u8(flags | (1u << u8(f))); }
};

struct Event;

enum class Event_Value_Kind : u8 { None = 0, Event = 1, Timestamp = 2, Duration = 3 };

struct Event_Value {
    Event_Value_Kind kind = Event_Value_Kind::None;
    union {
        Event* event;
        OpenGL_Timestamp* timestamp;
        Duration duration;
    };
    Event_Value() : duration(0) {}
};

inline constexpr i64 NAME_BUF_SIZE = 256;

struct Event {
    Event_Kind kind = Event_Kind::Unknown;
    Duration duration = 0;  // not set by the recording procedures
    Tick clock = 0;
    Source_Location location;
    u64 id = 0;  // the raw reservation counter value (buffer bit and index)
    u32 thread_id = 0;
    u32 core_index = 0;
    std::string_view name;  // points into name_buf
    char name_buf[NAME_BUF_SIZE] = {};
    Event_Value value;
};

struct Profile_Root;

struct Profile_Node {
    bool is_gpu = false;
    u64 unique_id = 0;
    u64 id = 0;
    Event event;  // copy of the begin event; `name` points into this copy's buffer
    Profile_Node* parent = nullptr;
    Profile_Node* next = nullptr;
    Profile_Node* first_child = nullptr;
    Profile_Node* last_child = nullptr;
    Profile_Node* next_free = nullptr;
    Profile_Root* root = nullptr;
    Tick start = 0;
    Tick end = 0;
    Duration duration = 0;
    std::array<OpenGL_Timestamp*, 2> timestamps{};
    i64 gpu_start = 0;
    i64 gpu_end = 0;
    i64 gpu_duration = 0;
};

struct Profile_Thread {
    Profile_Thread* next = nullptr;
    u32 thread_id = 0;
    u32 index = 0;  // order of first appearance
};

struct Profile_Root {
    Profile_Root* next = nullptr;
    Profile_Thread* thread = nullptr;
    Profile_Node node;  // the top of the thread's tree; its start is the frame's begin clock
    Profile_Node* current = nullptr;  // the innermost open node
};

struct Profile_Frame {
    i64 number = 0;
    Tick begin = 0;
    Tick end = 0;
    Duration duration = 0;  // the frame time the run loop measured
    i32 node_count = 0;
    i32 block_count = 0;
    Profile_Root* roots = nullptr;
    Profile_Root* spare_roots = nullptr;
};

// A pool of 65,536-byte blocks taken from a backing allocator; requests above 6,554 bytes get an
// allocation of their own ("out of band"). Single frees do nothing: the profiler recycles its records
// through free lists, and destroying the pool releases everything at once.
struct Dynamic_Pool {
    struct Block;
    struct Out_Band;
    core::Allocator backing{};
    i64 block_size = 65'536;
    i64 out_band_size = 6'554;
    i64 alignment = 8;
    Block* used_blocks = nullptr;    // the first is the one being filled
    Block* unused_blocks = nullptr;  // released by a reset, kept for reuse
    Out_Band* out_band = nullptr;
    i64 used_block_count = 0;
    i64 unused_block_count = 0;
    i64 out_band_count = 0;
    i64 cursor = 0;  // bytes used in the current block
};

void pool_init(Dynamic_Pool& pool, core::Allocator backing, i64 block_size = 65'536, i64 out_band_size = 6'554,
               i64 alignment = 8);
void* pool_alloc(Dynamic_Pool& pool, i64 size);
void pool_destroy(Dynamic_Pool& pool);
core::Allocator pool_allocator(Dynamic_Pool* pool);

// Bits of `Profiler_Global_State::flags`.
enum Profiler_Flag : u8 {
    GPU_Debug_Groups = 1u << 0,
    Event_Recording = 1u << 1,
    Paused = 1u << 2,
};

inline constexpr i64 FRAME_COUNT = 128;
inline constexpr i64 EVENT_COUNT = 16'384;
inline constexpr i64 TIMER_RING = 32;

struct Pending_Timer {
    OpenGL_Timestamp* begin = nullptr;
    OpenGL_Timestamp* end = nullptr;
};

struct Profile_Timer_Group {
    renderer::Dynamic_Array<Pending_Timer> pending;
    std::array<Duration, TIMER_RING> durations{};
    u32 ring_index = 0;
    u32 ring_count = 0;
};

struct Profiler_Global_State {
    bool initialized = false;
    std::atomic<u8> flags{0};
    Dynamic_Pool pool;
    core::Allocator allocator{};  // the pool
    core::Allocator backing{};    // the allocator given to init_global_state
    i64 frame_counter = 0;
    u32 view_frame = 0;
    u32 last_frame = 0;
    u32 tail = 0;
    u32 head = 0;
    std::array<Profile_Frame, FRAME_COUNT> frames{};
    u32 viewing_frame_offset = 0;
    u32 thread_counter = 0;
    Profile_Thread* threads = nullptr;
    Profile_Thread* free_threads = nullptr;
    Tick frame_start = 0;
    Tick frame_end = 0;
    Profile_Node* free_nodes = nullptr;
    renderer::Dynamic_Array<OpenGL_Timestamp*> timestamps;
    renderer::Dynamic_Array<OpenGL_Timestamp*> free_timestamps;
    std::unordered_map<std::string, Profile_Timer_Group*> timer_groups;
    u32 write_buffer = 0;
    std::atomic<u32> counter{0};  // bit 31: buffer being filled; bits 0-30: slots reserved in it
    Event events[2][EVENT_COUNT];
    // The completion mark of each slot, written last (release) by the recording thread; `end_frame`
    // drops a slot whose mark is not set instead of reading it half-written (and marks it given up, so
    // that its late writer clears the mark rather than leave it set for the slot's next use).
    std::atomic<u32> event_done[2][EVENT_COUNT];
};

// The one profiler. Read by the profiler window and the debug panel.
Profiler_Global_State& global_state();

// Once, at start-up; nothing when already initialised.
void init_global_state(core::Allocator allocator, u8 flags);
// Releases queries, arrays, timer groups and the pool; the state is zero afterwards.
void fini_global_state();

void profile_scope_begin(std::string_view name, std::source_location location = std::source_location::current());
void profile_scope_end(std::string_view name, std::source_location location = std::source_location::current());
// Opens or closes a GPU block and puts a timestamp query into the GL command stream.
void profile_opengl_block(Event_Kind kind, std::string_view name,
                          std::source_location location = std::source_location::current());

// Once per run-loop iteration, on the main thread, after the application's frame.
void end_frame();

// Fills the node's GPU times when both queries have results, then gives the timestamps back.
void update_node_gpu_time(Profile_Node& node);

// Returns the frame's nodes to the free list and empties it.
void free_frame(Profile_Frame& frame);

// Adds a measurement to a named timer group (created on first use); `end_frame` resolves it into the
// group's ring of durations once both queries have results.
void timer_group_add(std::string_view name, OpenGL_Timestamp* begin, OpenGL_Timestamp* end);

// Internal steps, visible for tests.
u64 fold(u64 h);
u64 block_id(const Source_Location& location, std::string_view name);
u64 unique_node_id(u64 id, i32 node_count);
Tick clock_now();
OpenGL_Timestamp* opengl_timestamp_create();
void opengl_timestamp_expire(OpenGL_Timestamp* timestamp);

}  // namespace qui::qprofiler
