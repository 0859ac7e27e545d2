/*
 * Reduces RGB pixels to at most k colours by splitting colour space into boxes. Each pixel lands
 * in one of 32 x 32 x 32 cells, one per 8-wide step of each component, and per-cell counts,
 * component sums and sums of squares are turned into cumulative tables so any box's totals cost
 * eight lookups. Starting from one box over every cell, each round splits the box with the largest
 * squared error along the axis and plane that leave the two halves most compact, until k boxes
 * exist or no box has error left. Each box's palette entry is the truncated mean of its pixels,
 * and each pixel's index is the box holding its cell.
 */
#include "plain_quantizer.h"

#include <memory>

namespace {

// Index 0 of each axis is an all-zero border, so cumulative sums taken at a box's exclusive lower
// bound of 0 read zero.
constexpr int N = 33;

// After the prefix pass, each table entry [r][g][b] holds the total over cells 1..r, 1..g, 1..b:
// pixel count, component sums, and, in float, summed squared components.
struct Tables {
  int32_t wt[N][N][N] = {};
  int32_t mr[N][N][N] = {};
  int32_t mg[N][N][N] = {};
  int32_t mb[N][N][N] = {};
  float m2[N][N][N] = {};
};

// Bounds are exclusive below and inclusive above: a box with r0 = 3 and r1 = 7 covers red cells 4
// to 7. vol is its cell count, not its pixel count.
struct Cube {
  int r0, r1, g0, g1, b0, b1, vol;
};

using Table = int32_t[N][N][N];

// Inclusion-exclusion over the box's eight corners turns cumulative totals into the sum over the
// box alone; 64-bit terms keep the intermediate sums from overflowing.
int64_t vol(const Cube& c, const Table& m) {
  return int64_t{m[c.r1][c.g1][c.b1]} - m[c.r1][c.g1][c.b0] - m[c.r1][c.g0][c.b1] +
         m[c.r1][c.g0][c.b0] - m[c.r0][c.g1][c.b1] + m[c.r0][c.g1][c.b0] + m[c.r0][c.g0][c.b1] -
         m[c.r0][c.g0][c.b0];
}

// Holds the corner terms that do not move when the box's upper bound along dir changes. bottom
// plus topAt(p) equals vol of the same box with that upper bound set to p.
int64_t bottom(const Cube& c, int dir, const Table& m) {
  switch (dir) {
    case 0:
      return -int64_t{m[c.r0][c.g1][c.b1]} + m[c.r0][c.g1][c.b0] + m[c.r0][c.g0][c.b1] -
             m[c.r0][c.g0][c.b0];
    case 1:
      return -int64_t{m[c.r1][c.g0][c.b1]} + m[c.r1][c.g0][c.b0] + m[c.r0][c.g0][c.b1] -
             m[c.r0][c.g0][c.b0];
    default:
      return -int64_t{m[c.r1][c.g1][c.b0]} + m[c.r1][c.g0][c.b0] + m[c.r0][c.g1][c.b0] -
             m[c.r0][c.g0][c.b0];
  }
}

int64_t topAt(const Cube& c, int dir, int p, const Table& m) {
  switch (dir) {
    case 0:
      return int64_t{m[p][c.g1][c.b1]} - m[p][c.g1][c.b0] - m[p][c.g0][c.b1] + m[p][c.g0][c.b0];
    case 1:
      return int64_t{m[c.r1][p][c.b1]} - m[c.r1][p][c.b0] - m[c.r0][p][c.b1] + m[c.r0][p][c.b0];
    default:
      return int64_t{m[c.r1][c.g1][p]} - m[c.r1][c.g0][p] - m[c.r0][c.g1][p] + m[c.r0][c.g0][p];
  }
}

// Sum of squares minus squared sums over pixel count gives the box's total squared distance from
// its mean colour.
float var(const Cube& c, const Tables& t) {
  float dr = static_cast<float>(vol(c, t.mr));
  float dg = static_cast<float>(vol(c, t.mg));
  float db = static_cast<float>(vol(c, t.mb));
  const auto& m = t.m2;
  float xx = m[c.r1][c.g1][c.b1] - m[c.r1][c.g1][c.b0] - m[c.r1][c.g0][c.b1] + m[c.r1][c.g0][c.b0] -
             m[c.r0][c.g1][c.b1] + m[c.r0][c.g1][c.b0] + m[c.r0][c.g0][c.b1] - m[c.r0][c.g0][c.b0];
  return xx - (dr * dr + dg * dg + db * db) / static_cast<float>(vol(c, t.wt));
}

// For each plane p in [first, last), the lower half's totals come from bottom + topAt and the
// upper half's from the box totals minus them. The score |sum|² / count over both halves is
// largest where the halves' squared error is smallest, since the box's sum of squares is fixed.
// Planes that leave either half with no pixels are skipped. With no usable plane, cut stays -1 and
// 0 is returned.
float maximize(const Cube& c, int dir, int first, int last, int* cut, int64_t wr, int64_t wg,
               int64_t wb, int64_t ww, const Tables& t) {
  int64_t baseR = bottom(c, dir, t.mr), baseG = bottom(c, dir, t.mg);
  int64_t baseB = bottom(c, dir, t.mb), baseW = bottom(c, dir, t.wt);
  float best = 0.0f;
  *cut = -1;
  for (int p = first; p < last; ++p) {
    int64_t hr = baseR + topAt(c, dir, p, t.mr);
    int64_t hg = baseG + topAt(c, dir, p, t.mg);
    int64_t hb = baseB + topAt(c, dir, p, t.mb);
    int64_t hw = baseW + topAt(c, dir, p, t.wt);
    if (hw == 0) continue;
    float temp = static_cast<float>((static_cast<double>(hr) * static_cast<double>(hr) +
                                     static_cast<double>(hg) * static_cast<double>(hg) +
                                     static_cast<double>(hb) * static_cast<double>(hb)) /
                                    static_cast<double>(hw));
    hr = wr - hr;
    hg = wg - hg;
    hb = wb - hb;
    hw = ww - hw;
    if (hw == 0) continue;
    double more = (static_cast<double>(hr) * static_cast<double>(hr) +
                   static_cast<double>(hg) * static_cast<double>(hg) +
                   static_cast<double>(hb) * static_cast<double>(hb)) /
                  static_cast<double>(hw);
    temp = static_cast<float>(static_cast<double>(temp) + more);
    if (temp > best) {
      best = temp;
      *cut = p;
    }
  }
  return best;
}

// Splits a at the best plane of the winning axis and stores the upper part in b. Ties go to red,
// then green. Green or blue wins only with a score above red's, which is at least 0, so its cut
// was found; only a red win can come with no cut, and then a is left unchanged and false is
// returned.
bool cut(Cube& a, Cube& b, const Tables& t) {
  int64_t wr = vol(a, t.mr), wg = vol(a, t.mg), wb = vol(a, t.mb), ww = vol(a, t.wt);
  int cutr, cutg, cutb;
  float maxr = maximize(a, 0, a.r0 + 1, a.r1, &cutr, wr, wg, wb, ww, t);
  float maxg = maximize(a, 1, a.g0 + 1, a.g1, &cutg, wr, wg, wb, ww, t);
  float maxb = maximize(a, 2, a.b0 + 1, a.b1, &cutb, wr, wg, wb, ww, t);
  int dir;
  if (maxr >= maxg && maxr >= maxb) {
    dir = 0;
    if (cutr < 0) return false;
  } else if (maxg >= maxr && maxg >= maxb) {
    dir = 1;
  } else {
    dir = 2;
  }
  // a keeps the range from its lower bound through the cut; b takes everything above the cut up to
  // a's old upper bound.
  b.r1 = a.r1;
  b.g1 = a.g1;
  b.b1 = a.b1;
  if (dir == 0) {
    b.r0 = a.r1 = cutr;
    b.g0 = a.g0;
    b.b0 = a.b0;
  } else if (dir == 1) {
    b.g0 = a.g1 = cutg;
    b.r0 = a.r0;
    b.b0 = a.b0;
  } else {
    b.b0 = a.b1 = cutb;
    b.r0 = a.r0;
    b.g0 = a.g0;
  }
  a.vol = (a.r1 - a.r0) * (a.g1 - a.g0) * (a.b1 - a.b0);
  b.vol = (b.r1 - b.r0) * (b.g1 - b.g0) * (b.b1 - b.b0);
  return true;
}

}  // namespace

