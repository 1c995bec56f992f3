// The panel tree: node table, split and removal, layout walk, drag and drop, and the stored bytes.
#include "qui/panel_tree/panel_tree.h"

#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "qui/draw.h"
#include "qui/split.h"
#include "qui/style.h"

namespace qui::panel_tree {

Split_View split_of(const Node& n) {
    return {n.payload[0], n.payload[1], core::f16{u16(n.payload[2] | (u16(n.payload[3]) << 8))}};
}

Node make_split(Node_Tag tag, Handle first, Handle second, core::f16 split) {
    Node n;
    n.tag = tag;
    n.payload = {first, second, u8(split.bits & 0xff), u8(split.bits >> 8)};
    return n;
}

Id leaf_id(const Node& n) {
    return Id(n.payload[0]) | (Id(n.payload[1]) << 8) | (Id(n.payload[2]) << 16) | (Id(n.payload[3]) << 24);
}

Node make_leaf(Id id) {
    Node n;
    n.tag = Node_Tag::Leaf;
    n.payload = {u8(id), u8(id >> 8), u8(id >> 16), u8(id >> 24)};
    return n;
}

Id panel_id(std::string_view name) {
    u32 h = 2166136261u;
    for (char c : name) {
        h *= 16777619u;
        h ^= u8(c);
    }
    return h;
}

namespace {

bool is_split(const Node& n) { return n.tag == Node_Tag::Horizontal_Split || n.tag == Node_Tag::Vertical_Split; }

// The first free slot from 1 on after `after`; 0 when none (slot 0 is never handed out).
Handle free_slot(const Panel_Tree& tree, Handle after) {
    for (i32 i = std::max<i32>(1, after + 1); i < node_count; ++i)
        if (tree.nodes[usize(i)].tag == Node_Tag::Empty) return Handle(i);
    return 0;
}

Color scaled_alpha(Color c, f64 f) {
    c.a = u8(std::trunc(f64(c.a) * f));
    return c;
}

}  // namespace

void split_node(Panel_Tree& tree, Handle h, i32 side, Id id) {
    // Both slots must be free before anything changes; a full table leaves the tree as it is.
    const Handle b = free_slot(tree, 0);
    const Handle j = b ? free_slot(tree, b) : 0;
    if (b == 0 || j == 0 || h == 0 || h >= node_count || side < 0 || side > 3) return;
    tree.nodes[b] = make_leaf(id);
    const core::f16 half{0x3800};
    switch (side) {
        case 0: tree.nodes[j] = make_split(Node_Tag::Horizontal_Split, b, j, half); break;
        case 1: tree.nodes[j] = make_split(Node_Tag::Vertical_Split, b, j, half); break;
        case 2: tree.nodes[j] = make_split(Node_Tag::Horizontal_Split, j, b, half); break;
        default: tree.nodes[j] = make_split(Node_Tag::Vertical_Split, j, b, half); break;
    }
    // The split takes h's place, so whatever pointed to h now points to the split; the old leaf moves to j,
    // which the split already names as its other child.
    std::swap(tree.nodes[h], tree.nodes[j]);
}

Handle find_parent_node(const Panel_Tree& tree, Handle from, Handle child) {
    if (from >= node_count) return 0;
    const Node& n = tree.nodes[from];
    if (!is_split(n)) return 0;
    const Split_View s = split_of(n);
    if (s.first == child || s.second == child) return from;
    if (Handle r = find_parent_node(tree, s.first, child)) return r;
    return find_parent_node(tree, s.second, child);
}

i32 nearest_panel_edge(Rect r, i32 px, i32 py) {
    // Stable order top, bottom, left, right on equal distances.
    struct Entry {
        i64 dist;
        i32 side;
    };
    const std::array<Entry, 4> e{{{std::abs(i64(r.y) - py), 1},
                                  {std::abs(i64(r.y) + r.h - py), 3},
                                  {std::abs(i64(r.x) - px), 0},
                                  {std::abs(i64(r.x) + r.w - px), 2}}};
    Entry best = e[0];
    for (const Entry& x : e)
        if (x.dist < best.dist) best = x;
    return best.side;
}

void process_node(Context& ctx, Panel_Tree& tree, Handle h) {
    const u64 value = h;
    push_id_raw(ctx, get_id_bytes(ctx, &value, sizeof value));
    const Node n = h < node_count ? tree.nodes[h] : Node{};
    if (n.tag == Node_Tag::Leaf) {
        const Rect cell = layout_next(ctx);
        tree.handles[leaf_id(n)] = h;
        tree.rects[h] = cell;
        if (mouse_over(ctx, cell)) tree.hovered = h;
    } else if (is_split(n)) {
        const Split_View s = split_of(n);
        f64 v = core::f16_to_f64(s.split);
        draggable(ctx, "", false, &v, n.tag == Node_Tag::Vertical_Split, 0.5);
        tree.nodes[h] = make_split(n.tag, s.first, s.second, core::f32_to_f16(f32(v)));
        process_node(ctx, tree, s.first);
        process_node(ctx, tree, s.second);
    }
    pop_id(ctx);
}

void layout_panel_tree(Context& ctx, Panel_Tree& tree) {
    tree.hovered = 0;
    tree.rects.clear();
    tree.handles.clear();
    process_node(ctx, tree, tree.root);
}

void remove_leaf(Panel_Tree& tree, Handle d) {
    const Handle p = find_parent_node(tree, tree.root, d);
    if (p == 0) return;  // a leaf without a parent (the root) stays
    const Split_View sv = split_of(tree.nodes[p]);
    const Handle s = sv.first == d ? sv.second : sv.first;
    tree.nodes[p] = tree.nodes[s];
    tree.nodes[d] = Node{};
    tree.nodes[s] = Node{};
}

void update_panel_drag(Context& ctx, Panel_Tree& tree) {
    if (tree.dragging == 0) return;
    // A dragged slot that holds no leaf (the tree was replaced under the drag) ends the drag unchanged.
    if (tree.dragging >= node_count || tree.nodes[tree.dragging].tag != Node_Tag::Leaf) {
        tree.dragging = 0;
        return;
    }
    const Id i = leaf_id(tree.nodes[tree.dragging]);
    const Int2 mp = ctx.io.mouse_pos;
    const bool other = tree.hovered != 0 && tree.hovered != tree.dragging && tree.rects.contains(tree.hovered);
    if (ctx.io.mouse_down != Mouse_Buttons{Mouse_Button::Left}) {
        // The old leaf goes only once its new leaf is placed: without two free slots nothing moves.
        const Handle b = free_slot(tree, 0);
        if (other && b != 0 && free_slot(tree, b) != 0) {
            const i32 side = nearest_panel_edge(tree.rects[tree.hovered], mp[0], mp[1]);
            split_node(tree, tree.hovered, side, i);
            remove_leaf(tree, tree.dragging);
        }
        tree.dragging = 0;
        return;
    }
    if (auto it = tree.rects.find(tree.dragging); it != tree.rects.end())
        draw_rect(ctx, it->second, scaled_alpha(ctx.style.color(Color_Id::Background4), 0.6));
    if (other) {
        const Rect r = tree.rects[tree.hovered];
        const i32 side = nearest_panel_edge(r, mp[0], mp[1]);
        const i32 dv = ctx.style.size(Size_Id::Divider);
        Rect half = r, bar = r;
        switch (side) {
            case 0: half.w = r.w / 2; bar.w = dv; break;
            case 1: half.h = r.h / 2; bar.h = dv; break;
            case 2: half.w = r.w / 2; half.x = r.x + r.w / 2; bar.x = r.x + r.w - dv; bar.w = dv; break;
            default: half.h = r.h / 2; half.y = r.y + r.h / 2; bar.y = r.y + r.h - dv; bar.h = dv; break;
        }
        draw_rect(ctx, half, scaled_alpha(ctx.style.color(Color_Id::Accent), 0.2));
        draw_rect(ctx, bar, ctx.style.color(Color_Id::Accent));
    }
}

std::array<u8, persistent_size> panel_tree_to_bytes(const Panel_Tree& tree) {
    std::array<u8, persistent_size> out{};
    out[0] = tree.root;
    for (usize i = 0; i < usize(node_count); ++i) {
        for (usize k = 0; k < 4; ++k) out[1 + i * 5 + k] = tree.nodes[i].payload[k];
        out[1 + i * 5 + 4] = u8(tree.nodes[i].tag);
    }
    return out;
}

namespace {
// Marks the slots reached from h; false on a handle out of range, an empty slot, a slot reached twice or a
// split whose children are not two distinct non-zero handles.
bool reach(const Panel_Tree& t, Handle h, std::array<bool, node_count>& seen, const char** why) {
    if (h == 0 || h >= node_count) return *why = "a handle out of range", false;
    if (seen[h]) return *why = "a slot reached twice", false;
    seen[h] = true;
    const Node& n = t.nodes[h];
    if (n.tag == Node_Tag::Leaf) return true;
    if (!is_split(n)) return *why = "a reference to an empty slot", false;
    const Split_View s = split_of(n);
    if (s.first == s.second) return *why = "a split with equal children", false;
    const f32 f = core::f16_to_f32(s.split);
    if (!std::isfinite(f) || f < 0.f || f > 1.f) return *why = "a fraction outside [0, 1]", false;
    return reach(t, s.first, seen, why) && reach(t, s.second, seen, why);
}
}  // namespace

bool panel_tree_is_valid(const Panel_Tree& t, const char** reason) {
    const char* why = "";
    bool ok = true;
    std::array<bool, node_count> seen{};
    for (const Node& n : t.nodes)
        if (u8(n.tag) > 3) ok = false, why = "a tag above 3";
    if (ok && t.nodes[0].tag != Node_Tag::Empty) ok = false, why = "slot 0 in use";
    if (ok) ok = reach(t, t.root, seen, &why);
    // Slots the root does not reach are kept as they are (layouts hold such slots); only the reachable
    // leaves must name distinct panels.
    if (ok) {
        std::array<Id, node_count> ids{};
        usize count = 0;
        for (i32 i = 1; i < node_count; ++i)
            if (seen[usize(i)] && t.nodes[usize(i)].tag == Node_Tag::Leaf) ids[count++] = leaf_id(t.nodes[usize(i)]);
        std::sort(ids.begin(), ids.begin() + i64(count));
        if (std::adjacent_find(ids.begin(), ids.begin() + i64(count)) != ids.begin() + i64(count))
            ok = false, why = "two leaves with the same id";
    }
    if (reason) *reason = why;
    return ok;
}

std::optional<Panel_Tree> panel_tree_from_bytes(std::span<const u8> bytes) {
    if (bytes.size() != persistent_size) {
        core::log_error("panel layout refused: {} bytes instead of {}", bytes.size(), persistent_size);
        return std::nullopt;
    }
    Panel_Tree t;
    t.root = bytes[0];
    for (usize i = 0; i < usize(node_count); ++i) {
        for (usize k = 0; k < 4; ++k) t.nodes[i].payload[k] = bytes[1 + i * 5 + k];
        t.nodes[i].tag = Node_Tag(bytes[1 + i * 5 + 4]);
    }
    const char* why = nullptr;
    if (!panel_tree_is_valid(t, &why)) {
        core::log_error("panel layout refused: {}", why);
        return std::nullopt;
    }
    return t;
}

}  // namespace qui::panel_tree
