// The settings file as a whole: load_config and save_config over "exe://config.ini" held in memory,
// the missing file, the default text, a round trip of every key, the edge cases of the keys through
// the whole reader, malformed files and the version check.
#include "relvyn/config/file.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>

#include "config_fixture.h"
#include "core/base64.h"
#include "qio/qio.h"
#include "qui/color_gradient/main.h"
#include "qui/shortcuts.h"
#include "relvyn/app/app.h"
#include "relvyn/app/loop.h"
#include "relvyn/config/config.h"
#include "relvyn/nodes/node.h"

namespace {

namespace fs = std::filesystem;
using namespace relvyn;

// One message caught by capture(), which SetUp installs as the logger. The text is an owned string
// because the view given to capture() need not outlive the call.
struct Log_Line {
    core::Logger_Level level;
    std::string text;
};

// One list serves the whole process, since the logger is a plain function with no fixture behind
// it. A test that counts lines clears the list just before the step it checks; otherwise the lines
// of earlier steps are counted too.
std::vector<Log_Line>& logged() {
    static std::vector<Log_Line> lines;
    return lines;
}

// The first parameter is the logger's user pointer, null here, which is why the lines go to the
// static list. Options and source location are dropped, so tests can compare just the level and
// the text.
void capture(void*, core::Logger_Level level, std::string_view text, core::Logger_Options, const std::source_location&) {
    logged().push_back({level, std::string(text)});
}

using config_test::Process_State;

// "exe" is a memory mount, as on a machine where the settings file is new; "sys" reaches a test
// folder for the recent projects, which must exist to be listed.
class Config_File : public ::testing::Test {
protected:
    std::string tmp;
    // Mounts in the order they were made; TearDown releases them in reverse. A test that unmounts
    // one of them itself has to erase it from this list, or it would be unmounted a second time.
    std::vector<qio::Mount*> made;
    core::Logger saved_logger;

    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string and holds the folder's real name afterwards.
        std::string pattern = (fs::temp_directory_path() / "relvyn_config_file_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // The canonical form has no symbolic links in it, even where the system's temporary folder
        // is reached through one, so paths built from tmp can be compared as text.
        tmp = fs::canonical(pattern).string();
        saved_logger = core::context().logger;
        core::context().logger = core::Logger{capture, nullptr, core::Debug, {}};
        qio::Context* ctx = &qio::global_context();
        ASSERT_EQ(ctx->sys_mount, nullptr) << "a mount was left behind";
        ctx->sys_mount = mount("sys", &qio::sys_operations);
        ctx->exe_mount = mount("exe", &qio::mem_operations);
        // Cleared last, so that anything logged while mounting is not counted by the test.
        logged().clear();
    }

    // The logger is put back first, so nothing logged during the cleanup reaches the captured
    // list. Both mount pointers end up null, which the next SetUp relies on.
    void TearDown() override {
        core::context().logger = saved_logger;
        qio::Context* ctx = &qio::global_context();
        {
            // unmount_unlocked takes no lock of its own, so the mutex is held across the whole
            // loop.
            std::lock_guard guard(ctx->mount_mutex);
            for (auto it = made.rbegin(); it != made.rend(); ++it) qio::unmount_unlocked(ctx, *it);
        }
        ctx->sys_mount = ctx->exe_mount = nullptr;
        std::error_code ec;
        // The overload with an error code does not throw for a file system error, so a folder that
        // cannot be removed does not fail the test.
        fs::remove_all(tmp, ec);
        core::free_all_temp();
    }

    // EXPECT is used because an ASSERT cannot return from a function that gives back a value. A
    // failed mount is reported but not recorded, so TearDown does not try to release it.
    qio::Mount* mount(std::string_view label, const qio::Mount_Operations* ops) {
        auto [m, ok] = qio::mount(&qio::global_context(), label, qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, ops, {});
        EXPECT_TRUE(ok) << label;
        if (ok) made.push_back(m);
        return m;
    }

    // Makes a small real file in the test folder and returns its full path, ready to be listed as
    // a recent project.
    std::string touch(const std::string& name) {
        std::string path = tmp + "/" + name;
        std::ofstream(path) << "x";
        return path;
    }

    // A failing ASSERT leaves just this helper; the calling test carries on with its next
    // statement.
    static void write_file(std::string_view path, std::string_view text) {
        ASSERT_TRUE(qio::write_entire_file(path, std::span(reinterpret_cast<const u8*>(text.data()), text.size())));
    }

    // An unreadable file gives nullopt, which keeps it apart from an empty one. The bytes come
    // from the heap allocator and are handed back to the same allocator once they are copied into
    // the string.
    static std::optional<std::string> read_file(std::string_view path) {
        auto [bytes, ok] = qio::read_entire_file(path, core::heap_allocator());
        if (!ok) return std::nullopt;
        std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        core::mem_free(bytes.data(), core::heap_allocator());
        return text;
    }

