// The rotate manipulator: three rings on the world axes (line elements of b_line_vertices), the outline
// of the sphere they span as seen from the eye and a translucent disc for that sphere; during a drag only
// the dragged ring, the sector turned so far with an arrow head at each end, and the rotation axis as a
// screen-space line. Which elements show follows u_hover_mask (the flag words' state bits); the output
// colour is premultiplied by its alpha.
#pragma QVX name gizmo_rotate
#pragma QVX configuration general FOR_MAIN
#pragma QVX buffer vec4[] b_vertices
#pragma QVX buffer vec4[] b_line_vertices
#pragma QVX uniform mat4x4 u_PVM
#pragma QVX uniform mat4x4 u_PVM_arc
#pragma QVX uniform mat4x4 u_PVM_arrow_start
#pragma QVX uniform mat4x4 u_PVM_arrow_end
#pragma QVX uniform int u_hover_mask
#pragma QVX uniform vec4 u_line
#pragma QVX uniform vec2 u_res
#pragma QVX uniform mat4x4 u_M
#pragma QVX uniform mat4x4 u_M_whole
#pragma QVX uniform mat4x4 u_M_dir
#pragma QVX uniform mat4x4 u_PV
#pragma QVX uniform mat4x4 u_normals
#pragma QVX uniform vec3 u_cam_pos
#pragma QVX uniform vec3 u_cam_f
#pragma QVX uniform vec3 u_cam_r
#pragma QVX uniform vec3 u_cam_u
#pragma QVX uniform vec3 u_light_pos
#pragma QVX uniform float u_light_r
#pragma QVX uniform int u_use_ortho
#pragma QVX uniform float u_angle_start
#pragma QVX uniform float u_angle_end

#pragma QVX shader vertex
#pragma QVX import get_clipped_line
#pragma QVX output vec4(flat) vs_color
#pragma QVX output vec4 vs_world
#pragma QVX output vec2 vs_model
#pragma QVX output vec2 vs_quad
#pragma QVX output float vs_horizon
#pragma QVX output float(flat) vs_plane
#pragma QVX output float(flat) vs_axis_line
#pragma QVX output float(flat) vs_sphere

const int MODE_MASK = 3;
const int MASK_X = 1 << 10;
const int MASK_Y = 1 << 11;
const int MASK_Z = 1 << 12;
const int MASK_PLANE = 1 << 13;
const int MASK_AXIS = 1 << 14;
const int MASK_ARROW_START = 1 << 15;
const int MASK_ARROW_END = 1 << 16;
const int MASK_AXIS_LINE = 1 << 17;
const int MASK_LINE = 1 << 18;
const int LOOK_AT_CIRCLE = 1 << 19;
const int SPHERE = 1 << 20;
const int DISABLE_ON_DIR = 1 << 21;
const int SPECIAL_DIR = 1 << 22;
const int SHOW_WHOLE_X = 1 << 23;
const int SHOW_WHOLE_Y = 1 << 24;
const int SHOW_WHOLE_Z = 1 << 25;

const vec3 RED = vec3(255.0, 45.0, 70.0) / 255.0;
const vec3 GREEN = vec3(28.0, 170.0, 2.0) / 255.0;
const vec3 BLUE = vec3(0.0, 137.0, 255.0) / 255.0;

// The unit vector perpendicular to the screen segment p -> q, or zero for a segment without length.
vec2 across(vec2 p, vec2 q) {
    vec2 d = (q - p).yx;
    return dot(d, d) > 0.0 ? normalize(d) * vec2(-1.0, 1.0) : vec2(0.0);
}

// A ring point's coordinates in its own plane: (x, y) for the ring about Z, (x, z) about Y, (y, z) about X.
vec2 in_plane(vec3 p, int r) {
    return r == 0 ? p.xy : r == 1 ? p.xz : p.yz;
}

