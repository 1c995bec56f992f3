// Parameter values: types and components, normalisation both ways, enumerations, defaults, copies,
// drivers and tab entries.
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "graph/mapping.h"
#include "graph_fixture.h"

namespace graph_test {
namespace {

using graph::Parameter_Override;

// Gives each test a fresh node, as w for its fields and n for the parameter functions. Tests edit
// bounds on the node itself but powers and labels on the descriptor, which the node reads through
// its info pointer.
class Parameter_Test : public Graph_Test {
protected:
    void SetUp() override {
        // The override hides the base version, so it must be called by hand, before make uses the
        // fixture.
        Graph_Test::SetUp();
        w = make<Node_Wave>();
        n = &w->node;
    }
    Node_Wave* w = nullptr;
    graph::Node* n = nullptr;
};

TEST(Parameter_Types, GenericTypesComponentCountsAndNumeric) {
    struct Case {
        core::Type type;
        core::Type generic;
        i64 components;
    };
    const core::Type f2 = core::type_of<f64[2]>(), f3 = core::type_of<f64[3]>(), f4 = core::type_of<f64[4]>();
    const core::Type penum = core::type_of<graph::Parameter_Enum>();
    // Each row gives a field type, the generic type it is handled as, and its number of
    // components. Integer and the small structs of numbers reduce to f64 or an array of f64, and
    // an enumeration or a struct wrapping one reduces to Parameter_Enum. Types with no such form,
    // such as bool[3] and Integer[4], come back unchanged and count as one component.
    const Case cases[] = {
        {core::type_f64(), core::type_f64(), 1},
        {core::type_of<graph::Integer>(), core::type_f64(), 1},
        {f2, f2, 2},
        {f3, f3, 3},
        {f4, f4, 4},
        {core::type_of<graph::Integer[2]>(), f2, 2},
        {core::type_of<graph::Integer[3]>(), f3, 3},
        {core::type_of<graph::Image_Dimensions>(), f2, 2},
        {core::type_of<graph::Min_Max_Int>(), f2, 2},
        {core::type_of<graph::Min_Max_Float>(), f2, 2},
        {core::type_of<graph::Color_Rgb>(), f3, 3},
        {core::type_of<graph::Color_Rgb_Gradient>(), f3, 3},
        {core::type_of<graph::Color_Rgba>(), f4, 4},
        {core::type_of<graph::Color_Rgba_Gradient>(), f4, 4},
        {core::type_bool(), core::type_bool(), 1},
        {core::type_of<Waveform>(), penum, 1},
        {core::type_of<Shape>(), penum, 1},
        {core::type_string(), core::type_string(), 1},
        {core::type_of<bool[3]>(), core::type_of<bool[3]>(), 1},
        {core::type_of<graph::Integer[4]>(), core::type_of<graph::Integer[4]>(), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(graph::get_parameter_generic_type(c.type), c.generic) << core::type_name(c.type);
        EXPECT_EQ(graph::get_parameter_component_count(c.type), c.components) << core::type_name(c.type);
    }
}

TEST_F(Parameter_Test, NumericParameters) {
    // Numeric is narrower than having a normalised form: bools and enumerations can be normalised,
    // as tests below show, yet they are false here. The spare parameter, which has no type, is
    // false too.
    const std::pair<i64, bool> cases[] = {
        {P_FREQUENCY, true}, {P_WAVEFORM, false}, {P_SEED, true},  {P_TINT, true},    {P_TITLE, false},
        {P_ENABLED, false},  {P_RANGE, true},     {P_RAMP, true},  {P_OFFSETS, true}, {P_CELLS, true},
        {P_MODE, false},     {P_SHAPE, false},    {P_SPARE, false},
    };
    for (auto [index, numeric] : cases) EXPECT_EQ(graph::is_parameter_numeric(n, index), numeric) << index;
}

TEST_F(Parameter_Test, BoundsComeFromTheOverrideFirst) {
    EXPECT_EQ(graph::get_parameter_bounds(n, P_FREQUENCY), (std::array<f64, 2>{0, 10}));
    // The override belongs to this node and this parameter; the tint, which has none, still gets
    // the descriptor's bounds.
    n->bounds_overrides[P_FREQUENCY] = {-1, 20};
    EXPECT_EQ(graph::get_parameter_bounds(n, P_FREQUENCY), (std::array<f64, 2>{-1, 20}));
    EXPECT_EQ(graph::get_parameter_bounds(n, P_TINT), (std::array<f64, 2>{0, 1}));
}

// ---- Normalisation ------------------------------------------------------------------------------------

struct Mapping {
    f64 lo, hi, power;
    f64 value;       // the field's value
    f64 normalized;  // its normalised form
};

TEST_F(Parameter_Test, FloatMappingsBothWays) {
    // With bounds on one side of zero from [0, hi], the form is (value / hi)^(1 / power): 2.5 of
    // 10 with power 2 is sqrt(0.25) = 0.5. When the bounds span zero, zero sits at -lo / (hi - lo)
    // and each side is curved away from it. For [-2, 6] that is 0.25, and -0.5 is a quarter of the
    // lower side, so it lands at 0.25 · (1 - sqrt(0.25)) = 0.125.
    const Mapping cases[] = {
        {0, 10, 2, 2.5, 0.5},      {0, 10, 2, 0, 0},        {0, 10, 2, 10, 1},      {0, 10, 1, 5, 0.5},
        {2, 4, 1, 3, 0.5},         {-10, 10, 1, 0, 0.5},    {-10, 10, 1, -10, 0},   {-10, 10, 1, 10, 1},
        {-10, 10, 1, -5, 0.25},    {-10, 10, 1, 5, 0.75},   {-2, 6, 2, -2, 0},      {-2, 6, 2, 0, 0.25},
        {-2, 6, 2, 6, 1},          {-2, 6, 2, -0.5, 0.125}, {-10, 0, 2, -2.5, 0.5}, {-10, 0, 2, -10, 0},
        {-10, 0, 2, 0, 1},
    };
    for (const Mapping& c : cases) {
        SCOPED_TRACE(fmt::format("[{}, {}] power {} value {}", c.lo, c.hi, c.power, c.value));
        wave->parameters[P_FREQUENCY].power = c.power;
        n->bounds_overrides[P_FREQUENCY] = {c.lo, c.hi};
        w->frequency = c.value;
        EXPECT_NEAR(graph::get_component_as_normalized_f64(n, P_FREQUENCY, 0), c.normalized, 1e-12);
        // A value outside all the bounds above, so the check after the write fails if nothing was
        // stored.
        w->frequency = 12345;
        graph::set_component_from_normalized_f64(n, P_FREQUENCY, 0, c.normalized);
        EXPECT_NEAR(w->frequency, c.value, 1e-12);
    }
}

TEST_F(Parameter_Test, WritesClampToTheBoundsAndReadsDoNot) {
    wave->parameters[P_FREQUENCY].power = 1;
    // The clamp acts on the normalised input: -0.3 becomes 0 and 1.7 becomes 1. NaN fails every
    // ordered comparison, so it needs its own care to end at the lower bound.
    for (auto [input, stored] : {std::pair{-0.3, 0.0}, {1.7, 10.0}, {std::nan(""), 0.0}}) {
        graph::set_component_from_normalized_f64(n, P_FREQUENCY, 0, input);
        EXPECT_EQ(w->frequency, stored) << input;
    }
    // Written straight to the field, which bypasses the clamp. With power 1 the read is plain
    // division, -5 / 10 = -0.5, so a caller may receive values outside 0 to 1.
    w->frequency = -5;
    EXPECT_EQ(graph::get_component_as_normalized_f64(n, P_FREQUENCY, 0), -0.5);
    w->frequency = 15;
    EXPECT_EQ(graph::get_component_as_normalized_f64(n, P_FREQUENCY, 0), 1.5);
}

TEST_F(Parameter_Test, EqualBoundsNeverDivideByZero) {
    // With no extent, the division by hi - lo would be 0 / 0. A bound above, at and below zero is
    // tried, because the mapping treats the two sides of zero differently.
    for (f64 bound : {3.0, 0.0, -4.0}) {
        n->bounds_overrides[P_FREQUENCY] = {bound, bound};
        for (f64 t : {0.0, 0.3, 1.0}) {
            graph::set_component_from_normalized_f64(n, P_FREQUENCY, 0, t);
            EXPECT_EQ(w->frequency, bound);
            EXPECT_EQ(graph::get_component_as_normalized_f64(n, P_FREQUENCY, 0), 0);
        }
    }
}

TEST(Parameter_Mapping, ReversedBoundsAndBadPowersStayFinite) {
    // Bounds without extent map every value to 0 and back to the lower bound, from either side of zero.
    struct Bounds {
        f64 lo, hi;
    };
    // The pairs place reversed bounds above, across and below zero. The last has a NaN lower
    // bound, for which a test like lo >= hi is false and would let it through.
    const Bounds reversed[] = {{10, 2}, {3, -4}, {-1, -6}, {0, -2}, {std::nan(""), 4}};
    for (const Bounds& b : reversed) {
        for (f64 x : {-3.0, 0.0, 5.0}) EXPECT_EQ(graph::value_to_normalized(x, b.lo, b.hi, 1), 0) << b.lo << " " << b.hi;
        for (f64 v : {0.0, 0.4, 1.0}) {
            const f64 x = graph::normalized_to_value(v, b.lo, b.hi, 2);
            // The lower bound is returned as it is, so a NaN bound gives NaN, which compares
            // unequal even to itself and needs isnan.
            if (std::isnan(b.lo)) EXPECT_TRUE(std::isnan(x));
            else EXPECT_EQ(x, b.lo) << b.lo << " " << b.hi;
        }
    }
    // A power that is not a positive finite number counts as 1, in both directions and around zero.
    const f64 inf = std::numeric_limits<f64>::infinity();
    for (f64 p : {0.0, -2.0, inf, -inf, std::nan("")}) {
        EXPECT_DOUBLE_EQ(graph::value_to_normalized(2.5, 0, 10, p), 0.25) << p;
        EXPECT_DOUBLE_EQ(graph::normalized_to_value(0.25, 0, 10, p), 2.5) << p;
        // Around zero, with the power taken as 1: zero sits at 1/4, and -0.5 is half of the lower
        // side, giving 0.25 · 0.5 = 0.125. On the way back, 0.625 is halfway from 0.25 to 1, which
        // is half of 3.
        EXPECT_DOUBLE_EQ(graph::value_to_normalized(-0.5, -1, 3, p), 0.125) << p;
        EXPECT_DOUBLE_EQ(graph::normalized_to_value(0.625, -1, 3, p), 1.5) << p;
    }
    // A zero-width upper side ([lo, 0] with lo < 0) keeps every value from 0 up at the top.
    EXPECT_EQ(graph::value_to_normalized(0, -4, 0, 1), 1);
    EXPECT_EQ(graph::normalized_to_value(1, -4, 0, 1), 0);
    EXPECT_EQ(graph::normalized_to_value(0, -4, 0, 1), -4);
}

TEST_F(Parameter_Test, IntegerComponentsAreNotRounded) {
    graph::set_component_from_normalized_f64(n, P_SEED, 0, 0.33);
    // An Integer holds an f64, and the fraction survives the write: 0.33 of a range of 10 stays
    // 3.3. Code reading the field cannot assume a whole number.
    EXPECT_DOUBLE_EQ(w->seed.value, 3.3);
    graph::set_component_from_normalized_f64(n, P_CELLS, 2, 0.5);
    EXPECT_EQ(w->cells[2].value, 4);
    EXPECT_EQ(w->cells[1].value, 0);
}

TEST_F(Parameter_Test, ComponentsOfVectorsAndColours) {
    // offsets: [-2, 6], power 2, default (1, 2, 3, 4).
    EXPECT_NEAR(graph::get_component_as_normalized_f64(n, P_OFFSETS, 0), 0.25 + 0.75 * std::sqrt(1.0 / 6), 1e-12);
    graph::set_component_from_normalized_f64(n, P_OFFSETS, 3, 0.125);
    // 0.125 is halfway between zero's position and the lower end, and 0.5 squared gives a quarter
    // of -2. The neighbour keeps its default, so only the addressed component was written.
    EXPECT_EQ(w->offsets[3], -0.5);
    EXPECT_EQ(w->offsets[2], 3);

    graph::set_component_from_normalized_f64(n, P_TINT_ALPHA, 3, 0.25);
    EXPECT_EQ(w->tint_alpha.v[3], 0.25);
    graph::set_component_from_normalized_f64(n, P_RANGE, 1, 0.5);
    EXPECT_EQ(w->range.v[1], 0.5);

    // Four components are numbered 0 to 3, so 4 is one past the end. A bad index is reported in
    // both directions; the read then yields 0.
    graph::set_component_from_normalized_f64(n, P_OFFSETS, 4, 0.5);
    EXPECT_EQ(graph::get_component_as_normalized_f64(n, P_FREQUENCY, 1), 0);
    EXPECT_EQ(assertions(), (std::vector<std::string>{"Component 4 is out of range for parameter 'offsets'",
                                                      "Component 1 is out of range for parameter 'frequency'"}));
}

TEST_F(Parameter_Test, Bools) {
    w->enabled = false;
    EXPECT_EQ(graph::get_component_as_normalized_f64(n, P_ENABLED, 0), 0);
    // The threshold belongs to true: 0.5 switches on and 0.49 switches off.
    graph::set_component_from_normalized_f64(n, P_ENABLED, 0, 0.5);
    EXPECT_TRUE(w->enabled);
    EXPECT_EQ(graph::get_component_as_normalized_f64(n, P_ENABLED, 0), 1);
    graph::set_component_from_normalized_f64(n, P_ENABLED, 0, 0.49);
    EXPECT_FALSE(w->enabled);
}

TEST_F(Parameter_Test, EnumerationsSpreadTheirMembersOverTheRange) {
    // One parameter is a bare enumeration and the other a struct wrapping it; both must behave
    // alike.
    for (i64 index : {P_MODE, P_SHAPE}) {
        SCOPED_TRACE(index);
        Mode& field = index == P_MODE ? w->mode : w->shape.mode;
        field = Mode::First;
        // Each member is read as the middle of its slot, with the first member at the top: 1 - (k
        // + 0.5) / count. Of four members, the first gives 1 - 0.5 / 4 = 0.875 and the last 0.125.
        EXPECT_EQ(graph::get_component_as_normalized_f64(n, index, 0), 0.875);
        field = Mode::Fourth;
        EXPECT_EQ(graph::get_component_as_normalized_f64(n, index, 5), 0.125);  // the component is ignored

        // A write picks the slot floor((1 - value) · 4), limited to 0 to 3: 0.74 gives 1.04 and so
        // the second member, while 0.0 gives 4 and is held at the fourth. NaN selects the first
        // member, the top of the range, unlike a float, which goes to its lower bound.
        const std::pair<f64, Mode> writes[] = {{0.875, Mode::First},  {0.76, Mode::First},  {1.0, Mode::First},
                                               {0.0, Mode::Fourth},   {0.5, Mode::Third},   {0.74, Mode::Second},
                                               {-3.0, Mode::Fourth},  {7.0, Mode::First},   {std::nan(""), Mode::First}};
        for (auto [value, member] : writes) {
            // Reset before each write, so a write that does nothing is noticed in every row but
            // the one that expects Second.
            field = Mode::Second;
            graph::set_component_from_normalized_f64(n, index, 0, value);
            EXPECT_EQ(field, member) << value;
        }
    }
    // A one-byte enumeration inside an array: only its own byte changes.
    w->waveforms[1] = Waveform::Square;
    graph::set_component_from_normalized_f64(n, P_WAVEFORM, 0, 1.0);
    EXPECT_EQ(w->waveforms[2], Waveform::Sine);
    EXPECT_EQ(w->waveforms[1], Waveform::Square);
    // This enumeration has three members, so the middle of the first slot is 1 - 0.5 / 3.
    EXPECT_NEAR(graph::get_component_as_normalized_f64(n, P_WAVEFORM, 0), 1 - 0.5 / 3, 1e-15);
}

TEST_F(Parameter_Test, ParametersThatCannotBeNormalised) {
    // The string has a type with no normalised form and the spare has no type at all. Reading
    // gives 0, writing leaves the field alone, and each reports one assertion.
    EXPECT_EQ(graph::get_component_as_normalized_f64(n, P_TITLE, 0), 0);
    graph::set_component_from_normalized_f64(n, P_SPARE, 0, 0.5);
    EXPECT_EQ(assertions(), (std::vector<std::string>{"unhandled generic type string", "unhandled generic type <none>"}));
    EXPECT_EQ(w->title, "untitled");
    EXPECT_EQ(w->spare, 0);
}

TEST_F(Parameter_Test, IntegerValuesTakeTheFieldsWidth) {
    graph::set_parameter_integer_value(n, P_MODE, 2);
    EXPECT_EQ(w->mode, Mode::Third);
    graph::set_parameter_integer_value(n, P_SHAPE, 1);
    EXPECT_EQ(w->shape.mode, Mode::Second);
    w->waveforms[1] = Waveform::Square;
    // The low byte of 0x100 is 0, which is Sine. The value is cut to the field's width and not
    // checked against the members.
    graph::set_parameter_integer_value(n, P_WAVEFORM, 0x100);  // truncated to the one-byte field
    EXPECT_EQ(w->waveforms[2], Waveform::Sine);
    EXPECT_EQ(w->waveforms[1], Waveform::Square);
    // Bools and floats store nothing.
    w->enabled = false;
    graph::set_parameter_integer_value(n, P_ENABLED, 1);
    EXPECT_FALSE(w->enabled);
    graph::set_parameter_integer_value(n, P_FREQUENCY, 7);
    EXPECT_EQ(w->frequency, 2.5);
}

TEST_F(Parameter_Test, EnumerationNamesAndDisplayStrings) {
    EXPECT_EQ(graph::get_parameter_enum_names(n, P_WAVEFORM), (std::vector<std::string_view>{"Sine", "Square", "Triangle"}));
    // Labels are keyed by member value, so only value 1 gets other text and the rest fall back to
    // their names.
    wave->parameters[P_WAVEFORM].enum_labels = {{1, "Square wave"}};
    EXPECT_EQ(graph::get_parameter_enum_strings(n, P_WAVEFORM),
              (std::vector<std::string>{"Sine", "Square wave", "Triangle"}));
    EXPECT_EQ(graph::get_parameter_enum_string(n, P_SHAPE, 3), "Fourth");
    EXPECT_EQ(graph::get_parameter_enum_string(n, P_WAVEFORM, 1), "Square wave");

    // Asking for names of a non-enumeration gives an empty list and a report with the field's
    // type, so callers must cope with no names.
    EXPECT_TRUE(graph::get_parameter_enum_names(n, P_FREQUENCY).empty());
    ASSERT_EQ(assertions().size(), 1u);
    EXPECT_EQ(assertions()[0], "Parameter 'frequency' is not an enumeration: f64");
}

TEST_F(Parameter_Test, ComponentLabels) {
    auto labels = [&](i64 index) {
        auto s = graph::get_parameter_component_labels(n, index);
        return std::vector<std::string>(s.begin(), s.end());
    };
    EXPECT_EQ(labels(P_TINT), (std::vector<std::string>{"R", "G", "B"}));
    EXPECT_EQ(labels(P_TINT_ALPHA), (std::vector<std::string>{"R", "G", "B", "A"}));
    EXPECT_EQ(labels(P_RANGE), (std::vector<std::string>{"Min", "Max"}));
    EXPECT_EQ(labels(P_CELLS), (std::vector<std::string>{"X", "Y", "Z"}));  // through the generic type
    EXPECT_TRUE(labels(P_OFFSETS).empty());
    EXPECT_TRUE(labels(P_FREQUENCY).empty());
    // Labels set on the descriptor fill the gap for a plain array of four, which gets none from
    // its type.
    wave->parameters[P_OFFSETS].component_labels = {"North", "East", "South", "West"};
    EXPECT_EQ(labels(P_OFFSETS), (std::vector<std::string>{"North", "East", "South", "West"}));
}

// ---- Defaults and copies ------------------------------------------------------------------------------

TEST_F(Parameter_Test, SetToDefault) {
    w->frequency = 9;
    w->title = "edited";
    w->tint = graph::Color_Rgb{{0, 0, 0}};
    w->spare = 7;
    // The loop also passes the parameter without a default, which must be left as it is and not
    // zeroed.
    for (i64 i = 0; i < wave->base.parameter_count; ++i) graph::set_parameter_to_default(n, i);
    EXPECT_EQ(w->frequency, 2.5);
    EXPECT_EQ(w->title, "untitled");
    EXPECT_EQ(w->tint.v[2], 1);
    EXPECT_EQ(w->spare, 7);  // no default
}

TEST_F(Parameter_Test, CopyParameterBetweenNodesOfOneType) {
    Node_Wave* other = make<Node_Wave>();
    // Text this long is kept on the heap, so a bytewise copy would leave both strings owning one
    // buffer. The later change to the source shows they are separate.
    w->title = "a longer title than any small-string buffer holds";
    w->offsets[1] = -1.5;
    graph::copy_parameter(n, &other->node, P_TITLE);
    graph::copy_parameter(n, &other->node, P_OFFSETS);
    EXPECT_EQ(other->title, w->title);
    EXPECT_EQ(other->offsets[1], -1.5);
    w->title = "changed";
    EXPECT_NE(other->title, w->title);
    // Source and destination are the same field here; the copy must not destroy the value before
    // reading it.
    graph::copy_parameter(n, n, P_TITLE);
    EXPECT_EQ(w->title, "changed");
}

TEST_F(Parameter_Test, CopyThroughNormalisedValues) {
    Node_Wave* other = make<Node_Wave>();
    // Three components into four: the fourth arrives as 0, the lower bound.
    other->tint_alpha = graph::Color_Rgba{{1, 1, 1, 1}};
    graph::copy_parameter_normalized(n, P_TINT, &other->node, P_TINT_ALPHA);
    EXPECT_EQ(other->tint_alpha.v[0], 0.5);
    EXPECT_EQ(other->tint_alpha.v[1], 0.25);
    EXPECT_EQ(other->tint_alpha.v[2], 1);
    EXPECT_EQ(other->tint_alpha.v[3], 0);

    // Across types: frequency 2.5 of [0, 10] with power 2 is 0.5, which is 5 for the seed.
    graph::copy_parameter_normalized(n, P_FREQUENCY, &other->node, P_SEED);
    EXPECT_DOUBLE_EQ(other->seed.value, 5);
    // An enumeration's position carries over to another enumeration.
    w->mode = Mode::Fourth;
    graph::copy_parameter_normalized(n, P_MODE, &other->node, P_SHAPE);
    EXPECT_EQ(other->shape.mode, Mode::Fourth);
}

// ---- Drivers and tabs ---------------------------------------------------------------------------------

TEST_F(Parameter_Test, OverrideOrderIsPinAutomationRandomization) {
    EXPECT_EQ(graph::get_parameter_override(n, P_FREQUENCY), Parameter_Override::None);
    // The drivers are added from weakest to strongest without removing the earlier ones, so each
    // check shows the new one winning.
    n->parameter_randomization[P_FREQUENCY] = {};
    EXPECT_EQ(graph::get_parameter_override(n, P_FREQUENCY), Parameter_Override::Randomization);
    // Indexing alone creates the entry. The presence of the key decides, not its content, which is
    // why a null pin counts on the next step.
    n->parameter_automation[P_FREQUENCY];
    EXPECT_EQ(graph::get_parameter_override(n, P_FREQUENCY), Parameter_Override::Automation);
    n->parameter_pins[P_FREQUENCY] = nullptr;
    EXPECT_EQ(graph::get_parameter_override(n, P_FREQUENCY), Parameter_Override::Pin);
    // The null entry stands for no real pin, so it is taken out before the node is deleted, which
    // releases parameter pins.
    n->parameter_pins.clear();
}

void tabbed_parameters(graph::Node*, std::string_view tab, std::vector<std::string>* res) {
    // Adds nothing for other tabs, so an empty result from this procedure can be told apart from
    // the default listing.
    if (tab == "Main") res->insert(res->end(), {"#attention frequency", "seed"});
}

TEST_F(Parameter_Test, NodeParametersPerTab) {
    // Without a procedure of its own, the node lists its 15 parameters whatever the tab is called.
    // An array element is named with its index, as in "waveforms.2".
    const std::vector<std::string> all = graph::get_node_parameters(n, "anything");
    ASSERT_EQ(all.size(), 15u);
    EXPECT_EQ(all[1], "waveforms.2");

    std::vector<std::string> tabs;
    n->vtable->get_tabs(n, &tabs);
    EXPECT_EQ(tabs, (std::vector<std::string>{"Main", "Extra"}));

    // Set after the node was made, and still effective because the node points at the descriptor's
    // vtable.
    wave->base.vtable.get_parameters = tabbed_parameters;
    EXPECT_EQ(graph::get_node_parameters(n, "Main"), (std::vector<std::string>{"#attention frequency", "seed"}));
    // The empty answer stands; the default listing does not step in.
    EXPECT_TRUE(graph::get_node_parameters(n, "Extra").empty());
}

TEST(Tab_Entries, ParameterNames) {
    // A known tag is stripped, then the white space after it, and the name runs to the next white
    // space, so "sin(t)" is dropped. The tag needs no separator: "#attentionfrequency" gives
    // "frequency". An entry without a known tag comes back whole, including a leading space or an
    // unknown "#hid".
    const std::pair<const char*, const char*> cases[] = {
        {"#attention expressions.0 sin(t)", "expressions.0"},
        {"#hidden  scale", "scale"},
        {" scale", " scale"},
        {"scale", "scale"},
        {"#attention", ""},
        {"#hidden\tseed\t", "seed"},
        {"#attentionfrequency", "frequency"},
        {"#hid", "#hid"},
    };
    for (const auto& [entry, name] : cases) EXPECT_EQ(graph::get_tab_entry_parameter_name(entry), name) << entry;
}

}  // namespace
}  // namespace graph_test
