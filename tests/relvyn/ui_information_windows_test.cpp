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
#include "relvyn/ui/windows/information_windows.h"
#include "qui/icons.h"
#include "qui/renderer/draw_list.h"
#include "relvyn/ui/main.h"
#include "relvyn/ui/windows/project_settings.h"
#include "project_settings_fixture.h"
#include "shell_fixture.h"
#include "support/draw_list_decoder.h"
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
                                  "libepoxy\n", "ICU\n", "stb_image 2.27 (", "Roboto (", "Roboto Mono ("}) {
        EXPECT_NE(text.find(name), std::string_view::npos) << name;
    }
    // The program's copy of stb_image.h carries its own licence, which is listed with it.
    const usize copy = text.find("stb_image 2.27 (");
    EXPECT_NE(text.find("ALTERNATIVE A - MIT License\nCopyright (c) 2017 Sean Barrett", copy), std::string_view::npos);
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

// The Project Settings window and the information windows on one headless UI, drawn in the main
// window's order: the open-window request, Project Settings, then the four.
class Project_Notes_Window : public project_settings_test::Project_Settings_Fixture {
protected:
    void both_frame() {
        ui->raw_frame([](qui::Context& c) {
            handle_open_window_request(c, application().window_to_open);
            ui_project_settings(c);
            information_windows(c);
        });
        ui->advance(0.5);
    }
    void notes_frame() {
        ui->raw_frame([](qui::Context& c) {
            handle_open_window_request(c, application().window_to_open);
            information_windows(c);
        });
        ui->advance(0.5);
    }
    qui::Window* notes_window() {
        auto it = ctx().window_state.find(qui::get_id(ctx(), PROJECT_NOTES_WINDOW));
        return it == ctx().window_state.end() ? nullptr : it->second;
    }
    // The glyphs the last frame drew in the notes window's body (below its title bar).
    usize notes_glyphs() {
        const qui::Window* w = notes_window();
        if (!w || !w->open) return 0;
        const i32 body_top = w->rect.y + ctx().style.size(qui::Size_Id::Title_Height);
        usize n = 0;
        for (const auto& p : ui->decode().primitives)
            if (p.kind == qui::renderer::Prim_Kind::Rect_Textured && p.texture != u32(qui::Texture_Id::Icons) &&
                p.z_index == w->z_index && p.y >= f32(body_top) && p.x >= f32(w->rect.x) && p.x < f32(w->rect.x + w->rect.w))
                ++n;
        return n;
    }
    // Moves the pointer over the notes' first lines until a link is hovered (its underline drawn in the
    // accent colour); the point, or {-1, -1}.
    qui::Int2 point_at_link() {
        const qui::Window* w = notes_window();
        if (!w) return {-1, -1};
        const qui::Color accent = ctx().style.color(qui::Color_Id::Accent);
        const i32 top = w->rect.y + ctx().style.size(qui::Size_Id::Title_Height);
        for (i32 y = top; y < top + 80; y += 3)
            for (i32 x = w->rect.x + 4; x < w->rect.x + 120; x += 8) {
                ui->move(x, y);
                notes_frame();
                if (ctx().hover_id == 0) continue;
                for (const auto& p : ui->decode().primitives)
                    if (p.kind == qui::renderer::Prim_Kind::Rect && p.color == accent && p.z_index == w->z_index) return {x, y};
            }
        return {-1, -1};
    }
};

TEST_F(Project_Notes_Window, NotesTypedInProjectSettingsShowInTheSameFrame) {
    Project* p = make_current(make_project());
    select_section("Notes");
    ASSERT_TRUE(click(address_id(&p->settings.notes_text)));
    application().window_to_open = std::string(PROJECT_NOTES_WINDOW);
    both_frame();
    both_frame();
    ASSERT_NE(notes_window(), nullptr);
    ASSERT_TRUE(notes_window()->open);
    ASSERT_EQ(ctx().active_id, address_id(&p->settings.notes_text)) << "the notes box keeps the keyboard";
    const usize empty = notes_glyphs();

    // Each frame's typing reaches the notes window in that frame, not the next.
    ui->type("Ridge");
    both_frame();
    EXPECT_EQ(p->settings.notes_text, "Ridge");
    EXPECT_EQ(notes_glyphs(), empty + 5);
    ui->key_press(qui::Key::Return);
    both_frame();
    ui->key_release(qui::Key::Return);
    ui->type("alps");
    both_frame();
    EXPECT_EQ(p->settings.notes_text, "Ridge\nalps");
    EXPECT_EQ(notes_glyphs(), empty + 9);

    // Notes changed on the project record itself, in the frame, before the windows draw.
    ui->raw_frame([&](qui::Context& c) {
        p->settings.notes_text = "Dunes";
        ui_project_settings(c);
        information_windows(c);
    });
    EXPECT_EQ(notes_glyphs(), empty + 5);
}

TEST_F(Project_Notes_Window, ProjectLinksOpenOnlyAnExistingRegularFile) {
    const std::string other = maps + "/other.relvyn";
    write_project(other, 3);
    struct Case {
        const char* name;
        std::string target;
        bool opens;
    };
    const std::vector<Case> cases = {
        {"a missing file", maps + "/missing.relvyn", false},
        {"a folder", maps, false},
        {"a project file", other, true},
    };
    qui::Int2 first_point{-1, -1};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Project* p = make_current(make_project());
        // The same label for every target: the link lies in the same place each time.
        p->settings.notes_text = "project://" + k.target + "##The other project";
        application().window_to_open = std::string(PROJECT_NOTES_WINDOW);
        notes_frame();
        notes_frame();
        const qui::Int2 at = point_at_link();
        ASSERT_GE(at[0], 0) << "no link hovered";
        if (first_point[0] < 0) first_point = at;
        EXPECT_EQ(at, first_point);
        ui->press();
        notes_frame();
        ui->release();
        notes_frame();
        EXPECT_FALSE(application().dialog.open) << application().dialog.title;
        if (k.opens) {
            ASSERT_NE(current_project(), p);
            EXPECT_EQ(current_project()->path, other);
            EXPECT_EQ(current_project()->graph->nodes.size(), 3u);
        } else {
            EXPECT_EQ(current_project(), p);
            EXPECT_TRUE(p->path.empty());
        }
        ui->move(0, 0);
        notes_frame();
    }
}

}  // namespace
