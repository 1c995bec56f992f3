#pragma once
// Package undo: the undo history of a project's node graph, kept as complete snapshots. Each snapshot
// is the whole graph written as a graph body; undoing or redoing replaces the live graph by a fresh one
// loaded from the neighbouring snapshot. The store does not decide when to take a snapshot: the
// application commits after edits have come to rest and after a project is loaded, steps with `_undo`
// (-1 undo, +1 redo), and compares `state` with the value it saved at the last save to tell whether
// the project has unsaved changes.
//
// One store per project, used only by the thread that owns the project; nothing here locks.
#include <span>
#include <vector>

#include "core/context.h"
#include "core/types.h"

namespace graph {
struct Graph_Context;  // graph/graph.h
}

namespace undo {

// The "max_undo_history" setting: its default and the range the settings loader keeps it in.
inline constexpr i64 DEFAULT_MAX_UNDO_HISTORY = 1024;
inline constexpr i64 MIN_MAX_UNDO_HISTORY = 128;
inline constexpr i64 MAX_MAX_UNDO_HISTORY = 65536;

// One snapshot.
struct Undo_Entry {
    std::span<u8> data;  // the graph body, from the store's allocator; empty only if storing failed
    u64 hash = 0;        // FNV-1a 64 of `data`
};

struct Undo_Context {
    core::Allocator allocator;        // owns the snapshot bytes
    std::vector<Undo_Entry> entries;  // oldest first
    i64 index = -1;         // the entry that matches the live graph; -1 when there is none
    i64 state = 0;          // successful commits since `context_init`; never decreases
    i64 memory_usage = 0;   // bytes of all stored snapshots
    i64 max_history = 0;    // at most max_history + 1 entries are kept
};

// Starts an empty store on the calling thread's allocator, holding at most `limit` + 1 snapshots (a
// negative limit counts as 0).
void context_init(Undo_Context* store, i64 limit);
// Stores a snapshot of the graph unless it equals the current entry (by hash); true when one was
// stored. A new snapshot drops the redo entries and, past the limit, the oldest ones.
bool commit(Undo_Context* store, graph::Graph_Context* graph);
// Replaces `*graph` (deleting it) by the graph of the entry `delta` steps away from `index`; the new
// graph keeps the active node id of the one it replaces. False when that entry does not exist or is
// empty ("empty undo entry" is logged); nothing changes then.
bool _undo(Undo_Context* store, graph::Graph_Context** graph, i64 delta);
// Frees the entry's snapshot and takes its size off `memory_usage`.
void entry_delete(Undo_Context* store, Undo_Entry* entry);
// Frees every entry and the entry list.
void context_destroy(Undo_Context* store);

}  // namespace undo
