#pragma once
// Enumerations that several terrain node types' parameters share. Each is one byte in the node
// records and reaches the shaders as its integer value; member values are fixed (saved files and
// shaders rely on them). Enumerations of a single node type live in that type's header.
#include "core/type_info.h"
#include "core/types.h"

namespace relvyn::nodes {

// The primary noise kind of the plane noises.
enum class Noise_type_primary : u8 {
    Perlin = 0,
    Voronoi = 1,
    Extended_Polka_Dots = 2,
    Spiked = 3,
    Cubist = 4,
    Grid_Triangulated = 5,
    Jittered_Triangulated = 6,
};
CORE_ENUM(Noise_type_primary, Perlin, Voronoi, Extended_Polka_Dots, Spiked, Cubist, Grid_Triangulated,
          Jittered_Triangulated);

// The primary noise kind of the 3D (planet) noises.
enum class Noise_3D_type_primary : u8 { Perlin = 0, Voronoi = 1, Extended_Polka_Dots = 2, Spiked = 3, Cubist = 4 };
CORE_ENUM(Noise_3D_type_primary, Perlin, Voronoi, Extended_Polka_Dots, Spiked, Cubist);

// How the octaves of a noise are combined.
enum class Noise_type_secondary : u8 {
    Fractional_brownian_motion = 0,
    Multifractal = 1,
    Billow = 2,
    Hyperfractal = 3,
    Exponential = 4,
    Turbulence = 5,
    Ridge = 6,
    Natural = 7,
};
CORE_ENUM(Noise_type_secondary, Fractional_brownian_motion, Multifractal, Billow, Hyperfractal, Exponential,
          Turbulence, Ridge, Natural);

enum class Voronoi_Distance : u8 { Square_euclidian = 0, Euclidian = 1, Manhattan = 2, Chebyshev = 3 };
CORE_ENUM(Voronoi_Distance, Square_euclidian, Euclidian, Manhattan, Chebyshev);

enum class Voronoi_Result : u8 { F1 = 0, F2 = 1, Difference = 2, Average = 3, Plateau = 4, Smooth_plateau = 5 };
CORE_ENUM(Voronoi_Result, F1, F2, Difference, Average, Plateau, Smooth_plateau);

// The description every node shows for its `Voronoi_Result` parameter.
inline constexpr const char* VORONOI_RESULT_DESCRIPTION =
    "What result is used when using Voronoi noise. F1 = closest point distance, F2 = second closest point "
    "distance, Difference = difference of F1 and F1, Average = average value of F1 & F2, Plateau = unique value for "
    "each voronoi region, Smooth plateau = unique value for each voronoi region using smooth transitions between "
    "them.";

// How two warp fields are combined.
enum class Warp_Blending : u8 { Alpha = 0, Add = 1, Sub = 2, Average = 3 };
CORE_ENUM(Warp_Blending, Alpha, Add, Sub, Average);

// How a mask source merges its mask with its background mask.
enum class Mask_Blending : u8 {
    Alpha = 0,
    Multiply = 1,
    Min = 2,
    Smooth_Min = 3,
    Max = 4,
    Smooth_Max = 5,
    Saturate_Add = 6,
    Saturate_Sub = 7,
};
CORE_ENUM(Mask_Blending, Alpha, Multiply, Min, Smooth_Min, Max, Smooth_Max, Saturate_Add, Saturate_Sub);

// How a shape is cut off at the edge of its area.
enum class Shape_masking_type : u8 { None = 0, Square = 1, Round = 2, Horizontal = 3, Vertical = 4 };
CORE_ENUM(Shape_masking_type, None, Square, Round, Horizontal, Vertical);

// The shapes of the shape module.
enum class Shape_type : u8 { Cone = 0, Hemisphere = 1, Pyramid = 2, Ramp = 3, Crescent = 4, Crest = 5 };
CORE_ENUM(Shape_type, Cone, Hemisphere, Pyramid, Ramp, Crescent, Crest);

// The splatting nodes' shapes: an input texture, then the shapes of `Shape_type` shifted by one.
enum class Shape_type_extended : u8 {
    Input = 0,
    Cone = 1,
    Hemisphere = 2,
    Pyramid = 3,
    Ramp = 4,
    Crescent = 5,
    Crest = 6,
};
CORE_ENUM(Shape_type_extended, Input, Cone, Hemisphere, Pyramid, Ramp, Crescent, Crest);

// How a node mixes the terrain before it with its result (the blending parameters).
enum class Self_Blend_mode : u8 {
    Alpha = 0,
    Minimum = 1,
    Maximum = 2,
    Soft_alpha = 3,
    Soft_minimum = 4,
    Soft_maximum = 5,
};
CORE_ENUM(Self_Blend_mode, Alpha, Minimum, Maximum, Soft_alpha, Soft_minimum, Soft_maximum);

// How two heightmaps are blended.
enum class Blend_mode : u8 {
    Add = 0,
    Subtract = 1,
    AddSub = 2,
    Multiply = 3,
    Minimum = 4,
    Maximum = 5,
    Alpha = 6,
    Soft_minimum = 7,
    Soft_maximum = 8,
};
CORE_ENUM(Blend_mode, Add, Subtract, AddSub, Multiply, Minimum, Maximum, Alpha, Soft_minimum, Soft_maximum);

enum class Soft_blend_type : u8 { Inner = 0, Outer = 1, Mixed = 2 };
CORE_ENUM(Soft_blend_type, Inner, Outer, Mixed);

// Tiles per side of a splatting atlas: value v has v + 1.
enum class Splatter_Atlas_Size : u8 {
    _1 = 0,
    _2_by_2 = 1,
    _3_by_3 = 2,
    _4_by_4 = 3,
    _5_by_5 = 4,
    _6_by_6 = 5,
    _7_by_7 = 6,
    _8_by_8 = 7,
};
CORE_ENUM(Splatter_Atlas_Size, _1, _2_by_2, _3_by_3, _4_by_4, _5_by_5, _6_by_6, _7_by_7, _8_by_8);

// How a tiled texture is blended with itself across the seam.
enum class Tileable_Mode : u8 { Alpha_blend = 0, Maximum = 1, Smooth_maximum = 2 };
CORE_ENUM(Tileable_Mode, Alpha_blend, Maximum, Smooth_maximum);

enum class Rock_Style : u8 { Simple = 0, Complex = 1, Flat = 2, Sphere = 3 };
CORE_ENUM(Rock_Style, Simple, Complex, Flat, Sphere);

// Colour blending operators.
enum class Color_Blend_Mode : u8 {
    Alpha = 0,
    Darken = 1,
    Multiply = 2,
    Color_Burn = 3,
    Linear_Burn = 4,
    Lighten = 5,
    Screen = 6,
    Color_Dodge = 7,
    Linear_Dodge = 8,
    Overlay = 9,
    Soft_Light = 10,
    Hard_Light = 11,
    Vivid_Light = 12,
    Linear_Light = 13,
    Pin_Light = 14,
    Difference = 15,
    Exclusion = 16,
    Subtract = 17,
    Divide = 18,
};
CORE_ENUM(Color_Blend_Mode, Alpha, Darken, Multiply, Color_Burn, Linear_Burn, Lighten, Screen, Color_Dodge,
          Linear_Dodge, Overlay, Soft_Light, Hard_Light, Vivid_Light, Linear_Light, Pin_Light, Difference, Exclusion,
          Subtract, Divide);

}  // namespace relvyn::nodes
