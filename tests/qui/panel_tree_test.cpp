// The panel tree: the stored bytes after splits and drops, the leaf rects, the drag feedback, and the
// loader that refuses unsound bytes.
#include <gtest/gtest.h>

#include <vector>

#include "qui/panel_tree/panel_tree.h"
#include "qui/style.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using namespace qui::panel_tree;
using renderer::Prim_Kind;
using test_support::Ui_Harness;

constexpr Id A = 0x11223344, B = 0xAABBCCDD, C = 0x01020304, D = 0x0A0B0C0D;

// One expected slot: its tag and four payload bytes.
struct Slot {
    i32 index;
    u8 tag;
    std::array<u8, 4> payload;
};

std::array<u8, 4> leaf_bytes(Id id) { return {u8(id), u8(id >> 8), u8(id >> 16), u8(id >> 24)}; }

void expect_bytes(const Panel_Tree& t, u8 root, std::initializer_list<Slot> slots) {
    std::array<u8, persistent_size> want{};
    want[0] = root;
    for (const Slot& s : slots) {
        for (usize k = 0; k < 4; ++k) want[1 + usize(s.index) * 5 + k] = s.payload[k];
        want[1 + usize(s.index) * 5 + 4] = s.tag;
    }
    const auto got = panel_tree_to_bytes(t);
    for (usize i = 0; i < persistent_size; ++i) EXPECT_EQ(got[i], want[i]) << "byte " << i;
}

Panel_Tree single(Id id) {
    Panel_Tree t;
    t.root = 1;
    t.nodes[1] = make_leaf(id);
    return t;
}

// A frame that lays the tree out over the whole window and then runs the drag step.
void tree_frame(Ui_Harness& ui, Panel_Tree& t) {
    ui.frame([&](Context& c) {
        layout_panel_tree(c, t);
        update_panel_drag(c, t);
    });
}

TEST(PanelTree, SplitAndDropBytes) {
    Panel_Tree t = single(A);
    split_node(t, 1, 2, B);
    expect_bytes(t, 1, {{1, 1, {3, 2, 0x00, 0x38}}, {2, 3, leaf_bytes(B)}, {3, 3, leaf_bytes(A)}});

    // Drag A (slot 3) onto the left edge of B (slot 2) and release.
    Ui_Harness ui({1000, 600});
    ui.window_rect = {0, 0, 1000, 600};
    ui.move(510, 300);
    tree_frame(ui, t);
    tree_frame(ui, t);
    EXPECT_EQ(t.hovered, 2);
    EXPECT_EQ(t.rects[3], (Rect{0, 0, 499, 600}));
    EXPECT_EQ(t.rects[2], (Rect{500, 0, 500, 600}));
    ui.press();
    t.dragging = 3;
    tree_frame(ui, t);
    tree_frame(ui, t);  // held: nothing changes
    expect_bytes(t, 1, {{1, 1, {3, 2, 0x00, 0x38}}, {2, 3, leaf_bytes(B)}, {3, 3, leaf_bytes(A)}});
    // Feedback: the dragged panel dimmed, the left half of B and the bar on its left edge.
    const Color bg = ui.ctx().style.color(Color_Id::Background4), accent = ui.ctx().style.color(Color_Id::Accent);
    struct Want {
        Rect r;
        Color c;
    };
    const Want wants[] = {{{0, 0, 499, 600}, {bg.r, bg.g, bg.b, u8(bg.a * 6 / 10)}},
                          {{500, 0, 250, 600}, {accent.r, accent.g, accent.b, u8(accent.a / 5)}},
                          {{500, 0, 1, 600}, accent}};
    const auto prims = ui.decode().primitives;
    for (const Want& w : wants) {
        bool found = false;
        for (const auto& p : prims)
            if (p.kind == Prim_Kind::Rect && p.color == w.c && p.x == f32(w.r.x) && p.y == f32(w.r.y) &&
                p.w == f32(w.r.w) && p.h == f32(w.r.h))
                found = true;
        EXPECT_TRUE(found) << w.r.x << "," << w.r.y << " " << w.r.w << "x" << w.r.h;
    }
    ui.release();
    tree_frame(ui, t);
    EXPECT_EQ(t.dragging, 0);
    expect_bytes(t, 1, {{1, 1, {4, 5, 0x00, 0x38}}, {4, 3, leaf_bytes(A)}, {5, 3, leaf_bytes(B)}});

    // A longer sequence: C below B, D above A.
    split_node(t, 5, 3, C);  // leaf C in 2, split in 3, swapped with 5
    split_node(t, 4, 1, D);  // leaf D in 6, split in 7, swapped with 4
    expect_bytes(t, 1,
                 {{1, 1, {4, 5, 0x00, 0x38}},
                  {2, 3, leaf_bytes(C)},
                  {3, 3, leaf_bytes(B)},
                  {4, 2, {6, 7, 0x00, 0x38}},
                  {5, 2, {3, 2, 0x00, 0x38}},
                  {6, 3, leaf_bytes(D)},
                  {7, 3, leaf_bytes(A)}});
    tree_frame(ui, t);
    EXPECT_EQ(t.rects[t.handles[D]], (Rect{0, 0, 499, 299}));
    EXPECT_EQ(t.rects[t.handles[A]], (Rect{0, 300, 499, 300}));
    EXPECT_EQ(t.rects[t.handles[B]], (Rect{500, 0, 500, 299}));
    EXPECT_EQ(t.rects[t.handles[C]], (Rect{500, 300, 500, 300}));
    EXPECT_EQ(t.handles.size(), 4u);

    // Drop D onto the bottom edge of C: C's slot 2 becomes a split (C moved to 9, the new D leaf in 8), and
    // D's old parent (slot 4) is replaced by A.
    ui.move(700, 590);
    tree_frame(ui, t);
    ui.press();
    t.dragging = 6;
    tree_frame(ui, t);
    ui.release();
    tree_frame(ui, t);
    expect_bytes(t, 1,
                 {{1, 1, {4, 5, 0x00, 0x38}},
                  {2, 2, {9, 8, 0x00, 0x38}},
                  {3, 3, leaf_bytes(B)},
                  {4, 3, leaf_bytes(A)},
                  {5, 2, {3, 2, 0x00, 0x38}},
                  {8, 3, leaf_bytes(D)},
                  {9, 3, leaf_bytes(C)}});
    EXPECT_TRUE(panel_tree_is_valid(t));
}

