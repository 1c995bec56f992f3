// The graph editor's minimap and node tree in the real program on an X server of its own. The settings
// file shows the tree and puts the minimap in the canvas's top left corner; the project spreads four Noise
// nodes over a large graph, with a coloured group around the far one. The first screenshot shows the
// minimap and the tree's four rows; a click in the minimap's bottom right corner (outside its view
// rectangle) moves the canvas there, so the far group's header comes into view (second screenshot); the
// last tree row dragged to the top, then Ctrl+S: the saved file lists that node first. Screenshots are
// kept as PNG in test_output/ui_graph_minimap_tree.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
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
#include "qui/graph/links.h"
#include "qui/style.h"
#include "relvyn/app/app.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "support/program_run.h"
#include "support/program_window.h"
#include "support/x_display.h"

namespace {

using program_screen::Picture;
using program_screen::read_png;
namespace fs = std::filesystem;

const std::string OUTPUT = std::string(RELVYN_BINARY_DIR "/test_output/ui_graph_minimap_tree");

// The tree's rows in list order and where they are laid out in the graph: three near the origin's rows
// and columns, the last far to the right and below, inside the group.
const std::array<const char*, 4> LABELS{"Alpha", "Beta", "Gamma", "Delta"};
const std::array<std::array<f64, 2>, 4> PLACES{{{0, 0}, {3000, 0}, {0, 1500}, {3000, 1500}}};
constexpr int GROUP_COLOUR = 3;

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    bool found() const { return x1 >= x0; }
    int w() const { return x1 - x0 + 1; }
    int h() const { return y1 - y0 + 1; }
    void add(int x, int y) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
};

std::array<int, 3> rgb(qui::Color c) { return {c.r, c.g, c.b}; }

// The pixels of exactly one colour inside a region: their bounding box.
Box colour_box(const Picture& p, std::array<int, 3> colour, Box region) {
    Box b;
    for (int y = std::max(0, region.y0); y <= std::min(p.height - 1, region.y1); ++y)
        for (int x = std::max(0, region.x0); x <= std::min(p.width - 1, region.x1); ++x)
            if (p.at(x, y) == colour) b.add(x, y);
    return b;
}

// The minimap: its background colour (`Background3`) in the window's upper right quarter, where the graph
// panel is; its bounding box is the minimap's rect less the one-pixel border drawn over its edge.
Box find_minimap(const Picture& p) {
    const Box b = colour_box(p, rgb(qui::default_style().color(qui::Color_Id::Background3)),
                             {p.width / 2, 0, p.width - 1, p.height / 2});
    if (!b.found()) return b;
    return {b.x0 - 1, b.y0 - 1, b.x1 + 1, b.y1 + 1};
}

// The tree's rows, left of the canvas: the icon of each row, a heightmap node's coloured glyph; rows are
// told apart by the blank pixel lines between their icons. Centre heights of the rows, top first.
std::vector<int> tree_rows(const Picture& p, const Box& minimap) {
    const int canvas_x = minimap.x0 - 16, canvas_y = minimap.y0 - 16;
    std::vector<bool> coloured(usize(std::max(0, p.height)), false);
    for (int y = std::max(0, canvas_y); y < std::min(p.height, canvas_y + 300); ++y)
        for (int x = std::max(0, canvas_x - 220); x < canvas_x - 4; ++x) {
            const auto c = p.at(x, y);
            const int hi = std::max({c[0], c[1], c[2]}), lo = std::min({c[0], c[1], c[2]});
            if (hi - lo > 60 && hi > 120) coloured[usize(y)] = true;
        }
    std::vector<int> rows;
    for (int y = 0; y < p.height; ++y) {
        if (!coloured[usize(y)]) continue;
        int end = y;
        while (end + 1 < p.height && coloured[usize(end + 1)]) ++end;
        if (end - y >= 6) rows.push_back((y + end) / 2);
        y = end;
    }
    return rows;
}

