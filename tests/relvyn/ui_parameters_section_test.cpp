// The node details panel in the main window (headless harness, 1280 x 720): the requested tab, the header
// buttons from the previous frame's tab and what a click on them does, the export button, multi-edit, the
// reset and randomize actions of the auxiliary menu, and the context record the panel builds; a failed
// export's notice at the window's default size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "graph/graph.h"
#include "qui/context.h"
#include "qui/draw.h"
#include "qui/icons.h"
#include "qui/layout.h"
#include "qui/graph/parameters/parameters.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "qui/window.h"
#include "relvyn/app/app.h"
#include "relvyn/app/loop.h"
#include "relvyn/nodes/node_camera.h"
#include "relvyn/nodes/node_camera_look_at.h"
#include "relvyn/nodes/node_export_color.h"
#include "relvyn/nodes/node_export.h"
#include "relvyn/nodes/node_export_heightmap.h"
#include "relvyn/nodes/node_export_mesh.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "relvyn/terrain/export.h"
#include "relvyn/ui/dispatcher.h"
#include "relvyn/ui/graph/graph.h"
#include "relvyn/ui/main.h"
#include "relvyn/ui/panel_frames.h"
#include "relvyn/ui/parameters/parameters.h"
#include "qio/qio.h"
#include "qse/qse.h"
#include "qui/dialog_box.h"
#include "support/locked_folder.h"
#include "support/ui_harness.h"

#include <fmt/format.h>

