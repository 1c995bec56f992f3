// The scalar sections of the settings record: defaults, bounds, the written text and round trips.
#include "relvyn/config/settings.h"

#include <gtest/gtest.h>

#include <cmath>

#include "relvyn/config/config.h"

namespace {

using namespace relvyn;

// Feeds small INI texts to the section readers and compares the resulting fields, then checks the
// text the writers produce and reads it back. General settings are spread over two records,
// Application_Settings and General_Externals, which the general reader and writer take together.
// The later tests cover the interface scale applied to a style and the address keys, which appear
// in the text only when set. This helper wraps bare key lines in a section, so a test states just
// the lines it is about.
ini::Ini_Section section_of(const std::string& lines) {
    ini::Ini_Sections s = ini::load_text("[S]\n" + lines);
    return s["s"];
}

// Each line sets one key, and the other two fields must keep their defaults. The undo history is
// held to 128..65536, so 5 becomes 128 and 100000 becomes 65536. A number too large for 64 bits
// does not parse at all, so it yields the default 1024 and not the upper bound. The frame limit
// has no lower bound here: -5 stays -5.
TEST(Config_Settings, General_Keys_Edge_Cases) {
    struct Case {
        const char* line;
        i64 max_undo_history;
        f64 frame_limit;
        bool vsync;
    };
    const Case cases[] = {
        {"", 1024, 60.0, false},
        {"max_undo_history = 5", 128, 60.0, false},
        {"max_undo_history = 100000", 65536, 60.0, false},
        {"max_undo_history = abc", 1024, 60.0, false},
        {"max_undo_history = 0x400", 1024, 60.0, false},
        {"max_undo_history = 99999999999999999999", 1024, 60.0, false},
        {"MAX_UNDO_HISTORY = 4096", 4096, 60.0, false},
        {"frame_limit = 1_000", 1024, 1000.0, false},
        {"frame_limit = -5", 1024, -5.0, false},
        {"vsync = yes", 1024, 60.0, false},
        {"VSync = true", 1024, 60.0, true},
        {"vsync=T", 1024, 60.0, true},
    };
    for (const Case& c : cases) {
        // Both records are new for each case, since the reader fills them in place and an earlier
        // value could hide a missing default.
        Application_Settings a;
        General_Externals e;
        read_general_section(section_of(std::string(c.line) + "\n"), a, e);
        EXPECT_EQ(a.max_undo_history, c.max_undo_history) << c.line;
        EXPECT_EQ(a.frame_limit, c.frame_limit) << c.line;
        EXPECT_EQ(a.vsync, c.vsync) << c.line;
    }
}

// Small positive factors such as 0.25 pass unchanged. Zero, negative numbers, NaN and both
// infinities are replaced by 1, so the result is a finite positive number for each case here.
TEST(Config_Settings, Ui_Scale_That_Is_Not_A_Positive_Number_Counts_As_One) {
    const std::pair<f64, f64> cases[] = {{1.5, 1.5}, {0.25, 0.25}, {0.0, 1.0}, {-2.0, 1.0},
                                         {NAN, 1.0}, {INFINITY, 1.0}, {-INFINITY, 1.0}};
    for (auto [factor, applied] : cases) EXPECT_EQ(sanitize_ui_scale(factor), applied) << factor;
}

// Expected values stand in the order x, y, width, height, display. A negative position is raised
// to 0, while a negative width is kept as it is: the first case gives x 0 and width -20.
TEST(Config_Settings, Window_Placement) {
    struct Case {
        const char* lines;
        i32 x, y, width, height;
        u32 display;
    };
    // The display value is unsigned, and -1 wraps to 4294967295 instead of falling back to 0. The
    // signed fields treat 2147483648, one past their largest value, as unusable and take the
    // default.
    const Case cases[] = {
        {"x = -20\nwidth = -20\n", 0, 0, -20, 0, 0},
        {"x = 30\ny = -1\nheight = 800\n", 30, 0, 0, 800, 0},
        {"width = 4294967296\nx = 2147483648\n", 0, 0, 0, 0, 0},  // beyond 32 bits: the default
        {"display_config = 4294967295\n", 0, 0, 0, 0, 4294967295u},
        {"display_config = -1\n", 0, 0, 0, 0, 4294967295u},
    };
    for (const Case& c : cases) {
        Application_Settings a;
        read_window_section(section_of(c.lines), a);
        EXPECT_EQ(a.x, c.x) << c.lines;
        EXPECT_EQ(a.y, c.y) << c.lines;
        EXPECT_EQ(a.width, c.width) << c.lines;
        EXPECT_EQ(a.height, c.height) << c.lines;
        EXPECT_EQ(a.display_config, c.display) << c.lines;
    }
    std::string text;
    // 4000000000 does not fit a signed 32-bit integer, so this fails if the display value passes
    // through one on its way to the text or back.
    write_window_section(text, {4000000000u, true, 10, 20, 1280, 720});
    EXPECT_EQ(text, "display_config = 4000000000\nmaximized = true\nx = 10\ny = 20\nwidth = 1280\nheight = 720\n");
    Application_Settings a;
    read_window_section(section_of(text), a);
    EXPECT_EQ(a.display_config, 4000000000u);
    EXPECT_TRUE(a.maximized);
    EXPECT_EQ(a.height, 720);
}

// Pins the whole default text, including the order of the keys and the three decimals of each
// float. A new key, a renamed key or a changed default in this section has to be entered here too.
TEST(Config_Settings, Default_General_Text) {
    Application_Settings a;
    General_Externals e;
    // Reading an empty section puts the defaults into both records, so the text below reflects
    // what a missing settings file section would give.
    read_general_section(ini::Ini_Section{}, a, e);
    std::string text;
    write_general_section(text, a, e, "1.2.3-beta");
    EXPECT_EQ(text,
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
              "version = 1.2.3-beta\n"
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
              "show_timeline = false\n");
    std::string timeline, picker;
    write_timeline_section(timeline, a);
    write_color_picker_section(picker, a);
    EXPECT_EQ(timeline, "use_frame_units = true\nshow_modulator_output = false\n");
    EXPECT_EQ(picker, "show_saved = false\n");
}

// The fields set here all differ from the defaults pinned above. A key that the writer leaves out,
// or that the reader looks up under another name, therefore comes back as its default and fails
// the comparison.
TEST(Config_Settings, Every_Field_Changed_Reads_Back) {
    Application_Settings a;
    a.show_startup = true;
    a.vsync = true;
    a.export_warn_on_overwrite = false;
    a.max_undo_history = 300;
    a.enable_smooth_ui = false;
    a.enable_temporal_aa = false;
    a.show_floating_viewport = false;
    a.show_graph_tree = true;
    a.play_on_load = true;
    a.add_key_on_timeline_override = true;
    a.timeline_autokey = false;
    a.sync_timeline_to_sim = false;
    // The changed floats here and in e have at most three decimals and are exact in binary, so
    // they can be compared for equality after the trip through text.
    a.frame_limit = 144.25;
    a.recovery_autosave_interval = -1.0;
    a.enable_midi_support = true;
    a.midi_port = 3;
    // This and the texts further down need quoting to survive: outer spaces, a leading quote and a
    // trailing newline would otherwise be trimmed, misread or split into a second line.
    a.old_tollwick_path = " spaced ";
    a.debug = true;
    a.autoload = "/maps/a b.relvyn";
    a.template_project = "\"quoted\"";
    a.post_export_command = "cp \"$1\" /out\n";
    a.last_update_available_version = "2.0.0-rc";
    a.dialog_provider = "zenity";
    a.show_timeline = true;
    a.use_frame_units = false;
    a.show_modulator_output = true;
    a.show_saved = true;
    // In order: ui_scale, use_middle_click_emulation, use_mouse_compatibility_mode and
    // debug_sleep. The two flags are the reverse of their defaults.
    General_Externals e{0.75, false, true, 0.125};

    // The section writers add keys only, so the caller supplies each header and the blank line
    // between sections.
    std::string text = "[General]\n";
    write_general_section(text, a, e, "1.0.0-x");
    text += "\n[Timeline]\n";
    write_timeline_section(text, a);
    text += "\n[Color Picker]\n";
    write_color_picker_section(text, a);
    ini::Ini_Sections s = ini::load_text(text);

    Application_Settings b;
    General_Externals f;
    read_general_section(s["general"], b, f);
    read_timeline_section(s["timeline"], b);
    read_color_picker_section(s["color picker"], b);
    // The version and the content scale are checked through the getters on the parsed section. The
    // content scale stays 1.0 although ui_scale is 0.75, so the two are written independently.
    EXPECT_EQ(config_get_string("version", "", s["general"]), "1.0.0-x");
    EXPECT_EQ(config_get_f64("content_scale", 0.0, s["general"]), 1.0);

    EXPECT_EQ(f.ui_scale, 0.75);
    EXPECT_EQ(f.use_middle_click_emulation, false);
    EXPECT_EQ(f.use_mouse_compatibility_mode, true);
    EXPECT_EQ(f.debug_sleep, 0.125);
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
    EXPECT_EQ(b.frame_limit, 144.25);
    EXPECT_EQ(b.recovery_autosave_interval, -1.0);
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
    EXPECT_EQ(b.use_frame_units, a.use_frame_units);
    EXPECT_EQ(b.show_modulator_output, a.show_modulator_output);
    EXPECT_EQ(b.show_saved, a.show_saved);
}

}  // namespace

