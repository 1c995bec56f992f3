// The oscillator's waveforms (periodic, lattice noise, random per cycle, custom), its integer
// arithmetic, the custom waveform's storage and metadata; the cycle ramp.
#include <cmath>
#include <cstring>
#include <limits>

#include "graph/graph.h"
#include "modulator_fixture.h"

namespace modulator_test {
namespace {

using graph::Waveform;

constexpr f64 NaN = std::numeric_limits<f64>::quiet_NaN();
constexpr f64 Inf = std::numeric_limits<f64>::infinity();

// The lattice noise computed independently, in 64-bit arithmetic reduced to 32 bits at each step.
f64 reference_noise(i64 n) {
    const u64 mask = 0xFFFFFFFFull;
    const u64 x = static_cast<u64>(n) & mask;
    const u64 s = ((x << 13) ^ x) & mask;
    const u64 inner = ((((s * s) & mask) * 15731 + 789221) & mask);
    const u64 h = ((inner * s) + 1376312589) & 0x7FFFFFFFull;
    return 1 - static_cast<f64>(h) / 1073741824.0;
}

class Modulator_Oscillator_Test : public Modulator_Test {
protected:
    void SetUp() override {
        Modulator_Test::SetUp();
        osc = make<Oscillator>();
    }
    void all(Waveform w) {
        for (auto& x : osc->fields.waveforms) x = w;
    }
    f64 out(f64 t, usize component = 0) { return output(node(osc), t)[component]; }
    Oscillator* osc = nullptr;
};

TEST_F(Modulator_Oscillator_Test, DefaultSineAndAttenuation) {
    for (f64 v : output(node(osc), 0.25)) EXPECT_DOUBLE_EQ(v, 1);
    EXPECT_NEAR(out(0.75), -1, 1e-12);
    EXPECT_NEAR(out(0), 0, 1e-12);
    osc->fields.attenuation = 50;
    for (f64 v : output(node(osc), 0.25)) EXPECT_DOUBLE_EQ(v, 0.5);
    // Base, amount and phase per component.
    osc->fields.attenuation = 100;
    osc->fields.base[1] = 10;
    osc->fields.amount[1] = -50;
    osc->fields.phase[2] = 90;
    const auto s = output(node(osc), 0.25);
    EXPECT_DOUBLE_EQ(s[1], 0.1 - 0.5);
    EXPECT_NEAR(s[2], 0, 1e-12);  // a quarter cycle ahead: sin(π)
}

TEST_F(Modulator_Oscillator_Test, PeriodicWaveformsAndTheClamp) {
    struct Case {
        Waveform w;
        f64 t;
        f64 expected;
    };
    const Case cases[] = {
        {Waveform::Saw, 0.25, -0.5},   {Waveform::Saw, 1.75, 0.5},   {Waveform::Saw, -0.25, -1},  // -1.5 clamped
        {Waveform::Pulse, 0.5, 1},     {Waveform::Pulse, 0.49, -1},  {Waveform::Pulse, 3.0, -1},
        {Waveform::None, 0.3, 0},      {static_cast<Waveform>(42), 0.3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.w) << " at " << c.t);
        all(c.w);
        EXPECT_DOUBLE_EQ(out(c.t), c.expected);
    }
    // A NaN wave value becomes -1: an infinite frequency gives a NaN fraction.
    all(Waveform::Sine);
    osc->fields.frequency[0] = Inf;
    EXPECT_EQ(out(0.5), -1);
}

TEST_F(Modulator_Oscillator_Test, LatticeNoiseMatchesItsDefinitionWithWrapAround) {
    for (i64 n : {0LL, 1LL, 2LL, 4LL, -1LL, -7LL, 123456LL, 2147483647LL, -2147483648LL, 1073741823LL}) {
        SCOPED_TRACE(n);
        const f64 v = graph::oscillator_noise(static_cast<i32>(n));
        EXPECT_EQ(v, reference_noise(n));
        EXPECT_GT(v, -1);
        EXPECT_LE(v, 1);
    }
}

TEST_F(Modulator_Oscillator_Test, Trunc32WrapsAndGuardsNonFiniteValues) {
    struct Case {
        f64 x;
        i32 expected;
    };
    const Case cases[] = {
        {1.9, 1},
        {-1.9, -1},
        {-0.5, 0},
        {2147483647.0, 2147483647},
        {2147483648.0, std::numeric_limits<i32>::min()},  // 2^31 wraps
        {-2147483648.0, std::numeric_limits<i32>::min()},
        {-2147483649.0, 2147483647},
        {4294967296.0 + 5, 5},
        {NaN, 0},
        {Inf, 0},
        {-Inf, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(graph::trunc32(c.x), c.expected) << c.x;
    // Far beyond 2^53 the value is still an integer: no undefined conversion.
    EXPECT_EQ(graph::trunc32(1e300), static_cast<i32>(static_cast<u32>(std::fmod(1e300, 4294967296.0))));
}

TEST_F(Modulator_Oscillator_Test, NoiseWaveIsACubicThroughTheLatticeSeededByThePhase) {
    all(Waveform::Noise);
    // y = 2 · frequency · t: at whole y the wave is the lattice value L_1 = noise(y + 1 + seed).
    EXPECT_EQ(out(1.5), reference_noise(4));
    EXPECT_EQ(out(0), reference_noise(1));
    // The phase picks another sequence (its value times 10000, truncated): 0.0001° gives seed 1.
    osc->fields.phase[1] = 0.0001;
    const auto s = output(node(osc), 1.5);
    EXPECT_EQ(s[1], reference_noise(5));
    EXPECT_NE(s[0], s[1]);
    // Continuous across cell boundaries: the cubic reaches L_2 at the end of a cell.
    EXPECT_NEAR(out(1.5 - 1e-9), out(1.5), 1e-6);
    EXPECT_NEAR(out(-0.75 - 1e-9), out(-0.75), 1e-6);
    // Far in time the lattice index wraps as 32 bits (checked by the sanitizer) and stays in range.
    osc->fields.frequency[0] = 10;
    for (f64 t : {1e8, 1e12, -1e12, 3e15}) {
        const f64 v = out(t);
        EXPECT_GE(v, -1);
        EXPECT_LE(v, 1);
    }
}

TEST_F(Modulator_Oscillator_Test, RandomWaveformsTakeOneHeightPerCycle) {
    const f64 u2 = (reference_noise(2) + 1) / 2;
    all(Waveform::Random_Step);
    EXPECT_EQ(out(2.3), reference_noise(2));
    EXPECT_EQ(out(2.9), reference_noise(2));
    EXPECT_EQ(out(3.1), reference_noise(3));
    all(Waveform::Random_Saw);
    EXPECT_DOUBLE_EQ(out(2.25), 2 * 0.25 * u2 - 1);
    EXPECT_DOUBLE_EQ(out(2.0), -1);
    all(Waveform::Random_Pulse);
    EXPECT_DOUBLE_EQ(out(2.75), 2 * u2 - 1);
    EXPECT_DOUBLE_EQ(out(2.25), -1);
    // The phase shifts the sequence by phase · 10000 cells: 0.001° is 10 cells on.
    all(Waveform::Random_Step);
    osc->fields.phase[0] = 0.001;
    EXPECT_EQ(out(2.3), reference_noise(12));
}

TEST_F(Modulator_Oscillator_Test, CustomWaveformReadsFromOneToZeroOverACycle) {
    all(Waveform::Custom);
    // The initial points (0, 0), (1, 1): w = 1 - 2f, a falling ramp.
    for (f64 f : {0.0, 0.1, 0.25, 0.5, 0.9}) EXPECT_NEAR(out(f), 1 - 2 * f, 1e-12) << f;
    // One point, whatever its position.
    osc->fields.custom_waveform_positions = {0.3};
    osc->fields.custom_waveform_values = {0.8};
    EXPECT_NEAR(out(0.1), 0.6, 1e-12);
    EXPECT_NEAR(out(0.7), 0.6, 1e-12);
    // No points: 0.5 everywhere, so w = 0.
    osc->fields.custom_waveform_positions.clear();
    osc->fields.custom_waveform_values.clear();
    EXPECT_EQ(out(0.4), 0);
    // Unequal lengths: only the first min(lengths) points count.
    osc->fields.custom_waveform_positions = {0.3, 0.9};
    osc->fields.custom_waveform_values = {0.25};
    EXPECT_NEAR(out(0.4), -0.5, 1e-12);
}

TEST_F(Modulator_Oscillator_Test, CustomWaveformValueInterpolatesUnsortedPoints) {
    graph::Oscillator_Fields& f = osc->fields;
    f.custom_waveform_positions = {0.8, 0.2, 0.5, 0.5};
    f.custom_waveform_values = {1.0, 0.0, 0.4, 0.4};
    struct Case {
        f64 x, expected;
    };
    for (const Case c : {Case{-1, 0}, Case{0.2, 0}, Case{0.35, 0.2}, Case{0.5, 0.4}, Case{0.65, 0.7}, Case{0.8, 1},
                         Case{3, 1}})
        EXPECT_NEAR(graph::get_custom_waveform_value(&f, c.x), c.expected, 1e-12) << c.x;
    EXPECT_TRUE(std::isnan(graph::get_custom_waveform_value(&f, NaN)));
}

TEST_F(Modulator_Oscillator_Test, DamagedCustomPointsNeverBreakTheSort) {
    // Positions that cannot be ordered (NaN, from damaged data) are left out of the sorted copy; with
    // many of them an unguarded sort would read past its range.
    graph::Oscillator_Fields& f = osc->fields;
    f.custom_waveform_positions.clear();
    f.custom_waveform_values.clear();
    for (int i = 0; i < 200; ++i) {
        f.custom_waveform_positions.push_back(i % 3 == 0 ? NaN : (i * 37 % 101) / 100.0);
        f.custom_waveform_values.push_back(i % 7 / 6.0);
    }
    all(Waveform::Custom);
    for (f64 t = 0; t < 1; t += 0.01) {
        const f64 v = out(t);
        EXPECT_GE(v, -1);
        EXPECT_LE(v, 1);
    }
    f.custom_waveform_positions = {NaN, NaN, 0.4};
    f.custom_waveform_values = {0.1, 0.2, 0.75};
    EXPECT_EQ(graph::get_custom_waveform_value(&f, 0.9), 0.75);
    f.custom_waveform_positions = {NaN, NaN};
    EXPECT_EQ(graph::get_custom_waveform_value(&f, 0.9), 0.5);
}

// ---- Stored data and metadata -----------------------------------------------------------------------

// Dumps the node as a graph body node and loads it into a new node.
Oscillator* round_trip(graph::Registry* registry, Oscillator* source, std::vector<u8>* bytes = nullptr) {
    qse::Writer w = qse::make_writer();
    graph::dump_node(&w, registry, reinterpret_cast<graph::Node*>(source));
    std::vector<u8> copy(qse::writer_bytes(&w).begin(), qse::writer_bytes(&w).end());
    qse::destroy_writer(&w);
    qse::Reader r = qse::memory_reader(copy);
    const qse::Value object = qse::read_value(&r);
    EXPECT_TRUE(object.is(qse::Value_Kind::Object));
    graph::Node* loaded = graph::load_node(&r, registry, object.level, nullptr, nullptr);
    if (bytes) *bytes = copy;
    return graph::node_as<Oscillator>(loaded);
}

TEST_F(Modulator_Oscillator_Test, CustomWaveformSurvivesTheGraphBody) {
    osc->fields.custom_waveform_positions = {0.9, 0.1, 0.5};
    osc->fields.custom_waveform_values = {-0.25, 0.75, 2};
    Oscillator* copy = round_trip(&registry, osc);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->fields.custom_waveform_positions, osc->fields.custom_waveform_positions);
    EXPECT_EQ(copy->fields.custom_waveform_values, osc->fields.custom_waveform_values);
    graph::delete_node(node(copy));

    // Only the first min(lengths) points are written; an empty Array loads as no points.
    osc->fields.custom_waveform_values = {0.5};
    copy = round_trip(&registry, osc);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->fields.custom_waveform_positions, (std::vector<f64>{0.9}));
    graph::delete_node(node(copy));
    osc->fields.custom_waveform_values.clear();
    copy = round_trip(&registry, osc);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->fields.custom_waveform_positions.empty());
    EXPECT_TRUE(copy->fields.custom_waveform_values.empty());
    for (auto& w : copy->fields.waveforms) w = Waveform::Custom;
    EXPECT_EQ(output(node(copy), 0.3), (graph::Modulator_Signal{0, 0, 0}));
    graph::delete_node(node(copy));
}

