// Value summaries of parameters: every type of the table keyed by its exact type (named colours and ranges
// are not their plain arrays), three decimals for numbers and none for whole numbers, the unit after a
// space only when there is one, colour channels x 255 rounded halves away from zero, NaN and infinities,
// enumerations by their display text and "???" for the rest.
#include <gtest/gtest.h>

#include <limits>

#include <fmt/format.h>

#include "graph/graph_fixture.h"
#include "graph/value_summary.h"

namespace {

using namespace graph_test;
using graph::Parameter_Default;

// One field for each kind of value the summary distinguishes. Several have the same shape in
// memory but different types, such as `pair` and `frange`, and have to print differently.
struct Node_Summary {
    graph::Node node;
    f64 number = 0;
    std::string text;
    bool flag = false;
    f64 pair[2] = {};
    f64 triple[3] = {};
    f64 quad[4] = {};
    // `Integer` holds a floating-point number in `value`: the tests store 2.5 and minus infinity
    // in it. The summary therefore has to round it and deal with values that are not finite.
    graph::Integer whole{};
    graph::Integer whole2[2] = {};
    graph::Integer whole3[3] = {};
    graph::Integer whole4[4] = {};
    graph::Image_Dimensions size{};
    graph::Min_Max_Float frange{};
    graph::Min_Max_Int irange{};
    graph::Color_Rgb rgb{};
    graph::Color_Rgba rgba{};
    Waveform wave = Waveform::Sine;
    Shape shape{};
    graph::Color_Rgb_Gradient gradient{};
    graph::Color_Rgba_Gradient gradient_alpha{};
};
// The names passed to `param` below are looked up among these fields, so a new field has to be
// added here as well as to the struct.
CORE_RECORD(Node_Summary, node, number, text, flag, pair, triple, quad, whole, whole2, whole3, whole4, size, frange,
            irange, rgb, rgba, wave, shape, gradient, gradient_alpha);

// Used as indices into `info.parameters`, so the order must match the list in `summary_info`
// exactly. An entry inserted in one place alone would shift all the later ones.
enum : i64 { NUMBER, TEXT, FLAG, PAIR, TRIPLE, QUAD, WHOLE, WHOLE2, WHOLE3, WHOLE4, SIZE, FRANGE, IRANGE, RGB, RGBA,
             WAVE, SHAPE, GRADIENT, GRADIENT_ALPHA };

graph::Node_Info summary_info(const std::string& unit) {
    graph::Node_Info info;
    info.base.label = "Summary";
    info.parameters = {
        param("number", Parameter_Default::of(0.0), -1e9, 1e9),
        param("text", Parameter_Default::of("")),
        param("flag", Parameter_Default::of(false)),
        param("pair", Parameter_Default::of(std::array<f64, 2>{})),
        param("triple", Parameter_Default::of(std::array<f64, 3>{})),
        param("quad", Parameter_Default::of(std::array<f64, 4>{})),
        param("whole", Parameter_Default::of(graph::Integer{})),
        param("whole2", Parameter_Default::of(std::array<graph::Integer, 2>{})),
        param("whole3", Parameter_Default::of(std::array<graph::Integer, 3>{})),
        param("whole4", Parameter_Default::of(std::array<graph::Integer, 4>{})),
        param("size", Parameter_Default::of(graph::Image_Dimensions{})),
        param("frange", Parameter_Default::of(graph::Min_Max_Float{})),
        param("irange", Parameter_Default::of(graph::Min_Max_Int{})),
        param("rgb", Parameter_Default::of(graph::Color_Rgb{})),
        param("rgba", Parameter_Default::of(graph::Color_Rgba{})),
        param("wave", Parameter_Default::of(Waveform::Sine)),
        param("shape", Parameter_Default::of(Shape{Mode::First})),
        param("gradient", Parameter_Default::of(graph::Color_Rgb_Gradient{})),
        param("gradient_alpha", Parameter_Default::of(graph::Color_Rgba_Gradient{})),
    };
    // The unit goes on all parameters, also on text, switches, sizes, colours and enumerations.
    // The expected strings can thus show that those kinds leave it out.
    for (graph::Parameter_Info& p : info.parameters) p.unit = unit;
    // Gives the enumeration value 2 a display text that differs from its name, so
    // `Waveform::Triangle` prints as "Three Sides". `shape` has no such entry and falls back to
    // the name, "Third".
    info.parameters[WAVE].enum_labels = {{2, "Three Sides"}};
    return info;
}

class Value_Summary : public Graph_Test {
protected:
    // Registers the type on the first call and returns null on later ones. A second descriptor for
    // the same type would be ignored by the registry, so a test can work with one unit, and
    // callers check the result before using it.
    Node_Summary* make_summary(const std::string& unit) {
        infos.push_back(summary_info(unit));
        graph::Node_Info* info = keep(infos.back());
        if (registered) return nullptr;
        registered = true;
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and don't
        // compile in a function that returns a pointer.
        EXPECT_TRUE(graph::registry_add_node<Node_Summary>(&registry, info));
        return make<Node_Summary>();
    }
    // Reads the field at the time of the call, so a test can change the record and ask again
    // without creating a new node.
    std::string of(graph::Node* n, i64 index) { return graph::get_parameter_value_as_string(n, index); }
    std::vector<graph::Node_Info> infos;
    bool registered = false;
};

TEST_F(Value_Summary, EveryTypeOfTheTable) {
    Node_Summary* s = make_summary("m");
    ASSERT_NE(s, nullptr);
    graph::Node* n = &s->node;
    s->number = 12.5;
    // Quotes, a printf directive and fmt braces must come back unchanged, which fails if the text
    // is ever used as a format string.
    s->text = "a \"%s\" {}";
    s->flag = true;
    s->pair[0] = 1;
    s->pair[1] = -2.25;
    s->triple[0] = 0.1234;
    s->triple[2] = 3;
    // Large enough to show that numbers are written out in full and not with an exponent.
    s->quad[3] = 1e6;
    s->whole.value = 7;
    s->whole2[0].value = 1;
    s->whole2[1].value = -3;
    s->whole3[2].value = 2.5;  // rounds away: "%.0f" of 2.5
    s->whole4[1].value = 9;
    s->size = {{{1920}, {1080}}};
    s->frange = {{0.25, 0.75}};
    s->irange = {{0, 10}};
    s->rgb = {{0.2, 0.2, 0.2}};
    s->rgba = {{1, 0.5, 0, 0.25}};
    s->wave = Waveform::Triangle;
    s->shape = Shape{Mode::Third};

    struct Case {
        i64 index;
        std::string expected;
    };
    // Arrays repeat the unit after each component, while ranges carry it once at the end. Colour
    // channels are scaled, 0.2 x 255 = 51, but alpha stays a fraction with two decimals. The
    // middle text of `WHOLE3` comes from fmt itself, so the tie at 2.5 follows the formatter's
    // rounding.
    const Case cases[] = {
        {NUMBER, "12.500 m"},
        {TEXT, "a \"%s\" {}"},
        {FLAG, "true"},
        {PAIR, "1.000 m, -2.250 m"},
        {TRIPLE, "0.123 m, 0.000 m, 3.000 m"},
        {QUAD, "0.000 m, 0.000 m, 0.000 m, 1000000.000 m"},
        {WHOLE, "7 m"},
        {WHOLE2, "1 m, -3 m"},
        {WHOLE3, "0 m, 0 m, " + fmt::format("{:.0f}", 2.5) + " m"},
        {WHOLE4, "0 m, 9 m, 0 m, 0 m"},
        {SIZE, "1920 x 1080"},
        {FRANGE, "0.250 .. 0.750 m"},
        {IRANGE, "0 .. 10 m"},
        {RGB, "rgb(51, 51, 51)"},
        {RGBA, "rgba(255, 128, 0, 0.25)"},
        {WAVE, "Three Sides"},
        {SHAPE, "Third"},
        {GRADIENT, "???"},
        {GRADIENT_ALPHA, "???"},
    };
    for (const Case& c : cases) EXPECT_EQ(of(n, c.index), c.expected) << c.index;
    s->flag = false;
    EXPECT_EQ(of(n, FLAG), "false");
}

// An empty unit must leave no trailing space, hence "12.500" exactly. Infinity always shows its
// sign, also when positive.
TEST_F(Value_Summary, WithoutAUnitAndValuesThatAreNotFinite) {
    Node_Summary* s = make_summary("");
    ASSERT_NE(s, nullptr);
    graph::Node* n = &s->node;
    const f64 inf = std::numeric_limits<f64>::infinity();
    s->number = 12.5;
    EXPECT_EQ(of(n, NUMBER), "12.500");
    s->number = std::numeric_limits<f64>::quiet_NaN();
    EXPECT_EQ(of(n, NUMBER), "NaN");
    s->pair[0] = inf;
    s->pair[1] = -inf;
    EXPECT_EQ(of(n, PAIR), "+Inf, -Inf");
    s->irange = {{0, 10}};
    EXPECT_EQ(of(n, IRANGE), "0 .. 10");
    s->whole.value = -inf;
    EXPECT_EQ(of(n, WHOLE), "-Inf");
    // Channel halves round away from zero: 0.5 x 255 = 127.5 -> 128; a channel that is not finite stays so.
    s->rgba = {{0.5, 1.0 / 255 * 0.5, std::numeric_limits<f64>::quiet_NaN(), 0.125}};
    // The second channel is half of 1/255, which scales to 0.5 and so rounds up to 1. One NaN
    // channel doesn't affect its neighbours. Alpha 0.125 is a tie at two decimals, so its text is
    // taken from fmt.
    EXPECT_EQ(of(n, RGBA), "rgba(128, 1, NaN, " + fmt::format("{:.2f}", 0.125) + ")");
    // Sizes are rounded to the nearest whole number and not cut off: 640.4 goes down to 640, 480.6
    // up to 481.
    s->size = {{{640.4}, {480.6}}};
    EXPECT_EQ(of(n, SIZE), "640 x 481");
}

}  // namespace
