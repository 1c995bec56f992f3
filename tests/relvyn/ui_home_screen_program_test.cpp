// The real program started without a project on an X server of its own opens on the home screen's page
// (kept as home_page.png); My Projects, with nothing to list, says so (my_projects_empty.png); a click on
// "New Project" creates the default project and shows the panels (new_project.png). A second run with its own exe folder (presets and templates written by the project
// writer with flipbook thumbnails and tags), recent projects in config.ini and the video lists on a local
// HTTPS server: Home, Learn, Presets searched for "alp" and My Projects, by date and then by name, as PNG
// screenshots; a Learn video card runs the stand-in xdg-open with its https watch link; a recent project's
// card opens it. A third run: a template's card opens the template as an untitled project, which the
// save key stroke then saves through the save dialog (a stand-in zenity, which starts outside the templates
// folder), leaving the template as it was and out of the recent projects the quit writes.
#include <gtest/gtest.h>

#include <fstream>
#include <signal.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "core/context.h"
#include "graph/graph.h"
#include "program_screen.h"
#include "qse/qse.h"
#include "qui/style.h"
#include "qui/thumbnail/thumbnail.h"
#include "relvyn/app/app.h"
#include "relvyn/nodes/nodes.h"
#include "relvyn/project/project.h"
#include "support/http_test_server.h"
#include "support/program_run.h"
#include "support/program_window.h"
#include "support/x_display.h"

