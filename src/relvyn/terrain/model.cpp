// The Render Mesh step of an Import Model node: its imported model drawn from above with an
// orthographic projection over the terrain into the import/export target, which the node's compute
// steps then read as "rt_color" and "rt_depth".
#include <algorithm>
#include <cstring>

#include "qri/command.h"
#include "qri/context.h"
#include "qri/record.h"
#include "qri/technique.h"
#include "relvyn/nodes/node.h"
#include "relvyn/terrain/engine.h"
#include "relvyn/terrain/imports.h"
#include "relvyn/terrain/internal.h"
#include "relvyn/terrain/terrain.h"

namespace relvyn::terrain {

using Matrix = std::array<f32, 16>;

Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            f32 sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[(usize)(4 * k + row)] * b[(usize)(4 * c + k)];
            r[(usize)(4 * c + row)] = sum;
        }
    return r;
}

// The box from -h to h on all three axes, z negated. The render interface clips depth to 0 .. 1, so
// z maps to 0.5 - z / 2h (the window depth a -1 .. 1 clip range would give): heights above the
// terrain's zero level reach the target too, and the highest surface has the smallest depth.
Matrix model_projection(f32 terrain_size_meters) {
    const f32 h = terrain_size_meters * 0.5f;
    const f32 k = 2.0f / (h + h);
    return {k, 0, 0, 0, 0, k, 0, 0, 0, 0, -0.5f * k, 0, 0, 0, 0.5f, 1};
}

std::array<f32, 9> normal_matrix(const Matrix& m) {
    // The inverse transpose is the cofactor matrix divided by the determinant; only its upper-left
    // 3 x 3 is kept. Element (row r, column c) of m is m[4c + r].
    auto at = [&m](int r, int c) { return (f64)m[(usize)(4 * c + r)]; };
    // Cofactor of (r, c): the signed determinant of the 3 x 3 minor without row r and column c.
    auto cofactor = [&](int r, int c) {
        f64 minor[3][3];
        for (int i = 0, mi = 0; i < 4; ++i) {
            if (i == r) continue;
            for (int j = 0, mj = 0; j < 4; ++j) {
                if (j == c) continue;
                minor[mi][mj++] = at(i, j);
            }
            ++mi;
        }
        const f64 d = minor[0][0] * (minor[1][1] * minor[2][2] - minor[1][2] * minor[2][1]) -
                      minor[0][1] * (minor[1][0] * minor[2][2] - minor[1][2] * minor[2][0]) +
                      minor[0][2] * (minor[1][0] * minor[2][1] - minor[1][1] * minor[2][0]);
        return ((r + c) % 2 ? -1.0 : 1.0) * d;
    };
    f64 det = 0;
    for (int c = 0; c < 4; ++c) det += at(0, c) * cofactor(0, c);
    // (M^-1)^T = cofactor matrix / det.
    std::array<f32, 9> n{};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) n[(usize)(3 * c + r)] = (f32)(cofactor(r, c) / det);
    return n;
}

namespace {

// The model renderer's program: a general configuration's first program; a variant or sequence
// configuration's first program; a permutation's program without specialization flags.
qri::Technique_Program* model_program(Terrain_Context* ctx) {
    qri::Technique_Configuration* c = ctx->model_renderer.configuration;
    if (!c) return nullptr;
    ctx->qri_ctx->hot_reload_event.mutex.lock();
    qri::Technique_Program* p = qri::technique_configuration_get_program(*c, 0);
    ctx->qri_ctx->hot_reload_event.mutex.unlock();
    return p;
}

void write_matrix(qri::Program* program, usize position, const f32* values, usize count) {
    if (position >= program->uniforms.size()) return;
    u32 words[16];
    std::memcpy(words, values, count * 4);
    write_uniform_words(program, program->uniforms[position], {words, count}, true);
}

}  // namespace

bool model_renderer_draw(nodes::Node* node, Terrain_Context* ctx) {
    const Imported_Model* model = nullptr;
    if (auto it = ctx->imported_models.find(node->node.id); it != ctx->imported_models.end()) model = it->second;

    // Without the renderer's configuration (its technique was missing at start) nothing can be drawn:
    // the step clears the target and completes, as for a node without a model.
    const bool configured = ctx->model_renderer.configuration != nullptr;
    if (!configured) model = nullptr;
    qri::Technique_Program* tp = configured ? model_program(ctx) : nullptr;
    const qri::Program_Evaluation e = tp ? qri::technique_program_evaluate(ctx->qri_ctx, *tp) : qri::Program_Evaluation{};
    qri::Program* program = e.program;
    if (configured && (!e.ready || !e.program)) {
        print_line("model_renderer_draw Not initialized ... retry");
        return false;
    }

    const bool begun = qri::debug_begin(ctx->qri_ctx, -1, "Render Mesh");
    const u32 draw_buffers[] = {0};
    const qri::Color_RGBA clear_color[] = {{0.1f, 0.1f, 0.1f, 1.0f}};
    if (ctx->dummy_target) {
        qri::clear_target(ctx->dummy_target, draw_buffers,
                          qri::attachment_bit(qri::Target_Attachment_Kind::DEPTH) |
                              qri::attachment_bit(qri::Target_Attachment_Kind::COLOR0),
                          clear_color);
    }

    const Matrix projection = model_projection((f32)ctx->terrain_size_in_meters[0]);
    qri::Draw_State state = qri::default_draw_state;
    state.depth.test = true;
    state.depth.compare = 4;  // greater: the surface nearest the top of the box wins
    if (ctx->dummy_target)
        state.viewports[0] = qri::Viewport{0, 0, (f32)ctx->dummy_target->size[0], (f32)ctx->dummy_target->size[1]};

    const i64 instances = model ? std::clamp<i64>(model->instance_count, 0, MAX_MODEL_INSTANCES) : 0;
    for (i64 i = 0; i < instances; ++i) {
        for (const Imported_Mesh& mesh : model->meshes) {
            const bool cached = mesh.animation_kind == ANIMATION_VERTEX_CACHE;
            qri::Buffer* vertices = cached ? mesh.vertex_cache : mesh.positions;
            if (!vertices || !program) continue;  // a mesh without vertices draws nothing
            // Every mesh is placed by its own transform (the file's unit and placement) inside the instance.
            const Matrix world = multiply(model->instances[(usize)i], mesh.transform);
            const std::array<f32, 9> normals = normal_matrix(world);
            const Matrix mvp = multiply(projection, world);
            write_matrix(program, 0, mvp.data(), 16);
            write_matrix(program, 1, normals.data(), 9);
            write_matrix(program, 2, world.data(), 16);

            qri::Vertex_Input input{};
            input.per_vertex.buffer = vertices;
            input.per_vertex.attributes[0] = {qri::Vertex_Attribute_Kind::VEC4, {}, 0};
            input.per_vertex.attribute_count = 1;
            input.per_vertex.stride = 16;
            input.index_buffer = mesh.elements;
            input.index_kind = mesh.element_kind;
            qri::Buffer_Descriptor normal_buffer{};
            normal_buffer.buffer = mesh.normals;
            normal_buffer.access.access = qri::VALUE_ACCESS_READ;
            normal_buffer.length = mesh.normals ? mesh.normals->requested_size : 0;
            const u32 count = mesh.elements ? mesh.element_count : mesh.vertex_count;
            qri::draw(ctx->dummy_target, program, draw_buffers, count, 0, state, input, {&normal_buffer, 1}, {});
        }
    }

    qri::debug_end(ctx->qri_ctx, begun);
    node->shaders_current_queue_index += 1;
    return true;
}

}  // namespace relvyn::terrain
