// The sky as a background: a full-screen triangle at the far plane whose pixels read the sky-view
// table along their view direction (world z up), dithered to break up banding.
#pragma QVX name atmosphere
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(rgba_f16) u_lut
#pragma QVX initial u_lut 0
#pragma QVX uniform mat4x4 u_inverse_view
#pragma QVX uniform mat4x4 u_inverse_projection
#pragma QVX shader vertex
#pragma QVX import fullscreen_triangle
#pragma QVX output vec3 vs_direction
#pragma QVX output vec2 vs_coordinate
void main() {
    vec4 corner = fullscreen_triangle();
    vs_coordinate = corner.zw;
    vs_direction = (u_inverse_view * (u_inverse_projection * vec4(corner.xy, 0.0, 1.0))).xyz;
    gl_Position = vec4(corner.xy, 1.0, 1.0);
}
#pragma QVX shader fragment
#pragma QVX import math_constants
#pragma QVX import dither
#pragma QVX input vec3 vs_direction
#pragma QVX input vec2 vs_coordinate
#pragma QVX output vec4 fs_color
void main() {
    vec3 d = normalize(vs_direction);
    float phi = atan(d.x, d.y);
    float u = phi / M_TAU;
    float theta = asin(clamp(d.z, -1.0, 1.0));
    float v = 0.5 + 0.5 * sign(theta) * sqrt(abs(theta) / (M_PI / 2.0));
    vec3 colour = texture(u_lut, vec2(u, v)).rgb + bayer_4x4(uvec2(gl_FragCoord.xy)) / 255.0;
    fs_color = vec4(colour, 1.0);
}
