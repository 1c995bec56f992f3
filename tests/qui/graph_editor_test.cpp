// The graph editor's toolkit side through the headless harness: item rectangles (nodes of several pin
// layouts, toggles, overridden parameter labels, three zooms, negative and damaged positions, groups and
// notes), the comment window's place, the selection queries, copy and paste through a fake system
// clipboard (links inside kept, outside dropped, new ids, malformed payloads), the canvas view's zoom
// about a point, and the pointer upkeep when the graph changes under the editor.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "graph/graph_fixture.h"
#include "qse/qse.h"
#include "qui/clipboard.h"
#include "qui/graph/editor.h"
#include "qui/renderer/font.h"
#include "qui/style.h"
#include "qui/window.h"
#include "support/reusing_allocator.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using namespace qui::graph;
namespace g = ::graph;
using graph_test::pin;
using graph_test::simple_info;
using test_support::Ui_Harness;

// The four node records hold the same single member and differ only in type. SetUp registers each
// with its own Node_Info, so the type given to add<T>() is what picks a node's pins, label and
// toggle.
struct Node_Plain {
    g::Node node;
};
CORE_RECORD(Node_Plain, node);
struct Node_Three {
    g::Node node;
};
CORE_RECORD(Node_Three, node);
struct Node_Toggle {
    g::Node node;
};
CORE_RECORD(Node_Toggle, node);
struct Node_Wide {
    g::Node node;
};
CORE_RECORD(Node_Wide, node);

// Stands for the system clipboard as one string. Tests reach the text directly as well, either to
// read what a copy wrote or to plant text that no copy of the editor's would produce.
struct Fake_Clipboard {
    std::string text;
};

// Holds one graph, the editor state that points at it and the style of the last rebuild. A test
// that replaces the graph has to store the new one both here and in the state, because TearDown
// frees whatever this member names.
class Graph_Editor : public graph_test::Graph_Test {
protected:
    // The base runs first because the registrations write into its registry. All four types are
    // registered before the graph is created over that registry and before a test makes its first
    // node.
    void SetUp() override {
        Graph_Test::SetUp();
        ASSERT_TRUE(g::registry_add_node<Node_Plain>(&registry, keep(simple_info("Plain", "", {}, {}))));
        ASSERT_TRUE(g::registry_add_node<Node_Three>(
            &registry, keep(simple_info("Three", "", {pin("A"), pin("B"), pin("C")}, {pin("Out")}))));
        g::Node_Info toggle = simple_info("Toggle", "", {}, {});
        toggle.base.toggleable = true;
        ASSERT_TRUE(g::registry_add_node<Node_Toggle>(&registry, keep(std::move(toggle))));
        ASSERT_TRUE(g::registry_add_node<Node_Wide>(
            &registry, keep(simple_info("Wide", "", {pin("A rather long input label here")},
                                        {pin("An equally long output label there")}))));
        graph = g::new_context(&registry);
        Io& io = ui.ctx().io;
        // The callbacks capture nothing and find the board through this pointer, so every copy and
        // paste that goes through the harness ends up in this fixture's own string.
        io.udata = &board;
        io.set_clipboard = [](void* u, std::string_view t) { static_cast<Fake_Clipboard*>(u)->text = std::string(t); };
        io.get_clipboard = [](void* u) { return static_cast<Fake_Clipboard*>(u)->text; };
        // The state is looked up once, inside a frame, and the pointer is then used in all later
        // frames of the test. The context owns the state, so TearDown does not free it.
        ui.frame([&](Context& ctx) { state = get_graph_editor_state(ctx); });
        state->graph = graph;
    }
    // The graph goes before the base is torn down, since it was created over the base's registry.
    void TearDown() override {
        g::delete_context(graph);
        Graph_Test::TearDown();
    }

    // Puts a new node into the graph without touching the selection. The selection and copy tests
    // depend on that, as they compare the selected items with exactly those they selected
    // themselves.
    template <class T>
    g::Node* add(std::array<f64, 2> pos = {}) {
        g::Node* n = graph_test::as_node(make<T>());
        release(n);
        n->pos = pos;
        g::add_node_without_selecting(graph, n);
        return n;
    }

    // Rebuilds the cache inside a layout whose body starts at the origin, at the zoom, with the canvas's
    // scaled style as the frame has it.
    void rebuild(f64 zoom, Int2 origin = {40, 30}) {
        // The order inside the frame matters: zoom and view scale are stored first, then the style
        // is scaled, the rects are measured, and the style and layout are undone in reverse. The
        // view scale is read from the style while it is still unscaled.
        ui.frame([&](Context& ctx) {
            state->zoom = zoom;
            state->view_scale = zoom * ctx.style.scale;
            // With the default origin an item at graph position (0, 0) gets its rect at (40, 30),
            // which is where the 40 and 30 in the expected values come from.
            push_layout(ctx, {origin[0], origin[1], 600, 400}, {0, 0});
            scale_canvas_style(ctx, *state);
            update_rects_cache(ctx, *state, graph);
            // Copied while the canvas scale is still applied. A copy made after the restore would
            // give the sizes of zoom 1 and the expectations at other zooms would not match.
            sizes = ctx.style;
            restore_canvas_style(ctx, *state);
            pop_layout(ctx);
        });
    }

    // Measures with the font of the last rebuild, so it gives a meaningful width only after
    // rebuild() has run at the zoom in question. An absent font or an empty text counts as width
    // 0.
    i32 small_width(std::string_view text) {
        renderer::Font* f = sizes.font(Font_Id::Font_Small);
        return f && !text.empty() ? renderer::text_width(text, *f) : 0;
    }

    Ui_Harness ui;
    Fake_Clipboard board;
    g::Graph_Context* graph = nullptr;
    Graph_Editor_State* state = nullptr;
    Style sizes;  // the style the last rebuild measured with
};

// ---- Item rectangles -----------------------------------------------------------------------------------

