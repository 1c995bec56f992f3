// The Mask Splatter node on the machine's GL driver through the terrain engine, against its single-
// precision C++ version (the splatting module's placement) run layer by layer as the engine runs it (both
// outputs start empty, every layer reads what the previous one stored in 16 bits): on a terrain the
// built-in shapes, tiles of an Input atlas chosen by the Atlas Mask, flips, the Mask's scale and
// visibility, a warp and three layers; on a planet elements on the Base Mask raised by the height
// offset; the mip chains of both outputs; elements of no size and visibility 0 leave both outputs
// empty; switching the planet mode switches the program.
#include "mask_modifier_gl_fixture.h"

namespace {

using namespace mask_modifier_test;

class Mask_Splatter_Gl : public Mask_Modifier_Gl {
protected:
    static ref::Grid output(const nodes::Node* n, std::string_view name = "output_mask") { return grid(texture_of(n, name)); }
};

struct Case {
    std::string what;
    std::function<void(Node_Mask_Splatter*)> set;
};

TEST_F(Mask_Splatter_Gl, TerrainShapesAtlasFlipsMasksAndLayers) {
    auto* splatter = add<Node_Mask_Splatter>();
    auto* atlas = add<Node_Mask_Shape>();
    auto* chooser = noise_mask(0.3);
    ASSERT_TRUE(splatter && atlas && chooser);
    // The descriptor's defaults.
    EXPECT_EQ(splatter->shape_type, Shape::Cone);
    EXPECT_EQ(splatter->grid_size.v[0], 30.0);
    EXPECT_EQ(splatter->iterations.value, 1.0);
    ASSERT_TRUE(link(&atlas->node, &splatter->node, "Input Mask"));
    ASSERT_TRUE(link(&chooser->node, &splatter->node, "Atlas Mask"));

    std::vector<Case> cases;
    cases.push_back({"defaults", [](Node_Mask_Splatter*) {}});
    const char* shapes[] = {"input", "cone", "hemisphere", "pyramid", "ramp", "crescent", "crest"};
    for (int shape = 0; shape < 7; ++shape)
        cases.push_back({std::string("shape_") + shapes[shape], [=](Node_Mask_Splatter* n) {
                             n->shape_type = (Shape)shape, n->inner_width = 30, n->grid_size = {{9, 20}};
                         }});
    cases.push_back({"atlas_3x3", [](Node_Mask_Splatter* n) {
                         n->shape_type = Shape::Input, n->atlas_size = nodes::Splatter_Atlas_Size::_3_by_3;
                         n->atlas_addressing_chaos = 40, n->grid_size = {{8, 8}};
                     }});
    cases.push_back({"flips_and_rotation", [](Node_Mask_Splatter* n) {
                         n->shape_type = Shape::Ramp, n->flip_randomization = true, n->rotation_range = {{-30, 30}};
                         n->grid_size = {{10, 10}};
                     }});
    cases.push_back({"sizes_seed_and_curve", [](Node_Mask_Splatter* n) {
                         n->scale_range = {{60, 220}}, n->vertical_scale_range = {{20, 90}};
                         n->horizontal_scale_range = {{40, 100}}, n->seed = 0.37, n->position_randomization = 40;
                         n->grid_size = {{12, 60}};
                         set_curve(&n->node, 0, {{0, 0}, {0.5, 0.8}, {1, 1}});
                     }});
    cases.push_back({"three_layers", [](Node_Mask_Splatter* n) {
                         n->iterations = graph::Integer{3}, n->grid_size = {{6, 30}};
                     }});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(splatter);
        curve::apply_ramp_preset_to_keys(&splatter->node.curves[0].keys, splatter->node.curves[0].default_);
        c.set(splatter);
        ASSERT_TRUE(settle(&splatter->node));
        ASSERT_FALSE(nodes::is_planet(&splatter->node.node));
        EXPECT_EQ(splatter->node.shaders_specialization_target, nodes::u128{1});
        const i64 won = expect_splatter(splatter, c.what);
        EXPECT_GT(won, (i64)(RESOLUTION * RESOLUTION / 10)) << c.what << ": elements were placed";
        // A texel no element reaches keeps 0 in both outputs; a won texel has a unique value in [0.05, 1).
        const ref::Grid m = output(&splatter->node), uq = output(&splatter->node, "output_mask2");
        for (usize i = 0; i < m.v.size(); ++i) {
            if (uq.v[i] == 0.0f) ASSERT_EQ(m.v[i], 0.0f) << i;
            else ASSERT_GE(uq.v[i], 0.05f - UNORM16_HALF_STEP) << i;
        }
        if (HasFailure()) return;
    }
}