namespace {

using namespace relvyn;
using qui::Rect;
using test_support::Ui_Harness;

constexpr qui::Int2 SIZE{1280, 720};

TEST(Parameters_Section_Rules, RequestedTab) {
    struct Case {
        u64 active, last;
        bool to_parameters, to_favorites;
        i64 want;
    };
    const Case cases[] = {
        {0, 0, false, false, -1},  // nothing changes
        {5, 5, false, false, -1},  // same node
        {5, 0, false, false, 0},   // a node became active
        {5, 7, false, false, 0},   // another node
        {0, 7, false, false, -1},  // the node went away: the tab stays
        {5, 5, true, false, 0},
        {5, 5, false, true, 1},
        {5, 5, true, true, 1},  // favourites is tested last and wins
        {5, 7, false, true, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(requested_parameters_tab(c.active, c.last, c.to_parameters, c.to_favorites), c.want)
            << c.active << " " << c.last << " " << c.to_parameters << c.to_favorites;
}

TEST(Parameters_Section_Rules, HeaderButtonsFollowThePreviousTab) {
    auto icons = [](const std::vector<qui::Section_Button>& b) {
        std::vector<std::string> out;
        for (const qui::Section_Button& x : b) out.emplace_back(x.icon);
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(icons(parameters_header_buttons(1, true, false, false)), V{"enter_fullscreen"});
    EXPECT_EQ(icons(parameters_header_buttons(3, false, true, true)), V{"exit_fullscreen"});
    EXPECT_EQ(icons(parameters_header_buttons(0, true, false, false)), (V{"keyframe_outline", "more", "enter_fullscreen"}));
    EXPECT_EQ(icons(parameters_header_buttons(0, false, true, false)), (V{"keyframe_solid", "enter_fullscreen"}));
    const std::vector<qui::Section_Button> b = parameters_header_buttons(0, true, false, true);
    EXPECT_EQ(b[0].tooltip, "Show timeline controlled parameters only");
    EXPECT_EQ(b[1].tooltip, "Additional Parameter Operations");
    EXPECT_EQ(b[2].tooltip, "Toggle panel fullscreen");

    struct Case {
        i64 index, previous_tab;
        bool active;
        i64 want;
    };
    const Case cases[] = {
        {-1, 0, true, -1}, {0, 0, true, 0},  {1, 0, true, 1},  {2, 0, true, 2},
        {0, 0, false, 0},  {1, 0, false, 2},  // no "more" without a node
        {0, 2, true, 2},   {0, 1, false, 2},  // the one button of the other tabs is fullscreen
    };
    for (const Case& c : cases)
        EXPECT_EQ(parameters_header_action(c.index, c.previous_tab, c.active), c.want)
            << c.index << " " << c.previous_tab << " " << c.active;
}

class Parameters_Section : public ::testing::Test {
protected:
    Application_Settings saved_settings;
    Main_Window_Slots saved_slots;
    Panel_Editor_Slots saved_editors;
    graph::Registry registry;
    Project* project = nullptr;
    Project* saved_project = nullptr;
    std::unique_ptr<Ui_Harness> ui;

    void SetUp() override {
        saved_settings = application().settings;
        saved_slots = main_window_slots();
        saved_editors = panel_editor_slots();
        saved_project = current_project();
        nodes::register_node_types(&registry);
        project_environment() = Project_Environment{};
        project_environment().registry = &registry;
        project = new_project_with_graph();
        current_project() = project;
        reset();
        ui = std::make_unique<Ui_Harness>(SIZE);
    }
    void TearDown() override {
        ui.reset();
        reset();
        current_project() = saved_project;
        if (project) delete_project(project);
        project_environment() = Project_Environment{};
        graph::registry_fini(&registry);
        application().settings = saved_settings;
        main_window_slots() = saved_slots;
        panel_editor_slots() = saved_editors;
        core::free_all_temp();
    }
    static void reset() {
        App& app = application();
        app.settings = Application_Settings();
        app.settings.show_floating_viewport = false;
        app.settings.show_timeline = true;
        app.panel_tree = Panel_Tree();
        app.live_layout = {};
        app.fullscreen_panel = Fullscreen_Panel::None;
        app.status_items.items.clear();
        app.tour_rects.rects.clear();
        app.show_home_screen = app.show_debug_panel = app.show_guided_tours = false;
        app.window_to_open.clear();
        main_window_slots() = Main_Window_Slots{};
        panel_editor_slots() = Panel_Editor_Slots{};
        main_window_slots().ui_parameters_section = ui_parameters_section;
        command_state() = Command_State{};
        parameters_section_state() = Parameters_Section_State{};
        qui::graph::parameters::parameter_search_query.clear();
        graph_selected_node_ids().clear();
        init_default_panel_layout();
    }

    void frame_with(const std::function<void(qui::Context&)>& before) {
        ui->raw_frame([&](qui::Context& c) {
            before(c);
            ui_main(c);
        });
        core::free_all_temp();
    }
    void frame() {
        frame_with([](qui::Context&) {});
    }
    void click_at(i32 x, i32 y) {
        ui->move(x, y);
        frame();
        frame();
        ui->press();
        frame();
        ui->release();
        frame();
        ui->advance(0.5);
    }
    static Rect rect_of(std::string_view name) {
        const auto& r = application().tour_rects.rects;
        auto it = r.find(std::string(name));
        return it == r.end() ? Rect{-1, -1, -1, -1} : it->second;
    }
    i32 units(i32 n) { return qui::resolve_unit(ui->ctx(), qui::Unit(n)); }
    qui::Int2 header_button(Rect cell, i32 i, i32 n) {
        return {cell.x + cell.w - units(4) - units(20) * (n - i) + units(10), cell.y + units(12)};
    }
    bool performed(std::string_view command) { return qui::was_command_performed(ui->ctx(), command); }

    graph::Node* add_node(core::Type type) {
        graph::Node* n = graph::new_node(&registry, type);
        graph::add_node_without_selecting(project->graph, n);
        return n;
    }
    void switch_to(std::string_view command) {
        frame_with([&](qui::Context& c) { qui::perform_shortcut(c, command); });
    }
};

// A new active node brings the Node Details tab back; the switch commands pick their tabs, the
// favourites one last; otherwise the tab row keeps its index.
TEST_F(Parameters_Section, TabRequests) {
    graph::Node* a = add_node(core::type_of<nodes::Node_Heightmap_Noise>());
    graph::Node* b = add_node(core::type_of<nodes::Node_Heightmap_Noise>());
    Parameters_Section_State& s = parameters_section_state();
    frame();
    ASSERT_GT(rect_of(PANEL_PARAMETERS).w, 0);
    EXPECT_EQ(s.previous_tab, 0);
    switch_to("switch-tab-to-favorites");
    EXPECT_EQ(s.previous_tab, 1);
    frame();
    EXPECT_EQ(s.previous_tab, 1);  // kept
    project->graph->active_node_id = a->id;
    frame();
    EXPECT_EQ(s.previous_tab, 0);
    EXPECT_EQ(s.last_active_node_id, a->id);
    switch_to("switch-tab-to-favorites");
    project->graph->active_node_id = a->id;  // the same node again: no request
    frame();
    EXPECT_EQ(s.previous_tab, 1);
    frame_with([](qui::Context& c) {
        qui::perform_shortcut(c, "switch-tab-to-favorites");
        qui::perform_shortcut(c, "switch-tab-to-parameters");
    });
    EXPECT_EQ(s.previous_tab, 1);
    project->graph->active_node_id = b->id;
    frame();
    EXPECT_EQ(s.previous_tab, 0);
    // The active node's current tab entries are published for the tab scope of the menu.
    EXPECT_FALSE(s.tab_parameters.empty());
}

// The header buttons change one frame after the tab: the first click after a switch to Favorites still
// meets the Node Details buttons' places, and the single fullscreen button afterwards.
TEST_F(Parameters_Section, HeaderButtonsActOnThePreviousTab) {
    App& app = application();
    graph::Node* a = add_node(core::type_of<nodes::Node_Heightmap_Noise>());
    project->graph->active_node_id = a->id;
    Parameters_Section_State& s = parameters_section_state();
    frame();
    const Rect cell = rect_of(PANEL_PARAMETERS);
    ASSERT_GT(cell.w, 0);
    // Node Details with a node: timeline-only, more, fullscreen.
    qui::Int2 p = header_button(cell, 0, 3);
    click_at(p[0], p[1]);
    EXPECT_TRUE(s.timeline_only);
    click_at(p[0], p[1]);
    EXPECT_FALSE(s.timeline_only);
    p = header_button(cell, 1, 3);
    click_at(p[0], p[1]);
    ASSERT_TRUE(s.aux_menu_open);
    // Pinned under the tab row: the top of the body, whatever the pointer's height.
    EXPECT_GT(s.aux_menu_rect.y, cell.y + units(24));
    EXPECT_LT(s.aux_menu_rect.y, cell.y + units(24) + units(60));
    EXPECT_GT(s.aux_menu_rect.w, 0);
    // A press outside the menu closes it.
    click_at(cell.x + cell.w / 2, cell.y + cell.h - units(20));
    EXPECT_FALSE(s.aux_menu_open);
    // Favorites: one button, fullscreen.
    switch_to("switch-tab-to-favorites");
    frame();
    p = header_button(cell, 0, 1);
    click_at(p[0], p[1]);
    EXPECT_EQ(app.fullscreen_panel, Fullscreen_Panel::Node_Details);
    EXPECT_FALSE(s.timeline_only);
    app.fullscreen_panel = Fullscreen_Panel::None;
    // Without a node: timeline-only and fullscreen.
    project->graph->active_node_id = 0;
    frame();
    switch_to("switch-tab-to-parameters");
    frame();
    p = header_button(cell, 1, 2);
    click_at(p[0], p[1]);
    EXPECT_EQ(app.fullscreen_panel, Fullscreen_Panel::Node_Details);
}

// Reset and randomize of the node or of the current tab's entries; strings are never randomized.
TEST_F(Parameters_Section, ResetAndRandomizeScopes) {
    auto* noise = reinterpret_cast<nodes::Node_Heightmap_Noise*>(add_node(core::type_of<nodes::Node_Heightmap_Noise>()));
    graph::Node* node = &noise->node.node;
    const i64 scale = node->info->parameter_name_map.at("scale");
    const i64 seed = node->info->parameter_name_map.at("seed");
    const f64 scale0 = noise->scale, seed0 = noise->seed;
    noise->scale = scale0 + 123;
    noise->seed = seed0 + 7;
    const std::vector<std::string> tab = {"seed", "no_such_parameter"};
    reset_node_parameters(node, tab, false);
    EXPECT_EQ(noise->seed, seed0);
    EXPECT_EQ(noise->scale, scale0 + 123);  // not on the tab
    reset_node_parameters(node, tab, true);
    EXPECT_EQ(noise->scale, scale0);
    (void)scale;
    (void)seed;

    // Randomizing the whole node changes something and never fails on string parameters.
    bool changed = false;
    for (int i = 0; i < 8 && !changed; ++i) {
        randomize_node_parameters(node, {}, true);
        changed = noise->scale != scale0 || noise->seed != seed0;
    }
    EXPECT_TRUE(changed);
}

// The auxiliary menu's rows, clicked: reset and randomize of the whole node or of the current tab ("Main":
// `scale` is on it, `seed` is not), each time through a fresh opening of the menu.
TEST_F(Parameters_Section, AuxMenuRowsResetAndRandomize) {
    auto* noise = reinterpret_cast<nodes::Node_Heightmap_Noise*>(add_node(core::type_of<nodes::Node_Heightmap_Noise>()));
    graph::Node* node = &noise->node.node;
    project->graph->active_node_id = node->id;
    Parameters_Section_State& s = parameters_section_state();
    const f64 scale0 = noise->scale, seed0 = noise->seed;
    frame();
    const Rect cell = rect_of(PANEL_PARAMETERS);
    ASSERT_GT(cell.w, 0);
    struct Case {
        std::string_view row;
        i32 index;
        bool randomize, whole_node;
    };
    const Case cases[] = {
        {"Reset Node", 0, false, true},
        {"Randomize Node", 1, true, true},
        {"Reset Tab", 2, false, false},
        {"Randomize Tab", 3, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        noise->scale = scale0 + 123;
        noise->seed = seed0 + 7;
        const qui::Int2 more = header_button(cell, 1, 3);
        click_at(more[0], more[1]);
        ASSERT_TRUE(s.aux_menu_open);
        // The menu is sized to its rows: the frame it opens in lays them out at the pointer in a window of
        // no size; the next frame measures it and the one after keeps it inside the screen. Its rows are
        // read once it has settled.
        frame();
        frame();
        ASSERT_TRUE(s.aux_menu_open);
        const Rect first = s.aux_menu_rect;
        ASSERT_GT(first.h, 0);
        ASSERT_LE(first.x + first.w, SIZE[0]) << "the menu lies inside the window";
        click_at(first.x + first.w / 2, first.y + c.index * first.h + first.h / 2);
        frame();
        EXPECT_FALSE(s.aux_menu_open) << "a row's click closes the menu";
        if (!c.randomize) {
            EXPECT_EQ(noise->scale, scale0);
            EXPECT_EQ(noise->seed, c.whole_node ? seed0 : seed0 + 7);
        } else {
            EXPECT_NE(noise->scale, scale0 + 123);
            if (!c.whole_node) {
                EXPECT_EQ(noise->seed, seed0 + 7);
            }
        }
    }
}

TEST_F(Parameters_Section, ExportButtonAndMultiEdit) {
    graph::Node* n1 = add_node(core::type_of<nodes::Node_Heightmap_Noise>());
    graph::Node* n2 = add_node(core::type_of<nodes::Node_Heightmap_Noise>());
    graph::Node* e1 = add_node(core::type_of<nodes::Node_Export_Heightmap>());
    graph::Node* e2 = add_node(core::type_of<nodes::Node_Export_Color>());
    graph::Node* cam = add_node(core::type_of<nodes::Node_Camera>());
    using V = std::vector<graph::Node*>;
    struct Case {
        V selected;
        i32 width;
        std::string_view label;
        bool multi;
    };
    const Case cases[] = {
        {{}, 0, "", false},
        {{e1}, 65, "Export", false},
        {{e1, e2}, 114, "Export Selected", false},
        {{e1, n1}, 0, "", false},
        {{n1, n2}, 0, "", true},
        {{n1, n2, cam}, 0, "", false},
        {{cam}, 0, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected.size());
        const Export_Button b = export_button_for(c.selected);
        EXPECT_EQ(b.width, c.width);
        EXPECT_EQ(b.label, c.label);
        EXPECT_EQ(selection_is_multiedit(c.selected), c.multi);
    }
    // The button tells of the selection's failed exports: one node's own text, or a line per failed node
    // named by its title for several; nothing once none failed.
    nodes::finish_export(e1, "Nothing exported: the node needs an input");
    e2->label = "Colours";
    nodes::finish_export(e2, "Export failed: the file could not be written");
    EXPECT_EQ(export_button_failures(V{e1}), "Nothing exported: the node needs an input");
    EXPECT_EQ(export_button_failures(V{e1, e2}),
              "Export Heightmap: Nothing exported: the node needs an input\n"
              "Colours: Export failed: the file could not be written");
    nodes::finish_export(e1);
    EXPECT_EQ(export_button_failures(V{e1, e2}), "Colours: Export failed: the file could not be written");
    nodes::finish_export(e2);
    EXPECT_EQ(export_button_failures(V{e1, e2}), "");
    EXPECT_EQ(export_button_failures(V{n1}), "");

    // Ids without a node are skipped; selection order is kept.
    const std::vector<u64> ids = {e2->id, 999999, n1->id};
    EXPECT_EQ(node_ids_to_nodes(project->graph, ids), (V{e2, n1}));

    // Drawn in the panel: three Noise nodes selected draw the shared parameters without failing.
    graph::Node* n3 = add_node(core::type_of<nodes::Node_Heightmap_Noise>());
    graph_selected_node_ids() = {n1->id, n2->id, n3->id};
    project->graph->active_node_id = n1->id;
    frame();
    frame();
    EXPECT_TRUE(ui->assertions.empty());
}

// The Export button on the node header's row takes the pointer over the header under it: a click there
// performs "export-selected".
TEST_F(Parameters_Section, ExportButtonOverTheNodeHeaderTakesTheClick) {
    graph::Node* e = add_node(core::type_of<nodes::Node_Export_Heightmap>());
    graph_selected_node_ids() = {e->id};
    project->graph->active_node_id = e->id;
    frame();
    const Rect cell = rect_of(PANEL_PARAMETERS);
    ASSERT_GT(cell.w, 0);
    const i32 x = cell.x + cell.w - units(30);
    i32 y = -1;
    // Below the panel's tab row (its icons set the hand too), on the node header's row.
    for (i32 py = cell.y + units(30); py < cell.y + units(100) && y < 0; py += 3) {
        ui->move(x, py);
        frame();
        frame();
        if (ui->ctx().io.mouse_cursor == qui::Mouse_Cursor::Hand) y = py;
    }
    ASSERT_GE(y, 0) << "the pointer over the Export button finds no button";
    EXPECT_FALSE(performed("export-selected"));
    click_at(x, y);
    EXPECT_TRUE(performed("export-selected"));
}

// At the window's default size the notice under a failed export's button shows its whole reason, for an
// image export and a mesh export alike: the glyphs drawn in the error colour are those of the whole text,
// on more than one line, one line height apart, all inside the panel.
TEST_F(Parameters_Section, AFailedExportsWholeReasonAtTheDefaultWindowSize) {
    const std::array<i32, 2> size = platform_options(runtime_services(), application()).window_size;
    ui = std::make_unique<Ui_Harness>(qui::Int2{size[0], size[1]});
    Export_Item_Image item;
    item.variant = Export_Variant::Image;
    const std::string notice = export_failure_notice(&item, "write failed: no space left on the device");
    ASSERT_EQ(notice, "Export failed: the file could not be written: no space left on the device");
    const qui::Color error = ui->ctx().style.color(qui::Color_Id::Error);
    const auto error_glyphs = [&] {
        std::vector<test_support::Decoded_Primitive> out;
        for (const auto& p : ui->decode().primitives)
            if (p.kind == qui::renderer::Prim_Kind::Rect_Textured && p.texture != u32(qui::Texture_Id::Icons) &&
                p.color == qui::renderer::Color{error.r, error.g, error.b, error.a} && p.w > 0)
                out.push_back(p);
        return out;
    };
    // The glyphs of the whole text drawn on one line, where nothing cuts it.
    ui->frame([&](qui::Context& c) { qui::draw_text(c, {0, 20}, notice, error, qui::Font_Id::Font); });
    const auto whole = error_glyphs();
    ASSERT_EQ(whole.size(), notice.size() - usize(std::count(notice.begin(), notice.end(), ' ')));

    for (const core::Type type : {core::type_of<nodes::Node_Export_Heightmap>(), core::type_of<nodes::Node_Export_Mesh>()}) {
        graph::Node* e = add_node(type);
        SCOPED_TRACE(e->info->label);
        graph_selected_node_ids() = {e->id};
        project->graph->active_node_id = e->id;
        nodes::finish_export(e, notice);
        frame();
        frame();
        const Rect panel = rect_of(PANEL_PARAMETERS);
        ASSERT_GT(panel.w, 0);
        const auto shown = error_glyphs();
        ASSERT_EQ(shown.size(), whole.size()) << "the notice is cut";
        // A line starts where the pen goes back to the left; every line starts at the first one's x.
        std::vector<usize> starts;
        for (usize i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i].uv0_x, whole[i].uv0_x) << i;
            EXPECT_EQ(shown[i].uv0_y, whole[i].uv0_y) << i;
            EXPECT_GE(shown[i].x, f32(panel.x)) << i;
            EXPECT_LE(shown[i].x + shown[i].w, f32(panel.x + panel.w)) << i;
            EXPECT_LE(shown[i].y + shown[i].h, f32(panel.y + panel.h)) << i;
            if (i == 0 || shown[i].x < shown[i - 1].x) starts.push_back(i);
        }
        ASSERT_GE(starts.size(), 2u) << "the reason fits one line of the panel: nothing here tells of wrapping";
        const f32 line = f32(std::trunc(ui->ctx().style.font(qui::Font_Id::Font)->character_height *
                                        ui->ctx().style.line_height));
        for (usize k = 1; k < starts.size(); ++k) {
            EXPECT_NEAR(shown[starts[k]].x, shown[0].x, 3.0f);
            EXPECT_NEAR(shown[starts[k]].y - shown[starts[k - 1]].y, line, 3.0f);
        }
        nodes::finish_export(e);
        frame();
        EXPECT_TRUE(error_glyphs().empty());
        EXPECT_TRUE(ui->assertions.empty());
    }
}

// Every tab and view draws for a small graph (favourites, keys, randomization, search), and "Clear All"
// state is left alone without a click.
TEST_F(Parameters_Section, EveryViewDraws) {
    graph::Node* noise = add_node(core::type_of<nodes::Node_Heightmap_Noise>());
    graph::Node* cam = add_node(core::type_of<nodes::Node_Camera>());
    const i64 pos = noise->info->parameter_name_map.at("position");
    const i64 octaves = noise->info->parameter_name_map.at("octaves");
    noise->parameter_favorites[pos] = true;
    graph::add_parameter_automation(noise, pos);
    graph::add_parameter_randomization(noise, noise->info->parameter_name_map.at("seed"));
    graph::add_parameter_randomization(noise, octaves);
    project->graph->active_node_id = noise->id;
    frame();
    for (std::string_view cmd : {"switch-tab-to-favorites"}) switch_to(cmd);
    frame();
    EXPECT_EQ(parameters_section_state().previous_tab, 1);
    parameters_section_state().timeline_only = true;
    switch_to("switch-tab-to-parameters");
    frame();
    parameters_section_state().timeline_only = false;
    qui::graph::parameters::parameter_search_query = "pos";
    frame();
    qui::graph::parameters::parameter_search_query = "zzzz";
    frame();
    qui::graph::parameters::parameter_search_query.clear();
    project->graph->active_node_id = cam->id;
    frame();
    EXPECT_TRUE(ui->assertions.empty());
    EXPECT_TRUE(noise->parameter_favorites.at(pos));
    EXPECT_TRUE(noise->parameter_automation.contains(pos));
}

// "Clear All" of the Favorites tab, clicked: found on the tab's title line by the hand cursor it sets
// while hovered, then pressed; every node's favourites go, other marks stay.
TEST_F(Parameters_Section, ClearAllClick) {
    graph::Node* noise = add_node(core::type_of<nodes::Node_Heightmap_Noise>());
    graph::Node* cam = add_node(core::type_of<nodes::Node_Camera>());
    const i64 pos = noise->info->parameter_name_map.at("position");
    noise->parameter_favorites[pos] = true;
    cam->parameter_favorites[0] = true;
    graph::add_parameter_automation(noise, pos);
    project->graph->active_node_id = noise->id;
    frame();
    const Rect cell = rect_of(PANEL_PARAMETERS);
    ASSERT_GT(cell.w, 0);
    switch_to("switch-tab-to-favorites");
    ASSERT_EQ(parameters_section_state().previous_tab, 1);
    const i32 x = cell.x + cell.w - units(40);
    i32 y = -1;
    for (i32 py = cell.y + units(40); py < cell.y + units(140) && y < 0; py += 3) {
        ui->move(x, py);
        frame();
        frame();
        if (ui->ctx().io.mouse_cursor == qui::Mouse_Cursor::Hand) y = py;
    }
    ASSERT_GE(y, 0) << "no Clear All on the title line";
    EXPECT_FALSE(noise->parameter_favorites.empty()) << "hovering clears nothing";
    click_at(x, y);
    EXPECT_EQ(parameters_section_state().previous_tab, 1);
    EXPECT_TRUE(noise->parameter_favorites.empty());
    EXPECT_TRUE(cam->parameter_favorites.empty());
    EXPECT_TRUE(noise->parameter_automation.contains(pos)) << "the timeline's marks stay";
}

// The camera's "#text" rows on the real node type: with its control input fed by a look-at node the
// Transform tab lists the position, yaw and pitch as text rows with three decimals; each is a tag row that
// draws, and without the link there are none.
TEST_F(Parameters_Section, CameraTextRows) {
    auto* cam = reinterpret_cast<nodes::Node_Camera*>(add_node(core::type_of<nodes::Node_Camera>()));
    graph::Node* node = reinterpret_cast<graph::Node*>(cam);
    auto text_rows = [&] {
        std::vector<std::string> out;
        for (const std::string& r : graph::get_node_parameters(node, "Transform"))
            if (r.starts_with("#text ")) out.push_back(r);
        return out;
    };
    EXPECT_TRUE(text_rows().empty());
    graph::Node* look = add_node(core::type_of<nodes::Node_Camera_Utility_Look_At>());
    ASSERT_TRUE(graph::link_pin(&registry, look->outputs[0], node->inputs[0]).ok);
    cam->position = {1.5, -2, 3.25};
    cam->yaw = 12.5;
    cam->pitch = -7;
    const std::vector<std::string> rows = text_rows();
    EXPECT_EQ(rows, (std::vector<std::string>{"#text Position: 1.500, -2.000, 3.250", "#text Yaw: 12.500",
                                              "#text Pitch: -7.000"}));
    qui::graph::parameters::Parameter_Panel_Context pctx;
    for (const std::string& r : rows) {
        SCOPED_TRACE(r);
        bool handled = false;
        ui->frame([&](qui::Context& c) {
            qui::layout_row(c, {qui::Unit(0)}, {qui::Size_Id::Height}, true);
            handled = qui::graph::parameters::parameters_tag_row(c, &pctx, node, qui::Color{200, 100, 50, 255}, r);
        });
        EXPECT_TRUE(handled);
        EXPECT_FALSE(ui->decode().primitives.empty());
    }
}

// The Randomized tab's cells for a two-component number with one-letter names: each component has a row
// of its own with one value field 130 units wide; the further row's 14 + 184 + 4 + 210 units before its
// field bring it under the first row's field (22 + 184 + 4 + 210).
TEST_F(Parameters_Section, RandomizedCellWidths) {
    graph::Node* noise = add_node(core::type_of<nodes::Node_Heightmap_Noise>());
    graph::add_parameter_randomization(noise, noise->info->parameter_name_map.at("position"));
    project->graph->active_node_id = noise->id;
    frame();
    const Rect cell = rect_of(PANEL_PARAMETERS);
    ASSERT_GT(cell.w, 0);
    // The fourth tab of the row at the panel's top.
    for (i32 x = cell.x + units(200); x < cell.x + units(400) && parameters_section_state().previous_tab != 3;
         x += units(20))
        click_at(x, cell.y + units(12));
    ASSERT_EQ(parameters_section_state().previous_tab, 3);
    ui->move(0, 0);
    frame();
    const qui::Color widget = ui->ctx().style.color(qui::Color_Id::Widget);
    std::vector<std::pair<f32, f32>> fields;  // x, y
    for (const auto& p : ui->decode().primitives)
        if (p.color == widget && i32(p.w) == units(130) && p.x >= f32(cell.x)) fields.emplace_back(p.x, p.y);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].first, fields[1].first);
    EXPECT_GT(fields[1].second, fields[0].second) << "the second component on the next row";
    EXPECT_LE(fields[1].first + f32(units(130)), f32(cell.x + cell.w));
}

// The Randomized tab draws each component's range in the cell before its value field: the seed's pair
// [0.25, 0.75] over bounds [0, 1] is the middle half of a 210-unit slider.
TEST_F(Parameters_Section, RandomizedRowsDrawTheRange) {
    graph::Node* noise = add_node(core::type_of<nodes::Node_Heightmap_Noise>());
    const i64 seed = noise->info->parameter_name_map.at("seed");
    graph::add_parameter_randomization(noise, seed);
    noise->parameter_randomization.at(seed)[0] = {0.25, 0.75};
    project->graph->active_node_id = noise->id;
    frame();
    const Rect cell = rect_of(PANEL_PARAMETERS);
    ASSERT_GT(cell.w, 0);
    for (i32 x = cell.x + units(200); x < cell.x + units(400) && parameters_section_state().previous_tab != 3;
         x += units(20))
        click_at(x, cell.y + units(12));
    ASSERT_EQ(parameters_section_state().previous_tab, 3);
    ui->move(0, 0);
    frame();
    const qui::Color highlight = ui->ctx().style.color(qui::Color_Id::Widget_Highlight);
    const qui::Color widget = ui->ctx().style.color(qui::Color_Id::Widget);
    const auto prims = ui->decode().primitives;
    std::vector<test_support::Decoded_Primitive> slider, span;
    for (const auto& p : prims)
        if (p.x >= f32(cell.x) && p.color == widget && i32(p.w) == units(210)) slider.push_back(p);
    ASSERT_EQ(slider.size(), 1u);
    for (const auto& p : prims)
        if (p.color == highlight && p.y == slider[0].y && p.x >= slider[0].x && p.x < slider[0].x + slider[0].w)
            span.push_back(p);
    ASSERT_EQ(span.size(), 1u);
    EXPECT_NEAR(span[0].x, slider[0].x + slider[0].w / 4, 1.0);
    EXPECT_NEAR(span[0].w, slider[0].w / 2, 1.0);
    EXPECT_EQ(noise->parameter_randomization.at(seed)[0], (std::array<f64, 2>{0.25, 0.75})) << "drawing stores nothing";
}

TEST_F(Parameters_Section, ContextRecordFollowsTheSettings) {
    App& app = application();
    app.settings.timeline_autokey = true;
    app.settings.show_timeline = false;
    app.settings.enable_midi_support = true;
    project->time = 2.5;
    std::vector<u64> sel;
    qui::graph::parameters::Parameter_Panel_Context c = parameters_panel_context(project->graph, &sel);
    EXPECT_EQ(c.graph_context, project->graph);
    EXPECT_EQ(c.selected_node_ids, &sel);
    EXPECT_EQ(c.tour_targets, &app.tour_rects.rects);
    EXPECT_EQ(c.dialogs, &app.dialog);
    EXPECT_EQ(c.current_time, 2.5);
    EXPECT_TRUE(c.autokey);
    EXPECT_TRUE(c.timeline_hidden);
    EXPECT_TRUE(c.enable_midi_support);
    EXPECT_EQ(c.image_dimension_presets, &app.settings.image_dimension_presets);
    project->playing = true;
    EXPECT_FALSE(parameters_panel_context(project->graph, &sel).autokey);
    project->playing = false;
}

}  // namespace

