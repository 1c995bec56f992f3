// The scale manipulator: end cubes, axis bars stretched by the drag's ratio, the centre box, the plane
// handles with their translucent fills, thin world axis lines through the item and screen-space ribbons
// along the world axes (u_line_x, u_line_y, u_line_z). Which elements show follows u_hover_mask (the flag
// words' state bits); the output colour is premultiplied by its alpha.
#pragma QVX name gizmo_scale
#pragma QVX configuration general FOR_MAIN
#pragma QVX buffer vec4[] b_vertices
#pragma QVX buffer vec4[] b_line_vertices
#pragma QVX uniform mat4x4 u_PVM
#pragma QVX uniform int u_hover_mask
#pragma QVX uniform vec3 u_gizmo_scale
#pragma QVX uniform vec4 u_line_x
#pragma QVX uniform vec4 u_line_y
#pragma QVX uniform vec4 u_line_z
#pragma QVX uniform vec2 u_res
#pragma QVX uniform mat4x4 u_M
#pragma QVX uniform mat4x4 u_PV
#pragma QVX uniform mat4x4 u_normals
#pragma QVX uniform vec3 u_cam_pos
#pragma QVX uniform vec3 u_cam_f

#pragma QVX shader vertex
#pragma QVX import get_clipped_line
#pragma QVX output vec4(flat) vs_color
#pragma QVX output float vs_side
#pragma QVX output float(flat) vs_kind

const int MODE_MASK = 3;
const int MASK_GIZMO = 1 << 13;
const int MASK_ALPHA_CORNER = 1 << 14;
const int MASK_ALPHA_AXIS_LINE = 1 << 21;
const int MASK_LINE = 1 << 22;
const int MASK_CENTER_BOX = 1 << 24;

// The unit vector perpendicular to the screen segment p -> q, or zero for a segment without length.
vec2 across(vec2 p, vec2 q) {
    vec2 d = q - p;
    return dot(d, d) > 0.0 ? normalize(vec2(-d.y, d.x)) : vec2(0.0);
}

void main() {
    int i = gl_VertexID;
    vec4 record = b_vertices(i);
    vec3 v = record.xyz;
    int f = floatBitsToInt(record.w);
    int axis = f & MODE_MASK;
    int m = u_hover_mask;

    vec3 rgb = axis == 0 ? vec3(255.0, 45.0, 70.0) / 255.0
             : axis == 1 ? vec3(28.0, 170.0, 2.0) / 255.0
             : axis == 2 ? vec3(0.0, 137.0, 255.0) / 255.0
                         : vec3(1.0);
    vs_color = vec4(rgb, 1.0);
    if ((f & MASK_CENTER_BOX) != 0) vs_color = vec4(0.88, 0.88, 0.88, 0.3);
    if ((f & MASK_ALPHA_CORNER) != 0) vs_color.a = 0.2;
    vs_side = 0.0;
    vs_kind = 0.0;

    if ((f & MASK_LINE) != 0 && (f & m) != 0) {
        int j = floatBitsToInt(v.z) & 0xFFFF;
        vec4 a = u_M * vec4(b_line_vertices(j).xyz, 1.0);
        vec4 b = u_M * vec4(b_line_vertices(j + 1).xyz, 1.0);
        vec3 world_start = a.xyz / a.w;
        vec3 world_end = b.xyz / b.w;
        vec4 ps = u_PV * vec4(world_start, 1.0);
        vec4 pe = u_PV * vec4(world_end, 1.0);
        vec3 screen_start = ps.xyz / ps.w;
        vec3 screen_end = pe.xyz / pe.w;
        vs_color = get_clipped_line(j, j + 1, world_start, world_end, screen_start, screen_end);
        int k = i % 6;
        float t = (k == 1 || k == 3 || k == 4) ? 1.0 : 0.0;
        float s = (k == 0 || k == 1 || k == 3) ? -1.0 : 1.0;
        vec2 p = screen_start.xy;
        vec2 q = screen_end.xy;
        vec2 xy = p + (q - p) * t + across(p, q) * s * 2.0 / u_res.y * vec2(u_res.y / u_res.x, 1.0);
        gl_Position = vec4(xy, mix(screen_start.z, screen_end.z, t), 1.0);
        vs_side = s;
        vs_kind = 2.0;
        return;
    }

    if ((f & m) == 0) {
        gl_Position = vec4(0.0);
        return;
    }

    if ((f & MASK_GIZMO) != 0) {
        // Bars stretched along their own axis by the drag's ratio.
        if (axis < 3) v[axis] *= u_gizmo_scale[axis];
        gl_Position = u_PVM * vec4(v, 1.0);
    } else if ((f & MASK_ALPHA_AXIS_LINE) != 0) {
        vec4 line = axis == 0 ? u_line_x : axis == 1 ? u_line_y : u_line_z;
        vec2 p = line.xy;
        vec2 q = line.zw;
        float t = (v.x + 1.0) / 2.0;
        vec2 xy = p + (q - p) * t + across(p, q) * v.y * (6.666 / u_res.x) * vec2(u_res.y / u_res.x, 1.0);
        gl_Position = vec4(xy, 0.999, 1.0);
        vs_side = v.y;
        vs_kind = 1.0;
    } else {
        gl_Position = u_PVM * vec4(v, 1.0);
    }
}

#pragma QVX shader fragment
#pragma QVX input vec4(flat) vs_color
#pragma QVX input float vs_side
#pragma QVX input float(flat) vs_kind
#pragma QVX output vec4 fs_color

void main() {
    vec4 c = vs_color;
    // Boxes are closed and the corner fills come in both windings, drawn without culling: only the faces
    // turned one way are kept, so the translucent centre box and fills cover a pixel once.
    if (vs_kind == 0.0 && !gl_FrontFacing) discard;
    if (vs_kind == 1.0) {
        float t = clamp(1.0 - abs(vs_side), 0.0, 1.0);
        c.a = 0.9 * t * t * (3.0 - 2.0 * t);
    } else if (vs_kind == 2.0) {
        c.a *= 1.0 - abs(vs_side);
    }
    fs_color = vec4(pow(c.rgb, vec3(2.2)) * c.a, c.a);
}
