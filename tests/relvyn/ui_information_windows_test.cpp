// The information windows on a headless UI: each opens through the open-window request at its default
// size (scales 1 and 1.5), a re-request centres it again and returns a resizable one to its default size,
// About's "Close" closes it; the texts: release notes in their four sections, licence notices of every
// library and font, and the notes' link commands, which let nothing quit or edit.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "qui/context.h"
#include "qui/formatted_text.h"
#include "qui/io.h"
#include "qui/style.h"
#include "relvyn/ui/information_windows.h"
#include "relvyn/ui/main.h"
#include "shell_fixture.h"
#include "support/ui_harness.h"

namespace {

using namespace relvyn;
using namespace shell_test;
using test_support::Ui_Harness;

class Information_Windows : public Shell_Fixture {
protected:
    static void frame(Ui_Harness& ui) {
        ui.raw_frame([](qui::Context& c) {
            handle_open_window_request(c, application().window_to_open);
            information_windows(c);
        });
        ui.advance(0.5);
    }
    static qui::Window* window(qui::Context& c, std::string_view title) {
        auto it = c.window_state.find(qui::get_id(c, title));
        return it == c.window_state.end() ? nullptr : it->second;
    }
    static void request(std::string_view title) { application().window_to_open = std::string(title); }
};

TEST_F(Information_Windows, EachOpensOnRequestAtItsDefaultSizeAndAReRequestRestoresAndCentres) {
    for (f64 scale : {1.0, 1.5}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        Ui_Harness ui({1700, 1000});
        qui::set_ui_scale(ui.ctx(), scale);
        qui::Context& c = ui.ctx();
        frame(ui);
        for (std::string_view title : {LICENSES_WINDOW, RELEASE_NOTES_WINDOW, PROJECT_NOTES_WINDOW, ABOUT_WINDOW}) {
            qui::Window* w = window(c, title);
            EXPECT_TRUE(w == nullptr || !w->open) << title << " opened by itself";
        }
        struct Case {
            std::string_view title;
            i32 w, h;  // 0: fitted to the content
        };
        const i32 s700 = i32(qui::round_half_away(700 * scale)), s600 = i32(qui::round_half_away(600 * scale));
        const i32 s550 = i32(qui::round_half_away(550 * scale));
        for (Case k : {Case{LICENSES_WINDOW, s700, s600}, Case{PROJECT_NOTES_WINDOW, s550, s550},
                       Case{RELEASE_NOTES_WINDOW, 0, 0}, Case{ABOUT_WINDOW, 0, 0}}) {
            SCOPED_TRACE(k.title);
            request(k.title);
            frame(ui);
            frame(ui);
            qui::Window* w = window(c, k.title);
            ASSERT_NE(w, nullptr);
            EXPECT_TRUE(w->open);
            if (k.w > 0) {
                EXPECT_EQ(w->rect.w, k.w);
                EXPECT_EQ(w->rect.h, k.h);
            } else {
                // Fitted: at least the release notes' 600-unit column, or About's 350 + 80 heading row.
                EXPECT_GE(w->rect.w, i32(qui::round_half_away((k.title == ABOUT_WINDOW ? 430 : 663) * scale)));
                EXPECT_GT(w->rect.h, 0);
            }
            // Moved and, when resizable, resized by the user: a second request centres it again at its
            // default size.
            const qui::Rect first = w->rect;
            w->rect.x = 3;
            w->rect.y = 5;
            if (k.w > 0) w->rect.w = w->rect.h = 300;
            request(k.title);
            frame(ui);
            frame(ui);
            EXPECT_TRUE(w->open);
            EXPECT_EQ(w->rect.x, first.x);
            EXPECT_EQ(w->rect.y, first.y);
            EXPECT_EQ(w->rect.w, first.w);
            EXPECT_EQ(w->rect.h, first.h);
        }
    }
}

TEST_F(Information_Windows, AboutsCloseButtonClosesIt) {
    Ui_Harness ui({1280, 800});
    qui::Context& c = ui.ctx();
    request(ABOUT_WINDOW);
    frame(ui);
    frame(ui);
    qui::Window* w = window(c, ABOUT_WINDOW);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->open);
    // The pointer walks the screen from the bottom right until a widget is hovered that closes the window
    // when pressed: only "Close" does (the window has no other control in its lower half).
    bool clicked = false;
    for (i32 y = 796; y > 400 && !clicked; y -= 4) {
        for (i32 x = 1276; x > 0 && !clicked; x -= 6) {
            ui.move(x, y);
            frame(ui);
            if (c.hover_id == 0) continue;
            ui.press();
            frame(ui);
            ui.release();
            frame(ui);
            clicked = !w->open;
        }
    }
    EXPECT_TRUE(clicked) << "no widget of the window closed it";
    request(ABOUT_WINDOW);
    frame(ui);
    frame(ui);
    EXPECT_TRUE(w->open);
}

TEST_F(Information_Windows, ReleaseNotesHaveFourSectionsNewestFirstAndNoLinks) {
    const std::string_view notes = release_notes_text();
    std::vector<std::string_view> versions;
    usize start = 0;
    while (start < notes.size()) {
        usize end = notes.find('\n', start);
        if (end == std::string_view::npos) end = notes.size();
        const std::string_view line = notes.substr(start, end - start);
        if (line.starts_with("# ")) versions.push_back(line.substr(2));
        EXPECT_EQ(qui::classify_markdown_line(line) == qui::Markdown_Line::Link, false) << line;
        start = end + 1;
    }
    const std::vector<std::string_view> want = {"0.1.3-alpha", "0.1.2-alpha", "0.1.1-alpha", "0.1.0-alpha"};
    EXPECT_EQ(versions, want);
    EXPECT_EQ(versions.front(), status_bar_version());
    EXPECT_EQ(notes.find("://"), std::string_view::npos);
}

TEST_F(Information_Windows, LicenceNoticesNameEveryLibraryAndFont) {
    const std::string_view text = licence_notices_text();
    for (std::string_view name : {"SDL2\n", "FreeType\n", "stb\n", "libcurl\n", "OpenEXR\n", "RtMidi\n", "ALSA library\n",
                                  "c-blosc\n", "LZ4\n", "Zstandard\n", "zlib\n", "libxml2\n", "xxHash\n", "fmt\n",
                                  "libepoxy\n", "ICU\n", "Roboto (", "Roboto Mono ("}) {
        EXPECT_NE(text.find(name), std::string_view::npos) << name;
    }
    EXPECT_NE(text.find("Apache License"), std::string_view::npos);
    EXPECT_NE(text.find("SIL Open Font License"), std::string_view::npos);
}

TEST_F(Information_Windows, NotesLinksMayOpenWindowsButNeverQuitOrEdit) {
    const qui::Link_Commands allowed = qui::Link_Commands::only(project_notes_link_commands());
    for (std::string_view ok : {"open-preferences", "open-project-settings", "show-onboarding", "toggle-fullscreen-graph"})
        EXPECT_TRUE(allowed.allows(ok)) << ok;
    for (std::string_view no : {"quit", "force-quit", "project-new", "project-open", "project-save", "undo", "delete",
                                "paste", "cut", "toggle-debug", ""})
        EXPECT_FALSE(allowed.allows(no)) << no;
}

}  // namespace
