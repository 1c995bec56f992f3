// The add-node menu's type row: a node added by add-now at the drop point at zoom 2, one click adding
// exactly one node and selecting only it, and a type at its instance limit shown inert. Every row the
// add-node menus show (search results, catalogue categories and submenus, dropped-link menus) of the
// application's own node types, drawn whole at the UI scales 1 and 1.5.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base64.h"
#include "core/context.h"
#include "qui/clipboard.h"
#include "graph/graph.h"
#include "graph/graph_fixture.h"
#include "qui/context.h"
#include "qui/graph/editor.h"
#include "qui/icons.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/popup.h"
#include "qui/selection.h"
#include "qui/style.h"
#include "qui/window.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/ui/graph/graph.h"
#include "relvyn/ui/nodes.h"
#include "ui_graph_real_fixture.h"
#include "support/ui_harness.h"

namespace {

namespace g = ::graph;
namespace qg = qui::graph;

class Ui_Graph_Menus : public graph_test::Graph_Test {
protected:
    void SetUp() override {
        Graph_Test::SetUp();
        graph = g::new_context(&registry);
        state.graph = graph;
        state.context = &ec;
    }
    void TearDown() override {
        g::delete_context(graph);
        core::free_all_temp();
        Graph_Test::TearDown();
    }
    // The row in a cell at (10, 10), 200 x 20.
    g::Node* row(const g::Node_Info_Base* info, bool add_now) {
        g::Node* added = nullptr;
        ui.frame([&](qui::Context& ctx) {
            qui::layout_queue_rect(ctx, cell);
            added = relvyn::ui_graph::node_type_menu_entry(ctx, state, graph, origin, info, {}, add_now);
        });
        return added;
    }

