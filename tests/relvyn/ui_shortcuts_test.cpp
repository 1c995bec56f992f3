// The default key bindings: the table itself, their registration after the settings file was read
// (strokes already bound are skipped), the reset answer and the registry through a write and read of
// the settings file.
#include "relvyn/ui/shortcuts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "qio/qio.h"
#include "qui/context.h"
#include "qui/shortcuts.h"
#include "relvyn/app/loop.h"
#include "relvyn/config/file.h"
#include "relvyn/config/settings.h"
#include "relvyn/ui/main.h"

namespace {

using namespace relvyn;

// One run of the program as far as the settings file and the shortcut registry reach.
struct Process {
    Application_Settings settings;
    // Owned by this object: the destructor finishes and then destroys it, so a Process stays a
    // local of its test and must not be copied.
    qui::Context* ui = qui::create_context(nullptr, nullptr, nullptr, qui::default_style());
    Panel_Layout live{};
    f64 debug_sleep = 0;
    std::string window_to_open;

    ~Process() {
        qui::fini_context(*ui);
        qui::destroy_context(ui);
    }
    // Pointers into this object, for reading and writing the settings file alike; they hold only
    // as long as the Process lives.
    Config_Targets targets() { return {&settings, ui, &live, &debug_sleep, &window_to_open}; }
    qui::Shortcuts& shortcuts() { return ui->io.shortcuts; }

    // The start-up's order: the settings file, then the defaults through the application hook.
    void start() {
        // Must run first: a default is registered only for a stroke that is still free, so the
        // file's bindings have to be in the registry by then.
        load_config(targets());
        App_Hooks hooks;
        install_main_window(hooks);
        // A fatal assertion returns from start() here, before the empty hook could be called.
        ASSERT_NE(hooks.register_default_shortcuts, nullptr);
        hooks.register_default_shortcuts(*ui);
    }

