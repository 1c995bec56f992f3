// An imported model drawn from above into the import/export target: each vertex through the model
// transform and the orthographic projection over the terrain, magenta with the world height of the
// surface in alpha, which the Import Model node's compute step turns into heights, mask and colour.
#pragma QVX name render_model
#pragma QVX configuration general FOR_MAIN
#pragma QVX buffer vec4[] b_normals
#pragma QVX uniform mat4x4 u_vertex_transform_MVP
#pragma QVX uniform mat3x3 u_normal_transform_w_m
#pragma QVX uniform mat4x4 u_vertex_transform_M
#pragma QVX shader vertex
#pragma QVX input vec4 a_position
#pragma QVX input vec4 a_normal
#pragma QVX output vec3 vs_normal
#pragma QVX output vec3 vs_position
#pragma QVX output vec4 vs_wpos
void main() {
    vec4 p = vec4(a_position.xyz, 1.0);
    vs_wpos = u_vertex_transform_M * p;
    gl_Position = u_vertex_transform_MVP * p;
    vs_normal = normalize(u_normal_transform_w_m * b_normals(gl_VertexID).xyz);
}
#pragma QVX shader fragment
#pragma QVX input vec3 vs_normal
#pragma QVX input vec3 vs_position
#pragma QVX input vec4 vs_wpos
#pragma QVX output vec4 fs_color
void main() { fs_color = vec4(1.0, 0.0, 1.0, vs_wpos.z); }
