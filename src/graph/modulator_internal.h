#pragma once
// Shared inside the package by the modulator node types.
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph.h"

namespace graph::modulator_internal {

// The "Output" tab's single row "#modulator_output"; false (nothing appended) for any other tab.
bool output_tab_rows(std::string_view tab, std::vector<std::string>* rows);
// Every parameter name of the node's descriptor, in descriptor order.
void append_parameter_names(Node* node, std::vector<std::string>* rows);
// "Output": "#modulator_output"; "Main": every parameter name; other tabs: nothing.
void default_rows(Node* node, std::string_view tab, std::vector<std::string>* rows);
// The registry's default `init` and `update` for the node (the application's node head procedures).
void call_default_init(Node* node);
void call_default_update(Node* node);

// Clamps to [lo, hi]; a NaN becomes lo.
inline f64 clamp_or_low(f64 v, f64 lo, f64 hi) {
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}

}  // namespace graph::modulator_internal
