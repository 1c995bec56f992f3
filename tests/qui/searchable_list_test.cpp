// The searchable list window driven through the headless harness: opening (search box focused, first row
// highlighted), filtering, the arrow keys with wrapping, Return and clicks, Escape, the detail column, and
// scrolling the highlighted row into view.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qui/searchable_list.h"
#include "qui/window.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using renderer::Prim_Kind;
using test_support::Decoded_Primitive;
using test_support::Ui_Harness;

constexpr std::string_view title = "Command Palette";

struct Palette {
    Ui_Harness& ui;
    std::vector<Searchable_Item> items;
    Searchable_List_Result result;
    bool open_request = false;

    explicit Palette(Ui_Harness& u) : ui(u) {
        static const char* const labels[] = {"Open Project", "Save Project", "Export Heightmap", "Undo", "Preferences"};
        static const char* const details[] = {"", "Ctrl+S", "", "Ctrl+Z", ""};
        for (int i = 0; i < 5; ++i) items.push_back({labels[i], details[i], reinterpret_cast<void*>(uintptr_t(i + 1))});
        // A window shown in the context's very first frame has no earlier frame to start a showing from.
        ui.frame([](Context&) {});
    }

    void frame() {
        ui.advance(1.0 / 60);
        ui.frame([&](Context& c) {
            if (open_request) {
                get_window(c, title)->open = true;
                open_request = false;
            }
            result = searchable_list_window_body(c, title, items);
        });
    }
    // Opens the window and lets the first 0.1 s pass.
    void open() {
        open_request = true;
        frame();
        ui.advance(0.2);
        frame();
    }

    // The retained pieces, looked up under the ids the window forms them with.
    u64 window_id() { return ui.id(title); }
    Window* window() {
        auto it = ui.ctx().window_state.find(window_id());
        return it == ui.ctx().window_state.end() ? nullptr : it->second;
    }
    u64 items_id() {
        Context& c = ui.ctx();
        push_id_raw(c, ui.id(title));
        const u64 id = get_id(c, "#items");
        pop_id(c);
        return id;
    }
    Searchable_List_State& state() { return *get_state_object_by_id<Searchable_List_State>(ui.ctx(), items_id()).first; }
    Panel& panel() { return *get_panel_by_id(ui.ctx(), items_id()); }
    u64 search_id() {
        Context& c = ui.ctx();
        const Searchable_List_State* address = &state();
        push_id_raw(c, ui.id(title));
        const u64 id = get_id_bytes(c, &address, sizeof address);
        pop_id(c);
        return id;
    }

    // The highlighted row's fill (a `Selected` rect) of the last frame, with the panel's clip rect.
    std::vector<Decoded_Primitive> highlight() {
        std::vector<Decoded_Primitive> out;
        const auto f = ui.decode();
        EXPECT_TRUE(f.errors.empty()) << f.errors[0];
        for (const auto& p : f.primitives)
            if (p.kind == Prim_Kind::Rect && p.color == ui.ctx().style.color(Color_Id::Selected)) out.push_back(p);
        return out;
    }
    void type(std::string_view text) {
        ui.type(text);
        frame();
    }
    void key(Key k) {
        ui.tap(k);
        frame();
    }
};

TEST(Searchable_List, ClosedDrawsNothingAndOpeningFocusesTheSearchAndHighlightsTheTop) {
    Ui_Harness ui;
    Palette p(ui);
    p.frame();
    EXPECT_FALSE(p.result.picked);
    EXPECT_EQ(p.window(), nullptr);  // never opened: no window is made
    EXPECT_TRUE(p.highlight().empty());

    p.state().selected_index = 3;  // left over from an earlier opening
    p.open_request = true;
    p.frame();
    EXPECT_EQ(p.state().selected_index, 0);
    EXPECT_EQ(ui.ctx().active_id, p.search_id());
    // 600 x 500, centred in the 800 x 600 window, modal and a popup.
    EXPECT_EQ(p.window()->rect, (Rect{100, 50, 600, 500}));
    EXPECT_TRUE(p.window()->popup);
    ui.advance(0.2);
    p.frame();
    EXPECT_EQ(ui.ctx().active_id, p.search_id());
    EXPECT_EQ(ui.ctx().text_edit_state.id, p.search_id());
    const auto h = p.highlight();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].h, 34.0f);

    // At scale 1.5 the window is 900 x 750 and centred again every frame.
    set_ui_scale(ui.ctx(), 1.5);
    ui.ctx().io.window_size = {1000, 800};
    p.frame();
    EXPECT_EQ(p.window()->rect, (Rect{50, 25, 900, 750}));
}

