// The panel-layout keys: which stored layout becomes live, and what is written back.
#include "relvyn/config/layouts.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/base64.h"

namespace {

using namespace relvyn;

Panel_Layout pattern_layout(u8 seed, usize length) {
    Panel_Layout layout{};
    for (usize i = 0; i < length; ++i) layout[i] = static_cast<u8>(seed + i * 7 + 1) | 1;
    return layout;
}

ini::Ini_Section section_of(const std::string& lines) {
    ini::Ini_Sections s = ini::load_text("[UI]\n" + lines);
    return s["ui"];
}

TEST(Config_Layouts, The_Stored_Layout_At_The_Index_Becomes_Live) {
    const Panel_Layout start = pattern_layout(200, 40);  // what the start-up built
    const Panel_Layout one = pattern_layout(1, 30);
    const Panel_Layout two = pattern_layout(2, 321);
    const std::string one_text = encode_panel_layout(one);
    const std::string two_text = encode_panel_layout(two);
    std::string too_long(400, '\x05');
    const std::string long_text = core::base64_encode(too_long);
    struct Case {
        std::string lines;
        i64 index;
        const Panel_Layout* live;  // nullptr: the 321 first bytes of `too_long`
    };
    const Case cases[] = {
        {"", 0, &start},
        {"layout0 = " + one_text + "\n", 0, &one},
        {"layout_index = 1\nlayout0 = " + two_text + "\nlayout1 = " + one_text + "\n", 1, &one},
        {"layout_index = 2\nlayout0 = " + one_text + "\nlayout2 =\n", 2, &start},  // empty: keep the default
        {"layout_index = 3\nlayout3 = " + two_text + "\n", 3, &two},
        {"layout_index = 7\nlayout0 = " + one_text + "\n", 0, &one},   // outside 0..3: 0
        {"layout_index = -1\nlayout0 = " + two_text + "\n", 0, &two},
        {"layout0 = not*base64\n", 0, &start},
        {"layout0 = " + long_text + "\n", 0, nullptr},
    };
    for (const Case& c : cases) {
        Layout_Store store;
        Panel_Layout live = start;
        read_layout_keys(section_of(c.lines), store, live);
        EXPECT_EQ(store.layout_index, c.index) << c.lines;
        if (c.live) {
            EXPECT_EQ(live, *c.live) << c.lines;
        } else {
            EXPECT_TRUE(std::all_of(live.begin(), live.end(), [](u8 b) { return b == 5; })) << c.lines;
        }
    }
}

// An empty text is valid base64 of no bytes: the layout becomes all zeros (the copy of no bytes had a null
// source, which the undefined-behaviour checker stopped at; found by fuzzing).
TEST(Config_Layouts, An_Empty_Text_Decodes_To_An_Empty_Layout) {
    Panel_Layout layout = pattern_layout(3, 20);
    EXPECT_TRUE(decode_panel_layout("", layout));
    EXPECT_TRUE(std::all_of(layout.begin(), layout.end(), [](u8 b) { return b == 0; }));
}

TEST(Config_Layouts, Writing_Stores_The_Live_Layout_And_Writes_All_Four_Lines) {
    Panel_Layout live{};
    live[0] = 'A';
    live[1] = 'B';
    Layout_Store store;
    store.layout_index = 9;
    store.layouts[2] = "old";
    std::string text;
    write_layout_keys(text, store, live);
    EXPECT_EQ(text, "layout_index = 0\nlayout0 = QUI=\nlayout1 = \nlayout2 = old\nlayout3 = \n");
    EXPECT_EQ(store.layout_index, 0);

    // Written, then read into a different live layout: the same bytes come back.
    Panel_Layout full = pattern_layout(9, 321);
    Layout_Store second;
    second.layout_index = 3;
    std::string again;
    write_layout_keys(again, second, full);
    Layout_Store read;
    Panel_Layout back{};
    read_layout_keys(section_of(again), read, back);
    EXPECT_EQ(read.layout_index, 3);
    EXPECT_EQ(back, full);
    EXPECT_EQ(encode_panel_layout(Panel_Layout{}), "");
}

}  // namespace
