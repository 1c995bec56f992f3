// Filter Crumbling: the holes dug into the input (by the dig intensity, the offset only inside a hole)
// and the Dig Mask (times the Active Mask); `tracking` takes the dug terrain.
#pragma QVX name filter_crumbling_pre_merge_dig
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_height
#pragma QVX uniform sampler2D(r_unorm16) u_active_mask
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_u32:rw) u_tracking
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask
#pragma QVX uniform float u_dig_intensity
#pragma QVX uniform float u_dig_offset
#pragma QVX uniform float u_max_mask_dig
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import crumbling
#pragma QVX import simulation

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = u_terrain_mip_isize;
    if (any(greaterThanEqual(p, size))) return;
    vec2 uv = (vec2(p) + 0.5) / vec2(size);
    float a = textureLod(u_active_mask, uv, 0.0).r;
    uint t = imageLoad(u_tracking, p).r;
    float h = simulation_input_fetch(u_input_height, p, 0, size).r;
    // No hole where the floor is the ground's own fixed point (heights below 2^-5 lose bits in it).
    float delta = t == crumbling_to_fixed(h) ? 0.0 : abs(h - crumbling_from_fixed(t));
    float mask = get_curve_at(delta * u_dig_intensity / u_max_mask_dig, u_curve_ID_0, u_curves) * a;
    float dug = h - delta * u_dig_intensity + (delta > 0.0 ? u_dig_offset : 0.0);
    imageStore(u_output_main, p, vec4(dug, 0.0, 0.0, 1.0));
    imageStore(u_output_mask, p, vec4(mask, 0.0, 0.0, 1.0));
    imageStore(u_tracking, p, uvec4(crumbling_to_fixed(dug)));
}
