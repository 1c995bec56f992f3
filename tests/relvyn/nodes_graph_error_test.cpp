// Graph errors: the Dent and Splatter inputs they need, in node order, in both wordings.
#include <gtest/gtest.h>

#include "nodes_fixture.h"
#include "relvyn/nodes/node_heightmap_dent.h"
#include "relvyn/nodes/node_heightmap_splatter.h"
#include "relvyn/nodes/node_warp_noise.h"

namespace {

using namespace nodes_test;

// Expected texts, compared character for character with what get_all_graph_errors returns: DENT
// and SPLATTER when instruct is true, the _PLAIN pair when it is false.
constexpr std::string_view DENT = "Connect a domain warping in the Warp pin of the Dent node";
constexpr std::string_view SPLATTER = "Connect a terrain or a planet in the Base heightmap of all splatter nodes";
constexpr std::string_view DENT_PLAIN = "Dent nodes require a warp to be connected in order to work.";
constexpr std::string_view SPLATTER_PLAIN = "Splatter nodes require a terrain or planet base heightmap";

class Graph_Errors : public Nodes_Test {
protected:
    // The list is taken by value so that a test can pass a braced list, even an empty one. The
    // returned views do not own their text.
    std::vector<std::string_view> errors(std::vector<graph::Node*> nodes, bool instruct = true) {
        return get_all_graph_errors(nodes, instruct);
    }
};

TEST_F(Graph_Errors, NothingToReportWithoutDentOrSplatter) {
    auto* a = make<Node_Test_Terrain>();
    auto* b = make<Node_Test_Source>();
    EXPECT_TRUE(errors({head(&a->node), head(&b->node)}).empty());
    EXPECT_TRUE(errors({}).empty());
}

// Each Dent or Splatter lacking its input adds its own message, with repeats kept: three Dents and
// one Splatter give four entries, while the test terrain between them adds none.
TEST_F(Graph_Errors, MessagesInNodeOrderAndBothWordings) {
    auto* d1 = make<Node_Heightmap_Dent>();
    auto* s = make<Node_Heightmap_Splatter>();
    auto* d2 = make<Node_Heightmap_Dent>();
    auto* d3 = make<Node_Heightmap_Dent>();
    auto* other = make<Node_Test_Terrain>();
    ASSERT_TRUE(d1 && s && d2 && d3 && other);
    const std::vector<graph::Node*> nodes = {head(&d1->node), head(&s->node), head(&other->node), head(&d2->node),
                                             head(&d3->node)};
    EXPECT_EQ(errors(nodes), (std::vector<std::string_view>{DENT, SPLATTER, DENT, DENT}));
    EXPECT_EQ(errors(nodes, false), (std::vector<std::string_view>{DENT_PLAIN, SPLATTER_PLAIN, DENT_PLAIN, DENT_PLAIN}));
}

TEST_F(Graph_Errors, OnlyTheNeededInputCounts) {
    Node_Info warp_info;
    warp_info.output_pins = {texture_pin("Warp", "", "output_warp", texture_types({Texture_Type::Domain}))};
    // Registered before make<Node_Warp_Noise> so that the node has an output to link from. keep
    // holds the descriptor until after the registry is destroyed.
    ASSERT_TRUE(register_terrain_node_type(&registry, "Node_Warp_Noise", keep(std::move(warp_info))));
    auto* dent_node = make<Node_Heightmap_Dent>();
    auto* splat = make<Node_Heightmap_Splatter>();
    auto* height = make<Node_Heightmap_Dent>();  // its output carries heightmaps
    auto* warp = make<Node_Warp_Noise>();
    ASSERT_TRUE(dent_node && splat && height && warp);
    graph::Output_Pin* heightmap = height->node.node.outputs[0];
    // Pin indices follow the descriptor order in dent_info and splatter_info: Dent input 1 is
    // Warp, Splatter input 0 is Input Heightmap and input 2 is Base Heightmap. Reordering those
    // pins would make this test link the wrong ones.
    graph::Input_Pin* dent_warp = dent_node->node.node.inputs[1];
    graph::Input_Pin* splat_input = splat->node.node.inputs[0];
    graph::Input_Pin* splat_base = splat->node.node.inputs[2];
    // height is left out because it is itself a Dent without a warp and would add another DENT
    // message.
    const std::vector<graph::Node*> nodes = {head(&dent_node->node), head(&splat->node)};

    // The Dent's heightmap input and the Splatter's input heightmap do not matter.
    ASSERT_TRUE(graph::link_pin(&registry, heightmap, dent_node->node.node.inputs[0]).ok);
    ASSERT_TRUE(graph::link_pin(&registry, heightmap, splat_input).ok);
    EXPECT_EQ(errors(nodes), (std::vector<std::string_view>{DENT, SPLATTER}));

    // Linking the missing inputs clears the messages.
    ASSERT_TRUE(graph::link_pin(&registry, warp->node.node.outputs[0], dent_warp).ok);
    ASSERT_TRUE(graph::link_pin(&registry, heightmap, splat_base).ok);
    EXPECT_TRUE(errors(nodes).empty());
    // Dropping the input heightmap changes nothing while the base stays linked.
    graph::unlink_pin(heightmap, splat_input);
    EXPECT_TRUE(errors(nodes).empty());
    // The messages return one at a time, as each needed link goes. At the end the Dent still has
    // its heightmap linked and is reported all the same.
    graph::unlink_pin(warp->node.node.outputs[0], dent_warp);
    EXPECT_EQ(errors(nodes), (std::vector<std::string_view>{DENT}));
    graph::unlink_pin(heightmap, splat_base);
    EXPECT_EQ(errors(nodes, false), (std::vector<std::string_view>{DENT_PLAIN, SPLATTER_PLAIN}));
}

}  // namespace
