#pragma once
// Single-precision C++ versions of the mesh export's readback passes ("capture_mesh" with
// USE_HEIGHTMAP or USE_PLANET, "capture_planet_normal", "capture_planet_resample"), written from the
// formulas of the passes, for the GL tests to compare what the driver computes.
#include <vector>

#include "shader_reference.h"

namespace shader_reference::export_passes {

// A grid of RGBA texels, row-major (texel (x, y) at y * w + x).
struct Grid4 {
    int w = 0, h = 0;
    std::vector<vec4> v;
    Grid4() = default;
    Grid4(int w_, int h_) : w(w_), h(h_), v((size_t)w_ * (size_t)h_) {}
    vec4& at(int x, int y) { return v[(size_t)y * (size_t)w + (size_t)x]; }
    const vec4& at(int x, int y) const { return v[(size_t)y * (size_t)w + (size_t)x]; }
};

// The octahedral fold of a texel position one step past an edge: columns first (the edge column, the
// row mirrored), then rows (the edge row, the column mirrored).
void wrap_octahedral(int w, int h, int& x, int& y);

// First pass of a flat terrain over a w x h output: (normal, mean clamped height) and the mean clamped
// colour (`color` may be empty: no colour output). The heightmap's red channel is read.
void capture_mesh_heightmap(const Grid4& heightmap, const Grid4& color, int w, int h, Grid4& out, Grid4& out_color);
// First pass of a planet: the octahedral maps read along latitude-longitude sub-samples; normal 0.
void capture_mesh_planet(const Grid4& heightmap, const Grid4& color, int w, int h, Grid4& out, Grid4& out_color);
// Second pass: (normal, height) from the first pass's heights (fourth channel).
Grid4 capture_planet_normal(const Grid4& heights, float displacement);
// Third pass: rows 1 to h - 1 at texel corners; row 0 of both outputs is left as it was given.
void capture_planet_resample(const Grid4& heights, const Grid4& color, bool has_color, float radius,
                             float displacement, bool srgb, Grid4& out, Grid4& out_color);

}  // namespace shader_reference::export_passes
