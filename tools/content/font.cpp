/*
 * Turns a table of glyph outline strings into polylines once, then sets text by moving a pen
 * across the glyphs and emitting round-ended stroke segments in pixel coordinates. glyphs() builds
 * a static map keyed by upper-case character on first use and adds a blank space glyph.
 * text_width, layout_text and font_has_glyphs all look glyphs up through upper(). text_width and
 * layout_text advance by the same amount per glyph, so centring through text_width matches the
 * laid-out ink. The resulting strokes can be drawn as capsules or queried as a signed distance
 * field.
 */
#include "font.h"

#include <algorithm>
#include <map>

namespace ct {

namespace {

// Glyph outlines: polylines separated by '|', points "x,y" separated by spaces, on a grid 0..w
// wide and 0..6 high (y down, baseline at 6). A polyline of one point is a dot.
struct GlyphDef {
  char c;
  // Advance width in grid units. Marks such as '.' have 0, so their width comes only from the
  // stroke thickness, 2 * weight.
  double w;
  const char* lines;
};

// Parsed into the map on the first call of glyphs(); a character listed twice would keep only its
// later entry.
constexpr GlyphDef kGlyphs[] = {
    {'A', 4, "0,6 0,1.6 1.5,0 2.5,0 4,1.6 4,6|0,3.6 4,3.6"},
    {'B', 4, "0,3 0,0 2.8,0 3.8,0.9 3.8,2.1 2.9,3 0,3 0,6 3,6 4,5 4,4 3,3"},
    {'C', 4, "4,1 3,0 1,0 0,1 0,5 1,6 3,6 4,5"},
    {'D', 4, "0,0 0,6 2.4,6 4,4.4 4,1.6 2.4,0 0,0"},
    {'E', 4, "4,0 0,0 0,6 4,6|0,3 3,3"},
    {'F', 4, "4,0 0,0 0,6|0,3 3,3"},
    {'G', 4, "4,1 3,0 1,0 0,1 0,5 1,6 3,6 4,5 4,3.3 2.2,3.3"},
    {'H', 4, "0,0 0,6|4,0 4,6|0,3 4,3"},
    {'I', 2, "1,0 1,6|0,0 2,0|0,6 2,6"},
    {'J', 4, "4,0 4,5 3,6 1,6 0,5"},
    {'K', 4, "0,0 0,6|3.8,0 0,3.6|1.5,2.4 4,6"},
    {'L', 4, "0,0 0,6 4,6"},
    {'M', 5, "0,6 0,0 2.5,3.2 5,0 5,6"},
    {'N', 4, "0,6 0,0 4,6 4,0"},
    {'O', 4, "1,0 3,0 4,1 4,5 3,6 1,6 0,5 0,1 1,0"},
    {'P', 4, "0,6 0,0 3,0 4,1 4,2 3,3 0,3"},
    {'Q', 4, "1,0 3,0 4,1 4,5 3,6 1,6 0,5 0,1 1,0|2.6,4.6 4.2,6.2"},
    {'R', 4, "0,6 0,0 3,0 4,1 4,2 3,3 0,3|2,3 4,6"},
    {'S', 4, "4,1 3,0 1,0 0,1 0,2 1,3 3,3 4,4 4,5 3,6 1,6 0,5"},
    {'T', 4, "0,0 4,0|2,0 2,6"},
    {'U', 4, "0,0 0,5 1,6 3,6 4,5 4,0"},
    {'V', 4, "0,0 2,6 4,0"},
    {'W', 5, "0,0 1.2,6 2.5,2.2 3.8,6 5,0"},
    {'X', 4, "0,0 4,6|4,0 0,6"},
    {'Y', 4, "0,0 2,3 4,0|2,3 2,6"},
    {'Z', 4, "0,0 4,0 0,6 4,6"},
    {'0', 4, "1,0 3,0 4,1 4,5 3,6 1,6 0,5 0,1 1,0|1.4,3.9 2.6,2.1"},
    {'1', 3, "0,1.2 1.8,0 1.8,6|0,6 3,6"},
    {'2', 4, "0,1 1,0 3,0 4,1 4,2.2 0,6 4,6"},
    {'3', 4, "0,1 1,0 3,0 4,1 4,2 3,3 1.6,3|3,3 4,4 4,5 3,6 1,6 0,5"},
    {'4', 4, "3,6 3,0 0,4.2 4,4.2"},
    {'5', 4, "4,0 0,0 0,2.8 3,2.8 4,3.8 4,5 3,6 0,6"},
    {'6', 4, "3.6,0 1,0 0,1 0,5 1,6 3,6 4,5 4,4 3,3 0,3"},
    {'7', 4, "0,0 4,0 1.4,6"},
    {'8', 4, "1,3 0,2 0,1 1,0 3,0 4,1 4,2 3,3 1,3 0,4 0,5 1,6 3,6 4,5 4,4 3,3"},
    {'9', 4, "4,3 1,3 0,2 0,1 1,0 3,0 4,1 4,5 3,6 0.4,6"},
    {'.', 0, "0,6"},
    {',', 0.6, "0.6,5.7 0,7.2"},
    {'!', 0, "0,0 0,3.8|0,6"},
    {'?', 4, "0,1 1,0 3,0 4,1 4,2 2,3.3 2,4|2,6"},
    {'\'', 0, "0,0 0,1.6"},
    {'-', 3, "0,3.3 3,3.3"},
    {'+', 4, "0,3.3 4,3.3|2,1.3 2,5.3"},
    {'=', 4, "0,2.3 4,2.3|0,4.3 4,4.3"},
    {':', 0, "0,2|0,6"},
    {'/', 3, "0,6.4 3,-0.4"},
    {'(', 1.6, "1.6,-0.4 0.3,1.4 0.3,4.6 1.6,6.4"},
    {')', 1.6, "0,-0.4 1.3,1.4 1.3,4.6 0,6.4"},
    {'*', 4, "2,0.8 2,5.2|0.2,1.9 3.8,4.1|0.2,4.1 3.8,1.9"},
    {'<', 4, "2,6 0.4,3.8 0,2.6 0,1.2 1,0.2 2,1.2 3,0.2 4,1.2 4,2.6 3.6,3.8 2,6"},  // a heart
};

// Reads a decimal number such as "-0.4" (no locale involved); advances s past it.
double read_number(const char*& s) {
  // Example: "-0.4" sets neg, reads no integer digits, then adds 4 * 0.1 after the point and
  // returns -0.4; s is left on the next space, comma or '|'.
  bool neg = *s == '-';
  if (neg) ++s;
  double v = 0;
  while (*s >= '0' && *s <= '9') v = v * 10 + (*s++ - '0');
  if (*s == '.') {
    ++s;
    double scale = 0.1;
    while (*s >= '0' && *s <= '9') {
      v += (*s++ - '0') * scale;
      scale *= 0.1;
    }
  }
  return neg ? -v : v;
}

struct Glyph {
  double w = 0;
  std::vector<std::vector<Vec2>> lines;
};

const std::map<char, Glyph>& glyphs() {
  static const std::map<char, Glyph> table = [] {
    std::map<char, Glyph> t;
    for (const GlyphDef& d : kGlyphs) {
      Glyph g;
      g.w = d.w;
      std::vector<Vec2> line;
      const char* s = d.lines;
      while (*s) {
        if (*s == '|') {
          g.lines.push_back(line);
          line.clear();
          ++s;
          continue;
        }
        if (*s == ' ') {
          ++s;
          continue;
        }
        double x = read_number(s);
        // The comma is skipped only if present, so a point is read as two numbers in sequence.
        if (*s == ',') ++s;
        double y = read_number(s);
        line.push_back({x, y});
      }
      // The last polyline has no closing '|', so it is pushed here.
      if (!line.empty()) g.lines.push_back(line);
      t[d.c] = g;
    }
    Glyph space;
    // 2.2 is also the width text_width and layout_text give any character missing from the table.
    space.w = 2.2;
    t[' '] = space;
    return t;
  }();
  return table;
}

// Only ASCII a..z are mapped; every other character, punctuation included, is looked up as it is.
char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

}  // namespace

bool font_has_glyphs(const std::string& text) {
  for (char c : text)
    if (!glyphs().count(upper(c))) return false;
  return true;
}

double text_width(const std::string& text, const TextStyle& st) {
  double w = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    auto it = glyphs().find(upper(text[i]));
    double gw = it == glyphs().end() ? 2.2 : it->second.w;
    w += gw * st.stretch;
    // Spacing is added only between glyphs; the final 2 * weight adds half a stroke's thickness at
    // each outer edge. With the default style, "I" gives (2 + 1.5) * 3 = 10.5 pixels. Slant is not
    // counted, so make_logo adds slant * 6 * unit itself.
    if (i + 1 < text.size()) w += st.spacing + 2 * st.weight;
  }
  return (w + 2 * st.weight) * st.unit;
}