TEST(Searchable_List, TypingFiltersAndResetsTheHighlight) {
    Ui_Harness ui;
    Palette p(ui);
    p.open();
    p.key(Key::Down);
    p.key(Key::Down);
    EXPECT_EQ(p.state().selected_index, 2);
    p.type("heigh");
    EXPECT_EQ(p.state().search, "heigh");
    EXPECT_EQ(p.state().selected_index, 0);
    p.key(Key::Return);
    ASSERT_TRUE(p.result.picked);
    EXPECT_EQ(p.result.item.label, "Export Heightmap");
    EXPECT_EQ(p.result.item.data, reinterpret_cast<void*>(uintptr_t(3)));
    EXPECT_FALSE(p.window()->open);
    p.frame();
    EXPECT_FALSE(p.result.picked);

    // The search text is kept: the next opening lists the filtered rows from the top.
    p.open();
    EXPECT_EQ(p.state().search, "heigh");
    EXPECT_EQ(p.state().selected_index, 0);
    p.key(Key::Down);  // one match: Down wraps onto it
    EXPECT_EQ(p.state().selected_index, 0);
}

TEST(Searchable_List, ArrowKeysWrapAndTakeEffectNextFrame) {
    Ui_Harness ui;
    Palette p(ui);
    p.open();
    const f32 top = p.highlight().at(0).y;
    p.key(Key::Up);
    EXPECT_EQ(p.state().selected_index, 4);
    EXPECT_EQ(p.highlight().at(0).y, top);  // drawn at the old row in the frame of the key
    p.frame();
    EXPECT_EQ(p.highlight().at(0).y, top + 4 * 34);
    p.key(Key::Down);
    EXPECT_EQ(p.state().selected_index, 0);
    p.key(Key::Down);
    p.key(Key::Down);
    EXPECT_EQ(p.state().selected_index, 2);
    p.key(Key::Return);
    ASSERT_TRUE(p.result.picked);
    EXPECT_EQ(p.result.item.label, "Export Heightmap");
}

// Without matches Return picks nothing and the arrow keys leave the index alone.
TEST(Searchable_List, NoMatches) {
    Ui_Harness ui;
    Palette p(ui);
    p.open();
    p.type("zzzz");
    EXPECT_TRUE(p.highlight().empty());
    for (Key k : {Key::Down, Key::Up, Key::Up}) {
        p.key(k);
        EXPECT_EQ(p.state().selected_index, 0);
    }
    p.key(Key::Return);
    EXPECT_FALSE(p.result.picked);
    EXPECT_TRUE(p.window()->open);
}

// A pointer resting on a row does not take the highlight back from the keys; moving over a row does.
TEST(Searchable_List, ReturnPicksTheHighlightedRowWhileThePointerRestsOnAnother) {
    Ui_Harness ui;
    Palette p(ui);
    p.open();
    const auto row0 = p.highlight().at(0);
    ui.move(400, i32(row0.y) + 3 * 34 + 10);  // onto row 3
    p.frame();
    EXPECT_EQ(p.state().selected_index, 3);
    p.key(Key::Down);
    p.key(Key::Down);
    EXPECT_EQ(p.state().selected_index, 0);
    p.frame();
    p.frame();
    EXPECT_EQ(p.state().selected_index, 0);
    p.key(Key::Return);
    ASSERT_TRUE(p.result.picked);
    EXPECT_EQ(p.result.item.label, "Open Project");
}

TEST(Searchable_List, ClickPicksTheRow) {
    Ui_Harness ui;
    Palette p(ui);
    p.open();
    const auto row0 = p.highlight().at(0);
    ui.move(300, i32(row0.y) + 34 + 10);  // row 1
    p.frame();
    ui.press();
    p.frame();
    ui.release();
    p.frame();
    ASSERT_TRUE(p.result.picked);
    EXPECT_EQ(p.result.item.label, "Save Project");
    EXPECT_FALSE(p.window()->open);
}

TEST(Searchable_List, EscapeClosesWhenNoWidgetIsActive) {
    Ui_Harness ui;
    Palette p(ui);
    p.open();
    EXPECT_EQ(ui.ctx().active_id, p.search_id());
    // A row held down is active: Escape leaves the window open.
    const auto row0 = p.highlight().at(0);
    ui.move(300, i32(row0.y) + 10);
    p.frame();
    ui.press();
    p.frame();
    ASSERT_NE(ui.ctx().active_id, 0u);
    ASSERT_NE(ui.ctx().active_id, p.search_id());
    p.key(Key::Escape);
    EXPECT_TRUE(p.window()->open);
    ui.move(300, i32(row0.y) + 1000);  // released outside the row: no click
    ui.release();
    p.frame();
    EXPECT_FALSE(p.result.picked);

    // Escape while the search box has the keyboard: the box lets go first, then the window closes.
    p.window()->open = false;
    p.frame();
    p.open();
    EXPECT_EQ(ui.ctx().active_id, p.search_id());
    p.key(Key::Escape);
    EXPECT_FALSE(p.window()->open);
    EXPECT_FALSE(p.result.picked);
}

