// Every technique the node types' descriptors name is among the techniques the render interface loads
// from the built-in archive, with a "FOR_MAIN" program for every specialization the engine asks of it:
// specialization 0 for every shader (a node's first use), and for the specialized shaders every value
// the type's update procedure sets. The values come from the update itself, run on a node of each type
// in terrain mode and linked below a planet node, once per member of each enumeration parameter and
// once per value of each boolean parameter.
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "qri/technique.h"
#include "relvyn/nodes/catalogue.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/registration.h"
#include "terrain_gl_fixture.h"

namespace terrain_test {
namespace {

using relvyn::nodes::u128;

std::string text(u128 v) {
    std::string s;
    do {
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v != 0);
    return s;
}

// The specialization targets the node's update sets, over every value of each enumeration and boolean
// parameter taken one at a time (the others at their defaults).
void collect_targets(graph::Node* g, const relvyn::nodes::Node_Info& info, std::set<u128>* out) {
    const graph::Node_Proc update = g->vtable ? g->vtable->update : nullptr;
    auto run = [&] {
        if (update) update(g);
        out->insert(relvyn::nodes::terrain_node(g)->shaders_specialization_target);
    };
    run();
    for (i64 i = 0; i < static_cast<i64>(info.parameters.size()); ++i) {
        const core::Type type = info.parameters[i].default_.type;
        if (core::is_enum(type)) {
            for (const core::Enum_Member& m : core::enum_members(type)) {
                graph::set_parameter_integer_value(g, i, m.value);
                run();
            }
        } else if (core::base_type(type) == core::type_of<bool>()) {
            for (f64 v : {0.0, 1.0}) {
                graph::set_component_from_normalized_f64(g, i, 0, v);
                run();
            }
        } else {
            continue;
        }
        graph::set_parameter_to_default(g, i);
    }
    run();
}

// The same program lookup as the engine's: the named technique's "FOR_MAIN" configuration, then its
// program for the specialization.
const char* missing(qri::Context* q, const std::string& technique, u128 specialization) {
    std::lock_guard lock(q->hot_reload_event.mutex);
    auto it = q->techniques.find(technique);
    if (it == q->techniques.end()) return "technique not loaded";
    qri::Technique_Configuration* c = it->second->configurations.lookup("FOR_MAIN");
    if (!c) return "no FOR_MAIN configuration";
    if (!qri::technique_configuration_get_program(*c, specialization)) return "no program for the specialization";
    return nullptr;
}

using TechniqueArchive = TerrainGl;

TEST_F(TechniqueArchive, EveryDescriptorTechniqueHasTheSpecializationsItsUpdateSelects) {
    graph::Registry registry;
    EXPECT_TRUE(relvyn::nodes::register_node_types(&registry).empty());

    // Nodes of every planet type with outputs, to link below the node under test so that it is in planet mode.
    std::vector<graph::Node*> planet_sources;
    for (const relvyn::nodes::Terrain_Node_Type& entry : relvyn::nodes::terrain_node_catalogue()) {
        const relvyn::nodes::Node_Info* info = entry.build ? relvyn::nodes::terrain_node_info(entry) : nullptr;
        if (!info || !info->planet) continue;
        if (graph::Node* n = graph::new_node(&registry, entry.type())) planet_sources.push_back(n);
    }
    ASSERT_FALSE(planet_sources.empty()) << "no planet node type";

    int shaders_checked = 0, specialized_values = 0, types_selecting_several = 0;
    for (const relvyn::nodes::Terrain_Node_Type& entry : relvyn::nodes::terrain_node_catalogue()) {
        const relvyn::nodes::Node_Info* info = entry.build ? relvyn::nodes::terrain_node_info(entry) : nullptr;
        if (!info || info->shaders.empty()) continue;
        const std::string type(entry.name);

        std::set<u128> targets;
        graph::Node* g = graph::new_node(&registry, entry.type());
        ASSERT_NE(g, nullptr) << type;
        collect_targets(g, *info, &targets);
        // Planet mode: the first link a planet node's output may make to one of the node's inputs.
        bool linked = false;
        for (graph::Node* source : planet_sources) {
            for (graph::Output_Pin* out : source->outputs) {
                for (graph::Input_Pin* in : g->inputs) {
                    if (linked || !graph::check_link(&registry, out, in, false).ok) continue;
                    if (!graph::link_pin(&registry, out, in).ok) continue;
                    linked = true;
                    collect_targets(g, *info, &targets);
                    graph::unlink_pin(out, in);
                }
            }
        }
        graph::delete_node(g);
        if (targets.size() > 1) ++types_selecting_several;

        for (const relvyn::nodes::Shader_Info& shader : info->shaders) {
            ++shaders_checked;
            if (const char* why = missing(&qri_ctx, shader.technique, 0)) {
                ADD_FAILURE() << type << ": '" << shader.technique << "' specialization 0: " << why;
                continue;
            }
            if (!shader.specialized) continue;
            for (u128 t : targets) {
                ++specialized_values;
                if (const char* why = missing(&qri_ctx, shader.technique, t))
                    ADD_FAILURE() << type << ": '" << shader.technique << "' specialization " << text(t) << ": " << why;
            }
        }
    }
    for (graph::Node* n : planet_sources) graph::delete_node(n);
    graph::registry_fini(&registry);
    EXPECT_GT(shaders_checked, 100);
    EXPECT_GT(specialized_values, 0);
    EXPECT_GT(types_selecting_several, 5);  // the planet link and the parameter values reach the updates
}

}  // namespace
}  // namespace terrain_test
