// The project shell's procedures in-process: saving (to its own path, as a copy, through the save
// dialog, failing), opening (from a path, through the open dialog, failing), the unsaved-changes and
// read-only prompts with each button, and `open_project` on clean and dirty projects. File dialogs are
// answered by a stand-in `zenity`.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "qse/transform/transform.h"
#include "qui/shortcuts.h"
#include "relvyn/app/shell_paths.h"
#include "shell_fixture.h"
#include "support/locked_folder.h"
#include "support/odd_files.h"
#include "support/ui_harness.h"

namespace {

using namespace shell_test;

// Counts the runs of the pending action.
int action_runs = 0;
void counting_action() { ++action_runs; }

namespace tr = qse::transform;

// The project file of `p` with its pairs in another order (keys may come in any order) and `drop` left
// out: its one tag, `marker`, is the document's last text, so that the tag can grow without moving
// anything a later String_Ref points at.
std::vector<u8> document_ending_with_tag(Project* p, std::string_view drop = {}) {
    qse::Writer in = qse::make_writer(core::heap_allocator());
    serialize_project(&in, p);
    const core::Allocator a = core::context().temp_allocator;
    qse::Reader r = qse::memory_reader(qse::writer_bytes(&in));
    tr::Node root = tr::to_node(&r, a, qse::read_value(&r));
    tr::Node reordered = root;
    reordered.pairs = {};
    std::vector<tr::Pair> pairs;
    for (const tr::Pair& pair : root.pairs)
        if (pair.key.value.as_string() != "tags" && pair.key.value.as_string() != drop) pairs.push_back(pair);
    for (const tr::Pair& pair : root.pairs)
        if (pair.key.value.as_string() == "tags") pairs.push_back(pair);
    reordered.pairs.data = pairs.data();
    reordered.pairs.count = reordered.pairs.capacity = i64(pairs.size());
    qse::Writer out = qse::make_writer(core::heap_allocator());
    tr::write_node(&out, reordered);
    std::vector<u8> bytes(qse::writer_bytes(&out).begin(), qse::writer_bytes(&out).end());
    qse::destroy_writer(&out);
    tr::free_node(&root, a);
    qse::destroy_writer(&in);
    return bytes;
}

// Writes `document` (from `document_ending_with_tag`) as a file of `size` bytes: its tag `marker` made
// long enough, of zero bytes, which stay a hole in the file (a quarter of a GiB costs nothing on the disk).
void write_project_of_size(const std::string& path, const std::vector<u8>& document, std::string_view marker, u64 size) {
    const auto at = std::search(document.begin(), document.end(), marker.begin(), marker.end());
    ASSERT_NE(at, document.end());
    const usize start = usize(at - document.begin());
    // The tag's String (tag byte, length, text), then the End of the tags and of the document.
    ASSERT_GE(start, 5u);
    ASSERT_EQ(document[start - 5], 0x0E);
    ASSERT_EQ(std::vector<u8>(document.end() - 2, document.end()), (std::vector<u8>{0x12, 0x12}));
    ASSERT_EQ(start + marker.size() + 2, document.size());
    const u64 tag_length = size - (document.size() - marker.size());
    std::vector<u8> head(document.begin(), document.begin() + i64(start) - 4);
    for (int k = 0; k < 4; ++k) head.push_back(u8(tag_length >> (8 * k)));
    const u8 tail[2] = {0x12, 0x12};
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, head.data(), head.size()), ssize_t(head.size()));
    EXPECT_EQ(::pwrite(fd, tail, 2, off_t(head.size() + tag_length)), 2);
    ::close(fd);
    ASSERT_EQ(fs::file_size(path), size);
}

struct File_Version {
    ino_t inode = 0;
    off_t size = 0;
    blkcnt_t blocks = 0;
    timespec mtime{};
};
File_Version file_version(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return {st.st_ino, st.st_size, st.st_blocks, st.st_mtim};
}

class Shell_Procedures : public Shell_Fixture {
protected:
    void SetUp() override {
        Shell_Fixture::SetUp();
        action_runs = 0;
    }
};

