// The viewport panel's body through the headless UI harness: the strip's header widths and places (and
// how they give way in a narrow strip, an icon alone with its label as tooltip), its
// lists' rows and ticks, rows clicked in their popups and applied by the dispatcher, the View toggles, the
// rows of the View menu's Rendering and Quality sub-menus, the camera header's labels (also as drawn for a
// disabled current camera and for an id that names no camera), the notice's pixels, the graph-error notice
// that replaces the view, the manipulator commands (also one performed during the notice: taken after it,
// or lost once expired), the switcher's highlight, the statistics box's busy countdown, the framerate ring
// and the used-memory sum.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "graph/graph.h"
#include "qri/context.h"
#include "qrf/gizmos/gizmos.h"
#include "qui/context.h"
#include "qui/icons.h"
#include "qui/popup.h"
#include "qui/renderer/font.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "qui/tooltip.h"
#include "qui/window.h"
#include "relvyn/app/app.h"
#include "relvyn/app/terrain_frame.h"
#include "relvyn/config/camera_controls.h"
#include "relvyn/config/settings.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_camera.h"
#include "relvyn/nodes/node_heightmap_dent.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_renderer.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "relvyn/terrain/engine.h"
#include "relvyn/terrain/terrain.h"
#include "relvyn/ui/dispatcher.h"
#include "relvyn/ui/shortcuts.h"
#include "relvyn/ui/viewport/viewport_camera.h"
#include "relvyn/ui/viewport/viewport_panel.h"
#include "qui/widget_fixture.h"
#include "support/draw_list_decoder.h"
#include "support/ui_harness.h"

namespace {

using namespace relvyn;
using qrf::gizmos::Manip_Mode;

constexpr qui::Rect MENUS{0, 0, 800, 24};

class Viewport_Panel : public ::testing::Test {
protected:
    void SetUp() override {
        nodes::register_node_types(&registry);
        project_environment() = Project_Environment{};
        project_environment().registry = &registry;
        project = new_project_with_graph();
        current_project() = project;
        application().settings = Application_Settings{};
        application().viewport_widget_id = 0;
        command_state() = Command_State{};
        qrf::gizmos::manip_mode = Manip_Mode::Move;
        qrf::gizmos::manip_items.clear();
        viewport_panel_globals() = Viewport_Panel_Globals{};
    }
    void TearDown() override {
        terrain::terrain_ctx = nullptr;
        current_project() = nullptr;
        delete_project(project);
        project_environment() = Project_Environment{};
        graph::registry_fini(&registry);
        application().settings = Application_Settings{};
        application().viewport_widget_id = 0;
        qrf::gizmos::manip_mode = Manip_Mode::Move;
        qrf::gizmos::manip_items.clear();
        viewport_panel_globals() = Viewport_Panel_Globals{};
    }
    template <class T>
    T* add() {
        T* n = graph::new_node<T>(&registry);
        graph::add_node_without_selecting(project->graph, &n->node.node);
        return n;
    }
    // One frame of the panel body under the strip; `before` runs first (commands performed).
    void frame(const std::function<void(qui::Context&)>& before = nullptr) {
        ui.frame([&](qui::Context& ctx) {
            application().viewport_widget_id = 0;
            if (before) before(ctx);
            qui::layout_queue_rect(ctx, {0, 24, 800, 576});
            ui_viewport(ctx, MENUS);
        });
    }
    // A retained window begun inside the harness's root window (ids seeded with the root's), or null.
    qui::Window* window(std::string_view name) {
        qui::Context& c = ui.ctx();
        qui::push_id_raw(c, qui::get_id(c, ui.window_name));
        const u64 id = qui::get_id(c, name);
        qui::pop_id(c);
        auto it = c.window_state.find(id);
        return it == c.window_state.end() ? nullptr : it->second;
    }
    void perform(std::string_view command) {
        frame([&](qui::Context& ctx) { qui::perform_shortcut(ctx, command); });
    }

