// Variance-minimising colour quantizer (Wu's method) with 5 bits per component.
//
// Colour space: 33 x 33 x 33 cells; a component c falls into coordinate (c >> 3) + 1, and
// coordinate 0 of every axis is a zero border so that box sums need no special cases. Cell
// index = r * 1089 + g * 33 + b.
//
// Precision is part of the result, because tables built from the output are compared byte for
// byte: the per-cell sum of squares (m2), its cumulative sums and the box variance are single
// precision, each operation rounded on its own and in the order written here; the cut scores
// are formed in double from the exact integer sums and stored as float.
#include <cfloat>
#include <cstdint>
#include <cstring>

#include "image/image.h"

static_assert(FLT_EVAL_METHOD == 0, "the quantizer needs float arithmetic rounded per operation");

namespace {

constexpr int kSide = 33;
constexpr int kPlane = kSide * kSide;   // 1089: one step in r
constexpr int kCells = kSide * kPlane;  // 35937
constexpr int kMaxColours = 256;

// Integer moments of one cell, kept together so that a box corner is one cache line.
struct Moment {
  int32_t w;  // pixel count
  int32_t r;  // sum of first components
  int32_t g;  // sum of second components
  int32_t b;  // sum of third components
};

// Exact sums over part of a box (64-bit, so that intermediate corner sums never overflow).
struct Sums {
  int64_t w, r, g, b;
};

// Cells r0 < r <= r1, g0 < g <= g1, b0 < b <= b1.
struct Box {
  int r0, r1, g0, g1, b0, b1;
  int vol;  // number of cells
};

enum Axis { kRed, kGreen, kBlue };

// Module state: the working tables of a run, and the last run's cell table and palette.
Moment gMoments[kCells];
float gM2[kCells];
uint8_t gCellIndex[kCells];
uint8_t gPalette[kMaxColours * 3];

inline int cellOf(const uint8_t* px) {
  return ((px[0] >> 3) + 1) * kPlane + ((px[1] >> 3) + 1) * kSide + (px[2] >> 3) + 1;
}

inline int at(int r, int g, int b) {
  return r * kPlane + g * kSide + b;
}

inline int volumeOf(const Box& box) {
  return (box.r1 - box.r0) * (box.g1 - box.g0) * (box.b1 - box.b0);
}

// The four corners of a box's face perpendicular to one axis, as cell offsets from the face's
// position on that axis: (high, high), (high, low), (low, high), (low, low) on the other two
// axes in r, g, b order. The sum over the part of the box at or below position p on the axis is
// Top(p) - Top(lower bound), Top(p) = M[p hh] - M[p hl] - M[p lh] + M[p ll].
struct Face {
  int stride;  // cell step along the axis
  int hh, hl, lh, ll;
};

Face faceOf(const Box& box, Axis axis) {
  switch (axis) {
    case kRed:
      return {kPlane, box.g1 * kSide + box.b1, box.g1 * kSide + box.b0, box.g0 * kSide + box.b1,
              box.g0 * kSide + box.b0};
    case kGreen:
      return {kSide, box.r1 * kPlane + box.b1, box.r1 * kPlane + box.b0, box.r0 * kPlane + box.b1,
              box.r0 * kPlane + box.b0};
    default:
      return {1, box.r1 * kPlane + box.g1 * kSide, box.r1 * kPlane + box.g0 * kSide,
              box.r0 * kPlane + box.g1 * kSide, box.r0 * kPlane + box.g0 * kSide};
  }
}

inline Sums top(const Face& face, int p) {
  const Moment* m = gMoments + p * face.stride;
  const Moment& a = m[face.hh];
  const Moment& b = m[face.hl];
  const Moment& c = m[face.lh];
  const Moment& d = m[face.ll];
  return {int64_t{a.w} - b.w - c.w + d.w, int64_t{a.r} - b.r - c.r + d.r,
          int64_t{a.g} - b.g - c.g + d.g, int64_t{a.b} - b.b - c.b + d.b};
}

// Sums of the integer moments over a whole box.
Sums boxSums(const Box& box) {
  const Face face = faceOf(box, kRed);
  const Sums hi = top(face, box.r1);
  const Sums lo = top(face, box.r0);
  return {hi.w - lo.w, hi.r - lo.r, hi.g - lo.g, hi.b - lo.b};
}

// Sum of squared distances of the box's pixels to their mean colour, in single precision:
// the eight-term box sum of m2 is taken in this order, one float rounding per operation.
float boxVariance(const Box& box) {
  const Sums s = boxSums(box);
  const float dr = static_cast<float>(s.r);
  const float dg = static_cast<float>(s.g);
  const float db = static_cast<float>(s.b);
  const float* m = gM2;
  float xx = m[at(box.r1, box.g1, box.b1)];
  xx = xx - m[at(box.r1, box.g1, box.b0)];
  xx = xx - m[at(box.r1, box.g0, box.b1)];
  xx = xx + m[at(box.r1, box.g0, box.b0)];
  xx = xx - m[at(box.r0, box.g1, box.b1)];
  xx = xx + m[at(box.r0, box.g1, box.b0)];
  xx = xx + m[at(box.r0, box.g0, box.b1)];
  xx = xx - m[at(box.r0, box.g0, box.b0)];
  const float squares = dr * dr + dg * dg + db * db;
  return xx - squares / static_cast<float>(s.w);
}

// (r^2 + g^2 + b^2) / w in double from exact sums (each square is exact below 2^53).
inline double spread(int64_t r, int64_t g, int64_t b, int64_t w) {
  const double dr = static_cast<double>(r);
  const double dg = static_cast<double>(g);
  const double db = static_cast<double>(b);
  return (dr * dr + dg * dg + db * db) / static_cast<double>(w);
}

struct Split {
  float score;  // 0 when no cut leaves both halves non-empty
  int cut;      // -1 then
};

// Best cut of `box` along `axis` at positions first .. last - 1 (the lower part keeps
// coordinates <= cut). The lowest position wins ties; a half without pixels disqualifies.
Split maximize(const Box& box, Axis axis, int first, int last, const Sums& whole) {
  const Face face = faceOf(box, axis);
  const int lowerBound = axis == kRed ? box.r0 : axis == kGreen ? box.g0 : box.b0;
  const Sums base = top(face, lowerBound);
  Split best{0.0f, -1};
  for (int p = first; p < last; ++p) {
    const Sums t = top(face, p);
    const int64_t lw = t.w - base.w;
    if (lw == 0) continue;
    const int64_t uw = whole.w - lw;
    if (uw == 0) continue;
    const int64_t lr = t.r - base.r, lg = t.g - base.g, lb = t.b - base.b;
    // Stored as float after the first half, and again after adding the second half in double.
    float score = static_cast<float>(spread(lr, lg, lb, lw));
    const double upper = spread(whole.r - lr, whole.g - lg, whole.b - lb, uw);
    score = static_cast<float>(static_cast<double>(score) + upper);
    if (score > best.score) best = {score, p};
  }
  return best;
}

// Splits box a into a (lower part) and b (upper part) along the best axis. Axis ties prefer
// red, then green. Returns false, changing nothing, when no axis allows a cut.
bool cutBox(Box& a, Box& b) {
  const Sums whole = boxSums(a);
  const Split red = maximize(a, kRed, a.r0 + 1, a.r1, whole);
  const Split green = maximize(a, kGreen, a.g0 + 1, a.g1, whole);
  const Split blue = maximize(a, kBlue, a.b0 + 1, a.b1, whole);

  Axis dir;
  if (red.score >= green.score && red.score >= blue.score) {
    dir = kRed;
    if (red.cut < 0) return false;
  } else if (green.score >= red.score && green.score >= blue.score) {
    dir = kGreen;
  } else {
    dir = kBlue;
  }

  b.r1 = a.r1;
  b.g1 = a.g1;
  b.b1 = a.b1;
  switch (dir) {
    case kRed:
      b.r0 = a.r1 = red.cut;
      b.g0 = a.g0;
      b.b0 = a.b0;
      break;
    case kGreen:
      b.g0 = a.g1 = green.cut;
      b.r0 = a.r0;
      b.b0 = a.b0;
      break;
    case kBlue:
      b.b0 = a.b1 = blue.cut;
      b.r0 = a.r0;
      b.g0 = a.g0;
      break;
  }
  a.vol = volumeOf(a);
  b.vol = volumeOf(b);
  return true;
}

// Per-cell counts, component sums and float sums of squares, pixels in order.
void histogram(const uint8_t* rgb, size_t pixelCount) {
  float sq[256];
  for (int v = 0; v < 256; ++v) sq[v] = static_cast<float>(v * v);
  std::memset(gMoments, 0, sizeof gMoments);
  std::memset(gM2, 0, sizeof gM2);
  for (size_t k = 0; k < pixelCount; ++k, rgb += 3) {
    const int c0 = rgb[0], c1 = rgb[1], c2 = rgb[2];
    const int cell = cellOf(rgb);
    Moment& m = gMoments[cell];
    m.w += 1;
    m.r += c0;
    m.g += c1;
    m.b += c2;
    const float squares = sq[c0] + sq[c1] + sq[c2];
    gM2[cell] += squares;
  }
}

// Turns the per-cell values into sums over cells (1..r, 1..g, 1..b). The float sums follow the
// order line += cell, area[b] += line, cell = cell one r lower + area[b].
void cumulate() {
  for (int r = 1; r < kSide; ++r) {
    Moment area[kSide] = {};
    float area2[kSide] = {};
    for (int g = 1; g < kSide; ++g) {
      Moment line = {};
      float line2 = 0.0f;
      for (int b = 1; b < kSide; ++b) {
        const int i = at(r, g, b);
        Moment& m = gMoments[i];
        line.w += m.w;
        line.r += m.r;
        line.g += m.g;
        line.b += m.b;
        line2 += gM2[i];
        area[b].w += line.w;
        area[b].r += line.r;
        area[b].g += line.g;
        area[b].b += line.b;
        area2[b] += line2;
        const Moment& below = gMoments[i - kPlane];
        m.w = below.w + area[b].w;
        m.r = below.r + area[b].r;
        m.g = below.g + area[b].g;
        m.b = below.b + area[b].b;
        gM2[i] = gM2[i - kPlane] + area2[b];
      }
    }
  }
}

// Cuts the colour space into at most `colours` boxes; returns how many there are.
int partition(Box* boxes, int colours) {
  float variance[kMaxColours] = {};
  boxes[0] = {0, kSide - 1, 0, kSide - 1, 0, kSide - 1, 0};
  boxes[0].vol = volumeOf(boxes[0]);
  int next = 0;
  for (int i = 1; i < colours; ++i) {
    if (cutBox(boxes[next], boxes[i])) {
      variance[next] = boxes[next].vol > 1 ? boxVariance(boxes[next]) : 0.0f;
      variance[i] = boxes[i].vol > 1 ? boxVariance(boxes[i]) : 0.0f;
    } else {
      variance[next] = 0.0f;  // never try this box again
      --i;                    // and fill box i by the next attempt
    }
    next = 0;
    float best = variance[0];
    for (int k = 1; k <= i; ++k) {
      if (variance[k] > best) {
        best = variance[k];
        next = k;
      }
    }
    if (best <= 0.0f) return i + 1;
  }
  return colours;
}

}  // namespace

