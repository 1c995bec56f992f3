// The frame's project commands, performed as shortcuts on a UI context: new, save, save as, increment
// and save, open, on clean, dirty, read-only and unsaved projects, one command per frame in their
// order; a name chosen without ".relvyn" saved as a project file by every way of saving that asks for
// a name, and the question before such a save replaces an existing file. File dialogs are answered by
// the shell fixture's stand-in `zenity`.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "qui/shortcuts.h"
#include "relvyn/app/steps.h"
#include "shell_fixture.h"
#include "support/ui_harness.h"

namespace {

using namespace shell_test;

class Project_Commands : public Shell_Fixture {
protected:
    void SetUp() override {
        Shell_Fixture::SetUp();
        shell_ui_override() = &ui.ctx();
    }

    // One frame in which the commands are performed, then the project commands step.
    void perform(std::initializer_list<const char*> names) {
        ui.raw_frame([&](qui::Context& ctx) {
            for (const char* name : names) qui::perform_shortcut(ctx, name);
            project_commands(ctx);
        });
    }

    // The dialog the step queued.
    struct Expected_Dialog {
        std::string title, header, text, icon;
        std::vector<std::string> buttons;
        Dialog_Callback callback;
    };
    static void expect_dialog(const Expected_Dialog& e) {
        const Dialog_State& d = application().dialog;
        EXPECT_TRUE(d.open);
        EXPECT_EQ(d.title, e.title);
        EXPECT_EQ(d.header, e.header);
        EXPECT_EQ(d.text, e.text);
        EXPECT_EQ(d.icon, e.icon);
        EXPECT_EQ(d.buttons, e.buttons);
        EXPECT_EQ(d.callback, e.callback);
    }

    bool save_dialog_asked() const {
        for (const auto& call : dialog_calls())
            if (std::find(call.begin(), call.end(), "--save") != call.end()) return true;
        return false;
    }

