// Programs chosen by a node's fields on the null backend: a technique whose permutation names read
// "HAS_<FIELD>_BIT<k>" gives a shader the descriptor does not specialize the program of the node's
// current field values (enumerations and integers alike), follows edits of those fields, and leaves
// every other technique with its first program.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "qri/context.h"
#include "relvyn/nodes/node_enums.h"

namespace {

using namespace engine_test;
using relvyn::terrain::Shaders_Outcome;

struct Node_Engine_Kinds {
    nodes::Node node;
    nodes::Noise_type_primary kind = nodes::Noise_type_primary::Perlin;
    i32 mode = 0;
    f64 amount = 0;
};
CORE_RECORD(Node_Engine_Kinds, node, kind, mode, amount);

std::string permuted_technique(std::string_view name, std::initializer_list<std::string_view> flags) {
    std::string t = "#pragma QVX name " + std::string(name) + "\n#pragma QVX configuration permute FOR_MAIN\n";
    for (std::string_view f : flags) t += "#pragma QVX specialize FOR_MAIN " + std::string(f) + "\n";
    t += "#pragma QVX uniform image2D(r_f32:w) u_output_main\n#pragma QVX shader compute\n"
         "#pragma QVX local_size 8 8 1\nvoid main() {}\n";
    return t;
}

class EngineFieldPermutation : public Engine_Test {
protected:
    void SetUp() override {
        Engine_Test::SetUp();
        if (HasFatalFailure()) return;
        start();
    }

    void kinds_type(std::string main, std::string post = {}) {
        nodes::Node_Info info;
        info.base.label = "Engine Kinds";
        info.output_pins = {heightmap_pin("Heightmap", "output_main")};
        info.shaders.push_back(shader(ShaderStage::Main, main));
        if (!post.empty()) info.shaders.push_back(shader(ShaderStage::Post, post));
        register_type<Node_Engine_Kinds>(std::move(info));
    }

    Shaders_Outcome load_ready() {
        relvyn::terrain::Load_Shaders_Result r;
        for (int i = 0; i < 4; ++i) {
            stdout_lines([&] { r = relvyn::terrain::load_shaders(&tc); });
            if (r.outcome != Shaders_Outcome::waiting) break;
            qri::execute(&qri_ctx);
        }
        return r.outcome;
    }

    qri::Technique_Configuration& for_main(std::string_view technique) {
        return *qri_ctx.techniques.at(technique)->configurations.lookup("FOR_MAIN");
    }

    // The mask of the program the shader of the stage runs.
    nodes::u128 chosen_mask(nodes::Node& n, ShaderStage stage, std::string_view technique) {
        qri::Technique_Configuration& c = for_main(technique);
        const qri::Technique_Program* p = n.all_shaders_data[stage].shaders[0].shader_technique_program;
        for (usize i = 0; i < c.programs.size(); ++i)
            if (c.programs[i].get() == p) return c.specialization_flags[i];
        ADD_FAILURE() << "the shader runs no program of " << technique;
        return ~(nodes::u128)0;
    }
};

TEST_F(EngineFieldPermutation, TheShaderRunsTheProgramOfTheNodesFieldValues) {
    // Names in any order, a field's bits need not be adjacent.
    install_technique(&qri_ctx, permuted_technique("engine_kinds", {"HAS_MODE_BIT1", "HAS_KIND_BIT0", "HAS_KIND_BIT1",
                                                                    "HAS_KIND_BIT2", "HAS_MODE_BIT0"}));
    install_technique(&qri_ctx, compute_technique("engine_plain", "#pragma QVX uniform image2D(r_f32:w) u_output_main\n"));
    kinds_type("engine_kinds", "engine_plain");
    auto* n = add<Node_Engine_Kinds>();
    ASSERT_EQ(for_main("engine_kinds").programs.size(), 32u);

    struct Case {
        nodes::Noise_type_primary kind;
        i32 mode;
        nodes::u128 mask;  // bits in name order: MODE_BIT1, KIND_BIT0, KIND_BIT1, KIND_BIT2, MODE_BIT0
    };
    using P = nodes::Noise_type_primary;
    const Case cases[] = {
        {P::Perlin, 0, 0b00000},
        {P::Voronoi, 0, 0b00010},
        {P::Cubist, 2, 0b01001},
        {P::Jittered_Triangulated, 3, 0b11101},
        {P::Spiked, 1, 0b10110},
        {P::Perlin, 0, 0b00000},  // back again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << (int)c.kind << " mode " << c.mode);
        n->kind = c.kind;
        n->mode = c.mode;
        ASSERT_EQ(load_ready(), Shaders_Outcome::ready);
        EXPECT_TRUE(chosen_mask(n->node, ShaderStage::Main, "engine_kinds") == c.mask);
        EXPECT_NE(n->node.all_shaders_data[ShaderStage::Main].shaders[0].shader_program, nullptr);
        // The general technique keeps its one program.
        EXPECT_EQ(n->node.all_shaders_data[ShaderStage::Post].shaders[0].shader_technique_program,
                  for_main("engine_plain").programs[0].get());
    }
}

TEST_F(EngineFieldPermutation, OtherPermutationsKeepTheirFirstProgram) {
    // Names that are not field bits, a field the node lacks, a field that is not an integer and a bit
    // that is no number: the engine does not choose, the shader runs the configuration's first program.
    const std::initializer_list<std::string_view> flag_lists[] = {
        {"HAS_A", "HAS_B"},
        {"HAS_KIND_BIT0", "HAS_DEPTH_BIT0"},
        {"HAS_AMOUNT_BIT0"},
        {"HAS_KIND_BITX"},
    };
    kinds_type("engine_other");
    for (const auto& flags : flag_lists) {
        SCOPED_TRACE(*flags.begin());
        install_technique(&qri_ctx, permuted_technique("engine_other", flags));
        auto* n = add<Node_Engine_Kinds>();
        n->kind = nodes::Noise_type_primary::Jittered_Triangulated;
        n->amount = 3;
        ASSERT_EQ(load_ready(), Shaders_Outcome::ready);
        EXPECT_EQ(n->node.all_shaders_data[ShaderStage::Main].shaders[0].shader_technique_program,
                  for_main("engine_other").programs[0].get());
        graph::remove_node(graph, &n->node.node);
    }
}

}  // namespace
