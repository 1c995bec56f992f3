#pragma once
// Helpers shared by the terrain engine's sources.
#include <fmt/format.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "core/format.h"
#include "qri/record.h"
#include "qri/texture.h"
#include "qri/timer.h"

namespace graph {
struct Node;
}

namespace relvyn::terrain {

// One progress line on standard output: the items separated by one blank, then a line break.
// Handles print as their addresses, enumerations by name.
template <class... Items>
void print_line(const Items&... items) {
    std::string line;
    bool first = true;
    ((line += (first ? "" : " "), line += fmt::format("{}", items), first = false), ...);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// Hands the field's object over for destruction and clears the field, so that a later release of the
// same field (a failed re-initialisation reaching its fini) cannot destroy it twice.
inline void release(qri::Texture*& field) {
    if (field) qri::destroy_texture(field);
    field = nullptr;
}
inline void release(qri::Target*& field) {
    if (field) qri::destroy_target(field);
    field = nullptr;
}
inline void release(qri::Timer*& field) {
    if (field) qri::destroy_timer(field);
    field = nullptr;
}
inline void release(qri::Recorder*& field) {
    if (field) qri::destroy_recorder(field);
    field = nullptr;
}

// A node descriptor that does not fit its techniques or its links (a texture, image or uniform name the
// node lacks, a link to a texture its source does not have): reported to the graph model's assertion
// path, which is the program's fatal-error path. When that returns (tests), the caller gives up on the
// step or the node.
void descriptor_error(std::string_view message);

// ---- Node records by name ------------------------------------------------------------------------------
// The engine treats a few node types specially (the Renderer node, the nodes that follow its water
// level and sun, the image import nodes). It knows them by their registered names and reads their
// fields through the records' run-time descriptions, so a type is matched whatever record it has and
// a field it lacks simply reads as absent.

// The registered name of the node's type ("Node_Renderer"); empty for a node without a type.
std::string_view node_type_name(const graph::Node* node);
// The label of the node's type, for messages.
std::string_view node_type_label(const graph::Node* node);
// Not disabled and switched on.
bool node_enabled(const graph::Node* node);
// A field of the node's record by name, through its description; none when the record has no such field
// or it is of another kind.
std::optional<f64> node_float(const graph::Node* node, std::string_view field);
std::optional<bool> node_bool(const graph::Node* node, std::string_view field);
std::optional<i64> node_int(const graph::Node* node, std::string_view field);
bool set_node_float(graph::Node* node, std::string_view field, f64 value);
// The address of the node's `import_context` field when the record has one holding a pointer to an
// `Import_Context`; none otherwise.
struct Import_Context;
Import_Context** node_import_context(graph::Node* node);

}  // namespace relvyn::terrain