// A search text that matches none of the items says "No match" where the rows would be; a search that
// matches, and an empty search over an empty list, show no such words.
TEST(Searchable_List, ASearchThatMatchesNothingSaysNoMatch) {
    const struct {
        const char* name;
        bool items;
        const char* search;
        bool says;
    } cases[] = {
        {"no item matches", true, "qqq", true},
        {"one item matches", true, "heigh", false},
        {"an empty list, no search", false, "", false},
        {"an empty list searched", false, "x", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ui_Harness ui;
        Palette p(ui);
        if (!c.items) p.items.clear();
        p.open();
        if (*c.search) p.type(c.search);
        p.frame();
        const Color dim = ui.ctx().style.color(Color_Id::Text_Dim);
        const Rect w = p.window()->rect;
        // The dimmed glyphs under the search box: the words, one glyph per character (the blank too).
        int glyphs = 0;
        for (const auto& q : ui.decode().primitives)
            if (q.kind == Prim_Kind::Rect_Textured && q.color == dim && q.y >= f32(w.y + 60) && q.y < f32(w.y + w.h))
                ++glyphs;
        EXPECT_EQ(glyphs, c.says ? i64(NO_MATCH_TEXT.size()) : 0);
    }
}

TEST(Searchable_List, DetailInARightAlignedColumnOf160Units) {
    Ui_Harness ui;
    Palette p(ui);
    p.items[0].detail = "Ctrl+Alt+Shift+Super+Keypad_multiply";  // longer than the column
    p.open();
    const auto row0 = p.highlight().at(0);
    const f32 right = row0.x + row0.w;
    const Color dim = ui.ctx().style.color(Color_Id::Text_Dim);
    std::vector<Decoded_Primitive> glyphs;
    for (const auto& q : ui.decode().primitives)
        if (q.kind == Prim_Kind::Rect_Textured && q.color == dim && q.y >= row0.y && q.y < row0.y + row0.h)
            glyphs.push_back(q);
    ASSERT_FALSE(glyphs.empty());
    f32 lo = 1e9f, hi = -1e9f;
    for (const auto& g : glyphs) {
        lo = std::min(lo, g.x);
        hi = std::max(hi, g.x + g.w);
    }
    // Shortened into the 160-pixel cell less its padding, ending at the padding before the right edge.
    EXPECT_GE(lo, right - 160 + 8 - 1);
    EXPECT_LE(hi, right - 8 + 1);
    EXPECT_GT(hi, right - 8 - 4);
}

TEST(Searchable_List, DownBelowTheVisibleAreaScrollsUntilTheRowsBottomMeetsThePanels) {
    Ui_Harness ui;
    Palette p(ui);
    std::vector<std::string> labels;
    for (int i = 0; i < 30; ++i) labels.push_back("Command " + std::to_string(i));
    p.items.clear();
    for (const auto& l : labels) p.items.push_back({l, {}, nullptr});
    p.open();
    const auto first = p.highlight().at(0);
    const f32 clip_bottom = first.clip.rect.y + first.clip.rect.h;
    const i64 visible_rows = i64((clip_bottom - first.y) / 34);
    ASSERT_GT(visible_rows, 3);
    ASSERT_LT(visible_rows, 29);
    // Down to the last row that fits: no scroll.
    for (i64 i = 1; i < visible_rows; ++i) p.key(Key::Down);
    p.frame();
    EXPECT_EQ(p.panel().scroll[1], 0);
    // One more: drawn at the old scroll in the next frame, which scrolls so that the row's bottom meets the
    // panel's bottom from the frame after.
    p.key(Key::Down);
    p.frame();
    p.frame();
    auto h = p.highlight().at(0);
    EXPECT_EQ(h.h, 34.0f);
    EXPECT_EQ(h.y + h.h, clip_bottom);
    const i32 scroll = p.panel().scroll[1];
    EXPECT_EQ(scroll, i32(first.y) + i32(visible_rows + 1) * 34 - i32(clip_bottom));
    // Up wraps to the last row, which is scrolled into view the same way.
    for (i64 i = 0; i <= visible_rows; ++i) p.key(Key::Up);
    EXPECT_EQ(p.state().selected_index, 29);
    p.frame();
    p.frame();
    h = p.highlight().at(0);
    EXPECT_EQ(h.h, 34.0f);
    EXPECT_EQ(h.y + h.h, clip_bottom);
    // Down wraps to the top, scrolling up until the row's top meets the panel's.
    p.key(Key::Down);
    p.frame();
    p.frame();
    h = p.highlight().at(0);
    EXPECT_EQ(h.h, 34.0f);
    EXPECT_EQ(h.y, first.y);
    EXPECT_EQ(p.panel().scroll[1], 0);

    // Typing resets the scroll to the top.
    p.key(Key::Up);
    p.frame();
    ASSERT_GT(p.panel().scroll[1], 0);
    p.type("Command");
    EXPECT_EQ(p.panel().scroll[1], 0);
    EXPECT_EQ(p.panel().scroll_target[1], 0);
    EXPECT_EQ(p.state().selected_index, 0);
}

}  // namespace