TEST(PanelTree, NearestEdgeAndFractionRounding) {
    const Rect r{100, 100, 200, 100};
    struct Case {
        i32 px, py, side;
    };
    for (Case k : {Case{110, 110, 1}, Case{105, 105, 1}, Case{101, 150, 0}, Case{299, 150, 2}, Case{200, 199, 3},
                   Case{60, 150, 0}, Case{330, 150, 2}, Case{50, 150, 1}, Case{400, 150, 1}, Case{200, 20, 1}, Case{150, 150, 1}}) {
        EXPECT_EQ(nearest_panel_edge(r, k.px, k.py), k.side) << k.px << "," << k.py;
    }
    // 0.3 is stored as 0xCD 0x34 and reads back as 0.300048828125.
    const core::f16 h = core::f32_to_f16(f32(0.3));
    EXPECT_EQ(h.bits, 0x34CD);
    EXPECT_EQ(core::f16_to_f64(h), 0.300048828125);
}

TEST(PanelTree, FullTableAndRootRemovalChangeNothing) {
    Panel_Tree t = single(A);
    // Fill every slot but one.
    for (i32 i = 2; i < node_count; ++i) t.nodes[usize(i)] = make_leaf(Id(i));
    const auto before = panel_tree_to_bytes(t);
    split_node(t, 1, 0, B);  // no free slot: nothing changes
    EXPECT_EQ(panel_tree_to_bytes(t), before);
    t.nodes[63] = Node{};
    const auto one_free = panel_tree_to_bytes(t);
    split_node(t, 1, 0, B);  // one free slot: still nothing, and slot 0 is never handed out
    EXPECT_EQ(panel_tree_to_bytes(t), one_free);
    EXPECT_EQ(t.nodes[1], make_leaf(A));
    EXPECT_EQ(t.nodes[0], Node{});
    Panel_Tree s = single(A);
    remove_leaf(s, 1);
    EXPECT_EQ(s.nodes[1], make_leaf(A));
    EXPECT_EQ(s.root, 1);
}

