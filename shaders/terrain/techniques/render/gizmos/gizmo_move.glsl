// The move manipulator: arrow heads, plane handles with their translucent fills and the world axis lines,
// each vertex shown while its flag word shares a hover bit with u_hover_mask (normal or white form).
// Vertices are the records of b_vertices (x, y, z and the flag word's bits in w); a line record holds in
// its z word the index of its segment's first point in b_line_vertices and becomes one corner of a
// two-pixel stripe. The output colour is premultiplied by its alpha.
#pragma QVX name gizmo_move
#pragma QVX configuration general FOR_MAIN
#pragma QVX buffer vec4[] b_vertices
#pragma QVX buffer vec4[] b_line_vertices
#pragma QVX uniform mat4x4 u_PVM
#pragma QVX uniform int u_hover_mask
#pragma QVX uniform vec2 u_res
#pragma QVX uniform mat4x4 u_M
#pragma QVX uniform mat4x4 u_PV
#pragma QVX uniform mat4x4 u_normals
#pragma QVX uniform vec3 u_cam_pos
#pragma QVX uniform vec3 u_cam_f

#pragma QVX shader vertex
#pragma QVX import get_clipped_line
#pragma QVX output vec4 vs_color
#pragma QVX output float vs_side
#pragma QVX output float(flat) vs_line

const int MANIP_MODE_MASK = 3;
const int MANIP_MASK_ALPHA = 1 << 13;
const int MANIP_MASK_LINE = 1 << 20;
const int MANIP_MASK_SHOWN = 0x00FFFFFC;  // the hover and moving bits, 2 to 23

void main() {
    int i = gl_VertexID;
    vec4 record = b_vertices(i);
    int f = floatBitsToInt(record.w);

    int mode = f & MANIP_MODE_MASK;
    vec3 rgb = mode == 0 ? vec3(255.0, 45.0, 70.0) / 255.0
             : mode == 1 ? vec3(28.0, 170.0, 2.0) / 255.0
             : mode == 2 ? vec3(0.0, 137.0, 255.0) / 255.0
                         : vec3(1.0);
    vs_color = vec4(rgb, (f & MANIP_MASK_ALPHA) != 0 ? 0.2 : 1.0);
    vs_side = 0.0;
    vs_line = 0.0;

    if ((f & MANIP_MASK_LINE) != 0 && (u_hover_mask & f) != 0) {
        int a = floatBitsToInt(record.z) & 0xFFFF;
        vec4 s = u_M * vec4(b_line_vertices(a).xyz, 1.0);
        vec4 e = u_M * vec4(b_line_vertices(a + 1).xyz, 1.0);
        vec3 world_start = s.xyz / s.w;
        vec3 world_end = e.xyz / e.w;
        vec4 ps = u_PV * vec4(world_start, 1.0);
        vec4 pe = u_PV * vec4(world_end, 1.0);
        vec3 screen_start = ps.xyz / ps.w;
        vec3 screen_end = pe.xyz / pe.w;
        vs_color = get_clipped_line(a, a + 1, world_start, world_end, screen_start, screen_end);

        int place = i % 6;
        float x = (place == 1 || place == 3 || place == 4) ? 1.0 : 0.0;
        float y = (place == 0 || place == 1 || place == 3) ? -1.0 : 1.0;
        vec2 along = screen_end.xy - screen_start.xy;
        // A segment cut away entirely has both ends at zero: no direction, no area.
        vec2 dir = dot(along, along) > 0.0 ? normalize(along) : vec2(0.0);
        vec2 q = vec2(-dir.y * u_res.y / u_res.x, dir.x);
        vec2 xy = screen_start.xy + along * x + q * (2.0 * y / u_res.y);
        gl_Position = vec4(xy, mix(screen_start.z, screen_end.z, x), 1.0);
        vs_side = y;
        vs_line = 2.0;
        return;
    }

    if ((u_hover_mask & f & MANIP_MASK_SHOWN) == 0) {
        gl_Position = vec4(0.0);
        return;
    }
    gl_Position = u_PVM * vec4(record.xyz, 1.0);
}

#pragma QVX shader fragment
#pragma QVX input vec4 vs_color
#pragma QVX input float vs_side
#pragma QVX input float(flat) vs_line
#pragma QVX output vec4 fs_color

void main() {
    vec4 c = vs_color;
    // Shafts and heads are closed and the corner fills come in both windings, drawn without culling: only
    // the faces turned one way are kept, so translucent parts cover a pixel once.
    if (vs_line != 2.0 && !gl_FrontFacing) discard;
    if (vs_line == 2.0) c.a *= 1.0 - abs(vs_side);
    fs_color = vec4(pow(c.rgb, vec3(2.2)) * c.a, c.a);
}
