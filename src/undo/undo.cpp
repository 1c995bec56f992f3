// The undo history store: snapshots of the whole graph, with the keep-and-drop arithmetic of commits
// and the replacement of the live graph on undo and redo.
#include <algorithm>
#include <cstring>

#include "core/hash.h"
#include "core/log.h"
#include "graph/graph.h"
#include "qse/qse.h"
#include "undo/undo.h"

namespace undo {

// Keeps a linear list of serialized graphs and an index to the current one. A commit serializes
// the live graph, skips it if its hash equals the current entry's, and otherwise cuts the list
// after the index, trims its old end and appends. Stepping only moves the index and rebuilds the
// graph from the stored bytes, so entries on both sides remain until the next commit. Snapshot
// bytes belong to the store's allocator and are released through entry_delete, which keeps the
// memory count in step.
void context_init(Undo_Context* store, i64 limit) {
    store->allocator = core::context().allocator;
    store->entries.clear();
    store->index = -1;
    store->state = 0;
    store->memory_usage = 0;
    store->max_history = std::max<i64>(limit, 0);
    store->entries.reserve(static_cast<usize>(store->max_history));
}

void entry_delete(Undo_Context* store, Undo_Entry* entry) {
    store->memory_usage -= static_cast<i64>(entry->data.size());
    if (entry->data.data()) core::mem_free(entry->data.data(), store->allocator);
    // Clearing the span makes a repeated call subtract 0 and free nothing.
    entry->data = {};
}

void context_destroy(Undo_Context* store) {
    for (Undo_Entry& entry : store->entries) entry_delete(store, &entry);
    // The index keeps its old value here; commit and _undo both check it against the entry count.
    store->entries.clear();
    store->entries.shrink_to_fit();
}

bool commit(Undo_Context* store, graph::Graph_Context* g) {
    qse::Writer w = qse::make_writer(core::context().temp_allocator);
    graph::dump_graph(&w, g->registry, g->nodes, g->groups, g->notes);
    // A document the writer could not complete is not kept: the entry stays empty.
    const std::span<const u8> document = w.failed ? std::span<const u8>{} : qse::writer_bytes(&w);
    const u64 hash = core::fnv64a(document.data(), document.size());

    const i64 count = static_cast<i64>(store->entries.size());
    // Only the current entry is compared, so a graph equal to an older snapshot is stored again.
    if (store->index >= 0 && store->index < count && store->entries[static_cast<usize>(store->index)].hash == hash) {
        qse::destroy_writer(&w);
        return false;
    }

    Undo_Entry entry;
    entry.hash = hash;
    if (!document.empty()) {
        // The writer's bytes live in the temporary allocator and go away with the writer, so the
        // entry needs its own copy before destroy_writer.
        auto* copy = static_cast<u8*>(core::mem_alloc(document.size(), 1, store->allocator));
        if (copy) {
            std::memcpy(copy, document.data(), document.size());
            entry.data = {copy, document.size()};
        }
    }
    qse::destroy_writer(&w);
    // Counts the bytes really stored, which is 0 when the copy could not be allocated;
    // entry_delete later subtracts the same size.
    store->memory_usage += static_cast<i64>(entry.data.size());

    // The entries up to `index` are the history; with the list emptied by the caller `index` may
    // point past its end, and only entries that exist are kept.
    const i64 top = std::min(store->index, count - 1);
    // With max_history 3, four entries and index 3, keep is 3 and drop is 1, and the append brings
    // the list back to four. With index 1 instead, keep is 2, drop is 0 and entries 2 and 3 go as
    // redo steps.
    const i64 keep = std::min(top + 1, store->max_history);
    const i64 drop = top + 1 - keep;
    for (i64 k = 0; k < drop; ++k) entry_delete(store, &store->entries[static_cast<usize>(k)]);
    for (i64 k = top + 1; k < count; ++k) entry_delete(store, &store->entries[static_cast<usize>(k)]);
    // The bytes were freed above, as erasing a span releases nothing. Erasing the front first
    // leaves the kept entries leading, so the resize cuts just the redo tail.
    store->entries.erase(store->entries.begin(), store->entries.begin() + drop);
    store->entries.resize(static_cast<usize>(keep));

    store->entries.push_back(entry);
    store->index = static_cast<i64>(store->entries.size()) - 1;
    store->state += 1;
    return true;
}

bool _undo(Undo_Context* store, graph::Graph_Context** graph_ref, i64 delta) {
    if (!graph_ref || !*graph_ref) return false;
    graph::Graph_Context* live = *graph_ref;
    const u64 active = live->active_node_id;

    i64 i = 0;
    // With three entries and index 2, a delta of 1 gives 3 and is refused, as is -1 from index 0.
    if (__builtin_add_overflow(store->index, delta, &i) || i < 0 || i >= static_cast<i64>(store->entries.size())) {
        live->active_node_id = active;
        return false;
    }
    const Undo_Entry& entry = store->entries[static_cast<usize>(i)];
    if (entry.data.empty()) {
        core::log_error("empty undo entry");
        return false;
    }

    qse::Reader r = qse::memory_reader(entry.data);
    const qse::Value top = qse::read_value(&r);
    if (!top.is(qse::Value_Kind::Object)) {
        core::log_error("empty undo entry");
        return false;
    }
    graph::Graph_Context* restored = graph::load_graph(&r, top.level, live->registry);
    // The old graph goes only after the load, which reads its registry. Other pointers to it
    // dangle from here on; callers must use the updated reference.
    graph::delete_context(live);
    *graph_ref = restored;
    store->index = i;
    restored->active_node_id = active;
    return true;
}

}  // namespace undo
