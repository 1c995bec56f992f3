// The programs of the nodes' shaders on the null backend: stage timers and technique programs on a
// node's first use, missing techniques that hold the frame (and are found once they exist), programs
// still building, specializations of variant and permutation configurations, and nodes that need
// nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine_fixture.h"
#include "qri/context.h"
#include "qri/timer.h"

namespace {

using namespace engine_test;
using relvyn::terrain::Load_Shaders_Result;
using relvyn::terrain::Shaders_Outcome;

// Without its u_ prefix the image is called output_main, the name of the pin that filter_type
// gives its nodes, so a step can bind it by name.
constexpr std::string_view WRITE_OUTPUT = "#pragma QVX uniform image2D(r_f32:w) u_output_main\n";

// The outcome of one load_shaders call together with the lines that same call printed, so a test
// can check both.
struct Loaded {
    Load_Shaders_Result result;
    std::vector<std::string> lines;
};

class EngineShaders : public Engine_Test {
protected:
    void SetUp() override {
        Engine_Test::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // tested here before start() builds on the setup.
        if (HasFatalFailure()) return;
        start();
    }

    // A filter type whose Pre, Main and Post stages run the named techniques (empty: no shader).
    void filter_type(std::string pre, std::string main, std::string post, bool main_specialized = false) {
        nodes::Node_Info info;
        info.base.label = "Engine Filter";
        info.output_pins = {heightmap_pin("Heightmap", "output_main")};
        if (!pre.empty()) info.shaders.push_back(shader(ShaderStage::Pre, pre));
        if (!main.empty()) {
            info.shaders.push_back(shader(ShaderStage::Main, main));
            // The flag goes on the entry just pushed, so Pre and Post shaders stay unspecialized
            // whatever main_specialized says.
            info.shaders.back().specialized = main_specialized;
        }
        if (!post.empty()) info.shaders.push_back(shader(ShaderStage::Post, post));
        register_type<Node_Engine_Filter>(std::move(info));
    }

    Loaded load(bool verbose = false) {
        // Raised for this one call only: the first test gets its "Cannot evaluate" and "Waiting"
        // lines this way, and later loads must be silent when nothing is wrong.
        tc.verbose = verbose;
        Loaded l;
        l.lines = stdout_lines([&] { l.result = relvyn::terrain::load_shaders(&tc); });
        tc.verbose = false;
        return l;
    }

    // Loads until every program is usable (the null backend completes a build with the next frame).
    Loaded load_ready() {
        Loaded l = load();
        // Only a waiting outcome is retried, at most three times. A failed outcome returns at
        // once, and one that is still waiting after the third retry is handed back for the
        // caller's expectation to catch. The lines returned are those of the last load alone.
        for (int i = 0; i < 3 && l.result.outcome == Shaders_Outcome::waiting; ++i) {
            qri::execute(&qri_ctx);
            l = load();
        }
        return l;
    }

    // Needs a node whose type names a Main shader. filter_type puts at most one in that stage, so
    // index 0 is that shader.
    static nodes::ShaderData& main_shader(nodes::Node& n) { return n.all_shaders_data[ShaderStage::Main].shaders[0]; }

