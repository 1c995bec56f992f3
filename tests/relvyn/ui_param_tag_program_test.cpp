// The tag rows in the real program: a Noise node, selected in the graph, shows its curve rows in the
// node-details panel; a click on the "Final remap" curve's up-down preset and a save give that curve three
// keys in the file. An Import Height Texture's "RAW" box opens its option rows; a width and a height typed
// into their bars, a format and a byte order picked from their lists, and a path typed into the file field
// and confirmed with Return are all in the saved file. Pictures of the panel and of each open list are kept
// for review.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>

#include "core/core.h"
#include "program_screen.h"
#include "qse/qse.h"
#include "qui/graph/node_ui.h"
#include "qui/style.h"
#include "relvyn/app/app.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_import_height_texture.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/nodes.h"
#include "support/program_run.h"
#include "support/program_window.h"
#include "support/x_display.h"

namespace {

class Param_Tag_Program : public ::testing::Test {
protected:
    graph::Registry registry;
    void SetUp() override {
        relvyn::nodes::register_node_types(&registry);
        relvyn::project_environment() = relvyn::Project_Environment{};
        relvyn::project_environment().registry = &registry;
    }
    void TearDown() override {
        relvyn::project_environment() = relvyn::Project_Environment{};
        graph::registry_fini(&registry);
        core::free_all_temp();
    }
    // One Noise node; its "Final remap" curve is a ramp with two keys.
    std::string noise_project() {
        relvyn::Project* p = relvyn::new_project_with_graph();
        // A small terrain (its nodes compute 128 x 128 texels): the run is not about the terrain.
        p->settings.terrain_size_in_meters = 128;
        p->settings.planet_resolution = 128;
        graph::Node* noise = graph::new_node(&registry, registry.node_string_type_map.at("Node_Heightmap_Noise"));
        graph::add_node_without_selecting(p->graph, noise);
        p->graph->active_node_id = noise->id;
        qse::Writer w = qse::make_writer(core::heap_allocator());
        relvyn::serialize_project(&w, p);
        const std::span<const u8> bytes = qse::writer_bytes(&w);
        std::string out(bytes.begin(), bytes.end());
        qse::destroy_writer(&w);
        relvyn::delete_project(p);
        return out;
    }
    relvyn::Project_Load_Result load(const std::string& path) {
        const std::string bytes = test_support::read_whole_file(path);
        return relvyn::load_project_from_bytes(
            std::span<const u8>(reinterpret_cast<const u8*>(bytes.data()), bytes.size()));
    }
    // The keys of the noise's curve `index` in the saved file; -1 when it cannot be read.
    i64 saved_keys(const std::string& path, usize index) {
        relvyn::Project_Load_Result lr = load(path);
        if (!lr.ok) return -1;
        i64 n = -1;
        for (graph::Node* node : lr.project->graph->nodes)
            if (relvyn::nodes::Node* t = relvyn::nodes::terrain_node(node); t && t->curves.size() > index)
                n = i64(t->curves[index].keys.size());
        relvyn::delete_project(lr.project);
        return n;
    }
};

bool wait_for(const std::function<bool()>& condition, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (condition()) return true;
        usleep(50000);
    }
    return condition();
}

