// Number text boxes through the harness: entry starts the frame after the request, expressions are
// evaluated and clamped, an empty entry stores 0, a bad one keeps the value and sets the error, Tab moves
// into the next field, and the 128-bit integer field with a caller's parse procedure.
#include <gtest/gtest.h>

#include <string>

#include "qui/number_textbox.h"
#include "qui/text_edit.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using test_support::Ui_Harness;

class Number_Textbox : public ::testing::Test {
protected:
    Ui_Harness ui;
    f64 value = 5;
    f64 second = 7;
    f64 min = 1, max = 256;
    Widget_Opts opts;
    Number_Textbox_Result last;
    Text_Edit_State& s = ui.ctx().text_edit_state;

    void frame() {
        ui.frame([&](Context& ctx) {
            last = number_textbox_raw(ctx, get_id(ctx, "n"), {10, 10, 120, 24}, &value, "%v", min, max, opts);
            number_textbox_raw(ctx, get_id(ctx, "m"), {10, 40, 120, 24}, &second, "%v", 0, 0, {});
        });
        ui.advance(1.0);
    }
    // Starts text entry as a click on a number widget does: the request, the widget active.
    void begin_entry() {
        s.pending_number_edit = ui.id("n");
        ui.ctx().active_id = ui.id("n");
        frame();
    }
    void enter(std::string_view text) {
        begin_entry();
        EXPECT_EQ(s.id, ui.id("n"));
        EXPECT_EQ(s.text, s.number_edit_text);
        ui.tap(Key::Backspace);  // the whole value is selected
        frame();
        if (!text.empty()) ui.type(text);
        frame();
        ui.tap(Key::Return);
        frame();
    }
};

TEST_F(Number_Textbox, EntriesAreEvaluatedAndClamped) {
    struct Case {
        const char* text;
        Widget_Opts opts;
        f64 expected;
        bool error;
    };
    const Case cases[] = {
        {"1000", {}, 256, false},
        {"1000", Widget_Opt::Allow_Out_Of_Upper_Bounds, 1000, false},
        {"-4", {}, 1, false},
        {"-4", Widget_Opt::Allow_Out_Of_Lower_Bounds, -4, false},
        {"2+3*4", {}, 14, false},
        {"", Widget_Opt::Allow_Out_Of_Lower_Bounds, 0, false},
        {"abc", {}, 5, true},
        {"1e400", {}, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        value = 5;
        opts = c.opts;
        enter(c.text);
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(s.error, c.error);
        s.error = false;
        ui.ctx().active_id = 0;
        frame();
    }
}

TEST_F(Number_Textbox, EntryShowsTheFormattedValueSelected) {
    value = 12.5;
    begin_entry();
    EXPECT_EQ(s.text, "12.5");
    EXPECT_EQ(s.selection[0], 4);
    EXPECT_EQ(s.selection[1], 0);
    EXPECT_TRUE(last.editing);
    // Up steps the number at the caret; the change is stored when the entry ends.
    s.selection[0] = s.selection[1] = 2;
    ui.tap(Key::Up);
    frame();
    EXPECT_EQ(s.text, "13.5");
    ui.tap(Key::Return);
    frame();
    EXPECT_EQ(value, 13.5);
}

TEST_F(Number_Textbox, MinEqualMaxNeverClamps) {
    min = max = 3;
    enter("1000");
    EXPECT_EQ(value, 1000);
}

TEST_F(Number_Textbox, TabMovesIntoTheNextField) {
    begin_entry();
    ui.type("9");
    frame();
    ui.tap(Key::Tab);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(value, 9);
    EXPECT_EQ(s.id, ui.id("m"));
    EXPECT_EQ(s.text, "7");
}

TEST_F(Number_Textbox, UpdateOnChangeFollowsEveryValidKeystroke) {
    struct Step {
        const char* typed;
        f64 value;
    };
    opts = Widget_Opt::Update_On_Change;
    begin_entry();
    ui.tap(Key::Backspace);
    frame();
    EXPECT_EQ(value, 5);  // an empty intermediate text is ignored
    EXPECT_TRUE(last.bits.has(Widget_Result::Change));
    for (Step step : {Step{"4", 4}, Step{"+", 4}, Step{"2", 6}, Step{"000", 256}, Step{"x", 256}}) {
        SCOPED_TRACE(step.typed);
        ui.type(step.typed);
        frame();
        EXPECT_EQ(value, step.value);  // clamped to [1, 256] as it goes
        EXPECT_TRUE(last.bits.has(Widget_Result::Change));
        EXPECT_FALSE(s.error);  // invalid intermediate texts set no error
        EXPECT_TRUE(last.editing);
    }
    ui.tap(Key::Backspace);
    frame();
    ui.tap(Key::Return);
    frame();
    EXPECT_EQ(value, 256);

    // Without the option the value waits for the end of the entry and the changed bit is cleared.
    opts = {};
    value = 5;
    begin_entry();
    ui.type("9");
    frame();
    EXPECT_EQ(s.text, "9");
    EXPECT_EQ(value, 5);
    EXPECT_FALSE(last.bits.has(Widget_Result::Change));
    EXPECT_TRUE(last.editing);
    ui.tap(Key::Return);
    frame();
    EXPECT_EQ(value, 9);
    EXPECT_TRUE(last.bits.has(Widget_Result::Submit));
    EXPECT_TRUE(last.editing);  // the frame of the submit still belongs to the entry
    frame();
    EXPECT_FALSE(last.editing);
}

TEST_F(Number_Textbox, NoInteractNeverStartsAnEntry) {
    opts = Widget_Opt::No_Interact;
    begin_entry();
    EXPECT_FALSE(last.editing);
    EXPECT_EQ(s.id, 0u);
    EXPECT_EQ(s.pending_number_edit, ui.id("n"));  // left for a field that takes it
}

TEST_F(Number_Textbox, ShiftTabMovesBackIntoThePreviousField) {
    s.pending_number_edit = ui.id("m");
    ui.ctx().active_id = ui.id("m");
    frame();
    ASSERT_EQ(s.id, ui.id("m"));
    ui.type("8");
    frame();
    ui.key_press(Key::Left_Shift);
    ui.tap(Key::Tab);
    for (int i = 0; i < 3; ++i) frame();
    ui.key_release(Key::Left_Shift);
    frame();
    EXPECT_EQ(second, 8);
    EXPECT_EQ(s.id, ui.id("n"));
    EXPECT_EQ(s.text, "5");  // its own value, not the text of the field it came from
    EXPECT_EQ(s.selection[0], 1);
    EXPECT_EQ(s.selection[1], 0);
}

Integer_Parse_Result parse_decimal(std::string_view text) {
    Integer_Parse_Result r;
    if (text.empty()) return r;
    bool negative = false;
    usize i = 0;
    if (text[0] == '-') negative = true, i = 1;
    if (i == text.size()) return r;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return r;
        r.value = r.value * 10 + (text[i] - '0');
    }
    if (negative) r.value = -r.value;
    r.ok = true;
    return r;
}

