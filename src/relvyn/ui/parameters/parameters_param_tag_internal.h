#pragma once
// The tag rows of the parameter panel's families, shared between the files of the tag procedure.
#include <string_view>

#include "core/context.h"
#include "graph/graph.h"
#include "graph/modulators.h"
#include "qui/context.h"
#include "qui/graph/parameters/parameters.h"

namespace relvyn {

// The image and model import types, and the five export types.
bool is_import_node(graph::Node* node);
bool is_export_node(graph::Node* node);
// Their rows, inside the tag procedure's nested layout; a tag the type does not list draws nothing.
void import_rows(qui::Context& ctx, graph::Node* node, std::string_view tag, core::Allocator allocator);
void export_rows(qui::Context& ctx, graph::Node* node, std::string_view tag, core::Allocator allocator);

// The modulators' rows.
void custom_waveform_row(qui::Context& ctx, graph::Oscillator_Fields* oscillator);
void envelope_preview_row(qui::Context& ctx, const graph::Adsr_Fields* envelope, core::Allocator allocator);
void midi_rows(qui::Context& ctx, qui::graph::parameters::Parameter_Panel_Context* pctx, graph::Midi_Fields* midi,
               std::string_view tag, core::Allocator allocator);

}  // namespace relvyn
