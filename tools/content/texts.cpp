// Text pictures: seven screens of messages for the text trail and the credits screen. Their
// bytes are levels, not colours: the scenes echo them into a layer and look the layer up in a
// level palette, so the palette stored with them is only a grey preview.
//
// The text trail shows a screen through a window that starts 160 + s bytes into the picture,
// s swinging between -160 and 160: with s = 0 a screen pixel (x, y) reads picture byte
// y * 320 + x + 160. Each message is therefore stored 160 bytes further on than where it should
// appear, so that it sits centred while the window is at rest and swings half a screen to
// either side. The seven screens follow one another every 4 frames and each one's message has
// its own band of rows, so the echo shows them as lines lighting up down the screen instead of
// piling on one another.
#include <algorithm>

#include "content.h"
#include "font.h"
#include "gen.h"

namespace ct {

namespace {

constexpr int kW = 320, kH = 200;
constexpr int kWindowRest = 160;  // window offset of the text trail when the swing is 0

IndexedImage levels_to_picture(const FloatMap& m, int max_level, int shift) {
  IndexedImage img(kW, kH);
  for (int i = 0; i < kW * kH; ++i) {
    int j = i + shift;
    if (j < 0 || j >= kW * kH) continue;
    img.px[j] = uint8_t(dm::iround(dm::clamp(m.v[i], 0.0, 1.0) * max_level));
  }
  // Grey preview palette: level v shown as grey 4v (the picture's bytes are not colours).
  for (int i = 0; i < 256; ++i) {
    double g = std::min(1.0, i * 4.0 / 255.0);
    img.pal.set(i, Col{g, g, g});
  }
  return img;
}

}  // namespace

const std::vector<std::vector<std::string>>& text_screen_lines() {
  static const std::vector<std::vector<std::string>> lines = {
      {"HELLO PARTY!"}, {"WE ARE BACK"},   {"WITH PIXELS"}, {"AND PALETTES"},
      {"FEEL THE BEAT"}, {"STAY TUNED"},   {"KEEP SMILING!"},
  };
  return lines;
}

IndexedImage make_text_screen(int k) {
  FloatMap m(kW, kH);
  TextStyle st;
  st.unit = 3.0;
  st.weight = 0.8;
  st.spacing = 1.4;
  const std::vector<std::string>& lines = text_screen_lines()[size_t(k)];
  // Band k of seven, 28 rows each, from row 2 down; cap height 18 rows, centred in the band.
  double band_top = 2.0 + 28.0 * k;
  double baseline = band_top + 5.0 + 18.0;
  for (const std::string& line : lines) {
    draw_strokes(m, layout_text_centred(line, kW * 0.5, baseline, st), 1.0);
    baseline += 28.0;
  }
  return levels_to_picture(m, kTextLevelMax, kWindowRest);
}

IndexedImage make_credits() {
  FloatMap m(kW, kH);
  auto put = [&](const std::string& text, double baseline, double unit, double weight,
                 double spacing, double level) {
    TextStyle st;
    st.unit = unit;
    st.weight = weight;
    st.spacing = spacing;
    draw_strokes(m, layout_text_centred(text, kW * 0.5, baseline, st), level);
  };
  // Levels relative to the highest: the echo doubles them, and the credits palette runs from
  // rose at half height to white at the top.
  put("TAVIK", 46, 5.0, 0.9, 1.5, 1.0);
  std::vector<Stroke> rule = {{{100, 56}, {220, 56}, 1.2}};
  draw_strokes(m, rule, 0.35);
  put("PICTURES, MOTION AND MUSIC", 82, 1.8, 0.62, 1.1, 0.7);
  put("ALL DRAWN IN CODE", 100, 1.8, 0.62, 1.1, 0.7);
  put("BY THE TAVIK CREW", 124, 2.2, 0.7, 1.2, 0.85);
  put("MADE WITH C++, SDL2, ZLIB", 150, 1.8, 0.62, 1.1, 0.55);
  put("THANKS FOR WATCHING <", 182, 2.2, 0.7, 1.2, 1.0);
  return levels_to_picture(m, kCreditsLevelMax, 0);
}

}  // namespace ct
