#pragma once
// The node-graph editor's per-frame procedure and the graph panel around it: the "Node Graph" section
// header (search box, seven buttons, drag handle), the editor in its body and the current-camera choice.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph.h"
#include "qui/context.h"
#include "qui/graph/editor.h"
#include "qui/label.h"
#include "qui/widgets.h"
#include "relvyn/ui/main.h"

namespace relvyn::ui_graph {

// ---- Notes and groups ------------------------------------------------------------------------------------

// Draws every note of the state's graph in list order and registers it with the selection: its markup
// text clipped to its cached rect, the corner handles, a faint dashed outline under the pointer and an
// accent one when selected; a double click asks for the note editor.
void notes_pass(qui::Context& ctx, qui::graph::Graph_Editor_State& state);

// Draws every group in list order: the header button (the group's selection target), the tinted body and
// frame in its colour (accent when selected), the corner handles; a press on the header sets the menu and
// pressed group, a double click asks for the comment editor and consumes the press.
void groups_pass(qui::Context& ctx, qui::graph::Graph_Editor_State& state);

// ---- Node toggles ----------------------------------------------------------------------------------------

// After the enable toggle of `node` flipped its `on`: with exactly Ctrl every selected node of a
// toggleable type takes the node's value; with exactly Shift the other nodes of its type all switch off
// when all were on, else all switch on, and the node ends on; with anything else only the node changed.
void apply_enable_toggle(qui::graph::Graph_Editor_State& state, ::graph::Node* node, qui::Modifier_Set modifiers);

// The current-node toggle of `node` was clicked: request kind 4 for the node's type with a one-element
// list, taken from the frame's temporary memory, holding the node, or a null entry when the node already
// was the current one (the click clears the current node).
void request_current_node(qui::graph::Graph_Editor_Context& context, ::graph::Node* node, bool is_current);

// The title and body of a node's tooltip: the type's label and description, or for a node disabled by
// its type's instance limit "Disabled Node" and the notice, with the hint on "Enable" when enabling it
// would stay within the limit (fewer enabled nodes of the type in `graph` than the limit, or a limit
// of 1).
struct Node_Tooltip_Texts {
    std::string title;
    std::string body;
};
Node_Tooltip_Texts node_tooltip_texts(const ::graph::Graph_Context* graph, const ::graph::Node* node);

// ---- Pins ----------------------------------------------------------------------------------------------------

// The colour of a pin and of the links leaving it, by its texture types: Text_Dim for none, then the
// first of height, mask, colour and domain (flat or planet) it holds, else light grey.
qui::Color pin_color(const qui::Style& style, const ::graph::Pin* pin);

// The icon of a pin family (1 terrain, 2 planet, 3 either, anything else none).
std::string_view pin_icon_name(u8 family);

// Per channel trunc(a x (1 - f) + b x f).
qui::Color lerp_color(qui::Color a, qui::Color b, f64 f);

struct Pin_Warning {
    bool ok = true;
    std::string message;
};

// What an input pin warns about, with the families of `pin_soft_types`: a planet pin fed by terrain, a
// terrain pin fed by a planet, or a pin of several types whose family differs from the node's first
// linked input that takes both.
Pin_Warning get_pin_warning(const qui::graph::Graph_Editor_State& state, const ::graph::Input_Pin* pin);

// Whether the pin cannot end the link being dragged: a pin of the dragged pin's own kind always; with no
// drag never; otherwise when `check_link` refuses the pair with replacing allowed.
bool is_pin_blocked(const qui::graph::Graph_Editor_State& state, const ::graph::Pin* pin, bool is_output);

// The node's pin rows, every output then every input, inside the node rect `node_rect`; `header_width`
// is the node widget's header width. Each row is a control over the pin's cached rect: it selects the
// node or sets the preview output on a left press, starts link drags, unlinks on a double click, marks
// the drop target, fades or lights up during a drag and posts its tooltip or warning. True when a pin
// started a link drag in this call.
bool pin_rows(qui::Context& ctx, qui::graph::Graph_Editor_State& state, ::graph::Node* node, qui::Rect node_rect,
              i32 header_width);

// ---- Node widget -------------------------------------------------------------------------------------------

// The node whose tooltip is pending and its graph, for `node_tooltip`; written whenever the pointer is
// over a node's header row, never cleared. Shared by every editor instance: the last node hovered wins.
extern ::graph::Graph_Context* tooltip_graph;
extern ::graph::Node* tooltip_node;

// The pending hint of the enable toggle: what Ctrl+click and Shift+click do.
std::string_view enable_toggle_hint();

// Draws one node into the next layout cell (its cached rect, queued by the caller): body, type icon,
// title with the search matches highlighted (or the label editor while `rename_node` is the node),
// header toggle, tooltips, the double click on the header that performs "rename", then the pin rows.
// A node switched off or disabled is dimmed. Returns the node control's result bits, none when a pin
// started a link drag; the context's last id and rect are the node's afterwards.
qui::Widget_Result node_widget(qui::Context& ctx, qui::graph::Graph_Editor_State& state, ::graph::Node* node,
                               std::string_view search_text);

// The contents of a node's tooltip (the procedure of the pending tooltip; `state` is the editor state):
// the node's icon beside its title and body (`node_tooltip_texts` of `tooltip_graph`, `tooltip_node`).
void node_tooltip(qui::Context& ctx, void* state);

// ---- Canvas items, selection and dragging -------------------------------------------------------------------

// At the start of the frame: a change of the graph's current node made elsewhere selects that node
// alone; a single selected node that is not the current one gives way to the current node.
void follow_current_node(qui::graph::Graph_Editor_State& state);

// While the panel's search box is active: selects exactly the nodes whose shown title matches the text
// (none for an empty text); a single match is scrolled to the centre of the canvas `canvas`.
void select_search_matches(qui::graph::Graph_Editor_State& state, qui::Panel& panel, qui::Rect canvas,
                           std::string_view search_text);

// Draws every node in stacking order with its outline, registers it with the selection, brings a node
// pressed with exactly the left or the right button to the front, reports the hovered node and publishes
// "graph/nodes/<type label>" tour targets.
void nodes_pass(qui::Context& ctx, qui::graph::Graph_Editor_State& state, std::string_view search_text);

// After every item was registered: the selection box, the purge of items not drawn, drag detection and,
// in the frame a drag begins, the drag set.
void end_canvas_selection(qui::Context& ctx, qui::graph::Graph_Editor_State& state);

// Shows the tooltip the canvas pass left pending (a procedure's contents or a plain text) for its
// control and clears it; call after the canvas style is restored.
void show_pending_tooltip(qui::Context& ctx, qui::graph::Graph_Editor_State& state);

// The end of the frame: exactly one selected node becomes the graph's current node (brought to the front
// when it is not already on top), any other selection leaves none; the state remembers the id.
void frame_tail_current_node(qui::graph::Graph_Editor_State& state);

// ---- Links and the end of the canvas -------------------------------------------------------------------------

// The colour of an existing link: its output's pin colour (blended 0.6 Background + 0.4 colour unless it
// is exactly Text_Dim), Attention when the input warns, Error when a pending drop replaces it, Text when
// it was the hovered link last frame.
qui::Color link_color(const qui::Style& style, const qui::graph::Graph_Editor_State& state,
                      const ::graph::Output_Pin* output, const ::graph::Input_Pin* input);

// The pointer's distance in whole pixels to the link curve between the two ends (32 segments, the
// nearest point truncated to pixels).
i64 link_distance(const qui::Context& ctx, std::array<qui::Int2, 2> ends, qui::Int2 pointer);

// Draws every link in stacking order, then the link dragged from a pin with its verdict (a connection
// made on a left release over an acceptable pin, the refusal or the replace warning as the pending
// tooltip) and the link of an open drop; clears the per-frame pin flags. Returns the link within 6 units
// of the pointer nearest to it (none when the pointer is not free over the canvas).
qui::graph::Link_Ref links_pass(qui::Context& ctx, qui::graph::Graph_Editor_State& state);

// Whether nodes of the type import a file of the path (its extension, lower-cased, in `import_file_ext`).
bool node_accepts_file(const ::graph::Node_Info_Base* info, std::string_view path);

// The last file dropped over the canvas: for the hovered node when it accepts it, else a new node (at the
// pointer, disabled beyond its type's limit) of the first type by name that does; request kind 3.
// `origin` is the canvas body's origin in pixels.
void drop_files_on_canvas(qui::Context& ctx, qui::graph::Graph_Editor_State& state, qui::Int2 origin);

// The export progress bar above every node that is exporting.
void draw_export_progress(qui::Context& ctx, const qui::graph::Graph_Editor_State& state);

// A link released over empty canvas keeps its pin as the dropped pin and opens the dropped-link menu;
// any other button state ends the link drag.
void release_dragged_link(qui::Context& ctx, qui::graph::Graph_Editor_State& state);

// A press on the hovered link grabs it (a double click removes it); pulled more than 6 units away it
// leaves its input and becomes a link dragged from its output. Stores the hovered link for the next frame.
void grab_link(qui::Context& ctx, qui::graph::Graph_Editor_State& state, const qui::graph::Link_Ref& hovered);

// Whether the pointer is over the canvas's clip rect in its window, asked before any menu opens: a menu
// opened in a frame that took a press claims the hover window for itself, after which the canvas's own
// test fails for the rest of the frame.
bool pointer_on_canvas(const qui::Context& ctx);

// After the menus: the drop point of a release over the canvas, and the canvas panel as the active
// shortcut panel after a press over it. `on_canvas`: `pointer_on_canvas` before the menus of the frame.
void canvas_drop_point_and_scope(qui::Context& ctx, qui::graph::Graph_Editor_State& state, qui::Panel* panel,
                                 bool on_canvas);

// The status-bar hints of the canvas (`canvas` its rect) and of the comment and note shortcuts.
void status_bar_hints(qui::Context& ctx, const qui::graph::Graph_Editor_State& state, const qui::Panel* panel,
                      qui::Rect canvas);

// ---- Commands, placement of comments and notes, frame tail ---------------------------------------------------

// What the command stage did that later stages of the frame act on.
struct Command_Results {
    ::graph::Group* new_group = nullptr;  // a comment made around the selection
    bool placement_started = false;       // "create-comment" without nodes or "create-note"
};

// A comment group around the nodes' positions and cached sizes: 16 units of margin, plus `height` (the
// style's Height as graph units) above the topmost node. None without nodes.
::graph::Group* create_comment_around(qui::graph::Graph_Editor_State& state, std::span<::graph::Node* const> nodes,
                                      f64 height);

// The editor's named commands. Those acting on the canvas's items run only while the canvas `panel` is
// the shortcut panel and no placement is in progress (otherwise they stay pending); the export, view and
// toggle commands run in every frame. `canvas` is the canvas rect, `origin` the graph origin in pixels.
Command_Results run_commands(qui::Context& ctx, qui::graph::Graph_Editor_State& state, qui::Panel& panel,
                             qui::Rect canvas, qui::Int2 origin);

// The placement of a new comment or note over the whole canvas while one is in progress: ended by
// Escape or a press outside; a left release makes the item from the rubber band of the frame before (at
// least 120 x 80 units for a comment, 60 x 60 for a note; a note opens its editor). `started`: the
// placement began in this frame. Returns a comment group made in this call.
::graph::Group* run_placement(qui::Context& ctx, qui::graph::Graph_Editor_State& state, qui::Rect canvas,
                              qui::Int2 origin, bool started);

// The end of the frame: the tree's shadow along the canvas's left edge, a new group handed to its
// comment editor (the selection emptied), the current node and the selected ids.
void frame_tail(qui::Context& ctx, qui::graph::Graph_Editor_State& state, qui::Rect canvas,
                ::graph::Group* new_group);

// ---- Add-node menus ------------------------------------------------------------------------------------

// One node type's row in an add-node menu (in the next layout cell): icon, label with the search
// `matches` highlighted, the description as a tooltip. A type at its instance limit is inert and shows
// the refusal at once on hover. A click (which closes every open popup) or `add_now` adds a node of the
// type at `drop_point` (relative to `origin`, the canvas body's origin) in graph units, selects only it
// and returns it; otherwise none.
::graph::Node* node_type_menu_entry(qui::Context& ctx, qui::graph::Graph_Editor_State& state,
                                    ::graph::Graph_Context* graph, qui::Int2 origin, const ::graph::Node_Info_Base* info,
                                    std::span<const qui::Text_Range> matches, bool add_now);

// Moves a node just added at the drop point so that its pin sits there: an output pin's right edge, an
// input pin's left edge (the node's), the pin's vertical centre. Refreshes the rect cache (origin: the
// current layout body).
void align_node_to_pin(qui::Context& ctx, qui::graph::Graph_Editor_State& state, ::graph::Graph_Context* graph,
                       ::graph::Node* node, const ::graph::Pin* pin);

// Whether a clipboard text is the editor's graph items: the magic, then a kind read from at most 16
// base64 characters; a broken decode or fewer than 8 decoded bytes answer false.
bool clipboard_holds_graph_items(std::string_view text);

// A node type found by the add-node search, with the label's matched ranges.
struct Node_Search_Match {
    const ::graph::Node_Info_Base* info = nullptr;
    i64 score = 0;
    std::vector<qui::Text_Range> ranges;
};
// Every registered type (by registered name) whose label matches `text` and of which `graph` may hold one
// more, highest score first.
std::vector<Node_Search_Match> node_search_results(const ::graph::Registry& registry, ::graph::Graph_Context* graph,
                                                   std::string_view text);
// The search highlight moved by `step` rows, wrapping over `count` matches; unchanged without matches
// (an index left beyond a shrunken list is first brought back inside it).
i64 step_search_highlight(i64 highlight, i64 count, i64 step);

// Opens the empty-space menu at the pointer with an empty search that takes the keyboard focus; the
// pointer becomes the drop point, where the menu's nodes are placed.
void open_empty_space_menu(qui::Context& ctx, qui::graph::Graph_Editor_State& state);

// The node part of the empty-space menu: for a search text the matching types (ten rows drawn, the
// highlighted one lit, Up and Down wrapping over every match; `submitted` adds only the highlighted type
// and closes the menu), else the catalogue by category (a category of fewer than two types as a plain
// entry, any other as a submenu). `origin` is the canvas body's origin. Returns the node added, if any.
::graph::Node* add_node_menu(qui::Context& ctx, qui::graph::Graph_Editor_State& state, ::graph::Graph_Context* graph,
                             qui::Int2 origin, bool submitted);

// The empty-space menu "#empty_space_menu" while open: the paste, select-all, comment and note commands
// (paste only with graph items on the clipboard), the search box and `add_node_menu`.
::graph::Node* empty_space_menu(qui::Context& ctx, qui::graph::Graph_Editor_State& state, qui::Int2 origin);

// Whether a node of the type can be linked to the pin: one of its outputs (for an input pin) or inputs
// (for an output pin) passes the pins' type lists and the registry's pin rule.
bool node_type_fits_pin(::graph::Registry* registry, const ::graph::Node_Info_Base* info, ::graph::Any_Pin_Ptr pin);

// The body of a dropped-link menu: the catalogue reduced to the types that fit the pin (a category of
// fewer than two types as a plain entry, any other as a submenu). Returns the node added, if any.
::graph::Node* dropped_pin_add_node_menu(qui::Context& ctx, qui::graph::Graph_Editor_State& state,
                                         ::graph::Graph_Context* graph, qui::Int2 origin, ::graph::Any_Pin_Ptr pin);

// A modulator added from a link dropped on a parameter pin starts from the parameter's value: "base" of
// "Mod: Oscillator" and "Mod: MIDI", "value" of "Mod: Constant"; other types, a pin that is no parameter
// pin or a type without that parameter are left alone.
void quick_add_modulator(::graph::Node* added, ::graph::Input_Pin* dropped);

// The two dropped-link menus while their pin is set: a node chosen there is aligned to and linked with
// the dropped pin.
void dropped_pin_menus(qui::Context& ctx, qui::graph::Graph_Editor_State& state, qui::Int2 origin);

// ---- Context menus and editors -------------------------------------------------------------------------

enum class Align_Mode : u8 { Top = 0, Right = 1, Bottom = 2, Left = 3 };

// Lines up one edge of the nodes (sizes from their cached rects); only positions change.
void align_nodes(qui::graph::Graph_Editor_State& state, std::span<::graph::Node* const> nodes, Align_Mode mode);

// Whether a link joins two of the nodes.
bool are_any_nodes_directly_linked(std::span<::graph::Node* const> nodes);

// The opening rule of the context menus on a release of the right button alone (group, input pin,
// output pin, empty canvas, node) and "open-node-menu", then the group, pin and node menus while open.
// Call inside the canvas panel.
void context_menus(qui::Context& ctx, qui::graph::Graph_Editor_State& state);

// Opens the comment editor for `menu_group` with its comment as the text.
void open_comment_editor(qui::Context& ctx, qui::graph::Graph_Editor_State& state);

// The comment of the hovered group in a bubble over (or under) its header.
void group_comment_bubble(qui::Context& ctx, qui::graph::Graph_Editor_State& state, qui::Rect canvas);

// The comment editor and its check button; Return, the check button and the loss of focus (which
// closes it) store the trimmed text as the comment of the group it was opened for, while that group
// is in the graph.
void group_comment_editor(qui::Context& ctx, qui::graph::Graph_Editor_State& state, qui::Rect canvas);

// The text with Unicode white space removed at both ends.
std::string trim_comment(std::string_view text);

// The note editor's rect: 450 x 400 units at the UI scale, centred on the pointer.
qui::Rect note_editor_rect(qui::Int2 pointer, f64 ui_scale);

// The note editor "Edit Note" while `edit_note` is in the graph: a monospace text box bound to the note's
// text, changed with every keystroke. Clears `edit_note_requested`.
void note_editor(qui::Context& ctx, qui::graph::Graph_Editor_State& state);

// Draws and handles everything inside the graph panel for one frame: the node tree beside the canvas
// when shown, the canvas with its grid and items, then the zoom, the commands and the status hints.
// Results go to the request fields of `editor_context`.
void graph(qui::Context& ctx, ::graph::Graph_Context* graph_context, qui::graph::Graph_Editor_Context* editor_context,
           std::string_view search_text, bool search_active);

// ---- The graph panel ---------------------------------------------------------------------------------------

// The graph panel for one frame, in the main window's graph slot (`tree` none when it is shown alone, full
// window): its tour target and the fullscreen command, the "Node Graph" header with the search box and the
// seven buttons, the editor in the body, then the current camera chosen with a Camera node's toggle.
void ui_graph(qui::Context& ctx, Panel_Tree* tree);

// The header buttons (icon and tooltip), in drawing order, for the two settings and the fullscreen state.
std::array<qui::Section_Button, 7> graph_header_buttons(bool show_graph_tree, bool show_minimap, bool fullscreen);

// Every node in graph order, every parameter with a randomization entry: a new random value within its
// ranges (the "randomize-parameters" command and the header's randomize button).
void randomize_all_parameters(::graph::Graph_Context* graph);

// The editor's kind-4 request for Camera nodes applied to the project: the camera transition stops and the
// chosen node (none: the default camera) becomes current. Other requests are left alone.
void apply_current_camera_request(Project* project, const qui::graph::Graph_Editor_Context& context);

// The editor's kind-1 request ("export-selected", "export-all", and the parameter panel's Export button
// through the former): every listed node starts its export as its own Export button would; a node
// already exporting is left to finish. Other requests are left alone.
void apply_export_request(const qui::graph::Graph_Editor_Context& context);

}  // namespace relvyn::ui_graph

namespace relvyn {

// The graph editor's selected node ids (kept between frames), which the node details panel reads.
std::vector<u64>& graph_selected_node_ids();

// The graph panel's search text, kept for the application's lifetime.
std::string& graph_search_text();

}  // namespace relvyn
