// Clipboard payloads through the harness's clipboard callbacks: plain text, typed values of 0 to 3 bytes
// and more (base64 padding), the exact texts written, and malformed payloads read as plain text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base64.h"
#include "qui/clipboard.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using test_support::Ui_Harness;

// A system clipboard for the harness: one text, and a count of the writes.
struct Fake_Clipboard {
    std::string text;
    int writes = 0;
};

class Clipboard : public ::testing::Test {
protected:
    Ui_Harness ui;
    Fake_Clipboard board;
    void SetUp() override {
        Io& io = ui.ctx().io;
        io.udata = &board;
        io.set_clipboard = [](void* u, std::string_view t) {
            auto* b = static_cast<Fake_Clipboard*>(u);
            b->text = std::string(t);
            b->writes += 1;
        };
        io.get_clipboard = [](void* u) { return static_cast<Fake_Clipboard*>(u)->text; };
    }
    static std::span<const u8> bytes(std::string_view s) {
        return {reinterpret_cast<const u8*>(s.data()), s.size()};
    }
};

constexpr u64 node_kind = clipboard_kind("relvyn.Copied_Nodes_And_Groups");

TEST_F(Clipboard, KindNumbersAreFnv1aOfTypeNames) {
    EXPECT_EQ(clipboard_kind(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(clipboard_kind("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(clipboard_text_kind, clipboard_kind("qui.text"));
    EXPECT_NE(clipboard_text_kind, node_kind);
}

TEST_F(Clipboard, PlainTextGoesUnchanged) {
    ui.frame([&](Context& ctx) { set_clipboard(ctx, clipboard_text_kind, bytes("abc")); });
    EXPECT_EQ(board.text, "abc");
    const Clipboard_Value v = get_clipboard(ui.ctx());
    EXPECT_EQ(v.kind, clipboard_text_kind);
    EXPECT_EQ(std::string(v.bytes.begin(), v.bytes.end()), "abc");
    board.text.clear();
    const Clipboard_Value none = get_clipboard(ui.ctx());
    EXPECT_EQ(none.kind, clipboard_text_kind);
    EXPECT_TRUE(none.bytes.empty());
}

TEST_F(Clipboard, TypedValuesRoundTrip) {
    struct Case {
        std::vector<u8> value;
        usize body_chars;
        usize padding;
    };
    const Case cases[] = {
        {{}, 12, 1},                 // 8 bytes: the kind alone
        {{0x01}, 12, 0},             // 9
        {{0x01, 0xFF}, 16, 2},       // 10
        {{0x00, 0x80, 0x7F}, 16, 1}, // 11
        {{1, 2, 3, 4}, 16, 0},       // 12
    };
    for (const Case& c : cases) {
        ui.frame([&](Context& ctx) { set_clipboard(ctx, node_kind, c.value); });
        ASSERT_EQ(board.text.substr(0, 16), "IFW210V7CITSWSVF");
        const std::string body = board.text.substr(16);
        EXPECT_EQ(body.size(), c.body_chars) << c.value.size();
        EXPECT_EQ(body.size() - body.find_last_not_of('=') - 1, c.padding) << body;
        // The body is the kind, little-endian, then the value's bytes.
        const core::Base64_Decoded d = core::base64_decode(body);
        ASSERT_TRUE(d);
        ASSERT_EQ(d.bytes.size(), 8 + c.value.size());
        for (int i = 0; i < 8; ++i) EXPECT_EQ(d.bytes[usize(i)], u8(node_kind >> (8 * i)));
        const Clipboard_Value v = get_clipboard(ui.ctx());
        EXPECT_EQ(v.kind, node_kind);
        EXPECT_EQ(v.bytes, c.value);
    }
    // The text of a 0-byte value exactly: the magic and the kind's 8 bytes in base64.
    ui.frame([&](Context& ctx) { set_clipboard(ctx, 0x0102030405060708ull, {}); });
    EXPECT_EQ(board.text, "IFW210V7CITSWSVFCAcGBQQDAgE=");
}

TEST_F(Clipboard, MalformedPayloadsReadAsPlainText) {
    const std::string magic = "IFW210V7CITSWSVF";
    const std::string good = magic + core::base64_encode(std::string("\x08\x07\x06\x05\x04\x03\x02\x01xyz"));
    const std::string cases[] = {
        magic.substr(0, 15),                        // 15 characters of the magic
        "ifw210v7citswsvf" + good.substr(16),       // lower-case magic
        "IFW210V7CITSWSVE" + good.substr(16),       // another magic
        magic + "!!!!",                             // body not base64
        magic + good.substr(16, good.size() - 17),  // length not a multiple of 4
        magic + good.substr(16) + "\n",             // a line break
        magic + "AAAA",                             // 3 bytes: no kind
        magic + core::base64_encode(std::string(7, '\x01')),  // 7 bytes: no kind
        magic + "A===",                             // bad padding
        magic + "CAcGBQQDAgF=",                     // padding bits not zero
        " " + good,                                 // the magic not at the start
    };
    for (const std::string& text : cases) {
        board.text = text;
        const Clipboard_Value v = get_clipboard(ui.ctx());
        EXPECT_EQ(v.kind, clipboard_text_kind) << text;
        EXPECT_EQ(std::string(v.bytes.begin(), v.bytes.end()), text);
    }
    // The magic alone: its empty body decodes to 0 bytes, fewer than the kind's 8, so plain text too.
    board.text = magic;
    EXPECT_EQ(get_clipboard(ui.ctx()).kind, clipboard_text_kind);
    // The well-formed one for comparison.
    board.text = good;
    const Clipboard_Value v = get_clipboard(ui.ctx());
    EXPECT_EQ(v.kind, 0x0102030405060708ull);
    EXPECT_EQ(std::string(v.bytes.begin(), v.bytes.end()), "xyz");
}

TEST_F(Clipboard, CheckedAccessorForTypedCallers) {
    struct Copied_Key_Record {
        u8 bytes[12];
    };
    constexpr u64 keys_kind = clipboard_kind("relvyn.Copied_Key");
    const std::vector<u8> two_records(24, 0xAB);
    ui.frame([&](Context& ctx) { set_clipboard(ctx, keys_kind, two_records); });
    const Clipboard_Value v = get_clipboard(ui.ctx());
    const auto ok = clipboard_bytes_of_kind(v, keys_kind, sizeof(Copied_Key_Record));
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->size(), 24u);
    EXPECT_FALSE(clipboard_bytes_of_kind(v, node_kind, 1).has_value()) << "another kind";
    EXPECT_FALSE(clipboard_bytes_of_kind(v, keys_kind, 10).has_value()) << "24 is no multiple of 10";
    EXPECT_TRUE(clipboard_bytes_of_kind(v, keys_kind, 0).has_value());
    // A text pasted where records are expected is refused by kind.
    board.text = "just some text";
    EXPECT_FALSE(clipboard_bytes_of_kind(get_clipboard(ui.ctx()), keys_kind, 12).has_value());
    const auto text = clipboard_bytes_of_kind(get_clipboard(ui.ctx()), clipboard_text_kind, 1);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->size(), 14u);
}

}  // namespace
