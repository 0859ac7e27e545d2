// Blend-table builders: the RGB mix of every pair of colours from two palettes, reduced to 256
// colours by the quantizer. Row r mixes colour r of the first palette, column j colour j of the
// second.
#include "image/image.h"

namespace {

constexpr int kTableSide = 256;

inline uint8_t capped(int v) {
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}

}  // namespace

Image buildBlendPicture(const uint8_t* p1, const uint8_t* p2, float a, float b, int n) {
  Image work = Image::create(kTableSide, kTableSide, 3, 0xFFFF);
  if (work.pixels == nullptr) return work;

  // Weighted second palette, once: P2[j].c * b in double (exact: 8 bits times a 24-bit float).
  double second[kTableSide * 3];
  for (int i = 0; i < kTableSide * 3; ++i) second[i] = p2[i] * static_cast<double>(b);

  uint8_t* out = work.pixels;
  for (int r = 0; r < kTableSide; ++r) {
    const uint8_t* first = p1 + 3 * r;
    if (r < n) {
      // Fade: row 0 is P2 itself, each further row a 1/n step toward P1[r]; integer division.
      for (int j = 0; j < kTableSide; ++j) {
        for (int c = 0; c < 3; ++c) *out++ = capped((p2[3 * j + c] * (n - r) + first[c] * r) / n);
      }
    } else {
      const double weighted[3] = {first[0] * static_cast<double>(a),
                                  first[1] * static_cast<double>(a),
                                  first[2] * static_cast<double>(a)};
      for (int j = 0; j < kTableSide; ++j) {
        for (int c = 0; c < 3; ++c) {
          // The sum of the two exact products is exact in double; truncate toward zero. A sum
          // of 255 or more is capped before the conversion, which gives the same 255.
          const double sum = weighted[c] + second[3 * j + c];
          *out++ = sum >= 255.0 ? uint8_t{255} : static_cast<uint8_t>(static_cast<int>(sum));
        }
      }
    }
  }
  return work;
}

BlendTable buildOverlayTable(const uint8_t* p1, const uint8_t* p2, float a, float b, int n) {
  Image work = buildBlendPicture(p1, p2, a, b, n);
  if (work.pixels == nullptr) return work;
  BlendTable table = Image::quantize(work, 256);
  Image::release(work);
  return table;
}

BlendTable buildBlendTable(const uint8_t* p1, const uint8_t* p2, float a, float b) {
  return buildOverlayTable(p1, p2, a, b, 0);
}
