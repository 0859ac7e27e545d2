// Palettes and palettised pictures: 256-entry palettes of 8-bit components, a colour quantizer
// that picks the entries for an RGB picture, and the mapping of RGB pixels onto a palette.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "raster.h"

namespace ct {

struct Palette {
  std::array<uint8_t, 768> rgb{};
  void set(int i, Col c);
  Col get(int i) const { return rgb8(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]); }
};

// A picture of palette indices with its 256-entry palette.
struct IndexedImage {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  Palette pal;
  IndexedImage() = default;
  IndexedImage(int width, int height) : w(width), h(height), px(size_t(width) * height, 0) {}
  uint8_t& at(int x, int y) { return px[size_t(y) * w + x]; }
  uint8_t at(int x, int y) const { return px[size_t(y) * w + x]; }
};

// A greyscale 8-bit picture (animation strips).
struct GreyImage {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
};

// Chooses `count` colours (1..256) for the pixels of `img`: the colour space is cut into boxes,
// always splitting the box with the largest squared error, then the colours are refined by a
// few rounds of nearest-mean updates. The result is sorted by brightness.
std::vector<Col> quantize_colors(const RgbImage& img, int count);

// Maps every pixel to the nearest entry among [first, first + count) of `pal`. With `dither` > 0
// that fraction of each pixel's error is passed on to its neighbours (serpentine error
// diffusion); 0 gives plain nearest colours.
std::vector<uint8_t> map_to_palette(const RgbImage& img, const Palette& pal, int first, int count,
                                    double dither);

// Index of the entry among [first, first + count) nearest to c.
int nearest_entry(const Palette& pal, int first, int count, Col c);

// The whole picture on a palette of its own: quantize_colors for all 256 entries (darkest
// first; when the picture has fewer colours the last one repeats), then map_to_palette.
IndexedImage palettise(const RgbImage& img, double dither);

// A picture of `field` values (0..1) as indices 0..last on a palette that follows `ramp`: entry i
// is ramp(i / last), so the entries past `last` continue the ramp beyond 1 (a gradient may have
// stops past 1). For pictures whose index a scene shifts by a grain: index + grain stays on the
// same ramp.
IndexedImage ramp_picture(const FloatMap& field, const Gradient& ramp, int last);

// Number of distinct colours among the entries that the pixels use.
int used_colour_count(const IndexedImage& img);

}  // namespace ct
