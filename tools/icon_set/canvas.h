#pragma once
// A small anti-aliased coverage rasteriser for the icon generator. Every shape is a signed distance
// (negative inside) measured in design units, the icon's pixels at UI scale 1; the canvas scales it to
// its own pixels and turns it into coverage with a one-pixel ramp centred on the edge, so edges come out
// smooth at any scale. Paint is premultiplied RGBA in floats; `paint` composites a colour over what is
// there, `erase` cuts coverage out of it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace icon_set {

struct Vec {
    double x = 0, y = 0;
};
inline Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
inline Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
inline Vec operator*(Vec a, double s) { return {a.x * s, a.y * s}; }
inline double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
inline double length(Vec a) { return std::sqrt(dot(a, a)); }

struct Rgba {
    double r = 1, g = 1, b = 1, a = 1;
};
inline constexpr Rgba white{1, 1, 1, 1};

// Distance from p to the segment a-b.
inline double segment_distance(Vec p, Vec a, Vec b) {
    Vec ab = b - a, ap = p - a;
    double len2 = dot(ab, ab);
    double t = len2 > 0 ? std::clamp(dot(ap, ab) / len2, 0.0, 1.0) : 0.0;
    return length(ap - ab * t);
}

// Signed distance to a closed polygon (even-odd inside).
inline double polygon_distance(Vec p, const std::vector<Vec>& pts) {
    double d = 1e9;
    bool inside = false;
    const size_t n = pts.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        Vec a = pts[j], b = pts[i];
        d = std::min(d, segment_distance(p, a, b));
        if ((b.y > p.y) != (a.y > p.y) && p.x < (a.x - b.x) * (p.y - b.y) / (a.y - b.y) + b.x) inside = !inside;
    }
    return inside ? -d : d;
}

// Signed distance to a rectangle [x0, x1] x [y0, y1] with rounded corners of radius r.
inline double round_box_distance(Vec p, double x0, double y0, double x1, double y1, double r) {
    double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    double hx = (x1 - x0) / 2 - r, hy = (y1 - y0) / 2 - r;
    double qx = std::abs(p.x - cx) - hx, qy = std::abs(p.y - cy) - hy;
    double outside = length({std::max(qx, 0.0), std::max(qy, 0.0)});
    return outside + std::min(std::max(qx, qy), 0.0) - r;
}

struct Bounds {
    double x0, y0, x1, y1;  // design units
};

class Canvas {
public:
    // A canvas of w x h pixels showing a design of dw x dh units.
    Canvas(int w, int h, double dw, double dh) : w_(w), h_(h), sx_(w / dw), sy_(h / dh), px_(size_t(w) * h * 4, 0.0) {}

    int width() const { return w_; }
    int height() const { return h_; }
    // Design units per pixel, averaged over both axes (distances are converted with it).
    double pixel() const { return 2.0 / (sx_ + sy_); }

    // Coverage of a shape given by its signed distance, within the bounds (design units), painted with c.
    void paint(const std::function<double(Vec)>& sdf, Bounds b, Rgba c) { apply(sdf, b, c, false); }
    void erase(const std::function<double(Vec)>& sdf, Bounds b) { apply(sdf, b, {}, true); }

    // 8-bit RGBA, straight alpha.
    std::vector<uint8_t> rgba8() const {
        std::vector<uint8_t> out(size_t(w_) * h_ * 4);
        for (size_t i = 0; i < size_t(w_) * h_; ++i) {
            double a = std::clamp(px_[i * 4 + 3], 0.0, 1.0);
            for (int k = 0; k < 3; ++k) {
                double v = a > 0 ? px_[i * 4 + k] / a : 0.0;
                out[i * 4 + k] = uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
            }
            out[i * 4 + 3] = uint8_t(std::lround(a * 255.0));
            if (out[i * 4 + 3] == 0) out[i * 4] = out[i * 4 + 1] = out[i * 4 + 2] = 0;
        }
        return out;
    }

    // Alpha straight from a function of the design position (for soft gradients such as the shadow).
    void fill_alpha(const std::function<double(Vec)>& alpha, Rgba c) {
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x) {
                double a = std::clamp(alpha({(x + 0.5) / sx_, (y + 0.5) / sy_}), 0.0, 1.0) * c.a;
                double* p = &px_[(size_t(y) * w_ + x) * 4];
                p[0] = c.r * a;
                p[1] = c.g * a;
                p[2] = c.b * a;
                p[3] = a;
            }
    }

private:
    void apply(const std::function<double(Vec)>& sdf, Bounds b, Rgba c, bool erase) {
        const double pix = pixel();
        int x0 = std::max(0, int(std::floor(b.x0 * sx_)) - 2), x1 = std::min(w_, int(std::ceil(b.x1 * sx_)) + 2);
        int y0 = std::max(0, int(std::floor(b.y0 * sy_)) - 2), y1 = std::min(h_, int(std::ceil(b.y1 * sy_)) + 2);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                Vec p{(x + 0.5) / sx_, (y + 0.5) / sy_};
                double cov = std::clamp(0.5 - sdf(p) / pix, 0.0, 1.0);
                if (cov <= 0) continue;
                double* d = &px_[(size_t(y) * w_ + x) * 4];
                if (erase) {
                    for (int k = 0; k < 4; ++k) d[k] *= 1.0 - cov;
                } else {
                    double a = cov * c.a;
                    d[0] = c.r * a + d[0] * (1 - a);
                    d[1] = c.g * a + d[1] * (1 - a);
                    d[2] = c.b * a + d[2] * (1 - a);
                    d[3] = a + d[3] * (1 - a);
                }
            }
    }

    int w_, h_;
    double sx_, sy_;
    std::vector<double> px_;
};

}  // namespace icon_set
