// The terrain update's sun lock on the null backend: a Mask Shadow whose "Lock to sun direction" is on
// takes the Renderer's sun as soon as it is locked (switched on, or created or loaded locked), not only
// when the sun next moves; unlocked or disabled ones keep their own light.
#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace {

using namespace engine_test;

class Engine_Sun_Lock : public Engine_Test {
protected:
    void SetUp() override {
        Engine_Test::SetUp();
        if (HasFatalFailure()) return;
        nodes::Node_Info renderer;
        renderer.parameters = {param("water_height", graph::Parameter_Default::of(0.0), -1000, 1000),
                               param("azimuth", graph::Parameter_Default::of(0.0), -360, 360),
                               param("elevation", graph::Parameter_Default::of(0.0), -90, 90)};
        register_type<Node_Renderer>(renderer);
        nodes::Node_Info shadow;
        shadow.parameters = {param("azimuth", graph::Parameter_Default::of(0.0), -360, 360),
                             param("elevation", graph::Parameter_Default::of(30.0), -90, 90),
                             param("lock_to_light_direction", graph::Parameter_Default::of(false), 0, 1)};
        register_type<Node_Mask_Shadow>(shadow);
    }

    static bool requeued(const Node_Mask_Shadow* n) {
        return n->node.has_to_update && n->node.shaders_current_queue_index == -1;
    }
    static void settle(Node_Mask_Shadow* n) {
        n->node.shaders_execution_queue.clear();
        n->node.shaders_current_queue_index = 0;
        n->node.has_to_update = false;
    }
};

TEST_F(Engine_Sun_Lock, ALockedMaskShadowTakesTheCurrentSunAtOnce) {
    start();
    auto* r = add<Node_Renderer>();
    auto* shadow = add<Node_Mask_Shadow>();
    auto* disabled = add<Node_Mask_Shadow>();
    ASSERT_TRUE(r && shadow && disabled);
    r->azimuth = 120, r->elevation = 25;
    shadow->azimuth = 10, shadow->elevation = 40;
    disabled->lock_to_light_direction = true;
    disabled->node.node.disabled = true;
    frame();
    frame();
    // Unlocked: its own light, even though the sun moved from 0 to (120, 25).
    EXPECT_EQ(shadow->azimuth, 10);
    EXPECT_EQ(shadow->elevation, 40);
    EXPECT_EQ(disabled->azimuth, 0);  // disabled nodes are left alone
    settle(shadow);

    // Locked while the sun stands still: the sun's angles at the next frame, and a rebuild.
    shadow->lock_to_light_direction = true;
    frame();
    EXPECT_EQ(shadow->azimuth, 120);
    EXPECT_EQ(shadow->elevation, 25);
    EXPECT_TRUE(requeued(shadow));
    settle(shadow);
    // Nothing moves: no further rebuild.
    frame();
    EXPECT_FALSE(requeued(shadow));

    // A node that arrives locked (created, pasted or loaded) with angles of its own takes the sun too.
    auto* loaded = add<Node_Mask_Shadow>();
    ASSERT_NE(loaded, nullptr);
    loaded->lock_to_light_direction = true;
    loaded->azimuth = -45, loaded->elevation = 5;
    settle(loaded);
    frame();
    EXPECT_EQ(loaded->azimuth, 120);
    EXPECT_EQ(loaded->elevation, 25);
    EXPECT_TRUE(requeued(loaded));
    EXPECT_FALSE(requeued(shadow));

    // The sun turns: every enabled locked node follows.
    settle(shadow);
    settle(loaded);
    r->azimuth = 200;
    frame();
    EXPECT_EQ(shadow->azimuth, 200);
    EXPECT_EQ(loaded->azimuth, 200);
    EXPECT_TRUE(requeued(shadow));
    EXPECT_EQ(disabled->azimuth, 0);
}

}  // namespace
