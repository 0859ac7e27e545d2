// The sharp upscale on the processor: the picture a renderer draws in two steps (nearest
// neighbour by the whole factors into a target, then one linear stretch of that target into the
// rectangle), computed in one pass. A window whose renderer draws in software uses this instead:
// the shaders of a software renderer cost many times what this loop does.
#include <algorithm>
#include <cstring>
#include <vector>

#include "display/display.h"

namespace {

// One output column or row: the two picture pixels it lies between and the weight of the
// second, in 256ths.
struct Tap {
  int first, second;
  uint32_t weight;
};

// The taps of `out` output pixels over `pixels` picture pixels prescaled by `factor`. A linear
// sample at the centre of output pixel i reads the prescaled target at
// t = (i + 1/2) * size / out - 1/2 (texel centres at whole numbers plus a half), clamped to the
// edge; the target's texel k is picture pixel k / factor.
std::vector<Tap> makeTaps(int out, int pixels, int factor) {
  std::vector<Tap> taps(static_cast<size_t>(out));
  const int64_t size = int64_t(pixels) * factor;
  for (int i = 0; i < out; ++i) {
    // t in 256ths, rounded to nearest.
    const int64_t t = ((2 * int64_t(i) + 1) * size * 256 + out) / (2 * int64_t(out)) - 128;
    int64_t k = 0, weight = 0;
    if (t > 0) {
      k = t >> 8;
      weight = t & 255;
    }
    const int64_t next = std::min(k + 1, size - 1);
    k = std::min(k, size - 1);
    Tap& tap = taps[size_t(i)];
    tap.first = int(k / factor);
    tap.second = int(next / factor);
    tap.weight = tap.first == tap.second ? 0 : uint32_t(weight);
  }
  return taps;
}

// Two 32-bit pixels of four 8-bit channels blended channel by channel, b weighing w / 256. The
// channels' order does not matter.
inline uint32_t blend(uint32_t a, uint32_t b, uint32_t w) {
  const uint32_t v = 256 - w;
  const uint32_t low = ((a & 0x00FF00FFu) * v + (b & 0x00FF00FFu) * w + 0x00800080u) >> 8;
  const uint32_t high = ((a >> 8 & 0x00FF00FFu) * v + (b >> 8 & 0x00FF00FFu) * w + 0x00800080u) >> 8;
  return (low & 0x00FF00FFu) | (high & 0x00FF00FFu) << 8;
}

void fill(uint32_t* row, int count, uint32_t value) { std::fill(row, row + count, value); }

}  // namespace

void displayUpscale(const uint8_t* screen, const uint32_t* colours, const DisplayLayout& layout,
                    uint32_t border, void* pixels, int width, int height, int pitch) {
  auto row = [&](int y) {
    return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + int64_t(y) * pitch);
  };
  // The rectangle, cut to the surface (a layout always fits the surface it was made for).
  const int x0 = std::clamp(layout.x, 0, width), y0 = std::clamp(layout.y, 0, height);
  const int x1 = std::clamp(layout.x + layout.width, x0, width);
  const int y1 = std::clamp(layout.y + layout.height, y0, height);
  for (int y = 0; y < height; ++y) {
    if (y < y0 || y >= y1) {
      fill(row(y), width, border);
    } else {
      fill(row(y), x0, border);
      fill(row(y) + x1, width - x1, border);
    }
  }
  if (x1 <= x0 || y1 <= y0) return;

  // The taps change only with the rectangle and its factors (a resize), not from frame to frame:
  // each thread keeps the last ones, and its two line buffers.
  struct Cached {
    int width = -1, height = -1, factorX = 0, factorY = 0;
    std::vector<Tap> columns, rows;
    std::vector<uint32_t> lines;
  };
  thread_local Cached cached;
  const int factorX = std::max(1, layout.factorX), factorY = std::max(1, layout.factorY);
  if (cached.width != layout.width || cached.height != layout.height || cached.factorX != factorX ||
      cached.factorY != factorY) {
    cached.columns = makeTaps(layout.width, kDisplayWidth, factorX);
    cached.rows = makeTaps(layout.height, kDisplayHeight, factorY);
    cached.width = layout.width;
    cached.height = layout.height;
    cached.factorX = factorX;
    cached.factorY = factorY;
  }
  const std::vector<Tap>& columns = cached.columns;
  const std::vector<Tap>& rows = cached.rows;
  const int skipX = x0 - layout.x, skipY = y0 - layout.y;
  const int count = x1 - x0;
  // Picture rows stretched across, the two last ones kept: the output rows walk down the
  // picture, so each picture row is stretched about once.
  std::vector<uint32_t>& lines = cached.lines;
  if (lines.size() < size_t(count) * 2) lines.resize(size_t(count) * 2);
  int lineRow[2] = {-1, -1};
  auto line = [&](int source) -> const uint32_t* {
    const int slot = source & 1;
    uint32_t* out = lines.data() + size_t(slot) * size_t(count);
    if (lineRow[slot] == source) return out;
    lineRow[slot] = source;
    const uint8_t* in = screen + source * kDisplayWidth;
    for (int x = 0; x < count; ++x) {
      const Tap& tap = columns[size_t(skipX + x)];
      const uint32_t a = colours[in[tap.first]];
      out[x] = tap.weight == 0 ? a : blend(a, colours[in[tap.second]], tap.weight);
    }
    return out;
  };
  for (int y = y0; y < y1; ++y) {
    const Tap& tap = rows[size_t(skipY + y - y0)];
    uint32_t* out = row(y) + x0;
    const uint32_t* first = line(tap.first);
    if (tap.weight == 0) {
      std::memcpy(out, first, size_t(count) * 4);
      continue;
    }
    const uint32_t* second = line(tap.second);
    for (int x = 0; x < count; ++x) out[x] = blend(first[x], second[x], tap.weight);
  }
}
