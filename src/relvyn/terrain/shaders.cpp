// The programs of the nodes' shaders: on a node's first use its stage timers and the technique program
// of each shader, the programs of a new specialization, and every frame each shader's usable program,
// which may still be building in the background.
#include <fmt/format.h>

#include <cctype>
#include <optional>
#include <string>
#include <utility>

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

// The field and bit k of a permutation name "HAS_<FIELD>_BIT<k>" (the field is the name's middle,
// lower-cased); none for any other name.
std::optional<std::pair<std::string, u32>> field_bit(std::string_view name) {
    const usize at = name.rfind("_BIT");
    if (!name.starts_with("HAS_") || at == std::string_view::npos || at <= 4) return std::nullopt;
    const std::string_view digits = name.substr(at + 4);
    if (digits.empty() || digits.size() > 2) return std::nullopt;
    u32 bit = 0;
    for (char d : digits) {
        if (d < '0' || d > '9') return std::nullopt;
        bit = bit * 10 + (u32)(d - '0');
    }
    if (bit >= 63) return std::nullopt;
    std::string field;
    for (char c : name.substr(4, at - 4)) field += (char)std::tolower((unsigned char)c);
    return std::pair{std::move(field), bit};
}

// The program mask of a technique whose "FOR_MAIN" configuration is a permutation over fields of the
// node: every name reads "HAS_<FIELD>_BIT<k>", and its bit of the mask is bit k of the node's integer
// field. Such a technique has one program per combination of the fields' values, each with the values
// fixed at compile time, so that the compiler keeps only their branches (a driver that runs every side
// of a branch, as llvmpipe does, would otherwise pay for all of them). None when the technique is not
// such a permutation or the node lacks one of the fields.
std::optional<nodes::u128> field_permutation(qri::Context* q, std::string_view technique, const graph::Node* node) {
    q->hot_reload_event.mutex.lock();
    std::optional<nodes::u128> mask;
    auto it = q->techniques.find(technique);
    const qri::Technique_Configuration* c =
        it == q->techniques.end() ? nullptr : it->second->configurations.lookup("FOR_MAIN");
    if (c && c->kind == qri::Technique_Configuration_Kind::PERMUTE && !c->specialization_names.empty() &&
        c->specialization_names.size() < 128) {
        mask = 0;
        for (usize j = 0; j < c->specialization_names.size() && mask; ++j) {
            const auto fb = field_bit(c->specialization_names[j]);
            const std::optional<i64> value = fb ? node_int(node, fb->first) : std::nullopt;
            if (!value) mask.reset();
            else if ((*value >> fb->second) & 1) *mask |= (nodes::u128)1 << j;
        }
    }
    q->hot_reload_event.mutex.unlock();
    return mask;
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
                // The program of the node's current field values, for a technique permuted over them.
                if (!shader.shader_specialized) {
                    if (const auto mask = field_permutation(ctx->qri_ctx, shader.shader_name, g)) {
                        if (qri::Technique_Program* p = technique_program(ctx->qri_ctx, shader.shader_name, *mask, false))
                            shader.shader_technique_program = p;
                    }
                }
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