namespace {

using relvyn::Node_Preset_Entry;

// Presets of the Noise type in the installation folder ("exe://node_presets/..."), a memory mount.
class Node_Presets : public Parameters_Section {
protected:
    nodes::Node_Heightmap_Noise* noise = nullptr;
    graph::Node* node = nullptr;
    qui::Dialog_Box dialogs;

    qio::Mount* exe = nullptr;

    void SetUp() override {
        Parameters_Section::SetUp();
        // The installation folder is a memory mount of its own for the test.
        qio::Context* q = &qio::global_context();
        ASSERT_EQ(q->exe_mount, nullptr) << "a mount was left behind";
        auto [m, ok] = qio::mount(q, "exe", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::mem_operations, {});
        ASSERT_TRUE(ok);
        exe = q->exe_mount = m;
        noise = reinterpret_cast<nodes::Node_Heightmap_Noise*>(add_node(core::type_of<nodes::Node_Heightmap_Noise>()));
        node = &noise->node.node;
        remove_all();
    }
    void TearDown() override {
        remove_all();
        qio::Context* q = &qio::global_context();
        if (exe) {
            std::lock_guard guard(q->mount_mutex);
            qio::unmount_unlocked(q, exe);
        }
        q->exe_mount = nullptr;
        Parameters_Section::TearDown();
    }
    void remove_all() {
        for (const Node_Preset_Entry& e : list_node_presets(node->info->type)) {
            const qio::Resolved_Path r = qio::resolve_path(&qio::global_context(), e.path);
            if (r.ok && r.mount->operations->remove) r.mount->operations->remove(r.mount, r.rest);
        }
    }
    std::string path_of(std::string_view name) {
        return fmt::format("{}/{}.node_preset", graph::node_preset_folder(node->info->type), name);
    }
    std::string label() {
        return std::string(node_preset_label(list_node_presets(node->info->type),
                                             &reinterpret_cast<nodes::Node*>(node)->node_preset, node_preset_hash(node)));
    }
};

TEST_F(Node_Presets, SaveWritesTheDumpAndTheLabelFollowsTheValues) {
    noise->scale = 321;
    const std::vector<u8> dump = [&] {
        const std::span<const u8> b = graph::dump_node_preset(node, &reinterpret_cast<nodes::Node*>(node)->node_preset);
        return std::vector<u8>(b.begin(), b.end());
    }();
    EXPECT_EQ(label(), "Custom");
    ASSERT_TRUE(save_node_preset(node, "Ridges v1.2", &dialogs));
    const qio::Result<std::span<u8>> file = qio::read_entire_file(path_of("Ridges v1.2"), core::context().temp_allocator);
    ASSERT_TRUE(file.ok);
    EXPECT_EQ(std::vector<u8>(file.value.begin(), file.value.end()), dump);
    EXPECT_EQ(label(), "Ridges v1.2");  // the name with its dot
    noise->scale = 5;
    EXPECT_EQ(label(), "Custom");
    noise->scale = 321;
    EXPECT_EQ(label(), "Ridges v1.2");

    // Load restores the values and keeps id and place.
    noise->scale = 7;
    node->pos = {40, 50};
    const u64 id = node->id;
    reinterpret_cast<nodes::Node*>(node)->node_preset = {};
    ASSERT_TRUE(load_node_preset(node, "Ridges v1.2", path_of("Ridges v1.2"), &dialogs));
    EXPECT_EQ(noise->scale, 321);
    EXPECT_EQ(node->id, id);
    EXPECT_EQ(node->pos, (std::array<f64, 2>{40, 50}));
    EXPECT_EQ(label(), "Ridges v1.2");
}

// The label through a real undo: the snapshot brings the values and the preset state back, and the
// restored node reads the preset's name again.
TEST_F(Node_Presets, LabelAfterUndo) {
    noise->scale = 321;
    ASSERT_TRUE(save_node_preset(node, "Hills", &dialogs));
    const u64 id = node->id;
    auto label_of_current = [&] {
        graph::Node* n = nullptr;
        for (graph::Node* x : project->graph->nodes)
            if (x->id == id) n = x;
        if (!n) return std::string("<gone>");
        return std::string(node_preset_label(list_node_presets(n->info->type),
                                             &reinterpret_cast<nodes::Node*>(n)->node_preset, node_preset_hash(n)));
    };
    ASSERT_TRUE(handle_project_undo_redo(project, 1.0, 2.0, false, false));  // the snapshot with the preset
    EXPECT_EQ(label_of_current(), "Hills");
    noise->scale = 5;
    ASSERT_TRUE(handle_project_undo_redo(project, 3.0, 4.0, false, false));  // the change
    EXPECT_EQ(label_of_current(), "Custom");
    ASSERT_TRUE(handle_project_undo_redo(project, 3.0, 5.0, true, false));  // undo
    // The undo rebuilt the graph: the fixture follows the restored node.
    node = nullptr;
    for (graph::Node* x : project->graph->nodes)
        if (x->id == id) node = x;
    ASSERT_NE(node, nullptr);
    noise = reinterpret_cast<nodes::Node_Heightmap_Noise*>(node);
    EXPECT_EQ(noise->scale, 321);
    EXPECT_EQ(label_of_current(), "Hills");
}

// The presets row driven in the panel: "+" opens the name box (found by the hand cursor at the row's right
// end) holding "New Preset"; typed text and Return save the node's values under that name.
TEST_F(Node_Presets, PlusSavesUnderTheTypedName) {
    node_preset_edit_state() = Node_Preset_Edit_State{};
    project->graph->active_node_id = node->id;
    noise->scale = 321;
    frame();
    const Rect cell = rect_of(PANEL_PARAMETERS);
    ASSERT_GT(cell.w, 0);
    const i32 x = cell.x + cell.w - units(28);
    i32 y = -1;
    for (i32 py = cell.y + units(30); py < cell.y + units(120) && y < 0; py += 2) {
        ui->move(x, py);
        frame();
        frame();
        if (ui->ctx().io.mouse_cursor == qui::Mouse_Cursor::Hand) y = py;
    }
    ASSERT_GE(y, 0) << "no button at the presets row's right end";
    y += units(6);  // inside the row, not on its edge
    click_at(x, y);
    ASSERT_TRUE(node_preset_edit_state().naming);
    frame();
    EXPECT_EQ(node_preset_edit_state().name, "New Preset");
    // The box has the focus: its text is replaced by the typed name.
    for (int i = 0; i < 10; ++i) {
        ui->tap(qui::Key::Backspace);
        frame();
    }
    ui->type("Hills");
    frame();
    ui->tap(qui::Key::Return);
    frame();
    frame();
    EXPECT_FALSE(node_preset_edit_state().naming);
    const std::vector<Node_Preset_Entry> listed = list_node_presets(node->info->type);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "Hills");
    EXPECT_EQ(label(), "Hills");

}