// The Mask scales and hides elements, a warp moves the grid.
TEST_F(Mask_Splatter_Gl, TerrainMaskAndWarp) {
    auto* splatter = add<Node_Mask_Splatter>();
    auto* mask = noise_mask(0.6);
    auto* warp = add<Node_Test_Warp>();
    ASSERT_TRUE(splatter && mask && warp);
    ASSERT_TRUE(link(&mask->node, &splatter->node, "Mask"));
    splatter->grid_size = {{10, 10}};
    splatter->scale_from_mask = 60, splatter->visibility_mask = 70, splatter->visibility_mask_smoothness = 20;
    ASSERT_TRUE(settle(&splatter->node));
    expect_splatter(splatter, "mask");
    ASSERT_TRUE(link(&warp->node, &splatter->node, "Warp"));
    splatter->warp_amplitude = 30;
    ASSERT_TRUE(settle(&splatter->node));
    expect_splatter(splatter, "mask_and_warp", true);
}

// Nothing is drawn by elements of no size (no division by zero) or with visibility 0, on a terrain and
// on a planet.
TEST_F(Mask_Splatter_Gl, NoElementsLeaveBothOutputsEmpty) {
    auto* splatter = add<Node_Mask_Splatter>();
    ASSERT_TRUE(splatter);
    const Case cases[] = {
        {"visibility_0", [](Node_Mask_Splatter* n) { n->visibility_randomization = 0; }},
        {"scale_0", [](Node_Mask_Splatter* n) { n->scale_range = {{0, 0}}; }},
        // A ramp is 1 on its right border, where a planet element's clamped coordinates would land.
        {"horizontal_scale_0", [](Node_Mask_Splatter* n) { n->horizontal_scale_range = {{0, 0}}, n->shape_type = Shape::Ramp; }},
        {"scale_from_a_black_mask", [](Node_Mask_Splatter* n) { n->scale_from_mask = 100; }},
    };
    auto* black = add<Node_Mask_Shape>();
    auto* planet = add<Node_Planet_Heightmap_Noise>();
    auto* base = add<Node_Mask_Height>();
    ASSERT_TRUE(black && planet && base);
    black->scale = 1;  // a shape far smaller than a texel: black everywhere
    ASSERT_TRUE(link(&planet->node, &base->node, "Heightmap"));
    for (const bool on_planet : {false, true}) {
        if (on_planet) {
            ASSERT_TRUE(link(&base->node, &splatter->node, "Base Mask"));
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what + (on_planet ? " on a planet" : ""));
            graph::Input_Pin* mask_pin = splatter->node.node.inputs[3];
            if (!mask_pin->links.empty()) graph::unlink_pin(black->node.node.outputs[0], mask_pin);
            reset(splatter);
            c.set(splatter);
            if (c.what == "scale_from_a_black_mask") {
                ASSERT_TRUE(link(&black->node, &splatter->node, "Mask"));
            }
            ASSERT_TRUE(settle(&splatter->node));
            ASSERT_EQ(nodes::is_planet(&splatter->node.node), on_planet);
            for (f32 v : output(&splatter->node).v) ASSERT_EQ(v, 0.0f);
            for (f32 v : output(&splatter->node, "output_mask2").v) ASSERT_EQ(v, 0.0f);
        }
    }
}

