/*
 * Reduces RGB pixels to a small palette by cutting colour space into boxes. Each pixel is counted
 * into one of 32 x 32 x 32 cells of 5-bit colour, which records its count, channel sums and sum of
 * squares. These tables are turned into running totals, so any box's sums come from eight corner
 * reads. The box with the largest spread is then split repeatedly, each time at the cut that most
 * reduces squared error. Each box's mean colour becomes a palette entry. The mix-table builders
 * fill every pair of the two palettes' colours and quantize them to 256 entries.
 */
#include "wu.h"

#include <cstddef>
#include <vector>

namespace ct {

namespace {

// Index 0 on each axis stays zero, so a box whose lower exclusive bound is 0 needs no special case
// in vol().
constexpr int kSide = 33;  // 32 cells per axis plus a zero border
constexpr int kCells = kSide * kSide * kSide;

// Blue varies fastest: at(1, 1, 1) = 1089 + 33 + 1 = 1123.
inline int at(int r, int g, int b) { return r * kSide * kSide + g * kSide + b; }

// A box covers cells r0+1..r1 on each axis, so {0, 32, 0, 32, 0, 32} is the whole colour space.
struct Box {
  int r0, r1, g0, g1, b0, b1;  // lower bounds exclusive, upper inclusive
};

// Per cell, before the running-total pass: pixel count, channel sums and sum of squared channels.
// After it, each entry holds the total over cells (1..r, 1..g, 1..b).
struct Moments {
  std::vector<int32_t> wt, mr, mg, mb;
  std::vector<float> m2;
  Moments() : wt(kCells), mr(kCells), mg(kCells), mb(kCells), m2(kCells) {}
};

// Sum of a cumulative table over a box (inclusion-exclusion of its eight corners).
template <typename T>
double vol(const Box& x, const std::vector<T>& m) {
  return double(m[at(x.r1, x.g1, x.b1)]) - m[at(x.r1, x.g1, x.b0)] - m[at(x.r1, x.g0, x.b1)] +
         m[at(x.r1, x.g0, x.b0)] - m[at(x.r0, x.g1, x.b1)] + m[at(x.r0, x.g1, x.b0)] +
         m[at(x.r0, x.g0, x.b1)] - m[at(x.r0, x.g0, x.b0)];
}

// The part of vol() that does not involve the upper bound on `axis`.
double bottom(const Box& x, int axis, const std::vector<int32_t>& m) {
  switch (axis) {
    case 0:
      return -double(m[at(x.r0, x.g1, x.b1)]) + m[at(x.r0, x.g1, x.b0)] + m[at(x.r0, x.g0, x.b1)] -
             m[at(x.r0, x.g0, x.b0)];
    case 1:
      return -double(m[at(x.r1, x.g0, x.b1)]) + m[at(x.r1, x.g0, x.b0)] + m[at(x.r0, x.g0, x.b1)] -
             m[at(x.r0, x.g0, x.b0)];
    default:
      return -double(m[at(x.r1, x.g1, x.b0)]) + m[at(x.r1, x.g0, x.b0)] + m[at(x.r0, x.g1, x.b0)] -
             m[at(x.r0, x.g0, x.b0)];
  }
}

// The part of vol() that involves the upper bound on `axis`, with p in its place.
double top(const Box& x, int axis, int p, const std::vector<int32_t>& m) {
  switch (axis) {
    case 0:
      return double(m[at(p, x.g1, x.b1)]) - m[at(p, x.g1, x.b0)] - m[at(p, x.g0, x.b1)] +
             m[at(p, x.g0, x.b0)];
    case 1:
      return double(m[at(x.r1, p, x.b1)]) - m[at(x.r1, p, x.b0)] - m[at(x.r0, p, x.b1)] +
             m[at(x.r0, p, x.b0)];
    default:
      return double(m[at(x.r1, x.g1, p)]) - m[at(x.r1, x.g0, p)] - m[at(x.r0, x.g1, p)] +
             m[at(x.r0, x.g0, p)];
  }
}

// Sum of squared values minus squared sum over count: the box's total squared distance from its
// mean colour.
float variance(const Box& x, const Moments& mo) {
  float dr = float(vol(x, mo.mr)), dg = float(vol(x, mo.mg)), db = float(vol(x, mo.mb));
  float xx = float(vol(x, mo.m2));
  return xx - (dr * dr + dg * dg + db * db) / float(vol(x, mo.wt));
}

// Maximising |lower sum|^2 / lower count + |upper sum|^2 / upper count minimises the two halves'
// squared error, since the box's sum of squares is fixed. Cuts that leave either half without
// pixels are skipped, and cut stays -1 when no cut scores above zero.
void maximize(const Box& x, int axis, int first, int last, const double whole[4],
              const Moments& mo, float* best, int* cut) {
  // These terms do not depend on p, so they are read once and not on every step.
  double base[4] = {bottom(x, axis, mo.mr), bottom(x, axis, mo.mg), bottom(x, axis, mo.mb),
                    bottom(x, axis, mo.wt)};
  *best = 0;
  *cut = -1;
  for (int p = first; p < last; ++p) {
    double lr = base[0] + top(x, axis, p, mo.mr), lg = base[1] + top(x, axis, p, mo.mg);
    double lb = base[2] + top(x, axis, p, mo.mb), lw = base[3] + top(x, axis, p, mo.wt);
    if (lw == 0) continue;
    float score = float((lr * lr + lg * lg + lb * lb) / lw);
    double ur = whole[0] - lr, ug = whole[1] - lg, ub = whole[2] - lb, uw = whole[3] - lw;
    if (uw == 0) continue;
    score = float(score + (ur * ur + ug * ug + ub * ub) / uw);
    if (score > *best) {
      *best = score;
      *cut = p;
    }
  }
}

// Shrinks a to the lower half and fills b with the upper. It returns false when every score is 0:
// red wins ties, so a red cut of -1 means no axis had a usable cut.
bool cut(Box& a, Box& b, const Moments& mo) {
  double whole[4] = {vol(a, mo.mr), vol(a, mo.mg), vol(a, mo.mb), vol(a, mo.wt)};
  float mr, mg, mb;
  int cr, cg, cb;
  maximize(a, 0, a.r0 + 1, a.r1, whole, mo, &mr, &cr);
  maximize(a, 1, a.g0 + 1, a.g1, whole, mo, &mg, &cg);
  maximize(a, 2, a.b0 + 1, a.b1, whole, mo, &mb, &cb);
  int axis;
  if (mr >= mg && mr >= mb) {
    if (cr < 0) return false;
    axis = 0;
  } else {
    axis = mg >= mr && mg >= mb ? 1 : 2;
  }
  // The cut plane becomes a's new upper bound and b's exclusive lower bound, so the two boxes
  // share no cell.
  b.r1 = a.r1, b.g1 = a.g1, b.b1 = a.b1;
  if (axis == 0) {
    b.r0 = a.r1 = cr, b.g0 = a.g0, b.b0 = a.b0;
  } else if (axis == 1) {
    b.g0 = a.g1 = cg, b.r0 = a.r0, b.b0 = a.b0;
  } else {
    b.b0 = a.b1 = cb, b.r0 = a.r0, b.g0 = a.g0;
  }
  return true;
}

}  // namespace

void quantize_boxes(const uint8_t* rgb, int count, int k, uint8_t* indexOut, uint8_t* palOut) {
  Moments mo;
  std::vector<uint16_t> cellOf(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    int r = rgb[i * 3], g = rgb[i * 3 + 1], b = rgb[i * 3 + 2];
    // Top five bits, shifted past the border: r = 200 gives 25 + 1 = 26.
    int c = at((r >> 3) + 1, (g >> 3) + 1, (b >> 3) + 1);
    cellOf[i] = uint16_t(c);
    mo.wt[c] += 1;
    mo.mr[c] += r;
    mo.mg[c] += g;
    mo.mb[c] += b;
    mo.m2[c] += float(r * r) + float(g * g) + float(b * b);
  }
  // Cumulative sums over (1..r, 1..g, 1..b).
  for (int r = 1; r < kSide; ++r) {
    int32_t aw[kSide] = {}, ar[kSide] = {}, ag[kSide] = {}, ab[kSide] = {};
    float a2[kSide] = {};
    for (int g = 1; g < kSide; ++g) {
      int32_t lw = 0, lr = 0, lg = 0, lb = 0;
      float l2 = 0;
      for (int b = 1; b < kSide; ++b) {
        int i = at(r, g, b);
        lw += mo.wt[i], lr += mo.mr[i], lg += mo.mg[i], lb += mo.mb[i], l2 += mo.m2[i];
        aw[b] += lw, ar[b] += lr, ag[b] += lg, ab[b] += lb, a2[b] += l2;
        int below = i - kSide * kSide;
        mo.wt[i] = mo.wt[below] + aw[b];
        mo.mr[i] = mo.mr[below] + ar[b];
        mo.mg[i] = mo.mg[below] + ag[b];
        mo.mb[i] = mo.mb[below] + ab[b];
        mo.m2[i] = mo.m2[below] + a2[b];
      }
    }
  }
  std::vector<Box> boxes(static_cast<size_t>(k));
  std::vector<float> var(static_cast<size_t>(k), 0.0f);
  boxes[0] = {0, 32, 0, 32, 0, 32};
  int next = 0;
  int n = k;
  // Each pass splits the box with the largest spread. A failed cut zeroes that box's spread, and
  // --i retries the same slot with the next-widest box.
  for (int i = 1; i < k; ++i) {
    if (cut(boxes[next], boxes[i], mo)) {
      auto cells = [](const Box& x) { return (x.r1 - x.r0) * (x.g1 - x.g0) * (x.b1 - x.b0); };
      var[next] = cells(boxes[next]) > 1 ? variance(boxes[next], mo) : 0;
      var[i] = cells(boxes[i]) > 1 ? variance(boxes[i], mo) : 0;
    } else {
      var[next] = 0;
      --i;
    }
    next = 0;
    float best = var[0];
    for (int j = 1; j <= i; ++j)
      if (var[j] > best) best = var[j], next = j;
    // No box left with spread, for example one cell per distinct colour, so only boxes 0..i are
    // used.
    if (best <= 0) {
      n = i + 1;
      break;
    }
  }
  std::vector<uint8_t> tag(kCells, 0);
  for (int j = 0; j < n; ++j) {
    const Box& x = boxes[j];
    for (int r = x.r0 + 1; r <= x.r1; ++r)
      for (int g = x.g0 + 1; g <= x.g1; ++g)
        for (int b = x.b0 + 1; b <= x.b1; ++b) tag[at(r, g, b)] = uint8_t(j);
    // Palette entry is the truncated mean colour of the box, or black when the box holds no
    // pixels.
    double w = vol(x, mo.wt);
    for (int c = 0; c < 3; ++c) {
      const std::vector<int32_t>& m = c == 0 ? mo.mr : (c == 1 ? mo.mg : mo.mb);
      palOut[j * 3 + c] = w != 0 ? uint8_t(int64_t(vol(x, m)) / int64_t(w)) : 0;
    }
  }
  for (int j = n; j < k; ++j) palOut[j * 3] = palOut[j * 3 + 1] = palOut[j * 3 + 2] = 0;
  for (int i = 0; i < count; ++i) indexOut[i] = tag[cellOf[i]];
}

namespace {

// Row r, column j mixes P1[r] with P2[j]. Rows below n interpolate: with n = 4, r = 1, P2 = 200
// and P1 = 0 the value is (200 * 3 + 0) / 4 = 150. The 65536 results are quantized to 256 colours.
MixTable build(const uint8_t* p1, const uint8_t* p2, float a, float b, int n) {
  std::vector<uint8_t> rgb(256 * 256 * 3);
  size_t o = 0;
  for (int r = 0; r < 256; ++r) {
    for (int j = 0; j < 256; ++j) {
      for (int c = 0; c < 3; ++c) {
        int v;
        if (r < n)
          v = (p2[j * 3 + c] * (n - r) + p1[r * 3 + c] * r) / n;
        else
          v = int(double(p1[r * 3 + c]) * a + double(p2[j * 3 + c]) * b);
        rgb[o++] = uint8_t(v > 255 ? 255 : v);
      }
    }
  }
  MixTable t;
  t.index.resize(65536);
  // rgb is in row-major order, so index r * 256 + j holds the palette entry for that pair.
  quantize_boxes(rgb.data(), 65536, 256, t.index.data(), t.pal.data());
  return t;
}

}  // namespace

MixTable mix_table_blend(const uint8_t* p1, const uint8_t* p2, float a, float b) {
  // n = 0 sends every row to the a, b blend branch.
  return build(p1, p2, a, b, 0);
}

MixTable mix_table_overlay(const uint8_t* p1, const uint8_t* p2, float a, float b, int n) {
  return build(p1, p2, a, b, n);
}

}  // namespace ct
