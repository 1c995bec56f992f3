// Levels 4 to 7 of the viewport's maximum-height pyramid from level 3, which phase 0 wrote in the
// previous dispatch: each invocation reduces a 2 x 2 block of level 3 into level 4, then the group
// reduces levels 5, 6 and 7 through group-shared arrays as phase 0 does. Every invocation reaches
// every barrier.
//
// Level-3 reads clamp to the level, so maxima over a side that is not a multiple of 128 cover real
// texels only. A level the texture lacks (work sizes below 256) is bound as the texture's last level;
// the shader knows the texture's levels and does not write it.
#pragma QVX name compute_render_acceleration_1
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_output_mipgen
#pragma QVX uniform image2D(r_f32:w) u_output_mipgen_L04
#pragma QVX uniform image2D(r_f32:w) u_output_mipgen_L05
#pragma QVX uniform image2D(r_f32:w) u_output_mipgen_L06
#pragma QVX uniform image2D(r_f32:w) u_output_mipgen_L07
#pragma QVX shader compute
#pragma QVX local_size 8 8 1

shared float s_level5[8][8];
shared float s_level6[4][4];
shared float s_level7[2][2];

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 l = ivec2(gl_LocalInvocationID.xy);
    int levels = textureQueryLevels(u_output_mipgen);
    ivec2 size3 = textureSize(u_output_mipgen, 3);
    ivec2 q = 2 * p;
    float h = max(max(texelFetch(u_output_mipgen, clamp(q, ivec2(0), size3 - 1), 3).r,
                      texelFetch(u_output_mipgen, clamp(q + ivec2(1, 0), ivec2(0), size3 - 1), 3).r),
                  max(texelFetch(u_output_mipgen, clamp(q + ivec2(0, 1), ivec2(0), size3 - 1), 3).r,
                      texelFetch(u_output_mipgen, clamp(q + ivec2(1, 1), ivec2(0), size3 - 1), 3).r));
    if (levels > 4) imageStore(u_output_mipgen_L04, p, vec4(h));
    s_level5[l.x][l.y] = h;
    SYNC_SHARED();

    if ((l.x & 1) == 0 && (l.y & 1) == 0) {
        float m = max(max(s_level5[l.x][l.y], s_level5[l.x + 1][l.y]), max(s_level5[l.x][l.y + 1], s_level5[l.x + 1][l.y + 1]));
        if (levels > 5) imageStore(u_output_mipgen_L05, p / 2, vec4(m));
        s_level6[l.x / 2][l.y / 2] = m;
    }
    SYNC_SHARED();

    if ((l.x & 3) == 0 && (l.y & 3) == 0) {
        ivec2 i = l / 2;
        float m = max(max(s_level6[i.x][i.y], s_level6[i.x + 1][i.y]), max(s_level6[i.x][i.y + 1], s_level6[i.x + 1][i.y + 1]));
        if (levels > 6) imageStore(u_output_mipgen_L06, p / 4, vec4(m));
        s_level7[i.x / 2][i.y / 2] = m;
    }
    SYNC_SHARED();

    if (l == ivec2(0)) {
        float m = max(max(s_level7[0][0], s_level7[1][0]), max(s_level7[0][1], s_level7[1][1]));
        if (levels > 7) imageStore(u_output_mipgen_L07, p / 8, vec4(m));
    }
}
