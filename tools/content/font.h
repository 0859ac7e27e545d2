// A bold stroke font drawn in code: every glyph is a few polylines on a 4 x 6 unit grid (cap
// height 6, baseline at y = 6, y down), stroked with round ends. Upper case, digits and a few
// marks; lower-case letters are drawn as capitals.
#pragma once

#include <string>
#include <vector>

#include "raster.h"

namespace ct {

struct Stroke {
  Vec2 a, b;  // pixels
  double r;   // half thickness, pixels
};

struct TextStyle {
  double unit = 3.0;     // pixels per grid unit (cap height = 6 units)
  double weight = 0.75;  // half thickness of a stroke, in units
  double spacing = 1.6;  // gap between glyphs, in units (besides the strokes' thickness)
  double slant = 0.0;    // horizontal shift per unit of height above the baseline (italic)
  double stretch = 1.0;  // horizontal scale of the glyphs' shapes (not of the strokes)
};

// Width in pixels of `text` set in `style`, from the left edge of the first stroke to the right
// edge of the last.
double text_width(const std::string& text, const TextStyle& style);
// Strokes of `text` with the left edge of its first glyph's ink at x and its baseline at y.
std::vector<Stroke> layout_text(const std::string& text, double x, double baseline,
                                const TextStyle& style);
// Same, centred horizontally on cx.
std::vector<Stroke> layout_text_centred(const std::string& text, double cx, double baseline,
                                        const TextStyle& style);
// True when every character of `text` has a glyph (space included).
bool font_has_glyphs(const std::string& text);

// Draws strokes into a coverage map, each pixel keeping the highest coverage x level.
void draw_strokes(FloatMap& m, const std::vector<Stroke>& strokes, double level);
// Signed distance (pixels) from p to the union of the strokes.
double strokes_distance(const std::vector<Stroke>& strokes, Vec2 p);

}  // namespace ct
