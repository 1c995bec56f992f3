// Node records by name: the registered type names and fields the engine reads through the records'
// run-time descriptions, and the fatal-error path for descriptors that do not fit their techniques.
#include "core/type_info.h"
#include "graph/graph.h"
#include "relvyn/terrain/imports.h"
#include "relvyn/terrain/internal.h"

namespace relvyn::terrain {

void descriptor_error(std::string_view message) { graph::runtime_assertion(message); }

std::string_view node_type_name(const graph::Node* node) {
    if (!node || !node->info || !node->info->type) return {};
    return node->info->type->name;
}

std::string_view node_type_label(const graph::Node* node) {
    return node && node->info ? std::string_view(node->info->label) : std::string_view{};
}

bool node_enabled(const graph::Node* node) { return node && !node->disabled && node->on; }

namespace {

// The field's type and address in the node's record.
std::pair<core::Type, void*> field_of(const graph::Node* node, std::string_view name) {
    if (!node || !node->info || !node->info->type) return {nullptr, nullptr};
    const core::Field* f = core::field_named(node->info->type, name);
    if (!f) return {nullptr, nullptr};
    // The record begins with the graph node, so field offsets count from the node's address.
    return {f->type(), const_cast<u8*>(reinterpret_cast<const u8*>(node)) + f->offset};
}

}  // namespace

std::optional<f64> node_float(const graph::Node* node, std::string_view name) {
    auto [type, p] = field_of(node, name);
    if (!type || core::base_type(type)->kind != core::Type_Kind::Float) return std::nullopt;
    return core::get_float(type, p);
}

std::optional<bool> node_bool(const graph::Node* node, std::string_view name) {
    auto [type, p] = field_of(node, name);
    if (!type || core::base_type(type)->kind != core::Type_Kind::Bool) return std::nullopt;
    return core::get_bool(type, p);
}

std::optional<i64> node_int(const graph::Node* node, std::string_view name) {
    auto [type, p] = field_of(node, name);
    if (!type) return std::nullopt;
    return core::get_int(type, p);  // integers, enumerations and booleans; nothing for other kinds
}

bool set_node_float(graph::Node* node, std::string_view name, f64 value) {
    auto [type, p] = field_of(node, name);
    if (!type || core::base_type(type)->kind != core::Type_Kind::Float) return false;
    return core::set_float(type, p, value);
}

Import_Context** node_import_context(graph::Node* node) {
    auto [type, p] = field_of(node, "import_context");
    if (type != core::type_of<Import_Context*>()) return nullptr;
    return static_cast<Import_Context**>(p);
}

}  // namespace relvyn::terrain
