// The line elements of the manipulators: a world-space segment of b_line_vertices cut to the view before
// it is drawn as a screen-space stripe. The technique that imports it declares b_line_vertices and the
// uniforms u_PV, u_normals (the outward normals of the view's bottom, right, top and left planes in the
// columns' xyz), u_cam_pos and u_cam_f.
#pragma QVX name get_clipped_line

// Returns the segment's colour, packed into the w word of its first line vertex (red in bits 0-7, green
// 8-15, blue 16-23, alpha 24-31). The segment start + t (end - start), t from 0 to 1, is cut by the four
// side planes and the plane behind the camera, all through u_cam_pos; a side plane whose normal is zero
// (an orthographic view has none) is skipped. When something is left, the cut points replace the world
// ends and the x and y of the screen ends (the depths stay those of the uncut ends); otherwise all of
// them become zero and the stripe drawn from them has no area.
vec4 get_clipped_line(int first, int second, inout vec3 world_start, inout vec3 world_end,
                      inout vec3 screen_start, inout vec3 screen_end) {
    uint word = floatBitsToUint(b_line_vertices(first).w);
    vec4 color = vec4(float(word & 255u), float((word >> 8) & 255u), float((word >> 16) & 255u),
                      float((word >> 24) & 255u)) / 255.0;

    vec3 d = world_end - world_start;
    float t0 = 0.0;
    float t1 = 1.0;
    for (int i = 0; i < 5; ++i) {
        vec3 n = i < 4 ? u_normals[i].xyz : -u_cam_f;
        if (n == vec3(0.0)) continue;
        vec3 e = d;
        // A segment exactly along the plane would divide by zero: it is tilted a little.
        if (dot(n, normalize(d)) == 0.0) e = d + vec3(0.001);
        float t_hit = dot(u_cam_pos - world_start, n) / dot(e, n);
        if (dot(n, normalize(e)) > 0.0) {
            t1 = min(t1, t_hit);
        } else {
            t0 = max(t0, t_hit);
        }
    }

    if (t0 <= t1) {
        vec3 a = world_start + t0 * d;
        vec3 b = world_start + t1 * d;
        world_start = a;
        world_end = b;
        vec4 pa = u_PV * vec4(a, 1.0);
        vec4 pb = u_PV * vec4(b, 1.0);
        screen_start.xy = pa.xy / pa.w;
        screen_end.xy = pb.xy / pb.w;
    } else {
        world_start = vec3(0.0);
        world_end = vec3(0.0);
        screen_start = vec3(0.0);
        screen_end = vec3(0.0);
    }
    return color;
}