#include "relvyn/config/ui_scale.h"

namespace {

// The return value is the factor that was applied, and the style is changed in place. With a
// content scale of 2, a ui_scale of 1.25 gives the factor 1, so the result is neither the setting
// nor its product with the content scale.
TEST(Config_Settings, Interface_Scale_Applied_To_The_Style) {
    struct Case {
        f64 ui_scale, content_scale, factor;
    };
    const Case cases[] = {
        {1.5, 1.0, 1.5}, {1.25, 2.0, 1.0}, {0.0, 1.0, 1.0}, {-1.0, 1.0, 1.0}, {NAN, 1.0, 1.0}, {0.5, 1.0, 0.5},
    };
    for (const Case& c : cases) {
        qui::Style style = qui::default_style();
        // A starting scale other than 1 shows that the factor multiplies the present scale and
        // does not replace it.
        style.scale = 2.0;
        style.sizes[0] = 5;    // 5 x 1.5 = 7.5 rounds away from zero
        style.sizes[1] = 0;    // at least 1
        style.sizes[2] = 1;
        style.font_sizes[0] = 3;
        style.font_sizes[1] = 13;
        EXPECT_EQ(relvyn::apply_interface_scale(style, c.ui_scale, c.content_scale), c.factor) << c.ui_scale;
        EXPECT_EQ(style.scale, 2.0 * c.factor);
        EXPECT_EQ(style.sizes[0], qui::round_half_away(5 * c.factor));
        EXPECT_EQ(style.sizes[1], 1);
        // The lower limit of 1 applies to entries of the sizes array whatever the factor; with
        // 0.5, an entry of 1 gives 0.5, which already rounds to 1.
        EXPECT_EQ(style.sizes[2], std::max<i64>(qui::round_half_away(c.factor), 1));
        EXPECT_EQ(style.font_sizes[0], qui::round_half_away(3 * c.factor));
        EXPECT_EQ(style.font_sizes[1], qui::round_half_away(13 * c.factor));
    }
    qui::Style style = qui::default_style();
    style.sizes[0] = 5;
    style.font_sizes[0] = 3;
    relvyn::apply_interface_scale(style, 1.5, 1.0);
    EXPECT_EQ(style.sizes[0], 8);
    EXPECT_EQ(style.font_sizes[0], 5);  // 4.5 rounds up
    // The factor acts on the sizes as the previous call left them, 8 and 5, so repeated calls
    // compound: 8 x 0.1 = 0.8 becomes 1. A caller that wants an absolute scale has to begin with
    // an unscaled style.
    relvyn::apply_interface_scale(style, 0.1, 1.0);
    EXPECT_EQ(style.sizes[0], 1);
    EXPECT_EQ(style.font_sizes[0], 1);  // 0.5 rounds away from zero
}

}  // namespace

