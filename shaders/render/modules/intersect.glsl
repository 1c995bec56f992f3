// Rays against spheres and circles centred on the origin. With a = d.d, b = 2 o.d, c = o.o - r^2: from
// inside (c <= 0) t is the exit distance, from outside the entry distance; a ray starting outside and
// pointing away reports no hit. Whenever there is no hit t keeps the value it came in with: the roots
// of a ray pointing away lie behind its origin, and a caller marching to them would march backwards.
#pragma QVX name intersect

bool intersect_with_sphere(vec3 o, vec3 d, float r, inout float t) {
    float a = dot(d, d);
    float b = 2.0 * dot(o, d);
    float c = dot(o, o) - r * r;
    float delta = b * b - 4.0 * a * c;
    if (delta < 0.0 || (c > 0.0 && b > 0.0)) return false;
    float s = c <= 0.0 ? 1.0 : -1.0;
    t = (-b + s * sqrt(delta)) / (2.0 * a);
    return true;
}

bool intersect_with_circle(vec2 o, vec2 d, float r, inout float t) {
    float a = dot(d, d);
    float b = 2.0 * dot(o, d);
    float c = dot(o, o) - r * r;
    float delta = b * b - 4.0 * a * c;
    if (delta < 0.0 || (c > 0.0 && b > 0.0)) return false;
    float s = c <= 0.0 ? 1.0 : -1.0;
    t = (-b + s * sqrt(delta)) / (2.0 * a);
    return true;
}

// Whether a ray from o along d is blocked by the sphere.
bool intersect_with_sphere(vec3 o, vec3 d, float r) {
    float a = dot(d, d);
    float b = 2.0 * dot(o, d);
    float c = dot(o, o) - r * r;
    float delta = b * b - 4.0 * a * c;
    return delta >= 0.0 && (c <= 0.0 || b <= 0.0);
}
