// The terrain node record and the common procedures: what `init` builds from a descriptor, change
// detection, progress, the fatal descriptor error, and what `delete` releases.
#include <gtest/gtest.h>

#include <algorithm>

#include "nodes_fixture.h"
#include "qri/qri.h"
#include "terrain_fixture.h"
#include "relvyn/nodes/node_heightmap_dent.h"

namespace {

using namespace nodes_test;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The graph node is the first member of the terrain record, which is the first member of the
// concrete node type. A pointer to one can therefore stand for the others only while both offsets
// are 0, and a member placed ahead of `node` stops the build here. The warning is silenced because
// offsetof on a type that is not standard-layout is only conditionally supported.
static_assert(offsetof(Node, node) == 0);
static_assert(offsetof(Node_Heightmap_Dent, node) == 0);
#pragma GCC diagnostic pop
// The enumerations fall into two storage widths, 8 bytes here and 1 byte below. Changing an
// underlying type would shift the fields after it in every record that holds one, so it fails at
// compile time.
static_assert(sizeof(ShaderStage) == 8 && sizeof(Texture_Type) == 8 && sizeof(Texture_Allocation) == 8 &&
              sizeof(Texture_Scaling) == 8 && sizeof(Default_Texture) == 8);
static_assert(sizeof(Stage_execution_type) == 1 && sizeof(Shader_execution_mip_level) == 1 &&
              sizeof(Gradient_type) == 1 && sizeof(MIP_Accuracy) == 1 && sizeof(MIP_Accuracy_Extended) == 1);

class Record : public Nodes_Test {};

// Walks down from the concrete node to its innermost graph node and back up through `terrain_node`
// and `node_as`. Both ways must give the same address, which is what the offset checks above make
// possible.
TEST_F(Record, ThreeRecordsShareOneAddress) {
    auto* dent_node = make<Node_Heightmap_Dent>();
    ASSERT_NE(dent_node, nullptr);
    graph::Node* g = &dent_node->node.node;
    EXPECT_EQ(static_cast<void*>(g), static_cast<void*>(dent_node));
    EXPECT_EQ(terrain_node(g), &dent_node->node);
    EXPECT_EQ(graph::node_as<Node_Heightmap_Dent>(g), dent_node);
    EXPECT_EQ(terrain_info(g->info), dent);
    EXPECT_TRUE(is_gpu_node(g));
    // The reflected field list has to agree with the C++ layout: `node` comes first there too.
    EXPECT_EQ(std::string(core::type_of<Node_Heightmap_Dent>()->fields()[0].name), "node");
}

// Pairs a member count with the number of a late member, so that an insertion or removal in
// between shows up: 20 texture types with Planet_Domain at 19, 17 accuracies with max at 16, 25
// extended ones with _16384pixels at 24.
TEST_F(Record, EnumerationsKeepTheirValues) {
    EXPECT_EQ(core::enum_members(core::type_of<Texture_Type>()).size(), 20u);
    EXPECT_EQ(static_cast<int>(Texture_Type::Planet_Domain), 19);
    EXPECT_EQ(core::enum_members(core::type_of<MIP_Accuracy>()).size(), 17u);
    EXPECT_EQ(*core::enum_to_name(MIP_Accuracy::_003125m), "_003125m");
    EXPECT_EQ(static_cast<int>(MIP_Accuracy::max), 16);
    EXPECT_EQ(core::enum_members(core::type_of<MIP_Accuracy_Extended>()).size(), 25u);
    EXPECT_EQ(static_cast<int>(MIP_Accuracy_Extended::_16384pixels), 24);
    EXPECT_EQ(core::enum_members(core::type_of<Ramp_type>()).size(), 19u);
    EXPECT_EQ(static_cast<int>(Shader_execution_mip_level::Node_Limit), 4);
    EXPECT_EQ(static_cast<int>(Stage_execution_type::Iterate_mip_times), 2);
    // A set of texture types is a bit mask with bit n standing for the type of value n. Heightmap
    // is 1 and Planet_Domain is 19, so the set is 2 + 524288 = 524290.
    EXPECT_EQ(texture_types({Texture_Type::Heightmap, Texture_Type::Planet_Domain}), (1u << 1) | (1u << 19));
}

TEST_F(Record, TextureFormatsFollowTheTextureType) {
    using F = qri::Texture_Format;
    // Indexed by the numeric value of Texture_Type, so the rows must stay in enumeration order:
    // entry 1 is Heightmap's R_F32, entry 19 is Planet_Domain's RGBA_F32. Too many entries would
    // not compile, but a missing one would silently be zero-initialised.
    const F expected[TEXTURE_TYPE_COUNT] = {F::R_F16,   F::R_F32,       F::R_UNORM16,    F::RGBA_F16,  F::RG_F32,
                                            F::RGBA_F16, F::R_F16,      F::R_F32,        F::RG_F16,    F::RG_F32,
                                            F::RGBA_F16, F::RGBA_F32,   F::R_U32,        F::RGBA_F32,  F::RGBA_F16,
                                            F::RGBA_UNORM16, F::R_F32,  F::R_UNORM16,    F::RGBA_F16,  F::RGBA_F32};
    for (i64 t = 0; t < TEXTURE_TYPE_COUNT; ++t)
        EXPECT_EQ(texture_type_format(static_cast<Texture_Type>(t)), expected[t]) << "type " << t;
}

// Slots come in a fixed order: the descriptor's own textures, then one per input pin, then one per
// output pin. Here that gives slots 0-1, 2-4 and 5-6, and the deletion test below addresses slots
// by these numbers.
TEST_F(Record, InitBuildsTheTextureSlots) {
    auto* n = make<Node_Test_Terrain>();
    ASSERT_NE(n, nullptr);
    const std::vector<Texture_Data>& slots = n->node.textureData;
    // Must be an ASSERT: the loop below uses one counter for the slots, the names and the expected
    // rows, so a wrong size would read out of bounds.
    ASSERT_EQ(slots.size(), TEST_TEXTURE_ORDER.size());

    struct Expect {
        Texture_Type type;
        Texture_Allocation allocation;
        Texture_Scaling scaling;
        bool double_buffer, mipmaps;
        Default_Texture default_;
        int input_pin, output_pin;  // the bound pin's index, -1 for none
    };
    using T = Texture_Type;
    using A = Texture_Allocation;
    using S = Texture_Scaling;
    using D = Default_Texture;
    // The default texture follows the type: Mask gets White, Normal gets FlatNormal, and the
    // Heightmap, OneFloat and Undefined rows get Black. The last row shows that a slot bound to an
    // output pin can still have the allocation Input.
    const Expect expected[] = {
        {T::OneFloat, A::Temporary, S::Double, true, false, D::Black, -1, -1},
        {T::Normal, A::Output, S::Identical, false, true, D::FlatNormal, -1, -1},
        {T::Heightmap, A::Input, S::Identical, false, false, D::Black, 0, -1},  // first type of the set
        {T::Mask, A::Input, S::Half, true, true, D::White, 1, -1},
        {T::Undefined, A::Input, S::Identical, false, false, D::Black, 2, -1},  // empty set
        {T::Heightmap, A::Output, S::Identical, false, true, D::Black, -1, 0},
        {T::Mask, A::Input, S::Quarter, false, false, D::White, -1, 1},  // external output
    };
    for (usize i = 0; i < slots.size(); ++i) {
        SCOPED_TRACE(TEST_TEXTURE_ORDER[i]);
        const Texture_Data& t = slots[i];
        const Expect& e = expected[i];
        EXPECT_EQ(t.internal_name, TEST_TEXTURE_ORDER[i]);
        // Both suffixed names exist whether or not the slot is double buffered: "scratch" gives
        // "scratch_1" and "scratch_2", and so does a single-buffered slot such as "persist".
        EXPECT_EQ(t.internal_name_idx1, TEST_TEXTURE_ORDER[i] + "_1");
        EXPECT_EQ(t.internal_name_idx2, TEST_TEXTURE_ORDER[i] + "_2");
        EXPECT_EQ(t.texture_type, e.type);
        EXPECT_EQ(t.allocation_type, e.allocation);
        EXPECT_EQ(t.scaling, e.scaling);
        EXPECT_EQ(t.is_double_buffer, e.double_buffer);
        EXPECT_EQ(t.generate_mipmaps, e.mipmaps);
        EXPECT_EQ(t.default_, e.default_);
        EXPECT_EQ(t.updateID, -1);
        EXPECT_EQ(t.texture[0], nullptr);
        EXPECT_EQ(t.texture[1], nullptr);
        EXPECT_FALSE(t.is_initialized || t.need_to_swap || t.disposable);
        // Pin index 0 is valid, so the test is for >= 0 and -1 means none. A slot bound to neither
        // kind of pin must hold a null pin.
        if (e.input_pin >= 0)
            EXPECT_EQ(t.pin.input(), n->node.node.inputs[static_cast<usize>(e.input_pin)]);
        else if (e.output_pin >= 0)
            EXPECT_EQ(t.pin.output(), n->node.node.outputs[static_cast<usize>(e.output_pin)]);
        else
            EXPECT_EQ(t.pin.pin, nullptr);
    }
    // The shared names are the descriptor's own strings.
    EXPECT_EQ(slots[0].internal_name.data(), terrain->textures[0].name.data());
    // Comparing the data() pointers instead of the text proves that the slot borrows the string.
    // The descriptor must therefore outlive its nodes, and its strings must not be moved or
    // changed while they exist.
    EXPECT_EQ(slots[2].internal_name.data(), terrain->input_pins[0].matching_texture_name.data());
}

TEST_F(Record, InitBuildsStagesCurvesGradientsAndScalars) {
    auto* n = make<Node_Test_Terrain>();
    ASSERT_NE(n, nullptr);
    Node& t = n->node;

    // Six entries are expected although the descriptor fills just some stages: PreSecondary is
    // present with an empty shader list.
    ASSERT_EQ(t.all_shaders_data.size(), 6u);
    for (ShaderStage stage : SHADER_STAGES) {
        // Asked before operator[], which on a standard map would insert the missing stage and hide
        // its absence.
        ASSERT_TRUE(t.all_shaders_data.contains(stage));
        const auto expected = stage == ShaderStage::Main        ? Stage_execution_type::Iterate_per_mip
                              : stage == ShaderStage::InnerPost ? Stage_execution_type::Iterate_mip_times
                                                                : Stage_execution_type::Iterate_on_all_mips;
        EXPECT_EQ(t.all_shaders_data[stage].execution_type, expected);
        EXPECT_EQ(t.all_shaders_data[stage].timer, nullptr);
    }
    auto names = [&](ShaderStage stage) {
        std::vector<std::string> out;
        for (const ShaderData& d : t.all_shaders_data[stage].shaders) out.emplace_back(d.shader_name);
        return out;
    };
    EXPECT_EQ(names(ShaderStage::Pre), (std::vector<std::string>{"t_pre"}));
    // The order inside a stage counts as well as the names: t_main must be entry 0 and t_main2
    // entry 1, as the checks below index them that way.
    EXPECT_EQ(names(ShaderStage::Main), (std::vector<std::string>{"t_main", "t_main2"}));
    EXPECT_EQ(names(ShaderStage::Post), (std::vector<std::string>{"t_post"}));
    EXPECT_TRUE(names(ShaderStage::PreSecondary).empty());
    const ShaderData& main0 = t.all_shaders_data[ShaderStage::Main].shaders[0];
    EXPECT_EQ(main0.shader_start_mip, Shader_execution_mip_level::Max);
    EXPECT_EQ(main0.shader_end_mip, Shader_execution_mip_level::Zero);
    EXPECT_TRUE(main0.shader_specialized && main0.shader_iterate && !main0.shader_forbid_swap);
    // `init` records the shader names and settings but loads nothing, so both program pointers are
    // still null on a fresh node.
    EXPECT_EQ(main0.shader_program, nullptr);
    EXPECT_EQ(main0.shader_technique_program, nullptr);
    const ShaderData& main1 = t.all_shaders_data[ShaderStage::Main].shaders[1];
    // The three flags are the exact opposite of the first shader's, so a flag that was dropped,
    // fixed to one value or copied from the neighbour would fail in one of the two.
    EXPECT_TRUE(!main1.shader_specialized && !main1.shader_iterate && main1.shader_forbid_swap);
    EXPECT_EQ(main1.shader_end_mip, Shader_execution_mip_level::Node_Limit);

    ASSERT_EQ(t.curves.size(), 2u);
    EXPECT_EQ(t.curves[0].label, "Falloff");
    EXPECT_EQ(t.curves[0].uid, -1);
    EXPECT_FALSE(t.curves[0].post_only);
    EXPECT_TRUE(t.curves[1].post_only);
    // Curves and gradients differ here: a curve's setting arrives in `post_only` while its
    // `is_post_only` stays false, whereas a gradient's arrives in `is_post_only`, as checked
    // below.
    EXPECT_FALSE(t.curves[1].is_post_only);
    ASSERT_EQ(t.curves[0].keys.size(), 2u);  // Ramp_up: (0, 0), (1, 1)
    EXPECT_EQ(t.curves[0].keys[0]->position, 0);
    EXPECT_EQ(t.curves[0].keys[0]->value, 0);
    EXPECT_EQ(t.curves[0].keys[1]->position, 1);
    EXPECT_EQ(t.curves[0].keys[1]->value, 1);
    ASSERT_EQ(t.curves[1].keys.size(), 2u);  // All_halfway
    EXPECT_EQ(t.curves[1].keys[1]->value, 0.5);

    ASSERT_EQ(t.gradients.size(), 2u);
    EXPECT_EQ(t.gradients[0].label, "Colors");
    EXPECT_EQ(t.gradients[0].uid, -1);
    EXPECT_FALSE(t.gradients[0].is_post_only);
    EXPECT_TRUE(t.gradients[1].is_post_only);
    for (const Gradient_Data& g : t.gradients) EXPECT_EQ(g.gradient.color_space, color_gradient::Color_Space::RGB);
    ASSERT_EQ(t.gradients[0].gradient.keys.size(), 2u);
    EXPECT_EQ(t.gradients[0].gradient.keys[0].color, (color_gradient::Color{0, 0, 0, 1}));
    EXPECT_EQ(t.gradients[0].gradient.keys[1].color, (color_gradient::Color{1, 1, 1, 1}));
    EXPECT_EQ(t.gradients[0].gradient.keys[1].position, 1);
    ASSERT_EQ(t.gradients[1].gradient.keys.size(), 7u);  // Rainbow
    EXPECT_EQ(t.gradients[1].gradient.keys[2].color, (color_gradient::Color{0, 1, 0, 1}));
    // The sixth of seven evenly spaced keys lies at 5/6, which has no exact binary value, so the
    // comparison allows a few units in the last place. The other positions checked here are whole
    // numbers and are compared exactly.
    EXPECT_DOUBLE_EQ(t.gradients[1].gradient.keys[5].position, 5.0 / 6);
    EXPECT_EQ(t.gradients[1].gradient.keys[6].color, (color_gradient::Color{1, 0, 0, 1}));

    EXPECT_EQ(t.mip_limit, MIP_Accuracy::max);
    EXPECT_EQ(t.iterations_count, 1);
    // Index -1 together with `has_to_update` is the state of a node waiting to run from the start,
    // the same state that `reruns` looks for in the change tests.
    EXPECT_EQ(t.shaders_current_queue_index, -1);
    EXPECT_TRUE(t.has_to_update);
    EXPECT_FALSE(t.has_to_update_post || t.render_mesh || t.shaders_initialized || t.initialized);
    EXPECT_EQ(t.node_update_id, 0u);
    EXPECT_EQ(t.update_request_frame_id, 0u);
    EXPECT_TRUE(t.shaders_specialization == 0 && t.shaders_specialization_target == 0);
    EXPECT_EQ(t.previz_pin, 0);
    for (f64 w : t.equalizer.ref_values) EXPECT_EQ(w, 1.0);
    EXPECT_FALSE(t.equalizer.active || t.equalizer.change || t.equalizer.display || t.equalizer.planet);
    EXPECT_EQ(t.node.export_progress, 0.0);
    // Both hashes are already taken when the node is created. The first `update` thus has
    // something to compare with and does not see a change where there was none.
    EXPECT_NE(t.hash_update, 0u);
    EXPECT_NE(t.hash_update_post, 0u);
    // The parameters got their defaults before `init`.
    EXPECT_EQ(n->scale, 1.0);
    EXPECT_EQ(n->seed.value, 7.0);
    EXPECT_EQ(n->note, "hello");
}

TEST_F(Record, ATypeWithoutEntriesHasEmptyListsAndSixPlainStages) {
    auto* n = make<Node_Camera>();
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(n->node.textureData.empty());
    EXPECT_TRUE(n->node.curves.empty());
    EXPECT_TRUE(n->node.gradients.empty());
    ASSERT_EQ(n->node.all_shaders_data.size(), 6u);
    // With no descriptor entries, Main and InnerPost are also Iterate_on_all_mips. The other
    // execution types seen on the test node therefore come from its descriptor, not from the stage
    // itself.
    for (const auto& [stage, data] : n->node.all_shaders_data) {
        EXPECT_TRUE(data.shaders.empty());
        EXPECT_EQ(data.execution_type, Stage_execution_type::Iterate_on_all_mips);
    }
    EXPECT_FALSE(is_gpu_node(&n->node.node));
}

// Graph node types are registered over the terrain record: the slots their descriptors leave empty get
// the common procedures, which see a descriptor without textures, stages, curves or gradients.
TEST_F(Record, GraphNodeTypesGetTheCommonProcedures) {
    const core::Type type = registry.node_string_type_map.at("Node_Constant");
    graph::Node* g = make(type);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->vtable->init, &init);
    EXPECT_EQ(g->vtable->update, &update);
    EXPECT_EQ(g->vtable->write_data, &write_data);
    EXPECT_NE(g->vtable->modulator_output, nullptr);
    Node* t = terrain_node(g);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->all_shaders_data.size(), 6u);
    EXPECT_TRUE(t->textureData.empty());
    EXPECT_TRUE(t->has_to_update);
    // A node can have a terrain record and still no terrain descriptor, so the common procedures
    // have to test the two separately.
    EXPECT_EQ(terrain_info(g->info), nullptr);
    EXPECT_FALSE(is_gpu_node(g));
}

