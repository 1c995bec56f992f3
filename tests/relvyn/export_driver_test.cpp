// The export driver without a GPU: items whose node is gone, mesh items with and without the mesh
// branch, downloads whose promises complete or fail, the timing lines, the failure line, and the
// removal of finished items in creation order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "nodes_fixture.h"
#include "relvyn/nodes/node_export.h"
#include "relvyn/nodes/node_export_heightmap.h"
#include "relvyn/nodes/node_export_mesh.h"
#include "qts/qts.h"
#include "relvyn/terrain/export.h"
#include "relvyn/terrain/terrain.h"

namespace relvyn {
namespace {

using nodes_test::Log_Capture;

// Fixture that plays the frame loop by hand: a test puts items into `ctx`, and each
// `export_update` call stands for one frame. Nodes are found through `terrain->graph_ctx`, so a
// node takes part in a test once it is listed in `graph.nodes`.
class Export_Driver : public nodes_test::Nodes_Test {
protected:
    // The mesh branch is shared state outside the fixture, so it is replaced by an empty one and
    // the old value kept for TearDown. With the empty branch a mesh item fails with "mesh export
    // unavailable"; tests that need a working branch install their own after this.
    void SetUp() override {
        Nodes_Test::SetUp();
        terrain = std::make_unique<terrain::Terrain_Context>();
        terrain->graph_ctx = &graph;
        previous_branch = set_export_mesh_branch({});
    }
    // Items a test left behind are released here, while the graph and the installed mesh branch
    // are still in place. The list is cleared right after, so no released pointer stays in
    // `ctx.items`.
    void TearDown() override {
        for (Export_Item* item : ctx.items) export_item_fini(item);
        ctx.items.clear();
        graph.nodes.clear();
        set_export_mesh_branch(previous_branch);
        Nodes_Test::TearDown();
    }

    // Makes a node of type T and lists it in the graph. The graph stores the address of the
    // `graph::Node` embedded inside, while export items refer to that node by its id.
    template <class T>
    T* node_in_graph() {
        T* n = make<T>();
        graph.nodes.push_back(&n->node.node);
        return n;
    }

    // Queues an image item directly, without the node's Export button, so the caller must set the
    // node's `exporting` flag itself where it matters. `export_item_init` adds the item to
    // `ctx.items`; from then on the driver or TearDown releases it, and a test must not use the
    // pointer after a pass that removes the item.
    Export_Item_Image* image_item(u64 node_id, std::string_view filename) {
        auto* item = new Export_Item_Image;
        item->variant = Export_Variant::Image;
        export_item_init(item, &ctx, node_id, filename);
        return item;
    }
    // The mesh counterpart of `image_item`. `variant` is set before the item enters the list
    // because the base pointer stored there does not tell the two item types apart by itself.
    Export_Item_Mesh* mesh_item(u64 node_id, std::string_view filename) {
        auto* item = new Export_Item_Mesh;
        item->variant = Export_Variant::Mesh;
        export_item_init(item, &ctx, node_id, filename);
        return item;
    }

    static std::vector<std::string> texts(const Log_Capture& log, core::Logger_Level level) {
        std::vector<std::string> out;
        for (const Log_Capture::Line& l : log.lines)
            if (l.level == level) out.push_back(l.text);
        return out;
    }
    // Timing lines end in measured values that change from run to run, so they are matched by
    // prefix and counted. The comparison adds 1 for a match and 0 otherwise.
    static usize count_prefix(const Log_Capture& log, std::string_view prefix, core::Logger_Level level) {
        usize n = 0;
        for (const Log_Capture::Line& l : log.lines) n += l.level == level && l.text.starts_with(prefix);
        return n;
    }

