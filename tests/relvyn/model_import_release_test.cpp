// What the frame's model update keeps of Import Model nodes on the null backend with the real asset
// system: a load whose buffer, staging transfer or upload the render interface refuses (its pools used up
// before or partway through the model's eight buffers) ends in Error with nothing kept, stays there, and
// loads once the node is set back to None with room again; deleting the nodes gives every buffer back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qam/abc/import.h"
#include "qam/formats.h"
#include "qam/mesh_formats.h"
#include "qam/qam.h"
#include "qri/buffer.h"
#include "qri/context.h"
#include "qri/pool.h"
#include "qri/promise.h"
#include "qri/staging.h"
#include "qts/qts.h"
#include "relvyn/nodes/node_import_model.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "relvyn/terrain/imports.h"
#include "relvyn/terrain/terrain.h"
#include "terrain_fixture.h"

namespace {

using relvyn::nodes::Node_Import_Model;
using Status = relvyn::nodes::Node_Import_Model_Status;
namespace terrain = relvyn::terrain;

std::string fixture(const std::string& name) { return (std::filesystem::path(RELVYN_SOURCE_DIR "/tests/qam/fixtures/fbx") / name).string(); }

// Runs the whole model update against a real project graph. The tests add nodes to
// `project->graph`, `terrain::update_imported_models` reads them through `tc.graph_ctx` and keeps
// its models in `tc.imported_models`, keyed by node id, and the pools of `qri_ctx` are what the
// tests count before and after.
class Model_Release : public terrain_test::Terrain_Test {
protected:
    void SetUp() override {
        Terrain_Test::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before its state is used.
        if (HasFatalFailure()) return;
        relvyn::nodes::register_node_types(&registry);
        relvyn::project_environment() = relvyn::Project_Environment{};
        relvyn::project_environment().registry = &registry;
        project = relvyn::new_project_with_graph();
        tc.graph_ctx = project->graph;
        tc.terrain_size_in_meters = {1024, 1024, 1024};
        ASSERT_TRUE(qts::init(tasks, 1));
        std::vector<qam::Reader> rows(qam::image_reader_rows().begin(), qam::image_reader_rows().end());
        rows.push_back(qam::abc::abc_reader_row());
        rows.push_back(qam::fbx_reader_row());
        rows.push_back(qam::obj_reader_row());
        ASSERT_TRUE(qam::start_up(&assets, &tasks, &qio::global_context(), rows, {}));
        // TearDown also runs when an ASSERT above has ended SetUp early; this flag tells it that
        // there are models and an asset system to shut down.
        started = true;
        tc.qam_ctx = &assets;
        // The uploads of loaded models join this group, so it has to exist before the first
        // update.
        qri::promise_group_init(&tc.import_promises);
    }
    void TearDown() override {
        // Gives back what a test that stopped early still holds; with empty lists it only runs the
        // two executes.
        unhold();
        if (started) {
            terrain_test::stdout_lines([&] { terrain::imported_models_destroy_all(&tc); });
            qam::fini(&assets);
            qts::fini(tasks);
        }
        for (int i = 0; i < 3; ++i) qri::execute(&qri_ctx);
        qri::promise_group_fini(&tc.import_promises);
        // `tc.graph_ctx` points at the project's own graph, so it is cleared before the project is
        // deleted.
        tc.graph_ctx = nullptr;
        if (project) relvyn::delete_project(project);
        // The environment outlives the test and holds a pointer to this fixture's registry, so it
        // is reset before the registry is finished.
        relvyn::project_environment() = relvyn::Project_Environment{};
        graph::registry_fini(&registry);
        Terrain_Test::TearDown();
    }

