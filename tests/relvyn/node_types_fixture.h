#pragma once
// Checks the node type tests share: every row of a node's tabs names one of its parameters (or is a
// pseudo-row "#..."), and every parameter shows on some tab.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "graph/graph.h"

namespace node_types_test {

// Every row of every tab of the node names a parameter of the node or is a pseudo-row; `shown`
// collects the parameters seen, over several configurations of the node.
inline void collect_rows(graph::Node* node, std::set<std::string>* shown) {
    for (const std::string& tab : graph::get_node_tabs(node)) {
        for (const std::string& row : graph::get_node_parameters(node, tab)) {
            if (row.starts_with("#")) continue;
            EXPECT_TRUE(node->info->parameter_name_map.contains(row)) << node->info->label << ": " << row;
            shown->insert(row);
        }
    }
}

// Every parameter of the node was seen on some tab.
inline void expect_all_parameters_shown(graph::Node* node, const std::set<std::string>& shown) {
    for (const auto& [name, index] : node->info->parameter_name_map)
        EXPECT_TRUE(shown.contains(name)) << node->info->label << ": " << name << " is on no tab";
}

}  // namespace node_types_test
