// Colour conversions: RGB to HSV and back, bytes of the draw list and the picker's hex text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "qui/colorpicker.h"

namespace {

using qui::Hsv;
using qui::Rgb;

// Allows for rounding in f64 arithmetic only; a result that passed through f32 or a byte would
// miss it.
constexpr f64 eps = 1e-12;

// Compares hues as plain numbers without wrapping, so 0 and a value just below 1 count as far
// apart although both are nearly red.
void expect_near3(const std::array<f64, 3>& got, const std::array<f64, 3>& want, const std::string& what) {
    for (usize i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], eps) << what << " component " << i;
}

TEST(Color_Model, Rgb_To_Hsv_Table) {
    struct Case {
        Rgb rgb;
        Hsv hsv;
    };
    // In the last row blue is largest and the spread is 0.5: the hue is (4 + (0.25 - 0.5) / 0.5) /
    // 6 = 7/12 and the saturation 0.5 / 0.75 = 2/3. Greys have no spread, so hue and saturation
    // are both 0.
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 1}},
        {{0, 1, 0}, {1.0 / 3, 1, 1}},
        {{0, 0, 1}, {2.0 / 3, 1, 1}},
        {{1, 0, 1}, {5.0 / 6, 1, 1}},  // raw hue -1/6 wrapped by its floor
        {{0.5, 0.5, 0.5}, {0, 0, 0.5}},
        {{0, 0, 0}, {0, 0, 0}},
        {{1, 1, 0}, {1.0 / 6, 1, 1}},  // red and green tie: the red formula
        {{0, 1, 1}, {0.5, 1, 1}},      // green and blue tie: the green formula
        {{2, 1, 1}, {0, 0.5, 2}},
        {{0.25, 0.5, 0.75}, {7.0 / 12, 2.0 / 3, 0.75}},
    };
    for (const Case& c : cases) {
        const Hsv got = qui::rgb_to_hsv(c.rgb);
        expect_near3(got, c.hsv, "rgb_to_hsv(" + std::to_string(c.rgb[0]) + ", " + std::to_string(c.rgb[1]) + ", " +
                                     std::to_string(c.rgb[2]) + ")");
        EXPECT_GE(got[0], 0.0);
        // The range is half open: red has to come out as 0, never as 1.
        EXPECT_LT(got[0], 1.0);
    }
}

TEST(Color_Model, Hsv_To_Rgb_Table) {
    struct Case {
        Hsv hsv;
        Rgb rgb;
    };
    // Hues 0 and 1 give the same red, and with saturation 0 even -7.25 has no effect. Hue 0.75 is
    // 4.5 sixths, halfway from blue to magenta, hence red 0.5.
    const Case cases[] = {
        {{0, 1, 1}, {1, 0, 0}},
        {{1, 1, 1}, {1, 0, 0}},
        {{0.5, 1, 1}, {0, 1, 1}},
        {{0.3, 0, 0.4}, {0.4, 0.4, 0.4}},
        {{-7.25, 0, 0.9}, {0.9, 0.9, 0.9}},
        {{1.0 / 3, 1, 2}, {0, 2, 0}},  // value is not clamped
        {{0.75, 1, 1}, {0.5, 0, 1}},
        {{-0.25, 1, 1}, {0.5, 0, 1}},  // any real hue wraps
        {{7.0 / 12, 2.0 / 3, 0.75}, {0.25, 0.5, 0.75}},
        {{0, 2, 1}, {1, -1, -1}},  // saturation above 1 extrapolates
    };
    for (const Case& c : cases)
        expect_near3(qui::hsv_to_rgb(c.hsv), c.rgb, "hsv_to_rgb(" + std::to_string(c.hsv[0]) + ", " +
                                                        std::to_string(c.hsv[1]) + ", " + std::to_string(c.hsv[2]) + ")");
    // Twice the value is exactly twice the colour.
    for (f64 h : {0.1, 0.45, 0.8}) {
        const Rgb one = qui::hsv_to_rgb({h, 1, 1});
        const Rgb two = qui::hsv_to_rgb({h, 1, 2});
        // Doubling changes only the exponent of a binary float, so this can ask for equality
        // instead of `eps`.
        for (usize i = 0; i < 3; ++i) EXPECT_EQ(two[i], 2 * one[i]);
    }
}

