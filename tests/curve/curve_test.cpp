// Key lists: insertion with automatic tangents, removal, clearing and the node-curve presets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "curve/curve.h"

namespace {

using curve::Key;
using curve::Key_List;
using curve::Tangent_Handle_Type;
using curve::Tangent_Mode;

// Frees what a test left in its lists.
struct Lists {
    // Declare the guard after the lists it points to: locals are destroyed in reverse order, so
    // the keys are freed while the list still exists, even when an ASSERT leaves the test early.
    std::vector<Key_List*> lists;
    ~Lists() {
        for (Key_List* l : lists) curve::clear_keys_array(l);
    }
};

std::vector<f64> positions(const Key_List& keys) {
    std::vector<f64> out;
    for (const Key* k : keys) out.push_back(k->position);
    return out;
}

TEST(Keys, InsertionKeepsPositionOrder) {
    Key_List keys;
    Lists guard{{&keys}};
    // The middle key goes in first, then one before it and one after it, so the order has to come
    // from the insertion itself.
    curve::add_key_to_array(&keys, false, 1, 10);
    curve::add_key_to_array(&keys, false, 0, 0);
    curve::add_key_to_array(&keys, false, 2, 20);
    EXPECT_EQ(positions(keys), (std::vector<f64>{0, 1, 2}));
    EXPECT_EQ(keys[1]->value, 10);
    EXPECT_EQ(keys[1]->handle_type, Tangent_Handle_Type::Auto_Clamped);
}

TEST(Keys, ASingleKeyKeepsItsInitialTangents) {
    Key_List keys;
    Lists guard{{&keys}};
    curve::add_key_to_array(&keys, false, 5, 1);
    ASSERT_EQ(keys.size(), 1u);
    // With no neighbour to measure a span against, the handles lie flat, 3 units to either side.
    EXPECT_EQ(keys[0]->tangents[0].delta_time, -3);
    EXPECT_EQ(keys[0]->tangents[0].delta_value, 0);
    EXPECT_EQ(keys[0]->tangents[1].delta_time, 3);
    EXPECT_EQ(keys[0]->tangents[0].mode, Tangent_Mode::Bezier);
}

TEST(Keys, EndHandlesAreHalfTheSpanAtMostThree) {
    // Half of span 1 is 0.5; half of span 10 would be 5 and is cut to 3.
    for (auto [span, handle] : {std::pair{1.0, 0.5}, {10.0, 3.0}}) {
        Key_List keys;
        Lists guard{{&keys}};
        curve::add_key_to_array(&keys, false, 0, 0);
        curve::add_key_to_array(&keys, false, span, 1);
        for (const Key* k : keys) {
            EXPECT_EQ(k->tangents[0].delta_time, -handle);
            EXPECT_EQ(k->tangents[1].delta_time, handle);
            EXPECT_EQ(k->tangents[0].delta_value, 0);
            EXPECT_EQ(k->tangents[1].delta_value, 0);
        }
    }
}

TEST(Keys, MiddleKeysClampedAndVectored) {
    Key_List keys;
    Lists guard{{&keys}};
    curve::add_key_to_array(&keys, false, 0, 0);
    curve::add_key_to_array(&keys, false, 1, 1);
    curve::add_key_to_array(&keys, false, 2, 0);
    const Key* mid = keys[1];
    EXPECT_EQ(mid->tangents[0].delta_time, -0.5);
    EXPECT_EQ(mid->tangents[1].delta_time, 0.5);
    // The values run 0, 1, 0, so the middle key is a peak and its clamped handles stay level.
    EXPECT_EQ(mid->tangents[0].delta_value, 0);
    EXPECT_EQ(mid->tangents[1].delta_value, 0);

    keys[1]->handle_type = Tangent_Handle_Type::Auto_Vectored;
    // Assigning the handle type does not move the handles; this call recomputes them. Vectored
    // handles point at the neighbours: the slope from (0,0) to (1,1) is 1, times -0.5 gives -0.5,
    // and the slope down to (2,0) is -1, times 0.5 gives -0.5 again.
    curve::update_key_tangents(keys);
    EXPECT_EQ(mid->tangents[0].delta_value, -0.5);
    EXPECT_EQ(mid->tangents[1].delta_value, -0.5);

    // A rising middle key under Auto_Clamped gets one slope on both sides.
    keys[1]->handle_type = Tangent_Handle_Type::Auto_Clamped;
    keys[2]->value = 2;
    curve::update_key_tangents(keys);
    EXPECT_DOUBLE_EQ(mid->tangents[0].delta_value / mid->tangents[0].delta_time,
                     mid->tangents[1].delta_value / mid->tangents[1].delta_time);

    // Free handles are left alone.
    keys[1]->handle_type = Tangent_Handle_Type::Free;
    keys[1]->tangents[1].delta_time = 0.125;
    curve::update_key_tangents(keys);
    EXPECT_EQ(mid->tangents[1].delta_time, 0.125);
}

TEST(Keys, ModesComeCrosswiseFromTheKeyBefore) {
    Key_List keys;
    Lists guard{{&keys}};
    curve::add_key_to_array(&keys, false, 0, 0);
    keys[0]->tangents[1].mode = Tangent_Mode::Constant;
    keys[0]->tangents[0].mode = Tangent_Mode::Bezier;
    curve::add_key_to_array(&keys, false, 1, 1);
    // The new left side takes the mode of the earlier key's right side, and the new right side
    // that of its left, hence Constant then Bezier.
    EXPECT_EQ(keys[1]->tangents[0].mode, Tangent_Mode::Constant);
    EXPECT_EQ(keys[1]->tangents[1].mode, Tangent_Mode::Bezier);

    // Before every key: the first key is the reference.
    keys[0]->tangents[0].mode = Tangent_Mode::Linear;
    // The key at 0 now has Linear on the left and Constant on the right; swapped over, the new key
    // gets Constant and Linear.
    curve::add_key_to_array(&keys, false, -1, 1);
    EXPECT_EQ(keys[0]->position, -1);
    EXPECT_EQ(keys[0]->tangents[0].mode, Tangent_Mode::Constant);
    EXPECT_EQ(keys[0]->tangents[1].mode, Tangent_Mode::Linear);

    // The key before 0.5 is the one at 0, now at index 1. The crosswise rule would give Constant
    // and Linear; with the flag set, both sides get Constant, the mode of that key's right side.
    curve::add_key_to_array(&keys, true, 0.5, 1);
    EXPECT_EQ(keys[2]->position, 0.5);
    EXPECT_EQ(keys[2]->tangents[0].mode, Tangent_Mode::Constant);
    EXPECT_EQ(keys[2]->tangents[1].mode, Tangent_Mode::Constant);
}

// Static storage lets the plain function below reach the list without captured state. It outlives
// a single test, so clear it before recording.
std::vector<std::string>& assertions() {
    static std::vector<std::string> list;
    return list;
}

void record(std::string_view message, const std::source_location&) { assertions().emplace_back(message); }

TEST(Keys, RemoveAndClear) {
    Key_List keys;
    Lists guard{{&keys}};
    for (f64 p : {0.0, 1.0, 2.0}) curve::add_key_to_array(&keys, false, p, p);
    Key* middle = keys[1];
    // Passing false takes the key out without freeing it, so `middle` stays valid for the steps
    // below.
    curve::remove_key_from_array(&keys, middle, false);
    EXPECT_EQ(positions(keys), (std::vector<f64>{0, 2}));

    assertions().clear();
    curve::Assertion_Proc previous = curve::set_assertion_proc(record);
    curve::remove_key_from_array(&keys, middle, true);
    // Put the previous handler back before the ASSERT, which could leave the test and let later
    // ones keep recording here.
    curve::set_assertion_proc(previous);
    ASSERT_EQ(assertions().size(), 1u);
    // rfind with position 0 tests for a prefix, leaving out the address that varies between runs.
    EXPECT_EQ(assertions()[0].rfind("Key does not exist in array: 0x", 0), 0u);
    EXPECT_EQ(keys.size(), 2u);

    // The removed key was not freed; it can go back into a list that owns it.
    Key_List other{middle};
    // `other` now owns the middle key, and this guard frees it. `keys` is cleared by hand below,
    // so its own guard later clears an empty list.
    Lists other_guard{{&other}};
    curve::remove_key_from_array(&keys, keys[0], true);
    EXPECT_EQ(positions(keys), (std::vector<f64>{2}));
    curve::clear_keys_array(&keys);
    EXPECT_TRUE(keys.empty());
}

struct Preset_Key {
    f64 position, value;
    Tangent_Handle_Type handle;
    f64 left_time, left_value, right_time, right_value;
};

TEST(Presets, NodeCurveLayouts) {
    using H = Tangent_Handle_Type;
    // Handle values are offsets from their key. In the Free layouts the inner handles follow the
    // straight line to the neighbour: Ramp_up rises 1 over 1, so 0.25 across gives 0.25 up, while
    // Ramp_up_down rises 1 over 0.5, so 0.25 across gives 0.5 up.
    const H A = H::Auto_Clamped, F = H::Free;
    const std::pair<curve::Curve_Preset, std::vector<Preset_Key>> cases[] = {
        {curve::Curve_Preset::All_on, {{0, 1, A, -0.5, 0, 0.5, 0}, {1, 1, A, -0.5, 0, 0.5, 0}}},
        {curve::Curve_Preset::All_off, {{0, 0, A, -0.5, 0, 0.5, 0}, {1, 0, A, -0.5, 0, 0.5, 0}}},
        {curve::Curve_Preset::Ramp_up, {{0, 0, F, -3, 0, 0.25, 0.25}, {1, 1, F, -0.25, -0.25, 0.5, 0}}},
        {curve::Curve_Preset::Ramp_down, {{0, 1, F, -3, 0, 0.25, -0.25}, {1, 0, F, -0.25, 0.25, 0.5, 0}}},
        {curve::Curve_Preset::Ramp_up_down,
         {{0, 0, F, -3, 0, 0.25, 0.5}, {0.5, 1, F, -0.25, -0.5, 0.25, -0.5}, {1, 0, F, -0.25, 0.5, 0.25, 0}}},
        {curve::Curve_Preset::Ramp_down_up,
         {{0, 1, F, -3, 0, 0.25, -0.5}, {0.5, 0, F, -0.25, 0.5, 0.25, 0.5}, {1, 1, F, -0.25, -0.5, 0.25, 0}}},
    };
    for (const auto& [preset, expected] : cases) {
        SCOPED_TRACE(static_cast<int>(preset));
        Key_List keys;
        Lists guard{{&keys}};
        curve::add_key_to_array(&keys, false, 7, 7);  // replaced by the preset
        curve::apply_curve_preset_to_keys(&keys, preset);
        // This must stop the test on a mismatch, as the loop indexes both lists by the same count.
        ASSERT_EQ(keys.size(), expected.size());
        for (usize i = 0; i < keys.size(); ++i) {
            const Key* k = keys[i];
            const Preset_Key& e = expected[i];
            // Exact comparison works because the table holds only whole numbers, halves and
            // quarters, which binary floating point stores without rounding.
            EXPECT_EQ(k->position, e.position) << i;
            EXPECT_EQ(k->value, e.value) << i;
            EXPECT_EQ(k->handle_type, e.handle) << i;
            EXPECT_EQ(k->tangents[0].delta_time, e.left_time) << i;
            EXPECT_EQ(k->tangents[0].delta_value, e.left_value) << i;
            EXPECT_EQ(k->tangents[1].delta_time, e.right_time) << i;
            EXPECT_EQ(k->tangents[1].delta_value, e.right_value) << i;
            EXPECT_EQ(k->tangents[0].mode, Tangent_Mode::Bezier);
            EXPECT_EQ(k->tangents[1].mode, Tangent_Mode::Bezier);
        }
    }
    Key_List keys;
    curve::add_key_to_array(&keys, false, 0, 0);
    // 17 is none of the presets tabled above; the old key is still removed and nothing takes its
    // place.
    curve::apply_curve_preset_to_keys(&keys, static_cast<curve::Curve_Preset>(17));
    EXPECT_TRUE(keys.empty());
}

}  // namespace
