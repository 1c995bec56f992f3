// The noise kind and the octave combination as constants of the program. A noise technique is permuted
// over the node's fields `noise_type_1` and `noise_type_2` (the bits of each value in the HAS_ names):
// the engine takes the program of the node's values, so that the compiler keeps the branches of that
// pair only (llvmpipe runs every side of a branch on a uniform). The uniforms u_noise_type_1 and
// u_noise_type_2 hold the same values; a technique permuted over the first field only reads 0 for the
// second.
#pragma QVX name noise_kinds

const int NOISE_TYPE_1 = 0
#ifdef HAS_NOISE_TYPE_1_BIT0
    + 1
#endif
#ifdef HAS_NOISE_TYPE_1_BIT1
    + 2
#endif
#ifdef HAS_NOISE_TYPE_1_BIT2
    + 4
#endif
    ;
const int NOISE_TYPE_2 = 0
#ifdef HAS_NOISE_TYPE_2_BIT0
    + 1
#endif
#ifdef HAS_NOISE_TYPE_2_BIT1
    + 2
#endif
#ifdef HAS_NOISE_TYPE_2_BIT2
    + 4
#endif
    ;
