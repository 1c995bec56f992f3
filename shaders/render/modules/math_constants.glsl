// Constants shared by the render techniques.
#pragma QVX name math_constants

#define M_PI 3.14159265
#define M_TAU (2.0 * M_PI)
#define M_SQRT2 1.41421356237
#define M_EPSILON 0.001
