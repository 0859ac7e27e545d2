// Palette pictures for echoed levels. A scene echoes a strip, the text pictures or the credits
// into a layer whose bytes ("levels") climb toward about four times a strip byte, or twice a text
// or credits byte, and fade by half every frame once the source moves on; some scenes add a grain
// of 0..N-1 to the level before the lookup. The palette maps level + grain to a colour:
//   - entries 0..N-1 (level 0 plus any grain) are black, so where nothing is echoed the picture
//     below shows through unchanged;
//   - above that a ramp follows half log2(level), half the level itself: the trail halves every
//     frame and the logarithm gives each halving a visible step, while the linear half keeps
//     the depth shading of a steady figure (levels 60..127) apart;
//   - entries past the highest reachable level repeat entry 0. Blend tables mix every entry with
//     every background colour and then keep 256 colours: entries that are never shown should
//     add no colours of their own.
// The credits palette is shown directly (no blend): its grain entries are a dark texture.
#include <algorithm>

#include "content.h"
#include "gen.h"

namespace ct {

namespace {

struct LevelPaletteDesign {
  const char* name;
  int grain;          // grain values 0..grain-1 added to the level (1: none)
  Gradient ramp;      // colour along u = level_u(level), 0..1
  bool shown_direct;  // credits: no blend; unused entries keep the top colour
  Col floor_lo, floor_hi;  // shown-direct palettes: colour of entries 0 .. grain-1
};

double level_u(double level) {
  double log_part = dm::log(1.0 + level) / dm::log(128.0);
  return dm::clamp01(0.5 * log_part + 0.5 * level / kEchoLevelMax);
}

const std::vector<LevelPaletteDesign>& designs() {
  static const std::vector<LevelPaletteDesign> d = {
      // Walking man and text over the fourth background: gold and lime.
      {"cagepal", 1,
       Gradient{{{0.0, rgb8(10, 30, 10)},
                 {0.25, rgb8(30, 110, 40)},
                 {0.5, rgb8(90, 200, 60)},
                 {0.75, rgb8(220, 230, 80)},
                 {1.0, rgb8(255, 255, 225)}}},
       false, {}, {}},
      // Dancing figure over the sky: embers to white heat.
      {"cagepal2", 1,
       Gradient{{{0.0, rgb8(40, 0, 40)},
                 {0.3, rgb8(150, 10, 80)},
                 {0.55, rgb8(240, 50, 40)},
                 {0.8, rgb8(255, 140, 30)},
                 {1.0, rgb8(255, 220, 120)}}},
       false, {}, {}},
      // Wireframe cage: electric blue to white.
      {"cagepal3", 1,
       Gradient{{{0.0, rgb8(10, 10, 60)},
                 {0.3, rgb8(40, 50, 200)},
                 {0.6, rgb8(40, 190, 255)},
                 {0.85, rgb8(170, 250, 255)},
                 {1.0, rgb8(255, 255, 255)}}},
       false, {}, {}},
      // Text wall: magenta to peach and white.
      {"cagepal4", 24,
       Gradient{{{0.0, rgb8(60, 0, 60)},
                 {0.35, rgb8(200, 30, 140)},
                 {0.65, rgb8(255, 120, 120)},
                 {0.85, rgb8(255, 220, 170)},
                 {1.0, rgb8(255, 255, 255)}}},
       false, {}, {}},
      // Text over the panoramas, mixed at 0.3 and 0.4: light colours, or they would not show.
      {"cagepal5", 16,
       Gradient{{{0.0, rgb8(90, 60, 150)},
                 {0.4, rgb8(170, 150, 255)},
                 {0.7, rgb8(230, 230, 255)},
                 {1.0, rgb8(255, 255, 240)}}},
       false, {}, {}},
      // Credits, shown as they are: night blue to rose and gold.
      {"cagepal6", 16,
       Gradient{{{0.0, rgb8(30, 20, 80)},
                 {0.35, rgb8(90, 40, 150)},
                 {0.6, rgb8(220, 70, 130)},
                 {0.8, rgb8(255, 170, 80)},
                 {1.0, rgb8(255, 250, 220)}}},
       true, rgb8(6, 5, 20), rgb8(16, 12, 40)},
  };
  return d;
}

}  // namespace

IndexedImage make_level_palette(const std::string& name) {
  const LevelPaletteDesign* design = nullptr;
  for (const LevelPaletteDesign& d : designs())
    if (name == d.name) design = &d;
  IndexedImage img(16, 16);
  for (int i = 0; i < 256; ++i) img.px[i] = uint8_t(i);
  if (!design) return img;
  int n = design->grain;
  int top = kEchoLevelMax + n - 1;  // highest index a lookup can reach
  for (int j = 0; j < 256; ++j) {
    Col c;
    int level = j - (n - 1);  // the lowest level that can reach entry j
    if (j < n) {
      c = design->shown_direct ? lerp(design->floor_lo, design->floor_hi, n > 1 ? double(j) / (n - 1) : 0)
                               : Col{};
    } else if (j <= top) {
      c = design->ramp.at(level_u(level));
    } else {
      c = design->shown_direct ? design->ramp.at(1.0) : Col{};
    }
    img.pal.set(j, c);
  }
  return img;
}

}  // namespace ct