TEST_F(Graph_Editor, NodeRectsFollowTheLayoutAtEveryZoom) {
    g::Node* plain = add<Node_Plain>({10, 20});
    // The fractions make truncation visible at each zoom. At 0.2, x is -0.12 and becomes 0, and y
    // is -10.1 and becomes -10; at 2.0, x is -1.2 and becomes -1, and y is exactly -101.
    g::Node* three = add<Node_Three>({-0.6, -50.5});
    g::Node* toggle = add<Node_Toggle>({100, 0});
    g::Node* wide = add<Node_Wide>({0, 300});
    for (f64 zoom : {0.2, 1.0, 2.0}) {
        SCOPED_TRACE(zoom);
        rebuild(zoom);
        const i32 H = sizes.size(Size_Id::Height), px = sizes.size(Size_Id::Padding_X),
                  py = sizes.size(Size_Id::Padding_Y), nw = sizes.size(Size_Id::Node_Width);
        // The row height is rounded, unlike positions, which are truncated: 22 * 0.2 = 4.4 gives
        // 4, and zoom 2 gives 44. The lower bound of 1 keeps a row from vanishing at tiny zooms.
        // Only the zoom enters the formula, so the test counts on a style scale of 1.
        EXPECT_EQ(H, std::max<i64>(1, round_half_away(22 * zoom)));
        // Scales and truncates first and adds the layout origin afterwards. Adding the origin
        // before truncating would give another pixel for negative fractions: -0.6 + 40 = 39.4
        // truncates to 39 instead of 40.
        auto at = [&](std::array<f64, 2> p) {
            return Int2{i32(std::trunc(p[0] * zoom)) + 40, i32(std::trunc(p[1] * zoom)) + 30};
        };
        // No pins: one header row.
        const Rect rp = cached_rect(*state, plain);
        // The width is the label, one Height for the icon and a padding on each side, but no less
        // than the node width. The vertical padding is counted one and a half times, with the half
        // in integer division; a padding of 8 would make it 22 + 8 + 4 = 34 at zoom 1.
        EXPECT_EQ(rp, (Rect{at(plain->pos)[0], at(plain->pos)[1],
                            std::max(nw, small_width("Plain") + H + 2 * px), H + py + py / 2}));
        // Three inputs, one output: four rows; the output right-aligned in the first pin row.
        const Rect r3 = cached_rect(*state, three);
        EXPECT_EQ(r3.x, at(three->pos)[0]);
        EXPECT_EQ(r3.y, at(three->pos)[1]);
        // Inputs and outputs share rows, so the count is the header plus the longer side: 1 +
        // max(3, 1) = 4.
        EXPECT_EQ(r3.h, 4 * H + py + py / 2);
        const Rect out = cached_rect(*state, three->outputs[0]);
        EXPECT_EQ(out, (Rect{r3.x + r3.w - (small_width("Out") + H), r3.y + H + py, small_width("Out") + H, H}));
        // Input j sits flush with the node's left edge, j rows below the first pin row. Its rect
        // covers only the label and the icon, not the full width of the node.
        for (usize j = 0; j < 3; ++j)
            EXPECT_EQ(cached_rect(*state, three->inputs[j]),
                      (Rect{r3.x, r3.y + H + py + i32(j) * H, small_width(three->inputs[j]->info->label) + H, H}));
        // A toggle makes room for itself in the title row.
        EXPECT_EQ(cached_rect(*state, toggle).w, std::max(nw, small_width("Toggle") + H + 2 * px + H + px));
        // Long labels: both labels, their icons and one more Height side by side.
        EXPECT_EQ(cached_rect(*state, wide).w,
                  std::max(nw, small_width("A rather long input label here") +
                                   small_width("An equally long output label there") + 3 * H));
    }
    // -0.6 units map to pixel offset 0 at zoom 1 (truncation toward zero).
    rebuild(1.0);
    // Rounding down instead would give 39 here and -21 for y. Truncation turns -0.6 into 0 and
    // -50.5 into -50, so the rect starts at (40, -20).
    EXPECT_EQ(cached_rect(*state, three).x, 40);
    EXPECT_EQ(cached_rect(*state, three).y, 30 - 50);
}

TEST_F(Graph_Editor, NodeInTheCurrentNodesMapGetsToggleRoom) {
    g::Node* plain = add<Node_Plain>();
    rebuild(1.0);
    const i32 without = cached_rect(*state, plain).w;
    // The mapped value is null on purpose: having the node's type as a key is enough to get the
    // toggle room, whatever node the entry names.
    std::unordered_map<core::Type, g::Node*> current{{core::type_of<Node_Plain>(), nullptr}};
    Graph_Editor_Context ec;
    ec.current_nodes = &current;
    state->context = &ec;
    rebuild(1.0);
    const i32 H = sizes.size(Size_Id::Height), px = sizes.size(Size_Id::Padding_X);
    // This is the same width as for a toggleable node: the plain header of label, H and 2 * px,
    // plus another H + px for the toggle.
    EXPECT_EQ(cached_rect(*state, plain).w, std::max(sizes.size(Size_Id::Node_Width), small_width("Plain") + 2 * H + 3 * px));
    // Equality is allowed because the minimum node width may already cover both the plain title
    // and the one with a toggle.
    EXPECT_GE(cached_rect(*state, plain).w, without);
    // The context is a local of this test, while the state lives on in the harness, so the pointer
    // has to be cleared before the local goes away.
    state->context = nullptr;
}

TEST_F(Graph_Editor, ParameterPinLabelsUseTheOverride) {
    g::Node* wave = add<graph_test::Node_Wave>();
    g::Input_Pin* p = g::add_parameter_pin(wave, graph_test::P_FREQUENCY);
    ASSERT_NE(p, nullptr);
    rebuild(1.0);
    const i32 H = sizes.size(Size_Id::Height);
    // Without an override the expected text is asked from the model rather than written out, so
    // the test checks that rect and model agree on the label and does not fix its wording.
    EXPECT_EQ(cached_rect(*state, p).w, small_width(g::get_parameter_label(wave, graph_test::P_FREQUENCY)) + H);
    wave->parameter_label_overrides[graph_test::P_FREQUENCY] = "A label the user typed in, rather long";
    // Label widths are measured when the cache is rebuilt, so the new override shows in the rect
    // only after this call.
    rebuild(1.0);
    EXPECT_EQ(cached_rect(*state, p).w, small_width("A label the user typed in, rather long") + H);
}

