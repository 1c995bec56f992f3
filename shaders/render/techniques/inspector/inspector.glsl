// The texture inspector: any texture drawn into the inspector's float view, and that view copied into
// its 8-bit display. FOR_2D, FOR_3D and FOR_CM draw a quad (two triangles, six vertices without vertex
// data) placed by u_transform, sampling one level (u_slice.z) of the texture without filtering: a 2D
// texture as it is (depth formats as linear depth between u_clip_planes), one slice of a 3D texture
// along axis u_slice.y, a cube map unfolded as a horizontal cross 4 faces wide and 3 high. Each is
// specialised once per texture format, in the order of the format values, so that a format's value is
// the index of its program; integer formats are read through unsigned samplers. The colour channels are
// mapped from their ranges, then routed to the output channels named by u_channel_indices (a negative
// index switches a channel off: that output channel becomes 0, alpha 1). FOR_BLIT copies the float
// view into the display, opaque.
#pragma QVX name inspector
#pragma QVX configuration variant FOR_2D
#pragma QVX specialize FOR_2D USE_RGBA_UNORM8
#pragma QVX specialize FOR_2D USE_RGBA_UNORM16
#pragma QVX specialize FOR_2D USE_RGBA_U8
#pragma QVX specialize FOR_2D USE_RGBA_U16
#pragma QVX specialize FOR_2D USE_RGBA_U32
#pragma QVX specialize FOR_2D USE_RGBA_F16
#pragma QVX specialize FOR_2D USE_RGBA_F32
#pragma QVX specialize FOR_2D USE_RG_UNORM8
#pragma QVX specialize FOR_2D USE_RG_UNORM16
#pragma QVX specialize FOR_2D USE_RG_U8
#pragma QVX specialize FOR_2D USE_RG_U16
#pragma QVX specialize FOR_2D USE_RG_U32
#pragma QVX specialize FOR_2D USE_RG_F16
#pragma QVX specialize FOR_2D USE_RG_F32
#pragma QVX specialize FOR_2D USE_R_UNORM8
#pragma QVX specialize FOR_2D USE_R_UNORM16
#pragma QVX specialize FOR_2D USE_R_U8
#pragma QVX specialize FOR_2D USE_R_U16
#pragma QVX specialize FOR_2D USE_R_U32
#pragma QVX specialize FOR_2D USE_R_F16
#pragma QVX specialize FOR_2D USE_R_F32
#pragma QVX specialize FOR_2D USE_D24_S8
#pragma QVX specialize FOR_2D USE_D32F
#pragma QVX configuration variant FOR_3D
#pragma QVX specialize FOR_3D USE_RGBA_UNORM8
#pragma QVX specialize FOR_3D USE_RGBA_UNORM16
#pragma QVX specialize FOR_3D USE_RGBA_U8
#pragma QVX specialize FOR_3D USE_RGBA_U16
#pragma QVX specialize FOR_3D USE_RGBA_U32
#pragma QVX specialize FOR_3D USE_RGBA_F16
#pragma QVX specialize FOR_3D USE_RGBA_F32
#pragma QVX specialize FOR_3D USE_RG_UNORM8
#pragma QVX specialize FOR_3D USE_RG_UNORM16
#pragma QVX specialize FOR_3D USE_RG_U8
#pragma QVX specialize FOR_3D USE_RG_U16
#pragma QVX specialize FOR_3D USE_RG_U32
#pragma QVX specialize FOR_3D USE_RG_F16
#pragma QVX specialize FOR_3D USE_RG_F32
#pragma QVX specialize FOR_3D USE_R_UNORM8
#pragma QVX specialize FOR_3D USE_R_UNORM16
#pragma QVX specialize FOR_3D USE_R_U8
#pragma QVX specialize FOR_3D USE_R_U16
#pragma QVX specialize FOR_3D USE_R_U32
#pragma QVX specialize FOR_3D USE_R_F16
#pragma QVX specialize FOR_3D USE_R_F32
#pragma QVX specialize FOR_3D USE_D24_S8
#pragma QVX specialize FOR_3D USE_D32F
#pragma QVX configuration variant FOR_CM
#pragma QVX specialize FOR_CM USE_RGBA_UNORM8
#pragma QVX specialize FOR_CM USE_RGBA_UNORM16
#pragma QVX specialize FOR_CM USE_RGBA_U8
#pragma QVX specialize FOR_CM USE_RGBA_U16
#pragma QVX specialize FOR_CM USE_RGBA_U32
#pragma QVX specialize FOR_CM USE_RGBA_F16
#pragma QVX specialize FOR_CM USE_RGBA_F32
#pragma QVX specialize FOR_CM USE_RG_UNORM8
#pragma QVX specialize FOR_CM USE_RG_UNORM16
#pragma QVX specialize FOR_CM USE_RG_U8
#pragma QVX specialize FOR_CM USE_RG_U16
#pragma QVX specialize FOR_CM USE_RG_U32
#pragma QVX specialize FOR_CM USE_RG_F16
#pragma QVX specialize FOR_CM USE_RG_F32
#pragma QVX specialize FOR_CM USE_R_UNORM8
#pragma QVX specialize FOR_CM USE_R_UNORM16
#pragma QVX specialize FOR_CM USE_R_U8
#pragma QVX specialize FOR_CM USE_R_U16
#pragma QVX specialize FOR_CM USE_R_U32
#pragma QVX specialize FOR_CM USE_R_F16
#pragma QVX specialize FOR_CM USE_R_F32
#pragma QVX specialize FOR_CM USE_D24_S8
#pragma QVX specialize FOR_CM USE_D32F
#pragma QVX configuration general FOR_BLIT
#pragma QVX uniform sampler2D(rgba_unorm8) u_texture_rgba_unorm8_2d when FOR_2D && USE_RGBA_UNORM8
#pragma QVX uniform sampler2D(rgba_unorm16) u_texture_rgba_unorm16_2d when FOR_2D && USE_RGBA_UNORM16
#pragma QVX uniform sampler2D(rgba_u8) u_texture_rgba_u8_2d when FOR_2D && USE_RGBA_U8
#pragma QVX uniform sampler2D(rgba_u16) u_texture_rgba_u16_2d when FOR_2D && USE_RGBA_U16
#pragma QVX uniform sampler2D(rgba_u32) u_texture_rgba_u32_2d when FOR_2D && USE_RGBA_U32
#pragma QVX uniform sampler2D(rgba_f16) u_texture_rgba_f16_2d when FOR_2D && USE_RGBA_F16
#pragma QVX uniform sampler2D(rgba_f32) u_texture_rgba_f32_2d when FOR_2D && USE_RGBA_F32
#pragma QVX uniform sampler2D(rg_unorm8) u_texture_rg_unorm8_2d when FOR_2D && USE_RG_UNORM8
#pragma QVX uniform sampler2D(rg_unorm16) u_texture_rg_unorm16_2d when FOR_2D && USE_RG_UNORM16
#pragma QVX uniform sampler2D(rg_u8) u_texture_rg_u8_2d when FOR_2D && USE_RG_U8
#pragma QVX uniform sampler2D(rg_u16) u_texture_rg_u16_2d when FOR_2D && USE_RG_U16
#pragma QVX uniform sampler2D(rg_u32) u_texture_rg_u32_2d when FOR_2D && USE_RG_U32
#pragma QVX uniform sampler2D(rg_f16) u_texture_rg_f16_2d when FOR_2D && USE_RG_F16
#pragma QVX uniform sampler2D(rg_f32) u_texture_rg_f32_2d when FOR_2D && USE_RG_F32
#pragma QVX uniform sampler2D(r_unorm8) u_texture_r_unorm8_2d when FOR_2D && USE_R_UNORM8
#pragma QVX uniform sampler2D(r_unorm16) u_texture_r_unorm16_2d when FOR_2D && USE_R_UNORM16
#pragma QVX uniform sampler2D(r_u8) u_texture_r_u8_2d when FOR_2D && USE_R_U8
#pragma QVX uniform sampler2D(r_u16) u_texture_r_u16_2d when FOR_2D && USE_R_U16
#pragma QVX uniform sampler2D(r_u32) u_texture_r_u32_2d when FOR_2D && USE_R_U32
#pragma QVX uniform sampler2D(r_f16) u_texture_r_f16_2d when FOR_2D && USE_R_F16
#pragma QVX uniform sampler2D(r_f32) u_texture_r_f32_2d when FOR_2D && USE_R_F32
#pragma QVX uniform sampler2D(d24_s8) u_texture_d24_s8_2d when FOR_2D && USE_D24_S8
#pragma QVX uniform sampler2D(d32f) u_texture_d32f_2d when FOR_2D && USE_D32F
#pragma QVX uniform sampler3D(rgba_unorm8) u_texture_rgba_unorm8_3d when FOR_3D && USE_RGBA_UNORM8
#pragma QVX uniform sampler3D(rgba_unorm16) u_texture_rgba_unorm16_3d when FOR_3D && USE_RGBA_UNORM16
#pragma QVX uniform sampler3D(rgba_u8) u_texture_rgba_u8_3d when FOR_3D && USE_RGBA_U8
#pragma QVX uniform sampler3D(rgba_u16) u_texture_rgba_u16_3d when FOR_3D && USE_RGBA_U16
#pragma QVX uniform sampler3D(rgba_u32) u_texture_rgba_u32_3d when FOR_3D && USE_RGBA_U32
#pragma QVX uniform sampler3D(rgba_f16) u_texture_rgba_f16_3d when FOR_3D && USE_RGBA_F16
#pragma QVX uniform sampler3D(rgba_f32) u_texture_rgba_f32_3d when FOR_3D && USE_RGBA_F32
#pragma QVX uniform sampler3D(rg_unorm8) u_texture_rg_unorm8_3d when FOR_3D && USE_RG_UNORM8
#pragma QVX uniform sampler3D(rg_unorm16) u_texture_rg_unorm16_3d when FOR_3D && USE_RG_UNORM16
#pragma QVX uniform sampler3D(rg_u8) u_texture_rg_u8_3d when FOR_3D && USE_RG_U8
#pragma QVX uniform sampler3D(rg_u16) u_texture_rg_u16_3d when FOR_3D && USE_RG_U16
#pragma QVX uniform sampler3D(rg_u32) u_texture_rg_u32_3d when FOR_3D && USE_RG_U32
#pragma QVX uniform sampler3D(rg_f16) u_texture_rg_f16_3d when FOR_3D && USE_RG_F16
#pragma QVX uniform sampler3D(rg_f32) u_texture_rg_f32_3d when FOR_3D && USE_RG_F32
#pragma QVX uniform sampler3D(r_unorm8) u_texture_r_unorm8_3d when FOR_3D && USE_R_UNORM8
#pragma QVX uniform sampler3D(r_unorm16) u_texture_r_unorm16_3d when FOR_3D && USE_R_UNORM16
#pragma QVX uniform sampler3D(r_u8) u_texture_r_u8_3d when FOR_3D && USE_R_U8
#pragma QVX uniform sampler3D(r_u16) u_texture_r_u16_3d when FOR_3D && USE_R_U16
#pragma QVX uniform sampler3D(r_u32) u_texture_r_u32_3d when FOR_3D && USE_R_U32
#pragma QVX uniform sampler3D(r_f16) u_texture_r_f16_3d when FOR_3D && USE_R_F16
#pragma QVX uniform sampler3D(r_f32) u_texture_r_f32_3d when FOR_3D && USE_R_F32
#pragma QVX uniform sampler3D(d24_s8) u_texture_d24_s8_3d when FOR_3D && USE_D24_S8
#pragma QVX uniform sampler3D(d32f) u_texture_d32f_3d when FOR_3D && USE_D32F
#pragma QVX uniform samplerCM(rgba_unorm8) u_texture_rgba_unorm8_cm when FOR_CM && USE_RGBA_UNORM8
#pragma QVX uniform samplerCM(rgba_unorm16) u_texture_rgba_unorm16_cm when FOR_CM && USE_RGBA_UNORM16
#pragma QVX uniform samplerCM(rgba_u8) u_texture_rgba_u8_cm when FOR_CM && USE_RGBA_U8
#pragma QVX uniform samplerCM(rgba_u16) u_texture_rgba_u16_cm when FOR_CM && USE_RGBA_U16
#pragma QVX uniform samplerCM(rgba_u32) u_texture_rgba_u32_cm when FOR_CM && USE_RGBA_U32
#pragma QVX uniform samplerCM(rgba_f16) u_texture_rgba_f16_cm when FOR_CM && USE_RGBA_F16
#pragma QVX uniform samplerCM(rgba_f32) u_texture_rgba_f32_cm when FOR_CM && USE_RGBA_F32
#pragma QVX uniform samplerCM(rg_unorm8) u_texture_rg_unorm8_cm when FOR_CM && USE_RG_UNORM8
#pragma QVX uniform samplerCM(rg_unorm16) u_texture_rg_unorm16_cm when FOR_CM && USE_RG_UNORM16
#pragma QVX uniform samplerCM(rg_u8) u_texture_rg_u8_cm when FOR_CM && USE_RG_U8
#pragma QVX uniform samplerCM(rg_u16) u_texture_rg_u16_cm when FOR_CM && USE_RG_U16
#pragma QVX uniform samplerCM(rg_u32) u_texture_rg_u32_cm when FOR_CM && USE_RG_U32
#pragma QVX uniform samplerCM(rg_f16) u_texture_rg_f16_cm when FOR_CM && USE_RG_F16
#pragma QVX uniform samplerCM(rg_f32) u_texture_rg_f32_cm when FOR_CM && USE_RG_F32
#pragma QVX uniform samplerCM(r_unorm8) u_texture_r_unorm8_cm when FOR_CM && USE_R_UNORM8
#pragma QVX uniform samplerCM(r_unorm16) u_texture_r_unorm16_cm when FOR_CM && USE_R_UNORM16
#pragma QVX uniform samplerCM(r_u8) u_texture_r_u8_cm when FOR_CM && USE_R_U8
#pragma QVX uniform samplerCM(r_u16) u_texture_r_u16_cm when FOR_CM && USE_R_U16
#pragma QVX uniform samplerCM(r_u32) u_texture_r_u32_cm when FOR_CM && USE_R_U32
#pragma QVX uniform samplerCM(r_f16) u_texture_r_f16_cm when FOR_CM && USE_R_F16
#pragma QVX uniform samplerCM(r_f32) u_texture_r_f32_cm when FOR_CM && USE_R_F32
#pragma QVX uniform samplerCM(d24_s8) u_texture_d24_s8_cm when FOR_CM && USE_D24_S8
#pragma QVX uniform samplerCM(d32f) u_texture_d32f_cm when FOR_CM && USE_D32F
#pragma QVX uniform sampler2D(rgba_f32) u_texture when FOR_BLIT
#pragma QVX uniform mat4x4 u_transform when !FOR_BLIT
#pragma QVX uniform ivec3 u_slice when !FOR_BLIT
#pragma QVX uniform ivec4 u_channel_indices when !FOR_BLIT
#pragma QVX uniform vec2 u_range_r when !FOR_BLIT
#pragma QVX uniform vec2 u_range_g when !FOR_BLIT
#pragma QVX uniform vec2 u_range_b when !FOR_BLIT
#pragma QVX uniform vec2 u_clip_planes when !FOR_BLIT
#pragma QVX shader vertex
#pragma QVX import fullscreen_triangle
#pragma QVX output vec3 vs_coordinate

