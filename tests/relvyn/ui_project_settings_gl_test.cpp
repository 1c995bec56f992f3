// Pictures of the Project Settings window's three sections drawn through the "gl" back end (real icon
// set, fonts and a decoded thumbnail), saved as test_output/ui_harness/project_settings_*.png for a
// person to look at; a few pixels are sampled with a tolerance.
#include <gtest/gtest.h>

#include "qui/icons_fixture.h"
#include "qui/picture_fixture.h"
#include "qui/thumbnail/thumbnail.h"
#include "qui/window.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/windows/project_settings.h"
#include "support/framebuffer_png.h"

namespace {

using namespace relvyn;

// Each test runs against its own registry, published through the global project environment. The
// window reads process-wide state, so whatever a test sets there is put back in TearDown.
class Project_Settings_Picture : public picture_test::Widget_Picture {
protected:
    graph::Registry registry;
    qui::thumbnail::Thumbnail_Context saved_context;
    // Owned by the fixture and deleted in TearDown; it stays null when the test skips before
    // creating a project.
    Project* project = nullptr;

    void SetUp() override {
        nodes::register_node_types(&registry);
        project_environment() = Project_Environment{};
        project_environment().registry = &registry;
        // Copied before the test initialises the global context with its own files and ui, so that
        // TearDown can put the earlier one back.
        saved_context = qui::thumbnail::thumbnail_context();
    }
    // The order matters: the project goes first, while the registry, thumbnail context and ui it
    // was made with still exist, and the registry goes last, once the environment no longer points
    // at it.
    void TearDown() override {
        if (project) delete_project(project);
        current_project() = nullptr;
        qui::thumbnail::thumbnail_context() = saved_context;
        project_settings_new_tag_text().clear();
        Widget_Picture::TearDown();
        project_environment() = Project_Environment{};
        graph::registry_fini(&registry);
    }

    void show_section(i64 index) {
        qui::Context& c = ui->ctx();
        // With the window's id pushed, "#sections" resolves beneath it; the pop leaves the id
        // stack as it was. The index is stored under that id before any frame is drawn, so the
        // picture shows the chosen section.
        const u64 window = qui::push_id(c, PROJECT_SETTINGS_WINDOW);
        const u64 sections = qui::get_id(c, "#sections");
        qui::pop_id(c);
        (void)window;
        qui::set_state(c, sections, qui::Basic(index));
        for (int i = 0; i < 3; ++i) frame([](qui::Context& ctx) { ui_project_settings(ctx); }, true);
    }
};

TEST_F(Project_Settings_Picture, TheThreeSections) {
    if (!start({700, 540})) GTEST_SKIP() << ui->gl_skip_reason;
    qui::thumbnail::init(&qui::thumbnail::thumbnail_context(), files, &ui->ctx());

    project = new_project_with_graph();
    current_project() = project;
    project->tags = {"alpine", "glacier", "river-delta", "sunset", "erosion-test", "v2"};
    project->app_version = "0.1.2-alpha";
    project->path = "/maps/valley.relvyn";
    project->settings.notes_text = "Ridge line from the north-west.\nTry a wider river bed next time.";
    project->settings.show_notes_on_open = true;
    project_settings_new_tag_text() = "snow";

    // A 2 x 1 flipbook: a green frame and a blue one.
    const std::vector<u8> png = icons_test::rgba_png(256, 128, [](i32 x, i32) {
        // Columns 0 to 127 are green and 128 to 255 blue, so the two flipbook columns set below
        // are 128 x 128 frames.
        return x < 128 ? std::array<u8, 4>{40, 190, 60, 255} : std::array<u8, 4>{40, 60, 190, 255};
    });
    const std::string path = "mem://thumbnail.png";
    ASSERT_TRUE(qio::write_entire_file(path, png));
    project->thumbnail = qui::thumbnail::load_thumbnail_file(&qui::thumbnail::thumbnail_context(), path);
    qui::thumbnail::update_thumbnail(project->thumbnail, true);
    ASSERT_NE(project->thumbnail->texture, nullptr);
    project->thumbnail->columns = 2;
    project->thumbnail->frame_count = 2;
    project->thumbnail->frame_rate = 1;

    qui::Window* w = qui::get_window(ui->ctx(), PROJECT_SETTINGS_WINDOW);
    ASSERT_NE(w, nullptr);
    w->open = true;
    // Lies inside the 700 x 540 target and covers x 30 to 669 and y 20 to 519, the area the pixel
    // loops scan.
    w->rect = {30, 20, 640, 500};

    const std::array<int, 3> panel_colour = [&] {
        const qui::Color c = ui->ctx().style.color(qui::Color_Id::Background2);
        return std::array<int, 3>{c.r, c.g, c.b};
    }();

    show_section(0);
    EXPECT_TRUE(ui->save_png("project_settings_general"));
    // The right area below the rows is the panel's background.
    EXPECT_LT(distance(rgb(30 + 400, 20 + 400), panel_colour), 12);

    show_section(1);
    EXPECT_TRUE(ui->save_png("project_settings_notes"));

    show_section(2);
    EXPECT_TRUE(ui->save_png("project_settings_thumbnail"));
    // The preview shows one of the two frames somewhere in the section: count the frame colours.
    int green = 0, blue = 0;
    for (int y = 20; y < 520; ++y)
        for (int x = 30; x < 670; ++x) {
            green += distance(rgb(x, y), {40, 190, 60}) < 24;
            blue += distance(rgb(x, y), {40, 60, 190}) < 24;
        }
    // One frame at full size has 128 * 128 = 16384 pixels; the bound of 12800 leaves room for some
    // scaling or blended edges.
    EXPECT_GT(green + blue, 128 * 100);
    // Either frame may be showing, but both colours at once would mean the whole strip was drawn.
    EXPECT_TRUE(green == 0 || blue == 0) << green << " " << blue;
}

}  // namespace