    graph::Registry registry;
    Project* project = nullptr;
    test_support::Ui_Harness ui;
};

TEST_F(Viewport_Panel, HeaderWidthsAtScaleOneAndOneAndAHalf) {
    for (f64 scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        qui::set_ui_scale(ui.ctx(), scale);
        const qui::Style& s = ui.ctx().style;
        const i32 text = qui::renderer::text_width("View", *s.font(qui::Font_Id::Font_Small));
        const i32 p = s.size(qui::Size_Id::Padding_X);
        EXPECT_EQ(viewport_menu_button_width(ui.ctx(), "View"), text + 2 * p + (p * 3) / 2 + s.size(qui::Size_Id::Height));
    }
}

// The last header drawn is "#Cameras", the leftmost: its rectangle starts where the widths of all the
// headers placed, taken off the right end, end. Where they do not all fit, the quality/mode label goes
// first, then "#Resolution", "#Definition", "View" and "#Cameras" in turn show their icons alone (two
// squares of the strip's height), until the rest fits: no header starts left of the strip.
TEST_F(Viewport_Panel, HeadersArePlacedFromTheRightWithoutGapsAndGiveWayWhenTheStripIsNarrow) {
    project->settings.planet_resolution = 3000;
    const qui::Context& c = ui.ctx();
    qui::renderer::Font& regular = *c.style.font(qui::Font_Id::Font);
    const i32 quality =
        qui::renderer::text_width("High / Raymarching", regular) + 2 * c.style.size(qui::Size_Id::Padding_X);
    const i32 resolution = viewport_menu_button_width(c, "3000x3000 pixels ");
    const i32 definition = viewport_menu_button_width(c, "0x0 pixels");
    const i32 view = viewport_menu_button_width(c, "View"), cameras = viewport_menu_button_width(c, "Default");
    const i32 icon = viewport_menu_icon_width(24);
    const i32 headers = resolution + definition + view + cameras;
    const struct {
        const char* what;
        i32 strip_w;
        i32 placed;  // the width of everything placed
        bool cameras_icon_only;
    } cases[] = {
        {"wide", 800, headers + quality, false},
        {"exactly wide enough", headers + quality, headers + quality, false},
        {"a pixel short: the label goes", headers + quality - 1, headers, false},
        {"no label, exactly", headers, headers, false},
        {"the resolution's icon alone", headers - 1, icon + definition + view + cameras, false},
        {"and the definition's", icon + definition + view + cameras - 1, 2 * icon + view + cameras, false},
        {"and View's", 2 * icon + view + cameras - 1, 3 * icon + cameras, false},
        {"every icon alone", 3 * icon + cameras - 1, 4 * icon, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        qui::Rect last;
        ui.frame([&](qui::Context& ctx) {
            qui::layout_queue_rect(ctx, {0, 0, k.strip_w, 24});
            ui_viewport_dropdown_menus(ctx);
            last = ctx.last_rect;
        });
        EXPECT_EQ(last.x, k.strip_w - k.placed);
        EXPECT_GE(last.x, 0);
        EXPECT_EQ(last.w, k.cameras_icon_only ? icon : cameras);
        EXPECT_EQ(last.h, 24);
    }
}

// A header that shows its icon alone has its label as its tooltip; one with its label has none.
TEST_F(Viewport_Panel, AnIconAloneHasItsLabelAsTooltip) {
    for (const i32 strip_w : {800, 200}) {
        SCOPED_TRACE(strip_w);
        qui::Rect cameras;
        const auto strip = [&] {
            ui.frame([&](qui::Context& ctx) {
                qui::layout_queue_rect(ctx, {0, 0, strip_w, 24});
                ui_viewport_dropdown_menus(ctx);
                cameras = ctx.last_rect;
            });
        };
        ui.move(799, 599);
        strip();
        ui.move(cameras.x + cameras.w / 4, 12);
        strip();
        ui.advance(1);
        strip();
        strip();
        bool tooltip = false;
        for (const auto& cmd : ui.decode().commands) tooltip |= cmd.z_index == qui::tooltip_z_index;
        EXPECT_EQ(tooltip, strip_w == 200);
    }
}

// ---- The strip's lists ------------------------------------------------------------------------------------------

std::vector<std::string> commands_of(const std::vector<Viewport_Menu_Row>& rows) {
    std::vector<std::string> out;
    for (const Viewport_Menu_Row& r : rows) out.push_back(r.command);
    return out;
}
std::vector<std::string> ticked_of(const std::vector<Viewport_Menu_Row>& rows) {
    std::vector<std::string> out;
    for (const Viewport_Menu_Row& r : rows)
        if (r.ticked) out.push_back(r.label);
    return out;
}

TEST_F(Viewport_Panel, DefinitionRowsFollowTheTerrainSize) {
    struct Case {
        i64 size;
        f64 mpp;
        std::vector<std::string> labels;  // the metres-per-pixel rows shown
        std::vector<std::string> ticked;  // metres-per-pixel and terrain-size rows ticked
    };
    const Case cases[] = {
        {256, 0.25, {"0.03125 m/pixel", "0.0625 m/pixel", "0.125 m/pixel", "0.25 m/pixel", "0.5 m/pixel"}, {"0.25 m/pixel", "256x256 m"}},
        {1024, 1, {"0.0625 m/pixel", "0.125 m/pixel", "0.25 m/pixel", "0.5 m/pixel", "1 m/pixel", "2 m/pixel"}, {"1 m/pixel", "1024x1024 m"}},
        {8192, 8, {"0.5 m/pixel", "1 m/pixel", "2 m/pixel", "4 m/pixel", "8 m/pixel", "16 m/pixel"}, {"8 m/pixel", "8192x8192 m"}},
        // A metres per pixel that matches no row and a size that is no row: nothing ticked.
        {3000, 0.3, {"0.25 m/pixel", "0.5 m/pixel", "1 m/pixel", "2 m/pixel", "4 m/pixel"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        project->settings.terrain_size_in_meters = c.size;
        project->settings.meters_per_pixel = c.mpp;
        const std::vector<Viewport_Menu_Row> meters = viewport_meters_rows(project);
        std::vector<std::string> labels, ticked = ticked_of(meters);
        for (const Viewport_Menu_Row& r : meters) labels.push_back(r.label);
        EXPECT_EQ(labels, c.labels);
        for (const std::string& t : ticked_of(viewport_terrain_size_rows(project))) ticked.push_back(t);
        EXPECT_EQ(ticked, c.ticked);
        EXPECT_EQ(commands_of(viewport_terrain_size_rows(project)),
                  (std::vector<std::string>{"set-terrain_size-256", "set-terrain_size-512", "set-terrain_size-1024",
                                            "set-terrain_size-2048", "set-terrain_size-4096", "set-terrain_size-8192"}));
    }
    project->settings.terrain_size_in_meters = 256;
    EXPECT_EQ(viewport_meters_rows(project).front().command, "set-meters_per_pixel-1/32");
    EXPECT_EQ(viewport_meters_rows(project).back().command, "set-meters_per_pixel-1/2");
}

qri::Device_Memory rows_memory;

TEST_F(Viewport_Panel, RowsWhoseDefinitionTheDeviceCannotHoldSaySo) {
    // 1024 m at 1 m per texel with one Noise node; the engine runs (the sizes are all the check reads).
    project->settings.terrain_size_in_meters = 1024;
    project->settings.meters_per_pixel = 1;
    project->settings.planet_resolution = 1024;
    add<nodes::Node_Heightmap_Noise>();
    const auto rows_noted = [&] {
        std::vector<std::string> noted;
        for (const auto& rows : {viewport_meters_rows(project), viewport_terrain_size_rows(project),
                                 viewport_resolution_rows(project)})
            for (const Viewport_Menu_Row& r : rows)
                if (!r.note.empty()) noted.push_back(r.label);
        return noted;
    };
    EXPECT_TRUE(rows_noted().empty()) << "no engine, no notes";

    terrain::Terrain_Context tc;
    tc.initialized = true;
    tc.work_resolution = {1024, 1024, 1024};
    tc.terrain_size_in_meters = {1024, 1024, 1024};
    tc.meters_per_pixel = 1;
    tc.planet_resolution = 1024;
    tc.viewport_size = {640, 360};
    terrain::terrain_ctx = &tc;
    const terrain::Device_Memory_Proc saved = terrain::terrain_device_memory_proc;
    terrain::terrain_device_memory_proc = [](qri::Context*) { return rows_memory; };
    // Room for 2048 texels beside what the running 1024 give back, not for 4096.
    const u64 running = terrain::terrain_definition_bytes(terrain::texture_sizes_of(&tc), project->graph);
    const terrain::Texture_Sizes at_2048 = terrain::definition_sizes({1024, 0.5, 1024}, tc.viewport_size);
    rows_memory = {qri::Memory_Source::SYSTEM,
                   terrain::definition_fit(terrain::terrain_definition_bytes(at_2048, project->graph), running, 0, {}).needed -
                       terrain::definition_fit(0, running, 0, {}).given_back};
    const std::vector<std::string> noted = rows_noted();
    // The three finer metres per pixel, and no terrain size (each keeps 1024 texels) nor planet resolution
    // (no planet node).
    EXPECT_EQ(noted, (std::vector<std::string>{"0.0625 m/pixel", "0.125 m/pixel", "0.25 m/pixel"}));
    const std::string note = viewport_meters_rows(project).front().note;
    EXPECT_EQ(note.rfind("Does not fit: needs about ", 0), 0u) << note;
    EXPECT_NE(note.find(" is free, and about "), std::string::npos) << note;
    // Under an address-space limit the note says where the room is.
    rows_memory.source = qri::Memory_Source::ADDRESS_SPACE;
    const std::string limited = viewport_meters_rows(project).front().note;
    EXPECT_NE(limited.find(" of the program's address space is left, and about "), std::string::npos) << limited;

    // Nothing free at all: still no note on the ticked row, which runs already.
    rows_memory = {qri::Memory_Source::SYSTEM, 0};
    for (const Viewport_Menu_Row& r : viewport_meters_rows(project))
        if (r.ticked) { EXPECT_TRUE(r.note.empty()); }
    terrain::terrain_device_memory_proc = saved;
}

TEST_F(Viewport_Panel, ResolutionRowsAndAnUnlistedPlanetResolution) {
    project->settings.planet_resolution = 3000;
    const std::vector<Viewport_Menu_Row> rows = viewport_resolution_rows(project);
    EXPECT_EQ(commands_of(rows), (std::vector<std::string>{"set-planet-resolution-512", "set-planet-resolution-1024",
                                                           "set-planet-resolution-2048", "set-planet-resolution-4096",
                                                           "set-planet-resolution-8192", "set-planet-resolution-16384"}));
    EXPECT_EQ(rows[5].label, "16384x16384 pixels");
    EXPECT_TRUE(ticked_of(rows).empty());
    project->settings.planet_resolution = 16384;
    EXPECT_EQ(ticked_of(viewport_resolution_rows(project)), std::vector<std::string>{"16384x16384 pixels"});
}

TEST_F(Viewport_Panel, AQualityRowIsTickedOnlyForTheWholePresetRecord) {
    using M = nodes::MIP_Accuracy_Extended;
    using P = Render_Quality_Preset_Type;
    struct Case {
        Render_Quality_Settings quality;
        std::vector<std::string> ticked;
    };
    const Case cases[] = {
        {{M::_1024pixels, M::_1024pixels, P::Low}, {"Low"}},
        {{M::_2048pixels, M::_2048pixels, P::Medium}, {"Medium"}},
        {{M::_4096pixels, M::_4096pixels, P::High}, {"High"}},
        {{M::_16384pixels, M::_16384pixels, P::Ultra}, {"Ultra"}},
        {{M::_8192pixels, M::_8192pixels, P::Ultra}, {}},       // Ultra is 16384, not 8192
        {{M::_4096pixels, M::_2048pixels, P::High}, {}},        // one resolution changed
        {{M::_2048pixels, M::_4096pixels, P::High}, {}},        // the other one
        {{M::_4096pixels, M::_4096pixels, P::Medium}, {}},      // the level alone differs
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.ticked));
        EXPECT_EQ(ticked_of(viewport_quality_rows(c.quality)), c.ticked);
    }
    // Settings as a first start has them tick High, the preset the label names.
    EXPECT_EQ(ticked_of(viewport_quality_rows(Application_Settings().viewport_render_quality)),
              std::vector<std::string>{"High"});
    EXPECT_EQ(commands_of(viewport_quality_rows({})),
              (std::vector<std::string>{"set-viewport-quality-low", "set-viewport-quality-medium", "set-viewport-quality-high",
                                        "set-viewport-quality-ultra"}));
}

// The strip with the dispatcher after it, as the main window runs them; rows are clicked in their popups.
class Viewport_Strip : public Viewport_Panel {
protected:
    void strip(const std::function<void(qui::Context&)>& before = nullptr) {
        ui.frame([&](qui::Context& ctx) {
            if (before) before(ctx);
            qui::layout_queue_rect(ctx, {0, 0, 800, 24});
            ui_viewport_dropdown_menus(ctx);
            command_dispatcher(ctx);
        });
    }
    // Opens the popup, then clicks its row `row` (from the top; negative: -1 is the last row).
    void click_row(std::string_view name, i32 row) {
        ui.move(5, 500);
        strip([&](qui::Context& ctx) { qui::open_popup(ctx, name); });
        strip();
        strip();
        qui::Window* w = window(name);
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->open);
        const i32 h = ui.ctx().style.size(qui::Size_Id::Menu_Item_Height);
        // Popups have no content padding: rows touch its edges.
        const i32 y = row >= 0 ? w->rect.y + row * h + h / 2 : w->rect.y + w->rect.h + row * h + h / 2;
        ui.move(w->rect.x + w->rect.w / 2, y);
        strip();
        strip();  // the pointer rests on the row: it is hovered
        ui.press();
        strip();
        ui.release();
        strip();
        strip();
        EXPECT_FALSE(w->open) << "a chosen row closes its popup";
    }
};

TEST_F(Viewport_Strip, ClickedRowsSetTheirValuesThroughTheDispatcher) {
    project->settings.terrain_size_in_meters = 1024;
    project->settings.meters_per_pixel = 1;
    project->settings.planet_resolution = 3000;
    click_row("#Resolution", 2);
    EXPECT_EQ(project->settings.planet_resolution, 2048);
    click_row("#Resolution", -1);
    EXPECT_EQ(project->settings.planet_resolution, 16384);
    // 1024 m offers 1/16 .. 2 m/pixel; the first row is 1/16.
    click_row("#Definition", 0);
    EXPECT_EQ(project->settings.meters_per_pixel, 0.0625);
    EXPECT_EQ(project->settings.terrain_size_in_meters, 1024);
    // The last terrain-size row: 8192 m at 8 m/pixel, a work resolution of 1024.
    click_row("#Definition", -1);
    EXPECT_EQ(project->settings.terrain_size_in_meters, 8192);
    EXPECT_EQ(project->settings.meters_per_pixel, 8.0);
    click_row("#Definition", -6);
    EXPECT_EQ(project->settings.terrain_size_in_meters, 256);
    EXPECT_EQ(project->settings.meters_per_pixel, 0.25);
}

TEST_F(Viewport_Strip, ViewRowsFlipTheirSettings) {
    Application_Settings& s = application().settings;
    struct Case {
        i32 row;
        bool* flag;
    };
    const Case cases[] = {
        {0, &s.show_viewport_manipulator_switcher}, {1, &s.show_viewport_icons},
        {2, &s.show_viewport_camera_gizmo},         {-3, &camera_controls.fly_mode},
        {-2, &viewport_panel_state().preview_water}, {-1, &s.show_viewport_stats},
    };
    camera_controls.fly_mode = false;
    viewport_panel_state().preview_water = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        for (int flip = 0; flip < 2; ++flip) {
            const bool before = *c.flag;
            click_row("#View", c.row);
            EXPECT_EQ(*c.flag, !before);
        }
    }
    camera_controls.fly_mode = false;
    viewport_panel_state().preview_water = false;
}

