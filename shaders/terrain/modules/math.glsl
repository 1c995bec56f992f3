// Constants, rotations, smooth minimum and maximum, ray intersections and small shaping functions
// shared by the terrain techniques.
#pragma QVX name math

#define SQRT2 1.4142135623731
#define INV_PI 0.318309886183790671
#define HPI 1.5707963267948966192313216916398
#define PI 3.1415926535897932384626433832795
#define PI2 6.283185307179586476925286766559
#define PHI 1.618033988749895
#define Phi 0.618033988749895

float saturate(float x) { return clamp(x, 0.0, 1.0); }
vec2 saturate(vec2 x) { return clamp(x, vec2(0.0), vec2(1.0)); }
vec3 saturate(vec3 x) { return clamp(x, vec3(0.0), vec3(1.0)); }
vec4 saturate(vec4 x) { return clamp(x, vec4(0.0), vec4(1.0)); }

// Counter-clockwise turn of v by a radians.
vec2 rotate(vec2 v, float a) {
    float s = sin(a), c = cos(a);
    return vec2(c * v.x - s * v.y, s * v.x + c * v.y);
}

// Columns (cos a, -sin a) and (sin a, cos a): matrix * vector turns clockwise, vector * matrix
// counter-clockwise.
mat2 getRotateMatrix(float a) {
    float s = sin(a), c = cos(a);
    return mat2(c, -s, s, c);
}

mat2 getFastRotateMatrix(float a) {
    float s = sin(a), c = cos(a);
    return mat2(c, -s, s, c);
}

// The transpose of the right-handed rotation about the (normalised) axis.
mat3 rotationMatrix(vec3 axis, float a) {
    axis = normalize(axis);
    float s = sin(a), c = cos(a), oc = 1.0 - c;
    float x = axis.x, y = axis.y, z = axis.z;
    return mat3(oc * x * x + c, oc * x * y - z * s, oc * z * x + y * s,
                oc * x * y + z * s, oc * y * y + c, oc * y * z - x * s,
                oc * z * x - y * s, oc * y * z + x * s, oc * z * z + c);
}

vec3 qrot(vec3 p, vec4 q) { return p + 2.0 * cross(q.xyz, cross(q.xyz, p) + q.w * p); }
vec4 qconj(vec4 q) { return vec4(-q.xyz, q.w); }

float smin(float a, float b, float k) {
    float h = clamp(0.5 + 0.5 * (b - a) / k, 0.0, 1.0);
    return mix(b, a, h) - k * h * (1.0 - h);
}

float smax(float a, float b, float k) { return -smin(-a, -b, k); }

float mathLinearClamp(float e0, float e1, float x) { return clamp((x - e0) / (e1 - e0), 0.0, 1.0); }
float mathLinear(float e0, float e1, float x) { return (x - e0) / (e1 - e0); }

// Ray against the box of half extents rad centred at the origin: (entry, exit) distances.
vec2 box_intersection(vec3 ro, vec3 rd, vec3 rad) {
    vec3 m = 1.0 / rd;
    vec3 n = m * ro;
    vec3 k = abs(m) * rad;
    vec3 t1 = -n - k;
    vec3 t2 = -n + k;
    return vec2(max(max(t1.x, t1.y), t1.z), min(min(t2.x, t2.y), t2.z));
}

float plane_intersection(vec3 ro, vec3 rd, vec4 p) { return -(dot(ro, p.xyz) + p.w) / dot(rd, p.xyz); }

float gain(float x, float k) {
    float a = 0.5 * pow(2.0 * (x < 0.5 ? x : 1.0 - x), k);
    return x < 0.5 ? a : 1.0 - a;
}

float almostUnitIdentity(float x) { return x * x * (2.0 - x); }

float signNotZero(float k) { return k >= 0.0 ? 1.0 : -1.0; }
vec2 signNotZero(vec2 k) { return vec2(signNotZero(k.x), signNotZero(k.y)); }
vec3 signNotZero(vec3 k) { return vec3(signNotZero(k.x), signNotZero(k.y), signNotZero(k.z)); }

// Smoothstep for edges in either order (falling from 1 to 0 when e1 < e0); equal edges give a hard
// step at e0 (1 from e0 on). GLSL's own smoothstep is undefined for e0 >= e1, and node parameters may
// bring the edges together or swap them.
float smoothstep_any(float e0, float e1, float x) {
    if (e0 == e1) return x < e0 ? 0.0 : 1.0;
    float t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}
