// The Project Settings window driven frame by frame with synthetic input: tags, the read-only copy,
// the favourite buttons, Randomize, the notes, and the CSV export of changed parameters (read back by
// Python's csv module).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "graph/graph.h"
#include "qse/qse.h"
#include "qui/shortcuts.h"
#include "project_settings_fixture.h"

namespace {

using namespace project_settings_test;

class Project_Settings : public Project_Settings_Fixture {
protected:
    u64 new_tag_box() { return address_id(&project_settings_new_tag_text()); }

    // Types the text into the new-tag box (focusing it first when it is not) and presses Enter.
    void enter_tag(std::string_view text) {
        if (ctx().active_id != new_tag_box()) {
            ASSERT_TRUE(click(new_tag_box()));
        }
        ASSERT_EQ(ctx().active_id, new_tag_box());
        if (!text.empty()) {
            ui->type(text);
            frame();
        }
        ui->key_press(qui::Key::Return);
        frame();
        ui->key_release(qui::Key::Return);
        frame();
    }
};

TEST_F(Project_Settings, TypedTagsAreNormalisedMovedLastAndTheBoxStaysFocused) {
    Project* p = make_current(make_project());
    p->tags = {"alpine", "my--tag", "river"};
    frame();

    enter_tag(" my  #tag");
    EXPECT_EQ(p->tags, (std::vector<std::string>{"alpine", "river", "my--tag"}));
    EXPECT_TRUE(project_settings_new_tag_text().empty());
    EXPECT_EQ(ctx().active_id, new_tag_box());

    // Typed again at once (the box kept the focus): still one, and last.
    enter_tag("#alpine");
    EXPECT_EQ(p->tags, (std::vector<std::string>{"river", "my--tag", "alpine"}));

    // Enter on an empty box adds an empty tag, whose button shows only the "#".
    enter_tag("");
    EXPECT_EQ(p->tags, (std::vector<std::string>{"river", "my--tag", "alpine", ""}));
    EXPECT_TRUE(point_at(panel_id("#")));
    EXPECT_TRUE(ui->assertions.empty()) << ui->assertions[0];
}

TEST_F(Project_Settings, ClickingATagRemovesExactlyThatTag) {
    const struct {
        std::vector<std::string> tags;
        std::string clicked;
        std::vector<std::string> left;
    } cases[] = {
        {{"a", "b", "c"}, "b", {"a", "c"}},
        {{"a", "b", "c"}, "a", {"b", "c"}},
        {{"a", "b", "c"}, "c", {"a", "b"}},
        {{"only"}, "only", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clicked);
        Project* p = make_current(make_project());
        p->tags = c.tags;
        project_settings_new_tag_text() = "draft";
        ASSERT_TRUE(click(panel_id("#" + c.clicked)));
        EXPECT_EQ(p->tags, c.left);
        // The text being typed is not touched by a removal.
        EXPECT_EQ(project_settings_new_tag_text(), "draft");
    }
}

}  // namespace