    test_support::Ui_Harness ui;
    g::Graph_Context* graph = nullptr;
    qg::Graph_Editor_Context ec;
    qg::Graph_Editor_State state;
    qui::Rect cell{10, 10, 200, 20};
    qui::Int2 origin{30, 40};
};

TEST_F(Ui_Graph_Menus, AddNowPlacesTheNodeAtTheDropPointInGraphUnits) {
    state.view_scale = 2.0;  // zoom 2 at UI scale 1
    state.drop_point = {130, 41};
    g::Node* other = g::new_node(&registry, core::type_of<graph_test::Node_Sink>());
    g::add_node_without_selecting(graph, other);
    qui::select(state.selection, g::Entity_Ptr(other));
    EXPECT_EQ(row(&source->base, false), nullptr);
    EXPECT_EQ(graph->nodes.size(), 1u);
    g::Node* n = row(&source->base, true);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(graph->nodes.size(), 2u);
    EXPECT_EQ(n->info, &source->base);
    EXPECT_DOUBLE_EQ(n->pos[0], 50.0);
    EXPECT_DOUBLE_EQ(n->pos[1], 0.5);
    ASSERT_EQ(state.selection.selected.size(), 1u);
    EXPECT_TRUE(state.selection.selected.contains(g::Entity_Ptr(n)));
}

TEST_F(Ui_Graph_Menus, AClickAddsExactlyOneNode) {
    state.view_scale = 1.0;
    state.drop_point = {30, 40};
    ui.move(50, 20);
    row(&sink->base, false);
    row(&sink->base, false);
    ui.press();
    row(&sink->base, false);
    ui.release();
    g::Node* n = row(&sink->base, false);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(graph->nodes.size(), 1u);
    EXPECT_EQ(n->pos, (std::array<f64, 2>{0, 0}));
    row(&sink->base, false);
    EXPECT_EQ(graph->nodes.size(), 1u);
}

TEST_F(Ui_Graph_Menus, ATypeAtItsLimitIsInert) {
    sink->base.max_instances = 1;
    g::Node* first = g::new_node(&registry, core::type_of<graph_test::Node_Sink>());
    g::add_node_without_selecting(graph, first);
    ASSERT_FALSE(g::check_max_instances(graph, core::type_of<graph_test::Node_Sink>()).ok);
    EXPECT_EQ(row(&sink->base, true), nullptr);
    ui.move(50, 20);
    row(&sink->base, false);
    ui.press();
    row(&sink->base, false);
    ui.release();
    EXPECT_EQ(row(&sink->base, false), nullptr);
    EXPECT_EQ(graph->nodes.size(), 1u);
}

TEST(Ui_Graph_Menu_Helpers, PasteRowReadsTheKindFromSixteenCharactersAtMost) {
    u8 kind[8];
    for (int i = 0; i < 8; ++i) kind[i] = u8(qg::copied_nodes_and_groups_kind >> (8 * i));
    std::string payload(reinterpret_cast<const char*>(kind), 8);
    const std::string magic(qui::clipboard_magic);
    struct Case {
        std::string text;
        bool enabled;
    } cases[] = {
        {magic + core::base64_encode(payload + std::string(400, 'x')), true},
        {magic + core::base64_encode(payload), true},
        {magic + core::base64_encode(payload.substr(0, 7)), false},  // fewer than 8 bytes
        {magic + "!!!!" + core::base64_encode(payload), false},      // not base64
        {magic, false},
        {"plain text", false},
        {"", false},
        {magic + core::base64_encode(std::string(8, '\0') + "abc"), false},  // another kind
    };
    for (const Case& c : cases) EXPECT_EQ(relvyn::ui_graph::clipboard_holds_graph_items(c.text), c.enabled) << c.text;
}

TEST(Ui_Graph_Menu_Helpers, HighlightWrapsAndNeverCountsOverNothing) {
    using relvyn::ui_graph::step_search_highlight;
    EXPECT_EQ(step_search_highlight(0, 11, -1), 10);
    EXPECT_EQ(step_search_highlight(10, 11, 1), 0);
    i64 h = 0;
    for (int i = 0; i < 10; ++i) h = step_search_highlight(h, 11, 1);
    EXPECT_EQ(h, 10);  // the eleventh match
    EXPECT_EQ(step_search_highlight(3, 0, 1), 3);
    EXPECT_EQ(step_search_highlight(3, 0, -1), 3);
    EXPECT_EQ(step_search_highlight(7, 2, 1), 0);  // brought inside the shrunken list first
}

TEST_F(Ui_Graph_Menus, SearchFindsBothWordsAndSkipsTypesAtTheirLimit) {
    auto labels = [&](std::string_view text) {
        std::vector<std::string> out;
        for (const auto& m : relvyn::ui_graph::node_search_results(registry, graph, text)) out.push_back(m.info->label);
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(labels("so"), (std::vector<std::string>{"Source"}));
    EXPECT_EQ(labels("nk si"), (std::vector<std::string>{"Sink"}));
    EXPECT_TRUE(labels("zzz").empty());
    const auto hits = relvyn::ui_graph::node_search_results(registry, graph, "sin");
    ASSERT_EQ(hits.size(), 1u);
    ASSERT_FALSE(hits[0].ranges.empty());
    EXPECT_EQ(hits[0].ranges[0], (qui::Text_Range{0, 3}));
    sink->base.max_instances = 1;
    g::Node* first = g::new_node(&registry, core::type_of<graph_test::Node_Sink>());
    g::add_node_without_selecting(graph, first);
    EXPECT_TRUE(labels("sink").empty());
}

TEST_F(Ui_Graph_Menus, AlignPutsThePinOnThePlacementPoint) {
    state.view_scale = 1.0;
    g::Node* n = g::new_node(&registry, core::type_of<graph_test::Node_Sink>());
    g::add_node_without_selecting(graph, n);
    const qui::Rect body{0, 0, 800, 600};
    struct Case {
        g::Pin* pin;
        bool output;
    } cases[] = {{n->outputs[0], true}, {n->inputs[1], false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        n->pos = {200, 150};
        qui::Rect p{};
        ui.frame([&](qui::Context& ctx) {
            qui::push_layout(ctx, body, {0, 0});
            relvyn::ui_graph::align_node_to_pin(ctx, state, graph, n, c.pin);
            qg::update_rects_cache(ctx, state, graph);
            p = qg::cached_rect(state, c.pin);
            qui::pop_layout(ctx);
        });
        const qui::Rect nr = qg::cached_rect(state, n);
        if (c.output) {
            EXPECT_NEAR(p.x + p.w, 200, 1);
        } else {
            EXPECT_EQ(nr.x, 200);
        }
        EXPECT_NEAR(p.y + p.h / 2, 150, 1);
    }
}

// ---- Every row drawn whole ----------------------------------------------------------------------------

// The graph editor over the application's own node types and catalogue, on a screen tall enough for the
// longest submenu at UI scale 1.5; one harness per scale.
class Ui_Graph_Menus_Fit : public Ui_Graph_Real_Types {
protected:
    void TearDown() override {
        ui.reset();
        Ui_Graph_Real_Types::TearDown();
    }
    void start(f64 scale) {
        ui = std::make_unique<test_support::Ui_Harness>(qui::Int2{screen.w, screen.h});
        ui->window_rect = screen;
        qui::set_ui_scale(ui->ctx(), scale);
        state = nullptr;
        ui->move(pointer[0], pointer[1]);
        frames(2);
    }
    // One frame of the editor; `before` runs under the canvas's id first (it opens a menu).
    void frame(const std::function<void(qui::Context&)>& before = {}) {
        ui->frame([&](qui::Context& ctx) {
            qui::push_layout(ctx, screen, {0, 0});
            if (before && state) {
                qui::push_id_raw(ctx, qui::get_id(ctx, "#node_graph"));
                before(ctx);
                qui::pop_id(ctx);
            }
            relvyn::ui_graph::graph(ctx, graph, &ec, {}, false);
            state = qg::get_graph_editor_state(ctx);
            qui::pop_layout(ctx);
        });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // The open popups, lowest first.
    std::vector<const qui::Window*> open_popups() {
        std::vector<const qui::Window*> out;
        for (const auto& [id, w] : ui->ctx().window_state)
            if (w && w->popup && w->open) out.push_back(w);
        std::sort(out.begin(), out.end(), [](auto a, auto b) { return a->z_index < b->z_index; });
        return out;
    }
    // Closes every popup (a chosen row would) and lets the frames after it settle.
    void close_all() {
        for (const auto& [id, w] : ui->ctx().window_state)
            if (w && w->popup) w->open = false;
        frames(2);
    }
    i32 row_height() { return ui->ctx().style.size(qui::Size_Id::Menu_Item_Height); }

    // The rows of the popup from row `first` on show `labels` whole in the last frame: each row's glyphs
    // are one per character of its label but its spaces (a label shortened with "..." has other glyphs,
    // one drawn past its clip may be left out), and no glyph reaches past the popup's edges or past the
    // clip it is drawn in (a cut glyph). Rows touch, `Menu_Item_Height` each.
    void expect_rows_whole(const qui::Window& popup, i64 first, const std::vector<std::string>& labels) {
        const qui::Rect p = popup.rect;
        const i32 h = row_height();
        ASSERT_GE(p.h, i32(first + i64(labels.size())) * h) << "the popup is shorter than its rows";
        const auto f = ui->decode();
        ASSERT_TRUE(f.errors.empty()) << f.errors[0];
        struct Seen {
            usize glyphs = 0;
            f32 right = 0;    // the right edge of its rightmost glyph
            bool cut = false;  // a glyph reaches past the popup's edges or past its clip
        };
        std::vector<Seen> seen(labels.size());
        for (const auto& q : f.primitives) {
            if (q.kind != qui::renderer::Prim_Kind::Rect_Textured || q.w <= 0 || q.z_index != popup.z_index) continue;
            if (q.texture == u32(qui::Texture_Id::Icons) || q.texture == u32(qui::Texture_Id::Shadow)) continue;
            const i64 row = i64(std::floor((q.y + q.h / 2 - f32(p.y)) / f32(h))) - first;
            if (row < 0 || row >= i64(labels.size())) continue;
            Seen& s = seen[usize(row)];
            ++s.glyphs;
            s.right = std::max(s.right, q.x + q.w);
            if (q.x < f32(p.x) || q.x + q.w > f32(p.x + p.w)) s.cut = true;
            const qui::renderer::Clip_Rect c = q.clip.rect;
            if (q.clip.clipped && (q.x < c.x || q.x + q.w > c.x + c.w)) s.cut = true;
        }
        for (usize i = 0; i < labels.size(); ++i) {
            usize characters = 0;
            for (unsigned char ch : labels[i]) characters += ch != ' ' && (ch & 0xC0) != 0x80;
            const Seen& s = seen[i];
            EXPECT_TRUE(s.glyphs == characters && !s.cut)
                << "row " << first + i64(i) << " \"" << labels[i] << "\" is not drawn whole: " << s.glyphs << " glyphs for "
                << characters << " characters, the last ending at x " << s.right << ", the popup at " << p.x + p.w;
        }
    }

    // A popup's catalogue-like rows: what each top-level row shows, and for a submenu row the entries of
    // its submenu.
    struct Row {
        std::string label;
        std::vector<std::string> submenu;  // empty: a plain entry
    };
    // Each top-level row drawn whole, then each submenu opened by hovering its row and drawn whole.
    void expect_menu_whole(const qui::Window& menu, i64 first, const std::vector<Row>& rows) {
        std::vector<std::string> labels;
        for (const Row& r : rows) labels.push_back(r.label);
        expect_rows_whole(menu, first, labels);
        const qui::Rect m = menu.rect;
        for (usize i = 0; i < rows.size(); ++i) {
            if (rows[i].submenu.empty()) continue;
            SCOPED_TRACE(rows[i].label);
            ui->move(m.x + m.w / 2, m.y + i32(first + i64(i)) * row_height() + row_height() / 2);
            frames(4);
            const std::vector<const qui::Window*> open = open_popups();
            ASSERT_EQ(open.size(), 2u) << "the submenu did not open";
            ASSERT_EQ(open[0], &menu);
            expect_rows_whole(*open[1], 0, rows[i].submenu);
        }
    }
    // The rows of the catalogue for the types `keep` accepts: categories without such a type are left
    // out, a category of fewer than two types is its type's entry, any other a submenu of its kept types.
    std::vector<Row> catalogue_rows(const std::function<bool(const g::Node_Info_Base*)>& keep) {
        std::vector<Row> rows;
        for (const qg::Node_Category& c : relvyn::node_ui_registry.categories) {
            std::vector<std::string> kept;
            for (core::Type t : c.types)
                if (keep(registry.node_traits.at(t).info)) kept.push_back(registry.node_traits.at(t).info->label);
            if (kept.empty()) continue;
            if (c.types.size() < 2) rows.push_back({kept[0], {}});
            else rows.push_back({c.label, kept});
        }
        return rows;
    }

    std::unique_ptr<test_support::Ui_Harness> ui;
    const qui::Rect screen{0, 0, 1280, 1280};
    const qui::Int2 pointer{200, 40};
    qg::Graph_Editor_State* state = nullptr;
};

// The empty-space menu's search results for a set of queries ("import tex" once read "Import Height
// Textu"; one-word queries; the longest labels, each found by its whole text, so drawn bold from end to
// end), its catalogue with every submenu, and both dropped-link menus with their submenus: every row shows
// its whole label, at the UI scales 1 and 1.5. (The frame that takes a keystroke still lays the new rows
// out at the width the previous frame's rows needed; the menu is fitted to them when that frame ends.)
TEST_F(Ui_Graph_Menus_Fit, EveryRowOfTheAddNodeMenusIsDrawnWhole) {
    const auto type = [&](std::string_view name) { return registry.node_string_type_map.at(std::string(name)); };
    // A noise and a blur for the dropped-link menus, away from where the menus open.
    g::Node* noise = g::new_node(&registry, type("Node_Heightmap_Noise"));
    g::Node* blur = g::new_node(&registry, type("Node_Heightmap_Blur"));
    ASSERT_TRUE(noise && blur);
    noise->pos = {900, 900};
    blur->pos = {1100, 900};
    g::add_node_without_selecting(graph, noise);
    g::add_node_without_selecting(graph, blur);
    ASSERT_FALSE(noise->outputs.empty());
    ASSERT_FALSE(blur->inputs.empty());
    for (const f64 scale : {1.0, 1.5}) {
        SCOPED_TRACE(testing::Message() << "at scale " << scale);
        start(scale);
        qui::Context& ctx = ui->ctx();

        // The queries; the six labels widest when wholly highlighted come from the registry, each searched
        // for by its whole text, which must list it.
        struct Query {
            std::string text;
            bool lists_itself = false;
        };
        std::vector<Query> queries = {{"import tex"}, {"import"},       {"mask"}, {"height"},
                                      {"planet"},     {"experimental"}, {"e"},    {"no such node"}};
        std::vector<std::pair<i32, std::string>> widths;
        for (const auto& [t, traits] : registry.node_traits) {
            const std::string& label = traits.info->label;
            const qui::Text_Range all[1] = {{0, i64(label.size())}};
            widths.emplace_back(qui::highlighted_label_width(ctx, label, all), label);
        }
        std::sort(widths.rbegin(), widths.rend());
        for (usize i = 0; i < 6 && i < widths.size(); ++i) queries.push_back({widths[i].second, true});

        for (const auto& [query, lists_itself] : queries) {
            SCOPED_TRACE(query);
            frame([&](qui::Context& c) { relvyn::ui_graph::open_empty_space_menu(c, *state); });
            frames(2);
            ui->type(query);
            frames(3);
            const std::vector<const qui::Window*> open = open_popups();
            ASSERT_EQ(open.size(), 1u);
            ASSERT_EQ(state->add_node_search, query);
            std::vector<std::string> labels;
            for (const auto& m : relvyn::ui_graph::node_search_results(registry, graph, query))
                if (labels.size() < 10) labels.push_back(m.info->label);
            if (lists_itself) {
                EXPECT_NE(std::find(labels.begin(), labels.end(), query), labels.end()) << "the label is not listed";
            }
            if (labels.empty()) labels.push_back("No Matches...");
            expect_rows_whole(*open[0], 5, labels);  // under the four commands and the search box
            // Escape closes the menu and lets go of its search box.
            ui->tap(qui::Key::Escape);
            frames(2);
            ASSERT_TRUE(open_popups().empty());
        }

        // The catalogue and its submenus.
        {
            SCOPED_TRACE("catalogue");
            frame([&](qui::Context& c) { relvyn::ui_graph::open_empty_space_menu(c, *state); });
            frames(3);
            const std::vector<const qui::Window*> open = open_popups();
            ASSERT_EQ(open.size(), 1u);
            expect_menu_whole(*open[0], 5, catalogue_rows([](const g::Node_Info_Base*) { return true; }));
            close_all();
        }

        // The dropped-link menus of a noise's output and of a blur's input.
        const struct {
            const char* name;
            g::Any_Pin_Ptr pin;
        } drops[] = {{"#dropped_output_pin_menu", noise->outputs[0]}, {"#dropped_input_pin_menu", blur->inputs[0]}};
        for (const auto& drop : drops) {
            SCOPED_TRACE(drop.name);
            ui->move(pointer[0], pointer[1]);
            frame([&](qui::Context& c) {
                state->drop_point = pointer;
                if (g::Input_Pin* in = drop.pin.input()) state->dropped_input_pin = in;
                else state->dropped_output_pin = drop.pin.output();
                qui::open_popup(c, drop.name);
            });
            ui->move(screen.w - 10, screen.h - 10);  // off its first row, which may open a submenu
            frames(3);
            const std::vector<const qui::Window*> open = open_popups();
            ASSERT_EQ(open.size(), 1u);
            const std::vector<Row> rows = catalogue_rows([&](const g::Node_Info_Base* info) {
                return relvyn::ui_graph::node_type_fits_pin(&registry, info, drop.pin);
            });
            ASSERT_GT(rows.size(), 1u);
            expect_menu_whole(*open[0], 0, rows);
            close_all();
        }
    }
}

}  // namespace