// The View menu's sub-menus: the pointer rests on the sub-menu's row, moves across into the sub-menu that
// opened beside it and clicks a row there; the dispatcher applies the row's command and every menu closes.
class Viewport_Submenu : public Viewport_Strip {
protected:
    // The open popup window whose rect starts right of `of` (the sub-menu beside the View menu), or null.
    qui::Window* beside(const qui::Window* of) {
        for (const auto& [id, w] : ui.ctx().window_state)
            if (w != of && w->popup && w->open && w->rect.x >= of->rect.x + of->rect.w) return w;
        return nullptr;
    }
    // Opens View, rests on its row `opener` (0-based, counting rows and the separators above it), then
    // clicks the sub-menu's row `row`.
    void click_sub_row(i32 opener, i32 separators, i32 row) {
        ui.move(5, 500);
        strip([&](qui::Context& ctx) { qui::open_popup(ctx, "#View"); });
        strip();
        strip();
        qui::Window* view = window("#View");
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(view->open);
        const qui::Style& style = ui.ctx().style;
        const i32 h = style.size(qui::Size_Id::Menu_Item_Height);
        const i32 sep = qui::resolve_unit(ui.ctx(), qui::Unit(6));
        ui.move(view->rect.x + view->rect.w / 2, view->rect.y + opener * h + separators * sep + h / 2);
        // The sub-menu opens in the next frame and takes its measured size in the one after.
        for (int i = 0; i < 4; ++i) strip();
        qui::Window* sub = beside(view);
        ASSERT_NE(sub, nullptr) << "no sub-menu opened beside the row";
        ASSERT_GT(sub->rect.w, 0);
        // Across to the right, onto the sub-menu's row.
        ui.move(sub->rect.x + sub->rect.w / 2, sub->rect.y + row * h + h / 2);
        strip();
        strip();
        ASSERT_TRUE(sub->open) << "the sub-menu closed when the pointer moved onto it";
        ui.press();
        strip();
        ui.release();
        strip();
        strip();
        EXPECT_FALSE(sub->open) << "a chosen row closes its sub-menu";
        EXPECT_FALSE(view->open) << "and the menu it opened from";
    }
};

