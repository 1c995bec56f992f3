// The model renderer of the engine tests: each vertex through the three matrices of the Render Mesh
// step; the colour (1, 0, normal z: 1 for an upward face) with the world height of the surface in alpha.
#pragma QVX name render_model
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform mat4x4 u_vertex_transform_MVP
#pragma QVX uniform mat3x3 u_normal_transform_w_m
#pragma QVX uniform mat4x4 u_vertex_transform_M
#pragma QVX buffer vec4[] b_normals
#pragma QVX shader vertex
#pragma QVX input vec4 a_position
#pragma QVX output float vs_height
#pragma QVX output vec3 vs_normal
void main() {
    vs_height = (u_vertex_transform_M * a_position).z;
    vs_normal = u_normal_transform_w_m * b_normals(gl_VertexID).xyz;
    gl_Position = u_vertex_transform_MVP * a_position;
}
#pragma QVX shader fragment
#pragma QVX input float vs_height
#pragma QVX input vec3 vs_normal
#pragma QVX output vec4 fs_color
void main() { fs_color = vec4(1.0, 0.0, vs_normal.z, vs_height); }