TEST_F(Shell_Procedures, SavingMakesTheProjectCleanAndRecordsItsPathAndFolder) {
    Project* p = make_current(make_project(2));
    edit(p);
    ASSERT_TRUE(project_is_dirty(p));
    const std::string target = maps + "/island.relvyn";

    // Without `make_current` the file is written and nothing else changes.
    const std::string copy = maps + "/copy.relvyn";
    EXPECT_TRUE(save_project_internal(copy, false));
    EXPECT_EQ(load(copy).nodes, 3);
    EXPECT_TRUE(project_is_dirty(p));
    EXPECT_TRUE(p->path.empty());
    EXPECT_TRUE(application().settings.recent_projects.empty());

    EXPECT_TRUE(save_project_internal(target, true));
    EXPECT_FALSE(project_is_dirty(p));
    EXPECT_EQ(p->path, target);
    EXPECT_EQ(load(target).nodes, 3);
    const Application_Settings& s = application().settings;
    ASSERT_FALSE(s.recent_projects.empty());
    EXPECT_EQ(s.recent_projects.back(), target);
    EXPECT_EQ(s.last_directories[usize(Last_Directory_Type::Project)], maps);
    EXPECT_FALSE(application().dialog.open);
}

// The message says why after its own text, and the log says it too: a folder that is gone, and a folder
// in which no file may be made (the file there keeps its bytes).
TEST_F(Shell_Procedures, AFailedSaveShowsTheErrorWithItsReasonAndLeavesTheProjectAsItWas) {
    const std::string closed = tmp + "/closed";
    fs::create_directories(closed);
    const std::string old_bytes = write_project(closed + "/kept.relvyn", 1);
    struct Case {
        std::string target, reason;
    };
    const Case cases[] = {
        {tmp + "/no-such-folder/lost.relvyn", "resolving the path failed: the folder no longer exists"},
        {closed + "/kept.relvyn", "creating the temporary file failed: permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        Project* p = make_current(make_project());
        edit(p);
        p->path = maps + "/kept.relvyn";
        application().dialog = Dialog_State();
        logged().clear();
        test_support::Locked_Folder locked(closed);
        ASSERT_TRUE(locked.ready()) << "the folder cannot be locked on this file system";

        EXPECT_FALSE(save_project_internal(c.target, true));
        EXPECT_TRUE(project_is_dirty(p));
        EXPECT_EQ(p->path, maps + "/kept.relvyn");
        EXPECT_TRUE(application().settings.recent_projects.empty());
        const Dialog_State& d = application().dialog;
        EXPECT_TRUE(d.open);
        EXPECT_EQ(d.title, "Could not save project");
        EXPECT_EQ(d.header, "Could not save project");
        EXPECT_EQ(d.text, "The project was unable to save to '" + c.target + "'\n\nError: " + c.reason);
        EXPECT_EQ(d.icon, "popup_error");
        EXPECT_EQ(d.buttons, std::vector<std::string>{"Okay"});
        auto logged_reason = [&] {
            for (const Log_Line& line : logged())
                if (line.level == core::Error && line.text == "Could not save the project to '" + c.target + "': " + c.reason)
                    return true;
            return false;
        };
        EXPECT_TRUE(logged_reason());

        // Without `make_current` a failure shows nothing, and is logged all the same.
        application().dialog = Dialog_State();
        logged().clear();
        EXPECT_FALSE(save_project_internal(c.target, false));
        EXPECT_FALSE(application().dialog.open);
        EXPECT_TRUE(logged_reason());
    }
    EXPECT_FALSE(fs::exists(tmp + "/no-such-folder"));
    EXPECT_EQ(read(closed + "/kept.relvyn"), old_bytes);
    EXPECT_EQ(std::distance(fs::directory_iterator(closed), fs::directory_iterator()), 1);
}

// Every project the shell saves opens again. One of 256 MiB - 30 bytes as this version writes it opens,
// is saved at the same size and opens again. One that an earlier version wrote (without the format
// version, which a save adds) at 256 MiB - 10 bytes opens, but its save would pass the bound that an open
// reads: it is refused with its reason, on screen as any failed save, and the file stays as it was.
TEST_F(Shell_Procedures, EveryProjectTheShellSavesOpensAgain) {
    const std::string marker = "\x01tag that grows\x01";
    Project* model = make_project(2);
    model->tags.push_back(marker);
    const std::vector<u8> own = document_ending_with_tag(model);
    const std::vector<u8> earlier = document_ending_with_tag(model, "project_version");
    delete_project(model);
    const u64 growth = own.size() - earlier.size();
    const struct Case {
        const char* name;
        const std::vector<u8>& document;
        u64 size;
        bool saved;
    } cases[] = {
        {"this version's file", own, MAX_PROJECT_FILE_SIZE - 30, true},
        {"an earlier version's file", earlier, MAX_PROJECT_FILE_SIZE - 10, false},
    };
    ASSERT_GT(MAX_PROJECT_FILE_SIZE - 10 + growth, MAX_PROJECT_FILE_SIZE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = maps + "/large.relvyn";
        write_project_of_size(path, c.document, marker, c.size);
        make_current(make_project());
        ASSERT_TRUE(open_project_internal(path));
        Project* p = current_project();
        ASSERT_EQ(p->tags.size(), 1u);
        const usize tag_length = p->tags[0].size();
        const File_Version before = file_version(path);
        application().dialog = Dialog_State();
        logged().clear();

        EXPECT_EQ(save_project_internal(path, true), c.saved);
        EXPECT_FALSE(project_is_dirty(p));
        const File_Version after = file_version(path);
        if (c.saved) {
            EXPECT_FALSE(application().dialog.open);
            EXPECT_EQ(after.size, off_t(c.size));
        } else {
            const std::string reason = fmt::format(
                "the project would take {} bytes, more than the 256 MiB a project file may hold", c.size + growth);
            const Dialog_State& d = application().dialog;
            EXPECT_TRUE(d.open);
            EXPECT_EQ(d.title, "Could not save project");
            EXPECT_EQ(d.text, "The project was unable to save to '" + path + "'\n\nError: " + reason);
            EXPECT_TRUE(was_logged("Could not save the project to '" + path + "': " + reason));
            // Not a byte written: the same file, its hole still a hole.
            EXPECT_EQ(after.inode, before.inode);
            EXPECT_EQ(after.size, before.size);
            EXPECT_EQ(after.blocks, before.blocks);
            EXPECT_EQ(after.mtime.tv_sec, before.mtime.tv_sec);
            EXPECT_EQ(after.mtime.tv_nsec, before.mtime.tv_nsec);
            EXPECT_EQ(std::distance(fs::directory_iterator(maps), fs::directory_iterator()), 1) << "a temporary file was left";
        }

        make_current(make_project());
        ASSERT_TRUE(open_project_internal(path)) << application().dialog.text;
        ASSERT_EQ(current_project()->tags.size(), 1u);
        EXPECT_EQ(current_project()->tags[0].size(), tag_length);
        EXPECT_EQ(current_project()->graph->nodes.size(), 2u);
        make_current(make_project());
        fs::remove(path);
    }
}

// Save As through the dialog: the copy's read-only setting, what the project keeps, the dialog's start.
// A save over the project's own file after another program (another copy) saved it asks first: "Replace"
// writes it, "Save As" asks for another name, "Cancel" writes nothing; the continuation of a save that
// waits for the answer runs once the file is written. A file this copy wrote itself, or one that is gone,
// is saved without a question.
TEST_F(Shell_Procedures, SavingOverAFileAnotherProgramChangedAsksFirst) {
    const std::string scene = maps + "/scene.relvyn";
    const std::string elsewhere = maps + "/elsewhere.relvyn";
    enum class Answer { Replace, Save_As, Cancel };
    const struct {
        Answer answer;
        i64 scene_nodes;  // in the project's file afterwards
        bool clean;
        int action_runs;
    } cases[] = {
        {Answer::Replace, 4, true, 1},
        {Answer::Save_As, 7, true, 1},
        {Answer::Cancel, 7, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.answer));
        action_runs = 0;
        write_project(scene, 2);
        ASSERT_TRUE(open_project_internal(scene));
        Project* p = current_project();
        edit(p);
        edit(p);
        // Another copy saves the same project meanwhile.
        const std::string theirs = write_project(scene, 7);

        dialog_answers(elsewhere);
        application().pending_action = counting_action;
        unsaved_changes_callback(nullptr, 0);  // "Save", e.g. before a quit
        EXPECT_EQ(read(scene), theirs);
        EXPECT_EQ(action_runs, 0);
        const Dialog_State& d = application().dialog;
        EXPECT_EQ(d.title, "Save Project");
        EXPECT_EQ(d.header, "\"scene.relvyn\" was changed by another program.");
        EXPECT_EQ(d.icon, "popup_file_warning");
        EXPECT_EQ(d.buttons, (std::vector<std::string>{"Replace", "Save As", "Cancel"}));
        EXPECT_EQ(d.callback, &changed_file_callback);
        d.callback(d.user_data, i64(c.answer));

        EXPECT_EQ(load(scene).nodes, c.scene_nodes);
        EXPECT_EQ(!project_is_dirty(p), c.clean);
        EXPECT_EQ(action_runs, c.action_runs);
        EXPECT_EQ(p->path, c.answer == Answer::Save_As ? elsewhere : scene);
        if (c.answer == Answer::Save_As) {
            EXPECT_EQ(load(elsewhere).nodes, 4);
        }
        if (c.answer == Answer::Replace) {
            // Written by this copy: the next save asks nothing.
            edit(p);
            EXPECT_TRUE(save_project_internal(scene, true));
            EXPECT_EQ(load(scene).nodes, 5);
            // Nor does one over a file that is gone.
            edit(p);
            fs::remove(scene);
            EXPECT_TRUE(save_project_internal(scene, true));
            EXPECT_EQ(load(scene).nodes, 6);
        }
        fs::remove(elsewhere);
    }
}