namespace {

// The home screen's addresses and the authority file: read from [General], written only when set, so a
// default file does not change; a set value survives the round trip.
TEST(Config_Settings, AddressKeysAreWrittenOnlyWhenSet) {
    Application_Settings a;
    General_Externals e;
    read_general_section(ini::Ini_Section{}, a, e);
    EXPECT_TRUE(a.link_discord.empty() && a.home_video_thumbnail.empty() && a.ca_file.empty());
    std::string plain;
    write_general_section(plain, a, e, "1");
    // The search is for the common prefix, so it covers every key that starts with link_ at once.
    EXPECT_EQ(plain.find("link_"), std::string::npos);
    EXPECT_EQ(plain.find("ca_file"), std::string::npos);

    a.link_forum = "https://forum.example/";
    a.home_video_thumbnail = "https://img.example/vi/%s/0.jpg";
    a.ca_file = "/etc/test-ca.pem";
    // A host with a port: the colon must not be taken for a separator when the line is read back.
    a.home_video_host = "127.0.0.1:8443";
    std::string text = "[General]\n";
    write_general_section(text, a, e, "1");
    EXPECT_NE(text.find("link_forum = https://forum.example/\n"), std::string::npos) << text;
    // Each address is decided on its own, so setting the forum link does not bring in an empty
    // line for another.
    EXPECT_EQ(text.find("link_discord"), std::string::npos);
    ini::Ini_Sections s = ini::load_text(text);
    Application_Settings b;
    read_general_section(s["general"], b, e);
    EXPECT_EQ(b.link_forum, a.link_forum);
    EXPECT_EQ(b.home_video_thumbnail, a.home_video_thumbnail);
    EXPECT_EQ(b.ca_file, a.ca_file);
    EXPECT_EQ(b.home_video_host, a.home_video_host);
    EXPECT_TRUE(b.link_discord.empty());
}

}  // namespace