class Minimap_Tree_Program : public ::testing::Test {
protected:
    graph::Registry registry;
    test_support::Private_Display display;
    std::unique_ptr<test_support::Program_Sandbox> box;
    std::unique_ptr<test_support::Running_Program> program;
    std::unique_ptr<test_support::Window_Drawn> drawn;
    unsigned long window = 0;
    std::string project;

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
            << "\nplay_on_load = true\nshow_graph_tree = true\n\n[UI]\nshow_minimap = true\nminimap_location = Top_Left\n\n"
               "[Viewport Render Quality]\nShadows_resolution = _1024m\nHeightmap_resolution = _1024m\nPreset_Level = Low\n";
        project = box->work_dir + "/scene.relvyn";
        relvyn::Project* p = relvyn::new_project_with_graph();
        p->settings.terrain_size_in_meters = 128;
        p->settings.planet_resolution = 128;
        const auto type = registry.node_string_type_map.at("Node_Heightmap_Noise");
        for (usize i = 0; i < LABELS.size(); ++i) {
            graph::Node* n = graph::new_node(&registry, type);
            n->label = LABELS[i];
            n->pos = PLACES[i];
            graph::add_node_without_selecting(p->graph, n);
        }
        graph::Group* g = graph::add_group(p->graph);
        g->comment = "Far";
        g->pos = {2900, 1400};
        g->size = {420, 260};
        g->color_idx = GROUP_COLOUR;
        qse::Writer w = qse::make_writer(core::heap_allocator());
        relvyn::serialize_project(&w, p);
        const std::span<const u8> bytes = qse::writer_bytes(&w);
        std::ofstream(project, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        qse::destroy_writer(&w);
        relvyn::delete_project(p);
    }
    void TearDown() override {
        drawn.reset();
        if (program && !program->ended()) {
            program->signal(SIGTERM);
            program->wait();
        }
        relvyn::project_environment() = relvyn::Project_Environment{};
        graph::registry_fini(&registry);
        core::free_all_temp();
    }

