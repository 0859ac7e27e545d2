// The title logo and its background.
//
// The logo scene mixes the two through an overlay table: logo index 0 shows the background
// alone; indices 1..15 show the background faded r/16 of the way toward the entry's colour;
// indices from 16 on add the entry's colour to the background. So the logo's palette says:
//   1..9    a soft violet glow at rising opacity (the outer halo),
//   10      half way from the glow to the outline colour,
//   11..15  a dark outline at rising opacity (the rim hugging the letters),
//   16..111 the letters' body, added to the background: a chrome gradient in 32 steps from top
//           to bottom, each in 3 brightnesses for the antialiased letter edge,
//   112..   white. No pixel uses them, but the overlay table mixes every entry with every
//           background colour before it keeps 256 colours: white plus anything is white, one
//           colour, which leaves the table's colours to the background and the body.
// The background is moderately dark and rich in hue so that the added body reads as light.
#include "content.h"
#include "font.h"
#include "gen.h"

namespace ct {

namespace {

constexpr int kLogoW = 512, kLogoH = 128;
constexpr int kBodySteps = 32;     // chrome gradient steps
constexpr int kBodyShades = 3;     // edge brightnesses per step
constexpr double kShade[kBodyShades] = {0.6, 0.8, 1.0};
constexpr int kGlowTop = 9;        // glow entries 1..9, outline 11..15

const Col kGlow = rgb8(200, 120, 255);
const Col kOutline = rgb8(14, 6, 34);

// Chrome gradient of the letter body, v = 0 at the top of the capitals, 1 at the baseline.
Col body_colour(double v) {
  static const Gradient g{{{0.0, rgb8(190, 235, 255)},
                           {0.30, rgb8(90, 150, 230)},
                           {0.47, rgb8(30, 50, 150)},
                           {0.50, rgb8(230, 230, 255)},
                           {0.55, rgb8(150, 40, 120)},
                           {0.80, rgb8(230, 100, 60)},
                           {1.0, rgb8(250, 210, 90)}}};
  return g.at(v);
}

Palette logo_palette() {
  Palette p;
  p.set(0, Col{});
  for (int r = 1; r <= 15; ++r) {
    Col c = r <= kGlowTop ? kGlow : (r == kGlowTop + 1 ? lerp(kGlow, kOutline, 0.5) : kOutline);
    p.set(r, c);
  }
  for (int s = 0; s < kBodySteps; ++s)
    for (int k = 0; k < kBodyShades; ++k)
      p.set(16 + s * kBodyShades + k, body_colour((s + 0.5) / kBodySteps) * kShade[k]);
  for (int i = 16 + kBodySteps * kBodyShades; i < 256; ++i) p.set(i, Col{1, 1, 1});
  return p;
}

}  // namespace

IndexedImage make_logo() {
  IndexedImage img(kLogoW, kLogoH);
  img.pal = logo_palette();
  TextStyle st;
  // Cap height 60 pixels; with the strokes' thickness the ink spans 81 rows, which leaves 23
  // above and below for the outline and the halo to fade out before the picture ends.
  st.unit = 10.0;
  st.weight = 1.05;
  st.spacing = 1.4;
  st.slant = 0.13;
  st.stretch = 1.5;  // an extended face fills the banner
  const double baseline = 94.5, cap_top = baseline - 6.0 * st.unit;
  std::string title = "TAVIK";
  double w = text_width(title, st) + st.slant * 6.0 * st.unit;
  std::vector<Stroke> strokes = layout_text(title, (kLogoW - w) * 0.5, baseline, st);
  constexpr int ss = 4;
  for (int y = 0; y < kLogoH; ++y) {
    for (int x = 0; x < kLogoW; ++x) {
      int inside = 0;
      for (int sy = 0; sy < ss; ++sy)
        for (int sx = 0; sx < ss; ++sx)
          inside += strokes_distance(strokes, Vec2{x + (sx + 0.5) / ss, y + (sy + 0.5) / ss}) < 0;
      double cover = double(inside) / (ss * ss);
      uint8_t idx = 0;
      if (cover >= 0.5) {
        double v = dm::clamp01((y + 0.5 - cap_top) / (baseline - cap_top));
        int step = std::min(kBodySteps - 1, int(v * kBodySteps));
        int shade = std::min(kBodyShades - 1, int((cover - 0.5) * 2.0 * kBodyShades));
        idx = uint8_t(16 + step * kBodyShades + shade);
      } else {
        double d = std::max(0.0, strokes_distance(strokes, Vec2{x + 0.5, y + 0.5}));
        if (cover > 0 || d < 2.5) {
          idx = 15;  // the outline right at the letters
        } else if (d < 5.0) {
          idx = uint8_t(dm::iround(dm::mix(15.0, kGlowTop + 1.0, (d - 2.5) / 2.5)));
        } else {
          // Halo: opacity 9/16 at the outline, halving every 3.5 pixels.
          double a = kGlowTop * dm::exp(-(d - 5.0) * 0.198);
          idx = uint8_t(std::max(0, std::min(kGlowTop, dm::iround(a))));
        }
      }
      img.at(x, y) = idx;
    }
  }
  return img;
}

// Background: rings around the centre, bent by slow noise and crossed by a few waves, coloured
// through a looping gradient of rich hues; 400 x 250 so that the scene's 0.8 x 0.8 view maps
// about one texel to a pixel. The scene's pulse ripples the rings outward.
IndexedImage make_logo_background() {
  constexpr int W = 400, H = 250;
  IndexedImage img(W, H);
  static const Gradient loop{{{0.0, rgb8(70, 20, 150)},
                              {0.17, rgb8(200, 40, 170)},
                              {0.33, rgb8(230, 110, 60)},
                              {0.5, rgb8(200, 190, 40)},
                              {0.67, rgb8(40, 180, 150)},
                              {0.83, rgb8(30, 90, 210)},
                              {1.0, rgb8(70, 20, 150)}}};
  for (int i = 0; i < 256; ++i) {
    double t = i / 256.0;
    // Darker between the hue stops, so that the rings read as ridges.
    Col c = loop.at(t) * (0.62 + 0.18 * dm::cos(t * dm::kTwoPi * 6.0));
    img.pal.set(i, c);
  }
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      double u = (x - W * 0.5) / 125.0, v = (y - H * 0.5) / 125.0;
      double bend = dm::fbm3(u * 0.9, v * 0.9, 0.5, 3, 0.5, 7u);
      double r = dm::sqrt(u * u + v * v);
      double a = dm::atan2(v, u);
      double f = r * 0.9 + 0.35 * bend + 0.06 * dm::sin(a * 5.0 + r * 4.0) +
                 0.04 * dm::sin(u * 7.0 - v * 5.0);
      double t = dm::fract(f);
      img.at(x, y) = uint8_t(std::min(255, int(t * 256.0)));
    }
  }
  return img;
}

}  // namespace ct
