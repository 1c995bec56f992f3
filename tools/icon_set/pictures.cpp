/*
 * Draws an icon from nothing but its name. draw_picture walks a long chain of name tests, and the
 * first family that matches draws and returns, so the order of the tests is part of the behaviour.
 * The drawing goes through Painter, which maps unit coordinates to design units and hands
 * signed-distance shapes to the Canvas, painting or erasing by its cutting flag. Node icons
 * combine a frame for their category with a mark looked up from the words of the name, and names
 * that match no family get a bare mark. draw_placeholder and draw_shadow stand apart from the name
 * chain.
 */
#include "pictures.h"

#include <cstdint>
#include <numbers>
#include <string_view>
#include <vector>

namespace icon_set {

namespace {

constexpr double pi = std::numbers::pi;

// Plain substring search, so a hit may start or end inside a word: "up" is found in "upstream".
// Use has_token where whole words matter.
bool has(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }
bool starts(std::string_view s, std::string_view part) { return s.starts_with(part); }

// Splits a name at underscores and drops empty pieces, so "a__b_" gives "a" and "b". Letter case
// is kept, and the tests downstream are case sensitive.
std::vector<std::string> tokens(const std::string& name) {
    std::vector<std::string> out;
    std::string cur;
    for (char ch : name) {
        if (ch == '_') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// Matches a whole word, with or without one trailing "2": "mask" accepts "mask" and "mask2" but
// not "masks" or "mask22". That lets a second-layer name find the same words as its base picture.
// The size test comes before back(), so back() is not called on an empty string.
bool has_token(const std::vector<std::string>& t, std::string_view word) {
    for (const std::string& s : t)
        if (s == word || (s.size() == word.size() + 1 && s.back() == '2' && s.starts_with(word))) return true;
    return false;
}

// 32-bit FNV-1a over the bytes, wrapping modulo 2^32. The cast to uint8_t keeps bytes above 127
// from being sign-extended, so the result does not depend on whether char is signed, and a name
// hashes alike on each platform.
uint32_t fnv(std::string_view s) {
    uint32_t h = 2166136261u;
    for (char ch : s) h = (h ^ uint8_t(ch)) * 16777619u;
    return h;
}

// Draws in unit coordinates: (0, 0) is the top-left and (1, 1) the bottom-right corner of the largest
// square centred in the icon (or of the whole icon with `fit_box`). Lengths are fractions of that side.
struct Painter {
    // Held by reference, so the canvas has to outlive the painter.
    Canvas& canvas;
    // The design size, which has to agree with the one the canvas was built with, because the
    // canvas does its own scaling from design units to pixels.
    double dw, dh;
    // Scale and origin of the unit square in design units. The two fit functions set them, and the
    // constructor calls fit_square, so they hold values before the first shape is drawn.
    double sx, sy, ox, oy;
    // While true, shapes remove coverage and color is ignored. It stays set until changed, and the
    // helpers that cut put it back to false, not to the value it had before.
    bool cutting = false;
    Rgba color = white;

    Painter(Canvas& c, double w, double h) : canvas(c), dw(w), dh(h) { fit_square(); }
    // In a 24 x 16 design s is 16, ox is 4 and oy is 0, so the unit point (0.5, 0.5) lands on (12,
    // 8), the middle of the icon.
    void fit_square() {
        double s = std::min(dw, dh);
        sx = sy = s;
        ox = (dw - s) / 2;
        oy = (dh - s) / 2;
    }
    // Positions now stretch with the icon, while lengths from len still follow the shorter side. A
    // disc therefore stays round, but a polygon or an arc built from points is stretched.
    void fit_box() {
        sx = dw;
        sy = dh;
        ox = oy = 0;
    }
    double side() const { return std::min(sx, sy); }
    Vec at(double u, double v) const { return {ox + u * sx, oy + v * sy}; }
    double len(double u) const { return u * side(); }
    // A stroke width: the fraction of the side, but never thinner than about one pixel at scale 1.
    double stroke(double u = 0.09) const { return std::max(1.15, u * side()); }

    // The single way from the painter to the canvas. The bounds have to enclose the shape, since
    // pixels outside them (beyond a small margin the canvas adds) are not visited and the shape
    // would be cut off there.
    void shape(const std::function<double(Vec)>& sdf, Bounds b) {
        if (cutting) canvas.erase(sdf, b);
        else canvas.paint(sdf, b, color);
    }
    // Takes two opposite corners in either order, so a line drawn from right to left gets proper
    // bounds too.
    Bounds around(Vec a, Vec b, double pad) const {
        return {std::min(a.x, b.x) - pad, std::min(a.y, b.y) - pad, std::max(a.x, b.x) + pad, std::max(a.y, b.y) + pad};
    }

    void disc(double u, double v, double r) {
        Vec c = at(u, v);
        double rr = len(r);
        shape([=](Vec p) { return length(p - c) - rr; }, around(c, c, rr + 1));
    }
    // Here and in the other stroked shapes u, v and r are fractions of the side, but w is in
    // design units, as stroke returns it. Passing a fraction for w would give an almost invisible
    // line. The stroke is centred on the radius, half of it on each side.
    void ring(double u, double v, double r, double w) {
        Vec c = at(u, v);
        double rr = len(r);
        shape([=](Vec p) { return std::abs(length(p - c) - rr) - w / 2; }, around(c, c, rr + w + 1));
    }
    // The distance to a segment gives round ends that reach w / 2 past both points. If the two
    // points coincide the result is a dot.
    void line(double u0, double v0, double u1, double v1, double w) {
        Vec a = at(u0, v0), b = at(u1, v1);
        shape([=](Vec p) { return segment_distance(p, a, b) - w / 2; }, around(a, b, w + 1));
    }
    // Needs at least one point, because the bounds start from pts[0]. The points are unit
    // coordinates and are converted once, before the shape is built.
    void polyline(const std::vector<Vec>& unit, double w, bool closed = false) {
        std::vector<Vec> pts;
        for (Vec q : unit) pts.push_back(at(q.x, q.y));
        Bounds b = around(pts[0], pts[0], w + 1);
        for (Vec q : pts) {
            Bounds e = around(q, q, w + 1);
            b = {std::min(b.x0, e.x0), std::min(b.y0, e.y0), std::max(b.x1, e.x1), std::max(b.y1, e.y1)};
        }
        shape(
            [=](Vec p) {
                // Taking the minimum over the segments makes the path one shape, so joints are
                // round and are composited once. Drawing the segments as separate lines would
                // blend their soft edges twice where they meet.
                double d = 1e9;
                for (size_t i = 0; i + 1 < pts.size(); ++i) d = std::min(d, segment_distance(p, pts[i], pts[i + 1]));
                if (closed) d = std::min(d, segment_distance(p, pts.back(), pts.front()));
                return d - w / 2;
            },
            b);
    }
    // Filled polygon, closed implicitly from the last point to the first; it needs at least one
    // point. The winding direction does not matter, because the inside test is even-odd. One unit
    // of padding leaves room for the soft edge.
    void poly(const std::vector<Vec>& unit) {
        std::vector<Vec> pts;
        for (Vec q : unit) pts.push_back(at(q.x, q.y));
        Bounds b = around(pts[0], pts[0], 1);
        for (Vec q : pts) b = {std::min(b.x0, q.x - 1), std::min(b.y0, q.y - 1), std::max(b.x1, q.x + 1), std::max(b.y1, q.y + 1)};
        shape([=](Vec p) { return polygon_distance(p, pts); }, b);
    }
    // Corners go in as top-left, then bottom-right. Swapped corners would make the half sizes in
    // round_box_distance negative, and the box would not be drawn as given. r is a fraction of the
    // side.
    void box(double u0, double v0, double u1, double v1, double r = 0) {
        Vec a = at(u0, v0), b = at(u1, v1);
        double rr = len(r);
        shape([=](Vec p) { return round_box_distance(p, a.x, a.y, b.x, b.y, rr); }, around(a, b, 1));
    }
    // The stroke is centred on the box edge, so it extends w / 2 outside the given corners; the
    // padding of w + 1 covers that.
    void box_outline(double u0, double v0, double u1, double v1, double r, double w) {
        Vec a = at(u0, v0), b = at(u1, v1);
        double rr = len(r);
        shape([=](Vec p) { return std::abs(round_box_distance(p, a.x, a.y, b.x, b.y, rr)) - w / 2; }, around(a, b, w + 1));
    }
    // An arc of the circle (u, v, r) from angle a0 to a1 (radians, y down), stroked.
    void arc(double u, double v, double r, double a0, double a1, double w) {
        // The arc becomes 24 straight pieces. With y pointing down, growing angles run clockwise
        // on screen: 0 to pi is the lower half and pi to 2 pi the upper. a1 may exceed 2 pi to
        // pass through the right-hand side, and a sweep of 2 pi ends where it began, so the circle
        // closes.
        std::vector<Vec> pts;
        int n = 24;
        for (int i = 0; i <= n; ++i) {
            double a = a0 + (a1 - a0) * i / n;
            pts.push_back({u + r * std::cos(a), v + r * std::sin(a)});
        }
        polyline(pts, w);
    }
    // Returns corners in unit coordinates, for poly or polyline to convert. The first corner lies
    // at angle rot: n = 4 with rot = 0 gives right, bottom, left and top, which is a diamond.
    std::vector<Vec> regular(double u, double v, double r, int n, double rot) const {
        std::vector<Vec> pts;
        for (int i = 0; i < n; ++i) {
            double a = rot + 2 * pi * i / n;
            pts.push_back({u + r * std::cos(a), v + r * std::sin(a)});
        }
        return pts;
    }
};

// ---- Small glyphs shared by many families --------------------------------------------------------------

// A chevron pointing in direction d (0 right, 1 down, 2 left, 3 up), centred on (u, v).
void chevron(Painter& p, double u, double v, double r, int d, double w) {
    // Turns the shape by quarter turns about (u, v). For d = 1 the tip (r * 0.5, 0) becomes (0, r
    // * 0.5), which is below the centre since y points down.
    double a = d * pi / 2;
    auto rot = [&](double x, double y) { return Vec{u + x * std::cos(a) - y * std::sin(a), v + x * std::sin(a) + y * std::cos(a)}; };
    p.polyline({rot(-r * 0.5, -r), rot(r * 0.5, 0), rot(-r * 0.5, r)}, w);
}

// A filled triangle pointing in direction d.
void triangle(Painter& p, double u, double v, double r, int d) {
    // Uses the same direction numbers as chevron. The tip lies 0.9 r from (u, v) and the base 0.7
    // r, so the shape is not exactly centred; callers shift u by a few hundredths where that
    // shows.
    double a = d * pi / 2;
    auto rot = [&](double x, double y) { return Vec{u + x * std::cos(a) - y * std::sin(a), v + x * std::sin(a) + y * std::cos(a)}; };
    p.poly({rot(-r * 0.7, -r), rot(r * 0.9, 0), rot(-r * 0.7, r)});
}

void cross(Painter& p, double u, double v, double r, double w) {
    p.line(u - r, v - r, u + r, v + r, w);
    p.line(u - r, v + r, u + r, v - r, w);
}

void plus(Painter& p, double u, double v, double r, double w) {
    p.line(u - r, v, u + r, v, w);
    p.line(u, v - r, u, v + r, w);
}

// The low point lies at u - 0.3 r, which gives a short left arm and a long right one.
void check(Painter& p, double u, double v, double r, double w) {
    p.polyline({{u - r, v}, {u - r * 0.3, v + r * 0.7}, {u + r, v - r * 0.7}}, w);
}

void diamond(Painter& p, double u, double v, double r) { p.poly({{u, v - r}, {u + r, v}, {u, v + r}, {u - r, v}}); }

// Ten points, 36 degrees apart, alternate between the outer radius r and the inner 0.45 r,
// starting at the top (-pi / 2). w matters for the outlined form alone.
void star(Painter& p, double u, double v, double r, bool filled, double w) {
    std::vector<Vec> pts;
    for (int i = 0; i < 10; ++i) {
        double a = -pi / 2 + i * pi / 5;
        double rr = i % 2 ? r * 0.45 : r;
        pts.push_back({u + rr * std::cos(a), v + rr * std::sin(a)});
    }
    if (filled) p.poly(pts);
    else p.polyline(pts, w, true);
}

// The minus sign makes the curve rise first on screen. With the default 1.5 periods the last
// sample is sin(3 pi), so the line ends at the height where it began.
void wave(Painter& p, double u0, double u1, double v, double amp, double w, double periods = 1.5) {
    std::vector<Vec> pts;
    for (int i = 0; i <= 32; ++i) {
        double t = i / 32.0;
        pts.push_back({u0 + (u1 - u0) * t, v - amp * std::sin(t * periods * 2 * pi)});
    }
    p.polyline(pts, w);
}

// The handle starts where the ring ends on the diagonal: 0.42 + 0.26 * cos(45 degrees) is about
// 0.604, next to 0.61. Both parts use fixed positions, so callers that add a symbol in the lens
// centre it on (0.42, 0.42).
void magnifier(Painter& p, double w) {
    p.ring(0.42, 0.42, 0.26, w);
    p.line(0.61, 0.61, 0.86, 0.86, w * 1.3);
}

// Integer division takes the points in pairs: 0 and 1 lie on the outer radius, 2 and 3 on the
// inner, 4 and 5 on the outer again. The 32 points thus make 8 teeth with flat tops.
void gear(Painter& p) {
    std::vector<Vec> pts;
    for (int i = 0; i < 32; ++i) {
        double a = i * 2 * pi / 32;
        double r = (i / 2) % 2 ? 0.34 : 0.45;
        pts.push_back({0.5 + r * std::cos(a), 0.5 + r * std::sin(a)});
    }
    p.poly(pts);
    // The hole has to be cut after the body is painted, and the flag is put back so that later
    // shapes paint again.
    p.cutting = true;
    p.disc(0.5, 0.5, 0.14);
    p.cutting = false;
}

// The upper lid runs left to right and the lower one right to left, so the points form one loop.
// The corner points occur twice, which only adds segments of zero length. A closed eye is the same
// picture with a slash across it.
void eye(Painter& p, bool open, double w) {
    std::vector<Vec> pts;
    for (int i = 0; i <= 16; ++i) {
        double t = i / 16.0;
        pts.push_back({0.08 + 0.84 * t, 0.5 - 0.3 * std::sin(t * pi)});
    }
    for (int i = 16; i >= 0; --i) {
        double t = i / 16.0;
        pts.push_back({0.08 + 0.84 * t, 0.5 + 0.3 * std::sin(t * pi)});
    }
    p.polyline(pts, w, true);
    p.disc(0.5, 0.5, 0.13);
    if (!open) p.line(0.15, 0.85, 0.85, 0.15, w);
}

void folder(Painter& p, double w, bool locked) {
    p.poly({{0.08, 0.2}, {0.4, 0.2}, {0.48, 0.3}, {0.92, 0.3}, {0.92, 0.82}, {0.08, 0.82}});
    p.cutting = true;
    // box takes fractions while w is in design units, so w / side() converts it. That leaves walls
    // one stroke thick at the left, right and bottom; the top edge at 0.38 is fixed and leaves the
    // solid tab.
    p.box(0.08 + w / p.side(), 0.38, 0.92 - w / p.side(), 0.82 - w / p.side());
    p.cutting = false;
    if (locked) {
        p.box(0.55, 0.55, 0.85, 0.8, 0.03);
        // The shackle is the upper half of a circle centred on the top edge of the lock body.
        p.arc(0.7, 0.55, 0.09, pi, 2 * pi, w * 0.8);
    }
}

void file(Painter& p, double w) {
    // The outline skips the top-right corner, running from (0.6, 0.08) straight to (0.8, 0.28);
    // the second stroke adds the folded flap inside that cut.
    p.polyline({{0.22, 0.08}, {0.6, 0.08}, {0.8, 0.28}, {0.8, 0.92}, {0.22, 0.92}}, w, true);
    p.polyline({{0.6, 0.08}, {0.6, 0.28}, {0.8, 0.28}}, w);
}

void disk(Painter& p, double w) {
    p.box_outline(0.12, 0.12, 0.88, 0.88, 0.06, w);
    p.box(0.3, 0.12, 0.7, 0.38);
    p.box_outline(0.25, 0.58, 0.75, 0.88, 0.0, w);
}

void house(Painter& p, double w) {
    p.polyline({{0.1, 0.5}, {0.5, 0.12}, {0.9, 0.5}}, w);
    p.polyline({{0.22, 0.42}, {0.22, 0.88}, {0.78, 0.88}, {0.78, 0.42}}, w);
    p.box(0.42, 0.6, 0.58, 0.88);
}

// Two summits with a notch between them: the right one at top, the left one 0.12 lower and the
// notch 0.3 lower. base has to be greater than top + 0.3, or the notch falls below the foot. The
// logo's 0.72 and 0.28 put the notch at 0.58.
void mountain(Painter& p, double base, double top) {
    p.poly({{0.06, base}, {0.36, top + 0.12}, {0.5, top + 0.3}, {0.66, top}, {0.94, base}});
}

void curve_glyph(Painter& p, int kind, double w) {
    // kind: 0 ease (S), 1 ease in, 2 ease out, 3 linear
    std::vector<Vec> pts;
    // y counts upwards from 0 to 1 and is flipped when stored, so each kind runs from (0.12, 0.88)
    // at the bottom left to (0.88, 0.12) at the top right. Halfway along, y is 0.5 for kinds 0 and
    // 3, 0.25 for kind 1 and 0.75 for kind 2.
    for (int i = 0; i <= 24; ++i) {
        double t = i / 24.0, y;
        switch (kind) {
        case 0: y = t * t * (3 - 2 * t); break;
        case 1: y = t * t; break;
        case 2: y = 1 - (1 - t) * (1 - t); break;
        default: y = t; break;
        }
        pts.push_back({0.12 + 0.76 * t, 0.88 - 0.76 * y});
    }
    p.polyline(pts, w);
}

// Works in two steps: the first chain picks one base shape, then the tests for minus and for
// selected or active cut holes in it. The cuts must come last, because painting the base
// afterwards would fill them again.
void keyframe(Painter& p, const std::vector<std::string>& t, double w) {
    bool outline = has_token(t, "outline");
    // A name with both bezier and auto is passed on to the later branches, where it ends as the
    // diamond unless another word applies.
    if (has_token(t, "bezier") && !has_token(t, "auto")) {
        p.disc(0.5, 0.5, 0.3);
    } else if (has_token(t, "easy")) {
        p.poly({{0.2, 0.2}, {0.8, 0.2}, {0.5, 0.5}});
        p.poly({{0.2, 0.8}, {0.8, 0.8}, {0.5, 0.5}});
        // Whole words are needed here: a substring test for "in" would also fire on "minus".
        if (has_token(t, "in")) p.box(0.15, 0.45, 0.3, 0.55);
        if (has_token(t, "out")) p.box(0.7, 0.45, 0.85, 0.55);
    } else if (has_token(t, "multi")) {
        // The front diamond is first cut at 0.36 and then painted at 0.3, which leaves a gap
        // between it and the one behind. Without the cut the two would merge into one blob.
        diamond(p, 0.38, 0.5, 0.3);
        p.cutting = true;
        diamond(p, 0.62, 0.5, 0.36);
        p.cutting = false;
        diamond(p, 0.62, 0.5, 0.3);
    } else if (outline) {
        p.polyline({{0.5, 0.12}, {0.88, 0.5}, {0.5, 0.88}, {0.12, 0.5}}, w, true);
    } else {
        diamond(p, 0.5, 0.5, 0.4);
    }
    if (has_token(t, "minus")) {
        p.cutting = true;
        p.box(0.3, 0.44, 0.7, 0.56);
        p.cutting = false;
    }
    if (has_token(t, "selected") || has_token(t, "active")) {
        p.cutting = true;
        p.disc(0.5, 0.5, 0.1);
        p.cutting = false;
    }
}

// ---- Marks: what tells node icons of one category apart ----------------------------------------------

enum class Mark {
    // Count has to stay last, because the hash fallback in mark_for uses it as the number of
    // marks, now 24. Adding or reordering marks changes which one such names receive.
    Plus, Minus, Cross, Wave, Dots, Up, Down, Triangle, Diamond, Ring, Half, Bars, Steps, Zigzag, Drop,
    Slope, Grid, Spark, Crescent, Arrow_In, Arrow_Out, Peak, Swirl, Dot, Count
};

// Picks the mark for a name from its words. The order of the table decides, not the order of the
// words: "mask_noise" matches both noise and mask, and gets Wave because the noise entry stands
// earlier. General words such as mask and color therefore stand below the specific ones.
Mark mark_for(const std::vector<std::string>& t, const std::string& name) {
    struct Entry {
        const char* word;
        Mark mark;
    };
    static const Entry table[] = {
        {"denoise", Mark::Dots},     {"sharpen", Mark::Spark},     {"blur", Mark::Dots},        {"noise", Mark::Wave},
        {"oscillator", Mark::Wave},  {"add", Mark::Plus},          {"union", Mark::Plus},       {"combine", Mark::Plus},
        {"combinator", Mark::Plus},  {"subtract", Mark::Minus},    {"exclude", Mark::Minus},    {"constant", Mark::Minus},
        {"multiply", Mark::Cross},   {"intersect", Mark::Half},    {"max", Mark::Up},           {"min", Mark::Down},
        {"normal", Mark::Up},        {"alpha", Mark::Grid},        {"tileable", Mark::Grid},    {"checkboard", Mark::Grid},
        {"adjust", Mark::Bars},      {"levels", Mark::Bars},       {"math", Mark::Bars},        {"height", Mark::Bars},
        {"slice", Mark::Bars},       {"brush", Mark::Dot},         {"point", Mark::Dot},        {"spawner", Mark::Dots},
        {"splatter", Mark::Dots},    {"particle", Mark::Dots},     {"particles", Mark::Dots},   {"cone", Mark::Triangle},
        {"pyramid", Mark::Triangle}, {"delta", Mark::Triangle},    {"crescent", Mark::Crescent}, {"sky", Mark::Crescent},
        {"crest", Mark::Zigzag},     {"ridge", Mark::Zigzag},      {"cracks", Mark::Zigzag},    {"roughness", Mark::Zigzag},
        {"faulting", Mark::Zigzag},  {"adsr", Mark::Zigzag},       {"curvature", Mark::Half},   {"hemisphere", Mark::Half},
        {"occluded", Mark::Half},    {"shadow", Mark::Half},       {"edge", Mark::Diamond},     {"extend", Mark::Arrow_Out},
        {"contract", Mark::Arrow_In}, {"ramp", Mark::Slope},       {"slope", Mark::Slope},      {"erosion", Mark::Drop},
        {"fluvial", Mark::Drop},     {"water", Mark::Drop},        {"wetness", Mark::Drop},     {"sediment", Mark::Dots},
        {"snow", Mark::Spark},       {"terrace", Mark::Steps},     {"craters", Mark::Ring},     {"peaks", Mark::Peak},
        {"heaving", Mark::Peak},     {"base", Mark::Peak},         {"canyon", Mark::Triangle},  {"rock", Mark::Diamond},
        {"crystalizer", Mark::Diamond}, {"cristalize", Mark::Diamond}, {"transform", Mark::Plus}, {"store", Mark::Arrow_In},
        {"recall", Mark::Arrow_Out}, {"import", Mark::Arrow_In},   {"export", Mark::Arrow_Out}, {"capture", Mark::Ring},
        {"mask", Mark::Half},        {"color", Mark::Dots},        {"colorize", Mark::Dots},    {"gradient", Mark::Slope},
        {"mix", Mark::Half},         {"selector", Mark::Ring},     {"warp", Mark::Swirl},       {"force", Mark::Swirl},
        {"vorticles", Mark::Swirl},  {"wind", Mark::Wave},         {"vector", Mark::Up},        {"line", Mark::Minus},
        {"cycle", Mark::Ring},       {"time", Mark::Ring},         {"light", Mark::Spark},      {"lighting", Mark::Spark},
        {"shading", Mark::Half},     {"modifier", Mark::Peak},     {"generate", Mark::Slope},   {"burst", Mark::Spark},
        {"blend", Mark::Half},       {"morph", Mark::Swirl},       {"shape", Mark::Diamond},    {"midi", Mark::Bars},
        {"animation", Mark::Zigzag}, {"random", Mark::Dots},       {"thermal", Mark::Spark},    {"flow", Mark::Wave},
    };
    for (const Entry& e : table)
        if (has_token(t, e.word)) return e.mark;
    // No word matched, so the whole name is hashed. The choice is arbitrary but the same on each
    // run, and the remainder lies between 0 and Count - 1, so Count itself does not come out.
    return Mark(fnv(name) % uint32_t(Mark::Count));
}

// A mark centred on (u, v) within radius r.
void draw_mark(Painter& p, Mark m, double u, double v, double r, double w) {
    // r is a fraction of the side and w a stroke in design units. The filled marks ignore w, so
    // they keep their weight when a caller passes a thinner stroke.
    switch (m) {
    case Mark::Plus: plus(p, u, v, r, w); break;
    case Mark::Minus: p.line(u - r, v, u + r, v, w); break;
    case Mark::Cross: cross(p, u, v, r * 0.8, w); break;
    case Mark::Wave: wave(p, u - r, u + r, v, r * 0.45, w); break;
    case Mark::Dots:
        p.disc(u - r * 0.55, v + r * 0.35, r * 0.28);
        p.disc(u + r * 0.55, v + r * 0.35, r * 0.28);
        p.disc(u, v - r * 0.5, r * 0.28);
        break;
    case Mark::Up: chevron(p, u, v, r * 0.8, 3, w); break;
    case Mark::Down: chevron(p, u, v, r * 0.8, 1, w); break;
    case Mark::Triangle: p.poly({{u, v - r}, {u + r, v + r * 0.8}, {u - r, v + r * 0.8}}); break;
    case Mark::Diamond: diamond(p, u, v, r); break;
    case Mark::Ring: p.ring(u, v, r * 0.75, w); break;
    case Mark::Half:
        p.ring(u, v, r * 0.8, w * 0.8);
        p.poly({{u, v - r * 0.8}, {u + r * 0.8, v - r * 0.8}, {u + r * 0.8, v + r * 0.8}, {u, v + r * 0.8}});
        p.cutting = true;
        p.ring(u, v, r * 0.8 + w * 0.4 + 0.2 * r, 0.4 * r);
        p.cutting = false;
        break;
    // Three bars with a common foot at v + r and rising tops at 0.1 r, -0.5 r and -r from the
    // centre.
    case Mark::Bars:
        p.box(u - r, v + r * 0.1, u - r * 0.45, v + r);
        p.box(u - r * 0.27, v - r * 0.5, u + r * 0.27, v + r);
        p.box(u + r * 0.45, v - r, u + r, v + r);
        break;
    // One polygon: it climbs from the left in treads at v + 0.3 r, v - 0.3 r and v - r, then
    // closes along the right side and the bottom.
    case Mark::Steps:
        p.poly({{u - r, v + r}, {u - r, v + r * 0.3}, {u - r * 0.3, v + r * 0.3}, {u - r * 0.3, v - r * 0.3},
                {u + r * 0.3, v - r * 0.3}, {u + r * 0.3, v - r}, {u + r, v - r}, {u + r, v + r}});
        break;
    case Mark::Zigzag:
        p.polyline({{u - r, v + r * 0.5}, {u - r * 0.5, v - r * 0.5}, {u, v + r * 0.5}, {u + r * 0.5, v - r * 0.5},
                    {u + r, v + r * 0.5}},
                   w);
        break;
    // The triangle's base is hidden in the disc: at v + 0.1 r the disc is about 0.566 r wide on
    // each side of the middle, and the base reaches 0.55 r. The outline then passes from point to
    // bowl without a visible step.
    case Mark::Drop:
        p.disc(u, v + r * 0.3, r * 0.6);
        p.poly({{u, v - r}, {u + r * 0.55, v + r * 0.1}, {u - r * 0.55, v + r * 0.1}});
        break;
    case Mark::Slope: p.poly({{u - r, v + r}, {u + r, v - r}, {u + r, v + r}}); break;
    case Mark::Grid:
        // Fills the cells where i + j is even, top left and bottom right. The frame afterwards
        // marks the extent of the two empty cells.
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                double x0 = u - r + i * r, y0 = v - r + j * r;
                if ((i + j) % 2 == 0) p.box(x0, y0, x0 + r, y0 + r);
            }
        p.box_outline(u - r, v - r, u + r, v + r, 0, w * 0.6);
        break;
    case Mark::Spark:
        // Four lines through the centre, 45 degrees apart, look like eight rays.
        for (int i = 0; i < 4; ++i) {
            double a = i * pi / 4;
            p.line(u - r * std::cos(a), v - r * std::sin(a), u + r * std::cos(a), v + r * std::sin(a), w * 0.8);
        }
        break;
    // A disc with a second, smaller one cut out towards the upper right, so the remaining sickle
    // is thick at the lower left.
    case Mark::Crescent:
        p.disc(u, v, r * 0.85);
        p.cutting = true;
        p.disc(u + r * 0.45, v - r * 0.3, r * 0.7);
        p.cutting = false;
        break;
    // The arrow points to the lower right, and its head has the corner at (u + 0.4 r, v + 0.4 r).
    // Arrow_Out below is the counterpart, heading for the upper right corner of the mark.
    case Mark::Arrow_In:
        p.line(u - r, v - r, u + r * 0.2, v + r * 0.2, w);
        p.polyline({{u + r * 0.4, v - r * 0.5}, {u + r * 0.4, v + r * 0.4}, {u - r * 0.5, v + r * 0.4}}, w);
        break;
    case Mark::Arrow_Out:
        p.line(u - r * 0.6, v + r * 0.6, u + r, v - r, w);
        p.polyline({{u - r * 0.1, v - r}, {u + r, v - r}, {u + r, v + r * 0.1}}, w);
        break;
    case Mark::Peak: p.poly({{u - r, v + r * 0.8}, {u - r * 0.2, v - r * 0.8}, {u + r * 0.2, v}, {u + r * 0.5, v - r * 0.4}, {u + r, v + r * 0.8}}); break;
    case Mark::Swirl: {
        std::vector<Vec> pts;
        // A spiral of 3.2 pi, or 1.6 turns, whose radius grows from 0.15 r to r.
        for (int i = 0; i <= 40; ++i) {
            double t = i / 40.0, a = t * 3.2 * pi, rr = r * (0.15 + 0.85 * t);
            pts.push_back({u + rr * std::cos(a), v + rr * std::sin(a)});
        }
        p.polyline(pts, w * 0.9);
        break;
    }
    case Mark::Dot:
    // Count shares the case of Dot so that the switch names each enumerator; mark_for does not
    // return it.
    case Mark::Count: p.disc(u, v, r * 0.6); break;
    }
}

// ---- Node icons ------------------------------------------------------------------------------------------

enum class Frame { Circle, Square, Hexagon, Diamond, Octagon, Triangle, None };

// Casts a wide net: besides the prefixes, a name with "_small" or "_large" anywhere counts.
// draw_picture therefore lists the interface symbols to be excepted next to its call, and an
// interface name with such a suffix has to be added there or be handled earlier.
bool is_node_icon(const std::string& name) {
    static const char* prefixes[] = {"mask_", "modifier_", "generator_", "filter_", "warp_", "color_", "light",
                                     "sky_", "ground_", "export_", "import_", "planet_", "heightmap_", "menu_icon_"};
    for (const char* pre : prefixes)
        if (starts(name, pre)) return true;
    return has(name, "_node") || has(name, "_small") || has(name, "_large");
}

Frame frame_for(const std::string& name) {
    // The circle test stands first because "heightmap_from_mask" also begins with "heightmap_" and
    // would otherwise get the square of the next test.
    if (starts(name, "mask_") || starts(name, "planet_mask") || starts(name, "menu_icon_mask") || has(name, "heightmap_from_mask"))
        return Frame::Circle;
    if (starts(name, "generator_") || starts(name, "heightmap_") || starts(name, "menu_icon_heightmap") ||
        starts(name, "planet_noise") || starts(name, "planet_transform") || starts(name, "export_heightmap"))
        return Frame::Square;
    if (starts(name, "modifier_") || starts(name, "filter_") || starts(name, "menu_icon_filter")) return Frame::Hexagon;
    if (starts(name, "warp_") || starts(name, "planet_warp") || starts(name, "menu_icon_warp")) return Frame::Diamond;
    // No underscore after "color", so names such as "colorize" get the octagon too.
    if (starts(name, "color") || starts(name, "export_color")) return Frame::Octagon;
    if (starts(name, "light") || starts(name, "shading")) return Frame::Triangle;
    // None tells node_icon to try a drawing of the object itself first.
    return Frame::None;
}

void draw_frame(Painter& p, Frame f, double w) {
    switch (f) {
    case Frame::Circle: p.ring(0.5, 0.5, 0.42, w); break;
    case Frame::Square: p.box_outline(0.1, 0.1, 0.9, 0.9, 0.14, w); break;
    // The half-step rotations set how the figures stand: pi / 6 puts corners of the hexagon at the
    // top and bottom, and pi / 8 gives the octagon flat sides at the top, bottom, left and right.
    case Frame::Hexagon: p.polyline(p.regular(0.5, 0.5, 0.44, 6, pi / 6), w, true); break;
    case Frame::Diamond: p.polyline(p.regular(0.5, 0.5, 0.46, 4, 0), w, true); break;
    case Frame::Octagon: p.polyline(p.regular(0.5, 0.5, 0.44, 8, pi / 8), w, true); break;
    case Frame::Triangle: p.polyline({{0.5, 0.08}, {0.93, 0.86}, {0.07, 0.86}}, w, true); break;
    case Frame::None: break;
    }
}

// Node types that are things rather than operations draw the thing itself.
bool draw_object(Painter& p, const std::vector<std::string>& t, double w) {
    // The first word that matches decides, in the order of this chain. With no match, nothing has
    // been drawn and the function returns false, so the caller can still draw a frame and a mark.
    if (has_token(t, "cube")) {
        p.polyline({{0.5, 0.1}, {0.88, 0.3}, {0.88, 0.72}, {0.5, 0.92}, {0.12, 0.72}, {0.12, 0.3}}, w, true);
        p.polyline({{0.12, 0.3}, {0.5, 0.5}, {0.88, 0.3}}, w);
        p.line(0.5, 0.5, 0.5, 0.92, w);
    } else if (has_token(t, "sphere") || has_token(t, "ellipsoid")) {
        double ry = has_token(t, "ellipsoid") ? 0.3 : 0.4;
        p.ring(0.5, 0.5, 0.4, w);
        std::vector<Vec> eq;
        // Angles from 0 to pi give the lower half of a flat ellipse, the near side of an equator.
        // Its depth is 0.4 * 0.3 = 0.12 for a sphere and 0.09 for an ellipsoid.
        for (int i = 0; i <= 24; ++i) eq.push_back({0.5 + 0.4 * std::cos(i * pi / 24), 0.5 + ry * 0.3 * std::sin(i * pi / 24)});
        p.polyline(eq, w * 0.8);
    } else if (has_token(t, "cylinder") || has_token(t, "tube") || has_token(t, "capsule")) {
        bool capsule = has_token(t, "capsule");
        // The corner radius 0.22 is half the width from 0.28 to 0.72, so the ends are full half
        // circles.
        if (capsule) p.box_outline(0.28, 0.08, 0.72, 0.92, 0.22, w);
        else {
            p.line(0.22, 0.25, 0.22, 0.75, w);
            p.line(0.78, 0.25, 0.78, 0.75, w);
            // A full circle at the top and the lower half of one at the bottom. Their radius of
            // 0.28 about 0.5 meets the side lines at 0.22 and 0.78.
            p.arc(0.5, 0.25, 0.28, 0, 2 * pi, w);
            p.arc(0.5, 0.75, 0.28, 0, pi, w);
        }
        if (has_token(t, "tube")) p.ring(0.5, 0.25, 0.12, w * 0.7);
    } else if (has_token(t, "cone")) {
        p.polyline({{0.5, 0.1}, {0.84, 0.78}}, w);
        p.polyline({{0.5, 0.1}, {0.16, 0.78}}, w);
        // The radius 0.34 makes the base arc end at 0.16 and 0.84, where the two sides come down.
        p.arc(0.5, 0.78, 0.34, 0, pi, w);
    } else if (has_token(t, "torus")) {
        p.ring(0.5, 0.5, 0.36, w * 2.2);
    } else if (has_token(t, "camera") || has_token(t, "renderer") || has_token(t, "scene")) {
        p.box(0.1, 0.3, 0.7, 0.78, 0.06);
        p.poly({{0.72, 0.48}, {0.92, 0.34}, {0.92, 0.74}, {0.72, 0.6}});
        p.cutting = true;
        p.disc(0.4, 0.54, 0.12);
        p.cutting = false;
    } else if (has_token(t, "mesh") || has_token(t, "primitive")) {
        p.polyline({{0.5, 0.08}, {0.9, 0.8}, {0.1, 0.8}}, w, true);
        p.line(0.5, 0.08, 0.5, 0.8, w * 0.8);
        p.disc(0.5, 0.08, 0.07);
        p.disc(0.9, 0.8, 0.07);
        p.disc(0.1, 0.8, 0.07);
    } else if (has_token(t, "sky")) {
        p.disc(0.35, 0.6, 0.2);
        p.disc(0.55, 0.45, 0.25);
        p.disc(0.72, 0.62, 0.18);
        // Fills the gaps under and between the three discs, which gives the cloud its flat bottom.
        p.box(0.35, 0.6, 0.72, 0.8);
    } else if (has_token(t, "ground")) {
        p.box(0.1, 0.6, 0.9, 0.72);
        for (int i = 0; i < 4; ++i) p.line(0.15 + i * 0.2, 0.78, 0.05 + i * 0.2, 0.9, w * 0.8);
    } else {
        return false;
    }
    return true;
}

// Objects are tried only when the name has no category frame, so "mask_sphere" becomes a circle
// with a mark and not a sphere. An object is drawn without a frame; a name with neither falls back
// to the square.
void node_icon(Painter& p, const std::string& name, double w) {
    std::vector<std::string> t = tokens(name);
    Frame f = frame_for(name);
    if (f == Frame::None && draw_object(p, t, w)) return;
    if (f == Frame::None) f = Frame::Square;
    draw_frame(p, f, w);
    // A triangle has less room inside, so the mark shrinks to 0.17 and moves down to 0.6, the mean
    // height of the corners at 0.08, 0.86 and 0.86.
    double r = f == Frame::Triangle ? 0.17 : 0.22;
    double v = f == Frame::Triangle ? 0.6 : 0.5;
    draw_mark(p, mark_for(t, name), 0.5, v, r, w);
}

// A second-layer picture of a node icon: a badge in the lower-right corner, clear of the frame.
void node_badge(Painter& p, const std::string& name, double w) {
    // The disc reaches from 0.55 to 0.99, inside the icon. The mark is cut out of it at half the
    // disc's radius, using the lookup that also picks the base icon's mark.
    std::vector<std::string> t = tokens(name);
    p.disc(0.77, 0.77, 0.22);
    p.cutting = true;
    draw_mark(p, mark_for(t, name), 0.77, 0.77, 0.11, w * 0.7);
    p.cutting = false;
}

// The name of a second-layer picture, or empty: pictures meant as second layers carry a "2" in their name.
bool is_second_layer(const std::string& name) {
    // Empty names must leave here, before back() is called. A plain "2" is a picture of its own,
    // not a layer of another one. The substring tests at the end catch names where a size follows
    // the digit, such as "mask2_large".
    if (name.empty() || name == "2") return false;
    if (name.back() == '2') return true;
    return has(name, "2_large") || has(name, "2_small");
}

}  // namespace

// Draws the picture over whatever the canvas holds, so the caller supplies an empty one. dw and dh
// are the design size the canvas was made with. When adding a name, look for earlier tests that
// already match it: a prefix or substring test higher up wins over an exact one below.
void draw_picture(Canvas& canvas, const std::string& name, double dw, double dh) {
    Painter p(canvas, dw, dh);
    const std::vector<std::string> t = tokens(name);
    // The default stroke, measured on the centred square: 0.09 * 24 = 2.16 for a 24-unit icon,
    // while 12 units would give 1.08 and are raised to 1.15. Branches that call fit_box later keep
    // this width.
    const double w = p.stroke();

    // ---- Exact names first ----
    if (name == "blank") return;
    if (starts(name, "region_handle") || starts(name, "range_handle") || name == "timeline_handle" || name == "scrubber") {
        // The handles may be far from square, so their shapes fill the whole icon and not the
        // centred square.
        p.fit_box();
        bool layer = name.back() == '2';
        if (layer) {
            p.box(0.35, 0.2, 0.65, 0.8, 0.1);
        } else if (has(name, "loop")) {
            p.box(0.1, 0.0, 0.9, 0.7, 0.1);
            p.poly({{0.1, 0.7}, {0.9, 0.7}, {0.5, 1.0}});
        } else if (has(name, "left")) {
            p.poly({{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 0.7}});
        } else if (has(name, "right")) {
            p.poly({{0.0, 0.0}, {1.0, 0.0}, {1.0, 0.7}, {0.0, 1.0}});
        } else {
            p.poly({{0.0, 0.0}, {1.0, 0.0}, {1.0, 0.65}, {0.5, 1.0}, {0.0, 0.65}});
        }
        return;
    }
    if (name == "software_cursor") {
        p.poly({{0.2, 0.05}, {0.2, 0.85}, {0.4, 0.66}, {0.55, 0.95}, {0.68, 0.89}, {0.53, 0.6}, {0.8, 0.6}});
        return;
    }
    if (name == "release_notes_logo" || name == "file_logo_large" || name == "popup_file_warning") {
        // The coloured pictures: a page in blue-grey with a coloured band.
        p.color = {0.86, 0.9, 0.95, 1};
        p.box(0.18, 0.06, 0.82, 0.94, 0.06);
        p.color = name == "popup_file_warning" ? Rgba{0.99, 0.77, 0.27, 1} : Rgba{0.25, 0.55, 0.85, 1};
        // Painted over the top of the page with the same corners. Later shapes cover earlier ones
        // here, so the order page, band, text lines, warning sign has to stay.
        p.box(0.18, 0.06, 0.82, 0.3, 0.06);
        p.color = {0.45, 0.5, 0.56, 1};
        for (int i = 0; i < 3; ++i) p.box(0.28, 0.45 + i * 0.14, 0.72, 0.5 + i * 0.14);
        if (name == "popup_file_warning") {
            p.color = {0.99, 0.77, 0.27, 1};
            p.poly({{0.7, 0.5}, {0.96, 0.94}, {0.44, 0.94}});
            p.color = {0.1, 0.1, 0.1, 1};
            p.box(0.685, 0.63, 0.715, 0.82);
            p.disc(0.7, 0.88, 0.025);
        }
        return;
    }
    // The "popup_" prefix would also take popup_file_warning, which is why the coloured pictures
    // return before this test.
    if (starts(name, "popup_") || name == "alert" || starts(name, "attention") || name == "pin_error" ||
        name == "viewport_attention" || name == "info" || name == "info_small") {
        bool layer = name == "popup_error2";
        if (layer) {
            // The layer of popup_error holds just the cross. The base picture leaves the cross out
            // further down, so the two can be laid over each other.
            cross(p, 0.5, 0.5, 0.16, p.stroke(0.07));
            return;
        }
        if (has(name, "warning") || starts(name, "attention") || name == "viewport_attention") {
            p.poly({{0.5, 0.08}, {0.94, 0.88}, {0.06, 0.88}});
            p.cutting = true;
            p.box(0.46, 0.36, 0.54, 0.64, 0.02);
            p.disc(0.5, 0.75, 0.05);
            p.cutting = false;
        } else {
            p.disc(0.5, 0.5, 0.44);
            // The flag stays on through the whole chain below, so each symbol becomes a hole in
            // the disc. It is put back after the last branch.
            p.cutting = true;
            if (has(name, "success")) check(p, 0.5, 0.52, 0.22, p.stroke(0.08));
            else if (starts(name, "info")) {
                p.box(0.44, 0.42, 0.56, 0.74, 0.02);
                p.disc(0.5, 0.29, 0.065);
            } else if (has(name, "error")) {
                // popup_error stays a plain disc because popup_error2 supplies its cross; other
                // error names get the cross cut in.
                if (name != "popup_error") cross(p, 0.5, 0.5, 0.17, p.stroke(0.1));
            } else {
                p.box(0.44, 0.22, 0.56, 0.6, 0.02);
                p.disc(0.5, 0.74, 0.07);
            }
            p.cutting = false;
        }
        return;
    }
    if (starts(name, "empty_") || name == "no_search_results" || name == "poor_robot") {
        // The empty-state pictures: large line drawings.
        const double lw = p.stroke(0.025);
        if (is_second_layer(name)) {
            p.disc(0.75, 0.28, 0.08);
            return;
        }
        if (name == "no_search_results") {
            magnifier(p, lw);
            // Sits at the centre of the lens that magnifier draws.
            cross(p, 0.42, 0.42, 0.1, lw);
        } else if (name == "poor_robot") {
            p.box_outline(0.22, 0.3, 0.78, 0.78, 0.08, lw);
            p.line(0.5, 0.3, 0.5, 0.16, lw);
            p.disc(0.5, 0.14, 0.04);
            p.ring(0.38, 0.48, 0.06, lw);
            p.ring(0.62, 0.48, 0.06, lw);
            // The sweep from 1.15 pi to 1.85 pi covers the upper part of a circle, so its ends
            // hang lower than its middle and the mouth turns down.
            p.arc(0.5, 0.7, 0.1, pi * 1.15, pi * 1.85, lw);
        } else if (name == "empty_random") {
            // Spreads the three cards over the whole width. Their centres are at 0.28, 0.5 and
            // 0.72, and the dots grow from 0.015 to 0.035.
            p.fit_box();
            for (int i = 0; i < 3; ++i) {
                double u = 0.28 + i * 0.22;
                p.box_outline(u - 0.07, 0.25, u + 0.07, 0.75, 0.03, lw);
                p.disc(u, 0.5, 0.015 + 0.01 * i);
            }
        } else if (name == "empty_keyframes") {
            p.line(0.1, 0.5, 0.9, 0.5, lw);
            for (int i = 0; i < 3; ++i) p.polyline({{0.25 + i * 0.25, 0.4}, {0.35 + i * 0.25, 0.5}, {0.25 + i * 0.25, 0.6}, {0.15 + i * 0.25, 0.5}}, lw, true);
        } else if (name == "empty_favorites") {
            star(p, 0.5, 0.52, 0.36, false, lw);
        } else if (name == "empty_export_view" || name == "empty_capture_view") {
            // A picture frame with a range of peaks; the capture view adds the sun.
            p.box_outline(0.12, 0.22, 0.88, 0.78, 0.04, lw);
            p.polyline({{0.2, 0.7}, {0.36, 0.48}, {0.46, 0.6}, {0.62, 0.36}, {0.8, 0.7}}, lw);
            if (name == "empty_capture_view") p.ring(0.3, 0.34, 0.05, lw);
        } else {
            p.box_outline(0.15, 0.15, 0.85, 0.85, 0.05, lw);
            for (int i = 0; i < 3; ++i) p.line(0.28, 0.35 + i * 0.15, 0.72 - i * 0.1, 0.35 + i * 0.15, lw);
        }
        return;
    }
    if (starts(name, "logo")) {
        // The program's mark: a peak over a horizon.
        p.ring(0.5, 0.5, 0.44, p.stroke(0.07));
        mountain(p, 0.72, 0.28);
        // The bar begins at 0.72, the same height as the foot of the mountain, so the two join
        // without a gap.
        p.box(0.16, 0.72, 0.84, 0.78);
        if (has(name, "halloween")) p.disc(0.74, 0.26, 0.08);
        if (has(name, "christmas")) star(p, 0.5, 0.18, 0.1, true, w);
        return;
    }
    if (starts(name, "tutorial")) {
        p.box_outline(0.1, 0.18, 0.9, 0.82, 0.08, w);
        triangle(p, 0.52, 0.5, 0.16, 0);
        return;
    }

    // ---- Outside services: neutral symbols, no logos ----
    if (has_token(t, "facebook") || has_token(t, "twitter") || has_token(t, "linkedin") || has_token(t, "discord") ||
        has_token(t, "forums") || has_token(t, "community") || name == "home_quick_help_chat" || name == "users") {
        // This family comes before the node icons because a name ending in "_small" or "_large"
        // would otherwise be taken for a node.
        if (has_token(t, "twitter")) {  // a speech bubble
            p.box(0.1, 0.14, 0.9, 0.7, 0.16);
            // The tail starts at 0.66, inside the bubble that ends at 0.7, so no seam shows
            // between them.
            p.poly({{0.25, 0.66}, {0.25, 0.9}, {0.48, 0.66}});
        } else if (has_token(t, "facebook") || name == "users") {  // people
            p.disc(0.38, 0.34, 0.16);
            p.poly({{0.1, 0.9}, {0.16, 0.6}, {0.6, 0.6}, {0.66, 0.9}});
            p.disc(0.7, 0.4, 0.12);
            p.poly({{0.62, 0.56}, {0.86, 0.56}, {0.92, 0.84}, {0.7, 0.84}});
        } else if (has_token(t, "linkedin")) {  // a card with a person
            p.box_outline(0.1, 0.18, 0.9, 0.82, 0.08, w);
            p.disc(0.35, 0.43, 0.1);
            p.box(0.22, 0.57, 0.48, 0.7, 0.04);
            p.box(0.58, 0.38, 0.8, 0.46);
            p.box(0.58, 0.54, 0.8, 0.62);
        } else {  // chat bubbles
            p.box(0.06, 0.12, 0.66, 0.56, 0.14);
            p.poly({{0.16, 0.52}, {0.16, 0.7}, {0.34, 0.52}});
            p.box_outline(0.4, 0.4, 0.94, 0.82, 0.14, w);
        }
        return;
    }
    if (has_token(t, "youtube") || name == "home_screen_play" || name == "home_screen_play_layer2") {
        // The second layer holds the triangle alone. Base names with "_play" get a plain plate
        // further down, and other names get the triangle cut into the plate instead.
        if (is_second_layer(name)) {
            triangle(p, 0.53, 0.5, 0.16, 0);
            return;
        }
        p.box(0.06, 0.18, 0.94, 0.82, 0.2);
        if (!has(name, "_play")) {
            p.cutting = true;
            triangle(p, 0.53, 0.5, 0.16, 0);
            p.cutting = false;
        }
        return;
    }

    // ---- Node icons and their second layers ----
    const bool layer = is_second_layer(name);
    // is_node_icon accepts many interface names as well, and this list sends those on to the
    // families below. "folder_small", for example, matches through its suffix, is excepted here
    // and reaches the folder test. A new interface symbol with a node-like name needs its own
    // exception.
    if (is_node_icon(name) && !starts(name, "light_dir") && !starts(name, "light_spot_target") && !has(name, "viewport") &&
        !starts(name, "file_") && !starts(name, "folder") && !starts(name, "disk") && !starts(name, "system_disk") &&
        !starts(name, "color_picker") && name != "color" && !starts(name, "export_all") && !starts(name, "import_small") &&
        !starts(name, "export_small") && !starts(name, "export_large") && !starts(name, "import_large") &&
        !starts(name, "close") && !starts(name, "external_link")) {
        if (layer) node_badge(p, name, w);
        else node_icon(p, name, w);
        return;
    }

    // ---- Families of interface symbols ----
    if (has(name, "viewport") && (starts(name, "light") )) {
        // Light gizmos of the viewport: a sun, a bulb, a spot cone.
        if (layer) {
            // Eight rays from radius 0.3 to 0.44, meant to lie around the disc of the base
            // picture, whose radius is 0.2, or 0.3 for ambient lights.
            for (int i = 0; i < 8; ++i) {
                double a = i * pi / 4;
                p.line(0.5 + 0.3 * std::cos(a), 0.5 + 0.3 * std::sin(a), 0.5 + 0.44 * std::cos(a), 0.5 + 0.44 * std::sin(a), w * 0.8);
            }
            return;
        }
        // Comes before the spot test, since the name of a spot light's target contains "spot" as
        // well.
        if (has(name, "target")) {
            p.ring(0.5, 0.5, 0.34, p.stroke(0.2));
            return;
        }
        if (has(name, "spot")) {
            p.poly({{0.4, 0.1}, {0.6, 0.1}, {0.86, 0.86}, {0.14, 0.86}});
            if (has(name, "mirror")) {
                p.cutting = true;
                p.box(0.45, 0.3, 0.55, 0.7);
                p.cutting = false;
            }
        } else if (has(name, "dir")) {
            p.disc(0.5, 0.5, 0.22);
            for (int i = 0; i < 3; ++i) p.line(0.2 + i * 0.3, 0.78, 0.1 + i * 0.3, 0.95, w);
        } else {
            p.disc(0.5, 0.5, has(name, "ambient") ? 0.3 : 0.2);
        }
        return;
    }
    if (starts(name, "keyframe") || name == "keyframed" || name == "animation_curve_point") {
        // This name also begins with "keyframe", so it has to be picked out before the general
        // case.
        if (name == "keyframed") {
            diamond(p, 0.5, 0.5, 0.32);
            p.ring(0.5, 0.5, 0.44, p.stroke(0.06));
        } else if (name == "animation_curve_point") {
            p.disc(0.5, 0.5, 0.35);
        } else {
            keyframe(p, t, w);
        }
        return;
    }
    if (starts(name, "ease") || starts(name, "key_to")) {
        // Picks the curve number for curve_glyph: "key_to_linear" gives 3, and a name with none of
        // the three words gets the S curve, 0.
        int kind = has(name, "ease_in") ? 1 : has(name, "ease_out") ? 2 : has(name, "linear") ? 3 : 0;
        if (layer) {
            // The two dots lie exactly on the end points of curve_glyph, so the layer fits over
            // each of the curves.
            p.disc(0.12, 0.88, 0.09);
            p.disc(0.88, 0.12, 0.09);
        } else {
            curve_glyph(p, kind, w);
        }
        return;
    }
    if (starts(name, "curve_") || starts(name, "ramp_")) {
        bool smooth = has(name, "smooth");
        if (has(name, "flip")) {
            p.line(0.5, 0.1, 0.5, 0.9, w * 0.7);
            if (has(name, "horizontal")) {
                triangle(p, 0.25, 0.5, 0.18, 2);
                triangle(p, 0.75, 0.5, 0.18, 0);
            } else {
                p.line(0.1, 0.5, 0.9, 0.5, w * 0.7);
                triangle(p, 0.5, 0.25, 0.18, 3);
            }
        } else if (has(name, "align")) {
            p.line(0.1, has(name, "up") ? 0.15 : 0.85, 0.9, has(name, "up") ? 0.15 : 0.85, w);
            chevron(p, 0.5, 0.5, 0.22, has(name, "up") ? 3 : 1, w);
        } else if (starts(name, "ramp_all")) {
            p.box_outline(0.12, 0.12, 0.88, 0.88, 0.1, w);
            if (has(name, "on")) p.box(0.3, 0.3, 0.7, 0.7, 0.05);
        } else {
            std::vector<Vec> pts;
            // Samples a height from 0 to 1 over x and flips it into the picture, from 0.88 at the
            // bottom to 0.12 at the top. The smooth forms replace straight lines by squares or a
            // cosine: at x = 0.5 "grow_right" gives 0.5 straight and 0.25 smooth. Names without a
            // match rise in a straight line.
            for (int i = 0; i <= 24; ++i) {
                double x = i / 24.0, y;
                if (has(name, "grow_left")) y = smooth ? (1 - x) * (1 - x) : 1 - x;
                else if (has(name, "grow_right")) y = smooth ? x * x : x;
                else if (has(name, "middle_down")) y = smooth ? 0.5 + 0.5 * std::cos(x * 2 * pi) : std::abs(2 * x - 1);
                else if (has(name, "middle_up")) y = smooth ? 0.5 - 0.5 * std::cos(x * 2 * pi) : 1 - std::abs(2 * x - 1);
                else if (name == "ramp_down") y = 1 - x;
                else if (name == "ramp_down_up") y = std::abs(2 * x - 1);
                else if (name == "ramp_up_down") y = 1 - std::abs(2 * x - 1);
                else y = x;
                pts.push_back({0.1 + 0.8 * x, 0.88 - 0.76 * y});
            }
            p.polyline(pts, w);
        }
        return;
    }
    if (starts(name, "loop_mode")) {
        // "play" is a whole word in such names, so this family must come before the general play
        // test further down, which would draw a plain triangle.
        if (has(name, "play_once")) {
            p.line(0.12, 0.5, 0.78, 0.5, w);
            p.line(0.88, 0.25, 0.88, 0.75, w);
        } else if (has(name, "ping_pong")) {
            p.line(0.2, 0.5, 0.8, 0.5, w);
            triangle(p, 0.15, 0.5, 0.16, 2);
            triangle(p, 0.85, 0.5, 0.16, 0);
        } else if (has(name, "offset")) {
            p.polyline({{0.1, 0.85}, {0.4, 0.55}, {0.4, 0.75}, {0.9, 0.2}}, w);
        } else if (has(name, "continue")) {
            p.polyline({{0.1, 0.8}, {0.5, 0.5}, {0.9, 0.2}}, w);
            p.disc(0.5, 0.5, 0.1);
        } else {
            // The sweep leaves a gap at the upper right, between 1.8 pi and 2.1 pi, and the arrow
            // head sits there.
            p.arc(0.5, 0.5, 0.32, pi * 0.1, pi * 1.8, w);
            triangle(p, 0.82, 0.38, 0.14, 1);
        }
        return;
    }
    if (starts(name, "settings_")) {
        gear(p);
        return;
    }
    if (name == "search" || name == "btn_field_search" || name == "home_search" || name == "zoom" || name == "default_zoom") {
        magnifier(p, w);
        if (name == "zoom") plus(p, 0.42, 0.42, 0.12, w * 0.8);
        return;
    }
    if (has_token(t, "visibility") || name == "timeline_visible" || name == "timeline_hidden" || starts(name, "camera_view")) {
        // "visibility" does not contain "visible", so a name built on it needs "_on" to get the
        // open eye. "timeline_visible" is open and "timeline_hidden" is struck through.
        eye(p, has(name, "_on") || has(name, "visible"), w);
        return;
    }
    if (starts(name, "folder") || name == "open_finder" || name == "home_my_projects" || name == "computer" || name == "nav_tab_files") {
        folder(p, w, has(name, "not_editable"));
        return;
    }
    if (starts(name, "file") || name == "notes" || name == "home_screen_name" || name == "export_all" || name == "card_date") {
        if (layer) {
            // Fills the folded corner that file draws as an outline; the two share the same three
            // points.
            p.poly({{0.6, 0.08}, {0.6, 0.28}, {0.8, 0.28}});
            return;
        }
        file(p, w);
        if (name == "export_all") chevron(p, 0.5, 0.6, 0.14, 1, w);
        return;
    }
    if (starts(name, "disk") || starts(name, "system_disk")) {
        if (layer) {
            // Two lines of text that fit inside the lower label box of disk, which spans 0.25 to
            // 0.75 and 0.58 to 0.88.
            p.box(0.3, 0.62, 0.7, 0.68);
            p.box(0.3, 0.74, 0.7, 0.8);
            return;
        }
        disk(p, w);
        if (starts(name, "system")) p.disc(0.78, 0.22, 0.06);
        return;
    }
    if (name == "home" || name == "nav_tab_home") {
        house(p, w);
        return;
    }
    if (starts(name, "star") || name == "favorites" || name == "home_screen_favorites") {
        // The centre is lower than 0.5 because a star reaches less far down than up: it spans from
        // 0.54 - 0.44 = 0.10 to 0.54 + 0.44 * cos(36 degrees), about 0.90. Other names beginning
        // with "star" get the outline.
        star(p, 0.5, 0.54, 0.44, name == "star_filled" || name == "star" || name == "favorites" || name == "home_screen_favorites", w);
        return;
    }
    if (name == "maximize") {
        p.box_outline(0.15, 0.15, 0.85, 0.85, 0.04, w);
        return;
    }
    if (name == "minimize") {
        p.line(0.15, 0.75, 0.85, 0.75, w);
        return;
    }
    if (name == "restore") {
        // The front window is a full outline; the one behind shows just its top and right edges,
        // so no lines cross.
        p.box_outline(0.12, 0.32, 0.68, 0.88, 0.04, w);
        p.polyline({{0.32, 0.12}, {0.88, 0.12}, {0.88, 0.68}}, w);
        return;
    }
    if (starts(name, "close") || name == "lil_cross" || name == "delete_comment" || name == "home_screen_delete" || name == "delete" ||
        name == "home_screen_cut") {
        cross(p, 0.5, 0.5, 0.3, w);
        return;
    }
    if (starts(name, "check") || name == "btn_field_check" || name == "home_screen_check") {
        if (starts(name, "checkbox")) {
            // The checked box is solid with the tick cut out of it. The other checkbox names get
            // the empty outline.
            if (name == "checkbox_true") {
                p.box(0.08, 0.08, 0.92, 0.92, 0.14);
                p.cutting = true;
                check(p, 0.5, 0.5, 0.26, w);
                p.cutting = false;
            } else {
                p.box_outline(0.1, 0.1, 0.9, 0.9, 0.14, w);
            }
        } else {
            check(p, 0.5, 0.5, 0.32, w);
        }
        return;
    }
    // Matching the word anywhere in the name works here because the node icons, where "add" names
    // an operation, have returned already.
    if (has_token(t, "add") || has_token(t, "plus") || name == "add_to_node" || name == "add_button" || name == "add_static") {
        plus(p, 0.5, 0.5, 0.34, w);
        if (name == "add_button") p.ring(0.5, 0.5, 0.45, w * 0.7);
        return;
    }
    if (has_token(t, "minus") || name == "subtract") {
        p.line(0.16, 0.5, 0.84, 0.5, w);
        return;
    }
    if (starts(name, "align_")) {
        // Uses the direction numbers of chevron; a name without bottom, left or top counts as
        // right. The line is then drawn at that edge and the chevron points towards it.
        int d = has(name, "bottom") ? 1 : has(name, "left") ? 2 : has(name, "top") ? 3 : 0;
        if (d == 1 || d == 3) p.line(0.1, d == 1 ? 0.88 : 0.12, 0.9, d == 1 ? 0.88 : 0.12, w);
        else p.line(d == 2 ? 0.12 : 0.88, 0.1, d == 2 ? 0.12 : 0.88, 0.9, w);
        chevron(p, 0.5, 0.5, 0.22, d, w);
        return;
    }
    if (starts(name, "fitview") || name == "fit_selection" || name == "fit_curves" || name == "center_view" ||
        name == "center_view_selection" || name == "enter_fullscreen" || name == "exit_fullscreen" || name == "expand_cell" ||
        name == "minimize_cell") {
        const double a = 0.12, b = 0.34;
        bool in = name == "exit_fullscreen" || name == "minimize_cell";
        for (int i = 0; i < 4; ++i) {
            // i counts the corners: the lowest bit picks left or right, the next one top or
            // bottom, and sx and sy point inwards. For i = 3 the corner is (0.88, 0.88) and the
            // arms run to 0.66.
            double x = i % 2 ? 1 - a : a, y = i / 2 ? 1 - a : a;
            double sx = i % 2 ? -1 : 1, sy = i / 2 ? -1 : 1;
            // For leaving a larger view the elbow moves inwards by 0.22 on both axes, so the same
            // two arm ends form a bracket that faces the centre instead of the corner.
            if (in) p.polyline({{x + sx * (b - a), y}, {x + sx * (b - a), y + sy * (b - a)}, {x, y + sy * (b - a)}}, w);
            else p.polyline({{x + sx * (b - a), y}, {x, y}, {x, y + sy * (b - a)}}, w);
        }
        if (has(name, "horizontally")) p.line(0.3, 0.5, 0.7, 0.5, w);
        else if (has(name, "vertically")) p.line(0.5, 0.3, 0.5, 0.7, w);
        else if (has(name, "center") || has(name, "selection")) p.disc(0.5, 0.5, 0.1);
        return;
    }
    if (has_token(t, "play") || name == "sync_sim" || name == "sync_sim_active") {
        triangle(p, 0.54, 0.5, 0.34, 0);
        return;
    }
    if (has_token(t, "pause")) {
        p.box(0.22, 0.15, 0.42, 0.85, 0.03);
        p.box(0.58, 0.15, 0.78, 0.85, 0.03);
        return;
    }
    if (starts(name, "timeline_") || name == "back_to_start" || name == "go_to_end" || name == "reset_timeline" || starts(name, "step_") ||
        starts(name, "move_") || name == "loop_timeline" || name == "loop_timeline_active" || starts(name, "follow_playhead")) {
        if (has(name, "enabled") || has(name, "disabled")) {
            p.box_outline(0.1, 0.25, 0.9, 0.75, 0.25, w);
            // A toggle switch: the knob is at the left when disabled and at the right when
            // enabled.
            p.disc(has(name, "disabled") ? 0.33 : 0.67, 0.5, 0.15);
        } else if (has(name, "start") || has(name, "prev")) {
            p.box(0.15, 0.18, 0.28, 0.82);
            triangle(p, 0.58, 0.5, 0.3, 2);
        } else if (has(name, "end") || has(name, "next")) {
            p.box(0.72, 0.18, 0.85, 0.82);
            triangle(p, 0.42, 0.5, 0.3, 0);
        } else if (has(name, "backward") || has(name, "back") || has(name, "left")) {
            triangle(p, 0.35, 0.5, 0.24, 2);
            triangle(p, 0.7, 0.5, 0.24, 2);
        } else if (has(name, "forward") || has(name, "right") || has(name, "skip")) {
            triangle(p, 0.3, 0.5, 0.24, 0);
            triangle(p, 0.65, 0.5, 0.24, 0);
        } else if (has(name, "loop")) {
            p.arc(0.5, 0.5, 0.3, pi * 0.2, pi * 1.9, w);
            triangle(p, 0.78, 0.34, 0.13, 1);
        } else if (has(name, "reset")) {
            // The sweep runs through the top, right and bottom and leaves a gap at the left, where
            // the upward arrow head sits.
            p.arc(0.5, 0.5, 0.3, pi * 1.2, pi * 2.9, w);
            triangle(p, 0.24, 0.4, 0.13, 3);
        } else if (has(name, "follow")) {
            p.line(0.5, 0.1, 0.5, 0.9, w);
            p.poly({{0.3, 0.1}, {0.7, 0.1}, {0.5, 0.35}});
        } else {
            p.line(0.5, 0.1, 0.5, 0.9, w);
        }
        return;
    }
    if (starts(name, "arrow") || starts(name, "scroll_") || name == "back" || name == "home_arrow" || starts(name, "sort_arrow") ||
        name == "home_drop" || name == "btn_field_drop" || name == "more") {
        // Substrings pick the direction: left or back gives 2, up or ascending 3, down, descending
        // or drop 1, and the rest point right. The earlier test wins if a name holds several of
        // these.
        int d = has(name, "left") || name == "back" ? 2 : has(name, "up") || has(name, "ascending") ? 3
              : has(name, "down") || has(name, "descending") || has(name, "drop") ? 1 : 0;
        if (name == "more") {
            for (int i = 0; i < 3; ++i) p.disc(0.2 + i * 0.3, 0.5, 0.09);
        } else if (starts(name, "sort_arrow")) {
            triangle(p, 0.5, 0.5, 0.34, d);
        } else {
            chevron(p, 0.5, 0.5, 0.28, d, w);
        }
        return;
    }
    if (has_token(t, "pin") || name == "3Dpin" || starts(name, "selected_dot") || name == "circle") {
        // The specific pins come first and a plain filled dot serves the remaining names.
        // pin_error does not get this far, as the alert family takes it above.
        if (name == "circle") p.ring(0.5, 0.5, 0.38, w);
        else if (name == "pin_active") p.disc(0.5, 0.5, 0.45);
        else if (has(name, "3D")) {
            p.disc(0.5, 0.5, 0.45);
            p.cutting = true;
            p.disc(0.5, 0.5, 0.18);
            p.cutting = false;
        } else if (name == "pin_combined") {
            p.disc(0.35, 0.5, 0.28);
            p.ring(0.65, 0.5, 0.28, w);
        } else if (name == "pin_planet") {
            p.ring(0.5, 0.5, 0.34, w);
            p.line(0.08, 0.62, 0.92, 0.38, w * 0.8);
        } else if (name == "pin_terrain") {
            mountain(p, 0.85, 0.2);
        } else {
            p.disc(0.5, 0.5, 0.42);
        }
        return;
    }
    if (has_token(t, "random") || name == "randomize" || name == "param_random" || name == "value_random") {
        p.box_outline(0.12, 0.12, 0.88, 0.88, 0.14, w);
        p.disc(0.33, 0.33, 0.08);
        p.disc(0.67, 0.67, 0.08);
        p.disc(0.5, 0.5, 0.08);
        // Unlike most layers in this function, this one repeats the whole die and adds a dot at
        // its corner.
        if (layer) p.disc(0.85, 0.15, 0.1);
        return;
    }
    if (name == "reset" || name == "value_reset" || name == "param_update" || name == "rotate" || name == "viewport_rotate" ||
        name == "rotate_tool") {
        p.arc(0.5, 0.5, 0.32, pi * 1.2, pi * 2.85, w);
        triangle(p, 0.24, 0.38, 0.14, 3);
        return;
    }
    if (name == "free_move" || name == "move_tool" || name == "viewport_move" || name == "section_drag") {
        if (name == "section_drag") {
            // Three rows of two dots, a grip to drag by.
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 2; ++j) p.disc(0.35 + j * 0.3, 0.2 + i * 0.3, 0.08);
            return;
        }
        plus(p, 0.5, 0.5, 0.36, w * 0.8);
        // d is both the direction number for triangle and the number of quarter turns, so each
        // arrow head sits at the end of its arm and points away from the centre.
        for (int d = 0; d < 4; ++d) {
            double a = d * pi / 2;
            triangle(p, 0.5 + 0.36 * std::cos(a), 0.5 + 0.36 * std::sin(a), 0.12, d);
        }
        return;
    }
    if (name == "viewport_scale" || name == "crop_tool" || name == "camera_crop") {
        // Two L shapes that overlap at two corners, as crop marks do.
        p.polyline({{0.25, 0.05}, {0.25, 0.75}, {0.95, 0.75}}, w);
        p.polyline({{0.05, 0.25}, {0.75, 0.25}, {0.75, 0.95}}, w);
        return;
    }
    if (name == "crosshair") {
        p.ring(0.5, 0.5, 0.3, w);
        // Each line runs from the edge of the icon across the ring, whose radius is 0.3, and stops
        // 0.2 short of the centre so the middle stays open.
        p.line(0.5, 0.0, 0.5, 0.3, w);
        p.line(0.5, 0.7, 0.5, 1.0, w);
        p.line(0.0, 0.5, 0.3, 0.5, w);
        p.line(0.7, 0.5, 1.0, 0.5, w);
        return;
    }
    if (name == "color_picker" || name == "color") {
        // The exact name "color" is excepted from the node icons above, so it arrives here and
        // becomes a plain dot.
        if (name == "color") {
            p.disc(0.5, 0.5, 0.4);
            return;
        }
        p.line(0.2, 0.8, 0.62, 0.38, w * 1.4);
        p.disc(0.72, 0.28, 0.18);
        return;
    }
    if (starts(name, "gradient_handle")) {
        if (has(name, "border")) p.polyline({{0.5, 0.08}, {0.9, 0.45}, {0.9, 0.92}, {0.1, 0.92}, {0.1, 0.45}}, w, true);
        else p.poly({{0.5, 0.08}, {0.9, 0.45}, {0.9, 0.92}, {0.1, 0.92}, {0.1, 0.45}});
        return;
    }
    if (starts(name, "profiler_")) {
        p.box_outline(0.2, 0.2, 0.8, 0.8, 0.06, w);
        // Three pins on the top edge and three on the bottom, at 0.35, 0.5 and 0.65, make the
        // square read as a chip.
        for (int i = 0; i < 3; ++i) {
            p.line(0.35 + i * 0.15, 0.05, 0.35 + i * 0.15, 0.2, w * 0.7);
            p.line(0.35 + i * 0.15, 0.8, 0.35 + i * 0.15, 0.95, w * 0.7);
        }
        if (has(name, "gpu")) p.box(0.38, 0.38, 0.62, 0.62);
        return;
    }
    if (starts(name, "minimap") || starts(name, "graph_tree") || name == "node_graph" || starts(name, "node_o") ||
        starts(name, "select_") || name == "links_enabled" || name == "links_disabled" || name == "timecontrol") {
        // One box on the left and two on the right, joined by links. Disabled and off names leave
        // out the links, and the words upstream, downstream and multiple fill a box to show which
        // end is meant.
        p.box_outline(0.06, 0.3, 0.38, 0.62, 0.06, w * 0.8);
        p.box_outline(0.62, 0.1, 0.94, 0.42, 0.06, w * 0.8);
        p.box_outline(0.62, 0.58, 0.94, 0.9, 0.06, w * 0.8);
        if (!has(name, "disabled") && name != "node_off") {
            p.line(0.38, 0.46, 0.62, 0.26, w * 0.7);
            p.line(0.38, 0.46, 0.62, 0.74, w * 0.7);
        }
        if (has(name, "upstream")) p.box(0.06, 0.3, 0.38, 0.62, 0.06);
        if (has(name, "downstream") || has(name, "multiple")) p.box(0.62, 0.58, 0.94, 0.9, 0.06);
        return;
    }
    if (starts(name, "home_screen_thumbnails") || name == "gallery_switcher" || name == "home_screen_all" || name == "presets" ||
        name == "nav_tab_presets" || name == "home_presets") {
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) p.box(0.1 + i * 0.44, 0.1 + j * 0.44, 0.46 + i * 0.44, 0.46 + j * 0.44, 0.06);
        return;
    }
    if (name == "home_screen_list" || name == "list_switcher" || name == "graph_tree") {
        for (int i = 0; i < 3; ++i) p.box(0.1, 0.18 + i * 0.26, 0.9, 0.3 + i * 0.26, 0.03);
        return;
    }
    if (starts(name, "card_time") || name == "home_screen_recent" || name == "recent" || name == "home_screen_last_viewed" ||
        name == "home_screen_date_created" || name == "timecontrol") {
        p.ring(0.5, 0.5, 0.4, w);
        p.polyline({{0.5, 0.25}, {0.5, 0.5}, {0.7, 0.6}}, w);
        return;
    }
    if (name == "viewport_settings" || name == "viewport_settings_active" || name == "viewport_view_menu" ||
        name == "viewport_camera_menu" || name == "bounds_override") {
        for (int i = 0; i < 3; ++i) {
            p.line(0.12, 0.22 + i * 0.28, 0.88, 0.22 + i * 0.28, w * 0.8);
            // i % 2 puts the knobs at 0.3, 0.7 and 0.3, so the three lines read as sliders.
            p.disc(0.3 + (i % 2) * 0.4, 0.22 + i * 0.28, 0.1);
        }
        return;
    }
    if (name == "autokey_on" || name == "autokey_off") {
        p.ring(0.5, 0.5, 0.4, w);
        if (name == "autokey_on") p.disc(0.5, 0.5, 0.24);
        return;
    }
    if (name == "external_link_small" || name == "home_external_link" || name == "btn_field_eternal_link") {
        p.polyline({{0.45, 0.15}, {0.15, 0.15}, {0.15, 0.85}, {0.85, 0.85}, {0.85, 0.55}}, w);
        p.line(0.45, 0.55, 0.88, 0.12, w);
        p.polyline({{0.58, 0.12}, {0.88, 0.12}, {0.88, 0.42}}, w);
        return;
    }
    if (name == "filter_outline" || name == "filter_solid") {
        // One set of points serves both forms, so the solid and the outlined funnel have the same
        // shape. The spout ends at a slant, from 0.88 on the right to 0.78 on the left.
        std::vector<Vec> funnel = {{0.1, 0.15}, {0.9, 0.15}, {0.58, 0.52}, {0.58, 0.88}, {0.42, 0.78}, {0.42, 0.52}};
        if (name == "filter_solid") p.poly(funnel);
        else p.polyline(funnel, w, true);
        return;
    }
    if (name == "curves_mode" || name == "curves_mode_active" || name == "animation_curve_mode" || name == "animation_curve_mode_active") {
        curve_glyph(p, 0, w);
        return;
    }
    if (starts(name, "edit_comment") || starts(name, "home_screen_rename")) {
        p.line(0.2, 0.8, 0.75, 0.25, w * 1.4);
        p.poly({{0.1, 0.9}, {0.14, 0.72}, {0.28, 0.86}});
        return;
    }
    if (name == "home_tutorials" || name == "nav_tab_learn") {
        p.poly({{0.5, 0.2}, {0.95, 0.4}, {0.5, 0.6}, {0.05, 0.4}});
        p.polyline({{0.25, 0.5}, {0.25, 0.75}, {0.75, 0.75}, {0.75, 0.5}}, w);
        return;
    }
    if (starts(name, "home_screen_") || name == "card_date" || name == "info") {
        // Home-screen categories: memory sizes as chips, effects as a spark, others by hash.
        if (has(name, "gb")) {
            p.box_outline(0.15, 0.2, 0.85, 0.8, 0.06, w);
            p.box(0.3, 0.35, 0.7, 0.65);
        } else {
            draw_mark(p, mark_for(t, name), 0.5, 0.5, 0.36, w);
        }
        return;
    }

