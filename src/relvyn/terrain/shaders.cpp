// The programs of the nodes' shaders: on a node's first use its stage timers and the technique program
// of each shader, the programs of a new specialization, and every frame each shader's usable program,
// which may still be building in the background.
#include <fmt/format.h>

#include "graph/graph.h"
#include "qri/context.h"
#include "qri/technique.h"
#include "qri/timer.h"
#include "relvyn/nodes/node.h"
#include "relvyn/terrain/engine.h"
#include "relvyn/terrain/internal.h"
#include "relvyn/terrain/terrain.h"

namespace relvyn::terrain {

using nodes::ShaderStage;

namespace {

std::string stage_timer_label(ShaderStage stage, std::string_view type_label) {
    switch (stage) {
        case ShaderStage::Pre: return fmt::format("{} Prepass", type_label);
        case ShaderStage::PreSecondary: return fmt::format("{} Secondary prepass", type_label);
        case ShaderStage::Main: return fmt::format("{} Main", type_label);
        case ShaderStage::Post: return fmt::format("{} Postpass", type_label);
        case ShaderStage::InnerPre: return fmt::format("{} Inner Pre", type_label);
        case ShaderStage::InnerPost: return fmt::format("{} Inner Post", type_label);
    }
    return std::string(type_label);
}

// The technique program of the named technique's "FOR_MAIN" configuration for the specialization:
// a general configuration has only 0, a variant or sequence configuration numbers its programs, a
// permutation matches its programs' flags. Looked up under the technique lock, since hot reload and
// builds run on worker threads. `report_missing` prints the line for a technique that does not exist.
qri::Technique_Program* technique_program(qri::Context* q, std::string_view technique, nodes::u128 specialization,
                                          bool report_missing) {
    q->hot_reload_event.mutex.lock();
    qri::Technique_Program* program = nullptr;
    auto it = q->techniques.find(technique);
    if (it == q->techniques.end()) {
        if (report_missing) fmt::print(stdout, "Could not find technique: '{}'\n", technique);
    } else if (qri::Technique_Configuration* c = it->second->configurations.lookup("FOR_MAIN")) {
        program = qri::technique_configuration_get_program(*c, specialization);
    }
    q->hot_reload_event.mutex.unlock();
    std::fflush(stdout);
    return program;
}

bool has_pending_work(const nodes::Node* node) {
    return node->has_to_update || node->shaders_current_queue_index < (i64)node->shaders_execution_queue.size();
}

// A node's stage timers and the technique programs of its shaders in their first specialization. A
// timer made by an earlier attempt that failed is kept, not made again.
bool first_use(Terrain_Context* ctx, nodes::Node* node) {
    const std::string_view label = node_type_label(&node->node);
    for (ShaderStage stage : nodes::SHADER_STAGES) {
        nodes::ShaderDataStage& s = node->all_shaders_data[stage];
        if (s.shaders.empty()) continue;
        if (!s.timer) s.timer = qri::create_timer(ctx->qri_ctx, stage_timer_label(stage, label));
        if (!s.timer) return false;
        for (nodes::ShaderData& shader : s.shaders) {
            qri::Technique_Program* program = technique_program(ctx->qri_ctx, shader.shader_name, 0, true);
            if (!program) return false;
            shader.shader_technique_program = program;
        }
    }
    node->shaders_specialization = 0;
    node->shaders_initialized = true;
    return true;
}

// The programs of the specialized shaders in the wanted specialization; nothing changes unless every
// one of them exists.
bool specialize(Terrain_Context* ctx, nodes::Node* node) {
    const nodes::u128 target = node->shaders_specialization_target;
    std::vector<std::pair<nodes::ShaderData*, qri::Technique_Program*>> chosen;
    for (ShaderStage stage : nodes::SHADER_STAGES) {
        for (nodes::ShaderData& shader : node->all_shaders_data[stage].shaders) {
            if (!shader.shader_specialized) continue;
            qri::Technique_Program* program = technique_program(ctx->qri_ctx, shader.shader_name, target, false);
            if (!program) return false;
            chosen.emplace_back(&shader, program);
        }
    }
    for (auto& [shader, program] : chosen) shader->shader_technique_program = program;
    node->shaders_specialization = target;
    return true;
}

bool has_shaders(const nodes::Node* node) {
    for (const auto& [stage, s] : node->all_shaders_data)
        if (!s.shaders.empty()) return true;
    return false;
}

}  // namespace

Load_Shaders_Result load_shaders(Terrain_Context* ctx) {
    Load_Shaders_Result result;
    bool all_ready = true;
    if (!ctx->graph_ctx) return result;
    for (graph::Node* g : ctx->graph_ctx->nodes) {
        nodes::Node* node = nodes::terrain_node(g);
        if (!node || !has_pending_work(node)) continue;
        result.any_pending = true;
        // A node without shaders has nothing to load; it stays uninitialised and never holds the frame.
        if (!has_shaders(node)) continue;

        if (!node->shaders_initialized && !first_use(ctx, node)) {
            print_line("Can't load all shaders of", node_type_label(g));
            result.outcome = Shaders_Outcome::failed;
            return result;
        }
        if (node->shaders_specialization != node->shaders_specialization_target && !specialize(ctx, node)) {
            result.outcome = Shaders_Outcome::failed;
            return result;
        }
        for (ShaderStage stage : nodes::SHADER_STAGES) {
            for (nodes::ShaderData& shader : node->all_shaders_data[stage].shaders) {
                if (!shader.shader_technique_program) {
                    print_line("Shader technique program is nil for", shader.shader_name);
                    all_ready = false;
                    continue;
                }
                const qri::Program_Evaluation e =
                    qri::technique_program_evaluate(ctx->qri_ctx, *shader.shader_technique_program);
                if (e.ready && e.program) {
                    shader.shader_program = e.program;
                } else {
                    shader.shader_program = nullptr;
                    all_ready = false;
                    if (ctx->verbose) print_line("Cannot evaluate shader", shader.shader_name);
                }
            }
        }
    }
    if (!all_ready) {
        if (ctx->verbose) print_line("Waiting for shaders to be ready");
        result.outcome = Shaders_Outcome::waiting;
    }
    return result;
}

}  // namespace relvyn::terrain
