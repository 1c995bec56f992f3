// Copies one frame of a flipbook sheet into a cell of the home screen's thumbnail atlas. One full-screen
// triangle over the cell (the viewport); the texture coordinate at a point of the cell is its position
// within the cell (0 to 1 on each axis) times the frame's share of the sheet (u_scale: frame size over
// sheet size) plus the frame's top-left corner in the sheet (u_offset).
#pragma QVX name blit_subtarget
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(rgba_unorm8) u_framebuffer_sampler
#pragma QVX uniform vec2 u_offset
#pragma QVX uniform vec2 u_scale
#pragma QVX shader vertex
#pragma QVX import fullscreen_triangle
#pragma QVX output vec2 vs_coordinate
void main() {
    vec4 corner = fullscreen_triangle();
    vs_coordinate = corner.zw * u_scale + u_offset;
    gl_Position = vec4(corner.xy, 0.0, 1.0);
}
#pragma QVX shader fragment
#pragma QVX input vec2 vs_coordinate
#pragma QVX output vec4 fs_color
void main() { fs_color = texture(u_framebuffer_sampler, vs_coordinate); }