TEST_F(Modulator_Oscillator_Test, WrittenDataIsOneArrayOfFloat2Pairs) {
    osc->fields.custom_waveform_positions = {0.25, 0.75};
    osc->fields.custom_waveform_values = {1, -1};
    qse::Writer w = qse::make_writer();
    node(osc)->vtable->write_data(node(osc), &w);
    qse::Reader r = qse::memory_reader(qse::writer_bytes(&w));
    EXPECT_EQ(qse::read_value(&r).as_string(), "custom_waveform");
    EXPECT_TRUE(qse::read_value(&r).is(qse::Value_Kind::Array));
    for (auto [p, v] : {std::pair{0.25, 1.0}, std::pair{0.75, -1.0}}) {
        const qse::Value e = qse::read_value(&r);
        ASSERT_TRUE(e.is(qse::Value_Kind::Float2));
        EXPECT_EQ(e.f[0], p);
        EXPECT_EQ(e.f[1], v);
    }
    EXPECT_TRUE(qse::read_value(&r).is(qse::Value_Kind::End));
    EXPECT_TRUE(qse::reader_at_end(&r));
    qse::destroy_writer(&w);
}

// Reads a hand-made "data" Object into the oscillator.
void read_data(Oscillator* osc, const std::vector<u8>& bytes) {
    qse::Reader r = qse::memory_reader(bytes);
    const qse::Value object = qse::read_value(&r);
    reinterpret_cast<graph::Node*>(osc)->vtable->read_data(reinterpret_cast<graph::Node*>(osc), &r, object);
}

