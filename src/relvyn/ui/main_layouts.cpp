// The panel layouts: the default tree, the stored and loaded forms, the layout slots and the presets' names.
#include <algorithm>
#include <cstring>

#include "core/base64.h"
#include "core/log.h"
#include "relvyn/app/loop.h"
#include "relvyn/ui/main.h"

namespace relvyn {

namespace pt = qui::panel_tree;

namespace {

// The tree's persistent bytes into the live layout the settings file reads and writes.
void sync_live_layout(App& app) {
    // The live layout is a separate copy, so whatever changes app.panel_tree has to call this
    // afterwards, or the settings file keeps the previous arrangement.
    const auto bytes = pt::panel_tree_to_bytes(app.panel_tree);
    std::copy(bytes.begin(), bytes.end(), app.live_layout.begin());
}

// Depth-first search for a leaf with the given id. Handle 0 means no node, and the range test has
// to come before the handle is used as an index.
bool reaches(const Panel_Tree& t, pt::Handle h, pt::Id id, i32 depth) {
    // A sound tree has at most 63 levels; the bound also keeps a damaged one from recursing forever.
    if (h == 0 || h >= pt::node_count || depth > pt::node_count) return false;
    const pt::Node& n = t.nodes[h];
    if (n.tag == pt::Node_Tag::Leaf) return pt::leaf_id(n) == id;
    // An empty node or an unknown tag ends this branch as "not found".
    if (n.tag != pt::Node_Tag::Horizontal_Split && n.tag != pt::Node_Tag::Vertical_Split) return false;
    const pt::Split_View s = pt::split_of(n);
    return reaches(t, s.first, id, depth + 1) || reaches(t, s.second, id, depth + 1);
}

}  // namespace

void build_default_panel_layout(Panel_Tree& tree, bool show_timeline) {
    tree = Panel_Tree();
    // Nodes start at index 1 because handle 0 stands for "none".
    tree.nodes[1] = pt::make_leaf(pt::panel_id(PANEL_VIEWPORT));
    tree.root = 1;
    // Side 2 puts the new leaf at the right and side 3 below. After this split the root's first
    // child is the viewport and its second the graph, which the next two splits rely on.
    pt::split_node(tree, tree.root, 2, pt::panel_id(PANEL_GRAPH));
    if (show_timeline) pt::split_node(tree, pt::split_of(tree.nodes[tree.root]).first, 3, pt::panel_id(PANEL_TIMELINE));
    pt::split_node(tree, pt::split_of(tree.nodes[tree.root]).second, 3, pt::panel_id(PANEL_PARAMETERS));
}

void init_default_panel_layout() {
    App& app = application();
    build_default_panel_layout(app.panel_tree, app.settings.show_timeline);
    sync_live_layout(app);
}

std::string panel_layout_text(const Panel_Tree& tree) {
    const auto bytes = pt::panel_tree_to_bytes(tree);
    Panel_Layout blob{};
    std::copy(bytes.begin(), bytes.end(), blob.begin());
    return encode_panel_layout(blob);
}

bool load_panel_layout_text(Panel_Tree& tree, std::string_view text, bool show_timeline) {
    // Done before any return, so a drag cannot outlive the tree it began in, whether the text is
    // accepted or refused.
    tree.dragging = 0;
    const char* refused = nullptr;
    core::Base64_Decoded decoded;
    if (text.empty()) {
        refused = "the text is empty";
    } else if (!(decoded = core::base64_decode(text))) {
        refused = "the text is not base64";
    } else {
        Panel_Layout blob{};
        // Short data leaves the rest of the blob zero, which restores the zero bytes cut off when
        // the text was stored; the minimum keeps longer data from running past the blob.
        std::memcpy(blob.data(), decoded.bytes.data(), std::min(decoded.bytes.size(), blob.size()));
        if (std::optional<Panel_Tree> loaded = pt::panel_tree_from_bytes(blob)) {
            tree.root = loaded->root;
            tree.nodes = loaded->nodes;
            return true;
        }
        refused = "the bytes are not a sound panel tree";
    }
    core::log_error("panel layout refused ({}); the default layout is used", refused);
    build_default_panel_layout(tree, show_timeline);
    return false;
}

void ui_switch_layout(i64 index) {
    App& app = application();
    Application_Settings& s = app.settings;
    // Must come before the index changes, or the current arrangement would land in the target
    // slot. Switching from 0 to 2 writes slot 0, sets the index to 2, then loads slot 2.
    s.layouts[layout_slot(s.layout_index)] = panel_layout_text(app.panel_tree);
    s.layout_index = i64(layout_slot(index));
    const std::string& text = s.layouts[usize(s.layout_index)];
    // An unused slot is normal, so it gets the default tree directly, without the error that
    // load_panel_layout_text logs for empty text.
    if (!text.empty()) {
        load_panel_layout_text(app.panel_tree, text, s.show_timeline);
    } else {
        build_default_panel_layout(app.panel_tree, s.show_timeline);
    }
    sync_live_layout(app);
}

// The match is on the exact text, so any change to the stored bytes, even one split moved
// slightly, gives "Custom".
std::string_view panel_layout_name(const Panel_Tree& tree) {
    const std::string text = panel_layout_text(tree);
    for (const Panel_Layout_Preset& p : PANEL_LAYOUT_PRESETS)
        if (p.text == text) return p.name;
    return "Custom";
}

bool panel_tree_has_panel(const Panel_Tree& tree, std::string_view name) {
    return reaches(tree, tree.root, pt::panel_id(name), 0);
}

}  // namespace relvyn
