// The tag procedure of the parameter panel: node colour, generic rows, the indexed rows of every terrain
// node (gradients, curves, equalizer), the dispatch by the node's concrete type with the nested layout of
// the camera, import, export and MIDI types, and the camera buttons and colour node rows.
#include "relvyn/ui/parameters/parameters_param_tag.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "color_gradient/color_gradient.h"
#include "graph/color_nodes.h"
#include "qui/button.h"
#include "qui/color_gradient/cache.h"
#include "qui/color_gradient/main.h"
#include "qui/curve_handles.h"
#include "qui/draw.h"
#include "qui/graph/node_ui.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/popup.h"
#include "qui/style.h"
#include "qui/tooltip.h"
#include "qui/value_curve/editor.h"
#include "qui/value_curve/main.h"
#include "qui/widgets.h"
#include "relvyn/app/app.h"
#include "relvyn/app/gizmos.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_camera.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/parameters/parameters_param_tag_internal.h"

namespace relvyn {

namespace {

using qui::Color_Id;
using qui::Rect;
using qui::Size_Id;
using qui::Unit;
using qui::Widget_Opt;
using qui::Widget_Opts;
using qui::Widget_Result;
using Panel_Context = qui::graph::parameters::Parameter_Panel_Context;
namespace vc = qui::value_curve;

using N = nodes::Node;

// ---- Gradient, curve and equalizer rows ------------------------------------------------------------------

void gradient_row(qui::Context& ctx, Panel_Context* pctx, nodes::Gradient_Data& g, std::string_view row_tag, usize i) {
    // An empty label falls back to a fixed caption, so the row never goes unnamed; the curve and
    // equalizer rows below do the same with their own captions.
    vc::value_curve_label(ctx, g.label.empty() ? std::string_view("Unlabelled gradient") : std::string_view(g.label));
    qui::layout_row(ctx, {Unit(272)}, {}, false);
    std::vector<std::string> names;
    // The choices come from the enum's reflected members, so a colour space added to the enum
    // appears here with no change to this function.
    for (const core::Enum_Member& m : core::enum_members(core::type_of<color_gradient::Color_Space>()))
        names.emplace_back(m.name);
    const std::vector<std::string> pretty = graph::prettify_names(names);
    // These are views into `pretty`, which must stay alive and unmodified until the dropdown call
    // has returned.
    std::vector<std::string_view> items(pretty.begin(), pretty.end());
    i64 selected = i64(g.gradient.color_space);
    const std::string space_id = fmt::format("#gradientData_color_space{}", i);
    // The list index is stored directly as the enum value. This holds only while the enum's
    // members are numbered from 0 without gaps, in the order `enum_members` lists them. The range
    // check keeps an index outside the list from being cast. The gradient's index in `space_id`
    // keeps the dropdowns of several gradients on one node apart.
    if (qui::dropdown(ctx, space_id, &selected, items, Widget_Opt::Hand_Cursor).has(Widget_Result::Submit) &&
        selected >= 0 && selected < i64(items.size()))
        g.gradient.color_space = color_gradient::Color_Space(selected);
    qui::layout_row(ctx, {Unit(218), Unit(418)}, {}, true);
    // The first cell, 218 units wide, is taken and left empty, so the gradient editor lands in the
    // 418-unit cell beside it.
    qui::layout_next(ctx);
    qui::color_gradient::color_gradient(ctx, row_tag, &g.gradient, pctx ? pctx->color_picker_state : nullptr);
}

// Draws one curve as three stacked parts: the editor with its axes, a thin gap and the button row.
// The editor, the flips and the presets all work on the same `c.keys` in place, so a click changes
// the node's curve at once and there is no separate commit step.
void curve_row(qui::Context& ctx, N* node, qui::Color color, std::string_view row_tag, usize i) {
    nodes::Curve_Data& c = node->curves[i];
    vc::value_curve_label(ctx, c.label.empty() ? std::string_view("Unlabelled curve") : std::string_view(c.label));
    qui::layout_row(ctx, {}, {Unit(150)}, false);
    vc::value_curve_editor(ctx, row_tag, &c.keys, color);
    // The axes are placed on `ctx.last_rect`, so this call has to follow the editor directly; a
    // widget drawn between the two would move the axes onto that widget.
    qui::draw_graph_axes(ctx, ctx.last_rect, {0, 100, "%.0f %%"}, {0, 100, "%.0f %%"});
    // A row 6 units high whose only cell is taken and left empty: the gap between the plot and its
    // buttons.
    qui::layout_row(ctx, {Unit(0)}, {Unit(6)}, true);
    qui::layout_next(ctx);

    qui::layout_row(ctx, {Unit(218), Unit(52), Unit(260)}, {Size_Id::Height}, true);
    qui::layout_next(ctx);
    // The button ids such as "##Flip H" and "##Up" are the same for every curve. Scoping them by
    // the row tag keeps "#curveData0" and "#curveData1" from sharing button state when a node has
    // both.
    qui::push_id(ctx, row_tag);
    const Widget_Opts opts{Widget_Opt::Text_Align_Center, Widget_Opt::No_Round_Corners, Widget_Opt::Hand_Cursor};
    // Two flips share the 52-unit cell. Each `layout_split` in this row is closed by its own
    // `pop_clip_rect`, and both pairs must close before the id scope is popped.
    qui::layout_split(ctx, 2);
    if (qui::button(ctx, "##Flip H", "curve_flip_horizontal", opts).has(Widget_Result::Submit))
        flip_curve_horizontally(&c.keys);
    qui::tooltip(ctx, "Flip Horizontally");
    if (qui::button(ctx, "##Flip V", "curve_flip_vertical", opts).has(Widget_Result::Submit))
        flip_curve_vertically(&c.keys);
    qui::tooltip(ctx, "Flip Vertically");
    qui::pop_clip_rect(ctx);
    // The number of parts comes from the preset table, so a new table entry gets its own button
    // while the 260-unit cell is divided more finely.
    qui::layout_split(ctx, i64(curve_preset_buttons.size()));
    for (const Curve_Preset_Button& b : curve_preset_buttons)
        if (qui::button(ctx, b.id, b.icon, opts).has(Widget_Result::Submit))
            curve::apply_ramp_preset_to_keys(&c.keys, b.preset);
    qui::pop_clip_rect(ctx);
    qui::pop_id(ctx);
}

// Three cases: without values or labels the row is a plain filled box; with `display` set the plot
// takes no input and uses the text colour; otherwise it is editable in the node's colour, and an
// edit is copied to the reference values in the same frame.
void equalizer_row(qui::Context& ctx, N* node, qui::Color color) {
    nodes::Equalizer& e = node->equalizer;
    vc::value_curve_label(ctx, e.label.empty() ? std::string_view("Unlabelled equalizer") : std::string_view(e.label));
    qui::layout_row(ctx, {}, {Unit(110)}, false);
    if (!e.values.empty() && !e.value_labels.empty()) {
        if (e.display) {
            qui::equalizer(ctx, e.values, e.value_labels, ctx.style.color(Color_Id::Text), Widget_Opt::No_Interact);
        } else if (qui::equalizer(ctx, e.values, e.value_labels, color).has(Widget_Result::Change)) {
            // `e.values` already holds the edit here, so the write-back copies the new values.
            e.change = true;
            equalizer_write_back(node);
        }
        // The gap row below the plot is taken: the captions under the points are drawn there, below the
        // plot's cell, and the next row must start under them instead of over them. The plot stays the
        // last widget, as the equalizer leaves it.
        const Rect plot = ctx.last_rect;
        qui::layout_row(ctx, {}, {Size_Id::Height}, true);
        qui::layout_next(ctx);
        ctx.last_rect = plot;
    } else {
        // The placeholder still takes the 110-unit cell, so the row keeps its height when there is
        // nothing to plot.
        qui::draw_widget_rect(ctx, qui::layout_next(ctx), ctx.style.color(Color_Id::Background4));
    }
}

// Step 3: the families every terrain node has.
void indexed_families(qui::Context& ctx, Panel_Context* pctx, N* node, qui::Color color, std::string_view tag,
                      core::Allocator allocator) {
    (void)allocator;
    // The tag is compared with one built for each index, so at most one gradient matches. On a
    // node with two gradients, "#gradientData1" draws the second and "#gradientData2" draws
    // nothing.
    for (usize i = 0; i < node->gradients.size(); ++i) {
        const std::string row_tag = fmt::format("#gradientData{}", i);
        if (tag == row_tag) gradient_row(ctx, pctx, node->gradients[i], row_tag, i);
    }
    for (usize i = 0; i < node->curves.size(); ++i) {
        const std::string row_tag = fmt::format("#curveData{}", i);
        if (tag == row_tag) curve_row(ctx, node, color, row_tag, i);
    }
    if (tag == "#equalizer") equalizer_row(ctx, node, color);
}

// ---- Colour nodes ------------------------------------------------------------------------------------------

using Color_Selector = graph::Node_Color_Selector<N>;
using Color_Gradient_Node = graph::Node_Color_Gradient<N>;

void color_selector_rows(qui::Context& ctx, Color_Selector* selector, std::string_view tag) {
    graph::Node* node = &selector->node.node;
    if (tag == "#gradient_preview") {
        vc::value_curve_label(ctx, "Input gradient");
        graph::Node* source = nullptr;
        // Only the first link of the first input is followed. Both lists are checked before
        // indexing, and a node without inputs or links leaves `source` null.
        if (!node->inputs.empty() && !node->inputs[0]->links.empty()) source = node->inputs[0]->links[0]->parent;
        // Only a colour gradient node has a gradient to show; anything else reads as unconnected.
        Color_Gradient_Node* gradient = graph::node_as<Color_Gradient_Node>(source);
        if (gradient) {
            qui::layout_row(ctx, {Unit(272)}, {}, false);
            const ::color_gradient::Color_Gradient* g = &gradient->fields.color_gradient;
            // The id is hashed from the bytes of the pointer `g`, not from the gradient's
            // contents. Previews of different gradient objects thus get different ids, and editing
            // the colours does not change the id.
            qui::push_id_raw(ctx, qui::get_id_bytes(ctx, &g, sizeof g));
            const Rect cell = qui::layout_next(ctx);
            qui::update_control(ctx, qui::get_id(ctx, "#gradient_preview"), cell, Widget_Opt::Hand_Cursor);
            qui::color_gradient::draw_gradient_image(ctx, cell, qui::color_gradient::get_gradient_texture(ctx, *g));
            qui::pop_id(ctx);
        } else {
            qui::draw_label(ctx, qui::layout_next(ctx), "No color gradient connected",
                            ctx.style.color(Color_Id::Text_Dim), qui::Font_Id::Font);
        }
    } else if (tag == "#color_preview") {
        vc::value_curve_label(ctx, "Output color");
        const ::color_gradient::Color c = graph::color_selector_get_color(selector);
        // The gradient's floating-point channels become bytes one by one, the fourth included;
        // out-of-range channels are clamped on the way.
        const qui::Color color{color_channel_byte(c[0]), color_channel_byte(c[1]), color_channel_byte(c[2]),
                               color_channel_byte(c[3])};
        qui::draw_widget_rect(ctx, qui::layout_next(ctx), color);
    }
}

// ---- Camera -----------------------------------------------------------------------------------------------

void camera_rows(qui::Context& ctx, nodes::Node_Camera* camera, std::string_view tag) {
    const Widget_Opts opts{Widget_Opt::Text_Align_Center, Widget_Opt::Hand_Cursor};
    if (tag == "#camera_use") {
        vc::value_curve_label_row(ctx);
        qui::layout_row(ctx, {Unit(200)}, {}, false);
        if (qui::button(ctx, "Use Camera", {}, opts).has(Widget_Result::Submit)) use_camera(current_project(), camera);
    } else if (tag == "#camera_copy_from_current") {
        vc::value_curve_label_row(ctx);
        qui::layout_row(ctx, {Unit(200)}, {}, false);
        if (qui::button(ctx, "Copy From Current Camera", {}, opts).has(Widget_Result::Submit))
            copy_from_current_camera(current_project(), camera);
    }
}

using Midi_Node = graph::Node_Midi<N>;

// Step 4-5: the types drawn inside a nested layout. A type not listed here draws into the panel's layout.
bool uses_nested_layout(graph::Node* node) {
    // Each type accepted here needs a branch in `nested_rows`; one without a branch would take a
    // cell and draw nothing in it.
    return graph::node_as<nodes::Node_Camera>(node) || graph::node_as<Midi_Node>(node) || is_import_node(node) ||
           is_export_node(node);
}

void nested_rows(qui::Context& ctx, Panel_Context* pctx, graph::Node* node, std::string_view tag,
                 core::Allocator allocator) {
    // The cell is taken from the panel's layout before the tag is looked at, so even a tag that no
    // branch knows uses one up.
    const Rect cell = qui::layout_next(ctx);
    qui::push_layout(ctx, cell, {0, 0});
    qui::layout_row(ctx, {Unit(216)}, {}, true);

    if (auto* camera = graph::node_as<nodes::Node_Camera>(node)) camera_rows(ctx, camera, tag);
    else if (auto* midi = graph::node_as<Midi_Node>(node)) midi_rows(ctx, pctx, &midi->fields, tag, allocator);
    else if (is_import_node(node)) import_rows(ctx, node, tag, allocator);
    else if (is_export_node(node)) export_rows(ctx, node, tag, allocator);

    // The parent grows over what the nested layout took.
    const qui::Layout nested = ctx.layout_stack.back();
    // `nested` is a copy because this pop removes the original from the stack; the parent is
    // looked up only afterwards, when it is the back again.
    qui::pop_layout(ctx);
    qui::Layout& parent = ctx.layout_stack.back();
    // Each `next_row` counts from its own body's top, so both are made absolute, compared and
    // turned back. With the parent's body at 100 and next row 40 (140), and the nested body at 110
    // and next row 90 (200), the parent's next row becomes 100. A nested layout that ends higher
    // leaves the parent as it was.
    parent.next_row = std::max(parent.body.y + parent.next_row, nested.body.y + nested.next_row) - parent.body.y;
    parent.max = {std::max(parent.max[0], nested.max[0]), std::max(parent.max[1], nested.max[1])};
}

}  // namespace

// ---- Public ---------------------------------------------------------------------------------------------

const std::array<Curve_Preset_Button, 10> curve_preset_buttons = {{
    {"##On", "curve_align_up", curve::Ramp_type::All_on},
    {"##Off", "curve_align_down", curve::Ramp_type::All_off},
    {"##Up", "curve_grow_right", curve::Ramp_type::Ramp_up},
    {"##Down", "curve_grow_left", curve::Ramp_type::Ramp_down},
    {"##UpDown", "curve_middle_up", curve::Ramp_type::Ramp_up_down},
    {"##DownUp", "curve_middle_down", curve::Ramp_type::Ramp_down_up},
    {"##UpSmooth", "curve_grow_right_smooth", curve::Ramp_type::Ramp_up_smooth},
    {"##DownSmooth", "curve_grow_left_smooth", curve::Ramp_type::Ramp_down_smooth},
    {"##UpDownSmooth", "curve_middle_up_smooth", curve::Ramp_type::Ramp_up_down_smooth},
    {"##DownUpSmooth", "curve_middle_down_smooth", curve::Ramp_type::Ramp_down_up_smooth},
}};

void flip_curve_horizontally(curve::Key_List* keys) {
    qui::graph::parameters::flip_curve_keys(*keys, true);
    // Mirrored positions fall in the opposite order; the curve's evaluation and sampling read the keys
    // in ascending order, so the list is turned round.
    std::reverse(keys->begin(), keys->end());
}

// The key list keeps its order here; only the horizontal flip has to turn it round.
void flip_curve_vertically(curve::Key_List* keys) { qui::graph::parameters::flip_curve_keys(*keys, false); }

// `values` is a window onto `ref_values` that starts at the node's `mip_limit`. With a limit of 3,
// six values and eight reference values, values 0 to 4 go to slots 3 to 7 and the sixth is
// skipped, as slot 8 does not exist. Reference values outside the window keep what they had.
void equalizer_write_back(nodes::Node* node) {
    nodes::Equalizer& e = node->equalizer;
    const i64 start = i64(node->mip_limit);
    for (usize j = 0; j < e.values.size(); ++j) {
        const i64 slot = start + i64(j);
        if (slot < 0 || slot >= i64(e.ref_values.size())) continue;
        e.ref_values[usize(slot)] = e.values[j];
    }
}

// Clamps to 0 … 1, scales and truncates: 0.5 gives 127, 1.0 and above give 255, negatives give 0.
// NaN is tested first because it passes through `std::clamp` unchanged, and converting it to an
// integer is undefined.
u8 color_channel_byte(f64 channel) {
    if (std::isnan(channel)) return 0;
    return u8(std::clamp(channel, 0.0, 1.0) * 255.0);
}

// The project remembers the camera by node id, not by pointer. A running camera transition is
// switched off along with the change.
void use_camera(Project* project, nodes::Node_Camera* camera) {
    if (!project || !camera) return;
    project->camera_transition.active = false;
    project->current_camera = i64(camera->node.node.id);
}

// Copies only the camera fields listed, so the target keeps its node id and stays the same node in
// the graph. Nothing happens when there is no current camera or when the target already is the
// current one.
void copy_from_current_camera(const Project* project, nodes::Node_Camera* camera) {
    if (!project || !camera) return;
    const nodes::Node_Camera* from = gizmo_current_camera(project);
    if (!from || from == camera) return;
    camera->exposed = from->exposed;
    camera->distance = from->distance;
    camera->display_resolution = from->display_resolution;
    camera->scale_to_fit = from->scale_to_fit;
    camera->display_scale_multiplier = from->display_scale_multiplier;
    camera->forward = from->forward;
    camera->right = from->right;
    camera->up = from->up;
    camera->render_pre_tonemap = from->render_pre_tonemap;
}

// Draws the row a tag names. A tag the panel library handles ends the call at once. The indexed
// rows do not: control goes on to the type dispatch and the closing row. `pctx` may be null, in
// which case the colour falls back to the text colour and the gradient editors get no picker
// state.
void param_tag_widget(qui::Context& ctx, Panel_Context* pctx, graph::Node* node, std::string_view tag,
                      core::Allocator allocator) {
    if (!node) return;
    // 1. The node colour.
    const Color_Id color_id =
        pctx && pctx->node_ui_registry ? qui::graph::node_ui_color(*pctx->node_ui_registry, node) : Color_Id::Text;
    const qui::Color color = ctx.style.color(color_id);

    // 2. The panel library's own tags.
    if (qui::graph::parameters::parameters_tag_row(ctx, pctx, node, color, tag)) return;

    // 3. Gradients, curves and the equalizer of every terrain node.
    if (N* terrain = nodes::terrain_node(node)) indexed_families(ctx, pctx, terrain, color, tag, allocator);

    // 4.-5. The node's own type.
    if (auto* gradient = graph::node_as<Color_Gradient_Node>(node)) {
        if (tag == "#color_gradient") {
            vc::value_curve_label(ctx, "Color gradient");
            qui::color_gradient::color_gradient(ctx, "color_gradient", &gradient->fields.color_gradient,
                                                pctx ? pctx->color_picker_state : nullptr);
        }
        return;  // without the closing row
    }
    if (auto* selector = graph::node_as<Color_Selector>(node)) {
        color_selector_rows(ctx, selector, tag);
    } else if (auto* oscillator = graph::node_as<graph::Node_Oscillator<N>>(node)) {
        if (tag == "#custom_waveform") custom_waveform_row(ctx, &oscillator->fields);
    } else if (auto* adsr = graph::node_as<graph::Node_Adsr<N>>(node)) {
        if (tag == "#envelope_preview") envelope_preview_row(ctx, &adsr->fields, allocator);
    } else if (uses_nested_layout(node)) {
        // With MIDI support enabled the warning is skipped here rather than inside `nested_rows`,
        // which would already have taken a cell for it. A null `pctx` counts as not enabled, so
        // the tag is then passed on.
        const bool midi_warning_hidden =
            graph::node_as<Midi_Node>(node) && tag == "#no_midi_warning" && pctx && pctx->enable_midi_support;
        if (!midi_warning_hidden) nested_rows(ctx, pctx, node, tag, allocator);
    }

    // 6. A fresh row for whatever follows.
    qui::layout_row(ctx, {Unit(0)}, {}, true);
}

}  // namespace relvyn
