#pragma once
// Shared by the GL tests of the shape sources (Shape, From Mask) and of the planet masks (Planet Mask
// Noise, Planet Mask Weather): the warp tests' fixture (the program's node types on the machine's GL
// driver, the tests' own mask sources, graphs run frame by frame to completion) with the uniforms of
// these four techniques taken from their nodes' records, curves set to keys of the test's own, the
// mip-chain check of single-channel outputs and greyscale pictures.
#include "relvyn/nodes/node_heightmap_from_mask.h"
#include "relvyn/nodes/node_heightmap_shape.h"
#include "relvyn/nodes/node_planet_mask_noise.h"
#include "relvyn/nodes/node_planet_mask_weather.h"
#include "curve/curve.h"
#include "shader_reference_shape.h"
#include "warp_gl_fixture.h"

namespace shape_test {

using namespace warp_test;
using nodes::Node_Heightmap_From_Mask;
using nodes::Node_Heightmap_Shape;
using nodes::Node_Planet_Mask_Noise;
using nodes::Node_Planet_Mask_Weather;

// One step of a 16-bit normalised mask.
constexpr f32 MASK_STEP = 1.0f / 65535.0f;

inline ref::Heightmap_Shape_Uniforms shape_uniforms(const Node_Heightmap_Shape* n) {
    ref::Heightmap_Shape_Uniforms u;
    const f32 inv = 1.0f / (f32)RESOLUTION;
    u.terrain_inv_size = {inv, inv};
    u.position = {meters(n->position[0]), meters(n->position[1])};
    u.rotation = degrees(n->rotation);
    u.rotation_pivot = {meters(n->rotation_pivot[0]), meters(n->rotation_pivot[1])};
    u.scale = meters(n->scale);
    u.amplitude = percent(n->amplitude);
    u.width = percent(n->width);
    u.inner_width = percent(n->inner_width);
    u.shape_type = (int)n->shape_type;
    u.warp_amplitude = percent(n->warp_amplitude);
    u.offset = meters(n->offset);
    u.shape_masking_type = (int)n->shape_masking_type;
    u.masking_amplitude = percent(n->masking_amplitude);
    u.curve_ID_0 = (int)n->node.curves[0].uid;
    u.curve_ID_1 = (int)n->node.curves[1].uid;
    u.curve_ID_2 = (int)n->node.curves[2].uid;
    return u;
}

inline ref::Planet_Mask_Noise_Uniforms planet_mask_noise_uniforms(const Node_Planet_Mask_Noise* n) {
    ref::Planet_Mask_Noise_Uniforms u;
    const f32 inv = 1.0f / (f32)PLANET_RESOLUTION;
    u.planet_inv_size = {inv, inv};
    u.position = {meters(n->position[0]), meters(n->position[1]), meters(n->position[2])};
    u.rotation = {degrees(n->rotation[0]), degrees(n->rotation[1]), degrees(n->rotation[2])};
    u.scale = percent(n->scale);
    u.amplitude_modulation = percent(n->amplitude_modulation);
    u.warp_amplitude = percent(n->warp_amplitude);
    u.blending_ramp_modulation = percent(n->blending_ramp_modulation);
    u.roughness_modulation = percent(n->roughness_modulation);
    u.data = noise_data(n->seed, n->octaves, (u8)n->noise_type_1, (u8)n->voronoi_distance_type, (u8)n->voronoi_result,
                        n->voronoi_ramp, n->roughness);
    u.data.blending_ramp = percent(n->blending_ramp);
    u.data.noise_type_2 = (int)n->noise_type_2;
    u.data.curve_ID_0 = (int)n->node.curves[0].uid;
    u.data.curve_ID_1 = (int)n->node.curves[1].uid;
    u.curve_ID_2 = (int)n->node.curves[2].uid;
    u.curve_ID_3 = (int)n->node.curves[3].uid;
    u.input_mask_operation = (int)n->input_mask_operation;
    u.input_mask_smoothness = percent(n->input_mask_smoothness);
    u.input_mask_intensity = percent(n->input_mask_intensity);
    return u;
}

inline ref::Planet_Mask_Weather_Uniforms planet_mask_weather_uniforms(const Node_Planet_Mask_Weather* n,
                                                                       f32 water_level) {
    ref::Planet_Mask_Weather_Uniforms u;
    const f32 inv = 1.0f / (f32)PLANET_RESOLUTION;
    u.planet_inv_size = {inv, inv};
    u.water_level = water_level;
    u.warp_amplitude = percent(n->warp_amplitude);
    u.in_range = {meters(n->in_range.v[0]), meters(n->in_range.v[1])};
    u.offset_by_water = n->offset_by_water;
    u.height_blending = (int)n->height_blending;
    u.height_intensity = percent(n->height_intensity);
    u.slope_blending = (int)n->slope_blending;
    u.slope_intensity = percent(n->slope_intensity);
    u.curvature_blending = (int)n->curvature_blending;
    u.curvature_intensity = percent(n->curvature_intensity);
    u.input_mask_operation = (int)n->input_mask_operation;
    u.input_mask_smoothness = percent(n->input_mask_smoothness);
    u.input_mask_intensity = percent(n->input_mask_intensity);
    u.curve_ID_0 = (int)n->node.curves[0].uid;
    u.curve_ID_1 = (int)n->node.curves[1].uid;
    u.curve_ID_2 = (int)n->node.curves[2].uid;
    u.curve_ID_3 = (int)n->node.curves[3].uid;
    u.curve_ID_4 = (int)n->node.curves[4].uid;
    return u;
}

struct Key {
    f64 position, value;
};

// Replaces curve `index` of the node by smooth keys of the test's own.
inline void set_curve(nodes::Node* n, usize index, std::initializer_list<Key> keys) {
    ASSERT_LT(index, n->curves.size());
    curve::Key_List& list = n->curves[index].keys;
    curve::clear_keys_array(&list);
    for (const Key& k : keys) curve::add_key_to_array(&list, false, k.position, k.value);
}

// Every curve of the node back to its descriptor's ramp.
inline void reset_curves(nodes::Node* n) {
    for (nodes::Curve_Data& c : n->curves) curve::apply_ramp_preset_to_keys(&c.keys, c.default_);
}

// Level 0 of a planet heightmap as the planet module reads it.
inline ref::Planet_Level planet_level(const Level& l) { return {(int)l.side, l.v}; }

class Shape_Gl : public Warp_Gl {
protected:
    // Every level above 0 of the single-channel output `name` holds the 2 x 2 means of the level below,
    // up to the single texel at the top, within `tolerance` (plus a millionth of the value).
    static void expect_chain(const nodes::Node* n, std::string_view name, f32 tolerance, const std::string& what) {
        const nodes::Texture_Data* s = slot(n, name);
        ASSERT_NE(s, nullptr) << what;
        const qri::Texture* t = s->texture[0];
        ASSERT_NE(t, nullptr) << what;
        const i32 count = level_count(t);
        ASSERT_EQ(count, (i32)std::bit_width(t->extent[0])) << what << ": a full chain";
        Level below = read_level(t, 0, 1);
        for (i32 l = 1; l < count; ++l) {
            const Level level = read_level(t, l, 1);
            for (u32 y = 0; y < level.side; ++y) {
                for (u32 x = 0; x < level.side; ++x) {
                    const f32 want = (below.at(2 * x, 2 * y) + below.at(2 * x + 1, 2 * y) + below.at(2 * x, 2 * y + 1) +
                                      below.at(2 * x + 1, 2 * y + 1)) * 0.25f;
                    const f32 got = level.at(x, y);
                    ASSERT_TRUE(std::isfinite(got)) << what << " level " << l;
                    ASSERT_NEAR(got, want, tolerance + 1e-6f * std::fabs(want))
                        << what << " level " << l << " at " << x << " " << y;
                }
            }
            below = level;
        }
    }

    // Saves a single-channel level as a greyscale picture in the build's test output folder, black at
    // its lowest value and white at its highest (all black when flat).
    static void save_grey(const Level& l, const std::string& name) {
        f32 lo = l.v.empty() ? 0 : l.v[0], hi = lo;
        for (f32 v : l.v) lo = std::min(lo, v), hi = std::max(hi, v);
        const f32 span = hi > lo ? hi - lo : 1.0f;
        std::vector<u8> grey(l.v.size());
        for (usize i = 0; i < l.v.size(); ++i) grey[i] = (u8)std::lround(255.0f * (l.v[i] - lo) / span);
        const std::string folder = std::string(RELVYN_BINARY_DIR "/test_output/shape");
        std::filesystem::create_directories(folder);
        std::string file = name;
        for (char& ch : file)
            if (!std::isalnum((unsigned char)ch)) ch = '_';
        EXPECT_NE(stbi_write_png((folder + "/" + file + ".png").c_str(), (int)l.side, (int)l.side, 1, grey.data(),
                                 (int)l.side),
                  0)
            << file;
    }
};

}  // namespace shape_test
