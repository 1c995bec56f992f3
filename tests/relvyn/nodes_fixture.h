#pragma once
// Shared by the terrain node tests: a registry set up as the program sets it up (graph node types
// included), a terrain node type of the tests' own with every kind of descriptor entry, descriptors
// for a few catalogued types, an assertion handler that records instead of stopping, and a log
// capture.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/core.h"
#include "graph/graph.h"
#include "relvyn/nodes/node_camera.h"
#include "relvyn/nodes/node_camera_look_at.h"
#include "relvyn/nodes/node_heightmap_dent.h"
#include "relvyn/nodes/node_heightmap_splatter.h"
#include "relvyn/nodes/node_planet_heightmap_noise.h"
#include "relvyn/nodes/nodes.h"

namespace nodes_test {

using namespace relvyn::nodes;
using graph::Parameter_Default;

// A terrain node type outside the catalogue.
struct Node_Test_Terrain {
    Node node;
    f64 scale = 0;
    graph::Integer seed{};
    std::string note;
};
CORE_RECORD(Node_Test_Terrain, node, scale, seed, note);

// A plain source of heightmaps and masks to link from.
struct Node_Test_Source {
    Node node;
    f64 level = 0;
};
CORE_RECORD(Node_Test_Source, node, level);

inline graph::Parameter_Info param(std::string name, Parameter_Default def, f64 min, f64 max) {
    graph::Parameter_Info p;
    p.name = std::move(name);
    p.default_value = std::move(def);
    p.min = min;
    p.max = max;
    return p;
}

inline Pin_Info signal_pin(std::string label) {
    Pin_Info p;
    p.base.label = std::move(label);
    return p;
}

// Textures of the test type, in the order `init` creates them.
inline const std::vector<std::string> TEST_TEXTURE_ORDER = {"scratch",   "persist",   "input_main", "input_mask",
                                                            "input_any", "output_main", "output_ext"};

inline Node_Info test_terrain_info() {
    using T = Texture_Type;
    using L = Shader_execution_mip_level;
    Node_Info info;
    info.base.label = "Test Terrain";
    info.parameters = {param("scale", Parameter_Default::of(1.0), 0, 10),
                       param("seed", Parameter_Default::of(graph::Integer{7}), 0, 100),
                       param("note", Parameter_Default::of("hello"), 0, 0)};
    info.input_pins = {
        texture_pin("Heightmap", "Input heightmap", "input_main", texture_types({T::Heightmap, T::Planet_Heightmap})),
        texture_pin("Mask", "Input mask", "input_mask", texture_types({T::Mask}), Texture_Scaling::Half, true, true),
        texture_pin("Any", "Untyped", "input_any", 0),
        signal_pin("Signal"),
    };
    info.output_pins = {
        texture_pin("Heightmap", "Output heightmap", "output_main", texture_types({T::Heightmap, T::Planet_Heightmap}),
                    Texture_Scaling::Identical, false, true),
        texture_pin("Shared", "Not owned", "output_ext", texture_types({T::Mask, T::Planet_Mask}),
                    Texture_Scaling::Quarter, false, false, true),
    };
    info.textures = {
        {T::OneFloat, Texture_Allocation::Temporary, "scratch", Texture_Scaling::Double, true, false},
        {T::Normal, Texture_Allocation::Output, "persist", Texture_Scaling::Identical, false, true},
    };
    info.shaders = {
        {ShaderStage::Pre, "t_pre", false, L::Zero, L::Zero, false, false},
        {ShaderStage::Main, "t_main", true, L::Max, L::Zero, true, false},
        {ShaderStage::Post, "t_post", false, L::One, L::Max, false, false},
        {ShaderStage::Main, "t_main2", false, L::Zero, L::Node_Limit, false, true},
    };
    info.stage_execution = {{ShaderStage::Main, Stage_execution_type::Iterate_per_mip},
                            {ShaderStage::InnerPost, Stage_execution_type::Iterate_mip_times}};
    info.curves = {{"Falloff", Ramp_type::Ramp_up, false}, {"Profile", Ramp_type::All_halfway, true}};
    info.gradients = {{"Colors", Gradient_type::Black_to_white, false}, {"Tint", Gradient_type::Rainbow, true}};
    info.gpu_node = true;
    return info;
}

inline Node_Info test_source_info() {
    using T = Texture_Type;
    Node_Info info;
    info.base.label = "Test Source";
    info.parameters = {param("level", Parameter_Default::of(0.5), 0, 1)};
    info.output_pins = {
        texture_pin("Heightmap", "", "output_main", texture_types({T::Heightmap})),
        texture_pin("Planet", "", "output_planet", texture_types({T::Planet_Heightmap})),
        texture_pin("Either", "", "output_either", texture_types({T::Heightmap, T::Planet_Heightmap})),
        texture_pin("Mask", "", "output_mask", texture_types({T::Mask})),
        signal_pin("Signal"),
    };
    info.gpu_node = true;
    return info;
}

// Minimal descriptors of catalogued types: the pins the tests need, as the types' own descriptors
// name them.
inline Node_Info dent_info() {
    using T = Texture_Type;
    Node_Info info;
    info.input_pins = {texture_pin("Heightmap", "", "input_main", texture_types({T::Heightmap, T::Planet_Heightmap})),
                       texture_pin("Warp", "", "input_warp", texture_types({T::Domain, T::Planet_Domain})),
                       texture_pin("Mask", "", "input_mask", texture_types({T::Mask, T::Planet_Mask}))};
    info.output_pins = {texture_pin("Heightmap", "", "output_main", texture_types({T::Heightmap, T::Planet_Heightmap}))};
    return info;
}

inline Node_Info splatter_info() {
    using T = Texture_Type;
    Node_Info info;
    info.input_pins = {
        texture_pin("Input Heightmap", "", "input_main", texture_types({T::Heightmap})),
        texture_pin("Warp", "", "input_warp", texture_types({T::Domain, T::Planet_Domain})),
        texture_pin("Base Heightmap", "", "input_heightmap", texture_types({T::Heightmap, T::Planet_Heightmap})),
        texture_pin("Mask", "", "input_mask", texture_types({T::Mask, T::Planet_Mask})),
    };
    info.output_pins = {texture_pin("Heightmap", "", "output_main", texture_types({T::Heightmap}))};
    return info;
}

inline Node_Info camera_info() {
    Node_Info info;
    info.input_pins = {signal_pin("Control")};
    return info;
}

inline Node_Info look_at_info() {
    Node_Info info;
    info.input_pins = {signal_pin("Target")};
    info.output_pins = {signal_pin("Camera Control")};
    return info;
}

inline Node_Info planet_noise_info() {
    Node_Info info;
    info.output_pins = {texture_pin("Heightmap", "", "output_main", texture_types({Texture_Type::Planet_Heightmap}))};
    return info;
}

// Messages reported to the assertion path while a fixture is active.
inline std::vector<std::string>& assertions() {
    static std::vector<std::string> list;
    return list;
}

inline void record_assertion(std::string_view message, const std::source_location&) {
    assertions().emplace_back(message);
}

// Captures the calling thread's log lines while it lives.
class Log_Capture {
public:
    struct Line {
        core::Logger_Level level;
        std::string text;
    };
    Log_Capture() {
        saved_ = core::context().logger;
        core::context().logger = core::Logger{&Log_Capture::proc, this, core::Debug, {}};
    }
    ~Log_Capture() { core::context().logger = saved_; }
    std::vector<std::string> warnings() const {
        std::vector<std::string> out;
        for (const Line& l : lines)
            if (l.level == core::Warning) out.push_back(l.text);
        return out;
    }
    std::vector<Line> lines;

private:
    static void proc(void* data, core::Logger_Level level, std::string_view text, core::Logger_Options,
                     const std::source_location&) {
        static_cast<Log_Capture*>(data)->lines.push_back({level, std::string(text)});
    }
    core::Logger saved_;
};

// A registry set up as the program sets it up, with the test types and the catalogued types above
// registered. Nodes made through `make` are deleted at the end.
class Nodes_Test : public ::testing::Test {
protected:
    void SetUp() override {
        assertions().clear();
        previous_ = graph::set_assertion_proc(record_assertion);
        register_node_types(&registry);

        terrain = std::make_unique<Node_Info>(test_terrain_info());
        source = std::make_unique<Node_Info>(test_source_info());
        // The test types are outside the catalogue: complete them the way the catalogue does, their
        // inputs accepting the terrain types and the two test types.
        std::vector<core::Type> accepted(terrain_node_types().begin(), terrain_node_types().end());
        accepted.push_back(core::type_of<Node_Test_Terrain>());
        accepted.push_back(core::type_of<Node_Test_Source>());
        for (Node_Info* info : {terrain.get(), source.get()}) {
            for (Pin_Info& p : info->input_pins) p.base.compatible_types = accepted;
            mark_terrain_info(info);
        }
        ASSERT_TRUE((graph::registry_add_node<Node_Test_Terrain, Node_Info>(&registry, terrain.get())));
        ASSERT_TRUE((graph::registry_add_node<Node_Test_Source, Node_Info>(&registry, source.get())));

        dent = catalogued("Node_Heightmap_Dent", dent_info());
        splatter = catalogued("Node_Heightmap_Splatter", splatter_info());
        camera = catalogued("Node_Camera", camera_info());
        look_at = catalogued("Node_Camera_Utility_Look_At", look_at_info());
        planet_noise = catalogued("Node_Planet_Heightmap_Noise", planet_noise_info());
        ASSERT_TRUE(assertions().empty());
    }