void main() {
    int i = gl_VertexID;
    vec4 record = b_vertices(i);
    vec3 v = record.xyz;
    int f = floatBitsToInt(record.w);
    int r = f & MODE_MASK;
    int m = u_hover_mask;

    vs_world = vec4(0.0);
    vs_model = v.xy;
    vs_quad = vec2(0.0);
    vs_horizon = -1.0;
    vs_plane = (f & MASK_PLANE) != 0 ? 1.0 : 0.0;
    vs_axis_line = (f & MASK_AXIS_LINE) != 0 ? 1.0 : 0.0;
    vs_sphere = 0.0;

    // Elements a camera item does not have.
    if ((f & m & DISABLE_ON_DIR) != 0) {
        gl_Position = vec4(0.0);
        return;
    }
    vs_color = vec4(r == 0 ? RED : r == 1 ? GREEN : r == 2 ? BLUE : vec3(1.0), 1.0);

    if ((f & SPHERE) != 0) {
        if ((m & MASK_AXIS_LINE) != 0) {
            gl_Position = vec4(0.0);
            return;
        }
        vs_color = vec4(0.1, 0.1, 0.1, 0.3);
        gl_Position = u_PVM * vec4(v, 1.0);
        vs_world = u_M * vec4(v, 1.0);
        vs_sphere = 1.0;
        return;
    }

    bool dragging = (m & MASK_AXIS_LINE) != 0;
    bool wanted = !dragging || ((m & MASK_X) != 0 && r == 2) || ((m & MASK_Y) != 0 && r == 1) ||
                  ((m & MASK_Z) != 0 && r == 0);
    if ((f & MASK_LINE) != 0 && (f & m) != 0 && wanted) {
        int j = floatBitsToInt(v.z) & 0xFFFF;
        vec3 a = b_line_vertices(j).xyz;
        vec3 b = b_line_vertices(j + 1).xyz;
        int k = i % 6;
        float t = (k == 1 || k == 3 || k == 4) ? 1.0 : 0.0;
        float y = (k == 0 || k == 1 || k == 3) ? -1.0 : 1.0;

        bool outline = (f & LOOK_AT_CIRCLE) != 0;
        bool whole = outline || (r == 0 && (m & SHOW_WHOLE_Z) != 0) || (r == 1 && (m & SHOW_WHOLE_Y) != 0) ||
                     (r == 2 && (m & SHOW_WHOLE_X) != 0);
        vec3 wa;
        vec3 wb;
        float horizon = -1.0;
        if (whole) {
            // Drawn on the silhouette circle, facing the eye.
            vec4 pa = u_M_whole * vec4(in_plane(a, r), 0.0, 1.0);
            vec4 pb = u_M_whole * vec4(in_plane(b, r), 0.0, 1.0);
            wa = pa.xyz / pa.w;
            wb = pb.xyz / pb.w;
        } else {
            mat4 model = ((f & SPECIAL_DIR) != 0 && (m & DISABLE_ON_DIR) != 0) ? u_M_dir : u_M;
            vec4 pa = model * vec4(a, 1.0);
            vec4 pb = model * vec4(b, 1.0);
            wa = pa.xyz / pa.w;
            wb = pb.xyz / pb.w;
            if (!dragging) {
                // Beyond the plane of the silhouette circle lies the ring's far half, which is cut. With
                // the eye inside the sphere there is no such plane and nothing is cut.
                float rs = u_light_r / 1.15;
                float d = length(u_cam_pos - u_light_pos);
                float qq = d * d - rs * rs;
                if (qq > 0.0 && d > 0.0 && rs > 0.0) {
                    float q = sqrt(qq);
                    float h = q * rs / d;
                    float z = q * h / rs;
                    vec3 c = normalize(u_light_pos - u_cam_pos);
                    vec3 P = z * c;
                    vec3 X = mix(wa, wb, t);
                    horizon = dot(X - u_cam_pos, P) - dot(P, P);
                }
            }
        }

        vec4 ps = u_PV * vec4(wa, 1.0);
        vec4 pe = u_PV * vec4(wb, 1.0);
        vec3 screen_start = ps.xyz / ps.w;
        vec3 screen_end = pe.xyz / pe.w;
        vec3 world_start = wa;
        vec3 world_end = wb;
        vs_color = get_clipped_line(j, j + 1, world_start, world_end, screen_start, screen_end);
        vec2 p = screen_start.xy;
        vec2 q = screen_end.xy;
        vec2 nrm = across(p, q);

        vec2 widths = vec2(1.0);
        if (!dragging && !outline) {
            vec3 X = mix(world_start, world_end, t);
            vec3 dir = X - u_light_pos;
            dir = dot(dir, dir) > 0.0 ? normalize(dir) : vec3(0.0);
            widths = vec2(max(0.7, 1.0 - abs(dot(u_cam_r, dir))), max(0.7, 1.0 - abs(dot(u_cam_u, dir))));
        }
        float thickness = outline ? 2.25 : !dragging ? 4.9995 : 3.333;
        vec2 xy = p + (q - p) * t + nrm * y * vec2(u_res.y / u_res.x, 1.0) * thickness / u_res.y * widths;
        gl_Position = vec4(xy, mix(screen_start.z, screen_end.z, t), 1.0);
        vs_plane = 2.0;
        vs_quad = vec2(2.0 * t - 1.0, y);
        vs_horizon = horizon;
        return;
    }

    if ((f & m) == 0) {
        gl_Position = vec4(0.0);
        return;
    }

    if ((f & (MASK_AXIS | MASK_AXIS_LINE)) != 0) {
        vs_color = vec4((m & MASK_X) != 0 ? RED : (m & MASK_Y) != 0 ? GREEN : BLUE, 1.0);
        if ((f & MASK_AXIS_LINE) != 0) {
            vec2 p = u_line.xy;
            vec2 q = u_line.zw;
            float t = (v.x + 1.0) / 2.0;
            vec2 nrm = across(p, q);
            vec2 xy = p + (q - p) * t + nrm * v.y * (6.666 / u_res.x) * vec2(u_res.y / u_res.x, 1.0);
            gl_Position = vec4(xy, 0.999, 1.0);
            vs_quad = vec2(0.0, v.y);
        } else if ((f & MASK_ARROW_START) != 0) {
            gl_Position = u_PVM_arrow_start * vec4(v, 1.0);
        } else if ((f & MASK_ARROW_END) != 0) {
            gl_Position = u_PVM_arrow_end * vec4(v, 1.0);
        } else {
            gl_Position = u_PVM_arc * vec4(v, 1.0);
        }
        return;
    }
    gl_Position = u_PVM * vec4(v, 1.0);
}

