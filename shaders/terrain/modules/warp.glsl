// Combination of two warp fields by a Warp_Blending operator.
#pragma QVX name warp
#pragma QVX import math

vec2 combine_warps(int op, vec2 w1, vec2 w2) {
    if (op == 0) return w2;
    if (op == 1) return w1 + w2;
    if (op == 2) return w1 - w2;
    if (op == 3) return (w1 + w2) * 0.5;
    return w2;
}
