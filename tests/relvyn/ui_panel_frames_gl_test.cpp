// Pictures of the viewport and timeline panel frames, the floating viewport and the "Viewport Export"
// window, drawn by the main window through the "gl" back end with the real icons and fonts, saved as
// test_output/ui_harness/panel_frames_*.png and viewport_export_window.png; a few pixels are sampled with
// a tolerance. The viewport header's strip of dropdown headers at scales 1 and 1.5 and in narrower
// windows, each header at least as its icon inside the strip, saved as viewport_header_*.png.
#include <gtest/gtest.h>

#include "graph/graph.h"
#include "qui/draw.h"
#include "qui/icons_fixture.h"
#include "qui/layout.h"
#include "qui/picture_fixture.h"
#include "qui/shortcuts.h"
#include "qui/renderer/font.h"
#include "qui/window.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/dispatcher.h"
#include "relvyn/ui/main.h"
#include "relvyn/ui/panel_frames.h"
#include "relvyn/terrain/terrain.h"
#include "relvyn/ui/viewport/viewport_export.h"
#include "relvyn/ui/viewport/viewport_panel.h"
#include "support/draw_list_decoder.h"
#include "support/framebuffer_png.h"

namespace {

using namespace relvyn;

// Stands in for the 3D view: the view cell filled with a teal colour.
constexpr qui::Color VIEW_COLOUR{30, 140, 150, 255};
void fake_view(qui::Context& c, qui::Rect) { qui::draw_rect(c, qui::layout_next(c), VIEW_COLOUR); }
void fake_camera(qui::Context& c) { qui::draw_rect(c, qui::layout_next(c), VIEW_COLOUR); }
// The real strip of dropdown headers in the menus' rect, over the stand-in view (as the panel body
// places them: the menus' rect first, then the body).
void strip_over_fake_view(qui::Context& c, qui::Rect menus) {
    qui::layout_row(c, {qui::Unit(0)}, {qui::Unit(0)}, false);
    qui::layout_queue_rect(c, qui::layout_next(c));
    qui::layout_queue_rect(c, menus);
    ui_viewport_dropdown_menus(c);
    fake_view(c, {});
}

class Panel_Frames_Picture : public picture_test::Widget_Picture {
protected:
    graph::Registry registry;
    Project* project = nullptr;
    Project* saved_project = nullptr;
    Application_Settings saved_settings;
    Main_Window_Slots saved_slots;
    Panel_Editor_Slots saved_editors;