// A drop that cannot place its new leaf (fewer than two free slots) leaves the tree as it was: the dragged
// panel is not taken away. A dragged slot that holds no leaf ends the drag without a change.
TEST(PanelTree, DropWithoutRoomAndDraggedSplitChangeNothing) {
    Panel_Tree t = single(A);
    split_node(t, 1, 2, B);  // 1 split {3 A, 2 B}
    for (i32 i = 4; i < node_count; ++i) t.nodes[usize(i)] = make_leaf(Id(1000 + i));  // unreachable fillers
    t.nodes[63] = Node{};  // one free slot only
    const auto before = panel_tree_to_bytes(t);
    Ui_Harness ui({1000, 600});
    ui.window_rect = {0, 0, 1000, 600};
    ui.move(510, 300);
    tree_frame(ui, t);
    ui.press();
    t.dragging = 3;
    tree_frame(ui, t);
    ui.release();
    tree_frame(ui, t);
    EXPECT_EQ(t.dragging, 0);
    EXPECT_EQ(panel_tree_to_bytes(t), before);

    // The root split as the dragged slot: the drag ends, nothing moves, nothing is reported.
    ui.press();
    t.dragging = 1;
    tree_frame(ui, t);
    EXPECT_EQ(t.dragging, 0);
    EXPECT_EQ(panel_tree_to_bytes(t), before);
    t.dragging = 63;  // an empty slot
    tree_frame(ui, t);
    EXPECT_EQ(t.dragging, 0);
    EXPECT_TRUE(ui.assertions.empty());
    ui.release();
}

TEST(PanelTree, LoaderRefusesUnsoundBytes) {
    Panel_Tree good = single(A);
    split_node(good, 1, 2, B);
    split_node(good, 2, 3, C);
    const auto ok = panel_tree_to_bytes(good);
    auto loaded = panel_tree_from_bytes(ok);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(panel_tree_to_bytes(*loaded), ok);

    auto with = [&](auto change) {
        auto b = ok;
        change(b);
        return panel_tree_from_bytes(b).has_value();
    };
    auto tag = [](usize slot) { return 1 + slot * 5 + 4; };
    auto pay = [](usize slot, usize k) { return 1 + slot * 5 + k; };
    EXPECT_FALSE(with([&](auto& b) { b[0] = 200; }));                       // root past the table
    EXPECT_FALSE(with([&](auto& b) { b[0] = 0; }));                         // no root
    EXPECT_FALSE(with([&](auto& b) { b[pay(1, 0)] = 64; }));                // child handle past the table
    EXPECT_FALSE(with([&](auto& b) { b[pay(1, 0)] = 255; }));
    EXPECT_FALSE(with([&](auto& b) { b[tag(9)] = 4; }));                    // unknown tag
    EXPECT_FALSE(with([&](auto& b) { b[tag(0)] = 3; }));                    // slot 0 used
    EXPECT_FALSE(with([&](auto& b) { b[pay(1, 1)] = b[pay(1, 0)]; }));      // equal children
    EXPECT_FALSE(with([&](auto& b) { b[pay(1, 1)] = 0; }));                 // zero child
    EXPECT_FALSE(with([&](auto& b) { b[pay(1, 1)] = 1; }));                 // cycle through the root
    EXPECT_FALSE(with([&](auto& b) { b[pay(1, 1)] = 9; }));                 // empty child slot
    // Slots the root does not reach are kept, even a leaf naming a panel of the tree; a bad tag is
    // refused wherever it is.
    EXPECT_TRUE(with([&](auto& b) { b[tag(20)] = 3; }));                    // a leaf nobody reaches
    EXPECT_TRUE(with([&](auto& b) {
        b[tag(20)] = 3;
        for (usize k = 0; k < 4; ++k) b[pay(20, k)] = u8(A >> (8 * k));
    }));
    EXPECT_FALSE(with([&](auto& b) { b[tag(40)] = 4; }));
    EXPECT_FALSE(with([&](auto& b) {                                        // duplicate leaf id
        for (usize i = 1; i < 64; ++i)
            if (b[tag(i)] == 3) {
                for (usize k = 0; k < 4; ++k) b[pay(i, k)] = u8(A >> (8 * k));
            }
    }));
    EXPECT_FALSE(with([&](auto& b) { b[pay(1, 3)] = 0x7C; b[pay(1, 2)] = 0x01; }));  // NaN fraction
    EXPECT_FALSE(with([&](auto& b) { b[pay(1, 3)] = 0x7C; b[pay(1, 2)] = 0x00; }));  // infinite
    EXPECT_FALSE(with([&](auto& b) { b[pay(1, 3)] = 0x3C; b[pay(1, 2)] = 0x01; }));  // just above 1
    EXPECT_FALSE(with([&](auto& b) { b[pay(1, 3)] = 0xB8; }));                       // negative
    EXPECT_TRUE(with([&](auto& b) { b[pay(1, 3)] = 0x3C; b[pay(1, 2)] = 0x00; }));   // exactly 1
    EXPECT_FALSE(panel_tree_from_bytes(std::span<const u8>(ok.data(), 320)).has_value());
}

}  // namespace