// The dropdown left of "+" lists the saved preset; a click on its entry loads the values back. The list
// is sized to its rows: it must come out as wide as the button, or no entry can be clicked.
TEST_F(Node_Presets, DropdownLoads) {
    node_preset_edit_state() = Node_Preset_Edit_State{};
    project->graph->active_node_id = node->id;
    noise->scale = 321;
    ASSERT_TRUE(save_node_preset(node, "Hills", &dialogs));
    frame();
    const Rect cell = rect_of(PANEL_PARAMETERS);
    ASSERT_GT(cell.w, 0);
    const i32 x = cell.x + cell.w - units(28);
    i32 y = -1;
    for (i32 py = cell.y + units(30); py < cell.y + units(120) && y < 0; py += 2) {
        ui->move(x, py);
        frame();
        frame();
        if (ui->ctx().io.mouse_cursor == qui::Mouse_Cursor::Hand) y = py;
    }
    ASSERT_GE(y, 0);
    y += units(6);
    noise->scale = 7;
    frame();
    EXPECT_EQ(label(), "Custom");
    const i32 dropdown_x = x - units(60);
    click_at(dropdown_x, y);
    // The list opens under the button; its entry is found by the hand cursor below the button.
    i32 row_y = -1;
    const i32 below = y - units(6) + ui->ctx().style.size(qui::Size_Id::Height) + 2;
    for (i32 py = below; py < below + units(60) && row_y < 0; py += 2) {
        ui->move(dropdown_x - units(20), py);
        frame();
        frame();
        if (ui->ctx().io.mouse_cursor == qui::Mouse_Cursor::Hand) row_y = py;
    }
    ASSERT_GE(row_y, 0) << "the dropdown shows no entry";
    click_at(dropdown_x - units(20), row_y + units(6));
    EXPECT_EQ(noise->scale, 321);
    EXPECT_EQ(label(), "Hills");
}


