// The undo history store: commits and their keep-and-drop arithmetic, the state counter, memory
// usage, undo and redo replacing the live graph while keeping its active node, and the limits.
#include "core/hash.h"
#include "graph/body_fixture.h"
#include "undo/undo.h"

namespace body_test {
namespace {

// Gives each test a live graph and a store. The store is not initialised here: each test calls
// context_init itself with the limit it needs. `live` is handed to `_undo` by address, because a
// successful step puts another graph in its place; TearDown deletes whichever graph it points to
// by then.
class Undo_Test : public Body_Test {
protected:
    void SetUp() override {
        Body_Test::SetUp();
        live = full_graph();
    }
    void TearDown() override {
        undo::context_destroy(&store);
        graph::delete_context(live);
        core::free_all_temp();
        Body_Test::TearDown();
    }

    // Changes the live graph into a distinct state named by `k` and returns its body.
    std::vector<u8> edit(int k) {
        // Only the label differs between states, so two different values of `k` give different
        // bodies, and commit sees a change.
        live->nodes[1]->label = fmt::format("state {}", k);
        return dump(live);
    }

    // Copies the stored bytes into a vector, so that they compare directly with what `dump`
    // returned and outlive later changes to the store.
    std::vector<u8> entry(usize i) const {
        const std::span<u8> d = store.entries[i].data;
        return {d.begin(), d.end()};
    }

    // The invariants of the store.
    void expect_consistent() {
        // memory_usage must equal the sum of the data sizes over all entries. Entries emptied by
        // entry_delete count as 0 and have no bytes to check a hash against.
        i64 sum = 0;
        for (const undo::Undo_Entry& e : store.entries) {
            sum += static_cast<i64>(e.data.size());
            if (!e.data.empty()) {
                EXPECT_EQ(e.hash, core::fnv64a(e.data.data(), e.data.size()));
            }
        }
        EXPECT_EQ(store.memory_usage, sum);
        EXPECT_GE(store.index, -1);
        // The size is cast to signed because the index may be -1, the value of a store without
        // commits; compared as unsigned, -1 would become the largest number.
        EXPECT_LT(store.index, static_cast<i64>(store.entries.size()));
    }