std::vector<u8> data_object(void (*fill)(qse::Writer*), bool close = true) {
    qse::Writer w = qse::make_writer();
    qse::write_tag(&w, qse::Value_Tag::Object);
    fill(&w);
    if (close) qse::write_tag(&w, qse::Value_Tag::End);
    std::vector<u8> out(qse::writer_bytes(&w).begin(), qse::writer_bytes(&w).end());
    qse::destroy_writer(&w);
    return out;
}

TEST_F(Modulator_Oscillator_Test, ReadingDataThatIsNotShapedLikeTheWriterTakesWhatFits) {
    // Elements of other kinds are passed over, other keys skipped, a later entry replaces an earlier one.
    read_data(osc, data_object([](qse::Writer* w) {
        qse::write_value(w, qse::Value::of_string("other"));
        qse::write_tag(w, qse::Value_Tag::Array);
        qse::write_value(w, qse::Value::of_floats({9, 9}));
        qse::write_tag(w, qse::Value_Tag::End);
        qse::write_value(w, qse::Value::of_string("custom_waveform"));
        qse::write_tag(w, qse::Value_Tag::Array);
        qse::write_value(w, qse::Value::of_floats({0.2, 0.3}));
        qse::write_value(w, qse::Value::of_float(1));
        qse::write_value(w, qse::Value::of_string("x"));
        qse::write_tag(w, qse::Value_Tag::Object);
        qse::write_value(w, qse::Value::of_string("k"));
        qse::write_value(w, qse::Value::of_floats({5, 5}));
        qse::write_tag(w, qse::Value_Tag::End);
        qse::write_value(w, qse::Value::of_floats({0.4, 0.5, 0.6}));
        qse::write_value(w, qse::Value::of_floats({0.6, 0.7}));
        qse::write_tag(w, qse::Value_Tag::End);
    }));
    EXPECT_EQ(osc->fields.custom_waveform_positions, (std::vector<f64>{0.2, 0.6}));
    EXPECT_EQ(osc->fields.custom_waveform_values, (std::vector<f64>{0.3, 0.7}));

    // A "custom_waveform" that is not an Array leaves the points alone.
    read_data(osc, data_object([](qse::Writer* w) {
        qse::write_value(w, qse::Value::of_string("custom_waveform"));
        qse::write_value(w, qse::Value::of_floats({0.1, 0.1}));
    }));
    EXPECT_EQ(osc->fields.custom_waveform_positions, (std::vector<f64>{0.2, 0.6}));

    // A key that is not a string ends the reading.
    read_data(osc, data_object([](qse::Writer* w) {
        qse::write_value(w, qse::Value::of_int(3));
        qse::write_value(w, qse::Value::of_string("custom_waveform"));
        qse::write_tag(w, qse::Value_Tag::Array);
        qse::write_tag(w, qse::Value_Tag::End);
    }));
    EXPECT_EQ(osc->fields.custom_waveform_positions, (std::vector<f64>{0.2, 0.6}));

    // Data cut inside the Array: the points before the cut are kept, and reading stops.
    read_data(osc, data_object(
                       [](qse::Writer* w) {
                           qse::write_value(w, qse::Value::of_string("custom_waveform"));
                           qse::write_tag(w, qse::Value_Tag::Array);
                           qse::write_value(w, qse::Value::of_floats({0.9, 0.1}));
                       },
                       false));
    EXPECT_EQ(osc->fields.custom_waveform_positions, (std::vector<f64>{0.9}));
    EXPECT_EQ(osc->fields.custom_waveform_values, (std::vector<f64>{0.1}));

    // Every prefix of a valid Object reads without harm.
    const std::vector<u8> full = data_object([](qse::Writer* w) {
        qse::write_value(w, qse::Value::of_string("custom_waveform"));
        qse::write_tag(w, qse::Value_Tag::Array);
        for (int i = 0; i < 4; ++i) qse::write_value(w, qse::Value::of_floats({i / 4.0, 1 - i / 4.0}));
        qse::write_tag(w, qse::Value_Tag::End);
    });
    for (usize n = 0; n <= full.size(); ++n) {
        read_data(osc, std::vector<u8>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)));
        EXPECT_EQ(osc->fields.custom_waveform_positions.size(), osc->fields.custom_waveform_values.size());
    }
    EXPECT_EQ(osc->fields.custom_waveform_positions.size(), 4u);
}