TEST_F(Viewport_Submenu, RenderingRowsSetTheRenderMode) {
    using nodes::Render_Mode;
    const std::pair<i32, Render_Mode> cases[] = {
        {1, Render_Mode::Lightmap}, {2, Render_Mode::Pathtracing}, {0, Render_Mode::Raymarching}, {1, Render_Mode::Lightmap}};
    for (const auto& [row, mode] : cases) {
        SCOPED_TRACE(row);
        click_sub_row(3, 1, row);
        EXPECT_EQ(application().render_mode, mode);
    }
}

TEST_F(Viewport_Submenu, QualityRowsSetThePreset) {
    using M = nodes::MIP_Accuracy_Extended;
    using P = Render_Quality_Preset_Type;
    const Render_Quality_Settings& q = application().settings.viewport_render_quality;
    const std::tuple<i32, M, P> cases[] = {
        {3, M::_16384pixels, P::Ultra}, {0, M::_1024pixels, P::Low}, {2, M::_4096pixels, P::High}, {1, M::_2048pixels, P::Medium}};
    for (const auto& [row, resolution, level] : cases) {
        SCOPED_TRACE(row);
        click_sub_row(4, 2, row);
        EXPECT_EQ(q.Preset_Level, level);
        EXPECT_EQ(q.Heightmap_resolution, resolution);
        EXPECT_EQ(q.Shadows_resolution, resolution);
    }
}