TEST_F(Record, NodesOverTheBareGraphNodeAreLeftAlone) {
    graph::Node bare;
    // The variant's type is the plain graph node, with no terrain record around it; `terrain_node`
    // must answer null for such a node.
    bare.variant = core::Any{nullptr, core::type_of<graph::Node*>()};
    EXPECT_EQ(terrain_node(&bare), nullptr);
    init(&bare);  // must not write past the graph node
    hash_node_inputs(&bare);
    // `bare` is a local variable, so `delete_` must not free the node's own memory.
    delete_(&bare);
    EXPECT_EQ(bare.export_progress, 0.0);
}

// ---- Change detection ----------------------------------------------------------------------------------

class Change : public Nodes_Test {
protected:
    // The engine's view after a completed run: nothing left to do.
    static void complete(Node* n) {
        // Index 4 in a queue of 4 is past the last entry, which makes the progress 4 / 4 = 1. The
        // hashes are left alone, so the next `update` compares with the inputs hashed last.
        n->has_to_update = false;
        n->shaders_current_queue_index = 4;
        n->shaders_execution_queue.assign(4, ShaderExecutionData{});
    }
    // Both parts are needed: the flag asks for a run, and the index back at -1 drops the position
    // reached in the old queue.
    static bool reruns(Node* n) { return n->has_to_update && n->shaders_current_queue_index == -1; }
};

