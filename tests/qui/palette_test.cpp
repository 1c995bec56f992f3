// The palettes over a small graph and shortcut table: the entries each lists (exact labels, order,
// shortcut column), what choosing an entry does (the command performed once, the path handed back, the
// node selected and raised), and that a closed or never-made palette window does nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/context.h"
#include "graph/graph_fixture.h"
#include "qui/palette.h"
#include "qui/shortcuts.h"
#include "qui/window.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using test_support::Ui_Harness;

std::vector<std::string> labels_of(const std::vector<Palette_Item>& items) {
    std::vector<std::string> out;
    for (const Palette_Item& item : items) out.emplace_back(item.label);
    return out;
}

// Runs a palette every frame; `open` opens its window by name first, as the application does when the
// palette's command is performed.
struct Palette_Driver {
    Ui_Harness& ui;
    std::string_view title;
    std::function<void(Context&)> body;
    bool open_request = false;

    void frame() {
        ui.advance(1.0 / 60);
        ui.frame([&](Context& c) {
            if (open_request) {
                get_window(c, title)->open = true;
                open_request = false;
            }
            body(c);
        });
    }
    void open() {
        ui.frame([](Context&) {});  // a window shown in the very first frame has no earlier frame
        open_request = true;
        frame();
        ui.advance(0.2);
        frame();
    }
    // Highlights row `row` of the unfiltered list and picks it with Return.
    void pick(int row) {
        for (int i = 0; i < row; ++i) {
            ui.tap(Key::Down);
            frame();
        }
        ui.tap(Key::Return);
        frame();
    }
    bool window_open() {
        auto it = ui.ctx().window_state.find(ui.id(title));
        return it != ui.ctx().window_state.end() && it->second->open;
    }
};

// ---- Command palette ------------------------------------------------------------------------------------

const Palette_Command default_table[] = {
    {"Ctrl+S", "save-project"},
    {"Ctrl+Shift+P", "open-command-palette"},
    {"Ctrl+O", "open-project"},
    {"Ctrl+Alt+S", "save-project"},  // a second stroke for the same command
    {"Ctrl+Z", "undo"},
};

void bind_user_shortcuts(Context& ctx) {
    add_shortcut(&ctx.io.shortcuts, "Ctrl+Shift+P", "open-command-palette");
    add_shortcut(&ctx.io.shortcuts, "Ctrl+E", "save-project");  // rebound by the user: shown instead of Ctrl+S
    add_shortcut(&ctx.io.shortcuts, "Ctrl+S", "save-project");
    add_shortcut(&ctx.io.shortcuts, "Ctrl+O", "open-project");
    // "undo" unbound: no shortcut shown
}

TEST(Command_Palette, ListsEachCommandOnceWithTheBindingInForce) {
    Ui_Harness ui;
    bind_user_shortcuts(ui.ctx());
    const auto items = command_palette_items(ui.ctx(), default_table);
    EXPECT_EQ(labels_of(items), (std::vector<std::string>{"Save Project", "Open Project", "Undo"}));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].detail, "Ctrl+E");
    EXPECT_EQ(items[1].detail, "Ctrl+O");
    EXPECT_EQ(items[2].detail, "");
    EXPECT_EQ(*static_cast<const std::string_view*>(items[1].data), "open-project");
}

TEST(Command_Palette, ChoosingPerformsTheCommandOnceAndClosesTheWindow) {
    Ui_Harness ui;
    bind_user_shortcuts(ui.ctx());
    Palette_Driver p{ui, "Command Palette", [](Context& c) { command_palette_window(c, default_table); }};

    // Closed (never made): nothing is drawn and no window is created.
    p.frame();
    EXPECT_EQ(ui.ctx().window_state.count(ui.id("Command Palette")), 0u);
    EXPECT_FALSE(p.window_open());

    p.open();
    EXPECT_TRUE(p.window_open());
    p.pick(1);
    EXPECT_FALSE(p.window_open());
    EXPECT_TRUE(was_command_performed(ui.ctx(), "open-project"));
    EXPECT_FALSE(was_command_performed(ui.ctx(), "open-project"));
    EXPECT_FALSE(was_command_performed(ui.ctx(), "save-project"));
    p.frame();
    EXPECT_FALSE(was_command_performed(ui.ctx(), "open-project"));
}

// ---- Project palette ------------------------------------------------------------------------------------

TEST(Project_Palette, ListsFileNamesLastFirstAndReturnsTheChosenPath) {
    Ui_Harness ui;
    const std::vector<std::string> paths = {"/home/a/alps.rvp", "/home/b/dunes.rvp", "mesa.rvp"};
    EXPECT_EQ(labels_of(project_palette_items(paths)), (std::vector<std::string>{"mesa.rvp", "dunes.rvp", "alps.rvp"}));
    EXPECT_TRUE(project_palette_items({}).empty());

    std::pair<std::string_view, bool> result;
    std::vector<std::pair<std::string, bool>> results;
    Palette_Driver p{ui, "Project Palette", [&](Context& c) {
                         result = project_palette_window(c, paths);
                         if (result.second) results.emplace_back(result.first, true);
                     }};
    p.frame();
    EXPECT_FALSE(result.second);
    EXPECT_EQ(result.first, "");
    p.open();
    p.pick(1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].first, "/home/b/dunes.rvp");
    EXPECT_FALSE(p.window_open());
    p.frame();
    EXPECT_EQ(results.size(), 1u);

    // An empty list: Return chooses nothing and the window stays open.
    const std::vector<std::string> none;
    Palette_Driver q{ui, "Project Palette", [&](Context& c) {
                         result = project_palette_window(c, none);
                         if (result.second) results.emplace_back(result.first, true);
                     }};
    q.open();
    q.pick(0);
    EXPECT_EQ(results.size(), 1u);
    EXPECT_TRUE(q.window_open());
}