    // A fresh process reading the given file text.
    static void load(Process_State& p, std::string_view file_text) {
        // The new text takes the place of the file an earlier call wrote, so a loop over cases can
        // call this again and again with a new Process_State each time.
        write_file(CONFIG_FILE_PATH, file_text);
        load_config(p.targets());
    }
};

// The file that a first run writes: every key with its default, the live layout as layout0, the
// program's version.
const std::string default_text =
    "[General]\n"
    "show_startup = false\n"
    "ui_scale = 1.000\n"
    "vsync = false\n"
    "export_warn_on_overwrite = true\n"
    "max_undo_history = 1024\n"
    "enable_smooth_ui = true\n"
    "enable_temporal_aa = true\n"
    "use_middle_click_emulation = true\n"
    "use_mouse_compatibility_mode = false\n"
    "show_floating_viewport = true\n"
    "show_graph_tree = false\n"
    "play_on_load = false\n"
    "add_key_on_timeline_override = false\n"
    "timeline_autokey = true\n"
    "sync_timeline_to_sim = true\n"
    "frame_limit = 60.000\n"
    "recovery_autosave_interval = 60.000\n"
    "content_scale = 1.000\n"
    "version = 0.1.3-alpha\n"
    "enable_midi_support = false\n"
    "midi_port = 0\n"
    "old_tollwick_path = C:\\TollwickBeta\\TollwickBeta.exe\n"
    "debug_sleep = 0.000\n"
    "debug = false\n"
    "autoload = \n"
    "template_project = \n"
    "post_export_command = \n"
    "last_update_available_version = \n"
    "dialog_provider = gtk3\n"
    "show_timeline = false\n"
    "\n"
    "[UI]\n"
    "layout_index = 0\n"
    "layout0 = AQIDBAUGBwgJCgsM\n"
    "layout1 = \n"
    "layout2 = \n"
    "layout3 = \n"
    "graph_tree_split = 0.200\n"
    "graph_grid_type = Dot\n"
    "show_minimap = true\n"
    "minimap_scale = 1.000\n"
    "minimap_location = Bottom_Right\n"
    "\n"
    "[Window]\n"
    "display_config = 0\n"
    "maximized = false\n"
    "x = 0\n"
    "y = 0\n"
    "width = 0\n"
    "height = 0\n"
    "\n"
    "[Viewport]\n"
    "show_viewport_stats = false\n"
    "show_viewport_icons = false\n"
    "show_viewport_camera_gizmo = true\n"
    "show_viewport_manipulator_switcher = true\n"
    "show_viewport_render_settings = true\n"
    "manip_scale = 100.000\n"
    "capture_show_crop_handles = true\n"
    "Heightmap_preview_mode = Primary\n"
    "Heightmap_preview_primary_r = 0.500\n"
    "Heightmap_preview_primary_g = 0.700\n"
    "Heightmap_preview_primary_b = 0.900\n"
    "Heightmap_preview_secondary_r = 1.000\n"
    "Heightmap_preview_secondary_g = 1.000\n"
    "Heightmap_preview_secondary_b = 1.000\n"
    "\n"
    "[Viewport Render Quality]\n"
    "Shadows_resolution = _4096pixels\n"
    "Heightmap_resolution = _4096pixels\n"
    "Preset_Level = High\n"
    "\n"
    "[Timeline]\n"
    "use_frame_units = true\n"
    "show_modulator_output = false\n"
    "\n"
    "[Shortcuts]\n"
    "\n"
    "[User Variables]\n"
    "\n"
    "[Image Dimension Presets]\n"
    "\n"
    "[Last Directories]\n"
    "\n"
    "[Recent Projects]\n"
    "\n"
    "[Color Picker]\n"
    "show_saved = false\n"
    "\n"
    "[Saved Colors]\n"
    "\n"
    "[Recent Colors]\n"
    "\n"
    "[Color Gradients]\n"
    "\n"
    "[Camera]\n"
    "control_kind = Default\n"
    "pan_sensitivity = 10.000\n"
    "orbit_sensitivity_degrees = 0.400\n"
    "orbit_invert_y = false\n"
    "zoom_axis = Vertical\n"
    "zoom_invert_direction_mouse = false\n"
    "zoom_invert_direction_wheel = false\n";

// The settings are saved at the end of a session; when that fails they are lost, and the log says why.
TEST_F(Config_File, A_Save_That_Fails_Is_Logged_With_Its_Reason) {
    // The memory mount is replaced by one over a real folder, because a folder that disappears can
    // only be had on the disk. The old mount has to go first, as the new one takes over the same
    // "exe" label.
    qio::Context* ctx = &qio::global_context();
    qio::Mount* in_memory = ctx->exe_mount;
    {
        std::lock_guard guard(ctx->mount_mutex);
        ASSERT_TRUE(qio::unmount_unlocked(ctx, in_memory));
    }
    // This mount is already released, so TearDown must not find it in the list. The new one is
    // added below and released there like the others.
    made.erase(std::find(made.begin(), made.end(), in_memory));
    const std::string folder = tmp + "/app";
    auto [exe, ok] = qio::mount(ctx, "exe", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::path_operations,
                                qio::Mount_Request::from_string(0, folder));
    ASSERT_TRUE(ok);
    made.push_back(exe);
    ctx->exe_mount = exe;
    fs::remove(folder);  // the program's folder went while it ran

    Process_State p;
    // Process_State and the new mount may have logged something; the count below is for the save
    // alone.
    logged().clear();
    save_config(p.targets());
    // A failed save still announces itself first, so the error is the second line. save_config
    // returns normally: the log is where the failure shows.
    ASSERT_EQ(logged().size(), 2u);
    EXPECT_EQ(logged()[0].text, "Saving to config file: exe://config.ini");
    EXPECT_EQ(logged()[1].text,
              "Could not save the config file exe://config.ini: resolving the path failed: the folder no longer exists");
    EXPECT_EQ(logged()[1].level, core::Error);
}

TEST_F(Config_File, A_Missing_File_Gives_Defaults_And_The_Next_Save_Writes_A_Complete_File) {
    Process_State p;
    // The expected style is worked out from a copy taken before the load. It goes through
    // scale_style with a factor of 1 because that call is not a plain no-op: it raises sizes below
    // 1 to 1.
    qui::Style style_before = p.ui->style;
    qui::scale_style(style_before, 1.0);  // sizes of at least 1, whatever the factor
    const Panel_Layout live_before = p.live;
    // Taken before the load and compared with the clock after it, so the autosave time must fall
    // between the two whatever the speed of the machine.
    f64 before = wall_clock_seconds();
    load_config(p.targets());

    // A file that is not there counts as a normal first start: both lines are at Info level and no
    // error appears between them.
    ASSERT_EQ(logged().size(), 2u);
    EXPECT_EQ(logged()[0].text, "Trying to load config file: exe://config.ini");
    EXPECT_EQ(logged()[1].text, "Loaded config");
    EXPECT_EQ(logged()[0].level, core::Info);
    EXPECT_EQ(logged()[1].level, core::Info);
    EXPECT_EQ(p.window_to_open, "Release Notes");  // no stored version
    EXPECT_EQ(p.live, live_before);
    EXPECT_EQ(p.ui->style.sizes, style_before.sizes);
    EXPECT_EQ(p.ui->style.font_sizes, style_before.font_sizes);
    EXPECT_EQ(p.ui->style.scale, 1.0);
    EXPECT_TRUE(p.ui->io.use_middle_click_emulation);
    EXPECT_GE(p.settings.last_autosave_time, before);
    EXPECT_LE(p.settings.last_autosave_time, wall_clock_seconds());

    logged().clear();
    save_config(p.targets());
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_EQ(logged()[0].text, "Saving to config file: exe://config.ini");
    // The optional is compared with the string directly, so a file that could not be read back
    // fails here as well.
    EXPECT_EQ(read_file(CONFIG_FILE_PATH), default_text);
    auto [ents, listed] = qio::list_directory("exe://");
    ASSERT_TRUE(listed);
    ASSERT_EQ(ents.size(), 1u) << "the temporary file is renamed over the settings file";
    EXPECT_EQ(ents[0].name, "config.ini");

    // The written file reads back to the same text, and this time the version matches.
    Process_State second;
    // This load finds the file saved above. Its version is the program's own, so no window is
    // asked for, and writing the state again must give the same text to the last byte.
    load_config(second.targets());
    EXPECT_EQ(second.window_to_open, "");
    EXPECT_EQ(config_text(second.targets()), default_text);
}

TEST_F(Config_File, Saving_Replaces_The_Whole_Previous_File) {
    // The old file is over 100000 bytes, far longer than the one that replaces it. A save that
    // wrote over the start without dropping the rest would leave a run of x characters behind,
    // which the search below would find.
    write_file(CONFIG_FILE_PATH, std::string(100000, 'x') + "\n[Camera]\npan_sensitivity = 50\n");
    Process_State p;
    load_config(p.targets());
    p.settings.pan_sensitivity = 2.5;
    save_config(p.targets());
    std::optional<std::string> text = read_file(CONFIG_FILE_PATH);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find("xxxx"), std::string::npos);
    EXPECT_NE(text->find("pan_sensitivity = 2.500\n"), std::string::npos);
}

