// The basic shapes that the shape and splatter techniques stamp, over shape space [0, 1]^2.
#pragma QVX name shapes

#define SHAPE_CONE 0
#define SHAPE_HEMISPHERE 1
#define SHAPE_PYRAMID 2
#define SHAPE_RAMP 3
#define SHAPE_CRESCENT 4
#define SHAPE_CREST 5

float shape_smooth(float t) { return t * t * (3.0 - 2.0 * t); }

// inner_width near 1 turns the cone, hemisphere, pyramid and crest into plateaus with steep rims.
float getShape(vec2 c, int shape, float inner_width) {
    float r = length(c - vec2(0.5));
    float iw = 1.01 - inner_width;
    switch (shape) {
        case SHAPE_CONE: return 2.0 * clamp((0.5 - r) / iw, 0.0, 0.5);
        case SHAPE_HEMISPHERE: {
            float n = 1.0 - min(1.0, (1.0 - 2.0 * clamp(r, 0.0, 0.5)) / iw);
            return sin(acos(n));
        }
        case SHAPE_PYRAMID: return 2.0 * clamp((0.5 - max(abs(c.x - 0.5), abs(c.y - 0.5))) / iw, 0.0, 0.5);
        case SHAPE_RAMP: return c.x;
        case SHAPE_CRESCENT: {
            float d = 2.0 * (0.5 - clamp(r, 0.0, 0.5));
            return shape_smooth(clamp(2.0 * d, 0.0, 1.0)) * shape_smooth(clamp(2.0 * (1.0 - d), 0.0, 1.0)) *
                   shape_smooth(clamp(c.x, 0.0, 1.0));
        }
        case SHAPE_CREST: return clamp(1.9 * (0.5 - abs(c.x - 0.5)) / iw, 0.0, 1.0);
        default: return 0.0;
    }
}