TEST_F(Viewport_Panel, CameraHeaderLabels) {
    EXPECT_EQ(viewport_camera_label(project, project->default_camera), "Default");
    auto* a = add<nodes::Node_Camera>();
    auto* disabled = add<nodes::Node_Camera>();
    auto* b = add<nodes::Node_Camera>();
    auto* named = add<nodes::Node_Camera>();
    disabled->node.node.disabled = true;
    named->node.node.label = "Sunset";
    EXPECT_EQ(viewport_camera_label(project, a), "Camera 1");
    EXPECT_EQ(viewport_camera_label(project, b), "Camera 2") << "the disabled camera takes no number";
    EXPECT_EQ(viewport_camera_label(project, named), "Sunset");
    EXPECT_EQ(viewport_camera_label(project, disabled), "Camera 0");
}

// The atlas places of the glyphs the "#Cameras" header (the strip's leftmost, drawn last) drew, in order:
// two headers that read the same text draw the same list.
std::vector<std::pair<f32, f32>> camera_header_glyphs(test_support::Ui_Harness& ui) {
    qui::Rect header;
    for (int i = 0; i < 2; ++i)  // glyphs met for the first time are in the atlas by the second frame
        ui.frame([&](qui::Context& ctx) {
            qui::layout_queue_rect(ctx, {0, 0, 800, 24});
            ui_viewport_dropdown_menus(ctx);
            header = ctx.last_rect;
        });
    std::vector<std::pair<f32, f32>> out;
    for (const test_support::Decoded_Primitive& p : ui.decode().primitives)
        if (p.kind == qui::renderer::Prim_Kind::Rect_Textured && p.texture != u32(qui::Texture_Id::Icons) &&
            p.x >= header.x && p.x < header.x + header.w && p.y < header.y + header.h)
            out.push_back({p.uv0_x, p.uv0_y});
    return out;
}