namespace {

using program_screen::Picture;
using program_screen::read_png;
using program_screen::wait_for;
namespace fs = std::filesystem;

const std::string OUTPUT = std::string(RELVYN_BINARY_DIR "/test_output/home_screen");

bool near(std::array<int, 3> a, qui::Color c) {
    return std::abs(a[0] - c.r) <= 3 && std::abs(a[1] - c.g) <= 3 && std::abs(a[2] - c.b) <= 3;
}

// The "New Project" button: the run of the accent colour down the column at x; its middle, or -1.
int accent_run_middle(const Picture& pic, int x, qui::Color accent) {
    int top = -1, bottom = -1;
    for (int y = 0; y < pic.height; ++y)
        if (near(pic.at(x, y), accent)) {
            if (top < 0) top = y;
            bottom = y;
        }
    return top < 0 ? -1 : (top + bottom) / 2;
}

TEST(Program_Home_Screen, TheHomePageAndNewProject) {
    test_support::Private_Display display;
    ASSERT_TRUE(display.ready()) << display.failure();
    test_support::Program_Sandbox box(RELVYN_PROGRAM);
    ASSERT_TRUE(box.ready());
    box.set_env("DISPLAY", display.name());
    // A known version: the release notes would otherwise open over the page on this first start.
    std::ofstream(box.app_dir + "/config.ini") << "[General]\nversion = " << relvyn::version_string() << "\n";
    fs::create_directories(OUTPUT);

    std::unique_ptr<test_support::Running_Program> program = box.start({}, 300);
    const unsigned long window = test_support::wait_for_program_window(display, *program, 240);
    ASSERT_NE(window, 0u) << "the window never appeared";
    // Each look comes after a frame drawn since the last one (an idle program is woken for it).
    test_support::Frame_Pointer pointer(display, window, program->end_fd());

    // "New Project" is drawn in the accent colour at the foot of the navigation column; the page's
    // background is Background2.
    const qui::Style style = qui::default_style();
    const qui::Color accent = style.color(qui::Color_Id::Accent);
    const qui::Color page = style.color(qui::Color_Id::Background2);
    const int button_x = 60;
    int button_y = -1;
    auto shot = [&](const std::string& name) {
        const std::string path = OUTPUT + "/" + name + ".png";
        return display.screenshot(window, path) ? read_png(path) : Picture{};
    };
    Picture pic;
    ASSERT_TRUE(pointer.until(
        [&] {
            pic = shot("home_page");
            if (pic.ok()) button_y = accent_run_middle(pic, button_x, accent);
            return button_y >= 0;
        },
        300))
        << "no \"New Project\" button on the home page";
    ASSERT_GE(button_y, 0);
    EXPECT_GT(button_y, pic.height / 2);  // at the foot of the column
    EXPECT_TRUE(near(pic.at(pic.width / 2, pic.height / 2), page));

    // My Projects with no recent project: nothing is loading, so the tab says that it has nothing to list
    // (the empty-state notice: a large icon over a short text, thousands of pixels off the page's colour
    // in the middle of the main panel) instead of the loading indicator's three small dots spinning on.
    {
        const int page_top = 38, tab_y = page_top + 24 + 16 + 8 + 40 * 3 + 16;
        const int cx = (305 + pic.width) / 2, cy = (page_top + pic.height) / 2;
        auto marked = [&](const Picture& p) {
            int n = 0;
            for (int y = std::max(0, cy - 200); y < std::min(p.height, cy + 200); ++y)
                for (int x = std::max(0, cx - 200); x < std::min(p.width, cx + 200); ++x) {
                    const auto c = p.at(x, y);
                    n += std::abs(c[0] - page.r) + std::abs(c[1] - page.g) + std::abs(c[2] - page.b) > 30;
                }
            return n;
        };
        bool notice = false;
        for (int attempt = 0; attempt < 3 && !notice && !program->ended(); ++attempt) {
            pointer.click(90, tab_y);
            notice = pointer.until(
                [&] {
                    pic = shot("my_projects_empty");
                    return pic.ok() && marked(pic) > 1500;
                },
                20);
        }
        EXPECT_TRUE(notice) << "My Projects without projects shows no notice (" << marked(pic) << " pixels)";
    }

    // The program takes a press only on a widget it found under the pointer in an earlier frame: the
    // click is made again until the panels replace the page.
    bool shown = false;
    for (int attempt = 0; attempt < 4 && !shown && !program->ended(); ++attempt) {
        pointer.click(button_x + attempt % 2, button_y);
        shown = pointer.until(
            [&] {
                pic = shot("new_project");
                return pic.ok() && !near(pic.at(button_x, button_y), accent) && !near(pic.at(pic.width / 2, pic.height / 2), page);
            },
            30);
    }
    EXPECT_TRUE(shown) << "the panels did not replace the home page";

    program->signal(SIGTERM);
    const test_support::Program_Result& res = program->wait();
    EXPECT_EQ(res.exit_code, 0) << res.err;
}

// ---- The tabs with real lists ----------------------------------------------------------------------------

// A JPG flipbook sheet of columns x rows frames of 32 x 16 pixels, each frame one colour (the colours of
// frames first_frame, first_frame + 1, ...).
std::vector<u8> flipbook_jpg(int columns, int rows, int first_frame = 0) {
    const int w = 32 * columns, h = 16 * rows;
    std::vector<u8> rgb(usize(w * h * 3));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int frame = first_frame + (y / 16) * columns + x / 32;
            u8* p = &rgb[usize((y * w + x) * 3)];
            p[0] = u8(60 + 25 * frame);
            p[1] = u8(200 - 20 * frame);
            p[2] = u8(frame % 2 ? 220 : 90);
        }
    std::vector<u8> out;
    stbi_write_jpg_to_func([](void* ctx, void* data, int size) {
        auto* o = static_cast<std::vector<u8>*>(ctx);
        o->insert(o->end(), static_cast<u8*>(data), static_cast<u8*>(data) + size);
    }, &out, w, h, 3, rgb.data(), 90);
    return out;
}

class Program_Home_Screen_Lists : public ::testing::Test {
protected:
    graph::Registry registry;
    test_support::Private_Display display;
    std::unique_ptr<test_support::Program_Sandbox> box;
    std::unique_ptr<test_http::Server> server;

