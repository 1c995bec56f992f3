// When a node that has settled runs again, on the machine's GL driver with the program's node types and
// built-in techniques: frames as the application runs them (graph evaluation, the terrain update, the
// replay of the recorded work) over a Noise node until nothing the view pulls has work left, then one
// change to the graph and frames until it has settled again.
//
// Two counts are kept per frame: the dispatches the engine reports for the frame, and the dispatch
// commands it really recorded, among them those of the Noise node (every step of its queue writes its
// output as an image, which its consumers only sample). The two must agree in every frame, also in the
// frames in which nothing runs because a new node's programs are still being built or nothing is
// viewed. A change the Noise node's result does not depend on runs it not at all; a change of its own
// parameters runs its queue exactly once.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>

#include "qri/command.h"
#include "relvyn/nodes/node_heightmap_adjust.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/terrain/engine.h"
#include "terrain_gl_fixture.h"

namespace {

namespace nodes = relvyn::nodes;
using nodes::Node_Heightmap_Adjust;
using nodes::Node_Heightmap_Noise;
using relvyn::terrain::terrain_update;
using terrain_test::stdout_lines;

constexpr u32 RESOLUTION = 32;  // the size of the engine's default textures
constexpr u32 TERRAIN_METERS = 1024;

const nodes::Texture_Data* slot(const nodes::Node* n, std::string_view name) {
    for (const nodes::Texture_Data& t : n->textureData)
        if (t.internal_name == name) return &t;
    return nullptr;
}

class Engine_Rerun_Gl : public terrain_test::TerrainGl {
protected:
    void SetUp() override {
        TerrainGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        stdout_lines([&] { nodes::register_node_types(&registry); });
        graph.registry = &registry;
        init(TERRAIN_METERS, (f32)TERRAIN_METERS / (f32)RESOLUTION, {48, 32});
        ASSERT_TRUE(tc.initialized);
        ASSERT_EQ(tc.work_resolution[0], RESOLUTION);
    }

    void TearDown() override {
        if (started) {
            remove_all_nodes();
            graph::registry_fini(&registry);
            run_frames();
        }
        TerrainGl::TearDown();
    }

    void remove_all_nodes() {
        while (!graph.nodes.empty()) graph::remove_node(&graph, graph.nodes.back());
    }

    template <class T>
    T* add() {
        T* n = nullptr;
        stdout_lines([&] { n = graph::new_node<T>(&registry); });
        EXPECT_NE(n, nullptr);
        if (n) graph::add_node_without_selecting(&graph, &n->node.node);
        return n;
    }

    // Whether the node or a node upstream of it has work left: what a pull from it would still run.
    static bool work_left(const graph::Node* g) {
        const auto* n = reinterpret_cast<const nodes::Node*>(g);
        if (n->has_to_update || n->shaders_current_queue_index < (i64)n->shaders_execution_queue.size()) return true;
        for (const graph::Input_Pin* pin : g->inputs)
            if (!pin->links.empty() && work_left(pin->links[0]->parent)) return true;
        return false;
    }

    struct Run {
        i64 frames = 0;
        i64 reported = 0;   // the dispatches the engine reported, summed over the frames
        i64 recorded = 0;   // the dispatch commands it recorded
        i64 of_noise = 0;   // those that write the Noise node's output
        bool settled = false;
    };

    // Frames until the viewed node (given by `viewed` each frame; none views nothing, for one frame)
    // and its upstream nodes have no work left. Every frame's reported dispatch count must be the
    // number of dispatches it recorded.
    Run run_until_settled(const std::function<nodes::Node*()>& viewed, const nodes::Node* noise) {
        Run run;
        for (int i = 0; i < 5000 && !run.settled; ++i) {
            ++frame_id;
            nodes::Node* v = viewed();
            stdout_lines([&] {
                graph::update_graph(&graph, 0.0);
                terrain_update(&tc, frame_id, v ? v->node.id : 0, 0);
            });
            const nodes::Texture_Data* out = slot(noise, "output_main");
            i64 recorded = 0;
            for (const qri::Command_Buffer& buffer : qri_ctx.command_buffers) {
                qri::walk_commands(buffer, [&](qri::Command_Header* h) {
                    if (h->kind != qri::Command_Kind::DISPATCH) return;
                    ++recorded;
                    const auto* d = qri::payload_as<qri::Command_Dispatch>(h);
                    for (i64 k = 0; k < d->image_count; ++k) {
                        const qri::Texture* t = d->images[k].texture;
                        if (out && t && (t == out->texture[0] || t == out->texture[1])) {
                            ++run.of_noise;
                            break;
                        }
                    }
                });
            }
            EXPECT_EQ(tc.dispatch_count, recorded) << "frame " << frame_id << " reports dispatches it did not record";
            if (recorded == 0) { EXPECT_EQ(tc.invocation_count, 0) << "frame " << frame_id; }
            run.reported += tc.dispatch_count;
            run.recorded += recorded;
            qri::execute(&qri_ctx);
            ++run.frames;
            run.settled = !v || !work_left(&v->node);
            if (i > 20) SDL_Delay(1);  // programs build in the background
        }
        run_frames();
        return run;
    }