TEST_F(Viewport_Panel, TheCamerasHeaderNamesTheCurrentCamera) {
    auto* first = add<nodes::Node_Camera>();
    auto* off = add<nodes::Node_Camera>();
    off->node.node.disabled = true;
    auto* named = add<nodes::Node_Camera>();
    auto* noise = add<nodes::Node_Heightmap_Noise>();
    noise->node.node.label = "Sunset";  // what the header would show if it read the node as a camera
    // What the header draws for a text: the named camera's label, with that camera current.
    const auto drawn_as = [&](const std::string& text) {
        named->node.node.label = text;
        project->current_camera = i64(named->node.node.id);
        auto glyphs = camera_header_glyphs(ui);
        named->node.node.label = "Named";
        return glyphs;
    };
    ASSERT_NE(drawn_as("Camera 0"), drawn_as("Camera 1")) << "the glyph lists tell the texts apart";
    struct Case {
        const char* what;
        i64 current;
        std::string reads;
    };
    const Case cases[] = {
        {"the disabled, unlabelled camera", i64(off->node.node.id), "Camera 0"},
        {"the first enabled camera", i64(first->node.node.id), "Camera 1"},
        {"a labelled Noise node", i64(noise->node.node.id), "Default"},
        {"an id of no node", 987654, "Default"},
        {"no id", 0, "Default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto expected = drawn_as(c.reads);
        project->current_camera = c.current;
        EXPECT_EQ(camera_header_glyphs(ui), expected);
    }
}

TEST_F(Viewport_Panel, ADentWithoutWarpShowsTheNoticeInsteadOfTheView) {
    EXPECT_EQ(viewport_notice_heading(1), "For the simulation to render the following step needs to be taken:");
    EXPECT_EQ(viewport_notice_heading(2), "For the simulation to render the following steps needs to be taken:");
    frame();
    EXPECT_NE(application().viewport_widget_id, 0u) << "a graph without errors shows the view";
    add<nodes::Node_Heightmap_Dent>();
    frame();
    EXPECT_EQ(application().viewport_widget_id, 0u);
}

TEST_F(Viewport_Panel, TheNoticeIsCentredInTheLayoutBodyWithOneIconRowPerMessage) {
    // The two icons are entered as if baked (both sets, so both scales draw them); a decoded icon quad tells
    // which it is by its u. The notice is centred in the test window's body, 800 x 600.
    const auto fake = [&](std::string_view name, f64 u) {
        for (qui::Icon_Scale set : {qui::Icon_Scale::x100, qui::Icon_Scale::x250}) {
            qui::Icon icon;
            icon.id = name;
            icon.size = {10, 10};
            icon.uv1 = {u, 0};
            icon.uv2 = {u + 0.05, 0.05};
            ui.ctx().icons.texture_data[usize(set)][name] = icon;
        }
    };
    fake("poor_robot", 0.1);
    fake("attention_color", 0.2);
    add<nodes::Node_Heightmap_Dent>();
    for (f64 scale : {1.0, 1.5}) {
        for (int dents = 1; dents <= 2; ++dents) {
            SCOPED_TRACE(::testing::Message() << "scale " << scale << ", dents " << dents);
            if (dents == 2) add<nodes::Node_Heightmap_Dent>();
            qui::set_ui_scale(ui.ctx(), scale);
            frame();
            const qui::Context& ctx = ui.ctx();
            const i32 w = i32(490 * scale), h = i32(130 * scale), column = i32(162 * scale);
            const qui::Rect body = ctx.window_state.at(qui::get_id(ui.ctx(), ui.window_name))->rect;  // root window, scaled
            const i32 x = body.x + (body.w - w) / 2, y = body.y + (body.h - h) / 2;
            const i32 robot = qui::get_icon(ctx, "poor_robot").size[0], attention = qui::get_icon(ctx, "attention_color").size[0];
            std::vector<test_support::Decoded_Primitive> robots, marks;
            for (const test_support::Decoded_Primitive& p : widget_test::icon_prims(ui))
                (widget_test::icon_index(p) == 1 ? robots : marks).push_back(p);
            ASSERT_EQ(robots.size(), 1u);
            EXPECT_EQ(robots[0].x, x + column / 2 - robot / 2);
            EXPECT_EQ(robots[0].y, y + h / 2 - robot / 2);
            ASSERT_EQ(marks.size(), usize(dents)) << "one row per message";
            const i32 mark_column = x + column + ctx.style.size(qui::Size_Id::Spacing_X);
            for (const test_support::Decoded_Primitive& m : marks) {
                EXPECT_EQ(widget_test::icon_index(m), 2);
                EXPECT_EQ(m.x, mark_column + i32(16 * scale) / 2 - attention / 2);
            }
            if (dents == 2) {
                EXPECT_GT(marks[1].y, marks[0].y);
            }
            // The heading's glyphs, in `Text_Dim` (as the strip's quality label above), lie in the second column.
            std::vector<test_support::Decoded_Primitive> heading;
            for (const test_support::Decoded_Primitive& g : widget_test::glyphs_in(ui, ctx.style.color(qui::Color_Id::Text_Dim)))
                if (g.y >= MENUS.h) heading.push_back(g);
            ASSERT_FALSE(heading.empty());
            for (const test_support::Decoded_Primitive& g : heading) {
                EXPECT_GE(g.x, mark_column);
                EXPECT_LE(g.x + g.w, x + w);
                EXPECT_GE(g.y, y);
            }
            EXPECT_EQ(application().viewport_widget_id, 0u);
        }
        graph::remove_node(project->graph, project->graph->nodes.back());  // one Dent again
    }
}

TEST_F(Viewport_Panel, ManipulatorCommandsOnAManipulableActiveNode) {
    // Whether the command kept the program from idling before the frame whose gizmo pass draws the new mode.
    const auto performed_awake = [&](std::string_view command) {
        application().keep_awake = false;
        perform(command);
        return application().keep_awake;
    };
    auto* noise = add<nodes::Node_Heightmap_Noise>();
    project->graph->active_node_id = 0;
    EXPECT_FALSE(performed_awake("switch-to-manipulator-rotate"));
    EXPECT_EQ(qrf::gizmos::manip_mode, Manip_Mode::Move) << "no active node";
    auto* renderer = add<nodes::Node_Renderer>();  // not a manipulable type
    project->graph->active_node_id = renderer->node.node.id;
    perform("switch-to-manipulator-rotate");
    EXPECT_EQ(qrf::gizmos::manip_mode, Manip_Mode::Move) << "a Renderer node";
    project->graph->active_node_id = noise->node.node.id;
    EXPECT_TRUE(performed_awake("switch-to-manipulator-rotate"));
    EXPECT_EQ(qrf::gizmos::manip_mode, Manip_Mode::Rotate);
    EXPECT_FALSE(performed_awake("switch-to-manipulator-rotate")) << "the mode it already had";
    EXPECT_TRUE(performed_awake("switch-to-manipulator-scale"));
    EXPECT_EQ(qrf::gizmos::manip_mode, Manip_Mode::Scale);
    perform("switch-to-manipulator-move");
    EXPECT_EQ(qrf::gizmos::manip_mode, Manip_Mode::Move);
    // "shift+q" twice: hidden, then the mode before.
    perform("switch-to-manipulator-rotate");
    EXPECT_TRUE(performed_awake("toggle-viewport-manipulators"));
    EXPECT_EQ(qrf::gizmos::manip_mode, Manip_Mode::None);
    EXPECT_TRUE(performed_awake("toggle-viewport-manipulators"));
    EXPECT_EQ(qrf::gizmos::manip_mode, Manip_Mode::Rotate);
    // The first performed one of a frame wins; the other waits for the next frame.
    frame([](qui::Context& ctx) {
        qui::perform_shortcut(ctx, "toggle-viewport-manipulators");
        qui::perform_shortcut(ctx, "switch-to-manipulator-move");
    });
    EXPECT_EQ(qrf::gizmos::manip_mode, Manip_Mode::Move);
    frame();
    EXPECT_EQ(qrf::gizmos::manip_mode, Manip_Mode::None);
}

TEST_F(Viewport_Panel, ACommandDuringTheNoticeIsTakenByTheFirstFrameWithoutIt) {
    auto* noise = add<nodes::Node_Heightmap_Noise>();
    project->graph->active_node_id = noise->node.node.id;
    auto* dent = add<nodes::Node_Heightmap_Dent>();
    project->graph->active_node_id = noise->node.node.id;
    perform("switch-to-manipulator-rotate");
    EXPECT_EQ(qrf::gizmos::manip_mode, Manip_Mode::Move);
    graph::remove_node(project->graph, &dent->node.node);
    frame();
    EXPECT_EQ(qrf::gizmos::manip_mode, Manip_Mode::Rotate);
}

TEST_F(Viewport_Panel, AStrokeDuringTheNoticeIsLostWhenItExpiresBeforeTheNoticeGoes) {
    // A performed command expires once it is three frames old; "q" pressed in a notice frame is taken by
    // the first frame without the notice within that time, and never after it.
    register_default_shortcuts(ui.ctx());
    auto* noise = add<nodes::Node_Heightmap_Noise>();
    project->graph->active_node_id = noise->node.node.id;
    struct Case {
        int more_notice_frames;  // after the one whose input held the stroke
        bool taken;
    };
    for (const Case& c : {Case{0, true}, Case{1, true}, Case{2, false}, Case{3, false}}) {
        SCOPED_TRACE(c.more_notice_frames);
        auto* dent = add<nodes::Node_Heightmap_Dent>();
        project->graph->active_node_id = noise->node.node.id;
        qrf::gizmos::manip_mode = Manip_Mode::Rotate;
        frame();
        ui.tap(qui::Key::Q);
        frame();
        for (int i = 0; i < c.more_notice_frames; ++i) frame();
        EXPECT_EQ(qrf::gizmos::manip_mode, Manip_Mode::Rotate) << "taken during the notice";
        graph::remove_node(project->graph, &dent->node.node);
        frame();
        EXPECT_EQ(qrf::gizmos::manip_mode, c.taken ? Manip_Mode::Move : Manip_Mode::Rotate);
        frame();
        frame();
        EXPECT_EQ(qrf::gizmos::manip_mode, c.taken ? Manip_Mode::Move : Manip_Mode::Rotate) << "taken later";
    }
}

TEST_F(Viewport_Panel, TheUpdateQueueLineStaysForTenFramesAfterTheWork) {
    auto tc = std::make_unique<terrain::Terrain_Context>();
    terrain::terrain_ctx = tc.get();
    tc->work_pending = true;
    frame();
    EXPECT_EQ(tc->progress_display_frames, 10);
    tc->work_pending = false;
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_EQ(tc->progress_display_frames, 0);
    qui::Window* right = qui::get_window(ui.ctx(), "##floating-right");
    const i64 shown = right->last_update_frame;
    frame();
    EXPECT_EQ(tc->progress_display_frames, -1);
    EXPECT_EQ(right->last_update_frame, shown) << "idle and hidden: the window is not begun";
}

TEST_F(Viewport_Panel, FramerateOfThirtyTwoIntervalsAndAfterAGap) {
    EXPECT_EQ(viewport_framerate_reading(1000), 0) << "the first reading only records the clock";
    f64 t = 1000, rate = 0;
    for (int i = 0; i < 32; ++i) rate = viewport_framerate_reading(t += 1.0 / 60);
    EXPECT_NEAR(rate, 60, 1e-6);
    rate = viewport_framerate_reading(t += 5);
    EXPECT_NEAR(rate, 1 / ((31.0 / 60 + 5) / 32), 1e-6);
    for (int i = 0; i < 32; ++i) rate = viewport_framerate_reading(t += 1.0 / 60);
    EXPECT_NEAR(rate, 60, 1e-6);
}

TEST_F(Viewport_Panel, UsedVramSumsTexturesTargetsAndHeapsButNotBuffers) {
    auto q = std::make_unique<qri::Context>();
    auto tc = std::make_unique<terrain::Terrain_Context>();
    tc->qri_ctx = q.get();
    terrain::terrain_ctx = tc.get();
    for (int k = 0; k < qri::TEXTURE_KIND_COUNT; ++k) q->texture_bytes[k][0] = u64(1000) << k;
    q->target_bytes[0] = 70000;
    q->heap_bytes[0] = 500000;
    q->buffer_bytes[0] = 1 << 30;
    EXPECT_EQ(viewport_used_vram(), 1000u + 2000 + 4000 + 8000 + 70000 + 500000);
}

TEST_F(Viewport_Panel, SwitcherLightsTheCurrentModeOnlyWithManipulatorItems) {
    // Each button's background is drawn in `Widget`, pushed as `Accent` while it is lit; the buttons stand in a
    // column.
    const auto accent = ui.ctx().style.color(qui::Color_Id::Accent);
    const auto lit_buttons = [&]() {
        qui::Window* w = window("##floating-left");
        EXPECT_NE(w, nullptr);
        if (!w) return std::vector<i32>{};
        const i32 size = ui.ctx().style.size(qui::Size_Id::Tool_Button_Size);
        std::vector<i32> lit;
        for (const test_support::Decoded_Primitive& p : ui.decode().primitives) {
            if (!(p.color == accent) || p.w < 4 || p.h < 4) continue;
            if (p.x < w->rect.x || p.x >= w->rect.x + w->rect.w || p.y < w->rect.y || p.y >= w->rect.y + w->rect.h) continue;
            const i32 index = (i32(p.y) - w->rect.y) / size;  // one button per row
            if (std::find(lit.begin(), lit.end(), index) == lit.end()) lit.push_back(index);
        }
        return lit;
    };
    struct Case {
        Manip_Mode mode;
        bool items;
        std::vector<i32> lit;
    };
    const Case cases[] = {
        {Manip_Mode::Move, true, {0}},    {Manip_Mode::Rotate, true, {1}}, {Manip_Mode::Scale, true, {2}},
        {Manip_Mode::None, true, {}},     {Manip_Mode::Rotate, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode) * 10 + c.items);
        qrf::gizmos::manip_mode = c.mode;
        qrf::gizmos::manip_items.clear();
        if (c.items) qrf::gizmos::manip_items.emplace_back();
        frame();
        frame();
        EXPECT_EQ(lit_buttons(), c.lit);
    }
    qrf::gizmos::manip_items.clear();
}

}  // namespace