    test_support::Ui_Harness ui;
};

TEST_F(Project_Commands, NewAndOpenOnADirtyProjectGoThroughTheUnsavedChangesPrompt) {
    Project* p = make_current(make_project(1));
    p->path = maps + "/scene.relvyn";
    edit(p);
    perform({"project-save"});
    ASSERT_TRUE(fs::exists(p->path));
    ASSERT_FALSE(project_is_dirty(p));
    // Undo back past the save, then a new edit: the project differs from its file again.
    const f64 t = p->last_commit_time + 1;
    handle_project_undo_redo(p, 0, t, true, false);
    edit(p);
    ASSERT_TRUE(project_is_dirty(p));

    const struct {
        const char* command;
        void (*continuation)();
    } cases[] = {
        {"project-new", &new_default_project_callback},
        {"project-open", &open_project_dialog_callback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        application().dialog = Dialog_State();
        application().pending_action = nullptr;
        tools.clear_calls("zenity");
        perform({c.command});
        EXPECT_EQ(current_project(), p) << "nothing is replaced before the answer";
        expect_dialog({"Save Project", "The current project has unsaved changes.", "", "popup_warning",
                       {"Save", "Cancel", "Don't Save"}, &unsaved_changes_callback});
        EXPECT_EQ(application().pending_action, c.continuation);
        EXPECT_TRUE(dialog_calls().empty()) << "no file dialog before the answer";
    }

    // Clean: "project-new" replaces the project at once, "project-open" asks for the file.
    application().dialog = Dialog_State();
    project_mark_saved(p);
    perform({"project-new"});
    EXPECT_NE(current_project(), p);
    EXPECT_FALSE(application().dialog.open);
    const std::string other = maps + "/other.relvyn";
    write_project(other, 4);
    dialog_answers(other);
    tools.clear_calls("zenity");
    perform({"project-open"});
    EXPECT_EQ(dialog_calls().size(), 1u);
    EXPECT_EQ(current_project()->path, other);
    EXPECT_EQ(current_project()->graph->nodes.size(), 4u);
}

TEST_F(Project_Commands, SaveWritesToThePathAsksForOneOrRefusesAReadOnlyProject) {
    const struct {
        const char* name;
        bool has_path;
        bool read_only;
    } cases[] = {
        {"own path", true, false},
        {"never saved", false, false},
        {"read-only", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Project* p = make_current(make_project(2));
        edit(p);
        const std::string own = maps + "/" + c.name + ".relvyn";
        const std::string chosen = maps + "/chosen " + c.name + ".relvyn";
        if (c.has_path) p->path = own;
        p->settings.read_only = c.read_only;
        application().dialog = Dialog_State();
        tools.clear_calls("zenity");
        dialog_answers(chosen);

        perform({"project-save"});
        if (c.read_only) {
            expect_dialog({"Save Project", "This project was set to read-only to prevent accidental overwrite",
                           "Click \"Save Copy\" below to make a copy of the project which can be saved to normally",
                           "popup_file_warning", {"Save Copy", "Dismiss"}, &save_project_as_command});
            EXPECT_FALSE(fs::exists(own));
            EXPECT_TRUE(project_is_dirty(p));
            EXPECT_TRUE(dialog_calls().empty());
            continue;
        }
        EXPECT_FALSE(application().dialog.open);
        EXPECT_EQ(save_dialog_asked(), !c.has_path);
        const std::string written = c.has_path ? own : chosen;
        EXPECT_EQ(load(written).nodes, 3);
        EXPECT_EQ(p->path, written);
        EXPECT_FALSE(project_is_dirty(p));
    }
}

TEST_F(Project_Commands, SaveAsAndIncrementAndSave) {
    Project* p = make_current(make_project(1));
    p->path = maps + "/scene.relvyn";
    ASSERT_TRUE(dump_project(p, maps + "/scene_2.relvyn"));  // taken

    // Increment and save: the next free name becomes the project's path.
    perform({"project-increment-and-save"});
    EXPECT_FALSE(save_dialog_asked());
    EXPECT_EQ(p->path, maps + "/scene_3.relvyn");
    EXPECT_EQ(load(maps + "/scene_3.relvyn").nodes, 1);
    perform({"project-increment-and-save"});
    EXPECT_EQ(p->path, maps + "/scene_4.relvyn");
    EXPECT_EQ(load(maps + "/scene_4.relvyn").nodes, 1);

    // Save as: always the dialog, its choice the new path.
    dialog_answers(maps + "/elsewhere.relvyn");
    perform({"project-save-as"});
    EXPECT_TRUE(save_dialog_asked());
    EXPECT_EQ(p->path, maps + "/elsewhere.relvyn");

    // Increment and save on a project never saved: the save dialog.
    p = make_current(make_project(2));
    tools.clear_calls("zenity");
    dialog_answers(maps + "/first.relvyn");
    perform({"project-increment-and-save"});
    EXPECT_TRUE(save_dialog_asked());
    EXPECT_EQ(p->path, maps + "/first.relvyn");
    EXPECT_EQ(load(maps + "/first.relvyn").nodes, 2);
}

TEST_F(Project_Commands, OnlyTheFirstPerformedCommandRunsInAFrame) {
    // Commands the frame did not ask about stay performed for a few frames (the toolkit's rule); each
    // case starts from none.
    auto next_case = [&] {
        ui.ctx().io.shortcuts.performed.clear();
        tools.clear_calls("zenity");
        fs::remove_all(maps);
        fs::create_directories(maps);
        Project* p = make_current(make_project(1));
        p->path = maps + "/scene.relvyn";
        return p;
    };
    dialog_answers(maps + "/chosen.relvyn");

    // All five: only "project-new".
    Project* p = next_case();
    perform({"project-open", "project-increment-and-save", "project-save-as", "project-save", "project-new"});
    EXPECT_NE(current_project(), p);
    EXPECT_TRUE(fs::is_empty(maps));
    EXPECT_TRUE(dialog_calls().empty());

    // Save before save as, increment and open: the file at the path, no dialog.
    p = next_case();
    perform({"project-open", "project-increment-and-save", "project-save-as", "project-save"});
    EXPECT_TRUE(fs::exists(maps + "/scene.relvyn"));
    EXPECT_FALSE(fs::exists(maps + "/scene_2.relvyn"));
    EXPECT_TRUE(dialog_calls().empty());
    EXPECT_EQ(current_project(), p);

    // Save as before increment and open.
    p = next_case();
    perform({"project-open", "project-increment-and-save", "project-save-as"});
    EXPECT_EQ(dialog_calls().size(), 1u);
    EXPECT_TRUE(save_dialog_asked());
    EXPECT_EQ(p->path, maps + "/chosen.relvyn");
    EXPECT_FALSE(fs::exists(maps + "/scene_2.relvyn"));

    // Increment before open.
    p = next_case();
    perform({"project-open", "project-increment-and-save"});
    EXPECT_TRUE(fs::exists(maps + "/scene_2.relvyn"));
    EXPECT_TRUE(dialog_calls().empty());
    EXPECT_EQ(current_project(), p);

    // No command: nothing.
    p = next_case();
    perform({});
    EXPECT_EQ(current_project(), p);
    EXPECT_TRUE(fs::is_empty(maps));
    EXPECT_TRUE(dialog_calls().empty());
}

// The ways of saving that ask for a file name, each on the kind of project it asks on: "Save" and
// "Increment and Save" on a project never saved, "Save As" and the read-only copy (saved as the Project
// Settings window's button saves it) on one with a file of its own; the unsaved-changes prompt's "Save".
struct Save_Way {
    const char* name;
    bool untitled;
    bool copy;  // the read-only copy: the project keeps its path, its state and the recent list
    std::function<void()> act;
};

class Saving_By_Name : public Project_Commands {
protected:
    std::vector<Save_Way> ways() {
        return {
            {"save", true, false, [this] { perform({"project-save"}); }},
            {"save as", false, false, [this] { perform({"project-save-as"}); }},
            {"increment and save", true, false, [this] { perform({"project-increment-and-save"}); }},
            {"read-only copy", false, true, [] { save_project_as_dialog(true, false); }},
            {"save in the unsaved-changes prompt", true, false,
             [] {
                 show_unsaved_changes_prompt(counting_action);
                 application().dialog.open = false;
                 unsaved_changes_callback(nullptr, 0);
             }},
        };
    }
    // A dirty project of three nodes, current, with its own file or none.
    Project* start(const Save_Way& way) {
        fs::remove_all(maps);
        fs::create_directories(maps);
        Project* p = make_current(make_project(2));
        edit(p);
        if (!way.untitled) p->path = own();
        application().dialog = Dialog_State();
        application().settings.recent_projects.clear();
        action_runs = 0;
        tools.clear_calls("zenity");
        return p;
    }
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(maps)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // The file of a project that has one (not in `maps`, whose files each case lists).
    std::string own() const { return tmp + "/own.relvyn"; }

    static inline int action_runs = 0;
    static void counting_action() { ++action_runs; }
};

// "thermal" typed in the save dialog is saved as "thermal.relvyn", whichever way asked for it; a file
// named as typed is not touched. A name that ends with ".relvyn" is kept, and an existing file of that
// name is replaced without a second question (the dialog asked).
TEST_F(Saving_By_Name, ANameWithoutTheExtensionIsSavedAsAProjectFile) {
    const struct {
        const char* typed;
        const char* written;
    } names[] = {
        {"thermal", "thermal.relvyn"},
        {"thermal.v2", "thermal.v2.relvyn"},
        {"island.relvyn", "island.relvyn"},
    };
    for (const Save_Way& way : ways()) {
        for (const auto& n : names) {
            SCOPED_TRACE(std::string(way.name) + ": " + n.typed);
            Project* p = start(way);
            write(maps + "/thermal", "not a project");
            write_project(maps + "/island.relvyn", 5);
            const std::string written = maps + "/" + n.written;
            dialog_answers(maps + "/" + n.typed);

            way.act();
            EXPECT_TRUE(save_dialog_asked());
            EXPECT_FALSE(application().dialog.open) << application().dialog.header;
            EXPECT_EQ(load(written).nodes, 3);
            EXPECT_EQ(load(written).read_only, way.copy);
            EXPECT_TRUE(read(maps + "/thermal") == "not a project") << "the file named as typed was written";
            std::vector<std::string> expected{"island.relvyn", "thermal", n.written};
            std::sort(expected.begin(), expected.end());
            expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
            EXPECT_EQ(files(), expected);
            EXPECT_EQ(p->path, way.copy ? own() : written);
            EXPECT_EQ(project_is_dirty(p), way.copy);
            EXPECT_EQ(application().settings.recent_projects,
                      way.copy ? std::vector<std::string>{} : std::vector<std::string>{written});
            EXPECT_EQ(action_runs, way.name == std::string("save in the unsaved-changes prompt") ? 1 : 0);
        }
    }
}

// When the name with the extension added is an existing file, the program asks before replacing it:
// "Cancel" leaves the file and the project as they were (and the pending action of the unsaved-changes
// prompt does not run); "Replace" writes the file as the save would have, then runs it.
TEST_F(Saving_By_Name, AnExistingFileOfTheAddedExtensionIsReplacedOnlyWhenTheAnswerSaysSo) {
    const std::string target = maps + "/thermal.relvyn";
    for (const Save_Way& way : ways()) {
        for (const i64 button : {1, 0}) {
            const bool replace = button == 0;
            SCOPED_TRACE(std::string(way.name) + (replace ? ": replace" : ": cancel"));
            Project* p = start(way);
            const std::string before = write_project(target, 5);
            dialog_answers(maps + "/thermal");

            way.act();
            expect_dialog({"Save Project", "A file named \"thermal.relvyn\" already exists. Do you want to replace it?",
                           "The file already exists in \"" + maps + "\". Replacing it will overwrite its contents.",
                           "popup_file_warning", {"Replace", "Cancel"}, &replace_file_callback});
            EXPECT_TRUE(read(target) == before) << "written before the answer";
            EXPECT_TRUE(project_is_dirty(p));
            EXPECT_EQ(action_runs, 0);

            Dialog_State& d = application().dialog;
            d.open = false;
            d.callback(d.user_data, button);
            EXPECT_FALSE(d.open);
            const bool made_current = replace && !way.copy;
            if (replace) {
                EXPECT_EQ(load(target).nodes, 3);
                EXPECT_EQ(load(target).read_only, way.copy);
            } else {
                EXPECT_TRUE(read(target) == before) << "replaced after \"Cancel\"";
            }
            EXPECT_EQ(files(), std::vector<std::string>{"thermal.relvyn"});
            EXPECT_EQ(project_is_dirty(p), !made_current);
            EXPECT_EQ(p->path, made_current ? target : way.untitled ? "" : own());
            EXPECT_EQ(application().settings.recent_projects.size(), made_current ? 1u : 0u);
            EXPECT_EQ(action_runs, way.name == std::string("save in the unsaved-changes prompt") && replace ? 1 : 0);
        }
    }
}

}  // namespace