// Every field changed from its default, including the values held by the UI context and the
// application state.
void change_everything(Process_State& p, const std::vector<std::string>& projects) {
    // The round trip is only as good as this list: a field left at its default would compare equal
    // even if it were never written or read. A new setting needs a value here that differs from
    // its default, and a comparison in the test below.
    Application_Settings& a = p.settings;
    a.show_startup = true;
    a.vsync = true;
    a.export_warn_on_overwrite = false;
    // 300 lies inside the range of 128 to 65536 that the reader clamps to, so it comes back
    // unchanged while still differing from the default of 1024.
    a.max_undo_history = 300;
    a.enable_smooth_ui = false;
    a.enable_temporal_aa = false;
    a.show_floating_viewport = false;
    a.show_graph_tree = true;
    a.play_on_load = true;
    a.add_key_on_timeline_override = true;
    a.timeline_autokey = false;
    a.sync_timeline_to_sim = false;
    // Fractions such as 144.5, 80.25 and 0.375 need at most three decimals, which is what the
    // writer prints, and are exact in binary. That lets the test below compare with EXPECT_EQ and
    // no tolerance.
    a.frame_limit = 144.5;
    a.recovery_autosave_interval = -1.25;
    a.enable_midi_support = true;
    a.midi_port = -3;
    // The outer spaces must survive the reader's trimming of values, so the writer has to protect
    // them.
    a.old_tollwick_path = " leading and trailing ";
    a.debug = true;
    a.autoload = "/projects/auto load.relvyn";
    a.template_project = "exe://templates/t.relvyn";
    // Holds both quotes and backslashes, the characters that matter to any quoting done by the
    // writer.
    a.post_export_command = "notify \"done\" \\ now";
    a.last_update_available_version = "0.2.0-beta";
    a.dialog_provider = "zenity";
    a.show_timeline = true;

    // Index 2 makes the writer store the live layout in layouts[2], so that slot is not set here.
    // Slots 0 and 3 get texts of their own, which must come through the save untouched.
    a.layout_index = 2;
    a.layouts[0] = core::base64_encode(std::string("\x09\x08\x07", 3));
    a.layouts[3] = core::base64_encode(std::string("\x33", 1));
    a.graph_tree_split = 0.375;
    a.graph_grid_type = qui::graph::Grid_Type::None;
    a.show_minimap = false;
    a.minimap_scale = 1.5;
    a.minimap_location = qui::Anchor::Top_Left;

    // Larger than 2147483647, so it would not survive being read as a signed 32-bit number.
    a.display_config = 4000000000u;
    a.maximized = true;
    // Kept at zero or above on purpose: a negative x is read back as 0, as the edge cases below
    // show.
    a.x = 12;
    a.y = 34;
    a.width = 1280;
    a.height = 720;

    a.show_viewport_stats = true;
    a.show_viewport_icons = true;
    a.show_viewport_camera_gizmo = false;
    a.show_viewport_manipulator_switcher = false;
    a.show_viewport_render_settings = false;
    a.manip_scale = 80.25;
    a.capture_show_crop_handles = false;
    a.Heightmap_preview_mode = nodes::Heightmap_Preview_Mode::Checkerboard;
    a.Heightmap_preview_primary_r = 0.125;
    a.Heightmap_preview_primary_g = 0.25;
    a.Heightmap_preview_primary_b = 0.375;
    a.Heightmap_preview_secondary_r = 0.5;
    a.Heightmap_preview_secondary_g = 0.625;
    a.Heightmap_preview_secondary_b = 0.75;
    // The first two fields get different values, so a reader that swapped them would be noticed.
    a.viewport_render_quality = {nodes::MIP_Accuracy_Extended::_16384pixels, nodes::MIP_Accuracy_Extended::max,
                                 Render_Quality_Preset_Type::Ultra};

    a.use_frame_units = false;
    a.show_modulator_output = true;
    a.show_saved = true;

    a.user_variables = {{"assets", "/data/assets"}, {"home", " spaced "}};
    a.image_dimension_presets = {{"Full HD", 1920, 1080}, {"Square", 512, 512}};
    // Each slot gets a text with its own index, for instance "/dir/3" in slot 3, so a folder that
    // lands in the wrong slot is noticed.
    for (usize i = 0; i < a.last_directories.size(); ++i) a.last_directories[i] = "/dir/" + std::to_string(i);
    a.recent_projects = projects;
    a.saved_colors = {{{0.25, 0.5, 0.75, 1.0}}, {{-1.5, 2.0, 0.0, 0.125}}};
    a.recent_colors = {{{1.0, 0.0, 0.0, 0.5}}};
    color_gradient::Color_Gradient g;
    g.color_space = color_gradient::Color_Space::OKLab;
    g.keys = {{{0.0, 0.25, 0.5, 1.0}, 0.0}, {{1.0, 1.0, 0.0, 1.0}, 0.75}};
    a.color_gradients = {g, color_gradient::Color_Gradient{}};

    a.control_kind = Camera_Control_Kind::Industry_Compatible;
    a.pan_sensitivity = 55.5;
    a.orbit_sensitivity_degrees = 2.25;
    a.orbit_invert_y = true;
    a.zoom_axis = Camera_Zoom_Axis::Horizontal;
    a.zoom_invert_direction_mouse = true;
    a.zoom_invert_direction_wheel = true;

    // The interface scale, the two mouse options, the shortcuts and debug_sleep live outside the
    // settings struct; the writer takes them from the UI context and the application state.
    // content_scale stays at its default of 1, because with another value the reader would not
    // apply the interface scale.
    p.ui->style.scale = 1.5;
    p.ui->io.use_middle_click_emulation = false;
    p.ui->io.use_mouse_compatibility_mode = true;
    // Registered in an order that is not sorted by name, so the test can tell the writer's
    // registration order from the reader's order by name.
    qui::add_shortcut(&p.ui->io.shortcuts, "ctrl+shift+z", "redo");
    qui::add_shortcut(&p.ui->io.shortcuts, "f2", "rename");
    qui::add_shortcut(&p.ui->io.shortcuts, "ctrl+=", "zoom-in");
    p.debug_sleep = 0.25;
    // The values run from 200 down to 101 and then start over, so they fit in a byte and are never
    // zero. A layout that was not stored would therefore show.
    for (usize i = 0; i < p.live.size(); ++i) p.live[i] = static_cast<u8>(200 - i % 100);
}

// Gradients are compared through their encoded text, which covers the colour space and the keys in
// one go. The bar after each entry marks where one gradient ends and the next begins.
std::string gradient_texts(const std::vector<color_gradient::Color_Gradient>& list) {
    std::string out;
    for (const auto& g : list) out += color_gradient::color_gradient_to_string(g) + "|";
    return out;
}

// Copies the channels into std::array, which compares value by value and lets the whole list be
// checked with one EXPECT_EQ.
std::vector<std::array<f64, 4>> color_values(const std::vector<graph::Color_Rgba>& list) {
    std::vector<std::array<f64, 4>> out;
    for (const auto& c : list) out.push_back({c.v[0], c.v[1], c.v[2], c.v[3]});
    return out;
}

