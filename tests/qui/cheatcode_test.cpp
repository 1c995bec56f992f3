// Hidden key sequences through the harness: the first press compares, sequences in the middle of other
// typing, a modifier pressed between the keys, auto-repeat of the last key, one sequence the tail of
// another, and refused registrations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qui/cheatcode.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using test_support::Ui_Harness;

class Cheat_Codes : public ::testing::Test {
protected:
    Ui_Harness ui;
    std::vector<std::string> fired;
    bool add(std::vector<Key> keys, std::string name) {
        return register_cheat_code(ui.ctx(), keys, [this, name] { fired.push_back(name); });
    }
    void type(std::initializer_list<Key> keys) {
        for (Key k : keys) ui.tap(k);
        ui.frame({});
    }
};

TEST_F(Cheat_Codes, BufferStartsAsInvalidKeys) {
    EXPECT_TRUE(ui.ctx().io.cheat_code.key_buffer.empty());
    ui.tap(Key::Q);
    const std::vector<Key>& buffer = ui.ctx().io.cheat_code.key_buffer;
    ASSERT_EQ(buffer.size(), 32u);
    for (usize i = 0; i < 31; ++i) EXPECT_EQ(buffer[i], Key::Invalid);
    EXPECT_EQ(buffer[31], Key::Q);
    for (int i = 0; i < 40; ++i) ui.tap(Key(u16(Key::A) + i % 26));
    EXPECT_EQ(buffer.size(), 32u);
    EXPECT_EQ(buffer.back(), Key(u16(Key::A) + 39 % 26));
}

TEST_F(Cheat_Codes, FirstPressAndMiddleOfTyping) {
    ASSERT_TRUE(add({Key::F12}, "one key"));
    ASSERT_TRUE(add({Key::I, Key::D, Key::D, Key::Q, Key::D}, "iddqd"));
    type({Key::F12});
    EXPECT_EQ(fired, (std::vector<std::string>{"one key"}));
    fired.clear();
    // Recognised in the middle of other typing, spread over frames, and again when typed twice.
    type({Key::H, Key::E, Key::L, Key::L, Key::O, Key::I, Key::D});
    EXPECT_TRUE(fired.empty());
    type({Key::D, Key::Q, Key::D, Key::Space, Key::I, Key::D, Key::D, Key::Q, Key::D});
    EXPECT_EQ(fired, (std::vector<std::string>{"iddqd", "iddqd"}));
}

TEST_F(Cheat_Codes, AModifierBetweenTheKeysBreaksTheMatch) {
    ASSERT_TRUE(add({Key::U, Key::P, Key::Up}, "up"));
    ui.tap(Key::U);
    ui.key_press(Key::Left_Shift);
    ui.key_release(Key::Left_Shift);
    ui.tap(Key::P);
    ui.tap(Key::Up);
    ui.frame({});
    EXPECT_TRUE(fired.empty());
    // A modifier held from before the sequence is no key of it: only presses enter the buffer.
    ui.key_press(Key::Left_Shift);
    type({Key::U, Key::P, Key::Up});
    ui.key_release(Key::Left_Shift);
    EXPECT_EQ(fired, (std::vector<std::string>{"up"}));
}

TEST_F(Cheat_Codes, HoldingTheLastKeyDoesNotFireAgain) {
    ASSERT_TRUE(add({Key::A, Key::B}, "ab"));
    ASSERT_TRUE(add({Key::Y, Key::Y}, "yy"));
    ui.key_press(Key::A);
    ui.key_press(Key::B);
    ui.key_press(Key::B);  // auto-repeats arrive as presses
    ui.key_press(Key::B);
    ui.frame({});
    EXPECT_EQ(fired, (std::vector<std::string>{"ab"}));
    fired.clear();
    // Unless the sequence itself ends in a run of that key.
    ui.key_press(Key::X);
    ui.key_press(Key::Y);
    ui.key_press(Key::Y);
    ui.key_press(Key::Y);
    EXPECT_EQ(fired, (std::vector<std::string>{"yy", "yy"}));
}

TEST_F(Cheat_Codes, TailOfAnotherFiresWithItInRegistrationOrder) {
    ASSERT_TRUE(add({Key::Key_1, Key::Key_2, Key::Key_3, Key::Key_4}, "long"));
    ASSERT_TRUE(add({Key::Key_3, Key::Key_4}, "tail"));
    type({Key::Key_1, Key::Key_2, Key::Key_3, Key::Key_4});
    EXPECT_EQ(fired, (std::vector<std::string>{"long", "tail"}));
    fired.clear();
    type({Key::Key_9, Key::Key_3, Key::Key_4});
    EXPECT_EQ(fired, (std::vector<std::string>{"tail"}));
}

TEST_F(Cheat_Codes, FullLengthSequenceAndRefusals) {
    std::vector<Key> full;
    for (int i = 0; i < 32; ++i) full.push_back(Key(u16(Key::A) + i % 26));
    ASSERT_TRUE(add(full, "32 keys"));
    std::vector<Key> longer = full;
    longer.push_back(Key::Z);
    EXPECT_FALSE(add(longer, "33 keys"));
    EXPECT_FALSE(add({}, "empty"));  // would fire on every press
    EXPECT_EQ(ui.ctx().io.cheat_code.sequences.size(), 1u);
    for (Key k : full) ui.tap(k);
    EXPECT_EQ(fired, (std::vector<std::string>{"32 keys"}));
    // The registry holds copies of the keys.
    std::vector<Key> keys = {Key::M};
    ASSERT_TRUE(add(keys, "m"));
    keys[0] = Key::N;
    ui.tap(Key::M);
    EXPECT_EQ(fired.back(), "m");
}

TEST_F(Cheat_Codes, AProcedureMayRegisterAnotherSequence) {
    ASSERT_TRUE(register_cheat_code(ui.ctx(), std::vector<Key>{Key::G}, [this] {
        fired.push_back("g");
        add({Key::H}, "h");
    }));
    for (int i = 0; i < 20; ++i) ui.tap(Key::G);  // grows the sequence list while it is walked
    ui.tap(Key::H);
    EXPECT_EQ(fired.size(), 20u + 20u);
}

}  // namespace
