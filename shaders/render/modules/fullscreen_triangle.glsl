// One triangle covering the whole viewport, drawn from three vertices without vertex buffers.
#pragma QVX name fullscreen_triangle

// Vertex i gives the clip-space corner (-1, -1), (3, -1) or (-1, 3) in xy and its texture coordinate
// in zw.
vec4 fullscreen_triangle() {
    int i = gl_VertexID;
    vec2 xy = vec2(-1.0 + 4.0 * float(i & 1), -1.0 + 2.0 * float(i & 2));
    return vec4(xy, (xy + 1.0) * 0.5);
}
