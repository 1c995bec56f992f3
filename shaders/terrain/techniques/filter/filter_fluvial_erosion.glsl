// Fluvial Erosion, first step of an iteration: every particle of the level (one per pair of texels of
// the particle store) spawns when its life has run out, runs downhill with inertia, gravity, wind and
// warp, erodes while it has spare capacity and deposits when it slows, climbs or is overloaded. The
// amounts go to the level's fixed-point accumulators through atomic additions; additions outside the
// level are dropped.
#pragma QVX name filter_fluvial_erosion
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_output_main_LCUR
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask_source
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask_erodable
#pragma QVX uniform sampler2D(rg_f32) u_input_warp
#pragma QVX uniform image2D(rgba_f32:rw) u_particles_data
#pragma QVX uniform image2D(r_u32:rw) u_removed_sediment_LCUR
#pragma QVX uniform image2D(r_u32:rw) u_added_sediment_LCUR
#pragma QVX uniform image2D(r_u32:rw) u_tracking_LCUR
#pragma QVX uniform int u_iterations
#pragma QVX uniform float u_relative_max_lifetime
#pragma QVX uniform float u_inertia
#pragma QVX uniform float u_gravity
#pragma QVX uniform float u_max_speed
#pragma QVX uniform float u_wind_direction
#pragma QVX uniform float u_wind_intensity
#pragma QVX uniform float u_warp_intensity
#pragma QVX uniform float u_water_amount
#pragma QVX uniform float u_max_erosion_depth
#pragma QVX uniform float u_sediment_capacity_factor
#pragma QVX uniform float u_deposit_speed
#pragma QVX uniform float u_erode_speed
#pragma QVX uniform float u_evaporate_speed
#pragma QVX uniform float u_current_weight
#pragma QVX uniform float u_iteration_progression
#pragma QVX uniform int u_current_mip
#pragma QVX uniform vec3 u_terrain_size
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX uniform vec3 u_terrain_mip_size
#pragma QVX uniform vec3 u_terrain_mip_inv_size
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import simulation

ivec2 level_size;

// Height (z) and gradient (xy) at a position in 0..1 over the level, bilinear between the four texels
// around it, every read clamped to the level. The four come from one gather at their shared corner:
// the level is bound alone (u_output_main_LCUR), so the gather reads it, and the sampler clamps to the
// edge as fetches of clamped coordinates would.
vec3 height_and_gradient(vec2 pos) {
    vec2 q = pos * vec2(level_size);
    vec2 f = fract(q);
    vec4 g = textureGather(u_output_main_LCUR, (floor(q) + 1.0) / vec2(level_size));  // (x0y1, x1y1, x1y0, x0y0)
    float h00 = g.w, h10 = g.z, h01 = g.x, h11 = g.y;
    float gx = (h10 - h00) * (1.0 - f.y) + (h11 - h01) * f.y;
    float gy = (h01 - h00) * (1.0 - f.x) + (h11 - h10) * f.x;
    return vec3(gx, gy, mix(mix(h00, h10, f.x), mix(h01, h11, f.x), f.y));
}

bool inside(ivec2 c) { return all(greaterThanEqual(c, ivec2(0))) && all(lessThan(c, level_size)); }

// Additions of nothing are left out (their sums are the same): a particle without water or sediment
// still takes a side, and an atomic addition costs as much whatever it adds.
void add_fixed(ivec2 c, float amount) {
    uint v = simulation_to_fixed(amount);
    if (v != 0u && inside(c)) imageAtomicAdd(u_added_sediment_LCUR, c, v);
}

// The sum of the 25 weights 1 - |(x, y)| / 3 of the erosion brush, x and y in -2..2.
const float BRUSH_TOTAL = 1.0 + 4.0 * (2.0 / 3.0) + 4.0 * (1.0 / 3.0) + 8.0 * (1.0 - 2.2360679775 / 3.0) +
                          4.0 * (1.0 - 1.41421356237 / 3.0) + 4.0 * (1.0 - 2.82842712475 / 3.0);