    // The node belongs to the graph from here on; the returned pointer is not to be used after
    // `graph::remove_node`.
    Node_Import_Model* add_model(const std::string& file) {
        auto* n = graph::new_node<Node_Import_Model>(&registry);
        graph::add_node_without_selecting(project->graph, &n->node.node);
        n->filename = fixture(file);
        n->scale = 100;
        return n;
    }
    // The model update, frame after frame, until the node's read has been loaded or has failed.
    void update_until_settled(Node_Import_Model* n) {
        // The limit of 100 frames keeps a load that never settles from hanging the run. The loop
        // reports nothing itself, so callers check `import_status` afterwards.
        for (int i = 0; i < 100; ++i) {
            terrain_test::stdout_lines([&] { terrain::update_imported_models(&tc); });
            if (n->import_status != Status::Pending) return;
            // Waiting on the read here lets the next frame find it finished instead of spending
            // frames on polling. The model may have no entry or no request yet, hence both checks.
            auto it = tc.imported_models.find(n->node.node.id);
            if (it != tc.imported_models.end() && it->second->request) qam::resource_wait(it->second->request);
        }
    }
    void update() {
        terrain_test::stdout_lines([&] { terrain::update_imported_models(&tc); });
    }

    // The render interface's pools, used up but for `left` slots by records the test holds.
    enum class Refused { Buffer, Transfer, Upload };
    // Creates records until the pool gives none, then releases `left` of them: with 3 left, a
    // model that needs eight gets three and is refused the fourth. The held records count as live,
    // so baselines are taken after this call.
    void hold(Refused what, int left) {
        if (what == Refused::Buffer) {
            while (qri::Buffer* b = qri::create_buffer(&qri_ctx, 0, 256)) buffers.push_back(b);
            for (int i = 0; i < left; ++i, buffers.pop_back()) qri::destroy_buffer(buffers.back());
        } else if (what == Refused::Transfer) {
            // One buffer serves as the target of all the transfers, so that the transfer pool runs
            // out and not the buffer pool.
            buffers.push_back(qri::create_buffer(&qri_ctx, 0, 256));
            for (;;) {
                const qri::Transfer_Memory m = qri::create_buffer_transfer(buffers.back());
                if (!m.transfer) break;
                transfers.push_back(m.transfer);
            }
            for (int i = 0; i < left; ++i, transfers.pop_back()) qri::release_transfer(transfers.back());
            qri::execute(&qri_ctx);  // takes the released slots back
        } else {
            // `promise_create_unlocked` leaves the locking to its caller; the mutex is held over
            // the whole loop and released before `execute`.
            qri_ctx.mutex.lock();
            while (qri::Promise p = qri::promise_create_unlocked(&qri_ctx)) promises.push_back(p);
            qri_ctx.mutex.unlock();
            // Nothing was submitted for these promises, so the test marks them CONSUMED itself for
            // `execute` to take their slots back.
            for (int i = 0; i < left; ++i, promises.pop_back()) promises.back()->store(qri::CONSUMED);
            qri::execute(&qri_ctx);
        }
    }
    // Transfers go before the buffers they were made for. The lists are cleared, so a second call,
    // as from TearDown, releases nothing twice.
    void unhold() {
        for (qri::Promise p : promises) p->store(qri::CONSUMED);
        for (qri::Transfer* t : transfers) qri::release_transfer(t);
        for (qri::Buffer* b : buffers) qri::destroy_buffer(b);
        promises.clear();
        transfers.clear();
        buffers.clear();
        qri::execute(&qri_ctx);
        qri::execute(&qri_ctx);
    }

