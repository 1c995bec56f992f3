// Counts the texels of one level of a floating-point 1D texture that hold a NaN or an infinite
// component: the first counter of the storage buffer counts texels with a NaN, the second texels with
// an infinite component but no NaN. One variant per channel layout, for 16- and 32-bit floats.
#pragma QVX name debug_texture_1d

#pragma QVX configuration variant FOR_F16
#pragma QVX specialize FOR_F16 USE_R
#pragma QVX specialize FOR_F16 USE_RG
#pragma QVX specialize FOR_F16 USE_RGBA
#pragma QVX configuration variant FOR_F32
#pragma QVX specialize FOR_F32 USE_R
#pragma QVX specialize FOR_F32 USE_RG
#pragma QVX specialize FOR_F32 USE_RGBA

#pragma QVX uniform image1D(r_f16:r) u_r_f16 when FOR_F16 && USE_R
#pragma QVX uniform image1D(rg_f16:r) u_rg_f16 when FOR_F16 && USE_RG
#pragma QVX uniform image1D(rgba_f16:r) u_rgba_f16 when FOR_F16 && USE_RGBA
#pragma QVX uniform image1D(r_f32:r) u_r_f32 when FOR_F32 && USE_R
#pragma QVX uniform image1D(rg_f32:r) u_rg_f32 when FOR_F32 && USE_RG
#pragma QVX uniform image1D(rgba_f32:r) u_rgba_f32 when FOR_F32 && USE_RGBA
#pragma QVX buffer uvec4 b_counts

#pragma QVX shader compute
#pragma QVX local_size 512 1 1

#if defined(FOR_F16) && defined(USE_R)
#define DEBUG_IMAGE u_r_f16
#elif defined(FOR_F16) && defined(USE_RG)
#define DEBUG_IMAGE u_rg_f16
#elif defined(FOR_F16) && defined(USE_RGBA)
#define DEBUG_IMAGE u_rgba_f16
#elif defined(FOR_F32) && defined(USE_R)
#define DEBUG_IMAGE u_r_f32
#elif defined(FOR_F32) && defined(USE_RG)
#define DEBUG_IMAGE u_rg_f32
#elif defined(FOR_F32) && defined(USE_RGBA)
#define DEBUG_IMAGE u_rgba_f32
#endif

void main() {
    int size = imageSize(DEBUG_IMAGE);
    int p = int(gl_GlobalInvocationID.x);
    if (p >= size) return;
    vec4 texel = imageLoad(DEBUG_IMAGE, p);
#if defined(USE_R)
    vec4 v = vec4(texel.r, 0.0, 0.0, 0.0);
#elif defined(USE_RG)
    vec4 v = vec4(texel.rg, 0.0, 0.0);
#else
    vec4 v = texel;
#endif
    if (any(isnan(v))) {
        atomicAdd(b_counts.x, 1u);
    } else if (any(isinf(v))) {
        atomicAdd(b_counts.y, 1u);
    }
}