TEST_F(Node_Presets, NameTable) {
    struct Case {
        std::string_view name;
        bool ok;
    };
    const Case cases[] = {
        {"a<b", false}, {"a>b", false}, {"a:b", false}, {"a\"b", false}, {"a/b", false}, {"a\\b", false},
        {"a|b", false}, {"a?b", false}, {"", false},    {"   ", false},  {"..", false},  {"a*b", true},
        {"plain", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs = qui::Dialog_Box{};
        EXPECT_EQ(save_node_preset(node, c.name, &dialogs), c.ok);
        EXPECT_EQ(dialogs.title.empty(), c.ok);
        if (!c.ok) { EXPECT_EQ(dialogs.text, "The name contains one or more invalid characters."); }
    }
    std::vector<std::string> names;
    for (const Node_Preset_Entry& e : list_node_presets(node->info->type)) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a*b", "plain"}));
}

// A preset folder in which no file may be made: the dialog says why after its text, and the log too.
TEST_F(Node_Presets, AFailedWriteSaysWhy) {
    // The installation folder on the host for once.
    qio::Context* q = &qio::global_context();
    ASSERT_EQ(q->sys_mount, nullptr);
    auto [sys, mounted] = qio::mount(q, "sys", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::sys_operations, {});
    ASSERT_TRUE(mounted);
    q->sys_mount = sys;
    {
        std::lock_guard guard(q->mount_mutex);
        ASSERT_TRUE(qio::unmount_unlocked(q, exe));
    }
    std::string host = (std::filesystem::temp_directory_path() / "relvyn_presets_XXXXXX").string();
    ASSERT_NE(mkdtemp(host.data()), nullptr);
    auto [m, ok] = qio::mount(q, "exe", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::path_operations,
                              qio::Mount_Request::from_string(0, host));
    ASSERT_TRUE(ok);
    exe = q->exe_mount = m;
    const std::string folder = host + "/node_presets/" + std::string(core::type_name(node->info->type));
    std::filesystem::create_directories(folder);
    {
        test_support::Locked_Folder locked(folder);
        ASSERT_TRUE(locked.ready()) << "the folder cannot be locked on this file system";
        EXPECT_FALSE(save_node_preset(node, "blocked", &dialogs));
    }
    EXPECT_EQ(dialogs.title, "Could not save preset");
    EXPECT_EQ(dialogs.header, "Could not save preset");
    EXPECT_EQ(dialogs.text,
              "The preset could not be saved.\n\nError: creating the temporary file failed: permission denied");
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    std::filesystem::remove_all(host);
    std::lock_guard guard(q->mount_mutex);
    qio::unmount_unlocked(q, exe);
    qio::unmount_unlocked(q, sys);
    exe = q->exe_mount = q->sys_mount = nullptr;
}

TEST_F(Node_Presets, BadFilesLeaveTheNodeAlone) {
    graph::Node* cam = add_node(core::type_of<nodes::Node_Camera>());
    const std::span<const u8> cam_bytes = graph::dump_node_preset(cam, &reinterpret_cast<nodes::Node*>(cam)->node_preset);
    qio::make_directory(graph::node_preset_folder(node->info->type));
    ASSERT_TRUE(qio::write_entire_file(path_of("camera"), cam_bytes));
    const u8 junk[] = {0x01, 0x02, 0x03};
    ASSERT_TRUE(qio::write_entire_file(path_of("junk"), junk));
    noise->scale = 77;
    for (std::string_view name : {"camera", "junk", "missing"}) {
        SCOPED_TRACE(name);
        dialogs = qui::Dialog_Box{};
        EXPECT_FALSE(load_node_preset(node, name, path_of(name), &dialogs));
        EXPECT_EQ(dialogs.title, "Could not load preset");
        EXPECT_EQ(dialogs.header, fmt::format("Could not load preset '{}'", name));
        EXPECT_EQ(noise->scale, 77);
    }
}

// Every prefix of a saved preset file gives the load dialog, and the node keeps its settings and its
// preset state: none of the part before the cut is applied.
TEST_F(Node_Presets, AFileCutAtAnyByteLoadsNothing) {
    noise->scale = 321;
    ASSERT_TRUE(save_node_preset(node, "whole", &dialogs));
    const qio::Result<std::span<u8>> file = qio::read_entire_file(path_of("whole"), core::context().temp_allocator);
    ASSERT_TRUE(file.ok);
    const std::vector<u8> bytes(file.value.begin(), file.value.end());
    auto settings = [&] {
        const std::span<const u8> b = graph::dump_node_preset(node, &reinterpret_cast<nodes::Node*>(node)->node_preset);
        return std::vector<u8>(b.begin(), b.end());
    };
    // Values apart from the preset's and from the defaults a fresh node starts with.
    noise->scale = 77;
    noise->seed = 9;
    noise->offset = 0.375;
    noise->roughness = 0.625;
    const std::vector<u8> before = settings();
    ASSERT_NE(before, bytes);
    const graph::Node_Preset_State state = reinterpret_cast<nodes::Node*>(node)->node_preset;
    for (usize n = 0; n < bytes.size(); ++n) {
        ASSERT_TRUE(qio::write_entire_file(path_of("cut"), std::span(bytes.data(), n)));
        dialogs = qui::Dialog_Box{};
        EXPECT_FALSE(load_node_preset(node, "cut", path_of("cut"), &dialogs)) << n;
        EXPECT_EQ(dialogs.title, "Could not load preset") << n;
        ASSERT_EQ(settings(), before) << "changed by the first " << n << " of " << bytes.size() << " bytes";
        EXPECT_EQ(reinterpret_cast<nodes::Node*>(node)->node_preset.name, state.name);
        EXPECT_EQ(reinterpret_cast<nodes::Node*>(node)->node_preset.hash, state.hash);
        core::free_all_temp();
    }
    ASSERT_TRUE(load_node_preset(node, "whole", path_of("whole"), &dialogs));
    EXPECT_EQ(noise->scale, 321);
}

TEST_F(Node_Presets, DeleteAsksFirst) {
    ASSERT_TRUE(save_node_preset(node, "gone", &dialogs));
    ask_delete_node_preset(&dialogs, path_of("gone"));
    EXPECT_EQ(dialogs.title, "Delete Preset");
    EXPECT_EQ(dialogs.buttons, (std::vector<std::string>{"Delete", "Cancel"}));
    dialogs.callback(dialogs.user_data, 1);  // Cancel
    EXPECT_EQ(list_node_presets(node->info->type).size(), 1u);
    ask_delete_node_preset(&dialogs, path_of("gone"));
    dialogs.callback(dialogs.user_data, 0);
    EXPECT_TRUE(list_node_presets(node->info->type).empty());
}

// Documents the reader takes whole whose first value is no object: each gives the load dialog, and the
// node keeps its values and its preset state.
TEST_F(Node_Presets, DocumentThatIsNoObjectIsNotLoaded) {
    noise->scale = 77;
    ASSERT_TRUE(save_node_preset(node, "kept", &dialogs));
    const graph::Node_Preset_State before = reinterpret_cast<nodes::Node*>(node)->node_preset;
    const std::pair<std::string_view, qse::Value> cases[] = {
        {"number", qse::Value::of_int(7)},
        {"text", qse::Value::of_string("Node_Heightmap_Noise")},
        {"floats", qse::Value::of_floats({1, 2, 3})},
    };
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        qse::Writer w = qse::make_writer(core::heap_allocator());
        qse::write_value(&w, value);
        ASSERT_TRUE(qio::write_entire_file(path_of(name), qse::writer_bytes(&w)));
        qse::destroy_writer(&w);
        dialogs = qui::Dialog_Box{};
        EXPECT_FALSE(load_node_preset(node, name, path_of(name), &dialogs));
        EXPECT_EQ(dialogs.title, "Could not load preset");
        EXPECT_EQ(dialogs.header, fmt::format("Could not load preset '{}'", name));
        EXPECT_EQ(dialogs.text, "The preset could not be loaded; the file may be corrupt.");
        EXPECT_EQ(noise->scale, 77);
        EXPECT_EQ(reinterpret_cast<nodes::Node*>(node)->node_preset.name, before.name);
        EXPECT_EQ(reinterpret_cast<nodes::Node*>(node)->node_preset.hash, before.hash);
    }
}

