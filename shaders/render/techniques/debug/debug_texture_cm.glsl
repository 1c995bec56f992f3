// The cube-map member of the texture checks. Cube maps are never examined, so the shader does nothing;
// the configurations, uniforms and buffer match the other kinds so that the same programs exist.
// Its work-group size is the smallest valid one, so that every program builds.
#pragma QVX name debug_texture_cm

#pragma QVX configuration variant FOR_F16
#pragma QVX specialize FOR_F16 USE_R
#pragma QVX specialize FOR_F16 USE_RG
#pragma QVX specialize FOR_F16 USE_RGBA
#pragma QVX configuration variant FOR_F32
#pragma QVX specialize FOR_F32 USE_R
#pragma QVX specialize FOR_F32 USE_RG
#pragma QVX specialize FOR_F32 USE_RGBA

#pragma QVX uniform imageCM(r_f16:r) u_r_f16 when FOR_F16 && USE_R
#pragma QVX uniform imageCM(rg_f16:r) u_rg_f16 when FOR_F16 && USE_RG
#pragma QVX uniform imageCM(rgba_f16:r) u_rgba_f16 when FOR_F16 && USE_RGBA
#pragma QVX uniform imageCM(r_f32:r) u_r_f32 when FOR_F32 && USE_R
#pragma QVX uniform imageCM(rg_f32:r) u_rg_f32 when FOR_F32 && USE_RG
#pragma QVX uniform imageCM(rgba_f32:r) u_rgba_f32 when FOR_F32 && USE_RGBA
#pragma QVX buffer uvec4 b_counts

#pragma QVX shader compute
#pragma QVX local_size 1 1 1

void main() {}
