// A planet mesh export's second readback pass: the surface normal of every texel of the
// latitude-longitude grid from the heights of the first pass (its fourth channel), by central
// differences along longitude (columns wrapped) and colatitude (rows clamped). The normal is the
// cross product of the derivatives of p(u, v) = (1 + height * displacement) * (cos 2πu sin πv,
// sin 2πu sin πv, cos πv), written in a form without the poles' division by sin πv.
#pragma QVX name capture_planet_normal
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform float u_displacement
#pragma QVX uniform sampler2D(rgba_f32) u_heightmap
#pragma QVX uniform image2D(rgba_f32:w) u_output
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math

// The height at (x + i, y + j): the column wrapped around the grid, the row held inside it.
float grid_height(ivec2 p, int i, int j, ivec2 size) {
    int x = (p.x + i + size.x) % size.x;
    int y = clamp(p.y + j, 0, size.y - 1);
    return texelFetch(u_heightmap, ivec2(x, y), 0).w;
}

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(u_output);
    if (any(greaterThanEqual(p, size))) return;
    float w = float(size.x), h = float(size.y);
    float u = (float(p.x) + 0.5) / w;
    float v = (float(p.y) + 0.5) / h;

    float c = grid_height(p, 0, 0, size);
    float dhdu = 0.5 * (grid_height(p, 1, 0, size) - grid_height(p, -1, 0, size)) * w * u_displacement;
    float dhdv = 0.5 * (grid_height(p, 0, 1, size) - grid_height(p, 0, -1, size)) * h * u_displacement;
    vec3 b = vec3(dhdu, dhdv, 1.0 + c * u_displacement);

    float su = sin(PI2 * u), cu = cos(PI2 * u);
    float sv = sin(PI2 * v), k = 1.0 - cos(PI2 * v);
    vec3 cx = vec3(su, -cu * sv, PI * k * cu);
    vec3 cy = vec3(-cu, -su * sv, PI * k * su);
    vec3 cz = vec3(0.0, k, PI * sv);
    vec3 n = normalize(vec3(dot(cx, b), dot(cy, b), dot(cz, b)));
    imageStore(u_output, p, vec4(n, c));
}
