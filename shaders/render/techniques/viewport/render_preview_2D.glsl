// The viewport's 2D preview: one texture of the viewed node drawn flat into the 8-bit viewport image,
// panned by u_camera_offset (viewport pixels) and zoomed by exp(u_camera_zoom) about the centre. Each
// pixel averages 25 nearest reads over its footprint and maps them by the variant: heightmaps as
// banded ramps, masks as white to red with saturated areas striped, warp fields as a displaced grid of
// coloured cells, colours as they are. Pixels outside the texture keep the background colour.
#pragma QVX name render_preview_2D
#pragma QVX configuration variant FOR_MAIN
#pragma QVX specialize FOR_MAIN USE_UNDEFINED
#pragma QVX specialize FOR_MAIN USE_HEIGHTMAP
#pragma QVX specialize FOR_MAIN USE_MASK
#pragma QVX specialize FOR_MAIN USE_NORMAL
#pragma QVX specialize FOR_MAIN USE_DOMAIN
#pragma QVX specialize FOR_MAIN USE_COLOR
#pragma QVX specialize FOR_MAIN USE_RENDERHDR
#pragma QVX specialize FOR_MAIN USE_RENDERLDR
#pragma QVX specialize FOR_MAIN USE_PLANET_DOMAIN
#pragma QVX uniform vec2 u_viewport_size
#pragma QVX uniform vec2 u_inv_viewport_size
#pragma QVX uniform vec2 u_input_size
#pragma QVX uniform vec2 u_input_inv_size
#pragma QVX uniform vec2 u_camera_offset
#pragma QVX uniform float u_camera_zoom
#pragma QVX uniform sampler2D(r_f32) u_input_height when USE_HEIGHTMAP
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask when USE_MASK
#pragma QVX uniform sampler2D(rg_f32) u_input_domain when USE_DOMAIN
#pragma QVX uniform sampler2D(rgba_f16) u_input_color when USE_COLOR
#pragma QVX uniform sampler2D(rgba_f32) u_input_planet_domain when USE_PLANET_DOMAIN
#pragma QVX uniform image2D(rgba_unorm8:w) u_output
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import color

#if defined(USE_HEIGHTMAP)
#define PREVIEW_INPUT u_input_height
#elif defined(USE_MASK)
#define PREVIEW_INPUT u_input_mask
#elif defined(USE_DOMAIN)
#define PREVIEW_INPUT u_input_domain
#elif defined(USE_COLOR)
#define PREVIEW_INPUT u_input_color
#elif defined(USE_PLANET_DOMAIN)
#define PREVIEW_INPUT u_input_planet_domain
#endif

// The mean of 5 x 5 reads spread over half a pixel on each side of uv; s is one pixel in texture units.
vec3 get_filtered_value(vec2 uv, float s) {
#if defined(PREVIEW_INPUT)
    vec3 sum = vec3(0.0);
    for (int j = 0; j < 5; ++j) {
        for (int i = 0; i < 5; ++i) {
            vec2 d = vec2(float(i) * 0.5 - 1.0, float(j) * 0.5 - 1.0);
            sum += texture(PREVIEW_INPUT, uv + d * s * 0.5).rgb;
        }
    }
    return sum / 25.0;
#else
    return vec3(0.0);
#endif
}

// Each third of a unit of height is a dark-to-bright ramp of its band's colour.
vec3 get_layer_color(float h) {
    float t = 3.0 * h;
    float band = floor(t);
    vec3 c;
    if (band == 0.0) c = vec3(1.0, 1.0, 1.0);
    else if (band == 1.0) c = vec3(0.3, 1.0, 1.0);
    else if (band == 2.0) c = vec3(1.0, 0.3, 1.0);
    else if (band == 3.0) c = vec3(1.0, 1.0, 0.3);
    else if (band == 4.0) c = vec3(1.0, 0.3, 0.3);
    else c = vec3(1.0, 0.3, 0.1);
    return c * fract(t);
}

// A 10 x 10 grid of coloured cells over the texture, displaced by the warp offset w.
vec3 get_domain_color(vec2 uv, vec2 w) {
    vec2 q = (uv + w) * 10.0;
    vec2 e = abs(fract(q) - 0.5);
    vec2 t = clamp((e - 0.45) / (0.4 - 0.45), 0.0, 1.0);
    vec2 edge = t * t * (3.0 - 2.0 * t);
    float line = min(edge.x, edge.y);
    int index = int(floor(q.x) + floor(q.y));
    // Floor remainder: negative indices continue the cycle of ten colours.
    int cell = index - 10 * int(floor(float(index) / 10.0));
    return get_cell_color(cell) * line;
}

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
#if defined(USE_RENDERHDR) || defined(USE_RENDERLDR)
    imageStore(u_output, p, vec4(0.0, 0.0, 0.0, 1.0));
#else
    if (any(greaterThanEqual(vec2(p), u_viewport_size))) return;
    float s = max(u_inv_viewport_size.x, u_inv_viewport_size.y) / exp(u_camera_zoom);
    vec2 uv = (vec2(p) - u_viewport_size * 0.5 + vec2(-u_camera_offset.x, u_camera_offset.y)) * s + vec2(0.5);
    if (uv.x < 0.0 || uv.x >= 1.0 || uv.y < 0.0 || uv.y >= 1.0) return;
    vec3 v = get_filtered_value(uv, s);
    vec3 c = vec3(0.0);
#if defined(USE_HEIGHTMAP)
    c = get_layer_color(v.r);
#elif defined(USE_MASK)
    float m = v.r;
    c = oklab_mix(vec3(1.0), vec3(1.0, 0.0, 0.0), m);
    float k = ((p.x % 4) + (p.y % 4)) % 4 == 0 ? 0.0 : 1.0;
    if (m >= 1.0) c = vec3(k, 0.0, 0.0);
    if (m <= 0.0) c = vec3(k);
    // Mask colours are shown as computed: the power 2.2 undoes the display curve below.
    c = pow(c, vec3(2.2));
#elif defined(USE_NORMAL)
    c = clamp((v + 1.0) * 0.5, 0.0, 1.0);
#elif defined(USE_DOMAIN) || defined(USE_PLANET_DOMAIN)
    c = get_domain_color(uv, v.rg);
#elif defined(USE_COLOR)
    c = v;
#endif
    imageStore(u_output, p, vec4(pow(c, vec3(1.0 / 2.2)), 1.0));
#endif
}