    Export_Context ctx;
    graph::Graph_Context graph;
    std::unique_ptr<terrain::Terrain_Context> terrain;
    // What `set_export_mesh_branch` returned in SetUp, put back in TearDown so that a test's
    // branch does not leak into the next test.
    Export_Mesh_Branch previous_branch;
};

TEST_F(Export_Driver, FailedItemsSayWhyAndAreRemovedKeepingTheOthersInOrder) {
    auto* waiting_node = node_in_graph<nodes::Node_Export_Heightmap>();
    auto* mesh_node = node_in_graph<nodes::Node_Export_Mesh>();
    // The items below bypass `start_export`, so the flags it would have set are raised by hand.
    // Otherwise the later check that one flag is cleared and the other kept would prove nothing.
    mesh_node->exporting = true;
    waiting_node->exporting = true;
    // No capture configuration: the waiting item's program never becomes usable.
    Export_Item_Image* first = image_item(waiting_node->node.node.id, "first.png");
    // The sum plus one is larger than either id, so it matches neither node: ids 1 and 2 would
    // give 4.
    image_item(mesh_node->node.node.id + waiting_node->node.node.id + 1, "gone.png");  // its node was deleted
    mesh_item(mesh_node->node.node.id, "terrain.obj");
    Export_Item_Image* last = image_item(waiting_node->node.node.id, "last.png");

    Log_Capture log;
    export_update(&ctx, terrain.get());
    EXPECT_EQ(texts(log, core::Error), (std::vector<std::string>{"Export of 'gone.png' failed: node deleted",
                                                                 "Export of 'terrain.obj' failed: mesh export unavailable"}));
    // Failing and being removed are two steps. An item that fails during a pass is marked Done but
    // stays in the list until the next pass, hence four items here and two after the second call.
    ASSERT_EQ(ctx.items.size(), 4u);
    EXPECT_EQ(ctx.items[1]->status.load(), Export_Status::Done);
    EXPECT_EQ(ctx.items[2]->status.load(), Export_Status::Done);

    // The two finished neighbours both go in one pass; the others keep their order and state.
    log.lines.clear();
    export_update(&ctx, terrain.get());
    EXPECT_EQ((std::vector<Export_Item*>(ctx.items.begin(), ctx.items.end())), (std::vector<Export_Item*>{first, last}));
    EXPECT_EQ(first->status.load(), Export_Status::Processing);
    EXPECT_EQ(last->status.load(), Export_Status::Processing);
    // Failed items still get a "Write: " line when they are removed, one for each of the two.
    // Neither reached the download stage, so there is no "Download: " line.
    EXPECT_EQ(count_prefix(log, "Write: ", core::Debug), 2u);
    EXPECT_EQ(count_prefix(log, "Download: ", core::Debug), 0u);
    EXPECT_TRUE(texts(log, core::Error).empty());
    EXPECT_FALSE(mesh_node->exporting) << "the finished export clears its node's flag";
    EXPECT_TRUE(waiting_node->exporting);
    EXPECT_EQ(nodes::export_failure(&mesh_node->node.node), "Export failed: mesh export unavailable");
    EXPECT_EQ(nodes::export_failure(&waiting_node->node.node), "");
}

// Another project replaces the one whose nodes the items export, and its nodes have the same ids (the
// same template opened again): the waiting item ends as its node's was deleted, a finishing one ends
// without its result reaching the new project's node of that id.
TEST_F(Export_Driver, ItemsOfAReplacedProjectNeverReachTheNodesOfTheNextOne) {
    auto* old_waiting = node_in_graph<nodes::Node_Export_Heightmap>();
    auto* old_mesh = node_in_graph<nodes::Node_Export_Mesh>();
    image_item(old_waiting->node.node.id, "waiting.png");
    Export_Item_Mesh* finishing = mesh_item(old_mesh->node.node.id, "terrain.obj");
    // This item is put in the state a mesh job leaves behind: a reason in `mesh_failure` and
    // status Done. The other item stays in its initial state, so both the waiting and the
    // finishing path are covered.
    finishing->mesh_failure = "write failed (NOT_FOUND)";
    finishing->status.store(Export_Status::Done);
    const u64 waiting_id = old_waiting->node.node.id, mesh_id = old_mesh->node.node.id;

    // The new project: its nodes take the ids of the old ones.
    graph.nodes.clear();
    // This call has to come before the new nodes take over the ids. Looking a node up by id alone
    // would then find the new project's nodes and deliver the old results to them.
    export_forget_project(&ctx);
    auto* new_waiting = node_in_graph<nodes::Node_Export_Heightmap>();
    auto* new_mesh = node_in_graph<nodes::Node_Export_Mesh>();
    new_waiting->node.node.id = waiting_id;
    new_mesh->node.node.id = mesh_id;
    // Raised so that a wrongly delivered result would show: finishing an export clears this flag.
    new_waiting->exporting = new_mesh->exporting = true;

    Log_Capture log;
    export_update(&ctx, terrain.get());
    // The second pass is needed for the waiting item, which the first pass marks Done and the next
    // one removes.
    export_update(&ctx, terrain.get());
    EXPECT_TRUE(ctx.items.empty());
    EXPECT_EQ(texts(log, core::Error), (std::vector<std::string>{"Export of 'waiting.png' failed: node deleted",
                                                                 "Export of 'terrain.obj' failed: write failed (NOT_FOUND)"}));
    // The new nodes heard nothing: still exporting, no failure shown.
    EXPECT_TRUE(new_waiting->exporting);
    EXPECT_TRUE(new_mesh->exporting);
    EXPECT_EQ(nodes::export_failure(&new_mesh->node.node), "");
    EXPECT_EQ(nodes::export_failure(&new_waiting->node.node), "");
}

// A mesh branch that records its calls: `process` records a download whose promise the test holds.
struct Fake_Branch {
    // Static because the branch consists of plain functions that get no pointer to the test. Both
    // members therefore outlive a test round and must be reset before each use.
    static inline qri::Promise_Data promise;
    static inline std::vector<std::string> calls;
    static void process(graph::Node*, Export_Item_Mesh* item) {
        calls.push_back("process " + item->filename);
        qri::promise_group_add(&item->promises, &promise);
        item->status.store(Export_Status::Downloading);
    }
    static void download(Export_Item_Mesh* item) {
        calls.push_back("download " + item->filename);
        // The status changes under the item's mutex and is followed by a notify, so a thread
        // waiting on `cond` cannot check the old status and then sleep through the change.
        std::lock_guard lock(item->mutex);
        item->status.store(Export_Status::Done);
        item->cond.notify_all();
    }
};

TEST_F(Export_Driver, MeshBranchRunsOnlyForCompleteDownloadsAndEachTimingIsLoggedOnce) {
    for (const qri::Promise_State outcome : {qri::READY, qri::FAILED}) {
        SCOPED_TRACE(int(outcome));
        set_export_mesh_branch({Fake_Branch::process, Fake_Branch::download});
        Fake_Branch::calls.clear();
        // The previous round leaves the promise CONSUMED, so it has to be made pending again
        // before `process` adds it to a new item.
        Fake_Branch::promise.store(qri::PENDING);
        auto* node = node_in_graph<nodes::Node_Export_Mesh>();
        node->exporting = true;
        Export_Item_Mesh* item = mesh_item(node->node.node.id, "terrain.obj");

        Log_Capture log;
        export_update(&ctx, terrain.get());
        EXPECT_EQ(item->status.load(), Export_Status::Downloading);
        export_update(&ctx, terrain.get());  // the download is still pending
        EXPECT_EQ(item->status.load(), Export_Status::Downloading);
        EXPECT_EQ(count_prefix(log, "Download: ", core::Debug), 0u);

        Fake_Branch::promise.store(outcome);
        export_update(&ctx, terrain.get());
        EXPECT_EQ(item->status.load(), Export_Status::Done);
        // The driver consumes the promise for a failed download as well as for a successful one.
        EXPECT_EQ(Fake_Branch::promise.load(), qri::CONSUMED);
        export_update(&ctx, terrain.get());
        EXPECT_TRUE(ctx.items.empty());
        EXPECT_FALSE(node->exporting);

        // The "Download: " line marks the end of the download stage, not its success, so it is
        // expected once for both outcomes, although several passes ran.
        EXPECT_EQ(count_prefix(log, "Download: ", core::Debug), 1u);
        EXPECT_EQ(count_prefix(log, "Write: ", core::Debug), 1u);
        if (outcome == qri::READY) {
            EXPECT_EQ(Fake_Branch::calls, (std::vector<std::string>{"process terrain.obj", "download terrain.obj"}));
            EXPECT_TRUE(texts(log, core::Error).empty());
        } else {
            // After a failed download the branch's `download` is not called; the driver itself
            // ends the item.
            EXPECT_EQ(Fake_Branch::calls, (std::vector<std::string>{"process terrain.obj"}));
            EXPECT_EQ(texts(log, core::Error), (std::vector<std::string>{"Export of 'terrain.obj' failed: download failed"}));
        }
        graph.nodes.clear();
    }
}

// What the mesh job leaves in the item reaches the log and the node when the driver releases the item;
// the node keeps it until its next export starts.
TEST_F(Export_Driver, MeshJobFailureIsLoggedAndKeptByTheNode) {
    struct Case {
        std::string filename, job_failure, logged, notice;
    };
    // The log repeats the job's reason word for word, while the node's notice is reworded for the
    // user. The same "unsupported extension" gives a different notice when the file name is empty,
    // the text after "write failed: " is kept, and a status in parentheses such as "(MALFORMED)"
    // is dropped. An empty reason means success: no log line and no notice.
    const Case cases[] = {
        {"terrain.stl", "unsupported extension", "Export of 'terrain.stl' failed: unsupported extension",
         "Nothing exported: the file name must end in .obj or .fbx"},
        {"", "unsupported extension", "Export of '' failed: unsupported extension", "Nothing exported: choose a file name"},
        {"/gone/terrain.obj", "write failed: the folder no longer exists",
         "Export of '/gone/terrain.obj' failed: write failed: the folder no longer exists",
         "Export failed: the file could not be written: the folder no longer exists"},
        {"/full/terrain.obj", "write failed: no space left on the device",
         "Export of '/full/terrain.obj' failed: write failed: no space left on the device",
         "Export failed: the file could not be written: no space left on the device"},
        {"terrain.obj", "write failed (MALFORMED)", "Export of 'terrain.obj' failed: write failed (MALFORMED)",
         "Export failed: the file could not be written"},
        {"terrain.obj", "out of memory", "Export of 'terrain.obj' failed: out of memory", "Export failed: out of memory"},
        {"terrain.obj", "", "", ""},
    };
    nodes::Export_Start_Proc previous = nodes::set_export_start_proc(
        [](void*, const nodes::Export_Request&) { return true; }, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job_failure);
        auto* node = node_in_graph<nodes::Node_Export_Mesh>();
        // An earlier failure of the node, forgotten when this export starts.
        nodes::finish_export(&node->node.node, "Export failed: earlier");
        ASSERT_TRUE(nodes::start_export(&node->node.node));
        EXPECT_EQ(nodes::export_failure(&node->node.node), "");
        Export_Item_Mesh* item = mesh_item(node->node.node.id, c.filename);
        item->mesh_failure = c.job_failure;
        // Since the item is already Done when the driver first sees it, a single pass reports the
        // failure, clears the node's flag and removes the item.
        item->status.store(Export_Status::Done);

        Log_Capture log;
        export_update(&ctx, terrain.get());
        EXPECT_TRUE(ctx.items.empty());
        EXPECT_FALSE(node->exporting);
        EXPECT_EQ(texts(log, core::Error), c.logged.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logged});
        EXPECT_EQ(nodes::export_failure(&node->node.node), c.notice);
        graph.nodes.clear();
    }
    nodes::set_export_start_proc(previous, nullptr);
}

