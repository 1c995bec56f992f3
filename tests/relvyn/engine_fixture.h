#pragma once
// Shared by the terrain execution tests: node types of the tests' own (registered over the terrain
// node record with the terrain procedures, as the program registers its types), a graph of them, the
// terrain context started on it, and compute techniques made from technique text and compiled into
// the render context's table, where the engine looks them up by name.
//
// Types named like the program's Renderer, Shore, Mask Height, Mask Propagation, Mask Shadow and
// image import types carry only the fields the engine reads of them: the engine knows those types by
// their registered names.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph.h"
#include "qri/preprocessor.h"
#include "qri/technique.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/terrain/capture.h"
#include "relvyn/terrain/engine.h"
#include "relvyn/terrain/imports.h"
#include "relvyn/terrain/internal.h"
#include "terrain_fixture.h"

namespace engine_test {

using namespace terrain_test;
namespace nodes = relvyn::nodes;
using nodes::Shader_execution_mip_level;
using nodes::ShaderStage;
using nodes::Stage_execution_type;
using nodes::Texture_Allocation;
using nodes::Texture_Data;
using nodes::Texture_Scaling;

// ---- Node records --------------------------------------------------------------------------------

struct Node_Engine_Source {
    nodes::Node node;
    f64 level = 0;
};
CORE_RECORD(Node_Engine_Source, node, level);

struct Node_Engine_Filter {
    nodes::Node node;
    f64 amount = 0;
};
CORE_RECORD(Node_Engine_Filter, node, amount);

// Two inputs, one output.
struct Node_Engine_Mix {
    nodes::Node node;
};
CORE_RECORD(Node_Engine_Mix, node);

// A terrain type that runs no shader steps (like the camera types).
struct Node_Engine_Passive {
    nodes::Node node;
};
CORE_RECORD(Node_Engine_Passive, node);

struct Node_Renderer {
    nodes::Node node;
    f64 water_height = 0;
    f64 azimuth = 0;
    f64 elevation = 0;
};
CORE_RECORD(Node_Renderer, node, water_height, azimuth, elevation);

struct Node_Filter_Shore {
    nodes::Node node;
};
CORE_RECORD(Node_Filter_Shore, node);

struct Node_Mask_Height {
    nodes::Node node;
    bool offset_by_water = false;
};
CORE_RECORD(Node_Mask_Height, node, offset_by_water);

struct Node_Mask_Propagation {
    nodes::Node node;
    bool use_water = false;
};
CORE_RECORD(Node_Mask_Propagation, node, use_water);

struct Node_Mask_Shadow {
    nodes::Node node;
    f64 azimuth = 0;
    f64 elevation = 0;
    bool lock_to_light_direction = false;
};
CORE_RECORD(Node_Mask_Shadow, node, azimuth, elevation, lock_to_light_direction);

struct Node_Import_Height_Texture {
    nodes::Node node;
    relvyn::terrain::Import_Context* import_context = nullptr;
};
CORE_RECORD(Node_Import_Height_Texture, node, import_context);

// ---- Descriptors ---------------------------------------------------------------------------------

inline graph::Parameter_Info param(std::string name, graph::Parameter_Default def, f64 min, f64 max,
                                   std::string unit = {}) {
    graph::Parameter_Info p;
    p.name = std::move(name);
    p.default_value = std::move(def);
    p.min = min;
    p.max = max;
    p.unit = std::move(unit);
    return p;
}

inline nodes::Pin_Info heightmap_pin(std::string label, std::string texture, bool mipmaps = false,
                                     bool double_buffer = false) {
    return nodes::texture_pin(std::move(label), "", std::move(texture), nodes::texture_types({nodes::Texture_Type::Heightmap}),
                              Texture_Scaling::Identical, double_buffer, mipmaps);
}

inline nodes::Shader_Info shader(ShaderStage stage, std::string technique,
                                 Shader_execution_mip_level start = Shader_execution_mip_level::Zero,
                                 Shader_execution_mip_level end = Shader_execution_mip_level::Zero) {
    nodes::Shader_Info s;
    s.stage = stage;
    s.technique = std::move(technique);
    s.start_mip = start;
    s.end_mip = end;
    return s;
}

// ---- Technique text ------------------------------------------------------------------------------

// A compute technique of one general configuration: the declarations, then the body of `main`.
inline std::string compute_technique(std::string_view name, std::string_view declarations, std::string_view body = {}) {
    std::string t = "#pragma QVX name " + std::string(name) + "\n#pragma QVX configuration general FOR_MAIN\n";
    t += declarations;
    t += "#pragma QVX shader compute\n#pragma QVX local_size 8 8 1\nvoid main() {\n";
    t += body;
    t += "}\n";
    return t;
}

// Compiles the technique text and enters it in the context's table (in place of one of the same name).
inline qri::Technique* install_technique(qri::Context* ctx, std::string_view text) {
    qri::Source_File f;
    f.contents.assign(text);
    f.info = qri::file_info_init("engine_test.glsl", qri::file_hash(text));
    qri::Technique* t = nullptr;
    const bool read = qri::preprocessor_run(f, t);
    qri::file_fini(f);
    EXPECT_TRUE(read && t) << text;
    if (!t) return nullptr;
    ctx->hot_reload_event.mutex.lock();
    if (auto it = ctx->techniques.find(t->name); it != ctx->techniques.end()) {
        qri::Technique* old = it->second;
        ctx->techniques.erase(it);
        qri::technique_fini(*old);
        delete old;
    }
    ctx->techniques.emplace(t->name, t);
    EXPECT_TRUE(qri::technique_compile(*t, ctx->modules)) << t->name;
    ctx->hot_reload_event.mutex.unlock();
    return t;
}

// The folder of the tests' technique files.
inline std::string test_shader_folder() { return std::string(RELVYN_SOURCE_DIR "/tests/relvyn/shaders"); }

// The text of one of the tests' technique files.
inline std::string test_technique_text(std::string_view file) {
    std::ifstream in(test_shader_folder() + "/" + std::string(file));
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << file;
    return text.str();
}

// The text of one of the program's technique files (a path below shaders/).
inline std::string program_technique_text(std::string_view file) {
    std::ifstream in(std::filesystem::path(RELVYN_SOURCE_DIR "/shaders") / file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << file;
    return text.str();
}

// ---- The fixture ---------------------------------------------------------------------------------

// A 64 m terrain at 1 m per texel (64 x 64 texels, levels 0 to 5 in use), planet resolution 32, on the
// null backend.
class Engine_Test : public Terrain_Test {
protected:
    void SetUp() override {
        Terrain_Test::SetUp();
        if (HasFatalFailure()) return;
        previous_assertion = graph::set_assertion_proc(record_assertion);
        assertions().clear();
        nodes::init_node_registry(&registry);
        graph = graph::new_context(&registry);
        add_technique(&qri_ctx, "capture", relvyn::terrain::CAPTURE_TMO_COUNT);
        install_technique(&qri_ctx, program_technique_text("terrain/techniques/render/render_model.glsl"));
    }

    void TearDown() override {
        if (graph) {
            // The engine gave them their import state; the importer would release it with the node.
            for (graph::Node* n : graph->nodes) {
                if (auto** import = relvyn::terrain::node_import_context(n); import && *import) {
                    delete *import;
                    *import = nullptr;
                }
            }
            graph::delete_context(graph);
        }
        graph::registry_fini(&registry);
        terrain_fini(&tc);
        graph::set_assertion_proc(previous_assertion);
        Terrain_Test::TearDown();
    }

    void start(u32 size = 64, f32 meters_per_pixel = 1.0f, u32 planet = 32) {
        stdout_lines([&] {
            terrain_init(&tc, Terrain_Services{&qri_ctx, nullptr, nullptr}, graph, {size, size, size}, {48, 32},
                         meters_per_pixel, planet);
        });
        qri::execute(&qri_ctx);
    }

    // Registers a test type with a descriptor kept for the fixture's life.
    template <class T>
    nodes::Node_Info* register_type(nodes::Node_Info info, bool gpu = true) {
        info.gpu_node = gpu;
        if (info.base.label.empty()) info.base.label = std::string(core::type_of<T>()->name);
        descriptors.push_back(std::make_unique<nodes::Node_Info>(std::move(info)));
        nodes::Node_Info* d = descriptors.back().get();
        nodes::mark_terrain_info(d);
        EXPECT_TRUE((graph::registry_add_node<T, nodes::Node_Info>(&registry, d)));
        return d;
    }

    // A node of a registered type, appended to the graph.
    template <class T>
    T* add() {
        T* n = graph::new_node<T>(&registry);
        EXPECT_NE(n, nullptr);
        if (n) graph::add_node_without_selecting(graph, &n->node.node);
        return n;
    }

    template <class A, class B>
    void link(A* from, usize output, B* to, usize input) {
        graph::Check_Result r = graph::link_pin(&registry, from->node.node.outputs[output], to->node.node.inputs[input]);
        EXPECT_TRUE(r.ok) << r.message;
    }

    // One application frame of the terrain engine; returns what it printed. The recorded commands run
    // afterwards, as the frame's end would run them, unless `keep_records` (the test reads them first).
    std::vector<std::string> frame(u64 viewed = 0, i64 pin = 0, bool keep_records = false) {
        ++frame_id;
        std::vector<std::string> out = stdout_lines([&] { terrain_update(&tc, frame_id, viewed, pin); });
        if (!keep_records) qri::execute(&qri_ctx);
        return out;
    }

    // The programs of the dispatches recorded since the last execution, in order.
    std::vector<const qri::Program*> dispatched() {
        std::vector<const qri::Program*> out;
        for (qri::Command_Header* h : records())
            if (h->kind == qri::Command_Kind::DISPATCH) out.push_back(qri::payload_as<qri::Command_Dispatch>(h)->program);
        return out;
    }

    static std::vector<std::string>& assertions() {
        static std::vector<std::string> list;
        return list;
    }
    static void record_assertion(std::string_view message, const std::source_location&) {
        assertions().emplace_back(message);
    }

    std::vector<std::unique_ptr<nodes::Node_Info>> descriptors;
    graph::Registry registry;
    graph::Graph_Context* graph = nullptr;
    u64 frame_id = 0;
    graph::Assertion_Proc previous_assertion = nullptr;
};

inline u64 id_of(const nodes::Node* n) { return n->node.id; }
template <class T>
u64 id_of(const T* n) {
    return n->node.node.id;
}

inline const Texture_Data* slot(const nodes::Node* n, std::string_view name) {
    for (const Texture_Data& t : n->textureData)
        if (t.internal_name == name) return &t;
    return nullptr;
}

}  // namespace engine_test
