// The Color Splatter node on the machine's GL driver through the terrain engine, against its single-
// precision C++ version run layer by layer as the engine runs it (the Pre stage copies the Base Color,
// every layer reads what the previous one stored in half floats): on a terrain the built-in shapes over a
// base colour, tiles of an `Input` brush atlas (Brush Color and Brush Mask) chosen by the Atlas Mask,
// hue, saturation and luminance shifts by draw and by Mask, flips, a warp and three layers; on a planet
// the spherical point set with its shifts and atlas; the mip chain its Post fills; elements of no size
// and visibility 0 leave the base colour; switching the planet mode switches the program.
#include "color_gl_fixture.h"

namespace {

using namespace color_test;

class Color_Splatter_Gl : public Color_Gl {};

struct Case {
    std::string what;
    std::function<void(Node_Color_Splatter*)> set;
};

TEST_F(Color_Splatter_Gl, TerrainShapesBrushAtlasShiftsAndLayers) {
    auto* splatter = add<Node_Color_Splatter>();
    auto* base = test_color(0.2, 0.05);
    auto* brush = test_color(0.7, 0.1);
    auto* brush_mask = add<Node_Mask_Shape>();
    auto* chooser = noise_mask(0.3);
    auto* mask = noise_mask(0.55);
    ASSERT_TRUE(splatter && base && brush && brush_mask && chooser && mask);
    EXPECT_EQ(splatter->shape_type, nodes::Shape_type_extended::Cone);
    EXPECT_EQ(splatter->opacity_range.v[0], 10.0);
    ASSERT_TRUE(link_any(&base->node, &splatter->node, "Base Color"));
    ASSERT_TRUE(link_any(&brush->node, &splatter->node, "Brush Color"));
    ASSERT_TRUE(link(&brush_mask->node, &splatter->node, "Brush Mask"));
    ASSERT_TRUE(link(&chooser->node, &splatter->node, "Atlas Mask"));

    std::vector<Case> cases;
    cases.push_back({"defaults", [](Node_Color_Splatter*) {}});
    const char* shapes[] = {"input", "cone", "hemisphere", "pyramid", "ramp", "crescent", "crest"};
    for (int shape = 0; shape < 7; ++shape)
        cases.push_back({std::string("shape_") + shapes[shape], [=](Node_Color_Splatter* n) {
                             n->shape_type = (Shape)shape, n->inner_width = 30, n->grid_size = {{9, 20}};
                             n->opacity_range = {{40, 90}};
                         }});
    cases.push_back({"atlas_2x2_by_mask", [](Node_Color_Splatter* n) {
                         n->shape_type = Shape::Input, n->atlas_size = nodes::Splatter_Atlas_Size::_2_by_2;
                         n->atlas_addressing_chaos = 0, n->grid_size = {{8, 8}}, n->opacity_range = {{100, 100}};
                     }});
    cases.push_back({"atlas_3x3_chaos", [](Node_Color_Splatter* n) {
                         n->shape_type = Shape::Input, n->atlas_size = nodes::Splatter_Atlas_Size::_3_by_3;
                         n->atlas_addressing_chaos = 40, n->grid_size = {{8, 8}}, n->opacity_range = {{60, 100}};
                     }});
    cases.push_back({"colour_shifts", [](Node_Color_Splatter* n) {
                         n->shape_type = Shape::Input, n->grid_size = {{10, 10}}, n->opacity_range = {{70, 100}};
                         n->hue_range = {{-100, 100}}, n->saturation_range = {{-30, 40}}, n->luminance_range = {{-20, 50}};
                     }});
    cases.push_back({"shifts_and_opacity_from_mask", [](Node_Color_Splatter* n) {
                         n->shape_type = Shape::Input, n->grid_size = {{10, 14}}, n->opacity_range = {{50, 100}};
                         n->hue_from_mask = 40, n->saturation_from_mask = 60, n->luminance_from_mask = 50;
                         n->opacity_from_mask = 70, n->scale_from_mask = 40, n->hue_range = {{-10, 20}};
                     }});
    cases.push_back({"flips_rotation_and_visibility", [](Node_Color_Splatter* n) {
                         n->shape_type = Shape::Ramp, n->flip_randomization = true, n->rotation_range = {{-30, 30}};
                         n->grid_size = {{10, 10}}, n->visibility_randomization = 60, n->visibility_mask = 70;
                         n->visibility_mask_smoothness = 20;
                     }});
    cases.push_back({"sizes_seed_and_curve", [](Node_Color_Splatter* n) {
                         n->scale_range = {{60, 220}}, n->horizontal_scale_range = {{40, 100}}, n->seed = 0.37;
                         n->position_randomization = 40, n->grid_size = {{12, 60}};
                         set_curve(&n->node, 0, {{0, 0}, {0.5, 0.8}, {1, 1}});
                     }});
    cases.push_back({"three_layers", [](Node_Color_Splatter* n) {
                         n->iterations = graph::Integer{3}, n->grid_size = {{6, 30}}, n->opacity_range = {{30, 80}};
                         n->luminance_range = {{-40, 0}};
                     }});
    for (const bool masked : {false, true}) {
        if (masked) { ASSERT_TRUE(link(&mask->node, &splatter->node, "Mask")); }
        for (const Case& c : cases) {
            if (masked && c.what != "shifts_and_opacity_from_mask" && c.what != "flips_rotation_and_visibility" &&
                c.what != "defaults")
                continue;
            const std::string what = c.what + (masked ? "_masked" : "");
            SCOPED_TRACE(what);
            reset(splatter);
            reset_curves(&splatter->node);
            c.set(splatter);
            ASSERT_TRUE(settle(&splatter->node));
            ASSERT_FALSE(nodes::is_planet(&splatter->node.node));
            EXPECT_EQ(splatter->node.shaders_specialization_target, nodes::COLOR_SPLATTER_TERRAIN_SPECIALIZATION);
            const i64 changed = expect_splatter(splatter, what);
            EXPECT_GT(changed, (i64)(RESOLUTION * RESOLUTION / 10)) << what << ": elements were laid";
            if (HasFailure()) return;
        }
    }
}

// Defaults over the black of an unconnected Base Color: white cones at 10 to 40 % lighten the base in soft
// spots, and the roughness moves towards the opacity the same way; a warp moves the grid.
TEST_F(Color_Splatter_Gl, TerrainDefaultsOverBlackAndWarp) {
    auto* splatter = add<Node_Color_Splatter>();
    auto* warp = add<Node_Test_Warp>();
    ASSERT_TRUE(splatter && warp);
    ASSERT_TRUE(settle(&splatter->node));
    expect_splatter(splatter, "defaults_over_black");
    const cref::Color_Grid out = color_grid(texture_of(&splatter->node, "output_color"));
    int lit = 0;
    for (int y = 0; y < (int)RESOLUTION; ++y)
        for (int x = 0; x < (int)RESOLUTION; ++x) {
            const ref::vec4 c = out.texel(x, y);
            ASSERT_TRUE(c.x == c.y && c.y == c.z) << "grey: white elements over black";
            ASSERT_LE(c.x, 1.0f) << x << " " << y;
            ASSERT_GE(c.x, 0.0f);
            lit += c.x > 0.0f;
        }
    EXPECT_GT(lit, (int)(RESOLUTION * RESOLUTION / 4));
    ASSERT_TRUE(link(&warp->node, &splatter->node, "Warp"));
    splatter->warp_amplitude = 30;
    ASSERT_TRUE(settle(&splatter->node));
    expect_splatter(splatter, "warped", true);
}

// Nothing is laid by elements of no size (no division by zero) or with visibility 0, on a terrain and on
// a planet: the output is the base colour.
TEST_F(Color_Splatter_Gl, NoElementsLeaveTheBaseColour) {
    auto* splatter = add<Node_Color_Splatter>();
    auto* base = test_color(0.8, 0.1);
    auto* planet = add<Node_Planet_Heightmap_Noise>();
    auto* planet_mask = add<Node_Mask_Height>();
    ASSERT_TRUE(splatter && base && planet && planet_mask);
    ASSERT_TRUE(link(&planet->node, &planet_mask->node, "Heightmap"));
    const Case cases[] = {
        {"visibility_0", [](Node_Color_Splatter* n) { n->visibility_randomization = 0; }},
        {"scale_0", [](Node_Color_Splatter* n) { n->scale_range = {{0, 0}}; }},
        // A ramp is 1 on its right border, where a planet element's clamped coordinates would land.
        {"horizontal_scale_0", [](Node_Color_Splatter* n) { n->horizontal_scale_range = {{0, 0}}, n->shape_type = Shape::Ramp; }},
    };
    for (const bool on_planet : {false, true}) {
        if (on_planet) { ASSERT_TRUE(link(&planet_mask->node, &splatter->node, "Mask")); }
        else { ASSERT_TRUE(link_any(&base->node, &splatter->node, "Base Color")); }
        for (const Case& c : cases) {
            const std::string what = c.what + (on_planet ? "_planet" : "");
            SCOPED_TRACE(what);
            reset(splatter);
            c.set(splatter);
            splatter->grid_size_planet = {{300, 300}};
            ASSERT_TRUE(settle(&splatter->node));
            ASSERT_EQ(nodes::is_planet(&splatter->node.node), on_planet);
            expect_base_colour(splatter, on_planet ? tc.planet_resolution : RESOLUTION, what);
        }
    }
}

// Planet Noise -> Mask Height -> Mask puts the node on a planet: the point set's elements with shifts, the
// atlas and the Mask; then without the planet input the node is back on the terrain program.
TEST_F(Color_Splatter_Gl, PlanetElementsAndBack) {
    auto* planet = add<Node_Planet_Heightmap_Noise>();
    auto* planet_mask = add<Node_Mask_Height>();
    auto* splatter = add<Node_Color_Splatter>();
    auto* brush = test_color(0.1, 0.2);
    ASSERT_TRUE(planet && planet_mask && splatter && brush);
    ASSERT_TRUE(link(&planet->node, &planet_mask->node, "Heightmap"));
    planet_mask->in_range.v[0] = -600, planet_mask->in_range.v[1] = 600;
    ASSERT_TRUE(link(&planet_mask->node, &splatter->node, "Mask"));
    ASSERT_TRUE(link_any(&brush->node, &splatter->node, "Brush Color"));
    const Case cases[] = {
        {"planet_cones", [](Node_Color_Splatter* n) { n->grid_size_planet = {{300, 900}}, n->opacity_range = {{40, 90}}; }},
        {"planet_shifts", [](Node_Color_Splatter* n) {
             n->shape_type = Shape::Input, n->grid_size_planet = {{300, 300}}, n->opacity_range = {{60, 100}};
             n->hue_range = {{-50, 80}}, n->saturation_range = {{-20, 30}}, n->luminance_range = {{-30, 30}};
             n->hue_from_mask = 30, n->luminance_from_mask = 40;
         }},
        {"planet_atlas_and_mask", [](Node_Color_Splatter* n) {
             n->shape_type = Shape::Input, n->atlas_size = nodes::Splatter_Atlas_Size::_2_by_2;
             n->grid_size_planet = {{300, 300}}, n->scale_from_mask = 50, n->visibility_mask = 80;
             n->opacity_range = {{80, 100}}, n->opacity_from_mask = 40;
         }},
        {"planet_three_layers", [](Node_Color_Splatter* n) {
             n->iterations = graph::Integer{3}, n->grid_size_planet = {{100, 700}}, n->scale_range = {{50, 150}};
             n->horizontal_scale_range = {{50, 100}}, n->rotation_range = {{-40, 90}}, n->seed = 0.6;
             n->opacity_range = {{50, 90}};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(splatter);
        c.set(splatter);
        ASSERT_TRUE(settle(&splatter->node));
        ASSERT_TRUE(nodes::is_planet(&splatter->node.node));
        EXPECT_EQ(splatter->node.shaders_specialization_target, nodes::COLOR_SPLATTER_PLANET_SPECIALIZATION);
        const i64 changed = expect_splatter(splatter, c.what);
        EXPECT_GT(changed, (i64)(PLANET_RESOLUTION * PLANET_RESOLUTION / 10)) << c.what;
        if (HasFailure()) return;
    }

    graph::unlink_pin(planet_mask->node.node.outputs[0], splatter->node.node.inputs[4]);
    reset(splatter);
    splatter->grid_size = {{12, 12}};
    ASSERT_TRUE(settle(&splatter->node));
    ASSERT_FALSE(nodes::is_planet(&splatter->node.node));
    EXPECT_EQ(splatter->node.shaders_specialization_target, nodes::COLOR_SPLATTER_TERRAIN_SPECIALIZATION);
    expect_splatter(splatter, "back_on_terrain");
}

}  // namespace