TEST_F(Modulator_Oscillator_Test, MetadataViewsAndReplacesTheArrays) {
    osc->fields.custom_waveform_positions = {0.125, 0.5};
    osc->fields.custom_waveform_values = {-1, 3};
    std::vector<graph::Metadata_Entry> entries;
    graph::Metadata_Handler handler;
    handler.entries = &entries;
    node(osc)->vtable->write_metadata(node(osc), &handler);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].key, "custom_waveform_positions");
    EXPECT_EQ(entries[1].key, "custom_waveform_values");
    const auto& bytes = std::get<std::span<const u8>>(entries[0].value);
    EXPECT_EQ(bytes.data(), reinterpret_cast<const u8*>(osc->fields.custom_waveform_positions.data()));  // no copy
    EXPECT_EQ(bytes.size(), 16u);

    // Reading back: little-endian f64, a remainder dropped, other entries and kinds passed over.
    auto le = [](std::initializer_list<f64> values, usize extra) {
        std::vector<u8> out;
        for (f64 v : values) {
            u64 bits;
            std::memcpy(&bits, &v, 8);
            for (int b = 0; b < 8; ++b) out.push_back(static_cast<u8>(bits >> (8 * b)));
        }
        out.resize(out.size() + extra, 0xAB);
        return out;
    };
    const std::vector<u8> positions = le({0.1, 0.2, 0.3}, 5);
    const std::vector<u8> values = le({7}, 0);
    std::vector<graph::Metadata_Entry> incoming = {
        {"custom_waveform_values", std::string("not bytes")},
        {"unrelated", std::span<const u8>(values)},
        {"custom_waveform_positions", std::span<const u8>(positions)},
        {"custom_waveform_values", std::span<const u8>(values)},
    };
    handler.entries = &incoming;
    node(osc)->vtable->read_metadata(node(osc), &handler);
    EXPECT_EQ(osc->fields.custom_waveform_positions, (std::vector<f64>{0.1, 0.2, 0.3}));
    EXPECT_EQ(osc->fields.custom_waveform_values, (std::vector<f64>{7}));
}

