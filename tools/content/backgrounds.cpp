// Backgrounds. Sizes follow how the scenes view them, so that one texel lands on about one
// screen pixel: the parade shows 0.7 x 0.525 of its backgrounds over 320 x 200 pixels (512 x 384
// texels), the cage, text wall and figure-with-text scenes 0.5 x 0.4 (640 x 512).
//
// The parade's backgrounds are pictures of one value each pixel, shown through a smooth ramp:
// the variant adds a grain of 0..31 to the background's index before the table lookup, and on
// a ramp that only moves the colour a little along it. The variant's picture keeps its indices
// at or below 224 so that index + grain stays on the ramp (the ramp's last 31 entries carry it
// on). The cage and text backgrounds are mixed at 0.4 under bright wires and text, so they are
// bright and saturated.
#include <algorithm>
#include <cmath>

#include "gen.h"

namespace ct {

namespace {

constexpr int kParadeW = 512, kParadeH = 384;
constexpr int kWideW = 640, kWideH = 512;
constexpr int kGrainRoom = 31;  // largest grain the parade's variant adds to an index

// Sunburst: eighteen rays turning out of a light centre, for the parade's first part. The scene
// turns it slowly.
IndexedImage sunburst() {
  static const Gradient ramp{{{0.0, rgb8(10, 8, 50)},
                              {0.3, rgb8(30, 40, 140)},
                              {0.6, rgb8(50, 120, 220)},
                              {0.85, rgb8(140, 210, 255)},
                              {1.0, rgb8(235, 250, 255)}}};
  FloatMap f = render_float(kParadeW, kParadeH, 3, [](double x, double y) {
    double u = (x - kParadeW * 0.5) / 256.0, v = (y - kParadeH * 0.5) / 256.0;
    double r = dm::sqrt(u * u + v * v);
    double a = dm::atan2(v, u);
    double ray = dm::sin(a * 18.0 + r * 1.8) > 0 ? 1.0 : 0.0;
    double base = 0.78 - 0.5 * dm::smoothstep(0.0, 1.2, r);
    double glow = 0.22 * dm::exp(-r * r * 18.0);
    return base + glow + 0.16 * ray - 0.08;
  });
  return ramp_picture(f, ramp, 255);
}

// Lollipop spiral in magenta and gold, for the parade's variant.
IndexedImage candy_spiral() {
  static const Gradient ramp{{{0.0, rgb8(40, 0, 40)},
                              {0.3, rgb8(150, 20, 110)},
                              {0.55, rgb8(230, 70, 100)},
                              {0.8, rgb8(255, 160, 60)},
                              {1.0, rgb8(255, 225, 120)},
                              {1.14, rgb8(255, 245, 190)}}};
  constexpr int last = 255 - kGrainRoom;
  FloatMap f = render_float(kParadeW, kParadeH, 2, [](double x, double y) {
    double u = (x - kParadeW * 0.5) / 256.0, v = (y - kParadeH * 0.5) / 256.0;
    double r = dm::sqrt(u * u + v * v);
    double a = dm::atan2(v, u);
    double stripe = 0.5 + 0.5 * dm::sin(a * 5.0 + r * 9.0);
    stripe = stripe * stripe * (3.0 - 2.0 * stripe);
    return (0.22 + 0.7 * stripe) * (1.0 - 0.35 * dm::smoothstep(0.2, 1.3, r)) + 0.06;
  });
  return ramp_picture(f, ramp, last);
}

// Hexagonal tiles in shifting hues, each bevelled (light toward the upper left), with dark
// seams: the cage swirls and pulses it, the text wall turns it.
IndexedImage hex_tiles() {
  constexpr double R = 30.0;  // centre to corner, pixels
  static const Gradient hue{{{0.0, rgb8(255, 60, 120)},
                             {0.2, rgb8(255, 150, 40)},
                             {0.4, rgb8(200, 230, 40)},
                             {0.6, rgb8(40, 220, 180)},
                             {0.8, rgb8(60, 120, 255)},
                             {1.0, rgb8(255, 60, 120)}}};
  RgbImage img = render_rgb(kWideW, kWideH, 2, [](double x, double y) {
    // Axial coordinates of a flat-topped hexagon grid, rounded to the nearest cell.
    double px = x - kWideW * 0.5, py = y - kWideH * 0.5;
    double q = (2.0 / 3.0 * px) / R, r = (-1.0 / 3.0 * px + dm::sqrt(3.0) / 3.0 * py) / R;
    double s = -q - r;
    double rq = dm::floor(q + 0.5), rr = dm::floor(r + 0.5), rs = dm::floor(s + 0.5);
    double dq = std::abs(rq - q), dr = std::abs(rr - r), ds = std::abs(rs - s);
    if (dq > dr && dq > ds) rq = -rr - rs;
    else if (dr > ds) rr = -rq - rs;
    double cx = R * 1.5 * rq, cy = R * dm::sqrt(3.0) * (rr + rq * 0.5);
    // Distance to the cell's edge (flat-topped hexagon of inner radius R * sqrt(3) / 2).
    double lx = std::abs(px - cx), ly = std::abs(py - cy);
    double inner = R * dm::sqrt(3.0) * 0.5;
    double edge = inner - std::max(ly, lx * 0.8660254037844386 + ly * 0.5);
    double cell_r = dm::sqrt(cx * cx + cy * cy) / 330.0;
    double t = dm::fract(0.5 + dm::atan2(cy, cx) / dm::kTwoPi + cell_r * 0.35);
    Col base = hue.at(t);
    base = lerp(base, Col{1, 1, 1}, 0.25 * dm::exp(-cell_r * cell_r * 6.0));
    // Bevel: the band near the edge is lit on the upper-left side and shaded on the other.
    double bevel = 1.0 - dm::smoothstep(0.0, 6.0, edge);
    double side = ((px - cx) * -0.6 + (py - cy) * -0.8) / inner;
    Col c = base * (0.82 + 0.18 * (1.0 - bevel));
    if (side > 0) c = lerp(c, screen(c, Col{0.6, 0.6, 0.6}), bevel * dm::clamp01(side * 1.6));
    else c = lerp(c, c * 0.45, bevel * dm::clamp01(-side * 1.6));
    double seam = dm::smoothstep(0.8, 2.0, edge);
    return lerp(rgb8(12, 6, 26), c, seam);
  });
  return palettise(img, 0.0);
}

// Checkerboard in teal and violet with a light centre: the figure-with-text scene turns it and
// swirls it hard, which bends the squares into a whirlpool.
IndexedImage checkers() {
  constexpr double S = 40.0;
  RgbImage img = render_rgb(kWideW, kWideH, 3, [](double x, double y) {
    double px = x - kWideW * 0.5, py = y - kWideH * 0.5;
    int cx = int(dm::floor(px / S)), cy = int(dm::floor(py / S));
    bool odd = ((cx + cy) & 1) != 0;
    double r = dm::sqrt(px * px + py * py) / 360.0;
    double light = 1.0 - 0.55 * dm::smoothstep(0.0, 1.1, r);
    Col a = lerp(rgb8(40, 230, 210), rgb8(30, 120, 230), dm::smoothstep(0.0, 1.0, r));
    Col b = lerp(rgb8(190, 70, 255), rgb8(120, 30, 170), dm::smoothstep(0.0, 1.0, r));
    Col c = (odd ? a : b) * light;
    // A soft sheen across each square.
    double fx = dm::fract(px / S), fy = dm::fract(py / S);
    double sheen = 0.12 * (1.0 - (fx + fy) * 0.5);
    return clamp01(c + Col{sheen, sheen, sheen});
  });
  return palettise(img, 0.0);
}

}  // namespace

IndexedImage make_background(int which) {
  switch (which) {
    case 2: return sunburst();
    case 3: return candy_spiral();
    case 4: return hex_tiles();
    default: return checkers();
  }
}

}  // namespace ct