// The name box belongs to the node that was active when "+" was pressed: another node made active before
// the commit is not saved, the first one is; with the first one deleted the commit saves nothing.
class Node_Presets_Naming : public Node_Presets {
protected:
    nodes::Node_Heightmap_Noise* other = nullptr;
    void SetUp() override {
        Node_Presets::SetUp();
        node_preset_edit_state() = Node_Preset_Edit_State{};
        other = reinterpret_cast<nodes::Node_Heightmap_Noise*>(add_node(core::type_of<nodes::Node_Heightmap_Noise>()));
        noise->scale = 321;
        other->scale = 5;
        project->graph->active_node_id = node->id;
    }
    // "+" at the presets row's right end, found by the hand cursor; the box opens with the focus.
    void press_plus() {
        frame();
        const Rect cell = rect_of(PANEL_PARAMETERS);
        ASSERT_GT(cell.w, 0);
        const i32 x = cell.x + cell.w - units(28);
        i32 y = -1;
        for (i32 py = cell.y + units(30); py < cell.y + units(120) && y < 0; py += 2) {
            ui->move(x, py);
            frame();
            frame();
            if (ui->ctx().io.mouse_cursor == qui::Mouse_Cursor::Hand) y = py;
        }
        ASSERT_GE(y, 0) << "no button at the presets row's right end";
        click_at(x, y + units(6));
        ASSERT_TRUE(node_preset_edit_state().naming);
        frame();
    }
    void type_and_commit(std::string_view text) {
        for (int i = 0; i < 10; ++i) {
            ui->tap(qui::Key::Backspace);
            frame();
        }
        ui->type(text);
        frame();
        ui->tap(qui::Key::Return);
        frame();
        frame();
    }
    static std::vector<u8> dump(graph::Node* n) {
        const std::span<const u8> b = graph::dump_node_preset(n, &reinterpret_cast<nodes::Node*>(n)->node_preset);
        return {b.begin(), b.end()};
    }
};