TEST(Integer_Field, ClickEntersAndStoresValuesBeyond64Bits) {
    Ui_Harness ui;
    const i128 big = static_cast<i128>(1) << 100;
    i128 value = big;
    const i128 min = 0, max = static_cast<i128>(1) << 110;
    Widget_Result bits;
    const auto frame = [&] {
        ui.frame([&](Context& ctx) { bits = integer_field(ctx, "count", &value, min, max, "items", "%d", parse_decimal); });
        ui.advance(1.0);
    };
    ui.move(30, 10);
    frame();
    frame();
    Text_Edit_State& s = ui.ctx().text_edit_state;
    ui.press();
    frame();
    EXPECT_EQ(s.pending_number_edit, ui.id("count"));  // asked for in the frame of the click,
    EXPECT_NE(s.id, ui.id("count"));
    ui.release();
    frame();
    EXPECT_EQ(s.id, ui.id("count"));  // started in the next one
    EXPECT_EQ(s.pending_number_edit, 0u);
    EXPECT_EQ(s.text, "1267650600228229401496703205376");
    ui.type("2596148429267413814265248164610049");  // 2^111 + 1: clamped to 2^110
    frame();
    ui.tap(Key::Return);
    frame();
    EXPECT_TRUE(value == max);
    EXPECT_EQ(i128_to_string(value), "1298074214633706907132624082305024");
    frame();
    // A text the parse procedure refuses keeps the value and sets the error.
    ui.press();
    frame();
    ui.release();
    frame();
    frame();
    ui.type("12x");
    frame();
    ui.tap(Key::Return);
    frame();
    EXPECT_TRUE(value == max);
    EXPECT_TRUE(s.error);
}

}  // namespace