TEST_F(Export_Driver, ImageDownloadWhosePromiseFailedWritesNothing) {
    auto* node = node_in_graph<nodes::Node_Export_Heightmap>();
    Export_Item_Image* item = image_item(node->node.node.id, "h.png");
    // The item skips the processing stage and starts at Downloading, so the writer, size and
    // staging bytes are filled in by hand. With these present, the failed promise is the reason
    // nothing gets written.
    item->writer = "PNG";
    item->size = {2, 2};
    std::vector<u8> staging(8, 0x40);
    // `transfer_data` is only a view of the local `staging` bytes. The driver must drop it when
    // the download ends, which the check for an empty view below confirms.
    item->transfer_data = staging;
    qri::Promise_Data promise;
    promise.store(qri::FAILED);
    qri::promise_group_add(&item->promises, &promise);
    item->status.store(Export_Status::Downloading);

    Log_Capture log;
    export_update(&ctx, terrain.get());
    EXPECT_EQ(item->status.load(), Export_Status::Done);
    EXPECT_EQ(item->resource, nullptr) << "no write was requested";
    EXPECT_TRUE(item->transfer_data.empty());
    EXPECT_EQ(texts(log, core::Error), (std::vector<std::string>{"Export of 'h.png' failed: download failed"}));
    EXPECT_EQ(count_prefix(log, "Download: ", core::Debug), 1u);
}