    void TearDown() override {
        for (graph::Node* n : made) graph::delete_node(n);
        made.clear();
        graph::registry_fini(&registry);
        graph::set_assertion_proc(previous_);
    }

    template <class T>
    T* make() {
        T* n = graph::new_node<T>(&registry);
        if (n) made.push_back(&n->node.node);
        return n;
    }
    graph::Node* make(core::Type type) {
        graph::Node* n = graph::new_node(&registry, type);
        if (n) made.push_back(n);
        return n;
    }
    // Removes a node from the list of nodes deleted at the end.
    void forget(graph::Node* n) { std::erase(made, n); }

    // A descriptor that lives as long as the nodes made in the test.
    Node_Info* keep(Node_Info info) {
        extra.push_back(std::make_unique<Node_Info>(std::move(info)));
        return extra.back().get();
    }

    // The registered descriptor of a catalogued type: its own when the type has one, else the
    // minimal stand-in, registered here.
    Node_Info* catalogued(std::string_view name, Node_Info stand_in) {
        const Terrain_Node_Type* entry = find_terrain_node_type(name);
        if (entry && entry->build) return terrain_node_info(*entry);
        Node_Info* info = keep(std::move(stand_in));
        EXPECT_TRUE(register_terrain_node_type(&registry, name, info)) << name;
        return info;
    }

    // Declared before the registry and the nodes so that they outlive both.
    std::unique_ptr<Node_Info> terrain, source;
    Node_Info *dent = nullptr, *splatter = nullptr, *camera = nullptr, *look_at = nullptr, *planet_noise = nullptr;
    std::vector<std::unique_ptr<Node_Info>> extra;
    graph::Registry registry;
    std::vector<graph::Node*> made;

private:
    graph::Assertion_Proc previous_ = nullptr;
};

inline graph::Node* head(Node* n) { return &n->node; }

}  // namespace nodes_test