// ---- Parameter palette ----------------------------------------------------------------------------------

void wave_tab_parameters(graph::Node*, std::string_view tab, std::vector<std::string>* out) {
    if (tab == "Main") out->insert(out->end(), {"frequency", "no_such_parameter", "seed"});
    if (tab == "Extra") out->insert(out->end(), {"tint"});
}

// A graph of a tabbed Wave node (tabs "Main" and "Extra", one listed name missing from its name map, one
// relabelled parameter), an unnamed Source without tabs and a named Sink without tabs.
class Parameter_Palette : public graph_test::Graph_Test {
protected:
    void SetUp() override {
        Graph_Test::SetUp();
        wave->base.vtable.get_parameters = wave_tab_parameters;
        g = graph::new_context(&registry);
        w = &make<graph_test::Node_Wave>()->node;
        w->label = "Ridge";
        w->parameter_label_overrides[graph_test::P_SEED] = "Random Seed";
        s = &make<graph_test::Node_Source>()->node;
        k = &make<graph_test::Node_Sink>()->node;
        k->label = "Out";
        for (graph::Node* n : {w, s, k}) {
            release(n);
            graph::add_node_without_selecting(g, n);
        }
    }
    void TearDown() override {
        graph::delete_context(g);
        Graph_Test::TearDown();
    }

    graph::Graph_Context* g = nullptr;
    graph::Node *w = nullptr, *s = nullptr, *k = nullptr;
};

TEST_F(Parameter_Palette, EntriesForEveryNodeAndParameterInDisplayOrder) {
    const auto items = parameter_palette_items(g);
    EXPECT_EQ(labels_of(items), (std::vector<std::string>{
                                    "Ridge",
                                    "Ridge \u203a Main \u203a Frequency",
                                    "Ridge \u203a Main \u203a Random Seed",
                                    "Ridge \u203a Extra \u203a Tint",
                                    "Source",
                                    "Source \u203a Level",
                                    "Out",
                                    "Out \u203a Gain",
                                }));
    const std::pair<graph::Node*, i64> targets[] = {
        {w, -1}, {w, graph_test::P_FREQUENCY}, {w, graph_test::P_SEED}, {w, graph_test::P_TINT}, {s, -1}, {s, 0}, {k, -1}, {k, 0},
    };
    ASSERT_EQ(items.size(), std::size(targets));
    for (usize i = 0; i < items.size(); ++i) {
        const auto* t = static_cast<const Palette_Target*>(items[i].data);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->node, targets[i].first) << i;
        EXPECT_EQ(t->parameter, targets[i].second) << i;
        EXPECT_TRUE(items[i].detail.empty());
    }

    // The separator is a blank, U+203A in its three UTF-8 bytes and a blank.
    EXPECT_EQ(items[5].label, "Source \xE2\x80\xBA Level");
    const Palette_Item made = make_item("x", k, 7);
    EXPECT_EQ(made.label, "x");
    EXPECT_TRUE(made.detail.empty());
    EXPECT_EQ(static_cast<const Palette_Target*>(made.data)->parameter, 7);
}

TEST_F(Parameter_Palette, ChoosingSelectsRaisesAndReturnsTheEntry) {
    Ui_Harness ui;
    ASSERT_EQ(g->top_z_index, k->z_index);  // the last added node is on top
    const i32 top = g->top_z_index;
    Palette_Choice choice;
    std::vector<Palette_Choice> chosen;
    Palette_Driver p{ui, "Parameter Palette", [&](Context& c) {
                         choice = parameter_palette_window(c, g);
                         if (choice.node) chosen.push_back(choice);
                     }};

    // Closed: nothing chosen, the graph untouched.
    p.frame();
    EXPECT_EQ(choice.node, nullptr);

    // A parameter of the Wave node: selected, raised, the parameter panel asked for.
    p.open();
    p.pick(2);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].node, w);
    EXPECT_EQ(chosen[0].parameter, graph_test::P_SEED);
    EXPECT_EQ(g->active_node_id, w->id);
    EXPECT_EQ(w->z_index, top + 1);
    EXPECT_EQ(g->top_z_index, top + 1);
    EXPECT_TRUE(was_command_performed(ui.ctx(), "switch-tab-to-parameters"));
    EXPECT_FALSE(p.window_open());

    // The node itself, already on top: parameter -1 and no new z-index.
    p.open();
    p.pick(0);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[1].node, w);
    EXPECT_EQ(chosen[1].parameter, -1);
    EXPECT_EQ(w->z_index, top + 1);
    EXPECT_EQ(g->top_z_index, top + 1);

    // The Source below: raised above all others.
    p.open();
    p.pick(5);
    ASSERT_EQ(chosen.size(), 3u);
    EXPECT_EQ(chosen[2].node, s);
    EXPECT_EQ(chosen[2].parameter, 0);
    EXPECT_EQ(g->active_node_id, s->id);
    EXPECT_EQ(s->z_index, top + 2);

    // Closed again: later frames choose nothing and change nothing.
    p.frame();
    EXPECT_EQ(chosen.size(), 3u);
    EXPECT_EQ(g->top_z_index, top + 2);
}

}  // namespace
