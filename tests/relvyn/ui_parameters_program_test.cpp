// The node details panel and its presets row in the real program on an X server of its own. The project
// holds three Noise nodes of different scales; the middle one, clicked in the canvas, fills the panel. "+"
// on the presets row, a typed name and Return write the preset beside the program; the first parameter
// row's cycler keys the parameter and its star makes it a favourite, listed on the Favorites tab; a save
// holds both. After a restart, with the node's scale changed in the file, the dropdown lists the preset
// and its entry loads the saved scale back. A box dragged over the three nodes turns the panel into the
// multi-edit view, with "Multi" on the scale alone. An Export Heightmap without input, exported with the
// panel's Export button, says why nothing was written at the button and at its export row. Pictures of each
// step are kept in test_output/ui_parameters.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/core.h"
#include "graph/graph.h"
#include "program_screen.h"
#include "qse/qse.h"
#include "qui/style.h"
#include "relvyn/app/app.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_export_heightmap.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "support/program_run.h"
#include "support/program_window.h"
#include "support/x_display.h"

namespace {

using program_screen::Picture;
using program_screen::read_png;
namespace fs = std::filesystem;

const std::string OUTPUT = std::string(RELVYN_BINARY_DIR "/test_output/ui_parameters");

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    bool found() const { return x1 >= x0; }
    void add(int x, int y) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
};