TEST_F(Node_Presets_Naming, CommitAfterTheActiveNodeChangedSavesTheFirstNode) {
    graph::Node* second = &other->node.node;
    press_plus();
    const std::vector<u8> first_dump = dump(node);
    project->graph->active_node_id = second->id;
    frame();
    EXPECT_TRUE(node_preset_edit_state().naming) << "the box closed when the active node changed";
    type_and_commit("Hills");
    EXPECT_FALSE(node_preset_edit_state().naming);
    const qio::Result<std::span<u8>> file = qio::read_entire_file(path_of("Hills"), core::context().temp_allocator);
    ASSERT_TRUE(file.ok) << "nothing was saved";
    EXPECT_EQ(std::vector<u8>(file.value.begin(), file.value.end()), first_dump);
    EXPECT_EQ(reinterpret_cast<nodes::Node*>(node)->node_preset.name, "Hills");
    EXPECT_EQ(reinterpret_cast<nodes::Node*>(second)->node_preset.name, "");
    EXPECT_EQ(other->scale, 5);
}

TEST_F(Node_Presets_Naming, CommitAfterTheNodeWasDeletedSavesNothing) {
    graph::Node* second = &other->node.node;
    press_plus();
    project->graph->active_node_id = second->id;
    graph::remove_node(project->graph, node);
    node = second;  // the fixture lists and clears this type's folder through a live node
    noise = other;
    frame();
    type_and_commit("Hills");
    EXPECT_FALSE(node_preset_edit_state().naming);
    EXPECT_TRUE(list_node_presets(second->info->type).empty());
    EXPECT_EQ(reinterpret_cast<nodes::Node*>(second)->node_preset.name, "");
}

}  // namespace

