// The Render Mesh step on the null backend: the projection over the terrain and the normal matrix, one
// draw per instance and mesh in order with the matrices of each, indexed and plain draws, the mesh
// transform of vertex-cache meshes, a node without a model, and a model renderer whose program is not
// ready yet (the step waits in its place).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine_fixture.h"
#include "qri/buffer.h"
#include "qri/context.h"
#include "qri/heap.h"

namespace {

using namespace engine_test;
using relvyn::terrain::Imported_Mesh;
using relvyn::terrain::Imported_Model;
using relvyn::terrain::Matrix4;
using relvyn::terrain::model_projection;
using relvyn::terrain::multiply;
using relvyn::terrain::normal_matrix;

constexpr Matrix4 IDENTITY{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

std::array<f32, 4> apply(const Matrix4& m, std::array<f32, 4> v) {
    std::array<f32, 4> r{};
    for (int row = 0; row < 4; ++row)
        for (int k = 0; k < 4; ++k) r[(usize)row] += m[(usize)(4 * k + row)] * v[(usize)k];
    return r;
}

Matrix4 translation(f32 x, f32 y, f32 z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }
Matrix4 scaling(f32 x, f32 y, f32 z) { return {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1}; }

TEST(EngineModelMath, ProjectionOverTheTerrainAndNormalMatrix) {
    // 2048 m: k = 1/1024, so the corner (1024, -1024, 0) lands on the clip corner (1, -1, 0).
    const Matrix4 p = model_projection(2048);
    // Depth: the box's heights -1024 .. 1024 fill the render interface's depth range 1 .. 0.
    EXPECT_EQ(apply(p, {1024, -1024, 0, 1}), (std::array<f32, 4>{1, -1, 0.5f, 1}));
    EXPECT_EQ(apply(p, {0, 0, 512, 1}), (std::array<f32, 4>{0, 0, 0.25f, 1}));
    EXPECT_EQ(apply(p, {0, 0, 1024, 1}), (std::array<f32, 4>{0, 0, 0, 1}));
    EXPECT_EQ(apply(p, {0, 0, -1024, 1}), (std::array<f32, 4>{0, 0, 1, 1}));
    EXPECT_EQ(multiply(p, IDENTITY), p);

    EXPECT_EQ(normal_matrix(IDENTITY), (std::array<f32, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    // A translation does not turn normals; a scale divides them.
    EXPECT_EQ(normal_matrix(translation(5, 6, 7)), (std::array<f32, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(normal_matrix(scaling(2, 4, 8)), (std::array<f32, 9>{0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 0.125f}));
    // A rotation about z is its own inverse transpose.
    const f32 c = std::cos(0.5f), s = std::sin(0.5f);
    const Matrix4 rotation{c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const std::array<f32, 9> n = normal_matrix(rotation);
    const std::array<f32, 9> expected{c, s, 0, -s, c, 0, 0, 0, 1};
    for (usize i = 0; i < 9; ++i) EXPECT_NEAR(n[i], expected[i], 1e-6) << i;
}

class EngineModel : public Engine_Test {
protected:
    void SetUp() override {
        Engine_Test::SetUp();
        if (HasFatalFailure()) return;
        start(2048, 32.0f);  // 2048 m over 64 x 64 texels
        install_technique(&qri_ctx, compute_technique("engine_mesh",
                                                      "#pragma QVX uniform sampler2D(rgba_f32) u_rt_color\n"
                                                      "#pragma QVX uniform image2D(r_f32:w) u_output_main\n"));
        nodes::Node_Info info;
        info.output_pins = {heightmap_pin("Heightmap", "output_main")};
        info.shaders = {shader(ShaderStage::Main, "engine_mesh")};
        register_type<Node_Engine_Source>(std::move(info));
    }
    void TearDown() override {
        tc.imported_models.clear();
        for (qri::Buffer* b : buffers) qri::destroy_buffer(b);
        Engine_Test::TearDown();
    }

    Node_Engine_Source* model_node() {
        auto* n = add<Node_Engine_Source>();
        n->node.render_mesh = true;
        return n;
    }

    Imported_Mesh mesh(u32 vertices, u32 elements, u8 animation = 0) {
        Imported_Mesh m;
        m.vertex_count = vertices;
        m.positions = buffer(16ull * vertices);
        m.normals = buffer(16ull * vertices);
        if (elements) {
            m.elements = buffer(4ull * elements);
            m.element_count = elements;
            m.element_kind = qri::Index_Kind::U32;
        }
        m.animation_kind = animation;
        if (animation == relvyn::terrain::ANIMATION_VERTEX_CACHE) m.vertex_cache = buffer(16ull * vertices);
        return m;
    }
    qri::Buffer* buffer(u64 size) {
        buffers.push_back(qri::create_buffer(&qri_ctx, qri::HEAP_GEOMETRY, size));
        EXPECT_NE(buffers.back(), nullptr);
        return buffers.back();
    }

    std::vector<const qri::Command_Draw*> draws() {
        std::vector<const qri::Command_Draw*> out;
        for (qri::Command_Header* h : records())
            if (h->kind == qri::Command_Kind::DRAW) out.push_back(qri::payload_as<qri::Command_Draw>(h));
        return out;
    }
    // The matrix a draw recorded for the program's uniform at that position.
    std::vector<f32> recorded_matrix(const qri::Command_Draw*, const qri::Program* p, usize position, usize n) {
        const qri::Uniform& u = p->uniforms[position];
        std::vector<f32> out(n);
        std::memcpy(out.data(), p->registers[(usize)u.register_].data, 4 * n);
        return out;
    }

    std::vector<qri::Buffer*> buffers;
};

TEST_F(EngineModel, TheStepWaitsForItsProgramThenDrawsEveryInstanceAndMesh) {
    auto* n = model_node();
    Imported_Model model;
    model.instance_count = 2;
    model.instances[0] = translation(100, 0, 0);
    model.instances[1] = translation(0, 200, 0);
    model.meshes.push_back(mesh(300, 0));
    model.meshes.push_back(mesh(300, 900));
    model.meshes.push_back(mesh(30, 0, relvyn::terrain::ANIMATION_VERTEX_CACHE));
    model.meshes[2].transform = scaling(2, 2, 2);
    tc.imported_models[id_of(n)] = &model;

    frame(id_of(n));  // the node's compute program starts building
    frame(id_of(n));  // seen
    // The model renderer's program is asked for the first time: the step waits in its place.
    std::vector<std::string> out = frame(id_of(n), 0, true);
    EXPECT_NE(std::find(out.begin(), out.end(), "model_renderer_draw Not initialized ... retry"), out.end());
    EXPECT_EQ(n->node.shaders_current_queue_index, 0);
    EXPECT_TRUE(draws().empty());
    EXPECT_TRUE(n->node.has_to_update);
    qri::execute(&qri_ctx);

    frame(id_of(n), 0, true);
    EXPECT_EQ(n->node.shaders_current_queue_index, 2);
    EXPECT_FALSE(n->node.has_to_update);
    EXPECT_EQ(tc.dispatch_count, 1);  // the draw step counts nothing; the compute step one

    // The target cleared before anything is drawn: grey, depth 0.
    const i64 clear = position_of(qri::Command_Kind::CLEAR, tc.dummy_target);
    ASSERT_GE(clear, 0);
    const qri::Command_Clear c = *qri::payload_as<qri::Command_Clear>(records()[(usize)clear]);
    EXPECT_EQ(c.data.target.depth, 0.0f);
    EXPECT_EQ(c.data.target.colors[0][0], 0.1f);
    EXPECT_EQ(c.data.target.colors[0][3], 1.0f);
    EXPECT_EQ(c.data.target.clears, qri::attachment_bit(qri::Target_Attachment_Kind::DEPTH) |
                                        qri::attachment_bit(qri::Target_Attachment_Kind::COLOR0));

    const std::vector<const qri::Command_Draw*> d = draws();
    ASSERT_EQ(d.size(), 6u);
    for (usize i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const Imported_Mesh& m = model.meshes[i % 3];
        EXPECT_EQ(d[i]->target, tc.dummy_target);
        EXPECT_EQ(d[i]->vertex_input.per_vertex.buffer, i % 3 == 2 ? m.vertex_cache : m.positions);
        EXPECT_EQ(d[i]->vertex_input.per_vertex.stride, 16u);
        EXPECT_EQ(d[i]->vertex_input.index_buffer, m.elements);
        EXPECT_EQ(d[i]->count, i % 3 == 1 ? 900u : m.vertex_count);
        ASSERT_EQ(d[i]->buffer_count, 1);
        EXPECT_EQ(d[i]->buffers[0].buffer, m.normals);
        EXPECT_TRUE(d[i]->state.depth.test);
        EXPECT_EQ(d[i]->state.depth.compare, 4);  // greater
        EXPECT_FALSE(d[i]->state.cull.enabled);
        EXPECT_EQ(d[i]->state.viewports[0].width, 64.0f);
    }
    // The program holds the last draw's matrices: instance 1 with the third mesh's own transform.
    const qri::Program* p = d[5]->program;
    const Matrix4 world = multiply(translation(0, 200, 0), scaling(2, 2, 2));
    const Matrix4 mvp = multiply(model_projection(2048), world);
    EXPECT_EQ(recorded_matrix(d[5], p, 0, 16), std::vector<f32>(mvp.begin(), mvp.end()));
    const std::array<f32, 9> normals = normal_matrix(world);
    EXPECT_EQ(recorded_matrix(d[5], p, 1, 9), std::vector<f32>(normals.begin(), normals.end()));
    EXPECT_EQ(recorded_matrix(d[5], p, 2, 16), std::vector<f32>(world.begin(), world.end()));
    // Each draw captured the registers that changed since the previous one.
    EXPECT_NE(d[0]->register_mask[0], 0u);
}

TEST_F(EngineModel, ANodeWithoutAModelStillClearsTheTarget) {
    auto* n = model_node();
    frame(id_of(n));
    frame(id_of(n));
    frame(id_of(n));  // the model renderer's program starts building
    frame(id_of(n), 0, true);
    EXPECT_GE(position_of(qri::Command_Kind::CLEAR, tc.dummy_target), 0);
    EXPECT_TRUE(draws().empty());
    EXPECT_FALSE(n->node.has_to_update);

    // Nor do a model without instances or without meshes draw anything.
    Imported_Model empty;
    empty.meshes.push_back(mesh(3, 0));
    tc.imported_models[id_of(n)] = &empty;
    qri::execute(&qri_ctx);
    n->node.shaders_current_queue_index = -1;
    n->node.has_to_update = true;
    frame(id_of(n), 0, true);
    EXPECT_GE(position_of(qri::Command_Kind::CLEAR, tc.dummy_target), 0);
    EXPECT_TRUE(draws().empty());
    EXPECT_FALSE(n->node.has_to_update);
}

TEST_F(EngineModel, EveryMeshIsPlacedByItsOwnTransformAndNoConfigurationClearsAndCompletes) {
    auto* n = model_node();
    Imported_Model model;
    model.instance_count = 1;
    model.instances[0] = translation(100, 0, 0);
    model.meshes.push_back(mesh(3, 0));  // a part in centimetres, placed 50 m along y
    model.meshes[0].transform = multiply(translation(0, 50, 0), scaling(0.01f, 0.01f, 0.01f));
    tc.imported_models[id_of(n)] = &model;
    frame(id_of(n));
    frame(id_of(n));
    frame(id_of(n), 0, true);  // the program starts building
    qri::execute(&qri_ctx);
    frame(id_of(n), 0, true);
    const std::vector<const qri::Command_Draw*> d = draws();
    ASSERT_EQ(d.size(), 1u);
    const Matrix4 world = multiply(translation(100, 0, 0), model.meshes[0].transform);
    EXPECT_EQ(recorded_matrix(d[0], d[0]->program, 2, 16), std::vector<f32>(world.begin(), world.end()));

    // Without the renderer's configuration the step clears the target and completes, with no retry line.
    qri::execute(&qri_ctx);
    tc.model_renderer.configuration = nullptr;
    n->node.shaders_current_queue_index = -1;
    n->node.has_to_update = true;
    std::vector<std::string> out = frame(id_of(n), 0, true);
    EXPECT_EQ(std::find(out.begin(), out.end(), "model_renderer_draw Not initialized ... retry"), out.end());
    EXPECT_GE(position_of(qri::Command_Kind::CLEAR, tc.dummy_target), 0);
    EXPECT_TRUE(draws().empty());
    EXPECT_FALSE(n->node.has_to_update);
}

}  // namespace
