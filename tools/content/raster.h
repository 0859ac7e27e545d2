// Small raster toolkit of the content generator: colours, RGB pictures, 2D vectors, signed
// distances of simple shapes, and antialiased coverage of strokes and discs. Colours are doubles
// in 0..1 until a picture is turned into palette indices.
#pragma once

#include <functional>
#include <vector>

#include "detmath.h"

namespace ct {

struct Col {
  double r = 0, g = 0, b = 0;
};
inline Col operator+(Col a, Col b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Col operator-(Col a, Col b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
inline Col operator*(Col a, double k) { return {a.r * k, a.g * k, a.b * k}; }
inline Col operator*(Col a, Col b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
inline Col lerp(Col a, Col b, double t) { return a + (b - a) * t; }
inline Col clamp01(Col c) { return {dm::clamp01(c.r), dm::clamp01(c.g), dm::clamp01(c.b)}; }
// From 8-bit components.
inline Col rgb8(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }
// Screen blend: brightens, never passes 1.
inline Col screen(Col a, Col b) {
  return {1 - (1 - a.r) * (1 - b.r), 1 - (1 - a.g) * (1 - b.g), 1 - (1 - a.b) * (1 - b.b)};
}
double luma(Col c);

// A colour gradient through stops at positions 0..1 (ascending), smooth between them.
struct Gradient {
  std::vector<std::pair<double, Col>> stops;
  Col at(double t) const;
};

struct RgbImage {
  int w = 0, h = 0;
  std::vector<Col> px;
  RgbImage() = default;
  RgbImage(int width, int height, Col fill = {}) : w(width), h(height), px(size_t(width) * height, fill) {}
  Col& at(int x, int y) { return px[size_t(y) * w + x]; }
  const Col& at(int x, int y) const { return px[size_t(y) * w + x]; }
};

// A greyscale float map (coverage, height, level) of w x h values.
struct FloatMap {
  int w = 0, h = 0;
  std::vector<double> v;
  FloatMap() = default;
  FloatMap(int width, int height, double fill = 0) : w(width), h(height), v(size_t(width) * height, fill) {}
  double& at(int x, int y) { return v[size_t(y) * w + x]; }
  double at(int x, int y) const { return v[size_t(y) * w + x]; }
};

struct Vec2 {
  double x = 0, y = 0;
};
inline Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 operator*(Vec2 a, double k) { return {a.x * k, a.y * k}; }
inline double dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
inline double length(Vec2 a) { return dm::sqrt(a.x * a.x + a.y * a.y); }
inline Vec2 rotate(Vec2 p, double angle) {
  double c = dm::cos(angle), s = dm::sin(angle);
  return {p.x * c - p.y * s, p.x * s + p.y * c};
}

struct Vec3 {
  double x = 0, y = 0, z = 0;
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(Vec3 a) { return dm::sqrt(dot(a, a)); }
inline Vec3 normalize(Vec3 a) {
  double l = length(a);
  return l > 0 ? a * (1.0 / l) : a;
}

// ---------------------------------------------------------------------------------------------
// Signed distances, negative inside, in the units of p.
double sd_circle(Vec2 p, Vec2 c, double r);
// Ellipse with radii (rx, ry) turned by `angle`; an approximation that is exact on the axes and
// good enough for outlines a few pixels wide.
double sd_ellipse(Vec2 p, Vec2 c, double rx, double ry, double angle = 0);
// Box with half sizes (hx, hy), corners rounded by `round`, turned by `angle` about c.
double sd_box(Vec2 p, Vec2 c, double hx, double hy, double round = 0, double angle = 0);
// Capsule: the segment a-b thickened by r (r may vary linearly from ra at a to rb at b).
double sd_capsule(Vec2 p, Vec2 a, Vec2 b, double ra, double rb);
inline double sd_capsule(Vec2 p, Vec2 a, Vec2 b, double r) { return sd_capsule(p, a, b, r, r); }
// Closed polygon (any simple polygon), exact distance.
double sd_polygon(Vec2 p, const std::vector<Vec2>& pts);
// Distance from p to the segment a-b.
double dist_segment(Vec2 p, Vec2 a, Vec2 b);
// Smooth union of two distances with blend radius k.
double smin(double a, double b, double k);

// ---------------------------------------------------------------------------------------------
// Layered cartoon drawing. Each layer is a shape (signed distance in pixels) painted over the
// ones before it, filled by `fill` and given an inner outline of `outline` pixels. Pixels are
// supersampled ss x ss; the result keeps the colour of the covered samples and the coverage.
struct Layer {
  std::function<double(Vec2)> sdf;
  std::function<Col(Vec2)> fill;
  double outline = 0;
  Col outline_col;
  // Conservative bounds (pixels) outside which the shape is known to be empty.
  double x0 = -1e9, y0 = -1e9, x1 = 1e9, y1 = 1e9;
};

struct CoverImage {
  RgbImage col;     // mean colour of the covered samples
  FloatMap cover;   // fraction of samples covered, 0..1
};

CoverImage render_layers(int w, int h, int ss, const std::vector<Layer>& layers);

// An RGB picture whose pixels average ss x ss samples of f(x, y), x and y in pixels.
RgbImage render_rgb(int w, int h, int ss, const std::function<Col(double, double)>& f);
// A float map whose pixels average ss x ss samples of f(x, y).
FloatMap render_float(int w, int h, int ss, const std::function<double(double, double)>& f);

// ---------------------------------------------------------------------------------------------
// Antialiased coverage drawing into a FloatMap (value = max of old and new coverage x level).
// Coverage of a pixel by a shape with signed distance d (pixels) at its centre: clamp(0.5 - d).
void draw_capsule(FloatMap& m, Vec2 a, Vec2 b, double ra, double rb, double level);
void draw_disc(FloatMap& m, Vec2 c, double r, double level);

}  // namespace ct