// ---- Cycle ------------------------------------------------------------------------------------------

TEST_F(Modulator_Test, CycleRampsPerMode) {
    auto* c = make<Cycle>();
    // The default phase of 180° passes through 0 at t = 0 and rises over a second.
    for (f64 v : output(node(c), 0)) EXPECT_DOUBLE_EQ(v, 0);
    EXPECT_DOUBLE_EQ(output(node(c), 0.25)[0], 0.5);
    EXPECT_DOUBLE_EQ(output(node(c), 0.5)[0], -1);  // wrapped to the start
    c->fields.modes[0] = graph::Cycle_Mode::None;
    c->fields.phase[0] = 90;
    EXPECT_DOUBLE_EQ(output(node(c), 0)[0], -0.5);
    EXPECT_DOUBLE_EQ(output(node(c), 17.3)[0], -0.5);
    c->fields.modes[1] = graph::Cycle_Mode::Inverted;
    c->fields.phase[1] = 0;
    EXPECT_DOUBLE_EQ(output(node(c), 0)[1], 1);
    EXPECT_NEAR(output(node(c), 0.999)[1], -1, 0.01);
    EXPECT_GT(output(node(c), 0.999)[1], -1);
    // Negative times keep the fraction's sign, and nothing clamps the ramp.
    c->fields.modes[2] = graph::Cycle_Mode::Normal;
    c->fields.phase[2] = 0;
    EXPECT_DOUBLE_EQ(output(node(c), -0.25)[2], -1.5);
    // A frequency of 0 holds the ramp at the phase's position.
    c->fields.frequency[2] = 0;
    c->fields.phase[2] = 36;
    EXPECT_DOUBLE_EQ(output(node(c), 5)[2], 2 * 0.1 - 1);
}

}  // namespace
}  // namespace modulator_test