// The real mesh branch after its downloads completed: it takes the staging bytes only when they hold
// the grid (colour: none, or the grid as well), and then queues the job on the task system. The job
// here has no asset system, so its own failure line shows that it ran.
TEST_F(Export_Driver, MeshDownloadQueuesTheJobOnlyOnDataThatHoldsTheGrid) {
    set_export_mesh_branch({mesh_export_process, mesh_export_download});
    qts::Context tasks;
    ASSERT_TRUE(qts::init(tasks, 1));
    // The mesh branch queues its job on this task system; without it the item would end as "mesh
    // export unavailable".
    ctx.qts_ctx = &tasks;
    constexpr usize GRID = 16 * 4 * 3;  // 4 x 3 texels of four floats
    struct Case {
        const char* name;
        usize height_bytes, color_bytes;
        const char* failure;
    };
    // GRID is 192 bytes. Larger slices (224 and 208) pass and are cut to the grid, while 191 bytes
    // of colour already fail. Zero bytes mean "no colour" for the second slice but are an error
    // for the heights, which the grid cannot do without.
    const Case cases[] = {
        {"exact", GRID, 0, "no asset system"},
        {"with_colour", GRID, GRID, "no asset system"},
        {"larger_slices", GRID + 32, GRID + 16, "no asset system"},
        {"short_heights", GRID - 16, 0, "read-back data shorter than the grid"},
        {"short_colours", GRID, GRID - 1, "read-back data shorter than the grid"},
        {"no_heights", 0, GRID, "read-back data shorter than the grid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* node = node_in_graph<nodes::Node_Export_Mesh>();
        node->exporting = true;
        const std::string file = std::string(c.name) + ".obj";
        Export_Item_Mesh* item = mesh_item(node->node.node.id, file);
        item->size = {4, 3};
        std::vector<u8> heights(c.height_bytes, 0x11), colors(c.color_bytes, 0x22);
        // Index 0 holds the heights and index 1 the colours; `item->data` below uses the same
        // order.
        item->transfer_data = {std::span<u8>(heights), std::span<u8>(colors)};
        qri::Promise_Data promise;
        promise.store(qri::READY);
        qri::promise_group_add(&item->promises, &promise);
        item->status.store(Export_Status::Downloading);

        Log_Capture log;
        export_update(&ctx, terrain.get());
        // The staging bytes are no longer referred to, whatever the outcome.
        EXPECT_TRUE(item->transfer_data[0].empty() && item->transfer_data[1].empty());
        EXPECT_EQ(item->transfers, (std::array<qri::Transfer*, 2>{}));
        {
            // The queued job finishes on another thread, so the test waits for Done before reading
            // the item. The predicate is checked first, so an item that is already Done, or a
            // notify sent earlier, does not leave the test hanging.
            std::unique_lock lock(item->mutex);
            item->cond.wait(lock, [&] { return item->status.load() == Export_Status::Done; });
        }
        // This failure comes from inside the job, so it tells that the size checks passed and the
        // bytes were copied. The copies can be read here because the item stays in the list until
        // the next pass.
        if (std::string_view(c.failure) == "no asset system") {
            EXPECT_EQ(item->data[0], std::string(GRID, 0x11)) << "the copy keeps the grid's bytes";
            EXPECT_EQ(item->data[1], c.color_bytes ? std::string(GRID, 0x22) : std::string());
        }
        // Removes the item; `item` must not be used after this line.
        export_update(&ctx, terrain.get());
        EXPECT_TRUE(ctx.items.empty());
        EXPECT_FALSE(node->exporting);
        EXPECT_EQ(texts(log, core::Error), (std::vector<std::string>{"Export of '" + file + "' failed: " + c.failure}));
        graph.nodes.clear();
    }
    // Each round waited for its item to be Done, so the task system is shut down with no job of
    // this test still working on an item.
    qts::fini(tasks);
}

TEST_F(Export_Driver, MeshItemsWaitForTheirProgramsAndNeedATaskSystem) {
    set_export_mesh_branch({mesh_export_process, mesh_export_download});
    auto* node = node_in_graph<nodes::Node_Export_Mesh>();
    node->exporting = true;
    // No capture configuration: the programs are never usable, the item waits without a message.
    Export_Item_Mesh* flat = mesh_item(node->node.node.id, "flat.obj");
    Export_Item_Mesh* planet = mesh_item(node->node.node.id, "planet.obj");
    // Flat and planet items are both checked, as the flag may change what an item has to wait for.
    planet->planet = true;
    Log_Capture log;
    for (int i = 0; i < 3; ++i) export_update(&ctx, terrain.get());
    EXPECT_EQ(flat->status.load(), Export_Status::Processing);
    EXPECT_EQ(planet->status.load(), Export_Status::Processing);
    EXPECT_FALSE(mesh_item_programs_ready(flat));
    EXPECT_FALSE(mesh_item_programs_ready(planet));
    // The log is empty at every level: waiting is not a failure and must not add a line each
    // frame.
    EXPECT_TRUE(log.lines.empty());
    // These two would wait forever, so they are released by hand. Clearing the list keeps TearDown
    // from releasing them a second time and leaves the next item alone in the driver's pass.
    for (Export_Item* item : ctx.items) export_item_fini(item);
    ctx.items.clear();

    // Downloaded, but no task system to run the job on.
    Export_Item_Mesh* item = mesh_item(node->node.node.id, "lost.obj");
    // One texel of four floats is 16 bytes, so the staging data holds the grid exactly and the
    // size check passes. What remains to fail is the task system, since `ctx.qts_ctx` was not set
    // in this test.
    item->size = {1, 1};
    std::vector<u8> heights(16, 0);
    item->transfer_data[0] = heights;
    // No promise was added to the item, and an empty group counts as a finished download, so one
    // pass goes straight on to the mesh branch.
    item->status.store(Export_Status::Downloading);
    export_update(&ctx, terrain.get());
    EXPECT_EQ(item->status.load(), Export_Status::Done);
    EXPECT_EQ(texts(log, core::Error), (std::vector<std::string>{"Export of 'lost.obj' failed: mesh export unavailable"}));
}

}  // namespace
}  // namespace relvyn