// Planet Noise -> Mask Height -> Base Mask: elements stand on the Base Mask under their centres and are
// raised by the height offset; then the same node on a terrain mask switches back.
TEST_F(Mask_Splatter_Gl, PlanetElementsOnTheBaseMaskAndBack) {
    auto* planet = add<Node_Planet_Heightmap_Noise>();
    auto* base = add<Node_Mask_Height>();
    auto* mask = noise_mask(0.2);
    auto* splatter = add<Node_Mask_Splatter>();
    ASSERT_TRUE(planet && base && mask && splatter);
    ASSERT_TRUE(link(&planet->node, &base->node, "Heightmap"));
    base->in_range.v[0] = -600, base->in_range.v[1] = 600;
    ASSERT_TRUE(link(&base->node, &splatter->node, "Base Mask"));
    const Case cases[] = {
        {"planet_cone", [](Node_Mask_Splatter* n) { n->grid_size_planet = {{300, 900}}; }},
        {"planet_offset", [](Node_Mask_Splatter* n) { n->grid_size_planet = {{300, 300}}, n->height_offset = 120; }},
        {"planet_ramp", [](Node_Mask_Splatter* n) {
             n->shape_type = Shape::Ramp, n->grid_size_planet = {{200, 600}}, n->height_offset = -40;
         }},
        {"planet_three_layers", [](Node_Mask_Splatter* n) {
             n->iterations = graph::Integer{3}, n->grid_size_planet = {{100, 700}}, n->scale_range = {{50, 150}};
             n->horizontal_scale_range = {{50, 100}}, n->rotation_range = {{-40, 90}}, n->seed = 0.6;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(splatter);
        c.set(splatter);
        ASSERT_TRUE(settle(&splatter->node));
        ASSERT_TRUE(nodes::is_planet(&splatter->node.node));
        EXPECT_EQ(splatter->node.shaders_specialization_target, nodes::u128{0});
        const i64 won = expect_splatter(splatter, c.what);
        EXPECT_GT(won, (i64)(PLANET_RESOLUTION * PLANET_RESOLUTION / 20)) << c.what;
        if (HasFailure()) return;
    }

    // The Base Mask and the height offset raise the elements.
    reset(splatter);
    splatter->grid_size_planet = {{300, 300}};
    ASSERT_TRUE(settle(&splatter->node));
    expect_splatter(splatter, "planet_plain");
    const ref::Grid plain = output(&splatter->node);
    splatter->height_offset = 60;
    ASSERT_TRUE(settle(&splatter->node));
    expect_splatter(splatter, "planet_raised");
    const ref::Grid raised = output(&splatter->node);
    // Where an element stands below 0.9 it rises by the offset, 60 m of the 1024 m terrain.
    const ref::Grid won = output(&splatter->node, "output_mask2");
    int below = 0, risen = 0;
    for (usize i = 0; i < plain.v.size(); ++i) {
        if (won.v[i] == 0.0f || plain.v[i] >= 0.9f) continue;
        ++below;
        risen += std::fabs(raised.v[i] - plain.v[i] - 60.0f / 1024.0f) < 1e-4f;
    }
    EXPECT_GT(below, 200);
    EXPECT_GT(risen, below * 9 / 10);

    // The Mask and an atlas of the terrain on the planet.
    auto* atlas = add<Node_Mask_Shape>();
    ASSERT_NE(atlas, nullptr);
    ASSERT_TRUE(link(&mask->node, &splatter->node, "Mask"));
    ASSERT_TRUE(link(&atlas->node, &splatter->node, "Input Mask"));
    reset(splatter);
    splatter->shape_type = Shape::Input, splatter->atlas_size = nodes::Splatter_Atlas_Size::_2_by_2;
    splatter->grid_size_planet = {{300, 300}}, splatter->scale_from_mask = 50, splatter->visibility_mask = 80;
    ASSERT_TRUE(settle(&splatter->node));
    expect_splatter(splatter, "planet_atlas_and_mask");

    // Without a planet input the node is back on the terrain program.
    graph::unlink_pin(base->node.node.outputs[0], splatter->node.node.inputs[2]);
    graph::unlink_pin(mask->node.node.outputs[0], splatter->node.node.inputs[3]);
    reset(splatter);
    splatter->grid_size = {{12, 12}};
    ASSERT_TRUE(settle(&splatter->node));
    ASSERT_FALSE(nodes::is_planet(&splatter->node.node));
    EXPECT_EQ(splatter->node.shaders_specialization_target, nodes::u128{1});
    expect_splatter(splatter, "back_on_terrain");
}

}  // namespace