    // Presses the stroke in a new frame and reports the commands it performed.
    std::set<std::string> press(std::string_view stroke_text) {
        const qui::Parsed_Key_Stroke parsed = qui::parse_key_stroke(stroke_text);
        // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void.
        EXPECT_TRUE(parsed.ok) << stroke_text;
        // A new frame number separates this press from earlier ones: the loop below takes only
        // commands whose recorded frame equals it.
        ui->current_frame += 1;
        ui->io.modifiers = parsed.stroke.modifiers;
        ui->io.key_pressed.clear();
        ui->io.key_pressed.add(parsed.stroke.key);
        qui::init_shortcuts(*ui);
        std::set<std::string> performed;
        for (const auto& [command, frame] : ui->io.shortcuts.performed)
            if (frame == ui->current_frame) performed.insert(command);
        // Empties the whole map, including entries a test put there itself, so check those before
        // calling press().
        ui->io.shortcuts.performed.clear();
        return performed;
    }
};

// The command of the first registered item with this stroke, or an empty string when the stroke is
// unbound.
std::string bound_command(const qui::Shortcuts& s, std::string_view stroke_text) {
    const qui::Key_Stroke stroke = qui::parse_key_stroke(stroke_text).stroke;
    for (const qui::Shortcut_Item& item : s.registered)
        if (item.key_stroke == stroke) return item.command;
    return {};
}

// Gives each test an in-memory "exe" mount, so the settings file exists only if the test writes
// it, and two Process objects in one test share it.
class Default_Shortcuts : public ::testing::Test {
protected:
    void SetUp() override {
        qio::Context* ctx = &qio::global_context();
        ASSERT_EQ(ctx->exe_mount, nullptr) << "a mount was left behind";
        auto [m, ok] = qio::mount(ctx, "exe", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::mem_operations, {});
        ASSERT_TRUE(ok);
        exe = m;
        ctx->exe_mount = m;
    }
    void TearDown() override {
        qio::Context* ctx = &qio::global_context();
        {
            // unmount_unlocked leaves the locking to its caller, so the mount mutex is held around
            // it and released at the end of this block.
            std::lock_guard guard(ctx->mount_mutex);
            qio::unmount_unlocked(ctx, exe);
        }
        ctx->exe_mount = nullptr;
        core::free_all_temp();
    }
    // A failed write ends only this helper; the calling test goes on with the failure recorded.
    static void write_config(std::string_view text) {
        ASSERT_TRUE(qio::write_entire_file(CONFIG_FILE_PATH, std::span(reinterpret_cast<const u8*>(text.data()), text.size())));
    }
    // The registry's bindings as the default table would leave them, in order.
    static void expect_defaults_in_table_order(const qui::Shortcuts& s) {
        ASSERT_EQ(s.registered.size(), 112u);
        // Index into the registry, which falls one behind the table after the skipped row: row
        // index 112 is compared with registered[111].
        usize at = 0;
        for (usize row = 0; row < default_shortcuts.size(); ++row) {
            if (row == 111) continue;  // "ctrl+d" again: taken by "duplicate"
            const auto& item = s.registered[at++];
            EXPECT_EQ(item.key_stroke, qui::parse_key_stroke(default_shortcuts[row].key_stroke).stroke) << "row " << row + 1;
            EXPECT_EQ(item.command, default_shortcuts[row].command) << "row " << row + 1;
        }
    }
    qio::Mount* exe = nullptr;
};

TEST_F(Default_Shortcuts, The_Table_Parses_Whole_With_112_Strokes_And_105_Commands) {
    std::set<std::string> strokes, commands;
    for (const Default_Shortcut& row : default_shortcuts) {
        const qui::Parsed_Key_Stroke parsed = qui::parse_key_stroke(row.key_stroke);
        EXPECT_TRUE(parsed.ok) << row.key_stroke;
        // Strokes are collected in their canonical text, so two spellings of one stroke would
        // count once. The 113 rows give 112 strokes because "ctrl+d" stands at indices 16 and 111.
        strokes.insert(qui::key_stroke_to_string(parsed.stroke));
        commands.insert(std::string(row.command));
    }
    EXPECT_EQ(strokes.size(), 112u);
    EXPECT_EQ(commands.size(), 105u);
    EXPECT_EQ(default_shortcuts.front().key_stroke, "ctrl+q");
    EXPECT_EQ(default_shortcuts.front().command, "quit");
    EXPECT_EQ(default_shortcuts[16].command, "duplicate");
    EXPECT_EQ(default_shortcuts[111].key_stroke, "ctrl+d");
    EXPECT_EQ(default_shortcuts[111].command, "toggle-debug");
    EXPECT_EQ(default_shortcuts.back().command, "toggle-resource-inspector");
}

TEST_F(Default_Shortcuts, Without_A_Shortcut_Section_The_Start_Binds_112_In_Table_Order) {
    Process p;
    p.start();
    expect_defaults_in_table_order(p.shortcuts());
    EXPECT_EQ(p.press("ctrl+d"), std::set<std::string>{"duplicate"});
    EXPECT_EQ(p.press("ctrl+q"), std::set<std::string>{"quit"});
    EXPECT_EQ(p.press("ctrl+keypad_add"), std::set<std::string>{"zoom-in"});
    // The only default row of "toggle-debug" was skipped, so the lookup gives the empty stroke.
    // "zoom-in" has two strokes and reports "ctrl+=".
    EXPECT_EQ(qui::get_command_key_stroke(p.shortcuts(), "toggle-debug"), qui::Key_Stroke{});
    EXPECT_EQ(qui::get_command_key_stroke(p.shortcuts(), "zoom-in"), qui::parse_key_stroke("ctrl+=").stroke);
}

TEST_F(Default_Shortcuts, Strokes_Bound_By_The_Settings_File_Keep_Their_Commands) {
    // Capitals here and lower case in the presses below meet because strokes are compared after
    // parsing. "Ctrl+D" blocks two default rows and "Ctrl+Q" one, while "Alt+9" blocks none: 113 -
    // 3 = 110.
    write_config("[Shortcuts]\nCtrl+D = toggle-debug\nCtrl+Q = my-command\nAlt+9 = quit\n");
    Process p;
    p.start();
    const qui::Shortcuts& s = p.shortcuts();
    // The user's three (in the settings reader's order), then the defaults without rows 1, 17 and 112.
    ASSERT_EQ(s.registered.size(), 3u + 110u);
    std::set<std::string> users;
    for (usize i = 0; i < 3; ++i) users.insert(s.registered[i].command);
    EXPECT_EQ(users, (std::set<std::string>{"toggle-debug", "my-command", "quit"}));
    EXPECT_EQ(s.registered[3].command, "zoom-in");
    EXPECT_EQ(s.registered[3 + 15].command, "select-all");  // row 18 follows row 16: row 17 was skipped
    EXPECT_EQ(s.registered.back().command, "toggle-resource-inspector");
    EXPECT_EQ(p.press("ctrl+d"), std::set<std::string>{"toggle-debug"});
    EXPECT_EQ(p.press("ctrl+q"), std::set<std::string>{"my-command"});
    // "duplicate" lost its only stroke to the file, while "quit" lost "ctrl+q" but keeps the
    // file's "alt+9".
    EXPECT_EQ(qui::get_command_key_stroke(s, "duplicate"), qui::Key_Stroke{});
    EXPECT_EQ(qui::get_command_key_stroke(s, "quit"), qui::parse_key_stroke("alt+9").stroke);
    EXPECT_EQ(bound_command(s, "ctrl+m"), "toggle-resource-inspector");
}

TEST_F(Default_Shortcuts, Reset_Confirmed_Leaves_Exactly_The_Defaults_And_Cancel_Changes_Nothing) {
    write_config("[Shortcuts]\nCtrl+D = toggle-debug\nCtrl+Q = my-command\n");
    Process p;
    p.start();
    qui::Shortcuts& s = p.shortcuts();
    // Entries outside the bindings, to show that a confirmed reset replaces only the registered
    // list.
    s.performed["undo"] = 7;
    s.labels["undo"] = "Undo It";
    // A copy, since the reset works on the registry in place.
    const std::vector<qui::Shortcut_Item> before = s.registered;

    reset_shortcuts_to_default(s, 1);  // "Cancel"
    ASSERT_EQ(s.registered.size(), before.size());
    for (usize i = 0; i < before.size(); ++i) {
        EXPECT_EQ(s.registered[i].key_stroke, before[i].key_stroke);
        EXPECT_EQ(s.registered[i].command, before[i].command);
    }

    reset_shortcuts_to_default(s, 0);  // "Confirm"
    // The size alone would prove nothing: before the reset there were also 112 bindings, 2 from
    // the file and 110 defaults. The comparison row by row shows the change.
    expect_defaults_in_table_order(s);
    EXPECT_EQ(s.performed.at("undo"), 7);
    EXPECT_EQ(s.labels.at("undo"), "Undo It");
    EXPECT_EQ(p.press("ctrl+q"), std::set<std::string>{"quit"});
}

TEST_F(Default_Shortcuts, The_Registry_Survives_A_Write_And_A_Read_Of_The_Settings_File) {
    Process first;
    first.start();
    save_config(first.targets());

    // Reads the file just saved from the same mount. Its strokes are then all bound, so
    // registering the defaults adds nothing.
    Process second;
    second.start();
    // Every binding comes back with its command; the settings reader orders a section by key text, so the
    // bindings are compared by stroke.
    const auto bindings = [](const qui::Shortcuts& s) {
        std::set<std::pair<std::string, std::string>> out;
        for (const qui::Shortcut_Item& item : s.registered) out.insert({qui::key_stroke_to_string(item.key_stroke), item.command});
        return out;
    };
    // Checked apart from the sets below, which would hide a binding registered twice.
    EXPECT_EQ(second.shortcuts().registered.size(), 112u);
    EXPECT_EQ(bindings(second.shortcuts()), bindings(first.shortcuts()));
    // "toggle-debug" must not gain "ctrl+d" on the second start, whatever order the file was read
    // in.
    EXPECT_EQ(second.press("ctrl+d"), std::set<std::string>{"duplicate"});
}

}  // namespace