TEST_F(Shell_Procedures, SaveAsWritesTheChosenFileAndLeavesReadOnlyAsTheCopyRequires) {
    const struct {
        const char* name;
        bool project_read_only;
        bool read_only_copy;
        bool make_current;
        bool file_read_only;       // of the written file
        bool project_after;        // the project's read_only afterwards
        bool becomes_current;      // path, clean state and recent list follow the file
    } cases[] = {
        {"save as", false, false, true, false, false, true},
        {"read-only copy of a writable project", false, true, false, true, false, false},
        {"read-only copy of a read-only project", true, true, false, true, true, false},
        {"writable copy of a read-only project made current", true, false, true, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Project* p = make_current(make_project());
        p->path = maps + "/own.relvyn";
        p->settings.read_only = c.project_read_only;
        edit(p);
        application().settings.recent_projects.clear();
        const std::string target = maps + "/" + std::string(c.name) + ".relvyn";
        dialog_answers(target);
        tools.clear_calls("zenity");

        EXPECT_TRUE(save_project_as_dialog(c.read_only_copy, c.make_current));
        EXPECT_EQ(load(target).nodes, 2);
        EXPECT_EQ(load(target).read_only, c.file_read_only);
        EXPECT_EQ(p->settings.read_only, c.project_after);
        EXPECT_EQ(p->path, c.becomes_current ? target : maps + "/own.relvyn");
        EXPECT_EQ(project_is_dirty(p), !c.becomes_current);
        EXPECT_EQ(application().settings.recent_projects.size(), c.becomes_current ? 1u : 0u);

        // The dialog starts at the project's file, with the title and the one filter.
        const auto calls = dialog_calls();
        ASSERT_EQ(calls.size(), 1u);
        const std::vector<std::string>& args = calls[0];
        auto has = [&](const std::string& a) { return std::find(args.begin(), args.end(), a) != args.end(); };
        EXPECT_TRUE(has("--save"));
        EXPECT_TRUE(has("--title=Save Project File"));
        EXPECT_TRUE(has("--file-filter=Project Files (*.relvyn)|*.relvyn"));
        bool starts_at_own = false;
        for (const std::string& a : args) starts_at_own |= a.starts_with("--filename=") && a.ends_with("own.relvyn");
        EXPECT_TRUE(starts_at_own);
    }
}

TEST_F(Shell_Procedures, ACancelledSaveDialogWritesNothingAndKeepsReadOnly) {
    for (bool read_only : {false, true}) {
        Project* p = make_current(make_project());
        p->settings.read_only = read_only;
        edit(p);
        dialog_answers("");
        EXPECT_FALSE(save_project_as_dialog(false, true));
        EXPECT_EQ(p->settings.read_only, read_only);
        EXPECT_TRUE(project_is_dirty(p));
        EXPECT_TRUE(p->path.empty());
        EXPECT_TRUE(fs::is_empty(maps));
    }
    // A project never saved starts the dialog in the last project folder ("exe://" when none).
    const auto calls = dialog_calls();
    ASSERT_FALSE(calls.empty());
    bool starts_in_exe = false;
    for (const std::string& a : calls.back()) starts_in_exe |= a.starts_with("--filename=" + exe);
    EXPECT_TRUE(starts_in_exe);
}

TEST_F(Shell_Procedures, OpeningMakesTheFileCurrentWithItsAbsolutePath) {
    const std::string path = maps + "/island.relvyn";
    write_project(path, 4);
    Project* before = make_current(make_project());
    application().show_home_screen = true;

    // Opened through a mount path: the project keeps the host path.
    fs::copy_file(path, exe + "/island.relvyn");
    EXPECT_TRUE(open_project_internal("exe://island.relvyn"));
    Project* p = current_project();
    ASSERT_NE(p, before);
    EXPECT_EQ(p->graph->nodes.size(), 4u);
    EXPECT_EQ(p->path, exe + "/island.relvyn");
    EXPECT_FALSE(project_is_dirty(p));
    EXPECT_FALSE(application().show_home_screen);  // on_project_loaded ran
    EXPECT_EQ(application().settings.recent_projects, std::vector<std::string>{exe + "/island.relvyn"});
    EXPECT_EQ(application().settings.last_directories[usize(Last_Directory_Type::Project)], "exe://.");

    EXPECT_TRUE(open_project_internal(path));
    EXPECT_EQ(current_project()->path, path);
    EXPECT_EQ(application().settings.recent_projects.back(), path);
    EXPECT_EQ(application().settings.last_directories[usize(Last_Directory_Type::Project)], maps);
}

TEST_F(Shell_Procedures, AFailedOpenKeepsTheCurrentProjectItsHistoryAndItsState) {
    write(maps + "/broken.relvyn", "not a project");
    // Refused at once, as the missing file is: an open for reading would wait for a writer.
    const std::string fifo = maps + "/pipe.relvyn";
    ASSERT_TRUE(test_support::make_odd_file(test_support::Odd_Kind::Fifo, fifo));
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {maps + "/missing.relvyn", "Failed to load file"},
        {maps + "/broken.relvyn", "Bad project data (file doesn't start with Object)"},
        {fifo, "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Project* p = make_current(make_project());
        p->path = maps + "/current.relvyn";
        edit(p);
        const usize history = p->undo.entries.size();
        const usize nodes = p->graph->nodes.size();
        application().show_home_screen = true;
        application().settings.recent_projects = {"/somewhere/else.relvyn"};
        logged().clear();

        test_support::Fifo_Release release({fifo}, 20);
        EXPECT_FALSE(open_project_internal(c.path));
        EXPECT_FALSE(release.stop()) << "the open waited on the file";
        EXPECT_EQ(current_project(), p);
        EXPECT_EQ(p->path, maps + "/current.relvyn");
        EXPECT_EQ(p->graph->nodes.size(), nodes);
        EXPECT_EQ(p->undo.entries.size(), history);
        EXPECT_TRUE(project_is_dirty(p));
        EXPECT_TRUE(application().show_home_screen);
        EXPECT_EQ(application().settings.recent_projects, std::vector<std::string>{"/somewhere/else.relvyn"});
        EXPECT_TRUE(was_logged("Failed to load project " + c.path + " -- " + c.error));
        const Dialog_State& d = application().dialog;
        EXPECT_EQ(d.title, "Project Error");
        EXPECT_EQ(d.header, "Failed to load the project");
        EXPECT_EQ(d.text, "The project \"" + c.path + "\" was unable to load.\n\nError: " + c.error);
        EXPECT_EQ(d.icon, "popup_error");
        EXPECT_EQ(d.buttons, std::vector<std::string>{"Okay"});
    }
}

TEST_F(Shell_Procedures, ThePromptsHaveTheirTextsAndButtons) {
    show_unsaved_changes_prompt(counting_action);
    const Dialog_State& d = application().dialog;
    EXPECT_TRUE(d.open);
    EXPECT_EQ(d.title, "Save Project");
    EXPECT_EQ(d.header, "The current project has unsaved changes.");
    EXPECT_EQ(d.text, "");
    EXPECT_EQ(d.icon, "popup_warning");
    EXPECT_EQ(d.buttons, (std::vector<std::string>{"Save", "Cancel", "Don't Save"}));
    EXPECT_EQ(d.callback, &unsaved_changes_callback);
    EXPECT_EQ(application().pending_action, &counting_action);
    EXPECT_EQ(action_runs, 0);

    show_read_only_prompt();
    EXPECT_EQ(d.title, "Save Project");
    EXPECT_EQ(d.header, "This project was set to read-only to prevent accidental overwrite");
    EXPECT_EQ(d.text, "Click \"Save Copy\" below to make a copy of the project which can be saved to normally");
    EXPECT_EQ(d.icon, "popup_file_warning");
    EXPECT_EQ(d.buttons, (std::vector<std::string>{"Save Copy", "Dismiss"}));
    EXPECT_EQ(d.callback, &save_project_as_command);
}

// Each button of the unsaved-changes prompt on each kind of project: whether the pending action runs,
// what was written and what is shown next.
TEST_F(Shell_Procedures, ThePendingActionRunsOnlyAfterASuccessfulSaveOrDontSave) {
    enum class Kind { Saved_Before, Never_Saved, Never_Saved_Cancelled, Read_Only, Folder_Missing };
    const struct {
        const char* name;
        Kind kind;
        i64 button;
        int runs;
        bool clean_after;
        const char* dialog_after;  // title of the dialog shown, "" for none
    } cases[] = {
        {"save to its path", Kind::Saved_Before, 0, 1, true, ""},
        {"save through the dialog", Kind::Never_Saved, 0, 1, true, ""},
        {"save dialog cancelled", Kind::Never_Saved_Cancelled, 0, 0, false, ""},
        {"read-only project", Kind::Read_Only, 0, 0, false, "Save Project"},
        {"failing save", Kind::Folder_Missing, 0, 0, false, "Could not save project"},
        {"cancel", Kind::Saved_Before, 1, 0, false, ""},
        {"don't save", Kind::Saved_Before, 2, 1, false, ""},
        {"don't save a read-only project", Kind::Read_Only, 2, 1, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(maps);
        fs::create_directories(maps);
        Project* p = make_current(make_project());
        edit(p);
        if (c.kind == Kind::Saved_Before || c.kind == Kind::Read_Only) p->path = maps + "/own.relvyn";
        if (c.kind == Kind::Folder_Missing) p->path = tmp + "/gone/own.relvyn";
        p->settings.read_only = c.kind == Kind::Read_Only;
        dialog_answers(c.kind == Kind::Never_Saved ? maps + "/chosen.relvyn" : "");
        action_runs = 0;

        show_unsaved_changes_prompt(counting_action);
        application().dialog.open = false;
        unsaved_changes_callback(nullptr, c.button);

        EXPECT_EQ(action_runs, c.runs);
        EXPECT_EQ(!project_is_dirty(p), c.clean_after);
        const Dialog_State& d = application().dialog;
        EXPECT_EQ(d.open ? d.title : std::string(), c.dialog_after);
        const bool wrote = c.clean_after;
        EXPECT_EQ(!fs::is_empty(maps), wrote);
        if (c.kind == Kind::Read_Only && c.button == 0) {
            EXPECT_EQ(d.callback, &save_project_as_command);
        }
    }
}

// With "null" as the active provider every action that asks for a file says why nothing opens, in a
// popup titled like the dialog it wanted and in the log, and changes nothing; the pending action of the
// unsaved-changes prompt does not run.
TEST_F(Shell_Procedures, WithoutAFileDialogEveryActionThatAsksForAFileSaysSoAndChangesNothing) {
    qio::Context* files = &qio::global_context();
    files->dialog_unavailable = report_no_file_dialog;
    qio::select_dialog_provider(files, "null");
    const usize tool_runs = dialog_calls().size();  // the registration's "--version"
    const struct {
        const char* name;
        void (*act)();
        const char* title;
        bool dirty;  // a clean project opens the dialog at once, a dirty one asks first
    } cases[] = {
        {"save as", [] { EXPECT_FALSE(save_project_as_dialog(false, true)); }, "Save Project File", true},
        {"save in the unsaved-changes prompt",
         [] {
             show_unsaved_changes_prompt(counting_action);
             application().dialog.open = false;
             unsaved_changes_callback(nullptr, 0);
         },
         "Save Project File", true},
        {"open", [] { open_project(""); }, "Open Relvyn Project", false},
        {"open after don't save",
         [] {
             open_project("");
             application().dialog.open = false;
             unsaved_changes_callback(nullptr, 2);
         },
         "Open Relvyn Project", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Project* p = make_current(make_project());
        if (c.dirty) edit(p);
        action_runs = 0;
        logged().clear();
        reset_application();
        c.act();

        const Dialog_State& d = application().dialog;
        EXPECT_TRUE(d.open);
        EXPECT_EQ(d.title, c.title);
        EXPECT_EQ(d.header, NO_FILE_DIALOG_TEXT);
        EXPECT_EQ(d.icon, "popup_warning");
        EXPECT_EQ(d.buttons, (std::vector<std::string>{"Okay"}));
        bool warned = false;
        for (const Log_Line& l : logged())
            warned |= l.level == core::Warning && l.text.find(NO_FILE_DIALOG_TEXT) != std::string::npos;
        EXPECT_TRUE(warned) << "the message is not in the log";
        EXPECT_EQ(action_runs, 0);
        EXPECT_EQ(current_project(), p);
        EXPECT_EQ(project_is_dirty(p), c.dirty);
        EXPECT_TRUE(p->path.empty());
        EXPECT_TRUE(fs::is_empty(maps));
    }
    EXPECT_EQ(dialog_calls().size(), tool_runs) << "a dialog tool was started";
    files->dialog_unavailable = nullptr;
}

TEST_F(Shell_Procedures, SaveCopyPerformsSaveAsAndDismissDoesNothing) {
    test_support::Ui_Harness ui;
    shell_ui_override() = &ui.ctx();
    for (i64 button : {0, 1}) {
        bool performed = false;
        ui.raw_frame([&](qui::Context& ctx) {
            save_project_as_command(nullptr, button);
            performed = qui::was_command_performed(ctx, "project-save-as");
        });
        EXPECT_EQ(performed, button == 0) << button;
    }
}

TEST_F(Shell_Procedures, OpenProjectAsksFirstWhenTheProjectIsDirty) {
    const std::string a = maps + "/a.relvyn";
    write_project(a, 3);
    const struct {
        const char* name;
        std::string path;  // empty: the open dialog asks
        bool dirty;
        void (*continuation)();
    } cases[] = {
        {"clean, named", a, false, nullptr},
        {"clean, from the dialog", "", false, nullptr},
        {"dirty, named", a, true, &open_pending_project_callback},
        {"dirty, from the dialog", "", true, &open_project_dialog_callback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Project* p = make_current(make_project());
        if (c.dirty) edit(p);
        application().dialog = Dialog_State();
        application().pending_action = nullptr;
        dialog_answers(a);
        tools.clear_calls("zenity");

        open_project(c.path);
        if (!c.path.empty()) {
            EXPECT_EQ(application().pending_open_path, c.path);
        }
        if (!c.dirty) {
            EXPECT_NE(current_project(), p);
            EXPECT_EQ(current_project()->path, a);
            EXPECT_EQ(dialog_calls().size(), c.path.empty() ? 1u : 0u);
            continue;
        }
        // Dirty: nothing is opened until the prompt is answered; "Don't Save" then opens the project.
        EXPECT_EQ(current_project(), p);
        EXPECT_TRUE(dialog_calls().empty());
        EXPECT_EQ(application().dialog.header, "The current project has unsaved changes.");
        EXPECT_EQ(application().pending_action, c.continuation);
        unsaved_changes_callback(nullptr, 2);
        EXPECT_NE(current_project(), p);
        EXPECT_EQ(current_project()->path, a);
        EXPECT_EQ(current_project()->graph->nodes.size(), 3u);
    }
    // The open dialog's title and filter.
    make_current(make_project());
    tools.clear_calls("zenity");
    dialog_answers("");
    open_project("");
    const auto calls = dialog_calls();
    ASSERT_EQ(calls.size(), 1u);
    const std::vector<std::string>& args = calls[0];
    EXPECT_NE(std::find(args.begin(), args.end(), "--title=Open Relvyn Project"), args.end());
    EXPECT_NE(std::find(args.begin(), args.end(), "--file-filter=Project Files (*.relvyn)|*.relvyn"), args.end());
    EXPECT_EQ(std::find(args.begin(), args.end(), "--save"), args.end());
}

TEST_F(Shell_Procedures, NewProjectContinuationReplacesTheProject) {
    Project* p = make_current(make_project(5));
    edit(p);
    show_unsaved_changes_prompt(new_default_project_callback);
    unsaved_changes_callback(nullptr, 2);
    ASSERT_NE(current_project(), p);
    EXPECT_FALSE(project_is_dirty(current_project()));
    EXPECT_TRUE(current_project()->path.empty());
}

}  // namespace
