/*
 * Checks the growable Vector, the capacity rule behind it and the Index_Map from number to number.
 * Growing moves elements to new storage and frees the old, but arrays owned by the elements keep
 * their addresses. A refused or overflowing request must leave the container as it was. Storage is
 * given back by explicit release calls, and the probe's live count confirms that nothing is left.
 */
#include "context/vector.h"

#include <gtest/gtest.h>

#include "context/records.h"
#include "probe.h"

namespace {

using namespace context;

TEST(Bridge_Vector, GrowthRuleFromEmpty) {
    // Each value is (c + 1) * 3 / 2 rounded down: 16 gives 17 * 3 / 2 = 25, and 25 gives 39.
    const u64 expected[] = {1, 3, 6, 10, 16, 25, 39, 60};
    u64 c = 0;
    for (u64 want : expected) {
        // Asking for just one more than the current capacity makes every call take exactly one
        // step.
        ASSERT_TRUE(grow_capacity(&c, c + 1));
        EXPECT_EQ(c, want);
    }
}

TEST(Bridge_Vector, ReserveFollowsTheGrowthRule) {
    struct Case {
        u64 start_capacity, reserve, capacity;
    } cases[] = {
        {0, 1, 1}, {0, 7, 10}, {6, 10, 10}, {6, 6, 6}, {10, 3, 10}, {0, 26, 39}, {3, 61, 91},
    };
    // Steps repeat until the request fits: from 3 to 61 they pass 6, 10, 16, 25, 39 and 60 and
    // stop at 91. A request already covered, such as 3 at capacity 10, changes nothing.
    for (const Case& c : cases) {
        Vector<u32> v;
        if (c.start_capacity) {
            // Start values must be steps of the rule. Reserving 5 would give 6 and fail the check
            // below.
            ASSERT_TRUE(v.reserve(c.start_capacity));
        }
        ASSERT_EQ(v.capacity, c.start_capacity);
        EXPECT_TRUE(v.reserve(c.reserve)) << c.reserve;
        EXPECT_EQ(v.capacity, c.capacity) << "reserve " << c.reserve << " at " << c.start_capacity;
        v.release();
    }
}

TEST(Bridge_Vector, ReserveThatCannotBeHadLeavesTheVectorUnchanged) {
    Scoped_Probe probe;
    Vector<u64> v;
    for (u64 i = 0; i < 6; i++) *v.append() = i * 7;  // full at capacity 6
    // The copy holds the same data pointer, not a second array, so only v may be released.
    const Vector<u64> before = v;
    // The byte size would overflow: 2^61 elements of 8 bytes round up past 2^64 bytes.
    EXPECT_FALSE(v.reserve(u64(1) << 61));
    // The capacity itself would overflow.
    EXPECT_FALSE(v.reserve(UINT64_MAX));
    // The storage is refused.
    probe.fail_after(0);
    EXPECT_FALSE(v.reserve(100));
    // All six places are taken, so the append has to grow and returns null when it cannot.
    EXPECT_EQ(v.append(), nullptr);
    EXPECT_EQ(v.data, before.data);
    EXPECT_EQ(v.size, before.size);
    EXPECT_EQ(v.capacity, before.capacity);
    for (u64 i = 0; i < 5; i++) EXPECT_EQ(v.data[i], i * 7);
    probe.fail_after(-1);
    v.release();
    EXPECT_EQ(probe.live(), 0);
}

TEST(Bridge_Vector, AppendedRecordsAreZeroWithTheirDefaults) {
    Vector<FBX_Mesh> meshes;
    FBX_Mesh* mesh = meshes.append();
    ASSERT_NE(mesh, nullptr);
    const float identity[12] = {0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1, 1};
    EXPECT_EQ(std::memcmp(&mesh->transform, identity, sizeof identity), 0);
    EXPECT_EQ(mesh->vertices, nullptr);
    EXPECT_EQ(mesh->tail.name.data, nullptr);
    EXPECT_EQ(mesh->tail.vertices.tail.positions.capacity, 0u);
    Vector<FBX_Bone> bones;
    // Not every default is zero: a new bone starts with parent -1, which cannot be mistaken for
    // index 0.
    EXPECT_EQ(bones.append()->parent, -1);
    meshes.release();
    bones.release();
}

// Records that own arrays are moved one by one into new storage; the arrays they own stay where they
// are and pass to the new element.
TEST(Bridge_Vector, OwningRecordsMoveElementByElement) {
    Scoped_Probe probe;
    Vector<FBX_Keyframe_Animation> animations;
    for (int i = 0; i < 3; i++) {
        FBX_Keyframe_Animation* a = animations.append();
        a->animation = i;
        // Element i owns i + 1 keyframes, so its last one holds 10 * i + i = 11 * i, for example
        // 22 for i = 2.
        for (int k = 0; k <= i; k++) a->tail.keyframes.append()->translation.x = float(10 * i + k);
    }
    std::vector<const FBX_Transform*> keyframes;
    for (int i = 0; i < 3; i++) keyframes.push_back(animations.data[i].tail.keyframes.data);
    const FBX_Keyframe_Animation* old_storage = animations.data;
    // The appends above freed storage while growing; clearing the list leaves just what the
    // reserve frees.
    probe.freed.clear();
    ASSERT_TRUE(animations.reserve(20));
    EXPECT_NE(animations.data, old_storage);
    ASSERT_EQ(probe.freed.size(), 1u);  // only the old element storage
    EXPECT_EQ(probe.freed[0], old_storage);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(animations.data[i].animation, i);
        EXPECT_EQ(animations.data[i].tail.keyframes.data, keyframes[i]);
        EXPECT_EQ(animations.data[i].tail.keyframes.data[i].translation.x, float(11 * i));
    }
    // The owned arrays go first, while the element storage that holds their pointers still exists.
    for (u64 i = 0; i < animations.size; i++) animations.data[i].tail.keyframes.release();
    animations.release();
    EXPECT_EQ(probe.live(), 0);
}

TEST(Bridge_Index_Map, PutGetAndGrowth) {
    Scoped_Probe probe;
    Index_Map map;
    // A lookup in a map that has had no entries yet gives null.
    EXPECT_EQ(map.get(3), nullptr);
    for (u32 k = 0; k < 1000; k++) ASSERT_TRUE(map.put(k * 13, k));
    // Key 13 was entered with k = 1, so its value changes and the count stays at 1000.
    ASSERT_TRUE(map.put(13, 77));  // replaces
    EXPECT_EQ(map.count, 1000u);
    for (u32 k = 0; k < 1000; k++) {
        const u32* v = map.get(k * 13);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(*v, k == 1 ? 77u : k);
    }
    EXPECT_EQ(map.get(5), nullptr);
    // A table that cannot grow keeps what it had.
    Index_Map small;
    for (u32 k = 0; k < 12; k++) ASSERT_TRUE(small.put(k, k));
    probe.fail_after(0);
    // The thirteenth key needs new storage. The refusal returns false, and the twelve earlier
    // entries stay readable.
    EXPECT_FALSE(small.put(99, 1));
    probe.fail_after(-1);
    EXPECT_EQ(small.count, 12u);
    EXPECT_EQ(*small.get(11), 11u);
    map.release();
    small.release();
    EXPECT_EQ(probe.live(), 0);
}

}  // namespace
