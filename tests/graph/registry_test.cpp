// Registration: descriptor completion, the checks and their messages, lookups and release.
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "graph_fixture.h"

namespace graph_test {
namespace {

using graph::Parameter_Default;

// The fixture has already registered `wave` when the body starts, so the test reads the finished
// descriptor and calls nothing on the registry itself. What it checks is what registration writes
// back into the caller's own `Node_Info`: count, registry, type, offsets, default views, labels,
// powers and bounds.
TEST_F(Graph_Test, RegistrationCompletesParameterDescriptors) {
    const auto& p = wave->parameters;
    EXPECT_EQ(wave->base.parameter_count, 15);
    EXPECT_EQ(wave->base.registry, &registry);
    EXPECT_EQ(wave->base.type, core::type_of<Node_Wave>());

    // Offsets come from the field paths, array elements and nested records included.
    auto sample = std::make_unique<Node_Wave>();
    // Measures the byte distance from the start of a live record to one of its fields. This also
    // works for an array element or a member of a nested record, where `offsetof` on a plain
    // member name would not be enough.
    auto offset_of = [&](const void* field) {
        return static_cast<usize>(static_cast<const u8*>(field) - reinterpret_cast<const u8*>(sample.get()));
    };
    EXPECT_EQ(p[P_FREQUENCY].offset, offset_of(&sample->frequency));
    EXPECT_EQ(p[P_WAVEFORM].offset, offset_of(&sample->waveforms[2]));
    EXPECT_EQ(p[P_ROLL].offset, offset_of(&sample->exposed.roll));
    EXPECT_EQ(p[P_SHAPE].offset, offset_of(&sample->shape));

    // The typed default views the stored default.
    EXPECT_EQ(p[P_FREQUENCY].default_.type, core::type_f64());
    // The view is a type and an untyped pointer, so the cast is valid because the type was
    // compared just before. Reading `data` with another type than the one stored beside it would
    // be undefined.
    EXPECT_EQ(*static_cast<const f64*>(p[P_FREQUENCY].default_.data), 2.5);
    EXPECT_EQ(p[P_WAVEFORM].default_.type, core::type_of<Waveform>());
    EXPECT_EQ(p[P_TITLE].default_.type, core::type_string());
    EXPECT_EQ(*static_cast<const std::string*>(p[P_TITLE].default_.data), "untitled");
    // `spare` ends up with an empty view, type and data both null, and still registers. Code that
    // walks the parameters has to test for this before it reads through `data`.
    EXPECT_EQ(p[P_SPARE].default_.type, nullptr);
    EXPECT_EQ(p[P_SPARE].default_.data, nullptr);

    // Labels from the names, power 0 becomes 1, a given power stays.
    EXPECT_EQ(p[P_FREQUENCY].label, "Frequency");
    // Just the first letter of the whole path is raised. The dots and later segments stay as they
    // are, so `exposed.roll` becomes "Exposed.roll" and not "Exposed.Roll".
    EXPECT_EQ(p[P_WAVEFORM].label, "Waveforms.2");
    EXPECT_EQ(p[P_ROLL].label, "Exposed.roll");
    EXPECT_EQ(p[P_FREQUENCY].power, 2);
    EXPECT_EQ(p[P_SEED].power, 1);

    // Colour types get [0, 1] whatever the descriptor said; other bounds stay.
    EXPECT_EQ(p[P_TINT].min, 0);
    EXPECT_EQ(p[P_TINT].max, 1);
    EXPECT_EQ(p[P_RAMP].max, 1);
    EXPECT_EQ(p[P_TINT_ALPHA].max, 1);
    EXPECT_EQ(p[P_FREQUENCY].max, 10);

    // Strings cannot be driven; others keep their flag.
    EXPECT_TRUE(p[P_TITLE].no_overrides);
    EXPECT_FALSE(p[P_FREQUENCY].no_overrides);

    // The keys are the full field paths as written in the descriptor, not the labels made from
    // them, and the values are indices into `parameters`.
    EXPECT_EQ(wave->base.parameter_name_map.at("waveforms.2"), P_WAVEFORM);
    EXPECT_EQ(wave->base.parameter_name_map.at("spare"), P_SPARE);
}

// The counterpart of the completed labels and powers above: values set before registration survive
// it. The power 0.5 shows that a fraction below 1 is kept and is not treated like the unset 0.
TEST_F(Recording_Test, GivenLabelsAndPowersAreKept) {
    graph::Registry registry;
    graph::Node_Info info = wave_info();
    info.parameters[P_FREQUENCY].label = "Speed";
    info.parameters[P_FREQUENCY].power = 0.5;
    ASSERT_TRUE(graph::registry_add_node<Node_Wave>(&registry, &info));
    EXPECT_EQ(info.parameters[P_FREQUENCY].label, "Speed");
    EXPECT_EQ(info.parameters[P_FREQUENCY].power, 0.5);
}

// A slot left null in the descriptor is filled during registration. The modulator and metadata
// slots are null even afterwards, so a caller has to check those before calling through them.
TEST_F(Graph_Test, RegistrationFillsEmptySlotsFromTheDefaultTable) {
    const graph::Node_Vtable defaults = graph::default_node_vtable();
    EXPECT_EQ(wave->base.vtable.update, defaults.update);
    EXPECT_EQ(wave->base.vtable.init, defaults.init);
    EXPECT_EQ(wave->base.vtable.get_parameters, defaults.get_parameters);
    EXPECT_EQ(wave->base.vtable.modulator_output, nullptr);
    EXPECT_EQ(wave->base.vtable.read_metadata, nullptr);
    EXPECT_EQ(wave->base.vtable.write_metadata, nullptr);
}

// These functions serve as recognisable addresses: the test below compares the pointers in the
// finished table and does not depend on what the bodies do.
void custom_update(graph::Node*) {}
void installed_init(graph::Node*) {}
graph::Modulator_Signal signal(graph::Node*, f64) { return {0, 0, 0}; }

TEST_F(Recording_Test, OwnSlotsStayAndEmptyOnesComeFromTheRegistryDefault) {
    graph::Registry registry;
    // This must be set before the node is added, because the slots are filled at registration.
    // `init` is empty in the descriptor and takes this function, while `update` and
    // `modulator_output` are given there and stay.
    registry.node_default_vtable.init = installed_init;
    graph::Node_Info info = simple_info("Mod", "value", {}, {});
    info.base.vtable.update = custom_update;
    info.base.vtable.modulator_output = signal;
    ASSERT_TRUE(graph::registry_add_node<Node_Constant>(&registry, &info));
    EXPECT_EQ(info.base.vtable.update, custom_update);
    EXPECT_EQ(info.base.vtable.init, installed_init);
    EXPECT_EQ(info.base.vtable.modulator_output, signal);
}

TEST_F(Graph_Test, LookupsByTypeAndName) {
    ASSERT_TRUE(registry.node_traits.contains(core::type_of<Node_Wave>()));
    const graph::Node_Traits& traits = registry.node_traits.at(core::type_of<Node_Wave>());
    // The traits point at the caller's descriptor and hold no copy of it. A descriptor therefore
    // has to stay alive and at the same address for as long as the registry may be used to look it
    // up.
    EXPECT_EQ(traits.info, &wave->base);
    EXPECT_EQ(traits.name, "Node_Wave");
    EXPECT_EQ(traits.pointer_type, core::type_of<Node_Wave*>());
    EXPECT_EQ(registry.node_string_type_map.at("Node_Sink"), core::type_of<Node_Sink>());
    EXPECT_EQ(registry.node_string_type_map.size(), 5u);
}

// Adding a known type succeeds but leaves the second descriptor alone: its `registry` stays null
// and the traits go on pointing at the first one. A descriptor can't be replaced this way, and the
// true result doesn't mean that the one passed in was used.
TEST_F(Graph_Test, RegisteringATypeAgainChangesNothing) {
    graph::Node_Info other = simple_info("Other", "nothing_here", {}, {});
    EXPECT_TRUE(graph::registry_add_node<Node_Wave>(&registry, &other));
    EXPECT_EQ(registry.node_traits.at(core::type_of<Node_Wave>()).info, &wave->base);
    EXPECT_EQ(other.base.registry, nullptr);
    EXPECT_TRUE(assertions().empty());
}

// The registry doesn't own the descriptor, so `registry_fini` must not destroy it. It does reach
// into the descriptor to empty `parameter_name_map`, which registration had filled, and leaves the
// parameter list with its 15 entries.
TEST_F(Recording_Test, RegistryFiniReleasesMapsButNotDescriptors) {
    graph::Registry registry;
    graph::Node_Info info = wave_info();
    ASSERT_TRUE(graph::registry_add_node<Node_Wave>(&registry, &info));
    graph::registry_fini(&registry);
    EXPECT_TRUE(registry.node_traits.empty());
    EXPECT_TRUE(registry.node_string_type_map.empty());
    EXPECT_TRUE(info.base.parameter_name_map.empty());
    // The storage goes too, not only the entries: the descriptor outlives the registry.
    EXPECT_LE(info.base.parameter_name_map.bucket_count(), 1u);
    EXPECT_EQ(info.parameters.size(), 15u);
}

// The registered name has no package in front, and a pointer type is written with a leading `^`.
// `Node_Sink` and `Node_Sink*` therefore get different names.
TEST(Registered_Name, CutsBeforeParameters) {
    EXPECT_EQ(graph::registered_type_name(core::type_of<Node_Sink>()), "Node_Sink");
    EXPECT_EQ(graph::registered_type_name(core::type_of<Node_Sink*>()), "^Node_Sink");
}

// ---- Defective descriptors --------------------------------------------------------------------------

struct Defect_Case {
    const char* what;
    graph::Parameter_Info parameter;
    // Compared as a whole string, so a change of wording, quotes or number format in the library
    // has to be repeated here.
    std::string message;
};

// Builds the text by which the type messages identify a named type: file, line, package and name.
// For `f64` the cases below expect the bare text " ." instead, with no location.
std::string place(core::Type t) { return fmt::format("{}({}) {}.{}", t->file, t->line, t->package, t->name); }

// The recording fixture collects assertion messages and lets the call return, so the refusal can
// be inspected. For each defect the call must return false, leave exactly one message and enter
// the type in neither map.
TEST_F(Recording_Test, DefectiveParametersStopRegistrationWithTheirMessage) {
    // A path error names the segment that failed and the type searched at that point:
    // `exposed.yaw` reports 'yaw' on 'Exposed', not the whole path on the node. Index 3 fails on a
    // length of 3 because 0 to 2 are valid. NaN has a case of its own since it compares false with
    // both bounds, so a test for "below min or above max" would let it through. In `offsets` the
    // third component, 7, breaks the limit of 6 although the others fit.
    const std::vector<Defect_Case> cases = {
        {"unknown field", param("frequncy", Parameter_Default::of(1.0), 0, 2),
         "Couldn't find field 'frequncy' on 'Node_Wave'"},
        {"unknown nested field", param("exposed.yaw", Parameter_Default::of(1.0), 0, 2),
         "Couldn't find field 'yaw' on 'Exposed'"},
        {"index past the end", param("waveforms.3", Parameter_Default::of(Waveform::Sine)),
         "Array index (3) is greater than length (3) on '[3]Waveform'"},
        {"index of a non-array", param("frequency.0", Parameter_Default::of(1.0), 0, 2),
         "Tried to access index 0 of non-array 'f64'"},
        {"default of another type", param("frequency", Parameter_Default::of(graph::Integer{1}), 0, 2),
         "Type for field 'frequency' of 'Node_Wave' is incorrect, got '" + place(core::type_of<graph::Integer>()) +
             "', expected ' .'"},
        {"enum default for an f64", param("waveforms.1", Parameter_Default::of(1.0), 0, 2),
         "Type for field 'waveforms.1' of 'Node_Wave' is incorrect, got ' .', expected '" +
             place(core::type_of<Waveform>()) + "'"},
        {"default above max", param("frequency", Parameter_Default::of(10.5), 0, 10),
         "Value 10.5 is outside of bounds [0, 10] for parameter \"frequency\" on node \"Wave\""},
        {"default below min", param("frequency", Parameter_Default::of(-0.25), 0, 10),
         "Value -0.25 is outside of bounds [0, 10] for parameter \"frequency\" on node \"Wave\""},
        {"NaN default", param("frequency", Parameter_Default::of(std::nan("")), 0, 10),
         "Value nan is outside of bounds [0, 10] for parameter \"frequency\" on node \"Wave\""},
        {"array component out of bounds", param("offsets", Parameter_Default::of(std::array<f64, 4>{0, 1, 7, 1}), 0, 6),
         "Value 7 is outside of bounds [0, 6] for parameter \"offsets\" on node \"Wave\""},
    };
    for (const Defect_Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The recorded list outlives one round of the loop, so it is emptied here to make the
        // count of one below refer to this case alone.
        assertions().clear();
        // A fresh registry keeps the cases independent. If a defective descriptor were accepted by
        // mistake, a shared registry would then return true for `Node_Wave` in the later cases
        // without looking at their descriptors.
        graph::Registry registry;
        graph::Node_Info info;
        // The bounds messages quote this label, while the field messages quote the type name
        // `Node_Wave`.
        info.base.label = "Wave";
        info.parameters = {c.parameter};
        EXPECT_FALSE(graph::registry_add_node<Node_Wave>(&registry, &info));
        // This has to be an ASSERT: with an empty list, the index on the next line would read past
        // the end.
        ASSERT_EQ(assertions().size(), 1u);
        EXPECT_EQ(assertions()[0], c.message);
        EXPECT_FALSE(registry.node_traits.contains(core::type_of<Node_Wave>()));
        EXPECT_TRUE(registry.node_string_type_map.empty());
    }
}

// Both bounds are inclusive: 0 and 10 pass for [0, 10], as do -2 and 6 for [-2, 6]. The last two
// entries lie well outside, 50 against 10 and 2 against 1, and still register because of their
// types.
TEST_F(Recording_Test, DefaultsExactlyAtTheBoundsAndUncheckedTypesPass) {
    const std::vector<graph::Parameter_Info> fine = {
        param("frequency", Parameter_Default::of(0.0), 0, 10),
        param("frequency", Parameter_Default::of(10.0), 0, 10),
        param("offsets", Parameter_Default::of(std::array<f64, 4>{-2, 6, 0, 0}), -2, 6),
        // Named types and colours are not checked against their bounds.
        param("seed", Parameter_Default::of(graph::Integer{50}), 0, 10),
        param("tint", Parameter_Default::of(graph::Color_Rgb{{2, 2, 2}}), 0, 1),
    };
    for (const graph::Parameter_Info& p : fine) {
        graph::Registry registry;
        graph::Node_Info info;
        info.parameters = {p};
        EXPECT_TRUE(graph::registry_add_node<Node_Wave>(&registry, &info)) << p.name;
    }
    EXPECT_TRUE(assertions().empty());
}

TEST_F(Recording_Test, PinDescriptorsFlaggedUniqueAreRefused) {
    for (bool on_output : {false, true}) {
        assertions().clear();
        graph::Registry registry;
        // The conditional below yields the member list itself and not a copy, so the flag lands in
        // `info`. One round marks the input pin and the other the output pin, and both must give
        // the same message.
        graph::Node_Info info = simple_info("Renderer", "", {pin("In")}, {pin("Out")});
        (on_output ? info.output_pins : info.input_pins)[0].base.unique = true;
        EXPECT_FALSE(graph::registry_add_node<Node_Sink>(&registry, &info));
        ASSERT_EQ(assertions().size(), 1u);
        EXPECT_EQ(assertions()[0], "`unique` field set on pin info for Renderer node; use `singleton` instead");
    }
}

// A plain TEST without the recording fixture, so the assertion takes its normal course and ends
// the process.
TEST(Registry_Death, DefectiveDescriptorStopsTheProgram) {
    // In this style the child process runs the test binary again from the start instead of
    // continuing from a fork, which is more dependable when threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            graph::Registry registry;
            graph::Node_Info info;
            info.parameters = {param("missing", Parameter_Default::of(1.0), 0, 2)};
            graph::registry_add_node<Node_Wave>(&registry, &info);
        },
        "A fatal error occurred:\nRuntime assertion: Couldn't find field 'missing' on 'Node_Wave'");
}