TEST_F(Config_File, Every_Field_Survives_A_Save_And_A_Load_Into_A_Fresh_Process) {
    // Both files exist, since a missing project would not be listed. "b" comes before "a" so that
    // a reader that sorted the list would be caught.
    std::vector<std::string> projects = {touch("b.relvyn"), touch("a.relvyn")};
    Process_State first;
    change_everything(first, projects);
    save_config(first.targets());
    // The text is kept as saved, for the checks on order and on a second trip at the end of the
    // test.
    std::optional<std::string> written = read_file(CONFIG_FILE_PATH);
    ASSERT_TRUE(written);

    Process_State second;
    load_config(second.targets());
    const Application_Settings& a = first.settings;
    // Saving has already changed the first state: its live layout now sits in layouts[2]. That is
    // why the two layout arrays can be compared whole further down.
    const Application_Settings& b = second.settings;

    EXPECT_EQ(second.window_to_open, "");
    EXPECT_EQ(second.ui->style.scale, 1.5);
    EXPECT_FALSE(second.ui->io.use_middle_click_emulation);
    EXPECT_TRUE(second.ui->io.use_mouse_compatibility_mode);
    EXPECT_EQ(second.debug_sleep, 0.25);
    // The layout travels as bytes to base64 text in layouts[2], into the file, and back through
    // layout_index = 2 into the live bytes of the new process.
    EXPECT_EQ(second.live, first.live) << "the live layout was stored as the current layout's text";

    EXPECT_EQ(b.show_startup, a.show_startup);
    EXPECT_EQ(b.vsync, a.vsync);
    EXPECT_EQ(b.export_warn_on_overwrite, a.export_warn_on_overwrite);
    EXPECT_EQ(b.max_undo_history, a.max_undo_history);
    EXPECT_EQ(b.enable_smooth_ui, a.enable_smooth_ui);
    EXPECT_EQ(b.enable_temporal_aa, a.enable_temporal_aa);
    EXPECT_EQ(b.show_floating_viewport, a.show_floating_viewport);
    EXPECT_EQ(b.show_graph_tree, a.show_graph_tree);
    EXPECT_EQ(b.play_on_load, a.play_on_load);
    EXPECT_EQ(b.add_key_on_timeline_override, a.add_key_on_timeline_override);
    EXPECT_EQ(b.timeline_autokey, a.timeline_autokey);
    EXPECT_EQ(b.sync_timeline_to_sim, a.sync_timeline_to_sim);
    EXPECT_EQ(b.frame_limit, a.frame_limit);
    EXPECT_EQ(b.recovery_autosave_interval, a.recovery_autosave_interval);
    EXPECT_EQ(b.enable_midi_support, a.enable_midi_support);
    EXPECT_EQ(b.midi_port, a.midi_port);
    EXPECT_EQ(b.old_tollwick_path, a.old_tollwick_path);
    EXPECT_EQ(b.debug, a.debug);
    EXPECT_EQ(b.autoload, a.autoload);
    EXPECT_EQ(b.template_project, a.template_project);
    EXPECT_EQ(b.post_export_command, a.post_export_command);
    EXPECT_EQ(b.last_update_available_version, a.last_update_available_version);
    EXPECT_EQ(b.dialog_provider, a.dialog_provider);
    EXPECT_EQ(b.show_timeline, a.show_timeline);

    EXPECT_EQ(b.layout_index, 2);
    EXPECT_EQ(b.layouts, a.layouts);  // the writer stored the live layout at index 2
    EXPECT_EQ(b.layouts[2], encode_panel_layout(first.live));
    EXPECT_EQ(b.graph_tree_split, a.graph_tree_split);
    EXPECT_EQ(b.graph_grid_type, a.graph_grid_type);
    EXPECT_EQ(b.show_minimap, a.show_minimap);
    EXPECT_EQ(b.minimap_scale, a.minimap_scale);
    EXPECT_EQ(b.minimap_location, a.minimap_location);

    EXPECT_EQ(b.display_config, a.display_config);
    EXPECT_EQ(b.maximized, a.maximized);
    EXPECT_EQ(b.x, a.x);
    EXPECT_EQ(b.y, a.y);
    EXPECT_EQ(b.width, a.width);
    EXPECT_EQ(b.height, a.height);

    EXPECT_EQ(b.show_viewport_stats, a.show_viewport_stats);
    EXPECT_EQ(b.show_viewport_icons, a.show_viewport_icons);
    EXPECT_EQ(b.show_viewport_camera_gizmo, a.show_viewport_camera_gizmo);
    EXPECT_EQ(b.show_viewport_manipulator_switcher, a.show_viewport_manipulator_switcher);
    EXPECT_EQ(b.show_viewport_render_settings, a.show_viewport_render_settings);
    EXPECT_EQ(b.manip_scale, a.manip_scale);
    EXPECT_EQ(b.capture_show_crop_handles, a.capture_show_crop_handles);
    EXPECT_EQ(b.Heightmap_preview_mode, a.Heightmap_preview_mode);
    EXPECT_EQ(b.Heightmap_preview_primary_r, a.Heightmap_preview_primary_r);
    EXPECT_EQ(b.Heightmap_preview_primary_g, a.Heightmap_preview_primary_g);
    EXPECT_EQ(b.Heightmap_preview_primary_b, a.Heightmap_preview_primary_b);
    EXPECT_EQ(b.Heightmap_preview_secondary_r, a.Heightmap_preview_secondary_r);
    EXPECT_EQ(b.Heightmap_preview_secondary_g, a.Heightmap_preview_secondary_g);
    EXPECT_EQ(b.Heightmap_preview_secondary_b, a.Heightmap_preview_secondary_b);
    EXPECT_EQ(b.viewport_render_quality.Shadows_resolution, a.viewport_render_quality.Shadows_resolution);
    EXPECT_EQ(b.viewport_render_quality.Heightmap_resolution, a.viewport_render_quality.Heightmap_resolution);
    EXPECT_EQ(b.viewport_render_quality.Preset_Level, a.viewport_render_quality.Preset_Level);

    EXPECT_EQ(b.use_frame_units, a.use_frame_units);
    EXPECT_EQ(b.show_modulator_output, a.show_modulator_output);
    EXPECT_EQ(b.show_saved, a.show_saved);

    // Named sections come back in the order their map is visited, with lower-case names.
    EXPECT_EQ(b.user_variables, a.user_variables);
    EXPECT_EQ(b.image_dimension_presets, a.image_dimension_presets);
    EXPECT_EQ(b.last_directories, a.last_directories);
    EXPECT_EQ(b.recent_projects, projects);
    EXPECT_EQ(color_values(b.saved_colors), color_values(a.saved_colors));
    EXPECT_EQ(color_values(b.recent_colors), color_values(a.recent_colors));
    EXPECT_EQ(gradient_texts(b.color_gradients), gradient_texts(a.color_gradients));

    EXPECT_EQ(b.control_kind, a.control_kind);
    EXPECT_EQ(b.pan_sensitivity, a.pan_sensitivity);
    EXPECT_EQ(b.orbit_sensitivity_degrees, a.orbit_sensitivity_degrees);
    EXPECT_EQ(b.orbit_invert_y, a.orbit_invert_y);
    EXPECT_EQ(b.zoom_axis, a.zoom_axis);
    EXPECT_EQ(b.zoom_invert_direction_mouse, a.zoom_invert_direction_mouse);
    EXPECT_EQ(b.zoom_invert_direction_wheel, a.zoom_invert_direction_wheel);

    // Shortcuts come back in the file's order (which the reader visits by name), each stroke bound once.
    std::vector<std::pair<std::string, std::string>> bindings;
    // The strokes are turned into their display form, so "ctrl+shift+z" as registered is expected
    // back as "Ctrl+Shift+Z".
    for (const auto& item : second.ui->io.shortcuts.registered)
        bindings.push_back({qui::key_stroke_to_string(item.key_stroke), item.command});
    EXPECT_EQ(bindings, (std::vector<std::pair<std::string, std::string>>{
                            {"Ctrl+=", "zoom-in"}, {"Ctrl+Shift+Z", "redo"}, {"F2", "rename"}}));
    EXPECT_NE(written->find("[Shortcuts]\nCtrl+Shift+Z = redo\nF2 = rename\nCtrl+= = zoom-in\n"), std::string::npos)
        << "written in registration order";

    // Nothing is lost or changed by a second trip, but for the shortcuts' order.
    std::string expected = *written;
    const std::string ctrl_equals = "Ctrl+= = zoom-in\n";
    // Moves the zoom-in line from the end of the section to its front, which is where the reader's
    // order by name puts it. The erase comes first, so the position for the insert is searched in
    // the shortened text.
    expected.erase(expected.find(ctrl_equals), ctrl_equals.size());
    expected.insert(expected.find("Ctrl+Shift+Z = redo\n"), ctrl_equals);
    EXPECT_EQ(config_text(second.targets()), expected);
}