// k sizes the cube array, so it must not exceed 256.
PlainQuantized plainQuantize(const uint8_t* rgb, int pixelCount, int k) {
  auto t = std::make_unique<Tables>();
  std::vector<int> cellR(pixelCount), cellG(pixelCount), cellB(pixelCount);
  float sq[256];
  for (int v = 0; v < 256; ++v) sq[v] = static_cast<float>(v * v);
  for (int p = 0; p < pixelCount; ++p) {
    int c0 = rgb[3 * p], c1 = rgb[3 * p + 1], c2 = rgb[3 * p + 2];
    // Components map to cells 1 to 32: for example 200 >> 3 is 25, giving cell 26.
    int r = (c0 >> 3) + 1, g = (c1 >> 3) + 1, b = (c2 >> 3) + 1;
    cellR[p] = r;
    cellG[p] = g;
    cellB[p] = b;
    t->wt[r][g][b] += 1;
    t->mr[r][g][b] += c0;
    t->mg[r][g][b] += c1;
    t->mb[r][g][b] += c2;
    t->m2[r][g][b] += sq[c0] + sq[c1] + sq[c2];
  }

  // One pass builds the 3-D prefix sums: line accumulates along blue, area[b] accumulates those
  // lines along green, and the previous red plane is added on top.
  for (int r = 1; r < N; ++r) {
    int64_t area[N] = {}, areaR[N] = {}, areaG[N] = {}, areaB[N] = {};
    float area2[N] = {};
    for (int g = 1; g < N; ++g) {
      int64_t line = 0, lineR = 0, lineG = 0, lineB = 0;
      float line2 = 0.0f;
      for (int b = 1; b < N; ++b) {
        line += t->wt[r][g][b];
        lineR += t->mr[r][g][b];
        lineG += t->mg[r][g][b];
        lineB += t->mb[r][g][b];
        line2 += t->m2[r][g][b];
        area[b] += line;
        areaR[b] += lineR;
        areaG[b] += lineG;
        areaB[b] += lineB;
        area2[b] += line2;
        t->wt[r][g][b] = static_cast<int32_t>(t->wt[r - 1][g][b] + area[b]);
        t->mr[r][g][b] = static_cast<int32_t>(t->mr[r - 1][g][b] + areaR[b]);
        t->mg[r][g][b] = static_cast<int32_t>(t->mg[r - 1][g][b] + areaG[b]);
        t->mb[r][g][b] = static_cast<int32_t>(t->mb[r - 1][g][b] + areaB[b]);
        t->m2[r][g][b] = t->m2[r - 1][g][b] + area2[b];
      }
    }
  }

  // Cube 0 starts as the whole space, using exclusive bound 0 over the 32 cells of each axis.
  Cube cube[256];
  float vv[256] = {};
  cube[0] = {0, 32, 0, 32, 0, 32, 32 * 32 * 32};
  int next = 0;
  int boxes = k;
  // Each round splits cube[next] into itself and cube[i]. If the split fails, that box's error is
  // zeroed and i is retried. next then becomes the box with the largest error.
  for (int i = 1; i < k; ++i) {
    if (cut(cube[next], cube[i], *t)) {
      vv[next] = cube[next].vol > 1 ? var(cube[next], *t) : 0.0f;
      vv[i] = cube[i].vol > 1 ? var(cube[i], *t) : 0.0f;
    } else {
      vv[next] = 0.0f;
      i--;
    }
    next = 0;
    float temp = vv[0];
    for (int j = 1; j <= i; ++j) {
      if (vv[j] > temp) {
        temp = vv[j];
        next = j;
      }
    }
    // No box has error left, so further splits would gain nothing; cubes 0..i are the result.
    if (temp <= 0.0f) {
      boxes = i + 1;
      break;
    }
  }

  // Static storage outlives each call, so the tag table is cleared here before boxes mark their
  // cells. Box numbers below 256 fit in a byte.
  static uint8_t tag[N][N][N];
  for (auto& plane : tag)
    for (auto& line : plane)
      for (auto& v : line) v = 0;
  PlainQuantized out;
  for (int n = 0; n < boxes; ++n) {
    const Cube& c = cube[n];
    for (int r = c.r0 + 1; r <= c.r1; ++r)
      for (int g = c.g0 + 1; g <= c.g1; ++g)
        for (int b = c.b0 + 1; b <= c.b1; ++b) tag[r][g][b] = static_cast<uint8_t>(n);
    int64_t w = vol(c, t->wt);
    if (w != 0) {
      // Integer division truncates the mean: component sums of 301 over 2 pixels give 150. A box
      // with no pixels still gets a black entry, so palette entry n stays box n.
      out.palette.push_back(static_cast<uint8_t>(vol(c, t->mr) / w));
      out.palette.push_back(static_cast<uint8_t>(vol(c, t->mg) / w));
      out.palette.push_back(static_cast<uint8_t>(vol(c, t->mb) / w));
    } else {
      out.palette.insert(out.palette.end(), 3, 0);
    }
  }
  out.index.resize(pixelCount);
  // A pixel's index is the number of the box whose cells cover its cell.
  for (int p = 0; p < pixelCount; ++p) out.index[p] = tag[cellR[p]][cellG[p]][cellB[p]];
  return out;
}