TEST_F(Change, UnchangedInputsKeepTheHashesAndTheProgress) {
    auto* n = make<Node_Test_Terrain>();
    ASSERT_NE(n, nullptr);
    const u64 h = n->node.hash_update, post = n->node.hash_update_post;
    complete(&n->node);
    update(head(&n->node));
    EXPECT_FALSE(n->node.has_to_update);
    EXPECT_EQ(n->node.shaders_current_queue_index, 4);
    EXPECT_EQ(n->node.hash_update, h);
    EXPECT_EQ(n->node.hash_update_post, post);
    EXPECT_EQ(n->node.node.export_progress, 1.0);

    // Selecting and moving the node change none of the hashed bytes.
    n->node.node.pos = {100, -40};
    n->node.node.z_index = 9;
    n->node.node.label = "renamed";
    update(head(&n->node));
    EXPECT_FALSE(n->node.has_to_update);

    // Two of four queue entries done gives 2 / 4 = 0.5.
    n->node.shaders_current_queue_index = 2;
    update(head(&n->node));
    EXPECT_EQ(n->node.node.export_progress, 0.5);
    // The index stays at 2 while the queue length becomes 0, so the progress cannot be taken as a
    // plain quotient here.
    n->node.shaders_execution_queue.clear();
    update(head(&n->node));
    EXPECT_EQ(n->node.node.export_progress, 1.0);  // empty queue, nothing to do
    // A pending run takes precedence over the empty queue: the progress drops from 1 to 0 although
    // there is still nothing queued.
    n->node.has_to_update = true;
    update(head(&n->node));
    EXPECT_EQ(n->node.node.export_progress, 0.0);
}