    bool start() {
        // The pointer rests over the status bar before the start: the first press lands there.
        display.tool({"xdotool", "mousemove", "300", "1060"});
        test_support::Window_Changes changes(display);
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
    // Screenshots after each frame drawn until `shown` holds (kept as <name>.png); empty after four
    // minutes or when the program ended.
    Picture look_until(const std::string& name, const std::function<bool(const Picture&)>& shown) {
        const std::string path = OUTPUT + "/" + name + ".png";
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(4);
        for (;;) {
            Picture pic = display.screenshot(window, path) ? read_png(path) : Picture{};
            if (pic.ok() && shown(pic)) return pic;
            const f64 left = std::chrono::duration<f64>(give_up - std::chrono::steady_clock::now()).count();
            if (left <= 0 || !drawn->ready() || !drawn->wait(program->end_fd(), std::min(left, 5.0))) {
                if (left <= 0 || program->ended()) return {};
            }
        }
    }
    // The labels of a project file's nodes in list order; empty when it does not load.
    std::vector<std::string> saved_labels() {
        const std::string bytes = test_support::read_whole_file(project);
        relvyn::Project_Load_Result r =
            relvyn::load_project_from_bytes({reinterpret_cast<const u8*>(bytes.data()), bytes.size()});
        std::vector<std::string> out;
        if (!r.ok) return out;
        for (const graph::Node* n : r.project->graph->nodes) out.push_back(n->label);
        relvyn::delete_project(r.project);
        return out;
    }
};

TEST_F(Minimap_Tree_Program, AMinimapClickMovesTheViewAndATreeDragReordersTheSavedNodes) {
    const std::vector<std::string> before = saved_labels();
    ASSERT_EQ(before, (std::vector<std::string>(LABELS.begin(), LABELS.end())));
    ASSERT_TRUE(start()) << program->stop().err;
    ASSERT_TRUE(drawn->ready()) << "no Damage extension on the private X server";

    // Both at the start: the minimap at its full size (192 x 112 at UI scale 1) and one tree row per node.
    const auto header = rgb(qui::graph::GROUP_COLORS[GROUP_COLOUR]);
    Box minimap;
    std::vector<int> rows;
    const Picture first = look_until("start", [&](const Picture& p) {
        minimap = find_minimap(p);
        if (!minimap.found() || std::abs(minimap.w() - 192) > 2 || std::abs(minimap.h() - 112) > 2) return false;
        rows = tree_rows(p, minimap);
        return rows.size() == LABELS.size();
    });
    ASSERT_TRUE(first.ok()) << "no minimap of 192 x 112 with four tree rows beside it: " << minimap.x0 << ","
                            << minimap.y0 << " " << minimap.w() << "x" << minimap.h() << ", " << rows.size() << " rows";
    // The canvas lies right of the tree and starts 16 pixels left of and above the minimap.
    const Box canvas{minimap.x0 - 16, minimap.y0 - 16, first.width - 1, first.height / 2};
    EXPECT_FALSE(colour_box(first, header, canvas).found()) << "the far group is in view from the start";

    test_support::Frame_Pointer pointer(display, window, program->end_fd());
    // One press at the resting place first, then the minimap's bottom right corner (inset 16): the far node.
    EXPECT_TRUE(pointer.click(300, first.height - 20));
    const int inner = 16;
    // The program draws no frames while it idles and a pointer moved by xdotool does not wake it, so the
    // press that wakes it may be read with the hover of the frame before and be lost: pressed again while
    // the canvas has not moved (a press inside the view rectangle, where a moved view puts it, does not jump).
    const auto in_view = [&](const Picture& p) { return colour_box(p, header, canvas).found(); };
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_TRUE(pointer.click(minimap.x1 - inner - 4, minimap.y1 - inner - 3));
        pointer.frames(3);
        const Picture p = look_until("minimap_clicked", [](const Picture&) { return true; });
        if (p.ok() && in_view(p)) break;
    }
    const Picture moved = look_until("minimap_clicked", in_view);
    EXPECT_TRUE(moved.ok()) << "the canvas did not move to the far group";
    if (moved.ok()) {
        // The header is in the canvas, not only in the minimap.
        const Box h = colour_box(moved, header, canvas);
        EXPECT_GT(h.w(), 40);
        EXPECT_FALSE(h.x1 <= minimap.x1 && h.y1 <= minimap.y1);
    }

    // The last row dragged (by its label, right of the selection dot and the icon) to the top row's upper
    // half: the node goes first in the list.
    const int label_x = canvas.x0 - 120;
    const std::vector<std::string> expected{"Delta", "Alpha", "Beta", "Gamma"};
    // Saved after each drag; a drag whose press was lost (as above) leaves the order, and is made again.
    bool saved = false;
    for (int drag = 0; drag < 3 && !saved; ++drag) {
        EXPECT_TRUE(pointer.drag(label_x, rows.back(), label_x, rows.front() - 6, 6));
        pointer.frames(2);
        look_until("tree_dragged", [](const Picture&) { return true; });
        bool written = false;
        for (int attempt = 0; attempt < 20 && !written; ++attempt) {
            const auto before_save = fs::last_write_time(project);
            EXPECT_TRUE(display.press_key(window, "ctrl+s"));
            written = program_screen::wait_for([&] { return fs::last_write_time(project) != before_save && !saved_labels().empty(); }, 3);
        }
        ASSERT_TRUE(written) << "the project was never saved";
        const std::vector<std::string> now = saved_labels();
        saved = now == expected;
        if (!saved && now != before) break;
    }
    EXPECT_TRUE(saved) << "the saved node order is not the dragged one";
    EXPECT_EQ(saved_labels(), expected);
    program->signal(SIGTERM);
    const test_support::Program_Result& res = program->wait();
    EXPECT_EQ(res.exit_code, 0) << res.err;
}

}  // namespace
