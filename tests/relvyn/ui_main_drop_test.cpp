// Files dropped on the main window: paths ending in exactly ".relvyn" open as projects, in list order, the
// last one staying open; every other path is ignored without a message.
#include <gtest/gtest.h>

#include "relvyn/ui/main.h"
#include "shell_fixture.h"
#include "support/ui_harness.h"

namespace {

using namespace shell_test;

class Main_Window_Drop : public Shell_Fixture {
protected:
    Main_Window_Slots saved_slots;
    void SetUp() override {
        Shell_Fixture::SetUp();
        saved_slots = main_window_slots();
        main_window_slots() = Main_Window_Slots{};
        init_default_panel_layout();
    }
    void TearDown() override {
        main_window_slots() = saved_slots;
        application().panel_tree = Panel_Tree();
        application().status_items.items.clear();
        application().tour_rects.rects.clear();
        Shell_Fixture::TearDown();
    }
};

TEST_F(Main_Window_Drop, ProjectFilesOpenInOrderOthersAreIgnored) {
    const std::string a = maps + "/a.relvyn", b = maps + "/b.relvyn", c = maps + "/c.relvyn";
    write_project(a, 1);
    write_project(b, 2);
    write_project(c, 3);
    write(maps + "/upper.RELVYN", read(a));
    write(maps + "/mixed.Relvyn", read(a));
    write(maps + "/other.relvyn.bak", read(a));
    make_current(make_project());

    struct Case {
        std::string path;
        bool opened;
    };
    const Case table[] = {
        {a, true},
        {maps + "/upper.RELVYN", false},
        {maps + "/mixed.Relvyn", false},
        {b, true},
        {maps + "/other.relvyn.bak", false},
        {".relvy", false},
        {"relvyn", false},
        {c, true},
    };
    test_support::Ui_Harness ui({1280, 720});
    for (const Case& k : table) ui.drop(k.path);
    ui.raw_frame([](qui::Context& ctx) { ui_main(ctx); });

    // Each project opened in turn joined the recent projects; the last one is open.
    ASSERT_NE(current_project(), nullptr);
    EXPECT_EQ(current_project()->path, c);
    std::vector<std::string> opened;
    for (const Case& k : table)
        if (k.opened) opened.push_back(k.path);
    std::vector<std::string> recent = application().settings.recent_projects;
    std::vector<std::string> seen;
    for (const std::string& p : recent)
        if (std::find(opened.begin(), opened.end(), p) != opened.end()) seen.push_back(p);
    EXPECT_EQ(seen.size(), 3u);
    for (const std::string& p : recent) EXPECT_TRUE(p.ends_with(".relvyn")) << p;
    EXPECT_EQ(current_project()->graph->nodes.size(), 3u);
    EXPECT_TRUE(application().dialog.header.empty());  // nothing reported for the ignored paths

    // The list is the frame's: the next frame opens nothing again.
    Project* open = current_project();
    ui.raw_frame([](qui::Context& ctx) { ui_main(ctx); });
    EXPECT_EQ(current_project(), open);
}

}  // namespace