    // Anything else: a neutral mark chosen from its words.
    draw_mark(p, mark_for(t, name), 0.5, 0.5, 0.34, w);
}

void draw_placeholder(Canvas& canvas) {
    // Expects a canvas with a design of 12 x 12 units. The painter does not read the size from the
    // canvas, and the stroke of 1.4 below is in these units.
    Painter p(canvas, 12, 12);
    p.fit_box();
    p.box(0, 0, 1, 1);
    p.cutting = true;
    // The hook of a question mark: from the left (pi) over the top to 63 degrees past the
    // right-hand side (2.35 pi). It ends near (0.58, 0.51), just beside the stem that starts at
    // (0.5, 0.53). The cutting flag is left on because the painter ends with this function.
    p.arc(0.5, 0.36, 0.17, pi, 2.35 * pi, 1.4);
    p.line(0.5, 0.53, 0.5, 0.64, 1.4);
    p.disc(0.5, 0.82, 0.07);
}

void draw_shadow(Canvas& canvas) {
    // These are pixels, while the position handed to the function below is in design units. The
    // ramp spans the canvas exactly when one unit is one pixel.
    const double w = canvas.width(), h = canvas.height();
    // Smooth in both directions: the product of two smoothsteps reaches 200 / 255 at the far corner.
    canvas.fill_alpha(
        [&](Vec p) {
            double x = std::clamp(p.x / w, 0.0, 1.0), y = std::clamp(p.y / h, 0.0, 1.0);
            auto smooth = [](double t) { return t * t * (3 - 2 * t); };
            // Alpha is 0 along the left and top edges and grows to 200 / 255, about 0.78, at the
            // bottom right. In the middle each factor is 0.5, which gives about 0.196. fill_alpha
            // overwrites the canvas, so anything drawn before is lost.
            return smooth(x) * smooth(y) * (200.0 / 255.0);
        },
        {0, 0, 0, 1});
}

}  // namespace icon_set
