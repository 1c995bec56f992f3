// The start-up's last stretch in-process: which project the command line or the settings name, the
// recovery offer and its answers (as another user and beside another copy too, another user's left file
// among them), what a recovery file records of its work, the read-only conversion, the recovery autosave
// and the notice of a failed write (the autosave's, the one before a file dialog, which that dialog waits
// for), the update dialog's answer and the hidden key sequences with their effects.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <optional>
#include <thread>

#include "other_user.h"
#include "qui/cheatcode.h"
#include "qui/context.h"
#include "qui/dialog_box.h"
#include "qui/sdl/sdl.h"
#include "relvyn/app/recovery.h"
#include "relvyn/app/recovery_files.h"
#include "relvyn/config/file.h"
#include "shell_fixture.h"
#include "support/locked_folder.h"
#include "support/ui_harness.h"

namespace {

using namespace shell_test;

class Startup_Project : public Shell_Fixture {
protected:
    std::string recovery() const { return exe + "/recovery.relvyn-recover"; }
    void set_arguments(std::vector<std::string> arguments) { application().arguments = std::move(arguments); }
    // A recovery file of `nodes` Noise nodes that records `record`, as a copy writes it.
    void write_recovery_file(const std::string& path, int nodes, const Recovery_Record& record) {
        Project* p = make_project(nodes);
        EXPECT_TRUE(dump_project_file(p, path, &record).ok) << path;
        delete_project(p);
    }
    // When a file was last written, in local time, as an offer shows it.
    static std::string local_time(const std::string& path) {
        struct stat st {};
        stat(path.c_str(), &st);
        std::tm tm{};
        localtime_r(&st.st_mtime, &tm);
        char text[64];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
        return std::string(text);
    }
    void TearDown() override {
        application().arguments.clear();
        Shell_Fixture::TearDown();
    }
};

TEST(Startup_Arguments, TheFirstArgumentEndingInTheExtensionNotBeginningWithADashIsOpened) {
    const struct {
        std::vector<std::string> arguments;
        const char* autoload;
        const char* chosen;
    } cases[] = {
        {{"relvyn", "/maps/a.relvyn"}, "", "/maps/a.relvyn"},
        {{"relvyn", "--empty", "/maps/a.relvyn"}, "", "/maps/a.relvyn"},
        {{"relvyn", "/maps/a.relvyn", "--empty"}, "", "/maps/a.relvyn"},
        {{"relvyn", "-x.relvyn", "b.relvyn"}, "", "b.relvyn"},                 // a dash skips even the extension
        {{"relvyn", "notes.txt", "a.relvyn", "b.relvyn"}, "", "a.relvyn"},     // the first one only
        {{"relvyn", "arelvyn", "a.relvy"}, "/auto.relvyn", "/auto.relvyn"},   // the extension needs its dot
        {{"relvyn", "notes.txt"}, "/auto.relvyn", "/auto.relvyn"},
        {{"relvyn", "-", "--"}, "", ""},
        {{"relvyn"}, "", ""},
        {{"relvyn.relvyn"}, "", ""},  // the program's own name is never a project
    };
    for (const auto& c : cases) {
        std::string all;
        for (const std::string& a : c.arguments) all += a + " ";
        EXPECT_EQ(relvyn::startup_project_path(c.arguments, c.autoload), c.chosen) << all;
    }
    EXPECT_TRUE(relvyn::conversion_requested(std::vector<std::string>{"relvyn", "--convert-to-read-only"}));
    EXPECT_FALSE(relvyn::conversion_requested(std::vector<std::string>{"relvyn", "a.relvyn", "--convert-to-read-only"}));
    EXPECT_FALSE(relvyn::conversion_requested(std::vector<std::string>{"relvyn"}));
}

TEST_F(Startup_Project, TheNamedOrAutomaticProjectIsOpenedAndAFailureKeepsTheHomeScreen) {
    write_project(maps + "/named.relvyn", 3);
    write_project(maps + "/auto.relvyn", 4);
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string autoload;
        i64 nodes;  // of the current project afterwards; -1: the initial project stays
    } cases[] = {
        {"named", {"relvyn", "--empty", maps + "/named.relvyn"}, maps + "/auto.relvyn", 3},
        {"automatic", {"relvyn", "--empty"}, maps + "/auto.relvyn", 4},
        {"missing", {"relvyn", maps + "/missing.relvyn"}, "", -1},
        {"none", {"relvyn"}, "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Project* initial = make_current(make_project());
        set_arguments(c.arguments);
        application().settings.autoload = c.autoload;
        application().dialog = Dialog_State();
        open_startup_project(application());
        if (c.nodes < 0) {
            EXPECT_EQ(current_project(), initial);
            EXPECT_TRUE(application().show_home_screen);
        } else {
            EXPECT_EQ(i64(current_project()->graph->nodes.size()), c.nodes);
            EXPECT_FALSE(application().show_home_screen);
        }
        EXPECT_EQ(application().dialog.open, std::string(c.name) == "missing");
    }
}

TEST_F(Startup_Project, ARecoveryFileIsOfferedInsteadOfTheNamedProjectWithTheAutosaveHeld) {
    write_project(maps + "/named.relvyn", 3);
    write_project(recovery(), 6);
    Project* initial = make_current(make_project());
    set_arguments({"relvyn", maps + "/named.relvyn"});
    application().settings.recovery_autosave_interval = 42;

    open_startup_project(application());
    EXPECT_EQ(current_project(), initial);
    EXPECT_TRUE(application().show_home_screen);
    EXPECT_EQ(application().settings.recovery_autosave_interval, 0);
    const Dialog_State& d = application().dialog;
    EXPECT_TRUE(d.open);
    EXPECT_EQ(d.title, "Recovery File");
    EXPECT_EQ(d.header, "Load recovery file?");
    EXPECT_EQ(d.text, "A recovery file from a previous session exists; would you like to load it?");
    EXPECT_EQ(d.icon, "popup_warning");
    EXPECT_EQ(d.buttons, (std::vector<std::string>{"Load", "Discard"}));
    EXPECT_EQ(d.callback, &load_recovery_file);

    // "Load": the recovered graph, without a path, unsaved, not among the recent projects; the named
    // project is not opened. The file is this copy's own recovery file from now on.
    load_recovery_file(nullptr, 0);
    Project* p = current_project();
    ASSERT_NE(p, initial);
    EXPECT_EQ(p->graph->nodes.size(), 6u);
    EXPECT_TRUE(p->path.empty());
    EXPECT_TRUE(project_is_dirty(p));
    EXPECT_TRUE(application().settings.recent_projects.empty());
    EXPECT_EQ(application().settings.recovery_autosave_interval, 42);
    EXPECT_FALSE(application().show_home_screen);
    EXPECT_FALSE(application().recovery_offer_open);
    EXPECT_EQ(own_recovery_path(application()), "exe://recovery.relvyn-recover");
    EXPECT_TRUE(fs::exists(recovery()));
    // Saving it makes it clean, and its recovery file goes.
    EXPECT_TRUE(save_project_internal(maps + "/saved.relvyn", true));
    EXPECT_FALSE(project_is_dirty(p));
    EXPECT_FALSE(fs::exists(recovery()));
}

// Whatever the answer, the autosave interval comes back; an answer that recovers nothing goes on as the
// start would have gone without the file: the named project opens.
TEST_F(Startup_Project, EveryAnswerToTheRecoveryOfferPutsTheAutosaveBack) {
    write_project(maps + "/named.relvyn", 3);
    enum class File { Good, Vanished, Broken };
    const struct {
        const char* name;
        File file;
        i64 button;
        i64 nodes;         // of the current project once every dialog is answered
        bool path_empty;   // the current project has no path then
        bool file_stays;   // the recovery file is there afterwards
    } cases[] = {
        {"load", File::Good, 0, 2, true, true},
        {"load a vanished file", File::Vanished, 0, 3, false, false},
        // Never this copy's: it stays as it is for the next start, whatever project opens after it.
        {"load a broken file", File::Broken, 0, 3, false, true},
        {"discard", File::Good, 1, 3, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = c.file == File::Broken ? std::string("broken") : write_project(recovery(), 2);
        if (c.file == File::Broken) write(recovery(), bytes);
        make_current(make_project(1));
        set_arguments({"relvyn", maps + "/named.relvyn"});
        application().settings.recovery_autosave_interval = 15;
        application().dialog = Dialog_State();
        open_startup_project(application());
        ASSERT_TRUE(application().recovery_offer_open);
        if (c.file == File::Vanished) fs::remove(recovery());

        load_recovery_file(nullptr, c.button);
        if (c.file == File::Broken) {
            // "Project Error" says why; once it is answered the start goes on.
            EXPECT_EQ(application().dialog.title, "Project Error");
            EXPECT_EQ(current_project()->graph->nodes.size(), 1u);
            application().dialog.callback(application().dialog.user_data, 0);
        }
        EXPECT_EQ(application().settings.recovery_autosave_interval, 15);
        EXPECT_FALSE(application().recovery_offer_open);
        EXPECT_EQ(i64(current_project()->graph->nodes.size()), c.nodes);
        EXPECT_EQ(current_project()->path.empty(), c.path_empty);
        EXPECT_EQ(fs::exists(recovery()), c.file_stays);
        if (c.file_stays) {
            EXPECT_EQ(read(recovery()), bytes);
        }
        release_recovery_files(application(), false);
        fs::remove(recovery());
    }
}

// Files of copies that ended are offered one after another, newest first; one a running copy owns is
// never offered, written or removed. A later "Load" puts the earlier recovered work back into its file
// for a later start.
TEST_F(Startup_Project, EveryLeftFileIsOfferedInTurnAndARunningCopysFileIsNeverTouched) {
    App& app = application();
    const std::string newer = exe + "/recovery-2.relvyn-recover";
    const std::string older = exe + "/recovery.relvyn-recover";
    const std::string running = exe + "/recovery-3.relvyn-recover";
    write_project(older, 2);
    write_project(newer, 4);
    fs::last_write_time(older, fs::file_time_type::clock::now() - std::chrono::hours(1));
    // Another copy that still runs: it holds its slot's lock.
    Recovery_Slot other;
    ASSERT_EQ(lock_recovery_slot(exe, 2, other), Slot_Lock::Taken);
    const std::string running_bytes = write_project(running, 7);
    make_current(make_project(1));
    set_arguments({"relvyn"});
    app.settings.recovery_autosave_interval = 30;

    open_startup_project(app);
    ASSERT_TRUE(app.dialog.open);
    // This copy's own slot is the first free one.
    EXPECT_EQ(own_recovery_path(app), "exe://recovery-4.relvyn-recover");

    // The newer file first: loaded, it becomes this copy's own.
    load_recovery_file(nullptr, 0);
    EXPECT_EQ(current_project()->graph->nodes.size(), 4u);
    EXPECT_EQ(own_recovery_path(app), "exe://recovery-2.relvyn-recover");
    EXPECT_TRUE(app.recovery_offer_open);
    EXPECT_EQ(app.dialog.title, "Recovery File");
    EXPECT_EQ(app.settings.recovery_autosave_interval, 0);
    // Changed before the next answer, then the older file loaded too: the newer work goes back into its
    // file, whose lock is free again, for a later start.
    edit(current_project());
    load_recovery_file(nullptr, 0);
    EXPECT_EQ(current_project()->graph->nodes.size(), 2u);
    EXPECT_EQ(own_recovery_path(app), "exe://recovery.relvyn-recover");
    EXPECT_FALSE(app.recovery_offer_open);
    EXPECT_EQ(app.settings.recovery_autosave_interval, 30);
    EXPECT_EQ(load(newer).nodes, 5);
    Recovery_Slot later;
    EXPECT_EQ(lock_recovery_slot(exe, 1, later), Slot_Lock::Taken);
    unlock_recovery_slot(exe, later);
    EXPECT_FALSE(fs::exists(exe + "/recovery-4.relvyn-recover"));

    // The autosave writes this copy's own file only; a quit the user asked for removes only that one.
    edit(current_project());
    recovery_autosave(app, current_project(), app.settings.last_autosave_time + 31);
    EXPECT_EQ(load(older).nodes, 3);
    release_recovery_files(app, true);
    EXPECT_FALSE(fs::exists(older));
    EXPECT_TRUE(fs::exists(newer));
    EXPECT_EQ(read(running), running_bytes);
    unlock_recovery_slot(exe, other);
}

TEST_F(Startup_Project, DiscardingEveryLeftFileRemovesThemAndOpensTheNamedProject) {
    App& app = application();
    write_project(maps + "/named.relvyn", 3);
    write_project(exe + "/recovery.relvyn-recover", 2);
    write_project(exe + "/recovery-5.relvyn-recover", 4);
    make_current(make_project(1));
    set_arguments({"relvyn", maps + "/named.relvyn"});
    open_startup_project(app);
    load_recovery_file(nullptr, 1);
    EXPECT_TRUE(app.recovery_offer_open);
    EXPECT_EQ(current_project()->graph->nodes.size(), 1u);
    load_recovery_file(nullptr, 1);
    EXPECT_FALSE(app.recovery_offer_open);
    EXPECT_EQ(current_project()->graph->nodes.size(), 3u);
    EXPECT_EQ(current_project()->path, maps + "/named.relvyn");
    EXPECT_FALSE(fs::exists(exe + "/recovery.relvyn-recover"));
    EXPECT_FALSE(fs::exists(exe + "/recovery-5.relvyn-recover"));
    EXPECT_TRUE(was_logged("Removed exe://recovery-5.relvyn-recover"));
}

// The autosave writes only unsaved work, once per interval, into this copy's own file: a project whose
// changes are all in its file has none (and loses one it had), and a save removes it.
TEST_F(Startup_Project, TheAutosaveWritesOnlyUnsavedWorkOncePerInterval) {
    App& app = application();
    Project* p = make_current(make_project(3));
    Application_Settings& s = app.settings;
    s.last_autosave_time = 1000;

    s.recovery_autosave_interval = 10;
    recovery_autosave(app, p, 1010);
    EXPECT_EQ(s.last_autosave_time, 1010);
    EXPECT_FALSE(fs::exists(recovery()));  // nothing unsaved

    edit(p);
    s.recovery_autosave_interval = 0;
    recovery_autosave(app, p, 5000);
    EXPECT_FALSE(fs::exists(recovery()));
    s.recovery_autosave_interval = 10;
    recovery_autosave(app, p, 1019.5);
    EXPECT_FALSE(fs::exists(recovery()));
    recovery_autosave(app, p, 1020);
    EXPECT_EQ(load(recovery()).nodes, 4);

    // Not before the next interval, and a failed write is not tried again before it either.
    edit(p);
    recovery_autosave(app, p, 1025);
    EXPECT_EQ(load(recovery()).nodes, 4);
    logged().clear();
    {
        test_support::Locked_Folder locked(exe);  // blocks the write
        ASSERT_TRUE(locked.ready()) << "the folder cannot be locked on this file system";
        recovery_autosave(app, p, 1030);
    }
    EXPECT_EQ(s.last_autosave_time, 1030);
    EXPECT_EQ(load(recovery()).nodes, 4);
    EXPECT_TRUE(logged_starting_with("Could not write the recovery file exe://recovery.relvyn-recover: "));
    recovery_autosave(app, p, 1035);
    EXPECT_EQ(load(recovery()).nodes, 4);
    recovery_autosave(app, p, 1040);
    EXPECT_EQ(load(recovery()).nodes, 5);
    // Autosaving never makes the project clean or records the file.
    EXPECT_TRUE(project_is_dirty(p));
    EXPECT_TRUE(s.recent_projects.empty());

    // A save removes it, and the project it saved has nothing for the next interval to write.
    EXPECT_TRUE(save_project_internal(maps + "/saved.relvyn", true));
    EXPECT_FALSE(fs::exists(recovery()));
    recovery_autosave(app, p, 1050);
    EXPECT_FALSE(fs::exists(recovery()));
    // Nor does a project opened from its file, whose recovery file of the one before goes.
    edit(p);
    recovery_autosave(app, p, 1060);
    EXPECT_EQ(load(recovery()).nodes, 6);
    ASSERT_TRUE(open_project_internal(maps + "/saved.relvyn"));
    EXPECT_FALSE(fs::exists(recovery()));
    recovery_autosave(app, current_project(), 1070);
    EXPECT_FALSE(fs::exists(recovery()));
}

TEST_F(Startup_Project, BeforeAnEndNobodyAskedForOnlyUnsavedWorkIsWrittenForTheNextStart) {
    App& app = application();
    // No project, and a project without unsaved changes: nothing to keep.
    make_current(nullptr);
    EXPECT_FALSE(save_work_for_recovery(app));
    Project* p = make_current(make_project(2));
    project_mark_saved(p);
    EXPECT_FALSE(save_work_for_recovery(app));
    EXPECT_FALSE(fs::exists(recovery()));

    // Unsaved work goes into the recovery file, whatever the autosave interval.
    app.settings.recovery_autosave_interval = 0;
    edit(p);
    EXPECT_TRUE(save_work_for_recovery(app));
    EXPECT_EQ(load(recovery()).nodes, 3);
    EXPECT_TRUE(project_is_dirty(p));
    // So does an edit whose snapshot still waits for the input to rest.
    Project* fresh = make_current(make_project(4));
    project_mark_saved(fresh);
    add_node(fresh->graph, "Node_Heightmap_Noise");
    EXPECT_TRUE(save_work_for_recovery(app));
    EXPECT_EQ(load(recovery()).nodes, 5);
    EXPECT_TRUE(project_is_dirty(fresh));
    release_recovery_files(app, false);

    // While the recovery offer is unanswered the offered file is the previous session's work: this copy's
    // work goes into its own file beside it.
    write(recovery(), "previous session");
    open_startup_project(app);
    ASSERT_TRUE(app.recovery_offer_open);
    edit(fresh);
    EXPECT_TRUE(save_work_for_recovery(app));
    EXPECT_EQ(read(recovery()), "previous session");
    EXPECT_EQ(load(exe + "/recovery-2.relvyn-recover").nodes, 6);
}

// A left file whose lock cannot be made or taken (a folder or a symbolic link where the lock file belongs)
// is offered all the same and the log says why. Loaded, it moves into this copy's own slot, under a lock
// of its own; discarded, it goes.
TEST_F(Startup_Project, ALeftFileWhoseLockCannotBeUsedIsOfferedAndLoadedUnderALockOfItsOwn) {
    App& app = application();
    const std::string lock = recovery() + ".lock";
    struct Case {
        const char* name;
        void (*make)(const std::string& lock, const std::string& elsewhere);
        const char* why;
        i64 answer;
    };
    const Case cases[] = {
        {"folder, loaded", [](const std::string& l, const std::string&) { fs::create_directory(l); }, "Is a directory", 0},
        {"link, loaded",
         [](const std::string& l, const std::string& e) { std::ofstream(e) << ""; fs::create_symlink(e, l); },
         "Too many levels of symbolic links", 0},
        {"folder, discarded", [](const std::string& l, const std::string&) { fs::create_directory(l); }, "Is a directory", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logged().clear();
        write_project(recovery(), 3);
        c.make(lock, maps + "/elsewhere");
        make_current(make_project(1));
        set_arguments({"relvyn"});

        open_startup_project(app);
        ASSERT_TRUE(app.dialog.open);
        EXPECT_EQ(app.dialog.header, "Load recovery file?");
        EXPECT_TRUE(logged_starting_with(fmt::format("The lock of {} cannot be used ({}: {})", recovery(), lock, c.why)))
            << (logged().empty() ? "" : logged().back().text);
        load_recovery_file(nullptr, c.answer);
        EXPECT_FALSE(app.recovery_offer_open);
        EXPECT_FALSE(fs::exists(recovery()));
        if (c.answer == 0) {
            EXPECT_EQ(current_project()->graph->nodes.size(), 3u);
            // Now in the first slot whose lock works, which another copy cannot take.
            EXPECT_EQ(own_recovery_path(app), "exe://recovery-2.relvyn-recover");
            EXPECT_EQ(load(exe + "/recovery-2.relvyn-recover").nodes, 3);
            Recovery_Slot other;
            EXPECT_EQ(lock_recovery_slot(exe, 1, other), Slot_Lock::Busy);
        } else {
            EXPECT_EQ(current_project()->graph->nodes.size(), 1u);
        }
        release_recovery_files(app, true);
        EXPECT_FALSE(fs::exists(exe + "/recovery-2.relvyn-recover"));
        fs::remove_all(lock);
        fs::remove_all(maps + "/elsewhere");
    }
}

// A copy that can have no recovery file says so once, before anything else, with the folder and the
// reason; answered, the start goes on (here: the named project opens). Two ways to have none: no lock
// file can be made, or every slot is held by running copies.
TEST_F(Startup_Project, WithoutARecoveryFileTheStartSaysSoOnScreenWithTheReason) {
    App& app = application();
    write_project(maps + "/named.relvyn", 2);
    for (bool every_slot_held : {false, true}) {
        SCOPED_TRACE(every_slot_held);
        std::vector<Recovery_Slot> held;
        for (u32 n = 0; n < RECOVERY_SLOT_COUNT; ++n) {
            const std::string lock = exe + "/" + recovery_file_name(n) + ".lock";
            if (every_slot_held) {
                held.emplace_back();
                ASSERT_EQ(lock_recovery_slot(exe, n, held.back()), Slot_Lock::Taken);
            } else {
                fs::create_directory(lock);
            }
        }
        make_current(make_project(1));
        set_arguments({"relvyn", maps + "/named.relvyn"});
        open_startup_project(app);
        ASSERT_TRUE(app.dialog.open);
        EXPECT_EQ(app.dialog.header, UNPROTECTED_WORK_HEADER);
        EXPECT_NE(app.dialog.text.find(exe), std::string::npos) << app.dialog.text;
        EXPECT_NE(app.dialog.text.find(every_slot_held ? "taken by another running copy" : "Is a directory"), std::string::npos)
            << app.dialog.text;
        EXPECT_EQ(own_recovery_path(app), "");
        EXPECT_EQ(current_project()->graph->nodes.size(), 1u) << "the project opened before the notice was read";
        app.dialog.callback(app.dialog.user_data, 0);
        EXPECT_EQ(current_project()->path, maps + "/named.relvyn");
        release_recovery_files(app, true);
        for (Recovery_Slot& s : held) unlock_recovery_slot(exe, s);
        for (u32 n = 0; n < RECOVERY_SLOT_COUNT; ++n) fs::remove_all(exe + "/" + recovery_file_name(n) + ".lock");
    }
}

// With two left files each offer names its work below the offer's text: the name of the project the
// writing copy had open (recorded by its autosave), or "Untitled", and when the file was written. A single
// offer keeps the text alone.
TEST_F(Startup_Project, SeveralOffersEachNameTheirProjectAndWhenItWasWritten) {
    App& app = application();
    // A copy that autosaves the named project's edit records its name beside its file.
    write_project(maps + "/alpha.relvyn", 2);
    set_arguments({"relvyn", maps + "/alpha.relvyn"});
    make_current(make_project(1));
    open_startup_project(app);
    ASSERT_EQ(current_project()->path, maps + "/alpha.relvyn");
    edit(current_project());
    app.settings.recovery_autosave_interval = 5;
    recovery_autosave(app, current_project(), app.settings.last_autosave_time + 6);
    ASSERT_EQ(load(recovery()).nodes, 3);
    // Its lock is given back with the file kept, as by an end nobody asked for.
    release_recovery_files(app, false);
    // Another left file, of a project without a file, written an hour earlier.
    const std::string untitled = exe + "/recovery-2.relvyn-recover";
    write_recovery_file(untitled, 4, {"", "5a5a5a5a"});
    const auto hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(untitled, hour_ago);
    const std::string alpha_when = local_time(recovery());
    const std::string untitled_when = local_time(untitled);
    ASSERT_NE(alpha_when, untitled_when);

    make_current(make_project(1));
    open_startup_project(app);
    ASSERT_TRUE(app.dialog.open);
    EXPECT_EQ(app.dialog.text, std::string(RECOVERY_OFFER_TEXT) + "\n\nalpha.relvyn, written " + alpha_when);
    load_recovery_file(nullptr, 1);
    ASSERT_TRUE(app.dialog.open);
    EXPECT_EQ(app.dialog.text, std::string(RECOVERY_OFFER_TEXT) + "\n\nUntitled, written " + untitled_when);
    // Kept for the next start, where it is the only offer.
    release_recovery_files(app, false);
    open_startup_project(app);
    ASSERT_TRUE(app.dialog.open);
    EXPECT_EQ(app.dialog.text, RECOVERY_OFFER_TEXT);
    release_recovery_files(app, false);
}

// Before a file dialog blocks the main thread, unsaved work that the own file does not hold yet is
// written there; nothing for a project without unsaved work, and nothing again while the work is there.
TEST_F(Startup_Project, BeforeAFileDialogOnlyWorkTheRecoveryFileLacksIsWritten) {
    App& app = application();
    Project* p = make_current(make_project(2));
    project_mark_saved(p);
    save_work_before_dialog();
    EXPECT_FALSE(fs::exists(recovery()));
    const auto writes = [] {
        usize n = 0;
        for (const Log_Line& l : logged()) n += l.text == "Wrote exe://recovery.relvyn-recover before the file dialog";
        return n;
    };
    edit(p);
    save_work_before_dialog();
    EXPECT_EQ(load(recovery()).nodes, 3);
    EXPECT_EQ(writes(), 1u);
    save_work_before_dialog();
    EXPECT_EQ(writes(), 1u);
    // The autosave wrote a later edit: nothing to add either.
    edit(p);
    app.settings.recovery_autosave_interval = 5;
    recovery_autosave(app, p, app.settings.last_autosave_time + 6);
    save_work_before_dialog();
    EXPECT_EQ(writes(), 1u);
    EXPECT_EQ(load(recovery()).nodes, 4);
    // An edit not written yet, the last moment's included.
    add_node(p->graph, "Node_Heightmap_Noise");
    save_work_before_dialog();
    EXPECT_EQ(writes(), 2u);
    EXPECT_EQ(load(recovery()).nodes, 5);
    release_recovery_files(app, false);
}

// What a recovery file records of its work sits right after the file's "app_id", so an offer reads it
// from the file's start; project readers skip it, and files without it (project files, recovery files of
// an earlier version) or cut within it record nothing.
TEST_F(Startup_Project, TheRecoveryRecordIsReadFromTheFileStartAndLoadingSkipsIt) {
    const std::string long_name = std::string(250, 'n') + ".relvyn";  // the longest a file name can be
    const auto bytes_of = [&](const Recovery_Record* record) {
        Project* p = make_project(3);
        qse::Writer w = qse::make_writer(core::heap_allocator());
        serialize_project(&w, p, record);
        const std::span<const u8> b = qse::writer_bytes(&w);
        std::vector<u8> out(b.begin(), b.end());
        qse::destroy_writer(&w);
        delete_project(p);
        return out;
    };
    for (const Recovery_Record& record : {Recovery_Record{"alpha.relvyn", "0123456789abcdef"},
                                          Recovery_Record{"", "0123456789abcdef"}, Recovery_Record{long_name, ""}}) {
        SCOPED_TRACE(record.project_name);
        const std::vector<u8> bytes = bytes_of(&record);
        const std::optional<Recovery_Record> read =
            read_recovery_record(std::span<const u8>(bytes).first(std::min(bytes.size(), RECOVERY_RECORD_READ)));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->project_name, record.project_name);
        EXPECT_EQ(read->work, record.work);
        Project_Load_Result loaded = load_project_from_bytes(bytes);
        ASSERT_TRUE(loaded.ok) << loaded.error;
        EXPECT_EQ(loaded.project->graph->nodes.size(), 3u);
        delete_project(loaded.project);
    }
    const std::vector<u8> plain = bytes_of(nullptr);
    const Recovery_Record alpha{"alpha.relvyn", "0123"};
    const std::vector<u8> recorded = bytes_of(&alpha);
    const std::string other = "not a project";
    const struct {
        const char* name;
        std::span<const u8> bytes;
    } none[] = {
        {"a project file", plain},
        {"cut within the record", std::span<const u8>(recorded).first(40)},
        {"another file", {reinterpret_cast<const u8*>(other.data()), other.size()}},
        {"nothing", {}},
    };
    for (const auto& c : none) EXPECT_FALSE(read_recovery_record(c.bytes)) << c.name;
}

// The issue's case as another user meets it: the first slot's lock file is another owner's, which this user
// may read and not write, with an old name in it, and the second slot's lock is another owner's FIFO. A
// copy that writes its work for "alpha.relvyn" under the read-only lock leaves the lock as it was, and the
// next start offers both files at once (the FIFO holds nothing up), naming the work each file holds: the
// name the file records, never the lock's, and none for a file of an earlier version. Loaded, the work
// keeps its name through the next write.
TEST_F(Startup_Project, AnOfferNamesTheWorkItsFileRecordsWhateverTheLocksHold) {
    if (!other_user::available()) GTEST_SKIP() << "becoming another user needs root";
    const std::string old_lock = recovery() + ".lock";
    const std::string fifo_lock = exe + "/recovery-2.relvyn-recover.lock";
    write_project(maps + "/alpha.relvyn", 2);
    write(old_lock, "WRONG-OLD-NAME.relvyn");
    ASSERT_EQ(mkfifo(fifo_lock.c_str(), 0644), 0);
    // Everyone may make files in the folder; only the owner of a file may remove it (as in /tmp).
    ASSERT_EQ(chmod(tmp.c_str(), 0755), 0);
    ASSERT_EQ(chmod(maps.c_str(), 0755), 0);
    ASSERT_EQ(chmod(exe.c_str(), 01777), 0);

    const other_user::Run run = other_user::run_as_nobody([&] {
        App& app = application();
        std::string said;
        // A run of alpha.relvyn whose edit the autosave writes; its end keeps the file.
        set_arguments({"relvyn", maps + "/alpha.relvyn"});
        make_current(make_project(1));
        open_startup_project(app);
        said += own_recovery_path(app);
        edit(current_project());
        app.settings.recovery_autosave_interval = 5;
        recovery_autosave(app, current_project(), app.settings.last_autosave_time + 6);
        release_recovery_files(app, false);
        // A file an earlier version left beside the FIFO, an hour older.
        const std::string earlier = exe + "/recovery-2.relvyn-recover";
        write_project(earlier, 4);
        fs::last_write_time(earlier, fs::file_time_type::clock::now() - std::chrono::hours(1));
        said += "|" + local_time(recovery()) + "|" + local_time(earlier);

        set_arguments({"relvyn"});
        make_current(make_project(1));
        open_startup_project(app);
        said += "|" + app.dialog.text;
        load_recovery_file(nullptr, 0);
        said += "|" + app.dialog.text;
        load_recovery_file(nullptr, 1);
        // The loaded work, written again, still records its project.
        edit(current_project());
        recovery_autosave(app, current_project(), app.settings.last_autosave_time + 6);
        said += "|" + left_file_facts(exe, 0).project_name + "|" + std::to_string(load(recovery()).nodes);
        release_recovery_files(app, false);
        return said;
    });
    ASSERT_FALSE(run.timed_out) << "a start waited on a lock file";
    ASSERT_TRUE(run.finished);
    std::vector<std::string> said;
    for (usize at = 0;;) {
        const usize bar = run.said.find('|', at);
        said.push_back(run.said.substr(at, bar - at));
        if (bar == std::string::npos) break;
        at = bar + 1;
    }
    ASSERT_EQ(said.size(), 7u) << run.said;
    EXPECT_EQ(said[0], "exe://recovery.relvyn-recover");
    EXPECT_EQ(said[3], std::string(RECOVERY_OFFER_TEXT) + "\n\nalpha.relvyn, written " + said[1]);
    EXPECT_EQ(said[4], std::string(RECOVERY_OFFER_TEXT) + "\n\nWritten " + said[2]);
    EXPECT_EQ(said[5], "alpha.relvyn");
    EXPECT_EQ(said[6], "4");
    // The other owner's files are as they were.
    EXPECT_EQ(read(old_lock), "WRONG-OLD-NAME.relvyn");
    struct stat st {};
    EXPECT_EQ(lstat(fifo_lock.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A folder the user may not write: the notice names the folder and the system's reason, not a lock file.
TEST_F(Startup_Project, TheNoticeOfAFolderWithoutLocksNamesTheFolderAndTheReason) {
    if (!other_user::available()) GTEST_SKIP() << "becoming another user needs root";
    ASSERT_EQ(chmod(tmp.c_str(), 0755), 0);
    ASSERT_EQ(chmod(exe.c_str(), 0555), 0);
    const other_user::Run run = other_user::run_as_nobody([&] {
        App& app = application();
        set_arguments({"relvyn"});
        make_current(make_project(1));
        open_startup_project(app);
        const std::string said = app.dialog.header + "|" + app.dialog.text;
        release_recovery_files(app, false);
        return said;
    });
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.said, std::string(UNPROTECTED_WORK_HEADER) + "|No recovery file for this run: no lock can be made in " +
                            exe + " (Permission denied). Save your work to keep it.");
}

// Writes past `bytes` into any file fail ("File too large"), as they would on a full disk, while it lives.
class File_Size_Limit {
public:
    explicit File_Size_Limit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        saved_signal_ = signal(SIGXFSZ, SIG_IGN);
        rlimit cut = saved_;
        cut.rlim_cur = bytes;
        ready_ = setrlimit(RLIMIT_FSIZE, &cut) == 0;
    }
    ~File_Size_Limit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, saved_signal_);
    }
    bool ready() const { return ready_; }

private:
    rlimit saved_{};
    sighandler_t saved_signal_ = SIG_DFL;
    bool ready_ = false;
};

// A write before a file dialog that fails is said on screen, with the reason; once the user has answered
// it, not again while writes keep failing, and again after a write of the file has succeeded. A notice
// that another dialog replaced before it was answered comes again with the next failure.
TEST_F(Startup_Project, AFailedWriteBeforeAFileDialogIsSaidOnceUntilAWriteSucceeds) {
    App& app = application();
    Project* p = make_current(make_project(2));
    const auto write_before_dialog_on_a_full_disk = [&] {
        edit(p);
        app.dialog = Dialog_State();
        File_Size_Limit full(0);
        ASSERT_TRUE(full.ready());
        save_work_before_dialog();
    };
    const std::string notice = std::string(UNWRITTEN_WORK_TEXT) + "writing the temporary file failed: File too large";

    write_before_dialog_on_a_full_disk();
    EXPECT_FALSE(fs::exists(recovery()));
    EXPECT_TRUE(logged_starting_with("Could not write exe://recovery.relvyn-recover: writing the temporary file"));
    ASSERT_TRUE(app.dialog.open);
    EXPECT_EQ(app.dialog.title, "Recovery File");
    EXPECT_EQ(app.dialog.header, UNWRITTEN_WORK_HEADER);
    EXPECT_EQ(app.dialog.text, notice);
    EXPECT_EQ(app.dialog.text, "Your unsaved work could not be written to the recovery file: writing the temporary "
                               "file failed: File too large");
    // Replaced before it was answered: said again.
    write_before_dialog_on_a_full_disk();
    ASSERT_TRUE(app.dialog.open);
    EXPECT_EQ(app.dialog.text, notice);
    app.dialog.callback(app.dialog.user_data, 0);
    // Answered: the failures that follow are only logged.
    logged().clear();
    write_before_dialog_on_a_full_disk();
    EXPECT_FALSE(app.dialog.open);
    EXPECT_TRUE(logged_starting_with("Could not write exe://recovery.relvyn-recover: "));
    // The autosave writes the file; the next failure is worth a word again.
    app.settings.recovery_autosave_interval = 5;
    recovery_autosave(app, p, app.settings.last_autosave_time + 6);
    EXPECT_EQ(load(recovery()).nodes, 5);
    write_before_dialog_on_a_full_disk();
    ASSERT_TRUE(app.dialog.open);
    EXPECT_EQ(app.dialog.text, notice);
    // The file keeps the last work that could be written.
    EXPECT_EQ(load(recovery()).nodes, 5);
    release_recovery_files(app, false);
}

// The dialog step of the program's frames: a notice of a failed recovery write that waited for the dialog
// box first, then the dialog box.
void dialog_frames(test_support::Ui_Harness& ui, int frames = 3) {
    for (int i = 0; i < frames; ++i) {
        ui.raw_frame([](qui::Context& c) {
            show_owed_failure_notice(application());
            qui::dialog_window(c, application().dialog);
        });
    }
}
// Return on the dialog on screen: its first button.
void answer_first(test_support::Ui_Harness& ui) {
    ui.key_press(qui::Key::Return);
    dialog_frames(ui, 1);
    ui.key_release(qui::Key::Return);
    dialog_frames(ui, 1);
}

bool question_answered = false;
void note_question_answered(void*, i64) { question_answered = true; }

// A failed autosave is said on screen with its reason, once per run of failures: not again while it is up
// or once it is answered, again after a write succeeded. It never replaces a question on screen (whose
// answer still counts) but follows it; and a save takes back one not answered yet.
TEST_F(Startup_Project, AFailedAutosaveIsSaidOncePerRunOfFailuresAfterAQuestionAndASaveTakesItBack) {
    App& app = application();
    test_support::Ui_Harness ui;
    Project* p = make_current(make_project(2));
    app.settings.recovery_autosave_interval = 5;
    // An edit, then the autosave's interval; `full`: a file-size limit stands in for a full disk.
    const auto autosave_edit = [&](bool full) {
        edit(p);
        std::optional<File_Size_Limit> limit;
        if (full) limit.emplace(0);
        ASSERT_TRUE(!limit || limit->ready());
        recovery_autosave(app, p, app.settings.last_autosave_time + 6);
    };
    const std::string notice = std::string(UNWRITTEN_WORK_TEXT) + "writing the temporary file failed: File too large";
    const auto notice_pending = [&] { return qui::dialog_pending(app.dialog) && app.dialog.text == notice; };

    autosave_edit(false);
    EXPECT_EQ(load(recovery()).nodes, 3);
    EXPECT_FALSE(qui::dialog_pending(app.dialog));
    autosave_edit(true);
    EXPECT_EQ(load(recovery()).nodes, 3) << "the last good file was not kept";
    EXPECT_TRUE(logged_starting_with("Could not write the recovery file exe://recovery.relvyn-recover: writing the "
                                     "temporary file failed: File too large"));
    ASSERT_TRUE(notice_pending());
    EXPECT_EQ(app.dialog.title, "Recovery File");
    EXPECT_EQ(app.dialog.header, UNWRITTEN_WORK_HEADER);
    EXPECT_EQ(app.dialog.buttons, std::vector<std::string>{"Ok"});
    dialog_frames(ui);
    EXPECT_TRUE(ui.ctx().modal_window_active) << "the notice is not on screen";
    // Failing on while it is up, then answered: nothing more is said while the writes fail.
    autosave_edit(true);
    answer_first(ui);
    EXPECT_FALSE(qui::dialog_pending(app.dialog));
    autosave_edit(true);
    dialog_frames(ui);
    EXPECT_FALSE(qui::dialog_pending(app.dialog));
    EXPECT_EQ(load(recovery()).nodes, 3);

    // A write that succeeds while it is up, which is answered after: the next failure starts a new run.
    autosave_edit(true);
    dialog_frames(ui);
    EXPECT_FALSE(qui::dialog_pending(app.dialog));
    autosave_edit(false);
    EXPECT_EQ(load(recovery()).nodes, 8);
    autosave_edit(true);
    ASSERT_TRUE(notice_pending());
    dialog_frames(ui);
    autosave_edit(false);
    dialog_frames(ui);
    EXPECT_TRUE(notice_pending()) << "a notice on screen went without an answer";
    answer_first(ui);
    autosave_edit(true);
    EXPECT_TRUE(notice_pending());
    dialog_frames(ui);
    answer_first(ui);

    // A write that succeeds; the next failure comes while a question is on screen: it waits for the answer.
    autosave_edit(false);
    EXPECT_EQ(load(recovery()).nodes, 12);
    const std::string_view okay[] = {"Okay"};
    question_answered = false;
    show_dialog(app.dialog, "Question", "A question", "", "", okay, note_question_answered);
    dialog_frames(ui);
    autosave_edit(true);
    dialog_frames(ui);
    EXPECT_EQ(app.dialog.header, "A question");
    answer_first(ui);
    EXPECT_TRUE(question_answered);
    ASSERT_TRUE(notice_pending());
    EXPECT_TRUE(ui.ctx().modal_window_active);

    // Saved while it is up: the saved work is not called unprotected.
    ASSERT_TRUE(save_project_internal(maps + "/saved.relvyn", true));
    EXPECT_FALSE(qui::dialog_pending(app.dialog));
    dialog_frames(ui);
    EXPECT_FALSE(ui.ctx().modal_window_active);
    EXPECT_FALSE(fs::exists(recovery()));
    // The work after the save is new: its first failure is said again.
    autosave_edit(true);
    EXPECT_TRUE(notice_pending());
    release_recovery_files(app, false);
}

bool quit_after_save = false;
void note_quit_after_save() { quit_after_save = true; }

// A write before a chooser that fails holds the chooser back until its notice has been seen and answered:
// the unsaved-changes prompt's "Save" on a project without a file brings the notice, not the chooser; its
// "Ok" opens the chooser, whose save then runs the waiting action. A chooser of another caller is held
// back the same way and opens at its next request.
TEST_F(Startup_Project, AChooserWaitsForTheNoticeOfAFailedWriteBeforeIt) {
    App& app = application();
    test_support::Ui_Harness ui;
    // As the start-up wires it (the fixture's providers forget it at the end).
    qio::global_context().before_dialog = save_work_before_dialog;
    Project* p = make_current(make_project(2));
    edit(p);
    const std::string chosen = maps + "/chosen.relvyn";
    dialog_answers(chosen);
    tools.clear_calls("zenity");  // the provider's look for the tool
    quit_after_save = false;
    show_unsaved_changes_prompt(note_quit_after_save);
    dialog_frames(ui);
    {
        File_Size_Limit full(0);
        ASSERT_TRUE(full.ready());
        answer_first(ui);  // "Save"
    }
    EXPECT_TRUE(dialog_calls().empty()) << "the chooser opened before the notice was seen";
    EXPECT_EQ(app.dialog.header, UNWRITTEN_WORK_HEADER);
    EXPECT_TRUE(logged_starting_with("The file dialog waits for the notice"));
    dialog_frames(ui);
    EXPECT_TRUE(ui.ctx().modal_window_active);
    EXPECT_FALSE(quit_after_save);

    answer_first(ui);  // "Ok": the chooser, and the save with what waited for it
    EXPECT_EQ(dialog_calls().size(), 1u);
    EXPECT_EQ(load(chosen).nodes, 3);
    EXPECT_TRUE(quit_after_save);
    EXPECT_FALSE(project_is_dirty(p));
    EXPECT_FALSE(qui::dialog_pending(app.dialog));

    // Another caller's chooser: held back, not opened by the answer, opened by the next request while the
    // writes still fail (the stand-in, under the same limit, answers without recording its call).
    edit(p);
    const qio::File_Filter none[] = {{"All", {}}};
    {
        File_Size_Limit full(0);
        ASSERT_TRUE(full.ready());
        EXPECT_FALSE(qio::dialog_open_file(&qio::global_context(), "Open File", maps, "", none).ok);
        ASSERT_TRUE(qui::dialog_pending(app.dialog));
        dialog_frames(ui);
        answer_first(ui);
        EXPECT_FALSE(qui::dialog_pending(app.dialog));
        EXPECT_TRUE(qio::dialog_open_file(&qio::global_context(), "Open File", maps, "", none).ok);
        EXPECT_FALSE(qui::dialog_pending(app.dialog));
    }
    EXPECT_EQ(dialog_calls().size(), 1u);
    release_recovery_files(app, false);
}

// Another user's left file (root's, 0644) as the user nobody meets it: in the user's own folder and in a
// folder where everyone may make files and only a file's owner may remove them (1777), with a lock that
// works (none there yet) and one that cannot be used (another owner's lock file the user may not open).
// Loaded, edited and autosaved, the work is in a file of the user's own under this copy's lock; the other
// user's file goes where the user may remove it and otherwise stays as it was. The next start offers the
// edited work first; a Discard of the other user's file that cannot be removed says so.
TEST_F(Startup_Project, AnotherUsersLeftFileIsCopiedIntoTheUsersOwnBeforeTheWorkGoesOn) {
    if (!other_user::available()) GTEST_SKIP() << "becoming another user needs root";
    ASSERT_EQ(chmod(tmp.c_str(), 0755), 0);
    const struct {
        const char* name;
        bool sticky;
        bool usable_lock;
    } cases[] = {
        {"own folder, usable lock", false, true},
        {"own folder, unusable lock", false, false},
        {"sticky folder, usable lock", true, true},
        {"sticky folder, unusable lock", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(exe);
        fs::create_directories(exe);
        const std::string bytes = write_project(recovery(), 3);
        ASSERT_EQ(chmod(recovery().c_str(), 0644), 0);
        if (!c.usable_lock) {
            write(recovery() + ".lock", "");
            ASSERT_EQ(chmod((recovery() + ".lock").c_str(), 0600), 0);
        }
        if (c.sticky) {
            ASSERT_EQ(chmod(exe.c_str(), 01777), 0);
        } else {
            ASSERT_EQ(chown(exe.c_str(), other_user::NOBODY, other_user::NOBODY), 0);
            ASSERT_EQ(chmod(exe.c_str(), 0755), 0);
        }
        const other_user::Run run = other_user::run_as_nobody([&] {
            App& app = application();
            std::string said;
            set_arguments({"relvyn"});
            make_current(make_project(1));
            open_startup_project(app);
            said += app.dialog.header;
            load_recovery_file(nullptr, 0);
            said += "|" + own_recovery_path(app);
            edit(current_project());
            app.settings.recovery_autosave_interval = 5;
            recovery_autosave(app, current_project(), app.settings.last_autosave_time + 6);
            said += "|" + std::to_string(load(exe + "/recovery-2.relvyn-recover").nodes);
            said += logged_starting_with("Could not write") ? "|not written" : "|written";
            // An end nobody asked for: the next start offers the work, the newest file first.
            release_recovery_files(app, false);
            make_current(make_project(1));
            open_startup_project(app);
            load_recovery_file(nullptr, 0);
            said += "|" + std::to_string(current_project()->graph->nodes.size());
            // The other user's file where it stayed: "Discard".
            if (app.recovery_offer_open) {
                load_recovery_file(nullptr, 1);
                said += "|" + app.dialog.header + "|" + app.dialog.text;
            }
            release_recovery_files(app, false);
            return said;
        });
        ASSERT_TRUE(run.finished) << run.said;
        std::vector<std::string> expected = {"Load recovery file?", "exe://recovery-2.relvyn-recover", "4", "written", "4"};
        if (c.sticky) {
            expected.push_back(std::string(UNREMOVED_FILE_HEADER));
            expected.push_back(recovery() + ": Operation not permitted. " + std::string(UNREMOVED_FILE_TEXT));
        }
        std::string joined;
        for (const std::string& e : expected) joined += (joined.empty() ? "" : "|") + e;
        EXPECT_EQ(run.said, joined);
        // The other user's file: removed from the user's own folder, as it was in the sticky one.
        EXPECT_EQ(fs::exists(recovery()), c.sticky);
        if (c.sticky) {
            EXPECT_EQ(read(recovery()), bytes);
        }
        struct stat st {};
        ASSERT_EQ(stat((exe + "/recovery-2.relvyn-recover").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, other_user::NOBODY);
        EXPECT_EQ(load(exe + "/recovery-2.relvyn-recover").nodes, 4);
    }
}

// Another user's left file (root's) that the user nobody cannot copy into a file of the user's own: one
// kept private (mode 0600), in the user's own folder and in a folder where only a file's owner may remove
// it, whose "Load" says why it failed (with the system's reason, and where the file is on the disk), and
// one the user may read in a folder where the copy finds no room (a file size limit of 0), which loads
// where it is. Either is never this copy's recovery file: after the user's project opens, an autosave
// with nothing unsaved, an edit autosaved, a save, another autosave and a quit, it is there with its bytes
// and the next start offers it again. Only the file this copy made takes the edit and goes at the save.
TEST_F(Startup_Project, ALeftFileThatCouldNotBeCopiedOrLoadedStaysForTheNextStart) {
    if (!other_user::available()) GTEST_SKIP() << "becoming another user needs root";
    ASSERT_EQ(chmod(tmp.c_str(), 0755), 0);
    const std::string named = maps + "/named.relvyn";
    write_project(named, 2);
    const std::string error = "Failed to load file: Permission denied";
    const struct {
        const char* name;
        mode_t mode;
        bool sticky;
        bool no_room;  // for the copy
        std::string said;
    } cases[] = {
        {"unreadable, own folder", 0600, false, false,
         "Load recovery file?|Project Error|Failed to load the project|The project \"" + recovery() +
             "\" was unable to load.\n\nError: " + error + "|Failed to load project exe://recovery.relvyn-recover -- " +
             error + "|2"},
        {"unreadable, sticky folder", 0600, true, false,
         "Load recovery file?|Project Error|Failed to load the project|The project \"" + recovery() +
             "\" was unable to load.\n\nError: " + error + "|Failed to load project exe://recovery.relvyn-recover -- " +
             error + "|2"},
        {"readable, no room for the copy", 0644, false, true, "Load recovery file?|3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(exe);
        fs::create_directories(exe);
        const std::string bytes = write_project(recovery(), 3);
        ASSERT_EQ(chmod(recovery().c_str(), c.mode), 0);
        if (c.sticky) {
            ASSERT_EQ(chmod(exe.c_str(), 01777), 0);
        } else {
            ASSERT_EQ(chown(exe.c_str(), other_user::NOBODY, other_user::NOBODY), 0);
        }
        const other_user::Run run = other_user::run_as_nobody([&] {
            App& app = application();
            set_arguments({"relvyn", named});
            make_current(make_project(1));
            open_startup_project(app);
            std::string said = app.dialog.header;
            {
                std::optional<File_Size_Limit> full;
                if (c.no_room) full.emplace(0);
                load_recovery_file(nullptr, 0);
            }
            if (app.dialog.title == "Project Error") {
                said += "|" + app.dialog.title + "|" + app.dialog.header + "|" + app.dialog.text;
                for (const Log_Line& line : logged())
                    if (line.text.starts_with("Failed to load project")) said += "|" + line.text;
                app.dialog.callback(app.dialog.user_data, 0);  // "Okay": the named project opens
            }
            said += "|" + std::to_string(current_project()->graph->nodes.size());
            std::string after;
            const auto autosave = [&] {
                app.settings.recovery_autosave_interval = 5;
                recovery_autosave(app, current_project(), app.settings.last_autosave_time + 6);
            };
            autosave();
            edit(current_project());
            autosave();
            const i64 edited = i64(current_project()->graph->nodes.size());
            after += own_recovery_path(app) + "|" + std::to_string(load(exe + "/recovery-2.relvyn-recover").nodes == edited);
            after += "|" + std::to_string(save_project_internal(exe + "/saved.relvyn", true));
            autosave();
            release_recovery_files(app, true);  // a quit
            for (const Log_Line& line : logged())
                if (line.text.starts_with("Removed") || line.text.starts_with("Could not write")) after += "|" + line.text;
            // The next start.
            make_current(make_project(1));
            open_startup_project(app);
            after += "|" + app.dialog.header + "|" + std::to_string(app.recovery.offers.size());
            if (!app.recovery.offers.empty()) after += "|" + std::to_string(app.recovery.offers.front().slot.slot);
            release_recovery_files(app, false);
            return said + "#" + after;
        });
        ASSERT_TRUE(run.finished) << run.said;
        EXPECT_EQ(run.said, c.said + "#exe://recovery-2.relvyn-recover|1|1|Removed exe://recovery-2.relvyn-recover|"
                                     "Load recovery file?|1|0");
        EXPECT_EQ(read(recovery()), bytes);
        struct stat st {};
        ASSERT_EQ(stat(recovery().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_FALSE(fs::exists(exe + "/recovery-2.relvyn-recover"));
    }
}

// Where the program's folder shows no host files, its one recovery file is the copy's own. A left one
// whose "Load" fails is not: no autosave writes it and no save or quit removes it (this copy runs without
// a recovery file), and the next start offers it again.
TEST_F(Startup_Project, WithoutHostFilesALeftFileThatDoesNotLoadIsNeverWrittenOrRemoved) {
    App& app = application();
    qio::Context* ctx = &qio::global_context();
    const auto made_exe = std::find(made.begin(), made.end(), ctx->exe_mount);
    ASSERT_NE(made_exe, made.end());
    made.erase(made_exe);
    {
        std::lock_guard guard(ctx->mount_mutex);
        ASSERT_TRUE(qio::unmount_unlocked(ctx, ctx->exe_mount));
    }
    ctx->exe_mount = mount("exe", &qio::mem_operations, {});
    const std::string_view damaged = "left by a run that did not end";
    ASSERT_TRUE(qio::write_entire_file(RECOVERY_FILE_PATH, {reinterpret_cast<const u8*>(damaged.data()), damaged.size()}));
    const std::string named = maps + "/named.relvyn";
    write_project(named, 2);
    set_arguments({"relvyn", named});
    make_current(make_project(1));
    open_startup_project(app);
    ASSERT_TRUE(app.recovery.without_locks());
    ASSERT_EQ(app.dialog.header, "Load recovery file?");
    load_recovery_file(nullptr, 0);
    ASSERT_EQ(app.dialog.title, "Project Error");
    // A file no other program can see is named as the program names it.
    EXPECT_NE(app.dialog.text.find("\"exe://recovery.relvyn-recover\""), std::string::npos) << app.dialog.text;
    app.dialog.callback(app.dialog.user_data, 0);
    EXPECT_EQ(current_project()->path, named);
    EXPECT_EQ(own_recovery_path(app), "");

    app.settings.recovery_autosave_interval = 5;
    recovery_autosave(app, current_project(), app.settings.last_autosave_time + 6);
    edit(current_project());
    recovery_autosave(app, current_project(), app.settings.last_autosave_time + 6);
    EXPECT_TRUE(save_project_internal(named, true));
    release_recovery_files(app, true);
    const auto [bytes, read_ok] = qio::read_entire_file(RECOVERY_FILE_PATH, core::heap_allocator());
    ASSERT_TRUE(read_ok);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), damaged);
    core::mem_free(bytes.data(), core::heap_allocator());
    EXPECT_FALSE(logged_starting_with("Removed"));

    make_current(make_project(1));
    open_startup_project(app);
    EXPECT_EQ(app.dialog.header, "Load recovery file?");
    EXPECT_EQ(app.recovery.offers.size(), 1u);
    // "Discard" removes it, and the copy has its recovery file again.
    load_recovery_file(nullptr, 1);
    EXPECT_TRUE(was_logged("Removed exe://recovery.relvyn-recover"));
    EXPECT_FALSE(qio::read_entire_file(RECOVERY_FILE_PATH, core::heap_allocator()).ok);
    EXPECT_EQ(own_recovery_path(app), RECOVERY_FILE_PATH);
    release_recovery_files(app, false);
}

// Two copies offer the same left file when its lock cannot be used. The other copy answers first: with
// "Load" it takes the file into its own slot (and writes it again), and this copy's "Load" then says where
// the work went before the start goes on; with "Discard" the work is gone and the start goes on at once.
TEST_F(Startup_Project, AnOfferAnotherCopyTookIsSaidAndTheStartGoesOn) {
    App& app = application();
    write_project(maps + "/named.relvyn", 3);
    const Recovery_Record record{"alpha.relvyn", "00c0ffee00c0ffee"};
    for (i64 other_answer : {0, 1}) {
        SCOPED_TRACE(other_answer == 0 ? "the other copy loaded it" : "the other copy discarded it");
        write_recovery_file(recovery(), 2, record);
        fs::create_directory(recovery() + ".lock");
        // The other copy starts first, then waits for this one to have started too before it answers; it
        // runs until this copy has answered as well.
        int started[2], go[2], answered[2], end[2];
        ASSERT_EQ(pipe(started), 0);
        ASSERT_EQ(pipe(go), 0);
        ASSERT_EQ(pipe(answered), 0);
        ASSERT_EQ(pipe(end), 0);
        const pid_t other = fork();
        if (other == 0) {
            char c = 0;
            set_arguments({"relvyn"});
            make_current(make_project(1));
            open_startup_project(app);
            if (::write(started[1], "s", 1) != 1 || ::read(go[0], &c, 1) != 1) _exit(1);
            load_recovery_file(nullptr, other_answer);
            if (other_answer == 0) {
                edit(current_project());
                app.settings.recovery_autosave_interval = 5;
                recovery_autosave(app, current_project(), app.settings.last_autosave_time + 6);
            }
            if (::write(answered[1], "a", 1) != 1 || ::read(end[0], &c, 1) != 1) _exit(1);
            _exit(0);
        }
        ASSERT_GT(other, 0);
        char c = 0;
        ASSERT_EQ(::read(started[0], &c, 1), 1);
        set_arguments({"relvyn", maps + "/named.relvyn"});
        make_current(make_project(1));
        open_startup_project(app);
        ASSERT_TRUE(app.recovery_offer_open);
        EXPECT_EQ(::write(go[1], "g", 1), 1);
        ASSERT_EQ(::read(answered[0], &c, 1), 1);
        if (other_answer == 0) {
            // The other copy's own slot holds the work now, written again with what it records.
            EXPECT_FALSE(fs::exists(recovery()));
            EXPECT_EQ(load(exe + "/recovery-2.relvyn-recover").nodes, 3);
            EXPECT_EQ(left_file_facts(exe, 1).work, record.work);
        }

        load_recovery_file(nullptr, 0);
        if (other_answer == 0) {
            ASSERT_TRUE(app.dialog.open);
            EXPECT_EQ(app.dialog.title, "Recovery File");
            EXPECT_EQ(app.dialog.header, "That work was opened by another running copy of Relvyn");
            EXPECT_EQ(current_project()->graph->nodes.size(), 1u) << "the start went on before the notice was read";
            app.dialog.callback(app.dialog.user_data, 0);
        }
        EXPECT_FALSE(app.recovery_offer_open);
        EXPECT_EQ(current_project()->path, maps + "/named.relvyn");
        EXPECT_EQ(current_project()->graph->nodes.size(), 3u);

        EXPECT_EQ(::write(end[1], "e", 1), 1);
        int status = 0;
        waitpid(other, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        for (int* p : {started, go, answered, end}) {
            close(p[0]);
            close(p[1]);
        }
        release_recovery_files(app, false);
        for (u32 n = 0; n < 3; ++n) fs::remove_all(recovery_file_path(exe, n));
        fs::remove_all(recovery() + ".lock");
    }
}

TEST_F(Startup_Project, ConversionMarksGoodFilesReadOnlyAndCountsTheFailures) {
    const std::string good = maps + "/good.relvyn";
    const std::string broken = maps + "/broken.relvyn";
    const std::string missing = maps + "/missing.relvyn";
    const std::string locked_dir = tmp + "/locked";
    const std::string locked = locked_dir + "/locked.relvyn";
    write_project(good, 2);
    write(broken, "not a project");
    fs::create_directories(locked_dir);
    const std::string locked_bytes = write_project(locked, 3);
    const std::string broken_bytes = read(broken);

    logged().clear();
    test_support::Locked_Folder locking(locked_dir);  // the folder cannot be written
    ASSERT_TRUE(locking.ready()) << "the folder cannot be locked on this file system";
    const i64 failed = convert_projects_to_read_only(
        std::vector<std::string>{"relvyn", "--convert-to-read-only", good, missing, broken, locked});
    locking.unlock();

    EXPECT_EQ(failed, 3);
    EXPECT_EQ(load(good).nodes, 2);
    EXPECT_TRUE(load(good).read_only);
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(read(broken), broken_bytes);
    EXPECT_EQ(read(locked), locked_bytes);
    const std::vector<std::string> expected = {
        "Converting " + good + "..",
        "Sucessfully converted project (" + good + ")",
        "Converting " + missing + "..",
        "Failed to load project (" + missing + "): Failed to load file",
        "Converting " + broken + "..",
        "Failed to load project (" + broken + "): Bad project data (file doesn't start with Object)",
        "Converting " + locked + "..",
        "Failed to dump project (" + locked + ")",
    };
    std::vector<std::string> lines;
    for (const Log_Line& line : logged()) {
        const std::string& l = line.text;
        if (l.starts_with("Converting") || l.starts_with("Failed") || l.starts_with("Sucess")) lines.push_back(l);
    }
    EXPECT_EQ(lines, expected);
    // Why the write failed follows in a line of its own.
    EXPECT_TRUE(logged_starting_with("Could not save the project to '" + locked + "': "));

    // No files at all is no failure.
    EXPECT_EQ(convert_projects_to_read_only(std::vector<std::string>{"relvyn", "--convert-to-read-only"}), 0);
}

TEST_F(Startup_Project, TheUpdateAnswerStoresTheVersionAndUpdateStartsTheUpdaterAndQuits) {
    const std::string marker = tmp + "/updater-ran";
    const std::string updater = exe + "/relvyn-updater";
    write(updater, "#!/bin/sh\necho \"$#\" > '" + marker + "'\n");
    chmod(updater.c_str(), 0755);
    qui::sdl::Platform platform{};
    application().platform = &platform;

    application().settings.last_update_available_version = "0.0.1-old";
    run_updater(nullptr, 1);  // "Dismiss"
    EXPECT_EQ(application().settings.last_update_available_version, "0.1.3-alpha");
    EXPECT_FALSE(platform.quit);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(marker));

    application().settings.last_update_available_version.clear();
    run_updater(nullptr, 0);  // "Update"
    EXPECT_TRUE(platform.quit);
    EXPECT_EQ(application().settings.last_update_available_version, "0.1.3-alpha");
    for (int i = 0; i < 100 && read(marker).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(read(marker), "0\n");  // started without arguments
    application().platform = nullptr;
}

// An updater that cannot start (missing, or present but not executable) does not end the program: the
// failure is logged and the "Update Failed" dialog says so.
TEST_F(Startup_Project, AnUpdaterThatCannotStartKeepsTheProgramRunningAndSaysSo) {
    const std::string updater = exe + "/relvyn-updater";
    for (bool present : {false, true}) {
        SCOPED_TRACE(present ? "not executable" : "missing");
        fs::remove(updater);
        if (present) {
            write(updater, "#!/bin/sh\nexit 0\n");
            chmod(updater.c_str(), 0644);
        }
        qui::sdl::Platform platform{};
        application().platform = &platform;
        application().dialog.open = false;
        application().dialog.title.clear();
        run_updater(nullptr, 0);  // "Update"
        EXPECT_FALSE(platform.quit);
        EXPECT_EQ(application().dialog.title, "Update Failed");
        EXPECT_EQ(application().settings.last_update_available_version, "0.1.3-alpha");
        application().platform = nullptr;
    }
}

TEST(Hidden_Keys, FourSequencesOfTheirLengthsNoneTheTailOfAnother) {
    const usize lengths[] = {10, 11, 5, 11};
    for (usize i = 0; i < relvyn::HIDDEN_KEY_SEQUENCE_COUNT; ++i) {
        const auto a = relvyn::hidden_key_sequence(i);
        EXPECT_EQ(a.size(), lengths[i]) << i;
        for (usize j = 0; j < relvyn::HIDDEN_KEY_SEQUENCE_COUNT; ++j) {
            const auto b = relvyn::hidden_key_sequence(j);
            if (i == j || b.size() > a.size()) continue;
            EXPECT_FALSE(std::equal(b.begin(), b.end(), a.end() - b.size())) << j << " ends " << i;
        }
        // Typed twice in a row, a sequence matches the buffer's tail only at the end of each typing.
        std::vector<qui::Key> twice(a.begin(), a.end());
        twice.insert(twice.end(), a.begin(), a.end());
        for (usize end = a.size() + 1; end < twice.size(); ++end)
            EXPECT_FALSE(std::equal(a.begin(), a.end(), twice.begin() + (end - a.size()))) << i << " at " << end;
    }
}

TEST(Hidden_Keys, TypingASequenceRunsItsProcedureAndTypingItAgainRestoresTheFlag) {
    test_support::Ui_Harness ui;
    qui::Context& ctx = ui.ctx();
    relvyn::shell_ui_override() = &ctx;
    relvyn::App& app = relvyn::application();
    app.cheat_effect_enabled = app.input_feedback_enabled = app.software_cursor_enabled = false;
    relvyn::register_hidden_key_sequences(ctx);
    auto type = [&](usize i) {
        for (qui::Key k : relvyn::hidden_key_sequence(i)) qui::cheat_code_key_pressed(ctx, k);
    };
    bool* flags[] = {&app.cheat_effect_enabled, nullptr, &app.input_feedback_enabled, &app.software_cursor_enabled};
    for (usize i : {0u, 2u, 3u}) {
        type(i);
        for (usize j : {0u, 2u, 3u}) EXPECT_EQ(*flags[j], i == j) << i << " " << j;
        type(i);
        EXPECT_FALSE(*flags[i]) << i;
    }

    // The palette: (0, m, m / 3, alpha) for every colour, once and for all.
    ctx.style.colors[0] = {200, 100, 50, 255};
    ctx.style.colors[1] = {0, 0, 0, 128};
    ctx.style.colors[2] = {10, 250, 251, 7};
    const std::array<qui::Color, qui::color_id_count> before = ctx.style.colors;
    type(1);
    EXPECT_EQ(ctx.style.colors[0], (qui::Color{0, 200, 66, 255}));
    EXPECT_EQ(ctx.style.colors[1], (qui::Color{0, 0, 0, 128}));
    EXPECT_EQ(ctx.style.colors[2], (qui::Color{0, 251, 83, 7}));
    for (usize i = 0; i < before.size(); ++i) {
        const u8 m = std::max({before[i].r, before[i].g, before[i].b});
        EXPECT_EQ(ctx.style.colors[i], (qui::Color{0, m, u8(m / 3), before[i].a})) << i;
    }
    const std::array<qui::Color, qui::color_id_count> once = ctx.style.colors;
    type(1);
    EXPECT_EQ(ctx.style.colors, once);
    for (bool* f : flags) {
        if (f) {
            EXPECT_FALSE(*f);
        }
    }
    relvyn::shell_ui_override() = nullptr;
}

TEST(Hidden_Keys, TheInputShakeFadesWithin0_2SecondsAndAlternatesItsBar) {
    relvyn::Input_Shake shake;
    // Nothing pressed yet: nothing drawn.
    relvyn::Input_Shake_Frame f = relvyn::input_shake_frame(shake, false, false, 100, 1, {0, 0}, {0, 0, 0}, {50, 60});
    EXPECT_EQ(f.intensity, 0);
    EXPECT_EQ(f.size, 0);
    EXPECT_EQ(f.offset, (std::array<i32, 2>{0, 0}));

    const struct {
        bool mouse, key;
        f64 now, scale;
        std::array<f64, 2> u;
        std::array<u32, 3> v;
        f64 intensity;
        std::array<i32, 2> offset;
        i32 size;
        qui::Color color;
        bool horizontal, flash;
    } cases[] = {
        // A key press (count 1, odd: a vertical bar), the offsets' extremes, the colour's extremes.
        {false, true, 100, 1, {0, 0.5}, {0, 0xFFFFFF, 0x800000}, 1, {-8, 0}, 8, {55, 254, 155, 255}, false, false},
        // Halfway through, at UI scale 2.
        {false, false, 100.1, 2, {0.75, 0.25}, {0, 0, 0}, 0.5, {4, -4}, 8, {55, 55, 55, 255}, false, false},
        // A mouse press (count 2, even: a horizontal bar) flashes the window.
        {true, false, 101, 1, {0.999, 0}, {0, 0, 0}, 1, {7, -8}, 8, {55, 55, 55, 255}, true, true},
        // 0.2 s later it has settled.
        {false, false, 101.2, 1, {0, 0}, {0, 0, 0}, 0, {0, 0}, 0, {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        f = relvyn::input_shake_frame(shake, c.mouse, c.key, c.now, c.scale, c.u, c.v, {50, 60});
        EXPECT_NEAR(f.intensity, c.intensity, 1e-9);
        EXPECT_EQ(f.offset, c.offset);
        EXPECT_EQ(f.size, c.size);
        EXPECT_EQ(f.flash, c.flash);
        if (c.size == 0) continue;
        EXPECT_EQ(f.color, c.color);
        const qui::Rect expected = c.horizontal
                                       ? qui::Rect{50 - relvyn::INPUT_SHAKE_EXTENT / 2, 60 - c.size / 2,
                                                   relvyn::INPUT_SHAKE_EXTENT, c.size}
                                       : qui::Rect{50 - c.size / 2, 60 - relvyn::INPUT_SHAKE_EXTENT / 2, c.size,
                                                   relvyn::INPUT_SHAKE_EXTENT};
        EXPECT_EQ(f.bar, expected);
    }
}

}  // namespace
