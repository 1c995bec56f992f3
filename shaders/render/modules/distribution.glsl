// Directions from uniform numbers.
#pragma QVX name distribution
#pragma QVX import math_constants

// A point of the unit sphere, uniformly distributed for u uniform in [0, 1)^2.
vec3 distribution_uniform_on_unit_sphere(vec2 u) {
    float z = 1.0 - 2.0 * u.x;
    float r = sqrt(1.0 - z * z);
    float phi = M_TAU * u.y;
    return vec3(r * cos(phi), r * sin(phi), z);
}