// Boxes of the pixels of one colour inside [x0, x1) x [y0, y1), split where `gap` rows hold none of it;
// top to bottom.
std::vector<Box> colour_rows(const Picture& p, std::array<int, 3> colour, int x0, int x1, int y0, int y1, int gap) {
    std::vector<Box> out;
    int last = -1 << 20;
    for (int y = std::max(0, y0); y < std::min(p.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(p.width, x1); ++x) {
            if (p.at(x, y) != colour) continue;
            if (out.empty() || y > last + gap) out.push_back({});
            out.back().add(x, y);
            last = y;
        }
    return out;
}

int distance(std::array<int, 3> a, std::array<int, 3> b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// The Noise nodes' title icons in the graph canvas (the window's upper right quarter): runs of the
// node colour, told apart by the columns between them; left to right.
const std::array<int, 3> ACCENT{140, 234, 187};
std::vector<Box> node_icons(const Picture& p) {
    std::vector<Box> out;
    for (int x = p.width / 2; x < p.width; ++x) {
        Box column;
        for (int y = 0; y < p.height / 2; ++y)
            if (p.at(x, y) == ACCENT) column.add(x, y);
        if (!column.found()) continue;
        if (out.empty() || x > out.back().x1 + 20) out.push_back(column);
        else {
            out.back().add(column.x0, column.y0);
            out.back().add(column.x1, column.y1);
        }
    }
    return out;
}

class Parameters_Program : public ::testing::Test {
protected:
    graph::Registry registry;
    test_support::Private_Display display;
    std::unique_ptr<test_support::Program_Sandbox> box;
    std::unique_ptr<test_support::Running_Program> program;
    std::unique_ptr<test_support::Window_Drawn> drawn;
    unsigned long window = 0;
    std::string project;
    core::Type type{};
    test_support::Program_Result last_run;  // the output of the run `stop` ended last

    void SetUp() override {
        relvyn::nodes::register_node_types(&registry);
        relvyn::project_environment() = relvyn::Project_Environment{};
        relvyn::project_environment().registry = &registry;
        ASSERT_TRUE(display.ready()) << display.failure();
        box = std::make_unique<test_support::Program_Sandbox>(RELVYN_PROGRAM);
        ASSERT_TRUE(box->ready());
        box->set_env("DISPLAY", display.name());
        fs::create_directories(OUTPUT);
        // The project plays from the start, so the program never idles and reads the pointer in every frame.
        std::ofstream(box->app_dir + "/config.ini")
            << "[General]\nshow_startup = false\nversion = " << relvyn::version_string()
            << "\nplay_on_load = true\nshow_timeline = true\n\n[Shortcuts]\nF8 = project-save\n\n"
               "[Viewport Render Quality]\nShadows_resolution = _1024m\nHeightmap_resolution = _1024m\nPreset_Level = Low\n";
        project = box->work_dir + "/scene.relvyn";
        relvyn::Project* p = relvyn::new_project_with_graph();
        p->settings.terrain_size_in_meters = 128;
        type = registry.node_string_type_map.at("Node_Heightmap_Noise");
        for (int i = 0; i < 3; ++i) {
            graph::Node* n = graph::new_node(&registry, type);
            n->pos = {350.0 * (i - 1), 0};
            graph::node_as<relvyn::nodes::Node_Heightmap_Noise>(n)->scale = 100 + 50 * i;
            graph::add_node_without_selecting(p->graph, n);
            if (i == 0) p->graph->active_node_id = n->id;
        }
        write_project(p);
        relvyn::delete_project(p);
    }
    void TearDown() override {
        drawn.reset();
        stop();
        relvyn::project_environment() = relvyn::Project_Environment{};
        graph::registry_fini(&registry);
        core::free_all_temp();
    }
    void write_project(relvyn::Project* p) {
        qse::Writer w = qse::make_writer(core::heap_allocator());
        relvyn::serialize_project(&w, p);
        const std::span<const u8> bytes = qse::writer_bytes(&w);
        std::ofstream(project, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        qse::destroy_writer(&w);
    }

    bool start() {
        display.tool({"xdotool", "mousemove", "300", "1060"});
        test_support::Window_Changes changes(display);
        window = 0;
        program = box->start({"--empty", project}, 900);
        for (;;) {
            const auto windows = display.find_windows(test_support::PROGRAM_WINDOW_NAME);
            if (!windows.empty()) window = windows.front();
            if (window != 0 || program->ended() || !changes.wait(program->end_fd(), 240)) break;
        }
        if (window == 0) return false;
        drawn = std::make_unique<test_support::Window_Drawn>(display, window);
        return true;
    }
    int stop() {
        if (!program) return 0;
        drawn.reset();
        if (!program->ended()) program->signal(SIGTERM);
        // A run that failed before its save is asked whether to save the changes: it is not waited for.
        if (!program_screen::wait_for([&] { return program->ended(); }, 60)) program->signal(SIGKILL);
        last_run = program->wait();
        const int code = program->wait().exit_code;
        // A run killed from outside (the kernel's out-of-memory killer on a busy machine) ends by a signal
        // with nothing on its error output: the signal is named.
        if (code != 0) ADD_FAILURE() << "exit code " << code << ", signal " << program->wait().signal << "\n" << program->stop().err;
        program.reset();
        return code;
    }
    // Whether the saved project's node of scale 150 passes `check`.
    bool saved_node(const std::function<bool(const graph::Node&)>& check) {
        const std::string bytes = test_support::read_whole_file(project);
        relvyn::Project_Load_Result r =
            relvyn::load_project_from_bytes({reinterpret_cast<const u8*>(bytes.data()), bytes.size()});
        if (!r.ok) return false;
        bool ok = false;
        for (graph::Node* n : r.project->graph->nodes)
            if (auto* noise = graph::node_as<relvyn::nodes::Node_Heightmap_Noise>(n); noise && noise->scale == 150)
                ok = check(*n);
        relvyn::delete_project(r.project);
        return ok;
    }
    // The scale a preset file holds; -1 when it does not read as a Noise node.
    f64 preset_scale(const std::string& path) {
        const std::string bytes = test_support::read_whole_file(path);
        qse::Reader r = qse::memory_reader({reinterpret_cast<const u8*>(bytes.data()), bytes.size()});
        const qse::Value first = qse::read_value(&r);
        if (!first.is(qse::Value_Kind::Object)) return -1;
        graph::Node* n = graph::load_node(&r, &registry, first.level, nullptr, nullptr);
        if (!n) return -1;
        const auto* noise = graph::node_as<relvyn::nodes::Node_Heightmap_Noise>(n);
        const f64 scale = noise ? noise->scale : -1;
        graph::delete_node(n);
        return scale;
    }
    // Screenshots after each frame drawn until `shown` holds (kept as <name>.png); empty after four
    // minutes or when the program ended.
    Picture look_until(const std::string& name, const std::function<bool(const Picture&)>& shown,
                       std::chrono::seconds limit = std::chrono::minutes(4)) {
        const std::string path = OUTPUT + "/" + name + ".png";
        const auto give_up = std::chrono::steady_clock::now() + limit;
        for (;;) {
            Picture pic = display.screenshot(window, path) ? read_png(path) : Picture{};
            if (pic.ok() && shown(pic)) return pic;
            const f64 left = std::chrono::duration<f64>(give_up - std::chrono::steady_clock::now()).count();
            if (left <= 0 || !drawn->ready() || !drawn->wait(program->end_fd(), std::min(left, 5.0))) {
                if (left <= 0 || program->ended()) return {};
            }
        }
    }
};

TEST_F(Parameters_Program, PresetSavedBesideTheProgramIsListedAfterARestart) {
    ASSERT_TRUE(start()) << program->stop().err;
    ASSERT_TRUE(drawn->ready()) << "no Damage extension on the private X server";
    test_support::Frame_Pointer pointer(display, window, program->end_fd());
    pointer.frames(20);
    const Picture first = look_until("start", [](const Picture&) { return true; });
    ASSERT_TRUE(first.ok());
    const std::vector<Box> icons = node_icons(first);
    ASSERT_EQ(icons.size(), 3u);
    pointer.click(icons[1].x1 + 30, (icons[1].y0 + icons[1].y1) / 2);
    pointer.frames(10);
    // The panel's header: the node's icon in the node colour, below the canvas's icons.
    Box icon;
    const Picture panel = look_until("panel", [&](const Picture& p) {
        const std::vector<Box> rows = colour_rows(p, ACCENT, p.width / 2, p.width, icons[1].y1 + 40, p.height, 8);
        if (rows.empty()) return false;
        icon = rows.front();
        return true;
    });
    ASSERT_TRUE(panel.ok()) << "the panel shows no node";
    const int header_y = (icon.y0 + icon.y1) / 2;
    // The presets row on the header's height at the panel's right end: "+" is the first thing drawn left of
    // the window's edge, the dropdown the next.
    auto first_drawn_left_of = [&](const Picture& p, int from, int y) {
        const auto background = p.at(p.width - 3, y);
        for (int x = from; x > icon.x1; --x)
            for (int dy = -6; dy <= 6; ++dy)
                if (distance(p.at(x, y + dy), background) > 40) return x;
        return -1;
    };
    const int plus_right = first_drawn_left_of(panel, panel.width - 4, header_y);
    ASSERT_GT(plus_right, 0);
    int dropdown_right = -1;
    for (int x = plus_right; x > icon.x1 && dropdown_right < 0; --x) {
        bool blank = true;
        for (int dy = -6; dy <= 6; ++dy) blank = blank && distance(panel.at(x, header_y + dy), panel.at(panel.width - 3, header_y)) <= 40;
        if (blank) dropdown_right = first_drawn_left_of(panel, x, header_y);
    }
    ASSERT_GT(dropdown_right, 0);
    // "+" turns the dropdown into the name box holding "New Preset", with the keyboard.
    EXPECT_TRUE(pointer.click(plus_right - 6, header_y));
    EXPECT_TRUE(pointer.key("ctrl+a"));
    EXPECT_EQ(display.tool({"xdotool", "type", "--delay", "20", "Ridges"}).exit_code, 0);
    pointer.frames(3);
    EXPECT_TRUE(pointer.key("Return"));
    const std::string preset = box->app_dir + "/node_presets/" + core::type_name(type) + "/Ridges.node_preset";
    EXPECT_TRUE(program_screen::wait_for([&] { return fs::exists(preset); }, 10)) << "no preset file beside the program";
    EXPECT_EQ(preset_scale(preset), 150) << "the preset does not hold the active node's values";
    // The pointer leaves the row, so no tooltip covers the panel.
    EXPECT_TRUE(pointer.move(icon.x0, header_y + 40));
    const Picture saved = look_until("preset_saved", [](const Picture&) { return true; });
    ASSERT_TRUE(saved.ok());

    // The parameter rows: the favourite stars are the rightmost column drawn below the header (left of
    // the scroll bar); each row's cycler is the first thing drawn at the row's left.
    const int rows_top = header_y + 70, rows_bottom = saved.height - 40;
    auto drawn_at = [&](const Picture& p, int x, int y) { return distance(p.at(x, y), p.at(p.width - 24, y)) > 40; };
    int star_right = -1;
    for (int x = saved.width - 25; x > icon.x1 && star_right < 0; --x)
        for (int y = rows_top; y < rows_bottom && star_right < 0; ++y)
            if (drawn_at(saved, x, y)) star_right = x;
    ASSERT_GT(star_right, 0);
    std::vector<Box> stars;
    int last = -100;
    for (int y = rows_top; y < rows_bottom; ++y)
        for (int x = star_right - 14; x <= star_right; ++x)
            if (drawn_at(saved, x, y)) {
                if (y > last + 3) stars.push_back({});
                stars.back().add(x, y);
                last = y;
            }
    ASSERT_GE(stars.size(), 4u) << "no parameter rows";
    const int row_y = (stars[0].y0 + stars[0].y1) / 2;
    int cycler_left = -1;
    for (int x = icon.x0 - 12; x < star_right && cycler_left < 0; ++x)
        for (int dy = -5; dy <= 5 && cycler_left < 0; ++dy)
            if (distance(saved.at(x, row_y + dy), saved.at(icon.x0 - 12, row_y)) > 40) cycler_left = x;
    ASSERT_GT(cycler_left, 0);
    std::cerr << "icon " << icon.x0 << "," << header_y << " plus " << plus_right << " dropdown " << dropdown_right
              << " star " << star_right << "," << row_y << " cycler " << cycler_left << "\n";

    // The first row's cycler keys the parameter (its icon turns into the key's diamond, in the node
    // colour); its star makes it a favourite, drawn filled in a light colour where the outline is grey.
    auto ink = [&](const Picture& p, int x0, int x1) {
        int n = 0;
        for (int y = row_y - 8; y <= row_y + 8; ++y)
            for (int x = x0; x <= x1; ++x) n += p.at(x, y)[0] + p.at(x, y)[1] + p.at(x, y)[2] > 300;
        return n;
    };
    const int outline = ink(saved, star_right - 14, star_right);
    EXPECT_TRUE(pointer.click(cycler_left + 6, row_y));
    EXPECT_TRUE(pointer.click(star_right - 6, row_y));
    EXPECT_TRUE(pointer.move(icon.x0, header_y + 40));
    const Picture starred = look_until("favourite_star", [&](const Picture& p) {
        return ink(p, star_right - 14, star_right) > outline + 10 &&
               !colour_rows(p, ACCENT, cycler_left - 2, cycler_left + 16, row_y - 8, row_y + 9, 4).empty();
    });
    EXPECT_TRUE(starred.ok()) << "the star is not filled or the cycler shows no key";

    // The Favorites tab, right of "Node Details" on the panel's tab row: its header's star in the
    // favourite colour, and below it the row with its filled star.
    const int tab_y = header_y - 52;
    const auto favourite_colour = qui::default_style().color(qui::Color_Id::Favorite);
    // A press read with the hover of a slow frame before it is lost: the tab is clicked again while the
    // panel still shows the node's details.
    auto favourites_shown = [&](const Picture& p) {
        if (colour_rows(p, {favourite_colour.r, favourite_colour.g, favourite_colour.b}, p.width / 2, p.width,
                        header_y - 20, header_y + 20, 4)
                .empty())
            return false;
        for (int y = header_y + 30; y < p.height - 40; ++y) {
            int bright = 0;
            for (int dy = -8; dy <= 8; ++dy)
                for (int x = star_right - 14; x <= star_right; ++x)
                    bright += p.at(x, y + dy)[0] + p.at(x, y + dy)[1] + p.at(x, y + dy)[2] > 300;
            if (bright > outline + 10) return true;
        }
        return false;
    };
    Picture favourites;
    for (int attempt = 0; attempt < 4 && !favourites.ok(); ++attempt) {
        EXPECT_TRUE(pointer.click(icon.x0 + 100, tab_y));
        EXPECT_TRUE(pointer.move(icon.x0, header_y + 40));
        favourites = look_until("favorites_tab", favourites_shown, std::chrono::seconds(45));
    }
    EXPECT_TRUE(favourites.ok()) << "the Favorites tab shows no favourite";
    EXPECT_TRUE(pointer.click(icon.x0 + 20, tab_y));

    // Saved: the keyed parameter and the favourite are in the file.
    bool written = false;
    for (int attempt = 0; attempt < 10 && !written; ++attempt) {
        EXPECT_TRUE(display.press_key(window, "F8"));
        written = program_screen::wait_for([&] {
            return saved_node([](const graph::Node& n) {
                bool fav = false;
                for (const auto& [index, on] : n.parameter_favorites) fav = fav || on;
                return !n.parameter_automation.empty() && fav;
            });
        }, 3);
    }
    EXPECT_TRUE(written) << "the saved file never held the automation and the favourite";
    EXPECT_EQ(stop(), 0);

    // After a restart, with the node's scale changed in the file, the dropdown reads "Custom" and lists the
    // preset: its entry loads the saved values back.
    {
        const std::string bytes = test_support::read_whole_file(project);
        relvyn::Project_Load_Result r =
            relvyn::load_project_from_bytes({reinterpret_cast<const u8*>(bytes.data()), bytes.size()});
        ASSERT_TRUE(r.ok);
        for (graph::Node* n : r.project->graph->nodes)
            if (auto* noise = graph::node_as<relvyn::nodes::Node_Heightmap_Noise>(n); noise && noise->scale == 150)
                noise->scale = 999;
        write_project(r.project);
        relvyn::delete_project(r.project);
    }
    ASSERT_FALSE(saved_node([](const graph::Node&) { return true; }));
    ASSERT_TRUE(start()) << program->stop().err;
    test_support::Frame_Pointer again(display, window, program->end_fd());
    again.frames(10);
    ASSERT_TRUE(look_until("restarted", [](const Picture&) { return true; }).ok());
    EXPECT_TRUE(again.click(icons[1].x1 + 30, (icons[1].y0 + icons[1].y1) / 2));
    EXPECT_TRUE(again.move(icon.x0, header_y + 40));
    const Picture closed = look_until("restarted_panel", [&](const Picture& p) {
        return !colour_rows(p, ACCENT, icon.x0, icon.x1 + 1, icon.y0, icon.y1 + 1, 4).empty();
    });
    ASSERT_TRUE(closed.ok()) << "the panel does not show the node";
    // The list opens under the button: the rows whose pixels changed below it are its entry.
    const int dropdown_x = dropdown_right - 60;
    Box entry;
    for (int attempt = 0; attempt < 3 && !entry.found(); ++attempt) {
        EXPECT_TRUE(again.click(dropdown_x, header_y));
        const Picture open = look_until("dropdown", [&](const Picture& p) {
            for (int y = header_y + 14; y < header_y + 80; ++y)
                if (distance(p.at(dropdown_x, y), closed.at(dropdown_x, y)) > 20) entry.add(dropdown_x, y);
            return entry.found();
        });
    }
    ASSERT_TRUE(entry.found()) << "the dropdown did not open";
    EXPECT_LT(entry.y1 - entry.y0, 40) << "the list is not one entry (the no-presets text?)";
    EXPECT_TRUE(again.click(dropdown_x, (entry.y0 + entry.y1) / 2));
    bool loaded = false;
    for (int attempt = 0; attempt < 10 && !loaded; ++attempt) {
        EXPECT_TRUE(display.press_key(window, "F8"));
        loaded = program_screen::wait_for([&] { return saved_node([](const graph::Node&) { return true; }); }, 3);
    }
    EXPECT_TRUE(loaded) << "the listed preset did not load its scale back";
    look_until("loaded", [](const Picture&) { return true; });
    EXPECT_EQ(stop(), 0);
}

// An Export Heightmap with nothing linked to its input, exported with the panel's Export button (on the
// node header's row): nothing is written, and the failure is said where the export was asked for. The
// button carries the warning icon in the attention colour and the node's export row the reason in the
// error colour, neither of which the panel showed before the click; the log keeps its line.
TEST_F(Parameters_Program, AFailedExportIsSaidAtTheButtonAndTheExportRow) {
    {
        relvyn::Project* p = relvyn::new_project_with_graph();
        p->settings.terrain_size_in_meters = 128;
        graph::Node* n = graph::new_node(&registry, registry.node_string_type_map.at("Node_Export_Heightmap"));
        graph::add_node_without_selecting(p->graph, n);
        graph::node_as<relvyn::nodes::Node_Export_Heightmap>(n)->height_filename = box->work_dir + "/hm.png";
        write_project(p);
        relvyn::delete_project(p);
    }
    ASSERT_TRUE(start()) << program->stop().err;
    ASSERT_TRUE(drawn->ready()) << "no Damage extension on the private X server";
    test_support::Frame_Pointer pointer(display, window, program->end_fd());
    pointer.frames(20);
    const Picture first = look_until("export_start", [](const Picture& p) { return node_icons(p).size() == 1; });
    ASSERT_TRUE(first.ok()) << "the canvas shows no export node";
    const Box node = node_icons(first)[0];
    EXPECT_TRUE(pointer.click(node.x1 + 30, (node.y0 + node.y1) / 2));
    EXPECT_TRUE(pointer.move(300, first.height - 200));
    Box icon;
    const Picture panel = look_until("export_panel", [&](const Picture& p) {
        const std::vector<Box> rows = colour_rows(p, ACCENT, p.width / 2, p.width, node.y1 + 40, p.height, 8);
        if (rows.empty()) return false;
        icon = rows.front();
        return true;
    });
    ASSERT_TRUE(panel.ok()) << "the panel shows no node";
    const int header_y = (icon.y0 + icon.y1) / 2;
    // The Export button is the first thing drawn left of the panel's right edge on the header's row.
    const auto background = panel.at(panel.width - 3, header_y);
    int button_right = -1;
    for (int x = panel.width - 4; x > icon.x1 && button_right < 0; --x)
        for (int dy = -6; dy <= 6; ++dy)
            if (distance(panel.at(x, header_y + dy), background) > 12) {
                button_right = x;
                break;
            }
    ASSERT_GT(button_right, icon.x1) << "no Export button on the header's row";

    const qui::Style& style = qui::default_style();
    const auto error = style.color(qui::Color_Id::Error), attention = style.color(qui::Color_Id::Attention);
    auto count = [](const Picture& p, qui::Color c, int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(p.height, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(p.width, x1); ++x) n += distance(p.at(x, y), {c.r, c.g, c.b}) < 30;
        return n;
    };
    // The button's strip and the rows below the header, where the failure is to be said.
    auto on_button = [&](const Picture& p) { return count(p, attention, button_right - 80, button_right + 1, header_y - 10, header_y + 10); };
    auto in_rows = [&](const Picture& p) { return count(p, error, p.width / 2, p.width, header_y + 20, p.height - 30); };
    EXPECT_EQ(on_button(panel), 0);
    EXPECT_EQ(in_rows(panel), 0);

    EXPECT_TRUE(pointer.click(button_right - 12, header_y));
    const Picture failed = look_until("export_failed", [&](const Picture& p) { return on_button(p) > 10 && in_rows(p) > 50; },
                                      std::chrono::minutes(2));
    EXPECT_TRUE(failed.ok()) << "the failed export is said neither at the button nor at the export row";
    EXPECT_EQ(stop(), 0);
    EXPECT_FALSE(fs::exists(box->work_dir + "/hm.png"));
    EXPECT_NE(last_run.out.find("Export of '" + box->work_dir + "/hm.png' failed: no input texture"), std::string::npos)
        << last_run.out.substr(0, 2000);
}

// Three nodes of one type caught by a box dragged over empty canvas turn the panel into the multi-edit
// view: the header counts the nodes after the type's name, the rows lose their favourite stars, and only
// the scale, on which the nodes disagree, shows the "Multi" dropdown (its arrow at the right end of the
// value area) where the single node's row has its number field.
TEST_F(Parameters_Program, ABoxOverThreeNodesShowsMultiWhereTheirScalesDiffer) {
    ASSERT_TRUE(start()) << program->stop().err;
    ASSERT_TRUE(drawn->ready()) << "no Damage extension on the private X server";
    test_support::Frame_Pointer pointer(display, window, program->end_fd());
    pointer.frames(20);
    const Picture first = look_until("multi_start", [](const Picture&) { return true; });
    ASSERT_TRUE(first.ok());
    const std::vector<Box> icons = node_icons(first);
    ASSERT_EQ(icons.size(), 3u);
    // The pointer rests over the 3D view between the steps, so no tooltip covers the canvas or the panel.
    const int rest_x = 300, rest_y = first.height - 200;
    EXPECT_TRUE(pointer.click(icons[1].x1 + 30, (icons[1].y0 + icons[1].y1) / 2));
    EXPECT_TRUE(pointer.move(rest_x, rest_y));
    Box icon;
    const Picture single = look_until("multi_single", [&](const Picture& p) {
        const std::vector<Box> rows = colour_rows(p, ACCENT, p.width / 2, p.width, icons[1].y1 + 40, p.height, 8);
        if (rows.empty()) return false;
        icon = rows.front();
        return true;
    });
    ASSERT_TRUE(single.ok()) << "the panel shows no node";
    const int header_y = (icon.y0 + icon.y1) / 2;
    auto drawn_at = [](const Picture& p, int x, int y) { return distance(p.at(x, y), p.at(p.width - 24, y)) > 40; };
    auto bright = [](const Picture& p, int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) n += p.at(x, y)[0] + p.at(x, y)[1] + p.at(x, y)[2] > 300;
        return n;
    };
    // The single node's header: the title's last column (text continues with gaps under 20 pixels).
    int title_right = icon.x1;
    for (int x = icon.x1 + 1; x < title_right + 20 && x < single.width; ++x)
        if (bright(single, x, x, header_y - 8, header_y + 8) > 0) title_right = x;
    // Its rows: the stars are the rightmost column drawn below the header, the reset buttons the next.
    const int rows_top = header_y + 60, rows_bottom = single.height - 40;
    int star_right = -1;
    for (int x = single.width - 25; x > icon.x1 && star_right < 0; --x)
        for (int y = rows_top; y < rows_bottom && star_right < 0; ++y)
            if (drawn_at(single, x, y)) star_right = x;
    ASSERT_GT(star_right, 0);
    int reset_right = -1;
    for (int x = star_right - 16; x > icon.x1 && reset_right < 0; --x)
        for (int y = rows_top; y < rows_bottom && reset_right < 0; ++y)
            if (drawn_at(single, x, y)) reset_right = x;
    ASSERT_GT(reset_right, 0);
    // The rows of a picture, top to bottom, by what is drawn in the column [x0, x1].
    auto rows_in = [&](const Picture& p, int x0, int x1) {
        std::vector<Box> out;
        int last = -100;
        for (int y = rows_top; y < rows_bottom; ++y)
            for (int x = x0; x <= x1; ++x)
                if (drawn_at(p, x, y)) {
                    if (y > last + 3) out.push_back({});
                    out.back().add(x, y);
                    last = y;
                }
        return out;
    };
    const std::vector<Box> single_rows = rows_in(single, reset_right - 14, reset_right);
    ASSERT_GE(single_rows.size(), 6u) << "no parameter rows";
    EXPECT_EQ(rows_in(single, star_right - 14, star_right).size(), single_rows.size()) << "a row without its star";
    std::cerr << "icon " << icon.x0 << "," << header_y << " title " << title_right << " star " << star_right
              << " reset " << reset_right << " rows " << single_rows.size() << "\n";

    // From empty canvas above the first node to inside the last one: the box crosses all three.
    EXPECT_TRUE(pointer.drag(icons[0].x1 + 40, icons[0].y0 - 60, icons[2].x0 + 10, icons[2].y1 + 30, 6));
    EXPECT_TRUE(pointer.move(rest_x, rest_y));
    // The arrow's band: left of the reset button, right of where a value's left-aligned text ends.
    const int arrow_x0 = reset_right - 60, arrow_x1 = reset_right - 24;
    std::vector<Box> rows;
    const Picture multi = look_until("multi", [&](const Picture& p) {
        rows = rows_in(p, reset_right - 14, reset_right);
        return rows_in(p, star_right - 14, star_right).empty() && rows.size() >= 6;
    });
    ASSERT_TRUE(multi.ok()) << "the panel kept its stars: the three nodes are not edited together";
    // The header names the node count after the title, where the single node's header is empty.
    EXPECT_EQ(bright(single, title_right + 4, title_right + 120, header_y - 8, header_y + 8), 0);
    EXPECT_GT(bright(multi, title_right + 4, title_right + 120, header_y - 8, header_y + 8), 40)
        << "no node count beside the title";
    // Row i of either picture is the same parameter (the multi-edit rows may sit a little higher).
    // The scale (the fourth parameter row) alone shows the dropdown's arrow; no row of the single node does.
    for (usize i = 0; i < std::min(rows.size(), single_rows.size()); ++i) {
        const int y = (rows[i].y0 + rows[i].y1) / 2, y_single = (single_rows[i].y0 + single_rows[i].y1) / 2;
        const int arrow = bright(multi, arrow_x0, arrow_x1, y - 6, y + 6);
        std::cerr << "row " << i << " at " << y << ": arrow " << arrow << "\n";
        EXPECT_EQ(bright(single, arrow_x0, arrow_x1, y_single - 6, y_single + 6), 0) << "row " << i;
        if (i == 3) EXPECT_GT(arrow, 6) << "the scale row shows no Multi dropdown";
        else EXPECT_EQ(arrow, 0) << "row " << i << " shows a Multi dropdown though its values agree";
    }
    EXPECT_EQ(stop(), 0);
}

}  // namespace