    qri::Technique_Configuration& for_main(std::string_view technique) {
        // The technique must already be installed and have a FOR_MAIN configuration, because the
        // lookup's result is dereferenced directly. The reference leads to the technique's own
        // data, so a test can compare or reorder the programs in place.
        return *qri_ctx.techniques.at(technique)->configurations.lookup("FOR_MAIN");
    }
};

TEST_F(EngineShaders, FirstUseMakesStageTimersAndPrograms) {
    install_technique(&qri_ctx, compute_technique("engine_pre", WRITE_OUTPUT));
    install_technique(&qri_ctx, compute_technique("engine_main", WRITE_OUTPUT));
    filter_type("engine_pre", "engine_main", "");
    auto* f = add<Node_Engine_Filter>();

    // Installing a technique does not make its program usable: the first load asks for both
    // programs, names each one it cannot evaluate yet, in stage order, and ends with the waiting
    // line.
    Loaded first = load(true);
    EXPECT_EQ(first.result.outcome, Shaders_Outcome::waiting);
    EXPECT_TRUE(first.result.any_pending);
    EXPECT_EQ(first.lines, (std::vector<std::string>{"Cannot evaluate shader engine_pre", "Cannot evaluate shader engine_main",
                                                      "Waiting for shaders to be ready"}));
    // Initialized means that the techniques were found and the timers made, not that the programs
    // are built; the outcome above is still waiting.
    EXPECT_TRUE(f->node.shaders_initialized);
    auto& stages = f->node.all_shaders_data;
    ASSERT_NE(stages[ShaderStage::Pre].timer, nullptr);
    ASSERT_NE(stages[ShaderStage::Main].timer, nullptr);
    EXPECT_EQ(label_of(stages[ShaderStage::Pre].timer), "Engine Filter Prepass");
    EXPECT_EQ(label_of(stages[ShaderStage::Main].timer), "Engine Filter Main");
    for (ShaderStage s : {ShaderStage::PreSecondary, ShaderStage::Post, ShaderStage::InnerPre, ShaderStage::InnerPost})
        EXPECT_EQ(stages[s].timer, nullptr);
    // The two pointers are filled at different times: the technique's program as soon as the
    // technique is found, the usable program only after its build has completed.
    EXPECT_EQ(main_shader(f->node).shader_technique_program, for_main("engine_main").programs[0].get());
    EXPECT_EQ(main_shader(f->node).shader_program, nullptr);

    // The next frame the programs are usable; the timers are not made again.
    qri::Timer* timer = stages[ShaderStage::Main].timer;
    // This completes the builds on the null backend; without it the second load would still be
    // waiting.
    qri::execute(&qri_ctx);
    Loaded second = load();
    EXPECT_EQ(second.result.outcome, Shaders_Outcome::ready);
    EXPECT_TRUE(second.lines.empty());
    EXPECT_NE(main_shader(f->node).shader_program, nullptr);
    EXPECT_EQ(stages[ShaderStage::Main].timer, timer);
}

TEST_F(EngineShaders, AMissingTechniqueHoldsTheFrameUntilItExists) {
    install_technique(&qri_ctx, compute_technique("engine_pre", WRITE_OUTPUT));
    filter_type("engine_pre", "engine_later", "");
    auto* f = add<Node_Engine_Filter>();
    // The second pass shows that a failure is not remembered: the node stays uninitialized, so the
    // technique is looked up and reported again.
    for (int i = 0; i < 2; ++i) {
        Loaded l = load();
        EXPECT_EQ(l.result.outcome, Shaders_Outcome::failed);
        EXPECT_EQ(l.lines, (std::vector<std::string>{"Could not find technique: 'engine_later'",
                                                     "Can't load all shaders of Engine Filter"}));
        EXPECT_FALSE(f->node.shaders_initialized);
    }
    // A failed attempt keeps the timer it made; the next attempt does not make another.
    qri::Timer* timer = f->node.all_shaders_data[ShaderStage::Pre].timer;
    // The Pre stage's technique exists, so its timer was made before the Main stage's lookup
    // failed. Without this check the comparison at the end could pass on two null pointers.
    ASSERT_NE(timer, nullptr);

    // The whole frame waits: nothing runs.
    auto* viewed = f;
    std::vector<std::string> out = frame(id_of(viewed));
    // The id still has its starting value 0, so the node has not completed an update, although it
    // is the node being viewed.
    EXPECT_EQ(f->node.node_update_id, 0u);

    // The technique arrives after the type was registered and the node added; neither is done
    // again, so the next load alone must pick it up.
    install_technique(&qri_ctx, compute_technique("engine_later", WRITE_OUTPUT));
    EXPECT_EQ(load_ready().result.outcome, Shaders_Outcome::ready);
    EXPECT_TRUE(f->node.shaders_initialized);
    EXPECT_EQ(f->node.all_shaders_data[ShaderStage::Pre].timer, timer);
}

TEST_F(EngineShaders, NodesWithoutWorkOrWithoutShadersNeedNothing) {
    // Three empty names give a type whose shader list is empty.
    filter_type("", "", "");
    auto* empty = add<Node_Engine_Filter>();
    Loaded l = load();
    EXPECT_EQ(l.result.outcome, Shaders_Outcome::ready);
    // Ready and pending are separate answers: no program is missing, yet the new node still has
    // its first update to do.
    EXPECT_TRUE(l.result.any_pending);
    EXPECT_FALSE(empty->node.shaders_initialized);
    for (auto& [stage, data] : empty->node.all_shaders_data) EXPECT_EQ(data.timer, nullptr);

    // With no update due and a queue index other than -1, the node has nothing left to run, so it
    // no longer counts as pending.
    empty->node.has_to_update = false;
    empty->node.shaders_current_queue_index = 0;
    l = load();
    EXPECT_EQ(l.result.outcome, Shaders_Outcome::ready);
    EXPECT_FALSE(l.result.any_pending);
}

TEST_F(EngineShaders, OneProgramStillBuildingHoldsEveryNode) {
    install_technique(&qri_ctx, compute_technique("engine_main", WRITE_OUTPUT));
    filter_type("", "engine_main", "");
    auto* a = add<Node_Engine_Filter>();
    // The first frames get the program built and a later one runs the step, which clears
    // has_to_update. The assertion below makes sure the node really is up to date before it is
    // edited.
    frame(id_of(a));
    frame(id_of(a));
    frame(id_of(a));
    ASSERT_FALSE(a->node.has_to_update);

    // A node of another type whose program has never been built, and an edit of the first node, whose
    // program is ready: nothing runs until both are usable.
    install_technique(&qri_ctx, compute_technique("engine_other", WRITE_OUTPUT));
    nodes::Node_Info other;
    other.output_pins = {heightmap_pin("Heightmap", "output_main")};
    other.shaders = {shader(ShaderStage::Main, "engine_other")};
    register_type<Node_Engine_Source>(std::move(other));
    // This node is neither linked to the first one nor viewed, yet its unbuilt program holds the
    // whole frame.
    add<Node_Engine_Source>();
    // Together these two lines stand for an edit: -1 asks for a new execution queue and the flag
    // asks for an update.
    a->node.shaders_current_queue_index = -1;
    a->node.has_to_update = true;
    // Kept so that the held frame can be shown to leave the update id as it was.
    const u64 completed = a->node.node_update_id;
    frame(id_of(a));
    EXPECT_EQ(a->node.shaders_current_queue_index, -1);  // not even rebuilt
    EXPECT_TRUE(a->node.has_to_update);
    EXPECT_EQ(a->node.node_update_id, completed);
    frame(id_of(a));
    // The held frame only delayed the edit: one frame later the first node runs its single step
    // and is up to date again.
    EXPECT_EQ(tc.dispatch_count, 1);
    EXPECT_FALSE(a->node.has_to_update);
}

TEST_F(EngineShaders, SpecializationsSelectVariantProgramsAndUnknownOnesStopTheFrame) {
    // Each specialize line of a variant configuration gives one program, in the order written:
    // USE_TERRAIN is programs[0] and USE_PLANET is programs[1].
    install_technique(&qri_ctx, "#pragma QVX name engine_variant\n"
                                "#pragma QVX configuration variant FOR_MAIN\n"
                                "#pragma QVX specialize FOR_MAIN USE_TERRAIN\n"
                                "#pragma QVX specialize FOR_MAIN USE_PLANET\n"
                                "#pragma QVX uniform image2D(r_f32:w) u_output_main\n"
                                "#pragma QVX shader compute\n"
                                "#pragma QVX local_size 8 8 1\n"
                                "void main() {}\n");
    install_technique(&qri_ctx, compute_technique("engine_plain", WRITE_OUTPUT));
    filter_type("engine_plain", "engine_variant", "", true);
    auto* f = add<Node_Engine_Filter>();
    auto& programs = for_main("engine_variant").programs;
    ASSERT_EQ(programs.size(), 2u);

    EXPECT_EQ(load_ready().result.outcome, Shaders_Outcome::ready);
    // No target has been set yet, and the first variant is taken.
    EXPECT_EQ(main_shader(f->node).shader_technique_program, programs[0].get());

    // For a variant configuration the target is an index into its programs, so 1 selects the
    // USE_PLANET program.
    f->node.shaders_specialization_target = 1;
    EXPECT_EQ(load_ready().result.outcome, Shaders_Outcome::ready);
    EXPECT_EQ(main_shader(f->node).shader_technique_program, programs[1].get());
    EXPECT_TRUE(f->node.shaders_specialization == 1);
    // The shader that is not specialized keeps its program.
    EXPECT_EQ(f->node.all_shaders_data[ShaderStage::Pre].shaders[0].shader_technique_program,
              for_main("engine_plain").programs[0].get());

    // Past the variants: the frame stops, silently, and nothing changes.
    f->node.shaders_specialization_target = 5;
    // Only indices 0 and 1 exist. Target 5 is refused before anything is replaced, so the node
    // keeps specialization 1 and its program, and unlike a missing technique this prints no line.
    Loaded l = load();
    EXPECT_EQ(l.result.outcome, Shaders_Outcome::failed);
    EXPECT_TRUE(l.lines.empty());
    EXPECT_TRUE(f->node.shaders_specialization == 1);
    EXPECT_EQ(main_shader(f->node).shader_technique_program, programs[1].get());
}

TEST_F(EngineShaders, APermutationStartsWithItsProgramWithoutFlags) {
    // A permutation configuration builds programs for combinations of its flags.
    // specialization_flags[i] holds the flags of programs[i], and a value of 0 marks the program
    // without any.
    install_technique(&qri_ctx, "#pragma QVX name engine_permute\n"
                                "#pragma QVX configuration permute FOR_MAIN\n"
                                "#pragma QVX specialize FOR_MAIN HAS_A\n"
                                "#pragma QVX specialize FOR_MAIN HAS_B\n"
                                "#pragma QVX uniform image2D(r_f32:w) u_output_main\n"
                                "#pragma QVX shader compute\n"
                                "#pragma QVX local_size 8 8 1\n"
                                "void main() {}\n");
    qri::Technique_Configuration& c = for_main("engine_permute");
    ASSERT_GE(c.programs.size(), 2u);
    ASSERT_EQ(c.specialization_flags.size(), c.programs.size());
    // Put a program with flags first.
    if (c.specialization_flags[0] == 0) {
        // Both arrays are swapped at the same positions, because programs and flags belong
        // together by index.
        std::swap(c.programs[0], c.programs[1]);
        std::swap(c.specialization_flags[0], c.specialization_flags[1]);
    }
    // With a flagged program in front, a lookup that simply took the first entry would fail this
    // test.
    ASSERT_TRUE(c.specialization_flags[0] != 0);

    // The type and its node come after the swap, so the node's first lookup already sees the new
    // order.
    filter_type("", "engine_permute", "", true);
    auto* f = add<Node_Engine_Filter>();
    load_ready();
    qri::Technique_Program* chosen = main_shader(f->node).shader_technique_program;
    ASSERT_NE(chosen, nullptr);
    // The program without flags may be at any position after the first, so the chosen one is found
    // by its pointer and its flags are checked there.
    for (usize i = 0; i < c.programs.size(); ++i)
        if (c.programs[i].get() == chosen) {
            EXPECT_TRUE(c.specialization_flags[i] == 0);
        }

    // A specialization picks the program with exactly those flags.
    const nodes::u128 wanted = c.specialization_flags[0];
    // For a permutation the target is a flags value and not an index, unlike the variants above:
    // it must equal one program's flags exactly.
    f->node.shaders_specialization_target = wanted;
    EXPECT_EQ(load_ready().result.outcome, Shaders_Outcome::ready);
    EXPECT_EQ(main_shader(f->node).shader_technique_program, c.programs[0].get());
}

}  // namespace
