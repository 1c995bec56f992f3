#pragma once
// The graph editor's context over the application's own node types and node catalogue, for the tests
// of the add-node menus and the node search: the registry with every node type, the node UI registry,
// an empty graph and an editor context that reads both.
#include <gtest/gtest.h>

#include "core/context.h"
#include "graph/graph.h"
#include "qui/graph/editor.h"
#include "qui/graph/grid_type.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/ui/nodes.h"

class Ui_Graph_Real_Types : public ::testing::Test {
protected:
    explicit Ui_Graph_Real_Types(qui::graph::Grid_Type grid_type = qui::graph::Grid_Type::None) : grid(grid_type) {}
    void SetUp() override {
        relvyn::nodes::register_node_types(&registry);
        relvyn::init_ui_node_registry();
        graph = ::graph::new_context(&registry);
        ec.node_ui_registry = &relvyn::node_ui_registry;
        ec.grid_type = &grid;
    }
    void TearDown() override {
        ::graph::delete_context(graph);
        core::free_all_temp();
        ::graph::registry_fini(&registry);
    }

    ::graph::Registry registry;
    ::graph::Graph_Context* graph = nullptr;
    qui::graph::Graph_Editor_Context ec;
    qui::graph::Grid_Type grid;
};
