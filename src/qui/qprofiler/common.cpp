/*
 * Collects timed block events from recording threads into two alternating buffers and turns them,
 * once a frame, into a tree of nodes per thread. A recorder takes a slot through one atomic
 * counter, fills it and publishes it with a completion mark; `end_frame` swaps the buffers,
 * replays the filled one in slot order and then records the marker that will close the frame.
 * Finished frames stay in a ring whose oldest entry is freed when the ring is full. Nodes, roots
 * and thread records come from a block pool and are recycled through free lists, so their memory
 * goes back only in `fini_global_state`. Nothing here locks the trees, so only the thread that
 * calls `end_frame` may change them.
 */
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "core/hash.h"
#include "core/log.h"
#include "qui/qprofiler/qprofiler.h"

namespace qui::qprofiler {

// ---- The pool --------------------------------------------------------------------------------------

struct Dynamic_Pool::Block {
    Block* next;
};
struct Dynamic_Pool::Out_Band {
    Out_Band* next;
    // Payload bytes only; the header in front of them is not counted.
    i64 size;
};

namespace {

// Rounds up to a multiple of `a` for non-negative `v`: align_up(13, 8) is 20 / 8 * 8 = 16, and a
// multiple stays as it is.
constexpr i64 align_up(i64 v, i64 a) { return (v + a - 1) / a * a; }
// Both headers are padded to 16 bytes so that the payload behind them keeps the 16-byte alignment
// requested from the backing allocator.
constexpr i64 block_header = align_up(sizeof(Dynamic_Pool::Block), 16);
constexpr i64 out_band_header = align_up(sizeof(Dynamic_Pool::Out_Band), 16);

// Adapts the pool to the allocator interface. Placement follows the pool's own alignment, as the
// unnamed argument is not read, and single items are never given back: freeing does nothing until
// `pool_destroy`.
void* pool_procedure(void* data, core::Allocator_Mode mode, usize size, usize, void* old_memory, usize old_size) {
    auto* pool = static_cast<Dynamic_Pool*>(data);
    switch (mode) {
    case core::Allocator_Mode::Alloc: return pool_alloc(*pool, i64(size));
    case core::Allocator_Mode::Free: return nullptr;
    case core::Allocator_Mode::Resize: {
        // A resize always moves: a new item is taken and the smaller of the two sizes copied,
        // while the old item keeps its space in the pool. Resizing to 0 yields null.
        void* p = pool_alloc(*pool, i64(size));
        if (p && old_memory) std::memcpy(p, old_memory, std::min(size, old_size));
        return p;
    }
    case core::Allocator_Mode::Free_All: return nullptr;
    }
    return nullptr;
}

}  // namespace

// Allocates nothing yet. `out_band_size` must not exceed `block_size` less the block header,
// because `pool_alloc` does not check again that a request fits a fresh block.
void pool_init(Dynamic_Pool& pool, core::Allocator backing, i64 block_size, i64 out_band_size, i64 alignment) {
    pool = Dynamic_Pool{};
    pool.backing = backing;
    pool.block_size = block_size;
    pool.out_band_size = out_band_size;
    pool.alignment = alignment;
    pool.cursor = block_size;  // no current block yet
}

// Bumps a cursor through the newest block, or gives a request above `out_band_size` its own
// allocation. Returns null for a size of zero or less and when the backing allocator fails.
void* pool_alloc(Dynamic_Pool& pool, i64 size) {
    if (size <= 0) return nullptr;
    if (size > pool.out_band_size) {
        void* mem = core::mem_alloc(usize(out_band_header + size), 16, pool.backing);
        if (!mem) return nullptr;
        auto* ob = static_cast<Dynamic_Pool::Out_Band*>(mem);
        ob->next = pool.out_band;
        ob->size = size;
        pool.out_band = ob;
        ++pool.out_band_count;
        return static_cast<u8*>(mem) + out_band_header;
    }
    const i64 capacity = pool.block_size - block_header;
    // The cursor counts from the end of the block header. With the cursor at 13, alignment 8 and a
    // size of 24, the item starts at 16, the cursor moves to 40 and the pointer is 32 bytes into
    // the block.
    i64 at = align_up(pool.cursor, pool.alignment);
    if (!pool.used_blocks || at + size > capacity) {
        Dynamic_Pool::Block* b = pool.unused_blocks;
        if (b) {
            pool.unused_blocks = b->next;
            --pool.unused_block_count;
            // A reused block still holds old items, so its payload is cleared; the header is left
            // alone because `next` is rewritten just below.
            std::memset(reinterpret_cast<u8*>(b) + block_header, 0, usize(capacity));
        } else {
            b = static_cast<Dynamic_Pool::Block*>(core::mem_alloc(usize(pool.block_size), 16, pool.backing));
            if (!b) return nullptr;
        }
        // The head of `used_blocks` is the block the cursor belongs to; whatever space was left in
        // the previous head is not used again.
        b->next = pool.used_blocks;
        pool.used_blocks = b;
        ++pool.used_block_count;
        at = 0;
    }
    pool.cursor = at + size;
    return reinterpret_cast<u8*>(pool.used_blocks) + block_header + at;
}

void pool_destroy(Dynamic_Pool& pool) {
    for (Dynamic_Pool::Block* list : {pool.used_blocks, pool.unused_blocks}) {
        while (list) {
            // The link lives inside the memory being freed, so it has to be read first.
            Dynamic_Pool::Block* next = list->next;
            core::mem_free(list, pool.backing);
            list = next;
        }
    }
    while (pool.out_band) {
        Dynamic_Pool::Out_Band* next = pool.out_band->next;
        core::mem_free(pool.out_band, pool.backing);
        pool.out_band = next;
    }
    // Resetting empties the lists, so a second destroy finds nothing to free.
    pool = Dynamic_Pool{};
}

// The allocator holds the pool's address, so the pool must stay in place for as long as the
// allocator is used.
core::Allocator pool_allocator(Dynamic_Pool* pool) { return core::Allocator{pool_procedure, pool}; }

// ---- Global state ---------------------------------------------------------------------------------

namespace {

Profiler_Global_State state;

// Constructs a value-initialized T in pool memory, or returns null when the pool cannot grow.
// `pool_destroy` runs no destructors, so T must not own anything that needs one.
template <class T>
T* pool_new() {
    void* p = pool_alloc(state.pool, sizeof(T));
    return p ? new (p) T{} : nullptr;
}

}  // namespace

Profiler_Global_State& global_state() { return state; }

// Nanoseconds from a clock that is not slewed by time synchronization, so differences are usable
// as durations: 2 s and 5 ns give 2'000'000'005.
Tick clock_now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return Tick(ts.tv_sec) * 1'000'000'000 + Tick(ts.tv_nsec);
}