// Covers a node with far more pins than usual at a position that no integer can hold. The
// conversion has to give a defined pixel for both NaN and overflow, since casting such a double to
// an integer directly is undefined behaviour.
TEST_F(Graph_Editor, ManyPinsAndDamagedPositionsStayDefined) {
    g::Node* many = add<Node_Plain>({std::numeric_limits<f64>::quiet_NaN(), 1e300});
    // Pins keep a raw pointer to their info. Each info is therefore allocated on its own, so that
    // its address stays the same while the vector grows, and the pins are removed before this
    // local vector is destroyed, because the node outlives it in the graph.
    std::vector<std::unique_ptr<g::Pin_Info_Base>> infos;
    for (int i = 0; i < 200; ++i) {
        infos.push_back(std::make_unique<g::Pin_Info_Base>());
        infos.back()->label = "pin " + std::to_string(i);
        g::add_input_pin(many, infos.back().get());
        g::add_output_pin(many, infos.back().get());
    }
    rebuild(2.0);
    const Rect r = cached_rect(*state, many);
    EXPECT_EQ(r.x, 40);  // NaN reads as 0
    // 1e300 * 2 is far beyond the range of i32, so it saturates. Adding the layout origin of 30
    // must not wrap the value around to a negative one either.
    EXPECT_EQ(r.y, std::numeric_limits<i32>::max());
    // 200 inputs and 200 outputs share their rows, which gives 200 rows plus the header. The
    // padding term equals the py + py / 2 used for the small nodes.
    EXPECT_EQ(r.h, 201 * sizes.size(Size_Id::Height) + sizes.size(Size_Id::Padding_Y) * 3 / 2);
    EXPECT_GT(cached_rect(*state, many->inputs[199]).w, 0);
    while (!many->inputs.empty()) g::remove_pin(many, many->inputs.back());
    while (!many->outputs.empty()) g::remove_pin(many, many->outputs.back());
    // The cache still has entries under the addresses of the pins just removed, and clearing it
    // keeps them from being found for other records later.
    state->rects.clear();
}

// Position and size are each scaled and truncated on their own. For the group, -10.7 * 1.5 =
// -16.05 gives -16 and 50.2 * 1.5 = 75.3 gives 75. Taking the height as the difference of the
// truncated edges would give 84 - 8 = 76.
TEST_F(Graph_Editor, GroupsAndNotesTruncateTowardZero) {
    g::Group* group = g::add_group(graph);
    group->pos = {-10.7, 5.9};
    group->size = {100.9, 50.2};
    g::Note* note = g::add_note(graph, "hello");
    note->pos = {3.3, -3.3};
    note->size = {10, 20};
    rebuild(1.5, {0, 0});
    EXPECT_EQ(cached_rect(*state, group), (Rect{-16, 8, 151, 75}));
    EXPECT_EQ(cached_rect(*state, note), (Rect{4, -4, 15, 30}));
    // Infinity and huge values go to the nearest end of the integer range, and a saturated
    // position leaves the size as it is. NaN is different: as a rect position it reads as 0.
    EXPECT_EQ(store_from_position_and_size({std::numeric_limits<f64>::infinity(), -1e300}, {1, 1}, 1.0),
              (Rect{std::numeric_limits<i32>::max(), std::numeric_limits<i32>::min(), 1, 1}));
    // A null item gives the zero rect, the same answer as for an item that has no entry in the
    // cache.
    EXPECT_EQ(cached_rect(*state, nullptr), Rect{});
}

