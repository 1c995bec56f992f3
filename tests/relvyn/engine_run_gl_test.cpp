// The terrain engine on the machine's OpenGL driver, with compute techniques of the tests' own loaded
// from technique files the way the program loads its own: a small graph (a source writing its output
// and every level of its chain, an accumulator adding 1 in a double-buffered temporary 350 times into a
// double-buffered output, a node doubling what it reads) runs to completion over several frames, never
// past the 300-dispatch limit or the budget, with the right values in every buffer and the cache-dirty
// flags set only when the work has settled; and an Import Model node draws a model made in the test
// into the import target and reads it back.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "engine_fixture.h"
#include "qri/buffer.h"
#include "qri/command.h"
#include "qri/heap.h"
#include "qri/promise.h"
#include "qri/staging.h"
#include "terrain_gl_fixture.h"

namespace {

using namespace engine_test;
using L = Shader_execution_mip_level;
using relvyn::terrain::Imported_Mesh;
using relvyn::terrain::Imported_Model;

constexpr i64 ACCUMULATED = 350;

class EngineRunGl : public TerrainGl {
protected:
    void SetUp() override {
        TerrainGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The tests' technique files and the program's model technique, over the in-memory stand-ins of
        // the fixture.
        qri_ctx.hot_reload_event.mutex.lock();
        const bool loaded = qri::load_techniques(
            qri_ctx.techniques, qri_ctx.modules, "sys",
            {test_shader_folder(), std::string(RELVYN_SOURCE_DIR "/shaders/terrain/techniques/render")}, true);
        qri_ctx.hot_reload_event.mutex.unlock();
        ASSERT_TRUE(loaded);
        nodes::init_node_registry(&registry);
        graph.registry = &registry;
        init(64, 1.0f, {48, 32});  // 64 x 64 texels, levels 0 to 6
        ASSERT_TRUE(tc.initialized);
        ASSERT_NE(tc.model_renderer.configuration, nullptr);
    }

    void TearDown() override {
        if (started) {
            tc.imported_models.clear();
            release_buffers();
            while (!graph.nodes.empty()) graph::remove_node(&graph, graph.nodes.back());
            graph::registry_fini(&registry);
            run_frames();
        }
        TerrainGl::TearDown();
    }

    template <class T>
    nodes::Node_Info* register_type(nodes::Node_Info info) {
        info.gpu_node = true;
        if (info.base.label.empty()) info.base.label = std::string(core::type_of<T>()->name);
        descriptors.push_back(std::make_unique<nodes::Node_Info>(std::move(info)));
        nodes::mark_terrain_info(descriptors.back().get());
        EXPECT_TRUE((graph::registry_add_node<T, nodes::Node_Info>(&registry, descriptors.back().get())));
        return descriptors.back().get();
    }

    template <class T>
    T* add() {
        T* n = nullptr;
        stdout_lines([&] { n = graph::new_node<T>(&registry); });
        EXPECT_NE(n, nullptr);
        if (n) graph::add_node_without_selecting(&graph, &n->node.node);
        return n;
    }

    template <class A, class B>
    void link(A* from, B* to) {
        EXPECT_TRUE(graph::link_pin(&registry, from->node.node.outputs[0], to->node.node.inputs[0]).ok);
    }

    struct Frame_Record {
        i64 dispatches = 0;
        i64 invocations = 0;
        f64 budget = 0;  // at the frame's start
        bool dirty = false;
        bool pending = false;  // the viewed node still had work after the frame
        bool work = false;     // the engine reported work left for later frames
    };

    // Frames until the viewed node has no work left (bounded); one record per frame.
    std::vector<Frame_Record> run_until_settled(nodes::Node* viewed) {
        std::vector<Frame_Record> frames;
        for (int i = 0; i < 3000; ++i) {
            Frame_Record r;
            r.budget = tc.budget;
            tc.render_dirty = tc.heightmap_dirty = tc.lighting_dirty = false;
            ++frame_id;
            stdout_lines([&] { terrain_update(&tc, frame_id, viewed->node.id, 0); });
            if (before_execute) before_execute();
            qri::execute(&qri_ctx);
            r.dispatches = tc.dispatch_count;
            r.invocations = tc.invocation_count;
            r.dirty = tc.render_dirty && tc.heightmap_dirty && tc.lighting_dirty;
            r.pending = viewed->has_to_update;
            r.work = tc.work_pending;
            frames.push_back(r);
            if (!r.pending) break;
            if (i > 20) SDL_Delay(1);  // programs build in the background
        }
        run_frames();
        return frames;
    }