// Cuts the procedure name right away, unlike `raw_location`, which leaves that cost to
// `end_frame`.
Source_Location make_location(const std::source_location& l) {
    return Source_Location{l.file_name(), i32(l.line()), i32(l.column()), core::procedure_name(l.function_name())};
}

namespace {

// Recording keeps the compiler's whole signature (cheap); `end_frame` cuts it to the bare procedure name
// before the event is used, on the main thread.
Source_Location raw_location(const std::source_location& l) {
    return Source_Location{l.file_name(), i32(l.line()), i32(l.column()), l.function_name()};
}

// The kernel thread id, asked once per thread.
u32 thread_id() {
    thread_local const u32 id = u32(gettid());
    return id;
}

}  // namespace

void init_global_state(core::Allocator allocator, u8 flags) {
    // A second call changes nothing, not even the flags, until `fini_global_state` has run.
    if (state.initialized) return;
    // Each block offers 65,520 bytes after its header; requests above 6,554 bytes bypass the
    // blocks.
    pool_init(state.pool, allocator, 65'536, 6'554, 8);
    state.allocator = pool_allocator(&state.pool);
    state.backing = allocator;
    // The timestamp arrays use the backing allocator directly, since the pool would keep every
    // outgrown copy; `fini_global_state` therefore frees them one by one.
    state.timestamps.allocator = allocator;
    state.free_timestamps.allocator = allocator;
    renderer::array_reserve(state.timestamps, 16);
    renderer::array_reserve(state.free_timestamps, 16);
    state.flags.exchange(flags);
    state.initialized = true;
}