TEST_F(Change, EveryHashedInputReRunsTheNode) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*edit)(Node_Test_Terrain* n);
        bool post_changes;
    };
    // Parameters enter `hash_update` alone, while curve and gradient edits change both hashes;
    // `post_changes` tells the two groups apart.
    const Case cases[] = {
        {"f64 parameter", [](Node_Test_Terrain* n) { n->scale = 2; }, false},
        {"Integer parameter", [](Node_Test_Terrain* n) { n->seed.value = 8; }, false},
        {"string parameter", [](Node_Test_Terrain* n) { n->note = "other"; }, false},
        {"curve key value", [](Node_Test_Terrain* n) { n->node.curves[1].keys[0]->value = 0.25; }, true},
        {"curve tangent", [](Node_Test_Terrain* n) { n->node.curves[0].keys[0]->tangents[1].delta_value = 0.1; }, true},
        {"curve handle", [](Node_Test_Terrain* n) { n->node.curves[0].keys[1]->handle_type = curve::Tangent_Handle_Type::Auto_Vectored; }, true},
        {"gradient key", [](Node_Test_Terrain* n) { n->node.gradients[0].gradient.keys[1].color[2] = 0.5; }, true},
        {"gradient space", [](Node_Test_Terrain* n) { n->node.gradients[1].gradient.color_space = color_gradient::Color_Space::HSV; }, true},
        {"gradient key removed", [](Node_Test_Terrain* n) { n->node.gradients[0].gradient.keys.pop_back(); }, true},
        {"equalizer change flag", [](Node_Test_Terrain* n) { n->node.equalizer.change = true; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new node for each case keeps one edit from leaking into the next comparison.
        auto* n = make<Node_Test_Terrain>();
        ASSERT_NE(n, nullptr);
        complete(&n->node);
        const u64 h = n->node.hash_update, post = n->node.hash_update_post;
        c.edit(n);
        update(head(&n->node));
        EXPECT_TRUE(reruns(&n->node));
        // The equalizer's flag is not part of the hash. It makes the node run again by itself,
        // with both hashes unchanged.
        EXPECT_EQ(n->node.hash_update != h, std::string(c.what) != "equalizer change flag");
        EXPECT_EQ(n->node.hash_update_post != post, c.post_changes);
        // `update` consumes the flag. If it stayed set, the second `update` below would ask for
        // another run.
        EXPECT_FALSE(n->node.equalizer.change);
        EXPECT_EQ(n->node.node.export_progress, 0.0);
        // Nothing more changed: the next update leaves the finished state alone.
        complete(&n->node);
        update(head(&n->node));
        EXPECT_FALSE(n->node.has_to_update);
    }
}

TEST_F(Change, SettingAParameterBackStillReRuns) {
    auto* n = make<Node_Test_Terrain>();
    ASSERT_NE(n, nullptr);
    const u64 first = n->node.hash_update;
    n->scale = 3;
    update(head(&n->node));  // the intermediate value is hashed
    complete(&n->node);
    n->scale = 1;
    update(head(&n->node));
    // The comparison is with the hash of the last `update`, not with that of the last finished
    // run. Had both edits happened between two updates, the hash would be the same and the node
    // would not run again.
    EXPECT_TRUE(reruns(&n->node));
    EXPECT_EQ(n->node.hash_update, first);
}

// Every step calls `complete` before `update`, so a rerun can only come from the link change made
// in that step.
TEST_F(Change, LinksReRunTheNodeAndRelinkingGivesTheSameHash) {
    auto* n = make<Node_Test_Terrain>();
    auto* a = make<Node_Test_Source>();
    auto* b = make<Node_Test_Source>();
    ASSERT_TRUE(n && a && b);
    graph::Input_Pin* in = n->node.node.inputs[0];
    const u64 unlinked = n->node.hash_update;

    ASSERT_TRUE(graph::link_pin(&registry, a->node.node.outputs[0], in).ok);
    complete(&n->node);
    update(head(&n->node));
    EXPECT_TRUE(reruns(&n->node));
    const u64 linked_a = n->node.hash_update;

    // Another node producing the same image is still another input.
    graph::unlink_pin(a->node.node.outputs[0], in);
    ASSERT_TRUE(graph::link_pin(&registry, b->node.node.outputs[0], in).ok);
    complete(&n->node);
    update(head(&n->node));
    EXPECT_TRUE(reruns(&n->node));
    // The hash covers which node feeds the pin, not just what kind of output it is: `a` and `b`
    // are of the same type and are linked through the same output index.
    EXPECT_NE(n->node.hash_update, linked_a);

    // Another output pin of the same node.
    graph::unlink_pin(b->node.node.outputs[0], in);
    ASSERT_TRUE(graph::link_pin(&registry, b->node.node.outputs[2], in).ok);
    complete(&n->node);
    update(head(&n->node));
    EXPECT_TRUE(reruns(&n->node));

    graph::unlink_pin(b->node.node.outputs[2], in);
    complete(&n->node);
    update(head(&n->node));
    EXPECT_TRUE(reruns(&n->node));
    // No trace of earlier links remains in the hash: without a link it returns to the value from
    // creation, and with the first link restored it returns to `linked_a`.
    EXPECT_EQ(n->node.hash_update, unlinked);
    ASSERT_TRUE(graph::link_pin(&registry, a->node.node.outputs[0], in).ok);
    complete(&n->node);
    update(head(&n->node));
    EXPECT_TRUE(reruns(&n->node));
    EXPECT_EQ(n->node.hash_update, linked_a);
}

// ---- Descriptor faults -----------------------------------------------------------------------------------

TEST_F(Record, ADuplicatedTextureNameIsAFatalDescriptorError) {
    // A copy, so that the descriptor shared by the other tests keeps its textures. It is declared
    // before the registry and the node that refer to it, and so outlives both.
    Node_Info info = test_terrain_info();
    // The name already belongs to the slot of an input pin, so the clash is between two different
    // lists of the descriptor, not within one.
    info.textures.push_back({Texture_Type::Mask, Texture_Allocation::Temporary, "input_mask"});
    mark_terrain_info(&info);
    // Registered under the test record's type in a registry of its own.
    graph::Registry own;
    init_node_registry(&own);
    // The extra parentheses keep the macro from splitting its argument at the comma between the
    // template arguments.
    ASSERT_TRUE((graph::registry_add_node<Node_Test_Terrain, Node_Info>(&own, &info)));
    graph::Node* g = graph::new_node(&own, core::type_of<Node_Test_Terrain>());
    ASSERT_NE(g, nullptr);
    // The error is recorded and creation goes on: the node is still returned and has to be deleted
    // below.
    ASSERT_EQ(assertions().size(), 1u);
    EXPECT_EQ(assertions()[0], "Fatal node error: texture 'input_mask' duplicated in node 'Test Terrain'");
    // The second entry was not added.
    const Node* t = terrain_node(g);
    EXPECT_EQ(std::count_if(t->textureData.begin(), t->textureData.end(),
                            [](const Texture_Data& d) { return d.internal_name == "input_mask"; }),
              1);
    graph::delete_node(g);
    graph::registry_fini(&own);
}

TEST_F(Record, ADoubleBufferedOutputTextureIsReportedOnStandardOutput) {
    auto* n = make<Node_Test_Terrain>();
    ASSERT_NE(n, nullptr);
    // Capturing starts after the node is made, so the output compared below comes from the two
    // `add_texture` calls alone.
    testing::internal::CaptureStdout();
    add_texture(&n->node, Texture_Type::UnsignedInt, "occupancy", Texture_Allocation::Output,
                Texture_Scaling::Identical, true, false);
    // The same settings with a Temporary allocation must print nothing; the exact comparison below
    // would fail on a second line.
    add_texture(&n->node, Texture_Type::UnsignedInt, "quiet", Texture_Allocation::Temporary,
                Texture_Scaling::Identical, true, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Output texture  occupancy is double buffered in node Test Terrain\n");
    // The last slot is "quiet": a texture added by hand goes to the end, and UnsignedInt gets the
    // Black default.
    EXPECT_EQ(n->node.textureData.back().default_, Default_Texture::Black);
}

// ---- Deletion --------------------------------------------------------------------------------------------

TEST_F(Record, DeleteReleasesOwnedTexturesAndTimersOnly) {
    // The render interface starts as the application starts it: with its built-in shader archive mounted.
    terrain_test::Program_Mounts mounts;
    qri::Context ctx{};
    qri::Backend_Options options;
    options.qio_ctx = &qio::global_context();
    ASSERT_TRUE(qri::init(&ctx, "qri-null", terrain_test::MODULE_FOLDERS,
                          terrain_test::TECHNIQUE_FOLDERS, options));
    auto tex = [&](const char* label) {
        return qri::create_texture(&ctx, 4, 4, qri::Texture_Format::R_F32, qri::Texture_Usage::STATIC, 1, label);
    };
    auto* n = make<Node_Test_Terrain>();
    ASSERT_NE(n, nullptr);
    std::vector<Texture_Data>& slots = n->node.textureData;
    // scratch: temporary, double-buffered, owned; persist: owned output; input_main: an upstream texture;
    // output_main: borrowed from the pool (disposable).
    qri::Texture* scratch0 = tex("scratch0");
    qri::Texture* scratch1 = tex("scratch1");
    qri::Texture* persist = tex("persist");
    qri::Texture* upstream = tex("upstream");
    qri::Texture* pooled = tex("pooled");
    slots[0].texture = {scratch0, scratch1};
    slots[1].texture = {persist, nullptr};
    slots[2].texture = {upstream, nullptr};
    slots[5].texture = {pooled, nullptr};
    slots[5].disposable = true;
    qri::Timer* timer = qri::create_timer(&ctx, "main stage");
    ASSERT_NE(timer, nullptr);
    n->node.all_shaders_data[ShaderStage::Main].timer = timer;

    // The context lists destroyed objects in order. Remembering the count beforehand leaves out
    // whatever was destroyed while the interface was starting.
    const usize before = ctx.destroyed.size();
    forget(head(&n->node));
    graph::delete_node(head(&n->node));
    std::vector<void*> released;
    for (usize i = before; i < ctx.destroyed.size(); ++i) released.push_back(ctx.destroyed[i].handle);
    // The order is part of the check: textures by slot, both buffers of a double-buffered one,
    // then the timer. `upstream` is absent because its slot has the allocation Input, `pooled`
    // because its slot is disposable although its allocation is Output.
    EXPECT_EQ(released, (std::vector<void*>{scratch0, scratch1, persist, timer}));

    // The two textures the node did not own are still alive and are destroyed here, before the
    // context they belong to is closed.
    qri::destroy_texture(upstream);
    qri::destroy_texture(pooled);
    qri::fini(&ctx);
}

}  // namespace