    undo::Undo_Context store;
    graph::Graph_Context* live = nullptr;
};

TEST_F(Undo_Test, UnchangedGraphIsNotCommittedTwice) {
    undo::context_init(&store, 16);
    EXPECT_EQ(store.index, -1);
    EXPECT_TRUE(undo::commit(&store, live));
    const i64 usage = store.memory_usage;
    EXPECT_EQ(entry(0), dump(live));
    // The refused commit must leave everything as it was: the state counter, the number of entries
    // and the memory usage.
    EXPECT_FALSE(undo::commit(&store, live));
    EXPECT_EQ(store.state, 1);
    EXPECT_EQ(store.entries.size(), 1u);
    EXPECT_EQ(store.memory_usage, usage);
    expect_consistent();
}

TEST_F(Undo_Test, CommitAfterUndoDropsTheRedoEntries) {
    undo::context_init(&store, 16);
    const std::vector<u8> a = edit(0);
    undo::commit(&store, live);
    edit(1);
    undo::commit(&store, live);
    edit(2);
    undo::commit(&store, live);
    // Three commits left the index at 2; two steps back bring it to 0, with entries 1 and 2 still
    // there for redo.
    ASSERT_TRUE(undo::_undo(&store, &live, -1));
    ASSERT_TRUE(undo::_undo(&store, &live, -1));
    EXPECT_EQ(store.index, 0);
    EXPECT_EQ(dump(live), a);
    const std::vector<u8> d = edit(3);
    ASSERT_TRUE(undo::commit(&store, live));
    // The new commit removed entries 1 and 2 and added its own, so the list holds a and d. The
    // state is nevertheless 4, since it counts commits and does not fall when entries are dropped.
    ASSERT_EQ(store.entries.size(), 2u);
    EXPECT_EQ(entry(0), a);
    EXPECT_EQ(entry(1), d);
    EXPECT_EQ(store.index, 1);
    EXPECT_EQ(store.memory_usage, static_cast<i64>(a.size() + d.size()));
    EXPECT_EQ(store.state, 4);
    expect_consistent();
}

TEST_F(Undo_Test, HistoryLimitKeepsTheNewestEntries) {
    undo::context_init(&store, 3);
    std::vector<std::vector<u8>> bodies;
    for (int k = 0; k < 6; ++k) {
        bodies.push_back(edit(k));
        ASSERT_TRUE(undo::commit(&store, live));
    }
    // A limit of 3 means three steps back plus the current state, hence four entries. Of the
    // bodies 0 to 5 the store keeps 2 to 5, which is why entry `i` is compared with body `i + 2`.
    ASSERT_EQ(store.entries.size(), 4u);
    i64 sum = 0;
    for (usize i = 0; i < 4; ++i) {
        EXPECT_EQ(entry(i), bodies[i + 2]);
        sum += static_cast<i64>(bodies[i + 2].size());
    }
    EXPECT_EQ(store.index, 3);
    EXPECT_EQ(store.memory_usage, sum);
    EXPECT_EQ(store.state, 6);
    expect_consistent();
}

TEST_F(Undo_Test, UndoAndRedoReplaceTheGraphAndKeepTheActiveNode) {
    undo::context_init(&store, 16);
    const std::vector<u8> a = edit(0);
    undo::commit(&store, live);
    const std::vector<u8> b = edit(1);
    undo::commit(&store, live);
    // The node is remembered by id, since the step replaces the graph and with it the node
    // objects. `before` serves only for comparing addresses; it must not be dereferenced after a
    // successful step.
    const u64 active = live->nodes[3]->id;
    live->active_node_id = active;
    graph::Graph_Context* before = live;

    ASSERT_TRUE(undo::_undo(&store, &live, -1));
    EXPECT_NE(live, before);
    EXPECT_EQ(live->registry, &registry);
    EXPECT_EQ(dump(live), a);
    EXPECT_EQ(live->active_node_id, active);
    EXPECT_EQ(graph::get_active_node(live), live->nodes[3]);

    // A different node is made active without a commit. The redo must keep this one, which shows
    // that the active node comes from the graph being replaced and not from the stored entry.
    live->active_node_id = live->nodes[0]->id;
    ASSERT_TRUE(undo::_undo(&store, &live, +1));
    EXPECT_EQ(dump(live), b);
    EXPECT_EQ(live->active_node_id, live->nodes[0]->id);
    EXPECT_EQ(store.index, 1);
    // Undo and redo are not commits.
    EXPECT_EQ(store.state, 2);
    expect_consistent();
}

TEST_F(Undo_Test, StepsOutOfRangeChangeNothing) {
    undo::context_init(&store, 16);
    graph::Graph_Context* before = live;
    // A marker value: if a refused step touched the live graph's active node, the 42 would be gone
    // at the end.
    live->active_node_id = 42;
    EXPECT_FALSE(undo::_undo(&store, &live, -1));  // a fresh store has nothing to go back to
    EXPECT_FALSE(undo::_undo(&store, &live, +1));
    undo::commit(&store, live);
    edit(1);
    undo::commit(&store, live);
    EXPECT_FALSE(undo::_undo(&store, &live, +1));  // at the newest
    EXPECT_FALSE(undo::_undo(&store, &live, -2));  // before the oldest
    // With the index at 1, adding INT64_MAX would overflow a signed 64-bit value, so the range
    // check has to refuse the step without relying on that sum.
    EXPECT_FALSE(undo::_undo(&store, &live, INT64_MAX));
    EXPECT_FALSE(undo::_undo(&store, &live, INT64_MIN));
    EXPECT_EQ(live, before);
    EXPECT_EQ(live->active_node_id, 42u);
    EXPECT_EQ(store.index, 1);
}

TEST_F(Undo_Test, StateCountsCommitsWhateverUndosHappen) {
    undo::context_init(&store, 4);
    i64 commits = 0;
    for (int k = 0; k < 12; ++k) {
        edit(k);
        commits += undo::commit(&store, live) ? 1 : 0;
        // After every third commit the index goes two back and one forward, one step back in all.
        // That leaves one redo entry for the next commit to drop: after k = 2 the index goes from
        // 2 to 1, and the commit for k = 3 replaces entry 2.
        if (k % 3 == 2) {
            undo::_undo(&store, &live, -1);
            undo::_undo(&store, &live, -1);
            undo::_undo(&store, &live, +1);
        }
        expect_consistent();
        // The limit of 4 allows five entries, the current state included.
        EXPECT_LE(store.entries.size(), 5u);
    }
    EXPECT_EQ(commits, 12);
    EXPECT_EQ(store.state, 12);
}

TEST_F(Undo_Test, EmptyEntryIsReportedAndRefused) {
    undo::context_init(&store, 16);
    undo::commit(&store, live);
    edit(1);
    undo::commit(&store, live);
    // An entry whose storing failed.
    undo::entry_delete(&store, &store.entries[0]);
    graph::Graph_Context* before = live;
    // Capturing starts just before the step, so the single line expected below can only come from
    // it.
    Log_Capture log;
    EXPECT_FALSE(undo::_undo(&store, &live, -1));
    EXPECT_EQ(live, before);
    // The refused step leaves the index at 1, on the entry that matches the live graph, rather
    // than on the emptied one.
    EXPECT_EQ(store.index, 1);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].level, core::Error);
    EXPECT_EQ(log.lines[0].text, "empty undo entry");
    expect_consistent();
}