TEST_F(Config_File, Edge_Cases_Of_The_Keys_Through_The_Whole_Reader) {
    const std::string a = touch("a.relvyn"), c = touch("c.relvyn");
    // The layout a new process starts with. Cases whose stored layout is empty or does not decode
    // must leave exactly this in place.
    const Panel_Layout start = Process_State().live;
    struct Case {
        std::string file;
        std::function<void(const Process_State&)> check;
    };
    const Case cases[] = {
        {"", [](const Process_State& p) {
             EXPECT_EQ(p.settings.pan_sensitivity, 10.0);
             EXPECT_EQ(p.settings.orbit_sensitivity_degrees, 0.4);
         }},
        {"[Camera]\npan_sensitivity = 500\norbit_sensitivity_degrees = 0\n", [](const Process_State& p) {
             // Values out of range are pulled to the nearest limit and not replaced by the
             // default: 500 becomes 100, and 0 becomes 0.001, so the orbit sensitivity never
             // reaches zero.
             EXPECT_EQ(p.settings.pan_sensitivity, 100.0);
             EXPECT_EQ(p.settings.orbit_sensitivity_degrees, 0.001);
         }},
        {"[Camera]\npan_sensitivity = NaN\norbit_sensitivity_degrees = +Inf\n", [](const Process_State& p) {
             // NaN has no nearest limit and falls back to the default of 10, while +Inf is clamped
             // like any large number, here to 15.
             EXPECT_EQ(p.settings.pan_sensitivity, 10.0);
             EXPECT_EQ(p.settings.orbit_sensitivity_degrees, 15.0);
         }},
        {"[General]\nmax_undo_history = 5\n", [](const Process_State& p) { EXPECT_EQ(p.settings.max_undo_history, 128); }},
        {"[General]\nmax_undo_history = 100000\n",
         [](const Process_State& p) { EXPECT_EQ(p.settings.max_undo_history, 65536); }},
        {"[General]\nmax_undo_history = abc\n",
         [](const Process_State& p) { EXPECT_EQ(p.settings.max_undo_history, 1024); }},
        {"[General]\nmax_undo_history = 0x400\nframe_limit = 1_000\nvsync = yes\n", [](const Process_State& p) {
             EXPECT_EQ(p.settings.max_undo_history, 1024);
             // Underscores between digits are skipped, so 1_000 is one thousand.
             EXPECT_EQ(p.settings.frame_limit, 1000.0);
             // "yes" is not taken as true.
             EXPECT_FALSE(p.settings.vsync);
         }},
        {"[general]\nVSync = true\n[General]\nshow_timeline = true\n", [](const Process_State& p) {
             // Section names match without regard to case, so both headers name the same section.
             EXPECT_FALSE(p.settings.vsync) << "the repeated header dropped the first one's keys";
             EXPECT_TRUE(p.settings.show_timeline);
         }},
        {"vsync = true\n[General]\n", [](const Process_State& p) { EXPECT_FALSE(p.settings.vsync); }},
        {"[ General ]\nshow_timeline = true\n",
         [](const Process_State& p) { EXPECT_FALSE(p.settings.show_timeline); }},
        {"[Window]\nx = -20\nwidth = -20\n", [](const Process_State& p) {
             // The two keys are treated differently: a negative x becomes 0, but a negative width
             // is kept as it stands.
             EXPECT_EQ(p.settings.x, 0);
             EXPECT_EQ(p.settings.width, -20);
         }},
        {"[UI]\ngraph_grid_type = dot\n",
         [](const Process_State& p) { EXPECT_EQ(p.settings.graph_grid_type, qui::graph::Grid_Type::Dot); }},
        {"[UI]\ngraph_grid_type = none\n",
         [](const Process_State& p) { EXPECT_EQ(p.settings.graph_grid_type, qui::graph::Grid_Type::Dot); }},
        {"[UI]\ngraph_grid_type = None\nminimap_location = Top\nshow_minimap = 0\n", [](const Process_State& p) {
             // "None" is accepted here although "none" in the case before falls back to Dot: the
             // names of values are case-sensitive, unlike those of sections and keys. The 0 given
             // for show_minimap reads as false, which differs from its default of true.
             EXPECT_EQ(p.settings.graph_grid_type, qui::graph::Grid_Type::None);
             EXPECT_EQ(p.settings.minimap_location, qui::Anchor::Top);
             EXPECT_FALSE(p.settings.show_minimap);
         }},
        {"[UI]\ngraph_tree_split = wide\nminimap_location = bottom_right\n", [](const Process_State& p) {
             // A text that is no number leaves the default of 0.2.
             EXPECT_EQ(p.settings.graph_tree_split, 0.2);
             EXPECT_EQ(p.settings.minimap_location, qui::Anchor::Bottom_Right);
         }},
        {"[Image Dimension Presets]\npreset0 = Full HD, 1920, 1080\npreset1 = 4K, 3840, 2160\n",
         [](const Process_State& p) {
             // The entry is split at its commas and the space after each comma is dropped, while
             // the space inside "Full HD" stays part of the name.
             EXPECT_EQ(p.settings.image_dimension_presets,
                       (std::vector<Image_Dimension_Preset>{{"Full HD", 1920, 1080}, {"4K", 3840, 2160}}));
         }},
        {"[Recent Projects]\nproject0 = " + a + "\nproject2 = " + c + "\n",
         [a](const Process_State& p) { EXPECT_EQ(p.settings.recent_projects, std::vector<std::string>{a}); }},
        {"[Last Directories]\nimport_image = /one\nEXPORT_VDB = /two\nvectorfield = /three\n",
         [](const Process_State& p) {
             // The keys are the names of the slots in any case, so EXPORT_VDB finds Export_Vdb.
             // "vectorfield" matches no slot, and the comparison of the whole array shows that it
             // set none.
             Last_Directories expected;
             expected[usize(Last_Directory_Type::Import_Image)] = "/one";
             expected[usize(Last_Directory_Type::Export_Vdb)] = "/two";
             EXPECT_EQ(p.settings.last_directories, expected);
         }},
        // User variables keep the file's order, the names' case and repeated names.
        {"[User Variables]\nMyPath = /x\nb = 2\nmypath = /y\nA = 1\n", [](const Process_State& p) {
             EXPECT_EQ(p.settings.user_variables,
                       (std::vector<User_Variable>{{"MyPath", "/x"}, {"b", "2"}, {"mypath", "/y"}, {"A", "1"}}));
         }},
        {"[Saved Colors]\n[Recent Colors]\ncolor0 = 1 0 0 1\n", [](const Process_State& p) {
             EXPECT_TRUE(p.settings.saved_colors.empty());
             EXPECT_EQ(p.settings.recent_colors.size(), 1u);
         }},
        {"[Shortcuts]\nctrl+s = my-save\nctrl+nothing = lost\n", [](const Process_State& p) {
             // "nothing" is no key, so that line is dropped on its own and the binding before it
             // stays.
             ASSERT_EQ(p.ui->io.shortcuts.registered.size(), 1u);
             EXPECT_EQ(qui::key_stroke_to_string(p.ui->io.shortcuts.registered[0].key_stroke), "Ctrl+S");
             EXPECT_EQ(p.ui->io.shortcuts.registered[0].command, "my-save");
         }},
        {"[UI]\nlayout_index = 2\nlayout0 = AQ==\nlayout3 = Ag==\n", [start](const Process_State& p) {
             EXPECT_EQ(p.settings.layout_index, 2);
             EXPECT_EQ(p.live, start) << "an empty layout2 leaves the default layout";
         }},
        {"[UI]\nlayout_index = 7\nlayout0 = AQ==\n", [](const Process_State& p) {
             // An index outside the four layouts falls back to 0, so layout0 is the one applied.
             // Its text decodes to the single byte 1, and the rest of the live layout is filled
             // with zeros.
             EXPECT_EQ(p.settings.layout_index, 0);
             Panel_Layout expected{};
             expected[0] = 1;
             EXPECT_EQ(p.live, expected);
         }},
        {"[UI]\nlayout0 = not base64!\n", [start](const Process_State& p) { EXPECT_EQ(p.live, start); }},
        {"[Color Gradients]\ngradient0 = ???\ngradient1 = AAAAAA==\ngradient3 = AAAAAA==\n",
         [](const Process_State& p) {
             // gradient0 and gradient1 are read, gradient2 is absent, and gradient3 is therefore
             // never reached. The count of two also shows that the text that fails to decode still
             // holds its place.
             ASSERT_EQ(p.settings.color_gradients.size(), 2u) << "a gap ends the list";
             EXPECT_TRUE(p.settings.color_gradients[0].keys.empty()) << "an entry that does not decode adds a gradient";
         }},
        {"[Viewport]\nHeightmap_preview_mode = Height_blend\nmanip_scale = 1e2_5\n"
         "heightmap_preview_primary_r = 0.25\n[Viewport Render Quality]\nPreset_Level = Ultra\n",
         [](const Process_State& p) {
             EXPECT_EQ(p.settings.Heightmap_preview_mode, nodes::Heightmap_Preview_Mode::Height_blend);
             // The underscore is skipped inside the exponent too, so 1e2_5 reads as 1e25, and no
             // upper limit is applied to this key.
             EXPECT_EQ(p.settings.manip_scale, 1e25);
             // The key is written in lower case in the file and still finds its field.
             EXPECT_EQ(p.settings.Heightmap_preview_primary_r, 0.25);
             EXPECT_EQ(p.settings.viewport_render_quality.Preset_Level, Render_Quality_Preset_Type::Ultra);
         }},
        {"[Camera]\ncontrol_kind = Blender\nzoom_axis = horizontal\n", [](const Process_State& p) {
             EXPECT_EQ(p.settings.control_kind, Camera_Control_Kind::Blender);
             // "horizontal" in lower case names no value, so the axis keeps its default.
             EXPECT_EQ(p.settings.zoom_axis, Camera_Zoom_Axis::Vertical);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A new state for each case, so no value can leak from one file into the checks of the
        // next.
        Process_State p;
        load(p, c.file);
        c.check(p);
    }
}

// The 3D view's quality starts at the High preset; each key of the section that the file lacks, or whose
// text names no value, leaves its field there, and a value the file holds is read as written.
TEST_F(Config_File, The_Viewport_Quality_Starts_At_High_And_Keeps_Each_Value_The_File_Holds) {
    using M = nodes::MIP_Accuracy_Extended;
    using L = Render_Quality_Preset_Type;
    // The High preset sets both resolutions as well as the level. A file that changes one key
    // gives a mix, for example a Medium level with both resolutions still at 4096 pixels.
    const Render_Quality_Settings high{M::_4096pixels, M::_4096pixels, L::High};
    // The struct itself must start there, because the reader falls back to the field's current
    // value when a key is missing or unusable.
    EXPECT_EQ(Application_Settings().viewport_render_quality, high) << "before the file is read";
    struct Case {
        std::string file;
        Render_Quality_Settings expected;
    };
    const Case cases[] = {
        {"", high},
        {"[General]\nvsync = false\n", high},
        {"[Viewport Render Quality]\n", high},
        {"[Viewport Render Quality]\nShadows_resolution = _1024m\nHeightmap_resolution = _1024m\nPreset_Level = Low\n",
         {M::_1024m, M::_1024m, L::Low}},
        {"[Viewport Render Quality]\nShadows_resolution = _16384pixels\nHeightmap_resolution = max\nPreset_Level = Ultra\n",
         {M::_16384pixels, M::max, L::Ultra}},
        {"[Viewport Render Quality]\nPreset_Level = Medium\n", {M::_4096pixels, M::_4096pixels, L::Medium}},
        {"[Viewport Render Quality]\nHeightmap_resolution = _2048pixels\n", {M::_4096pixels, M::_2048pixels, L::High}},
        // Names are compared case-sensitively; a value that names nothing keeps the field's start.
        {"[Viewport Render Quality]\nShadows_resolution = _1024M\nHeightmap_resolution = 3\nPreset_Level = low\n", high},
        {"[viewport render quality]\nshadows_resolution = _512m\n", {M::_512m, M::_4096pixels, L::High}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Process_State p;
        load(p, c.file);
        EXPECT_EQ(p.settings.viewport_render_quality, c.expected);
        // The quit writes what was read; a first start's file holds the High preset.
        const std::string text = config_text(p.targets());
        // The names are looked up from the expected values, so the writer has to print each
        // enumerator by its name. Searching for the whole section also checks the order of its
        // three keys.
        const std::string section =
            fmt::format("[Viewport Render Quality]\nShadows_resolution = {}\nHeightmap_resolution = {}\nPreset_Level = {}\n",
                        *core::enum_to_name(c.expected.Shadows_resolution),
                        *core::enum_to_name(c.expected.Heightmap_resolution), *core::enum_to_name(c.expected.Preset_Level));
        EXPECT_NE(text.find(section), std::string::npos) << text;
    }
}

TEST_F(Config_File, The_Release_Notes_Open_When_The_Stored_Version_Differs) {
    // The program's version is 0.1.3-alpha, here and in default_text, and both have to change
    // along with it. The comparison is case-sensitive, and a version key outside [General] counts
    // as no version at all.
    const std::pair<std::string, std::string> cases[] = {
        {"[General]\nversion = 0.1.3-alpha\n", ""},
        {"[General]\nversion = 0.1.2-alpha\n", "Release Notes"},
        {"[General]\nversion = 0.1.3-ALPHA\n", "Release Notes"},
        {"[Window]\nversion = 0.1.3-alpha\n", "Release Notes"},
        {"", "Release Notes"},
    };
    for (const auto& [file, window] : cases) {
        Process_State p;
        load(p, file);
        EXPECT_EQ(p.window_to_open, window) << file;
    }
}

TEST_F(Config_File, The_Interface_Scale_Is_Applied_Only_When_Content_Scale_Is_One_And_Only_When_Usable) {
    const qui::Style base = qui::default_style();
    struct Case {
        std::string general;
        // The factor that must end up in the style. 1.0 is expected wherever the stored scale is
        // unusable or content_scale rules it out.
        f64 factor;
    };
    const Case cases[] = {
        {"ui_scale = 2\n", 2.0},
        {"ui_scale = 0.5\ncontent_scale = 1.000\n", 0.5},
        {"ui_scale = 2\ncontent_scale = 1.5\n", 1.0},
        {"ui_scale = 0\n", 1.0},
        {"ui_scale = -2\n", 1.0},
        {"ui_scale = NaN\n", 1.0},
        {"ui_scale = +Inf\n", 1.0},
        {"ui_scale = big\n", 1.0},
        // Up to 64 the factor applies; beyond it the sizes would not fit the style's integers (1e30 gave
        // every size 1 and font sizes of -2^63), so it counts as 1.0.
        {"ui_scale = 64\n", 64.0},
        {"ui_scale = 64.5\n", 1.0},
        {"ui_scale = 1e30\n", 1.0},
    };
    for (const Case& c : cases) {
        Process_State p;
        load(p, "[General]\n" + c.general);
        // The expected sizes come from the same scale_style the program uses, applied to an
        // untouched default style. The test therefore checks which factor is chosen, not the
        // arithmetic of the scaling.
        qui::Style expected = base;
        qui::scale_style(expected, c.factor);
        EXPECT_EQ(p.ui->style.scale, c.factor) << c.general;
        EXPECT_EQ(p.ui->style.sizes, expected.sizes) << c.general;
        EXPECT_EQ(p.ui->style.font_sizes, expected.font_sizes) << c.general;
        // A zero or negative font size must not appear even for the smallest factor in the table,
        // 0.5.
        for (i64 size : p.ui->style.font_sizes) EXPECT_GT(size, 0) << c.general;
    }
}

TEST_F(Config_File, Malformed_Files_Load_With_Defaults) {
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string binary(4096, '\0');
    for (char& ch : binary) ch = static_cast<char>(random() & 0xFF);
    // The zero bytes are added as single characters, because a string built from a plain literal
    // would end at the first one. One sits in a key name and one inside a number, and neither line
    // may change its setting.
    std::string nul_bytes = std::string("[General]\nvsync") + '\0' + " = true\nmax_undo_history = 2" + '\0' + "00\n";
    const std::string files[] = {
        binary,
        nul_bytes,
        "[General]\nold_tollwick_path = " + std::string(1 << 20, 'a') + "\"\n",
        "[General]\ndialog_provider = \"unterminated\n[Camera]\npan_sensitivity = \"\n",
        "[General]\n[UI]\n[Window]\n[Viewport]\n[Camera]\n[Shortcuts]\n[Saved Colors]\n",
        std::string(1 << 20, '['),
        "[Saved Colors]\ncolor0 = 1 2\ncolor1 = x y z w\n[Image Dimension Presets]\npreset0 = only name\n",
    };
    // Has to run before the loop, whose first load creates the file; until then the mount is
    // empty.
    Process_State reference;  // no file yet: every default
    load_config(reference.targets());
    const std::string defaults = config_text(reference.targets());
    for (const std::string& file : files) {
        // Rebuilt for every file, since the branches below change it to match what that file does
        // manage to set.
        Process_State expected;  // an empty file: every default
        load(expected, "");
        Process_State p;
        load(p, file);
        EXPECT_EQ(p.ui->io.shortcuts.registered.size(), 0u);
        EXPECT_TRUE(p.settings.image_dimension_presets.empty()) << "a preset without three parts is skipped";
        // The files hold no key that parses beyond those checked here.
        if (file.find("dialog_provider") != std::string::npos) {
            // The value starts with a quote but has no closing one. The reader still takes off the
            // first and the last character, so the final "d" is lost.
            EXPECT_EQ(p.settings.dialog_provider, "unterminate") << "the opening quote and the last character go";
            expected.settings.dialog_provider = "unterminate";
        } else if (file.rfind("[General]\nold_tollwick_path", 0) == 0) {
            // This value does not start with a quote, so the quote at its end is ordinary text and
            // is kept, along with the full 1048576 letters before it.
            expected.settings.old_tollwick_path = std::string(1 << 20, 'a') + "\"";
        } else if (file.find("color1") != std::string::npos) {
            // color0 has two parts and is skipped; the letters of color1 read as zeros.
            expected.settings.saved_colors = {{{0.0, 0.0, 0.0, 0.0}}};
        }
        // Comparing the written text covers every key at once. Only the first 60 characters of a
        // failing file are printed, as some of them are over a mebibyte long.
        EXPECT_EQ(config_text(p.targets()), config_text(expected.targets())) << file.substr(0, 60);
    }
    EXPECT_EQ(defaults, default_text);
}

TEST_F(Config_File, Any_Text_Written_By_The_Writer_Reads_Back_Byte_For_Byte) {
    std::mt19937 random(11);
    // Each entry holds something that could upset a line-based file: outer spaces, quotes, line
    // breaks, a comment sign, a section header, an equals sign, control characters or bytes that
    // are not valid UTF-8.
    std::vector<std::string> values = {
        "", " ", "\"x\"", "\"", "a\nb = c", "\r\n", "tab\tinside", "\xff\xfe", "caf\xc3\xa9", "\xe2\x80\xa8 sep",
        "\xc0\xaf overlong", "end \xf4\x8f\xbf\xbf", "back\\slash", "\x01\x7f", "\xc2\x85", ";comment", "[section]",
        " = ", "\xed\xa0\x80 surrogate",
    };
    for (int n = 0; n < 50; ++n) {
        // Lengths run from 0 to 39 and the bytes may take any value, zero included.
        std::string v(static_cast<usize>(random() % 40), '\0');
        for (char& ch : v) ch = static_cast<char>(random() & 0xFF);
        values.push_back(v);
    }
    Process_State p;
    for (usize i = 0; i < values.size(); ++i) {
        // The index in the name keeps the names distinct, which the lookup by name further down
        // depends on.
        p.settings.user_variables.push_back({"v" + std::to_string(i), values[i]});
    }
    // The text with a line break in it, "a", a new line, then "b = c". Written raw it would turn
    // into a second key line; storing it in a [General] key checks that ordinary string keys are
    // protected like the user variables.
    p.settings.autoload = values[4];
    save_config(p.targets());

    Process_State back;
    load_config(back.targets());
    // A map makes the comparison independent of the order read. It would also hide repeated names,
    // so the size of the list itself is checked at the end.
    std::map<std::string, std::string> read;
    for (const User_Variable& v : back.settings.user_variables) read[v.name] = v.value;
    for (usize i = 0; i < values.size(); ++i) {
        EXPECT_EQ(read["v" + std::to_string(i)], values[i]) << i;
    }
    EXPECT_EQ(back.settings.autoload, values[4]);
    // 19 fixed and 50 random values go in, and 69 must come out. One more would mean that part of
    // a value was read as a line of its own.
    EXPECT_EQ(back.settings.user_variables.size(), values.size()) << "no value injected a key line";
}

TEST_F(Config_File, The_Process_Targets_Fill_The_Application_Settings) {
    Config_Targets& process = config_targets();
    EXPECT_EQ(process.settings, &application().settings);
    // config_targets() returns a reference to state shared by the whole process, so a copy is kept
    // and put back at the end for the tests that follow.
    const Config_Targets saved = process;
    Process_State p;
    process = p.targets();
    // The test state supplies the UI context and the rest, but the settings pointer goes back to
    // the application's own, as that link is what is being tested.
    process.settings = &application().settings;

    write_file(CONFIG_FILE_PATH, "[Camera]\npan_sensitivity = 20\n");
    // Called without arguments, load_config works on the process targets set up above; save_config
    // below does the same.
    load_config();
    EXPECT_EQ(application().settings.pan_sensitivity, 20.0);
    application().settings.pan_sensitivity = 30.0;
    save_config();
    std::optional<std::string> text = read_file(CONFIG_FILE_PATH);
    ASSERT_TRUE(text);
    // The line break in front makes sure that the key is found at the start of a line.
    EXPECT_NE(text->find("\npan_sensitivity = 30.000\n"), std::string::npos);

    // The application object outlives this test, so its settings are reset to keep the 30 out of
    // later ones.
    application().settings = Application_Settings();
    process = saved;
}

TEST_F(Config_File, The_Gradient_Editor_Works_On_The_Settings_Gradients_And_Gradient_Directory) {
    namespace cg = ::color_gradient;
    namespace qcg = qui::color_gradient;
    App& app = application();
    Process_State p;
    Config_Targets targets = p.targets();
    // The gradient editor is connected to the application object, so the load and the save must
    // use that object's settings; everything else comes from the test state.
    targets.settings = &app.settings;

    // Builds the encoded text of a gradient, which serves both as file content and as the expected
    // value.
    auto gradient = [](cg::Color_Space space, std::vector<cg::Key> keys) {
        cg::Color_Gradient g;
        g.color_space = space;
        g.keys = std::move(keys);
        return cg::color_gradient_to_string(g);
    };
    const std::string first = gradient(cg::Color_Space::sRGB, {{{0, 0, 0, 1}, 0}, {{1, 1, 1, 1}, 1}});
    const std::string second = gradient(cg::Color_Space::OKLab, {{{0.25, 0.5, 0.75, 1}, 0.5}});
    const std::string third = gradient(cg::Color_Space::HSV, {{{1, 0, 0, 1}, 0.1}, {{0, 0, 1, 0.5}, 0.9}});
    write_file(CONFIG_FILE_PATH, "[Last Directories]\nColor_Gradient = " + tmp + "/stored\nProject = exe://projects\n\n"
                                 "[Color Gradients]\ngradient0 = " + first + "\ngradient1 = " + second + "\n");
    load_config(targets);
    // Connected after the load, so the editor starts with the gradients and the folder that were
    // just read.
    connect_gradient_settings(app);

    auto texts = [](const std::vector<cg::Color_Gradient>& list) {
        std::vector<std::string> out;
        for (const cg::Color_Gradient& g : list) out.push_back(cg::color_gradient_to_string(g));
        return out;
    };
    EXPECT_EQ(texts(qcg::gradient_presets()), (std::vector<std::string>{first, second}));
    EXPECT_EQ(qcg::gradient_start_directory(), tmp + "/stored");

    // The editor stores the folder of a chosen file in the gradient slot only, and edits its presets.
    qcg::store_gradient_directory(tmp + "/chosen/new.tollwcg");
    // A file's path goes in and its folder is stored, so "new.tollwcg" is cut off. The project
    // folder in the next check shows that the other slot was left alone.
    EXPECT_EQ(app.settings.last_directories[usize(Last_Directory_Type::Color_Gradient)], tmp + "/chosen");
    EXPECT_EQ(app.settings.last_directories[usize(Last_Directory_Type::Project)], "exe://projects");
    EXPECT_EQ(qcg::gradient_start_directory(), tmp + "/chosen");
    // A reference to the editor's own list, so the edits below act on the editor directly. It
    // turns first, second into second, third.
    std::vector<cg::Color_Gradient>& presets = qcg::gradient_presets();
    presets.erase(presets.begin());
    presets.emplace_back();
    ASSERT_TRUE(cg::from_string(&presets.back(), third));
    // Until they are handed back the settings keep what was read.
    EXPECT_EQ(texts(app.settings.color_gradients), (std::vector<std::string>{first, second}));

    // This has to come before the save: the writer reads the settings, and until this call they
    // still hold the gradients from the file.
    gradient_presets_to_settings(app);
    save_config(targets);
    disconnect_gradient_settings();
    // Without a connection the start folder falls back to the root of "exe".
    EXPECT_EQ(qcg::gradient_start_directory(), "exe://");
    qcg::store_gradient_directory(tmp + "/later/x.tollwcg");  // reaches nothing any more
    EXPECT_EQ(app.settings.last_directories[usize(Last_Directory_Type::Color_Gradient)], tmp + "/chosen");

    // A fresh process reads the presets and the folder back.
    Process_State q;
    load_config(q.targets());
    EXPECT_EQ(texts(q.settings.color_gradients), (std::vector<std::string>{second, third}));
    EXPECT_EQ(q.settings.last_directories[usize(Last_Directory_Type::Color_Gradient)], tmp + "/chosen");

    // The application settings and the editor's list both last as long as the process, so both are
    // emptied for the tests that follow.
    app.settings = Application_Settings();
    presets.clear();
}

}  // namespace
