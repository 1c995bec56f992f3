#pragma once
// The three colour node types of the graph: "Color: Constant" holds one RGBA colour, "Color: Gradient"
// holds a colour gradient, and "Color Selector" picks the colour at a position of the gradient linked
// to its input. They are not modulators (no `modulator_output`): the constant and the selector write
// their colour straight into the exposed parameters linked to their output pin, from their own
// `update`, which the graph update calls for every node at every step. The gradient node only feeds
// selectors.
//
// As with the modulators, the node records are templates over the node head the application
// registers its node types over (the graph's `Node`, or its own node record that begins with a
// `Node`); the record's run-time description lists the head as "node" and then the type's fields flat,
// so parameter paths such as "color_gradient.color_space" resolve against the record. Every type
// registers under its plain name ("Node_Color_Selector"), whatever the head.
//
//     graph::Color_Node_Infos infos;   // must outlive the registry
//     graph::register_color_node_types<graph::Node>(&registry, &infos);
//
// Everything runs on the main thread.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "color_gradient/color_gradient.h"
#include "graph/graph.h"
#include "graph/head_record.h"

namespace graph {

// =====================================================================================================
// The fields of each type, after the node head
// =====================================================================================================

struct Color_Constant_Fields {
    Color_Rgba RGBA{};  // parameter: the colour
};
CORE_RECORD(Color_Constant_Fields, RGBA);

struct Color_Gradient_Fields {
    // Its `color_space` is a parameter; its keys are edited in the "#color_gradient" row. A new node's
    // gradient has no keys.
    ::color_gradient::Color_Gradient color_gradient;
};
CORE_RECORD(Color_Gradient_Fields, color_gradient);

struct Color_Selector_Fields {
    f64 position = 0;  // parameter (%): where on the gradient to pick
};
CORE_RECORD(Color_Selector_Fields, position);

// =====================================================================================================
// The node records
// =====================================================================================================

template <class Head>
struct Node_Color {
    Head node;
    Color_Constant_Fields fields;
};
template <class Head>
struct Node_Color_Gradient {
    Head node;
    Color_Gradient_Fields fields;
};
template <class Head>
struct Node_Color_Selector {
    Head node;
    Color_Selector_Fields fields;
};

// The descriptions, found by argument-dependent lookup like those of CORE_RECORD. The signature texts
// give the records their plain qualified names ("graph::Node_Color").
template <class Head>
core::Type core_type_info(Node_Color<Head>*) {
    return head_record::describe<Node_Color<Head>, Color_Constant_Fields>(
        "core::Type graph::core_type_info(Node_Color*)");
}
template <class Head>
core::Type core_type_info(Node_Color_Gradient<Head>*) {
    return head_record::describe<Node_Color_Gradient<Head>, Color_Gradient_Fields>(
        "core::Type graph::core_type_info(Node_Color_Gradient*)");
}
template <class Head>
core::Type core_type_info(Node_Color_Selector<Head>*) {
    return head_record::describe<Node_Color_Selector<Head>, Color_Selector_Fields>(
        "core::Type graph::core_type_info(Node_Color_Selector*)");
}

// =====================================================================================================
// Procedures
// =====================================================================================================
// Each receives the `Node` (pins, the registry's default procedures) and the type's fields.

// The gradient a node holds when it is a Color: Gradient node, else none.
using Gradient_Lookup = const ::color_gradient::Color_Gradient* (*)(Node* node);

// "Color: Constant". Rows: "RGBA", whatever the tab.
void color_constant_get_parameters(Node* node, Color_Constant_Fields* f, std::string_view tab,
                                   std::vector<std::string>* rows);
// The registry's default `update`; then, for each link of the output pin in order, every parameter of
// the receiving node whose pin's first link is this output takes the colour as normalised component
// values: r, g, b for three components, r, g for two, r, g, b, a for four, r alone for any other type.
void color_constant_update(Node* node, Color_Constant_Fields* f);

// "Color: Gradient". Rows: "color_gradient.color_space", "#color_gradient", whatever the tab.
void color_gradient_node_get_parameters(Node* node, Color_Gradient_Fields* f, std::string_view tab,
                                        std::vector<std::string>* rows);
// Frees the gradient's keys, then the registry's default `delete`.
void color_gradient_node_delete(Node* node, Color_Gradient_Fields* f);
// After the default `write_data`: the entry "color_gradient", the gradient as an Object.
void color_gradient_node_write_data(Node* node, Color_Gradient_Fields* f, qse::Writer* w);
// After the default `read_data`: the entries of the "data" Object; "color_gradient" holding an Object
// loads the gradient, anything else is passed over. Reading stops at a key that is not a string.
void color_gradient_node_read_data(Node* node, Color_Gradient_Fields* f, qse::Reader* r, const qse::Value& object);
// "key_positions" (8 bytes per key) and "key_colors" (32 bytes per key), little-endian f64 in key
// order, in the calling thread's temporary memory.
void color_gradient_node_write_metadata(Node* node, Color_Gradient_Fields* f, Metadata_Handler* handler);
// Empties the keys, then sets positions and colours from those byte entries (whole values only).
void color_gradient_node_read_metadata(Node* node, Color_Gradient_Fields* f, Metadata_Handler* handler);

// "Color Selector". Rows: "#gradient_preview", the registry's default rows, "#color_preview".
void color_selector_get_parameters(Node* node, Color_Selector_Fields* f, std::string_view tab,
                                   std::vector<std::string>* rows);
// The gradient linked to the selector's input sampled at position / 100; (0, 0, 0, 0) when the input
// has no link or the linked node holds no gradient.
::color_gradient::Color color_selector_color(Node* node, const Color_Selector_Fields* f, Gradient_Lookup lookup);
// The registry's default `update`; then the colour goes straight into the parameter behind each linked
// parameter pin: three channels for three-component colour types, four for four-component ones. Any
// other parameter type is a defect of the link rules: "bad generic type for parameter <label>:<index>"
// goes to the assertion path.
void color_selector_update(Node* node, Color_Selector_Fields* f, Gradient_Lookup lookup);

namespace color_node_detail {

using head_record::fields_of;
using head_record::slot_metadata;
using head_record::slot_node;
using head_record::slot_read;
using head_record::slot_rows;
using head_record::slot_write;

template <class Head>
const ::color_gradient::Color_Gradient* gradient_of(Node* node) {
    auto* f = fields_of<Node_Color_Gradient<Head>>(node);
    return f ? &f->color_gradient : nullptr;
}

template <class Head>
void selector_update(Node* node) {
    if (auto* f = fields_of<Node_Color_Selector<Head>>(node)) color_selector_update(node, f, &gradient_of<Head>);
}

}  // namespace color_node_detail

// The selected colour of a Color Selector; the parameter panel's "#color_preview" row shows it.
template <class Head>
::color_gradient::Color color_selector_get_color(Node_Color_Selector<Head>* selector) {
    // The record begins with its head, which begins with the `Node`.
    return color_selector_color(reinterpret_cast<Node*>(selector), &selector->fields,
                                &color_node_detail::gradient_of<Head>);
}

// =====================================================================================================
// Descriptors and registration
// =====================================================================================================

// The descriptors without their procedures (the slot procedures depend on the head). The selector's
// input pin names no compatible type yet; `make_color_node_infos` adds the gradient node's.
Node_Info color_constant_node_info_base();
Node_Info color_gradient_node_info_base();
Node_Info color_selector_node_info_base();

struct Color_Node_Infos {
    Node_Info constant, gradient, selector;
};

// The descriptors of the three types with the slot procedures for records over `Head`. The slots a
// type does not set stay empty and are filled from the registry's default table at registration.
template <class Head>
void make_color_node_infos(Color_Node_Infos* out) {
    using namespace color_node_detail;
    out->constant = color_constant_node_info_base();
    {
        using R = Node_Color<Head>;
        Node_Vtable& v = out->constant.base.vtable;
        v.update = slot_node<R, color_constant_update>;
        v.get_parameters = slot_rows<R, color_constant_get_parameters>;
    }
    out->gradient = color_gradient_node_info_base();
    {
        using R = Node_Color_Gradient<Head>;
        Node_Vtable& v = out->gradient.base.vtable;
        v.delete_ = slot_node<R, color_gradient_node_delete>;
        v.get_parameters = slot_rows<R, color_gradient_node_get_parameters>;
        v.read_data = slot_read<R, color_gradient_node_read_data>;
        v.write_data = slot_write<R, color_gradient_node_write_data>;
        v.read_metadata = slot_metadata<R, color_gradient_node_read_metadata>;
        v.write_metadata = slot_metadata<R, color_gradient_node_write_metadata>;
    }
    out->selector = color_selector_node_info_base();
    {
        using R = Node_Color_Selector<Head>;
        Node_Vtable& v = out->selector.base.vtable;
        v.update = selector_update<Head>;
        v.get_parameters = slot_rows<R, color_selector_get_parameters>;
        for (Pin_Info& pin : out->selector.input_pins)
            pin.base.compatible_types = {core::type_of<Node_Color_Gradient<Head>>()};
    }
}

// Fills `infos` (which must outlive the registry) and registers the three types in the order Color:
// Constant, Color: Gradient, Color Selector. False when a registration failed (the assertion path has
// reported it).
template <class Head>
bool register_color_node_types(Registry* registry, Color_Node_Infos* infos) {
    make_color_node_infos<Head>(infos);
    bool ok = registry_add_node<Node_Color<Head>>(registry, &infos->constant);
    ok = registry_add_node<Node_Color_Gradient<Head>>(registry, &infos->gradient) && ok;
    ok = registry_add_node<Node_Color_Selector<Head>>(registry, &infos->selector) && ok;
    return ok;
}

}  // namespace graph