#pragma QVX shader fragment
#pragma QVX input vec4(flat) vs_color
#pragma QVX input vec4 vs_world
#pragma QVX input vec2 vs_model
#pragma QVX input vec2 vs_quad
#pragma QVX input float vs_horizon
#pragma QVX input float(flat) vs_plane
#pragma QVX input float(flat) vs_axis_line
#pragma QVX input float(flat) vs_sphere
#pragma QVX output vec4 fs_color

const float TAU = 6.28318530717958647;

// Whether p lies between the rays from the centre through e0 and e1: both weights of p = b e0 + c e1
// (the barycentric weights of the triangle (0, 0), e0, e1) are at least 0.
bool in_wedge(vec2 p, vec2 e0, vec2 e1) {
    float det = e0.x * e1.y - e0.y * e1.x;
    float b = (p.x * e1.y - p.y * e1.x) / det;
    float c = (e0.x * p.y - e0.y * p.x) / det;
    return b >= 0.0 && c >= 0.0;
}

vec4 premultiplied(vec3 rgb, float alpha) {
    return vec4(pow(rgb, vec3(2.2)) * alpha, alpha);
}

void main() {
    vec4 c = vs_color;
    // The sphere's proxy is a closed cube and the sector a quad in both windings, drawn without culling:
    // only the faces turned one way are kept, so each translucent fill covers a pixel once.
    if ((vs_sphere == 1.0 || vs_plane == 1.0) && !gl_FrontFacing) discard;
    if (vs_sphere == 1.0) {
        // A disc of the sphere's radius around its centre, its edge a hundredth of u_light_r wide. In an
        // orthographic view every sight line runs along u_cam_f through the fragment's own point.
        vec3 X = vs_world.xyz / vs_world.w;
        bool ortho = u_use_ortho != 0;
        vec3 origin = ortho ? X : u_cam_pos;
        vec3 dir = ortho ? u_cam_f : normalize(X - u_cam_pos);
        vec3 L = u_light_pos;
        float t = -dot(origin - L, dir) / dot(dir, dir);
        float g = (length(origin + t * dir - L) - u_light_r / 1.15) / u_light_r;
        fs_color = premultiplied(c.rgb, 0.3 * (1.0 - clamp(100.0 * g, 0.0, 1.0)));
        return;
    }
    if (vs_plane == 1.0) {
        vec2 p = vs_model;
        if (dot(p, p) > 1.0) discard;
        float a0 = u_angle_start;
        float a1 = u_angle_end;
        vec2 e0 = vec2(cos(a0), sin(a0));
        vec2 e1 = vec2(cos(a1), sin(a1));
        bool inside = in_wedge(p, e0, e1);
        float k = trunc(a0 / TAU);
        float mid = ((a0 - TAU * k) + (a1 - TAU * k)) / 2.0;
        float turns = trunc(abs(a1 - a0) / TAU);
        bool even = mod(turns, 2.0) == 0.0;
        bool larger = !in_wedge(vec2(cos(mid), sin(mid)), e0, e1) == even;
        bool outside = (larger && inside) || (!larger && !inside);
        float alpha = !outside ? 1.0 - pow(0.5, turns + 1.0) : turns == 0.0 ? 0.0 : 1.0 - pow(0.5, turns);
        fs_color = premultiplied(c.rgb, alpha);
        return;
    }
    if (vs_plane == 2.0) {
        if (vs_horizon > 0.0) discard;
        float y = vs_quad.y;
        fs_color = premultiplied(c.rgb, c.a * (1.0 - y * y * y * y));
        return;
    }
    if (vs_axis_line == 1.0) {
        // 0.9 x smoothstep from 1 down to 0 across the line.
        float s = clamp(1.0 - abs(vs_quad.y), 0.0, 1.0);
        c.a = 0.9 * s * s * (3.0 - 2.0 * s);
    }
    fs_color = premultiplied(c.rgb, c.a);
}
