// The Mask Splatter node's first step: both outputs start empty, so that every run of the layers
// starts from an empty mask.
#pragma QVX name mask_splatter_pre
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask2
#pragma QVX shader compute
#pragma QVX local_size 8 8 1

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_mask)))) return;
    imageStore(u_output_mask, index, vec4(0.0));
    imageStore(u_output_mask2, index, vec4(0.0));
}
