#pragma once
// The application's rows for the tags of a node's parameter layout: the parameter panel hands every
// entry that begins with "#" to `param_tag_widget`, which draws the generic rows of the panel library
// first, then the rows of the node's gradients, curves and equalizer, then the rows of the node's own
// type (camera buttons, imports, exports, colour nodes, the modulators' previews and MIDI learn).
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/types.h"
#include "curve/curve.h"
#include "graph/graph.h"
#include "graph/modulators.h"
#include "qui/context.h"
#include "qui/graph/parameters/parameters.h"

namespace qio {
struct File_Filter;
}

namespace relvyn {

struct Project;
namespace nodes {
struct Node;
struct Node_Camera;
}  // namespace nodes

// The panel context's tag procedure; see the file comment. The panel does not use a result, so the
// procedure has none.
void param_tag_widget(qui::Context& ctx, qui::graph::parameters::Parameter_Panel_Context* pctx, graph::Node* node,
                      std::string_view tag, core::Allocator allocator = core::context().temp_allocator);

// ---- Camera buttons ----------------------------------------------------------------------------------

// "Use Camera": the running camera transition stops and the camera becomes the project's current one.
void use_camera(Project* project, nodes::Node_Camera* camera);
// "Copy From Current Camera": the exposed group, the distance, the preview settings, the view vectors and
// the pre-tonemap flag of the project's current camera (the gizmo's current camera) are copied into the
// camera; its lock, live values and controller flags stay.
void copy_from_current_camera(const Project* project, nodes::Node_Camera* camera);

// ---- Exports --------------------------------------------------------------------------------------------

// The export node's file row: "Updating graph" while `updating` (the terrain engine dispatched work this
// frame, or the node's export waits for its inputs; false), else "Export filename" with a save dialog of
// the title and filters; true when a file was picked or Return confirmed the field (also with an
// unchanged name).
bool export_filename_field(qui::Context& ctx, std::string* filename, std::string_view title,
                           std::span<const qio::File_Filter> filters, bool updating,
                           core::Allocator allocator = core::context().temp_allocator);
// The export node's button row: nothing while `updating`, "Exporting" while the node exports, else the
// button "Export"; true when it was clicked.
bool export_button(qui::Context& ctx, bool exporting, bool updating,
                   core::Allocator allocator = core::context().temp_allocator);

// ---- Curves, equalizer, colours ------------------------------------------------------------------------

// The ten preset buttons of a curve row, in their order: button id, icon, preset.
struct Curve_Preset_Button {
    std::string_view id;
    std::string_view icon;
    curve::Ramp_type preset;
};
extern const std::array<Curve_Preset_Button, 10> curve_preset_buttons;

// The flip buttons of a curve row. Horizontally the positions are mirrored, the tangents exchanged and
// their time deltas negated, and the list is reversed so that it stays in ascending position order;
// vertically the values and the value deltas are mirrored.
void flip_curve_horizontally(curve::Key_List* keys);
void flip_curve_vertically(curve::Key_List* keys);

// Writes the equalizer's shown values back into its reference slots, value j at `mip_limit` + j; slots
// outside the reference array are not written.
void equalizer_write_back(nodes::Node* node);

// A colour channel in 0..1 as a byte (truncated); values outside are held to the range, NaN is 0.
u8 color_channel_byte(f64 channel);

// ---- Modulators ---------------------------------------------------------------------------------------

inline constexpr usize envelope_preview_steps = 512;

// The envelope preview: its length in seconds (at least 3) and its 512 samples in -1..1. Durations that
// are not finite or below 0 count as 0.
struct Envelope_Preview {
    f64 total = 0;
    std::array<f64, envelope_preview_steps> samples{};
};
void envelope_preview(const graph::Adsr_Fields* envelope, Envelope_Preview* out);
// The time the playhead stands at in the preview, or none (a negative value) while the envelope is idle.
f64 envelope_playhead_time(const graph::Adsr_Fields* envelope);
// The horizontal offset of a time in a graph of that width showing `total` seconds, held to the graph.
i32 envelope_time_offset(i32 graph_width, f64 total, f64 time);
// The whole seconds the ruler captions ("%d s"): 0, 1, ... while they fall inside the graph, thinned so
// that two captions stand at least 20 pixels (`min_spacing`) apart.
std::vector<i64> envelope_ruler_seconds(i32 graph_width, f64 total, i32 min_spacing);

// The pulsing "Waiting For MIDI..." button; true when it was clicked.
bool midi_learn_indicator(qui::Context& ctx, core::Allocator allocator = core::context().temp_allocator);
// The pulse of the indicator at a UI time: between 0.1 and 0.6.
f64 midi_indicator_pulse(f64 time);

}  // namespace relvyn
