// The gradient in the tagged binary format: the exact bytes written, reading back, and documents of
// other shapes.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "color_gradient/color_gradient.h"
#include "qse/qse.h"

namespace {

using color_gradient::Color;
using color_gradient::Color_Gradient;
using color_gradient::Color_Space;
using color_gradient::Key;

// Builds documents byte by byte, independently of the writer: strings in full the first time, as a
// reference to the first copy's length field afterwards.
struct Doc {
    std::vector<u8> bytes;
    std::map<std::string, u32> strings;

    Doc& tag(u8 t) {
        bytes.push_back(t);
        return *this;
    }
    Doc& u32le(u32 v) {
        for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<u8>(v >> (8 * k)));
        return *this;
    }
    Doc& f64le(f64 v) {
        u64 b;
        std::memcpy(&b, &v, 8);
        for (int k = 0; k < 8; ++k) bytes.push_back(static_cast<u8>(b >> (8 * k)));
        return *this;
    }
    Doc& str(const std::string& s) {
        auto found = strings.find(s);
        if (found != strings.end()) return tag(15).u32le(found->second);
        tag(14);
        strings[s] = static_cast<u32>(bytes.size());
        u32le(static_cast<u32>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    Doc& flt(f64 v) { return tag(9).f64le(v); }
    Doc& flt4(const Color& c) {
        tag(12);
        for (f64 v : c) f64le(v);
        return *this;
    }
    Doc& integer(i64 v) {
        tag(5);
        u64 b = static_cast<u64>(v);
        for (int k = 0; k < 8; ++k) bytes.push_back(static_cast<u8>(b >> (8 * k)));
        return *this;
    }
    Doc& object() { return tag(17); }
    Doc& array() { return tag(16); }
    Doc& end() { return tag(18); }
};

std::vector<u8> dump(const Color_Gradient& g) {
    qse::Writer w = qse::make_writer();
    color_gradient::dump_color_gradient(&w, g);
    EXPECT_FALSE(w.failed);
    const std::span<const u8> out = qse::writer_bytes(&w);
    std::vector<u8> bytes(out.begin(), out.end());
    qse::destroy_writer(&w);
    return bytes;
}

// Reads the Object at the start of the bytes into the gradient. Returns the reader's offset and level
// after loading.
std::pair<i64, i64> load(const std::vector<u8>& bytes, Color_Gradient* g) {
    qse::Reader r = qse::memory_reader(bytes);
    const qse::Value object = qse::read_value(&r);
    color_gradient::load_color_gradient(&r, object, g);
    return {r.offset, r.level};
}

TEST(Tagged, WritesTheDocumentBytes) {
    Color_Gradient g;
    g.color_space = Color_Space::RGB;
    g.keys = {{{1, 0.5, 0.25, 1}, 0.75}, {{0, 0, 0, 0}, 0.1}};
    Doc want;
    want.object().str("color_space").str("RGB").str("keys").array();
    want.object().str("position").flt(0.75).str("color").flt4({1, 0.5, 0.25, 1}).end();
    want.object().str("position").flt(0.1).str("color").flt4({0, 0, 0, 0}).end();
    want.end().end();
    EXPECT_EQ(dump(g), want.bytes);

    for (auto [space, name] : {std::pair{Color_Space::sRGB, "sRGB"}, {Color_Space::HSV, "HSV"},
                               {Color_Space::Constant, "Constant"}, {Color_Space::OKLab, "OKLab"}}) {
        Color_Gradient e;
        e.color_space = space;
        Doc d;
        d.object().str("color_space").str(name).str("keys").array().end().end();
        EXPECT_EQ(dump(e), d.bytes) << name;
    }
}

TEST(Tagged, RoundTripAndReaderInStep) {
    Color_Gradient g;
    g.color_space = Color_Space::OKLab;
    g.keys = {{{0.3, 0.6, 0.9, 0.5}, 0.4}, {{1, 1, 1, 1}, 0.0}, {{0.2, 0.1, 0, 1}, 0.4}};
    // The gradient as one member of a document, followed by another member.
    qse::Writer w = qse::make_writer();
    qse::write_tag(&w, qse::Value_Tag::Object);
    qse::write_value(&w, qse::Value::of_string("gradient"));
    color_gradient::dump_color_gradient(&w, g);
    qse::write_value(&w, qse::Value::of_string("after"));
    qse::write_value(&w, qse::Value::of_int(42));
    qse::write_tag(&w, qse::Value_Tag::End);
    const std::span<const u8> bytes = qse::writer_bytes(&w);

    qse::Reader r = qse::memory_reader(bytes);
    const qse::Value outer = qse::read_value(&r);
    const qse::Key_Value first = qse::read_key_value(&r, outer.level);
    ASSERT_TRUE(first.ok);
    Color_Gradient back;
    back.keys = {{{9, 9, 9, 9}, 9}};
    color_gradient::load_color_gradient(&r, first.value, &back);
    EXPECT_EQ(back.color_space, Color_Space::OKLab);
    ASSERT_EQ(back.keys.size(), 3u);
    for (usize i = 0; i < 3; ++i) {
        EXPECT_EQ(back.keys[i].position, g.keys[i].position);
        EXPECT_EQ(back.keys[i].color, g.keys[i].color);
    }
    const qse::Key_Value next = qse::read_key_value(&r, outer.level);
    ASSERT_TRUE(next.ok);
    EXPECT_EQ(next.key.as_string(), "after");
    EXPECT_EQ(next.value.i[0], 42);
    qse::destroy_writer(&w);
}

TEST(Tagged, ReadsOtherShapes) {
    Doc d;
    d.object();
    d.str("color_space").str("Lab");  // unknown: sRGB
    d.str("extra").array().integer(1).object().str("x").flt(1).end().end();
    d.str("keys").array();
    d.object().str("value").flt4({0.1, 0.2, 0.3, 0.4}).str("note").str("hi").end();  // no position, "value"
    d.integer(7);                                                                     // not an Object: skipped
    d.object().str("position").integer(3).str("color").flt({0.5}).end();              // wrong kinds
    d.object().str("color").flt4({1, 1, 1, 1}).str("position").flt(0.25).str("position").flt(0.5).end();
    d.end();
    d.end();
    Color_Gradient g;
    g.color_space = Color_Space::HSV;
    const auto [offset, level] = load(d.bytes, &g);
    EXPECT_EQ(g.color_space, Color_Space::sRGB);
    ASSERT_EQ(g.keys.size(), 3u);
    EXPECT_EQ(g.keys[0].position, 0);
    EXPECT_EQ(g.keys[0].color, (Color{0.1, 0.2, 0.3, 0.4}));
    EXPECT_EQ(g.keys[1].position, 0);
    EXPECT_EQ(g.keys[1].color, (Color{0, 0, 0, 0}));
    EXPECT_EQ(g.keys[2].position, 0.5);  // the later member wins
    EXPECT_EQ(g.keys[2].color, (Color{1, 1, 1, 1}));
    EXPECT_EQ(offset, static_cast<i64>(d.bytes.size()));
    EXPECT_EQ(level, 0);

    // "color_space" that is no String, "keys" that is no Array.
    Doc odd;
    odd.object().str("color_space").integer(2).str("keys").object().str("a").flt(1).end().end();
    Color_Gradient h;
    h.color_space = Color_Space::HSV;
    h.keys = {{{1, 1, 1, 1}, 1}};
    load(odd.bytes, &h);
    EXPECT_EQ(h.color_space, Color_Space::sRGB);
    EXPECT_TRUE(h.keys.empty());

    // A member key that is no String ends the reading, keeping what was read before it.
    Doc bad_key;
    bad_key.object().str("keys").array().object().str("position").flt(0.5).end();
    bad_key.object().integer(1).flt(0.7).end().end().str("color_space").str("HSV").end();
    Color_Gradient k;
    load(bad_key.bytes, &k);
    ASSERT_EQ(k.keys.size(), 1u);
    EXPECT_EQ(k.keys[0].position, 0.5);
    EXPECT_EQ(k.color_space, Color_Space::sRGB);
}

TEST(Tagged, EveryTruncationReadsSafely) {
    Color_Gradient g;
    g.color_space = Color_Space::HSV;
    g.keys = {{{0.3, 0.6, 0.9, 0.5}, 0.4}, {{1, 1, 1, 1}, 0.0}, {{0.2, 0.1, 0, 1}, 0.8}};
    const std::vector<u8> full = dump(g);
    for (usize n = 0; n < full.size(); ++n) {
        // An exactly sized heap copy, so a read past the end is caught by the address sanitizer.
        std::vector<u8> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        cut.shrink_to_fit();
        Color_Gradient back;
        load(cut, &back);
        ASSERT_LE(back.keys.size(), 3u) << n;
        // Only keys whose Object was complete are taken.
        for (usize i = 0; i < back.keys.size(); ++i) {
            EXPECT_EQ(back.keys[i].position, g.keys[i].position) << n;
            EXPECT_EQ(back.keys[i].color, g.keys[i].color) << n;
        }
    }
}

}  // namespace