    void SetUp() override {
        relvyn::nodes::register_node_types(&registry);
        relvyn::project_environment() = relvyn::Project_Environment{};
        relvyn::project_environment().registry = &registry;
        ASSERT_TRUE(display.ready()) << display.failure();
        box = std::make_unique<test_support::Program_Sandbox>(RELVYN_PROGRAM);
        ASSERT_TRUE(box->ready());
        box->set_env("DISPLAY", display.name());
        box->set_env("no_proxy", "127.0.0.1");
        fs::create_directories(OUTPUT);
        server = std::make_unique<test_http::Server>();
        if (!server->start(true)) server.reset();
    }
    void TearDown() override {
        relvyn::project_environment() = relvyn::Project_Environment{};
        graph::registry_fini(&registry);
        core::free_all_temp();
    }

    // A project file by the project writer: one Noise node on the smallest terrain, the tags, and a
    // flipbook thumbnail of columns x rows frames (coloured from `first_frame` on).
    void write_project(const std::string& path, std::vector<std::string> tags, int columns, int rows, int first_frame = 0) {
        relvyn::Project* p = relvyn::new_project_with_graph();
        p->settings.terrain_size_in_meters = 128;
        p->settings.planet_resolution = 128;
        auto type = registry.node_string_type_map.at("Node_Heightmap_Noise");
        graph::add_node_without_selecting(p->graph, graph::new_node(&registry, type));
        for (const std::string& t : tags) relvyn::project_add_tag(p, t);
        p->thumbnail = qui::thumbnail::thumbnail_from_jpg(flipbook_jpg(columns, rows, first_frame));
        ASSERT_NE(p->thumbnail, nullptr);
        p->thumbnail->columns = columns;
        p->thumbnail->rows = rows;
        p->thumbnail->frame_count = columns * rows;
        p->thumbnail->frame_rate = 8;
        qse::Writer w = qse::make_writer(core::heap_allocator());
        relvyn::serialize_project(&w, p);
        const std::span<const u8> bytes = qse::writer_bytes(&w);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        qse::destroy_writer(&w);
        relvyn::delete_project(p);
    }
};