TEST_F(Graph_Editor, CommentWindowAboveBelowClampedAndFitted) {
    g::Group* group = g::add_group(graph);
    group->comment = "Hi";
    const Rect canvas{0, 0, 800, 600};
    // The group is given as a screen rect and put straight into the cache, so the position and
    // size stored in the group itself play no part. A negative wanted width marks the fitted case,
    // whose wanted x is not used.
    struct Case {
        const char* name;
        Rect group;
        bool fit;
        Rect want;  // w < 0: fitted to the text
        bool below;
    };
    const i32 pad_y = 8, H = 22;
    // For a 40 high window the normal y is 300 - 8 - 40 = 252, and centring gives x = 100 + (200 -
    // 300) / 2 = 50. With the group at y = 10 the window would start at -38, so it goes to 10 + 8
    // + 22 = 40, under the header. The clamped cases would start at -150 and 650 and are moved to
    // 0 and 800 - 300 = 500.
    const Case cases[] = {
        {"above, centred", {100, 300, 200, 100}, false, {50, 300 - pad_y - 40, 300, 40}, false},
        {"wide group: 400 at most", {100, 300, 600, 100}, false, {200, 300 - pad_y - 40, 400, 40}, false},
        {"at the top: below the header", {100, 10, 200, 100}, false, {50, 10 + pad_y + H, 300, 40}, true},
        {"clamped left", {-100, 300, 200, 100}, false, {0, 300 - pad_y - 40, 300, 40}, false},
        {"clamped right", {700, 300, 200, 100}, false, {500, 300 - pad_y - 40, 300, 40}, false},
        {"fitted to the text", {100, 300, 200, 100}, true, {0, 300 - pad_y - 40, -1, 40}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.frame([&](Context& ctx) {
            // The height is set before placing because the place above the group depends on it:
            // the window's bottom edge has to end one padding over the group. Placement itself
            // leaves the height at 40.
            get_window(ctx, "#group_comment")->rect.h = 40;
            state->rects[group] = c.group;
            const Comment_Window_Place p = place_group_comment_window(ctx, *state, canvas, "#group_comment", group, c.fit);
            const Rect w = get_window(ctx, "#group_comment")->rect;
            EXPECT_EQ(p.below, c.below);
            if (c.want.w < 0) {
                // The fitted width is the comment's text plus 8 on each side. It replaces the 300
                // that the same group gets without fitting, and the window is still centred over
                // the group.
                const i32 m = renderer::text_width("Hi", *ctx.style.font(Font_Id::Font)) + 2 * 8;
                EXPECT_EQ(w, (Rect{c.group.x + (c.group.w - m) / 2, c.want.y, m, 40}));
                EXPECT_EQ(p.width, m);
            } else {
                EXPECT_EQ(w, c.want);
                EXPECT_EQ(p.width, c.want.w);
            }
        });
    }
    // Without a cached rect there is nothing to place the window against. The result is then width
    // 0 and an empty window rect, even though the group and its comment still exist.
    state->rects.clear();
    ui.frame([&](Context& ctx) {
        const Comment_Window_Place p = place_group_comment_window(ctx, *state, canvas, "#group_comment", group, true);
        EXPECT_EQ(p.width, 0);
        EXPECT_EQ(get_window(ctx, "#group_comment")->rect, Rect{});
    });
}

// ---- Queries ---------------------------------------------------------------------------------------------

TEST_F(Graph_Editor, SelectedItemsOfEachKind) {
    g::Node* a = add<Node_Plain>();
    g::Node* b = add<Node_Plain>();
    g::Group* gr = g::add_group(graph);
    select(state->selection, g::Entity_Ptr(a));
    select(state->selection, g::Entity_Ptr(b));
    select(state->selection, g::Entity_Ptr(gr));
    auto nodes = get_selected_items_of_type<g::Node>(*state);
    // The order in which selected items come back is not part of what is tested, so both sides are
    // sorted by address before comparing.
    std::sort(nodes.begin(), nodes.end());
    std::vector<g::Node*> want{a, b};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(nodes, want);
    EXPECT_EQ(get_selected_items_of_type<g::Group>(*state), std::vector<g::Group*>{gr});
    EXPECT_TRUE(get_selected_items_of_type<g::Note>(*state).empty());
}

TEST_F(Graph_Editor, ItemsInGroupByRectsEdgesIncluded) {
    g::Group* outer = g::add_group(graph);
    g::Group* inner = g::add_group(graph);
    g::Group* overlapping = g::add_group(graph);
    g::Node* touching = add<Node_Plain>();
    g::Node* past = add<Node_Plain>();
    g::Node* inside = add<Node_Plain>();
    g::Node* uncached = add<Node_Plain>();
    // The rects are written by hand, so the query is tested on its own with no layout involved.
    // The outer group spans x 100 to 400 and y 100 to 300, both ends included.
    state->rects[outer] = {100, 100, 300, 200};
    state->rects[inner] = {150, 150, 50, 50};
    state->rects[overlapping] = {350, 250, 100, 100};
    state->rects[touching] = {300, 250, 100, 50};  // right and bottom edges exactly on the group's
    state->rects[past] = {301, 250, 100, 50};      // one pixel past the right edge
    state->rects[inside] = {100, 100, 10, 10};     // top-left edges exactly
    (void)uncached;                                // the zero rect: outside
    // The result keeps the order of the list passed in, which is why it can be compared unsorted:
    // the touching node was added before the inside one.
    const std::vector<g::Node*> nodes(graph->nodes.begin(), graph->nodes.end());
    EXPECT_EQ(get_items_in_group<g::Node>(nodes, *state, outer), (std::vector<g::Node*>{touching, inside}));
    // The list contains the outer group too, and its rect trivially lies within itself, yet a
    // group must not be reported as its own item. The overlapping group reaches x = 450 and is
    // left out because only full containment counts.
    const std::vector<g::Group*> groups(graph->groups.begin(), graph->groups.end());
    EXPECT_EQ(get_items_in_group<g::Group>(groups, *state, outer), std::vector<g::Group*>{inner});
    EXPECT_TRUE(get_items_in_group<g::Group>(groups, *state, inner).empty());
}

TEST_F(Graph_Editor, SelectConnectedUpstreamAndDownstream) {
    // A feeds B and C; B and C feed D. E -> F is a separate branch.
    g::Node* a = add<graph_test::Node_Source>();
    g::Node* b = add<graph_test::Node_Sink>();
    g::Node* c = add<graph_test::Node_Sink>();
    g::Node* d = add<graph_test::Node_Sink>();
    g::Node* e = add<graph_test::Node_Source>();
    g::Node* f = add<graph_test::Node_Sink>();
    ASSERT_TRUE(g::link_pin(&registry, a->outputs[0], b->inputs[0]).ok);
    ASSERT_TRUE(g::link_pin(&registry, a->outputs[0], c->inputs[0]).ok);
    ASSERT_TRUE(g::link_pin(&registry, b->outputs[0], d->inputs[0]).ok);
    // D's first input now takes links from both B and C. The second link must not replace the
    // first, or the walk upstream from D would miss B.
    ASSERT_TRUE(g::link_pin(&registry, c->outputs[0], d->inputs[0]).ok);
    ASSERT_TRUE(g::link_pin(&registry, e->outputs[0], f->inputs[0]).ok);
    auto selected = [&] {
        auto v = get_selected_items_of_type<g::Node>(*state);
        std::sort(v.begin(), v.end());
        return v;
    };
    auto sorted = [](std::vector<g::Node*> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    struct Case {
        const char* name;
        std::vector<g::Node*> start;
        g::Node* node;
        g::Node_Traversal_Direction dir;
        std::vector<g::Node*> want;
    };
    // With a node given, the walk starts there; with null it starts from everything selected.
    // Start nodes belong to the result as well. From D upstream, A is reached through both B and C
    // but is selected once. From F and B upstream only E and A are added, so C and D stay out.
    const Case cases[] = {
        {"upstream of D", {}, d, g::Node_Traversal_Direction::Upstream, {d, b, a, c}},
        {"source: the node alone", {}, b, g::Node_Traversal_Direction::Source, {b}},
        {"downstream of two selected branches", {a, e}, nullptr, g::Node_Traversal_Direction::Downstream, {a, b, c, d, e, f}},
        {"selection kept", {f, b}, nullptr, g::Node_Traversal_Direction::Upstream, {f, e, b, a}},
        {"nothing selected, no node", {}, nullptr, g::Node_Traversal_Direction::Upstream, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The selection lives in the shared state and the walk adds to it, so what one case
        // selected would leak into the next.
        state->selection.selected.clear();
        for (g::Node* n : k.start) select(state->selection, g::Entity_Ptr(n));
        select_all_connected_nodes(*state, k.dir, k.node);
        EXPECT_EQ(selected(), sorted(k.want));
    }
}

// ---- Clipboard ---------------------------------------------------------------------------------------------

std::vector<u8> dump_nodes(g::Registry* registry, std::vector<g::Node*> nodes) {
    // Gives the serialized nodes without groups or notes, in the order passed in. The tests use it
    // both as a clipboard payload and as a snapshot for comparison. The bytes are copied into the
    // result before the writer that holds them is destroyed.
    qse::Writer w = qse::make_writer();
    g::dump_graph(&w, registry, nodes, {}, {});
    const auto b = qse::writer_bytes(&w);
    std::vector<u8> out(b.begin(), b.end());
    qse::destroy_writer(&w);
    return out;
}

TEST_F(Graph_Editor, CopyAndPasteKeepInsideLinksAndDropOutsideOnes) {
    g::Node* a = add<graph_test::Node_Source>({100, 50});
    g::Node* b = add<graph_test::Node_Sink>({300, 80});
    g::Node* c = add<graph_test::Node_Source>({0, 400});
    ASSERT_TRUE(g::link_pin(&registry, a->outputs[0], b->inputs[0]).ok);
    // C will not be selected, so this is the link that leads out of the copied set. It goes to B's
    // second input, which lets the test tell the dropped link from the kept one.
    ASSERT_TRUE(g::link_pin(&registry, c->outputs[0], b->inputs[1]).ok);
    g::Group* gr = g::add_group(graph);
    // The group lies up and to the left of both nodes, at (100, 50) and (300, 80), so its position
    // is the top-left corner of everything copied and is what the paste position gets compared
    // with.
    gr->pos = {80, 20};
    gr->size = {400, 200};
    const std::vector<u8> before = dump_nodes(&registry, {a, b, c});

    select(state->selection, g::Entity_Ptr(a));
    select(state->selection, g::Entity_Ptr(b));
    select(state->selection, g::Entity_Ptr(gr));
    ui.frame([&](Context& ctx) { EXPECT_TRUE(copy_selected_items(ctx, *state)); });
    EXPECT_EQ(get_clipboard(ui.ctx()).kind, copied_nodes_and_groups_kind);

    // The same clipboard content is pasted twice, because new ids have to differ from the sources
    // and also from those of an earlier paste. The graph then has 3 + 2 + 2 = 7 nodes and 1 + 1 +
    // 1 = 3 groups.
    Pasted_Items first, second;
    ui.frame([&](Context& ctx) { first = paste_items(ctx, *state, {1000, 2000}); });
    ASSERT_TRUE(first.ok);
    ui.frame([&](Context& ctx) { second = paste_items(ctx, *state, {-500, 0}); });
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(graph->nodes.size(), 7u);
    EXPECT_EQ(graph->groups.size(), 3u);
    for (const Pasted_Items* p : {&first, &second}) {
        ASSERT_EQ(p->nodes.size(), 2u);
        ASSERT_EQ(p->groups.size(), 1u);
        // The order of the pasted nodes is not relied on; the source is recognised by its label
        // and the other node is taken as the sink.
        g::Node* a2 = p->nodes[0]->outputs.empty() || p->nodes[0]->info->label != "Source" ? p->nodes[1] : p->nodes[0];
        g::Node* b2 = a2 == p->nodes[0] ? p->nodes[1] : p->nodes[0];
        for (g::Node* n : {a2, b2})
            for (g::Node* old : {a, b, c}) EXPECT_NE(n->id, old->id);
        // A' feeds B'; B' has no link from C.
        ASSERT_EQ(a2->outputs[0]->links.size(), 1u);
        EXPECT_EQ(a2->outputs[0]->links[0], b2->inputs[0]);
        EXPECT_TRUE(b2->inputs[1]->links.empty());
    }
    EXPECT_NE(first.nodes[0]->id, second.nodes[0]->id);
    // The copy's top-left corner (the group at (80, 20)) lands at the paste position.
    EXPECT_EQ(first.groups[0]->pos, (std::array<f64, 2>{1000, 2000}));
    EXPECT_EQ(second.groups[0]->pos, (std::array<f64, 2>{-500, 0}));
    // Exactly the pasted items are selected.
    auto sel = get_selected_items_of_type<g::Node>(*state);
    // Only the second paste may be selected here. Both the originals and the items of the first
    // paste must have left the selection.
    std::sort(sel.begin(), sel.end());
    auto want = second.nodes;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(sel, want);
    EXPECT_EQ(get_selected_items_of_type<g::Group>(*state), second.groups);
    // The sources are unchanged.
    EXPECT_EQ(dump_nodes(&registry, {a, b, c}), before);
}

TEST_F(Graph_Editor, NoteOnlyPasteAndEmptyCopy) {
    g::Note* note = g::add_note(graph, "text");
    note->pos = {33, 44};
    select(state->selection, g::Entity_Ptr(note));
    ui.frame([&](Context& ctx) { EXPECT_TRUE(copy_selected_items(ctx, *state)); });
    const std::string payload = board.text;
    state->selection.selected.clear();
    // Copying with nothing selected reports false and must not write an empty payload, as that
    // would destroy what the user copied before.
    ui.frame([&](Context& ctx) { EXPECT_FALSE(copy_selected_items(ctx, *state)); });
    EXPECT_EQ(board.text, payload);  // the clipboard keeps what it held
    Pasted_Items p;
    ui.frame([&](Context& ctx) { p = paste_items(ctx, *state, {7, -9}); });
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.notes.size(), 1u);
    // A single item is its own top-left corner, so it lands exactly at the paste position, and the
    // old position of (33, 44) drops out.
    EXPECT_EQ(p.notes[0]->pos, (std::array<f64, 2>{7, -9}));
    EXPECT_EQ(p.notes[0]->text, "text");
}

// Writes a typed payload the way the clipboard does for another program's bytes.
std::string payload_text(Context& ctx, u64 kind, std::span<const u8> bytes, Fake_Clipboard& board) {
    // Setting the clipboard runs the real encoding and leaves the finished text in the board,
    // where it is read back. The board passed in must therefore be the one the callbacks write to,
    // and its former text is lost.
    set_clipboard(ctx, kind, bytes);
    return board.text;
}

TEST_F(Graph_Editor, MalformedPayloadsPasteNothingAndKeepTheSelection) {
    g::Node* kept = add<graph_test::Node_Source>();
    select(state->selection, g::Entity_Ptr(kept));
    const std::vector<u8> good = dump_nodes(&registry, {kept});

    // A node type this registry does not know.
    g::Registry other;
    g::Node_Info* alien_info = keep(simple_info("Alien", "", {}, {}));
    // The record type is one the tests know, registered under another label in a second registry.
    // The node is deleted before that registry is taken down.
    ASSERT_TRUE(g::registry_add_node<Node_Plain>(&other, alien_info));
    g::Node* alien = g::new_node(&other, core::type_of<Node_Plain>());
    std::vector<u8> alien_bytes = dump_nodes(&other, {alien});
    g::delete_node(alien);
    g::registry_fini(&other);
    // Change the registered name so that no registry knows it.
    const std::string name = g::registered_type_name(core::type_of<Node_Plain>());
    // One character of the stored name is overwritten in place, so the payload keeps its length
    // and its structure and fails only when the type is looked up.
    auto it = std::search(alien_bytes.begin(), alien_bytes.end(), name.begin(), name.end());
    ASSERT_NE(it, alien_bytes.end());
    *(it + long(name.size()) - 1) = 'Z';

    // A well-formed stream whose first value is an empty array. It can be read without error, so
    // the paste has to reject it for its shape.
    qse::Writer arr = qse::make_writer();
    qse::write_tag(&arr, qse::Value_Tag::Array);
    qse::write_tag(&arr, qse::Value_Tag::End);
    const std::vector<u8> array_first(qse::writer_bytes(&arr).begin(), qse::writer_bytes(&arr).end());
    qse::destroy_writer(&arr);

    // Cases are kept as finished clipboard text, so that broken text and broken bytes run through
    // the same loop. Building a case overwrites the board, hence each text is captured here and
    // put back just before its paste.
    std::vector<std::pair<std::string, std::string>> cases;
    ui.frame([&](Context& ctx) {
        cases.emplace_back("plain text", "just some words");
        cases.emplace_back("empty", "");
        cases.emplace_back("another kind", payload_text(ctx, clipboard_kind("qui.other"), good, board));
        cases.emplace_back("bad base64", std::string(clipboard_magic) + "!!!not base64***");
        // The cuts leave one byte, a third, a half and all but the last byte. The shortened bytes
        // are encoded anew each time, so the text around them is intact and the failure comes from
        // the data itself.
        for (usize cut : {usize(1), good.size() / 3, good.size() / 2, good.size() - 1})
            cases.emplace_back("truncated qse " + std::to_string(cut),
                               payload_text(ctx, copied_nodes_and_groups_kind, std::span(good).first(cut), board));
        cases.emplace_back("array first", payload_text(ctx, copied_nodes_and_groups_kind, array_first, board));
        cases.emplace_back("unknown type", payload_text(ctx, copied_nodes_and_groups_kind, alien_bytes, board));
    });
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        board.text = text;
        Pasted_Items p;
        ui.frame([&](Context& ctx) { p = paste_items(ctx, *state, {10, 10}); });
        EXPECT_FALSE(p.ok);
        // A rejected paste has to leave no trace: no node stays behind from a partly read payload,
        // and the earlier selection is still there.
        EXPECT_EQ(graph->nodes.size(), 1u);
        EXPECT_EQ(get_selected_items_of_type<g::Node>(*state), std::vector<g::Node*>{kept});
    }
}

// A copy of linked nodes, a group and a note, then every prefix of its payload: none pastes anything.
TEST_F(Graph_Editor, APayloadCutAtAnyBytePastesNothing) {
    g::Node* a = add<graph_test::Node_Source>({100, 50});
    g::Node* b = add<graph_test::Node_Sink>({300, 80});
    ASSERT_TRUE(g::link_pin(&registry, a->outputs[0], b->inputs[0]).ok);
    g::Group* gr = g::add_group(graph);
    gr->pos = {80, 20};
    gr->size = {400, 200};
    g::Note* note = g::add_note(graph, "text");
    for (g::Entity_Ptr item : {g::Entity_Ptr(a), g::Entity_Ptr(b), g::Entity_Ptr(gr), g::Entity_Ptr(note)})
        select(state->selection, item);
    ui.frame([&](Context& ctx) { EXPECT_TRUE(copy_selected_items(ctx, *state)); });
    // The decoded bytes are taken, not the text. Each prefix is then encoded as a proper clipboard
    // entry, so the cut reaches the reader of the graph data instead of being caught in the text
    // encoding.
    const std::vector<u8> payload = get_clipboard(ui.ctx()).bytes;
    ASSERT_FALSE(payload.empty());
    for (usize n = 0; n < payload.size(); ++n) {
        ui.frame([&](Context& ctx) { set_clipboard(ctx, copied_nodes_and_groups_kind, std::span(payload).first(n)); });
        Pasted_Items p;
        ui.frame([&](Context& ctx) { p = paste_items(ctx, *state, {10, 10}); });
        EXPECT_FALSE(p.ok) << n << " of " << payload.size() << " bytes";
        // The counts stop the test at the first cut that adds something, since all later cuts
        // would start from a graph that has already changed.
        ASSERT_EQ(graph->nodes.size(), 2u) << n;
        ASSERT_EQ(graph->groups.size(), 1u) << n;
        ASSERT_EQ(graph->notes.size(), 1u) << n;
    }
    // The complete payload serves as the counter-check: without it the loop above would also
    // succeed if paste refused everything. Two pasted nodes join the two originals, which makes
    // four.
    ui.frame([&](Context& ctx) { set_clipboard(ctx, copied_nodes_and_groups_kind, payload); });
    Pasted_Items whole;
    ui.frame([&](Context& ctx) { whole = paste_items(ctx, *state, {10, 10}); });
    EXPECT_TRUE(whole.ok);
    EXPECT_EQ(graph->nodes.size(), 4u);
}

TEST_F(Graph_Editor, DamagedPositionsPasteFinite) {
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    struct Case {
        const char* name;
        std::array<f64, 2> a, b;
        std::array<f64, 2> want_a, want_b;  // after a paste at (10, 20)
    };
    // Values that are not finite are taken as 0 before the corner is found. In the second case the
    // nodes count as (0, 2) and (4, 6), so the corner is (0, 2), the shift is (10, 18) and they
    // land at (10, 20) and (14, 24).
    const Case cases[] = {
        {"NaN position takes 0", {nan, nan}, {5, 5}, {10, 20}, {15, 25}},
        {"infinite position takes 0", {std::numeric_limits<f64>::infinity(), 2}, {4, 6}, {10, 20}, {14, 24}},
        {"huge positions", {1e300, 1e300}, {-1e300, 0}, {2e300, 1e300}, {0, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g::Node* a = add<graph_test::Node_Source>(c.a);
        g::Node* b = add<graph_test::Node_Source>(c.b);
        board.text.clear();
        // The payload is dumped from the nodes directly instead of through a selection, which
        // fixes their order: the checks below take the first pasted node as the copy of a and the
        // second as that of b.
        ui.frame([&](Context& ctx) { set_clipboard(ctx, copied_nodes_and_groups_kind, dump_nodes(&registry, {a, b})); });
        Pasted_Items p;
        ui.frame([&](Context& ctx) { p = paste_items(ctx, *state, {10, 20}); });
        ASSERT_TRUE(p.ok);
        ASSERT_EQ(p.nodes.size(), 2u);
        for (int k = 0; k < 2; ++k) {
            EXPECT_TRUE(std::isfinite(p.nodes[usize(k)]->pos[0]) && std::isfinite(p.nodes[usize(k)]->pos[1]));
        }
        EXPECT_DOUBLE_EQ(p.nodes[0]->pos[0], c.want_a[0]);
        EXPECT_DOUBLE_EQ(p.nodes[0]->pos[1], c.want_a[1]);
        // In the huge case this is 0 and not 10. The shift is computed first, and in 10 + 1e300
        // the 10 is lost to rounding, so adding it to -1e300 leaves 0. Computing the distance from
        // the corner first would give 10 and fail here.
        EXPECT_DOUBLE_EQ(p.nodes[1]->pos[0], c.want_b[0]);
        EXPECT_DOUBLE_EQ(p.nodes[1]->pos[1], c.want_b[1]);
        rebuild(2.0);  // the rect conversion of huge positions stays defined
    }
}

// ---- View --------------------------------------------------------------------------------------------------

TEST_F(Graph_Editor, ZoomAboutKeepsTheGraphPointUnderTheAnchor) {
    Panel panel;
    panel.scroll = {120, -40};
    state->zoom = 1.0;
    const std::array<f64, 2> anchor{300, 200};
    // The graph point under the anchor: (scroll + anchor) / zoom.
    const f64 gx = (120 + 300) / 1.0, gy = (-40 + 200) / 1.0;
    // The scroll has to become 420 * 1.5 - 300 = 330 and 160 * 1.5 - 200 = 40. The checks allow
    // one graph unit because the scroll is stored in whole pixels.
    zoom_about(*state, panel, 1.5, anchor);
    EXPECT_EQ(state->zoom, 1.5);
    EXPECT_NEAR((panel.scroll[0] + anchor[0]) / state->zoom, gx, 1.0);
    EXPECT_NEAR((panel.scroll[1] + anchor[1]) / state->zoom, gy, 1.0);
    // The scroll target moves along with the scroll. If it kept the old value, the two would
    // disagree about where the view should be.
    EXPECT_EQ(panel.scroll_target, panel.scroll);
    zoom_about(*state, panel, 100.0, anchor);
    EXPECT_EQ(state->zoom, 2.0);
    const Int2 at_limit = panel.scroll;
    // 3.0 is limited to 2.0, which is already the zoom, so the view must stay put. Working out the
    // scroll from the requested zoom instead of the limited one would shift it here.
    zoom_about(*state, panel, 3.0, anchor);
    EXPECT_EQ(panel.scroll, at_limit);
    // NaN compares false with both limits, so plain range checks would let it through; the zoom
    // has to keep its last value.
    zoom_about(*state, panel, std::numeric_limits<f64>::quiet_NaN(), anchor);
    EXPECT_EQ(state->zoom, 2.0);
}

// ---- Pointer upkeep ------------------------------------------------------------------------------------

TEST_F(Graph_Editor, PointersIntoARemovedNodeOrAReplacedGraphAreDropped) {
    g::Node* a = add<graph_test::Node_Source>({0, 0});
    g::Node* b = add<graph_test::Node_Sink>({200, 0});
    g::Note* note = g::add_note(graph, "n");
    ASSERT_TRUE(g::link_pin(&registry, a->outputs[0], b->inputs[0]).ok);
    // Points many of the state's fields at the two nodes, their pins and the note. It is called
    // again after the graph has been repaired, so it reads the current value of b.
    auto hold = [&] {
        select(state->selection, g::Entity_Ptr(a));
        select(state->selection, g::Entity_Ptr(b));
        select(state->selection, g::Entity_Ptr(note));
        state->drag_set[g::Entity_Ptr(b)] = true;
        state->grabbed_link = {a->outputs[0], b->inputs[0], 3};
        state->hovered_link = state->grabbed_link;
        state->menu_pin = g::Any_Pin_Ptr(b->inputs[0]);
        state->dragged_input_pin = b->inputs[1];
        state->rename_node = b;
        state->edit_note = note;
    };
    hold();
    rebuild(1.0);
    // A node removed through the model: everything that referred to it or its pins goes.
    g::remove_node(graph, b);
    scrub_state_pointers(*state, graph);
    // The link's output belongs to A, which is still in the graph, but its input went with B. A
    // link with one dead end is dropped whole.
    EXPECT_EQ(state->grabbed_link.output, nullptr);
    EXPECT_EQ(state->hovered_link.input, nullptr);
    EXPECT_EQ(state->menu_pin.pin, nullptr);
    EXPECT_EQ(state->dragged_input_pin, nullptr);
    EXPECT_EQ(state->rename_node, nullptr);
    EXPECT_TRUE(state->drag_set.empty());
    // What still exists must survive: the note stays in editing, and A and the note stay selected.
    // Clearing the entire state would fail here.
    EXPECT_EQ(state->edit_note, note);
    EXPECT_EQ(get_selected_items_of_type<g::Node>(*state), std::vector<g::Node*>{a});
    EXPECT_EQ(get_selected_items_of_type<g::Note>(*state), std::vector<g::Note*>{note});
    // Measuring and walking the links run once more over the graph without B. No result is
    // compared; the point is that neither step follows a pointer to the freed node.
    rebuild(1.0);
    select_all_connected_nodes(*state, g::Node_Traversal_Direction::Downstream, nullptr);

    // The graph replaced as undo does: a new context is loaded, then the old one is freed.
    b = add<graph_test::Node_Sink>({200, 0});
    ASSERT_TRUE(g::link_pin(&registry, a->outputs[0], b->inputs[0]).ok);
    hold();
    qse::Writer w = qse::make_writer();
    g::dump_graph(&w, &registry, graph->nodes, graph->groups, graph->notes);
    // The reader works on the writer's own bytes, so the writer may be destroyed only after the
    // graph has been loaded.
    qse::Reader r = qse::memory_reader(qse::writer_bytes(&w));
    const qse::Value top = qse::read_value(&r);
    g::Graph_Context* restored = g::load_graph(&r, top.level, &registry);
    qse::destroy_writer(&w);
    // The new graph is loaded while the old one is still alive, so none of its items can have the
    // address of an old one. All kept pointers are therefore plainly foreign to the new graph.
    g::delete_context(graph);
    graph = restored;
    // At this moment the state's graph pointer still names the freed context. The scrub gets the
    // new graph as an argument and must not read through the old pointer or through the pointers
    // it is dropping.
    scrub_state_pointers(*state, graph);
    state->graph = graph;
    EXPECT_TRUE(state->selection.selected.empty());
    EXPECT_TRUE(state->drag_set.empty());
    EXPECT_EQ(state->grabbed_link.output, nullptr);
    EXPECT_EQ(state->menu_pin.pin, nullptr);
    EXPECT_EQ(state->edit_note, nullptr);
    rebuild(1.0);
    // With the selection emptied there is nothing to copy. A selected item left over from the old
    // graph would be read here after it was freed.
    ui.frame([&](Context& ctx) { EXPECT_FALSE(copy_selected_items(ctx, *state)); });

    // The editor's own removal forgets the item at once.
    g::Node* n = graph->nodes[0];
    select(state->selection, g::Entity_Ptr(n));
    state->target_output_pin = n->outputs[0];
    // Called before the removal, while the node's pins can still be matched against the kept
    // pointers. No scrub follows, so the selection, the output pin and the cached rect must all be
    // gone through this call alone.
    forget_item(*state, g::Entity_Ptr(n));
    g::remove_node(graph, n);
    EXPECT_TRUE(state->selection.selected.empty());
    EXPECT_EQ(state->target_output_pin, nullptr);
    EXPECT_EQ(cached_rect(*state, n), Rect{});
}

// A record freed between two frames and a new one made at its address, as a release build's allocator does
// when it hands the freed block to the next record of its size: the pointers kept to the freed record are
// dropped, not taken over by the new one. Nodes come through an allocator that reuses freed blocks, the
// records the model makes with `new` are remade in place; so the address is the same in every build. A
// note that stays is kept throughout.
TEST_F(Graph_Editor, ARecordMadeWhereAFreedOneWasIsNotTakenForIt) {
    // Declared before the first node is made, because it is what brings the address of a removed
    // node back for the next one of its type.
    test_support::Reusing_Allocator_Scope reuse;
    // This note is never replaced. It stays selected through all cases and shows that the scrub
    // drops only pointers whose record was exchanged.
    g::Note* stays = g::add_note(graph, "stays");
    struct Case {
        const char* what;
        std::function<const void*()> hold;     // the state keeps pointers to a record; returns its address
        std::function<const void*()> replace;  // frees it and makes another there; returns the new address
        std::function<bool()> kept;            // whether a pointer of the state still names the address
    };
    // The closures below share these variables by reference. Replacing a record stores the new
    // pointer here, and since the address is the same, the check finds any old pointer that was
    // left in the state.
    g::Node* node = nullptr;
    g::Group* group = nullptr;
    g::Note* note = nullptr;
    g::Output_Pin* pin = nullptr;
    // The state keeps item pointers in two selection sets, and an entry left in either one counts
    // as still held.
    const auto in_selection = [&](g::Entity_Ptr item) {
        return state->selection.selected.contains(item) || state->selection.box_base.contains(item);
    };
    const Case cases[] = {
        {"node",
         [&]() -> const void* {
             node = add<Node_Three>({10, 10});
             select(state->selection, g::Entity_Ptr(node));
             state->drag_set[g::Entity_Ptr(node)] = true;
             state->rename_node = node;
             state->hovered_node = node;
             return node;
         },
         [&]() -> const void* {
             g::remove_node(graph, node);
             node = add<Node_Three>({20, 20});
             return node;
         },
         [&] {
             return in_selection(g::Entity_Ptr(node)) || state->drag_set.contains(g::Entity_Ptr(node)) ||
                    state->rename_node == node || state->hovered_node == node;
         }},
        {"output pin",
         [&]() -> const void* {
             node = add<Node_Three>({30, 30});
             pin = node->outputs[0];
             state->dragged_output_pin = pin;
             state->menu_pin = g::Any_Pin_Ptr(pin);
             state->hovered_link = {pin, node->inputs[0], 2};
             return pin;
         },
         [&]() -> const void* {
             // The info pointer is saved because remaking the pin wipes its fields. Parent and
             // info are then put back, so the pin, which its node still lists among its outputs,
             // is complete again for later passes over the graph.
             g::Pin_Info_Base* info = pin->info;
             pin = test_support::remake_in_place(pin);
             pin->parent = node;
             pin->info = info;
             return pin;
         },
         [&] {
             return state->dragged_output_pin == pin || state->menu_pin.pin == pin || state->hovered_link.output == pin;
         }},
        {"group",
         [&]() -> const void* {
             group = g::add_group(graph);
             select(state->selection, g::Entity_Ptr(group));
             state->menu_group = group;
             state->comment_group = group;
             return group;
         },
         [&]() -> const void* {
             // The graph's list still holds this address and finds a live group there. Merely
             // asking whether the pointer is in the graph would accept it, so the record itself
             // has to be told apart from its predecessor.
             group = test_support::remake_in_place(group);
             group->size = {400, 200};
             return group;
         },
         [&] {
             return in_selection(g::Entity_Ptr(group)) || state->menu_group == group || state->comment_group == group;
         }},
        {"note",
         [&]() -> const void* {
             note = g::add_note(graph, "old");
             select(state->selection, g::Entity_Ptr(note));
             state->edit_note = note;
             return note;
         },
         [&]() -> const void* {
             note = test_support::remake_in_place(note);
             note->text = "new";
             return note;
         },
         [&] { return in_selection(g::Entity_Ptr(note)) || state->edit_note == note; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        select(state->selection, g::Entity_Ptr(stays));
        const void* before = c.hold();
        // As the editor's pass does when it ends: every kept pointer leads to a live record.
        note_state_records(*state, graph);
        // A scrub with nothing changed must drop nothing. Otherwise the later check that the
        // pointers are gone would prove little.
        scrub_state_pointers(*state, graph);
        EXPECT_TRUE(c.kept()) << "the same record stays";
        const void* after = c.replace();
        // Stops the test if the address differs, because the scrub would then face an ordinary
        // dangling pointer instead of a new record in the old place.
        ASSERT_EQ(after, before) << "the new record is made at the freed one's address";
        // The records are not noted again between the replacement and this scrub. Doing so would
        // register the new record as the one the state meant, and the old pointers would pass as
        // valid.
        scrub_state_pointers(*state, graph);
        EXPECT_FALSE(c.kept());
        EXPECT_TRUE(state->selection.selected.contains(g::Entity_Ptr(stays)));
    }

    // A graph context freed and another made at its address, holding the very same items: another graph.
    select(state->selection, g::Entity_Ptr(stays));
    state->edit_note = stays;
    note_state_records(*state, graph);
    // The lists are moved out so that remaking the context leaves the items alone, and moved back
    // afterwards. Every item then has its old address and content, and only the context around
    // them is new.
    std::vector<g::Node*> nodes = std::move(graph->nodes);
    std::vector<g::Group*> groups = std::move(graph->groups);
    std::vector<g::Note*> notes = std::move(graph->notes);
    g::Graph_Context* same = test_support::remake_in_place(graph);
    ASSERT_EQ(same, graph);
    // The remade context starts out blank, so the registry has to be set again; TearDown later
    // deletes this context like any other.
    graph->registry = &registry;
    graph->nodes = std::move(nodes);
    graph->groups = std::move(groups);
    graph->notes = std::move(notes);
    scrub_state_pointers(*state, graph);
    // Even the note, whose own record never changed, is dropped. A different context counts as a
    // different graph, so nothing kept from the former one carries over.
    EXPECT_TRUE(state->selection.selected.empty());
    EXPECT_EQ(state->edit_note, nullptr);
}

}  // namespace
