#pragma once
// The tiling of the main window's large panels: a fixed table of 64 five-byte node slots (slot 0 unused)
// forming a tree of horizontal and vertical splits whose leaves are panels; the per-frame layout walk, and
// the drag step that moves a panel onto another's nearest edge. The first 321 bytes (root, then the slots)
// are stored as they are in settings and layout presets.
#include <array>
#include <optional>
#include <span>
#include <unordered_map>

#include "core/half.h"
#include "core/types.h"
#include "qui/context.h"
#include "qui/layout.h"

namespace qui::panel_tree {

using Handle = u8;
using Id = u32;

inline constexpr i32 node_count = 64;
inline constexpr usize persistent_size = 1 + 5 * node_count;  // 321

enum class Node_Tag : u8 { Empty = 0, Horizontal_Split = 1, Vertical_Split = 2, Leaf = 3 };

// Bytes 0-3 the payload (a split: first child, second child, little-endian half fraction; a leaf: its id,
// little-endian), byte 4 the tag.
struct Node {
    std::array<u8, 4> payload{};
    Node_Tag tag = Node_Tag::Empty;
    friend bool operator==(const Node&, const Node&) = default;
};
static_assert(sizeof(Node) == 5 && alignof(Node) == 1);

struct Split_View {
    Handle first = 0, second = 0;
    core::f16 split{};
};
Split_View split_of(const Node& n);
Node make_split(Node_Tag tag, Handle first, Handle second, core::f16 split);
Id leaf_id(const Node& n);
Node make_leaf(Id id);

struct Panel_Tree {
    Handle root = 0;
    std::array<Node, node_count> nodes{};
    Handle dragging = 0;
    Handle hovered = 0;
    std::unordered_map<Handle, Rect> rects;
    std::unordered_map<Id, Handle> handles;
};

// The 32-bit FNV-1 hash of a panel's name.
Id panel_id(std::string_view name);

// Sides: 0 left, 1 top, 2 right, 3 bottom.
void split_node(Panel_Tree& tree, Handle leaf, i32 side, Id id);
Handle find_parent_node(const Panel_Tree& tree, Handle from, Handle child);
i32 nearest_panel_edge(Rect rect, i32 px, i32 py);
void process_node(Context& ctx, Panel_Tree& tree, Handle h);
void layout_panel_tree(Context& ctx, Panel_Tree& tree);
void remove_leaf(Panel_Tree& tree, Handle leaf);
// The drop moves the dragged leaf only when the new leaf could be placed (two free slots); a dragged slot
// that holds no leaf ends the drag without a change.
void update_panel_drag(Context& ctx, Panel_Tree& tree);

// The persistent 321 bytes, written field by field.
std::array<u8, persistent_size> panel_tree_to_bytes(const Panel_Tree& tree);
// The tree stored in the bytes when they describe a sound tree: every tag 0 to 3, slot 0 empty, and from the
// root a tree of splits with two distinct children and fractions in [0, 1] down to leaves of distinct ids,
// no slot reached twice. Slots the root does not reach are kept as they are. Otherwise the reason is
// logged and nothing is returned (the caller keeps its default tree).
std::optional<Panel_Tree> panel_tree_from_bytes(std::span<const u8> bytes);
// The same check over a tree in memory.
bool panel_tree_is_valid(const Panel_Tree& tree, const char** reason = nullptr);

}  // namespace qui::panel_tree