// Deletes the query objects (gpu.cpp); a no-op when no record has one.
void delete_timestamp_queries();

// No other thread may be recording during this call, because the state is destroyed and rebuilt in
// place.
void fini_global_state() {
    if (!state.initialized) return;
    // Groups were allocated from the backing allocator, not the pool, so each is taken apart by
    // hand: its array, its destructor, then its memory.
    for (auto& [name, group] : state.timer_groups) {
        renderer::array_free(group->pending);
        group->~Profile_Timer_Group();
        core::mem_free(group, state.backing);
    }
    state.timer_groups.clear();
    // Runs while the timestamp arrays and the pool still exist.
    delete_timestamp_queries();
    renderer::array_free(state.timestamps);
    renderer::array_free(state.free_timestamps);
    pool_destroy(state.pool);
    // Every frame, node, root and thread record lived in the pool: start again from zero so that a later
    // init_global_state sees no pointer into it.
    state.~Profiler_Global_State();
    new (&state) Profiler_Global_State();
}

// ---- Recording -------------------------------------------------------------------------------------

namespace {

// Completion marks of the event slots.
constexpr u32 SLOT_WRITING = 0;    // reserved (or free): not to be read
constexpr u32 SLOT_COMPLETE = 1;   // written last by the recording thread, with release order
constexpr u32 SLOT_ABANDONED = 2;  // end_frame dropped it unfinished; its writer resets it when done

// Reserves and fills one event slot; nil when recording is off or the buffer is full. The caller
// publishes the slot with `publish` once it has written everything it adds.
Event* reserve_event(Event_Kind kind, std::string_view name, const Source_Location& location, u32* done_index) {
    if (!(state.flags.load(std::memory_order_relaxed) & Event_Recording)) return nullptr;
    // The returned value is a unique ticket: bit 31 names the buffer and the low 31 bits the slot,
    // so 0x8000'0005 is slot 5 of buffer 1. One atomic step settles both, and a swap in
    // `end_frame` cannot split them.
    const u32 fetched = state.counter.fetch_add(1, std::memory_order_acq_rel);
    const u32 buffer = fetched >> 31;
    const u32 index = fetched & 0x7FFF'FFFFu;
    // The counter keeps rising when the buffer is full, which is why `end_frame` clamps the count
    // it reads.
    if (index >= EVENT_COUNT) return nullptr;
    state.event_done[buffer][index].store(SLOT_WRITING, std::memory_order_relaxed);
    Event& e = state.events[buffer][index];
    e = Event{};
    e.kind = kind;
    e.clock = clock_now();
    e.core_index = 0;
    e.thread_id = thread_id();
    e.location = location;
    // Longer names are cut to `NAME_BUF_SIZE` bytes. The view points into the event's own buffer,
    // so the caller's string need not outlive the call, but a copied event must have its view set
    // again.
    const usize n = std::min<usize>(name.size(), NAME_BUF_SIZE);
    if (n) std::memcpy(e.name_buf, name.data(), n);
    e.name = std::string_view(e.name_buf, n);
    e.id = fetched;
    *done_index = fetched;
    return &e;
}

// Release order makes the event's fields visible to the acquire exchange in `end_frame` before the
// slot counts as complete.
void publish(u32 fetched) {
    std::atomic<u32>& done = state.event_done[fetched >> 31][fetched & 0x7FFF'FFFFu];
    u32 expected = SLOT_WRITING;
    // end_frame gave the slot up while it was being written: leave it unmarked for its next writer.
    if (!done.compare_exchange_strong(expected, SLOT_COMPLETE, std::memory_order_release))
        done.store(SLOT_WRITING, std::memory_order_relaxed);
}

}  // namespace

void profile_scope_begin(std::string_view name, std::source_location location) {
    u32 slot = 0;
    if (reserve_event(Event_Kind::Begin_Block, name, raw_location(location), &slot)) publish(slot);
}

void profile_scope_end(std::string_view name, std::source_location location) {
    u32 slot = 0;
    if (reserve_event(Event_Kind::End_Block, name, raw_location(location), &slot)) publish(slot);
}

// The timestamp is created only once a slot is held, so a refused event leaves none behind, and it
// is attached before publishing. Without a timestamp the event is still published and the block
// keeps its CPU times.
void profile_opengl_block(Event_Kind kind, std::string_view name, std::source_location location) {
    u32 slot = 0;
    Event* e = reserve_event(kind, name, raw_location(location), &slot);
    if (!e) return;
    if (OpenGL_Timestamp* t = opengl_timestamp_create()) {
        e->value.kind = Event_Value_Kind::Timestamp;
        e->value.timestamp = t;
    }
    publish(slot);
}

// ---- Hashes ----------------------------------------------------------------------------------------

u64 fold(u64 h) {
    // Maps a hash into 1 to 2^63 - 1: the top bit is dropped and 0 becomes 1, so a hash of exactly
    // 2^63 also gives 1.
    h &= ~(u64(1) << 63);
    return h ? h : 1;
}

// Identifies a block by place and name, equal each time the same block runs. Every field is hashed
// from a seed made of the folded result so far, so the order of the fields is part of the id.
u64 block_id(const Source_Location& location, std::string_view name) {
    u8 line[4], column[4];
    for (int i = 0; i < 4; ++i) {
        line[i] = u8(u32(location.line) >> (8 * i));
        column[i] = u8(u32(location.column) >> (8 * i));
    }
    u64 h = core::fnv64a(location.file_path.data(), location.file_path.size(), core::FNV64_OFFSET_BASIS);
    h = core::fnv64a(line, 4, fold(h) + core::FNV64_OFFSET_BASIS);
    h = core::fnv64a(column, 4, fold(h) + core::FNV64_OFFSET_BASIS);
    h = core::fnv64a(location.procedure.data(), location.procedure.size(), fold(h) + core::FNV64_OFFSET_BASIS);
    h = core::fnv64a(name.data(), name.size(), fold(h) + core::FNV64_OFFSET_BASIS);
    return fold(h);
}

// Mixes in the node's position in its frame, so a block entered twice in one frame gets two
// different inputs, while the same position in another frame gives the same id again.
u64 unique_node_id(u64 id, i32 node_count) {
    u8 bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = u8(id >> (8 * i));
    return fold(core::fnv64a(bytes, 8, u64(i64(node_count)) + core::FNV64_OFFSET_BASIS));
}

// ---- Tree building ---------------------------------------------------------------------------------

namespace {

Profile_Thread* get_thread(u32 thread_id) {
    for (Profile_Thread* t = state.threads; t; t = t->next)
        if (t->thread_id == thread_id) return t;
    Profile_Thread* t = state.free_threads;
    if (t) {
        state.free_threads = t->next;
        *t = Profile_Thread{};
    } else {
        t = pool_new<Profile_Thread>();
        if (!t) return nullptr;
    }
    t->thread_id = thread_id;
    // Indices follow the order in which threads first appear in the events.
    t->index = state.thread_counter++;
    t->next = state.threads;
    state.threads = t;
    return t;
}

Profile_Root* get_root_from_thread(Profile_Frame& frame, Profile_Thread* thread) {
    for (Profile_Root* r = frame.roots; r; r = r->next)
        if (r->thread == thread) return r;
    Profile_Root* r = frame.spare_roots;
    if (r) {
        frame.spare_roots = r->next;
        *r = Profile_Root{};
    } else {
        r = pool_new<Profile_Root>();
        if (!r) return nullptr;
    }
    r->thread = thread;
    // Blocks begun with nothing else open become children of the root's own node. This points into
    // the record itself, so a root must not be copied or moved.
    r->current = &r->node;
    r->node.root = r;
    r->node.start = frame.begin;
    r->next = frame.roots;
    frame.roots = r;
    return r;
}

Profile_Node* new_profile_node(Profile_Frame& frame, Profile_Root& root, const Event& event, bool is_gpu) {
    if (!root.current) return nullptr;
    // Counted before the node exists because `unique_id` uses the count, the first node getting 1;
    // a failed allocation takes it back so that the check in `free_frame` holds.
    ++frame.node_count;
    Profile_Node* n = state.free_nodes;
    if (n) {
        state.free_nodes = n->next_free;
        *n = Profile_Node{};
    } else {
        n = pool_new<Profile_Node>();
        if (!n) {
            --frame.node_count;
            return nullptr;
        }
    }
    n->is_gpu = is_gpu;
    n->event = event;
    // The copied view still points into the event buffer, which later frames overwrite, so it is
    // aimed at the node's own copy.
    n->event.name = std::string_view(n->event.name_buf, event.name.size());
    n->parent = root.current;
    n->start = event.clock;
    n->root = &root;
    n->id = block_id(event.location, n->event.name);
    n->unique_id = unique_node_id(n->id, frame.node_count);
    // Appending at the tail keeps siblings in the order they were begun, without walking the list.
    Profile_Node* p = root.current;
    if (p->last_child) p->last_child->next = n;
    else p->first_child = n;
    p->last_child = n;
    return n;
}

// Frees the node and its subtree in order (node, then each child with its own subtree). Iterative: a
// frame whose ends were lost can nest blocks thousands deep. Only `next_free` and the timestamps change,
// so the child links stay walkable (and stay set until the node is reused).
void free_profile_node(Profile_Node* node, i32& count) {
    Profile_Node* n = node;
    while (n) {
        ++count;
        n->next_free = state.free_nodes;
        state.free_nodes = n;
        for (OpenGL_Timestamp*& t : n->timestamps) {
            if (t && !t->has(OpenGL_Timestamp_Flag::Expired)) opengl_timestamp_expire(t);
            t = nullptr;
        }
        if (n->first_child) {
            n = n->first_child;
            continue;
        }
        while (n != node && !n->next) n = n->parent;
        // Back at the starting node the walk ends; its siblings belong to the caller. For A with
        // children B (holding C) and D, the order is A, B, C, D.
        if (n == node) break;
        n = n->next;
    }
}

void start_frame(Profile_Frame& frame, Tick begin) {
    frame.number = state.frame_counter++;
    frame.begin = begin;
}

// Hands the timestamp an event carries back when no node takes it.
void drop_event_timestamp(Event& e) {
    if (e.value.kind == Event_Value_Kind::Timestamp && e.value.timestamp) opengl_timestamp_expire(e.value.timestamp);
    e.value = Event_Value{};
}

void process_event(Event& e) {
    if (e.kind == Event_Kind::Frame_Marker) {
        Profile_Frame& frame = state.frames[state.head];
        frame.end = e.clock;
        frame.duration = e.value.kind == Event_Value_Kind::Duration ? e.value.duration : 0;
        e.value = Event_Value{};
        // While paused, the frame just built is thrown away and its slot restarted, so the
        // finished frames in the ring stay as they were. The frame number still advances.
        if (state.flags.load(std::memory_order_relaxed) & Paused) {
            free_frame(frame);
            start_frame(frame, e.clock);
            return;
        }
        state.last_frame = state.head;
        state.head = u32((state.head + 1) % FRAME_COUNT);
        // Head is the frame being filled and tail the oldest kept, so at most `FRAME_COUNT` - 1
        // finished frames remain. With a count of 4, head 3 and tail 0, head wraps to 0, frame 0
        // is freed and tail becomes 1.
        if (state.head == state.tail) {
            free_frame(state.frames[state.tail]);
            state.tail = u32((state.tail + 1) % FRAME_COUNT);
        }
        start_frame(state.frames[state.head], e.clock);
        return;
    }
    Profile_Frame& frame = state.frames[state.head];
    Profile_Thread* thread = get_thread(e.thread_id);
    Profile_Root* root = thread ? get_root_from_thread(frame, thread) : nullptr;
    if (!root) {
        drop_event_timestamp(e);
        return;
    }
    switch (e.kind) {
    case Event_Kind::Begin_Block:
    case Event_Kind::Begin_OpenGL_Block: {
        const bool gpu = e.kind == Event_Kind::Begin_OpenGL_Block;
        // Counts every begin that has a root, even one that gets no node, so it can exceed
        // `node_count`.
        ++frame.block_count;
        Profile_Node* n = new_profile_node(frame, *root, e, gpu);
        if (!n) {
            // No open node (a stray end closed the root's): no node, so its timestamp goes back.
            drop_event_timestamp(e);
            return;
        }
        if (gpu && e.value.kind == Event_Value_Kind::Timestamp) {
            n->timestamps[0] = e.value.timestamp;
            e.value = Event_Value{};
        }
        // The node's event was copied while it still carried the timestamp; clearing it leaves
        // `timestamps[0]` as the single holder, so the timestamp is expired once.
        n->event.value = Event_Value{};
        root->current = n;
        break;
    }
    case Event_Kind::End_Block:
    case Event_Kind::End_OpenGL_Block: {
        Profile_Node* cur = root->current;
        if (!cur) {
            drop_event_timestamp(e);
            return;
        }
        cur->end = e.clock;
        cur->duration = cur->end - cur->start;
        if (e.kind == Event_Kind::End_OpenGL_Block) {
            // Only an open GPU node keeps an end timestamp; the root's node is never freed, so one
            // parked there would never return to the free list.
            if (cur->is_gpu && cur != &root->node && !cur->timestamps[1] &&
                e.value.kind == Event_Value_Kind::Timestamp) {
                cur->timestamps[1] = e.value.timestamp;
                e.value = Event_Value{};
            } else {
                drop_event_timestamp(e);
            }
        }
        // An end with no block open closes the root's own node, whose parent is null; later begins
        // of that thread in this frame then get no node. The next frame starts with a new root.
        root->current = cur->parent;
        break;
    }
    default: drop_event_timestamp(e); break;
    }
}

void resolve_timer_groups();

}  // namespace

void end_frame() {
    state.write_buffer ^= 1u;
    // Swaps buffers and rewinds the slot index in one step: with `write_buffer` 1 the counter
    // becomes 0x8000'0000. Recorders that already hold a ticket go on writing to the old buffer.
    const u32 old = state.counter.exchange(state.write_buffer << 31, std::memory_order_acq_rel);
    const u32 buffer = old >> 31;
    const u32 n = std::min<u32>(old & 0x7FFF'FFFFu, u32(EVENT_COUNT));

    // Taken before the events are replayed, so the viewed frame is the one finished by an earlier
    // call.
    if (!(state.flags.load(std::memory_order_relaxed) & Paused)) state.view_frame = state.last_frame;

    for (u32 i = 0; i < n; ++i) {
        // A slot another thread reserved but has not finished writing is dropped, not read.
        std::atomic<u32>& done = state.event_done[buffer][i];
        u32 expected = SLOT_COMPLETE;
        if (!done.compare_exchange_strong(expected, SLOT_WRITING, std::memory_order_acquire)) {
            // The failed exchange overwrote `expected`. If the writer finishes between the two
            // exchanges, this one fails as well and the slot keeps its complete mark until
            // `reserve_event` resets it; the event is dropped either way.
            expected = SLOT_WRITING;
            done.compare_exchange_strong(expected, SLOT_ABANDONED, std::memory_order_relaxed);
            continue;
        }
        if (!state.initialized) continue;
        Event& e = state.events[buffer][i];
        // Must precede `process_event`, since the procedure name is part of the hash in
        // `block_id`.
        e.location.procedure = core::procedure_name(e.location.procedure);
        process_event(e);
    }

    state.frame_end = clock_now();
    if (state.initialized) {
        u32 slot = 0;
        // The marker goes into the buffer just opened, so the next call replays it and closes the
        // frame then, before nearly all of the events that follow it in time.
        Event* marker = reserve_event(Event_Kind::Frame_Marker, "Frame Marker", raw_location(std::source_location::current()),
                                      &slot);
        if (marker) {
            marker->value.kind = Event_Value_Kind::Duration;
            marker->value.duration = state.frame_end - state.frame_start;
            publish(slot);
        }
        resolve_timer_groups();
    }
}

// Returns a frame's nodes to the free list and its roots to the frame's own spares, then clears
// it. `start_frame` must follow before the frame is filled again.
void free_frame(Profile_Frame& frame) {
    i32 count = 0;
    Profile_Root* last = nullptr;
    for (Profile_Root* r = frame.roots; r; r = r->next) {
        // Reading `c->next` after freeing `c` works because freeing changes only `next_free` and
        // the timestamps.
        for (Profile_Node* c = r->node.first_child; c; c = c->next) free_profile_node(c, count);
        last = r;
    }
    if (count != frame.node_count)
        core::log_error("Profiler frame freed {} nodes, expected {}", count, frame.node_count);
    // The former roots join the spare list (kept spares stay behind them).
    if (last) {
        last->next = frame.spare_roots;
        frame.spare_roots = frame.roots;
    }
    frame.number = 0;
    frame.begin = 0;
    frame.end = 0;
    frame.duration = 0;
    frame.node_count = 0;
    frame.block_count = 0;
    frame.roots = nullptr;
}

// ---- Timer groups ----------------------------------------------------------------------------------

bool timestamp_result_available(OpenGL_Timestamp* t);  // gpu.cpp
i64 timestamp_result(OpenGL_Timestamp* t);             // gpu.cpp

// Queues a begin and end pair under a name, creating the group on first use. The group takes over
// both timestamps and expires them once their results are read.
void timer_group_add(std::string_view name, OpenGL_Timestamp* begin, OpenGL_Timestamp* end) {
    if (!state.initialized) return;
    auto it = state.timer_groups.find(std::string(name));
    Profile_Timer_Group* g = nullptr;
    if (it == state.timer_groups.end()) {
        void* mem = core::mem_alloc(sizeof(Profile_Timer_Group), alignof(Profile_Timer_Group), state.backing);
        if (!mem) return;
        g = new (mem) Profile_Timer_Group{};
        // The array needs its allocator before the first push.
        g->pending.allocator = state.backing;
        state.timer_groups.emplace(std::string(name), g);
    } else {
        g = it->second;
    }
    renderer::array_push(g->pending, Pending_Timer{begin, end});
}

namespace {

// Moves finished pairs into each group's ring of durations and keeps the rest for a later frame,
// so the caller never waits for the GPU.
void resolve_timer_groups() {
    for (auto& [name, g] : state.timer_groups) {
        i64 kept = 0;
        for (i64 i = 0; i < g->pending.len; ++i) {
            Pending_Timer p = g->pending[i];
            // Both ends must be ready, as neither is of use alone; the results are read before the
            // timestamps are given up.
            if (timestamp_result_available(p.begin) && timestamp_result_available(p.end)) {
                const i64 b = timestamp_result(p.begin);
                const i64 e = timestamp_result(p.end);
                opengl_timestamp_expire(p.begin);
                opengl_timestamp_expire(p.end);
                g->durations[g->ring_index] = e - b;
                // `ring_index` is the next place to write and `ring_count` stops at `TIMER_RING`,
                // so from then on each new duration replaces the oldest.
                g->ring_index = (g->ring_index + 1) % TIMER_RING;
                g->ring_count = std::min<u32>(g->ring_count + 1, TIMER_RING);
            } else {
                // Waiting pairs close up in order: of a, b, c with only b ready, a stays at 0, c
                // moves to 1 and the length becomes 2.
                g->pending[kept++] = p;
            }
        }
        g->pending.len = kept;
    }
}

}  // namespace

}  // namespace qui::qprofiler