// ---- Cloning ----------------------------------------------------------------------------------------

TEST_F(Recording_Test, CloneOwnsItsListsAndViewsItsOwnDefaults) {
    // Held by pointer so that the original can be destroyed in the middle of the test. After
    // `reset`, a list or string that the copy merely shared would be dangling.
    auto original = std::make_unique<graph::Node_Info>(wave_info());
    original->input_pins[0].base.compatible_types = {core::type_of<Node_Constant>()};
    graph::Node_Info copy = graph::clone_node_info(*original);
    original->parameters[0].name = "changed";
    original->input_pins[0].base.compatible_types.clear();
    original->base.tabs.push_back("Third");
    original.reset();

    EXPECT_EQ(copy.parameters[0].name, "frequency");
    ASSERT_EQ(copy.input_pins[0].base.compatible_types.size(), 1u);
    // The third tab was added to the original after cloning, so the copy still has two.
    EXPECT_EQ(copy.base.tabs.size(), 2u);

    // Registering the copy completes it and its defaults view the copy's own storage.
    graph::Registry registry;
    // Registration fills the `default_` views, which point into the descriptor that was
    // registered. Cloning once more afterwards is the harder case: a plain memberwise copy would
    // leave the views of `again` pointing into `copy`, so cloning has to aim them at the new
    // `default_value` storage.
    ASSERT_TRUE(graph::registry_add_node<Node_Wave>(&registry, &copy));
    graph::Node_Info again = graph::clone_node_info(copy);
    EXPECT_EQ(again.parameters[P_TITLE].default_.data, again.parameters[P_TITLE].default_value.data());
    EXPECT_EQ(*static_cast<const std::string*>(again.parameters[P_TITLE].default_.data), "untitled");
    EXPECT_EQ(again.parameters[P_FREQUENCY].default_.data, again.parameters[P_FREQUENCY].default_value.data());
}

}  // namespace
}  // namespace graph_test