    // One level of an R_F32 texture.
    static std::vector<f32> read_level(const qri::Texture* t, i32 level) {
        const u32 w = std::max(t->extent[0] >> level, 1u), h = std::max(t->extent[1] >> level, 1u);
        std::vector<f32> texels(w * h);
        glGetTextureImage(name_of(t), level, GL_RED, GL_FLOAT, (GLsizei)(texels.size() * 4), texels.data());
        return texels;
    }

    // Called each frame with the frame's recorded commands, before they are replayed.
    std::function<void()> before_execute;
    std::vector<std::unique_ptr<nodes::Node_Info>> descriptors;
    graph::Registry registry;
    u64 frame_id = 0;
};

TEST_F(EngineRunGl, ASmallGraphRunsToCompletionOverSeveralFramesWithinTheBudget) {
    nodes::Node_Info source;
    source.parameters = {param("level", graph::Parameter_Default::of(0.5), 0, 1)};
    source.output_pins = {heightmap_pin("Heightmap", "output_main", true)};
    source.shaders = {shader(ShaderStage::Pre, "engine_gl_source"),
                      shader(ShaderStage::Main, "engine_gl_levels", L::One, L::Max)};
    register_type<Node_Engine_Source>(std::move(source));

    nodes::Node_Info accumulate;
    accumulate.input_pins = {heightmap_pin("Heightmap", "input_main")};
    accumulate.output_pins = {heightmap_pin("Heightmap", "output_main", false, true)};
    accumulate.textures = {{nodes::Texture_Type::OneFloat, Texture_Allocation::Temporary, "accum", Texture_Scaling::Identical,
                            true, false}};
    accumulate.shaders = {shader(ShaderStage::Pre, "engine_gl_copy"), shader(ShaderStage::Main, "engine_gl_add"),
                          shader(ShaderStage::Post, "engine_gl_out")};
    register_type<Node_Engine_Filter>(std::move(accumulate));

    nodes::Node_Info twice;
    twice.input_pins = {heightmap_pin("Heightmap", "input_main")};
    twice.output_pins = {heightmap_pin("Heightmap", "output_main")};
    twice.shaders = {shader(ShaderStage::Main, "engine_gl_double")};
    register_type<Node_Engine_Mix>(std::move(twice));

    auto* s = add<Node_Engine_Source>();
    auto* a = add<Node_Engine_Filter>();
    auto* d = add<Node_Engine_Mix>();
    a->node.iterations_count = ACCUMULATED;
    link(s, a);
    link(a, d);

    const std::vector<Frame_Record> frames = run_until_settled(&d->node);
    ASSERT_FALSE(frames.back().pending) << "the graph did not settle";

    // 6 + 352 + 1 steps: more than one frame's worth of dispatches.
    i64 total = 0, working_frames = 0;
    for (usize i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const Frame_Record& f = frames[i];
        total += f.dispatches;
        if (f.dispatches > 0) ++working_frames;
        EXPECT_LE(f.dispatches, 300);
        // The step that crosses the budget still runs whole: at most one 64 x 64 step past it.
        EXPECT_LE(f.invocations, (i64)(f.budget * 100.0) * (i64{1} << 20) + 64 * 64);
        // Set in the first frame (a new viewed node), then when the work settles with something
        // dispatched, never while work remains.
        EXPECT_EQ(f.dirty, i == 0 || (f.dispatches > 0 && !f.pending));
        // Work left keeps the program out of its idle wait, as does a frame that dispatched.
        if (f.pending || f.dispatches > 0) {
            EXPECT_TRUE(f.work);
        }
    }
    // Settled: the next frame dispatches nothing and reports no work.
    ++frame_id;
    stdout_lines([&] { terrain_update(&tc, frame_id, d->node.node.id, 0); });
    EXPECT_EQ(tc.dispatch_count, 0);
    EXPECT_FALSE(tc.work_pending);
    EXPECT_EQ(total, 6 + (1 + ACCUMULATED + 1) + 1);
    EXPECT_GE(working_frames, 2);
    EXPECT_TRUE(frames.back().dirty);
    for (nodes::Node* n : {&s->node, &a->node, &d->node}) {
        EXPECT_FALSE(n->has_to_update);
        EXPECT_EQ(n->shaders_current_queue_index, (i64)n->shaders_execution_queue.size());
    }

    // The source: level 0 written by the Pre stage, every further level by its own step.
    const qri::Texture* out = slot(&s->node, "output_main")->texture[0];
    ASSERT_NE(out, nullptr);
    const std::vector<f32> level0 = read_level(out, 0);
    for (u32 y = 0; y < 64; y += 9)
        for (u32 x = 0; x < 64; x += 7) ASSERT_EQ(level0[y * 64 + x], 0.5f + (f32)x) << x << " " << y;
    for (i32 level = 1; level <= 5; ++level) {
        const u32 side = 64u >> level;
        const std::vector<f32> texels = read_level(out, level);
        for (u32 y = 0; y < side; ++y) ASSERT_EQ(texels[y * side + side - 1], 100.0f * (f32)level + (f32)y) << level;
    }

    // The accumulator's output: the buffer its last step wrote is the one the next node read.
    const Texture_Data* accumulated = slot(&a->node, "output_main");
    const qri::Texture* written = accumulated->texture[(usize)accumulated->currentOutTexture];
    const qri::Texture* other = accumulated->texture[(usize)(1 - accumulated->currentOutTexture)];
    EXPECT_EQ(slot(&d->node, "input_main")->texture[0], written);
    const std::vector<f32> sums = read_level(written, 0);
    const std::vector<f32> untouched = read_level(other, 0);
    const std::vector<f32> doubled = read_level(slot(&d->node, "output_main")->texture[0], 0);
    for (u32 y = 0; y < 64; y += 5) {
        for (u32 x = 0; x < 64; x += 3) {
            const f32 expected = 0.5f + (f32)x + (f32)ACCUMULATED;
            ASSERT_EQ(sums[y * 64 + x], expected) << x << " " << y;
            ASSERT_EQ(untouched[y * 64 + x], 0.0f) << x << " " << y;  // never written: still cleared
            ASSERT_EQ(doubled[y * 64 + x], 2.0f * expected) << x << " " << y;
        }
    }
    // Every temporary is free again once the queues are complete.
    for (const Pool_Texture& p : tc.textures_pool) EXPECT_FALSE(p.in_use);
}

TEST_F(EngineRunGl, AnImportModelNodeReadsTheModelItDrew) {
    nodes::Node_Info info;
    info.output_pins = {heightmap_pin("Heightmap", "output_main")};
    info.shaders = {shader(ShaderStage::Main, "engine_gl_import_mesh")};
    register_type<Node_Engine_Source>(std::move(info));
    auto* n = add<Node_Engine_Source>();
    n->node.render_mesh = true;

    // A square from (0, 0) to (32, 32) metres at height -5 (two triangles, no indices). The terrain
    // spans -32 .. 32 across, and heights -32 .. 32 reach the target.
    const f32 positions[6][4] = {{0, 0, -5, 1},  {32, 0, -5, 1},  {32, 32, -5, 1},
                                 {0, 0, -5, 1}, {32, 32, -5, 1}, {0, 32, -5, 1}};
    f32 normals[6][4];
    for (auto& v : normals) v[0] = 0, v[1] = 0, v[2] = 1, v[3] = 0;
    Imported_Model model;
    Imported_Mesh mesh;
    mesh.vertex_count = 6;
    mesh.positions = upload_buffer(positions, sizeof positions);
    mesh.normals = upload_buffer(normals, sizeof normals);
    model.meshes.push_back(mesh);
    // The second instance moved to the opposite quarter and 2 m lower; the third to a third quarter,
    // 25 m up (above the terrain's zero level).
    model.instance_count = 3;
    model.instances[0] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    model.instances[1] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -32, -32, -2, 1};
    model.instances[2] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -32, 0, 25, 1};
    tc.imported_models[n->node.node.id] = &model;

    const std::vector<Frame_Record> frames = run_until_settled(&n->node);
    ASSERT_FALSE(frames.back().pending);

    const std::vector<f32> heights = read_level(slot(&n->node, "output_main")->texture[0], 0);
    auto at = [&](u32 x, u32 y) { return heights[y * 64 + x]; };
    EXPECT_EQ(at(48, 48), -5.0f);  // the first instance
    EXPECT_EQ(at(40, 60), -5.0f);
    EXPECT_EQ(at(16, 16), -7.0f);  // the second
    EXPECT_EQ(at(1, 30), -7.0f);
    EXPECT_EQ(at(16, 48), 20.0f);  // the third, above zero
    EXPECT_EQ(at(48, 16), 1.0f);   // the clear colour's alpha where nothing was drawn
}

}  // namespace