namespace {

// The floating parameter windows: size, title and id that survives a rename, and an open window draws the
// node's parameters.
TEST_F(Parameters_Section, FloatingWindows) {
    const qui::Context& c = ui->ctx();
    EXPECT_EQ(floating_parameters_rect(c, {1280, 720}), (Rect{0, 0, std::min(units(800), 1024), std::min(units(500), 576)}));
    EXPECT_EQ(floating_parameters_rect(c, {600, 400}), (Rect{0, 0, 480, 320}));
    graph::Node* n = add_node(core::type_of<nodes::Node_Heightmap_Noise>());
    EXPECT_EQ(floating_parameters_title(n), fmt::format("{}###parameters:{}", n->info->label, n->id));
    n->label = "Hills";
    EXPECT_EQ(floating_parameters_title(n), fmt::format("Hills###parameters:{}", n->id));

    main_window_slots().floating_parameter_windows = floating_parameter_windows;
    // Closed at first; the open-window request opens it by its title.
    frame();
    application().window_to_open = floating_parameters_title(n);
    frame();
    frame();
    qui::Window* w = qui::get_window(ui->ctx(), floating_parameters_title(n), qui::Widget_Opt::Closed);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->open);
    // The rename keeps the window.
    n->label = "Valleys";
    frame();
    EXPECT_EQ(qui::get_window(ui->ctx(), floating_parameters_title(n), qui::Widget_Opt::Closed), w);
    EXPECT_TRUE(ui->assertions.empty());
}

}  // namespace
