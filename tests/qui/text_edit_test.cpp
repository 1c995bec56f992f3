// The text edit state: word and rune boundaries, the time-merged undo rule with set clock values, redo
// discarded by any edit, undo of an empty stack, out-of-range edits refused, and release.
#include <gtest/gtest.h>

#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "qui/assert.h"
#include "qui/context.h"
#include "qui/text_edit.h"

namespace {

using namespace qui;

std::vector<std::string> g_reports;
void record_assertion(std::string_view, std::string_view message, const std::source_location&) {
    g_reports.emplace_back(message);
}

class Text_Edit : public ::testing::Test {
protected:
    Context ctx;
    Text_Edit_State& s = ctx.text_edit_state;
    Assertion_Proc previous = nullptr;
    void SetUp() override {
        s.ctx = &ctx;
        g_reports.clear();
        previous = set_assertion_proc(record_assertion);
    }
    void TearDown() override {
        set_assertion_proc(previous);
        delete_text_edit_state(s);
    }
    void at(f64 t) { ctx.current_time = t; }
    // Types one byte at the caret at time t, as the text box does.
    void type(char c, f64 t) {
        at(t);
        text_edit_insert(s, s.selection[0], std::string_view(&c, 1));
        s.selection[0] = s.selection[1] = s.selection[0] + 1;
    }
};

TEST_F(Text_Edit, WordBoundaries) {
    text_edit_set_text(s, "foo.bar baz");
    std::vector<i64> starts;
    for (i64 c = 11; c > 0;) starts.push_back(c = text_edit_word_start(s, c));
    EXPECT_EQ(starts, (std::vector<i64>{8, 4, 3, 0}));
    std::vector<i64> ends;
    for (i64 c = 0; c < 11;) ends.push_back(c = text_edit_word_end(s, c));
    EXPECT_EQ(ends, (std::vector<i64>{3, 4, 7, 11}));
    // Raw results run past the ends; callers clamp.
    EXPECT_EQ(text_edit_skip_word(s, 2, -1), -1);
    EXPECT_EQ(text_edit_skip_word(s, -3, +1), -3);
    EXPECT_EQ(text_edit_skip_word(s, 8, +1), 11);

    text_edit_set_text(s, "     ");
    EXPECT_EQ(text_edit_word_end(s, 0), 5);
    EXPECT_EQ(text_edit_word_start(s, 5), 0);

    // Runes beyond ASCII belong to words; a separator run is a word of its own.
    text_edit_set_text(s, "a\xC3\xA9z+=x");
    EXPECT_EQ(text_edit_word_end(s, 0), 4);
    EXPECT_EQ(text_edit_word_end(s, 4), 6);
    EXPECT_EQ(text_edit_word_start(s, 6), 4);
}

TEST_F(Text_Edit, RuneBoundaries) {
    // "a", "é" (2 bytes), "b", "€" (3 bytes): boundaries 0 1 3 4 7.
    text_edit_set_text(s, "a\xC3\xA9"
                          "b\xE2\x82\xAC");
    struct Case {
        i64 from, prev, next;
    };
    for (Case c : {Case{7, 4, 7}, Case{4, 3, 7}, Case{3, 1, 4}, Case{1, 0, 3}, Case{0, 0, 1}}) {
        EXPECT_EQ(text_edit_prev_rune(s, c.from), c.prev) << c.from;
        EXPECT_EQ(text_edit_next_rune(s, c.from), c.next) << c.from;
    }
}

TEST_F(Text_Edit, TypingWithShortGapsIsOneUndoStep) {
    at(50.0);
    text_edit_set_text(s, "x");
    s.selection[0] = s.selection[1] = 1;
    type('a', 100.0);
    type('b', 100.1);
    type('c', 100.2);
    EXPECT_EQ(s.text, "xabc");
    ASSERT_EQ(s.undo.size(), 1u);
    EXPECT_EQ(s.undo[0].text, "x");

    text_edit_undo(s, s.undo, s.redo);
    EXPECT_EQ(s.text, "x");
    EXPECT_EQ(s.selection[0], 1);
    EXPECT_TRUE(s.undo.empty());
    ASSERT_EQ(s.redo.size(), 1u);
    EXPECT_EQ(s.last_edit_time, 100.2);  // undo leaves the merge clock alone

    text_edit_undo(s, s.redo, s.undo);
    EXPECT_EQ(s.text, "xabc");
    EXPECT_EQ(s.selection[0], 4);
    EXPECT_EQ(s.selection[1], 4);
    EXPECT_TRUE(s.redo.empty());
    EXPECT_EQ(s.undo.size(), 1u);
}

TEST_F(Text_Edit, MergeGapIsStrict) {
    struct Case {
        f64 first, second;
        usize snapshots;
    };
    // 100.0 → 100.3 is a gap of (just under or exactly) 0.3 in doubles: merged. 0.375 is exact and apart.
    for (Case c : {Case{100.0, 100.1, 1}, Case{100.0, 100.3, 1}, Case{100.0, 100.375, 2}, Case{10.0, 10.31, 2}}) {
        delete_text_edit_state(s);
        s.last_edit_time = 0;
        s.selection[0] = s.selection[1] = 0;
        type('a', c.first);
        type('b', c.second);
        EXPECT_EQ(s.undo.size(), c.snapshots) << c.first << " " << c.second;
        text_edit_undo(s, s.undo, s.redo);
        EXPECT_EQ(s.text, c.snapshots == 1 ? "" : "a");
    }
}

TEST_F(Text_Edit, AnyEditClearsRedoAndRestartsTheClock) {
    type('a', 100.0);
    text_edit_undo(s, s.undo, s.redo);
    ASSERT_EQ(s.redo.size(), 1u);
    // An empty insert still empties redo and restarts the merge clock.
    at(101.0);
    text_edit_insert(s, 0, "");
    EXPECT_TRUE(s.redo.empty());
    EXPECT_EQ(s.last_edit_time, 101.0);
    EXPECT_EQ(s.undo.size(), 1u);  // the snapshot of an edit after a pause, even an empty one
    EXPECT_EQ(s.text, "");

    // An empty remove does the same; a remove after undo clears redo.
    text_edit_set_text(s, "abc");
    s.redo.push_back({});
    at(101.2);
    text_edit_remove(s, 1, 1);
    EXPECT_TRUE(s.redo.empty());
    EXPECT_EQ(s.last_edit_time, 101.2);
    EXPECT_EQ(s.undo.size(), 1u);
    at(101.4);
    text_edit_remove(s, 0, 2);
    EXPECT_EQ(s.text, "c");
    EXPECT_EQ(s.undo.size(), 1u);
}

TEST_F(Text_Edit, UndoOfEmptyStackPushesNothing) {
    text_edit_set_text(s, "keep");
    s.selection[0] = 2;
    text_edit_undo(s, s.undo, s.redo);
    text_edit_undo(s, s.redo, s.undo);
    EXPECT_EQ(s.text, "keep");
    EXPECT_EQ(s.selection[0], 2);
    EXPECT_TRUE(s.undo.empty());
    EXPECT_TRUE(s.redo.empty());
}

TEST_F(Text_Edit, EditsAfterUndoWithinTheGapTakeNoSnapshot) {
    type('a', 100.0);
    type('b', 101.0);
    ASSERT_EQ(s.undo.size(), 2u);
    at(101.1);
    text_edit_undo(s, s.undo, s.redo);
    EXPECT_EQ(s.text, "a");
    s.selection[0] = s.selection[1] = 1;
    type('c', 101.2);  // within 0.3 s of the last edit before the undo
    EXPECT_EQ(s.text, "ac");
    EXPECT_EQ(s.undo.size(), 1u);
    EXPECT_TRUE(s.redo.empty());
}

TEST_F(Text_Edit, OutOfRangeEditsAreRefused) {
    text_edit_set_text(s, "abc");
    at(100.0);
    text_edit_insert(s, 4, "x");
    text_edit_insert(s, -1, "x");
    text_edit_remove(s, 2, 4);
    text_edit_remove(s, -1, 1);
    text_edit_remove(s, 2, 1);
    EXPECT_EQ(g_reports.size(), 5u);
    EXPECT_EQ(s.text, "abc");
    EXPECT_TRUE(s.undo.empty());
    EXPECT_EQ(s.last_edit_time, 0.0);
    text_edit_insert(s, 3, "d");  // the end itself is in range
    EXPECT_EQ(s.text, "abcd");
    EXPECT_EQ(g_reports.size(), 5u);
}

TEST_F(Text_Edit, DeleteReleasesEverything) {
    type('a', 100.0);
    type('b', 101.0);
    text_edit_undo(s, s.undo, s.redo);
    s.number_edit_text = "12.5";
    delete_text_edit_state(s);
    EXPECT_TRUE(s.undo.empty());
    EXPECT_EQ(s.undo.capacity(), 0u);
    EXPECT_EQ(s.redo.capacity(), 0u);
    EXPECT_TRUE(s.text.empty());
    EXPECT_TRUE(s.number_edit_text.empty());
}

}  // namespace