    graph::Registry registry;
    u64 frame_id = 0;
};

TEST_F(Engine_Rerun_Gl, ASettledNoiseRunsAgainOnlyForItsOwnChangesAndThenOnce) {
    // One run of the Noise: its noise at level 0, then the levels 1 to log2(R) of its output's chain.
    const i64 noise_run = 1 + (i64)std::bit_width(RESOLUTION) - 1;

    struct Graph {
        Node_Heightmap_Noise* noise = nullptr;
        Node_Heightmap_Adjust* consumer = nullptr;  // the consumer whose runs are counted
        Node_Heightmap_Adjust* idle = nullptr;      // a consumer that must not run
        nodes::Node* viewed = nullptr;
    };
    struct Case {
        const char* what;
        bool consumer_first;  // a consumer already linked, viewed and settled before the change
        std::function<void(Graph&)> change;
        i64 noise_runs;
        i64 consumer_runs;
    };
    auto new_consumer = [this](Graph& g) {
        g.consumer = add<Node_Heightmap_Adjust>();
        ASSERT_NE(g.consumer, nullptr);
        ASSERT_TRUE(graph::link_pin(&registry, g.noise->node.node.outputs[0], g.consumer->node.node.inputs[0]).ok);
    };
    const Case cases[] = {
        {"a new consumer linked and viewed", false,
         [&](Graph& g) {
             new_consumer(g);
             g.viewed = &g.consumer->node;
         },
         0, 1},
        {"a new consumer linked, the Noise still viewed", false,
         [&](Graph& g) {
             new_consumer(g);
             g.idle = g.consumer;  // not pulled
             g.consumer = nullptr;
         },
         0, 0},
        {"a second consumer linked and viewed", true,
         [&](Graph& g) {
             g.idle = g.consumer;
             new_consumer(g);
             g.viewed = &g.consumer->node;
         },
         0, 1},
        {"the viewed consumer unlinked", true,
         [](Graph& g) { graph::unlink_pin(g.noise->node.node.outputs[0], g.consumer->node.node.inputs[0]); }, 0, 1},
        {"the view back from the consumer to the Noise", true,
         [](Graph& g) {
             g.viewed = &g.noise->node;
             g.idle = g.consumer;
             g.consumer = nullptr;
         },
         0, 0},
        {"nothing viewed", false, [](Graph& g) { g.viewed = nullptr; }, 0, 0},
        {"the consumer's own parameter changed", true, [](Graph& g) { g.consumer->amplify += 10; }, 0, 1},
        {"the Noise's seed changed", false, [](Graph& g) { g.noise->seed = 0.25; }, 1, 0},
        {"the Noise's seed changed under a viewed consumer", true, [](Graph& g) { g.noise->seed = 0.25; }, 1, 1},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Graph g;
        g.noise = add<Node_Heightmap_Noise>();
        ASSERT_NE(g.noise, nullptr);
        g.viewed = &g.noise->node;
        if (c.consumer_first) {
            new_consumer(g);
            g.viewed = &g.consumer->node;
        }
        const Run first = run_until_settled([&] { return g.viewed; }, &g.noise->node);
        ASSERT_TRUE(first.settled);
        ASSERT_EQ(first.of_noise, noise_run) << "the first run";

        const u64 noise_completed = g.noise->node.node_update_id;
        const u64 consumer_completed = g.consumer ? g.consumer->node.node_update_id : 0;
        c.change(g);
        const u64 idle_completed = g.idle ? g.idle->node.node_update_id : 0;
        const Run after = run_until_settled([&] { return g.viewed; }, &g.noise->node);
        ASSERT_TRUE(after.settled);

        EXPECT_EQ(after.of_noise, c.noise_runs * noise_run) << "dispatches of the Noise";
        EXPECT_EQ(g.noise->node.node_update_id != noise_completed, c.noise_runs > 0);
        i64 consumer_dispatches = 0;
        if (g.consumer) {
            EXPECT_EQ(g.consumer->node.node_update_id != consumer_completed, c.consumer_runs > 0);
            consumer_dispatches = c.consumer_runs * (i64)g.consumer->node.shaders_execution_queue.size();
        }
        if (g.idle) { EXPECT_EQ(g.idle->node.node_update_id, idle_completed) << "a consumer the view does not pull"; }
        // Nothing else ran, and the frames reported exactly what they recorded.
        EXPECT_EQ(after.recorded, after.of_noise + consumer_dispatches);
        EXPECT_EQ(after.reported, after.recorded);
        remove_all_nodes();
        run_frames();
    }
}

}  // namespace