void main() {
#if defined(FOR_BLIT)
    vec4 corner = fullscreen_triangle();
    vs_coordinate = vec3(corner.zw, 0.0);
    gl_Position = vec4(corner.xy, 0.0, 1.0);
#else
    int i = gl_VertexID;
    vec2 uv = vec2(float(((i + 2) / 3) % 2), float(((i + 1) / 3) % 2));
    vec2 position = 2.0 * uv - 1.0;
#if defined(FOR_CM)
    position.y *= 3.0 / 4.0;
#endif
    vs_coordinate = vec3(uv, 0.0);
    gl_Position = u_transform * vec4(position, 0.0, 1.0);
#endif
}

#pragma QVX shader fragment
#pragma QVX input vec3 vs_coordinate
#pragma QVX output vec4 fs_color

#if !defined(FOR_BLIT)
#if defined(FOR_2D) && defined(USE_RGBA_UNORM8)
#define INSPECTOR_TEXTURE u_texture_rgba_unorm8_2d
#elif defined(FOR_2D) && defined(USE_RGBA_UNORM16)
#define INSPECTOR_TEXTURE u_texture_rgba_unorm16_2d
#elif defined(FOR_2D) && defined(USE_RGBA_U8)
#define INSPECTOR_TEXTURE u_texture_rgba_u8_2d
#elif defined(FOR_2D) && defined(USE_RGBA_U16)
#define INSPECTOR_TEXTURE u_texture_rgba_u16_2d
#elif defined(FOR_2D) && defined(USE_RGBA_U32)
#define INSPECTOR_TEXTURE u_texture_rgba_u32_2d
#elif defined(FOR_2D) && defined(USE_RGBA_F16)
#define INSPECTOR_TEXTURE u_texture_rgba_f16_2d
#elif defined(FOR_2D) && defined(USE_RGBA_F32)
#define INSPECTOR_TEXTURE u_texture_rgba_f32_2d
#elif defined(FOR_2D) && defined(USE_RG_UNORM8)
#define INSPECTOR_TEXTURE u_texture_rg_unorm8_2d
#elif defined(FOR_2D) && defined(USE_RG_UNORM16)
#define INSPECTOR_TEXTURE u_texture_rg_unorm16_2d
#elif defined(FOR_2D) && defined(USE_RG_U8)
#define INSPECTOR_TEXTURE u_texture_rg_u8_2d
#elif defined(FOR_2D) && defined(USE_RG_U16)
#define INSPECTOR_TEXTURE u_texture_rg_u16_2d
#elif defined(FOR_2D) && defined(USE_RG_U32)
#define INSPECTOR_TEXTURE u_texture_rg_u32_2d
#elif defined(FOR_2D) && defined(USE_RG_F16)
#define INSPECTOR_TEXTURE u_texture_rg_f16_2d
#elif defined(FOR_2D) && defined(USE_RG_F32)
#define INSPECTOR_TEXTURE u_texture_rg_f32_2d
#elif defined(FOR_2D) && defined(USE_R_UNORM8)
#define INSPECTOR_TEXTURE u_texture_r_unorm8_2d
#elif defined(FOR_2D) && defined(USE_R_UNORM16)
#define INSPECTOR_TEXTURE u_texture_r_unorm16_2d
#elif defined(FOR_2D) && defined(USE_R_U8)
#define INSPECTOR_TEXTURE u_texture_r_u8_2d
#elif defined(FOR_2D) && defined(USE_R_U16)
#define INSPECTOR_TEXTURE u_texture_r_u16_2d
#elif defined(FOR_2D) && defined(USE_R_U32)
#define INSPECTOR_TEXTURE u_texture_r_u32_2d
#elif defined(FOR_2D) && defined(USE_R_F16)
#define INSPECTOR_TEXTURE u_texture_r_f16_2d
#elif defined(FOR_2D) && defined(USE_R_F32)
#define INSPECTOR_TEXTURE u_texture_r_f32_2d
#elif defined(FOR_2D) && defined(USE_D24_S8)
#define INSPECTOR_TEXTURE u_texture_d24_s8_2d
#define INSPECTOR_DEPTH
#elif defined(FOR_2D) && defined(USE_D32F)
#define INSPECTOR_TEXTURE u_texture_d32f_2d
#define INSPECTOR_DEPTH
#elif defined(FOR_3D) && defined(USE_RGBA_UNORM8)
#define INSPECTOR_TEXTURE u_texture_rgba_unorm8_3d
#elif defined(FOR_3D) && defined(USE_RGBA_UNORM16)
#define INSPECTOR_TEXTURE u_texture_rgba_unorm16_3d
#elif defined(FOR_3D) && defined(USE_RGBA_U8)
#define INSPECTOR_TEXTURE u_texture_rgba_u8_3d
#elif defined(FOR_3D) && defined(USE_RGBA_U16)
#define INSPECTOR_TEXTURE u_texture_rgba_u16_3d
#elif defined(FOR_3D) && defined(USE_RGBA_U32)
#define INSPECTOR_TEXTURE u_texture_rgba_u32_3d
#elif defined(FOR_3D) && defined(USE_RGBA_F16)
#define INSPECTOR_TEXTURE u_texture_rgba_f16_3d
#elif defined(FOR_3D) && defined(USE_RGBA_F32)
#define INSPECTOR_TEXTURE u_texture_rgba_f32_3d
#elif defined(FOR_3D) && defined(USE_RG_UNORM8)
#define INSPECTOR_TEXTURE u_texture_rg_unorm8_3d
#elif defined(FOR_3D) && defined(USE_RG_UNORM16)
#define INSPECTOR_TEXTURE u_texture_rg_unorm16_3d
#elif defined(FOR_3D) && defined(USE_RG_U8)
#define INSPECTOR_TEXTURE u_texture_rg_u8_3d
#elif defined(FOR_3D) && defined(USE_RG_U16)
#define INSPECTOR_TEXTURE u_texture_rg_u16_3d
#elif defined(FOR_3D) && defined(USE_RG_U32)
#define INSPECTOR_TEXTURE u_texture_rg_u32_3d
#elif defined(FOR_3D) && defined(USE_RG_F16)
#define INSPECTOR_TEXTURE u_texture_rg_f16_3d
#elif defined(FOR_3D) && defined(USE_RG_F32)
#define INSPECTOR_TEXTURE u_texture_rg_f32_3d
#elif defined(FOR_3D) && defined(USE_R_UNORM8)
#define INSPECTOR_TEXTURE u_texture_r_unorm8_3d
#elif defined(FOR_3D) && defined(USE_R_UNORM16)
#define INSPECTOR_TEXTURE u_texture_r_unorm16_3d
#elif defined(FOR_3D) && defined(USE_R_U8)
#define INSPECTOR_TEXTURE u_texture_r_u8_3d
#elif defined(FOR_3D) && defined(USE_R_U16)
#define INSPECTOR_TEXTURE u_texture_r_u16_3d
#elif defined(FOR_3D) && defined(USE_R_U32)
#define INSPECTOR_TEXTURE u_texture_r_u32_3d
#elif defined(FOR_3D) && defined(USE_R_F16)
#define INSPECTOR_TEXTURE u_texture_r_f16_3d
#elif defined(FOR_3D) && defined(USE_R_F32)
#define INSPECTOR_TEXTURE u_texture_r_f32_3d
#elif defined(FOR_3D) && defined(USE_D24_S8)
#define INSPECTOR_TEXTURE u_texture_d24_s8_3d
#define INSPECTOR_DEPTH
#elif defined(FOR_3D) && defined(USE_D32F)
#define INSPECTOR_TEXTURE u_texture_d32f_3d
#define INSPECTOR_DEPTH
#elif defined(FOR_CM) && defined(USE_RGBA_UNORM8)
#define INSPECTOR_TEXTURE u_texture_rgba_unorm8_cm
#elif defined(FOR_CM) && defined(USE_RGBA_UNORM16)
#define INSPECTOR_TEXTURE u_texture_rgba_unorm16_cm
#elif defined(FOR_CM) && defined(USE_RGBA_U8)
#define INSPECTOR_TEXTURE u_texture_rgba_u8_cm
#elif defined(FOR_CM) && defined(USE_RGBA_U16)
#define INSPECTOR_TEXTURE u_texture_rgba_u16_cm
#elif defined(FOR_CM) && defined(USE_RGBA_U32)
#define INSPECTOR_TEXTURE u_texture_rgba_u32_cm
#elif defined(FOR_CM) && defined(USE_RGBA_F16)
#define INSPECTOR_TEXTURE u_texture_rgba_f16_cm
#elif defined(FOR_CM) && defined(USE_RGBA_F32)
#define INSPECTOR_TEXTURE u_texture_rgba_f32_cm
#elif defined(FOR_CM) && defined(USE_RG_UNORM8)
#define INSPECTOR_TEXTURE u_texture_rg_unorm8_cm
#elif defined(FOR_CM) && defined(USE_RG_UNORM16)
#define INSPECTOR_TEXTURE u_texture_rg_unorm16_cm
#elif defined(FOR_CM) && defined(USE_RG_U8)
#define INSPECTOR_TEXTURE u_texture_rg_u8_cm
#elif defined(FOR_CM) && defined(USE_RG_U16)
#define INSPECTOR_TEXTURE u_texture_rg_u16_cm
#elif defined(FOR_CM) && defined(USE_RG_U32)
#define INSPECTOR_TEXTURE u_texture_rg_u32_cm
#elif defined(FOR_CM) && defined(USE_RG_F16)
#define INSPECTOR_TEXTURE u_texture_rg_f16_cm
#elif defined(FOR_CM) && defined(USE_RG_F32)
#define INSPECTOR_TEXTURE u_texture_rg_f32_cm
#elif defined(FOR_CM) && defined(USE_R_UNORM8)
#define INSPECTOR_TEXTURE u_texture_r_unorm8_cm
#elif defined(FOR_CM) && defined(USE_R_UNORM16)
#define INSPECTOR_TEXTURE u_texture_r_unorm16_cm
#elif defined(FOR_CM) && defined(USE_R_U8)
#define INSPECTOR_TEXTURE u_texture_r_u8_cm
#elif defined(FOR_CM) && defined(USE_R_U16)
#define INSPECTOR_TEXTURE u_texture_r_u16_cm
#elif defined(FOR_CM) && defined(USE_R_U32)
#define INSPECTOR_TEXTURE u_texture_r_u32_cm
#elif defined(FOR_CM) && defined(USE_R_F16)
#define INSPECTOR_TEXTURE u_texture_r_f16_cm
#elif defined(FOR_CM) && defined(USE_R_F32)
#define INSPECTOR_TEXTURE u_texture_r_f32_cm
#elif defined(FOR_CM) && defined(USE_D24_S8)
#define INSPECTOR_TEXTURE u_texture_d24_s8_cm
#define INSPECTOR_DEPTH
#elif defined(FOR_CM) && defined(USE_D32F)
#define INSPECTOR_TEXTURE u_texture_d32f_cm
#define INSPECTOR_DEPTH
#endif