    void SetUp() override {
        nodes::register_node_types(&registry);
        project_environment() = Project_Environment{};
        project_environment().registry = &registry;
        project = new_project_with_graph();
        saved_project = current_project();
        current_project() = project;
        saved_settings = application().settings;
        saved_slots = main_window_slots();
        saved_editors = panel_editor_slots();
        App& app = application();
        app.settings = Application_Settings();
        app.settings.show_timeline = true;
        app.settings.show_floating_viewport = false;
        app.fullscreen_panel = Fullscreen_Panel::None;
        main_window_slots() = Main_Window_Slots{};
        install_panel_frames();
        panel_editor_slots() = Panel_Editor_Slots{};
        panel_editor_slots().ui_viewport = fake_view;
        panel_editor_slots().ui_viewport_camera = fake_camera;
        command_state() = Command_State{};
        init_default_panel_layout();
    }
    void TearDown() override {
        current_project() = saved_project;
        if (project) delete_project(project);
        project_environment() = Project_Environment{};
        graph::registry_fini(&registry);
        application().settings = saved_settings;
        application().fullscreen_panel = Fullscreen_Panel::None;
        main_window_slots() = saved_slots;
        panel_editor_slots() = saved_editors;
        command_state() = Command_State{};
        viewport_export_state() = Viewport_Export_State{};
        panel_frames_state() = Panel_Frames_State{};
        Widget_Picture::TearDown();
    }
    void frames(int n = 3) {
        for (int i = 0; i < n; ++i) frame([](qui::Context& c) { ui_main(c); }, true);
    }
    static std::array<int, 3> rgb_of(qui::Color c) { return {c.r, c.g, c.b}; }
    qui::Rect tour(std::string_view name) { return application().tour_rects.rects.at(std::string(name)); }
};

TEST_F(Panel_Frames_Picture, PanelsCaptionCaptureFloatingAndExport) {
    if (!start({960, 600})) GTEST_SKIP() << ui->gl_skip_reason;
    graph::Node* noise = graph::new_node(&registry, core::type_of<nodes::Node_Heightmap_Noise>());
    graph::add_node_without_selecting(project->graph, noise);
    project->viewed_node = noise->id;
    project->viewed_node_output = 0;

    // The 3D tab with the caption of a previewed output over the view.
    frames();
    EXPECT_TRUE(ui->save_png("panel_frames_caption"));
    const qui::Rect cell = tour(PANEL_VIEWPORT);
    const i32 pad_y = ui->ctx().style.size(qui::Size_Id::Content_Padding_Y);
    const i32 height = ui->ctx().style.size(qui::Size_Id::Height);
    // Below the header the view shows; the pill darkens it (black at alpha 0xAA) at the top centre.
    const int view_y = cell.y + cell.h / 2;
    EXPECT_LT(distance(rgb(cell.x + cell.w / 4, view_y), rgb_of(VIEW_COLOUR)), 12);
    const int header_h = 25;
    // Just inside the pill's left end, before the text.
    const std::string text = noise->info->label + " / " + noise->outputs[0]->info->label;
    const i32 pill_w = qui::renderer::text_width(text, *ui->ctx().style.font(qui::Font_Id::Font_Bold)) +
                       ui->ctx().style.size(qui::Size_Id::Padding_X) + height;
    const std::array<int, 3> pill = rgb(cell.x + (cell.w - pill_w) / 2 + 3, cell.y + header_h + pad_y + height / 2);
    const std::array<int, 3> shaded{VIEW_COLOUR.r / 3, VIEW_COLOUR.g / 3, VIEW_COLOUR.b / 3};
    EXPECT_LT(distance(pill, shaded), 30) << pill[0] << " " << pill[1] << " " << pill[2];

    // The 2D tab without a preview: the hint in the middle of the view.
    project->viewed_node = 0;
    frame([](qui::Context& c) {
        qui::perform_shortcut(c, "switch-tab-to-render");
        ui_main(c);
    }, true);
    frames();
    EXPECT_TRUE(ui->save_png("panel_frames_2d_hint"));

    // Capture mode: the view is exactly 200 x 150 at the view area's top left.
    command_state().capture_mode = true;
    panel_frames_state().capture_width = 200;
    panel_frames_state().capture_height = 150;
    frame([](qui::Context& c) {
        qui::perform_shortcut(c, "switch-tab-to-viewport");
        ui_main(c);
    }, true);
    frames();
    EXPECT_TRUE(ui->save_png("panel_frames_capture"));
    const qui::Rect v{cell.x, cell.y + header_h, 200, 150};
    EXPECT_LT(distance(rgb(v.x + 5, v.y + 5), rgb_of(VIEW_COLOUR)), 12);
    EXPECT_LT(distance(rgb(v.x + 195, v.y + 145), rgb_of(VIEW_COLOUR)), 12);
    EXPECT_GT(distance(rgb(v.x + 205, v.y + 75), rgb_of(VIEW_COLOUR)), 40);
    EXPECT_GT(distance(rgb(v.x + 100, v.y + 155), rgb_of(VIEW_COLOUR)), 40);
    command_state().capture_mode = false;

    // The floating viewport beside the fullscreen graph panel.
    application().settings.show_floating_viewport = true;
    application().fullscreen_panel = Fullscreen_Panel::Graph;
    frames();
    EXPECT_TRUE(ui->save_png("panel_frames_floating_viewport"));
    const qui::Rect fv = floating_viewport_rect(ui->ctx(), {960, 600});
    EXPECT_LT(distance(rgb(fv.x + fv.w / 2, fv.y + fv.h - 20), rgb_of(VIEW_COLOUR)), 12);
    application().fullscreen_panel = Fullscreen_Panel::None;
    application().settings.show_floating_viewport = false;

    // The export window during an export of 100 frames.
    main_window_slots().viewport_export = ui_temporary_viewport_export;
    frame([](qui::Context& c) {
        qui::perform_shortcut(c, TOGGLE_VIEWPORT_EXPORT);
        ui_main(c);
    }, true);
    Viewport_Export_State& s = viewport_export_state();
    s.end_frame = 100;
    s.exporting = true;
    s.frame = 1;
    s.time_until_capture = 1e9;  // nothing is written while the pictures are taken
    frames();
    EXPECT_TRUE(ui->save_png("viewport_export_window"));
    const qui::Window* w = qui::get_window(ui->ctx(), VIEWPORT_EXPORT_WINDOW);
    EXPECT_GT(w->rect.w, 366);
    EXPECT_GT(w->rect.h, 6 * height);
}

// The viewport panel's header row with the strip at its right (the default layout at 1700 x 900, then
// narrower windows), at scales 1 and 1.5: each of the four headers shows at least its icon, whole
// inside the strip's clip and visibly drawn; none is pushed off the strip's left end.
TEST_F(Panel_Frames_Picture, EveryHeaderOfTheViewportStripShowsAtLeastItsIcon) {
    if (!start({1700, 900})) GTEST_SKIP() << ui->gl_skip_reason;
    panel_editor_slots().ui_viewport = strip_over_fake_view;
    auto terrain = std::make_unique<terrain::Terrain_Context>();
    terrain->work_resolution = {1024, 1024};
    terrain::terrain_ctx = terrain.get();
    struct Forget_Terrain {
        ~Forget_Terrain() { terrain::terrain_ctx = nullptr; }
    } forget_terrain;
    project->settings.planet_resolution = 1024;
    const struct {
        f64 scale;
        qui::Int2 window;
        const char* picture;
    } cases[] = {
        {1.0, {1700, 900}, "viewport_header_scale_1"},
        {1.5, {1700, 900}, "viewport_header_scale_1_5"},
        {1.5, {1200, 800}, "viewport_header_scale_1_5_1200"},
        {1.0, {900, 700}, "viewport_header_scale_1_900"},
    };
    const std::string_view icons[] = {"pin_planet", "pin_terrain", "viewport_view_menu", "viewport_camera_menu"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        qui::Context& ctx = ui->ctx();
        qui::set_ui_scale(ctx, c.scale);
        ctx.io.window_size = c.window;
        frames();
        const qui::Rect cell = tour(PANEL_VIEWPORT);
        const i32 header_h = 2 * ctx.style.size(qui::Size_Id::Height);
        // The header row, kept for review.
        test_support::Rgba_Image header;
        header.width = cell.w;
        header.height = header_h;
        for (int y = cell.y; y < cell.y + header_h; ++y)
            for (int x = cell.x; x < cell.x + cell.w; ++x)
                for (int k = 0; k < 4; ++k) header.pixels.push_back(u8(ui->picture().at(x, y)[usize(k)]));
        const std::string folder = std::string(RELVYN_BINARY_DIR "/test_output/ui_harness");
        EXPECT_TRUE(test_support::save_png(folder, c.picture, header));

        const test_support::Decoded_Frame f = ui->decode();
        for (std::string_view name : icons) {
            SCOPED_TRACE(name);
            const qui::Icon icon = qui::get_icon(ctx, name);
            ASSERT_FALSE(icon.id.empty());
            bool shown = false;
            for (const test_support::Decoded_Primitive& p : f.primitives) {
                if (p.kind != qui::renderer::Prim_Kind::Rect_Textured || p.texture != u32(qui::Texture_Id::Icons) ||
                    p.uv0_x != f32(icon.uv1[0]) || p.uv0_y != f32(icon.uv1[1]) || p.y < cell.y ||
                    p.y >= cell.y + header_h)
                    continue;
                const qui::renderer::Clip_Rect& clip = p.clip.rect;
                const bool inside = !p.clip.clipped || (p.x >= clip.x && p.y >= clip.y &&
                                                        p.x + p.w <= clip.x + clip.w && p.y + p.h <= clip.y + clip.h);
                if (!inside || p.x < cell.x || p.x + p.w > cell.x + cell.w) continue;
                // The picture is not of one colour where the draw list put the icon.
                shown |= differing({i32(p.x), i32(p.y), i32(p.w), i32(p.h)}, rgb(i32(p.x), i32(p.y)), 90) > 0;
            }
            EXPECT_TRUE(shown) << "the header's icon is not drawn inside the strip";
        }
    }
}

}  // namespace