void main() {
    ivec2 slot = ivec2(gl_GlobalInvocationID.xy);
    level_size = u_terrain_mip_isize;
    // One particle per pair of texels of the level; none moves on a level wider than 4096 texels.
    if (2 * slot.x >= level_size.x || slot.y >= level_size.y || level_size.x > 4096) return;
    ivec2 t0 = ivec2(2 * slot.x, slot.y), t1 = t0 + ivec2(1, 0);
    vec4 a = imageLoad(u_particles_data, t0), b = imageLoad(u_particles_data, t1);
    vec2 pos = a.xy, vel = a.zw;
    float water = b.x, sediment = b.y, lifetime = b.z, life = b.w;

    if (life < 0.0) {
        uint state = (uint(u_iteration_progression * 97843.0) + uint(slot.x) * 1973u + uint(slot.y) * 9277u) | 1u;
        float px = Hash_Float01(state);
        float py = Hash_Float01(state);
        pos = vec2(px, py);
        float mu = textureLod(u_input_mask_source, pos, 0.0).r;
        vel = 0.1 * height_and_gradient(pos).xy;
        water = u_water_amount * mu;
        sediment = 0.0;
        life = float(u_iterations) * u_relative_max_lifetime * (1.0 - 0.5 * Hash_Float01(state));
        lifetime = life;
    }

    vec2 wh = vec2(level_size);
    ivec2 t = ivec2(floor(pos * wh));
    float r = lifetime > 0.0 ? life / lifetime : 0.0;
    vec3 hg = height_and_gradient(pos);
    float h0 = hg.z;
    vel = vel * u_inertia - hg.xy * u_gravity;
    float speed = max(1e-8, length(vel));
    uint passage = uint(256.0 * water);
    if (passage != 0u && inside(t)) imageAtomicAdd(u_tracking_LCUR, t, passage);
    vel = vel / speed * min(speed, u_max_speed);
    speed = min(speed, u_max_speed);
    vel += vec2(sin(u_wind_direction), cos(u_wind_direction)) * u_wind_intensity * 0.1;
    vel += textureLod(u_input_warp, pos, 0.0).rg * u_warp_intensity;

    vec2 old = pos;
    pos += vel * u_terrain_mip_inv_size.xy;
    if ((vel.x == 0.0 && vel.y == 0.0) || any(lessThan(pos, vec2(0.0))) || any(greaterThan(pos, vec2(1.0)))) {
        water = 0.0;
        sediment = 0.0;
    }
    float d = height_and_gradient(pos).z - h0;
    ivec2 k = ivec2(floor(old * wh));
    vec2 s = fract(old * wh);
    float w = mix(water, water * u_evaporate_speed, r);
    float capacity = max(-d * u_terrain_mip_size.z * speed * w * u_sediment_capacity_factor, 0.0);
    life -= 1.0;

    if (sediment > capacity || d > 0.0) {
        float amount = (d > 0.0 ? min(d * u_terrain_mip_size.z, sediment) : sediment - capacity) * u_deposit_speed * u_current_weight;
        sediment -= amount;
        float v = max(0.0, amount * u_terrain_inv_size.z);
        add_fixed(k, v * (1.0 - s.x) * (1.0 - s.y));
        add_fixed(k + ivec2(1, 0), v * s.x * (1.0 - s.y));
        add_fixed(k + ivec2(0, 1), v * (1.0 - s.x) * s.y);
        add_fixed(k + ivec2(1, 1), v * s.x * s.y);
    } else {
        float e = min((capacity - sediment) * u_erode_speed, -d * u_terrain_mip_size.z);
        float cur = inside(k) ? simulation_from_fixed(imageLoad(u_removed_sediment_LCUR, k).r) : 0.0;
        float em = textureLod(u_input_mask_erodable, pos, 0.0).r;
        e = clamp(e, 0.0, 1.0) * u_current_weight;
        // A limit below what is already carved would give a negative amount, taken from the particle
        // and added nowhere: nothing is carved then.
        e = max(min(e * u_terrain_inv_size.z + cur, u_max_erosion_depth * em) - cur, 0.0);
        sediment += e * u_terrain_size.z;
        float v = max(0.0, e);
        for (int y = -2; y <= 2; y++) {
            for (int x = -2; x <= 2; x++) {
                ivec2 c = k + ivec2(x, y);
                float weight = (1.0 - sqrt(float(x * x + y * y)) / 3.0) / BRUSH_TOTAL;
                uint carved = simulation_to_fixed(v * weight);
                if (carved != 0u && inside(c)) imageAtomicAdd(u_removed_sediment_LCUR, c, carved);
            }
        }
    }

    sediment = max(0.0, sediment);
    imageStore(u_particles_data, t0, vec4(pos, vel));
    imageStore(u_particles_data, t1, vec4(water, sediment, lifetime, life));
}