    graph::Registry registry;
    relvyn::Project* project = nullptr;
    qts::Context tasks;
    qam::Context assets;
    bool started = false;
    // Records held by `hold` until `unhold`; no model uses them.
    std::vector<qri::Buffer*> buffers;
    std::vector<qri::Transfer*> transfers;
    std::vector<qri::Promise> promises;
};

TEST_F(Model_Release, ALoadTheRenderInterfaceRefusesEndsInErrorAndKeepsNothing) {
    struct Case {
        const char* what;
        Refused refused;
        int left;  // slots left: the skinned tube needs eight of each
    };
    // `left` is the number of requests that succeed, so 0 refuses the first, 3 the fourth and 7
    // the last of the eight. The later ones check that what was already made is given back.
    const Case cases[] = {
        {"no buffer", Refused::Buffer, 0},         {"a fourth buffer", Refused::Buffer, 3},
        {"no transfer", Refused::Transfer, 0},     {"a fourth transfer", Refused::Transfer, 3},
        {"an eighth transfer", Refused::Transfer, 7}, {"a fourth upload", Refused::Upload, 3},
    };
    // The cases share one fixture, so each has to end with the pools free and no models for the
    // next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Node_Import_Model* n = add_model("blender_skinned.fbx");
        hold(c.refused, c.left);
        // Taken with the slots already held: the failed load has to return to exactly these
        // values, including the buffers it got before the refusal.
        const u64 bytes = qri_ctx.buffer_bytes[0];
        const i64 live = qri::pool_count(&qri_ctx.buffer_pool);
        update_until_settled(n);
        EXPECT_EQ(n->import_status, Status::Error);
        EXPECT_FALSE(tc.imported_models.contains(n->node.node.id)) << "the failed model was kept";
        EXPECT_EQ(qri_ctx.buffer_bytes[0], bytes);
        EXPECT_EQ(qri::pool_count(&qri_ctx.buffer_pool), live);
        // Error stays: the next frames read nothing and make nothing.
        update();
        update();
        EXPECT_EQ(n->import_status, Status::Error);
        EXPECT_FALSE(tc.imported_models.contains(n->node.node.id));
        EXPECT_EQ(qri::pool_count(&qri_ctx.buffer_pool), live);

        // With room again and the status set back, the same file loads.
        unhold();
        n->import_status = Status::None;
        update_until_settled(n);
        EXPECT_EQ(n->import_status, Status::Loaded);
        ASSERT_TRUE(tc.imported_models.contains(n->node.node.id));
        EXPECT_TRUE(tc.imported_models.at(n->node.node.id)->loaded);
        // The update drops a model whose node is no longer in the graph, which also clears the
        // store for the next case.
        graph::remove_node(project->graph, &n->node.node);
        update();
        EXPECT_TRUE(tc.imported_models.empty());
    }
}

TEST_F(Model_Release, DeletingImportModelNodesGivesEveryBufferBack) {
    const u64 bytes = qri_ctx.buffer_bytes[0];
    const i64 live = qri::pool_count(&qri_ctx.buffer_pool);
    Node_Import_Model* skinned = add_model("blender_skinned.fbx");
    Node_Import_Model* parts = add_model("blender_parts_cm.fbx");
    // Both nodes are in the graph, so these frames update the second one too; if it has settled by
    // then, the next call returns after a single update.
    update_until_settled(skinned);
    update_until_settled(parts);
    ASSERT_EQ(skinned->import_status, Status::Loaded);
    ASSERT_EQ(parts->import_status, Status::Loaded);
    const u64 both = qri_ctx.buffer_bytes[0];
    // Eight buffers of the tube; four a part (positions, normals, colours, elements).
    EXPECT_EQ(qri::pool_count(&qri_ctx.buffer_pool), live + 8 + 2 * 4);
    EXPECT_GT(both, bytes);
    // Lets the uploads finish, within five executes, before the nodes that own the buffers go.
    for (int i = 0; i < 5 && !qri::promise_group_all_ready(&tc.import_promises); ++i) qri::execute(&qri_ctx);

    graph::remove_node(project->graph, &skinned->node.node);
    update();
    EXPECT_EQ(tc.imported_models.size(), 1u);
    EXPECT_EQ(qri::pool_count(&qri_ctx.buffer_pool), live + 2 * 4);
    // Only a drop is checked here, as the share of one model is not computed; the exact byte count
    // is compared once both are gone.
    EXPECT_LT(qri_ctx.buffer_bytes[0], both);
    graph::remove_node(project->graph, &parts->node.node);
    update();
    EXPECT_TRUE(tc.imported_models.empty());
    EXPECT_EQ(qri_ctx.buffer_bytes[0], bytes);
    EXPECT_EQ(qri::pool_count(&qri_ctx.buffer_pool), live);
}

}  // namespace