void quantizeWu(const uint8_t* rgb, uint8_t* indexOut, uint8_t* paletteOut, int width, int height,
                int k) {
  const size_t pixelCount = size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0);
  const int colours = k > kMaxColours ? kMaxColours : k;

  histogram(rgb, pixelCount);
  cumulate();

  Box boxes[kMaxColours];
  const int count = colours >= 1 ? partition(boxes, colours) : 0;

  std::memset(gCellIndex, 0, sizeof gCellIndex);
  for (int n = 0; n < count; ++n) {
    const Box& box = boxes[n];
    for (int r = box.r0 + 1; r <= box.r1; ++r) {
      for (int g = box.g0 + 1; g <= box.g1; ++g) {
        std::memset(gCellIndex + at(r, g, box.b0 + 1), n, size_t(box.b1 - box.b0));
      }
    }
    const Sums s = boxSums(box);
    uint8_t* entry = gPalette + 3 * n;
    if (s.w != 0) {
      entry[0] = static_cast<uint8_t>(s.r / s.w);
      entry[1] = static_cast<uint8_t>(s.g / s.w);
      entry[2] = static_cast<uint8_t>(s.b / s.w);
    } else {
      entry[0] = entry[1] = entry[2] = 0;
    }
  }
  if (count > 0) std::memcpy(paletteOut, gPalette, size_t(count) * 3);

  for (size_t p = 0; p < pixelCount; ++p) indexOut[p] = gCellIndex[cellOf(rgb + 3 * p)];
}

const uint8_t* quantizeWuCells() {
  return gCellIndex;
}