TEST_F(Program_Home_Screen_Lists, TabsWithTheirCardsAVideoLinkAndARecentProject) {
    if (!server) GTEST_SKIP() << "the local HTTPS server could not start (python3, openssl)";
    fs::create_directories(box->app_dir + "/presets");
    fs::create_directories(box->app_dir + "/templates");
    write_project(box->app_dir + "/presets/alpine_ridge.relvyn", {"alps", "24-GB"}, 4, 2);
    write_project(box->app_dir + "/presets/dune_sea.relvyn", {"deserts"}, 1, 1);
    write_project(box->app_dir + "/presets/alpha_peaks.relvyn", {"alps"}, 2, 2);
    write_project(box->app_dir + "/templates/canyon_start.relvyn", {}, 4, 2);
    // By name the older project comes first, by date the newer one. The older one's picture is the one
    // blue frame (the colour of frame 9), which none of the newer one's frames comes near.
    const std::string older = box->work_dir + "/older_valley.relvyn", newer = box->work_dir + "/zenith_glacier.relvyn";
    write_project(older, {}, 1, 1, 9);
    write_project(newer, {}, 4, 2);
    fs::last_write_time(older, fs::file_time_type::clock::now() - std::chrono::hours(50));

    const std::string watch = "https://" + server->host_path("/watch?v=stream_42-x");
    server->set_route("/meta/tollwick/stream_videos.json",
                      {.status = 200, .body = "[{\"name\": \"Erosion Live\", \"desc\": \"Rivers and rain\\nsecond line\", \"url\": \"" + watch + "\"}]"});
    const std::string opened = box->work_dir + "/xdg-open.args";
    box->add_tool("xdg-open", "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + opened + "'; done\n");

    std::ofstream(box->app_dir + "/config.ini")
        << "[General]\nversion = " << relvyn::version_string() << "\nhome_site_host = " << server->host_path("")
        << "\nhome_video_host = " << server->host_path("") << "\nhome_video_thumbnail = https://" << server->host_path("/vi/%s/0.jpg")
        << "\nca_file = " << test_http::tls_files().ca << "\n"
        << "[Recent Projects]\nproject0 = " << older << "\nproject1 = " << newer << "\n";

    std::unique_ptr<test_support::Running_Program> program = box->start({}, 300);
    const unsigned long window = test_support::wait_for_program_window(display, *program, 240);
    ASSERT_NE(window, 0u) << "the window never appeared";
    // Each step waits for frames drawn after it, and each look comes after a frame (an idle program is
    // woken for them), however long a frame takes.
    test_support::Frame_Pointer pointer(display, window, program->end_fd());
    const qui::Style style = qui::default_style();
    const qui::Color accent = style.color(qui::Color_Id::Accent);
    auto shot = [&](const std::string& name) {
        const std::string path = OUTPUT + "/" + name + ".png";
        return display.screenshot(window, path) ? read_png(path) : Picture{};
    };
    Picture pic;
    int new_project_y = -1;
    ASSERT_TRUE(pointer.until(
        [&] {
            pic = shot("home");
            if (pic.ok()) new_project_y = accent_run_middle(pic, 60, accent);
            return new_project_y >= 0;
        },
        300))
        << "no home page";
    ASSERT_GE(new_project_y, 0);
    // The page lies below the menu bar (38 pixels at scale 1); the tabs follow 40 pixels apart, the panel's
    // content starts 305 pixels from the left.
    const int page_top = 38;
    auto tab_y = [&](int i) { return page_top + 24 + 16 + 8 + 40 * i + 16; };
    auto click = [&](int x, int y) { EXPECT_TRUE(pointer.click(x, y)) << "the program drew no frames around a click"; };
    const int panel_x = 305, card_x = panel_x + 150;
    // The grid's columns in the panel's content (right edge: the scrollbar and the padding).
    const int content_w = pic.width - panel_x - 17 - 24;
    const int columns = std::max(1, std::min(content_w / 340, 16));
    const int cell_w = (content_w - (columns - 1) * 40) / columns;
    auto card_left = [&](int i) { return panel_x + i * (cell_w + 40); };
    ASSERT_GE(columns, 2);
    // The first recent card (the newer project) lies under the header: 40 below the panel's content top.
    const int content_top = page_top + 24;
    const qui::Color placeholder_free = style.color(qui::Color_Id::Background2);

    // Home: the newest recent project's card shows its thumbnail (not the page colour) once loaded.
    pointer.until(
        [&] {
            pic = shot("home");
            return pic.ok() && !near(pic.at(card_x, content_top + 40 + 100), placeholder_free);
        },
        60);
    EXPECT_FALSE(near(pic.at(card_x, content_top + 40 + 100), placeholder_free));

    // Learn: the stream list's one card (its image is not served: the play icon stays) where Home had
    // nothing below its first row; its click opens the watch page with the stand-in xdg-open.
    click(90, tab_y(1));
    const int learn_card_y = content_top + 32 + 30 + 100;
    const int template_y = content_top + 40 + 254 + 40 + 10 + 40 + 100;
    EXPECT_TRUE(pointer.until(
        [&] {
            pic = shot("learn");
            return pic.ok() && !near(pic.at(card_x, learn_card_y), placeholder_free) &&
                   near(pic.at(card_x, template_y), placeholder_free);
        },
        60))
        << "the Learn tab's stream card";
    bool ran = false;
    for (int attempt = 0; attempt < 5 && !ran; ++attempt) {
        click(card_x, learn_card_y);
        ran = wait_for([&] { return fs::exists(opened); }, 5);
    }
    ASSERT_TRUE(ran) << "xdg-open was not started";
    EXPECT_EQ(test_support::read_whole_file(opened), watch + "\n");

    // Presets searched for "alp": two cards (Alpha Peaks, Alpine Ridge), Dune Sea left out.
    click(90, tab_y(2));
    const int search_x = pic.width - 17 - 24 - 181, search_y = content_top + 40 + 16;
    // The first press after a tab change only brings the pointer's widget up to date.
    click(search_x, search_y);
    click(search_x, search_y);
    display.tool({"xdotool", "type", "--delay", "60", "alp"});
    const int preset_row_y = content_top + 40 + 40 + 100;
    // A loaded thumbnail is bright; the placeholder and the page are dark.
    auto bright = [&](int x, int y) {
        const auto c = pic.at(x, y);
        return c[0] + c[1] + c[2] > 150;
    };
    EXPECT_TRUE(pointer.until(
        [&] {
            pic = shot("presets_alp");
            return pic.ok() && bright(card_x, preset_row_y) && bright(card_left(1) + 150, preset_row_y) &&
                   (columns < 3 || near(pic.at(card_left(2) + 150, preset_row_y), placeholder_free));
        },
        60))
        << "Alpha Peaks and Alpine Ridge with their thumbnails, Dune Sea left out";

    // My Projects: the two recent projects (newest first by modification date).
    click(90, tab_y(3));
    const int projects_row_y = content_top + 40 + 32 + 30 + 100;
    auto blue = [&](int x, int y) {
        const auto c = pic.at(x, y);
        return c[2] > 170 && c[1] < 50 && c[0] < 80;
    };
    EXPECT_TRUE(pointer.until(
        [&] {
            pic = shot("my_projects");
            return pic.ok() && bright(card_x, projects_row_y) && bright(card_left(1) + 150, projects_row_y) &&
                   !blue(card_x, projects_row_y) && blue(card_left(1) + 150, projects_row_y);
        },
        60))
        << "the newer project first, the older (blue) one second";

    // Sorted by name: the sort field's dropdown (the left of the 250-unit cell under the header), then its
    // first entry, "Name"; the older project comes first.
    {
        const int sort_y = content_top + 40 + 16;
        bool sorted = false;
        for (int attempt = 0; attempt < 6 && !sorted && !program->ended(); ++attempt) {
            pointer.click(panel_x + 100, sort_y);
            pointer.frames(2);
            shot("my_projects_sort_field");
            pointer.click(panel_x + 100, sort_y + 32);
            pointer.frames(2);
            test_support::Window_Drawn drawn(display, window);
            sorted = program_screen::look_after_frames(drawn, program->end_fd(), [&] {
                pic = shot("my_projects_by_name");
                return pic.ok() && blue(card_x, projects_row_y) && bright(card_left(1) + 150, projects_row_y) &&
                       !blue(card_left(1) + 150, projects_row_y);
            }, 20);
        }
        EXPECT_TRUE(sorted) << "by name: the older (blue) project first";
    }

    // Home again: the older recent project's card (the second, newest first) opens it, and the panels
    // replace the page.
    click(90, tab_y(0));
    bool shown = false;
    for (int attempt = 0; attempt < 5 && !shown && !program->ended(); ++attempt) {
        click(card_left(1) + 150, content_top + 40 + 100);
        shown = pointer.until(
            [&] {
                pic = shot("recent_opened");
                return pic.ok() && !near(pic.at(60, new_project_y), accent);
            },
            30);
    }
    EXPECT_TRUE(shown) << "the recent project's card did not open it";

    program->signal(SIGTERM);
    const test_support::Program_Result& res = program->wait();
    EXPECT_EQ(res.exit_code, 0) << res.err;
    // The opened project became the most recent one, the last of the list.
    const std::string config = test_support::read_whole_file(box->app_dir + "/config.ini");
    EXPECT_NE(config.find("project0 = " + newer + "\nproject1 = " + older), std::string::npos) << config;
}

// A template's card on Home opens the template as an untitled project: the panels replace the page, and
// the save key stroke asks the save dialog (a stand-in zenity choosing a new file) instead of writing over
// the template.
TEST_F(Program_Home_Screen_Lists, ATemplateCardOpensTheTemplateUntitled) {
    fs::create_directories(box->app_dir + "/templates");
    const std::string template_path = box->app_dir + "/templates/canyon_start.relvyn";
    write_project(template_path, {}, 4, 2);
    const std::string template_bytes = test_support::read_whole_file(template_path);
    ASSERT_FALSE(template_bytes.empty());
    const std::string chosen = box->work_dir + "/from_template.relvyn";
    const std::string calls = box->work_dir + "/zenity-calls.txt";
    box->add_tool("zenity", "if [ \"$1\" = \"--version\" ]; then echo 'zenity 3.0'; exit 0; fi\n"
                            "echo \"$*\" >> '" + calls + "'\n"
                            "echo '" + chosen + "'\n");
    std::ofstream(box->app_dir + "/config.ini") << "[General]\nversion = " << relvyn::version_string()
                                                << "\nplay_on_load = true\ndialog_provider = zenity\n";

    std::unique_ptr<test_support::Running_Program> program = box->start({}, 300);
    const unsigned long window = test_support::wait_for_program_window(display, *program, 240);
    ASSERT_NE(window, 0u) << program->stop().err;
    const qui::Style style = qui::default_style();
    const qui::Color accent = style.color(qui::Color_Id::Accent);
    const qui::Color placeholder_free = style.color(qui::Color_Id::Background2);
    auto shot = [&](const std::string& name) {
        const std::string path = OUTPUT + "/" + name + ".png";
        return display.screenshot(window, path) ? read_png(path) : Picture{};
    };
    Picture pic;
    int new_project_y = -1;
    {
        test_support::Window_Drawn drawn(display, window);
        program_screen::look_after_frames(drawn, program->end_fd(), [&] {
            pic = shot("template_home");
            if (pic.ok()) new_project_y = accent_run_middle(pic, 60, accent);
            return new_project_y >= 0;
        }, 120);
    }
    ASSERT_GE(new_project_y, 0) << "no home page";

    // Without recent projects "Start From" heads the page: a gap of 10, the header, then the card.
    const int content_top = 38 + 24, card_x = 305 + 150, card_y = content_top + 10 + 40 + 100;
    {
        test_support::Window_Drawn drawn(display, window);
        program_screen::look_after_frames(drawn, program->end_fd(), [&] {
            pic = shot("template_home");
            return pic.ok() && !near(pic.at(card_x, card_y), placeholder_free);
        }, 60);
    }
    ASSERT_FALSE(near(pic.at(card_x, card_y), placeholder_free)) << "the template's card shows no thumbnail";

    test_support::Frame_Pointer pointer(display, window, program->end_fd());
    bool opened = false;
    for (int attempt = 0; attempt < 4 && !opened && !program->ended(); ++attempt) {
        pointer.click(card_x, card_y);
        test_support::Window_Drawn drawn(display, window);
        opened = program_screen::look_after_frames(drawn, program->end_fd(), [&] {
            pic = shot("template_opened");
            return pic.ok() && !near(pic.at(60, new_project_y), accent);
        }, 20);
    }
    ASSERT_TRUE(opened) << "the template's card did not open it";

    // Untitled: saving asks for a file, starting where the user's projects go (the program's folder while
    // none was saved) rather than in the templates folder, and the template is left as it was.
    ASSERT_TRUE(pointer.key("ctrl+s"));
    EXPECT_TRUE(wait_for([&] { return fs::exists(chosen) || program->ended(); }, 60)) << "nothing saved";
    EXPECT_TRUE(fs::exists(chosen));
    const std::string dialog = test_support::read_whole_file(calls);
    EXPECT_NE(dialog.find("--save"), std::string::npos) << dialog;
    EXPECT_NE(dialog.find("--filename=" + box->app_dir + "/"), std::string::npos) << dialog;
    EXPECT_EQ(dialog.find("/templates"), std::string::npos) << dialog;
    EXPECT_EQ(test_support::read_whole_file(template_path), template_bytes);

    program->signal(SIGTERM);
    const test_support::Program_Result& res = program->wait();
    EXPECT_EQ(res.exit_code, 0) << res.err;
    // The recent projects, which My Projects lists, hold the saved copy and not the template; the last
    // project folder is the copy's.
    const std::string config = test_support::read_whole_file(box->app_dir + "/config.ini");
    EXPECT_NE(config.find("[Recent Projects]\nproject0 = " + chosen + "\n\n"), std::string::npos) << config;
    EXPECT_EQ(config.find("canyon_start"), std::string::npos) << config;
    EXPECT_NE(config.find("[Last Directories]\nProject = " + box->work_dir + "\n"), std::string::npos) << config;
}

}  // namespace
