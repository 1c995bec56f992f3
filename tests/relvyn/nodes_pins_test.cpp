// Pin typing: planet nodes, soft types of pins through their connections, and the pin rule with its
// message.
#include <gtest/gtest.h>

#include "nodes_fixture.h"

namespace {

using namespace nodes_test;

class Pins : public Nodes_Test {
protected:
    graph::Input_Pin* in(Node* n, usize i) { return n->node.inputs[i]; }
    graph::Output_Pin* out(Node* n, usize i) { return n->node.outputs[i]; }
    void link(graph::Output_Pin* o, graph::Input_Pin* i) { ASSERT_TRUE(graph::link_pin(&registry, o, i).ok); }
};

// Source outputs: 0 Heightmap, 1 Planet_Heightmap, 2 either, 3 Mask, 4 no texture.
// Test terrain inputs: 0 {Heightmap, Planet_Heightmap}, 1 Mask, 2 none, 3 no texture;
// outputs: 0 {Heightmap, Planet_Heightmap}, 1 {Mask, Planet_Mask}.

TEST_F(Pins, CompatibilityDependsOnlyOnTheTypeSets) {
    auto* src = make<Node_Test_Source>();
    auto* dst = make<Node_Test_Terrain>();
    ASSERT_TRUE(src && dst);
    struct Case {
        usize output, input;
        bool ok;
    };
    const Case cases[] = {
        {0, 0, true},   // Heightmap into {Heightmap, Planet_Heightmap}
        {1, 0, true},   // Planet_Heightmap into the same
        {3, 1, true},   // Mask into Mask
        {3, 0, false},  // Mask into a heightmap input
        {0, 1, false},
        {4, 3, true},   // both sets empty
        {4, 0, false},  // empty and non-empty
        {0, 3, false},
        {0, 2, false},  // a texture pin whose type set is empty carries no type
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "output " << c.output << " into input " << c.input);
        const graph::Check_Result r =
            check_pin_compatibility(src->node.node.outputs[c.output], dst->node.node.inputs[c.input]);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.message, c.ok ? "" : "Pins have different types");
    }
}

TEST_F(Pins, TheRegistryRefusesLinksWithTheRulesMessage) {
    auto* src = make<Node_Test_Source>();
    auto* dst = make<Node_Test_Terrain>();
    ASSERT_TRUE(src && dst);
    const graph::Check_Result r = graph::check_link(&registry, src->node.node.outputs[3], dst->node.node.inputs[0], false);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "Pins have different types");
    // A parameter exposed as a pin carries no texture types: modulators fit, textures do not.
    graph::Input_Pin* p = graph::add_parameter_pin(&dst->node.node, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(own_soft_type(p), 0);
    EXPECT_EQ(check_pin_compatibility(src->node.node.outputs[0], p).message, "Pins have different types");
    graph::Node* constant = make(registry.node_string_type_map.at("Node_Constant"));
    ASSERT_NE(constant, nullptr);
    EXPECT_TRUE(graph::check_link(&registry, constant->outputs[0], p, false).ok);
}

TEST_F(Pins, SoftTypesFollowTheConnectionsUpstream) {
    auto* src = make<Node_Test_Source>();
    auto* a = make<Node_Test_Terrain>();
    auto* b = make<Node_Test_Terrain>();
    auto* planet = make<Node_Planet_Heightmap_Noise>();
    ASSERT_TRUE(src && a && b && planet);
    Soft_Type_Cache cache;
    const Pin_Soft_Type both = SOFT_TERRAIN | SOFT_PLANET;

    // Unlinked and nothing decided upstream: the pin's own kinds.
    EXPECT_EQ(get_pin_soft_type(in(&a->node, 0), &cache), both);
    EXPECT_EQ(get_pin_soft_type(in(&a->node, 1), &cache), SOFT_TERRAIN);
    EXPECT_EQ(get_pin_soft_type(in(&a->node, 3), &cache), 0);
    EXPECT_EQ(get_pin_soft_type(out(&a->node, 0), &cache), both);
    EXPECT_EQ(get_pin_soft_type(out(&src->node, 0), &cache), SOFT_TERRAIN);
    EXPECT_EQ(get_pin_soft_type(out(&src->node, 1), &cache), SOFT_PLANET);

    // a <- planet noise; b <- a's undecided output: the planet kind passes down the chain.
    link(out(&planet->node, 0), in(&a->node, 0));
    link(out(&a->node, 0), in(&b->node, 0));
    cache.clear();
    EXPECT_EQ(get_pin_soft_type(in(&a->node, 0), &cache), SOFT_PLANET);
    EXPECT_EQ(get_pin_soft_type(out(&a->node, 0), &cache), SOFT_PLANET);
    EXPECT_EQ(get_pin_soft_type(out(&a->node, 1), &cache), SOFT_PLANET);
    EXPECT_EQ(get_pin_soft_type(in(&b->node, 0), &cache), SOFT_PLANET);
    EXPECT_EQ(get_pin_soft_type(out(&b->node, 1), &cache), SOFT_PLANET);
    // An input that is decided by its own types keeps them.
    EXPECT_EQ(get_pin_soft_type(in(&b->node, 1), &cache), SOFT_TERRAIN);

    // The cache answers until it is emptied, whatever the links do meanwhile.
    graph::unlink_pin(out(&planet->node, 0), in(&a->node, 0));
    link(out(&src->node, 0), in(&a->node, 0));
    EXPECT_EQ(get_pin_soft_type(in(&b->node, 0), &cache), SOFT_PLANET);
    cache.clear();
    EXPECT_EQ(get_pin_soft_type(in(&b->node, 0), &cache), SOFT_TERRAIN);

    // An undecided upstream output leaves the chain undecided.
    graph::unlink_pin(out(&src->node, 0), in(&a->node, 0));
    link(out(&src->node, 2), in(&a->node, 0));
    cache.clear();
    EXPECT_EQ(get_pin_soft_type(in(&b->node, 0), &cache), both);
    // Asking without a cache gives the same answers.
    EXPECT_EQ(get_pin_soft_type(out(&b->node, 0), nullptr), both);
}

TEST_F(Pins, PlanetNodesAndEverythingDownstreamOfThem) {
    auto* planet = make<Node_Planet_Heightmap_Noise>();
    auto* src = make<Node_Test_Source>();
    auto* a = make<Node_Test_Terrain>();
    auto* b = make<Node_Test_Terrain>();
    auto* c = make<Node_Test_Terrain>();
    ASSERT_TRUE(planet && src && a && b && c);
    EXPECT_TRUE(is_planet(&planet->node.node));  // no inputs: the descriptor decides
    EXPECT_FALSE(is_planet(&src->node.node));
    EXPECT_FALSE(is_planet(&a->node.node));

    // A diamond: src feeds a and b, both feed c; then the planet noise joins in at a.
    link(out(&src->node, 2), in(&a->node, 0));
    link(out(&src->node, 2), in(&b->node, 0));
    link(out(&a->node, 0), in(&c->node, 0));
    link(out(&b->node, 1), in(&c->node, 1));
    EXPECT_FALSE(is_planet(&c->node.node));
    graph::unlink_pin(out(&src->node, 2), in(&a->node, 0));
    link(out(&planet->node, 0), in(&a->node, 0));
    EXPECT_TRUE(is_planet(&a->node.node));
    EXPECT_TRUE(is_planet(&c->node.node));
    EXPECT_FALSE(is_planet(&b->node.node));
    EXPECT_FALSE(is_planet(nullptr));
}

}  // namespace