TEST(Color_Model, Round_Trip_Keeps_Saturated_Colours) {
    for (int i = 0; i < 60; ++i) {
        // Saturation runs from 0.25 to 0.85 and value from 0.3 to 0.9. Neither reaches 0, where
        // grey or black would lose the hue and could not be converted back.
        const Hsv hsv{f64(i) / 60.0, 0.25 + f64(i % 4) * 0.2, 0.3 + f64(i % 5) * 0.15};
        expect_near3(qui::rgb_to_hsv(qui::hsv_to_rgb(hsv)), hsv, "round trip " + std::to_string(i));
    }
}

TEST(Color_Model, Component_To_Byte_Truncates_And_Saturates) {
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    const f64 inf = std::numeric_limits<f64>::infinity();
    struct Case {
        f64 c;
        int byte;
    };
    // 0.999 * 255 is 254.745 and drops to 254. Infinities saturate like large finite values, while
    // NaN, which no comparison orders, must give 0.
    const Case cases[] = {{1.0, 255}, {0.999, 254}, {0.5, 127}, {0.0, 0},   {1.5, 255}, {-0.2, 0},
                          {1e300, 255}, {-1e300, 0}, {nan, 0},  {inf, 255}, {-inf, 0},  {2.0 / 255, 2}};
    for (const Case& c : cases) EXPECT_EQ(int(qui::component_to_byte(c.c)), c.byte) << c.c;
    // Alpha takes the same route as the colours: 0.5 becomes 127.
    EXPECT_EQ(qui::color_to_bytes({1.5, 0.5, -1, 0.5}), (qui::renderer::Color{255, 127, 0, 127}));
}

TEST(Color_Model, Hex_Text) {
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    struct Case {
        Rgb rgb;
        const char* text;
    };
    // The text rounds where `component_to_byte` truncates, so 0.5 is 80 (128) here but 127 in the
    // draw list.
    const Case cases[] = {
        {{1, 0.5, 0}, "#FF8000"},  // 127.5 rounds away from zero
        {{0.2, 0.4, 0.6}, "#336699"},
        {{0.25, 0.5, 0.75}, "#4080BF"},  // 63.75, 127.5, 191.25
        {{1, 0.5, 0.25}, "#FF8040"},
        {{2, -1, nan}, "#FF0000"},
        {{0.5 / 255, 0.49 / 255, 254.5 / 255}, "#0100FF"},
    };
    for (const Case& c : cases) EXPECT_EQ(qui::rgb_to_hex(c.rgb), c.text);
}

TEST(Color_Model, Hex_Parsing) {
    struct Case {
        const char* text;
        bool ok;
        Rgb rgb;
    };
    const Rgb keep{0.1, 0.2, 0.3};
    // The first character is skipped whatever it is, the next six are read in pairs, and the rest
    // is ignored. "#12345" has only five digits and is refused. In "_A" the underscore is passed
    // over, leaving 10.
    const Case cases[] = {
        {"#ff8000", true, {1, 128.0 / 255, 0}},
        {"#FF8000", true, {1, 128.0 / 255, 0}},
        {"#12", false, keep},
        {"#12345", false, keep},
        {"", false, keep},
        {"x00FF00", true, {0, 1, 0}},
        {"#00ff00 and more", true, {0, 1, 0}},
        {"#G01G+F", true, {0, 1.0 / 255, 15.0 / 255}},  // "G0" reads 0, "1G" reads 1, "+F" 15
        {"#_A5__F", true, {10.0 / 255, 5.0 / 255, 15.0 / 255}},
        {"#F+zz_1", true, {15.0 / 255, 0, 1.0 / 255}},  // "+" only skipped in front
    };
    for (const Case& c : cases) {
        // Preset for each case, so a refused text must leave the caller's colour untouched.
        Rgb rgb = keep;
        EXPECT_EQ(qui::hex_to_rgb(c.text, &rgb), c.ok) << c.text;
        expect_near3(rgb, c.rgb, c.text);
    }
    // The hex text reads back to the bytes it was made of.
    for (int v = 0; v < 256; v += 17) {
        Rgb rgb{};
        ASSERT_TRUE(qui::hex_to_rgb(qui::rgb_to_hex({v / 255.0, 1 - v / 255.0, 0.5}), &rgb));
        // Compares texts, not colours: 0.5 is written as 80 and reads back as 128/255, which
        // differs from 0.5 but gives the same text.
        EXPECT_EQ(qui::rgb_to_hex(rgb), qui::rgb_to_hex({v / 255.0, 1 - v / 255.0, 0.5}));
    }
}

}  // namespace
