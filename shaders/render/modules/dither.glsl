// Ordered dithering.
#pragma QVX name dither

// Spreads the low 8 bits of v over every other bit, in the order the threshold matrix needs.
uint dither_spread(uint v) {
    v = (v | (v << 12u)) & 0xF0F0u;
    v = (v | (v >> 6u)) & 0x3333u;
    v = (v | (v << 3u)) & 0xAAAAu;
    return v;
}

// Threshold in [0, 1) repeating every 256 pixels; each value k / 65536 occurs once per 256 x 256 block,
// and the 4 x 4 corner is the classic Bayer matrix.
float bayer_4x4(uvec2 pixel) {
    uint a = dither_spread((pixel.x ^ pixel.y) & 0xFFu);
    uint b = dither_spread(pixel.y & 0xFFu);
    return float((b >> 1u) | a) * 1.52588e-05;
}
