// Mask Propagation, one growth step: a texel joins the mask at random when its masked neighbours and
// the terrain there satisfy the node's rules (neighbour count, slope, height above the water level,
// altitude) and the Forbidden Mask allows it; texels where the rules leave (almost) no chance are
// cleared. Reads the buffer the previous step wrote, writes the other one.
#pragma QVX name mask_propagation
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_unorm16) u_temp_mask_1
#pragma QVX uniform sampler2D(r_f32) u_input_height
#pragma QVX uniform sampler2D(r_unorm16) u_input_forbidden_mask
#pragma QVX uniform image2D(r_unorm16:w) u_temp_mask_2
#pragma QVX uniform vec3 u_terrain_size
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX uniform float u_water_level
#pragma QVX uniform int u_iteration_current
#pragma QVX uniform bool u_invert_forbidden_mask
#pragma QVX uniform bool u_use_neighbors
#pragma QVX uniform vec2 u_neighbor_required
#pragma QVX uniform float u_neighbor_required_transition
#pragma QVX uniform bool u_use_slope
#pragma QVX uniform vec2 u_slope_angle
#pragma QVX uniform float u_slope_angle_transition
#pragma QVX uniform bool u_use_water
#pragma QVX uniform vec2 u_water_proximity
#pragma QVX uniform float u_water_proximity_transition
#pragma QVX uniform bool u_use_height
#pragma QVX uniform vec2 u_height_range
#pragma QVX uniform float u_height_range_transition
#pragma QVX uniform float u_chances_of_growth
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import processing
#pragma QVX import noise_hash

ivec2 index;
ivec2 size;
vec2 uv;

// The mask at a neighbour, read exactly; beyond the edge the mask is empty.
float mask_at(ivec2 o) {
    ivec2 p = index + o;
    if (any(lessThan(p, ivec2(0))) || any(greaterThanEqual(p, size))) return 0.0;
    return texelFetch(u_temp_mask_1, p, 0).r;
}

// The height at a neighbour, read at its uv: beyond the edge the sampler clamps to the border texel.
float height_at(ivec2 o) { return textureLod(u_input_height, uv + vec2(o) * u_terrain_inv_size.xy, 0.0).r; }

void main() {
    index = ivec2(gl_GlobalInvocationID.xy);
    size = imageSize(u_temp_mask_2);
    if (any(greaterThanEqual(index, size))) return;
    uv = (vec2(index) + 0.5) * u_terrain_inv_size.xy;

    float s = mask_at(ivec2(0, 0));
    float sum = mask_at(ivec2(0, 1)) + mask_at(ivec2(0, -1)) + mask_at(ivec2(-1, 0)) + mask_at(ivec2(1, 0)) +
                mask_at(ivec2(-1, 1)) + mask_at(ivec2(1, 1)) + mask_at(ivec2(-1, -1)) + mask_at(ivec2(1, -1));

    float h = height_at(ivec2(0, 0));
    float hU = height_at(ivec2(0, 1)), hD = height_at(ivec2(0, -1));
    float hL = height_at(ivec2(-1, 0)), hR = height_at(ivec2(1, 0));
    float hUL = height_at(ivec2(-1, 1)), hUR = height_at(ivec2(1, 1));
    float hDL = height_at(ivec2(-1, -1)), hDR = height_at(ivec2(1, -1));

    float allowed = textureLod(u_input_forbidden_mask, uv, 0.0).r;
    if (!u_invert_forbidden_mask) allowed = 1.0 - allowed;

    // The same random field for step i in every rebuild.
    uint seed = (uint(index.x) * 1973u + uint(index.y) * 9277u + uint(u_iteration_current) * 26699u) | 1u;

    float W = u_terrain_size.x;
    float dX = ((0.5 * hR + 0.25 * hDR + 0.25 * hUR) - (0.5 * hL + 0.25 * hDL + 0.25 * hUL)) * W;
    float dY = ((0.5 * hU + 0.25 * hUL + 0.25 * hUR) - (0.5 * hD + 0.25 * hDL + 0.25 * hDR)) * W;
    vec3 n = normalize(vec3(-dX, -dY, 2.0));
    float angle = acos(n.z);

    float slope = 1.0, neighbours = 1.0, water = 1.0, height = 1.0;
    if (u_use_slope) {
        vec2 r = u_slope_angle;
        float t = u_slope_angle_transition;
        slope = processing_smoothstep(r.x - t, r.x, angle) * processing_smoothstep(r.y + t, r.y, angle);
    }
    if (u_use_neighbors) {
        vec2 r = u_neighbor_required;
        float t = u_neighbor_required_transition;
        neighbours = processing_smoothstep(8.0 * (r.x - t), 8.0 * r.x, sum) *
                     processing_smoothstep(8.0 * (r.y + t), 8.0 * r.y, sum);
    }
    if (u_use_water) {
        vec2 r = u_water_proximity;
        float t = u_water_proximity_transition;
        float w = clamp(h - u_water_level, 0.0, 1.0);
        water = processing_smoothstep(r.x, r.x + t, w) * processing_smoothstep(r.y + t, r.y, w);
    }
    if (u_use_height) {
        vec2 r = u_height_range;
        float t = u_height_range_transition;
        height = processing_smoothstep(r.x - t, r.x + t, h) * processing_smoothstep(r.y + t, r.y - t, h);
    }

    float chance = slope * neighbours * water * height * allowed * u_chances_of_growth;
    float r = Hash_Float01(seed);
    float grow = r < chance ? 1.0 : 0.0;
    float next = max(s, grow * clamp(sum * 0.25, 0.0, 1.0));
    if (chance < 0.025 * r) next = 0.0;
    imageStore(u_temp_mask_2, index, vec4(next, 0.0, 0.0, 1.0));
}
