#pragma once
// Single-precision C++ versions of the import techniques (Import Height Texture, Import Texture,
// Import Model), written from their formulas, for the GL tests to compare with.
#include <vector>

#include "shader_reference.h"

namespace shader_reference {

// An image of four float channels per pixel, row 0 first (the row a texture coordinate t of 0 reads).
struct Rgba_Image {
    int w = 0, h = 0;
    std::vector<float> v;
    vec4 at(int x, int y) const;
    // The read of a linear sampler without mips at texture coordinates (u, t): clamped to the edge, or
    // repeating on both axes.
    vec4 bilinear(float u, float t, bool repeat) const;
};

struct Import_Height_Texture_Uniforms {
    vec2 terrain_inv_size;
    vec2 position;        // terrain units
    float rotation = 0;   // radians
    vec2 rotation_pivot;  // terrain units
    float scale = 1;      // terrain units
    float amplitude = 1;  // fraction
    float offset = 0;     // terrain units
    bool flip_horizontal = false, flip_vertical = false;
};

// The texture coordinates at which Import Height Texture reads the image for texel (x, y).
vec2 import_height_texture_uv(int x, int y, const Import_Height_Texture_Uniforms& u);

// What the technique writes at a texel: the height and the four channels of the image there (all 0
// outside the placed image).
struct Import_Height_Texel {
    float height = 0;
    vec4 c;
};
// `inside` picks the image read or the zero outside it (the uv test of the technique), so a caller may
// ask for either outcome where the coordinate lies on the image's border to within rounding.
Import_Height_Texel import_height_texture(vec2 uv, bool inside, const Rgba_Image& image,
                                          const Import_Height_Texture_Uniforms& u, const float curve[256]);

struct Import_Texture_Uniforms {
    vec2 terrain_inv_size;
    bool flip_horizontal = false, flip_vertical = false;
    bool invert_red = false, invert_green = false, invert_blue = false;
};
// The colour Import Texture writes at texel (x, y) (its sampler repeats).
vec4 import_texture(int x, int y, const Rgba_Image& image, const Import_Texture_Uniforms& u);

// What Import Model writes at a texel from the model renderer's colour there.
struct Import_Mesh_Texel {
    float height = 0, mask = 0;
    vec4 color;
};
Import_Mesh_Texel import_mesh(vec4 rt_color, float terrain_size_meters);

}  // namespace shader_reference