TEST_F(Param_Tag_Program, UpDownPresetOnTheNoiseCurveIsSaved) {
    test_support::Private_Display display;
    if (!display.ready()) GTEST_SKIP() << display.failure();
    test_support::Program_Sandbox box(RELVYN_PROGRAM);
    std::ofstream(box.app_dir + "/config.ini")
        << "[General]\nversion = " << relvyn::version_string() << "\n[Shortcuts]\nF8 = project-save\n";
    const std::string scene = box.work_dir + "/scene.relvyn";
    std::ofstream(scene, std::ios::binary) << noise_project();
    ASSERT_EQ(saved_keys(scene, 2), 2);
    const std::string out_dir = std::string(RELVYN_BINARY_DIR "/test_output/ui_param_tag");
    std::filesystem::create_directories(out_dir);
    bool saved = false;
    std::string picks;
    const test_support::Window_Run r = test_support::run_with_window(box, display, {scene}, [&](unsigned long w) {
        const std::string shot = out_dir + "/program_noise_rows.png";
        ASSERT_TRUE(wait_for(
            [&] { return display.screenshot(w, shot) && std::filesystem::file_size(shot) > 4000; }, 240));
        // Each step waits for frames drawn after it (an idle program is woken for them), however long a
        // frame takes.
        test_support::Frame_Pointer pointer(display, w, -1);
        auto frames = [&] { EXPECT_TRUE(pointer.frames(2)) << "the program drew no more frames"; };
        frames();
        const test_support::X_Window_Info info = display.window_info(w);
        auto at = [&](f64 fx, f64 fy) {
            return std::array<std::string, 2>{std::to_string(info.x + int(fx * info.width)),
                                              std::to_string(info.y + int(fy * info.height))};
        };
        auto tool = [&](std::vector<std::string> args) {
            args.insert(args.begin(), "xdotool");
            EXPECT_EQ(display.tool(args).exit_code, 0);
            frames();
        };
        // Resting on the point for frames begun after the move, pressed and released in different frames.
        auto click = [&](std::array<std::string, 2> p) {
            EXPECT_EQ(display.tool({"xdotool", "mousemove", "--sync", p[0], p[1]}).exit_code, 0);
            EXPECT_TRUE(pointer.frames(3)) << "the program drew no frames after a move";
            tool({"mousedown", "1"});
            tool({"mouseup", "1"});
        };
        // The node's title in the graph panel selects it.
        click(at(1245.0 / 1700, 223.0 / 900));
        // The node-details panel at its "Postprocess" section, which begins with the "Final remap" curve.
        click(at(1275.0 / 1700, 571.0 / 900));
        // The panel scrolls smoothly to the section over a few frames.
        for (int i = 0; i < 4; ++i) frames();
        ASSERT_TRUE(display.screenshot(w, shot));
        // The ramp's first point (its lower left end, in the node colour, the line rising to its right)
        // marks the curve box's lower left corner; the preset row lies below the box, its fifth button
        // (up and down) 176 pixels right of the box's left edge and 33 below its bottom.
        const program_screen::Picture pic = program_screen::read_png(shot);
        ASSERT_TRUE(pic.ok());
        const std::array<int, 3> accent{140, 234, 187};
        // Below the panel's tab row (the node's icon above it has the node colour too).
        const int top = pic.height * 590 / 900;
        int left = pic.width;
        for (int y = top; y < pic.height; ++y)
            for (int x = pic.width / 2; x < pic.width; ++x)
                if (pic.at(x, y) == accent) left = std::min(left, x);
        int corner_y = -1;
        for (int y = top + 24; y < pic.height && corner_y < 0; ++y) {
            bool dot = false;
            for (int x = left; x <= left + 3; ++x) dot = dot || pic.at(x, y) == accent;
            if (!dot) continue;
            bool rising = false;
            // The line is smoothed: a pixel near the node colour, about 14 pixels above 40 to the right.
            auto near_accent = [&](std::array<int, 3> c) {
                return std::abs(c[0] - accent[0]) + std::abs(c[1] - accent[1]) + std::abs(c[2] - accent[2]) < 120;
            };
            for (int dy = 8; dy <= 24 && y - dy >= 0; ++dy) rising = rising || near_accent(pic.at(left + 40, y - dy));
            if (rising) corner_y = y + 2;  // the dot's centre lies a little below its first row
        }
        ASSERT_GE(corner_y, 0) << "the ramp's curve box is not in view";
        click({std::to_string(info.x + left + 176), std::to_string(info.y + corner_y + 33)});
        for (int attempt = 0; attempt < 10 && !saved; ++attempt) {
            EXPECT_TRUE(pointer.key("F8"));
            saved = wait_for([&] { return saved_keys(scene, 2) == 3; }, 3);
        }
        frames();
        EXPECT_TRUE(display.screenshot(w, out_dir + "/program_noise_up_down.png"));
    });
    EXPECT_FALSE(r.fatal_box);
    if (HasFailure()) std::cerr << test_support::sandbox_logs(box) << r.result.err;
    EXPECT_TRUE(saved) << "the saved file never showed the preset's three keys";
    EXPECT_EQ(saved_keys(scene, 2), 3);
    EXPECT_EQ(saved_keys(scene, 1), 2);  // the other curves keep theirs
}

