// The gizmo accumulation: one sample of the manipulators ("Gizmos") drawn over the accumulation target
// at a quarter weight, with additive blending, so that four jittered samples add up to their mean.
#pragma QVX name gizmo_accum
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(rgba_f16) u_sampler
#pragma QVX shader vertex
#pragma QVX import fullscreen_triangle
#pragma QVX output vec2 vs_coordinate
void main() {
    vec4 corner = fullscreen_triangle();
    vs_coordinate = corner.zw;
    gl_Position = vec4(corner.xy, 0.0, 1.0);
}
#pragma QVX shader fragment
#pragma QVX input vec2 vs_coordinate
#pragma QVX output vec4 fs_color
void main() {
    fs_color = texture(u_sampler, vs_coordinate) * 0.25;
}