vec4 inspector_sample_at(vec3 coordinate, int level) {
#if defined(FOR_2D)
    return vec4(textureLod(INSPECTOR_TEXTURE, coordinate.xy, float(level)));
#else
    return vec4(textureLod(INSPECTOR_TEXTURE, coordinate, float(level)));
#endif
}

// Maps the value v.x to 0 and v.y to 1; equal ends give a step at that value.
float inspector_range(float c, vec2 r) {
    if (r.y == r.x) return c < r.x ? 0.0 : 1.0;
    return (c - r.x) / (r.y - r.x);
}
#endif

void main() {
#if defined(FOR_BLIT)
    fs_color = vec4(texture(u_texture, vs_coordinate.xy).rgb, 1.0);
#else
    int level = u_slice.z;
    vec4 c = vec4(0.0);
#if defined(FOR_CM)
    // The cross: row 1 holds -X, +Z, +X and -Z from the left; column 1 holds -Y above and +Y below.
    float u = vs_coordinate.x, v = vs_coordinate.y;
    float x = floor(4.0 * u), y = floor(3.0 * v);
    vec3 direction = vec3(0.0);
    if (y == 1.0) {
        vec2 ab = 2.0 * vec2(4.0 * u - x, 3.0 * v - 1.0) - 1.0;
        if (x == 0.0) direction = vec3(-1.0, ab.y, ab.x);
        else if (x == 1.0) direction = vec3(ab.x, ab.y, 1.0);
        else if (x == 2.0) direction = vec3(1.0, ab.y, -ab.x);
        else if (x == 3.0) direction = vec3(-ab.x, ab.y, -1.0);
    } else if (x == 1.0) {
        vec2 ab = 2.0 * vec2(4.0 * u - 1.0, 3.0 * v - y) - 1.0;
        if (y == 0.0) direction = vec3(ab.x, -1.0, ab.y);
        else if (y == 2.0) direction = vec3(ab.x, 1.0, -ab.y);
    }
    // Only pixels outside the cross have no direction; a face's centre lines are sampled too.
    if (direction != vec3(0.0)) c = inspector_sample_at(direction, level);
#elif defined(FOR_3D)
    // The slice's coordinate along its axis: slice index / size of level 0 along that axis.
    ivec3 size = textureSize(INSPECTOR_TEXTURE, 0);
    vec2 uv = vs_coordinate.xy;
    int axis = u_slice.y;
    float s = float(u_slice.x) / float(axis == 0 ? size.x : (axis == 1 ? size.y : size.z));
    vec3 coordinate = axis == 0 ? vec3(s, uv.x, uv.y) : (axis == 1 ? vec3(uv.x, s, uv.y) : vec3(uv.x, uv.y, s));
    c = inspector_sample_at(coordinate, level);
#else
    c = inspector_sample_at(vs_coordinate, level);
#if defined(INSPECTOR_DEPTH)
    float d = c.r;
    float r = u_clip_planes.y / u_clip_planes.x;
    float L = d / (r * (1.0 - d) + d);
    c = vec4(L, L, L, 1.0);
#endif
#endif
    c.r = inspector_range(c.r, u_range_r);
    c.g = inspector_range(c.g, u_range_g);
    c.b = inspector_range(c.b, u_range_b);
    vec4 o = vec4(0.0);
    for (int k = 0; k < 4; ++k) {
        int i = u_channel_indices[k];
        if (i >= 0) o[i] = c[k];
        else o[k] = k == 3 ? 1.0 : 0.0;
    }
    fs_color = o;
#endif
}