TEST_F(Undo_Test, RestartingTheHistoryAfterALoadLeavesOneEntry) {
    undo::context_init(&store, 16);
    for (int k = 0; k < 4; ++k) {
        edit(k);
        undo::commit(&store, live);
    }
    // What the application does after loading a project: every entry deleted, the list emptied,
    // one commit. The index still points past the emptied list.
    for (undo::Undo_Entry& e : store.entries) undo::entry_delete(&store, &e);
    store.entries.clear();
    // Clearing the list does not change the counter; it is entry_delete that takes each entry's
    // size off it.
    EXPECT_EQ(store.memory_usage, 0);
    const std::vector<u8> now = edit(9);
    ASSERT_TRUE(undo::commit(&store, live));
    ASSERT_EQ(store.entries.size(), 1u);
    EXPECT_EQ(entry(0), now);
    // The index was 3 before this commit. It must come back to 0 with the single entry; a mere
    // increment would leave it outside the list.
    EXPECT_EQ(store.index, 0);
    EXPECT_FALSE(undo::_undo(&store, &live, -1));
    expect_consistent();
}

TEST_F(Undo_Test, LimitOfZeroKeepsOnlyTheLiveState) {
    // A negative limit is treated as 0. With no steps back allowed, each commit replaces the one
    // before, and one entry remains.
    for (i64 limit : {i64{0}, i64{-5}}) {
        undo::context_init(&store, limit);
        EXPECT_EQ(store.max_history, 0);
        for (int k = 0; k < 3; ++k) {
            edit(k);
            undo::commit(&store, live);
        }
        EXPECT_EQ(store.entries.size(), 1u);
        EXPECT_FALSE(undo::_undo(&store, &live, -1));
        expect_consistent();
        // The store is reused for the next limit, so it is emptied first. After the last round
        // TearDown destroys it again, so context_destroy must tolerate a second call.
        undo::context_destroy(&store);
    }
}

TEST_F(Undo_Test, SettingRangeAndDefault) {
    EXPECT_EQ(undo::DEFAULT_MAX_UNDO_HISTORY, 1024);
    EXPECT_EQ(undo::MIN_MAX_UNDO_HISTORY, 128);
    EXPECT_EQ(undo::MAX_MAX_UNDO_HISTORY, 65536);
    undo::context_init(&store, undo::DEFAULT_MAX_UNDO_HISTORY);
    // Room for the whole default history is reserved at initialisation, before any commit.
    EXPECT_GE(store.entries.capacity(), 1024u);
    EXPECT_EQ(store.max_history, 1024);
}

// Stepping through the history many times loads and deletes whole graphs (automation keys, curve
// keys, strings, pins and links); the leak checker sees anything that is not freed.
TEST_F(Undo_Test, RepeatedUndoAndRedoRestoresExactly) {
    undo::context_init(&store, 8);
    std::vector<std::vector<u8>> bodies;
    for (int k = 0; k < 4; ++k) {
        bodies.push_back(edit(k));
        undo::commit(&store, live);
    }
    for (int round = 0; round < 10; ++round) {
        for (int k = 2; k >= 0; --k) {
            ASSERT_TRUE(undo::_undo(&store, &live, -1));
            EXPECT_EQ(dump(live), bodies[static_cast<usize>(k)]);
            // An undone graph is the current entry: committing it changes nothing.
            EXPECT_FALSE(undo::commit(&store, live));
        }
        // One call goes over three entries, from index 0 to 3. It succeeds only because the
        // refused commits above did not drop the redo entries.
        ASSERT_TRUE(undo::_undo(&store, &live, +3));
        EXPECT_EQ(dump(live), bodies[3]);
        core::free_all_temp();
    }
    // Only the four commits that stored something count; the thirty refused ones and all the steps
    // leave the state alone.
    EXPECT_EQ(store.state, 4);
    expect_consistent();
}

}  // namespace
}  // namespace body_test