TEST_F(Param_Tag_Program, ImportFileTypedAndConfirmedWithReturnIsSaved) {
    test_support::Private_Display display;
    if (!display.ready()) GTEST_SKIP() << display.failure();
    test_support::Program_Sandbox box(RELVYN_PROGRAM);
    // The project plays from the start, so the program never idles and reads the pointer in every frame.
    std::ofstream(box.app_dir + "/config.ini") << "[General]\nversion = " << relvyn::version_string()
                                               << "\nplay_on_load = true\n[Shortcuts]\nF8 = project-save\n";
    const std::string scene = box.work_dir + "/scene.relvyn";
    {
        relvyn::Project* p = relvyn::new_project_with_graph();
        // A small terrain (its nodes compute 128 x 128 texels): the run is not about the terrain.
        p->settings.terrain_size_in_meters = 128;
        p->settings.planet_resolution = 128;
        graph::Node* n = graph::new_node(&registry, registry.node_string_type_map.at("Node_Import_Height_Texture"));
        graph::add_node_without_selecting(p->graph, n);
        qse::Writer w = qse::make_writer(core::heap_allocator());
        relvyn::serialize_project(&w, p);
        const std::span<const u8> bytes = qse::writer_bytes(&w);
        std::ofstream(scene, std::ios::binary) << std::string(bytes.begin(), bytes.end());
        qse::destroy_writer(&w);
        relvyn::delete_project(p);
    }
    const std::string out_dir = std::string(RELVYN_BINARY_DIR "/test_output/ui_param_tag");
    std::filesystem::create_directories(out_dir);
    using program_screen::Picture;
    using Node = relvyn::nodes::Node_Import_Height_Texture;
    bool saved = false;
    std::string picks;
    const test_support::Window_Run r = test_support::run_with_window(box, display, {scene}, [&](unsigned long w) {
        const std::string shot = out_dir + "/program_import_rows.png";
        ASSERT_TRUE(wait_for(
            [&] { return display.screenshot(w, shot) && std::filesystem::file_size(shot) > 4000; }, 240));
        test_support::Frame_Pointer pointer(display, w, -1);
        ASSERT_TRUE(pointer.frames(3)) << "the program draws no frames";
        const test_support::X_Window_Info info = display.window_info(w);
        auto look = [&](const std::string& path) {
            return display.screenshot(w, path) ? program_screen::read_png(path) : Picture{};
        };
        // The node's title in the graph panel selects it; the panel below scrolls to its last rows.
        EXPECT_TRUE(pointer.click(info.width * 1245 / 1700, info.height * 223 / 900));
        for (int i = 0; i < 6; ++i) EXPECT_TRUE(pointer.click(info.width * 1237 / 1700, info.height * 731 / 900, 5));
        // The panel scrolls smoothly while frames are drawn: pictures until two agree on the panel (the
        // window's lower right quarter). Then the "Final remap" curve's upper right point (the key at (1, 1),
        // in the node colour) marks the curve box's upper right corner, below the import rows.
        const std::array<int, 3> accent{140, 234, 187};
        struct Corner {
            int right = -1, top = -1;
        };
        Picture last;
        auto settle_and_find = [&]() {
            const auto panel_of = [](const Picture& p) {
                std::vector<unsigned char> out;
                for (int y = p.height / 2; y < p.height; ++y)
                    for (int x = p.width / 2; x < p.width; ++x)
                        for (int k = 0; k < 3; ++k) out.push_back(p.at(x, y)[usize(k)]);
                return out;
            };
            last = {};
            for (int i = 0; i < 20; ++i) {
                pointer.frames(2);
                Picture pic = look(shot);
                const bool same = last.ok() && pic.ok() && panel_of(pic) == panel_of(last);
                last = std::move(pic);
                if (same) break;
            }
            Corner c;
            if (!last.ok()) return c;
            const int top = last.height * 590 / 900;
            for (int y = top; y < last.height; ++y)
                for (int x = last.width / 2; x < last.width; ++x)
                    if (last.at(x, y) == accent && x > c.right) c.right = x;
            for (int y = top; y < last.height && c.top < 0; ++y)
                for (int x = c.right - 3; x <= c.right; ++x)
                    if (last.at(x, y) == accent) c.top = y + 2;
            return c;
        };
        auto distance = [](std::array<int, 3> a, std::array<int, 3> b) {
            return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
        };
        // The value cells above the curve box: runs of rows that differ from the panel's background in a
        // column near the cells' right end (right of their texts, left of a dropdown's arrow); top to bottom.
        struct Cell {
            int y0 = 0, y1 = 0;
            int mid() const { return (y0 + y1) / 2; }
        };
        auto cells_above = [&](const Corner& c) {
            std::vector<Cell> out;
            const int x = c.right - 40;
            const std::array<int, 3> background = last.at(c.right + 4, c.top - 8);
            int previous = -100;
            for (int y = std::max(0, c.top - 260); y < c.top - 8; ++y) {
                if (distance(last.at(x, y), background) <= 12) continue;
                if (y > previous + 1) out.push_back({y, y});
                out.back().y1 = y;
                previous = y;
            }
            return out;
        };
        Corner c = settle_and_find();
        ASSERT_GE(c.top, 0) << "the curve box is not in view";
        // Closed, the last two cells are the file field and the "Redo import" button; the "RAW" box lies one
        // row above the file field, at the left end of the value column.
        std::vector<Cell> cells = cells_above(c);
        ASSERT_GE(cells.size(), 2u);
        const Cell file_closed = cells[cells.size() - 2], redo_closed = cells.back();
        const int pitch = redo_closed.mid() - file_closed.mid();
        ASSERT_GT(pitch, 15);
        // The value column's left end: where the button's row turns into the panel's background.
        const std::array<int, 3> background = last.at(c.right + 4, c.top - 8);
        int left = c.right - 40;
        while (left > 0 && distance(last.at(left - 1, redo_closed.mid()), background) > 12) --left;
        ASSERT_LT(left, c.right - 300) << "the value column's left end is not found";
        // The "Reimport" label, left of the button: a click there closes any open list and gives the
        // shortcuts back to the window.
        int reimport_y = redo_closed.mid();
        auto park = [&] { EXPECT_TRUE(pointer.click(left - 150, reimport_y)); };
        auto saved_node = [&](const std::function<bool(const Node&)>& check) {
            relvyn::Project_Load_Result lr = load(scene);
            if (!lr.ok) return false;
            bool ok = false;
            for (graph::Node* node : lr.project->graph->nodes)
                if (auto* n = graph::node_as<Node>(node)) ok = check(*n);
            relvyn::delete_project(lr.project);
            return ok;
        };
        // Each step is checked in the saved file and tried again when the program missed the pointer.
        auto step = [&](const std::function<void()>& act, const std::function<bool(const Node&)>& check) {
            for (int attempt = 0; attempt < 4; ++attempt) {
                act();
                park();
                EXPECT_TRUE(pointer.key("F8"));
                // On a loaded machine a frame can take seconds: the save comes some frames after the key.
                if (wait_for([&] { return saved_node(check); }, 10)) return true;
            }
            return false;
        };
        // "RAW": four option rows appear above the file row, pushing the curve down. (The RAW options are
        // not parameters: the node's data object keeps them in the saved file.)
        const Corner closed = c;
        ASSERT_TRUE(step(
            [&] {
                // Tried again only while the rows are not open, so a second click never closes them.
                if (c.top < closed.top + 3 * pitch) pointer.click(left + 7, file_closed.mid() - pitch);
                c = settle_and_find();
            },
            [](const Node& n) { return n.height_raw; }))
            << "the RAW box was not ticked";
        ASSERT_GE(c.top, closed.top + 3 * pitch) << "the RAW box did not open its rows";
        cells = cells_above(c);
        ASSERT_GE(cells.size(), 6u);
        cells.erase(cells.begin(), cells.end() - 6);
        const Cell width = cells[0], height = cells[1], format = cells[2], order = cells[3], file = cells[4];
        reimport_y = cells[5].mid();
        for (usize i = 1; i < cells.size(); ++i) EXPECT_NEAR(cells[i].mid() - cells[i - 1].mid(), pitch, 2) << i;
        const Picture rows = last;

        // Width and Height: a click on the bar opens typed entry; the typed value is confirmed with Return.
        auto type_into = [&](const Cell& cell, const std::string& text) {
            return [&, text] {
                pointer.click(c.right - 120, cell.mid());
                pointer.key("ctrl+a");
                EXPECT_EQ(display.tool({"xdotool", "type", "--delay", "20", text}).exit_code, 0);
                pointer.frames(2);
                pointer.key("Return");
            };
        };
        EXPECT_TRUE(step(type_into(width, "1536"), [](const Node& n) { return n.height_dimensions[0] == 1536; }))
            << "the typed width was not saved";
        EXPECT_TRUE(step(type_into(height, "640"), [](const Node& n) { return n.height_dimensions[1] == 640; }))
            << "the typed height was not saved";

        // A list opens below its dropdown (above it when there is no room): its entries are the bands of
        // bright text on that side that were not there with the list closed, one per entry, in order.
        // What each pick found and clicked, shown when the run fails.
        auto pick = [&](const Cell& cell, usize count, usize index, const std::string& name) {
            return [&, count, index, name] {
                const int x = c.right - 150;
                pointer.move(x, cell.mid());
                const Picture before = look(shot);
                if (!before.ok()) return;
                pointer.click(x, cell.mid());
                std::vector<Cell> entries, below, above;
                for (int tries = 0; tries < 10 && entries.size() != count; ++tries) {
                    pointer.frames(1);
                    const Picture open = look(out_dir + "/program_import_" + name + "_list.png");
                    if (!open.ok()) continue;
                    below.clear();
                    above.clear();
                    int previous = -100;
                    for (int y = std::max(0, cell.y0 - 200); y < std::min(open.height, cell.y1 + 200); ++y) {
                        if (y >= cell.y0 - 2 && y <= cell.y1 + 2) continue;
                        bool text = false;
                        for (int px = left; px < left + 200 && !text; ++px) {  // the entries' texts, not the list's frame
                            const auto now = open.at(px, y);
                            text = now[0] + now[1] + now[2] > 400 && distance(now, before.at(px, y)) > 60;
                        }
                        if (!text) continue;
                        std::vector<Cell>& side = y < cell.y0 ? above : below;
                        if (side.empty() || y > previous + 3) side.push_back({y, y});
                        side.back().y1 = y;
                        previous = y;
                    }
                    entries.clear();
                    if (below.size() >= count) entries.assign(below.begin(), below.begin() + std::ptrdiff_t(count));
                    else if (above.size() >= count) entries.assign(above.end() - std::ptrdiff_t(count), above.end());
                }
                if (entries.size() != count) {
                    picks += "the " + name + " list shows " + std::to_string(below.size()) + " entries below its row and " +
                             std::to_string(above.size()) + " above, not " + std::to_string(count) + "\n";
                    return;
                }
                pointer.click(left + 40, entries[index].mid());
                look(out_dir + "/program_import_" + name + "_picked.png");
                std::ostringstream line;
                line << name << ": row " << cell.y0 << "-" << cell.y1 << ", entries";
                for (const Cell& e : entries) line << " " << e.y0 << "-" << e.y1;
                line << ", clicked " << left + 40 << "," << entries[index].mid() << "\n";
                picks += line.str();
            };
        };
        EXPECT_TRUE(step(pick(format, 4, 3, "format"), [](const Node& n) { return n.height_format == 3; }))
            << "FLOAT was not picked from the format list";
        EXPECT_TRUE(step(pick(order, 2, 1, "byte_order"), [](const Node& n) { return n.height_raw_endianess == 1; }))
            << "Big Endian was not picked from the byte order list";
        pointer.frames(2);
        EXPECT_TRUE(display.screenshot(w, out_dir + "/program_import_raw_rows.png"));
        EXPECT_TRUE(rows.ok());

        // The file name typed into the field and confirmed with Return.
        saved = step(
            [&] {
                pointer.click(c.right - 120, file.mid());
                pointer.key("ctrl+a");
                EXPECT_EQ(display.tool({"xdotool", "type", "--delay", "20", "/maps/height.raw"}).exit_code, 0);
                pointer.frames(2);
                pointer.key("Return");
            },
            [](const Node& n) { return n.height_filename == "/maps/height.raw"; });
        pointer.frames(2);
        EXPECT_TRUE(display.screenshot(w, shot));
    }, 500);
    EXPECT_FALSE(r.fatal_box);
    if (HasFailure()) std::cerr << test_support::sandbox_logs(box) << r.result.err << picks;
    EXPECT_TRUE(saved) << "the saved file never showed the typed name";
    // Everything set in the rows is in the file together.
    relvyn::Project_Load_Result lr = load(scene);
    ASSERT_TRUE(lr.ok);
    Node* n = nullptr;
    for (graph::Node* node : lr.project->graph->nodes)
        if (auto* t = graph::node_as<Node>(node)) n = t;
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->height_filename, "/maps/height.raw");
    EXPECT_TRUE(n->height_raw);
    EXPECT_EQ(n->height_dimensions[0], 1536);
    EXPECT_EQ(n->height_dimensions[1], 640);
    EXPECT_EQ(n->height_format, 3);
    EXPECT_EQ(n->height_raw_endianess, 1);
    relvyn::delete_project(lr.project);
}

}  // namespace