std::vector<Stroke> layout_text(const std::string& text, double x, double baseline,
                                const TextStyle& st) {
  std::vector<Stroke> out;
  // The pen holds stroke centres, so starting at weight puts the left ink edge at x.
  double pen = st.weight;  // the first glyph's ink starts at x
  for (char ch : text) {
    auto it = glyphs().find(upper(ch));
    if (it == glyphs().end()) {
      pen += 2.2 * st.stretch + st.spacing + 2 * st.weight;
      continue;
    }
    const Glyph& g = it->second;
    auto place = [&](Vec2 p) {
      // Slant shifts a point by slant * (6 - y): nothing at the baseline, and slant * 6 units at
      // the cap top.
      double ux = pen + p.x * st.stretch + st.slant * (6.0 - p.y);
      return Vec2{x + ux * st.unit, baseline + (p.y - 6.0) * st.unit};
    };
    for (const auto& line : g.lines) {
      // A one-point polyline becomes a zero-length stroke, which draws as a round dot.
      if (line.size() == 1) {
        Vec2 p = place(line[0]);
        out.push_back({p, p, st.weight * st.unit});
      }
      for (size_t k = 1; k < line.size(); ++k)
        out.push_back({place(line[k - 1]), place(line[k]), st.weight * st.unit});
    }
    // Uses the same per-glyph advance as text_width, so the measured and laid-out widths agree.
    pen += g.w * st.stretch + st.spacing + 2 * st.weight;
  }
  return out;
}

std::vector<Stroke> layout_text_centred(const std::string& text, double cx, double baseline,
                                        const TextStyle& st) {
  return layout_text(text, cx - text_width(text, st) * 0.5, baseline, st);
}

void draw_strokes(FloatMap& m, const std::vector<Stroke>& strokes, double level) {
  for (const Stroke& s : strokes) draw_capsule(m, s.a, s.b, s.r, s.r, level);
}

double strokes_distance(const std::vector<Stroke>& strokes, Vec2 p) {
  double d = 1e30;
  // Distance to the segment minus its radius, so points inside any stroke give a negative value;
  // with no strokes the result stays at 1e30.
  for (const Stroke& s : strokes) d = std::min(d, dist_segment(p, s.a, s.b) - s.r);
  return d;
}

}  // namespace ct