// Images are bound with the access their declaration gives: a read-only image reads what the node
// upstream wrote, a read-write unsigned image takes atomic adds across the runs of an iterated stage,
// and a read-only unsigned image hands the sums on. Bound write-only, loads and atomics are undefined.
TEST_F(EngineRunGl, ImagesAreBoundWithTheAccessTheirDeclarationGives) {
    nodes::Node_Info source;
    source.parameters = {param("level", graph::Parameter_Default::of(0.5), 0, 1)};
    source.output_pins = {heightmap_pin("Heightmap", "output_main")};
    source.shaders = {shader(ShaderStage::Pre, "engine_gl_source")};
    register_type<Node_Engine_Source>(std::move(source));

    nodes::Node_Info reader;
    reader.input_pins = {heightmap_pin("Heightmap", "input_main")};
    reader.output_pins = {heightmap_pin("Heightmap", "output_main")};
    reader.shaders = {shader(ShaderStage::Main, "engine_gl_image_read")};
    register_type<Node_Engine_Mix>(std::move(reader));

    nodes::Node_Info counter;
    counter.input_pins = {heightmap_pin("Heightmap", "input_main")};
    counter.output_pins = {heightmap_pin("Heightmap", "output_main")};
    counter.textures = {{nodes::Texture_Type::UnsignedInt, Texture_Allocation::Output, "counts",
                         Texture_Scaling::Identical, false, false}};
    counter.shaders = {shader(ShaderStage::Main, "engine_gl_image_atomic"),
                       shader(ShaderStage::Post, "engine_gl_image_counts_out")};
    register_type<Node_Engine_Filter>(std::move(counter));

    auto* s = add<Node_Engine_Source>();
    auto* r = add<Node_Engine_Mix>();
    auto* c = add<Node_Engine_Filter>();
    constexpr i64 RUNS = 5;
    c->node.iterations_count = RUNS;
    link(s, r);
    link(r, c);

    // The access every image of every dispatch was bound with, by the name the program declares it.
    std::set<std::pair<std::string, u8>> bound;
    before_execute = [&] {
        for (const qri::Command_Buffer& buffer : qri_ctx.command_buffers) {
            qri::walk_commands(buffer, [&](qri::Command_Header* h) {
                if (h->kind != qri::Command_Kind::DISPATCH) return;
                const auto* d = qri::payload_as<qri::Command_Dispatch>(h);
                i64 i = 0;
                for (const qri::Uniform& u : d->program->uniforms) {
                    if (u.properties.kind != qri::Value_Kind::IMAGE2D) continue;
                    if (i < d->image_count) bound.insert({u.name, d->images[i].access.access});
                    ++i;
                }
            });
        }
    };
    const std::vector<Frame_Record> frames = run_until_settled(&c->node);
    before_execute = nullptr;
    ASSERT_FALSE(frames.back().pending) << "the graph did not settle";
    constexpr u8 R = qri::VALUE_ACCESS_READ, W = qri::VALUE_ACCESS_WRITE;
    EXPECT_EQ(bound, (std::set<std::pair<std::string, u8>>{
                         {"u_output_main", W}, {"u_input_main", R}, {"u_counts", R | W}, {"u_counts", R}}));

    const std::vector<f32> tripled = read_level(slot(&r->node, "output_main")->texture[0], 0);
    const std::vector<f32> counts = read_level(slot(&c->node, "output_main")->texture[0], 0);
    for (u32 y = 0; y < 64; ++y) {
        for (u32 x = 0; x < 64; ++x) {
            ASSERT_EQ(tripled[y * 64 + x], 3.0f * (0.5f + (f32)x)) << x << " " << y;
            // Only the texels of the top-left quarter take adds: 6 per run from their four invocations.
            const f32 expected = x < 32 && y < 32 ? 6.0f * (f32)RUNS : 0.0f;
            ASSERT_EQ(counts[y * 64 + x], expected) << x << " " << y;
        }
    }
}
