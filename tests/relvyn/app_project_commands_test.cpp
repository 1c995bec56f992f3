// The frame's project commands, performed as shortcuts on a UI context: new, save, save as, increment
// and save, open, on clean, dirty, read-only and unsaved projects, one command per frame in their
// order. File dialogs are answered by the shell fixture's stand-in `zenity`.
#include <gtest/gtest.h>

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

}  // namespace
