// Levels 0 to 3 of the viewport's maximum-height pyramid from the heightmap in one dispatch: each
// 8 x 8 group copies its heights to level 0 and reduces them through group-shared arrays to one 4 x 4,
// 2 x 2 and 1 x 1 block of maxima. Every invocation reaches every barrier.
//
// The same dispatch writes the heightmap's quads, which the 3D preview's precise march reads: texel t
// holds the 2 x 2 block of heights from t - 1 (each clamped to the heightmap), in a texture one texel
// wider and taller than the heightmap. Each invocation writes the block from its own texel, the first
// row and column also the blocks from one texel before. A quads texture of another size (the viewport
// keeps none above its size limit) takes no such block, and the preview reads the heightmap instead.
//
// Reads clamp to the heightmap, so a group that overhangs a side not a multiple of 8 repeats the edge
// texels and its maxima cover real texels only. A level the acceleration texture lacks (small work
// sizes) is bound as the texture's last level, whose size differs from the level's own; such a level
// is not written.
#pragma QVX name compute_render_acceleration_0
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_heightmap
#pragma QVX uniform image2D(r_f32:w) u_output_mipgen_L00
#pragma QVX uniform image2D(r_f32:w) u_output_mipgen_L01
#pragma QVX uniform image2D(r_f32:w) u_output_mipgen_L02
#pragma QVX uniform image2D(r_f32:w) u_output_mipgen_L03
#pragma QVX uniform image2D(rgba_f32:w) u_output_quads
#pragma QVX shader compute
#pragma QVX local_size 8 8 1

shared float s_level1[8][8];
shared float s_level2[4][4];
shared float s_level3[2][2];

// The level has the size of level k of a texture whose level 0 is base.
bool acceleration_level_present(ivec2 level_size, ivec2 base, int k) { return level_size == max(base >> k, ivec2(1)); }

// The block of heights from t - 1 to t, each clamped to the heightmap: (t - 1, t - 1), (t, t - 1),
// (t - 1, t), (t, t).
vec4 acceleration_quad(ivec2 t, ivec2 size) {
    ivec2 a = clamp(t - 1, ivec2(0), size - 1);
    ivec2 b = clamp(t, ivec2(0), size - 1);
    return vec4(texelFetch(u_input_heightmap, a, 0).r, texelFetch(u_input_heightmap, ivec2(b.x, a.y), 0).r,
                texelFetch(u_input_heightmap, ivec2(a.x, b.y), 0).r, texelFetch(u_input_heightmap, b, 0).r);
}

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 l = ivec2(gl_LocalInvocationID.xy);
    ivec2 base = imageSize(u_output_mipgen_L00);
    ivec2 size = textureSize(u_input_heightmap, 0);
    float h = texelFetch(u_input_heightmap, clamp(p, ivec2(0), size - 1), 0).r;
    imageStore(u_output_mipgen_L00, p, vec4(h));
    if (imageSize(u_output_quads) == size + 1 && p.x < size.x && p.y < size.y) {
        imageStore(u_output_quads, p + 1, acceleration_quad(p + 1, size));
        if (p.x == 0) imageStore(u_output_quads, ivec2(0, p.y + 1), acceleration_quad(ivec2(0, p.y + 1), size));
        if (p.y == 0) imageStore(u_output_quads, ivec2(p.x + 1, 0), acceleration_quad(ivec2(p.x + 1, 0), size));
        if (p == ivec2(0)) imageStore(u_output_quads, ivec2(0), acceleration_quad(ivec2(0), size));
    }
    s_level1[l.x][l.y] = h;
    SYNC_SHARED();

    bool write1 = acceleration_level_present(imageSize(u_output_mipgen_L01), base, 1);
    if ((l.x & 1) == 0 && (l.y & 1) == 0) {
        float m = max(max(s_level1[l.x][l.y], s_level1[l.x + 1][l.y]), max(s_level1[l.x][l.y + 1], s_level1[l.x + 1][l.y + 1]));
        if (write1) imageStore(u_output_mipgen_L01, p / 2, vec4(m));
        s_level2[l.x / 2][l.y / 2] = m;
    }
    SYNC_SHARED();

    bool write2 = acceleration_level_present(imageSize(u_output_mipgen_L02), base, 2);
    if ((l.x & 3) == 0 && (l.y & 3) == 0) {
        ivec2 i = l / 2;
        float m = max(max(s_level2[i.x][i.y], s_level2[i.x + 1][i.y]), max(s_level2[i.x][i.y + 1], s_level2[i.x + 1][i.y + 1]));
        if (write2) imageStore(u_output_mipgen_L02, p / 4, vec4(m));
        s_level3[i.x / 2][i.y / 2] = m;
    }
    SYNC_SHARED();

    bool write3 = acceleration_level_present(imageSize(u_output_mipgen_L03), base, 3);
    if (l == ivec2(0)) {
        float m = max(max(s_level3[0][0], s_level3[1][0]), max(s_level3[0][1], s_level3[1][1]));
        if (write3) imageStore(u_output_mipgen_L03, p / 8, vec4(m));
    }
}
